/*
 * Tests for the fixed-capacity containers BoundedVec and InlineText, and for the CapacityError
 * that the vector returns on a refused push or resize. The vector tests fill a container to its
 * bound, try to go past it, and check that contents, storage and capacity survive. The InlineText
 * tests do the same for text and add the rule that only whole, valid UTF-8 pieces are stored. Each
 * test builds its own containers, so none depends on another having run.
 */
#include "drav_core/bounded_vec.h"
#include "drav_core/capacity_error.h"
#include "drav_core/inline_text.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace containers_test {

namespace {

using drav_core::BoundedVec;
using drav_core::CapacityError;
using drav_core::InlineText;
using namespace std::string_view_literals;

TEST(CapacityError, DebugFormNamesTypeFieldAndDecimalValue) {
    EXPECT_EQ(drav_core::debug_string(CapacityError{0}), "CapacityError { capacity: 0 }");
    EXPECT_EQ(drav_core::debug_string(CapacityError{4}), "CapacityError { capacity: 4 }");
    // The largest 64-bit value, 2^64 - 1, must print in full and unsigned.
    EXPECT_EQ(drav_core::debug_string(CapacityError{18446744073709551615ull}),
              "CapacityError { capacity: 18446744073709551615 }");
    EXPECT_EQ(fmt::format("[{}]", CapacityError{4096}), "[CapacityError { capacity: 4096 }]");
    EXPECT_EQ(CapacityError{3}, CapacityError{3});
    EXPECT_NE(CapacityError{3}, CapacityError{4});
}

// Zero is a legal bound: construction succeeds, and the first push is refused with an error that
// carries the 0.
TEST(BoundedVec, PushAtCapacityZeroFailsAtOnce) {
    auto v = BoundedVec<int>::with_capacity(0);
    const auto r = v.push(7);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CapacityError{0});
    EXPECT_EQ(drav_core::debug_string(r.error()), "CapacityError { capacity: 0 }");
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), 0u);
}

// A request for 2^64 - 1 bytes cannot be met. Unlike a push past the bound, this is not reported
// through a return value: the process ends.
TEST(BoundedVecDeathTest, StorageThatCannotBeReservedEndsTheProcess) {
    EXPECT_DEATH(BoundedVec<std::uint8_t>::with_capacity(~std::uint64_t{0}), "");
}

TEST(BoundedVec, PushBeyondCapacityFailsAndKeepsElements) {
    auto v = BoundedVec<std::string>::with_capacity(3);
    const std::string* storage = nullptr;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(v.push("item" + std::to_string(i)).has_value());
        // Taken after the first push, so that the next two are compared with it; growth that moved
        // the strings would show as a changed address.
        if (i == 0) storage = v.data();
        EXPECT_EQ(v.data(), storage) << "a push within capacity must not reallocate";
    }
    // The second attempt shows that a refused push leaves the vector as it was: the same error
    // comes back with the same capacity.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto r = v.push("extra");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), CapacityError{3});
    }
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_EQ(v[0], "item0");
    EXPECT_EQ(v[2], "item2");
    std::string joined;
    for (const auto& s : v)
        joined += s;
    EXPECT_EQ(joined, "item0item1item2");
    EXPECT_EQ(v.span().size(), 3u);
    EXPECT_EQ(v.span()[1], "item1");
}

// clear drops the elements but not the allocation. Two more pushes land at the same address, and
// the bound of 2 then refuses a third.
TEST(BoundedVec, ClearKeepsStorageAndCapacity) {
    auto v = BoundedVec<int>::with_capacity(2);
    ASSERT_TRUE(v.push(1).has_value());
    ASSERT_TRUE(v.push(2).has_value());
    const int* storage = v.data();
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), 2u);
    ASSERT_TRUE(v.push(3).has_value());
    ASSERT_TRUE(v.push(4).has_value());
    EXPECT_EQ(v.data(), storage);
    EXPECT_FALSE(v.push(5).has_value());
}

TEST(BoundedVec, TryResizeZeroFillsWithinCapacityOnly) {
    auto v = BoundedVec<std::uint8_t>::with_capacity(8);
    ASSERT_TRUE(v.push(0xAA).has_value());
    ASSERT_TRUE(v.try_resize(8).has_value());
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0], 0xAA);
    for (std::size_t i = 1; i < 8; ++i)
        EXPECT_EQ(v[i], 0) << i;

    // A marker set before the refused resize: if try_resize touched the elements before checking
    // the bound, index 3 would no longer read 0x55.
    v[3] = 0x55;
    const auto r = v.try_resize(9);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CapacityError{8});
    EXPECT_EQ(v.size(), 8u);
    EXPECT_EQ(v[3], 0x55);

    // Shrinking to 2 drops index 3 with its 0x55, which the later growth to 5 brings back into
    // range.
    ASSERT_TRUE(v.try_resize(2).has_value());
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], 0xAA);
    // Growing again must write zeros, not bring back the dropped tail.
    ASSERT_TRUE(v.try_resize(5).has_value());
    EXPECT_EQ(v[3], 0);
    ASSERT_TRUE(v.try_resize(0).has_value());
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), 8u);
}

// A copy takes over the bound of 4, not just the 2 elements in use, so it accepts 3 and 4 and
// refuses 5, while the source stays at size 2.
TEST(BoundedVec, CopyKeepsBoundAndMoveLeavesSourceUnusable) {
    auto a = BoundedVec<int>::with_capacity(4);
    ASSERT_TRUE(a.push(1).has_value());
    ASSERT_TRUE(a.push(2).has_value());

    BoundedVec<int> copy = a;
    EXPECT_EQ(copy.capacity(), 4u);
    ASSERT_EQ(copy.size(), 2u);
    ASSERT_TRUE(copy.push(3).has_value());
    ASSERT_TRUE(copy.push(4).has_value());
    EXPECT_FALSE(copy.push(5).has_value());
    EXPECT_EQ(a.size(), 2u) << "the copy owns its own elements";

    // A default-constructed vector takes its bound from the source on assignment, so it needs no
    // with_capacity call first.
    BoundedVec<int> assigned;
    assigned = copy;
    EXPECT_EQ(assigned.capacity(), 4u);
    EXPECT_EQ(assigned[3], 4);

    BoundedVec<int> moved = std::move(a);
    EXPECT_EQ(moved.capacity(), 4u);
    EXPECT_EQ(moved[1], 2);
    // The moved-from vector has no storage, so it must refuse rather than allocate.
    EXPECT_EQ(a.capacity(), 0u);                     // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.push(9).error(), CapacityError{0});  // NOLINT(bugprone-use-after-move)
}

// Shared pointers make the number of live elements visible through use_count, and unique pointers
// show that push does not need a copyable type.
TEST(BoundedVec, HoldsMoveOnlyElementsAndDestroysThem) {
    auto counter = std::make_shared<int>(0);
    {
        auto v = BoundedVec<std::shared_ptr<int>>::with_capacity(2);
        ASSERT_TRUE(v.push(counter).has_value());
        ASSERT_TRUE(v.push(counter).has_value());
        EXPECT_FALSE(v.push(counter).has_value());
        // One reference is the local counter and two are the stored elements; the refused push
        // must not leave a fourth.
        EXPECT_EQ(counter.use_count(), 3) << "a refused value is discarded, not kept";
    }
    EXPECT_EQ(counter.use_count(), 1);

    auto u = BoundedVec<std::unique_ptr<int>>::with_capacity(1);
    ASSERT_TRUE(u.push(std::make_unique<int>(5)).has_value());
    EXPECT_EQ(*u[0], 5);
    // Copying has to be ruled out in the type itself, so that code asking the trait gets a
    // truthful no for move-only elements.
    static_assert(!std::is_copy_constructible_v<BoundedVec<std::unique_ptr<int>>>);
}

TEST(BoundedVec, DestroysElementsInOrder) {
    std::string log;
    // Appends its id to the log on destruction unless it was moved from. The move constructor
    // takes the log pointer away, so each letter appears once however often the value is moved on
    // its way into the vector.
    struct Noisy {
        std::string* log;
        char id;
        Noisy(std::string* l, char i) : log(l), id(i) {}
        Noisy(Noisy&& o) noexcept : log(std::exchange(o.log, nullptr)), id(o.id) {}
        ~Noisy() {
            if (log) *log += id;
        }
    };
    {
        auto v = BoundedVec<Noisy>::with_capacity(3);
        for (char id : {'a', 'b', 'c'})
            ASSERT_TRUE(v.push(Noisy(&log, id)).has_value());
        EXPECT_EQ(log, "");
        EXPECT_FALSE(v.push(Noisy(&log, 'x')).has_value());
        EXPECT_EQ(log, "x") << "the refused value is destroyed at once";
        // Elements go front to back here, adding "abc" after the "x"; the vector's own destructor
        // must keep the same order for d and e.
        v.clear();
        EXPECT_EQ(log, "xabc");
        for (char id : {'d', 'e'})
            ASSERT_TRUE(v.push(Noisy(&log, id)).has_value());
    }
    EXPECT_EQ(log, "xabcde");
}

// --- InlineText ---------------------------------------------------------------------------

TEST(InlineText, WriteStrIsAllOrNothing) {
    InlineText<4> t;
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(t.write_str("abc"));
    // Three of four bytes are used, so only the "d" would fit. The write is refused whole and the
    // text stays "abc".
    EXPECT_FALSE(t.write_str("de"));
    EXPECT_EQ(t.as_str(), "abc");
    EXPECT_TRUE(t.write_str(""));
    EXPECT_TRUE(t.write_str("d"));
    EXPECT_EQ(t.as_str(), "abcd");
    EXPECT_FALSE(t.write_str("e"));
    // An empty write needs no room and succeeds even with all four bytes in use.
    EXPECT_TRUE(t.write_str(""));
    EXPECT_EQ(t.size(), 4u);
    t.clear();
    EXPECT_EQ(t.as_str(), "");
    EXPECT_TRUE(t.write_str("wxyz"));
}

TEST(InlineText, MultiByteCharactersAreStoredWholeOrNotAtAll) {
    InlineText<4> t;
    ASSERT_TRUE(t.write_str("abc"));
    EXPECT_FALSE(t.write_str("\xC3\xA9"));  // é needs two bytes, one is left
    EXPECT_FALSE(t.write_char(U'\u00E9'));
    EXPECT_EQ(t.as_str(), "abc");
    // A refusal is not sticky: a one-byte character still fits into the last place.
    EXPECT_TRUE(t.write_char(U'x'));
    EXPECT_EQ(t.as_str(), "abcx");

    InlineText<4> four;
    // This character takes four bytes, which fills the text exactly. With "a" stored first, three
    // bytes are left and both ways of writing it are refused.
    EXPECT_TRUE(four.write_char(U'\U0001F600'));
    EXPECT_EQ(four.as_str(), "\xF0\x9F\x98\x80");
    InlineText<4> three;
    ASSERT_TRUE(three.write_char(U'a'));
    EXPECT_FALSE(three.write_char(U'\U0001F600'));
    EXPECT_FALSE(three.write_str("\xF0\x9F\x98\x80"));
    EXPECT_EQ(three.as_str(), "a");
}

TEST(InlineText, RefusesInvalidUtf8AndNonScalars) {
    InlineText<8> t;
    EXPECT_FALSE(t.write_str("\xC3"));  // truncated sequence
    EXPECT_EQ(t.size(), 0u);
    // The "ok" is valid and would fit, yet it is not kept: write_str judges its whole argument
    // before storing any of it.
    EXPECT_FALSE(t.write_str("ok\xED\xA0\x80"));  // surrogate inside otherwise fitting text
    EXPECT_EQ(t.as_str(), "");
    // The first surrogate, and the value one past the last scalar 0x10FFFF.
    EXPECT_FALSE(t.write_char(0xD800));
    EXPECT_FALSE(t.write_char(0x110000));
    EXPECT_EQ(t.size(), 0u);
    // The sv suffix keeps the length at 2; a plain C string would end at the NUL and write
    // nothing.
    EXPECT_TRUE(t.write_str("\0x"sv));  // NUL is a scalar value like any other
    EXPECT_EQ(t.as_str(), "\0x"sv);
}

// Unlike write_str, a failed write_fmt may have added text. In the first case "ab" takes two of
// four bytes and "123" needs three, so false is returned with "ab" kept. A caller that wants all
// or nothing has to undo this itself.
TEST(InlineText, WriteFmtKeepsPiecesBeforeTheFirstThatDoesNotFit) {
    {
        InlineText<4> t;
        EXPECT_FALSE(t.write_fmt("ab{}", 123));
        EXPECT_EQ(t.as_str(), "ab");
    }
    {
        // A field is written whole: "-12" does not fit into the one byte left.
        InlineText<3> t;
        EXPECT_FALSE(t.write_fmt("x{}y", -12));
        EXPECT_EQ(t.as_str(), "x");
    }
    {
        // Nothing after the failing piece, even when a later piece would fit.
        InlineText<5> t;
        // 12 takes two of five bytes and 3456 needs four where three are left. The 7 would fit but
        // is not tried.
        EXPECT_FALSE(t.write_fmt("{}{}{}", 12, 3456, 7));
        EXPECT_EQ(t.as_str(), "12");
    }
    {
        InlineText<16> t;
        EXPECT_TRUE(t.write_fmt("hp={} of {}", 87, 100));
        EXPECT_EQ(t.as_str(), "hp=87 of 100");
        // write_fmt appends to the text already there.
        EXPECT_TRUE(t.write_fmt("!"));
        EXPECT_EQ(t.as_str(), "hp=87 of 100!");
    }
    {
        // Literal runs are pieces too: "de" is refused whole after "{}" filled the text.
        InlineText<4> t;
        EXPECT_FALSE(t.write_fmt("{}de", "abc"));
        EXPECT_EQ(t.as_str(), "abc");
    }
}

TEST(InlineText, WriteFmtFieldsAndEscapes) {
    InlineText<64> t;
    // "{{{}}}" is an escaped brace on each side of a field, giving "{7}". In "{:{}}" the width
    // comes from the argument after the value, so 42 is padded to five places.
    EXPECT_TRUE(t.write_fmt("{{{}}} {:>4}|{:.2f}|{:{}}|", 7, "r", 2.5, 42, 5));
    EXPECT_EQ(t.as_str(), "{7}    r|2.50|   42|");
    t.clear();
    EXPECT_TRUE(t.write_fmt("{1}{0}{1}", 'a', 'b'));
    EXPECT_EQ(t.as_str(), "bab");
    t.clear();
    // A named argument also has a position, so {0} is "gain" again and the 3 goes unused.
    EXPECT_TRUE(t.write_fmt("{name}={0}", fmt::arg("name", "gain"), 3));
    EXPECT_EQ(t.as_str(), "gain=gain");
    t.clear();
    EXPECT_TRUE(t.write_fmt("{:.{}f}", 3.14159, 3));
    EXPECT_EQ(t.as_str(), "3.142");
    t.clear();
    EXPECT_TRUE(t.write_fmt("{} \xE2\x82\xAC {}", 'c', std::string("\xC3\xA9")));
    EXPECT_EQ(t.as_str(), "c \xE2\x82\xAC \xC3\xA9");

    // "{{" belongs to the literal run around it: "a{b" is one piece and is refused whole.
    InlineText<2> small;
    EXPECT_FALSE(small.write_fmt("a{{b"));
    EXPECT_EQ(small.as_str(), "");
    EXPECT_TRUE(small.write_fmt("}}{{"));
    EXPECT_EQ(small.as_str(), "}{");
}

TEST(InlineText, WriteFmtRefusesFieldsThatAreNotUtf8) {
    InlineText<16> t;
    // FF cannot occur in UTF-8. The literal before the field stays, and the " then" after it is
    // not written.
    EXPECT_FALSE(t.write_fmt("ok {} then", std::string_view("\xFF")));
    EXPECT_EQ(t.as_str(), "ok ");
    // A character field cut in half by the capacity is never stored in part.
    InlineText<5> u;
    // Three of five bytes are used and the character needs three, so it is refused although two
    // bytes are free.
    EXPECT_FALSE(u.write_fmt("{}{}", "abc", "\xE2\x82\xAC"));
    EXPECT_EQ(u.as_str(), "abc");
}

// fmt::runtime puts off the format check until the call, where a malformed string has to come back
// as false.
TEST(InlineText, WriteFmtRejectsMalformedRuntimeFormats) {
    InlineText<16> t;
    // The stray brace belongs to the literal run, so not even "ab" is kept. In "x{" the run "x" is
    // complete before the brace opens a field, so it stays.
    EXPECT_FALSE(t.write_fmt(fmt::runtime("ab}"), 1));
    EXPECT_EQ(t.as_str(), "");
    EXPECT_FALSE(t.write_fmt(fmt::runtime("x{"), 1));
    EXPECT_EQ(t.as_str(), "x");
    t.clear();
    // The second field has no argument; everything up to it is kept.
    EXPECT_FALSE(t.write_fmt(fmt::runtime("a{}b{}"), 1));
    EXPECT_EQ(t.as_str(), "a1b");
    t.clear();
    EXPECT_FALSE(t.write_fmt(fmt::runtime("{:q}"), 1));
    EXPECT_EQ(t.as_str(), "");
}

TEST(InlineText, FromEqualityAndFormatting) {
    const auto a = InlineText<8>::from("arena");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, "arena"sv);
    // Five bytes into four: from gives an empty result and does not truncate. Invalid UTF-8 is
    // refused in the same way.
    EXPECT_FALSE(InlineText<4>::from("arena").has_value());
    EXPECT_FALSE(InlineText<8>::from("\xC3").has_value());

    // Equality looks only at the stored text, not at bytes left behind by clear().
    InlineText<8> b;
    ASSERT_TRUE(b.write_str("xxxxxxx"));
    b.clear();
    ASSERT_TRUE(b.write_str("arena"));
    EXPECT_EQ(*a, b);
    ASSERT_TRUE(b.write_str("!"));
    EXPECT_NE(*a, b);
    // Width and alignment work as for a string: five characters in a field of seven get two spaces
    // in front.
    EXPECT_EQ(fmt::format("<{:>7}>", *a), "<  arena>");
    static_assert(InlineText<128>::capacity() == 128);
    // With capacity zero the empty text is still a valid value, and only a real byte is refused.
    EXPECT_TRUE(InlineText<0>().write_str(""));
    EXPECT_FALSE(InlineText<0>().write_str("a"));
}

}  // namespace

}  // namespace containers_test

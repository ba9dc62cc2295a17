// The codec core: heads, integers, texts, skipping, framing and the error texts.

#include "drav_protocol/cbor.h"
#include "drav_protocol/wiped_buffer.h"

// The framing helper the codecs share (a private header of the library).
#include "../src/codec_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "bytes.h"
#include "cbor_build.h"

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using cbor::Decoder;
using cbor::Encoder;
using K = ProtocolCodecErrorKind;

// Reduces a result to its error kind, with an empty optional for success, so that a table row can
// hold the expected outcome in one field and one EXPECT_EQ covers both cases. The decoded value
// and the field name carried by some errors are dropped, so a test that cares about the field name
// has to compare the whole ProtocolCodecError, as MessageFramingRows does.
template <class T>
std::optional<K> error_of(const cbor::Result<T>& r) {
    if (r) return std::nullopt;
    return r.error().kind;
}

// The rows sit on both sides of the points where a head grows. A value up to 23 lives in the head
// byte itself, up to 255 it takes one byte more, up to 65535 two, up to 4294967295 four, and above
// that eight, which gives sizes of 1, 2, 3, 5 and 9.
TEST(Cbor, HeadsUseTheShortestForm) {
    struct Row {
        std::uint64_t value;
        std::size_t size;
    };
    const Row rows[] = {{23, 1},    {24, 2},         {255, 2},        {256, 3}, {65535, 3},
                        {65536, 5}, {4294967295, 5}, {4294967296, 9}, {0, 1},   {UINT64_MAX, 9}};
    for (const auto& row : rows) {
        Encoder<1120> e;
        ASSERT_TRUE(e.unsigned_integer(row.value));
        EXPECT_EQ(e.size(), row.size) << row.value;
        Decoder d(e.as_bytes());
        EXPECT_EQ(d.unsigned_integer(), row.value);
        EXPECT_TRUE(d.at_end());
    }
    // CBOR stores a negative n as the unsigned argument -1 - n, so the size limits move by one
    // against the positive side: -256 has the argument 255 and fits 38 ff, while -257 has the
    // argument 256 and needs 39 0100.
    struct Negative {
        std::int64_t value;
        const char* hex;
    };
    const Negative negatives[] = {{-1, "20"},       {-24, "37"},
                                  {-25, "3818"},    {-256, "38ff"},
                                  {-257, "390100"}, {INT64_MIN + 1, "3b7ffffffffffffffe"}};
    for (const auto& n : negatives) {
        Encoder<1120> e;
        ASSERT_TRUE(e.integer(n.value));
        EXPECT_EQ(to_hex(e.as_bytes()), n.hex) << n.value;
    }
}

// Pins down two rules: the last byte of the capacity is usable, and a failed encoder stays failed.
// The first part fills the storage one byte at a time, so the refusal has to come at write 1121,
// with the size still 1120 afterwards.
TEST(Cbor, EncoderFillsToItsLastByteAndNoFurther) {
    Encoder<1120> e;
    for (int i = 0; i < 1120; ++i)
        ASSERT_TRUE(e.byte(0x01)) << i;
    const auto refused = e.byte(0x01);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, K::Capacity);
    EXPECT_EQ(e.size(), 1120u);

    // A multi-byte write that would pass the end fails whole.
    Encoder<1120> t;
    ASSERT_TRUE(t.byte_string(Bytes(1114, 0)));  // 3-byte head + 1114 = 1117
    // Three bytes are free after the 1117 and the text needs five, one for its head and four for
    // its data. The head would fit on its own, which is what makes this a test of a write that
    // straddles the end.
    EXPECT_FALSE(t.text("abcd"));
    EXPECT_TRUE(t.failed());
    // One byte would still fit after the 1117 already written, so this refusal comes from the
    // remembered failure and not from a lack of room. Callers can therefore chain writes and look
    // at the outcome once at the end.
    EXPECT_FALSE(t.byte(0));  // every later write fails too
}

TEST(Cbor, IntegerAndUnsignedLimits) {
    struct Row {
        const char* hex;
        // Picks the reader under test. The expected value goes into the optional of the matching
        // type and the other one stays empty.
        bool as_unsigned;
        std::optional<std::int64_t> integer;
        std::optional<std::uint64_t> unsigned_value;
        std::optional<K> error;
    };
    // The signed reader covers -(2^63 - 1) to 2^63 - 1. The argument 7fffffffffffffff under major
    // type 1 means -1 - (2^63 - 1) = -2^63, which an int64 could hold but this reader refuses, and
    // 1b8000000000000000 is 2^63, one too many for int64. 1c uses a reserved length code, 1f and
    // 3f ask for an indefinite length that integers do not have, and 1a0000 promises four bytes
    // but brings two.
    const Row rows[] = {
        {"1805", true, {}, 5, {}},  // non-shortest heads are accepted
        {"3b7ffffffffffffffe", false, INT64_MIN + 1, {}, {}},
        {"3b7fffffffffffffff", false, {}, {}, K::Malformed},  // -2^63 is refused
        {"1b8000000000000000", false, {}, {}, K::Malformed},
        {"1b7fffffffffffffff", false, INT64_MAX, {}, {}},
        {"20", true, {}, {}, K::Malformed},
        {"1bffffffffffffffff", true, {}, UINT64_MAX, {}},
        {"1c", false, {}, {}, K::Malformed},
        {"1f", true, {}, {}, K::Malformed},
        {"3f", false, {}, {}, K::Malformed},
        {"1a0000", false, {}, {}, K::UnexpectedEnd},
        {"1a0000", true, {}, {}, K::UnexpectedEnd},
        {"", true, {}, {}, K::UnexpectedEnd},
        {"60", false, {}, {}, K::Malformed},
        {"f5", true, {}, {}, K::Malformed},
    };
    for (const auto& row : rows) {
        const Bytes bytes = from_hex(row.hex);
        Decoder d(bytes);
        if (row.as_unsigned) {
            const auto r = d.unsigned_integer();
            EXPECT_EQ(error_of(r), row.error) << row.hex;
            // The value is compared with an optional, and a value is unequal to an empty optional.
            // A row that names neither an error nor a value therefore fails here instead of
            // passing unnoticed.
            if (r) {
                EXPECT_EQ(*r, row.unsigned_value) << row.hex;
            }
        } else {
            const auto r = d.integer();
            EXPECT_EQ(error_of(r), row.error) << row.hex;
            if (r) {
                EXPECT_EQ(*r, row.integer) << row.hex;
            }
        }
    }
}

// The bound passed to the readers counts bytes, not characters, and is inclusive: 32 bytes pass a
// bound of 32 and 33 do not. Both readers take definite lengths and refuse the indefinite form
// that skip_at_depth accepts in SkipRows.
TEST(Cbor, TextAndByteStringRows) {
    const std::string text33(33, 'a');
    struct Row {
        Bytes bytes;
        std::size_t bound;
        std::optional<K> error;
        std::string value;
    };
    // 62c328 is refused because c3 must be followed by a continuation byte and 28 is not one.
    // 65616263 claims five bytes, which is within the bound, and has three, so it ends early. 41
    // 61 is a byte string and is not taken as text. 60 passes even with a bound of 0, because an
    // empty text has no data bytes.
    const Row rows[] = {
        {T(std::string(32, 'a')).bytes, 32, {}, std::string(32, 'a')},
        {T(text33).bytes, 32, K::Capacity, ""},
        {from_hex("7f616161ff"), 32, K::Malformed, ""},
        {from_hex("62c328"), 32, K::Malformed, ""},
        {from_hex("65616263"), 32, K::UnexpectedEnd, ""},
        // The bound is checked before the data is found short.
        {from_hex("78 21 61 62"), 32, K::Capacity, ""},
        {from_hex("41 61"), 32, K::Malformed, ""},
        {from_hex("7c"), 32, K::Malformed, ""},
        {from_hex("60"), 0, {}, ""},
        {from_hex("63 e6b0b4"), 3, {}, "\xE6\xB0\xB4"},
        {from_hex("62 eda080"), 8, K::Malformed, ""},  // a surrogate is not UTF-8
    };
    for (const auto& row : rows) {
        Decoder d(row.bytes);
        const auto r = d.text(row.bound);
        EXPECT_EQ(error_of(r), row.error) << to_hex(row.bytes);
        if (r) {
            EXPECT_EQ(*r, row.value);
        }
    }
    // The same rules for byte strings: 12 bytes meet the bound of 12, 13 exceed it, the indefinite
    // form is malformed, and a text is not accepted in place of bytes.
    const Bytes bytes12 = B(Bytes(12, 7)).bytes;
    Decoder d12(bytes12);
    EXPECT_EQ(d12.byte_string(12)->size(), 12u);
    const Bytes bytes13 = B(Bytes(13, 7)).bytes;
    Decoder d13(bytes13);
    EXPECT_EQ(error_of(d13.byte_string(12)), K::Capacity);
    const Bytes indefinite = from_hex("5f4101ff");
    Decoder di(indefinite);
    EXPECT_EQ(error_of(di.byte_string(12)), K::Malformed);
    const Bytes text_instead = from_hex("6161");
    Decoder dt(text_instead);
    EXPECT_EQ(error_of(dt.byte_string(12)), K::Malformed);
}

// Skipping takes one whole item, whatever it contains, and limits how deeply items may nest. Items
// at depths 0 to 7 are allowed and one at depth 8 is refused, even if it is a plain integer.
// Without the limit, a short run of array heads could drive the nesting as deep as the datagram is
// long.
TEST(Cbor, SkipRows) {
    struct Row {
        Bytes bytes;
        std::optional<K> error;
    };
    // 9F opens an indefinite array and FF closes one, so these inputs hold empty arrays nested
    // eight and nine deep. The ninth array would sit at depth 8 and is refused although it is
    // closed properly.
    const Bytes nine_open(9, 0x9F);
    Bytes eight = Bytes(8, 0x9F);
    eight.insert(eight.end(), 8, 0xFF);
    Bytes nine = nine_open;
    nine.insert(nine.end(), 9, 0xFF);
    // 81 is an array of exactly one item, so no closing byte is needed. With seven of them the
    // integer sits at depth 7 and passes; with eight it sits at depth 8 and gives Capacity, which
    // shows that leaf items count towards the depth too.
    Bytes seven_around_one = Bytes(7, 0x81);
    seven_around_one.push_back(0x01);
    Bytes eight_around_one = Bytes(8, 0x81);
    eight_around_one.push_back(0x01);
    // The chunks of an indefinite string must be definite strings of the same type, so 7f4161ff
    // (bytes inside a text) and 7f7f (an indefinite chunk) are malformed. A map of n pairs holds
    // 2n items, and for n = 2^64 - 1 that product does not fit 64 bits. The huge claims must
    // therefore end with the data, neither passing through a wrapped count nor looping for long.
    const Row rows[] = {
        {from_hex("c11a00000000"), {}},
        {from_hex("fb0000000000000000"), {}},
        {from_hex("7f6161ff"), {}},
        {from_hex("7f4161ff"), K::Malformed},
        {from_hex("ff"), K::Malformed},
        {eight, {}},
        {nine, K::Capacity},
        {seven_around_one, {}},
        {eight_around_one, K::Capacity},
        {from_hex("bf0102ff"), {}},
        {from_hex("bf01ff"), {}},  // indefinite map items are not checked to pair up
        {from_hex("9f01"), K::UnexpectedEnd},
        {from_hex("5f41"), K::UnexpectedEnd},
        {from_hex("5f"), K::UnexpectedEnd},
        {from_hex("7f7f"), K::Malformed},
        {from_hex("f8"), K::UnexpectedEnd},
        {from_hex("fa0000"), K::UnexpectedEnd},
        {from_hex("fc"), K::Malformed},
        {from_hex("dc01"), K::Malformed},
        {from_hex("1c"), K::Malformed},
        {from_hex("44010203"), K::UnexpectedEnd},
        // Map heads claiming 2^62 and 2^64 - 1 pairs run into the end of the data at once.
        {from_hex("bb4000000000000000 01 01"), K::UnexpectedEnd},
        {from_hex("bbffffffffffffffff 01 01 01"), K::UnexpectedEnd},
        {from_hex("9bffffffffffffffff 80"), K::UnexpectedEnd},
    };
    for (const auto& row : rows) {
        Decoder d(row.bytes);
        const auto r = d.skip_at_depth(0);
        EXPECT_EQ(error_of(r), row.error) << to_hex(row.bytes);
        // Success alone is not enough: a skip that stopped short would leave the decoder inside
        // the item, and the next read would take its remains for a new item.
        if (r) {
            EXPECT_TRUE(d.at_end()) << to_hex(row.bytes);
        }
    }
    // Starts at the limit with an input that passes from depth 0, so the starting depth alone
    // causes the refusal. The position shows that the depth is checked before the head is read.
    Decoder deep(eight);
    EXPECT_EQ(error_of(deep.skip_at_depth(8)), K::Capacity);
    EXPECT_EQ(deep.position(), 0u);  // nothing consumed
}

// RFC 8949 Appendix A: every example.
const char* const kAppendixA[] = {
    "00",
    "01",
    "0a",
    "17",
    "1818",
    "1819",
    "1864",
    "1903e8",
    "1a000f4240",
    "1b000000e8d4a51000",
    "1bffffffffffffffff",
    "c249010000000000000000",
    "3bffffffffffffffff",
    "c349010000000000000000",
    "20",
    "29",
    "3863",
    "3903e7",
    "f90000",
    "f98000",
    "f93c00",
    "fb3ff199999999999a",
    "f93e00",
    "f97bff",
    "fa47c35000",
    "fa7f7fffff",
    "fb7e37e43c8800759c",
    "f90001",
    "f90400",
    "f9c400",
    "fbc010666666666666",
    "f97c00",
    "f97e00",
    "f9fc00",
    "fa7f800000",
    "fa7fc00000",
    "faff800000",
    "fb7ff0000000000000",
    "fb7ff8000000000000",
    "fbfff0000000000000",
    "f4",
    "f5",
    "f6",
    "f7",
    "f0",
    "f8ff",
    "c074323031332d30332d32315432303a30343a30305a",
    "c11a514b67b0",
    "c1fb41d452d9ec200000",
    "d74401020304",
    "d818456449455446",
    "d82076687474703a2f2f7777772e6578616d706c652e636f6d",
    "40",
    "4401020304",
    "60",
    "6161",
    "6449455446",
    "62225c",
    "62c3bc",
    "63e6b0b4",
    "64f0908591",
    "80",
    "83010203",
    "8301820203820405",
    "98190102030405060708090a0b0c0d0e0f101112131415161718181819",
    "a0",
    "a201020304",
    "a26161016162820203",
    "826161a161626163",
    "a56161614161626142616361436164614461656145",
    "5f42010243030405ff",
    "7f657374726561646d696e67ff",
    "9fff",
    "9f018202039f0405ffff",
    "9f01820203820405ff",
    "83018202039f0405ff",
    "83019f0203ff820405",
    "9f0102030405060708090a0b0c0d0e0f101112131415161718181819ff",
    "bf61610161629f0203ffff",
    "826161bf61626163ff",
    "bf6346756ef563416d7421ff",
};

// Each example is one complete item, so the skip has to stop exactly at its end. The list includes
// items the typed readers refuse, such as 3bffffffffffffffff, which is -2^64 and fits no int64:
// skipping needs the length of an item and not its value.
TEST(Cbor, SkipPassesOverEveryAppendixAExample) {
    for (const char* hex : kAppendixA) {
        const Bytes bytes = from_hex(hex);
        Decoder d(bytes);
        ASSERT_TRUE(d.skip_at_depth(0)) << hex;
        EXPECT_TRUE(d.at_end()) << hex;
    }
}

// Covers the examples of the kinds the encoder can write. The integers and texts are also read
// back, which ties the encoder and the decoder to the same bytes rather than just to each other.
TEST(Cbor, EncoderReproducesAppendixAIntegersTextsAndByteStrings) {
    struct Signed {
        std::int64_t value;
        const char* hex;
    };
    const Signed signed_rows[] = {{0, "00"},
                                  {1, "01"},
                                  {10, "0a"},
                                  {23, "17"},
                                  {24, "1818"},
                                  {25, "1819"},
                                  {100, "1864"},
                                  {1000, "1903e8"},
                                  {1000000, "1a000f4240"},
                                  {1000000000000, "1b000000e8d4a51000"},
                                  {-1, "20"},
                                  {-10, "29"},
                                  {-100, "3863"},
                                  {-1000, "3903e7"}};
    for (const auto& row : signed_rows) {
        Encoder<1120> e;
        ASSERT_TRUE(e.integer(row.value));
        EXPECT_EQ(to_hex(e.as_bytes()), row.hex);
        Decoder d(e.as_bytes());
        EXPECT_EQ(d.integer(), row.value);
    }
    // UINT64_MAX does not fit the signed table above, so it goes through unsigned_integer on its
    // own.
    Encoder<1120> max;
    ASSERT_TRUE(max.unsigned_integer(UINT64_MAX));
    EXPECT_EQ(to_hex(max.as_bytes()), "1bffffffffffffffff");

    struct Text {
        const char* text;
        const char* hex;
    };
    // The head counts UTF-8 bytes: the single character C3 BC gives 62 and the single character F0
    // 90 85 91 gives 64.
    const Text texts[] = {{"", "60"},
                          {"a", "6161"},
                          {"IETF", "6449455446"},
                          {"\"\\", "62225c"},
                          {"\xC3\xBC", "62c3bc"},
                          {"\xE6\xB0\xB4", "63e6b0b4"},
                          {"\xF0\x90\x85\x91", "64f0908591"}};
    for (const auto& row : texts) {
        Encoder<1120> e;
        ASSERT_TRUE(e.text(row.text));
        EXPECT_EQ(to_hex(e.as_bytes()), row.hex);
        Decoder d(e.as_bytes());
        // The longest text in the table has four bytes, so the bound of 8 plays no part in these
        // rows.
        EXPECT_EQ(d.text(8), std::string_view(row.text));
    }
    Encoder<1120> empty;
    ASSERT_TRUE(empty.byte_string({}));
    EXPECT_EQ(to_hex(empty.as_bytes()), "40");
    Encoder<1120> four;
    ASSERT_TRUE(four.byte_string(from_hex("01020304")));
    EXPECT_EQ(to_hex(four.as_bytes()), "4401020304");
    Encoder<1120> flags;
    ASSERT_TRUE(flags.boolean(false));
    ASSERT_TRUE(flags.boolean(true));
    EXPECT_EQ(to_hex(flags.as_bytes()), "f4f5");
}

// A stand-in message: kind "probe", any keys skipped.
cbor::Status decode_probe(std::span<const std::uint8_t> bytes, cbor::FrameRules rules = {1120}) {
    // The order of the steps decides which error is reported when several apply. The frame yields
    // the kind, the kind is compared before the body is opened, and the end of the message is
    // checked last, once the map has been consumed.
    Decoder d(bytes);
    const auto frame = cbor::open_message(d, rules);
    if (!frame) return std::unexpected(frame.error());
    if (frame->kind != "probe") return std::unexpected(ProtocolCodecError::wrong_kind());
    if (auto body = cbor::open_body(d, *frame, rules); !body) return body;
    // Keys may have up to 32 bytes. The callback answers false for a key it does not take, and
    // read_map then skips the value that follows, so a message with unknown keys is still
    // accepted.
    if (auto map =
            cbor::read_map(d, 32, [](std::string_view) -> cbor::Result<bool> { return false; });
        !map)
        return map;
    return cbor::close_message(d, *frame);
}

// Compares whole errors, field name included, because a missing kind and a missing body share one
// error kind and differ just in that name.
TEST(Cbor, MessageFramingRows) {
    struct Row {
        Bytes bytes;
        std::optional<ProtocolCodecError> error;
    };
    Bytes trailing = message("probe", {});
    // 00 is a valid item by itself, the integer 0. It is refused because a message has to be the
    // last thing in its datagram.
    trailing.push_back(0x00);
    // An array of three items: the kind, an empty map and the integer 1. It is well-formed CBOR,
    // but a message has two elements, so the extra one is malformed.
    Bytes three = from_hex("83");
    const auto kind = T("probe").bytes;
    three.insert(three.end(), kind.begin(), kind.end());
    three.insert(three.end(), {0xA0, 0x01});
    // 9fff and 9f differ in why the kind is absent: the first array closes without one, the second
    // simply stops. The key of 33 bytes is one over the key bound of decode_probe. The last row
    // wraps an integer in eight tags, and tags use up nesting depth as arrays do in SkipRows, so
    // it gives Capacity.
    const Row rows[] = {
        {message("probe", {}), {}},
        {message("probe", {{"x", U(1)}}, true), {}},
        {trailing, ProtocolCodecError::malformed()},
        {three, ProtocolCodecError::malformed()},
        {from_hex("80"), ProtocolCodecError::missing("message kind")},
        {from_hex("9fff"), ProtocolCodecError::missing("message kind")},
        {from_hex("9f"), ProtocolCodecError::unexpected_end()},
        {{}, ProtocolCodecError::unexpected_end()},
        {from_hex("a0"), ProtocolCodecError::malformed()},
        {from_hex("9c"), ProtocolCodecError::malformed()},
        {from_hex("98"), ProtocolCodecError::unexpected_end()},
        {Arr({T("probe")}, true).bytes, ProtocolCodecError::missing("message body")},
        {from_hex("9f6570726f6265ff"), ProtocolCodecError::missing("message body")},
        {from_hex("9f6570726f6265"), ProtocolCodecError::unexpected_end()},
        {Arr({T("probe"), U(1)}).bytes, ProtocolCodecError::malformed()},
        {message("other", {}), ProtocolCodecError::wrong_kind()},
        // An unknown key whose value claims 2^62 or 2^64 - 1 pairs: the data ends first.
        {Arr({T("probe"), Raw("a1 616b bb4000000000000000 0101")}, true).bytes,
         ProtocolCodecError::unexpected_end()},
        {Arr({T("probe"), Raw("a1 616b bbffffffffffffffff 010101")}, true).bytes,
         ProtocolCodecError::unexpected_end()},
        {Arr({T("probe"), Raw("bb4000000000000000 6161 01")}, true).bytes,
         ProtocolCodecError::unexpected_end()},
        {message("probe", {{std::string(33, 'k'), U(1)}}), ProtocolCodecError::capacity()},
        {Arr({T("probe"), Raw("bf01 01 ff")}).bytes, ProtocolCodecError::malformed()},
        {Arr({T("probe"), Raw("bf6161 01")}).bytes, ProtocolCodecError::unexpected_end()},
        {message("probe", {{"k", Raw("c1c1c1c1c1c1c1c101")}}), ProtocolCodecError::capacity()},
    };
    for (const auto& row : rows) {
        const auto r = decode_probe(row.bytes);
        if (row.error) {
            ASSERT_FALSE(r) << to_hex(row.bytes);
            EXPECT_EQ(r.error(), *row.error) << to_hex(row.bytes);
        } else {
            // Reading error() of a successful result is not allowed. It is fine here because gtest
            // evaluates the streamed part when the assertion has failed, and then there is an
            // error to print.
            EXPECT_TRUE(r) << to_hex(row.bytes) << " " << r.error();
        }
    }
    // A datagram above its size bound is refused before anything is read.
    Bytes big = message("probe", {{"pad", B(Bytes(1200, 0))}});
    EXPECT_EQ(decode_probe(big).error(), ProtocolCodecError::capacity());
    // The same bytes pass under a larger bound, so the refusal above came from the size alone.
    EXPECT_TRUE(decode_probe(big, {.size_bound = 8192}));
    // The control messages' framing: an empty array and any count but 2 are malformed.
    const cbor::FrameRules control{
        .size_bound = 1120, .empty_array = cbor::EmptyArray::Malformed, .exactly_two = true};
    // Under the default rules the same three inputs are reported as a missing kind, a missing body
    // and a missing body, as the table above shows. The control rules turn them into Malformed.
    EXPECT_EQ(decode_probe(from_hex("80"), control).error(), ProtocolCodecError::malformed());
    EXPECT_EQ(decode_probe(Arr({T("probe")}, true).bytes, control).error(),
              ProtocolCodecError::malformed());
    EXPECT_EQ(decode_probe(from_hex("9f6570726f6265ff"), control).error(),
              ProtocolCodecError::malformed());
}

// Streaming an error gives the debug form, not the sentence, so failed assertions show the kind by
// name. The field appears just for the kinds that carry one, MissingField and InvalidField.
TEST(Cbor, ErrorTextsAndDebugForms) {
    struct Row {
        ProtocolCodecError error;
        const char* text;
        const char* debug;
    };
    const Row rows[] = {
        {ProtocolCodecError::capacity(), "protocol packet exceeds a fixed codec bound",
         "ProtocolCodecError { kind: Capacity }"},
        {ProtocolCodecError::unexpected_end(), "protocol packet ended unexpectedly",
         "ProtocolCodecError { kind: UnexpectedEnd }"},
        {ProtocolCodecError::malformed(), "protocol packet is malformed CBOR",
         "ProtocolCodecError { kind: Malformed }"},
        {ProtocolCodecError::wrong_kind(), "protocol packet has the wrong message kind",
         "ProtocolCodecError { kind: WrongMessageKind }"},
        {ProtocolCodecError::missing("sequence"), "protocol packet is missing sequence",
         "ProtocolCodecError { kind: MissingField, field: \"sequence\" }"},
        {ProtocolCodecError::invalid("projectile.vx"), "protocol packet has invalid projectile.vx",
         "ProtocolCodecError { kind: InvalidField, field: \"projectile.vx\" }"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(cbor::to_string(row.error), row.text);
        EXPECT_EQ(cbor::debug_string(row.error), row.debug);
        std::ostringstream out;
        out << row.error;
        EXPECT_EQ(out.str(), row.debug);
    }
}

// A message refused at its end (it did not fit, or came out above its bound) must not leave the
// token it had already written in the storage that is about to be dropped.
TEST(Cbor, RefusedMessageWipesWhatItHadWritten) {
    struct Row {
        const char* name;
        std::size_t padding_bytes;  // written after the 8-byte token
        // SIZE_MAX stands for no limit beyond the storage itself.
        std::size_t bound;
        bool accepted;
    };
    // With no padding data the message takes 39 bytes and two closing bytes, 41 in total: it fits
    // the 48 bytes of storage but not a bound of 16. With 40 bytes of padding it would need 82, so
    // the padding write fails after the token is already in place.
    const Row rows[] = {
        {"fits", 0, SIZE_MAX, true},
        {"overflows the storage", 40, SIZE_MAX, false},
        {"above the bound", 0, 16, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WipedBuffer<48> out;
        // The writer puts its bytes straight into the storage of out, so the token is there before
        // anyone has decided whether the message is acceptable.
        cbor::Writer w(out.storage(), decltype(out)::kCapacity);
        w.begin_message("sessionReset");
        // AB occurs nowhere else in this message, so counting it finds exactly the bytes of the
        // token.
        const std::vector<std::uint8_t> token(8, 0xAB);
        w.pair_bytes("token", token);
        w.pair_bytes("padding", std::vector<std::uint8_t>(row.padding_bytes, 0x11));
        // Confirms that the token is in the storage even after the padding write has failed.
        // Without this check the wipe below could pass on storage that had never held it.
        ASSERT_EQ(std::ranges::count(out.raw_storage(), 0xAB), 8);
        const auto finished = detail::finish_message(w, out, row.bound);
        ASSERT_EQ(finished.has_value(), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(std::ranges::count(finished->as_bytes(), 0xAB), 8);
        } else {
            EXPECT_EQ(finished.error().kind, K::Capacity);
            // The whole storage is counted, all 48 bytes, and not just the part that size() would
            // report.
            EXPECT_EQ(std::ranges::count(out.raw_storage(), 0), 48);
        }
    }
}

}  // namespace

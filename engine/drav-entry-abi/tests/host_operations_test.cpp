// RawProductHost's operations over FakeHostServices: every answer of the host mapped, requests
// refused before any call, and host answers that break a rule discarded.

#include "drav_core/bounded_vec.h"
#include "drav_entry_abi/host_records.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_entry_abi/residency.h"
#include "drav_test_product/fake_host_services.h"
#include "oracle_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace host_operations_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::FakeHostServices;
using drav_test_product::HostTableBuilder;
using Bytes = drav_core::BoundedVec<std::uint8_t>;

// A RawProductHost over a fake whose table is gone once the host has read it.
struct Fixture {
    // Declared before host and so destroyed after it, because the host keeps calling into the fake
    // through the pointers it read from the table.
    FakeHostServices fake;
    std::optional<RawProductHost> host;

    // ASSERT_TRUE returns from the function it stands in, which a constructor does not allow, so
    // the reading and its check live in reread().
    Fixture() { reread(); }
    // Reads the table again, after a test changed what fill() puts in it.
    void reread(void (*edit)(HostServicesTableV1&) = nullptr) {
        HostTableBuilder table = fake.table();
        // The edit runs before publish(), so the host sees the changed table as if the services
        // had offered it that way. Later changes to the fake's scripted fields need no reread,
        // because they are looked at when a call is made.
        if (edit != nullptr) edit(table.edit());
        auto read = RawProductHost::read(table.publish());
        ASSERT_TRUE(read.has_value());
        host.reset();
        host.emplace(std::move(*read));
    }
    RawProductHost& operator*() { return *host; }
    RawProductHost* operator->() { return &*host; }
};

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------------------------------------
// Two-call reads of content and resources.

TEST(HostContent, TwoCallReads) {
    struct Case {
        const char* name;
        std::uint64_t capacity;
        // An empty status leaves the fake to answer by itself; a value replaces the answer of that
        // one call.
        std::optional<std::int32_t> first_status;
        std::optional<std::int32_t> second_status;
        std::uint64_t second_extra;
        std::string expected;  // debug form of the error, or "found"/"absent"
    };
    // The same status means different things in the two calls. A 1 from the size call says that
    // the content is absent, but a 1 after a size was announced is an error. A second length of
    // 2048 after 2047 is refused even though 4096 bytes of room are left.
    const Case cases[] = {
        {"fits", 4096, {}, {}, 0, "found"},
        {"exactly fits", 2047, {}, {}, 0, "found"},
        {"too small", 100, {}, {}, 0, "Capacity { capacity: 100, required: 2047 }"},
        {"absent", 4096, 1, {}, 0, "absent"},
        {"first call refused", 4096, 4, {}, 0, "HostRejected { status: 4 }"},
        {"first call negative", 4096, -3, {}, 0, "HostRejected { status: -3 }"},
        {"vanished between the calls", 4096, {}, 1, 0, "HostRejected { status: 1 }"},
        {"second call too small", 4096, {}, 2, 0, "HostRejected { status: 2 }"},
        {"larger second length", 4096, {}, {}, 1, "InvalidHostResponse"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.fake.content.items[7] = std::string(2047, 'c');
        f.fake.content.first_status = c.first_status;
        f.fake.content.second_status = c.second_status;
        f.fake.content.second_length_extra = c.second_extra;
        auto out = Bytes::with_capacity(c.capacity);
        (void)out.try_resize(5);  // stale bytes that every outcome must clear
        const auto read = f->read_content(7, out);
        const std::string outcome =
            read ? (*read ? "found" : "absent") : debug_string(read.error());
        EXPECT_EQ(outcome, c.expected) << c.name;
        // The output started with 5 stale bytes, so a size of 0 on every path but "found" shows
        // that they were cleared and not left for the caller to mistake for content.
        EXPECT_EQ(out.size(), outcome == "found" ? 2047u : 0u) << c.name;
        // The buffer must not grow to fit: the caller's capacity is the limit, and the Capacity
        // error reports it beside the size that was needed.
        EXPECT_EQ(out.capacity(), c.capacity) << c.name;
    }
}

TEST(HostContent, ShorterSecondLengthShrinksTheOutput) {
    Fixture f;
    // Announces 10 bytes, then delivers 4.
    f.reread([](HostServicesTableV1& t) {
        t.content.read_content = [](void*, std::uint32_t, std::uint8_t* buffer, std::uint64_t,
                                    std::uint64_t* length) -> std::int32_t {
            *length = buffer == nullptr ? 10 : 4;
            if (buffer != nullptr) std::memcpy(buffer, "plan", 4);
            return 0;
        };
    });
    // The 10 announced bytes fit into 16, so the read goes ahead, and the second length of 4 then
    // cuts the output to "plan". Content differs here from documents, where unequal sizes are
    // refused.
    auto out = Bytes::with_capacity(16);
    EXPECT_TRUE(f->read_content(2, out).value());
    EXPECT_EQ(text_of(out), "plan");
}

TEST(HostResources, ReadPassesKindAndLocator) {
    Fixture f;
    f.fake.resources.files[{9, "ship.runtime.json"}] = "{}";
    // The fake files a request without a locator under the empty string, so this entry answers the
    // calls below that pass nullopt.
    f.fake.resources.files[{9, ""}] = "kind nine";
    auto out = Bytes::with_capacity(64);
    const auto locator = HostResourceLocator::try_new("ship.runtime.json").value();
    EXPECT_TRUE(f->read_resource({9}, locator, out).value());
    EXPECT_EQ(text_of(out), "{}");
    EXPECT_EQ(f.fake.resources.last_locator, std::optional<std::string>("ship.runtime.json"));
    EXPECT_TRUE(f->read_resource({9}, std::nullopt, out).value());
    EXPECT_EQ(text_of(out), "kind nine");
    EXPECT_EQ(f.fake.resources.last_locator, std::nullopt);
    // Kind 10 has no file, and that is a successful answer of false, not an error.
    EXPECT_FALSE(f->read_resource({10}, std::nullopt, out).value());
    // The file is still there for the size call; only the read call reports that it is gone. As
    // with content, that becomes HostRejected and the output is emptied.
    f.fake.resources.second_status = 1;
    const auto vanished = f->read_resource({9}, std::nullopt, out);
    EXPECT_EQ(debug_string(vanished.error()), "HostRejected { status: 1 }");
    EXPECT_EQ(out.size(), 0u);
}

TEST(HostResources, TooSmallBufferNamesBothSizes) {
    Fixture f;
    f.fake.resources.files[{1, ""}] = std::string(2047, 'r');
    auto out = Bytes::with_capacity(100);
    const auto read = f->read_resource({1}, std::nullopt, out);
    EXPECT_EQ(debug_string(read.error()), "Capacity { capacity: 100, required: 2047 }");
    EXPECT_TRUE(out.empty());
}

TEST(HostClocks, WallClockStatuses) {
    // Status 1 has its own error, Unavailable. Other non-zero statuses keep their number, negative
    // ones included, so a log can show what the host really said.
    for (const auto& [status, expected] :
         std::vector<std::pair<std::int32_t, std::string>>{{0, "1700000000"},
                                                           {1, "Unavailable"},
                                                           {2, "HostRejected { status: 2 }"},
                                                           {-7, "HostRejected { status: -7 }"}}) {
        Fixture f;
        f.fake.wall_clock.status = status;
        const auto seconds = f->unix_seconds();
        EXPECT_EQ(seconds ? std::to_string(*seconds) : debug_string(seconds.error()), expected);
    }
}

TEST(HostClocks, MonotonicClockCallsTheClockEveryTime) {
    Fixture f;
    // The fake's clock moves on by 16,666,667 ns between calls. Seeing two different values and
    // two calls shows that the host keeps no earlier reading.
    EXPECT_EQ(f->monotonic_nanoseconds(), 1'000'000'000u);
    EXPECT_EQ(f->monotonic_nanoseconds(), 1'016'666'667u);
    EXPECT_EQ(f.fake.clock.calls, 2);
}

// ---------------------------------------------------------------------------------------------
// Grants.

TEST(HostGrants, MalformedRecordsAreRefusedAndDestroyed) {
    struct Case {
        const char* name;
        void (*script)(FakeHostServices::Grants&);
        std::string expected;
        int destroyed;  // by the product through the record's destroy function
    };
    // The product can destroy a refused record only if both its context and its destroy function
    // are there, so the rows with either one null expect 0. A non-zero status does not excuse it
    // from cleaning up: a record left behind by a refusal is destroyed as well.
    const Case cases[] = {
        {"whole record", [](auto&) {}, "grant", 0},
        {"header {1, 31}",
         [](auto& g) {
             g.header = RawHeaderV1{1, 31};
         },
         "InvalidHostResponse", 1},
        {"header {2, 32}",
         [](auto& g) {
             g.header = RawHeaderV1{2, 32};
         },
         "InvalidHostResponse", 1},
        {"null read", [](auto& g) { g.null_read = true; }, "InvalidHostResponse", 1},
        {"null destroy", [](auto& g) { g.null_destroy = true; }, "InvalidHostResponse", 0},
        {"null context", [](auto& g) { g.null_context = true; }, "InvalidHostResponse", 0},
        {"status 1 with a record left", [](auto& g) { g.status = 1; }, "none", 1},
        {"status 3 with a record left", [](auto& g) { g.status = 3; }, "HostRejected { status: 3 }",
         1},
        {"status -2 with a record left", [](auto& g) { g.status = -2; },
         "HostRejected { status: -2 }", 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.fake.resources.files[{2, ""}] = "bytes";
        c.script(f.fake.grants);
        {
            // The inner block keeps the handle alive while destroyed is compared, which is why a
            // whole record still counts 0 there. Once the block ends the handle is gone, and the
            // totals must balance.
            const auto grant = f->grant_resource({2}, std::nullopt);
            const std::string outcome =
                !grant ? debug_string(grant.error()) : (grant->has_value() ? "grant" : "none");
            EXPECT_EQ(outcome, c.expected) << c.name;
            EXPECT_EQ(f.fake.grants.destroyed, c.destroyed) << c.name;
        }
        // Every grant the fake made is gone once the handles are.
        EXPECT_EQ(f.fake.grants.destroyed + f.fake.grants.reclaimed, f.fake.grants.made) << c.name;
    }
}

TEST(HostGrants, WithoutAGrantFunctionThereIsNoGrant) {
    Fixture f;
    // A missing grant function means "no grant", a successful empty answer, even though the file
    // itself exists. Callers can then fall back to an ordinary read without handling an error.
    f.reread([](HostServicesTableV1& t) { t.resource_grants.grant_resource = nullptr; });
    f.fake.resources.files[{2, ""}] = "bytes";
    EXPECT_EQ(f->grant_resource({2}, std::nullopt).value(), std::nullopt);
    EXPECT_EQ(f.fake.grants.calls, 0);
}

TEST(HostGrants, ResidencyGrantsReadNothingAndGrantThroughTheHost) {
    Fixture f;
    f.fake.resources.files[{6, "terrain.bin"}] = "heights";
    // Built from a context pointer and the grant function alone, without a RawProductHost, so the
    // fake itself has to be passed as the context.
    residency::Grants grants(&f.fake, f->table().resource_grants.grant_resource);
    auto out = Bytes::with_capacity(32);
    (void)out.try_resize(3);
    const auto locator = HostResourceLocator::try_new("terrain.bin").value();
    // Answers "absent" without calling the host and still clears the 3 stale bytes, so it keeps
    // the same promise about the output as an ordinary read.
    EXPECT_FALSE(grants.read_resource({6}, locator, out).value());
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(f.fake.resources.calls, 0);
    auto grant = grants.grant_resource({6}, locator).value();
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(grant->read(out).value(), GrantRead::Read);
    EXPECT_EQ(text_of(out), "heights");
}

TEST(HostGrants, OneGrantReadFromFourThreadsIsDestroyedOnceAfterTheLastHandle) {
    Fixture f;
    std::string content;
    for (int i = 0; i < 1000; ++i)
        content += static_cast<char>('a' + i % 26);
    f.fake.resources.files[{8, ""}] = content;
    // Splits the 1000 bytes into 16 chunks, 15 of 64 and one of 40, so that reads on different
    // threads can overlap in the middle of the content.
    f.fake.grants.chunk_bytes = 64;
    auto grant = f->grant_resource({8}, std::nullopt).value();
    ASSERT_TRUE(grant.has_value());
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread owns a copy of the grant but borrows the text and the counter, which both
        // outlive the threads because they are joined below.
        threads.emplace_back([copy = *grant, &content, &mismatches] {
            // One output buffer per thread; what the threads share is the reader behind the grant,
            // not the bytes it delivers.
            auto out = Bytes::with_capacity(4096);
            for (int i = 0; i < 200; ++i) {
                const auto read = copy.read(out);
                if (!read || *read != GrantRead::Read || text_of(out) != content) ++mismatches;
            }
        });
    }
    grant.reset();  // the threads now hold the only handles
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
    // 4 threads of 200 reads each. No read may be dropped or served from an earlier result.
    EXPECT_EQ(f.fake.grants.reads, 800);
    threads.clear();  // drops the last copies
    EXPECT_EQ(f.fake.grants.destroyed, 1);
    EXPECT_EQ(f.fake.grants.made, 1);
}

TEST(HostGrants, HandlesShareOneReaderUntilTheLastGoes) {
    Fixture f;
    f.fake.resources.files[{8, ""}] = "x";
    auto first = f->grant_resource({8}, std::nullopt).value();
    ASSERT_TRUE(first.has_value());
    {
        ResourceReadGrant second = *first;
        ResourceReadGrant third = second;
        EXPECT_EQ(first->use_count(), 3u);
        EXPECT_TRUE(third.shares_reader_with(*first));
        // A move hands over third's share and creates none, so the count stays at 3 with first,
        // second and moved.
        ResourceReadGrant moved = std::move(third);
        EXPECT_EQ(first->use_count(), 3u);
    }
    // The three inner handles are gone, yet nothing has been destroyed: the record goes only with
    // the reset of the last handle below.
    EXPECT_EQ(first->use_count(), 1u);
    EXPECT_EQ(f.fake.grants.destroyed, 0);
    first.reset();
    EXPECT_EQ(f.fake.grants.destroyed, 1);
}

// The cancel test answers true from its n-th question on (0: never).
struct CancelAt {
    int at = 0;
    std::atomic<int> asked{0};
    static bool query(void* context) noexcept {
        auto* self = static_cast<CancelAt*>(context);
        // Counts before it compares, so the first question is number 1. The comparison is "at or
        // after", which keeps the answer true once it has become true.
        const int n = ++self->asked;
        return self->at != 0 && n >= self->at;
    }
    // The returned test points at this object, so the object must outlive the read that uses it.
    CancelTest test() { return {&CancelAt::query, this}; }
};

TEST(HostGrants, CancelBeforeBetweenChunksOrAfterGivesCancelledAndAnEmptyOutput) {
    // 12 bytes in chunks of 4: the read asks once before the grant read, the host asks before
    // opening, before each of 3 chunks and once after the last, then the read asks again.
    struct Case {
        const char* name;
        int cancel_at;
        GrantRead expected;
    };
    // With the order of questions given above, number 4 comes before the second chunk (1 the read,
    // 2 the opening, 3 the first chunk), when 4 of the 12 bytes have been delivered. A full run
    // asks 1 + 1 + 3 + 1 + 1 = 7 times.
    for (const Case& c :
         {Case{"never", 0, GrantRead::Read}, Case{"before the read", 1, GrantRead::Cancelled},
          Case{"before opening", 2, GrantRead::Cancelled},
          Case{"between chunks", 4, GrantRead::Cancelled},
          Case{"after the last chunk", 6, GrantRead::Cancelled},
          Case{"after the host returned", 7, GrantRead::Cancelled}}) {
        Fixture f;
        f.fake.resources.files[{8, ""}] = "abcdefghijkl";
        f.fake.grants.chunk_bytes = 4;
        auto grant = f->grant_resource({8}, std::nullopt).value();
        ASSERT_TRUE(grant.has_value());
        CancelAt cancel{c.cancel_at};
        auto out = Bytes::with_capacity(64);
        (void)out.try_resize(3);
        const auto read = grant->read(out, cancel.test());
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_EQ(*read, c.expected) << c.name;
        // The output is empty even for question 7, when all 12 bytes had already arrived: a
        // cancelled read leaves no partial or late content behind.
        EXPECT_EQ(text_of(out), c.expected == GrantRead::Read ? "abcdefghijkl" : "") << c.name;
        // Only the run that is not cancelled gets to ask every question, so only there is the
        // total fixed at 7.
        if (c.cancel_at == 0) {
            EXPECT_EQ(cancel.asked, 7) << c.name;
        }
    }
}

TEST(HostGrants, NativeReaderStatusTable) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> status;
        std::optional<std::uint64_t> length;
        std::string expected;
    };
    // Capacity is 16 in all rows. Status 0 with length 17 is a host claiming to have written past
    // the buffer, so it is rejected in spite of its success status. For status 2 the length is
    // read as the size needed, which gives required: 40.
    const Case cases[] = {
        {"read", {}, {}, "Read 10"},
        {"read with a shorter length", 0, 4, "Read 4"},
        {"status 0 past the capacity", 0, 17, "HostRejected { status: 0 }"},
        {"missing", 1, {}, "Missing"},
        {"too small", 2, 40, "Capacity { capacity: 16, required: 40 }"},
        {"input/output", 3, {}, "HostRejected { status: 3 }"},
        {"invalid", 4, {}, "HostRejected { status: 4 }"},
        {"cancelled", 5, {}, "Cancelled"},
        {"unknown", 9, {}, "HostRejected { status: 9 }"},
        {"negative", -1, {}, "HostRejected { status: -1 }"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.fake.resources.files[{8, ""}] = "0123456789";
        f.fake.grants.read_status = c.status;
        f.fake.grants.read_length = c.length;
        auto grant = f->grant_resource({8}, std::nullopt).value();
        ASSERT_TRUE(grant.has_value());
        auto out = Bytes::with_capacity(16);
        const auto read = grant->read(out);
        std::string outcome;
        if (!read) {
            outcome = debug_string(read.error());
        } else if (*read == GrantRead::Read) {
            outcome = "Read " + std::to_string(out.size());
        } else {
            outcome = *read == GrantRead::Missing ? "Missing" : "Cancelled";
        }
        EXPECT_EQ(outcome, c.expected) << c.name;
        // Looks for "Read" at the very start, so it matches "Read 10" and "Read 4" alone. Each
        // other outcome has to leave the output empty.
        if (outcome.rfind("Read", 0) != 0) {
            EXPECT_TRUE(out.empty()) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Preferences.

TEST(HostPreferences, ReadOutcomes) {
    const std::string value(2047, 'v');
    struct Case {
        const char* name;
        std::uint64_t capacity;
        std::optional<std::int32_t> first;
        std::optional<std::int32_t> second;
        std::uint64_t extra;
        std::string expected;
    };
    // A value that vanishes between the calls counts as Missing here, whereas content and
    // resources report HostRejected for the same status 1. A first status of 4 or a longer second
    // length is an error, as it is for them.
    const Case cases[] = {
        {"2047 into 2047", 2047, {}, {}, 0, "Found 2047"},
        {"2047 into 100", 100, {}, {}, 0, "Capacity { capacity: 100, required: 2047 }"},
        {"missing", 2047, 1, {}, 0, "Missing"},
        {"refused", 2047, 4, {}, 0, "HostRejected { status: 4 }"},
        {"vanished", 2047, {}, 1, 0, "Missing"},
        {"second refused", 2047, {}, 2, 0, "HostRejected { status: 2 }"},
        {"second longer", 2047, {}, {}, 1, "InvalidHostResponse"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.fake.preferences.values["player_profile_v1"] = value;
        f.fake.preferences.first_status = c.first;
        f.fake.preferences.second_status = c.second;
        f.fake.preferences.second_length_extra = c.extra;
        auto out = Bytes::with_capacity(c.capacity);
        (void)out.try_resize(3);
        const auto read =
            f->read_preference(PreferenceKey::try_new("player_profile_v1").value(), out);
        std::string outcome;
        if (!read)
            outcome = debug_string(read.error());
        else if (*read == PreferenceRead::Found)
            outcome = "Found " + std::to_string(out.size());
        else
            outcome = *read == PreferenceRead::Missing ? "Missing" : "Unavailable";
        EXPECT_EQ(outcome, c.expected) << c.name;
        // Covers errors and the Missing answer alike; the 3 stale bytes must be gone in both.
        if (!read || *read != PreferenceRead::Found) {
            EXPECT_TRUE(out.empty()) << c.name;
        }
    }
}

TEST(HostPreferences, WriteStatusesMapAsTheyShould) {
    // Unlike most host calls, a write does not succeed with 0: the meaningful answers are 1, 2 and
    // 3, so 0 is rejected like any unknown number.
    const std::pair<std::int32_t, std::string> cases[] = {{0, "HostRejected { status: 0 }"},
                                                          {1, "Written"},
                                                          {2, "Unchanged"},
                                                          {3, "NotPersisted"},
                                                          {4, "HostRejected { status: 4 }"},
                                                          {-3, "HostRejected { status: -3 }"}};
    for (const auto& [status, expected] : cases) {
        Fixture f;
        f.fake.preferences.write_status = status;
        const auto write = f->write_preference(PreferenceKey::try_new("k").value(),
                                               PreferenceValue::try_new("").value());
        std::string outcome;
        if (!write) {
            outcome = debug_string(write.error());
        } else {
            // Indexed by the enum's numeric value, so the order has to follow PreferenceWrite. No
            // row expects "Unavailable", which is what a host without the group answers.
            constexpr const char* names[] = {"Unavailable", "Written", "Unchanged", "NotPersisted"};
            outcome = names[static_cast<int>(*write)];
        }
        EXPECT_EQ(outcome, expected) << status;
    }
}

TEST(HostPreferences, WritingTheSameValueTwiceAndWithoutAPlaceToKeepIt) {
    Fixture f;
    const auto key = PreferenceKey::try_new("camera.normal-view-v1").value();
    const auto value = PreferenceValue::try_new("tactical").value();
    EXPECT_EQ(f->write_preference(key, value).value(), PreferenceWrite::Written);
    // The second write of an equal value is told apart from the first, so a caller can see that
    // nothing had to be stored.
    EXPECT_EQ(f->write_preference(key, value).value(), PreferenceWrite::Unchanged);
    auto out = Bytes::with_capacity(2047);
    EXPECT_EQ(f->read_preference(key, out).value(), PreferenceRead::Found);
    EXPECT_EQ(text_of(out), "tactical");

    Fixture harness;
    // With nowhere to keep values the write still succeeds as a call and answers NotPersisted. The
    // read that follows finds nothing, so a caller must not count on getting the value back.
    harness.fake.preferences.persisted = false;
    EXPECT_EQ(harness->write_preference(key, value).value(), PreferenceWrite::NotPersisted);
    EXPECT_EQ(harness->read_preference(key, out).value(), PreferenceRead::Missing);
}

TEST(HostPreferences, WithoutAStoreBothAnswerUnavailable) {
    Fixture f;
    // Empties the whole group, as a host without a store would. Both operations then answer
    // Unavailable as an ordinary value, not as an error.
    f.reread([](HostServicesTableV1& t) { t.preferences = {}; });
    const auto key = PreferenceKey::try_new("k").value();
    auto out = Bytes::with_capacity(8);
    EXPECT_EQ(f->read_preference(key, out).value(), PreferenceRead::Unavailable);
    EXPECT_EQ(f->write_preference(key, PreferenceValue::try_new("v").value()).value(),
              PreferenceWrite::Unavailable);
    // Neither count can be negative, so a sum of 0 proves that both are 0.
    EXPECT_EQ(f.fake.preferences.read_calls + f.fake.preferences.write_calls, 0);
}

// ---------------------------------------------------------------------------------------------
// Log, product side.

TEST(HostLog, MessagesAndCategories) {
    const std::string longest(131072, 'm');
    // One byte past the longest message that is accepted, 131072 bytes.
    const std::string too_long(131073, 'm');
    struct Case {
        const char* name;
        std::string category;
        std::string message;
        std::string expected;  // "ok" or the error's text
    };
    // Control characters are refused by code point, not by byte: C2 85 and C2 9F are U+0085 and
    // U+009F, while C2 A0 is U+00A0, just past that range, and passes. A category has 1 to 64
    // bytes, and an upper-case letter or an underscore is refused. The last row is wrong in both
    // texts and shows that the category is reported first.
    const Case cases[] = {
        {"131072 bytes", "game-tooling", longest, "ok"},
        {"131073 bytes", "game-tooling", too_long, "host log message is invalid"},
        {"empty message", "game-tooling", "", "host log message is invalid"},
        {"tab", "arena", "a\tb", "host log message is invalid"},
        {"line feed", "arena", "a\nb", "host log message is invalid"},
        {"DEL", "arena", "a\x7f", "host log message is invalid"},
        {"U+0085", "arena", "a\xc2\x85", "host log message is invalid"},
        {"U+009F", "arena", "\xc2\x9f", "host log message is invalid"},
        {"U+00A0 passes", "arena", "a\xc2\xa0", "ok"},
        {"not UTF-8", "arena", "a\xff", "host log message is invalid"},
        {"64-byte category", std::string(64, 'c'), "m", "ok"},
        {"65-byte category", std::string(65, 'c'), "m", "host log category is invalid"},
        {"empty category", "", "m", "host log category is invalid"},
        {"upper-case category", "Arena", "m", "host log category is invalid"},
        {"underscore category", "quick_play", "m", "host log category is invalid"},
        {"category checked first", "Bad", "", "host log category is invalid"},
    };
    for (const auto& c : cases) {
        Fixture f;
        const auto logged = LogSinkExt::log(*f, 3, c.category, c.message);
        EXPECT_EQ(logged ? "ok" : to_string(logged.error()), c.expected) << c.name;
        // Refused texts never reach the host.
        EXPECT_EQ(f.fake.log.calls, logged ? 1 : 0) << c.name;
        if (logged) {
            EXPECT_EQ(f.fake.log.records.back().message, c.message) << c.name;
            EXPECT_EQ(f.fake.log.records.back().category, c.category) << c.name;
            EXPECT_EQ(f.fake.log.records.back().level, 3u) << c.name;
        }
    }
}

TEST(HostLog, SinkFailures) {
    Fixture f;
    f.fake.log.status = 2;
    auto logged = LogSinkExt::log(*f, 0, "arena", "level zero");
    // The same failure is checked in two forms: to_string gives a sentence, while debug_string
    // shows the nesting and so tells a host failure, Host(...), from a refused text, Text(...).
    EXPECT_EQ(to_string(logged.error()), "host rejected the log record with status 2");
    EXPECT_EQ(debug_string(logged.error()), "Host(HostRejected { status: 2 })");
    f.fake.log.status = -3;
    logged = LogSinkExt::log(*f, 1, "arena", "x");
    EXPECT_EQ(to_string(logged.error()), "host rejected the log record with status -3");

    Fixture without;
    without.reread([](HostServicesTableV1& t) { t.log = {}; });
    logged = LogSinkExt::log(*without, 1, "arena", "x");
    EXPECT_EQ(to_string(logged.error()), "host logging is unavailable");
    EXPECT_EQ(debug_string(logged.error()), "Host(Unavailable)");
    // The texts are checked before the log group is looked for, so a bad category is reported even
    // when there is no log to write to.
    logged = LogSinkExt::log(*without, 1, "", "x");
    EXPECT_EQ(debug_string(logged.error()), "Text(InvalidCategory)");
}

// ---------------------------------------------------------------------------------------------
// Input, over records from the Python encoder.

TEST(HostInput, OracleEdgeCases) {
    const auto lines = abi_test::oracle({"input-cases"});
    // Case name -> accepted.
    const std::map<std::string, bool> expected = {
        {"base", true},
        {"header_version_2", false},
        {"header_size_3567", false},
        {"focused_2", false},
        {"pointer_valid_2", false},
        {"held_2", false},
        {"pressed_2", false},
        {"released_2", false},
        {"pointer_invalid_keeps_no_position", true},
        {"surface_0x600", false},
        {"surface_800x0", false},
        {"surface_0x0", true},
        {"controllers_17", false},
        {"controllers_16", true},
        {"slot_16", false},
        {"slot_15", true},
        {"slot_repeated", false},
        {"mapping_2", false},
        {"state_2", false},
        {"reserved_half_word", false},
        {"name_97", false},
        {"name_96", true},
        {"name_empty", false},
        {"name_not_utf8", false},
        {"identifier_empty", false},
        {"identifier_65", false},
        {"identifier_not_utf8", false},
        {"state_without_mapping", false},
        {"no_state_any_axes", true},
        {"axis_plus_minus_one", true},
        {"axis_above_one", false},
        {"axis_infinite", false},
        {"axis_nan", false},
        {"buttons_bit_15", false},
        {"buttons_bits_0_to_14", true},
        {"scroll_nan", false},
        {"scroll_infinite", false},
        {"text_surrogate", false},
        {"text_above_unicode", false},
        {"text_32", true},
        {"text_33", false},
    };
    EXPECT_EQ(lines.size(), expected.size());
    for (const auto& [key, hex] : lines) {
        // Drops the five characters of "case " so that the rest can be looked up in the table.
        const std::string name = key.substr(5);  // "case <name>"
        ASSERT_TRUE(expected.contains(name)) << name;
        Fixture f;
        f.fake.input.record = abi_test::from_hex(hex);
        const auto read = f->read_input();
        if (!expected.at(name)) {
            ASSERT_FALSE(read.has_value()) << name;
            // Each malformed record gives the same error, without saying which field was wrong,
            // and the snapshot is refused as a whole.
            EXPECT_EQ(read.error(), HostInputError::invalid_snapshot()) << name;
            continue;
        }
        // Two layers: the outer one says that the call succeeded and the inner one that there was
        // a snapshot at all. Both are needed before the double dereference below.
        ASSERT_TRUE(read.has_value() && read->has_value()) << name;
        const auto& snapshot = **read;
        if (name == "surface_0x0") {
            EXPECT_EQ(snapshot.surface(), std::nullopt);
        }
        if (name == "base") {
            EXPECT_EQ(snapshot.surface(), (SurfaceSize{800, 600}));
            EXPECT_EQ(snapshot.pointer().position(), (PointerPosition{10, 20}));
            EXPECT_EQ(snapshot.pointer().flags(), 1 | 2 | 4);
            EXPECT_EQ(snapshot.controllers().size(), 2u);
            EXPECT_TRUE(snapshot.key_held(0));   // word 0 = 1
            // Each word holds 64 keys, so bit 1 of word 1 is key 64 + 1 = 65. Key 64 would be bit
            // 0 of that word, which is clear.
            EXPECT_TRUE(snapshot.key_held(65));  // word 1 = 2
            EXPECT_FALSE(snapshot.key_held(64));
        }
        if (name == "pointer_invalid_keeps_no_position") {
            // The record is accepted, but without a valid pointer its position is dropped, and the
            // flag that announces a position is clear as well.
            EXPECT_EQ(snapshot.pointer().position(), std::nullopt);
            EXPECT_EQ(snapshot.pointer().flags() & PointerInputSnapshot::kPositionPresent, 0);
        }
        if (name == "no_state_any_axes") {
            EXPECT_FALSE(snapshot.controllers()[0].gamepad.has_value());
        }
        if (name == "text_32") {
            EXPECT_EQ(snapshot.text().codepoints().size(), 32u);
        }
        if (name == "controllers_16") {
            EXPECT_EQ(snapshot.controllers().size(), 16u);
        }
        if (name == "axis_plus_minus_one") {
            EXPECT_EQ(snapshot.controllers()[0].gamepad->axis(GamepadAxis::LeftY), -1.0f);
        }
    }
}

TEST(HostInput, StatusesAndAbsence) {
    Fixture f;
    f.fake.input.status = 1;
    // Status 1 means that there is no input to report, which is a success without a snapshot;
    // status 3 is an error that keeps its number.
    EXPECT_EQ(f->read_input().value(), std::nullopt);
    f.fake.input.status = 3;
    EXPECT_EQ(f->read_input().error(), HostInputError::host_rejected(3));
    EXPECT_EQ(debug_string(f->read_input().error()), "HostRejected { status: 3 }");
    f.fake.input.status = 0;
    // An empty snapshot is not the same as no snapshot: the host answered, and nothing was
    // connected or touched.
    const auto empty = f->read_input().value();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->controllers().empty());
    EXPECT_FALSE(empty->interaction());

    Fixture without;
    without.reread([](HostServicesTableV1& t) { t.input = {}; });
    EXPECT_EQ(without->read_input().value(), std::nullopt);
    EXPECT_EQ(without.fake.input.calls, 0);
}

// The product asks for the record with edges first; a host that refuses it (an older host, status
// 2) is asked for the held record, and from then on for that alone.
TEST(HostInput, TheProductAsksForEdgesAndFallsBackToTheHeldRecord) {
    struct Seen {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> headers;
        bool knows_edges = false;
    };
    // Static because the lambda below becomes a plain function pointer and cannot capture. It
    // outlives each round of the loop, so every round has to reset it.
    static Seen seen;
    using Headers = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    for (const bool knows_edges : {true, false}) {
        SCOPED_TRACE(knows_edges);
        seen = Seen{};
        seen.knows_edges = knows_edges;
        Fixture f;
        f.reread([](HostServicesTableV1& t) {
            t.input.read_input = [](void*, RawInputSnapshotV1* record) -> std::int32_t {
                seen.headers.emplace_back(record->version, record->size);
                // Plays the older host: it refuses the record with edges and accepts version 1
                // only.
                if (record->version != 1 && !seen.knows_edges) return 2;
                // The counts must arrive as 0, so a host that fills in only part of the record
                // cannot leave old controllers or text behind it.
                EXPECT_EQ(record->controller_count, 0u);
                EXPECT_EQ(record->text_count, 0u);
                // Answers "no input", so no record is decoded and the test sees nothing but the
                // headers that were asked for.
                return 1;
            };
        });
        EXPECT_EQ(f->read_input().value(), std::nullopt);
        EXPECT_EQ(f->read_input().value(), std::nullopt);
        // A host that refuses edges sees three calls for two reads: the first read tries version 2
        // and then version 1, and the second goes straight to version 1. The refusal is
        // remembered, so it costs one extra call in total.
        EXPECT_EQ(seen.headers, knows_edges ? (Headers{{2, 4088}, {2, 4088}})
                                            : (Headers{{2, 4088}, {1, 3568}, {1, 3568}}));
    }
}

TEST(HostInput, TheRecordWithEdgesDecodesItsEdgesInOrder) {
    using drav_host_api::InputDevice;
    using drav_host_api::InputEdge;
    using drav_host_api::InputEdgeKind;
    RawInputSnapshotV2 base{};
    base.held.version = 2;
    // The header sits in the embedded held record but describes the whole record with edges, so it
    // carries version 2 and the larger size.
    base.held.size = sizeof base;
    base.held.focused = 1;
    struct Case {
        const char* name;
        std::vector<RawInputEdgeV1> edges;
        std::uint32_t count_override;  // 0: the edges' count
        bool valid;
    };
    // An edge is device, kind, code. Keys go up to 383 and mouse buttons up to 7, and only a key
    // may repeat (kind 2). A controller code is slot * 16 + button: 15 * 16 + 14 = 254 is
    // accepted, 15 is button 15 of slot 0 and 256 is slot 16, and both of these are refused.
    const Case cases[] = {
        {"none", {}, 0, true},
        {"a tap", {{0, 0, 264}, {0, 1, 264}}, 0, true},
        {"a repeat", {{0, 2, 65}}, 0, true},
        {"the last key code", {{0, 0, 383}}, 0, true},
        {"key code 384", {{0, 0, 384}}, 0, false},
        {"mouse button 7", {{1, 0, 7}}, 0, true},
        {"mouse button 8", {{1, 0, 8}}, 0, false},
        {"a mouse repeat", {{1, 2, 0}}, 0, false},
        {"slot 15 button 14", {{2, 1, 15 * 16 + 14}}, 0, true},
        {"button 15", {{2, 0, 15}}, 0, false},
        {"slot 16", {{2, 0, 16 * 16}}, 0, false},
        {"device 3", {{3, 0, 1}}, 0, false},
        {"kind 3", {{0, 3, 1}}, 0, false},
        {"129 edges", {}, 129, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawInputSnapshotV2 record = base;
        // The override sets only the count. The row with 129 edges thus claims too many without
        // the test writing any past the array.
        record.edges.count =
            c.count_override != 0 ? c.count_override : static_cast<std::uint32_t>(c.edges.size());
        for (std::size_t i = 0; i < c.edges.size(); ++i)
            record.edges.edges[i] = c.edges[i];
        const auto decoded = decode_input_snapshot(record);
        ASSERT_EQ(decoded.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_TRUE(decoded->edges_reported());
        ASSERT_EQ(decoded->edges().size(), c.edges.size());
        // Compared by index, so the edges have to keep the host's order: a press and a release
        // swapped round would describe something else.
        for (std::size_t i = 0; i < c.edges.size(); ++i)
            EXPECT_EQ(decoded->edges()[i],
                      (InputEdge{static_cast<InputDevice>(c.edges[i].device),
                                 static_cast<InputEdgeKind>(c.edges[i].kind), c.edges[i].code}));
    }
    // The held record alone reports no edges; the header of one is not the other's.
    RawInputSnapshotV1 held = base.held;
    held.version = 1;
    held.size = sizeof held;
    const auto plain = decode_input_snapshot(held);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->edges_reported());
    // The embedded record still carries version 2 and the larger size, so it is refused as a held
    // record by itself. The mislabelled record below is the reverse: version 1 with the size of
    // the record with edges.
    EXPECT_FALSE(decode_input_snapshot(base.held).has_value());
    RawInputSnapshotV2 mislabelled = base;
    mislabelled.held.version = 1;
    EXPECT_FALSE(decode_input_snapshot(mislabelled).has_value());
}

// ---------------------------------------------------------------------------------------------
// Own operations: text measurement, clipboard, exit.

TextMeasurementRequest measurable() {
    TextMeasurementRequest request;
    request.text = "Hello world";
    request.font_size = 16.0f;
    request.line_height = 20.0f;
    request.maximum_width = 400;
    request.letter_spacing = 0.0f;
    request.weight = 400;
    request.maximum_lines = 3;
    request.style = 0;
    return request;
}

TEST(HostTextMeasurement, RefusedRequestsMakeNoHostCall) {
    const std::string long_text(16385, 't');
    struct Case {
        const char* name;
        // A plain function pointer, so the lambda in each row can capture nothing and changes just
        // the request it is given.
        void (*change)(TextMeasurementRequest&);
    };
    static const std::string* text_16385 = &long_text;
    const Case cases[] = {
        {"weight 0", [](auto& r) { r.weight = 0; }},
        {"weight 1001", [](auto& r) { r.weight = 1001; }},
        {"font size 0", [](auto& r) { r.font_size = 0.0f; }},
        {"font size above 1024", [](auto& r) { r.font_size = std::nextafter(1024.0f, 2000.0f); }},
        {"font size NaN", [](auto& r) { r.font_size = std::numeric_limits<float>::quiet_NaN(); }},
        {"line height 4097", [](auto& r) { r.line_height = 4097.0f; }},
        {"line height negative", [](auto& r) { r.line_height = -1.0f; }},
        {"maximum lines 0", [](auto& r) { r.maximum_lines = 0; }},
        {"negative maximum width", [](auto& r) { r.maximum_width = -1; }},
        {"letter spacing 1025", [](auto& r) { r.letter_spacing = 1025.0f; }},
        {"letter spacing infinite",
         [](auto& r) { r.letter_spacing = -std::numeric_limits<float>::infinity(); }},
        {"style 2", [](auto& r) { r.style = 2; }},
        {"text of 16385 bytes", [](auto& r) { r.text = *text_16385; }},
        {"text not UTF-8", [](auto& r) { r.text = "\xc3"; }},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto request = measurable();
        c.change(request);
        // Checked beside the host call so that the request's own test and the host's refusal
        // cannot drift apart. The call count of 0 then shows that the refusal came before the host
        // was asked.
        EXPECT_FALSE(request.is_valid()) << c.name;
        EXPECT_EQ(f->measure_text(request), std::nullopt) << c.name;
        EXPECT_EQ(f.fake.text_measurement.calls, 0) << c.name;
    }
}

TEST(HostTextMeasurement, LimitsThatPass) {
    Fixture f;
    auto request = measurable();
    // Together with the refusal table this fixes both sides of each limit: font size 1024, line
    // height 4096, weights 1 and 1000, letter spacing -1024 and a maximum width of 0 all still
    // pass.
    request.font_size = 1024.0f;
    request.line_height = 4096.0f;
    request.weight = 1000;
    request.letter_spacing = -1024.0f;
    // An empty view with a null pointer is a valid text, so a host function has to accept a null
    // text of length 0.
    request.text = std::string_view();
    request.maximum_width = 0;
    EXPECT_TRUE(request.is_valid());
    request.weight = 1;
    request.style = 1;
    EXPECT_TRUE(request.is_valid());
}

TEST(HostTextMeasurement, HostAnswersOutsideTheRequestAreDiscarded) {
    struct Case {
        const char* name;
        RawTextMeasurementResultV1 result;
        std::int32_t status;
        bool kept;
    };
    // The request allows a width of 400 and 3 lines. A width of 400 is kept and 400.5 is not; -0.0
    // compares equal to 0 and passes. The baseline has to lie within the height. 2097152.5 can be
    // stored exactly in a float, so that row really is above 2^21.
    const Case cases[] = {
        {"valid", {120.0f, 40.0f, 2, 16.0f}, 0, true},
        {"negative zero width", {-0.0f, 20.0f, 1, 0.0f}, 0, true},
        {"width at the maximum", {400.0f, 20.0f, 1, 16.0f}, 0, true},
        {"status 1", {120.0f, 40.0f, 2, 16.0f}, 1, false},
        {"line count 0", {120.0f, 40.0f, 0, 16.0f}, 0, false},
        {"line count above maximum lines", {120.0f, 80.0f, 4, 16.0f}, 0, false},
        {"width above the maximum", {400.5f, 20.0f, 1, 16.0f}, 0, false},
        {"negative width", {-1.0f, 20.0f, 1, 16.0f}, 0, false},
        {"height above 2^21", {10.0f, 2097152.5f, 1, 16.0f}, 0, false},
        {"height infinite", {10.0f, std::numeric_limits<float>::infinity(), 1, 16.0f}, 0, false},
        {"baseline above the height", {10.0f, 20.0f, 1, 20.5f}, 0, false},
        {"baseline NaN", {10.0f, 20.0f, 1, std::numeric_limits<float>::quiet_NaN()}, 0, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.fake.text_measurement.status = c.status;
        f.fake.text_measurement.result = c.result;
        const auto measured = f->measure_text(measurable());
        EXPECT_EQ(measured.has_value(), c.kept) << c.name;
        // One call in each row, because the request is valid and only the answer can be discarded.
        EXPECT_EQ(f.fake.text_measurement.calls, 1) << c.name;
        if (measured) {
            EXPECT_EQ(measured->line_count, c.result.line_count) << c.name;
        }
    }
}

TEST(HostTextMeasurement, LineCountLimitIsAtMost512) {
    Fixture f;
    auto request = measurable();
    request.maximum_lines = 60000;
    f.fake.text_measurement.status = 0;
    // The request allows 60000 lines, but 513 are still refused, so the effective limit is the
    // smaller of the request's maximum and 512. The heights fit the line height of 20 (513 * 20 =
    // 10260 and 512 * 20 = 10240), which leaves the line count as the only cause.
    f.fake.text_measurement.result = RawTextMeasurementResultV1{10.0f, 10260.0f, 513, 16.0f};
    EXPECT_EQ(f->measure_text(request), std::nullopt);
    f.fake.text_measurement.result = RawTextMeasurementResultV1{10.0f, 10240.0f, 512, 16.0f};
    EXPECT_TRUE(f->measure_text(request).has_value());
}

TEST(HostTextMeasurement, TheRequestRecordCarriesTheRequest) {
    Fixture f;
    auto request = measurable();
    request.letter_spacing = 1.5f;
    request.style = 1;
    const auto measured = f->measure_text(request);
    ASSERT_TRUE(measured.has_value());
    const auto& sent = f.fake.text_measurement.last_request;
    // Compares pointers, not text: the record refers to the caller's bytes directly, so they must
    // stay alive for the length of the call.
    EXPECT_EQ(sent.text, request.text.data());
    EXPECT_EQ(sent.text_length, request.text.size());
    EXPECT_EQ(sent.font_size, 16.0f);
    EXPECT_EQ(sent.line_height, 20.0f);
    EXPECT_EQ(sent.weight, 400u);
    EXPECT_EQ(sent.style, 1u);
    EXPECT_EQ(sent.maximum_width, 400);
    EXPECT_EQ(sent.maximum_lines, 3u);
    EXPECT_EQ(sent.letter_spacing, 1.5f);
    EXPECT_EQ(measured->line_count, 1u);
}

TEST(HostClipboard, WriteTable) {
    const std::string full(4096, 'c');
    const std::string over(4097, 'c');
    struct Case {
        const char* name;
        std::string text;
        bool has_clipboard;
        std::optional<std::int32_t> status;
        std::string expected;
        int calls;
    };
    // The text is checked before the clipboard is looked for, so an empty or overlong text gives
    // InvalidText even where there is no clipboard. A host status of 2 gives the same error, but
    // with one call made. The explicit length 3 keeps the zero byte inside the string.
    const Case cases[] = {
        {"written", "copy", true, {}, "ok", 1},
        {"4096 bytes", full, true, {}, "ok", 1},
        {"empty", "", true, {}, "InvalidText", 0},
        {"empty without clipboard", "", false, {}, "InvalidText", 0},
        {"4097 bytes without clipboard", over, false, {}, "InvalidText", 0},
        {"zero byte without clipboard", std::string("a\0b", 3), false, {}, "InvalidText", 0},
        {"not UTF-8", "\xc3", true, {}, "InvalidText", 0},
        {"no clipboard", "copy", false, {}, "Unavailable", 0},
        {"status 1", "copy", true, 1, "Unavailable", 1},
        {"status 2", "copy", true, 2, "InvalidText", 1},
        {"status 3", "copy", true, 3, "Failed", 1},
        {"status -1", "copy", true, -1, "Failed", 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (!c.has_clipboard) f.reread([](HostServicesTableV1& t) { t.clipboard = {}; });
        f.fake.clipboard.write_status = c.status;
        const auto written = f->write_clipboard(c.text);
        EXPECT_EQ(written ? "ok" : debug_string(written.error()), c.expected) << c.name;
        EXPECT_EQ(f.fake.clipboard.write_calls, c.calls) << c.name;
        if (written) {
            EXPECT_EQ(f.fake.clipboard.contents, c.text) << c.name;
        }
    }
}

TEST(HostClipboard, ReadTable) {
    struct Case {
        const char* name;
        std::string contents;
        bool has_clipboard;
        std::optional<std::int32_t> status;
        std::optional<std::uint32_t> length;
        std::string expected;  // "none", "text:<text>" or the error
    };
    // An empty clipboard is a success without text, not an error. The reported length 4097 and the
    // texts with bad bytes are judged after a successful status, because the host's answer is not
    // taken on its word.
    const Case cases[] = {
        {"text", "pasted", true, {}, {}, "text:pasted"},
        {"4096 bytes", std::string(4096, 'p'), true, {}, {}, "text:" + std::string(4096, 'p')},
        {"empty clipboard", "", true, {}, {}, "none"},
        {"no clipboard", "pasted", false, {}, {}, "Unavailable"},
        {"status 1", "pasted", true, 1, {}, "Unavailable"},
        {"status 2", "pasted", true, 2, {}, "InvalidText"},
        {"status 3", "pasted", true, 3, {}, "Failed"},
        {"length past the buffer", "pasted", true, {}, 4097, "InvalidText"},
        {"not UTF-8", "\xff\xfe", true, {}, {}, "InvalidText"},
        {"zero byte", std::string("a\0b", 3), true, {}, {}, "InvalidText"},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (!c.has_clipboard) f.reread([](HostServicesTableV1& t) { t.clipboard = {}; });
        f.fake.clipboard.contents = c.contents;
        f.fake.clipboard.read_status = c.status;
        f.fake.clipboard.read_length = c.length;
        const auto read = f->read_clipboard();
        std::string outcome;
        if (!read)
            outcome = debug_string(read.error());
        else
            outcome = read->has_value() ? "text:" + **read : "none";
        EXPECT_EQ(outcome, c.expected) << c.name;
    }
}

TEST(HostExit, RequestExitNeedsItsGroup) {
    Fixture f;
    EXPECT_TRUE(f->request_exit());
    EXPECT_EQ(f.fake.exit.requests, 1);
    Fixture without;
    // Without the group the answer is false, so the product learns that its request went nowhere.
    without.reread([](HostServicesTableV1& t) { t.exit_request = {}; });
    EXPECT_FALSE(without->request_exit());
    EXPECT_EQ(without.fake.exit.requests, 0);
}

// ---------------------------------------------------------------------------------------------
// Display, graphics and recording values.

RawPresentationSurfaceV1 valid_surface() {
    // Starts from zeros, which are finite and so acceptable everywhere except in the two drawable
    // sizes. Each failing row below can then be traced to the one field it changes.
    RawPresentationSurfaceV1 record{};
    record.drawable_width = 1920;
    record.drawable_height = 1080;
    record.camera_forward[2] = -1.0f;
    record.view_matrix[15] = 1.0f;
    record.projection_matrix[5] = -1.0f;
    record.projection_matrix[11] = -1.0f;
    return record;
}

TEST(HostDisplay, PresentationSurfaceChecks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        void (*change)(RawPresentationSurfaceV1&);
        bool kept;
    };
    // A static can be named inside a lambda without being captured, which the function-pointer
    // column needs.
    static const float kNan = nan;
    // The bad matrix values sit at indexes 7 and 15, so a check that looked only at the first
    // element or the first row would let them through.
    const Case cases[] = {
        {"valid", [](auto&) {}, true},
        {"zero width", [](auto& r) { r.drawable_width = 0; }, false},
        {"zero height", [](auto& r) { r.drawable_height = 0; }, false},
        {"NaN in the view matrix", [](auto& r) { r.view_matrix[7] = kNan; }, false},
        {"NaN in the projection matrix", [](auto& r) { r.projection_matrix[15] = kNan; }, false},
        {"infinite yaw",
         [](auto& r) { r.camera_yaw_degrees = std::numeric_limits<float>::infinity(); }, false},
        {"NaN position", [](auto& r) { r.camera_position[1] = kNan; }, false},
        {"NaN forward", [](auto& r) { r.camera_forward[0] = kNan; }, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.fake.surface.record = valid_surface();
        c.change(f.fake.surface.record);
        const auto surface = f->read_presentation_surface();
        EXPECT_EQ(surface.has_value(), c.kept) << c.name;
        if (surface) {
            EXPECT_EQ(surface->projection_matrix[11], -1.0f);
        }
    }
    Fixture refused;
    // The record itself is valid, so only the status can be the reason for the empty answer.
    refused.fake.surface.record = valid_surface();
    refused.fake.surface.status = 1;
    EXPECT_EQ(refused->read_presentation_surface(), std::nullopt);
}

TEST(HostDisplay, MetricsNeedFourNonZeroValues) {
    // Each of the four values is set to 0 in turn, so leaving any one of them out of the check
    // makes a row fail.
    for (const auto& [record, kept] :
         std::vector<std::pair<RawDisplayMetricsV1, bool>>{{{2560, 1440, 1280, 720}, true},
                                                           {{2560, 1440, 1280, 0}, false},
                                                           {{0, 1440, 1280, 720}, false},
                                                           {{2560, 0, 1280, 720}, false},
                                                           {{2560, 1440, 0, 720}, false}}) {
        Fixture f;
        f.fake.metrics.record = record;
        const auto metrics = f->read_display_metrics();
        EXPECT_EQ(metrics.has_value(), kept);
        if (metrics) {
            EXPECT_EQ(*metrics, (DisplayMetrics{2560, 1440, 1280, 720}));
        }
    }
    Fixture refused;
    refused.fake.metrics.record = {1, 1, 1, 1};
    refused.fake.metrics.status = 2;
    EXPECT_EQ(refused->read_display_metrics(), std::nullopt);
}

TEST(HostDisplay, LightingTelemetryLimits) {
    // source, selected, budget, per cluster, populated, references, overflow, uniform, cell,
    // valid, submitted
    const RawLocalLightingTelemetryV1 good{100, 40, 48, 6, 200, 1000, 7, 15392, 2.5f, 1, 1};
    struct Case {
        const char* name;
        RawLocalLightingTelemetryV1 record;
        bool kept;
    };
    // Returns a changed copy of good, so each row differs from an accepted record only in the
    // fields it names.
    auto with = [&](auto change) {
        RawLocalLightingTelemetryV1 r = good;
        change(r);
        return r;
    };
    // With valid 0 nothing else is looked at, as long as submitted is 0 too. With valid 1 the
    // limits depend on each other: the budget lies between the selected lights and 64, and
    // references may reach lights per cluster times 256, here 6 * 256 = 1536, so 1537 fails. No
    // selected lights allows a cell size of 0, but then nothing may have been submitted.
    const Case cases[] = {
        {"valid", good, true},
        {"valid 0 and submitted 1", with([](auto& r) { r.valid = 0; }), false},
        {"valid 0, submitted 0, anything else", with([](auto& r) {
             r.valid = 0;
             r.submitted = 0;
             r.uniform_bytes = 0;
             r.cell_size = -1.0f;
         }),
         true},
        {"valid 1, selected 0, cell size 0", with([](auto& r) {
             r.selected_lights = 0;
             r.cell_size = 0.0f;
             r.submitted = 0;
         }),
         true},
        {"valid 1, selected 0, submitted 1", with([](auto& r) {
             r.selected_lights = 0;
             r.cell_size = 0.0f;
         }),
         false},
        {"valid 2", with([](auto& r) { r.valid = 2; }), false},
        {"submitted 2", with([](auto& r) { r.submitted = 2; }), false},
        {"129 source lights", with([](auto& r) { r.source_lights = 129; }), false},
        {"128 source lights", with([](auto& r) { r.source_lights = 128; }), true},
        {"selected above source", with([](auto& r) { r.selected_lights = 101; }), false},
        {"budget below selected", with([](auto& r) { r.source_budget = 39; }), false},
        {"budget 65", with([](auto& r) { r.source_budget = 65; }), false},
        {"9 lights per cluster", with([](auto& r) { r.lights_per_cluster = 9; }), false},
        {"257 populated clusters", with([](auto& r) { r.populated_clusters = 257; }), false},
        {"references past lights per cluster x 256",
         with([](auto& r) { r.references = 6 * 256 + 1; }), false},
        {"uniform bytes 0", with([](auto& r) { r.uniform_bytes = 0; }), false},
        {"uniform bytes 16385", with([](auto& r) { r.uniform_bytes = 16385; }), false},
        {"cell size 0 with selected lights", with([](auto& r) { r.cell_size = 0.0f; }), false},
        {"cell size NaN",
         with([](auto& r) { r.cell_size = std::numeric_limits<float>::quiet_NaN(); }), false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.fake.telemetry.record = c.record;
        EXPECT_EQ(f->read_local_lighting_telemetry().has_value(), c.kept) << c.name;
    }
}

TEST(HostGraphics, SettingsChecks) {
    // The first row holds the highest accepted quality 4, tier 3 and lock flag 1, and each other
    // row goes one above a single limit. The reasons field is not checked, so even all bits set
    // come through unchanged.
    for (const auto& [record, kept] :
         std::vector<std::pair<RawGraphicsSettingsV1, bool>>{{{4, 3, 1, 0xffffffff}, true},
                                                             {{5, 0, 0, 0}, false},
                                                             {{0, 4, 0, 0}, false},
                                                             {{0, 0, 2, 0}, false}}) {
        Fixture f;
        f.fake.graphics.record = record;
        const auto settings = f->graphics_settings();
        EXPECT_EQ(settings.has_value(), kept);
        if (settings) {
            EXPECT_EQ(settings->requested_quality, GraphicsQuality::Ultra);
            EXPECT_EQ(settings->active_tier, 3);
            EXPECT_TRUE(settings->environment_locked);
            EXPECT_EQ(settings->fallback_reasons, 0xffffffffu);
        }
    }
}

TEST(HostGraphics, SaveOutcomes) {
    using O = GraphicsQualitySaveOutcome;
    // Here 0 means failure and 1 means saved. Of the negative numbers only -1 stands for
    // Unavailable; -2 and the unknown 7 both become Failed.
    const std::pair<std::int32_t, O> cases[] = {
        {-1, O::Unavailable}, {0, O::Failed}, {1, O::Saved},  {2, O::Unchanged},
        {3, O::Locked},       {7, O::Failed}, {-2, O::Failed}};
    for (const auto& [status, outcome] : cases) {
        Fixture f;
        f.fake.graphics_save.status = status;
        EXPECT_EQ(f->save_graphics_quality(GraphicsQuality::Balanced), outcome) << status;
        // Balanced is sent to the host as 2 whatever it answers, so changing the enum's values
        // would change what hosts receive.
        EXPECT_EQ(f.fake.graphics_save.last_quality, 2u);
    }
    Fixture without;
    without.reread([](HostServicesTableV1& t) { t.graphics_settings = {}; });
    // A missing group gives the same outcome as status -1, so callers need only one branch for
    // both.
    EXPECT_EQ(without->save_graphics_quality(GraphicsQuality::Low), O::Unavailable);
    EXPECT_EQ(without.fake.graphics_save.calls, 0);
}

TEST(HostRecording, StartChecksTheRequestBeforeAnyCall) {
    struct Case {
        const char* name;
        std::uint16_t value;
        std::uint8_t rate;
        bool called;
    };
    // Rate and value are checked separately: the rate has to be 30 or 60, and the value 15, 30, 60
    // and 120 appear among the accepted rows while 20 and 0 are refused.
    for (const Case& c :
         {Case{"rate 30 value 15", 15, 30, true}, Case{"rate 60 value 120", 120, 60, true},
          Case{"value 30", 30, 30, true}, Case{"value 60", 60, 60, true},
          Case{"rate 45", 30, 45, false}, Case{"rate 0", 30, 0, false},
          Case{"value 20", 20, 30, false}, Case{"value 0", 0, 60, false}}) {
        Fixture f;
        const bool started =
            f->start_gameplay_recording(GameplayRecordingRequest::pack(c.value, c.rate, 1, 2, 3));
        EXPECT_EQ(started, c.called) << c.name;
        EXPECT_EQ(f.fake.recording_control.start_calls, c.called ? 1 : 0) << c.name;
        // A refused request never reached the fake, so there is no sent record to compare.
        if (!c.called) continue;
        const auto& sent = f.fake.recording_control.last_request;
        // The three options packed as 1, 2 and 3 have to come out in the same order, each in its
        // own field; different numbers make a swap visible.
        EXPECT_EQ(sent.option_bits_24, 1u);
        EXPECT_EQ(sent.frame_rate, c.rate);
        EXPECT_EQ(sent.option_bits_32, 2u);
        EXPECT_EQ(sent.option_bits_40, 3u);
        EXPECT_EQ(sent.value, c.value);
    }
}

TEST(HostRecording, StartStopAndActionAreTrueOnlyForStatusOne) {
    // Status 0 counts as failure for all three operations, so treating it as success, as other
    // host calls do, would be wrong here.
    for (std::int32_t status : {0, 1, 2, -1}) {
        Fixture f;
        f.fake.recording_control.start_status = status;
        f.fake.recording_control.stop_status = status;
        f.fake.recording_control.perform_status = status;
        EXPECT_EQ(f->start_gameplay_recording(GameplayRecordingRequest::pack(30, 30, 0, 0, 0)),
                  status == 1);
        EXPECT_EQ(f->stop_gameplay_recording(), status == 1);
        EXPECT_EQ(f->perform_gameplay_recording_action(200), status == 1);
        // The action number arrives unchanged, and the host is asked even though 200 fits none of
        // the small ranges used elsewhere in these tests.
        EXPECT_EQ(f.fake.recording_control.last_action, 200u);
    }
}

TEST(HostRecording, SnapshotChecks) {
    auto valid = [] {
        RawGameplayRecordingV1 r{};
        r.recording_active = 1;
        r.state = 5;
        r.duration_seconds = 3.5;
        // Copies the 8 characters without a terminator; the zeroed record supplies it. The same
        // holds for the 9 characters of the status detail.
        std::memcpy(r.latest_clip, "clip.mp4", 8);
        std::memcpy(r.status_detail, "disk full", 9);
        return r;
    };
    struct Case {
        const char* name;
        void (*change)(RawGameplayRecordingV1&);
        bool kept;
    };
    // A text has to end within its field, so one that fills it completely is refused. Bytes behind
    // the first terminator are not looked at, which is why an invalid byte at index 20 does no
    // harm after the 8 characters of "clip.mp4". A duration of -0.0 compares equal to 0 and is
    // kept.
    const Case cases[] = {
        {"valid", [](auto&) {}, true},
        {"all zero", [](auto& r) { r = RawGameplayRecordingV1{}; }, true},
        {"negative zero duration", [](auto& r) { r.duration_seconds = -0.0; }, true},
        {"negative duration", [](auto& r) { r.duration_seconds = -0.5; }, false},
        {"NaN duration",
         [](auto& r) { r.duration_seconds = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"active 2", [](auto& r) { r.recording_active = 2; }, false},
        {"state 6", [](auto& r) { r.state = 6; }, false},
        {"latest clip fills its field",
         [](auto& r) { std::memset(r.latest_clip, 'c', sizeof r.latest_clip); }, false},
        {"third text fills its field",
         [](auto& r) { std::memset(r.third_text, 't', sizeof r.third_text); }, false},
        {"status detail not UTF-8", [](auto& r) { r.status_detail[0] = '\xff'; }, false},
        {"bytes after the terminator are ignored",
         [](auto& r) {
             r.latest_clip[20] = '\xff';
             r.latest_clip[1023] = 'x';
         },
         true},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.fake.recording.record = valid();
        c.change(f.fake.recording.record);
        const auto snapshot = f->gameplay_recording_snapshot();
        // A bad record does not give an error: the caller gets the same unavailable() snapshot as
        // from a host that refuses, and no part of the record shows through.
        if (!c.kept) {
            EXPECT_EQ(snapshot, GameplayRecordingSnapshot::unavailable()) << c.name;
            continue;
        }
        // An all-zero record is accepted but decodes to a value equal to unavailable(). It needs
        // its own branch, because the checks below expect the contents of the valid record.
        if (std::string(c.name) == "all zero") {
            EXPECT_EQ(snapshot, GameplayRecordingSnapshot::unavailable()) << c.name;
            continue;
        }
        EXPECT_EQ(snapshot.state, GameplayRecordingState::Failed) << c.name;
        EXPECT_TRUE(snapshot.recording_active) << c.name;
        EXPECT_EQ(snapshot.latest_clip, "clip.mp4") << c.name;
        EXPECT_EQ(snapshot.status_detail, "disk full") << c.name;
    }
    Fixture refused;
    // A valid record with status 1 shows that the status alone is enough to discard it.
    refused.fake.recording.record = valid();
    refused.fake.recording.status = 1;
    EXPECT_EQ(refused->gameplay_recording_snapshot(), GameplayRecordingSnapshot::unavailable());
}

}  // namespace

}  // namespace host_operations_test

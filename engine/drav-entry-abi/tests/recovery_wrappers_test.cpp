// RawProductHost's RecoveryStore over scripted host functions: keys, sizes refused before any
// call, the two-call read, poll answers that contradict the interface, and the code table.

#include "drav_core/bounded_vec.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_entry_abi/service_records_v1.h"
#include "drav_host_api/resource_grants.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace recovery_wrappers_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::HostTableBuilder;
using Kind = HostRecoveryError::Kind;

// Everything the fakes share with the tests: each fake records its arguments here and takes its
// answer from here. The host tables are built with a null context, so this state has to sit
// outside them, in one global that a test resets by assigning Script{}.
struct Script {
    std::vector<std::string> calls;
    std::int32_t status = 0;
    std::string key;
    std::uint64_t tag = 0;
    std::uint64_t data_length = 0;
    // read
    std::uint64_t size = 0;
    // Left unset, the second call reports the same size as the first; setting it makes the two
    // calls disagree.
    std::optional<std::uint64_t> second_size;
    std::int32_t second_status = 0;
    // poll
    std::string poll_key;
    std::optional<std::int32_t> poll_key_length;  // none: the key's own length
    std::uint64_t poll_tag = 0;
    std::int32_t poll_operation = 0;
    std::int32_t poll_result = 0;
    std::int32_t poll_state = 0;
    std::uint32_t key_capacity = 0;
    // grant
    RawFileReadGrantV1 grant{};
    int destroyed = 0;
};
Script g;
// Its address alone matters: grant records carry it as their context and grant_destroy compares
// against it.
int g_context = 0;

// Plays both halves of a read. A null buffer is the size question and answers with status; a real
// buffer is the read itself and answers with second_status, so a test can fail either call on its
// own.
std::int32_t fake_read(void*, const char* key, std::uint32_t key_length, std::uint8_t* buffer,
                       std::uint64_t capacity, std::uint64_t* size_out) {
    g.key.assign(key, key_length);
    if (buffer == nullptr) {
        g.calls.push_back("size");
        EXPECT_EQ(capacity, 0u);
        *size_out = g.size;
        return g.status;
    }
    g.calls.push_back("read");
    // Fills the whole capacity it was told about, so a capacity larger than the real memory would
    // be written past.
    std::memset(buffer, 'r', capacity);
    *size_out = g.second_size.value_or(g.size);
    return g.second_status;
}
std::int32_t fake_write(void*, const char* key, std::uint32_t key_length, std::uint64_t tag,
                        const std::uint8_t*, std::uint64_t length) {
    g.calls.push_back("write");
    g.key.assign(key, key_length);
    g.tag = tag;
    g.data_length = length;
    return g.status;
}
std::int32_t fake_discard(void*, const char* key, std::uint32_t key_length, std::uint64_t tag) {
    g.calls.push_back("discard");
    g.key.assign(key, key_length);
    g.tag = tag;
    return g.status;
}
// Fills in every output whatever the status is, so a test that sets a failing status also has
// answers in place that must be ignored.
std::int32_t fake_poll(void*, char* key, std::uint32_t capacity, std::int32_t* key_length,
                       std::uint64_t* tag, std::int32_t* operation, std::int32_t* result,
                       std::int32_t* state) {
    g.calls.push_back("poll");
    g.key_capacity = capacity;
    // The copy stops at the caller's capacity, while the reported length comes from the script.
    // The two can therefore disagree, as with the one-byte key "k" announced as 33 bytes.
    std::memcpy(key, g.poll_key.data(), std::min<std::size_t>(g.poll_key.size(), capacity));
    *key_length = g.poll_key_length.value_or(static_cast<std::int32_t>(g.poll_key.size()));
    *tag = g.poll_tag;
    *operation = g.poll_operation;
    *result = g.poll_result;
    *state = g.poll_state;
    return g.status;
}
std::int32_t grant_read(void*, std::uint8_t*, std::uint64_t, std::uint64_t* out, void*,
                        HostCancelFnV1) {
    *out = 0;
    return 0;
}
// Counts releases, so a test can tell a grant that was kept (no change) from one that was given
// back (one more).
void grant_destroy(void* context) {
    EXPECT_EQ(context, &g_context);
    ++g.destroyed;
}
// Hands the record over even when status refuses it, which the last step of the grant test depends
// on.
std::int32_t fake_grant(void*, const char* key, std::uint32_t key_length,
                        RawFileReadGrantV1* grant) {
    g.calls.push_back("grant");
    g.key.assign(key, key_length);
    *grant = g.grant;
    return g.status;
}

// Builds a host whose recovery groups point at the fakes, or are left out when present is false.
// It resets g first, so anything a test scripts has to come after this call.
RawProductHost host_with_groups(bool present = true) {
    g = Script{};
    HostTableBuilder builder;
    if (present) {
        builder.edit().recovery = {{1, 48},     nullptr,       &fake_read,
                                   &fake_write, &fake_discard, &fake_poll};
        builder.edit().recovery_read_grant = {{1, 24}, nullptr, &fake_grant};
    }
    auto host = RawProductHost::read(builder.publish());
    EXPECT_TRUE(host.has_value());
    return std::move(*host);
}

// Dereferences the result unchecked, so the text has to be a valid key; malformed keys are tested
// through poll instead.
RecoveryKey key(std::string_view text) {
    return *RecoveryKey::try_new(text);
}

// The accepted sizes run from 1 to 1310720 bytes (1280 KiB). An empty write and one of 1310721
// bytes both answer Capacity, and the empty call list shows that neither reached the host.
TEST(RecoveryWrappers, WritesOutsideTheRecordSizeNeverReachTheHost) {
    auto host = host_with_groups();
    const std::vector<std::uint8_t> over(1310721, 1);
    EXPECT_EQ(host.start_recovery_write(key("k"), 1, {}).error().kind, Kind::Capacity);
    EXPECT_EQ(host.start_recovery_write(key("k"), 1, over).error().kind, Kind::Capacity);
    EXPECT_TRUE(g.calls.empty());
    // Views all but the last byte of the same vector, which is exactly the largest accepted size.
    const std::span<const std::uint8_t> largest(over.data(), 1310720);
    EXPECT_TRUE(host.start_recovery_write(key("k"), 9, largest).has_value());
    EXPECT_EQ(g.data_length, 1310720u);
    EXPECT_EQ(g.tag, 9u);
    EXPECT_TRUE(host.start_recovery_discard(key("d"), 10).has_value());
    EXPECT_EQ(g.key, "d");
    EXPECT_EQ(g.tag, 10u);
}

// Runs each status through write, discard, poll and grant. Codes -1 to -5 become named kinds with
// a code of 0, while codes outside the table, here -6 and 1, become HostRejected and keep their
// number.
TEST(RecoveryWrappers, CodesConvertByTheTable) {
    auto host = host_with_groups();
    const std::array<std::uint8_t, 1> byte{1};
    struct Case {
        std::int32_t code;
        HostRecoveryError error;
    };
    for (const Case& c :
         {Case{-1, {Kind::Unavailable, 0}}, Case{-2, {Kind::InvalidArgument, 0}},
          Case{-3, {Kind::Capacity, 0}}, Case{-4, {Kind::Busy, 0}}, Case{-5, {Kind::Io, 0}},
          Case{-6, {Kind::HostRejected, -6}}, Case{1, {Kind::HostRejected, 1}}}) {
        g.status = c.code;
        EXPECT_EQ(host.start_recovery_write(key("k"), 1, byte).error(), c.error) << c.code;
        EXPECT_EQ(host.start_recovery_discard(key("k"), 1).error(), c.error) << c.code;
        EXPECT_EQ(host.poll_recovery().error(), c.error) << c.code;
        EXPECT_EQ(host.grant_recovery_read(key("k")).error(), c.error) << c.code;
    }
}

TEST(RecoveryWrappers, ReadsAskTheSizeThenReadIntoTheBuffer) {
    auto host = host_with_groups();
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(16);
    // The leftover byte makes the later emptiness check meaningful: it shows that the read cleared
    // the buffer, not that nothing was ever in it.
    ASSERT_TRUE(buffer.push(5).has_value());

    // Status 1 on the size question means there is no such record. That is a successful answer of
    // false, and the second call is not made.
    g.status = 1;
    EXPECT_EQ(host.read_recovery(key("none"), buffer), false);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(g.calls, std::vector<std::string>{"size"});

    // A fresh Script also clears the status of 1 and the recorded calls. The size of 16 equals the
    // buffer's capacity, the largest record that fits.
    g = Script{};
    g.size = 16;
    EXPECT_EQ(host.read_recovery(key("r"), buffer), true);
    EXPECT_EQ(buffer.size(), 16u);
    EXPECT_EQ(buffer[15], 'r');

    struct Case {
        const char* what;
        std::uint64_t size;
        std::optional<std::uint64_t> second_size;
        std::int32_t second_status;
        HostRecoveryError error;
    };
    // Each failure must leave the buffer empty. A size of 17 exceeds the 16 available, and 8
    // followed by 7 is a contradiction. Status 1 on the second call is no longer "missing" but
    // HostRejected, because the size question had already found the record.
    for (const Case& c :
         {Case{"larger than the buffer", 17, std::nullopt, 0, {Kind::Capacity, 0}},
          Case{"a size of 0", 0, std::nullopt, 0, {Kind::Capacity, 0}},
          Case{"a size changed between the calls", 8, 7, 0, {Kind::InvalidHostResponse, 0}},
          Case{"a failed read", 8, std::nullopt, -5, {Kind::Io, 0}},
          Case{"missing on the second call", 8, std::nullopt, 1, {Kind::HostRejected, 1}}}) {
        g = Script{};
        g.size = c.size;
        g.second_size = c.second_size;
        g.second_status = c.second_status;
        // The successful read above filled all 16 bytes, so the buffer is emptied to make room for
        // the new leftover byte.
        buffer.clear();
        ASSERT_TRUE(buffer.push(5).has_value());
        EXPECT_EQ(host.read_recovery(key("r"), buffer).error(), c.error) << c.what;
        EXPECT_TRUE(buffer.empty()) << c.what;
    }
}

TEST(RecoveryWrappers, PollAnswersMapToStatesOrInvalidResponses) {
    auto host = host_with_groups();
    // The fresh script answers state 0 with an empty key and operation 0. Both would be refused in
    // a finished answer, but are accepted while idle.
    EXPECT_EQ(host.poll_recovery()->state, RecoveryPoll::State::Idle);
    EXPECT_EQ(g.key_capacity, 32u);
    g.poll_state = 1;
    EXPECT_EQ(host.poll_recovery()->state, RecoveryPoll::State::InProgress);

    g.poll_state = 2;
    g.poll_key = "draft-2";
    g.poll_tag = 99;
    g.poll_operation = 2;
    // The result of a finished operation goes through the same code table as a call status, so -5
    // becomes Io. It lands in outcome, while the poll itself still succeeds.
    g.poll_result = -5;
    const auto finished = host.poll_recovery();
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->state, RecoveryPoll::State::Finished);
    EXPECT_EQ(finished->key, key("draft-2"));
    EXPECT_EQ(finished->request_tag, 99u);
    EXPECT_EQ(finished->operation, RecoveryOperation::Discard);
    EXPECT_EQ(finished->outcome.error(), HostRecoveryError::of(Kind::Io));
    // A result outside the table keeps its number, and 0 leaves outcome holding a value.
    g.poll_result = 7;
    EXPECT_EQ(host.poll_recovery()->outcome.error(), HostRecoveryError::of(Kind::HostRejected, 7));
    g.poll_result = 0;
    EXPECT_TRUE(host.poll_recovery()->outcome.has_value());

    struct Case {
        const char* what;
        std::string key;
        std::optional<std::int32_t> key_length;
        std::int32_t operation;
        std::int32_t state;
    };
    // No override, so the fake reports the key's real length.
    const auto own = std::nullopt;
    // Each row breaks one rule of a finished answer and keeps the rest valid. The result is still
    // 0 from above, so the refusal has to come from the row. The length of 33 is one more than the
    // capacity of 32 offered to the host.
    for (const Case& c :
         {Case{"operation 3", "k", own, 3, 2}, Case{"operation 0", "k", own, 0, 2},
          Case{"state 3", "k", own, 1, 3}, Case{"an empty key", "", own, 1, 2},
          Case{"a key length of 33", "k", 33, 1, 2}, Case{"a negative key length", "k", -2, 1, 2},
          Case{"an upper-case key", "Key", own, 1, 2},
          Case{"a key that is not UTF-8", "k\xff", own, 1, 2}}) {
        g.poll_key = c.key;
        g.poll_key_length = c.key_length;
        g.poll_operation = c.operation;
        g.poll_state = c.state;
        EXPECT_EQ(host.poll_recovery().error().kind, Kind::InvalidHostResponse) << c.what;
    }
}

TEST(RecoveryWrappers, GrantsAreWholeRecordsOrReleased) {
    auto host = host_with_groups();
    // A complete record. The inner scope ends the grant's life, so the count goes from 0 to 1 when
    // the grant is dropped and not before.
    g.grant = {1, 32, &g_context, &grant_read, &grant_destroy};
    {
        auto grant = host.grant_recovery_read(key("k"));
        ASSERT_TRUE(grant.has_value());
        EXPECT_EQ(g.key, "k");
        EXPECT_EQ(g.destroyed, 0);
    }
    EXPECT_EQ(g.destroyed, 1);
    // Without a read function the record is unusable, but its destroy function still has to run,
    // or the host's context would leak.
    g.grant = {1, 32, &g_context, nullptr, &grant_destroy};
    EXPECT_EQ(host.grant_recovery_read(key("k")).error().kind, Kind::InvalidHostResponse);
    EXPECT_EQ(g.destroyed, 2);
    // The record is whole again, so the refusal can come from the status alone.
    g.grant = {1, 32, &g_context, &grant_read, &grant_destroy};
    g.status = -1;
    EXPECT_EQ(host.grant_recovery_read(key("k")).error().kind, Kind::Unavailable);
    EXPECT_EQ(g.destroyed, 3) << "a refused grant that was filled anyway is released";
}

// With neither group in the table, each operation answers Unavailable. The empty write at the end
// answers Capacity instead, which fixes the order of the two checks.
TEST(RecoveryWrappers, AbsentGroupsAreUnavailable) {
    auto host = host_with_groups(false);
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(4);
    const std::array<std::uint8_t, 1> byte{1};
    EXPECT_EQ(host.grant_recovery_read(key("k")).error().kind, Kind::Unavailable);
    EXPECT_EQ(host.read_recovery(key("k"), buffer).error().kind, Kind::Unavailable);
    EXPECT_EQ(host.start_recovery_write(key("k"), 1, byte).error().kind, Kind::Unavailable);
    EXPECT_EQ(host.start_recovery_discard(key("k"), 1).error().kind, Kind::Unavailable);
    EXPECT_EQ(host.poll_recovery().error().kind, Kind::Unavailable);
    EXPECT_EQ(host.start_recovery_write(key("k"), 1, {}).error().kind, Kind::Capacity)
        << "the size is checked before anything else";
}

}  // namespace

}  // namespace recovery_wrappers_test

// RawProductHost's ContentStore and the NativeWriter over scripted host functions: requests
// refused before any call, the status table, answers that contradict the request, buffers zeroed
// on failure and writer records released exactly once.

#include "drav_entry_abi/content_records_v1.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_host_api/resource_grants.h"
#include "drav_test/bytes.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace content_store_wrappers_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::HostTableBuilder;
using Kind = HostContentStoreError::Kind;
using drav_test::Bytes;

// Largest total these tests accept, 16,777,216 bytes. A request of this size gets as far as the
// checks on its pieces, while one byte more is refused as InvalidArgument.
constexpr std::uint64_t kMiB16 = 16 * 1024 * 1024;

using drav_test::all_zero;

// What the scripted functions saw and what they answer.
struct Script {
    // Names in call order. An empty list is the proof that a wrapper refused without reaching the
    // host. Releases are not noted here but in `released`.
    std::vector<std::string> calls;
    // Answer of every function with a return value except publish, which has its own, so that one
    // acquired writer can be tried with several publish results.
    std::int32_t status = 0;
    // Written whatever the status is, so a failing call can still come with a plausible output.
    std::uint64_t out = 0;  // staged size, new size or read length
    // Differs from zero and from the 0xEE the tests put in their buffers, so host bytes, untouched
    // bytes and cleared bytes can be told apart.
    std::uint8_t fill = 0x77;
    std::uint32_t area = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t total = 0;
    std::array<std::uint8_t, 32> identity{};

    // Poll.
    bool outputs_zero_on_entry = false;
    // The zero defaults of the poll fields together form a valid idle answer.
    std::array<std::uint8_t, 32> poll_identity{};
    std::array<std::uint8_t, 32> poll_digest{};
    std::uint64_t poll_total = 0;
    std::int32_t poll_result = 0;
    std::int32_t poll_state = 0;

    // Writer.
    RawContentStoreWriterV1 writer{};
    // A list and not a flag, so that a second release of the same context would show as a second
    // entry.
    std::vector<void*> released;
    std::int32_t publish_status = 0;
    std::uint64_t published_bytes = 0;
    // -1 means the cancel function was not asked; its own answers are 0 and 1 in these tests.
    std::int32_t cancel_seen = -1;
};

Script* g_script = nullptr;  // the writer's functions take the writer context, not the script

// Valid only for the address of a Script, which is the context host() puts into both groups. The
// writer's context is an int and must not be passed here.
Script& of(void* context) {
    return *static_cast<Script*>(context);
}

// Copies the 32 identity bytes, since the pointer belongs to the caller and is read only during
// the call.
void note(Script& s, const char* call, const std::uint8_t* identity, std::uint64_t total) {
    s.calls.push_back(call);
    std::memcpy(s.identity.data(), identity, 32);
    s.total = total;
}

std::int32_t fake_open(void* c, const std::uint8_t* identity, const std::uint8_t*,
                       std::uint64_t total, std::uint64_t* staged) {
    note(of(c), "open", identity, total);
    *staged = of(c).out;
    return of(c).status;
}
// The new size is scripted, not computed from offset and length, so a test can make the host
// contradict the piece it was given.
std::int32_t fake_append(void* c, const std::uint8_t* identity, const std::uint8_t*,
                         std::uint64_t total, std::uint64_t offset, const std::uint8_t*,
                         std::uint64_t length, std::uint64_t* size) {
    Script& s = of(c);
    note(s, "append", identity, total);
    s.offset = offset;
    s.length = length;
    *size = s.out;
    return s.status;
}
// The answered length is independent of the number of bytes written, which lets a test claim a
// short read over a full buffer.
std::int32_t fake_read(void* c, const std::uint8_t* identity, const std::uint8_t*,
                       std::uint64_t total, std::uint32_t area, std::uint8_t* buffer,
                       std::uint64_t length, std::uint64_t* out_length) {
    Script& s = of(c);
    note(s, "read", identity, total);
    s.area = area;
    s.length = length;
    // Runs before the status is returned and regardless of it, so a failed read leaves 0x77 in the
    // buffer for the wrapper to clear.
    std::memset(buffer, s.fill, length);
    *out_length = s.out;
    return s.status;
}
std::int32_t fake_commit(void* c, const std::uint8_t* identity, const std::uint8_t*,
                         std::uint64_t total) {
    note(of(c), "commit", identity, total);
    return of(c).status;
}
std::int32_t fake_discard(void* c, const std::uint8_t* identity, const std::uint8_t*,
                          std::uint64_t total) {
    note(of(c), "discard", identity, total);
    return of(c).status;
}
// Has no length to answer, unlike fake_read: a range read succeeds or fails by its status alone.
std::int32_t fake_range(void* c, const std::uint8_t* identity, const std::uint8_t*,
                        std::uint64_t total, std::uint32_t area, std::uint64_t offset,
                        std::uint8_t* buffer, std::uint64_t length) {
    Script& s = of(c);
    note(s, "range", identity, total);
    s.area = area;
    s.offset = offset;
    s.length = length;
    std::memset(buffer, s.fill, length);
    return s.status;
}
std::int32_t fake_start_commit(void* c, const std::uint8_t* identity, const std::uint8_t*,
                               std::uint64_t total) {
    note(of(c), "start-commit", identity, total);
    return of(c).status;
}
// Takes no request; the host names the job through the outputs. The return value says whether the
// poll worked, while `result` is the outcome of the job itself.
std::int32_t fake_poll(void* c, std::uint8_t* identity, std::uint8_t* digest, std::uint64_t* total,
                       std::int32_t* result, std::int32_t* state) {
    Script& s = of(c);
    s.calls.push_back("poll");
    // Must come before the outputs are filled below, because it tests what the wrapper put in
    // them.
    s.outputs_zero_on_entry = all_zero({identity, 32}) && all_zero({digest, 32}) && *total == 0 &&
                              *result == 0 && *state == 0;
    std::memcpy(identity, s.poll_identity.data(), 32);
    std::memcpy(digest, s.poll_digest.data(), 32);
    *total = s.poll_total;
    *result = s.poll_result;
    *state = s.poll_state;
    return s.status;
}

// Only records the pointer. Nothing is freed, as the context is a member of the fixture.
void fake_release(void* context) {
    g_script->released.push_back(context);
}
std::int32_t fake_publish(void* context, const std::uint8_t* identity, const std::uint8_t*,
                          std::uint64_t total, const std::uint8_t*, std::uint64_t count,
                          void* cancel_context, HostCancelFnV1 cancel) {
    // The context is the writer's int here, so the script has to come from the global.
    Script& s = *g_script;
    s.calls.push_back("publish");
    s.identity = {};
    std::memcpy(s.identity.data(), identity, 32);
    s.total = total;
    s.published_bytes = count;
    // Reads the context: after a release AddressSanitizer would report it.
    (void)*static_cast<volatile int*>(context);
    // Asks once, within the call, and only records the answer. A cancel does not change the
    // result: publish_status is returned either way.
    s.cancel_seen = cancel(cancel_context);
    return s.publish_status;
}
// Hands out the record even with a failing status, which is how a test leaves a record behind a
// refused acquire.
std::int32_t fake_acquire(void* c, RawContentStoreWriterV1* record) {
    Script& s = of(c);
    s.calls.push_back("acquire");
    *record = s.writer;
    return s.status;
}

// Each test gets a new fixture and so a script with its defaults. The host tables point into the
// fixture, so a host must not outlive it.
class ContentStoreWrappers : public ::testing::Test {
  protected:
    // fake_publish and fake_release use g_script without a null check. Writers are locals of the
    // test body and are destroyed before TearDown clears the pointer.
    void SetUp() override { g_script = &script_; }
    void TearDown() override { g_script = nullptr; }

    // A host with the content store groups of the given form (56, 64 or 80 bytes), or none.
    RawProductHost host(std::uint32_t form = 80) {
        HostTableBuilder builder;
        if (form != 0) {
            auto& group = builder.edit().content_store;
            // Size and pointers have to agree. With 8-byte pointers, the header (8), the context
            // (8) and five functions (40) make 56; the range read makes 64, and start and poll
            // make 80. Entries past the chosen form are null.
            group = {{1, form},
                     &script_,
                     fake_open,
                     fake_append,
                     fake_read,
                     fake_commit,
                     fake_discard,
                     form >= 64 ? fake_range : nullptr,
                     form >= 80 ? fake_start_commit : nullptr,
                     form >= 80 ? fake_poll : nullptr};
            // A group of its own, present with each nonzero form: 8 bytes of header, the context
            // and one function make 24.
            builder.edit().content_store_writer = {{1, 24}, &script_, fake_acquire};
        }
        auto read = RawProductHost::read(builder.publish());
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a host.
        EXPECT_TRUE(read.has_value());
        return std::move(*read);
    }

    // Identity and digest are the same in each request, so only the total varies, and
    // request(1).identity can serve as the expected identity for any other request.
    static ContentStoreRequest request(std::uint64_t total) {
        ContentStoreRequest r;
        r.identity.fill(0x31);
        r.digest.fill(0x32);
        r.total_bytes = total;
        return r;
    }

    Script script_;
    // A real object behind the writer's context, because fake_publish reads through the pointer.
    // Its address is what the tests look for in `released`; the value is not checked.
    int writer_context_ = 42;
};

TEST_F(ContentStoreWrappers, AppendPiecesAreCheckedBeforeTheHost) {
    auto h = host();
    // One byte above the 65,536 a piece may have. The total of 16 MiB leaves ample room, so the
    // size of the piece is the only reason for the refusal.
    const Bytes too_big(65'537, 1);
    const auto capacity = h.append_content_stage(request(kMiB16), 0, too_big);
    ASSERT_FALSE(capacity);
    EXPECT_EQ(capacity.error().kind, Kind::Capacity);
    const auto empty = h.append_content_stage(request(kMiB16), 0, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, Kind::InvalidArgument);
    const Bytes ten(10, 1);
    // 95 + 10 = 105 runs past the total of 100. In the next line a total of 0 has no room for a
    // piece at all.
    EXPECT_EQ(h.append_content_stage(request(100), 95, ten).error().kind, Kind::InvalidArgument);
    EXPECT_EQ(h.append_content_stage(request(0), 0, ten).error().kind, Kind::InvalidArgument);
    EXPECT_TRUE(script_.calls.empty());

    // 90 + 10 = 100 ends exactly at the total, which is allowed. The host's answer must be that
    // same sum.
    script_.out = 100;
    const auto size = h.append_content_stage(request(100), 90, ten);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, 100U);
    EXPECT_EQ(script_.offset, 90U);
    EXPECT_EQ(script_.length, 10U);
    EXPECT_EQ(script_.identity, request(1).identity);

    script_.out = 99;  // not offset + length
    EXPECT_EQ(h.append_content_stage(request(100), 90, ten).error().kind,
              Kind::InvalidHostResponse);
}

TEST_F(ContentStoreWrappers, OpenRefusesStagedSizesThatDoNotFitTheRequest) {
    auto h = host();
    struct Case {
        std::int32_t status;
        std::uint64_t out;
        std::optional<ContentStageStatus> answer;  // none: InvalidHostResponse
    };
    // Status 0 reports a stage in progress, which may hold anything from 0 up to and including the
    // total; 1001 is past it. Status 1 reports published content, which has to be whole, so only
    // 1000 fits and both 0 and 999 contradict the request.
    const Case cases[] = {
        {0, 0, ContentStageStatus::staged(0)},
        {0, 600, ContentStageStatus::staged(600)},
        {0, 1000, ContentStageStatus::staged(1000)},
        {0, 1001, std::nullopt},
        {1, 1000, ContentStageStatus::published()},
        {1, 0, std::nullopt},
        {1, 999, std::nullopt},
    };
    for (const Case& c : cases) {
        script_.status = c.status;
        script_.out = c.out;
        const auto answer = h.open_content_stage(request(1000));
        if (!c.answer) {
            // The cases have no names, so status and size identify the one that failed.
            ASSERT_FALSE(answer) << c.status << " " << c.out;
            EXPECT_EQ(answer.error().kind, Kind::InvalidHostResponse);
        } else {
            ASSERT_TRUE(answer) << c.status << " " << c.out;
            EXPECT_EQ(*answer, *c.answer);
        }
    }
    // Drops the calls made by the loop, so that the empty list below speaks for the oversized
    // request alone.
    script_.calls.clear();
    EXPECT_EQ(h.open_content_stage(request(kMiB16 + 1)).error().kind, Kind::InvalidArgument);
    EXPECT_TRUE(script_.calls.empty());
}

TEST_F(ContentStoreWrappers, EveryHostStatusMapsToItsKind) {
    auto h = host();
    // -1 to -10 each have a kind. Anything else falls to HostRejected, shown by -11 just past the
    // table and by 2, a positive number that none of the four operations takes as success.
    const std::pair<std::int32_t, Kind> cases[] = {
        {-1, Kind::Unavailable},   {-2, Kind::InvalidArgument}, {-3, Kind::Io},
        {-4, Kind::UntrustedPath}, {-5, Kind::Mismatch},        {-6, Kind::Conflict},
        {-7, Kind::TooLarge},      {-8, Kind::Capacity},        {-9, Kind::Busy},
        {-10, Kind::Cancelled},    {-11, Kind::HostRejected},   {2, Kind::HostRejected},
    };
    for (const auto& [status, kind] : cases) {
        script_.status = status;
        // The error keeps the raw status beside the kind, also for the known ones, so -11 and 2
        // stay distinguishable although both are HostRejected.
        const HostContentStoreError expected{kind, status};
        EXPECT_EQ(h.commit_content_stage(request(10)).error(), expected) << status;
        EXPECT_EQ(h.discard_content_stage(request(10)).error(), expected) << status;
        EXPECT_EQ(h.start_content_stage_commit(request(10)).error(), expected) << status;
        EXPECT_EQ(h.open_content_stage(request(10)).error(), expected) << status;
    }
    script_.status = 0;
    EXPECT_EQ(h.commit_content_stage(request(10)), ContentCommitOutcome::Committed);
    script_.status = 1;
    EXPECT_EQ(h.commit_content_stage(request(10)), ContentCommitOutcome::AlreadyPublished);
    // Discard knows only 0 as success. The status 1 that commit has just read as AlreadyPublished
    // is a rejection here.
    EXPECT_EQ(h.discard_content_stage(request(10)).error(),
              (HostContentStoreError{Kind::HostRejected, 1}));
}

TEST_F(ContentStoreWrappers, ReadsZeroTheBufferOnEveryFailure) {
    auto h = host();
    // One byte too short for the total of 1000. The nonzero filling makes the clearing visible
    // even though the host is not called.
    Bytes buffer(999, 0xEE);
    const auto short_buffer = h.read_content_store(request(1000), ContentStoreArea::Staged, buffer);
    ASSERT_FALSE(short_buffer);
    EXPECT_EQ(short_buffer.error().kind, Kind::InvalidArgument);
    EXPECT_TRUE(all_zero(buffer));
    EXPECT_TRUE(script_.calls.empty());

    // The failure above left zeros, so the buffer is filled again, now at the full size.
    buffer.assign(1000, 0xEE);
    script_.out = 1000;
    ASSERT_TRUE(h.read_content_store(request(1000), ContentStoreArea::Published, buffer));
    EXPECT_EQ(script_.area, 2U);  // the area's value plus one
    EXPECT_EQ(buffer, Bytes(1000, 0x77));

    // The buffer still holds 0x77 from the successful read and the fake writes it again, so zeros
    // afterwards can only come from the wrapper.
    script_.out = 999;  // a length other than the buffer's
    EXPECT_EQ(h.read_content_store(request(1000), ContentStoreArea::Staged, buffer).error().kind,
              Kind::InvalidHostResponse);
    EXPECT_EQ(script_.area, 1U);
    EXPECT_TRUE(all_zero(buffer));

    buffer.assign(1000, 0xEE);
    script_.status = -5;
    // Back to the right length, which leaves the status as the only cause of the failure.
    script_.out = 1000;
    EXPECT_EQ(h.read_content_store(request(1000), ContentStoreArea::Staged, buffer).error().kind,
              Kind::Mismatch);
    EXPECT_TRUE(all_zero(buffer)) << "the host's partial bytes are not passed on";
}

TEST_F(ContentStoreWrappers, RangeReadsFollowTheRangeRule) {
    auto h = host();
    // One byte over the limit for a single range. The range itself would lie well inside 16 MiB,
    // so the answer is Capacity and not InvalidArgument.
    Bytes buffer(65'537, 0xEE);
    EXPECT_EQ(h.read_content_store_range(request(kMiB16), ContentStoreArea::Staged, 0, buffer)
                  .error()
                  .kind,
              Kind::Capacity);
    EXPECT_TRUE(all_zero(buffer));
    // 91 + 10 = 101 is one past the total of 100. The successful read further down starts at 90,
    // the last offset where ten bytes fit.
    buffer.assign(10, 0xEE);
    EXPECT_EQ(
        h.read_content_store_range(request(100), ContentStoreArea::Staged, 91, buffer).error().kind,
        Kind::InvalidArgument);
    EXPECT_TRUE(all_zero(buffer));
    EXPECT_TRUE(script_.calls.empty());

    ASSERT_TRUE(h.read_content_store_range(request(100), ContentStoreArea::Staged, 90, buffer));
    EXPECT_EQ(script_.area, 1U);
    EXPECT_EQ(script_.offset, 90U);
    EXPECT_EQ(buffer, Bytes(10, 0x77));
    // The range itself is valid, so the host is called and fills the buffer before it fails; the
    // bytes must be gone afterwards.
    script_.status = -5;
    EXPECT_EQ(h.read_content_store_range(request(100), ContentStoreArea::Published, 0, buffer)
                  .error()
                  .kind,
              Kind::Mismatch);
    EXPECT_TRUE(all_zero(buffer));
}

TEST_F(ContentStoreWrappers, PollsReportIdleRunningAndFinishedJobs) {
    auto h = host();
    const ContentStoreRequest job = request(1000);
    // Sets all five outputs together, because a running or finished answer must name the request
    // it is about. Identity and digest come from the job, so the wrapper has to hand back an equal
    // request.
    auto set_job = [&](std::int32_t state, std::int32_t result) {
        script_.poll_identity = job.identity;
        script_.poll_digest = job.digest;
        script_.poll_total = job.total_bytes;
        script_.poll_state = state;
        script_.poll_result = result;
    };

    // No job is scripted yet: state 0, result 0 and an all-zero request are the idle answer.
    const auto idle = h.poll_content_stage_commit();
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->state, ContentCommitPoll::State::Idle);
    // The wrapper clears its outputs before the call, so a host that leaves one unwritten cannot
    // pass on leftover memory.
    EXPECT_TRUE(script_.outputs_zero_on_entry);

    set_job(1, 0);
    const auto running = h.poll_content_stage_commit();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->state, ContentCommitPoll::State::Running);
    EXPECT_EQ(running->request, job);

    // The result of the job is read by the same table as a direct commit. A failed job is still a
    // successful poll: with -5 the poll has a value, its state is Finished, and the Mismatch sits
    // in `outcome`.
    const std::pair<std::int32_t, ContentCommitResult> finished[] = {
        {0, ContentCommitOutcome::Committed},
        {1, ContentCommitOutcome::AlreadyPublished},
        {-5, std::unexpected(HostContentStoreError{Kind::Mismatch, -5})},
        {-1, std::unexpected(HostContentStoreError{Kind::Unavailable, -1})},
        {7, std::unexpected(HostContentStoreError{Kind::HostRejected, 7})},
    };
    for (const auto& [result, outcome] : finished) {
        set_job(2, result);
        const auto poll = h.poll_content_stage_commit();
        ASSERT_TRUE(poll) << result;
        EXPECT_EQ(poll->state, ContentCommitPoll::State::Finished) << result;
        EXPECT_EQ(poll->request, job) << result;
        EXPECT_EQ(poll->outcome, outcome) << result;
    }
}

TEST_F(ContentStoreWrappers, PollAnswersThatContradictThemselvesAreRefused) {
    auto h = host();
    struct Case {
        const char* name;
        std::int32_t state, result;
        std::uint64_t total;
        // Fills the whole identity; 0 stands for an answer that names no content.
        std::uint8_t identity_byte;
        Kind kind;
    };
    // The kind tells two faults apart. Outputs that do not fit their state, such as an idle answer
    // with a total or a state outside 0 to 2, are InvalidHostResponse. A total that no request may
    // have, 0 or more than 16 MiB, is InvalidArgument, the same as for a caller's own request.
    const Case cases[] = {
        {"idle with a total", 0, 0, 5, 0, Kind::InvalidHostResponse},
        {"idle with an identity", 0, 0, 0, 1, Kind::InvalidHostResponse},
        {"idle with a result", 0, -5, 0, 0, Kind::InvalidHostResponse},
        {"running with a result", 1, 1, 10, 1, Kind::InvalidHostResponse},
        {"running without a total", 1, 0, 0, 1, Kind::InvalidArgument},
        {"finished above 16 MiB", 2, 0, kMiB16 + 1, 1, Kind::InvalidArgument},
        {"state 3", 3, 0, 10, 1, Kind::InvalidHostResponse},
        {"state -1", -1, 0, 10, 1, Kind::InvalidHostResponse},
    };
    for (const Case& c : cases) {
        script_.poll_identity.fill(c.identity_byte);
        script_.poll_total = c.total;
        script_.poll_state = c.state;
        script_.poll_result = c.result;
        const auto poll = h.poll_content_stage_commit();
        ASSERT_FALSE(poll) << c.name;
        EXPECT_EQ(poll.error().kind, c.kind) << c.name;
    }
    // The outputs still hold the last case, state -1. The answer is nevertheless Io, so a failing
    // status is judged before the outputs are looked at.
    script_.status = -3;
    EXPECT_EQ(h.poll_content_stage_commit().error(), (HostContentStoreError{Kind::Io, -3}));
}

TEST_F(ContentStoreWrappers, WriterRecordsAreAcceptedOnlyWhole) {
    auto h = host();
    // The complete form: version 1 and 32 bytes, which are 8 of header and three 8-byte pointers.
    const RawContentStoreWriterV1 whole{1, 32, &writer_context_, fake_publish, fake_release};
    struct Case {
        const char* name;
        std::int32_t status;
        RawContentStoreWriterV1 record;
        // Whether fake_release must have run, once and with the writer's context.
        bool released;
        Kind kind;
    };
    // A refused record is still released if it has both a context and a release function, whatever
    // else is wrong with it: size, version, a missing publish or a failing status. Without either
    // of the two there is nothing that could be called, so the list stays empty.
    const Case cases[] = {
        {"size 24",
         0,
         {1, 24, &writer_context_, fake_publish, fake_release},
         true,
         Kind::InvalidHostResponse},
        {"version 2",
         0,
         {2, 32, &writer_context_, fake_publish, fake_release},
         true,
         Kind::InvalidHostResponse},
        {"no publish",
         0,
         {1, 32, &writer_context_, nullptr, fake_release},
         true,
         Kind::InvalidHostResponse},
        {"no context",
         0,
         {1, 32, nullptr, fake_publish, fake_release},
         false,
         Kind::InvalidHostResponse},
        {"no release",
         0,
         {1, 32, &writer_context_, fake_publish, nullptr},
         false,
         Kind::InvalidHostResponse},
        {"no root", -1, {}, false, Kind::Unavailable},
        {"failure with a record left", -8, whole, true, Kind::Capacity},
    };
    for (const Case& c : cases) {
        // The script is shared by the cases, so releases of the previous one would be counted
        // again.
        script_.released.clear();
        script_.status = c.status;
        script_.writer = c.record;
        const auto writer = h.acquire_content_store_writer();
        ASSERT_FALSE(writer) << c.name;
        EXPECT_EQ(writer.error().kind, c.kind) << c.name;
        // Acquire has returned no writer that could release later, so the release must already
        // have happened. Comparing whole lists also rules out a second one.
        EXPECT_EQ(script_.released,
                  c.released ? std::vector<void*>{&writer_context_} : std::vector<void*>{})
            << c.name;
    }
}

TEST_F(ContentStoreWrappers, AWriterPublishesWithTheCancelTestAndReleasesOnce) {
    auto h = host();
    script_.writer = {1, 32, &writer_context_, fake_publish, fake_release};
    auto writer = h.acquire_content_store_writer();
    ASSERT_TRUE(writer);
    // From here on the writer owns the context, and success alone must not release it.
    EXPECT_TRUE(script_.released.empty());

    bool cancel = false;
    // The lambda captures nothing and so converts to a plain function pointer; the flag arrives
    // through the context. `cancel` has to outlive the publishes that use it.
    const CancelTest test{[](void* flag) noexcept { return *static_cast<bool*>(flag); }, &cancel};
    const Bytes package(1000, 9);
    const std::pair<std::int32_t, ContentCommitResult> cases[] = {
        {0, ContentCommitOutcome::Committed},
        {1, ContentCommitOutcome::AlreadyPublished},
        {-10, std::unexpected(HostContentStoreError{Kind::Cancelled, -10})},
        {-5, std::unexpected(HostContentStoreError{Kind::Mismatch, -5})},
    };
    // One writer serves all the cases. A publish that fails with -10 does not use it up, as the
    // next one still works with the same context.
    for (const auto& [status, outcome] : cases) {
        script_.publish_status = status;
        EXPECT_EQ((*writer)->publish(request(1000), package, test), outcome) << status;
        EXPECT_EQ(script_.identity, request(1).identity);
        EXPECT_EQ(script_.total, 1000U);
        EXPECT_EQ(script_.published_bytes, 1000U);
        // 0 is the flag's answer; -1 would mean that the host's cancel function never reached the
        // test.
        EXPECT_EQ(script_.cancel_seen, 0);
    }
    cancel = true;
    (void)(*writer)->publish(request(1000), package, test);
    EXPECT_EQ(script_.cancel_seen, 1) << "the trampoline asks the caller's cancel test";

    // Destroys the writer after five publishes; the list must then hold exactly one entry.
    writer->reset();
    EXPECT_EQ(script_.released, std::vector<void*>{&writer_context_});
}

TEST_F(ContentStoreWrappers, WithoutTheGroupEveryOperationIsUnavailable) {
    auto h = host(0);
    // Made from the kind alone, since no host status exists when nothing was called.
    const auto unavailable = HostContentStoreError::of(Kind::Unavailable);
    const ContentStoreRequest r = request(1000);
    // Both sizes would be valid, 1000 for the whole read and 10 for a piece, so the absent group
    // is the only reason for the refusals.
    Bytes whole(1000, 0xEE);
    Bytes piece(10, 0xEE);
    EXPECT_EQ(h.acquire_content_store_writer().error(), unavailable);
    EXPECT_EQ(h.open_content_stage(r).error(), unavailable);
    EXPECT_EQ(h.append_content_stage(r, 0, piece).error(), unavailable);
    EXPECT_EQ(h.read_content_store(r, ContentStoreArea::Published, whole).error(), unavailable);
    // The rule that a failed read leaves zeros holds even when there is no host function to call.
    EXPECT_TRUE(all_zero(whole));
    EXPECT_EQ(h.read_content_store_range(r, ContentStoreArea::Staged, 0, piece).error(),
              unavailable);
    EXPECT_TRUE(all_zero(piece));
    EXPECT_EQ(h.commit_content_stage(r).error(), unavailable);
    EXPECT_EQ(h.start_content_stage_commit(r).error(), unavailable);
    EXPECT_EQ(h.poll_content_stage_commit().error(), unavailable);
    EXPECT_EQ(h.discard_content_stage(r).error(), unavailable);
    EXPECT_TRUE(script_.calls.empty());
}

TEST_F(ContentStoreWrappers, TheSmallerFormsLeaveTheirMissingOperationsUnavailable) {
    // Ends after discard, so range, start and poll are absent while the five older operations keep
    // working, as the commit below shows.
    auto h = host(56);
    Bytes piece(10, 0xEE);
    const auto unavailable = HostContentStoreError::of(Kind::Unavailable);
    EXPECT_EQ(h.read_content_store_range(request(100), ContentStoreArea::Staged, 0, piece).error(),
              unavailable);
    EXPECT_EQ(h.start_content_stage_commit(request(100)).error(), unavailable);
    EXPECT_EQ(h.poll_content_stage_commit().error(), unavailable);
    EXPECT_EQ(h.commit_content_stage(request(100)), ContentCommitOutcome::Committed);
    // Adds the range read only. Start and poll come together with the 80-byte form.
    auto h64 = host(64);
    EXPECT_TRUE(h64.read_content_store_range(request(100), ContentStoreArea::Staged, 0, piece));
    EXPECT_EQ(h64.poll_content_stage_commit().error(), unavailable);
}

}  // namespace

}  // namespace content_store_wrappers_test

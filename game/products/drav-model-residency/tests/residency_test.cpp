/*
 * Drives a model residency through publications against a scripted session and compares the
 * session calls, leases, error lines and log lines that result. Each test sets the state of a
 * request by hand between frames, so a change shows at the next frame, whose poll step turns a
 * finished request into a lease or a failure. Error lines gather in the fixture, while report and
 * shutdown write to a log the test passes in. The last test stands apart and checks how the trace
 * setting is read from the environment.
 */
#include "drav_game_product/model_residency/residency.h"

#include "fake_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace drav_game_product::model_residency {
namespace residency_test {

namespace {

using drav_residency::ResidencyState;
using drav_residency::ResourceError;
using drav_residency::ResourceId;
using drav_residency::RetainHandle;
using testing::FakeLog;
using testing::FakeSession;

// The position in this list fixes the resource id: a is 1, b is 2, c is 3 and cube is 4, the
// numbers the tests pass to `set`. Sorted order and declaration order agree here, because '.'
// sorts before 'u' in c.glb and cube.glb.
const std::vector<std::string> kPaths = {"models/a.glb", "models/b.glb", "models/c.glb",
                                         "models/cube.glb"};

// The error callback captures `this`, so a fixture must stay where it was built. `residency` is
// declared last and is therefore destroyed first, while `errors` still exists for any line the
// callback receives.
struct Fixture {
    // Borrowed from the residency, which owns the session; the pointer dangles once `residency` is
    // gone.
    FakeSession* session = nullptr;
    std::vector<std::string> errors;
    std::unique_ptr<GameModelResidency> residency;

    explicit Fixture(bool trace = false, bool quiet_b = false) {
        auto owned = std::make_unique<FakeSession>();
        // The raw pointer has to be taken before the move below hands the session over.
        session = owned.get();
        residency = std::make_unique<GameModelResidency>(
            std::move(owned), testing::manifest_of(kPaths), trace,
            [this](std::string_view line) { errors.emplace_back(line); });
        for (std::size_t i = 0; i < kPaths.size(); ++i) {
            // Ids start at 1, one above the list index. With `quiet_b` set, b.glb is declared
            // quiet, which keeps its failures out of `errors`.
            residency->declare(kPaths[i],
                               ResourceId::try_new(static_cast<std::uint32_t>(i + 1)).value(),
                               quiet_b && kPaths[i] == "models/b.glb");
        }
    }

    // One staged publication demanding `paths`; answers each demand.
    std::vector<std::expected<std::optional<RetainHandle>, ResourceError>> frame(
        const std::vector<std::string>& paths) {
        // Each answer has two levels: the outer one says whether the demand itself succeeded, the
        // inner one whether a lease exists yet. A model still loading is a success without a
        // lease.
        std::vector<std::expected<std::optional<RetainHandle>, ResourceError>> out;
        // Polling comes before the demands so that a request which became resident since the last
        // frame can answer with its lease in this one.
        EXPECT_TRUE(residency->poll_step());
        for (const std::string& path : paths)
            out.push_back(residency->demand(path));
        // The release step comes last because it drops what this publication did not demand; run
        // before the demands, it could not know what is still wanted.
        EXPECT_TRUE(residency->release_step());
        return out;
    }
    // `at` throws for an undeclared path, so a mistyped name fails the test instead of reading a
    // default entry.
    const Model& model(const std::string& path) const { return residency->models().at(path); }
};

TEST(GameModelResidency, LeaseAppearsAtThePublicationAfterResident) {
    Fixture f;
    auto first = f.frame({"models/a.glb"});
    ASSERT_TRUE(first[0]);
    EXPECT_FALSE(*first[0]);
    // The first poll step had no pending request to ask about, so the request is the very first
    // recorded call.
    EXPECT_EQ(f.session->calls.front(), "request 1 priority=128");
    f.session->set(1, ResidencyState::Preparing);
    EXPECT_FALSE(*f.frame({"models/a.glb"})[0]);
    // The second demand found the pending request and did not issue another.
    EXPECT_EQ(f.session->count("request"), 1u);
    f.session->set(1, ResidencyState::Resident);
    const auto third = f.frame({"models/a.glb"});
    ASSERT_TRUE(third[0] && *third[0]);
    EXPECT_EQ(**third[0], (RetainHandle{FakeSession::kScope, 1, 0}));
    // Once the lease is held, the request is forgotten: one retain and one forget, and the entry
    // keeps the lease alone.
    EXPECT_FALSE(f.model("models/a.glb").request);
    EXPECT_EQ(f.session->count("retain"), 1u);
    EXPECT_EQ(f.session->count("forget"), 1u);
    EXPECT_EQ(f.residency->unbound_demanded(), 0u);
}

TEST(GameModelResidency, UndemandedModelsAreReleasedAndPendingRequestsCancelled) {
    Fixture f;
    // Both requests start here, a in session slot 0 and b in slot 1; the slot numbers return in
    // the expected calls below.
    f.frame({"models/a.glb", "models/b.glb"});
    f.session->set(1, ResidencyState::Resident);
    f.frame({"models/a.glb", "models/b.glb"});
    ASSERT_TRUE(f.model("models/a.glb").retained);
    ASSERT_TRUE(f.model("models/b.glb").request);
    EXPECT_EQ(f.residency->unbound_demanded(), 1u);
    // Clearing the record leaves just the calls of the empty frame to compare, and lets the count
    // at the end see the new request alone.
    f.session->calls.clear();
    f.frame({});
    EXPECT_FALSE(f.model("models/a.glb").retained);
    EXPECT_FALSE(f.model("models/b.glb").request);
    // The poll step asks about b only, since a has a lease and no request any more. The release
    // step then gives up the lease of a, and cancels the request of b before forgetting it.
    EXPECT_EQ(f.session->calls, (std::vector<std::string>{"poll slot=1", "release lease=0",
                                                          "cancel slot=1", "forget slot=1"}));
    // Demanded again later, it is requested again.
    f.frame({"models/a.glb"});
    EXPECT_EQ(f.session->count("request 1"), 1u);
}

TEST(GameModelResidency, FailedPreparationLeavesTheModelUnbound) {
    for (const bool quiet : {true, false}) {
        Fixture f(false, quiet);
        f.frame({"models/b.glb"});
        f.session->set(2, ResidencyState::Failed, ResourceError::InvalidData);
        // Three more demands follow the failure, to show that it is remembered: no new request, no
        // second forget and no repeated error line.
        for (int i = 0; i < 3; ++i) {
            const auto answers = f.frame({"models/b.glb"});
            // A failed preparation is answered as a success without a lease, so the demand does
            // not turn into an error.
            ASSERT_TRUE(answers[0]) << quiet;
            EXPECT_FALSE(*answers[0]);
        }
        // The failure is recorded for the quiet declaration too; quiet changes the error line and
        // nothing else checked here.
        EXPECT_EQ(f.model("models/b.glb").failure, ResourceError::InvalidData);
        EXPECT_EQ(f.session->count("request"), 1u) << quiet;
        EXPECT_EQ(f.session->count("forget"), 1u) << quiet;
        EXPECT_EQ(f.residency->unbound_demanded(), 1u);
        if (quiet) {
            EXPECT_TRUE(f.errors.empty());
        } else {
            EXPECT_EQ(f.errors, (std::vector<std::string>{
                                    "[model-residency-error] stage=prepare asset=models/b.glb "
                                    "error=InvalidData"}));
        }
    }
    // A cancelled request without an error counts as invalid data.
    Fixture f;
    f.frame({"models/c.glb"});
    f.session->set(3, ResidencyState::Cancelled);
    f.frame({"models/c.glb"});
    EXPECT_EQ(f.model("models/c.glb").failure, ResourceError::InvalidData);
}

TEST(GameModelResidency, UndeclaredPathsStayUnbound) {
    Fixture f;
    // The same unknown path is demanded twice but yields one lookup line, and neither demand adds
    // a model or reaches the session.
    for (int i = 0; i < 2; ++i) {
        const auto answer = f.residency->demand("models/unknown.glb");
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
    }
    EXPECT_EQ(f.errors, (std::vector<std::string>{
                            "[model-residency-error] stage=lookup asset=models/unknown.glb"}));
    EXPECT_EQ(f.residency->models().size(), kPaths.size());
    EXPECT_TRUE(f.session->calls.empty());

    // The loop adds kMaxReportedUndeclaredPaths + 4 new paths. The unknown path above already took
    // one place, so the limit minus one of them are reported and the remaining 5 are counted as
    // suppressed.
    for (std::size_t i = 1; i < kMaxReportedUndeclaredPaths + 5; ++i) {
        ASSERT_TRUE(f.residency->demand("models/u" + std::to_string(i) + ".glb"));
    }
    EXPECT_EQ(f.errors.size(), kMaxReportedUndeclaredPaths);
    EXPECT_EQ(f.residency->suppressed_lookup_lines(), 5u);
    // A remembered path stays quiet and is not counted.
    ASSERT_TRUE(f.residency->demand("models/u1.glb"));
    EXPECT_EQ(f.residency->suppressed_lookup_lines(), 5u);
}

TEST(GameModelResidency, RefusedRequests) {
    Fixture f(false, true);
    f.session->refuse_request = ResourceError::Busy;
    // Busy is taken as a passing state: the demand succeeds without a lease, and neither a request
    // nor a failure is kept, which leaves the model free to ask again.
    EXPECT_TRUE(f.frame({"models/a.glb"})[0]);
    EXPECT_FALSE(f.model("models/a.glb").request);
    EXPECT_FALSE(f.model("models/a.glb").failure);
    f.session->refuse_request = ResourceError::Budget;
    EXPECT_TRUE(f.frame({"models/b.glb"})[0]);  // quiet: recorded, no line
    EXPECT_EQ(f.model("models/b.glb").failure, ResourceError::Budget);
    // Covers both refusals so far, the busy one of a and the quiet budget one of b.
    EXPECT_TRUE(f.errors.empty());
    ASSERT_TRUE(f.residency->poll_step());
    const auto refused = f.residency->demand("models/a.glb");
    // The same budget refusal on a model that is not quiet comes back as the demand's error and
    // writes a line.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ResourceError::Budget);
    EXPECT_EQ(f.errors,
              (std::vector<std::string>{"[model-residency-error] stage=request asset=models/a.glb "
                                        "error=Budget"}));
    f.session->refuse_request.reset();
    // The refusal did not stick to a: within the same publication a further demand gets its
    // request.
    ASSERT_TRUE(f.residency->demand("models/a.glb"));
    EXPECT_TRUE(f.model("models/a.glb").request);
}

TEST(GameModelResidency, SessionFailuresEndThePublication) {
    Fixture f;
    f.frame({"models/a.glb"});
    f.session->fail_poll = ResourceError::Unavailable;
    EXPECT_EQ(f.residency->poll_step().error(), ResourceError::Unavailable);
    f.session->fail_poll.reset();
    f.session->set(1, ResidencyState::Resident);
    // The request is resident now, so the poll step first retains the model and then fails when it
    // tries to forget the request.
    f.session->fail_forget = ResourceError::StaleHandle;
    EXPECT_EQ(f.residency->poll_step().error(), ResourceError::StaleHandle);
    // The new lease was released again and the request kept.
    EXPECT_EQ(f.session->count("release"), 1u);
    // Keeping the request without the lease puts the model back where it was before the step, so
    // that it does not hold both.
    EXPECT_TRUE(f.model("models/a.glb").request);
    EXPECT_FALSE(f.model("models/a.glb").retained);
}

TEST(GameModelResidency, TraceLinesCarryConsecutiveSequenceNumbers) {
    Fixture f(true);
    FakeLog log;
    f.frame({"models/cube.glb"});
    f.session->set(4, ResidencyState::Resident);
    f.frame({"models/cube.glb"});
    ASSERT_TRUE(f.residency->report(log));
    // A report compares the leases with those of the previous report, so a second call with the
    // same lease adds no line and uses up no number.
    ASSERT_TRUE(f.residency->report(log));  // nothing changed: no line
    f.frame({});
    ASSERT_TRUE(f.residency->report(log));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].message,
              "[model-residency-trace] sequence=1 event=retain scope=1 slot=0 generation=1 "
              "key=assets/models/cube.glb");
    EXPECT_EQ(log.lines[1].message,
              "[model-residency-trace] sequence=2 event=release scope=1 slot=0 generation=1 "
              "key=assets/models/cube.glb");
    EXPECT_EQ(log.lines[0].category, "model-residency");
    EXPECT_EQ(log.lines[0].level, 1u);

    // A lease replaced between two reports: release then retain.
    f.frame({"models/cube.glb"});
    f.session->set(4, ResidencyState::Resident);
    f.frame({"models/cube.glb"});
    ASSERT_TRUE(f.residency->report(log));
    // The empty frame has to be a publication of its own; without it the lease in slot 1 would
    // simply be kept and there would be no replacement to report.
    f.frame({});
    f.frame({"models/cube.glb"});
    f.session->set(4, ResidencyState::Resident);
    f.frame({"models/cube.glb"});
    ASSERT_TRUE(f.residency->report(log));
    // Two lines from the first part, the retain of slot 1 as number 3, then the pair for the
    // replacement as numbers 4 and 5.
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[3].message,
              "[model-residency-trace] sequence=4 event=release scope=1 slot=1 generation=1 "
              "key=assets/models/cube.glb");
    EXPECT_EQ(log.lines[4].message,
              "[model-residency-trace] sequence=5 event=retain scope=1 slot=2 generation=1 "
              "key=assets/models/cube.glb");

    // Without tracing nothing is written.
    Fixture quiet;
    FakeLog none;
    quiet.frame({"models/a.glb"});
    quiet.session->set(1, ResidencyState::Resident);
    quiet.frame({"models/a.glb"});
    ASSERT_TRUE(quiet.residency->report(none));
    EXPECT_TRUE(none.lines.empty());
}

TEST(GameModelResidency, ShutdownWithFourPendingRequests) {
    Fixture f(true);
    FakeLog log;
    f.frame(kPaths);
    // One request differs from the others, so the pending lines show that each state is read from
    // the session at shutdown.
    f.session->set(2, ResidencyState::Preparing);
    f.session->current_metrics.memory_used = 4096;
    f.session->current_metrics.device_used = 512;
    f.residency->shutdown(log);
    // One summary and three pending lines: the summary counts all four requests, but cube.glb gets
    // no line of its own. No lease was ever held, so tracing adds nothing.
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0].message,
              "[model-residency] phase=shutdown pending=4 cpuBytes=4096 gpuBytes=512");
    EXPECT_EQ(log.lines[1].message,
              "[model-residency] pending key=assets/models/a.glb state=Some(RequestStatus { "
              "state: Queued, error: None, deadline_missed: false })");
    EXPECT_EQ(log.lines[2].message,
              "[model-residency] pending key=assets/models/b.glb state=Some(RequestStatus { "
              "state: Preparing, error: None, deadline_missed: false })");
    EXPECT_EQ(log.lines[3].message,
              "[model-residency] pending key=assets/models/c.glb state=Some(RequestStatus { "
              "state: Queued, error: None, deadline_missed: false })");
}

TEST(GameModelResidency, ShutdownReleasesLeasesAndReportsFailure) {
    Fixture f(true);
    FakeLog log;
    f.frame({"models/a.glb"});
    f.session->set(1, ResidencyState::Resident);
    f.frame({"models/a.glb"});
    ASSERT_TRUE(f.residency->report(log));
    f.residency->shutdown(log);
    EXPECT_FALSE(f.model("models/a.glb").retained);
    // The retain line from the report and the release line from the shutdown. With no request
    // pending, shutdown writes no summary.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].message.rfind("[model-residency-trace] sequence=2 event=release", 0),
              0u);

    Fixture failing(true);
    FakeLog refused;
    failing.frame({"models/a.glb"});
    failing.session->set(1, ResidencyState::Resident);
    failing.frame({"models/a.glb"});
    // No report ran before this shutdown, and the refused release leaves the failure line as the
    // sole output, without a trace line.
    failing.session->fail_release = ResourceError::Unavailable;
    failing.residency->shutdown(refused);
    ASSERT_EQ(refused.lines.size(), 1u);
    EXPECT_EQ(refused.lines[0].message, "[model-residency] status=failed operation=shutdown");
    EXPECT_EQ(refused.lines[0].level, 3u);
}

TEST(GameModelResidency, RetirementKeepsEntriesTheManifestHolds) {
    Fixture f;
    // The new manifest names two of the four declared models, so c and cube lose their entries.
    f.residency->finish_catalogue_retirement(
        testing::manifest_of({"models/a.glb", "models/b.glb"}));
    EXPECT_EQ(f.residency->models().size(), 2u);
    EXPECT_TRUE(f.residency->models().contains("models/a.glb"));
    EXPECT_TRUE(f.residency->models().contains("models/b.glb"));
    EXPECT_FALSE(f.residency->models().contains("models/cube.glb"));
}

TEST(GameModelResidency, DropCancelsAndReleasesEverything) {
    // Lives outside the block because the session dies with the fixture and its own record cannot
    // be read afterwards.
    std::vector<std::string> calls;
    {
        Fixture f;
        f.frame({"models/a.glb", "models/b.glb"});
        f.session->set(1, ResidencyState::Resident);
        f.frame({"models/a.glb", "models/b.glb"});
        // Set after the last frame, so the copy holds just the calls made while the fixture is
        // destroyed. No poll is among them.
        f.session->mirror = &calls;
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{"release lease=0", "cancel slot=1", "forget slot=1"}));
}

}  // namespace
}  // namespace residency_test
}  // namespace drav_game_product::model_residency

namespace drav_game_product::model_residency {
namespace residency_test {

namespace {

TEST(GameModelResidency, TraceFlagIsExactlyOne) {
    // The value must match "1" to the letter: a leading zero, a trailing space or a word such as
    // "true" leaves tracing off.
    const struct {
        const char* value;
        bool trace;
    } cases[] = {{"1", true}, {"", false}, {"01", false}, {"true", false}, {"1 ", false}};
    for (const auto& c : cases) {
        ::setenv("DRAV_RENDER_RESOURCE_TRACE", c.value, 1);
        EXPECT_EQ(trace_requested_by_environment(), c.trace) << '"' << c.value << '"';
    }
    ::unsetenv("DRAV_RENDER_RESOURCE_TRACE");
    // An absent variable counts as off, the same as an empty one.
    EXPECT_FALSE(trace_requested_by_environment());
}

}  // namespace
}  // namespace residency_test
}  // namespace drav_game_product::model_residency

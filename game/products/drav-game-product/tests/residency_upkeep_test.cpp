// The residency upkeep over a scripted session and host: retirement completions, the sector
// admission of rift-crucible's bound residency (rebase, queueing with grants, completion), the
// sector lines and the arena library's view.

#include "drav_game_product/residency_upkeep.h"
#include "drav_game_product/arena_library.h"
#include "drav_game_product/model_residency/residency.h"

#include "fake_session.h"
#include "sector_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace residency_upkeep_test {

namespace {

using drav_game_product::GameArenaLibrary;
using drav_game_product::PreparationContext;
using drav_game_product::RebaseRequest;
using drav_game_product::SectorRetirement;
using drav_game_product::SharedManifest;
using drav_game_product::SharedSectorManifest;
using drav_game_product::model_residency::GameModelResidency;
using drav_game_product::model_residency::testing::FakeSession;
using drav_game_product_test::Budget;
using drav_game_product_test::id;
using drav_game_product_test::manifest_of;
using drav_game_product_test::model;
using drav_residency::ResourceError;
using drav_residency::ResourceManifest;

// The scripted host answers with these two codes; the other bytes that tests push are 0 or a
// ResourceError cast to its number.
constexpr std::uint8_t kPending = drav_host_api::kResidencyResultPending;
constexpr std::uint8_t kSuccess = drav_host_api::kResidencyResultSuccess;

// Equal descriptions under equal ids (the manifests themselves are compared by identity).
bool same_specs(const ResourceManifest& a, const ResourceManifest& b) {
    // Equal sizes make the one-way walk enough: if each id of a is found in b, b has no room for
    // an extra resource.
    if (a.size() != b.size()) return false;
    for (const auto resource : a.order()) {
        const auto* other = b.resource(resource);
        if (other == nullptr || !(*other == *a.resource(resource))) return false;
    }
    return true;
}

// With nothing scripted, this host answers pending on every take and accepts every extension, so a
// test scripts only the answers that differ. The vectors record what was accepted and logged, in
// call order.
class UpkeepHost final : public drav_game_product::ResidencyUpkeepHost {
  public:
    std::deque<std::uint8_t> results;  // answers of take, pending once empty
    // Counts pending answers too, so a test can tell whether a frame asked once or twice.
    std::size_t takes = 0;
    std::deque<ResourceError> refusals;  // answers of queue, accepted once empty
    std::vector<ResourceManifest> queued;
    // Runs parallel to queued: grants[i] holds the resource ids granted with queued[i]. The grant
    // objects themselves are not kept.
    std::vector<std::vector<drav_residency::ResourceId>> grants;
    std::vector<std::string> lines;
    bool refuse_log = false;

    std::uint8_t take_residency_extension_result() override {
        ++takes;
        // A script that has run out means pending, not failure, so further frames leave an
        // admission in flight.
        if (results.empty()) return kPending;
        const std::uint8_t result = results.front();
        results.pop_front();
        return result;
    }
    std::expected<void, ResourceError> queue_residency_extension_with_grants(
        ResourceManifest manifest, std::vector<drav_host_api::ResidencyGrant> given) override {
        // A refusal returns before anything is recorded, so queued and grants hold accepted
        // extensions only and keep the same length.
        if (!refusals.empty()) {
            const ResourceError refusal = refusals.front();
            refusals.pop_front();
            return std::unexpected(refusal);
        }
        queued.push_back(std::move(manifest));
        // Added even when no grants were given, which keeps the indices in step with queued.
        grants.emplace_back();
        for (const auto& [resource, grant] : given)
            grants.back().push_back(resource);
        return {};
    }
    bool log(std::string_view target, std::string_view message) override {
        EXPECT_EQ(target, "sector-residency");
        // A refused line is still checked for its target but is not recorded.
        if (refuse_log) return false;
        lines.emplace_back(message);
        return true;
    }
    std::size_t count(std::string_view prefix) const {
        std::size_t n = 0;
        for (const auto& line : lines)
            n += line.starts_with(prefix) ? 1 : 0;
        return n;
    }
};

// A residency on `base` whose session has a source budget (unless told otherwise), wanting the
// candidate's sector residency bound on that base.
struct Fixture {
    std::shared_ptr<Budget> budget = std::make_shared<Budget>();
    std::unique_ptr<drav_game_product::GameArenaCandidate> candidate;
    std::unique_ptr<GameModelResidency> residency;
    // Borrowed: residency owns the session, so this pointer is good only as long as residency
    // lives.
    FakeSession* session = nullptr;
    GameArenaLibrary library;
    // Handed to every step, so what the upkeep leaves in it carries over from frame to frame.
    SharedManifest view;
    UpkeepHost host;

    // With trace off, the log holds only outcome reports, which lets tests compare it whole.
    // with_budget withholds the budget from the session alone; the binding below still gets it.
    explicit Fixture(bool trace, bool bind_models = true, bool with_budget = true) {
        candidate = drav_game_product_test::rift();
        // The alternative base holds one model that the arena does not use, so binding the groups
        // on it ends in SourceDenied.
        const ResourceManifest base =
            bind_models ? drav_game_product_test::base_for(*candidate->sector_plan)
                        : manifest_of({model(1, "models/other.glb")});
        auto fake = std::make_unique<FakeSession>();
        // Taken before fake is moved into the residency, after which fake is empty.
        session = fake.get();
        if (with_budget) fake->budget = budget;
        residency = std::make_unique<GameModelResidency>(std::move(fake), base, trace);
        // Binds on the same base the residency was built with, so the later rebase has nothing to
        // move. want comes last because it hands over sector_models as the binding left it.
        EXPECT_TRUE(candidate->bind_sector_models(
            PreparationContext{std::make_shared<const ResourceManifest>(base), budget}));
        residency->sector_admission().want(candidate->sector_models);
    }

    // One frame of the upkeep. Progress lives in the residency, the library and the view, so
    // repeated calls move the same admission onwards.
    std::expected<void, std::uint32_t> step() {
        return drav_game_product::residency_upkeep(host, residency.get(), &library, nullptr, view);
    }
    // Frames until the host was asked for an extension (the rebase runs on a worker).
    void until_queued(std::size_t count) {
        // Bounds the wait: 20000 frames with 200 microseconds of sleep each give the worker at
        // least 4 seconds. The sleep is skipped once the count is reached. The ASSERT macros need
        // a function that returns void, hence no return value here.
        for (int i = 0; i < 20000 && host.queued.size() < count; ++i) {
            ASSERT_TRUE(step());
            if (host.queued.size() < count)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(host.queued.size(), count);
    }
};

// Follows one admission through all its stages: the worker's rebase, the queued extension, the
// wait in flight and the host's success. The later steps then show that the finished state is
// stable.
TEST(ResidencyUpkeep, TheWantedSectorResidencyIsRebasedQueuedWithItsTerrainGrantsAndAdmitted) {
    Fixture f(true);
    const auto& wanted = *f.candidate->sector_models;
    // No status means that the binding reported no error for the groups; the test with unbound
    // groups shows the other outcome.
    ASSERT_EQ(wanted.status, std::nullopt);
    ASSERT_EQ(wanted.terrain_sources.size(), 2u);
    f.until_queued(1);
    // The rebase onto the very base the binding used adds the same resources and keeps both
    // terrain readers: one grant each, for the terrain ids.
    EXPECT_TRUE(same_specs(f.host.queued[0], wanted.manifest));
    // The vectors are compared in order, so the grants must follow the order of terrain_sources as
    // well as match its ids.
    EXPECT_EQ(f.host.grants[0], (std::vector<drav_residency::ResourceId>{
                                    wanted.terrain_sources[0].id, wanted.terrain_sources[1].id}));
    auto& admission = f.residency->sector_admission();
    // Once the host accepts the extension, the admission is in flight and the prepared slot is
    // empty again.
    ASSERT_TRUE(admission.in_flight().has_value());
    EXPECT_FALSE(admission.prepared().has_value());
    // admitted stays false although the extension is queued: only the host's success turns it
    // true.
    const std::string before =
        "[sector-residency] admitted=false groups=" + std::to_string(wanted.group_ids.size()) +
        " active=0 issued=0 completed=0 cancelled=0 pressure=0 maxActive=2";
    // Many frames passed without a change: one trace line.
    EXPECT_EQ(f.host.lines, std::vector<std::string>{before});
    // The terrain models are declared on completion, not when the extension is queued, so nothing
    // can look them up before the host has them.
    EXPECT_FALSE(f.residency->declares(wanted.terrain_sources[0].mesh.asset.as_str()));

    // Still running: nothing changes and nothing is queued again.
    ASSERT_TRUE(f.step());
    EXPECT_TRUE(admission.in_flight().has_value());
    EXPECT_EQ(f.host.queued.size(), 1u);

    // A single step takes this result and does all that follows: it admits the manifest, installs
    // the plan, declares the terrain, writes the trace line and updates the library's context.
    f.host.results.push_back(kSuccess);
    ASSERT_TRUE(f.step());
    EXPECT_FALSE(admission.in_flight().has_value());
    EXPECT_TRUE(admission.admitted_mark());
    // Compares addresses: the prefetch must hold the very plan that was admitted, not an equal
    // copy.
    EXPECT_EQ(admission.admitted().get(), f.residency->sector_prefetch().plan().get());
    EXPECT_NE(admission.admitted(), nullptr);
    // Here identity is expected, because the residency takes over the queued manifest itself. The
    // check by same_specs above is weaker since the rebase builds a new manifest.
    EXPECT_TRUE(f.residency->manifest().same_data(f.host.queued[0]));
    for (const auto& terrain : wanted.terrain_sources) {
        const auto found = f.residency->models().find(terrain.mesh.asset.as_str());
        ASSERT_NE(found, f.residency->models().end());
        EXPECT_EQ(found->second.resource, terrain.id);
        EXPECT_TRUE(found->first.starts_with("terrain/")) << found->first;
    }
    ASSERT_EQ(f.host.lines.size(), 2u);
    // Only the admitted flag differs from the first line, and that change alone is what produced a
    // second one.
    EXPECT_EQ(f.host.lines[1],
              "[sector-residency] admitted=true groups=" + std::to_string(wanted.group_ids.size()) +
                  " active=0 issued=0 completed=0 cancelled=0 pressure=0 "
                  "maxActive=2");
    // The library builds on the admitted manifest now; nothing more happens.
    ASSERT_TRUE(f.library.preparation_context().has_value());
    EXPECT_TRUE(f.library.preparation_context()->manifest->same_data(f.host.queued[0]));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(f.step());
    EXPECT_EQ(f.host.queued.size(), 1u);
    EXPECT_EQ(f.host.lines.size(), 2u);
    // Success is told by the trace line; the prefetch= line is kept for outcomes with an error.
    EXPECT_EQ(f.host.count("[sector-residency] prefetch="), 0u);
    // The presentation activates the arena again, which resets the prefetch: the admitted plan
    // is installed again without another admission.
    f.residency->sector_prefetch().reset(8.0f, wanted.group_ids.size());
    // Confirms that the reset dropped the plan, without which the next check would prove nothing.
    ASSERT_EQ(f.residency->sector_prefetch().plan(), nullptr);
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.residency->sector_prefetch().plan(), admission.admitted());
    EXPECT_EQ(f.host.queued.size(), 1u);
}

// Separates a passing refusal from a final one: Busy keeps the work for another try, while the
// other errors end the admission and are logged.
TEST(ResidencyUpkeep, QueueingAnswers) {
    struct Case {
        const char* name;
        ResourceError refusal;
        bool queued_later;  // the same prepared admission goes out on the next frame
    };
    const Case cases[] = {
        {"busy keeps the prepared admission", ResourceError::Busy, true},
        {"unavailable drops it and reports", ResourceError::Unavailable, false},
        {"budget drops it and reports", ResourceError::Budget, false},
    };
    for (const auto& c : cases) {
        Fixture f(false);
        f.host.refusals.push_back(c.refusal);
        auto& admission = f.residency->sector_admission();
        // Stops on the frame that finishes the rebase. This relies on the upkeep queueing one
        // frame later: if it queued at once, a final refusal would empty prepared before the loop
        // could see it.
        for (int i = 0; i < 20000 && !admission.prepared(); ++i) {
            ASSERT_TRUE(f.step()) << c.name;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(admission.prepared().has_value()) << c.name;
        // Uses up the one scripted refusal. From here on the host accepts everything, so a queue
        // that stays empty means the upkeep gave up, not that it was refused again.
        ASSERT_TRUE(f.step()) << c.name;  // refused
        EXPECT_TRUE(f.host.queued.empty()) << c.name;
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(f.step()) << c.name;
        if (c.queued_later) {
            EXPECT_EQ(f.host.queued.size(), 1u) << c.name;
            EXPECT_TRUE(admission.in_flight().has_value()) << c.name;
            // Busy is not an outcome: it leaves no result and no line.
            EXPECT_EQ(admission.last_result(), std::nullopt) << c.name;
            EXPECT_TRUE(f.host.lines.empty()) << c.name;
        } else {
            EXPECT_TRUE(f.host.queued.empty()) << c.name;
            EXPECT_FALSE(admission.prepared().has_value()) << c.name;
            EXPECT_EQ(admission.last_result(), c.refusal) << c.name;
            // Reported once, and no rebase is started again for an admission that failed.
            EXPECT_EQ(f.host.lines,
                      std::vector<std::string>{"[sector-residency] prefetch=unavailable error=" +
                                               std::string(drav_residency::name(c.refusal)) +
                                               " visibleDemand=active"})
                << c.name;
            EXPECT_FALSE(f.library.arena_change_running()) << c.name;
        }
    }
}

// The host accepts the extension here but its completion carries an error, unlike the refusals
// above, which come from the queue call itself.
TEST(ResidencyUpkeep, AFailedAdmissionIsForgottenAndReportedOnce) {
    Fixture f(false);
    f.until_queued(1);
    const auto before = f.residency->manifest();
    f.host.results.push_back(static_cast<std::uint8_t>(ResourceError::DigestMismatch));
    // The first step takes the error; the other three would expose a second report or a second
    // extension.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(f.step());
    auto& admission = f.residency->sector_admission();
    EXPECT_FALSE(admission.admitted_mark());
    EXPECT_EQ(admission.admitted(), nullptr);
    EXPECT_EQ(admission.last_result(), ResourceError::DigestMismatch);
    // The failed extension leaves the residency on the manifest it had before, by identity.
    EXPECT_TRUE(f.residency->manifest().same_data(before));
    EXPECT_EQ(f.residency->sector_prefetch().plan(), nullptr);
    EXPECT_EQ(f.host.lines, std::vector<std::string>{"[sector-residency] prefetch=unavailable "
                                                     "error=DigestMismatch visibleDemand=active"});
    EXPECT_EQ(f.host.queued.size(), 1u);
}

// Terrain and groups succeed or fail apart: the binding's error must not hold back the terrain's
// extension.
TEST(ResidencyUpkeep, TerrainWithoutBoundGroupsIsAdmittedAndTheBindingsErrorReportedOnce) {
    // The base holds none of the arena's models: the groups stay unbound, the terrain not.
    Fixture f(false, false);
    const auto& wanted = *f.candidate->sector_models;
    ASSERT_EQ(wanted.status, ResourceError::SourceDenied);
    f.until_queued(1);
    // Both terrain readers are granted although no group was bound.
    EXPECT_EQ(f.host.grants[0].size(), 2u);
    f.host.results.push_back(kSuccess);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(f.step());
    EXPECT_TRUE(f.residency->sector_admission().admitted_mark());
    EXPECT_TRUE(f.residency->declares(wanted.terrain_sources[1].mesh.asset.as_str()));
    // The host answered success, so this error comes from the binding's status, not from the
    // admission.
    EXPECT_EQ(f.host.lines, std::vector<std::string>{"[sector-residency] prefetch=unavailable "
                                                     "error=SourceDenied visibleDemand=active"});
}

// Each case scripts one result, and a single step must give it to the retirement before the
// admission may ask. With kSuccess, the first take ends the retirement and the second finds the
// script empty and gets pending, so takes is 2. With kPending, the retirement still waits and
// takes stays 1.
TEST(ResidencyUpkeep, RetirementCompletions) {
    struct Case {
        const char* name;
        std::uint8_t result;
        bool fails;
        bool applied;       // models and manifest trimmed
        bool kept;          // the accepted manifest is still waiting
        std::size_t takes;  // the admission's result is asked for only once the retirement ended
    };
    const Case cases[] = {
        {"success applies the trimmed manifest", kSuccess, false, true, false, 2},
        {"busy forgets the retirement and keeps the state", 0, false, false, false, 2},
        {"nothing completed keeps waiting", kPending, false, false, true, 1},
        {"an error fails with 90", static_cast<std::uint8_t>(ResourceError::Io), true, false, true,
         1},
    };
    for (const auto& c : cases) {
        Fixture f(false);
        // Two declared models; the retirement keeps the first.
        f.residency->declare("models/kept.glb", id(11), false);
        f.residency->declare("models/gone.glb", id(12), false);
        const ResourceManifest full = f.residency->manifest();
        // Set by hand, this puts the residency in the state of a retirement that the host has
        // accepted and not yet completed.
        f.residency->retirement_manifest() = manifest_of({model(11, "models/kept.glb")});
        // An admission in flight (it never completes here) is asked for its result only once
        // the retirement has ended.
        f.residency->sector_admission().in_flight().emplace();
        f.host.results.push_back(c.result);
        const auto result = f.step();
        EXPECT_EQ(f.host.takes, c.takes) << c.name;
        if (c.fails) {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), 90u) << c.name;
            // The checks below describe a step that succeeded, so a failing case ends here.
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(f.residency->retirement_manifest().has_value(), c.kept) << c.name;
        EXPECT_EQ(f.residency->models().contains("models/gone.glb"), !c.applied) << c.name;
        EXPECT_TRUE(f.residency->models().contains("models/kept.glb")) << c.name;
        // An applied retirement leaves the one resource of the trimmed manifest; otherwise the
        // size is the one noted before the step.
        EXPECT_EQ(f.residency->manifest().size(), c.applied ? 1u : full.size()) << c.name;
    }
}

// The fixture's residency only lends its manifest here. The upkeep gets a null residency, while
// the library has a rebase under way that was started directly.
TEST(ResidencyUpkeep, WithoutAModelResidencyTheRebaseIsPolledWithoutARequest) {
    Fixture f(false);
    const RebaseRequest request{std::make_shared<const ResourceManifest>(f.residency->manifest()),
                                f.candidate->sector_models};
    // The context names the same base object as the request, so the rebase can start from it.
    f.library.set_preparation_context(
        PreparationContext{request.base, std::shared_ptr<drav_residency::SourceMemoryBudget>()});
    ASSERT_EQ(f.library.poll_rebase(request), std::nullopt);  // started
    ASSERT_TRUE(f.library.arena_change_running());
    SharedManifest view;
    for (int i = 0; i < 20000 && f.library.arena_change_running(); ++i) {
        // Even without a residency the library must be polled each frame, since that is what
        // collects the cancelled worker.
        ASSERT_TRUE(
            drav_game_product::residency_upkeep(f.host, nullptr, &f.library, nullptr, view));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The running rebase was cancelled and reaped, its result dropped: the same request starts
    // a new job instead of answering a completion.
    EXPECT_FALSE(f.library.arena_change_running());
    // The context set above is gone too: without a residency there is no manifest to prepare on.
    EXPECT_EQ(f.library.preparation_context(), std::nullopt);
    EXPECT_EQ(f.host.takes, 0u);
    EXPECT_EQ(f.library.poll_rebase(request), std::nullopt);
    EXPECT_TRUE(f.library.arena_change_running());
}

// Two independent causes, each in its own scope with a fresh fixture, end the step with the same
// code.
TEST(ResidencyUpkeepFailures, NoSourceBudgetOrARefusedLineGive90) {
    {
        Fixture f(false, true, false);
        const auto result = f.step();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), 90u);
        // Without a library the budget is not asked for.
        SharedManifest view;
        EXPECT_TRUE(
            drav_game_product::residency_upkeep(f.host, f.residency.get(), nullptr, nullptr, view));
    }
    {
        // Tracing must be on: the first frame then writes its trace line, which gives the host
        // something to refuse.
        Fixture f(true);
        f.host.refuse_log = true;
        const auto result = f.step();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), 90u);
    }
}

// want compares the wanted object by address. The same pointer keeps the recorded outcome, while
// another one clears it.
TEST(SectorAdmissionState, AnotherWantedManifestStartsOver) {
    Fixture f(false);
    f.until_queued(1);
    auto& admission = f.residency->sector_admission();
    // Both values are set by hand so that the checks can tell a kept outcome from a cleared one.
    admission.last_result() = ResourceError::Io;
    admission.mark_outcome_reported();
    admission.want(f.candidate->sector_models);  // the same object: nothing changes
    EXPECT_EQ(admission.last_result(), ResourceError::Io);
    EXPECT_TRUE(admission.outcome_reported());
    // A copy with equal content at a new address, which is enough to count as another manifest.
    auto other =
        std::make_shared<const drav_game_product::model_residency::SectorResidencyManifest>(
            *f.candidate->sector_models);
    admission.want(other);
    EXPECT_EQ(admission.wanted(), other);
    EXPECT_EQ(admission.last_result(), std::nullopt);
    EXPECT_FALSE(admission.outcome_reported());
    EXPECT_FALSE(admission.admitted_mark());
    // The host's admission in flight is still collected.
    EXPECT_TRUE(admission.in_flight().has_value());
}

}  // namespace

}  // namespace residency_upkeep_test

/*
 * Steps a sector prefetch against a scripted session and checks which sector groups it requests,
 * keeps and cancels as the viewer moves along z. The helpers build a plan with one sector per
 * group and a cell size of 1, so a row number reads directly as a distance from a viewer at z 0. A
 * prefetch is reset, given its plan and then stepped; the tests change request states or refusals
 * between steps and read the slots, counters and recorded calls.
 */
#include "drav_game_product/model_residency/sectors.h"

#include "fake_session.h"

#include <gtest/gtest.h>

namespace drav_game_product::model_residency {
namespace sectors_test {

namespace {

using drav_residency::ResidencyState;
using drav_residency::ResourceError;
using testing::FakeSession;

// Group i is one sector at cells x [0, 1), z [rows[i], rows[i] + 1); ids 100 + i.
std::shared_ptr<const SectorResidencyManifest> plan_of(const std::vector<std::int32_t>& rows) {
    std::vector<drav_residency::ResourceId> ids;
    std::vector<ArenaResidencySector> sectors;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ids.push_back(
            drav_residency::ResourceId::try_new(100 + static_cast<std::uint32_t>(i)).value());
        // The bounds run lowest x, lowest z, highest x, highest z, so row 40 gives the cell from z
        // 40 to 41, at distance 40 from the origin.
        sectors.push_back({static_cast<std::uint16_t>(i), 0, rows[i], 1, rows[i] + 1});
    }
    // An empty sector takes no part.
    sectors.push_back({std::nullopt, 0, 0, 1, 1});
    return std::make_shared<const SectorResidencyManifest>(
        SectorResidencyManifest{testing::manifest_of({"models/a.glb"}),
                                {},
                                std::move(ids),
                                std::move(sectors),
                                std::nullopt});
}

// Inputs that allow prefetching: the right scene kind, a known viewer and no demanded model still
// loading.
PrefetchInputs at_z(float z) {
    return {true, drav_presentation::Vec3{0.0f, 0.0f, z}, false};
}

struct Prefetching {
    FakeSession session;
    SectorPrefetch prefetch;

    explicit Prefetching(const std::vector<std::int32_t>& rows) {
        // The reset sets the cell size and the slot count before the plan comes in, with one slot
        // for each group of the plan.
        prefetch.reset(1.0f, rows.size());
        prefetch.install(plan_of(rows), true);
    }
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    void step(const PrefetchInputs& inputs) { ASSERT_TRUE(prefetch.step(session, inputs)); }
};

TEST(SectorPrefetch, StartAndKeepBands) {
    Prefetching p({0});
    // The sector begins at z 0, so this viewer is 40 away, which is near enough to start a
    // request.
    p.step(at_z(-40.0f));
    EXPECT_EQ(p.prefetch.distances()[0], 40.0f);
    EXPECT_EQ(p.session.calls, (std::vector<std::string>{"request 100 priority=1"}));
    p.step(at_z(-45.0f));  // kept
    EXPECT_TRUE(p.prefetch.slots()[0].request);
    EXPECT_EQ(p.prefetch.counters().cancelled, 0u);
    // The limit for keeping lies between 45 and 46. It is wider than a start needs to be, so small
    // moves do not cancel and restart a load.
    p.step(at_z(-46.0f));  // cancelled
    EXPECT_FALSE(p.prefetch.slots()[0].request);
    EXPECT_EQ(p.prefetch.counters().cancelled, 1u);
    p.step(at_z(-40.0f));
    EXPECT_EQ(p.prefetch.counters().issued, 2u);
    p.session.set(100, ResidencyState::Resident);
    p.step(at_z(-40.0f));
    EXPECT_TRUE(p.prefetch.slots()[0].done);
    EXPECT_EQ(p.prefetch.counters().completed, 1u);
    EXPECT_EQ(p.prefetch.counters().resident, 1u);
    p.step(at_z(-39.9f));  // done: not again while it stays in the band
    EXPECT_EQ(p.prefetch.counters().issued, 2u);
    // Moving out of the keep band clears the done mark, which is why the return to 40 issues a
    // third request.
    p.step(at_z(-47.0f));
    EXPECT_FALSE(p.prefetch.slots()[0].done);
    p.step(at_z(-40.0f));
    EXPECT_EQ(p.prefetch.counters().issued, 3u);
}

TEST(SectorPrefetch, NearestTwoFirstLowestIndexOnTies) {
    // The distances are 40, 39 and 39. Groups 1 and 2 are nearer and take both places in index
    // order, while group 0 has to wait although it comes first.
    Prefetching p({40, 39, 39});
    p.step(at_z(0.0f));
    EXPECT_EQ(p.session.calls,
              (std::vector<std::string>{"request 101 priority=1", "request 102 priority=1"}));
    EXPECT_EQ(p.prefetch.counters().issued, 2u);
    p.session.set(101, ResidencyState::Failed, ResourceError::Io);
    // The failure frees a place, and the same step gives it to the waiting group 0.
    p.step(at_z(0.0f));
    EXPECT_EQ(p.prefetch.counters().failed, 1u);
    EXPECT_EQ(p.session.count("request 100"), 1u);
}

TEST(SectorPrefetch, CancelledWhenTheFrameIsNotReady) {
    // The first two cases leave the viewer at the origin, where both sectors are in range, so the
    // flag alone causes the cancel. In the last, one infinite coordinate is enough.
    const struct {
        const char* name;
        PrefetchInputs inputs;
    } cases[] = {
        {"a demanded model loads", {true, drav_presentation::Vec3{}, true}},
        {"another scene kind", {false, drav_presentation::Vec3{}, false}},
        {"no viewer", {true, std::nullopt, false}},
        {"viewer not finite",
         {true, drav_presentation::Vec3{0.0f, std::numeric_limits<float>::infinity(), 0.0f},
          false}},
    };
    for (const auto& c : cases) {
        Prefetching p({40, 41});
        p.step(at_z(0.0f));
        ASSERT_EQ(p.prefetch.counters().issued, 2u) << c.name;
        p.step(c.inputs);
        EXPECT_EQ(p.prefetch.counters().cancelled, 2u) << c.name;
        EXPECT_EQ(p.session.count("forget"), 2u) << c.name;
        // A second step with the same inputs shows that nothing is requested again while the
        // condition lasts.
        p.step(c.inputs);
        EXPECT_EQ(p.session.count("request"), 2u) << c.name;
    }
}

TEST(SectorPrefetch, WithoutAPlanNothingHappens) {
    FakeSession session;
    SectorPrefetch prefetch;
    prefetch.reset(1.0f, 2);
    // A null plan is a valid state: the step succeeds and makes no session call, even with a
    // viewer in place.
    prefetch.install(nullptr, true);
    ASSERT_TRUE(prefetch.step(session, at_z(-40.0f)));
    EXPECT_TRUE(session.calls.empty());
}

TEST(SectorPrefetch, RefusalsAreCountedNotFailed) {
    Prefetching budget({40});
    budget.session.refuse_request = ResourceError::Budget;
    budget.step(at_z(0.0f));
    EXPECT_EQ(budget.prefetch.counters().pressure, 1u);
    // A budget refusal marks the slot done, so it is not tried again while the sector stays in the
    // band.
    EXPECT_TRUE(budget.prefetch.slots()[0].done);

    Prefetching other({40});
    other.session.refuse_request = ResourceError::Unavailable;
    // Marked beforehand to show that a new error clears the mark and can be reported in its turn.
    other.prefetch.mark_reported();
    other.step(at_z(0.0f));
    EXPECT_EQ(other.prefetch.last_error(), ResourceError::Unavailable);
    EXPECT_FALSE(other.prefetch.reported());

    Prefetching busy({40});
    busy.session.refuse_request = ResourceError::Busy;
    busy.step(at_z(0.0f));
    // Busy leaves the slot open, so the next step tries again; `issued` ends at 1 because the
    // refused attempt is not counted.
    EXPECT_FALSE(busy.prefetch.slots()[0].done);
    busy.session.refuse_request.reset();
    busy.step(at_z(0.0f));
    EXPECT_EQ(busy.prefetch.counters().issued, 1u);
}

}  // namespace
}  // namespace sectors_test
}  // namespace drav_game_product::model_residency

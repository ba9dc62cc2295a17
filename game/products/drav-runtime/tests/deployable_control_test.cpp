// Deployable placement on the generated arenas: the playable area, supports near the requested
// height, obstruction, protected staging areas, the bots' ranked proposals and the support cache.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "arena_loader.h"
#include "drav_runtime/deployable_control.h"
#include "drav_runtime/power_grid_arena.h"
#include "drav_runtime/relay_construction.h"
#include "power_grid/scenario.h"

namespace deployable_control_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::Team;
using drav_runtime::AuthoritativeDeployableControlWorld;
using drav_runtime::BotPlacementSupportCache;
using drav_runtime::BotPlacementSupportKey;
using drav_runtime::DeployablePlacementProposal;
using drav_runtime::PlacementPose;
using drav_runtime::PlacementSupport;
using drav_runtime::u128;
using pg::DeployablePlacementConstraint;
using pg::testing::MatchScenario;

// Deployable positions and extents are whole thousandths of a unit, so this is 5.625 units. Ship
// and socket positions in these tests are in whole units.
constexpr std::int32_t kHalf = 5625;  // the rules' half footprint, x and z
constexpr std::int32_t kHalfHeight = 7500;
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// Topology errors end the whole program: a MatchScenario cannot be built without a topology, and
// GoogleTest's ASSERT macros only work in functions that return nothing.
MatchScenario match_on(const arena_data::PreparedArena& arena,
                       pg::SideAssignment side = pg::SideAssignment::Normal) {
    auto topology = drav_runtime::power_grid_arena::prepare_power_grid_topology(
        arena, pg::testing::roomy_rules());
    if (!topology) {
        ADD_FAILURE() << drav_runtime::to_string(topology.error());
        std::abort();
    }
    return MatchScenario(pg::testing::roomy_rules(), side, std::move(*topology), 24);
}

// Aborts for the same reason as match_on: there is no world to return after an error.
AuthoritativeDeployableControlWorld world_for(const arena_data::PreparedArena& arena) {
    auto world = AuthoritativeDeployableControlWorld::try_for(arena.data);
    if (!world) {
        ADD_FAILURE() << world.error();
        std::abort();
    }
    return std::move(*world);
}

// iron-meridian: 1024 x 1024 units, floor slabs with their tops at 0, boundary walls 32 units
// thick, the team A hangar root at (56, 520) with pads at x 72..104 facing +x on a deck 4 units
// high (x 32..128), team B's root at (968, 520) with pads at x 920..952 facing -x.
struct IronMeridian : ::testing::Test {
    // The order of these members counts, since the scenario and the world are both built from the
    // arena. GoogleTest makes a new fixture for each test, so each test also starts with an empty
    // support cache.
    const arena_data::PreparedArena& arena = drav_runtime_test::generated_arena("iron-meridian");
    MatchScenario scenario = match_on(arena);
    AuthoritativeDeployableControlWorld world = world_for(arena);

    const pg::PowerGridMatch& match() { return scenario.match(); }
    // The pose is taken by reference because the world lowers or raises an accepted pose onto its
    // support. Without a support argument the world looks for one itself.
    DeployablePlacementConstraint judge(PlacementPose& pose,
                                        std::optional<PlacementSupport> support = std::nullopt) {
        return world.placement_constraint(match(), arena.data, pose, support);
    }
    // A deployable of `team` by `operator_handle`, supported by `socket`, fabricating.
    pg::DeployableId place(std::uint8_t operator_handle, Team team, std::int32_t x, std::int32_t z,
                           std::uint16_t socket) {
        // Goes straight to the match's deployable field with the constraint already given as None.
        // No arena check is made, so tests may use positions that a real placement would refuse.
        pg::DeployablePlacementRequest request;
        request.position = {x, 0, z};
        request.revision = 1;
        request.supporting_node = socket;
        const auto outcome = pg::PowerGridMatchTestAccess::deployables(scenario.match())
                                 .request_placement(pg::ActorHandle{operator_handle}, team, request,
                                                    1000, DeployablePlacementConstraint::None);
        EXPECT_EQ(outcome.kind, pg::DeployableRequestOutcome::Kind::Placed);
        return outcome.id;
    }
};

// --- placement constraint -----------------------------------------------------------------

TEST_F(IronMeridian, ThePoseMayLieAtMostTwoMetresAboveOrBelowItsSupport) {
    struct Row {
        std::int32_t y;
        DeployablePlacementConstraint constraint;
    };
    // Both limits are inclusive: with the floor at 0, a pose at 2000 or -2000 is accepted, and one
    // thousandth more in either direction is not.
    const Row rows[] = {
        {0, DeployablePlacementConstraint::None},
        {2000, DeployablePlacementConstraint::None},
        {2001, DeployablePlacementConstraint::PlacementObstructed},
        {-2000, DeployablePlacementConstraint::None},
        {-2001, DeployablePlacementConstraint::PlacementObstructed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.y);
        // Open floor, so that only the height decides.
        PlacementPose pose{192000, row.y, 110000};
        EXPECT_EQ(judge(pose), row.constraint);
        // An accepted pose drops onto the floor.
        EXPECT_EQ(pose.y, row.constraint == DeployablePlacementConstraint::None ? 0 : row.y);
    }
}

TEST_F(IronMeridian, TheFootprintMayTouchTheArenaEdgeButNotCrossIt) {
    // 1024000 - 5625 = 1018375 is the last centre whose footprint still ends on the arena's edge.
    const std::int32_t far = 1024000 - kHalf;
    struct Row {
        std::int32_t x;
        std::int32_t z;
        DeployablePlacementConstraint constraint;
    };
    // At the edge the footprint stands in the boundary wall: inside the area, but obstructed.
    const Row rows[] = {
        {kHalf, 192000, DeployablePlacementConstraint::PlacementObstructed},
        {kHalf - 1, 192000, DeployablePlacementConstraint::OutsidePlayableArea},
        {192000, kHalf, DeployablePlacementConstraint::PlacementObstructed},
        {192000, kHalf - 1, DeployablePlacementConstraint::OutsidePlayableArea},
        {far, 100000, DeployablePlacementConstraint::PlacementObstructed},
        {far + 1, 100000, DeployablePlacementConstraint::OutsidePlayableArea},
        {100000, far, DeployablePlacementConstraint::PlacementObstructed},
        {100000, far + 1, DeployablePlacementConstraint::OutsidePlayableArea},
        {kIntMin, 100000, DeployablePlacementConstraint::OutsidePlayableArea},
        {kIntMax, 100000, DeployablePlacementConstraint::OutsidePlayableArea},
    };
    // The last two rows put the centre at the ends of the 32-bit range. Adding or subtracting the
    // half footprint there does not fit in 32 bits, and the answer must still be outside, not a
    // wrapped position inside.
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.x << ", " << row.z);
        PlacementPose pose{row.x, 0, row.z};
        // The support is handed in, so a failed search for one cannot be the cause of a refusal.
        EXPECT_EQ(judge(pose, PlacementSupport{0, std::nullopt}), row.constraint);
    }
}

TEST_F(IronMeridian, ABoxWhoseTopIsAtTheBaseDoesNotObstruct) {
    // The lane barrier at (360, 512): a box of category 5 whose top is 2 units up.
    PlacementPose found{360000, 2000, 512000};
    // The pose is level with the barrier's top, so the world finds the barrier itself as the
    // support and the height stays at 2000.
    EXPECT_EQ(judge(found), DeployablePlacementConstraint::None);
    EXPECT_EQ(found.y, 2000);

    // Without the barrier as its support, a base at its top still clears it: the bottom of the
    // box is rounded up to a whole unit.
    for (const std::int32_t top : {2000, 1001}) {
        SCOPED_TRACE(top);
        PlacementPose pose{360000, 0, 512000};
        // A support at 1001 puts the bottom at 1.001 units, which rounds up to 2 and only touches
        // the barrier's top.
        EXPECT_EQ(judge(pose, PlacementSupport{top, std::nullopt}),
                  DeployablePlacementConstraint::None);
        // The pose takes the exact top it was given. The rounding serves the obstruction check
        // alone.
        EXPECT_EQ(pose.y, top);
    }
    PlacementPose sunk{360000, 0, 512000};
    // A support at 1000 is a bottom of exactly 1 unit. Rounding up leaves it there, one unit below
    // the barrier's top, so the boxes overlap.
    EXPECT_EQ(judge(sunk, PlacementSupport{1000, std::nullopt}),
              DeployablePlacementConstraint::PlacementObstructed);
}

TEST_F(IronMeridian, ArenaGeometryInTheBoxObstructs) {
    // The centre habitat (512, 480), 16 units each way, 16 units tall.
    PlacementPose pose{512000, 0, 480000};
    // The habitat is far taller than the 2 units a pose may lie below its support, so it cannot
    // carry the pose and stands in its way instead.
    EXPECT_EQ(judge(pose), DeployablePlacementConstraint::PlacementObstructed);
}

TEST_F(IronMeridian, TheLaunchRectangleInFrontOfAPadIsProtected) {
    // Team A's pads at x 104 face +x; team B's at x 920 face -x; pad rows at z 488, 504, 520, 536.
    struct Row {
        std::int32_t x;
        std::int32_t z;
        bool protected_area;
    };
    // The rectangle reaches 36 units ahead of a pad, 12 behind and 14 to each side, and half the
    // footprint is added to each. For the first row, 104000 + 36000 + 5625 = 145625 still touches
    // and is protected; 145626 is not.
    const Row rows[] = {
        {104000 + 36000 + kHalf, 520000, true},
        {104000 + 36000 + kHalf + 1, 520000, false},
        {920000 - 36000 - kHalf, 520000, true},
        {920000 - 36000 - kHalf - 1, 520000, false},
        {116000, 536000 + 14000 + kHalf, true},
        {116000, 536000 + 14000 + kHalf + 1, false},
        {116000, 488000 - 14000 - kHalf, true},
        {116000, 488000 - 14000 - kHalf - 1, false},
        // 12 units behind the last row of team B's pads at x 952.
        {952000 + 12000 + kHalf, 520000, true},
        {952000 + 12000 + kHalf + 1, 520000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.x << ", " << row.z);
        // Asked directly and not through judge(), because some of these centres would also meet
        // arena geometry, and that answer could hide this one.
        EXPECT_EQ(
            drav_runtime::protected_footprint(match(), row.x, row.z, kHalf, kHalfHeight, kHalf),
            row.protected_area);
    }
    // On the deck 12 units in front of team A's pads (the launch ramps stand beyond x 128).
    PlacementPose pose{116000, 4000, 520000};
    // The pose has the deck's height of 4 units, so it has a support and the refusal comes from
    // the staging area.
    EXPECT_EQ(judge(pose), DeployablePlacementConstraint::ProtectedStagingArea);
}

TEST_F(IronMeridian, ASocketsDeploymentEnvelopeIsProtected) {
    // Relay socket 8 at (424, 520) carries a 7-unit envelope around its centre.
    const std::int32_t edge = 424000 + 7000 + kHalf;
    // The edge is 424000 + 7000 + 5625 = 436625. Touching the envelope counts as protected, and
    // one thousandth further does not.
    EXPECT_TRUE(drav_runtime::protected_footprint(match(), edge, 520000, kHalf, 0, kHalf));
    EXPECT_FALSE(drav_runtime::protected_footprint(match(), edge + 1, 520000, kHalf, 0, kHalf));
    // Here the z half extent is 100 while x keeps 5625, so an implementation that used the x
    // extent on both axes would fail the next check.
    EXPECT_TRUE(
        drav_runtime::protected_footprint(match(), 424000, 520000 - 7000 - 100, kHalf, 0, 100));
    EXPECT_FALSE(
        drav_runtime::protected_footprint(match(), 424000, 520000 - 7000 - 101, kHalf, 0, 100));
}

// Along and across swap with the facing, so distinct half extents show which is which.
TEST(ProtectedFootprint, EachFacingMeasuresAlongItsOwnAxis) {
    // The front columns give the world direction that a facing points to, and exactly one of them
    // is non-zero.
    struct Row {
        pg::CardinalFacing facing;
        std::int32_t front_x;  // unit offsets of the front edge direction
        std::int32_t front_z;
    };
    const Row rows[] = {
        {pg::CardinalFacing::NegativeX, -1, 0},
        {pg::CardinalFacing::PositiveX, 1, 0},
        {pg::CardinalFacing::NegativeZ, 0, -1},
        {pg::CardinalFacing::PositiveZ, 0, 1},
    };
    // The two half extents must differ. With equal ones, a mix-up of along and across would go
    // unnoticed.
    constexpr std::int32_t hx = 1000;
    constexpr std::int32_t hz = 3000;
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.facing));
        // A small topology of two roots with relays around them. All its sockets are hundreds of
        // units from the pad at (500, 500), so only the pad's rectangle can answer.
        pg::testing::TopologyBuilder topology;
        const auto a = topology.root(0, 0);
        const auto r1 = topology.relay(10, 0);
        const auto r2 = topology.relay(0, 10);
        const auto b = topology.root(1000, 0);
        const auto r3 = topology.relay(990, 0);
        const auto r4 = topology.relay(1000, 10);
        topology.edge(a, r1).edge(a, r2).edge(r1, b).edge(b, r3).edge(b, r4);
        topology.hangar(pg::PhysicalSide::A, a, {{500, 500, row.facing}});
        topology.hangar(pg::PhysicalSide::B, b);
        MatchScenario scenario(pg::testing::roomy_rules(), pg::SideAssignment::Normal,
                               topology.compile(pg::testing::roomy_rules()));
        const bool along_x = row.front_x != 0;
        // The extent along the facing is the x extent for pads facing along x and the z extent for
        // the others; the extent across is the remaining one.
        const std::int32_t la = along_x ? hx : hz;
        const std::int32_t lc = along_x ? hz : hx;
        // Turns distances ahead of and beside the pad into world positions. For a pad facing -x,
        // 37000 ahead becomes dx = -37000, so the check is made at x = 463000.
        const auto at = [&](std::int32_t along, std::int32_t across) {
            const std::int32_t dx = along_x ? along * row.front_x : across;
            const std::int32_t dz = along_x ? across : along * row.front_z;
            return drav_runtime::protected_footprint(scenario.match(), 500000 + dx, 500000 + dz, hx,
                                                     0, hz);
        };
        // The four pairs test the front, the back and both sides, each with a footprint that just
        // touches and one that is a thousandth clear. The front and back distances differ, so a
        // reversed facing fails too.
        EXPECT_TRUE(at(36000 + la, 0));
        EXPECT_FALSE(at(36000 + la + 1, 0));
        EXPECT_TRUE(at(-12000 - la, 0));
        EXPECT_FALSE(at(-12000 - la - 1, 0));
        EXPECT_TRUE(at(0, 14000 + lc));
        EXPECT_FALSE(at(0, 14000 + lc + 1));
        EXPECT_TRUE(at(0, -14000 - lc));
        EXPECT_FALSE(at(0, -14000 - lc - 1));
    }
}

// --- supports --------------------------------------------------------------------------------

TEST_F(IronMeridian, SupportIsTheHighestBoxTopWithinTheMaximum) {
    // The centre and extents are in thousandths but the maximum top is in units. At 100 both the
    // floor and the barrier qualify, and the higher barrier wins with its top returned as 2000.
    const auto barrier =
        world.support_with_maximum_top(arena.data, 360000, 512000, kHalf, kHalf, 100.0f);
    ASSERT_TRUE(barrier.has_value()) << barrier.error();
    EXPECT_EQ(*barrier, (PlacementSupport{2000, 28u}));
    // A maximum of 1.5 lies between the floor at 0 and the barrier's top at 2, so the barrier is
    // left out and the floor answers.
    const auto floor =
        world.support_with_maximum_top(arena.data, 360000, 512000, kHalf, kHalf, 1.5f);
    ASSERT_TRUE(floor.has_value()) << floor.error();
    EXPECT_EQ(*floor, (PlacementSupport{0, 0u}));

    // Below the floor nothing qualifies. That is reported as an error, not as a support at some
    // default height.
    const auto nothing =
        world.support_with_maximum_top(arena.data, 360000, 512000, kHalf, kHalf, -0.5f);
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(arena_data::to_string(nothing.error()),
              "arena collision query support surface is invalid");
    // No comparison with NaN is true, so without a check of its own it would look like an empty
    // search. It is reported as an invalid policy instead.
    const auto nan = world.support_with_maximum_top(arena.data, 360000, 512000, kHalf, kHalf,
                                                    std::numeric_limits<float>::quiet_NaN());
    ASSERT_FALSE(nan.has_value());
    EXPECT_EQ(arena_data::to_string(nan.error()),
              "arena collision query support policy is invalid");
}

TEST(DeployableSupport, TerrainIgnoresTheMaximumAndLosesOnlyToAHigherOrEqualBox) {
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible");
    auto world = world_for(arena);
    // Without terrain in this arena the loops below would prove nothing.
    ASSERT_FALSE(arena.data.terrain_products.empty());
    // The box-only reference answer comes from a scratch of its own, so it shares no state with
    // the world under test.
    auto reference = arena_data::ArenaCollisionQueryScratch::try_for(arena.data);
    ASSERT_TRUE(reference);
    // Sample open ground across the arena; every answer is either the terrain's maximum (no box
    // index) or a box whose top is at least that maximum.
    std::size_t terrain_answers = 0;
    for (std::int32_t x = 100000; x <= 900000; x += 100000) {
        for (std::int32_t z = 100000; z <= 700000; z += 100000) {
            SCOPED_TRACE(::testing::Message() << x << ", " << z);
            // The expected values are computed from the same thousandths as the world receives,
            // turned into units in the same way for the direct queries.
            const float fx = drav_core::numeric::i32_to_f32(x) / 1000.0f;
            const float fz = drav_core::numeric::i32_to_f32(z) / 1000.0f;
            const float fh = drav_core::numeric::i32_to_f32(kHalf) / 1000.0f;
            std::optional<float> ground;
            for (const auto& product : arena.data.terrain_products) {
                const auto h = arena_data::collision_query::terrain::heightfield_maximum_within(
                    product, fx, fz, fh, fh);
                ASSERT_TRUE(h.has_value());
                // A product can succeed and still have no height for this footprint, so the inner
                // value is checked before the highest one is kept.
                if (*h && (!ground || **h > *ground)) ground = **h;
            }
            // A maximum far below the ground still answers the ground.
            const auto low = world.support_with_maximum_top(arena.data, x, z, kHalf, kHalf, -1e6f);
            // Off the terrain, no box can have its top below a million units under zero, so there
            // must be no support at all.
            if (!ground) {
                EXPECT_FALSE(low.has_value());
                continue;
            }
            ASSERT_TRUE(low.has_value()) << low.error();
            // The terrain's maximum in units, turned into thousandths, must match the returned top
            // exactly.
            EXPECT_EQ(low->top, drav_core::numeric::f32_to_i32_saturating(*ground * 1000.0f));
            EXPECT_FALSE(low->collision_box_index.has_value());

            // With this maximum every box is allowed, so the answer shows how terrain and boxes
            // are ranked against each other.
            const auto any = world.support_with_maximum_top(arena.data, x, z, kHalf, kHalf, 1e6f);
            ASSERT_TRUE(any.has_value()) << any.error();
            const auto box =
                reference->support_surface_within(arena.data, {fx, fz, fh, fh, 1, 1e6f, false});
            ASSERT_TRUE(box.has_value());
            // On a tie the box wins. Its index then comes back, whereas terrain answers carry
            // none.
            if (*box && (*box)->top >= *ground) {
                EXPECT_EQ(any->collision_box_index, (*box)->collision_box_index);
            } else {
                EXPECT_EQ(*any, *low);
                ++terrain_answers;
            }
        }
    }
    // Requires at least one sample where the terrain wins, so that branch cannot go untested
    // unnoticed.
    EXPECT_GT(terrain_answers, 0u);
}

// --- proposals ----------------------------------------------------------------------------

// Team A's only qualifying socket is its hangar root (56, 520); with the ship at (452, 520),
// only the first candidate, 216 units along +x, is within the operator's reach.
struct FirstCandidate : IronMeridian {
    pg::ActorHandle ship{};
    void SetUp() override {
        // The ship is registered beside its hangar and only then moved. The distance of 396 units
        // from the socket at x = 56 leaves just one candidate in reach.
        ship = scenario.register_ship("player-00", Team::A, 104, 520);
        scenario.ship("player-00").position = {452, 520};
    }
    // The fixed argument 2 comes back as the last field of the proposal. Without reservations only
    // the match's own deployables can block a candidate.
    std::optional<DeployablePlacementProposal> propose(
        std::uint8_t seed = 0, std::vector<std::optional<pg::DeployablePosition>> reserved = {}) {
        return world.placement_proposal(match(), arena.data, ship, 2, seed, reserved);
    }
};

TEST_F(FirstCandidate, SeedZeroStartsAlongPlusXAtTheLongestRadiusFacingAway) {
    const auto proposal = propose();
    // The candidate's x is the socket's 56 plus the radius of 216, which is 272 units. From the
    // ship at 452 that is exactly 180 units.
    ASSERT_TRUE(proposal.has_value());
    EXPECT_EQ(*proposal, (DeployablePlacementProposal{272000, 0, 520000, 90000, 0, 2}));
}

TEST_F(FirstCandidate, AFabricatingDeployableOfTheBotBlocksItsProposal) {
    // This one stands at (100, 300), more than 96 units from the candidate at (272, 520), so
    // spacing is not the reason. The bot's own unfinished deployable is enough to stop a proposal.
    place(ship.value, Team::A, 100000, 300000, 0);
    EXPECT_FALSE(propose().has_value());
}

TEST_F(FirstCandidate, AnotherOperatorsDeployableOnlyKeepsItsSpacing) {
    // 96 units away is just enough.
    place(5, Team::A, 272000, 520000 - 96000, 0);
    // Operator 5 is not the bot, so only the distance counts, and exactly 96 units passes.
    EXPECT_TRUE(propose().has_value());
    // One thousandth less than the spacing, and now along x, so the candidate is dropped.
    place(6, Team::A, 272000 + 95999, 520000, 0);
    EXPECT_FALSE(propose().has_value());
}

TEST_F(FirstCandidate, AReservedPositionCloserThanTheSpacingDropsTheCandidate) {
    const pg::DeployablePosition near{272000, 0, 520000 + 95999};
    const pg::DeployablePosition fine{272000, 0, 520000 + 96000};
    // An empty entry is skipped and does not end the list, so the close reservation behind it
    // still counts.
    EXPECT_FALSE(propose(0, {std::nullopt, near}).has_value());
    EXPECT_TRUE(propose(0, {fine, std::nullopt, fine}).has_value());
    // Only the first three reservations count.
    EXPECT_TRUE(propose(0, {fine, fine, fine, near}).has_value());
}

TEST_F(FirstCandidate, TheShipMustBeActiveAndWithinReach) {
    // From 453 to the candidate at 272 is 181 units, one more than the reach of 180.
    scenario.ship("player-00").position = {453, 520};
    EXPECT_FALSE(propose().has_value());
    // The ship goes back within reach first, so being inactive is the only reason left for the
    // refusal.
    scenario.ship("player-00").position = {452, 520};
    scenario.ship("player-00").active = false;
    EXPECT_FALSE(propose().has_value());
    // A handle that no ship was registered with gives no proposal and no error.
    EXPECT_FALSE(world.placement_proposal(match(), arena.data, pg::ActorHandle{9}, 2, 0, {}));
}

TEST_F(FirstCandidate, ARepeatedProposalAsksNoNewSupportQuery) {
    // The scratch's epoch rises as queries run, so differences between readings count them. Cold
    // is the first proposal's share and warm the second's. Warm need not be zero, because only
    // support lookups are cached.
    const std::uint32_t epoch0 = world.scratch().epoch();
    const auto first = propose();
    const std::uint32_t cold = world.scratch().epoch() - epoch0;
    const std::size_t cached = world.support_cache().size();
    EXPECT_GT(cached, 0u);
    const auto second = propose();
    const std::uint32_t warm = world.scratch().epoch() - epoch0 - cold;
    EXPECT_EQ(first, second);
    EXPECT_EQ(world.support_cache().size(), cached);
    // Every support found the first time was a query that the second proposal skipped.
    EXPECT_EQ(cold - warm, cached);
    // The floor slab under the candidate is the arena's first box.
    EXPECT_EQ(world.support_cache().find({272000, 520000, kHalf, kHalf}),
              (PlacementSupport{0, 0u}));
}

// Relays 4 and 6 qualify for team A, the root does not. They stand 180 units apart on x = 136,
// moved (on a copy of the arena) to (136, 160) and (136, 340) as they stood from the west wall on
// the 384-unit arena: the candidates nearest team A's base then lie at x = 64 (the ones further
// out stand in the wall or beyond it): (64, 160), (64, 88) around socket 4 and (64, 340),
// (64, 412) around socket 6. A deployable on the axis z = 250 keeps (64, 88) and (64, 412)
// equally far; the socket that supports fewer deployables wins.
TEST(IronMeridianMoved, EqualProgressAndSpacingGoToTheSocketWithTheLesserLoad) {
    // Loads an arena of its own, because generated_arena hands out a shared one that moving
    // sockets would change for other tests. The sockets are moved before the match and the world
    // are built from the arena.
    auto arena = drav_runtime_test::load_generated_arena("iron-meridian");
    arena.data.sockets[4].world_x = 136;
    arena.data.sockets[4].world_z = 160;
    arena.data.sockets[6].world_x = 136;
    arena.data.sockets[6].world_z = 340;
    MatchScenario scenario = match_on(arena);
    AuthoritativeDeployableControlWorld world = world_for(arena);
    const pg::ActorHandle ship = scenario.register_ship("player-00", Team::A, 104, 520);
    // From (64, 256) the candidate at (64, 412) is 156 units away and the one at (64, 88) is 168,
    // so both are within the reach of 180.
    scenario.ship("player-00").position = {64, 256};
    // With no health the root no longer qualifies as a supporting socket, which leaves the two
    // relays.
    scenario.socket(pg::testing::s(0)).health = 0;
    for (const std::uint16_t i : {4, 6}) {
        pg::SocketState& socket = scenario.socket(pg::SocketIndex{i});
        // A socket has to be owned by the team, fully built, healthy and powered to support a
        // placement, so all of these are set by hand.
        socket.owner = Team::A;
        socket.structure = pg::PowerGridStructureKind::Relay;
        socket.construction_permille = 1000;
        socket.health = 2500;
        socket.powered = true;
    }
    // Each row names the socket that carries the extra deployable, and the proposal that must win
    // at the other socket.
    for (const auto& [supporting, winner] :
         std::vector<std::pair<std::uint16_t, DeployablePlacementProposal>>{
             {4, {64000, 0, 412000, 0, 6, 1}},
             {6, {64000, 0, 88000, -180000, 4, 1}},
         }) {
        SCOPED_TRACE(supporting);
        auto& field = pg::PowerGridMatchTestAccess::deployables(scenario.match());
        // The field is emptied for each row, or the deployable from the first row would still load
        // socket 4 in the second and even out the loads.
        field = pg::DeployableField{};
        pg::DeployablePlacementRequest request;
        // z = 250 is halfway between 88 and 412, so both candidates are 196 units away in x and
        // 162 in z. Their equal x also gives them equal progress towards the enemy, so only the
        // load can decide.
        request.position = {260000, 0, 250000};
        request.revision = 1;
        request.supporting_node = supporting;
        // Another operator's handle is used, since an unfinished deployable of the bot itself
        // would block the proposal.
        const auto placed = field.request_placement(pg::ActorHandle{7}, Team::A, request, 1000,
                                                    DeployablePlacementConstraint::None);
        ASSERT_EQ(placed.kind, pg::DeployableRequestOutcome::Kind::Placed);
        EXPECT_EQ(
            drav_runtime::friendly_supporting_node_load(scenario.match(), Team::A, supporting), 1u);
        const auto proposal =
            world.placement_proposal(scenario.match(), arena.data, ship, 1, 0, {});
        ASSERT_TRUE(proposal.has_value());
        EXPECT_EQ(*proposal, winner);
    }
}

// --- fairness and progress ----------------------------------------------------------------

TEST_F(IronMeridian, NearestDeployableDistanceIsExactAndSkipsTheExcluded) {
    // With no deployable at all the distance is the largest 128-bit value, so an empty field
    // compares as farther than any real neighbour.
    EXPECT_EQ(
        drav_runtime::fairness::nearest_reserved_deployable_distance_squared(match(), {}, 0, 0),
        ~u128{0});
    const pg::DeployableId far = place(1, Team::B, kIntMax, kIntMax, 3);
    const pg::DeployableId near = place(2, Team::A, 3000, -4000, 4);
    // 3000 squared plus 4000 squared is 25000000; the far one at the corner of the range does not
    // matter.
    EXPECT_EQ(
        drav_runtime::fairness::nearest_reserved_deployable_distance_squared(match(), {}, 0, 0),
        25000000u);
    // Each axis spans the whole 32-bit range, a difference of 4294967295. The sum of the two
    // squares needs more than 64 bits, so the calculation has to be done in 128.
    const u128 extreme = static_cast<u128>(0xFFFFFFFFu) * 0xFFFFFFFFu * 2;
    EXPECT_EQ(drav_runtime::fairness::nearest_reserved_deployable_distance_squared(
                  match(), near, kIntMin, kIntMin),
              extreme);
    // With the far one excluded, the query stands exactly on the near one. A distance of zero is a
    // valid result and not a sign that nothing was found.
    EXPECT_EQ(drav_runtime::fairness::nearest_reserved_deployable_distance_squared(match(), far,
                                                                                   3000, -4000),
              0u);
}

TEST_F(IronMeridian, NodeLoadCountsTheTeamsLivingDeployablesOfOneSocket) {
    // Four different operators place these. Socket 4 carries two of team A and one of team B, so a
    // count that ignored the team would give 3, and one that ignored the socket would give team A
    // 3.
    place(1, Team::A, 100000, 100000, 4);
    place(2, Team::A, 100000, 300000, 4);
    place(3, Team::B, 300000, 100000, 4);
    place(4, Team::A, 100000, 200000, 5);
    EXPECT_EQ(drav_runtime::friendly_supporting_node_load(match(), Team::A, 4), 2u);
    EXPECT_EQ(drav_runtime::friendly_supporting_node_load(match(), Team::B, 4), 1u);
    EXPECT_EQ(drav_runtime::friendly_supporting_node_load(match(), Team::A, 5), 1u);
    EXPECT_EQ(drav_runtime::friendly_supporting_node_load(match(), Team::A, 6), 0u);
}

TEST(FrontlineProgress, MeasuresTowardTheEnemyRootAndFollowsSwappedSides) {
    const auto& arena = drav_runtime_test::generated_arena("iron-meridian");
    // Roots at (56, 520) and (968, 520): 912 units apart along x.
    MatchScenario normal = match_on(arena);
    MatchScenario swapped = match_on(arena, pg::SideAssignment::Swapped);
    using drav_runtime::bot_placement::bot_frontline_progress_millimeter_world;
    // Progress is the distance gained from the team's own root, in thousandths, times the distance
    // between the roots, in units: (66000 - 56000) * 912 = 9120000. It is not divided, so it stays
    // exact.
    EXPECT_EQ(bot_frontline_progress_millimeter_world(normal.match(), Team::A, 66000, 0),
              drav_runtime::i128{912 * 10000});
    // Team B advances towards smaller x, so both factors are negative and the progress is
    // positive: -912 * -902000 = 822624000.
    EXPECT_EQ(bot_frontline_progress_millimeter_world(normal.match(), Team::B, 66000, 0),
              drav_runtime::i128{-912} * (66000 - 968000));
    // With the sides swapped, team B starts from the root at x = 56 and gets the same value as
    // team A did above.
    EXPECT_EQ(bot_frontline_progress_millimeter_world(swapped.match(), Team::B, 66000, 0),
              drav_runtime::i128{912 * 10000});
    // The roots share the same z, so even the smallest z adds nothing. The product no longer fits
    // in 32 bits, and the i128 result must hold it without loss.
    EXPECT_EQ(bot_frontline_progress_millimeter_world(normal.match(), Team::A, kIntMax, kIntMin),
              drav_runtime::i128{912} * (drav_runtime::i128{kIntMax} - 56000));
}

// --- cache and lifecycle -----------------------------------------------------------------

TEST(BotPlacementSupportCache, CapacityIsThirtyTwoPerSocketUpTo8192) {
    EXPECT_EQ(BotPlacementSupportCache::capacity_for_sockets(0), 0u);
    EXPECT_EQ(BotPlacementSupportCache::capacity_for_sockets(12), 384u);
    // 256 * 32 is exactly 8192, the point where the limit takes over. 65536 sockets would
    // otherwise ask for 2097152 entries.
    EXPECT_EQ(BotPlacementSupportCache::capacity_for_sockets(256), 8192u);
    EXPECT_EQ(BotPlacementSupportCache::capacity_for_sockets(65536), 8192u);
    const auto& arena = drav_runtime_test::generated_arena("iron-meridian");
    EXPECT_EQ(world_for(arena).support_cache().capacity(), 384u);
}

TEST(BotPlacementSupportCache, InsertReplacesAndAFullCacheStoresNothingNew) {
    BotPlacementSupportCache cache;
    // Room is set aside up front, and the cache holds no more than that. The last part of the test
    // shows one without any room.
    ASSERT_TRUE(cache.try_reserve(3));
    const BotPlacementSupportKey a{1, 2, 3, 4};
    // The keys differ in a sign or in the order of the last two values, so a lookup that mixed
    // them up would return the wrong support.
    const BotPlacementSupportKey b{-1, 2, 3, 4};
    const BotPlacementSupportKey c{1, 2, 4, 3};
    const BotPlacementSupportKey d{0, 0, 0, 0};
    EXPECT_TRUE(cache.insert(a, {10, 1u}));
    EXPECT_TRUE(cache.insert(b, {20, std::nullopt}));
    // Replaces the support stored for this key, which is why the size stays at 2 and there is
    // still room for c.
    EXPECT_TRUE(cache.insert(a, {11, 2u}));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.insert(c, {30, 3u}));
    // A new key is refused once all three places are taken. Nothing is evicted, as the lookups
    // below confirm.
    EXPECT_FALSE(cache.insert(d, {40, 4u}));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.find(a), (PlacementSupport{11, 2u}));
    EXPECT_EQ(cache.find(b), (PlacementSupport{20, std::nullopt}));
    EXPECT_EQ(cache.find(c), (PlacementSupport{30, 3u}));
    EXPECT_FALSE(cache.find(d).has_value());
    // Replacing still works when full.
    EXPECT_TRUE(cache.insert(b, {21, std::nullopt}));
    EXPECT_EQ(cache.find(b), (PlacementSupport{21, std::nullopt}));

    // This cache never reserved any room. Insert has to refuse and find has to come back empty.
    BotPlacementSupportCache none;
    EXPECT_FALSE(none.insert(a, {1, std::nullopt}));
    EXPECT_FALSE(none.find(a).has_value());
}

TEST_F(IronMeridian, ResetEmptiesTheResultsAndKeepsTheCache) {
    // Fills one result slot, so that the reset has something to clear.
    world.result_mut(3) = drav_runtime::DeployableControlResult{
        pg::DeployableId{4}, pg::DeployableRequestOutcome::placed(pg::DeployableId{4}), 9};
    (void)world.placement_proposal(match(), arena.data,
                                   scenario.register_ship("player-00", Team::A, 78, 200), 0, 0, {});
    // The proposal itself is ignored; it was only made to fill the cache, and the assertion below
    // makes sure that it did.
    const std::size_t cached = world.support_cache().size();
    ASSERT_GT(cached, 0u) << "the proposal should have cached the supports it asked for";
    world.reset();
    for (const auto& result : world.results())
        EXPECT_FALSE(result.has_value());
    // Supports depend on the arena's fixed boxes and terrain, not on the match, so they still hold
    // after a reset and need not be asked for again.
    EXPECT_EQ(world.support_cache().size(), cached);
    // The scratch must keep one mark for each collision box, or the queries after a reset would no
    // longer fit the arena.
    EXPECT_EQ(world.scratch().mark_count(), arena.data.collision_boxes.size());
}

TEST(RelayConstructionWorld, ResetClearsEverySlot) {
    drav_runtime::AuthoritativeRelayConstructionWorld world;
    // One slot gets a whole result and the other only a counter, so a reset that cleared the
    // results but kept the rest of a slot would fail.
    world.slot_mut(23) = {drav_runtime::RelayConstructionResult{19, 0, 7}, 5, true};
    world.slot_mut(0).request_counter = 1;
    world.reset();
    for (std::size_t i = 0; i < drav_runtime::kRelayConstructionSlots; ++i)
        EXPECT_EQ(world.slot(i), drav_runtime::RelayConstructionSlot{});
}

}  // namespace

}  // namespace deployable_control_test

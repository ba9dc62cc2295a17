/*
 * Checks the spatial queries of a power grid match: the flow a friendly structure supplies at a
 * point, the drain an enemy relay causes there, and how the two combine. Scenarios stage relays or
 * write socket state directly, then query the match through a live reference, so later changes
 * show up in the next query. The resolver is tested first on hand-made fields and then through
 * whole-match queries, where emergency supply near a hangar can override its result. The last
 * tests cover segment counts against drain envelopes and the integer falloff formula at its
 * extremes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drav_simulation/power_grid/field_queries.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace field_queries_test {

namespace {

using testing::MatchScenario;
using testing::s;

// B relays along the whole backbone, so socket 1 (100, 0) drains next to A's hangar.
void stage_enemy_backbone(MatchScenario& scenario) {
    // A failed ASSERT in a void helper returns from the helper only, so the calling test would
    // carry on with whatever was staged. Socket 1 comes last, and its powered flag is checked
    // because an unpowered relay would not drain.
    for (const std::uint16_t socket : {6, 8, 9, 4, 2, 1})
        scenario.stage_relay(s(socket), Team::B);
    ASSERT_TRUE(scenario.match().network().socket(s(1)).powered);
}

TEST(FieldQueries, FriendlyFlowFallsOffBetweenTheRadii) {
    MatchScenario scenario;
    const PowerGridMatch& match = scenario.match();
    struct Row {
        std::int32_t distance;
        std::optional<std::int32_t> flow;
    };
    // Flow is flat at 250 up to 240, then falls with the squared distance and is rounded down. At
    // 300 the share is (480² - 300²) / (480² - 240²) = 140400 / 172800 = 0.8125, and 250 times
    // that is 203.125, hence 203. The outer radius is exclusive: 479 still gives 1, while 480
    // gives no field at all rather than a field with zero flow.
    const std::vector<Row> rows = {{0, 250},   {240, 250}, {241, 249},         {300, 203},
                                   {360, 145}, {479, 1},   {480, std::nullopt}};
    for (const Row& row : rows) {
        const auto field = match.friendly_field(Team::A, -row.distance, 0);
        if (!row.flow) {
            EXPECT_FALSE(field.has_value()) << row.distance;
            EXPECT_FALSE(match.is_position_supplied(Team::A, -row.distance, 0));
            continue;
        }
        ASSERT_TRUE(field.has_value()) << row.distance;
        EXPECT_EQ(field->flow_milli, *row.flow) << row.distance;
        EXPECT_EQ(field->distance_sq, static_cast<std::uint64_t>(row.distance) * row.distance);
        EXPECT_TRUE(match.is_position_supplied(Team::A, -row.distance, 0));
    }
    // The same spot gives full flow to A, so supply belongs to the owning team.
    EXPECT_FALSE(match.friendly_field(Team::B, 0, 0).has_value());
}

TEST(FieldQueries, ZeroSupplyGivesZeroFlowButKeepsEmergencySupply) {
    PowerGridRules rules = testing::roomy_rules();
    // With no field supply, the field still exists with flow 0, and whatever flow remains must
    // come from the hangar. At 100 units that is 125; at 200 units the point is outside emergency
    // range and gets 0.
    rules.field_supply_milli = 0;
    MatchScenario scenario(rules);
    EXPECT_EQ(scenario.match().friendly_field(Team::A, -100, 0), (FriendlyField{10000, 0}));
    EXPECT_EQ(scenario.match().energy_flow_at(Team::A, -100, 0), 125);
    EXPECT_EQ(scenario.match().energy_flow_at(Team::A, -200, 0), 0);
}

TEST(FieldQueries, HostileDrainRisesTowardsTheStructure) {
    MatchScenario scenario;
    scenario.stage_relay(s(6), Team::B);
    const PowerGridMatch& match = scenario.match();
    struct Row {
        std::int32_t distance;
        std::optional<std::int32_t> drain;
    };
    // Drain is strongest at the relay, has dropped to a floor of 75 by 419, and stays there out to
    // 960. Unlike the friendly field, this outer limit is inclusive: 960 still drains and 961 does
    // not.
    const std::vector<Row> rows = {{0, 375},  {100, 341}, {200, 254},         {300, 146},
                                   {419, 75}, {960, 75},  {961, std::nullopt}};
    for (const Row& row : rows) {
        const auto field = match.hostile_power_field_at(Team::A, 900, -row.distance);
        if (!row.drain) {
            EXPECT_FALSE(field.has_value()) << row.distance;
            continue;
        }
        ASSERT_TRUE(field.has_value()) << row.distance;
        EXPECT_EQ(field->drain_milli, *row.drain) << row.distance;
        // A's root is at least 900 away, so no friendly field applies and the drain is passed on
        // in full as a negative flow, without the cap of 50 used in contested space.
        EXPECT_EQ(match.energy_flow_at(Team::A, 900, -row.distance), -*row.drain);
    }
    // The team argument names the side that suffers the drain, so B's own relay does not count
    // against B.
    EXPECT_FALSE(match.hostile_power_field_at(Team::B, 900, 0).has_value());
}

TEST(FieldQueries, OnlyCompletePoweredLivingStructuresDrain) {
    MatchScenario scenario;
    scenario.stage_relay(s(6), Team::B);
    const auto drains = [&] {
        return scenario.match().hostile_power_field_at(Team::A, 900, 0).has_value();
    };
    ASSERT_TRUE(drains());
    // One condition is broken at a time and restored before the next, so each failure can be put
    // down to a single field.
    scenario.socket(s(6)).construction_permille = 999;
    EXPECT_FALSE(drains());
    scenario.socket(s(6)).construction_permille = 1000;
    scenario.socket(s(6)).powered = false;
    EXPECT_FALSE(drains());
    scenario.socket(s(6)).powered = true;
    // The relay is left dead on purpose. It stands only 100 units from the point checked last, so
    // a living relay would drain there and hide what the hangar root does.
    scenario.socket(s(6)).health = 0;
    EXPECT_FALSE(drains());
    // The enemy's hangar root, complete and powered, never drains.
    EXPECT_FALSE(scenario.match().hostile_power_field_at(Team::A, 1000, 0).has_value());
}

TEST(FieldQueries, ContestedFlow) {
    const FriendlyField friendly_200{200 * 200, 250};
    const FriendlyField friendly_360{360 * 360, 145};
    const HostileField hostile_300{300 * 300, 146};
    // The friendly source is nearer here, so the flow stays positive and is scaled by 500
    // permille: 250 becomes 125.
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 500, friendly_200, hostile_300), 125);
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 500, friendly_360, hostile_300), -1);
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 500, friendly_360, HostileField{100, 375}), -50);
    // The cap needs a friendly field. Without one the full drain of 146 applies.
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 500, std::nullopt, hostile_300), -146);
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 500, std::nullopt, std::nullopt), 0);
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 500, friendly_360, std::nullopt), 145);
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 0, friendly_200, HostileField{90000, 300}), 0);
    // A non-zero share is not rounded down to nothing: 3 at 1 permille would be 0.003, yet the
    // result is 1. Only the 0 permille case above gives 0.
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 1, FriendlyField{1, 3}, HostileField{1, 3}), 1);
    // Equal distances: the friendly socket counts as at least as near.
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 500, FriendlyField{4, 10}, HostileField{4, 300}),
              5);

    // At 200 units the point lies beyond the hangar's emergency range, so the expected 125 comes
    // from halving the contested 250 and not from emergency supply.
    MatchScenario scenario;
    stage_enemy_backbone(scenario);
    // 200 from A's root, 300 from the enemy relay on socket 1.
    EXPECT_EQ(scenario.match().energy_flow_at(Team::A, -200, 0), 125);
}

TEST(FieldQueries, EmergencySupplyNearAnOperationalHangar) {
    MatchScenario scenario;
    stage_enemy_backbone(scenario);
    PowerGridMatch& match = scenario.match();
    // The enemy relay is nearer: the net drain is capped at 50, then the hangar lifts it.
    EXPECT_EQ(resolve_power_grid_energy_flow(50, 500, match.friendly_field(Team::A, 100, 10),
                                             match.hostile_power_field_at(Team::A, 100, 10)),
              -50);
    EXPECT_TRUE(match.hangar_emergency_supply_active(Team::A, 100, 10));
    EXPECT_EQ(match.energy_flow_at(Team::A, 100, 10), 125);
    // The emergency radius includes its edge: 180 units is covered and 181 is not.
    EXPECT_TRUE(match.hangar_emergency_supply_active(Team::A, 0, 180));
    EXPECT_FALSE(match.hangar_emergency_supply_active(Team::A, 0, 181));
    EXPECT_FALSE(match.hangar_emergency_supply_active(Team::B, 100, 10));
    // Killing the hangar removes the emergency lift, but the friendly field must still be there:
    // the result is the capped -50, not the relay's full drain.
    scenario.hangar(PhysicalSide::A).health = 0;
    EXPECT_FALSE(match.hangar_emergency_supply_active(Team::A, 100, 10));
    EXPECT_EQ(match.energy_flow_at(Team::A, 100, 10), -50);
}

TEST(FieldQueries, EnvelopeCountOnExactSquares) {
    MatchScenario scenario;
    scenario.stage_relay(s(6), Team::B);  // (900, 0)
    const PowerGridMatch& match = scenario.match();
    struct Row {
        const char* name;
        std::int32_t ax, az, bx, bz;
        std::uint8_t count;
    };
    // The relay is a circle of radius 960 around (900, 0), edge included, tested against a segment
    // and not an infinite line. "pointing away" shows this: its line runs through the relay, but
    // the segment starts 961 away. In the diagonal rows the perpendicular distance is 4800 / 5 =
    // 960 and 4804 / 5 = 960.8, so rounding the distance down to whole units would wrongly count
    // the second one.
    const std::vector<Row> rows = {
        {"beside at 960", 0, 960, 1800, 960, 1},
        {"beside at 961", 0, 961, 1800, 961, 0},
        {"a point at 960", 900, 960, 900, 960, 1},
        {"a point at 961", 900, -961, 900, -961, 0},
        {"ending at 960", 900, 3000, 900, 960, 1},
        {"starting at 960", 900, 960, 900, 3000, 1},
        {"ending at 961", 900, 3000, 900, 961, 0},
        {"pointing away", 1861, 0, 5000, 0, 0},
        {"through it", 0, 0, 1800, 0, 1},
        // Along (4, 3): the closest point lies inside the segment, 960 and 960.8 away.
        {"diagonal at 960", -3676, -2232, 4324, 3768, 1},
        {"diagonal at 960.8", -3676, -2231, 4324, 3769, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(
            match.hostile_power_envelope_count_between(Team::A, row.ax, row.az, row.bx, row.bz),
            row.count)
            << row.name;
    }
    EXPECT_EQ(match.hostile_power_envelope_count_between(Team::B, 0, 0, 1800, 0), 0);
}

TEST(FieldQueries, EnvelopeCountSaturatesAt255) {
    PowerGridRules rules = testing::roomy_rules();
    rules.required_defence_branches = 0;
    testing::TopologyBuilder b;
    const SocketIndex root_a = b.root(0, -5000);
    const SocketIndex root_b = b.root(0, 5000);
    b.edge(root_a, root_b);
    std::vector<SocketIndex> relays;
    // The relays sit 3 units apart from x = 0 to x = 897, and each is joined directly to B's root,
    // so none depends on another for its link.
    for (std::int32_t i = 0; i < 300; ++i) {
        relays.push_back(b.relay(i * 3, 0));
        b.edge(root_b, relays.back());
    }
    b.hangar(PhysicalSide::A, root_a).hangar(PhysicalSide::B, root_b);
    MatchScenario scenario(rules, SideAssignment::Normal, b.compile(rules));
    for (const SocketIndex relay : relays) {
        scenario.socket(relay) = SocketState{};
        scenario.socket(relay).owner = Team::B;
        scenario.socket(relay).structure = PowerGridStructureKind::Relay;
        scenario.socket(relay).construction_permille = 1000;
        scenario.socket(relay).health = 2500;
    }
    // The sockets were written directly, so the network has to be recomputed before the queries;
    // only powered relays drain.
    scenario.match().network_mut().recompute_network();
    // All 300 envelopes are crossed, but the count has to fit in 8 bits. Wrapping would give 300 -
    // 256 = 44, so it must stop at 255.
    EXPECT_EQ(scenario.match().hostile_power_envelope_count_between(Team::A, -1000, 0, 2000, 0),
              255);
    EXPECT_EQ(scenario.match().hostile_power_envelope_count_between(Team::A, -1000, 0, -1000, 0),
              0);
    // From x = -100 the relays up to x = 860 are within 960. That is 287 of them, still above the
    // limit.
    EXPECT_EQ(scenario.match().hostile_power_envelope_count_between(Team::A, -100, 0, -100, 0),
              255);
    EXPECT_EQ(scenario.match().hostile_power_envelope_count_between(Team::A, 400, 3000, 400, 3000),
              0);
}

TEST(FieldQueries, ServiceEfficiency) {
    struct Row {
        std::uint64_t distance_sq;
        std::uint32_t inner, outer;
        std::uint16_t permille;
    };
    // Efficiency is 1000 up to the inner radius, 0 from the outer radius on, and in between a
    // rounded-down share that never drops below 1. For 230399 the plain result would be 1000 /
    // 172800, which rounds to 0, yet 1 is expected. An inner radius equal to or above the outer
    // gives 0 even at distance 0. The last rows need full unsigned 64-bit squares:
    // 18446744065119617024 is one less than 0xFFFFFFFF squared.
    const std::vector<Row> rows = {
        {0, 240, 480, 1000},
        {57600, 240, 480, 1000},
        {58081, 240, 480, 997},
        {229441, 240, 480, 5},
        {230399, 240, 480, 1},
        {230400, 240, 480, 0},
        {0, 480, 480, 0},
        {0, 500, 480, 0},
        {0, 0, 1, 1000},
        {~std::uint64_t{0}, 0, 0xFFFFFFFFu, 0},
        {18446744065119617024u, 0, 0xFFFFFFFFu, 1},
        {std::uint64_t{1} << 63, 0xFFFFFFFEu, 0xFFFFFFFFu, 1000},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(grid_service_efficiency_permille(row.distance_sq, row.inner, row.outer),
                  row.permille)
            << row.distance_sq << " " << row.inner << " " << row.outer;
    }
}

}  // namespace
}  // namespace field_queries_test
}  // namespace drav_simulation::power_grid

/*
 * Exercises the shortcuts that put a finished structure on a socket, or remove one, without
 * running construction ticks. Tests stage relays outward from the hangar root, because a socket
 * must be within reach of what the team already holds, then compare the returned StagedSocketState
 * with the socket read back from the network. Refusals are expected as the same
 * NetworkMutationError values, and the last test repeats the main calls through a PowerGridMatch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation/power_grid/network.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace socket_staging_test {

namespace {

using Structure = PowerGridStructureKind;
using testing::s;

// The same rules go to the topology and to the network, so a test that alters a rule has it
// applied in both.
PowerGridNetwork staging_lane(const PowerGridRules& rules = PowerGridRules::defaults()) {
    return PowerGridNetwork::create(testing::lane_topology(rules), rules, SideAssignment::Normal);
}

TEST(PowerGridSocketStaging, StagesCompletedStructuresAtFullOrWarningHealth) {
    struct Row {
        std::string_view name;
        SocketIndex socket;
        Structure kind;
        bool damaged;
        std::uint32_t health;
    };
    // Socket 4 (a power-core socket) is reached through relays on 1 and 2.
    const std::vector<Row> rows{
        {"healthy relay", s(1), Structure::Relay, false, 2500},
        {"damaged relay", s(1), Structure::Relay, true, 875},
        {"healthy power core", s(4), Structure::PowerCore, false, 3750},
        {"damaged power core", s(4), Structure::PowerCore, true, 1312},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new network for each row; on a shared one, the second relay row would find socket 1
        // already occupied.
        PowerGridNetwork network = staging_lane();
        if (row.socket == s(4)) {
            ASSERT_TRUE(network.stage_commissioned_structure(s(1), Team::A, Structure::Relay));
            ASSERT_TRUE(network.stage_commissioned_structure(s(2), Team::A, Structure::Relay));
        }
        const auto staged =
            network.stage_damage_warning(row.socket, Team::A, row.kind, row.damaged);
        ASSERT_TRUE(staged.has_value()) << to_debug_string(staged.error());
        EXPECT_EQ(*staged, (StagedSocketState{0, row.health, 0, 1000, 0,
                                              static_cast<std::uint8_t>(row.kind), true}));
        EXPECT_EQ(network.socket(row.socket).health, row.health);
        EXPECT_TRUE(network.socket(row.socket).powered);
    }
}

TEST(PowerGridSocketStaging, DestroyKnocksOutAShieldFirst) {
    PowerGridNetwork network = staging_lane();
    ASSERT_TRUE(network.stage_commissioned_structure(s(1), Team::A, Structure::Relay));
    ASSERT_TRUE(network.stage_commissioned_structure(s(2), Team::A, Structure::Relay));
    // Set by hand to the full default shield. The single destroy call must then remove the shield
    // as well as the relay behind it, with no damage left over for a second call.
    network.socket_mut(s(2)).relay_shield_health = 6000;
    const auto destroyed = network.destroy_staged_structure(s(2));
    ASSERT_TRUE(destroyed.has_value()) << to_debug_string(destroyed.error());
    // The 90 is the default socket cooldown, which starts as the structure goes.
    EXPECT_EQ(*destroyed, (StagedSocketState{0, 0, 90, 0, 2, 2, false}));
    EXPECT_EQ(network.socket(s(2)).relay_shield_health, 0u);
}

TEST(PowerGridSocketStaging, AWholeWarningFractionLeavesFullHealth) {
    // With the warning fraction raised to the whole, a damaged staging only strips the shield.
    PowerGridRules rules = PowerGridRules::defaults();
    rules.defence_alert_permille = 1000;
    PowerGridNetwork whole = staging_lane(rules);
    // Socket 1 is out of reach for team B. The refusal must leave the socket untouched, as team A
    // stages on the same network straight afterwards.
    ASSERT_TRUE(whole.stage_damage_warning(s(1), Team::B, Structure::Relay, true).error() ==
                NetworkMutationError::OutOfConstructionReach);
    const auto full = whole.stage_damage_warning(s(1), Team::A, Structure::Relay, true);
    ASSERT_TRUE(full.has_value());
    // 2500 * 1000 / 1000 = 2500, so the damaged staging is not an error even though no health is
    // lost.
    EXPECT_EQ(full->health, 2500u);
}

TEST(PowerGridSocketStaging, ConstructionRefusalsComeBackUnchanged) {
    struct Row {
        std::string_view name;
        SocketIndex socket;
        Structure kind;
        NetworkMutationError error;
    };
    const std::vector<Row> rows{
        {"beyond the table", s(40), Structure::Relay, NetworkMutationError::SocketMissing},
        {"hangar root", s(0), Structure::Relay, NetworkMutationError::HangarRootImmutable},
        {"occupied", s(1), Structure::Relay, NetworkMutationError::SocketOccupied},
        {"power core on a relay socket", s(3), Structure::PowerCore,
         NetworkMutationError::StructureUnsupported},
        {"out of reach", s(4), Structure::PowerCore, NetworkMutationError::OutOfConstructionReach},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PowerGridNetwork network = staging_lane();
        // Staged for all rows, though each uses it differently: it occupies socket 1 for that row,
        // while socket 4 stays out of reach because the relay on socket 2 is absent.
        ASSERT_TRUE(network.stage_commissioned_structure(s(1), Team::A, Structure::Relay));
        const auto staged = network.stage_damage_warning(row.socket, Team::A, row.kind, true);
        ASSERT_FALSE(staged.has_value());
        EXPECT_EQ(staged.error(), row.error);
    }
    PowerGridNetwork network = staging_lane();
    ASSERT_TRUE(network.stage_commissioned_structure(s(1), Team::A, Structure::Relay));
    ASSERT_TRUE(network.destroy_staged_structure(s(1)));
    // No ticks pass between the destruction and this attempt, so the cooldown of 90 is still
    // running and refuses even the former owner.
    EXPECT_EQ(network.stage_commissioned_structure(s(1), Team::A, Structure::Relay).error(),
              NetworkMutationError::SocketCoolingDown);
}

TEST(PowerGridSocketStaging, DestroyEmptiesTheSocketAndCutsWhatHungOnIt) {
    PowerGridNetwork network = staging_lane();
    ASSERT_TRUE(network.stage_commissioned_structure(s(1), Team::A, Structure::Relay));
    ASSERT_TRUE(network.stage_damage_warning(s(2), Team::A, Structure::Relay, false));
    ASSERT_TRUE(network.socket(s(2)).powered);
    const auto destroyed = network.destroy_staged_structure(s(1));
    ASSERT_TRUE(destroyed.has_value());
    EXPECT_EQ(*destroyed, (StagedSocketState{0, 0, 90, 0, 2, 2, false}));
    // Relay 2 was fed through relay 1. Losing that link takes away its power but not its health,
    // and the structure stays on its socket.
    EXPECT_FALSE(network.socket(s(2)).powered);
    EXPECT_EQ(network.socket(s(2)).health, 2500u);

    EXPECT_EQ(network.destroy_staged_structure(s(40)).error(), NetworkMutationError::SocketMissing);
    // Socket 1 exists but was emptied above, so the error differs from the one for socket 40,
    // which is not in the table at all.
    EXPECT_EQ(network.destroy_staged_structure(s(1)).error(),
              NetworkMutationError::StructureMissing);
    EXPECT_EQ(network.destroy_staged_structure(s(0)).error(),
              NetworkMutationError::StructureMissing);
    // An unfinished structure is not a staged one.
    PowerGridNetwork building = staging_lane();
    ASSERT_TRUE(building.begin_construction(s(1), Team::A, Structure::Relay));
    EXPECT_EQ(building.destroy_staged_structure(s(1)).error(),
              NetworkMutationError::StructureMissing);
    // A socket that would not cool down after the destruction is refused.
    PowerGridRules rules = PowerGridRules::defaults();
    rules.socket_cooldown_ticks = 0;
    PowerGridNetwork no_cooldown = staging_lane(rules);
    ASSERT_TRUE(no_cooldown.stage_commissioned_structure(s(1), Team::A, Structure::Relay));
    // With a cooldown of 0, the socket would never enter the cooling state that a destruction is
    // expected to leave, and the call reports InvalidDamage.
    EXPECT_EQ(no_cooldown.destroy_staged_structure(s(1)).error(),
              NetworkMutationError::InvalidDamage);
}

TEST(PowerGridSocketStaging, TheMatchForwardsToItsNetwork) {
    testing::MatchScenario scenario;
    PowerGridMatch& match = scenario.match();
    const auto staged = match.stage_damage_warning(s(1), Team::A, Structure::Relay, true);
    ASSERT_TRUE(staged.has_value());
    // Read back through match.network() and not from the returned state, which shows that the call
    // changed the network the match itself holds.
    EXPECT_EQ(match.network().socket(s(1)).health, 875u);
    const auto core = match.stage_commissioned_structure(s(2), Team::A, Structure::PowerCore);
    EXPECT_EQ(core.error(), NetworkMutationError::StructureUnsupported);
    const auto destroyed = match.destroy_staged_structure(s(1));
    ASSERT_TRUE(destroyed.has_value());
    EXPECT_EQ(match.network().socket(s(1)).cooldown_ticks, 90u);
}

}  // namespace
}  // namespace socket_staging_test
}  // namespace drav_simulation::power_grid

/*
 * Exercises PowerGridNetwork on small topologies: creation, construction, relay shields, damage,
 * refusals and hangar defence. Tests that need finished structures raise them through build(),
 * which runs the whole network forward, so timers on other sockets move too. Some then write
 * through socket_mut() to reach a shield or ownership state without waiting for it. Structures
 * must go up outward from a root, because construction out of reach is refused. Exact tick counts
 * and health values are asserted, so a change to the default rules shows up here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drav_simulation/power_grid/network.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace network_test {

namespace {

using Transition = RelayShieldTransition;
using TKind = RelayShieldTransitionKind;
using testing::s;

// Topology and network get the same rules, so a test that passes its own has both built to match.
PowerGridNetwork lane_network(const PowerGridRules& rules = PowerGridRules::defaults()) {
    return PowerGridNetwork::create(testing::lane_topology(rules), rules, SideAssignment::Normal);
}

// Starts a structure and ticks until it completes; returns the transitions of the completing
// tick.
std::vector<Transition> build(PowerGridNetwork& network, SocketIndex socket, Team team,
                              PowerGridStructureKind kind) {
    const auto started = network.begin_construction(socket, team, kind);
    EXPECT_TRUE(started.has_value()) << to_debug_string(socket);
    // Each tick moves the whole network, so building a relay also runs 90 ticks of reboot,
    // recharge and cooldown elsewhere. Transitions from ticks before the completing one are
    // dropped. The bound of 1000 ends the loop if the completion never comes.
    for (int i = 0; i < 1000; ++i) {
        const NetworkTick tick = network.advance_tick();
        for (const ConstructionCompletion& completion : tick.completions) {
            if (completion.socket == socket) {
                return {tick.transitions.begin(), tick.transitions.end()};
            }
        }
    }
    ADD_FAILURE() << "construction never completed";
    return {};
}

TEST(PowerGridNetwork, CreationOwnsTheRootsBySideAssignment) {
    const PowerGridRules rules = PowerGridRules::defaults();
    // Swapping changes which team gets which side: root A goes to team B and hangar B to team A. A
    // root is at distance 0 from power, while a neighbour with nothing built reads -1 for not
    // reached.
    const PowerGridNetwork swapped =
        PowerGridNetwork::create(testing::lane_topology(), rules, SideAssignment::Swapped);
    EXPECT_EQ(swapped.socket(testing::kRootA).owner, Team::B);
    EXPECT_EQ(swapped.socket(testing::kRootB).owner, Team::A);
    EXPECT_TRUE(swapped.socket(testing::kRootA).powered);
    EXPECT_EQ(swapped.socket(testing::kRootA).health, 1000u);
    EXPECT_EQ(swapped.hangar(PhysicalSide::B), (HangarState{3000, Team::A}));
    EXPECT_EQ(swapped.distances()[0], 0);
    EXPECT_EQ(swapped.distances()[1], -1);
    EXPECT_TRUE(swapped.relay_transitions().empty());
}

TEST(PowerGridNetwork, ConstructionProgressesAndPowersTheRelay) {
    PowerGridNetwork network = lane_network();
    const auto started = network.begin_construction(s(1), Team::A, PowerGridStructureKind::Relay);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(*started,
              (ConstructionStarted{s(1), Team::A, PowerGridStructureKind::Relay, 90, 2500}));
    EXPECT_FALSE(network.socket(s(1)).powered);
    network.advance_tick();
    // Progress is rounded down: 1000 / 90 is 11.1 after one tick and 89000 / 90 is 988.9 after 89,
    // so the site reads 11 and 988. The 90th tick completes it.
    EXPECT_EQ(network.socket(s(1)).construction_permille, 11u);
    for (int t = 2; t < 90; ++t)
        ASSERT_TRUE(network.advance_tick().completions.empty()) << t;
    EXPECT_EQ(network.socket(s(1)).construction_permille, 988u);
    const NetworkTick done = network.advance_tick();
    ASSERT_EQ(done.completions.size(), 1u);
    EXPECT_EQ(done.completions[0],
              (ConstructionCompletion{s(1), Team::A, PowerGridStructureKind::Relay}));
    // The relay gains power in its completing tick, yet no shield transition follows, because no
    // relay stands beyond it to support a shield.
    EXPECT_TRUE(done.transitions.empty());
    EXPECT_EQ(network.socket(s(1)).construction_permille, 1000u);
    EXPECT_TRUE(network.socket(s(1)).powered);
    EXPECT_EQ(network.distances()[1], 1);
    EXPECT_EQ(network.relay_shield(s(1))->status, RelayShieldStatus::Unsupported);
    // The powered relay opens the next socket to team A but not to team B. A socket that does not
    // exist gives no value instead of false.
    EXPECT_TRUE(network.in_construction_reach(s(2), Team::A).value());
    EXPECT_FALSE(network.in_construction_reach(s(2), Team::B).value());
    EXPECT_FALSE(network.in_construction_reach(s(10), Team::A).has_value());
}

TEST(PowerGridNetwork, AFartherRelayScreensTheNearerOne) {
    PowerGridNetwork network = lane_network();
    build(network, s(1), Team::A, PowerGridStructureKind::Relay);
    // Relay 2 is farther from the root, at distance 2 against 1, so its completion screens relay
    // 1. The outermost relay has none beyond it and stays unsupported.
    const auto transitions = build(network, s(2), Team::A, PowerGridStructureKind::Relay);
    EXPECT_EQ(transitions, (std::vector<Transition>{{s(1), TKind::Screened, Team::A}}));
    const auto view = network.relay_shield(s(1));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(*view, (RelayShieldView{1, s(2), 0, 60, 0, true, RelayShieldStatus::Rebooting}));
    EXPECT_EQ(network.distances()[2], 2);
    EXPECT_EQ(network.relay_shield(s(2))->status, RelayShieldStatus::Unsupported);
    EXPECT_EQ(network.relay_shield(s(0))->status, RelayShieldStatus::NotRelay);

    // 60 ticks of reboot, then 20 per tick: recharging on the 61st, full on the 360th.
    std::vector<std::pair<int, TKind>> seen;
    // A full shield is 6000, which at 20 per tick takes 300 ticks, 61 to 360. At tick 200 it holds
    // 140 * 20 = 2800 and is still charging. Running on to 400 shows that a full shield reports
    // nothing more.
    for (int t = 1; t <= 400; ++t) {
        for (const Transition& transition : network.advance_tick().transitions) {
            seen.emplace_back(t, transition.kind);
        }
        if (t == 200) {
            EXPECT_EQ(network.relay_shield(s(1))->status, RelayShieldStatus::Charging);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, TKind>>{{61, TKind::Recharging},
                                                        {360, TKind::Restored}}));
    EXPECT_EQ(network.socket(s(1)).relay_shield_health, 6000u);
    EXPECT_EQ(network.relay_shield(s(1))->status, RelayShieldStatus::Full);
}

TEST(PowerGridNetwork, SupportTieGoesToTheLowerSocketIndex) {
    PowerGridRules rules = PowerGridRules::defaults();
    // The root has a single relay neighbour in this topology, so the rule on defence branches is
    // relaxed for it.
    rules.required_defence_branches = 0;
    testing::TopologyBuilder b;
    const SocketIndex root = b.root(0, 0);
    const SocketIndex near = b.relay(10, 0);
    const SocketIndex low = b.relay(20, 0);
    const SocketIndex high = b.relay(20, 10);
    const SocketIndex other = b.root(500, 0);
    // The higher socket comes first in adjacency order; the index still decides.
    b.edge(root, near).edge(near, high).edge(near, low).edge(low, other);
    b.hangar(PhysicalSide::A, root).hangar(PhysicalSide::B, other);
    PowerGridNetwork network =
        PowerGridNetwork::create(b.compile(rules), rules, SideAssignment::Normal);
    build(network, near, Team::A, PowerGridStructureKind::Relay);
    // Both relays are started before the next tick and finish together on the 90th, so neither can
    // become the support by being first.
    const auto started_high =
        network.begin_construction(high, Team::A, PowerGridStructureKind::Relay);
    const auto started_low =
        network.begin_construction(low, Team::A, PowerGridStructureKind::Relay);
    ASSERT_TRUE(started_high && started_low);
    for (int i = 0; i < 90; ++i)
        network.advance_tick();
    EXPECT_EQ(network.socket(near).relay_shield_support, low);
}

TEST(PowerGridNetwork, APowerCoreBeyondARelayDoesNotScreenIt) {
    PowerGridRules rules = PowerGridRules::defaults();
    rules.required_defence_branches = 0;
    testing::TopologyBuilder b;
    const SocketIndex root = b.root(0, 0);
    const SocketIndex relay = b.relay(100, 0);
    const SocketIndex core = b.power_core(200, 0);
    const SocketIndex other = b.root(1000, 0);
    b.edge(root, relay).edge(relay, core).edge(core, other);
    b.hangar(PhysicalSide::A, root).hangar(PhysicalSide::B, other);
    PowerGridNetwork network =
        PowerGridNetwork::create(b.compile(rules), rules, SideAssignment::Normal);
    build(network, relay, Team::A, PowerGridStructureKind::Relay);
    // The core is powered at distance 2, just where a supporting relay would stand, and still
    // causes no transition and no eligibility: it takes a relay to screen a relay.
    EXPECT_TRUE(build(network, core, Team::A, PowerGridStructureKind::PowerCore).empty());
    EXPECT_TRUE(network.socket(core).powered);
    EXPECT_EQ(network.distances()[core.value], 2);
    EXPECT_FALSE(network.socket(relay).relay_shield_eligible);
    EXPECT_EQ(network.relay_shield(relay)->status, RelayShieldStatus::Unsupported);
}

TEST(PowerGridNetwork, ShieldAbsorbsBeforeTheHull) {
    PowerGridNetwork network = lane_network();
    build(network, s(1), Team::A, PowerGridStructureKind::Relay);
    build(network, s(2), Team::A, PowerGridStructureKind::Relay);
    // Both fields are set because the build left the shield empty with 60 reboot ticks; waiting
    // for a full one would take 360 ticks.
    network.socket_mut(s(1)).relay_shield_health = 6000;
    network.socket_mut(s(1)).relay_shield_reboot_ticks = 0;

    // A hit smaller than the charge stays in the shield: 6000 - 5000 leaves 1000 and starts a 90
    // tick recharge delay, without a reboot.
    const auto first = network.damage_structure(s(1), Team::B, 5000);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->damage,
              (StructureDamage{s(1), StructureDamageLayer::RelayShield, 5000, false, false}));
    EXPECT_TRUE(first->transitions.empty());
    EXPECT_EQ(network.socket(s(1)).relay_shield_health, 1000u);
    EXPECT_EQ(network.socket(s(1)).relay_shield_recharge_delay_ticks, 90u);
    EXPECT_EQ(network.socket(s(1)).relay_shield_reboot_ticks, 0u);
    EXPECT_EQ(network.socket(s(1)).health, 2500u);

    // Damage left over when the shield breaks does not carry through: of 2000 only the remaining
    // 1000 is absorbed and the hull keeps its 2500. The shield then has 60 reboot ticks to wait,
    // and the next hit reaches the hull.
    const auto second = network.damage_structure(s(1), Team::B, 2000);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->damage,
              (StructureDamage{s(1), StructureDamageLayer::RelayShield, 1000, true, false}));
    EXPECT_EQ(network.socket(s(1)).relay_shield_health, 0u);
    EXPECT_EQ(network.socket(s(1)).relay_shield_reboot_ticks, 60u);
    EXPECT_EQ(network.socket(s(1)).health, 2500u);

    const auto hull = network.damage_structure(s(1), Team::B, 1000);
    EXPECT_EQ(hull->damage,
              (StructureDamage{s(1), StructureDamageLayer::Hull, 1000, false, false}));
    EXPECT_EQ(network.socket(s(1)).health, 1500u);
}

TEST(PowerGridNetwork, AKillCoolsTheSocketAndUnpowersEverythingBeyond) {
    PowerGridNetwork network = lane_network();
    build(network, s(1), Team::A, PowerGridStructureKind::Relay);
    build(network, s(2), Team::A, PowerGridStructureKind::Relay);
    build(network, s(4), Team::A, PowerGridStructureKind::Relay);  // a relay on a core socket
    network.socket_mut(s(1)).relay_shield_health = 0;  // recharged meanwhile; hit the hull
    network.socket_mut(s(2)).relay_shield_health = 3000;
    ASSERT_TRUE(network.socket(s(1)).relay_shield_eligible);
    ASSERT_TRUE(network.socket(s(2)).relay_shield_eligible);

    // 2500 is the hull's full health, so one hit kills. Relay 2 keeps its owner but loses its path
    // to the root, which cuts its power and empties its shield; relay 4 behind it goes dark as
    // well.
    const auto killed = network.damage_structure(s(1), Team::B, 2500);
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(killed->damage,
              (StructureDamage{s(1), StructureDamageLayer::Hull, 2500, false, true}));
    // The destroyed relay loses its eligibility without an owner; the one beyond collapses.
    EXPECT_EQ(std::vector<Transition>(killed->transitions.begin(), killed->transitions.end()),
              (std::vector<Transition>{{s(1), TKind::Exposed, std::nullopt},
                                       {s(2), TKind::Collapsed, Team::A},
                                       {s(2), TKind::Exposed, Team::A}}));
    const SocketState& dead = network.socket(s(1));
    EXPECT_FALSE(dead.owner.has_value());
    EXPECT_FALSE(dead.structure.has_value());
    EXPECT_EQ(dead.cooldown_ticks, 90u);
    EXPECT_EQ(dead.health, 0u);
    EXPECT_FALSE(network.socket(s(2)).powered);
    EXPECT_FALSE(network.socket(s(4)).powered);
    EXPECT_EQ(network.distances()[2], -1);
    EXPECT_EQ(network.socket(s(2)).relay_shield_health, 0u);
    EXPECT_EQ(network.edge_active()[1], 0u);

    EXPECT_EQ(network.begin_construction(s(1), Team::A, PowerGridStructureKind::Relay).error(),
              NetworkMutationError::SocketCoolingDown);
    // The cooldown drops by one per tick and blocks construction until it is zero: 1 is left after
    // 89 ticks, and after the 90th the socket can be built on again.
    for (int i = 0; i < 89; ++i)
        network.advance_tick();
    EXPECT_EQ(network.socket(s(1)).cooldown_ticks, 1u);
    network.advance_tick();
    EXPECT_TRUE(network.begin_construction(s(1), Team::A, PowerGridStructureKind::Relay));
}

TEST(PowerGridNetwork, MutationRefusals) {
    PowerGridNetwork network = lane_network();
    build(network, s(1), Team::A, PowerGridStructureKind::Relay);
    using E = NetworkMutationError;
    EXPECT_EQ(network.begin_construction(s(10), Team::A, PowerGridStructureKind::Relay).error(),
              E::SocketMissing);
    EXPECT_EQ(network.begin_construction(s(0), Team::A, PowerGridStructureKind::Relay).error(),
              E::HangarRootImmutable);
    EXPECT_EQ(network.begin_construction(s(1), Team::A, PowerGridStructureKind::Relay).error(),
              E::SocketOccupied);
    EXPECT_EQ(network.begin_construction(s(2), Team::A, PowerGridStructureKind::PowerCore).error(),
              E::StructureUnsupported);
    // Socket 4 is out of reach while socket 2 is empty. Team B is refused at socket 2 because the
    // powered relay next to it belongs to team A.
    EXPECT_EQ(network.begin_construction(s(4), Team::A, PowerGridStructureKind::Relay).error(),
              E::OutOfConstructionReach);
    EXPECT_EQ(network.begin_construction(s(2), Team::B, PowerGridStructureKind::Relay).error(),
              E::OutOfConstructionReach);
    EXPECT_EQ(network.damage_structure(s(10), Team::B, 5).error(), E::SocketMissing);
    EXPECT_EQ(network.damage_structure(s(0), Team::B, 5).error(), E::StructureMissing);
    EXPECT_EQ(network.damage_structure(s(2), Team::B, 5).error(), E::StructureMissing);
    // Zero damage on a friendly relay is reported as a friendly target, so the team check comes
    // before the check of the amount.
    EXPECT_EQ(network.damage_structure(s(1), Team::A, 0).error(), E::FriendlyTarget);
    EXPECT_EQ(network.damage_structure(s(1), Team::B, 0).error(), E::InvalidDamage);
    EXPECT_EQ(network.socket(s(1)).health, 2500u);
    // A relay may stand on a power-core socket; a structure under construction takes damage.
    build(network, s(2), Team::A, PowerGridStructureKind::Relay);
    ASSERT_TRUE(network.begin_construction(s(4), Team::A, PowerGridStructureKind::Relay));
    EXPECT_EQ(network.damage_structure(s(4), Team::B, 100)->damage.absorbed_damage, 100u);
}

TEST(PowerGridNetwork, HangarDefenceCountsPoweredRelayBranchesAfterGrace) {
    PowerGridNetwork network = lane_network();
    // The tick is an argument and not the network's own clock, so both sides of the 900 tick
    // boundary can be asked for at one moment. Before it the hangar counts as fortified even with
    // nothing built.
    EXPECT_EQ(network.hangar_defence(PhysicalSide::A, 899), HangarDefence::Fortified);
    EXPECT_EQ(network.hangar_defence(PhysicalSide::A, 900), HangarDefence::Exposed);
    build(network, s(1), Team::A, PowerGridStructureKind::Relay);
    EXPECT_EQ(network.hangar_defence(PhysicalSide::A, 899), HangarDefence::Fortified);
    // From tick 900 on, the powered relays next to the root decide: none means exposed, one
    // vulnerable and two fortified.
    EXPECT_EQ(network.hangar_defence(PhysicalSide::A, 900), HangarDefence::Vulnerable);
    build(network, s(3), Team::A, PowerGridStructureKind::Relay);
    EXPECT_EQ(network.hangar_defence(PhysicalSide::A, 900), HangarDefence::Fortified);
    EXPECT_EQ(network.hangar_defence(PhysicalSide::B, 5000), HangarDefence::Exposed);
    EXPECT_EQ(to_string(HangarDefence::Vulnerable), "vulnerable");
    EXPECT_EQ(to_string(HangarDefence::Exposed), "exposed");
    EXPECT_EQ(to_string(HangarDefence::Fortified), "fortified");
}

TEST(PowerGridNetwork, AStructureThatLosesItsOwnerStopsBuilding) {
    PowerGridNetwork network = lane_network();
    ASSERT_TRUE(network.begin_construction(s(1), Team::A, PowerGridStructureKind::Relay));
    network.advance_tick();
    // Takes the owner away in mid-construction, with 89 ticks and 11 permille on record. The next
    // tick drops both to zero instead of counting down further.
    network.socket_mut(s(1)).owner.reset();
    network.advance_tick();
    EXPECT_EQ(network.socket(s(1)).construction_ticks_remaining, 0u);
    EXPECT_EQ(network.socket(s(1)).construction_permille, 0u);
}

}  // namespace
}  // namespace network_test
}  // namespace drav_simulation::power_grid

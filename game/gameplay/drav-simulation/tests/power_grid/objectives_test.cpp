/*
 * Pins down what project_objectives() writes into a PowerGridObjectiveBuffer: which objectives a
 * team gets, their priorities and their order. Tests stage sockets, hangars and ships in a
 * MatchScenario, read the result through project() and pick single entries with find(). Each call
 * projects the current state anew, so a test can change one field and project again to isolate its
 * effect. tick_until(900) is used where the hangar grace period has to be over. The last test
 * drives the buffer's own sort without a match.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "drav_simulation/power_grid/objectives.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace objectives_test {

namespace {

using testing::MatchScenario;
using D = ObjectiveDirective;
using testing::s;

// The capacity has to lie between 1 and 65540, the range that CapacityBounds pins down.
PowerGridObjectiveBuffer buffer_of(std::size_t capacity) {
    auto buffer = PowerGridObjectiveBuffer::create(capacity);
    EXPECT_TRUE(buffer.has_value());
    return std::move(*buffer);
}

std::vector<PowerGridObjective> project(const PowerGridMatch& match, Team team) {
    // 64 entries are ample for the arenas used here; the lane arena asks for 14. The result is
    // copied into a vector because the buffer ends with this call.
    PowerGridObjectiveBuffer buffer = buffer_of(64);
    const auto projected = match.project_objectives(team, buffer);
    EXPECT_TRUE(projected.has_value());
    return {projected->begin(), projected->end()};
}

// Returns the first objective of the kind. The socket is compared only for cut, expand,
// defend-structure and recover; for the hangar kinds it is ignored and can be left out. Leaving it
// out for a socket kind would look for the default index.
std::optional<PowerGridObjective> find(const std::vector<PowerGridObjective>& objectives,
                                       ObjectiveKind kind, SocketIndex socket = {}) {
    for (const PowerGridObjective& objective : objectives) {
        if (objective.directive.kind == kind &&
            (kind != ObjectiveKind::Cut && kind != ObjectiveKind::Expand &&
                     kind != ObjectiveKind::DefendStructure && kind != ObjectiveKind::Recover
                 ? true
                 : objective.directive.socket == socket)) {
            return objective;
        }
    }
    return std::nullopt;
}

TEST(ObjectiveBuffer, CapacityBounds) {
    const auto zero = PowerGridObjectiveBuffer::create(0);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(to_string(zero.error()), "power-grid objective capacity must be positive");
    const auto over = PowerGridObjectiveBuffer::create(65541);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(to_string(over.error()), "power-grid objective capacity exceeds 65540");
    EXPECT_EQ(PowerGridObjectiveBuffer::create(65540)->capacity(), 65540u);
    // The overflow message is checked on a hand-made error, since no projection in these tests
    // produces one.
    EXPECT_EQ(to_string(ObjectiveBufferError{.kind = ObjectiveBufferErrorKind::ProjectionOverflow,
                                             .capacity = 14}),
              "power-grid objective projection exceeded its proven 14-entry bound");
}

TEST(ObjectiveBuffer, TooSmallABufferKeepsItsContents) {
    testing::TopologyBuilder b;
    const SocketIndex root_a = b.root(0, 0);
    const SocketIndex root_b = b.root(1000, 0);
    const SocketIndex r1 = b.relay(100, 0);
    const SocketIndex r2 = b.relay(0, 100);
    const SocketIndex r3 = b.relay(900, 0);
    const SocketIndex r4 = b.relay(1000, 100);
    b.edge(root_a, r1).edge(root_a, r2).edge(root_b, r3).edge(root_b, r4).edge(r1, r3);
    b.hangar(PhysicalSide::A, root_a).hangar(PhysicalSide::B, root_b);
    MatchScenario small(testing::roomy_rules(), SideAssignment::Normal,
                        b.compile(testing::roomy_rules()));
    // The six-socket arena fits into 13 entries and gives the buffer contents that the refusal
    // below must preserve.
    PowerGridObjectiveBuffer buffer = buffer_of(13);
    ASSERT_TRUE(small.match().project_objectives(Team::A, buffer).has_value());
    const std::vector<PowerGridObjective> before(buffer.entries().begin(), buffer.entries().end());
    ASSERT_FALSE(before.empty());

    MatchScenario lane;
    // Capacity is checked against the worst case and not the actual outcome: the untouched lane
    // arena yields three objectives, yet it asks for 14 entries. The check comes before anything
    // is written, so the buffer still holds the first projection.
    const auto refused = lane.match().project_objectives(Team::A, buffer);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(
        refused.error(),
        (ObjectiveBufferError{
            .kind = ObjectiveBufferErrorKind::InsufficientCapacity, .required = 14, .actual = 13}));
    EXPECT_EQ(to_string(refused.error()),
              "power-grid objective buffer needs 14 entries but owns 13");
    EXPECT_EQ(std::vector<PowerGridObjective>(buffer.entries().begin(), buffer.entries().end()),
              before);
    PowerGridObjectiveBuffer enough = buffer_of(14);
    EXPECT_TRUE(lane.match().project_objectives(Team::A, enough).has_value());
}

TEST(Objectives, OpeningProjection) {
    MatchScenario scenario;
    // With nothing built, a team can expand only to the sockets next to its own root. The patrol
    // of its hangar, at priority 10, closes the list.
    EXPECT_EQ(project(scenario.match(), Team::A),
              (std::vector<PowerGridObjective>{{70, D::expand(s(1))},
                                               {70, D::expand(s(3))},
                                               {10, D::reserve_patrol(PhysicalSide::A)}}));
    EXPECT_EQ(project(scenario.match(), Team::B),
              (std::vector<PowerGridObjective>{{70, D::expand(s(6))},
                                               {70, D::expand(s(7))},
                                               {10, D::reserve_patrol(PhysicalSide::B)}}));
}

TEST(Objectives, ACompleteMatchProjectsNothing) {
    PowerGridRules rules = testing::roomy_rules();
    // A base duration of one tick completes the match at the first tick. Projecting then still
    // succeeds, but with an empty list.
    rules.base_match_duration_ticks = 1;
    MatchScenario scenario(rules);
    scenario.tick();
    EXPECT_TRUE(project(scenario.match(), Team::A).empty());
}

TEST(Objectives, AttackHangarOnceTheEnemyHangarIsOpen) {
    MatchScenario scenario;
    EXPECT_FALSE(find(project(scenario.match(), Team::A), ObjectiveKind::AttackHangar));
    // Two separate causes open a hangar. Zero health does so at once; with health back at 3000,
    // the end of the grace period does, since team B has no defence branch.
    scenario.hangar(PhysicalSide::B).health = 0;
    const auto attack = find(project(scenario.match(), Team::A), ObjectiveKind::AttackHangar);
    ASSERT_TRUE(attack.has_value());
    EXPECT_EQ(*attack, (PowerGridObjective{100, D::attack_hangar(PhysicalSide::B)}));
    scenario.hangar(PhysicalSide::B).health = 3000;
    scenario.tick_until(900);  // B built nothing: exposed
    EXPECT_TRUE(find(project(scenario.match(), Team::A), ObjectiveKind::AttackHangar));
}

TEST(Objectives, CutWeightsStatusesAndPriorities) {
    MatchScenario scenario;
    for (const std::uint16_t socket : {6, 8, 9})
        scenario.stage_relay(s(socket), Team::B);
    scenario.stage(s(4), Team::B, PowerGridStructureKind::PowerCore);
    scenario.stage_relay(s(2), Team::B);
    const auto objectives = project(scenario.match(), Team::A);
    // Status outweighs weight here: the exposed relays of weight 4 get 93, while the screened
    // relays of weight 6 get only 88. The power core of weight 4 stands at 86.
    EXPECT_EQ(find(objectives, ObjectiveKind::Cut, s(4)),
              (PowerGridObjective{86, D::cut(s(4), 4, CutStatus::PowerCore, false)}));
    EXPECT_EQ(find(objectives, ObjectiveKind::Cut, s(2)),
              (PowerGridObjective{93, D::cut(s(2), 4, CutStatus::ExposedRelay, false)}));
    EXPECT_EQ(find(objectives, ObjectiveKind::Cut, s(9)),
              (PowerGridObjective{93, D::cut(s(9), 4, CutStatus::ExposedRelay, false)}));
    EXPECT_EQ(find(objectives, ObjectiveKind::Cut, s(8)),
              (PowerGridObjective{88, D::cut(s(8), 6, CutStatus::ScreenedRelay, false)}));
    EXPECT_EQ(find(objectives, ObjectiveKind::Cut, s(6)),
              (PowerGridObjective{88, D::cut(s(6), 6, CutStatus::ScreenedRelay, false)}));

    MatchScenario lone;
    // As team B's only structure the core has weight 0 and priority 80, against 4 and 86 in the
    // larger network above.
    lone.stage(s(4), Team::B, PowerGridStructureKind::PowerCore);
    EXPECT_EQ(find(project(lone.match(), Team::A), ObjectiveKind::Cut, s(4)),
              (PowerGridObjective{80, D::cut(s(4), 0, CutStatus::PowerCore, false)}));
    lone.stage_relay(s(7), Team::B);
    // Power is removed by hand after staging, so the relay is classed as unpowered. It gets 80,
    // where an exposed relay of the same weight got 93.
    lone.socket(s(7)).powered = false;
    EXPECT_EQ(find(project(lone.match(), Team::A), ObjectiveKind::Cut, s(7)),
              (PowerGridObjective{80, D::cut(s(7), 4, CutStatus::UnpoweredRelay, false)}));
}

TEST(Objectives, DesignatedTargetsTopEvenADominantTeam) {
    MatchScenario scenario;
    scenario.register_ship("a", Team::A, 900, 500);
    // Holding these seven relays makes team A dominant, which lifts the cut of the exposed relay
    // from 93 to 96. Designation sets it to 98 with or without dominance, so the two do not add
    // up.
    for (const std::uint16_t socket : {1, 2, 3, 4, 9, 8, 7})
        scenario.stage_relay(s(socket), Team::A);
    scenario.stage_relay(s(6), Team::B);
    EXPECT_EQ(find(project(scenario.match(), Team::A), ObjectiveKind::Cut, s(6))->priority, 96u);
    ASSERT_TRUE(scenario.match().request_tactical_designation("a", Team::A, true, s(6), 1));
    EXPECT_EQ(find(project(scenario.match(), Team::A), ObjectiveKind::Cut, s(6)),
              (PowerGridObjective{98, D::cut(s(6), 4, CutStatus::ExposedRelay, true)}));
    // One socket fewer and the team no longer dominates.
    scenario.socket(s(7)) = SocketState{};
    EXPECT_EQ(find(project(scenario.match(), Team::A), ObjectiveKind::Cut, s(6))->priority, 98u);
    // Passing false withdraws the designation, here with a last argument higher than the first
    // request's. With dominance gone as well, the cut falls back to 93.
    ASSERT_TRUE(scenario.match().request_tactical_designation("a", Team::A, false, s(6), 2));
    EXPECT_EQ(find(project(scenario.match(), Team::A), ObjectiveKind::Cut, s(6))->priority, 93u);
}

TEST(Objectives, StructureDefenceAtTheAlertRadius) {
    MatchScenario scenario;
    scenario.stage_relay(s(1), Team::A);
    scenario.stage_relay(s(2), Team::A);
    scenario.socket(s(1)).relay_shield_health = 6000;
    // The ship stands exactly 600 from relay 1, which still counts as a threat, while 601 further
    // down does not. Relay 2 lies out of range and gets no objective.
    scenario.register_ship("b", Team::B, 100, 600);
    EXPECT_EQ(find(project(scenario.match(), Team::A), ObjectiveKind::DefendStructure, s(1)),
              (PowerGridObjective{95, D::defend_structure(s(1))}));
    EXPECT_FALSE(find(project(scenario.match(), Team::A), ObjectiveKind::DefendStructure, s(2)));
    scenario.socket(s(1)).relay_shield_health = 0;
    scenario.socket(s(1)).health = 2975;  // (0 + 2975) * 1000 = 350 * 8500
    // At 35 percent or less of full shield plus hull, 6000 + 2500 = 8500, the priority rises from
    // 95 to 105. Equality counts: 2975 is exactly the limit, and 2976 is just above it and stays
    // at 95.
    EXPECT_EQ(
        find(project(scenario.match(), Team::A), ObjectiveKind::DefendStructure, s(1))->priority,
        105u);
    scenario.socket(s(1)).health = 2976;
    EXPECT_EQ(
        find(project(scenario.match(), Team::A), ObjectiveKind::DefendStructure, s(1))->priority,
        95u);
    scenario.move("b", 100, 601);
    EXPECT_FALSE(find(project(scenario.match(), Team::A), ObjectiveKind::DefendStructure, s(1)));
    ASSERT_TRUE(scenario.command("b", command::DestroyShip{Team::B}));
    scenario.ship("b").position = PlanarPosition{100, 0};  // inactive ships threaten nothing
    EXPECT_FALSE(find(project(scenario.match(), Team::A), ObjectiveKind::DefendStructure, s(1)));
}

// Two hangars `separation_x`, `separation_z` apart, each with its two relay branches; the relay
// of team A stands at (0, 0), away from both hangars.
PowerGridTopology arena_of_separation(std::int32_t separation_x, std::int32_t separation_z) {
    testing::TopologyBuilder b;
    // Added first so that it is socket 0, the index the test stages and queries. As it stands at
    // the origin, enemy offsets from it can be used directly as ship positions.
    const SocketIndex guarded = b.relay(0, 0);
    const SocketIndex root_a = b.root(-10, -1000);
    const SocketIndex root_b = b.root(-10 + separation_x, -1000 + separation_z);
    const SocketIndex a1 = b.relay(-20, -1000);
    const SocketIndex a2 = b.relay(-30, -1000);
    const SocketIndex b1 = b.relay(-20 + separation_x, -1000 + separation_z);
    const SocketIndex b2 = b.relay(-30 + separation_x, -1000 + separation_z);
    b.edge(root_a, a1).edge(root_a, a2).edge(root_b, b1).edge(root_b, b2).edge(a1, guarded);
    b.edge(guarded, b1);
    b.hangar(PhysicalSide::A, root_a).hangar(PhysicalSide::B, root_b);
    return b.compile(PowerGridRules::defaults());
}

TEST(Objectives, AThreatIsNeverFartherThanTwoThirdsOfTheHangarSeparation) {
    // Neighbouring rows put the enemy just inside and just outside the limit, which is the smaller
    // of 600 and two thirds of the hangar separation.
    struct Case {
        std::int32_t separation_x;
        std::int32_t separation_z;
        std::int32_t enemy_x;  // from the guarded relay
        std::int32_t enemy_z;
        bool threatened;
    };
    // The diagonal rows rest on whole-number triangles: (180, 240) is 300 apart, which gives a
    // limit of 200, and (120, 160) is exactly 200 away. At (121, 160) the squared distance is
    // 40241, above 40000, so the threat ends.
    const Case cases[] = {
        // Hangars far enough apart: the full alert radius of 600.
        {1000, 0, 0, 600, true},
        {1000, 0, 0, 601, false},
        {912, 0, 600, 0, true},  // two thirds is 608: the radius stays 600
        {912, 0, 0, 601, false},
        {900, 0, 0, 600, true},  // two thirds is exactly 600
        {900, 0, 0, 601, false},
        {899, 0, 0, 599, true},  // 599.33: whole units inside it
        {899, 0, 0, 600, false},
        // Hangars 300 apart: threats end at 200.
        {300, 0, 0, 200, true},
        {300, 0, 0, 201, false},
        {300, 0, 0, 600, false},
        {301, 0, 200, 0, true},  // 200.67
        {301, 0, 0, 201, false},
        {302, 0, 0, 201, true},  // 201.33
        {302, 0, 0, 202, false},
        // Distances are planar, whatever the direction of the hangars.
        {180, 240, 120, 160, true},
        {180, 240, 121, 160, false},
        {-240, 180, -160, -120, true},
        {-240, 180, -160, -121, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("hangars ({}, {}) apart, enemy at ({}, {})", c.separation_x,
                                 c.separation_z, c.enemy_x, c.enemy_z));
        // The separation is part of the topology, so each row needs a match of its own.
        MatchScenario scenario(testing::roomy_rules(), SideAssignment::Normal,
                               arena_of_separation(c.separation_x, c.separation_z));
        scenario.stage_relay(s(0), Team::A);
        scenario.register_ship("b", Team::B, c.enemy_x, c.enemy_z);
        EXPECT_EQ(find(project(scenario.match(), Team::A), ObjectiveKind::DefendStructure, s(0))
                      .has_value(),
                  c.threatened);
    }
}

TEST(Objectives, RecoverTakesPrecedenceOverExpand) {
    MatchScenario scenario;
    scenario.stage_relay(s(1), Team::A);
    // One branch stands when the grace period ends, so hangar A is vulnerable. Its missing branch,
    // socket 3, becomes a recover objective at 90 instead of an expansion at 70. Socket 2 is not
    // next to the root and remains an expansion.
    scenario.tick_until(900);
    const auto objectives = project(scenario.match(), Team::A);
    EXPECT_EQ(find(objectives, ObjectiveKind::Recover, s(3)),
              (PowerGridObjective{90, D::recover(s(3), PhysicalSide::A)}));
    EXPECT_FALSE(find(objectives, ObjectiveKind::Expand, s(3)));
    EXPECT_EQ(find(objectives, ObjectiveKind::Expand, s(2)),
              (PowerGridObjective{70, D::expand(s(2))}));
    // A vulnerable hangar gets a defence objective at 85 even with no enemy near.
    EXPECT_EQ(find(objectives, ObjectiveKind::DefendHangar),
              (PowerGridObjective{85, D::defend_hangar(PhysicalSide::A)}));
    // Fortified again: no recover scan, the socket is an expansion.
    scenario.stage_relay(s(3), Team::A);
    EXPECT_FALSE(find(project(scenario.match(), Team::A), ObjectiveKind::DefendHangar));
}

TEST(Objectives, HangarDefencePriorities) {
    MatchScenario scenario;
    scenario.tick_until(900);  // A has no branch: exposed
    // With no branch standing and no enemy near, being exposed does not produce the objective by
    // itself. It takes a ship within 600 of the hangar, and the priority is then 105.
    EXPECT_FALSE(find(project(scenario.match(), Team::A), ObjectiveKind::DefendHangar));
    scenario.register_ship("b", Team::B, 0, 600);
    EXPECT_EQ(find(project(scenario.match(), Team::A), ObjectiveKind::DefendHangar)->priority,
              105u);
    scenario.move("b", 0, 601);
    EXPECT_FALSE(find(project(scenario.match(), Team::A), ObjectiveKind::DefendHangar));
    // The ship is still outside the radius, so zero health alone brings the objective back.
    scenario.hangar(PhysicalSide::A).health = 0;
    EXPECT_EQ(find(project(scenario.match(), Team::A), ObjectiveKind::DefendHangar)->priority,
              105u);
}

TEST(Objectives, SortedByRankSocketAndHangar) {
    MatchScenario scenario;
    scenario.stage_relay(s(1), Team::A);
    scenario.stage_relay(s(6), Team::B);
    scenario.stage_relay(s(8), Team::B);
    scenario.tick_until(900);
    scenario.hangar(PhysicalSide::B).health = 0;
    // At (100, 300) the ship is within 600 of both relay 1 and hangar A, so it alone causes a
    // structure defence and a hangar defence.
    scenario.register_ship("b", Team::B, 100, 300);
    const auto objectives = project(scenario.match(), Team::A);
    // The second number is the socket or, for the kinds without one, the hangar: 0 for side A and
    // 1 for side B.
    std::vector<std::pair<ObjectiveKind, std::uint16_t>> order;
    for (const PowerGridObjective& o : objectives) {
        order.emplace_back(o.directive.kind,
                           o.directive.kind == ObjectiveKind::DefendHangar ||
                                   o.directive.kind == ObjectiveKind::AttackHangar ||
                                   o.directive.kind == ObjectiveKind::ReservePatrol
                               ? static_cast<std::uint16_t>(o.directive.hangar)
                               : o.directive.socket.value);
    }
    using K = ObjectiveKind;
    // Kind decides first, then the socket, and priority plays no part: the expansion at 70 leads,
    // while the attack on the hangar at 100 comes next to last. The front entry is therefore not
    // the most urgent one.
    EXPECT_EQ(order, (std::vector<std::pair<ObjectiveKind, std::uint16_t>>{
                         {K::Expand, 2},
                         {K::DefendStructure, 1},
                         {K::DefendHangar, 0},
                         {K::Cut, 6},
                         {K::Cut, 8},
                         {K::Recover, 3},
                         {K::AttackHangar, 1},
                         {K::ReservePatrol, 0},
                     }));
}

TEST(ObjectiveBuffer, SortMatchesAStableSortAtEverySize) {
    // States the expected order apart from the buffer's own code: rank by kind, then socket, then
    // hangar. Kinds without a socket use 65535 and kinds without a hangar 255, so within rank 1 a
    // hangar defence follows the structure defences.
    const auto key = [](const PowerGridObjective& o) {
        const D& d = o.directive;
        const std::uint8_t h = static_cast<std::uint8_t>(d.hangar);
        switch (d.kind) {
            case ObjectiveKind::Expand:
                return std::tuple<int, int, int>{0, d.socket.value, 255};
            case ObjectiveKind::DefendStructure:
                return std::tuple<int, int, int>{1, d.socket.value, 255};
            case ObjectiveKind::DefendHangar:
                return std::tuple<int, int, int>{1, 65535, h};
            case ObjectiveKind::Cut:
                return std::tuple<int, int, int>{2, d.socket.value, 255};
            case ObjectiveKind::Recover:
                return std::tuple<int, int, int>{3, d.socket.value, h};
            case ObjectiveKind::AttackHangar:
                return std::tuple<int, int, int>{4, 65535, h};
            case ObjectiveKind::ReservePatrol:
                return std::tuple<int, int, int>{5, 65535, h};
        }
        return std::tuple<int, int, int>{9, 0, 0};
    };
    // The fixed seed makes the generator deliver the same inputs on each run, so a failing size
    // can be reproduced.
    std::mt19937 random(12345);
    for (const std::size_t size : {0, 1, 2, 15, 16, 17, 20, 33, 64, 100, 257, 1000, 4099}) {
        // Size 0 still needs a capacity of 1, because a capacity of zero is refused.
        PowerGridObjectiveBuffer buffer = buffer_of(std::max<std::size_t>(size, 1));
        std::vector<PowerGridObjective> reference;
        for (std::size_t i = 0; i < size; ++i) {
            // Few distinct keys, so equal keys are common; the priority tells duplicates apart.
            const SocketIndex socket{static_cast<std::uint16_t>(random() % 8)};
            const PhysicalSide side = random() % 2 ? PhysicalSide::A : PhysicalSide::B;
            D directive;
            // The choices give 46 distinct keys (8 + 8 + 2 + 8 + 16 + 2 + 2), so sizes from 64 up
            // must contain duplicates.
            switch (random() % 7) {
                case 0:
                    directive = D::expand(socket);
                    break;
                case 1:
                    directive = D::defend_structure(socket);
                    break;
                case 2:
                    directive = D::defend_hangar(side);
                    break;
                case 3:
                    directive = D::cut(socket, 1, CutStatus::PowerCore, false);
                    break;
                case 4:
                    directive = D::recover(socket, side);
                    break;
                case 5:
                    directive = D::attack_hangar(side);
                    break;
                default:
                    directive = D::reserve_patrol(side);
                    break;
            }
            // The insertion index serves as priority and stays unique, as the largest size, 4099,
            // fits into 16 bits. It is not part of the key, so a sort that swapped entries with
            // equal keys would differ from the reference here.
            const PowerGridObjective objective{static_cast<std::uint16_t>(i), directive};
            ASSERT_TRUE(buffer.push(objective));
            reference.push_back(objective);
        }
        std::stable_sort(reference.begin(), reference.end(),
                         [&](const auto& a, const auto& b) { return key(a) < key(b); });
        buffer.sort();
        EXPECT_EQ(std::vector<PowerGridObjective>(buffer.entries().begin(), buffer.entries().end()),
                  reference)
            << size;
    }
}

}  // namespace
}  // namespace objectives_test
}  // namespace drav_simulation::power_grid

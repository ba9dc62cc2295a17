/*
 * Drives a power-grid match through numbered commands and checks the outcome or rejection, the
 * recorded events and the state left behind. A few tests call apply with explicit sequence numbers
 * to probe the numbering itself; the rest use a scenario helper that supplies the number and can
 * also tick the match or edit ships, sockets and hangars directly. Steps within a test build on
 * each other, because commands spend numbers and energy and take up pads and sockets. Many checks
 * sit one unit either side of a limit, so changing a position or an amount usually changes which
 * rule is being tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace commands_test {

namespace {

using testing::MatchScenario;
using RKind = MatchCommandRejectionKind;
using testing::rejection;
using testing::s;

// The match takes only the last number plus one. A command with any other number is refused
// without touching the counter or the ship, while a command with the right number uses it up even
// when its content is then refused.
TEST(MatchCommands, SequenceMustBeOneAboveTheLast) {
    MatchScenario scenario;
    PowerGridMatch& match = scenario.match();
    const auto move = [](std::int32_t x) { return command::MoveShip{x, 0, Team::A}; };
    ASSERT_TRUE(match.apply({"p", 1, command::RegisterShip{500, 500, Team::A}}));
    ASSERT_TRUE(match.apply({"p", 2, move(501)}));
    ASSERT_TRUE(match.apply({"p", 3, move(502)}));
    const auto repeated = match.apply({"p", 3, move(503)});
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(repeated.error(), MatchCommandRejection::out_of_order(4));
    EXPECT_EQ(to_string(repeated.error()), "power-grid command sequence must be 4");
    // Skipping ahead is treated like repeating: with 3 as the last number, both 3 and 5 are
    // answered with the expected 4.
    EXPECT_EQ(match.apply({"p", 5, move(503)}).error(), MatchCommandRejection::out_of_order(4));
    EXPECT_EQ(match.last_command_sequence(), 3u);
    EXPECT_EQ(scenario.ship("p").position.x, 502);
    // Accepting 4 here shows that the two refusals above left that number free.
    ASSERT_TRUE(match.apply({"p", 4, move(504)}));

    // A refused command spends its number all the same.
    EXPECT_EQ(match.apply({"nobody", 5, move(0)}).error(), rejection(RKind::ActorMissing));
    // Number 5 went to the unknown actor's refused command, so reusing it is out of order and 6
    // comes next, although no ship moved.
    EXPECT_EQ(match.apply({"p", 5, move(505)}).error(), MatchCommandRejection::out_of_order(6));
    EXPECT_TRUE(match.apply({"p", 6, move(506)}));
}

// The counter is an unsigned 64-bit value, but numbering tops out at 2^63 - 1 and then returns to
// 1. Zero is not handed out: as a last number it leads to 1, just as the top does.
TEST(MatchCommands, NumberingRestartsAtOneAfterTheSignedMaximum) {
    constexpr std::uint64_t kTop = (std::uint64_t{1} << 63) - 1;
    EXPECT_EQ(next_command_sequence(0), 1u);
    EXPECT_EQ(next_command_sequence(kTop - 1), kTop);
    EXPECT_EQ(next_command_sequence(kTop), 1u);
    // A last number above the top, here with all 64 bits set, also leads to 1 and does not
    // overflow to 0.
    EXPECT_EQ(next_command_sequence(~std::uint64_t{0}), 1u);

    MatchScenario scenario;
    PowerGridMatch& match = scenario.match();
    // The counter is set directly because it could not be reached by applying commands one at a
    // time.
    PowerGridMatchTestAccess::set_last_command_sequence(match, kTop - 1);
    ASSERT_TRUE(match.apply({"p", kTop, command::RegisterShip{500, 500, Team::A}}));
    // kTop + 1 still fits the unsigned type, so it is the restart rule that turns it away. The
    // refusal names 1 and leaves it free for the next line.
    EXPECT_EQ(match.apply({"p", kTop + 1, command::MoveShip{1, 1, Team::A}}).error(),
              MatchCommandRejection::out_of_order(1));
    ASSERT_TRUE(match.apply({"p", 1, command::MoveShip{1, 1, Team::A}}));
    EXPECT_EQ(match.last_command_sequence(), 1u);
}

// Once the match is over, a well-numbered command gets MatchComplete but still counts:
// registration took number 1 and the refused move took 2.
TEST(MatchCommands, ACompleteMatchRefusesButSpendsTheNumber) {
    PowerGridRules rules = testing::roomy_rules();
    rules.base_match_duration_ticks = 3;
    MatchScenario scenario(rules);
    scenario.register_ship("p", Team::A, 500, 500);
    scenario.tick(3);
    ASSERT_TRUE(scenario.match().complete());
    EXPECT_EQ(scenario.command("p", command::MoveShip{1, 1, Team::A}).error(),
              rejection(RKind::MatchComplete));
    EXPECT_EQ(scenario.match().last_command_sequence(), 2u);
    EXPECT_EQ(to_string(rejection(RKind::MatchComplete)), "power-grid match is complete");
}

// An event records the tick it happened on and the number of the last command at that moment,
// whether a command or a tick caused it.
TEST(MatchCommands, EventsCarryTheCommandSequenceAndTheTick) {
    MatchScenario scenario;
    scenario.tick(4);
    const ActorHandle handle = scenario.register_ship("p", Team::A, 10, 0);
    // This second registration makes the build command number 3, which keeps the sequence distinct
    // from the tick, 4, in the expected event.
    scenario.register_ship("q", Team::A, 10, 20);
    ASSERT_TRUE(scenario.command(
        "p", command::BeginConstruction{s(1), PowerGridStructureKind::Relay, Team::A}));
    const auto started = scenario.events_of(MatchEventKind::ConstructionStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (MatchEvent{4, 3, 0, MatchEventTarget::of_socket(s(1)),
                                      MatchEventKind::ConstructionStarted, Team::A, handle}));
    // Construction takes 90 ticks, so it completes on tick 4 + 90 = 94. The sequence is still 3
    // because no command came in between, and the event has no actor because a tick finished the
    // work.
    scenario.tick(90);
    const auto complete = scenario.events_of(MatchEventKind::ConstructionComplete);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0],
              (MatchEvent{94, 3, 0, MatchEventTarget::of_socket(s(1)),
                          MatchEventKind::ConstructionComplete, Team::A, std::nullopt}));
}

// The ring holds 512 events. One registration and 512 hits make 513, so the registration is
// dropped and the run starts at the event of command 2.
TEST(MatchCommands, TheEventRingKeepsTheNewest) {
    MatchScenario scenario(PowerGridRules::defaults());
    scenario.register_ship("p", Team::A, 500, 500);
    scenario.stage_relay(s(6), Team::B);
    scenario.stage_relay(s(8), Team::B);
    // A shield of 6000 outlasts 512 hits of one point, so each hit is absorbed and gives the same
    // kind of event.
    scenario.socket(s(6)).relay_shield_health = 6000;
    for (int i = 0; i < 512; ++i) {
        ASSERT_TRUE(scenario.command("p", command::DamageStructure{s(6), 1, Team::A}));
    }
    const MatchEventRuns runs = scenario.match().events();
    ASSERT_EQ(runs.size(), 512u);
    // The 513th event overwrote the oldest slot, so the contents come as two runs: 511 events up
    // to the end of the storage and then the one that wrapped. Indexing runs across both in order
    // of age.
    EXPECT_EQ(runs.older.size(), 511u);
    EXPECT_EQ(runs.newer.size(), 1u);
    EXPECT_EQ(runs[0].kind, MatchEventKind::RelayShieldDamaged);
    EXPECT_EQ(runs[0].sequence, 2u);
    EXPECT_EQ(runs[511].sequence, 513u);
    EXPECT_EQ(runs[511].absorbed_damage, 1u);
    EXPECT_EQ(scenario.socket(s(6)).relay_shield_health, 6000u - 512u);
}

// A ship that asks for a spot in a pad's lane is put on a free pad, searched from the side's
// cursor. With no pad free it is still registered, at the requested spot, but inactive.
TEST(MatchCommands, RegistrationTakesPadsInCursorOrder) {
    MatchScenario scenario;
    PowerGridMatch& match = scenario.match();
    const auto first = scenario.command("a1", command::RegisterShip{0, -100, Team::A});
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<outcome::ShipRegistered>(*first),
              (outcome::ShipRegistered{Registration::Added, ActorHandle{0}, true}));
    EXPECT_EQ(scenario.ship("a1").position, (PlanarPosition{0, -100}));
    // The ship asked for the exact position of a free pad, so it was taken as asked and the cursor
    // did not move.
    EXPECT_EQ(match.staging_cursor(PhysicalSide::A), 0u);

    // The first pad is occupied, so the same request lands on the second one at x = 40. The home
    // position still equals the point that was asked for.
    const auto second = scenario.command("a2", command::RegisterShip{0, -100, Team::A});
    EXPECT_TRUE(std::get<outcome::ShipRegistered>(*second).active);
    EXPECT_EQ(scenario.ship("a2").position, (PlanarPosition{40, -100}));
    EXPECT_EQ(scenario.ship("a2").home, (PlanarPosition{0, -100}));
    EXPECT_EQ(match.staging_cursor(PhysicalSide::A), 0u);  // index 1 + 1 wraps to 0

    // Both pads are taken now. The ship gets handle 2 and a place in the fleet, but it overlaps
    // a1's position and stays inactive.
    const auto third = scenario.command("a3", command::RegisterShip{0, -100, Team::A});
    EXPECT_EQ(std::get<outcome::ShipRegistered>(*third),
              (outcome::ShipRegistered{Registration::Added, ActorHandle{2}, false}));
    EXPECT_EQ(scenario.ship("a3").position, (PlanarPosition{0, -100}));

    // Away from every lane the ship starts where it was asked to.
    const auto free = scenario.command("a4", command::RegisterShip{300, 300, Team::A});
    EXPECT_TRUE(std::get<outcome::ShipRegistered>(*free).active);
    EXPECT_EQ(scenario.ship("a4").position, (PlanarPosition{300, 300}));

    // The inactive a3 is announced like the others, so a ShipRegistered event does not mean that
    // the ship is active.
    const auto registered = scenario.events_of(MatchEventKind::ShipRegistered);
    ASSERT_EQ(registered.size(), 4u);
    EXPECT_EQ(registered[2].actor, ActorHandle{2});
    EXPECT_EQ(registered[2].team, Team::A);
    EXPECT_EQ(registered[2].target, MatchEventTarget::none());
}

// With the sides swapped, team A starts from the hangar at x = 1000. Its second pad lies at 960,
// so the pads step towards lower x here, where the other side steps from 0 to 40.
TEST(MatchCommands, SwappedSidesUseTheOtherHangarsPads) {
    MatchScenario scenario(testing::roomy_rules(), SideAssignment::Swapped);
    scenario.register_ship("a1", Team::A, 1000, -100);
    scenario.register_ship("a2", Team::A, 1000, -100);
    EXPECT_EQ(scenario.ship("a2").position, (PlanarPosition{960, -100}));
}

// A ship is in the lane up to 36 units ahead of the pad, 12 behind it and 14 to either side,
// limits included. For the pad at z = -100 that means z from -136 to -88 and x from -14 to 14.
TEST(MatchCommands, PadLaneBounds) {
    struct Row {
        std::int32_t x, z;
        bool in_lane;
    };
    // Pad (0, -100) faces -z: ahead is -z.
    const std::vector<Row> rows = {
        {0, -136, true},   {0, -137, false}, {14, -100, true}, {-14, -100, true},
        {15, -100, false}, {0, -88, true},   {0, -87, false},  {-14, -136, true},
    };
    // Each row needs a fresh match in which both pads are occupied. Only then does being in the
    // lane show in the outcome: a probe inside it finds no pad and is inactive, while one outside
    // starts active. Either way it stays at the requested position.
    for (const Row& row : rows) {
        MatchScenario scenario;
        scenario.register_ship("a1", Team::A, 0, -100);
        scenario.register_ship("a2", Team::A, 40, -100);  // both pads now taken
        const auto probe = scenario.command("a3", command::RegisterShip{row.x, row.z, Team::A});
        ASSERT_TRUE(probe);
        EXPECT_EQ(std::get<outcome::ShipRegistered>(*probe).active, !row.in_lane)
            << row.x << "," << row.z;
        EXPECT_EQ(scenario.ship("a3").position, (PlanarPosition{row.x, row.z}));
    }
}

// Registering a known actor again moves it and keeps its handle, but records no event. It does not
// activate the ship either: a3 stays inactive although (700, 700) is clear of the pads. Changing
// team this way is refused.
TEST(MatchCommands, ReRegisteringRefreshesWithoutAnEvent) {
    MatchScenario scenario;
    scenario.register_ship("a1", Team::A, 0, -100);
    scenario.register_ship("a2", Team::A, 40, -100);
    scenario.register_ship("a3", Team::A, 0, -100);  // inactive: both pads taken
    const std::size_t events = scenario.events().size();
    const auto refreshed = scenario.command("a3", command::RegisterShip{700, 700, Team::A});
    EXPECT_EQ(std::get<outcome::ShipRegistered>(*refreshed),
              (outcome::ShipRegistered{Registration::Refreshed, ActorHandle{2}, false}));
    EXPECT_EQ(scenario.ship("a3").position, (PlanarPosition{700, 700}));
    EXPECT_EQ(scenario.events().size(), events);
    EXPECT_EQ(scenario.command("a3", command::RegisterShip{0, 0, Team::B}).error(),
              rejection(RKind::ActorTeamMismatch));
}

// The capacity check has to come before the pad cursor is changed, or a refused ship would shift
// where the next one is placed. The last argument limits this fleet to two ships.
TEST(MatchCommands, AFullFleetIsRefusedWithoutMovingTheCursor) {
    MatchScenario scenario(testing::roomy_rules(), SideAssignment::Normal, std::nullopt, 2);
    scenario.register_ship("a1", Team::A, 500, 500);
    scenario.register_ship("b1", Team::B, 600, 600);
    // In the first pad's lane but not on it: the cursor would move on to 1.
    const auto full = scenario.command("a2", command::RegisterShip{0, -110, Team::A});
    EXPECT_EQ(full.error(), rejection(RKind::FleetCapacityReached));
    EXPECT_EQ(to_string(full.error()), "power-grid fleet is full");
    EXPECT_EQ(scenario.match().staging_cursor(PhysicalSide::A), 0u);

    // The same request in a match with room is the control: (0, -110) is 10 units ahead of the
    // pad, so the ship is moved onto it and the cursor advances to 1. Without this the unchanged 0
    // above would prove little.
    MatchScenario roomy;
    roomy.register_ship("a2", Team::A, 0, -110);
    EXPECT_EQ(roomy.ship("a2").position, (PlanarPosition{0, -100}));
    EXPECT_EQ(roomy.match().staging_cursor(PhysicalSide::A), 1u);
}

TEST(MatchCommands, MovingAndSpendingNeedAnActiveShip) {
    MatchScenario scenario;
    // The first two ships fill both pads, which is how the third comes to be inactive.
    scenario.register_ship("a1", Team::A, 0, -100);
    scenario.register_ship("a2", Team::A, 40, -100);
    scenario.register_ship("idle", Team::A, 0, -100);
    EXPECT_EQ(scenario.command("idle", command::MoveShip{1, 1, Team::A}).error(),
              rejection(RKind::ActorInactive));
    EXPECT_EQ(scenario.command("a1", command::MoveShip{1, 1, Team::B}).error(),
              rejection(RKind::ActorTeamMismatch));
    EXPECT_EQ(scenario.command("idle", command::SpendEnergy{1, Team::A}).error(),
              rejection(RKind::ActorInactive));
    // Reserved energy cannot be spent. With 100000 in total and 8000 reserved, 92000 is available:
    // 92001 is refused, and spending exactly 92000 leaves the reserve untouched.
    scenario.ship("a1").reserved_energy_milli = 8000;
    EXPECT_EQ(scenario.command("a1", command::SpendEnergy{92001, Team::A}).error(),
              rejection(RKind::InsufficientEnergy));
    ASSERT_TRUE(scenario.command("a1", command::SpendEnergy{92000, Team::A}));
    EXPECT_EQ(scenario.ship("a1").energy_milli, 8000u);
}

// Walks one ship through the refusals in turn. Socket 1 lies at (100, 0) and the reach is 90 units
// inclusive, so x = 9 is one unit short and x = 10 is just enough.
TEST(MatchCommands, ConstructionChecksReachRangeAndCost) {
    MatchScenario scenario;
    const ActorHandle handle = scenario.register_ship("p", Team::A, 9, 0);
    const command::BeginConstruction relay_at_1{s(1), PowerGridStructureKind::Relay, Team::A};
    EXPECT_EQ(scenario.command("p", relay_at_1).error(), rejection(RKind::OutOfRange));
    EXPECT_EQ(
        scenario
            .command("p", command::BeginConstruction{s(10), PowerGridStructureKind::Relay, Team::A})
            .error(),
        rejection(RKind::TargetInvalid));
    // Socket 0 cannot be built on and gives the same answer as socket 10, which does not exist.
    // The ship stands only 9 units from the origin, so distance is not the reason.
    EXPECT_EQ(
        scenario
            .command("p", command::BeginConstruction{s(0), PowerGridStructureKind::Relay, Team::A})
            .error(),
        rejection(RKind::TargetInvalid));
    scenario.move("p", 10, 0);  // exactly 90 units away
    const auto started = scenario.command("p", relay_at_1);
    ASSERT_TRUE(started);
    EXPECT_EQ(std::get<outcome::ConstructionStarted>(*started).started,
              (ConstructionStarted{s(1), Team::A, PowerGridStructureKind::Relay, 90, 2500}));
    // A relay costs 70000, taken from the full 100000 as soon as construction starts.
    EXPECT_EQ(scenario.ship("p").energy_milli, 30000u);
    const auto events = scenario.events_of(MatchEventKind::ConstructionStarted);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].actor, handle);
    // The socket is already taken, yet the answer is about energy: 30000 does not cover 70000, and
    // that is reported ahead of occupancy. Once the energy is refilled, the same command gives
    // TargetOccupied.
    EXPECT_EQ(scenario.command("p", relay_at_1).error(), rejection(RKind::InsufficientEnergy));
    scenario.ship("p").energy_milli = 100000;
    EXPECT_EQ(scenario.command("p", relay_at_1).error(), rejection(RKind::TargetOccupied));
    // From here the ship is near enough to socket 2 for the later checks to speak. A power core
    // does not suit that socket, and a relay does but lies outside the team's construction reach.
    scenario.move("p", 150, 0);
    EXPECT_EQ(scenario
                  .command("p", command::BeginConstruction{s(2), PowerGridStructureKind::PowerCore,
                                                           Team::A})
                  .error(),
              rejection(RKind::StructureIncompatible));
    EXPECT_EQ(
        scenario
            .command("p", command::BeginConstruction{s(2), PowerGridStructureKind::Relay, Team::A})
            .error(),
        rejection(RKind::OutOfConstructionReach));
    // None of the refusals since the refill has charged the ship.
    EXPECT_EQ(scenario.ship("p").energy_milli, 100000u);
}

// The cost is compared with energy minus reserve. 78000 - 8001 = 69999 falls one short of the
// relay's 70000; with 8000 reserved it fits exactly, and what remains is the reserve.
TEST(MatchCommands, ConstructionCostIsCheckedAgainstAvailableEnergy) {
    MatchScenario scenario;
    scenario.register_ship("p", Team::A, 0, 20);
    scenario.ship("p").energy_milli = 78000;
    scenario.ship("p").reserved_energy_milli = 8001;
    const command::BeginConstruction relay_at_3{s(3), PowerGridStructureKind::Relay, Team::A};
    EXPECT_EQ(scenario.command("p", relay_at_3).error(), rejection(RKind::InsufficientEnergy));
    scenario.ship("p").reserved_energy_milli = 8000;
    ASSERT_TRUE(scenario.command("p", relay_at_3));
    EXPECT_EQ(scenario.ship("p").energy_milli, 8000u);
}

// A ship inside a socket's deployment exclusion blocks building there, even when it belongs to the
// other team and stands on the very edge.
TEST(MatchCommands, AShipInTheDeploymentBayBlocksConstruction) {
    testing::TopologyBuilder builder = testing::lane_builder();
    PowerGridTopologySpec spec = builder.spec();
    // The zone reaches 5000 thousandths of a unit, which is 5 ship units, from the socket in x and
    // z. Around (100, 0) that puts its corner at (105, 5), and x = 106 is outside.
    spec.sockets[1].deployment_exclusion = PowerGridDeploymentExclusion{0, 0, 5000, 5000};
    PowerGridTopology topology = *PowerGridTopologySpec::validate(spec, testing::roomy_rules());
    MatchScenario scenario(testing::roomy_rules(), SideAssignment::Normal, std::move(topology));
    scenario.register_ship("builder", Team::A, 20, 0);
    scenario.register_ship("b", Team::B, 105, 5);  // on the bay's corner
    const command::BeginConstruction relay_at_1{s(1), PowerGridStructureKind::Relay, Team::A};
    EXPECT_EQ(scenario.command("builder", relay_at_1).error(),
              rejection(RKind::DeploymentBayBlocked));
    scenario.move("b", 106, 5);
    EXPECT_TRUE(scenario.command("builder", relay_at_1));
}

// Follows a capture of hangar B from its refusals through start and restart to interruption. The
// refusals come in a fixed order: wrong team first, then a hangar that still works, then distance.
TEST(MatchCommands, CaptureCommands) {
    MatchScenario scenario;
    const ActorHandle a = scenario.register_ship("a", Team::A, 1000, 91);
    const ActorHandle b = scenario.register_ship("b", Team::B, 1000, 300);
    const command::StartCapture capture_b{PhysicalSide::B, Team::A};
    EXPECT_EQ(scenario.command("a", command::StartCapture{PhysicalSide::A, Team::A}).error(),
              rejection(RKind::CaptureTeamInvalid));
    // The ship is 91 units away, one too far, but the working hangar is reported first. Only with
    // health at 0 does the distance show.
    EXPECT_EQ(scenario.command("a", capture_b).error(), rejection(RKind::HangarOperational));
    scenario.hangar(PhysicalSide::B).health = 0;
    EXPECT_EQ(scenario.command("a", capture_b).error(), rejection(RKind::OutOfRange));
    scenario.move("a", 1000, 90);
    ASSERT_TRUE(scenario.command("a", capture_b));
    EXPECT_EQ(scenario.match().capture(PhysicalSide::B),
              (HangarCaptureView{0, 0, Team::A, true, a, PhysicalSide::B}));
    const auto started = scenario.events_of(MatchEventKind::CaptureStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].target, MatchEventTarget::of_hangar(PhysicalSide::B));
    scenario.tick(2);
    // The same team starting again keeps its progress.
    ASSERT_TRUE(scenario.command("a", capture_b));
    EXPECT_EQ(scenario.match().capture(PhysicalSide::B).progress_ticks, 2u);

    EXPECT_EQ(scenario.command("a", command::InterruptCapture{PhysicalSide::B, Team::A}).error(),
              rejection(RKind::CaptureTeamInvalid));
    // The capturing team cannot interrupt itself, but the defender can. Ship b does so from 300
    // units away, so the 90-unit limit for starting a capture does not apply here.
    ASSERT_TRUE(scenario.command("b", command::InterruptCapture{PhysicalSide::B, Team::B}));
    EXPECT_FALSE(scenario.match().capture(PhysicalSide::B).team.has_value());
    const auto interrupted = scenario.events_of(MatchEventKind::CaptureInterrupted);
    ASSERT_EQ(interrupted.size(), 1u);
    // The event names the ship and team that interrupted, not those whose capture was lost.
    EXPECT_EQ(interrupted[0].team, Team::B);
    EXPECT_EQ(interrupted[0].actor, b);
    // Nothing in progress: answered, not recorded.
    ASSERT_TRUE(scenario.command("b", command::InterruptCapture{PhysicalSide::B, Team::B}));
    EXPECT_EQ(scenario.events_of(MatchEventKind::CaptureInterrupted).size(), 1u);
}

// Pins how errors from the lower layers become match rejections. The mapping is many to one, so a
// rejection cannot be turned back into the error that caused it.
TEST(MatchCommands, TranslationsOfFleetAndNetworkErrors) {
    using N = NetworkMutationError;
    // A missing socket, the hangar root, a missing structure and invalid damage all become
    // TargetInvalid.
    const std::vector<std::pair<N, RKind>> network = {
        {N::SocketMissing, RKind::TargetInvalid},
        {N::HangarRootImmutable, RKind::TargetInvalid},
        {N::SocketOccupied, RKind::TargetOccupied},
        {N::SocketCoolingDown, RKind::TargetCoolingDown},
        {N::StructureUnsupported, RKind::StructureIncompatible},
        {N::OutOfConstructionReach, RKind::OutOfConstructionReach},
        {N::StructureMissing, RKind::TargetInvalid},
        {N::FriendlyTarget, RKind::FriendlyTarget},
        {N::InvalidDamage, RKind::TargetInvalid},
        {N::HangarProtected, RKind::HangarProtected},
        {N::HangarOperational, RKind::HangarOperational},
    };
    for (const auto& [from, to] : network) {
        EXPECT_EQ(rejection_from(from), rejection(to)) << to_debug_string(from);
    }
    using F = FleetMutationErrorKind;
    // A respawn that is not ready reads as an inactive actor, and a state conflict as a broken
    // invariant; the others keep their meaning.
    const std::vector<std::pair<F, RKind>> fleet = {
        {F::ActorMissing, RKind::ActorMissing},
        {F::ActorTeamMismatch, RKind::ActorTeamMismatch},
        {F::ActorInactive, RKind::ActorInactive},
        {F::CapacityReached, RKind::FleetCapacityReached},
        {F::InsufficientEnergy, RKind::InsufficientEnergy},
        {F::RespawnNotReady, RKind::ActorInactive},
        {F::StateConflict, RKind::InvariantViolation},
    };
    for (const auto& [from, to] : fleet) {
        EXPECT_EQ(rejection_from(FleetMutationError::of(from)), rejection(to));
    }
}

// The texts for a completed match, a full fleet and a wrong sequence number are checked in the
// tests that provoke them.
TEST(MatchCommands, RejectionTexts) {
    const std::vector<std::pair<RKind, std::string>> rows = {
        {RKind::ActorMissing, "power-grid actor is missing"},
        {RKind::ActorTeamMismatch, "power-grid actor belongs to another team"},
        {RKind::ActorInactive, "power-grid actor is inactive"},
        {RKind::TargetInvalid, "power-grid target is invalid"},
        {RKind::TargetOccupied, "power-grid target is occupied"},
        {RKind::TargetCoolingDown, "power-grid target is cooling down"},
        {RKind::StructureIncompatible, "power-grid structure is incompatible with the target"},
        {RKind::OutOfRange, "power-grid target is out of range"},
        {RKind::OutOfConstructionReach, "power-grid target is outside powered construction reach"},
        {RKind::DeploymentBayBlocked, "power-grid deployment bay is blocked"},
        {RKind::InsufficientEnergy, "power-grid actor has insufficient energy"},
        {RKind::FriendlyTarget, "power-grid target is friendly"},
        {RKind::HangarProtected, "power-grid hangar is protected"},
        {RKind::HangarOperational, "power-grid hangar is operational"},
        {RKind::CaptureTeamInvalid, "power-grid capture team is invalid"},
        {RKind::InvariantViolation, "power-grid match invariant was violated"},
    };
    for (const auto& [kind, text] : rows)
        EXPECT_EQ(to_string(rejection(kind)), text);
}

}  // namespace
}  // namespace commands_test
}  // namespace drav_simulation::power_grid

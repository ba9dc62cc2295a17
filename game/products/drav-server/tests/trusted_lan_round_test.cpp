// Round restarts on the same arena: retries with the kept binding, the failed state, the new
// round's eliminations and the idempotent teardown.

#include "arena_loader.h"
#include "trusted_lan_fixture.h"

namespace trusted_lan_round_test {

namespace {

using namespace drav_lan_server_test;
using drav_runtime_test::PhysicsCall;

constexpr float kFrame = 1.0f / 60.0f;

// Starts from a running physical world, because a restart has an old world to destroy before it
// creates the new one.
struct RoundServer : LanServer {
    RoundServer() : LanServer(2) {
        // The result is tested twice because a start can succeed as a call and still hold false,
        // meaning no world came up.
        const auto started = runtime.start_physical_ship_world(physics);
        EXPECT_TRUE(started && *started);
        // Forgets the calls made while setting up, so the tests' counts of created and destroyed
        // worlds begin at zero.
        physics.clear_calls();
    }
    // Refuses the next `count` host world creations (counting from the current call).
    void refuse_world_creations(std::size_t count) {
        // A round start asks for its world right after the old one is destroyed; each refused
        // start changes nothing, so the next attempt's creation is the next call.
        const std::size_t first = physics.call_count() + 1;
        // The offset of one leaves room for the destruction that precedes the first creation. With
        // a cleared call record and a count of 2, first is 1 and the calls numbered 1 and 2 are
        // refused. Call this directly before the restart, since a physics call in between would
        // shift the refusals onto the wrong calls.
        for (std::size_t i = 0; i < count; ++i)
            physics.refuse_call(first + i, drav_host_api::HostPhysicsError::HostFailure);
    }
    // Keeps the log's order, so errors()[0] belongs to the first failed attempt and errors()[1] to
    // the second.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level == drav_host_api::kLogLevelError) out.push_back(line.message);
        return out;
    }
};

TEST(TrustedLanRound, TwoRefusedWorldsThenTheThirdAttemptStartsWithTheKeptBinding) {
    RoundServer lan;
    // A copy taken before the restart, to compare with the binding that is left after two failed
    // attempts and a good one.
    const auto binding = lan.runtime.retained_match;
    lan.server.round_restart = RoundRestartState::MaintenanceRequested;
    lan.refuse_world_creations(2);
    const auto done = lan.server.perform_round_restart_maintenance(lan.host, lan.runtime, kFrame);
    ASSERT_TRUE(done) << to_string(done.error());
    EXPECT_EQ(lan.errors().size(), 2u);
    // rfind with position 0 matches at the start of the text or not at all, so this is a prefix
    // test that leaves the failure's wording free.
    EXPECT_EQ(lan.errors()[0].rfind("[network] trusted round restart attempt=1 failed: ", 0), 0u);
    EXPECT_EQ(lan.errors()[1].rfind("[network] trusted round restart attempt=2 failed: ", 0), 0u);
    // Refused creations are recorded as well: two refused and one granted make three.
    EXPECT_EQ(lan.physics.count(PhysicsCall::CreateWorld), 3u);
    ASSERT_TRUE(lan.runtime.power_grid_match);
    ASSERT_TRUE(lan.runtime.physical_ship_world);
    EXPECT_EQ(lan.runtime.retained_match.player_count, binding.player_count);
    EXPECT_EQ(lan.server.round_restart, RoundRestartState::MaintenanceDone);
    // The generation counts completed restarts, not attempts, so three attempts raise it by one.
    EXPECT_EQ(lan.server.round_generation, 1u);
    EXPECT_FALSE(lan.server.retired_binding);
}

TEST(TrustedLanRound, EveryRefusedWorldGivesFiveAttemptsThenRoundFailedOnEveryUpdate) {
    RoundServer lan;
    lan.server.round_restart = RoundRestartState::MaintenanceRequested;
    // Twenty is well above the five attempts, so no attempt can slip past the refusals and
    // succeed.
    lan.refuse_world_creations(20);
    const auto failed = lan.server.update_with_rotation(lan.host, lan.runtime, kFrame);
    ASSERT_FALSE(failed);
    EXPECT_EQ(lan.errors().size(), 5u);
    EXPECT_EQ(lan.server.round_restart, RoundRestartState::RoundFailed);
    EXPECT_FALSE(lan.runtime.power_grid_match);
    EXPECT_FALSE(lan.runtime.physical_ship_world);
    // Taken after the failure, so that the checks below show later updates neither advance the
    // clock nor reach the physics host.
    const auto ticks = lan.runtime.clock.tick_count;
    const auto calls = lan.physics.call_count();
    for (int i = 0; i < 3; ++i) {
        const auto later = lan.server.update_with_rotation(lan.host, lan.runtime, kFrame);
        ASSERT_FALSE(later);
        EXPECT_EQ(to_string(later.error()), "trusted LAN round restart failed");
    }
    EXPECT_EQ(lan.runtime.clock.tick_count, ticks);
    EXPECT_EQ(lan.physics.call_count(), calls);
}

TEST(TrustedLanRound, MaintenancesLogSequencesOneThenTwoAndTheResumeOnce) {
    RoundServer lan;
    // Each round gets three updates: the first carries out the maintenance, and the others leave
    // room for the resume to be logged and for a wrongly repeated resume to show up as an extra
    // line.
    for (int round = 1; round <= 2; ++round) {
        lan.server.round_restart = RoundRestartState::MaintenanceRequested;
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    }
    std::vector<std::string> rotation;
    // The longest prefix compared below has 66 characters, so a cut at 70 keeps it whole and drops
    // the varying rest of the line.
    for (const auto& line : lan.log.messages())
        if (line.rfind("[rotation-maintenance-v1]", 0) == 0) rotation.push_back(line.substr(0, 70));
    // Two rounds with two phases make four lines. The check is an ASSERT because the indexing
    // below needs all four.
    ASSERT_EQ(rotation.size(), 4u);
    EXPECT_EQ(
        rotation[0].rfind("[rotation-maintenance-v1] phase=complete owner=product sequence=1 ", 0),
        0u);
    EXPECT_EQ(
        rotation[1].rfind("[rotation-maintenance-v1] phase=resumed owner=product sequence=1 ", 0),
        0u);
    EXPECT_EQ(
        rotation[2].rfind("[rotation-maintenance-v1] phase=complete owner=product sequence=2 ", 0),
        0u);
    EXPECT_EQ(
        rotation[3].rfind("[rotation-maintenance-v1] phase=resumed owner=product sequence=2 ", 0),
        0u);
    EXPECT_EQ(lan.server.round_restart, RoundRestartState::RoundIdle);
}

TEST(TrustedLanRound, ANewRoundsEliminationsAreCollectedFromItsFirstSequence) {
    RoundServer lan;
    // Reads combat_world through the runtime at call time, so after a restart it records into the
    // new round's world. An ASSERT in a lambda leaves the lambda alone, not the test.
    const auto kill = [&](std::uint64_t tick) {
        ASSERT_TRUE(lan.runtime.combat_world->record_elimination(
            tick, drav_runtime::CombatWeapon::Plasma, PlayerId{0}, drav_gameplay::Team::A,
            PlayerId{3}, drav_gameplay::Team::B, std::nullopt));
    };
    kill(5);
    kill(6);
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    EXPECT_EQ(lan.server.last_collected_elimination, 2u);
    const auto old_epoch = lan.server.journal.epoch();
    lan.server.round_restart = RoundRestartState::MaintenanceRequested;
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    EXPECT_EQ(lan.server.journal.epoch(), old_epoch + 1);
    // The next kill dereferences the combat world, which the restart has replaced.
    ASSERT_TRUE(lan.runtime.combat_world);
    kill(20);
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    // The new round numbers its eliminations from 1 again. Had the collected mark stayed at 2,
    // this one would count as already seen and be lost.
    EXPECT_EQ(lan.server.last_collected_elimination, 1u);
    const auto frame = lan.server.journal.frame_after(lan.server.journal.epoch(), 0);
    ASSERT_TRUE(frame && *frame);
    // Reading the new epoch from cursor 0 yields the kill at tick 20 alone; those of ticks 5 and 6
    // belong to the old epoch.
    ASSERT_EQ((*frame)->events().size(), 1u);
    EXPECT_EQ((*frame)->events()[0].fields().server_tick, 20u);
}

TEST(TrustedLanRound, TheUpdateThatReturnsToTheLobbyRestartsTheRoundAtOnceWithSwappedSides) {
    RoundServer lan;
    lan.server.lifecycle.phase = OfficialLobbyPhase::PostMatch;
    // A countdown of 1 runs out within the single update below, which then has to do both the
    // return to the lobby and the restart.
    lan.server.lifecycle.countdown = 1;
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    EXPECT_EQ(lan.server.lifecycle.phase, OfficialLobbyPhase::Lobby);
    EXPECT_EQ(lan.server.lifecycle.side_swap, 1);
    EXPECT_EQ(lan.server.round_restart, RoundRestartState::MaintenanceDone);
    ASSERT_TRUE(lan.runtime.power_grid_match);
    EXPECT_EQ(lan.runtime.power_grid_match->side_assignment(),
              drav_simulation::power_grid::SideAssignment::Swapped);
    // The epoch's value after the prefix is left open, so the line is matched by its start and by
    // a later part. Elimination epochs begin at 1, hence 2 after one restart.
    bool restarted = false;
    for (const auto& line : lan.log.messages())
        restarted = restarted ||
                    (line.rfind("[network] trusted round restarted matchEpoch=", 0) == 0 &&
                     line.find(" sideAssignment=Swapped eliminationEpoch=2") != std::string::npos);
    EXPECT_TRUE(restarted);
}

// Differs from the fixture's offer in arena and both digests, so comparing offers tells which one
// the server holds.
drav_protocol::MapOffer other_offer() {
    auto fields = offer().fields();
    fields.arena_id = *drav_protocol::ProtocolText<128>::try_new("iron-meridian");
    fields.gameplay = digest('e');
    fields.artifact = digest('f');
    return *drav_protocol::MapOffer::try_new(fields);
}

TEST(TrustedLanRound, ActivationOutsideTheLobbyChangesNothing) {
    RoundServer lan;
    lan.server.lifecycle.phase = OfficialLobbyPhase::Countdown;
    const auto epoch = lan.runtime.arena_epoch;
    const auto refused = lan.server.activate_rendered_arena(
        lan.host, lan.runtime, drav_runtime_test::load_generated_arena("iron-meridian"),
        other_offer());
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "trusted LAN configuration is invalid");
    // The refusal must come before any change: epoch, offer and world are each checked to be the
    // old ones.
    EXPECT_EQ(lan.runtime.arena_epoch, epoch);
    EXPECT_EQ(lan.server.configuration.map_offer, offer());
    EXPECT_TRUE(lan.runtime.physical_ship_world);
    EXPECT_EQ(lan.physics.count(PhysicsCall::DestroyWorld), 0u);
}

TEST(TrustedLanRound, ActivationAsksEveryClientToVerifyTheNewMap) {
    RoundServer lan;
    lan.admit(1);
    // Set by hand so that the check for 0 below proves the activation resets it.
    lan.server.lifecycle.side_swap = 1;
    (void)lan.transport.take_sent();
    lan.log.clear();
    const auto activated = lan.server.activate_rendered_arena(
        lan.host, lan.runtime, drav_runtime_test::load_generated_arena("iron-meridian"),
        other_offer());
    ASSERT_TRUE(activated) << to_string(activated.error());
    EXPECT_EQ(lan.server.sessions[0].map_admission, MapAdmissionState::Pending);
    EXPECT_EQ(lan.server.lifecycle.side_swap, 0);
    const auto configs = lan.configs_to(LanServer::client(1));
    // Exactly one, because the configurations sent during admission were taken out beforehand.
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].fields().map_offer, other_offer());
    EXPECT_EQ(configs[0].fields().elimination_epoch, 2);
    EXPECT_EQ(configs[0].fields().map_admission, drav_protocol::MapAdmission::Pending);
    const auto lines = lan.log.messages();
    ASSERT_GE(lines.size(), 3u);
    // The last two lines are addressed from the end, so whatever the activation logs earlier does
    // not matter. The digest made from 'f' prints as 64 of that letter.
    EXPECT_EQ(lines[lines.size() - 2], "[network] required map arena=iron-meridian artifact=" +
                                           std::string(64, 'f') + " policy=preinstalled");
    EXPECT_EQ(lines.back(), "[network] rendered Arena activated arena=iron-meridian artifact=" +
                                std::string(64, 'f') + " retainedSessions=1 eliminationEpoch=2");
}

TEST(TrustedLanRound, ADoubleTeardownDestroysTheWorldOnce) {
    RoundServer lan;
    // Both calls get the same runtime, so the first must leave it in a state from which the second
    // finds nothing to destroy.
    lan.server.tear_down_physical_side(lan.physics, lan.runtime);
    lan.server.tear_down_physical_side(lan.physics, lan.runtime);
    EXPECT_EQ(lan.physics.count(PhysicsCall::DestroyWorld), 1u);
    EXPECT_FALSE(lan.runtime.physical_ship_world);
}

}  // namespace

}  // namespace trusted_lan_round_test

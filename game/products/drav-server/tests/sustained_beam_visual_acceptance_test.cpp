// The hosted half of the sustained beam picture run over a started rift-crucible duel: it waits
// for both ships, isolates the duel once, re-stages it every frame with the target kept full, and
// says so once.
#include "drav_server/rendered/sustained_beam_visual_acceptance.h"

#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/sustained_beam_visual_acceptance.h"
#include "fake_datagram_transport.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sustained_beam_visual_acceptance_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_server::rendered::SustainedBeamVisualAcceptance;

// Gives each test a duel in which every occupied ship slot is active, so advance can stage at once
// and a test only has to switch off the one ship it wants out of play. The slots are optional,
// hence the check before the write.
DravRuntime duel() {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(runtime);
    for (auto& slot : runtime.physical_ship_world->ships)
        if (slot) slot->active = true;
    return runtime;
}

// Player 2 works as the target because it is not on player 0's team. Player 1 is, and a later test
// swaps it in to get the refusal.
SustainedBeamVisualAcceptance fixture(bool no_contact) {
    SustainedBeamVisualAcceptance f;
    f.no_contact = no_contact;
    f.owner = PlayerId{0};
    f.target = PlayerId{2};
    return f;
}

TEST(SustainedBeamVisualFixture, WaitsUntilBothShipsAreInPlay) {
    DravRuntime runtime = duel();
    runtime.physical_ship_world->ships[2]->active = false;
    drav_runtime_test::RecordingPhysicsWorld physics;
    drav_lan_test::RecordingLogSink log;
    auto f = fixture(false);
    // True means keep running: waiting for a ship is not a failure, and until both are active no
    // bot is suspended, no physics call is made and no line is written.
    EXPECT_TRUE(f.advance(runtime, physics, log));
    EXPECT_EQ(f.stage, 0u);
    EXPECT_FALSE(runtime.bots_suspended);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(physics.call_count(), 0u);
}

TEST(SustainedBeamVisualFixture, StagesEveryFrameKeepsTheTargetFullAndSaysSoOnce) {
    for (const bool no_contact : {false, true}) {
        DravRuntime runtime = duel();
        drav_runtime_test::RecordingPhysicsWorld physics;
        drav_lan_test::RecordingLogSink log;
        auto f = fixture(no_contact);
        // The plan is taken before the first advance and compared with the poses after each one,
        // so a staging that drifted away from its own earlier result would fail on the second or
        // third frame.
        const auto plan = drav_runtime::sustained_beam_visual_acceptance::staging_plan(
            runtime, PlayerId{0}, PlayerId{2}, no_contact);
        ASSERT_TRUE(plan);
        // Three passes separate what is repeated from what happens once: poses and vitality must
        // be restored on each pass, while the stage stops at 1 and the log ends with a single
        // line.
        for (int frame = 0; frame < 3; ++frame) {
            // The beam wore the target down since the last frame.
            runtime.physical_ship_world->ships[2]->vitality = {12.0F, 40.0F};
            ASSERT_TRUE(f.advance(runtime, physics, log)) << frame;
            const auto& target = *runtime.physical_ship_world->ships[2];
            EXPECT_EQ(target.vitality.shield, 100.0F);
            EXPECT_EQ(target.vitality.armor, 100.0F);
            EXPECT_EQ(target.transform, plan->target_pose);
            EXPECT_EQ(runtime.physical_ship_world->ships[0]->transform, plan->owner_pose);
        }
        EXPECT_EQ(f.stage, 1u);
        EXPECT_EQ(f.staged_owner, PlayerId{0});
        EXPECT_EQ(f.staged_target, PlayerId{2});
        const auto& m = plan->muzzle;
        // The muzzle is flattened in a fixed order: origin at 0 to 2, forward at 3 to 5, up at 6
        // to 8.
        EXPECT_EQ(f.muzzle_frame,
                  (std::array<float, 9>{m.origin[0], m.origin[1], m.origin[2], m.forward[0],
                                        m.forward[1], m.forward[2], m.up[0], m.up[1], m.up[2]}));
        EXPECT_TRUE(runtime.bots_suspended);
        // No control reached any slot here, the owner's included: all four are parked.
        EXPECT_EQ(f.parked, (std::array<bool, 24>{true, true, true, true}));
        ASSERT_EQ(log.lines().size(), 1u);
        const std::string& line = log.lines()[0].message;
        const std::string head =
            std::string("[sustained-beam-visual] phase=authority-staged profile=") +
            (no_contact ? "no-contact" : "contact") + " source=0 target=2 muzzle=";
        // With position 0, rfind can match only at the start, so this is a prefix test. The muzzle
        // figures between the prefix and the suffix are left unchecked.
        EXPECT_EQ(line.rfind(head, 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(" realActors=true")) << line;
        EXPECT_EQ(log.lines()[0].category, "sustained-beam-visual");
    }
}

TEST(SustainedBeamVisualFixture, EveryStagingCoolsTheOwnersRunningBeamOnly) {
    DravRuntime runtime = duel();
    ASSERT_TRUE(runtime.sustained_beam_world);
    drav_runtime_test::RecordingPhysicsWorld physics;
    drav_lan_test::RecordingLogSink log;
    auto f = fixture(false);
    auto& slots = runtime.sustained_beam_world->slots;
    // A beam 170 ticks into its run would burn out 10 ticks later; the target's beam is not ours.
    const drav_simulation::SustainedBeamState running{3, 170, 944, false, false};
    const drav_simulation::SustainedBeamState burnt{0, 180, 1000, true, false};
    // The running state is written back before each pass, because after one cooling the count is
    // already 0 and a second pass would prove nothing. Each staging must take 170 to 0, keep the
    // pulse countdown at 3 and leave slot 2 alone.
    for (int frame = 0; frame < 2; ++frame) {
        slots[0].state = running;
        slots[2].state = running;
        ASSERT_TRUE(f.advance(runtime, physics, log)) << frame;
        EXPECT_EQ(slots[0].state.active_ticks, 0u) << frame;
        EXPECT_EQ(slots[0].state.pulse_countdown, 3u) << frame;
        EXPECT_FALSE(slots[0].state.ended) << frame;
        EXPECT_EQ(slots[2].state, running) << frame;
    }
    // A beam that has already ended keeps its 180 ticks and its ended flag; staging must not bring
    // it back to life.
    slots[0].state = burnt;
    ASSERT_TRUE(f.advance(runtime, physics, log));
    EXPECT_EQ(slots[0].state, burnt);
    // Without a staging (the target out of play) nothing is cooled.
    runtime.physical_ship_world->ships[2]->active = false;
    slots[0].state = running;
    // Losing the target after the run was staged is no failure either: the call still returns true
    // and the beam stays at 170 ticks.
    ASSERT_TRUE(f.advance(runtime, physics, log));
    EXPECT_EQ(slots[0].state, running);
}

TEST(SustainedBeamVisualFixture, ATargetOnTheOwnersTeamFailsWithoutALine) {
    DravRuntime runtime = duel();
    drav_runtime_test::RecordingPhysicsWorld physics;
    drav_lan_test::RecordingLogSink log;
    auto f = fixture(false);
    f.target = PlayerId{1};
    // Unlike a ship out of play, a target on the owner's team ends the run with false. The refusal
    // comes before any transform is set.
    EXPECT_FALSE(f.advance(runtime, physics, log));
    EXPECT_EQ(f.stage, 0u);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(physics.count(drav_runtime_test::PhysicsCall::SetTransform), 0u);
}

TEST(SustainedBeamVisualFixture, ARefusedLineFailsTheFirstStagingOnly) {
    DravRuntime runtime = duel();
    drav_runtime_test::RecordingPhysicsWorld physics;
    drav_lan_test::RecordingLogSink log;
    log.fail_with(drav_host_api::HostLogError::host_rejected(3));
    auto f = fixture(false);
    EXPECT_FALSE(f.advance(runtime, physics, log));
    // The stage has moved to 1 although the line was refused, so the next call counts the
    // announcement as done and succeeds. A caller has to act on the first false, since the later
    // call does not repeat it.
    EXPECT_EQ(f.stage, 1u);
    EXPECT_TRUE(f.advance(runtime, physics, log));
}

}  // namespace

}  // namespace sustained_beam_visual_acceptance_test

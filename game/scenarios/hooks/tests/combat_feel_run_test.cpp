// The combat-feel run's server half over a scripted runtime: arming and parking, the shot timing,
// the journal accounting of the four shots, the acknowledgements, the respawn wait, the failure
// line and the state lines; then its hook on a hosted authority and the arming rule.

#include "drav_scenario_hooks/combat_feel_run.h"

#include "drav_scenario_hooks/power_grid_ai_run.h"
#include "fake_datagram_transport.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace combat_feel_run_test {

namespace {

using namespace drav_scenario_hooks::combat_feel;
using drav_gameplay::PlayerId;
using drav_runtime::PlasmaImpactEvent;
using drav_runtime::PlasmaImpactLayer;
using drav_runtime::PlasmaLaunchEvent;
using Kind = CombatFeelState;

struct Submitted {
    std::uint8_t slot;
    CombatFeelFrame frame;
    std::uint64_t sequence;
    friend bool operator==(const Submitted&, const Submitted&) = default;
};

struct ScriptedFeel final : CombatFeelServices {
    ScriptedFeel() {
        for (std::uint8_t i = 0; i < 2 * players; ++i) {
            drav_runtime::PhysicalPlayerShipSnapshot s;
            s.player_id = PlayerId{i};
            s.active = true;
            s.shield = 100.0f;
            s.armor = 100.0f;
            ships[i] = s;
        }
    }
    std::optional<std::uint8_t> players_per_team() override {
        if (!control) return std::nullopt;
        return players;
    }
    bool has_ship_world() override { return ship_world; }
    std::optional<drav_runtime::PhysicalPlayerShipSnapshot> snapshot(PlayerId p) override {
        return ships[p.value];
    }
    std::optional<drav_runtime::PlayerControlAuthority> authority(std::uint8_t slot) override {
        if (!ships[slot]) return std::nullopt;
        return slot == remote ? drav_runtime::PlayerControlAuthority::Remote
                              : drav_runtime::PlayerControlAuthority::Bot;
    }
    bool submit(std::uint8_t slot, CombatFeelFrame frame, std::uint64_t sequence,
                PlayerId) override {
        submitted.push_back({slot, frame, sequence});
        return true;
    }
    std::optional<drav_runtime::CombatFeelStaging> stage_pair(PlayerId, PlayerId, float shield,
                                                              float armor) override {
        staged.push_back({shield, armor});
        drav_runtime::CombatFeelStaging s;
        s.first = {100.0f, 5.0f, 200.0f};
        s.second = {100.0f, 5.0f, 230.0f};
        return s;
    }
    bool pin_vitality(PlayerId, float shield, float armor) override {
        pinned.push_back({shield, armor});
        return true;
    }
    bool relocate(std::uint8_t slot, const std::array<float, 3>& p) override {
        relocated.push_back({slot, p});
        return true;
    }
    void release_recharge(PlayerId) override { released = true; }
    std::uint64_t now() override { return tick; }
    bool has_plasma_world() override { return true; }
    std::optional<PlasmaLaunchEvent> launch(std::uint64_t seq) override {
        for (const auto& e : launch_log)
            if (e.event_sequence == seq) return e;
        return std::nullopt;
    }
    std::optional<PlasmaImpactEvent> impact(std::uint64_t seq) override {
        for (const auto& e : impact_log)
            if (e.event_sequence == seq) return e;
        return std::nullopt;
    }
    std::optional<PlasmaLaunchEvent> latest_launch() override {
        if (launch_log.empty()) return std::nullopt;
        return launch_log.back();
    }
    std::optional<PlasmaImpactEvent> latest_impact() override {
        if (impact_log.empty()) return std::nullopt;
        return impact_log.back();
    }
    std::optional<std::string> arena_id() override { return "rift-crucible"; }

    // The shooter's shot and its impacts on the victim.
    void fire(std::uint16_t charge = 0) {
        PlasmaLaunchEvent e;
        e.event_sequence = ++launch_sequence;
        e.player_id = PlayerId{players};
        e.shot.charge_permille = charge;
        launch_log.push_back(e);
    }
    void hit(PlasmaImpactLayer layer, bool lethal = false, std::uint8_t owner = 255) {
        PlasmaImpactEvent e;
        e.event_sequence = ++impact_sequence;
        e.owner_player_id = PlayerId{owner == 255 ? players : owner};
        e.target = drav_runtime::PlasmaImpactTarget::of_player(PlayerId{0});
        e.layer = layer;
        if (lethal) {
            e.ship_impact = drav_runtime::PlasmaShipImpact{};
            e.ship_impact->elimination = drav_runtime::CombatEliminationEvent{};
        }
        impact_log.push_back(e);
    }

    std::uint8_t players = 2;
    bool control = true;
    bool ship_world = true;
    std::uint8_t remote = 255;
    std::array<std::optional<drav_runtime::PhysicalPlayerShipSnapshot>, 24> ships{};
    std::vector<Submitted> submitted;
    std::vector<std::array<float, 2>> staged;
    std::vector<std::array<float, 2>> pinned;
    std::vector<std::pair<std::uint8_t, std::array<float, 3>>> relocated;
    std::vector<PlasmaLaunchEvent> launch_log;
    std::vector<PlasmaImpactEvent> impact_log;
    std::uint64_t launch_sequence = 0;
    std::uint64_t impact_sequence = 0;
    std::uint64_t tick = 100;
    bool released = false;
};

struct FeelRun {
    CombatFeelRun run{PlayerId{0}};
    ScriptedFeel rt;
    drav_lan_test::RecordingLogSink log;

    bool step() {
        const bool ok = run.advance(rt, log);
        ++rt.tick;
        return ok;
    }
    bool acknowledge(std::uint8_t kind) { return run.acknowledge(kind, log); }
    std::vector<std::string> lines() const { return log.messages("combat-feel"); }
    std::vector<std::string> moves() const { return log.messages("scenario-state"); }
    // Arms, acknowledges the baseline and fires shot 0.
    void to_first_press() {
        ASSERT_TRUE(step());
        ASSERT_TRUE(acknowledge(0));
        ASSERT_TRUE(step());
        ASSERT_EQ(run.state(), Kind::Pressing);
    }
    // Steps until the shot is released.
    void press_and_release() {
        while (run.state() != Kind::AwaitImpact)
            ASSERT_TRUE(step());
    }
    // The four shots landed (the crossover's shield and hull impacts in one step) and the first
    // three acknowledged: the run waits for the respawn.
    void to_respawn_wait() {
        to_first_press();
        const PlasmaImpactLayer layers[] = {PlasmaImpactLayer::Shield, PlasmaImpactLayer::Hull,
                                            PlasmaImpactLayer::Hull, PlasmaImpactLayer::Hull};
        for (std::uint8_t shot = 0; shot < 4; ++shot) {
            press_and_release();
            rt.fire();
            if (shot == 1) rt.hit(PlasmaImpactLayer::Shield);
            rt.hit(layers[shot], shot == 3);
            ASSERT_TRUE(step());
            if (shot < 3) {
                ASSERT_TRUE(acknowledge(static_cast<std::uint8_t>(shot + 1)));
            }
        }
        ASSERT_EQ(run.state(), Kind::AwaitRespawn);
    }
};

TEST(CombatFeelRun, ArmsParksTheBotsAndWritesItsLine) {
    FeelRun r;
    r.rt.remote = 3;  // a remote teammate of the shooter is left alone
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::Baseline);
    EXPECT_EQ(r.run.victim(), PlayerId{0});
    EXPECT_EQ(r.run.shooter(), PlayerId{2});
    EXPECT_EQ(r.run.command_sequence(), 1u);
    // Holding frames for the bot slots 1 and 2 (the shooter too); slot 3 is remote.
    EXPECT_EQ(r.rt.submitted, (std::vector<Submitted>{{1, CombatFeelFrame::Holding, 1},
                                                      {2, CombatFeelFrame::Holding, 1}}));
    EXPECT_TRUE(r.run.parked()[1] && r.run.parked()[2] && !r.run.parked()[3]);
    // Slot 1 on the victim's side, slot 3 on the other; the shooter stays.
    ASSERT_EQ(r.rt.relocated.size(), 2u);
    EXPECT_EQ(r.rt.relocated[0].first, 1);
    EXPECT_EQ(r.rt.relocated[0].second, (std::array<float, 3>{512.0f, 5.0f, 600.0f}));
    EXPECT_EQ(r.rt.relocated[1].first, 3);
    EXPECT_EQ(r.rt.relocated[1].second, (std::array<float, 3>{-336.0f, 5.0f, -200.0f}));
    EXPECT_EQ(r.lines(), (std::vector<std::string>{
                             "[combat-feel] armed arena=rift-crucible authority=server victim=0 "
                             "shooter=2 distance=30 viewport=1280x720"}));
}

TEST(CombatFeelRun, OnePlayerATeamParksNothingAndWaitsForBothShips) {
    FeelRun r;
    r.rt.players = 1;
    r.rt.ships[1]->active = false;
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::WaitingForShips);
    r.rt.ships[1]->active = true;
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::Baseline);
    EXPECT_TRUE(r.rt.relocated.empty());
    EXPECT_EQ(r.rt.submitted.size(), 1u);  // the shooter held
}

TEST(CombatFeelRun, WithoutTheControlWorldOrWithTooManyPlayersArmingFails) {
    FeelRun r;
    r.rt.control = false;
    EXPECT_FALSE(r.step());
    EXPECT_EQ(r.lines().back().rfind("[combat-feel] failed reason=stage-operation "
                                     "stage=WaitingForShips launches=0 ",
                                     0),
              0u);
    FeelRun big;
    big.rt.players = 24;
    EXPECT_FALSE(big.step());
    // It fails before arming: nothing parked, no players taken, the failure line its last.
    EXPECT_EQ(big.run.state(), Kind::Failed);
    EXPECT_FALSE(big.run.subjects());
    EXPECT_TRUE(big.rt.submitted.empty());
    EXPECT_EQ(big.lines().back().rfind("[combat-feel] failed reason=stage-operation "
                                       "stage=WaitingForShips ",
                                       0),
              0u);
}

TEST(CombatFeelRun, ShotZeroFiresAtOnceAndTheLaterShotsAfterFourTicks) {
    FeelRun r;
    r.to_first_press();
    EXPECT_EQ(r.rt.submitted.back(), (Submitted{2, CombatFeelFrame::Fire, 2}));
    const auto pressed = r.run.stage().pressed_tick;
    // The release goes out on the first tick after the press.
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.rt.submitted.back(), (Submitted{2, CombatFeelFrame::Release, 3}));
    EXPECT_EQ(r.run.state(), Kind::AwaitImpact);
    EXPECT_EQ(*r.run.stage().start_tick, pressed + 1);
    r.rt.fire();
    r.rt.hit(PlasmaImpactLayer::Shield);
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::HoldShield);
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::HoldShield);
    ASSERT_TRUE(r.acknowledge(1));
    // Shot 1: staged again each tick at shield 1, fired when 4 ticks have passed.
    const std::size_t frames = r.rt.submitted.size();
    for (int tick = 0; tick < 4; ++tick) {
        ASSERT_TRUE(r.step());
        EXPECT_EQ(r.run.state(), Kind::PrepareShot) << tick;
        EXPECT_EQ(r.rt.staged.back(), (std::array<float, 2>{1.0f, 100.0f}));
    }
    EXPECT_EQ(r.rt.submitted.size(), frames);
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::Pressing);
    EXPECT_EQ(r.rt.submitted.back(), (Submitted{2, CombatFeelFrame::Fire, 4}));
}

TEST(CombatFeelRun, FourShotsAndTheRespawnWalkEveryStage) {
    FeelRun r;
    r.to_first_press();
    const auto press_and_release = [&] { r.press_and_release(); };
    press_and_release();
    r.rt.fire();
    r.rt.hit(PlasmaImpactLayer::Shield);
    ASSERT_TRUE(r.step());
    ASSERT_EQ(r.run.state(), Kind::HoldShield);
    EXPECT_FALSE(r.acknowledge(2));  // the wrong kind changes nothing
    EXPECT_EQ(r.run.state(), Kind::HoldShield);
    ASSERT_TRUE(r.acknowledge(1));
    press_and_release();
    // The crossover: the shield layer one tick before the hull; the pin drops to shield 0.
    r.rt.fire();
    r.rt.hit(PlasmaImpactLayer::Shield);
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::AwaitImpact);
    EXPECT_EQ(r.rt.pinned.back(), (std::array<float, 2>{0.0f, 100.0f}));
    r.rt.hit(PlasmaImpactLayer::Hull);
    ASSERT_TRUE(r.step());
    ASSERT_EQ(r.run.state(), Kind::HoldCrossover);
    ASSERT_TRUE(r.acknowledge(2));
    press_and_release();
    r.rt.fire();
    r.rt.hit(PlasmaImpactLayer::Hull);
    ASSERT_TRUE(r.step());
    ASSERT_EQ(r.run.state(), Kind::HoldArmor);
    ASSERT_TRUE(r.acknowledge(3));
    press_and_release();
    EXPECT_EQ(r.rt.staged.back(), (std::array<float, 2>{0.0f, 14.0f}));
    r.rt.fire();
    r.rt.hit(PlasmaImpactLayer::Hull, true);
    ASSERT_TRUE(r.step());
    ASSERT_EQ(r.run.state(), Kind::AwaitRespawn);
    EXPECT_EQ(r.run.counts(), (std::array<std::uint8_t, 4>{4, 4, 2, 3}));
    // Active at full vitality without having been seen inactive: not yet.
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::AwaitRespawn);
    r.rt.ships[0]->active = false;
    ASSERT_TRUE(r.step());
    EXPECT_TRUE(r.run.stage().saw_inactive);
    r.rt.ships[0]->active = true;
    ASSERT_TRUE(r.step());
    ASSERT_EQ(r.run.state(), Kind::Respawned);
    EXPECT_EQ(r.lines().back(),
              "[combat-feel-authority] respawn authoritative=true shield=100 armor=100");
    EXPECT_FALSE(r.acknowledge(3));
    ASSERT_TRUE(r.acknowledge(4));
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::Complete);
    // The parked bots go back to their pilots; the victim's shield recharges again.
    const std::vector<Submitted> clears(r.rt.submitted.end() - 3, r.rt.submitted.end());
    EXPECT_EQ(clears, (std::vector<Submitted>{{1, CombatFeelFrame::Clear, 0},
                                              {2, CombatFeelFrame::Clear, 0},
                                              {3, CombatFeelFrame::Clear, 0}}));
    EXPECT_FALSE(r.run.parked()[1] || r.run.parked()[2] || r.run.parked()[3]);
    EXPECT_TRUE(r.rt.released);
}

TEST(CombatFeelRun, AChargedLaunchFailsEvenWithTheRightImpacts) {
    FeelRun r;
    r.to_first_press();
    ASSERT_TRUE(r.step());
    r.rt.fire(250);
    r.rt.hit(PlasmaImpactLayer::Shield);
    EXPECT_FALSE(r.step());
    EXPECT_EQ(r.lines().back().rfind("[combat-feel] failed reason=stage-operation stage="
                                     "AwaitImpact { shot: 0, start_tick: ",
                                     0),
              0u)
        << r.lines().back();
}

TEST(CombatFeelRun, ImpactsOfOtherShipsOrOnOthersAreNotCounted) {
    FeelRun r;
    r.to_first_press();
    ASSERT_TRUE(r.step());
    r.rt.hit(PlasmaImpactLayer::Hull, false, 3);  // a teammate's shot
    ASSERT_TRUE(r.step());
    EXPECT_EQ(r.run.state(), Kind::AwaitImpact);
    EXPECT_EQ(r.run.counts()[3], 0);
    // Shot 0 on the hull layer is a failure.
    r.rt.fire();
    r.rt.hit(PlasmaImpactLayer::Hull);
    EXPECT_FALSE(r.step());
}

TEST(CombatFeelRun, NinetyTicksWithoutTheShotWaitAndTheNinetyFirstFails) {
    FeelRun r;
    r.to_first_press();
    ASSERT_TRUE(r.step());
    ASSERT_EQ(r.run.state(), Kind::AwaitImpact);
    const std::uint64_t start = *r.run.stage().start_tick;
    // The starting tick itself and 90 more keep waiting.
    while (r.rt.tick < start + 91)
        ASSERT_TRUE(r.step()) << r.rt.tick;
    r.rt.ship_world = false;  // the line then carries no snapshots
    EXPECT_FALSE(r.step());
    EXPECT_EQ(r.lines().back(),
              "[combat-feel] failed reason=projectile-hit-timeout stage=AwaitImpact { shot: 0, "
              "start_tick: 102 } launches=0 impacts=0 shieldHits=0 armorHits=0 latestLaunch=None "
              "latestImpact=None victim=None shooter=None");
    EXPECT_EQ(start, 102u);
    // The failure line at level 3, then the failed state's line.
    const auto& lines = r.log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].message, r.lines().back());
    EXPECT_EQ(lines[lines.size() - 2].level, 3u);
    EXPECT_EQ(lines.back().message,
              "[scenario-state] scenario=combat-feel-authority from=await-impact to=failed");
}

TEST(CombatFeelRun, TheRespawnWaitEndsAfter1200Ticks) {
    FeelRun r;
    r.to_respawn_wait();
    // The wait started on the tick of the lethal impact, which that step has passed.
    ASSERT_EQ(*r.run.stage().start_tick, r.rt.tick - 1);
    for (int tick = 1; tick <= 1200; ++tick)
        ASSERT_TRUE(r.step()) << tick;
    EXPECT_FALSE(r.step());
    EXPECT_EQ(r.lines().back().rfind("[combat-feel] failed reason=authoritative-respawn-timeout "
                                     "stage=AwaitRespawn { start_tick: ",
                                     0),
              0u);
}

TEST(CombatFeelRun, AcknowledgementsOutsideTheirStagesAreRefused) {
    FeelRun r;
    for (const std::uint8_t kind : {0, 1, 4})
        EXPECT_FALSE(r.acknowledge(kind));
    EXPECT_EQ(r.run.state(), Kind::WaitingForShips);
    r.to_first_press();
    EXPECT_FALSE(r.acknowledge(0));
    EXPECT_EQ(r.run.state(), Kind::Pressing);
    // A refused acknowledgement moves nothing, so it writes no state line.
    EXPECT_EQ(r.moves().back(),
              "[scenario-state] scenario=combat-feel-authority from=prepare-shot to=pressing");
}

// The client half's acknowledgement of the baseline: a wrong kind leaves the run where it is, the
// right one moves it to shot 0's preparation.
TEST(CombatFeelRun, TheBaselineWaitsForItsOwnAcknowledgement) {
    FeelRun r;
    ASSERT_TRUE(r.step());
    ASSERT_EQ(r.run.state(), Kind::Baseline);
    EXPECT_FALSE(r.acknowledge(1));
    EXPECT_EQ(r.run.state(), Kind::Baseline);
    ASSERT_TRUE(r.acknowledge(0));
    EXPECT_EQ(r.run.state(), Kind::PrepareShot);
    EXPECT_EQ(r.run.stage().shot, 0);
}

// The two players are known once the run has armed: the victim first, then the shooter.
TEST(CombatFeelRun, TheSubjectsAreKnownOnceArmed) {
    FeelRun r;
    r.rt.ships[2]->active = false;
    EXPECT_FALSE(r.run.subjects());
    ASSERT_TRUE(r.step());
    EXPECT_FALSE(r.run.subjects()) << "the shooter is not in play yet";
    r.rt.ships[2]->active = true;
    ASSERT_TRUE(r.step());
    const auto subjects = r.run.subjects();
    ASSERT_TRUE(subjects);
    EXPECT_EQ((*subjects)[0], PlayerId{0});
    EXPECT_EQ((*subjects)[1], PlayerId{2});
}

// Every move writes its state line under the state category, in order, the whole run through.
TEST(CombatFeelState, EveryMoveWritesItsStateLine) {
    FeelRun r;
    r.to_respawn_wait();
    r.rt.ships[0]->active = false;
    ASSERT_TRUE(r.step());
    r.rt.ships[0]->active = true;
    ASSERT_TRUE(r.step());
    ASSERT_TRUE(r.acknowledge(4));
    ASSERT_TRUE(r.step());
    ASSERT_EQ(r.run.state(), Kind::Complete);
    std::vector<std::string> expected;
    const auto move = [&](std::string_view from, std::string_view to) {
        expected.push_back("[scenario-state] scenario=combat-feel-authority from=" +
                           std::string(from) + " to=" + std::string(to));
    };
    move("waiting-for-ships", "baseline");
    move("baseline", "prepare-shot");
    for (const std::string_view hold : {"hold-shield", "hold-crossover", "hold-armor"}) {
        move("prepare-shot", "pressing");
        move("pressing", "await-impact");
        move("await-impact", hold);
        move(hold, "prepare-shot");
    }
    move("prepare-shot", "pressing");
    move("pressing", "await-impact");
    move("await-impact", "await-respawn");
    move("await-respawn", "respawned");
    move("respawned", "complete");
    EXPECT_EQ(r.moves(), expected);
    // The respawn line comes before the move it proves.
    const auto& lines = r.log.lines();
    const auto respawn = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.message.rfind("[combat-feel-authority] respawn ", 0) == 0;
    });
    ASSERT_NE(respawn, lines.end());
    ASSERT_NE(respawn + 1, lines.end());
    EXPECT_EQ((respawn + 1)->message,
              "[scenario-state] scenario=combat-feel-authority from=await-respawn to=respawned");
}

// A failure moves the run to its failed state after its failure line; from then on every step
// fails at once and writes nothing, and no acknowledgement is taken.
TEST(CombatFeelState, AFailedRunStaysFailedAndWritesNothingMore) {
    FeelRun r;
    r.to_first_press();
    ASSERT_TRUE(r.step());
    r.rt.fire(250);
    r.rt.hit(PlasmaImpactLayer::Shield);
    EXPECT_FALSE(r.step());
    EXPECT_EQ(r.run.state(), Kind::Failed);
    const auto& lines = r.log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().message,
              "[scenario-state] scenario=combat-feel-authority from=await-impact to=failed");
    EXPECT_EQ(lines.back().category, "scenario-state");
    EXPECT_EQ(
        lines[lines.size() - 2].message.rfind("[combat-feel] failed reason=stage-operation ", 0),
        0u);
    const auto before = lines.size();
    EXPECT_FALSE(r.step());
    EXPECT_FALSE(r.acknowledge(1));
    EXPECT_EQ(r.log.lines().size(), before);
    EXPECT_EQ(r.run.state(), Kind::Failed);
    // A log that refuses the arming's state line fails the run all the same.
    FeelRun refused;
    refused.log.fail_with(drav_host_api::HostLogError::host_rejected(2));
    EXPECT_FALSE(refused.step());
    EXPECT_EQ(refused.run.state(), Kind::Failed);
}

TEST(CombatFeelStageText, NamesAndFields) {
    CombatFeelStage stage;
    EXPECT_EQ(debug_text(stage), "WaitingForShips");
    stage.kind = Kind::PrepareShot;
    stage.shot = 1;
    EXPECT_EQ(debug_text(stage), "PrepareShot { shot: 1, start_tick: None }");
    stage.start_tick = 5;
    EXPECT_EQ(debug_text(stage), "PrepareShot { shot: 1, start_tick: Some(5) }");
    stage.kind = Kind::Pressing;
    stage.pressed_tick = 7;
    EXPECT_EQ(debug_text(stage), "Pressing { shot: 1, pressed_tick: 7 }");
    stage.kind = Kind::AwaitRespawn;
    stage.saw_inactive = true;
    EXPECT_EQ(debug_text(stage), "AwaitRespawn { start_tick: 5, saw_inactive: true }");
    stage.kind = Kind::Complete;
    EXPECT_EQ(debug_text(stage), "Complete");
}

}  // namespace

// --- the hook on a hosted authority -------------------------------------------------------------

namespace {

using drav_rendered_test::Hosted;
using drav_server::rendered::RenderedServerAuthority;
using AuthorityKind = drav_server::rendered::RenderedServerAuthorityError::Kind;

TEST(CombatFeelHook, ArmsOnceForTheOwnerAndAdvancesInTheFrame) {
    Hosted h;
    const auto authority = h.prepare(drav_rendered_test::local_spec());
    ASSERT_TRUE(authority);
    const auto run = arm_combat_feel(*authority, h.host);
    ASSERT_TRUE(run) << drav_server::rendered::variant_name(run.error().kind());
    EXPECT_EQ((*run)->owner(), authority->lan_server.local_peer->player);
    EXPECT_EQ((*run)->state(), Kind::WaitingForShips);
    EXPECT_EQ(authority->hooks().size(), 1u);
    // One run per server: a second is refused, and nothing more is installed.
    const auto second = arm_combat_feel(*authority, h.host);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), AuthorityKind::Configuration);
    EXPECT_EQ(authority->hooks().size(), 1u);
    // Frames advance it; in the lobby no ship is in play, so it keeps waiting.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    EXPECT_EQ((*run)->state(), Kind::WaitingForShips);
    EXPECT_FALSE((*run)->subjects());
    authority->shutdown(h.host);
}

// The arming rule is the owner's guard; a refused arming installs nothing and steps nothing.
TEST(CombatFeelHook, TheArmingRule) {
    struct Row {
        const char* name;
        void (*prepare)(RenderedServerAuthority&);
        AuthorityKind refusal;
    };
    const std::vector<Row> rows{
        {"a filled slot",
         [](RenderedServerAuthority& a) {
             // The power-grid AI run installed on a server prepared for it.
             a.stress_run.emplace();
             ASSERT_TRUE(drav_scenario_hooks::power_grid_ai::arm_power_grid_ai(a, nullptr));
         },
         AuthorityKind::Configuration},
        {"the full-match observer",
         [](RenderedServerAuthority& a) { a.full_match_performance = true; },
         AuthorityKind::Configuration},
        {"no owner", [](RenderedServerAuthority& a) { a.lan_server.local_peer.reset(); },
         AuthorityKind::Trusted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Hosted h;
        const auto authority = h.prepare(drav_rendered_test::local_spec());
        ASSERT_TRUE(authority);
        row.prepare(*authority);
        const std::size_t before = authority->hooks().size();
        const auto armed = arm_combat_feel(*authority, h.host);
        ASSERT_FALSE(armed);
        EXPECT_EQ(armed.error().kind(), row.refusal);
        EXPECT_EQ(authority->hooks().size(), before) << "a refused arming installs nothing";
        EXPECT_TRUE(h.log.messages("combat-feel").empty()) << "no run was stepped";
        authority->stress_run.reset();
        authority->full_match_performance = false;
        authority->shutdown(h.host);
    }
    Hosted l;
    const auto lan = l.prepare(drav_rendered_test::lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(arm_combat_feel(*lan, l.host).error().kind(), AuthorityKind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace combat_feel_run_test

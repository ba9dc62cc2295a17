// The bot parity run: its state machine over a hand-built source, its pure steps and lines, and
// its hook on a hosted authority.
#include "drav_scenario_hooks/bot_parity_run.h"

#include "drav_scenario_hooks/power_grid_ai_run.h"
#include "drav_simulation/power_grid/rules.h"
#include "drav_simulation_ai/planner.h"
#include "fake_datagram_transport.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bot_parity_run_test {

namespace {

using namespace drav_scenario_hooks::bot_parity;

// A hand-built runtime: ships, pilots, control slots and journals the test sets; relocations,
// frames and stagings are recorded.
class FakeSource final : public BotParitySource {
  public:
    explicit FakeSource(std::uint8_t ppt) : ppt_(ppt) {
        for (std::uint8_t s = 0; s < 2 * ppt; ++s) {
            ParityShip ship;
            ship.active = true;
            ship.materialization_ticks = 300;
            ship.position = {10.0f * s, 7.5f, 0.0f};
            ship.shield = 100.0f;
            ship.armor = 100.0f;
            ship.transform_debug = "T" + std::to_string(s);
            ships[s] = ship;
            pilots[s] = ParityPilot{};
            controls[s] = ParityControl{true, 1000, ParityCommand{}};
        }
        grid_.width = 8;
        grid_.height = 8;
        grid_.tile_size = 100.0f;
        grid_.open.assign(64, true);
        grid_.blocked.assign(64, false);
    }

    std::optional<std::uint64_t> tick() const override { return now; }
    std::uint8_t players_per_team() const override { return ppt_; }
    bool has_control_world() const override { return true; }
    bool has_bot_world() const override { return bot_world; }
    bool has_ship_world() const override { return true; }
    bool any_ship() const override { return !ships.empty(); }
    std::optional<ParityPilot> pilot(std::uint8_t slot) const override {
        const auto found = pilots.find(slot);
        return found == pilots.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<ParityControl> control(std::uint8_t slot) const override {
        const auto found = controls.find(slot);
        return found == controls.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<ParityShip> ship(std::uint8_t slot) const override {
        const auto found = ships.find(slot);
        return found == ships.end() ? std::nullopt : std::optional(found->second);
    }
    bool relocate(std::uint8_t slot, const ParityPose& pose) override {
        relocations.emplace_back(slot, pose);
        ships[slot].position = pose.position;
        ships[slot].orientation = pose.orientation;
        ships[slot].yaw_degrees = pose.yaw_degrees;
        return true;
    }
    void rebase_bots() override { ++rebases; }
    bool submit(std::uint8_t slot, ParityFrame frame, std::optional<std::uint8_t> target) override {
        frames.push_back({slot, frame, target});
        return true;
    }
    bool has_plasma_world() const override { return true; }
    std::optional<std::uint64_t> newest_plasma() const override {
        if (plasma_journal.empty()) return std::nullopt;
        return plasma_journal.back().sequence;
    }
    std::optional<ParityPlasmaLaunch> plasma(std::uint64_t sequence) const override {
        for (const auto& e : plasma_journal)
            if (e.sequence == sequence) return e;
        return std::nullopt;
    }
    bool has_flare_world() const override { return true; }
    std::optional<std::uint64_t> newest_flare() const override {
        if (flare_journal.empty()) return std::nullopt;
        return flare_journal.back().sequence;
    }
    std::optional<ParityFlareLaunch> flare(std::uint64_t sequence) const override {
        for (const auto& e : flare_journal)
            if (e.sequence == sequence) return e;
        return std::nullopt;
    }
    bool has_guided_world() const override { return true; }
    std::optional<ParityGuidedLaunch> newest_guided() const override { return guided; }
    bool guided_trigger_held(std::uint8_t) const override { return trigger_held; }
    std::vector<ParityMatchEvent> match_events(std::optional<std::uint64_t> cursor) const override {
        std::vector<ParityMatchEvent> out;
        for (const auto& e : events)
            if (!cursor || e.sequence > *cursor) out.push_back(e);
        return out;
    }
    bool stage_guided_pair(std::uint8_t a, std::uint8_t b) override {
        guided_pairs.push_back({a, b});
        return true;
    }
    bool stage_plasma_pair(std::uint8_t a, std::uint8_t b) override {
        plasma_pairs.push_back({a, b});
        return true;
    }
    bool restore_energy(std::uint8_t slot) override {
        // Recorded with the plasma pairs staged before it, and the relocations and rebases.
        restored.push_back({slot, plasma_pairs.size()});
        restored_after.push_back({relocations.size(), rebases});
        return !refuse_energy;
    }
    bool refresh_target_vitality(std::uint8_t) override { return true; }
    std::optional<ParityGrid> grid() const override { return grid_; }
    std::int64_t energy_flow(std::uint8_t, std::int32_t x, std::int32_t z) const override {
        return flow ? flow(x, z) : 1;
    }
    std::string plasma_debug(std::uint8_t) const override { return "None"; }
    std::string guided_debug(std::uint8_t) const override { return "None"; }

    struct Frame {
        std::uint8_t slot;
        ParityFrame frame;
        std::optional<std::uint8_t> target;
    };

    std::uint8_t ppt_;
    std::uint64_t now = 1000;
    bool bot_world = true;
    std::map<std::uint8_t, ParityShip> ships;
    std::map<std::uint8_t, ParityPilot> pilots;
    std::map<std::uint8_t, ParityControl> controls;
    std::vector<std::pair<std::uint8_t, ParityPose>> relocations;
    std::vector<Frame> frames;
    std::vector<std::array<std::uint8_t, 2>> guided_pairs;
    std::vector<std::array<std::uint8_t, 2>> plasma_pairs;
    std::vector<ParityPlasmaLaunch> plasma_journal;
    std::vector<ParityFlareLaunch> flare_journal;
    std::vector<ParityMatchEvent> events;
    std::optional<ParityGuidedLaunch> guided;
    bool trigger_held = false;
    int rebases = 0;
    std::vector<std::pair<std::uint8_t, std::size_t>> restored;
    // The relocations and rebases made before each restore.
    std::vector<std::pair<std::size_t, int>> restored_after;
    bool refuse_energy = false;
    ParityGrid grid_;
    std::function<std::int64_t(std::int32_t, std::int32_t)> flow;
};

struct ParityRun {
    explicit ParityRun(std::uint8_t ppt = 6) : source(ppt) {}
    bool advance() { return fixture.advance(source, log); }
    // Stages the corridor, then arms it once the shooter's team has had its settle ticks to plan
    // again.
    bool arm() {
        if (!advance()) return false;
        source.now += limits::kCorridorSettleTicks;
        return advance();
    }
    std::vector<std::string> lines() const { return log.messages("bot-parity"); }
    bool logged(std::string_view text) const { return log.contains(text); }
    // The shooter decides again with the given command.
    void decide(ParityCommand command) {
        ++source.pilots[1].decision_sequence;
        source.controls[1].command = std::move(command);
        ++source.now;
    }
    // A shooter engaged on the target, moving without firing: blocked evidence.
    ParityCommand blocked() const {
        ParityCommand c;
        c.axes = {1, 0, 255};
        c.switches = {0, 1};
        return c;
    }
    void engage_shooter() {
        source.pilots[1].target = 6;
        source.pilots[1].engagement = 1;
    }

    FakeSource source;
    drav_lan_test::RecordingLogSink log;
    BotParityRun fixture{drav_gameplay::PlayerId{0}};
};

TEST(BotParityCorridor, PosesForSixPerTeam) {
    const auto poses = corridor_poses({400.0f, 400.0f}, {400.0f, 400.0f}, 7.5f, 1, 6, 6);
    ASSERT_EQ(poses.size(), 12u);
    const auto back = *drav_host_api::PhysicsOrientation::try_new(0.0f, 0.0f, 1.0f, 0.0f);
    const auto identity = drav_host_api::PhysicsOrientation::identity();
    struct Row {
        std::size_t slot;
        std::array<float, 3> position;
        bool team_b;
    };
    const std::vector<Row> rows{
        {0, {400.0f, 7.5f, 425.0f}, false}, {1, {400.0f, 7.5f, 400.0f}, false},
        {2, {824.0f, 7.5f, 800.0f}, false}, {5, {860.0f, 7.5f, 800.0f}, false},
        {6, {400.0f, 7.5f, 450.0f}, true},  {7, {-84.0f, 7.5f, 0.0f}, true},
        {11, {-132.0f, 7.5f, 0.0f}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.slot);
        EXPECT_EQ(poses[row.slot].position, row.position);
        EXPECT_EQ(poses[row.slot].orientation, row.team_b ? back : identity);
        EXPECT_EQ(poses[row.slot].yaw_degrees, row.team_b ? 180.0f : 0.0f);
    }
    // With slot 0 as the height slot the friendly stands at the centre itself.
    EXPECT_EQ(corridor_poses({400.0f, 400.0f}, {400.0f, 400.0f}, 7.5f, 0, 6, 6)[0].position,
              (std::array<float, 3>{400.0f, 7.5f, 400.0f}));
    // The rows stand aside by the given offsets.
    const auto near = corridor_poses({512.0f, 384.0f}, {332.0f, 336.0f}, 7.5f, 1, 6, 6);
    EXPECT_EQ(near[2].position, (std::array<float, 3>{868.0f, 7.5f, 720.0f}));
    EXPECT_EQ(near[11].position, (std::array<float, 3>{48.0f, 7.5f, 48.0f}));
}

TEST(BotParityCorridor, TheRowsAsideStayThreeCellsInsideTheArena) {
    // rift-crucible, 1024 x 768 on 16-unit cells: 400 units along z from its centre would leave
    // it by 16, and a row of 12 ships 400 units along x by 20.
    const std::array<float, 2> rift{1024.0f, 768.0f};
    EXPECT_EQ(aside_offset({512.0f, 384.0f}, rift, 16.0f, 6, true, true),
              (std::array<float, 2>{332.0f, 336.0f}));
    EXPECT_EQ(aside_offset({512.0f, 384.0f}, rift, 16.0f, 6, false, false),
              (std::array<float, 2>{332.0f, 336.0f}));
    EXPECT_EQ(aside_offset({512.0f, 512.0f}, {1024.0f, 1024.0f}, 16.0f, 6, true, true),
              (std::array<float, 2>{332.0f, 400.0f}));
    EXPECT_EQ(aside_offset({1024.0f, 1024.0f}, {2048.0f, 2048.0f}, 16.0f, 12, true, true),
              (std::array<float, 2>{400.0f, 400.0f}));
    // Off the centre each way has its own room: a plasma site west of rift-crucible's centre.
    EXPECT_EQ(aside_offset({392.0f, 440.0f}, rift, 16.0f, 6, false, true),
              (std::array<float, 2>{212.0f, 280.0f}));
    EXPECT_EQ(aside_offset({392.0f, 440.0f}, rift, 16.0f, 6, true, false),
              (std::array<float, 2>{400.0f, 392.0f}));
    // No room at all: the row stands on the point's own lines.
    EXPECT_EQ(aside_offset({50.0f, 50.0f}, {100.0f, 100.0f}, 16.0f, 6, true, true),
              (std::array<float, 2>{0.0f, 2.0f}));
}

TEST(BotParityArm, ShipsMaterializedFor299TicksKeepTheRunWaiting) {
    ParityRun run;
    run.source.ships[4].materialization_ticks = 299;
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::ArmCorridor);
    EXPECT_TRUE(run.source.relocations.empty());
    run.source.ships[4].materialization_ticks = 300;
    // The corridor is staged, and armed only once the shooter's team has planned again (the
    // 59th tick after the staging still waits); then it is staged again as it stood.
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::ArmCorridor);
    ASSERT_EQ(run.source.relocations.size(), 12u);
    EXPECT_EQ(run.source.rebases, 1);
    run.source.now += limits::kCorridorSettleTicks - 1;
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::ArmCorridor);
    EXPECT_EQ(run.source.relocations.size(), 12u);
    ++run.source.now;
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::AwaitBlocked);
    ASSERT_EQ(run.source.relocations.size(), 24u);
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(run.source.relocations[i].first, i % 12) << "slots are staged in order";
    // The grid is 800 units square: the shooter stands at its centre.
    EXPECT_EQ(run.source.relocations[13].second.position,
              (std::array<float, 3>{400.0f, 7.5f, 400.0f}));
    EXPECT_EQ(run.source.rebases, 2);
    EXPECT_TRUE(run.logged(
        "[bot-parity] corridor=armed shooter=1 friendly=0 target=6 owner=product-authority"));
}

TEST(BotParityArm, AnInactiveShipOrAMissingPilotWaitsAndAWideRosterFails) {
    ParityRun inactive;
    inactive.source.ships[9].active = false;
    ASSERT_TRUE(inactive.advance());
    EXPECT_EQ(inactive.fixture.state(), BotParityState::ArmCorridor);

    ParityRun no_pilot;
    no_pilot.source.pilots.erase(6);
    ASSERT_TRUE(no_pilot.advance());
    EXPECT_EQ(no_pilot.fixture.state(), BotParityState::ArmCorridor);

    ParityRun alone(1);
    EXPECT_FALSE(alone.advance()) << "one player per team cannot stage a corridor";
}

TEST(BotParityArm, TheWaitForShipsEndsAfter3600Ticks) {
    ParityRun run;
    run.source.ships[3].materialization_ticks = 10;
    ASSERT_TRUE(run.advance());  // armed at tick 1000
    run.source.now = 1000 + 3599;
    ASSERT_TRUE(run.advance());
    run.source.now = 1000 + 3600;
    EXPECT_FALSE(run.advance());
    ASSERT_FALSE(run.lines().empty());
    EXPECT_EQ(run.lines().back().rfind("[bot-parity] failed reason=arm-timeout subject=None ", 0),
              0u)
        << run.lines().back();
}

// A failure moves the run to its failed state after its failure line; from then on every step
// fails at once and writes nothing.
TEST(BotParityState, AFailedRunStaysFailedAndWritesNothingMore) {
    ParityRun run;
    run.source.ships[3].materialization_ticks = 10;
    ASSERT_TRUE(run.advance());
    run.source.now = 1000 + 3600;
    EXPECT_FALSE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::Failed);
    ASSERT_FALSE(run.log.lines().empty());
    EXPECT_EQ(run.log.lines().back().message,
              "[scenario-state] scenario=bot-parity from=arm-corridor to=failed");
    EXPECT_EQ(run.log.lines().back().category, "scenario-state");
    ASSERT_GE(run.log.lines().size(), 2u);
    EXPECT_EQ(run.log.lines()[run.log.lines().size() - 2].message.rfind(
                  "[bot-parity] failed reason=arm-timeout ", 0),
              0u);
    // Whatever the source shows now, the run stays failed.
    run.source.ships[3].materialization_ticks = 300;
    const auto before = run.log.lines().size();
    EXPECT_FALSE(run.advance());
    EXPECT_FALSE(run.advance());
    EXPECT_EQ(run.log.lines().size(), before);
    EXPECT_EQ(run.fixture.state(), BotParityState::Failed);
    // A failure without a line of its own moves the state all the same.
    ParityRun backwards;
    backwards.source.pilots[1].decision_sequence = 5;
    ASSERT_TRUE(backwards.arm());
    backwards.source.pilots[1].decision_sequence = 4;
    EXPECT_FALSE(backwards.advance());
    EXPECT_EQ(backwards.fixture.state(), BotParityState::Failed);
    EXPECT_EQ(backwards.log.messages("scenario-state").back(),
              "[scenario-state] scenario=bot-parity from=await-blocked to=failed");
}

TEST(BotParityBlocked, TheNinthDecisionWithoutEvidenceFails) {
    ParityRun run;
    ASSERT_TRUE(run.arm());
    ASSERT_EQ(run.fixture.state(), BotParityState::AwaitBlocked);
    // The same decision seen again is no observation.
    ASSERT_TRUE(run.advance());
    for (int i = 0; i < 8; ++i) {
        run.decide(ParityCommand{});
        ASSERT_TRUE(run.advance()) << "decision " << i + 1;
    }
    EXPECT_EQ(run.fixture.state(), BotParityState::AwaitBlocked);
    run.decide(ParityCommand{});
    EXPECT_FALSE(run.advance());
    const auto last = run.lines().back();
    EXPECT_EQ(last.rfind("[bot-parity] failed reason=blocked-timeout subject=Some(1) "
                         "expectedTarget=Some(6) pilotTarget=None engaged=false "
                         "controlTarget=None ",
                         0),
              0u)
        << last;
    EXPECT_NE(last.find(" subjectTransform=Some(T1) targetTransform=Some(T6)"), std::string::npos)
        << last;
}

TEST(BotParityBlocked, ADecisionGoingBackwardsFailsWithoutALine) {
    ParityRun run;
    run.source.pilots[1].decision_sequence = 5;
    ASSERT_TRUE(run.arm());
    run.source.pilots[1].decision_sequence = 4;
    const auto before = run.lines().size();
    EXPECT_FALSE(run.advance());
    EXPECT_EQ(run.lines().size(), before);
}

TEST(BotParityBlocked, The600thTickWithoutADecisionFails) {
    ParityRun run;
    ASSERT_TRUE(run.arm());
    run.source.now += 599;
    ASSERT_TRUE(run.advance());
    run.source.now += 1;
    EXPECT_FALSE(run.advance());
    EXPECT_NE(run.lines().back().find("reason=shooter-decision-timeout"), std::string::npos);
}

TEST(BotParityBlocked, ARepositionThatDiffersIsNotDeterministic) {
    ParityRun run;
    ASSERT_TRUE(run.arm());
    run.engage_shooter();
    run.decide(run.blocked());
    ASSERT_TRUE(run.advance());
    ASSERT_EQ(run.fixture.state(), BotParityState::ConfirmBlocked);
    auto other = run.blocked();
    other.axes[2] = 1;
    run.decide(other);
    EXPECT_FALSE(run.advance());
    EXPECT_NE(run.lines().back().find("reason=reposition-not-deterministic"), std::string::npos);
}

// Drives a run through the corridor to clear fire: blocked twice, the friendly moved aside.
void reach_clear_fire(ParityRun& run) {
    ASSERT_TRUE(run.arm());
    run.engage_shooter();
    run.decide(run.blocked());
    ASSERT_TRUE(run.advance());
    auto again = run.blocked();
    again.switches = {2, 3};  // only the lowest bits are compared
    run.decide(again);
    ASSERT_TRUE(run.advance());
    ASSERT_EQ(run.fixture.state(), BotParityState::AwaitClearFire);
    // The friendly stands 100 units beside the shooter, keeping its attitude.
    const auto& moved = run.source.relocations.back();
    EXPECT_EQ(moved.first, 0);
    EXPECT_EQ(moved.second.position, (std::array<float, 3>{500.0f, 7.5f, 400.0f}));
}

// The corridor's shooter is the richest bot of the fixture's team (slot 0, the friendly, aside)
// whose own orders let it fight on: an expansion, a recovery, a cut or a hangar attack keep it
// out, and so do a remote slot and the other team. While no bot qualifies the run waits for the
// teams' own plans; it changes no orders, and only restores the shooter's energy once every ship
// stands in place and the bots start afresh.
TEST(BotParityArm, TheShooterIsTheRichestBotWhoseOwnOrdersLetItFight) {
    ParityRun run;
    const auto set = [&](std::uint8_t slot, std::optional<std::string_view> mission,
                         std::uint64_t energy) {
        run.source.pilots[slot].mission = mission;
        run.source.controls[slot].fleet_energy = energy;
    };
    set(0, std::nullopt, 100000);
    set(1, "expand", 99000);
    set(2, "cut", 99000);
    set(3, "recover", 99000);
    set(4, "attack-hangar", 99000);
    set(5, "defend", 90000);
    run.source.controls[5].bot_authority = false;
    for (std::uint8_t s = 6; s < 12; ++s)
        set(s, std::nullopt, 100000);
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::ArmCorridor) << "no bot may fight on";
    EXPECT_TRUE(run.source.relocations.empty());
    EXPECT_TRUE(run.source.restored.empty());

    // The team's plans give slot 4 a reserve patrol and slot 3 a defence with more energy; the
    // remote slot 5 stays out. Slot 9 hovers lowest: the corridor stands at its height.
    run.source.controls[5].fleet_energy = 100000;
    set(4, "reserve-patrol", 60000);
    set(3, "defend", 70000);
    run.source.ships[9].position[1] = 4.0f;
    ++run.source.now;
    ASSERT_TRUE(run.arm());
    ASSERT_EQ(run.fixture.state(), BotParityState::AwaitBlocked);
    EXPECT_TRUE(run.logged(
        "[bot-parity] corridor=armed shooter=3 friendly=0 target=6 owner=product-authority"));
    // The shooter stands at the centre, the friendly 25 units ahead, the target 25 beyond, each
    // staging alike.
    ASSERT_EQ(run.source.relocations.size(), 24u);
    for (const std::size_t staging : {0u, 12u}) {
        SCOPED_TRACE(staging);
        const auto at = [&](std::size_t slot) {
            return run.source.relocations[staging + slot].second.position;
        };
        EXPECT_EQ(at(3), (std::array<float, 3>{400.0f, 4.0f, 400.0f}));
        EXPECT_EQ(at(0), (std::array<float, 3>{400.0f, 4.0f, 425.0f}));
        EXPECT_EQ(at(6), (std::array<float, 3>{400.0f, 4.0f, 450.0f}));
        EXPECT_NE(at(1)[0], 400.0f) << "slot 1 stands aside";
    }
    using Restored = std::vector<std::pair<std::uint8_t, std::size_t>>;
    EXPECT_EQ(run.source.restored, (Restored{{3, 0}}));
    ASSERT_EQ(run.source.restored_after.size(), 1u);
    EXPECT_EQ(run.source.restored_after[0], (std::pair<std::size_t, int>{24u, 2}))
        << "restored after every corridor relocation and the rebases";
    EXPECT_EQ(run.source.pilots[3].mission, std::optional<std::string_view>("defend"));

    // The corridor is watched on that shooter.
    run.source.pilots[3].target = 6;
    run.source.pilots[3].engagement = 2;
    ++run.source.pilots[3].decision_sequence;
    run.source.controls[3].command = run.blocked();
    ++run.source.now;
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::ConfirmBlocked);
}

// A staged shooter whose team gives it orders that hold it out of the fight (a bot staged beside
// an enemy relay is given its cut) is passed over: the next bot whose orders let it fight is
// staged, and armed once its orders still let it fight after its team's plans.
TEST(BotParityArm, AShooterWhoseOrdersChangeWhenStagedIsPassedOver) {
    ParityRun run;
    run.source.controls[1].fleet_energy = 2000;
    ASSERT_TRUE(run.advance());
    ASSERT_EQ(run.source.relocations.size(), 12u);
    EXPECT_EQ(run.source.relocations[1].second.position[0], 400.0f) << "slot 1 staged first";
    run.source.pilots[1].mission = "cut";
    run.source.now += limits::kCorridorSettleTicks;
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::ArmCorridor);
    ASSERT_EQ(run.source.relocations.size(), 24u);
    EXPECT_EQ(run.source.relocations[12 + 2].second.position[0], 400.0f) << "then slot 2";
    EXPECT_TRUE(run.source.restored.empty()) << "no shooter armed yet";
    // The cut ends; slot 1 is still passed over while slot 2 keeps orders that let it fight.
    run.source.pilots[1].mission = std::nullopt;
    ASSERT_TRUE(run.arm());
    EXPECT_EQ(run.fixture.state(), BotParityState::AwaitBlocked);
    EXPECT_TRUE(run.logged(
        "[bot-parity] corridor=armed shooter=2 friendly=0 target=6 owner=product-authority"));
    EXPECT_EQ(run.source.pilots[1].mission, std::nullopt) << "no orders were changed";
}

// Once every bot that may fight was passed over, each may be staged again.
TEST(BotParityArm, WhenEveryQualifyingBotWasPassedOverEachMayTryAgain) {
    ParityRun run;
    for (std::uint8_t s = 2; s < 6; ++s)
        run.source.pilots[s].mission = "expand";
    ASSERT_TRUE(run.advance());
    run.source.pilots[1].mission = "cut";
    run.source.now += limits::kCorridorSettleTicks;
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.source.relocations.size(), 12u) << "nobody left to stage";
    run.source.pilots[1].mission = "defend";
    ++run.source.now;
    ASSERT_TRUE(run.arm());
    EXPECT_EQ(run.fixture.state(), BotParityState::AwaitBlocked);
    EXPECT_TRUE(run.logged(
        "[bot-parity] corridor=armed shooter=1 friendly=0 target=6 owner=product-authority"));
}

TEST(BotParityArm, EqualEnergyTakesTheLowerSlot) {
    ParityRun run;
    ASSERT_TRUE(run.arm());
    ASSERT_EQ(run.fixture.state(), BotParityState::AwaitBlocked);
    EXPECT_TRUE(run.logged(
        "[bot-parity] corridor=armed shooter=1 friendly=0 target=6 owner=product-authority"));
}

TEST(BotParityArm, ARefusedEnergyRestoreFailsTheArming) {
    ParityRun run;
    run.source.refuse_energy = true;
    EXPECT_FALSE(run.arm());
    EXPECT_EQ(run.fixture.state(), BotParityState::Failed);
    EXPECT_FALSE(run.logged("[bot-parity] corridor=armed"));
}

TEST(BotParityClearFire, The121stDecisionWithoutFireFails) {
    ParityRun run;
    reach_clear_fire(run);
    ParityCommand locked;
    locked.target_lock = 6;
    for (int i = 0; i < 120; ++i) {
        run.decide(locked);
        ASSERT_TRUE(run.advance()) << "decision " << i + 1;
    }
    run.decide(locked);
    EXPECT_FALSE(run.advance());
    EXPECT_NE(run.lines().back().find("reason=clear-fire-timeout"), std::string::npos);
}

TEST(BotParityClearFire, ALostLockFailsAtOnce) {
    ParityRun run;
    reach_clear_fire(run);
    ParityCommand elsewhere;
    elsewhere.target_lock = 7;
    run.decide(elsewhere);
    EXPECT_FALSE(run.advance());
    EXPECT_NE(run.lines().back().find("reason=clear-target-lost"), std::string::npos);
}

// Appends one pair's trained cadence for `attacker` to the plasma journal: a charged shot,
// fifteen taps and a charged sixteenth, plus a deployable cannon's shot that must not count.
void fire_cadence(FakeSource& source, std::uint8_t attacker) {
    std::uint64_t next =
        source.plasma_journal.empty() ? 1 : source.plasma_journal.back().sequence + 1;
    auto shot = [&](std::uint16_t charge, std::uint8_t from = 0) {
        source.plasma_journal.push_back({next++, attacker, 3, from, charge, 15000, 9000});
    };
    shot(600);
    for (int i = 0; i < 15; ++i) {
        shot(0);
        if (i == 7) shot(1000, 1);
    }
    shot(1000);
}

// Drives a run from clear fire through the guided threat and the flare defence to the graph
// evidence stage.
void reach_graph_evidence(ParityRun& run) {
    reach_clear_fire(run);
    ParityCommand firing;
    firing.target_lock = 6;
    firing.primary_fire = true;
    run.decide(firing);
    ASSERT_TRUE(run.advance());
    EXPECT_TRUE(
        run.logged("[bot-friendly-corridor-smoke] passed shooter=1 friendly=0 target=6 "
                   "blockedPrimary=true blockedRocket=true repositioned=true "
                   "deterministic=true clearPrimary=true retainedTarget=true"));
    ASSERT_EQ(run.fixture.state(), BotParityState::FireGuided);
    ASSERT_EQ(run.source.guided_pairs.size(), 1u);
    EXPECT_EQ(run.source.guided_pairs[0], (std::array<std::uint8_t, 2>{1, 6}));
    ASSERT_TRUE(run.advance());
    ASSERT_EQ(run.fixture.state(), BotParityState::AwaitGuidedLaunch);
    EXPECT_EQ(run.source.frames.back().frame, ParityFrame::GuidedFire);
    // A launch at another slot does not count; the shooter's at its target does.
    run.source.guided = ParityGuidedLaunch{4, 1, 7, 2};
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::AwaitGuidedLaunch);
    run.source.guided = ParityGuidedLaunch{5, 1, 6, 3};
    ASSERT_TRUE(run.advance());
    ASSERT_EQ(run.fixture.state(), BotParityState::AwaitFlareDefence);
    EXPECT_TRUE(
        run.logged("[bot-flare-smoke] staged owner=6 threat=1003 attacker=1 "
                   "realWeaponPath=true"));

    // The target sees the rocket, asks for a flare, launches it and evades.
    auto& target = run.source.pilots[6];
    target.flare = ParityObservation{1003, 1000, 4};
    target.active_evasion = ParityActiveEvasion{1003, 1200};
    target.mission = "defend";
    run.source.controls[6].command->flare_request = true;
    run.source.flare_journal.push_back({1, 2, 6, 9000, 6000});
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::AwaitFlareDefence);
    target.active_evasion.reset();
    ASSERT_TRUE(run.advance());
    EXPECT_TRUE(
        run.logged("[bot-flare-smoke] passed owner=6 threat=1003 observed=true "
                   "requested=true consumed=true projectileEvasion=true "
                   "missionRetained=true"));
    ASSERT_EQ(run.fixture.state(), BotParityState::AwaitGraphEvidence);
}

// The graph evidence: roles (the shooter and slot 3 raiders, slot 4 a guardian), a
// complementary squad, two constructions, two engagements. The shooter (no orders) and slot 4
// (defending) may fight on; slot 2 expands and slot 3 cuts.
void give_graph_evidence(ParityRun& run) {
    // The fixture's own ship is the local player's; every ship is fully charged.
    run.source.controls[0].bot_authority = false;
    for (auto& [slot, control] : run.source.controls)
        control.fleet_energy = 100000;
    run.source.pilots[1].role = 1;
    run.source.pilots[2].mission = "expand";
    run.source.pilots[3].role = 1;
    run.source.pilots[3].mission = "cut";
    run.source.pilots[3].squad = ParitySquad{7, 3, 7};
    run.source.pilots[4].role = 2;
    run.source.pilots[4].mission = "defend";
    run.source.pilots[7].engagement = 2;
    run.source.pilots[7].target = 1;
    run.source.events.push_back({10, 3, true, 21, 2, true});
    run.source.events.push_back({11, 3, true, 22, 3, true});
}

TEST(BotParityRun, EveryProofInOrderEndsWithBothPlasmaPairs) {
    ParityRun run;
    reach_graph_evidence(run);
    give_graph_evidence(run);
    ASSERT_TRUE(run.advance());
    ASSERT_EQ(run.fixture.state(), BotParityState::PlasmaCadence);
    EXPECT_TRUE(
        run.logged("[power-grid-bot] attack-squad id=7 members=3 "
                   "roles=builder,raider,guardian complementary=true"));
    // The shooter and the defending guardian hold the same energy: the shooter attacks first.
    EXPECT_TRUE(
        run.logged("[bot-plasma-smoke] staged attackers=1,4 targets=6,7 serial=true "
                   "isolated=true realWeaponPath=true"));
    // Equal flow everywhere: the cell nearest the centre cell (4, 4) of the 8 x 8 grid.
    EXPECT_TRUE(
        run.logged("[bot-plasma-smoke] pair-staged pair=1 attacker=1 target=6 "
                   "isolated=true energyFlowMilli=1"));
    ASSERT_EQ(run.source.plasma_pairs.back(), (std::array<std::uint8_t, 2>{1, 6}));
    // The attacker, and only it, starts its pair at full energy, once it stands at its site
    // (the first restore started the corridor's shooter).
    using Restored = std::vector<std::pair<std::uint8_t, std::size_t>>;
    EXPECT_EQ(run.source.restored, (Restored{{1, 0}, {1, 1}}));
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.source.restored, (Restored{{1, 0}, {1, 1}}))
        << "the cadence steps restore nothing";

    run.source.pilots[1].target = 6;
    run.source.controls[1].command->target_lock = 6;
    fire_cadence(run.source, 1);
    ASSERT_TRUE(run.advance());
    EXPECT_TRUE(
        run.logged("[bot-plasma-smoke] pair-staged pair=2 attacker=4 target=7 "
                   "isolated=true energyFlowMilli=1"));
    ASSERT_EQ(run.source.restored.size(), 3u);
    EXPECT_EQ(run.source.restored[2].first, 4);
    EXPECT_EQ(run.source.plasma_pairs[run.source.restored[2].second - 1],
              (std::array<std::uint8_t, 2>{4, 7}))
        << "restored once its own pair was staged";
    fire_cadence(run.source, 4);
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::Passed);
    EXPECT_TRUE(
        run.logged("[bot-plasma-smoke] passed attackers=1,4 taps=15,15 charged=2 "
                   "realWeaponPath=true"));
    // Every parked bot got its slot back.
    std::size_t holds = 0, clears = 0;
    for (const auto& frame : run.source.frames) {
        holds += frame.frame == ParityFrame::Holding;
        clears += frame.frame == ParityFrame::Clear;
    }
    EXPECT_GT(holds, 0u);
    EXPECT_GE(clears, 10u);
    // A passed run keeps observing and answers well.
    ASSERT_TRUE(run.advance());
    // Each proof was one state, left in order; the passed state follows the passed line.
    const auto state = [](std::string_view from, std::string_view to) {
        return "[scenario-state] scenario=bot-parity from=" + std::string(from) +
               " to=" + std::string(to);
    };
    EXPECT_EQ(
        run.log.messages("scenario-state"),
        (std::vector<std::string>{
            state("arm-corridor", "await-blocked"), state("await-blocked", "confirm-blocked"),
            state("confirm-blocked", "await-clear-fire"), state("await-clear-fire", "fire-guided"),
            state("fire-guided", "await-guided-launch"),
            state("await-guided-launch", "await-flare-defence"),
            state("await-flare-defence", "await-graph-evidence"),
            state("await-graph-evidence", "plasma-cadence"), state("plasma-cadence", "passed")}));
    const auto& all = run.log.lines();
    const auto at = [&](std::string_view message) {
        return std::find_if(all.begin(), all.end(),
                            [&](const auto& line) { return line.message == message; }) -
               all.begin();
    };
    EXPECT_LT(at("[bot-parity] corridor=armed shooter=1 friendly=0 target=6 "
                 "owner=product-authority"),
              at(state("await-blocked", "confirm-blocked")));
    EXPECT_LT(at("[bot-plasma-smoke] passed attackers=1,4 taps=15,15 charged=2 "
                 "realWeaponPath=true"),
              at(state("plasma-cadence", "passed")));
}

// Each order the bots can hold, against the rules' own energy plan: a bot whose orders the
// fixture takes for the cadence must not be sent to recharge by the plan after the cadence's
// shots (at most two full charges and thirty taps before its last shot, 45,000) from the full
// energy its pair starts at, at its anchor inside its own field, where the plasma sites lie;
// every other order must be.
TEST(BotParityPlasmaAttackers, OrdersThatFightCommittedAreThoseTheEnergyPlanLetsFightOn) {
    namespace ai = drav_simulation_ai;
    const drav_simulation::power_grid::PowerGridRules rules;
    struct Row {
        std::optional<std::string_view> mission;
        ai::ObjectiveTargetKind kind;
        bool committed;
    };
    const Row rows[] = {
        {std::nullopt, ai::ObjectiveTargetKind::None, true},
        {"defend", ai::ObjectiveTargetKind::DefendStructure, true},
        {"defend", ai::ObjectiveTargetKind::DefendHangar, true},
        {"reserve-patrol", ai::ObjectiveTargetKind::ReservePatrol, true},
        {"expand", ai::ObjectiveTargetKind::Expand, false},
        {"recover", ai::ObjectiveTargetKind::Recover, false},
        {"cut", ai::ObjectiveTargetKind::Cut, false},
        {"attack-hangar", ai::ObjectiveTargetKind::AttackHangar, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mission.value_or("none")));
        EXPECT_EQ(orders_fight_committed(row.mission), row.committed);
        ai::EnergyPlanInput input;
        input.energy_milli = rules.initial_energy_milli - 45000;
        input.capacity_milli = rules.initial_energy_milli;
        input.objective_reserve_base_milli = rules.energy_priority_milli;
        input.anchor_distance_world = 0;
        input.field_radius_world = 240;
        input.in_friendly_field = 1;
        input.attack_committed = row.kind == ai::ObjectiveTargetKind::Cut ||
                                 row.kind == ai::ObjectiveTargetKind::AttackHangar;
        const auto planned = ai::Planner::energy_plan(row.kind, input);
        ASSERT_TRUE(planned.has_value());
        EXPECT_EQ(planned->has_value(), !row.committed);
    }
}

// The plasma attackers are the two bots of the fixture's team with the most energy whose orders
// let them fight on. Richer bots under an expansion, a cut or a hangar attack, the remote
// friendly and the other team's bots are passed over; while only one bot qualifies the run
// waits, and it arms once the team's own plans give a second one such orders. The fixture
// changes no orders.
TEST(BotParityPlasmaAttackers, TheRichestTwoWhoseOrdersLetThemFightOn) {
    ParityRun run;
    reach_graph_evidence(run);
    give_graph_evidence(run);
    const auto set = [&](std::uint8_t slot, std::optional<std::string_view> mission,
                         std::uint64_t energy) {
        run.source.pilots[slot].mission = mission;
        run.source.controls[slot].fleet_energy = energy;
    };
    run.source.controls[0].fleet_energy = 100000;
    set(1, "expand", 99000);
    set(2, "expand", 98000);
    set(3, "cut", 98000);
    set(4, "defend", 40000);
    set(5, "attack-hangar", 96000);
    for (std::uint8_t s = 6; s < 12; ++s)
        set(s, "defend", 100000);
    ASSERT_TRUE(run.advance());
    EXPECT_EQ(run.fixture.state(), BotParityState::AwaitGraphEvidence)
        << "one bot only whose orders let it fight on";
    set(5, "reserve-patrol", 96000);
    ASSERT_TRUE(run.advance());
    ASSERT_EQ(run.fixture.state(), BotParityState::PlasmaCadence);
    EXPECT_TRUE(
        run.logged("[bot-plasma-smoke] candidate player=1 role=raider objective=expand "
                   "engagementObserved=true energyMilli=Some(99000) shield=100 armor=100 "
                   "authority=Bot"));
    EXPECT_TRUE(
        run.logged("[bot-plasma-smoke] candidate player=0 role=builder objective=none "
                   "engagementObserved=false energyMilli=Some(100000) shield=100 armor=100 "
                   "authority=Remote"));
    EXPECT_TRUE(
        run.logged("[bot-plasma-smoke] staged attackers=5,4 targets=6,7 serial=true "
                   "isolated=true realWeaponPath=true"));
    ASSERT_EQ(run.source.plasma_pairs.back(), (std::array<std::uint8_t, 2>{5, 6}));
    // The orders stand as the teams gave them.
    EXPECT_EQ(run.source.pilots[1].mission, std::optional<std::string_view>("expand"));
    EXPECT_EQ(run.source.pilots[5].mission, std::optional<std::string_view>("reserve-patrol"));
}

TEST(BotParityPlasmaAttackers, ARefusedEnergyRestoreFailsTheStagingWithoutALine) {
    ParityRun run;
    reach_graph_evidence(run);
    give_graph_evidence(run);
    run.source.refuse_energy = true;
    EXPECT_FALSE(run.advance());
    EXPECT_FALSE(run.logged("[bot-plasma-smoke] staged attackers="));
    EXPECT_FALSE(run.logged("[bot-parity] failed reason="));
}

TEST(BotParityCadence, ShotRows) {
    struct Row {
        const char* name;
        std::vector<std::uint16_t> charges;
        std::optional<std::string_view> failure;
        PlasmaCadenceCount end;
    };
    auto taps = [](std::size_t n) { return std::vector<std::uint16_t>(n, 0); };
    auto join = [](std::initializer_list<std::vector<std::uint16_t>> parts) {
        std::vector<std::uint16_t> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const std::vector<Row> rows{
        {"the trained cadence", join({{600}, taps(15), {1000}}), std::nullopt, {true, 15, true}},
        {"taps before the first charge are ignored",
         join({taps(4), {600}, taps(3)}),
         std::nullopt,
         {true, 3, false}},
        {"a charge after 14 taps",
         join({{600}, taps(14), {600}}),
         "plasma-charge-before-fifteen-taps",
         {true, 14, false}},
        {"an uncharged sixteenth shot",
         join({{600}, taps(16)}),
         "plasma-sixteenth-shot-not-charged",
         {true, 15, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlasmaCadenceCount count;
        std::optional<std::string_view> failure;
        for (const auto charge : row.charges) {
            const auto step = count_cadence_shot(count, charge);
            if (!step) {
                failure = step.error();
                break;
            }
        }
        EXPECT_EQ(failure, row.failure);
        EXPECT_EQ(count.synchronized, row.end.synchronized);
        EXPECT_EQ(count.taps, row.end.taps);
        EXPECT_EQ(count.done, row.end.done);
    }
}

TEST(BotParitySite, TieBreaks) {
    ParityGrid grid;
    grid.width = 5;
    grid.height = 5;
    grid.tile_size = 100.0f;
    grid.open.assign(25, true);
    grid.blocked.assign(25, false);
    // Cell (row 1, column 1) and (row 3, column 3) both hold the best flow; (2, 2) is the centre
    // cell, equally far from both: the first found wins. (2, 1) holds it too and is nearer.
    std::map<std::pair<int, int>, std::int64_t> flows{{{150, 150}, 9}, {{350, 350}, 9}};
    auto flow = [&](std::int32_t x, std::int32_t z) -> std::int64_t {
        const auto found = flows.find({x, z});
        return found == flows.end() ? 1 : found->second;
    };
    auto site = find_plasma_site(grid, flow);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->point, (std::array<float, 2>{150.0f, 150.0f}));
    EXPECT_EQ(site->energy_flow, 9);
    flows[{150, 250}] = 9;
    site = find_plasma_site(grid, flow);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->point, (std::array<float, 2>{150.0f, 250.0f}));
    // A structure within 120 units of a cell or of its +50 z point rules it out.
    grid.structures.push_back({150, 330});
    site = find_plasma_site(grid, flow);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->point, (std::array<float, 2>{150.0f, 150.0f}));
    // The last row has no open cell 50 units further on; no positive flow at all: none.
    EXPECT_FALSE(find_plasma_site(grid, [](std::int32_t, std::int32_t) { return 0; }));
}

TEST(BotParityMeasure, LeavingAStageWritesItsMeasureLine) {
    ::setenv("DRAV_ACCEPTANCE_MEASURE", "1", 1);
    ParityRun run;
    ASSERT_TRUE(run.arm());
    run.engage_shooter();
    run.decide(ParityCommand{});
    ASSERT_TRUE(run.advance());
    run.decide(run.blocked());
    ASSERT_TRUE(run.advance());
    ::unsetenv("DRAV_ACCEPTANCE_MEASURE");
    const auto lines = run.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[acceptance-measure] fixture=bot-parity stage=arm-corridor used=60 "
                        "limit=3600 unit=ticks outcome=left"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[acceptance-measure] fixture=bot-parity stage=await-blocked used=2 "
                        "limit=9 unit=decisions outcome=left"),
              lines.end());
    // Without the switch nothing is measured.
    ParityRun quiet;
    ASSERT_TRUE(quiet.advance());
    for (const auto& line : quiet.lines())
        EXPECT_EQ(line.find("[acceptance-measure]"), std::string::npos);
}

}  // namespace

// --- the hook on a hosted authority -------------------------------------------------------------

namespace {

using drav_rendered_test::Hosted;
using AuthorityKind = drav_server::rendered::RenderedServerAuthorityError::Kind;

TEST(BotParityHook, ArmsOnceForTheOwnerAndAdvancesInTheFrame) {
    Hosted h;
    const auto authority = h.prepare(drav_rendered_test::local_spec(6));
    ASSERT_TRUE(authority);
    const auto run = arm_bot_parity(*authority, h.host);
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->owner(), authority->lan_server.local_peer->player);
    EXPECT_EQ((*run)->state(), BotParityState::ArmCorridor);
    EXPECT_EQ(authority->hooks().size(), 1u);
    // One run per server: a second is refused, and nothing more is installed.
    const auto second = arm_bot_parity(*authority, h.host);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), AuthorityKind::Configuration);
    EXPECT_EQ(authority->hooks().size(), 1u);
    // Frames advance it; in the lobby no ship has materialised, so it keeps waiting.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    EXPECT_EQ((*run)->state(), BotParityState::ArmCorridor);
    authority->shutdown(h.host);
}

// The arming rule is the owner's guard; a refused arming installs nothing.
TEST(BotParityHook, TheArmingRule) {
    struct Row {
        const char* name;
        void (*prepare)(drav_server::rendered::RenderedServerAuthority&);
        AuthorityKind refusal;
    };
    const std::vector<Row> rows{
        {"a filled slot",
         [](drav_server::rendered::RenderedServerAuthority& a) {
             // The power-grid AI run installed on a server prepared for it.
             a.stress_run.emplace();
             ASSERT_TRUE(drav_scenario_hooks::power_grid_ai::arm_power_grid_ai(a, nullptr));
         },
         AuthorityKind::Configuration},
        {"the full-match observer",
         [](drav_server::rendered::RenderedServerAuthority& a) { a.full_match_performance = true; },
         AuthorityKind::Configuration},
        {"no owner",
         [](drav_server::rendered::RenderedServerAuthority& a) { a.lan_server.local_peer.reset(); },
         AuthorityKind::Trusted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Hosted h;
        const auto authority = h.prepare(drav_rendered_test::local_spec(6));
        ASSERT_TRUE(authority);
        row.prepare(*authority);
        const std::size_t before = authority->hooks().size();
        const auto armed = arm_bot_parity(*authority, h.host);
        ASSERT_FALSE(armed);
        EXPECT_EQ(armed.error().kind(), row.refusal);
        EXPECT_EQ(authority->hooks().size(), before) << "a refused arming installs nothing";
        EXPECT_TRUE(h.log.messages("scenario-state").empty()) << "no run was stepped";
        authority->stress_run.reset();
        authority->full_match_performance = false;
        authority->shutdown(h.host);
    }
    Hosted l;
    const auto lan = l.prepare(drav_rendered_test::lan_spec(6));
    ASSERT_TRUE(lan);
    EXPECT_EQ(arm_bot_parity(*lan, l.host).error().kind(), AuthorityKind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace bot_parity_run_test

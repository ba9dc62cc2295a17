// The power-grid live combat run's state machine over hand-set services: its walk through a whole
// match with lines against game/scenarios/oracles/live_combat_lines.py and its state lines, its
// bounded waits, its failed line, and its hook on the hosted authority: the arming and the frame's
// step.
#include "drav_scenario_hooks/live_combat_run.h"

#include "drav_core/bits.h"
#include "drav_test/python.h"
#include "fake_datagram_transport.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace live_combat_run_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::PlayerId;
using drav_gameplay::Team;
using drav_runtime::PlasmaImpactEvent;
using drav_runtime::PlasmaImpactLayer;
using drav_runtime::PlasmaImpactTarget;
using drav_scenario_hooks::live_combat::LiveCombatCaptureView;
using drav_scenario_hooks::live_combat::LiveCombatFleetView;
using drav_scenario_hooks::live_combat::LiveCombatMatchView;
using drav_scenario_hooks::live_combat::LiveCombatProgress;
using drav_scenario_hooks::live_combat::LiveCombatShipView;
using drav_scenario_hooks::live_combat::LiveCombatSocketView;
using drav_scenario_hooks::live_combat::LiveCombatStage;
using drav_scenario_hooks::live_combat::PowerGridLiveCombatRun;
using Stage = LiveCombatStage;

// Filler that the fake hands out as the strategic hash. The complete line has to repeat it
// unchanged.
const std::string kHash(64, 'c');

// Root 13 with frontier relays 7 and 12, support 9; attacker 0, defenders 3 to 5; hangar 1.
drav_scenario_hooks::live_combat::PowerGridLiveCombatPlan test_plan() {
    // The order of the defenders matters: the run gives the first frontier socket to the first of
    // them, and the support socket, third in its build list, to the third, player 5.
    drav_scenario_hooks::live_combat::PowerGridLiveCombatPlan plan;
    plan.defenders = {PlayerId{3}, PlayerId{4}, PlayerId{5}};
    plan.frontier_sockets = {pg::SocketIndex{7}, pg::SocketIndex{12}};
    plan.hangar_root = pg::SocketIndex{13};
    plan.frontier_socket = pg::SocketIndex{7};
    plan.support_socket = pg::SocketIndex{9};
    plan.attacker = PlayerId{0};
    plan.hangar = 1;
    return plan;
}

// The sequence is what the run compares with the baseline it noted at launch, so a test makes an
// impact old or new by this number alone. The shield layer is the default; hangar hits on the hull
// pass their own.
PlasmaImpactEvent impact(std::uint64_t sequence, PlasmaImpactTarget target,
                         PlasmaImpactLayer layer = PlasmaImpactLayer::Shield) {
    PlasmaImpactEvent event;
    event.event_sequence = sequence;
    event.target = target;
    event.layer = layer;
    return event;
}

// Only the layer and the collapse flag are set, since these tell the Breach stage whether a blow
// brought a shield down. The remaining damage fields keep their defaults.
pg::MatchCommandOutcome structure_damaged(pg::StructureDamageLayer layer, bool collapsed) {
    pg::outcome::StructureDamaged damaged;
    damaged.damage.layer = layer;
    damaged.damage.shield_collapsed = collapsed;
    return damaged;
}

// Plain fields a test sets between updates; every action is recorded as one word line.
class FakeServices final : public drav_scenario_hooks::live_combat::PowerGridLiveCombatServices {
  public:
    // Fills the six slots of a 3-vs-3 match. Slots from 6 up stay without a value, which stands
    // for an empty slot, as opposed to false for one that no bot controls.
    FakeServices() {
        for (std::size_t i = 0; i < 6; ++i)
            bot[i] = i != 0;  // slot 0 is the hosting player's
    }

    // Empty by default, so a fresh run stays in Plan until a test supplies a plan.
    std::optional<drav_scenario_hooks::live_combat::PowerGridLiveCombatPlan> plan_value;
    std::uint8_t per_team = 3;
    std::array<std::optional<bool>, 24> bot{};
    std::optional<LiveCombatMatchView> match_view = LiveCombatMatchView{};
    // A socket with no entry here reads as a default view rather than as a missing one, so tests
    // need to describe only the sockets that carry something.
    std::map<std::uint16_t, LiveCombatSocketView> sockets;
    std::map<std::uint16_t, std::array<std::int32_t, 2>> positions{{13, {1400, 20}}};
    std::array<std::uint32_t, 2> hangars{3000, 3000};
    // The value decides two checks: 0 lets Fortify pass, 2 lets the end of Breach pass, and 1
    // fails both, as not-fortified and as not-exposed.
    std::uint8_t defence = 0;
    std::optional<LiveCombatCaptureView> capture_view;
    // Holds the newest impact and no others, so an impact set later hides the one before it. The
    // timeout test builds on that.
    std::optional<PlasmaImpactEvent> latest;
    std::optional<LiveCombatShipView> attacker_ship = LiveCombatShipView{true, 0.0f};
    std::optional<LiveCombatFleetView> fleet = LiveCombatFleetView{true, {-640, 88}};
    std::optional<std::string> hash = kHash;
    // One answer for every accepted command, whatever its kind. Build is content with it for a
    // relay, but a test must put a damage outcome here before the run reaches Breach.
    std::optional<pg::MatchCommandOutcome> outcome = pg::outcome::ShipMoved{};
    // Three answers: destroyed, not destroyed, and no value for a refused request. The run treats
    // the last two alike, as not-destroyed.
    std::optional<bool> destroyed = true;
    // Each flag makes its action report a refusal. The call is recorded all the same, so a test
    // can see what was asked for before the run failed.
    bool refuse_hold = false;
    bool refuse_clear = false;
    bool refuse_ticks = false;
    bool refuse_launch = false;
    bool refuse_relocate = false;
    bool refuse_command = false;
    bool suspended = false;
    std::vector<std::string> calls;

    std::optional<drav_scenario_hooks::live_combat::PowerGridLiveCombatPlan> plan() override {
        return plan_value;
    }
    // Kept as a flag and not as a recorded call, so the expected call lists begin with the holds.
    void suspend_bots() override { suspended = true; }
    std::optional<std::uint8_t> players_per_team() override { return per_team; }
    std::optional<bool> slot_bot_controlled(PlayerId player) override { return bot[player.value]; }
    bool hold(PlayerId player) override {
        calls.push_back(fmt::format("hold {}", player.value));
        return !refuse_hold;
    }
    bool clear(PlayerId player) override {
        calls.push_back(fmt::format("clear {}", player.value));
        return !refuse_clear;
    }
    std::optional<LiveCombatMatchView> match() override { return match_view; }
    // Without a match there is no socket view at all; with one, an unlisted socket gives the
    // default view. The run can thus tell a missing match from an empty socket.
    std::optional<LiveCombatSocketView> socket(pg::SocketIndex socket) override {
        if (!match_view) return std::nullopt;
        const auto found = sockets.find(socket.value);
        if (found == sockets.end()) return LiveCombatSocketView{};
        return found->second;
    }
    std::optional<std::array<std::int32_t, 2>> socket_position(pg::SocketIndex socket) override {
        const auto found = positions.find(socket.value);
        if (found == positions.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::uint32_t> hangar_health(std::uint8_t hangar) override {
        return hangars[hangar];
    }
    // Both arguments are ignored: the tests set the answer for the moment they are checking.
    std::optional<std::uint8_t> hangar_defence(std::uint8_t, std::uint64_t) override {
        return defence;
    }
    std::optional<LiveCombatCaptureView> capture(std::uint8_t) override { return capture_view; }
    std::optional<PlasmaImpactEvent> latest_plasma_impact() override { return latest; }
    std::optional<LiveCombatShipView> ship(PlayerId) override { return attacker_ship; }
    std::optional<LiveCombatFleetView> fleet_ship(PlayerId) override { return fleet; }
    std::optional<std::string> strategic_hash() override { return hash; }
    // Socket n stands at x = 100 * n and its staging point 89 units to the left, so socket 7 gives
    // 611 and socket 9 gives 811. The relocations and moves in the expected calls follow from
    // this.
    std::optional<std::array<std::int32_t, 2>> staging_position(pg::SocketIndex socket) override {
        return std::array<std::int32_t, 2>{100 * socket.value - 89, 50};
    }
    bool relocate(PlayerId player, std::int32_t x, std::int32_t z, bool keep_pose) override {
        calls.push_back(
            fmt::format("relocate {} {} {} {}", player.value, x, z, keep_pose ? "keep" : "pose"));
        return !refuse_relocate;
    }
    // Records the command and answers with the preset outcome, but changes no socket. After a
    // damage command the test lowers the health or shield by hand, as the match would have done.
    std::optional<pg::MatchCommandOutcome> command(
        PlayerId player, const drav_runtime::LiveCombatAction& action) override {
        using K = drav_runtime::LiveCombatAction::Kind;
        switch (action.kind) {
            case K::MoveShip:
                calls.push_back(fmt::format("move {} {} {}", player.value, action.x, action.z));
                break;
            case K::BeginConstruction:
                calls.push_back(fmt::format("relay {} {}", player.value, action.socket.value));
                break;
            case K::DamageStructure:
                calls.push_back(fmt::format("damage {} {} {}", player.value, action.socket.value,
                                            action.amount));
                break;
        }
        if (refuse_command) return std::nullopt;
        return outcome;
    }
    bool run_ticks(std::uint32_t count) override {
        calls.push_back(fmt::format("ticks {}", count));
        if (refuse_ticks) return false;
        // Time moves on, and nothing else does: shields do not recharge and nobody respawns unless
        // the test says so. A refused burst leaves the tick where it was.
        if (match_view) match_view->tick += count;
        return true;
    }
    bool launch_plasma(PlayerId player,
                       const drav_runtime::LiveCombatPlasmaTarget& target) override {
        if (target.kind == drav_runtime::LiveCombatPlasmaTarget::Kind::RelayShield)
            calls.push_back(fmt::format("launch {} relay {}", player.value, target.socket.value));
        else
            calls.push_back(fmt::format("launch {} hangar {}", player.value, target.hangar));
        return !refuse_launch;
    }
    std::optional<bool> destroy_ship(PlayerId player) override {
        calls.push_back(fmt::format("destroy {}", player.value));
        return destroyed;
    }

    // The calls since the last look.
    std::vector<std::string> take() {
        // The swap empties the record, so each check sees only the steps taken since the one
        // before, and an empty result proves that an update asked for nothing.
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

using Calls = std::vector<std::string>;

// Joins the requests into one JSON array so that a single Python process answers them all, one
// line per request. The expected wording thus comes from the script and not from strings copied
// out of the run.
std::vector<std::string> oracle_lines(const std::vector<std::string>& requests) {
    std::string joined = "[";
    for (std::size_t i = 0; i < requests.size(); ++i)
        joined += (i ? "," : "") + requests[i];
    joined += "]";
    const auto result = drav_test::run_python(
        drav_test::source_path("game/scenarios/oracles/live_combat_lines.py"), {}, joined);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `start` moves past the newline before the next search begins, so "a\nb\n" yields "a" and
    // "b". Text after the last newline is not collected.
    for (std::size_t at = result.out.find('\n'); at != std::string::npos;
         start = at + 1, at = result.out.find('\n', start))
        lines.push_back(result.out.substr(start, at - start));
    return lines;
}

// Each written line but the state lines as "<target>|<level>|<text>".
std::vector<std::string> written(const drav_lan_test::RecordingLogSink& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
        if (line.category == "scenario-state") continue;
        out.push_back(fmt::format("{}|{}|{}", line.category, line.level, line.message));
    }
    return out;
}

// The state lines' moves, as "<from> <to>".
std::vector<std::string> moves(const drav_lan_test::RecordingLogSink& log) {
    constexpr std::string_view kPrefix = "[scenario-state] scenario=power-grid-live-combat from=";
    std::vector<std::string> out;
    for (const auto& message : log.messages("scenario-state")) {
        EXPECT_EQ(message.rfind(kPrefix, 0), 0u) << message;
        // EXPECT does not stop the function, so the test is repeated here: cutting the prefix off
        // a message shorter than it would throw.
        if (message.rfind(kPrefix, 0) != 0) continue;
        auto move = message.substr(kPrefix.size());
        const auto to = move.find(" to=");
        // Turns "plan to=build" into "plan build".
        if (to != std::string::npos) move.replace(to, 4, " ");
        out.push_back(move);
    }
    return out;
}

// Updates while the fixture stays in `stage`, at most `limit`; the number it took.
int advance_while(PowerGridLiveCombatRun& run, FakeServices& services, drav_host_api::LogSink& log,
                  Stage stage, int limit = 1000) {
    // The count includes the update that leaves the stage, so a pause of 120 updates reads as 121.
    // The limit keeps a run that never moves from hanging the test.
    int updates = 0;
    while (run.state() == stage && updates < limit) {
        EXPECT_TRUE(run.advance(services, log)) << updates;
        ++updates;
    }
    return updates;
}

// One run goes through all its stages while the test plays the match: it sets the fake's fields,
// updates once or until the stage changes, and looks at the calls and the state. The log is
// compared as a whole at the end, which is how a line written twice would show.
TEST(LiveCombatRun, WalksAWholeMatchAndWritesEachProvenStepOnce) {
    FakeServices f;
    drav_lan_test::RecordingLogSink log;
    PowerGridLiveCombatRun run;

    // No plan yet: it waits.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::Plan);
    EXPECT_FALSE(run.presentation_socket());
    EXPECT_FALSE(f.suspended);

    // Plan: the bots held, every bot slot parked (slot 0 is already the player's).
    f.plan_value = test_plan();
    // One update does the whole step: it suspends the bots, then holds the bot slots in ascending
    // order and notes each as parked.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_TRUE(f.suspended);
    EXPECT_EQ(f.take(), (Calls{"hold 1", "hold 2", "hold 3", "hold 4", "hold 5"}));
    EXPECT_EQ(run.state(), Stage::Build);
    EXPECT_EQ(run.presentation_socket(), 7u);
    // Slot 0 was never parked, so Release must not clear it later.
    EXPECT_EQ(run.progress().parked[0], false);
    EXPECT_EQ(run.progress().parked[5], true);

    // Build: the first defender stands at the staging point of socket 7 and starts its relay.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.take(), (Calls{"relocate 3 611 50 pose", "move 3 611 50", "relay 3 7"}));
    EXPECT_EQ(run.state(), Stage::AwaitBuilt);
    f.sockets[7] = {2500, 0, 400, true};
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::AwaitBuilt);
    // 1000 permille is a finished structure. At 400 the run kept waiting.
    f.sockets[7].construction_permille = 1000;
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::Build);
    EXPECT_EQ(run.progress().cursor, 1u);
    // Socket 12 already carries a structure: straight to its wait.
    f.sockets[12] = {2500, 6000, 1000, true};
    // The first update sees the structure and goes to the wait without a command; the second finds
    // it complete and returns to Build with the cursor on the support socket.
    ASSERT_TRUE(run.advance(f, log));
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.take(), Calls{});
    // The support socket goes to the third defender.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.take(), (Calls{"relocate 5 811 50 pose", "move 5 811 50", "relay 5 9"}));
    f.sockets[9] = {2500, 0, 1000, true};
    // Two updates again: one to leave the wait, and one in which Build finds no socket left and
    // goes on to ChargeShield.
    ASSERT_TRUE(run.advance(f, log));
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::ChargeShield);

    // ChargeShield: one burst while the shield is short of its maximum, then the active line.
    f.sockets[7].relay_shield_health = 5999;
    // One point short of the maximum is enough for a whole burst of 451 ticks. The fake does not
    // recharge, so the stage stays until the shield is set to 6000 below.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.take(), Calls{"ticks 451"});
    f.sockets[7].relay_shield_health = 6000;
    // Only the frontier socket's shield counts here: support socket 9 still has a shield of 0 and
    // does not hold the run back.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::RelayShot);

    // RelayShot: 120 updates of waiting, then the bolt at the frontier shield.
    f.latest = impact(5, PlasmaImpactTarget::of_player(PlayerId{2}));
    // 120 updates of pause and one for the shot. The impact with sequence 5 is the newest at that
    // moment, so it becomes the baseline, and only a later one can be the bolt's.
    EXPECT_EQ(advance_while(run, f, log, Stage::RelayShot), 121);
    EXPECT_EQ(f.take(), Calls{"launch 0 relay 7"});
    EXPECT_EQ(run.progress().impact_baseline, 5u);
    // AwaitRelayImpact: the bolt's own impact on the frontier shield.
    ASSERT_TRUE(run.advance(f, log));
    f.latest = impact(6, PlasmaImpactTarget::of_socket(PlasmaImpactTarget::Kind::RelayShield,
                                                       pg::SocketIndex{7}));
    // The shield falls from 6000 to 1800 while the hull stays at 2500. The run requires both: a
    // smaller shield and an untouched hull.
    f.sockets[7].relay_shield_health = 1800;
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::RelayHold);
    EXPECT_EQ(advance_while(run, f, log, Stage::RelayHold), 121);
    EXPECT_EQ(run.state(), Stage::Fortify);

    // Fortify: the match is brought to the protection tick, then the attacker is destroyed.
    f.match_view->tick = 700;
    // From tick 700 the run asks for 200 more, which makes 900. The hangar is checked as fortified
    // before the attacker is destroyed, all in the same update.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.take(), (Calls{"ticks 200", "destroy 0"}));
    EXPECT_EQ(run.state(), Stage::AwaitRespawn);

    // AwaitRespawn: an active ship before it was seen inactive does not count.
    ASSERT_TRUE(run.advance(f, log));
    // The run has to see the ship inactive once. Otherwise the ship that is still standing just
    // after the destruction would be taken for the respawned one.
    f.attacker_ship = LiveCombatShipView{false, 0.0f};
    ASSERT_TRUE(run.advance(f, log));
    f.attacker_ship = LiveCombatShipView{true, 90.5f};
    // The respawned line reports the tick of the update that saw the ship return, so the value set
    // here must come back in it.
    f.match_view->tick = 1012;
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::Breach);

    // Breach: the frontier shield collapses in one blow, announced once, then a pause.
    f.outcome = structure_damaged(pg::StructureDamageLayer::RelayShield, true);
    ASSERT_TRUE(run.advance(f, log));
    // The blow equals what is left of the shield, 1800, and so brings it down without touching the
    // hull. The hull's own 2500 follows as a separate command after the pause.
    EXPECT_EQ(f.take(), Calls{"damage 0 7 1800"});
    EXPECT_EQ(run.state(), Stage::BreachHold);
    f.sockets[7].relay_shield_health = 0;
    EXPECT_EQ(advance_while(run, f, log, Stage::BreachHold), 121);
    f.outcome = structure_damaged(pg::StructureDamageLayer::Hull, false);
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.take(), Calls{"damage 0 7 2500"});
    // With its health at 0 the relay is gone, and the next update only moves the cursor on; it
    // sends no command.
    f.sockets[7].health = 0;
    ASSERT_TRUE(run.advance(f, log));  // the next relay
    // The second relay's collapse writes no line and makes no pause.
    f.outcome = structure_damaged(pg::StructureDamageLayer::RelayShield, true);
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::Breach);
    // Shield and hull go to 0 together, so the second relay needs no blow at its hull and the
    // following update leaves it behind.
    f.sockets[12] = {0, 0, 1000, true};
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.take(), Calls{"damage 0 12 6000"});
    f.defence = 2;
    // Both relays are down, so this update checks the hangar's defence. The value 2 counts as
    // exposed, and the run writes its line and goes on to the core.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::CoreShot);

    // CoreShot and AwaitCoreImpact: one bolt per loop until the hangar is down.
    f.latest = impact(9, PlasmaImpactTarget::of_player(PlayerId{4}));
    // Unlike the relay shot, the core shot has no pause before it: one update launches the bolt
    // and takes sequence 9 as the baseline.
    ASSERT_TRUE(run.advance(f, log));
    f.latest = impact(10, PlasmaImpactTarget::of_hangar(Team::B), PlasmaImpactLayer::Hull);
    // The hangar drops from 3000 to 1320. It still stands, so the run goes back for another bolt
    // and counts one contact.
    f.hangars[1] = 1320;
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::CoreShot);
    ASSERT_TRUE(run.advance(f, log));
    ASSERT_TRUE(run.advance(f, log));  // the old impact is not this bolt's
    f.latest = impact(11, PlasmaImpactTarget::of_hangar(Team::B), PlasmaImpactLayer::Hull);
    // A health of 0 ends the loop, and the second contact is followed by the disabled line in the
    // same update.
    f.hangars[1] = 0;
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::Capture);
    EXPECT_EQ(f.take(), (Calls{"launch 0 hangar 1", "launch 0 hangar 1"}));

    // Capture at tick 1600: the attacker on the root, the defenders out of the way.
    f.match_view->tick = 1450;
    f.capture_view = LiveCombatCaptureView{Team::A, true};
    ASSERT_TRUE(run.advance(f, log));
    // The attacker goes to the root at (1400, 20). The defenders stand 400 units away on both axes
    // and 8 apart in x: 1800, 1808 and 1816, all at z 420. Each relocation is paired with a move
    // of the same player to the same point, and all are done before time runs on.
    EXPECT_EQ(
        f.take(),
        (Calls{"ticks 150", "relocate 0 1400 20 keep", "move 0 1400 20", "relocate 3 1800 420 keep",
               "move 3 1800 420", "relocate 4 1808 420 keep", "move 4 1808 420",
               "relocate 5 1816 420 keep", "move 5 1816 420", "ticks 1", "ticks 149"}));
    EXPECT_EQ(run.state(), Stage::AwaitCompletion);
    ASSERT_TRUE(run.advance(f, log));
    // Completion alone is not enough: the winner and the owner of the territory must both be team
    // A, or the run fails.
    f.match_view->complete = true;
    f.match_view->winner = Team::A;
    f.match_view->territory_owner = Team::A;
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(run.state(), Stage::Release);

    // Release hands the parked slots back, once.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.take(), (Calls{"clear 1", "clear 2", "clear 3", "clear 4", "clear 5"}));
    // A second update in Release succeeds and asks for nothing, so the hook may go on stepping a
    // finished run.
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.take(), Calls{});

    // The heading is written as the bits of the float, 42b50000 for 90.5, so the comparison does
    // not depend on how a decimal would be rounded.
    const std::string heading = fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(90.5f));
    const auto expected = oracle_lines({
        R"({"kind": "active", "socket": 7, "support": 9, "health": 6000, "hull": 2500})",
        R"({"kind": "impact", "socket": 7, "shieldBefore": 6000, "shieldAfter": 1800,
            "hullBefore": 2500, "hullAfter": 2500})",
        R"({"kind": "fortified", "hangar": 1})",
        R"({"kind": "destroyed", "player": 0})",
        fmt::format(R"({{"kind": "respawned", "player": 0, "heading": "{}", "bay": [-640, 88],
            "tick": 1012}})",
                    heading),
        R"({"kind": "collapse", "socket": 7, "hull": 2500})",
        R"({"kind": "exposed", "hangar": 1})",
        R"({"kind": "contact", "hangar": 1, "health": 1320, "contacts": 1})",
        R"({"kind": "contact", "hangar": 1, "health": 0, "contacts": 2})",
        R"({"kind": "disabled", "hangar": 1, "contacts": 2})",
        R"({"kind": "capture", "player": 0, "hangar": 1})",
        fmt::format(R"({{"kind": "complete", "tick": 1750, "hash": "{}"}})", kHash),
    });
    // The loop below indexes `targets` by the same position, so a wrong number of lines must stop
    // the test here.
    ASSERT_EQ(expected.size(), 12u);
    // In step with `expected`: the active, impact and collapse lines are about the frontier shield
    // and have a target of their own, while the rest belong to the combat run.
    const std::vector<std::string> targets{
        "relay-shield-scenario",  "relay-shield-scenario",  "power-grid-live-combat",
        "power-grid-live-combat", "power-grid-live-combat", "relay-shield-scenario",
        "power-grid-live-combat", "power-grid-live-combat", "power-grid-live-combat",
        "power-grid-live-combat", "power-grid-live-combat", "power-grid-live-combat"};
    std::vector<std::string> want;
    for (std::size_t i = 0; i < expected.size(); ++i)
        want.push_back(fmt::format("{}|1|{}", targets[i], expected[i]));
    EXPECT_EQ(written(log), want);
    // Every move wrote its state line, in order: the build loop once per socket.
    EXPECT_EQ(moves(log), (std::vector<std::string>{
                              "plan build",
                              "build await-built",
                              "await-built build",
                              "build await-built",
                              "await-built build",
                              "build await-built",
                              "await-built build",
                              "build charge-shield",
                              "charge-shield relay-shot",
                              "relay-shot await-relay-impact",
                              "await-relay-impact relay-hold",
                              "relay-hold fortify",
                              "fortify await-respawn",
                              "await-respawn breach",
                              "breach breach-hold",
                              "breach-hold breach",
                              "breach core-shot",
                              "core-shot await-core-impact",
                              "await-core-impact core-shot",
                              "core-shot await-core-impact",
                              "await-core-impact capture",
                              "capture await-completion",
                              "await-completion release",
                          }));
    // Each state line follows the step's own lines: the fortified and destroyed lines come before
    // the move to the respawn wait.
    const auto& all = log.lines();
    // Gives the position of the first line with exactly that text, or the number of lines if there
    // is none.
    const auto at = [&](std::string_view text) {
        return std::find_if(all.begin(), all.end(),
                            [&](const auto& line) { return line.message == text; }) -
               all.begin();
    };
    EXPECT_LT(at("[power-grid-live-combat] destroyed ship=player:0"),
              at("[scenario-state] scenario=power-grid-live-combat from=fortify "
                 "to=await-respawn"));
    // The move into a stage is logged by the step that leaves the one before, so it precedes the
    // lines the new stage writes.
    EXPECT_LT(at("[scenario-state] scenario=power-grid-live-combat from=relay-hold to=fortify"),
              at("[power-grid-live-combat] fortified hangar=1"));
}

// The burst is 60 + 90 ticks, the ticks to recharge 6000 points, and 1 more. The standard 451
// leaves 300 ticks for the recharge, 20 points per tick. A partial last tick counts as a whole
// one: 6000 / 7 is 857.1, so 858.
TEST(LiveCombatRun, AChargeBurstRefillsACollapsedShield) {
    LiveCombatMatchView standard;
    EXPECT_EQ(PowerGridLiveCombatRun::charge_burst(standard), 451u);
    LiveCombatMatchView uneven;
    uneven.relay_shield_recharge_per_tick = 7;  // 6000 / 7 rounds up to 858
    EXPECT_EQ(PowerGridLiveCombatRun::charge_burst(uneven), 60u + 90u + 858u + 1u);
    LiveCombatMatchView huge;
    // The sum would wrap past the 32-bit maximum and give a very short burst; it stops at the
    // maximum instead.
    huge.relay_shield_reboot_ticks = std::numeric_limits<std::uint32_t>::max() - 10;
    EXPECT_EQ(PowerGridLiveCombatRun::charge_burst(huge),
              std::numeric_limits<std::uint32_t>::max());
    LiveCombatMatchView none;
    // A shield that never recharges has no finite burst. The result is the maximum, with no
    // division by zero.
    none.relay_shield_recharge_per_tick = 0;
    EXPECT_EQ(PowerGridLiveCombatRun::charge_burst(none),
              std::numeric_limits<std::uint32_t>::max());
}

// The progress of a run past its plan: the test plan.
LiveCombatProgress planned() {
    // Lets a test start a run in any later stage without walking there. The other fields keep
    // their defaults, so a stage that relies on earlier results needs them set by hand.
    LiveCombatProgress progress;
    progress.plan = test_plan();
    return progress;
}

std::string failed_line(std::string_view stage, std::string_view reason) {
    const auto lines = oracle_lines(
        {fmt::format(R"({{"kind": "failed", "stage": "{}", "reason": "{}"}})", stage, reason)});
    // Failures are logged at level 3, the other lines at 1. If the script answered nothing the
    // result is empty, which matches no written line.
    return lines.empty() ? std::string() : fmt::format("power-grid-live-combat|3|{}", lines[0]);
}

// Each row starts a run inside one waiting stage and gives it services that never satisfy the
// wait. `limit` updates must pass in silence, the next one must fail, and after that the run stays
// failed without writing again.
TEST(LiveCombatRun, EachOpenWaitFailsAtItsLimitWithItsLine) {
    struct Row {
        Stage stage;
        int limit;
        // The stage as the failed line spells it. The state line uses a different spelling, which
        // comes from `state_name`.
        const char* stage_word;
        const char* reason;
        std::function<void(FakeServices&, LiveCombatProgress&)> prepare;
    };
    const auto built_never = [](FakeServices& f, LiveCombatProgress&) {
        // One permille short of finished, so the wait is not ended by something that is nearly
        // complete.
        f.sockets[7] = {2500, 0, 999, true};
    };
    // Another impact journaled after the bolt's own hides it: the wait runs out.
    const auto hidden = [](FakeServices& f, LiveCombatProgress& run) {
        run.impact_baseline = 4;
        f.latest = impact(6, PlasmaImpactTarget::of_player(PlayerId{3}));
    };
    const auto hangar_missed = [](FakeServices& f, LiveCombatProgress& run) {
        run.impact_baseline = 4;
        // The right target but sequence 4, the same as the baseline: an impact from before the
        // shot must not count as its hit.
        f.latest = impact(4, PlasmaImpactTarget::of_hangar(Team::B));
    };
    const auto never_inactive = [](FakeServices& f, LiveCombatProgress&) {
        // Active from beginning to end. Since the run never sees the ship gone, it never accepts
        // it as respawned.
        f.attacker_ship = LiveCombatShipView{true, 0.0f};
    };
    const auto never_back = [](FakeServices& f, LiveCombatProgress&) {
        f.attacker_ship = LiveCombatShipView{false, 0.0f};
    };
    const auto running = [](FakeServices&, LiveCombatProgress&) {};
    // Limits count updates, not match ticks. At 60 updates a second 10,800 is three minutes and
    // 180 is three seconds.
    const std::vector<Row> rows{
        {Stage::Plan, 10'800, "Plan", "plan-timeout", running},
        {Stage::AwaitBuilt, 3'600, "AwaitBuilt", "build-timeout", built_never},
        {Stage::AwaitRespawn, 1'200, "AwaitRespawn", "respawn-timeout", never_inactive},
        {Stage::AwaitRespawn, 1'200, "AwaitRespawn", "respawn-timeout", never_back},
        {Stage::AwaitCompletion, 600, "AwaitCompletion", "completion-timeout", running},
        {Stage::AwaitRelayImpact, 180, "AwaitRelayImpact", "impact-timeout", hidden},
        {Stage::AwaitCoreImpact, 180, "AwaitCoreImpact", "impact-timeout", hangar_missed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage_word);
        FakeServices f;
        drav_lan_test::RecordingLogSink log;
        auto progress = planned();
        // The Plan stage is the one that waits for a plan to arrive, so it has to start without
        // one; the fake offers none either.
        if (row.stage == Stage::Plan) progress.plan.reset();
        row.prepare(f, progress);
        PowerGridLiveCombatRun run(row.stage, progress);
        // The update that reaches the limit still succeeds; the one after it fails.
        for (int i = 0; i < row.limit; ++i)
            ASSERT_TRUE(run.advance(f, log)) << "update " << i;
        EXPECT_EQ(run.state(), row.stage);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_FALSE(run.advance(f, log));
        EXPECT_EQ(written(log), std::vector<std::string>{failed_line(row.stage_word, row.reason)});
        // The failed state's line after the failed line.
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(log.lines()[1].message,
                  fmt::format("[scenario-state] scenario=power-grid-live-combat from={} to=failed",
                              drav_scenario_hooks::live_combat::state_name(row.stage)));
        EXPECT_EQ(run.state(), Stage::Failed);
        // Failed for good: later updates fail without another line.
        EXPECT_FALSE(run.advance(f, log));
        // The hook steps the run on each frame, so a failure that wrote its line again would fill
        // the log.
        EXPECT_EQ(log.lines().size(), 2u);
    }
}

// Each row puts a run straight into one stage with one answer of the services gone wrong, and the
// very first update has to fail with the matching reason. Everything the stage needs besides that
// answer is in order.
TEST(LiveCombatRun, EveryUnexpectedResultFailsWithItsReason) {
    struct Row {
        const char* name;
        Stage stage;
        const char* stage_word;
        const char* reason;
        std::function<void(FakeServices&, LiveCombatProgress&)> prepare;
    };
    const auto relay_hit = [](FakeServices& f, LiveCombatProgress& run) {
        // Stands in for a shot already fired: the values from before the launch and a new impact
        // on the right shield. What the socket reads afterwards is left to the row, which picks
        // the check that fails.
        run.health_before = 6000;
        run.hull_before = 2500;
        f.latest = impact(1, PlasmaImpactTarget::of_socket(PlasmaImpactTarget::Kind::RelayShield,
                                                           pg::SocketIndex{7}));
    };
    const std::vector<Row> rows{
        {"no match", Stage::AwaitBuilt, "AwaitBuilt", "missing-match",
         [](FakeServices& f, auto&) { f.match_view.reset(); }},
        {"a refused holding frame", Stage::Plan, "Plan", "refused-frame",
         [](FakeServices& f, LiveCombatProgress& run) {
             run.plan.reset();
             f.plan_value = test_plan();
             f.refuse_hold = true;
         }},
        {"an empty roster slot", Stage::Plan, "Plan", "missing-slot",
         [](FakeServices& f, LiveCombatProgress& run) {
             run.plan.reset();
             f.plan_value = test_plan();
             // Slot 4 belongs to the six slots of the match, so an empty one there is an error and
             // not simply the end of the roster.
             f.bot[4].reset();
         }},
        {"a refused construction", Stage::Build, "Build", "refused-command",
         [](FakeServices& f, auto&) { f.refuse_command = true; }},
        {"a refused relocation", Stage::Build, "Build", "refused-relocation",
         [](FakeServices& f, auto&) { f.refuse_relocate = true; }},
        {"a refused charge burst", Stage::ChargeShield, "ChargeShield", "refused-ticks",
         [](FakeServices& f, auto&) { f.refuse_ticks = true; }},
        {"a refused relay shot", Stage::RelayShot, "RelayShot", "refused-launch",
         [](FakeServices& f, LiveCombatProgress& run) {
             f.refuse_launch = true;
             // The pause is already over, so the first update tries to launch.
             run.wait_counter = 120;
         }},
        {"a shield the shot left whole", Stage::AwaitRelayImpact, "AwaitRelayImpact",
         "shield-not-reduced",
         [&](FakeServices& f, LiveCombatProgress& run) {
             relay_hit(f, run);
             // The shield still reads 6000, the same as before the shot.
             f.sockets[7] = {2500, 6000, 1000, true};
         }},
        {"a relay shot that touched the structure", Stage::AwaitRelayImpact, "AwaitRelayImpact",
         "hull-changed",
         [&](FakeServices& f, LiveCombatProgress& run) {
             relay_hit(f, run);
             // The shield did fall, to 1800, so that check passes; the hull went from 2500 to 2400
             // and fails the other.
             f.sockets[7] = {2400, 1800, 1000, true};
         }},
        {"a hangar short of fortified", Stage::Fortify, "Fortify", "not-fortified",
         [](FakeServices& f, auto&) { f.defence = 1; }},
        {"an attacker that was not destroyed", Stage::Fortify, "Fortify", "not-destroyed",
         [](FakeServices& f, auto&) { f.destroyed = false; }},
        {"a refused destruction", Stage::Fortify, "Fortify", "not-destroyed",
         [](FakeServices& f, auto&) { f.destroyed.reset(); }},
        {"a respawned ship without its fleet ship", Stage::AwaitRespawn, "AwaitRespawn",
         "missing-fleet-ship",
         [](FakeServices& f, LiveCombatProgress& run) {
             // As if the ship had already been seen gone, so the active ship counts as back and
             // the run asks for its fleet ship.
             run.saw_inactive = true;
             f.fleet.reset();
         }},
        {"a hangar still covered after the breach", Stage::Breach, "Breach", "not-exposed",
         [](FakeServices& f, LiveCombatProgress& run) {
             // Past both frontier sockets, the point where Breach checks the hangar instead of
             // striking.
             run.cursor = 2;
             f.defence = 1;
         }},
        {"a hangar contact that took nothing", Stage::AwaitCoreImpact, "AwaitCoreImpact",
         "hangar-not-reduced",
         [](FakeServices& f, LiveCombatProgress& run) {
             // Equal to the fake's hangar health, so the impact on the hangar took nothing.
             run.health_before = 3000;
             f.latest = impact(1, PlasmaImpactTarget::of_hangar(Team::B));
         }},
        {"a capture not under way", Stage::Capture, "Capture", "capture-inactive",
         [](FakeServices& f, auto&) {
             // A capture is active, but it is team B's own; the run wants team A to be the one
             // capturing.
             f.capture_view = LiveCombatCaptureView{Team::B, true};
         }},
        {"a match won by team B", Stage::AwaitCompletion, "AwaitCompletion", "wrong-winner",
         [](FakeServices& f, auto&) {
             f.match_view->complete = true;
             f.match_view->winner = Team::B;
             f.match_view->territory_owner = Team::A;
         }},
        {"a territory left to nobody", Stage::AwaitCompletion, "AwaitCompletion", "wrong-winner",
         [](FakeServices& f, auto&) {
             // Team A has won, yet the territory has no owner. The run reports that with the same
             // reason as a wrong winner.
             f.match_view->complete = true;
             f.match_view->winner = Team::A;
         }},
        {"no strategic hash", Stage::AwaitCompletion, "AwaitCompletion", "hash-failed",
         [](FakeServices& f, auto&) {
             f.match_view->complete = true;
             f.match_view->winner = Team::A;
             f.match_view->territory_owner = Team::A;
             f.hash.reset();
         }},
        {"a refused clear frame", Stage::Release, "Release", "refused-frame",
         [](FakeServices& f, LiveCombatProgress& run) {
             // One parked slot is enough to make Release ask for a clear frame, which is then
             // refused.
             run.parked[2] = true;
             f.refuse_clear = true;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServices f;
        drav_lan_test::RecordingLogSink log;
        auto progress = planned();
        row.prepare(f, progress);
        PowerGridLiveCombatRun run(row.stage, progress);
        EXPECT_FALSE(run.advance(f, log));
        // The step's own lines before the failure stay (the fortified line before the attacker's
        // destruction); the failed line is the last of them and the only one at level 3, and the
        // failed state's line follows it.
        const auto lines = written(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), failed_line(row.stage_word, row.reason));
        EXPECT_EQ(run.state(), Stage::Failed);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back().category, "scenario-state");
        EXPECT_EQ(moves(log).back(),
                  std::string(drav_scenario_hooks::live_combat::state_name(row.stage)) + " failed");
        EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                                [](const auto& line) { return line.level == 3; }),
                  1);
    }
}

// The placement happens at exactly tick 1600. From 1599 the run asks for 1 tick, at 1600 it still
// asks for 0, and both end at 1600 + 1 + 149 = 1750.
TEST(LiveCombatRun, TheCaptureIsPlacedAtTick1600AndNoLater) {
    for (const std::uint64_t tick : {1599u, 1600u}) {
        FakeServices f;
        drav_lan_test::RecordingLogSink log;
        PowerGridLiveCombatRun run(Stage::Capture, planned());
        f.match_view->tick = tick;
        f.capture_view = LiveCombatCaptureView{Team::A, true};
        ASSERT_TRUE(run.advance(f, log)) << tick;
        EXPECT_EQ(f.calls.front(), fmt::format("ticks {}", 1600 - tick));
        EXPECT_EQ(run.state(), Stage::AwaitCompletion);
        EXPECT_EQ(f.match_view->tick, 1600u + 150u);
    }
    FakeServices late;
    drav_lan_test::RecordingLogSink log;
    PowerGridLiveCombatRun run(Stage::Capture, planned());
    late.match_view->tick = 1601;
    late.capture_view = LiveCombatCaptureView{Team::A, true};
    EXPECT_FALSE(run.advance(late, log));
    // The tick is checked before anything is done, so a late run moves no ship.
    EXPECT_TRUE(late.calls.empty());
    EXPECT_EQ(written(log), std::vector<std::string>{failed_line("Capture", "capture-too-late")});
}

// The root's x is 405 below the 32-bit maximum. Adding 400 still fits and gives 2147483642; adding
// 408 or 416 would overflow and stops at 2147483647. Call 0 is the burst of 0 ticks, and each
// player then takes two entries, a relocation and a move.
TEST(LiveCombatRun, DefenderPositionsSaturate) {
    FakeServices f;
    drav_lan_test::RecordingLogSink log;
    PowerGridLiveCombatRun run(Stage::Capture, planned());
    f.positions[13] = {std::numeric_limits<std::int32_t>::max() - 405, 7};
    f.match_view->tick = 1600;
    f.capture_view = LiveCombatCaptureView{Team::A, true};
    ASSERT_TRUE(run.advance(f, log));
    EXPECT_EQ(f.calls[3], "relocate 3 2147483642 407 keep");
    EXPECT_EQ(f.calls[5], "relocate 4 2147483647 407 keep");
    EXPECT_EQ(f.calls[8], "move 5 2147483647 407");
}

}  // namespace

namespace {

using namespace drav_rendered_test;
using ErrorKind = RenderedServerAuthorityError::Kind;

TEST(LiveCombatHook, ArmsWithoutAnOwnerWaitsForItsPlanAndIsAdvancedEveryFrame) {
    namespace live = drav_scenario_hooks::live_combat;
    Hosted h;
    const auto authority = h.prepare(local_spec(3));
    ASSERT_TRUE(authority);
    EXPECT_EQ(live::installed_run(*authority), nullptr);
    // Only the first rule of the arming guard: no local owner is needed.
    const auto owner = authority->lan_server.local_peer;
    authority->lan_server.local_peer.reset();
    const auto armed = live::arm_power_grid_live_combat(*authority, h.host);
    // Put back before the assertion, so the authority has its owner again even if arming failed.
    authority->lan_server.local_peer = owner;
    ASSERT_TRUE(armed);
    const auto& run = **armed;
    EXPECT_EQ(authority->hooks().size(), 1u);
    EXPECT_EQ(live::installed_run(*authority), &run);
    // The ships stand inactive before the match: no plan, the run waits.
    EXPECT_EQ(run.state(), Stage::Plan);
    // Arming takes the run's first step itself; the count is 1 before any frame has passed.
    EXPECT_EQ(run.progress().wait_counter, 1);
    EXPECT_FALSE(run.presentation_socket());
    // Its hook steps it once a frame, in the match phase and outside it (the countdown).
    ASSERT_TRUE(authority->advance_hooks(h.host, false));
    EXPECT_EQ(run.progress().wait_counter, 2);
    ASSERT_TRUE(authority->advance_hooks(h.host, true));
    EXPECT_EQ(run.progress().wait_counter, 3);
    // A whole frame, as opposed to the hooks alone, also steps the run exactly once.
    ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    EXPECT_EQ(run.progress().wait_counter, 4);
    EXPECT_TRUE(h.log.messages("scenario-state").empty()) << "waiting moves nothing";
    // One run per server.
    const auto second = live::arm_power_grid_live_combat(*authority, h.host);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), ErrorKind::Configuration);
    // The refused second arming leaves the first run's hook as the only one.
    EXPECT_EQ(authority->hooks().size(), 1u);
    authority->shutdown(h.host);

    // A LAN-hosted server, and the full-match observer, refuse it; nothing is installed.
    Hosted l;
    const auto lan = l.prepare(lan_spec(3));
    ASSERT_TRUE(lan);
    EXPECT_EQ(live::arm_power_grid_live_combat(*lan, l.host).error().kind(),
              ErrorKind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    EXPECT_TRUE(l.log.lines().empty()) << "a refused arming takes no step";
    lan->shutdown(l.host);
    Hosted o;
    const auto observed = o.prepare(local_spec(3));
    ASSERT_TRUE(observed);
    // Set after the server was prepared, so nothing but this flag differs from the server that
    // accepted the run. It is taken back before the shutdown.
    observed->full_match_performance = true;
    EXPECT_EQ(live::arm_power_grid_live_combat(*observed, o.host).error().kind(),
              ErrorKind::Configuration);
    EXPECT_TRUE(observed->hooks().empty());
    observed->full_match_performance = false;
    observed->shutdown(o.host);
}

// A run's failure in its frame step ends the frame with the live-combat variant, after its
// failed line and its state line; the failed run fails every frame after, writing nothing more.
TEST(LiveCombatHook, AFailedStepEndsTheFrameWithItsVariant) {
    namespace live = drav_scenario_hooks::live_combat;
    Hosted h;
    const auto authority = h.prepare(local_spec(3));
    ASSERT_TRUE(authority);
    // Past its plan without one: the next step fails.
    const auto run = std::make_shared<PowerGridLiveCombatRun>(Stage::Build, LiveCombatProgress{});
    // Installs the hook directly instead of arming it, because arming starts a fresh run in Plan
    // and this one has to begin in Build. The test keeps its own share of the run to read its
    // state afterwards.
    ASSERT_TRUE(authority->install_seatless_hook(live::make_authority_hook(run)));
    EXPECT_EQ(live::installed_run(*authority), run.get());
    const auto failed = authority->update(h.host, 1.0f / 60.0f);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::PowerGridLiveCombat);
    EXPECT_EQ(run->state(), Stage::Failed);
    EXPECT_EQ(h.log.messages("power-grid-live-combat"),
              std::vector<std::string>{
                  "[power-grid-live-combat] failed stage=Build reason=missing-plan"});
    EXPECT_EQ(h.log.messages("scenario-state"),
              std::vector<std::string>{
                  "[scenario-state] scenario=power-grid-live-combat from=build to=failed"});
    // The error returns on the next frame too, so a caller that missed the first still learns of
    // it.
    const auto again = authority->advance_hooks(h.host, true);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), ErrorKind::PowerGridLiveCombat);
    EXPECT_EQ(h.log.messages("power-grid-live-combat").size(), 1u);
    EXPECT_EQ(h.log.messages("scenario-state").size(), 1u);
    authority->shutdown(h.host);
}

}  // namespace

}  // namespace live_combat_run_test

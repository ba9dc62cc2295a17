// The launch scenario's drivers' machines over scripted observations; every line against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenario_hooks/launch_drivers.h"
#include "acceptance_oracle.h"
#include "drav_game_product/live_controls.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace launch_drivers_test {

namespace {

using namespace drav_scenario_hooks;
using drav_game_product::kDeployablePlace;
using drav_game_product::kNoDeployableRequest;
using drav_game_product::kNoTeamChoice;
using drav_game_product::LiveCommand;
using drav_gameplay::ControlAxis;

// A command with every control set, so that a reset shows.
LiveCommand busy_command() {
    LiveCommand command;
    // The script's stages use only positive and neutral axes, so a negative value that survives is
    // certainly left over from this command and not set by a stage.
    command.pilot.flight = {ControlAxis::Negative, ControlAxis::Negative, ControlAxis::Negative,
                            true, true};
    command.pilot.weapons.primary_fire = true;
    command.pilot.weapons.guided_ordnance = true;
    command.pilot.target_player = drav_gameplay::PlayerId{4};
    command.has_target = true;
    command.target = 4;
    command.deployable_state = kDeployablePlace;
    command.deployable.sequence = 3;
    // Must differ from `kNoTeamChoice`, otherwise the check that the script clears the choice
    // could not fail.
    command.team_choice = 1;
    command.has_lobby_extras = true;
    command.lobby_extra_byte = 6;
    command.map_ready = true;
    return command;
}

TEST(AcceptanceControlScript, StagesAtTenFramesASecondAndWithLongFrames) {
    struct Row {
        float frame_seconds;
        bool target;
        int complete_frame;  // the first frame in the complete stage
    };
    // Each frame adds at most 0.1 s, so a 1 s frame counts as 0.1 s; 80 frames of 0.1f sum to
    // 7.9999947 in single precision, so "complete" arrives with frame 81 (133 for "target").
    for (const Row& row :
         {Row{0.1f, false, 81}, Row{1.0f, false, 81}, Row{0.1f, true, 133}, Row{1.0f, true, 133}}) {
        ControlScript script;
        std::vector<std::string> lines;
        int complete = 0;
        // 200 frames reach about 20 s, past the end of both schedules (8 s and 13.25 s), so a
        // stage line repeated after completion would show up in `lines`.
        for (int frame = 1; frame <= 200; ++frame) {
            // A fresh busy command on each frame makes the script prove its reset every time,
            // including the frames in which the stage does not change and those after completion.
            LiveCommand command = busy_command();
            const auto step =
                script.advance(row.frame_seconds, row.target, "local-gameplay-player-v1", command);
            if (step.line) lines.push_back(*step.line);
            // Keeps the first frame only, since the stage remains Complete afterwards. With the
            // target schedule, 132 frames give about 13.2 s and fall short of 13.25 s, so frame
            // 133 is the first.
            if (step.stage == ControlStage::Complete && complete == 0) complete = frame;
            EXPECT_EQ(command.team_choice, kNoTeamChoice);
            EXPECT_FALSE(command.pilot.weapons.primary_fire);
        }
        EXPECT_EQ(complete, row.complete_frame) << row.frame_seconds << " " << row.target;
        std::vector<std::string> requests;
        for (const char* stage : {"idle", "forward", "boost", "forward-returned", "idle-returned",
                                  "strafe-yaw-lift", "complete"}) {
            requests.push_back(fmt::format(
                R"({{"line": "control", "scenario": "local-gameplay-player-v1", "stage": "{}"}})",
                stage));
        }
        EXPECT_EQ(lines, oracle_lines(requests)) << "each stage line once, in order";
    }
}

TEST(AcceptanceControlScript, StageControls) {
    struct Row {
        float seconds;
        ControlAxis forward;
        bool boost;
        ControlAxis strafe;
        ControlAxis yaw;
        bool lift;
    };
    constexpr auto P = ControlAxis::Positive;
    constexpr auto N = ControlAxis::Neutral;
    // One time from the inside of each of the seven stages on the short schedule. Forward appears
    // on both sides of the boost (1 s and 4 s) with the same controls, so these two stages differ
    // in name only.
    for (const Row& row : {Row{0.5f, N, false, N, N, false}, Row{1.0f, P, false, N, N, false},
                           Row{3.0f, P, true, N, N, false}, Row{4.0f, P, false, N, N, false},
                           Row{5.5f, N, false, N, N, false}, Row{7.0f, N, false, P, P, true},
                           Row{9.0f, N, false, N, N, false}}) {
        ControlScript script;
        // Setting the clock directly and advancing by 0 jumps into a stage. Reaching 9 s through
        // `advance` would take some ninety frames, because of the 0.1 s cap.
        script.seconds = row.seconds;
        LiveCommand command = busy_command();
        (void)script.advance(0.0f, false, "local-gameplay-close-v1", command);
        const auto& flight = command.pilot.flight;
        EXPECT_EQ(flight.forward, row.forward) << row.seconds;
        EXPECT_EQ(flight.boost, row.boost) << row.seconds;
        EXPECT_EQ(flight.strafe, row.strafe) << row.seconds;
        EXPECT_EQ(flight.yaw, row.yaw) << row.seconds;
        EXPECT_EQ(flight.vertical_thrust, row.lift) << row.seconds;
    }
    // Stage boundaries of both schedules.
    EXPECT_EQ(control_stage_at(0.7499999f, false), ControlStage::Idle);
    EXPECT_EQ(control_stage_at(0.75f, false), ControlStage::Forward);
    EXPECT_EQ(control_stage_at(7.9999995f, false), ControlStage::StrafeYawLift);
    EXPECT_EQ(control_stage_at(8.0f, false), ControlStage::Complete);
    EXPECT_EQ(control_stage_at(1.4999999f, true), ControlStage::Idle);
    EXPECT_EQ(control_stage_at(9.0f, true), ControlStage::ForwardReturned);
    EXPECT_EQ(control_stage_at(13.25f, true), ControlStage::Complete);
}

TEST(AcceptanceControlScript, BrokenTimesCountAsZero) {
    // A negative frame must not turn the clock back, and a NaN must not enter it: NaN plus any
    // later frame is NaN again, and the script would never reach another stage.
    for (const float frame : {-1.0f, std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::infinity()}) {
        ControlScript script;
        LiveCommand command;
        const auto step = script.advance(frame, false, "s", command);
        EXPECT_EQ(script.seconds, 0.0f);
        EXPECT_EQ(step.stage, ControlStage::Idle);
    }
    ControlScript script;
    // The stored clock is guarded as well as the frame. A NaN restarts from 0 and gains 0.05; the
    // infinity below also restarts from 0 and gains the capped 0.1, not the full second.
    script.seconds = std::numeric_limits<float>::quiet_NaN();
    LiveCommand command;
    (void)script.advance(0.05f, false, "s", command);
    EXPECT_EQ(script.seconds, 0.05f);
    script.seconds = std::numeric_limits<float>::infinity();
    (void)script.advance(1.0f, false, "s", command);
    EXPECT_EQ(script.seconds, 0.1f);
    script.reset();
    EXPECT_EQ(script.seconds, 0.0f);
    EXPECT_FALSE(script.reported);
}

TEST(AcceptancePhaseReport, OneLinePerPhaseChange) {
    PhaseReport report;
    std::vector<std::string> lines;
    // The first observation is phase 0 and still yields a line, so the report has to tell "nothing
    // seen yet" from phase 0. The return from 2 to 0 yields another, so it compares with the last
    // phase and not with a set of phases already seen.
    for (const std::uint8_t phase : {0, 0, 0, 1, 1, 1, 2, 2, 0, 3, 3}) {
        if (auto line = report.observe("hover-glide-v1", phase)) lines.push_back(*line);
    }
    std::vector<std::string> requests;
    for (const int phase : {0, 1, 2, 0, 3}) {
        requests.push_back(fmt::format(
            R"({{"line": "phase", "scenario": "hover-glide-v1", "phase": {}}})", phase));
    }
    EXPECT_EQ(lines, oracle_lines(requests));
}

TEST(AcceptanceAutomaticReady, SubmitsOnceThenRunsOnlyWhilePlaying) {
    AutomaticReady ready;
    using O = AutomaticReady::Outcome;
    struct Row {
        bool lobby_present;
        std::uint8_t phase;
        bool known;
        O outcome;
        bool line;
    };
    // The rows run in order through one `ready` object, so each depends on those before it. The
    // second row must not use up the single ready, or the third could not submit. An unknown local
    // player gives SkipScenario in the lobby but Idle while playing.
    const std::vector<Row> rows{
        {false, 0, false, O::Idle, false},         // nothing received yet
        {true, 0, false, O::SkipScenario, false},  // lobby without the local player
        {true, 0, true, O::Submitted, true},       // the one ready
        {true, 0, true, O::Idle, false},           // still in the lobby: no second ready
        {true, 3, true, O::Idle, false},           // deploying
        {true, 1, false, O::Idle, false},          // playing, local player unknown
        {true, 1, true, O::RunScenario, false},    // playing
        {true, 2, true, O::Idle, false},           // game over
        {true, 0, true, O::Idle, false},           // the next lobby: the mark stays
    };
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        const auto step =
            ready.observe("hover-glide-v1", {row.lobby_present, row.phase, row.known});
        // The cast makes a failure print the phase as a number; a `std::uint8_t` would be streamed
        // as a character.
        EXPECT_EQ(step.outcome, row.outcome) << int(row.phase) << row.known;
        EXPECT_EQ(step.line.has_value(), row.line);
        if (step.line) lines.push_back(*step.line);
    }
    EXPECT_EQ(lines, oracle_lines({R"({"line": "ready", "scenario": "hover-glide-v1"})"}));
}

// The teammate-label ready: once, in the lobby with the local player known, and never after a
// ready another scripted step marked.
TEST(AcceptanceTeammateLabelReady, OnceInTheLobbyUnlessAnotherReadyCameFirst) {
    struct Row {
        bool marked;
        bool known;
        bool lobby_present;
        std::uint8_t phase;
        bool ready;
    };
    // In the playing and deploying rows the player is known, the lobby is there and nothing is
    // marked, so the phase alone holds the ready back. They come before the submitting row,
    // because afterwards the refusal would prove nothing.
    const std::vector<Row> rows{
        {false, false, false, 0, false},  // nothing received yet
        {false, false, true, 0, false},   // lobby without the local player
        {false, true, false, 0, false},   // local player, no lobby state
        {false, true, true, 1, false},    // playing
        {false, true, true, 3, false},    // deploying
        {false, true, true, 0, true},     // the one ready
        {false, true, true, 0, false},    // still in the lobby: no second ready
        {true, true, true, 0, false},     // marked by then: nothing either
    };
    TeammateLabelReady ready;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // The observation starts with the known flag here, while the one for `AutomaticReady` ends
        // with it. Both flags are bools next to each other, so swapping them would compile without
        // complaint.
        const auto step = ready.observe(row.marked, {row.known, row.lobby_present, row.phase});
        EXPECT_EQ(step.ready, row.ready) << i;
        EXPECT_EQ(step.line.has_value(), row.ready) << i;
        if (step.line) lines.push_back(*step.line);
    }
    EXPECT_EQ(lines, std::vector<std::string>{"[teammate-labels] acceptance-ready submitted=true"});

    // A ready the game marked before the lobby arrived leaves this one unwritten for good.
    TeammateLabelReady late;
    // The lobby itself would allow a ready, so only the mark prevents it, and `submitted` stays
    // false because this object sent nothing.
    EXPECT_FALSE(late.observe(true, {true, true, 0}).ready);
    EXPECT_FALSE(late.submitted);
}

TeamSwitchObservation swapped_lobby(std::string_view team, bool ready, bool human) {
    // Fills in a lobby that meets the conditions for a switch, leaving team, readiness and human
    // or bot to the caller. Player 2 is the number that reappears in the two oracle lines.
    TeamSwitchObservation o;
    o.lobby_present = true;
    o.phase = 0;
    o.swapped = true;
    o.slot_found = true;
    o.slot_team = team;
    o.slot_ready = ready;
    o.slot_human = human;
    o.player = 2;
    return o;
}

TEST(AcceptanceTeamSwitch, SubmittedOnceOverManyUnchangedFramesThenConfirmed) {
    RoundTeamSwitch team_switch;
    std::vector<std::string> lines;
    int taken = 0;
    for (int frame = 0; frame < 100; ++frame) {
        // A new command per frame shows which step wrote the extras: they belong only to the frame
        // that also yields the line, and the other 99 leave the command alone.
        LiveCommand command;
        const auto step = team_switch.observe(swapped_lobby("team-a", false, true), command);
        taken += step.taken;
        if (step.line) {
            lines.push_back(*step.line);
            EXPECT_TRUE(command.has_lobby_extras);
            // The team travels as raw bytes without a terminator, and `lobby_extra_byte` is their
            // length, 6 for "team-b". Reading it as a C string could run past the name.
            EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(command.lobby_extras.data()),
                                       command.lobby_extra_byte),
                      "team-b");
            EXPECT_EQ(command.team_choice, 1);
        } else {
            EXPECT_FALSE(command.has_lobby_extras);
        }
    }
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(team_switch.progress, 1);
    // Not yet ready, or a bot in the slot: no confirmation.
    LiveCommand command;
    // A confirmation needs the new team, a ready slot and a human in it, all in one observation.
    // Each of these two calls lacks one of them and leaves the progress at 1.
    EXPECT_FALSE(team_switch.observe(swapped_lobby("team-b", false, true), command).taken);
    EXPECT_FALSE(team_switch.observe(swapped_lobby("team-b", true, false), command).taken);
    const auto confirmed = team_switch.observe(swapped_lobby("team-b", true, true), command);
    EXPECT_TRUE(confirmed.taken);
    ASSERT_TRUE(confirmed.line);
    lines.push_back(*confirmed.line);
    EXPECT_EQ(team_switch.progress, 2);
    EXPECT_FALSE(team_switch.observe(swapped_lobby("team-b", true, true), command).taken);
    // Back on team-a after the confirmation, the lobby looks like the one that caused the
    // submission, but at progress 2 the switch does not start again.
    EXPECT_FALSE(team_switch.observe(swapped_lobby("team-a", true, true), command).taken);
    EXPECT_EQ(lines, oracle_lines({R"({"line": "team-switch-submitted", "player": 2})",
                                   R"({"line": "team-switch-confirmed", "player": 2})"}));
}

TEST(AcceptanceTeamSwitch, OnlyInASwappedLobbyWithTheSlot) {
    using Field = void (*)(TeamSwitchObservation&);
    // Each change breaks one condition of a lobby that would otherwise submit; the last puts the
    // slot on team-b already, so there is nothing to switch. The list names its element type
    // because each lambda has a type of its own and deduction would fail.
    for (const Field broken :
         std::initializer_list<Field>{[](TeamSwitchObservation& o) { o.lobby_present = false; },
                                      [](TeamSwitchObservation& o) { o.phase = 1; },
                                      [](TeamSwitchObservation& o) { o.swapped = false; },
                                      [](TeamSwitchObservation& o) { o.slot_found = false; },
                                      [](TeamSwitchObservation& o) { o.slot_team = "team-b"; }}) {
        RoundTeamSwitch team_switch;
        auto observation = swapped_lobby("team-a", false, true);
        broken(observation);
        LiveCommand command;
        EXPECT_FALSE(team_switch.observe(observation, command).taken);
        EXPECT_EQ(team_switch.progress, 0);
    }
}

}  // namespace

}  // namespace launch_drivers_test

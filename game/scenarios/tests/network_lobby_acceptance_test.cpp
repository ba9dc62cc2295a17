// The network lobby acceptance and the VU-R2 fleet proof over scripted observations; their lines
// against game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenarios/network_lobby_acceptance.h"
#include "acceptance_oracle.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace network_lobby_acceptance_test {

namespace {

using namespace drav_game_product::acceptance;

// Tests the network lobby acceptance, and the fleet proof it carries in scenario 1, by stepping
// them over observations edited between calls. LobbyRun keeps one observation and one log; frame()
// passes both to the acceptance and returns the command it asks for. Requests are repeated until
// the observed roster shows their effect, so a test plays the server's part by changing the slot.
// The fleet proof goes on after the lobby with published frames, which the later tests feed
// straight to observe_presentation on a fleet whose stage they set themselves.
constexpr std::uint8_t kConnected = 1;

struct LobbyRun {
    acceptance_test::RecordingLog log;
    NetworkLobbyAcceptance acceptance;
    LobbyObservation o;

    // Starts in the lobby with player 4 on team-a, not ready and under human control. The slot's
    // first four values are player, team, ready and human, the ones the tests edit.
    explicit LobbyRun(std::uint8_t scenario) : acceptance(NetworkLobbyAcceptance::armed(scenario)) {
        o.health = kConnected;
        o.epoch = 3;
        o.local_player = 4;
        o.lobby_present = true;
        o.match_phase = 0;
        o.slot = LobbyRosterSlot{4, 1, false, true, "vu-r2-zozerarari"};
    }
    LobbyCommand frame() {
        // A new command each time, so a value left from an earlier frame cannot pass for a
        // repeated request. A failing step is reported right here, so tests that expect a failure
        // call step themselves.
        LobbyCommand command;
        EXPECT_TRUE(acceptance.step(log, o, command).has_value());
        return command;
    }
};

TEST(NetworkLobbyAcceptance, ReadyTeamChangesTeamUntilTheRosterShowsIt) {
    LobbyRun run(2);
    auto command = run.frame();
    EXPECT_EQ(command.ready, true);
    EXPECT_EQ(command.team_change, "team-b");
    // Repeated while the roster still shows team-a.
    for (int i = 0; i < 3; ++i) {
        command = run.frame();
        EXPECT_EQ(command.ready, true);
        EXPECT_EQ(command.team_change, "team-b");
    }
    // On team-b but not yet ready: still repeated.
    run.o.slot->team = 2;
    command = run.frame();
    EXPECT_EQ(command.team_change, "team-b");
    run.o.slot->ready = true;
    command = run.frame();
    EXPECT_FALSE(command.ready.has_value());
    // team_change_written tells a command that says nothing about the team from one that writes an
    // empty team change. Here nothing is written; on the reconnect below the flag is set although
    // team_change holds no value.
    EXPECT_FALSE(command.team_change_written);
    command = run.frame();
    EXPECT_FALSE(command.ready.has_value());

    // Five frames asked for the change, yet the submitted line stands once: repeating a request
    // does not repeat its line.
    const auto expected = oracle_lines({
        R"({"line":"lobby-generation","generation":3,"reconnect":false})",
        R"({"line":"lobby-presentation","mode":4})",
        R"({"line":"lobby-submitted","phase":"initial","from":"team-a","to":"team-b","player":4})",
        R"({"line":"lobby-replicated","phase":"initial","team":"team-b","player":4,"generation":3})",
    });
    EXPECT_EQ(run.log.texts(), expected);

    // A new epoch after the old one: a reconnect, ready on the current team.
    run.o.epoch = 4;
    command = run.frame();
    // The roster still shows ready and team-b from before, yet the new epoch makes the acceptance
    // ask again; success under the old epoch does not carry over.
    EXPECT_EQ(command.ready, true);
    EXPECT_FALSE(command.team_change.has_value());
    EXPECT_TRUE(command.team_change_written);
    const auto after = oracle_lines({
        R"({"line":"lobby-generation","generation":4,"reconnect":true})",
        R"({"line":"lobby-presentation","mode":4})",
        R"({"line":"lobby-submitted","phase":"reconnect","from":"team-b","to":"team-b","player":4})",
        R"({"line":"lobby-replicated","phase":"reconnect","team":"team-b","player":4,"generation":4})",
    });
    run.frame();
    const auto texts = run.log.texts();
    // The log was not cleared, so four lines of the first epoch come before the four of the
    // second.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 4, texts.end()), after);
}

TEST(NetworkLobbyAcceptance, ScenarioRowsNeedTheirPhase) {
    struct Row {
        std::uint8_t scenario;
        std::uint8_t phase;
        bool human;
        bool taken;
    };
    // The values are scenario, match phase, human, and whether a request is expected. Scenario 5
    // needs phase 1 and a slot that is no longer human, so it has a row for each condition
    // missing. 2 and 3 make no request in phase 1, and 4 makes none in phase 0.
    for (const Row& row : {Row{3, 0, true, true}, Row{3, 1, true, false}, Row{4, 0, true, false},
                           Row{5, 0, false, false}, Row{5, 1, true, false}, Row{5, 1, false, true},
                           Row{2, 1, true, false}}) {
        LobbyRun run(row.scenario);
        run.o.match_phase = row.phase;
        run.o.slot->human = row.human;
        const auto command = run.frame();
        // command_phase and the ready request must agree: neither may be set without the other.
        EXPECT_EQ(run.acceptance.command_phase.has_value(), row.taken)
            << int(row.scenario) << " " << int(row.phase);
        EXPECT_EQ(command.ready.has_value(), row.taken);
    }
}

TEST(NetworkLobbyAcceptance, AfkReclaimReportsBotHeldThenHuman) {
    LobbyRun run(5);
    (void)run.frame();  // lobby: nothing
    run.o.match_phase = 1;
    (void)run.frame();  // playing, still human
    EXPECT_FALSE(run.acceptance.command_phase.has_value());
    // The loss of human control is what starts the reclaim; phase 1 on its own did not.
    run.o.slot->human = false;
    auto command = run.frame();
    EXPECT_EQ(command.ready, true);
    command = run.frame();  // repeated until human again
    EXPECT_EQ(command.ready, true);
    // Both flags change at once, so this one frame writes the human line and then the replicated
    // line.
    run.o.slot->human = true;
    run.o.slot->ready = true;
    command = run.frame();
    EXPECT_FALSE(command.ready.has_value());
    const auto expected = oracle_lines({
        R"({"line":"lobby-generation","generation":3,"reconnect":false})",
        R"({"line":"lobby-presentation","mode":4})",
        R"({"line":"lobby-local-control","mode":"bot-held","player":4,"phase":1})",
        R"({"line":"lobby-submitted","phase":"forced-start-reclaim","from":"team-a","to":"team-a","player":4})",
        R"({"line":"lobby-local-control","mode":"human","player":4,"phase":1})",
        R"({"line":"lobby-replicated","phase":"forced-start-reclaim","team":"team-a","player":4,"generation":3})",
    });
    EXPECT_EQ(run.log.texts(), expected);
}

TEST(NetworkLobbyAcceptance, PresentationModeOncePerChangeAndAfterRearming) {
    LobbyRun run(3);
    // Without an epoch there is no generation line, so the first presentation lines stand alone.
    run.o.epoch = 0;
    run.o.health = 0;
    (void)run.frame();
    (void)run.frame();
    run.o.health = 4;
    (void)run.frame();
    run.o.health = 3;
    (void)run.frame();
    run.o.epoch = 9;  // arming resets the mode; reconnecting is written again next frame
    (void)run.frame();
    (void)run.frame();
    // Six frames give four presentation lines: health 0 shows as mode 0, 4 as mode 1 and 3 as mode
    // 3, and the second frame, where nothing changed, is silent. Mode 3 comes twice because the
    // arming in between forgot it.
    const auto expected = oracle_lines({
        R"({"line":"lobby-presentation","mode":0})",
        R"({"line":"lobby-presentation","mode":1})",
        R"({"line":"lobby-presentation","mode":3})",
        R"({"line":"lobby-generation","generation":9,"reconnect":false})",
        R"({"line":"lobby-presentation","mode":3})",
    });
    EXPECT_EQ(run.log.texts(), expected);
}

TEST(NetworkLobbyAcceptance, ARefusedLineFailsWithoutText) {
    LobbyRun run(3);
    // The first line passes and the second is refused. The error then has no text, which sets a
    // refusing log apart from a failed check, whose text says what was wrong.
    run.log.refuse_from = 1;
    LobbyCommand command;
    const auto failed = run.acceptance.step(run.log, run.o, command);
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().text.has_value());
}

// A refused state line fails the fleet proof's move without text; the stage has moved.
TEST(PfV2Fleet, ARefusedStateLineFailsWithoutText) {
    // Scenario 1 carries the fleet proof, so `fleet` can be read below.
    LobbyRun run(1);
    run.log.refuse_from = 2;  // the generation and presentation lines pass, the state line not
    LobbyCommand command;
    const auto failed = run.acceptance.step(run.log, run.o, command);
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().text.has_value());
    EXPECT_TRUE(run.log.states.empty());
    EXPECT_EQ(run.acceptance.fleet->stage, PfV2Fleet::Stage::Begun);
}

TEST(PfV2Fleet, UnreadyMoveAndReadyAgainUnderANewOwner) {
    LobbyRun run(1);
    auto command = run.frame();
    EXPECT_TRUE(command.lobby_command);
    // The proof begins by asking for unready, though the roster already shows the slot that way.
    EXPECT_EQ(command.ready, false);
    run.o.slot->ready = true;  // the server has not yet taken the unready
    command = run.frame();
    EXPECT_EQ(command.ready, false);
    EXPECT_FALSE(command.team_change.has_value());
    run.o.slot->ready = false;
    command = run.frame();
    // The team change waits until the roster shows unready, which is why the frame before had
    // none.
    EXPECT_EQ(command.team_change, "team-b");
    command = run.frame();  // still on team-a: keep asking
    EXPECT_EQ(command.team_change, "team-b");
    // The move gives the slot a new owner, 11 in place of 4. The proof needs both the new team and
    // the new owner: FailureTexts shows that team-b under the old owner is an error.
    run.o.slot = LobbyRosterSlot{11, 2, false, true, "vu-r2-zozerarari"};
    command = run.frame();
    EXPECT_EQ(command.ready, true);
    EXPECT_TRUE(command.lobby_command);
    command = run.frame();
    EXPECT_EQ(command.ready, true);
    // Phase 3, met here between the lobby and the playing match, is waited through without a
    // request and without an error. Before the reassignment the same phase is a failure.
    run.o.match_phase = 3;
    command = run.frame();
    EXPECT_FALSE(command.ready.has_value());
    run.o.match_phase = 1;
    run.o.slot->ready = true;
    (void)run.frame();
    EXPECT_EQ(run.acceptance.fleet->stage, PfV2Fleet::Stage::Deployed);
    // No view is asked for yet; that starts when the chase frames are done.
    EXPECT_EQ(run.acceptance.fleet->view_request(), 0);
    // `original` stays 4 after the owner has become 11, so the later lines still name the player
    // the proof began with.
    const auto expected = oracle_lines({
        R"({"line":"lobby-generation","generation":3,"reconnect":false})",
        R"({"line":"lobby-presentation","mode":4})",
        R"({"line":"fleet-phase","phase":"begin","owner":4,"team":"team-a","ready":false,"original":4})",
        R"({"line":"fleet-phase","phase":"confirmed","owner":4,"team":"team-a","ready":false,"original":4})",
        R"({"line":"fleet-phase","phase":"reassigned","owner":11,"team":"team-b","ready":false,"original":4})",
        R"({"line":"fleet-phase","phase":"playing","owner":11,"team":"team-b","ready":true,"original":4})",
    });
    EXPECT_EQ(run.log.texts(), expected);  // Each stage is left through one state line naming the
                                           // stage left and the stage entered.
    const std::string prefix = "[scenario-state] scenario=vu-r2-fleet ";
    EXPECT_EQ(run.log.states, (std::vector<std::string>{prefix + "from=begin to=begun",
                                                        prefix + "from=begun to=confirmed",
                                                        prefix + "from=confirmed to=reassigned",
                                                        prefix + "from=reassigned to=deployed"}));
}

TEST(PfV2Fleet, FailureTexts) {
    struct Row {
        const char* name;
        // Leads a good run up to its last step and then spoils the observation; the step that must
        // fail is taken in the loop below.
        void (*script)(LobbyRun&);
        const char* text;
    };
    // The number of frame() calls sets the stage in which the bad observation arrives: none leaves
    // the proof at begin, one at begun, two at confirmed, and a third, with the new owner's slot,
    // at reassigned.
    const Row rows[] = {
        {"begun while playing", [](LobbyRun& r) { r.o.match_phase = 1; },
         "fleet proof must begin in the VU-R2 lobby"},
        {"no formation", [](LobbyRun& r) { r.o.slot->team = 0; }, "fleet owner needs a formation"},
        {"lobby left while unreadying",
         [](LobbyRun& r) {
             r.frame();
             r.o.slot->ready = true;
             r.o.match_phase = 3;
         },
         "lobby left before VU-R2 confirmation and team reassignment completed"},
        {"same owner on the new team",
         [](LobbyRun& r) {
             r.frame();
             r.frame();
             r.o.slot->team = 2;
         },
         "team reassignment lost the unready VU-R2 frame or kept the old owner"},
        {"deployed on the old team",
         [](LobbyRun& r) {
             r.frame();
             r.frame();
             r.o.slot = LobbyRosterSlot{11, 2, false, true, "vu-r2-zozerarari"};
             r.frame();
             r.o.match_phase = 1;
             r.o.slot->team = 1;
             r.o.slot->ready = true;
         },
         "deployment did not retain the VU-R2 frame and reassigned human"},
    };
    for (const auto& row : rows) {
        LobbyRun run(1);
        row.script(run);
        LobbyCommand command;
        const auto failed = run.acceptance.step(run.log, run.o, command);
        ASSERT_FALSE(failed.has_value()) << row.name;
        // The same text goes to the caller and to the log, where it has to be the last line.
        EXPECT_EQ(failed.error().text, row.text) << row.name;
        EXPECT_EQ(run.log.lines.back().text, row.text) << row.name;
        EXPECT_EQ(run.log.lines.back().target, "vu-r2-fleet") << row.name;
        EXPECT_EQ(run.log.lines.back().level, 3u) << row.name;
    }
}

// A chase frame that counts towards the proof. The fields left at their defaults matter as well:
// the counting test makes this frame invalid by setting interiors to 1. The generation is the
// caller's, since a repeated one does not count.
FleetFrame chase_frame(std::uint64_t generation) {
    FleetFrame f;
    f.generation = generation;
    f.world_owner_alive = true;
    f.owner_presented = true;
    f.other_found = true;
    f.other_hull = true;
    f.hull_published = true;
    f.world_ui = true;
    return f;
}

// Builds on the chase frame, so the owner and hull conditions hold here too, and adds the cockpit
// with its contents. The 3 panels turn up in the complete line, where the chase line has 0.
FleetFrame cockpit_frame(std::uint64_t generation) {
    auto f = chase_frame(generation);
    f.cockpit_frame = true;
    f.cockpit_follows_owner = true;
    f.product = true;
    f.panels = 3;
    f.texts = 2;
    f.interiors = 1;
    return f;
}

TEST(PfV2Fleet, PublishedFramesCountOncePerGenerationAndResetWhenInvalid) {
    acceptance_test::RecordingLog log;
    PfV2Fleet fleet;
    // Set by hand to skip the lobby part. reassigned_owner has to be set as well, or the first
    // frame fails with "missing selected owner".
    fleet.stage = PfV2Fleet::Stage::Deployed;
    fleet.reassigned_owner = 11;
    std::uint64_t generation = 100;
    for (int i = 0; i < 11; ++i) {
        // Eleven is one short of the twelve that move the stage. The generation goes up before
        // this call and the repeat reuses it, so a count per call would reach twelve during this
        // loop and move the stage too early.
        ASSERT_TRUE(fleet.observe_presentation(log, chase_frame(++generation)).has_value());
        // The same frame again does not count.
        ASSERT_TRUE(fleet.observe_presentation(log, chase_frame(generation)).has_value());
    }
    EXPECT_EQ(fleet.validated_frames, 11);
    auto invalid = chase_frame(++generation);
    // A chase frame with an interior is not a failure: the step succeeds and the count goes back
    // to 0, so the twelve frames must follow one another.
    invalid.interiors = 1;
    ASSERT_TRUE(fleet.observe_presentation(log, invalid).has_value());
    EXPECT_EQ(fleet.validated_frames, 0);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(fleet.observe_presentation(log, chase_frame(++generation)).has_value());
    EXPECT_EQ(fleet.stage, PfV2Fleet::Stage::ChasePublished);
    // The request goes from 0 to 4 once the chase frames are done, and the frames fed from here on
    // are cockpit frames.
    EXPECT_EQ(fleet.view_request(), 4);
    const auto chase_generation = generation;
    // The count starts over with the new stage: the complete line shows 60, not 12 + 60 = 72.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(fleet.observe_presentation(log, cockpit_frame(++generation)).has_value());
    EXPECT_EQ(fleet.stage, PfV2Fleet::Stage::Finished);
    // Generations start at 101: eleven counted frames reach 111, the invalid one is 112, twelve
    // more end at 124 for the chase line, and sixty cockpit frames end at 184 for the complete
    // line.
    const auto expected = oracle_lines({
        fmt::format(R"({{"line":"fleet-published","phase":"chase","owner":11,"generation":{},)"
                    R"("count":12,"panels":0}})",
                    chase_generation),
        fmt::format(R"({{"line":"fleet-published","phase":"complete","owner":11,)"
                    R"("generation":{},"count":60,"panels":3}})",
                    generation),
    });
    EXPECT_EQ(log.texts(), expected);
    const std::string prefix = "[scenario-state] scenario=vu-r2-fleet ";
    EXPECT_EQ(log.states, (std::vector<std::string>{prefix + "from=deployed to=chase-published",
                                                    prefix + "from=chase-published to=finished"}));
}

TEST(PfV2Fleet, PresentationFailures) {
    struct Row {
        const char* name;
        PfV2Fleet::Stage stage;
        void (*change)(FleetFrame&);
        const char* text;
    };
    const Row rows[] = {
        {"hull missing", PfV2Fleet::Stage::Deployed, [](FleetFrame& f) { f.other_hull = false; },
         "invalid VU-R2 hull"},
        {"cockpit of another", PfV2Fleet::Stage::ChasePublished,
         [](FleetFrame& f) { f.cockpit_follows_owner = false; },
         "cockpit followed a different owner or frame"},
        {"no product", PfV2Fleet::Stage::ChasePublished, [](FleetFrame& f) { f.product = false; },
         "missing selected product"},
        {"placement", PfV2Fleet::Stage::ChasePublished,
         [](FleetFrame& f) { f.placement_failure = "cockpit eye left the hull"; },
         "cockpit eye left the hull"},
    };
    for (const auto& row : rows) {
        acceptance_test::RecordingLog log;
        PfV2Fleet fleet;
        fleet.stage = row.stage;
        fleet.reassigned_owner = 11;
        // The Deployed row gets a cockpit frame too; its missing hull is what the error must name.
        auto frame = cockpit_frame(5);
        row.change(frame);
        const auto failed = fleet.observe_presentation(log, frame);
        ASSERT_FALSE(failed.has_value()) << row.name;
        // In the placement row the expected text is the one the frame itself carried in
        // placement_failure, handed on unchanged.
        EXPECT_EQ(failed.error().text, row.text) << row.name;
    }
    acceptance_test::RecordingLog log;
    PfV2Fleet fleet;
    fleet.stage = PfV2Fleet::Stage::Deployed;
    // The frame is good but reassigned_owner was left unset. That fails the step at once, where an
    // unfit chase frame would just reset the count.
    const auto failed = fleet.observe_presentation(log, chase_frame(1));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text, "missing selected owner");
}

}  // namespace

}  // namespace network_lobby_acceptance_test

// The front-end component as the application drives it: the context it reads each frame, the
// action its screens hand over, a join's end with its line and what the network must do next,
// and the "[frontend]" lines its publication writes once per change, in order.

#include "drav_game_product/frontend_component.h"

#include "../frontend_test_support.h"
#include "drav_client_network/client_network.h"
#include "drav_game_product/arena_catalogue.h"
#include "drav_game_product/arena_owner.h"
#include "drav_host_api/log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace frontend_component_test {

namespace {

using drav_client_network::RenderedNetworkHealth;
using drav_game_product::Frontend;
using drav_game_product::frontend_map_name;
using drav_game_product::FrontendContext;
using drav_game_product::GameArenaCatalogueEntry;
using drav_game_product::JoinEnd;
using drav_game_product::PreparedFrontendArena;
using drav_game_product::frontend::FrontendActionKind;
using drav_game_product::frontend::FrontendArenaEntry;
using drav_game_product::frontend::FrontendArenaTransition;
using drav_game_product::frontend::FrontendScreen;
using frontend_test::FrameInput;
using frontend_test::press;
using DravAction = drav_player_input::DravAction;

// Keeps each record as "category message", so a test compares the category and the text in one
// string.
class LinesLog final : public drav_host_api::LogSink {
  public:
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override {
        lines.emplace_back(std::string(record.category.as_str()) + " " +
                           std::string(record.message.as_str()));
        // The line is kept before the refusal, so a test can still see that a write was tried.
        if (refuse) return std::unexpected(drav_host_api::HostLogError::unavailable());
        return {};
    }
    // The lines since the last call.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
    bool refuse = false;
};

// An ordinary frame: the title's resources are ready and no arena is shown. Tests change the
// fields they are about.
FrontendContext context_of(const FrameInput& in, bool local_play_ready = true) {
    return FrontendContext{in.frame(), local_play_ready, true, std::nullopt};
}

// The states used here are 0 for still connecting, 1 for a live connection and 3 for a closed one,
// whose reason picks the words of the refusal.
RenderedNetworkHealth lan(std::uint8_t state, std::optional<std::string_view> reason = {}) {
    RenderedNetworkHealth health;
    health.kind = 0;
    health.state = state;
    health.reason = reason;
    return health;
}

TEST(FrontendComponent, TheContextReachesTheScreensBeforeTheyReadTheInput) {
    Frontend front;
    // Stands for the arena's identity by its address; the number itself has no meaning.
    const int identity = 0;
    const FrameInput idle;
    // Both readiness flags start false, against the helper's defaults, so the second update below
    // has something to change.
    FrontendContext context = context_of(idle, false);
    context.title_residency_ready = false;
    std::array<std::uint8_t, 32> sha{};
    // Marks the first and the last byte, so a digest copied in part would not compare equal.
    sha[0] = 0xab;
    sha[31] = 0x01;
    context.arena = FrontendContext::ShownArena{&identity, 40, 24, 8, "ridge-line", sha};
    EXPECT_TRUE(front.update(context, 0.016f).is_none());
    EXPECT_FALSE(front.screens().local_play_ready);
    EXPECT_FALSE(front.screens().title_cinematic.title_residency_ready);
    EXPECT_EQ(front.screens().shown_arena_id, "ridge-line");
    EXPECT_EQ(front.screens().shown_arena_identity, sha);

    // Without an arena the last one shown stays; with local play ready the title's first row
    // starts a Quick War, which the component hands back rather than carries out.
    const FrameInput activate = press({DravAction::UiActivate});
    // The first update left local play not ready. This one brings the ready flag and the key press
    // together, so getting LocalMatch shows that the context is applied before the input is read.
    const auto action = front.update(context_of(activate), 0.016f);
    EXPECT_EQ(action.kind, FrontendActionKind::LocalMatch);
    EXPECT_TRUE(front.screens().local_play_ready);
    EXPECT_TRUE(front.screens().title_cinematic.title_residency_ready);
    EXPECT_EQ(front.screens().shown_arena_id, "ridge-line");
    // The screen has not moved, because starting the match is left to the caller that receives the
    // action.
    EXPECT_EQ(front.screens().current_screen(), FrontendScreen::Title);
}

TEST(FrontendComponent, PublishWritesEachChangeOnceInTheOrderAPlayerSawIt) {
    Frontend front;
    LinesLog log;
    // The first publication has nothing earlier to compare with, so it writes the opening screen,
    // naming the title as its own origin.
    ASSERT_TRUE(front.publish(log));
    EXPECT_EQ(log.take(), std::vector<std::string>{
                              "frontend [frontend] screen=title from=title status=\"SELECT A "
                              "DEPLOYMENT MODE\""});
    // Publishing compares with what was last published, so an unchanged front end writes nothing.
    ASSERT_TRUE(front.publish(log));
    EXPECT_TRUE(log.take().empty());

    // The title menu's moves.
    (void)front.update(context_of(press({DravAction::UiDown})), 0.016f);
    (void)front.update(context_of(press({DravAction::UiDown})), 0.016f);
    // Two moves came before this one publication, so a single line gives the final option, 2, and
    // option 1 is not mentioned.
    ASSERT_TRUE(front.publish(log));
    EXPECT_EQ(log.take(),
              std::vector<std::string>{"frontend [frontend] selection screen=title option=2"});

    // Into the LAN directory, which finds two hosts: the screen's line, then its rows.
    (void)front.update(context_of(press({DravAction::UiActivate})), 0.016f);
    FrameInput found;
    found.lan = frontend_test::lan_servers(2);
    (void)front.update(context_of(found), 0.016f);
    // The rows below belong to this screen, so there is no point in comparing lines if the player
    // never got there.
    ASSERT_EQ(front.screens().current_screen(), FrontendScreen::LanServers);
    // The change of screen and the found hosts are published together here, and the screen's line
    // must come first for the rows to make sense to a reader of the log.
    ASSERT_TRUE(front.publish(log));
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{
                  "frontend [frontend] screen=lan-servers from=title status=\"" +
                      front.screens().status_line + "\"",
                  "frontend [frontend] lan-servers rows=2 \"Host 0 // 2/12 // arena-0 // "
                  "10.0.0.0:47000 // LOBBY\" \"Host 1 // 2/12 // arena-1 // 10.0.0.1:47001 // "
                  "PLAYING\""}));
    (void)front.update(context_of(found), 0.016f);
    // The same two hosts were found again, so the rows are not repeated.
    ASSERT_TRUE(front.publish(log));
    EXPECT_TRUE(log.take().empty());

    // A refused line is not written again: the log tells changes, it does not retry them.
    log.refuse = true;
    // Changing the status line by hand gives publish exactly one line to write, which the log then
    // refuses.
    front.screens().status_line = "NETWORK START FAILED";
    EXPECT_TRUE(front.publish(log));
    EXPECT_EQ(log.take().size(), 1u);
    log.refuse = false;
    // The refused line already counts as published, so nothing is left to write once the log
    // accepts lines again.
    ASSERT_TRUE(front.publish(log));
    EXPECT_TRUE(log.take().empty());
}

// Three admitted arenas, the front end's map list following them.
std::vector<GameArenaCatalogueEntry> three_arenas(Frontend& front) {
    // The catalogue entries and the screens' map list are filled in the same order, so an index
    // into one is valid in the other. The first digest byte is 1, 2 or 3, which is enough to tell
    // the arenas apart when the shown one is looked up by digest.
    std::vector<GameArenaCatalogueEntry> entries(3);
    const char* ids[] = {"alpha-basin", "bravo-ridge", "charlie-flats"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].arena_id = ids[i];
        entries[i].artifact_sha256[0] = static_cast<std::uint8_t>(i + 1);
        front.screens().arenas.push_back(
            FrontendArenaEntry{entries[i].arena_id, entries[i].artifact_sha256});
    }
    // Fully faded in. Cancelling a switch ends in Idle from here, but in FadingIn from any smaller
    // value, as the title test shows at its end.
    front.screens().transition = 1.0f;
    return entries;
}

TEST(FrontendComponent, TitleMapStepsQueueATargetAndStepBackCancelsIt) {
    Frontend front;
    const auto entries = three_arenas(front);
    auto& screens = front.screens();
    const auto& shown = entries[1].artifact_sha256;  // bravo behind the title

    // One step on from bravo, index 1, targets charlie, index 2. The target and the request are
    // where the player is heading, while "requested" still names the arena on show.
    front.request_arena(entries, &shown, 1);
    EXPECT_EQ(screens.map_transition.requested, "bravo-ridge");
    EXPECT_EQ(screens.map_transition.target, "charlie-flats");
    EXPECT_EQ(screens.map_transition.state, FrontendArenaTransition::Queued);
    EXPECT_EQ(screens.map_request, std::optional<std::size_t>(2));
    EXPECT_EQ(screens.status_line, "QUEUING MAP // " + frontend_map_name("charlie-flats"));

    // On from the request, not from the arena shown: past the end back to the first.
    front.request_arena(entries, &shown, 1);
    EXPECT_EQ(screens.map_transition.target, "alpha-basin");
    EXPECT_EQ(screens.map_request, std::optional<std::size_t>(0));

    // A prepared map that is no longer the target goes; back twice reaches the arena shown,
    // which cancels the switch.
    front.prepared_arena().emplace("Maps/alpha.arena", "alpha-basin", nullptr);
    // One back from index 0 wraps to index 2, charlie. The prepared alpha must go, or it could be
    // activated in place of the map now asked for.
    front.request_arena(entries, &shown, -1);
    EXPECT_EQ(screens.map_transition.target, "charlie-flats");
    EXPECT_FALSE(front.has_prepared_arena());
    // A timer that has already run a little, so that the reset by the cancelled switch can be
    // seen.
    screens.map_transition.timer = 0.05f;
    // One back from charlie is bravo, the arena already shown. There is nothing to switch to, so
    // target, request and timer are cleared together.
    front.request_arena(entries, &shown, -1);
    EXPECT_EQ(screens.map_transition.target, std::nullopt);
    EXPECT_EQ(screens.map_transition.state, FrontendArenaTransition::Idle);
    EXPECT_EQ(screens.map_transition.timer, 0.0f);
    EXPECT_EQ(screens.map_request, std::nullopt);
    EXPECT_EQ(screens.map_transition.requested, "bravo-ridge");

    // Half faded in, the cancelled switch fades back in instead.
    front.request_arena(entries, &shown, -1);
    // Half way through a fade. Going straight to Idle would leave the picture half dark, so the
    // cancel has to finish the fade.
    screens.transition = 0.5f;
    front.request_arena(entries, &shown, 1);
    EXPECT_EQ(screens.map_transition.state, FrontendArenaTransition::FadingIn);
}

TEST(FrontendComponent, TitleMapStepsAtTheEdges) {
    struct Case {
        const char* name;
        std::size_t arenas;
        FrontendArenaTransition state;
        bool with_identity;
        std::optional<std::size_t> request;  // the map list's selection before the step
        std::optional<std::string> target;   // after one step on
        bool request_after;
    };
    // The first two cases expect no target, and for them the status line and the state must also
    // stay as they were. With nothing shown the step counts from index 0, so one on is index 1,
    // bravo.
    const Case cases[] = {
        // Nothing to switch to: the step changes nothing.
        {"one arena", 1, FrontendArenaTransition::Idle, true, 1, std::nullopt, true},
        // A switch activating only drops the request.
        {"a switch activating", 3, FrontendArenaTransition::Activating, true, 1, std::nullopt,
         false},
        // Without an arena shown the first entry counts as shown.
        {"nothing shown", 3, FrontendArenaTransition::Idle, false, std::nullopt, "bravo-ridge",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frontend front;
        auto entries = three_arenas(front);
        // Shortens the catalogue alone; the screens still list three maps. The step goes by the
        // catalogue it is given, so a single entry there means no switch.
        entries.resize(c.arenas);
        front.screens().map_transition.state = c.state;
        front.screens().map_request = c.request;
        // A copy taken before the step, to compare with afterwards.
        const std::string status = front.screens().status_line;
        front.request_arena(entries, c.with_identity ? &entries[0].artifact_sha256 : nullptr, 1);
        EXPECT_EQ(front.screens().map_transition.target, c.target);
        if (!c.target) {
            EXPECT_EQ(front.screens().status_line, status);
            EXPECT_EQ(front.screens().map_transition.state, c.state);
        }
        // An ignored step keeps the old request, but during activation the request is dropped, so
        // it can't start another switch once the current one is done.
        EXPECT_EQ(front.screens().map_request.has_value(), c.request_after);
    }
}

TEST(FrontendComponent, AJoinEndsWithItsLineAndWhatTheNetworkDoesNext) {
    struct Case {
        const char* name;
        FrontendScreen origin;
        FrontendScreen screen_at_step;  // where the player is when the step runs
        RenderedNetworkHealth health;
        float seconds;
        JoinEnd end;
        FrontendScreen screen_after;
        std::vector<std::string> lines;
        std::string status;  // the status line after the step
        bool still_joining;
    };
    // A quarter of a second still rounds down to 0 S, so the same text holds right after
    // begin_join and after the waiting step.
    const std::string waiting = "CONNECTING TO [::1]:47070 // 0 S // ESC BACK";
    const std::string full = "JOIN REFUSED BY [::1]:47070 // THE MATCH IS FULL";
    const std::string no_answer =
        "NO ANSWER FROM [::1]:47070 AFTER 10 S // CHECK THE ADDRESS AND THAT THE GAME IS HOSTED";
    // Where the join started decides what the network does after a refusal: the LAN directory goes
    // back to searching, while Direct Connect goes quiet. A player who has left gets GoQuiet even
    // from the LAN directory and even though the connection is live. The timeout takes 11 seconds
    // in one step, past the limit of 10.
    const std::vector<Case> cases{
        {"waiting",
         FrontendScreen::DirectConnect,
         FrontendScreen::DirectConnect,
         lan(0),
         0.25f,
         JoinEnd::None,
         FrontendScreen::DirectConnect,
         {},
         waiting,
         true},
        {"answered",
         FrontendScreen::LanServers,
         FrontendScreen::LanServers,
         lan(1),
         0.25f,
         JoinEnd::Answered,
         FrontendScreen::InMatch,
         {},
         "",
         false},
        {"refused from the LAN directory",
         FrontendScreen::LanServers,
         FrontendScreen::LanServers,
         lan(3, "SERVER_FULL"),
         0.25f,
         JoinEnd::SearchLan,
         FrontendScreen::LanServers,
         {"frontend [frontend] join ended outcome=refused status=\"" + full + "\""},
         full,
         false},
        {"refused from Direct Connect",
         FrontendScreen::DirectConnect,
         FrontendScreen::DirectConnect,
         lan(3, "SERVER_FULL"),
         0.25f,
         JoinEnd::GoQuiet,
         FrontendScreen::DirectConnect,
         {"frontend [frontend] join ended outcome=refused status=\"" + full + "\""},
         full,
         false},
        {"timed out",
         FrontendScreen::DirectConnect,
         FrontendScreen::DirectConnect,
         lan(0),
         11.0f,
         JoinEnd::GoQuiet,
         FrontendScreen::DirectConnect,
         {"frontend [frontend] join ended outcome=timed-out status=\"" + no_answer + "\""},
         no_answer,
         false},
        {"the player left the LAN directory",
         FrontendScreen::LanServers,
         FrontendScreen::Title,
         lan(1),
         0.25f,
         JoinEnd::GoQuiet,
         FrontendScreen::Title,
         {"frontend [frontend] join ended outcome=abandoned status=\"\""},
         "SELECT A DEPLOYMENT MODE",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frontend front;
        LinesLog log;
        // The 3 is the row to keep selected, so a player whose join fails is still on the entry
        // they chose.
        front.begin_join("[::1]:47070", c.origin, 3);
        EXPECT_EQ(front.screens().current_screen(), c.origin);
        EXPECT_EQ(front.screens().selected_option, 3u);
        // The line is there before the first step, so the player sees the join at once and not a
        // frame later.
        EXPECT_EQ(front.screens().status_line, waiting);
        EXPECT_EQ(front.screens().connection_status, waiting);
        ASSERT_TRUE(front.join().has_value());
        // Plays the part of a player who goes back during the wait. The title then has its own
        // status line, which the end of the join must leave alone; the log's line for it has an
        // empty status.
        if (c.screen_at_step != c.origin) front.screens().set_screen(c.screen_at_step);
        EXPECT_EQ(front.advance_join(log, c.health, c.seconds), c.end);
        EXPECT_EQ(log.take(), c.lines);
        EXPECT_EQ(front.screens().current_screen(), c.screen_after);
        // After an answer the match screen is showing and its status line is not part of this
        // test, so the empty status of that case is not compared.
        if (c.end != JoinEnd::Answered) {
            EXPECT_EQ(front.screens().status_line, c.status);
        }
        EXPECT_EQ(front.join().has_value(), c.still_joining);
        // Nothing more happens once the join is over.
        if (!c.still_joining) {
            // The same health would end a join again if one were still held. As the join is
            // cleared when it ends, the caller gets each end once and the log one line at most.
            EXPECT_EQ(front.advance_join(log, c.health, c.seconds), JoinEnd::None);
            EXPECT_TRUE(log.take().empty());
        }
    }
}

}  // namespace

}  // namespace frontend_component_test

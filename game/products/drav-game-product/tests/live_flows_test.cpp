// The application's live flows over the fake host services, without a start-up: the front end's
// actions (network starts and their failures, official requests over a recording community
// service, settings, recording, clipboard and code fields), the official-play frame steps, the
// community responses, the match UI's lobby handling and the command's submission.

#include "catalogue_fixture.h"
#include "drav_client/client_application.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_entry_abi/service_records_v1.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui/lobby.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_test_product/fake_host_services.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "drav_game_product/arena_library.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_product/network_support.h"
#include "drav_test/temp_dir.h"

namespace drav_game_product {
namespace live_flows_test {

namespace {

using drav_host_api::GameplayRecordingState;
using frontend::FrontendAction;
using frontend::OfficialRequestKind;
using frontend::RecordingCommandKind;

// The community service the host runs: every start and what the next poll answers.
struct CommunityScript {
    // Holds owned copies of one start call's arguments. The callback receives bare pointers with
    // lengths, so copying them lets a test read the request after the call has returned.
    struct Start {
        std::uint32_t method = 0;
        std::string path;
        std::string token;
        std::string body;
    };
    std::vector<Start> starts;
    // What community_start returns. The lobby takes it as its request id, which is why
    // pending_request() and complete() work with 41 too; changing it here alone would break that
    // match.
    std::int32_t start_answer = 41;
    // Until a test calls complete() or sets a code itself, a poll finds nothing ready, so a
    // started request simply stays in flight.
    std::int32_t poll_code = drav_entry_abi::kCommunityHttpNothingReady;
    drav_entry_abi::RawCommunityHttpPollV1 answer{};
    std::string body;
    int polls = 0;
};
// Global because the service table holds plain function pointers and these callbacks ignore their
// context argument. Each LiveHost constructor resets it, so building a second host in a test also
// wipes the starts and the answer scripted for the first.
CommunityScript g_community;

std::int32_t community_supported(void*) {
    return 1;
}
std::int32_t community_initialize(void*, const char*, std::uint32_t) {
    return 0;
}
void community_shutdown(void*) {}
std::int32_t community_start(void*, std::uint32_t method, const char* path,
                             std::uint32_t path_length, const char* token,
                             std::uint32_t token_length, const std::uint8_t* body,
                             std::uint64_t body_length) {
    // The strings are built from pointer and length, so nothing here depends on a terminating
    // zero. The request is recorded before the answer is given, which means a test that scripts a
    // failing start_answer would still see the attempt in starts.
    g_community.starts.push_back({method, std::string(path, path_length),
                                  std::string(token, token_length),
                                  std::string(reinterpret_cast<const char*>(body), body_length)});
    return g_community.start_answer;
}
std::int32_t community_poll(void*, drav_entry_abi::RawCommunityHttpPollV1* record) {
    ++g_community.polls;
    // The buffer belongs to the caller. Its address and capacity are set aside here because the
    // next assignment overwrites the whole record with the scripted answer, whose own storage
    // field points at nothing useful.
    std::uint8_t* storage = record->storage;
    const std::uint64_t capacity = record->capacity;
    *record = g_community.answer;
    record->storage = storage;
    record->capacity = capacity;
    // Body and length are filled in only for a finished request. The copy takes the scripted body
    // whole, so a test must keep it within the caller's capacity. With any other code the caller
    // gets just the scripted fields and the code.
    if (g_community.poll_code == drav_entry_abi::kCommunityHttpOk) {
        std::memcpy(storage, g_community.body.data(), g_community.body.size());
        record->length = g_community.body.size();
    }
    return g_community.poll_code;
}

// The fake host services with a scripted community service.
struct LiveHost {
    LiveHost() {
        // Comes first so that starts, polls and answers left by an earlier test in the same
        // process cannot show up in this one.
        g_community = CommunityScript{};
        // The group is filled in before publish() is called below, as the product host is read
        // from the published table and finds the callbacks there.
        auto& group = table.edit().community_http;
        group.header = {1, 56};
        group.supported = &community_supported;
        group.initialize = &community_initialize;
        group.shutdown = &community_shutdown;
        group.start = &community_start;
        group.poll = &community_poll;
        auto read = drav_entry_abi::RawProductHost::read(table.publish());
        EXPECT_TRUE(read.has_value());
        raw.emplace(std::move(*read));
    }
    // Lets a test write `*host` wherever the application expects the product host, while
    // `host.fake` stays at hand for scripting and for reading back what happened.
    drav_entry_abi::RawProductHost& operator*() { return *raw; }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& record : fake.log.records)
            out.push_back(record.message);
        return out;
    }
    // The lines of the flows, without the world presentation's retirement report.
    std::vector<std::string> flow_lines() const {
        // Keeps the order of the remaining records. Tests that compare whole lists or count lines
        // use this form, since an extra retirement report would otherwise shift the indices and
        // the totals.
        std::vector<std::string> out;
        for (const auto& record : fake.log.records) {
            if (!record.message.starts_with("[world-presentation]")) out.push_back(record.message);
        }
        return out;
    }

    // The order of these members matters: the table is initialised from `fake`, so `fake` has to
    // be declared before it. Destruction runs the other way, dropping the host first, then the
    // table and the fake services last.
    drav_test_product::FakeHostServices fake;
    drav_test_product::HostTableBuilder table = fake.table();
    std::optional<drav_entry_abi::RawProductHost> raw;
};

// An application offering a local match on an arena the host cannot read.
void give_local_spec(GameApplication& app, LiveHost& host) {
    GameLaunch launch;
    // The arena path names a resource the fake host does not hold. Configuring still succeeds with
    // 0, because the arena is not needed until a match is started; the 6 is the team size that the
    // front end later shows.
    launch.spec = LocalLaunchSpec{"/maps/missing.runtime-arena.json", "Local War", "Operator", 6};
    ASSERT_EQ(app.configure_game_network_launch(*host, std::move(launch)), 0);
    // A failed ASSERT in a helper returns from the helper only, so the calling test would carry
    // on. Tests that depend on the launch see the consequence in their own checks.
    ASSERT_TRUE(app.arena_session().local_launch().has_value());
}

// ---- Network starts.

TEST(FrontendActions, ConnectDirectNeedsASpecificationThenAnAddressAndAPort) {
    LiveHost host;
    GameApplication app;
    // Without a local launch: 82 before the address is looked at.
    EXPECT_EQ(
        app.apply_frontend_action(*host, FrontendAction::connect_direct("bad host", 0)).error(),
        82u);
    // With a launch in place the same call gets as far as its arguments. The first attempt had a
    // bad host and port 0 as well, yet answered 82, which fixes the order: missing launch first,
    // then address and port with 81.
    give_local_spec(app, host);
    EXPECT_EQ(
        app.apply_frontend_action(*host, FrontendAction::connect_direct("10.0.0.2", 0)).error(),
        81u);
    // Here the port is usable and the address is empty, so each half of the check is exercised on
    // its own.
    EXPECT_EQ(app.apply_frontend_action(*host, FrontendAction::connect_direct("", 47070)).error(),
              81u);
    // The refusals come back as error codes and leave the screen alone, in contrast to a start
    // that passes these checks and fails afterwards.
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::Title);
    // Without a local launch the local and LAN starts answer 82 too.
    GameApplication bare;
    EXPECT_EQ(bare.apply_frontend_action(*host, FrontendAction::local_match(6)).error(), 82u);
    EXPECT_EQ(bare.apply_frontend_action(*host, FrontendAction::host_lan(6)).error(), 82u);
}

TEST(FrontendActions, AFailedNetworkSwitchReturnsToTheTitleAndTheGameGoesOn) {
    LiveHost host;
    GameApplication app;
    give_local_spec(app, host);
    // The hosted server cannot read the arena: the start fails, the frame does not.
    app.frontend().screens().set_screen(FrontendScreen::LanList);
    // The action reports success although no match began: a failing start is turned into a title
    // screen and a status line. Answering with an error instead would end the frame for the
    // caller.
    EXPECT_TRUE(app.apply_frontend_action(*host, FrontendAction::local_match(6)).has_value());
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::Title);
    // The title says why, in words.
    EXPECT_EQ(app.frontend().screens().status_line,
              "NETWORK START FAILED // THE MATCH SERVER COULD NOT START: RENDERED SERVER ARENA IS "
              "UNAVAILABLE");
    // Nothing half-started may stay behind: no hosted server and network kind 0. The local launch
    // and its team size of 6 survive, so the player can try again from the title.
    EXPECT_EQ(app.match_session().hosted(), nullptr);
    EXPECT_EQ(app.match_session().network_kind(), 0);
    EXPECT_TRUE(app.frontend().screens().local_play_ready);
    EXPECT_EQ(app.frontend().screens().team_size, 6);
    // The host has no datagram transport: discovery fails the same way.
    app.frontend().screens().status_line.clear();
    // The status line was emptied just before, so the text checked below must come from this
    // second failure and not from the local match above.
    EXPECT_TRUE(app.apply_frontend_action(*host, FrontendAction::discover_lan()).has_value());
    EXPECT_EQ(app.frontend().screens().status_line,
              "NETWORK START FAILED // THE CLIENT NETWORK REFUSED THE CONFIGURATION");
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::Title);
}

TEST(FrontendActions, QuitOnlyAsksToExitAndMusicGoesToTheRelay) {
    LiveHost host;
    GameApplication app;
    EXPECT_TRUE(app.apply_frontend_action(*host, FrontendAction::quit()).has_value());
    // The application makes one request to the host and goes on; it does not shut itself down
    // here.
    EXPECT_EQ(host.fake.exit.requests, 1);
    EXPECT_TRUE(app.apply_frontend_action(
                       *host, FrontendAction::music_command(music::GameMusicCommand::play("t-1")))
                    .has_value());
    // The command waits in the relay as pending. The presence is asserted first because the
    // comparison dereferences it.
    ASSERT_TRUE(app.match_session().relay().music().pending().has_value());
    EXPECT_EQ(*app.match_session().relay().music().pending(), music::GameMusicCommand::play("t-1"));
}

// ---- Official requests.

// A lobby configured for a service and opened, optionally holding a device session.
void open_lobby(GameApplication& app, std::optional<std::string> token = std::nullopt) {
    // Sets the lobby's state directly and leaves out the real opening, which would send a
    // directory request of its own. Tests can therefore expect g_community.starts to be empty
    // until their first action.
    app.official_play().lobby().configure(CommunityConfiguration{
        "https://service.example", CommunityConfiguration::Source::Explicit});
    app.official_play().lobby().opened = true;
    if (token) {
        // The player id op-1 is also the id party_of() gives its first member, so a lobby with
        // both has the linked player in the party.
        app.official_play().lobby().session =
            CommunitySession{community::Player{"op-1", "Pilot", ""}, community::SecretText(*token)};
    }
}

community::Party party_of(std::size_t members) {
    community::Party party;
    party.party_id = "party-1";
    party.invite_code = "WXYZ6789";
    for (std::size_t i = 0; i < members; ++i) {
        // Ids count from 1, so party_of(3) holds op-1, op-2 and op-3, and the first alone has its
        // flag set.
        party.members.push_back({"op-" + std::to_string(i + 1), "P", i == 0, ""});
    }
    return party;
}

TEST(OfficialRequests, LinkDeviceStartsTheExchangeWithoutAToken) {
    LiveHost host;
    GameApplication app;
    open_lobby(app);
    // The code has the right length and is refused for its characters: it differs from the
    // accepted abcd2345 only in ending in 01. The refusal happens before any request, so the lobby
    // does not become busy.
    EXPECT_TRUE(
        app.apply_frontend_action(
               *host, FrontendAction::official(OfficialRequestKind::LinkDevice, false, "abcd2301"))
            .has_value());
    EXPECT_TRUE(g_community.starts.empty());
    EXPECT_EQ(app.official_play().lobby().status.title, "INVALID LINK CODE");
    EXPECT_EQ(app.official_play().lobby().status.detail,
              "ENTER THE 8-CHARACTER CODE FROM YOUR PLAYER PROFILE");
    EXPECT_TRUE(app.official_play().lobby().status.error);
    EXPECT_FALSE(app.official_play().lobby().busy());

    // The blanks around the code are trimmed and its letters raised, so " abcd2345 " reaches the
    // body below as ABCD2345.
    EXPECT_TRUE(
        app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::LinkDevice,
                                                                  false, " abcd2345 "))
            .has_value());
    ASSERT_EQ(g_community.starts.size(), 1u);
    EXPECT_EQ(g_community.starts[0].method, 1u);
    EXPECT_EQ(g_community.starts[0].path, "/api/v1/device-sessions");
    // No token can be sent yet: this exchange is what gives the device its session.
    EXPECT_EQ(g_community.starts[0].token, "");
    EXPECT_EQ(g_community.starts[0].body,
              R"({"code":"ABCD2345","deviceName":"Dravmark Game Client"})");
    EXPECT_TRUE(app.official_play().lobby().busy());
    EXPECT_EQ(app.official_play().lobby().request_kind, CommunityRequestKind::DeviceSession);
    // The number is the scripted start_answer. The lobby keeps it in order to recognise the
    // response that belongs to this request.
    EXPECT_EQ(app.official_play().lobby().request_id, 41u);
    EXPECT_EQ(app.official_play().lobby().status.detail, "EXCHANGING ONE-TIME DEVICE CODE");
    // With the request in flight a second link is dropped.
    EXPECT_TRUE(
        app.apply_frontend_action(
               *host, FrontendAction::official(OfficialRequestKind::LinkDevice, false, "ABCD2345"))
            .has_value());
    EXPECT_EQ(g_community.starts.size(), 1u);
}

TEST(OfficialRequests, LinkDeviceWithAClosedLobbySendsNothing) {
    LiveHost host;
    GameApplication app;  // no service origin: the lobby stays closed
    EXPECT_TRUE(
        app.apply_frontend_action(
               *host, FrontendAction::official(OfficialRequestKind::LinkDevice, false, "ABCD2345"))
            .has_value());
    // The code itself is valid, as the test above shows, so the missing start comes from the
    // closed lobby alone. The status then names the missing configuration and not the code.
    EXPECT_TRUE(g_community.starts.empty());
    EXPECT_FALSE(app.official_play().lobby().busy());
    EXPECT_EQ(app.official_play().lobby().status.title, "OFFICIAL NETWORK NOT CONFIGURED");
}

TEST(OfficialRequests, TheCommunityScreenScenarioOpensTheRealLobby) {
    LiveHost host;
    GameApplication app;
    GameLaunch launch;
    launch.scenario = *FrontendScenario::plain(FrontendScenarioKind::CommunityScreen);
    launch.community = CommunityLaunch{"https://c.test", 1, false};
    // The launch carries a scenario and a community service but no local specification, and the
    // answer 0 shows that this is enough to reach the official-play screen.
    ASSERT_EQ(app.configure_game_network_launch(*host, std::move(launch)), 0);
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::OfficialPlay);
    // The lobby opened and sent its first request: the directory, as no player is linked.
    EXPECT_TRUE(app.official_play().lobby().opened);
    ASSERT_EQ(g_community.starts.size(), 1u);
    // Method 0 goes with the reading requests, here one that needs no session. The query states
    // the protocol, build and ruleset, so a change to any of these values in the game has to be
    // made in this text as well.
    EXPECT_EQ(g_community.starts[0].method, 0u);
    EXPECT_EQ(g_community.starts[0].path,
              "/api/v1/servers?protocolVersion=19&buildId=drav-alpha-0.1.7-p18&rulesetId=power-"
              "grid-v1&requiredSlots=1");
    EXPECT_EQ(app.official_play().lobby().request_kind, CommunityRequestKind::ServerDirectoryRead);
    // The front end shows the lobby as it stands, with its request in flight.
    ASSERT_TRUE(app.frontend().screens().community.has_value());
    EXPECT_TRUE(app.frontend().screens().community->busy);
    EXPECT_TRUE(app.frontend().screens().community->available);
    // Comparing the whole snapshot, and not just the two flags above, catches a field that changed
    // in the lobby after the front end received its copy, such as the request kind set by the
    // start.
    EXPECT_EQ(*app.frontend().screens().community, app.official_play().lobby().snapshot(true));
    EXPECT_EQ(host.flow_lines(),
              (std::vector<std::string>{
                  "[community-lobby] opened configured=true mode=official-control-plane "
                  "httpSupported=true configurationSource=explicit origin=https://c.test"}));
}

TEST(OfficialRequests, TheCommunityScreenScenarioFailsWithoutAServiceButShowsTheLobby) {
    LiveHost host;
    GameApplication app;
    GameLaunch launch;
    launch.scenario = *FrontendScenario::plain(FrontendScenarioKind::CommunityScreen);
    // The launch answers 1 for the failed scenario, but the lobby's state is still handed to the
    // front end, which can then explain why the screen is of no use. Nothing is logged, as the
    // lobby never opened.
    EXPECT_EQ(app.configure_game_network_launch(*host, std::move(launch)), 1);
    EXPECT_TRUE(g_community.starts.empty());
    EXPECT_FALSE(app.official_play().lobby().opened);
    ASSERT_TRUE(app.frontend().screens().community.has_value());
    EXPECT_EQ(app.frontend().screens().community->status.title, "OFFICIAL NETWORK NOT CONFIGURED");
    EXPECT_TRUE(host.flow_lines().empty());
}

TEST(OfficialRequests, QuickPlayNeedsASessionAndNoRequestInFlight) {
    LiveHost host;
    GameApplication app;
    // Remembered before the action so that the check below proves the status was left as it was,
    // whatever its first text is.
    const std::string title = app.official_play().lobby().status.title;
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::QuickPlay))
        .value();
    EXPECT_TRUE(g_community.starts.empty());
    EXPECT_EQ(app.official_play().lobby().status.title, title);
    EXPECT_EQ(app.official_play().lobby().quick_play_attempts, 0u);

    // With a session and no party: the intent, the counter and the party's creation.
    open_lobby(app, "token-1");
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::QuickPlay))
        .value();
    // Placement needs a party, so quick play without one creates it first. quick_play_join keeps
    // the player's intent beyond this request, and the attempt is counted now, at the press, not
    // when a server is found.
    ASSERT_EQ(g_community.starts.size(), 1u);
    EXPECT_EQ(g_community.starts[0].path, "/api/v1/party");
    EXPECT_EQ(g_community.starts[0].method, 1u);
    EXPECT_EQ(g_community.starts[0].token, "token-1");
    EXPECT_EQ(g_community.starts[0].body, "");
    EXPECT_TRUE(app.official_play().lobby().quick_play_join);
    EXPECT_EQ(app.official_play().lobby().quick_play_attempts, 1u);
    // The second with the creation in flight does nothing at all.
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::QuickPlay))
        .value();
    EXPECT_EQ(g_community.starts.size(), 1u);
    // The counter staying at 1 shows that a dropped press is not an attempt. The busy check must
    // therefore come before the counting.
    EXPECT_EQ(app.official_play().lobby().quick_play_attempts, 1u);

    // A solo party is placed; a larger one is refused.
    app.official_play().lobby().request_kind.reset();
    // The test clears the request kind by hand, without delivering a response, which ends the busy
    // state. It then puts in the party that a finished creation would have brought.
    app.official_play().lobby().party = party_of(1);
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::QuickPlay))
        .value();
    ASSERT_EQ(g_community.starts.size(), 2u);
    EXPECT_EQ(g_community.starts[1].path, "/api/v1/party/placement");
    EXPECT_EQ(app.official_play().lobby().request_kind, CommunityRequestKind::PlaceParty);
    app.official_play().lobby().request_kind.reset();
    // Three members are one party too large for a quick play that places a single profile. The
    // party is left to the player, who is told to use team play or to leave it.
    app.official_play().lobby().party = party_of(3);
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::QuickPlay))
        .value();
    EXPECT_EQ(app.official_play().lobby().status.title, "QUICK PLAY NEEDS A SOLO PROFILE");
    EXPECT_EQ(app.official_play().lobby().status.detail,
              "USE TEAM PLAY OR LEAVE THE CURRENT PARTY");
    EXPECT_TRUE(app.official_play().lobby().status.error);
}

TEST(OfficialRequests, PartyRequestsCarryTheirPathsBodiesAndToken) {
    struct Case {
        // In these rows method 1 creates or joins, 0 reads and 2 leaves. The same path
        // /api/v1/party serves three requests that differ in the method alone, so path and method
        // have to be checked together.
        FrontendAction action;
        std::uint32_t method;
        std::string path;
        std::string body;
        CommunityRequestKind kind;
    };
    std::vector<Case> cases;
    cases.push_back({FrontendAction::official(OfficialRequestKind::CreateParty), 1, "/api/v1/party",
                     "", CommunityRequestKind::CreateParty});
    // The one row with a body. The code is typed in lower case with a trailing blank and travels
    // trimmed and in upper case, the same treatment the device link code gets.
    cases.push_back({FrontendAction::official(OfficialRequestKind::JoinParty, false, "wxyz6789 "),
                     1, "/api/v1/party/join", R"({"inviteCode":"WXYZ6789"})",
                     CommunityRequestKind::JoinParty});
    cases.push_back({FrontendAction::official(OfficialRequestKind::RefreshParty), 0,
                     "/api/v1/party", "", CommunityRequestKind::RefreshParty});
    cases.push_back({FrontendAction::official(OfficialRequestKind::CheckPlacement), 0,
                     "/api/v1/party/placement", "", CommunityRequestKind::PlacementStatus});
    cases.push_back({FrontendAction::official(OfficialRequestKind::LeaveParty), 2, "/api/v1/party",
                     "", CommunityRequestKind::LeaveParty});
    for (auto& c : cases) {
        // A new host and application for each row: the host's constructor empties the recorded
        // starts, so index 0 is this row's request, and a lobby still busy with the previous row
        // would drop the action.
        LiveHost host;
        GameApplication app;
        open_lobby(app, "tok");
        // The action is moved out of the row, which is why the loop takes it by non-const
        // reference. The remaining fields are untouched and can still be read in the checks and
        // their messages.
        ASSERT_TRUE(app.apply_frontend_action(*host, std::move(c.action)).has_value());
        ASSERT_EQ(g_community.starts.size(), 1u) << c.path;
        EXPECT_EQ(g_community.starts[0].method, c.method) << c.path;
        EXPECT_EQ(g_community.starts[0].path, c.path);
        EXPECT_EQ(g_community.starts[0].body, c.body);
        EXPECT_EQ(g_community.starts[0].token, "tok");
        EXPECT_EQ(app.official_play().lobby().request_kind, c.kind);
    }
    // A refused invite code starts nothing.
    LiveHost host;
    GameApplication app;
    open_lobby(app, "tok");
    // Eight characters again, but with a 1 among them, which is not accepted in a code. The
    // refusal leaves a status and no request.
    app.apply_frontend_action(
           *host, FrontendAction::official(OfficialRequestKind::JoinParty, false, "ABCD1234"))
        .value();
    EXPECT_TRUE(g_community.starts.empty());
    EXPECT_EQ(app.official_play().lobby().status.title, "INVALID INVITE CODE");
    EXPECT_EQ(app.official_play().lobby().status.detail,
              "ENTER THE PARTY'S 8-CHARACTER INVITE CODE");
}

TEST(OfficialRequests, LeaveAndUnlink) {
    LiveHost host;
    GameApplication app;
    open_lobby(app, "tok");
    // The lobby is put by hand into the middle of a quick play: a request in flight, the join
    // intent, a placement, a recovery surface and a message. Cancel has to clear every one of
    // these, so each is given a value that would show.
    app.official_play().lobby().request_kind = CommunityRequestKind::RefreshParty;
    app.official_play().lobby().quick_play_join = true;
    app.official_play().lobby().placement = community::Placement{};
    app.frontend().screens().quick_play_recovery =
        frontend::QuickPlayRecoverySurface{"c", "d", true};
    app.frontend().screens().official_message = "connecting";
    // Unlink waits while a request is in flight.
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::Unlink)).value();
    // The press is dropped, not queued: nothing unlinks later by itself, and the player has to ask
    // again once the lobby is idle.
    EXPECT_TRUE(app.official_play().lobby().linked());
    // With false the player stays on the official-play screen and can try again at once; with
    // true, further down, the same action also leads back to the title.
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::Cancel, false))
        .value();
    EXPECT_FALSE(app.official_play().lobby().busy());
    EXPECT_FALSE(app.official_play().lobby().quick_play_join);
    EXPECT_FALSE(app.official_play().lobby().placement.has_value());
    EXPECT_EQ(app.official_play().lobby().status.title, "OFFICIAL PLAY");
    EXPECT_EQ(app.official_play().lobby().status.detail,
              "Cancelled. You can try again when ready.");
    EXPECT_FALSE(app.official_play().lobby().status.error);
    EXPECT_FALSE(app.frontend().screens().quick_play_recovery.has_value());
    EXPECT_TRUE(app.frontend().screens().official_message.empty());
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::OfficialPlay);
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::Cancel, true))
        .value();
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::Title);
    EXPECT_EQ(app.frontend().screens().selected_option,
              4u);  // OFFICIAL SERVERS, where the player left

    // The same action as before now takes effect, because the cancel ended the request that had
    // blocked it. Only the local session goes, and the status text points to the profile for
    // revoking the token.
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::Unlink)).value();
    EXPECT_FALSE(app.official_play().lobby().linked());
    EXPECT_EQ(app.official_play().lobby().status.title, "DEVICE UNLINKED LOCALLY");
    EXPECT_EQ(app.official_play().lobby().status.detail,
              "THE SERVER TOKEN CAN ALSO BE REVOKED FROM YOUR PROFILE");
}

TEST(OfficialRequests, JoinPlacedWithoutAConfigurationFailsTheHandOff) {
    LiveHost host;
    GameApplication app;
    // Nothing was placed and no service is configured, so there is no capability to hand to the
    // network. The failure appears in the lobby's status, and the quick play must not be left
    // marked as active.
    app.apply_frontend_action(*host, FrontendAction::official(OfficialRequestKind::JoinPlaced))
        .value();
    EXPECT_EQ(app.official_play().lobby().status.title, "JOIN CAPABILITY REJECTED");
    EXPECT_TRUE(app.official_play().lobby().status.error);
    EXPECT_FALSE(app.official_play().quick_play().active);
}

// ---- Settings.

TEST(SettingsActions, GraphicsQualityCyclesAndRespectsTheLaunchOverride) {
    struct Case {
        std::uint32_t quality;
        bool backwards;
        std::uint32_t saved;
    };
    // The qualities form a ring from 0 to 4. The first two rows cross its ends, 4 forwards to 0
    // and 0 backwards to 4, and the last two take a plain step from 2 each way.
    for (const Case& c :
         std::vector<Case>{{4, false, 0}, {0, true, 4}, {2, false, 3}, {2, true, 1}}) {
        LiveHost host;
        GameApplication app;
        host.fake.graphics.record.requested_quality = c.quality;
        host.fake.graphics_save.status = 1;  // saved
        // The action carries its step as an unsigned byte, so a step of -1 is passed as 255. The
        // value has to be read as backwards by the receiver and not as 255 steps forwards.
        const auto step = static_cast<std::uint8_t>(c.backwards ? -1 : 1);
        app.apply_frontend_action(*host, FrontendAction::graphics_quality(step)).value();
        EXPECT_EQ(host.fake.graphics_save.calls, 1);
        EXPECT_EQ(host.fake.graphics_save.last_quality, c.saved) << c.quality;
        EXPECT_EQ(app.frontend().screens().settings_menu.notice, "SAVED // APPLIES NEXT LAUNCH");
    }
    // A value outside the ring still leads back into it: 7 steps to 1 forwards and to 4 backwards,
    // so a stored quality that this build does not know cannot be carried on.
    EXPECT_EQ(cycle_graphics_quality(7, false), 1);
    EXPECT_EQ(cycle_graphics_quality(7, true), 4);

    LiveHost host;
    GameApplication app;
    host.fake.graphics.record.environment_locked = 1;
    app.apply_frontend_action(*host, FrontendAction::graphics_quality(1)).value();
    // With the launch override active the host is not even asked to save, and the notice comes
    // from the lock in the record.
    EXPECT_EQ(host.fake.graphics_save.calls, 0);
    EXPECT_EQ(app.frontend().screens().settings_menu.notice,
              "LAUNCH OVERRIDE ACTIVE // SETTINGS LOCKED");
    // The host's own answers.
    host.fake.graphics.record.environment_locked = 0;
    // Together with the 1 used above, this covers the host's answers 0 to 3. Answer 3 gives the
    // same notice as the lock in the record, but here the save was attempted and it was the host
    // that refused it.
    for (const auto& [status, notice] : std::vector<std::pair<std::int32_t, std::string>>{
             {0, "SETTINGS COULD NOT BE SAVED"},
             {2, "UNCHANGED // APPLIES NEXT LAUNCH"},
             {3, "LAUNCH OVERRIDE ACTIVE // SETTINGS LOCKED"}}) {
        host.fake.graphics_save.status = status;
        app.apply_frontend_action(*host, FrontendAction::graphics_quality(1)).value();
        EXPECT_EQ(app.frontend().screens().settings_menu.notice, notice);
    }
}

TEST(SettingsActions, SaveProfileReportsTheStoresAnswerAndKeepsTheSettings) {
    LiveHost host;
    GameApplication app;
    PlayerSettings edited;
    edited.music_volume = 12;
    // The action takes the settings over, so a clone is sent and `edited` stays whole for the
    // comparison with the stored text and for the later saves.
    app.apply_frontend_action(*host, FrontendAction::save_profile(edited.clone())).value();
    EXPECT_EQ(app.frontend().screens().settings_menu.notice, "SAVED // ACTIVE NOW");
    EXPECT_EQ(host.fake.preferences.values.at("player_profile_v1"), edited.encode());
    // Sending the same settings a second time is what brings the no-change notice; they remain
    // active either way.
    app.apply_frontend_action(*host, FrontendAction::save_profile(edited.clone())).value();
    EXPECT_EQ(app.frontend().screens().settings_menu.notice, "ACTIVE // NO CHANGE");
    host.fake.preferences.persisted = false;
    edited.music_volume = 13;
    app.apply_frontend_action(*host, FrontendAction::save_profile(edited.clone())).value();
    EXPECT_EQ(app.frontend().screens().settings_menu.notice,
              "ACTIVE FOR THIS SESSION // PROFILE STORAGE LOCKED");
    // The new volume of 13 is in force although the store did not persist it. Applying the
    // settings must not depend on the save, or a locked profile would make them impossible to
    // change.
    EXPECT_EQ(app.frontend().player_settings().music_volume, 13);
    host.fake.preferences.write_status = -4;
    // These settings equal the active ones, and still the failed write is reported, not the
    // no-change notice: the store's answer decides the text.
    app.apply_frontend_action(*host, FrontendAction::save_profile(edited.clone())).value();
    EXPECT_EQ(app.frontend().screens().settings_menu.notice,
              "ACTIVE FOR THIS SESSION // SAVE FAILED");

    // A line the store cannot take is not written.
    const int calls = host.fake.preferences.write_calls;
    // The three lines are refused for different reasons: the first holds the delete character
    // 0x7f, the second is 2048 bytes long and the third holds the control character 0x1f. The
    // unchanged call count below shows that the store was not reached.
    EXPECT_EQ(save_profile_line(*host, "v11|ln=a\x7f"), "ACTIVE FOR THIS SESSION // SAVE FAILED");
    EXPECT_EQ(save_profile_line(*host, std::string(2048, 'a')),
              "ACTIVE FOR THIS SESSION // SAVE FAILED");
    EXPECT_EQ(save_profile_line(*host, "v11|\x1f"), "ACTIVE FOR THIS SESSION // SAVE FAILED");
    EXPECT_EQ(host.fake.preferences.write_calls, calls);
}

TEST(SettingsActions, SaveProfileRefusesANameTheLaunchCannotCarry) {
    LiveHost host;
    GameApplication app;
    give_local_spec(app, host);
    PlayerSettings edited;
    edited.local_name = "Pilot";
    app.apply_frontend_action(*host, FrontendAction::save_profile(edited.clone())).value();
    // Saving the profile also renames the pending local launch, which was configured as Operator.
    // Without this step the next match would start under the old name.
    EXPECT_EQ(app.arena_session().local_launch()->player_name, "Pilot");
    edited.local_name = std::string(129, 'n');
    EXPECT_EQ(
        app.apply_frontend_action(*host, FrontendAction::save_profile(edited.clone())).error(),
        81u);
    // The error 81 concerns the launch alone. The profile keeps the long name, and that is what
    // makes the launch below fail until a shorter one is saved.
    EXPECT_EQ(app.frontend().player_settings().local_name, edited.local_name);
    // The kept name cannot travel in a local launch either; 128 bytes can.
    const auto local_launch = [&] {
        // Built anew on each call, since configuring takes the launch over by move. The name
        // Operator given here does not decide the outcome: the name kept in the profile replaces
        // it.
        GameLaunch launch;
        launch.spec = LocalLaunchSpec{"/maps/a.runtime-arena.json", "Local War", "Operator", 6};
        return app.configure_game_network_launch(*host, std::move(launch));
    };
    // 129 bytes are one too many and 128 just fit, so the two calls pin the limit from both sides.
    EXPECT_EQ(local_launch(), 1);
    edited.local_name = std::string(128, 'n');
    app.apply_frontend_action(*host, FrontendAction::save_profile(edited.clone())).value();
    EXPECT_EQ(local_launch(), 0);
    ASSERT_TRUE(app.arena_session().local_launch().has_value());
    EXPECT_EQ(app.arena_session().local_launch()->player_name, edited.local_name);
}

TEST(SettingsActions, OpenSettingsRefreshesTheRecordingState) {
    LiveHost host;
    GameApplication app;
    // The state is set before the settings open, because opening them is the moment at which the
    // front end gets its recording snapshot.
    host.fake.recording.record.state = 1;
    app.apply_frontend_action(*host, FrontendAction::open_settings(true)).value();
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::Settings);
    EXPECT_TRUE(app.frontend().screens().in_match);
    EXPECT_TRUE(app.frontend().screens().recording_snapshot_seen);
}

// ---- Recording.

void set_recording(LiveHost& host, std::uint32_t state, const char* detail = "",
                   const char* clip = "") {
    host.fake.recording.record.state = state;
    // The copy stops one byte short of the array and does not touch the last byte, which therefore
    // has to be zero already, as in a host just built. Shorter texts are padded with zeros, so a
    // second call leaves no rest of the first.
    std::strncpy(host.fake.recording.record.status_detail, detail,
                 sizeof host.fake.recording.record.status_detail - 1);
    std::strncpy(host.fake.recording.record.latest_clip, clip,
                 sizeof host.fake.recording.record.latest_clip - 1);
}

TEST(Recording, TheToggleStartsStopsOrExplains) {
    struct Case {
        std::uint32_t state;
        const char* detail;
        int starts;
        int stops;
        std::string notice;
    };
    for (const Case& c :
         std::vector<Case>{{0, "", 0, 0, "RECORDING BACKEND UNAVAILABLE ON THIS PLATFORM"},
                           {4, "", 0, 0, "RECORDING ACTION NOT AVAILABLE WHILE FINALIZING"},
                           {1, "", 1, 0, "RECORDING ACTION NOT AVAILABLE WHILE READY"},
                           {3, "", 0, 1, "RECORDING ACTION NOT AVAILABLE WHILE RECORDING"},
                           {5, "disk full", 1, 0, "DISK FULL"},
                           {5, "  ", 1, 0, "RECORDING FAILED SAFELY"}}) {
        LiveHost host;
        GameApplication app;
        set_recording(host, c.state, c.detail);
        app.apply_frontend_action(*host, FrontendAction::recording_toggle()).value();
        EXPECT_EQ(host.fake.recording_control.start_calls, c.starts) << c.state;
        EXPECT_EQ(host.fake.recording_control.stop_calls, c.stops) << c.state;
        EXPECT_EQ(app.frontend().screens().settings_menu.notice, c.notice);
    }
    // A start passes the profile's recording options.
    LiveHost host;
    GameApplication app;
    // State 1 is one from which the toggle starts, so the request checked below is certain to be
    // made.
    set_recording(host, 1);
    PlayerSettings settings;
    settings.recording_max_minutes = 30;
    settings.recording_60_fps = false;
    settings.recording_resolution = RecordingResolution::Native;
    settings.recording_high_quality = false;
    settings.recording_game_audio = true;
    // The options are saved through the profile first, because the toggle takes no arguments and
    // reads them from there.
    app.apply_frontend_action(*host, FrontendAction::save_profile(std::move(settings))).value();
    app.toggle_recording(*host);
    const auto& request = host.fake.recording_control.last_request;
    // The 30 is the limit in minutes from the profile. The 30 on the next line has another source:
    // it is the frame rate used when recording_60_fps is off.
    EXPECT_EQ(request.value, 30u);
    EXPECT_EQ(request.frame_rate, 30u);
    EXPECT_EQ(request.option_bits_24, 2u);  // native window
    EXPECT_EQ(request.option_bits_32, 0u);  // standard quality
    EXPECT_EQ(request.option_bits_40, 1u);  // game audio
}

TEST(Recording, ActionsReportWhatThePlatformDid) {
    struct Case {
        // `done` is the platform's answer, 1 for carried out. After a 0 the notice depends on the
        // clip: with none the text is about the missing clip, even for the privacy settings, and
        // with one it is about the platform. The folder action has a refusal text of its own.
        RecordingCommandKind action;
        std::int32_t done;
        const char* clip;
        std::string notice;
    };
    for (const Case& c : std::vector<Case>{
             {RecordingCommandKind::OpenRecordingsFolder, 0, "clip.mp4",
              "RECORDINGS FOLDER IS NOT AVAILABLE"},
             {RecordingCommandKind::OpenRecordingsFolder, 1, "", "RECORDINGS FOLDER OPENED"},
             {RecordingCommandKind::RevealLatestClip, 0, "", "NO FINISHED CLIP YET"},
             {RecordingCommandKind::RevealLatestClip, 0, "clip.mp4",
              "PLATFORM ACTION COULD NOT BE OPENED"},
             {RecordingCommandKind::RevealLatestClip, 1, "clip.mp4", "LATEST CLIP REVEALED"},
             {RecordingCommandKind::OpenShareSheet, 1, "", "SHARE SHEET OPENED"},
             {RecordingCommandKind::OpenPrivacySettings, 0, "", "NO FINISHED CLIP YET"},
             {RecordingCommandKind::OpenPrivacySettings, 1, "", "PRIVACY SETTINGS OPENED"}}) {
        LiveHost host;
        GameApplication app;
        set_recording(host, 1, "", c.clip);
        host.fake.recording_control.perform_status = c.done;
        app.apply_frontend_action(*host, FrontendAction::recording_command(c.action)).value();
        // The command's number is passed to the host unchanged, so reordering RecordingCommandKind
        // would make the host carry out a different action.
        EXPECT_EQ(host.fake.recording_control.last_action, static_cast<std::uint32_t>(c.action));
        EXPECT_EQ(app.frontend().screens().settings_menu.notice, c.notice);
    }
}

// ---- Clipboard and code fields.

// The official-play screen showing one code field.
void show_code_field(GameApplication& app, frontend::OfficialCodeField field) {
    // The field named in the view decides where clipboard actions go: DeviceLink leads to
    // link_code and PartyInvite to party_code. Other parts of the view stay at their defaults.
    frontend::OfficialView view;
    view.code_field = field;
    app.frontend().screens().official.view = std::move(view);
}

TEST(Clipboard, DiagnosticsAreCopiedEvenWhenTheLineIsRefused) {
    LiveHost host;
    GameApplication app;
    // A log that refuses lines must not cost the player the text: the action still succeeds and
    // the clipboard is written.
    host.fake.log.status = -1;
    EXPECT_TRUE(
        app.apply_frontend_action(*host, FrontendAction::log_diagnostics("DRAV-QP-v1 attempt=1"))
            .has_value());
    EXPECT_EQ(host.fake.clipboard.contents, "DRAV-QP-v1 attempt=1");
    EXPECT_EQ(app.frontend().screens().official.clipboard_feedback,
              std::optional<std::string>("Copied to clipboard."));
    // A text the log would not take is still copied; the valid line is written.
    host.fake.log.status.reset();
    // The z is no hexadecimal digit, so the escape ends before it and the text holds the single
    // control byte 1. The log accepts lines again by now, so the empty record list shows that the
    // line was held back before reaching it.
    EXPECT_TRUE(
        app.apply_frontend_action(*host, FrontendAction::log_diagnostics("a\x01z")).has_value());
    EXPECT_TRUE(host.fake.log.records.empty());
    app.apply_frontend_action(*host, FrontendAction::log_diagnostics("ok")).value();
    ASSERT_EQ(host.fake.log.records.size(), 1u);
    // The category is repeated in brackets at the start of the message, so a change to the one has
    // to be made to the other.
    EXPECT_EQ(host.fake.log.records[0].message, "[quick-play-diagnostics] ok");
    EXPECT_EQ(host.fake.log.records[0].category, "quick-play-diagnostics");
    // A refused clipboard write is reported to the front end.
    host.fake.clipboard.write_status = -2;
    app.apply_frontend_action(*host, FrontendAction::clipboard_copy("x")).value();
    EXPECT_EQ(app.frontend().screens().official.clipboard_feedback,
              std::optional<std::string>(
                  "Clipboard unavailable. Please copy the displayed text manually."));
}

TEST(Clipboard, PastedCodesAreTrimmedUpperCasedAndChecked) {
    struct Case {
        const char* clipboard;
        std::string text;
        std::string validation;
    };
    const std::string wrong = "That isn't an 8-character code. Copy only the code, then try again.";
    // Only the outer blanks are trimmed. The blank inside the second row stays and spoils the
    // code, the third has the right length but ends in 01, and the fourth has nine characters.
    for (const Case& c : std::vector<Case>{{"  abcd2345 ", "ABCD2345", ""},
                                           {"ab cd2345", "", wrong},
                                           {"abcd2301", "", wrong},
                                           {"ABCD23456", "", wrong}}) {
        LiveHost host;
        GameApplication app;
        show_code_field(app, frontend::OfficialCodeField::PartyInvite);
        host.fake.clipboard.contents = c.clipboard;
        app.apply_frontend_action(*host,
                                  FrontendAction::code_clipboard(drav_ui::UiTextEditAction::Paste))
            .value();
        // A refused paste leaves the field empty, not partly filled, and the reason appears as the
        // validation text. An accepted one leaves no validation.
        EXPECT_EQ(app.frontend().screens().official.party_code.text(), c.text) << c.clipboard;
        EXPECT_EQ(app.frontend().screens().official.validation.value_or(""), c.validation);
        EXPECT_TRUE(app.frontend().screens().official.link_code.text().empty());
    }
    // An unreadable clipboard; then a copy and a cut of the selection.
    LiveHost host;
    GameApplication app;
    show_code_field(app, frontend::OfficialCodeField::DeviceLink);
    host.fake.clipboard.read_status = -3;
    app.apply_frontend_action(*host,
                              FrontendAction::code_clipboard(drav_ui::UiTextEditAction::Paste))
        .value();
    EXPECT_EQ(app.frontend().screens().official.validation,
              std::optional<std::string>(
                  "Clipboard unavailable. Click the field and type the code instead."));
    // The reference stays valid through the actions that follow, so each check reads the same live
    // field and not a copy.
    auto& field = app.frontend().screens().official.link_code;
    field.input("WXYZ");
    // Copy and cut work on the selection, so everything is selected first. The four letters are no
    // complete code, which shows that copying does not apply the check that pasting does.
    field.edit(false, drav_ui::UiTextEditAction::SelectAll);
    app.apply_frontend_action(*host,
                              FrontendAction::code_clipboard(drav_ui::UiTextEditAction::Copy))
        .value();
    EXPECT_EQ(host.fake.clipboard.contents, "WXYZ");
    EXPECT_EQ(field.text(), "WXYZ");
    app.apply_frontend_action(*host, FrontendAction::code_clipboard(drav_ui::UiTextEditAction::Cut))
        .value();
    EXPECT_EQ(field.text(), "");
    // The complaint left by the unreadable clipboard is gone by now, so an old error does not stay
    // beside a field that has been edited since.
    EXPECT_FALSE(app.frontend().screens().official.validation.has_value());
    // Without a shown field nothing happens.
    GameApplication idle;
    // The clipboard is readable again and holds a valid code. The missing view is then the only
    // thing that can keep the paste from having an effect.
    host.fake.clipboard.read_status.reset();
    host.fake.clipboard.contents = "ABCD2345";
    idle.apply_frontend_action(*host,
                               FrontendAction::code_clipboard(drav_ui::UiTextEditAction::Paste))
        .value();
    EXPECT_TRUE(idle.frontend().screens().official.link_code.text().empty());
    EXPECT_TRUE(idle.frontend().screens().official.party_code.text().empty());
    EXPECT_FALSE(idle.frontend().screens().official.validation.has_value());
}

// ---- Official-play frame steps.

// A relay that knows the local player 5 in play in a received world.
void local_player_in_play(GameApplication& app) {
    // The world, the known local player, the roster entry and the present ship all have to agree
    // on player 5 before the activation delay starts to run. Tests that want it to wait leave this
    // call out.
    auto& received = app.match_session().received_view();
    received.world = true;
    received.local_player_known = true;
    received.local_player = 5;
    received.roster = {{5, 1, true}};
    received.ships = {{.player = 5, .present = true}};
}

TEST(OfficialSteps, DeltasOfZeroAndNaNKeepTheTimers) {
    LiveHost host;
    GameApplication app;
    local_player_in_play(app);
    app.official_play().quick_play().start_attempt();
    // Set after start_attempt(), which begins the attempt, so that the timer has a known value to
    // be compared with. 10 seconds are also far from the limit of 180.
    app.official_play().quick_play().admission_timer = 10.0f;
    app.official_play().arm_activation_delay(2.0f);
    OfficialHealth health;
    health.connected = true;
    // A frame of zero length still does its work: the armed delay moves on to state 2, its started
    // state, while both timers keep their values.
    app.advance_official_play(*host, 0.0f, health).value();
    EXPECT_EQ(app.official_play().quick_play().admission_timer, 10.0f);
    EXPECT_EQ(app.official_play().activation_remaining(), 2.0f);
    EXPECT_EQ(app.official_play().activation_state(), 2);
    // Adding NaN would turn the timers into NaN for good, and as comparisons with NaN are false,
    // neither the admission limit nor the end of the delay would ever be reached. The delta has to
    // be dropped before the addition.
    app.advance_official_play(*host, NAN, health).value();
    EXPECT_EQ(app.official_play().quick_play().admission_timer, 10.0f);
    EXPECT_EQ(app.official_play().activation_remaining(), 2.0f);
    // The admission timer counts up from 10 to 10.5 and the delay counts down from 2 to 1.5. These
    // values are exact in binary, so they can be compared without a tolerance.
    app.advance_official_play(*host, 0.5f, health).value();
    EXPECT_EQ(app.official_play().quick_play().admission_timer, 10.5f);
    EXPECT_EQ(app.official_play().activation_remaining(), 1.5f);
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::OfficialPlay);
    EXPECT_EQ(app.frontend().screens().official_message,
              "Connected. Preparing the arena and waiting for your player slot\u2026");
    // The started line once per arming.
    EXPECT_EQ(std::count_if(host.fake.log.records.begin(), host.fake.log.records.end(),
                            [](const auto& r) {
                                return r.message.starts_with(
                                    "[official-join] activation-delay "
                                    "started");
                            }),
              1);
}

TEST(OfficialSteps, AZeroSecondDelayStartsAndCompletesInOneFrame) {
    LiveHost host;
    GameApplication app;
    local_player_in_play(app);
    app.official_play().arm_activation_delay(0.0f);
    OfficialHealth health;
    health.connected = true;
    // Start and end both fall into this frame, and both lines are still written, in that order.
    // Skipping the started state for a zero delay would lose the first of them.
    app.advance_official_play(*host, 0.016f, health).value();
    EXPECT_EQ(host.lines(), (std::vector<std::string>{
                                "[official-join] activation-delay started seconds=0 player=5 "
                                "transportPumping=true",
                                "[official-join] activation-delay complete seconds=0 player=5"}));
    EXPECT_EQ(app.official_play().activation_state(), 0);
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::InMatch);
    // Not connected, or not in play: the delay waits.
    GameApplication waiting;
    waiting.official_play().arm_activation_delay(1.0f);
    // The health still says connected, but this application has received no world and knows no
    // local player, so the delay stays armed in state 1 and does not count down.
    waiting.advance_official_play(*host, 0.5f, health).value();
    EXPECT_EQ(waiting.official_play().activation_state(), 1);
    // A refused line fails with 84.
    LiveHost refusing;
    GameApplication refused;
    local_player_in_play(refused);
    refused.official_play().arm_activation_delay(1.0f);
    refusing.fake.log.status = -1;
    // The refused line is the one that reports the delay's start, so the error needs a frame in
    // which the delay really starts; that is why the player was put in play first.
    EXPECT_EQ(refused.advance_official_play(*refusing, 0.5f, health).error(), 84u);
}

TEST(OfficialSteps, TheJoiningScreenCountsTheSecondsUntilTheJoinEnds) {
    LiveHost host;
    GameApplication app;
    app.official_play().quick_play().start_attempt();
    app.official_play().quick_play().endpoint = "203.0.113.7:47070";
    OfficialHealth health;
    struct Step {
        float seconds;
        bool connected;
        const char* progress;
    };
    const Step steps[] = {
        {0.5f, false, "CONNECTING TO 203.0.113.7:47070 // 0 S"},
        {1.0f, false, "CONNECTING TO 203.0.113.7:47070 // 1 S"},
        {2.0f, false, "CONNECTING TO 203.0.113.7:47070 // 3 S"},
        {1.0f, true, "CONNECTED TO 203.0.113.7:47070 // WAITING 4 S"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.progress);
        health.connected = step.connected;
        app.advance_official_play(*host, step.seconds, health).value();
        EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::OfficialPlay);
        EXPECT_EQ(app.frontend().screens().official_progress, step.progress);
    }
    // Given up: the recovery surface says what failed and the count is gone with the join.
    app.official_play().quick_play().admission_timer = 179.9f;
    // 179.9 and 0.5 add up to more than the 180 seconds allowed, so this frame ends the join.
    app.advance_official_play(*host, 0.5f, health).value();
    ASSERT_TRUE(app.frontend().screens().quick_play_recovery.has_value());
    EXPECT_TRUE(app.frontend().screens().official_message.empty());
    EXPECT_TRUE(app.frontend().screens().official_progress.empty());
}

TEST(OfficialSteps, TheAdmissionTimesOutAtExactly180Seconds) {
    LiveHost host;
    GameApplication app;
    app.official_play().quick_play().start_attempt();
    app.official_play().quick_play().admission_timer = 179.5f;
    OfficialHealth health;
    // The first frame brings the timer to 179.75, still under the limit, and the second to exactly
    // 180.0. The limit is therefore inclusive. Steps of a quarter second are exact in a float, so
    // no rounding can blur the edge.
    app.advance_official_play(*host, 0.25f, health).value();
    EXPECT_EQ(app.official_play().quick_play().admission_state, 1u);
    EXPECT_EQ(app.frontend().screens().official_message,
              "Connecting securely to your game server\u2026");
    EXPECT_TRUE(host.fake.log.records.empty());
    app.advance_official_play(*host, 0.25f, health).value();
    EXPECT_EQ(app.official_play().quick_play().admission_state, 0u);
    EXPECT_TRUE(app.official_play().quick_play().terminal_handled);
    // The health was left at its defaults, so the text has neither an attempt nor a last part,
    // unlike the one expected in the next test.
    const std::string diagnostics =
        "DRAV-QP-v1 stage=failed code=official-admission-timeout ack=pending";
    EXPECT_EQ(diagnostics.size(), 67u);
    // The order of the lines is the order of the steps: the recovery is announced, the game
    // returns to the title, and then the kept state is reported. The recovery surface checked
    // below must survive that return, or the title would open without an explanation.
    EXPECT_EQ(host.flow_lines(),
              (std::vector<std::string>{
                  "[quick-play-recovery] terminal-ui code=official-admission-timeout "
                  "actions=retry-quick-play,return-to-server-list,copy-diagnostics",
                  "[navigation] returned to title network=offline frontend=true "
                  "processContinues=true",
                  "[quick-play-recovery] terminal-state retained=true communityConfigured=false " +
                      diagnostics}));
    ASSERT_TRUE(app.frontend().screens().quick_play_recovery.has_value());
    EXPECT_EQ(app.frontend().screens().quick_play_recovery->code, "official-admission-timeout");
    EXPECT_EQ(app.frontend().screens().quick_play_recovery->diagnostics, diagnostics);
    EXPECT_TRUE(app.frontend().screens().quick_play_recovery->quick_play_attempt);
    // Reported once.
    app.advance_official_play(*host, 1.0f, health).value();
    // Still three lines one second later. terminal_handled is what marks the failure as dealt
    // with, so it has to stay set for as long as the recovery is shown.
    EXPECT_EQ(host.flow_lines().size(), 3u);
}

TEST(OfficialSteps, AFailedSessionIsReportedOnceWithItsDiagnostics) {
    LiveHost host;
    GameApplication app;
    OfficialHealth health;
    health.failed = true;
    // Neither a code nor a record: not a quick-play failure.
    app.advance_official_play(*host, 0.016f, health).value();
    EXPECT_TRUE(host.fake.log.records.empty());
    EXPECT_FALSE(app.official_play().quick_play().terminal_handled);

    health.attempt = 3;
    health.code = "secure-bootstrap-timeout";
    app.official_play().quick_play().start_attempt();
    // Switches the admission off again after start_attempt(), so that the failure can come only
    // from the health and not from the admission's own time limit.
    app.official_play().quick_play().admission_state = 0;
    app.advance_official_play(*host, 0.016f, health).value();
    const std::string diagnostics =
        "DRAV-QP-v1 attempt=3 stage=failed code=secure-bootstrap-timeout last=secure-connection "
        "ack=pending";
    const auto lines = host.flow_lines();
    // The count covers the whole report and the checks look at its first three lines. Asserting it
    // first keeps the indexing below within bounds.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[quick-play] failed code=secure-bootstrap-timeout " + diagnostics);
    EXPECT_EQ(lines[1], "[quick-play] terminal outcome=return-to-retry");
    EXPECT_EQ(lines[2],
              "[quick-play-recovery] terminal-ui code=secure-bootstrap-timeout "
              "actions=retry-quick-play,return-to-server-list,copy-diagnostics");
    EXPECT_EQ(app.official_play().quick_play().stage, QuickPlayStage::Failed);
    app.advance_official_play(*host, 0.016f, health).value();
    EXPECT_EQ(host.flow_lines().size(), 5u);

    // The detailed record.
    LiveHost other;
    GameApplication detailed;
    OfficialHealth record;
    record.failed = true;
    // The numbers differ so that a swap would show: 4 appears as retries, 12 as tx, 3 as rx, 9000
    // as elapsedMs and 4000 as silenceMs. The detail is sufficient without a health code and
    // without a started attempt, which then reads attempt=0.
    record.detail = OfficialHealth::Detail{"post-bootstrap-traffic-loss", 4, 12, 3, 9000, 4000};
    detailed.advance_official_play(*other, 0.016f, record).value();
    EXPECT_EQ(other.lines().at(0),
              "[quick-play] failed code=post-bootstrap-traffic-loss DRAV-QP-v1 attempt=0 "
              "stage=failed code=post-bootstrap-traffic-loss last=secure-connection retries=4 "
              "tx=12 rx=3 elapsedMs=9000 silenceMs=4000 ack=pending");
}

// ---- Community responses.

// A lobby waiting for request 41 of `kind`.
void pending_request(GameApplication& app, CommunityRequestKind kind) {
    // Opens the lobby again on each call and so puts the session back. A test may call this
    // several times, each time with a linked player and one request waiting.
    open_lobby(app, "tok");
    app.official_play().lobby().request_kind = kind;
    app.official_play().lobby().request_id = 41;
}

void complete(std::uint32_t id, std::int32_t status, std::string body) {
    // Makes the next poll deliver a finished request. The code stays until a test changes it, so a
    // later poll would deliver the same response again. The transport is set to 0 for a working
    // connection; a test that wants it to fail overwrites it afterwards.
    g_community.poll_code = drav_entry_abi::kCommunityHttpOk;
    g_community.answer.request_id = static_cast<std::int32_t>(id);
    g_community.answer.transport = 0;
    g_community.answer.http_status = status;
    g_community.body = std::move(body);
}

TEST(CommunityResponses, StatusesBecomeLobbyStatuses) {
    struct Case {
        std::int32_t status;
        std::string title;
        std::string detail;
        bool session_kept;
    };
    for (const Case& c : std::vector<Case>{
             {401, "PLAYER LINK EXPIRED", "LINK THIS DEVICE AGAIN FROM YOUR PLAYER PROFILE", false},
             {199, "COMMUNITY REQUEST REJECTED", "THE SERVICE REJECTED THIS REQUEST", true},
             {300, "COMMUNITY REQUEST REJECTED", "THE SERVICE REJECTED THIS REQUEST", true},
             {500, "COMMUNITY REQUEST REJECTED", "THE SERVICE REJECTED THIS REQUEST", true},
             {200, "COMMUNITY CONTRACT MISMATCH",
              "THE SERVICE RESPONSE DOES NOT MATCH THIS GAME BUILD", true},
             {299, "COMMUNITY CONTRACT MISMATCH",
              "THE SERVICE RESPONSE DOES NOT MATCH THIS GAME BUILD", true}}) {
        LiveHost host;
        GameApplication app;
        pending_request(app, CommunityRequestKind::RefreshParty);
        // The same body goes with every row and always says 401 inside. The outcome nevertheless
        // differs from row to row, so it is the HTTP status that counts and not the number in the
        // body.
        complete(41, c.status,
                 R"({"type":"about:blank","title":"Expired","status":401,"detail":"x"})");
        app.advance_official_play(*host, 0.016f, OfficialHealth{}).value();
        EXPECT_EQ(app.official_play().lobby().status.title, c.title) << c.status;
        EXPECT_EQ(app.official_play().lobby().status.detail, c.detail);
        EXPECT_TRUE(app.official_play().lobby().status.error);
        EXPECT_EQ(app.official_play().lobby().linked(), c.session_kept);
        // Each outcome, good or bad, ends the request and empties the response buffer. A request
        // kind left in place would keep the lobby busy and block the player's next action.
        EXPECT_FALSE(app.official_play().lobby().request_kind.has_value());
        EXPECT_EQ(app.official_play().lobby().response.length(), 0u);
        ASSERT_TRUE(app.frontend().screens().community.has_value());
        // The front end shows the new status after the same frame that received the response.
        EXPECT_EQ(app.frontend().screens().community->status.title, c.title);
    }
}

TEST(CommunityResponses, TransportAndPollFailures) {
    LiveHost host;
    GameApplication app;
    pending_request(app, CommunityRequestKind::CreateParty);
    complete(41, 0, "");
    // The request came to an end without an HTTP exchange, so the transport code decides and the
    // status of 0 is not looked at as an answer from the service.
    g_community.answer.transport = -5;
    app.advance_official_play(*host, 0.016f, OfficialHealth{}).value();
    EXPECT_EQ(app.official_play().lobby().status.title, "OFFICIAL NETWORK UNAVAILABLE");
    EXPECT_EQ(app.official_play().lobby().status.detail,
              "REQUEST FAILED; LAN AND DIRECT PLAY REMAIN AVAILABLE");

    pending_request(app, CommunityRequestKind::CreateParty);
    // Here the poll itself fails. The first failure's transport code is still in the answer, but
    // the detail below speaks of an unreadable response, so the poll's code is judged before the
    // record's contents.
    g_community.poll_code = -5;
    app.advance_official_play(*host, 0.016f, OfficialHealth{}).value();
    EXPECT_EQ(app.official_play().lobby().status.title, "OFFICIAL NETWORK UNAVAILABLE");
    EXPECT_EQ(app.official_play().lobby().status.detail,
              "CONTROL-PLANE RESPONSE COULD NOT BE READ");
    EXPECT_FALSE(app.official_play().lobby().request_kind.has_value());
    // Nothing finished: nothing changes.
    pending_request(app, CommunityRequestKind::CreateParty);
    // The working text is put in by hand, since no start ran. That it is still there afterwards
    // shows that an empty poll does not touch the status.
    app.official_play().lobby().status =
        CommunityStatus::make("WORKING", "CREATING FRIEND PARTY", false);
    g_community.poll_code = drav_entry_abi::kCommunityHttpNothingReady;
    // Clears the id and the transport code of -5 left over from above, so that the empty poll
    // carries nothing that could be mistaken for a result.
    g_community.answer = {};
    app.advance_official_play(*host, 0.016f, OfficialHealth{}).value();
    EXPECT_EQ(app.official_play().lobby().status.title, "WORKING");
    EXPECT_EQ(app.official_play().lobby().request_kind, CommunityRequestKind::CreateParty);
}

TEST(CommunityResponses, AForeignResponseIsWipedAndIgnored) {
    LiveHost host;
    GameApplication app;
    pending_request(app, CommunityRequestKind::RefreshParty);
    app.official_play().lobby().status =
        CommunityStatus::make("WORKING", "REFRESHING PARTY ROSTER", false);
    // Id 7 against the expected 41. The body holds a token, so it must not stay in the buffer even
    // though nobody uses it.
    complete(7, 200, R"({"accessToken":"secret-token-value"})");
    app.advance_official_play(*host, 0.016f, OfficialHealth{}).value();
    EXPECT_EQ(g_community.polls, 1);
    EXPECT_EQ(app.official_play().lobby().response.length(), 0u);
    EXPECT_EQ(app.official_play().lobby().status.title, "WORKING");
    // Request 41 is still awaited. Ending it here would leave its own response without an owner
    // when it arrives.
    EXPECT_EQ(app.official_play().lobby().request_kind, CommunityRequestKind::RefreshParty);
    EXPECT_TRUE(app.official_play().lobby().linked());
}

// ---- The match UI.

// A lobby in `phase` with the local player 5 on team 1 and a 2048 × 1152 display.
void lobby_in_phase(GameApplication& app, LiveHost& host, std::uint8_t phase) {
    auto& received = app.match_session().received_view();
    received.lobby = true;
    received.lobby_phase = phase;
    received.local_player_known = true;
    received.local_player = 5;
    received.roster = {{5, 1, false}};
    // Both pairs of sizes are equal, so the density is 1 and a pointer position in a test is also
    // a position on the canvas.
    host.fake.metrics.record = {2048, 1152, 2048, 1152};
    // Lobby selections need a ready map, so it is set here, and a test that wants the opposite
    // turns it off again.
    app.match_ui_component().state().map_ready = true;
}

LiveClientInputs pointer_press(std::int32_t x, std::int32_t y) {
    LiveClientInputs inputs;
    // Both flags are needed for a press: a position with a pointer that is merely present does not
    // describe a click.
    inputs.pointer_present = true;
    inputs.pointer_pressed = true;
    inputs.pointer_x = x;
    inputs.pointer_y = y;
    return inputs;
}

TEST(MatchUi, LobbyPointerPressesSelectTheReadyAndTeamControls) {
    LiveHost host;
    GameApplication app;
    lobby_in_phase(app, host, 0);
    // This point lies on neither control, so the selection stays empty. The two presses after it
    // fall on control 0 near the upper left and on control 1 near the lower edge.
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, pointer_press(2020, 120));
    EXPECT_FALSE(app.match_ui_component().state().selection.has_value());
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, pointer_press(28, 110));
    EXPECT_EQ(app.match_ui_component().state().selection, std::optional<std::uint8_t>(0));
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, pointer_press(1000, 1100));
    EXPECT_EQ(app.match_ui_component().state().selection, std::optional<std::uint8_t>(1));
    // The keys: up or down toggles.
    LiveClientInputs keys;
    // Control 1 is selected at this point, so the step down arrives at 0: with two controls,
    // either direction leads to the other one.
    keys.actions[drav_player_input::DravAction::UiDown].pressed = true;
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, keys);
    EXPECT_EQ(app.match_ui_component().state().selection, std::optional<std::uint8_t>(0));
    // Without the map ready nothing is selected.
    app.match_ui_component().state().map_ready = false;
    // The same point selected control 1 a few frames ago. The selection keeps its 0, so an unready
    // map makes the press do nothing and does not clear what was chosen before.
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, pointer_press(1000, 1100));
    EXPECT_EQ(app.match_ui_component().state().selection, std::optional<std::uint8_t>(0));
}

TEST(MatchUi, WithoutALobbyTheAnswerIsFalseAndTheSelectionCleared) {
    LiveHost host;
    GameApplication app;
    lobby_in_phase(app, host, 0);
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, pointer_press(28, 110));
    // Makes sure there is a selection to lose, as otherwise the check after the lobby's end would
    // prove nothing.
    ASSERT_TRUE(app.match_ui_component().state().selection.has_value());
    app.match_session().received_view().lobby = false;
    EXPECT_FALSE(app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{}));
    EXPECT_FALSE(app.match_ui_component().state().selection.has_value());
    EXPECT_EQ(app.match_ui_component().state().mode, 0);
}

TEST(MatchUi, TheSnapshotLivesFromTheMatchStartUntilTheLobbyReturns) {
    LiveHost host;
    GameApplication app;
    lobby_in_phase(app, host, 2);
    app.match_session().received_view().strategic = true;
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
    EXPECT_EQ(app.match_ui_component().state().mode, 4);
    EXPECT_TRUE(app.match_ui_component().state().snapshot_held);
    // The first frame in phase 2 takes the snapshot and begins the reveal at stage 1.
    EXPECT_EQ(app.match_ui_component().state().reveal_stage, 1);
    // The reveal moves on by one stage a frame and stops at 3; the repeated 3 checks that it does
    // not run past its last stage.
    for (int stage : {2, 3, 3}) {
        app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
        EXPECT_TRUE(app.match_ui_component().state().snapshot_held);
        EXPECT_EQ(app.match_ui_component().state().reveal_stage, stage);
    }
    // Phase 1 after the start stays in mode 4 with the snapshot.
    app.match_session().received_view().lobby_phase = 1;
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
    // A fresh application in phase 1 goes to mode 3, as the tracking test below shows. Here mode 4
    // holds because phase 2 was seen before, so the mode depends on the path and not just on the
    // current phase.
    EXPECT_EQ(app.match_ui_component().state().mode, 4);
    app.match_session().received_view().lobby_phase = 0;
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
    EXPECT_EQ(app.match_ui_component().state().mode, 1);
    // Only the return to phase 0 lets go of the snapshot and puts the reveal back, so that the
    // next match begins again at stage 1.
    EXPECT_FALSE(app.match_ui_component().state().snapshot_held);
    EXPECT_EQ(app.match_ui_component().state().reveal_stage, 0);
}

// While playing, the local ship's lost armour flashes and, without its ship, the flash only runs
// down; through the countdown the answer is the held scoreboard key; back in the lobby the
// tracking's flashes and values are gone.
TEST(MatchUi, TrackingFlashesHitsAndTheCountdownShowsTheHeldScoreboard) {
    LiveHost host;
    GameApplication app;
    lobby_in_phase(app, host, 1);
    auto& received = app.match_session().received_view();
    received.ships = {{5, {}, true, false, 0, 0, {100.0f, 100.0f}}};
    // A reference to the live state, so every check below reads the values of the latest frame.
    const auto& ui = app.match_ui_component().state();
    EXPECT_TRUE(app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{}));
    EXPECT_EQ(ui.mode, 3);
    EXPECT_EQ(ui.tracked_vitality, (std::array<float, 2>{100.0f, 100.0f}));
    // The first frame has nothing to compare with. It only takes the values as a starting point,
    // so a ship that appears with full values does not flash.
    EXPECT_EQ(ui.hit_flash, (std::array<float, 2>{0.0f, 0.0f}));
    received.ships[0].vitality = {100.0f, 80.0f};
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
    // The second value fell from 100 to 80 and its own flash is set to 0.24, while the unchanged
    // first one stays dark.
    EXPECT_EQ(ui.hit_flash, (std::array<float, 2>{0.0f, 0.24f}));
    received.ships.clear();
    app.synchronize_live_match_ui(*host, 0.1f, std::nullopt, LiveClientInputs{});
    // A frame of 0.1 seconds takes the flash from 0.24 to 0.14. The result is not exact in a
    // float, hence the tolerant comparison. The tracked values stay at 100 and 80: a missing ship
    // is not a loss of armour.
    EXPECT_FLOAT_EQ(ui.hit_flash[1], 0.14f);
    EXPECT_EQ(ui.tracked_vitality, (std::array<float, 2>{100.0f, 80.0f}));

    received.countdown_ms = 3000;
    LiveClientInputs held;
    held.actions[drav_player_input::DravAction::ViewScoreboard].held = true;
    // Held, released and held again: the answer follows the key in each frame and does not latch.
    for (const bool key : {true, false, true}) {
        SCOPED_TRACE(key ? "held" : "released");
        EXPECT_EQ(app.synchronize_live_match_ui(*host, 0.016f, std::nullopt,
                                                key ? held : LiveClientInputs{}),
                  key);
        EXPECT_EQ(ui.scoreboard, key);
    }
    // Past the countdown the key no longer shows it.
    received.countdown_ms = 0;
    // The answer is true again although no scoreboard shows, so it must not be read as the
    // scoreboard's state outside a countdown.
    EXPECT_TRUE(app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, held));
    EXPECT_FALSE(ui.scoreboard);

    received.lobby_phase = 0;
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
    EXPECT_EQ(ui.previous_mode, 3);
    EXPECT_EQ(ui.mode, 1);
    EXPECT_EQ(ui.hit_flash, (std::array<float, 2>{0.0f, 0.0f}));
    // Forgetting the values and the player here matters for the next match: an old 80 or 100 would
    // be compared with the new ship and could make it flash on its first frame.
    EXPECT_FALSE(ui.tracked_vitality.has_value());
    EXPECT_FALSE(ui.tracked_player.has_value());
}

TEST(MatchUi, TheCanvasIsTheViewportOverTheDensity) {
    LiveHost host;
    GameApplication app;
    // 3840 pixels over 1920 logical units give a density of 2 and so a canvas of 1920 by 1080. The
    // second record has a density of 1, and its canvas equals its viewport.
    host.fake.metrics.record = {3840, 2160, 1920, 1080};
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
    EXPECT_EQ(app.match_ui_component().state().canvas, (std::array<std::uint32_t, 2>{1920, 1080}));
    host.fake.metrics.record = {1280, 720, 1280, 720};
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
    EXPECT_EQ(app.match_ui_component().state().canvas, (std::array<std::uint32_t, 2>{1280, 720}));
}

TEST(MatchUi, TheMatchLayerDrawsOnTheLogicalCanvasAndTheFixedLayoutsOnTheDesignCanvas) {
    LiveHost host;
    GameApplication app;
    lobby_in_phase(app, host, 1);
    // Replaces the sizes given by lobby_in_phase(), so that the logical canvas of 1920 by 1080
    // differs from the design canvas of 2048 by 1152 and the two cannot be confused.
    host.fake.metrics.record = {3840, 2160, 1920, 1080};
    const auto& overlay = app.match_ui_component().overlay();
    struct Case {
        const char* name;
        FrontendScreen screen;
        std::uint8_t phase;
        bool scoreboard;
        std::array<std::int32_t, 2> canvas;
        std::uint8_t drawable_state;
    };
    const Case cases[] = {
        {"match layer", FrontendScreen::InMatch, 1, false, {1920, 1080}, 3},
        {"live scoreboard", FrontendScreen::InMatch, 1, true, {2048, 1152}, 0},
        {"front end over the match", FrontendScreen::Title, 1, false, {2048, 1152}, 0},
        {"lobby", FrontendScreen::InMatch, 0, false, {2048, 1152}, 0},
        {"countdown", FrontendScreen::InMatch, 3, false, {2048, 1152}, 0},
        {"results", FrontendScreen::InMatch, 2, false, {2048, 1152}, 0},
    };
    for (const auto& c : cases) {
        app.frontend().screens().set_screen(c.screen);
        app.match_session().received_view().lobby_phase = c.phase;
        // Kept running in all rows, since the scoreboard key works only during a countdown. The
        // first two rows then differ in the key alone, and that is enough to change the canvas.
        app.match_session().received_view().countdown_ms = 5000;
        LiveClientInputs keys;
        keys.actions[drav_player_input::DravAction::ViewScoreboard].held = c.scoreboard;
        app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, keys);
        EXPECT_EQ(overlay.canvas_width, c.canvas[0]) << c.name;
        EXPECT_EQ(overlay.canvas_height, c.canvas[1]) << c.name;
        EXPECT_EQ(overlay.drawable_state, c.drawable_state) << c.name;
        // The drawable size is checked only for state 3, the one row drawn on the logical canvas;
        // for the other rows the test makes no statement about it.
        if (c.drawable_state == 3) {
            EXPECT_EQ(overlay.drawable_width, 1920u) << c.name;
            EXPECT_EQ(overlay.drawable_height, 1080u) << c.name;
        }
    }
}

TEST(MatchUi, ThePromptsFollowTheBindingsAndTheActiveController) {
    using drav_player_input::ControllerInput;
    using drav_player_input::DravAction;
    using drav_player_input::HostKey;
    LiveHost host;
    GameApplication app;
    const auto& overlay = app.match_ui_component().overlay();
    LiveClientInputs keys;  // no controller active
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, keys);
    EXPECT_EQ(overlay.clear_action_prompt.label(), "F");
    EXPECT_EQ(overlay.scoreboard_prompt.label(), "TAB");

    // The scoreboard on a secondary key only, the team order's key removed and its gamepad
    // input moved to an axis.
    auto bindings = drav_player_input::InputBindingProfile().with_keyboard(
        DravAction::ViewScoreboard, {std::nullopt, HostKey::known(76)});
    // Each change yields a new profile or a failure, so every result is asserted before it is
    // dereferenced for the next step.
    ASSERT_TRUE(bindings.has_value());
    // The empty braces clear both key slots of the action, which later makes its prompt read
    // UNBOUND.
    bindings = bindings->with_keyboard(DravAction::DesignateTower, {});
    ASSERT_TRUE(bindings.has_value());
    bindings = bindings->with_controller(
        DravAction::DesignateTower,
        ControllerInput::axis_negative(drav_host_api::GamepadAxis::LeftTrigger));
    ASSERT_TRUE(bindings.has_value());
    app.client().apply_player_input_settings(*bindings, std::nullopt);
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, keys);
    // The action still has its gamepad axis, yet the prompt says UNBOUND: with no controller
    // active only the keys count. The scoreboard falls back on its second key, number 76, because
    // the first slot is empty.
    EXPECT_EQ(overlay.clear_action_prompt.label(), "UNBOUND");
    EXPECT_EQ(overlay.scoreboard_prompt.label(), "L");

    // With a controller active its family's names show.
    keys.actions.controller_presence = 1;
    keys.actions.controller_family = drav_player_input::ControllerFamily::Nintendo;
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, keys);
    EXPECT_EQ(overlay.clear_action_prompt.label(), "LEFT TRIGGER \u2212");
    // The scoreboard's gamepad input was never changed, so this is its default. The axis prompt
    // above ends in the minus sign U+2212, not in a hyphen, which matters when the expected text
    // is edited.
    EXPECT_EQ(overlay.scoreboard_prompt.label(), "D-PAD UP");
}

TEST(MatchUi, TheCountdownPaneFollowsTheDeploymentFlyby) {
    LiveHost host;
    GameApplication app;
    lobby_in_phase(app, host, 3);
    auto& clock = app.world_presentation().deployment_clock;
    // The flyby is shown only for a valid clock; the remaining time by itself does not make it
    // active.
    clock.valid = true;
    clock.remaining_ms = 3000.0f;
    // The overlay takes the clock over during this call. Setting the clock alone changes nothing
    // on the pane until the next frame.
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
    const auto& overlay = app.match_ui_component().overlay();
    EXPECT_TRUE(overlay.flyby_active);
    EXPECT_EQ(overlay.flyby_remaining_ms, std::optional<float>(3000.0f));
    const auto progress = match_ui::lobby::flyby_progress(overlay);
    EXPECT_EQ(progress.stage, 1);
    EXPECT_EQ(progress.percent, 62);
    // Resetting the clock to its defaults makes it invalid, and the next frame must then clear the
    // remaining time too, so that no old value stays beside an inactive flyby.
    clock = {};
    app.synchronize_live_match_ui(*host, 0.016f, std::nullopt, LiveClientInputs{});
    EXPECT_FALSE(overlay.flyby_active);
    EXPECT_FALSE(overlay.flyby_remaining_ms.has_value());
}

// ---- Title map switching.

TEST(TitleSwitching, ACatalogueOfOneEntryIgnoresMapPresses) {
    LiveHost host;
    const std::string document = drav_game_product_test::CatalogueText(1).json();
    auto catalogue = GameArenaCatalogue::decode(drav_game_product_test::bytes_of(document),
                                                "/maps/MapCatalogue.json");
    ASSERT_TRUE(catalogue.has_value());
    ASSERT_EQ(catalogue->entries().size(), 1u);
    // Copied out before the catalogue is moved into the launch below, since it is needed both as
    // the resource's key and as the chosen map.
    const std::string path = catalogue->entries()[0].path;
    // The bytes are no real arena. Adoption succeeds all the same, so it does not depend on being
    // able to decode them.
    host.fake.resources.files[{GameArenaLibrary::kArenaResource, path}] = "arena bytes";
    GameApplication app;
    ASSERT_TRUE(app.adopt_packaged_arena_library(
        *host, LoadedArenaLaunch{GameArenaLaunch{"/maps/MapCatalogue.json", path, false},
                                 std::move(*catalogue)}));
    ASSERT_EQ(app.frontend().screens().arenas.size(), 1u);
    const std::string status = app.frontend().screens().status_line;
    // With a single entry a step in either direction would come back to the map already shown.
    // Both directions are tried, and one of them twice, to see that no press leaves a target or a
    // request behind.
    for (const std::int32_t step : {1, -1, 1}) {
        app.request_frontend_arena(step);
        EXPECT_EQ(app.frontend().screens().map_transition.state, FrontendArenaTransition::Idle);
        EXPECT_FALSE(app.frontend().screens().map_transition.target.has_value());
        EXPECT_FALSE(app.frontend().screens().map_transition.requested.has_value());
        EXPECT_EQ(app.frontend().screens().status_line, status);
    }
    // No preparation was started: the library would take a new request at once.
    ASSERT_NE(app.arena_session().library(), nullptr);
    EXPECT_TRUE(app.arena_session().library()->idle());
    app.shutdown(*host);
}

// ---- Submission and composition without a hosted server.

TEST(Submission, WithoutAHostedServerTheMapReportIsAlwaysReplaced) {
    LiveHost host;
    GameApplication app;
    LiveCommand command;
    // Any value other than kNoMapReport will do here. Its disappearance below shows that a report
    // given by the caller is not passed on.
    command.map_report_kind = 7;
    command.map_ready = true;
    // The team choice waits in the match UI's state and joins the command at submission. It is
    // taken out in the same step, so it is sent once and not again with the next frame.
    app.match_ui_component().state().pending_team_choice = 1;
    EXPECT_EQ(app.submit_rendered_network_command(*host, command), kGameNetworkSuccess);
    EXPECT_EQ(app.live_controls().pending_command().map_report_kind, kNoMapReport);
    EXPECT_EQ(app.live_controls().pending_command().team_choice, 1);
    EXPECT_EQ(app.client().rendered_network_requests().ready, 1);
    EXPECT_EQ(app.match_ui_component().state().pending_team_choice, kNoTeamChoice);
    // Without the map ready the choice and the one-shot record are dropped.
    app.match_ui_component().state().pending_team_choice = 0;
    // These marks and the choice are set again because the first submission used up the choice.
    // All of them must be cleared even though none is sent, or they would go out later, once the
    // map is ready, without a new press.
    app.match_ui_component().state().pending_lobby_record = true;
    app.match_ui_component().state().pending_choice_mark = true;
    command.map_ready = false;
    app.submit_rendered_network_command(*host, command);
    EXPECT_EQ(app.live_controls().pending_command().team_choice, kNoTeamChoice);
    EXPECT_FALSE(app.live_controls().pending_command().has_lobby_extras);
    EXPECT_EQ(app.match_ui_component().state().pending_team_choice, kNoTeamChoice);
    EXPECT_FALSE(app.match_ui_component().state().pending_lobby_record);
    EXPECT_FALSE(app.match_ui_component().state().pending_choice_mark);
}

TEST(Composition, TheCommandCarriesThePilotFrameAndTheMapReadiness) {
    GameApplication app;
    LiveClientInputs inputs;
    inputs.pilot.flight.forward = drav_gameplay::ControlAxis::Positive;
    inputs.pilot.fire_cancellation = 3;
    // On the title screen the map is not ready; in a local match it is.
    LiveCommand command = app.compose_live_controls(0.016f, inputs);
    EXPECT_FALSE(command.map_ready);
    // The whole pilot frame is compared, so the fire cancellation of 3 must come through as well
    // as the flight control.
    EXPECT_EQ(command.pilot, inputs.pilot);
    EXPECT_EQ(command.designation.state, tactical_designation::kNone);
    EXPECT_EQ(command.deployable_state, kNoDeployableRequest);
    EXPECT_FALSE(command.has_target);
    EXPECT_EQ(command.team_choice, kNoTeamChoice);
    EXPECT_EQ(command.map_report_kind, kNoMapReport);
    EXPECT_EQ(command.reserved_zero, 0);
    EXPECT_EQ(command.reserved_two, 2);
    app.frontend().screens().set_screen(FrontendScreen::InMatch);
    // The inputs are the same; the change of screen alone makes the map ready.
    EXPECT_TRUE(app.compose_live_controls(0.016f, inputs).map_ready);
}

TEST(Composition, LeavingLivePilotingResetsTheDesignationAndThePlacement) {
    GameApplication app;
    // The values are the hold timer, the state, the node and the sequence 9. The reset clears the
    // first two, while the sequence is still 9 at the end of the test, so a later designation
    // would continue the count and not repeat a number.
    app.live_controls().designation() = {1.0f, tactical_designation::kDesignate, 4, 9};
    app.live_controls().operator_control().preview_active = true;
    LiveClientInputs inputs;
    // The requests arrive in the very frame in which piloting is not live. They must not bring
    // back the designation or the placement that this frame resets.
    inputs.requests = 2 | 4;  // DesignateTower and DeployableRequest
    const LiveCommand command = app.compose_live_controls(0.016f, inputs);
    EXPECT_EQ(command.designation.state, tactical_designation::kNone);
    EXPECT_EQ(app.live_controls().designation().hold_timer, 0.0f);
    EXPECT_FALSE(app.live_controls().operator_control().preview_active);
    EXPECT_EQ(app.live_controls().operator_control().surface.active, 0);
    // Live, but without an arena nothing is searched and no placement starts.
    app.live_controls().set_live_pilot_for_test(true);
    // A camera is needed for the search, and the composed frame that follows lets it count as
    // steady. That leaves the missing arena as the reason why the press below finds nothing.
    app.world_presentation().match_camera = drav_presentation::Camera{};
    (void)app.compose_live_controls(0.016f, LiveClientInputs{});
    const LiveCommand live = app.compose_live_controls(0.016f, inputs);
    EXPECT_EQ(live.designation.state, tactical_designation::kNone);
    // The unchanged 9 shows that no designation was made, as a successful one raises the sequence.
    EXPECT_EQ(live.designation.sequence, 9u);
    EXPECT_FALSE(app.live_controls().operator_control().preview_active);
}

// ---- The designation search against the packaged arena's walls.

namespace td = tactical_designation;

// The packaged iron-meridian arena, prepared.
std::unique_ptr<GameArenaCandidate> iron_meridian() {
    // DRAV_PACKAGE_DIR comes from the build, so the test needs the packaged maps to be in place.
    // The bytes have to live until the preparation below has returned, as it is given only a
    // pointer and a size.
    const std::string bytes = drav_test::read_file(std::string(DRAV_PACKAGE_DIR) +
                                                   "/Maps/iron-meridian.runtime-arena.json");
    auto prepared = GameArenaOwner::prepare_candidate(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, std::nullopt);
    EXPECT_TRUE(prepared.has_value());
    // After a failed preparation the test is marked as failed and null is returned, so that the
    // caller can stop before using the arena.
    return prepared ? std::move(*prepared) : nullptr;
}

// The arena's central habitat block, a plain box of the blocking classes.
std::optional<std::size_t> habitat_block(const arena_data::PreparedArenaData& data) {
    // Gives an index and not a pointer, because the test applies it to other prepared copies of
    // the same arena, in which the boxes stand in the same order.
    for (std::size_t i = 0; i < data.collision_boxes.size(); ++i) {
        const auto& box = data.collision_boxes[i];
        if (box.id == "hab-center/body" && box.kind == arena_data::ArenaCollisionKind::Box)
            return i;
    }
    return std::nullopt;
}

// A live game on the arena with the local player 0 of team 1 flying at the eye, an enemy node
// straight across the wall, and the match camera looking from the eye at the node's aim point
// through the wall's centre.
struct DesignationScene {
    GameApplication app;
    drav_presentation::Camera camera;

    DesignationScene(std::unique_ptr<GameArenaCandidate> arena, std::size_t wall) {
        // These references point into the candidate that the unique_ptr owns. Moving the pointer
        // into the arena session further down does not move the candidate itself.
        const auto& data = arena->arena.data;
        const auto& box = data.collision_boxes[wall];
        const float cx = static_cast<float>(box.center_x);
        const float cy = static_cast<float>(box.center_y);
        const float cz = static_cast<float>(box.center_z);
        // 20 units beyond each face: farther east, the lane barrier stands in the way too.
        const float across = static_cast<float>(box.half_extent_x) + 20.0f;
        const float aim_y = td::kAimHeightFactor * static_cast<float>(data.tile_size);
        // The eye is as far above the wall's centre as the aim point is below it, so the straight
        // line between them runs through the centre. With a centre at height 30 and an aim point
        // at 10, the eye stands at 50, and the middle of the line is 30 again.
        camera.eye = {cx - across, 2.0f * cy - aim_y, cz};
        camera.target = {cx + across, aim_y, cz};
        app.arena_session().owner().current = std::move(arena);

        auto& view = app.match_session().received_view();
        view.local_player_known = true;
        view.local_player = 0;
        view.roster = {{0, 1, true}};
        // The ship stands below the eye at height 0; the search looks from the camera, so the
        // ship's own height does not have to match it.
        view.ships = {{0, {camera.eye.x, 0.0f, camera.eye.z}, true, false, 0, 0, {1.0f, 1.0f}}};
        view.nodes = {{camera.target.x, camera.target.z, 0, 2, true}};
        app.frontend().screens().set_screen(FrontendScreen::InMatch);
        // Live piloting is switched on directly, as no network session runs here that could
        // establish it. Without it each composed frame would reset the designation, as the test
        // above shows.
        app.live_controls().set_live_pilot_for_test(true);
    }

    // A frame with `camera` in view mode `mode`, the designation key pressed or not.
    LiveCommand frame(const drav_presentation::Camera& seen, std::uint8_t mode, bool press) {
        // Camera and mode are put in place before composing, which reads them. Each call is one
        // frame, and its camera is the one against which the next call is judged steady or moved.
        app.world_presentation().match_camera = seen;
        app.world_presentation().camera_view_mode = mode;
        LiveClientInputs inputs;
        // The 2 is the DesignateTower request bit; no other request is made.
        inputs.requests = press ? 2 : 0;
        return app.compose_live_controls(0.016f, inputs);
    }
};

TEST(Composition, TheDesignationSearchSeesThroughTheCameraAndIsBlockedByABlockingBox) {
    auto walled = iron_meridian();
    ASSERT_NE(walled, nullptr);
    const auto block = habitat_block(walled->arena.data);
    ASSERT_TRUE(block.has_value()) << "the arena has no central habitat block";
    // If the block were in no blocking class, the sweep would pass in both scenes and the
    // comparison would say nothing about blocking.
    ASSERT_NE(walled->arena.data.collision_boxes[*block].category_bits & td::kBlockingCollisionMask,
              0u);
    // The same block in no blocking class: the sweep passes through it.
    const auto see_through = [&] {
        auto arena = iron_meridian();
        // Takes away only the blocking bits. The box keeps its place and size, so the two scenes
        // differ in nothing but what the sweep may pass.
        arena->arena.data.collision_boxes[*block].category_bits &= ~td::kBlockingCollisionMask;
        return arena;
    };

    // Across a block the sweep cannot pass, the node is designated from a steady camera.
    {
        DesignationScene scene(see_through(), *block);
        // The frame without a press lets the camera settle. A press in the very first frame would
        // have no earlier camera to be compared with.
        scene.frame(scene.camera, 0, false);
        const LiveCommand command = scene.frame(scene.camera, 0, true);
        EXPECT_EQ(command.designation.state, td::kDesignate);
        EXPECT_EQ(command.designation.node, 0);
        // The sequence starts at 0 in a new application and goes up to 1 with the first
        // designation.
        EXPECT_EQ(command.designation.sequence, 1u);
    }
    // The arena's own block hides the node: the designation stays none.
    {
        DesignationScene scene(std::move(walled), *block);
        scene.frame(scene.camera, 0, false);
        const LiveCommand command = scene.frame(scene.camera, 0, true);
        EXPECT_EQ(command.designation.state, td::kNone);
        EXPECT_EQ(scene.app.live_controls().designation().state, td::kNone);
        // Seen from above the block, the node is found again.
        auto over = scene.camera;
        // Only the eye is raised, by 200 units, and the target stays. The line of sight now comes
        // down steeply and misses the block, although the block still blocks.
        over.eye.y += 200.0f;
        // Raising the eye is a camera movement too, so one more frame without a press is needed
        // before the search will run.
        scene.frame(over, 0, false);
        EXPECT_EQ(scene.frame(over, 0, true).designation.state, td::kDesignate);
    }
    // A press does nothing while the camera moved since the last frame or the view mode is 2 or
    // more.
    {
        DesignationScene scene(see_through(), *block);
        auto moved = scene.camera;
        moved.eye.y += 1.0f;
        scene.frame(scene.camera, 0, false);
        // The eye is one unit higher than in the frame before, so this press is ignored, but the
        // frame makes the moved camera the known one. From here on the camera is steady, and the
        // next two presses fail because of modes 2 and 3 alone.
        EXPECT_EQ(scene.frame(moved, 0, true).designation.state, td::kNone);
        EXPECT_EQ(scene.frame(moved, 2, true).designation.state, td::kNone);
        EXPECT_EQ(scene.frame(moved, 3, true).designation.state, td::kNone);
        // Back to mode 1 with the camera unchanged: the press searches again.
        EXPECT_EQ(scene.frame(moved, 1, true).designation.state, td::kDesignate);
    }
}

}  // namespace
}  // namespace live_flows_test
}  // namespace drav_game_product

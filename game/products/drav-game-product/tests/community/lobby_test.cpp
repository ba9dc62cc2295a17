// The official service client against a recording community HTTP service: which requests go
// out, what each answer does to the lobby, the hand-off to the client network and the wiping of
// the response buffer.

#include "drav_game_product/community/lobby.h"
#include "community_fixture.h"
#include "recording_community_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lobby_test {

namespace {

using namespace drav_game_product;
namespace fx = community_fixture;
using drav_host_api::CommunityHttpMethod;

// Directory reads are compared as whole strings, so a changed protocol version, build id, ruleset
// or parameter order fails every test that checks a path. The same three values are spelled out
// again in the placement body of the quick play test, so a new build has to change both.
constexpr std::string_view kDirectoryPath =
    "/api/v1/servers?protocolVersion=19&buildId=drav-alpha-0.1.7-p18&rulesetId=power-grid-v1"
    "&requiredSlots=";

// The slot count closes the query: directory_path(2) ends in "&requiredSlots=2". Tests pass the
// size of the party, and 1 when there is no party.
std::string directory_path(int slots) {
    return std::string(kDirectoryPath) + std::to_string(slots);
}

// Pairs one lobby with one fake service for a single test. The lobby keeps its state between
// calls, so a test that needs a fresh session builds a new fixture. Since http is declared first,
// it is still alive while the lobby is destroyed.
struct Lobby {
    fx::RecordingCommunityHttp http;
    CommunityLobby lobby;

    // Configuring comes before any open, because an open without a configuration stops at the "NOT
    // CONFIGURED" status and sends nothing.
    Lobby() { lobby.configure(CommunityConfiguration{"https://community.test", {}}); }

    // The fake fills both parameters of poll; it also collects the log lines that a poll writes.
    void frame() { lobby.poll(http, http); }
    // Answers the request in flight and runs one frame.
    void answer(std::int32_t status, std::string body) {
        // Queuing the completion changes nothing in the lobby until the poll below reads it. That
        // same poll can start a follow-up request, so after answer() the last recorded request may
        // already be the next one and not the one just answered.
        http.answer(status, std::move(body));
        frame();
        // Every completion is wiped, whatever it was.
        EXPECT_EQ(lobby.response.length(), 0u);
        // A length of zero would not show by itself that the bytes were overwritten, so the fake
        // is asked about the body it delivered.
        EXPECT_TRUE(http.last_body_wiped());
    }
    // Needs at least one recorded request, since back() on an empty vector is undefined. The
    // reference holds until the next request is recorded.
    const fx::RecordedRequest& last() const { return http.requests.back(); }

    // Opened, linked as op-1 without a party, directory read.
    void link(std::string_view operator_id = "op-1") {
        // Four answers are needed in this order. Opening reads the directory, the device session
        // answer starts a party refresh, and the party answer starts a second directory read.
        // Without the last answer the lobby would stay busy and ignore the next action of the
        // test.
        lobby.open(http);
        answer(200, fx::directory(1));
        lobby.link_device(http, "abcd2345");
        answer(200, fx::device_session(operator_id));
        answer(200, R"({"apiVersion":"v1","party":null})");
        answer(200, fx::directory(1));
        // A fatal assertion here leaves link() but not the calling test, which then runs on with
        // an unlinked or busy lobby; look at the first failure in the log.
        ASSERT_TRUE(lobby.linked());
        ASSERT_FALSE(lobby.busy());
    }
};

TEST(CommunityLobby, ANewLobbyIsClosedAndIdle) {
    CommunityLobby lobby;
    EXPECT_EQ(lobby.status,
              CommunityStatus::make("OFFICIAL NETWORK", "LINK A PLAYER PROFILE TO USE ONLINE PLAY",
                                    false));
    EXPECT_FALSE(lobby.opened);
    EXPECT_FALSE(lobby.busy());
    EXPECT_EQ(lobby.quick_play_attempts, 0u);
    // 524288 is 512 * 1024. The response buffer has this capacity from construction, before any
    // open or request.
    EXPECT_EQ(lobby.response.capacity(), 524288u);
}

TEST(CommunityLobby, WithoutAConfigurationEveryOpenSaysSoAndNeverInitialises) {
    fx::RecordingCommunityHttp http;
    // A bare lobby is used because the Lobby fixture configures itself in its constructor.
    CommunityLobby lobby;
    // Three rounds show that the refusal leaves nothing behind that would let a later call
    // through. The status is read after all three calls, so loading and linking must end in the
    // same message as opening.
    for (int i = 0; i < 3; ++i) {
        lobby.open(http);
        lobby.load_servers(http);
        lobby.link_device(http, "ABCD2345");
        EXPECT_EQ(lobby.status,
                  CommunityStatus::make("OFFICIAL NETWORK NOT CONFIGURED",
                                        "LAN AND DIRECT PLAY REMAIN AVAILABLE", true));
    }
    EXPECT_EQ(http.initialise_calls, 0);
    EXPECT_TRUE(http.requests.empty());
    EXPECT_FALSE(lobby.snapshot(true).available);
}

TEST(CommunityLobby, OpeningFailures) {
    Lobby t;
    t.http.supported = false;
    t.lobby.open(t.http);
    EXPECT_EQ(t.lobby.status.detail, "THIS BUILD HAS NO COMMUNITY HTTP ADAPTER");
    // Support is checked before the worker is started, so an unsupported build does not reach
    // initialise.
    EXPECT_EQ(t.http.initialise_calls, 0);
    t.http.supported = true;
    t.http.refuse_initialise = true;
    t.lobby.open(t.http);
    EXPECT_EQ(t.lobby.status.detail, "CONTROL-PLANE WORKER COULD NOT START");
    // A failed start must leave the lobby closed; if it were marked as opened, the retry below
    // would skip initialise.
    EXPECT_FALSE(t.lobby.opened);
    t.http.refuse_initialise = false;
    t.lobby.open(t.http);  // the next call tries again
    EXPECT_TRUE(t.lobby.opened);
    // The count covers the refused start and the successful one; the unsupported attempt added
    // nothing.
    EXPECT_EQ(t.http.initialise_calls, 2);
    EXPECT_EQ(t.http.base_address, "https://community.test");
    // Opening an opened lobby does not start the worker again, so the count stays at 2.
    t.lobby.open(t.http);
    EXPECT_EQ(t.http.initialise_calls, 2);
}

TEST(CommunityLobby, AnActionOnAnUnopenedLobbySendsOnlyTheOpeningRequest) {
    Lobby t;
    // The action opens the lobby first, and opening sends its own directory read. That makes the
    // lobby busy, so the link code is not sent, and the player has to submit it again once the
    // directory has been answered.
    t.lobby.link_device(t.http, "ABCD2345");
    ASSERT_EQ(t.http.requests.size(), 1u);
    EXPECT_EQ(t.last().method, CommunityHttpMethod::Get);
    EXPECT_EQ(t.last().path, directory_path(1));
    EXPECT_FALSE(t.last().token);
    EXPECT_EQ(t.lobby.status,
              CommunityStatus::make("WORKING", "READING LIVE OFFICIAL SERVER LEASES", false));
    // A second action while it is in flight does nothing and keeps the status.
    t.lobby.load_servers(t.http);
    t.lobby.quick_play(t.http);
    t.lobby.unlink();
    EXPECT_EQ(t.http.requests.size(), 1u);
    EXPECT_EQ(t.lobby.status.title, "WORKING");
    EXPECT_TRUE(t.lobby.snapshot(true).busy);
}

TEST(CommunityLobby, ARefusedStartLeavesTheLobbyIdle) {
    Lobby t;
    t.http.refuse_start = true;
    t.lobby.open(t.http);
    EXPECT_EQ(t.lobby.status,
              CommunityStatus::make("OFFICIAL NETWORK BUSY",
                                    "TRY AGAIN; LAN AND DIRECT PLAY REMAIN AVAILABLE", true));
    // No completion will arrive for a request that did not start. Staying busy would block each
    // later action for good.
    EXPECT_FALSE(t.lobby.busy());
}

TEST(CommunityLobby, InvalidCodesAndMissingSessionOrParty) {
    Lobby t;
    t.lobby.open(t.http);
    t.answer(200, fx::directory(1));
    // Seven characters, one short of the accepted "ABCD2345". The code is checked locally, so
    // nothing is sent.
    t.lobby.link_device(t.http, "ABCD234");
    EXPECT_EQ(t.lobby.status.title, "INVALID LINK CODE");
    // The length is right, but the final 1 is not accepted in a code. There is no session here
    // either, so the code is checked before the link: the status names the code and not the
    // missing player link.
    t.lobby.join_party(t.http, "ABCD2341");
    EXPECT_EQ(t.lobby.status.title, "INVALID INVITE CODE");
    t.lobby.authenticated_start(t.http, CommunityRequestKind::CreateParty,
                                CommunityHttpMethod::Post, "/api/v1/party", {},
                                "CREATING FRIEND PARTY");
    EXPECT_EQ(t.lobby.status,
              CommunityStatus::make("PLAYER LINK REQUIRED",
                                    "LINK THIS DEVICE BEFORE USING FRIEND PARTIES", true));
    // Neither a session nor a party exists at this point, and the missing party is what gets
    // reported.
    t.lobby.place_party(t.http);
    EXPECT_EQ(t.lobby.status.title, "PARTY REQUIRED");
    // The one request is the directory read from opening; none of the four refused actions added
    // another.
    EXPECT_EQ(t.http.requests.size(), 1u);
    // Quick play without a session does nothing.
    t.lobby.quick_play(t.http);
    EXPECT_EQ(t.http.requests.size(), 1u);
    EXPECT_EQ(t.lobby.quick_play_attempts, 0u);
}

TEST(CommunityLobby, ADeviceSessionIsFollowedByAPartyRefreshWithTheBearer) {
    Lobby t;
    t.lobby.open(t.http);
    t.answer(200, fx::directory(1));
    // The spaces and lower case are deliberate: the body below must carry the trimmed, upper-case
    // "ABCD2345".
    t.lobby.link_device(t.http, " abcd2345 ");
    EXPECT_EQ(t.last().method, CommunityHttpMethod::Post);
    EXPECT_EQ(t.last().path, "/api/v1/device-sessions");
    EXPECT_EQ(t.last().body, R"({"code":"ABCD2345","deviceName":"Dravmark Game Client"})");
    EXPECT_FALSE(t.last().token);
    // This one poll stores the session and sends the party refresh, which is why the next checks
    // already see a GET with the new bearer.
    t.answer(200, fx::device_session());
    EXPECT_EQ(t.last().method, CommunityHttpMethod::Get);
    EXPECT_EQ(t.last().path, "/api/v1/party");
    EXPECT_EQ(t.last().body, "");
    EXPECT_EQ(t.last().token, std::string(fx::kToken));
    EXPECT_EQ(t.lobby.snapshot(true).handle, "PILOT_SEVEN");
    // A party answer is followed by a directory read with the party's size.
    t.answer(200, fx::party_document(
                      fx::party(fx::member("op-1", true) + "," + fx::member("op-2", false))));
    EXPECT_EQ(t.last().path, directory_path(2));
    const auto snapshot = t.lobby.snapshot(true);
    ASSERT_TRUE(snapshot.party);
    EXPECT_EQ(snapshot.party->member_count, 2u);
    EXPECT_TRUE(snapshot.party->leader);
    EXPECT_EQ(snapshot.party->invite_code, "KVXR8QHN");
}

TEST(CommunityLobby, ThreeCompatibleOfFiveAreKeptAndLogged) {
    Lobby t;
    t.lobby.open(t.http);
    // w-1 is dropped for being "draining" and w-3 for its "0", which leaves w-0, w-2 and w-4. A
    // server in "battle" still counts as compatible.
    const std::string servers = fx::server("w-0") + "," + fx::server("w-1", "draining") + "," +
                                fx::server("w-2", "battle") + "," +
                                fx::server("w-3", "lobby", "0") + "," + fx::server("w-4");
    t.answer(200, fx::directory_of(servers));
    EXPECT_EQ(t.lobby.status,
              CommunityStatus::make("OFFICIAL SERVER DIRECTORY", "3 COMPATIBLE SERVER(S)", false));
    ASSERT_EQ(t.lobby.directory.size(), 3u);
    // The order of the answer is kept and the gaps are closed, so w-2 moves from index 2 to index
    // 1.
    EXPECT_EQ(t.lobby.directory[1].worker_id, "w-2");
    ASSERT_FALSE(t.http.log_lines.empty());
    EXPECT_EQ(t.http.log_lines.back(),
              "[community-lobby] directory current compatible=3 requiredSlots=1");
    const auto snapshot = t.lobby.snapshot(true);
    ASSERT_EQ(snapshot.servers.size(), 3u);
    EXPECT_EQ(snapshot.servers[0],
              (CommunityServerSummary{"LONDON POWER GRID", "gb-london", 5, 12, 7}));

    t.lobby.load_servers(t.http);
    // A new answer replaces the old list and is not merged into it. An answer without a compatible
    // server is still valid, but its status carries the error flag.
    t.answer(200, fx::directory_of(fx::server("w-1", "draining")));
    EXPECT_EQ(t.lobby.status,
              CommunityStatus::make("OFFICIAL SERVER DIRECTORY", "0 COMPATIBLE SERVER(S)", true));
    EXPECT_TRUE(t.lobby.directory.empty());
}

TEST(CommunityLobby, AStaleCompletionIsDroppedAndWiped) {
    Lobby t;
    t.lobby.open(t.http);
    const auto before = t.lobby.status;
    // The id 77 does not belong to the request in flight. The body is a valid directory of two
    // servers, so accepting it by mistake would change the status and end the busy state.
    t.http.completions.push_back(fx::ScriptedCompletion{77, 0, 200, fx::directory(2)});
    t.frame();
    EXPECT_EQ(t.lobby.status, before);
    EXPECT_TRUE(t.lobby.busy());  // the request in flight stays
    EXPECT_EQ(t.lobby.response.length(), 0u);
    EXPECT_TRUE(t.http.last_body_wiped());
    // After a cancel the late answer is drained at the next poll without touching the lobby.
    t.lobby.cancel();
    EXPECT_EQ(
        t.lobby.status,
        CommunityStatus::make("OFFICIAL PLAY", "Cancelled. You can try again when ready.", false));
    // The cancelled request still completes at the service. Its body has to be read and wiped like
    // any other, while the status set by the cancel and the empty directory stay as they are.
    t.answer(200, fx::directory(2));
    EXPECT_EQ(t.lobby.status.title, "OFFICIAL PLAY");
    EXPECT_TRUE(t.lobby.directory.empty());
    EXPECT_EQ(t.lobby.response.length(), 0u);
    EXPECT_TRUE(t.http.last_body_wiped());
}

TEST(CommunityLobby, FailedPollsAndTransportsAndProblems) {
    Lobby t;
    t.lobby.open(t.http);
    // A poll that cannot read the response gives up the request in flight; otherwise the lobby
    // would wait for it for ever.
    t.http.refuse_poll = true;
    t.frame();
    EXPECT_EQ(t.lobby.status,
              CommunityStatus::make("OFFICIAL NETWORK UNAVAILABLE",
                                    "CONTROL-PLANE RESPONSE COULD NOT BE READ", true));
    EXPECT_FALSE(t.lobby.busy());
    t.http.refuse_poll = false;

    t.lobby.load_servers(t.http);
    // The third argument reports a transport failure. With no HTTP answer behind it, the status of
    // 0 is not treated as a rejection by the service, and the player gets a different message.
    t.http.answer(0, "", -5);
    t.frame();
    EXPECT_EQ(t.lobby.status.detail, "REQUEST FAILED; LAN AND DIRECT PLAY REMAIN AVAILABLE");

    struct Case {
        std::int32_t status;
        std::string body;
        CommunityStatus expected;
    };
    const CommunityStatus rejected = CommunityStatus::make(
        "COMMUNITY REQUEST REJECTED", "THE SERVICE REJECTED THIS REQUEST", true);
    // Only a well-formed problem is shown in the service's own words, with its code as title and
    // its message as detail. The upper-case "Bad" and the trailing space in "Trailing " both fall
    // back to the fixed rejection text. A redirect is rejected too, and 204 counts as success, so
    // its empty body becomes a contract mismatch.
    const Case cases[] = {
        {409, fx::problem("party-revision-stale", "Refresh the party"),
         CommunityStatus::make("party-revision-stale", "Refresh the party", true)},
        {400, fx::problem("Bad"), rejected},
        {400, fx::problem("bad", "Trailing "), rejected},
        {302, "", rejected},
        {500, "not json", rejected},
        {204, "",
         CommunityStatus::make("COMMUNITY CONTRACT MISMATCH",
                               "THE SERVICE RESPONSE DOES NOT MATCH THIS GAME BUILD", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // One fixture serves all the cases because each failure leaves the lobby idle and still
        // opened, ready for the next load.
        t.lobby.load_servers(t.http);
        t.answer(c.status, c.body);
        EXPECT_EQ(t.lobby.status, c.expected);
        EXPECT_FALSE(t.lobby.busy());
        EXPECT_EQ(t.lobby.response.length(), 0u);
        EXPECT_TRUE(t.http.last_body_wiped());
    }
}

TEST(CommunityLobby, A401OnEveryKindRetiresTheSession) {
    // Each entry must send exactly one request from a freshly linked lobby without a party. A new
    // request kind belongs in this list, so that its 401 is shown to end the session too.
    const std::vector<std::function<void(Lobby&)>> starts = {
        [](Lobby& t) { t.lobby.link_device(t.http, "ABCD2345"); },
        [](Lobby& t) { t.lobby.open(t.http); },  // party refresh when linked
        [](Lobby& t) {
            t.lobby.authenticated_start(t.http, CommunityRequestKind::CreateParty,
                                        CommunityHttpMethod::Post, "/api/v1/party", {}, "x");
        },
        [](Lobby& t) { t.lobby.join_party(t.http, "KVXR8QHN"); },
        [](Lobby& t) {
            // The request goes out although there is no party to leave: authenticated_start asks
            // for a session, not for a party.
            t.lobby.authenticated_start(t.http, CommunityRequestKind::LeaveParty,
                                        CommunityHttpMethod::Delete, "/api/v1/party", {}, "x");
        },
        [](Lobby& t) { t.lobby.load_servers(t.http); },
        [](Lobby& t) { t.lobby.quick_play(t.http); },  // creates the party first
        [](Lobby& t) { t.lobby.retry(t.http); },       // reads the placement without a party
    };
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        // Every case links again, since the 401 of the case before has removed its session.
        Lobby t;
        t.link();
        const std::size_t sent = t.http.requests.size();
        starts[i](t);
        ASSERT_EQ(t.http.requests.size(), sent + 1);
        // The body carries a code of its own, yet the status below is the fixed "PLAYER LINK
        // EXPIRED" text: for a 401 the status number decides.
        t.answer(401, R"({"code":"expired"})");
        EXPECT_EQ(t.lobby.status,
                  CommunityStatus::make("PLAYER LINK EXPIRED",
                                        "LINK THIS DEVICE AGAIN FROM YOUR PLAYER PROFILE", true));
        EXPECT_FALSE(t.lobby.linked());
        EXPECT_FALSE(t.lobby.party);
        // The link step had loaded one server, so an empty directory shows that the 401 cleared it
        // along with the session.
        EXPECT_TRUE(t.lobby.directory.empty());
        EXPECT_EQ(t.lobby.response.length(), 0u);
        EXPECT_TRUE(t.http.last_body_wiped());
    }
}

TEST(CommunityLobby, TheLeaveAnswerIsNeverReadAndTheDirectoryFollowsWithOneSlot) {
    Lobby t;
    t.link();
    t.lobby.authenticated_start(t.http, CommunityRequestKind::CreateParty,
                                CommunityHttpMethod::Post, "/api/v1/party", {},
                                "CREATING FRIEND PARTY");
    // Two members make the directory path ask for 2 slots here. After leaving it must ask for 1,
    // which shows that the party is dropped before the next path is built.
    t.answer(200, fx::party_document(
                      fx::party(fx::member("op-1", true) + "," + fx::member("op-2", false))));
    EXPECT_EQ(t.last().path, directory_path(2));
    t.answer(200, fx::directory(1));
    t.lobby.authenticated_start(t.http, CommunityRequestKind::LeaveParty,
                                CommunityHttpMethod::Delete, "/api/v1/party", {},
                                "LEAVING FRIEND PARTY");
    EXPECT_EQ(t.last().method, CommunityHttpMethod::Delete);
    // This text would end as a contract mismatch if it were parsed. A successful status alone is
    // enough to drop the party.
    t.answer(200, "\x01garbage that is not JSON");
    EXPECT_FALSE(t.lobby.party);
    EXPECT_EQ(t.last().method, CommunityHttpMethod::Get);
    EXPECT_EQ(t.last().path, directory_path(1));
    EXPECT_EQ(t.lobby.status.title, "WORKING");
}

TEST(CommunityLobby, QuickPlayCreatesPlacesAndHandsOffWithTheAttemptNumber) {
    Lobby t;
    t.link();
    t.lobby.quick_play(t.http);
    EXPECT_EQ(t.last().path, "/api/v1/party");
    EXPECT_EQ(t.last().method, CommunityHttpMethod::Post);
    EXPECT_EQ(t.lobby.quick_play_attempts, 1u);
    EXPECT_TRUE(t.lobby.quick_play_join);
    // After an ordinary party creation a directory read follows. With the quick play join pending,
    // the same answer leads straight to the placement request.
    t.answer(200, fx::party_document(fx::party()));
    EXPECT_EQ(t.last().path, "/api/v1/party/placement");
    EXPECT_EQ(
        t.last().body,
        R"({"partyRevision":7,"protocolVersion":19,"buildId":"drav-alpha-0.1.7-p18","rulesetId":"power-grid-v1"})");
    EXPECT_EQ(t.last().token, std::string(fx::kToken));
    t.answer(200, fx::placement());
    EXPECT_EQ(t.lobby.status.title, "PARTY PLACED");
    // The frame's snapshot, taken before the hand-off, still shows the placement.
    EXPECT_TRUE(t.lobby.snapshot(true).placement_ready);
    // The result has two layers. The outer one fails when the ticket is refused; the inner one is
    // empty when there is no placement to hand off. Both must be checked before the configuration
    // is used.
    auto handed = t.lobby.take_network_config_for_attempt(t.lobby.quick_play_attempts);
    ASSERT_TRUE(handed);
    ASSERT_TRUE(*handed);
    const auto& config = **handed;
    EXPECT_EQ(config.mode(), drav_client_network::RenderedNetworkMode::Official);
    EXPECT_EQ(config.quick_play_attempt(), 1u);
    EXPECT_EQ(config.endpoint()->address().as_str(), "127.0.0.1");
    EXPECT_EQ(config.endpoint()->port(), 47070);
    EXPECT_EQ(config.player_name()->as_str(), "PILOT_SEVEN");
    EXPECT_EQ(config.join_ticket(), fx::kTicket);
    const auto key = config.packet_key();
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)[0], 0x00);
    EXPECT_EQ((*key)[1], 0xff);
    EXPECT_EQ((*key)[2], 0x10);
    // Taking the configuration consumes the placement, so the same ticket cannot be handed to the
    // network twice.
    EXPECT_FALSE(t.lobby.placement);
    EXPECT_FALSE(t.lobby.snapshot(true).placement_ready);

    // The next quick play places the solo party again, as attempt 2.
    t.lobby.quick_play(t.http);
    EXPECT_EQ(t.last().path, "/api/v1/party/placement");
    t.answer(200, fx::placement());
    handed = t.lobby.take_network_config_for_attempt(t.lobby.quick_play_attempts);
    ASSERT_TRUE(handed && *handed);
    EXPECT_EQ((**handed).quick_play_attempt(), 2u);
}

TEST(CommunityLobby, QuickPlayStopsWhenTheCreatedPartyIsMissing) {
    Lobby t;
    t.link();
    t.lobby.quick_play(t.http);
    const std::size_t sent = t.http.requests.size();
    t.answer(200, R"({"apiVersion":"v1","party":null})");
    EXPECT_EQ(t.lobby.status,
              CommunityStatus::make("QUICK PLAY STOPPED", "SOLO RESERVATION WAS REJECTED", true));
    // The pending join is cleared with the failure, so that it does not carry over into a party
    // the player creates later.
    EXPECT_FALSE(t.lobby.quick_play_join);
    EXPECT_EQ(t.http.requests.size(), sent);
}

TEST(CommunityLobby, QuickPlayWithAPartyOfTwoNeedsASoloProfile) {
    Lobby t;
    t.link();
    // On a linked lobby, opening again sends a party refresh. The tests use this to put a party of
    // their choice into the lobby.
    t.lobby.open(t.http);
    t.answer(200, fx::party_document(
                      fx::party(fx::member("op-1", true) + "," + fx::member("op-2", false))));
    t.answer(200, fx::directory(1));
    const std::size_t sent = t.http.requests.size();
    t.lobby.quick_play(t.http);
    EXPECT_EQ(t.lobby.status,
              CommunityStatus::make("QUICK PLAY NEEDS A SOLO PROFILE",
                                    "USE TEAM PLAY OR LEAVE THE CURRENT PARTY", true));
    EXPECT_EQ(t.http.requests.size(), sent);
    // The refusal comes before the attempt is counted, so attempt numbers stand for quick plays
    // that really started.
    EXPECT_EQ(t.lobby.quick_play_attempts, 0u);
}

TEST(CommunityLobby, ATicketForAnotherOperatorIsRejectedAndUsedOnce) {
    Lobby t;
    t.link();
    t.lobby.open(t.http);
    t.answer(200, fx::party_document(fx::party()));
    t.answer(200, fx::directory(1));
    t.lobby.place_party(t.http);
    // The placement is stored although its ticket names op-9 while op-1 is linked. The mismatch
    // comes to light at the hand-off and not when the answer is read.
    t.answer(200, fx::placement(fx::ticket("op-9")));
    ASSERT_TRUE(t.lobby.placement);
    // Without a quick play attempt to report, the caller passes nullopt.
    auto handed = t.lobby.take_network_config_for_attempt(std::nullopt);
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error(), 1);
    t.lobby.network_handoff_failed();
    EXPECT_EQ(t.lobby.status,
              CommunityStatus::make("JOIN CAPABILITY REJECTED",
                                    "THE ONE-USE TICKET DID NOT MATCH THIS PLAYER OR BUILD", true));
    // A second join finds nothing to hand off.
    handed = t.lobby.take_network_config_for_attempt(std::nullopt);
    // Success with an empty inner value means that nothing was waiting: the refused hand-off had
    // already used up the placement.
    ASSERT_TRUE(handed);
    EXPECT_FALSE(*handed);
}

TEST(CommunityLobby, RetryByTheLeaderPlacesAndByAMemberReadsThePlacement) {
    for (const bool leader : {true, false}) {
        SCOPED_TRACE(leader);
        Lobby t;
        t.link();
        t.lobby.open(t.http);
        // The two flags are opposites, so the party has exactly one leader in both rounds and only
        // the role of op-1 changes.
        t.answer(200, fx::party_document(fx::party(fx::member("op-1", leader) + "," +
                                                   fx::member("op-2", !leader))));
        t.answer(200, fx::directory(1));
        t.lobby.retry(t.http);
        EXPECT_EQ(t.last().path, "/api/v1/party/placement");
        // Path and session are the same for both roles; the method makes the difference. The
        // leader's POST reserves a server, while a member's GET reads what the leader has
        // reserved.
        EXPECT_EQ(t.last().method, leader ? CommunityHttpMethod::Post : CommunityHttpMethod::Get);
        EXPECT_EQ(t.lobby.status.detail,
                  leader ? "RESERVING ONE SERVER FOR THE WHOLE PARTY" : "CHECKING PARTY PLACEMENT");
    }
}

TEST(CommunityLobby, JoinPartySendsTheNormalisedCode) {
    Lobby t;
    t.link();
    // Invite codes are normalised like link codes: the trailing newline is removed and the letters
    // become upper case.
    t.lobby.join_party(t.http, "kvxr8qhn\n");
    EXPECT_EQ(t.last().path, "/api/v1/party/join");
    EXPECT_EQ(t.last().body, R"({"inviteCode":"KVXR8QHN"})");
    EXPECT_EQ(t.last().token, std::string(fx::kToken));
}

TEST(CommunityLobby, AContractMismatchKeepsEverything) {
    Lobby t;
    t.link();
    t.lobby.open(t.http);
    t.answer(200, fx::party_document(fx::party()));
    t.answer(200, fx::directory(2));
    ASSERT_EQ(t.lobby.directory.size(), 2u);
    t.lobby.load_servers(t.http);
    // 257 servers are too many for one answer. It is refused as a whole and not cut short, so the
    // two servers read before stay in place.
    t.answer(200, fx::directory(257));
    EXPECT_EQ(t.lobby.status.title, "COMMUNITY CONTRACT MISMATCH");
    EXPECT_EQ(t.lobby.directory.size(), 2u);
    EXPECT_TRUE(t.lobby.party);
    // A token the host could never send is refused, and the session stays.
    t.lobby.link_device(t.http, "ABCD2345");
    // The doubled backslash leaves a JSON escape in the body, which decodes to a control character
    // at the end of the token. The operator differs as well, so a session replaced only in part
    // would show up in the checks below.
    t.answer(200, fx::device_session("op-2", "OTHER", "0123456789abcdef0123456789abcdef\\u0001"));
    EXPECT_EQ(t.lobby.status.title, "COMMUNITY CONTRACT MISMATCH");
    EXPECT_EQ(t.lobby.session->player.operator_id, "op-1");
    EXPECT_EQ(t.lobby.session->access_token.view(), fx::kToken);
}

TEST(CommunityLobby, UnlinkAndShutdown) {
    Lobby t;
    t.link();
    t.lobby.load_servers(t.http);
    t.lobby.unlink();  // nothing while a request is in flight
    EXPECT_TRUE(t.lobby.linked());
    // The answer makes the lobby idle again; until then unlink is ignored.
    t.answer(200, fx::directory(1));
    t.lobby.unlink();
    EXPECT_FALSE(t.lobby.linked());
    EXPECT_EQ(t.lobby.status, CommunityStatus::make(
                                  "DEVICE UNLINKED LOCALLY",
                                  "THE SERVER TOKEN CAN ALSO BE REVOKED FROM YOUR PROFILE", false));
    // Shutdown is tried with a request in flight: it must end the busy state without waiting for a
    // completion.
    t.lobby.load_servers(t.http);
    t.lobby.shutdown(t.http);
    t.lobby.shutdown(t.http);
    // The second shutdown finds the lobby closed and does not reach the service again.
    EXPECT_EQ(t.http.shutdown_calls, 1);
    EXPECT_FALSE(t.lobby.opened);
    EXPECT_FALSE(t.lobby.busy());
}

TEST(CommunityLobby, VisualSnapshots) {
    // The snapshots come from a static function, so they need no lobby, session or service. The
    // number picks the screen: 0 is quick play in progress, 1 a failure and 7 a party of three.
    const auto progress = CommunityLobby::visual_snapshot(0);
    EXPECT_TRUE(progress.busy);
    EXPECT_EQ(progress.handle, "PILOT_SEVEN");
    EXPECT_EQ(progress.status.title, "QUICK PLAY");
    EXPECT_FALSE(progress.party);
    const auto failed = CommunityLobby::visual_snapshot(1);
    EXPECT_TRUE(failed.status.error);
    EXPECT_FALSE(failed.busy);
    const auto party = CommunityLobby::visual_snapshot(7);
    ASSERT_TRUE(party.party);
    EXPECT_EQ(*party.party, (CommunityPartySummary{"KVXR8QHN", 3, true}));
    EXPECT_EQ(party.servers.size(), 1u);
    EXPECT_TRUE(party.available);
}

}  // namespace

}  // namespace lobby_test

// The lobby over the host's real community HTTP worker against the service stand-in
// (tools/oracles/http_community_server.py in its api mode): the exact requests of all eight
// kinds, and the statuses the stand-in's faults lead to.

#include "drav_game_product/community/lobby.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "headless_test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace drav_game_product;
using namespace std::chrono_literals;

struct Recorded {
    std::string line;  // "POST /api/v1/party"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Finds the first header of that name without regard to case, as HTTP asks. The lengths are
    // compared first because std::equal reads as many characters from the wanted name as the key
    // has. An absent header gives an empty optional, which differs from a header with an empty
    // value.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                    // std::tolower is undefined for negative values, which a plain char can have.
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                })) {
                return value;
            }
        }
        return std::nullopt;
    }
};

// A file that cannot be opened gives an empty string and no failure.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs the Python service for the lifetime of the object and talks to it through files in the
// test's folder: the service writes its port and its log, and the stop file asks it to end. The
// folder must outlive this object.
class ServiceStandIn {
  public:
    explicit ServiceStandIn(const drav_test::TempDir& folder)
        : log_(folder.file("requests.log")), stop_(folder.file("server.stop")) {
        const auto port_file = folder.file("server.port");
        const std::vector<std::string> args{
            "serve",
            port_file.string(),
            log_.string(),
            stop_.string(),
            "--timeout",
            "240",
            "--api",
            drav_test::source_path(
                "game/products/drav-game-product/tests/community/service_fixtures"),
            "--tickets",
            folder.file("tickets.jsonl").string()};
        // The run lasts as long as the service, so it needs its own thread. The arguments are
        // captured by value because the constructor returns first. Starting in the constructor's
        // body matters: status_ and port_ are declared after thread_, and their initial values
        // must be in place before the thread can write.
        thread_ = std::thread([this, args] {
            status_ = drav_test::run_python("http_community_server.py", args).status;
        });
        // The port file is the sign that the service is up. It is looked for every 10 ms for up to
        // 20 s; if it does not appear, the failure is recorded and the port stays 0.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(port_file)) {
                port_ = static_cast<std::uint16_t>(std::stoul(read_text(port_file)));
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the service stand-in did not start";
    }
    ~ServiceStandIn() {
        // The temporary stream is closed at the end of this statement, so the stop file is
        // complete before the join waits for the service. The status is read only after the join,
        // when the thread can no longer write it.
        std::ofstream(stop_) << "stop\n";
        thread_.join();
        EXPECT_EQ(status_, 0);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // A separate run of the script sends the fault to the running service. The call waits for that
    // run, so the fault is set before the test sends its next request.
    void fault(std::string_view route, std::string_view fault) const {
        const auto result = drav_test::run_python(
            "http_community_server.py",
            {"fault", std::to_string(port_), std::string(route), std::string(fault)});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    // Header and body lines belong to the last request line above them, and any that come before
    // the first request are ignored. The numbers 8, 7 and 5 are the lengths of the prefixes with
    // their blank.
    std::vector<Recorded> requests() const {
        std::vector<Recorded> out;
        std::istringstream in(read_text(log_));
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with("request ")) {
                out.push_back({line.substr(8), {}, {}});
            } else if (line.starts_with("header ") && !out.empty()) {
                const std::string rest = line.substr(7);
                // A line without the separator is kept whole as the name, with an empty value.
                const auto colon = rest.find(": ");
                out.back().headers.emplace_back(
                    rest.substr(0, colon),
                    colon == std::string::npos ? "" : rest.substr(colon + 2));
            } else if (line.starts_with("body ") && !out.empty()) {
                out.back().body = drav_test::text_from_hex(line.substr(5));
            }
        }
        return out;
    }

  private:
    std::filesystem::path log_;
    std::filesystem::path stop_;
    std::thread thread_;
    int status_ = -1;
    std::uint16_t port_ = 0;
};

// The order of the members matters. The service needs the folder when it starts, and destruction
// runs backwards, so the lobby is shut down while the host still exists and the folder goes after
// the service has stopped.
struct Loopback {
    drav_test::TempDir folder;
    ServiceStandIn service{folder};
    drav_headless::HeadlessTestHost headless{drav_entry_abi::kCapabilityCommunityHttp};
    CommunityLobby lobby;

    Loopback() { lobby.configure(CommunityConfiguration{service.base(), {}}); }
    ~Loopback() { lobby.shutdown(headless.host()); }

    // Polls frames until no request is in flight (at most 15 s).
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        do {
            lobby.poll(headless.host(), headless.host());
            // Tested after the poll, so an answer that has arrived is handled before returning.
            // With nothing in flight the loop polls once and ends, which makes an extra call
            // harmless.
            if (!lobby.busy()) return;
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "a request stayed in flight";
    }
    // Opens the lobby unlinked, which reads the directory, then links with a code typed in lower
    // case. The assertion at the end leaves only this helper, so a caller continues even when the
    // link failed.
    void link() {
        lobby.open(headless.host());
        settle();
        lobby.link_device(headless.host(), "abcd2345");
        settle();  // the session, its party refresh and the directory read
        settle();
        settle();
        ASSERT_TRUE(lobby.linked()) << lobby.status.title << " / " << lobby.status.detail;
    }
};

// Drives the lobby from linking to leaving a party, then compares the service's log with the full
// list of twelve requests. The list includes the reads the lobby starts by itself, so an extra or
// missing follow-up fails too.
TEST(CommunityLobbyLoopback, EveryKindSendsItsExactRequest) {
    Loopback t;
    t.link();
    // Copied because the view refers to text held by the session, and the token is needed again at
    // the end for the expected headers.
    const std::string token(t.lobby.session->access_token.view());
    EXPECT_EQ(token.size(), 48u);
    EXPECT_EQ(t.lobby.status.detail, "1 COMPATIBLE SERVER(S)");
    auto& host = t.headless.host();
    t.lobby.authenticated_start(host, CommunityRequestKind::CreateParty,
                                drav_host_api::CommunityHttpMethod::Post, "/api/v1/party", {},
                                "CREATING FRIEND PARTY");
    t.settle();
    t.settle();  // the directory read that follows
    ASSERT_TRUE(t.lobby.party);
    // A copy, since leaving clears the party while the code is still needed for the expected join
    // body.
    const std::string invite = t.lobby.party->invite_code;
    t.lobby.join_party(host, invite);
    t.settle();
    t.settle();
    t.lobby.place_party(host);
    // One wait is enough here: a placement is not followed by a directory read, as the expected
    // list shows.
    t.settle();
    EXPECT_EQ(t.lobby.status.title, "PARTY PLACED");
    t.lobby.authenticated_start(host, CommunityRequestKind::PlacementStatus,
                                drav_host_api::CommunityHttpMethod::Get, "/api/v1/party/placement",
                                {}, "CHECKING PARTY PLACEMENT");
    t.settle();
    EXPECT_TRUE(t.lobby.placement);
    t.lobby.authenticated_start(host, CommunityRequestKind::LeaveParty,
                                drav_host_api::CommunityHttpMethod::Delete, "/api/v1/party", {},
                                "LEAVING FRIEND PARTY");
    t.settle();
    t.settle();
    EXPECT_FALSE(t.lobby.party);

    // The same line is expected for all five directory reads, with one required slot each time.
    const std::string directory =
        "GET /api/v1/servers?protocolVersion=19&buildId=drav-alpha-0.1.7-p18"
        "&rulesetId=power-grid-v1&requiredSlots=1";
    struct Expected {
        std::string line;
        // True for the party and placement requests. The directory and the device session must go
        // out without the token, even when the lobby is already linked.
        bool bearer;
        std::string body;
    };
    const std::vector<Expected> expected{
        {directory, false, ""},
        {"POST /api/v1/device-sessions", false,
         R"({"code":"ABCD2345","deviceName":"Dravmark Game Client"})"},
        {"GET /api/v1/party", true, ""},
        {directory, false, ""},
        {"POST /api/v1/party", true, ""},
        {directory, false, ""},
        {"POST /api/v1/party/join", true, "{\"inviteCode\":\"" + invite + "\"}"},
        {directory, false, ""},
        {"POST /api/v1/party/placement", true,
         R"({"partyRevision":1,"protocolVersion":19,"buildId":"drav-alpha-0.1.7-p18","rulesetId":"power-grid-v1"})"},
        {"GET /api/v1/party/placement", true, ""},
        {"DELETE /api/v1/party", true, ""},
        {directory, false, ""},
    };
    const auto requests = t.service.requests();
    // Stops on a different count, since the loop below indexes both lists.
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].line);
        EXPECT_EQ(requests[i].line, expected[i].line);
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_TRUE(requests[i].header("Accept").has_value());
        // Both sides are optionals, so a request without a token must have no Authorization header
        // at all.
        EXPECT_EQ(
            requests[i].header("Authorization"),
            expected[i].bearer ? std::optional<std::string>("Bearer " + token) : std::nullopt);
        // The header must be there exactly when there is a body; creating a party is a POST
        // without either.
        EXPECT_EQ(requests[i].header("Content-Type").has_value(), !expected[i].body.empty());
    }
}

// One linked lobby goes through all faults in turn. Each fault is set, a request meets it, the
// status is compared, and the fault is cleared so that it cannot reach a later case.
TEST(CommunityLobbyLoopback, FaultsGiveTheirStatuses) {
    Loopback t;
    t.link();
    auto& host = t.headless.host();
    const std::string mismatch = "COMMUNITY CONTRACT MISMATCH";
    struct Case {
        const char* route;
        const char* fault;
        std::string title;
        std::string detail;  // empty: not checked
    };
    // The rows fall into three groups. Bodies that break the document rules give the mismatch
    // title, the answers 400 and 302 both count as a rejected request, and an oversized or stalled
    // answer reads as an unavailable network.
    const std::vector<Case> cases{
        {"party-get", "V1", mismatch, ""},
        {"party-get", "extra-key", mismatch, ""},
        {"party-get", "duplicate-key", mismatch, ""},
        {"party-create", "revision-0", mismatch, ""},
        {"party-create", "revision-1.0", mismatch, ""},
        {"party-create", "seven-members", mismatch, ""},
        {"party-get", "400-bad", "COMMUNITY REQUEST REJECTED", "THE SERVICE REJECTED THIS REQUEST"},
        {"party-get", "302", "COMMUNITY REQUEST REJECTED", "THE SERVICE REJECTED THIS REQUEST"},
        {"party-get", "big", "OFFICIAL NETWORK UNAVAILABLE",
         "REQUEST FAILED; LAN AND DIRECT PLAY REMAIN AVAILABLE"},
        {"party-get", "stall", "OFFICIAL NETWORK UNAVAILABLE",
         "REQUEST FAILED; LAN AND DIRECT PLAY REMAIN AVAILABLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.fault);
        t.service.fault(c.route, c.fault);
        // Only this route needs a POST. The others are reached through open, which refreshes the
        // party when the lobby is linked.
        if (std::string_view(c.route) == "party-create") {
            t.lobby.authenticated_start(host, CommunityRequestKind::CreateParty,
                                        drav_host_api::CommunityHttpMethod::Post, "/api/v1/party",
                                        {}, "CREATING FRIEND PARTY");
        } else {
            t.lobby.open(host);  // linked: the party refresh
        }
        // The wait ends after 15 s, so the stalled request has to be given up by the worker within
        // that time.
        t.settle();
        EXPECT_EQ(t.lobby.status.title, c.title);
        if (!c.detail.empty()) {
            EXPECT_EQ(t.lobby.status.detail, c.detail);
        }
        // None of these faults may cost the player the link; only the 401 at the end does.
        EXPECT_TRUE(t.lobby.linked());
        t.service.fault(c.route, "none");
    }

    // The placement's faults: two tickets, an upper-case key, a draining server.
    t.lobby.authenticated_start(host, CommunityRequestKind::CreateParty,
                                drav_host_api::CommunityHttpMethod::Post, "/api/v1/party", {},
                                "CREATING FRIEND PARTY");
    t.settle();
    t.settle();
    // Placing needs a party, and this create runs with its fault cleared, so a missing party here
    // means that the lobby did not recover from the cases above.
    ASSERT_TRUE(t.lobby.party);
    for (const char* fault : {"two-tickets", "upper-key", "draining"}) {
        SCOPED_TRACE(fault);
        t.service.fault("placement-post", fault);
        t.lobby.place_party(host);
        t.settle();
        EXPECT_EQ(t.lobby.status.title, mismatch);
        // A refused document must leave no placement behind, not even the parts that were valid.
        EXPECT_FALSE(t.lobby.placement);
    }
    t.service.fault("placement-post", "none");

    // A draining directory keeps nothing.
    t.service.fault("servers", "draining");
    t.lobby.load_servers(host);
    t.settle();
    // The directory itself is accepted here, but a draining server does not count as compatible.
    // The empty result is then shown as an error.
    EXPECT_EQ(t.lobby.status.detail, "0 COMPATIBLE SERVER(S)");
    EXPECT_TRUE(t.lobby.status.error);

    // 401 ends the link.
    t.service.fault("party-get", "401");
    // Still linked at this point, so opening sends the party refresh that meets the 401. Unlike a
    // 400, this answer removes the session.
    t.lobby.open(host);
    t.settle();
    EXPECT_EQ(t.lobby.status.title, "PLAYER LINK EXPIRED");
    EXPECT_FALSE(t.lobby.linked());
}

}  // namespace

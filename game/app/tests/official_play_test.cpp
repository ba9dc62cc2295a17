// Official play end to end on the headless host's real community HTTP worker and UDP transport:
// the service stand-in (tools/oracles/http_community_server.py in its api mode) links the device
// and places a solo party on an official game server stand-in (tools/oracles/official_server.py)
// that is started with the ticket and packet key the placement issued. The player's choices are
// the official-play screen's own options, activated as Enter activates them. The screen reaches
// its connected line; against a game server that never answers, the bounded handshakes end on
// the recovery surface, whose "Try again" starts a second attempt.

#include "drav_game_product/official_play.h"
#include "drav_client/client_application.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/frontend/official.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/frontend_scenario.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_product/match_session.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "forwarding_product_host.h"
#include "headless_test_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using drav_game_product::FrontendScreen;
using drav_game_product::GameApplication;
using drav_game_product::frontend::FrontendAction;
using drav_game_product::frontend::OfficialOption;
using drav_game_product::frontend::OfficialRequestKind;

constexpr std::string_view kConnecting = "Connecting securely to your game server\u2026";
constexpr std::string_view kPreparing =
    "Connected. Preparing the arena and waiting for your player slot\u2026";

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// A UDP port on the loopback nobody holds right now.
std::uint16_t free_udp_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void send_quit(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::sendto(fd, "quit", 4, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
}

// A Python stand-in on its own thread, started with `args`; it publishes its port in
// `port_file` once it listens.
class Script {
  public:
    Script(std::string script, std::vector<std::string> args,
           const std::filesystem::path& port_file) {
        thread_ = std::thread([this, script = std::move(script), args = std::move(args)] {
            result_ = drav_test::run_python(script, args);
        });
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(port_file)) {
                port_ = static_cast<std::uint16_t>(std::stoul(read_text(port_file)));
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << script << " did not start";
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    // Waits for the script to end; `stop` asks it to.
    void finish(const std::function<void()>& stop) {
        if (!thread_.joinable()) return;
        stop();
        thread_.join();
        EXPECT_EQ(result_.status, 0) << result_.err;
    }
    ~Script() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return port_; }

  private:
    std::thread thread_;
    drav_test::PythonResult result_;
    std::uint16_t port_ = 0;
};

// The issued ticket of one member, as the service stand-in wrote it down.
struct Issued {
    std::string ticket;
    std::string packet_key;
    std::uint16_t port = 0;
};

std::optional<std::string> json_text(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\": \"";
    const auto start = line.find(marker);
    if (start == std::string::npos) return std::nullopt;
    const auto from = start + marker.size();
    return line.substr(from, line.find('"', from) - from);
}

std::vector<Issued> issued_tickets(const std::filesystem::path& path) {
    std::vector<Issued> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto ticket = json_text(line, "ticket");
        const auto key = json_text(line, "packetKey");
        const auto port = line.find("\"port\": ");
        if (!ticket || !key || port == std::string::npos) continue;
        out.push_back(
            {*ticket, *key, static_cast<std::uint16_t>(std::stoul(line.substr(port + 8)))});
    }
    return out;
}

class OfficialPlay : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory's one server is the game server stand-in's port.
        game_port_ = free_udp_port();
        const std::filesystem::path fixtures = drav_test::source_path(
            "game/products/drav-game-product/tests/community/service_fixtures");
        std::filesystem::create_directories(folder_.file("fixtures"));
        std::filesystem::copy_file(fixtures / "codes.json", folder_.file("fixtures/codes.json"));
        std::string servers = read_text(fixtures / "servers.json");
        const auto at = servers.find("47071");
        ASSERT_NE(at, std::string::npos);
        servers.replace(at, 5, std::to_string(game_port_));
        std::ofstream(folder_.file("fixtures/servers.json")) << servers;

        service_.emplace(
            "http_community_server.py",
            std::vector<std::string>{"serve", folder_.file("service.port").string(),
                                     folder_.file("requests.log").string(),
                                     folder_.file("service.stop").string(), "--timeout", "240",
                                     "--api", folder_.file("fixtures").string(), "--tickets",
                                     folder_.file("tickets.jsonl").string()},
            folder_.file("service.port"));
        ASSERT_NE(service_->port(), 0);

        drav_game_product::GameLaunch launch;
        launch.community = drav_game_product::CommunityLaunch{
            "http://127.0.0.1:" + std::to_string(service_->port()), 1, false};
        ASSERT_EQ(app_.configure_game_network_launch(host_, std::move(launch)), 0);
        const auto client = app_.client().initialize(host_);
        ASSERT_TRUE(client.has_value()) << client.error();
    }

    void TearDown() override {
        app_.shutdown(host_);
        if (game_) game_->finish([&] { send_quit(game_->port()); });
        if (service_) {
            service_->finish([&] { std::ofstream(folder_.file("service.stop")) << "stop\n"; });
        }
    }

    // One frame of `dt` seconds: the client and its network, then the official-play step; then
    // a little wall time for the stand-ins to answer.
    void frame(float dt = 1.0f / 60.0f) {
        const auto client = app_.client().update(host_, time_, dt);
        ASSERT_TRUE(client.has_value()) << client.error();
        const auto official = app_.advance_official_play(
            host_, dt,
            drav_game_product::official_health_of(app_.client().rendered_network_health()));
        ASSERT_TRUE(official.has_value()) << official.error();
        time_ += dt;
        headless_.advance();
        std::this_thread::sleep_for(5ms);
    }

    // Frames until `done` holds, at most `limit` of them; false when it never held.
    bool frames_until(const std::function<bool()>& done, int limit, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            frame(dt);
            if (::testing::Test::HasFatalFailure()) return false;
        }
        return done();
    }

    // Activates the official-play screen's option as the Enter key does.
    void activate(OfficialOption option) {
        auto& frontend = app_.frontend().screens();
        const auto options = frontend.official_options();
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i].first == option) index = i;
        ASSERT_TRUE(index.has_value()) << "option " << static_cast<int>(option) << " not offered";
        frontend.selected_option = static_cast<std::uint32_t>(*index);
        const auto applied = app_.apply_frontend_action(host_, frontend.activate_official());
        ASSERT_TRUE(applied.has_value()) << applied.error();
    }

    // The screen's text as the player reads it.
    drav_game_product::frontend::OfficialView view() {
        return drav_game_product::frontend::OfficialView::from_frontend(app_.frontend().screens(),
                                                                        false, std::nullopt);
    }

    // Opens official play, links with the fixture's code typed into the field, and asks for
    // quick play; answers the placement the stand-in issued.
    Issued link_and_quick_play() {
        // As the title's "OFFICIAL SERVERS" does: the screen, then the lobby's opening.
        app_.frontend().screens().set_screen(FrontendScreen::Official);
        const auto opened =
            app_.apply_frontend_action(host_, FrontendAction::official(OfficialRequestKind::Open));
        EXPECT_TRUE(opened.has_value());
        EXPECT_TRUE(frames_until([&] { return !app_.official_play().lobby().busy(); }, 600));
        app_.frontend().screens().code_entry = "abcd2345";
        activate(OfficialOption::LinkDevice);
        EXPECT_TRUE(frames_until(
            [&] {
                return app_.official_play().lobby().session.has_value() &&
                       !app_.official_play().lobby().busy();
            },
            600));
        activate(OfficialOption::QuickPlay);
        // The hand-off comes in the frame of the placement answer.
        EXPECT_TRUE(frames_until(
            [&] {
                return !issued_tickets(folder_.file("tickets.jsonl")).empty() &&
                       app_.match_session().network_kind() == 3;
            },
            600));
        const auto issued = issued_tickets(folder_.file("tickets.jsonl"));
        return issued.empty() ? Issued{} : issued.back();
    }

    void start_game_server(const Issued& issued, std::vector<std::string> options) {
        std::vector<std::string> args{"--packet-key", issued.packet_key,
                                      "--port",       std::to_string(issued.port),
                                      "--ticket",     issued.ticket,
                                      "--port-file",  folder_.file("game.port").string(),
                                      "--log",        folder_.file("game.log").string(),
                                      "--duration",   "120"};
        args.insert(args.end(), options.begin(), options.end());
        game_.emplace("official_server.py", std::move(args), folder_.file("game.port"));
    }

    std::vector<std::string> game_log_lines(std::string_view event) const {
        std::vector<std::string> out;
        std::ifstream in(folder_.file("game.log"));
        for (std::string line; std::getline(in, line);)
            if (line.find("\"event\": \"" + std::string(event) + "\"") != std::string::npos)
                out.push_back(line);
        return out;
    }

    drav_test::TempDir folder_;
    drav_headless::HeadlessTestHost headless_{drav_entry_abi::kCapabilityPhysics |
                                              drav_entry_abi::kCapabilityNetwork |
                                              drav_entry_abi::kCapabilityCommunityHttp};
    drav_lan_test::ForwardingProductHost host_{headless_.host(), {}};
    GameApplication app_;
    std::optional<Script> service_;
    std::optional<Script> game_;
    std::uint16_t game_port_ = 0;
    double time_ = 0.0;
};

TEST_F(OfficialPlay, QuickPlayReachesTheIssuedGameServerAndTheConnectedLine) {
    const Issued issued = link_and_quick_play();
    ASSERT_FALSE(issued.ticket.empty());
    EXPECT_EQ(issued.port, game_port_);
    // The hand-off came in the frame of the placement answer: attempt 1, connecting.
    EXPECT_EQ(app_.official_play().lobby().quick_play_attempts, 1u);
    EXPECT_EQ(app_.match_session().network_kind(), 3);
    EXPECT_EQ(app_.frontend().screens().current_screen(), FrontendScreen::OfficialPlay);
    EXPECT_EQ(app_.frontend().screens().official_message, kConnecting);

    start_game_server(issued, {"--admitted"});
    ASSERT_NE(game_->port(), 0);
    ASSERT_TRUE(
        frames_until([&] { return app_.frontend().screens().official_message == kPreparing; }, 600))
        << app_.frontend().screens().official_message << "\n"
        << read_text(folder_.file("game.log")) << "\nstate "
        << static_cast<int>(app_.client().rendered_network_health().state) << "\n"
        << headless_.log_text();
    EXPECT_EQ(app_.frontend().screens().current_screen(), FrontendScreen::OfficialPlay);
    EXPECT_EQ(view().status, kPreparing);
    EXPECT_EQ(app_.client().rendered_network_health().quick_play_attempt,
              std::optional<std::uint64_t>(1));
    // The server took hellos with the issued ticket and proof, and no other.
    const auto hellos = game_log_lines("hello");
    ASSERT_FALSE(hellos.empty());
    for (const auto& hello : hellos) {
        EXPECT_NE(hello.find("\"proof\": \"ok\""), std::string::npos) << hello;
        EXPECT_NE(hello.find("\"ticket\": \"issued\""), std::string::npos) << hello;
    }
    EXPECT_EQ(game_log_lines("established").size(), 1u);
}

TEST_F(OfficialPlay, ASilentGameServerEndsOnTheRecoverySurfaceAndTryAgainStartsAttempt2) {
    const Issued issued = link_and_quick_play();
    ASSERT_FALSE(issued.ticket.empty());
    start_game_server(issued, {"--silent"});
    // Four handshakes with their pauses: some 15 s of frames at a quarter second each.
    ASSERT_TRUE(frames_until(
        [&] { return app_.frontend().screens().quick_play_recovery.has_value(); }, 400, 0.25f));
    EXPECT_EQ(app_.frontend().screens().current_screen(), FrontendScreen::Official);
    EXPECT_EQ(view().title, "Couldn't join the server");
    EXPECT_EQ(app_.frontend().screens().status_line,
              "QUICK PLAY STOPPED // SECURE SESSION COULD NOT BE ESTABLISHED AFTER BOUNDED "
              "RETRIES");
    EXPECT_EQ(app_.frontend().screens().quick_play_recovery->code, "secure-bootstrap-timeout");
    EXPECT_EQ(app_.match_session().network_kind(), 0);
    EXPECT_GE(game_log_lines("hello").size(), 4u);

    // "Try again": a fresh placement and a second attempt on it.
    const std::size_t placed = issued_tickets(folder_.file("tickets.jsonl")).size();
    activate(OfficialOption::RetryQuickPlay);
    ASSERT_TRUE(frames_until(
        [&] { return issued_tickets(folder_.file("tickets.jsonl")).size() > placed; }, 600));
    EXPECT_TRUE(frames_until([&] { return app_.match_session().network_kind() == 3; }, 60));
    EXPECT_EQ(app_.official_play().lobby().quick_play_attempts, 2u);
    EXPECT_EQ(app_.client().rendered_network_health().quick_play_attempt,
              std::optional<std::uint64_t>(2));
    EXPECT_FALSE(app_.frontend().screens().quick_play_recovery.has_value());
    EXPECT_EQ(app_.frontend().screens().official_message, kConnecting);
}

// The screenshot scenarios preset the official-play screen with the lobby's fixed content.
TEST(OfficialPlayScenarios, TheScreenshotScenariosPresetTheScreen) {
    using drav_game_product::FrontendScenario;
    using drav_game_product::FrontendScenarioKind;
    using drav_game_product::frontend::OfficialCodeField;
    struct Row {
        FrontendScenarioKind kind;
        std::string title;
        std::string status;
        std::vector<std::string> buttons;  // each must be offered
        OfficialCodeField field;
    };
    const std::vector<Row> rows = {
        {FrontendScenarioKind::CommunityDeviceCode,
         "",
         "",
         {"Paste code", "Link profile", "Refresh servers", "Back to main menu"},
         OfficialCodeField::DeviceLink},
        {FrontendScenarioKind::CommunityPartyCode,
         "",
         "",
         {"Paste code", "Join with party code", "Back to official play"},
         OfficialCodeField::PartyInvite},
        {FrontendScenarioKind::CommunityQuickError,
         "Couldn't join the server",
         "",
         {"Try again"},
         OfficialCodeField::None},
        {FrontendScenarioKind::CommunityQuickProgress,
         "",
         std::string(kConnecting),
         {},
         OfficialCodeField::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        drav_headless::HeadlessTestHost headless;
        drav_lan_test::ForwardingProductHost host{headless.host(), {}};
        GameApplication app;
        drav_game_product::GameLaunch launch;
        launch.scenario = *FrontendScenario::plain(row.kind);
        ASSERT_EQ(app.configure_game_network_launch(host, std::move(launch)), 0);
        const auto& frontend = app.frontend().screens();
        EXPECT_EQ(frontend.current_screen(), FrontendScreen::OfficialPlay);
        // The fixed content stands in for the lobby: never the "unavailable" screen.
        ASSERT_TRUE(frontend.community.has_value());
        const auto view = drav_game_product::frontend::OfficialView::from_frontend(
            frontend, frontend.official.party_code_entry_open, std::nullopt);
        EXPECT_NE(view.title, "Official play is unavailable");
        if (!row.title.empty()) {
            EXPECT_EQ(view.title, row.title);
        }
        if (!row.status.empty()) {
            EXPECT_EQ(view.status, row.status);
        }
        EXPECT_EQ(view.code_field, row.field);
        for (const auto& label : row.buttons) {
            const bool offered = std::any_of(view.actions.begin(), view.actions.end(),
                                             [&](const auto& b) { return b.label == label; });
            EXPECT_TRUE(offered) << label;
        }
        app.shutdown(host);
    }
}

}  // namespace

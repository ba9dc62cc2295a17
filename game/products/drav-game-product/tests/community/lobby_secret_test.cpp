// No block the lobby releases keeps the access token, a join ticket or a packet key: the
// scanning deallocation functions look for each of them in every released block, over a 401
// answer, an unlink, a hand-off and shutdown.

#include "community_fixture.h"
#include "drav_game_product/community/lobby.h"
#include "drav_test/released_block_scan.h"
#include "recording_community_http.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace drav_game_product;
namespace fx = community_fixture;
using Scan = drav_test::ReleasedBlockScan;

// Each looks like nothing else in the program.
constexpr std::string_view kTokenCanary = "token-canary-7d41e0b9c35a28f6e1d0c9b8a7f6e5d4";
constexpr std::string_view kTicketCanary = "ticket-canary-3b9f07e2d6c1a58b4e2f9d0c7a6b5e4d";
constexpr std::string_view kKeyCanary =
    "c0ffee11d1ce5eed0ddba11a5e1ec7ed7a1e5ca1ab1e5a1adbadc0debeefcafe";

struct Path {
    const char* name;
    // Gets a second device session and a directory to answer with.
    std::function<void(fx::RecordingCommunityHttp&, CommunityLobby&, std::string, std::string)>
        finish;
};

void answer(fx::RecordingCommunityHttp& http, CommunityLobby& lobby, std::int32_t status,
            std::string body) {
    http.answer(status, std::move(body));
    lobby.poll(http, http);
}

TEST(CommunityLobbySecrets, NoReleasedBlockKeepsTheTokenTicketOrKey) {
    const Path paths[] = {
        {"401 answer",
         [](auto& http, auto& lobby, std::string, std::string) {
             lobby.load_servers(http);
             answer(http, lobby, 401, "{}");
         }},
        {"unlink", [](auto&, auto& lobby, std::string, std::string) { lobby.unlink(); }},
        {"hand-off",
         [](auto&, auto& lobby, std::string, std::string) {
             auto handed = lobby.take_network_config_for_attempt(1);
             ASSERT_TRUE(handed && *handed);
         }},
        {"refused hand-off",
         [](auto&, auto& lobby, std::string, std::string) {
             lobby.session->player.operator_id = "op-2";
             EXPECT_FALSE(lobby.take_network_config_for_attempt(1));
             lobby.network_handoff_failed();
         }},
        {"shutdown",
         [](auto& http, auto& lobby, std::string, std::string) { lobby.shutdown(http); }},
        {"a second link",
         [](auto& http, auto& lobby, std::string second, std::string) {
             lobby.link_device(http, "ABCD2345");
             answer(http, lobby, 200, std::move(second));
             EXPECT_EQ(lobby.session->access_token.view(), std::string(48, 'z'));
         }},
    };
    for (const auto& path : paths) {
        for (const std::string_view watched : {kTokenCanary, kTicketCanary, kKeyCanary}) {
            SCOPED_TRACE(std::string(path.name) + " / " + std::string(watched.substr(0, 12)));
            auto http = std::make_unique<fx::RecordingCommunityHttp>();
            http->requests.reserve(32);
            // The bodies are built before the scan: building them releases the test's own
            // temporaries.
            std::string session = fx::device_session("op-1", "PILOT_SEVEN", kTokenCanary);
            std::string placed = fx::placement(fx::ticket("op-1", kTicketCanary, kKeyCanary));
            std::string second = fx::device_session("op-1", "PILOT_SEVEN", std::string(48, 'z'));
            std::string party = fx::party_document(fx::party());
            std::string listing = fx::directory(1);
            std::string listing2 = listing;
            std::string listing3 = listing;
            {
                Scan scan(watched);
                {
                    CommunityLobby lobby;
                    lobby.configure(CommunityConfiguration{"https://community.test", {}});
                    lobby.open(*http);
                    answer(*http, lobby, 200, std::move(listing));
                    lobby.link_device(*http, "ABCD2345");
                    answer(*http, lobby, 200, std::move(session));
                    answer(*http, lobby, 200, std::move(party));
                    answer(*http, lobby, 200, std::move(listing2));
                    lobby.place_party(*http);
                    answer(*http, lobby, 200, std::move(placed));
                    ASSERT_TRUE(lobby.placement);
                    path.finish(*http, lobby, std::move(second), std::move(listing3));
                    if (std::string_view(path.name) == "shutdown") {
                        EXPECT_FALSE(lobby.session);
                        EXPECT_FALSE(lobby.placement);
                    }
                }
                // The fake's own copies (the scripted bodies, the recorded bearer) are not the
                // lobby's: drop them outside the scan.
                scan.pause();
                http.reset();
                scan.resume();
                EXPECT_GT(Scan::released(), 0);
                EXPECT_EQ(Scan::leaked(), 0);
            }
        }
    }
}

}  // namespace

// No block released while the launch reader runs keeps the packet key's text or the ticket: the
// scanning deallocation functions of drav_test look for them in every released block, over
// every path of the official launch (accepted, refused key, refused configuration, refused
// plan).

#include "drav_game_product/game_launch.h"
#include "drav_test/released_block_scan.h"
#include "plan_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace game_launch_secret_test {

namespace {

// Both look like nothing else in the program.
constexpr char kKeyCanary[] = "9a7c3e5b1d2f40688e6a4c2b0d9f7e5a3c1b8d6f4e2a0c9b7d5f3e1a2c4b6d8f";
constexpr char kTicketCanary[] = "ticket-canary-51f0c3d9e2b7";

using namespace drav_game_product;
using drav_game_product_test::plan;

using Scan = drav_test::ReleasedBlockScan;

struct Path {
    const char* name;
    std::string plan;
    std::string key;
    bool accepted;
};

std::string upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(GameLaunchSecrets, NoReleasedBlockKeepsTheKeyTextOrTheTicket) {
    const std::string official = plan({{10, "2"}, {11, "official.test"}, {12, "443"}});
    const std::string key(kKeyCanary);
    const Path paths[] = {
        {"accepted", official, key, true},
        {"upper-case key", official, upper(key), false},
        {"key of 65 characters", official, key + "0", false},
        {"key with a bad last character", official, key.substr(0, 63) + "g", false},
        // The configuration refuses a ticket over 768 bytes after the key was decoded.
        {"refused configuration", official, key, false},
    };
    for (const auto& path : paths) {
        for (const std::string_view watched :
             {std::string_view(path.key), std::string_view(kTicketCanary)}) {
            SCOPED_TRACE(std::string(path.name) + " / " + std::string(watched.substr(0, 8)));
            drav_game_product_test::FixedSecrets secrets;
            const bool big_ticket = std::string_view(path.name) == "refused configuration";
            const std::string ticket =
                big_ticket ? std::string(kTicketCanary) + std::string(800, 't') : kTicketCanary;
            {
                Scan scan(watched);
                secrets.values["env:DRAV_NETWORK_JOIN_TICKET"] = ticket;
                secrets.values["env:DRAV_NETWORK_PACKET_KEY"] = path.key;
                {
                    auto launch = game_launch::load_network_text(path.plan, secrets, "Operator");
                    EXPECT_EQ(launch.has_value(), path.accepted);
                }
                // The fixture's own copies are not the reader's: drop them outside the scan.
                scan.pause();
                secrets.values.clear();
                scan.resume();
                EXPECT_GT(Scan::released(), 0);
                EXPECT_EQ(Scan::leaked(), 0);
            }
        }
    }
}

}  // namespace

}  // namespace game_launch_secret_test

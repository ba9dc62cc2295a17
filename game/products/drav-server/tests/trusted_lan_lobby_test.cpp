// The lobby every client sees: the names under which bots fill the seats no player holds.

#include "drav_gameplay/player_control.h"
#include "drav_server/trusted_lan/lobby.h"
#include "trusted_lan_fixture.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace trusted_lan_lobby_test {

namespace {

using namespace drav_lan_server_test;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(TrustedLanLobby, EveryBotOfTheLargestMatchHasANameOfItsOwnThatNamesNoShip) {
    // The ship's frame and its class, as the archive and the logs spell them.
    const std::string ship_names[] = {
        lower(drav_gameplay::to_string(drav_gameplay::ShipFrameId::ZozerarariV2)), "zozerarari",
        "vu-r2"};
    for (const std::uint8_t per_team : {std::uint8_t{12}, std::uint8_t{6}, std::uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(per_team));
        LanServer lan(per_team);
        const auto lobby = drav_server::trusted_lan::lobby::map_lobby(
            lan.runtime, lan.server.configuration, lan.server.lifecycle, lan.server.sessions,
            lan.server.local_peer);
        ASSERT_TRUE(lobby);
        const auto slots = lobby->slots();
        ASSERT_EQ(slots.size(), 2u * per_team);
        std::set<std::string> seen;
        for (const auto& slot : slots) {
            const std::string name(slot.display_name.as_str());
            SCOPED_TRACE(name);
            EXPECT_EQ(slot.controller, drav_protocol::LobbyController::Bot);
            EXPECT_TRUE(seen.insert(name).second) << "a second bot is named " << name;
            for (const auto& ship : ship_names)
                EXPECT_EQ(lower(name).find(ship), std::string::npos);
        }
    }
}

}  // namespace

}  // namespace trusted_lan_lobby_test

#pragma once
// One frame of player input for the front end's tests: pressed actions, analog values, typed
// code points, a pointer release at a window point, and discovered LAN servers.

#include "drav_client_network/client_network.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace frontend_test {

using drav_player_input::DravAction;

struct Click {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 2048;
    std::uint32_t height = 1152;
};

struct FrameInput {
    drav_player_input::ActionSnapshot actions;
    drav_host_api::PhysicalInputSnapshot input;
    std::vector<drav_client_network::RenderedLanServer> lan;

    drav_game_product::frontend::FrontendFrame frame() const { return {actions, input, lan}; }
};

FrameInput press(std::initializer_list<DravAction> pressed);
FrameInput typed(std::u32string_view text);
FrameInput click(Click at);
FrameInput values(std::initializer_list<std::pair<DravAction, float>> analog);
// `count` servers named "Host {i}" on 10.0.0.{i}:4700{i}, each 2 of 12 players on "arena-{i}".
std::vector<drav_client_network::RenderedLanServer> lan_servers(std::size_t count);

}  // namespace frontend_test

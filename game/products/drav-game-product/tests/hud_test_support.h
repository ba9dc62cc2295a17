#pragma once
// Builders shared by the game-control and HUD tests: lobby rosters, replicated and strategic
// states, and lookups into a frame's UI paint list.

#include "arena_data/tables.h"
#include "drav_presentation/ui_paint.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/strategic_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drav_game_product::match_ui {
class MatchUi;
}

namespace hud_test {

struct Slot {
    Slot(std::uint8_t team_ = 1, bool human_ = true, bool ready_ = false, std::string name_ = {})
        : team(team_), human(human_), ready(ready_), name(std::move(name_)) {}

    std::uint8_t team = 1;  // 1 or 2
    bool human = true;
    bool ready = false;
    std::string name;  // empty: "Pilot <id>"
};

// A roster with slot i holding player i.
drav_protocol::LobbyState lobby(const std::vector<Slot>& slots,
                                drav_protocol::LobbyPhase phase = drav_protocol::LobbyPhase::Lobby,
                                std::uint32_t countdown = 0,
                                drav_protocol::LobbyIntermissionState intermission =
                                    drav_protocol::LobbyIntermissionState::Waiting,
                                std::string_view arena = "iron-meridian");

drav_protocol::ReplicatedShip ship(const drav_protocol::ReplicatedShip::Fields& fields);
drav_protocol::ReplicatedShip ship(std::uint8_t player);
drav_protocol::WorldFrame world(const std::vector<drav_protocol::ReplicatedShip>& ships);

drav_protocol::StrategicShip strategic_ship(std::string_view actor, std::uint8_t team);
drav_protocol::StrategicDeployable deployable(std::int64_t id, std::string_view operator_actor,
                                              std::uint8_t team, std::int32_t x, std::int32_t z,
                                              std::int32_t y = 0);
drav_protocol::StrategicState strategic(
    const std::vector<drav_protocol::StrategicSocketState>& sockets,
    const std::vector<drav_protocol::StrategicShip>& ships = {},
    const std::vector<drav_protocol::StrategicDeployable>& deployables = {},
    std::optional<drav_protocol::StrategicState::Match> match = std::nullopt);
drav_protocol::StrategicState::Match match_header();
// The arena's two hangars: team A's rooted at socket `root_a`, team B's at `root_b`.
void place_hangars(arena_data::PreparedArenaData& arena, std::uint32_t root_a,
                   std::uint32_t root_b);
drav_protocol::StrategicSocketState powered_socket(std::uint8_t team);

const drav_presentation::UiPaintCommand* find(const drav_presentation::UiPaintList& list,
                                              std::uint64_t key);
// The text of the command with `key`, or "<none>".
std::string text_of(const drav_presentation::UiPaintList& list, std::uint64_t key);
drav_presentation::PixelRect rect_of(const drav_presentation::UiPaintList& list, std::uint64_t key);
std::uint32_t color_of(const drav_presentation::UiPaintList& list, std::uint64_t key);

// An empty paint list with room for one frame of the overlay.
drav_presentation::UiPaintList fresh_list();

// The names the HUD tests use unqualified: `using namespace hud_test::names;`.
namespace names {
namespace mu = drav_game_product::match_ui;
using drav_presentation::PixelRect;
using drav_presentation::UiPaintList;
using hud_test::color_of;
using hud_test::find;
using hud_test::fresh_list;
using hud_test::rect_of;
using hud_test::text_of;
using mu::MatchUi;
}  // namespace names

}  // namespace hud_test

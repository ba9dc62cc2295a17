#pragma once
// The application's rules that need no running host: the pilot's block reason, the arena frame's
// hold and withholding, the title's overview camera, the lines the arena activation and the title
// cinematic write, the hosted part of the world presentation step, the settings screen's profile
// save and graphics cycling, and the client network's health as official play reads it. The
// components and the frame call them; tests check them over plain values.

#include "drav_game_product/live_frame_records.h"
#include "drav_game_product/loading_status.h"
#include "drav_host_api/presentation_surface.h"
#include "drav_presentation/scene.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_host_api {
class PreferenceStore;
class LogSink;
}  // namespace drav_host_api
namespace drav_client_network::client_network {
struct RenderedNetworkHealth;
}
namespace drav_server::rendered {
class RenderedServerAuthorityError;
}

namespace drav_game_product {

struct GameArenaCandidate;

// The client application's pilot routing input: 255 routes to the ship, 1 to 5 name a block.
struct PilotState {
    bool map_mismatch = false;  // front end shows a menu, or the server's map is not ours
    bool modal = false;
    bool received = false;
    bool session = false;
    bool out_of_play = false;
    bool placing = false;
};
std::uint8_t pilot_block_reason(const PilotState& state) noexcept;
// Whether a remote connection carries the player's commands: a LAN or official session that is
// live or only stalled. Connecting, waiting for the map and interrupted sessions do not.
bool pilot_session(
    const drav_client_network::client_network::RenderedNetworkHealth& health) noexcept;

// The hold flag of the arena frame: the front end shows a status, or the map is not ready.
// `map_status` is the client map control's status (none when it has none), `ready` whether that
// status is its ready state.
bool presentation_hold(bool frontend_status, bool has_map_status, bool ready,
                       bool server_map_check) noexcept;

// Whether the arena frame goes out as its interface alone: while the presentation holds, and
// while the client runs but no camera sees the world (the lobby's match camera before any ship is
// followed), since the host would draw the world from the last camera it was given, or its own
// default one. A stress scene brings its own camera; without the client the tooling's camera
// drives the host's.
bool arena_scene_withheld(bool hold, bool client, bool camera, bool stress_scene) noexcept;

// The rows a model's detail is measured in: the scene's, where the host draws the world in fewer
// rows than the drawable has (a software device's scaled scene), else the drawable's. A finer
// tier than those rows can show costs its triangles and shows nothing more.
std::uint32_t detail_height(const drav_host_api::DisplayMetrics& display,
                            const std::optional<drav_host_api::SceneMetrics>& scene) noexcept;

// "[arena] loaded <id>: …" for an activated candidate.
std::string loaded_arena_line(const GameArenaCandidate& candidate);

// "[title-cinematic] opened …" for a showcase setting.
std::string title_opened_line(float time_scale, bool reduced);

// The hosted part of the world presentation step: the server's state (or its error), whether
// its relay state is built, and its record of the local slot. Writes the failure lines of the
// "world-presentation" and "relay-construction" phases; 60 for either, the record's own code
// for a failed record.
std::expected<WorldPresentationResult, std::uint32_t> hosted_presentation_result(
    drav_host_api::LogSink& log, const drav_server::rendered::RenderedServerAuthorityError* error,
    bool relay_built, const WorldPresentationResult& local_record);

// Writes the encoded profile line under "player_profile_v1" when the store can take it (at most
// 2047 bytes, no byte below 32 nor 127) and answers the settings notice of the outcome.
std::string_view save_profile_line(drav_host_api::PreferenceStore& store, std::string_view line);
// The graphics quality preference (0 to 4) one step on; a preference above 4 gives 1 forwards
// and 4 backwards.
std::uint8_t cycle_graphics_quality(std::uint8_t quality, bool backwards) noexcept;

// The client network's health as the official-play steps read it: a failed official session with
// its failure code or detailed failure record, the connected phase and the attempt number.
struct OfficialHealth {
    struct Detail {
        std::string code;
        std::uint8_t retries = 0;
        std::uint16_t sent = 0;
        std::uint16_t received = 0;
        std::uint32_t elapsed_ms = 0;
        std::uint32_t silence_ms = 0;
    };
    bool failed = false;
    bool connected = false;
    std::optional<std::uint64_t> attempt;
    std::optional<std::string> code;
    std::optional<Detail> detail;
};
OfficialHealth official_health_of(
    const drav_client_network::client_network::RenderedNetworkHealth& health);

// The title overview camera of an arena of W × D cells of size S.
drav_presentation::Camera overview_camera(std::uint32_t width, std::uint32_t depth,
                                          std::uint32_t cell_size) noexcept;

}  // namespace drav_game_product

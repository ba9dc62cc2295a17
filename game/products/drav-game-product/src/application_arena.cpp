// Arena activation: a candidate becomes the current arena and is presented; the presentation's
// settings and first frame; and the arena library built from the admitted packaged catalogue.

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_game_presentation/celestial.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui/cockpit_presentation.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/scenario_runs.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "drav_game_product/tooling_component.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace drav_game_product {
namespace {

struct TerrainCounts {
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
};

}  // namespace

std::string loaded_arena_line(const GameArenaCandidate& candidate) {
    const auto& data = candidate.arena.data;
    // The main terrain is the product with the most vertices; the total counts them all.
    std::optional<TerrainCounts> main;
    TerrainCounts total;
    for (const auto& product : data.terrain_products) {
        const TerrainCounts counts{product.render.heights_millimeters.size(),
                                   product.render.triangle_indices.size() / 3};
        total.vertices += counts.vertices;
        total.triangles += counts.triangles;
        if (!main || counts.vertices > main->vertices) main = counts;
    }
    const std::string terrain =
        main ? fmt::format("{}v/{}t", main->vertices, main->triangles) : std::string("none");
    const auto& digest = candidate.arena.source_gameplay_sha256;
    return fmt::format(
        "[arena] loaded {}: {} modules, {} collision boxes; terrain={}; terrainProducts={} "
        "terrainTotal={}v/{}t; compiler={} gameplay={:02x} owner=product",
        candidate.arena.arena_id, data.modules.size(), data.collision_boxes.size(), terrain,
        data.terrain_products.size(), total.vertices, total.triangles,
        data.metadata.compiler_version, fmt::join(digest.begin(), digest.begin() + 6, ""));
}

bool GameApplication::activate_arena(const GameArenaCandidate* candidate) {
    return arena_->present(candidate, *presentation_);
}

bool GameApplication::activate_arena_for_runtime(drav_host_api::ProductHost& host,
                                                 const GameArenaCandidate* candidate) {
    if (!activate_arena(candidate)) return false;
    (void)application_log::write(host, 1, "arena", loaded_arena_line(*candidate));
    if (const auto* celestial = presentation_->celestial(); celestial != nullptr) {
        (void)application_log::write(
            host, 1, "celestial",
            drav_game_presentation::celestial::celestial_environment_log(*celestial, 15, 0));
    }
    return true;
}

std::expected<bool, std::uint32_t> GameApplication::configure_arena_presentation(
    const GameArenaCandidate* candidate, const PresentationSettings& settings) {
    const auto configured = arena_->configure(candidate, settings);
    if (!configured || !*configured) return configured;
    if (auto published = publish_arena_frame(0.0f); !published) {
        return std::unexpected(published.error());
    }
    return true;
}

std::expected<void, std::uint32_t> GameApplication::publish_arena_frame(float delta) {
    arena_presentation::ArenaFrameInputs inputs;
    const drav_ship_data::PreparedShip* ship = client_->active_ship();
    inputs.catalogue = {ship != nullptr, ship};
    inputs.catalogue_ready = ship != nullptr;
    inputs.focus_module = arena_->presentation_settings().selected_module;
    inputs.match_ui = &match_ui_->overlay();
    // Under most visual fixtures the arena is shown without its dynamic world.
    if (tooling_->keeps_dynamic_world()) inputs.world = world_.get();
    // The front end goes with every frame without a tooling state, and in a playtest that is not
    // the arena-motion fixture's. A front end off the match screen is drawn from the dynamic
    // world, so where a fixture withholds the world the front end is shown only on the match
    // screen. The deck groove fixture's views are the arena alone: no front end, and no match UI
    // either.
    const bool frontend_shown =
        !tooling_->hides_frontend() && (inputs.world != nullptr || front_->screens().screen == 6);
    inputs.front_end = frontend_shown ? &front_->screens() : nullptr;
    if (tooling_->shows_arena_alone()) inputs.match_ui_mode = 2;
    // A run's camera may walk the arena alone: no front end or match interface over it, so its
    // modules stream in and out by the viewer's distance as on the title screen.
    if (scenarios_->shows_arena_alone()) {
        inputs.front_end = nullptr;
        inputs.match_ui_mode = 2;
    }
    inputs.local_team = session_->local_team();
    if (const auto fixtures = tooling_->publication()) {
        inputs.deck_groove_module = fixtures->deck_groove_module;
        inputs.tower_screen_socket = fixtures->tower_screen_socket;
        if (const auto core = fixtures->hangar_core) {
            inputs.hangar_override = {core->hangar_index, core->health, core->second_state,
                                      core->owner, core->first_state};
        }
    }
    inputs.cockpit = &match_ui_->cockpit(*world_);
    // The capture panel's prompt names the player's recording keys.
    static const settings::SettingsKeyLabels key_labels;
    inputs.key_labels = &key_labels;
    front_->screens().capture_binding =
        settings::pack_keyboard_binding(front_->player_settings().bindings.keyboard(
            drav_player_input::DravAction::ToggleRecording));
    // The relay's current strategic view (none before the first one) draws the power grid,
    // the structures and the deployables.
    const auto& strategic = session_->relay().receiver().latest_strategic_state();
    if (auto published = presentation_->publish(strategic ? &*strategic : nullptr, delta, inputs);
        !published) {
        return std::unexpected(published.error());
    }
    return {};
}

std::expected<void, std::uint32_t> GameApplication::adopt_packaged_arena_library(
    drav_host_api::ProductHost& host, std::optional<LoadedArenaLaunch> loaded) {
    const auto adopted = arena_->adopt_library(host, std::move(loaded));
    if (!adopted) return std::unexpected(adopted.error());
    if (*adopted) {
        auto& screens = front_->screens();
        screens.arenas.clear();
        for (const auto& entry : arena_->catalogue()->entries()) {
            screens.arenas.push_back({entry.arena_id, entry.artifact_sha256});
        }
        screens.map_request.reset();
    }
    return arena_->refresh_preparation_context(presentation_->model_residency());
}

}  // namespace drav_game_product

// Arena activation: a candidate becomes the current arena and is presented; the presentation's
// settings and first frame; and the arena library built from the admitted packaged catalogue.

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_game_presentation/celestial.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui/cockpit_presentation.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/model_residency/residency.h"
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

constexpr std::uint32_t kInvalidSettings = 70;
constexpr std::uint32_t kGrantFailed = 75;

// The record the arena presentation shows: its own copy of the tables and the route plan.
std::shared_ptr<const arena_presentation::ActiveArena> active_arena(
    const GameArenaCandidate& candidate) {
    auto active = std::make_shared<arena_presentation::ActiveArena>();
    active->data = std::make_shared<const arena_data::PreparedArenaData>(candidate.arena.data);
    for (const auto& segment : candidate.routes.segments) {
        arena_presentation::RouteConduit conduit;
        conduit.id = segment.index;
        conduit.edges = segment.incident_edge_indices;
        conduit.x = segment.geometry.center_x;
        conduit.y = segment.geometry.center_y;
        conduit.z = segment.geometry.center_z;
        conduit.length = segment.geometry.length;
        conduit.yaw = segment.geometry.angle_radians;
        conduit.pitch = segment.geometry.elevation_radians;
        active->routes.conduits.push_back(std::move(conduit));
    }
    for (const auto& junction : candidate.routes.junctions) {
        active->routes.junctions.push_back({junction.index, junction.incident_edge_indices,
                                            junction.x, junction.y, junction.z, junction.renders});
    }
    // A bound arena's terrain comes through the residency: its meshes are drawn once the sector
    // admission has declared their models.
    if (candidate.sector_models) {
        arena_presentation::SharedSectorBinding binding{candidate.sector_models, {}};
        for (const auto& terrain : candidate.sector_models->terrain_sources) {
            binding.meshes.push_back(terrain.mesh);
        }
        active->binding = std::move(binding);
    }
    return active;
}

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
    if (candidate == nullptr ||
        (candidate != owner_.pending.get() && candidate != owner_.current.get())) {
        return false;
    }
    auto active = active_arena(*candidate);
    if (!presentation_->activate(active)) return false;
    presented_ = candidate;
    presented_arena_ = std::move(active);
    if (candidate == owner_.pending.get()) {
        if (configured_ == owner_.current.get()) configured_ = nullptr;
        owner_.current = std::move(owner_.pending);
    }
    follow_launch_arena();
    return true;
}

// The local match plays the arena shown, however it came: a title switch, a server's request or
// an editor's reload. An arena the catalogue does not list leaves the path as it was.
void GameApplication::follow_launch_arena() {
    if (!local_spec_ || !catalogue_ || !owner_.current) return;
    for (const auto& entry : catalogue_->entries()) {
        if (entry.artifact_sha256 != owner_.current->arena.artifact_sha256) continue;
        local_spec_->arena_path = entry.path;
        return;
    }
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
    if (!owner_.current) return false;
    live_match_inputs_.cockpit_subject = settings.cockpit_subject;
    live_match_inputs_.camera_view_mode = settings.camera_view_mode;
    if (candidate == nullptr || candidate != owner_.current.get() || candidate != presented_) {
        return false;
    }
    if (settings.focus_point) {
        const auto& p = *settings.focus_point;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return std::unexpected(kInvalidSettings);
        }
    }
    if (settings.selected_module &&
        *settings.selected_module >= candidate->arena.data.modules.size()) {
        return std::unexpected(kInvalidSettings);
    }
    settings_ = settings;
    configured_ = candidate;
    if (auto published = publish_arena_frame(0.0f); !published) {
        return std::unexpected(published.error());
    }
    return true;
}

bool GameApplication::presentation_configured() const noexcept {
    return configured_ != nullptr && configured_ == owner_.current.get() &&
           configured_ == presented_;
}

// The team of the local player's roster entry; 255 without a lobby, a local player or an entry
// with a team.
std::uint8_t GameApplication::local_team() const noexcept {
    if (!session_->received_view().lobby || !session_->received_view().local_player_known)
        return 255;
    const auto* entry =
        session_->received_view().roster_entry_of(session_->received_view().local_player);
    if (entry == nullptr || entry->team == 0) return 255;
    return entry->team;
}

// The front end goes with every frame without a tooling state, and in a playtest that is not the
// arena-motion fixture's. A front end off the match screen is drawn from the dynamic world, so
// where a fixture withholds the world the front end is shown only on the match screen. The deck
// groove fixture's views are the arena alone: no front end, and no match UI either.
bool GameApplication::frontend_shown(bool with_world) const noexcept {
    if (tooling_->hides_frontend()) return false;
    return with_world || front_->screens().screen == 6;
}

std::expected<void, std::uint32_t> GameApplication::publish_arena_frame(float delta) {
    arena_presentation::ArenaFrameInputs inputs;
    const drav_ship_data::PreparedShip* ship = client_->active_ship();
    inputs.catalogue = {ship != nullptr, ship};
    inputs.catalogue_ready = ship != nullptr;
    inputs.focus_module = settings_.selected_module;
    inputs.match_ui = &match_ui_->overlay();
    // Under most visual fixtures the arena is shown without its dynamic world.
    if (tooling_->keeps_dynamic_world()) inputs.world = world_.get();
    inputs.front_end = frontend_shown(inputs.world != nullptr) ? &front_->screens() : nullptr;
    if (tooling_->shows_arena_alone()) inputs.match_ui_mode = 2;
    // A run's camera may walk the arena alone: no front end or match interface over it, so its
    // modules stream in and out by the viewer's distance as on the title screen.
    if (scenario_hooks_show_arena_alone()) {
        inputs.front_end = nullptr;
        inputs.match_ui_mode = 2;
    }
    inputs.local_team = local_team();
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
    front_->screens().capture_binding = settings::pack_keyboard_binding(
        player_settings_.bindings.keyboard(drav_player_input::DravAction::ToggleRecording));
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
    if (loaded) {
        std::vector<GrantedArena> granted;
        for (const auto& entry : loaded->catalogue.entries()) {
            const auto locator = drav_host_api::HostResourceLocator::try_new(entry.path);
            if (!locator) return std::unexpected(kGrantFailed);
            auto grant = host.grant_resource(
                drav_host_api::HostResourceId{GameArenaLibrary::kArenaResource}, *locator);
            if (!grant || !grant->has_value()) return std::unexpected(kGrantFailed);
            granted.push_back({std::move(**grant), entry.artifact_sha256});
        }
        const std::size_t count = granted.size();
        library_ = std::make_unique<GameArenaLibrary>(std::move(granted));
        if (!application_log::write(
                host, 1, "arena-catalogue",
                fmt::format("[arena-catalogue-v3] authorized {} packaged arena read grants "
                            "manifest={}",
                            count, loaded->launch.catalogue_path))) {
            return std::unexpected(kGrantFailed);
        }
        front_->screens().arenas.clear();
        for (const auto& entry : loaded->catalogue.entries()) {
            front_->screens().arenas.push_back({entry.arena_id, entry.artifact_sha256});
        }
        front_->screens().map_request.reset();
        catalogue_.emplace(std::move(loaded->catalogue));
        arena_launch_ = std::move(loaded->launch);
    } else if (!library_) {
        library_ = std::make_unique<GameArenaLibrary>();
    }
    return refresh_preparation_context();
}

}  // namespace drav_game_product

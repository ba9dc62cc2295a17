// The damage-warning picture run inside the application: configured once the hosted server has
// staged the tower, then one observation per frame of the replicated socket, the published
// warning and fragment fields and the tower's practical lights.
#include "application_log.h"
#include "drav_game_presentation/arena_lighting.h"
#include "drav_game_product/acceptance.h"
#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/strategic_state.h"
#include "drav_server/rendered/authority.h"

#include <algorithm>
#include <vector>

namespace drav_game_product {

namespace {

constexpr std::uint32_t kScenarioFailed = 84;
// This name and the next are compared in full with each emitter's compute shader when the warning
// and fragment fields are counted, so they must stay equal to the names the published emitters
// carry.
constexpr std::string_view kWarningShader = "shaders/strategic_damage_warning.comp.spv";
constexpr std::string_view kFragmentShader = "shaders/tower_collapse_fragment.comp.spv";
constexpr std::size_t kMaxStrategicSockets = 32;

// Searches by the socket's own index field and not by its place in the list, so the arena may hold
// its sockets in any order. Returns null when no socket has the index; the pointer is into the
// arena data.
const arena_data::ArenaSocket* socket_of(const arena_data::PreparedArenaData& arena,
                                         std::uint32_t index) {
    const auto found =
        std::find_if(arena.sockets.begin(), arena.sockets.end(),
                     [&](const arena_data::ArenaSocket& s) { return s.index == index; });
    return found == arena.sockets.end() ? nullptr : &*found;
}

// The socket's own height, else the root height of the module it names, else 0.155 tiles.
float socket_base_height(const arena_data::PreparedArenaData& arena,
                         const arena_data::ArenaSocket& socket) {
    if (socket.world_y) return static_cast<float>(*socket.world_y);
    // An index past the end of the infrastructure list is not an error and falls through to the
    // tile-based height.
    if (socket.deployment_assembly_index &&
        *socket.deployment_assembly_index < arena.infrastructure_products.size()) {
        const auto& module = arena.infrastructure_products[*socket.deployment_assembly_index];
        // Millimetres become whole units here: a root height of 2500 gives 2.5.
        return static_cast<float>(module.root_y_millimeters) / 1000.0f;
    }
    // With a tile size of 10 this gives a height of 1.55.
    return static_cast<float>(arena.tile_size) * 0.155f;
}

// Flattens a scene light into the plain record the evidence check works on. Compiled and published
// lights both go through here, so the two sides are compared field for field in the same form.
acceptance::PracticalLightRecord record_of(const drav_presentation::SceneLight& light) {
    acceptance::PracticalLightRecord r;
    r.id = light.id.get();
    r.kind = light.kind;
    r.position = {light.position.x, light.position.y, light.position.z};
    r.direction = {light.direction.x, light.direction.y, light.direction.z};
    r.color = {light.color.x, light.color.y, light.color.z};
    r.intensity = light.intensity;
    r.range = light.range;
    r.cone = light.cone;
    r.auxiliary = light.auxiliary;
    return r;
}

}  // namespace

// Checks the staging against the arena, plans the camera and logs the armed line. Run and camera
// are assigned only after all of that has succeeded, so a false return leaves both as they were.
bool DamageWarningVisualAcceptance::configure(drav_host_api::LogSink& log,
                                              const arena_data::PreparedArena& arena,
                                              const drav_runtime::DamageWarningStaging& staging) {
    const auto* socket = socket_of(arena.data, staging.socket);
    // A staging with an expected health of zero is refused, as is one that names a socket the
    // arena does not have.
    if (socket == nullptr || staging.expected_health == 0) return false;
    const bool relay = staging.kind == drav_simulation::power_grid::PowerGridStructureKind::Relay;
    // A staged kind other than Relay is taken to need a power core socket; a socket of the wrong
    // kind is refused before any camera is planned.
    const auto wanted =
        relay ? arena_data::ArenaSocketKind::Relay : arena_data::ArenaSocketKind::PowerCore;
    if (socket->kind != wanted) return false;
    // The warning's root serves as the single anchor for the camera plan, the armed line and the
    // run, so the three agree on where the tower is.
    const auto root = arena_presentation::damage_warnings::warning_root(arena.data, *socket);
    const std::array<float, 3> anchor{root.x, root.y, root.z};
    const auto planned = acceptance::damage_warning_camera(
        anchor, socket_base_height(arena.data, *socket), arena.data.grid_width,
        arena.data.grid_height, arena.data.tile_size);
    if (!planned) return false;
    // This camera exists only to be tested. The application later builds its own from the same
    // five planned values, so a plan that passes here is valid there as well.
    drav_presentation::Camera check;
    check.eye = {planned->eye[0], planned->eye[1], planned->eye[2]};
    check.target = {planned->target[0], planned->target[1], planned->target[2]};
    check.vertical_fov_degrees = planned->vertical_fov_degrees;
    check.near_clip = planned->near_clip;
    check.far_clip = planned->far_clip;
    if (!check.is_valid()) return false;
    if (!application_log::write(
            log, 1, acceptance::kDamageWarningVisualTarget,
            acceptance::damage_warning_armed_line(profile, arena.arena_id, staging, anchor)))
        return false;
    acceptance::DamageWarningVisualRun configured;
    configured.profile = profile;
    configured.staging = staging;
    configured.anchor = anchor;
    // A filled run is what the per-frame method takes as the sign that staging is done.
    run = configured;
    camera = *planned;
    return true;
}

// Empty until configure has stored a plan, so callers get no camera from this scenario before the
// staging has succeeded.
std::optional<drav_presentation::Camera> GameApplication::damage_warning_camera() const {
    if (!scenarios_.damage_warning || !scenarios_.damage_warning->camera) return std::nullopt;
    const auto& planned = *scenarios_.damage_warning->camera;
    drav_presentation::Camera camera;
    camera.eye = {planned.eye[0], planned.eye[1], planned.eye[2]};
    camera.target = {planned.target[0], planned.target[1], planned.target[2]};
    camera.vertical_fov_degrees = planned.vertical_fov_degrees;
    camera.near_clip = planned.near_clip;
    camera.far_clip = planned.far_clip;
    return camera;
}

// Expects the scenario to be set, since it is dereferenced without a check; the per-frame method
// tests it first. The server stages before configure runs because its answer supplies the socket
// and expected health that configure checks.
std::expected<void, std::uint32_t> GameApplication::stage_damage_warning_visual_acceptance(
    drav_host_api::ProductHost& host) {
    auto& scenario = *scenarios_.damage_warning;
    if (!hosted_ || !owner_.current) return std::unexpected(kScenarioFailed);
    const auto staged = hosted_->enable_damage_warning_visual_acceptance(
        scenario.profile, scenario.team, scenario.kind);
    if (!staged) return std::unexpected(kScenarioFailed);
    if (!scenario.configure(host, owner_.current->arena, *staged))
        return std::unexpected(kScenarioFailed);
    return {};
}

// Without a scenario this does nothing. Without a run it waits for the player's ship and then
// stages, returning straight afterwards, so the first observation is made on a later call. From
// then on each call makes at most one observation.
std::expected<void, std::uint32_t> GameApplication::advance_damage_warning_visual_acceptance(
    drav_host_api::ProductHost& host) {
    if (!scenarios_.damage_warning) return {};
    if (!scenarios_.damage_warning->run) {
        const auto& view = received_;
        const auto* ship = view.local_player_known ? view.ship_of(view.local_player) : nullptr;
        // A ship that is unknown, absent or out of play means waiting, not failing: the method
        // succeeds and tries again on the next call.
        if (view.lobby_phase != 1 || ship == nullptr || !ship->present || ship->out_of_play)
            return {};
        return stage_damage_warning_visual_acceptance(host);
    }
    auto& run = *scenarios_.damage_warning->run;
    const auto& latest = relay_->receiver().latest_strategic_state();
    if (!latest) return {};
    const auto sockets = latest->sockets();
    // The second test guards the indexing by the staged socket further down: socket 5 needs a list
    // of at least 6. A list longer than 32 fails the run instead of being cut.
    if (sockets.size() > kMaxStrategicSockets || sockets.size() <= run.staging.socket)
        return std::unexpected(kScenarioFailed);
    if (!owner_.current) return std::unexpected(kScenarioFailed);
    const auto& arena = owner_.current->arena.data;
    // Looked up anew on each call in the current arena, so an arena that lacks the staged socket
    // ends the run.
    const auto* socket = socket_of(arena, run.staging.socket);
    if (socket == nullptr) return std::unexpected(kScenarioFailed);

    // The tower's practical lights against the published frame's.
    const auto& frame = presentation();
    const auto compiled_all =
        drav_game_presentation::arena_lighting::compile_arena_practical_lights(arena);
    // The order of these two lines matters. The state kept by the previous call is taken out first
    // and used for the tint, and only then is the newest one stored for the next call. On the
    // first call there is none, so the lights keep their compiled colour.
    const auto drawn = scenarios_.damage_warning->drawn_socket;
    scenarios_.damage_warning->drawn_socket = sockets[run.staging.socket];
    std::vector<acceptance::PracticalLightRecord> compiled;
    for (const auto& light : compiled_all.lights) {
        // The whole arena's lights are compiled, so this keeps only those that come from a socket
        // and belong to the staged one.
        if (light.source != drav_game_presentation::arena_lighting::PracticalLightSource::Socket ||
            light.owner_index != run.staging.socket)
            continue;
        auto record = record_of(light.scene_light(1.0f));
        // The compiled light's key replaces the id that record_of took from the scene light.
        record.id = light.key;
        // The tower's lights take its owner's colour and the warning tint from the state the
        // published frame was drawn from; before any state they keep their own colour.
        if (drawn) {
            // Only the colour is replaced; position, direction, intensity, range and cone stay as
            // compiled.
            const auto tint = arena_presentation::socket_light_color(light.scene_light(1.0f).color,
                                                                     light.socket_kind, *drawn);
            record.color = {tint.x, tint.y, tint.z};
        }
        compiled.push_back(record);
    }
    std::vector<acceptance::PracticalLightRecord> published;
    // All of the frame's lights are handed over, not just the tower's; sorting out which ones
    // matter is left to the evidence function.
    published.reserve(frame.lights.size());
    for (const auto& light : frame.lights)
        published.push_back(record_of(light));
    const auto evidence = acceptance::tower_practical_light_evidence(compiled, published);
    if (!evidence) return std::unexpected(kScenarioFailed);

    acceptance::DamageWarningObservation o;
    const auto& state = sockets[run.staging.socket];
    // Health at or below zero is reported as 0. Cast directly, -1 would turn into 4294967295 and
    // look like a tower in full health.
    o.health = state.health > 0 ? static_cast<std::uint32_t>(state.health) : 0;
    o.progress_permille = state.construction;
    o.powered = state.powered;
    o.owner = state.owner;
    o.structure_present = state.structure != 0;
    o.tick = latest->match().tick;
    for (const auto& emitter : frame.particle_emitters) {
        // Written as a negated comparison so that a NaN is skipped too, along with zero and
        // negative values. Only emitters with a positive second_state are counted.
        if (!(emitter.second_state > 0.0f)) continue;
        const auto shader = emitter.config.compute_shader.as_str();
        if (shader == kWarningShader) ++o.warning_fields;
        if (shader == kFragmentShader) ++o.fragment_fields;
    }
    o.light = *evidence;
    // The kind is carried over by its number, so the two enumerations must keep the same values
    // for the same kinds.
    o.socket_kind = static_cast<acceptance::DamageWarningSocketKind>(socket->kind);
    // Resident means that no demanded model is still unbound: a count of 0 gives true, 1 gives
    // false. Without a residency the field keeps its default.
    if (const auto* residency = presentation_->model_residency())
        o.scene_resident = residency->unbound_demanded() == 0;
    const auto step = run.observe(o);
    for (const auto& line : step.lines) {
        if (!application_log::write(host, 1, acceptance::kDamageWarningVisualTarget, line))
            return std::unexpected(kScenarioFailed);
    }
    // The tower's destruction is requested only after all lines of this step are in the log. A
    // missing hosted server or a refusal by it fails the run.
    if (step.destroy_request && (!hosted_ || !hosted_->destroy_damage_warning_visual_acceptance()))
        return std::unexpected(kScenarioFailed);
    return {};
}

}  // namespace drav_game_product

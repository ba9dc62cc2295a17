// The damage-warning picture run as a scenario hook: the staging run armed on the hosted server
// and the camera over the staged tower, then the frame's observation gathered from the received
// strategic state, the arena's compiled practical lights, the published frame and the model
// residency.
#include "drav_scenario_hooks/damage_warning_hook.h"
#include "drav_scenario_hooks/damage_warning_placement.h"

#include "drav_game_presentation/arena_lighting.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/relay_view.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/strategic_state.h"
#include "drav_scenario_hooks/structure_authority_runs.h"
#include "drav_scenarios/damage_warning_visual.h"
#include "drav_server/rendered/authority.h"

#include <algorithm>
#include <array>
#include <vector>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;
namespace arena_presentation = drav_game_product::arena_presentation;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;

// observe compares each live emitter's compute shader with these two paths by exact text, so a
// renamed or moved shader would drop out of the counts without any error.
constexpr std::string_view kWarningShader = "shaders/strategic_damage_warning.comp.spv";
constexpr std::string_view kFragmentShader = "shaders/tower_collapse_fragment.comp.spv";
// Upper limit on the received socket list: observe fails the run when a state carries more than 32
// sockets.
constexpr std::size_t kMaxStrategicSockets = 32;

// Matches on the socket's own index field and not on its place in the list, so the order of
// arena.sockets does not matter. The first match wins and nullptr means no such socket. The
// pointer leads into arena.sockets and holds only while that container is unchanged.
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
    // The index is checked against the product list before it is used, so one past the end falls
    // through to the tile-based height instead of reading out of bounds.
    if (socket.deployment_assembly_index &&
        *socket.deployment_assembly_index < arena.infrastructure_products.size()) {
        const auto& module = arena.infrastructure_products[*socket.deployment_assembly_index];
        // The module stores its root in whole millimetres, so 2500 becomes 2.5.
        return static_cast<float>(module.root_y_millimeters) / 1000.0f;
    }
    return static_cast<float>(arena.tile_size) * 0.155f;
}

// Compiled and published lights both pass through here, which gives the two lists handed to the
// evidence check the same form. observe then replaces the id and, where it has a drawn state, the
// colour on the compiled side.
acceptance::PracticalLightRecord light_record_of(const drav_presentation::SceneLight& light) {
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

// Checks the staging against the arena before planning a camera. A socket that is not in the
// arena, an expected health of zero, a socket of another kind, or a plan without a valid camera
// gives nullopt, which stage turns into a failed run. The result depends on the two arguments
// alone.
std::optional<DamageWarningPlacement> place_damage_warning(
    const arena_data::PreparedArenaData& arena,
    const drav_scenarios::structure_staging::DamageWarningStaging& staging) {
    const auto* socket = socket_of(arena, staging.socket);
    if (socket == nullptr || staging.expected_health == 0) return std::nullopt;
    // Only Relay is singled out: a staging of any other kind is held to a PowerCore socket.
    const bool relay = staging.kind == drav_simulation::power_grid::PowerGridStructureKind::Relay;
    const auto wanted =
        relay ? arena_data::ArenaSocketKind::Relay : arena_data::ArenaSocketKind::PowerCore;
    if (socket->kind != wanted) return std::nullopt;
    // The anchor is the point where the warning is rooted, while the base height passed to the
    // camera is the socket's own. The two can differ, so neither stands in for the other.
    const auto root = arena_presentation::damage_warnings::warning_root(arena, *socket);
    const std::array<float, 3> anchor{root.x, root.y, root.z};
    const auto planned =
        acceptance::damage_warning_camera(anchor, socket_base_height(arena, *socket),
                                          arena.grid_width, arena.grid_height, arena.tile_size);
    // The order matters: the plan may be empty, and only a present one may be dereferenced. A plan
    // that exists can still turn into an invalid camera, hence the second test.
    if (!planned || !planned_camera(*planned).is_valid()) return std::nullopt;
    return DamageWarningPlacement{anchor, *planned};
}

// What the hook keeps between frames. server_run and camera stay empty until stage fills them, and
// drawn_socket stays empty until observe has seen a first strategic state.
struct DamageWarningHook::State {
    explicit State(drav_scenarios::structure_staging::DamageWarningProfile profile)
        : run(profile) {}

    acceptance::DamageWarningVisualRun run;
    // The hosted half, shared with its hook on the server: armed with the staging.
    std::shared_ptr<structure_staging::DamageWarningAuthorityRun> server_run;
    // Placed with the staging.
    std::optional<acceptance::DamageWarningCamera> camera;
    // The staged socket's replicated record of the previous frame: the published frame a frame
    // observes was drawn from it, so the tower lights' tint is checked against it.
    std::optional<drav_protocol::strategic::StrategicSocketState> drawn_socket;
};

DamageWarningHook::DamageWarningHook(
    drav_scenarios::structure_staging::DamageWarningProfile profile, std::uint8_t team,
    drav_simulation::power_grid::PowerGridStructureKind kind)
    : RunHook(kHostedRun), team_(team), kind_(kind), state_(std::make_unique<State>(profile)) {}

// Defined here because State is complete only in this source, and the unique_ptr needs the
// complete type to delete it.
DamageWarningHook::~DamageWarningHook() = default;

const acceptance::DamageWarningVisualRun& DamageWarningHook::run() const noexcept {
    return state_->run;
}

// Clears the command on every frame, whatever the run's stage, and answers Taken. The lock target
// is not put back afterwards.
std::expected<drav_game_product::CommandUse, std::uint32_t> DamageWarningHook::shape_command(
    const RuntimeView&, ScenarioActions&, drav_game_product::LiveCommand& command) {
    drav_game_product::release_all(command);
    return drav_game_product::CommandUse::Taken;
}

// Runs in two halves, chosen by the run's stage: while it is Staging, each tick tests whether the
// match is ready and then stages once; after that each tick observes.
std::expected<void, std::uint32_t> DamageWarningHook::on_tick(const RuntimeView& view,
                                                              ScenarioActions& actions) {
    if (state_->run.state() != acceptance::DamageWarningStage::Staging)
        return observe(view, actions);
    // The lobby's overlay hides the world until the match is played with the ship in play.
    const auto& received = view.received;
    // ship_of is asked only once the local player is known; until then the null pointer makes the
    // test below wait.
    const auto* ship =
        received.local_player_known ? received.ship_of(received.local_player) : nullptr;
    // An empty success means "not yet": the run stays in Staging and the same test is made on the
    // next tick. Failure is kept for what waiting cannot mend, such as a missing server.
    if (received.lobby_phase != 1 || ship == nullptr || !ship->present || ship->out_of_play)
        return {};
    return stage(view, actions);
}

// The order is fixed by what each step needs: arming the server yields the staging, the staging
// yields the anchor and camera, and the run is armed with both staging and anchor. The camera is
// stored last, so camera() gives nothing unless every step succeeded.
std::expected<void, std::uint32_t> DamageWarningHook::stage(const RuntimeView& view,
                                                            ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (server == nullptr || view.arena == nullptr) return failed();
    auto armed = structure_staging::arm_damage_warning_visual(*server, actions.host(),
                                                              state_->run.profile(), team_, kind_);
    if (!armed) return failed();
    state_->server_run = std::move(*armed);
    const auto& staged = *state_->server_run->staging();
    const auto& arena = view.arena->arena;
    const auto placed = place_damage_warning(arena.data, staged);
    if (!placed) return failed();
    if (!state_->run.arm(actions.host(), arena.arena_id, staged, placed->anchor)) return failed();
    state_->camera = placed->camera;
    return {};
}

// Compares the tower's lights first and then fills one observation for the run, which decides what
// it means. The lights are judged against the socket's previous record, while health, owner and
// the other state fields come from the newest one.
std::expected<void, std::uint32_t> DamageWarningHook::observe(const RuntimeView& view,
                                                              ScenarioActions& actions) {
    const auto& staging = state_->run.staging();
    const auto& latest = view.relay.receiver().latest_strategic_state();
    // Nothing has been received yet, so the frame is skipped without touching drawn_socket.
    if (!latest) return {};
    const auto sockets = latest->sockets();
    // The staged socket number is used directly as a position in the received list, so it must lie
    // below the size: socket 7 needs at least 8 entries. The arena's list is searched by index
    // field instead, through socket_of.
    if (sockets.size() > kMaxStrategicSockets || sockets.size() <= staging.socket) return failed();
    if (view.arena == nullptr) return failed();
    const auto& arena = view.arena->arena.data;
    const auto* socket = socket_of(arena, staging.socket);
    if (socket == nullptr) return failed();

    // The tower's practical lights against the published frame's.
    const auto& frame = view.published;
    const auto compiled_all =
        drav_game_presentation::arena_lighting::compile_arena_practical_lights(arena);
    // The old record is copied out before the new one replaces it. Swapping these two lines would
    // tint the compiled lights by a state the published frame was not drawn from.
    const auto drawn = state_->drawn_socket;
    state_->drawn_socket = sockets[staging.socket];
    std::vector<acceptance::PracticalLightRecord> compiled;
    for (const auto& light : compiled_all.lights) {
        // The compile covers the whole arena; only lights that come from a socket, and from the
        // staged one, belong to the tower.
        if (light.source != drav_game_presentation::arena_lighting::PracticalLightSource::Socket ||
            light.owner_index != staging.socket)
            continue;
        auto record = light_record_of(light.scene_light(1.0f));
        // The compiled light's key takes the place of the id copied from the scene light, so the
        // key is what the evidence check sees as this record's identity.
        record.id = light.key;
        // The tower's lights take its owner's colour and the warning tint from the state the
        // published frame was drawn from; before any state they keep their own colour.
        if (drawn) {
            const auto tint = arena_presentation::socket_light_color(light.scene_light(1.0f).color,
                                                                     light.socket_kind, *drawn);
            record.color = {tint.x, tint.y, tint.z};
        }
        compiled.push_back(record);
    }
    // Every light of the frame is passed on, not just the tower's; picking out the matching ones
    // is left to the evidence check.
    std::vector<acceptance::PracticalLightRecord> published;
    published.reserve(frame.lights.size());
    for (const auto& light : frame.lights)
        published.push_back(light_record_of(light));
    const auto evidence = acceptance::tower_practical_light_evidence(compiled, published);
    if (!evidence) return failed();

    acceptance::DamageWarningObservation o;
    const auto& state = sockets[staging.socket];
    // Zero or less becomes 0, so a negative health never reaches the unsigned cast.
    o.health = state.health > 0 ? static_cast<std::uint32_t>(state.health) : 0;
    o.progress_permille = state.construction;
    o.powered = state.powered;
    o.owner = state.owner;
    o.structure_present = state.structure != 0;
    o.tick = latest->match().tick;
    for (const auto& emitter : frame.particle_emitters) {
        // Written as a negated "greater than" so that a NaN is skipped along with zero and
        // negative values; a plain "<= 0" test would let NaN through.
        if (!(emitter.second_state > 0.0f)) continue;
        const auto shader = emitter.config.compute_shader.as_str();
        if (shader == kWarningShader) ++o.warning_fields;
        if (shader == kFragmentShader) ++o.fragment_fields;
    }
    o.light = *evidence;
    // The cast carries the number over unchanged, so both enums must number their socket kinds
    // alike.
    o.socket_kind = static_cast<acceptance::DamageWarningSocketKind>(socket->kind);
    // scene_resident is written only when both the presentation and its residency exist; otherwise
    // it keeps the observation's initial value. It is true only when no demanded model is still
    // unbound.
    if (view.presentation != nullptr) {
        if (const auto* residency = view.presentation->model_residency())
            o.scene_resident = residency->unbound_demanded() == 0;
    }
    // The run itself touches neither server nor world: it answers with a step, and the destruction
    // it may ask for is carried out below.
    const auto step = state_->run.observe(actions.host(), o);
    if (step.failed) return failed();
    if (step.destroy_request) {
        auto* server = actions.hosted_server();
        // The chain stops at the first problem, so destroy is called only with a server and a
        // server run at hand. A refused destroy fails the run too.
        if (server == nullptr || !state_->server_run ||
            !state_->server_run->destroy(server->runtime, actions.host()))
            return failed();
    }
    return {};
}

// Empty until staging has succeeded, then worked out afresh from the stored plan on each call.
std::optional<drav_presentation::Camera> DamageWarningHook::camera() const {
    if (!state_->camera) return std::nullopt;
    return planned_camera(*state_->camera);
}

}  // namespace drav_scenario_hooks

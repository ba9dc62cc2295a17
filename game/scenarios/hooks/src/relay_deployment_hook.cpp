// The relay deployment camera run as a scenario hook: the socket taken from the live-combat run
// installed on the hosted server and the camera fixed on it, then the frame's observation gathered
// from the received strategic state and the arena presentation.
#include "drav_scenario_hooks/relay_deployment_hook.h"

#include "drav_core/numeric.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/frontend_scenario.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/strategic_state.h"
#include "drav_scenario_hooks/live_combat_run.h"
#include "drav_server/rendered/authority.h"

namespace drav_scenario_hooks {
namespace {

namespace relay = drav_game_product::acceptance_relay_deployment;
using drav_core::numeric::i32_to_f32;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;
using RelayState = relay::RelayDeploymentState;

// Upper bound on the sockets in a received strategic state. on_tick refuses a state with 33 or
// more, even when the watched socket lies inside it.
constexpr std::size_t kStrategicSocketCapacity = 32;

}  // namespace

// Staging and observing share one tick: once the run is armed, control falls through and the first
// observation is taken in the same call. An empty success means either that the run is still
// waiting or that the frame was accepted; every refusal goes through failed().
std::expected<void, std::uint32_t> RelayDeploymentHook::on_tick(const RuntimeView& view,
                                                                ScenarioActions& actions) {
    // The run watches the relay the live-combat run builds: no other launch has one.
    if (view.launch_scenario == nullptr ||
        view.launch_scenario->kind() !=
            drav_game_product::FrontendScenario::Kind::PowerGridLiveCombat)
        return failed();
    // Checked after the launch kind and before the arena, so a finished run no longer needs an
    // arena or a strategic state.
    if (run_.complete()) return {};
    if (view.arena == nullptr) return failed();
    const auto& arena = view.arena->arena.data;

    if (run_.state() == RelayState::Staging) {
        // A missing host, live-combat run or socket is a wait and not a failure: the run stays in
        // Staging and the next tick tries again.
        if (view.hosted == nullptr) return {};
        const auto* live = live_combat::installed_run(*view.hosted);
        const auto socket = live != nullptr ? live->presentation_socket() : std::nullopt;
        if (!socket) return {};
        // The socket serves as a position in the arena's rows, so the row there must carry the
        // same index. Socket 5 needs at least six rows and row 5 marked 5. The size test comes
        // first because the second test reads the row.
        if (*socket >= arena.sockets.size() || arena.sockets[*socket].index != *socket)
            return failed();
        const auto& row = arena.sockets[*socket];
        // A row without a height is placed at height zero.
        const drav_presentation::Vec3 position{i32_to_f32(row.world_x),
                                               row.world_y ? i32_to_f32(*row.world_y) : 0.0f,
                                               i32_to_f32(row.world_z)};
        if (!run_.arm(actions.host(), *socket,
                      relay::relay_camera(run_.view(), position, arena.grid_width,
                                          arena.grid_height, arena.tile_size)))
            return failed();
    }
    // The run is armed by now, so a missing strategic state or presentation fails the run, even on
    // the arming tick.
    const auto& latest = view.relay.receiver().latest_strategic_state();
    if (!latest || view.presentation == nullptr) return failed();
    const auto sockets = latest->sockets();
    if (sockets.size() > kStrategicSocketCapacity || run_.socket() >= sockets.size())
        return failed();
    const auto progress = view.presentation->socket_progress();
    // The presentation's progress is an array separate from the strategic sockets, so it needs its
    // own bounds check.
    if (run_.socket() >= progress.size()) return failed();
    const auto& state = sockets[run_.socket()];

    // Pairs two accounts of the same socket: construction from the received state, and progress
    // from the presentation. The transform hash is computed from the presentation's progress and
    // takes o.structure, which must therefore be set first.
    relay::RelayDeploymentObservation o;
    o.structure = state.structure != 0;
    o.authority_permille = state.construction;
    o.presentation_permille = progress[run_.socket()];
    o.transform_sha256 = drav_game_product::arena_presentation::ArenaPresentation::
        acceptance_infrastructure_transform_sha256(progress, run_.socket(), arena, o.structure);
    o.published = view.presentation->camera();
    if (run_.observe(actions.host(), o).failed) return failed();
    return {};
}

// Gives no camera until the run is armed, because the camera is worked out from the socket's
// position at arming.
std::optional<drav_presentation::Camera> RelayDeploymentHook::camera() const {
    if (run_.state() == RelayState::Staging) return std::nullopt;
    return run_.camera();
}

}  // namespace drav_scenario_hooks

// The sustained beam picture run's staging on the hosted server.
#include "drav_server/rendered/sustained_beam_visual_acceptance.h"

#include "acceptance_holding.h"

#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/sustained_beam_visual_acceptance.h"
#include "drav_scenarios/sustained_beam_visual.h"

namespace drav_server::rendered {

namespace {

using drav_gameplay::PlayerId;

bool in_play(const drav_runtime::DravRuntime& runtime, PlayerId player) {
    const auto ship = runtime.physical_player_ship(player);
    return ship && ship->active;
}

// The beam burns out after 180 running ticks. The run holds it for about a hundred frames, which
// a slowly drawn picture (several ticks a frame) outlasts, so every staging cools the owner's
// running beam as it refills the target; a beam already out stays out.
void cool_owner_beam(drav_runtime::DravRuntime& runtime, PlayerId owner) {
    if (!runtime.sustained_beam_world) return;
    auto& slots = runtime.sustained_beam_world->slots;
    if (owner.value >= slots.size()) return;
    auto& state = slots[owner.value].state;
    if (!state.ended) state.active_ticks = 0;
}

}  // namespace

bool SustainedBeamVisualAcceptance::advance(drav_runtime::DravRuntime& runtime,
                                            drav_host_api::PhysicsWorld& physics,
                                            drav_host_api::LogSink& log) {
    namespace staging = drav_runtime::sustained_beam_visual_acceptance;
    if (!runtime.physical_ship_world) return true;
    if (!in_play(runtime, owner) || !in_play(runtime, target)) return true;
    const bool first = stage == 0;
    if (first && !hold_bot_seats(runtime, parked)) return false;
    const auto plan = staging::staging_plan(runtime, owner, target, no_contact);
    if (!plan) return false;
    const auto ships = staging::collect_staged_ships(runtime, *plan, owner, target);
    if (!ships) return false;
    if (!drav_runtime::weapon_launch_origin_acceptance::apply_staged_ships(runtime, physics, *ships,
                                                                           target, true))
        return false;
    cool_owner_beam(runtime, owner);
    stage = 1;
    const auto& m = plan->muzzle;
    muzzle_frame = {m.origin[0],  m.origin[1], m.origin[2], m.forward[0], m.forward[1],
                    m.forward[2], m.up[0],     m.up[1],     m.up[2]};
    staged_owner = owner;
    staged_target = target;
    if (!first) return true;
    const std::string line =
        drav_game_product::acceptance::sustained_beam_visual::authority_staged_line(
            no_contact, owner.value, target.value, m.origin);
    return drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo,
                                          "sustained-beam-visual", line)
        .has_value();
}

}  // namespace drav_server::rendered

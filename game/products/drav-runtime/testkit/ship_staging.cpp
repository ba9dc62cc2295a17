#include "ship_staging.h"

#include <cassert>

#include "drav_core/numeric.h"
#include "drav_runtime/runtime.h"

namespace drav_runtime_test {

namespace pg = drav_simulation::power_grid;

void stage_ship_records(drav_runtime::DravRuntime& runtime) {
    assert(runtime.power_grid_match && runtime.player_control_world);
    const auto& controls = *runtime.player_control_world;
    const std::size_t ships = controls.roster_size();
    drav_runtime::AuthoritativePhysicalShipWorld world;
    for (std::size_t i = 0; i < ships; ++i) {
        const auto& slot = controls.slot(drav_gameplay::PlayerId{static_cast<std::uint8_t>(i)});
        if (!slot || !slot->bound) continue;
        const auto fleet = runtime.power_grid_match->fleet().ship_by_handle(slot->fleet_handle);
        if (!fleet) continue;
        drav_runtime::PhysicalPlayerShip ship;
        const auto position = drav_host_api::PhysicsVector3::try_new(
            drav_core::numeric::i32_to_f32(fleet->home.x), 0.0f,
            drav_core::numeric::i32_to_f32(fleet->home.z));
        ship.transform = drav_host_api::PhysicsTransform{
            *position, drav_host_api::PhysicsOrientation::identity(), drav_runtime::zero_vector()};
        ship.spawn_pad_position = {fleet->home.x, fleet->home.z};
        ship.body = drav_runtime::hull_body_id(i);
        ship.shield_body = drav_runtime::shield_body_id(i);
        ship.player_id = drav_gameplay::PlayerId{static_cast<std::uint8_t>(i)};
        ship.fleet_handle = slot->fleet_handle.value;
        ship.active = fleet->active;
        ship.materialization_queued = !fleet->active;
        ship.shield_body_inactive = !fleet->active;
        ship.team = static_cast<std::uint8_t>(slot->team);
        world.ships[i] = ship;
    }
    runtime.physical_ship_world = world;
    runtime.plasma_weapon_world = *drav_runtime::AuthoritativePlasmaWeaponWorld::try_new(ships);
    runtime.sustained_beam_world = drav_runtime::AuthoritativeSustainedBeamWorld::new_world(ships);
    runtime.guided_weapon_world = drav_runtime::AuthoritativeGuidedWeaponWorld::new_world(ships);
    runtime.decoy_flare_world = drav_runtime::AuthoritativeDecoyFlareWorld::new_world(ships);
    runtime.combat_world = drav_runtime::AuthoritativeCombatWorld::new_world(ships);
}

}  // namespace drav_runtime_test

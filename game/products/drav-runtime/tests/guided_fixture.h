/*
 * Sets up a match in which a test can act at once, without playing through spawning, charging or
 * input. Tests write ship poses, vitality and applied control frames straight into the runtime,
 * then pass one of the context builders to the world under test, which works on that same runtime.
 * Host calls are collected in `host`, where the slot check can replay them against the pool. The
 * accessors dereference the runtime's optional parts unchecked, so a part that a test has reset
 * must not be reached through them again.
 */
#pragma once
// A staged two-a-side match for the guided and flare worlds: ships 0 and 1 of team A, 2 and 3 of
// team B, every fleet ship charged and armed, an open hand-made arena for line-of-sight queries
// and a recording host.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "arena_loader.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/decoy_flare_world.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "tiny_arena.h"

namespace drav_runtime_test {

struct GuidedFixture {
    explicit GuidedFixture(std::vector<arena_data::ArenaCollisionBox> boxes = {})
        : runtime(server_runtime("rift-crucible", 2)),
          arena(tiny_arena(std::move(boxes))),
          scratch(*arena_data::ArenaCollisionQueryScratch::try_for(arena)) {
        stage_ship_records(runtime);
        for (std::uint8_t p = 0; p < 4; ++p) {
            // The `this->` is needed: inside its own initialiser a plain `ship` would name the new
            // local, not the method.
            auto& ship = this->ship(p);
            // 300 ticks is old enough to fire; a test in the rocket world suite shows that 299 is
            // not.
            ship.materialization_elapsed_ticks = 300;
            ship.active = true;
            ship.vitality = {100.0f, 100.0f};
            place(p, 10.0f * p, 50.0f, 0.0f);
        }
    }

    drav_simulation::power_grid::PowerGridMatch& match() { return *runtime.power_grid_match; }
    drav_runtime::AuthoritativePhysicalShipWorld& world() { return *runtime.physical_ship_world; }
    drav_runtime::PhysicalPlayerShip& ship(std::uint8_t p) { return *world().ships[p]; }
    drav_runtime::AuthoritativeGuidedWeaponWorld& guided() { return *runtime.guided_weapon_world; }
    drav_runtime::AuthoritativeDecoyFlareWorld& flares() { return *runtime.decoy_flare_world; }
    drav_runtime::AuthoritativePlayerControlWorld& controls() {
        return *runtime.player_control_world;
    }
    // Returns a snapshot by value, so call it again after a step to see changed energy or
    // reservations.
    drav_simulation::power_grid::FleetShipSnapshot fleet(std::uint8_t p) {
        return *match().fleet().ship_by_handle(
            drav_simulation::power_grid::ActorHandle{ship(p).fleet_handle});
    }

    void place(std::uint8_t p, float x, float y, float z,
               drav_host_api::PhysicsVector3 velocity = drav_runtime::zero_vector()) {
        auto& t = ship(p).transform;
        t.position = *drav_host_api::PhysicsVector3::try_new(x, y, z);
        t.orientation = *drav_host_api::PhysicsOrientation::try_new(1.0f, 0.0f, 0.0f, 0.0f);
        t.linear_velocity = velocity;
    }
    // Bypasses the input path and stays applied until replaced, so a second step with the same
    // frame sees the trigger held, not pressed again.
    void frame(std::uint8_t p, const drav_runtime::PlayerControlFrame& frame) {
        controls().slot_mut(drav_gameplay::PlayerId{p})->applied = frame;
    }

    drav_runtime::GuidedWeaponStepContext context() {
        return {host,
                controls(),
                world(),
                match(),
                arena,
                scratch,
                &*runtime.ship_products->ship,
                flares(),
                *runtime.combat_world,
                server_tick};
    }
    drav_runtime::GuidedDetonationContext detonation() {
        return {world(), scratch, match(), arena, *runtime.combat_world};
    }
    drav_runtime::DecoyFlareStepContext flare_context() { return {controls(), world(), match()}; }

    // Replays the recorded switches of the rocket bodies (all start off): a body is on only while
    // its slot is live or marked for switching off.
    void expect_bodies_follow_slots() {
        std::array<bool, drav_simulation::kGuidedProjectileCapacity> on{};
        for (const auto& call : host.calls()) {
            // Slot s has body 357 + s, so the 72 rocket bodies are 357 to 428; body 360, for
            // instance, is slot 3.
            if (call.call != PhysicsCall::SetActive || call.body < 357 || call.body >= 357 + 72) {
                continue;
            }
            on[call.body - 357] = call.active;
        }
        for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
            const bool live = guided()
                                  .pool.projectile(*drav_simulation::GuidedProjectileId::try_new(s))
                                  .has_value();
            // Checks one direction: a body left on needs a live slot or a pending switch-off, but
            // a live slot whose body is off passes.
            EXPECT_TRUE(!on[s] || live || guided().pending_deactivation[s]) << int(s);
        }
    }

    drav_runtime::DravRuntime runtime;
    // Must stay declared before `scratch`, which is built from it; members are initialised in
    // declaration order.
    arena_data::PreparedArenaData arena;
    arena_data::ArenaCollisionQueryScratch scratch;
    RecordingPhysicsWorld host;
    std::uint64_t server_tick = 7;
};

}  // namespace drav_runtime_test

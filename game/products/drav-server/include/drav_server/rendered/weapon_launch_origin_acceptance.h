#pragma once
// The hosted server's half of the launch-origin run. Once the hosting player's ship is in play it
// isolates the duel (bots stop, every other seat gets a holding frame) and picks the first active
// opposing ship with armour as the target. The client half then stages each case through the
// authority's hook: the owner lifted above its home pad, the target 230 down the line of fire,
// the others parked in a row. Every frame the fixture copies into one report what the client
// audits (the newest plasma launch with its bolt, the newest plasma impact, the newest rocket
// launch with its rocket, the target's vitality, the owner's ordnance cells) and writes an
// authority-spawn line for each new plasma or rocket launch.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/guided_weapon_events.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/weapon_launch_origin_acceptance.h"
#include "drav_simulation/guided_projectile.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

namespace drav_runtime {
class DravRuntime;
}

namespace drav_server::rendered {

using Vec3f = std::array<float, 3>;

// The bolt of the newest plasma launch: its pool record while it flies.
struct WeaponLaunchOriginBolt {
    std::optional<drav_runtime::PlasmaProjectileView> live;
    float travelled = 0.0f;  // from the launch point to where it is now
    float reveal = 0.0f;     // min(1, travelled / 10)
};

struct WeaponLaunchOriginReport {
    std::optional<drav_simulation::GuidedProjectileSnapshot> live_rocket;
    std::optional<drav_runtime::PlasmaImpactEvent> latest_plasma_impact;
    std::optional<drav_runtime::PlasmaLaunchEvent> latest_plasma_launch;
    WeaponLaunchOriginBolt bolt;
    std::optional<drav_runtime::GuidedLaunchEvent> latest_rocket_launch;
    float target_shield = 0.0f;
    float target_armor = 0.0f;
    std::array<std::uint32_t, 3> ordnance_cells_milli{};
    std::uint32_t full_cell_charge_milli = 0;
    std::uint32_t guided_launch_cadence_ticks_remaining = 0;
    drav_gameplay::PlayerId owner{};
    drav_gameplay::PlayerId target{};
};

// What a staging answers: the two positions and the expected launch frame, with the pair.
struct WeaponLaunchOriginGeometry {
    Vec3f owner_position{};
    Vec3f target_position{};
    Vec3f origin{};
    Vec3f forward{};
    Vec3f up{};
    drav_gameplay::PlayerId owner{};
    drav_gameplay::PlayerId target{};
    friend bool operator==(const WeaponLaunchOriginGeometry&,
                           const WeaponLaunchOriginGeometry&) = default;
};

struct WeaponLaunchOriginAcceptance {
    std::optional<WeaponLaunchOriginReport> report;
    std::array<bool, 24> parked{};
    std::uint64_t last_logged_plasma_launch = 0;
    std::uint64_t last_logged_rocket_launch = 0;
    bool staged = false;
    WeaponLaunchOriginGeometry geometry{};  // of the last staging, with its pair
    bool armed = false;
    drav_gameplay::PlayerId target{};
    drav_gameplay::PlayerId owner{};

    // Picks the target and isolates the duel, then writes the armed line. False (unarmed) when
    // a seat up to the chosen target is empty or has no ship, when no target is found or a
    // holding frame is refused; false (armed) when the line is refused.
    bool arm(drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log);
    // The report from the runtime; false when not armed, without a replication snapshot or
    // without the owner's or the target's record in it.
    bool refresh(const drav_runtime::DravRuntime& runtime);
    // Once per frame of the match phase after the fixed ticks: waits (true) until the owner's
    // ship is in play; arms, refreshes and writes the authority-spawn lines.
    bool advance(drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log);

    // The staging hook's body: plan, collect and move the ships (all or none), write their
    // records (the target filled on request) and refresh. A runtime error is logged as the
    // authority-stage error line; every failure answers false.
    std::optional<WeaponLaunchOriginGeometry> stage(drav_runtime::DravRuntime& runtime,
                                                    drav_host_api::PhysicsWorld& physics,
                                                    drav_host_api::LogSink& log,
                                                    const drav_runtime::WeaponLaunchOriginCase& c,
                                                    bool fill_target);
};

}  // namespace drav_server::rendered

/*
 * Plain value types that carry a guided rocket's outcome from the code that decides it to whoever
 * reads it later. A refusal is built through one of two factories and leaves as a single byte, in
 * which fleet refusals and the ones added here share one number range. Launch, detonation and
 * retirement are separate records, each with its own sequence number and the projectile slot
 * involved. No record points into a live world, so a copy stays readable after the rocket is gone.
 */
#pragma once
// The guided rocket world's records: the player-facing refusal byte and the three journal
// records, with the update error of the step, the commit and the detonation.

#include <array>
#include <cstdint>
#include <string>

#include "arena_data/collision_query.h"
#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/decoy_flare_events.h"
#include "drav_runtime/guided_weapon_world_error.h"
#include "drav_simulation/power_grid/fleet.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_runtime {

// Why a player's guided request or commit was refused this tick; 0 to 11 carry the fleet's
// GuidedLaunchRejection of the same code.
struct GuidedWeaponRejection {
    // The gap from 1 to 11 is deliberate: those bytes belong to fleet codes, so a new kind must
    // not take one of them.
    enum class Kind : std::uint8_t {
        Domain = 0,
        NoTarget = 12,
        InvalidTarget = 13,
        MatchComplete = 14
    };
    Kind kind = Kind::NoTarget;
    drav_simulation::power_grid::GuidedLaunchRejection domain =
        drav_simulation::power_grid::GuidedLaunchRejection::ActorMissing;

    // The empty braces zero `domain`, so two refusals of the same kind built here compare equal.
    // For a fleet refusal use `of_domain`, since `Kind::Domain` passed here would report fleet
    // code 0.
    static GuidedWeaponRejection of(Kind kind) { return {kind, {}}; }
    static GuidedWeaponRejection of_domain(drav_simulation::power_grid::GuidedLaunchRejection r) {
        return {Kind::Domain, r};
    }
    // The one-byte form: the fleet code for Domain, else 12 to 14.
    std::uint8_t code() const {
        // A fleet refusal with code 5 gives 5, while `InvalidTarget` gives 13 whatever `domain`
        // holds. A fleet code of 12 or more would be indistinguishable from the kinds above.
        return kind == Kind::Domain ? static_cast<std::uint8_t>(domain)
                                    : static_cast<std::uint8_t>(kind);
    }
    friend bool operator==(const GuidedWeaponRejection&, const GuidedWeaponRejection&) = default;
};

// "NoTarget", "InvalidTarget", "MatchComplete" or "Domain(<fleet name>)".
std::string debug_string(const GuidedWeaponRejection& rejection);

enum class GuidedRetirementReason : std::uint8_t {
    LifetimeOrRange = 0,
    UnarmedContact = 1,
    ArmedContact = 2,
    FlareIntercept = 3,
};

std::string_view debug_string(GuidedRetirementReason reason);

struct GuidedLaunchEvent {
    std::uint64_t event_sequence = 0;
    std::uint64_t server_tick = 0;
    std::uint64_t transaction_sequence = 0;
    std::uint32_t reserved_energy_milli = 0;
    std::array<float, 3> launch_position{};
    std::array<float, 3> launch_forward{};
    std::array<float, 3> launch_up{};
    std::array<float, 3> launcher_velocity{};
    std::uint8_t projectile_slot = 0;
    drav_gameplay::PlayerId player_id{};
    drav_gameplay::PlayerId target_player_id{};
    std::uint8_t cell_index = 0;
    drav_gameplay::GuidedPayload payload = drav_gameplay::GuidedPayload::Kinetic;
    // Floats are compared by value, so a record holding a NaN is unequal even to its own copy.
    friend bool operator==(const GuidedLaunchEvent&, const GuidedLaunchEvent&) = default;
};

struct GuidedDetonationEvent {
    std::uint64_t event_sequence = 0;
    float ship_damage = 0.0f;
    std::uint8_t ships_hit = 0;
    std::uint8_t friendly_ships_hit = 0;
    std::uint8_t enemy_ships_hit = 0;
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    std::uint8_t projectile_slot = 0;
    drav_gameplay::PlayerId owner_player_id{};
    drav_gameplay::GuidedPayload payload = drav_gameplay::GuidedPayload::Kinetic;
    friend bool operator==(const GuidedDetonationEvent&, const GuidedDetonationEvent&) = default;
};

// Carries neither owner nor payload; a reader that needs them must keep them from the launch
// record of the same slot.
struct GuidedRetirementEvent {
    std::uint64_t event_sequence = 0;
    std::array<float, 3> position{};
    std::uint8_t projectile_slot = 0;
    GuidedRetirementReason reason = GuidedRetirementReason::LifetimeOrRange;
    friend bool operator==(const GuidedRetirementEvent&, const GuidedRetirementEvent&) = default;
};

}  // namespace drav_runtime

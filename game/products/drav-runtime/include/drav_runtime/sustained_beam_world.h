#pragma once
// The server's authority over the sustained shield beam. While a pilot holds the trigger with
// the beam selected, the beam leaves the first plasma muzzle and stops at the nearest visible
// enemy ship within 300 units; it is paid and does damage in pulses (2500 milli-units, up to 5
// shield and 1.25 armour, every sixth tick), overheats after 180 firing ticks and stays dark
// until the trigger is released. Placed laser turrets fire the same paid pulse through
// `fire_deployable`. Every paid pulse is journaled.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_runtime/weapon_event_journal.h"
#include "drav_simulation/float3.h"
#include "drav_simulation/power_grid/deployable/field.h"
#include "drav_simulation/power_grid/types.h"
#include "drav_simulation/sustained_beam.h"

namespace arena_data {
struct PreparedArenaData;
}
namespace drav_ship_data {
class PreparedShip;
}
namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

class AuthoritativePhysicalShipWorld;
class AuthoritativePlayerControlWorld;
class AuthoritativePlasmaWeaponWorld;
struct SustainedBeamWorldUpdateError;

enum class SustainedBeamEmission : std::uint8_t { Idle = 0, Emitting = 1, Absent = 2 };

// One player's beam as the last tick left it.
struct SustainedBeamSlot {
    SustainedBeamEmission emission = SustainedBeamEmission::Absent;
    PlasmaMuzzleFrame muzzle{};  // meaningful while emitting
    float length = 0.0f;         // to the touched ship, else 300; 0 while idle
    bool has_target = false;     // written every tick, also while idle
    drav_gameplay::PlayerId target_player_id{};
    std::uint16_t heat_permille = 0;
    std::uint16_t pulse_countdown = 0;
    std::uint8_t phase = 0;  // the kernel's flags: 1 emitting, 2 depleted, 4 pulse, 8 overheated
    drav_simulation::SustainedBeamState state{};
    friend bool operator==(const SustainedBeamSlot&, const SustainedBeamSlot&) = default;
};

enum class SustainedBeamPulseOutcome : std::uint8_t {
    Damaged = 0,
    Destroyed = 1,
    NoShipDamaged = 2
};

struct SustainedBeamPulseEvent {
    std::optional<drav_simulation::Float3> impact{};
    std::optional<CombatEliminationEvent> elimination{};
    float shield_damage = 0.0f;
    float armor_damage = 0.0f;
    float armor_overflow = 0.0f;
    SustainedBeamPulseOutcome outcome = SustainedBeamPulseOutcome::NoShipDamaged;
    std::uint64_t sequence = 0;  // 0: an empty journal entry
    float length = 0.0f;
    std::uint32_t energy_before = 0;
    std::uint32_t energy_after = 0;
    bool has_target = false;
    drav_gameplay::PlayerId target_player_id{};
    drav_gameplay::PlayerId shooter_player_id{};
    friend bool operator==(const SustainedBeamPulseEvent&,
                           const SustainedBeamPulseEvent&) = default;
};

using SustainedBeamPulseJournal =
    WeaponEventJournal<SustainedBeamPulseEvent, kSustainedBeamJournalCapacity>;

// One paid pulse, from a pilot's beam or a laser turret.
struct SustainedBeamPulse {
    bool has_target = false;
    std::size_t target_slot = 0;  // below 24
    float distance = 0.0f;
    drav_gameplay::PlayerId target_player_id{};
    AuthoritativePhysicalShipWorld& ships;
    drav_simulation::power_grid::PowerGridMatch& match;
    AuthoritativeCombatWorld& combat;
    std::uint32_t energy_before = 0;
    PlasmaMuzzleFrame muzzle{};
    drav_gameplay::Team shooter_team = drav_gameplay::Team::A;
    drav_gameplay::PlayerId shooter_player_id{};
    drav_simulation::power_grid::ActorHandle shooter_handle{};
};

// What one fixed tick of the beam reads and changes; `ship` is none without a ship product.
struct SustainedBeamStepContext {
    const AuthoritativePlayerControlWorld& controls;
    AuthoritativePhysicalShipWorld& ships;
    drav_simulation::power_grid::PowerGridMatch& match;
    const arena_data::PreparedArenaData& arena;
    const AuthoritativePlasmaWeaponWorld& plasma;
    AuthoritativeCombatWorld& combat;
    const drav_ship_data::PreparedShip* ship = nullptr;
};

class AuthoritativeSustainedBeamWorld {
  public:
    static constexpr float kRange = 300.0f;

    // Slots 0 to min(count, 24) - 1 idle, the rest absent.
    static AuthoritativeSustainedBeamWorld new_world(std::size_t player_count);

    // Players in ascending order; the first failure returns at once and nothing is rolled back.
    std::expected<void, SustainedBeamWorldUpdateError> step(
        const SustainedBeamStepContext& context);
    // Damage and journal of one pulse already paid for.
    std::expected<void, SustainedBeamWorldUpdateError> apply_paid_pulse(
        const SustainedBeamPulse& pulse);
    // One pulse of a laser turret, paid from its charge by the match rules.
    std::expected<void, SustainedBeamWorldUpdateError> fire_deployable(
        const drav_simulation::power_grid::DeployableShot& shot,
        AuthoritativePhysicalShipWorld& ships, drav_simulation::power_grid::PowerGridMatch& match,
        AuthoritativeCombatWorld& combat, const PlasmaMuzzleFrame& muzzle);

    // None for a player absent from the match.
    std::optional<SustainedBeamSlot> player(drav_gameplay::PlayerId player) const;
    std::optional<SustainedBeamPulseEvent> pulse(std::uint64_t sequence) const {
        return pulses.lookup(sequence);
    }
    std::optional<SustainedBeamPulseEvent> latest_pulse() const { return pulses.latest(); }

    std::array<SustainedBeamSlot, drav_gameplay::kPlayerSlotCount> slots{};
    SustainedBeamPulseJournal pulses{};
};

}  // namespace drav_runtime

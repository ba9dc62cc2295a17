#pragma once
// The decoy flare world: a pilot's countermeasure press launches a flare beside the ship, the
// flare flies its fixed plan and may lure one enemy rocket homing on its ship; launches and
// retirements go to two journals of 64.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "arena_data/collision_query.h"
#include "drav_runtime/decoy_flare_events.h"
#include "drav_runtime/weapon_event_journal.h"
#include "drav_simulation/decoy_flare.h"
#include "drav_simulation/guided_projectile.h"

namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

class AuthoritativePlayerControlWorld;
struct GuidedWeaponWorldUpdateError;
class AuthoritativePhysicalShipWorld;

// Why this tick's press launched nothing; 0 to 8 carry the fleet's DecoyFlareRejection.
struct DecoyFlareLaunchRejection {
    enum class Kind : std::uint8_t {
        Domain = 0,
        PoolExhausted = 9,
        InvalidFlightPlan = 10,
        MatchComplete = 11,
    };
    Kind kind = Kind::PoolExhausted;
    drav_simulation::power_grid::DecoyFlareRejection domain =
        drav_simulation::power_grid::DecoyFlareRejection::ActorMissing;

    static DecoyFlareLaunchRejection of(Kind kind) { return {kind, {}}; }
    static DecoyFlareLaunchRejection of_domain(drav_simulation::power_grid::DecoyFlareRejection r) {
        return {Kind::Domain, r};
    }
    friend bool operator==(const DecoyFlareLaunchRejection&,
                           const DecoyFlareLaunchRejection&) = default;
};

struct DecoyFlarePlayerState {
    bool countermeasure_held = false;
    std::optional<DecoyFlareLaunchRejection> last_rejection{};
    friend bool operator==(const DecoyFlarePlayerState&, const DecoyFlarePlayerState&) = default;
};

enum class DecoyFlareRetirementReason : std::uint8_t { BurnedOut = 0, Intercepted = 1 };

struct DecoyFlareLaunchEvent {
    std::uint64_t event_sequence = 0;
    std::uint64_t flare_sequence = 0;
    std::optional<drav_simulation::DecoyFlareSnapshot> flare{};
    std::uint32_t energy_cost_milli = 0;
    std::uint32_t energy_before_milli = 0;
    std::uint32_t energy_after_milli = 0;
    std::uint8_t flare_slot = 0;
    drav_gameplay::PlayerId player_id{};
    std::uint8_t cell_index = 0;
};

struct DecoyFlareRetirementEvent {
    std::uint64_t event_sequence = 0;
    std::uint64_t flare_sequence = 0;
    std::optional<drav_simulation::DecoyFlareSnapshot> flare{};
    std::uint8_t flare_slot = 0;
    DecoyFlareRetirementReason reason = DecoyFlareRetirementReason::BurnedOut;
};

// What the flare step reads and changes besides the world.
struct DecoyFlareStepContext {
    const AuthoritativePlayerControlWorld& controls;
    const AuthoritativePhysicalShipWorld& ships;
    drav_simulation::power_grid::PowerGridMatch& match;
};

// What the diversion reads and changes besides the world and the rocket pool.
struct DecoyDiversionContext {
    const AuthoritativePhysicalShipWorld& ships;
    drav_simulation::power_grid::PowerGridMatch& match;
    const arena_data::PreparedArenaData& arena;
    arena_data::ArenaCollisionQueryScratch& scratch;
    // When given, counts the line-of-sight probes (the weapons benchmark reports them).
    std::uint64_t* probes = nullptr;
};

class AuthoritativeDecoyFlareWorld {
  public:
    static AuthoritativeDecoyFlareWorld new_world(std::size_t player_count);

    // Launches on presses, then advances every flare by 1/60 s.
    std::expected<void, DecoyFlareWorldUpdateError> step(const DecoyFlareStepContext& context);

    // Turns each lure-ready flare's soonest threat to its own ship into a flare-homing rocket.
    std::expected<void, GuidedWeaponWorldUpdateError> divert_threats(
        drav_simulation::GuidedProjectilePool& rockets, const DecoyDiversionContext& context);

    // The first live flare with the sequence, and with an owner, of that ship only: sequences
    // count per ship, so two ships' flares can carry the same one. A lured rocket's flare is
    // looked up with the rocket's target, which is the flare's owner.
    std::optional<drav_simulation::DecoyFlareSnapshot> flare_by_sequence(
        std::uint64_t sequence, std::optional<std::uint8_t> owner_handle = std::nullopt) const;

    // Retires the live flare with the sequence (and owner, when given) as intercepted; none when
    // no live flare has it.
    std::expected<std::optional<drav_simulation::DecoyFlareSnapshot>, DecoyFlareWorldUpdateError>
    retire_intercepted(std::uint64_t sequence,
                       std::optional<std::uint8_t> owner_handle = std::nullopt);

    // The pool's owner is the launching player; the fleet handle of each slot's launcher is
    // kept beside it.
    drav_simulation::DecoyFlarePool pool{};
    std::array<std::uint8_t, drav_simulation::kDecoyFlareCapacity> owner_handles{};
    std::array<std::optional<DecoyFlarePlayerState>, drav_gameplay::kPlayerSlotCount> players{};
    WeaponEventJournal<DecoyFlareLaunchEvent, kDecoyFlareJournalCapacity> launches{};
    WeaponEventJournal<DecoyFlareRetirementEvent, kDecoyFlareJournalCapacity> retirements{};
};

}  // namespace drav_runtime

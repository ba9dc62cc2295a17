/*
 * Keeps a match's ships in one vector sorted by actor identity, next to the rules and the fleet
 * tick. Ships enter through register_admitted and are then reached by name or handle, either as a
 * ShipState or as a FleetShipSnapshot. A guided launch takes two calls, reserve_guided_launch and
 * then commit_guided_launch with the sequence of the reservation, whereas a decoy flare needs one.
 * Launch, expiry and recovery times are counted in fleet ticks, so they move only as advance_tick
 * is called.
 */
#pragma once
// The strategic record of every ship of a match: actor, team, activity, position, energy, the
// three ordnance cells and the two ordnance transactions a ship can have in flight.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drav_simulation/power_grid/rules.h"
#include "drav_simulation/power_grid/topology/deployment_exclusion.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_simulation::power_grid {

// Equal to kDeployableOperators, which gives a full fleet one operator record per ship; change the
// two together.
inline constexpr std::size_t kMaxFleetCapacity = 24;

enum class ActorIdError : std::uint8_t { Empty = 0, Padded = 1, ControlCharacter = 2 };

std::string_view to_string(ActorIdError error);

// The rules an actor identity obeys before it is registered: not empty, no blank at either end
// (Unicode White_Space), no control character. Bytes that are not UTF-8 count as control
// characters: they cannot be written into the match document.
std::expected<void, ActorIdError> validate_actor_id(std::string_view actor_id);

struct GuidedLaunchTransaction {
    std::uint64_t sequence = 0;
    GuidedPayload payload = GuidedPayload::Kinetic;
    std::uint8_t cell_index = 0;
    std::uint32_t reserved_energy_milli = 0;
    std::uint64_t requested_tick = 0;
    // Opens the window for the commit, which expiry_tick closes. A commit outside it has its own
    // rejection, NotReady before and Expired after.
    std::uint64_t commit_tick = 0;
    std::uint64_t expiry_tick = 0;
    friend bool operator==(const GuidedLaunchTransaction&,
                           const GuidedLaunchTransaction&) = default;
};

struct ActiveDecoyFlare {
    std::uint64_t sequence = 0;
    std::uint64_t launch_tick = 0;
    std::uint64_t expiry_tick = 0;
    friend bool operator==(const ActiveDecoyFlare&, const ActiveDecoyFlare&) = default;
};

struct ShipState {
    // Optional so that a ship that has not launched differs from one that launched at tick 0.
    std::optional<std::uint64_t> last_guided_launch_tick{};
    std::optional<std::uint64_t> last_decoy_flare_tick{};
    std::optional<ActiveDecoyFlare> active_decoy_flare{};
    // Room for one reservation only; a second request meanwhile has the rejection
    // PendingTransaction.
    std::optional<GuidedLaunchTransaction> pending_guided_launch{};
    // Owned text and the sort key of the fleet's vector, so it must stay unchanged while the ship
    // is stored there.
    std::string actor_id{};
    PlanarPosition position{};
    PlanarPosition home{};
    std::uint64_t guided_sequence = 0;
    std::uint64_t decoy_flare_sequence = 0;
    std::uint32_t energy_milli = 0;
    std::array<std::uint32_t, 3> ordnance_cells = {0, 0, 0};
    std::uint32_t respawn_ticks_remaining = 0;
    // Set aside but still counted in energy_milli. Code that drops the pending launch must release
    // this too, or the ship's available energy stays too low.
    std::uint32_t reserved_energy_milli = 0;
    Team team = Team::A;
    bool active = false;
    std::uint8_t ordnance_service_mode = 0;
    ActorHandle handle{};

    // Energy minus the reservation, 0 when negative.
    std::uint32_t available_energy_milli() const {
        // Compares before subtracting because the values are unsigned. 5000 with 1200 reserved
        // gives 3800; 1000 with 1200 reserved gives 0, where a plain subtraction would wrap to
        // 4294967096.
        return energy_milli > reserved_energy_milli ? energy_milli - reserved_energy_milli : 0;
    }
};

struct FleetShipSnapshot {
    std::optional<std::uint64_t> last_guided_launch_tick{};
    std::optional<ActiveDecoyFlare> active_decoy_flare{};
    std::optional<std::uint64_t> last_decoy_flare_tick{};
    std::optional<GuidedLaunchTransaction> pending_guided_launch{};
    // Borrowed, unlike the string in ShipState. Use or copy it before the fleet changes, since
    // adding a ship can move the stored strings.
    std::string_view actor_id{};
    PlanarPosition position{};
    PlanarPosition home{};
    std::uint64_t guided_sequence = 0;
    std::uint64_t decoy_flare_sequence = 0;
    std::uint32_t energy_milli = 0;
    std::uint32_t available_energy_milli = 0;
    std::array<std::uint32_t, 3> ordnance_cells = {0, 0, 0};
    std::uint32_t respawn_ticks_remaining = 0;
    std::uint32_t reserved_energy_milli = 0;
    // This and the flare recovery are countdowns relative to the tick at which the snapshot was
    // taken, so they go stale once the fleet advances.
    std::uint32_t guided_launch_cadence_ticks_remaining = 0;
    std::uint32_t decoy_flare_recovery_ticks_remaining = 0;
    Team team = Team::A;
    bool active = false;
    std::uint8_t ordnance_service_mode = 0;
    ActorHandle handle{};
};

enum class FleetMutationErrorKind : std::uint8_t {
    ActorMissing = 0,
    ActorTeamMismatch = 1,
    ActorInactive = 2,
    CapacityReached = 3,
    InsufficientEnergy = 4,
    RespawnNotReady = 5,
    StateConflict = 6,
};

struct FleetMutationError {
    FleetMutationErrorKind kind = FleetMutationErrorKind::ActorMissing;
    std::size_t capacity = 0;  // CapacityReached only

    // Leaves capacity at 0, so build a CapacityReached error with both fields instead.
    static constexpr FleetMutationError of(FleetMutationErrorKind kind) { return {kind, 0}; }
    friend bool operator==(const FleetMutationError&, const FleetMutationError&) = default;
};

std::string to_string(const FleetMutationError& error);

enum class GuidedLaunchRejection : std::uint8_t {
    ActorMissing = 0,
    ActorTeamMismatch = 1,
    ActorInactive = 2,
    PendingTransaction = 3,
    CadenceBlocked = 4,
    InsufficientEnergy = 5,
    NoChargedCell = 6,
    TransactionMismatch = 7,
    NotReady = 8,
    Expired = 9,
    TimelineOverflow = 10,
    StateConflict = 11,
};

std::string_view to_string(GuidedLaunchRejection rejection);

// Numbered separately from the other two error enums: StateConflict is 8 here, 11 for guided
// launches and 6 for fleet mutations. Translate by name, not by value.
enum class DecoyFlareRejection : std::uint8_t {
    ActorMissing = 0,
    ActorTeamMismatch = 1,
    ActorInactive = 2,
    RecoveryBlocked = 3,
    InsufficientEnergy = 4,
    NoChargedCell = 5,
    ActiveFlareMismatch = 6,
    TimelineOverflow = 7,
    StateConflict = 8,
};

std::string_view to_string(DecoyFlareRejection rejection);

// Receipt for a launched flare: the sequence and ticks match the fields of ActiveDecoyFlare, with
// the energy spent and the cell used added.
struct DecoyFlareCommit {
    std::uint64_t sequence = 0;
    std::uint64_t launch_tick = 0;
    std::uint64_t expiry_tick = 0;
    std::uint32_t energy_spent_milli = 0;
    std::uint8_t cell_index = 0;
    friend bool operator==(const DecoyFlareCommit&, const DecoyFlareCommit&) = default;
};

class PowerGridFleet {
  public:
    // Room for `capacity` ships, reserved at once.
    static PowerGridFleet create(std::size_t capacity, const PowerGridRules& rules);

    // Adds a ship, or renews the position of the actor's existing ship. A staging position
    // makes a new ship active there.
    std::expected<Registration, FleetMutationError> register_admitted(
        std::string_view actor_id, Team team, std::int32_t x, std::int32_t z,
        std::optional<PlanarPosition> staging);

    // The pointer is good only until the next registration. Inserting "b" between "a" and "c"
    // shifts the elements, and a pointer taken to "c" would then see "b".
    std::expected<ShipState*, FleetMutationError> ship_for_team_mut(std::string_view actor_id,
                                                                    Team team);
    std::optional<ActorHandle> actor_handle(std::string_view actor_id) const;
    std::optional<FleetShipSnapshot> ship(std::string_view actor_id) const;
    std::optional<FleetShipSnapshot> ship_by_handle(ActorHandle handle) const;
    FleetShipSnapshot snapshot_for(const ShipState& ship) const;

    std::expected<GuidedLaunchTransaction, GuidedLaunchRejection> reserve_guided_launch(
        std::string_view actor_id, Team team, GuidedPayload payload);
    // The sequence must be that of the pending reservation, which stops a late commit from
    // completing a different launch.
    std::expected<GuidedLaunchTransaction, GuidedLaunchRejection> commit_guided_launch(
        std::string_view actor_id, Team team, std::uint64_t sequence);
    std::expected<DecoyFlareCommit, DecoyFlareRejection> commit_decoy_flare(
        std::string_view actor_id, Team team);

    // Ships in actor-identity byte order.
    std::span<const ShipState> ships() const { return ships_; }
    // Elements can be edited but not added or removed. Changing an actor_id here would break the
    // order that lookups by name rely on.
    std::span<ShipState> ships_mut() { return ships_; }
    const ShipState* find(std::string_view actor_id) const;
    ShipState* find_mut(std::string_view actor_id);
    const ShipState* find_by_handle(ActorHandle handle) const;
    ShipState* find_by_handle_mut(ActorHandle handle);

    std::uint64_t tick() const { return tick_; }
    // Advances the fleet tick by one; false (unchanged) at the largest 64-bit value.
    bool advance_tick();
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return ships_.size(); }
    const PowerGridRules& rules() const { return rules_; }

  private:
    // Private, so outside code has to go through create; a default fleet would have capacity 0.
    PowerGridFleet() = default;
    // Serves both lookup and insertion. With "a" and "c" stored, "b" gives 1 and "d" gives 2,
    // which equals size(), so check the index and the identity before using the element.
    std::size_t lower_bound(std::string_view actor_id) const;

    std::vector<ShipState> ships_{};
    PowerGridRules rules_{};
    std::uint64_t tick_ = 0;
    // Stored separately because a vector may reserve more room than requested, so its own
    // capacity() is no reliable ship limit.
    std::size_t capacity_ = 0;
};

}  // namespace drav_simulation::power_grid

/*
 * Turns the lobby's ship selection flags into physical ships in the runtime. needs_materialization
 * only reads the runtime and says whether ships must be built; materialize asks it again, then
 * suspends the clock, retires the old physical world, marks the flagged slots and starts a new
 * ship world. A flag's index is the player id, so both calls must get flags in player order.
 * Errors carry a Kind, and for some kinds a detail field that to_string turns into text.
 */
#include "drav_server/trusted_lan/ship_selection.h"

#include "drav_runtime/runtime.h"

namespace drav_server::trusted_lan::ship_selection {

namespace {

using Kind = ShipSelectionError::Kind;

bool any(const ShipSelectionFlags& flags) noexcept {
    for (const bool flag : flags)
        if (flag) return true;
    return false;
}

bool has_slot(const drav_runtime::DravRuntime& runtime, std::size_t player) noexcept {
    return runtime.player_control_world &&
           runtime.player_control_world
               ->slot(drav_gameplay::PlayerId{static_cast<std::uint8_t>(player)})
               .has_value();
}

// A ship world may exist with only empty entries, so its presence alone does not count as holding
// a ship.
bool holds_player_ship(const drav_runtime::DravRuntime& runtime) noexcept {
    if (!runtime.physical_ship_world) return false;
    for (const auto& ship : runtime.physical_ship_world->ships)
        if (ship) return true;
    return false;
}

ShipSelectionError physical_start(drav_runtime::PhysicalShipWorldStartError error) noexcept {
    auto out = ShipSelectionError::of(Kind::PhysicalStart);
    out.physical = error;
    return out;
}

}  // namespace

std::string to_string(const ShipSelectionError& error) {
    // The Runtime, Roster and PhysicalStart kinds take their text from the matching detail field,
    // so whoever builds such an error must fill that field as well.
    switch (error.kind) {
        case Kind::AdmittedRosterSlot:
            return "ship selection requires an admitted roster slot";
        case Kind::Runtime:
            return drav_runtime::to_string(error.runtime);
        case Kind::Frame:
            return "ship selection requires an installed frame";
        case Kind::PhysicalAuthority:
            return "ship selection did not materialize physical authority";
        case Kind::Roster:
            return std::string(drav_runtime::to_string(error.roster));
        case Kind::PhysicalStart:
            return std::string(drav_runtime::message(error.physical));
    }
    return "ship selection requires an admitted roster slot";
}

// Answers true only when a frame and physical authority exist, some flag is set, each flagged
// player has a slot and no ship is held yet. With player 0 flagged, slotted and no ships, the
// answer is true; once a ship exists it is false, so a repeated call does not rebuild the world.
std::expected<bool, ShipSelectionError> needs_materialization(
    const drav_runtime::DravRuntime& runtime, const ShipSelectionFlags& flags) noexcept {
    const bool flagged = any(flags);
    if (!runtime.player_control_world) {
        if (!flagged) return false;
        return std::unexpected(ShipSelectionError::of(Kind::AdmittedRosterSlot));
    }
    if (runtime.selectable_ship_frame && runtime.physical_authority) {
        // Slots are checked before the ship test, so a flagged player without a slot is an error
        // even when ships already exist.
        for (std::size_t p = 0; p < flags.size(); ++p)
            if (flags[p] && !has_slot(runtime, p))
                return std::unexpected(ShipSelectionError::of(Kind::AdmittedRosterSlot));
        if (!flagged) return false;
        return !holds_player_ship(runtime);
    }
    if (!flagged) return false;
    // Without a frame or physical authority a selection cannot be met. The first flagged player
    // decides the error: PhysicalAuthority if that player has a slot, AdmittedRosterSlot if not.
    for (std::size_t p = 0; p < flags.size(); ++p) {
        if (!flags[p]) continue;
        return std::unexpected(ShipSelectionError::of(
            has_slot(runtime, p) ? Kind::PhysicalAuthority : Kind::AdmittedRosterSlot));
    }
    return false;
}

std::expected<bool, ShipSelectionError> materialize(drav_host_api::PhysicsWorld& host,
                                                    drav_runtime::DravRuntime& runtime,
                                                    const ShipSelectionFlags& flags) noexcept {
    const auto needed = needs_materialization(runtime, flags);
    if (!needed) return std::unexpected(needed.error());
    if (!*needed) return false;
    // Checked before anything is changed, so a runtime in another phase is left as it was.
    if (runtime.phase != drav_runtime::RuntimePhase::Running) {
        auto error = ShipSelectionError::of(Kind::Runtime);
        error.runtime = drav_runtime::RuntimeError::invalid_lifecycle("update", runtime.phase);
        return std::unexpected(error);
    }
    // Suspended as in a round maintenance; the weapon worlds go with the taken world.
    runtime.clock.accumulator = 0.0;
    runtime.clock.suspended = true;
    // The host's physics world is destroyed only if the runtime had a ship world to give up.
    if (runtime.take_physical_ship_world()) host.destroy_physics_world();

    for (std::size_t p = 0; p < flags.size(); ++p) {
        if (!flags[p]) continue;
        if (!runtime.player_control_world) {
            auto error = ShipSelectionError::of(Kind::Roster);
            error.roster = drav_runtime::ShipFrameSelectionError::NoAdmittedPlayer;
            return std::unexpected(error);
        }
        // Bound by reference, so setting ship_frame below changes the runtime's own slot. It must
        // be set before the ship world is started.
        auto& slot = runtime.player_control_world->slot_mut(
            drav_gameplay::PlayerId{static_cast<std::uint8_t>(p)});
        if (!slot) {
            auto error = ShipSelectionError::of(Kind::Roster);
            error.roster = drav_runtime::ShipFrameSelectionError::NoAdmittedPlayer;
            return std::unexpected(error);
        }
        slot->ship_frame = true;
    }

    const auto started = runtime.start_physical_ship_world(host);
    if (!started) return std::unexpected(physical_start(started.error()));
    // A start can succeed and still report false, or leave no world; both count as missing
    // physical authority.
    if (!*started || !runtime.physical_ship_world)
        return std::unexpected(ShipSelectionError::of(Kind::PhysicalAuthority));
    // Both bodies of each ship are moved to the ship's transform and then made inactive. One
    // refusal by the host fails the whole call.
    for (const auto& ship : runtime.physical_ship_world->ships) {
        if (!ship) continue;
        for (const auto body : {ship->body, ship->shield_body})
            if (!host.set_physics_body_transform(body, ship->transform) ||
                !host.set_physics_body_active(body, false))
                return std::unexpected(physical_start(drav_runtime::PhysicalShipWorldStartError::of(
                    drav_runtime::PhysicalShipWorldStartErrorKind::Host)));
    }
    return true;
}

}  // namespace drav_server::trusted_lan::ship_selection

#pragma once
// Ship selection: players who chose the selectable ship frame in the lobby get it when the
// countdown starts. The control slots of the flagged players are marked and the physical ship
// world is built anew over the host.

// Heavy includes: ShipSelectionError holds the runtime error and the physical ship world's start
// error by value.

#include "drav_host_api/physics.h"
#include "drav_runtime/initial_ship_catalogue.h"
#include "drav_runtime/physical_ship_world_start_error.h"
#include "drav_runtime/runtime_error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace drav_runtime {
class DravRuntime;
}

namespace drav_server::trusted_lan::ship_selection {

// Indexed by player identity: the holder of that identity chose the frame.
using ShipSelectionFlags = std::array<bool, 24>;

struct ShipSelectionError {
    enum class Kind : std::uint8_t {
        AdmittedRosterSlot,
        Runtime,
        Frame,
        PhysicalAuthority,
        Roster,
        PhysicalStart,
    };
    Kind kind = Kind::AdmittedRosterSlot;
    drav_runtime::RuntimeError runtime{};
    drav_runtime::ShipFrameSelectionError roster =
        drav_runtime::ShipFrameSelectionError::NoAdmittedPlayer;
    drav_runtime::PhysicalShipWorldStartError physical{};

    static ShipSelectionError of(Kind kind) noexcept {
        ShipSelectionError error;
        error.kind = kind;
        return error;
    }
};

std::string to_string(const ShipSelectionError& error);

// Whether the flagged players' ships must be built anew before the match.
std::expected<bool, ShipSelectionError> needs_materialization(
    const drav_runtime::DravRuntime& runtime, const ShipSelectionFlags& flags) noexcept;

// Builds them anew when needed (true), with the fixed step suspended as in a round
// maintenance; false when nothing was to do. A failure after the old world was taken leaves
// the runtime without a physical world.
std::expected<bool, ShipSelectionError> materialize(drav_host_api::PhysicsWorld& host,
                                                    drav_runtime::DravRuntime& runtime,
                                                    const ShipSelectionFlags& flags) noexcept;

}  // namespace drav_server::trusted_lan::ship_selection

namespace drav_server::trusted_lan {
using ship_selection::ShipSelectionError;
using ship_selection::ShipSelectionFlags;
}  // namespace drav_server::trusted_lan

#pragma once
// The cockpit cell check: the interior node, the three instruments, the eye anchor and the head
// box nested inside the protected collision cell.

#include <expected>

#include "drav_ship_data/errors.h"
#include "drav_ship_data/model.h"

namespace drav_ship_data::cockpit_cell {

// The instrument's rectangle lies within the interior bounds and clear of the head box.
bool instrument_fits(const ShipCockpitInstrument& instrument, const ShipBounds& interior,
                     const ShipBounds& head) noexcept;

std::expected<void, ShipDataError> validate(const ShipManifest& manifest);

}  // namespace drav_ship_data::cockpit_cell

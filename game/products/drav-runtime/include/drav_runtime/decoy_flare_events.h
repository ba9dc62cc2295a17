#pragma once
// The decoy flare world's update error, which the guided world also carries when a flare
// retirement fails inside its step.

#include <cstdint>
#include <string>

#include "drav_simulation/power_grid/fleet.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_runtime {

// Only the field of the kind is meaningful.
struct DecoyFlareWorldUpdateError {
    enum class Kind : std::uint8_t {
        MissingPlayer = 0,
        MissingStrategicShip = 1,
        TimelineOverflow = 2,
        Simulation = 3,
        Flare = 4,
    };
    Kind kind = Kind::MissingPlayer;
    drav_simulation::SimulationInputError simulation{};
    drav_simulation::power_grid::DecoyFlareRejection flare =
        drav_simulation::power_grid::DecoyFlareRejection::ActorMissing;

    static DecoyFlareWorldUpdateError of(Kind kind) {
        DecoyFlareWorldUpdateError error;
        error.kind = kind;
        return error;
    }
};

// "decoy flare player is missing", "decoy flare strategic ship is missing", "decoy flare
// timeline overflowed", or the inner error's own text.
std::string to_string(const DecoyFlareWorldUpdateError& error);

}  // namespace drav_runtime

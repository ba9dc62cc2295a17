/*
 * Turns an input error into one sentence, built from its name and its kind.
 */
#include "drav_simulation/simulation_input_error.h"

namespace drav_simulation {

std::string SimulationInputError::message() const {
    std::string text(name);
    text += kind == Kind::NonFinite ? " must be finite" : " is outside its valid range";
    return text;
}

}  // namespace drav_simulation

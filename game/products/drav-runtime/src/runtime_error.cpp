/*
 * Builds the runtime's error values and turns them into text. A RuntimeError is a kind plus detail
 * members, of which only those belonging to the kind carry meaning. The factories start from
 * RuntimeError::of and fill in the matching detail; code that calls it directly has to do so
 * itself. The final to_string switches on the kind, reads that detail and leaves the wording of
 * nested errors to their own text functions.
 */
#include "drav_runtime/runtime_error.h"

namespace drav_runtime {

std::string_view to_debug_string(RuntimePhase phase) {
    switch (phase) {
        case RuntimePhase::Created:
            return "Created";
        case RuntimePhase::Running:
            return "Running";
        case RuntimePhase::Stopped:
            return "Stopped";
    }
    // Reached only by a value outside the enumerators, which then reads as stopped.
    return "Stopped";
}

// Returns views of string literals, so the text outlives the error it describes.
std::string_view to_string(FixedStepError error) {
    switch (error) {
        case FixedStepError::InvalidDelta:
            return "fixed-step delta must be finite and non-negative";
        case FixedStepError::AccumulatorOverflowed:
            return "fixed-step elapsed-time accumulator overflowed";
        case FixedStepError::TimelineOverflowed:
            return "fixed-step timeline overflowed";
    }
    return "fixed-step timeline overflowed";
}

// The deployable case gives one general sentence; the detail behind it does not reach the text.
std::string_view power_grid_step_text(const drav_simulation::power_grid::MatchAdvanceError& error) {
    using Kind = drav_simulation::power_grid::MatchAdvanceErrorKind;
    switch (error.kind) {
        case Kind::TimelineOverflowed:
            return "power-grid match timeline overflowed";
        case Kind::InvariantViolated:
            return "power-grid match invariant was violated";
        case Kind::Deployable:
            return "power-grid deployable advancement failed";
    }
    return "power-grid match invariant was violated";
}

// Sets the kind alone. A caller using a kind with detail must fill the matching member, as
// replace_arena does with arena_epoch, or the text will show a default.
RuntimeError RuntimeError::of(RuntimeErrorKind kind) {
    RuntimeError error;
    error.kind = kind;
    return error;
}

// The operation is worded to follow "cannot": "initialize" in the stopped phase reads "cannot
// initialize while runtime is Stopped".
RuntimeError RuntimeError::invalid_lifecycle(std::string_view operation, RuntimePhase phase) {
    RuntimeError error = of(RuntimeErrorKind::InvalidLifecycle);
    error.operation = operation;
    error.phase = phase;
    return error;
}

RuntimeError RuntimeError::of_fixed_step(FixedStepError step) {
    RuntimeError error = of(RuntimeErrorKind::FixedStep);
    error.fixed_step = step;
    return error;
}

RuntimeError RuntimeError::of_physical(const PhysicalShipWorldUpdateError& physical) {
    RuntimeError error = of(RuntimeErrorKind::PhysicalShipWorld);
    error.physical = physical;
    return error;
}

// A new kind needs a case here, since a value that matches none gets the invalid-delta sentence at
// the end, which would mislead.
std::string to_string(const RuntimeError& error) {
    switch (error.kind) {
        case RuntimeErrorKind::InvalidLifecycle:
            return "cannot " + std::string(error.operation) + " while runtime is " +
                   std::string(to_debug_string(error.phase));
        case RuntimeErrorKind::InvalidDelta:
            return "runtime delta must be finite and non-negative";
        case RuntimeErrorKind::ArenaMatchRetained:
            return "cannot replace arena epoch " + std::to_string(error.arena_epoch) +
                   " while its power-grid match is retained";
        case RuntimeErrorKind::FixedStep:
            // The fixed-step and power-grid texts come as views and are copied into a string to
            // fit the return type.
            return std::string(to_string(error.fixed_step));
        case RuntimeErrorKind::PowerGrid:
            return std::string(power_grid_step_text(error.power_grid));
        case RuntimeErrorKind::MissingNativeHost:
            return "the active physical ship world requires its native host";
        case RuntimeErrorKind::PhysicalShipWorld:
            return to_string(error.physical);
        case RuntimeErrorKind::PlasmaWeapon:
            return to_string(error.plasma);
        case RuntimeErrorKind::SustainedBeam:
            return to_string(error.beam);
        case RuntimeErrorKind::GuidedWeapon:
            return to_string(error.guided);
        case RuntimeErrorKind::DecoyFlare:
            return to_string(error.flare);
        case RuntimeErrorKind::BotWorld:
            return std::string(error.bot.message());
        case RuntimeErrorKind::PowerGridAiRecorder:
            return error.power_grid_ai.message();
        case RuntimeErrorKind::ArenaCollisionQuery:
            return arena_data::to_string(error.arena_query);
        case RuntimeErrorKind::DeployableWeapon:
            return to_string(error.deployable_weapon);
    }
    return "runtime delta must be finite and non-negative";
}

}  // namespace drav_runtime

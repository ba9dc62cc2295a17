/*
 * Reports why a match turned something down, as small comparable values: a kind, plus one detail
 * that a single kind uses. The static factories set kind and detail together and leave the detail
 * at a fixed value for the kinds that have none, so equal refusals compare equal. The
 * rejection_from overloads bring fleet and network errors into the command rejection type, so an
 * operation spanning both layers can fail in one vocabulary.
 */
#pragma once
// The refusals of a match: at creation, in a strategic tick, and of its commands and combat
// operations, with the translations of fleet and network errors.

#include <cstdint>
#include <string>
#include <string_view>

#include "drav_simulation/power_grid/deployable/field.h"
#include "drav_simulation/power_grid/fleet.h"
#include "drav_simulation/power_grid/network.h"

namespace drav_simulation::power_grid {

enum class MatchCreateErrorKind : std::uint8_t {
    ZeroFleetCapacity = 0,
    FleetCapacityExceeded = 1,
    InconsistentRules = 2,
};

struct MatchCreateError {
    MatchCreateErrorKind kind = MatchCreateErrorKind::ZeroFleetCapacity;
    // Takes part in the comparison, so it must stay 0 for the other kinds or two like refusals
    // would differ.
    std::size_t maximum = 0;  // FleetCapacityExceeded only
    friend bool operator==(const MatchCreateError&, const MatchCreateError&) = default;
};

std::string to_string(const MatchCreateError& error);

enum class MatchAdvanceErrorKind : std::uint8_t {
    TimelineOverflowed = 0,
    InvariantViolated = 1,
    Deployable = 2,
};

struct MatchAdvanceError {
    MatchAdvanceErrorKind kind = MatchAdvanceErrorKind::InvariantViolated;
    DeployableAdvanceError deployable = DeployableAdvanceError::TooManySamples;  // Deployable only

    // The empty braces give the detail the enum's zero value, not the member initialiser above. A
    // Deployable error built here would lose its cause, which is why of_deployable exists.
    static constexpr MatchAdvanceError of(MatchAdvanceErrorKind kind) { return {kind, {}}; }
    static constexpr MatchAdvanceError of_deployable(DeployableAdvanceError error) {
        return {MatchAdvanceErrorKind::Deployable, error};
    }
    friend bool operator==(const MatchAdvanceError&, const MatchAdvanceError&) = default;
};

std::string_view to_string(const MatchAdvanceError& error);

enum class MatchCommandRejectionKind : std::uint8_t {
    OutOfOrder = 0,
    MatchComplete = 1,
    ActorMissing = 2,
    ActorTeamMismatch = 3,
    ActorInactive = 4,
    FleetCapacityReached = 5,
    TargetInvalid = 6,
    TargetOccupied = 7,
    TargetCoolingDown = 8,
    StructureIncompatible = 9,
    OutOfRange = 10,
    OutOfConstructionReach = 11,
    DeploymentBayBlocked = 12,
    InsufficientEnergy = 13,
    FriendlyTarget = 14,
    HangarProtected = 15,
    HangarOperational = 16,
    CaptureTeamInvalid = 17,
    InvariantViolation = 18,
};

struct MatchCommandRejection {
    MatchCommandRejectionKind kind = MatchCommandRejectionKind::InvariantViolation;
    std::uint64_t expected = 0;  // OutOfOrder only

    static constexpr MatchCommandRejection of(MatchCommandRejectionKind kind) { return {kind, 0}; }
    // out_of_order(8) gives {OutOfOrder, 8}, while of(OutOfOrder) would report an expected
    // sequence of 0.
    static constexpr MatchCommandRejection out_of_order(std::uint64_t expected) {
        return {MatchCommandRejectionKind::OutOfOrder, expected};
    }
    friend bool operator==(const MatchCommandRejection&, const MatchCommandRejection&) = default;
};

std::string to_string(const MatchCommandRejection& rejection);

MatchCommandRejection rejection_from(const FleetMutationError& error);
MatchCommandRejection rejection_from(NetworkMutationError error);

}  // namespace drav_simulation::power_grid

/*
 * Carries a request into a match and its result back out as plain values, with no logic beyond the
 * numbering rule. A MatchCommand joins an actor and a sequence number to one alternative of
 * MatchCommandKind, and the answer is one alternative of MatchCommandOutcome. Both variants list
 * their alternatives in the same order, so a command and its outcome share an index: MoveShip and
 * ShipMoved are both 1. Keep the two lists in step when adding a command.
 */
#pragma once
// Sequenced match commands and their outcomes.

#include <cstdint>
#include <string_view>
#include <variant>

#include "drav_simulation/power_grid/network.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_simulation::power_grid {

struct HangarDamage {
    PhysicalSide side = PhysicalSide::A;
    std::uint32_t absorbed_damage = 0;
    bool disabled = false;
    friend bool operator==(const HangarDamage&, const HangarDamage&) = default;
};

namespace command {
struct RegisterShip {
    std::int32_t x = 0;
    std::int32_t z = 0;
    Team team = Team::A;
};
struct MoveShip {
    std::int32_t x = 0;
    std::int32_t z = 0;
    Team team = Team::A;
};
struct SpendEnergy {
    // Unsigned, so a spend cannot be written as a negative amount; a negative number converted
    // into it would wrap to a huge one.
    std::uint32_t amount_milli = 0;
    Team team = Team::A;
};
struct DestroyShip {
    Team team = Team::A;
};
struct BeginConstruction {
    SocketIndex socket{};
    PowerGridStructureKind structure = PowerGridStructureKind::Relay;
    Team team = Team::A;
};
struct DamageStructure {
    SocketIndex socket{};
    std::uint32_t amount = 0;
    Team team = Team::A;
};
struct DamageHangar {
    PhysicalSide hangar = PhysicalSide::A;
    std::uint32_t amount = 0;
    Team team = Team::A;
};
struct StartCapture {
    PhysicalSide hangar = PhysicalSide::A;
    Team team = Team::A;
};
struct InterruptCapture {
    PhysicalSide hangar = PhysicalSide::A;
    Team team = Team::A;
};
}  // namespace command

using MatchCommandKind =
    std::variant<command::RegisterShip, command::MoveShip, command::SpendEnergy,
                 command::DestroyShip, command::BeginConstruction, command::DamageStructure,
                 command::DamageHangar, command::StartCapture, command::InterruptCapture>;

// The number the next command must carry: one above the last accepted, restarting at 1 after
// 2^63 - 1.
constexpr std::uint64_t next_command_sequence(std::uint64_t last) {
    // The test is >= so that a value past the limit also restarts. 0 gives 1, 41 gives 42, and
    // 2^63 - 1 gives 1, so the result is never 0 and fits a signed 64-bit integer.
    return last >= (std::uint64_t{1} << 63) - 1 ? 1 : last + 1;
}

struct MatchCommand {
    // The text must outlive the command, because copying the command copies only the view.
    std::string_view actor;  // borrowed actor identity
    std::uint64_t sequence = 0;
    MatchCommandKind kind{};
};

namespace outcome {
struct ShipRegistered {
    Registration registration = Registration::Added;
    ActorHandle actor{};
    bool active = false;
    friend bool operator==(const ShipRegistered&, const ShipRegistered&) = default;
};
struct ShipMoved {
    // With no fields, two values compare equal by definition; the alternative held by the variant
    // is the whole answer.
    friend bool operator==(const ShipMoved&, const ShipMoved&) = default;
};
struct ShipEnergySpent {
    friend bool operator==(const ShipEnergySpent&, const ShipEnergySpent&) = default;
};
struct ShipDestroyed {
    friend bool operator==(const ShipDestroyed&, const ShipDestroyed&) = default;
};
struct ConstructionStarted {
    // The qualifier is required: inside this struct the bare name means the struct itself, not the
    // power_grid type.
    power_grid::ConstructionStarted started{};
    friend bool operator==(const ConstructionStarted&, const ConstructionStarted&) = default;
};
struct StructureDamaged {
    StructureDamage damage{};
    friend bool operator==(const StructureDamaged&, const StructureDamaged&) = default;
};
struct HangarDamaged {
    HangarDamage damage{};
    friend bool operator==(const HangarDamaged&, const HangarDamaged&) = default;
};
struct CaptureStarted {
    friend bool operator==(const CaptureStarted&, const CaptureStarted&) = default;
};
struct CaptureInterrupted {
    friend bool operator==(const CaptureInterrupted&, const CaptureInterrupted&) = default;
};
}  // namespace outcome

using MatchCommandOutcome =
    std::variant<outcome::ShipRegistered, outcome::ShipMoved, outcome::ShipEnergySpent,
                 outcome::ShipDestroyed, outcome::ConstructionStarted, outcome::StructureDamaged,
                 outcome::HangarDamaged, outcome::CaptureStarted, outcome::CaptureInterrupted>;

}  // namespace drav_simulation::power_grid

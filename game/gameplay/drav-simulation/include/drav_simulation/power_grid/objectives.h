/*
 * Describes what a team should do next as directives tagged by kind, pairs each with a numeric
 * priority, and collects them in a buffer. The buffer's constructor is private, so callers get one
 * from create, which returns either a buffer or an error. A projection clears the buffer, pushes
 * objectives one at a time while checking each result, then sorts before the entries are read.
 */
#pragma once
// Team objectives projected from the match into a caller-owned bounded buffer.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "drav_simulation/power_grid/types.h"

namespace drav_simulation::power_grid {

enum class ObjectiveKind : std::uint8_t {
    Expand = 0,
    DefendStructure = 1,
    Cut = 2,
    Recover = 3,
    AttackHangar = 4,
    DefendHangar = 5,
    ReservePatrol = 6,
};

enum class CutStatus : std::uint8_t {
    PowerCore = 0,
    UnpoweredRelay = 1,
    ExposedRelay = 2,
    ScreenedRelay = 3,
};

// What an objective asks for; only the fields of its kind are meaningful.
struct ObjectiveDirective {
    // The factories below fill these fields by position, so reordering the fields means reordering
    // every factory's initialiser list.
    ObjectiveKind kind = ObjectiveKind::ReservePatrol;
    SocketIndex socket{};
    PhysicalSide hangar = PhysicalSide::A;
    std::uint8_t weight = 0;  // Cut only
    CutStatus status = CutStatus::PowerCore;
    bool designated = false;

    // Fields the kind does not use get fixed values, because the defaulted equality compares all
    // of them; two expand directives for socket 5 are therefore equal.
    static constexpr ObjectiveDirective expand(SocketIndex socket) {
        return {ObjectiveKind::Expand, socket, PhysicalSide::A, 0, {}, false};
    }
    static constexpr ObjectiveDirective defend_structure(SocketIndex socket) {
        return {ObjectiveKind::DefendStructure, socket, PhysicalSide::A, 0, {}, false};
    }
    static constexpr ObjectiveDirective cut(SocketIndex socket, std::uint8_t weight,
                                            CutStatus status, bool designated) {
        return {ObjectiveKind::Cut, socket, PhysicalSide::A, weight, status, designated};
    }
    static constexpr ObjectiveDirective recover(SocketIndex socket, PhysicalSide hangar) {
        return {ObjectiveKind::Recover, socket, hangar, 0, {}, false};
    }
    // The empty socket here is index 0, which is also a usable index, so check the kind before
    // reading the socket.
    static constexpr ObjectiveDirective attack_hangar(PhysicalSide hangar) {
        return {ObjectiveKind::AttackHangar, {}, hangar, 0, {}, false};
    }
    static constexpr ObjectiveDirective defend_hangar(PhysicalSide hangar) {
        return {ObjectiveKind::DefendHangar, {}, hangar, 0, {}, false};
    }
    static constexpr ObjectiveDirective reserve_patrol(PhysicalSide hangar) {
        return {ObjectiveKind::ReservePatrol, {}, hangar, 0, {}, false};
    }
    friend bool operator==(const ObjectiveDirective&, const ObjectiveDirective&) = default;
};

struct PowerGridObjective {
    std::uint16_t priority = 0;  // larger is more urgent
    ObjectiveDirective directive{};
    friend bool operator==(const PowerGridObjective&, const PowerGridObjective&) = default;
};

inline constexpr std::size_t kMaxObjectiveCapacity = 65540;

enum class ObjectiveBufferErrorKind : std::uint8_t {
    ZeroCapacity = 0,
    CapacityExceeded = 1,
    InsufficientCapacity = 2,
    ProjectionOverflow = 3,
};

struct ObjectiveBufferError {
    // Equality also covers the fields that do not belong to the kind, so leave those at zero when
    // building an error.
    ObjectiveBufferErrorKind kind = ObjectiveBufferErrorKind::ZeroCapacity;
    std::size_t maximum = 0;   // CapacityExceeded
    std::size_t required = 0;  // InsufficientCapacity
    std::size_t actual = 0;    // InsufficientCapacity
    std::size_t capacity = 0;  // ProjectionOverflow
    friend bool operator==(const ObjectiveBufferError&, const ObjectiveBufferError&) = default;
};

std::string to_string(const ObjectiveBufferError& error);

class PowerGridObjectiveBuffer {
  public:
    static std::expected<PowerGridObjectiveBuffer, ObjectiveBufferError> create(
        std::size_t capacity);

    std::size_t capacity() const { return capacity_; }
    // The view points into the buffer's own storage: clear, push and sort change what it shows, so
    // take it again after any of them.
    std::span<const PowerGridObjective> entries() const { return entries_; }

    // Sorts by (rank, socket, hangar), keeping the order of equal keys.
    void sort();

    // Projection steps.
    void clear() { entries_.clear(); }
    std::expected<void, ObjectiveBufferError> push(PowerGridObjective objective);

  private:
    PowerGridObjectiveBuffer() = default;
    std::vector<PowerGridObjective> entries_{};
    std::vector<PowerGridObjective> scratch_;  // merge space, so sorting never allocates
    // Stored apart from the vector because a vector's own capacity may be larger than the amount
    // requested.
    std::size_t capacity_ = 0;
};

}  // namespace drav_simulation::power_grid

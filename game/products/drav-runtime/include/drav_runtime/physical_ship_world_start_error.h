#pragma once
// Why the physical ship world could not start, apart from the world so that the runtime's and the
// servers' start errors can hold it without the world's records.

#include <cstdint>
#include <string_view>

#include "arena_data/collision_query.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/physical_arena_world.h"

namespace drav_runtime {

enum class PhysicalShipWorldStartErrorKind : std::uint8_t {
    InvalidLifecycle = 0,
    AlreadyStarted = 1,
    IncompleteComposition = 2,
    InvalidShipBounds = 3,
    InvalidPlayerIdentity = 4,
    MissingPlayer = 5,
    MissingStrategicActor = 6,
    MissingStrategicShip = 7,
    MissingSpawnHeight = 8,
    InvalidSpawnFacing = 9,
    ArenaQuery = 10,
    ArenaMaterialization = 11,
    Host = 12,
    PlasmaWeapon = 13,
};

// Only the fields of the kind are meaningful; the message never shows the inner error.
struct PhysicalShipWorldStartError {
    PhysicalShipWorldStartErrorKind kind = PhysicalShipWorldStartErrorKind::InvalidLifecycle;
    std::uint8_t phase = 0;  // InvalidLifecycle: the runtime phase
    arena_data::ArenaCollisionQueryError arena_query{};
    PhysicalArenaMaterializationError materialization{};
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;

    static PhysicalShipWorldStartError of(PhysicalShipWorldStartErrorKind kind) {
        PhysicalShipWorldStartError error;
        error.kind = kind;
        return error;
    }
    friend bool operator==(const PhysicalShipWorldStartError&,
                           const PhysicalShipWorldStartError&) = default;
};

std::string_view message(const PhysicalShipWorldStartError& error) noexcept;

}  // namespace drav_runtime

#pragma once
// Why the strategic state could not be mapped from the runtime's view, apart from the mapping so
// that the hosted authority's error can carry it without the match's state.

#include "drav_protocol/strategic_state.h"
#include "drav_runtime/strategic_replication_snapshot_error.h"
#include "drav_simulation/power_grid/objectives.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace drav_server::strategic_snapshot_mapping {

class StrategicSnapshotMappingError {
  public:
    enum class Kind : std::uint8_t {
        Runtime,
        Objectives,
        Capacity,
        MissingSocket,
        MissingEdge,
        MissingShip,
        MissingDeployable,
        MissingDeployableControl,
        RulesetIdentity,
        ActorIdentity,
        Protocol,
    };

    static constexpr StrategicSnapshotMappingError of(Kind kind) noexcept {
        return StrategicSnapshotMappingError(kind);
    }
    static constexpr StrategicSnapshotMappingError runtime(
        drav_runtime::RuntimeStrategicReplicationSnapshotError error) noexcept {
        StrategicSnapshotMappingError e(Kind::Runtime);
        e.runtime_ = error;
        return e;
    }
    static constexpr StrategicSnapshotMappingError objectives(
        const drav_simulation::power_grid::ObjectiveBufferError& error) noexcept {
        StrategicSnapshotMappingError e(Kind::Objectives);
        e.objectives_ = error;
        return e;
    }
    static constexpr StrategicSnapshotMappingError protocol(
        drav_protocol::StrategicStateValueError error) noexcept {
        StrategicSnapshotMappingError e(Kind::Protocol);
        e.protocol_ = error;
        return e;
    }

    constexpr Kind kind() const noexcept { return kind_; }
    // Meaningful for Runtime, Objectives and Protocol respectively.
    constexpr drav_runtime::RuntimeStrategicReplicationSnapshotError runtime_error()
        const noexcept {
        return runtime_;
    }
    constexpr const drav_simulation::power_grid::ObjectiveBufferError& objectives_error()
        const noexcept {
        return objectives_;
    }
    constexpr drav_protocol::StrategicStateValueError protocol_error() const noexcept {
        return protocol_;
    }

    friend constexpr bool operator==(const StrategicSnapshotMappingError&,
                                     const StrategicSnapshotMappingError&) = default;

  private:
    explicit constexpr StrategicSnapshotMappingError(Kind kind) noexcept : kind_(kind) {}

    Kind kind_;
    drav_runtime::RuntimeStrategicReplicationSnapshotError runtime_ =
        drav_runtime::RuntimeStrategicReplicationSnapshotError::MissingArena;
    drav_simulation::power_grid::ObjectiveBufferError objectives_{};
    drav_protocol::StrategicStateValueError protocol_ =
        drav_protocol::StrategicStateValueError::Capacity;
};

// The display text, e.g. "strategic snapshot is missing a ship", or the carried error's own.
std::string to_string(const StrategicSnapshotMappingError& error);
// The kind's name, with the carried value for Runtime, Objectives and Protocol, e.g.
// "Protocol(Identity)".
std::string debug_string(const StrategicSnapshotMappingError& error);
std::ostream& operator<<(std::ostream& out, const StrategicSnapshotMappingError& error);

}  // namespace drav_server::strategic_snapshot_mapping

namespace drav_server {
using strategic_snapshot_mapping::StrategicSnapshotMappingError;
}  // namespace drav_server

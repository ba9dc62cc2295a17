#pragma once
// The runtime's power-grid match as the replicated strategic state: one validated
// StrategicState and the match generation that numbers its chunks. The mapping only reads the
// runtime's strategic view; it either returns the whole state or the first refusal. The mapper
// owns the one objective buffer every mapping projects into, so a publication allocates nothing.

#include "drav_protocol/strategic_state.h"
#include "drav_server/strategic_snapshot_mapping_error.h"
#include "drav_simulation/power_grid/objectives.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>

namespace drav_runtime {
class DravRuntime;
class RuntimeStrategicReplicationSnapshot;
struct StrategicDesignationView;
}  // namespace drav_runtime

namespace drav_server::strategic_snapshot_mapping {

using drav_protocol::strategic::kMaxDeployables;
using drav_protocol::strategic::kMaxEdges;
using drav_protocol::strategic::kMaxShips;
using drav_protocol::strategic::kMaxSockets;

// Sockets plus two objectives for each of the two hangars: the most a projection can need once
// the socket count has passed the capacity check.
inline constexpr std::size_t kObjectiveScratchCapacity = kMaxSockets + 2 * 2;

template <class T>
using MappingResult = std::expected<T, StrategicSnapshotMappingError>;

// The slot fillers, built through the validating constructors: actor and operator "empty",
// team A, nothing else but the minimum counts the deployable rules require.
MappingResult<drav_protocol::StrategicShip> placeholder_ship();
MappingResult<drav_protocol::StrategicDeployable> placeholder_deployable();

using DeployableSlots = std::array<drav_protocol::StrategicDeployable, kMaxDeployables>;

// The 36 deployable slots of the state: the view's placed deployables in order, then
// placeholders. Refusals: MissingDeployable, ActorIdentity, Protocol.
MappingResult<DeployableSlots> map_deployables(
    const drav_runtime::RuntimeStrategicReplicationSnapshot& view);

// One team's designation in the state's form; an issuer that is not a plain actor identity is
// ActorIdentity.
MappingResult<drav_protocol::StrategicDesignation> map_designation(
    const drav_runtime::StrategicDesignationView& record);

struct MappedStrategicSnapshot {
    drav_protocol::StrategicState state;
    // The chunks' epoch: the runtime's count of power-grid matches started.
    std::uint64_t match_generation = 0;

    // The runtime's view, or Runtime when it has no arena or no match.
    static MappingResult<MappedStrategicSnapshot> try_from_runtime(
        const drav_runtime::DravRuntime& runtime,
        drav_simulation::power_grid::PowerGridObjectiveBuffer& scratch);
    // `scratch` must own at least kObjectiveScratchCapacity entries; it is reused, never grown.
    static MappingResult<MappedStrategicSnapshot> try_from_snapshot(
        const drav_runtime::RuntimeStrategicReplicationSnapshot& view,
        drav_simulation::power_grid::PowerGridObjectiveBuffer& scratch);
};

// What a publisher keeps: the scratch of every mapping, made once.
class StrategicSnapshotMapper {
  public:
    StrategicSnapshotMapper();

    MappingResult<MappedStrategicSnapshot> try_from_runtime(
        const drav_runtime::DravRuntime& runtime);
    MappingResult<MappedStrategicSnapshot> try_from_snapshot(
        const drav_runtime::RuntimeStrategicReplicationSnapshot& view);

  private:
    drav_simulation::power_grid::PowerGridObjectiveBuffer scratch_;
};

}  // namespace drav_server::strategic_snapshot_mapping

namespace drav_server {
using strategic_snapshot_mapping::MappedStrategicSnapshot;
using strategic_snapshot_mapping::StrategicSnapshotMapper;
using strategic_snapshot_mapping::StrategicSnapshotMappingError;
}  // namespace drav_server

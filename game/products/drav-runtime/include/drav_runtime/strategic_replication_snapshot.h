#pragma once
// A borrowed, read-only view of the power-grid match for the server's strategic replication. It
// copies nothing until asked and answers per entity.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "arena_data/arena.h"
#include "drav_gameplay/player_control.h"
#include "drav_runtime/strategic_replication_snapshot_error.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

class AuthoritativePlayerControlWorld;
class AuthoritativeDeployableControlWorld;
class AuthoritativeRelayConstructionWorld;
struct DeployableControlResult;
struct RelayConstructionResult;

struct StrategicShipView {
    drav_simulation::power_grid::FleetShipSnapshot ship{};
    std::optional<drav_simulation::power_grid::FriendlyField> friendly_field{};
    // The construction result of the Remote slot bound to this ship, when there is one.
    const RelayConstructionResult* construction = nullptr;
    // The answer to the latest deployable request of the slot bound to this ship (remote or
    // bot), when the deployable control world holds one.
    const DeployableControlResult* deployable_control = nullptr;
};

struct StrategicDesignationView {
    drav_simulation::power_grid::TacticalDesignation designation{};
    std::optional<std::string_view> issuer_actor{};
};

// Status: 0 while the hangar has health, 1 once disabled.
struct StrategicHangarView {
    drav_simulation::power_grid::SocketIndex socket{};
    drav_gameplay::Team team = drav_gameplay::Team::A;
    drav_simulation::power_grid::HangarDefence defence =
        drav_simulation::power_grid::HangarDefence::Fortified;
    std::uint8_t status = 0;
    std::uint16_t integrity_permille = 0;
    friend bool operator==(const StrategicHangarView&, const StrategicHangarView&) = default;
};

// Among the objectives that name a socket (expand, defend a structure, cut, recover), the socket
// of the one with the greatest priority, ties going to the lower socket index.
std::optional<drav_simulation::power_grid::SocketIndex> objective_focus(
    std::span<const drav_simulation::power_grid::PowerGridObjective> objectives);

// min(health × 1000 / hangar health, 1000) in 64 bits; 0 when the hangar health is 0.
std::uint16_t hangar_integrity_permille(std::uint32_t health, std::uint32_t hangar_health);

class RuntimeStrategicReplicationSnapshot {
  public:
    static std::expected<RuntimeStrategicReplicationSnapshot,
                         RuntimeStrategicReplicationSnapshotError>
    create(const arena_data::PreparedArena* arena,
           const drav_simulation::power_grid::PowerGridMatch* match,
           const AuthoritativePlayerControlWorld* controls,
           const AuthoritativeRelayConstructionWorld* construction,
           const AuthoritativeDeployableControlWorld* deployables, std::uint64_t match_generation);

    std::optional<StrategicShipView> ship(std::size_t fleet_index) const;
    std::optional<drav_simulation::power_grid::DeployableSnapshot> deployable(
        std::size_t index) const;
    std::size_t deployable_count() const;
    std::optional<StrategicDesignationView> designation(drav_gameplay::PlayerId player) const;
    StrategicHangarView hangar(std::size_t hangar_index) const;
    std::optional<drav_simulation::power_grid::SocketState> socket(std::uint32_t index) const;
    std::optional<std::string_view> actor_id(drav_simulation::power_grid::ActorHandle handle) const;
    std::expected<std::optional<drav_simulation::power_grid::SocketIndex>,
                  drav_simulation::power_grid::ObjectiveBufferError>
    objective_focus_socket(drav_gameplay::Team team,
                           drav_simulation::power_grid::PowerGridObjectiveBuffer& buffer) const;
    drav_simulation::power_grid::MatchEventRuns events() const;

    const drav_simulation::power_grid::PowerGridMatch& match() const { return *match_; }
    const arena_data::PreparedArena& arena() const { return *arena_; }
    const AuthoritativeDeployableControlWorld* deployable_control_world() const {
        return deployables_;
    }
    // The runtime's match epoch: 1 for its first power-grid match, one more for each later one.
    std::uint64_t match_generation() const { return match_generation_; }

  private:
    RuntimeStrategicReplicationSnapshot() = default;

    const drav_simulation::power_grid::PowerGridMatch* match_ = nullptr;
    const arena_data::PreparedArena* arena_ = nullptr;
    const AuthoritativePlayerControlWorld* controls_ = nullptr;
    const AuthoritativeRelayConstructionWorld* construction_ = nullptr;
    const AuthoritativeDeployableControlWorld* deployables_ = nullptr;
    std::uint64_t match_generation_ = 0;
};

}  // namespace drav_runtime

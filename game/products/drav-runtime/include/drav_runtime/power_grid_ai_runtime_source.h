#pragma once
// The power-grid AI recorder's view of a running DravRuntime: every record the checkpoint hash and
// the recorder read, answered straight from the runtime's worlds. It holds only a reference, so
// the fixed-step driver builds one on the stack each tick; no answer allocates.

#include "drav_runtime/power_grid_ai_source.h"

#include <optional>

namespace drav_runtime {

class DravRuntime;

class RuntimePowerGridAiSource final : public PowerGridAiRecorderSource {
  public:
    // None unless the runtime holds a power-grid match, player-control slots and a physical ship
    // world: without them there is nothing to observe and the recorder waits.
    static std::optional<RuntimePowerGridAiSource> of(const DravRuntime& runtime);

    const drav_core::sha256::Digest& arena_gameplay_sha256() const override;
    std::string_view arena_id() const override;
    PowerGridAiMatchHeader match_header() const override;
    std::uint32_t socket_count() const override;
    std::optional<PowerGridAiSocketRecord> socket(std::uint32_t index) const override;
    std::uint32_t edge_count() const override;
    std::optional<bool> edge_active(std::uint32_t index) const override;
    PowerGridAiHangarRecord hangar(std::uint8_t index) const override;
    std::uint32_t required_capture_ticks() const override;
    std::uint64_t deployable_field_ticks() const override;
    std::optional<PowerGridAiDeployableRecord> deployable(std::uint8_t slot) const override;
    std::uint32_t fleet_size() const override;
    PowerGridAiFleetShipRecord fleet_ship(std::uint32_t index) const override;
    std::uint32_t event_count() const override;
    PowerGridAiEventRecord event(std::uint32_t index) const override;
    std::optional<PowerGridAiShipRecord> physical_ship(std::uint8_t player) const override;
    PowerGridAiWeaponCounts weapon_counts() const override;
    std::array<std::uint64_t, 2> director_capacity_signatures() const override;
    std::optional<PowerGridAiPilotRecord> pilot(std::uint8_t pilot) const override;

    PowerGridAiBotWorldRecord bot_world() const override;
    std::uint8_t players_per_team() const override;
    bool slot_bot_owned(std::uint8_t slot) const override;
    std::optional<PowerGridAiFleetRow> slot_fleet_ship(std::uint8_t slot) const override;
    std::int32_t mission_target(std::uint8_t pilot) const override;

  private:
    explicit RuntimePowerGridAiSource(const DravRuntime& runtime) : runtime_(&runtime) {}

    const DravRuntime* runtime_;
};

}  // namespace drav_runtime

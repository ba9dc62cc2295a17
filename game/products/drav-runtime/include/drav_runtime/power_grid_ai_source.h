#pragma once
// What the power-grid AI recorder reads of a match besides the checkpoint hash's records: the bot
// world's snapshot, the slots' owners and fleet ships, the pilots' missions, and where a reader
// stands in the match's event log. The runtime's view and the tests' hand-built states give it.

#include "drav_runtime/checkpoint_hash.h"

#include <array>
#include <cstdint>
#include <optional>

namespace drav_runtime {

// What the bot world snapshot tells the recorder.
struct PowerGridAiBotWorldRecord {
    std::uint8_t pilots = 0;
    std::uint64_t seed = 0;
    std::array<std::optional<std::uint16_t>, 2> cut_targets{};
    std::array<std::optional<std::uint16_t>, 2> stalled_cut_targets{};
    std::array<std::uint64_t, 2> plans{};
    std::array<std::uint64_t, 2> capacity_signatures{};
    std::array<std::uint64_t, 2> cut_progress_units{};
    std::array<std::uint8_t, 2> assignments{};
    std::array<bool, 2> cut_damage_accepted{};
    std::uint8_t capacity_violations = 0;
};

// The fleet ship a slot's actor flies: energy less its reserve, and its position.
struct PowerGridAiFleetRow {
    std::uint32_t energy_milli = 0;
    std::array<float, 3> position{};
};

// The hash's source and what the recorder reads besides it.
class PowerGridAiRecorderSource : public PowerGridAiHashSource {
  public:
    virtual PowerGridAiBotWorldRecord bot_world() const = 0;
    virtual std::uint8_t players_per_team() const = 0;
    // The slot is occupied and its bot owns it.
    virtual bool slot_bot_owned(std::uint8_t slot) const = 0;
    // None when the slot is empty, has no fleet actor, or its actor has no ship.
    virtual std::optional<PowerGridAiFleetRow> slot_fleet_ship(std::uint8_t slot) const = 0;
    // The mission's target number of the pilot's liveness snapshot; -1 without a mission.
    virtual std::int32_t mission_target(std::uint8_t pilot) const = 0;
};

// Where the recorder stands in the match's event log: the last key counted and how many events
// of that key were counted.
struct PowerGridAiEventCursor {
    std::uint64_t key = 0;
    std::uint64_t count = 0;
    bool operator==(const PowerGridAiEventCursor&) const = default;
};

}  // namespace drav_runtime

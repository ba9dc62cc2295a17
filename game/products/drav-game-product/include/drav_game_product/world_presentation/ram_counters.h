#pragma once
// The two ram counters of the world presentation. The runtime advances a ship's collision impact
// sequence only on a damaging ram or a static impact, and a ram arms a cooldown, so one ram moves
// the sequence of both hulls once in the same world frame. The collision feedback counter rises
// whenever the local ship's replicated collision impact takes a new non-zero sequence; the
// presentation counter rises when such a change comes in the same world frame as a new sequence
// on another ship of that frame (one ram seen on both hulls). Neither ever falls while the match
// runs; a new scene starts both afresh.

#include "drav_protocol/snapshot.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace drav_game_product::world_presentation {

class RamCounters {
  public:
    // One world frame as the relay holds it, with the local player when known.
    void observe(std::span<const drav_protocol::ReplicatedShip> ships,
                 std::optional<std::uint8_t> local_player) noexcept;
    void reset() noexcept;

    std::uint64_t presentation_events() const noexcept { return presentation_events_; }
    std::uint64_t collision_feedback_events() const noexcept { return collision_feedback_events_; }

  private:
    // The last collision impact sequence seen per player slot; 0 for none.
    std::array<std::uint32_t, drav_protocol::snapshot::kWorldFrameShips> sequences_{};
    std::uint64_t presentation_events_ = 0;
    std::uint64_t collision_feedback_events_ = 0;
};

}  // namespace drav_game_product::world_presentation

#pragma once
// The record of a started power-grid match that the runtime keeps and the LAN server holds across
// a round restart.

#include <cstdint>

namespace drav_runtime {

// Written when a match starts; its arena epoch is the one a held match pins.
struct RetainedPowerGridMatch {
    std::uint64_t arena_epoch = 0;
    std::uint64_t match_epoch = 0;
    std::uint8_t player_count = 0;
    std::uint8_t sides_swapped = 0;
    friend bool operator==(const RetainedPowerGridMatch&, const RetainedPowerGridMatch&) = default;
};

}  // namespace drav_runtime

#pragma once
// What the picture runs share when they take a hosted match over: the bots stopped and their
// seats held.

#include <array>

namespace drav_runtime {
class DravRuntime;
}

namespace drav_scenarios {

// Bots stop, and every seat a bot still holds gets the holding frame and is marked parked; a seat
// a control already reached (the hosting player's) keeps it. False without the player-control
// world, for seats past the 24 slots, or when the runtime refuses a frame.
bool hold_bot_seats(drav_runtime::DravRuntime& runtime, std::array<bool, 24>& parked);

}  // namespace drav_scenarios

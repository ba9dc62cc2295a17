#pragma once
// Turns the pilot's continuous controls into numbered input frames: a frame whenever the
// controls change, and at least one per 1/30 s of accumulated time. Keeps the last four.

#include "drav_core/bits.h"
#include "drav_protocol/input_message.h"

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace drav_protocol::input_history {

inline constexpr float kInputPeriod = 1.0f / 30.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kInputPeriod) == 0x3D088889u);

enum class InputHistoryError : std::uint8_t { NonFiniteDelta, TickOverflow };

struct InputSample {
    std::uint64_t tick;                  // of the new frame
    std::span<const InputFrame> frames;  // one to four, oldest first, the new frame last
};

class InputFrameHistory {
  public:
    // No new frame, or the new frame's tick with the frames held. The history is unchanged
    // after an error.
    std::expected<std::optional<InputSample>, InputHistoryError> sample(
        const InputControlState& controls, float elapsed_seconds) noexcept;

    std::span<const InputFrame> frames() const noexcept { return {frames_.data(), count_}; }
    std::uint64_t last_tick() const noexcept { return last_tick_; }
    float accumulator() const noexcept { return accumulator_; }

  private:
    friend struct InputFrameHistoryTestAccess;

    std::array<InputFrame, kMaxInputFrames> frames_{};
    std::uint8_t count_ = 0;
    std::uint64_t last_tick_ = 0;
    std::optional<InputControlState> last_controls_;
    float accumulator_ = 0.0f;
};

}  // namespace drav_protocol::input_history

namespace drav_protocol {
using input_history::InputFrameHistory;
using input_history::InputHistoryError;
using input_history::InputSample;
}  // namespace drav_protocol

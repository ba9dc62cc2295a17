#pragma once
// Accepts each server message sequence once: late ones up to 63 behind the newest, never a
// duplicate. Sequences compare by their 32-bit wrapping difference.

#include <cstdint>

namespace drav_session::sequence {

// a is newer than b when (a - b) mod 2^32, read as signed, is above 0.
constexpr bool is_newer(std::uint32_t a, std::uint32_t b) noexcept {
    return static_cast<std::int32_t>(a - b) > 0;
}

class InboundSequenceWindow {
  public:
    // Records and accepts a sequence not seen before and at most 63 behind the newest.
    bool accept(std::uint32_t sequence) noexcept;
    // Marks `floor` and everything older within the window as seen.
    void advance_floor(std::uint32_t floor) noexcept;

    std::uint32_t highest() const noexcept { return highest_; }
    std::uint64_t seen() const noexcept { return seen_; }

  private:
    std::uint32_t highest_ = 0;  // 0: nothing accepted yet
    std::uint64_t seen_ = 0;     // bit i: highest - i
};

}  // namespace drav_session::sequence

namespace drav_session {
using sequence::InboundSequenceWindow;
}  // namespace drav_session

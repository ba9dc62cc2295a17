#pragma once
// The headless host run: the whole program without a window, a graphics device or an audio
// device. It opens, starts and stops the product exactly as the desktop host run does and runs
// the frame loop without window events, rendering or presenting, either paced on the monotonic
// clock or on a fixed clock (60 Hz unless named otherwise) whose frames run back to back. Main
// thread only.

#include "drav_entry_abi/abi_v1.h"
#include "drav_native/launch/launch_seams.h"

#include <cstdint>
#include <optional>

namespace drav_native {

enum class HeadlessClock : std::uint8_t { Real, Fixed };

// DRAV_HEADLESS_CLOCK: null or "real" gives Real, "fixedN" (N from 1 to 1000, plain decimal)
// Fixed, anything else nothing.
std::optional<HeadlessClock> headless_clock_from_text(const char* text);
// The fixed clock's frames per second: N of "fixedN", else nothing. Slow fixed clocks let a test
// force long frames on the host's clock, whatever the machine's speed.
std::optional<std::uint32_t> headless_fixed_clock_hz(const char* text);

inline constexpr std::uint32_t kHeadlessDefaultFixedHz = 60;

// The fixed clock at hz frames a second: frame n (from 1) runs at n/hz s and the monotonic clock
// reads n·10⁹/hz ns, rounded down.
double headless_fixed_frame_seconds(std::uint64_t frame,
                                    std::uint32_t hz = kHeadlessDefaultFixedHz);
std::uint64_t headless_fixed_monotonic_nanoseconds(std::uint64_t frame,
                                                   std::uint32_t hz = kHeadlessDefaultFixedHz);
// 1/60 as the product's single-precision delta.
inline constexpr float kHeadlessFixedDelta = 0.016666668F;
// The product's delta at hz frames a second: kHeadlessFixedDelta at 60.
float headless_fixed_delta(std::uint32_t hz);

}  // namespace drav_native

extern "C" {
// 2 when DRAV_HEADLESS_HOST is not "1" or DRAV_HEADLESS_CLOCK is not a known clock; otherwise
// the statuses of the desktop host run.
std::int32_t dravHeadlessHostRunV1(const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
                                   const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
                                   const drav_native::DesktopRunRecordV1* run_record);
}

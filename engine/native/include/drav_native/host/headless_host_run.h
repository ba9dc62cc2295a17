#pragma once
// The headless host run: the whole program without a window, a graphics device or an audio
// device. It opens, starts and stops the product exactly as the desktop host run does and runs
// the frame loop without window events, rendering or presenting, either paced on the monotonic
// clock or on a fixed 60 Hz clock whose frames run back to back. Main thread only.

#include "drav_entry_abi/abi_v1.h"
#include "drav_native/launch/launch_seams.h"

#include <cstdint>
#include <optional>

namespace drav_native {

enum class HeadlessClock : std::uint8_t { Real, Fixed60 };

// DRAV_HEADLESS_CLOCK: null or "real" gives Real, "fixed60" Fixed60, anything else nothing.
std::optional<HeadlessClock> headlessClockFromText(const char* text);

// The fixed clock: frame n (from 1) runs at n/60 s and the monotonic clock reads n·10⁹/60 ns.
double headlessFixedFrameSeconds(std::uint64_t frame);
std::uint64_t headlessFixedMonotonicNanoseconds(std::uint64_t frame);
// 1/60 as the product's single-precision delta.
inline constexpr float kHeadlessFixedDelta = 0.016666668F;

}  // namespace drav_native

extern "C" {
// 2 when DRAV_HEADLESS_HOST is not "1" or DRAV_HEADLESS_CLOCK is not a known clock; otherwise
// the statuses of the desktop host run.
std::int32_t dravHeadlessHostRunV1(const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
                                   const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
                                   const drav_native::DesktopRunRecordV1* run_record);
}

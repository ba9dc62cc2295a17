#pragma once
// The host functions behind the smaller groups of the host services table: clocks, content,
// snapshots of the last frame, the exit request and the graphics settings. Every function but
// the monotonic clock takes the host record as its context. Snapshot reads answer 0 filled or 1
// not available.

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>

namespace drav_native {
struct ProductApplicationHost;
}

extern "C" {

// CLOCK_MONOTONIC in nanoseconds; 0 when it cannot be read. The context is ignored.
std::uint64_t readMonotonicNanoseconds(void* context);

// Whole seconds of CLOCK_REALTIME: 0 read, 2 before 1970 or unreadable, 3 null output.
std::int32_t dravProductApplicationHostReadUnixSecondsV1(void* host, std::uint64_t* out_seconds);

// Content 2 is the launch plan while start runs; other numbers go to the content bindings.
// 0 read or size reported, 1 not available, 2 buffer too small, 4 invalid arguments (or a chain
// of bindings that points back at host records more than eight deep).
std::int32_t dravProductApplicationHostReadContentV1(void* host, std::uint32_t number,
                                                     std::uint8_t* buffer, std::uint64_t capacity,
                                                     std::uint64_t* out_length);

std::int32_t dravProductApplicationHostReadDisplayMetricsV1(
    void* host, drav_entry_abi::RawDisplayMetricsV1* record);
std::int32_t dravProductApplicationHostReadSceneMetricsV1(
    void* host, drav_entry_abi::RawSceneMetricsV1* record);
std::int32_t dravProductApplicationHostReadPresentationSurfaceV1(
    void* host, drav_entry_abi::RawPresentationSurfaceV1* record);
std::int32_t dravProductApplicationHostReadLocalLightingTelemetryV1(
    void* host, drav_entry_abi::RawLocalLightingTelemetryV1* record);

// The frame loop's store of the renderer's telemetry: 1 stored, 0 refused (a limit broken).
std::int32_t dravProductApplicationHostSetLocalLightingTelemetryV1(
    void* host, const drav_entry_abi::RawLocalLightingTelemetryV1* record);

void dravProductApplicationHostRequestExitV1(void* host);

// 1 until the graphics settings are configured at start-up.
std::int32_t dravProductApplicationHostReadGraphicsSettingsV1(
    void* host, drav_entry_abi::RawGraphicsSettingsV1* record);
// -1 not configured, 0 refused or failed, 1 saved, 2 unchanged, 3 locked or nowhere to save.
std::int32_t dravProductApplicationHostSaveGraphicsQualityV1(void* host, std::uint32_t quality);

}  // extern "C"

#pragma once
// The settings file: the saved graphics quality and camera view, read afresh on every request and
// written whole. DRAV_RENDER_QUALITY, when set and not empty, fixes the quality and locks saving.
// Main thread only: the configured path is process-wide.

#include <cstdint>

namespace drav_native {

enum GraphicsQualityNumber : std::uint32_t {
    kQualityAuto = 0,
    kQualityLow = 1,
    kQualityBalanced = 2,
    kQualityHigh = 3,
    kQualityUltra = 4,
};
enum CameraViewNumber : std::uint32_t { kCameraChase = 0, kCameraTactical = 1 };

// What the reader found. No path or a file that cannot be opened: all zero. A file that opened
// but is not valid: present, not valid, quality and view 0, the schema as read.
struct GraphicsPreferences {
    std::uint32_t quality;
    std::uint32_t camera_view;
    std::uint32_t schema;
    std::uint32_t present;
    std::uint32_t valid;
};

}  // namespace drav_native

extern "C" {

// 1 with the path configured (null or empty: no settings file); 0 for a path of 4096 bytes or
// more, which leaves no settings file.
std::int32_t graphicsPreferencesConfigure(const char* path);
std::int32_t graphicsPreferencesEnvironmentLocked();
// From DRAV_RENDER_QUALITY when it names a quality, else the saved one (0 when none).
std::uint32_t graphicsPreferencesGetQuality();
// DRAV_RENDER_QUALITY as written when set and not empty, else the saved quality's name.
const char* graphicsPreferencesRequestedQuality();
// "environment", "isolated-adaptive", "saved", "invalid-fallback" or "adaptive-default".
const char* graphicsPreferencesRequestSource();
const char* graphicsPreferenceQualityName(std::uint32_t quality);
// 0 refused or failed, 1 saved, 2 unchanged, 3 not persisted (locked or no settings file).
std::int32_t graphicsPreferencesSaveQuality(std::uint32_t quality);
std::uint32_t cameraPreferencesGetView();
// As the quality save; the environment lock does not apply.
std::int32_t cameraPreferencesSaveView(std::uint32_t view);
drav_native::GraphicsPreferences loadPreferences();
// 1 written, 0 failed.
std::int32_t writePreferences(std::uint32_t quality, std::uint32_t view);

}  // extern "C"

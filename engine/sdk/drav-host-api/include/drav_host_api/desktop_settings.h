#pragma once
// Graphics settings and gameplay recording of the desktop host.

#include <array>
#include <cstdint>
#include <string>

namespace drav_host_api {

enum class GraphicsQuality : std::uint8_t { Auto, Low, Balanced, High, Ultra };
enum class GraphicsQualitySaveOutcome : std::uint8_t {
    Unavailable,
    Failed,
    Saved,
    Unchanged,
    Locked
};

struct GraphicsSettings {
    std::uint32_t fallback_reasons = 0;  // the renderer's mask of features that fell back
    GraphicsQuality requested_quality = GraphicsQuality::Auto;
    std::uint8_t active_tier = 0;     // 0 low, 1 balanced, 2 high, 3 ultra
    bool environment_locked = false;  // fixed by DRAV_RENDER_QUALITY, cannot be saved
    friend bool operator==(const GraphicsSettings&, const GraphicsSettings&) = default;
};

enum class GameplayRecordingState : std::uint8_t {
    Unavailable,
    Ready,
    Preparing,
    Recording,
    Finalizing,
    Failed,
};

struct GameplayRecordingSnapshot {
    std::string latest_clip;
    std::string status_detail;
    std::string third_text;
    double duration_seconds = 0.0;
    // Values of a recording backend, carried to the front end untouched.
    std::array<std::uint8_t, 16> passed_through_a{};
    std::array<std::uint8_t, 16> passed_through_b{};
    std::array<std::uint8_t, 8> passed_through_c{};
    GameplayRecordingState state = GameplayRecordingState::Unavailable;
    bool recording_active = false;

    // Empty texts, zero values, state Unavailable, not active.
    static GameplayRecordingSnapshot unavailable() { return {}; }

    friend bool operator==(const GameplayRecordingSnapshot&,
                           const GameplayRecordingSnapshot&) = default;
};

// The product's recording request packed into one value: bits 0-15 a value (15, 30, 60 or 120),
// bits 16-23 the frame rate (30 or 60), bits 24-31, 32-39 and 40-47 three option codes.
struct GameplayRecordingRequest {
    std::uint64_t packed = 0;

    static constexpr GameplayRecordingRequest pack(std::uint16_t value, std::uint8_t frame_rate,
                                                   std::uint8_t option_24, std::uint8_t option_32,
                                                   std::uint8_t option_40) noexcept {
        return {std::uint64_t{value} | std::uint64_t{frame_rate} << 16 |
                std::uint64_t{option_24} << 24 | std::uint64_t{option_32} << 32 |
                std::uint64_t{option_40} << 40};
    }
    constexpr std::uint16_t value() const noexcept { return static_cast<std::uint16_t>(packed); }
    constexpr std::uint8_t frame_rate() const noexcept {
        return static_cast<std::uint8_t>(packed >> 16);
    }
    constexpr std::uint8_t option_24() const noexcept {
        return static_cast<std::uint8_t>(packed >> 24);
    }
    constexpr std::uint8_t option_32() const noexcept {
        return static_cast<std::uint8_t>(packed >> 32);
    }
    constexpr std::uint8_t option_40() const noexcept {
        return static_cast<std::uint8_t>(packed >> 40);
    }
    // Frame rate 30 or 60 and value 15, 30, 60 or 120.
    constexpr bool is_valid() const noexcept {
        const auto v = value();
        const auto r = frame_rate();
        return (r == 30 || r == 60) && (v == 15 || v == 30 || v == 60 || v == 120);
    }
};

}  // namespace drav_host_api

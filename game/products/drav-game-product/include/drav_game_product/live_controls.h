#pragma once
// The local player's command of one frame and the rules of its composition that do not need the
// application: the deployable placement point and yaw, the operator record names, the lobby's
// pointer boxes, the logical canvas and the match UI's mode.

#include "drav_host_api/presentation_surface.h"
#include "drav_protocol/input_message.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_game_product {

// A deployable request of the live command.
struct DeployableRequestRecord {
    std::uint32_t sequence = 0;
    std::int32_t x = 0;  // millimetres
    std::int32_t z = 0;
    std::int32_t yaw = 0;  // millidegrees
    std::uint16_t supporting_node = 0;
    std::uint8_t kind = 0;

    friend bool operator==(const DeployableRequestRecord&,
                           const DeployableRequestRecord&) = default;
};

inline constexpr std::uint8_t kNoDeployableRequest = 255;
inline constexpr std::uint8_t kDeployableRemoval = 2;
inline constexpr std::uint8_t kDeployableReplace = 1;
inline constexpr std::uint8_t kDeployablePlace = 0;
inline constexpr std::uint8_t kNoMapReport = 255;
inline constexpr std::uint8_t kNoTeamChoice = 2;

struct LiveCommand {
    std::array<std::uint64_t, 2> acknowledgement{};
    struct Designation {
        std::uint32_t state = 2;  // 0 clear, 1 designate, 2 none
        std::int32_t node = -1;
        std::uint32_t sequence = 0;
        friend bool operator==(const Designation&, const Designation&) = default;
    } designation;
    drav_protocol::InputControlState pilot{};
    DeployableRequestRecord deployable;
    std::uint8_t deployable_state = kNoDeployableRequest;
    bool has_target = false;
    std::uint8_t target = 0;
    bool has_lobby_extras = false;
    std::array<std::uint8_t, 32> lobby_extras{};
    std::uint8_t lobby_extra_byte = 0;
    std::uint8_t map_report_kind = kNoMapReport;
    std::array<std::uint8_t, 129> map_report{};
    bool map_ready = false;
    std::uint8_t team_choice = kNoTeamChoice;
    std::uint8_t reserved_zero = 0;
    std::uint8_t reserved_two = 2;

    friend bool operator==(const LiveCommand&, const LiveCommand&) = default;
};

namespace live_controls {

inline constexpr std::int64_t kPlacementRadius = 180000;  // millimetres
inline constexpr float kPlacementSpeed = 180.0f;          // world units a second
inline constexpr std::int32_t kYawStep = 1500;            // millidegrees a frame

struct PlacementPoint {
    std::int32_t x = 0;
    std::int32_t z = 0;
    friend bool operator==(const PlacementPoint&, const PlacementPoint&) = default;
};

// A world coordinate in millimetres (× 1000), saturated to 32 bits.
std::int32_t millimetres(float world) noexcept;

// The keyboard move of one frame: `step` = max(delta, 0) × 180 × 1000 along the horizontal
// forward direction (fx, fz) and its side, then pulled back onto the circle around the anchor.
PlacementPoint move_placement(PlacementPoint point, PlacementPoint anchor, float fx, float fz,
                              float forward, float strafe, float delta) noexcept;
// The point pulled back onto the 180000-millimetre circle around the anchor when it lies
// farther, each axis scaled and rounded.
PlacementPoint clamp_to_anchor(PlacementPoint point, PlacementPoint anchor) noexcept;
// The yaw turned by `turn` millidegrees and wrapped into −180000 to 179999.
std::int32_t wrap_yaw(std::int64_t yaw) noexcept;
// The yaw turn of one frame from the orbit axis difference: ±1500 beyond 0.1, else 0.
std::int32_t yaw_turn(float axis_difference) noexcept;

// True when the operator record `name` is "player-" followed by the player's id in decimal: an
// optional "+" and one to three digits.
bool operator_name_matches(std::string_view name, std::uint8_t player) noexcept;

// The lobby control under a point of the 2048 × 1152 canvas: 0 the ready bar, 1 the team control.
std::optional<std::uint8_t> lobby_control_at(float x, float y) noexcept;
// A pointer position in a viewport mapped onto the lobby canvas (scaled by the smaller ratio and
// centred); none for an empty viewport.
std::optional<std::array<float, 2>> lobby_canvas_point(std::int32_t x, std::int32_t y,
                                                       std::uint32_t width,
                                                       std::uint32_t height) noexcept;

// The window the match overlay lays out and projects for: the host's metrics when valid; a
// nominal 1280 × 720 window (the desktop host's default) when the host has no window at all, as
// the headless host; nothing for a window without a drawable (minimised), which keeps the last.
std::optional<drav_host_api::DisplayMetrics> overlay_display_metrics(
    const std::optional<drav_host_api::DisplayMetrics>& host) noexcept;

// The logical canvas of a viewport at a density: each side divided, rounded half up, at least 1.
std::array<std::uint32_t, 2> logical_canvas(std::uint32_t width, std::uint32_t height,
                                            float density) noexcept;

// The match UI's mode from the lobby phase: 0 no lobby, 1 lobby, 2 results, 3 tracking, 4 the
// match start. Phase 1 keeps mode 4 when the previous mode was 4 or a snapshot is held.
std::uint8_t ui_mode(bool lobby, std::uint8_t phase, std::uint8_t previous,
                     bool snapshot_held) noexcept;

}  // namespace live_controls
}  // namespace drav_game_product

#pragma once
// The launch-origin run's fixed parts: its six cases, the texts of its lines (the client's and
// the hosted fixture's), the proof cameras and the cannon angle a pitch command asks for. The run
// proves that every plasma bolt leaves the exact muzzle with the charge, cost and damage of its
// hold, that every rocket leaves the exact cell it was fired from, and that the launch-flash
// slots hold 48 effects and refuse the 49th.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "drav_presentation/scene.h"

namespace drav_runtime {
struct GuidedLaunchEvent;
struct PlasmaLaunchEvent;
}  // namespace drav_runtime
namespace drav_ship_data {
class PreparedShip;
}

namespace drav_game_product::acceptance::weapon_launch_origin {

using Vec3 = std::array<float, 3>;

inline constexpr std::uint32_t kScenarioFailed = 84;
inline constexpr std::uint32_t kPeakAdmissionFailed = 816;

inline constexpr std::uint32_t kSteadyFrames = 8;
inline constexpr std::uint32_t kTriggerFrames = 12;
inline constexpr float kPitchTolerance = 0.001f;
inline constexpr std::uint32_t kWindowFrames = 120;
inline constexpr float kPositionTolerance = 0.0001f;
inline constexpr std::uint32_t kRevealFrames = 30;
inline constexpr std::uint32_t kBoltWindowFrame = 7;
inline constexpr std::uint32_t kImpactBaselineFrames = 4;
inline constexpr float kShieldTolerance = 0.01f;
inline constexpr std::uint32_t kImpactHoldFrames = 10;
inline constexpr std::uint32_t kFlashCapacity = 48;
inline constexpr std::uint32_t kPeakHoldFrames = 10;
inline constexpr std::uint64_t kPeakKeyBase = 67000;
inline constexpr std::uint8_t kCaseCount = 6;

enum class Kind : std::uint8_t { Plasma = 0, Rocket = 1 };

struct Case {
    std::string_view name;
    Kind kind;
    std::uint32_t hold_frames;
    std::uint32_t energy_cost_milli;
    std::uint32_t damage_milli;
    std::int32_t pitch_command;  // permille of the aim axis, negative down
    std::uint16_t charge_permille;
    std::int32_t cell;  // -1 for plasma
};

inline constexpr std::array<Case, kCaseCount> kCases{{
    {"plasma-tap", Kind::Plasma, 1, 1000, 14000, -1000, 0, -1},
    {"plasma-partial", Kind::Plasma, 45, 6600, 25200, 0, 400, -1},
    {"plasma-full", Kind::Plasma, 120, 15000, 42000, 1000, 1000, -1},
    {"rocket-cell-0", Kind::Rocket, 0, 0, 0, 0, 0, 0},
    {"rocket-cell-1", Kind::Rocket, 0, 0, 0, 0, 0, 1},
    {"rocket-cell-2", Kind::Rocket, 0, 0, 0, 0, 0, 2},
}};

std::string_view view_word(std::uint8_t view) noexcept;
std::string_view kind_word(Kind kind) noexcept;

// The joint named "cannon-pitch": its minimum for a negative command, neutral for 0, maximum for
// a positive one, as a float; 84 without the ship, the joint, or for a value no float holds.
std::expected<float, std::uint32_t> target_cannon_pitch(const drav_ship_data::PreparedShip* ship,
                                                        std::int32_t pitch_command);

// Cameras without an up vector, 60 degrees, near 0.1, far 10000.
drav_presentation::Camera launch_camera(std::uint8_t view, const Vec3& origin, const Vec3& forward,
                                        const Vec3& up, Kind kind);
drav_presentation::Camera impact_camera(std::uint8_t view, const Vec3& origin, const Vec3& forward,
                                        const Vec3& up, const Vec3& target);
// The impact camera in phases 6 to 8, the launch camera otherwise.
drav_presentation::Camera proof_camera(std::uint8_t phase, std::uint8_t view, const Vec3& origin,
                                       const Vec3& forward, const Vec3& up, const Vec3& target,
                                       Kind kind);

// --- the hosted fixture's lines ---
std::string armed_line(std::uint8_t owner, std::uint8_t target);
// `velocity` is the bolt's (the rocket's) launch velocity.
std::string plasma_spawn_line(const drav_runtime::PlasmaLaunchEvent& launch, const Vec3& velocity);
std::string rocket_spawn_line(const drav_runtime::GuidedLaunchEvent& launch, const Vec3& velocity);
std::string authority_stage_error_line(std::string_view error);
std::string rocket_retire_error_line(std::string_view error);

// --- the client's lines ---
std::string baseline_ready_line(std::uint8_t case_index, std::uint8_t view, float pitch,
                                std::uint8_t owner, const Vec3& origin, const Vec3& forward);
std::string trigger_line(std::uint8_t case_index, std::uint8_t view);
std::string charge_window_line(std::uint8_t case_index, std::uint8_t view, bool starved,
                               const Vec3& origin);
std::string release_line(std::uint8_t case_index, std::uint8_t view);
struct LaunchWindow {
    float pitch = 0.0f;
    std::uint8_t owner = 0;
    std::uint16_t charge_permille = 0;
    float damage = 0.0f;
    Vec3 origin{};
    Vec3 projectile{};
    float alpha = 0.0f;
    float scale = 0.0f;
};
std::string launch_window_line(std::uint8_t case_index, std::uint8_t view, const LaunchWindow& w);
std::string plasma_rejected_line(std::uint8_t case_index,
                                 const drav_runtime::PlasmaLaunchEvent& launch,
                                 std::int32_t expected_shot_sequence, const Vec3& origin,
                                 float distance);
std::string rocket_rejected_line(std::uint8_t case_index,
                                 const drav_runtime::GuidedLaunchEvent& launch,
                                 std::optional<std::uint8_t> cell, const Vec3& origin,
                                 float distance);
std::string reveal_line(std::uint8_t case_index, std::uint8_t view, std::uint32_t frame,
                        float alpha, float distance, std::uint64_t flash_active);
std::string bolt_window_line(std::uint8_t case_index, std::uint8_t view, float scale, float alpha,
                             std::uint64_t flash_active);
std::string impact_camera_enter_line(std::uint8_t case_index, std::uint8_t view);
std::string impact_baseline_ready_line(std::uint8_t case_index, std::uint8_t view);
std::string impact_window_line(std::uint8_t case_index, std::uint8_t view, float shield_before,
                               float shield_after, std::uint64_t impact_active);
std::string peak_baseline_ready_line(std::uint8_t view);
std::string peak_window_line(std::uint8_t view, std::uint64_t active, std::uint64_t dropped);
std::string passed_line(std::uint8_t view, std::uint64_t spawned, std::uint64_t active,
                        std::uint64_t retired, std::uint64_t dropped);

// |a - b| with the plain sum of squares.
float distance(const Vec3& a, const Vec3& b) noexcept;

}  // namespace drav_game_product::acceptance::weapon_launch_origin

#pragma once
// The rules of the rocket, flare and targeting smokes that need nothing but values: the texts of
// their lines, the cells in per mille of the capacity, the three camera presets and the flag
// tests of the flare diversion and of its impact. The scenario's stages apply them to the hosted
// server's staged record and the relay's views.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace drav_game_product::acceptance::rocket_visual {

// One hostile the server's staging measured: its player and its distance squared to the anchor.
struct TargetEvidence {
    std::uint8_t player = 0;
    float distance_squared = 0.0f;
};

// What the targeting step reports of the acquired target.
struct TargetingReport {
    std::uint8_t local = 0;
    std::uint8_t target = 0;
    float distance_squared = 0.0f;
    // Every present evidence entry, in stored order.
    std::span<const TargetEvidence> eligible;
    std::uint8_t rear_hostile = 0;
    std::uint8_t hostile_count = 0;
};

// "[targeting] acquired ...", "[targeting-smoke] acquired ..." and "[targeting-smoke]
// nearest-proof ...", in that order.
std::array<std::string, 3> targeting_lines(const TargetingReport& report);

std::string reticle_line(std::uint8_t launcher);
std::string reticle_timeout_line(bool offscreen_indicator);
std::string offscreen_line(std::uint8_t launcher, std::string_view direction);
std::string launched_line(std::uint8_t local, std::uint8_t launcher, std::uint64_t full_cells);
std::string splash_line(float enemy_drop, float ally_drop, float launcher_drop);
std::string paced_commit_line(std::uint64_t before, std::uint64_t after);
std::string paced_retire_count_line(std::uint8_t count);
std::string cell_charge_start_line(std::string_view tower,
                                   const std::array<std::uint32_t, 3>& permille,
                                   std::uint32_t reserved_energy_milli);
std::string rearm_timeout_line(const std::array<std::uint32_t, 3>& cells, std::uint32_t capacity,
                               std::string_view diagnostic);
std::string diverted_line(std::uint8_t local, std::uint64_t flare_sequence, float rise_seconds,
                          float hold_height, float minimum_clearance);
std::string intercepted_line(std::uint64_t flare_sequence, const std::array<float, 3>& position);
std::string owner_damaged_line(float shield_before, float shield_after, float armor_before,
                               float armor_after);
std::string passed_line(std::string_view arena, const std::array<std::uint32_t, 3>& permille,
                        std::uint32_t charge_frames);

inline constexpr std::string_view kInitialPressLine =
    "[rocket-smoke] control=guided-press stage=initial owner=rendered-command";
inline constexpr std::string_view kPacedPressLine =
    "[rocket-smoke] control=guided-press stage=paced owner=rendered-command";
inline constexpr std::string_view kOrientationLine = "[rocket-smoke] orientation alignment=1";
inline constexpr std::string_view kCountermeasureLine =
    "[flare-smoke] control=countermeasure-press owner=rendered-command";
inline constexpr std::string_view kOrdnanceModelLine =
    "[ordnance-model-smoke] asset=models/ordnance/guided-rocket-v1.glb "
    "collider=0.42,0.42,1.7937598 scale=1.0,1.0,1.0 kinetic=1.0,0.24,0.025 emp=0.025,0.72,1.0";

// A cell in per mille of the capacity (64-bit arithmetic). The cell-charge-start line writes a
// result of 65536 or more as 1000, the passed line one of 2^32 or more; a capacity of 0 counts
// as 1.
std::uint32_t start_permille(std::uint32_t cell, std::uint32_t capacity);
std::uint32_t charge_permille(std::uint32_t cell, std::uint32_t capacity);
// How many of the three cells equal the capacity.
std::uint64_t cells_at_capacity(const std::array<std::uint32_t, 3>& cells, std::uint32_t capacity);

// The diversion needs the incoming rocket live and armed and the flare live, consumed and
// deployed; the impact the intercept and the detonation with neither the rocket nor the flare
// live.
bool diversion_flags(std::uint8_t bits);
bool impact_flags(std::uint8_t bits);

struct PresetCamera {
    std::array<float, 3> eye{};
    std::array<float, 3> look_at{};
    float vertical_fov_degrees = 60.0f;
    float near_plane = 0.1f;
    float far_plane = 10000.0f;
    friend bool operator==(const PresetCamera&, const PresetCamera&) = default;
};

// Behind and above the anchor A, looking at the ship.
PresetCamera targeting_camera(const std::array<float, 3>& anchor);
// Close to the rocket model shown 24 above the anchor.
PresetCamera ordnance_model_camera(const std::array<float, 3>& anchor);
// Beside the midpoint of the incoming rocket I and the flare F, across their planar line.
PresetCamera flare_camera(const std::array<float, 3>& incoming, const std::array<float, 3>& flare);

}  // namespace drav_game_product::acceptance::rocket_visual

#pragma once
// The free tooling camera of editor and playtest runs: ten modes over one prepared arena. Fly,
// orbit, walk and inspect move with the keyboard; celestial, the four underpass views and
// material-detail are fixed views placed once when their mode starts. The digits 1 to 5 switch
// between the first five modes. Every grid and coordinate integer becomes a float through the
// exact conversions of drav_core::numeric, so a pose reproduces bit for bit on every machine.

#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace arena_data {
struct PreparedArenaData;
struct UnderpassRouteSample;
}  // namespace arena_data

namespace drav_game_product::tooling {

inline constexpr std::uint32_t kInvalidPreviewCamera = 74;

// The ten camera modes of the tooling camera.
enum class PreviewCameraMode : std::uint8_t {
    Fly = 0,
    Orbit = 1,
    Walk = 2,
    Inspect = 3,
    Celestial = 4,
    UnderpassA = 5,
    UnderpassB = 6,
    UnderpassRelay = 7,
    UnderpassChoke = 8,
    MaterialDetail = 9,
};

// "fly", "orbit", ..., "material-detail": the words of the "[preview] camera mode=" line.
std::string_view preview_camera_mode_name(PreviewCameraMode mode) noexcept;

// The held keys of one frame by GLFW key code; codes 0 to 348 only.
class PreviewKeys {
  public:
    static constexpr std::uint32_t kKeyCount = 349;

    PreviewKeys() = default;
    // Bits 0 to 348 of the host's 384-bit held-key bitmap.
    static PreviewKeys from_bitmap(const std::array<std::uint64_t, 6>& words) noexcept;
    static PreviewKeys of(std::initializer_list<std::uint32_t> codes) noexcept;

    bool held(std::uint32_t code) const noexcept {
        return code < kKeyCount && (words_[code / 64] >> (code % 64) & 1u) != 0;
    }

  private:
    std::array<std::uint64_t, 6> words_{};
};

// A cell of the arena grid (column, row).
struct GridCell {
    std::uint32_t column = 0;
    std::uint32_t row = 0;

    friend bool operator==(const GridCell&, const GridCell&) = default;
};

struct CameraPose {
    drav_presentation::Vec3 eye;
    drav_presentation::Vec3 target;

    friend bool operator==(const CameraPose&, const CameraPose&) = default;
};

struct PreviewCameraSession {
    PreviewCameraMode mode = PreviewCameraMode::Orbit;
    float orbit_yaw_degrees = -135.0f;
    float orbit_pitch_degrees = 34.0f;
    float orbit_distance = 0.0f;  // placed when orbit starts
    float orbit_distance_factor = 0.72f;
    drav_presentation::Vec3 eye;
    drav_presentation::Vec3 target;
    float heading_degrees = 90.0f;  // fly and walk
    float pitch_degrees = -22.0f;   // fly and walk
    std::uint8_t held_inputs = 0;   // keys 1 to 5 at the previous update, bit 0 for key 1
    bool placed = false;            // the current mode has computed its starting pose

    // The camera of this frame; 74 for a delta that is negative or not finite (nothing changes)
    // or for a pose the camera check refuses (the pose stays).
    std::expected<drav_presentation::Camera, std::uint32_t> update(
        const arena_data::PreparedArenaData& arena, const PreviewKeys& keys, float delta);
    // The inspect mode's step; also the pose the underpass views fall back to.
    void update_inspect(const arena_data::PreparedArenaData& arena, const PreviewKeys& keys,
                        float delta);
    // The camera of the current pose and mode, unchecked.
    drav_presentation::Camera camera(const arena_data::PreparedArenaData& arena) const noexcept;

  private:
    void run_mode(const arena_data::PreparedArenaData& arena, const PreviewKeys& keys, float delta);
    void update_fly(const arena_data::PreparedArenaData& arena, const PreviewKeys& keys,
                    float delta);
    void update_orbit(const arena_data::PreparedArenaData& arena, const PreviewKeys& keys,
                      float delta);
    void update_walk(const arena_data::PreparedArenaData& arena, const PreviewKeys& keys,
                     float delta);
    void start_celestial(const arena_data::PreparedArenaData& arena);
    void start_material_detail(const arena_data::PreparedArenaData& arena);
    void start_underpass(const arena_data::PreparedArenaData& arena);
    void inspect_fallback(const arena_data::PreparedArenaData& arena);
};

// Whether the world point (x, z) lies over a walkable cell of the arena's navigation grid.
bool walkable_world(const arena_data::PreparedArenaData& arena, float x, float z) noexcept;

// The cell a walk starts in: the nearest cell with a walkable corridor three cells wide and four
// long in the facing direction, else the nearest walkable cell, else `current`.
GridCell select_walk_cell(const arena_data::PreparedArenaData& arena, GridCell current,
                          std::array<std::int32_t, 2> facing) noexcept;

// The pose of underpass-a (entrance 0, next 1) or underpass-b (entrance n - 1, next n - 2) over
// the first `count` route samples (at least 4).
CameraPose underpass_pose(std::span<const arena_data::UnderpassRouteSample> samples,
                          std::size_t count, std::size_t entrance, std::size_t next) noexcept;

}  // namespace drav_game_product::tooling

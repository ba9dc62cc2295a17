/*
 * Plans a repeatable camera run through an arena and plays it back one frame at a time, logging
 * its progress. Creation chooses a deck spot with clear space around it and a hab module, then
 * derives four pairs of start and end cameras from them and from the grid size. Each update call
 * either holds the current camera, while the caller is not ready or has not settled, or advances
 * one frame and interpolates the eye within the current pair. The frame counter, the settling
 * count and the pause count carry the state between calls.
 */
#include "drav_game_product/tooling/arena_motion.h"

#include "arena_data/arena.h"
#include "drav_core/numeric.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <fmt/core.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace drav_game_product::tooling {
namespace {

using drav_core::numeric::i32_to_f32;
using drav_core::numeric::u32_to_f32;
using drav_presentation::Vec3;

constexpr std::string_view kMotionDeckModel = "models/modules/platform-4x4.glb";
constexpr std::string_view kMotionDeckMaterial = "industrial-dark";
constexpr std::string_view kPlatformPrefix = "models/modules/platform-";
constexpr std::string_view kHabPrefix = "models/modules/hab-block-2x2-";
constexpr std::array<std::string_view, 4> kPhaseNames{"close", "grazing", "flight", "tactical"};
// Tile offsets tried around a deck's centre, in order of preference: the centre itself, the four
// edge neighbours, then the four diagonals. The first clear one wins, so reordering them changes
// which spot is chosen.
constexpr std::array<std::pair<int, int>, 9> kSteps{
    {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}}};
constexpr float kArenaMotionFar = 10000.0f;
// Has to stay equal to kPhaseFrames - 1, the step at which camera_at switches to the end camera.
// With any other value the eye would jump at the end of a phase.
constexpr float kStepDivisor = 359.0f;

struct Offset {
    float x;
    float z;
};

// The offset turned `turns` times by the quarter turn (dx, dz) -> (-dz, dx).
Offset rot(float dx, float dz, std::uint32_t turns) noexcept {
    // For example, (-48, -62) turned once becomes (62, -48). Four turns would return the starting
    // offset.
    Offset offset{dx, dz};
    for (std::uint32_t i = 0; i < turns; ++i)
        offset = {-offset.z, offset.x};
    return offset;
}

struct Rect {
    float min_x, max_x, min_z, max_z;
};

// Axis-aligned bounds of the space the deck cameras need: 110 to either side, 100 on the eye side
// and 5 beyond the deck point. That encloses the widest deck offsets used in create, 104 and 92.
// With one turn the local box x -110..110, z -100..5 becomes x -5..100, z -110..110 around the
// point.
Rect clearance(float px, float pz, std::uint32_t turns) noexcept {
    Rect rect{0.0f, 0.0f, 0.0f, 0.0f};
    bool first = true;
    for (const float dx : {-110.0f, 110.0f}) {
        for (const float dz : {-100.0f, 5.0f}) {
            const Offset o = rot(dx, dz, turns);
            const float x = px + o.x;
            const float z = pz + o.z;
            // The first corner seeds the bounds. Folding it into the zero rectangle instead would
            // stretch the result to the world origin.
            if (first) {
                rect = {x, x, z, z};
                first = false;
            } else {
                rect = {std::min(rect.min_x, x), std::max(rect.max_x, x), std::min(rect.min_z, z),
                        std::max(rect.max_z, z)};
            }
        }
    }
    return rect;
}

bool is_platform(const arena_data::ArenaModule& module) noexcept {
    return std::string_view(module.model).starts_with(kPlatformPrefix);
}

// Module footprints block at whatever height they stand, while a collision box blocks only if its
// top rises above cy. Platforms and their boxes are ignored, since the camera passes over them.
// The comparisons are strict, so shapes that merely touch the rectangle's edge do not block.
bool blocked(const arena_data::PreparedArenaData& data, const Rect& rect, float tile,
             float cy) noexcept {
    for (const auto& module : data.modules) {
        if (is_platform(module)) continue;
        std::uint32_t ex = module.footprint_width_cells;
        std::uint32_t ez = module.footprint_height_cells;
        // An odd number of quarter turns swaps the sides: a 4 by 2 footprint turned once covers 2
        // by 4 cells.
        if (module.rotation_quarter_turns % 2 == 1) std::swap(ex, ez);
        const float x0 = i32_to_f32(module.world_x);
        const float z0 = i32_to_f32(module.world_z);
        const float x1 = x0 + u32_to_f32(ex) * tile;
        const float z1 = z0 + u32_to_f32(ez) * tile;
        if (rect.max_x > x0 && x1 > rect.min_x && rect.max_z > z0 && z1 > rect.min_z) return true;
    }
    for (const auto& box : data.collision_boxes) {
        // A box whose module index matches no module has no owner to exempt it, so it still counts
        // as an obstacle.
        const auto owner = std::find_if(data.modules.begin(), data.modules.end(),
                                        [&](const auto& m) { return m.index == box.module_index; });
        if (owner != data.modules.end() && is_platform(*owner)) continue;
        const float cx = i32_to_f32(box.center_x);
        const float cz = i32_to_f32(box.center_z);
        const float hx = i32_to_f32(box.half_extent_x);
        const float hz = i32_to_f32(box.half_extent_z);
        if (cx + hx > rect.min_x && cz + hz > rect.min_z && cx - hx < rect.max_x &&
            cz - hz < rect.max_z && i32_to_f32(box.center_y) + i32_to_f32(box.half_extent_y) > cy) {
            return true;
        }
    }
    return false;
}

Vec3 offset_eye(float px, float y, float pz, float dx, float dz, std::uint32_t turns) noexcept {
    const Offset o = rot(dx, dz, turns);
    return {px + o.x, y, pz + o.z};
}

// Both ends share target and lens values and differ only in the eye. camera_at depends on this,
// because it copies the start camera and moves nothing but the eye.
arena_motion::PhaseCameras phase(Vec3 start, Vec3 end, Vec3 target) noexcept {
    return {phase_camera(start, target, 48.0f, kArenaMotionFar),
            phase_camera(end, target, 48.0f, kArenaMotionFar)};
}

}  // namespace

Vec3 arena_motion::centre(const arena_data::ArenaModule& module, float tile_size,
                          float lift) noexcept {
    return {
        i32_to_f32(module.world_x) + u32_to_f32(module.footprint_width_cells) * tile_size * 0.5f,
        lift + i32_to_f32(module.world_y),
        i32_to_f32(module.world_z) + u32_to_f32(module.footprint_height_cells) * tile_size * 0.5f};
}

// Fails with kFixtureFailed if no module matches the deck model and material, if no deck has a
// clear spot, or if there is no hab module.
std::expected<ArenaMotionFixture, std::uint32_t> ArenaMotionFixture::create(
    const arena_data::PreparedArena& arena) {
    const auto& data = arena.data;
    const float tile = u32_to_f32(data.tile_size);

    std::vector<const arena_data::ArenaModule*> decks;
    for (const auto& module : data.modules) {
        if (module.layer == arena_data::ArenaModuleLayer::Platform &&
            module.model == kMotionDeckModel && module.material_set == kMotionDeckMaterial) {
            decks.push_back(&module);
        }
    }
    if (decks.empty()) return std::unexpected(kFixtureFailed);
    // Highest relief first, with a missing relief counted as 0, then the smaller id. The choice
    // therefore follows the arena's content and not the order in which its modules are listed.
    std::stable_sort(decks.begin(), decks.end(), [](const auto* a, const auto* b) {
        const std::int32_t ra = a->relief_permille.value_or(0);
        const std::int32_t rb = b->relief_permille.value_or(0);
        if (ra != rb) return ra > rb;
        return std::string_view(a->id) < std::string_view(b->id);
    });

    const arena_data::ArenaModule* deck = nullptr;
    float px = 0.0f;
    float pz = 0.0f;
    float cy = 0.0f;
    std::uint32_t turns = 0;
    for (const auto* candidate : decks) {
        // The lifted height becomes cy, which serves both as the height the deck cameras look at
        // and as the level above which collision boxes block.
        const Vec3 c = arena_motion::centre(*candidate, tile, 1.2f);
        for (const auto& [i, k] : kSteps) {
            const float x = c.x + static_cast<float>(i) * tile;
            const float z = c.z + static_cast<float>(k) * tile;
            // Tries the four orientations at this spot. The deck test ends this loop after a hit,
            // and the two breaks below leave the outer loops, so the first success is final.
            for (std::uint32_t r = 0; r < 4 && deck == nullptr; ++r) {
                if (blocked(data, clearance(x, z, r), tile, c.y)) continue;
                deck = candidate;
                px = x;
                pz = z;
                cy = c.y;
                turns = r;
            }
            if (deck != nullptr) break;
        }
        if (deck != nullptr) break;
    }
    if (deck == nullptr) return std::unexpected(kFixtureFailed);

    const arena_data::ArenaModule* hab = nullptr;
    // The smallest id wins, which again makes the choice independent of module order.
    for (const auto& module : data.modules) {
        if (!std::string_view(module.model).starts_with(kHabPrefix)) continue;
        if (hab == nullptr || std::string_view(module.id) < std::string_view(hab->id)) {
            hab = &module;
        }
    }
    if (hab == nullptr) return std::unexpected(kFixtureFailed);
    const Vec3 h = arena_motion::centre(*hab, tile, 45.0f);
    const float w = u32_to_f32(data.grid_width) * tile;
    const float l = u32_to_f32(data.grid_height) * tile;
    const float s = std::max(w, l);

    const Vec3 deck_target{px, cy, pz};
    ArenaMotionFixture fixture;
    // The order must match kPhaseNames. The first two pairs turn with the chosen orientation
    // around the deck point; the last two are fixed to the world axes. For the last pair, a 1000
    // by 800 arena gives s = 1000, so the eye moves from (200, 850, -400) to (800, 850, -400)
    // while looking at (500, 0, 400).
    fixture.phases_ = {
        phase(offset_eye(px, cy + 20.0f, pz, -48.0f, -62.0f, turns),
              offset_eye(px, cy + 20.0f, pz, 48.0f, -62.0f, turns), deck_target),
        phase(offset_eye(px, cy + 16.0f, pz, -104.0f, -92.0f, turns),
              offset_eye(px, cy + 16.0f, pz, 104.0f, -92.0f, turns), deck_target),
        phase({h.x - 360.0f, h.y + 145.0f, h.z - 420.0f},
              {h.x + 360.0f, h.y + 145.0f, h.z - 420.0f}, h),
        phase({w * 0.5f - s * 0.3f, s * 0.85f, l * 0.5f - s * 0.8f},
              {w * 0.5f + s * 0.3f, s * 0.85f, l * 0.5f - s * 0.8f}, {w * 0.5f, 0.0f, l * 0.5f}),
    };
    fixture.arena_id_ = arena.arena_id;
    fixture.deck_id_ = deck->id;
    fixture.hab_id_ = hab->id;
    fixture.module_count_ = data.modules.size();
    fixture.quarter_turns_ = turns;
    return fixture;
}

drav_presentation::Camera ArenaMotionFixture::camera_at(std::uint32_t frame) const noexcept {
    // The cap keeps the index inside the four pairs. A frame beyond the run gets a large step
    // instead and so resolves to the last end camera.
    const std::uint32_t n = std::min(frame / arena_motion::kPhaseFrames, 3u);
    const std::uint32_t step = frame - n * arena_motion::kPhaseFrames;
    const auto& cameras = phases_[n];
    // Returning the stored end camera avoids rounding error from interpolating at the final step.
    if (step >= arena_motion::kPhaseFrames - 1) return cameras.end;
    const float t = u32_to_f32(step) / kStepDivisor;
    drav_presentation::Camera camera = cameras.start;
    const Vec3& a = cameras.start.eye;
    const Vec3& b = cameras.end.eye;
    camera.eye = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    return camera;
}

// frame_ counts the frames already played, so the one last shown has index frame_ - 1. Before the
// run starts, the first camera is held.
drav_presentation::Camera ArenaMotionFixture::hold_camera() const noexcept {
    return camera_at(frame_ == 0 ? 0 : frame_ - 1);
}

drav_presentation::Camera ArenaMotionFixture::update(bool ready, drav_host_api::LogSink& sink) {
    // An unready call restarts the settling count but leaves frame_ alone, so the run resumes
    // where it stopped. The pause count includes unready calls from before the run and stops at
    // its maximum instead of wrapping to 0.
    if (!ready) {
        settled_ = 0;
        if (pauses_ != UINT32_MAX) ++pauses_;
        return hold_camera();
    }
    // Ready calls must come in an unbroken series of kSettledFrames before the next one advances
    // the run. Those calls show the held camera.
    if (settled_ < arena_motion::kSettledFrames) {
        ++settled_;
        return hold_camera();
    }
    // Once the run is complete the last camera stays, and nothing more is logged.
    if (frame_ == arena_motion::kTotalFrames) return hold_camera();
    ++frame_;
    if (frame_ == 1) {
        log(sink, fmt::format("[arena-motion] armed arena={} modules={} deck={} hab={} "
                              "deckQuarterTurns={} phases=close,grazing,flight,tactical "
                              "phaseFrames={} settledFrames={} isolated=0 "
                              "cameraStepSeconds=0.016666667",
                              arena_id_, module_count_, deck_id_, hab_id_, quarter_turns_,
                              arena_motion::kPhaseFrames, arena_motion::kSettledFrames));
    }
    const std::uint32_t f = frame_ - 1;
    // Indexes kPhaseNames without a cap, so kTotalFrames must not exceed four phases.
    const std::uint32_t n = f / arena_motion::kPhaseFrames;
    const std::uint32_t step = f - n * arena_motion::kPhaseFrames;
    const auto camera = camera_at(f);
    // Samples fall on multiples of kSampleFrames and on the first step of each phase. The logged
    // frame counts from 1, the step from 0.
    if (frame_ % arena_motion::kSampleFrames == 0 || step == 0) {
        log(sink, fmt::format("[arena-motion] sample arena={} phase={} frame={} step={} x={} y={} "
                              "z={} targetX={} targetY={} targetZ={} pauses={} ready=1",
                              arena_id_, kPhaseNames[n], frame_, step, float_text(camera.eye.x),
                              float_text(camera.eye.y), float_text(camera.eye.z),
                              float_text(camera.target.x), float_text(camera.target.y),
                              float_text(camera.target.z), pauses_));
    }
    if (frame_ == arena_motion::kTotalFrames) {
        log(sink, fmt::format("[arena-motion] passed arena={} frames={} phases=4 isolated=0 "
                              "pauses={}",
                              arena_id_, frame_, pauses_));
    }
    return camera;
}

}  // namespace drav_game_product::tooling

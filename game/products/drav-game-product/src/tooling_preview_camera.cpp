/*
 * Turns held keys, a time step and arena data into a camera for previewing an arena. A call to
 * update picks the mode from newly pressed number keys, lets run_mode place or move the eye and
 * target, then has camera() pack them with lens and clip values. The modes share one set of
 * session fields, so the eye, heading and orbit angles left by one mode can be the starting point
 * of the next. The placed flag marks whether the current mode has set its opening pose; a mode
 * change clears it and run_mode sets it again. Free functions above the session answer grid
 * questions such as which cell is walkable.
 */
#include "drav_game_product/tooling/preview_camera.h"

#include "arena_data/tables.h"
#include "drav_celestial/compiler.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace drav_game_product::tooling {
namespace {

using drav_core::math::f32_cos;
using drav_core::math::f32_sin;
using drav_core::math::f32_sqrt;
using drav_presentation::Vec3;

constexpr float kPreviewRadiansPerDegree = 0.017453292f;
// Pins the exact bit pattern, so the build stops if the literal is edited to a value that rounds
// to a different float and would shift the camera angles.
static_assert(drav_core::bit_cast<std::uint32_t>(kPreviewRadiansPerDegree) == 0x3C8E'FA35u);

// update() reads five mode keys as kKey1 + k, so it relies on codes 49 to 53 being consecutive.
constexpr std::uint32_t kKey1 = 49;
constexpr std::uint32_t kKeyA = 65;
constexpr std::uint32_t kKeyD = 68;
constexpr std::uint32_t kKeyE = 69;
constexpr std::uint32_t kKeyQ = 81;
constexpr std::uint32_t kKeyS = 83;
constexpr std::uint32_t kKeyW = 87;
constexpr std::uint32_t kKeyEquals = 61;
constexpr std::uint32_t kKeyMinus = 45;
constexpr std::uint32_t kKeyRight = 262;
constexpr std::uint32_t kKeyLeft = 263;
constexpr std::uint32_t kKeyDown = 264;
constexpr std::uint32_t kKeyUp = 265;
constexpr std::uint32_t kKeyLeftShift = 340;
constexpr std::uint32_t kKeyRightShift = 344;

constexpr float kFieldOfView = 58.0f;
constexpr float kDetailFieldOfView = 48.0f;
constexpr float kNear = 0.5f;
// Floor for the far clip distance. It takes over when the arena's longer side is under 800 units,
// because camera() otherwise uses five times that side.
constexpr float kMinimumFar = 4000.0f;

// An arena integer as a float: a u32 saturates at the largest i32 first.
float grid_float(std::uint32_t value) noexcept {
    return drav_core::numeric::u32_to_f32(std::min<std::uint32_t>(value, 2147483647u));
}
float world_float(std::int32_t value) noexcept {
    return drav_core::numeric::i32_to_f32(value);
}

// Arena dimensions as floats. World extent is w * a by h * a, and m * a, the longer side, is the
// scale from which several modes derive heights, distances and speeds.
struct Grid {
    float a;  // cell size
    float w;  // width in cells
    float h;  // height in cells
    float m;  // the larger of the two

    explicit Grid(const arena_data::PreparedArenaData& arena) noexcept
        : a(grid_float(arena.tile_size)),
          w(grid_float(arena.grid_width)),
          h(grid_float(arena.grid_height)),
          m(std::max(w, h)) {}

    // With 40 by 20 cells of size 100 this gives x = 2000 and z = 1000. The height passes through
    // unchanged.
    Vec3 centre_at(float y) const noexcept { return {0.5f * w * a, y, 0.5f * h * a}; }
};

float radians(float degrees) noexcept {
    return degrees * kPreviewRadiansPerDegree;
}

// (cos p cos y, sin p, cos p sin y).
Vec3 heading_vector(float yaw_degrees, float pitch_degrees) noexcept {
    // Yaw 0 points along +x and yaw 90 along +z, while positive pitch points up. The result has
    // unit length up to rounding, so callers can scale it directly by a distance.
    const float y = radians(yaw_degrees);
    const float p = radians(pitch_degrees);
    const float cp = f32_cos(p);
    return {cp * f32_cos(y), f32_sin(p), cp * f32_sin(y)};
}

// The angles describe the direction from the target out to the eye, so a positive pitch puts the
// eye above the target, looking down at it.
Vec3 orbit_eye(Vec3 target, float distance, float yaw_degrees, float pitch_degrees) noexcept {
    const Vec3 d = heading_vector(yaw_degrees, pitch_degrees);
    return {target.x + distance * d.x, target.y + distance * d.y, target.z + distance * d.z};
}

// With power_core set, finds the first PowerCore socket; otherwise the first socket of a kind
// other than HangarRoot, which may itself be a PowerCore. The result is null when nothing matches,
// and otherwise points into arena.sockets, so it must not outlive that container's contents.
const arena_data::ArenaSocket* first_socket(const arena_data::PreparedArenaData& arena,
                                            bool power_core) noexcept {
    for (const auto& socket : arena.sockets) {
        if (power_core ? socket.kind == arena_data::ArenaSocketKind::PowerCore
                       : socket.kind != arena_data::ArenaSocketKind::HangarRoot) {
            return &socket;
        }
    }
    return nullptr;
}

// Navigation words: 32-bit words kept in 64-bit elements.
bool nav_bit(const std::vector<std::uint64_t>& words, std::uint64_t index,
             std::uint32_t bit) noexcept {
    // An index past the end reads as a clear bit. A missing walkable word therefore closes its
    // cells, while a missing blocked word blocks nothing.
    return index < words.size() && (words[index] >> bit & 1u) != 0;
}

// Takes signed 64-bit coordinates so that callers can probe neighbours beyond the grid edge,
// including negative ones, and simply get false.
bool walkable_cell(const arena_data::PreparedArenaData& arena, std::int64_t column,
                   std::int64_t row) noexcept {
    const auto& nav = arena.navigation;
    if (column < 0 || row < 0 || column >= nav.width || row >= nav.height) return false;
    // With two words per row, column 37 of row 3 is bit 5 of word 3 * 2 + 1 = 7.
    const std::uint64_t index = static_cast<std::uint64_t>(row) * nav.words_per_row +
                                static_cast<std::uint64_t>(column) / 32;
    const auto bit = static_cast<std::uint32_t>(column % 32);
    return nav_bit(nav.walkable_words, index, bit) && !nav_bit(nav.blocked_words, index, bit);
}

// A world coordinate's cell index for the walk start: 0 for anything not positive and finite,
// the last index at or beyond it.
std::uint32_t start_index(float world, float a, std::uint32_t count) noexcept {
    // For cells of size 100 and a count of 10, world 250 gives 2 and world 5000 gives 9. An
    // infinite or NaN quotient gives 0, and so does a count of zero.
    const float v = std::floor(world / a);
    if (!(std::isfinite(v) && v > 0.0f)) return 0;
    const std::uint32_t last = count == 0 ? 0 : count - 1;
    if (v >= grid_float(last)) return last;
    return drav_core::numeric::f32_to_u32_saturating(v);
}

Vec3 sample_point(const arena_data::UnderpassRouteSample& sample) noexcept {
    return {world_float(sample.world_x), world_float(sample.world_y), world_float(sample.world_z)};
}

// (x, z) of `to - from` divided by the larger of its length and 1.
std::array<float, 2> ground_direction(Vec3 from, Vec3 to) noexcept {
    const float dx = to.x - from.x;
    const float dz = to.z - from.z;
    // The lower bound of 1 avoids dividing by zero when the points coincide, which yields (0, 0).
    // Offsets (30, 40) become (0.6, 0.8), but (0.3, 0.4) stays as it is, so points closer than one
    // unit give a vector shorter than unit length.
    const float length = std::max(f32_sqrt(dx * dx + dz * dz), 1.0f);
    return {dx / length, dz / length};
}

}  // namespace

std::string_view preview_camera_mode_name(PreviewCameraMode mode) noexcept {
    // Indexed by the enumerator's numeric value, so the order here must follow the enum. Values
    // past the end are reported as "unknown" instead of reading outside the table.
    static constexpr std::array<std::string_view, 10> kNames{"fly",
                                                             "orbit",
                                                             "walk",
                                                             "inspect",
                                                             "celestial",
                                                             "underpass-a",
                                                             "underpass-b",
                                                             "underpass-relay",
                                                             "underpass-choke",
                                                             "material-detail"};
    const auto index = static_cast<std::size_t>(mode);
    return index < kNames.size() ? kNames[index] : std::string_view("unknown");
}

PreviewKeys PreviewKeys::from_bitmap(const std::array<std::uint64_t, 6>& words) noexcept {
    PreviewKeys keys;
    keys.words_ = words;
    // Codes 349 to 383 are not keys.
    keys.words_[5] &= (std::uint64_t{1} << (kKeyCount - 320)) - 1;
    return keys;
}

PreviewKeys PreviewKeys::of(std::initializer_list<std::uint32_t> codes) noexcept {
    PreviewKeys keys;
    for (const auto code : codes) {
        // Code 262 lands in word 4, bit 6, since 4 * 64 = 256. Codes outside the key range are
        // dropped, which also keeps the word index inside the array.
        if (code < kKeyCount) keys.words_[code / 64] |= std::uint64_t{1} << (code % 64);
    }
    return keys;
}

// Tells whether a world position lies on a walkable cell. The lower edges of the grid are inside
// and the upper edges outside, and non-finite coordinates are refused before any conversion to an
// index.
bool walkable_world(const arena_data::PreparedArenaData& arena, float x, float z) noexcept {
    const Grid grid(arena);
    if (!std::isfinite(x) || !std::isfinite(z) || x < 0.0f || z < 0.0f) return false;
    if (!(x < grid.w * grid.a) || !(z < grid.h * grid.a)) return false;
    // The division can round differently from the product tested above, so the index is capped
    // here and walkable_cell still makes the final range check. For a cell size of 100, x = 250
    // gives column 2.
    const std::uint32_t column = std::min(
        drav_core::numeric::f32_to_u32_saturating(std::floor(x / grid.a)), arena.grid_width);
    const std::uint32_t row = std::min(
        drav_core::numeric::f32_to_u32_saturating(std::floor(z / grid.a)), arena.grid_height);
    return walkable_cell(arena, column, row);
}

// Scans the whole grid for the walkable cell closest to current, preferring one with open ground
// ahead in the facing direction. Without such a corridor the nearest walkable cell wins, and
// without any walkable cell current comes back unchanged, so the result is not guaranteed to be
// walkable.
GridCell select_walk_cell(const arena_data::PreparedArenaData& arena, GridCell current,
                          std::array<std::int32_t, 2> facing) noexcept {
    const auto [dx, dz] = facing;
    const bool facing_set = dx != 0 || dz != 0;
    std::optional<GridCell> nearest;
    std::optional<GridCell> corridor;
    std::int64_t nearest_distance = 0;
    std::int64_t corridor_distance = 0;
    // A corridor is a strip three cells wide covering steps 1 to 4 ahead; (dz, -dx) and its
    // opposite are the sideways offsets. Facing (1, 0) from column 5, row 5 probes columns 6 to 9
    // in rows 4, 5 and 6. Cells off the grid count as closed.
    const auto is_corridor = [&](std::int64_t c, std::int64_t r) {
        for (std::int64_t s = 1; s <= 4; ++s) {
            if (!walkable_cell(arena, c + s * dx, r + s * dz) ||
                !walkable_cell(arena, c + s * dx + dz, r + s * dz - dx) ||
                !walkable_cell(arena, c + s * dx - dz, r + s * dz + dx)) {
                return false;
            }
        }
        return true;
    };
    for (std::uint32_t row = 0; row < arena.grid_height; ++row) {
        for (std::uint32_t column = 0; column < arena.grid_width; ++column) {
            if (!walkable_cell(arena, column, row)) continue;
            const std::int64_t dr = static_cast<std::int64_t>(row) - current.row;
            const std::int64_t dc = static_cast<std::int64_t>(column) - current.column;
            const std::int64_t distance = dr * dr + dc * dc;
            // The strict comparison keeps the first cell found at a given distance, so ties go to
            // the lower row and then the lower column.
            if (!nearest || distance < nearest_distance) {
                nearest = GridCell{column, row};
                nearest_distance = distance;
            }
            // The cheap distance test comes before is_corridor, which can probe twelve cells. With
            // facing (0, 0) there is no direction to probe, so the corridor search is skipped.
            if (facing_set && (!corridor || distance < corridor_distance) &&
                is_corridor(column, row)) {
                corridor = GridCell{column, row};
                corridor_distance = distance;
            }
        }
    }
    if (corridor) return *corridor;
    if (nearest) return *nearest;
    return current;
}

// Stands 18 units from the entrance sample toward the next one and 14 above it, looking 10 above
// the third sample counted from that end. With six samples, entrance 0 looks at sample 2 and
// entrance 5 at sample 3. At least three samples are needed for these indices to exist.
CameraPose underpass_pose(std::span<const arena_data::UnderpassRouteSample> samples,
                          std::size_t count, std::size_t entrance, std::size_t next) noexcept {
    const std::size_t look = entrance == 0 ? 2 : count - 3;
    const Vec3 e = sample_point(samples[entrance]);
    const Vec3 l = sample_point(samples[look]);
    const auto [ux, uz] = ground_direction(e, sample_point(samples[next]));
    return {{e.x + 18.0f * ux, e.y + 14.0f, e.z + 18.0f * uz}, {l.x, l.y + 10.0f, l.z}};
}

std::expected<drav_presentation::Camera, std::uint32_t> PreviewCameraSession::update(
    const arena_data::PreparedArenaData& arena, const PreviewKeys& keys, float delta) {
    // Refuses NaN, infinite and negative steps before any session state changes. Zero is accepted
    // and still lets a new mode place itself.
    if (!std::isfinite(delta) || delta < 0.0f) return std::unexpected(kInvalidPreviewCamera);
    std::optional<PreviewCameraMode> selected;
    std::uint8_t now = 0;
    // Detects key presses by comparing with the bits saved on the previous call, so holding a key
    // selects once. If keys 2 and 4 go down together, the lower number wins, because selected is
    // set only while it is empty.
    for (std::uint32_t k = 0; k < 5; ++k) {
        const bool pressed = keys.held(kKey1 + k);
        if (pressed) now |= static_cast<std::uint8_t>(1u << k);
        if (!selected && pressed && (held_inputs >> k & 1u) == 0) {
            selected = static_cast<PreviewCameraMode>(k);
        }
    }
    held_inputs = now;
    // Pressing the key of the mode already running keeps its pose; only a real change clears
    // placed and asks for a new opening pose.
    if (selected && *selected != mode) {
        mode = *selected;
        placed = false;
    }
    run_mode(arena, keys, delta);
    const auto built = camera(arena);
    // Validity is judged after the mode has run, so an error here still leaves the updated pose
    // and key state in the session.
    if (!built.is_valid()) return std::unexpected(kInvalidPreviewCamera);
    return built;
}

drav_presentation::Camera PreviewCameraSession::camera(
    const arena_data::PreparedArenaData& arena) const noexcept {
    const Grid grid(arena);
    drav_presentation::Camera built;
    built.up = std::nullopt;
    built.eye = eye;
    built.target = target;
    built.vertical_fov_degrees =
        mode == PreviewCameraMode::MaterialDetail ? kDetailFieldOfView : kFieldOfView;
    built.near_clip = kNear;
    // The far plane grows with the arena: 40 cells of size 100 on the longer side give 5 * 4000 =
    // 20000.
    built.far_clip = std::max(5.0f * grid.m * grid.a, kMinimumFar);
    built.projection_offset = 0.0f;
    return built;
}

// The first four modes run on every call and check placed themselves, since they respond to keys.
// The others compute a fixed pose once and then hold it.
void PreviewCameraSession::run_mode(const arena_data::PreparedArenaData& arena,
                                    const PreviewKeys& keys, float delta) {
    switch (mode) {
        case PreviewCameraMode::Fly:
            update_fly(arena, keys, delta);
            break;
        case PreviewCameraMode::Orbit:
            update_orbit(arena, keys, delta);
            break;
        case PreviewCameraMode::Walk:
            update_walk(arena, keys, delta);
            break;
        case PreviewCameraMode::Inspect:
            update_inspect(arena, keys, delta);
            break;
        case PreviewCameraMode::Celestial:
            if (!placed) start_celestial(arena);
            break;
        case PreviewCameraMode::UnderpassA:
        case PreviewCameraMode::UnderpassB:
        case PreviewCameraMode::UnderpassRelay:
        case PreviewCameraMode::UnderpassChoke:
            if (!placed) start_underpass(arena);
            break;
        case PreviewCameraMode::MaterialDetail:
            if (!placed) start_material_detail(arena);
            break;
    }
    // Set only after the mode has run, because the modes read it to recognise their first call.
    // This also restores the flag after inspect_fallback clears it.
    placed = true;
}

void PreviewCameraSession::update_fly(const arena_data::PreparedArenaData& arena,
                                      const PreviewKeys& keys, float delta) {
    const Grid grid(arena);
    if (!placed) {
        // Opens outside the low-z side of a square arena, raised and facing +z downward. For 40 by
        // 40 cells of size 100 the eye is at (2000, 2480, -880).
        eye = {0.5f * grid.w * grid.a, 0.62f * grid.m * grid.a,
               0.5f * grid.h * grid.a - 0.72f * grid.m * grid.a};
        heading_degrees = 90.0f;
        pitch_degrees = -34.0f;
    }
    const float turn = 65.0f * delta;
    if (keys.held(kKeyLeft)) heading_degrees -= turn;
    if (keys.held(kKeyRight)) heading_degrees += turn;
    // Stopping at 84 degrees keeps the view off the vertical, where the horizontal part of the
    // heading vanishes and turning would no longer move the look direction.
    if (keys.held(kKeyUp)) pitch_degrees = std::min(pitch_degrees + turn, 84.0f);
    if (keys.held(kKeyDown)) pitch_degrees = std::max(pitch_degrees - turn, -84.0f);
    const Vec3 f = heading_vector(heading_degrees, pitch_degrees);
    const float yaw = radians(heading_degrees);
    // Sideways direction built from yaw alone, so strafing stays level whatever the pitch. At yaw
    // 90 it is (-1, 0, 0).
    const Vec3 s{-f32_sin(yaw), 0.0f, f32_cos(yaw)};
    const float factor = keys.held(kKeyLeftShift) || keys.held(kKeyRightShift) ? 3.0f : 1.0f;
    const float step = 4.0f * grid.a * factor * delta;
    const auto move = [&](Vec3 v, float amount) {
        eye = {eye.x + v.x * amount, eye.y + v.y * amount, eye.z + v.z * amount};
    };
    // Forward and backward follow the full look direction, so with the view pitched down W also
    // loses height.
    if (keys.held(kKeyW)) move(f, step);
    if (keys.held(kKeyS)) move(f, -step);
    if (keys.held(kKeyD)) move(s, step);
    if (keys.held(kKeyA)) move(s, -step);
    const float vertical = 3.0f * grid.a * factor * delta;
    if (keys.held(kKeyE)) eye.y += vertical;
    if (keys.held(kKeyQ)) eye.y = std::max(eye.y - vertical, 2.0f);
    // One unit ahead of the eye. It has to be computed after the moves, or the view direction
    // would be bent by the distance just travelled.
    target = {eye.x + f.x, eye.y + f.y, eye.z + f.z};
}

void PreviewCameraSession::update_orbit(const arena_data::PreparedArenaData& arena,
                                        const PreviewKeys& keys, float delta) {
    const Grid grid(arena);
    const float r = grid.m * grid.a;
    // Entering the mode resets only the distance; yaw and pitch carry over, including values left
    // by the inspect mode, which uses the same fields. The negated comparison also replaces a NaN
    // distance.
    if (!placed || !(orbit_distance > 0.0f)) orbit_distance = orbit_distance_factor * r;
    const float turn = 58.0f * delta;
    if (keys.held(kKeyLeft) || keys.held(kKeyA)) orbit_yaw_degrees -= turn;
    if (keys.held(kKeyRight) || keys.held(kKeyD)) orbit_yaw_degrees += turn;
    if (keys.held(kKeyUp)) orbit_pitch_degrees = std::min(orbit_pitch_degrees + turn, 78.0f);
    if (keys.held(kKeyDown)) orbit_pitch_degrees = std::max(orbit_pitch_degrees - turn, 8.0f);
    const float zoom = 0.65f * r * delta;
    if (keys.held(kKeyW) || keys.held(kKeyEquals)) orbit_distance -= zoom;
    if (keys.held(kKeyS) || keys.held(kKeyMinus)) orbit_distance += zoom;
    // Limits scale with the longer side: for r = 4000 the eye stays between 1120 and 8800 from the
    // target. The opening distance passes through the same clamp.
    orbit_distance = std::clamp(orbit_distance, 0.28f * r, 2.2f * r);
    target = grid.centre_at(0.12f * grid.a);
    eye = orbit_eye(target, orbit_distance, orbit_yaw_degrees, orbit_pitch_degrees);
}

void PreviewCameraSession::update_inspect(const arena_data::PreparedArenaData& arena,
                                          const PreviewKeys& keys, float delta) {
    const Grid grid(arena);
    // Prefers a power core, then another eligible socket, and finally keeps the arena centre. The
    // lookup is repeated on each call, so the view follows the arena data passed in.
    const arena_data::ArenaSocket* subject = first_socket(arena, true);
    if (subject == nullptr) subject = first_socket(arena, false);
    float x = 0.5f * grid.w * grid.a;
    float z = 0.5f * grid.h * grid.a;
    if (subject != nullptr) {
        x = world_float(subject->world_x);
        z = world_float(subject->world_z);
    }
    // Unlike orbit, this mode starts from fixed angles, so its first view does not depend on what
    // ran before.
    if (!placed) {
        orbit_yaw_degrees = -138.0f;
        orbit_pitch_degrees = 18.0f;
        orbit_distance = 3.15f * grid.a;
    }
    const float turn = 58.0f * delta;
    if (keys.held(kKeyLeft) || keys.held(kKeyA)) orbit_yaw_degrees -= turn;
    if (keys.held(kKeyRight) || keys.held(kKeyD)) orbit_yaw_degrees += turn;
    if (keys.held(kKeyUp)) orbit_pitch_degrees += turn;
    if (keys.held(kKeyDown)) orbit_pitch_degrees -= turn;
    orbit_pitch_degrees = std::clamp(orbit_pitch_degrees, 4.0f, 72.0f);
    const float zoom = 2.4f * grid.a * delta;
    if (keys.held(kKeyW) || keys.held(kKeyEquals)) orbit_distance -= zoom;
    if (keys.held(kKeyS) || keys.held(kKeyMinus)) orbit_distance += zoom;
    // For cells of size 100 the range is 135 to 700, with an opening distance of 315.
    orbit_distance = std::clamp(orbit_distance, 1.35f * grid.a, 7.0f * grid.a);
    target = {x, 0.58f * grid.a, z};
    eye = orbit_eye(target, orbit_distance, orbit_yaw_degrees, orbit_pitch_degrees);
}

void PreviewCameraSession::update_walk(const arena_data::PreparedArenaData& arena,
                                       const PreviewKeys& keys, float delta) {
    const Grid grid(arena);
    if (!placed) {
        // The walk begins near wherever the previous mode left the eye, with the heading kept.
        // Positions outside the grid are pulled to an edge cell first.
        const GridCell current{start_index(eye.x, grid.a, arena.grid_width),
                               start_index(eye.z, grid.a, arena.grid_height)};
        const float yaw = radians(heading_degrees);
        const float c = f32_cos(yaw);
        const float s = f32_sin(yaw);
        // Rounds the heading to one of eight grid directions. An axis counts once its component
        // reaches 0.5, so heading 20 gives (1, 0) and heading 35 gives (1, 1).
        const std::array<std::int32_t, 2> facing{c >= 0.5f    ? 1
                                                 : c <= -0.5f ? -1
                                                              : 0,
                                                 s >= 0.5f    ? 1
                                                 : s <= -0.5f ? -1
                                                              : 0};
        const GridCell cell = select_walk_cell(arena, current, facing);
        // Adding half a cell puts the eye at the middle: column 3 with cell size 100 gives x =
        // 350. Eye height is a fixed 0.38 of a cell.
        eye = {(grid_float(cell.column) + 0.5f) * grid.a, 0.38f * grid.a,
               (grid_float(cell.row) + 0.5f) * grid.a};
        pitch_degrees = -10.0f;
    }
    const float turn = 70.0f * delta;
    if (keys.held(kKeyLeft)) heading_degrees += turn;
    if (keys.held(kKeyRight)) heading_degrees -= turn;
    if (keys.held(kKeyUp)) pitch_degrees = std::min(pitch_degrees + turn, 84.0f);
    if (keys.held(kKeyDown)) pitch_degrees = std::max(pitch_degrees - turn, -84.0f);
    const float yaw = radians(heading_degrees);
    const float cy = f32_cos(yaw);
    const float sy = f32_sin(yaw);
    // The move uses yaw only, so looking up or down does not change walking speed. Contributions
    // are summed before the walkable test, which lets opposite keys cancel.
    const float step = 1.75f * grid.a * delta;
    float sx = 0.0f;
    float sz = 0.0f;
    if (keys.held(kKeyW)) {
        sx += cy * step;
        sz += sy * step;
    }
    if (keys.held(kKeyS)) {
        sx -= cy * step;
        sz -= sy * step;
    }
    if (keys.held(kKeyD)) {
        sx += -sy * step;
        sz += cy * step;
    }
    if (keys.held(kKeyA)) {
        sx -= -sy * step;
        sz -= cy * step;
    }
    const float cx = eye.x + sx;
    const float cz = eye.z + sz;
    // Tries the full move first, then x alone, then z alone, so a diagonal step against a wall
    // slides along it. If all three end on closed ground, the eye stays put.
    if (walkable_world(arena, cx, cz)) {
        eye = {cx, 0.38f * grid.a, cz};
    } else if (walkable_world(arena, cx, eye.z)) {
        eye.x = cx;
    } else if (walkable_world(arena, eye.x, cz)) {
        eye.z = cz;
    }
    const Vec3 f = heading_vector(heading_degrees, pitch_degrees);
    target = {eye.x + f.x, eye.y + f.y, eye.z + f.z};
}

void PreviewCameraSession::start_celestial(const arena_data::PreparedArenaData& arena) {
    const Grid grid(arena);
    const auto sky = drav_celestial::compiler::compile_map_seed(arena.metadata.presentation_seed);
    eye = {0.5f * grid.w * grid.a, 0.72f * grid.m * grid.a, 0.5f * grid.h * grid.a};
    // An eclipse sky is viewed toward the sun, any other family toward its primary body.
    const bool eclipse = sky.family == drav_celestial::CelestialFamily::Eclipse;
    const float azimuth = eclipse ? sky.sun_azimuth : sky.primary_azimuth;
    const float elevation = radians(eclipse ? sky.sun_elevation : sky.primary_elevation);
    // Converts an azimuth measured from +z toward +x into the yaw used here, which runs from +x
    // toward +z. Azimuth 0 becomes yaw 90, and azimuth 90 becomes yaw 0.
    const float turned = radians(90.0f - azimuth);
    const float ce = f32_cos(elevation);
    target = {eye.x + f32_cos(turned) * ce, eye.y + f32_sin(elevation),
              eye.z + f32_sin(turned) * ce};
}

void PreviewCameraSession::start_material_detail(const arena_data::PreparedArenaData& arena) {
    const Grid grid(arena);
    // Only a power core is accepted as the subject; unlike inspect, other sockets are not tried
    // before using the centre.
    if (const auto* core = first_socket(arena, true)) {
        target = {world_float(core->world_x), 0.2f * grid.a, world_float(core->world_z)};
    } else {
        target = {0.5f * grid.w * grid.a, 0.12f * grid.a, 0.5f * grid.h * grid.a};
    }
    // For cells of size 100 and a core at x = 1000, z = 2000, the eye is at (855, 58, 1900) and
    // the target at height 20.
    eye = {target.x - 1.45f * grid.a, 0.58f * grid.a, target.z - grid.a};
}

// Clearing placed makes update_inspect apply its opening angles and distance, and the zero time
// step keeps keys from altering them. The mode value stays as it was, so the resulting view is
// held still.
void PreviewCameraSession::inspect_fallback(const arena_data::PreparedArenaData& arena) {
    placed = false;
    update_inspect(arena, PreviewKeys{}, 0.0f);
}

void PreviewCameraSession::start_underpass(const arena_data::PreparedArenaData& arena) {
    // The empty test must come first because front() needs an element. Four samples keep every
    // index used by underpass_pose in range from both ends.
    if (arena.relay_underpasses.empty() ||
        arena.relay_underpasses.front().route_samples.size() < 4) {
        inspect_fallback(arena);
        return;
    }
    const Grid grid(arena);
    const auto& underpass = arena.relay_underpasses.front();
    const auto& samples = underpass.route_samples;
    const std::size_t n = samples.size();
    const Vec3 relay{world_float(underpass.relay_world_x), world_float(underpass.relay_world_y),
                     world_float(underpass.relay_world_z)};
    const Vec3 first = sample_point(samples.front());
    const Vec3 last = sample_point(samples.back());
    // Ground direction of the whole route from end to end; (-uz, ux) is the matching sideways
    // direction in the formulas below.
    const auto [ux, uz] = ground_direction(first, last);
    switch (mode) {
        case PreviewCameraMode::UnderpassA: {
            const auto pose = underpass_pose(samples, n, 0, 1);
            eye = pose.eye;
            target = pose.target;
            return;
        }
        case PreviewCameraMode::UnderpassB: {
            const auto pose = underpass_pose(samples, n, n - 1, n - 2);
            eye = pose.eye;
            target = pose.target;
            return;
        }
        case PreviewCameraMode::UnderpassRelay:
            // Stands 44 units back along the route and 38 to the side. For a route along +x that
            // is relay.x - 44 and relay.z + 38.
            eye = {relay.x - 44.0f * ux - 38.0f * uz, relay.y + 24.0f,
                   relay.z - 44.0f * uz + 38.0f * ux};
            target = {relay.x, relay.y + 15.0f, relay.z};
            return;
        default:
            break;
    }
    // Only the choke view gets this far. It needs the HardChoke archetype and at least two
    // enclosure modules to average.
    if (underpass.archetype != arena_data::ArenaUnderpassArchetype::HardChoke ||
        underpass.enclosure_module_indices.size() < 2) {
        inspect_fallback(arena);
        return;
    }
    float sum = 0.0f;
    std::uint32_t centres = 0;
    for (const auto index : underpass.enclosure_module_indices) {
        // Indices outside the module list are skipped, which is why the number of usable centres
        // is checked again after the loop.
        if (index >= arena.modules.size()) continue;
        const auto& module = arena.modules[index];
        // An odd number of quarter turns swaps the footprint sides: a 3 by 1 module turned once
        // covers 1 by 3 cells.
        const bool turned = module.rotation_quarter_turns % 2 == 1;
        const float w =
            grid_float(turned ? module.footprint_height_cells : module.footprint_width_cells);
        const float h =
            grid_float(turned ? module.footprint_width_cells : module.footprint_height_cells);
        const float cx = world_float(module.world_x) + w * grid.a / 2.0f;
        const float cz = world_float(module.world_z) + h * grid.a / 2.0f;
        // Projects the module centre onto the route direction, so the sum measures position along
        // the route and ignores sideways offset.
        sum += cx * ux + cz * uz;
        ++centres;
    }
    if (centres < 2) {
        inspect_fallback(arena);
        return;
    }
    const float m = sum / grid_float(std::min<std::uint32_t>(centres, 65535));
    // Here m is the mean position along the route and l the relay's sideways position. Recombining
    // them gives the point level with the enclosures on the line through the relay. For a route
    // along +x, relay (500, 300) and m = 450, that point is (450, 300).
    const float l = relay.z * ux - relay.x * uz;
    const float qx = m * ux - l * uz;
    const float qz = m * uz + l * ux;
    const float first_gap = std::fabs(first.x * ux + first.z * uz - m);
    const float last_gap = std::fabs(last.x * ux + last.z * uz - m);
    // Chooses the route end nearer to the enclosures along the route; equal gaps choose the first.
    // The eye then goes 120 units past that end and looks back.
    const Vec3 end = last_gap < first_gap ? last : first;
    const auto [vx, vz] = ground_direction({qx, 0.0f, qz}, end);
    eye = {end.x + 120.0f * vx, end.y + 92.0f, end.z + 120.0f * vz};
    target = {qx, relay.y + 34.0f, qz};
}

}  // namespace drav_game_product::tooling

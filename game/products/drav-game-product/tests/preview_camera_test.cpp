// The preview camera session over hand-built arena tables: the mode switch, fly, orbit, inspect,
// the fixed views, walk over the navigation grid and the underpass views.

#include "drav_game_product/tooling/preview_camera.h"
#include "arena_data/tables.h"
#include "drav_core/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace preview_camera_test {

namespace {

using namespace drav_game_product::tooling;
using arena_data::PreparedArenaData;
using drav_presentation::Vec3;

// Key codes double as bit positions in the key bitmap. At 64 bits a word, code 340 is word 5, bit
// 20, which is why the scripted test below needs six words.
constexpr std::uint32_t kKey1 = 49;
constexpr std::uint32_t kKey2 = 50;
constexpr std::uint32_t kKey3 = 51;
constexpr std::uint32_t kKey4 = 52;
constexpr std::uint32_t kKeyA = 65;
constexpr std::uint32_t kKeyD = 68;
constexpr std::uint32_t kKeyQ = 81;
constexpr std::uint32_t kKeyS = 83;
constexpr std::uint32_t kKeyW = 87;
constexpr std::uint32_t kKeyUp = 265;
constexpr std::uint32_t kKeyDown = 264;
constexpr std::uint32_t kShift = 340;

// A 10 x 8 grid of 4-unit cells; the navigation grid is as large and nothing is walkable.
PreparedArenaData arena(std::uint32_t width = 10, std::uint32_t height = 8,
                        std::uint32_t cell = 4) {
    PreparedArenaData data;
    data.grid_width = width;
    data.grid_height = height;
    data.tile_size = cell;
    data.navigation.width = width;
    data.navigation.height = height;
    // Each word holds 32 columns, so the width is rounded up: 10 columns take one word per row, 40
    // columns take two.
    data.navigation.words_per_row = (width + 31) / 32;
    data.navigation.walkable_words.assign(std::size_t{data.navigation.words_per_row} * height, 0);
    // Copied after the assign so that both bit sets have the same size. The copy is all zero, so
    // no cell counts as blocked and the walkable bits alone decide until a test sets a blocked
    // bit.
    data.navigation.blocked_words = data.navigation.walkable_words;
    return data;
}

void set_walkable(PreparedArenaData& data, std::uint32_t column, std::uint32_t row,
                  bool walkable = true) {
    // The row picks the group of words and column / 32 the word in it. With two words per row,
    // column 35 of row 2 is word 2 * 2 + 1 = 5, bit 3. Neither index is checked, so the cell has
    // to lie inside the arrays.
    auto& word =
        data.navigation
            .walkable_words[std::size_t{row} * data.navigation.words_per_row + column / 32];
    const std::uint64_t bit = std::uint64_t{1} << (column % 32);
    word = walkable ? word | bit : word & ~bit;
}

// Walks the arena grid rather than the navigation grid. That covers each cell because arena()
// gives both the same size.
void all_walkable(PreparedArenaData& data) {
    for (std::uint32_t r = 0; r < data.grid_height; ++r)
        for (std::uint32_t c = 0; c < data.grid_width; ++c)
            set_walkable(data, c, r);
}

arena_data::ArenaSocket socket(arena_data::ArenaSocketKind kind, std::int32_t x, std::int32_t z) {
    arena_data::ArenaSocket s;
    s.kind = kind;
    s.world_x = x;
    s.world_z = z;
    return s;
}

// The session is not placed yet; its first update does that. A test that needs a certain start
// sets eye or heading_degrees before that first update, and walk mode starts from those values.
PreviewCameraSession session_in(PreviewCameraMode mode) {
    PreviewCameraSession session;
    session.mode = mode;
    return session;
}

// The whole pose, bit for bit.
bool same_state(const PreviewCameraSession& a, const PreviewCameraSession& b) {
    // Comparing bit patterns is stricter than ==, as 0.0 and -0.0 differ, and it lets a NaN equal
    // an identical NaN. Tests can thus tell an untouched pose from one that was recomputed to
    // nearly the same value.
    const auto bits = [](float f) { return drav_core::bit_cast<std::uint32_t>(f); };
    const auto same = [&](Vec3 x, Vec3 y) {
        return bits(x.x) == bits(y.x) && bits(x.y) == bits(y.y) && bits(x.z) == bits(y.z);
    };
    // held_inputs is part of the comparison, so a frame that only changed the remembered keys also
    // counts as a change.
    return a.mode == b.mode && bits(a.orbit_yaw_degrees) == bits(b.orbit_yaw_degrees) &&
           bits(a.orbit_pitch_degrees) == bits(b.orbit_pitch_degrees) &&
           bits(a.orbit_distance) == bits(b.orbit_distance) && same(a.eye, b.eye) &&
           same(a.target, b.target) && bits(a.heading_degrees) == bits(b.heading_degrees) &&
           bits(a.pitch_degrees) == bits(b.pitch_degrees) && a.held_inputs == b.held_inputs &&
           a.placed == b.placed;
}

TEST(PreviewCamera, FlyStartsAboveTheSouthEdgeAndShiftTriplesTheSpeed) {
    const auto data = arena();  // W 10, H 8, a 4: M a = 40
    auto session = session_in(PreviewCameraMode::Fly);
    const auto camera = session.update(data, {}, 0.0f);
    ASSERT_TRUE(camera.has_value());
    EXPECT_FLOAT_EQ(camera->eye.x, 20.0f);
    EXPECT_FLOAT_EQ(camera->eye.y, 24.8f);
    // Half the depth of 8 * 4 is 16, and stepping back 28.8 puts the eye at z -12.8, outside the
    // grid and facing +z into it.
    EXPECT_FLOAT_EQ(camera->eye.z, 16.0f - 28.8f);
    EXPECT_EQ(session.heading_degrees, 90.0f);
    EXPECT_EQ(session.pitch_degrees, -34.0f);
    // Forward at yaw 90 and pitch -34 is (0, sin -34°, cos -34°).
    EXPECT_NEAR(camera->target.x - camera->eye.x, 0.0f, 1e-6f);
    // The target lies one unit ahead of the eye, so the difference is the forward vector itself
    // and its components are the sine and cosine of the pitch.
    EXPECT_NEAR(camera->target.y - camera->eye.y, -0.5591929f, 1e-6f);
    EXPECT_NEAR(camera->target.z - camera->eye.z, 0.8290376f, 1e-6f);
    EXPECT_FALSE(camera->up.has_value());
    EXPECT_EQ(camera->vertical_fov_degrees, 58.0f);
    EXPECT_EQ(camera->near_clip, 0.5f);
    EXPECT_EQ(camera->far_clip, 4000.0f);  // 5 M a = 200 is below the floor

    // Both copies start from the same placed pose, and session stays unmoved as the baseline for
    // the two distances.
    auto slow = session;
    auto fast = session;
    ASSERT_TRUE(slow.update(data, PreviewKeys::of({kKeyW}), 0.5f));
    ASSERT_TRUE(fast.update(data, PreviewKeys::of({kKeyW, kShift}), 0.5f));
    const float slow_z = slow.eye.z - session.eye.z;
    const float fast_z = fast.eye.z - session.eye.z;
    // With a = 4 the speed is 16 units a second, so half a second covers 8 units along the view.
    // Only the share cos 34° of it goes into z, about 6.63; with shift it is about 19.9.
    EXPECT_NEAR(slow_z, 8.0f * 0.8290376f, 1e-4f);  // 4 a per second for half a second
    EXPECT_NEAR(fast_z, 3.0f * slow_z, 1e-4f);

    // Q sinks the eye and holds it at 2.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(fast.update(data, PreviewKeys::of({kKeyQ}), 0.1f));
    // Twenty seconds of sinking is far more than the height left, and the exact comparison expects
    // the eye to be clamped to 2 rather than to come near it.
    EXPECT_EQ(fast.eye.y, 2.0f);
}

TEST(PreviewCamera, TheFarPlaneGrowsWithTheArena) {
    // The longer side counts: 300 cells of 4 are 1200 units, and five times that exceeds the 4000
    // floor seen in the small arena.
    const auto data = arena(300, 200, 4);  // 5 M a = 6000
    auto session = session_in(PreviewCameraMode::Orbit);
    const auto camera = session.update(data, {}, 0.0f);
    ASSERT_TRUE(camera.has_value());
    EXPECT_EQ(camera->far_clip, 6000.0f);
}

TEST(PreviewCamera, OrbitZoomAndPitchStopAtTheirLimits) {
    const auto data = arena();  // R = 40
    auto session = session_in(PreviewCameraMode::Orbit);
    ASSERT_TRUE(session.update(data, {}, 0.0f));
    EXPECT_FLOAT_EQ(session.orbit_distance, 0.72f * 40.0f);
    EXPECT_FLOAT_EQ(session.target.x, 20.0f);
    EXPECT_FLOAT_EQ(session.target.y, 0.48f);
    EXPECT_FLOAT_EQ(session.target.z, 16.0f);
    struct Row {
        const char* name;
        std::uint32_t key;
        float distance;
        float pitch;
    };
    // Each row holds one key and lists both values, so it also checks that zooming leaves the
    // pitch at 34 and pitching leaves the distance at 28.8.
    for (const Row& row :
         {Row{"zoom in", kKeyW, 0.28f * 40.0f, 34.0f}, Row{"zoom out", kKeyS, 2.2f * 40.0f, 34.0f},
          Row{"pitch up", kKeyUp, 0.72f * 40.0f, 78.0f},
          Row{"pitch down", kKeyDown, 0.72f * 40.0f, 8.0f}}) {
        SCOPED_TRACE(row.name);
        auto held = session;
        // 600 steps of 0.05 are 30 seconds of holding the key, long enough to run into the limit
        // and then stay pressed against it.
        for (int i = 0; i < 600; ++i)
            ASSERT_TRUE(held.update(data, PreviewKeys::of({row.key}), 0.05f));
        EXPECT_FLOAT_EQ(held.orbit_distance, row.distance);
        EXPECT_FLOAT_EQ(held.orbit_pitch_degrees, row.pitch);
        const float dx = held.eye.x - held.target.x;
        const float dy = held.eye.y - held.target.y;
        const float dz = held.eye.z - held.target.z;
        // The eye is derived from target, angles and distance. Measuring it back shows that it
        // follows the clamped distance, for example 11.2 when zoomed in and 88 when zoomed out.
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), row.distance, 1e-3f);
    }
}

TEST(PreviewCamera, InspectOrbitsTheFirstPowerCoreOrTheGridCentre) {
    auto data = arena();
    auto session = session_in(PreviewCameraMode::Inspect);
    // Without any socket the target falls back to the middle of the grid, (20, 16).
    ASSERT_TRUE(session.update(data, {}, 0.0f));
    EXPECT_FLOAT_EQ(session.target.x, 20.0f);
    EXPECT_FLOAT_EQ(session.target.y, 0.58f * 4.0f);
    EXPECT_FLOAT_EQ(session.target.z, 16.0f);
    EXPECT_EQ(session.orbit_yaw_degrees, -138.0f);
    EXPECT_EQ(session.orbit_pitch_degrees, 18.0f);
    EXPECT_FLOAT_EQ(session.orbit_distance, 3.15f * 4.0f);

    // The power core comes last on purpose: taking the first socket, or the first that is no
    // hangar root, would give another target.
    data.sockets = {socket(arena_data::ArenaSocketKind::HangarRoot, 1, 1),
                    socket(arena_data::ArenaSocketKind::Relay, 8, 12),
                    socket(arena_data::ArenaSocketKind::PowerCore, 30, 6)};
    // The session is already placed, yet the new target shows at once, so inspect looks up its
    // target on each update and not only when the mode starts.
    ASSERT_TRUE(session.update(data, {}, 0.0f));
    EXPECT_EQ(session.target.x, 30.0f);
    EXPECT_EQ(session.target.z, 6.0f);
    data.sockets.pop_back();
    ASSERT_TRUE(session.update(data, {}, 0.0f));
    EXPECT_EQ(session.target.x, 8.0f);  // the first socket that is no hangar root

    // Both keys are held together, so one run reaches both limits. They differ from orbit's: seven
    // cells of distance, and 72 degrees instead of 78.
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(session.update(data, PreviewKeys::of({kKeyS, kKeyUp}), 0.05f));
    EXPECT_FLOAT_EQ(session.orbit_distance, 7.0f * 4.0f);
    EXPECT_EQ(session.orbit_pitch_degrees, 72.0f);
}

TEST(PreviewCamera, TheDigitKeysSwitchOnTheirPressOnly) {
    const auto data = arena();
    auto session = session_in(PreviewCameraMode::Orbit);
    ASSERT_TRUE(session.update(data, {}, 0.0f));
    // 2 in orbit changes nothing.
    auto same = session;
    // Choosing the mode that is already active must not place the camera anew, or the user would
    // lose the current view.
    ASSERT_TRUE(same.update(data, PreviewKeys::of({kKey2}), 0.0f));
    EXPECT_EQ(same.mode, PreviewCameraMode::Orbit);
    EXPECT_TRUE(same.placed);

    // 1 and 3 in one frame: the first wins.
    auto both = session;
    ASSERT_TRUE(both.update(data, PreviewKeys::of({kKey1, kKey3}), 0.0f));
    EXPECT_EQ(both.mode, PreviewCameraMode::Fly);

    // Holding 3 switches to walk once; 2 pressed while 3 is still held goes back to orbit.
    auto held = session;
    ASSERT_TRUE(held.update(data, PreviewKeys::of({kKey3}), 0.1f));
    EXPECT_EQ(held.mode, PreviewCameraMode::Walk);
    // The keys of the previous frame decide what is a press: 3 was already down and is ignored,
    // while 2 is new and switches.
    ASSERT_TRUE(held.update(data, PreviewKeys::of({kKey3, kKey2}), 0.1f));
    EXPECT_EQ(held.mode, PreviewCameraMode::Orbit);
    // Releasing 2 while 3 stays down is no press of 3, so the mode must not fall back to walk.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(held.update(data, PreviewKeys::of({kKey3}), 0.1f));
    EXPECT_EQ(held.mode, PreviewCameraMode::Orbit);

    // Back to orbit keeps inspect's angles and recomputes only the distance.
    auto inspect = session;
    ASSERT_TRUE(inspect.update(data, PreviewKeys::of({kKey4}), 0.0f));
    // Key 4 is up again and 2 is newly down here, so this counts as a press. The distance goes
    // from inspect's 12.6 to orbit's 28.8.
    ASSERT_TRUE(inspect.update(data, PreviewKeys::of({kKey2}), 0.0f));
    EXPECT_EQ(inspect.orbit_yaw_degrees, -138.0f);
    EXPECT_EQ(inspect.orbit_pitch_degrees, 18.0f);
    EXPECT_FLOAT_EQ(inspect.orbit_distance, 0.72f * 40.0f);
}

TEST(PreviewCamera, ADeltaOfZeroKeepsEveryMovingPose) {
    auto data = arena();
    all_walkable(data);
    for (const auto mode : {PreviewCameraMode::Fly, PreviewCameraMode::Orbit,
                            PreviewCameraMode::Walk, PreviewCameraMode::Inspect}) {
        SCOPED_TRACE(preview_camera_mode_name(mode));
        auto session = session_in(mode);
        ASSERT_TRUE(session.update(data, {}, 0.0f));
        // A real step first moves the camera off its starting pose. Otherwise a zero delta that
        // wrongly placed the camera again would go unnoticed.
        ASSERT_TRUE(session.update(data, PreviewKeys::of({kKeyW, kKeyD, kKeyUp}), 0.3f));
        const auto before = session;
        ASSERT_TRUE(session.update(data, PreviewKeys::of({kKeyW, kKeyA, kKeyDown, kShift}), 0.0f));
        // The two frames hold different keys and only the pose is under test, so the held keys are
        // taken out of the comparison.
        session.held_inputs = before.held_inputs;
        EXPECT_TRUE(same_state(session, before));
    }
}

TEST(PreviewCamera, BadDeltasAndDegeneratePosesAreRefused) {
    const auto data = arena();
    auto session = session_in(PreviewCameraMode::Orbit);
    ASSERT_TRUE(session.update(data, {}, 0.0f));
    for (const float delta :
         {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const auto before = session;
        // Key 1 would switch to fly if the frame were accepted. Since same_state covers mode and
        // held_inputs, the delta has to be rejected before the press is acted on or remembered.
        const auto refused = session.update(data, PreviewKeys::of({kKey1, kKeyW}), delta);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), 74u);
        EXPECT_TRUE(same_state(session, before));
    }
    // An arena of cells of size 0 puts the orbit's eye on its target.
    const auto flat = arena(10, 8, 0);
    auto degenerate = session_in(PreviewCameraMode::Orbit);
    const auto refused = degenerate.update(flat, {}, 0.016f);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), 74u);
    // Unlike a bad delta, which leaves the session untouched, this refusal comes after the session
    // was placed. Callers cannot rely on an unchanged session after error 74.
    EXPECT_TRUE(degenerate.placed);  // the pose of that frame stays
}

TEST(PreviewCamera, MaterialDetailLooksNarrowerAtTheFirstPowerCore) {
    auto data = arena();
    data.sockets = {socket(arena_data::ArenaSocketKind::PowerCore, 12, 20)};
    auto session = session_in(PreviewCameraMode::MaterialDetail);
    const auto camera = session.update(data, {}, 0.0f);
    ASSERT_TRUE(camera.has_value());
    EXPECT_EQ(camera->vertical_fov_degrees, 48.0f);
    EXPECT_FLOAT_EQ(camera->target.x, 12.0f);
    EXPECT_FLOAT_EQ(camera->target.y, 0.8f);
    // The eye stands 5.8 units to the -x side of the socket at (12, 20) and 4 units to its -z
    // side.
    EXPECT_FLOAT_EQ(camera->eye.x, 12.0f - 5.8f);
    EXPECT_FLOAT_EQ(camera->eye.y, 2.32f);
    EXPECT_FLOAT_EQ(camera->eye.z, 16.0f);
    // Fixed: keys do not move it.
    const auto before = session;
    ASSERT_TRUE(session.update(data, PreviewKeys::of({kKeyW, kKeyUp}), 1.0f));
    EXPECT_TRUE(same_state(session, before));
}

TEST(PreviewCamera, CelestialLooksFromAboveTheCentreTowardsTheSky) {
    const auto data = arena();
    auto session = session_in(PreviewCameraMode::Celestial);
    const auto camera = session.update(data, {}, 0.0f);
    ASSERT_TRUE(camera.has_value());
    EXPECT_FLOAT_EQ(camera->eye.x, 20.0f);
    EXPECT_FLOAT_EQ(camera->eye.y, 28.8f);
    EXPECT_FLOAT_EQ(camera->eye.z, 16.0f);
    const float dx = camera->target.x - camera->eye.x;
    const float dy = camera->target.y - camera->eye.y;
    const float dz = camera->target.z - camera->eye.z;
    // The target is the eye plus a unit vector, so it gives a direction and not a point of
    // interest.
    EXPECT_NEAR(dx * dx + dy * dy + dz * dz, 1.0f, 1e-5f);
}

TEST(WalkMode, WithoutAWalkableCellTheCameraStays) {
    const auto data = arena();
    auto session = session_in(PreviewCameraMode::Walk);
    session.eye = {9.0f, 3.0f, 13.0f};  // cell (2, 3)
    ASSERT_TRUE(session.update(data, {}, 0.0f));
    // The eye at (9, 13) lies in the cell from (8, 12) to (12, 16). With no walkable cell to
    // choose, that cell is kept, but the eye still moves to its centre, (10, 14).
    EXPECT_FLOAT_EQ(session.eye.x, 10.0f);
    EXPECT_FLOAT_EQ(session.eye.z, 14.0f);
    EXPECT_FLOAT_EQ(session.eye.y, 0.38f * 4.0f);
    EXPECT_EQ(session.pitch_degrees, -10.0f);
    const auto placed = session.eye;
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(session.update(data, PreviewKeys::of({kKeyW, kKeyD}), 0.1f));
    // Each step would end in a cell that is not walkable, so three seconds of pushing must leave
    // the eye exactly where it was placed.
    EXPECT_EQ(session.eye, placed);
}

TEST(WalkMode, ADiagonalPushIntoAWallSlidesAlongTheFreeAxis) {
    auto data = arena();
    // A corridor along x in row 2: rows 1 and 3 are walls.
    for (std::uint32_t c = 0; c < 10; ++c)
        set_walkable(data, c, 2);
    auto session = session_in(PreviewCameraMode::Walk);
    // Heading 0 faces along the corridor while the start cell is chosen. The turn towards the wall
    // comes only after placing, so it cannot influence that choice.
    session.heading_degrees = 0.0f;
    session.eye = {6.0f, 0.0f, 10.0f};  // cell (1, 2)
    ASSERT_TRUE(session.update(data, {}, 0.0f));
    EXPECT_EQ(session.eye.z, 10.0f);
    // Yaw 45: forward (0.707, 0.707); within five steps of 0.7 the eye reaches the wall at z 12.
    session.heading_degrees = 45.0f;
    // Each step adds 0.7 * 0.7071 = 0.495 to z: 10.495, 10.99, 11.485, 11.98. The fifth would
    // reach 12.475 in row 3 and is dropped for z alone.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(session.update(data, PreviewKeys::of({kKeyW}), 0.1f));
    const Vec3 at_wall = session.eye;
    EXPECT_LT(at_wall.z, 12.0f);
    EXPECT_GT(at_wall.z, 11.0f);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(session.update(data, PreviewKeys::of({kKeyW}), 0.1f));
    // The blocked axis stays exactly still while x gains its full share, about 2.475 over five
    // steps. The camera neither stops at the wall nor speeds up along it.
    EXPECT_EQ(session.eye.z, at_wall.z);
    EXPECT_NEAR(session.eye.x - at_wall.x, 5.0f * 0.7f * 0.70710677f, 1e-4f);
    EXPECT_TRUE(walkable_world(data, session.eye.x, session.eye.z));
}

TEST(WalkMode, TheStartCellFollowsTheFacingCorridor) {
    auto data = arena(12, 12, 4);
    all_walkable(data);
    struct Row {
        const char* name;
        float heading;
        GridCell cell;
    };
    // From the far corner: facing +x needs four free columns and a row on each side; facing
    // (1, 1) at yaw 45 needs the diagonal corridor, so the cell lies further in.
    for (const Row& row : {Row{"yaw 0", 0.0f, {7, 10}}, Row{"yaw 45", 45.0f, {6, 6}},
                           Row{"yaw 90", 90.0f, {10, 7}}}) {
        SCOPED_TRACE(row.name);
        auto session = session_in(PreviewCameraMode::Walk);
        session.heading_degrees = row.heading;
        session.eye = {46.0f, 0.0f, 46.0f};  // cell (11, 11)
        ASSERT_TRUE(session.update(data, {}, 0.0f));
        EXPECT_FLOAT_EQ(session.eye.x, (static_cast<float>(row.cell.column) + 0.5f) * 4.0f);
        EXPECT_FLOAT_EQ(session.eye.z, (static_cast<float>(row.cell.row) + 0.5f) * 4.0f);
        // Placing picks a cell that suits the heading; it must not turn the camera to suit the
        // cell.
        EXPECT_EQ(session.heading_degrees, row.heading);
    }
    EXPECT_EQ(select_walk_cell(data, {11, 11}, {1, 1}), (GridCell{6, 6}));
    // A direction of (0, 0) faces nowhere, so the start cell is returned, just as in the next
    // case, where nothing is walkable.
    EXPECT_EQ(select_walk_cell(data, {11, 11}, {0, 0}), (GridCell{11, 11}));
    EXPECT_EQ(select_walk_cell(arena(), {3, 4}, {1, 0}), (GridCell{3, 4}));
}

TEST(WalkMode, WalkableWorldChecksTheGridAndBothBitSets) {
    auto data = arena();
    set_walkable(data, 2, 3);
    EXPECT_TRUE(walkable_world(data, 9.0f, 13.0f));
    // A cell owns its lower edges but not its upper ones: (8, 12) is still in cell (2, 3), while x
    // = 12 below already belongs to column 3.
    EXPECT_TRUE(walkable_world(data, 8.0f, 12.0f));
    // Cell (2, 0) is not walkable, so both sides are false. What matters is that the sign of zero
    // makes no difference.
    EXPECT_TRUE(walkable_world(data, 8.0f, -0.0f) == walkable_world(data, 8.0f, 0.0f));
    EXPECT_FALSE(walkable_world(data, 12.0f, 13.0f));
    EXPECT_FALSE(walkable_world(data, -1.0f, 13.0f));
    // Converting NaN to an integer is undefined in C++, so it has to be rejected before a column
    // is computed.
    EXPECT_FALSE(walkable_world(data, std::numeric_limits<float>::quiet_NaN(), 13.0f));
    EXPECT_FALSE(walkable_world(data, 40.0f, 13.0f));
    // With one word per row, word 3 is row 3 and bit 2 is column 2. The cell is now both walkable
    // and blocked, and blocked wins.
    data.navigation.blocked_words[3] |= std::uint64_t{1} << 2;
    EXPECT_FALSE(walkable_world(data, 9.0f, 13.0f));
    // A word outside the arrays is no walkable cell.
    data.navigation.walkable_words.resize(2);
    set_walkable(data, 2, 1);
    EXPECT_TRUE(walkable_world(data, 9.0f, 5.0f));
    EXPECT_FALSE(walkable_world(data, 9.0f, 29.0f));
}

arena_data::UnderpassRouteSample sample(std::int32_t x, std::int32_t y, std::int32_t z) {
    arena_data::UnderpassRouteSample s;
    s.world_x = x;
    s.world_y = y;
    s.world_z = z;
    return s;
}

PreparedArenaData underpass_arena(std::size_t samples) {
    // 40 cells of 8 give 320 units a side, room for the routes the tests use: five samples end at
    // x = 40 + 30 * 4 = 160.
    auto data = arena(40, 40, 8);
    arena_data::ArenaRelayUnderpass underpass;
    for (std::size_t i = 0; i < samples; ++i)
        underpass.route_samples.push_back(
            sample(static_cast<std::int32_t>(40 + 30 * i), 5, static_cast<std::int32_t>(100)));
    underpass.relay_world_x = 80;
    underpass.relay_world_y = 7;
    underpass.relay_world_z = 110;
    // A hard choke gets the choke view past its archetype check, so the tests can reach the
    // conditions that follow it.
    underpass.archetype = arena_data::ArenaUnderpassArchetype::HardChoke;
    data.relay_underpasses.push_back(underpass);
    return data;
}

CameraPose pose_of(const PreparedArenaData& data, PreviewCameraMode mode) {
    auto session = session_in(mode);
    // A zero delta gives the pose as placed, without movement. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    EXPECT_TRUE(session.update(data, {}, 0.0f));
    return {session.eye, session.target};
}

TEST(UnderpassViews, FourSamplesAndTheEntranceViews) {
    const auto data = underpass_arena(4);  // x 40, 70, 100, 130 at z 100
    const auto a = pose_of(data, PreviewCameraMode::UnderpassA);
    // The eye stands 18 units from the first sample along the route towards the next one, and 14
    // above the route's height of 5.
    EXPECT_EQ(a.eye, (Vec3{40.0f + 18.0f, 19.0f, 100.0f}));
    EXPECT_EQ(a.target, (Vec3{100.0f, 15.0f, 100.0f}));  // sample 2
    const auto b = pose_of(data, PreviewCameraMode::UnderpassB);
    // View B mirrors A: it starts at the last sample, steps 18 units back along the route and
    // looks at the sample two places before it.
    EXPECT_EQ(b.eye, (Vec3{130.0f - 18.0f, 19.0f, 100.0f}));
    EXPECT_EQ(b.target, (Vec3{70.0f, 15.0f, 100.0f}));  // sample n - 3 = 1
    EXPECT_EQ(underpass_pose(data.relay_underpasses[0].route_samples, 4, 3, 2), b);
    const auto relay = pose_of(data, PreviewCameraMode::UnderpassRelay);
    EXPECT_EQ(relay.eye, (Vec3{80.0f - 44.0f, 31.0f, 110.0f + 38.0f}));
    EXPECT_EQ(relay.target, (Vec3{80.0f, 22.0f, 110.0f}));
}

TEST(UnderpassViews, ShortRoutesAndOpenFlanksFallBackToTheInspectPose) {
    // Three samples are one too few for all the underpass views, so each has to match this inspect
    // pose, the relay and choke views included.
    const auto inspect = pose_of(underpass_arena(3), PreviewCameraMode::Inspect);
    for (const auto mode : {PreviewCameraMode::UnderpassA, PreviewCameraMode::UnderpassB,
                            PreviewCameraMode::UnderpassRelay, PreviewCameraMode::UnderpassChoke}) {
        SCOPED_TRACE(preview_camera_mode_name(mode));
        EXPECT_EQ(pose_of(underpass_arena(3), mode), inspect);
    }
    auto choke = underpass_arena(5);
    const auto fallback = pose_of(choke, PreviewCameraMode::Inspect);
    // A hard choke without two enclosure modules inside the module table.
    choke.relay_underpasses[0].enclosure_module_indices = {0, 7};
    choke.modules.resize(1);
    EXPECT_EQ(pose_of(choke, PreviewCameraMode::UnderpassChoke), fallback);
    choke.modules.resize(2);
    choke.modules[0].world_x = 60;
    choke.modules[0].world_z = 90;
    // With cells of 8 the footprint is 16 by 8, so the module at (60, 90) has its centre at (60 +
    // 8, 90 + 4) = (68, 94).
    choke.modules[0].footprint_width_cells = 2;
    choke.modules[0].footprint_height_cells = 1;
    choke.modules[1] = choke.modules[0];
    choke.modules[1].world_x = 120;
    // A quarter turn swaps the footprint to 8 by 16, so the centre is (120 + 4, 90 + 8) = (124,
    // 98). Ignoring the rotation would shift the midpoint and the expected target.
    choke.modules[1].rotation_quarter_turns = 1;
    choke.relay_underpasses[0].enclosure_module_indices = {0, 1};
    const auto shown = pose_of(choke, PreviewCameraMode::UnderpassChoke);
    // Centres (68, 94) and (124, 98) along +x: m = 96, l = 110, Q = (96, 110); the end sample
    // nearer to m is P[0] = (40, 5, 100), v = (-56, -10) / |(-56, -10)|.
    const float length = std::sqrt(56.0f * 56.0f + 10.0f * 10.0f);
    EXPECT_FLOAT_EQ(shown.target.x, 96.0f);
    EXPECT_FLOAT_EQ(shown.target.y, 41.0f);
    EXPECT_FLOAT_EQ(shown.target.z, 110.0f);
    EXPECT_FLOAT_EQ(shown.eye.x, 40.0f + 120.0f * (-56.0f / length));
    EXPECT_FLOAT_EQ(shown.eye.y, 97.0f);
    EXPECT_FLOAT_EQ(shown.eye.z, 100.0f + 120.0f * (-10.0f / length));
    // Both modules are still usable here, so the archetype alone causes the fallback.
    choke.relay_underpasses[0].archetype = arena_data::ArenaUnderpassArchetype::OpenFlank;
    EXPECT_EQ(pose_of(choke, PreviewCameraMode::UnderpassChoke), fallback);
}

}  // namespace

namespace {

// The arena of the binary32 model: 24 x 16 cells of 8, a wall along column 10 with a door in row
// 8 and a wall along row 3.
PreparedArenaData model_arena() {
    auto data = arena(24, 16, 8);
    for (std::uint32_t r = 0; r < 16; ++r)
        for (std::uint32_t c = 0; c < 24; ++c)
            set_walkable(data, c, r, !(c == 10 && r != 8) && r != 3);
    return data;
}

TEST(PreviewCameraModel, SixHundredScriptedFramesFollowTheBinary32Model) {
    std::ifstream in(DRAV_PREVIEW_CAMERA_MODEL);
    // Stops here if the model cannot be opened; otherwise the loop would run zero times and the
    // failure would show only as a wrong frame count.
    ASSERT_TRUE(in.good());
    const auto data = model_arena();
    PreviewCameraSession session;  // orbit, as a launch without a camera starts
    const float delta = 1.0f / 60.0f;
    std::string line;
    int frame = 0;
    std::set<PreviewCameraMode> visited;
    while (std::getline(in, line)) {
        SCOPED_TRACE(frame);
        std::istringstream fields(line);
        std::string held;
        // Each line starts with the held key codes, separated by commas, or "-" for none. The
        // expected eye and target follow as six numbers.
        fields >> held;
        std::vector<std::uint32_t> codes;
        if (held != "-") {
            std::istringstream list(held);
            std::string code;
            while (std::getline(list, code, ','))
                codes.push_back(std::stoul(code));
        }
        std::array<std::uint64_t, 6> words{};
        // Packs the codes the way from_bitmap reads them. Six words hold 384 bits, so a code in
        // the model file must stay below 384.
        for (const auto code : codes)
            words[code / 64] |= std::uint64_t{1} << (code % 64);
        const auto keys = PreviewKeys::from_bitmap(words);
        // One session runs through all the lines, so each pose builds on the previous ones and a
        // small deviation can add up over the run.
        ASSERT_TRUE(session.update(data, keys, delta).has_value());
        visited.insert(session.mode);
        std::array<float, 6> expected{};
        for (auto& value : expected) {
            std::string text;
            fields >> text;
            // strtof rounds the text straight to float. Parsing to double first would round twice
            // and could change the last bit.
            value = std::strtof(text.c_str(), nullptr);
        }
        const std::array<float, 6> actual{session.eye.x,    session.eye.y,    session.eye.z,
                                          session.target.x, session.target.y, session.target.z};
        for (std::size_t i = 0; i < 6; ++i) {
            // The tolerance is relative for large values and absolute below 1: a coordinate of 200
            // may differ by 0.002, one of 0.1 by 0.00001. Without the floor of 1, values near zero
            // would fail on rounding noise.
            const float scale = std::max({std::fabs(expected[i]), std::fabs(actual[i]), 1.0f});
            ASSERT_LE(std::fabs(actual[i] - expected[i]), 1e-5f * scale)
                << "value " << i << " of line: " << line;
        }
        ++frame;
    }
    EXPECT_EQ(frame, 600);
    // Guards the script itself: it has to reach walk and fly as well as orbit, or the comparison
    // would pass without exercising them.
    EXPECT_EQ(visited,
              (std::set<PreviewCameraMode>{PreviewCameraMode::Fly, PreviewCameraMode::Orbit,
                                           PreviewCameraMode::Walk}));
}

}  // namespace

}  // namespace preview_camera_test

// The deployment camera: hangar ownership, pads, volumes, the three shots and their clearances.

#include "drav_game_product/world_presentation/deployment_camera.h"
#include "drav_game_product/world_presentation/world_presentation.h"

#include "arena_loader.h"
#include "presentation_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace deployment_camera_test {

namespace {

namespace wp = drav_game_product::world_presentation;
namespace dc = wp::deployment_camera;
using drav_protocol::LobbyState;
using drav_protocol::lobby::LobbyPhase;
using drav_protocol::lobby::LobbySlot;
using drav_protocol::lobby::LobbyTeam;
using wp::Vec3f;

LobbyState lobby(bool swapped, LobbyPhase phase = LobbyPhase::Deploying) {
    std::vector<LobbySlot> slots;
    for (std::uint8_t p = 0; p < 4; ++p) {
        LobbySlot slot;
        slot.player_id = p;
        slot.team = p < 2 ? LobbyTeam::TeamA : LobbyTeam::TeamB;
        slot.display_name = *drav_protocol::lobby::LobbyDisplayName::try_new("pilot");
        slots.push_back(slot);
    }
    return *LobbyState::try_new(slots, 8000, *drav_protocol::ProtocolText<128>::try_new("arena"),
                                drav_protocol::lobby::LobbyIntermissionState::Waiting, phase,
                                std::nullopt, swapped);
}

arena_data::ArenaSpawnPad pad(std::int32_t x, std::int32_t z, std::int32_t fx, std::int32_t fz) {
    arena_data::ArenaSpawnPad p;
    p.world_x = x;
    p.world_z = z;
    p.world_y = 3;
    p.facing_x = fx;
    p.facing_z = fz;
    return p;
}

// Hangar "team-a" at x = -500 facing +x with two pads, "team-b" at x = 500 facing -x with one.
arena_data::PreparedArenaData hangars() {
    arena_data::PreparedArenaData arena;
    arena_data::ArenaHangar a;
    a.id = "team-a";
    a.index = 0;
    a.staging_pads = {pad(-500, 0, 1, 0), pad(-500, 20, 1, 0)};
    arena_data::ArenaHangar b;
    b.id = "team-b";
    b.index = 1;
    b.staging_pads = {pad(500, 0, -1, 0)};
    arena.hangars = {a, b};
    return arena;
}

arena_data::ArenaCameraVolume volume(std::string profile, std::int32_t cx, std::int32_t cz) {
    arena_data::ArenaCameraVolume v;
    v.profile = std::move(profile);
    v.center_x = cx;
    v.center_z = cz;
    v.half_extent_x = 30;
    v.half_extent_y = 30;
    v.half_extent_z = 30;
    v.boom_height = 9;
    v.boom_distance = 26;
    v.look_ahead = 31;
    v.target_height = 5;
    return v;
}

void expect_near(const drav_presentation::Vec3& got, const Vec3f& want, const char* what) {
    EXPECT_NEAR(got.x, want[0], 1e-3) << what;
    EXPECT_NEAR(got.y, want[1], 1e-3) << what;
    EXPECT_NEAR(got.z, want[2], 1e-3) << what;
}

TEST(DeploymentCamera, OwnershipAndPads) {
    const auto arena = hangars();
    // Player 2 (team B) owns "team-b"; with swapped sides "team-a".
    auto plan = dc::resolve(nullptr, lobby(false), 2, arena);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->own_hangar_id, "team-b");
    EXPECT_EQ(plan->enemy_hangar_id, "team-a");
    plan = dc::resolve(nullptr, lobby(true), 2, arena);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->own_hangar_id, "team-a");
    // Without a ship the player sits on its pad: player 3 is team B's second, whose hangar
    // (team-a when swapped) has two pads.
    plan = dc::resolve(nullptr, lobby(true), 3, arena);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->player_anchor.position, (Vec3f{-500, 3, 20}));
    // Unswapped, team B's hangar has one pad: its second player gets no plan.
    EXPECT_FALSE(dc::resolve(nullptr, lobby(false), 3, arena));
    // A presented ship sets the player position.
    const auto world = wp_test::world_of({wp_test::live_ship(2, {450, 1, 7})});
    plan = dc::resolve(&world, lobby(false), 2, arena);
    EXPECT_EQ(plan->player_anchor.position, (Vec3f{450, 1, 7}));
    // Not in the roster: none; far plane at least 10000.
    EXPECT_FALSE(dc::resolve(nullptr, lobby(false), 9, arena));
    EXPECT_EQ(plan->far, 10000.0f);
}

TEST(DeploymentCamera, NamedVolumeWinsOverTheIndex) {
    auto arena = hangars();
    // The index pairs team-b (index 1) with the second volume, but the first carries its name.
    arena.camera_volumes = {volume("team-b/hangar-chase", 480, 5), volume("other", 100, 100)};
    auto plan = dc::resolve(nullptr, lobby(false), 2, arena);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->own_anchor.position, (Vec3f{480, 3, 5}));
    EXPECT_EQ(plan->own_anchor.boom_distance, 26.0f);
    // Without a name the index applies when the counts agree...
    arena.camera_volumes = {volume("x", 1, 1), volume("y", 470, 9)};
    plan = dc::resolve(nullptr, lobby(false), 2, arena);
    EXPECT_EQ(plan->own_anchor.position, (Vec3f{470, 3, 9}));
    // ...and not otherwise: the pad and the defaults.
    arena.camera_volumes.push_back(volume("z", 0, 0));
    plan = dc::resolve(nullptr, lobby(false), 2, arena);
    EXPECT_EQ(plan->own_anchor.position, (Vec3f{500, 3, 0}));
    EXPECT_EQ(plan->own_anchor.boom_distance, 22.0f);
    EXPECT_EQ(plan->own_anchor.boom_height, 7.0f);
    EXPECT_EQ(plan->own_anchor.look_ahead, 28.0f);
    EXPECT_EQ(plan->own_anchor.target_height, 4.0f);
    EXPECT_EQ(plan->own_anchor.clearance, 58.0f);
}

TEST(DeploymentCamera, ClearanceFromTheBoxAndTheShield) {
    arena_data::ArenaHangar hangar;
    // Facing +z; the box's back wall 10 m behind the ship: clearance 10 - 6.
    auto box = volume("v", 0, 20);  // z from -10 to 50
    box.forward_x = 0;
    box.forward_z = 1;
    auto anchor = dc::player_anchor({0, 0, 0}, {0, 1}, hangar, &box);
    ASSERT_TRUE(anchor);
    EXPECT_FLOAT_EQ(anchor->clearance, 4.0f);
    // A shield point 40 m behind: at most 40 - 12.
    hangar.compiled_shield_world_x = 0;
    hangar.compiled_shield_world_z = -40;
    anchor = dc::player_anchor({0, 0, 0}, {0, 1}, hangar, nullptr);
    EXPECT_FLOAT_EQ(anchor->clearance, 28.0f);
    // No facing and no volume forward: no anchor.
    EXPECT_FALSE(dc::player_anchor({0, 0, 0}, {0, 0}, hangar, nullptr));
    EXPECT_FALSE(dc::hangar_anchor(pad(0, 0, 0, 0), nullptr));
}

TEST(DeploymentCamera, ShotsCutAndEndOnTheNormalCamera) {
    const auto arena = hangars();
    const auto plan = dc::resolve(nullptr, lobby(false), 0, arena);
    ASSERT_TRUE(plan);
    std::uint8_t shot = 9;
    float progress = -1;
    // p = 0: the enemy hangar (team-b at x 500 facing -x: F = (-1, 0, 0), L = (0, 0, -1)).
    auto camera = dc::shot_camera(*plan, 8000.0f, std::nullopt, shot, progress);
    EXPECT_EQ(shot, 0);
    EXPECT_EQ(progress, 0.0f);
    // E + 150 F - 58 L + 64 up
    expect_near(camera.eye, {500 - 150, 3 + 64, 58}, "enemy eye");
    expect_near(camera.target, {500 - 22, 3 + 12, 0}, "enemy target");
    EXPECT_EQ(camera.vertical_fov_degrees, 60.0f);
    EXPECT_EQ(camera.near_clip, 0.25f);
    EXPECT_FALSE(camera.up);
    // p = 0.34: shot 1 starts at H + 118 F_H + 38 L_H + 52 up (team-a: F = +x, L = +z).
    camera = dc::shot_camera(*plan, 5280.0f, std::nullopt, shot, progress);
    EXPECT_EQ(shot, 1);
    expect_near(camera.eye, {-500 + 118, 3 + 52, 38}, "own hangar eye");
    // Just before, shot 0 ends at E + 62 F + 42 L + 38 up.
    camera = dc::shot_camera(*plan, 5281.0f, std::nullopt, shot, progress);
    EXPECT_EQ(shot, 0);
    expect_near(camera.eye, {500 - 62, 3 + 38, -42}, "enemy end eye");
    // p = 1 with a normal camera: exactly the normal camera's pose.
    drav_presentation::Camera normal;
    normal.eye = {1.5f, 2.25f, -3.125f};
    normal.target = {7, 8, 9};
    camera = dc::shot_camera(*plan, 0.0f, normal, shot, progress);
    EXPECT_EQ(shot, 2);
    EXPECT_EQ(camera.eye, normal.eye);
    EXPECT_EQ(camera.target, normal.target);
    // p = 1 without one: P - boom F + (boom height + target height) up.
    camera = dc::shot_camera(*plan, -5.0f, std::nullopt, shot, progress);
    expect_near(camera.eye, {-500 - 22, 3 + 11, 0}, "player end eye");
    // A non-finite remaining time counts as the start.
    camera = dc::shot_camera(*plan, std::nanf(""), std::nullopt, shot, progress);
    EXPECT_EQ(progress, 0.0f);
    // The hand-off camera over the own hangar.
    const auto hand_off = dc::hand_off_camera(*plan);
    expect_near(hand_off.eye, {-500 + 62, 3 + 38, 42}, "hand-off eye");
    expect_near(hand_off.target, {-500 - 8, 3 + 9, 0}, "hand-off target");
}

TEST(DeploymentCamera, TheCinematicIsThePresentedCamera) {
    const auto arena = hangars();
    drav_game_product::WorldPresentation world;
    world.lobby = lobby(false);
    world.local_player = 0;
    wp::CameraInputs in;
    in.arena = &arena;
    in.cinematic_active = true;
    in.cinematic_remaining_ms = 8000.0f;
    in.dt = 0.016f;
    (void)world.update_camera(in);
    ASSERT_TRUE(world.deployment_camera);
    EXPECT_EQ(world.deployment_camera->shot, 0);
    EXPECT_EQ(world.presented_camera, world.deployment_camera->camera);
    // Out of the cinematic, eligible and playing: the hand-off camera.
    world.lobby = lobby(false, LobbyPhase::Playing);
    world.deployment_camera_eligible = true;
    in.cinematic_active = false;
    (void)world.update_camera(in);
    EXPECT_FALSE(world.deployment_camera);
    const auto plan = dc::resolve(nullptr, *world.lobby, 0, arena);
    EXPECT_EQ(world.presented_camera, dc::hand_off_camera(*plan));
}

// ---- The shots over the shipped arenas.

using drav_presentation::Vec3;

Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 unit(const Vec3& v) {
    const float l = std::sqrt(dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

// The first solid of the arena that holds the point strictly inside, or none.
const arena_data::ArenaCollisionBox* solid_at(const arena_data::PreparedArenaData& arena,
                                              const Vec3& p) {
    for (const auto& box : arena.collision_boxes) {
        const auto within = [](float v, std::int32_t centre, std::int32_t half) {
            return std::fabs(v - static_cast<float>(centre)) < static_cast<float>(half);
        };
        if (within(p.x, box.center_x, box.half_extent_x) &&
            within(p.y, box.center_y, box.half_extent_y) &&
            within(p.z, box.center_z, box.half_extent_z)) {
            return &box;
        }
    }
    return nullptr;
}

// Over rift-crucible and iron-meridian, for a pilot of each team: no shot of the cinematic puts the
// eye inside the arena's solids, and its last frame (before the normal camera takes over) frames
// the pilot's ship hovering over its pad, in front of the camera, inside a 16:9 view and with
// nothing solid between them.
TEST(DeploymentCamera, OnTheShippedArenasTheShotsStayClearAndEndOnTheShip) {
    constexpr float kHover = 6.0f;  // a ship's height over its pad
    const float half_tan = std::tan(30.0f * 0.017453292f);
    for (const char* id : {"rift-crucible", "iron-meridian"}) {
        const auto& arena = drav_runtime_test::generated_arena(id).data;
        for (const std::uint8_t player : {std::uint8_t{0}, std::uint8_t{2}}) {
            SCOPED_TRACE(std::string(id) + " player " + std::to_string(player));
            const auto plan = dc::resolve(nullptr, lobby(false), player, arena);
            ASSERT_TRUE(plan);
            for (int step = 0; step <= 64; ++step) {
                const float remaining = 8000.0f - 125.0f * static_cast<float>(step);
                std::uint8_t shot = 0;
                float progress = 0.0f;
                const auto camera = dc::shot_camera(*plan, remaining, std::nullopt, shot, progress);
                ASSERT_TRUE(camera.is_valid()) << "step " << step;
                const auto* inside = solid_at(arena, camera.eye);
                EXPECT_EQ(inside, nullptr)
                    << "step " << step << " eye inside " << (inside != nullptr ? inside->id : "");
            }
            std::uint8_t shot = 0;
            float progress = 0.0f;
            const auto last = dc::shot_camera(*plan, 0.0f, std::nullopt, shot, progress);
            EXPECT_EQ(shot, 2);
            const auto& p = plan->player_anchor.position;
            const Vec3 ship{p[0], p[1] + kHover, p[2]};
            const Vec3 f = unit(minus(last.target, last.eye));
            const Vec3 r = unit(cross(f, {0.0f, 1.0f, 0.0f}));
            const Vec3 u = cross(r, f);
            const Vec3 d = minus(ship, last.eye);
            const float depth = dot(d, f);
            ASSERT_GT(depth, last.near_clip);
            EXPECT_LT(std::fabs(dot(d, u) / depth), half_tan);
            EXPECT_LT(std::fabs(dot(d, r) / depth), half_tan * 16.0f / 9.0f);
            for (int k = 1; k < 64; ++k) {
                const float t = 0.95f * static_cast<float>(k) / 64.0f;
                const Vec3 at{last.eye.x + d.x * t, last.eye.y + d.y * t, last.eye.z + d.z * t};
                const auto* between = solid_at(arena, at);
                EXPECT_EQ(between, nullptr)
                    << "sight line blocked by " << (between != nullptr ? between->id : "");
            }
        }
    }
}

}  // namespace

}  // namespace deployment_camera_test

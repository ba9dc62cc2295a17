// The deployment cinematic's anchors, plan and shots, and the hangar hand-off camera.

#include "drav_game_product/world_presentation/deployment_camera.h"

#include "drav_core/numeric.h"
#include "drav_game_product/world_presentation/sampled_ship.h"

#include <algorithm>
#include <cmath>

namespace drav_game_product::world_presentation::deployment_camera {

using drav_core::numeric::i32_to_f32;
using drav_protocol::lobby::LobbyTeam;

namespace {

// These four defaults apply as a set when an anchor has no camera volume.
constexpr float kDefaultBoomHeight = 7.0f;
constexpr float kDefaultBoomDistance = 22.0f;
constexpr float kDefaultLookAhead = 28.0f;
constexpr float kDefaultTargetHeight = 4.0f;
// The greatest distance the eye may sit behind the player's ship. Hangar anchors carry it
// unchanged, while player_anchor can only shorten it.
constexpr float kClearance = 58.0f;

// All four values come from one source, so volume numbers and defaults are never mixed.
void boom_values(DeploymentAnchor& anchor, const arena_data::ArenaCameraVolume* volume) noexcept {
    if (volume != nullptr) {
        anchor.boom_height = i32_to_f32(volume->boom_height);
        anchor.boom_distance = i32_to_f32(volume->boom_distance);
        anchor.look_ahead = i32_to_f32(volume->look_ahead);
        anchor.target_height = i32_to_f32(volume->target_height);
    } else {
        anchor.boom_height = kDefaultBoomHeight;
        anchor.boom_distance = kDefaultBoomDistance;
        anchor.look_ahead = kDefaultLookAhead;
        anchor.target_height = kDefaultTargetHeight;
    }
}

// Both components must be present, because a lone x or z gives no direction. A stored pair of
// zeros is passed on, and the callers reject it.
std::optional<std::array<std::int32_t, 2>> volume_forward(
    const arena_data::ArenaCameraVolume* volume) noexcept {
    if (volume == nullptr || !volume->forward_x || !volume->forward_z) return std::nullopt;
    return std::array<std::int32_t, 2>{*volume->forward_x, *volume->forward_z};
}

// A pad without a height is placed at height 0.
Vec3f pad_position(const arena_data::ArenaSpawnPad& pad) noexcept {
    return {i32_to_f32(pad.world_x), pad.world_y ? i32_to_f32(*pad.world_y) : 0.0f,
            i32_to_f32(pad.world_z)};
}

// (1 - t) a + t b: exactly b at t = 1, so the last shot lands on the normal camera.
Vec3f mix(const Vec3f& a, const Vec3f& b, float t) noexcept {
    return {(1.0f - t) * a[0] + t * b[0], (1.0f - t) * a[1] + t * b[1],
            (1.0f - t) * a[2] + t * b[2]};
}

float smooth(float u) noexcept {
    u = std::clamp(u, 0.0f, 1.0f);
    return (3.0f - 2.0f * u) * u * u;
}

// An anchor's unit forward F and left L in the horizontal plane.
struct Frame {
    Vec3f f{0.0f, 0.0f, 1.0f};
    Vec3f l{-1.0f, 0.0f, 0.0f};
};

// The anchor's forward holds x and z and may have any length, so it is normalised here and not
// where the anchor is built.
Frame frame_of(const DeploymentAnchor& anchor) noexcept {
    Frame frame;
    const float len = std::hypot(anchor.forward[0], anchor.forward[1]);
    // A forward that is too short or not finite keeps the default +Z, which avoids dividing by a
    // length near zero.
    if (std::isfinite(len) && len >= 1e-4f)
        frame.f = {anchor.forward[0] / len, 0.0f, anchor.forward[1] / len};
    frame.l = {-frame.f[2], 0.0f, frame.f[0]};
    return frame;
}

// anchor + a F + b L + c up
Vec3f at(const DeploymentAnchor& anchor, const Frame& frame, float a, float b, float c) noexcept {
    const Vec3f& p = anchor.position;
    return {p[0] + a * frame.f[0] + b * frame.l[0], p[1] + c,
            p[2] + a * frame.f[2] + b * frame.l[2]};
}

// Field of view and near plane are the same in every shot; only eye, target and far plane vary.
drav_presentation::Camera camera_of(const Vec3f& eye, const Vec3f& target, float far) noexcept {
    drav_presentation::Camera camera;
    camera.eye = {eye[0], eye[1], eye[2]};
    camera.target = {target[0], target[1], target[2]};
    camera.vertical_fov_degrees = 60.0f;
    camera.near_clip = 0.25f;
    camera.far_clip = far;
    return camera;
}

// The result points into the arena data, so it is valid only as long as that table is.
const arena_data::ArenaHangar* hangar_named(const arena_data::PreparedArenaData& arena,
                                            std::string_view id) noexcept {
    for (const auto& hangar : arena.hangars)
        if (hangar.id == id) return &hangar;
    return nullptr;
}

const arena_data::ArenaCameraVolume* hangar_volume(const arena_data::PreparedArenaData& arena,
                                                   const arena_data::ArenaHangar& hangar) {
    // "<hangar id>/hangar-chase", compared in place: this runs every frame of the cinematic.
    constexpr std::string_view kSuffix = "/hangar-chase";
    for (const auto& volume : arena.camera_volumes) {
        // The length test together with the prefix and suffix tests amounts to equality with the
        // joined name. For "team-a" the profile must be 6 + 13 = 19 characters long.
        const std::string_view profile = volume.profile;
        if (profile.size() == hangar.id.size() + kSuffix.size() && profile.starts_with(hangar.id) &&
            profile.ends_with(kSuffix))
            return &volume;
    }
    // Without a named volume an arena with one volume per hangar pairs them by table position.
    if (arena.camera_volumes.size() == arena.hangars.size() &&
        hangar.index < arena.camera_volumes.size())
        return &arena.camera_volumes[hangar.index];
    return nullptr;
}

}  // namespace

// The volume's centre replaces the pad's x and z, but the height always stays the pad's. Without
// any usable direction there is no anchor.
std::optional<DeploymentAnchor> hangar_anchor(
    const arena_data::ArenaSpawnPad& pad, const arena_data::ArenaCameraVolume* volume) noexcept {
    DeploymentAnchor anchor;
    anchor.position = pad_position(pad);
    if (volume != nullptr) {
        anchor.position[0] = i32_to_f32(volume->center_x);
        anchor.position[2] = i32_to_f32(volume->center_z);
    }
    // The pad's facing is used only if the volume lacks a forward; a volume forward of (0, 0) is
    // not replaced and ends in nullopt below.
    const auto forward =
        volume_forward(volume).value_or(std::array<std::int32_t, 2>{pad.facing_x, pad.facing_z});
    if (forward[0] == 0 && forward[1] == 0) return std::nullopt;
    anchor.forward = {i32_to_f32(forward[0]), i32_to_f32(forward[1])};
    boom_values(anchor, volume);
    anchor.clearance = kClearance;
    return anchor;
}

// Clearance here is the room behind the ship: the smaller of the distance back to the volume's
// wall and the distance back to the hangar's shield, each less a margin and held within 0 to
// kClearance.
std::optional<DeploymentAnchor> player_anchor(
    const Vec3f& position, std::array<std::int32_t, 2> facing,
    const arena_data::ArenaHangar& own_hangar,
    const arena_data::ArenaCameraVolume* volume) noexcept {
    const auto forward = volume_forward(volume).value_or(facing);
    if (forward[0] == 0 && forward[1] == 0) return std::nullopt;
    const float e = i32_to_f32(forward[0]);
    const float c = i32_to_f32(forward[1]);
    const float len = std::hypot(e, c);
    const bool directed = len > 1e-4f;
    const float fx = directed ? e / len : 0.0f;
    const float fz = directed ? c / len : 0.0f;

    float h = kClearance;
    if (volume != nullptr) {
        // With a volume the room starts at 0 and stays there if no wall lies behind the ship.
        // Without one, kClearance stands.
        h = 0.0f;
        if (directed) {
            // Walk backwards (-F) to the box side behind the ship on each axis.
            std::optional<float> u;
            // Keeps the nearest wall hit over the two axes. With centre 0, half extent 40, the
            // ship at x = 0 and forward +X, back is -1, the wall is -40 and the distance 40, so h
            // becomes 34.
            const auto side = [&](float back, float p, float centre, float half) {
                // Moving almost parallel to this axis's walls never reaches them, and dividing by
                // such a small number would blow up.
                if (std::fabs(back) <= 1e-4f) return;
                const float wall = back > 0.0f ? centre + half : centre - half;
                const float distance = (wall - p) / back;
                // Written as a negated test so that NaN is dropped together with walls that lie
                // ahead of the ship.
                if (!(distance >= 0.0f)) return;
                if (!u || distance < *u) u = distance;
            };
            side(-fx, position[0], i32_to_f32(volume->center_x), i32_to_f32(volume->half_extent_x));
            side(-fz, position[2], i32_to_f32(volume->center_z), i32_to_f32(volume->half_extent_z));
            if (u) h = std::clamp(*u - 6.0f, 0.0f, kClearance);
        }
    }
    float o = kClearance;
    // Projects the offset from shield to ship onto forward, giving how far the ship stands in
    // front of the shield. A ship 50 ahead leaves 38; one 12 or less ahead, or behind it, leaves
    // 0.
    if (own_hangar.compiled_shield_world_x && own_hangar.compiled_shield_world_z && directed) {
        const float dx = position[0] - i32_to_f32(*own_hangar.compiled_shield_world_x);
        const float dz = position[2] - i32_to_f32(*own_hangar.compiled_shield_world_z);
        o = std::clamp(dx * fx + dz * fz - 12.0f, 0.0f, kClearance);
    }
    DeploymentAnchor anchor;
    anchor.position = position;
    anchor.forward = {e, c};
    boom_values(anchor, volume);
    anchor.clearance = std::min(h, o);
    return anchor;
}

// Turns the player's lobby slot into a hangar pair, a pad and three anchors. Any gap on the way,
// such as no team, a missing hangar, too few pads or no direction, gives nullopt and not a partial
// plan.
std::optional<DeploymentPlan> resolve(const drav_client_network::InterpolatedWorldFrame* ships,
                                      const drav_protocol::LobbyState& lobby, std::uint8_t player,
                                      const arena_data::PreparedArenaData& arena) noexcept {
    const auto slots = lobby.slots();
    const auto entry = std::find_if(slots.begin(), slots.end(),
                                    [&](const auto& slot) { return slot.player_id == player; });
    if (entry == slots.end() || entry->team == LobbyTeam::None) return std::nullopt;
    // Team A uses hangar "team-a" unless the sides are swapped; then both the own and the enemy
    // hangar flip.
    bool own_is_a = entry->team == LobbyTeam::TeamA;
    if (lobby.sides_swapped()) own_is_a = !own_is_a;
    const auto* own = hangar_named(arena, own_is_a ? "team-a" : "team-b");
    const auto* enemy = hangar_named(arena, own_is_a ? "team-b" : "team-a");
    if (own == nullptr || enemy == nullptr) return std::nullopt;
    // The pad index is the number of teammates in earlier slots, so two teammates before the
    // player give k = 2, the third pad. Slots of other teams don't count.
    const auto k = static_cast<std::size_t>(std::count_if(
        slots.begin(), entry, [&](const auto& slot) { return slot.team == entry->team; }));
    if (own->staging_pads.size() <= k || enemy->staging_pads.empty()) return std::nullopt;
    const auto& own_pad = own->staging_pads[k];
    const auto& enemy_pad = enemy->staging_pads.front();
    const auto* own_volume = hangar_volume(arena, *own);
    const auto* enemy_volume = hangar_volume(arena, *enemy);

    Vec3f position = pad_position(own_pad);
    // A sampled ship's live position replaces the pad's, but the fallback facing still comes from
    // the pad.
    if (const auto* ship = sampled_ship::find(ships, player)) position = ship->position;

    const auto enemy_anchor = hangar_anchor(enemy_pad, enemy_volume);
    const auto own_anchor = hangar_anchor(own_pad, own_volume);
    const auto player_at =
        player_anchor(position, {own_pad.facing_x, own_pad.facing_z}, *own, own_volume);
    if (!enemy_anchor || !own_anchor || !player_at) return std::nullopt;
    DeploymentPlan plan;
    plan.own_hangar_id = own->id;
    plan.enemy_hangar_id = enemy->id;
    // The index follows the side, 0 for "team-a" and 1 for "team-b", not the hangar's place in the
    // arena table.
    plan.own_hangar_index = static_cast<std::uint8_t>(own_is_a ? 0 : 1);
    plan.enemy_hangar_index = static_cast<std::uint8_t>(own_is_a ? 1 : 0);
    plan.enemy_anchor = *enemy_anchor;
    plan.own_anchor = *own_anchor;
    plan.player_anchor = *player_at;
    plan.far = std::max(10000.0f, camera_far_plane(&arena));
    return plan;
}

// Maps the remaining time onto three shots: the enemy hangar, a move from the own hangar to the
// player, and a settle behind the ship. The first change of shot is a cut, the second is
// continuous.
drav_presentation::Camera shot_camera(const DeploymentPlan& plan, float remaining_ms,
                                      const std::optional<drav_presentation::Camera>& normal,
                                      std::uint8_t& shot, float& progress) noexcept {
    // A time that is not finite counts as the full 8000 ms, so the cinematic shows its first
    // frame. With 4000 ms left, p is 0.5, which falls in shot 1.
    const float r = std::isfinite(remaining_ms) ? remaining_ms : 8000.0f;
    const float p = std::clamp((8000.0f - std::clamp(r, 0.0f, 8000.0f)) / 8000.0f, 0.0f, 1.0f);
    progress = p;
    Vec3f eye;
    Vec3f target;
    const auto& pa = plan.player_anchor;
    const Frame pf = frame_of(pa);
    if (p < 0.34f) {
        shot = 0;
        const float s = smooth(p / 0.34f);
        const auto& e = plan.enemy_anchor;
        const Frame ef = frame_of(e);
        eye = mix(at(e, ef, 150.0f, -58.0f, 64.0f), at(e, ef, 62.0f, 42.0f, 38.0f), s);
        target = mix(at(e, ef, 22.0f, 0.0f, 12.0f), at(e, ef, -8.0f, 0.0f, 9.0f), s);
    } else if (p < 0.68f) {
        shot = 1;
        const float s = smooth((p - 0.34f) / 0.34f);
        const auto& h = plan.own_anchor;
        const Frame hf = frame_of(h);
        // The end points of eye and target are the start points of shot 2; change both places
        // together or the picture jumps at p = 0.68.
        eye = mix(at(h, hf, 118.0f, 38.0f, 52.0f), at(pa, pf, -pa.clearance, -38.0f, 31.0f), s);
        target = mix(at(h, hf, 18.0f, 0.0f, 10.0f), at(pa, pf, 14.0f, 0.0f, pa.target_height), s);
    } else {
        shot = 2;
        const float s = smooth((p - 0.68f) / 0.32f);
        eye = mix(at(pa, pf, -pa.clearance, -38.0f, 31.0f),
                  at(pa, pf, -pa.boom_distance, 0.0f, pa.boom_height + pa.target_height), s);
        target = mix(at(pa, pf, 14.0f, 0.0f, pa.target_height),
                     at(pa, pf, pa.look_ahead, 0.0f, pa.target_height), s);
        // A second blend on the same s pulls the shot to the live camera. At s = 0.5 the eye is a
        // quarter shot start, a quarter boom position and half normal camera; at s = 1 only the
        // normal camera remains. Its lens values are not taken over.
        if (normal) {
            eye = mix(eye, {normal->eye.x, normal->eye.y, normal->eye.z}, s);
            target = mix(target, {normal->target.x, normal->target.y, normal->target.z}, s);
        }
    }
    return camera_of(eye, target, plan.far);
}

// A still camera that uses the closing offsets of shot 0, applied to the own hangar instead of the
// enemy's.
drav_presentation::Camera hand_off_camera(const DeploymentPlan& plan) noexcept {
    const auto& h = plan.own_anchor;
    const Frame hf = frame_of(h);
    return camera_of(at(h, hf, 62.0f, 42.0f, 38.0f), at(h, hf, -8.0f, 0.0f, 9.0f), plan.far);
}

}  // namespace drav_game_product::world_presentation::deployment_camera

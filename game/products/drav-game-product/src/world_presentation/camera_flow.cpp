// The camera update: view selection, impact feedback and shake, the rig steps, the deployment and
// destruction cameras and the choice of the presented camera.

#include "drav_game_product/world_presentation/cockpit.h"
#include "drav_game_product/world_presentation/deployment_camera.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_ship_data/prepared_ship.h"
#include "presentation_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product {

using namespace world_presentation;
using drav_client_network::InterpolatedShipFrame;
using drav_player_input::action::DravAction;
using drav_protocol::lobby::LobbyPhase;

namespace {

// Base boom and look settings of a view. Both offsets are in the ship's own axes and are rotated
// by its attitude; the framing values take over as framing_blend rises where the volume supplies
// none of its own.
struct RigProfile {
    Vec3f eye_offset;
    Vec3f framing_offset;
    float target_height;
    float look_distance;
    float framing_look_distance;
    float field_of_view;
    float follow_rate;
};

constexpr RigProfile kObserverProfile{{0, 15, -38}, {0, 7, -22}, 4.0f, 40, 26, 68, 14};
constexpr RigProfile kReplayProfile{{0, 13, -34}, {0, 7, -21}, 4.0f, 38, 25, 64, 16};
constexpr RigProfile kDefaultProfile{{0, 10.5f, -30}, {0, 5.5f, -18}, 3.2f, 34, 22, 60, 20};

// The remaining views share the default profile and differ through the close-chase, tactical and
// target-lock blends in RigPass.
const RigProfile& profile_of(CameraView view) noexcept {
    if (view == CameraView::Observer) return kObserverProfile;
    if (view == CameraView::Replay) return kReplayProfile;
    return kDefaultProfile;
}

// Rows are shake channels and columns are the eight phases. shake_step uses rows 0 to 2 for the
// eye's x, y and z, and rows 3, 4 and 5 for the look point's x, z and y.
constexpr std::array<std::array<float, 8>, 6> kShakeTables{{
    {0.32f, -0.2f, 0.12f, -0.28f, 0.24f, -0.08f, 0.16f, -0.16f},
    {0.176f, -0.11f, 0.066f, -0.154f, 0.132f, -0.044f, 0.088f, -0.088f},
    {0.112f, -0.07f, 0.042f, -0.098f, 0.084f, -0.028f, 0.056f, -0.056f},
    {0.7f, -0.4375f, 0.2625f, -0.6125f, 0.525f, -0.175f, 0.35f, -0.35f},
    {0.1575f, -0.0525f, 0.105f, -0.105f, 0.21f, -0.13125f, 0.07875f, -0.18375f},
    {0.455f, -0.284375f, 0.170625f, -0.398125f, 0.34125f, -0.11375f, 0.2275f, -0.2275f},
}};
// Column shift per row, which makes most channels read different columns at the same phase.
constexpr std::array<int, 6> kShakeIndexOffsets{0, 3, 5, 2, 0, 6};

using presentation_math::add;
using presentation_math::sub;
Vec3f scale(const Vec3f& a, float s) noexcept {
    return {a[0] * s, a[1] * s, a[2] * s};
}
Vec3f lerp(const Vec3f& a, const Vec3f& b, float t) noexcept {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}
float lerp(float a, float b, float t) noexcept {
    return a + (b - a) * t;
}
float dot(const Vec3f& a, const Vec3f& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
using presentation_math::length;
// The fallback covers vectors too short to divide by and non-finite ones, so callers get a usable
// direction.
Vec3f normalized_or(const Vec3f& v, const Vec3f& fallback) noexcept {
    const float n = length(v);
    if (!std::isfinite(n) || n < 1e-4f) return fallback;
    return scale(v, 1.0f / n);
}
// Moves `value` toward `goal` by min(1, rate x step) of the remaining distance.
float approach(float value, float goal, float rate, float step) noexcept {
    return value + (goal - value) * std::min(1.0f, rate * step);
}
drav_presentation::Vec3 to_vec(const Vec3f& v) noexcept {
    return {v[0], v[1], v[2]};
}

// 2.5 becomes 3 and -2.5 becomes -3. The value must fit 32 bits before the cast.
std::int32_t round_half_away(float value) noexcept {
    return static_cast<std::int32_t>(value < 0.0f ? -std::floor(-value + 0.5f)
                                                  : std::floor(value + 0.5f));
}

bool finite3(const Vec3f& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

using presentation_math::saturating_increment;

// One rig step's working values: the subject's pose and heading, its volume environment, the
// look point the boom hangs from and the framing the step settles on.
struct RigPass {
    // State that outlives the step; the other members are rebuilt for each one. The methods depend
    // on each other's results, so they must run in the order rig_step calls them.
    CameraRig& rig;
    const RigProfile& profile;
    CameraView view;
    // Step length in seconds, capped at 0.1 by rig_step.
    float s;
    const arena_data::PreparedArenaData* arena;
    const Quat& q;
    Vec3f p;
    // Passed to both follow filters as moving_target; off in fixed-step mode, where plain blending
    // is used.
    bool compensate;
    Vec3f f{};
    Vec3f h{};
    std::optional<CameraEnvironment> env{};
    // Stays 0 without a volume.
    float weight = 0.0f;
    // Pivot of the boom: the sweeps start here and the look direction is measured from here.
    Vec3f t0{};
    // Set by desired_eye and read by follow_target, so the eye must be worked out first.
    bool frames = false;

    // On a new subject the filters snap and the blends start at the current view's end values, so
    // the camera does not glide from one ship to another or play a view transition.
    void begin_subject(std::uint8_t subject) {
        if (rig.initialized && rig.subject == subject) return;
        rig.eye.reset();
        rig.target.reset();
        rig.close_chase_blend = view == CameraView::CloseChase ? 1.0f : 0.0f;
        rig.tactical_blend = view == CameraView::Tactical ? 1.0f : 0.0f;
        rig.target_lock_blend = 0.0f;
        rig.framing_blend = 0.0f;
        rig.hold_seconds = 0.0f;
        rig.clear_fraction = 1.0f;
        rig.field_of_view = profile.field_of_view;
        rig.initialized = true;
        rig.subject = subject;
    }

    // The tactical view also weighs the volume a little ahead of the ship.
    void sense_environment() {
        f = normalized_or(geometry::rotate(q, {0.0f, 0.0f, 1.0f}), {0.0f, 0.0f, 1.0f});
        // Heading without pitch. A ship pointing straight up or down has none, so +Z is used.
        h = normalized_or({f[0], 0.0f, f[2]}, {0.0f, 0.0f, 1.0f});
        if (const auto* volume = select_camera_volume(arena, p))
            env = camera_environment(*volume, p, f);
        if (view == CameraView::Tactical) {
            const Vec3f ahead = add(p, scale(h, 90.0f));
            if (const auto* volume = select_camera_volume(arena, ahead)) {
                const auto other = camera_environment(*volume, ahead, f);
                // The volume 90 units ahead replaces the current one only if its weight is larger,
                // so the tactical view starts adapting before the ship enters it.
                if (!env || other.weight > env->weight) env = other;
            }
        }
        weight = env ? env->weight : 0.0f;
    }

    void place_look_point() {
        // Slides from the profile's height to the volume's by weight: 3.2 and 6.2 at weight 0.5
        // give 4.7.
        const float height =
            env ? profile.target_height + (env->target_height - profile.target_height) * weight
                : profile.target_height;
        t0 = add(p, {0.0f, height, 0.0f});
    }

    // Both blends move in each step, so leaving one view and entering the other overlap. At 1/60 s
    // a blend closes about 9 percent of its remaining gap.
    void blend_views() {
        rig.close_chase_blend =
            approach(rig.close_chase_blend, view == CameraView::CloseChase ? 1.0f : 0.0f, 5.5f, s);
        rig.tactical_blend =
            approach(rig.tactical_blend, view == CameraView::Tactical ? 1.0f : 0.0f, 5.5f, s);
    }

    Vec3f view_offset() const {
        // Built from the flat heading and world up, so pitch and roll do not tilt the tactical
        // view.
        const Vec3f tactical_offset = add({0.0f, 94.0f, 0.0f}, scale(h, -16.0f));
        // The tactical blend is the outer one: at 1 it hides whatever the close-chase blend still
        // holds.
        return lerp(lerp(geometry::rotate(q, profile.eye_offset),
                         geometry::rotate(q, {0.0f, 6.5f, -18.0f}), rig.close_chase_blend),
                    tactical_offset, rig.tactical_blend);
    }

    // A blocked boom or a volume holds the framing for the volume's hysteresis.
    void hold_framing(const Vec3f& offset) {
        const auto blocked = [](std::optional<float> fraction) {
            // Same threshold as clear_path_point, so a hit at the very end of the boom does not
            // count.
            return fraction && *fraction < 0.999f;
        };
        // Checks the unframed boom and a 34-unit column straight up from the pivot. The second
        // sweep is skipped when the first is already blocked.
        const bool probe_blocked = blocked(rig.sweep(arena, t0, add(t0, offset))) ||
                                   blocked(rig.sweep(arena, t0, add(t0, {0.0f, 34.0f, 0.0f})));
        // The timer is refilled while the cause lasts and counts down only after it is gone, which
        // keeps the framing from flickering at an edge. Without a hysteresis value it holds for
        // 0.75 s.
        if (probe_blocked || weight > 0.01f) {
            rig.hold_seconds = env && env->hysteresis_seconds ? *env->hysteresis_seconds : 0.75f;
        } else {
            rig.hold_seconds = std::max(0.0f, rig.hold_seconds - s);
        }
        // While time is held the goal is 1 even for a small weight; with a hysteresis of zero the
        // goal simply follows the weight.
        const float framing_goal = std::max(weight, rig.hold_seconds > 0.0f ? 1.0f : 0.0f);
        // Enters the framing quickly and leaves it slowly.
        rig.framing_blend = approach(rig.framing_blend, framing_goal,
                                     framing_goal > rig.framing_blend ? 8.0f : 2.4f, s);
    }

    // The framed boom shortened to its clear path.
    Vec3f desired_eye(const Vec3f& offset) {
        frames = env && env->framing;
        // The volume's boom is already in world axes, so unlike the profile's offset it is not
        // rotated with the ship.
        const Vec3f framing_target =
            frames ? Vec3f{env->framing->boom_x, env->framing->boom_height, env->framing->boom_z}
                   : geometry::rotate(q, profile.framing_offset);
        const Vec3f framed = lerp(offset, framing_target, rig.framing_blend);
        const float c = rig.sweep(arena, t0, add(t0, framed)).value_or(1.0f);
        // Only the eased fraction is applied here, so the result may briefly still be behind
        // geometry. follow_eye clamps the filtered eye against the sweep afterwards.
        rig.clear_fraction = clear_fraction_step(rig.clear_fraction, c, length(framed), s);
        return add(t0, scale(framed, rig.clear_fraction));
    }

    // Filters first and clamps afterwards, because smoothing can carry the eye back into geometry.
    // The limiter compares against rig.eye, the last step's eye, so that field must be overwritten
    // only after it returns.
    Vec3f follow_eye(const Vec3f& desired) {
        const Vec3f filtered =
            rig.eye_filter.sample(rig.eye, desired, s, profile.follow_rate, compensate);
        const Vec3f eye =
            rig.limit_clamp_pull(arena, filtered, rig.clamp_to_clear_path(arena, t0, filtered), s);
        rig.eye = eye;
        return eye;
    }

    // The look point ahead, pulled toward a locked target in the target view.
    Vec3f follow_target(const InterpolatedShipFrame* locked) {
        const Vec3f d1 = normalized_or(lerp(f, h, rig.tactical_blend), {0.0f, 0.0f, 1.0f});
        // env->forward may be read because camera_environment sets it whenever it sets the
        // framing.
        const Vec3f d2 =
            frames ? normalized_or(lerp(d1, *env->forward, rig.framing_blend), {0.0f, 0.0f, 1.0f})
                   : d1;
        // The blends are nested so that framing has the last word. In the default profile the
        // distance runs from 34 to 24 in close chase and to 32 in the tactical view, then toward
        // the volume's look-ahead.
        const float look =
            lerp(lerp(lerp(profile.look_distance, 24.0f, rig.close_chase_blend), 32.0f,
                      rig.tactical_blend),
                 env ? env->look_ahead : profile.framing_look_distance, rig.framing_blend);
        Vec3f r0 = add(t0, scale(d2, look));
        if (env) r0 = add(r0, scale(env->lateral_nudge, rig.framing_blend));
        Vec3f u = d2;
        float lock_goal = 0.0f;
        if (view == CameraView::Target && locked != nullptr) {
            u = normalized_or(sub(add(locked->position, {0.0f, profile.target_height, 0.0f}), t0),
                              d2);
            // Scales the pull by how far ahead the target lies. A cosine of 0.6 or more gives the
            // full 0.64, 0.2 gives 0.32, and -0.2 or less gives none, so a target behind the ship
            // does not swing the view round.
            lock_goal = 0.64f * std::clamp((dot(d2, u) + 0.2f) / 0.8f, 0.0f, 1.0f);
        }
        rig.target_lock_blend = approach(rig.target_lock_blend, lock_goal,
                                         lock_goal > rig.target_lock_blend ? 7.5f : 11.0f, s);
        // The locked point sits at least 34 units out, so a short look distance does not
        // exaggerate small changes of direction.
        const Vec3f raw = lerp(r0, add(t0, scale(u, std::max(look, 34.0f))), rig.target_lock_blend);
        const Vec3f target =
            rig.target_filter.sample(rig.target, raw, s, profile.follow_rate, compensate);
        rig.target = target;
        return target;
    }

    // The field of view eases toward the aim zoom or the profile's and snaps when close.
    float field_of_view(bool aim_zoom) {
        float profile_fov = profile.field_of_view;
        // The negated range test also replaces a NaN.
        if (!(profile_fov >= 1.0f && profile_fov <= 179.0f)) profile_fov = 60.0f;
        const float fov_goal = aim_zoom ? 14.0f : profile_fov;
        float fov = rig.field_of_view;
        if (std::isfinite(fov)) {
            fov = std::clamp(fov, std::min(fov_goal, profile_fov), profile_fov);
        } else {
            fov = profile_fov;
        }
        // Zooming in from 60 toward 14 closes a fifth of the gap per 1/60 s step: 60, 50.8, 43.44.
        fov = approach(fov, fov_goal, aim_zoom ? 12.0f : 16.0f, std::max(s, 0.0f));
        // Proportional steps shrink without end; snapping makes the value settle.
        if (std::fabs(fov - fov_goal) <= 0.01f) fov = fov_goal;
        rig.field_of_view = fov;
        return fov;
    }
};

}  // namespace

namespace world_presentation {

// Compares the ship's shield and armor with the stored sample and turns a loss into shake
// intensity, a direction and a cue. Each damage sequence is handled once, so calling it for
// several steps of one update does not add the same hit twice.
void impact_feedback_step(ImpactFeedback& impact, const CameraInputs& in, bool camera_ready) {
    if (!std::isfinite(in.shield) || !std::isfinite(in.armor) || !finite3(in.impact_position)) {
        // Dropping the sample makes the next finite input a fresh baseline, so no loss is computed
        // across the gap.
        impact.sample = {};
        impact.shield_loss = 0.0f;
        impact.armor_loss = 0.0f;
        return;
    }
    DamageSample next;
    next.valid = true;
    next.sequence = in.damage_sequence;
    next.shield = in.shield;
    next.armor = in.armor;
    next.impact_id = in.impact_id;
    next.impact_set = in.impact_id != 0;
    next.impact_position = in.impact_position;
    next.owner = in.local_player_id;
    DamageSample& old = impact.sample;
    if (old.valid && old.owner == in.local_player_id && in.damage_sequence == old.sequence) return;
    // The first sample, a change of player or a sequence that runs backwards only sets the
    // baseline; the difference would not be damage.
    if (!old.valid || old.owner != in.local_player_id || in.damage_sequence < old.sequence) {
        old = next;
        return;
    }
    const float shield_change = old.shield - in.shield;
    const float armor_change = old.armor - in.armor;
    const std::uint32_t previous_impact = old.impact_id;
    // The baseline moves on before the gain check, so even an update that is ignored below is the
    // reference for the next. The old impact id is saved first because the direction needs it.
    old = next;
    // If either value rose, the update is not treated as a hit, even if the other one fell. Rising
    // armor also stops a running shake.
    if (shield_change < -1e-4f || armor_change < -1e-4f) {
        if (armor_change < -1e-4f) impact.intensity = 0.0f;
        return;
    }
    const float shield_loss = std::clamp(shield_change, 0.0f, 100.0f);
    const float armor_loss = std::clamp(armor_change, 0.0f, 100.0f);
    impact.shield_loss = shield_loss;
    impact.armor_loss = armor_loss;
    const bool lost = shield_loss > 1e-4f || armor_loss > 1e-4f;
    if (lost) saturating_increment(impact.damage_samples);

    std::optional<std::array<float, 2>> direction;
    float d = 0.0f;
    // A repeated impact id carries no new direction, though its loss still adds shake.
    if (in.impact_id != 0 && in.impact_id != previous_impact) {
        const float x = static_cast<float>(in.impact_offset_x) / 10.0f;
        const float z = static_cast<float>(in.impact_offset_z) / 10.0f;
        d = std::hypot(x, z);
        // Offsets are scaled down by ten first: 300 and 400 become 30 and 40, so d is 50 and the
        // direction is (0.6, 0.8). Closer than 18 units the hit counts as undirected.
        if (std::isfinite(d) && d >= 18.0f) direction = std::array<float, 2>{x / d, z / d};
    }

    const bool armor_lost = armor_loss > 1e-4f;
    // Armor counts double, and when both fell only armor counts: 10 armor add 0.24, 10 shield add
    // 0.12.
    const float added = armor_lost ? armor_loss * 0.024f : shield_loss * 0.012f;
    // The phase restarts only from rest, so a hit during a shake strengthens it without a jump in
    // the pattern.
    const bool was_still = impact.intensity <= 1e-5f;
    if (!std::isfinite(added) || added >= 1.0f) {
        impact.intensity = 1.0f;
        if (was_still) impact.phase = 0;
    } else if (added > 0.0f) {
        impact.intensity = std::min(1.0f, impact.intensity + added);
        if (was_still) impact.phase = 0;
    }
    // Without a new direction the last one stays and keeps shaping the shake.
    if (direction) impact.direction = *direction;

    // The feedback state above is updated even when the camera is not ready; only the cue is
    // withheld.
    if (!camera_ready || !lost) return;
    ImpactCue cue;
    cue.player = in.local_player_id;
    cue.position = in.impact_position;
    if (direction) {
        // 1 is a directed hit that cost armor, 0 one that cost shield only, and 2 a loss without a
        // usable direction.
        cue.kind = armor_lost ? 1 : 0;
        cue.direction = {(*direction)[0], 0.0f, (*direction)[1]};
        cue.reverse = {-(*direction)[0], 0.0f, -(*direction)[1]};
        cue.scale = std::min(d, 260.0f);
        // A base of 250, up to 500 for distance and up to 250 for loss. With d = 139 and a loss of
        // 6 the sum is 250 + 250 + 125 = 625.
        const float strength =
            250.0f + 500.0f * std::clamp((d - 18.0f) / 242.0f, 0.0f, 1.0f) +
            250.0f * std::clamp(std::max(shield_loss, armor_loss) / 12.0f, 0.0f, 1.0f);
        cue.strength_permille =
            static_cast<std::uint16_t>(std::clamp(round_half_away(strength), 250, 1000));
        saturating_increment(impact.directed_cues);
    } else {
        cue.kind = 2;
    }
    // Holds one cue; a later hit replaces one still pending.
    impact.pending_cue = cue;
}

// Produces one step of shake and then lowers the intensity by 1/24, so a full shake fades in about
// 24 calls whatever the step length. `used` reports the intensity applied, 0 when there was none.
ShakeValues shake_step(ImpactFeedback& impact, bool camera_ready, float& used) {
    used = 0.0f;
    // Intensity and phase are kept while the camera is not ready, so the shake continues once it
    // is.
    if (!camera_ready || !(impact.intensity > 1e-5f)) {
        impact.shake = {};
        return impact.shake;
    }
    const float i = impact.intensity;
    used = i;
    std::array<float, 6> t{};
    // At phase 4, row 2 with offset 5 reads column (4 + 5) % 8 = 1.
    for (std::size_t k = 0; k < 6; ++k)
        t[k] = kShakeTables[k][(impact.phase + kShakeIndexOffsets[k]) % 8] * i;
    // Each pair joins an eye channel with a look-point channel: eye x with target z, then eye z
    // with target x. That lets `shaped` apply the eye's limits to the first and the target's to
    // the second.
    std::array<float, 2> first{t[0], t[4]};
    std::array<float, 2> second{t[2], t[3]};
    const float dx = impact.direction[0];
    const float dz = impact.direction[1];
    if (std::hypot(dx, dz) > 1e-5f) {
        // Adds a push along the hit direction to 30 percent of the table value. For a = 1, i = 1
        // and a table value of 0.32 the first result is 0.176 + 0.096 = 0.272. The clamps cap the
        // eye at 0.32 and the look point at 0.7.
        const auto shaped = [&](float a, float b, const std::array<float, 2>& pair) {
            return std::array<float, 2>{
                std::clamp(a * 0.32f * 0.55f * i + pair[0] * 0.3f, -0.32f, 0.32f),
                std::clamp(b * 0.7f * 0.7f * i + pair[1] * 0.3f, -0.7f, 0.7f)};
        };
        first = shaped(dx, dz, first);
        second = shaped(dz, dx, second);
    }
    impact.intensity = std::max(0.0f, i - 1.0f / 24.0f);
    impact.phase = static_cast<std::uint8_t>((impact.phase + 1) % 8);
    // The first three values offset the eye and the last three the look point, each as x, y, z;
    // rig_step relies on this layout.
    impact.shake = {first[0], t[1], second[0], second[1], t[5], first[1]};
    return impact.shake;
}

}  // namespace world_presentation

const InterpolatedShipFrame* WorldPresentation::camera_subject(
    const CameraInputs& in) const noexcept {
    (void)in;
    // Replay takes its ship from the playback alone and never falls back to the live world.
    if (camera_view == CameraView::Replay) {
        if (playback && playback->subject_sample.occupied) return &playback->subject_sample.ship;
        return nullptr;
    }
    if (!sampled_world) return nullptr;
    const std::optional<std::uint8_t> wanted =
        camera_view == CameraView::Observer ? observed_subject : local_player;
    // First living ship, returned when the wanted player is absent or dead. The pointer refers
    // into the sampled world, so it holds only as long as that sample.
    const InterpolatedShipFrame* first = nullptr;
    for (const auto& ship : sampled_world->ships()) {
        if (!sampled_ship::alive(ship)) continue;
        if (first == nullptr) first = &ship;
        if (wanted && ship.player.value == *wanted) return &ship;
    }
    return first;
}

// Runs one step of the rig and stores the result in normal_camera, which present() falls back on
// when no special camera answers.
void WorldPresentation::rig_step(const CameraInputs& in, const InterpolatedShipFrame& subject,
                                 const InterpolatedShipFrame* locked, bool aim_zoom, float step) {
    // The cockpit view still drives the chase rig, so an outside camera is ready if the cockpit
    // camera cannot be built.
    const CameraView view = camera_view == CameraView::Cockpit ? CameraView::Chase : camera_view;
    const auto* arena = in.arena;
    // Caps a long frame so that the filters and blends do not leap.
    const float s = std::min(step, 0.1f);
    const bool compensate = !fixed_step;
    const RigProfile& profile = profile_of(view);
    RigPass pass{rig, profile, view, s, arena, subject.rotation, subject.position, compensate};
    pass.begin_subject(subject.player.value);
    // Has to come before the sweeps in hold_framing, which would otherwise find no scratch for
    // this arena and report a clear path.
    rig.ensure_scratch(arena);
    pass.sense_environment();
    pass.place_look_point();
    pass.blend_views();
    const Vec3f offset = pass.view_offset();
    pass.hold_framing(offset);
    // The eye comes before the look point because desired_eye sets `frames` and hold_framing the
    // blend that follow_target reads.
    const Vec3f eye = pass.follow_eye(pass.desired_eye(offset));
    const Vec3f target = pass.follow_target(locked);

    // Impact feedback and shake run before the rig's output.
    float used = 0.0f;
    ShakeValues shake{};
    if (in.local_ship_alive && *in.local_ship_alive)
        impact_feedback_step(impact, in, in.camera_ready);
    shake = shake_step(impact, in.camera_ready, used);
    // Hands the shake to the cockpit only if the same player's cockpit was shown in the previous
    // update, so it does not start in the middle of a shake on entry.
    if (camera_view == CameraView::Cockpit && cockpit_owner_before_ && local_player &&
        *cockpit_owner_before_ == *local_player)
        impact.cockpit_shake = shake;
    if (combat_feel.capturing)
        presentation_probe::record_shake(combat_feel, used, {shake[0], shake[1], shake[2]},
                                         {shake[3], shake[4], shake[5]});

    Vec3f shown_eye = eye;
    Vec3f shown_target = target;
    if (used > 0.0f) {
        // The shaken eye is clamped again because the offset may push it into geometry. It is not
        // written back to rig.eye, so the shake does not feed into the next step's filter.
        shown_eye =
            rig.clamp_to_clear_path(arena, pass.t0, add(eye, {shake[0], shake[1], shake[2]}));
        shown_target = add(target, {shake[3], shake[4], shake[5]});
    }
    const float fov = pass.field_of_view(aim_zoom);

    drav_presentation::Camera camera;
    camera.eye = to_vec(shown_eye);
    camera.target = to_vec(shown_target);
    camera.vertical_fov_degrees = std::clamp(fov, 1.0f, 179.0f);
    camera.near_clip = view == CameraView::Observer || view == CameraView::Replay ? 0.1f : 0.25f;
    camera.far_clip = camera_far_plane(arena);
    normal_camera = camera;
}

// Finds a point to watch and lets the eye trail it. destruction_camera must be set. When nothing
// can be found, the last pose is returned and the view stands still.
std::optional<drav_presentation::Camera> WorldPresentation::destruction_view() {
    auto& dc = *destruction_camera;
    if (!sampled_world) return dc.pose;
    std::optional<Vec3f> focus;
    const auto ship_of = [&](std::uint8_t player) -> std::optional<Vec3f> {
        if (const auto* ship = sampled_ship::find(&*sampled_world, player)) return ship->position;
        return std::nullopt;
    };
    // After the switch the view follows the killer if armed is nonzero, otherwise the followed
    // player's ship; wrecks and debris are no longer searched.
    if (dc.switched != 0) {
        focus = ship_of(dc.armed != 0 ? dc.killer : dc.followed);
    } else {
        if (same_process.ship_present) {
            // Sources are tried in order: the process's own wreck, the mean position of its
            // debris, a wreck from the presentation's list, then the sampled ship itself.
            for (const auto& wreck : same_process.ship_wrecks)
                if (wreck.generation == dc.followed) {  // the owner's player id
                    focus = wreck.motion.position;
                    break;
                }
            if (!focus) {
                Vec3f sum{};
                std::size_t count = 0;
                for (const auto& piece : same_process.ship_debris)
                    if (piece.generation == dc.followed) {
                        sum = add(sum, piece.motion.position);
                        ++count;
                    }
                // The count check avoids dividing by zero when no piece belongs to the player.
                if (count > 0) focus = scale(sum, 1.0f / static_cast<float>(count));
            }
        }
        if (!focus)
            for (const auto& wreck : wrecks)
                if (wreck.ship.player.value == dc.followed) {
                    focus = wreck.ship.position;
                    break;
                }
        if (!focus) focus = ship_of(dc.followed);
    }
    if (!focus) return dc.pose;
    const Vec3f goal = add(*focus, {32.0f, 32.0f, 32.0f});
    Vec3f eye = goal;
    if (dc.aimed && dc.eye) {
        eye = *dc.eye;
        // The eye first moves along with the focus and then closes 1/120 of the way to its goal
        // per call, so a fast wreck does not outrun it. With a still focus about 63 percent of the
        // gap is closed after 120 calls.
        if (dc.previous_focus) eye = add(eye, sub(*focus, *dc.previous_focus));
        eye = add(eye, scale(sub(goal, eye), 1.0f / 120.0f));
    }
    dc.aimed = true;
    dc.eye = eye;
    dc.previous_focus = focus;
    dc.focus = *focus;
    const Vec3f to = sub(*focus, eye);
    const float horizontal = std::hypot(to[0], to[2]);
    const float yaw = std::atan2(to[0], to[2]);
    // Aims 10 degrees above the focus, which puts it below the middle of the picture. From the
    // goal offset the pitch is about -35.3 + 10 = -25.3 degrees. The clamp keeps the direction off
    // the vertical.
    const float pitch_degrees =
        std::clamp(std::atan2(to[1], horizontal) * 57.29578f + 10.0f, -89.0f, 89.0f);
    const float pitch = pitch_degrees / 57.29578f;
    const Vec3f direction{std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                          std::cos(pitch) * std::cos(yaw)};
    drav_presentation::Camera camera;
    camera.eye = to_vec(eye);
    camera.target = to_vec(add(eye, direction));
    camera.vertical_fov_degrees = 60.0f;
    camera.near_clip = 0.1f;
    camera.far_clip = 2600.0f;
    dc.pose = camera;
    return camera;
}

std::optional<drav_presentation::Camera> WorldPresentation::cockpit_view(const CameraInputs& in) {
    const auto* subject = cockpit_subject_ship();
    if (subject == nullptr || !in.ship_view || in.ship_view->ship == nullptr) return std::nullopt;
    const auto camera = cockpit::cockpit_camera(*subject, in.ship_view->ship->manifest(),
                                                in.cockpit_field_of_view, in.cockpit_motion_percent,
                                                impact.cockpit_shake, in.aspect_ratio, in.arena);
    // Recorded only when a camera was built. choose_view moves it to cockpit_owner_before_ in the
    // next update, where the cockpit shake depends on it.
    if (camera) cockpit_owner = subject->player.value;
    return camera;
}

// The steps of the camera update, over the presentation's view state.
struct WorldPresentation::CameraSteps {
    WorldPresentation& w;
    const CameraInputs& in;
    // The view before this update changed anything, copied by value so that later steps can tell
    // an entry or exit from an unchanged view.
    const CameraView entry_view;
    const bool playing;

    bool pressed(DravAction action) const { return in.controls[action].pressed; }

    bool cockpit_available() const {
        if (w.cockpit_subject_ship() == nullptr || !in.ship_view || in.ship_view->ship == nullptr)
            return false;
        return in.ship_view->ship->manifest().cockpitCell.has_value();
    }

    // The deployable operator forces the tactical view and gives back the one it replaced;
    // otherwise a newly requested view applies. True when the operator changed the view.
    bool choose_view() {
        // Has to happen at the start of the update: settle_cockpit and rig_step compare the
        // previous owner, while cockpit_view may set a new one at the end.
        w.cockpit_owner_before_ = w.cockpit_owner;
        w.cockpit_owner.reset();
        bool explicit_change = false;
        if (in.deployable_operator_active) {
            // kNoView means no view is saved, so the view is stored once, on the operator's first
            // update, and not overwritten with Tactical on the next.
            if (w.view_before_operator == kNoView) {
                w.view_before_operator = static_cast<std::uint8_t>(w.camera_view);
                if (w.camera_view == CameraView::Replay) w.playback.reset();
                explicit_change = true;
            }
            w.camera_view = CameraView::Tactical;
            return explicit_change;
        }
        if (w.view_before_operator != kNoView) {
            // If the saved view was Replay, its playback has been dropped, and step_replay starts
            // a new one.
            w.camera_view = static_cast<CameraView>(w.view_before_operator);
            w.view_before_operator = kNoView;
            explicit_change = true;
        }
        const auto requested = w.acceptance_view_override != kNoView
                                   ? w.acceptance_view_override
                                   : static_cast<std::uint8_t>(in.requested_normal_view);
        // Only a changed request applies, so a view picked with the cycle key survives while the
        // same request keeps arriving. The bound keeps the cast within the view values.
        if (requested != w.last_requested_view && requested <= 6) {
            if (w.camera_view == CameraView::Replay) w.playback.reset();
            w.camera_view = static_cast<CameraView>(requested);
            w.last_requested_view = requested;
        }
        return explicit_change;
    }

    void cycle_view() {
        if (!playing || in.menu_input || in.deployable_operator_active ||
            w.acceptance_view_override != kNoView || !pressed(DravAction::CycleCamera)) {
            return;
        }
        // The cycle runs chase, close chase, tactical, cockpit if available, and back to chase.
        // Target joins at tactical, and the views in the default branch return to chase.
        switch (w.camera_view) {
            case CameraView::Chase:
                w.camera_view = CameraView::CloseChase;
                break;
            case CameraView::CloseChase:
            case CameraView::Target:
                w.camera_view = CameraView::Tactical;
                break;
            case CameraView::Tactical:
                w.camera_view = cockpit_available() ? CameraView::Cockpit : CameraView::Chase;
                break;
            default:
                w.camera_view = CameraView::Chase;
                break;
        }
    }

    // Drops a cockpit that has no data behind it and keeps the playback alive only in the replay
    // view, so re-entering replay starts anew.
    void settle_view() {
        if (w.camera_view == CameraView::Cockpit && !cockpit_available())
            w.camera_view = CameraView::Chase;
        if (w.camera_view != CameraView::Replay) w.playback.reset();
    }

    void step_observer(bool next, bool previous) {
        // Coming from another view, the rig forgets its old eye and filters, so it snaps to the
        // observed ship.
        if (entry_view != CameraView::Observer) w.rig.full_reset();
        // Pressing both keys cancels out. With a step of 0 the subject is still looked up again
        // against the current world.
        const std::int8_t step = next == previous ? 0 : (next ? 1 : -1);
        const auto from = w.observed_subject ? w.observed_subject : w.local_player;
        w.observed_subject = replay_render::observation_subject(
            w.sampled_world_ptr(), from.has_value(), from.value_or(0), step);
    }

    void step_replay(bool next, bool previous) {
        if (!w.playback) {
            w.playback = replay::start_playback(w.recording, w.observed_subject, w.local_player);
            w.rig.full_reset();
            // A scenario that asks for the replay wants to see the cannon articulated: it starts
            // where the local ship first shows its cannon pitched.
            if (w.playback &&
                w.acceptance_view_override == static_cast<std::uint8_t>(CameraView::Replay) &&
                w.local_player)
                (void)replay::seek_cannon_pitch(*w.playback, *w.local_player);
            // Nothing could be played back, so the view falls back to chase; the next check then
            // leaves before the playback is used.
            if (!w.playback) w.camera_view = CameraView::Chase;
        }
        if (!w.playback) return;
        // When the playback cannot be stepped further it is dropped and the view returns to chase
        // with a rig that carries nothing over from the recording.
        if (replay::step_playback(*w.playback, previous, next, in.dt)) {
            w.observed_subject = w.playback->subject;
        } else {
            w.playback.reset();
            w.rig.full_reset();
            w.camera_view = CameraView::Chase;
        }
    }

    // The cockpit needs the local ship alive with armour; true when the rig was lightly reset
    // for entering or leaving it.
    bool settle_cockpit() {
        // cockpit_available looks at the data; here the ship's state decides. This must precede
        // camera_subject and run_rig so that they see the final view.
        if (w.camera_view == CameraView::Cockpit &&
            !(in.local_ship_alive && *in.local_ship_alive && w.local_player &&
              *w.local_player == in.local_player_id && in.armor > 0.0f))
            w.camera_view = CameraView::Chase;
        // Clears the cockpit shake unless the same player's cockpit carries on, so no old shake is
        // left for the next entry.
        if (!(w.camera_view == CameraView::Cockpit && w.cockpit_owner_before_ && w.local_player &&
              *w.cockpit_owner_before_ == *w.local_player))
            w.impact.cockpit_shake.reset();
        // Equal results mean the cockpit was neither entered nor left. On either change the light
        // reset makes the outside camera snap to its place.
        if ((w.camera_view == CameraView::Cockpit) == (entry_view == CameraView::Cockpit))
            return false;
        w.rig.light_reset();
        return true;
    }

    const InterpolatedShipFrame* locked_target() const {
        // The comparison relies on the order of the view values: those after Cockpit get no locked
        // target.
        if (in.locked_target && w.sampled_world && w.camera_view <= CameraView::Cockpit)
            if (const auto* ship = sampled_ship::find(&*w.sampled_world, *in.locked_target))
                if (sampled_ship::alive(*ship)) return ship;
        return nullptr;
    }

    // Zooming needs a living locked target and one of the two chase views. The locked ship is
    // passed in so that the zoom and the rig use the same one.
    bool aim_zoom(const InterpolatedShipFrame* locked) const {
        return in.controls[DravAction::AimZoom].held && locked != nullptr && playing &&
               !w.destruction_camera && !in.menu_input &&
               (w.camera_view == CameraView::Chase || w.camera_view == CameraView::CloseChase);
    }

    // Without a subject the impact feedback and shake still step.
    void run_rig(const InterpolatedShipFrame* subject, const InterpolatedShipFrame* locked,
                 bool aim_zoom, bool light_reset) {
        // A negative or non-finite frame time becomes a step of zero, on which the filters hold
        // their last output.
        const float dt = std::isfinite(in.dt) && in.dt >= 0.0f ? in.dt : 0.0f;
        int steps = 1;
        float step = dt;
        if (w.fixed_step) {
            // At most two fixed steps run per update. The count may be zero, in which case
            // normal_camera keeps its last value.
            steps = std::min<int>(w.fixed_step_count, 2);
            // After a light reset one step is forced so that normal_camera is rebuilt in the same
            // update as the view change.
            if (light_reset) steps = std::max(steps, 1);
            step = 1.0f / 60.0f;
        }
        for (int k = 0; k < steps; ++k) {
            if (subject != nullptr) {
                w.rig_step(in, *subject, locked, aim_zoom, step);
            } else {
                float used = 0.0f;
                if (in.local_ship_alive && *in.local_ship_alive)
                    impact_feedback_step(w.impact, in, in.camera_ready);
                (void)shake_step(w.impact, in.camera_ready, used);
            }
        }
    }

    // The deployment camera of the cinematic; the plan it resolved, if any.
    std::optional<deployment_camera::DeploymentPlan> deployment_shot(bool plan_wanted) {
        // Cleared on each update, so present() does not show a shot from an earlier one.
        w.deployment_camera.reset();
        std::optional<deployment_camera::DeploymentPlan> plan;
        // plan_wanted is tested first because it vouches for the lobby, the local player and the
        // arena that are dereferenced here and below.
        if (!plan_wanted || !in.cinematic_active || w.lobby->phase() != LobbyPhase::Deploying)
            return plan;
        plan =
            deployment_camera::resolve(w.sampled_world_ptr(), *w.lobby, *w.local_player, *in.arena);
        if (!plan) return plan;
        DeploymentCameraSample sample;
        // Takes normal_camera as an input, so the rig must have run before.
        sample.camera = deployment_camera::shot_camera(
            *plan, in.cinematic_remaining_ms, w.normal_camera, sample.shot, sample.progress);
        sample.remaining_ms = in.cinematic_remaining_ms;
        sample.own_hangar = plan->own_hangar_index;
        sample.enemy_hangar = plan->enemy_hangar_index;
        w.deployment_camera = sample;
        return plan;
    }

    // The presented camera: the first that answers wins.
    void present(std::optional<deployment_camera::DeploymentPlan> plan, bool plan_wanted) {
        std::optional<drav_presentation::Camera> presented;
        if (w.deployment_camera) presented = w.deployment_camera->camera;
        // Once playing has begun, an eligible deployment camera gives a hand-off view ahead of the
        // others below. The plan is resolved here only if deployment_shot did not already supply
        // it.
        if (!presented && w.deployment_camera_eligible && playing && plan_wanted) {
            if (!plan)
                plan = deployment_camera::resolve(w.sampled_world_ptr(), *w.lobby, *w.local_player,
                                                  *in.arena);
            if (plan) presented = deployment_camera::hand_off_camera(*plan);
        }
        // Destruction outranks the cockpit. Both may come back empty, and the normal camera then
        // takes over.
        if (!presented && w.destruction_camera) presented = w.destruction_view();
        if (!presented && w.camera_view == CameraView::Cockpit) presented = w.cockpit_view(in);
        if (!presented) presented = w.normal_camera;
        w.presented_camera = presented;
    }
};

// Settles the view first, then the subject, then runs the rig and picks what is shown. Each stage
// reads what the earlier ones wrote into the presentation, so the order of the calls matters.
bool WorldPresentation::update_camera(const CameraInputs& in) {
    // camera_view is copied into entry_view here, before choose_view can change it.
    CameraSteps steps{*this, in, camera_view, lobby && lobby->phase() == LobbyPhase::Playing};
    const bool explicit_change = steps.choose_view();
    steps.cycle_view();
    steps.settle_view();
    const bool next = steps.pressed(DravAction::NextTarget);
    const bool previous = steps.pressed(DravAction::PreviousTarget);
    if (camera_view == CameraView::Observer) steps.step_observer(next, previous);
    if (camera_view == CameraView::Replay) steps.step_replay(next, previous);
    // Reports a change into chase or tactical that the deployable operator did not cause. It is
    // taken before settle_cockpit, so a fall back from the cockpit there is not counted.
    const bool switched = camera_view != steps.entry_view && !explicit_change &&
                          (camera_view == CameraView::Chase || camera_view == CameraView::Tactical);
    const bool light_reset = steps.settle_cockpit();
    const InterpolatedShipFrame* subject = camera_subject(in);
    const InterpolatedShipFrame* locked = steps.locked_target();
    steps.run_rig(subject, locked, steps.aim_zoom(locked), light_reset);
    // Gathers the checks that deployment_shot and present rely on before they dereference these.
    const bool plan_wanted = lobby && local_player && in.arena != nullptr;
    // The deployment shot is resolved first and its plan handed on, which spares present() a
    // second lookup.
    steps.present(steps.deployment_shot(plan_wanted), plan_wanted);
    return switched;
}

}  // namespace drav_game_product

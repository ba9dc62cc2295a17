// The world half of sampling: the projectile presentation, the interpolated world, the local
// ship's prediction against the owner's authority checkpoint and the local launch rebasing.

#include "drav_game_product/presentation_relay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product {

namespace {

using drav_client_network::InterpolatedShipFrame;
using drav_client_network::InterpolatedWorldFrame;
using drav_client_network::prediction::PredictedShipMotion;
using drav_client_network::prediction::PredictionCorrection;
using drav_client_network::prediction::PredictionReconcileStatus;

// One simulation step is a sixtieth of a second; the flight advances only in whole steps of this
// length, and the remainder waits in the accumulator.
constexpr float kStepSeconds = 0.016666668f;
// Slack for rounding, so an accumulator that falls a hair short of a whole step still yields that
// step.
constexpr float kStepTolerance = 1.1920929e-7f;
// Caps both one frame's contribution and the stored time, which limits a frame to six steps.
constexpr float kMaxAccumulator = 0.1f;
constexpr float kStallSeconds = 0.3f;
constexpr float kHeadingLimit = 45.0f;

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // w, x, y, z

// Rotates v by q without building a matrix: with u the vector part and t = 2(u × v), the result is
// v + w·t + u × t. This holds only for a unit quaternion. A quarter turn about z, q = (0.7071, 0,
// 0, 0.7071), takes (1, 0, 0) through t = (0, 1.4142, 0) to (0, 1, 0).
Vec3 rotate(const Quat& q, const Vec3& v) noexcept {
    const Vec3 u{q[1], q[2], q[3]};
    const Vec3 t{2.0f * (u[1] * v[2] - u[2] * v[1]), 2.0f * (u[2] * v[0] - u[0] * v[2]),
                 2.0f * (u[0] * v[1] - u[1] * v[0])};
    return {v[0] + q[0] * t[0] + (u[1] * t[2] - u[2] * t[1]),
            v[1] + q[0] * t[1] + (u[2] * t[0] - u[0] * t[2]),
            v[2] + q[0] * t[2] + (u[0] * t[1] - u[1] * t[0])};
}

// Equals the inverse rotation only while q has unit length; there is no division by the norm here.
Quat conjugate(const Quat& q) noexcept {
    return {q[0], -q[1], -q[2], -q[3]};
}

// The pointer refers into the world passed in, so it must not outlive that world or a reassignment
// of it. Null means the player has no ship in it.
const InterpolatedShipFrame* sampling_find_ship(const InterpolatedWorldFrame& world,
                                                drav_gameplay::PlayerId player) noexcept {
    for (const auto& ship : world.ships()) {
        if (ship.player == player) return &ship;
    }
    return nullptr;
}

const drav_protocol::ReplicatedShip* sampling_find_record(const drav_protocol::WorldFrame& frame,
                                                          drav_gameplay::PlayerId player) noexcept {
    for (const auto& ship : frame.ships()) {
        if (ship.player() == player) return &ship;
    }
    return nullptr;
}

// A correction that changes the heading alone. It is used to shift the retained history by the
// same amount as the flight's yaw, so the two stay comparable.
PredictionCorrection heading_shift(float degrees) noexcept {
    PredictionCorrection shift{};
    shift.heading = degrees;
    return shift;
}

using ShipFields = drav_protocol::ReplicatedShip::Fields;

// The highest checkpoint the owner has acknowledged; the first one is announced.
void note_owner_checkpoint(RelayPrediction& p, const drav_protocol::WorldFrame& world) noexcept {
    const auto* record = sampling_find_record(world, p.player);
    if (!record || !record->fields().present || !record->fields().owner_acknowledgement) return;
    const std::uint64_t frame = *record->fields().owner_acknowledgement;
    // Only a higher frame counts, so a repeated or older acknowledgement changes nothing.
    if (frame > 0 && frame > p.markers.highest_checkpoint) {
        p.markers.highest_checkpoint = frame;
        // The announced flag outlives the taking of the announcement, which gives one announcement
        // per restart. It also gates predict, which drops the flight until a checkpoint has been
        // noted.
        if (!p.markers.announced) {
            p.markers.announce_frame = frame;
            p.markers.announce_player = p.player;
            p.markers.announced = true;
        }
    }
}

// The stall watch over the owner's acknowledged checkpoint: false when the prediction drops, for
// want of a checkpoint or because it has stood still for longer than kStallSeconds.
bool watch_stall(RelayPrediction& p, const ShipFields& fields, float dt) noexcept {
    if (!fields.owner_acknowledgement) {
        // The first frame without a checkpoint ends the watch and zeroes the count, and later ones
        // add their time. The prediction drops in both cases.
        if (p.stall_watch) {
            p.stall_watch = false;
            p.stall_frame = 0;
            p.stall_seconds = 0.0f;
        } else {
            p.stall_seconds = std::min(p.stall_seconds + dt, 1.0f);
        }
        return false;
    }
    const std::uint64_t checkpoint = *fields.owner_acknowledgement;
    // Time adds up only while the same checkpoint repeats. With frames of 0.125 s the count goes
    // 0.125, 0.25, 0.375, so the third repeat passes the limit and drops the prediction.
    if (p.stall_watch && checkpoint == p.stall_frame) {
        p.stall_seconds = std::min(p.stall_seconds + dt, 1.0f);
        if (p.stall_seconds > kStallSeconds) return false;
    } else {
        // A changed checkpoint starts a new count from zero, which is also how a stalled
        // prediction becomes possible again.
        p.stall_watch = true;
        p.stall_frame = checkpoint;
        p.stall_seconds = 0.0f;
    }
    return true;
}

// This frame's input (0: none) begins a reconciliation entry, and the owner's motion at its
// acknowledged checkpoint is reconciled against the history; a snap takes the owner's heading
// and stops the ship.
void reconcile_with_owner(RelayPrediction& p, const ShipFields& fields, std::uint64_t input,
                          const PredictedShipMotion& authority) {
    // The caller must have an engaged flight and a present owner_acknowledgement, since both are
    // dereferenced without a check; predict ensures this by creating the flight and passing
    // watch_stall first.
    if (input != 0) {
        if (p.first_input_frame == 0) p.first_input_frame = input;
        // The entry takes its motion from the authority except for the heading, which is the
        // flight's own predicted value.
        PredictedShipMotion current = authority;
        current.heading = p.flight->yaw_degrees;
        p.reconciliation.begin_input(input, current);
    }
    const std::uint64_t checkpoint = *fields.owner_acknowledgement;
    // A checkpoint older than the first recorded input has no entry to compare with. If the first
    // input was frame 120, checkpoint 118 is skipped and 120 is reconciled.
    if (checkpoint == 0 || p.first_input_frame == 0 || checkpoint < p.first_input_frame ||
        !fields.owner_motion_checkpoint)
        return;
    const auto& motion = *fields.owner_motion_checkpoint;
    const PredictedShipMotion owner = PredictedShipMotion::from_quantized(
        motion.position(), motion.rotation(), motion.velocity());
    const auto outcome = p.reconciliation.reconcile_authority(checkpoint, owner);
    // Other outcomes leave the flight alone here; a heading correction reaches it through
    // consume_correction in fly_fixed_steps.
    if (outcome.status == PredictionReconcileStatus::Snap) {
        if (std::isfinite(owner.heading)) p.flight->yaw_degrees = owner.heading;
        p.flight->local_lateral_velocity = 0.0f;
        p.flight->local_forward_velocity = 0.0f;
        p.flight->yaw_velocity_degrees_per_second = 0.0f;
    }
}

// The heading correction due this frame, then the flight's fixed steps over the frame's time;
// false when a step fails.
bool fly_fixed_steps(RelayPrediction& p, float dt, const drav_simulation::ShipFlightInput& control,
                     std::uint32_t energy) {
    const PredictionCorrection correction = p.reconciliation.consume_correction(dt);
    if (std::isfinite(correction.heading)) {
        p.flight->yaw_degrees += correction.heading;
        // The retained entries were recorded under the old heading. Without this shift, a later
        // comparison would find the difference that has just been corrected.
        p.reconciliation.rebase_retained_history(heading_shift(correction.heading));
    }
    // A long frame loses time instead of causing a burst of steps: 0.25 s is cut to 0.1 s, and
    // whatever was left over cannot raise the total above that.
    p.accumulator = std::min(p.accumulator + std::min(dt, kMaxAccumulator), kMaxAccumulator);
    while (p.accumulator + kStepTolerance >= kStepSeconds) {
        p.accumulator -= kStepSeconds;
        // On failure the step's time is already spent but the step is not counted, and predict
        // leaves the frame's sampled heading as it was.
        if (!p.flight->step(control, energy)) return false;
        ++p.steps;
    }
    return true;
}

// The predicted heading kept within kHeadingLimit of the authority's.
void clamp_heading(RelayPrediction& p, float authority_heading) {
    // Wraps the difference into -180 up to but excluding 180, so the shorter way round is
    // measured. Predicted 10 against authority 350 gives -160, then 200 after adding 360, then 20,
    // which is within the limit. The correction below is needed because fmod keeps the sign of its
    // first argument.
    float d = std::fmod(p.flight->yaw_degrees - authority_heading + 180.0f, 360.0f);
    if (d < 0.0f) d += 360.0f;
    d -= 180.0f;
    if (std::fabs(d) > kHeadingLimit) {
        const float clamped = authority_heading + std::clamp(d, -kHeadingLimit, kHeadingLimit);
        // The shift must be worked out before the yaw is overwritten. With authority 10 and
        // predicted 100, the difference of 90 is cut to 45, the heading becomes 55 and the history
        // moves by -45.
        p.reconciliation.rebase_retained_history(heading_shift(clamped - p.flight->yaw_degrees));
        p.flight->yaw_degrees = clamped;
    }
}

}  // namespace

// The timer advances even when no sample is stored. A sample needs both ages, so the two arrays
// stay paired by index, and once kSamples are held further ones are dropped.
void SnapshotAgeLogState::record(const drav_client_network::WorldInterpolationTelemetry& telemetry,
                                 float frame_seconds) noexcept {
    if (std::isfinite(frame_seconds)) timer += std::clamp(frame_seconds, 0.0f, 0.25f);
    if (!telemetry.newest_age_seconds || !telemetry.presented_age_seconds || count >= kSamples)
        return;
    newest_ms[count] = static_cast<float>(*telemetry.newest_age_seconds * 1000.0);
    presented_ms[count] = static_cast<float>(*telemetry.presented_age_seconds * 1000.0);
    ++count;
}

// An empty window gives no line, which also keeps the median and maximum below from reading an
// element that was not recorded.
std::optional<std::string> SnapshotAgeLogState::line() const {
    if (count == 0) return std::nullopt;
    // The upper median of a copy; the window itself stays as it was.
    const auto median = [this](const std::array<float, kSamples>& samples) {
        std::array<float, kSamples> sorted = samples;
        // Only the first count entries are valid, so the selection stops there. Four samples give
        // index 2, the third smallest; five also give index 2, the true middle.
        const auto middle = sorted.begin() + count / 2;
        std::nth_element(sorted.begin(), middle, sorted.begin() + count);
        return *middle;
    };
    const float newest_max = *std::max_element(newest_ms.begin(), newest_ms.begin() + count);
    return fmt::format(
        "[network] snapshot-age frames={} newestMedianMs={:.1f} newestMaxMs={:.1f} "
        "presentedMedianMs={:.1f}",
        count, median(newest_ms), newest_max, median(presented_ms));
}

void InterpolationLogState::record_sample(
    const drav_client_network::WorldInterpolationTelemetry& telemetry,
    float frame_seconds) noexcept {
    // Startup time does not begin to run until the interpolator has a render tick.
    if (!telemetry.render_tick) return;
    if (std::isfinite(frame_seconds) && frame_seconds > 0.0f)
        running_seconds = std::min(running_seconds + frame_seconds, kStartupSeconds);
    // Latches the underrun total once, at the end of startup, as the baseline for the summary.
    if (!settled_underruns && running_seconds >= kStartupSeconds)
        settled_underruns = telemetry.underruns;
}

std::optional<std::string> InterpolationLogState::take_summary(
    const drav_client_network::WorldInterpolationTelemetry& telemetry) {
    // A call before the first render tick does not use up the summary; after one has been
    // returned, later calls give nothing.
    if (summarised || !telemetry.render_tick) return std::nullopt;
    summarised = true;
    // With 4 underruns at the end of startup and 7 now, this prints 3. It prints "none" if startup
    // never ran its full length.
    const std::string after =
        settled_underruns ? fmt::format("{}", telemetry.underruns - *settled_underruns) : "none";
    return fmt::format(
        "[network] interpolation summary underruns={} afterStartup={} "
        "discontinuities={}",
        telemetry.underruns, after, telemetry.discontinuities);
}

// Clears everything tied to one player's prediction, including the markers, so a new checkpoint
// must be noted before flight can begin. Without a player the prediction is left inactive.
void RenderedPresentationRelay::restart_prediction(
    std::optional<drav_gameplay::PlayerId> player) noexcept {
    prediction_.reconciliation.reset();
    prediction_.flight.reset();
    prediction_.first_input_frame = 0;
    prediction_.stall_watch = false;
    prediction_.stall_frame = 0;
    prediction_.stall_seconds = 0.0f;
    prediction_.accumulator = 0.0f;
    prediction_.markers = {};
    prediction_.active = player.has_value();
    prediction_.player = player.value_or(drav_gameplay::PlayerId{});
}

// Lighter than restart_prediction: the player, the markers and the stall watch survive. Keeping
// the watch matters, because a checkpoint that is still standing must go on failing it instead of
// getting a fresh allowance.
void RenderedPresentationRelay::drop_prediction() noexcept {
    prediction_.flight.reset();
    prediction_.reconciliation.reset();
    prediction_.first_input_frame = 0;
    prediction_.accumulator = 0.0f;
}

// The order matters. Prediction writes the owner's heading into the freshly sampled frame, launch
// rebasing then reads that ship's pose, and the frame is published as sampled_world_ last.
std::expected<void, PresentationRelayError> RenderedPresentationRelay::sample_world(
    const RelayArena* arena, double time, float dt, bool boost_cue, bool predict_allowed,
    std::optional<float> clock_dt) {
    // 1. The projectiles fly on.
    projectiles_.update(std::isfinite(dt) ? dt : 0.0f);
    // 2. The interpolation line's timer runs only while prediction is permitted.
    if (std::isfinite(dt) && predict_allowed) {
        interpolation_log_.timer += std::clamp(dt, 0.0f, 0.25f);
    }
    // 3. The interpolated world.
    frame_has_world_ = interpolator_.phase() != drav_client_network::WorldInterpolationPhase::Empty;
    if (frame_has_world_) {
        // The interpolator may run on its own clock, while the projectiles, prediction and audio
        // keep using dt.
        const float clock = clock_dt.value_or(dt);
        frame_world_ = interpolator_.sample(clock);
        interpolation_log_.record_sample(interpolator_.telemetry(), clock);
    }
    if (interpolator_.phase() == drav_client_network::WorldInterpolationPhase::Running)
        snapshot_age_log_.record(interpolator_.telemetry(), dt);
    prediction_.steps = 0;
    if (predict_allowed) {
        // 4. Prediction.
        predict(dt);
        // 5. Local launches follow the owner's sampled ship.
        if (const auto player = local_player(); player && frame_has_world_) {
            if (const auto* ship = sampling_find_ship(frame_world_, *player)) {
                rebase_local_launches_between_poses(*player, ship->position, ship->rotation);
            }
        }
    } else {
        // 6. Not permitted: inactive, nothing to announce, no command.
        restart_prediction(std::nullopt);
        command_frame_ = 0;
    }
    // 7. The audio half.
    if (auto audio = sample_audio(arena, time, dt, boost_cue); !audio) return audio;
    // Reached only when the audio succeeded; after an audio error the previously published world
    // stays in place.
    if (frame_has_world_) sampled_world_ = frame_world_;
    return {};
}

// Runs one frame of owner prediction and, if it gets to the end, replaces the owner's heading in
// frame_world_. Each early return leaves the interpolated heading showing, except the one for a
// frame without time.
void RenderedPresentationRelay::predict(float dt) {
    auto& p = prediction_;
    const auto assigned = local_player();
    if (!(p.active && assigned && *assigned == p.player)) restart_prediction(assigned);
    const auto& world = receiver_.latest_world_frame();
    if (p.active && world) note_owner_checkpoint(p, *world);
    const std::uint64_t input = command_frame_;
    // The command frame is consumed before the early returns, so an input that cannot be used now
    // is not replayed on a later frame.
    command_frame_ = 0;
    if (!frame_has_world_) return;
    if (!p.active || !world) {
        p.reconciliation.reset();
        return;
    }
    const auto* record = sampling_find_record(*world, p.player);
    if (!record || !p.markers.announced || !record->fields().present) {
        drop_prediction();
        return;
    }
    const auto& fields = record->fields();
    // A frame without time keeps the predicted heading and runs no step.
    if (!(std::isfinite(dt) && dt > 0.0f)) {
        // frame_world_ was sampled anew this frame, so the predicted heading has to be written in
        // again or the ship would jump back to the interpolated one.
        if (p.flight) frame_world_.apply_owner_heading(p.player, p.flight->yaw_degrees);
        return;
    }
    if (!watch_stall(p, fields, dt)) {
        drop_prediction();
        return;
    }
    // Nothing to predict before the first input.
    if (!p.flight && input == 0) return;
    const PredictedShipMotion authority =
        PredictedShipMotion::from_quantized(fields.position, fields.rotation, fields.velocity);
    if (!std::isfinite(authority.heading)) return;
    if (!p.flight) {
        // A new flight starts from the authority's heading, so it has no initial difference to
        // correct.
        p.flight = drav_simulation::ShipFlightState{};
        p.flight->yaw_degrees = authority.heading;
    }
    reconcile_with_owner(p, fields, input, authority);
    const drav_simulation::ShipFlightInput control{command_controls_.boost,
                                                   command_controls_.forward,
                                                   command_controls_.strafe, command_controls_.yaw};
    // The flight step takes energy at a hundred times the replicated value, so 57 becomes 5700.
    // The cast comes first so that the product is formed in 32 unsigned bits.
    const std::uint32_t energy = static_cast<std::uint32_t>(fields.energy) * 100u;
    if (!fly_fixed_steps(p, dt, control, energy)) return;
    clamp_heading(p, authority.heading);
    frame_world_.apply_owner_heading(p.player, p.flight->yaw_degrees);
}

std::optional<std::pair<std::uint64_t, drav_gameplay::PlayerId>>
RenderedPresentationRelay::take_owner_announcement() noexcept {
    auto& markers = prediction_.markers;
    // Zero can stand for "nothing pending" because note_owner_checkpoint accepts only frames above
    // zero.
    if (markers.announce_frame == 0) return std::nullopt;
    const auto taken = std::make_pair(markers.announce_frame, markers.announce_player);
    markers.announce_frame = 0;
    return taken;
}

bool RenderedPresentationRelay::rebase_world_to_latest_authority() {
    const auto& latest = receiver_.latest_world_frame();
    if (!latest) return false;
    // The copy is made before the reset, so the frame offered afterwards does not depend on the
    // receiver's storage.
    const drav_protocol::WorldFrame copy = *latest;
    reset_interpolator();
    // If the offer is refused, the interpolator has already been reset, but sampled_world_ keeps
    // its earlier content.
    if (!interpolator_.offer(copy)) return false;
    sampled_world_ = interpolator_.sample(0.0f);
    return true;
}

// Moves the local player's launches from the ship's pose at the launch tick to the pose given, so
// that a shot leaves the ship where it is now drawn.
void RenderedPresentationRelay::rebase_local_launches_between_poses(
    drav_gameplay::PlayerId player, const std::array<float, 3>& position,
    const std::array<float, 4>& rotation) {
    for (std::size_t k = 0; k < presentation_effects_.size(); ++k) {
        auto& entry = presentation_effects_[k];
        if (entry.rebased) continue;
        // Marked before the checks, so an entry gets a single attempt: one that does not qualify,
        // or whose tick cannot be sampled, keeps its original position.
        entry.rebased = true;
        auto& request = entry.request;
        if (!request.is_launch() || !request.attached_to_owner ||
            request.owner_player != player.value) {
            continue;
        }
        const auto past = interpolator_.sample_authority_tick(request.server_tick);
        if (!past) continue;
        const auto* ship = sampling_find_ship(*past, player);
        if (!ship) continue;
        const Quat inverse = conjugate(ship->rotation);
        const Vec3 before = request.position;
        const Vec3 offset{before[0] - ship->position[0], before[1] - ship->position[1],
                          before[2] - ship->position[2]};
        // Undoes the old rotation to get the offset in the ship's own frame, then applies the new
        // one. With an unrotated ship at (10, 0, 0) and a launch at (12, 0, 0), the offset is (2,
        // 0, 0); if the ship is now at (20, 0, 0) and turned a quarter about z, the launch moves
        // to (20, 2, 0).
        const Vec3 moved = rotate(rotation, rotate(inverse, offset));
        const Vec3 after{moved[0] + position[0], moved[1] + position[1], moved[2] + position[2]};
        request.position = after;
        // Velocity is a direction with a length, so it is turned like the offset but not
        // translated.
        request.velocity = rotate(rotation, rotate(inverse, request.velocity));
        projectiles_.set_launch_anchor(
            request.projectile_id,
            static_cast<drav_protocol::ReplicatedProjectileKind>(request.launch_weapon),
            {before[0], before[1], before[2]}, {after[0], after[1], after[2]}, false);
    }
}

}  // namespace drav_game_product

/*
 * Compares the ship motion predicted for a tick with the authoritative motion that arrives later
 * for the same tick, and turns the difference into a gradual correction or a snap. The owner's
 * wrapper files the motion each input led to in a short history ordered by tick. An authority
 * sample looks up its tick there, drops that entry and older ones, and may leave a pending
 * correction. consume_correction then hands this out frame by frame, and rebase shifts the
 * predictions still stored. The wrapper zeroes height and vertical speed on both sides, so neither
 * counts as an error there.
 */
#include "drav_client_network/prediction.h"

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <numbers>

namespace drav_client_network::prediction {

using drav_core::math::f32_sqrt;
using drav_core::math::plain_max;
using drav_core::math::plain_min;

namespace {

// The assertions here pin the exact bit patterns, so a changed literal or a differently rounded
// constant stops the build instead of shifting predictions slightly.
constexpr float kRotationScale = 32767.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRotationScale) == 0x46FFFE00u);
constexpr float kDegreesToRadians = 0.017453292f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDegreesToRadians) == 0x3C8EFA35u);
constexpr float kRadiansToDegrees = 180.0f / std::numbers::pi_v<float>;
static_assert(drav_core::bit_cast<std::uint32_t>(kRadiansToDegrees) == 0x42652EE0u);
constexpr float kShortestRotation = 0.0001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kShortestRotation) == 0x38D1B717u);
// Below this in every part a pending correction is spent.
constexpr float kSpentCorrection = 0.001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSpentCorrection) == 0x3A83126Fu);
constexpr float kLongestCorrectionStep = 0.25f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLongestCorrectionStep) == 0x3E800000u);

// Pins the defaults declared with PredictionSettings as well: changing one there fails here until
// its pattern is updated.
constexpr PredictionSettings kDefaults{};
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaults.snap_position_error) == 0x42200000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaults.snap_heading_error) == 0x425C0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaults.correction_time_constant) ==
              0x3E23D70Au);
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaults.position_dead_zone) == 0x3E4CCCCDu);
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaults.heading_dead_zone) == 0x3E800000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaults.velocity_dead_zone) == 0x3F000000u);

float length3(float x, float y, float z) noexcept {
    return f32_sqrt(x * x + y * y + z * z);
}

// An error in hundredths, rounded, saturated into the counter's range.
std::uint64_t hundredths(float value) noexcept {
    return drav_core::numeric::f32_to_u64_saturating(drav_core::math::f32_round(value * 100.0f));
}

// Compares against UINT64_MAX - b because a + b would already have wrapped; a full total stays at
// the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The values are given by position, so their order must follow the order in which
// PredictedShipMotion declares its fields.
PredictedShipMotion scaled(const PredictedShipMotion& m, float f) noexcept {
    return {m.position_x * f,       m.position_y * f,        m.position_z * f,      m.heading * f,
            m.velocity_local_x * f, m.velocity_vertical * f, m.velocity_local_z * f};
}

PredictedShipMotion level(PredictedShipMotion m) noexcept {
    m.position_y = 0.0f;
    m.velocity_vertical = 0.0f;
    return m;
}

}  // namespace

// Positions and velocities arrive in hundredths, so 1250 becomes 12.5; the rotation arrives in the
// order w, x, y, z. Only yaw is kept from it, and the velocity is turned from world axes into the
// ship's own.
PredictedShipMotion PredictedShipMotion::from_quantized(
    const drav_protocol::Vector3i& position, const drav_protocol::QuantizedRotation& rotation,
    const drav_protocol::Vector3i& velocity) noexcept {
    float w = drav_core::numeric::i32_to_f32(rotation[0]) / kRotationScale;
    float x = drav_core::numeric::i32_to_f32(rotation[1]) / kRotationScale;
    float y = drav_core::numeric::i32_to_f32(rotation[2]) / kRotationScale;
    float z = drav_core::numeric::i32_to_f32(rotation[3]) / kRotationScale;
    const float length = f32_sqrt(w * w + x * x + y * y + z * z);
    float yaw = 0.0f;
    // A rotation too short to normalise, such as four zeros, yields heading 0 instead of a
    // division by almost nothing.
    if (std::isfinite(length) && length >= kShortestRotation) {
        w /= length;
        x /= length;
        y /= length;
        z /= length;
        // With w and y at 23170 and the rest 0, both are about 0.7071, which gives atan2(1, 0) and
        // a heading of 90 degrees.
        yaw = drav_core::math::f32_atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y));
    }
    PredictedShipMotion m;
    m.heading = yaw * kRadiansToDegrees;
    m.position_x = drav_core::numeric::i32_to_f32(position[0]) / 100.0f;
    m.position_y = drav_core::numeric::i32_to_f32(position[1]) / 100.0f;
    m.position_z = drav_core::numeric::i32_to_f32(position[2]) / 100.0f;
    const float vx = drav_core::numeric::i32_to_f32(velocity[0]) / 100.0f;
    const float vy = drav_core::numeric::i32_to_f32(velocity[1]) / 100.0f;
    const float vz = drav_core::numeric::i32_to_f32(velocity[2]) / 100.0f;
    // At heading 90, s is 1 and c is 0, so a world velocity of 5 along x becomes 5 along local z
    // and 0 along local x.
    const auto [s, c] = drav_core::math::f32_sincos(m.heading * kDegreesToRadians);
    m.velocity_local_x = vx * c - vz * s;
    m.velocity_vertical = vy;
    m.velocity_local_z = vz * c + vx * s;
    return m;
}

PredictedShipMotion PredictedShipMotion::from_replicated(
    const drav_protocol::ReplicatedShip& ship) noexcept {
    const auto& f = ship.fields();
    return from_quantized(f.position, f.rotation, f.velocity);
}

std::optional<PredictedShipMotion> PredictedShipMotion::from_replicated_owner_checkpoint(
    const drav_protocol::ReplicatedShip& ship) noexcept {
    const auto& checkpoint = ship.fields().owner_motion_checkpoint;
    // An absent checkpoint gives an empty result; the ship's ordinary replicated motion is not put
    // in its place.
    if (!checkpoint) return std::nullopt;
    return from_quantized(checkpoint->position(), checkpoint->rotation(), checkpoint->velocity());
}

// ---- The reconciler ----

const LocalShipPredictionReconciler::Sample& LocalShipPredictionReconciler::sample(
    std::size_t slot) const noexcept {
    // History invariant: slots below count_ are filled, with ticks strictly ascending, and the
    // slots from count_ on are empty.
    assert(slot < count_ && history_[slot] && "occupied prediction history");
    return *history_[slot];
}

// Needs removed <= count_, or the subtraction wraps. Copying from the lowest slot up keeps
// overlapping moves correct: with 5 entries and 2 removed, slots 2 to 4 move to 0 to 2, then slots
// 3 and 4 are cleared.
void LocalShipPredictionReconciler::remove_front(std::size_t removed) noexcept {
    for (std::size_t i = removed; i < count_; ++i)
        history_[i - removed] = history_[i];
    for (std::size_t i = count_ - removed; i < count_; ++i)
        history_[i].reset();
    count_ = static_cast<std::uint8_t>(count_ - removed);
}

void LocalShipPredictionReconciler::record(std::uint64_t input_tick,
                                           const PredictedShipMotion& motion) noexcept {
    // Set by the first record and kept until reset(), even after that entry has left the history;
    // reconcile uses it to tell "not predicted yet" from "entry lost".
    if (!first_) first_ = input_tick;
    for (std::size_t i = 0; i < count_; ++i) {
        if (sample(i).tick == input_tick) {
            // A tick recorded again replaces its motion, so no tick occurs twice.
            history_[i]->motion = motion;
            return;
        }
    }
    if (count_ == kPredictionHistory) {
        // In a full history, a tick older than all stored ones is dropped; otherwise the oldest
        // entry makes room.
        if (input_tick < sample(0).tick) return;
        remove_front(1);
    }
    // Searches from the back, where new ticks normally belong. With ticks 10, 12, 13 and a new 11,
    // place ends at 1, 13 and 12 move up one slot, and 11 goes between.
    std::size_t place = count_;
    while (place > 0 && sample(place - 1).tick > input_tick)
        --place;
    for (std::size_t i = count_; i > place; --i)
        history_[i] = history_[i - 1];
    history_[place] = Sample{input_tick, motion};
    ++count_;
}

// Removes the given tick too, not just those before it.
void LocalShipPredictionReconciler::discard_acknowledged(std::uint64_t tick) noexcept {
    std::size_t removed = 0;
    while (removed < count_ && sample(removed).tick <= tick)
        ++removed;
    remove_front(removed);
}

std::optional<std::uint64_t> LocalShipPredictionReconciler::newest_recorded_tick() const noexcept {
    if (count_ == 0) return std::nullopt;
    return sample(count_ - 1u).tick;
}

std::optional<PredictedShipMotion> LocalShipPredictionReconciler::recorded(
    std::uint64_t tick) const noexcept {
    for (std::size_t i = 0; i < count_; ++i)
        if (sample(i).tick == tick) return sample(i).motion;
    return std::nullopt;
}

PredictionReconcileOutcome LocalShipPredictionReconciler::reconcile(
    std::uint64_t tick, const PredictedShipMotion& authority) noexcept {
    using Status = PredictionReconcileStatus;
    ++counters_.reconciliations;
    // Taken as a copy before the next call removes this tick's entry.
    const auto predicted = recorded(tick);
    discard_acknowledged(tick);
    if (!predicted) {
        // Before the first prediction there is nothing to compare with.
        if (!first_ || tick < *first_) {
            ++counters_.compared_samples;
            ++counters_.within_tolerance_results;
            return {authority, Status::Smooth};
        }
        // Predictions had begun, yet this tick has no entry, so no error can be measured. The
        // authority is taken over at once and any unfinished correction is dropped.
        pending_ = {};
        ++counters_.missing_history_snaps;
        return {authority, Status::Snap};
    }

    const float dx = authority.position_x - predicted->position_x;
    const float dy = authority.position_y - predicted->position_y;
    const float dz = authority.position_z - predicted->position_z;
    const float position_error = length3(dx, dy, dz);
    const float horizontal_error = f32_sqrt(dx * dx + dz * dz);
    const float vertical_error = std::fabs(dy);
    // Finds the shorter way round. For authority 350 and prediction 10, the difference 340 becomes
    // -20. fmod leaves a value strictly between -360 and 360, so one step of 360 is enough.
    float heading = std::fmod(authority.heading - predicted->heading, 360.0f);
    if (heading > 180.0f) heading -= 360.0f;
    if (heading < -180.0f) heading += 360.0f;
    const float heading_error = std::fabs(heading);
    const float dvx = authority.velocity_local_x - predicted->velocity_local_x;
    const float dvy = authority.velocity_vertical - predicted->velocity_vertical;
    const float dvz = authority.velocity_local_z - predicted->velocity_local_z;
    const float velocity_error = length3(dvx, dvy, dvz);

    // The order fixes which entry of errors_ each measure feeds. Horizontal and vertical error
    // serve the statistics only; the decisions below use position, heading and velocity.
    const float measures[5] = {position_error, horizontal_error, vertical_error, heading_error,
                               velocity_error};
    // Runs before the snap test, so errors that lead to a snap are in the statistics too.
    for (std::size_t i = 0; i < 5; ++i) {
        const std::uint64_t value = hundredths(measures[i]);
        errors_[i].maximum = plain_max(errors_[i].maximum, value);
        errors_[i].total = saturating_add(errors_[i].total, value);
    }
    ++counters_.compared_samples;

    // By default 40 units of distance or 55 degrees of heading are enough, and reaching the limit
    // counts. A velocity error alone never snaps.
    if (position_error >= settings_.snap_position_error ||
        heading_error >= settings_.snap_heading_error) {
        pending_ = {};
        ++counters_.threshold_snaps;
        return {authority, Status::Snap};
    }

    PredictionCorrection correction{};
    // Each part has its own dead zone, by default 0.2 for position, 0.25 for heading and 0.5 for
    // velocity. A position error of 0.3 with a heading error of 0.1 corrects only the position,
    // and by the whole difference, not just the excess over 0.2.
    if (!(position_error < settings_.position_dead_zone)) {
        correction.position_x = dx;
        correction.position_y = dy;
        correction.position_z = dz;
    }
    if (!(heading_error < settings_.heading_dead_zone)) correction.heading = heading;
    if (!(velocity_error < settings_.velocity_dead_zone)) {
        correction.velocity_local_x = dvx;
        correction.velocity_vertical = dvy;
        correction.velocity_local_z = dvz;
    }
    // Replaces the rest of an earlier correction instead of adding to it, since the error has just
    // been measured afresh.
    pending_ = correction;
    if (correction == PredictionCorrection{})
        ++counters_.within_tolerance_results;
    else
        ++counters_.corrected_results;
    return {authority, Status::Smooth};
}

PredictionCorrection LocalShipPredictionReconciler::consume_correction(
    float frame_seconds) noexcept {
    const auto& p = pending_;
    // All three parts must be small before the rest is dropped; that last remainder is not handed
    // out.
    if (length3(p.position_x, p.position_y, p.position_z) < kSpentCorrection &&
        length3(p.velocity_local_x, p.velocity_vertical, p.velocity_local_z) < kSpentCorrection &&
        std::fabs(p.heading) < kSpentCorrection) {
        pending_ = {};
        return {};
    }
    // A NaN frame time counts as none rather than poisoning the pending correction.
    const float t = frame_seconds > 0.0f ? plain_min(frame_seconds, kLongestCorrectionStep) : 0.0f;
    // Exponential decay, so two half frames leave as much pending as one whole frame. With the
    // default time constant of 0.16, a frame of 0.016 s hands out about 9.5 percent; the cap of
    // 0.25 s limits one call to about 79 percent.
    const float f = 1.0f - std::exp(-t / settings_.correction_time_constant);
    const PredictionCorrection share = scaled(pending_, f);
    // Taking the share off keeps the shares handed out plus the rest equal to the correction, up
    // to rounding.
    pending_.position_x -= share.position_x;
    pending_.position_y -= share.position_y;
    pending_.position_z -= share.position_z;
    pending_.heading -= share.heading;
    pending_.velocity_local_x -= share.velocity_local_x;
    pending_.velocity_vertical -= share.velocity_vertical;
    pending_.velocity_local_z -= share.velocity_local_z;
    return share;
}

// Shifts every stored prediction by the same delta. A correction applied to the live motion has to
// be applied here too, or the next authority sample would measure the same error again. Headings
// may leave the 360 degree range, which reconcile allows for.
void LocalShipPredictionReconciler::rebase(const PredictionCorrection& delta) noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        auto& m = history_[i]->motion;
        m.position_x += delta.position_x;
        m.position_y += delta.position_y;
        m.position_z += delta.position_z;
        m.heading += delta.heading;
        m.velocity_local_x += delta.velocity_local_x;
        m.velocity_vertical += delta.velocity_vertical;
        m.velocity_local_z += delta.velocity_local_z;
    }
}

void LocalShipPredictionReconciler::reset() noexcept {
    // The settings are saved across the assignment; history, pending correction, counters and
    // first tick go back to their initial values.
    const PredictionSettings settings = settings_;
    *this = LocalShipPredictionReconciler{};
    settings_ = settings;
}

// ---- The owner's wrapper ----

void LocalOwnerMotionReconciliation::begin_input(std::uint64_t input_tick,
                                                 const PredictedShipMotion& current) noexcept {
    // Repeated or older ticks are ignored, and 0 stands for "no input yet". After begin_input(5,
    // a), a call begin_input(6, b) files b under tick 5.
    if (input_tick <= current_input_tick_) return;
    // The motion at the start of a new input is what the previous input led to.
    if (current_input_tick_ != 0) reconciler_.record(current_input_tick_, level(current));
    current_input_tick_ = input_tick;
}

PredictionReconcileOutcome LocalOwnerMotionReconciliation::reconcile_authority(
    std::uint64_t authority_tick, const PredictedShipMotion& authority) noexcept {
    const PredictionReconcileOutcome ignored{authority, PredictionReconcileStatus::Ignored};
    if (authority_tick <= last_authority_tick_) return ignored;
    // Once predictions exist, an authority tick beyond the newest one is ignored without being
    // remembered, so the same tick can be offered again after it has been recorded. An empty
    // history is treated alike.
    if (reconciler_.first_recorded_tick()) {
        const auto newest = reconciler_.newest_recorded_tick();
        if (!newest || *newest < authority_tick) return ignored;
    }
    last_authority_tick_ = authority_tick;
    // Both sides are levelled, so the returned motion has zero height and vertical speed, whereas
    // an ignored outcome carries the authority as it was given.
    return reconciler_.reconcile(authority_tick, level(authority));
}

// All three parts have to be cleared together: a tick left over from before would make restarted,
// lower ticks look old and be ignored.
void LocalOwnerMotionReconciliation::reset() noexcept {
    reconciler_.reset();
    current_input_tick_ = 0;
    last_authority_tick_ = 0;
}

}  // namespace drav_client_network::prediction

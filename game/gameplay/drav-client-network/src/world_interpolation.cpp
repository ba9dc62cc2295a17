/*
 * Buffers server world frames and turns them into one blended frame for each rendered frame.
 * Offered frames are kept sorted by tick, and a fractional render clock trails the newest of them
 * by delay_ ticks, so that there is normally a frame on each side of it to blend between. Sampling
 * moves that clock, bending its speed slightly to hold the wanted depth, and then merges the two
 * bracketing frames ship by ship. A second query reads the same buffer at a tick chosen by the
 * caller and leaves the clock alone. Frames have to be offered before sampling gives any ships,
 * and until the buffer spans the delay the oldest frame is shown unblended.
 */
#include "drav_client_network/world_interpolation.h"

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <ostream>

namespace drav_client_network::world_interpolation {

using drav_core::math::clamp;
using drav_core::math::plain_max;
using drav_core::math::plain_min;
using drav_protocol::ReplicatedShip;
using drav_protocol::WorldFrame;

namespace {

constexpr float kRotationScale = 32767.0f;
// The exact bits are pinned at compile time, here and below, so an edited literal or a different
// rounding fails the build instead of shifting the results.
static_assert(drav_core::bit_cast<std::uint32_t>(kRotationScale) == 0x46FFFE00u);
constexpr float kDegreesToRadians = 0.017453292f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDegreesToRadians) == 0x3C8EFA35u);
// Floor for the length a blended quaternion is divided by in blend.
constexpr float kShortestRotation = 0.0001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kShortestRotation) == 0x38D1B717u);

// Rate control: a dead band around the target depth, a gentle gain, a bounded correction and a
// bounded change per second, so the clock never visibly lurches.
constexpr double kDeadBandTicks = 0.75;
static_assert(drav_core::bit_cast<std::uint64_t>(kDeadBandTicks) == 0x3FE8000000000000u);
// Applies to the part of the error outside the dead band: a smoothed depth 1.75 ticks too deep is
// 1 tick outside it and asks for a rate of 1.015.
constexpr double kRateGain = 0.015;
static_assert(drav_core::bit_cast<std::uint64_t>(kRateGain) == 0x3F8EB851EB851EB8u);
// With the gain above, the limit is reached about 1.33 ticks outside the dead band, so playback
// stays between 0.98 and 1.02.
constexpr double kRateCorrectionLimit = 0.02;
static_assert(drav_core::bit_cast<std::uint64_t>(kRateCorrectionLimit) == 0x3F947AE147AE147Bu);
// Going from a rate of 1.0 to the limit of 1.02 therefore takes two seconds.
constexpr double kRateSlewPerSecond = 0.01;
static_assert(drav_core::bit_cast<std::uint64_t>(kRateSlewPerSecond) == 0x3F847AE147AE147Bu);
// A hitch of two seconds moves the render clock by a quarter of a second of playback, not by the
// whole two.
constexpr double kLongestStepSeconds = 0.25;
static_assert(drav_core::bit_cast<std::uint64_t>(kLongestStepSeconds) == 0x3FD0000000000000u);
constexpr std::uint64_t kExtrapolationTicks = 3;

float lerp(float a, float b, float t) noexcept {
    return a + t * (b - a);
}

float as_float(std::int64_t v) noexcept {
    return drav_core::numeric::i64_to_f32(v);
}

// The low signed byte of "m": an angle in steps of two thousandths, half a step off zero.
float decode_angle(std::uint32_t m) noexcept {
    // The cast to a signed byte restores the sign: 0x01 gives 0.0025, 0xFF is -1 and gives
    // -0.0025.
    const auto v = static_cast<std::int8_t>(m & 0xFFu);
    if (v > 0) return (2.0f * static_cast<float>(v) + 0.5f) / 1000.0f;
    if (v < 0) return (2.0f * static_cast<float>(v) - 0.5f) / 1000.0f;
    return 0.0f;
}

// The reserve held back from "e" by the ordnance word.
std::uint32_t reserved_energy(std::uint64_t o) noexcept {
    // Bits 30 to 39, so 0 to 1023, in the same unit as the raw energy it is subtracted from.
    return static_cast<std::uint32_t>((o >> 30) & 0x3FFu);
}

// Both inputs are in tenths. Energy 500 with reserve 120 gives 38.0; a reserve above the energy
// gives 0 and not a negative amount.
float net_energy(float energy, float reserve) noexcept {
    return plain_max(energy - reserve, 0.0f) / 10.0f;
}

// The clamp comes before the narrowing cast, so a value outside 0 to 1000 cannot wrap in sixteen
// bits.
std::uint16_t permille(float value) noexcept {
    return static_cast<std::uint16_t>(
        clamp(drav_core::numeric::f32_to_i32_saturating(value), 0, 1000));
}

// Fields that are never blended: they come from whichever ship is current.
void take_discrete(InterpolatedShipFrame& out, const ReplicatedShip& ship) noexcept {
    const auto& f = ship.fields();
    const std::uint32_t m = f.mechanical_state;
    out.primary_charge_flag = f.primary_charge_flag;
    // The five bits hold the slot plus one, so 5 means slot 4. Zero wraps to 255, which fails the
    // range test and reads as absent; that relies on kPlayerSlotCount being at most 255. An absent
    // reference is stored as slot 0, so readers must look at the presence flag first.
    const auto slot = static_cast<std::uint8_t>(((m >> 20) & 0x1Fu) - 1u);
    out.player_reference_present = slot < drav_gameplay::kPlayerSlotCount;
    out.referenced_player = out.player_reference_present ? slot : 0;
    out.status_flag_18 = ((m >> 18) & 1u) != 0;
    out.status_flag_19 = ((m >> 19) & 1u) != 0;
    // A nine-bit number split in two: bits 8 to 15 are its low byte and bit 25 its top bit. It is
    // also stored plus one, so a low byte of 3 with bit 25 set is 259 and means index 258.
    const std::uint32_t index = ((m >> 8) & 0xFFu) | (((m >> 25) & 1u) << 8);
    out.index_present = index != 0;
    out.index = out.index_present ? static_cast<std::uint16_t>(index - 1) : 0;
    out.visible = f.present;
    out.status_flag_16 = ((m >> 16) & 1u) != 0;
    out.ship_frame = ReplicatedShip::kShipFrame;
    out.status_flag_26 = ((m >> 26) & 1u) != 0;
    out.status_flag_17 = ((m >> 17) & 1u) != 0;
    out.player = f.player;
}

// Scales one ship's integers with the same divisors as blend, but does not renormalise the
// rotation or clamp the charge and beam load, so its result can differ slightly from blending a
// ship with itself.
InterpolatedShipFrame project(const ReplicatedShip& ship) noexcept {
    const auto& f = ship.fields();
    InterpolatedShipFrame out;
    out.acknowledged_input_tick = f.owner_acknowledgement;
    for (std::size_t i = 0; i < 4; ++i)
        out.rotation[i] = as_float(f.rotation[i]) / kRotationScale;
    // A missing charge also reads as 0; charge_present tells it apart from a real zero.
    out.charge = f.primary_charge.value_or(0);
    out.charge_present = f.primary_charge ? 1 : 0;
    out.beam_presentation_length = as_float(f.beam_presentation_length) / 100.0f;
    out.beam_load = f.beam_load;
    for (std::size_t i = 0; i < 3; ++i) {
        out.position[i] = as_float(f.position[i]) / 100.0f;
        out.velocity[i] = as_float(f.velocity[i]) / 100.0f;
    }
    out.shield = as_float(f.shield) / 10.0f;
    out.armor = as_float(f.armor) / 10.0f;
    out.net_energy = net_energy(as_float(f.energy), as_float(reserved_energy(f.ordnance_state)));
    out.signed_angle = decode_angle(f.mechanical_state);
    take_discrete(out, ship);
    return out;
}

InterpolatedShipFrame blend(const ReplicatedShip& a, const ReplicatedShip& b, float t) noexcept {
    const auto& fa = a.fields();
    const auto& fb = b.fields();
    // Discrete fields stay with the earlier ship until t reaches exactly 1, so at t = 0.99 a flag
    // set in the later frame does not show yet.
    const ReplicatedShip& current = t < 1.0f ? a : b;
    InterpolatedShipFrame out;

    const auto& ua = fa.owner_acknowledgement;
    const auto& ub = fb.owner_acknowledgement;
    // The larger acknowledgement wins whatever t is, and if one side has none the other is used.
    // It can therefore be ahead of the blended motion.
    out.acknowledged_input_tick = !ua ? ub : (!ub ? ua : std::optional(plain_max(*ua, *ub)));

    std::array<float, 4> qa{}, qb{};
    float dot = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        qa[i] = as_float(fa.rotation[i]) / kRotationScale;
        qb[i] = as_float(fb.rotation[i]) / kRotationScale;
        dot += qa[i] * qb[i];
    }
    // The shorter way round: q and −q are the same rotation.
    if (dot < 0.0f)
        for (auto& c : qb)
            c = -c;
    // Blending component by component shortens the quaternion: two unit rotations with a dot
    // product of 0 give a length of about 0.707 halfway. Dividing by the length makes it a
    // rotation again.
    float length_squared = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        out.rotation[i] = lerp(qa[i], qb[i], t);
        length_squared += out.rotation[i] * out.rotation[i];
    }
    // Without the floor an all-zero rotation would divide zero by zero and fill the result with
    // NaN; with it the result stays zero.
    const float length = plain_max(drav_core::math::f32_sqrt(length_squared), kShortestRotation);
    for (auto& c : out.rotation)
        c /= length;

    const auto& cf = current.fields();
    // A number can be blended only when both ends have one. If the earlier ship has no charge and
    // the later has 300, the output is 0 and absent until t reaches 1.
    if (fa.primary_charge && fb.primary_charge)
        out.charge = permille(lerp(as_float(*fa.primary_charge), as_float(*fb.primary_charge), t));
    else
        out.charge = cf.primary_charge.value_or(0);
    out.charge_present = cf.primary_charge ? 1 : 0;

    out.beam_load = permille(lerp(as_float(fa.beam_load), as_float(fb.beam_load), t));
    out.beam_presentation_length =
        lerp(as_float(fa.beam_presentation_length), as_float(fb.beam_presentation_length), t) /
        100.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        out.position[i] = lerp(as_float(fa.position[i]), as_float(fb.position[i]), t) / 100.0f;
        out.velocity[i] = lerp(as_float(fa.velocity[i]), as_float(fb.velocity[i]), t) / 100.0f;
    }
    out.shield = lerp(as_float(fa.shield), as_float(fb.shield), t) / 10.0f;
    out.armor = lerp(as_float(fa.armor), as_float(fb.armor), t) / 10.0f;
    // Energy and reserve are blended apart and clamped afterwards. From 100 with reserve 200 to
    // 300 with reserve 100, halfway is 200 less 150, so 5.0; blending the two clamped results
    // would give 10.0.
    out.net_energy = net_energy(lerp(as_float(fa.energy), as_float(fb.energy), t),
                                lerp(as_float(reserved_energy(fa.ordnance_state)),
                                     as_float(reserved_energy(fb.ordnance_state)), t));
    // Each byte is decoded before blending, since the packed word as a whole cannot be
    // interpolated.
    out.signed_angle =
        lerp(decode_angle(fa.mechanical_state), decode_angle(fb.mechanical_state), t);
    take_discrete(out, current);
    return out;
}

}  // namespace

std::string_view debug_name(WorldInterpolationPhase phase) noexcept {
    switch (phase) {
        case WorldInterpolationPhase::Empty:
            return "Empty";
        case WorldInterpolationPhase::Priming:
            return "Priming";
        case WorldInterpolationPhase::Running:
            return "Running";
        case WorldInterpolationPhase::Underrun:
            return "Underrun";
    }
    // Reached by a value outside the named phases. The switch has no default label, so a compiler
    // can still warn about a phase that is added and not handled.
    return "WorldInterpolationPhase(?)";
}

std::ostream& operator<<(std::ostream& out, WorldInterpolationPhase phase) {
    return out << debug_name(phase);
}

InterpolatedWorldFrame interpolate_world(const WorldFrame& from, const WorldFrame& to,
                                         float alpha) noexcept {
    // The two frames together may name more ships than either does alone, so the loop also stops
    // when the output is full; the highest players are then left out.
    InterpolatedWorldFrame out;
    const auto a = from.ships();
    const auto b = to.ships();
    std::size_t i = 0, j = 0;
    // Both frames are sorted by player; a ship in only one of them blends with itself.
    while ((i < a.size() || j < b.size()) && out.count < kInterpolatedShips) {
        const ReplicatedShip* sa = nullptr;
        const ReplicatedShip* sb = nullptr;
        // The end test comes first so that b[j] is not read past the end. Players {1, 3} and {1,
        // 2} merge to 1 blended, 2 from the later frame and 3 from the earlier, so the output
        // stays sorted.
        if (j == b.size() || (i < a.size() && a[i].player() < b[j].player())) {
            sa = sb = &a[i++];
        } else if (i == a.size() || b[j].player() < a[i].player()) {
            // A ship found only in the later frame is shown at its later position for the whole
            // interval, without moving in from anywhere.
            sa = sb = &b[j++];
        } else {
            sa = &a[i++];
            sb = &b[j++];
        }
        out.records[out.count++] = blend(*sa, *sb, alpha);
    }
    return out;
}

// The loop has no bound of its own, so a frame must not hold more ships than records has room for.
InterpolatedWorldFrame direct_projection(const WorldFrame& frame) noexcept {
    InterpolatedWorldFrame out;
    for (const auto& ship : frame.ships())
        out.records[out.count++] = project(ship);
    return out;
}

// Turns one visible ship about the vertical axis until its yaw equals the given heading; the other
// ships are left as they are.
void InterpolatedWorldFrame::apply_owner_heading(drav_gameplay::PlayerId player,
                                                 float heading_degrees) noexcept {
    // A NaN or infinite heading would spread through the sine and cosine into all four rotation
    // components.
    if (!std::isfinite(heading_degrees)) return;
    for (std::size_t k = 0; k < count; ++k) {
        auto& ship = records[k];
        if (ship.player != player || !ship.visible) continue;
        const auto [w, x, y, z] = ship.rotation;
        // The heading of the ship's rotated Z axis in the XZ plane, taken from two entries of the
        // rotation matrix.
        const float yaw =
            drav_core::math::f32_atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y));
        // The missing turn: heading 90 with a yaw of 30 degrees leaves 60. It needs no wrapping,
        // because a full extra turn merely negates the quaternion, which is the same rotation.
        const float theta = heading_degrees * kDegreesToRadians - yaw;
        const float c = drav_core::math::f32_cos(theta / 2.0f);
        const float s = drav_core::math::f32_sin(theta / 2.0f);
        // Multiplies by the turn from the left, so it happens about the world's Y axis and pitch
        // and roll are kept. The components on the right are copies, so overwriting the rotation
        // is harmless.
        ship.rotation = {c * w - s * y, c * x + s * z, c * y + s * w, c * z - s * x};
        return;
    }
}

// Overwrites the record with the same player and returns true. If there is none it returns false
// and adds nothing, so count and order stay as they were.
bool InterpolatedWorldFrame::replace_ship_from_same_process_authority(
    const InterpolatedShipFrame& ship) noexcept {
    for (std::size_t k = 0; k < count; ++k) {
        if (records[k].player == ship.player) {
            records[k] = ship;
            return true;
        }
    }
    return false;
}

// ---- The interpolator ----

const WorldFrame& WorldFrameInterpolator::frame(std::size_t slot) const noexcept {
    // The assert vanishes when NDEBUG is defined, so callers must keep the slot below count_
    // themselves.
    assert(slot < count_ && slots_[slot] && "occupied interpolation slot");
    return *slots_[slot];
}

// Stores a copy in tick order and returns true. A tick already held, or one older than the oldest
// held, is refused before anything is evicted, so a refused frame changes no state.
bool WorldFrameInterpolator::offer(const WorldFrame& offered) noexcept {
    const std::uint64_t t = offered.server_tick();
    if (count_ == 0) {
        slots_[0] = offered;
        count_ = 1;
    } else {
        for (std::size_t i = 0; i < count_; ++i)
            if (frame(i).server_tick() == t) return false;
        if (t < oldest_tick()) return false;
        if (count_ == kInterpolationFrames) {
            for (std::size_t i = 1; i < count_; ++i)
                slots_[i - 1] = std::move(slots_[i]);
            // A moved-from optional still counts as engaged, so the vacated slot has to be emptied
            // explicitly.
            slots_[count_ - 1u].reset();
            --count_;
        }
        // Finds the insertion point from the newest end: offering 13 to 10 and 16 steps past 16
        // and stops at place 1.
        std::size_t place = count_;
        while (place > 0 && frame(place - 1).server_tick() > t)
            --place;
        // Shifts from the back, so each frame is moved before its slot is overwritten.
        for (std::size_t i = count_; i > place; --i)
            slots_[i] = std::move(slots_[i - 1]);
        slots_[place] = offered;
        ++count_;
    }
    // A late frame that lands in the middle does not make the newest one any younger, so it leaves
    // the age alone.
    if (t == newest_tick()) newest_fresh_ = true;

    // Evicting the oldest frame can leave the clock behind everything retained, for instance at
    // 100 when the oldest is now 103. The clock is then given up, counted as a discontinuity and
    // primed again below.
    if (started_ && render_tick_ < static_cast<double>(oldest_tick())) {
        started_ = false;
        first_sample_ = false;
        phase_ = WorldInterpolationPhase::Priming;
        if (discontinuities_ != UINT64_MAX) ++discontinuities_;
    } else if (phase_ == WorldInterpolationPhase::Underrun &&
               render_tick_ < static_cast<double>(t)) {
        // An underrun ends here, as soon as a frame lies ahead of the held clock.
        phase_ = WorldInterpolationPhase::Running;
    }
    prime_if_ready();
    return true;
}

// Starts the clock once the retained frames span the delay, and does nothing while it is already
// running. With a delay of 6, ticks 100 and 103 still prime; 106 completes the span and the clock
// starts at 100.
void WorldFrameInterpolator::prime_if_ready() noexcept {
    if (started_ || count_ == 0) return;
    const std::uint64_t newest = newest_tick();
    const std::uint64_t oldest = oldest_tick();
    const std::uint64_t span = newest > oldest ? newest - oldest : 0;
    if (span < delay_) {
        phase_ = WorldInterpolationPhase::Priming;
        return;
    }
    started_ = true;
    // Cannot wrap below zero, since the span test has shown that newest is at least delay_.
    render_tick_ = static_cast<double>(newest - delay_);
    filtered_valid_ = false;
    playback_rate_ = 1.0;
    phase_ = WorldInterpolationPhase::Running;
    first_sample_ = delay_ != 0;
}

// Moves the clock by one rendered frame. It needs at least one retained frame, which sample checks
// beforehand.
void WorldFrameInterpolator::advance(float frame_seconds) noexcept {
    if (!std::isfinite(frame_seconds) || !(frame_seconds > 0.0f)) return;
    const double newest = static_cast<double>(newest_tick());
    double step = plain_min(static_cast<double>(frame_seconds), kLongestStepSeconds);
    if (delay_ != 0) {
        const double target = static_cast<double>(delay_);
        // The depth this frame presents: the lag once the clock has taken the frame's step at
        // the current rate. Read before the step it is a whole frame deeper, and at ten frames a
        // second (six ticks each, which the frame's world frames also bring) the rate control
        // would settle on presenting the newest frame, one underrun a frame.
        const double lag = newest - (render_tick_ + step * playback_rate_ * tick_rate_);
        // The first measurement starts from the target, so one odd lag after a start does not
        // swing the rate.
        const double previous = filtered_valid_ ? filtered_buffered_ticks_ : target;
        // Smooths over roughly a second: a frame of 0.1 s moves the average a tenth of the way to
        // the new lag.
        filtered_buffered_ticks_ = previous + plain_min(step, 1.0) * (lag - previous);
        filtered_valid_ = true;
        const double error = filtered_buffered_ticks_ - target;
        // Positive when the clock trails too far behind, which speeds playback up; negative slows
        // it down to rebuild the buffer.
        const double sign = error > 0.0 ? 1.0 : (error < 0.0 ? -1.0 : 0.0);
        const double correction =
            clamp(sign * plain_max(std::fabs(error) - kDeadBandTicks, 0.0) * kRateGain,
                  -kRateCorrectionLimit, kRateCorrectionLimit);
        const double wanted = 1.0 + correction;
        const double slew = kRateSlewPerSecond * step;
        // The rate creeps toward the wanted one: a frame of 0.1 s changes it by at most 0.001.
        playback_rate_ += clamp(wanted - playback_rate_, -slew, slew);
        step *= playback_rate_;
    }
    render_tick_ += step * tick_rate_;
    if (render_tick_ > newest) {
        // The clock waits at the newest tick instead of running past it. The phase test makes a
        // long wait count as one underrun, not one for each rendered frame.
        render_tick_ = newest;
        if (phase_ != WorldInterpolationPhase::Underrun) {
            phase_ = WorldInterpolationPhase::Underrun;
            if (underruns_ != UINT64_MAX) ++underruns_;
        }
    }
}

// Finds the last frame at or before the tick and the first at or after it, and blends between
// them. Needs at least one frame, or the index of the last would wrap.
InterpolatedWorldFrame WorldFrameInterpolator::blend_at(double tick) const noexcept {
    std::size_t from = 0;
    bool found_from = false;
    for (std::size_t i = 0; i < count_; ++i) {
        if (static_cast<double>(frame(i).server_tick()) <= tick) {
            from = i;
            found_from = true;
        }
    }
    if (!found_from) from = 0;
    // Stays at the newest frame when the tick lies past it; from is then the newest too, so that
    // frame is shown by itself.
    std::size_t to = count_ - 1u;
    for (std::size_t i = count_; i > 0; --i)
        if (static_cast<double>(frame(i - 1).server_tick()) >= tick) to = i - 1;
    double alpha = 0.0;
    // Equal slots mean an exact hit or a tick outside the buffer. Otherwise the ticks differ, so
    // the division is sound: tick 103 between 100 and 106 gives 0.5, even if a frame for 103 was
    // lost.
    if (from != to) {
        const double a = static_cast<double>(frame(from).server_tick());
        const double b = static_cast<double>(frame(to).server_tick());
        alpha = clamp((tick - a) / (b - a), 0.0, 1.0);
    }
    return interpolate_world(frame(from), frame(to), static_cast<float>(alpha));
}

InterpolatedWorldFrame WorldFrameInterpolator::sample(float frame_seconds) noexcept {
    if (count_ == 0) return {};
    // The age restarts at the first sample after a new newest frame and then grows by the full
    // frame time, without the cap that the clock's step has.
    if (newest_fresh_) {
        newest_age_ = 0.0;
        newest_fresh_ = false;
    } else if (std::isfinite(frame_seconds) && frame_seconds > 0.0f) {
        newest_age_ += static_cast<double>(frame_seconds);
    }
    newest_sampled_ = true;
    prime_if_ready();
    if (!started_) return direct_projection(frame(0));
    if (first_sample_) {
        first_sample_ = false;
        // Frames may have arrived between priming and this first sample, so the clock is set again
        // from the present newest tick and this frame's time is not added. Primed at 100 with a
        // delay of 6, it starts at 106 if the newest is now 112.
        render_tick_ = static_cast<double>(newest_tick() - delay_);
    } else {
        advance(frame_seconds);
    }
    return blend_at(render_tick_);
}

// Answers for a given server tick without moving the clock or changing any state. A lone frame, or
// a tick at or before the oldest, gives the oldest frame as it stands.
std::optional<InterpolatedWorldFrame> WorldFrameInterpolator::sample_authority_tick(
    std::uint64_t tick) const noexcept {
    if (count_ == 0) return std::nullopt;
    if (count_ == 1 || tick <= oldest_tick()) return direct_projection(frame(0));
    const std::uint64_t newest = newest_tick();
    if (tick >= newest) {
        auto out = direct_projection(frame(count_ - 1u));
        // Past the newest frame, positions run on along their velocity for at most three ticks,
        // counted at 60 a second. Ten ticks ahead still gives 0.05 s, so a velocity of 40 moves a
        // ship by 2; rotation and the rest hold.
        const float seconds =
            static_cast<float>(plain_min(tick - newest, kExtrapolationTicks)) / 60.0f;
        for (std::size_t k = 0; k < out.count; ++k)
            for (std::size_t i = 0; i < 3; ++i)
                out.records[k].position[i] += out.records[k].velocity[i] * seconds;
        return out;
    }
    return blend_at(static_cast<double>(tick));
}

WorldInterpolationTelemetry WorldFrameInterpolator::telemetry() const noexcept {
    WorldInterpolationTelemetry t;
    if (count_ > 0) {
        t.oldest_tick = oldest_tick();
        t.latest_tick = newest_tick();
    }
    // Values that do not exist yet stay unset, so a reader can tell them from a real zero.
    if (started_) {
        t.render_tick = render_tick_;
        if (count_ > 0) t.buffered_ticks = static_cast<double>(newest_tick()) - render_tick_;
    }
    // The presented age adds the clock's distance behind the newest tick: 0.02 s old and 6 ticks
    // behind at 60 a second is 0.12 s.
    if (newest_sampled_ && count_ > 0) {
        t.newest_age_seconds = newest_age_;
        if (t.buffered_ticks)
            t.presented_age_seconds = newest_age_ + *t.buffered_ticks / tick_rate_;
    }
    if (filtered_valid_) t.filtered_buffered_ticks = filtered_buffered_ticks_;
    t.underruns = underruns_;
    t.discontinuities = discontinuities_;
    t.playback_rate = playback_rate_;
    t.phase = phase_;
    t.retained_frames = count_;
    return t;
}

// Drops the frames, the clock and the counters, so telemetry starts again from zero as well. The
// delay and the tick rate are kept.
void WorldFrameInterpolator::reset() noexcept {
    for (auto& slot : slots_)
        slot.reset();
    count_ = 0;
    phase_ = WorldInterpolationPhase::Empty;
    started_ = false;
    render_tick_ = 0.0;
    first_sample_ = false;
    filtered_valid_ = false;
    filtered_buffered_ticks_ = 0.0;
    underruns_ = 0;
    discontinuities_ = 0;
    playback_rate_ = 1.0;
    newest_age_ = 0.0;
    newest_fresh_ = false;
    newest_sampled_ = false;
}

}  // namespace drav_client_network::world_interpolation

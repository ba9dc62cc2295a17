/*
 * Drives a staged camera rehearsal and judges the frames it produces. CameraRigRun::plan asks the
 * suite for the next command, then lets follow move the logged state by what the suite's counters
 * say. Those counters grow elsewhere: CockpitResidency::observe counts view cycles and
 * CameraRigMotion::sample collects flight evidence, so a planned view or thrust only leads onward
 * once the resulting frames have been fed back. The run must be started before it plans, and it
 * can pass only from the returning state with its flags accepted. The free functions check painted
 * instruments and choose sites and subjects.
 */
#include "drav_scenarios/camera_rig.h"

#include "drav_scenarios/state_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product::acceptance {

std::uint64_t cockpit_radar_dot_count(std::span<const drav_presentation::UiPaintCommand> paints) {
    // A corner radius of 3 on a 6 by 6 rectangle rounds it into a disc, and the zero outline width
    // keeps outlined shapes out of the count.
    return static_cast<std::uint64_t>(
        std::count_if(paints.begin(), paints.end(), [](const auto& p) {
            return p.kind == drav_presentation::UiPaintKind::Rectangle && p.base.rect.width == 6 &&
                   p.base.rect.height == 6 && p.corner_radius == 3.0f && p.outline_width == 0.0f;
        }));
}

bool any_text_begins_with(std::span<const std::string_view> texts, std::string_view prefix) {
    return std::any_of(texts.begin(), texts.end(),
                       [prefix](std::string_view t) { return t.starts_with(prefix); });
}

// One NO SIGNAL text vetoes the whole set, even when the other labels are present. Otherwise
// shield, armour and capacitor labels must all be there, with at least one of the two rocket
// labels.
bool cockpit_texts_live(std::span<const std::string_view> texts) {
    if (any_text_begins_with(texts, "NO SIGNAL")) return false;
    return any_text_begins_with(texts, "SHIELD ") && any_text_begins_with(texts, "ARMOR ") &&
           any_text_begins_with(texts, "CAP ") &&
           (any_text_begins_with(texts, "KINETIC RKT") || any_text_begins_with(texts, "EMP RKT"));
}

// An empty result means the sight is where it belongs; otherwise the returned view points at a
// string literal, so it stays valid after the call.
std::optional<std::string_view> check_cannon_sight(
    std::span<const drav_presentation::UiPaintCommand> paints, std::int32_t pixel_x,
    std::int32_t pixel_y) {
    const auto sight = std::find_if(paints.begin(), paints.end(),
                                    [](const auto& p) { return p.base.key == kCannonSightKey; });
    if (sight == paints.end()) return "missing published cannon sight";
    const auto& rect = sight->base.rect;
    // The match is exact, with no tolerance: a sight rectangle at x 100, y 200 fits only pixel
    // 152, 154. Widening to 64 bits keeps the offsets from overflowing at the ends of the 32-bit
    // range.
    if (static_cast<std::int64_t>(rect.x) + 52 != pixel_x ||
        static_cast<std::int64_t>(rect.y) - 46 != pixel_y)
        return "published cannon sight lags the current hull/camera";
    return std::nullopt;
}

// A long frame moves the clock by at most 0.1, so a 2 second stall cannot jump over a stage of the
// timeline. Negative and non-finite deltas leave the clock where it was.
float camera_rig_clock(float elapsed, float delta) noexcept {
    const float step = std::isfinite(delta) ? std::clamp(delta, 0.0f, 0.1f) : 0.0f;
    return elapsed + step;
}

// The upper bounds are exclusive: 3.6 already belongs to the row that ends at 5.2. A negative or
// non-finite time counts as 0 and gives the first row. From 7.4 on the result is empty, which is
// how the callers learn that the timed part has ended.
std::optional<CameraRigStage> camera_rig_stage(float elapsed) noexcept {
    const float t = std::isfinite(elapsed) && elapsed > 0.0f ? elapsed : 0.0f;
    if (t < 0.4f) return CameraRigStage{2, 500, false, false};
    if (t < 3.6f) return CameraRigStage{3, 500, true, false};
    if (t < 5.2f) return CameraRigStage{4, 500, false, false};
    if (t < 5.7f) return CameraRigStage{0, 0, false, false};
    if (t < 6.2f) return CameraRigStage{5, 500, false, false};
    if (t < 7.0f) return CameraRigStage{6, 0, false, true};
    if (t < 7.4f) return CameraRigStage{0, 0, false, false};
    return std::nullopt;
}

// Twelve qualifying frames in a row are needed for each half of a cycle, cockpit first and chase
// second when expects_chase is false. A single frame of the wrong view throws the streak away. Ten
// full cycles therefore take at least 240 frames, after which calls do nothing.
std::optional<std::string> CockpitResidency::observe(bool cockpit_frame, bool chase_frame,
                                                     std::uint64_t panels) {
    if (cycles >= 10) return std::nullopt;
    const bool qualifies = expects_chase ? chase_frame : cockpit_frame;
    if (!qualifies) {
        held = 0;
        return std::nullopt;
    }
    if (++held < 12) return std::nullopt;
    held = 0;
    if (!expects_chase) {
        expects_chase = true;
        // The cycle number grows only after the chase half, so adding 1 here gives both lines of a
        // cycle the same number.
        return fmt::format(
            "[camera] cockpit residency cycle={} view=cockpit panels={} validatedFrames=12",
            cycles + 1, panels);
    }
    expects_chase = false;
    ++cycles;
    return fmt::format(
        "[camera] cockpit residency cycle={} view=chase panels={} validatedFrames=12", cycles,
        panels);
}

// Picks the site nearest the middle of the grid by squared distance, which orders sites as the
// true distance would without a root. On a 10 by 10 grid the middle is 5, 5, so a site at 4, 5
// scores 1 and beats one at 7, 5 with 4. On a tie the earlier site stays; no sites gives no
// result.
std::optional<std::size_t> choose_proof_site(std::span<const ProofSite> sites,
                                             std::uint32_t columns, std::uint32_t rows) noexcept {
    const std::int64_t cx = columns / 2;
    const std::int64_t cz = rows / 2;
    std::optional<std::size_t> best;
    std::int64_t best_distance = 0;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        // The unsigned column is widened before the subtraction, so a site left of the middle
        // gives a small negative number rather than a huge positive one.
        const std::int64_t dx = static_cast<std::int64_t>(sites[i].column) - cx;
        const std::int64_t dz = static_cast<std::int64_t>(sites[i].row) - cz;
        const std::int64_t d = dx * dx + dz * dz;
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// Finds the smallest subject above current, or wraps to the lowest when there is none; the list
// may be unsorted and hold duplicates. With 9, 2 and 5, current 5 gives 9 and current 9 gives 2. A
// result equal to current means there is nobody else, so nothing is returned.
std::optional<std::uint8_t> next_observer_subject(std::span<const std::uint8_t> subjects,
                                                  std::uint8_t current) noexcept {
    if (subjects.empty()) return std::nullopt;
    std::optional<std::uint8_t> after;
    std::uint8_t lowest = subjects.front();
    for (const std::uint8_t s : subjects) {
        lowest = std::min(lowest, s);
        if (s > current && (!after || s < *after)) after = s;
    }
    const std::uint8_t next = after.value_or(lowest);
    if (next == current) return std::nullopt;
    return next;
}

// Adds one published frame to the motion evidence and gives a verdict only on the last sample. An
// empty result means either that more samples are needed or that the run passed, so passed tells
// them apart. The early returns come before any field is written: a rejected frame neither counts
// as a sample nor becomes previous_frame.
std::optional<std::string> CameraRigMotion::sample(
    std::uint64_t frame, const std::expected<MotionPlacement, std::string_view>& placement,
    const std::array<float, 3>& position, const std::array<float, 3>& forward,
    const std::array<float, 3>& velocity) {
    auto& e = *this;
    if (e.samples >= kSamples) return std::string("motion evidence previously failed");
    if (previous_sample && previous_frame == frame) return std::string("duplicate published frame");
    if (!placement) return std::string(placement.error());
    std::array<float, 3> heading{0.0f, 0.0f, 1.0f};
    const float length =
        std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    // A forward vector too short or not finite cannot be normalised, so the heading falls back to
    // the positive z axis.
    if (std::isfinite(length) && length > 0.0001f) {
        heading = {forward[0] / length, forward[1] / length, forward[2] / length};
    }
    e.panel_error = std::max(e.panel_error, placement->panel_deviation);
    const std::uint32_t live = placement->speed;
    if (!first_sample) {
        first_sample = true;
        first_position = position;
        first_heading = heading;
        live_speed = live;
    } else {
        if (live != live_speed) e.live_speed_changed = true;
        const float dx = position[0] - first_position[0];
        const float dy = position[1] - first_position[1];
        const float dz = position[2] - first_position[2];
        // Distance is the farthest point reached from the first sample, so flying out and back
        // does not cancel the travel.
        e.distance = std::max(e.distance, std::sqrt(dx * dx + dy * dy + dz * dz));
        // Rounding can push the dot product of two unit vectors slightly past 1, hence the clamp.
        // The smallest cosine is kept, which stands for the widest turn.
        const float cosine =
            std::clamp(heading[0] * first_heading[0] + heading[1] * first_heading[1] +
                           heading[2] * first_heading[2],
                       -1.0f, 1.0f);
        e.heading_cosine = std::min(e.heading_cosine, cosine);
    }
    e.speed = std::max(e.speed, std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] +
                                          velocity[2] * velocity[2]));
    e.head_clearance = std::min(e.head_clearance, placement->head_clearance);
    ++e.samples;
    previous_sample = true;
    previous_frame = frame;
    if (e.samples < kSamples) return std::nullopt;
    // 0.9659258 is the cosine of 15 degrees, so the heading must have swung at least that far from
    // the first one at some sample.
    if (e.speed >= 1.0f && e.distance >= 3.0f && e.heading_cosine <= 0.9659258f &&
        e.live_speed_changed) {
        passed = true;
        return std::nullopt;
    }
    return std::string("insufficient authoritative travel, turn or live speed change");
}

// The phase comes from the suite's own counters and not from the state of CameraRigRun: the
// timeline first, then the ten residency cycles, then motion. An earlier phase that is still open
// hides the later ones.
CameraRigCommand CameraRigAcceptance::plan(float delta) noexcept {
    elapsed = camera_rig_clock(elapsed, delta);
    if (const auto stage = camera_rig_stage(elapsed)) {
        CameraRigCommand c;
        c.view = stage->view;
        c.cannon_pitch = stage->cannon_pitch;
        // The move is requested on each frame of its stage until relocated is set.
        c.relocate = stage->relocate && !relocated;
        c.cycle_observer = stage->cycle_observer;
        return c;
    }
    CameraRigCommand c;
    if (residency.cycles < 10) {
        // View 4 is asked for while observe waits for cockpit frames and view 0 while it waits for
        // chase frames, so the view flips as soon as a half cycle completes.
        c.view = residency.expects_chase ? 0 : 4;
        c.cannon_pitch = residency.expects_chase ? 0 : 500;
        return c;
    }
    c.view = 4;
    if (motion.passed) {
        // After the motion has passed, view 4 is held until a second has built up on the same
        // limited clock; only then does the command return to view 0.
        post_motion_hold = camera_rig_clock(post_motion_hold, delta);
        if (post_motion_hold >= 1.0f) {
            c.view = 0;
            c.cannon_pitch = 0;
        }
        return c;
    }
    const auto samples = motion.samples;
    // The manoeuvre is paced by accepted samples, not by time: samples 0 to 59 climb, 60 to 149
    // fly forward with yaw 1, and the rest turn the other way. Once the samples are full without a
    // pass, no thrust is given.
    if (samples < 60) {
        c.vertical_thrust = true;
    } else if (samples < CameraRigMotion::kSamples) {
        c.forward = 1;
        c.yaw = samples < 150 ? 1 : -1;
    }
    return c;
}

std::string_view state_name(CameraRigState state) noexcept {
    switch (state) {
        case CameraRigState::Waiting:
            return "waiting";
        case CameraRigState::Views:
            return "views";
        case CameraRigState::Residency:
            return "residency";
        case CameraRigState::Motion:
            return "motion";
        case CameraRigState::Returning:
            return "returning";
        case CameraRigState::Passed:
            return "passed";
        case CameraRigState::Failed:
            return "failed";
    }
    return "unknown";
}

bool CameraRigRun::set_state(drav_host_api::LogSink& log, CameraRigState next) {
    const CameraRigState previous = state_;
    // The state changes before the line is written, so a false result still leaves the run in the
    // new state.
    state_ = next;
    return drav_scenarios::write_state_line(log, "camera-rig", state_name(previous),
                                            state_name(next));
}

bool CameraRigRun::start(drav_host_api::LogSink& log) {
    if (state_ != CameraRigState::Waiting) return false;
    suite_.elapsed = 0.0f;
    return set_state(log, CameraRigState::Views);
}

// Passed and Returning still yield commands. The suite plans first because follow reads the clock
// that this call has just advanced; a state line that fails costs the caller the command.
std::optional<CameraRigCommand> CameraRigRun::plan(drav_host_api::LogSink& log, float delta) {
    if (state_ == CameraRigState::Waiting || state_ == CameraRigState::Failed) return std::nullopt;
    const auto command = suite_.plan(delta);
    if (!follow(log)) return std::nullopt;
    return command;
}

bool CameraRigRun::follow(drav_host_api::LogSink& log) {
    // One move at most a call: each state is entered, and logged, before the next.
    switch (state_) {
        case CameraRigState::Views:
            if (camera_rig_stage(suite_.elapsed)) return true;
            return set_state(log, CameraRigState::Residency);
        case CameraRigState::Residency:
            if (suite_.residency.cycles < 10) return true;
            return set_state(log, CameraRigState::Motion);
        case CameraRigState::Motion:
            if (!suite_.motion.passed) return true;
            return set_state(log, CameraRigState::Returning);
        default:
            return true;
    }
}

bool CameraRigRun::may_pass() const noexcept {
    return state_ == CameraRigState::Returning && camera_rig_may_pass(suite_.flags);
}

// The pass bit is set before the state line is written, so it stays set even if that write returns
// false.
bool CameraRigRun::pass(drav_host_api::LogSink& log) {
    if (!may_pass()) return false;
    suite_.flags |= kCameraRigPassBit;
    return set_state(log, CameraRigState::Passed);
}

void CameraRigRun::fail(drav_host_api::LogSink& log) {
    // Both end states are final: a late failure cannot undo a pass, and a second failure writes no
    // second state line.
    if (state_ == CameraRigState::Passed || state_ == CameraRigState::Failed) return;
    (void)set_state(log, CameraRigState::Failed);
}

}  // namespace drav_game_product::acceptance

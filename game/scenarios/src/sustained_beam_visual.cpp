/*
 * Drives a picture run of a sustained beam through baseline, beam window, hold and passed, and
 * writes a log line for each step. The command side counts the baseline frames and opens the beam
 * window; the advance side then waits for a run of valid beam summaries, sets up a proof camera
 * and holds it while the beam stays valid. Both sides share the state, the frame counter and the
 * staged data, and each state change restarts the counter. The hold passes only after the beam's
 * points have been projected to the screen and logged.
 */
#include "drav_scenarios/sustained_beam_visual.h"

#include "drav_scenarios/state_line.h"

#include <cmath>
#include <limits>

#include "drav_core/float_text.h"

namespace drav_game_product::acceptance::sustained_beam_visual {

namespace {

constexpr std::string_view kTarget = "sustained-beam-visual";

// Stops at the maximum, because a wrap to 0 would make an expired frame limit look fresh again.
std::uint32_t saturating_increment(std::uint32_t value) noexcept {
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

std::string plain(float value) {
    return std::string(drav_core::text::shortest_float(value).view());
}

// Fixed decimals keep small gaps and lengths readable and equally wide in the log.
std::string six(float value) {
    return std::string(drav_core::text::fixed_float(static_cast<double>(value), 6).view());
}

std::string triple(const Vec3& v) {
    return plain(v[0]) + "," + plain(v[1]) + "," + plain(v[2]);
}

std::string pair(const std::array<float, 2>& v) {
    return plain(v[0]) + "," + plain(v[1]);
}

// The result tells whether the sink took the line; the steps of the run treat a refusal as a
// failure.
bool write(drav_host_api::LogSink& log, std::uint32_t level, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, level, kTarget, line).has_value();
}

// A failure line: written at level 3, and the step fails whether or not the sink takes it.
bool fail(drav_host_api::LogSink& log, std::string_view line) {
    (void)write(log, 3, line);
    return false;
}

Vec3 add(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 scaled(const Vec3& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}

drav_presentation::Vec3 point(const Vec3& v) {
    return {v[0], v[1], v[2]};
}

// Rows accumulated from the last column to the first with fused multiply-adds.
std::array<float, 4> transform(const std::array<float, 16>& m, const std::array<float, 4>& p) {
    // The matrix is stored by columns: row r takes elements r, 4 + r, 8 + r and 12 + r, so the
    // last column holds the translation. Changing the nesting can change the rounding of the
    // result.
    std::array<float, 4> out{};
    for (std::size_t r = 0; r < 4; ++r)
        out[r] = std::fma(m[r], p[0],
                          std::fma(m[4 + r], p[1], std::fma(m[8 + r], p[2], m[12 + r] * p[3])));
    return out;
}

// Shared by the two failure lines that report a summary, so both give the measured values in the
// same order.
std::string values_tail(const BeamSummary& s) {
    return "activeBeams=" + std::to_string(s.visible_beams) + " visualGap=" + six(visual_gap(s)) +
           " length=" + six(s.length) + " contactTarget=" + std::to_string(contact_target(s));
}

}  // namespace

std::string_view profile_word(bool no_contact) noexcept {
    return no_contact ? "no-contact" : "contact";
}

// Any value other than 1 or 2 is named side, and proof_camera likewise falls back to the side
// position.
std::string_view view_word(std::uint8_t view) noexcept {
    switch (view) {
        case 1:
            return "oblique";
        case 2:
            return "gameplay";
        default:
            return "side";
    }
}

// The distance between where the beam is drawn to start and the muzzle; 0 means that they
// coincide.
float visual_gap(const BeamSummary& s) noexcept {
    const float dx = s.beam_start[0] - s.muzzle[0];
    const float dy = s.beam_start[1] - s.muzzle[1];
    const float dz = s.beam_start[2] - s.muzzle[2];
    return std::sqrt(std::fma(dx, dx, std::fma(dy, dy, dz * dz)));
}

// The value -1 stands for no target, which can't be confused with an unsigned id.
std::int32_t contact_target(const BeamSummary& s) noexcept {
    return s.target ? static_cast<std::int32_t>(*s.target) : -1;
}

// Exactly one beam must be visible, starting at the muzzle within kGapTolerance.
bool is_valid(const BeamSummary& s, bool no_contact, std::uint8_t staged_target) noexcept {
    // Written as a negated comparison so that a NaN gap is rejected too; a plain greater-than test
    // would let it through.
    if (s.visible_beams != 1 || !(visual_gap(s) <= kGapTolerance)) return false;
    // Without contact there must be no target and the beam must have its full length, within the
    // same tolerance.
    if (no_contact) return !s.target && std::fabs(s.length - kNoContactLength) <= kGapTolerance;
    // An empty target never equals an id, so a beam that hits nothing fails here.
    return s.target == staged_target;
}

// Builds the camera from the muzzle's own axes, so the picture keeps its framing however the ship
// is turned. Only the field of view is taken from the base, except in the gameplay view, which
// returns the base unchanged.
drav_presentation::Camera proof_camera(bool no_contact, std::uint8_t view, const BeamSummary& s,
                                       const drav_presentation::Camera& base) {
    if (view == static_cast<std::uint8_t>(View::Gameplay)) return base;
    const Vec3& d = s.up;
    const Vec3& v = s.forward;
    // Up cross forward, in the same order as the staging uses for its sideways offset. The two
    // must not be parallel, since the result is divided by its length below.
    const Vec3 cross{d[1] * v[2] - d[2] * v[1], d[2] * v[0] - d[0] * v[2],
                     d[0] * v[1] - d[1] * v[0]};
    const float length = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    const Vec3 side = scaled(cross, 1.0f / length);
    const Vec3& m = s.muzzle;
    Vec3 eye{};
    Vec3 target{};
    if (no_contact) {
        // The long beam is framed around its middle: for length 100 the camera aims 50 ahead of
        // the muzzle from 390 to the side. This case comes first, so side and oblique give the
        // same picture without contact.
        const Vec3 centre = add(m, scaled(v, s.length / 2.0f));
        eye = add(add(centre, scaled(side, 390.0f)), scaled(d, 25.0f));
        target = centre;
    } else if (view == static_cast<std::uint8_t>(View::Oblique)) {
        // Stands 9 behind the muzzle, 12 to the side and 5 above, looking at a point 8 ahead along
        // the beam.
        eye = add(add(add(m, scaled(side, 12.0f)), scaled(d, 5.0f)), scaled(v, -9.0f));
        target = add(m, scaled(v, 8.0f));
    } else {
        // Further to the side and almost level with the muzzle, so the beam runs across the
        // picture.
        eye = add(add(add(m, scaled(side, 17.0f)), scaled(d, 4.0f)), scaled(v, -1.5f));
        target = add(m, scaled(v, 8.0f));
    }
    drav_presentation::Camera camera;
    camera.eye = point(eye);
    camera.target = point(target);
    camera.vertical_fov_degrees = base.vertical_fov_degrees;
    camera.near_clip = 0.1f;
    camera.far_clip = 2600.0f;
    return camera;
}

// Gives the pixel positions of the muzzle, the beam's end and the ship's centre, in the order
// report_projection labels them.
std::optional<std::array<std::array<float, 2>, 3>> project(
    const BeamSummary& s, const drav_host_api::PresentationSurfaceSnapshot& surface) {
    const Vec3 points[3] = {s.muzzle, add(s.muzzle, scaled(s.forward, s.length)), s.ship_centre};
    const float width = static_cast<float>(surface.drawable_width);
    const float height = static_cast<float>(surface.drawable_height);
    std::array<std::array<float, 2>, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto e =
            transform(surface.view_matrix, {points[i][0], points[i][1], points[i][2], 1.0f});
        const auto clip = transform(surface.projection_matrix, e);
        // The division below needs a positive w. A point behind the camera or a NaN voids the
        // whole result, as a partial set would be no use.
        if (!(clip[3] > kSmallestClipW)) return std::nullopt;
        // Maps -1 to 1 onto 0 to the drawable size: clip x 0.5 with w 1 on a width of 1920 gives
        // 1440. The y axis isn't flipped, so clip y of +1 lands at the full height.
        out[i] = {(clip[0] / clip[3] + 1.0f) * 0.5f * width,
                  (clip[1] / clip[3] + 1.0f) * 0.5f * height};
    }
    return out;
}

// False means either that a point couldn't be projected or that the sink refused the line.
bool report_projection(drav_host_api::LogSink& log, bool no_contact, std::uint8_t view,
                       const BeamSummary& summary,
                       const drav_host_api::PresentationSurfaceSnapshot& surface) {
    const auto screen = project(summary, surface);
    if (!screen) return false;
    const std::string line = "[sustained-beam-visual] phase=projection profile=" +
                             std::string(profile_word(no_contact)) +
                             " view=" + std::string(view_word(view)) +
                             " source=" + pair((*screen)[0]) + " contact=" + pair((*screen)[1]) +
                             " shipCentre=" + pair((*screen)[2]);
    return write(log, 1, line);
}

std::string authority_staged_line(bool no_contact, std::uint8_t owner, std::uint8_t target,
                                  const Vec3& origin) {
    return "[sustained-beam-visual] phase=authority-staged profile=" +
           std::string(profile_word(no_contact)) + " source=" + std::to_string(owner) +
           " target=" + std::to_string(target) + " muzzle=" + triple(origin) + " realActors=true";
}

std::string baseline_line(bool no_contact, std::uint8_t view, const Vec3& origin) {
    return "[sustained-beam-visual] phase=baseline-ready profile=" +
           std::string(profile_word(no_contact)) + " view=" + std::string(view_word(view)) +
           " muzzle=" + triple(origin);
}

// The gap, length, target and beam count come from the summary, while widthScale is fixed text.
std::string beam_window_line(bool no_contact, std::uint8_t view, const BeamSummary& s) {
    return "[sustained-beam-visual] phase=beam-window profile=" +
           std::string(profile_word(no_contact)) + " view=" + std::string(view_word(view)) +
           " muzzle=" + triple(s.muzzle) + " beam=" + triple(s.beam_start) +
           " visualGap=" + six(visual_gap(s)) + " widthScale=1.000000 length=" + six(s.length) +
           " contactTarget=" + std::to_string(contact_target(s)) +
           " activeBeams=" + std::to_string(s.visible_beams);
}

std::string stability_timeout_line(const BeamSummary& s) {
    return "[sustained-beam-visual] failed reason=beam-stability-timeout " + values_tail(s);
}

std::string invalid_hold_line(const BeamSummary& s) {
    return "[sustained-beam-visual] failed reason=invalid-presentation phase=hold " +
           values_tail(s);
}

std::string passed_line(bool no_contact, std::uint8_t view) {
    return "[sustained-beam-visual] phase=passed profile=" + std::string(profile_word(no_contact)) +
           " view=" + std::string(view_word(view));
}

std::string_view state_name(BeamState state) noexcept {
    switch (state) {
        case BeamState::Baseline:
            return "baseline";
        case BeamState::BeamWindow:
            return "beam-window";
        case BeamState::Hold:
            return "hold";
        case BeamState::Passed:
            return "passed";
    }
    return "unknown";
}

// The counter restarts here, so each state's frame limit is measured from its own start. As the
// state is changed before the write, a refused line leaves the new state in place.
bool SustainedBeamRun::set_state(drav_host_api::LogSink& log, BeamState next) {
    const BeamState previous = state_;
    state_ = next;
    frame_counter_ = 0;
    return drav_scenarios::write_state_line(log, "sustained-beam-visual", state_name(previous),
                                            state_name(next));
}

// Returns true during the beam window and the hold, false in the other states, and empty when a
// line couldn't be logged.
std::optional<bool> SustainedBeamRun::command(drav_host_api::LogSink& log,
                                              const StagedBeam& staged) {
    // Replaced on every call, so advance checks the beam against the latest staged target.
    staged_ = staged;
    if (state_ == BeamState::BeamWindow || state_ == BeamState::Hold) return true;
    if (state_ == BeamState::Baseline) {
        frame_counter_ = saturating_increment(frame_counter_);
        // The call that completes the baseline still returns false; the first true comes with the
        // next call.
        if (frame_counter_ >= kBaselineFrames) {
            if (!write(log, 1, baseline_line(no_contact_, view_, staged.origin)))
                return std::nullopt;
            if (!set_state(log, BeamState::BeamWindow)) return std::nullopt;
        }
    }
    return false;
}

// During the baseline and after passing there is nothing to check, so the step succeeds without
// touching any counter.
bool SustainedBeamRun::advance(
    drav_host_api::LogSink& log, const std::optional<BeamSummary>& summary,
    const std::optional<drav_presentation::Camera>& current,
    const std::optional<drav_host_api::PresentationSurfaceSnapshot>& surface) {
    if (state_ == BeamState::BeamWindow) return beam_window(log, summary, current);
    if (state_ == BeamState::Hold) return hold(log, summary, surface);
    return true;
}

bool SustainedBeamRun::beam_window(drav_host_api::LogSink& log,
                                   const std::optional<BeamSummary>& summary,
                                   const std::optional<drav_presentation::Camera>& current) {
    frame_counter_ = saturating_increment(frame_counter_);
    if (!summary) {
        // A frame without a summary breaks the run of stable frames, but is tolerated until the
        // frame limit has been passed.
        stable_frames_ = 0;
        if (frame_counter_ > kBeamWindowFrames) return fail(log, kBeamTimeoutLine);
        return true;
    }
    // The beam window and the hold follow a staged baseline, so the staging is there.
    const std::uint8_t target = staged_ ? staged_->target : 0;
    if (staged_ && is_valid(*summary, no_contact_, target)) {
        // Only consecutive valid frames count; a single invalid one starts again from 0.
        stable_frames_ = saturating_increment(stable_frames_);
        if (stable_frames_ >= kStableFrames) {
            if (!write(log, 1, beam_window_line(no_contact_, view_, *summary))) return false;
            // The current camera is needed only at this point, as the base for the first proof
            // camera.
            if (!current) return false;
            proof_camera_ = proof_camera(no_contact_, view_, *summary, *current);
            return set_state(log, BeamState::Hold);
        }
    } else {
        stable_frames_ = 0;
    }
    // A stable run that completes on this frame has already returned above, so passing the limit
    // here means that the beam never settled in time.
    if (stable_frames_ < kStableFrames && frame_counter_ > kBeamWindowFrames)
        return fail(log, stability_timeout_line(*summary));
    return true;
}

bool SustainedBeamRun::hold(
    drav_host_api::LogSink& log, const std::optional<BeamSummary>& summary,
    const std::optional<drav_host_api::PresentationSurfaceSnapshot>& surface) {
    // Stricter than the beam window: one missing or invalid summary during the hold fails the run
    // at once.
    if (!summary) return fail(log, kBeamMissingLine);
    frame_counter_ = saturating_increment(frame_counter_);
    const std::uint8_t target = staged_ ? staged_->target : 0;
    if (!staged_ || !is_valid(*summary, no_contact_, target))
        return fail(log, invalid_hold_line(*summary));
    if (!proof_camera_) return false;
    // The previous proof camera is the base: the field of view stays the beam window's, and the
    // gameplay view keeps that frame's camera for the whole hold.
    proof_camera_ = proof_camera(no_contact_, view_, *summary, *proof_camera_);
    // Reported once, and only from a surface whose camera lies within kEyeMatch of the proof
    // camera. Otherwise the pixel positions would belong to another picture, so the step waits for
    // a later frame.
    if (!projected_ && surface) {
        const auto& eye = proof_camera_->eye;
        const float dx = surface->camera_position[0] - eye.x;
        const float dy = surface->camera_position[1] - eye.y;
        const float dz = surface->camera_position[2] - eye.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) <= kEyeMatch) {
            if (!report_projection(log, no_contact_, view_, *summary, *surface)) return false;
            projected_ = true;
        }
    }
    if (frame_counter_ < kHoldFrames) return true;
    // The hold has run its full length without a matching surface, so the run fails and is not
    // passed without a projection.
    if (!projected_) return false;
    if (!write(log, 1, passed_line(no_contact_, view_))) return false;
    return set_state(log, BeamState::Passed);
}

}  // namespace drav_game_product::acceptance::sustained_beam_visual

// The motion diagnostic, the listener's audio facts and the cannon-pose line: the last steps of
// the world presentation's update.

#include "drav_core/float_text.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace drav_game_product {

using namespace world_presentation;
using drav_protocol::lobby::LobbyPhase;

namespace {

Vec3f diagnostic_sub(const Vec3f& a, const Vec3f& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float norm(const Vec3f& v) noexcept {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
bool diagnostic_finite3(const Vec3f& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Stops at the type's maximum instead of wrapping to 0, so a counter never appears to go
// backwards.
template <class T>
void diagnostic_saturating_increment(T& counter) noexcept {
    if (counter != std::numeric_limits<T>::max()) ++counter;
}

// Reduces the log result to success or failure; the error itself is dropped.
bool write(drav_host_api::LogSink& log, std::string_view target, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, target, line)
        .has_value();
}

drav_core::text::FloatText six(float value) {
    return drav_core::text::fixed_float(value, 6);
}

// Formats into a buffer on the stack: the lines are written without touching the heap.
template <std::size_t N, class... Args>
std::string_view format_line(std::array<char, N>& buffer, fmt::format_string<Args...> format,
                             Args&&... args) {
    const auto result =
        fmt::format_to_n(buffer.data(), buffer.size(), format, std::forward<Args>(args)...);
    // format_to_n reports the length the whole text would have had, so it is capped at the buffer
    // size; a longer line is cut off.
    return {buffer.data(), std::min<std::size_t>(result.size, buffer.size())};
}

}  // namespace

// Compares this frame's ship and camera with the two samples before it and flags jitter, motion
// without a simulation step, step overruns and long frames. The sequence number advances on every
// call, even when nothing can be observed, so it counts calls and not lines.
void WorldPresentation::run_motion_diagnostic(drav_host_api::LogSink& log,
                                              std::optional<drav_host_api::DisplayMetrics> metrics,
                                              float delta) {
    auto& state = motion_diagnostic;
    // 1. The observation.
    std::optional<MotionSample> observation;
    // Without an observation the sample history is cleared further down.
    if (local_player && sampled_world && presented_camera) {
        const auto* ship = sampled_ship::find(&*sampled_world, *local_player);
        // A materializing ship is left out until its tick count reaches 300.
        if (ship != nullptr && sampled_ship::alive(*ship) &&
            (!sampled_ship::materializing(*ship) ||
             sampled_ship::materialization_ticks(*ship) >= 300)) {
            MotionSample sample;
            sample.ship = ship->position;
            sample.velocity = ship->velocity;
            sample.eye = {presented_camera->eye.x, presented_camera->eye.y,
                          presented_camera->eye.z};
            sample.player = *local_player;
            sample.view = camera_view;
            sample.fixed_step = fixed_step;
            sample.fixed_step_count = fixed_step_count;
            // The camera flags rest on this: a cinematic camera, or a view from Cockpit onwards in
            // the enum, moves in ways that would otherwise read as jitter.
            sample.coherent = !deployment_camera && !destruction_camera &&
                              !deployment_camera_eligible && camera_view < CameraView::Cockpit;
            observation = sample;
        }
    }
    // 2. Display metrics and the sequence.
    diagnostic_saturating_increment(state.sequence);
    bool display_changed = false;
    std::uint32_t fw = 0, fh = 0, ww = 0, wh = 0;
    // A change is reported for the first valid metrics and whenever one of the four sizes differs
    // from the stored ones. Invalid metrics leave the stored sizes alone and print as 0x0.
    if (metrics && metrics->is_valid()) {
        fw = metrics->drawable_width;
        fh = metrics->drawable_height;
        ww = metrics->window_width;
        wh = metrics->window_height;
        if (state.metrics_valid && state.framebuffer_width == fw && state.framebuffer_height == fh)
            display_changed = state.window_width != ww || state.window_height != wh;
        else
            display_changed = true;
        state.metrics_valid = true;
        state.framebuffer_width = fw;
        state.framebuffer_height = fh;
        state.window_width = ww;
        state.window_height = wh;
    }
    // 3. Nothing to observe.
    if (!observation || !diagnostic_finite3(observation->ship) ||
        !diagnostic_finite3(observation->velocity) || !diagnostic_finite3(observation->eye)) {
        // Dropping both samples makes the next observation a fresh start, so no step is measured
        // across the gap.
        state.previous.reset();
        state.before_previous.reset();
        return;
    }
    const MotionSample& now = *observation;
    // A delta that is negative or not finite counts as 0 and so cannot raise the frame gap flag.
    const float frame_delta = std::isfinite(delta) && delta > 0.0f ? delta : 0.0f;
    float ship_step = 0, camera_step = 0, ship_camera_step = 0;
    float ship_return = 0, camera_return = 0, ship_camera_return = 0;
    // The order is ship ping-pong, camera ping-pong, ship motion without a step, camera motion
    // without a step, step overrun, frame gap, ship-to-camera ping-pong. The log arguments below
    // pick them by index.
    std::array<bool, 7> flags{};
    std::string_view event = "sample";
    bool write_line = false;
    // A change of player also starts afresh, because the step would otherwise be the distance
    // between two different ships.
    if (!state.previous || state.previous->player != now.player) {
        // 4. A fresh start.
        state.previous = now;
        state.before_previous.reset();
        write_line = true;
    } else {
        // 5. Steps, return errors and flags.
        const MotionSample& prev = *state.previous;
        // The ship as seen from the eye; this shows jitter between the two even when both move
        // smoothly through the world.
        const auto relative = [](const MotionSample& s) { return diagnostic_sub(s.ship, s.eye); };
        ship_step = norm(diagnostic_sub(now.ship, prev.ship));
        camera_step = norm(diagnostic_sub(now.eye, prev.eye));
        ship_camera_step = norm(diagnostic_sub(relative(now), relative(prev)));
        float prev_ship_step = 0, prev_camera_step = 0, prev_ship_camera_step = 0;
        if (state.before_previous) {
            const MotionSample& old = *state.before_previous;
            ship_return = norm(diagnostic_sub(now.ship, old.ship));
            camera_return = norm(diagnostic_sub(now.eye, old.eye));
            ship_camera_return = norm(diagnostic_sub(relative(now), relative(old)));
            prev_ship_step = norm(diagnostic_sub(prev.ship, old.ship));
            prev_camera_step = norm(diagnostic_sub(prev.eye, old.eye));
            prev_ship_camera_step = norm(diagnostic_sub(relative(prev), relative(old)));
            // Ping-pong means two clear steps that end almost where they began. Positions 0, 0.2,
            // 0.01 give steps 0.2 and 0.19 and a return of 0.01, so the flag is set; steady motion
            // 0, 0.2, 0.4 returns 0.4 and is not flagged.
            flags[0] = prev_ship_step >= 0.12f && ship_step >= 0.12f && ship_return <= 0.03f;
            // All three samples must be coherent and share one view, since switching the view
            // moves the camera by itself.
            if (now.coherent && prev.coherent && old.coherent && now.view == prev.view &&
                prev.view == old.view) {
                flags[1] =
                    prev_camera_step >= 0.15f && camera_step >= 0.15f && camera_return <= 0.04f;
                flags[6] = prev_ship_camera_step >= 0.12f && ship_camera_step >= 0.12f &&
                           ship_camera_return <= 0.03f;
            }
        }
        // If no fixed step ran in this frame the ship should have stayed put; 0.002 is the
        // tolerance.
        flags[2] = now.fixed_step && now.fixed_step_count == 0 && ship_step > 0.002f;
        flags[3] = now.fixed_step && now.fixed_step_count == 0 && now.view == prev.view &&
                   now.coherent && prev.coherent && camera_step > 0.002f;
        flags[4] = now.fixed_step && now.fixed_step_count > 2;
        flags[5] = frame_delta >= 0.035f;
        const bool any = std::find(flags.begin(), flags.end(), true) != flags.end();
        // Read before the increment so that the 64th anomaly is still written: it sees 63 here.
        // Later ones see 64 and no longer cause a line by themselves, which limits the log volume.
        const std::uint32_t count_before = state.anomalies;
        if (any && state.anomalies < 64) ++state.anomalies;
        // The older sample must be saved before the newer one is overwritten. prev refers to
        // state.previous, so after these two lines it reads as the current sample.
        state.before_previous = state.previous;
        state.previous = now;
        if (any) event = "anomaly";
        // 6. When to write.
        write_line = state.sequence % 120 == 0 || display_changed || (any && count_before < 64);
    }
    if (!write_line) return;
    const auto b = [](bool v) { return v ? "true" : "false"; };
    // Prints -1 when there is no fixed step, to tell that apart from a fixed-step frame that ran 0
    // steps.
    const int fixed_steps = now.fixed_step ? now.fixed_step_count : -1;
    std::array<char, 2048> buffer;
    // The number texts are temporaries whose views last until the end of this statement, so they
    // must be made inside the call.
    const std::string_view line = format_line(
        buffer,
        "[motion-diagnostic] schema=drav-motion-diagnostic-v1 event={} sequence={} source={} "
        "owner={} fixedSteps={} scene={} deltaMs={} framebuffer={}x{} logicalWindow={}x{} "
        "displayChanged={} cameraCoherent={} shipPingPong={} cameraPingPong={} "
        "zeroStepShipMotion={} zeroStepCameraMotion={} fixedStepOverrun={} frameGap={} "
        "shipStep={} cameraStep={} shipReturnError={} cameraReturnError={} ship={},{},{} "
        "velocity={},{},{} camera={},{},{} shipCameraPingPong={} shipCameraStep={} "
        "shipCameraReturnError={}",
        event, state.sequence, now.fixed_step ? "same-process-authority" : "remote-interpolated",
        now.player, fixed_steps, camera_view_label(now.view),
        drav_core::text::fixed_float(static_cast<double>(frame_delta) * 1000.0, 3).view(), fw, fh,
        ww, wh, b(display_changed), b(now.coherent), b(flags[0]), b(flags[1]), b(flags[2]),
        b(flags[3]), b(flags[4]), b(flags[5]), six(ship_step).view(), six(camera_step).view(),
        six(ship_return).view(), six(camera_return).view(), six(now.ship[0]).view(),
        six(now.ship[1]).view(), six(now.ship[2]).view(), six(now.velocity[0]).view(),
        six(now.velocity[1]).view(), six(now.velocity[2]).view(), six(now.eye[0]).view(),
        six(now.eye[1]).view(), six(now.eye[2]).view(), b(flags[6]), six(ship_camera_step).view(),
        six(ship_camera_return).view());
    (void)write(log, "motion-diagnostic", line);
}

// Estimates the listener's velocity from how far the camera eye moves between samples at least
// 0.05 s apart, then publishes it as a fact. During a replay up to two fly-by facts follow, so a
// call yields three at most.
void WorldPresentation::run_listener(float delta) {
    // Cleared before any return, so a call that stops early publishes nothing.
    listener_fact_count = 0;
    auto& l = listener;
    // Outside play the state is unprimed, and the next valid call starts from the eye of that
    // moment rather than measuring a leap from an old one.
    if (!presented_camera || !lobby || lobby->phase() != LobbyPhase::Playing) {
        l.primed = false;
        l.velocity = {};
        l.accumulator = 0.0f;
        return;
    }
    const Vec3f eye{presented_camera->eye.x, presented_camera->eye.y, presented_camera->eye.z};
    l.accumulator += std::isfinite(delta) ? std::max(delta, 0.0f) : 0.0f;
    // The first eye has nothing to be compared with, so it is only stored and no fact goes out.
    if (!l.primed) {
        l.primed = true;
        l.eye = eye;
        return;
    }
    // An accumulator of 0.07 gives an interval of 0.07 and leaves 0.02. After a stall of 0.3 the
    // interval is capped at 0.1 and the remainder at 0.05.
    if (l.accumulator >= 0.05f) {
        l.interval = std::min(l.accumulator, 0.1f);
        l.accumulator = std::min(std::max(l.accumulator - 0.05f, 0.0f), 0.05f);
        const Vec3f moved = diagnostic_sub(eye, l.eye);
        l.eye = eye;
        const float squared = moved[0] * moved[0] + moved[1] * moved[1] + moved[2] * moved[2];
        // 6400 is 80 squared: a longer move between samples is treated as a cut, not as motion.
        // The velocity is zeroed and this call publishes no facts.
        if (!std::isfinite(squared) || squared > 6400.0f) {
            l.velocity = {};
            return;
        }
        const float over = std::max(l.interval, 0.001f);
        Vec3f velocity{moved[0] / over, moved[1] / over, moved[2] / over};
        const float speed = norm(velocity);
        // Scales the vector down and keeps its direction. A move of 60 in 0.05 s is a speed of
        // 1200, so each component is halved.
        if (speed > 600.0f)
            velocity = {velocity[0] * 600.0f / speed, velocity[1] * 600.0f / speed,
                        velocity[2] * 600.0f / speed};
        l.velocity = velocity;
        diagnostic_saturating_increment(l.samples);
    }
    // The access to playback in the loop below relies on this test having found a value.
    const bool replaying = camera_view == CameraView::Replay && playback.has_value();
    FlyByFact fact;
    fact.kind = 1;
    fact.values = {l.interval, 0.0f, 0.0f, 0.0f};
    fact.slot = 1;
    // The stamp grows only with a new measurement, so facts sent between samples repeat the last
    // velocity under the same stamp.
    fact.stamp = l.samples;
    fact.flags = replaying ? 3 : 1;
    fact.position = eye;
    fact.velocity = l.velocity;
    listener_facts[listener_fact_count++] = fact;
    if (!replaying) return;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& flyby = playback->flybys[i];
        if (!flyby.present) continue;
        FlyByFact f;
        f.kind = static_cast<std::uint8_t>(2 + i);
        // Negative ids are treated as 0 before 1 is added, so slots start at 1: id 4 becomes 5 and
        // id -1 becomes 1.
        f.slot = static_cast<std::uint64_t>(std::max(flyby.id, 0)) + 1;
        f.stamp = 0;
        f.flags = 1;
        f.position = flyby.position;
        f.velocity = flyby.velocity;
        listener_facts[listener_fact_count++] = f;
    }
}

// Writes one line for the first ship whose cannon is visibly pitched, then does nothing more.
// False means only that the write failed; having nothing to log is true.
bool WorldPresentation::log_cannon_pose(drav_host_api::LogSink& log) {
    if (cannon_pose_logged || !sampled_world) return true;
    for (const auto& ship : sampled_world->ships()) {
        const float pitch = sampled_ship::cannon_pitch(ship);
        // The negated comparison also skips a NaN pitch.
        if (!(std::fabs(pitch) >= 0.01f)) continue;
        std::array<char, 512> buffer;
        const std::string_view line = format_line(
            buffer, "[world-presentation] arena={} event=cannon-pose player={} radians={}",
            arena_name ? std::string_view(*arena_name) : std::string_view("unknown"),
            ship.player.value, drav_core::text::shortest_float(pitch).view());
        if (!write(log, "world-presentation", line)) return false;
        // Set only after a successful write, so a failed line can be tried again on a later call.
        cannon_pose_logged = true;
        return true;
    }
    return true;
}

}  // namespace drav_game_product

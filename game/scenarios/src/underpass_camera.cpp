/*
 * Flies a ship back and forth along an underpass route in four camera views and checks the camera
 * on each observed frame. The route becomes a list of points and a list of indices into it;
 * advance moves the ship along those indices, and observe judges the resulting frame and closes
 * waypoints. After arm, and again after each change of view, observe_authoritative_rebase_position
 * must report Reached before the ship moves. Log lines collect in pending, while
 * UnderpassCameraRun turns the suite's flags into logged states.
 */
#include "drav_scenarios/underpass_camera.h"

#include "arena_data/tables.h"
#include "drav_core/float_text.h"
#include "drav_scenarios/state_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product {

namespace acceptance {

namespace {

std::array<float, 2> horizontal_unit(const Point3& from, const Point3& to) {
    const float dx = to[0] - from[0];
    const float dz = to[2] - from[2];
    // The floor avoids a division by zero: points with the same x and z give a zero direction
    // rather than NaN.
    const float length = std::max(std::sqrt(dx * dx + dz * dz), 0.001f);
    return {dx / length, dz / length};
}

std::string position_text(const Point3& p) {
    return fmt::format("{},{},{}", drav_core::text::shortest_float(p[0]).view(),
                       drav_core::text::shortest_float(p[1]).view(),
                       drav_core::text::shortest_float(p[2]).view());
}

}  // namespace

// Keeps the order and count of the arena's boxes, so an index from camera_collision also fits the
// arena's own list.
std::vector<UnderpassCollisionBox> underpass_collision_boxes(
    const arena_data::PreparedArenaData& arena) {
    std::vector<UnderpassCollisionBox> boxes;
    boxes.reserve(arena.collision_boxes.size());
    for (const auto& box : arena.collision_boxes) {
        UnderpassCollisionBox b;
        b.id = box.id;
        b.centre = {static_cast<float>(box.center_x), static_cast<float>(box.center_y),
                    static_cast<float>(box.center_z)};
        b.half = {static_cast<float>(box.half_extent_x), static_cast<float>(box.half_extent_y),
                  static_cast<float>(box.half_extent_z)};
        // Only ramps take over the slope axes, since camera_collision treats a box with a nonzero
        // slope as having a slanted top.
        if (box.kind == arena_data::ArenaCollisionKind::Ramp) {
            b.slope_x = box.slope_axis_x;
            b.slope_z = box.slope_axis_z;
        }
        boxes.push_back(b);
    }
    return boxes;
}

// Adds one point 90 units outside each end, level with that end and in line with the outermost
// leg, so the flight starts and finishes beyond the route. A route of 4 points gives 6; fewer than
// 2 give an empty list, as there is no direction to extend.
std::vector<Point3> underpass_path_points(std::span<const Point3> route) {
    std::vector<Point3> out;
    if (route.size() < 2) return out;
    const auto first = horizontal_unit(route[0], route[1]);
    const auto last = horizontal_unit(route[route.size() - 2], route[route.size() - 1]);
    out.push_back({route[0][0] - 90.0f * first[0], route[0][1], route[0][2] - 90.0f * first[1]});
    out.insert(out.end(), route.begin(), route.end());
    const Point3& end = route.back();
    out.push_back({end[0] + 90.0f * last[0], end[1], end[2] + 90.0f * last[1]});
    return out;
}

// Builds the visiting order as indices, with the middle point n / 2 as the turning place. For n =
// 6 it is 0 1 2 3, 2 1 0, 1 2 3 4 5, 4 3, 4 5. That makes three trips through the middle, two of
// which turn round there, and finish_view relies on these numbers.
std::vector<std::size_t> underpass_traversal(std::size_t n) {
    std::vector<std::size_t> path;
    if (n < 2) return path;
    const std::size_t m = n / 2;
    for (std::size_t i = 0; i <= m; ++i)
        path.push_back(i);  // in from A
    // The decrement sits in the condition so that the unsigned index can reach 0 without wrapping;
    // the first value pushed is m - 1, so the middle is not repeated.
    for (std::size_t i = m; i-- > 0;)
        path.push_back(i);  // back out to A
    for (std::size_t i = 1; i < n; ++i)
        path.push_back(i);  // through to B
    for (std::size_t i = n - 1; i-- > m;)
        path.push_back(i);  // in from B
    for (std::size_t i = m + 1; i < n; ++i)
        path.push_back(i);  // back out to B
    return path;
}

float turn_heading(float heading, float target) noexcept {
    // fmod leaves a value between -360 and 360, so one correction is enough to get the shorter way
    // round. From 350 to 10 it gives -340, which becomes a turn of +20. The returned heading is
    // not wrapped and may go past 360.
    float difference = std::fmod(target - heading, 360.0f);
    if (difference > 180.0f) difference -= 360.0f;
    if (difference < -180.0f) difference += 360.0f;
    return heading + std::clamp(difference, -kUnderpassTurnDegrees, kUnderpassTurnDegrees);
}

// Returns the index of the first box that holds the camera. Each box is shrunk by 0.05 on every
// side, so a camera that just touches a face is not a hit. A NaN coordinate fails the comparisons
// and hits nothing, which is why observe tests for finite values first.
std::optional<std::size_t> camera_collision(std::span<const UnderpassCollisionBox> boxes,
                                            const Point3& camera) noexcept {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        const float min_x = b.centre[0] - b.half[0] + 0.05f;
        const float max_x = b.centre[0] + b.half[0] - 0.05f;
        const float min_z = b.centre[2] - b.half[2] + 0.05f;
        const float max_z = b.centre[2] + b.half[2] - 0.05f;
        // Boxes with no width or depth also drop out here, because their shrunken minimum exceeds
        // their maximum; the slope division below therefore never meets a zero half extent.
        if (!(camera[0] > min_x && camera[0] < max_x && camera[2] > min_z && camera[2] < max_z))
            continue;
        const float bottom = b.centre[1] - b.half[1];
        float top = b.centre[1] + b.half[1];
        if (b.slope_x != 0 || b.slope_z != 0) {
            float s = 1.0f;
            if (b.slope_x != 0) {
                s = static_cast<float>(b.slope_x) * (camera[0] - b.centre[0]) / b.half[0];
            } else {
                s = static_cast<float>(b.slope_z) * (camera[2] - b.centre[2]) / b.half[2];
            }
            s = std::clamp(s, -1.0f, 1.0f);
            // s runs from -1 at the low edge to 1 at the high edge. With bottom 0, half height 4
            // and the camera halfway from the centre to the high edge, s is 0.5 and the top is 6
            // instead of 8.
            top = bottom + (s + 1.0f) * b.half[1];
        }
        if (camera[1] > bottom + 0.05f && camera[1] < top - 0.05f) return i;
    }
    return std::nullopt;
}

// Accepts 1 to 131072 bytes without control characters, so a line feed or tab anywhere rejects the
// whole text. Other bytes from 0x80 up pass, which keeps UTF-8 letters.
bool loggable_line(std::string_view line) noexcept {
    if (line.empty() || line.size() > 131072) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters.
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 32 || c == 127) return false;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < line.size()) {
            const auto next = static_cast<unsigned char>(line[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// Names the view number reported by a frame. This numbering differs from the suite's own view
// index, which view_name handles.
std::string_view match_view_name(std::uint8_t view) noexcept {
    static constexpr std::array<std::string_view, 7> kNames{
        "Player", "CloseChase", "Target", "Tactical", "Cockpit", "Observer", "Replay"};
    return view < kNames.size() ? kNames[view] : std::string_view("Unknown");
}

namespace {

bool finite3(const Point3& p) noexcept {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

float distance3(const Point3& a, const Point3& b) noexcept {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The yaw (degrees) of the horizontal direction from `from` to `to`.
float segment_yaw(const Point3& from, const Point3& to) noexcept {
    return std::atan2(to[0] - from[0], to[2] - from[2]) * 57.29578f;
}

// The difference from `heading` to `target`, taken in −180 to 180 degrees.
float heading_difference(float heading, float target) noexcept {
    float difference = std::fmod(target - heading, 360.0f);
    if (difference > 180.0f) difference -= 360.0f;
    if (difference < -180.0f) difference += 360.0f;
    return difference;
}

std::string view_name(std::uint8_t view) {
    // The suite has views 0 to 3; the clamp keeps a larger value inside the table.
    return std::string(kUnderpassViewNames[std::min<std::size_t>(view, 3)]);
}

}  // namespace

}  // namespace acceptance

// Resets the suite to its first view and queues the opening lines. It needs at least 4 route
// points, which become at least 6 path points.
bool UnderpassCameraAcceptance::arm(const acceptance::UnderpassArming& underpass) {
    if (underpass.volume_index >= underpass.volume_count || !underpass.bidirectional ||
        underpass.route.size() < 4) {
        return false;
    }
    // The lists are built in locals first, so a refused call leaves the members as they were.
    auto next_points = acceptance::underpass_path_points(underpass.route);
    auto next_path = acceptance::underpass_traversal(next_points.size());
    if (next_path.size() < 2) return false;
    arena_id = std::string(underpass.arena_id);
    points = std::move(next_points);
    path = std::move(next_path);
    volume_index = underpass.volume_index;
    view = 0;
    passed = false;
    start_view();
    // start_view has just set a hold. Clearing it lets the first view move as soon as the rebase
    // is reached, while later views hold at the start first.
    pause_frames = 0;
    pending.push_back(fmt::format(
        "[underpass-camera] armed scenario=view-suite-v2 arena={} underpass={} volume={} "
        "bidirectional=true views=chase,target-focus,tactical,spectator",
        underpass.arena_id, underpass.underpass_id, underpass.volume_id));
    pending.push_back("[underpass-camera] view-armed view=chase");
    return true;
}

// Clears all that finish_view judges and puts the ship back at the first point. It reads path[0]
// and path[1], so the path must hold two entries. Dropping previous_camera keeps the jump between
// views out of max_step.
void UnderpassCameraAcceptance::start_view() {
    position = 0;
    progress = 0.0f;
    heading = acceptance::segment_yaw(points[path[0]], points[path[1]]);
    samples = 0;
    unsafe = 0;
    entries = 0;
    exits = 0;
    reversals = 0;
    max_step = 0.0f;
    inside = false;
    previous_camera.reset();
    waypoint_reached = false;
    pause_frames = acceptance::kUnderpassPauseFrames;
    awaiting_rebase = true;
    rebase_wait_frames = 0;
}

// A fixed spot 12 units past the second point along the first leg and 5 above it; advance hands it
// out only in view 1.
acceptance::Point3 UnderpassCameraAcceptance::target_position() const noexcept {
    if (points.size() < 2) return {};
    const auto& a = points[0];
    const auto& b = points[1];
    const float dx = b[0] - a[0];
    const float dz = b[2] - a[2];
    const float length = std::max(std::sqrt(dx * dx + dz * dz), 0.001f);
    return {b[0] + 12.0f * dx / length, b[1] + 5.0f, b[2] + 12.0f * dz / length};
}

// Interpolates between the current and next path points, raised by 5. At the last entry there is
// no next point, so the point itself is used.
acceptance::Point3 UnderpassCameraAcceptance::ship_position() const noexcept {
    const auto& a = points[path[position]];
    if (position + 1 >= path.size()) return {a[0], a[1] + 5.0f, a[2]};
    const auto& b = points[path[position + 1]];
    return {a[0] + (b[0] - a[0]) * progress, a[1] + (b[1] - a[1]) * progress + 5.0f,
            a[2] + (b[2] - a[2]) * progress};
}

// Moves the ship by at most one step and returns its placement, or nothing once the path is used
// up. While a rebase is awaited or a reached waypoint has not been observed, the same placement is
// returned again, so the ship stands still.
std::optional<acceptance::UnderpassPlacement> UnderpassCameraAcceptance::advance() {
    if (!armed() || position >= path.size()) return std::nullopt;
    if (!awaiting_rebase && !waypoint_reached) {
        if (pause_frames > 0) {
            // The waypoint is flagged only when the hold runs out, giving the camera time to
            // settle before observe judges it.
            if (--pause_frames == 0) waypoint_reached = true;
        } else {
            if (position + 1 >= path.size()) return std::nullopt;
            const auto& a = points[path[position]];
            const auto& b = points[path[position + 1]];
            const float yaw = acceptance::segment_yaw(a, b);
            heading = acceptance::turn_heading(heading, yaw);
            // The ship turns on the spot and moves only when it is within 0.01 degrees of the
            // leg's direction.
            if (std::fabs(acceptance::heading_difference(heading, yaw)) <= 0.01f) {
                const float length = std::max(acceptance::distance3(a, b), 0.001f);
                // Dividing by the length keeps the speed equal on long and short legs. What goes
                // beyond the end of a leg is dropped, so each waypoint is met exactly.
                progress = std::min(progress + acceptance::kUnderpassStep / length, 1.0f);
                if (progress >= 1.0f) {
                    ++position;
                    progress = 0.0f;
                    const auto pause = should_pause_at(position);
                    if (pause == Pause::Failure) return std::nullopt;
                    if (pause == Pause::Pause) pause_frames = acceptance::kUnderpassPauseFrames;
                }
            }
        }
    }
    acceptance::UnderpassPlacement placement{ship_position(), heading, std::nullopt};
    if (view == 1) placement.target = target_position();
    return placement;
}

// Runs the checks in an order where each relies on the ones before, and stops at the first failure
// with a line in pending. Only frames that pass them all count as samples or change the entry,
// exit and step figures.
bool UnderpassCameraAcceptance::observe(const acceptance::UnderpassObservation& frame) {
    using acceptance::position_text;
    const std::uint8_t expected =
        acceptance::kUnderpassExpectedView[std::min<std::size_t>(view, 3)];
    if (frame.view != expected) {
        pending.push_back(fmt::format(
            "[underpass-camera] failure=view-mismatch expected={} actual={}",
            acceptance::match_view_name(expected), acceptance::match_view_name(frame.view)));
        return false;
    }
    if (!acceptance::finite3(frame.subject)) {
        pending.push_back("[underpass-camera] failure=subject-non-finite");
        return false;
    }
    if (!acceptance::finite3(frame.camera)) {
        ++unsafe;
        pending.push_back("[underpass-camera] failure=camera-non-finite");
        return false;
    }
    if (const auto box = acceptance::camera_collision(frame.boxes, frame.camera)) {
        ++unsafe;
        pending.push_back(fmt::format(
            "[underpass-camera] failure=camera-collision x={} y={} z={} collision={}",
            drav_core::text::shortest_float(frame.camera[0]).view(),
            drav_core::text::shortest_float(frame.camera[1]).view(),
            drav_core::text::shortest_float(frame.camera[2]).view(), frame.boxes[*box].id));
        return false;
    }
    const float maximum = acceptance::kUnderpassMaximumDistance[std::min<std::size_t>(view, 3)];
    const float distance = acceptance::distance3(frame.camera, frame.subject);
    // Finite positions can still overflow to an infinite distance when squared, so the distance is
    // tested as well.
    if (!std::isfinite(distance) || distance < acceptance::kUnderpassMinimumDistance ||
        distance > maximum) {
        pending.push_back(fmt::format(
            "[underpass-camera] failure=camera-distance view={} distance={} minimum={} "
            "maximum={} subject={} camera={}",
            acceptance::view_name(view), drav_core::text::shortest_float(distance).view(),
            drav_core::text::shortest_float(acceptance::kUnderpassMinimumDistance).view(),
            drav_core::text::shortest_float(maximum).view(), position_text(frame.subject),
            position_text(frame.camera)));
        return false;
    }
    observe_camera_step(frame.camera);
    // Two thresholds set far apart stop a wavering weight from being counted twice. The sequence
    // 0, 0.98, 0.6, 0.99, 0.01 gives one entry and one exit.
    if (!inside && frame.subject_weight >= 0.98f) {
        ++entries;
        inside = true;
    } else if (inside && frame.subject_weight <= 0.01f) {
        ++exits;
        inside = false;
    }
    ++samples;
    // Comes after the counting above, so the last frame of a view is included when finish_view
    // judges it. Clearing the flag lets advance go on.
    if (waypoint_reached) {
        waypoint_reached = false;
        return record_waypoint(frame.subject, frame.camera, frame.camera_weight);
    }
    return true;
}

bool UnderpassCameraAcceptance::record_waypoint(const acceptance::Point3& subject,
                                                const acceptance::Point3& camera,
                                                float camera_weight) {
    const std::size_t p = position;
    // The hold at the start of a view ends here too, but there is no earlier leg to judge.
    if (p == 0) return true;
    if (p >= path.size()) return false;
    const std::size_t chamber = points.size() / 2;
    // Equal neighbours mean that the ship turns back at the middle point; a straight pass has
    // different neighbours and is not counted.
    if (p + 1 < path.size() && path[p] == chamber && path[p - 1] == path[p + 1]) {
        ++reversals;
        const auto& from = points[path[p - 1]];
        const auto& to = points[path[p]];
        const float dx = to[0] - from[0];
        const float dz = to[2] - from[2];
        const float length = std::max(std::sqrt(dx * dx + dz * dz), 0.001f);
        // The camera's offset from the ship measured along the incoming leg, negative when behind.
        // On a leg towards +z, a camera 8 units back gives -8, which passes the limit of -4.
        const float behind =
            ((camera[0] - subject[0]) * dx + (camera[2] - subject[2]) * dz) / length;
        if (!(behind < -4.0f && camera_weight > 0.0f)) {
            pending.push_back(fmt::format(
                "[underpass-camera] failure=reversal-composition behindDot={} cameraWeight={}",
                drav_core::text::shortest_float(behind).view(),
                drav_core::text::shortest_float(camera_weight).view()));
            return false;
        }
        pending.push_back(fmt::format(
            "[underpass-camera] chamber reversal view={} reversal={} entry={} behindDot={} "
            "cameraSafe=true",
            acceptance::view_name(view), reversals, dx > 0.0f || dz > 0.0f ? "a" : "b",
            drav_core::text::shortest_float(behind).view()));
    }
    if (p + 1 < path.size()) return true;
    // Must run before the view changes, since its line names the current view and start_view
    // clears the counters.
    if (!finish_view()) return false;
    if (view < 3) {
        ++view;
        start_view();
        pending.push_back("[underpass-camera] view-armed view=" + acceptance::view_name(view));
        return true;
    }
    pending.push_back(
        fmt::format("[underpass-camera] passed scenario=view-suite-v2 arena={} "
                    "views=chase,target-focus,tactical,spectator unsafe=0",
                    arena_id));
    passed = true;
    return true;
}

// Holds are made at both outer points and the middle. The last path entry is an outer point, so
// its hold triggers the observation that finishes the view.
UnderpassCameraAcceptance::Pause UnderpassCameraAcceptance::should_pause_at(
    std::size_t p) const noexcept {
    if (path.empty() || p >= path.size()) return Pause::Failure;
    const std::size_t point = path[p];
    const std::size_t chamber = points.size() / 2;
    return point == 0 || point == chamber || point + 1 == points.size() ? Pause::Pause
                                                                        : Pause::NoPause;
}

// Matches ship_position at the start of a view, so the position awaited is the one that advance
// keeps returning.
acceptance::Point3 UnderpassCameraAcceptance::start_position() const noexcept {
    if (points.empty()) return {};
    return {points[0][0], points[0][1] + 5.0f, points[0][2]};
}

// Compares the reported position with the start, allowing 0.05 on each axis; a NaN never counts as
// reached. Reached releases advance, and Failure comes with no points or after too many waiting
// calls.
UnderpassCameraAcceptance::Rebase UnderpassCameraAcceptance::observe_authoritative_rebase_position(
    const acceptance::Point3& actual) {
    if (points.empty()) return Rebase::Failure;
    const auto expected = start_position();
    bool reached = true;
    for (std::size_t i = 0; i < 3; ++i)
        reached = reached && std::fabs(actual[i] - expected[i]) <= 0.05f;
    if (reached) {
        awaiting_rebase = false;
        rebase_wait_frames = 0;
        return Rebase::Reached;
    }
    // Stopping at the maximum keeps the count from wrapping back to 1, which would queue the
    // waiting line again.
    if (rebase_wait_frames != UINT16_MAX) ++rebase_wait_frames;
    if (rebase_wait_frames == 1) {
        pending.push_back(
            fmt::format("[underpass-camera] presentation-rebase-wait expected={} actual={}",
                        acceptance::position_text(expected), acceptance::position_text(actual)));
    }
    if (rebase_wait_frames >= acceptance::kUnderpassRebaseTimeout) {
        pending.push_back(fmt::format(
            "[underpass-camera] failure=presentation-rebase-timeout expected={} actual={} "
            "samples={}",
            acceptance::position_text(expected), acceptance::position_text(actual),
            rebase_wait_frames));
        return Rebase::Failure;
    }
    return Rebase::Waiting;
}

// Keeps the largest distance between two successive accepted cameras. The first one in a view only
// sets the starting point.
void UnderpassCameraAcceptance::observe_camera_step(const acceptance::Point3& camera) noexcept {
    if (previous_camera) {
        const float dx = camera[0] - (*previous_camera)[0];
        const float dy = camera[1] - (*previous_camera)[1];
        const float dz = camera[2] - (*previous_camera)[2];
        max_step = std::max(max_step, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    previous_camera = camera;
}

bool UnderpassCameraAcceptance::finish_view() {
    // The path enters and leaves the underpass three times and turns round in the middle twice.
    // Extra entries are allowed, but the number of reversals must match exactly.
    const bool kept =
        entries >= 3 && exits >= 3 && reversals == 2 && max_step <= 18.0f && unsafe == 0;
    pending.push_back(fmt::format(
        "[underpass-camera] {}{} entries={} exits={} chamberReversals={} samples={} unsafe={} "
        "maxStep={}",
        kept ? "view-passed view=" : "failure=view-contract view=",
        acceptance::kUnderpassViewNames[std::min<std::size_t>(view, 3)], entries, exits, reversals,
        samples, unsafe, drav_core::text::shortest_float(max_step).view()));
    return kept;
}

std::string_view state_name(UnderpassCameraState state) noexcept {
    switch (state) {
        case UnderpassCameraState::Waiting:
            return "waiting";
        case UnderpassCameraState::Rebasing:
            return "rebasing";
        case UnderpassCameraState::Flying:
            return "flying";
        case UnderpassCameraState::Passed:
            return "passed";
        case UnderpassCameraState::Failed:
            return "failed";
    }
    return "unknown";
}

// Stores the state before writing, so a failed write does not undo the change.
bool UnderpassCameraRun::set_state(drav_host_api::LogSink& log, UnderpassCameraState next) {
    const UnderpassCameraState previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, "underpass-camera", state_name(previous),
                                            state_name(next));
}

// Works out the state from the suite's flags and logs only a change, so it can be called on every
// frame. Each new view awaits a rebase, so the state goes from Flying back to Rebasing between
// views. Passed and Failed are final.
bool UnderpassCameraRun::follow(drav_host_api::LogSink& log) {
    using State = UnderpassCameraState;
    if (state_ == State::Passed || state_ == State::Failed) return true;
    State next = State::Flying;
    if (!suite_.armed()) {
        next = State::Waiting;
    } else if (suite_.passed) {
        next = State::Passed;
    } else if (suite_.awaiting_rebase) {
        next = State::Rebasing;
    }
    if (next == state_) return true;
    return set_state(log, next);
}

// Keeps an outcome already reached. The write result is dropped because there is no return value
// to carry it, and the state is Failed either way.
void UnderpassCameraRun::fail(drav_host_api::LogSink& log) {
    if (state_ == UnderpassCameraState::Passed || state_ == UnderpassCameraState::Failed) return;
    (void)set_state(log, UnderpassCameraState::Failed);
}

}  // namespace drav_game_product

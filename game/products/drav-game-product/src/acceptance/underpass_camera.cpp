/*
 * Builds the walk of a camera through an underpass and judges how the camera kept to it.
 * underpass_path_points lengthens a route, underpass_traversal turns a point count into an order
 * of point indices, and UnderpassCameraAcceptance looks up its path in its points by the same
 * middle-point rule. Its methods gather wait frames and the largest camera step, queue their
 * messages in pending instead of logging them, and finish_view weighs the counters at the end.
 */
#include "drav_game_product/acceptance/underpass_camera.h"

#include "drav_game_product/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product {

namespace acceptance {

namespace {

std::array<float, 2> horizontal_unit(const Point3& from, const Point3& to) {
    const float dx = to[0] - from[0];
    const float dz = to[2] - from[2];
    // The floor avoids a division by zero: coincident points give {0, 0} instead of NaN. Element 1
    // of the result is z, not height.
    const float length = std::max(std::sqrt(dx * dx + dz * dz), 0.001f);
    return {dx / length, dz / length};
}

std::string position_text(const Point3& p) {
    return fmt::format("{},{},{}", text::shortest_float(p[0]).view(),
                       text::shortest_float(p[1]).view(), text::shortest_float(p[2]).view());
}

}  // namespace

// Adds one point 90 units beyond each end, along the first and last segments and at the height of
// that end. A route from (0, 0, 0) to (10, 0, 0) gains (-90, 0, 0) and (100, 0, 0). Fewer than two
// points give no direction, so the result is empty.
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

// For n = 5 the middle m is 2 and the order is 0 1 2, 1 0, 1 2 3 4, 3 2, 3 4. Each leg starts one
// point past the end of the previous one, so no index comes twice in a row. The countdown loops
// compare before they decrement, which keeps the unsigned index from wrapping.
std::vector<std::size_t> underpass_traversal(std::size_t n) {
    std::vector<std::size_t> path;
    if (n < 2) return path;
    const std::size_t m = n / 2;
    for (std::size_t i = 0; i <= m; ++i)
        path.push_back(i);  // in from A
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
    // Turns the short way round. From 350 to 10 the remainder is -340, which becomes +20, so the
    // heading rises through 360. The result is not wrapped and may leave the 0 to 360 range.
    float difference = std::fmod(target - heading, 360.0f);
    if (difference > 180.0f) difference -= 360.0f;
    if (difference < -180.0f) difference += 360.0f;
    return heading + std::clamp(difference, -kUnderpassTurnDegrees, kUnderpassTurnDegrees);
}

// Returns the index of the first box that holds the camera. Each face is drawn in by 0.05 and the
// comparisons are strict, so a camera touching a face does not count.
std::optional<std::size_t> camera_collision(std::span<const UnderpassCollisionBox> boxes,
                                            const Point3& camera) noexcept {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        const float min_x = b.centre[0] - b.half[0] + 0.05f;
        const float max_x = b.centre[0] + b.half[0] - 0.05f;
        const float min_z = b.centre[2] - b.half[2] + 0.05f;
        const float max_z = b.centre[2] + b.half[2] - 0.05f;
        if (!(camera[0] > min_x && camera[0] < max_x && camera[2] > min_z && camera[2] < max_z))
            continue;
        const float bottom = b.centre[1] - b.half[1];
        float top = b.centre[1] + b.half[1];
        if (b.slope_x != 0 || b.slope_z != 0) {
            float s = 1.0f;
            if (b.slope_x != 0) {
                // s runs from -1 at the low edge to 1 at the high edge, and the sign of the slope
                // picks the high side. With bottom 0, half height 5 and s = 0.5 the top is 7.5.
                // The footprint test has already ruled out a zero half extent, so the division is
                // defined. slope_x wins if both slopes are set.
                s = static_cast<float>(b.slope_x) * (camera[0] - b.centre[0]) / b.half[0];
            } else {
                s = static_cast<float>(b.slope_z) * (camera[2] - b.centre[2]) / b.half[2];
            }
            s = std::clamp(s, -1.0f, 1.0f);
            top = bottom + (s + 1.0f) * b.half[1];
        }
        if (camera[1] > bottom + 0.05f && camera[1] < top - 0.05f) return i;
    }
    return std::nullopt;
}

bool loggable_line(std::string_view line) noexcept {
    if (line.empty() || line.size() > 131072) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and fall below 32, which
        // would reject all non-ASCII text.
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

}  // namespace acceptance

// p is a step in path, not a point index. With five points the pauses fall on points 0, 2 and 4,
// each time the walk comes to them. A step past the end is a failure, not a missing pause.
UnderpassCameraAcceptance::Pause UnderpassCameraAcceptance::should_pause_at(
    std::size_t p) const noexcept {
    if (path.empty() || p >= path.size()) return Pause::Failure;
    const std::size_t point = path[p];
    const std::size_t chamber = points.size() / 2;
    return point == 0 || point == chamber || point + 1 == points.size() ? Pause::Pause
                                                                        : Pause::NoPause;
}

acceptance::Point3 UnderpassCameraAcceptance::start_position() const noexcept {
    if (points.empty()) return {};
    return {points[0][0], points[0][1] + 5.0f, points[0][2]};
}

UnderpassCameraAcceptance::Rebase UnderpassCameraAcceptance::observe_authoritative_rebase_position(
    const acceptance::Point3& actual) {
    if (points.empty()) return Rebase::Failure;
    const auto expected = start_position();
    bool reached = true;
    // The tolerance applies to each axis separately, not to the distance.
    for (std::size_t i = 0; i < 3; ++i)
        reached = reached && std::fabs(actual[i] - expected[i]) <= 0.05f;
    if (reached) {
        awaiting_rebase = false;
        rebase_wait_frames = 0;
        return Rebase::Reached;
    }
    // Saturates instead of wrapping, so the wait line, written only at count 1, cannot come again
    // during a long wait. Once the limit is met, each further miss queues the failure again; only
    // reaching the start resets the count.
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

void UnderpassCameraAcceptance::observe_camera_step(const acceptance::Point3& camera) noexcept {
    // The first sample has nothing to compare with and is only stored. One large jump is enough to
    // fail the view, as max_step never shrinks here.
    if (previous_camera) {
        const float dx = camera[0] - (*previous_camera)[0];
        const float dy = camera[1] - (*previous_camera)[1];
        const float dz = camera[2] - (*previous_camera)[2];
        max_step = std::max(max_step, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    previous_camera = camera;
}

bool UnderpassCameraAcceptance::finish_view() {
    // The minimums match the full walk: in and out at the first end, straight through, then in and
    // out at the far end, with two turns at the middle. Reversals must be exactly 2, while extra
    // entries and exits are accepted. The counters are not reset here.
    const bool kept =
        entries >= 3 && exits >= 3 && reversals == 2 && max_step <= 18.0f && unsafe == 0;
    pending.push_back(fmt::format(
        "[underpass-camera] {}{} entries={} exits={} chamberReversals={} samples={} unsafe={} "
        "maxStep={}",
        kept ? "view-passed view=" : "failure=view-contract view=",
        acceptance::kUnderpassViewNames[std::min<std::size_t>(view, 3)], entries, exits, reversals,
        samples, unsafe, text::shortest_float(max_step).view()));
    return kept;
}

}  // namespace drav_game_product

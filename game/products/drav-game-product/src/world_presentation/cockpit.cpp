// The cockpit view: which ship it sits in and where the head goes inside the pressure cell.

#include "drav_game_product/world_presentation/cockpit.h"

#include "drav_core/float_text.h"
#include "drav_core/numeric.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product {

using drav_client_network::InterpolatedShipFrame;
using namespace world_presentation;

namespace {

// Checks position and rotation only. One NaN or infinity in either would spread through the eye,
// view and up vectors of a camera built from this ship.
bool finite_frame(const InterpolatedShipFrame& ship) noexcept {
    for (const float v : ship.position)
        if (!std::isfinite(v)) return false;
    for (const float v : ship.rotation)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

// Picks the local player's own ship out of the sampled world, or null when the cockpit view has no
// ship to sit in. It needs the Playing phase, a seat on a team, and neither a destruction camera
// nor an eligible deployment camera. The pointer refers to an element of the sampled world, so
// don't keep it past the next change of that world.
const InterpolatedShipFrame* WorldPresentation::cockpit_subject_ship() const noexcept {
    if (!local_player || !lobby || lobby->phase() != drav_protocol::lobby::LobbyPhase::Playing ||
        destruction_camera || deployment_camera_eligible || !sampled_world)
        return nullptr;
    // A player whose slot has team None does not count as seated, and so gets no cockpit even if a
    // ship carries their id.
    bool seated = false;
    for (const auto& slot : lobby->slots())
        if (slot.player_id == *local_player && slot.team != drav_protocol::lobby::LobbyTeam::None) {
            seated = true;
            break;
        }
    if (!seated) return nullptr;
    // The ship must be live, still have armour and have a finite pose. A destroyed or broken
    // sample therefore ends the cockpit view instead of feeding it.
    for (const auto& ship : sampled_world->ships())
        if (ship.player.value == *local_player && sampled_ship::live(ship) && ship.armor > 0.0f &&
            finite_frame(ship))
            return &ship;
    return nullptr;
}

// Adds one condition to cockpit_subject_ship: the cockpit must already be owned by that same
// player. An unset or different cockpit_owner gives null.
const InterpolatedShipFrame* WorldPresentation::cockpit_frame() const noexcept {
    const auto* ship = cockpit_subject_ship();
    if (ship == nullptr || !cockpit_owner || *cockpit_owner != ship->player.value) return nullptr;
    return ship;
}

// Unlike cockpit_frame, this still reports the ship when the cockpit is not yet owned by its
// player, and is_cockpit_player tells the two states apart.
std::optional<arena_presentation::CockpitSubject> WorldPresentation::cockpit_subject() const {
    const auto* ship = cockpit_subject_ship();
    if (ship == nullptr) return std::nullopt;
    arena_presentation::CockpitSubject subject;
    subject.player = ship->player.value;
    subject.is_cockpit_player = cockpit_owner && *cockpit_owner == ship->player.value;
    return subject;
}

namespace world_presentation {

namespace {

using drav_core::numeric::f64_to_f32;

Vec3f to_f32(const drav_ship_data::ShipVector3& v) noexcept {
    return {f64_to_f32(v.x), f64_to_f32(v.y), f64_to_f32(v.z)};
}

float distance3(const Vec3f& a, const Vec3f& b) noexcept {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Falls back when the length is 1e-4 or less, or not finite. Huge components also end there: 1e20
// squared overflows a float to infinity.
Vec3f cockpit_normalized_or(const Vec3f& v, const Vec3f& fallback) noexcept {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!std::isfinite(n) || n <= 1e-4f) return fallback;
    return {v[0] / n, v[1] / n, v[2] / n};
}

// Finds the anchor by the id that the cockpit cell names. The result points into the manifest and
// is null when there is no cell or no anchor with that id.
const drav_ship_data::ShipAnchor* eye_anchor(
    const drav_ship_data::ShipManifest& manifest) noexcept {
    if (!manifest.cockpitCell) return nullptr;
    for (const auto& anchor : manifest.anchors)
        if (anchor.id == manifest.cockpitCell->eyeAnchorID) return &anchor;
    return nullptr;
}

Vec3f of_vec(const drav_presentation::Vec3& v) noexcept {
    return {v.x, v.y, v.z};
}

// Quat is ordered with w first, so the components can't be copied across in x, y, z, w order.
Quat of_quaternion(const drav_presentation::Quaternion& q) noexcept {
    return {q.w, q.x, q.y, q.z};
}

}  // namespace

// Builds the camera in the ship's own frame, then turns and moves it into the world with the
// ship's pose. It gives nothing for a ship other than kCockpitShip, or when the cell or its eye
// anchor is absent. The ship's pose is not checked here; cockpit_subject_ship filters out
// non-finite ones.
std::optional<drav_presentation::Camera> cockpit::cockpit_camera(
    const InterpolatedShipFrame& ship, const drav_ship_data::ShipManifest& manifest,
    std::uint8_t field_of_view, std::uint8_t motion_percent,
    const std::optional<std::array<float, 6>>& shake, float aspect_ratio,
    const arena_data::PreparedArenaData* arena) noexcept {
    if (manifest.shipID != kCockpitShip || !manifest.cockpitCell) return std::nullopt;
    const auto* anchor = eye_anchor(manifest);
    if (anchor == nullptr) return std::nullopt;
    const auto& box = manifest.cockpitCell->headMotionBounds;
    // 1. Field of view and motion.
    const float fov = std::clamp(static_cast<float>(field_of_view), 60.0f, 100.0f);
    // Scales both the head offset and the view nudge. A setting of 50 gives 0.5, 0 removes the
    // shake entirely, and values above 100 count as 100.
    const float m = static_cast<float>(std::min<std::uint8_t>(motion_percent, 100)) / 100.0f;
    // 2. The head box and its margin.
    const Vec3f lo = to_f32(box.minimum);
    const Vec3f hi = to_f32(box.maximum);
    const Vec3f half{(hi[0] - lo[0]) / 2.0f, (hi[1] - lo[1]) / 2.0f, (hi[2] - lo[2]) / 2.0f};
    // Based on the smallest half-extent, so the margin fits on each axis. Half-extents of 0.2,
    // 0.15 and 0.3 give 0.35 * 0.15 = 0.0525. Since 0.35 is below 1, the lower limit of the head
    // clamp stays below the upper one for a box whose maximum exceeds its minimum.
    const float margin = 0.35f * std::min({half[0], half[1], half[2]});
    // 3. The restrained shake.
    std::array<float, 6> values{};
    // With no shake the values stay zero. A non-finite entry counts as zero, because std::clamp
    // would let a NaN through.
    if (shake)
        for (std::size_t i = 0; i < 6; ++i)
            values[i] = std::isfinite((*shake)[i]) ? std::clamp((*shake)[i], -1.0f, 1.0f) : 0.0f;
    // 4. The head, kept inside the margin.
    const Vec3f eye_position = to_f32(anchor->frame.position);
    Vec3f head{};
    // The first three shake values move the head by at most 0.08 per axis. An eye at 1.0 with
    // shake 0.5 and motion 0.5 goes to 1.02, unless the margin stops it earlier.
    for (std::size_t i = 0; i < 3; ++i)
        head[i] =
            std::clamp(eye_position[i] + values[i] * m * 0.08f, lo[i] + margin, hi[i] - margin);
    // 5. View direction and up, turned into the world.
    const Vec3f forward = to_f32(anchor->frame.forward);
    // The last three shake values tilt the view. With a unit forward vector, 0.015 on one sideways
    // axis is just under one degree. Normalising afterwards keeps the target one unit from the
    // eye.
    const Vec3f local_view = cockpit_normalized_or(
        {forward[0] + values[3] * m * 0.015f, forward[1] + values[4] * m * 0.015f,
         forward[2] + values[5] * m * 0.015f},
        {0.0f, 0.0f, 1.0f});
    const Vec3f view = geometry::rotate(ship.rotation, local_view);
    // Up takes no shake, so the camera's bank is that of the hull alone. verify_placement depends
    // on this when it compares the two.
    const Vec3f up = cockpit_normalized_or(
        geometry::rotate(ship.rotation, to_f32(anchor->frame.up)), {0.0f, 1.0f, 0.0f});
    // 6. Eye and target.
    const Vec3f offset = geometry::rotate(ship.rotation, head);
    const Vec3f eye{ship.position[0] + offset[0], ship.position[1] + offset[1],
                    ship.position[2] + offset[2]};
    // 7. Planes: the near plane's corners stay inside the margin.
    const float tan_half = std::tan(fov / 2.0f / 57.29578f);
    // Squared half-diagonal of the view relative to its half-height, 1 + a * a. The starting value
    // is the 16:9 case, 1 + (16/9)^2, and remains in use when the aspect ratio is not finite.
    float spread = 4.160494f;
    if (std::isfinite(aspect_ratio)) {
        const float a = std::clamp(aspect_ratio, 0.25f, 8.0f);
        spread = 1.0f + a * a;
    }
    drav_presentation::Camera camera;
    camera.up = drav_presentation::Vec3{up[0], up[1], up[2]};
    camera.eye = {eye[0], eye[1], eye[2]};
    camera.target = {eye[0] + view[0], eye[1] + view[1], eye[2] + view[2]};
    camera.vertical_fov_degrees = fov;
    // A near-plane corner lies near_clip * sqrt(1 + spread * tan_half^2) from the eye, so dividing
    // the margin by that root keeps the corners within it. At 90 degrees and aspect 1 the root is
    // sqrt(3): a margin of 0.03 gives about 0.0173, while 0.0525 would give 0.0303 and is capped
    // at 0.025.
    camera.near_clip = std::min(0.025f, margin / std::sqrt(1.0f + spread * tan_half * tan_half));
    camera.far_clip = arena != nullptr ? std::max(2600.0f, camera_far_plane(arena)) : 5000.0f;
    return camera;
}

// Gives each player id its own mesh id. verify_placement finds the hull by it, so the published
// hull must carry the same number.
std::uint64_t motion_acceptance::ship_mesh_id(std::uint8_t player) noexcept {
    return 0xF010000000000001ull + player;
}

// Accepts plain digits with an optional leading plus before the suffix: "+12 M/S" reads as 12,
// while "-3 M/S", "1.5 M/S" and a bare " M/S" give nothing.
std::optional<std::uint32_t> motion_acceptance::speed_reading(std::string_view text) noexcept {
    constexpr std::string_view kSuffix = " M/S";
    if (!text.ends_with(kSuffix)) return std::nullopt;
    text.remove_suffix(kSuffix.size());
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit value from wrapping on long input. 4294967295
        // is accepted and 4294967296 is refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Checks a published frame against the ship and its manifest, and stops at the first mismatch with
// a fixed message. On success it returns the head clearance, the worst panel error and the speed
// shown.
std::expected<motion_acceptance::PlacementPass, std::string_view>
motion_acceptance::verify_placement(const drav_presentation::PresentationFrame& frame,
                                    const InterpolatedShipFrame& subject,
                                    const drav_ship_data::ShipManifest& manifest) {
    if (!manifest.cockpitCell) return std::unexpected("missing pressure cell");
    const auto& cell = *manifest.cockpitCell;
    const drav_presentation::MeshInstance* hull = nullptr;
    const std::uint64_t hull_id = ship_mesh_id(subject.player.value);
    for (const auto& mesh : frame.meshes)
        if (mesh.id.get() == hull_id) {
            hull = &mesh;
            break;
        }
    if (hull == nullptr) return std::unexpected("missing published owner hull");
    const Vec3f hull_position = of_vec(hull->position);
    // Written as a negated comparison so that a NaN distance fails too.
    if (!(distance3(hull_position, subject.position) <= 0.002f))
        return std::unexpected("published hull lags the observed owner");
    if (!frame.camera) return std::unexpected("missing published cockpit camera");
    const auto& camera = *frame.camera;

    // The eye in the ship's own frame against the cell walls.
    const Vec3f eye = of_vec(camera.eye);
    // Undoes the ship's translation and then its rotation, the reverse of cockpit_camera, so that
    // the eye can be compared with the head box.
    const Vec3f local = geometry::rotate_inverse(
        subject.rotation,
        {eye[0] - subject.position[0], eye[1] - subject.position[1], eye[2] - subject.position[2]});
    const Vec3f lo = to_f32(cell.headMotionBounds.minimum);
    const Vec3f hi = to_f32(cell.headMotionBounds.maximum);
    // Ends as the distance to the nearest of the six walls, and is negative when the eye is
    // outside the box.
    float clearance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < 3; ++i)
        clearance = std::min({clearance, local[i] - lo[i], hi[i] - local[i]});
    const float aspect = static_cast<float>(frame.canvas_width) /
                         static_cast<float>(std::max<std::uint32_t>(frame.canvas_height, 1));
    const float tan_half = std::tan(camera.vertical_fov_degrees / 2.0f / 57.29578f);
    // Same corner distance as in cockpit_camera, but taken from the published canvas and camera.
    // The two formulas must stay in step.
    const float reach =
        camera.near_clip * std::sqrt((aspect * aspect + 1.0f) * tan_half * tan_half + 1.0f);
    const float room = clearance - reach;
    if (!std::isfinite(room) || room < -0.002f)
        return std::unexpected("camera near plane leaves the compiled head box");
    if (eye_anchor(manifest) == nullptr) return std::unexpected("missing compiled eye anchor");
    if (!camera.up) return std::unexpected("cockpit bank was lost");
    const Quat hull_rotation = of_quaternion(hull->rotation);
    // Compares against the hull's own +Y axis, whereas the camera's up comes from the eye anchor.
    // The check therefore passes only for an anchor whose up is close to +Y.
    const Vec3f hull_up = geometry::rotate(hull_rotation, {0.0f, 1.0f, 0.0f});
    if (!(distance3(of_vec(*camera.up), hull_up) <= 0.002f))
        return std::unexpected("camera bank does not follow the owning hull");
    if (!frame.world_ui) return std::unexpected("missing world UI");
    const auto& panels = frame.world_ui->panels;
    if (panels.size() != 3) return std::unexpected("missing live cockpit panels");

    float deviation = 0.0f;
    // A first pass proves that each instrument has its panel, numbered from 310000 in manifest
    // order. The measuring loop below relies on it and uses the pointer without a null test.
    for (std::size_t i = 0; i < cell.instruments.size(); ++i) {
        const drav_presentation::WorldUiPanel* panel = nullptr;
        for (const auto& candidate : panels)
            if (candidate.id == 310000 + i) {
                panel = &candidate;
                break;
            }
        if (panel == nullptr) return std::unexpected("missing compiled instrument panel");
    }
    for (std::size_t i = 0; i < cell.instruments.size(); ++i) {
        const drav_presentation::WorldUiPanel* panel = nullptr;
        for (const auto& candidate : panels)
            if (candidate.id == 310000 + i) panel = &candidate;
        const auto& instrument = cell.instruments[i].frame;
        const Vec3f centre = geometry::rotate_inverse(
            hull_rotation, {panel->center.x - hull_position[0], panel->center.y - hull_position[1],
                            panel->center.z - hull_position[2]});
        const Vec3f up = geometry::rotate_inverse(hull_rotation, of_vec(panel->up));
        const Vec3f right = geometry::rotate_inverse(hull_rotation, of_vec(panel->right));
        const auto& fp = instrument.position;
        const auto& ff = instrument.forward;
        const auto& fu = instrument.up;
        // The panel is expected 0.0015 in front of the instrument's frame, along its forward
        // direction.
        const Vec3f expected_centre{f64_to_f32(fp.x + 0.0015 * ff.x),
                                    f64_to_f32(fp.y + 0.0015 * ff.y),
                                    f64_to_f32(fp.z + 0.0015 * ff.z)};
        // Right is up cross forward: up (0, 1, 0) and forward (0, 0, 1) give (1, 0, 0).
        const Vec3f expected_right{f64_to_f32(fu.y * ff.z - fu.z * ff.y),
                                   f64_to_f32(fu.z * ff.x - fu.x * ff.z),
                                   f64_to_f32(fu.x * ff.y - fu.y * ff.x)};
        const float d_centre = distance3(centre, expected_centre);
        const float d_up = distance3(up, to_f32(fu));
        const float d_right = distance3(right, expected_right);
        // The finite tests are needed because a NaN is not greater than 0.002 and would otherwise
        // pass.
        if (!std::isfinite(d_centre) || !std::isfinite(d_up) || !std::isfinite(d_right) ||
            d_centre > 0.002f || d_up > 0.002f || d_right > 0.002f)
            return std::unexpected("instrument placement does not follow its compiled hull frame");
        deviation = std::max({deviation, d_centre, d_up, d_right});
    }
    // The first text that parses as a speed wins, so paint order decides if several do.
    for (const auto& text : frame.world_ui->paint.texts())
        if (const auto speed = speed_reading(text.text.as_str()))
            return PlacementPass{clearance, deviation, *speed};
    return std::unexpected("missing live speed reading");
}

// Turns the heading cosine into degrees, so 0.5 prints as about 60. The controls and relocation
// fields are fixed text, not measurements.
std::string CockpitMotionEvidence::report() const {
    const auto f = [](float value) {
        return std::string(drav_core::text::shortest_float(value).view());
    };
    return fmt::format(
        "[camera] cockpit motion passed samples={} distance={} speed={} headingDegrees={} "
        "panelError={} headClearance={} liveSpeedChanged={} "
        "controls=lift-forward-left-right relocation=false",
        samples, f(distance), f(speed), f(std::acos(heading_cosine) * 57.29578f), f(panel_error),
        f(head_clearance), live_speed_changed ? "true" : "false");
}

}  // namespace world_presentation

}  // namespace drav_game_product

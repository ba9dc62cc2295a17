/*
 * Follows the building of one relay through its logged phases and checks that the published camera
 * is the expected one. Arming stores the socket and camera and starts the watch; each observation
 * is then turned into a phase, checked against that camera, and logged as a phase line followed by
 * a state line. The run's state is also its record of progress: the last logged phase is read back
 * from it, so no phase is logged twice. Reaching the last phase writes the completion line in the
 * same call.
 */
#include "drav_scenarios/relay_deployment.h"

#include "drav_core/hex.h"
#include "drav_scenarios/state_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product::acceptance_relay_deployment {

namespace {

// The offset is added to the relay's position to place the eye, so each view moves with the relay.
struct ViewRow {
    float fov;
    drav_presentation::Vec3 offset;
};

// The third row looks down from 156 above. Its small x and z offsets keep the line of sight off
// the exact vertical, where a look-at built on a vertical up axis has no sideways direction.
constexpr std::array<ViewRow, 3> kViews{ViewRow{56.0f, {-52.0f, 30.0f, -44.0f}},
                                        ViewRow{60.0f, {-88.0f, 46.0f, -76.0f}},
                                        ViewRow{52.0f, {-0.25f, 156.0f, -0.25f}}};

// An index past the end takes the last name instead of reading outside the table.
std::string_view view_name(std::uint8_t view) {
    return kViewNames[std::min<std::size_t>(view, kViewNames.size() - 1)];
}

// Three decimals serve the log only. Cameras are compared exactly, so two that differ can still
// print alike.
std::string triple(const drav_presentation::Vec3& v) {
    return fmt::format("{:.3f},{:.3f},{:.3f}", v.x, v.y, v.z);
}

constexpr std::string_view kRelayTarget = "relay-deployment";
using RelayState = RelayDeploymentState;

bool write_relay_line(drav_host_api::LogSink& log, std::uint32_t level, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, level, kRelayTarget, line).has_value();
}

// The state of a logged phase: Empty for phase 0 up to Operational for phase 5.
RelayState phase_state(std::uint8_t phase) noexcept {
    // Relies on the enumerators from Empty to Operational being consecutive; last_phase does the
    // reverse subtraction.
    return static_cast<RelayState>(static_cast<std::uint8_t>(RelayState::Empty) + phase);
}

}  // namespace

// Each limit belongs to the phase above it: 839.9 gives 3 and 840 gives 4. A NaN fails every
// comparison and would come out as 5, which is why observe turns away non-finite values first.
std::uint8_t phase_of(bool structure, float g) noexcept {
    if (!structure) return 0;
    if (g < 200.0f) return 1;
    if (g < 600.0f) return 2;
    if (g < 840.0f) return 3;
    if (g < 1000.0f) return 4;
    return 5;
}

drav_presentation::Camera relay_camera(std::uint8_t view, const drav_presentation::Vec3& p,
                                       std::uint32_t grid_width, std::uint32_t grid_height,
                                       std::uint32_t tile_size) noexcept {
    const ViewRow& row = kViews[std::min<std::size_t>(view, kViews.size() - 1)];
    // The longer side of the grid in world units, at least 1 so that an empty grid still gives a
    // usable extent.
    const float extent =
        std::max({static_cast<float>(grid_width) * static_cast<float>(tile_size),
                  static_cast<float>(grid_height) * static_cast<float>(tile_size), 1.0f});
    // The factor 1.7320508 below is the square root of 3, the diagonal of a unit cube. A 100 by 80
    // grid of 16-unit tiles has extent 1600, span 3200 and a far clip of about 5703; small grids
    // get the floor of 5000.
    const float span = std::max(2.0f * extent, 2400.0f);
    drav_presentation::Camera camera;
    camera.eye = {p.x + row.offset.x, p.y + row.offset.y, p.z + row.offset.z};
    camera.target = {p.x, p.y + 18.0f, p.z};
    camera.vertical_fov_degrees = row.fov;
    camera.near_clip = 0.1f;
    camera.far_clip = std::max(1.7320508f * span + 160.0f, 5000.0f);
    camera.projection_offset = 0.0f;
    return camera;
}

CameraVerification verify_relay_deployment_camera(
    std::uint8_t phase, std::uint8_t view, const drav_presentation::Camera& expected,
    const std::optional<drav_presentation::Camera>& published) {
    // The match is exact in every field. In phase 0 a missing or different camera is accepted as
    // not published; from phase 1 on it is a failure with a line showing both cameras.
    if (published && *published == expected) return {CameraCheck::Published, {}};
    if (phase == 0) return {CameraCheck::NotPublished, {}};
    std::string actual = "none";
    if (published) {
        actual = fmt::format(
            "position={} target={} fov={:.3f} near={:.3f} far={:.3f} offset={:.3f}",
            triple(published->eye), triple(published->target), published->vertical_fov_degrees,
            published->near_clip, published->far_clip, published->projection_offset);
    }
    return {CameraCheck::Failed,
            fmt::format("[relay-deployment] camera-mismatch phase={} view={} expectedPosition={} "
                        "expectedTarget={} expectedFov={:.3f} actual={}",
                        kPhaseNames[std::min<std::size_t>(phase, 5)], view_name(view),
                        triple(expected.eye), triple(expected.target),
                        expected.vertical_fov_degrees, actual)};
}

std::string encode_sha256(const std::array<std::uint8_t, 32>& digest) {
    return drav_core::hex::lower(digest);
}

// The build states take their names from the phase table by their distance from Empty, so state
// lines and phase lines use the same words.
std::string_view state_name(RelayDeploymentState state) noexcept {
    switch (state) {
        case RelayState::Staging:
            return "staging";
        case RelayState::Watching:
            return "watching";
        case RelayState::Empty:
        case RelayState::Opening:
        case RelayState::FrameLift:
        case RelayState::Assembly:
        case RelayState::Commissioning:
        case RelayState::Operational:
            return kPhaseNames[static_cast<std::uint8_t>(state) -
                               static_cast<std::uint8_t>(RelayState::Empty)];
        case RelayState::Complete:
            return "complete";
    }
    return "unknown";
}

// Before the first logged phase there is none to compare with, hence kNoPhase. Complete counts as
// phase 5.
std::uint8_t RelayDeploymentRun::last_phase() const noexcept {
    switch (state_) {
        case RelayState::Staging:
        case RelayState::Watching:
            return kNoPhase;
        case RelayState::Complete:
            return 5;
        default:
            return static_cast<std::uint8_t>(static_cast<std::uint8_t>(state_) -
                                             static_cast<std::uint8_t>(RelayState::Empty));
    }
}

// The state changes before the line is written, so a refused write returns false with the new
// state already in place.
bool RelayDeploymentRun::set_state(drav_host_api::LogSink& log, RelayDeploymentState next) {
    const RelayState previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kRelayTarget, state_name(previous),
                                            state_name(next));
}

bool RelayDeploymentRun::arm(drav_host_api::LogSink& log, std::uint32_t socket,
                             drav_presentation::Camera camera) {
    // Only the first arming takes effect; a later call returns false and leaves the stored socket
    // and camera alone.
    if (state_ != RelayState::Staging) return false;
    socket_ = socket;
    camera_ = camera;
    return set_state(log, RelayState::Watching);
}

RelayDeploymentRun::Step RelayDeploymentRun::observe(drav_host_api::LogSink& log,
                                                     const RelayDeploymentObservation& o) {
    if (state_ == RelayState::Staging || state_ == RelayState::Complete) return {};
    if (!std::isfinite(o.presentation_permille)) return {true};
    const std::uint8_t phase = phase_of(o.structure, o.presentation_permille);
    const std::uint8_t last = last_phase();
    // Progress only goes forward. A repeated or lower phase is ignored without checking camera or
    // hash, and a jump from 1 to 3 logs 3.
    if (last != kNoPhase && phase <= last) return {};
    const auto verified = verify_relay_deployment_camera(phase, view_, camera_, o.published);
    if (verified.check == CameraCheck::Failed) {
        (void)write_relay_line(log, 3, verified.mismatch_line);
        return {true};
    }
    // The hash is needed only when a new phase is about to be logged.
    if (!o.transform_sha256) return {true};
    // The phase follows the presentation value but the collision word follows the authority value,
    // so authority 845 with presentation 838 prints phase 3 beside collision=true.
    const std::string line = fmt::format(
        "[relay-deployment] phase={} cycle={} socket={} authorityPermille={} "
        "presentationPermille={:.3f} collision={} transformSha256={} view={} "
        "cameraPublished={} cameraPosition={} cameraTarget={}",
        kPhaseNames[phase], o.structure ? 1 : 0, socket_, o.authority_permille,
        o.presentation_permille, o.authority_permille > 839 ? "true" : "false",
        encode_sha256(*o.transform_sha256), view_name(view_),
        verified.check == CameraCheck::Published ? "true" : "false", triple(camera_.eye),
        triple(camera_.target));
    // The phase line comes first: if the sink refuses it, the state stays put and the phase still
    // counts as not logged.
    if (!write_relay_line(log, 1, line) || !set_state(log, phase_state(phase))) return {true};
    if (phase != 5) return {};
    const std::string complete = fmt::format(
        "[relay-deployment] complete socket={} phases=6 collision=true view={} "
        "cameraPublished=true owner=product quillRuntimeImported=false",
        socket_, view_name(view_));
    if (!write_relay_line(log, 1, complete) || !set_state(log, RelayState::Complete)) return {true};
    return {};
}

}  // namespace drav_game_product::acceptance_relay_deployment

#pragma once
// The camera rig suite's rules that need no live match: the stage clock and its view requests,
// the cockpit texts and radar dots, the cannon sight paint, the cockpit/chase residency cycles,
// the tactical proof site choice, the observer subject cycle and the pass condition; and the run's
// state machine, whose moves write the state line
// ("[scenario-state] scenario=camera-rig from=<old> to=<new>").

#include "drav_host_api/log.h"
#include "drav_presentation/ui_paint.h"

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_game_product::acceptance {

inline constexpr std::uint64_t kCannonSightKey = 400330;
inline constexpr std::uint16_t kCameraRigAllButPass = 0xEFF;
inline constexpr std::uint16_t kCameraRigPassBit = 0x100;

// Rectangles 6 × 6 with corner radius 3 and a filled body.
std::uint64_t cockpit_radar_dot_count(std::span<const drav_presentation::UiPaintCommand> paints);

// Whether any text begins with the prefix's bytes.
bool any_text_begins_with(std::span<const std::string_view> texts, std::string_view prefix);

// The live cockpit's texts: nothing beginning "NO SIGNAL", and the shield, armour, capacitor and
// a rocket reading present.
bool cockpit_texts_live(std::span<const std::string_view> texts);

// The sight paint against the projected sight pixel: its rectangle's x + 52 and y − 46 must be
// the pixel. The failure reason, or none.
std::optional<std::string_view> check_cannon_sight(
    std::span<const drav_presentation::UiPaintCommand> paints, std::int32_t pixel_x,
    std::int32_t pixel_y);

// The scenario clock after a frame: the delta clamped to 0 to 0.1 s (a non-finite one adds 0).
float camera_rig_clock(float elapsed, float delta) noexcept;

// The view the clock stage requests and its cannon pitch request (thousandths); none from
// 7.4 s on, where the residency cycles and the motion run take over.
struct CameraRigStage {
    std::uint8_t view = 0;  // 0 chase, 2 target-focus, 3 tactical, 4 cockpit, 5 observer, 6 replay
    std::uint16_t cannon_pitch = 500;
    bool relocate = false;        // the tactical proof relocation, once
    bool cycle_observer = false;  // the observer subject cycling while still observing
};
std::optional<CameraRigStage> camera_rig_stage(float elapsed) noexcept;

// The cockpit/chase residency: 12 consecutive qualifying frames of the expected view flip the
// expectation; leaving the chase half completes a cycle. The line of a flip, if any.
struct CockpitResidency {
    bool expects_chase = false;
    std::uint8_t cycles = 0;
    std::uint8_t held = 0;

    std::optional<std::string> observe(bool cockpit_frame, bool chase_frame, std::uint64_t panels);
};

// A tactical proof site candidate that passed the support, volume and sweep tests.
struct ProofSite {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
};
// The candidate nearest the grid centre (columns / 2, rows / 2) by squared cell distance; the
// first in the given (row-major) order on a tie.
std::optional<std::size_t> choose_proof_site(std::span<const ProofSite> sites,
                                             std::uint32_t columns, std::uint32_t rows) noexcept;

// The observer subject after `current` among the present subjects (ascending player ids,
// wrapping); none when it would be the same subject or there is none.
std::optional<std::uint8_t> next_observer_subject(std::span<const std::uint8_t> subjects,
                                                  std::uint8_t current) noexcept;

// The pass line may be written: every progress bit but the pass bit.
constexpr bool camera_rig_may_pass(std::uint16_t flags) noexcept {
    return (flags & 0xFFF) == kCameraRigAllButPass;
}

// The placement check's values of one sample: the head clearance, the panel deviation and the
// live speed reading.
struct MotionPlacement {
    float head_clearance = 0.0f;
    float panel_deviation = 0.0f;
    std::uint32_t speed = 0;
};

// The cockpit motion run's evidence: 240 samples of published frames, each a different one,
// with the placement check's values.
struct CameraRigMotion {
    static constexpr std::uint16_t kSamples = 240;

    bool previous_sample = false;
    std::uint64_t previous_frame = 0;  // the published frame's generation
    bool first_sample = false;
    std::array<float, 3> first_position{};
    std::array<float, 3> first_heading{0.0f, 0.0f, 1.0f};
    std::uint32_t live_speed = 0;
    float distance = 0.0f;
    float speed = 0.0f;
    float heading_cosine = 1.0f;
    float panel_error = 0.0f;
    float head_clearance = std::numeric_limits<float>::infinity();
    std::uint16_t samples = 0;
    bool live_speed_changed = false;
    bool passed = false;

    // One sample from the published frame `frame` with the subject's position, forward and
    // velocity: the failure reason, or none. At the 240th sample the verdict is taken: passed,
    // or "insufficient authoritative travel, turn or live speed change".
    std::optional<std::string> sample(
        std::uint64_t frame, const std::expected<MotionPlacement, std::string_view>& placement,
        const std::array<float, 3>& position, const std::array<float, 3>& forward,
        const std::array<float, 3>& velocity);
};

// What the command asks of a frame: the view request, the cannon pitch (thousandths), the
// flight controls, and the stage's one-off steps.
struct CameraRigCommand {
    std::uint8_t view = 2;
    std::uint16_t cannon_pitch = 500;
    bool vertical_thrust = false;
    std::int8_t forward = 0;
    std::int8_t yaw = 0;
    bool relocate = false;
    bool cycle_observer = false;
};

// The suite's record: the clock, the progress bits and the cockpit runs' evidence.
struct CameraRigAcceptance {
    bool relocated = false;
    float elapsed = 0.0f;
    std::uint16_t flags = 0;
    CockpitResidency residency;
    float post_motion_hold = 0.0f;
    CameraRigMotion motion;

    // Steps the clock by the frame's delta and answers the frame's command: the clock stages
    // until 7.4 s, then the cockpit/chase cycles, the motion run and, one second after the
    // motion passed, the chase view.
    CameraRigCommand plan(float delta) noexcept;
    bool has(std::uint16_t bit) const noexcept { return (flags & bit) != 0; }
};

// The run's states, in their order: Waiting until the local ship holds a lock, has 30 recorded
// frames and articulates its cannon; Views while the clock's stages walk the match views (until
// 7.4 s); Residency for the ten cockpit/chase cycles; Motion for the cockpit motion run;
// Returning to the chase view until the pass line; then Passed, or Failed from any state.
enum class CameraRigState : std::uint8_t {
    Waiting,
    Views,
    Residency,
    Motion,
    Returning,
    Passed,
    Failed
};
std::string_view state_name(CameraRigState state) noexcept;

// The run: every move goes through set_state, which writes the state line as the move is made. A
// refused state line fails the step that made the move.
class CameraRigRun {
  public:
    // Waiting to Views: the clock starts at 0. False when the state line is refused or the run
    // has started already.
    bool start(drav_host_api::LogSink& log);
    // The frame's command once started, passed too (the suite's plan over the frame's delta), and
    // the move the suite's record then calls for: Views to Residency once the stages are over,
    // Residency to Motion once ten cycles are done, Motion to Returning once the motion run
    // passed. None before the start, after a failure or when a state line is refused.
    std::optional<CameraRigCommand> plan(drav_host_api::LogSink& log, float delta);
    // The move the suite's record calls for after the published frame's proofs (as in `plan`).
    // False when the state line is refused.
    bool follow(drav_host_api::LogSink& log);
    // Whether the pass line may be written: Returning, with every progress bit but the pass bit.
    bool may_pass() const noexcept;
    // Returning to Passed with the pass bit, once the pass line is written. False when the state
    // line is refused or the run may not pass.
    bool pass(drav_host_api::LogSink& log);
    // Any state but Passed to Failed; the state line is written as far as the log takes it.
    void fail(drav_host_api::LogSink& log);

    CameraRigState state() const noexcept { return state_; }
    // Started, and neither passed nor failed.
    bool running() const noexcept {
        return state_ != CameraRigState::Waiting && state_ != CameraRigState::Passed &&
               state_ != CameraRigState::Failed;
    }
    const CameraRigAcceptance& suite() const noexcept { return suite_; }
    CameraRigAcceptance& suite() noexcept { return suite_; }

  private:
    bool set_state(drav_host_api::LogSink& log, CameraRigState next);

    CameraRigState state_ = CameraRigState::Waiting;
    CameraRigAcceptance suite_;
};

}  // namespace drav_game_product::acceptance

#pragma once
// The underpass camera view suite's core: the traversal path through a relay underpass, the
// ship's turn and advance along it, the camera's collision and distance checks, the per-view
// contract, the presentation rebase wait and the queued lines; and the run's state machine, whose
// moves write the state line ("[scenario-state] scenario=underpass-camera from=<old> to=<new>").

#include "drav_host_api/log.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product {

namespace acceptance {

using Point3 = std::array<float, 3>;

inline constexpr std::array<std::string_view, 4> kUnderpassViewNames{"chase", "target-focus",
                                                                     "tactical", "spectator"};
inline constexpr std::array<float, 4> kUnderpassMaximumDistance{80.0f, 80.0f, 160.0f, 80.0f};
inline constexpr float kUnderpassMinimumDistance = 0.5f;
inline constexpr float kUnderpassTurnDegrees = 1.5000001f;
inline constexpr float kUnderpassStep = 3.0000002f;
inline constexpr std::uint8_t kUnderpassPauseFrames = 36;
inline constexpr std::uint16_t kUnderpassRebaseTimeout = 120;

// An arena collision box in world units; a ramp has a slope along x or z (−1, 0 or 1).
struct UnderpassCollisionBox {
    std::string_view id;
    Point3 centre{};
    Point3 half{};
    std::int32_t slope_x = 0;
    std::int32_t slope_z = 0;
};

// The arena's collision boxes as the suite checks the camera against them; a ramp keeps its
// slope axis. The ids view the arena's own texts.
std::vector<UnderpassCollisionBox> underpass_collision_boxes(
    const arena_data::PreparedArenaData& arena);

// The path points (approach A 90 before the first route point, the route, approach B 90 beyond
// the last) and the traversal order over them.
std::vector<Point3> underpass_path_points(std::span<const Point3> route);
std::vector<std::size_t> underpass_traversal(std::size_t points);

// The heading (degrees) turned toward `target` by at most 1.5000001 degrees.
float turn_heading(float heading, float target) noexcept;

// The box the camera stands inside (more than 0.05 inside its faces), if any.
std::optional<std::size_t> camera_collision(std::span<const UnderpassCollisionBox> boxes,
                                            const Point3& camera) noexcept;

// A queued line may be written: 1 to 131072 bytes, no code point below 32 or from 127 to 159.
bool loggable_line(std::string_view line) noexcept;

// The match view each suite view expects, as the world presentation numbers its views (0 chase,
// 2 target-focus, 3 tactical, 5 observer), and the name lines give a view number.
inline constexpr std::array<std::uint8_t, 4> kUnderpassExpectedView{0, 2, 3, 5};
std::string_view match_view_name(std::uint8_t view) noexcept;

// The relay underpass the suite runs through, as the arena describes it.
struct UnderpassArming {
    std::string_view arena_id;
    std::string_view underpass_id;
    std::string_view volume_id;
    std::span<const Point3> route;
    std::size_t volume_index = 0;
    std::size_t volume_count = 0;
    bool bidirectional = false;
};

// Where the command puts the ships this frame: the local ship at `ship` facing `heading`, and in
// the target-focus view the lock target at `target` with the same heading.
struct UnderpassPlacement {
    Point3 ship{};
    float heading = 0.0f;
    std::optional<Point3> target;
};

// One observed frame: the world presentation's view, the subject (the local ship) and the camera
// eye, the arena's boxes, and the underpass volume's blend weight at the subject and the camera.
struct UnderpassObservation {
    std::uint8_t view = 0;
    Point3 subject{};
    Point3 camera{};
    std::span<const UnderpassCollisionBox> boxes;
    float subject_weight = 0.0f;
    float camera_weight = 0.0f;
};

}  // namespace acceptance

struct UnderpassCameraAcceptance {
    std::vector<std::string> pending;
    std::string arena_id;
    std::vector<acceptance::Point3> points;
    std::vector<std::size_t> path;
    std::size_t position = 0;
    float progress = 0.0f;
    float heading = 0.0f;
    std::size_t volume_index = 0;
    std::uint8_t view = 0;
    std::uint32_t samples = 0;
    std::uint32_t unsafe = 0;
    std::uint32_t entries = 0;
    std::uint32_t exits = 0;
    std::uint32_t reversals = 0;
    float max_step = 0.0f;
    bool inside = false;
    std::optional<acceptance::Point3> previous_camera;
    bool waypoint_reached = false;
    std::uint8_t pause_frames = 0;
    bool awaiting_rebase = false;
    std::uint16_t rebase_wait_frames = 0;
    bool passed = false;

    enum class Pause : std::uint8_t { Pause, NoPause, Failure };
    // A pause point is approach A, the chamber or approach B.
    Pause should_pause_at(std::size_t path_position) const noexcept;

    enum class Rebase : std::uint8_t { Reached, Waiting, Failure };
    // Reached when every axis is within 0.05 of the start position; the first miss of a view
    // queues the wait line, the 120th the timeout line (failure).
    Rebase observe_authoritative_rebase_position(const acceptance::Point3& authoritative);

    // The view's start position: the first path point raised by 5.
    acceptance::Point3 start_position() const noexcept;

    // Raises the max step by the camera's movement since the last observed frame.
    void observe_camera_step(const acceptance::Point3& camera) noexcept;

    // The view's contract at its last waypoint: the view-passed line (true) or the view-contract
    // failure line (false), queued.
    bool finish_view();

    // Arms the suite on the underpass (false, with no line, when the underpass cannot carry it):
    // the path, the first heading, the cleared counters, the rebase wait and the armed and
    // view-armed lines.
    bool arm(const acceptance::UnderpassArming& underpass);
    bool armed() const noexcept { return !path.empty(); }

    // One frame of the traversal: hold while the rebase or a reached waypoint waits, count a
    // pause down, or turn toward the next segment and, once facing it, advance along it. None
    // when the path ran out.
    std::optional<acceptance::UnderpassPlacement> advance();

    // One observed frame's checks and evidence, and the reached waypoint's record; false on a
    // failure, whose line is queued.
    bool observe(const acceptance::UnderpassObservation& frame);

    // The reached waypoint at the current path position: the chamber reversal's composition,
    // and at the path's end the view's contract, then the next view or the pass.
    bool record_waypoint(const acceptance::Point3& subject, const acceptance::Point3& camera,
                         float camera_weight);

    // The view's target position: the second path point 12 along the first segment, raised by 5.
    acceptance::Point3 target_position() const noexcept;

    void clear() { *this = UnderpassCameraAcceptance{}; }

  private:
    void start_view();
    acceptance::Point3 ship_position() const noexcept;
};

// The run's states, in their order: Waiting until the suite is armed on the arena's underpass;
// Rebasing while a view waits for the authoritative start position; Flying along the path, back
// to Rebasing as each next view starts; Passed after the fourth view; Failed from any state.
enum class UnderpassCameraState : std::uint8_t { Waiting, Rebasing, Flying, Passed, Failed };
std::string_view state_name(UnderpassCameraState state) noexcept;

// The run: the suite's record, and the machine whose every move goes through set_state, which
// writes the state line as the move is made, before the step's queued lines are written.
class UnderpassCameraRun {
  public:
    // The move the suite's record calls for after a step: Waiting to Rebasing once armed, Rebasing
    // to Flying once the start position is reached, Flying to Rebasing as the next view starts,
    // Flying to Passed once the fourth view passed. Passed and Failed do not move. False when the
    // state line is refused.
    bool follow(drav_host_api::LogSink& log);
    // Any state but Passed to Failed; the state line is written as far as the log takes it.
    void fail(drav_host_api::LogSink& log);

    UnderpassCameraState state() const noexcept { return state_; }
    const UnderpassCameraAcceptance& suite() const noexcept { return suite_; }
    UnderpassCameraAcceptance& suite() noexcept { return suite_; }

  private:
    bool set_state(drav_host_api::LogSink& log, UnderpassCameraState next);

    UnderpassCameraState state_ = UnderpassCameraState::Waiting;
    UnderpassCameraAcceptance suite_;
};

}  // namespace drav_game_product

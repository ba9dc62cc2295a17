#pragma once
// The sustained beam picture run: the local ship's shield beam must be drawn alone, from the
// presented muzzle, onto the staged target ("contact") or at full length past it ("no-contact"),
// for six frames in a row; a proof camera then holds on it for 90 frames, and one frame really
// rendered from that camera places the muzzle, the beam's end and the ship centre on the screen.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drav_host_api/log.h"
#include "drav_host_api/presentation_surface.h"
#include "drav_presentation/scene.h"

namespace drav_game_product::acceptance::sustained_beam_visual {

using Vec3 = std::array<float, 3>;

inline constexpr std::uint32_t kBaselineFrames = 12;
inline constexpr std::uint32_t kBeamWindowFrames = 120;
inline constexpr std::uint32_t kStableFrames = 6;
inline constexpr std::uint32_t kHoldFrames = 90;
inline constexpr float kGapTolerance = 1e-4f;
inline constexpr float kNoContactLength = 300.0f;
inline constexpr float kEyeMatch = 0.05f;
inline constexpr float kSmallestClipW = 1e-4f;

enum class View : std::uint8_t { Side = 0, Oblique = 1, Gameplay = 2 };

// The beam of the ship the world presentation follows, as drawn this frame.
struct BeamSummary {
    std::uint64_t visible_beams = 0;
    Vec3 muzzle{};      // the presented muzzle point M
    Vec3 beam_start{};  // the beam mesh's start B
    Vec3 forward{};     // the muzzle's forward v
    Vec3 up{};          // the ship's up d
    Vec3 ship_centre{};
    float length = 0.0f;
    std::optional<std::uint8_t> target;
};

// What the hosted server staged: muzzle frame and pair.
struct StagedBeam {
    Vec3 origin{};
    Vec3 forward{};
    Vec3 up{};
    std::uint8_t owner = 0;
    std::uint8_t target = 0;
};

std::string_view profile_word(bool no_contact) noexcept;
std::string_view view_word(std::uint8_t view) noexcept;

// |B - M| with the fused sum of squares.
float visual_gap(const BeamSummary& summary) noexcept;
// The beam target as a signed number, -1 without one.
std::int32_t contact_target(const BeamSummary& summary) noexcept;
bool is_valid(const BeamSummary& summary, bool no_contact, std::uint8_t staged_target) noexcept;

// Gameplay view: the base camera. Otherwise a camera without an up vector, the base field of view,
// near 0.1 and far 2600, beside the muzzle (contact) or 390 off the beam's midpoint (no-contact).
drav_presentation::Camera proof_camera(bool no_contact, std::uint8_t view,
                                       const BeamSummary& summary,
                                       const drav_presentation::Camera& base);

// Screen positions (x, y) of the muzzle, the beam's end and the ship centre on the snapshot;
// none when a point's clip w is 1e-4 or less.
std::optional<std::array<std::array<float, 2>, 3>> project(
    const BeamSummary& summary, const drav_host_api::PresentationSurfaceSnapshot& surface);
// Writes the projection line; false when a point does not project or the line is refused.
bool report_projection(drav_host_api::LogSink& log, bool no_contact, std::uint8_t view,
                       const BeamSummary& summary,
                       const drav_host_api::PresentationSurfaceSnapshot& surface);

std::string authority_staged_line(bool no_contact, std::uint8_t owner, std::uint8_t target,
                                  const Vec3& origin);
std::string baseline_line(bool no_contact, std::uint8_t view, const Vec3& origin);
std::string beam_window_line(bool no_contact, std::uint8_t view, const BeamSummary& summary);
std::string stability_timeout_line(const BeamSummary& summary);
std::string invalid_hold_line(const BeamSummary& summary);
std::string passed_line(bool no_contact, std::uint8_t view);

inline constexpr std::string_view kBeamTimeoutLine =
    "[sustained-beam-visual] failed reason=beam-timeout";
inline constexpr std::string_view kBeamMissingLine =
    "[sustained-beam-visual] failed reason=beam-missing phase=hold";

// The run's states; each number is its phase.
enum class BeamState : std::uint8_t { Baseline = 0, BeamWindow = 1, Hold = 2, Passed = 3 };
std::string_view state_name(BeamState state) noexcept;

// The run's record and steps; every move of its machine goes through set_state.
class SustainedBeamRun {
  public:
    SustainedBeamRun(bool no_contact, std::uint8_t view) : no_contact_(no_contact), view_(view) {}

    // The command's part on a frame whose hosted fixture is staged: takes the staging, counts the
    // baseline and writes its line on the 12th frame. Answers whether the trigger is held, or
    // none on a refused line.
    std::optional<bool> command(drav_host_api::LogSink& log, const StagedBeam& staged);

    // The step after the server's update: false on a failure. `surface` is read only while
    // wants_surface().
    bool advance(drav_host_api::LogSink& log, const std::optional<BeamSummary>& summary,
                 const std::optional<drav_presentation::Camera>& current,
                 const std::optional<drav_host_api::PresentationSurfaceSnapshot>& surface);

    bool wants_surface() const noexcept { return state_ == BeamState::Hold && !projected_; }
    BeamState state() const noexcept { return state_; }
    // The state's number.
    std::uint8_t phase() const noexcept { return static_cast<std::uint8_t>(state_); }
    std::uint32_t frame_counter() const noexcept { return frame_counter_; }
    std::uint32_t stable_frames() const noexcept { return stable_frames_; }
    bool projected() const noexcept { return projected_; }
    const std::optional<StagedBeam>& staged() const noexcept { return staged_; }
    const std::optional<drav_presentation::Camera>& camera() const noexcept {
        return proof_camera_;
    }

  private:
    bool beam_window(drav_host_api::LogSink& log, const std::optional<BeamSummary>& summary,
                     const std::optional<drav_presentation::Camera>& current);
    bool hold(drav_host_api::LogSink& log, const std::optional<BeamSummary>& summary,
              const std::optional<drav_host_api::PresentationSurfaceSnapshot>& surface);
    // The state line, then the new state with its frame counter at 0; false when the log
    // refuses the line.
    bool set_state(drav_host_api::LogSink& log, BeamState next);

    std::optional<StagedBeam> staged_;
    std::optional<drav_presentation::Camera> proof_camera_;
    std::uint32_t frame_counter_ = 0;
    std::uint32_t stable_frames_ = 0;
    bool no_contact_ = false;
    bool projected_ = false;
    std::uint8_t view_ = 0;
    BeamState state_ = BeamState::Baseline;
};

}  // namespace drav_game_product::acceptance::sustained_beam_visual

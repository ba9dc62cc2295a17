#pragma once
// The cockpit lifecycle check: the cockpit view of the hosting player's ship follows the ship's
// life (entered live and healthy, live while hit, cleared at death, not re-entered by the
// respawn, the chase view kept when chosen, live and healthy again on an explicit re-entry). It
// rides on the combat-feel run, which stages and shoots the ship. One check per published frame
// over a plain sample; the application gathers the sample and writes the lines. Lines go to
// "cockpit-lifecycle"; each move of its stage writes the state line
// ("[scenario-state] scenario=cockpit-lifecycle from=<old> to=<new>") as it is made, before the
// lines of the check that made it.

#include "drav_host_api/log.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::acceptance {

enum class CockpitLifecycleStage : std::uint8_t {
    Baseline = 0,
    AwaitDamage = 1,
    Dead = 2,
    Respawned = 3,
    RespawnChase = 4,
    Reentry = 5,
    Complete = 6,
};

// The stage's name in the state line: "baseline", "await-damage", ... "complete".
std::string_view state_name(CockpitLifecycleStage stage) noexcept;

namespace cockpit_lifecycle_limits {
inline constexpr std::uint16_t kBaselineRun = 12;
inline constexpr std::uint16_t kResidencyWait = 600;  // the 601st waiting frame fails
inline constexpr std::uint16_t kPhaseFrames = 1800;   // more fail, until the run has passed
inline constexpr std::uint16_t kRespawnChaseFrames = 60;
inline constexpr std::uint16_t kChaseFrames = 12;
inline constexpr std::uint16_t kReenteredCapture = 12;
inline constexpr std::uint16_t kReentryFrames = 60;
inline constexpr std::uint16_t kMaterializedTicks = 300;
inline constexpr std::uint16_t kChaseViewFrames = 9;  // the chase view while phase frames ≤ 9
}  // namespace cockpit_lifecycle_limits

// The percentage of the first text that begins with `prefix` ("SHIELD ", "ARMOR "), ends with
// "%" and holds between them a decimal number that fits in 16 bits, with an optional leading
// "+"; none when no text qualifies.
std::optional<std::uint16_t> cockpit_reading(std::span<const std::string_view> texts,
                                             std::string_view prefix);

// One check's view of the frame.
struct CockpitLifecycleSample {
    // The received lobby state is in its match phase.
    bool match_phase = false;
    // The cockpit frame is present (the cockpit view is active and follows its ship).
    bool cockpit_frame = false;
    // The game's model residency exists and a hidden cockpit interior of the published frame
    // waits for its model (demanded, not resident).
    bool interior_waiting = false;
    std::optional<std::uint8_t> owner;  // the relay's local player
    bool world = false;                 // an authoritative world frame is held
    struct Ship {
        std::uint16_t shield_tenths = 0;
        std::uint16_t armor_tenths = 0;
        bool active = false;
    };
    std::optional<Ship> ship;  // the owner's first ship record of that frame
    struct Presented {
        bool active = false;
        float shield = 0.0f;
        float armor = 0.0f;
        std::optional<std::uint16_t> materialization_ticks;
    };
    std::optional<Presented> presented;  // the combat-feel snapshot
    bool world_ui = false;               // the published frame carries a world-UI frame
    bool world_ui_empty = false;         // ... with no panel and no text
    std::optional<std::uint16_t> shield_reading;
    std::optional<std::uint16_t> armor_reading;
    bool camera = false;
    bool camera_explicit_up = false;
    bool product = false;  // the client application holds a prepared ship product
    // The cockpit placement check's failure text (only consulted with the cockpit frame).
    std::optional<std::string> placement_failure;
    std::uint32_t visible_interiors = 0;
    std::uint64_t generation = 0;
};

struct CockpitLifecycle {
    std::optional<std::uint64_t> last_frame;
    std::optional<std::uint8_t> owner;
    std::uint16_t phase_frames = 0;
    std::uint16_t baseline_run = 0;
    std::uint16_t residency_wait = 0;
    bool shield_damage_seen = false;
    bool hull_damage_seen = false;
    bool passed = false;
    CockpitLifecycleStage stage = CockpitLifecycleStage::Baseline;

    struct Check {
        std::vector<std::string> lines;      // capture and passed lines, level 1, in order
        std::optional<std::string> failure;  // the failure text alone (level 3)
    };
    // One check after the frame's publication. The passed line is written once the combat-feel
    // run is complete; the caller clears `passed` again when that line is refused. A move of the
    // stage writes its state line to `log`; a refused one fails the check without a failure line.
    Check check(drav_host_api::LogSink& log, const CockpitLifecycleSample& sample,
                bool combat_feel_complete);

    // The view the combat-feel command requests: the chase view (0) in the first ten baseline
    // checks and while the chase is shown after the respawn, the cockpit view (4) otherwise.
    std::uint8_t requested_view() const noexcept;

  private:
    // Every move of the stage: the phase frames and the baseline run start again and the state
    // line is written; false when the log refuses it.
    bool set_state(drav_host_api::LogSink& log, CockpitLifecycleStage next);
};

// "[cockpit-lifecycle] capture phase=… owner=… frame=vu-r2-zozerarari generation=… published=true"
std::string cockpit_capture_line(std::string_view phase, std::uint8_t owner,
                                 std::uint64_t generation);
inline constexpr std::string_view kCockpitPassedLine =
    "[cockpit-lifecycle] passed damageReadings=true deathCleared=true respawnChaseFrames=60 "
    "materializationComplete=true explicitReentryFrames=60 sharedLivePanels=3 authority=server";
static_assert(kCockpitPassedLine.size() == 176);

}  // namespace drav_game_product::acceptance

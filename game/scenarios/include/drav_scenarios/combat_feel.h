#pragma once
// The client half of the combat-feel run: being hit must be seen and heard on the hosting
// player's screen. Each frame the application gathers the presentation's evidence; the machine
// writes a capture line when a step is visible and asks for the hosted server's acknowledgement
// of it, which stages the next shot. Between the shots it installs the next shot's staged
// vitality as the expected one, so that the server's re-staging is not taken for damage. Lines
// go to "combat-feel"; each move of its stage writes the state line
// ("[scenario-state] scenario=combat-feel from=<old> to=<new>") as it is made, before the lines of
// the step that made it.

#include "drav_host_api/log.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::acceptance {

enum class CombatFeelClientStage : std::uint8_t {
    Baseline = 0,
    AwaitShield = 1,
    AwaitShieldRecovery = 2,
    AwaitCrossover = 3,
    AwaitCrossoverRecovery = 4,
    AwaitArmor = 5,
    AwaitArmorRecovery = 6,
    AwaitDeath = 7,
    AwaitRespawn = 8,
    RespawnSettle = 9,
    Complete = 10,
};

std::string_view debug_name(CombatFeelClientStage stage) noexcept;
// The stage's name in the state line: "baseline", "await-shield", ... "complete".
std::string_view state_name(CombatFeelClientStage stage) noexcept;

namespace combat_feel_client_limits {
inline constexpr std::uint32_t kBaselineCapture = 30;
inline constexpr std::uint32_t kBaselineAcknowledge = 60;
inline constexpr float kCannonPitchDegrees = 3.5f;
inline constexpr float kCannonPitchTolerance = 0.05f;
inline constexpr float kFull = 100.0f;
inline constexpr float kVitalityTolerance = 0.0001f;
inline constexpr float kPulseVisible = 0.05f;
inline constexpr float kPulseGone = 0.0001f;
inline constexpr std::uint32_t kPresentationFrames = 90;
inline constexpr std::uint32_t kRecoveryFrames = 600;
inline constexpr std::uint32_t kRespawnSettleFrames = 45;
inline constexpr float kCameraPositionPeak = 0.555f;
inline constexpr float kCameraLookPeak = 1.213f;
inline constexpr std::uint8_t kCockpitSettledStage = 6;
}  // namespace combat_feel_client_limits

// One frame's evidence of the presentation side.
struct CombatFeelEvidence {
    std::uint64_t launches = 0;
    std::uint64_t shield_hits = 0;
    std::uint64_t armor_hits = 0;
    std::uint64_t deaths = 0;
    std::uint32_t active_shield_impacts = 0;
    std::uint32_t active_metal_impacts = 0;
    std::uint64_t hero_debris = 0;
    std::uint64_t camera_applications = 0;
    std::uint64_t camera_recoveries = 0;
    float shield = 0.0f;  // presented, 0 to 100
    float armor = 0.0f;
    float cannon_pitch = 0.0f;  // degrees
    float camera_strength = 0.0f;
    float camera_strength_peak = 0.0f;
    float camera_position_peak = 0.0f;
    float camera_look_peak = 0.0f;
    std::optional<std::uint16_t> materialization_ticks;
    bool active = false;
    bool camera_active = false;
    bool kill_camera = false;
    bool debris_present = false;
    bool respawned = false;
    std::uint64_t plasma_cue_attempts = 0;
    std::uint64_t explosion_cue_attempts = 0;
    std::uint64_t armor_audio_cues = 0;
    std::uint64_t voice_steals = 0;
    std::uint64_t pool_exhaustions = 0;
    float shield_pulse = 0.0f;
    float armor_pulse = 0.0f;
};

struct CombatFeelFrame {
    bool match_phase = false;                    // the received lobby is in its match phase
    std::optional<CombatFeelEvidence> evidence;  // none without the local ship's snapshot
    bool audio_begun = true;                     // the relay's audio evidence was begun
    std::string_view arena = "unknown";
    bool cockpit_armed = false;
    std::uint8_t cockpit_stage = 0;  // the cockpit lifecycle's stage index
};

// The next shot's staged vitality, installed as the expected one before its acknowledgement.
struct CombatFeelExpectedVitality {
    float shield = 0.0f;
    float armor = 0.0f;
    std::uint16_t shield_tenths = 0;
    std::uint16_t armor_tenths = 0;
    friend bool operator==(const CombatFeelExpectedVitality&,
                           const CombatFeelExpectedVitality&) = default;
};

// The damage pulses the run reads of the local ship's replicated vitality (tenths): a drop of
// the shield sets the shield pulse to 0.18, a drop of the armour the armour pulse to 0.24 (a hit
// through the shield into the hull sets both); both decay by the frame time to 0. An expected
// vitality, once the replicated one equals it, is taken as the new baseline without a pulse:
// the hosted run's re-staging between shots is not damage.
struct DamagePulses {
    static constexpr float kShieldPulse = 0.18f;
    static constexpr float kArmorPulse = 0.24f;

    float shield = 0.0f;
    float armor = 0.0f;
    std::optional<std::array<std::uint16_t, 2>> tracked;  // shield, armour in tenths
    std::optional<std::uint8_t> tracked_player;
    std::optional<std::array<std::uint16_t, 2>> expected;

    // One frame: `vitality` is none while the local ship has no replicated record.
    void advance(std::optional<std::uint8_t> player,
                 std::optional<std::array<std::uint16_t, 2>> vitality,
                 float frame_seconds) noexcept;
};

struct CombatFeelClientStep {
    std::vector<std::string> lines;  // level 1, in order
    std::optional<CombatFeelExpectedVitality> expected;
    std::optional<std::uint8_t> acknowledge;  // after the lines and the expected vitality
    std::optional<std::string> failure;       // the failure line, level 3
    bool failed = false;  // with or without a failure line (a refused state line has none)
};

struct CombatFeelClient {
    std::uint64_t total_frames = 0;
    std::uint32_t stage_frames = 0;
    CombatFeelClientStage stage = CombatFeelClientStage::Baseline;
    std::uint8_t shield_readiness = 0;
    bool baseline_captured = false;
    float shield_pulse_peak = 0.0f;
    float shield_camera_strength = 0.0f;
    float armor_pulse_peak = 0.0f;
    float armor_camera_strength = 0.0f;
    std::uint64_t hero_debris_peak = 0;

    // One frame; a move of the stage writes its state line to `log`, and a refused state line
    // fails the step.
    CombatFeelClientStep advance(drav_host_api::LogSink& log, const CombatFeelFrame& frame);
    // "[combat-feel] failed reason=... stage=... stageFrames=... totalFrames=...".
    std::string failure_line(std::string_view reason) const;

  private:
    // One frame's work, a step per stage.
    struct Advance;
    // Every move of the stage: the stage frames start again and the state line is written; false
    // when the log refuses it.
    bool set_state(drav_host_api::LogSink& log, CombatFeelClientStage next);
    void fail(CombatFeelClientStep& step, std::string_view reason) const;
};

}  // namespace drav_game_product::acceptance

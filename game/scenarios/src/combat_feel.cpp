/*
 * Follows a client through four shots at one ship and checks that pulses, camera, impacts, sounds
 * and debris answer them as expected. DamagePulses turns drops in shield and armour into two
 * timers that fade with frame time. CombatFeelClient::advance counts the frame, wraps the evidence
 * in a short-lived Advance and runs the handler of the current stage. A handler waits, fails, or
 * writes its capture line and enters the next stage. The returned step carries the lines, an
 * acknowledgement number and, between shots, the vitality expected next.
 */
#include "drav_scenarios/combat_feel.h"

#include "drav_core/float_text.h"
#include "drav_scenarios/state_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace drav_game_product::acceptance {

namespace {

using FeelStage = CombatFeelClientStage;
namespace feel_limits = combat_feel_client_limits;

// Indexed by the numeric value of the stage without a range check, so the order here must match
// the enumeration, and a new stage needs an entry in both name tables.
constexpr std::array<std::string_view, 11> kStageNames = {"Baseline",
                                                          "AwaitShield",
                                                          "AwaitShieldRecovery",
                                                          "AwaitCrossover",
                                                          "AwaitCrossoverRecovery",
                                                          "AwaitArmor",
                                                          "AwaitArmorRecovery",
                                                          "AwaitDeath",
                                                          "AwaitRespawn",
                                                          "RespawnSettle",
                                                          "Complete"};
constexpr std::array<std::string_view, 11> kStateNames = {"baseline",
                                                          "await-shield",
                                                          "await-shield-recovery",
                                                          "await-crossover",
                                                          "await-crossover-recovery",
                                                          "await-armor",
                                                          "await-armor-recovery",
                                                          "await-death",
                                                          "await-respawn",
                                                          "respawn-settle",
                                                          "complete"};
constexpr std::string_view kFeelRun = "combat-feel";

std::string f(float value) {
    return std::string(drav_core::text::shortest_float(value).view());
}

std::string_view flag(bool value) {
    return value ? "true" : "false";
}

// A vitality that is not a number fails these comparisons and so never counts as full.
bool full(const CombatFeelEvidence& e) {
    return std::fabs(e.shield - feel_limits::kFull) <= feel_limits::kVitalityTolerance &&
           std::fabs(e.armor - feel_limits::kFull) <= feel_limits::kVitalityTolerance;
}

bool pulses_gone(const CombatFeelEvidence& e) {
    return e.shield_pulse <= feel_limits::kPulseGone && e.armor_pulse <= feel_limits::kPulseGone;
}

// Stops at the maximum, so a very long wait cannot wrap to 0 and slip back under a time limit.
std::uint32_t saturating(std::uint32_t value) {
    return value == UINT32_MAX ? value : value + 1;
}

}  // namespace

void DamagePulses::advance(std::optional<std::uint8_t> player,
                           std::optional<std::array<std::uint16_t, 2>> vitality,
                           float frame_seconds) noexcept {
    // A frame time that is not a number decays nothing.
    const float step = std::isfinite(frame_seconds) ? std::max(frame_seconds, 0.0f) : 0.0f;
    // Fading comes before the vitality test, so a pulse raised in this call starts at its full
    // length, and old pulses still fade while there is no player or vitality to compare.
    shield = std::max(shield - step, 0.0f);
    armor = std::max(armor - step, 0.0f);
    if (!player || !vitality) return;
    // An announced vitality is taken in silently and used up, so a planned change to it, such as a
    // lowered shield, does not look like a hit. A value that does not match leaves the
    // announcement pending and is compared as usual.
    if (expected && *expected == *vitality) {
        expected.reset();
    } else if (tracked && tracked_player == player) {
        // Only a drop for the same player raises a pulse: from 1000 and 1000 to 900 and 1000
        // lights the shield alone. A rise does nothing, and the first sample or a change of player
        // has nothing to be compared with.
        if ((*vitality)[0] < (*tracked)[0]) shield = kShieldPulse;
        if ((*vitality)[1] < (*tracked)[1]) armor = kArmorPulse;
    }
    tracked = vitality;
    tracked_player = player;
}

std::string_view debug_name(CombatFeelClientStage stage) noexcept {
    return kStageNames[static_cast<std::size_t>(stage)];
}

std::string_view state_name(CombatFeelClientStage stage) noexcept {
    return kStateNames[static_cast<std::size_t>(stage)];
}

std::string CombatFeelClient::failure_line(std::string_view reason) const {
    return fmt::format("[combat-feel] failed reason={} stage={} stageFrames={} totalFrames={}",
                       reason, debug_name(stage), stage_frames, total_frames);
}

void CombatFeelClient::fail(CombatFeelClientStep& step, std::string_view reason) const {
    // Only the step is marked; the stage stays where it is, so the line names the stage that
    // failed.
    step.failure = failure_line(reason);
    step.failed = true;
}

bool CombatFeelClient::set_state(drav_host_api::LogSink& log, FeelStage next) {
    const FeelStage previous = stage;
    stage = next;
    // Time limits are measured from here, as advance adds one before the next handler runs.
    stage_frames = 0;
    return drav_scenarios::write_state_line(log, kFeelRun, state_name(previous), state_name(next));
}

// One frame of the client over its evidence: the step it builds and the moves each stage makes.
struct CombatFeelClient::Advance {
    CombatFeelClient& c;
    drav_host_api::LogSink& log;
    const CombatFeelFrame& frame;
    const CombatFeelEvidence& e;
    CombatFeelClientStep& step;

    void enter(FeelStage next) {
        // A state line that fails marks the step failed but leaves it without a reason text.
        if (!c.set_state(log, next)) step.failed = true;
    }
    void fail(std::string_view reason) { c.fail(step, reason); }
    void recover(std::uint32_t alive, std::uint8_t kind, FeelStage next,
                 CombatFeelExpectedVitality expected);
    void timed_out(std::string_view reason);
    void stage();
    void baseline();
    void await_shield();
    void await_crossover();
    void await_armor();
    void await_death();
    void await_respawn();
    void respawn_settle();
};

// The recovery stages: no hit effect of the finished shot alive, both pulses gone and the camera
// still; then the next shot's vitality is expected and the step acknowledged.
void CombatFeelClient::Advance::recover(std::uint32_t alive, std::uint8_t kind, FeelStage next,
                                        CombatFeelExpectedVitality expected) {
    // Readiness is tested before the limit, so a recovery that finishes on the last allowed frame
    // still succeeds. Any one leftover, be it an impact, a pulse or the camera, keeps the stage
    // waiting, which stops one shot's feedback from being credited to the next.
    if (alive == 0 && pulses_gone(e) && !e.camera_active) {
        step.expected = expected;
        step.acknowledge = kind;
        enter(next);
    } else if (c.stage_frames >= feel_limits::kRecoveryFrames) {
        fail("recovery-timeout");
    }
}

void CombatFeelClient::Advance::timed_out(std::string_view reason) {
    // Called only once a hit has been counted or in the death stage, yet the frames run from the
    // entry into the stage, not from the hit.
    if (c.stage_frames >= feel_limits::kPresentationFrames) fail(reason);
}

// The handlers compare totals for the whole run, not counts per shot. Shield and armour hits stand
// at 1 and 0 after the first shot, 2 and 1 after the one that breaks through, 2 and 2 after the
// hull hit and 2 and 3 after the lethal one.
void CombatFeelClient::Advance::stage() {
    switch (c.stage) {
        case FeelStage::Baseline:
            return baseline();
        case FeelStage::AwaitShield:
            return await_shield();
        case FeelStage::AwaitShieldRecovery:
            // The expected vitality gives shield and armour twice, as values and as tenths: 1.0
            // and 100.0 are 10 and 1000. With so little shield left, the next shot can reach both
            // layers.
            return recover(e.active_shield_impacts, 1, FeelStage::AwaitCrossover,
                           {1.0f, 100.0f, 10, 1000});
        case FeelStage::AwaitCrossover:
            return await_crossover();
        case FeelStage::AwaitCrossoverRecovery:
            // The shot that broke through left an impact of each kind, so the sum reaches 0 only
            // when both are gone.
            return recover(e.active_shield_impacts + e.active_metal_impacts, 2,
                           FeelStage::AwaitArmor, {0.0f, 100.0f, 0, 1000});
        case FeelStage::AwaitArmor:
            return await_armor();
        case FeelStage::AwaitArmorRecovery:
            // Armour at 14.0, or 140 tenths, with no shield sets up the lethal shot.
            return recover(e.active_metal_impacts, 3, FeelStage::AwaitDeath, {0.0f, 14.0f, 0, 140});
        case FeelStage::AwaitDeath:
            return await_death();
        case FeelStage::AwaitRespawn:
            return await_respawn();
        case FeelStage::RespawnSettle:
            return respawn_settle();
        case FeelStage::Complete:
            return;
    }
}

// The full ship at rest: its baseline is captured once the cannon holds its requested pitch.
void CombatFeelClient::Advance::baseline() {
    // A ship that is inactive or not full is waited for without a limit here, although
    // stage_frames keeps growing meanwhile.
    if (!e.active || !full(e)) return;
    if (c.stage_frames >= feel_limits::kBaselineCapture && !c.baseline_captured) {
        if (e.camera_active) {
            fail("baseline-presentation");
            return;
        }
        // Written as a negated comparison so that a pitch that is not a number is also refused. A
        // cannon still moving is given until the acknowledge frame; after that it is a failure.
        if (!(std::fabs(e.cannon_pitch - feel_limits::kCannonPitchDegrees) <=
              feel_limits::kCannonPitchTolerance)) {
            if (c.stage_frames >= feel_limits::kBaselineAcknowledge) fail("baseline-cannon-pitch");
            return;
        }
        step.lines.push_back(
            fmt::format("[combat-feel] capture phase=baseline arena={} shield=100.0 armor=100.0 "
                        "cameraImpact=false cannonPitchRequest=0.5 cannonPitchDegrees={}",
                        frame.arena, f(e.cannon_pitch)));
        // Remembered because the acknowledgement may have to wait many frames, and the capture
        // line must not be repeated.
        c.baseline_captured = true;
    }
    // With the cockpit run armed, the first shot is held back until that run has left stage 0.
    if (c.stage_frames >= feel_limits::kBaselineAcknowledge && c.baseline_captured &&
        (!frame.cockpit_armed || frame.cockpit_stage != 0)) {
        step.acknowledge = 0;
        enter(FeelStage::AwaitShield);
    }
}

// The first hit, on the shield alone: its pulse, the camera's kick and one shield impact.
void CombatFeelClient::Advance::await_shield() {
    if (e.shield_hits == 0) return;
    // Any sign of armour damage at this point means the shot did not stay on the shield, so this
    // fails at once instead of waiting for the limit.
    if (e.shield_hits != 1 || e.armor_hits != 0 || e.armor_pulse > feel_limits::kPulseGone ||
        e.armor_audio_cues != 0) {
        fail("shield-presentation");
        return;
    }
    // One bit for each cue: 1 for the pulse, 2 for the camera, 4 for the impact. A value of 5
    // means that only the camera is missing, and 7 means all three are present on the same frame.
    const std::uint8_t bits = static_cast<std::uint8_t>(
        (e.shield_pulse > feel_limits::kPulseVisible ? 1 : 0) | (e.camera_active ? 2 : 0) |
        (e.active_shield_impacts == 1 ? 4 : 0));
    // The diagnostic line is written when the set of cues changes, not on each waiting frame.
    if (bits != c.shield_readiness) {
        step.lines.push_back(fmt::format(
            "[combat-feel-diagnostic] phase=shield stageFrames={} readiness={} "
            "shieldPulse={} cameraActive={} cameraStrength={} cameraApplications={} "
            "activeShieldImpacts={} armorAudioCues={}",
            c.stage_frames, bits, f(e.shield_pulse), flag(e.camera_active), f(e.camera_strength),
            e.camera_applications, e.active_shield_impacts, e.armor_audio_cues));
        c.shield_readiness = bits;
    }
    if (bits == 7) {
        // These are the values on the frame that completed the set, kept for the comparison in
        // await_armor; they are not a running maximum.
        c.shield_pulse_peak = e.shield_pulse;
        c.shield_camera_strength = e.camera_strength;
        step.lines.push_back(fmt::format(
            "[combat-feel] capture phase=shield hitLayer=shield shieldPulse={} "
            "armorPulse={} cameraStrength={} cameraApplications={} "
            "impactPool=weapon-impact-shield impactActive=1",
            f(e.shield_pulse), f(e.armor_pulse), f(e.camera_strength), e.camera_applications));
        enter(FeelStage::AwaitShieldRecovery);
        // Cleared with the stage so that no readiness is carried on.
        c.shield_readiness = 0;
    } else {
        timed_out("shield-presentation-timeout");
    }
}

// The hit that breaks through: both pulses, a shield and a metal impact, the armour's cue.
void CombatFeelClient::Advance::await_crossover() {
    if (e.armor_hits == 0) return;
    // The expected 2 shield hits are the first shot and this one. Other totals fail immediately,
    // since waiting cannot lower a count.
    if (e.armor_hits != 1 || e.shield_hits != 2) {
        fail("crossover-presentation");
        return;
    }
    // All the cues must be present on one frame; seeing them on different frames is not enough.
    if (e.shield_pulse > feel_limits::kPulseVisible && e.armor_pulse > feel_limits::kPulseVisible &&
        e.camera_active && e.active_shield_impacts == 1 && e.active_metal_impacts == 1 &&
        e.armor_audio_cues != 0) {
        step.lines.push_back(
            fmt::format("[combat-feel] capture phase=crossover hitLayer=shield+hull "
                        "shieldPulse={} armorPulse={} shieldImpactCheckouts=2 "
                        "metalImpactCheckouts=1 shieldImpactActive=1 metalImpactActive=1",
                        f(e.shield_pulse), f(e.armor_pulse)));
        enter(FeelStage::AwaitCrossoverRecovery);
    } else {
        timed_out("crossover-presentation-timeout");
    }
}

// A hit on the bare hull, which must weigh more than the shield's in pulse and camera.
void CombatFeelClient::Advance::await_armor() {
    // The hit that broke through already accounts for one armour hit, so the hull shot has arrived
    // only when the total reaches 2.
    if (e.armor_hits < 2) return;
    // The shield must add no hit and show no pulse, as this shot meets bare hull.
    if (e.armor_hits != 2 || e.shield_hits != 2 || e.shield_pulse > feel_limits::kPulseGone) {
        fail("armor-presentation");
        return;
    }
    if (e.armor_pulse > feel_limits::kPulseVisible && e.active_metal_impacts == 1 &&
        e.camera_active && e.armor_audio_cues >= 2) {
        c.armor_pulse_peak = e.armor_pulse;
        c.armor_camera_strength = e.camera_strength;
        // Strictly greater is required: a pulse or camera kick equal to the shield's fails, and so
        // does one that is not a number.
        if (!(c.armor_pulse_peak > c.shield_pulse_peak) ||
            !(c.armor_camera_strength > c.shield_camera_strength)) {
            fail("armor-weight");
            return;
        }
        step.lines.push_back(fmt::format(
            "[combat-feel] capture phase=armor hitLayer=armor shieldPulse={} "
            "armorPulse={} cameraStrength={} cameraApplications={} "
            "impactPool=weapon-impact-metal impactActive=1",
            f(e.shield_pulse), f(e.armor_pulse), f(e.camera_strength), e.camera_applications));
        enter(FeelStage::AwaitArmorRecovery);
    } else {
        timed_out("armor-presentation-timeout");
    }
}

// The lethal shot: one death, its explosion, the kill camera and the ship's hero debris.
void CombatFeelClient::Advance::await_death() {
    // Too many of anything fails at once, while too few only waits: three launches may still
    // become four, but five cannot go back.
    if (e.launches > 4 || e.shield_hits > 2 || e.armor_hits > 3 || e.deaths > 1 ||
        e.hero_debris > 3 || e.plasma_cue_attempts > 4 || e.explosion_cue_attempts > 1) {
        fail("death-presentation");
        return;
    }
    // Two or three pieces of hero debris are accepted here, as the check above has ruled out more.
    if (e.deaths == 1 && e.launches == 4 && e.shield_hits == 2 && e.armor_hits == 3 &&
        e.hero_debris >= 2 && e.kill_camera && e.debris_present && e.explosion_cue_attempts == 1 &&
        e.plasma_cue_attempts == 4) {
        step.lines.push_back(
            fmt::format("[combat-feel] capture phase=death lethal=true deaths=1 explosionEvents=1 "
                        "killCamera=true shipHeroDebris={} debrisAuthority=exact-same-process "
                        "plasmaCueAttempts=4 explosionCueAttempts=1",
                        e.hero_debris));
        enter(FeelStage::AwaitRespawn);
    } else {
        timed_out("death-presentation-timeout");
    }
}

// The ship back at full strength, with none of the earlier hits' feedback left.
void CombatFeelClient::Advance::await_respawn() {
    // Waits without a limit until the ship is active, respawned and full again.
    if (!e.active || !e.respawned || !full(e)) return;
    // Checked on the first full frame: a pulse still showing then was carried over from the
    // earlier life and fails without any time to fade.
    if (!pulses_gone(e)) {
        fail("respawn-feedback-retained");
        return;
    }
    // A missing materialization count is printed as 0.
    step.lines.push_back(
        fmt::format("[combat-feel] capture phase=respawn authoritative=true deaths=1 respawns=1 "
                    "shield={} armor={} cameraRestored=true materializationTicks={}",
                    f(e.shield), f(e.armor), e.materialization_ticks.value_or(0)));
    enter(FeelStage::RespawnSettle);
}

// After the settling frames (and a cockpit run's last stage) every total of the run holds.
void CombatFeelClient::Advance::respawn_settle() {
    if (c.stage_frames < feel_limits::kRespawnSettleFrames) return;
    // An armed cockpit run must reach its settled stage first, so the final totals are read only
    // after both runs have gone far enough.
    if (frame.cockpit_armed && frame.cockpit_stage < feel_limits::kCockpitSettledStage) return;
    // The debris is judged by its peak over the run because the pieces may have gone by now.
    // Camera applications and recoveries must each reach at least 3, and the strength peak must
    // lie above 0 and not exceed 1. A single voice steal or exhausted pool spoils the result.
    const bool holds = e.launches == 4 && e.shield_hits == 2 && e.armor_hits == 3 &&
                       e.deaths == 1 && e.camera_applications > 2 && e.camera_recoveries > 2 &&
                       e.camera_strength_peak > 0.0f && e.camera_strength_peak <= 1.0f &&
                       e.camera_position_peak <= feel_limits::kCameraPositionPeak &&
                       e.camera_look_peak <= feel_limits::kCameraLookPeak &&
                       c.hero_debris_peak >= 2 && c.hero_debris_peak <= 3 && e.respawned &&
                       e.armor_audio_cues != 0 && e.plasma_cue_attempts == 4 &&
                       e.explosion_cue_attempts == 1 && e.voice_steals == 0 &&
                       e.pool_exhaustions == 0;
    if (!holds) {
        fail("final-evidence");
        return;
    }
    // The 2 shield hits and 3 armour hits add up to 5 for 4 projectiles because the shot that
    // broke through counts in both layers.
    step.lines.push_back(
        fmt::format("[combat-feel] passed arena={} frames={} plasmaLaunches=4 projectileHits=4 "
                    "shieldHits=2 armorHits=3 deaths=1 respawns=1 shipHeroDebrisPeak={} "
                    "debrisAuthority=exact-same-process shieldPulsePeak={} armorPulsePeak={} "
                    "cameraApplications={} cameraRecoveries={} cameraStrengthPeak={} "
                    "cameraPositionPeak={} cameraLookPeak={} armorAudioCues={} plasmaCueAttempts=4 "
                    "explosionCueAttempts=1 voiceSteals=0 poolExhaustions=0 cameraRestored=true "
                    "authority=server",
                    frame.arena, c.total_frames, c.hero_debris_peak, f(c.shield_pulse_peak),
                    f(c.armor_pulse_peak), e.camera_applications, e.camera_recoveries,
                    f(e.camera_strength_peak), f(e.camera_position_peak), f(e.camera_look_peak),
                    e.armor_audio_cues));
    // The last number of the sequence: the baseline acknowledged 0 and the three recoveries 1, 2
    // and 3.
    step.acknowledge = 4;
    enter(FeelStage::Complete);
}

CombatFeelClientStep CombatFeelClient::advance(drav_host_api::LogSink& log,
                                               const CombatFeelFrame& frame) {
    CombatFeelClientStep step;
    // These frames return an untouched step and advance no counter, so a gap in the evidence does
    // not eat into a stage's time limit.
    if (stage == FeelStage::Complete || !frame.match_phase || !frame.evidence) return step;
    // Without begun audio the sound counts could not be judged, so the step fails, with no reason
    // text.
    if (!frame.audio_begun) {
        step.failed = true;
        return step;
    }
    const CombatFeelEvidence& e = *frame.evidence;
    if (total_frames != UINT64_MAX) ++total_frames;
    stage_frames = saturating(stage_frames);
    // Raised before the handler runs, so that respawn_settle also sees this frame's debris.
    hero_debris_peak = std::max(hero_debris_peak, e.hero_debris);
    // One handler runs per call: a stage entered now is first examined on the next frame, with
    // stage_frames at 1.
    Advance{*this, log, frame, e, step}.stage();
    return step;
}

}  // namespace drav_game_product::acceptance

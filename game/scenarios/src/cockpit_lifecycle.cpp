/*
 * Judges, one published frame at a time, whether the cockpit view behaves through a ship's life:
 * healthy instruments, visible damage, death, respawn in chase view and a deliberate return to the
 * cockpit. check first screens the sample, then splits on whether the owner is alive and lets the
 * current stage decide whether to wait, advance or fail. requested_view supplies the camera for
 * that stage, so the next samples should reflect it. set_state restarts the frame counters, which
 * makes the limits count from the entry into a stage. Samples must arrive with a new generation
 * each time.
 */
#include "drav_scenarios/cockpit_lifecycle.h"

#include "drav_scenarios/state_line.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace drav_game_product::acceptance {
namespace {

namespace limits = cockpit_lifecycle_limits;
using Stage = CockpitLifecycleStage;

// The longest placement failure text that check hands on; an empty or longer one becomes an empty
// reason.
constexpr std::size_t kLongestText = 131072;
constexpr std::string_view kRun = "cockpit-lifecycle";

}  // namespace

// Returns the first text that is the prefix, an optional plus, digits and a percent sign: with
// prefix "SHIELD ", the text "SHIELD +75%" gives 75. Signs, decimals or blanks in the number make
// the text be skipped, and so does a value above 65535, so a later matching text can still supply
// the reading.
std::optional<std::uint16_t> cockpit_reading(std::span<const std::string_view> texts,
                                             std::string_view prefix) {
    for (const auto text : texts) {
        if (!text.starts_with(prefix) || !text.ends_with('%')) continue;
        std::string_view number = text.substr(prefix.size(), text.size() - prefix.size() - 1);
        if (!number.empty() && number.front() == '+') number.remove_prefix(1);
        if (number.empty()) continue;
        bool digits = true;
        for (const char c : number)
            digits = digits && c >= '0' && c <= '9';
        if (!digits) continue;
        std::uint16_t value = 0;
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
        if (parsed.ec != std::errc{} || parsed.ptr != number.data() + number.size()) continue;
        return value;
    }
    return std::nullopt;
}

std::string cockpit_capture_line(std::string_view phase, std::uint8_t owner,
                                 std::uint64_t generation) {
    return fmt::format(
        "[cockpit-lifecycle] capture phase={} owner={} frame=vu-r2-zozerarari generation={} "
        "published=true",
        phase, owner, generation);
}

std::string_view state_name(CockpitLifecycleStage stage) noexcept {
    switch (stage) {
        case Stage::Baseline:
            return "baseline";
        case Stage::AwaitDamage:
            return "await-damage";
        case Stage::Dead:
            return "dead";
        case Stage::Respawned:
            return "respawned";
        case Stage::RespawnChase:
            return "respawn-chase";
        case Stage::Reentry:
            return "reentry";
        case Stage::Complete:
            return "complete";
    }
    return "unknown";
}

// A stage's frames are counted from zero, and the check after the move sees phase_frames at 1. The
// new stage stays in force even when the state line fails.
bool CockpitLifecycle::set_state(drav_host_api::LogSink& log, Stage next) {
    const Stage previous = stage;
    stage = next;
    phase_frames = 0;
    baseline_run = 0;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// Baseline opens with a spell of view 0 before it asks for the cockpit. Through damage, death and
// the first respawn stage the request stays at 4, and RespawnChase drops it to 0, so that Reentry
// makes a new change from 0 to 4 rather than continuing the old request.
std::uint8_t CockpitLifecycle::requested_view() const noexcept {
    if (stage == Stage::Baseline && phase_frames <= limits::kChaseViewFrames) return 0;
    if (stage == Stage::RespawnChase) return 0;
    return 4;
}

CockpitLifecycle::Check CockpitLifecycle::check(drav_host_api::LogSink& log,
                                                const CockpitLifecycleSample& s,
                                                bool combat_feel_complete) {
    Check out;
    const auto fail = [&out](std::string reason) {
        out.failure = std::move(reason);
        return out;
    };
    // A refused state line fails the check without a line of its own.
    const auto enter = [&](Stage next) { return set_state(log, next); };
    // Outside the match phase nothing is counted, so the stage limits stand still.
    if (!s.match_phase) return out;

    // The cockpit interior still waiting for its model holds the check.
    if (s.cockpit_frame && s.interior_waiting) {
        // Waiting frames return before the generation and phase counters are touched, so a slow
        // model load uses up only its own allowance. The counter stops at its maximum rather than
        // wrapping to 0, and the first frame that is not waiting resets it.
        if (residency_wait != 0xFFFF) ++residency_wait;
        if (residency_wait > limits::kResidencyWait) {
            return fail("cockpit residency exceeded 600 published frames");
        }
        return out;
    }
    residency_wait = 0;

    // These presence checks must stay ahead of the code below, which dereferences owner, ship and
    // presented without testing them again.
    if (!s.owner) return fail("missing owner");
    if (!s.world) return fail("missing world");
    if (!s.ship) return fail("missing owner health");
    if (!s.presented) return fail("missing same-process combat observation");
    if (!s.world_ui) return fail("missing world UI publication");
    if (!s.camera) return fail("missing camera");
    if (s.cockpit_frame) {
        if (!s.product) return fail("missing product");
        if (s.placement_failure) {
            // A text that cannot be written fails the check without a line.
            if (s.placement_failure->empty() || s.placement_failure->size() > kLongestText) {
                return fail(std::string());
            }
            return fail(*s.placement_failure);
        }
        if (s.visible_interiors != 1) return fail("cockpit requires exactly one visible interior");
    }
    if (last_frame == s.generation) return fail("duplicate published frame");
    last_frame = s.generation;
    // The first owner seen is kept for the whole run, so a later frame about another player fails
    // instead of mixing two ships' histories.
    if (owner && *owner != *s.owner) return fail("combat victim ownership changed");
    owner = s.owner;
    // Held at the maximum so that a passed run, which is exempt from the time limit, never wraps
    // back to a low count.
    if (phase_frames != 0xFFFF) ++phase_frames;
    // Once passed the run may go on for as long as the application runs.
    if (phase_frames > limits::kPhaseFrames && !passed) return fail("lifecycle phase timed out");

    const auto& ship = *s.ship;
    const auto& presented = *s.presented;
    const bool alive = presented.active && ship.active && ship.armor_tenths > 0;
    // Tenths of 1000 are 100.0 percent, so the ship's own values and the presented ones must both
    // be full. A shield at 999 tenths is already not healthy.
    const bool healthy = ship.shield_tenths == 1000 && ship.armor_tenths == 1000 &&
                         std::fabs(presented.shield - 100.0f) <= 0.0001f &&
                         std::fabs(presented.armor - 100.0f) <= 0.0001f;
    // A missing tick count is taken as finished materialization.
    const bool materialized = !presented.materialization_ticks ||
                              *presented.materialization_ticks >= limits::kMaterializedTicks;
    const bool live = s.cockpit_frame;
    // Cleared asks for more than another view: the world UI must be empty, no interior visible and
    // the camera without an explicit up vector.
    const bool cleared =
        !s.cockpit_frame && s.world_ui_empty && s.visible_interiors == 0 && !s.camera_explicit_up;
    // A missing reading compares unequal to 100, so absent instruments never count as full.
    const bool readings_full = s.shield_reading == 100 && s.armor_reading == 100;
    const auto capture = [&](std::string_view phase) {
        out.lines.push_back(cockpit_capture_line(phase, *s.owner, s.generation));
    };
    // The passed line is written once, and only when the combat feel run has completed too.
    // Complete calls this on each frame, alive or dead, so the pass can come long after the stage
    // was reached.
    const auto pass_step = [&] {
        if (!passed && combat_feel_complete) {
            out.lines.emplace_back(kCockpitPassedLine);
            passed = true;
        }
    };

    if (alive) {
        switch (stage) {
            case Stage::Baseline:
                if (live && healthy && readings_full) {
                    // Full frames must be consecutive; one lapse sets the streak back to zero.
                    if (++baseline_run >= limits::kBaselineRun) {
                        if (!enter(Stage::AwaitDamage)) return fail(std::string());
                        capture("baseline");
                    }
                } else {
                    baseline_run = 0;
                }
                break;
            case Stage::AwaitDamage:
                if (!live) return fail("living combat owner lost cockpit instruments");
                // Damage is latched, so the two layers may show it on different frames. The death
                // branch later demands that both were seen.
                if (s.shield_reading && *s.shield_reading < 100) shield_damage_seen = true;
                if (s.armor_reading && *s.armor_reading < 100) hull_damage_seen = true;
                break;
            case Stage::Dead:
                if (!cleared) return fail("respawn automatically re-entered cockpit");
                // enter runs inside the condition: the stage moves only when both earlier terms
                // hold, and the body runs only if the state line failed. Until then the stage
                // stays Dead without complaint.
                if (healthy && materialized && !enter(Stage::Respawned)) return fail(std::string());
                break;
            case Stage::Respawned:
            case Stage::RespawnChase:
                if (!healthy || !materialized || !cleared) {
                    return fail("respawn chase state or healthy owner was not retained");
                }
                if (stage == Stage::Respawned && phase_frames >= limits::kRespawnChaseFrames) {
                    if (!enter(Stage::RespawnChase)) return fail(std::string());
                    capture("respawn-chase");
                } else if (stage == Stage::RespawnChase && phase_frames >= limits::kChaseFrames) {
                    if (!enter(Stage::Reentry)) return fail(std::string());
                }
                break;
            case Stage::Reentry:
                // The cockpit must be up on the first judged frame of this stage, with no grace
                // for the switch from chase view.
                if (!live || !healthy || !materialized || !readings_full) {
                    return fail("explicit re-entry did not restore live healthy instruments");
                }
                // Equality gives a single capture, since the count rises by one per judged frame.
                if (phase_frames == limits::kReenteredCapture) capture("reentered");
                if (phase_frames >= limits::kReentryFrames) {
                    if (!enter(Stage::Complete)) return fail(std::string());
                    pass_step();
                }
                break;
            case Stage::Complete:
                pass_step();
                break;
        }
        return out;
    }

    // Applies from the very first frame on which the owner is not alive, before the stage is
    // looked at.
    if (!cleared) return fail("dead owner retained cockpit camera, interior or instruments");
    switch (stage) {
        case Stage::Baseline:
            baseline_run = 0;
            break;
        case Stage::AwaitDamage:
            if (!shield_damage_seen || !hull_damage_seen) {
                return fail("live instruments did not show shield and hull damage");
            }
            if (!enter(Stage::Dead)) return fail(std::string());
            capture("death");
            break;
        case Stage::Dead:
            break;
        case Stage::Respawned:
        case Stage::RespawnChase:
            return fail("respawn chase state or healthy owner was not retained");
        case Stage::Reentry:
            return fail("explicit re-entry did not restore live healthy instruments");
        case Stage::Complete:
            pass_step();
            break;
    }
    return out;
}

}  // namespace drav_game_product::acceptance

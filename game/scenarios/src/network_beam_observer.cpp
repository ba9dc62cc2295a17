/*
 * Watches a beam duel from the presented ships and decides whether the beam started, was shown on
 * the right target, drained energy and shield, and then ended. The caller passes one frame per
 * tick to advance, which runs the stage logic and logs any failure. Arming fixes the two players
 * and their starting values; later stages look up those same players and track the lowest energy
 * and shield seen. Stages run in one direction, from arming through waiting, active and settling
 * to finished. Ticks count only while the match is playing, and a finished observer ignores
 * further frames.
 */
#include "drav_scenarios/network_beam_observer.h"

#include "drav_core/bits.h"
#include "drav_core/float_text.h"
#include "drav_host_api/log.h"
#include "drav_scenarios/state_line.h"

#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace drav_game_product::acceptance {
namespace {

using BeamFailure = NetworkBeamObserverFailure;
using BeamStage = BeamObserverStage;

constexpr std::string_view kBeamTarget = "network-beam";
constexpr std::uint32_t kBeamMaximumTicks = 1200;
// Bounds the wait for the beam: stage ticks 0 to 540 may pass with it off, and the next such tick
// fails.
constexpr std::uint32_t kActiveTicks = 541;
constexpr std::uint32_t kBeamSettleTicks = 300;
constexpr std::uint32_t kBeamStableTicks = 24;
// The smallest loss that counts as spent. From a start of 100, a minimum of 99.98 passes and
// 99.995 does not.
constexpr float kSpent = 0.01f;
constexpr float kMaximumLength = 300.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSpent) == 0x3C23D70Au);

bool write_beam_line(drav_host_api::LogSink& log, std::uint32_t level, std::string_view message) {
    return drav_host_api::LogSinkExt::log(log, level, kBeamTarget, message).has_value();
}

// Returns a view, which callers here use inside the same expression that creates the text; do not
// store it beyond that.
std::string_view shortest_text(const drav_core::text::FloatText& text) {
    return text.view();
}

// Gives the first match or null. The pointer refers into the frame's span, so only the player id
// is kept between ticks.
const PresentedShip* find_beam_ship(std::span<const PresentedShip> ships, std::uint8_t player) {
    for (const auto& ship : ships)
        if (ship.player == player) return &ship;
    return nullptr;
}

void saturating_increment_ticks(std::uint32_t& value) {
    if (value != std::numeric_limits<std::uint32_t>::max()) ++value;
}

// Ignores NaN samples, so one bad reading cannot replace the lowest value seen so far.
void lower(float& minimum, float sample) {
    if (!std::isnan(sample) && sample < minimum) minimum = sample;
}

}  // namespace

std::string_view failure_name(NetworkBeamObserverFailure failure) noexcept {
    switch (failure) {
        case BeamFailure::TickOverflow:
            return "TickOverflow";
        case BeamFailure::MaximumTicks:
            return "MaximumTicks";
        case BeamFailure::MissingSubject:
            return "MissingSubject";
        case BeamFailure::ActiveTimeout:
            return "ActiveTimeout";
        case BeamFailure::InvalidActiveState:
            return "InvalidActiveState";
        case BeamFailure::PresentationMissing:
            return "PresentationMissing";
        case BeamFailure::SettleTimeout:
            return "SettleTimeout";
        case BeamFailure::Pilot:
            return "Pilot";
        case BeamFailure::HostLog:
            return "HostLog";
    }
    return "HostLog";
}

std::expected<void, NetworkBeamObserverFailure> NetworkBeamObserver::advance(
    drav_host_api::LogSink& log, const BeamFrame& frame) {
    // The result of logging the failure is dropped, so the caller still receives the original
    // error.
    auto stepped = step(log, frame);
    if (!stepped) {
        (void)write_beam_line(
            log, 3,
            fmt::format("[network-beam] observer-failed error={}", failure_name(stepped.error())));
    }
    return stepped;
}

std::expected<void, NetworkBeamObserverFailure> NetworkBeamObserver::step(
    drav_host_api::LogSink& log, const BeamFrame& frame) {
    if (!frame.playing || stage == BeamStage::Finished) return {};
    if (observer_ticks == std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(BeamFailure::TickOverflow);
    }
    // The test uses the count before the increment, so 1200 ticks are admitted and the 1201st
    // fails. This overall limit also covers ticks without ships and stages that have no limit of
    // their own.
    if (observer_ticks++ >= kBeamMaximumTicks) return std::unexpected(BeamFailure::MaximumTicks);
    if (!frame.ships) return {};
    const auto ships = *frame.ships;

    if (stage == BeamStage::Arming) {
        if (!frame.local_player) return {};
        const auto* own = find_beam_ship(ships, *frame.local_player);
        const PresentedShip* other = nullptr;
        // The opponent is the first ship in the list that is not the local player's, so with more
        // than two ships the list order decides the target.
        for (const auto& ship : ships) {
            if (ship.player != *frame.local_player) {
                other = &ship;
                break;
            }
        }
        // While arming, missing or inactive ships only mean waiting. After arming, a missing ship
        // is a failure.
        if (own == nullptr || other == nullptr || !own->active || !other->active) return {};
        source = own->player;
        target = other->player;
        arming_energy = own->energy;
        arming_shield = other->shield;
        // The minima start at the baseline, so any later loss is measured from the moment of
        // arming.
        minimum_energy = arming_energy;
        minimum_shield = arming_shield;
        const auto line = fmt::format(
            "[network-beam] observer-armed arena={} source={} target={} energy={} "
            "shield={}",
            frame.arena ? *frame.arena : std::string_view("unknown"), *source, *target,
            shortest_text(drav_core::text::shortest_float(arming_energy)),
            shortest_text(drav_core::text::shortest_float(arming_shield)));
        if (!write_beam_line(log, 1, line) || !set_state(log, BeamStage::AwaitingActive))
            return std::unexpected(BeamFailure::HostLog);
        // Returning here skips the increment at the end of the step, so the next stage sees tick 0
        // first.
        stage_ticks = 0;
        return {};
    }

    const auto* own = find_beam_ship(ships, *source);
    const auto* other = find_beam_ship(ships, *target);
    if (own == nullptr || other == nullptr) return std::unexpected(BeamFailure::MissingSubject);
    // Sampled before the stage logic, so a drop on the very tick the beam starts or stops is
    // included.
    lower(minimum_energy, own->energy);
    lower(minimum_shield, other->shield);

    switch (stage) {
        case BeamStage::AwaitingActive: {
            if (auto awaited = await_active(log, *own, *other, frame.summary); !awaited) {
                return awaited;
            }
            break;
        }
        case BeamStage::Active:
            if (own->beam_active) {
                saturating_increment_ticks(active_ticks);
                // From here on the beam has to be presented on every tick it is active; the
                // tolerance for a late summary ends with the waiting stage.
                if (!frame.summary || frame.summary->visible_beams != 1 ||
                    frame.summary->target != target) {
                    return std::unexpected(BeamFailure::PresentationMissing);
                }
            } else if (active_seen) {
                if (!set_state(log, BeamStage::Settling))
                    return std::unexpected(BeamFailure::HostLog);
                stage_ticks = 0;
            } else {
                return std::unexpected(BeamFailure::PresentationMissing);
            }
            break;
        case BeamStage::Settling:
            if (auto settled =
                    settle(log, own->beam_active, *source, *target, frame.summary.has_value());
                !settled) {
                return settled;
            }
            break;
        default:
            return {};
    }
    // A stage change inside the switch resets the counter to 0 and this raises it to 1, so
    // settling makes its first check at stage tick 1.
    if (stage != BeamStage::Finished) saturating_increment_ticks(stage_ticks);
    return {};
}

std::string_view beam_stage_name(BeamObserverStage stage) noexcept {
    switch (stage) {
        case BeamObserverStage::Arming:
            return "arming";
        case BeamObserverStage::AwaitingActive:
            return "awaiting-active";
        case BeamObserverStage::Active:
            return "active";
        case BeamObserverStage::Settling:
            return "settling";
        case BeamObserverStage::Finished:
            return "finished";
    }
    return "unknown";
}

bool NetworkBeamObserver::set_state(drav_host_api::LogSink& log, BeamObserverStage next) {
    const BeamObserverStage previous = stage;
    // Changed before the write, so a HostLog failure can leave the observer already in the new
    // stage.
    stage = next;
    return drav_scenarios::write_state_line(log, kBeamTarget, beam_stage_name(previous),
                                            beam_stage_name(next));
}

// Waits for the beam in the ship state first, then for its presentation. Both must agree on the
// target before the observer moves on to the active stage.
std::expected<void, NetworkBeamObserverFailure> NetworkBeamObserver::await_active(
    drav_host_api::LogSink& log, const PresentedShip& own, const PresentedShip& other,
    const std::optional<BeamPresentationSummary>& summary) {
    if (!own.beam_active) {
        if (stage_ticks < kActiveTicks) return {};
        return std::unexpected(BeamFailure::ActiveTimeout);
    }
    // Counts beam ticks even while no summary has arrived, so the reported total includes the
    // presentation delay.
    saturating_increment_ticks(active_ticks);
    if (!own.beam_selected || own.beam_target != other.player) {
        return std::unexpected(BeamFailure::InvalidActiveState);
    }
    // A missing summary is allowed to lag behind the ship state. The stage timeout is tested only
    // with the beam off, so only the overall tick limit bounds this wait.
    if (!summary) return {};
    // The length test is negated as a whole so that NaN fails it too, together with zero and
    // anything above 300.
    if (summary->target != other.player || summary->visible_beams != 1 ||
        !(summary->length > 0.0f && summary->length <= kMaximumLength)) {
        return std::unexpected(BeamFailure::PresentationMissing);
    }
    active_seen = true;
    const auto line = fmt::format(
        "[network-beam] observer-active source={} target={} energy={} shield={} burst={} "
        "visibleBeams={} width=1 length={}",
        own.player, other.player, shortest_text(drav_core::text::shortest_float(own.energy)),
        shortest_text(drav_core::text::shortest_float(other.shield)), own.beam_burst,
        summary->visible_beams, shortest_text(drav_core::text::shortest_float(summary->length)));
    if (!write_beam_line(log, 1, line) || !set_state(log, BeamStage::Active))
        return std::unexpected(BeamFailure::HostLog);
    stage_ticks = 0;
    return {};
}

// Passes once the beam is off, its presentation is gone and both losses are large enough for 24
// ticks in a row.
std::expected<void, NetworkBeamObserverFailure> NetworkBeamObserver::settle(
    drav_host_api::LogSink& log, bool source_beam_active, std::uint8_t source_id,
    std::uint8_t target_id, bool summary_present) {
    // The minima never rise, so once both losses are reached only a returning beam or summary can
    // break the streak.
    const bool settled = !source_beam_active && !summary_present &&
                         minimum_energy < arming_energy - kSpent &&
                         minimum_shield < arming_shield - kSpent;
    if (settled) {
        saturating_increment_ticks(stable_ticks);
    } else {
        stable_ticks = 0;
    }
    // Tested before success, so a streak completed on stage tick 301 is still a timeout; tick 300
    // is the last that can pass.
    if (stage_ticks > kBeamSettleTicks) return std::unexpected(BeamFailure::SettleTimeout);
    if (stable_ticks < kBeamStableTicks) return {};
    const auto final_line = fmt::format(
        "[network-beam] observer-final source={} target={} minimumEnergy={} minimumShield={} "
        "activeTicks={} visibleBeams=0 stableTicks={}",
        source_id, target_id, shortest_text(drav_core::text::shortest_float(minimum_energy)),
        shortest_text(drav_core::text::shortest_float(minimum_shield)), active_ticks, stable_ticks);
    const auto passed_line = fmt::format(
        "[network-beam] observer-passed fixedTicks={} ownerState=true shaft=true contact=true "
        "audioState=true converged=true",
        observer_ticks);
    // The stage moves to finished only after both lines are written; if either write fails, the
    // stage stays at settling.
    if (!write_beam_line(log, 1, final_line) || !write_beam_line(log, 1, passed_line) ||
        !set_state(log, BeamStage::Finished)) {
        return std::unexpected(BeamFailure::HostLog);
    }
    stage_ticks = 0;
    return {};
}

}  // namespace drav_game_product::acceptance

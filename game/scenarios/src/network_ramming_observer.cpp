/*
 * Watches two presented ships through a ramming collision and checks that both lose shield, that
 * exactly one presentation event and one collision feedback event occur, and that both come to
 * rest. advance is the entry point: it runs step and logs a failure. step picks the two ships and
 * takes baselines, waits out a quiet period, waits for shield loss on both sides, then lets settle
 * compare successive ticks until the pair has been still long enough. Tick limits bound the whole
 * run as well as the damage and settle stages.
 */
#include "drav_scenarios/network_ramming_observer.h"

#include "drav_core/bits.h"
#include "drav_core/float_text.h"
#include "drav_host_api/log.h"
#include "drav_scenarios/debug_text.h"
#include "drav_scenarios/state_line.h"

#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace drav_game_product::acceptance {
namespace {

using Failure = NetworkRammingObserverFailure;
using Kind = Failure::Kind;

constexpr std::string_view kRammingTarget = "network-ramming";
// Shared tolerance for shield values: it decides what counts as full, as a loss and as unchanged.
constexpr float kShieldStep = 0.001f;
constexpr float kPositionStep = 0.01f;
constexpr float kRestSpeed = 0.05f;
constexpr float kFullShield = 100.0f;
// Final shields must be strictly below this, so a ship that ends at 99.999 or higher has not taken
// enough damage to pass.
constexpr float kDamagedShield = 99.999f;
// Budget for the whole run, including ticks spent waiting for ships to appear.
constexpr std::uint32_t kRammingMaximumTicks = 1200;
constexpr std::uint32_t kBaselineTicks = 29;
constexpr std::uint32_t kDamageTicks = 420;
constexpr std::uint32_t kRammingSettleTicks = 300;
constexpr std::uint32_t kRammingStableTicks = 30;
// Pins the exact float bits, so a changed literal stops the build instead of shifting the
// comparisons slightly.
static_assert(drav_core::bit_cast<std::uint32_t>(kShieldStep) == 0x3A83126Fu);
static_assert(drav_core::bit_cast<std::uint32_t>(kDamagedShield) == 0x42C7FF7Du);

// Meant for use inside a format call: the FloatText passed in is a temporary that lives until that
// full expression ends, so the view should not be kept longer.
std::string_view shortest_float(const drav_core::text::FloatText& text) {
    return text.view();
}

bool write_ramming_line(drav_host_api::LogSink& log, std::uint32_t level,
                        std::string_view message) {
    return drav_host_api::LogSinkExt::log(log, level, kRammingTarget, message).has_value();
}

Failure simple(Kind kind, std::string_view name) {
    return Failure{kind, std::string(name)};
}

// Returns the first ship with this player id, or null. The pointer refers into the caller's span
// and is good only as long as that storage.
const PresentedShip* find_ramming_ship(std::span<const PresentedShip> ships, std::uint8_t player) {
    for (const auto& ship : ships)
        if (ship.player == player) return &ship;
    return nullptr;
}

void saturating_increment_count(std::uint32_t& value) {
    if (value != std::numeric_limits<std::uint32_t>::max()) ++value;
}

// The bound is inclusive. A NaN on either side makes the comparison false, so it never counts as
// full or settled.
bool within(float a, float b, float step) {
    return std::fabs(a - b) <= step;
}

}  // namespace

std::string_view ramming_stage_name(RammingStage stage) noexcept {
    switch (stage) {
        case RammingStage::Waiting:
            return "waiting";
        case RammingStage::Baseline:
            return "baseline";
        case RammingStage::AwaitDamage:
            return "await-damage";
        case RammingStage::Settle:
            return "settle";
        case RammingStage::Finished:
            return "finished";
    }
    return "finished";
}

// Logs the error text of a failed step and passes the same result on. The outcome of that log
// write is ignored, so the original failure is what the caller sees.
std::expected<void, NetworkRammingObserverFailure> NetworkRammingObserver::advance(
    drav_host_api::LogSink& log, const RammingFrame& frame) {
    auto stepped = step(log, frame);
    if (!stepped) {
        (void)write_ramming_line(log, 3,
                                 "[network-ramming] observer-failed error=" + stepped.error().text);
    }
    return stepped;
}

// Handles one tick. The order matters: the tick budget is charged first, then frames without ship
// data are skipped, and loss counting runs before the stage logic that reads the counters.
std::expected<void, NetworkRammingObserverFailure> NetworkRammingObserver::step(
    drav_host_api::LogSink& log, const RammingFrame& frame) {
    if (stage == RammingStage::Finished) return {};
    // Tested before the increment, so the counter cannot wrap to 0 and reopen the tick budget.
    if (total_ticks == std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(simple(Kind::TickOverflow, "TickOverflow"));
    }
    const std::uint32_t before = total_ticks++;
    // The value before the increment is compared, so 1200 ticks are processed and the next one
    // fails with total_ticks=1201 in its text.
    if (before >= kRammingMaximumTicks) {
        return std::unexpected(
            Failure{Kind::MaximumTicks, DebugText("MaximumTicks")
                                            .field("stage", debug_text(ramming_stage_name(stage)))
                                            .field("total_ticks", debug_text(total_ticks))
                                            .finish()});
    }
    // A frame without a ship list is skipped, but its tick has already been counted.
    if (!frame.ships) return {};
    const auto ships = *frame.ships;

    if (stage == RammingStage::Waiting) {
        if (!frame.local_player) return {};
        const auto* own = find_ramming_ship(ships, *frame.local_player);
        const PresentedShip* other = nullptr;
        // The target is the first ship that is not the local player's. If it is inactive or not at
        // full shield the observer keeps waiting; it does not look for another candidate in the
        // same frame.
        for (const auto& ship : ships) {
            if (ship.player != *frame.local_player) {
                other = &ship;
                break;
            }
        }
        if (own == nullptr || other == nullptr || !own->active || !other->active ||
            !within(own->shield, kFullShield, kShieldStep) ||
            !within(other->shield, kFullShield, kShieldStep)) {
            return {};
        }
        // From here the pair is fixed by player id, and later ticks look up these two ids whatever
        // the order of the list.
        source = own->player;
        target = other->player;
        last_source_shield = own->shield;
        last_target_shield = other->shield;
        // Event counters are judged relative to these values, so events from before arming do not
        // count. With a baseline of 5, a later count of 6 means one event.
        presentation_baseline = frame.presentation_events;
        collision_presentation_baseline = frame.collision_feedback_events;
        last_source_x = own->x;
        last_source_z = own->z;
        last_target_x = other->x;
        last_target_z = other->z;
        settle_source_shield = own->shield;
        settle_target_shield = other->shield;
        const auto line = fmt::format(
            "[network-ramming] observer-armed arena={} source={} target={} baselineShield={}",
            frame.arena ? *frame.arena : std::string_view("unknown"), *source, *target,
            shortest_float(drav_core::text::shortest_float(own->shield)));
        if (!write_ramming_line(log, 1, line) || !set_state(log, RammingStage::Baseline))
            return std::unexpected(simple(Kind::HostLog, "HostLog"));
        stage_ticks = 0;
        return {};
    }

    const auto* own = find_ramming_ship(ships, *source);
    const auto* other = find_ramming_ship(ships, *target);
    // Once armed, a ship that drops out of a present list is a failure, not a reason to wait.
    if (own == nullptr || other == nullptr) {
        return std::unexpected(
            Failure{Kind::MissingSubject,
                    DebugText("MissingSubject")
                        .field("stage", debug_text(ramming_stage_name(stage)))
                        .field("source", debug_text(source))
                        .field("target", debug_text(target))
                        .field("ships", debug_text(static_cast<std::uint64_t>(ships.size())))
                        .finish()});
    }
    // Counts ticks on which a shield fell by more than 0.001 since the previous look. Going from
    // 100 to 99.5 and then holding gives one sample. A shield that rises simply becomes the new
    // reference. Counting covers every stage after arming, so a loss during the baseline stage is
    // included.
    if (own->shield < last_source_shield - kShieldStep) ++source_health_loss_samples;
    if (other->shield < last_target_shield - kShieldStep) ++target_health_loss_samples;
    // Updated before the stage logic, so settle cannot use these as its previous values and keeps
    // its own pair in settle_source_shield and settle_target_shield.
    last_source_shield = own->shield;
    last_target_shield = other->shield;

    switch (stage) {
        case RammingStage::Baseline:
            // stage_ticks climbs from 0 to 30 over thirty ticks, and the tick after that changes
            // stage. The next stage starts at 1, not 0.
            if (stage_ticks > kBaselineTicks) {
                if (!set_state(log, RammingStage::AwaitDamage))
                    return std::unexpected(simple(Kind::HostLog, "HostLog"));
                stage_ticks = 1;
            } else {
                saturating_increment_count(stage_ticks);
            }
            return {};
        case RammingStage::AwaitDamage:
            // Both ships must have lost shield, though not on the same tick. Current positions and
            // shields become the first reference for settle, which begins on the following tick.
            if (source_health_loss_samples > 0 && target_health_loss_samples > 0) {
                stable_ticks = 0;
                last_source_x = own->x;
                last_source_z = own->z;
                last_target_x = other->x;
                last_target_z = other->z;
                settle_source_shield = own->shield;
                settle_target_shield = other->shield;
                if (!set_state(log, RammingStage::Settle))
                    return std::unexpected(simple(Kind::HostLog, "HostLog"));
                stage_ticks = 1;
                return {};
            }
            // Starting at 1, the stage allows 420 ticks without damage on both sides and fails on
            // the next. Damage is tested first, so a hit seen on that last tick still counts.
            if (stage_ticks > kDamageTicks) {
                return std::unexpected(Failure{
                    Kind::DamageTimeout,
                    DebugText("DamageTimeout")
                        .field("source_health_loss_samples", debug_text(source_health_loss_samples))
                        .field("target_health_loss_samples", debug_text(target_health_loss_samples))
                        .finish()});
            }
            saturating_increment_count(stage_ticks);
            return {};
        case RammingStage::Settle: {
            auto settled = settle(log, *own, *other, frame.presentation_events,
                                  frame.collision_feedback_events);
            if (!settled) return std::unexpected(std::move(settled.error()));
            return {};
        }
        default:
            return {};
    }
}

// The stage changes before the line is written; a false result reports the failed write and does
// not undo the change.
bool NetworkRammingObserver::set_state(drav_host_api::LogSink& log, RammingStage next) {
    const RammingStage previous = stage;
    stage = next;
    return drav_scenarios::write_state_line(log, kRammingTarget, ramming_stage_name(previous),
                                            ramming_stage_name(next));
}

// Runs once per tick in the settle stage. It checks the event counters, updates the run of still
// ticks, and returns Continue until that run reaches 30. Then it makes the final checks, logs the
// result and finishes.
std::expected<NetworkRammingObserver::Settled, NetworkRammingObserverFailure>
NetworkRammingObserver::settle(drav_host_api::LogSink& log, const PresentedShip& own,
                               const PresentedShip& other, std::uint64_t presentation_count,
                               std::uint64_t collision_count) {
    // A count below its baseline would wrap to a huge number in the unsigned subtraction, so it is
    // reported as a counter reset first.
    if (presentation_count < presentation_baseline ||
        collision_count < collision_presentation_baseline) {
        return std::unexpected(
            Failure{Kind::PresentationCounterReset,
                    DebugText("PresentationCounterReset")
                        .field("presentation_count", debug_text(presentation_count))
                        .field("presentation_baseline", debug_text(presentation_baseline))
                        .field("collision_presentation_count", debug_text(collision_count))
                        .field("collision_presentation_baseline",
                               debug_text(collision_presentation_baseline))
                        .finish()});
    }
    const std::uint64_t presentation_events = presentation_count - presentation_baseline;
    const std::uint64_t collision_feedback_events =
        collision_count - collision_presentation_baseline;
    // A second event of either kind fails at once, without waiting for the ships to settle. Zero
    // is still allowed here and is rejected by the final check.
    if (presentation_events >= 2 || collision_feedback_events >= 2) {
        return std::unexpected(
            Failure{Kind::DuplicatePresentation,
                    DebugText("DuplicatePresentation")
                        .field("presentation_events", debug_text(presentation_events))
                        .field("collision_feedback_events", debug_text(collision_feedback_events))
                        .finish()});
    }
    // Shields and positions are compared with the previous tick, not with the start of the stage,
    // so a slow drift of up to 0.01 per axis per tick still counts as still. Velocity is limited
    // per axis as well, in x and z.
    const bool settled =
        within(own.shield, settle_source_shield, kShieldStep) &&
        within(other.shield, settle_target_shield, kShieldStep) &&
        within(own.x, last_source_x, kPositionStep) &&
        within(own.z, last_source_z, kPositionStep) &&
        within(other.x, last_target_x, kPositionStep) &&
        within(other.z, last_target_z, kPositionStep) && std::fabs(own.velocity_x) <= kRestSpeed &&
        std::fabs(own.velocity_z) <= kRestSpeed && std::fabs(other.velocity_x) <= kRestSpeed &&
        std::fabs(other.velocity_z) <= kRestSpeed;
    // One tick of movement restarts the run: 29 still ticks and then a jump mean 30 more are
    // needed.
    if (settled) {
        saturating_increment_count(stable_ticks);
    } else {
        stable_ticks = 0;
    }
    // References move forward on every tick, whether it was still or not; the comparison above
    // must already have used the old ones.
    last_source_x = own.x;
    last_source_z = own.z;
    last_target_x = other.x;
    last_target_z = other.z;
    settle_source_shield = own.shield;
    settle_target_shield = other.shield;
    if (stable_ticks < kRammingStableTicks) {
        // The timeout is considered only while the run is short of 30, so a run completed on the
        // last permitted tick goes on to the final checks.
        if (stage_ticks > kRammingSettleTicks) {
            return std::unexpected(
                Failure{Kind::SettleTimeout, DebugText("SettleTimeout")
                                                 .field("stable_ticks", debug_text(stable_ticks))
                                                 .finish()});
        }
        saturating_increment_count(stage_ticks);
        return Settled::Continue;
    }
    // Two or more events were ruled out above, so a wrong count here means zero. The negated
    // comparisons also reject a shield that is not a number. Shields are reported as raw bits,
    // which shows differences that rounded text could hide.
    if (presentation_events != 1 || collision_feedback_events != 1 ||
        !(own.shield < kDamagedShield) || !(other.shield < kDamagedShield)) {
        return std::unexpected(
            Failure{Kind::FinalInvariant,
                    DebugText("FinalInvariant")
                        .field("source_shield_bits",
                               debug_text(drav_core::bit_cast<std::uint32_t>(own.shield)))
                        .field("target_shield_bits",
                               debug_text(drav_core::bit_cast<std::uint32_t>(other.shield)))
                        .field("presentation_events", debug_text(presentation_events))
                        .field("collision_feedback_events", debug_text(collision_feedback_events))
                        .finish()});
    }
    const auto final_line = fmt::format(
        "[network-ramming] observer-final source={} target={} sourceShield={} targetShield={} "
        "sourceX={} sourceZ={} targetX={} targetZ={} sourceVelocityX={} sourceVelocityZ={} "
        "targetVelocityX={} targetVelocityZ={} sourceHealthLossSamples={} "
        "targetHealthLossSamples={} presentationEvents={} collisionFeedbackEvents={} "
        "stableTicks={}",
        own.player, other.player, shortest_float(drav_core::text::shortest_float(own.shield)),
        shortest_float(drav_core::text::shortest_float(other.shield)),
        shortest_float(drav_core::text::shortest_float(own.x)),
        shortest_float(drav_core::text::shortest_float(own.z)),
        shortest_float(drav_core::text::shortest_float(other.x)),
        shortest_float(drav_core::text::shortest_float(other.z)),
        shortest_float(drav_core::text::shortest_float(own.velocity_x)),
        shortest_float(drav_core::text::shortest_float(own.velocity_z)),
        shortest_float(drav_core::text::shortest_float(other.velocity_x)),
        shortest_float(drav_core::text::shortest_float(other.velocity_z)),
        source_health_loss_samples, target_health_loss_samples, presentation_events,
        collision_feedback_events, stable_ticks);
    // The fixed values in this text hold because the checks above have passed; fixedTicks covers
    // the whole run, including the wait before arming.
    const auto passed_line = fmt::format(
        "[network-ramming] observer-passed fixedTicks={} healthConverged=true "
        "presentationEvents=1 collisionFeedbackEvents=1 converged=true",
        total_ticks);
    // Evaluation stops at the first failed write, so the stage becomes Finished only after both
    // result lines are out.
    if (!write_ramming_line(log, 1, final_line) || !write_ramming_line(log, 1, passed_line) ||
        !set_state(log, RammingStage::Finished)) {
        return std::unexpected(simple(Kind::HostLog, "HostLog"));
    }
    stage_ticks = 0;
    return Settled::Finished;
}

}  // namespace drav_game_product::acceptance

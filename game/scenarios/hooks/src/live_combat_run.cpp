// The power-grid live combat run: its state machine over the match, its failed line, its
// operations over the hosted runtime and its hook in the authority's frame. Every move goes
// through set_state, which writes the state line.
#include "drav_scenario_hooks/live_combat_run.h"

#include "drav_core/float_text.h"
#include "drav_core/numeric.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/power_grid_match_hash.h"
#include "drav_server/rendered/authority.h"

#include <algorithm>
#include <limits>
#include <variant>

#include <fmt/format.h>

namespace drav_scenario_hooks::live_combat {

namespace {

namespace pg = drav_simulation::power_grid;
namespace combat_limits = live_combat_limits;
using drav_gameplay::PlayerId;
using drav_gameplay::Team;
using Stage = LiveCombatStage;
namespace power_grid_match_hash = drav_server::power_grid_match_hash;
using Reason = std::optional<std::string_view>;

// The first two names are log targets; kRun names the run in its state lines and happens to have
// the same text as the first.
constexpr std::string_view kLiveCombatTarget = "power-grid-live-combat";
constexpr std::string_view kRelayTarget = "relay-shield-scenario";
constexpr std::string_view kRun = "power-grid-live-combat";
// An empty reason means success, so a Reason that tests true is a failure to hand on.
constexpr Reason kGoOn{};
// Indexed by the stage's numeric value in state_name, so the order here must follow the
// enumerators.
constexpr std::array<std::string_view, 17> kStateNames = {"plan",
                                                          "build",
                                                          "await-built",
                                                          "charge-shield",
                                                          "relay-shot",
                                                          "await-relay-impact",
                                                          "relay-hold",
                                                          "fortify",
                                                          "await-respawn",
                                                          "breach",
                                                          "breach-hold",
                                                          "core-shot",
                                                          "await-core-impact",
                                                          "capture",
                                                          "await-completion",
                                                          "release",
                                                          "failed"};

// Adds in 64 bits and stops at the 32-bit maximum. With 0 as the second value it also serves to
// narrow a 64-bit tick count.
std::uint32_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(a + b, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t saturating_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

PlayerId player_of(std::size_t slot) {
    return PlayerId{static_cast<std::uint8_t>(slot)};
}

}  // namespace

// These names go into the failed line, while the state lines take theirs from state_name.
std::string_view stage_name(LiveCombatStage stage) noexcept {
    switch (stage) {
        case Stage::Plan:
            return "Plan";
        case Stage::Build:
            return "Build";
        case Stage::AwaitBuilt:
            return "AwaitBuilt";
        case Stage::ChargeShield:
            return "ChargeShield";
        case Stage::RelayShot:
            return "RelayShot";
        case Stage::AwaitRelayImpact:
            return "AwaitRelayImpact";
        case Stage::RelayHold:
            return "RelayHold";
        case Stage::Fortify:
            return "Fortify";
        case Stage::AwaitRespawn:
            return "AwaitRespawn";
        case Stage::Breach:
            return "Breach";
        case Stage::BreachHold:
            return "BreachHold";
        case Stage::CoreShot:
            return "CoreShot";
        case Stage::AwaitCoreImpact:
            return "AwaitCoreImpact";
        case Stage::Capture:
            return "Capture";
        case Stage::AwaitCompletion:
            return "AwaitCompletion";
        case Stage::Release:
            return "Release";
        case Stage::Failed:
            return "Failed";
    }
    return "Unknown";
}

std::string_view state_name(LiveCombatStage stage) noexcept {
    const auto index = static_cast<std::size_t>(stage);
    return index < kStateNames.size() ? kStateNames[index] : "unknown";
}

// Gives enough ticks for an empty shield to reboot, wait out its delay and refill, plus one. With
// a maximum of 100, 30 per tick, a reboot of 10 and a delay of 5, the refill rounds up to 4 and
// the burst is 20.
std::uint32_t PowerGridLiveCombatRun::charge_burst(const LiveCombatMatchView& m) noexcept {
    const std::uint64_t per_tick = m.relay_shield_recharge_per_tick;
    // A recharge of 0 would divide by zero, so the refill then counts as the 32-bit maximum and
    // the saturating sums stay there.
    const std::uint32_t refill =
        per_tick == 0 ? std::numeric_limits<std::uint32_t>::max()
                      : static_cast<std::uint32_t>(
                            (std::uint64_t{m.relay_shield_maximum} + per_tick - 1) / per_tick);
    std::uint32_t sum =
        saturating_sum(m.relay_shield_reboot_ticks, m.relay_shield_recharge_delay_ticks);
    sum = saturating_sum(sum, refill);
    return saturating_sum(sum, 1);
}

// There is no socket to show until the Plan stage has stored its plan; from then on it is the
// first frontier socket.
std::optional<std::uint32_t> PowerGridLiveCombatRun::presentation_socket() const {
    if (!progress_.plan || progress_.plan->frontier_sockets.empty()) return std::nullopt;
    return progress_.plan->frontier_sockets.front().value;
}

// Runs one step of the current stage per call. A step that returns a reason ends the run: the
// reason is logged, the state becomes Failed and later calls return false at once.
bool PowerGridLiveCombatRun::advance(PowerGridLiveCombatServices& services,
                                     drav_host_api::LogSink& log) {
    if (state_ == Stage::Failed) return false;
    // Kept from before the step, because a refused state line returns its reason after the state
    // has already changed. The failed line then still names the stage in which the step began.
    const Stage at = state_;
    const Reason reason = step(services, log);
    if (!reason) return true;
    (void)drav_host_api::LogSinkExt::log(
        log, drav_host_api::kLogLevelError, kLiveCombatTarget,
        fmt::format("[power-grid-live-combat] failed stage={} reason={}", stage_name(at), *reason));
    // The run fails whether or not the log takes the state line.
    (void)set_state(log, Stage::Failed);
    return false;
}

bool PowerGridLiveCombatRun::set_state(drav_host_api::LogSink& log, Stage next) {
    const Stage previous = state_;
    // The state changes even when the log refuses the line. The caller turns that refusal into a
    // reason, and advance then moves the run to Failed.
    state_ = next;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// The stages of one run; each returns its failure's reason word, or none to go on.
struct PowerGridLiveCombatRun::StageSteps {
    using Plan = PowerGridLiveCombatPlan;

    // The three references are borrowed for a single step; step builds this object anew in each
    // call, and what must last between steps lives in the run's progress_.
    PowerGridLiveCombatRun& run;
    PowerGridLiveCombatServices& services;
    drav_host_api::LogSink& log;

    bool write(std::string_view target, const std::string& line) const;
    // The move to `next`; its reason when the log refuses the state line.
    Reason move(Stage next);
    Reason wait(std::uint16_t limit, std::string_view reason);
    pg::SocketIndex cursor_socket(const Plan& p) const;

    Reason release();
    Reason find_plan();
    Reason park_bots();
    Reason run_planned_stage(const Plan& p);
    Reason build(const Plan& p);
    Reason await_built(const Plan& p);
    Reason charge_shield(const Plan& p);
    Reason relay_shot(const Plan& p);
    Reason await_relay_impact(const Plan& p);
    Reason relay_hold();
    Reason fortify(const Plan& p);
    Reason await_respawn(const Plan& p);
    Reason breach(const Plan& p);
    Reason breach_hold();
    Reason core_shot(const Plan& p);
    Reason await_core_impact(const Plan& p);
    Reason capture(const Plan& p);
    Reason gather_at_root(const Plan& p, std::int32_t x, std::int32_t z);
    Reason await_completion();
};

bool PowerGridLiveCombatRun::StageSteps::write(std::string_view target,
                                               const std::string& line) const {
    return drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, target, line)
        .has_value();
}

Reason PowerGridLiveCombatRun::StageSteps::move(Stage next) {
    if (!run.set_state(log, next)) return "refused-line";
    return kGoOn;
}

// A bounded wait: its reason once `limit` updates went by, else one more update.
Reason PowerGridLiveCombatRun::StageSteps::wait(std::uint16_t limit, std::string_view reason) {
    // With a limit of 3, three calls go on and the fourth returns the reason. The stages share
    // this counter, so a stage must set it to 0 before it moves on to one that counts.
    if (run.progress_.wait_counter >= limit) return reason;
    ++run.progress_.wait_counter;
    return kGoOn;
}

// The frontier sockets in order, then the support socket.
pg::SocketIndex PowerGridLiveCombatRun::StageSteps::cursor_socket(const Plan& p) const {
    // With two frontier sockets the cursors 0 and 1 give those and 2 gives the support socket.
    // Build and AwaitBuilt both ask here, so they mean the same socket while the cursor is
    // unchanged.
    return run.progress_.cursor < p.frontier_sockets.size()
               ? p.frontier_sockets[run.progress_.cursor]
               : p.support_socket;
}

// The run stays in Release afterwards. Later steps find no parked slot and do nothing, so it can
// go on being stepped each frame.
Reason PowerGridLiveCombatRun::StageSteps::release() {
    for (std::size_t slot = 0; slot < run.progress_.parked.size(); ++slot) {
        if (!run.progress_.parked[slot]) continue;
        if (!services.clear(player_of(slot))) return "refused-frame";
        // The flag is dropped only after the slot was cleared, so it keeps showing which slots are
        // still held.
        run.progress_.parked[slot] = false;
    }
    return kGoOn;
}

Reason PowerGridLiveCombatRun::StageSteps::find_plan() {
    // No plan yet is a normal answer while the match is being set up, so it is retried on later
    // steps up to the limit.
    auto found = services.plan();
    if (!found) return wait(combat_limits::kPlanWait, "plan-timeout");
    // The bots are suspended and parked only once a plan exists, so they go on playing while the
    // run waits for one.
    services.suspend_bots();
    if (const Reason parked = park_bots()) return parked;
    // Stored after the parking succeeded; a failure there leaves the run without a plan.
    run.progress_.plan = std::move(*found);
    run.progress_.cursor = 0;
    run.progress_.wait_counter = 0;
    return move(Stage::Build);
}

// Every bot-controlled slot is held still until the release.
Reason PowerGridLiveCombatRun::StageSteps::park_bots() {
    // Both teams' slots are walked, with the second team counted by doubling the size of one.
    const auto per_team = services.players_per_team();
    if (!per_team) return "missing-control-world";
    for (std::size_t slot = 0; slot < std::size_t{*per_team} * 2; ++slot) {
        // Checked before anything is held, since the slot also indexes the parked flags.
        if (slot >= run.progress_.parked.size()) return "too-many-slots";
        const auto bot = services.slot_bot_controlled(player_of(slot));
        if (!bot) return "missing-slot";
        // A slot under other control is left alone and unmarked, so the release does not touch it
        // either.
        if (!*bot) continue;
        if (!services.hold(player_of(slot))) return "refused-frame";
        // Marked after the hold was accepted, so that release clears the slots this run holds and
        // no others.
        run.progress_.parked[slot] = true;
    }
    return kGoOn;
}

Reason PowerGridLiveCombatRun::StageSteps::run_planned_stage(const Plan& p) {
    // Plan and Release are taken by step and Failed by advance before this switch, so those cases
    // do no work. There is no default, which lets the compiler point out a stage added without a
    // case.
    switch (run.state_) {
        case Stage::Plan:
        case Stage::Release:
        case Stage::Failed:
            return kGoOn;
        case Stage::Build:
            return build(p);
        case Stage::AwaitBuilt:
            return await_built(p);
        case Stage::ChargeShield:
            return charge_shield(p);
        case Stage::RelayShot:
            return relay_shot(p);
        case Stage::AwaitRelayImpact:
            return await_relay_impact(p);
        case Stage::RelayHold:
            return relay_hold();
        case Stage::Fortify:
            return fortify(p);
        case Stage::AwaitRespawn:
            return await_respawn(p);
        case Stage::Breach:
            return breach(p);
        case Stage::BreachHold:
            return breach_hold();
        case Stage::CoreShot:
            return core_shot(p);
        case Stage::AwaitCoreImpact:
            return await_core_impact(p);
        case Stage::Capture:
            return capture(p);
        case Stage::AwaitCompletion:
            return await_completion();
    }
    return kGoOn;
}

// The defender at the cursor builds a relay on the cursor's socket unless one stands there.
Reason PowerGridLiveCombatRun::StageSteps::build(const Plan& p) {
    // The cursor runs over the frontier sockets and then the support socket. With two frontier
    // sockets it builds at 0, 1 and 2 and moves on at 3.
    if (run.progress_.cursor > p.frontier_sockets.size()) {
        return move(Stage::ChargeShield);
    }
    if (run.progress_.cursor >= p.defenders.size()) return "missing-builder";
    // Frontier sockets and defenders are paired by the same index, and the support socket falls to
    // the next defender, which the plan's roster check provides for.
    const PlayerId builder = p.defenders[run.progress_.cursor];
    const pg::SocketIndex socket = cursor_socket(p);
    const auto state = services.socket(socket);
    // A socket that already carries a structure gets no command, but it still goes through
    // AwaitBuilt, as that structure may be unfinished.
    if (!state || !state->has_structure) {
        const auto at = services.staging_position(socket);
        if (!at) return "refused-staging";
        const auto [x, z] = *at;
        // The builder is moved into reach before it begins the relay. The relocation acts on the
        // hosted ship, and the move_ship action then gives the match the same position.
        if (!services.relocate(builder, x, z, false)) return "refused-relocation";
        if (!services.command(builder, drav_runtime::LiveCombatAction::move_ship(x, z)))
            return "refused-command";
        if (!services.command(builder, drav_runtime::LiveCombatAction::begin_relay(socket)))
            return "refused-command";
    }
    // Each socket gets its own full build wait, as the counter starts again from 0.
    run.progress_.wait_counter = 0;
    return move(Stage::AwaitBuilt);
}

Reason PowerGridLiveCombatRun::StageSteps::await_built(const Plan& p) {
    if (!services.match()) return "missing-match";
    const auto state = services.socket(cursor_socket(p));
    // Build and AwaitBuilt alternate: a finished socket advances the cursor and goes back to
    // Build, which takes the next socket or ends the stage.
    if (state && state->construction_permille == pg::kConstructionCompletePermille) {
        ++run.progress_.cursor;
        return move(Stage::Build);
    }
    return wait(combat_limits::kBuildWait, "build-timeout");
}

// Checks the first frontier socket's shield and, while it is not full, runs a burst of match
// ticks. The result of the burst is read by the next step.
Reason PowerGridLiveCombatRun::StageSteps::charge_shield(const Plan& p) {
    const auto match = services.match();
    if (!match) return "missing-match";
    const auto state = services.socket(p.frontier_socket);
    if (!state) return "missing-socket";
    if (state->relay_shield_health >= match->relay_shield_maximum) {
        if (!write(kRelayTarget, fmt::format("[relay-shield-scenario] active socket={} support={} "
                                             "health={} frontierEligible=false hull={} "
                                             "fieldVisible=false",
                                             p.frontier_socket.value, p.support_socket.value,
                                             state->relay_shield_health, state->health)))
            return "refused-line";
        // RelayShot counts its delay with the shared counter, so it has to begin at 0.
        run.progress_.wait_counter = 0;
        return move(Stage::RelayShot);
    }
    // The whole burst runs inside this step, so the charge does not depend on how many frames
    // pass.
    if (!services.run_ticks(charge_burst(*match))) return "refused-ticks";
    return kGoOn;
}

Reason PowerGridLiveCombatRun::StageSteps::relay_shot(const Plan& p) {
    // The first steps only count, which leaves the charged shield standing for kShotDelay updates
    // before the shot.
    if (run.progress_.wait_counter < combat_limits::kShotDelay) {
        ++run.progress_.wait_counter;
        return kGoOn;
    }
    if (!services.match()) return "missing-match";
    const auto state = services.socket(p.frontier_socket);
    if (!state) return "missing-socket";
    // Shield, hull and the latest impact number are taken before the launch. await_relay_impact
    // measures the shot against them, so reading them later could already include its effect.
    run.progress_.health_before = state->relay_shield_health;
    run.progress_.hull_before = state->health;
    const auto latest = services.latest_plasma_impact();
    // Without an earlier impact the baseline is 0, and the awaited event must have a higher number
    // than that.
    run.progress_.impact_baseline = latest ? latest->event_sequence : 0;
    if (!services.launch_plasma(
            p.attacker, drav_runtime::LiveCombatPlasmaTarget::relay_shield(p.frontier_socket)))
        return "refused-launch";
    run.progress_.wait_counter = 0;
    return move(Stage::AwaitRelayImpact);
}

// The shot lands on the frontier socket's shield: the shield drops and the hull stays.
Reason PowerGridLiveCombatRun::StageSteps::await_relay_impact(const Plan& p) {
    if (!services.match()) return "missing-match";
    const auto state = services.socket(p.frontier_socket);
    if (!state) return "missing-socket";
    using Target = drav_runtime::PlasmaImpactTarget::Kind;
    const auto impact = services.latest_plasma_impact();
    // An impact counts only if it is newer than the baseline and struck the shield of this very
    // socket. Any other event leaves the wait running.
    if (impact && impact->event_sequence > run.progress_.impact_baseline &&
        impact->target.kind == Target::RelayShield && impact->target.socket == p.frontier_socket &&
        impact->layer == drav_runtime::PlasmaImpactLayer::Shield) {
        // The shield must be strictly lower than before the launch and the hull exactly equal,
        // otherwise the run fails even though the impact itself was found.
        if (!(state->relay_shield_health < run.progress_.health_before))
            return "shield-not-reduced";
        if (state->health != run.progress_.hull_before) return "hull-changed";
        if (!write(
                kRelayTarget,
                fmt::format("[relay-shield-scenario] impact socket={} shieldBefore={} "
                            "shieldAfter={} hullBefore={} hullAfter={} "
                            "physics=sphere-sensor projectileRetired=true "
                            "shotReveal=true",
                            p.frontier_socket.value, run.progress_.health_before,
                            state->relay_shield_health, run.progress_.hull_before, state->health)))
            return "refused-line";
        run.progress_.wait_counter = 0;
        return move(Stage::RelayHold);
    }
    return wait(combat_limits::kImpactWait, "impact-timeout");
}

// Holds the scene for kShotDelay updates after the impact before the match is moved on.
Reason PowerGridLiveCombatRun::StageSteps::relay_hold() {
    if (run.progress_.wait_counter >= combat_limits::kShotDelay) {
        return move(Stage::Fortify);
    }
    ++run.progress_.wait_counter;
    return kGoOn;
}

// Past the hangar's protection tick the hangar is fortified; the attacker is then destroyed.
Reason PowerGridLiveCombatRun::StageSteps::fortify(const Plan& p) {
    // Runs the match up to the end of the protection, checks and logs the hangar's defence, then
    // destroys the attacker's ship to start the respawn check.
    auto match = services.match();
    if (!match) return "missing-match";
    if (match->tick < match->hangar_protection_tick) {
        // The missing ticks are made up at once: at tick 100 with protection until 250, 150 ticks
        // are run. The comparison above keeps the difference from going below zero.
        if (!services.run_ticks(saturating_sum(match->hangar_protection_tick - match->tick, 0)))
            return "refused-ticks";
        // The view is a copy, so it has to be read again after the ticks; the old one would ask
        // for the defence at a past tick.
        match = services.match();
        if (!match) return "missing-match";
    }
    const auto defence = services.hangar_defence(p.hangar, match->tick);
    // Defence 0 is taken as fortified here and 2 as exposed in breach. Both are the match's own
    // enumeration cast to a number, so renumbering it would break these checks.
    if (!defence || *defence != 0) return "not-fortified";
    if (!write(kLiveCombatTarget,
               fmt::format("[power-grid-live-combat] fortified hangar={}", p.hangar)))
        return "refused-line";
    const auto destroyed = services.destroy_ship(p.attacker);
    // No answer and an answer of false both fail the step: the next stage needs a ship that really
    // went down.
    if (!destroyed || !*destroyed) return "not-destroyed";
    if (!write(kLiveCombatTarget,
               fmt::format("[power-grid-live-combat] destroyed ship=player:{}", p.attacker.value)))
        return "refused-line";
    // Cleared before the wait, so that the respawn check cannot pass on an inactive state seen
    // earlier.
    run.progress_.saw_inactive = false;
    run.progress_.wait_counter = 0;
    return move(Stage::AwaitRespawn);
}

// The attacker's ship goes inactive and comes back in its fleet's bay.
Reason PowerGridLiveCombatRun::StageSteps::await_respawn(const Plan& p) {
    const auto ship = services.ship(p.attacker);
    if (!ship) return "missing-ship";
    // The ship must first be seen inactive. If it still reads active right after the destruction,
    // that is not mistaken for a return.
    if (!ship->active) {
        run.progress_.saw_inactive = true;
    } else if (run.progress_.saw_inactive) {
        // The match's fleet record is checked as well as the ship, since both must show the
        // attacker back; the bay in the line comes from that record.
        const auto fleet = services.fleet_ship(p.attacker);
        if (!fleet) return "missing-fleet-ship";
        if (!fleet->active) return "inactive-fleet-ship";
        const auto match = services.match();
        if (!match) return "missing-match";
        const auto heading = drav_core::text::shortest_float(ship->yaw_degrees);
        if (!write(kLiveCombatTarget,
                   fmt::format("[power-grid-live-combat] respawned ship=player:{} "
                               "heading={} bay={},{} facingDot=1 tick={}",
                               p.attacker.value, heading.view(), fleet->bay[0], fleet->bay[1],
                               match->tick)))
            return "refused-line";
        // The cursor ended past the sockets after the build and is used again to walk the frontier
        // in Breach.
        run.progress_.cursor = 0;
        run.progress_.wait_counter = 0;
        return move(Stage::Breach);
    }
    // Reached both while the ship is down and before it was seen down, so one limit covers the
    // whole respawn.
    return wait(combat_limits::kRespawnWait, "respawn-timeout");
}

// The attacker knocks down each frontier structure, shield first; the hangar is exposed once
// none stands.
Reason PowerGridLiveCombatRun::StageSteps::breach(const Plan& p) {
    // Takes one action per step: it either passes a fallen structure, strikes the one at the
    // cursor once, or, past the last, checks that the hangar is exposed.
    const auto match = services.match();
    if (!match) return "missing-match";
    if (run.progress_.cursor >= p.frontier_sockets.size()) {
        const auto defence = services.hangar_defence(p.hangar, match->tick);
        if (!defence || *defence != 2) return "not-exposed";
        if (!write(kLiveCombatTarget,
                   fmt::format("[power-grid-live-combat] exposed hangar={}", p.hangar)))
            return "refused-line";
        return move(Stage::CoreShot);
    }
    const pg::SocketIndex socket = p.frontier_sockets[run.progress_.cursor];
    const auto state = services.socket(socket);
    if (!state) return "missing-socket";
    const std::uint32_t hull = state->health;
    // A fallen structure moves the cursor without a command, so the damage action is sent only to
    // one that still has hull.
    if (hull == 0) {
        ++run.progress_.cursor;
        return kGoOn;
    }
    // The amount is exactly what is left of the current layer. With a shield of 40 and a hull of
    // 100, the first command deals 40 and a later one 100.
    const std::uint32_t amount =
        state->relay_shield_health != 0 ? state->relay_shield_health : hull;
    const auto outcome = services.command(
        p.attacker, drav_runtime::LiveCombatAction::damage_structure(socket, amount));
    if (!outcome) return "refused-command";
    // The command can return other outcomes too, so the damage details are read only when it is
    // this one. The collapse is reported for the plan's first frontier socket and not for the
    // others.
    const auto* damaged = std::get_if<pg::outcome::StructureDamaged>(&*outcome);
    if (damaged && damaged->damage.layer == pg::StructureDamageLayer::RelayShield &&
        damaged->damage.shield_collapsed && socket == p.frontier_socket) {
        if (!write(kRelayTarget, fmt::format("[relay-shield-scenario] collapse socket={} shield=0 "
                                             "hull={} overflowDiscarded=true",
                                             socket.value, hull)))
            return "refused-line";
        run.progress_.wait_counter = 0;
        // The hull of that socket is still standing at this point; Breach comes back to it after
        // the hold.
        if (const Reason moved = move(Stage::BreachHold)) return moved;
    }
    return kGoOn;
}

Reason PowerGridLiveCombatRun::StageSteps::breach_hold() {
    if (run.progress_.wait_counter >= combat_limits::kShotDelay) {
        // Breach starts over at the first socket. Structures that have already fallen are passed
        // one per step because their hull is 0.
        run.progress_.cursor = 0;
        return move(Stage::Breach);
    }
    ++run.progress_.wait_counter;
    return kGoOn;
}

Reason PowerGridLiveCombatRun::StageSteps::core_shot(const Plan& p) {
    if (!services.match()) return "missing-match";
    const auto health = services.hangar_health(p.hangar);
    if (!health) return "missing-hangar";
    // A hangar that is already at 0 needs no shot and goes straight to the capture.
    if (*health == 0) {
        return move(Stage::Capture);
    }
    // Health and impact number are renewed for each shot, so every contact is compared with the
    // state just before its own launch.
    run.progress_.health_before = *health;
    const auto latest = services.latest_plasma_impact();
    run.progress_.impact_baseline = latest ? latest->event_sequence : 0;
    if (!services.launch_plasma(p.attacker,
                                drav_runtime::LiveCombatPlasmaTarget::hangar_of(p.hangar)))
        return "refused-launch";
    // The impact limit applies to one shot and not to the whole series.
    run.progress_.wait_counter = 0;
    return move(Stage::AwaitCoreImpact);
}

// Each contact lowers the hangar's health; another shot follows until it is disabled.
Reason PowerGridLiveCombatRun::StageSteps::await_core_impact(const Plan& p) {
    if (!services.match()) return "missing-match";
    const auto impact = services.latest_plasma_impact();
    // No impact, one from before the shot and one on another target are treated alike: the step
    // goes on waiting. The target's team is compared by number with the plan's hangar.
    if (!impact || impact->event_sequence <= run.progress_.impact_baseline ||
        impact->target.kind != drav_runtime::PlasmaImpactTarget::Kind::Hangar ||
        static_cast<std::uint8_t>(impact->target.team) != p.hangar)
        return wait(combat_limits::kImpactWait, "impact-timeout");
    const auto health = services.hangar_health(p.hangar);
    if (!health) return "missing-hangar";
    // A contact that leaves the health unchanged fails the run; otherwise CoreShot and this stage
    // could follow each other without end.
    if (!(*health < run.progress_.health_before)) return "hangar-not-reduced";
    // The count stops at its maximum instead of wrapping to 0.
    if (run.progress_.core_contacts != std::numeric_limits<std::uint32_t>::max())
        ++run.progress_.core_contacts;
    if (!write(kLiveCombatTarget, fmt::format("[power-grid-live-combat] core projectile contact "
                                              "hangar={} health={} contacts={}",
                                              p.hangar, *health, run.progress_.core_contacts)))
        return "refused-line";
    // A hangar of 90 losing 30 per contact would take three rounds through CoreShot before the
    // disabled line is written.
    if (*health != 0) {
        return move(Stage::CoreShot);
    }
    if (!write(kLiveCombatTarget, fmt::format("[power-grid-live-combat] disabled hangar={} "
                                              "projectileContacts={} defenderPlasmaLaunches=0",
                                              p.hangar, run.progress_.core_contacts)))
        return "refused-line";
    return move(Stage::Capture);
}

// At the capture tick the attacker stands on the hangar's root with the defenders kept away;
// the capture then runs its required ticks.
Reason PowerGridLiveCombatRun::StageSteps::capture(const Plan& p) {
    const auto match = services.match();
    if (!match) return "missing-match";
    // Tested before the subtraction below, which would otherwise go past zero. At exactly the
    // capture tick no ticks are run.
    if (match->tick > combat_limits::kCaptureTick) return "capture-too-late";
    const auto root = services.socket_position(p.hangar_root);
    if (!root) return "missing-socket";
    if (!services.run_ticks(static_cast<std::uint32_t>(combat_limits::kCaptureTick - match->tick)))
        return "refused-ticks";
    const auto [x, z] = *root;
    // The ships are gathered only after the match has reached the capture tick, and one further
    // tick lets it take in the new positions before the capture is read.
    if (const Reason gathered = gather_at_root(p, x, z)) return gathered;
    if (!services.run_ticks(1)) return "refused-ticks";
    const auto capture = services.capture(p.hangar);
    // The capture must belong to team A and be active after that single tick, or the long run
    // below would have nothing to complete.
    if (!capture || capture->team != Team::A || !capture->active) return "capture-inactive";
    if (!write(kLiveCombatTarget, fmt::format("[power-grid-live-combat] automatic capture active "
                                              "actor=player:{} hangar={} bot=false "
                                              "finalHangarFinisher=false diversionBlocks=0",
                                              p.attacker.value, p.hangar)))
        return "refused-line";
    // One capture tick has already run, so 600 required ticks leave 599. A requirement of 0 stays
    // 0 instead of wrapping.
    const std::uint32_t rest =
        match->required_capture_ticks > 0 ? match->required_capture_ticks - 1 : 0;
    if (!services.run_ticks(rest)) return "refused-ticks";
    run.progress_.wait_counter = 0;
    return move(Stage::AwaitCompletion);
}

// The attacker on the root, each defender 400 units off it on both axes, 8 apart.
Reason PowerGridLiveCombatRun::StageSteps::gather_at_root(const Plan& p, std::int32_t x,
                                                          std::int32_t z) {
    // The attacker is placed first, with the hosted ship and the match's own position set one
    // after the other, as in the build.
    if (!services.relocate(p.attacker, x, z, true)) return "refused-relocation";
    if (!services.command(p.attacker, drav_runtime::LiveCombatAction::move_ship(x, z)))
        return "refused-command";
    for (std::size_t d = 0; d < p.defenders.size(); ++d) {
        // With the root at x 100 and z 50, the first defender goes to 500, 450 and the third to
        // 516, 450. The sums are made in 64 bits and clamped, so a root near the edge cannot
        // overflow.
        const std::int32_t dx =
            saturating_i32(std::int64_t{x} + 8 * static_cast<std::int64_t>(d) + 400);
        const std::int32_t dz = saturating_i32(std::int64_t{z} + 400);
        if (!services.relocate(p.defenders[d], dx, dz, true)) return "refused-relocation";
        if (!services.command(p.defenders[d], drav_runtime::LiveCombatAction::move_ship(dx, dz)))
            return "refused-command";
    }
    return kGoOn;
}

Reason PowerGridLiveCombatRun::StageSteps::await_completion() {
    const auto match = services.match();
    if (!match) return "missing-match";
    // The ticks asked for by the capture may not have closed the match yet, so completion gets a
    // bounded wait of its own.
    if (!match->complete) return wait(combat_limits::kCompletionWait, "completion-timeout");
    // Winner and territory owner are separate values in the match, and both must be team A.
    if (match->winner != Team::A || match->territory_owner != Team::A) return "wrong-winner";
    // The hash is taken from the finished match and written with its tick, which lets two runs be
    // compared by one line.
    const auto hash = services.strategic_hash();
    if (!hash) return "hash-failed";
    if (!write(kLiveCombatTarget, fmt::format("[power-grid-live-combat] complete winner=team_a "
                                              "territory=team_a tick={} strategicHash={}",
                                              match->tick, *hash)))
        return "refused-line";
    // The parked slots are freed by the next step, not by this one.
    return move(Stage::Release);
}

Reason PowerGridLiveCombatRun::step(PowerGridLiveCombatServices& services,
                                    drav_host_api::LogSink& log) {
    StageSteps steps{*this, services, log};
    // Release and Plan are taken first because they work without a stored plan; the other stages
    // receive the plan as an argument and fail when there is none.
    if (state_ == Stage::Release) return steps.release();
    if (state_ == Stage::Plan) return steps.find_plan();
    if (!progress_.plan) return "missing-plan";
    return steps.run_planned_stage(*progress_.plan);
}

// --- the runtime-backed services ------------------------------------------------------------

std::optional<PowerGridLiveCombatPlan> RuntimePowerGridLiveCombatServices::plan() {
    auto found = power_grid_live_combat_plan(runtime_);
    // The refusal's kind is dropped here, so the run sees only that there is no plan yet and lets
    // its own limit decide.
    if (!found) return std::nullopt;
    return std::move(*found);
}

void RuntimePowerGridLiveCombatServices::suspend_bots() {
    runtime_.bots_suspended = true;
}

std::optional<std::uint8_t> RuntimePowerGridLiveCombatServices::players_per_team() {
    if (!runtime_.player_control_world) return std::nullopt;
    return runtime_.player_control_world->players_per_team();
}

std::optional<bool> RuntimePowerGridLiveCombatServices::slot_bot_controlled(PlayerId player) {
    if (!runtime_.player_control_world) return std::nullopt;
    const auto& slot = runtime_.player_control_world->slot(player);
    // An absent slot is kept apart from one that no bot controls: park_bots fails on the first and
    // skips the second.
    if (!slot) return std::nullopt;
    return slot->authority == drav_runtime::PlayerControlAuthority::Bot;
}

bool RuntimePowerGridLiveCombatServices::hold(PlayerId player) {
    // Only the stream, the tick and the player are filled in; the controls keep their default
    // values, and that is the input the parked ship is held with.
    drav_runtime::PlayerControlInput input;
    input.input_stream = 1;
    input.input_tick = 1;
    input.player = player;
    return runtime_.apply_player_control(input).has_value();
}

bool RuntimePowerGridLiveCombatServices::clear(PlayerId player) {
    // Counterpart of hold: it hands back the control that the held input took.
    return runtime_.apply_player_control(drav_runtime::PlayerControlRelease{player}).has_value();
}

std::optional<LiveCombatMatchView> RuntimePowerGridLiveCombatServices::match() {
    if (!runtime_.power_grid_match) return std::nullopt;
    const pg::PowerGridMatch& m = *runtime_.power_grid_match;
    const pg::PowerGridRules& rules = m.rules();
    // The values are copied out of the match, so a view is out of date as soon as more ticks run
    // and has to be fetched again.
    LiveCombatMatchView view;
    view.tick = m.tick();
    view.complete = m.complete();
    view.winner = m.winner();
    view.territory_owner = m.territory_owner();
    view.relay_shield_maximum = rules.relay_shield_health;
    view.relay_shield_reboot_ticks = rules.relay_shield_reboot_ticks;
    view.relay_shield_recharge_delay_ticks = rules.relay_shield_recharge_delay_ticks;
    view.relay_shield_recharge_per_tick = rules.relay_shield_recharge_milli;
    // The grace length is handed on as a tick of the match: fortify compares it directly with the
    // current tick.
    view.hangar_protection_tick = rules.hangar_grace_ticks;
    view.required_capture_ticks = rules.capture_ticks;
    return view;
}

std::optional<LiveCombatSocketView> RuntimePowerGridLiveCombatServices::socket(
    pg::SocketIndex socket) {
    if (!runtime_.power_grid_match) return std::nullopt;
    const pg::PowerGridNetwork& network = runtime_.power_grid_match->network();
    // An index beyond the network gives no view, which the stages report as a missing socket or,
    // while building and waiting, take as not yet built.
    if (socket.value >= network.socket_count()) return std::nullopt;
    const pg::SocketState& state = network.socket(socket);
    return LiveCombatSocketView{state.health, state.relay_shield_health,
                                state.construction_permille, state.structure.has_value()};
}

std::optional<std::array<std::int32_t, 2>> RuntimePowerGridLiveCombatServices::socket_position(
    pg::SocketIndex socket) {
    if (!runtime_.power_grid_match) return std::nullopt;
    const pg::PowerGridTopology& topology = runtime_.power_grid_match->topology();
    if (socket.value >= topology.socket_count()) return std::nullopt;
    const auto& spec = topology.socket(socket);
    return std::array<std::int32_t, 2>{spec.x, spec.z};
}

std::optional<std::uint32_t> RuntimePowerGridLiveCombatServices::hangar_health(
    std::uint8_t hangar) {
    // Hangars are numbered 0 for side A and 1 for side B; a higher number gives no value here,
    // unlike in plan, which takes it as side B.
    if (!runtime_.power_grid_match || hangar > 1) return std::nullopt;
    return runtime_.power_grid_match->network()
        .hangar(hangar == 0 ? pg::PhysicalSide::A : pg::PhysicalSide::B)
        .health;
}

std::optional<std::uint8_t> RuntimePowerGridLiveCombatServices::hangar_defence(std::uint8_t hangar,
                                                                               std::uint64_t tick) {
    if (!runtime_.power_grid_match || hangar > 1) return std::nullopt;
    // The enumeration is narrowed to a number, and fortify and breach rely on its values 0 and 2.
    return static_cast<std::uint8_t>(runtime_.power_grid_match->network().hangar_defence(
        hangar == 0 ? pg::PhysicalSide::A : pg::PhysicalSide::B, tick));
}

std::optional<LiveCombatCaptureView> RuntimePowerGridLiveCombatServices::capture(
    std::uint8_t hangar) {
    if (!runtime_.power_grid_match || hangar > 1) return std::nullopt;
    // Only the capturing team and the active flag are handed on, the two things the capture stage
    // checks.
    const auto view =
        runtime_.power_grid_match->capture(hangar == 0 ? pg::PhysicalSide::A : pg::PhysicalSide::B);
    return LiveCombatCaptureView{view.team, view.active};
}

std::optional<drav_runtime::PlasmaImpactEvent>
RuntimePowerGridLiveCombatServices::latest_plasma_impact() {
    return runtime_.latest_plasma_impact();
}

std::optional<LiveCombatShipView> RuntimePowerGridLiveCombatServices::ship(PlayerId player) {
    const auto snapshot = runtime_.physical_player_ship(player);
    if (!snapshot) return std::nullopt;
    return LiveCombatShipView{snapshot->active, snapshot->flight.yaw_degrees};
}

std::optional<LiveCombatFleetView> RuntimePowerGridLiveCombatServices::fleet_ship(PlayerId player) {
    if (!runtime_.player_control_world || !runtime_.power_grid_match) return std::nullopt;
    const auto& slot = runtime_.player_control_world->slot(player);
    // An unbound slot is refused before its fleet handle is used to look up the ship.
    if (!slot || !slot->bound) return std::nullopt;
    const auto fleet = runtime_.power_grid_match->fleet().ship_by_handle(slot->fleet_handle);
    if (!fleet) return std::nullopt;
    return LiveCombatFleetView{fleet->active, {fleet->home.x, fleet->home.z}};
}

std::optional<std::string> RuntimePowerGridLiveCombatServices::strategic_hash() {
    auto hash = power_grid_match_hash::power_grid_match_sha256(runtime_);
    if (!hash) return std::nullopt;
    return std::move(*hash);
}

std::optional<std::array<std::int32_t, 2>> RuntimePowerGridLiveCombatServices::staging_position(
    pg::SocketIndex socket) {
    const auto at = power_grid_live_combat_staging_position(runtime_, socket);
    // The reason of the refusal is not passed on; build reports it as refused-staging whatever the
    // cause.
    if (!at) return std::nullopt;
    return *at;
}

bool RuntimePowerGridLiveCombatServices::relocate(PlayerId player, std::int32_t x, std::int32_t z,
                                                  bool keep_pose) {
    if (!runtime_.physical_ship_world) return false;
    const auto snapshot = runtime_.physical_player_ship(player);
    if (!snapshot) return false;
    // Only x and z change. The height comes from the ship's current transform, as the plan's
    // positions have no height.
    const std::array<float, 3> position{drav_core::numeric::i32_to_f32(x),
                                        snapshot->transform.position.y(),
                                        drav_core::numeric::i32_to_f32(z)};
    // With keep_pose the pose is left to relocate_ship; otherwise the orientation and yaw read in
    // the snapshot are passed along with the new position.
    if (keep_pose) return runtime_.relocate_ship(physics_, player, position).has_value();
    return runtime_
        .relocate_ship_with_pose(physics_, player, position, snapshot->transform.orientation,
                                 snapshot->flight.yaw_degrees)
        .has_value();
}

std::optional<pg::MatchCommandOutcome> RuntimePowerGridLiveCombatServices::command(
    PlayerId player, const drav_runtime::LiveCombatAction& action) {
    auto outcome = runtime_.apply_power_grid_live_combat_action(player, action);
    if (!outcome) return std::nullopt;
    // The match's outcome is returned whole, since breach reads the damaged layer from it; other
    // callers just check that there is one.
    return *outcome;
}

bool RuntimePowerGridLiveCombatServices::run_ticks(std::uint32_t count) {
    // The ticks run before this returns, so the caller can read their effect in the same step.
    return runtime_.advance_power_grid_live_combat_ticks(count).has_value();
}

bool RuntimePowerGridLiveCombatServices::launch_plasma(
    PlayerId player, const drav_runtime::LiveCombatPlasmaTarget& target) {
    return runtime_.launch_power_grid_live_combat_plasma(physics_, player, target).has_value();
}

std::optional<bool> RuntimePowerGridLiveCombatServices::destroy_ship(PlayerId player) {
    // There are two levels of answer: no value when the call itself fails, and otherwise what it
    // reported about the ship.
    const auto destroyed = runtime_.debug_destroy_physical_ship(player);
    if (!destroyed) return std::nullopt;
    return *destroyed;
}

// --- the hook in the authority's frame, and the arming ----------------------------------------

// Steps the run once a frame, in and out of the match, over the authority's runtime, after the
// hooks installed before it; PowerGridLiveCombat when it fails.
using LiveCombatAuthorityHook =
    SteppedRunHook<PowerGridLiveCombatRun, RuntimePowerGridLiveCombatServices,
                   drav_server::rendered::RenderedServerAuthorityError::Kind::PowerGridLiveCombat,
                   false>;

std::unique_ptr<drav_server::rendered::AuthorityHook> make_authority_hook(
    std::shared_ptr<PowerGridLiveCombatRun> run) {
    // The hook shares ownership of the run, so a caller that kept its pointer can still read the
    // run's state.
    return std::make_unique<LiveCombatAuthorityHook>(std::move(run));
}

std::expected<std::shared_ptr<PowerGridLiveCombatRun>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_power_grid_live_combat(drav_server::rendered::RenderedServerAuthority& server,
                           const drav_server::rendered::RenderedAuthorityHost& host) {
    using drav_server::rendered::RenderedServerAuthorityError;
    // The guard comes first, so a refusal leaves the runtime untouched and no run is made.
    if (auto guard = server.slot_guard(); !guard) return std::unexpected(guard.error());
    auto run = std::make_shared<PowerGridLiveCombatRun>();
    RuntimePowerGridLiveCombatServices services(server.runtime, host.lan.physics);
    // The first step is taken here, before the hook exists. A match without a plan yet counts as
    // success, because the step merely waits, while a real failure is returned to the caller at
    // once.
    if (!run->advance(services, host.lan.log))
        return std::unexpected(RenderedServerAuthorityError::of(
            RenderedServerAuthorityError::Kind::PowerGridLiveCombat));
    // The hook gets a copy of the shared pointer, and the same run is returned, so the caller and
    // the authority look at one state.
    if (auto installed =
            server.install_seatless_hook(std::make_unique<LiveCombatAuthorityHook>(run));
        !installed)
        return std::unexpected(installed.error());
    return run;
}

const PowerGridLiveCombatRun* installed_run(
    const drav_server::rendered::RenderedServerAuthority& server) noexcept {
    // Finds the run by the hook's type and returns the first match. The pointer is borrowed from
    // the hook's run and should not be kept beyond it; null means that none is installed.
    for (const auto& hook : server.hooks()) {
        if (const auto* live = dynamic_cast<const LiveCombatAuthorityHook*>(hook.get()))
            return &live->run();
    }
    return nullptr;
}

}  // namespace drav_scenario_hooks::live_combat

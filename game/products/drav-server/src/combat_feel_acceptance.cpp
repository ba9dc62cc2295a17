// The combat-feel run's stages, its journal accounting and failure line, and its operations over
// the hosted runtime.

#include "drav_server/rendered/combat_feel_acceptance.h"

#include "drav_runtime/runtime.h"
#include "drav_scenarios/debug_text.h"

#include <fmt/format.h>

#include <algorithm>

namespace drav_server::rendered {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::PlasmaImpactLayer;
using Kind = CombatFeelStageKind;
namespace limits = combat_feel_limits;
namespace dt = drav_game_product::acceptance;

// Runs a scripted duel of four shots between two staged ships and checks the runtime's launch and
// impact events against fixed counts per shot. advance() does the work of the current stage and
// moves on when its condition is met; Baseline, the three Hold stages and Respawned instead wait
// for acknowledge() with the matching number. The victim, shooter, hit counters, last seen event
// numbers and command sequence live on the acceptance object for the whole run, while the stage
// record is wiped at each change. From advance(), true means go on, waiting included, and false
// means the failure line has already been attempted. The second half maps the service calls onto
// the runtime and turns its errors into false or an empty optional.
constexpr std::string_view kTarget = "combat-feel";
constexpr std::size_t kLongestLine = 131072;
// Indexed by the numeric value of the stage kind, so the order here must match the enum's.
constexpr std::array<std::string_view, 11> kStageNames = {
    "WaitingForShips", "Baseline",  "PrepareShot",  "Pressing",  "AwaitImpact", "HoldShield",
    "HoldCrossover",   "HoldArmor", "AwaitRespawn", "Respawned", "Complete"};

// Accepts 1 to 131072 bytes without control characters or DEL, so a line break inside a text
// refuses the whole line.
bool sendable(std::string_view line) {
    if (line.empty() || line.size() > kLongestLine) return false;
    return std::none_of(line.begin(), line.end(), [](char c) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 text, out of the control range; as a
        // signed char they would be negative and compare below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// An unsendable line and one the sink refuses both give false, which the stages treat as a failed
// operation.
bool write(drav_host_api::LogSink& log, std::uint32_t level, std::string_view line) {
    if (!sendable(line)) return false;
    return drav_host_api::LogSinkExt::log(log, level, kTarget, line).has_value();
}

// Adds one to a counter; false (unchanged) when it would pass 255.
bool bump(std::uint8_t& counter) noexcept {
    if (counter == 255) return false;
    ++counter;
    return true;
}

}  // namespace

// Stages without data of their own print as the bare name; the others add their fields, with an
// unset start tick shown as 0 in AwaitImpact and AwaitRespawn.
std::string debug_text(const CombatFeelStage& stage) {
    const auto name = kStageNames[static_cast<std::size_t>(stage.kind)];
    switch (stage.kind) {
        case Kind::PrepareShot:
            return dt::DebugText(name)
                .field("shot", dt::debug_text(stage.shot))
                .field("start_tick", dt::debug_text(stage.start_tick))
                .finish();
        case Kind::Pressing:
            return dt::DebugText(name)
                .field("shot", dt::debug_text(stage.shot))
                .field("pressed_tick", dt::debug_text(stage.pressed_tick))
                .finish();
        case Kind::AwaitImpact:
            return dt::DebugText(name)
                .field("shot", dt::debug_text(stage.shot))
                .field("start_tick", dt::debug_text(stage.start_tick.value_or(0)))
                .finish();
        case Kind::AwaitRespawn:
            return dt::DebugText(name)
                .field("start_tick", dt::debug_text(stage.start_tick.value_or(0)))
                .field("saw_inactive", dt::debug_text(stage.saw_inactive))
                .finish();
        default:
            return std::string(name);
    }
}

// Resets shot, ticks and saw_inactive along with the kind. Callers therefore copy what they still
// need first and set the new stage's fields afterwards.
void CombatFeelAcceptance::enter(Kind kind) noexcept {
    stage = CombatFeelStage{};
    stage.kind = kind;
}

// Leaves the stage and counters untouched, so the line shows them as they were at the failure. The
// result of the write is dropped because the caller is already failing.
void CombatFeelAcceptance::report_failure(CombatFeelServices& services, drav_host_api::LogSink& log,
                                          std::string_view reason) const {
    // Gives nothing when the player is not chosen yet or the ship world is gone, so the report
    // also works before arming has finished.
    const auto snapshot = [&](const std::optional<PlayerId>& player) {
        return player && services.has_ship_world() ? services.snapshot(*player) : std::nullopt;
    };
    const auto launch = services.latest_launch();
    const auto impact = services.latest_impact();
    (void)write(log, drav_host_api::kLogLevelError,
                fmt::format("[combat-feel] failed reason={} stage={} launches={} impacts={} "
                            "shieldHits={} armorHits={} latestLaunch={} latestImpact={} victim={} "
                            "shooter={}",
                            reason, debug_text(stage), launches, impacts, shield_hits, armor_hits,
                            dt::debug_text(launch), dt::debug_text(impact),
                            dt::debug_text(snapshot(victim)), dt::debug_text(snapshot(shooter))));
}

// Moves the ships of slots 1 and up, except the shooter, away from the reference point. Slot 0,
// the victim, is never visited. With three players per team there are 6 slots and the shooter is
// 3: slots 1 and 2 go to the positive side, 4 and 5 to the negative one. A slot without a ship
// fails the call.
bool CombatFeelAcceptance::park_nonparticipants(CombatFeelServices& services, std::uint8_t slots,
                                                PlayerId shooter_player,
                                                const std::array<float, 3>& reference) const {
    if (slots <= 1) return true;
    if (!services.has_ship_world()) return false;
    const std::uint8_t n = slots / 2;
    for (std::uint32_t i = 1; i < slots; ++i) {
        if (i >= drav_runtime::kShipSlots) return false;
        if (i == shooter_player.value) continue;
        if (!services.snapshot(PlayerId{static_cast<std::uint8_t>(i)})) return false;
        const float s = i < n ? 1.0f : -1.0f;
        // The x offset grows with the slot number, so ships parked on the same side stand
        // kParkSpacing apart; z differs only by side and y stays at the reference height.
        const std::array<float, 3> at{
            reference[0] +
                s * (limits::kParkDistance + limits::kParkSpacing * static_cast<float>(i)),
            reference[1], reference[2] + limits::kParkDistance * s};
        if (!services.relocate(static_cast<std::uint8_t>(i), at)) return false;
    }
    return true;
}

// Until both ships exist and are active this returns true without changing anything, so the next
// advance() simply tries again. After that it takes over the bots, stages the pair, parks the rest
// and enters Baseline.
bool CombatFeelAcceptance::arm(CombatFeelServices& services, drav_host_api::LogSink& log) {
    const auto fail = [&] {
        report_failure(services, log, "stage-operation");
        return false;
    };
    const auto n = services.players_per_team();
    if (!n || *n > limits::kMaximumPlayersPerTeam) return fail();
    const PlayerId victim_player{0};
    // Slots run team by team, so the first player of the second team has the number
    // players_per_team: with 2 per team the victim is 0 and the shooter 2.
    const PlayerId shooter_player{*n};
    if (!services.has_ship_world()) return true;
    const auto a = services.snapshot(victim_player);
    const auto b = services.snapshot(shooter_player);
    if (!a || !a->active || !b || !b->active) return true;
    for (std::uint32_t i = 1; i < 2u * *n; ++i) {
        if (i >= drav_runtime::kShipSlots) return fail();
        const auto slot = static_cast<std::uint8_t>(i);
        const auto authority = services.authority(slot);
        // Slots not under bot control get no holding frame and are not marked, so completion will
        // not release them either.
        if (authority != drav_runtime::PlayerControlAuthority::Bot) continue;
        if (!services.submit(slot, CombatFeelFrame::Holding, 1, victim_player)) return fail();
        parked[i] = true;
    }
    // Matches the input tick 1 of the holding frames. Each later command counts up from here: the
    // first shot presses with 2 and releases with 3, the fourth with 8 and 9.
    command_sequence = 1;
    const auto staged = services.stage_pair(victim_player, shooter_player, 100.0f, 100.0f);
    if (!staged) return fail();
    // Parking comes after staging because it measures from the first position that staging
    // returned.
    if (!park_nonparticipants(services, static_cast<std::uint8_t>(2u * *n), shooter_player,
                              staged->first))
        return fail();
    victim = victim_player;
    shooter = shooter_player;
    staging = staged;
    const auto launch = services.latest_launch();
    const auto impact = services.latest_impact();
    // Events up to this point do not count for the run. If the latest launch is number 7, the scan
    // begins at 8; with no launch yet it begins at 1.
    last_seen_launch = launch ? launch->event_sequence : 0;
    last_seen_impact = impact ? impact->event_sequence : 0;
    enter(Kind::Baseline);
    const auto arena = services.arena_id();
    // The distance and viewport are fixed text in this line, not values read from the staging.
    if (!write(log, drav_host_api::kLogLevelInfo,
               fmt::format("[combat-feel] armed arena={} authority=server victim={} shooter={} "
                           "distance=30 viewport=1280x720",
                           arena ? *arena : "unknown", victim_player.value, shooter_player.value)))
        return fail();
    return true;
}

// Reads the new launches and impacts, adds them to the run's totals, and leaves the stage once the
// current shot has landed. Otherwise it pins the victim's vitality again and checks the time
// limit. Events come first, so a hit that shows up on the last tick still counts.
bool CombatFeelAcceptance::await_impact(CombatFeelServices& services, drav_host_api::LogSink& log,
                                        std::uint64_t now) {
    const auto fail = [&] {
        report_failure(services, log, "stage-operation");
        return false;
    };
    const std::uint8_t shot = stage.shot;
    // Shots run from 0 to 3; the number indexes the vitality table further down.
    if (shot > 3) return fail();
    bool landed = false;
    if (services.has_plasma_world()) {
        if (const auto latest = services.latest_launch()) {
            for (std::uint64_t seq = last_seen_launch + 1; seq <= latest->event_sequence; ++seq) {
                const auto event = services.launch(seq);
                // A sequence number that no longer yields its event is skipped without failing. If
                // it was the shooter's, the totals below will not add up.
                if (!event || event->event_sequence != seq) continue;
                // Advanced before the checks, so an event is counted once, also when it belongs to
                // another player.
                last_seen_launch = seq;
                if (!shooter) return fail();
                if (event->player_id != *shooter) continue;
                // Each of the run's shots has to be uncharged; a charged one from the shooter ends
                // the run.
                if (event->shot.charge_permille != 0 || !bump(launches)) return fail();
            }
        }
        if (const auto latest = services.latest_impact()) {
            for (std::uint64_t seq = last_seen_impact + 1; seq <= latest->event_sequence; ++seq) {
                const auto event = services.impact(seq);
                if (!event || event->event_sequence != seq) continue;
                last_seen_impact = seq;
                if (!shooter) return fail();
                if (event->owner_player_id != *shooter) continue;
                if (!victim) return fail();
                // Hits of the shooter on anything but the victim are passed over, so a shot that
                // misses ends in the timeout.
                if (event->target.kind != drav_runtime::PlasmaImpactTarget::Kind::Player ||
                    event->target.player != *victim)
                    continue;
                const bool eliminated = event->ship_impact && event->ship_impact->elimination;
                if (shot == 0) {
                    if (event->layer != PlasmaImpactLayer::Shield || !bump(shield_hits))
                        return fail();
                } else if (shot == 1 && event->layer == PlasmaImpactLayer::Shield) {
                    if (!bump(shield_hits) || eliminated) return fail();
                    continue;
                } else {
                    if (event->layer != PlasmaImpactLayer::Hull || !bump(armor_hits)) return fail();
                }
                // The fourth shot must eliminate the victim and the first three must not.
                if ((shot == 3) != eliminated || !bump(impacts)) return fail();
                // The loop goes on, so a second hit in the same pass is still counted and makes
                // the totals below fail.
                landed = true;
            }
        }
    }
    if (landed) {
        // The totals cover the whole run. After shots 0 to 3, launches and impacts are 1, 2, 3, 4,
        // shield hits 1, 2, 2, 2 and armor hits 0, 1, 2, 3.
        const std::uint8_t expected_shields = shot == 0 ? 1 : 2;
        if (launches != shot + 1 || impacts != shot + 1 || shield_hits != expected_shields ||
            armor_hits != shot)
            return fail();
        switch (shot) {
            case 0:
                enter(Kind::HoldShield);
                break;
            case 1:
                enter(Kind::HoldCrossover);
                break;
            case 2:
                enter(Kind::HoldArmor);
                break;
            default:
                enter(Kind::AwaitRespawn);
                // Set after enter(), which clears it; the respawn time limit counts from here.
                stage.start_tick = now;
                break;
        }
        return true;
    }
    float shield = kCombatFeelShotVitality[shot][0];
    // Once the second shot has taken its shield hit, pinning the planned shield again would put
    // back what the hull part has just passed. Zero holds it down if the two events arrive in
    // different calls.
    if (shot == 1 && shield_hits >= 2) shield = 0.0f;
    if (!victim || !services.pin_vitality(*victim, shield, kCombatFeelShotVitality[shot][1]))
        return fail();
    const std::uint64_t start = stage.start_tick.value_or(now);
    // The subtraction stops at 0 if the start lies ahead of the clock, instead of wrapping to a
    // huge number and timing out at once.
    if (now - std::min(now, start) >= limits::kImpactTicks) {
        report_failure(services, log, "projectile-hit-timeout");
        return false;
    }
    return true;
}

// Succeeds only after an earlier call has seen the ship inactive. Without that, a victim still
// reported active at full values would pass as respawned.
bool CombatFeelAcceptance::await_respawn(CombatFeelServices& services, drav_host_api::LogSink& log,
                                         std::uint64_t now) {
    const auto fail = [&] {
        report_failure(services, log, "stage-operation");
        return false;
    };
    if (!victim || !services.has_ship_world()) return fail();
    const auto ship = services.snapshot(*victim);
    if (!ship) return fail();
    if (ship->active && ship->shield == 100.0f && ship->armor == 100.0f && stage.saw_inactive) {
        if (!write(log, drav_host_api::kLogLevelInfo,
                   "[combat-feel-authority] respawn authoritative=true shield=100 armor=100"))
            return fail();
        enter(Kind::Respawned);
        return true;
    }
    const std::uint64_t start = stage.start_tick.value_or(now);
    // Checked after the success test, so a respawn found late still passes. The limit itself is
    // allowed here, whereas the impact wait already fails on reaching its limit.
    if (now - std::min(now, start) > limits::kRespawnTicks) {
        report_failure(services, log, "authoritative-respawn-timeout");
        return false;
    }
    if (!ship->active) stage.saw_inactive = true;
    return true;
}

bool CombatFeelAcceptance::advance(CombatFeelServices& services, drav_host_api::LogSink& log) {
    const auto fail = [&] {
        report_failure(services, log, "stage-operation");
        return false;
    };
    const std::uint64_t now = services.now();
    switch (stage.kind) {
        case Kind::WaitingForShips:
            return arm(services, log);
        case Kind::Baseline:
            // Pinned at each call, so the victim stays at full shield and armor until the baseline
            // is acknowledged.
            if (!victim || !services.pin_vitality(*victim, 100.0f, 100.0f)) return fail();
            return true;
        case Kind::PrepareShot: {
            const std::uint8_t shot = stage.shot;
            if (shot > 3 || !victim || !shooter) return fail();
            const auto& vitality = kCombatFeelShotVitality[shot];
            // The pair is staged anew at each call of this stage, so both ships stay in place
            // through the hold before the shot.
            const auto staged = services.stage_pair(*victim, *shooter, vitality[0], vitality[1]);
            if (!staged) return fail();
            staging = staged;
            if (!stage.start_tick) stage.start_tick = now;
            // The first shot fires at once. Later ones wait kShotHoldTicks from the first call of
            // this stage, not from the acknowledgement.
            if (shot > 0 && now - std::min(now, *stage.start_tick) < limits::kShotHoldTicks)
                return true;
            if (command_sequence == UINT64_MAX) return fail();
            ++command_sequence;
            if (!services.submit(shooter->value, CombatFeelFrame::Fire, command_sequence, *victim))
                return fail();
            enter(Kind::Pressing);
            stage.shot = shot;
            stage.pressed_tick = now;
            return true;
        }
        case Kind::Pressing: {
            const std::uint8_t shot = stage.shot;
            if (shot > 3 || !victim) return fail();
            const auto& vitality = kCombatFeelShotVitality[shot];
            if (!services.pin_vitality(*victim, vitality[0], vitality[1])) return fail();
            // The trigger stays down until the clock has moved on: pressed at tick 1000, a further
            // call at 1000 waits and one at 1001 releases. This keeps press and release out of the
            // same tick.
            if (now <= stage.pressed_tick) return true;
            if (command_sequence == UINT64_MAX || !shooter) return fail();
            ++command_sequence;
            if (!services.submit(shooter->value, CombatFeelFrame::Release, command_sequence,
                                 *victim))
                return fail();
            enter(Kind::AwaitImpact);
            stage.shot = shot;
            // The impact time limit counts from the release, not from the press.
            stage.start_tick = now;
            return true;
        }
        case Kind::AwaitImpact:
            return await_impact(services, log, now);
        case Kind::AwaitRespawn:
            return await_respawn(services, log, now);
        case Kind::HoldShield:
        case Kind::HoldCrossover:
        case Kind::HoldArmor:
        case Kind::Respawned:
            return true;
        case Kind::Complete:
            // Gives the held bots back. Each flag is cleared after its own release, so later calls
            // submit nothing more and a call after a failure resumes at the slot that failed.
            for (std::size_t i = 0; i < parked.size(); ++i) {
                if (!parked[i]) continue;
                const auto slot = static_cast<std::uint8_t>(i);
                if (!services.submit(slot, CombatFeelFrame::Clear, 0, victim.value_or(PlayerId{0})))
                    return fail();
                parked[i] = false;
            }
            if (victim) services.release_recharge(*victim);
            return true;
    }
    return true;
}

// Accepts one number per waiting stage: 0 for Baseline, 1 to 3 for the Hold stages, which start
// the shot of the same number, and 4 for Respawned. Anything else returns false and changes
// nothing. A repeated number is refused too, because the first one has already left its stage.
bool CombatFeelAcceptance::acknowledge(std::uint8_t kind) {
    Kind next;
    std::uint8_t shot = 0;
    switch (stage.kind) {
        case Kind::Baseline:
            if (kind != 0) return false;
            next = Kind::PrepareShot;
            break;
        case Kind::HoldShield:
            if (kind != 1) return false;
            next = Kind::PrepareShot;
            shot = 1;
            break;
        case Kind::HoldCrossover:
            if (kind != 2) return false;
            next = Kind::PrepareShot;
            shot = 2;
            break;
        case Kind::HoldArmor:
            if (kind != 3) return false;
            next = Kind::PrepareShot;
            shot = 3;
            break;
        case Kind::Respawned:
            if (kind != 4) return false;
            next = Kind::Complete;
            break;
        default:
            return false;
    }
    enter(next);
    // After enter(), which would set it back; it stays 0 for the first shot and for Complete.
    stage.shot = shot;
    return true;
}

// ---- The operations over the runtime.

std::optional<std::uint8_t> RuntimeCombatFeelServices::players_per_team() {
    if (!runtime_.player_control_world) return std::nullopt;
    return runtime_.player_control_world->players_per_team();
}

bool RuntimeCombatFeelServices::has_ship_world() {
    return runtime_.physical_ship_world.has_value();
}

std::optional<drav_runtime::PhysicalPlayerShipSnapshot> RuntimeCombatFeelServices::snapshot(
    PlayerId player) {
    return runtime_.physical_player_ship(player);
}

// Empty both without a control world and for an unheld slot; arming treats either as not a bot.
std::optional<drav_runtime::PlayerControlAuthority> RuntimeCombatFeelServices::authority(
    std::uint8_t slot) {
    if (!runtime_.player_control_world) return std::nullopt;
    const auto& held = runtime_.player_control_world->slot(PlayerId{slot});
    if (!held) return std::nullopt;
    return held->authority;
}

// Clear uses only the slot, and Holding sends neutral controls at input tick 1, ignoring sequence
// and target. Fire and Release differ only in the trigger, and both keep the target.
bool RuntimeCombatFeelServices::submit(std::uint8_t slot, CombatFeelFrame frame,
                                       std::uint64_t sequence, PlayerId target) {
    if (frame == CombatFeelFrame::Clear)
        return runtime_.apply_player_control(drav_runtime::PlayerControlRelease{PlayerId{slot}})
            .has_value();
    drav_runtime::PlayerControlInput input;
    input.input_stream = 1;
    input.player = PlayerId{slot};
    if (frame == CombatFeelFrame::Holding) {
        input.input_tick = 1;
    } else {
        // This is the run's command counter, not the simulation tick, so it must rise with each
        // command to a slot.
        input.input_tick = sequence;
        input.control.target_player = target;
        input.control.weapons.primary_fire = frame == CombatFeelFrame::Fire;
    }
    return runtime_.apply_player_control(input).has_value();
}

std::optional<drav_runtime::CombatFeelStaging> RuntimeCombatFeelServices::stage_pair(
    PlayerId victim, PlayerId shooter, float shield, float armor) {
    auto staged = drav_runtime::stage_combat_feel_acceptance_pair(runtime_, physics_, victim,
                                                                  shooter, shield, armor);
    // The runtime's reason is dropped here, so the failure line can say only that a stage
    // operation failed.
    if (!staged) return std::nullopt;
    return *staged;
}

bool RuntimeCombatFeelServices::pin_vitality(PlayerId player, float shield, float armor) {
    return runtime_.rebase_combat_feel_acceptance_vitality(player, shield, armor).has_value();
}

// Passes the ship's current orientation and yaw back in, so only its position is asked to change.
bool RuntimeCombatFeelServices::relocate(std::uint8_t slot, const std::array<float, 3>& position) {
    const auto ship = runtime_.physical_player_ship(PlayerId{slot});
    if (!ship) return false;
    return runtime_
        .relocate_acceptance_ship_with_pose(physics_, PlayerId{slot}, position,
                                            ship->transform.orientation, ship->flight.yaw_degrees)
        .has_value();
}

void RuntimeCombatFeelServices::release_recharge(PlayerId player) {
    // The range check must come before the ship array is indexed; an empty slot is left alone.
    if (!runtime_.physical_ship_world || player.value >= drav_runtime::kShipSlots) return;
    auto& ship = runtime_.physical_ship_world->ships[player.value];
    if (ship) ship->recharge_suppressed = false;
}

// Simulation ticks, so the holds and time limits stand still while the runtime does not advance.
std::uint64_t RuntimeCombatFeelServices::now() {
    return runtime_.clock.tick_count;
}

bool RuntimeCombatFeelServices::has_plasma_world() {
    return runtime_.plasma_weapon_world.has_value();
}

std::optional<drav_runtime::PlasmaLaunchEvent> RuntimeCombatFeelServices::launch(
    std::uint64_t sequence) {
    return runtime_.plasma_launch(sequence);
}

std::optional<drav_runtime::PlasmaImpactEvent> RuntimeCombatFeelServices::impact(
    std::uint64_t sequence) {
    return runtime_.plasma_impact(sequence);
}

std::optional<drav_runtime::PlasmaLaunchEvent> RuntimeCombatFeelServices::latest_launch() {
    return runtime_.latest_plasma_launch();
}

std::optional<drav_runtime::PlasmaImpactEvent> RuntimeCombatFeelServices::latest_impact() {
    return runtime_.latest_plasma_impact();
}

std::optional<std::string> RuntimeCombatFeelServices::arena_id() {
    if (!runtime_.arena) return std::nullopt;
    return runtime_.arena->arena_id;
}

}  // namespace drav_server::rendered

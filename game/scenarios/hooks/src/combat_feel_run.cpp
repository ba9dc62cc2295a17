// The combat-feel run's server half: its state machine, its journal accounting and failure line,
// its operations over the hosted runtime and its hook in the authority's frame. Every move goes
// through set_state, which writes the state line.

#include "drav_scenario_hooks/combat_feel_run.h"

#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenarios/debug_text.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <algorithm>

namespace drav_scenario_hooks::combat_feel {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::PlasmaImpactLayer;
using Kind = CombatFeelState;
namespace limits = combat_feel_limits;
namespace dt = drav_game_product::acceptance;

constexpr std::string_view kTarget = "combat-feel";
constexpr std::string_view kRun = "combat-feel-authority";
constexpr std::size_t kLongestLine = 131072;
// Both tables are indexed by the numeric value of CombatFeelState, so their order must follow the
// enum, and a new state needs an entry in each.
constexpr std::array<std::string_view, 12> kStageNames = {
    "WaitingForShips", "Baseline",  "PrepareShot",  "Pressing",  "AwaitImpact", "HoldShield",
    "HoldCrossover",   "HoldArmor", "AwaitRespawn", "Respawned", "Complete",    "Failed"};
constexpr std::array<std::string_view, 12> kStateNames = {
    "waiting-for-ships", "baseline",   "prepare-shot",  "pressing",  "await-impact", "hold-shield",
    "hold-crossover",    "hold-armor", "await-respawn", "respawned", "complete",     "failed"};

// Refuses empty lines, lines over 131072 bytes and lines with control bytes, a newline or tab
// included. The cast to unsigned char matters where char is signed: a UTF-8 byte such as 0xC3
// would otherwise be negative and fall below 0x20.
bool sendable(std::string_view line) {
    if (line.empty() || line.size() > kLongestLine) return false;
    return std::none_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Gives the same false for a line that may not be sent and for one the sink refused, so callers
// cannot tell the two apart.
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

std::string_view state_name(CombatFeelState state) noexcept {
    return kStateNames[static_cast<std::size_t>(state)];
}

// Text for the stage field of the failure line. States with data of their own print it, the rest
// print the bare name. In AwaitImpact and AwaitRespawn an unset start_tick prints as 0.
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

// Replaces the whole stage, so shot, ticks and saw_inactive fall back to their defaults; a caller
// that needs them must set them after this call. The move stands even when the state line is
// refused and false comes back.
bool CombatFeelRun::set_state(drav_host_api::LogSink& log, Kind next) {
    const Kind previous = stage_.kind;
    stage_ = CombatFeelStage{};
    stage_.kind = next;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// Victim first, shooter second. Empty until arm() has staged the pair, which keeps the client from
// locking onto a target too early.
std::optional<std::array<PlayerId, 2>> CombatFeelRun::subjects() const noexcept {
    if (!victim_ || !shooter_) return std::nullopt;
    return std::array<PlayerId, 2>{*victim_, *shooter_};
}

// Writes the failure line with the stage, the counters and both ships, and changes no state:
// advance() makes the move to Failed afterwards, so the line still names the stage that failed.
// The write's result is dropped because the run is failing anyway.
void CombatFeelRun::report_failure(CombatFeelServices& services, drav_host_api::LogSink& log,
                                   std::string_view reason) const {
    const auto snapshot = [&](const std::optional<PlayerId>& player) {
        return player && services.has_ship_world() ? services.snapshot(*player) : std::nullopt;
    };
    const auto launch = services.latest_launch();
    const auto impact = services.latest_impact();
    (void)write(log, drav_host_api::kLogLevelError,
                fmt::format("[combat-feel] failed reason={} stage={} launches={} impacts={} "
                            "shieldHits={} armorHits={} latestLaunch={} latestImpact={} victim={} "
                            "shooter={}",
                            reason, debug_text(stage_), launches_, impacts_, shield_hits_,
                            armor_hits_, dt::debug_text(launch), dt::debug_text(impact),
                            dt::debug_text(snapshot(victim_)), dt::debug_text(snapshot(shooter_))));
}

// Moves all slots but victim 0 and the shooter away from the reference point, the first team one
// way and the second the other. With 4 slots and shooter 2, slot 1 goes to x + (distance +
// spacing) and z + distance, slot 3 to x - (distance + 3 * spacing) and z - distance. The slot
// number in the x offset keeps teammates apart.
bool CombatFeelRun::park_nonparticipants(CombatFeelServices& services, std::uint8_t slots,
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
        const std::array<float, 3> at{
            reference[0] +
                s * (limits::kParkDistance + limits::kParkSpacing * static_cast<float>(i)),
            reference[1], reference[2] + limits::kParkDistance * s};
        if (!services.relocate(static_cast<std::uint8_t>(i), at)) return false;
    }
    return true;
}

// Tries to start the run. While the ship world or either ship is missing or inactive it returns
// true without changing state, so the next frame tries again. The victim is player 0 and the
// shooter is player n, the first slot of the second half. Both are stored after staging and
// parking succeed, so subjects() does not expose a half-staged pair.
bool CombatFeelRun::arm(CombatFeelServices& services, drav_host_api::LogSink& log) {
    const auto fail = [&] {
        report_failure(services, log, "stage-operation");
        return false;
    };
    const auto n = services.players_per_team();
    if (!n || *n > limits::kMaximumPlayersPerTeam) return fail();
    const PlayerId victim_player{0};
    const PlayerId shooter_player{*n};
    if (!services.has_ship_world()) return true;
    const auto a = services.snapshot(victim_player);
    const auto b = services.snapshot(shooter_player);
    if (!a || !a->active || !b || !b->active) return true;
    for (std::uint32_t i = 1; i < 2u * *n; ++i) {
        if (i >= drav_runtime::kShipSlots) return fail();
        const auto slot = static_cast<std::uint8_t>(i);
        const auto authority = services.authority(slot);
        // Slots under other control are left alone. The bots taken over here are marked in
        // parked_, which is how Complete knows which slots to give back.
        if (authority != drav_runtime::PlayerControlAuthority::Bot) continue;
        if (!services.submit(slot, CombatFeelFrame::Holding, 1, victim_player)) return fail();
        parked_[i] = true;
    }
    // The holding input above goes out with tick 1. Later commands raise the sequence first, so
    // the first Fire is sent as 2 and its Release as 3.
    command_sequence_ = 1;
    const auto staged = services.stage_pair(victim_player, shooter_player, 100.0f, 100.0f);
    if (!staged) return fail();
    if (!park_nonparticipants(services, static_cast<std::uint8_t>(2u * *n), shooter_player,
                              staged->first))
        return fail();
    victim_ = victim_player;
    shooter_ = shooter_player;
    staging_ = staged;
    const auto launch = services.latest_launch();
    const auto impact = services.latest_impact();
    // Events already in the journal at this point do not count towards the run. With an empty
    // journal the value is 0, and the scan starts at sequence 1.
    last_seen_launch_ = launch ? launch->event_sequence : 0;
    last_seen_impact_ = impact ? impact->event_sequence : 0;
    if (!set_state(log, Kind::Baseline)) return false;
    const auto arena = services.arena_id();
    // The distance and viewport in this line are fixed text, not read from the staging.
    if (!write(log, drav_host_api::kLogLevelInfo,
               fmt::format("[combat-feel] armed arena={} authority=server victim={} shooter={} "
                           "distance=30 viewport=1280x720",
                           arena ? *arena : "unknown", victim_player.value, shooter_player.value)))
        return fail();
    return true;
}

// Reads the new launches and impacts, then either closes the shot once its impact has landed or
// keeps the victim's vitality pinned and checks the time limit. The counters run across all four
// shots and are not reset between them.
bool CombatFeelRun::await_impact(CombatFeelServices& services, drav_host_api::LogSink& log,
                                 std::uint64_t now) {
    const auto fail = [&] {
        report_failure(services, log, "stage-operation");
        return false;
    };
    const std::uint8_t shot = stage_.shot;
    // Guards the four-entry tables indexed by shot further down.
    if (shot > 3) return fail();
    bool landed = false;
    if (services.has_plasma_world()) {
        if (const auto latest = services.latest_launch()) {
            // Sequences that are missing or come back under another number are skipped, so a gap
            // in the journal does not stop the scan. The mark moves before the shooter test, so
            // other players' events are not read again.
            for (std::uint64_t seq = last_seen_launch_ + 1; seq <= latest->event_sequence; ++seq) {
                const auto event = services.launch(seq);
                if (!event || event->event_sequence != seq) continue;
                last_seen_launch_ = seq;
                if (!shooter_) return fail();
                if (event->player_id != *shooter_) continue;
                // The shooter's launch must be uncharged, which is why Pressing releases at the
                // first tick after the press.
                if (event->shot.charge_permille != 0 || !bump(launches_)) return fail();
            }
        }
        if (const auto latest = services.latest_impact()) {
            for (std::uint64_t seq = last_seen_impact_ + 1; seq <= latest->event_sequence; ++seq) {
                const auto event = services.impact(seq);
                if (!event || event->event_sequence != seq) continue;
                last_seen_impact_ = seq;
                if (!shooter_) return fail();
                if (event->owner_player_id != *shooter_) continue;
                if (!victim_) return fail();
                // The shooter's plasma hitting something else is not an error by itself; the shot
                // just stays open until a hit on the victim or the time limit.
                if (event->target.kind != drav_runtime::PlasmaImpactTarget::Kind::Player ||
                    event->target.player != *victim_)
                    continue;
                const bool eliminated = event->ship_impact && event->ship_impact->elimination;
                // Shot 0 must hit the shield. Shot 1 crosses over: a shield impact is counted but
                // does not land the shot, which waits for the hull impact, perhaps on a later
                // tick. Shots 2 and 3 must hit the hull.
                if (shot == 0) {
                    if (event->layer != PlasmaImpactLayer::Shield || !bump(shield_hits_))
                        return fail();
                } else if (shot == 1 && event->layer == PlasmaImpactLayer::Shield) {
                    if (!bump(shield_hits_) || eliminated) return fail();
                    continue;
                } else {
                    if (event->layer != PlasmaImpactLayer::Hull || !bump(armor_hits_))
                        return fail();
                }
                // Elimination must come with shot 3 and with no other: a kill on shot 2 fails, and
                // so does a shot 3 the victim survives.
                if ((shot == 3) != eliminated || !bump(impacts_)) return fail();
                landed = true;
            }
        }
    }
    if (landed) {
        // Totals after each shot: shot 0 gives 1 launch, 1 impact, 1 shield hit and 0 armor hits;
        // shot 1 gives 2, 2, 2, 1; shot 3 gives 4, 4, 2, 3. An extra launch or hit breaks the
        // match and fails the run.
        const std::uint8_t expected_shields = shot == 0 ? 1 : 2;
        if (launches_ != shot + 1 || impacts_ != shot + 1 || shield_hits_ != expected_shields ||
            armor_hits_ != shot)
            return fail();
        constexpr std::array<Kind, 4> kHolds = {Kind::HoldShield, Kind::HoldCrossover,
                                                Kind::HoldArmor, Kind::AwaitRespawn};
        if (!set_state(log, kHolds[shot])) return false;
        // Set after set_state, which cleared it. The three holds need no start tick, as they wait
        // for an acknowledgement and have no time limit here.
        if (shot == 3) stage_.start_tick = now;
        return true;
    }
    float shield = kCombatFeelShotVitality[shot][0];
    // After the shield part of shot 1 has been counted, shield_hits_ is 2 and the shield is pinned
    // at zero. Pinning the staged value again would hand back the shield before the hull part is
    // seen.
    if (shot == 1 && shield_hits_ >= 2) shield = 0.0f;
    if (!victim_ || !services.pin_vitality(*victim_, shield, kCombatFeelShotVitality[shot][1]))
        return fail();
    const std::uint64_t start = stage_.start_tick.value_or(now);
    // The min keeps the unsigned subtraction from wrapping: with now 10 and start 12 the elapsed
    // time is 0, not a huge number.
    if (now - std::min(now, start) >= limits::kImpactTicks) {
        report_failure(services, log, "projectile-hit-timeout");
        return false;
    }
    return true;
}

// Waits for the victim to go inactive and then come back with exactly 100 shield and 100 armor.
// Nothing pins the vitality in this state, so those values come from the runtime and not from the
// run.
bool CombatFeelRun::await_respawn(CombatFeelServices& services, drav_host_api::LogSink& log,
                                  std::uint64_t now) {
    const auto fail = [&] {
        report_failure(services, log, "stage-operation");
        return false;
    };
    if (!victim_ || !services.has_ship_world()) return fail();
    const auto ship = services.snapshot(*victim_);
    if (!ship) return fail();
    // saw_inactive is required because a victim that has not yet been seen to go down could
    // otherwise pass for a respawned one.
    if (ship->active && ship->shield == 100.0f && ship->armor == 100.0f && stage_.saw_inactive) {
        if (!write(log, drav_host_api::kLogLevelInfo,
                   "[combat-feel-authority] respawn authoritative=true shield=100 armor=100"))
            return fail();
        return set_state(log, Kind::Respawned);
    }
    const std::uint64_t start = stage_.start_tick.value_or(now);
    // The wait still holds at exactly kRespawnTicks and ends one tick later, unlike the impact
    // wait, which ends on its limit.
    if (now - std::min(now, start) > limits::kRespawnTicks) {
        report_failure(services, log, "authoritative-respawn-timeout");
        return false;
    }
    if (!ship->active) stage_.saw_inactive = true;
    return true;
}

// Failed is final: later calls return false without touching the services.
bool CombatFeelRun::advance(CombatFeelServices& services, drav_host_api::LogSink& log) {
    if (stage_.kind == Kind::Failed) return false;
    if (step(services, log)) return true;
    // The run fails whether or not the log takes the state line.
    (void)set_state(log, Kind::Failed);
    return false;
}

// Does one frame's work for the current state. True means carry on, including when there is
// nothing to do; false makes advance() fail the run.
bool CombatFeelRun::step(CombatFeelServices& services, drav_host_api::LogSink& log) {
    const auto fail = [&] {
        report_failure(services, log, "stage-operation");
        return false;
    };
    const std::uint64_t now = services.now();
    switch (stage_.kind) {
        case Kind::WaitingForShips:
            return arm(services, log);
        case Kind::Baseline:
            // Repeated on each step until acknowledgement 0, so the victim stays at full vitality
            // while the client takes its baseline.
            if (!victim_ || !services.pin_vitality(*victim_, 100.0f, 100.0f)) return fail();
            return true;
        case Kind::PrepareShot: {
            const std::uint8_t shot = stage_.shot;
            if (shot > 3 || !victim_ || !shooter_) return fail();
            const auto& vitality = kCombatFeelShotVitality[shot];
            // Staged again on each step of the hold, so the ships are in place and the victim has
            // the shot's vitality when the trigger goes down.
            const auto staged = services.stage_pair(*victim_, *shooter_, vitality[0], vitality[1]);
            if (!staged) return fail();
            staging_ = staged;
            // acknowledge() leaves the start tick unset, so the hold is counted from the first
            // step in this state. Shot 0 skips the hold and fires on that same step.
            if (!stage_.start_tick) stage_.start_tick = now;
            if (shot > 0 && now - std::min(now, *stage_.start_tick) < limits::kShotHoldTicks)
                return true;
            // The sequence becomes the input tick of the command, so the run fails rather than let
            // it wrap to 0.
            if (command_sequence_ == UINT64_MAX) return fail();
            ++command_sequence_;
            if (!services.submit(shooter_->value, CombatFeelFrame::Fire, command_sequence_,
                                 *victim_))
                return fail();
            if (!set_state(log, Kind::Pressing)) return false;
            // set_state has cleared the stage, so the shot number is carried over by hand; without
            // this the next states would treat it as shot 0.
            stage_.shot = shot;
            stage_.pressed_tick = now;
            return true;
        }
        case Kind::Pressing: {
            const std::uint8_t shot = stage_.shot;
            if (shot > 3 || !victim_) return fail();
            const auto& vitality = kCombatFeelShotVitality[shot];
            if (!services.pin_vitality(*victim_, vitality[0], vitality[1])) return fail();
            // The release needs a later tick than the press: pressed at 500, a step still at 500
            // waits and one at 501 releases.
            if (now <= stage_.pressed_tick) return true;
            if (command_sequence_ == UINT64_MAX || !shooter_) return fail();
            ++command_sequence_;
            if (!services.submit(shooter_->value, CombatFeelFrame::Release, command_sequence_,
                                 *victim_))
                return fail();
            if (!set_state(log, Kind::AwaitImpact)) return false;
            stage_.shot = shot;
            // Starts the impact time limit at the release, not at the press.
            stage_.start_tick = now;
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
            // Runs on every step once complete. A slot's mark is cleared after its release, so
            // later steps do not release it twice, while the recharge release is simply repeated.
            // The sequence and target passed here are unused, because submit() returns early for
            // Clear.
            for (std::size_t i = 0; i < parked_.size(); ++i) {
                if (!parked_[i]) continue;
                const auto slot = static_cast<std::uint8_t>(i);
                if (!services.submit(slot, CombatFeelFrame::Clear, 0,
                                     victim_.value_or(PlayerId{0})))
                    return fail();
                parked_[i] = false;
            }
            if (victim_) services.release_recharge(*victim_);
            return true;
        case Kind::Failed:
            return false;
    }
    return true;
}

// Accepts one kind per waiting state: 0 in Baseline, 1 to 3 in the shield, crossover and armor
// holds, 4 in Respawned. A wrong kind or any other state is refused with the stage unchanged.
// Kinds 0 to 3 lead to the shot of the same number, so 2 in HoldCrossover prepares shot 2; kind 4
// completes the run.
bool CombatFeelRun::acknowledge(std::uint8_t kind, drav_host_api::LogSink& log) {
    Kind next;
    std::uint8_t shot = 0;
    switch (stage_.kind) {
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
    const bool written = set_state(log, next);
    // Follows set_state because that call resets the shot, and is done even when the state line
    // was refused.
    stage_.shot = shot;
    return written;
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

// Empty both when there is no control world and when the slot is not held; arm() then passes the
// slot over as not being a bot.
std::optional<drav_runtime::PlayerControlAuthority> RuntimeCombatFeelServices::authority(
    std::uint8_t slot) {
    if (!runtime_.player_control_world) return std::nullopt;
    const auto& held = runtime_.player_control_world->slot(PlayerId{slot});
    if (!held) return std::nullopt;
    return held->authority;
}

// Clear hands the slot back with a control release. Holding sends default controls at tick 1 and
// ignores the sequence and target. Fire and Release carry both and differ just in primary_fire.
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
    if (!staged) return std::nullopt;
    return *staged;
}

bool RuntimeCombatFeelServices::pin_vitality(PlayerId player, float shield, float armor) {
    return runtime_.rebase_combat_feel_acceptance_vitality(player, shield, armor).has_value();
}

// The ship's current orientation and yaw are passed back in, so the move asks for a new position
// alone. Fails for a slot without a ship.
bool RuntimeCombatFeelServices::relocate(std::uint8_t slot, const std::array<float, 3>& position) {
    const auto ship = runtime_.physical_player_ship(PlayerId{slot});
    if (!ship) return false;
    return runtime_
        .relocate_ship_with_pose(physics_, PlayerId{slot}, position, ship->transform.orientation,
                                 ship->flight.yaw_degrees)
        .has_value();
}

void RuntimeCombatFeelServices::release_recharge(PlayerId player) {
    // The range check must come before the slot is used as an index. A missing world or ship is
    // passed over quietly, since there is nothing to release.
    if (!runtime_.physical_ship_world || player.value >= drav_runtime::kShipSlots) return;
    auto& ship = runtime_.physical_ship_world->ships[player.value];
    if (ship) ship->recharge_suppressed = false;
}

// The run's holds and time limits are counted in these runtime ticks, not in frames or seconds.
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

// ---- The hook in the authority's frame, and the arming.

// Steps the run once a frame, in and out of the match, over the authority's runtime; CombatFeel
// when it fails.
using CombatFeelAuthorityHook =
    SteppedRunHook<CombatFeelRun, RuntimeCombatFeelServices,
                   drav_server::rendered::RenderedServerAuthorityError::Kind::CombatFeel, false>;

std::expected<std::shared_ptr<CombatFeelRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_combat_feel(drav_server::rendered::RenderedServerAuthority& server,
                const drav_server::rendered::RenderedAuthorityHost& host) {
    using drav_server::rendered::RenderedServerAuthorityError;
    // The run's first step, handed to the installer. A run whose ships are not there yet returns
    // true from advance(), so arming does not fail for being early; an error means a real failure
    // of that step. The services object is a short-lived wrapper over the server's runtime, and
    // the run itself holds the state between steps.
    const auto first =
        [&](CombatFeelRun& run) -> std::expected<void, RenderedServerAuthorityError> {
        RuntimeCombatFeelServices services(server.runtime, host.lan.physics);
        if (!run.advance(services, host.lan.log))
            return std::unexpected(
                RenderedServerAuthorityError::of(RenderedServerAuthorityError::Kind::CombatFeel));
        return {};
    };
    return install_owner_run_stepped<CombatFeelAuthorityHook, CombatFeelRun>(server, first);
}

}  // namespace drav_scenario_hooks::combat_feel

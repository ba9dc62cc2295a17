// The launch-origin run on the hosted server: its state machine (waiting for the owner's ship,
// armed, staged), the per-frame report and authority-spawn lines, the client half's staging and
// rocket retirement, and its hook in the authority's frame. Every move goes through set_state,
// which writes the state line.
#include "drav_scenario_hooks/weapon_launch_origin_authority.h"

#include "drav_runtime/guided_weapon_retirement.h"
#include "drav_runtime/guided_weapon_targeting.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/replication_snapshot.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenarios/bot_holding.h"
#include "drav_scenarios/launch_origin_staging.h"
#include "drav_scenarios/state_line.h"
#include "drav_scenarios/weapon_launch_origin.h"
#include "drav_server/rendered/authority.h"
#include "drav_simulation/power_grid/match_state.h"

#include <cassert>
#include <cmath>
#include <memory>

namespace drav_scenario_hooks::weapon_launch_origin {

namespace {

using drav_gameplay::PlayerId;
namespace lines = drav_game_product::acceptance::weapon_launch_origin;
namespace staging = drav_scenarios::launch_origin_staging;
using drav_server::rendered::RenderedServerAuthorityError;

constexpr std::string_view kTarget = "weapon-launch-origin";
// The server half's state lines, apart from the client half's.
constexpr std::string_view kRun = "weapon-launch-origin-authority";

// The result counts here: arm and advance fail their step when the sink refuses the line, unlike
// report_error below, which drops it.
bool origin_write(drav_host_api::LogSink& log, std::string_view target, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, target, line)
        .has_value();
}

// An error line of a hook: a refused line changes nothing of the answer.
void report_error(drav_host_api::LogSink& log, std::string_view line) {
    (void)drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelError, kTarget, line);
}

// The variant name; a simulation or host error shows its content in parentheses.
std::string debug_form(const drav_runtime::PhysicalShipWorldUpdateError& error) {
    // The kind's name is taken from the authority's own error text by wrapping the error and
    // cutting the wrapper off: "PhysicalUpdate(X)" becomes "X". A text of another shape is kept
    // whole.
    std::string wrapped = debug_string(RenderedServerAuthorityError::physical_update(error));
    constexpr std::string_view kOpen = "PhysicalUpdate(";
    if (wrapped.starts_with(kOpen) && wrapped.ends_with(')'))
        wrapped = wrapped.substr(kOpen.size(), wrapped.size() - kOpen.size() - 1);
    using E = drav_runtime::PhysicalShipWorldUpdateErrorKind;
    if (error.kind == E::Simulation) return wrapped + "(" + drav_runtime::to_string(error) + ")";
    if (error.kind == E::Host) return wrapped + "(" + drav_host_api::debug_string(error.host) + ")";
    return wrapped;
}

Vec3f vec(const drav_simulation::Float3& v) {
    return {v.x, v.y, v.z};
}

// Linear scan by player index. The pointer refers to a record of the snapshot, so it must not
// outlive it; null means the player has no record there.
const drav_runtime::RuntimeShipReplicationRecord* record_of(
    const drav_runtime::RuntimeReplicationSnapshot& snapshot, PlayerId player) {
    for (const auto& record : snapshot.ships())
        if (record.player_index == player.value) return &record;
    return nullptr;
}

}  // namespace

std::string_view state_name(AuthorityState state) noexcept {
    switch (state) {
        case AuthorityState::WaitingForShip:
            return "waiting-for-ship";
        case AuthorityState::Armed:
            return "armed";
        case AuthorityState::Staged:
            return "staged";
    }
    return "unknown";
}

// The state changes before its line is written, so false means only that the line was refused: the
// run is already in the next state and is not put back.
bool LaunchOriginAuthorityRun::set_state(drav_host_api::LogSink& log, AuthorityState next) {
    const AuthorityState previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// Picks the target, holds the bot seats and moves to Armed. Until set_state is reached, a false
// return leaves the state as it was, so a later advance or stage tries the whole arming again.
bool LaunchOriginAuthorityRun::arm(drav_runtime::DravRuntime& runtime,
                                   drav_host_api::LogSink& log) {
    if (!runtime.player_control_world) return false;
    auto& controls = *runtime.player_control_world;
    assert(owner_.value < drav_runtime::kShipSlots && "the owner is a player id");
    const auto& owner_slot = controls.slot(owner_);
    if (!owner_slot) return false;
    // Seats of both teams together: with 3 players per team, slots 0 to 5 are scanned.
    const std::size_t slots = 2u * controls.players_per_team();
    if (slots == 0) return false;
    // The first seat, in slot order, of an active opposing ship with armour; the scan stops at
    // the first seat without a ship.
    std::optional<PlayerId> chosen;
    for (std::size_t i = 0; i < slots && !chosen; ++i) {
        if (i >= drav_runtime::kShipSlots) return false;
        const PlayerId player{static_cast<std::uint8_t>(i)};
        const auto& slot = controls.slot(player);
        // A seat without a ship fails the arming even if its player could not have been chosen. If
        // the first opponent sits in slot 3, slots 0 to 2 must have ships too, while the slots
        // after 3 are not looked at.
        if (!slot || !runtime.physical_ship_world) return false;
        const auto ship = runtime.physical_player_ship(player);
        if (!ship) return false;
        if (player != owner_ && ship->armor > 0.0f && slot->team != owner_slot->team &&
            ship->active)
            chosen = player;
    }
    if (!chosen) return false;
    // Called before target_ is written, so a refusal here leaves the run's target and state
    // untouched.
    if (!drav_scenarios::hold_bot_seats(runtime, parked_)) return false;
    target_ = *chosen;
    // Armed before its lines: a refused line fails the frame, and the run stays armed.
    if (!set_state(log, AuthorityState::Armed)) return false;
    return origin_write(log, kTarget, lines::armed_line(owner_.value, target_.value));
}

// Builds a new report in a local and stores it only at the end, so a false return leaves the
// previous report whole. Both the owner and the target need a record in the snapshot.
bool LaunchOriginAuthorityRun::refresh(const drav_runtime::DravRuntime& runtime) {
    if (!armed()) return false;
    // Large: kept off the stack.
    auto snapshot = std::make_unique<drav_runtime::RuntimeReplicationSnapshot>();
    if (!runtime.capture_replication_snapshot(*snapshot)) return false;
    const auto* owner_record = record_of(*snapshot, owner_);
    const auto* target_record = record_of(*snapshot, target_);
    if (owner_record == nullptr || target_record == nullptr) return false;
    WeaponLaunchOriginReport r;
    // A launch is asked for only when its weapon world exists; otherwise it stays empty in the
    // report, which the run's audits read as still pending.
    if (runtime.plasma_weapon_world) r.latest_plasma_launch = runtime.latest_plasma_launch();
    if (runtime.guided_weapon_world) r.latest_rocket_launch = runtime.latest_guided_launch();
    r.latest_plasma_impact = runtime.latest_plasma_impact();
    if (r.latest_plasma_launch) {
        assert(r.latest_plasma_launch->projectile_id < 100 && "plasma ids name pool slots");
        if (auto bolt = runtime.plasma_projectile(r.latest_plasma_launch->projectile_id)) {
            const Vec3f from = vec(bolt->snapshot.origin);
            const Vec3f at = vec(bolt->snapshot.position);
            r.bolt.travelled = lines::distance(at, from);
            // Grows with the distance flown and stops at 1 after 10 units: a bolt 4 units from its
            // origin gives 0.4, one at 25 units gives 1.
            r.bolt.reveal = std::fmin(1.0f, r.bolt.travelled / 10.0f);
            r.bolt.live = *bolt;
        }
    }
    if (r.latest_rocket_launch)
        r.live_rocket = runtime.guided_projectile(r.latest_rocket_launch->projectile_slot);
    // Shield and armour come from the target, the ordnance cells below from the owner: the run
    // measures damage on one ship and cell charge on the other.
    r.target_shield = target_record->shield;
    r.target_armor = target_record->armor;
    r.ordnance_cells_milli = owner_record->ordnance_stocks;
    r.full_cell_charge_milli = owner_record->ordnance_capacity;
    // The cadence is looked up in the power-grid fleet through the ship's handle. When the ship,
    // the match or the fleet entry is missing, the field keeps the default of a fresh report and
    // the refresh still succeeds.
    if (runtime.physical_ship_world && runtime.power_grid_match) {
        const auto& ship = runtime.physical_ship_world->ships[owner_.value];
        const auto fleet = ship ? runtime.power_grid_match->fleet().ship_by_handle(
                                      drav_simulation::power_grid::ActorHandle{ship->fleet_handle})
                                : std::nullopt;
        if (fleet)
            r.guided_launch_cadence_ticks_remaining = fleet->guided_launch_cadence_ticks_remaining;
    }
    r.owner = owner_;
    r.target = target_;
    report_ = r;
    return true;
}

// One step per frame: arm if needed, refresh the report, then write a line for a new plasma launch
// and a new rocket launch. False is a failure that ends the frame; having nothing to do yet is
// true.
bool LaunchOriginAuthorityRun::advance(drav_runtime::DravRuntime& runtime,
                                       drav_host_api::LogSink& log) {
    if (!runtime.physical_ship_world) return true;
    const auto ship = runtime.physical_player_ship(owner_);
    // Waiting is not an error. This also applies after arming: while the owner's ship is missing
    // or inactive, the report keeps its last values.
    if (!ship || !ship->active) return true;
    if (!armed() && !arm(runtime, log)) return false;
    if (!refresh(runtime)) return false;
    if (runtime.plasma_weapon_world) {
        const auto launch = runtime.latest_plasma_launch();
        // The sequence number keeps a launch from being written twice. Only the latest launch is
        // visible here: with 7 logged last and 9 the latest, 9 gets its line and 8 gets none.
        if (launch && launch->event_sequence > last_logged_plasma_launch_) {
            const auto velocity =
                drav_runtime::plasma_launch_velocity(launch->muzzle, launch->inherited_velocity);
            if (!velocity) return false;
            if (!origin_write(log, "weapon-event",
                              lines::plasma_spawn_line(*launch, vec(*velocity))))
                return false;
            // Stored only after the line was accepted, so a refused launch still counts as new at
            // the next call.
            last_logged_plasma_launch_ = launch->event_sequence;
        }
    }
    // The rocket part leaves by early returns, so a step added after it would be skipped on every
    // frame without a new rocket.
    if (!runtime.guided_weapon_world) return true;
    const auto launch = runtime.latest_guided_launch();
    if (!launch || launch->event_sequence <= last_logged_rocket_launch_) return true;
    // The launch record supplies the direction and the launcher's velocity, but the rocket's speed
    // comes from the match rules, so a new launch without a match fails the step.
    if (!runtime.power_grid_match) return false;
    const auto& l = *launch;
    const auto velocity = drav_runtime::guided_weapon_targeting::composed_launch_velocity(
        {l.launch_forward[0], l.launch_forward[1], l.launch_forward[2]},
        {l.launcher_velocity[0], l.launcher_velocity[1], l.launcher_velocity[2]},
        runtime.power_grid_match->rules().guided_speed);
    if (!velocity) return false;
    if (!origin_write(log, "weapon-event", lines::rocket_spawn_line(l, vec(*velocity))))
        return false;
    last_logged_rocket_launch_ = l.event_sequence;
    return true;
}

// Plans the placement, collects the ships and applies them, in that order; each step needs the
// result of the one before. The run calls this again on successive commands, so it has to work
// from the Staged state as well.
std::optional<WeaponLaunchOriginGeometry> LaunchOriginAuthorityRun::stage(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& physics,
    drav_host_api::LogSink& log, const drav_scenarios::WeaponLaunchOriginCase& c,
    bool fill_target) {
    if (!armed() && !arm(runtime, log)) return std::nullopt;
    if (!armed()) return std::nullopt;
    // Writes the error line and gives the empty answer. Failures of arm, set_state and refresh
    // return empty without this line.
    const auto refused = [&](const drav_runtime::PhysicalShipWorldUpdateError& error) {
        report_error(log, lines::authority_stage_error_line(debug_form(error)));
        return std::nullopt;
    };
    const auto plan = staging::staging_plan(runtime, owner_, target_, c);
    if (!plan) return refused(plan.error());
    const auto ships = staging::collect_staged_ships(runtime, *plan, owner_, target_);
    if (!ships) return refused(ships.error());
    // The target is named to the apply step only on request; the run asks for it on the first
    // staging of each case.
    const std::optional<PlayerId> filled =
        fill_target ? std::optional<PlayerId>(target_) : std::nullopt;
    if (auto applied = staging::apply_staged_ships(runtime, physics, *ships, filled, false);
        !applied)
        return refused(applied.error());
    // Stored only once the ships were applied, so a refused staging keeps the earlier geometry.
    geometry_ = {plan->owner_position,
                 plan->target_position,
                 plan->origin,
                 plan->forward,
                 plan->up,
                 owner_,
                 target_};
    // Only the first staging changes the state and writes its line; repeated stagings stay in
    // Staged.
    if (!staged() && !set_state(log, AuthorityState::Staged)) return std::nullopt;
    // The report is taken again so that it describes the ships as just placed. If this fails, the
    // ships have already been moved and geometry_ is already new.
    if (!refresh(runtime)) return std::nullopt;
    return geometry_;
}

// The inner value is passed on unchanged. The bridge asks only whether there is one, so a result
// of 0 is still a success.
std::optional<std::uint8_t> LaunchOriginAuthorityRun::retire_rockets(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& physics,
    drav_host_api::LogSink& log) {
    const auto retired =
        drav_runtime::retire_guided_acceptance_projectiles(runtime, physics, owner_);
    if (!retired) {
        report_error(log, lines::rocket_retire_error_line(
                              drav_runtime::guided_retirement_debug_text(retired.error())));
        return std::nullopt;
    }
    return *retired;
}

namespace {

// The run's step in the hosted authority's frame: in the match phase only, every frame; a failed
// step ends the frame with the authority's WeaponLaunchOrigin error.
class LaunchOriginAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    explicit LaunchOriginAuthorityHook(std::shared_ptr<LaunchOriginAuthorityRun> run)
        : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    // Shared ownership keeps the run alive as long as the hook can be called, whatever other
    // holders do.
    std::shared_ptr<LaunchOriginAuthorityRun> run_;
};

}  // namespace

std::expected<void, RenderedServerAuthorityError> LaunchOriginAuthorityHook::on_tick(
    const drav_server::rendered::AuthorityView& view,
    drav_server::rendered::AuthorityActions& actions) {
    if (!view.match_phase) return {};
    // Every false of advance becomes the same error kind, so a refused line, a failed arming and a
    // missing velocity cannot be told apart by the caller.
    if (!run_->advance(actions.runtime, actions.log))
        return std::unexpected(RenderedServerAuthorityError::of(
            RenderedServerAuthorityError::Kind::WeaponLaunchOrigin));
    return {};
}

std::expected<std::shared_ptr<LaunchOriginAuthorityRun>, RenderedServerAuthorityError>
arm_weapon_launch_origin(drav_server::rendered::RenderedServerAuthority& server) {
    // The returned run is what the scenario hook keeps to read reports, stage ships and retire
    // rockets, while the installed hook advances it.
    return install_owner_run<LaunchOriginAuthorityHook, LaunchOriginAuthorityRun>(server);
}

}  // namespace drav_scenario_hooks::weapon_launch_origin

// One bot pilot's tick: sense the ship, bring mission, navigation and safety up to date, let the
// behaviours claim a fresh frame, finish it into one sequenced command, write it into the ship's
// control slot and turn the mission channel into a match command. Also the pilot's two resets
// and the patrol and energy-anchor services the tick calls.

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "arena_data/arena.h"
#include "bot_world_errors.h"
#include "bot_world_tactical.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/bot_world.h"
#include "drav_runtime/bot_world_deployables.h"
#include "drav_runtime/bot_world_ledger.h"
#include "drav_runtime/bot_world_services.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation_ai/combat_execution.h"
#include "drav_simulation_ai/defence_patrol.h"
#include "drav_simulation_ai/planner.h"
#include "drav_simulation_ai/recovery_effect.h"
#include "world_helpers.h"

namespace drav_runtime::bot_world {

namespace {

using drav_gameplay::PlayerId;
using Kind = BotWorldUpdateErrorKind;

using detail::kExactFloatLimit;
// Both navigator.waypoint calls, the mission's and the energy recovery's, pass this together with
// the player control tick, so changing it affects both kinds of travel.
constexpr std::uint32_t kReplanInterval = 60;

using detail::team_bit;

// Anything other than 0 becomes team B. Callers pass what team_bit returned for a slot's team.
drav_gameplay::Team team_of(std::uint8_t bit) {
    return bit == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B;
}

// The limit itself still passes, on both sides of zero. The 64-bit parameter lets 32-bit arena
// coordinates arrive without loss.
bool exact(std::int64_t v) {
    return v >= -kExactFloatLimit && v <= kExactFloatLimit;
}

// One coordinate out of range rejects the whole point. In directive_place this leaves the place
// without a point, and the mission then neither observes nor steers.
std::optional<ai::NavigationPoint> exact_point(const ArenaPoint& p) {
    if (!exact(p.x) || !exact(p.z)) return std::nullopt;
    return ai::NavigationPoint{drav_core::numeric::i32_to_f32(p.x),
                               drav_core::numeric::i32_to_f32(p.z)};
}

// The place each objective directive sends its bot, and the radius that counts as there.
struct DirectivePlace {
    // Empty when the directive has no usable place. observe_mission then returns early and
    // secured_ stays false, so no mission action can be claimed.
    std::optional<ai::NavigationPoint> point{};
    std::uint32_t radius = 0;
};

// The radius and the point are chosen in two separate switches because they group the kinds
// differently: DefendStructure and Cut both aim at a socket, but the first counts as there at 100
// and the second at 240.
DirectivePlace directive_place(const BotArenaView& arena, const pg::PowerGridMatch& match,
                               const pg::ObjectiveDirective& d) {
    DirectivePlace place;
    const auto& rules = match.rules();
    switch (d.kind) {
        case pg::ObjectiveKind::Expand:
        case pg::ObjectiveKind::Recover:
            place.radius = rules.construction_range;
            break;
        case pg::ObjectiveKind::DefendStructure:
        case pg::ObjectiveKind::DefendHangar:
        case pg::ObjectiveKind::ReservePatrol:
            place.radius = 100;
            break;
        case pg::ObjectiveKind::Cut:
            place.radius = 240;
            break;
        case pg::ObjectiveKind::AttackHangar:
            place.radius = rules.capture_radius;
            break;
    }
    switch (d.kind) {
        case pg::ObjectiveKind::Expand:
        case pg::ObjectiveKind::DefendStructure:
        case pg::ObjectiveKind::Cut:
        case pg::ObjectiveKind::Recover:
            // A socket index past the arena's list leaves the point empty instead of reading
            // outside it.
            if (d.socket.value < arena.sockets.size())
                place.point = exact_point(arena.sockets[d.socket.value]);
            break;
        default: {
            // DefendHangar, AttackHangar and ReservePatrol land here. The mask keeps the hangar
            // number to 0 or 1, and a side without a marker gives no point.
            const auto& marker = arena.markers[pg::hangar_number(d.hangar) & 1];
            if (marker) place.point = exact_point(*marker);
            break;
        }
    }
    if (place.point && (!std::isfinite(place.point->x) || !std::isfinite(place.point->z)))
        place.point.reset();
    return place;
}

// What the pilot is doing, as the safety monitor records it.
std::uint8_t behaviour_code(const BotPilot& pilot, const std::optional<pg::ObjectiveKind>& kind,
                            bool secured) {
    // Works in two stages: m first sums up what the pilot is busy with (1 operator or secured
    // phase, 2 fight, 3 staging an attack, 4 firing), then m and the objective give the code. A
    // Cut objective while staging gives 4; without a structure attack decision or a fight it gives
    // 5 once secured and 6 before.
    const ai::MissionPhase phase = pilot.mission.tracker().phase;
    std::uint8_t m = 0;
    // An operator key of kind 255 means no operator job. A key whose request is already pending
    // does not count as operator work, so the phase and the fight are looked at instead.
    if (pilot.operator_key.kind != 255 && !pilot.deployables.pending) {
        m = 1;
    } else {
        // observe_safety calls this before engage and claim_behaviour run, so the fight and the
        // structure attack read here are those left by earlier ticks, while the mission phase is
        // current.
        const bool h = phase == ai::MissionPhase::Secure || pilot.engagement.last.committed;
        const auto& decision = pilot.structure_attack.snapshot;
        if (h) {
            m = phase == ai::MissionPhase::Secure ? 1 : 2;
        } else if (decision) {
            // Other decisions, an approach among them, leave m at 0, so the objective alone picks
            // the code below.
            m = decision->decision == ai::AttackDecision::Stage  ? 3
                : decision->decision == ai::AttackDecision::Fire ? 4
                                                                 : 0;
        }
    }
    // These three outrank the objective: firing on a structure gives 5 whatever the directive is,
    // and a committed fight gives 1 even for a defender.
    if (m == 1) return 0;
    if (m == 2) return 1;
    if (m == 4) return 5;
    if (!kind) return 7;
    switch (*kind) {
        case pg::ObjectiveKind::Expand:
        case pg::ObjectiveKind::Recover:
            return secured ? 5 : 6;
        case pg::ObjectiveKind::DefendStructure:
        case pg::ObjectiveKind::DefendHangar:
            return 3;
        case pg::ObjectiveKind::Cut:
        case pg::ObjectiveKind::AttackHangar:
            // Staging is told apart only for the two attacking objectives. For a defender or a
            // builder, m of 3 has no effect on the code.
            return m == 3 ? 4 : (secured ? 5 : 6);
        case pg::ObjectiveKind::ReservePatrol:
            return 2;
    }
    return 7;
}

// The decoy-flare reaction to the rockets in flight.
std::expected<void, BotWorldUpdateError> react_to_rockets(const BotWorldContext& c, BotPilot& pilot,
                                                          ai::BotFrame& frame,
                                                          const PhysicalPlayerShipSnapshot& ship,
                                                          const pg::FleetShipSnapshot& fleet,
                                                          const PlayerControlSlot& slot,
                                                          std::uint8_t team) {
    const auto& rules = c.power_grid.rules();
    ai::FlareReactionInput input;
    // One cell at full charge is enough. Charges are not added up, so two half-charged cells count
    // as none.
    input.readiness.cell_charged =
        std::any_of(fleet.ordnance_cells.begin(), fleet.ordnance_cells.end(),
                    [&](std::uint32_t cell) { return cell >= rules.ordnance_cell_charge_milli; });
    input.readiness.flare_active = fleet.active_decoy_flare.has_value();
    input.readiness.cooldown = fleet.decoy_flare_recovery_ticks_remaining;
    input.readiness.available_energy_milli = fleet.available_energy_milli;
    input.readiness.flare_energy_milli = rules.decoy_flare_energy_milli;
    input.tick_rate = rules.strategic_ticks_per_second;
    const planning::FlareReactionValues reaction = planning::flare_reaction_values(rules);
    input.reaction_a = reaction.a;
    input.reaction_b = reaction.b;
    input.reaction_c = reaction.c;
    const auto& t = ship.transform;
    input.ship_position = {t.position.x(), t.position.y(), t.position.z()};
    input.ship_velocity = {t.linear_velocity.x(), t.linear_velocity.y(), t.linear_velocity.z()};
    input.bot = pilot.bot;
    input.match_tick = c.power_grid.tick();
    std::array<ai::GuidedThreat, drav_simulation::kGuidedProjectileCapacity> rockets{};
    std::size_t count = 0;
    // Without a guided weapon world the rocket list stays empty, and the flare reaction still runs
    // with the ship's readiness.
    if (c.guided_weapons != nullptr) {
        // The identifier is dereferenced without a check because id stays below the capacity. The
        // capacity must also fit the 8-bit counter: at 256, id would wrap from 255 to 0 and the
        // loop would never end.
        for (std::uint8_t id = 0; id < drav_simulation::kGuidedProjectileCapacity; ++id) {
            const auto rocket = c.guided_weapons->pool.projectile(
                *drav_simulation::GuidedProjectileId::try_new(id));
            if (!rocket) continue;
            // Live rockets are packed to the front while slot keeps the pool index. With rockets 2
            // and 5 in flight, entries 0 and 1 are filled with slots 2 and 5, and count is 2.
            ai::GuidedThreat& threat = rockets[count++];
            threat.slot = id;
            threat.position = {rocket->position.x, rocket->position.y, rocket->position.z};
            threat.velocity = {rocket->velocity.x, rocket->velocity.y, rocket->velocity.z};
            // The bound test comes first, so the fleet handle of an unbound slot is never compared
            // with a rocket's target tag.
            threat.aimed_at_ship =
                slot.bound && rocket->tags[kGuidedTagTarget] == slot.fleet_handle.value;
            // Just the lowest bit of the team tag is compared, which matches the 0 or 1 that team
            // holds.
            threat.hostile = (rocket->tags[kGuidedTagTeam] & 1u) != team;
            threat.decoyed =
                std::holds_alternative<drav_simulation::GuidedDiverted>(rocket->guidance);
        }
        // The span points into the local array, so it is valid only until this function returns
        // and must not be kept by the reaction.
        input.rockets = std::span<const ai::GuidedThreat>(rockets.data(), count);
    }
    auto reacted = pilot.flare.react(frame, input);
    if (!reacted) {
        // A frame executor failure keeps its own error. Any other failure of the reaction is
        // reported as a composition error.
        if (reacted.error().kind == ai::FlareReactionErrorKind::Executor)
            return std::unexpected(executor_error(reacted.error().executor));
        return std::unexpected(BotWorldUpdateError::composition());
    }
    return {};
}

}  // namespace

// Turns a mission into a match command and applies it at once. The result tells four cases apart:
// nothing asked (the default value), already satisfied, rejected with the reason, or applied with
// the match's answer.
BotMissionExecution execute_mission_command(pg::PowerGridMatch& match,
                                            const pg::FleetShipSnapshot& ship,
                                            drav_gameplay::Team team,
                                            const ai::MissionCommand& mission) {
    if (mission.kind == ai::MissionCommandKind::None) return {};
    pg::MatchCommand command;
    command.actor = ship.actor_id;
    // The number follows the last one the match has seen, so the command has to be applied before
    // another one is numbered. The early returns below use none up, as they leave without applying
    // anything.
    command.sequence = pg::next_command_sequence(match.last_command_sequence());
    if (mission.kind == ai::MissionCommandKind::DeployPowerNode) {
        // The index is checked before the network is asked for the socket, so a bad index becomes
        // a rejection.
        if (mission.socket >= match.network().socket_count())
            return BotMissionExecution::rejected(pg::MatchCommandRejectionKind::TargetInvalid);
        // An owner or a structure of either team counts as satisfied. The bot sends no command for
        // a socket that is already taken, even by the enemy.
        const pg::SocketState& socket = match.network().socket(pg::SocketIndex{mission.socket});
        if (socket.owner || socket.structure) return {BotMissionExecution::Kind::AlreadySatisfied};
        // Flag 1 builds a power core and any other value a relay, the reverse of the coding in
        // claim_mission_action.
        command.kind =
            pg::command::BeginConstruction{pg::SocketIndex{mission.socket},
                                           mission.flag == 1 ? pg::PowerGridStructureKind::PowerCore
                                                             : pg::PowerGridStructureKind::Relay,
                                           team};
    } else {
        // Every kind other than None and DeployPowerNode is treated as a capture, with the side in
        // the lowest bit of the flag: 0 is A, 1 is B.
        const pg::PhysicalSide side =
            (mission.flag & 1) == 0 ? pg::PhysicalSide::A : pg::PhysicalSide::B;
        // Only a running capture by this very ship counts as satisfied. If a teammate is
        // capturing, the command still goes out and the match decides.
        const pg::HangarCaptureView capture = match.capture(side);
        if (capture.active && capture.team == team && capture.actor == ship.handle)
            return {BotMissionExecution::Kind::AlreadySatisfied};
        command.kind = pg::command::StartCapture{side, team};
    }
    auto applied = match.apply(command);
    if (!applied) return {BotMissionExecution::Kind::Rejected, {}, applied.error()};
    return {BotMissionExecution::Kind::Applied, *applied, {}};
}

// --- the pilot --------------------------------------------------------------------------------

namespace planning {

// The structure attack holds an approach or a fire decision on the very objective assigned.
bool structure_attack_committed(const StructureAttack& attack,
                                const std::optional<pg::ObjectiveDirective>& directive) {
    if (!attack.snapshot || !directive) return false;
    // Staging does not count as commitment, so a pilot still waiting for its attack may be drawn
    // into a fight.
    const auto decision = attack.snapshot->decision;
    if (decision != ai::AttackDecision::Approach && decision != ai::AttackDecision::Fire)
        return false;
    // The decision must concern the assigned target. After a pilot cutting socket 4 is reassigned
    // to socket 7, the old snapshot still says Fire but this gives false, so the stale attack no
    // longer holds it.
    const ai::StructureAttackTarget& target = attack.snapshot->target;
    if (target.kind == ai::StructureAttackTarget::Kind::Cut)
        return directive->kind == pg::ObjectiveKind::Cut &&
               directive->socket.value == target.socket;
    return directive->kind == pg::ObjectiveKind::AttackHangar &&
           (pg::hangar_number(directive->hangar) & 1) == target.side;
}

void engagement_assignment(ai::EngagementContext& context, const BotPilot& pilot,
                           const std::optional<pg::ObjectiveDirective>& directive,
                           std::uint16_t priority,
                           const std::optional<ai::NavigationPoint>& place) {
    // The structure attack's last decision comes from the previous tick: a pilot that
    // approaches or fires on its assigned structure stays on it rather than turning to fight.
    context.structure_attack_committed =
        structure_attack_committed(pilot.structure_attack, directive);
    // Without a directive the assignment fields keep the values the caller's context started with.
    // Only the commitment flag, false in that case, has been written.
    if (!directive) return;
    const ai::ObjectiveTarget target = ai::ObjectiveTarget::from(*directive);
    context.assignment = target.kind;
    context.assignment_value = priority;
    context.designated = directive->designated;
    const pg::ObjectiveKind kind = directive->kind;
    // Only defending objectives tie the fight to a place. Without a usable place, or with an
    // attacking or building objective, the anchor is left as it was.
    if ((kind == pg::ObjectiveKind::DefendStructure || kind == pg::ObjectiveKind::DefendHangar ||
         kind == pg::ObjectiveKind::ReservePatrol) &&
        place) {
        context.defence_anchor = place;
    }
}

// One id serves as mission, slot and bot id. The skill profile is stored twice, here for the
// tactics and below in the engagement's doctrine, so a later change of skill has to reach both.
BotPilot::BotPilot(std::uint8_t id, ai::BotRole pilot_role, std::uint64_t match_seed,
                   const ai::SkillProfile& profile)
    : mission(id),
      tactical_profile(profile),
      seed(match_seed),
      role(pilot_role),
      slot(id),
      bot(id) {
    engagement.doctrine.profile = profile;
}

// Clears what depended on the lost ship's position and fight. The mission, the trigger latch, the
// ledger, the deployables, the operator and the millisecond carry survive. pilot_tick calls it
// again on each tick while the ship is missing or inactive, so it must stay harmless when
// repeated.
void BotPilot::destroyed_reset() {
    navigator.reset();
    safety = ai::BotSafety{};
    flare.forget();
    evasion = {};
    structure_attack.snapshot.reset();
    structure_attack.memo.reset();
    // 255 marks that no recovery is running, the same value end_recovery writes in
    // update_recovery.
    recovery_anchor = 255;
    engagement.reset();
    cadence.reset();
    execution = {};
    runner = false;
}

// The full reset for a ship flown by a remote player. It adds to destroyed_reset the state that
// outlives a ship, so nothing from before the takeover leaks into the tick after the handback.
void BotPilot::idle_reset_now() {
    destroyed_reset();
    mission.reset();
    latch = ai::PrimaryTriggerLatch{};
    ledger.latest = {};
    deployables.pending.reset();
    operator_key = {};
    operator_hold = 0;
    millisecond_carry = 0;
    // pilot_tick reads this flag twice: to skip the reset on further remote ticks, and to
    // recognise the first tick on which the bot flies again.
    idle_reset = true;
}

}  // namespace planning

namespace {

BotWorldUpdateError mission_error(const ai::BotMissionCoordinatorError& error) {
    return BotWorldUpdateError::of(Kind::Mission, ai::to_string(error));
}

// Failures that started in navigation or the mission come out as the same world errors the other
// steps give for them, so a caller need not know that the engagement raised them.
BotWorldUpdateError engagement_error(const ai::EngagementUpdateError& e) {
    switch (e.kind) {
        case ai::EngagementUpdateErrorKind::Composition:
            return BotWorldUpdateError::composition();
        case ai::EngagementUpdateErrorKind::NonFinitePoint:
            return nav_error(ai::NavigationError::NonFinitePoint);
        case ai::EngagementUpdateErrorKind::Mission:
            return mission_error(e.mission);
        case ai::EngagementUpdateErrorKind::Doctrine:
            return BotWorldUpdateError::of(Kind::EngagementDoctrine,
                                           "engagement doctrine counter overflowed");
    }
    return BotWorldUpdateError::composition();
}

// A tactical claim's composition failure names the stage it failed in.
BotWorldUpdateError tactical_error(const BotWorldUpdateError& error) {
    if (error.kind == Kind::Composition)
        return BotWorldUpdateError::composition_during("tactical composition");
    return error;
}

// An empty optional equals no kind, so a pilot without a directive neither defends nor builds. The
// same holds for builds below.
bool defends(std::optional<pg::ObjectiveKind> kind) {
    return kind == pg::ObjectiveKind::DefendStructure || kind == pg::ObjectiveKind::DefendHangar ||
           kind == pg::ObjectiveKind::ReservePatrol;
}

// Recover counts as building: claim_mission_action gives it the same deploy action as Expand.
bool builds(std::optional<pg::ObjectiveKind> kind) {
    return kind == pg::ObjectiveKind::Expand || kind == pg::ObjectiveKind::Recover;
}

// The tick of one pilot whose ship flies under the bot. Each step reads what the steps before it
// left here, changes the pilot as the tick always has and stops the tick with the world's error.
class PilotTick {
  public:
    using Step = std::expected<void, BotWorldUpdateError>;

    // The object lives for one call of pilot_tick and holds references to everything but the ship
    // snapshot, so the world, the pilot and the slot must outlive it. The tick's results start out
    // empty and are filled by the steps.
    PilotTick(const BotWorldContext& c, const BotArenaView& arena,
              const std::array<ShipGlance, kBotSlots>& glances,
              arena_data::ArenaCollisionQueryScratch& scratch, BotTeam& own, BotPilot& pilot,
              const PlayerControlSlot& slot, std::uint8_t p, const PhysicalPlayerShipSnapshot& ship,
              bool handed_over)
        : c_(c),
          arena_(arena),
          glances_(glances),
          scratch_(scratch),
          own_(own),
          director_(own.director),
          pilot_(pilot),
          slot_(slot),
          match_(c.power_grid),
          rules_(c.power_grid.rules()),
          ship_(ship),
          p_(p),
          team_(team_bit(slot.team)),
          handed_over_(handed_over) {}

    Step run();

  private:
    Step assign();
    Step locate();
    Step observe_mission();
    Step check_launch_pad();
    Step observe_safety();
    Step recover_from_safety();
    Step engage();
    std::span<const ai::EngagementContact> gather_contacts(
        std::array<ai::EngagementContact, kBotSlots>& contacts) const;
    Step select_threat();
    void prepare_operator();
    Step open_frame();
    Step counter_rockets();
    Step navigate_mission();
    std::expected<ai::NavigationPoint, BotWorldUpdateError> mission_goal() const;
    Step claim_mission_action();
    Step plan_energy();
    void update_recovery(std::uint32_t energy, bool inside_field,
                         const std::optional<ai::EnergyPlan>& plan);
    Step claim_behaviour();
    Step claim_recovery();
    void release(bool keep_evasion);
    Step claim_safety();
    Step finish_frame();
    void record_ledger();
    Step write_command();
    void execute_mission();

    const BotWorldContext& c_;
    const BotArenaView& arena_;
    const std::array<ShipGlance, kBotSlots>& glances_;
    arena_data::ArenaCollisionQueryScratch& scratch_;
    BotTeam& own_;
    ai::TeamDirector& director_;
    BotPilot& pilot_;
    const PlayerControlSlot& slot_;
    // A read-only view of the match. The mission command at the end of the tick goes through the
    // context's mutable match instead.
    const pg::PowerGridMatch& match_;
    const pg::PowerGridRules& rules_;
    // Held by value so that all steps work from the same pose, velocity and health, whatever
    // happens to the physical world meanwhile.
    const PhysicalPlayerShipSnapshot ship_;
    const std::uint8_t p_;
    const std::uint8_t team_;
    // The first tick after a remote player handed the ship back.
    const bool handed_over_;

    // Points at the director's own slot and so shows later changes there, while directive_ below
    // is a copy taken at the start of the tick.
    const ai::AssignmentSlot* assigned_ = nullptr;
    std::optional<pg::ObjectiveDirective> directive_;
    std::optional<pg::ObjectiveKind> kind_;
    DirectivePlace place_;
    const PhysicalPlayerShip* record_ = nullptr;
    // Set and checked for finiteness by locate. The steps after it use them without testing again.
    float x_ = 0.0F;
    float z_ = 0.0F;
    std::optional<ai::NavigationView> view_;
    bool secured_ = false;
    // Read in check_launch_pad and used up to the operator step. From open_frame on, the steps use
    // fleet_now_, which is read again from the match.
    std::optional<pg::FleetShipSnapshot> fleet_;
    std::uint32_t tile_ = 0;
    float tile_f_ = 0.0F;
    std::array<std::int32_t, 2> pad_{};
    std::optional<ai::Orientation> orientation_;
    ai::BotSafetyReport report_{};
    // Once set, engage, the operator and the mission's steering stand aside for the tick, and
    // claim_behaviour gives up the old engagement unless a recovery is running.
    bool replanned_ = false;
    ai::EngagementResult engagement_{};
    std::optional<TacticalContext> tactical_;
    evasion::ProjectileThreat threat_{};
    bool operator_holds_ = false;
    std::optional<ai::BotFrame> frame_;
    std::optional<pg::FleetShipSnapshot> fleet_now_;
    // Empty when no anchor was found. update_recovery keeps the rule that a recovery never
    // outlasts its anchor, which lets claim_recovery dereference this without a check.
    std::optional<energy_recovery::EnergyAnchor> anchor_;
    std::uint32_t field_radius_ = 0;
    ai::BotCommand command_{};
};

// The order carries data: place before distance, distance before safety and fight, energy before
// the choice of behaviour. An error stops the tick at once and undoes nothing, so changes already
// made to the pilot and the director stay.
PilotTick::Step PilotTick::run() {
    // Called one by one rather than from a table, so that each step, called once, is inlined
    // into the tick as the one function it was.
    if (auto done = assign(); !done) return done;
    if (auto done = locate(); !done) return done;
    if (auto done = observe_mission(); !done) return done;
    if (auto done = check_launch_pad(); !done) return done;
    if (auto done = observe_safety(); !done) return done;
    if (auto done = recover_from_safety(); !done) return done;
    if (auto done = engage(); !done) return done;
    if (auto done = select_threat(); !done) return done;
    prepare_operator();
    if (auto done = open_frame(); !done) return done;
    if (auto done = counter_rockets(); !done) return done;
    if (auto done = navigate_mission(); !done) return done;
    if (auto done = claim_mission_action(); !done) return done;
    // Energy has to be planned before the behaviour is claimed, since it may start or end a
    // recovery. The engagement ran before it, so on the tick a recovery starts the fight is still
    // updated and then released by claim_recovery.
    if (auto done = plan_energy(); !done) return done;
    if (auto done = claim_behaviour(); !done) return done;
    if (auto done = claim_safety(); !done) return done;
    if (auto done = finish_frame(); !done) return done;
    if (auto done = write_command(); !done) return done;
    execute_mission();
    return {};
}

// The team's assignment, its place, the final-hangar runner flag and the mission brought in line
// with it.
PilotTick::Step PilotTick::assign() {
    const ai::AssignmentSlot& assigned = director_.assignments()[pilot_.bot];
    assigned_ = &assigned;
    // An objective left in a slot whose mode is None is ignored, and the pilot counts as
    // unassigned.
    if (assigned.objective && assigned.mode != ai::AssignmentMode::None)
        directive_ = assigned.objective->directive;
    kind_ = directive_ ? std::optional(directive_->kind) : std::nullopt;
    const FinalHangarRunner& runner = own_.final_hangar;
    // Recomputed each tick, so it falls away when the team picks another runner. The first
    // comparison fails without a directive, which keeps the hangar read behind it from touching an
    // empty one.
    pilot_.runner = kind_ == pg::ObjectiveKind::AttackHangar && runner.active &&
                    runner.side == (pg::hangar_number(directive_->hangar) & 1) &&
                    runner.runner == pilot_.bot;
    if (directive_) place_ = directive_place(arena_, match_, *directive_);

    // The admitted ship always carries its weapon rig.
    const auto& record = c_.physical_ships.ships[p_];
    if (!record) return std::unexpected(BotWorldUpdateError::composition());
    record_ = &*record;

    // The squad memo belongs to one target.
    if (pilot_.structure_attack.memo && (!directive_ || ai::ObjectiveTarget::from(*directive_) !=
                                                            pilot_.structure_attack.memo->target)) {
        // A pilot left without any directive loses the memo as well.
        pilot_.structure_attack.memo.reset();
    }
    // An unassigned pilot syncs with an empty slot rather than skipping the call, so the mission
    // learns that its old objective is gone.
    const ai::BotAssignment assignment =
        directive_ ? ai::BotAssignment::of(assigned, pilot_.bot)
                   : ai::BotAssignment::of(ai::AssignmentSlot{}, pilot_.bot);
    if (auto synced = pilot_.mission.sync_assignment(assignment); !synced)
        return std::unexpected(mission_error(synced.error()));
    return {};
}

// The ship's position and the navigation view of this revision, prepared for the navigator.
PilotTick::Step PilotTick::locate() {
    // Steering and distances use the ground plane only, so the height is not read here.
    x_ = ship_.transform.position.x();
    z_ = ship_.transform.position.z();
    if (!std::isfinite(x_) || !std::isfinite(z_))
        return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
    // Revision 0 is refused before a view is requested.
    if (c_.navigation_revision == 0) return std::unexpected(BotWorldUpdateError::composition());
    auto view = arena_.navigation(c_.navigation_revision);
    if (!view) return std::unexpected(nav_error(view.error()));
    // The view is kept for the whole tick because each later navigator query takes it. The
    // navigator is prepared with it here, ahead of the first query in observe_mission.
    view_.emplace(*view);
    if (auto prepared = pilot_.navigator.prepare(*view_); !prepared)
        return std::unexpected(nav_error(prepared.error()));
    return {};
}

// How far the ship is from its mission point and whether it sees it, as the mission judges it.
PilotTick::Step PilotTick::observe_mission() {
    // Without a point nothing is observed: secured_ keeps its false, and the pilot's millisecond
    // carry is not used this tick.
    if (!directive_ || !place_.point) return {};
    const ai::NavigationPoint& point = *place_.point;
    const bool line_clear = pilot_.navigator.world_segment_clear(*view_, x_, z_, point.x, point.z);
    const std::uint32_t elapsed = planning::elapsed_milliseconds(pilot_.millisecond_carry);
    const float dx = point.x - x_;
    const float dz = point.z - z_;
    // The distance stays squared, so an offset of 30 and 40 gives 2500, not 50. Working in double
    // keeps the squares of large floats from overflowing, and fmax turns a NaN into 0 before the
    // conversion to an integer.
    const double squared =
        std::fmax(drav_core::math::f64_fma(double(dx), double(dx), double(dz) * double(dz)), 0.0);
    const ai::MissionObservation observation{drav_core::numeric::f64_to_u64_saturating(squared),
                                             elapsed, place_.radius,
                                             static_cast<std::uint8_t>(line_clear ? 1 : 0)};
    auto observed = pilot_.mission.observe(observation);
    if (!observed) return std::unexpected(mission_error(observed.error()));
    // Read by the rest of the tick: it sets the behaviour code, locks the engagement and opens the
    // mission action.
    secured_ = observed->secured;
    return {};
}

// The fleet's ship, the launch pad it started from and the ship's orientation.
PilotTick::Step PilotTick::check_launch_pad() {
    // A slot bound to no fleet ship gives an empty value here and ends the tick with an error
    // below, as does a tile size outside 1 to 65535.
    fleet_ = slot_.bound ? match_.fleet().ship_by_handle(slot_.fleet_handle) : std::nullopt;
    tile_ = arena_.grid.tile_size;
    if (!fleet_ || tile_ == 0 || tile_ > 65535)
        return std::unexpected(BotWorldUpdateError::composition());
    // The pad comes from the physical ship's record and must be one of the arena's launch points.
    // Its coordinates must also pass the exact range, since observe_safety turns them into floats.
    pad_ = record_->spawn_pad_position;
    if (!arena_.is_launch_point(pad_[0], pad_[1]))
        return std::unexpected(BotWorldUpdateError::composition());
    if (!exact(pad_[0]) || !exact(pad_[1]))
        return std::unexpected(BotWorldUpdateError::composition());
    const auto& q = ship_.transform.orientation;
    // The steering steps read the orientation without checking it again, so one that cannot be
    // built ends the tick here.
    auto orientation = ai::Orientation::create(q.s(), q.x(), q.y(), q.z());
    tile_f_ = drav_core::numeric::u64_to_f32(tile_);
    if (!orientation) return std::unexpected(BotWorldUpdateError::composition());
    orientation_.emplace(*orientation);
    return {};
}

// What the safety monitor sees of the ship this tick, and the report it gives back.
PilotTick::Step PilotTick::observe_safety() {
    const std::uint8_t behaviour = behaviour_code(pilot_, kind_, secured_);
    // Whether the pilot is recovering was decided on an earlier tick, because plan_energy runs
    // later in this one.
    const std::uint8_t behaviour_override = pilot_.recovering() ? 0 : 2;
    ai::BotSafetyObservation safety;
    // A ship handed back away from its pad has no launch lane to clear: steering for the lane
    // in front of that pad would hold it out of everything else (its fights too) until there.
    const float pad_dx = x_ - drav_core::numeric::i32_to_f32(pad_[0]);
    const float pad_dz = z_ - drav_core::numeric::i32_to_f32(pad_[1]);
    // Only the handover tick tests the distance; on other ticks the context is simply true. The
    // test compares squares and includes the edge: with a tile of 100, an offset of 60 and 80
    // gives 10000 and still counts as at the pad, while 60 and 81 gives 10161 and does not.
    safety.launch_context = !handed_over_ || pad_dx * pad_dx + pad_dz * pad_dz <= tile_f_ * tile_f_;
    safety.orientation = orientation_->quaternion();
    safety.pad_x = drav_core::numeric::i32_to_f32(pad_[0]);
    safety.pad_z = drav_core::numeric::i32_to_f32(pad_[1]);
    safety.grid_width = arena_.grid.width;
    safety.grid_height = arena_.grid.height;
    safety.tile_size = tile_;
    // The key follows the objective, and a pilot without one uses the key of the empty target.
    safety.mission_key = ai::MissionKey::of(directive_ ? ai::ObjectiveTarget::from(*directive_)
                                                       : ai::ObjectiveTarget::none());
    // Both lengths scale with the arena's tiles: a tile size of 64 gives a cell of 256 and a
    // distance of 128.
    safety.escalation_cell = tile_f_ * 4.0F;
    safety.escalation_distance = tile_f_ * 2.0F;
    safety.escalation_cap = pilot_.runner;
    // This is the player control clock, the one the waypoint calls use too, not the match's
    // strategic tick.
    safety.tick = c_.player_control.tick();
    safety.x = x_;
    safety.z = z_;
    safety.window = 60;
    safety.available_energy_milli = fleet_->available_energy_milli;
    safety.energy_weight_permille = 150;
    safety.activity_tag = 2;
    safety.behaviour_override = behaviour_override;
    safety.behaviour = behaviour;
    // The player index, whereas calls to the director use the pilot's bot id. Keep the two apart
    // when adding fields.
    safety.pilot = p_;
    auto report = pilot_.safety.observe(safety);
    if (!report)
        return std::unexpected(
            BotWorldUpdateError::of(Kind::Safety, ai::to_string(report.error())));
    // The report is used in two places: its effect right away in recover_from_safety, its
    // directive later, when the operator is prepared and when safety claims the frame.
    report_ = *report;
    return {};
}

// The recovery effect the safety report asks for; a replan drops the pilot's engagement and its
// deployable operator.
PilotTick::Step PilotTick::recover_from_safety() {
    if (report_.effect.kind == ai::kRecoveryNone) return {};
    // The effect may act on the navigator, the mission and the director, so it has to come before
    // the steps that use them.
    auto applied = ai::RecoveryEffectApplier::apply(report_.effect, pilot_.bot, pilot_.navigator,
                                                    pilot_.mission, director_);
    if (!applied) return std::unexpected(mission_error(applied.error()));
    // Other outcomes need nothing more here. For a replan, the director's side of the engagement
    // and the pilot's side are released together; clearing just one would leave them disagreeing
    // about who fights whom.
    if (applied->kind == ai::RecoveryOutcomeKind::Replan) {
        replanned_ = true;
        director_.release_engagement(pilot_.bot);
        pilot_.engagement.reset();
        pilot_.cadence.reset();
        pilot_.operator_key = {};
        pilot_.operator_hold = 0;
    }
    return {};
}

// Every other ship in play as the engagement sees it.
std::span<const ai::EngagementContact> PilotTick::gather_contacts(
    std::array<ai::EngagementContact, kBotSlots>& contacts) const {
    std::size_t count = 0;
    // The top bit of the team size is masked off before doubling, so 12 players per team give
    // slots 0 to 23. The result must not exceed kBotSlots, the length of both the glances and the
    // contacts.
    const std::size_t in_play = std::size_t{2} * (c_.player_control.players_per_team() & 0x7f);
    for (std::size_t other = 0; other < in_play; ++other) {
        if (other == p_) continue;
        // The entry is taken before anything is known about the slot, so a slot missing from the
        // control world still appears, marked as not in it. With 6 in play the span holds 5
        // contacts.
        ai::EngagementContact& contact = contacts[count++];
        contact.slot = static_cast<std::uint8_t>(other);
        const auto& other_slot = c_.player_control.slot(PlayerId{contact.slot});
        contact.in_control_world = other_slot.has_value();
        if (!other_slot) continue;
        contact.team = team_bit(other_slot->team);
        contact.remote = other_slot->authority == PlayerControlAuthority::Remote;
        // Without a glance the contact has a team and an authority but no position or health,
        // which has_snapshot tells the reader.
        if (const ShipGlance& seen = glances_[other]; seen.present) {
            contact.has_snapshot = true;
            contact.active = seen.active;
            contact.x = seen.x;
            contact.z = seen.z;
            contact.vitality_permille = ai::vitality_permille(seen.shield, seen.armor);
        }
    }
    // The span covers the caller's array, which therefore has to outlive its use in the engagement
    // context.
    return std::span<const ai::EngagementContact>(contacts.data(), count);
}

// The engagement's update, unless the pilot replanned or recovers energy: then its last result
// stands.
PilotTick::Step PilotTick::engage() {
    // The copy is taken before the early return, so later steps find a result in engagement_
    // either way.
    engagement_ = pilot_.engagement.last;
    if (replanned_ || pilot_.recovering()) return {};
    std::array<ai::EngagementContact, kBotSlots> contacts{};
    ai::EngagementContext context;
    context.bot = pilot_.bot;
    context.team = team_;
    context.role = pilot_.role;
    context.x = x_;
    context.z = z_;
    context.contacts = gather_contacts(contacts);
    context.grid = arena_.grid;
    // The engagement gets both clocks, the match's strategic tick and the player control tick.
    // They are separate counters and must not be swapped.
    context.strategic_tick = match_.tick();
    context.control_tick = c_.player_control.tick();
    context.own_vitality_permille = ai::vitality_permille(ship_.shield, ship_.armor);
    context.available_energy_milli = fleet_->available_energy_milli;
    context.max_energy_milli = rules_.initial_energy_milli;
    // The priority is read through the director's slot only when there is a directive, since the
    // directive came from that slot's objective.
    engagement_assignment(context, pilot_, directive_,
                          directive_ ? assigned_->objective->priority : std::uint16_t{0},
                          place_.point);
    context.engagement_lock = secured_;
    auto updated = pilot_.engagement.update(context, director_, pilot_.mission);
    if (!updated) return std::unexpected(engagement_error(updated.error()));
    engagement_ = *updated;
    return {};
}

// The projectile the ship must get out of the way of, if any.
PilotTick::Step PilotTick::select_threat() {
    // Built only after engage, so that the threat choice and the tactical claim see this tick's
    // engagement. The energy anchor is still unknown and is added in claim_behaviour.
    tactical_.emplace(TacticalContext{c_, arena_, *view_, ship_, p_, team_, x_, z_, engagement_,
                                      directive_, pilot_.runner, &glances_});
    auto threat = evasion::select_threat(*tactical_);
    if (!threat) return std::unexpected(threat.error());
    // Kept for three readers: the operator, which gives way to a threat, the dodge during a
    // recovery, and the tactical claim.
    threat_ = *threat;
    return {};
}

// The deployable operator, then the cadence's per-tick flags are cleared.
void PilotTick::prepare_operator() {
    // The long condition is true when something else needs the ship: a replan, a safety directive,
    // a committed fight, an incoming projectile or a running recovery.
    const deployables::OperatorInput operator_input{
        match_,
        team_of(team_),
        fleet_,
        directive_ ? std::optional(ai::ObjectiveTarget::from(*directive_)) : std::nullopt,
        pilot_.mission.tracker(),
        pilot_.structure_attack.snapshot,
        replanned_ || report_.directive.kind != ai::SafetyDirectiveKind::None ||
            engagement_.committed || threat_.found || pilot_.recovering(),
        x_,
        z_,
        ship_.transform.linear_velocity.x(),
        ship_.transform.linear_velocity.z()};
    // When the operator holds the ship, navigate_mission makes no claim and claim_behaviour claims
    // a hold with weapons suppressed. A recovery started later by plan_energy still comes before
    // that hold.
    operator_holds_ = deployables::prepare_operator(pilot_.operator_key, pilot_.operator_hold,
                                                    pilot_.deployables, operator_input);
    pilot_.cadence.begin_tick();
}

// A fresh frame for the behaviours to claim, and the fleet's ship as it is now.
PilotTick::Step PilotTick::open_frame() {
    // The latch stays in the pilot from tick to tick, and the frame is opened over it. Each tick
    // gets a new frame, so no claim carries over from the last one.
    auto opened = ai::BotFrame::open(pilot_.latch);
    if (!opened) return std::unexpected(executor_error(opened.error()));
    frame_.emplace(std::move(*opened));
    fleet_now_ = match_.fleet().ship_by_handle(slot_.fleet_handle);
    if (!fleet_now_) return std::unexpected(BotWorldUpdateError::composition());
    return {};
}

// The countermeasure against a rocket about to hit.
PilotTick::Step PilotTick::counter_rockets() {
    return react_to_rockets(c_, pilot_, *frame_, ship_, *fleet_now_, slot_, team_);
}

// Where the mission sends the ship this tick: its place, a defender's patrol point, or a spot
// clear of a blocked deployment bay.
std::expected<ai::NavigationPoint, BotWorldUpdateError> PilotTick::mission_goal() const {
    // Requires both a directive and a place. navigate_mission tests for them before calling.
    ai::NavigationPoint goal = *place_.point;
    if (defends(kind_)) {
        // Only DefendStructure names its own socket. For a hangar or a reserve patrol, the root
        // socket of the directive's hangar stands in for it.
        std::uint16_t socket = directive_->socket.value;
        if (kind_ != pg::ObjectiveKind::DefendStructure)
            socket = match_.topology().hangar(directive_->hangar).root.value;
        auto patrol = mission_navigation::defence_patrol_target(match_, socket, pilot_.bot);
        if (!patrol) return std::unexpected(patrol.error());
        // No patrol point is a normal answer, and the defender then flies to the place itself.
        if (*patrol) goal = **patrol;
    } else if (builds(kind_) && pilot_.execution.kind == BotMissionExecution::Kind::Rejected &&
               pilot_.execution.rejection.kind ==
                   pg::MatchCommandRejectionKind::DeploymentBayBlocked) {
        // The rejection read here was stored by execute_mission at the end of an earlier tick,
        // since this tick's command does not exist yet. A blocked bay is thus answered one tick
        // later, and only by a builder.
        auto clear = mission_navigation::clear_deployment_goal(match_, arena_.grid,
                                                               directive_->socket.value, x_, z_);
        if (!clear) return std::unexpected(clear.error());
        if (*clear) goal = **clear;
    }
    return goal;
}

// The mission's navigation claim, steering for the next waypoint towards the goal.
PilotTick::Step PilotTick::navigate_mission() {
    // In these cases the mission leaves the frame's navigation to the other claims.
    if (replanned_ || operator_holds_ || !directive_ || !place_.point) return {};
    const auto goal = mission_goal();
    if (!goal) return std::unexpected(goal.error());
    auto waypoint = pilot_.navigator.waypoint(*view_, x_, z_, goal->x, goal->z,
                                              c_.player_control.tick(), kReplanInterval);
    if (!waypoint) return std::unexpected(nav_error(waypoint.error()));
    const float wx = waypoint->x - x_;
    const float wz = waypoint->z - z_;
    // An offset that is not finite, or one the steering cannot solve, means no claim this tick and
    // not an error that ends it.
    if (!std::isfinite(wx) || !std::isfinite(wz)) return {};
    const auto steering = ai::PlanarSteering::solve(orientation_->quaternion(), wx, wz);
    if (!steering) return {};
    auto claimed = frame_->claim_navigation(ai::BotCommandAuthority::StrategicMission,
                                            steering->alignment, steering->lateral, false);
    if (!claimed) return std::unexpected(executor_error(claimed.error()));
    return {};
}

// The mission's action, once the mission point is secured: build on the socket or capture the
// hangar.
PilotTick::Step PilotTick::claim_mission_action() {
    if (!directive_ || !secured_) return {};
    std::optional<ai::MissionCommand> action;
    // The index is checked against the topology before the socket is read. A hangar root gets no
    // build action, even when it is the directive's socket.
    if (builds(kind_) && directive_->socket.value < match_.topology().socket_count()) {
        const auto socket_kind = match_.topology().socket(directive_->socket).kind;
        if (socket_kind != pg::PowerGridSocketKind::HangarRoot) {
            // The flag is 1 for a power core socket and 0 for others, which
            // execute_mission_command turns back into a core or a relay.
            action = ai::MissionCommand::deploy_power_node(
                socket_kind == pg::PowerGridSocketKind::PowerCore ? 1 : 0,
                directive_->socket.value);
        }
    } else if (kind_ == pg::ObjectiveKind::AttackHangar && pilot_.runner) {
        // Only the chosen runner captures. Other pilots sent to the same hangar secure the place
        // without claiming an action.
        action = ai::MissionCommand::capture_hangar(
            static_cast<std::uint8_t>(pg::hangar_number(directive_->hangar) & 1));
    }
    if (!action) return {};
    // This only reserves the action in the frame. The match hears of it in execute_mission, after
    // the command has been finished and written.
    auto claimed = frame_->claim_mission(ai::BotCommandAuthority::StrategicMission, *action);
    if (!claimed) return std::unexpected(executor_error(claimed.error()));
    return {};
}

// The energy anchor near the ship and the planner's view of the ship's energy, which start,
// raise or end the pilot's recovery.
PilotTick::Step PilotTick::plan_energy() {
    // The field and supply queries take whole coordinates, while the anchor search below keeps the
    // floats.
    const std::int32_t ix = energy_recovery::whole_coordinate(x_);
    const std::int32_t iz = energy_recovery::whole_coordinate(z_);
    const drav_gameplay::Team own_team = team_of(team_);
    const bool inside_field = match_.friendly_field(own_team, ix, iz).has_value();
    auto anchor = energy_recovery::select_anchor(match_, arena_.grid, own_team, x_, z_);
    if (!anchor) return std::unexpected(anchor.error());
    // An empty anchor is a valid answer, unlike the error above. The distance then stays 0, and
    // update_recovery starts no recovery and ends a running one.
    anchor_ = *anchor;
    std::uint32_t anchor_distance = 0;
    if (anchor_) {
        // The planner wants a plain distance, so the root is taken and capped to fit 32 bits: a
        // squared distance of 250000 becomes 500.
        const double distance = std::sqrt(double(anchor_->distance_squared));
        anchor_distance = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(drav_core::numeric::f64_to_u64_saturating(distance),
                                    std::numeric_limits<std::uint32_t>::max()));
    }
    field_radius_ = rules_.field_full_radius;
    // A zero radius ends the tick here. The planner and the arrival distance in claim_recovery
    // both depend on this value.
    if (field_radius_ == 0) return std::unexpected(BotWorldUpdateError::composition());
    const bool emergency = match_.hangar_emergency_supply_active(own_team, ix, iz);
    ai::EnergyPlanInput plan_input;
    // The ship's full energy goes in, not the available part that engagement and safety use.
    // update_recovery compares the same figure with the plan's target.
    plan_input.energy_milli = fleet_now_->energy_milli;
    plan_input.capacity_milli = rules_.initial_energy_milli;
    plan_input.objective_reserve_base_milli = rules_.energy_priority_milli;
    plan_input.anchor_distance_world = anchor_distance;
    plan_input.field_radius_world = field_radius_;
    plan_input.in_friendly_field = inside_field ? 1 : 0;
    plan_input.attack_committed =
        structure_attack_committed(pilot_.structure_attack, directive_) ? 1 : 0;
    plan_input.emergency_supply = emergency ? 1 : 0;
    const ai::ObjectiveTargetKind objective_kind =
        directive_ ? ai::ObjectiveTarget::from(*directive_).kind : ai::ObjectiveTargetKind::None;
    // The answer has two layers: a failure ends the tick, while a success may still hold no plan,
    // which means no recovery is called for.
    const auto energy_plan = ai::Planner::energy_plan(objective_kind, plan_input);
    if (!energy_plan) return std::unexpected(BotWorldUpdateError::composition());
    update_recovery(fleet_now_->energy_milli, inside_field, *energy_plan);
    return {};
}

// Starting takes both an anchor and a plan. With a target of 600, a ship at 500 begins, and ends
// once it has at least 600 and is inside a friendly field; either alone is not enough.
void PilotTick::update_recovery(std::uint32_t energy, bool inside_field,
                                const std::optional<ai::EnergyPlan>& plan) {
    const auto end_recovery = [&] {
        // The navigator is reset at both ends of a recovery because the goal switches between the
        // mission's place and the anchor.
        pilot_.recovery_anchor = 255;
        pilot_.navigator.reset();
    };
    if (!pilot_.recovering()) {
        if (anchor_ && plan) {
            pilot_.recovery_threshold = plan->target_energy_milli;
            // Despite its name this field stores the plan's reason, not a place. The reason's
            // number must not be 255, which stands for no recovery.
            pilot_.recovery_anchor = static_cast<std::uint8_t>(plan->reason);
            pilot_.navigator.reset();
            // If the ship already meets the exit condition, the recovery is undone in the same
            // tick and claim_behaviour never sees it.
            if (energy >= pilot_.recovery_threshold && inside_field) end_recovery();
        }
    } else {
        // During a recovery the threshold can only rise: from 600 a new target of 700 is taken and
        // one of 550 ignored. A falling target thus cannot end the stay early.
        if (anchor_ && plan && plan->target_energy_milli > pilot_.recovery_threshold) {
            pilot_.recovery_threshold = plan->target_energy_milli;
            pilot_.recovery_anchor = static_cast<std::uint8_t>(plan->reason);
        }
        // Losing the anchor ends the recovery whatever the energy, so claim_recovery always has a
        // point to fly to.
        if (!anchor_ || (energy >= pilot_.recovery_threshold && inside_field)) end_recovery();
    }
}

// Drops the operator job, the engagement on both the director's and the pilot's side, and the
// structure attack's decision. Evasion is kept for a recovery, which may dodge right afterwards,
// and cleared for a replan.
void PilotTick::release(bool keep_evasion) {
    pilot_.operator_key = {};
    pilot_.operator_hold = 0;
    director_.release_engagement(pilot_.bot);
    pilot_.engagement.reset();
    if (!keep_evasion) pilot_.evasion = {};
    pilot_.structure_attack.snapshot.reset();
}

// The energy recovery's navigation towards the anchor, weapons held.
PilotTick::Step PilotTick::claim_recovery() {
    // Arrival is a fifth of the field radius: with 500, the ship steers until it is within 100 of
    // the anchor, compared as squares against 10000.
    const float near = 0.2F * drav_core::numeric::u64_to_f32(field_radius_);
    std::optional<ai::SteeringSolution> steering;
    if (anchor_->distance_squared > near * near) {
        auto waypoint =
            pilot_.navigator.waypoint(*view_, x_, z_, anchor_->point.x, anchor_->point.z,
                                      c_.player_control.tick(), kReplanInterval);
        if (!waypoint) return std::unexpected(nav_error(waypoint.error()));
        steering = ai::PlanarSteering::solve(orientation_->quaternion(), waypoint->x - x_,
                                             waypoint->z - z_);
    }
    // The claim is made even without steering, so a ship that has arrived, or cannot be steered,
    // still holds its weapons.
    auto claimed = frame_->claim_navigation_with_weapon_suppression(
        ai::BotCommandAuthority::EnergyRecovery, steering, false);
    if (!claimed) return std::unexpected(executor_error(claimed.error()));
    release(true);
    // A recharging ship still strafes out of a projectile's path: the dodge outranks the
    // recovery's navigation, and without it a ship low on energy never evades at all.
    if (auto dodged = planning::tactical::claim_dodge(*frame_, *tactical_, pilot_, threat_);
        !dodged)
        return std::unexpected(tactical_error(dodged.error()));
    return {};
}

// One behaviour: energy recovery, a replan's release, the deployable operator's hold or the
// tactical claim.
PilotTick::Step PilotTick::claim_behaviour() {
    // Exactly one branch runs, in this order of priority. A recovering pilot that also replans
    // takes the recovery branch, which makes the same release but keeps its evasion.
    if (pilot_.recovering()) return claim_recovery();
    if (replanned_) {
        // A replan claims nothing here, so the ship has no mission steering or tactics for this
        // tick, and the next tick starts from a cleared engagement.
        release(false);
        return {};
    }
    if (operator_holds_) {
        auto claimed = frame_->claim_navigation_with_weapon_suppression(
            ai::BotCommandAuthority::StrategicMission, std::nullopt, false);
        if (!claimed) return std::unexpected(executor_error(claimed.error()));
        return {};
    }
    // The context gets a pointer to this object's anchor, filled by plan_energy a moment ago. It
    // stays valid for as long as the tick does.
    tactical_->own_anchor = &anchor_;
    auto claimed = planning::tactical::claim_tactical(*frame_, director_, scratch_, *tactical_,
                                                      pilot_, threat_);
    if (!claimed) return std::unexpected(tactical_error(claimed.error()));
    return {};
}

// The safety directive's claim over the whole surface.
PilotTick::Step PilotTick::claim_safety() {
    const ai::SafetyDirective& directive = report_.directive;
    if (directive.kind == ai::SafetyDirectiveKind::None) return {};
    // Any directive that is neither None nor a collision recovery claims with the launch
    // authority, so a new kind would fall there unless it is added here.
    const auto authority = directive.kind == ai::SafetyDirectiveKind::CollisionRecovery
                               ? ai::BotCommandAuthority::CollisionRecovery
                               : ai::BotCommandAuthority::LaunchSafety;
    auto claimed = frame_->claim_safety(authority, directive.yaw, directive.translation);
    if (!claimed) return std::unexpected(executor_error(claimed.error()));
    return {};
}

// The frame finished into one command, which the cadence, the safety monitor and the pilot's
// ledger record.
PilotTick::Step PilotTick::finish_frame() {
    auto finished = frame_->finish();
    if (!finished) return std::unexpected(executor_error(finished.error()));
    command_ = *finished;
    // The cadence is told the trigger that came out of the finished frame, after weapon
    // suppression and the other claims, not the one the tactics asked for.
    pilot_.cadence.finish_frame(command_.trigger);
    pilot_.safety.record_command(command_);
    // The ship is looked up once more before anything is recorded in the ledger or written to the
    // slot, so a ship that has left the fleet ends the tick here.
    if (!match_.fleet().ship_by_handle(slot_.fleet_handle))
        return std::unexpected(BotWorldUpdateError::composition());
    record_ledger();
    return {};
}

void PilotTick::record_ledger() {
    ledger::LedgerObservation evidence;
    evidence.target =
        directive_ ? ai::ObjectiveTarget::from(*directive_) : ai::ObjectiveTarget::none();
    // The ledger reads the pilot's engagement and not engagement_, because release may have reset
    // it since engage ran.
    evidence.committed = pilot_.engagement.last.committed;
    evidence.combat_target = pilot_.engagement.last.target;
    evidence.recovering = pilot_.recovering();
    evidence.repeats = pilot_.safety.escalation.repeats;
    evidence.escalations = pilot_.safety.escalation.escalations;
    evidence.stall_episodes = pilot_.safety.liveness.stall_episodes;
    evidence.launch_clears = pilot_.safety.corridor.clear_count;
    evidence.diversions = pilot_.mission.diversion_count();
    evidence.diversion_expiries = pilot_.mission.diversion_expiries();
    evidence.longest_stall = pilot_.safety.liveness.longest_travel_stall;
    evidence.transition_to = pilot_.safety.liveness.transition_to;
    evidence.transition_tick = pilot_.safety.liveness.last_transition_tick;
    // Passed as a pointer to the pilot's own snapshot, which may be empty.
    evidence.attack = &pilot_.structure_attack.snapshot;
    evidence.available_energy_milli = fleet_now_->available_energy_milli;
    evidence.firing_solution = pilot_.cadence.active;
    evidence.command = command_;
    evidence.x = x_;
    evidence.z = z_;
    ledger::record(pilot_.ledger, evidence);
}

// The deployable request, then the command and the request written into the ship's control slot.
PilotTick::Step PilotTick::write_command() {
    // The request is made before the write because the command and the deployable action enter the
    // control slot in one call.
    const auto action = deployables::request(
        pilot_.deployables, pilot_.operator_key, pilot_.operator_hold,
        deployables::RequestInput{match_, c_.arena.data, c_.deployable_control,
                                  slot_.bound ? std::optional(slot_.fleet_handle) : std::nullopt,
                                  pilot_.role, pilot_.slot, pilot_.bot});
    // If the write fails the tick ends here, so the match never receives a mission whose command
    // did not reach the ship.
    if (auto written =
            c_.player_control.apply_bot_command_with_deployable(PlayerId{p_}, command_, action);
        !written) {
        return std::unexpected(
            BotWorldUpdateError::of(Kind::Command, drav_runtime::to_string(written.error())));
    }
    return {};
}

// The command's mission channel, applied to the match as the fleet's ship's command.
void PilotTick::execute_mission() {
    // The assumed result until an actor is found; both early returns below leave it standing.
    pilot_.execution = BotMissionExecution::rejected(pg::MatchCommandRejectionKind::ActorMissing);
    const PlayerControlSlot& written_slot = *c_.player_control.slot(PlayerId{p_});
    if (!written_slot.bound) return;
    const auto actor = match_.fleet().ship_by_handle(written_slot.fleet_handle);
    if (!actor) return;
    // The default value also wipes an earlier rejection, so mission_goal stops avoiding a blocked
    // bay once no action is claimed.
    if (command_.mission.kind == ai::MissionCommandKind::None) {
        pilot_.execution = {};
        return;
    }
    // The actor text is copied: applying a command may move the fleet's records.
    const drav_core::InlineText<64> actor_id =
        drav_core::InlineText<64>::from(actor->actor_id).value_or(drav_core::InlineText<64>{});
    // The copy's actor text is pointed at the local buffer, which lives until the command has been
    // applied. If the text could not be copied, the command goes out with an empty actor.
    pg::FleetShipSnapshot copy = *actor;
    copy.actor_id = actor_id.as_str();
    pilot_.execution =
        execute_mission_command(c_.power_grid_mut, copy, team_of(team_), command_.mission);
}

}  // namespace

// True means the bot flew the ship this tick, and false that the ship was left alone. The caller
// must pass an index that has both a pilot and a control slot, as both are dereferenced without a
// test.
std::expected<bool, BotWorldUpdateError> AuthoritativeBotWorld::pilot_tick(const BotWorldContext& c,
                                                                           std::uint8_t p) {
    BotPilot& pilot = *pilots_[p];
    const PlayerControlSlot& slot = *c.player_control.slot(PlayerId{p});
    // A remote player flies this ship: reset once, then leave the pilot alone.
    if (slot.authority == PlayerControlAuthority::Remote) {
        if (!pilot.idle_reset) pilot.idle_reset_now();
        return false;
    }
    // A ship that is absent or inactive gives no error. The pilot is reset and waits for the next
    // ship.
    const auto sensed = c.physical_ships.snapshot(p);
    if (!sensed || !sensed->active) {
        pilot.destroyed_reset();
        return false;
    }
    // The flag is cleared only here, once the ship is active. A handback while the ship is
    // destroyed therefore still counts as a handover when it next flies.
    const bool handed_over = pilot.idle_reset;
    pilot.idle_reset = false;
    // The count stops at 255 instead of wrapping to 0.
    if (active_pilots_ != 255) ++active_pilots_;
    // The bot id indexes the director's assignments in assign, so an id outside the slots would
    // read past them.
    assert(pilot.bot < kBotSlots && "bot ids are player indices below 24");

    PilotTick tick(c, arena_, glances_, scratch_, teams_[team_bit(slot.team)], pilot, slot, p,
                   *sensed, handed_over);
    if (auto done = tick.run(); !done) return std::unexpected(done.error());
    // Reached only when all steps succeeded. A failed step returns its error above, although the
    // pilot has already been counted as active.
    return true;
}

}  // namespace drav_runtime::bot_world

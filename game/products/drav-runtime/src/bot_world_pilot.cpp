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
#include "bot_world_tactical.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/bot_world.h"
#include "drav_runtime/bot_world_acceptance.h"
#include "drav_runtime/bot_world_deployables.h"
#include "drav_runtime/bot_world_services.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation_ai/combat_execution.h"
#include "drav_simulation_ai/defence_patrol.h"
#include "drav_simulation_ai/planner.h"
#include "drav_simulation_ai/recovery_effect.h"

namespace drav_runtime::bot_world {

namespace {

using drav_gameplay::PlayerId;
using Kind = BotWorldUpdateErrorKind;

constexpr std::int64_t kExactFloatRange = 16777216;
constexpr std::uint32_t kReplanInterval = 60;

BotWorldUpdateError nav_error(ai::NavigationError error) {
    return BotWorldUpdateError::of(Kind::Navigation, ai::to_string(error));
}

BotWorldUpdateError executor_error(const ai::BotExecutorError& error) {
    return BotWorldUpdateError::of(Kind::Executor, ai::to_string(error));
}

std::uint8_t team_bit(drav_gameplay::Team team) {
    return team == drav_gameplay::Team::B ? 1 : 0;
}

drav_gameplay::Team team_of(std::uint8_t bit) {
    return bit == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B;
}

bool exact(std::int64_t v) {
    return v >= -kExactFloatRange && v <= kExactFloatRange;
}

std::optional<ai::NavigationPoint> exact_point(const ArenaPoint& p) {
    if (!exact(p.x) || !exact(p.z)) return std::nullopt;
    return ai::NavigationPoint{drav_core::numeric::i32_to_f32(p.x),
                               drav_core::numeric::i32_to_f32(p.z)};
}

// The place each objective directive sends its bot, and the radius that counts as there.
struct DirectivePlace {
    std::optional<ai::NavigationPoint> point{};
    std::uint32_t radius = 0;
};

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
            if (d.socket.value < arena.sockets.size())
                place.point = exact_point(arena.sockets[d.socket.value]);
            break;
        default: {
            const auto& marker = arena.markers[pg::hangar_number(d.hangar) & 1];
            if (marker) place.point = exact_point(*marker);
            break;
        }
    }
    if (place.point && (!std::isfinite(place.point->x) || !std::isfinite(place.point->z)))
        place.point.reset();
    return place;
}

// Step 11: what the pilot is doing, as the safety monitor records it.
std::uint8_t behaviour_code(const BotPilot& pilot, const std::optional<pg::ObjectiveKind>& kind,
                            bool secured) {
    const ai::MissionPhase phase = pilot.mission.tracker().phase;
    std::uint8_t m = 0;
    if (pilot.operator_key.kind != 255 && !pilot.deployables.pending) {
        m = 1;
    } else {
        const bool h = phase == ai::MissionPhase::Secure || pilot.engagement.last.committed;
        const auto& decision = pilot.structure_attack.snapshot;
        if (h) {
            m = phase == ai::MissionPhase::Secure ? 1 : 2;
        } else if (decision) {
            m = decision->decision == ai::AttackDecision::Stage  ? 3
                : decision->decision == ai::AttackDecision::Fire ? 4
                                                                 : 0;
        }
    }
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
            return m == 3 ? 4 : (secured ? 5 : 6);
        case pg::ObjectiveKind::ReservePatrol:
            return 2;
    }
    return 7;
}

// The decoy-flare reaction of step 20.
std::expected<void, BotWorldUpdateError> react_to_rockets(const BotWorldContext& c, BotPilot& pilot,
                                                          ai::BotFrame& frame,
                                                          const PhysicalPlayerShipSnapshot& ship,
                                                          const pg::FleetShipSnapshot& fleet,
                                                          const PlayerControlSlot& slot,
                                                          std::uint8_t team) {
    const auto& rules = c.power_grid.rules();
    ai::FlareReactionInput input;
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
    if (c.guided_weapons != nullptr) {
        for (std::uint8_t id = 0; id < drav_simulation::kGuidedProjectileCapacity; ++id) {
            const auto rocket = c.guided_weapons->pool.projectile(
                *drav_simulation::GuidedProjectileId::try_new(id));
            if (!rocket) continue;
            ai::GuidedThreat& threat = rockets[count++];
            threat.slot = id;
            threat.position = {rocket->position.x, rocket->position.y, rocket->position.z};
            threat.velocity = {rocket->velocity.x, rocket->velocity.y, rocket->velocity.z};
            threat.aimed_at_ship =
                slot.bound && rocket->tags[kGuidedTagTarget] == slot.fleet_handle.value;
            threat.hostile = (rocket->tags[kGuidedTagTeam] & 1u) != team;
            threat.decoyed =
                std::holds_alternative<drav_simulation::GuidedDiverted>(rocket->guidance);
        }
        input.rockets = std::span<const ai::GuidedThreat>(rockets.data(), count);
    }
    auto reacted = pilot.flare.react(frame, input);
    if (!reacted) {
        if (reacted.error().kind == ai::FlareReactionErrorKind::Executor)
            return std::unexpected(executor_error(reacted.error().executor));
        return std::unexpected(BotWorldUpdateError::composition());
    }
    return {};
}

}  // namespace

BotMissionExecution execute_mission_command(pg::PowerGridMatch& match,
                                            const pg::FleetShipSnapshot& ship,
                                            drav_gameplay::Team team,
                                            const ai::MissionCommand& mission) {
    if (mission.kind == ai::MissionCommandKind::None) return {};
    pg::MatchCommand command;
    command.actor = ship.actor_id;
    command.sequence = pg::next_command_sequence(match.last_command_sequence());
    if (mission.kind == ai::MissionCommandKind::DeployPowerNode) {
        if (mission.socket >= match.network().socket_count())
            return BotMissionExecution::rejected(pg::MatchCommandRejectionKind::TargetInvalid);
        const pg::SocketState& socket = match.network().socket(pg::SocketIndex{mission.socket});
        if (socket.owner || socket.structure) return {BotMissionExecution::Kind::AlreadySatisfied};
        command.kind =
            pg::command::BeginConstruction{pg::SocketIndex{mission.socket},
                                           mission.flag == 1 ? pg::PowerGridStructureKind::PowerCore
                                                             : pg::PowerGridStructureKind::Relay,
                                           team};
    } else {
        const pg::PhysicalSide side =
            (mission.flag & 1) == 0 ? pg::PhysicalSide::A : pg::PhysicalSide::B;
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
    const auto decision = attack.snapshot->decision;
    if (decision != ai::AttackDecision::Approach && decision != ai::AttackDecision::Fire)
        return false;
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
    if (!directive) return;
    const ai::ObjectiveTarget target = ai::ObjectiveTarget::from(*directive);
    context.assignment = target.kind;
    context.assignment_value = priority;
    context.designated = directive->designated;
    const pg::ObjectiveKind kind = directive->kind;
    if ((kind == pg::ObjectiveKind::DefendStructure || kind == pg::ObjectiveKind::DefendHangar ||
         kind == pg::ObjectiveKind::ReservePatrol) &&
        place) {
        context.defence_anchor = place;
    }
}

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

void BotPilot::destroyed_reset() {
    navigator.reset();
    safety = ai::BotSafety{};
    flare.forget();
    evasion = {};
    structure_attack.snapshot.reset();
    structure_attack.memo.reset();
    recovery_anchor = 255;
    engagement.reset();
    cadence.reset();
    execution = {};
    runner = false;
}

void BotPilot::idle_reset_now() {
    destroyed_reset();
    mission.reset();
    latch = ai::PrimaryTriggerLatch{};
    acceptance.latest = {};
    deployables.pending.reset();
    operator_key = {};
    operator_hold = 0;
    millisecond_carry = 0;
    idle_reset = true;
}

}  // namespace planning

std::expected<bool, BotWorldUpdateError> AuthoritativeBotWorld::pilot_tick(const BotWorldContext& c,
                                                                           std::uint8_t p) {
    BotPilot& pilot = *pilots_[p];
    const PlayerControlSlot& slot = *c.player_control.slot(PlayerId{p});
    const pg::PowerGridMatch& match = c.power_grid;
    const auto& rules = match.rules();

    // 1. A remote player flies this ship: reset once, then leave the pilot alone.
    if (slot.authority == PlayerControlAuthority::Remote) {
        if (!pilot.idle_reset) pilot.idle_reset_now();
        return false;
    }
    // 2. Sensing.
    const auto sensed = c.physical_ships.snapshot(p);
    if (!sensed || !sensed->active) {
        pilot.destroyed_reset();
        return false;
    }
    PhysicalPlayerShipSnapshot ship = *sensed;
    // The first tick after a remote player handed the ship back.
    const bool handed_over = pilot.idle_reset;
    pilot.idle_reset = false;
    if (active_pilots_ != 255) ++active_pilots_;
    assert(pilot.bot < kBotSlots && "bot ids are player indices below 24");

    // 3. Assignment and the final-hangar runner flag.
    const std::uint8_t team = team_bit(slot.team);
    BotTeam& own = teams_[team];
    ai::TeamDirector& director = own.director;
    const ai::AssignmentSlot& assigned = director.assignments()[pilot.bot];
    std::optional<pg::ObjectiveDirective> directive;
    if (assigned.objective && assigned.mode != ai::AssignmentMode::None)
        directive = assigned.objective->directive;
    const std::optional<pg::ObjectiveKind> kind =
        directive ? std::optional(directive->kind) : std::nullopt;
    const FinalHangarRunner& runner = own.final_hangar;
    pilot.runner = kind == pg::ObjectiveKind::AttackHangar && runner.active &&
                   runner.side == (pg::hangar_number(directive->hangar) & 1) &&
                   runner.runner == pilot.bot;

    // 4. Mission target point.
    DirectivePlace place;
    if (directive) place = directive_place(arena_, match, *directive);

    // 5. The ship's record must exist (the admitted ship always carries its weapon rig).
    const auto& record = c.physical_ships.ships[p];
    if (!record) return std::unexpected(BotWorldUpdateError::composition());

    // 6. The squad memo belongs to one target.
    if (pilot.structure_attack.memo && (!directive || ai::ObjectiveTarget::from(*directive) !=
                                                          pilot.structure_attack.memo->target)) {
        pilot.structure_attack.memo.reset();
    }

    // 7. Mission synchronisation.
    const ai::BotAssignment assignment =
        directive ? ai::BotAssignment::of(assigned, pilot.bot)
                  : ai::BotAssignment::of(ai::AssignmentSlot{}, pilot.bot);
    if (auto synced = pilot.mission.sync_assignment(assignment); !synced) {
        return std::unexpected(
            BotWorldUpdateError::of(Kind::Mission, ai::to_string(synced.error())));
    }

    // 8, 9. Position and navigation.
    const float x = ship.transform.position.x();
    const float z = ship.transform.position.z();
    if (!std::isfinite(x) || !std::isfinite(z))
        return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
    if (c.navigation_revision == 0) return std::unexpected(BotWorldUpdateError::composition());
    auto view = arena_.navigation(c.navigation_revision);
    if (!view) return std::unexpected(nav_error(view.error()));
    if (auto prepared = pilot.navigator.prepare(*view); !prepared)
        return std::unexpected(nav_error(prepared.error()));

    // 10. Mission observation.
    bool secured = false;
    if (directive && place.point) {
        const bool line_clear =
            pilot.navigator.world_segment_clear(*view, x, z, place.point->x, place.point->z);
        const std::uint32_t elapsed = planning::elapsed_milliseconds(pilot.millisecond_carry);
        const float dx = place.point->x - x;
        const float dz = place.point->z - z;
        const double squared = std::fmax(
            drav_core::math::f64_fma(double(dx), double(dx), double(dz) * double(dz)), 0.0);
        const ai::MissionObservation observation{drav_core::numeric::f64_to_u64_saturating(squared),
                                                 elapsed, place.radius,
                                                 static_cast<std::uint8_t>(line_clear ? 1 : 0)};
        auto observed = pilot.mission.observe(observation);
        if (!observed) {
            return std::unexpected(
                BotWorldUpdateError::of(Kind::Mission, ai::to_string(observed.error())));
        }
        secured = observed->secured;
    }

    // 11. Behaviour classification.
    const std::uint8_t behaviour = behaviour_code(pilot, kind, secured);
    const std::uint8_t behaviour_override = pilot.recovering() ? 0 : 2;

    // 12, 13. Fleet ship and launch pad.
    const auto fleet = slot.bound ? match.fleet().ship_by_handle(slot.fleet_handle) : std::nullopt;
    const std::uint32_t tile = arena_.grid.tile_size;
    if (!fleet || tile == 0 || tile > 65535)
        return std::unexpected(BotWorldUpdateError::composition());
    const auto pad = record->spawn_pad_position;
    if (!arena_.is_launch_point(pad[0], pad[1]))
        return std::unexpected(BotWorldUpdateError::composition());
    if (!exact(pad[0]) || !exact(pad[1]))
        return std::unexpected(BotWorldUpdateError::composition());
    const auto& q = ship.transform.orientation;
    const auto orientation = ai::Orientation::create(q.s(), q.x(), q.y(), q.z());
    const float tile_f = drav_core::numeric::u64_to_f32(tile);
    if (!orientation) return std::unexpected(BotWorldUpdateError::composition());

    // 14. Safety observation.
    ai::BotSafetyObservation safety;
    // A ship handed back away from its pad has no launch lane to clear: steering for the lane
    // in front of that pad would hold it out of everything else (its fights too) until there.
    const float pad_dx = x - drav_core::numeric::i32_to_f32(pad[0]);
    const float pad_dz = z - drav_core::numeric::i32_to_f32(pad[1]);
    safety.launch_context = !handed_over || pad_dx * pad_dx + pad_dz * pad_dz <= tile_f * tile_f;
    safety.orientation = orientation->quaternion();
    safety.pad_x = drav_core::numeric::i32_to_f32(pad[0]);
    safety.pad_z = drav_core::numeric::i32_to_f32(pad[1]);
    safety.grid_width = arena_.grid.width;
    safety.grid_height = arena_.grid.height;
    safety.tile_size = tile;
    safety.mission_key = ai::MissionKey::of(directive ? ai::ObjectiveTarget::from(*directive)
                                                      : ai::ObjectiveTarget::none());
    safety.escalation_cell = tile_f * 4.0F;
    safety.escalation_distance = tile_f * 2.0F;
    safety.escalation_cap = pilot.runner;
    safety.tick = c.player_control.tick();
    safety.x = x;
    safety.z = z;
    safety.window = 60;
    safety.available_energy_milli = fleet->available_energy_milli;
    safety.energy_weight_permille = 150;
    safety.activity_tag = 2;
    safety.behaviour_override = behaviour_override;
    safety.behaviour = behaviour;
    safety.pilot = p;
    auto report = pilot.safety.observe(safety);
    if (!report) {
        return std::unexpected(
            BotWorldUpdateError::of(Kind::Safety, ai::to_string(report.error())));
    }

    // 15. Safety recovery.
    bool replanned = false;
    if (report->effect.kind != ai::kRecoveryNone) {
        auto applied = ai::RecoveryEffectApplier::apply(report->effect, pilot.bot, pilot.navigator,
                                                        pilot.mission, director);
        if (!applied) {
            return std::unexpected(
                BotWorldUpdateError::of(Kind::Mission, ai::to_string(applied.error())));
        }
        if (applied->kind == ai::RecoveryOutcomeKind::Replan) {
            replanned = true;
            director.release_engagement(pilot.bot);
            pilot.engagement.reset();
            pilot.cadence.reset();
            pilot.operator_key = {};
            pilot.operator_hold = 0;
        }
    }
    const ai::SafetyDirective safety_directive = report->directive;

    // 16. Engagement.
    ai::EngagementResult engagement = pilot.engagement.last;
    if (!replanned && !pilot.recovering()) {
        std::array<ai::EngagementContact, kBotSlots> contacts{};
        std::size_t count = 0;
        const std::size_t in_play = std::size_t{2} * (c.player_control.players_per_team() & 0x7f);
        for (std::size_t other = 0; other < in_play; ++other) {
            if (other == p) continue;
            ai::EngagementContact& contact = contacts[count++];
            contact.slot = static_cast<std::uint8_t>(other);
            const auto& other_slot = c.player_control.slot(PlayerId{contact.slot});
            contact.in_control_world = other_slot.has_value();
            if (!other_slot) continue;
            contact.team = team_bit(other_slot->team);
            contact.remote = other_slot->authority == PlayerControlAuthority::Remote;
            if (const ShipGlance& seen = glances_[other]; seen.present) {
                contact.has_snapshot = true;
                contact.active = seen.active;
                contact.x = seen.x;
                contact.z = seen.z;
                contact.vitality_permille = ai::vitality_permille(seen.shield, seen.armor);
            }
        }
        ai::EngagementContext context;
        context.bot = pilot.bot;
        context.team = team;
        context.role = pilot.role;
        context.x = x;
        context.z = z;
        context.contacts = std::span<const ai::EngagementContact>(contacts.data(), count);
        context.grid = arena_.grid;
        context.strategic_tick = match.tick();
        context.control_tick = c.player_control.tick();
        context.own_vitality_permille = ai::vitality_permille(ship.shield, ship.armor);
        context.available_energy_milli = fleet->available_energy_milli;
        context.max_energy_milli = rules.initial_energy_milli;
        engagement_assignment(context, pilot, directive,
                              directive ? assigned.objective->priority : std::uint16_t{0},
                              place.point);
        context.engagement_lock = secured;
        auto updated = pilot.engagement.update(context, director, pilot.mission);
        if (!updated) {
            const auto& e = updated.error();
            switch (e.kind) {
                case ai::EngagementUpdateErrorKind::Composition:
                    return std::unexpected(BotWorldUpdateError::composition());
                case ai::EngagementUpdateErrorKind::NonFinitePoint:
                    return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
                case ai::EngagementUpdateErrorKind::Mission:
                    return std::unexpected(
                        BotWorldUpdateError::of(Kind::Mission, ai::to_string(e.mission)));
                case ai::EngagementUpdateErrorKind::Doctrine:
                    return std::unexpected(BotWorldUpdateError::of(
                        Kind::EngagementDoctrine, "engagement doctrine counter overflowed"));
            }
        }
        engagement = *updated;
    }

    // 17. Projectile threat.
    TacticalContext tactical{c, arena_,     *view,     ship,         p,        team, x,
                             z, engagement, directive, pilot.runner, &glances_};
    const auto threat = evasion::select_threat(tactical);
    if (!threat) return std::unexpected(threat.error());

    // 18. The deployable operator, then the cadence's per-tick flags are cleared.
    const deployables::OperatorInput operator_input{
        match,
        team_of(team),
        fleet,
        directive ? std::optional(ai::ObjectiveTarget::from(*directive)) : std::nullopt,
        pilot.mission.tracker(),
        pilot.structure_attack.snapshot,
        replanned || safety_directive.kind != ai::SafetyDirectiveKind::None ||
            engagement.committed || threat->found || pilot.recovering(),
        x,
        z,
        ship.transform.linear_velocity.x(),
        ship.transform.linear_velocity.z()};
    const bool operator_holds = deployables::prepare_operator(
        pilot.operator_key, pilot.operator_hold, pilot.deployables, operator_input);
    pilot.cadence.begin_tick();

    // 19. Frame.
    auto opened = ai::BotFrame::open(pilot.latch);
    if (!opened) return std::unexpected(executor_error(opened.error()));
    ai::BotFrame frame = std::move(*opened);
    const auto fleet_now = match.fleet().ship_by_handle(slot.fleet_handle);
    if (!fleet_now) return std::unexpected(BotWorldUpdateError::composition());

    // 20. Countermeasure against a rocket about to hit.
    if (auto reacted = react_to_rockets(c, pilot, frame, ship, *fleet_now, slot, team); !reacted) {
        return std::unexpected(reacted.error());
    }

    // 21. Mission navigation.
    if (!replanned && !operator_holds && directive && place.point) {
        ai::NavigationPoint goal = *place.point;
        if (kind == pg::ObjectiveKind::DefendStructure || kind == pg::ObjectiveKind::DefendHangar ||
            kind == pg::ObjectiveKind::ReservePatrol) {
            std::uint16_t socket = directive->socket.value;
            if (kind != pg::ObjectiveKind::DefendStructure)
                socket = match.topology().hangar(directive->hangar).root.value;
            auto patrol = mission_navigation::defence_patrol_target(match, socket, pilot.bot);
            if (!patrol) return std::unexpected(patrol.error());
            if (*patrol) goal = **patrol;
        } else if ((kind == pg::ObjectiveKind::Expand || kind == pg::ObjectiveKind::Recover) &&
                   pilot.execution.kind == BotMissionExecution::Kind::Rejected &&
                   pilot.execution.rejection.kind ==
                       pg::MatchCommandRejectionKind::DeploymentBayBlocked) {
            auto clear = mission_navigation::clear_deployment_goal(match, arena_.grid,
                                                                   directive->socket.value, x, z);
            if (!clear) return std::unexpected(clear.error());
            if (*clear) goal = **clear;
        }
        auto waypoint = pilot.navigator.waypoint(*view, x, z, goal.x, goal.z,
                                                 c.player_control.tick(), kReplanInterval);
        if (!waypoint) return std::unexpected(nav_error(waypoint.error()));
        const float wx = waypoint->x - x;
        const float wz = waypoint->z - z;
        if (std::isfinite(wx) && std::isfinite(wz)) {
            if (const auto steering =
                    ai::PlanarSteering::solve(orientation->quaternion(), wx, wz)) {
                auto claimed =
                    frame.claim_navigation(ai::BotCommandAuthority::StrategicMission,
                                           steering->alignment, steering->lateral, false);
                if (!claimed) return std::unexpected(executor_error(claimed.error()));
            }
        }
    }

    // 22. Mission action, once the mission point is secured.
    if (directive && secured) {
        std::optional<ai::MissionCommand> action;
        if ((kind == pg::ObjectiveKind::Expand || kind == pg::ObjectiveKind::Recover) &&
            directive->socket.value < match.topology().socket_count()) {
            const auto socket_kind = match.topology().socket(directive->socket).kind;
            if (socket_kind != pg::PowerGridSocketKind::HangarRoot) {
                action = ai::MissionCommand::deploy_power_node(
                    socket_kind == pg::PowerGridSocketKind::PowerCore ? 1 : 0,
                    directive->socket.value);
            }
        } else if (kind == pg::ObjectiveKind::AttackHangar && pilot.runner) {
            action = ai::MissionCommand::capture_hangar(
                static_cast<std::uint8_t>(pg::hangar_number(directive->hangar) & 1));
        }
        if (action) {
            auto claimed = frame.claim_mission(ai::BotCommandAuthority::StrategicMission, *action);
            if (!claimed) return std::unexpected(executor_error(claimed.error()));
        }
    }

    // 23. Energy planning.
    const std::int32_t ix = energy_recovery::whole_coordinate(x);
    const std::int32_t iz = energy_recovery::whole_coordinate(z);
    const drav_gameplay::Team own_team = team_of(team);
    const bool inside_field = match.friendly_field(own_team, ix, iz).has_value();
    auto anchor = energy_recovery::select_anchor(match, arena_.grid, own_team, x, z);
    if (!anchor) return std::unexpected(anchor.error());
    std::uint32_t anchor_distance = 0;
    if (*anchor) {
        const double distance = std::sqrt(double((*anchor)->distance_squared));
        anchor_distance = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(drav_core::numeric::f64_to_u64_saturating(distance),
                                    std::numeric_limits<std::uint32_t>::max()));
    }
    const std::uint32_t radius = rules.field_full_radius;
    if (radius == 0) return std::unexpected(BotWorldUpdateError::composition());
    const bool emergency = match.hangar_emergency_supply_active(own_team, ix, iz);
    ai::EnergyPlanInput plan_input;
    plan_input.energy_milli = fleet_now->energy_milli;
    plan_input.capacity_milli = rules.initial_energy_milli;
    plan_input.objective_reserve_base_milli = rules.energy_priority_milli;
    plan_input.anchor_distance_world = anchor_distance;
    plan_input.field_radius_world = radius;
    plan_input.in_friendly_field = inside_field ? 1 : 0;
    plan_input.attack_committed =
        structure_attack_committed(pilot.structure_attack, directive) ? 1 : 0;
    plan_input.emergency_supply = emergency ? 1 : 0;
    const ai::ObjectiveTargetKind objective_kind =
        directive ? ai::ObjectiveTarget::from(*directive).kind : ai::ObjectiveTargetKind::None;
    const auto energy_plan = ai::Planner::energy_plan(objective_kind, plan_input);
    if (!energy_plan) return std::unexpected(BotWorldUpdateError::composition());
    const std::uint32_t energy = fleet_now->energy_milli;
    const auto end_recovery = [&] {
        pilot.recovery_anchor = 255;
        pilot.navigator.reset();
    };
    if (!pilot.recovering()) {
        if (*anchor && *energy_plan) {
            pilot.recovery_threshold = (*energy_plan)->target_energy_milli;
            pilot.recovery_anchor = static_cast<std::uint8_t>((*energy_plan)->reason);
            pilot.navigator.reset();
            if (energy >= pilot.recovery_threshold && inside_field) end_recovery();
        }
    } else {
        if (*anchor && *energy_plan &&
            (*energy_plan)->target_energy_milli > pilot.recovery_threshold) {
            pilot.recovery_threshold = (*energy_plan)->target_energy_milli;
            pilot.recovery_anchor = static_cast<std::uint8_t>((*energy_plan)->reason);
        }
        if (!*anchor || (energy >= pilot.recovery_threshold && inside_field)) end_recovery();
    }

    // 24. One behaviour.
    const auto release = [&](bool keep_evasion) {
        pilot.operator_key = {};
        pilot.operator_hold = 0;
        director.release_engagement(pilot.bot);
        pilot.engagement.reset();
        if (!keep_evasion) pilot.evasion = {};
        pilot.structure_attack.snapshot.reset();
    };
    if (pilot.recovering()) {
        const float near = 0.2F * drav_core::numeric::u64_to_f32(radius);
        std::optional<ai::SteeringSolution> steering;
        if ((*anchor)->distance_squared > near * near) {
            auto waypoint =
                pilot.navigator.waypoint(*view, x, z, (*anchor)->point.x, (*anchor)->point.z,
                                         c.player_control.tick(), kReplanInterval);
            if (!waypoint) return std::unexpected(nav_error(waypoint.error()));
            steering = ai::PlanarSteering::solve(orientation->quaternion(), waypoint->x - x,
                                                 waypoint->z - z);
        }
        auto claimed = frame.claim_navigation_with_weapon_suppression(
            ai::BotCommandAuthority::EnergyRecovery, steering, false);
        if (!claimed) return std::unexpected(executor_error(claimed.error()));
        release(true);
        // A recharging ship still strafes out of a projectile's path: the dodge outranks the
        // recovery's navigation, and without it a ship low on energy never evades at all.
        if (auto dodged = planning::tactical::claim_dodge(frame, tactical, pilot, *threat);
            !dodged) {
            if (dodged.error().kind == Kind::Composition)
                return std::unexpected(
                    BotWorldUpdateError::composition_during("tactical composition"));
            return std::unexpected(dodged.error());
        }
    } else if (replanned) {
        release(false);
    } else if (operator_holds) {
        auto claimed = frame.claim_navigation_with_weapon_suppression(
            ai::BotCommandAuthority::StrategicMission, std::nullopt, false);
        if (!claimed) return std::unexpected(executor_error(claimed.error()));
    } else {
        tactical.own_anchor = &*anchor;
        auto claimed =
            planning::tactical::claim_tactical(frame, director, scratch_, tactical, pilot, *threat);
        if (!claimed) {
            if (claimed.error().kind == Kind::Composition)
                return std::unexpected(
                    BotWorldUpdateError::composition_during("tactical composition"));
            return std::unexpected(claimed.error());
        }
    }

    // 25. Safety claim.
    if (safety_directive.kind != ai::SafetyDirectiveKind::None) {
        const auto authority = safety_directive.kind == ai::SafetyDirectiveKind::CollisionRecovery
                                   ? ai::BotCommandAuthority::CollisionRecovery
                                   : ai::BotCommandAuthority::LaunchSafety;
        auto claimed =
            frame.claim_safety(authority, safety_directive.yaw, safety_directive.translation);
        if (!claimed) return std::unexpected(executor_error(claimed.error()));
    }

    // 26. Finish.
    auto finished = frame.finish();
    if (!finished) return std::unexpected(executor_error(finished.error()));
    const ai::BotCommand command = *finished;
    pilot.cadence.finish_frame(command.trigger);
    pilot.safety.record_command(command);
    if (!match.fleet().ship_by_handle(slot.fleet_handle))
        return std::unexpected(BotWorldUpdateError::composition());
    acceptance::AcceptanceObservation evidence;
    evidence.target =
        directive ? ai::ObjectiveTarget::from(*directive) : ai::ObjectiveTarget::none();
    evidence.committed = pilot.engagement.last.committed;
    evidence.combat_target = pilot.engagement.last.target;
    evidence.recovering = pilot.recovering();
    evidence.repeats = pilot.safety.escalation.repeats;
    evidence.escalations = pilot.safety.escalation.escalations;
    evidence.stall_episodes = pilot.safety.liveness.stall_episodes;
    evidence.launch_clears = pilot.safety.corridor.clear_count;
    evidence.diversions = pilot.mission.diversion_count();
    evidence.diversion_expiries = pilot.mission.diversion_expiries();
    evidence.longest_stall = pilot.safety.liveness.longest_travel_stall;
    evidence.transition_to = pilot.safety.liveness.transition_to;
    evidence.transition_tick = pilot.safety.liveness.last_transition_tick;
    evidence.attack = &pilot.structure_attack.snapshot;
    evidence.available_energy_milli = fleet_now->available_energy_milli;
    evidence.firing_solution = pilot.cadence.active;
    evidence.command = command;
    evidence.x = x;
    evidence.z = z;
    acceptance::record(pilot.acceptance, evidence);

    // 27. Deployable request.
    const auto action = deployables::request(
        pilot.deployables, pilot.operator_key, pilot.operator_hold,
        deployables::RequestInput{match, c.arena.data, c.deployable_control,
                                  slot.bound ? std::optional(slot.fleet_handle) : std::nullopt,
                                  pilot.role, pilot.slot, pilot.bot});

    // 28. Write.
    if (auto written =
            c.player_control.apply_bot_command_with_deployable(PlayerId{p}, command, action);
        !written) {
        return std::unexpected(
            BotWorldUpdateError::of(Kind::Command, drav_runtime::to_string(written.error())));
    }

    // 29. Match command.
    pilot.execution = BotMissionExecution::rejected(pg::MatchCommandRejectionKind::ActorMissing);
    const PlayerControlSlot& written_slot = *c.player_control.slot(PlayerId{p});
    if (written_slot.bound) {
        if (const auto actor = match.fleet().ship_by_handle(written_slot.fleet_handle)) {
            if (command.mission.kind == ai::MissionCommandKind::None) {
                pilot.execution = {};
            } else {
                // The actor text is copied: applying a command may move the fleet's records.
                const drav_core::InlineText<64> actor_id =
                    drav_core::InlineText<64>::from(actor->actor_id)
                        .value_or(drav_core::InlineText<64>{});
                pg::FleetShipSnapshot copy = *actor;
                copy.actor_id = actor_id.as_str();
                pilot.execution =
                    execute_mission_command(c.power_grid_mut, copy, own_team, command.mission);
            }
        }
    }
    return true;
}

}  // namespace drav_runtime::bot_world

// The runtime's answers to the power-grid AI hash and recorder. Where the record leaves a place's
// content to this system, it is filled as follows:
//   ship        slot words: the spawn pad's x and z; value16: materialisation ticks; second flag:
//               materialisation queued; scalars: static damage cooldown, ramming immunity;
//               timers: the slot's 24 ram damage cooldown ticks
//   deployable  placement: supporting node, efficiency; small value: its pause; flag: its
//               collision; second pair: commissioning, charge; third value: capacity; third pair:
//               cooldown, removal; first pair: aim yaw, aim pitch
//   pilot       mission: objective priority, the assignment's revision and score, its demand;
//               6, 7: trigger sequence, mission serial; 9: progress counter; 10: last distance;
//               11: last radius; 12-14: line clear, inside, secured; 15: mission reason;
//               16, 17: diversions, diversion expiries; 18: diversion state; 19: diversion timer;
//               20: mission events; 25: liveness reports; energy recovery: its threshold;
//               31-33: flare reaction key (while tracking), first seen, delay; 34-36: tracked
//               threat (while tracking), dodge end, reaction delay; projectile evasion: the
//               dodged threat; 38-40: evasion first seen, next evaluation, dodges; 44: assignment
//               kinds; 45: launch clears; 68: largest squared distance from the first position
#include "drav_runtime/power_grid_ai_runtime_source.h"
#include "world_helpers.h"

#include "drav_core/bits.h"
#include "drav_runtime/bot_world.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/decoy_flare_world.h"
#include "drav_runtime/evidence_analysis.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
namespace ai = drav_simulation_ai;

// Lives at namespace scope because arena_gameplay_sha256 returns a reference, which must stay
// valid after the call when there is no arena.
constexpr drav_core::sha256::Digest kNoArena{};

// Team number 0 becomes A and any other number becomes B.
PowerGridAiTeamCode code(pg::Team team) {
    return pg::team_number(team) == 0 ? PowerGridAiTeamCode::A : PowerGridAiTeamCode::B;
}

// An empty team becomes None, which the recorder's team_index turns into no index, so such entries
// are skipped.
PowerGridAiTeamCode code(const std::optional<pg::Team>& team) {
    return team ? code(*team) : PowerGridAiTeamCode::None;
}

using detail::add_sat;

// Gives each objective kind one bit so that the recorder can merge them into a mask. Both defend
// kinds share 0x02. The recorder turns the bit back into an ordinal by its position: AttackHangar,
// 0x10, becomes 4.
std::uint8_t objective_bit(pg::ObjectiveKind kind) {
    switch (kind) {
        case pg::ObjectiveKind::Expand:
            return 0x01;
        case pg::ObjectiveKind::DefendStructure:
        case pg::ObjectiveKind::DefendHangar:
            return 0x02;
        case pg::ObjectiveKind::Cut:
            return 0x04;
        case pg::ObjectiveKind::Recover:
            return 0x08;
        case pg::ObjectiveKind::AttackHangar:
            return 0x10;
        case pg::ObjectiveKind::ReservePatrol:
            return 0x20;
    }
    // Reached only for a value outside the enumeration; adding no bit leaves a mask unchanged.
    return 0;
}

// The player whose control slot flies the fleet actor; the handle itself when no slot does.
std::uint8_t player_of(const AuthoritativePlayerControlWorld& controls, pg::ActorHandle handle) {
    // Scans from player 0 upward, so the lowest matching slot wins. Slots that are empty or not
    // bound are passed over, even if their stored handle matches.
    for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
        const auto& slot = controls.slot(drav_gameplay::PlayerId{p});
        if (slot && slot->bound && slot->fleet_handle == handle) return p;
    }
    return handle.value;
}

// Keeps the bit pattern of a signed value, so -1 becomes 0xFFFFFFFF and the sign can be recovered
// from the record.
std::uint32_t bits(std::int32_t v) {
    return drav_core::bit_cast<std::uint32_t>(v);
}

}  // namespace

namespace evidence_analysis {

// An absent world gives no counts at all, which is distinct from a world whose counts are zero.
// Launches and impacts derive from the journals' next sequence numbers, not from the number of
// entries they hold.
std::optional<PlasmaAcceptanceCounts> plasma_counts(
    const std::optional<AuthoritativePlasmaWeaponWorld>& world) {
    if (!world) return std::nullopt;
    PlasmaAcceptanceCounts counts;
    counts.launches = evidence_analysis::journal_count(world->launches.next_sequence());
    counts.impacts = evidence_analysis::journal_count(world->impacts.next_sequence());
    counts.live = world->pool.live_count();
    // Counts players whose flag is set at this moment, not exhaustion events, so the same player
    // counts again on each call while the flag stands.
    for (const auto& player : world->players)
        if (player && player->pool_exhausted) ++counts.pool_exhaustions;
    return counts;
}

// Works like plasma_counts, with detonations in the place of impacts; the recorder adds the two
// together as projectile hits.
std::optional<GuidedAcceptanceCounts> guided_counts(
    const std::optional<AuthoritativeGuidedWeaponWorld>& world) {
    if (!world) return std::nullopt;
    GuidedAcceptanceCounts counts;
    counts.launches = evidence_analysis::journal_count(world->launches.next_sequence());
    counts.detonations = evidence_analysis::journal_count(world->detonations.next_sequence());
    counts.live = world->pool.live_count();
    for (const auto& player : world->players)
        if (player && player->pool_exhausted) ++counts.pool_exhaustions;
    return counts;
}

// Flares have no exhaustion flag to read here, so exhaustion is inferred from each player's last
// rejection.
std::optional<DecoyFlareAcceptanceCounts> flare_counts(
    const std::optional<AuthoritativeDecoyFlareWorld>& world) {
    if (!world) return std::nullopt;
    DecoyFlareAcceptanceCounts counts;
    counts.launches = evidence_analysis::journal_count(world->launches.next_sequence());
    counts.live = world->pool.live_count();
    for (const auto& player : world->players) {
        // Only the latest rejection is looked at: a player stops counting once a rejection of
        // another kind replaces it.
        if (player && player->last_rejection &&
            player->last_rejection->kind == DecoyFlareLaunchRejection::Kind::PoolExhausted)
            ++counts.pool_exhaustions;
    }
    return counts;
}

// Sums over the players present, and the sum stops at the 64-bit maximum rather than wrapping. The
// recorder subtracts its baseline from the total and compares the result with its own event tally.
std::optional<std::uint64_t> combat_eliminations(
    const std::optional<AuthoritativeCombatWorld>& world) {
    if (!world) return std::nullopt;
    std::uint64_t sum = 0;
    for (const auto& player : world->players)
        if (player) sum = add_sat(sum, player->eliminations);
    return sum;
}

}  // namespace evidence_analysis

// Succeeds only when the match, the player controls and the physical ships exist. The other
// methods dereference these three without checking, so they must stay in place for as long as the
// source is used. The bot world, the arena and the weapon worlds are optional and are tested where
// they are read.
std::optional<RuntimePowerGridAiSource> RuntimePowerGridAiSource::of(const DravRuntime& runtime) {
    if (!runtime.power_grid_match || !runtime.player_control_world || !runtime.physical_ship_world)
        return std::nullopt;
    return RuntimePowerGridAiSource(runtime);
}

const drav_core::sha256::Digest& RuntimePowerGridAiSource::arena_gameplay_sha256() const {
    return runtime_->arena ? runtime_->arena->source_gameplay_sha256 : kNoArena;
}

// The view borrows the arena's text, so it must not be kept beyond the arena's lifetime. Without
// an arena it is empty.
std::string_view RuntimePowerGridAiSource::arena_id() const {
    return runtime_->arena ? std::string_view(runtime_->arena->arena_id) : std::string_view();
}

// Reads the match-wide state in one go. The recorder uses the tick from here as the checkpoint's
// strategic tick, separate from its own observed tick count.
PowerGridAiMatchHeader RuntimePowerGridAiSource::match_header() const {
    const pg::PowerGridMatch& match = *runtime_->power_grid_match;
    PowerGridAiMatchHeader header;
    header.tick = match.tick();
    header.last_command_sequence = match.last_command_sequence();
    header.ended = match.complete();
    header.winner = code(match.winner());
    header.territory_owner = code(match.territory_owner());
    header.team_a_score_milli = match.team_score_milli(pg::Team::A);
    header.team_b_score_milli = match.team_score_milli(pg::Team::B);
    return header;
}

std::uint32_t RuntimePowerGridAiSource::socket_count() const {
    return static_cast<std::uint32_t>(runtime_->power_grid_match->topology().socket_count());
}

// An index past the last socket yields nothing instead of reading out of range.
std::optional<PowerGridAiSocketRecord> RuntimePowerGridAiSource::socket(std::uint32_t index) const {
    const auto sockets = runtime_->power_grid_match->network().sockets();
    if (index >= sockets.size()) return std::nullopt;
    const pg::SocketState& s = sockets[index];
    PowerGridAiSocketRecord r;
    r.owner = code(s.owner);
    // Shifted by one so that 0 can mean an empty socket: the structure with enumeration value 0 is
    // recorded as 1.
    r.structure = s.structure
                      ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(*s.structure) + 1)
                      : std::uint8_t{0};
    r.construction_permille = s.construction_permille;
    r.health = s.health;
    r.powered = s.powered;
    r.relay_shield_eligible = s.relay_shield_eligible;
    r.relay_shield_health = s.relay_shield_health;
    r.relay_shield_reboot_ticks = s.relay_shield_reboot_ticks;
    r.relay_shield_recharge_delay_ticks = s.relay_shield_recharge_delay_ticks;
    // Written only when a supporting socket exists; otherwise the record keeps its default.
    if (s.relay_shield_support) r.relay_shield_support_socket = s.relay_shield_support->value;
    return r;
}

std::uint32_t RuntimePowerGridAiSource::edge_count() const {
    return static_cast<std::uint32_t>(runtime_->power_grid_match->topology().edge_count());
}

// The two layers differ in meaning: no value says the edge does not exist, false says it exists
// but is inactive.
std::optional<bool> RuntimePowerGridAiSource::edge_active(std::uint32_t index) const {
    const auto edges = runtime_->power_grid_match->network().edge_active();
    if (index >= edges.size()) return std::nullopt;
    // The stored flags are numbers, so anything other than zero counts as active.
    return edges[index] != 0;
}

PowerGridAiHangarRecord RuntimePowerGridAiSource::hangar(std::uint8_t index) const {
    const pg::PowerGridMatch& match = *runtime_->power_grid_match;
    // Only the lowest bit selects the side, so index 2 reads the same hangar as 0 and no index is
    // out of range.
    const pg::PhysicalSide side = pg::hangar_at(index & 1U);
    const pg::HangarState& state = match.network().hangar(side);
    const pg::HangarCaptureView capture = match.capture(side);
    // Joins two sources: owner and health come from the network, the capturing team and its
    // progress from the match. The order has to follow the fields of the record.
    return {code(state.owner), state.health, code(capture.team), capture.progress_ticks};
}

std::uint32_t RuntimePowerGridAiSource::required_capture_ticks() const {
    // At least 1, because the recorder divides capture progress by this value.
    return std::max<std::uint32_t>(runtime_->power_grid_match->rules().capture_ticks, 1);
}

std::uint64_t RuntimePowerGridAiSource::deployable_field_ticks() const {
    return runtime_->power_grid_match->deployables().advance_counter();
}

// A slot beyond the field and an empty slot give the same answer, so callers can walk a fixed
// range of slots and skip the gaps, as the recorder does.
std::optional<PowerGridAiDeployableRecord> RuntimePowerGridAiSource::deployable(
    std::uint8_t slot) const {
    const pg::DeployableField& field = runtime_->power_grid_match->deployables();
    const auto slots = field.slots();
    if (slot >= slots.size() || !slots[slot]) return std::nullopt;
    // The snapshot needs the field's rules as well as the slot, so both are read from the same
    // field.
    const pg::DeployableSnapshot s = slots[slot]->snapshot(field.rules());
    PowerGridAiDeployableRecord r;
    r.id = s.id.value;
    // The deployable names its operator by fleet handle; this converts the handle to a player
    // number where a bound slot flies it.
    r.operator_player = player_of(*runtime_->player_control_world, s.operator_handle);
    r.team = code(s.team);
    r.configuration = static_cast<std::uint8_t>(s.configuration);
    // Signed coordinates and yaw travel as raw 32-bit patterns, so negative values survive
    // unchanged.
    r.pose = {bits(s.position.x), bits(s.position.y), bits(s.position.z), bits(s.yaw)};
    r.placement = {s.supporting_node.value, s.efficiency};
    r.phase = static_cast<std::uint8_t>(s.lifecycle);
    // Written only while a pause is present; without one the record's default stands.
    if (s.pause) r.small_value = static_cast<std::uint8_t>(*s.pause);
    r.fabrication_progress_ticks = s.fabrication;
    r.fabrication_required_ticks = s.fabrication_required;
    r.health = s.health;
    r.maximum_health = s.maximum_health;
    r.flag = s.collision;
    r.second_pair = {s.commissioning, s.charge};
    r.third_value = s.capacity;
    r.third_pair = {s.cooldown, s.removal};
    // The first number tells which of the other two is meaningful: 1 goes with a ship handle in
    // the second, 2 with a deployable id in the third. The recorder treats any kind other than 0
    // as targeted.
    if (s.target) {
        if (s.target->kind == pg::DeployableWeaponTarget::Kind::Ship)
            r.target = {1, s.target->ship.value, 0};
        else
            r.target = {2, 0, s.target->deployable.value};
    }
    r.first_pair = {bits(s.aim_yaw), bits(s.aim_pitch)};
    r.fire_sequence = s.fire_sequence;
    return r;
}

std::uint32_t RuntimePowerGridAiSource::fleet_size() const {
    return static_cast<std::uint32_t>(runtime_->power_grid_match->fleet().size());
}

// The index is not checked, so it must be below fleet_size(). The values come from a snapshot of
// the ship, not from the live entry.
PowerGridAiFleetShipRecord RuntimePowerGridAiSource::fleet_ship(std::uint32_t index) const {
    const pg::PowerGridFleet& fleet = runtime_->power_grid_match->fleet();
    const pg::FleetShipSnapshot s = fleet.snapshot_for(fleet.ships()[index]);
    PowerGridAiFleetShipRecord r;
    r.actor_id = s.actor_id;
    r.actor_handle = s.handle.value;
    r.team = code(s.team);
    r.world_x = s.position.x;
    r.world_z = s.position.z;
    // Total and reserved energy are passed on separately here, whereas slot_fleet_ship reports the
    // difference.
    r.energy_milli = s.energy_milli;
    r.reserved_energy_milli = s.reserved_energy_milli;
    r.alive = s.active;
    r.respawn_ticks_remaining = s.respawn_ticks_remaining;
    r.ordnance_cell_charge_milli = s.ordnance_cells;
    r.guided_launch_cadence_ticks_remaining = s.guided_launch_cadence_ticks_remaining;
    r.decoy_flare_recovery_ticks_remaining = s.decoy_flare_recovery_ticks_remaining;
    return r;
}

std::uint32_t RuntimePowerGridAiSource::event_count() const {
    return static_cast<std::uint32_t>(runtime_->power_grid_match->events().size());
}

// The index is not checked, so it must be below event_count(), and the list must not change
// between the two calls.
PowerGridAiEventRecord RuntimePowerGridAiSource::event(std::uint32_t index) const {
    const pg::MatchEvent& e = runtime_->power_grid_match->events()[index];
    PowerGridAiEventRecord r;
    r.tick = e.tick;
    r.sequence = e.sequence;
    // The recorder switches on this number, so renumbering the match's event kinds would shift its
    // tallies without a compile error.
    r.kind = static_cast<std::uint8_t>(e.kind);
    r.team = code(e.team);
    // Events without an actor keep the record's default.
    if (e.actor) r.actor = e.actor->value;
    r.absorbed_damage = e.absorbed_damage;
    return r;
}

// Empty when the player is out of range, has no ship, or has no snapshot. The recorder's start()
// waits on an empty result, while later in a run it is an error.
std::optional<PowerGridAiShipRecord> RuntimePowerGridAiSource::physical_ship(
    std::uint8_t player) const {
    const AuthoritativePhysicalShipWorld& world = *runtime_->physical_ship_world;
    if (player >= world.ships.size() || !world.ships[player]) return std::nullopt;
    const auto snapshot = world.snapshot(player);
    if (!snapshot) return std::nullopt;
    // Most values come from the snapshot, but the spawn pad and the ram cooldowns are read from
    // the slot itself.
    const PhysicalPlayerShip& slot = *world.ships[player];
    const drav_host_api::PhysicsTransform& t = snapshot->transform;
    PowerGridAiShipRecord r;
    r.active = snapshot->active;
    // The pad position has two ground coordinates, so index 1 is z here, unlike the three-part
    // position below.
    r.slot_words = {bits(slot.spawn_pad_position[0]), bits(slot.spawn_pad_position[1])};
    r.position = {t.position.x(), t.position.y(), t.position.z()};
    // The scalar part of the quaternion goes last, after x, y and z.
    r.orientation = {t.orientation.x(), t.orientation.y(), t.orientation.z(), t.orientation.s()};
    r.linear_velocity = {t.linear_velocity.x(), t.linear_velocity.y(), t.linear_velocity.z()};
    r.shield = snapshot->shield;
    r.armour = snapshot->armor;
    r.value16 = snapshot->materialization_elapsed_ticks;
    r.second_flag = snapshot->materialization_queued;
    r.scalars = {snapshot->static_damage_cooldown_remaining, snapshot->ramming_immunity_remaining};
    r.timer_ticks = slot.ram_damage_cooldowns;
    return r;
}

// Gathers the four tallies afresh on each call. A missing world is passed on as an empty value, so
// the combining function can tell it from a zero count. The totals run from the worlds' own start;
// the recorder removes its baseline.
PowerGridAiWeaponCounts RuntimePowerGridAiSource::weapon_counts() const {
    return evidence_analysis::weapon_counts(
        evidence_analysis::plasma_counts(runtime_->plasma_weapon_world),
        evidence_analysis::guided_counts(runtime_->guided_weapon_world),
        evidence_analysis::flare_counts(runtime_->decoy_flare_world),
        evidence_analysis::combat_eliminations(runtime_->combat_world));
}

std::array<std::uint64_t, 2> RuntimePowerGridAiSource::director_capacity_signatures() const {
    // Without a bot world both teams get a signature of zero.
    if (!runtime_->bot_world) return {};
    return runtime_->bot_world->snapshot().capacity_signatures;
}

// Flattens the bot's snapshot into the numbered places of the record. Returns nothing when there
// is no bot world, the pilot is out of range, or the slot has no snapshot; after the start the
// recorder reports that as a missing pilot.
std::optional<PowerGridAiPilotRecord> RuntimePowerGridAiSource::pilot(std::uint8_t pilot) const {
    if (!runtime_->bot_world || pilot >= bot_world::kBotSlots) return std::nullopt;
    const auto snapshot = runtime_->bot_world->pilot_snapshot(pilot);
    if (!snapshot) return std::nullopt;
    const bot_world::BotPilotSnapshot& s = *snapshot;
    // These references point into the local snapshot, so they are good only within this function;
    // the record receives copies.
    const ai::MissionTracker& tracker = s.mission.tracker();
    const ai::ActivityLiveness& liveness = s.safety.liveness;
    const bot_world::planning::LedgerCounters& c = s.ledger;

    PowerGridAiPilotRecord r;
    r.player_slot = s.slot;
    r.role = static_cast<std::uint8_t>(s.role);
    // With mode None the mission stays empty, which the recorder shows as ordinal 8 and leaves out
    // of the objective mask.
    if (s.assignment.mode != ai::AssignmentMode::None) {
        PowerGridAiMissionAssignment m;
        // An assignment may stand without an objective; priority and objective bit then keep their
        // defaults while revision, score and demand are still recorded.
        if (s.assignment.objective) {
            m.value16 = s.assignment.objective->priority;
            m.objective_bit = objective_bit(s.assignment.objective->directive.kind);
        }
        m.value64 = {s.assignment.revision, static_cast<std::uint64_t>(s.assignment.score)};
        m.value8 = s.assignment.demand;
        r.mission = m;
    }
    // A target is reported only while the pilot is committed to it; otherwise the field stays
    // empty.
    if (s.combat_committed) r.combat_target = s.combat_target;
    r.engagement_mode = static_cast<std::uint8_t>(s.doctrine);
    r.place6_7 = {s.trigger_sequence, tracker.mission_serial};
    r.mission_phase = static_cast<std::uint8_t>(tracker.phase);
    r.place9 = tracker.progress_counter;
    r.place10 = tracker.last_distance;
    r.place11 = tracker.last_radius;
    r.place12_14 = {tracker.line_clear, tracker.inside, tracker.secured};
    r.place15 = tracker.reason;
    r.place16_17 = {s.mission.diversion_count(), s.mission.diversion_expiries()};
    r.place18 = static_cast<std::uint8_t>(s.mission.diversion_state());
    r.place19 = s.mission.diversion_timer_ms();
    r.place20 = tracker.mission_events;
    r.stationary_ticks = liveness.stationary_ticks;
    // The record's unexplained values are fed by the travel stall tracking: current stall, longest
    // stall and number of episodes.
    r.unexplained_ticks = liveness.travel_stall_ticks;
    r.maximum_unexplained_ticks = liveness.longest_travel_stall;
    r.unexplained_events = liveness.stall_episodes;
    r.place25 = liveness.reports;
    // All three come from one escalation state: its repeats, its escalations and its current
    // level.
    r.route_invalidations = s.safety.escalation.repeats;
    r.mission_replans = s.safety.escalation.escalations;
    r.stuck_episode = s.safety.escalation.level;
    // An anchor of 255 means none is chosen, and the recovery threshold is then left out.
    if (s.recovery_anchor != 255) r.energy_recovery = s.recovery_threshold;
    // Both this and the budget inside it are optional, so an attack can be recorded without a
    // budget.
    if (s.structure_attack) {
        const bot_world::BotStructureAttackSnapshot& a = *s.structure_attack;
        PowerGridAiStructureAttack attack;
        attack.decision = static_cast<std::uint8_t>(a.decision);
        attack.lane_reached = a.lane_reached;
        attack.friendly_blocked = a.friendly_blocked;
        attack.capture_runner = a.capture_runner;
        if (a.budget) {
            const ai::AttackBudgetPlan& b = *a.budget;
            // Filled by position, so these values must stay in the order of the fields in
            // PowerGridAiAttackBudget. Swapping two of the same type would still compile and put
            // wrong numbers in the record.
            attack.budget = PowerGridAiAttackBudget{b.standoff_distance_world,
                                                    b.target_distance_world,
                                                    b.fallback_distance_world,
                                                    b.hostile_envelope_count,
                                                    b.planned_drain_per_tick_milli,
                                                    b.required_commit_energy_milli,
                                                    b.required_sortie_energy_milli,
                                                    b.retreat_energy_milli,
                                                    b.projected_energy_after_return_milli};
        }
        r.structure_attack = attack;
    }
    // The key is recorded only while tracking, whereas the first-seen time and delay below are
    // copied in either case.
    if (s.flare.tracking != 0) r.place31 = s.flare.key;
    r.place32 = s.flare.first_seen;
    r.place33 = s.flare.delay;
    // Copied without a check, so outside tracking it shows whatever the flare state still holds.
    if (s.evasion.tracking != 0) r.place34 = s.evasion.tracked_threat;
    r.place35 = s.evasion.dodge_end;
    r.place36 = s.evasion.reaction_delay;
    // A dodge side of 2 leaves the evaded threat empty; any other side records it.
    if (s.evasion.dodge_side != 2) r.projectile_evasion = s.evasion.dodge_threat;
    r.place38_40 = {s.evasion.first_seen, s.evasion.next_evaluation, s.evasion.dodge_count};
    r.final_hangar_finisher = s.final_hangar_runner ? 1 : 0;
    // The recorder takes the difference of this and the movement ticks from its baseline to decide
    // whether a bot was updated and moved.
    r.controller_updates = c.ticks;
    r.movement_ticks = c.movement_request_ticks;
    r.place44 = c.assignment_kinds;
    r.place45 = c.launch_clears;
    // The order is a contract with the recorder, which reads these by index. commitments_begun
    // sits at place 7 and becomes the target acquisitions; the entries after it feed counters one
    // lower, so assignment_changes at place 8 feeds counter 7. longest_stall is a maximum, the
    // others are running totals. Inserting or moving an entry shifts every later one.
    r.running = {c.stuck_recovery_entries,
                 c.route_reroutes,
                 c.mission_replans,
                 c.stall_episodes,
                 c.longest_stall,
                 c.energy_recovery_starts,
                 c.energy_recovery_completions,
                 c.commitments_begun,
                 c.assignment_changes,
                 c.diversions,
                 c.diversion_expiries,
                 c.commitment_changes,
                 c.budget_evaluations,
                 c.withdrawals,
                 c.resumes,
                 c.stage_ticks,
                 c.lane_reached_ticks,
                 c.hostile_pressure_ticks,
                 c.firing_solution_ticks,
                 c.plasma_hold_ticks,
                 c.power_starved_ticks};
    // Zero has a special role in the recorder, which ignores it as a retreat energy.
    r.attack_retreat_energy_milli = c.lowest_withdrawal_energy_milli;
    r.place68 = c.largest_distance_squared;
    return r;
}

PowerGridAiBotWorldRecord RuntimePowerGridAiSource::bot_world() const {
    // Returns a default record instead of an error, so callers have to look at the pilot count, as
    // start() does first.
    if (!runtime_->bot_world) return {};
    const bot_world::BotWorldSnapshot s = runtime_->bot_world->snapshot();
    PowerGridAiBotWorldRecord r;
    r.pilots = s.active_pilots;
    r.seed = s.seed;
    r.cut_targets = s.cut_targets;
    r.stalled_cut_targets = s.stalled_cut_targets;
    // The two-element lists below are indexed by team, A first, which is how the recorder copies
    // them into its team evidence.
    r.plans = s.plan_revisions;
    r.capacity_signatures = s.capacity_signatures;
    r.cut_progress_units = s.cut_progress_units;
    r.assignments = s.assignment_counts;
    r.cut_damage_accepted = s.cut_damage_accepted;
    r.capacity_violations = s.capacity_violations;
    return r;
}

std::uint8_t RuntimePowerGridAiSource::players_per_team() const {
    return runtime_->player_control_world->players_per_team();
}

bool RuntimePowerGridAiSource::slot_bot_owned(std::uint8_t slot) const {
    // Slots out of range, empty, or under another authority all answer false, and a single false
    // keeps the recorder from starting.
    if (slot >= kPowerGridAiPlayers) return false;
    const auto& s = runtime_->player_control_world->slot(drav_gameplay::PlayerId{slot});
    return s && s->authority == PlayerControlAuthority::Bot;
}

// Goes from player slot to fleet handle to ship and gives up at the first missing link: slot out
// of range, empty or unbound, or no ship with that handle. During a checkpoint the recorder turns
// this into an error.
std::optional<PowerGridAiFleetRow> RuntimePowerGridAiSource::slot_fleet_ship(
    std::uint8_t slot) const {
    if (slot >= kPowerGridAiPlayers) return std::nullopt;
    const auto& s = runtime_->player_control_world->slot(drav_gameplay::PlayerId{slot});
    if (!s || !s->bound) return std::nullopt;
    const auto ship = runtime_->power_grid_match->fleet().ship_by_handle(s->fleet_handle);
    if (!ship) return std::nullopt;
    PowerGridAiFleetRow row;
    // Reports the energy that is free to spend: 5000 with 1200 reserved gives 3800. If the reserve
    // exceeds the total, the result is 0 instead of an underflow.
    row.energy_milli = ship->energy_milli > ship->reserved_energy_milli
                           ? ship->energy_milli - ship->reserved_energy_milli
                           : 0;
    // The fleet position has no height, so the middle coordinate is fixed at 0.
    row.position = {static_cast<float>(ship->position.x), 0.0F,
                    static_cast<float>(ship->position.z)};
    return row;
}

std::int32_t RuntimePowerGridAiSource::mission_target(std::uint8_t pilot) const {
    // -1 stands for no target when there is no bot world, the pilot is out of range, or it has no
    // snapshot.
    if (!runtime_->bot_world || pilot >= bot_world::kBotSlots) return -1;
    const auto snapshot = runtime_->bot_world->pilot_snapshot(pilot);
    if (!snapshot) return -1;
    // The target is derived through the liveness snapshot, so the evidence shows the same target
    // that view does.
    return bot_world::BotLivenessSnapshot::from(*snapshot).target;
}

}  // namespace drav_runtime

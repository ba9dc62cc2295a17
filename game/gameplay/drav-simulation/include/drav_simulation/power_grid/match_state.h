/*
 * Ties the socket network, the fleet and the deployable field together under one set of rules, so
 * that an action touching several of them is decided in one place. A match starts from create;
 * after that, operations that can be refused return their refusal as a value, and what happened is
 * kept in a ring of events. The tick steps share scratch members, such as the service samples and
 * the gathered field points, which have to be filled before the steps that read them.
 */
#pragma once
// The authoritative state of one power-grid match: network (with the topology), fleet,
// deployables, hangar captures, tactical designations, scores, outcome and event log. It changes
// only through sequenced commands, the strategic tick and the combat, ordnance and deployable
// operations.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "drav_simulation/power_grid/commands.h"
#include "drav_simulation/power_grid/deployable/field.h"
#include "drav_simulation/power_grid/field_queries.h"
#include "drav_simulation/power_grid/fleet.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/power_grid/match_events.h"
#include "drav_simulation/power_grid/network.h"
#include "drav_simulation/power_grid/objectives.h"
#include "drav_simulation/power_grid/rules.h"
#include "drav_simulation/power_grid/topology.h"

namespace drav_simulation::power_grid {

// Holds no hangar of its own: the position in captures_ tells which side it belongs to.
struct HangarCaptureState {
    std::uint32_t progress_ticks = 0;
    std::optional<Team> team{};
    bool active = false;
    ActorHandle actor{};
    friend bool operator==(const HangarCaptureState&, const HangarCaptureState&) = default;
};

// A copy for readers, which adds the hangar and the progress in thousandths to the raw capture
// state. Being a value, it does not follow later ticks.
struct HangarCaptureView {
    std::uint32_t progress_ticks = 0;
    std::uint16_t progress_permille = 0;
    std::optional<Team> team{};
    bool active = false;
    ActorHandle actor{};
    PhysicalSide hangar = PhysicalSide::A;
    friend bool operator==(const HangarCaptureView&, const HangarCaptureView&) = default;
};

// A team's timeout standing; fields in their order of comparison.
struct TeamStanding {
    // A later field matters only when all the fields before it tie: two teams level on health are
    // split by defence, and power cores count only if defence is level too. Only equality is
    // defined here, so code that ranks standings must keep to this order itself.
    std::uint64_t owned_hangar_health = 0;
    std::uint8_t owned_hangar_defence = 0;
    std::uint64_t power_cores = 0;
    std::uint64_t powered_sockets = 0;
    std::int64_t score_milli = 0;
    std::uint64_t active_ships = 0;
    friend bool operator==(const TeamStanding&, const TeamStanding&) = default;
};

struct TacticalDesignation {
    std::optional<std::int32_t> request_revision{};
    std::uint64_t issued_tick = 0;
    // Test this before reading socket: in an empty designation the socket is a default index,
    // which cannot be told from a real one.
    bool designated = false;
    SocketIndex socket{};
    std::optional<ActorHandle> issuer{};
    Team team = Team::A;
    friend bool operator==(const TacticalDesignation&, const TacticalDesignation&) = default;
};

enum class TacticalDesignationRejection : std::uint8_t {
    ActorMissing = 0,
    ActorInactive = 1,
    ActorTeamMismatch = 2,
    RevisionConflict = 3,
    TargetInvalid = 4,
    TargetNotHostile = 5,
    TargetUnavailable = 6,
    OutOfRange = 7,
};

std::string_view to_debug_string(TacticalDesignationRejection rejection);

// Holds the balances on both sides of the reward, so the gain is after minus before: energy going
// from 900 to 1000 is a gain of 100 milli-units.
struct EliminationReward {
    std::int64_t score_before_milli = 0;
    std::int64_t score_after_milli = 0;
    std::uint32_t energy_before_milli = 0;
    std::uint32_t energy_after_milli = 0;
    ActorHandle eliminator{};
    Team team = Team::A;
    friend bool operator==(const EliminationReward&, const EliminationReward&) = default;
};

// The refusal of a match ordnance gate: the fleet's own rejection, or the match having ended.
template <class FleetRejection>
struct OrdnanceGateRejection {
    std::optional<FleetRejection> fleet;  // none: the match is complete

    // The empty optional is itself the mark of a finished match, so no separate flag can disagree
    // with the fleet's rejection.
    static constexpr OrdnanceGateRejection match_complete() { return {}; }
    static constexpr OrdnanceGateRejection of(FleetRejection rejection) { return {rejection}; }
    bool is_match_complete() const { return !fleet.has_value(); }
    friend bool operator==(const OrdnanceGateRejection&, const OrdnanceGateRejection&) = default;
};

using GuidedLaunchGateRejection = OrdnanceGateRejection<GuidedLaunchRejection>;
using DecoyFlareGateRejection = OrdnanceGateRejection<DecoyFlareRejection>;

// One pair of the runtime's deployable collision report.
struct DeployableCollision {
    DeployableId deployable{};
    // Starts as false, so a pair whose result was not filled in reads as overlapping a ship.
    bool clear = false;  // the footprint overlaps no ship
};

inline constexpr std::size_t kMaxDeployableCollisions = 36;

// The admission of a placement: an efficiency, or the constraint that refuses it.
struct DeployableAdmission {
    std::uint16_t efficiency = 0;
    // Decide by this field and not by the efficiency: a default admission has no constraint and an
    // efficiency of 0, so the number alone does not show a refusal.
    DeployablePlacementConstraint constraint = DeployablePlacementConstraint::None;
    friend bool operator==(const DeployableAdmission&, const DeployableAdmission&) = default;
};

// State is keyed in two ways that must not be mixed: scores and designations by team, captures and
// staging cursors by physical hangar. hangar_of_team leads from the first key to the second. The
// accessors that return references lend the match's own members, so later changes show through
// them and they must not outlive the match.
class PowerGridMatch {
  public:
    // A factory, since a constructor could not return a MatchCreateError. The capacity needs an
    // upper limit because the ready handles and the spent energy live in arrays of
    // kMaxFleetCapacity entries.
    static std::expected<PowerGridMatch, MatchCreateError> create(PowerGridTopology topology,
                                                                  const PowerGridRules& rules,
                                                                  SideAssignment side_assignment,
                                                                  std::size_t fleet_capacity);

    // --- state ---
    MatchEventRuns events() const;
    std::uint64_t tick() const { return tick_; }
    std::uint64_t last_command_sequence() const { return last_command_sequence_; }
    std::int64_t team_score_milli(Team team) const { return team_score_milli_[team_number(team)]; }
    bool complete() const { return complete_; }
    std::optional<Team> winner() const { return winner_; }
    std::optional<VictoryReason> victory_reason() const { return victory_reason_; }
    std::optional<Team> territory_owner() const { return territory_owner_; }
    const PowerGridNetwork& network() const { return network_; }
    // Read through the network, as the side assignment is, so the match keeps no second copy that
    // could drift apart.
    const PowerGridTopology& topology() const { return network_.topology(); }
    const PowerGridFleet& fleet() const { return fleet_; }
    const DeployableField& deployables() const { return deployables_; }
    const TacticalDesignation& designation(Team team) const {
        return designations_[team_number(team)];
    }
    const HangarCaptureState& capture_state(PhysicalSide hangar) const {
        return captures_[hangar_number(hangar)];
    }
    // The match's own copy; the network stores another, so a change made to one would not reach
    // the other.
    const PowerGridRules& rules() const { return rules_; }
    SideAssignment side_assignment() const { return network_.side_assignment(); }
    std::uint64_t staging_cursor(PhysicalSide hangar) const {
        return staging_cursor_[hangar_number(hangar)];
    }
    // Energy a ship has spent on flight, weapons and ordnance, saturating.
    std::uint64_t spent_energy_milli(ActorHandle handle) const;
    // Depends on the side assignment alone, so the answer stays the same when a hangar changes
    // owner. For who holds a hangar now, read the owner in the network's hangar state.
    PhysicalSide hangar_of_team(Team team) const { return hangar_of(team, side_assignment()); }
    // For socket staging: the network's direct mutators.
    PowerGridNetwork& network_mut() { return network_; }
    // Forwards of the network's socket staging operations.
    std::expected<StagedSocketState, NetworkMutationError> stage_damage_warning(
        SocketIndex socket, Team team, PowerGridStructureKind kind, bool damaged) {
        // This forward and the two below only call the network: the match adds no sequence check,
        // event or score, and a network refusal comes back unchanged.
        return network_.stage_damage_warning(socket, team, kind, damaged);
    }
    std::expected<StagedSocketState, NetworkMutationError> destroy_staged_structure(
        SocketIndex socket) {
        return network_.destroy_staged_structure(socket);
    }
    std::expected<StagedSocketState, NetworkMutationError> stage_commissioned_structure(
        SocketIndex socket, Team team, PowerGridStructureKind kind) {
        return network_.stage_commissioned_structure(socket, team, kind);
    }

    // --- sequenced commands ---
    std::expected<MatchCommandOutcome, MatchCommandRejection> apply(const MatchCommand& command);

    // --- strategic tick ---
    std::expected<void, MatchAdvanceError> advance_tick_with_deployable_collisions(
        std::span<const DeployableCollision> report);
    std::expected<void, MatchAdvanceError> advance_ticks(std::uint32_t count);
    std::expected<void, MatchAdvanceError> service_ship_energy();

    // --- captures, timeout ---
    HangarCaptureView capture(PhysicalSide hangar) const;
    std::expected<void, MatchAdvanceError> advance_captures();
    TeamStanding timeout_standing(Team team) const;
    void resolve_timeout();

    // --- objectives ---
    std::expected<std::span<const PowerGridObjective>, ObjectiveBufferError> project_objectives(
        Team team, PowerGridObjectiveBuffer& buffer) const;
    // The hangar is passed in as an optional, the same form that own_hangar returns, so a team
    // without one can still be handled.
    std::expected<void, ObjectiveBufferError> append_defence_objectives(
        Team team, std::optional<PhysicalSide> own_hangar, PowerGridObjectiveBuffer& buffer) const;

    // --- power fields ---
    std::optional<FriendlyField> friendly_field(Team team, std::int32_t x, std::int32_t z) const;
    std::optional<HostileField> hostile_power_field_at(Team team, std::int32_t x,
                                                       std::int32_t z) const;
    std::int32_t energy_flow_at(Team team, std::int32_t x, std::int32_t z) const;
    bool hangar_emergency_supply_active(Team team, std::int32_t x, std::int32_t z) const;
    std::uint8_t hostile_power_envelope_count_between(Team team, std::int32_t from_x,
                                                      std::int32_t from_z, std::int32_t to_x,
                                                      std::int32_t to_z) const;
    bool is_position_supplied(Team team, std::int32_t x, std::int32_t z) const;

    // --- combat ---
    std::expected<void, MatchCommandRejection> destroy_ship(std::string_view actor, Team team);
    // Finds the ship by handle and takes no team, so unlike destroy_ship it has no claimed team to
    // compare with the ship's.
    std::expected<void, MatchCommandRejection> destroy_physical_ship(ActorHandle handle);
    // The result holds two answers: testing the expected itself tells only whether the move was
    // refused, and the bool inside must be read separately.
    std::expected<bool, FleetMutationError> move_physical_ship(ActorHandle handle, std::int32_t x,
                                                               std::int32_t z);
    std::expected<HangarDamage, MatchCommandRejection> apply_hangar_damage(ActorHandle attacker,
                                                                           Team team,
                                                                           PhysicalSide hangar,
                                                                           std::uint32_t amount);
    // Returns the damage without the relay transitions that the network's StructureDamageResult
    // lends, since those are valid only until the network's next change.
    std::expected<StructureDamage, MatchCommandRejection> apply_structure_damage(
        ActorHandle attacker, Team team, SocketIndex socket, std::uint32_t amount);
    std::expected<HangarDamage, MatchCommandRejection> damage_hangar_from_explosion(
        ActorHandle attacker, Team team, PhysicalSide hangar, std::uint32_t amount);
    std::expected<StructureDamage, MatchCommandRejection> damage_structure_from_explosion(
        ActorHandle attacker, Team team, SocketIndex socket, std::uint32_t amount);
    std::expected<EliminationReward, FleetMutationError>
    reward_enemy_ship_elimination_with_inactive_credit(ActorHandle eliminator);
    std::expected<void, FleetMutationError> spend_flight_energy(ActorHandle handle,
                                                                std::uint32_t amount_milli);
    // Acceptance staging: the ship's energy back to the match's full ship energy (its reserve
    // stays). ActorMissing without the ship.
    std::expected<void, FleetMutationError> restore_ship_energy_for_acceptance(ActorHandle handle);

    // --- ordnance and designations ---
    std::expected<GuidedLaunchTransaction, GuidedLaunchGateRejection> reserve_guided_launch(
        std::string_view actor, Team team, GuidedPayload payload);
    // The sequence is required here, while cancel_guided_launch also accepts none, so a commit has
    // to name the launch it means.
    std::expected<GuidedLaunchTransaction, GuidedLaunchGateRejection> commit_guided_launch(
        std::string_view actor, Team team, std::uint64_t sequence);
    // Fails with the fleet's own rejection type, which has no match-complete case, so unlike
    // reserve and commit it cannot give the end of the match as its reason.
    std::expected<GuidedLaunchTransaction, GuidedLaunchRejection> cancel_guided_launch(
        std::string_view actor, Team team, std::optional<std::uint64_t> expected_sequence);
    std::expected<DecoyFlareCommit, DecoyFlareGateRejection> commit_decoy_flare(
        std::string_view actor, Team team);
    // Like cancel_guided_launch, it has no way to report a finished match, whereas
    // commit_decoy_flare does.
    std::expected<ActiveDecoyFlare, DecoyFlareRejection> consume_decoy_flare(
        std::string_view actor, Team team, std::uint64_t sequence);
    std::expected<TacticalDesignation, TacticalDesignationRejection> request_tactical_designation(
        std::string_view actor, Team team, bool designate, SocketIndex socket,
        std::int32_t revision);
    void clear_invalid_tactical_designations();

    // --- deployables ---
    DeployableAdmission deployable_placement_admission(
        Team team, std::int32_t x_mm, std::int32_t z_mm, std::uint16_t supporting_node,
        DeployablePlacementConstraint constraint) const;
    DeployableRequestOutcome request_deployable(ActorHandle operator_handle,
                                                const DeployablePlacementRequest& request,
                                                DeployablePlacementConstraint constraint);
    DeployableRequestOutcome cancel_deployable(ActorHandle operator_handle, std::uint64_t revision);
    std::expected<DeployableDamage, DeployableDamageRejection> damage_deployable(
        DeployableId id, Team attacker, std::uint32_t amount);
    std::expected<DeployableWeaponStep, DeployableWeaponRejection> resolve_deployable_weapon(
        DeployableId id, const DeployableWeaponSolution& solution);

  private:
    // Tests reach states that take too long to play out (clocks near their limits).
    friend struct PowerGridMatchTestAccess;

    // Receives a network and a fleet that are already built and has no way to refuse them, so
    // create must settle every refusal before calling it.
    PowerGridMatch(PowerGridNetwork network, PowerGridFleet fleet, const PowerGridRules& rules);

    void record(const MatchEvent& event);
    // Takes neither a tick nor an absorbed damage. An event that reports damage needs
    // emit_without_actor, or record with a full event.
    void emit(MatchEventKind kind, std::optional<Team> team, ActorHandle actor,
              MatchEventTarget target);
    void emit_without_actor(MatchEventKind kind, std::optional<Team> team, MatchEventTarget target,
                            std::uint32_t absorbed_damage = 0);
    // The kinds need mapping case by case, not by a fixed offset. Screened is 0 and
    // RelayShieldScreened is 7, but Collapsed is 2 and RelayShieldCollapsed is 10, because
    // RelayShieldDamaged sits between them as 9 and has no transition of its own.
    void record_relay_transition(const RelayShieldTransition& transition);

    // Commands.
    std::expected<MatchCommandOutcome, MatchCommandRejection> register_ship(
        std::string_view actor, const command::RegisterShip& command);
    // The pointer lends a ship that can be changed and passes no ownership; use it within the
    // command at hand and do not store it.
    std::expected<ShipState*, MatchCommandRejection> active_ship_for(std::string_view actor,
                                                                     Team team);
    std::expected<MatchCommandOutcome, MatchCommandRejection> begin_construction(
        std::string_view actor, const command::BeginConstruction& command);
    std::expected<MatchCommandOutcome, MatchCommandRejection> start_capture(
        std::string_view actor, const command::StartCapture& command);
    std::expected<MatchCommandOutcome, MatchCommandRejection> interrupt_capture(
        std::string_view actor, const command::InterruptCapture& command);

    // Staging pads.
    bool pad_occupied(const PowerGridStagingPad& pad) const;
    // Being const, it leaves the cursor where it was, so moving it on is up to the caller. Pad 0
    // is a valid answer, so test for none and not for zero.
    std::optional<std::size_t> free_pad_from_cursor(PhysicalSide hangar) const;

    // Tick steps.
    std::expected<void, MatchAdvanceError> check_collision_report(
        std::span<const DeployableCollision> report) const;
    // Returns nothing and so cannot turn a report down; check_collision_report is the step that
    // can, and being const it does so without altering the match. Checking first keeps a refused
    // report out of the samples.
    void build_service_samples(std::span<const DeployableCollision> report);
    void accumulate_scores();
    std::expected<void, MatchAdvanceError> respawn_ships();
    void expire_fleet_transactions();
    std::expected<void, MatchAdvanceError> service_one_ship(ShipState& ship);
    void end_ordnance_transactions();
    void clear_capture(PhysicalSide hangar);

    // Queries.
    std::optional<FriendlyField> friendly_from(std::optional<std::uint64_t> nearest_sq) const;
    // Works on squared distance, which spares a square root when sources are compared. It needs 64
    // bits: a distance of 100,000 squares to 10,000,000,000, more than 32 bits can hold.
    std::optional<HostileField> hostile_from(std::optional<std::uint64_t> nearest_sq) const;
    // The energy service's fast path: the field sources of both teams gathered once per tick,
    // in socket order, so that each ship walks only the sockets that can reach it.
    void gather_field_points();
    // Reads the lists left by gather_field_points, so that must have run since the last change to
    // the sockets; otherwise the flow comes from old positions. energy_flow_at answers the same
    // question for callers outside the tick.
    std::int32_t gathered_energy_flow(Team team, std::int32_t x, std::int32_t z) const;
    bool ship_near_hangar(const ShipState& ship, PhysicalSide hangar) const;
    bool enemy_threatens(Team team, std::int32_t x, std::int32_t z) const;
    bool hostile_structure(Team team, std::size_t socket) const;
    // Can be none, unlike hangar_of_team, so callers must handle a team without a hangar.
    std::optional<PhysicalSide> own_hangar(Team team) const;
    bool recoverable(SocketIndex socket, Team team) const;

    DeployableField deployables_{};
    // The network's default constructor is private, so a match cannot be built empty and then
    // filled in.
    PowerGridNetwork network_;
    PowerGridFleet fleet_;
    std::array<DeployableServiceSample, kDeployableSlots> service_samples_{};
    // Only this many entries at the front of service_samples_ count; anything beyond them is not
    // part of the current set.
    std::size_t service_sample_count_ = 0;
    std::vector<MatchEvent> events_;  // ring storage of event_log_capacity entries
    // Positions wrap at the capacity. With 4 slots, a head of 3 and a count of 3, the events lie
    // in slots 3, 0 and 1, so the older run is slot 3 and the newer run is slots 0 and 1.
    std::size_t event_head_ = 0;      // index of the oldest event
    std::size_t event_count_ = 0;
    std::array<ActorHandle, kMaxFleetCapacity> ready_handles_{};
    // Bounds the valid front part of ready_handles_, a fixed array that spares the tick an
    // allocation.
    std::size_t ready_count_ = 0;
    std::array<TacticalDesignation, 2> designations_{};
    std::array<HangarCaptureState, 2> captures_{};
    PowerGridRules rules_{};
    std::int32_t contested_drain_limit_milli_ = 0;
    std::uint16_t contested_floor_permille_ = 0;
    std::uint64_t tick_ = 0;
    std::uint64_t last_command_sequence_ = 0;
    // In thousandths and signed: 1500 stands for 1.5 points, and a total below zero can be held.
    std::array<std::int64_t, 2> team_score_milli_{};
    std::array<std::uint64_t, 2> staging_cursor_{};
    std::uint64_t event_log_capacity_ = 0;
    // The end of the match has its own flag, so it need not be inferred from winner_, which starts
    // as none.
    bool complete_ = false;
    std::optional<Team> winner_{};
    std::optional<VictoryReason> victory_reason_{};
    std::optional<Team> territory_owner_{};
    // Sized for the largest fleet, not the capacity given to create, so a smaller fleet leaves
    // entries unused.
    std::array<std::uint64_t, kMaxFleetCapacity> spent_energy_milli_{};
    // Per team, reserved for the socket count: its powered sockets, and the enemy structures
    // that drain it.
    std::array<std::vector<PlanarPosition>, 2> supply_points_;
    // One socket can stand in its owner's supply list and in the other team's drain list. Refill
    // these vectors by clearing them, which keeps the reserved room; replacing them with new ones
    // would bring allocations back into the tick.
    std::array<std::vector<PlanarPosition>, 2> drain_points_;
};

}  // namespace drav_simulation::power_grid

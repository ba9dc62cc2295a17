/*
 * Keeps the turrets of one match in fixed arrays inside DeployableField, together with the last
 * request of their operators. A placement or cancellation request enters with a revision and
 * returns a DeployableRequestOutcome; advance_tick then moves the stored states on from service
 * samples gathered by the caller. Damage arrives through damage(), while weapon resolution works
 * on a state obtained from find_mut. Readers take a DeployableSnapshot, which joins the state with
 * figures from the rules.
 */
#pragma once
// The match-side record of the deployable turrets: 36 slots shared by both teams, fabricated
// with energy that a friendly grid node delivers, commissioned, charged and fired.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "drav_simulation/power_grid/types.h"

namespace drav_simulation::power_grid {

// Two teams at the team_limit of 18 fill this exactly. Raising that limit to 20 would need 40
// slots for both teams to reach it.
inline constexpr std::size_t kDeployableSlots = 36;
inline constexpr std::size_t kDeployableOperators = 24;

// The rule table fills these fields by position, so inserting or reordering one silently shifts
// the numbers in its rows.
struct DeployableProfile {
    std::uint32_t fabrication_required = 0;
    std::uint32_t maximum_health = 0;
    std::uint32_t capacity = 0;
    // Together with capacity this sets the shots in a full charge: 6000 / 2000 gives 3 in the
    // first row, while 23940 / 23940 gives 1 in the last two.
    std::uint32_t shot_cost = 0;
    std::uint32_t cadence_ticks = 0;
    std::uint32_t shot_parameter = 0;
    // Read by the weapon world only.
    std::uint32_t lateral_offset = 0;
    std::uint32_t pivot_height = 0;
    std::uint32_t barrel_length = 0;
    std::uint32_t clearance = 0;
};

struct DeployableRules {
    std::array<DeployableProfile, 4> profiles;  // by DeployableConfiguration
    // Reach and spacing are in whole units but the footprint and mount height are in millimetres,
    // so convert before comparing them.
    std::uint32_t operator_reach = 0;           // whole units, the runtime's placement check
    std::uint32_t minimum_spacing = 0;          // whole units, the runtime's spacing check
    // Starting point of health_cap. In the first profile this leaves 1600 - 300 = 1300 between it
    // and maximum_health.
    std::uint32_t base_health = 0;
    std::uint32_t commissioning_ticks = 0;
    std::uint32_t removal_ticks = 0;
    std::uint32_t bot_horizon = 0;
    std::uint32_t maximum_service = 0;
    // Half extents, measured from the centre: the full footprint is 11250 wide and long, and the
    // height is 15000.
    std::uint32_t half_width = 0;  // footprint, millimetres
    std::uint32_t half_height = 0;
    std::uint32_t half_length = 0;
    std::uint32_t mount_height = 0;  // weapon head, millimetres
    std::uint16_t clearance_permille = 0;
    std::uint16_t reserved_permille = 0;
    // Six operators holding 3 turrets reach the team_limit of 18, so in a larger team the team
    // limit can bind before the personal one.
    std::uint8_t operator_limit = 0;
    std::uint8_t team_limit = 0;

    const DeployableProfile& profile(DeployableConfiguration configuration) const {
        // The enum value is the index and is not range checked, so it must be 0 to 3 and the table
        // rows must follow the order of the enum.
        return profiles[static_cast<std::size_t>(configuration)];
    }
};

// The fixed rules every match copies.
inline constexpr DeployableRules kDeployableRules{
    .profiles = {{
        {12000, 1600, 6000, 2000, 12, 360, 0, 1225, 9625, 800},
        {15000, 1400, 7500, 2500, 18, 300, 0, 1200, 8313, 350},
        {20520, 1500, 23940, 23940, 32, 900, 0, 1288, 6563, 1200},
        {20520, 1500, 23940, 23940, 32, 900, 0, 1150, 7063, 1200},
    }},
    .operator_reach = 180,
    .minimum_spacing = 96,
    .base_health = 300,
    .commissioning_ticks = 30,
    .removal_ticks = 90,
    .bot_horizon = 300,
    .maximum_service = 250,
    .half_width = 5625,
    .half_height = 7500,
    .half_length = 5625,
    .mount_height = 11500,
    .clearance_permille = 700,
    .reserved_permille = 350,
    .operator_limit = 3,
    .team_limit = 18,
};

enum class DeployableLifecycle : std::uint8_t {
    Fabricating = 0,
    Commissioning = 1,
    Operational = 2,
    Destroyed = 3,
    Recycling = 4,
};

enum class DeployablePause : std::uint8_t { Unpowered = 0, Obstructed = 1 };

// A tagged pair: kind tells which of the two identities counts. The factories leave the other at
// its default, and that matters because equality compares all three members; a leftover value in
// the unused one would make equal targets differ.
struct DeployableWeaponTarget {
    enum class Kind : std::uint8_t { Ship = 0, Deployable = 1 };
    Kind kind = Kind::Ship;
    ActorHandle ship{};
    DeployableId deployable{};

    static constexpr DeployableWeaponTarget of_ship(ActorHandle handle) {
        return {Kind::Ship, handle, {}};
    }
    static constexpr DeployableWeaponTarget of_deployable(DeployableId id) {
        return {Kind::Deployable, {}, id};
    }
    friend bool operator==(const DeployableWeaponTarget&, const DeployableWeaponTarget&) = default;
};

// Squared distances between such positions need 64-bit arithmetic: in millimetres, a gap of 46341
// squared is already beyond the signed 32-bit range.
struct DeployablePosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    friend bool operator==(const DeployablePosition&, const DeployablePosition&) = default;
};

// Declared ahead because DeployableState::snapshot returns it by value before its definition
// appears; a declaration may name an incomplete return type.
struct DeployableSnapshot;

struct DeployableState {
    DeployablePosition position{};
    std::int32_t yaw = 0;
    std::optional<DeployableWeaponTarget> target{};
    DeployableId id{};
    std::int32_t aim_yaw = 0;
    std::int32_t aim_pitch = 0;
    std::uint64_t fire_sequence = 0;
    std::uint32_t fabrication = 0;
    // Damage is stored rather than health, so health() can be worked out against a cap that still
    // grows during fabrication.
    std::uint32_t damage = 0;
    std::uint32_t commissioning = 0;
    std::uint32_t charge = 0;
    std::uint32_t cooldown = 0;
    std::uint32_t removal = 0;
    SocketIndex supporting_node{};
    std::uint16_t efficiency = 0;
    ActorHandle operator_handle{};
    DeployableLifecycle lifecycle = DeployableLifecycle::Fabricating;
    DeployableConfiguration configuration = DeployableConfiguration::Cannon;
    // Empty means not paused. It sits beside lifecycle instead of being a stage of it, so a paused
    // turret keeps its stage.
    std::optional<DeployablePause> pause{};
    Team team = Team::A;
    bool collision = false;

    bool in_removal() const {
        // Two stages lead to removal, one by destruction and one by recycling. Code that tests
        // only Destroyed would treat a recycling turret as still in use.
        return lifecycle == DeployableLifecycle::Destroyed ||
               lifecycle == DeployableLifecycle::Recycling;
    }
    // Base health plus what fabrication has grown, saturating.
    std::uint32_t health_cap(const DeployableRules& rules) const;
    // The rules are passed in because the state keeps only its configuration, not its profile; use
    // the rules of the field that owns the state.
    std::uint32_t health(const DeployableRules& rules) const;
    DeployableSnapshot snapshot(const DeployableRules& rules) const;
};

// A copy for readers, unaffected by later ticks. It adds figures the state lacks, such as
// fabrication_required, maximum_health and capacity, so a reader needs no access to the rules.
struct DeployableSnapshot {
    DeployablePosition position{};
    std::int32_t yaw = 0;
    std::optional<DeployableWeaponTarget> target{};
    DeployableId id{};
    std::int32_t aim_yaw = 0;
    std::int32_t aim_pitch = 0;
    std::uint64_t fire_sequence = 0;
    std::uint32_t fabrication = 0;
    std::uint32_t fabrication_required = 0;
    std::uint32_t health = 0;
    std::uint32_t maximum_health = 0;
    std::uint32_t commissioning = 0;
    std::uint32_t charge = 0;
    std::uint32_t capacity = 0;
    std::uint32_t cooldown = 0;
    std::uint32_t removal = 0;
    SocketIndex supporting_node{};
    std::uint16_t efficiency = 0;
    // Progress in thousandths: 6000 of a required 12000 is 500.
    std::uint16_t fabrication_permille = 0;
    ActorHandle operator_handle{};
    DeployableLifecycle lifecycle = DeployableLifecycle::Fabricating;
    DeployableConfiguration configuration = DeployableConfiguration::Cannon;
    std::optional<DeployablePause> pause{};
    Team team = Team::A;
    bool collision = false;
};

struct DeployablePlacementRequest {
    DeployablePosition position;  // millimetres
    std::int32_t yaw = 0;         // millidegrees
    // Resending a request with the same revision returns the recorded outcome, so a lost reply can
    // be retried without placing a second turret. A new request needs a new revision.
    std::uint64_t revision = 0;
    std::uint16_t supporting_node = 0;
    DeployableConfiguration configuration = DeployableConfiguration::Cannon;
    bool relocate = false;  // replace the operator's oldest deployable
};

enum class DeployableRequestRejection : std::uint8_t {
    OperatorUnknown = 0,
    ShipInactive = 1,
    MatchInactive = 2,
    RequestStale = 3,
    RequestConflict = 4,
    InvalidPose = 5,
    OutsidePlayableArea = 6,
    GridNotVisible = 7,
    PlacementObstructed = 8,
    ProtectedStagingArea = 9,
    SupportingNodeInvalid = 10,
    OutsideGridCoverage = 11,
    PersonalCapacityReached = 12,
    TeamCapacityReached = 13,
    RelocationTargetMissing = 14,
    ReplacementCoolingDown = 15,
    StateChanged = 16,
    RequestTimelineExhausted = 17,
};

std::string_view to_string(DeployableRequestRejection rejection);

struct DeployableRequestOutcome {
    enum class Kind : std::uint8_t { Placed = 0, Relocated = 1, Recycled = 2, Rejected = 3 };
    // Tells which other fields may be read. A default outcome is a rejection, so one left unfilled
    // cannot pass for success.
    Kind kind = Kind::Rejected;
    DeployableId id;        // the new (placed, relocated) or recycled deployable
    DeployableId replaced;  // relocated only
    DeployableRequestRejection rejection = DeployableRequestRejection::OperatorUnknown;

    static constexpr DeployableRequestOutcome placed(DeployableId id) {
        // The empty last initialiser gives rejection the value 0, which is OperatorUnknown; read
        // rejection only when kind is Rejected.
        return {Kind::Placed, id, {}, {}};
    }
    static constexpr DeployableRequestOutcome relocated(DeployableId replaced, DeployableId id) {
        // The parameters come as old then new, but the fields are stored as new then old:
        // relocated(5, 9) yields id 9 and replaced 5. Both have the same type, so a swap would
        // still compile.
        return {Kind::Relocated, id, replaced, {}};
    }
    static constexpr DeployableRequestOutcome recycled(DeployableId id) {
        return {Kind::Recycled, id, {}, {}};
    }
    static constexpr DeployableRequestOutcome rejected(DeployableRequestRejection rejection) {
        return {Kind::Rejected, {}, {}, rejection};
    }
    friend bool operator==(const DeployableRequestOutcome&,
                           const DeployableRequestOutcome&) = default;
};

// The text the match display shows for an outcome.
std::string_view to_string(const DeployableRequestOutcome& outcome);

// Findings the caller passes to request_placement. The numbers do not match
// DeployableRequestRejection: MatchInactive is 1 here and 2 there, ShipInactive the reverse. Map
// by name, do not cast.
enum class DeployablePlacementConstraint : std::uint8_t {
    None = 0,
    MatchInactive = 1,
    ShipInactive = 2,
    OutsidePlayableArea = 3,
    GridNotVisible = 4,
    PlacementObstructed = 5,
    ProtectedStagingArea = 6,
    SupportingNodeInvalid = 7,
};

// Input to advance_tick for one turret. Both flags start false, so a sample left unfilled reports
// neither supply nor clearance.
struct DeployableServiceSample {
    DeployableId deployable{};
    std::uint32_t service = 0;
    bool supplied = false;
    bool clear = false;
    friend bool operator==(const DeployableServiceSample&,
                           const DeployableServiceSample&) = default;
};

// Totals for a single tick over the whole field. Eight bits are enough for the counts because
// there are only 36 slots.
struct DeployableAdvance {
    std::uint32_t fabrication_progress = 0;
    std::uint32_t charge_delivered = 0;
    std::uint8_t completed = 0;
    std::uint8_t activated = 0;
    std::uint8_t removed = 0;
    friend bool operator==(const DeployableAdvance&, const DeployableAdvance&) = default;
};

// A batch can fail for its size, a repeated, unknown or missing turret, or a service value out of
// range; the last two codes concern the timeline and the stored fabrication instead.
enum class DeployableAdvanceError : std::uint8_t {
    TooManySamples = 0,
    DuplicateSample = 1,
    UnknownDeployable = 2,
    MissingSample = 3,
    ServiceOutOfRange = 4,
    TimelineOverflowed = 5,
    FabricationInconsistent = 6,
};

std::string_view to_debug_string(DeployableAdvanceError error);

struct DeployableDamage {
    DeployableId deployable{};
    std::uint32_t applied = 0;
    bool destroyed = false;
    friend bool operator==(const DeployableDamage&, const DeployableDamage&) = default;
};

enum class DeployableDamageRejection : std::uint8_t {
    TargetMissing = 0,
    TargetFriendly = 1,
    TargetInactive = 2,
    DamageNotPositive = 3,
    TargetStateInconsistent = 4,
};

std::string_view to_string(DeployableDamageRejection rejection);

// Aiming result for one turret. An untouched value has no target and all three flags false, so
// permission to fire has to be set explicitly.
struct DeployableWeaponSolution {
    std::optional<DeployableWeaponTarget> target{};
    std::int32_t aim_yaw = 0;
    std::int32_t aim_pitch = 0;
    bool locked = false;
    bool clear_shot = false;
    bool launch_available = false;
};

enum class DeployableHoldReason : std::uint8_t {
    Idle = 0,
    Acquiring = 1,
    Blocked = 2,
    LaunchUnavailable = 3,
    Charging = 4,
    CoolingDown = 5,
};

// Self-contained record of a shot: it copies pose, aim, team and cost, so it can be handled after
// the turret itself has changed or gone.
struct DeployableShot {
    std::optional<DeployableWeaponTarget> target{};
    DeployableId deployable{};
    std::uint64_t fire_sequence = 0;
    DeployablePosition position{};
    std::int32_t yaw = 0;
    std::int32_t aim_yaw = 0;
    std::int32_t aim_pitch = 0;
    // Charge on both sides of the shot: a full first-profile turret goes from 6000 to 4000 at a
    // shot_cost of 2000.
    std::uint32_t charge_before = 0;
    std::uint32_t charge_after = 0;
    std::uint32_t shot_cost = 0;
    std::uint32_t shot_parameter = 0;
    Team team = Team::A;
    DeployableConfiguration configuration = DeployableConfiguration::Cannon;
    ActorHandle operator_handle{};
    friend bool operator==(const DeployableShot&, const DeployableShot&) = default;
};

struct DeployableWeaponStep {
    enum class Kind : std::uint8_t { Hold = 0, Fire = 1 };
    Kind kind = Kind::Hold;
    // Hold: the target, the deployable and the reason.
    std::optional<DeployableWeaponTarget> target{};
    DeployableId deployable{};
    DeployableHoldReason reason = DeployableHoldReason::Idle;
    // Fire only.
    DeployableShot shot{};
};

enum class DeployableWeaponRejection : std::uint8_t {
    EntityMissing = 0,
    EntityNotOperational = 1,
    TargetMissing = 2,
    TargetFriendly = 3,
    TargetInactive = 4,
    AimInvalid = 5,
    SolutionInconsistent = 6,
    TimelineOverflowed = 7,
};

std::string_view to_string(DeployableWeaponRejection rejection);

// The outcome of an operator's last request, replayed to a repeated revision.
struct DeployableOperatorRecord {
    // Empty until a request has been recorded, which keeps an unused record distinct from one that
    // really holds revision 0.
    std::optional<DeployableRequestOutcome> outcome{};
    std::uint64_t revision = 0;
    DeployablePosition position{};
    std::int32_t yaw = 0;
    std::uint16_t supporting_node = 0;
    DeployableConfiguration configuration = DeployableConfiguration::Cannon;
    // Kept with the pose, node and configuration so that a repeated revision can be compared with
    // what was first asked.
    std::uint8_t action = 0;  // 0 placement, 1 relocation, 2 cancellation
};

class DeployableField {
  public:
    DeployableField() = default;

    // Efficiency and constraint are worked out by the caller, since the field holds no map, grid
    // or ship state to derive them from.
    DeployableRequestOutcome request_placement(ActorHandle operator_handle, Team team,
                                               const DeployablePlacementRequest& request,
                                               std::uint16_t efficiency,
                                               DeployablePlacementConstraint constraint);
    DeployableRequestOutcome request_cancellation(ActorHandle operator_handle, Team team,
                                                  std::uint64_t revision);
    std::expected<DeployableAdvance, DeployableAdvanceError> advance_tick(
        std::span<const DeployableServiceSample> samples);
    // The attacker's team is needed to refuse friendly targets, and an amount of 0 has its own
    // rejection, DamageNotPositive.
    std::expected<DeployableDamage, DeployableDamageRejection> damage(DeployableId id,
                                                                      Team attacker,
                                                                      std::uint32_t amount);

    std::optional<DeployableSnapshot> snapshot(DeployableId id) const;
    std::optional<DeployableSnapshot> operator_snapshot(ActorHandle operator_handle) const;
    std::size_t len() const;
    std::size_t team_len(Team team) const;
    std::size_t operator_len(ActorHandle operator_handle) const;

    const DeployableRules& rules() const { return rules_; }
    // Empty slots are included, so test each optional before reading it. The span refers to the
    // field's own array and must not outlive the field.
    std::span<const std::optional<DeployableState>, kDeployableSlots> slots() const {
        return slots_;
    }
    // Keep the id rather than the pointer across requests and ticks: a slot can be emptied and
    // later hold another turret.
    const DeployableState* find(DeployableId id) const;
    // For the match's weapon resolution.
    DeployableState* find_mut(DeployableId id);
    std::uint64_t advance_counter() const { return advance_counter_; }
    std::uint64_t next_identifier() const { return next_identifier_; }

  private:
    // Picks the turret that a relocation replaces; an empty result means the operator has none.
    std::optional<std::size_t> oldest_slot(ActorHandle operator_handle) const;

    std::array<DeployableOperatorRecord, kDeployableOperators> operators_{};
    std::array<std::optional<DeployableState>, kDeployableSlots> slots_{};
    std::uint64_t advance_counter_ = 0;
    // Identity comes from this counter rather than the slot index, because slots are shared and
    // reused while an id should keep naming one turret.
    std::uint64_t next_identifier_ = 1;
    // Held by value, so the field does not depend on outside storage; rules() exposes it
    // read-only.
    DeployableRules rules_ = kDeployableRules;
};

}  // namespace drav_simulation::power_grid

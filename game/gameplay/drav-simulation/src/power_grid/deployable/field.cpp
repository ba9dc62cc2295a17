/*
 * Keeps deployables in a limited set of slots and takes them through placement, fabrication,
 * operation and removal. Placement, relocation and recycling share one record per operator, whose
 * revision number makes a repeated request return its first answer instead of acting twice. The
 * tick then moves a deployable from Fabricating through Commissioning to Operational, driven by
 * service samples the caller must supply for each one not in removal. Recycling and destruction
 * start a countdown that the same tick runs down before the slot is freed. Identifiers rise with
 * each new deployable, so an operator's lowest one is its oldest, and that is the one relocated or
 * recycled.
 */
#include "drav_simulation/power_grid/deployable/field.h"

#include <algorithm>
#include <limits>

#include "../exact_math.h"

namespace drav_simulation::power_grid {

namespace {

// The range covers 360000 values and leaves out 180000, so a half turn has a single form: -180000
// is accepted and 180000 is refused as InvalidPose.
constexpr std::int32_t kYawMin = -180000;
constexpr std::int32_t kYawMax = 179999;

// Stops at 255 instead of wrapping round to 0.
void count_up(std::uint8_t& counter) {
    if (counter < std::numeric_limits<std::uint8_t>::max()) ++counter;
}

// Translates a constraint found by the caller into the matching rejection. None has no counterpart
// and would come out as SupportingNodeInvalid, so request_placement calls this only for other
// values.
DeployableRequestRejection rejection_of(DeployablePlacementConstraint constraint) {
    switch (constraint) {
        case DeployablePlacementConstraint::MatchInactive:
            return DeployableRequestRejection::MatchInactive;
        case DeployablePlacementConstraint::ShipInactive:
            return DeployableRequestRejection::ShipInactive;
        case DeployablePlacementConstraint::OutsidePlayableArea:
            return DeployableRequestRejection::OutsidePlayableArea;
        case DeployablePlacementConstraint::GridNotVisible:
            return DeployableRequestRejection::GridNotVisible;
        case DeployablePlacementConstraint::PlacementObstructed:
            return DeployableRequestRejection::PlacementObstructed;
        case DeployablePlacementConstraint::ProtectedStagingArea:
            return DeployableRequestRejection::ProtectedStagingArea;
        case DeployablePlacementConstraint::SupportingNodeInvalid:
        case DeployablePlacementConstraint::None:
            break;
    }
    return DeployableRequestRejection::SupportingNodeInvalid;
}

}  // namespace

// The switch has no default, which lets a compiler warn about an enumerator without a text. The
// return after it serves values outside the enumeration.
std::string_view to_string(DeployableRequestRejection rejection) {
    switch (rejection) {
        case DeployableRequestRejection::OperatorUnknown:
            return "REJECTED // OPERATOR UNKNOWN";
        case DeployableRequestRejection::ShipInactive:
            return "REJECTED // SHIP INACTIVE";
        case DeployableRequestRejection::MatchInactive:
            return "REJECTED // MATCH INACTIVE";
        case DeployableRequestRejection::RequestStale:
            return "REJECTED // REQUEST STALE // RETRY";
        case DeployableRequestRejection::RequestConflict:
            return "REJECTED // REQUEST CONFLICT // RETRY";
        case DeployableRequestRejection::InvalidPose:
            return "REJECTED // INVALID POSE";
        case DeployableRequestRejection::OutsidePlayableArea:
            return "REJECTED // OUTSIDE PLAYABLE AREA";
        case DeployableRequestRejection::GridNotVisible:
            return "REJECTED // GRID NOT VISIBLE";
        case DeployableRequestRejection::PlacementObstructed:
            return "REJECTED // PLACEMENT OBSTRUCTED";
        case DeployableRequestRejection::ProtectedStagingArea:
            return "REJECTED // PROTECTED STAGING AREA";
        case DeployableRequestRejection::SupportingNodeInvalid:
            return "REJECTED // SUPPORTING NODE INVALID";
        case DeployableRequestRejection::OutsideGridCoverage:
            return "REJECTED // OUTSIDE GRID COVERAGE";
        case DeployableRequestRejection::PersonalCapacityReached:
            return "REJECTED // PERSONAL CAPACITY REACHED";
        case DeployableRequestRejection::TeamCapacityReached:
            return "REJECTED // TEAM CAPACITY REACHED";
        case DeployableRequestRejection::RelocationTargetMissing:
            return "REJECTED // RELOCATION TARGET MISSING";
        case DeployableRequestRejection::ReplacementCoolingDown:
            return "REJECTED // REPLACEMENT COOLING DOWN";
        case DeployableRequestRejection::StateChanged:
            return "REJECTED // STATE CHANGED // RETRY";
        case DeployableRequestRejection::RequestTimelineExhausted:
            return "REJECTED // REQUEST TIMELINE EXHAUSTED";
    }
    return "REJECTED // OPERATOR UNKNOWN";
}

// Placing and relocating read the same to the operator, since both start a new fabrication. A
// rejection takes its text from the overload above.
std::string_view to_string(const DeployableRequestOutcome& outcome) {
    switch (outcome.kind) {
        case DeployableRequestOutcome::Kind::Placed:
        case DeployableRequestOutcome::Kind::Relocated:
            return "DEPLOYABLE ACCEPTED // FABRICATION STARTED";
        case DeployableRequestOutcome::Kind::Recycled:
            return "DEPLOYABLE RECYCLED";
        case DeployableRequestOutcome::Kind::Rejected:
            break;
    }
    return to_string(outcome.rejection);
}

// Gives the bare enumerator name, unlike the to_string functions, whose texts are phrased as
// messages.
std::string_view to_debug_string(DeployableAdvanceError error) {
    switch (error) {
        case DeployableAdvanceError::TooManySamples:
            return "TooManySamples";
        case DeployableAdvanceError::DuplicateSample:
            return "DuplicateSample";
        case DeployableAdvanceError::UnknownDeployable:
            return "UnknownDeployable";
        case DeployableAdvanceError::MissingSample:
            return "MissingSample";
        case DeployableAdvanceError::ServiceOutOfRange:
            return "ServiceOutOfRange";
        case DeployableAdvanceError::TimelineOverflowed:
            return "TimelineOverflowed";
        case DeployableAdvanceError::FabricationInconsistent:
            return "FabricationInconsistent";
    }
    return "TooManySamples";
}

std::string_view to_string(DeployableDamageRejection rejection) {
    switch (rejection) {
        case DeployableDamageRejection::TargetMissing:
            return "deployable damage target is missing";
        case DeployableDamageRejection::TargetFriendly:
            return "deployable damage target is friendly";
        case DeployableDamageRejection::TargetInactive:
            return "deployable damage target is inactive";
        case DeployableDamageRejection::DamageNotPositive:
            return "deployable damage must be positive";
        case DeployableDamageRejection::TargetStateInconsistent:
            return "deployable damage target state is inconsistent";
    }
    return "deployable damage target is missing";
}

std::string_view to_string(DeployableWeaponRejection rejection) {
    switch (rejection) {
        case DeployableWeaponRejection::EntityMissing:
            return "deployable weapon entity is missing";
        case DeployableWeaponRejection::EntityNotOperational:
            return "deployable weapon entity is not operational";
        case DeployableWeaponRejection::TargetMissing:
            return "deployable weapon target is missing";
        case DeployableWeaponRejection::TargetFriendly:
            return "deployable weapon target is friendly";
        case DeployableWeaponRejection::TargetInactive:
            return "deployable weapon target is inactive";
        case DeployableWeaponRejection::AimInvalid:
            return "deployable weapon aim is invalid";
        case DeployableWeaponRejection::SolutionInconsistent:
            return "deployable weapon solution is inconsistent";
        case DeployableWeaponRejection::TimelineOverflowed:
            return "deployable weapon timeline overflowed";
    }
    return "deployable weapon entity is missing";
}

// Health capacity grows in a straight line with fabrication, from base_health to the profile's
// maximum. With base 100, maximum 500 and 200 required, a fabrication of 50 gives 50 * 400 / 200 =
// 100 on top of the base, so 200.
std::uint32_t DeployableState::health_cap(const DeployableRules& rules) const {
    const DeployableProfile& profile = rules.profile(configuration);
    // A maximum below the base gives a span of 0 instead of wrapping, and the cap then stays at
    // the base.
    const std::uint32_t span =
        profile.maximum_health > rules.base_health ? profile.maximum_health - rules.base_health : 0;
    // The product of two 32-bit values needs 64 bits, and the lower bound of 1 avoids division by
    // zero when nothing is required.
    const std::uint64_t grown64 = static_cast<std::uint64_t>(fabrication) * span /
                                  std::max<std::uint32_t>(profile.fabrication_required, 1);
    const std::uint32_t grown =
        grown64 > exact::kU32Max ? span : static_cast<std::uint32_t>(grown64);
    return exact::saturating_add(rules.base_health, grown);
}

// Damage taken is what is stored; health is worked out from it. As fabrication raises the cap,
// health rises too: damage 30 leaves 170 under a cap of 200 and 270 under a cap of 300.
std::uint32_t DeployableState::health(const DeployableRules& rules) const {
    if (lifecycle == DeployableLifecycle::Destroyed) return 0;
    const std::uint32_t cap = health_cap(rules);
    return damage >= cap ? 0 : cap - damage;
}

// Joins the stored state with values from the profile and with health and progress worked out now,
// so a reader needs no access to the rules.
DeployableSnapshot DeployableState::snapshot(const DeployableRules& rules) const {
    const DeployableProfile& profile = rules.profile(configuration);
    DeployableSnapshot out;
    out.position = position;
    out.yaw = yaw;
    out.target = target;
    out.id = id;
    out.aim_yaw = aim_yaw;
    out.aim_pitch = aim_pitch;
    out.fire_sequence = fire_sequence;
    out.fabrication = fabrication;
    out.fabrication_required = profile.fabrication_required;
    out.health = health(rules);
    out.maximum_health = profile.maximum_health;
    out.commissioning = commissioning;
    out.charge = charge;
    out.capacity = profile.capacity;
    out.cooldown = cooldown;
    out.removal = removal;
    out.supporting_node = supporting_node;
    out.efficiency = efficiency;
    // Rounds down, so 1000 appears only when fabrication has reached the required amount: 1999 of
    // 2000 shows as 999. The upper limit of 1000 also makes the narrowing to 16 bits lossless.
    const std::uint64_t permille = static_cast<std::uint64_t>(fabrication) * 1000 /
                                   std::max<std::uint32_t>(profile.fabrication_required, 1);
    out.fabrication_permille = static_cast<std::uint16_t>(std::min<std::uint64_t>(permille, 1000));
    out.operator_handle = operator_handle;
    out.lifecycle = lifecycle;
    out.configuration = configuration;
    out.pause = pause;
    out.team = team;
    out.collision = collision;
    return out;
}

// Also finds deployables in their removal countdown. The pointer leads into the slot and must not
// be kept beyond a relocation or a tick that may replace or empty it.
const DeployableState* DeployableField::find(DeployableId id) const {
    for (const auto& slot : slots_) {
        if (slot && slot->id == id) return &*slot;
    }
    return nullptr;
}

DeployableState* DeployableField::find_mut(DeployableId id) {
    for (auto& slot : slots_) {
        if (slot && slot->id == id) return &*slot;
    }
    return nullptr;
}

// Compares identifiers, not slot positions, because freed slots are reused: with 9 in slot 0 and 7
// in slot 2, slot 2 is the answer. Deployables in removal are included, so callers that change the
// result test for that themselves.
std::optional<std::size_t> DeployableField::oldest_slot(ActorHandle operator_handle) const {
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const auto& slot = slots_[i];
        if (!slot || slot->operator_handle != operator_handle) continue;
        if (!oldest || slot->id < slots_[*oldest]->id) oldest = i;
    }
    return oldest;
}

std::optional<DeployableSnapshot> DeployableField::snapshot(DeployableId id) const {
    const DeployableState* state = find(id);
    if (!state) return std::nullopt;
    return state->snapshot(rules_);
}

// Shows the oldest deployable of the operator, which is the one a relocation or cancellation would
// act on.
std::optional<DeployableSnapshot> DeployableField::operator_snapshot(
    ActorHandle operator_handle) const {
    const auto oldest = oldest_slot(operator_handle);
    if (!oldest) return std::nullopt;
    return slots_[*oldest]->snapshot(rules_);
}

std::size_t DeployableField::len() const {
    return static_cast<std::size_t>(std::count_if(
        slots_.begin(), slots_.end(), [](const auto& slot) { return slot.has_value(); }));
}

// Counts deployables in removal as well, so a destroyed or recycled one uses up team capacity
// until advance_tick frees its slot. The same holds for operator_len.
std::size_t DeployableField::team_len(Team team) const {
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(),
                      [team](const auto& slot) { return slot && slot->team == team; }));
}

std::size_t DeployableField::operator_len(ActorHandle operator_handle) const {
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [operator_handle](const auto& slot) {
            return slot && slot->operator_handle == operator_handle;
        }));
}

// Settles one placement or relocation. The revision is compared with the operator's record first,
// then pose, constraint and coverage are tested, and last come the limits or the relocation
// target. The first failing test decides the answer, and from the pose test on that answer is
// recorded.
DeployableRequestOutcome DeployableField::request_placement(
    ActorHandle operator_handle, Team team, const DeployablePlacementRequest& request,
    std::uint16_t efficiency, DeployablePlacementConstraint constraint) {
    using Rejection = DeployableRequestRejection;
    // The handle is used as an index into the records just below, so it must be tested first;
    // there is no record in which to store this rejection.
    if (operator_handle.value >= kDeployableOperators) {
        return DeployableRequestOutcome::rejected(Rejection::OperatorUnknown);
    }
    DeployableOperatorRecord& record = operators_[operator_handle.value];
    // 0 marks a placement and 1 a relocation; request_cancellation stores 2 in the same field.
    const std::uint8_t action = request.relocate ? 1 : 0;
    // Until a first outcome is stored, any revision is accepted. After revision 5, a request
    // numbered 4 is stale, 5 with the same content gets the stored answer again, 5 with another
    // yaw is a conflict, and 6 is judged anew. Stale and conflicting requests leave the record
    // untouched.
    if (record.outcome) {
        if (request.revision < record.revision) {
            return DeployableRequestOutcome::rejected(Rejection::RequestStale);
        }
        if (request.revision == record.revision) {
            const bool same = record.action == action && record.position == request.position &&
                              record.yaw == request.yaw &&
                              record.supporting_node == request.supporting_node &&
                              record.configuration == request.configuration;
            return same ? *record.outcome
                        : DeployableRequestOutcome::rejected(Rejection::RequestConflict);
        }
    }
    // Rejections are recorded like successes. Sending a refused request again under the same
    // revision returns the same refusal even if its cause has gone, so a real retry needs a higher
    // number.
    const auto settle = [&](DeployableRequestOutcome outcome) {
        record.outcome = outcome;
        record.revision = request.revision;
        record.position = request.position;
        record.yaw = request.yaw;
        record.supporting_node = request.supporting_node;
        record.configuration = request.configuration;
        record.action = action;
        return outcome;
    };
    if (request.yaw < kYawMin || request.yaw > kYawMax) {
        return settle(DeployableRequestOutcome::rejected(Rejection::InvalidPose));
    }
    if (constraint != DeployablePlacementConstraint::None) {
        return settle(DeployableRequestOutcome::rejected(rejection_of(constraint)));
    }
    // Efficiency is in thousandths, as advance_tick divides by 1000. A value of 0 means the grid
    // does not serve the position.
    if (efficiency < 1 || efficiency > 1000) {
        return settle(DeployableRequestOutcome::rejected(Rejection::OutsideGridCoverage));
    }

    // Fields not set here, such as damage, charge and fabrication, keep the defaults of
    // DeployableState, so a relocated deployable carries over none of its progress or damage.
    const auto fresh = [&](DeployableId id) {
        DeployableState state;
        state.position = request.position;
        state.yaw = request.yaw;
        state.id = id;
        state.supporting_node = SocketIndex{request.supporting_node};
        state.efficiency = efficiency;
        state.operator_handle = operator_handle;
        state.lifecycle = DeployableLifecycle::Fabricating;
        state.configuration = request.configuration;
        state.team = team;
        return state;
    };

    // Relocation puts a new deployable in the slot of the operator's oldest one. The number in use
    // stays the same, so the capacity limits are not tested.
    if (request.relocate) {
        const auto target = oldest_slot(operator_handle);
        if (!target)
            return settle(DeployableRequestOutcome::rejected(Rejection::RelocationTargetMissing));
        DeployableState& old = *slots_[*target];
        if (old.team != team)
            return settle(DeployableRequestOutcome::rejected(Rejection::StateChanged));
        // A deployable being removed must finish its countdown; replacing it now would skip the
        // wait.
        if (old.in_removal()) {
            return settle(DeployableRequestOutcome::rejected(Rejection::ReplacementCoolingDown));
        }
        // The highest value is kept unused, so the increment cannot wrap and hand out an old
        // identifier again.
        if (next_identifier_ == exact::kU64Max) {
            return settle(DeployableRequestOutcome::rejected(Rejection::RequestTimelineExhausted));
        }
        // Must be read before the assignment below, which overwrites the state that old refers to.
        const DeployableId replaced = old.id;
        const DeployableId id{next_identifier_++};
        slots_[*target] = fresh(id);
        return settle(DeployableRequestOutcome::relocated(replaced, id));
    }

    // The personal limit is tested before the team limit, so an operator who has reached both is
    // told about the personal one.
    if (operator_len(operator_handle) >= rules_.operator_limit) {
        return settle(DeployableRequestOutcome::rejected(Rejection::PersonalCapacityReached));
    }
    if (team_len(team) >= rules_.team_limit) {
        return settle(DeployableRequestOutcome::rejected(Rejection::TeamCapacityReached));
    }
    if (next_identifier_ == exact::kU64Max) {
        return settle(DeployableRequestOutcome::rejected(Rejection::RequestTimelineExhausted));
    }
    const auto empty = std::find_if(slots_.begin(), slots_.end(),
                                    [](const auto& slot) { return !slot.has_value(); });
    // The limits can leave room while the slots are all taken, for instance by the other team. No
    // identifier has been used up at this point.
    if (empty == slots_.end())
        return settle(DeployableRequestOutcome::rejected(Rejection::StateChanged));
    const DeployableId id{next_identifier_++};
    *empty = fresh(id);
    return settle(DeployableRequestOutcome::placed(id));
}

// Starts recycling the operator's oldest deployable. It shares the revision sequence with
// request_placement, so its number must be higher than that of the operator's last settled request
// of either sort.
DeployableRequestOutcome DeployableField::request_cancellation(ActorHandle operator_handle,
                                                               Team team, std::uint64_t revision) {
    using Rejection = DeployableRequestRejection;
    if (operator_handle.value >= kDeployableOperators) {
        return DeployableRequestOutcome::rejected(Rejection::OperatorUnknown);
    }
    DeployableOperatorRecord& record = operators_[operator_handle.value];
    if (record.outcome) {
        if (revision < record.revision) {
            return DeployableRequestOutcome::rejected(Rejection::RequestStale);
        }
        if (revision == record.revision) {
            // A repeated cancellation gets its stored answer. A number already used for a
            // placement or relocation is a conflict.
            return record.action == 2
                       ? *record.outcome
                       : DeployableRequestOutcome::rejected(Rejection::RequestConflict);
        }
    }
    // The pose fields keep the values of an earlier placement. That does no harm, because action 2
    // differs from 0 and 1, so a placement with this revision is a conflict whatever its pose.
    const auto settle = [&](DeployableRequestOutcome outcome) {
        record.outcome = outcome;
        record.revision = revision;
        record.action = 2;
        return outcome;
    };
    const auto target = oldest_slot(operator_handle);
    // The rejection for a missing relocation target also serves when there is nothing to recycle.
    if (!target)
        return settle(DeployableRequestOutcome::rejected(Rejection::RelocationTargetMissing));
    DeployableState& state = *slots_[*target];
    if (state.team != team)
        return settle(DeployableRequestOutcome::rejected(Rejection::StateChanged));
    if (state.in_removal()) {
        return settle(DeployableRequestOutcome::rejected(Rejection::ReplacementCoolingDown));
    }
    // The deployable stops blocking, charging and aiming at once, but its slot stays taken until
    // the removal countdown has run out in advance_tick.
    state.lifecycle = DeployableLifecycle::Recycling;
    state.pause.reset();
    state.collision = false;
    state.charge = 0;
    state.target.reset();
    state.aim_yaw = 0;
    state.aim_pitch = 0;
    state.removal = rules_.removal_ticks;
    return settle(DeployableRequestOutcome::recycled(state.id));
}

// Moves the field on by one tick. Samples may come in any order but must match the deployables not
// in removal one to one. They are checked in full before the counter and the states move.
std::expected<DeployableAdvance, DeployableAdvanceError> DeployableField::advance_tick(
    std::span<const DeployableServiceSample> samples) {
    if (samples.size() > kDeployableSlots) {
        return std::unexpected(DeployableAdvanceError::TooManySamples);
    }
    // Sample index per slot, found while validating so that nothing changes on an error.
    std::array<std::size_t, kDeployableSlots> sample_of{};
    // kDeployableSlots is one past the last valid sample index and stands for no sample.
    sample_of.fill(kDeployableSlots);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const DeployableServiceSample& sample = samples[i];
        // Comparing pairs is cheap here, since the test above limits the number of samples to the
        // number of slots.
        for (std::size_t k = 0; k < i; ++k) {
            if (samples[k].deployable == sample.deployable) {
                return std::unexpected(DeployableAdvanceError::DuplicateSample);
            }
        }
        std::size_t slot = kDeployableSlots;
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            if (slots_[s] && slots_[s]->id == sample.deployable) slot = s;
        }
        // A deployable in removal takes no service, so a sample for it is refused just like one
        // for an unknown identifier.
        if (slot == kDeployableSlots || slots_[slot]->in_removal()) {
            return std::unexpected(DeployableAdvanceError::UnknownDeployable);
        }
        if (sample.service > rules_.maximum_service) {
            return std::unexpected(DeployableAdvanceError::ServiceOutOfRange);
        }
        sample_of[slot] = i;
    }
    // The main loop indexes samples through sample_of without a further test, so a deployable that
    // lacks one has to be caught here.
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        if (slots_[s] && !slots_[s]->in_removal() && sample_of[s] == kDeployableSlots) {
            return std::unexpected(DeployableAdvanceError::MissingSample);
        }
    }
    if (advance_counter_ == exact::kU64Max) {
        return std::unexpected(DeployableAdvanceError::TimelineOverflowed);
    }
    ++advance_counter_;

    DeployableAdvance advance;
    std::array<bool, kDeployableSlots> freeing{};
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        if (!slots_[s]) continue;
        DeployableState& state = *slots_[s];
        // The countdown is read before it is lowered: a removal of 3 goes to 2, then 1, and the
        // third tick marks the slot for freeing. A value of 0 frees it on the next tick as well.
        if (state.in_removal()) {
            if (state.removal <= 1) freeing[s] = true;
            if (state.removal > 0) --state.removal;
            continue;
        }
        // Cooldown runs down whatever the power supply or stage.
        if (state.cooldown > 0) --state.cooldown;
        const DeployableServiceSample& sample = samples[sample_of[s]];
        std::uint32_t effective = 0;
        // Service is scaled by efficiency in thousandths: 100 at 250 gives 25. A small product
        // such as 3 at 100 would round down to 0 and is raised to 1, so weak but real service
        // still makes progress.
        if (sample.service != 0 && state.efficiency != 0) {
            const std::uint64_t quotient =
                static_cast<std::uint64_t>(sample.service) * state.efficiency / 1000;
            effective = quotient > exact::kU32Max
                            ? exact::kU32Max
                            : std::max<std::uint32_t>(static_cast<std::uint32_t>(quotient), 1);
        }
        const DeployableProfile& profile = rules_.profile(state.configuration);
        switch (state.lifecycle) {
            case DeployableLifecycle::Fabricating:
            case DeployableLifecycle::Commissioning:
                // Loss of supply pauses fabrication and commissioning without taking back what has
                // been reached.
                if (!sample.supplied) {
                    state.pause = DeployablePause::Unpowered;
                    break;
                }
                if (state.lifecycle == DeployableLifecycle::Commissioning) {
                    state.pause.reset();
                    // Tested before the decrement, so commissioning_ticks of 2 needs two supplied
                    // ticks. Service strength plays no part in this stage, just whether there is
                    // supply.
                    const bool done = state.commissioning <= 1;
                    if (state.commissioning > 0) --state.commissioning;
                    if (done) {
                        state.lifecycle = DeployableLifecycle::Operational;
                        // Operation begins empty; charging starts with the next tick.
                        state.charge = 0;
                        count_up(advance.activated);
                    }
                    break;
                }
                {
                    const std::uint32_t required = profile.fabrication_required;
                    // Adding 999 rounds up: with 250 required and a clearance of 333 the exact
                    // value is 83.25 and the threshold becomes 84.
                    const std::uint64_t threshold64 =
                        (static_cast<std::uint64_t>(required) * rules_.clearance_permille + 999) /
                        1000;
                    const std::uint32_t threshold = static_cast<std::uint32_t>(
                        std::min<std::uint64_t>(threshold64, exact::kU32Max));
                    // One step below the threshold, with a guard against wrapping below zero. With
                    // a threshold of 84, fabrication on an obstructed site waits at 83.
                    const std::uint32_t hold = threshold == 0 ? 0 : threshold - 1;
                    // Obstruction matters just until the deployable has collision. After that the
                    // cap is the full amount, and something on the site no longer holds up the
                    // work.
                    const std::uint32_t cap = state.collision || sample.clear ? required : hold;
                    const std::uint32_t reached =
                        std::min(cap, exact::saturating_add(state.fabrication, effective));
                    const std::uint32_t next = std::min(reached, required);
                    // Reports progress really made, not service offered: the caps may have cut
                    // part of it off.
                    if (next > state.fabrication) {
                        advance.fabrication_progress = exact::saturating_add(
                            advance.fabrication_progress, next - state.fabrication);
                    }
                    state.fabrication = next;
                    // Collision switches on at the threshold and stays on until recycling or
                    // destruction clears it.
                    if (!state.collision && next >= threshold) {
                        state.collision = true;
                        if (!sample.clear) {
                            return std::unexpected(DeployableAdvanceError::FabricationInconsistent);
                        }
                    }
                    // The commissioning countdown is set here and first lowered on the next tick,
                    // because this tick's pass through the switch is over.
                    if (reached >= required) {
                        state.lifecycle = DeployableLifecycle::Commissioning;
                        state.commissioning = rules_.commissioning_ticks;
                        state.pause.reset();
                        count_up(advance.completed);
                    } else if (sample.clear) {
                        state.pause.reset();
                    } else if (next == hold) {
                        state.pause = DeployablePause::Obstructed;
                    } else {
                        state.pause.reset();
                    }
                }
                break;
            // Without supply an operational deployable keeps its charge, gains none and is not
            // marked as paused.
            case DeployableLifecycle::Operational:
                state.pause.reset();
                if (sample.supplied) {
                    // Limits the gain to the space left: capacity 100 and charge 95 with 20 on
                    // offer add 5, and 5 is reported as delivered. A charge above capacity leaves
                    // no room instead of wrapping.
                    const std::uint32_t room =
                        profile.capacity > state.charge ? profile.capacity - state.charge : 0;
                    const std::uint32_t rise = std::min(effective, room);
                    state.charge = exact::saturating_add(state.charge, rise);
                    advance.charge_delivered =
                        exact::saturating_add(advance.charge_delivered, rise);
                }
                break;
            case DeployableLifecycle::Destroyed:
            case DeployableLifecycle::Recycling:
                break;
        }
    }
    // Slots marked above are emptied after all states have moved, and from then on they are open
    // to new placements and no longer count towards the limits.
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        if (!freeing[s]) continue;
        slots_[s].reset();
        count_up(advance.removed);
    }
    return advance;
}

// Applies damage from a team to one deployable and, when no health is left, starts its removal.
// Unfinished deployables can be hit too, against the smaller cap that their fabrication gives.
std::expected<DeployableDamage, DeployableDamageRejection> DeployableField::damage(
    DeployableId id, Team attacker, std::uint32_t amount) {
    if (amount == 0) return std::unexpected(DeployableDamageRejection::DamageNotPositive);
    DeployableState* state = find_mut(id);
    if (!state) return std::unexpected(DeployableDamageRejection::TargetMissing);
    if (state->team == attacker) return std::unexpected(DeployableDamageRejection::TargetFriendly);
    if (state->in_removal()) return std::unexpected(DeployableDamageRejection::TargetInactive);
    const std::uint32_t cap = state->health_cap(rules_);
    // Damage that reaches the cap destroys the deployable below, so one not in removal that has no
    // health left is reported as inconsistent.
    if (state->damage >= cap) {
        return std::unexpected(DeployableDamageRejection::TargetStateInconsistent);
    }
    const std::uint32_t remaining = cap - state->damage;
    // The result reports health really lost, not the strength of the hit: 50 against a remaining
    // 30 applies 30 and destroys.
    const std::uint32_t applied = std::min(remaining, amount);
    state->damage = exact::saturating_add(state->damage, applied);
    const bool destroyed = amount >= remaining;
    // Clears the same fields as recycling and starts the same countdown, so both ways out free the
    // slot through advance_tick. The lifecycle value tells them apart and makes health report 0.
    if (destroyed) {
        state->lifecycle = DeployableLifecycle::Destroyed;
        state->pause.reset();
        state->collision = false;
        state->charge = 0;
        state->target.reset();
        state->aim_yaw = 0;
        state->aim_pitch = 0;
        state->removal = rules_.removal_ticks;
    }
    return DeployableDamage{id, applied, destroyed};
}

}  // namespace drav_simulation::power_grid

/*
 * Builds checked elimination impacts, events and event frames, and turns their error codes into
 * text. Each factory returns either a complete value or the first broken rule it met, so code that
 * holds such a value need not repeat the checks. The checks are layered: an event relies on its
 * impact having been checked when it was built, and a frame looks only at how its events fit
 * together, with one epoch, consecutive sequence numbers and a place inside the retained window.
 */
#include "drav_protocol/elimination.h"

#include <cassert>
#include <ostream>

namespace drav_protocol::elimination {

// The switch has no default label, so a compiler can warn about an enumerator that is not handled.
// The return after it covers values outside the enumerators and reuses the sequence text.
std::string_view to_string(EliminationEventError error) noexcept {
    switch (error) {
        case EliminationEventError::Sequence:
            return "elimination event sequence is invalid";
        case EliminationEventError::ServerTick:
            return "elimination event server tick is invalid";
        case EliminationEventError::DestructionImpact:
            return "elimination destruction impact is invalid";
        case EliminationEventError::AttackerIdentity:
            return "elimination attacker identity is incomplete";
        case EliminationEventError::Relation:
            return "elimination relation conflicts with its identities";
    }
    return "elimination event sequence is invalid";
}

std::string_view to_string(EliminationFrameError error) noexcept {
    switch (error) {
        case EliminationFrameError::RetainedWindow:
            return "elimination retained window is invalid";
        case EliminationFrameError::EventCount:
            return "elimination frame event count is invalid";
        case EliminationFrameError::Epoch:
            return "elimination frame contains a different epoch";
        case EliminationFrameError::NotContiguous:
            return "elimination frame sequence is not contiguous";
    }
    return "elimination retained window is invalid";
}

// Gives the bare enumerator name, which the stream operators print; to_string gives a readable
// sentence instead. The fallback again matches the first case.
std::string_view debug_name(EliminationEventError error) noexcept {
    switch (error) {
        case EliminationEventError::Sequence:
            return "Sequence";
        case EliminationEventError::ServerTick:
            return "ServerTick";
        case EliminationEventError::DestructionImpact:
            return "DestructionImpact";
        case EliminationEventError::AttackerIdentity:
            return "AttackerIdentity";
        case EliminationEventError::Relation:
            return "Relation";
    }
    return "Sequence";
}

std::string_view debug_name(EliminationFrameError error) noexcept {
    switch (error) {
        case EliminationFrameError::RetainedWindow:
            return "RetainedWindow";
        case EliminationFrameError::EventCount:
            return "EventCount";
        case EliminationFrameError::Epoch:
            return "Epoch";
        case EliminationFrameError::NotContiguous:
            return "NotContiguous";
    }
    return "RetainedWindow";
}

std::ostream& operator<<(std::ostream& out, EliminationEventError error) {
    return out << debug_name(error);
}

std::ostream& operator<<(std::ostream& out, EliminationFrameError error) {
    return out << debug_name(error);
}

std::expected<EliminationDestructionImpact, EliminationEventError>
EliminationDestructionImpact::try_new(const snapshot::Vector3i& position,
                                      const Direction3& direction, std::uint32_t speed) noexcept {
    if (speed == 0) return std::unexpected(EliminationEventError::DestructionImpact);
    std::int64_t squared = 0;
    // Limiting each component first keeps the sum of squares at 3000000 or less. For example,
    // (600, 800, 0) gives 360000 + 640000 = 1000000 and is accepted, (1000, 500, 0) gives 1250000
    // and is refused, and a zero vector fails the lower limit.
    for (const std::int16_t component : direction) {
        if (component < -1000 || component > 1000)
            return std::unexpected(EliminationEventError::DestructionImpact);
        squared += std::int64_t{component} * component;
    }
    // A unit vector in per mille, within about 5 % of length 1.
    if (squared < 900000 || squared > 1100000)
        return std::unexpected(EliminationEventError::DestructionImpact);
    EliminationDestructionImpact impact;
    impact.position_ = position;
    impact.direction_ = direction;
    impact.speed_ = speed;
    return impact;
}

std::expected<EliminationEvent, EliminationEventError> EliminationEvent::try_new(
    const Fields& f) noexcept {
    // Slots, relation and weapon are preconditions of the caller, not reported errors: the asserts
    // vanish in builds with NDEBUG. decode_event meets them by checking the same ranges before it
    // calls this.
    assert(snapshot::is_player_slot(f.victim) && "a victim is one of the player slots");
    assert((!f.attacker || snapshot::is_player_slot(*f.attacker)) &&
           "an attacker is one of the player slots");
    assert(static_cast<std::uint8_t>(f.relation) <= 3 && "a relation is 0 to 3");
    assert(static_cast<std::uint8_t>(f.weapon) >= 1 && static_cast<std::uint8_t>(f.weapon) <= 6 &&
           "a weapon is 1 to 6");
    // Sequence numbers start at 1. The epoch is not examined here; EliminationEventFrame::try_new
    // compares it with the nonzero epoch of the frame.
    if (f.sequence == 0) return std::unexpected(EliminationEventError::Sequence);
    if (f.server_tick > snapshot::kTimelineMax)
        return std::unexpected(EliminationEventError::ServerTick);
    // The impact type validated itself when it was built.
    if (f.attacker.has_value() != f.attacker_name.has_value())
        return std::unexpected(EliminationEventError::AttackerIdentity);
    // Relation and identities must agree. No attacker requires Unattributed, an attacker equal to
    // the victim requires SelfInflicted, and a different attacker permits neither. With victim 3,
    // attacker 3 needs SelfInflicted, while attacker 5 marked SelfInflicted is refused.
    if (!f.attacker) {
        if (f.relation != EliminationRelation::Unattributed)
            return std::unexpected(EliminationEventError::Relation);
    } else {
        const bool self = *f.attacker == f.victim;
        if (f.relation == EliminationRelation::Unattributed ||
            (f.relation == EliminationRelation::SelfInflicted) != self)
            return std::unexpected(EliminationEventError::Relation);
    }
    return EliminationEvent(f);
}

std::expected<EliminationEventFrame, EliminationFrameError> EliminationEventFrame::try_new(
    std::uint64_t epoch, std::uint64_t retained_first, std::uint64_t retained_last,
    bool history_lost, const Slots& slots, std::size_t count) noexcept {
    using snapshot::kTimelineMax;
    // The wire reads epoch and window as signed 64-bit integers.
    if (epoch == 0 || epoch > kTimelineMax) return std::unexpected(EliminationFrameError::Epoch);
    // The first number may be one past the last, which describes an empty window such as 5 to 4.
    // Since retained_last is bounded before the addition, adding 1 to it cannot wrap. A frame
    // still needs an event, and no event fits an empty window, so the checks below refuse it.
    if (retained_first < 1 || retained_first > kTimelineMax || retained_last > kTimelineMax ||
        retained_first > retained_last + 1)
        return std::unexpected(EliminationFrameError::RetainedWindow);
    if (count < 1 || count > kFrameEliminations)
        return std::unexpected(EliminationFrameError::EventCount);
    // Each counted slot must be filled, because the code below dereferences them without asking
    // again.
    for (std::size_t i = 0; i < count; ++i) {
        if (!slots[i]) return std::unexpected(EliminationFrameError::EventCount);
    }
    // The first event has no predecessor, so it is compared with the window itself. In a window of
    // 10 to 12, a start at 9 is a RetainedWindow error and a start at 13 is NotContiguous.
    const EliminationEvent& first = *slots[0];
    if (first.sequence() < retained_first)
        return std::unexpected(EliminationFrameError::RetainedWindow);
    if (first.epoch() != epoch) return std::unexpected(EliminationFrameError::Epoch);
    if (first.sequence() > retained_last)
        return std::unexpected(EliminationFrameError::NotContiguous);
    for (std::size_t i = 1; i < count; ++i) {
        const EliminationEvent& event = *slots[i];
        if (event.epoch() != epoch) return std::unexpected(EliminationFrameError::Epoch);
        // Each sequence must be exactly one more than the previous, which rules out gaps,
        // duplicates and reordering at once: 11, 12 is accepted, while 11, 13 and 11, 11 are not.
        if (event.sequence() != slots[i - 1]->sequence() + 1 || event.sequence() > retained_last)
            return std::unexpected(EliminationFrameError::NotContiguous);
    }
    EliminationEventFrame frame;
    frame.epoch_ = epoch;
    frame.retained_first_ = retained_first;
    frame.retained_last_ = retained_last;
    frame.history_lost_ = history_lost;
    // Only the counted slots are copied; anything the caller left beyond count does not enter the
    // frame.
    for (std::size_t i = 0; i < count; ++i)
        frame.slots_[i] = slots[i];
    frame.count_ = count;
    return frame;
}

}  // namespace drav_protocol::elimination

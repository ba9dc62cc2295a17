/*
 * Builds projectile events and the frames that group them, and gives names and messages to the
 * kinds and errors involved. An event passes through its own factory first, so the frame factory
 * checks just the tick and the number of events. Failures come back as the first broken rule in
 * the order of the checks, which makes that order part of the behaviour.
 */
#include "drav_protocol/projectile_event.h"

#include <algorithm>
#include <cassert>
#include <ostream>

namespace drav_protocol::projectile_event {

std::string_view debug_name(ProjectileEventKind kind) noexcept {
    switch (kind) {
        case ProjectileEventKind::Detonation:
            return "Detonation";
        case ProjectileEventKind::Launch:
            return "Launch";
        case ProjectileEventKind::ShieldImpact:
            return "ShieldImpact";
        case ProjectileEventKind::SolidImpact:
            return "SolidImpact";
    }
    return "Launch";
}

std::ostream& operator<<(std::ostream& out, ProjectileEventKind kind) {
    return out << debug_name(kind);
}

// Gives the sentence for a reader, while debug_name gives the bare enumerator name that operator<<
// prints.
std::string_view to_string(ProjectileEventValueError error) noexcept {
    switch (error) {
        case ProjectileEventValueError::Timeline:
            return "projectile event timeline is outside the signed wire range";
        case ProjectileEventValueError::EventSequence:
            return "projectile event sequence is outside the positive wire range";
        case ProjectileEventValueError::ProjectileIdentity:
            return "projectile event identity is outside the fixed pool namespace for its kind";
        case ProjectileEventValueError::Permille:
            return "projectile event charge is outside 0..=1000";
        // The limit is spelled out in words here, but the check compares with kFrameEvents, so the
        // two have to change together.
        case ProjectileEventValueError::Capacity:
            return "projectile event frame exceeds eight facts";
    }
    return "projectile event frame exceeds eight facts";
}

std::string_view debug_name(ProjectileEventValueError error) noexcept {
    switch (error) {
        case ProjectileEventValueError::Timeline:
            return "Timeline";
        case ProjectileEventValueError::EventSequence:
            return "EventSequence";
        case ProjectileEventValueError::ProjectileIdentity:
            return "ProjectileIdentity";
        case ProjectileEventValueError::Permille:
            return "Permille";
        case ProjectileEventValueError::Capacity:
            return "Capacity";
    }
    return "Capacity";
}

std::ostream& operator<<(std::ostream& out, ProjectileEventValueError error) {
    return out << debug_name(error);
}

// The order of the checks decides the error: an event with sequence 0 and a negative-free but too
// large tick answers EventSequence, not Timeline.
std::expected<ReplicatedProjectileEvent, ProjectileEventValueError>
ReplicatedProjectileEvent::try_new(const Fields& f) noexcept {
    assert((!f.target_player || snapshot::is_player_slot(*f.target_player)) &&
           "a struck player is one of the player slots");
    // Without asserts nothing here refuses a bad event kind; the packet decoder limits it to 1 to
    // 4 before it casts.
    assert(static_cast<std::uint8_t>(f.event_kind) >= 1 &&
           static_cast<std::uint8_t>(f.event_kind) <= 4 && "an event kind is 1 to 4");
    // Sequences start at 1. The decoder's own range check lets 0 through, so this line is what
    // refuses it.
    if (f.sequence == 0 || f.sequence > snapshot::kTimelineMax)
        return std::unexpected(ProjectileEventValueError::EventSequence);
    if (f.tick > snapshot::kTimelineMax)
        return std::unexpected(ProjectileEventValueError::Timeline);
    // The permitted identities depend on the projectile kind, so the two fields can only be judged
    // together.
    if (!snapshot::identity_in_range(f.kind, f.identity))
        return std::unexpected(ProjectileEventValueError::ProjectileIdentity);
    if (f.charge > snapshot::kPermilleMax)
        return std::unexpected(ProjectileEventValueError::Permille);
    return ReplicatedProjectileEvent(f);
}

// Events keep the order they are given in, and neither their sequences nor their ticks are
// compared with each other or with server_tick. An empty span makes a valid frame.
std::expected<ProjectileEventFrame, ProjectileEventValueError> ProjectileEventFrame::try_new(
    std::uint64_t server_tick, std::span<const ReplicatedProjectileEvent> events) noexcept {
    if (server_tick > snapshot::kTimelineMax)
        return std::unexpected(ProjectileEventValueError::Timeline);
    if (events.size() > kFrameEvents) return std::unexpected(ProjectileEventValueError::Capacity);
    ProjectileEventFrame frame;
    frame.server_tick_ = server_tick;
    std::copy(events.begin(), events.end(), frame.events_.begin());
    frame.count_ = static_cast<std::uint8_t>(events.size());
    return frame;
}

// Equality needs the same events in the same order, not just the same set.
bool operator==(const ProjectileEventFrame& a, const ProjectileEventFrame& b) noexcept {
    return a.server_tick_ == b.server_tick_ && std::ranges::equal(a.events(), b.events());
}

}  // namespace drav_protocol::projectile_event

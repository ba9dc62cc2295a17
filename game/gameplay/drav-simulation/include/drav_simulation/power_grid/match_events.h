/*
 * Describes what happened in a match as flat records that can be copied and compared. One record
 * type serves all the kinds: team and actor are optional, and the target carries a tag saying
 * which of its payloads counts. MatchEventRuns then lets a reader walk a wrapped ring as one
 * sequence without copying it.
 */
#pragma once
// The match event log's records and the words under which the match document writes them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "drav_simulation/power_grid/types.h"

namespace drav_simulation::power_grid {

enum class MatchEventKind : std::uint8_t {
    ShipRegistered = 0,
    ShipDestroyed = 1,
    ShipRespawned = 2,
    ConstructionStarted = 3,
    ConstructionComplete = 4,
    SocketDamaged = 5,
    SocketDestroyed = 6,
    RelayShieldScreened = 7,
    RelayShieldExposed = 8,
    RelayShieldDamaged = 9,
    RelayShieldCollapsed = 10,
    RelayShieldRecharging = 11,
    RelayShieldRestored = 12,
    HangarDamaged = 13,
    HangarDisabled = 14,
    CaptureStarted = 15,
    CaptureInterrupted = 16,
    HangarReclaimed = 17,
    MatchTimedOut = 18,
    BattleComplete = 19,
};

// "ship-registered", "relay-shield-damaged", ...
std::string_view to_string(MatchEventKind kind);

// "team-a", "team-b", or "neutral" for none.
std::string_view team_word(std::optional<Team> team);

// The payload that the tag does not name stays at its default, so targets built by the factories
// compare equal when they mean the same thing. A default socket index looks like a real one, so
// read the tag first.
struct MatchEventTarget {
    enum class Tag : std::uint8_t { Socket = 0, Hangar = 1, None = 2 };
    Tag tag = Tag::None;
    SocketIndex socket{};
    PhysicalSide hangar = PhysicalSide::A;

    static constexpr MatchEventTarget none() { return {}; }
    static constexpr MatchEventTarget of_socket(SocketIndex socket) {
        return {Tag::Socket, socket, PhysicalSide::A};
    }
    static constexpr MatchEventTarget of_hangar(PhysicalSide side) {
        return {Tag::Hangar, SocketIndex{}, side};
    }
    friend bool operator==(const MatchEventTarget&, const MatchEventTarget&) = default;
};

struct MatchEvent {
    std::uint64_t tick = 0;
    std::uint64_t sequence = 0;
    std::uint32_t absorbed_damage = 0;
    MatchEventTarget target{};
    MatchEventKind kind = MatchEventKind::ShipRegistered;
    std::optional<Team> team{};
    std::optional<ActorHandle> actor{};
    friend bool operator==(const MatchEvent&, const MatchEvent&) = default;
};

// The event log oldest first, as the ring's older run followed by its newer run.
struct MatchEventRuns {
    std::span<const MatchEvent> older{};
    std::span<const MatchEvent> newer{};

    std::size_t size() const { return older.size() + newer.size(); }
    // The index must be below size(), as nothing checks it. With three older and two newer events,
    // index 2 reads older[2] and index 4 reads newer[1].
    const MatchEvent& operator[](std::size_t index) const {
        return index < older.size() ? older[index] : newer[index - older.size()];
    }
};

enum class VictoryReason : std::uint8_t { HangarCapture = 0, Timeout = 1 };

// "hangar-capture", "timeout"
std::string_view to_string(VictoryReason reason);

}  // namespace drav_simulation::power_grid

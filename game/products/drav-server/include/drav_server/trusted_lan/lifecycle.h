#pragma once
// The hosted server's match cycle in fixed ticks: lobby, countdown, match, post-match, and back
// to the lobby with the arena sides swapped. It sends nothing and has no clock of its own.

#include "drav_runtime/tick_gate.h"

#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
}

namespace drav_server::trusted_lan::lifecycle {

enum class OfficialLobbyPhase : std::uint8_t { Lobby = 0, Countdown = 1, Match = 2, PostMatch = 3 };

enum class OfficialIntermissionState : std::uint8_t {
    Empty = 0,
    Waiting = 1,
    AllReady = 2,
    TimeLimit = 4,
};

enum class OfficialLobbyTransition : std::uint8_t {
    CountdownStarted = 0,
    CountdownForced = 1,
    Unchanged = 2,
    MatchStarted = 4,
    ReturnedToLobby = 5,
};

enum class OfficialLobbyError : std::uint8_t {
    ReadinessCounts = 0,
    TransitionForPhase = 1,
    SnapshotTickOverflow = 2,
};

std::string_view to_string(OfficialLobbyError error) noexcept;

inline constexpr std::uint32_t kEmptyLobbyTicks = 600;
inline constexpr std::uint32_t kLobbyTimeLimitTicks = 3600;
inline constexpr std::uint32_t kAllReadyTicks = 180;
inline constexpr std::uint32_t kCountdownTicks = 480;
inline constexpr std::uint32_t kPostMatchTicks = 600;
// Below this many countdown ticks left the ships may fly.
inline constexpr std::uint32_t kCountdownMotionBelow = 424;

struct OfficialLobbyLifecycle {
    std::uint32_t lobby_ticks = 0;
    std::uint32_t ready_ticks = 0;
    std::uint32_t countdown = 0;
    OfficialIntermissionState intermission = OfficialIntermissionState::Waiting;
    OfficialLobbyPhase phase = OfficialLobbyPhase::Lobby;
    std::uint8_t side_swap = 0;

    std::expected<OfficialLobbyTransition, OfficialLobbyError> advance_fixed_tick(
        std::uint8_t admitted, std::uint8_t ready) noexcept;
    // Done by the server when the match reports itself complete, or by an acceptance run.
    void enter_post_match() noexcept;
    // What the runtime runs in a tick that starts in the current phase.
    drav_runtime::RuntimeTickGate gate() const noexcept;

    friend bool operator==(const OfficialLobbyLifecycle&, const OfficialLobbyLifecycle&) = default;
};

std::uint32_t authoritative_lobby_countdown_millis(
    const drav_runtime::DravRuntime& runtime, const OfficialLobbyLifecycle& lifecycle) noexcept;

}  // namespace drav_server::trusted_lan::lifecycle

namespace drav_server::trusted_lan {
using lifecycle::OfficialIntermissionState;
using lifecycle::OfficialLobbyError;
using lifecycle::OfficialLobbyLifecycle;
using lifecycle::OfficialLobbyPhase;
using lifecycle::OfficialLobbyTransition;
}  // namespace drav_server::trusted_lan

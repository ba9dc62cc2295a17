/*
 * Runs the round cycle Lobby, Countdown, Match, PostMatch and back to Lobby, counted in fixed
 * ticks. advance_fixed_tick moves the cycle on by one tick and reports what changed; it stays in
 * Match until enter_post_match is called. The countdown field is shared by Countdown and
 * PostMatch, so entering either one must load it. gate derives from the phase how much of the
 * simulation may run, and authoritative_lobby_countdown_millis derives the time left to show.
 */
#include "drav_server/trusted_lan/lifecycle.h"

#include "drav_runtime/runtime.h"

#include <algorithm>
#include <limits>

namespace drav_server::trusted_lan::lifecycle {

using drav_runtime::RuntimeTickGate;

std::string_view to_string(OfficialLobbyError error) noexcept {
    switch (error) {
        case OfficialLobbyError::ReadinessCounts:
            return "official lobby readiness counts are invalid";
        case OfficialLobbyError::TransitionForPhase:
            return "official lobby transition is invalid for the current phase";
        case OfficialLobbyError::SnapshotTickOverflow:
            return "official lobby snapshot tick overflowed";
    }
    return "official lobby readiness counts are invalid";
}

namespace {

// Stops at the maximum, because a counter that wrapped to 0 would fall below the tick limits
// again.
std::uint32_t saturating_increment(std::uint32_t value) noexcept {
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

}  // namespace

std::expected<OfficialLobbyTransition, OfficialLobbyError>
OfficialLobbyLifecycle::advance_fixed_tick(std::uint8_t admitted, std::uint8_t ready) noexcept {
    // Checked before anything is touched, so a refused call leaves the phase and all counters as
    // they were.
    if (admitted > 24 || ready > admitted)
        return std::unexpected(OfficialLobbyError::ReadinessCounts);
    // The lobby counters and the intermission state keep their last values through the countdown
    // and the match; they are reset on the way back from PostMatch.
    const auto start_countdown = [this] {
        phase = OfficialLobbyPhase::Countdown;
        countdown = kCountdownTicks;
    };
    switch (phase) {
        case OfficialLobbyPhase::Lobby: {
            // Counts empty and occupied ticks alike and is not reset when someone joins, so a
            // first player inherits the time already spent.
            lobby_ticks = saturating_increment(lobby_ticks);
            if (admitted == 0) {
                ready_ticks = 0;
                intermission = OfficialIntermissionState::Empty;
                if (lobby_ticks >= kEmptyLobbyTicks) {
                    start_countdown();
                    return OfficialLobbyTransition::CountdownStarted;
                }
                return OfficialLobbyTransition::Unchanged;
            }
            // admitted is at least 1 here, so an empty lobby cannot count as all ready.
            const bool all_ready = ready == admitted;
            // A single tick with someone unready drops the count to 0, so readiness must hold for
            // kAllReadyTicks ticks in a row.
            ready_ticks =
                all_ready ? std::min(saturating_increment(ready_ticks), kAllReadyTicks) : 0;
            intermission = lobby_ticks >= kLobbyTimeLimitTicks
                               ? OfficialIntermissionState::TimeLimit
                           : all_ready ? OfficialIntermissionState::AllReady
                                       : OfficialIntermissionState::Waiting;
            // Tested before readiness, so when both limits are met on the same tick the result is
            // CountdownForced.
            if (lobby_ticks >= kLobbyTimeLimitTicks) {
                start_countdown();
                return OfficialLobbyTransition::CountdownForced;
            }
            if (all_ready && ready_ticks >= kAllReadyTicks) {
                start_countdown();
                return OfficialLobbyTransition::CountdownStarted;
            }
            return OfficialLobbyTransition::Unchanged;
        }
        case OfficialLobbyPhase::Countdown:
            // The test for zero keeps the unsigned counter from wrapping. From 2, the first tick
            // leaves 1 and returns Unchanged, and the second reaches 0 and starts the match.
            if (countdown > 0) --countdown;
            if (countdown > 0) return OfficialLobbyTransition::Unchanged;
            phase = OfficialLobbyPhase::Match;
            return OfficialLobbyTransition::MatchStarted;
        case OfficialLobbyPhase::Match:
            return OfficialLobbyTransition::Unchanged;
        case OfficialLobbyPhase::PostMatch:
            if (countdown > 0) --countdown;
            if (countdown > 0) return OfficialLobbyTransition::Unchanged;
            intermission = OfficialIntermissionState::Waiting;
            phase = OfficialLobbyPhase::Lobby;
            // Flips between 0 and 1 once a round. map_lobby compares it with the match's side
            // assignment and refuses to publish while they differ.
            side_swap ^= 1u;
            lobby_ticks = 0;
            ready_ticks = 0;
            return OfficialLobbyTransition::ReturnedToLobby;
    }
    return OfficialLobbyTransition::Unchanged;
}

void OfficialLobbyLifecycle::enter_post_match() noexcept {
    phase = OfficialLobbyPhase::PostMatch;
    countdown = kPostMatchTicks;
}

RuntimeTickGate OfficialLobbyLifecycle::gate() const noexcept {
    switch (phase) {
        case OfficialLobbyPhase::Countdown:
            // The countdown holds everything at first and allows motion once fewer than
            // kCountdownMotionBelow ticks are left.
            return countdown < kCountdownMotionBelow ? RuntimeTickGate::Motion
                                                     : RuntimeTickGate::Hold;
        case OfficialLobbyPhase::Match:
            return RuntimeTickGate::Full;
        case OfficialLobbyPhase::Lobby:
        case OfficialLobbyPhase::PostMatch:
            return RuntimeTickGate::Hold;
    }
    return RuntimeTickGate::Hold;
}

namespace {

// Multiplies before dividing to keep part of a second: 100 ticks give 100000 / 60 = 1666, where
// dividing first would give 1000. A product beyond 32 bits returns the maximum.
std::uint32_t ticks_to_millis(std::uint32_t ticks) noexcept {
    const std::uint64_t product = static_cast<std::uint64_t>(ticks) * 1000u;
    if (product > std::numeric_limits<std::uint32_t>::max()) return 4294967295u;
    return static_cast<std::uint32_t>(product) / 60u;
}

std::uint32_t left(std::uint32_t limit, std::uint32_t ticks) noexcept {
    return ticks >= limit ? 0 : limit - ticks;
}

}  // namespace

std::uint32_t authoritative_lobby_countdown_millis(
    const drav_runtime::DravRuntime& runtime, const OfficialLobbyLifecycle& lifecycle) noexcept {
    switch (lifecycle.phase) {
        case OfficialLobbyPhase::Lobby:
            // The intermission state selects which timer counts: the empty-lobby wait, the lobby
            // time limit or the readiness hold.
            switch (lifecycle.intermission) {
                case OfficialIntermissionState::Empty:
                    return ticks_to_millis(left(kEmptyLobbyTicks, lifecycle.lobby_ticks));
                case OfficialIntermissionState::Waiting:
                    return ticks_to_millis(left(kLobbyTimeLimitTicks, lifecycle.lobby_ticks));
                case OfficialIntermissionState::AllReady:
                    return ticks_to_millis(left(kAllReadyTicks, lifecycle.ready_ticks));
                case OfficialIntermissionState::TimeLimit:
                    return 0;
            }
            return 0;
        case OfficialLobbyPhase::Countdown:
        case OfficialLobbyPhase::PostMatch:
            return ticks_to_millis(lifecycle.countdown);
        case OfficialLobbyPhase::Match: {
            if (!runtime.power_grid_match) return 0;
            const auto& match = *runtime.power_grid_match;
            const std::uint64_t limit = match.topology().match_duration_ticks();
            const std::uint64_t remaining = match.tick() >= limit ? 0 : limit - match.tick();
            // A rate of zero is taken as 1 to avoid dividing by zero. With 900 ticks left at 10 a
            // second, the result is 900 * 1000 / 10 = 90000 ms.
            const std::uint64_t rate = runtime.rules.strategic_ticks_per_second == 0
                                           ? 1
                                           : runtime.rules.strategic_ticks_per_second;
            // remaining < 2^32 and 1000 < 2^10: the product fits 64 bits.
            const std::uint64_t millis = remaining * 1000u / rate;
            // Saturates, since a plain cast would wrap a very long time into a short one.
            return millis > 4294967295u ? 4294967295u : static_cast<std::uint32_t>(millis);
        }
    }
    return 0;
}

}  // namespace drav_server::trusted_lan::lifecycle

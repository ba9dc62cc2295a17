// Match start with the roster's fleet binding, and retirement.

#include <cstdio>

#include "drav_runtime/runtime.h"

namespace drav_runtime {

namespace pg = drav_simulation::power_grid;

namespace {

// Highest match epoch that can be issued, 2^63 - 1, which still fits a signed 64-bit integer.
constexpr std::uint64_t kMatchEpochLimit = (std::uint64_t{1} << 63) - 1;

PlayerFleetBindingError binding_error(PlayerFleetBindingErrorKind kind) {
    PlayerFleetBindingError error;
    error.kind = kind;
    return error;
}

PowerGridMatchStartError start_error(PowerGridMatchStartErrorKind kind) {
    PowerGridMatchStartError error;
    error.kind = kind;
    return error;
}

// "player-00" to "player-23".
std::array<char, 10> actor_identity(std::size_t index) {
    // Ten bytes hold "player-", two digits and the terminator. The index must stay below 100,
    // because snprintf would cut "player-100" down to "player-10".
    std::array<char, 10> text{};
    std::snprintf(text.data(), text.size(), "player-%02u", static_cast<unsigned>(index));
    return text;
}

// Registers one ship for each roster slot and binds the resulting actor to that player. Both
// arguments change as the loop runs and nothing is rolled back on failure, so the caller must pass
// objects it can throw away.
std::expected<void, PlayerFleetBindingError> bind_fleet(AuthoritativePlayerControlWorld& controls,
                                                        pg::PowerGridMatch& match) {
    // Binding assumes it issues the first commands and fills an empty fleet, so either sign of
    // earlier use is refused.
    if (match.last_command_sequence() != 0 || match.fleet().size() != 0) {
        return std::unexpected(binding_error(PlayerFleetBindingErrorKind::NotPristine));
    }
    const std::size_t players_per_team = controls.players_per_team();
    // Two teams share the fleet, so 12 players per team need room for 24 ships. Checking up front
    // avoids running out of room halfway through the loop.
    const std::size_t needed = 2 * players_per_team;
    if (match.fleet().capacity() < needed) {
        auto error = binding_error(PlayerFleetBindingErrorKind::RosterCapacity);
        error.needed = needed;
        error.provided = match.fleet().capacity();
        return std::unexpected(error);
    }
    controls.neutralize_bot_slots();
    const std::size_t roster = controls.roster_size();
    for (std::size_t i = 0; i < roster; ++i) {
        const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(i)};
        // A roster index without a slot ends the binding with an error instead of being skipped.
        const std::optional<PlayerControlSlot>& slot = controls.slot(player);
        if (!slot) {
            auto error = binding_error(PlayerFleetBindingErrorKind::PlayerOutsideRoster);
            error.index = i;
            return std::unexpected(error);
        }
        const drav_gameplay::Team team = slot->team;
        // Relies on the roster listing all of team A before team B. With 12 players per team,
        // player 15 is on B and becomes 3 within the team; a B player with an index below 12 would
        // wrap around as unsigned.
        const std::size_t within_team = team == drav_gameplay::Team::A ? i : i - players_per_team;
        const auto& pads = match.topology().hangar(match.hangar_of_team(team)).staging_pads;
        // Guards the modulo below against division by zero.
        if (pads.empty()) {
            auto error = binding_error(PlayerFleetBindingErrorKind::NoStagingPads);
            error.team = team;
            return std::unexpected(error);
        }
        // Players beyond the number of pads wrap around: with four pads, the sixth player of a
        // team (5) takes pad 1 and shares its coordinates with the second.
        const pg::PowerGridStagingPad& pad = pads[within_team % pads.size()];
        const auto identity = actor_identity(i);
        // The view ends at the terminator and points into identity, which therefore has to stay
        // alive until apply has returned.
        const std::string_view actor(identity.data());
        if (auto valid = pg::validate_actor_id(actor); !valid) {
            auto error = binding_error(PlayerFleetBindingErrorKind::ActorIdentity);
            error.actor = valid.error();
            return std::unexpected(error);
        }
        // The sequence number is read from the match again on every pass, so each registration
        // follows on from the one applied before it.
        const pg::MatchCommand command{actor,
                                       pg::next_command_sequence(match.last_command_sequence()),
                                       pg::command::RegisterShip{pad.x, pad.z, team}};
        auto outcome = match.apply(command);
        if (!outcome) {
            auto error = binding_error(PlayerFleetBindingErrorKind::Registration);
            error.registration = outcome.error();
            return std::unexpected(error);
        }
        // get_if gives null when the match answers with some other outcome, which is treated as a
        // failure.
        const auto* registered = std::get_if<pg::outcome::ShipRegistered>(&*outcome);
        if (registered == nullptr) {
            return std::unexpected(binding_error(PlayerFleetBindingErrorKind::UnexpectedOutcome));
        }
        // Binds the actor reported by the match, not the text built above.
        controls.bind(player, registered->actor);
    }
    return {};
}

}  // namespace

std::string to_string(const PlayerFleetBindingError& error) {
    switch (error.kind) {
        case PlayerFleetBindingErrorKind::NotPristine:
            return "player fleet binding requires a pristine match";
        case PlayerFleetBindingErrorKind::RosterCapacity:
            return "player roster requires fleet capacity " + std::to_string(error.needed) +
                   ", but the match provides " + std::to_string(error.provided);
        case PlayerFleetBindingErrorKind::NoStagingPads:
            return std::string("team ") + (error.team == drav_gameplay::Team::A ? "A" : "B") +
                   " has no admitted staging pads";
        case PlayerFleetBindingErrorKind::ActorIdentity:
            return std::string(pg::to_string(error.actor));
        case PlayerFleetBindingErrorKind::Registration:
            return pg::to_string(error.registration);
        case PlayerFleetBindingErrorKind::UnknownPlayer:
            return "player index " + std::to_string(error.index) + " has no stable identity";
        case PlayerFleetBindingErrorKind::PlayerOutsideRoster:
            return "player " + std::to_string(error.index) +
                   " is outside the admitted control roster";
        case PlayerFleetBindingErrorKind::UnexpectedOutcome:
            return "player registration returned an unexpected match outcome";
    }
    return "player registration returned an unexpected match outcome";
}

// Arena, creation and binding failures pass on the text of their nested error, so the reader sees
// the root cause.
std::string to_string(const PowerGridMatchStartError& error) {
    switch (error.kind) {
        case PowerGridMatchStartErrorKind::InvalidLifecycle:
            return "cannot start a power-grid match while runtime is " +
                   std::string(to_debug_string(error.phase));
        case PowerGridMatchStartErrorKind::MissingArena:
            return "cannot start a match without an arena";
        case PowerGridMatchStartErrorKind::MatchRetained:
            return "arena epoch " + std::to_string(error.arena_epoch) +
                   " already has a retained power-grid match";
        case PowerGridMatchStartErrorKind::MatchEpochOverflow:
            return "power-grid match epoch overflowed";
        case PowerGridMatchStartErrorKind::StrategicRateTooHigh:
            return "strategic tick rate " + std::to_string(error.rate) +
                   " exceeds the fixed-step rate " + std::to_string(error.limit);
        case PowerGridMatchStartErrorKind::Arena:
            return to_string(error.arena);
        case PowerGridMatchStartErrorKind::MatchCreation:
            return pg::to_string(error.creation);
        case PowerGridMatchStartErrorKind::FleetBinding:
            return to_string(error.binding);
    }
    return "cannot start a match without an arena";
}

// Starts a match completely or not at all: whatever can return an error works on local objects,
// and members are assigned only after the last check. Any nonzero sides_swapped means swapped.
std::expected<RetainedPowerGridMatch, PowerGridMatchStartError> DravRuntime::start_power_grid_match(
    std::uint8_t player_count, std::uint8_t sides_swapped) {
    // Stopped is the only phase that blocks a start.
    if (phase == RuntimePhase::Stopped) {
        auto error = start_error(PowerGridMatchStartErrorKind::InvalidLifecycle);
        error.phase = phase;
        return std::unexpected(error);
    }
    // One match is held at a time; the current one has to be retired before another can start. The
    // reported epoch is the one saved when that match began.
    if (power_grid_match) {
        auto error = start_error(PowerGridMatchStartErrorKind::MatchRetained);
        error.arena_epoch = retained_match.arena_epoch;
        return std::unexpected(error);
    }
    // A strategic rate equal to the fixed-step rate is still accepted.
    if (rules.strategic_ticks_per_second > kFixedStepRate) {
        auto error = start_error(PowerGridMatchStartErrorKind::StrategicRateTooHigh);
        error.rate = rules.strategic_ticks_per_second;
        error.limit = kFixedStepRate;
        return std::unexpected(error);
    }
    if (!arena) return std::unexpected(start_error(PowerGridMatchStartErrorKind::MissingArena));
    auto topology = power_grid_arena::prepare_power_grid_topology(*arena, rules);
    if (!topology) {
        auto error = start_error(PowerGridMatchStartErrorKind::Arena);
        error.arena = topology.error();
        return std::unexpected(error);
    }
    // Takes over the topology and uses the same rules it was validated against.
    auto match = pg::PowerGridMatch::create(
        std::move(*topology), rules,
        sides_swapped != 0 ? pg::SideAssignment::Swapped : pg::SideAssignment::Normal,
        player_count);
    if (!match) {
        auto error = start_error(PowerGridMatchStartErrorKind::MatchCreation);
        error.creation = match.error();
        return std::unexpected(error);
    }
    std::optional<AuthoritativePlayerControlWorld> bound;
    if (player_control_world) {
        // Binding runs on a copy, so a failure partway leaves the live control world untouched.
        // Without a control world, the match starts with no ships registered here.
        bound = *player_control_world;
        if (auto binding = bind_fleet(*bound, *match); !binding) {
            auto error = start_error(PowerGridMatchStartErrorKind::FleetBinding);
            error.binding = binding.error();
            return std::unexpected(error);
        }
    }
    // Tested before the commit below, so the increment cannot pass the limit.
    if (match_epoch >= kMatchEpochLimit) {
        return std::unexpected(start_error(PowerGridMatchStartErrorKind::MatchEpochOverflow));
    }
    // The commit starts here, and no error is returned from this point on.
    power_grid_match = std::move(*match);
    deployable_collisions = {};
    // Uses match_epoch + 1 because the counter is raised only afterwards: at 4, the record gets 5
    // and the counter then becomes 5. The swap flag is stored as 0 or 1, so an input of 7 is kept
    // as 1.
    retained_match = RetainedPowerGridMatch{arena_epoch, match_epoch + 1, player_count,
                                            static_cast<std::uint8_t>(sides_swapped != 0)};
    ++match_epoch;
    if (bound) player_control_world = std::move(*bound);
    strategic_phase = 0;
    relay_construction_world.reset();
    // The arrow calls reset on the held object and keeps it in place.
    if (deployable_control_world) deployable_control_world->reset();
    return retained_match;
}

// Ends the held match and returns its summary. With no match it changes nothing and returns
// nullopt, so a repeated call is harmless.
std::optional<RetiredPowerGridMatch> DravRuntime::retire_power_grid_match() {
    if (!power_grid_match) return std::nullopt;
    // The match moves to a local because the summary is read after the member is emptied. The
    // explicit reset is needed too: a moved-from optional still holds a value, and the next start
    // would report a retained match.
    pg::PowerGridMatch match = std::move(*power_grid_match);
    power_grid_match.reset();
    bot_world.reset();
    // Drops the links to actors of the retired match but keeps the control world itself for the
    // next start.
    if (player_control_world) player_control_world->clear_bindings();
    strategic_phase = 0;
    relay_construction_world.reset();
    RetiredPowerGridMatch summary;
    summary.strategic_ticks = match.tick();
    summary.retained = retained_match;
    // A match retired before completion leaves both outcome fields at their initial values.
    if (match.complete()) {
        // Stored as one plus the reason's numeric value, so reason 0 becomes 1 and reason 2
        // becomes 3. A missing reason counts as 1 and is stored as 2.
        summary.outcome = static_cast<std::uint8_t>(
            1 + (match.victory_reason() ? static_cast<std::uint8_t>(*match.victory_reason()) : 1));
        // 0xFFFF marks a completed match without a winner.
        summary.outcome_value =
            match.winner() ? static_cast<std::uint16_t>(pg::team_number(*match.winner())) : 0xFFFF;
    }
    return summary;
}

}  // namespace drav_runtime

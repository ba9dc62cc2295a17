// Round restarts on the same arena: the physical side is torn down, a fresh match and physical
// world start, and every seat's per-round state is reset.
#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/server.h"

#include <fmt/format.h>
#include <cassert>
#include <cmath>

namespace drav_server::trusted_lan {

namespace {

using Kind = TrustedLanRoundTransitionError::Kind;
// Counts tries, the first included: attempts 1 to 5 run, and a failure of the fifth sets
// RoundFailed and returns its error.
constexpr int kRoundStartAttempts = 5;

// Wraps a bare kind, for failures that have no inner cause. Where a match, bot or physical error
// is at hand, start_replacement_round fills that field itself so the cause travels with the kind.
TrustedLanServerError transition(Kind kind) noexcept {
    return TrustedLanServerError::round_transition(TrustedLanRoundTransitionError::of(kind));
}

// Returns a view rather than a copy, so it must be used before the map offer changes. The log
// lines here format it at once.
std::string_view arena_of(const ServerConfigurationPolicy& configuration) noexcept {
    return configuration.map_offer.fields().arena_id.as_str();
}

}  // namespace

// Taking the ship world out of the runtime decides whether the host's physics world is destroyed.
// A second call finds nothing to take and does nothing, so the retry path can call this after an
// attempt that failed before physics started.
void TrustedLanServerRuntime::tear_down_physical_side(drav_host_api::PhysicsWorld& physics,
                                                      drav_runtime::DravRuntime& runtime) noexcept {
    if (runtime.take_physical_ship_world()) physics.destroy_physics_world();
}

// Builds in dependency order: match, bots, physical ships, then publisher, journal and seats. Each
// failure returns at once and cleans up nothing; restart_retired_round does that. Seats are
// touched only after every start step has succeeded.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::start_replacement_round(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime,
    const drav_runtime::RetainedPowerGridMatch& binding, std::uint8_t sides_swapped) noexcept {
    const auto match = runtime.start_power_grid_match(binding.player_count, sides_swapped);
    if (!match) {
        auto error = TrustedLanRoundTransitionError::of(Kind::MatchStart);
        error.match = match.error();
        return std::unexpected(TrustedLanServerError::round_transition(error));
    }
    if (const auto bots = runtime.start_bot_world(); !bots) {
        auto error = TrustedLanRoundTransitionError::of(Kind::BotWorldStart);
        error.bot = bots.error();
        return std::unexpected(TrustedLanServerError::round_transition(error));
    }
    // The result has two layers: an error means the start failed, while a value of false means it
    // finished without giving a world. Both are failures here, reported under different kinds.
    const auto started = runtime.start_physical_ship_world(host.physics);
    if (!started) {
        auto error = TrustedLanRoundTransitionError::of(Kind::PhysicalStart);
        error.physical = started.error();
        return std::unexpected(TrustedLanServerError::round_transition(error));
    }
    if (!*started || !runtime.physical_ship_world)
        return std::unexpected(transition(Kind::PhysicalWorldMissing));
    // Ship slots can be empty and are skipped. For the others, hull and shield body both get the
    // ship's transform and are then switched off, so the round begins with every ship body placed
    // but inactive.
    for (const auto& ship : runtime.physical_ship_world->ships) {
        if (!ship) continue;
        for (const auto body : {ship->body, ship->shield_body}) {
            // The && stops at the first refusal: a body that could not be moved is not deactivated
            // either, and the whole round start fails with a Host error.
            const bool placed = host.physics.set_physics_body_transform(body, ship->transform) &&
                                host.physics.set_physics_body_active(body, false);
            if (!placed) {
                auto error = TrustedLanRoundTransitionError::of(Kind::PhysicalStart);
                error.physical = drav_runtime::PhysicalShipWorldStartError::of(
                    drav_runtime::PhysicalShipWorldStartErrorKind::Host);
                return std::unexpected(TrustedLanServerError::round_transition(error));
            }
        }
    }
    // Comes after the last start step that can fail on the runtime or the physics host, so a
    // failed start leaves the publisher and the elimination journal as they were.
    publisher.prepare_round_transition(runtime.clock.tick_count);
    const std::uint64_t epoch = journal.prepare_arena_transition();
    // The new combat world's journal starts at 1 again.
    last_collected_elimination = 0;
    // Read after the journal's transition, so that epoch and cursor describe the same journal
    // state. Every seat gets this pair, and send_configuration later passes it to the client.
    const std::uint64_t cursor = journal.last_recorded_sequence();
    // Drops queued input and the last applied tick, which belong to the old match. The log flags
    // are cleared for connected sessions only; a leased seat has them cleared when
    // handle_handshake restores it.
    const auto reset_seat = [&](TrustedLanSession& seat, bool log_flags) {
        seat.elimination_epoch = epoch;
        seat.elimination_cursor = cursor;
        if (log_flags) {
            seat.logged_guided_input = false;
            seat.logged_first_strategic = false;
        }
        seat.input.clear();
        seat.last_applied_input_tick = 0;
        seat.owner_motion.reset();
    };
    for (auto& session : sessions)
        reset_seat(session, true);
    // Leased seats are reset as well, because a reconnect copies the stored session and would
    // otherwise bring back the epoch and cursor of an earlier round.
    for (auto& lease : leases)
        reset_seat(lease.session, false);
    if (local_peer) {
        local_peer->elimination_epoch = epoch;
        local_peer->elimination_cursor = cursor;
        local_peer->ready = false;
    }
    // A failed log write makes the status an error, and restart_retired_round then treats the
    // attempt like any other failure: it tears the new round down and counts the try.
    return write_info(
        host.log,
        fmt::format("[network] trusted round restarted matchEpoch={} sideAssignment={} "
                    "eliminationEpoch={}",
                    match->match_epoch, sides_swapped != 0 ? "Swapped" : "Normal", epoch));
}

// Needs retired_binding to be set, since it is dereferenced without a check. It is left set on
// both outcomes: callers reset it after success, and after a failure it lets a later call start
// from the same binding.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::restart_retired_round(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime) noexcept {
    // Retried at once: no frame may run on a retired match. Each failed attempt leaves nothing
    // half-started behind.
    for (int attempt = 1;; ++attempt) {
        const auto round =
            start_replacement_round(host, runtime, *retired_binding, lifecycle.side_swap);
        if (round) break;
        (void)drav_host_api::LogSinkExt::log(
            host.log, drav_host_api::kLogLevelError, "network",
            fmt::format("[network] trusted round restart attempt={} failed: {}", attempt,
                        error::to_string(round.error())));
        tear_down_physical_side(host.physics, runtime);
        // The match exists only if the attempt got past its first step. The retained data it
        // returns is dropped because retired_binding still holds the binding for the next try.
        if (runtime.power_grid_match) (void)runtime.retire_power_grid_match();
        // Checked after the cleanup, so the fifth failure also leaves neither a physical world nor
        // an active match.
        if (attempt == kRoundStartAttempts) {
            round_restart = RoundRestartState::RoundFailed;
            return std::unexpected(round.error());
        }
    }
    return {};
}

// Marks, by player number, the seats that have chosen a ship frame. Leased seats count, so a
// player who is disconnected for the moment keeps the choice. A seat without a player number, or
// with one beyond the array, is left out.
ShipSelectionFlags TrustedLanServerRuntime::ship_selection_flags() const noexcept {
    ShipSelectionFlags flags{};
    const auto mark = [&](const TrustedLanSession& seat) {
        if (seat.player && seat.player->value < flags.size() && seat.ship_frame_choice)
            flags[seat.player->value] = true;
    };
    for (const auto& session : sessions)
        mark(session);
    for (const auto& lease : leases)
        mark(lease.session);
    if (local_peer && local_peer->player.value < flags.size() && local_peer->ship_frame_choice)
        flags[local_peer->player.value] = true;
    return flags;
}

TrustedLanServerRuntime::Status TrustedLanServerRuntime::materialize_selected_ships(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime,
    const ShipSelectionFlags& flags) noexcept {
    // The rebuild happens on the tick the countdown starts, after lobby ticks that hold every
    // ship: the journals the fresh worlds replace hold no event yet, so no cursor moves.
    assert(!runtime.latest_combat_elimination() && !runtime.latest_plasma_launch() &&
           "ship selection rebuilds the worlds before any weapon event");
    // A value of false means that nothing was replaced, so the collected elimination mark must
    // stay. Only a real replacement sets it back to 0, to match the new combat world's journal.
    const auto materialized = ship_selection::materialize(host.physics, runtime, flags);
    if (materialized) {
        if (!*materialized) return {};
        last_collected_elimination = 0;
        return write_info(host.log,
                          "[ship-selection] phase=deployment owner=product lane=trusted "
                          "world=replaced");
    }
    (void)drav_host_api::LogSinkExt::log(
        host.log, drav_host_api::kLogLevelError, "network",
        fmt::format("[ship-selection] phase=deployment owner=product lane=trusted failed: {}",
                    ship_selection::to_string(materialized.error())));
    // Never retried as a rebuild: the round starts again on the same arena, without a frame
    // running on a half-built world.
    if (!retired_binding) {
        // The physical world goes before the match is retired, the same order as in the other
        // restart paths. If there is no match to retire, the binding stays empty and the call ends
        // with NoActiveMatch.
        tear_down_physical_side(host.physics, runtime);
        const auto retired = runtime.retire_power_grid_match();
        if (!retired) return std::unexpected(transition(Kind::NoActiveMatch));
        retired_binding = retired->retained;
    }
    if (auto restarted = restart_retired_round(host, runtime); !restarted) return restarted;
    retired_binding.reset();
    return {};
}

// Checks the counter, the runtime phase and the frame delta before it changes anything, so a
// refused call leaves the running round alone. Then it suspends the clock, replaces the round and
// sends each session its new configuration.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::perform_round_restart_maintenance(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime, float delta_seconds) noexcept {
    if (round_generation == UINT64_MAX)
        return std::unexpected(
            TrustedLanServerError::of(TrustedLanServerError::Cause::RosterBound));
    // Stored only after the restart and the sends succeed. With round_generation at 3, a failed
    // run leaves it at 3 and the next run uses sequence 4 again.
    const std::uint64_t sequence = round_generation + 1;
    const std::uint64_t started_ns = host.clock.monotonic_nanoseconds();
    if (runtime.phase != drav_runtime::RuntimePhase::Running)
        return std::unexpected(TrustedLanServerError::runtime(
            drav_runtime::RuntimeError::invalid_lifecycle("update", runtime.phase)));
    if (!std::isfinite(delta_seconds) || delta_seconds < 0.0f)
        return std::unexpected(TrustedLanServerError::runtime(
            drav_runtime::RuntimeError::of(drav_runtime::RuntimeErrorKind::InvalidDelta)));
    // Clears time already gathered so that it is not stepped in the new round. The clock is still
    // suspended on return, and publish_round_restart_resume waits for that to end.
    runtime.clock.accumulator = 0.0;
    runtime.clock.suspended = true;

    // A binding left by an earlier failed restart means the old match is already retired. Retiring
    // again would find no match and fail with NoActiveMatch.
    if (!retired_binding) {
        tear_down_physical_side(host.physics, runtime);
        const auto retired = runtime.retire_power_grid_match();
        if (!retired) return std::unexpected(transition(Kind::NoActiveMatch));
        retired_binding = retired->retained;
    }
    if (auto restarted = restart_retired_round(host, runtime); !restarted) return restarted;
    retired_binding.reset();
    // Clients need the new elimination epoch and cursor, which the restart has just written into
    // the sessions. Leased seats get theirs on reconnect.
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (auto sent = send_configuration(host, i); !sent) return sent;
    const std::uint64_t finished_ns = host.clock.monotonic_nanoseconds();
    round_restart = RoundRestartState::MaintenanceDone;
    round_generation = sequence;
    return write_info(
        host.log, fmt::format("[rotation-maintenance-v1] phase=complete owner=product sequence={} "
                              "durationNs={} fixedStepSuspended=true arena={}",
                              sequence, finished_ns >= started_ns ? finished_ns - started_ns : 0,
                              arena_of(configuration)));
}

TrustedLanServerRuntime::Status TrustedLanServerRuntime::publish_round_restart_resume(
    const TrustedLanHost& host, const drav_runtime::DravRuntime& runtime) noexcept {
    // Does nothing until maintenance is done and the clock runs again. The state goes to idle
    // before the log write, so repeated calls report each maintenance once.
    if (round_restart != RoundRestartState::MaintenanceDone || runtime.clock.suspended) return {};
    round_restart = RoundRestartState::RoundIdle;
    // The runtime keeps no resume debt: a resumed step runs from a zero accumulator.
    return write_info(
        host.log, fmt::format("[rotation-maintenance-v1] phase=resumed owner=product sequence={} "
                              "fixedStepSuspended=false resumeDebtNs=0 arena={}",
                              round_generation, arena_of(configuration)));
}

// Swaps the arena while keeping the connected sessions. Allowed in the lobby phase only. The old
// match is retired before the arena is replaced, and a failed replacement keeps retired_binding so
// that another call can go on from there.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::activate_rendered_arena(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime, arena_data::PreparedArena arena,
    const drav_protocol::MapOffer& offer) noexcept {
    if (lifecycle.phase != OfficialLobbyPhase::Lobby)
        return std::unexpected(
            TrustedLanServerError::of(TrustedLanServerError::Cause::Configuration));
    if (!retired_binding) {
        tear_down_physical_side(host.physics, runtime);
        const auto retired = runtime.retire_power_grid_match();
        if (!retired) return std::unexpected(transition(Kind::NoActiveMatch));
        retired_binding = retired->retained;
    }
    if (const auto replaced = runtime.replace_arena(std::move(arena)); !replaced)
        return std::unexpected(TrustedLanServerError::runtime(replaced.error()));
    // Changed only once the runtime has accepted the arena, and before the restart, which reads
    // side_swap, and the sends, which read map_offer.
    configuration.map_offer = offer;
    lifecycle.side_swap = 0;
    if (auto restarted = restart_retired_round(host, runtime); !restarted) return restarted;
    retired_binding.reset();
    // Adds to the reset done by the restart. The map is new, so each seat must be admitted to it
    // again and is no longer ready.
    const auto reset_seat = [](TrustedLanSession& seat) {
        seat.map_admission = MapAdmissionState::Pending;
        seat.map_reason = drav_protocol::MapStatusReason::None;
        seat.inactivity_timer = 0.0f;
        seat.ready = false;
        seat.first_lobby_state.reset();
        seat.logged_first_input = false;
        seat.logged_guided_input = false;
        seat.logged_first_strategic = false;
        seat.input.clear();
    };
    for (auto& session : sessions) {
        reset_seat(session);
        session.configuration_timer = 0.0f;
        session.restored_from_lease = false;
    }
    for (auto& lease : leases)
        reset_seat(lease.session);
    if (local_peer) local_peer->ready = false;
    const auto& fields = offer.fields();
    if (auto logged = write_info(
            host.log, fmt::format("[network] required map arena={} artifact={} policy={}",
                                  fields.arena_id.as_str(), fields.artifact.as_str(),
                                  drav_protocol::server_config::to_wire(fields.transfer_policy)));
        !logged)
        return logged;
    // Sent last, so that each configuration carries the new offer, the Pending admission and the
    // new epoch. A datagram the transport refuses does not stop the loop, but a configuration that
    // cannot be built or encoded does.
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (auto sent = send_configuration(host, i); !sent) return sent;
    return write_info(
        host.log,
        fmt::format("[network] rendered Arena activated arena={} artifact={} retainedSessions={} "
                    "eliminationEpoch={}",
                    fields.arena_id.as_str(), fields.artifact.as_str(), sessions.size(),
                    journal.epoch()));
}

}  // namespace drav_server::trusted_lan

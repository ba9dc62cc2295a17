// One frame of the LAN server: ageing, the receive pass, the input drain, the fixed ticks under
// the lobby lifecycle, eliminations and the lobby publication.
#include "drav_host_api/product_host.h"
#include "drav_protocol/client_packet_kind.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/lobby.h"
#include "drav_server/trusted_lan/server.h"

#include <fmt/format.h>
#include <cmath>

namespace drav_server::trusted_lan {

namespace {

// Counted in runtime clock ticks, not seconds or updates, so a clock that stands still also holds
// back the lobby publication.
constexpr std::uint64_t kLobbyPublicationTicks = 12;

// Adds without wrapping. The room left is compared before the addition, so a counter 3 below the
// maximum that is bumped by 5 stops at the maximum instead of restarting near zero.
void bump(std::uint64_t& counter, std::uint64_t by = 1) noexcept {
    counter = UINT64_MAX - counter < by ? UINT64_MAX : counter + by;
}

// NaN and negative deltas become zero, so the session and lease timers cannot run backwards or
// turn into NaN, which would make their limit tests fail from then on.
float clamped(float delta) noexcept {
    return std::isnan(delta) || delta < 0.0f ? 0.0f : delta;
}

using Cause = TrustedLanServerError::Cause;

TrustedLanServerError unavailable_controls() noexcept {
    return TrustedLanServerError::player_control(
        drav_runtime::RuntimePlayerControlError::Unavailable);
}

}  // namespace

// Translates the wire form of a client's controls into the runtime's form. Optional parts that are
// absent leave the default of the output frame in place.
drav_runtime::PlayerControlFrame control_frame_of(
    const drav_protocol::InputControlState& in) noexcept {
    drav_runtime::PlayerControlFrame out;
    out.flight = in.flight;
    out.weapons = in.weapons;
    out.deploy_power_node = in.deploy_power_node;
    out.capture_hangar = in.capture_hangar;
    out.target_player = in.target_player;
    if (in.tactical_designation) {
        using Tag = drav_runtime::TacticalDesignationRequest::Tag;
        // A designation without a socket is a request to clear, which differs from no designation
        // at all. Socket 7 gives Designate with 7, an empty socket gives Clear with 0, and a
        // missing designation leaves the tag untouched.
        out.designation.tag = in.tactical_designation->socket ? Tag::Designate : Tag::Clear;
        out.designation.socket = in.tactical_designation->socket.value_or(0);
        out.designation.revision = static_cast<std::int32_t>(in.tactical_designation->revision);
    }
    if (in.deployable_request)
        out.deployable = drav_runtime::DeployableActionRequest{in.deployable_request->action,
                                                               in.deployable_request->revision};
    out.control_counter = static_cast<std::int32_t>(in.fire_cancellation);
    return out;
}

TrustedLanServerRuntime::Status TrustedLanServerRuntime::update_with_rotation(
    drav_host_api::ProductHost& host, drav_runtime::DravRuntime& runtime,
    float delta_seconds) noexcept {
    return update_with_rotation(TrustedLanHost::of(host), runtime, delta_seconds);
}

// Ages leases first and sessions second, so a lease created in this pass starts at zero and is
// first aged on the next update. A session that times out while it owns a player gives up control
// of that player and lives on as a lease; one without a player is simply removed.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::age_sessions(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime, float delta) noexcept {
    for (auto& lease : leases)
        lease.elapsed += delta;
    std::erase_if(leases,
                  [](const TrustedLanReconnectLease& l) { return l.elapsed >= kLeaseLifetime; });
    // The index moves only when a session is kept. After an erase the next session has shifted
    // into position i and must be looked at there.
    for (std::size_t i = 0; i < sessions.size();) {
        auto& session = sessions[i];
        session.silence_timer += delta;
        session.configuration_timer += delta;
        bool remove = false;
        // A playing session is judged by its silence alone. The inactivity timer advances here
        // only for sessions that are not playing, and only they are dropped by it.
        if (session.playing()) {
            remove = session.silence_timer >= kSessionSilenceLease;
        } else {
            session.inactivity_timer += delta;
            remove = session.inactivity_timer >= kSessionInactivityDrop;
        }
        if (!remove) {
            ++i;
            continue;
        }
        // Copied before the erase, because the erase leaves the session reference pointing at
        // another element or past the end. The code below must use gone, not session.
        TrustedLanSession gone = session;
        sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(i));
        if (!gone.player) continue;
        if (const auto released =
                runtime.apply_player_control(drav_runtime::PlayerControlRelease{*gone.player});
            !released)
            return std::unexpected(TrustedLanServerError::player_control(released.error()));
        // Emptied so that the lease does not keep frames queued before the timeout.
        gone.input.clear();
        leases.push_back({gone, 0.0f});
        if (auto logged = write_info(
                host.log, fmt::format("[network] session timed out {}; returning slot to AI",
                                      gone.client_id.as_str()));
            !logged)
            return logged;
    }
    return {};
}

// Answers one query with the server's current player count, phase and map offer. A count that does
// not fit the configuration is returned as a Configuration error, which handle_datagram passes on,
// so it ends the update and not just this answer.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::answer_discovery(
    const TrustedLanHost& host, const NetworkEndpoint& source,
    const drav_protocol::DiscoveryQuery& query) noexcept {
    std::uint32_t players = local_peer ? 1 : 0;
    for (const auto& session : sessions)
        players += session.playing() ? 1 : 0;
    // Kept within the range of the one byte that carries the count in the advertisement.
    if (players > 255) players = 255;
    const std::uint32_t capacity = 2u * configuration.players_per_team;
    // Capacity covers two teams: with 4 players per team it is 8, and a count of 9 is an error.
    // The local peer counts as one player, and sessions count only while they are playing.
    if (configuration.players_per_team == 0 || players > capacity)
        return std::unexpected(TrustedLanServerError::of(Cause::Configuration));
    // The match's own phase, as its lobby value names it, so that a player looking for a game
    // sees whether the match is still in its lobby or already in play.
    const auto advertised_phase = *drav_protocol::ProtocolText<32>::try_new(
        drav_protocol::lobby::to_wire(lobby::wire_phase(lifecycle.phase)));
    const auto sequence = drav_protocol::MessageSequence::try_new(take_reset_sequence());
    const auto& offer = configuration.map_offer.fields();
    const auto advertisement = drav_protocol::DiscoveryAdvertisement::try_new(
        {*sequence, query.nonce, drav_protocol::kProtocolVersion,
         *drav_protocol::ProtocolText<64>::try_new(drav_protocol::kBuildId), server_id,
         configuration.server_name, port, advertised_phase, offer.arena_id, offer.gameplay,
         static_cast<std::uint8_t>(players), static_cast<std::uint8_t>(capacity),
         configuration.map_offer});
    if (!advertisement) return std::unexpected(TrustedLanServerError::of(Cause::Configuration));
    const auto encoded = drav_protocol::DiscoveryPacketCodec::encode_advertisement(*advertisement);
    if (!encoded) {
        // An advertisement that cannot be encoded costs only this answer. It is counted, and the
        // update goes on.
        bump(statistics.codec_failures);
        return {};
    }
    return send_to(host, source, encoded->as_bytes());
}

// Routes one admitted datagram to its handler. Discovery is tried first, and only a payload that
// does not decode as a query is inspected for a client packet kind. Undecodable input is counted
// and reported as success, so that one bad packet does not stop the server for everybody.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::handle_datagram(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime, const NetworkEndpoint& source,
    std::span<const std::uint8_t> payload) noexcept {
    if (const auto query = drav_protocol::DiscoveryPacketCodec::decode_query(payload)) {
        // A query from another protocol version or build gets no answer and adds to no counter
        // here.
        if (query->protocol_version == drav_protocol::kProtocolVersion &&
            query->build_id.as_str() == drav_protocol::kBuildId)
            return answer_discovery(host, source, *query);
        return {};
    }
    const auto kind = drav_protocol::ClientPacketKind::inspect(payload);
    if (!kind) {
        bump(statistics.unrecognized);
        return {};
    }
    Status handled;
    switch (kind->value()) {
        case drav_protocol::ClientPacketKind::Handshake: {
            const auto handshake = drav_protocol::TrustedHandshakePacketCodec::decode(payload);
            if (!handshake) {
                bump(statistics.codec_failures);
                return {};
            }
            handled = handle_handshake(host, source, *handshake);
            break;
        }
        case drav_protocol::ClientPacketKind::Input: {
            const auto input = drav_protocol::InputPacketCodec::decode(payload);
            if (!input) {
                bump(statistics.codec_failures);
                return {};
            }
            handled = handle_input(host, source, *input);
            break;
        }
        // Any recognized kind other than Handshake and Input is decoded as a control packet, so a
        // new kind that needs its own codec must get a case above.
        default: {
            const auto control = drav_protocol::ClientControlPacketCodec::decode(payload);
            if (!control) {
                bump(statistics.codec_failures);
                return {};
            }
            handled = handle_control(host, runtime, source, *control);
            break;
        }
    }
    if (handled) return {};
    // Network and Protocol errors end here, the second with a codec failure counted. Every other
    // cause goes back to receive_pass, which stops reading and fails the update.
    if (handled.error().cause() == Cause::Network) return {};
    if (handled.error().cause() == Cause::Protocol) {
        bump(statistics.codec_failures);
        return {};
    }
    return handled;
}

// Reads datagrams until the transport has none left, a pass limit is reached or a handler fails.
// The limits bound how long traffic can hold up the ticks that follow; what has not been polled is
// left to the transport. Totals are gathered in local variables and added to the statistics once
// at the end.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::receive_pass(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime) noexcept {
    drav_host_api::NetworkDatagramBuffer buffer;
    const std::uint64_t start = host.clock.monotonic_nanoseconds();
    std::uint64_t elapsed = 0;
    std::uint16_t taken = 0;
    std::uint16_t admitted = 0;
    std::uint32_t taken_bytes = 0;
    std::uint32_t admitted_bytes = 0;
    std::uint16_t refused = 0;
    std::uint32_t refused_bytes = 0;
    enum class Stop { None, Datagrams, Bytes, Time } stop = Stop::None;
    std::optional<TrustedLanServerError> failure;

    // Keeps the largest elapsed time seen, so a clock that steps back cannot shorten the measured
    // pass. It returns the raw reading, which the limiter uses as its time.
    const auto observe_clock = [&] {
        const std::uint64_t now = host.clock.monotonic_nanoseconds();
        const std::uint64_t seen = now > start ? now - start : 0;
        if (seen > elapsed) elapsed = seen;
        return now;
    };
    buffer.clear();
    observe_clock();
    if (elapsed > pass_limits.time_budget_ns) stop = Stop::Time;
    while (stop == Stop::None && !failure) {
        // Two separate limits: admitted counts only datagrams that were let through, while taken
        // also counts refused and failed ones. The second therefore ends a pass that is filled
        // with refused traffic.
        if (admitted >= pass_limits.admitted_datagrams || taken >= pass_limits.taken_datagrams) {
            stop = Stop::Datagrams;
            break;
        }
        // The size of the next datagram is unknown before the poll, so a whole buffer must still
        // fit. With a limit of 10000 bytes and a capacity of 1500, the pass goes on at 8500
        // admitted bytes and stops at 8501. The min keeps the unsigned subtraction from wrapping.
        if (pass_limits.admitted_bytes - std::min(admitted_bytes, pass_limits.admitted_bytes) <
            drav_host_api::NetworkDatagramBuffer::kCapacity) {
            stop = Stop::Bytes;
            break;
        }
        const auto polled = host.transport.poll_datagram(buffer);
        if (!polled) {
            // A transport that is not initialized ends the pass quietly: it is neither a server
            // error nor counted as a failed poll.
            if (polled.error().kind == drav_host_api::HostNetworkError::Kind::NotInitialized) break;
            // A refused datagram (oversized, unreadable source) is the sender's, not the pass's
            // end: count it and read on within the pass's places.
            ++taken;
            bump(statistics.transport_failures);
            bump(statistics.empty_or_failed_polls);
        } else if (!*polled) {
            // Nothing is waiting. The pass ends with stop still None, so none of the limit
            // counters is raised.
            break;
        } else if (buffer.source().port() == 0 || buffer.length() == 0) {
            // A datagram without a source port or without content never reaches the limiter. It
            // uses up a place in the pass and counts as a failed poll, not as received.
            ++taken;
            bump(statistics.transport_failures);
            bump(statistics.empty_or_failed_polls);
        } else {
            ++taken;
            const auto length = static_cast<std::uint32_t>(buffer.length());
            taken_bytes += length;
            // Read afresh for each datagram, so the limiter judges it by its own arrival in the
            // pass and not by the start of the pass.
            const std::uint64_t now = observe_clock();
            const NetworkEndpoint source = buffer.source();
            bool is_session = false;
            // Endpoints that already have a session go through admit_session, playing or not;
            // unknown sources go through admit.
            for (const auto& session : sessions)
                is_session = is_session || session.endpoint == source;
            const auto outcome =
                is_session ? limiter.admit_session(source, now) : limiter.admit(source, now);
            if (outcome != AdmissionOutcome::Admitted) {
                if (refused != UINT16_MAX) ++refused;
                refused_bytes += length;
                // The outcome serves as an array index, so refusals must have an entry for each
                // value of AdmissionOutcome that can arrive here.
                bump(statistics.refusals[static_cast<std::size_t>(outcome)]);
            } else {
                ++admitted;
                admitted_bytes += length;
                // The payload refers to the buffer that the next poll fills again, so the handler
                // has to finish with the bytes before it returns.
                if (auto handled = handle_datagram(host, runtime, source, buffer.payload());
                    !handled)
                    failure = handled.error();
            }
        }
        observe_clock();
        if (elapsed > pass_limits.time_budget_ns) stop = Stop::Time;
    }
    // Written before the failure is returned, so a pass cut short by a handler error still shows
    // up in the statistics.
    bump(statistics.receive_passes);
    // Failed polls are left out here although they are part of taken. With 5 taken, 3 admitted, 1
    // refused and 1 failed, this adds 4.
    bump(statistics.datagrams_received, admitted + refused);
    bump(statistics.bytes_received, taken_bytes);
    bump(statistics.datagrams_admitted, admitted);
    bump(statistics.bytes_admitted, admitted_bytes);
    bump(statistics.datagrams_refused, refused);
    bump(statistics.bytes_refused, refused_bytes);
    if (stop == Stop::Datagrams) bump(statistics.stopped_at_datagram_limit);
    if (stop == Stop::Bytes) bump(statistics.stopped_at_byte_budget);
    if (stop == Stop::Time) bump(statistics.stopped_at_time_budget);
    statistics.longest_pass_ns = std::max(statistics.longest_pass_ns, elapsed);
    statistics.largest_pass_bytes = std::max(statistics.largest_pass_bytes, taken_bytes);
    statistics.largest_pass_datagrams = std::max(statistics.largest_pass_datagrams, taken);
    if (failure) return std::unexpected(*failure);
    return {};
}

// Applies at most one queued input frame per session and update. Before a frame with a new tick is
// applied, the ship's state is saved as the result of the tick applied before it.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::drain_inputs(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime) noexcept {
    for (auto& session : sessions) {
        const auto frame = session.input.pop();
        // The pop comes first, so a session without a player still uses up its frame, which is
        // then dropped.
        if (!frame || !session.player) continue;
        const PlayerId player = *session.player;
        // Zero means that no frame has been applied yet, so there is nothing to save. If tick 40
        // was applied last and 41 arrives, the ship and cannon pitch as they stand now are stored
        // under 40. This has to happen before last_applied_input_tick is overwritten below.
        if (session.last_applied_input_tick != 0 &&
            session.last_applied_input_tick != frame->tick) {
            const auto ship = runtime.physical_player_ship(player);
            if (!ship || !runtime.plasma_weapon_world)
                return std::unexpected(unavailable_controls());
            const auto cannon = runtime.plasma_weapon_world->player(player);
            if (!cannon) return std::unexpected(unavailable_controls());
            session.owner_motion = OwnerMotionCheckpoint{
                *ship, session.last_applied_input_tick, cannon->cannon_pitch_radians, player.value};
        }
        session.last_applied_input_tick = frame->tick;
        // Logged once per session, at its first frame with guided ordnance. The flag is set only
        // after the write succeeded.
        if (frame->controls.weapons.guided_ordnance && !session.logged_guided_input) {
            const std::string target = frame->controls.target_player
                                           ? std::to_string(frame->controls.target_player->value)
                                           : std::string("none");
            if (auto logged = write_info(
                    host.log,
                    fmt::format("[network] authoritative guided input client={} tick={} target={}",
                                session.client_id.as_str(), frame->tick, target));
                !logged)
                return logged;
            session.logged_guided_input = true;
        }
        const auto applied = runtime.apply_player_control(drav_runtime::PlayerControlInput{
            session.generation, frame->tick, control_frame_of(frame->controls), player});
        if (applied) continue;
        // A round reset clears the queue's newest tick, so a client's in-flight frames can
        // come back stale or replayed: they are the client's lag, not the host's failure.
        if (applied.error() == drav_runtime::RuntimePlayerControlError::StaleTick ||
            applied.error() == drav_runtime::RuntimePlayerControlError::ConflictingReplay) {
            bump(statistics.stale_input_frames);
            continue;
        }
        return std::unexpected(TrustedLanServerError::player_control(applied.error()));
    }
    return {};
}

// Moves a completed match on to the post-match phase, and does nothing in any other phase. It is
// called before the ticks and again after them, so a match that completes during an update is
// noticed in that same update.
void TrustedLanServerRuntime::check_match_complete(
    const drav_runtime::DravRuntime& runtime) noexcept {
    if (lifecycle.phase == OfficialLobbyPhase::Match && runtime.power_grid_match &&
        runtime.power_grid_match->complete())
        lifecycle.enter_post_match();
}

TrustedLanServerRuntime::Status TrustedLanServerRuntime::report_match_clock(
    const TrustedLanHost& host, const drav_runtime::RuntimeUpdateReport& update,
    std::uint64_t now_ns) noexcept {
    const auto log = [&](const std::string& line) -> Status {
        const auto written = drav_host_api::LogSinkExt::log(host.log, drav_host_api::kLogLevelInfo,
                                                            "match-clock", line);
        if (!written) return std::unexpected(TrustedLanServerError::log(written.error()));
        return {};
    };
    // Dropped time is logged whenever there is some. The regular line depends on match_clock,
    // which is told of the ticks run and returns a line only when one is due.
    if (update.dropped_seconds > 0.0)
        if (auto logged = log(match_clock_dropped_line(update.dropped_seconds)); !logged)
            return logged;
    if (const auto line = match_clock.observe(now_ns, update.ticks_run)) return log(*line);
    return {};
}

// Runs the fixed ticks of one update with a hook that steps the lobby lifecycle and gates each
// tick. Player counts, selection flags and the need for ships are worked out once beforehand. The
// hook mostly records what happened; building ships, logging, returning errors and asking for a
// round restart wait until update_internal has returned.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::run_ticks(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime, float delta) noexcept {
    (void)host;
    // Counts for the lifecycle, once per update.
    std::uint32_t admitted = local_peer ? 1 : 0;
    std::uint32_t ready = local_peer && local_peer->ready ? 1 : 0;
    for (const auto& session : sessions)
        if (session.playing()) {
            ++admitted;
            ready += session.ready ? 1 : 0;
        }
    // Both counts are narrowed to one byte in the hook, where 256 would become 0. Ready players
    // are a subset of the admitted ones, so this one test covers both.
    if (admitted > 255) return std::unexpected(TrustedLanServerError::of(Cause::RosterBound));

    const ShipSelectionFlags flags = ship_selection_flags();
    // Asked before any tick runs, so a flagged player without a slot fails the update while the
    // simulation is still untouched.
    const auto needs = ship_selection::needs_materialization(runtime, flags);
    if (!needs) return std::unexpected(TrustedLanServerError::ship_selection(needs.error()));
    bool materialization_hold = false;

    bool returned_to_lobby = false;
    bool round_handoff = false;
    std::optional<OfficialLobbyError> lifecycle_error;
    auto hook = [&]() -> drav_runtime::RuntimeTickGate {
        // Once a countdown has begun with ships still to be built, later calls of the hook hold
        // their tick and do not advance the lifecycle, so the countdown does not run on before the
        // ships exist.
        if (materialization_hold) return drav_runtime::RuntimeTickGate::Hold;
        // Tag 0 turns this off, 1 means no count is running and 2 means the count is valid. It
        // ends a match after a set number of hook calls in the Match phase.
        if (rotation_acceptance_tag != 0) {
            if (lifecycle.phase == OfficialLobbyPhase::Match) {
                const std::uint32_t count =
                    rotation_acceptance_tag == 2
                        ? (rotation_acceptance_count == UINT32_MAX ? UINT32_MAX
                                                                   : rotation_acceptance_count + 1)
                        : 1;
                // With a limit of 3, the first call in a match stores 1, the second stores 2, and
                // the third reaches 3, clears the count and enters post-match.
                if (count < rotation_acceptance_limit) {
                    rotation_acceptance_tag = 2;
                    rotation_acceptance_count = count;
                } else {
                    rotation_acceptance_tag = 1;
                    rotation_acceptance_count = 0;
                    lifecycle.enter_post_match();
                    round_handoff = true;
                }
            } else {
                // Outside the Match phase the running count is discarded, so the next match starts
                // again at 1.
                rotation_acceptance_tag = 1;
            }
        }
        // Read before the lifecycle advances, so a transition made below affects the gate from the
        // next call on. A post-match phase entered just above is already seen here.
        const auto gate = lifecycle.gate();
        const auto transition = lifecycle.advance_fixed_tick(static_cast<std::uint8_t>(admitted),
                                                             static_cast<std::uint8_t>(ready));
        // The hook can only return a gate, so the error is kept and returned after the update. An
        // error from a later call replaces an earlier one.
        if (!transition)
            lifecycle_error = transition.error();
        else if (*transition == OfficialLobbyTransition::ReturnedToLobby)
            returned_to_lobby = true;
        else if (*transition == OfficialLobbyTransition::CountdownStarted ||
                 *transition == OfficialLobbyTransition::CountdownForced)
            materialization_hold = *needs;
        return gate;
    };
    const std::uint64_t now_ns = host.clock.monotonic_nanoseconds();
    if (const auto updated = runtime.update_internal(delta, host.physics, hook); !updated)
        return std::unexpected(TrustedLanServerError::runtime(updated.error()));
    // Comes before ship building and the lifecycle error, so dropped time is still logged when one
    // of those ends the update.
    if (auto clocked = report_match_clock(host, runtime.last_update, now_ns); !clocked)
        return clocked;
    // The hold is set only when a countdown starts or is forced while ships are needed, so ships
    // are built once at that point and not whenever a flag changes.
    if (materialization_hold)
        if (auto materialized = materialize_selected_ships(host, runtime, flags); !materialized)
            return materialized;
    if (lifecycle_error)
        return std::unexpected(TrustedLanServerError::lobby_lifecycle(*lifecycle_error));
    if (round_handoff)
        if (auto logged =
                write_info(host.log, fmt::format("[rotation-acceptance-v1] phase=round-handoff "
                                                 "owner=product reason={}",
                                                 rotation_acceptance_reason));
            !logged)
            return logged;
    check_match_complete(runtime);
    // Only a request: update_with_rotation carries out the restart after this function returns,
    // still within the same update.
    if (returned_to_lobby) round_restart = RoundRestartState::MaintenanceRequested;
    return {};
}

// Copies new eliminations from the runtime into the journal, oldest first and without gaps.
// last_collected_elimination is the sequence of the last one stored; sequence 0 stands for none.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::collect_eliminations(
    const drav_runtime::DravRuntime& runtime) noexcept {
    if (!runtime.combat_world) return {};
    const auto latest = runtime.latest_combat_elimination();
    if (!latest || latest->event_sequence == 0) return {};
    const std::uint64_t newest = latest->event_sequence;
    if (newest <= last_collected_elimination) return {};
    const auto lost = std::unexpected(TrustedLanServerError::of(Cause::EliminationHistory));
    // At most 64 eliminations can be caught up in one go. With 10 collected last, a newest of 74
    // is accepted and 75 is reported as lost history.
    if (newest - last_collected_elimination > 64) return lost;
    for (std::uint64_t s = last_collected_elimination + 1; s <= newest; ++s) {
        const auto entry = runtime.combat_elimination(s);
        // An entry that is missing or carries another sequence means the history no longer holds
        // this elimination. That is an error, so the journal never skips one silently.
        if (!entry || entry->event_sequence != s) return lost;
        const PlayerId victim{entry->victim_player_id};
        // Leases are searched too, because a player whose session has timed out is found there and
        // no longer among the sessions.
        const auto victim_name = trusted_elimination_name(victim, sessions, leases, local_peer);
        if (!victim_name) return std::unexpected(victim_name.error());
        EliminationRecord record{.server_tick = 0,
                                 .impact = std::nullopt,
                                 .seed = 0,
                                 .attacker = std::nullopt,
                                 .attacker_name = std::nullopt,
                                 .relation = drav_protocol::EliminationRelation::Unattributed,
                                 .weapon = drav_protocol::EliminationWeapon::Plasma,
                                 .victim = victim,
                                 .victim_name = *victim_name};
        record.server_tick = entry->server_tick;
        if (entry->destruction_impact) {
            const auto& impact = *entry->destruction_impact;
            const auto checked = drav_protocol::EliminationDestructionImpact::try_new(
                impact.position_centimetres, impact.direction_milliper,
                impact.speed_centimetres_per_second);
            if (!checked)
                return std::unexpected(TrustedLanServerError::of(Cause::EliminationImpact));
            record.impact = *checked;
        }
        record.seed = entry->destruction_seed;
        // Without an attacker both the id and the name stay empty; they are always set together.
        if (entry->attacker_player_id) {
            const auto name =
                trusted_elimination_name(*entry->attacker_player_id, sessions, leases, local_peer);
            if (!name) return std::unexpected(name.error());
            record.attacker = entry->attacker_player_id;
            record.attacker_name = *name;
        }
        record.relation = static_cast<drav_protocol::EliminationRelation>(entry->relation);
        // The protocol's weapon values lie one above the runtime's, so runtime value 0 becomes 1.
        // The relation above is cast without a shift. Both pairs of enums must keep their order in
        // step, since nothing here checks the result.
        record.weapon = static_cast<drav_protocol::EliminationWeapon>(
            static_cast<std::uint8_t>(entry->weapon) + 1);
        if (const auto recorded = journal.record(record); !recorded)
            return std::unexpected(TrustedLanServerError::elimination_journal(recorded.error()));
        // Moved on after each stored record, not once at the end. If a later one fails, the next
        // call resumes at that one and does not store the earlier ones twice.
        last_collected_elimination = s;
    }
    return {};
}

// Sends the lobby state to all playing sessions at a fixed tick interval. One snapshot is encoded
// once and shares one publication sequence, while each packet also takes a number from its own
// session's outbound sequence.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::publish_lobby(
    const TrustedLanHost& host, const drav_runtime::DravRuntime& runtime) noexcept {
    const std::uint64_t tick = runtime.clock.tick_count;
    const auto saturating_add = [](std::uint64_t a, std::uint64_t b) {
        return UINT64_MAX - a < b ? UINT64_MAX : a + b;
    };
    bool any = false;
    for (const auto& session : sessions)
        any = any || session.playing();
    auto& pub = lobby_publication;
    // With nobody playing the schedule is switched off, so the first player to join later waits a
    // full interval.
    if (!any) {
        pub.publishing = false;
        pub.last_seen_tick = tick;
        pub.next_due_tick = saturating_add(tick, kLobbyPublicationTicks);
        return {};
    }
    // Also taken when the tick count has gone back, since the old due tick could then lie far
    // ahead. Starting at tick 100 sets the next publication to 112 and sends nothing yet.
    if (!pub.publishing || tick < pub.last_seen_tick) {
        pub.publishing = true;
        pub.last_seen_tick = tick;
        pub.next_due_tick = saturating_add(tick, kLobbyPublicationTicks);
        return {};
    }
    pub.last_seen_tick = tick;
    // If 112 is due and the next update arrives at tick 130, one snapshot is sent and the loop at
    // the end moves the due tick over 124 to 136.
    if (tick < pub.next_due_tick) return {};
    using PubError = TrustedLanLobbyPublisherError;
    const auto fail = [](PubError e) {
        return std::unexpected(TrustedLanServerError::lobby_publisher(e));
    };
    const auto state = map_lobby(runtime, configuration, lifecycle, sessions, local_peer);
    if (!state) return fail(state.error());
    const auto encoded = drav_protocol::LobbyStateCodec::encode(*state);
    if (!encoded) return fail(PubError::encode(encoded.error()));
    // The sequence is handed to the chunks as a signed 64-bit value, so it must stop at that
    // maximum; going further would turn it negative.
    if (pub.sequence >= static_cast<std::uint64_t>(INT64_MAX))
        return fail(PubError::of(PubError::Kind::Timeline));
    ++pub.sequence;
    const std::size_t chunks = encoded->chunk_count();
    for (auto& session : sessions) {
        if (!session.playing()) continue;
        std::size_t largest = 0;
        for (std::size_t c = 0; c < chunks; ++c) {
            const auto chunk = encoded->chunk(static_cast<std::int64_t>(runtime.arena_epoch),
                                              static_cast<std::int64_t>(pub.sequence), c);
            if (!chunk) return fail(PubError::of(PubError::Kind::Chunk));
            // Each chunk is sent twice, so a single lost datagram does not cost the snapshot. Both
            // copies have the same publication sequence and chunk index but different outbound
            // sequences.
            for (int twice = 0; twice < 2; ++twice) {
                const auto sequence =
                    drav_protocol::MessageSequence::try_new(session.outbound_sequence);
                // Zero is skipped when the number wraps. The step is made before encoding and
                // sending, so a number is not used again when one of those fails.
                session.outbound_sequence =
                    session.outbound_sequence == UINT32_MAX ? 1 : session.outbound_sequence + 1;
                const auto packet = drav_protocol::LobbySnapshotChunkPacketCodec::encode(
                    {*chunk, session.session_token, *sequence});
                if (!packet) return fail(PubError::encode(packet.error()));
                largest = std::max(largest, packet->as_bytes().size());
                // An error here leaves next_due_tick where it was, because it moves only at the
                // end; the next call tries again at once, with a new publication sequence.
                if (auto sent = send_to(host, session.endpoint, packet->as_bytes()); !sent)
                    return sent;
            }
        }
        // Logged once per session, for the first snapshot that was sent to it in full; largest is
        // gathered only for this line.
        if (!session.first_lobby_state) {
            const auto written = drav_host_api::LogSinkExt::log(
                host.log, drav_host_api::kLogLevelInfo, "network",
                fmt::format("[network] lobby snapshot sent client={} tick={} slots={} chunks={} "
                            "maxDatagramBytes={} limit=1200",
                            session.client_id.as_str(), pub.sequence, state->slots().size(), chunks,
                            largest));
            if (!written) return fail(PubError::log(written.error()));
            session.first_lobby_state = pub.sequence;
        }
    }
    // Late updates do not publish in bursts: the next due tick jumps past the current one.
    while (pub.next_due_tick <= tick && pub.next_due_tick != UINT64_MAX)
        pub.next_due_tick = saturating_add(pub.next_due_tick, kLobbyPublicationTicks);
    return {};
}

// Runs one server update in a fixed order: ageing, network input, ticks or round maintenance,
// eliminations, then publication. The first error ends the update and skips the steps after it. A
// failed round restart is reported on every call for as long as that state lasts.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::update_with_rotation(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime, float delta_seconds) noexcept {
    if (round_restart == RoundRestartState::RoundFailed)
        return std::unexpected(TrustedLanServerError::of(Cause::RoundRestartFailed));
    // The clamped value is used only for ageing. Ticks and round maintenance get the caller's
    // value unchanged.
    const float delta = clamped(delta_seconds);
    // Comes before the receive pass, so a session that reaches its limit now is removed even if a
    // datagram from it is already waiting.
    if (auto aged = age_sessions(host, runtime, delta); !aged) return aged;
    if (!local_only) {
        // Receiving comes before draining, so an input that arrives in this update can already
        // shape the ticks below.
        if (auto received = receive_pass(host, runtime); !received) return received;
        if (auto drained = drain_inputs(host, runtime); !drained) return drained;
        // Goes by index because send_configuration takes the session's position in the list.
        for (std::size_t i = 0; i < sessions.size(); ++i)
            if (sessions[i].configuration_timer >= kConfigurationResend)
                if (auto sent = send_configuration(host, i); !sent) return sent;
    }
    // A restart still pending from before takes the place of the ticks in this update; otherwise
    // the ticks run, and a restart they ask for follows below.
    if (round_restart == RoundRestartState::MaintenanceRequested) {
        if (auto restarted = perform_round_restart_maintenance(host, runtime, delta_seconds);
            !restarted)
            return restarted;
    } else {
        check_match_complete(runtime);
        // Marks everyone as ready before run_ticks counts them, so rotation acceptance does not
        // wait for players to press ready.
        if (rotation_acceptance_tag != 0) {
            for (auto& session : sessions)
                if (session.playing()) session.ready = true;
            if (local_peer) local_peer->ready = true;
        }
        if (auto ticked = run_ticks(host, runtime, delta_seconds); !ticked) return ticked;
        if (auto resumed = publish_round_restart_resume(host, runtime); !resumed) return resumed;
        if (round_restart == RoundRestartState::MaintenanceRequested)
            if (auto restarted = perform_round_restart_maintenance(host, runtime, delta_seconds);
                !restarted)
                return restarted;
    }
    // Runs after the ticks so that their eliminations are included, and also in local-only mode,
    // where the journal is filled but nothing is sent.
    if (auto collected = collect_eliminations(runtime); !collected) return collected;
    if (local_only) return {};
    if (auto published = publish_lobby(host, runtime); !published) return published;
    if (auto published =
            publisher.publish_due(host, runtime, sessions, statistics.datagrams_lost_on_send);
        !published)
        return std::unexpected(
            TrustedLanServerError::snapshot_publisher(std::move(published.error())));
    // Comes last, when the eliminations of this update are already in the journal and the
    // snapshots have gone out.
    return publish_pending_eliminations(host);
}

}  // namespace drav_server::trusted_lan

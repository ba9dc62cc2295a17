/*
 * Turns error values into text. The overload for TrustedLanServerError is the outermost one: it
 * picks the payload that belongs to the cause and hands it to the formatter of the module it came
 * from, or to the overloads and helpers here for lobby, round, log and journal errors. Causes
 * without a payload give a fixed sentence. The payload is read without a check, so a case must ask
 * for exactly the type its cause was built with. Results are owning strings and stay valid after
 * the error is gone.
 */
#include "drav_server/trusted_lan/error.h"

namespace drav_server::trusted_lan::error {

namespace {

// The kind decides which member is read: host for Kind::Host, text for the rest.
std::string log_debug_form(const drav_host_api::HostLogWriteError& error) {
    if (error.kind == drav_host_api::HostLogWriteError::Kind::Host)
        return drav_host_api::debug_string(error.host);
    return drav_host_api::debug_string(error.text);
}

// An event error is read for Kind::Event alone; any other kind is reported as an exhausted
// sequence.
std::string journal_text(const EliminationJournalError& error) {
    if (error.kind() == EliminationJournalError::Kind::Event)
        return std::string(drav_protocol::elimination::to_string(error.event_error()));
    return "elimination sequence is exhausted";
}

}  // namespace

std::string to_string(const TrustedLanLobbyPublisherError& error) {
    using Kind = TrustedLanLobbyPublisherError::Kind;
    // Holds the payload for the kinds that have one. std::get throws when the stored type differs
    // from the one asked for, so kind and detail must be set together.
    const auto& detail = error.detail();
    switch (error.kind()) {
        case Kind::NoActiveArena:
            return "strategic replication requires an active arena";
        case Kind::NoPowerGridMatch:
            return "strategic replication requires a power-grid match";
        case Kind::LobbyState:
            // The explicit std::string copies the characters into a string the caller owns; the
            // same wrapping is used wherever a formatter's result is not already returned as a
            // string.
            return std::string(drav_protocol::lobby::to_string(
                std::get<drav_protocol::LobbyStateValueError>(detail)));
        case Kind::Encode:
            return drav_protocol::cbor::to_string(
                std::get<drav_protocol::cbor::ProtocolCodecError>(detail));
        case Kind::Send:
            return drav_host_api::to_string(std::get<drav_host_api::HostNetworkError>(detail));
        case Kind::Log:
            return "trusted LAN lobby log failed: " +
                   log_debug_form(std::get<drav_host_api::HostLogWriteError>(detail));
        case Kind::Roster:
            return "trusted LAN lobby roster is invalid";
        case Kind::SlotName:
            return "trusted LAN lobby name is invalid";
        case Kind::SideAssignment:
            return "trusted LAN lobby and match side assignment differ";
        case Kind::Timeline:
            return "trusted LAN lobby timeline is exhausted";
        case Kind::Chunk:
            return "trusted LAN lobby chunk is unavailable";
    }
    // Reached only when the kind holds a value outside the cases above, since each of them
    // returns. It gives the same text as Kind::Roster.
    return "trusted LAN lobby roster is invalid";
}

std::string to_string(const TrustedLanRoundTransitionError& error) {
    using Kind = TrustedLanRoundTransitionError::Kind;
    // This error keeps its payloads in separate members instead of one detail, and kind tells
    // which of match, bot, physical or runtime to read. The two missing-state kinds need no
    // payload.
    switch (error.kind) {
        case Kind::NoActiveMatch:
            return "trusted round requires an active match";
        case Kind::MatchStart:
            return drav_runtime::to_string(error.match);
        case Kind::BotWorldStart:
            return std::string(error.bot.message());
        case Kind::PhysicalWorldMissing:
            return "trusted round did not materialize physical authority";
        case Kind::PhysicalStart:
            return std::string(drav_runtime::message(error.physical));
        case Kind::Runtime:
            return drav_runtime::to_string(error.runtime);
    }
    // As in the lobby overload, a value outside the cases gets an existing sentence, here the one
    // for NoActiveMatch.
    return "trusted round requires an active match";
}

std::string to_string(const TrustedLanServerError& error) {
    using Cause = TrustedLanServerError::Cause;
    // A new cause needs a case here; without one it would fall through to the configuration text
    // at the end. A cause with a payload also needs the matching type in detail.
    switch (error.cause()) {
        case Cause::Configuration:
            return "trusted LAN configuration is invalid";
        case Cause::ShipSelection:
            return ship_selection::to_string(*error.detail<ShipSelectionError>());
        case Cause::SourceAdmissionStorage:
            return "source-admission storage allocation failed";
        case Cause::Network:
            return drav_host_api::to_string(*error.detail<drav_host_api::HostNetworkError>());
        case Cause::Protocol:
            return drav_protocol::cbor::to_string(
                *error.detail<drav_protocol::cbor::ProtocolCodecError>());
        case Cause::ServerConfiguration:
            return server_configuration::to_string(*error.detail<ServerConfigurationPolicyError>());
        case Cause::Runtime:
            return drav_runtime::to_string(*error.detail<drav_runtime::RuntimeError>());
        case Cause::PlayerControl: {
            // The payload is itself an enumeration. Three of its values keep their own text, while
            // the rest share one sentence about the world being unavailable.
            const auto kind = *error.detail<drav_runtime::RuntimePlayerControlError>();
            switch (kind) {
                case drav_runtime::RuntimePlayerControlError::OutsideRoster:
                case drav_runtime::RuntimePlayerControlError::StaleTick:
                case drav_runtime::RuntimePlayerControlError::ConflictingReplay:
                    return std::string(drav_runtime::to_string(kind));
                default:
                    return "authoritative player-control world is unavailable";
            }
        }
        case Cause::SnapshotPublisher:
            return to_string(*error.detail<TrustedLanSnapshotPublisherError>());
        case Cause::LobbyPublisher:
            return to_string(*error.detail<TrustedLanLobbyPublisherError>());
        case Cause::LobbyLifecycle:
            return std::string(lifecycle::to_string(*error.detail<OfficialLobbyError>()));
        case Cause::RosterBound:
            return "trusted LAN lobby roster is not bounded";
        case Cause::Log:
            // The prefix tells this failure apart from the lobby publisher's, which says "trusted
            // LAN lobby log failed" before the same debug form.
            return "trusted LAN log failed: " +
                   log_debug_form(*error.detail<drav_host_api::HostLogWriteError>());
        case Cause::EliminationHistory:
            return "trusted LAN elimination history was lost";
        case Cause::EliminationName:
            return "trusted LAN elimination display name is invalid";
        case Cause::EliminationImpact:
            return "trusted LAN elimination destruction impact is invalid";
        case Cause::EliminationJournal:
            return journal_text(*error.detail<EliminationJournalError>());
        case Cause::EliminationFrame:
            return std::string(drav_protocol::elimination::to_string(
                *error.detail<drav_protocol::EliminationFrameError>()));
        case Cause::RoundTransition:
            // Nested errors add no prefix of their own: a round transition of Kind::Runtime comes
            // out as exactly the text the runtime gives.
            return to_string(*error.detail<TrustedLanRoundTransitionError>());
        case Cause::RoundRestartFailed:
            return "trusted LAN round restart failed";
    }
    // Same text as Cause::Configuration, for a cause outside the cases above.
    return "trusted LAN configuration is invalid";
}

}  // namespace drav_server::trusted_lan::error

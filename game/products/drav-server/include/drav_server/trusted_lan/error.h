/*
 * Pairs a tag naming the failed step with the error value that step returned, so a failure can be
 * passed up by value. Two smaller errors, one for the lobby state and one for round changes, can
 * be returned on their own or wrapped as the payload of the server error, which makes the nesting
 * two levels deep. A reader checks the tag first, then asks for the matching payload, and repeats
 * this on a wrapped error to reach the root cause. The two classes guard the pairing behind
 * private constructors and named factories, while the round error is an open struct whose fields
 * are filled in after creation.
 */
#pragma once
// The one error type of the LAN side of the hosted server. Causes that come from another
// component carry that component's error and show its message unchanged.

// Heavy includes: the server error holds the runtime, ship selection and publisher errors by value.

#include "drav_host_api/log.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/cbor.h"
#include "drav_protocol/lobby.h"
#include "drav_runtime/physical_ship_world_start_error.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/power_grid_match_start_error.h"
#include "drav_runtime/runtime_error.h"
#include "drav_server/elimination_journal.h"
#include "drav_server/server_configuration_policy.h"
#include "drav_server/trusted_lan/lifecycle.h"
#include "drav_server/trusted_lan/publisher.h"
#include "drav_server/trusted_lan/ship_selection.h"

#include <cstdint>
#include <string>
#include <variant>

namespace drav_server::trusted_lan::error {

// Mapping and publishing the lobby state.
class TrustedLanLobbyPublisherError {
  public:
    // LobbyState, Encode, Send and Log have a factory that stores the underlying error; the other
    // kinds are made with of() and say everything by themselves.
    enum class Kind : std::uint8_t {
        NoActiveArena,
        NoPowerGridMatch,
        LobbyState,
        Encode,
        Send,
        Log,
        Roster,
        SlotName,
        SideAssignment,
        Timeline,
        Chunk,
    };

    // Leaves the detail at monostate whatever the kind, so of(Kind::Send) would lose the network
    // error that send() keeps.
    static TrustedLanLobbyPublisherError of(Kind kind) noexcept { return {kind, {}}; }
    static TrustedLanLobbyPublisherError lobby_state(
        drav_protocol::LobbyStateValueError e) noexcept {
        return {Kind::LobbyState, e};
    }
    static TrustedLanLobbyPublisherError encode(
        drav_protocol::cbor::ProtocolCodecError e) noexcept {
        return {Kind::Encode, e};
    }
    static TrustedLanLobbyPublisherError send(drav_host_api::HostNetworkError e) noexcept {
        return {Kind::Send, e};
    }
    static TrustedLanLobbyPublisherError log(drav_host_api::HostLogWriteError e) noexcept {
        return {Kind::Log, e};
    }

    Kind kind() const noexcept { return kind_; }
    // The return type is deduced because Detail is declared further down and cannot be named in a
    // signature here. Read it by alternative, since the variant holds monostate for kinds without
    // a payload.
    const auto& detail() const noexcept { return detail_; }

    // Compares the payload as well as the kind: two Encode errors with different codec errors are
    // not equal.
    friend bool operator==(const TrustedLanLobbyPublisherError&,
                           const TrustedLanLobbyPublisherError&) = default;

  private:
    using Detail = std::variant<std::monostate, drav_protocol::LobbyStateValueError,
                                drav_protocol::cbor::ProtocolCodecError,
                                drav_host_api::HostNetworkError, drav_host_api::HostLogWriteError>;
    TrustedLanLobbyPublisherError(Kind kind, Detail detail) noexcept
        : kind_(kind), detail_(detail) {}

    Kind kind_;
    Detail detail_;
};

std::string to_string(const TrustedLanLobbyPublisherError& error);

// Starting a round or tearing one down.
struct TrustedLanRoundTransitionError {
    enum class Kind : std::uint8_t {
        NoActiveMatch,
        MatchStart,
        BotWorldStart,
        PhysicalWorldMissing,
        PhysicalStart,
        Runtime,
    };
    // Says which of the fields below to read. They are separate members, not a variant, so those
    // that do not belong to the kind still hold default values that look like real errors.
    Kind kind = Kind::NoActiveMatch;
    drav_runtime::PowerGridMatchStartError match{};
    drav_runtime::BotWorldStartError bot{};
    drav_runtime::PhysicalShipWorldStartError physical{};
    drav_runtime::RuntimeError runtime{};

    // Sets only the kind; a caller that has an underlying error must assign the matching field
    // afterwards.
    static TrustedLanRoundTransitionError of(Kind kind) noexcept {
        TrustedLanRoundTransitionError error;
        error.kind = kind;
        return error;
    }
};

std::string to_string(const TrustedLanRoundTransitionError& error);

class TrustedLanServerError {
  public:
    // A cause that wraps another error has its own factory below and its own payload type.
    // Configuration, SourceAdmissionStorage, RosterBound, EliminationHistory, EliminationName,
    // EliminationImpact and RoundRestartFailed have none and go through of().
    enum class Cause : std::uint8_t {
        Configuration,
        ShipSelection,
        SourceAdmissionStorage,
        Network,
        Protocol,
        ServerConfiguration,
        Runtime,
        PlayerControl,
        SnapshotPublisher,
        LobbyPublisher,
        LobbyLifecycle,
        RosterBound,
        Log,
        EliminationHistory,
        EliminationName,
        EliminationImpact,
        EliminationJournal,
        EliminationFrame,
        RoundTransition,
        RoundRestartFailed,
    };

    static TrustedLanServerError of(Cause cause) noexcept { return {cause, {}}; }
    static TrustedLanServerError ship_selection(ShipSelectionError e) noexcept {
        return {Cause::ShipSelection, e};
    }
    static TrustedLanServerError network(drav_host_api::HostNetworkError e) noexcept {
        return {Cause::Network, e};
    }
    static TrustedLanServerError protocol(drav_protocol::cbor::ProtocolCodecError e) noexcept {
        return {Cause::Protocol, e};
    }
    static TrustedLanServerError server_configuration(ServerConfigurationPolicyError e) noexcept {
        return {Cause::ServerConfiguration, e};
    }
    static TrustedLanServerError runtime(drav_runtime::RuntimeError e) noexcept {
        return {Cause::Runtime, e};
    }
    static TrustedLanServerError player_control(
        drav_runtime::RuntimePlayerControlError e) noexcept {
        return {Cause::PlayerControl, e};
    }
    static TrustedLanServerError lobby_publisher(TrustedLanLobbyPublisherError e) noexcept {
        return {Cause::LobbyPublisher, e};
    }
    static TrustedLanServerError lobby_lifecycle(OfficialLobbyError e) noexcept {
        return {Cause::LobbyLifecycle, e};
    }
    // A line the sink refused, or one that broke the log rules before it got there.
    static TrustedLanServerError log(drav_host_api::HostLogWriteError e) noexcept {
        return {Cause::Log, e};
    }
    static TrustedLanServerError elimination_journal(EliminationJournalError e) noexcept {
        return {Cause::EliminationJournal, e};
    }

    // The payload is itself a tag with a variant, so it is moved into the detail where the other
    // factories copy theirs.
    static TrustedLanServerError snapshot_publisher(TrustedLanSnapshotPublisherError e) noexcept {
        return {Cause::SnapshotPublisher, std::move(e)};
    }
    static TrustedLanServerError elimination_frame(
        drav_protocol::EliminationFrameError e) noexcept {
        return {Cause::EliminationFrame, e};
    }
    static TrustedLanServerError round_transition(TrustedLanRoundTransitionError e) noexcept {
        return {Cause::RoundTransition, e};
    }

    Cause cause() const noexcept { return cause_; }
    template <class T>
    const T* detail() const noexcept {
        // Null when the payload is of another type or absent. Only the outer layer is searched: a
        // failed lobby send has cause LobbyPublisher, so asking for HostNetworkError gives null,
        // and it must be read from the TrustedLanLobbyPublisherError inside. The pointer refers
        // into this object and dies with it. T must occur exactly once in Detail or the call does
        // not compile, so no payload type may be listed twice.
        return std::get_if<T>(&detail_);
    }

  private:
    using Detail = std::variant<
        std::monostate, drav_host_api::HostNetworkError, drav_protocol::cbor::ProtocolCodecError,
        ServerConfigurationPolicyError, drav_runtime::RuntimeError,
        drav_runtime::RuntimePlayerControlError, TrustedLanLobbyPublisherError, OfficialLobbyError,
        drav_host_api::HostLogWriteError, EliminationJournalError, TrustedLanRoundTransitionError,
        TrustedLanSnapshotPublisherError, drav_protocol::EliminationFrameError, ShipSelectionError>;
    // The payload's type alone selects the variant alternative and nothing checks it against the
    // cause, so each factory has to name the right pair.
    TrustedLanServerError(Cause cause, Detail detail) noexcept
        : cause_(cause), detail_(std::move(detail)) {}

    Cause cause_;
    Detail detail_;
};

std::string to_string(const TrustedLanServerError& error);

}  // namespace drav_server::trusted_lan::error

namespace drav_server::trusted_lan {
using error::TrustedLanLobbyPublisherError;
using error::TrustedLanRoundTransitionError;
using error::TrustedLanServerError;
}  // namespace drav_server::trusted_lan

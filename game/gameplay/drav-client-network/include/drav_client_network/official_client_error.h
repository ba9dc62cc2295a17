/*
 * Carries one failure as a tagged value: a variant holds the cause, and its active index doubles
 * as the kind, so no separate tag can drift from the payload. The static factories wrap a lower
 * layer's error unchanged or name the step that failed, and the caller reads the kind before
 * taking the matching alternative. Equality and the stream operator work on the whole value.
 */
#pragma once
// The error of the official client's construction and of its frame update.

#include "drav_client_network/event_push_error.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/cbor.h"
#include "drav_protocol/input_history.h"

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <variant>

namespace drav_client_network::official_client {

// The named steps of the official client; a Step error carries one of these texts.
namespace step {
inline constexpr std::string_view kBeginHandshake = "begin handshake";
inline constexpr std::string_view kBeginReconnect = "begin reconnect";
inline constexpr std::string_view kPrepareHello = "prepare hello";
inline constexpr std::string_view kAuthenticateReset = "authenticate reset";
inline constexpr std::string_view kAuthenticateRecoveryHint = "authenticate recovery hint";
inline constexpr std::string_view kMissingPlaintext = "missing plaintext";
inline constexpr std::string_view kLogTerminalRecovery = "log terminal recovery";
inline constexpr std::string_view kLogHeartbeat = "log heartbeat";
inline constexpr std::string_view kSealHeartbeat = "seal heartbeat";
inline constexpr std::string_view kSealMapStatus = "seal map status";
inline constexpr std::string_view kSealLobbyCommand = "seal lobby command";
inline constexpr std::string_view kSealEliminationAck = "seal elimination ack";
inline constexpr std::string_view kSealInput = "seal input";
}  // namespace step

struct OfficialClientError {
    // Each enumerator's value is an index into Detail, so a new kind must be inserted at the same
    // position in both lists. Transport is 2, for example, because HostNetworkError is the third
    // alternative.
    enum class Kind : std::uint8_t { Codec, InvalidIdentity, Transport, EventQueue, Input, Step };
    struct InvalidIdentity {
        // With no members, two of these always compare equal; the variant's own comparison needs
        // this operator to exist.
        friend bool operator==(InvalidIdentity, InvalidIdentity) = default;
    };
    struct Step {
        // A view that owns nothing, so the characters must outlive the error; the constants above
        // do, being string literals. Equality compares the characters, not the addresses.
        std::string_view text;  // one of the step texts above
        friend bool operator==(Step, Step) = default;
    };
    // In the order of Kind.
    using Detail = std::variant<drav_protocol::ProtocolCodecError, InvalidIdentity,
                                drav_host_api::HostNetworkError, RenderedNetworkEventPushError,
                                drav_protocol::InputHistoryError, Step>;

    Detail detail;

    Kind kind() const noexcept { return static_cast<Kind>(detail.index()); }

    // The braces let the variant pick its alternative from the argument's type, which works only
    // while the alternatives are distinct types.
    static OfficialClientError codec(drav_protocol::ProtocolCodecError e) noexcept { return {e}; }
    static OfficialClientError invalid_identity() noexcept { return {InvalidIdentity{}}; }
    static OfficialClientError transport(drav_host_api::HostNetworkError e) noexcept { return {e}; }
    static OfficialClientError event_queue(RenderedNetworkEventPushError e) noexcept { return {e}; }
    static OfficialClientError input(drav_protocol::InputHistoryError e) noexcept { return {e}; }
    static OfficialClientError of_step(std::string_view text) noexcept { return {Step{text}}; }

    friend bool operator==(const OfficialClientError&, const OfficialClientError&) = default;
};

// "Step(\"prepare hello\")", "InvalidIdentity", "Codec(...)" and the like.
std::ostream& operator<<(std::ostream& out, const OfficialClientError& error);

}  // namespace drav_client_network::official_client

namespace drav_client_network {
using official_client::OfficialClientError;
}  // namespace drav_client_network

/*
 * Joins the five failures that can end the LAN client's work in one value that compares and
 * prints. The variant keeps the original error, and the kind is worked out from it on demand, so
 * the two cannot disagree.
 */
#pragma once
// The error of the LAN client's construction and of its frame update.

#include "drav_client_network/event_push_error.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/cbor.h"
#include "drav_protocol/input_history.h"
#include "drav_session/input.h"

#include <cstdint>
#include <iosfwd>
#include <variant>

namespace drav_client_network::trusted_client {

struct TrustedClientError {
    enum class Kind : std::uint8_t { Transport, Codec, Input, Composer, EventQueue };
    // In the order of Kind.
    using Detail = std::variant<drav_host_api::HostNetworkError, drav_protocol::ProtocolCodecError,
                                drav_protocol::InputHistoryError, drav_session::ComposeError,
                                RenderedNetworkEventPushError>;
    Detail detail;

    // Casts the variant index straight to Kind, so a new or moved alternative needs the same
    // change in the enum: InputHistoryError at index 2 gives Input.
    Kind kind() const noexcept { return static_cast<Kind>(detail.index()); }
    friend bool operator==(const TrustedClientError&, const TrustedClientError&) = default;
};

std::ostream& operator<<(std::ostream& out, const TrustedClientError& error);

}  // namespace drav_client_network::trusted_client

namespace drav_client_network {
using trusted_client::TrustedClientError;
}  // namespace drav_client_network

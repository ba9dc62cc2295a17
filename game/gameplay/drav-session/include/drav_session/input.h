#pragma once
// Composes the newest input frames into one "input" plaintext that fits 1120 bytes.

#include "drav_protocol/cbor.h"
#include "drav_protocol/client_id.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/input_message.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"

#include <cstdint>
#include <expected>
#include <span>
#include <variant>

namespace drav_session::input {

using ComposeError =
    std::variant<drav_protocol::InputCommandError, drav_protocol::ProtocolCodecError>;

struct PreparedInputPlaintext {
    drav_protocol::EncodedInputPacket encoded;  // wiped on release
    std::uint64_t newest_tick;
    drav_protocol::SessionToken session_token;
    drav_protocol::MessageSequence sequence;
    std::uint8_t frames_sent;
    std::uint8_t frames_dropped;

    std::span<const std::uint8_t> as_bytes() const noexcept { return encoded.as_bytes(); }
};

class ClientInputComposer {
  public:
    ClientInputComposer(
        const drav_protocol::SessionToken& token, const drav_protocol::ClientId& client_id,
        drav_protocol::MessageSequence next = drav_protocol::MessageSequence::first())
        : token_(token), client_id_(client_id), next_(next) {}

    // Refuses a bad frame set before it takes a sequence; once taken, the sequence stays spent.
    std::expected<PreparedInputPlaintext, ComposeError> prepare(
        std::span<const drav_protocol::InputFrame> frames,
        std::int64_t last_received_snapshot_tick) noexcept;

    // The shared counter, for the control messages.
    drav_protocol::MessageSequence take_sequence() noexcept {
        const auto taken = next_;
        next_ = next_.next();
        return taken;
    }
    drav_protocol::MessageSequence next_sequence() const noexcept { return next_; }

  private:
    drav_protocol::SessionToken token_;
    drav_protocol::ClientId client_id_;
    drav_protocol::MessageSequence next_;
};

}  // namespace drav_session::input

namespace drav_session {
using input::ClientInputComposer;
using input::ComposeError;
using input::PreparedInputPlaintext;
}  // namespace drav_session

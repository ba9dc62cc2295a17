/*
 * Filters inbound message sequences against a 64-entry window and turns input frames into encoded
 * packets with a sequence of their own. In the window, bit n of seen_ stands for highest_ - n, and
 * a highest_ of 0 means nothing has arrived. The composer sends as many of the given frames as
 * fit.
 */
#include "drav_session/sequence.h"
#include "drav_session/input.h"

namespace drav_session {

namespace sequence {

bool InboundSequenceWindow::accept(std::uint32_t s) noexcept {
    // No message carries sequence 0.
    if (s == 0) return false;
    if (highest_ == 0) {
        highest_ = s;
        seen_ = 1;
        return true;
    }
    // The signed difference survives wrap-around: with highest_ at 0xFFFFFFFF, sequence 1 is 2
    // ahead. Zero and negative results go on to the duplicate and age checks.
    const auto ahead = static_cast<std::int32_t>(s - highest_);
    if (ahead > 0) {
        // A shift of 64 or more is undefined in C++.
        seen_ = ahead < 64 ? (seen_ << ahead) | 1 : 1;
        highest_ = s;
        return true;
    }
    const std::uint32_t back = highest_ - s;
    if (back >= 64) return false;
    const std::uint64_t bit = std::uint64_t{1} << back;
    if ((seen_ & bit) != 0) return false;
    seen_ |= bit;
    return true;
}

// Marks the floor and everything older as seen. With highest_ 100 and floor 90, bits 10 to 63 are
// set, so 91 to 99 can still be accepted if they have not arrived.
void InboundSequenceWindow::advance_floor(std::uint32_t floor) noexcept {
    if (highest_ == 0 || is_newer(floor, highest_)) {
        // Shifting first and then marking all 64 leaves every bit set either way.
        highest_ = floor;
        seen_ = ~std::uint64_t{0};
        return;
    }
    const std::uint32_t back = highest_ - floor;
    if (back <= 63) seen_ |= ~std::uint64_t{0} << back;
}

}  // namespace sequence

namespace input {

using drav_protocol::InputCommand;
using drav_protocol::InputPacket;
using drav_protocol::InputPacketCodec;

// Frames are dropped from the front until the packet fits, so the last one given is always kept.
// All attempts share a single sequence number, which stays used even if encoding fails.
std::expected<PreparedInputPlaintext, ComposeError> ClientInputComposer::prepare(
    std::span<const drav_protocol::InputFrame> frames,
    std::int64_t last_received_snapshot_tick) noexcept {
    // The whole set is checked before a sequence is taken.
    if (auto all = InputCommand::try_new(client_id_, frames, last_received_snapshot_tick); !all)
        return std::unexpected(ComposeError{all.error()});
    const auto sequence = take_sequence();
    for (std::size_t dropped = 0; dropped < frames.size(); ++dropped) {
        const auto command =
            InputCommand::try_new(client_id_, frames.subspan(dropped), last_received_snapshot_tick);
        auto encoded = InputPacketCodec::encode(InputPacket{*command, token_, sequence});
        if (encoded) {
            return PreparedInputPlaintext{std::move(*encoded),
                                          frames.back().tick,
                                          token_,
                                          sequence,
                                          static_cast<std::uint8_t>(frames.size() - dropped),
                                          static_cast<std::uint8_t>(dropped)};
        }
        // Only a capacity error is worth retrying with fewer frames.
        const bool room_to_drop = dropped + 1 < frames.size();
        if (encoded.error().kind != drav_protocol::ProtocolCodecErrorKind::Capacity ||
            !room_to_drop)
            return std::unexpected(ComposeError{encoded.error()});
    }
    return std::unexpected(ComposeError{drav_protocol::ProtocolCodecError::capacity()});
}

}  // namespace input

}  // namespace drav_session

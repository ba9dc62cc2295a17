#pragma once
// What the codec sources share: the readers of a body map's values, the framing around a body map
// and the checks of decoded fields.

#include "drav_core/try.h"
#include "drav_gameplay/player_control.h"
#include "drav_protocol/cbor.h"
#include "drav_protocol/wiped_buffer.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

namespace drav_protocol::detail {

using cbor::ProtocolCodecError;
using E = cbor::ProtocolCodecError;

// A wire integer that names one of a match's player slots.
constexpr bool is_player_number(std::int64_t value) noexcept {
    return value >= 0 && value < drav_gameplay::kPlayerSlotCount;
}

// The known key `key` occurred: read its value into `slot` with `read`; a later one wins.
template <class T, class Read>
cbor::Result<bool> read_into(std::optional<T>& slot, Read&& read) {
    auto value = read();
    if (!value) return std::unexpected(value.error());
    slot = *value;
    return true;
}

// A known key: its value is read, then a repeat is refused as InvalidField `name`.
template <class T, class Read>
cbor::Result<bool> read_once(std::optional<T>& slot, std::string_view name, Read&& read) {
    auto value = read();
    if (!value) return std::unexpected(value.error());
    if (slot) return std::unexpected(E::invalid(name));
    slot.emplace(std::move(*value));
    return true;
}

// null empties `slot`; any other value is read into it with `read`.
template <class T, class Read>
cbor::Result<bool> read_or_null(cbor::Decoder& d, std::optional<T>& slot, Read&& read) {
    if (d.take_null()) {
        slot.reset();
        return true;
    }
    return read_into(slot, read);
}

// null for absent, else a text of at most `bound` bytes; `empty_is_absent` folds the empty text
// into absence.
inline cbor::Result<bool> read_optional_text(cbor::Decoder& d,
                                             std::optional<std::string_view>& slot,
                                             std::size_t bound, bool empty_is_absent) noexcept {
    if (d.take_null()) {
        slot.reset();
        return true;
    }
    const auto text = d.text(bound);
    if (!text) return std::unexpected(text.error());
    if (empty_is_absent && text->empty())
        slot.reset();
    else
        slot = *text;
    return true;
}

// "protocolVersion": an integer of the signed 32-bit range, refused as soon as it is read.
inline cbor::Result<bool> read_protocol_version(cbor::Decoder& d,
                                                std::optional<std::int64_t>& slot) noexcept {
    const auto value = d.integer();
    if (!value) return std::unexpected(value.error());
    if (*value < INT32_MIN || *value > INT32_MAX)
        return std::unexpected(E::invalid("protocol version"));
    slot = *value;
    return true;
}

// The framing up to the body map of a message that must be of kind `kind`.
inline cbor::Result<cbor::Frame> open_kind(cbor::Decoder& d, std::string_view kind,
                                           const cbor::FrameRules& rules) noexcept {
    const auto frame = cbor::open_message(d, rules);
    if (!frame) return std::unexpected(frame.error());
    if (frame->kind != kind) return std::unexpected(E::wrong_kind());
    DRAV_TRY(cbor::open_body(d, *frame, rules));
    return *frame;
}

// The closing breaks of a message written by `w` into `out`'s storage; a message that did not
// fit the writer, or came out above `bound` bytes, is Capacity. A refused message leaves nothing
// behind: what it had written (a token or nonce among it) is wiped before `out` goes away.
template <class Encoded>
cbor::Result<Encoded> finish_message(cbor::Writer& w, Encoded& out,
                                     std::size_t bound = SIZE_MAX) noexcept {
    w.end_message();
    if (w.failed() || w.size() > bound) {
        wipe_bytes(out.storage(), Encoded::kCapacity);
        return std::unexpected(E::capacity());
    }
    out.set_size(w.size());
    return std::move(out);
}

// One message into `Encoded` storage: 0x9F, the kind and 0xBF, the body's pairs by
// `write_body(writer)`, then the closing breaks as finish_message. The lambda is taken by value:
// its captures then stay in registers across the writer's calls.
template <class Encoded, class WriteBody>
cbor::Result<Encoded> encode_message(std::string_view kind, WriteBody write_body,
                                     std::size_t bound = SIZE_MAX) noexcept {
    Encoded out;
    cbor::Writer w(out.storage(), Encoded::kCapacity);
    w.begin_message(kind);
    write_body(w);
    return finish_message(w, out, bound);
}

// A field that must be there and that `T::try_new` accepts: MissingField, else InvalidField,
// both under `name`. The raw value comes by copy, so that it cannot alias the result and the
// compiler copies an accepted text with vector moves.
template <class T, class Raw>
cbor::Result<T> required(std::optional<Raw> raw, std::string_view name) noexcept {
    if (!raw) return std::unexpected(E::missing(name));
    if (auto value = T::try_new(*raw)) return *value;
    return std::unexpected(E::invalid(name));
}

// A number that must be there and within [low, high]: MissingField, else InvalidField, both
// under `name`.
inline cbor::Status check_range(const std::optional<std::int64_t>& value, std::int64_t low,
                                std::int64_t high, std::string_view name) noexcept {
    if (!value) return std::unexpected(E::missing(name));
    if (*value < low || *value > high) return std::unexpected(E::invalid(name));
    return {};
}

}  // namespace drav_protocol::detail

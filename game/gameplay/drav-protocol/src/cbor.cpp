/*
 * Writes and reads the CBOR subset of the protocol messages, each of which is a two-item array of
 * a kind text and a body. The Writer appends to fixed storage and latches its first overflow, so a
 * run of writes can be checked once through status(). The Decoder moves a cursor over the received
 * bytes and returns texts and byte strings as views into them, which stay usable only as long as
 * those bytes do. A reader calls open_message, compares the kind, calls open_body, reads the body
 * and ends with close_message, which refuses surplus items and trailing bytes.
 */
#include "drav_protocol/cbor.h"

#include "drav_core/utf8.h"

#include <fmt/core.h>

#include <cstring>
#include <ostream>

namespace drav_protocol::cbor {

namespace {

using E = ProtocolCodecError;

std::string_view kind_name(ProtocolCodecErrorKind kind) {
    switch (kind) {
        case ProtocolCodecErrorKind::Capacity:
            return "Capacity";
        case ProtocolCodecErrorKind::UnexpectedEnd:
            return "UnexpectedEnd";
        case ProtocolCodecErrorKind::Malformed:
            return "Malformed";
        case ProtocolCodecErrorKind::WrongMessageKind:
            return "WrongMessageKind";
        case ProtocolCodecErrorKind::MissingField:
            return "MissingField";
        case ProtocolCodecErrorKind::InvalidField:
            return "InvalidField";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is left out.
    return "Malformed";
}

}  // namespace

// Only the MissingField and InvalidField texts use error.field: the field "message body" gives
// "protocol packet is missing message body".
std::string to_string(const ProtocolCodecError& error) {
    switch (error.kind) {
        case ProtocolCodecErrorKind::Capacity:
            return "protocol packet exceeds a fixed codec bound";
        case ProtocolCodecErrorKind::UnexpectedEnd:
            return "protocol packet ended unexpectedly";
        case ProtocolCodecErrorKind::Malformed:
            return "protocol packet is malformed CBOR";
        case ProtocolCodecErrorKind::WrongMessageKind:
            return "protocol packet has the wrong message kind";
        case ProtocolCodecErrorKind::MissingField:
            return fmt::format("protocol packet is missing {}", error.field);
        case ProtocolCodecErrorKind::InvalidField:
            return fmt::format("protocol packet has invalid {}", error.field);
    }
    return "protocol packet is malformed CBOR";
}

std::string debug_string(const ProtocolCodecError& error) {
    if (error.kind == ProtocolCodecErrorKind::MissingField ||
        error.kind == ProtocolCodecErrorKind::InvalidField) {
        // Doubled braces are fmt's escape for literal ones, so the output reads ProtocolCodecError
        // { kind: MissingField, field: "message body" }.
        return fmt::format("ProtocolCodecError {{ kind: {}, field: \"{}\" }}",
                           kind_name(error.kind), error.field);
    }
    return fmt::format("ProtocolCodecError {{ kind: {} }}", kind_name(error.kind));
}

std::ostream& operator<<(std::ostream& out, const ProtocolCodecError& error) {
    return out << debug_string(error);
}

// ---- Writer ----

Status Writer::put(const std::uint8_t* bytes, std::size_t count) noexcept {
    // The free space is found by subtraction, which cannot wrap because size_ never passes
    // capacity_; adding count to size_ could. The latch keeps a later, smaller piece from landing
    // after a gap: with 2 bytes free, a 3-byte put fails, and so does a 1-byte put after it.
    if (failed_ || count > capacity_ - size_) {
        failed_ = true;
        return std::unexpected(E::capacity());
    }
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count != 0) std::memcpy(data_ + size_, bytes, count);
    size_ += count;
    return {};
}

Status Writer::byte(std::uint8_t value) noexcept {
    return put(&value, 1);
}

// Picks the shortest head for the value. 500 with major type 0 is above 255 and fits 16 bits, so
// the head is 0x19 followed by 0x01 0xF4.
Status Writer::argument(std::uint8_t major, std::uint64_t value) noexcept {
    // One initial byte and at most eight argument bytes.
    std::uint8_t head[9];
    const auto top = static_cast<std::uint8_t>(major << 5);
    std::size_t width;
    if (value <= 23) {
        head[0] = static_cast<std::uint8_t>(top | value);
        return put(head, 1);
    }
    if (value <= 0xFF) {
        head[0] = top | 24;
        width = 1;
    } else if (value <= 0xFFFF) {
        head[0] = top | 25;
        width = 2;
    } else if (value <= 0xFFFFFFFFu) {
        head[0] = top | 26;
        width = 4;
    } else {
        head[0] = top | 27;
        width = 8;
    }
    // Most significant byte first, whatever the byte order of the host.
    for (std::size_t i = 0; i < width; ++i)
        head[1 + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    return put(head, 1 + width);
}

Status Writer::integer(std::int64_t value) noexcept {
    if (value >= 0) return argument(kMajorUnsigned, static_cast<std::uint64_t>(value));
    // CBOR stores a negative n as -1 - n, which is the bitwise complement in two's complement:
    // -500 is written as 499. Unlike a negation, this cannot overflow for -2^63.
    return argument(kMajorNegative, ~static_cast<std::uint64_t>(value));
}

// The bytes are copied without a UTF-8 check, so the caller must pass valid text; Decoder::text
// refuses anything else. If the head fits but the content does not, the head stays in the storage
// and only the latched failure marks the output as unusable.
Status Writer::text(std::string_view value) noexcept {
    if (auto head = argument(kMajorText, value.size()); !head) return head;
    return put(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
}

Status Writer::byte_string(std::span<const std::uint8_t> value) noexcept {
    if (auto head = argument(kMajorBytes, value.size()); !head) return head;
    return put(value.data(), value.size());
}

Status Writer::pair_unsigned(std::string_view key, std::uint64_t value) noexcept {
    if (auto k = text(key); !k) return k;
    return unsigned_integer(value);
}

Status Writer::pair_integer(std::string_view key, std::int64_t value) noexcept {
    if (auto k = text(key); !k) return k;
    return integer(value);
}

Status Writer::pair_text(std::string_view key, std::string_view value) noexcept {
    if (auto k = text(key); !k) return k;
    return text(value);
}

Status Writer::pair_bool(std::string_view key, bool value) noexcept {
    if (auto k = text(key); !k) return k;
    return boolean(value);
}

Status Writer::pair_bytes(std::string_view key, std::span<const std::uint8_t> value) noexcept {
    if (auto k = text(key); !k) return k;
    return byte_string(value);
}

// Leaves the array and the body map open: the fields follow as key and value pairs, and
// end_message must close both.
Status Writer::begin_message(std::string_view kind) noexcept {
    if (auto a = begin_array(); !a) return a;
    if (auto k = text(kind); !k) return k;
    return begin_map();
}

Status Writer::end_message() noexcept {
    // The inner map closes first, then the array around it.
    if (auto m = end(); !m) return m;
    return end();
}

Status Writer::status() const noexcept {
    if (failed_) return std::unexpected(E::capacity());
    return {};
}

// ---- Decoder ----

Result<std::uint8_t> Decoder::initial() noexcept {
    // The byte is consumed even if the caller then refuses it, so the cursor is not a point to
    // resume from after such an error.
    if (pos_ >= size_) return std::unexpected(E::unexpected_end());
    return data_[pos_++];
}

// Values 0 to 23 are the argument itself, and 24 to 27 announce 1, 2, 4 or 8 further bytes. 28 to
// 31 are refused, so callers that accept an indefinite length must handle 31 beforehand. Longer
// forms than needed are accepted: 0x18 0x05 reads as 5.
Result<std::uint64_t> Decoder::read_argument(std::uint8_t info) noexcept {
    if (info <= 23) return info;
    if (info > 27) return std::unexpected(E::malformed());
    const std::size_t width = std::size_t{1} << (info - 24);
    // pos_ never passes size_, so the subtraction cannot wrap.
    if (size_ - pos_ < width) return std::unexpected(E::unexpected_end());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | data_[pos_ + i];
    pos_ += width;
    return value;
}

// Moves the cursor only when a null is there, so a caller can test for an absent value and
// otherwise read the item in place.
bool Decoder::take_null() noexcept {
    if (!next_is(kNull)) return false;
    ++pos_;
    return true;
}

// An empty optional inside a successful result means an indefinite length, which a break byte
// ends. A count comes straight from the head and is not compared with the remaining data, so
// callers must not size anything by it unchecked.
Result<std::optional<std::uint64_t>> Decoder::container(std::uint8_t major) noexcept {
    const auto first = initial();
    if (!first) return std::unexpected(first.error());
    if ((*first >> 5) != major) return std::unexpected(E::malformed());
    const std::uint8_t info = *first & 0x1F;
    if (info == 31) return std::optional<std::uint64_t>{};
    const auto count = read_argument(info);
    if (!count) return std::unexpected(count.error());
    return std::optional<std::uint64_t>{*count};
}

Result<std::string_view> Decoder::text(std::size_t bound) noexcept {
    const auto first = initial();
    if (!first) return std::unexpected(first.error());
    const std::uint8_t info = *first & 0x1F;
    // Chunked strings (info 31) are refused, as the returned view needs its bytes in one run.
    if ((*first >> 5) != kMajorText || info == 31) return std::unexpected(E::malformed());
    const auto length = read_argument(info);
    if (!length) return std::unexpected(length.error());
    // The bound comes first, so a hostile length is refused before it is compared with the data.
    if (*length > bound) return std::unexpected(E::capacity());
    if (size_ - pos_ < *length) return std::unexpected(E::unexpected_end());
    const std::string_view value(reinterpret_cast<const char*>(data_ + pos_),
                                 static_cast<std::size_t>(*length));
    if (!drav_core::utf8::is_valid(value)) return std::unexpected(E::malformed());
    pos_ += value.size();
    return value;
}

// Same steps and same order of errors as text, without the UTF-8 check.
Result<std::span<const std::uint8_t>> Decoder::byte_string(std::size_t bound) noexcept {
    const auto first = initial();
    if (!first) return std::unexpected(first.error());
    const std::uint8_t info = *first & 0x1F;
    if ((*first >> 5) != kMajorBytes || info == 31) return std::unexpected(E::malformed());
    const auto length = read_argument(info);
    if (!length) return std::unexpected(length.error());
    if (*length > bound) return std::unexpected(E::capacity());
    if (size_ - pos_ < *length) return std::unexpected(E::unexpected_end());
    const std::span<const std::uint8_t> value(data_ + pos_, static_cast<std::size_t>(*length));
    pos_ += value.size();
    return value;
}

Result<std::int64_t> Decoder::integer() noexcept {
    const auto first = initial();
    if (!first) return std::unexpected(first.error());
    const std::uint8_t info = *first & 0x1F;
    if (info >= 28) return std::unexpected(E::malformed());
    const auto argument = read_argument(info);
    if (!argument) return std::unexpected(argument.error());
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    switch (*first >> 5) {
        case kMajorUnsigned:
            // Values from 2^63 up do not fit the signed result; unsigned_integer reads the full
            // 64-bit range.
            if (*argument >= kLimit) return std::unexpected(E::malformed());
            return static_cast<std::int64_t>(*argument);
        case kMajorNegative:
            // -2^63 is refused so that every value read has a positive counterpart.
            if (*argument >= kLimit - 1) return std::unexpected(E::malformed());
            // Negating before subtracting stays in range: 499 gives -500, and the largest argument
            // admitted, 2^63 - 2, gives -(2^63 - 1).
            return -static_cast<std::int64_t>(*argument) - 1;
        default:
            return std::unexpected(E::malformed());
    }
}

Result<std::uint64_t> Decoder::unsigned_integer() noexcept {
    if (pos_ >= size_) return std::unexpected(E::unexpected_end());
    // 0x1B is the highest valid head of major type 0, so this one comparison refuses the other
    // major types and the infos 28 to 31 together. The byte is only peeked at, so a refusal leaves
    // the cursor in place.
    if (data_[pos_] > 0x1B) return std::unexpected(E::malformed());
    const std::uint8_t info = data_[pos_++] & 0x1F;
    return read_argument(info);
}

Result<bool> Decoder::boolean() noexcept {
    if (pos_ >= size_) return std::unexpected(E::unexpected_end());
    const std::uint8_t value = data_[pos_];
    if (value != kFalse && value != kTrue) return std::unexpected(E::malformed());
    ++pos_;
    return value == kTrue;
}

// Runs after the head of an indefinite string has been consumed and steps over its chunks up to
// and including the break.
Status Decoder::skip_string_chunks(std::uint8_t major) noexcept {
    for (;;) {
        if (pos_ >= size_) return std::unexpected(E::unexpected_end());
        const std::uint8_t first = data_[pos_++];
        if (first == kBreak) return {};
        const std::uint8_t info = first & 0x1F;
        // A chunk must have the major type of its string and a definite length, so chunked strings
        // cannot nest.
        if ((first >> 5) != major || info == 31) return std::unexpected(E::malformed());
        const auto length = read_argument(info);
        if (!length) return std::unexpected(length.error());
        if (size_ - pos_ < *length) return std::unexpected(E::unexpected_end());
        pos_ += static_cast<std::size_t>(*length);
    }
}

Status Decoder::skip_at_depth(unsigned depth) noexcept {
    // Depths 0 to 7 are accepted, which bounds the recursion however the input nests. An array at
    // depth 7 passes only if it is empty, since its items would be at depth 8.
    if (depth > 7) return std::unexpected(E::capacity());
    const auto first = initial();
    if (!first) return std::unexpected(first.error());
    const std::uint8_t major = *first >> 5;
    const std::uint8_t info = *first & 0x1F;
    switch (major) {
        case kMajorUnsigned:
        case kMajorNegative: {
            if (info >= 28) return std::unexpected(E::malformed());
            if (auto a = read_argument(info); !a) return std::unexpected(a.error());
            return {};
        }
        case kMajorBytes:
        case kMajorText: {
            if (info == 31) return skip_string_chunks(major);
            const auto length = read_argument(info);
            if (!length) return std::unexpected(length.error());
            if (size_ - pos_ < *length) return std::unexpected(E::unexpected_end());
            pos_ += static_cast<std::size_t>(*length);
            return {};
        }
        case kMajorArray:
        case kMajorMap: {
            if (info == 31) {
                for (;;) {
                    if (pos_ >= size_) return std::unexpected(E::unexpected_end());
                    // The break is looked for before each item, because skip_at_depth would take
                    // it for a major type 7 item with info 31 and refuse it.
                    if (data_[pos_] == kBreak) {
                        ++pos_;
                        return {};
                    }
                    if (auto item = skip_at_depth(depth + 1); !item) return item;
                }
            }
            const auto count = read_argument(info);
            if (!count) return std::unexpected(count.error());
            // Pairs are counted, never doubled: 2·n would wrap for a hostile map head. Each item
            // takes at least one byte, so the loop ends with the data.
            const unsigned per_entry = major == kMajorMap ? 2 : 1;
            for (std::uint64_t i = 0; i < *count; ++i) {
                for (unsigned part = 0; part < per_entry; ++part) {
                    if (auto item = skip_at_depth(depth + 1); !item) return item;
                }
            }
            return {};
        }
        case 6: {
            if (info >= 28) return std::unexpected(E::malformed());
            if (auto tag = read_argument(info); !tag) return std::unexpected(tag.error());
            // The tagged item counts as one level deeper, so a long chain of tags meets the depth
            // limit too.
            return skip_at_depth(depth + 1);
        }
        default: {
            // Major type 7: simple values up to 23, such as booleans and null, end with the head.
            // The others carry 1, 2, 4 or 8 bytes, which are stepped over unread; 0xF9, a
            // half-precision float, is followed by 2.
            if (info <= 23) return {};
            if (info >= 28) return std::unexpected(E::malformed());
            const std::size_t width = std::size_t{1} << (info - 24);
            if (size_ - pos_ < width) return std::unexpected(E::unexpected_end());
            pos_ += width;
            return {};
        }
    }
}

// ---- Framing ----

Result<Frame> open_message(Decoder& decoder, const FrameRules& rules) noexcept {
    // The size is checked before anything is parsed.
    if (decoder.size() > rules.size_bound) return std::unexpected(E::capacity());
    if (decoder.at_end()) return std::unexpected(E::unexpected_end());
    const auto count = decoder.container(kMajorArray);
    if (!count) return std::unexpected(count.error());
    Frame frame{*count, {}};
    // An array without items is reported in the way the message's rules choose.
    const auto empty_error = rules.empty_array == EmptyArray::MissingKind
                                 ? E::missing("message kind")
                             : rules.empty_array == EmptyArray::WrongKind ? E::wrong_kind()
                                                                          : E::malformed();
    if (frame.count) {
        // Comes before the test for zero, so with exactly_two a counted empty array is Malformed
        // whatever empty_array says.
        if (rules.exactly_two && *frame.count != 2) return std::unexpected(E::malformed());
        if (*frame.count == 0) return std::unexpected(empty_error);
    } else {
        if (decoder.at_end()) return std::unexpected(E::unexpected_end());
        // Without this test the break would reach text() and come back as Malformed instead of the
        // chosen error.
        if (decoder.next_is(kBreak)) return std::unexpected(empty_error);
    }
    const auto kind = decoder.text(rules.kind_bound);
    if (!kind) return std::unexpected(kind.error());
    // The kind is a view into the datagram and is not compared with an expected one here; that is
    // left to the caller.
    frame.kind = *kind;
    return frame;
}

Status open_body(Decoder& decoder, const Frame& frame, const FrameRules& rules) noexcept {
    const auto missing = rules.exactly_two ? E::malformed() : E::missing("message body");
    if (frame.count) {
        // Only a shortfall is refused here. Without exactly_two, a count of 3 passes and is
        // refused by close_message.
        if (*frame.count < 2) return std::unexpected(missing);
        return {};
    }
    if (decoder.at_end()) return std::unexpected(E::unexpected_end());
    if (decoder.next_is(kBreak))
        return std::unexpected(rules.indefinite_without_body_malformed ? E::malformed() : missing);
    return {};
}

// Must follow a body that was read to its end, since the cursor has to stand just behind it.
Status close_message(Decoder& decoder, const Frame& frame) noexcept {
    if (frame.count) {
        if (*frame.count != 2) return std::unexpected(E::malformed());
    } else {
        if (decoder.at_end()) return std::unexpected(E::unexpected_end());
        // A third item in an indefinite array shows up here, where the break should stand.
        if (!decoder.next_is(kBreak)) return std::unexpected(E::malformed());
        decoder.advance(1);
    }
    // Bytes after the array are refused, so a datagram holds exactly one message.
    if (!decoder.at_end()) return std::unexpected(E::malformed());
    return {};
}

}  // namespace drav_protocol::cbor

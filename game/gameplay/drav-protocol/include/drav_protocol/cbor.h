#pragma once
// The CBOR that every game datagram is made of: a writer of a small subset into a fixed buffer,
// a strict reader over one received datagram, the message framing (an array of a kind text and
// a map of fields) and the one error that every protocol encoder and decoder reports.
// Nothing here allocates; every length is checked against its bound before bytes are touched.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_protocol::cbor {

enum class ProtocolCodecErrorKind : std::uint8_t {
    Capacity,
    UnexpectedEnd,
    Malformed,
    WrongMessageKind,
    MissingField,
    InvalidField,
};

// `field` names the field for MissingField and InvalidField; it always points at static text.
struct ProtocolCodecError {
    ProtocolCodecErrorKind kind;
    std::string_view field{};

    static constexpr ProtocolCodecError capacity() { return {ProtocolCodecErrorKind::Capacity}; }
    static constexpr ProtocolCodecError unexpected_end() {
        return {ProtocolCodecErrorKind::UnexpectedEnd};
    }
    static constexpr ProtocolCodecError malformed() { return {ProtocolCodecErrorKind::Malformed}; }
    static constexpr ProtocolCodecError wrong_kind() {
        return {ProtocolCodecErrorKind::WrongMessageKind};
    }
    static constexpr ProtocolCodecError missing(std::string_view name) {
        return {ProtocolCodecErrorKind::MissingField, name};
    }
    static constexpr ProtocolCodecError invalid(std::string_view name) {
        return {ProtocolCodecErrorKind::InvalidField, name};
    }

    friend constexpr bool operator==(const ProtocolCodecError&,
                                     const ProtocolCodecError&) = default;
};

// The display text, e.g. "protocol packet is missing sequence".
std::string to_string(const ProtocolCodecError& error);
// Debug form, e.g. ProtocolCodecError { kind: MissingField, field: "sequence" }.
std::string debug_string(const ProtocolCodecError& error);
std::ostream& operator<<(std::ostream& out, const ProtocolCodecError& error);

template <class T>
using Result = std::expected<T, ProtocolCodecError>;
using Status = Result<void>;

inline constexpr std::uint8_t kMajorUnsigned = 0;
inline constexpr std::uint8_t kMajorNegative = 1;
inline constexpr std::uint8_t kMajorBytes = 2;
inline constexpr std::uint8_t kMajorText = 3;
inline constexpr std::uint8_t kMajorArray = 4;
inline constexpr std::uint8_t kMajorMap = 5;
inline constexpr std::uint8_t kIndefiniteArray = 0x9F;
inline constexpr std::uint8_t kIndefiniteMap = 0xBF;
inline constexpr std::uint8_t kBreak = 0xFF;
inline constexpr std::uint8_t kFalse = 0xF4;
inline constexpr std::uint8_t kTrue = 0xF5;
inline constexpr std::uint8_t kNull = 0xF6;

// Writes into storage it does not own. A write that does not fit fails with Capacity and every
// later write fails too, so a codec may check once at the end.
class Writer {
  public:
    Writer(std::uint8_t* data, std::size_t capacity) noexcept : data_(data), capacity_(capacity) {}

    Status byte(std::uint8_t value) noexcept;
    // Head of major type `major` with argument `value`, in its shortest form.
    Status argument(std::uint8_t major, std::uint64_t value) noexcept;
    Status integer(std::int64_t value) noexcept;
    Status unsigned_integer(std::uint64_t value) noexcept {
        return argument(kMajorUnsigned, value);
    }
    // The caller passes valid UTF-8.
    Status text(std::string_view value) noexcept;
    Status byte_string(std::span<const std::uint8_t> value) noexcept;
    Status boolean(bool value) noexcept {
        return byte(static_cast<std::uint8_t>(kFalse | (value ? 1 : 0)));
    }
    Status begin_array() noexcept { return byte(kIndefiniteArray); }
    Status begin_map() noexcept { return byte(kIndefiniteMap); }
    Status end() noexcept { return byte(kBreak); }

    // One map entry: the key as a definite text, then the value.
    Status pair_unsigned(std::string_view key, std::uint64_t value) noexcept;
    Status pair_integer(std::string_view key, std::int64_t value) noexcept;
    Status pair_text(std::string_view key, std::string_view value) noexcept;
    Status pair_bool(std::string_view key, bool value) noexcept;
    Status pair_bytes(std::string_view key, std::span<const std::uint8_t> value) noexcept;

    // 0x9F, the kind text and 0xBF.
    Status begin_message(std::string_view kind) noexcept;
    // The breaks of the body map and of the message array.
    Status end_message() noexcept;

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool failed() const noexcept { return failed_; }
    // Capacity once any write failed.
    Status status() const noexcept;
    std::span<const std::uint8_t> as_bytes() const noexcept { return {data_, size_}; }

  private:
    Status put(const std::uint8_t* bytes, std::size_t count) noexcept;

    std::uint8_t* data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool failed_ = false;
};

// A writer with its own zeroed N-byte buffer: 1120 for game messages, 1200 for handshakes and
// oversize checks, 8192 for whole lobby and strategic states.
namespace detail {
// A base of its own, so the storage exists before the Writer that points into it.
template <std::size_t N>
struct EncoderStorage {
    std::array<std::uint8_t, N> storage{};
};
}  // namespace detail

template <std::size_t N>
class Encoder : private detail::EncoderStorage<N>, public Writer {
    static_assert(N == 1120 || N == 1200 || N == 8192, "the protocol has three encoder sizes");

  public:
    Encoder() noexcept : Writer(this->storage.data(), N) {}
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

// Reads one received datagram front to back. Texts and byte strings are views into it.
class Decoder {
  public:
    explicit Decoder(std::span<const std::uint8_t> bytes) noexcept
        : data_(bytes.data()), size_(bytes.size()) {}

    // Count of a definite array (major 4) or map (major 5), none for an indefinite one.
    Result<std::optional<std::uint64_t>> container(std::uint8_t major) noexcept;
    Result<std::string_view> text(std::size_t bound) noexcept;
    Result<std::span<const std::uint8_t>> byte_string(std::size_t bound) noexcept;
    // -(2^63 - 1) to 2^63 - 1.
    Result<std::int64_t> integer() noexcept;
    // Major type 0 only, the full unsigned range.
    Result<std::uint64_t> unsigned_integer() noexcept;
    // Exactly 0xF4 or 0xF5.
    Result<bool> boolean() noexcept;
    // Passes over one whole item; containers nest at most 8 levels below depth 0.
    Status skip_at_depth(unsigned depth) noexcept;

    std::optional<std::uint8_t> peek() const noexcept {
        if (pos_ >= size_) return std::nullopt;
        return data_[pos_];
    }
    bool next_is(std::uint8_t byte) const noexcept { return pos_ < size_ && data_[pos_] == byte; }
    // Consumes a null (0xF6) when it is next.
    bool take_null() noexcept;
    void advance(std::size_t count) noexcept { pos_ += count; }
    bool at_end() const noexcept { return pos_ >= size_; }
    std::size_t position() const noexcept { return pos_; }
    std::size_t size() const noexcept { return size_; }

  private:
    struct Head {
        std::uint8_t major;
        std::uint8_t info;
        std::uint64_t argument;
    };
    Result<std::uint8_t> initial() noexcept;
    Result<std::uint64_t> read_argument(std::uint8_t info) noexcept;
    Status skip_string_chunks(std::uint8_t major) noexcept;

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// How a message decoder treats the array around its kind and body.
enum class EmptyArray : std::uint8_t {
    MissingKind,  // MissingField "message kind"
    Malformed,    // the classifiers and the control messages
    WrongKind,    // WrongMessageKind: the replication messages
};

struct FrameRules {
    std::size_t size_bound;       // 1120, 1200 or 8192
    std::size_t kind_bound = 32;  // bytes of the kind text
    EmptyArray empty_array = EmptyArray::MissingKind;
    bool exactly_two = false;  // a definite array must say 2 (control messages)
    // An indefinite array that closes right after the kind is Malformed rather than
    // MissingField "message body" ("elimination-events").
    bool indefinite_without_body_malformed = false;
};

struct Frame {
    std::optional<std::uint64_t> count;  // none for an indefinite array
    std::string_view kind;
};

// Size checks, the array head and the kind text. The decoder is left after the kind.
Result<Frame> open_message(Decoder& decoder, const FrameRules& rules) noexcept;
// The second item must exist: MissingField "message body" (Malformed under exactly_two).
Status open_body(Decoder& decoder, const Frame& frame, const FrameRules& rules) noexcept;
// After the body: nothing more in the array, nothing after it.
Status close_message(Decoder& decoder, const Frame& frame) noexcept;

// Reads one map of text keys: `on_key(key)` reads the value of a known key and answers true,
// or answers false and the value is skipped.
template <class OnKey>
Status read_map(Decoder& decoder, std::size_t key_bound, OnKey&& on_key) noexcept {
    const auto count = decoder.container(kMajorMap);
    if (!count) return std::unexpected(count.error());
    std::uint64_t remaining = count->value_or(0);
    const bool indefinite = !count->has_value();
    for (;;) {
        if (indefinite) {
            if (decoder.at_end()) return std::unexpected(ProtocolCodecError::unexpected_end());
            if (decoder.next_is(kBreak)) {
                decoder.advance(1);
                return {};
            }
        } else {
            if (remaining == 0) return {};
            --remaining;
        }
        const auto key = decoder.text(key_bound);
        if (!key) return std::unexpected(key.error());
        const Result<bool> known = on_key(*key);
        if (!known) return std::unexpected(known.error());
        if (!*known) {
            if (auto skipped = decoder.skip_at_depth(0); !skipped) return skipped;
        }
    }
}

// Reads one array: `on_item(index)` reads each item.
template <class OnItem>
Status read_array(Decoder& decoder, OnItem&& on_item) noexcept {
    const auto count = decoder.container(kMajorArray);
    if (!count) return std::unexpected(count.error());
    std::uint64_t remaining = count->value_or(0);
    const bool indefinite = !count->has_value();
    for (std::uint64_t index = 0;; ++index) {
        if (indefinite) {
            if (decoder.at_end()) return std::unexpected(ProtocolCodecError::unexpected_end());
            if (decoder.next_is(kBreak)) {
                decoder.advance(1);
                return {};
            }
        } else {
            if (remaining == 0) return {};
            --remaining;
        }
        if (auto item = on_item(index); !item) return item;
    }
}

}  // namespace drav_protocol::cbor

namespace drav_protocol {
using cbor::ProtocolCodecError;
using cbor::ProtocolCodecErrorKind;
}  // namespace drav_protocol

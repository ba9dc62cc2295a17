#pragma once
// The replication encoders' writer: the same bytes as cbor::Writer (shortest heads, definite
// texts, 0x9F/0xBF/0xFF), inlined, because a snapshot tick writes some 600 messages and the
// whole publication has a fraction of a millisecond. A write that does not fit marks the
// writer failed; every later write is dropped, so the encoder checks once at the end.

#include "drav_protocol/cbor.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace drav_protocol::replication_writer {

class Writer {
  public:
    Writer(std::uint8_t* data, std::size_t capacity) noexcept
        : begin_(data), at_(data), end_(data + capacity) {}

    void byte(std::uint8_t value) noexcept {
        if (room(1)) *at_++ = value;
    }

    // Head of major type `major` with argument `value`, in its shortest form: the argument
    // follows the initial byte most significant byte first.
    void argument(std::uint8_t major, std::uint64_t value) noexcept {
        const auto top = static_cast<std::uint8_t>(major << 5);
        if (value <= 23) {
            byte(static_cast<std::uint8_t>(top | value));
        } else if (value <= 0xFF) {
            if (!room(2)) return;
            at_[0] = top | 24;
            at_[1] = static_cast<std::uint8_t>(value);
            at_ += 2;
        } else if (value <= 0xFFFF) {
            store<std::uint16_t>(top | 25, __builtin_bswap16(static_cast<std::uint16_t>(value)));
        } else if (value <= 0xFFFFFFFFu) {
            store<std::uint32_t>(top | 26, __builtin_bswap32(static_cast<std::uint32_t>(value)));
        } else {
            store<std::uint64_t>(top | 27, __builtin_bswap64(value));
        }
    }

    void unsigned_integer(std::uint64_t value) noexcept { argument(cbor::kMajorUnsigned, value); }
    void integer(std::int64_t value) noexcept {
        if (value >= 0)
            argument(cbor::kMajorUnsigned, static_cast<std::uint64_t>(value));
        else
            argument(cbor::kMajorNegative, ~static_cast<std::uint64_t>(value));
    }
    // The caller passes valid UTF-8.
    void text(std::string_view value) noexcept {
        argument(cbor::kMajorText, value.size());
        raw(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    }
    void byte_string(std::span<const std::uint8_t> value) noexcept {
        argument(cbor::kMajorBytes, value.size());
        raw(value.data(), value.size());
    }
    void boolean(bool value) noexcept { byte(value ? cbor::kTrue : cbor::kFalse); }
    void null() noexcept { byte(cbor::kNull); }
    void begin_array() noexcept { byte(cbor::kIndefiniteArray); }
    void begin_map() noexcept { byte(cbor::kIndefiniteMap); }
    void end() noexcept { byte(cbor::kBreak); }

    void pair_unsigned(std::string_view key, std::uint64_t value) noexcept {
        text(key);
        unsigned_integer(value);
    }
    void pair_integer(std::string_view key, std::int64_t value) noexcept {
        text(key);
        integer(value);
    }
    void pair_text(std::string_view key, std::string_view value) noexcept {
        text(key);
        text(value);
    }
    void pair_bool(std::string_view key, bool value) noexcept {
        text(key);
        boolean(value);
    }
    void pair_bytes(std::string_view key, std::span<const std::uint8_t> value) noexcept {
        text(key);
        byte_string(value);
    }
    // 0x9F, the kind text and 0xBF.
    void begin_message(std::string_view kind) noexcept {
        begin_array();
        text(kind);
        begin_map();
    }
    // The breaks of the body map and of the message array.
    void end_message() noexcept {
        end();
        end();
    }

    // Bytes written already as CBOR (a shared frame).
    void raw(const std::uint8_t* data, std::size_t count) noexcept {
        if (count == 0 || !room(count)) return;
        std::memcpy(at_, data, count);
        at_ += count;
    }

    std::size_t size() const noexcept { return static_cast<std::size_t>(at_ - begin_); }
    bool failed() const noexcept { return failed_; }

  private:
    // The initial byte, then the argument already in wire order.
    template <class Word>
    void store(int initial, Word big_endian) noexcept {
        if (!room(1 + sizeof(Word))) return;
        at_[0] = static_cast<std::uint8_t>(initial);
        std::memcpy(at_ + 1, &big_endian, sizeof(Word));
        at_ += 1 + sizeof(Word);
    }

    bool room(std::size_t count) noexcept {
        if (failed_ || static_cast<std::size_t>(end_ - at_) < count) {
            failed_ = true;
            return false;
        }
        return true;
    }

    std::uint8_t* begin_;
    std::uint8_t* at_;
    std::uint8_t* end_;
    bool failed_ = false;
};

}  // namespace drav_protocol::replication_writer

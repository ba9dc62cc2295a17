/*
 * Appends byte runs to a caller's buffer through one bounds check and remembers the first failure,
 * so a chain of appends can be checked once at the end through failed().
 */
#pragma once
// Length-prefixed fields as the proofs and the key transcript write them: 0x00, the length in
// decimal ASCII, 0x00, the bytes. Appends whole or not at all.

#include "drav_session/handshake_auth.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace drav_session::detail {

class FieldWriter {
  public:
    explicit FieldWriter(std::span<std::uint8_t> storage) noexcept : storage_(storage) {}

    bool raw(std::span<const std::uint8_t> bytes) noexcept {
        // size_ never passes the buffer's size, so this subtraction cannot wrap; an append that
        // exactly fills the buffer is accepted.
        if (failed_ || bytes.size() > storage_.size() - size_) return fail();
        for (std::uint8_t b : bytes)
            storage_[size_++] = b;
        return true;
    }
    bool raw(std::string_view text) noexcept { return raw(as_bytes(text)); }
    bool zero() noexcept {
        const std::uint8_t z = 0;
        return raw({&z, 1});
    }
    // "abc" becomes 00 33 00 61 62 63 in hex. The length keeps "ab","c" distinct from "a","bc".
    bool field(std::span<const std::uint8_t> bytes) noexcept {
        const auto length = handshake_auth::decimal(bytes.size());
        return zero() && raw(length.as_slice()) && zero() && raw(bytes);
    }
    bool field(std::string_view text) noexcept { return field(as_bytes(text)); }

    bool failed() const noexcept { return failed_; }
    std::span<std::uint8_t> used() const noexcept { return storage_.first(size_); }

    static std::span<const std::uint8_t> as_bytes(std::string_view text) noexcept {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }

  private:
    bool fail() noexcept {
        failed_ = true;
        return false;
    }

    // Not owned: the buffer must outlive the writer and the span from used().
    std::span<std::uint8_t> storage_;
    std::size_t size_ = 0;
    // Never cleared, so a shorter append cannot land after a refused one.
    bool failed_ = false;
};

}  // namespace drav_session::detail

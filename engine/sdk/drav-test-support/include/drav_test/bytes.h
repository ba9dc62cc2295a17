#pragma once
// Byte helpers for tests that compare binary output with published vectors.

#include <gtest/gtest.h>

#include "drav_core/hex.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_test {

using Bytes = std::vector<std::uint8_t>;

// "9f 61 ff" or "9f61ff": anything between digit pairs that is not a hex digit is ignored.
inline Bytes from_hex(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        const int v = drav_core::hex::digit_value(c, drav_core::hex::Digits::AnyCase);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

// from_hex as a string of bytes, for tests that compare text output.
inline std::string text_from_hex(std::string_view hex) {
    const Bytes bytes = from_hex(hex);
    return std::string(bytes.begin(), bytes.end());
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    return drav_core::hex::lower(bytes);
}

inline Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::span<const std::uint8_t> as_span(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The bytes of `hex` in an array of exactly N; another length fails the test.
template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view hex) {
    const Bytes bytes = from_hex(hex);
    std::array<std::uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), N) << hex;
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// The bytes of a trivially copyable object as they lie in memory, e.g. a record whose layout
// another language must match.
template <class T>
std::span<const std::uint8_t> object_bytes(const T& object) {
    return {reinterpret_cast<const std::uint8_t*>(&object), sizeof object};
}

inline bool all_zero(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace drav_test

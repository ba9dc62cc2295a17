#pragma once
// Table-driven decoder checks: each row is a datagram and the error it must give, or none.

#include "drav_protocol/cbor.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"

namespace drav_protocol_test {

// A field name built at run time, kept as long as the test binary runs: the expected errors
// hold a view of it.
inline std::string_view kept(std::string name) {
    static std::deque<std::string> names;
    return names.emplace_back(std::move(name));
}

struct DecodeRow {
    std::string name;
    Bytes bytes;
    std::optional<drav_protocol::ProtocolCodecError> error;
};

template <class Decode>
void expect_rows(const std::vector<DecodeRow>& rows, Decode&& decode) {
    for (const auto& row : rows) {
        const auto result = decode(std::span<const std::uint8_t>(row.bytes));
        if (row.error) {
            if (result) {
                ADD_FAILURE() << row.name << ": accepted, expected " << *row.error;
            } else {
                EXPECT_EQ(result.error(), *row.error) << row.name;
            }
        } else {
            EXPECT_TRUE(result) << row.name << ": " << result.error();
        }
    }
}

// The keys of a message's body map, in order.
inline std::vector<std::string> body_keys(std::span<const std::uint8_t> bytes) {
    using namespace drav_protocol;
    std::vector<std::string> keys;
    cbor::Decoder d(bytes);
    const auto frame = cbor::open_message(d, {.size_bound = 8192});
    EXPECT_TRUE(frame);
    if (!frame) return keys;
    (void)cbor::read_map(d, 64, [&](std::string_view key) -> cbor::Result<bool> {
        keys.emplace_back(key);
        return false;
    });
    return keys;
}

}  // namespace drav_protocol_test

#pragma once
// Reads the "key value" lines of tools/oracles/abi_records.py.

#include "drav_test/bytes.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace abi_test {

// Runs the oracle and returns its lines as key -> value; the test fails when it does not run.
inline std::map<std::string, std::string> oracle(const std::vector<std::string>& args) {
    const auto result = drav_test::run_python("abi_records.py", args);
    EXPECT_EQ(result.status, 0) << result.err;
    return drav_test::key_value_lines(result.out);
}

using drav_test::from_hex;

inline std::string to_hex(const void* data, std::size_t size) {
    return drav_test::to_hex({static_cast<const std::uint8_t*>(data), size});
}

inline std::uint64_t number(const std::map<std::string, std::string>& lines,
                            const std::string& key) {
    const auto found = lines.find(key);
    EXPECT_NE(found, lines.end()) << "oracle printed no " << key;
    return found == lines.end() ? 0 : std::stoull(found->second, nullptr, 0);
}

inline std::int64_t signed_number(const std::map<std::string, std::string>& lines,
                                  const std::string& key) {
    const auto found = lines.find(key);
    EXPECT_NE(found, lines.end()) << "oracle printed no " << key;
    return found == lines.end() ? 0 : std::stoll(found->second, nullptr, 0);
}

inline std::uint32_t float_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::uint64_t double_bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A record of type T from the oracle's "hex" line; the test fails when the size differs.
template <class T>
T record_from(const std::map<std::string, std::string>& lines, const std::string& key = "hex") {
    T record{};
    const auto found = lines.find(key);
    EXPECT_NE(found, lines.end());
    if (found == lines.end()) return record;
    const auto bytes = from_hex(found->second);
    EXPECT_EQ(bytes.size(), sizeof(T));
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(T)));
    return record;
}

}  // namespace abi_test

/*
 * Checks arena_battle_seed against a Python script that receives one key per line and answers with
 * pairs of key and seed.
 */
#include "drav_runtime/simulation_seed.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "drav_core/hex.h"
#include "drav_test/python.h"

namespace simulation_seed_test {

namespace {

// Hex keeps spaces and non-ASCII bytes out of the line format: "a" becomes 61. An empty id would
// give an empty key, so it is sent as a dash.
std::string oracle_key(const std::string& id) {
    if (id.empty()) return "-";
    return drav_core::hex::lower(
        std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
}

TEST(ArenaBattleSeed, MatchesTheOracle) {
    // The empty id, both generated arenas, and a text with a code point above U+FFFF.
    const std::vector<std::string> ids = {"", "rift-crucible", "iron-meridian",
                                          "\xF0\x9F\x9A\x80 arena \xE2\x82\xAC", "a"};
    std::string input;
    for (const auto& id : ids)
        input += oracle_key(id) + "\n";
    const auto result = drav_test::run_python("arena_battle_seed.py", {}, input);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto expected = drav_test::key_value_lines(result.out);
    // Equal sizes catch a dropped or extra answer before the ids are looked up one by one.
    ASSERT_EQ(expected.size(), ids.size());
    for (const auto& id : ids) {
        const auto it = expected.find(oracle_key(id));
        ASSERT_NE(it, expected.end()) << oracle_key(id);
        EXPECT_EQ(std::to_string(drav_runtime::simulation_seed::arena_battle_seed(id)), it->second)
            << "id " << oracle_key(id);
    }
}

}  // namespace

}  // namespace simulation_seed_test

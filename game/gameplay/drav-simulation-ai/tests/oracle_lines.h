#pragma once
// Runs an oracle of tools/oracles/ on `input` and expects its answer lines to equal `expected`
// one for one; reports the first few differing lines with their index.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "drav_test/python.h"

namespace drav_simulation_ai::testing {

inline void expect_oracle_lines(std::string_view script, const std::string& input,
                                const std::vector<std::string>& expected) {
    const auto result = drav_test::run_python(script, {}, input);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::size_t index = 0;
    std::size_t mismatches = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(index, expected.size()) << "the oracle answers more lines";
        if (line != expected[index] && ++mismatches <= 10) {
            ADD_FAILURE() << "answer " << index << "\n  oracle " << line << "\n  ours   "
                          << expected[index];
        }
        ++index;
    }
    EXPECT_EQ(index, expected.size());
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace drav_simulation_ai::testing

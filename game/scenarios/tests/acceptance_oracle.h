#pragma once
// The acceptance lines oracle (game/scenarios/oracles/acceptance_lines.py) run over a list of JSON
// requests: one output line per requested line, in order. A failing run fails the calling test.

#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> oracle_lines(const std::vector<std::string>& requests) {
    std::string json = "[";
    for (std::size_t i = 0; i < requests.size(); ++i)
        json += (i ? ",\n" : "") + requests[i];
    const auto result = drav_test::run_python(
        drav_test::source_path("game/scenarios/oracles/acceptance_lines.py"), {}, json + "]");
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), requests.size());
    lines.resize(requests.size());
    return lines;
}

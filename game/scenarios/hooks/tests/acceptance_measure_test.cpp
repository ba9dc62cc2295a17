// The measure mode's lines: their text against game/scenarios/oracles/acceptance_lines.py, and that
// they are written only under DRAV_ACCEPTANCE_MEASURE=1.

#include "drav_scenario_hooks/acceptance_measure.h"

#include "drav_core/bits.h"
#include "drav_test/python.h"
#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

namespace acceptance_measure_test {

namespace {

namespace measure = drav_scenario_hooks::acceptance_measure;

// Floats reach Python as their eight-digit bit pattern, so the oracle formats exactly the value
// the C++ side holds: 6.0f travels as 40c00000, with no decimal rounding on the way.
std::string hex(float value) {
    return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(value));
}

struct MeasureCase {
    const char* fixture;
    const char* key;
    float value;
    float limit;
};

TEST(AcceptanceMeasure, LinesMatchTheOracle) {
    // Several pairs differ only in their last digits, such as 10.515729 against 10.51573, so a
    // formatter that drops digits would show a value and its limit as equal.
    const std::vector<MeasureCase> cases = {
        {"terrain-metal-seam", "retainedRatio", 1.0833334f, 0.72f},
        {"terrain-metal-seam", "traversalFrames", 37.0f, 240.0f},
        {"hover-glide", "clearanceMax", 10.515729f, 10.51573f},
        {"ship-surface-attitude", "hangar-minHullClearance", -0.049999997f, -0.05f},
        {"ship-surface-attitude", "underpass-maxAngularStep", 0.0f, 0.022333335f},
        {"wall-impact", "inward-straight-boost", 519.99994f, 450.0f},
        {"wall-impact", "damage", 6.0400004f, 6.0f},
    };
    // The JSON array is joined by hand and names go in unescaped, so a fixture or key must hold no
    // quotes or backslashes.
    std::string requests = "[";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        requests += fmt::format(
            R"({}{{"line": "acceptance-measure", "fixture": "{}", "quantity": "{}", "value": "{}", "limit": "{}"}})",
            i ? "," : "", cases[i].fixture, cases[i].key, hex(cases[i].value), hex(cases[i].limit));
    }
    const auto result = drav_test::run_python(
        drav_test::source_path("game/scenarios/oracles/acceptance_lines.py"), {}, requests + "]");
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> expected;
    std::string rest = result.out;
    // Text after the last newline is dropped, so the oracle must end its final line with one or
    // the count below falls short.
    for (auto end = rest.find('\n'); end != std::string::npos; end = rest.find('\n')) {
        expected.push_back(rest.substr(0, end));
        rest.erase(0, end + 1);
    }
    // Fatal on purpose: the loop indexes the oracle's lines by case number and would read past the
    // end if one were absent.
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(measure::line(cases[i].fixture, {cases[i].key, cases[i].value, cases[i].limit}),
                  expected[i]);
    }
}

// The variable changes between calls within one process, so the switch must be read afresh each
// time; a cached answer would fail here.
TEST(AcceptanceMeasure, WritesOnlyWhenMeasuring) {
    ::unsetenv("DRAV_ACCEPTANCE_MEASURE");
    drav_lan_test::RecordingLogSink quiet;
    measure::report(quiet, "hover-glide", "hover-glide", {{"distance", 310.0f, 300.0f}});
    EXPECT_TRUE(quiet.lines().empty());

    ::setenv("DRAV_ACCEPTANCE_MEASURE", "0", 1);
    // Being set is not enough: "0" leaves measuring off.
    EXPECT_FALSE(measure::enabled());
    ::setenv("DRAV_ACCEPTANCE_MEASURE", "1", 1);
    EXPECT_TRUE(measure::enabled());
    drav_lan_test::RecordingLogSink log;
    measure::report(log, "hover-glide", "hover-glide",
                    {{"distance", 310.0f, 300.0f}, {"clearanceMin", 3.5f, 3.2f}});
    ::unsetenv("DRAV_ACCEPTANCE_MEASURE");
    // The variable is already unset here, so a fatal failure cannot leave measuring on for later
    // tests.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].level, 1u);
    EXPECT_EQ(log.messages("hover-glide"),
              (std::vector<std::string>{
                  "[acceptance-measure] fixture=hover-glide quantity=distance value=310 limit=300",
                  "[acceptance-measure] fixture=hover-glide quantity=clearanceMin value=3.5 "
                  "limit=3.2"}));
}

}  // namespace

}  // namespace acceptance_measure_test

// The stress run's arming from the environment: the seed and the run's length, and the values
// that refuse the preparation.

#include "drav_server/rendered/stress_arming.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace stress_arming_test {

namespace {

using namespace drav_server::rendered;
using PowerGridAiArming = StressRunArming;

// Backs the lookup with a map. A name that is missing answers nullopt, while one set to "" answers
// an empty view, so the cases can tell unset from empty. The view points into the stored string
// and lasts only while that entry is unchanged.
struct Environment final : StressRunEnvironment {
    std::map<std::string, std::string> values;
    std::optional<std::string_view> get(const char* name) const override {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return std::string_view(found->second);
    }
};

TEST(StressRunArming, ReadsTheRunFromTheEnvironment) {
    // Builds a fresh environment for each call, starting from three values that arm the run and
    // laying `changes` over them, so no case leaks into the next.
    const auto arm = [](std::map<std::string, std::string> changes, bool lan = false,
                        std::uint32_t players = 12) {
        Environment e;
        e.values = {{"DRAV_COMBAT_STRESS", "power-grid-ai-v2"},
                    {"DRAV_BOT_ONLY", "1"},
                    {"DRAV_PLAYERS_PER_TEAM", "12"}};
        for (auto& [key, value] : changes) {
            // The marker erases the variable, because an empty string is itself a value under
            // test.
            if (value == "<unset>")
                e.values.erase(key);
            else
                e.values[key] = value;
        }
        return arm_stress_run(e, lan, players);
    };
    using Arming = std::optional<PowerGridAiArming>;
    // Two layers are checked: the outer result says whether the preparation was refused, the inner
    // optional whether a run is armed at all.
    ASSERT_TRUE(arm({}).has_value());
    EXPECT_EQ(*arm({}), Arming(PowerGridAiArming{24024, 7200}));
    // The switch must match exactly. A refusal falls back to an engaged optional, which differs
    // from the empty one expected, so a bad DRAV_BOT_ONLY must go unnoticed while the run is off.
    for (const char* off :
         {"Power-grid-ai-v2", "power-grid-ai-v2 ", "<unset>", "power-grid-ai-v2\xff"})
        EXPECT_EQ(arm({{"DRAV_COMBAT_STRESS", off}, {"DRAV_BOT_ONLY", "0"}})
                      .value_or(Arming(PowerGridAiArming{})),
                  Arming())
            << off;
    struct Case {
        const char* variable;
        const char* value;
        std::optional<PowerGridAiArming> armed;  // none: refused
    };
    // 4294968496 is 2^32 + 1200, which would pass as 1200 if cut to 32 bits. The two long seeds
    // are the largest 64-bit value and the one after it.
    const Case cases[] = {
        {"DRAV_COMBAT_STRESS_TICKS", "1200", PowerGridAiArming{24024, 1200}},
        {"DRAV_COMBAT_STRESS_TICKS", "+1800", PowerGridAiArming{24024, 1800}},
        {"DRAV_COMBAT_STRESS_TICKS", "007200", PowerGridAiArming{24024, 7200}},
        {"DRAV_COMBAT_STRESS_TICKS", "600", std::nullopt},
        {"DRAV_COMBAT_STRESS_TICKS", "1500", std::nullopt},
        {"DRAV_COMBAT_STRESS_TICKS", "7800", std::nullopt},
        {"DRAV_COMBAT_STRESS_TICKS", "1800 ", std::nullopt},
        {"DRAV_COMBAT_STRESS_TICKS", "4294968496", std::nullopt},
        {"DRAV_COMBAT_STRESS_SEED", "+5", PowerGridAiArming{5, 7200}},
        {"DRAV_COMBAT_STRESS_SEED", "18446744073709551615",
         PowerGridAiArming{18446744073709551615ULL, 7200}},
        {"DRAV_COMBAT_STRESS_SEED", "-5", std::nullopt},
        {"DRAV_COMBAT_STRESS_SEED", "", std::nullopt},
        {"DRAV_COMBAT_STRESS_SEED", "+", std::nullopt},
        {"DRAV_COMBAT_STRESS_SEED", "18446744073709551616", std::nullopt},
        {"DRAV_COMBAT_STRESS_SEED", "\xff", PowerGridAiArming{24024, 7200}},  // not UTF-8: unset
        {"DRAV_PLAYERS_PER_TEAM", "012", std::nullopt},
        {"DRAV_PLAYERS_PER_TEAM", "<unset>", std::nullopt},
        {"DRAV_BOT_ONLY", "true", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto result = arm({{c.variable, c.value}});
        if (c.armed) {
            ASSERT_TRUE(result.has_value()) << c.variable << "=" << c.value;
            EXPECT_EQ(*result, c.armed) << c.variable << "=" << c.value;
        } else {
            // Stops the test here on an unexpected success, since error() may only be read from a
            // failed result.
            ASSERT_FALSE(result.has_value()) << c.variable << "=" << c.value;
            EXPECT_EQ(result.error().message(), "rendered power-grid AI configuration is invalid");
        }
    }
    // The environment stays valid in both calls: the first is refused for the LAN flag, the second
    // because 6 players disagree with the 12 in the variable.
    EXPECT_FALSE(arm({}, true).has_value());
    EXPECT_FALSE(arm({}, false, 6).has_value());
}

}  // namespace

}  // namespace stress_arming_test

// The host's on/off switches: which texts turn a switch on, read directly and from the
// environment.

#include "environment_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace environment_switch_test {

namespace {

struct Case {
    const char* text;  // null: not set
    bool on;
};

constexpr Case kCases[] = {
    {nullptr, false}, {"", false},    {"0", false},     {"false", false}, {"FALSE", false},
    {"1", true},      {"true", true}, {"yes", true},    {"False", true},  {"00", true},
    {" 0", true},     {"0 ", true},   {"falsey", true},
};

TEST(EnvironmentSwitch, TextTable) {
    for (const Case& c : kCases)
        EXPECT_EQ(drav_native::switch_text_on(c.text), c.on)
            << (c.text == nullptr ? "(unset)" : c.text);
}

// The three readings side by side: plain, "false" in any case off, only the exact "false" off.
struct FlavourCase {
    const char* text;
    bool plain;
    bool any_case;
    bool exact;
};

constexpr FlavourCase kFlavourCases[] = {
    {nullptr, false, false, false}, {"", false, false, false},     {"0", false, false, false},
    {"false", false, false, false}, {"FALSE", false, false, true}, {"False", true, false, true},
    {"fAlSe", true, false, true},   {"1", true, true, true},       {"falsey", true, true, true},
    {"fals", true, true, true},     {" false", true, true, true},  {"00", true, true, true},
};

TEST(EnvironmentSwitch, TheThreeFlavoursDifferOnlyInHowTheyReadFalse) {
    for (const FlavourCase& c : kFlavourCases) {
        const char* shown = c.text == nullptr ? "(unset)" : c.text;
        EXPECT_EQ(drav_native::switch_text_on(c.text), c.plain) << shown;
        EXPECT_EQ(drav_native::switch_text_on_any_case_false(c.text), c.any_case) << shown;
        EXPECT_EQ(drav_native::switch_text_on_exact_false(c.text), c.exact) << shown;
    }
    constexpr const char* kName = "DRAV_NATIVE_TEST_AUDIO_SWITCH";
    ASSERT_EQ(::setenv(kName, "FaLsE", 1), 0);
    EXPECT_FALSE(drav_native::environment_switch_on_any_case_false(kName));
    EXPECT_TRUE(drav_native::environment_switch_on_exact_false(kName));
    ::unsetenv(kName);
}

TEST(EnvironmentSwitch, EnvironmentTable) {
    constexpr const char* kName = "DRAV_NATIVE_TEST_ENVIRONMENT_SWITCH";
    for (const Case& c : kCases) {
        if (c.text == nullptr)
            ASSERT_EQ(::unsetenv(kName), 0);
        else
            ASSERT_EQ(::setenv(kName, c.text, 1), 0);
        EXPECT_EQ(drav_native::environment_switch_on(kName), c.on)
            << (c.text == nullptr ? "(unset)" : c.text);
    }
    ::unsetenv(kName);
}

}  // namespace

}  // namespace environment_switch_test

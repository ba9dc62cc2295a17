// The host's on/off switches: which texts turn a switch on, read directly and from the
// environment.

#include "environment_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

// The forked child behind the tests of code that writes to the process's own streams: what it
// writes to each stream comes back apart, and its exit code or the signal that ended it.

#include "drav_test/child_process.h"

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

TEST(RunInChild, KeepsTheStreamsApartAndReturnsTheExitCode) {
    const auto run = drav_test::run_in_child([] {
        std::fputs("to out\n", stdout);
        std::fputs("to err\n", stderr);
        return 7;
    });
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_EQ(run.out, "to out\n");
    EXPECT_EQ(run.err, "to err\n");
}

TEST(RunInChild, ASignalGivesOneHundredTwentyEightPlusItsNumber) {
    const auto run = drav_test::run_in_child([] {
        std::raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(run.exit_code, 128 + SIGKILL);
}

TEST(RunInChild, AnotherStandardOutputIsNotReadBack) {
    const auto run = drav_test::run_in_child(
        [] {
            std::fputs("gone\n", stdout);
            std::fputs("kept\n", stderr);
            return std::fflush(stdout) == 0 ? 0 : 3;
        },
        "/dev/null");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kept\n");
}

}  // namespace

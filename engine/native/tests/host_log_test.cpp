// The host's log function, run in child processes whose standard streams go to files.

#include "drav_native/services/host_log.h"
#include "drav_test/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using drav_test::run_in_child;

// Checks the host's log function from outside, by what reaches the standard streams and by the
// status it returns. Each test makes its calls inside run_in_child, whose callable's return value
// becomes the child's exit code, and then compares that code and mostly the captured output too.
// Status 0 means written, 2 a refused argument and 3 a failed flush.
int context_value = 0;
// A null context is refused, so the tests pass the address of a plain int.
void* const kContext = &context_value;

// Lengths are passed explicitly, so no terminator is needed. An empty std::string still has a
// non-null data pointer, so the empty cases exercise the length check and not the null check.
std::int32_t write_log(std::uint32_t level, const std::string& category,
                       const std::string& message) {
    return dravProductApplicationHostWriteLogV1(
        kContext, level, category.data(), static_cast<std::uint32_t>(category.size()),
        message.data(), static_cast<std::uint32_t>(message.size()));
}

TEST(HostLog, LevelsChooseTheStreamAndWriteTheMessageAlone) {
    struct Case {
        std::uint32_t level;
        const char* out;
        const char* err;
    };
    for (const Case& c :
         {Case{1, "[arena] state=ready\n", ""}, Case{2, "[arena] state=ready\n", ""},
          Case{3, "", "[arena] state=ready\n"}}) {
        const auto run =
            run_in_child([&] { return write_log(c.level, "arena", "[arena] state=ready"); });
        EXPECT_EQ(run.exit_code, 0) << c.level;
        EXPECT_EQ(run.out, c.out) << c.level;
        EXPECT_EQ(run.err, c.err) << c.level;
    }
}

TEST(HostLog, RefusedArgumentsWriteNothing) {
    const std::string longest(131072, 'm');
    struct Case {
        const char* name;
        std::uint32_t level;
        std::string category;
        std::string message;
        int status;
    };
    // Limits are tested from both sides: 131072 bytes pass and 131073 do not, 64 category bytes
    // pass and 65 do not. The message check looks at bytes, not characters, so U+0085, encoded as
    // c2 85, passes although it is a control character.
    const Case cases[] = {
        {"level 0", 0, "arena", "m", 2},
        {"level 4", 4, "arena", "m", 2},
        {"DEL", 1, "arena", "a\x7f", 2},
        {"byte 0x1f", 1, "arena", "a\x1f", 2},
        {"tab", 1, "arena", "a\tb", 2},
        {"line feed", 1, "arena", "a\nb", 2},
        {"U+0085 passes the host's byte check", 1, "arena", "a\xc2\x85", 0},
        {"bytes from 0x80 pass", 1, "arena", "\xff\xfe", 0},
        {"empty message", 1, "arena", "", 2},
        {"131072 bytes", 1, "arena", longest, 0},
        {"131073 bytes", 1, "arena", longest + "m", 2},
        {"64-byte category", 1, std::string(64, 'c'), "m", 0},
        {"65-byte category", 1, std::string(65, 'c'), "m", 2},
        {"empty category", 1, "", "m", 2},
        {"upper-case category", 1, "Arena", "m", 2},
        {"underscore category", 1, "a_b", "m", 2},
    };
    for (const auto& c : cases) {
        const auto run = run_in_child([&] { return write_log(c.level, c.category, c.message); });
        EXPECT_EQ(run.exit_code, c.status) << c.name;
        EXPECT_EQ(run.out, c.status == 0 ? c.message + "\n" : "") << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
}

TEST(HostLog, NullPointersAreRefused) {
    const auto run = run_in_child([] {
        // Each call below is valid except for one null pointer, so a refusal can only come from
        // that argument.
        const char* m = "m";
        const int a = dravProductApplicationHostWriteLogV1(nullptr, 1, "arena", 5, m, 1);
        const int b = dravProductApplicationHostWriteLogV1(kContext, 1, nullptr, 5, m, 1);
        const int c = dravProductApplicationHostWriteLogV1(kContext, 1, "arena", 5, nullptr, 1);
        return a == 2 && b == 2 && c == 2 ? 0 : 1;
    });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
}

TEST(HostLog, AFailedFlushIsThree) {
    // On Linux each write to /dev/full fails for lack of space. A short line may sit in the
    // stream's buffer without an error, so the failure shows only if the function flushes and
    // checks the result.
    const auto run = run_in_child([] { return write_log(1, "arena", "no room"); }, "/dev/full");
    EXPECT_EQ(run.exit_code, 3);
}

// Eight threads write 2,000 lines each, all of different lengths; every line must arrive whole.
TEST(HostLog, LinesFromManyThreadsDoNotInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    auto line_for = [](int thread, int index) {
        // Lengths run from 1 to 997: thread 1, index 0 gives 2000 % 997 + 1 = 7. The thread and
        // index in the text keep each line unique, which the set below relies on.
        const int length = (thread * kLines + index) % 997 + 1;
        std::string line = "[interleave] thread=" + std::to_string(thread) +
                           " line=" + std::to_string(index) + " fill=";
        line.append(static_cast<std::size_t>(length), static_cast<char>('a' + thread));
        return line;
    };
    const auto run = run_in_child([&] {
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i)
                    if (write_log(1, "interleave", line_for(t, i)) != 0) ++failures;
            });
        }
        // Joining comes before the failure count is read, and a std::thread destroyed while still
        // joinable would end the process.
        for (auto& thread : threads)
            thread.join();
        return failures == 0 ? 0 : 1;
    });
    ASSERT_EQ(run.exit_code, 0);
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            expected.insert(line_for(t, i));
    std::size_t whole = 0;
    std::size_t broken = 0;
    std::size_t start = 0;
    while (start < run.out.size()) {
        const std::size_t end = run.out.find('\n', start);
        // Without this stop, npos + 1 would wrap to 0 and the loop would start over for ever.
        ASSERT_NE(end, std::string::npos) << "the output does not end with a line feed";
        // Each expected line can be erased once, so a repeated line counts as broken, just like a
        // mangled one.
        if (expected.erase(run.out.substr(start, end - start)) == 1)
            ++whole;
        else
            ++broken;
        start = end + 1;
    }
    EXPECT_EQ(broken, 0u);
    EXPECT_EQ(whole, static_cast<std::size_t>(kThreads * kLines));
    EXPECT_TRUE(expected.empty());
}

}  // namespace

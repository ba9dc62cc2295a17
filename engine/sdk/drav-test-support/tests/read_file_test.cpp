// Whole-file reads: a file of known size in one read, a file whose size the system does not know
// (a /proc file reports 0) read to its end, a missing file a failure of the test, and the bytes
// read once per process shared by every later call.

#include "drav_test/temp_dir.h"

#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

TEST(ReadFile, ReadsWhatWasWrittenWhateverItsSize) {
    const drav_test::TempDir dir;
    std::string large(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 131 % 251);
    for (const std::string& bytes : {std::string(), std::string("x"), large}) {
        const auto path = dir.write("bytes", bytes);
        EXPECT_EQ(drav_test::read_file(path), bytes) << bytes.size();
    }
}

TEST(ReadFile, ReadsAFileWithoutAKnownSizeToItsEnd) {
    // /proc files report size 0 and still hold text.
    const std::string status = drav_test::read_file("/proc/self/status");
    EXPECT_NE(status.find("Name:"), std::string::npos);
}

TEST(ReadFile, AMissingFileFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        EXPECT_TRUE(drav_test::read_file("/nonexistent/drav-read-file").empty()), "could not read");
}

TEST(ReadFile, OnceAnswersTheFirstReadsBytes) {
    const drav_test::TempDir dir;
    const auto path = dir.write("once", "first");
    const auto first = drav_test::read_file_once(path);
    dir.write("once", "second");
    const auto again = drav_test::read_file_once(path);
    EXPECT_EQ(*first, "first");
    EXPECT_EQ(again, first);  // the same bytes, not a second read
}

}  // namespace

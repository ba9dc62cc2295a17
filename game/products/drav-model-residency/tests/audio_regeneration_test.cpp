// Generating the sounds and their catalogue again gives the same bytes.

#include "drav_test/python.h"

#include <gtest/gtest.h>

namespace {

TEST(AudioContent, GeneratingAgainGivesTheSameBytes) {
    const auto result = drav_test::run_python(
        drav_test::source_path("tools/audio/check_sounds.py"),
        {std::string(DRAV_PACKAGE_DIR) + "/assets", DRAV_AUDIO_CATALOGUE_JSON, "--regenerate"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

}  // namespace

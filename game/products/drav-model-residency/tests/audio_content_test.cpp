// The generated sounds and the audio catalogue compiled into the program, read back with the
// system's own tools (soxi, mpg123, stat, sha256sum) by tools/audio/check_sounds.py.

#include "drav_game_product/model_residency/audio.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include "drav_test/temp_dir.h"

namespace drav_game_product::model_residency {
namespace {

const std::string kAssets = std::string(DRAV_PACKAGE_DIR) + "/assets";
const std::string kCatalogue = DRAV_AUDIO_CATALOGUE_JSON;

TEST(AudioContent, CompiledInCatalogueIsTheGeneratedOneAndDeclares) {
    const std::string file = drav_test::read_file(kCatalogue);
    EXPECT_EQ(std::string(audio_catalogue()) + "\n", file);

    std::vector<drav_residency::ResourceSpec> specs;
    const auto demand = AudioDemand::declare(specs, audio_catalogue(), false);
    ASSERT_TRUE(demand.has_value());
    ASSERT_EQ(specs.size(), 34u);
    // The engine loop keeps the length the game was tuned with, so its sizes are known.
    EXPECT_EQ(specs[0].source->locator(), "sounds/engine.wav");
    EXPECT_EQ(specs[0].input_bytes, 137'176u);
    EXPECT_EQ(specs[0].prepared_bytes, 8'937'136u);
    EXPECT_EQ(specs[0].device_bytes, 339'800u);
    EXPECT_EQ(specs[33].source->locator(), "sounds/up-thrust.wav");
    EXPECT_EQ(specs[33].prepared_bytes, 13'279'144u);
}

TEST(AudioContent, TheSoundtrackDocumentMatchesItsTableAndRecordings) {
    const auto result = drav_test::run_python(
        drav_test::source_path("tools/audio/check_soundtrack.py"), {kAssets, DRAV_SOUNDTRACK_JSON});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

TEST(AudioContent, SoundsMatchTheirCatalogue) {
    const auto result = drav_test::run_python(drav_test::source_path("tools/audio/check_sounds.py"),
                                              {kAssets, kCatalogue});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

}  // namespace
}  // namespace drav_game_product::model_residency

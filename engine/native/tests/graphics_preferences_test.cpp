// The settings file: reading, the request source, saving the quality and the camera view.

#include "drav_native/services/graphics_preferences.h"
#include "drav_test/temp_dir.h"
#include "host_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace graphics_preferences_test {

namespace {

using drav_native_test::ScopedEnv;

class SettingsFile : public testing::Test {
  protected:
    SettingsFile() : path_(dir_.file("Dravmark/settings.ini")) {
        EXPECT_EQ(graphicsPreferencesConfigure(path_.c_str()), 1);
    }
    ~SettingsFile() override { graphicsPreferencesConfigure(nullptr); }

    void write(const std::string& text) {
        std::filesystem::create_directories(path_.parent_path());
        dir_.write("Dravmark/settings.ini", text);
    }
    std::string contents() const { return drav_test::read_file(path_); }

    drav_test::TempDir dir_;
    std::filesystem::path path_;
    ScopedEnv quality_{"DRAV_RENDER_QUALITY", std::nullopt};
};

TEST_F(SettingsFile, ReadingTable) {
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t quality;
        std::uint32_t view;
        std::uint32_t schema;
        std::uint32_t valid;
    };
    const std::string long_line(200, 'x');
    const Case cases[] = {
        {"schema 1 with a quality", "schema=1\ngraphics_quality=high\n", 3, 0, 1, 1},
        {"schema 1 with a camera view", "schema=1\ngraphics_quality=high\ncamera_view=tactical\n",
         0, 0, 1, 0},
        {"schema 2 without a camera view", "schema=2\ngraphics_quality=high\n", 0, 0, 2, 0},
        {"schema 2", "schema=2\ngraphics_quality=low\ncamera_view=tactical\n", 1, 1, 2, 1},
        {"CR LF", "schema=1\r\ngraphics_quality=high\r\n", 3, 0, 1, 1},
        {"any order, old names, no final line feed",
         "camera_view=tactical-top-down\ngraphics_quality=medium\nschema=2", 2, 1, 2, 1},
        {"comments and empty lines", "# saved\n\nschema=1\n\n#x\ngraphics_quality=adaptive\n", 0, 0,
         1, 1},
        {"names are exact", "schema=1\ngraphics_quality=High\n", 0, 0, 1, 0},
        {"nothing after a name", "schema=1\ngraphics_quality=high \n", 0, 0, 1, 0},
        {"a 200-byte line", "schema=1\ngraphics_quality=high\n#" + long_line + "\n", 0, 0, 1, 0},
        {"a repeated key", "schema=1\ngraphics_quality=high\ngraphics_quality=high\n", 0, 0, 1, 0},
        {"a second schema line", "schema=1\nschema=1\ngraphics_quality=high\n", 0, 0, 1, 0},
        {"schema 3", "schema=3\ngraphics_quality=high\n", 0, 0, 0, 0},
        {"no schema", "graphics_quality=high\ncamera_view=chase\n", 0, 0, 0, 0},
        {"an unknown line", "schema=1\ngraphics_quality=high\nvsync=on\n", 0, 0, 1, 0},
        {"a zero byte", std::string("schema=1\ngraphics_quality=high\0x\n", 33), 0, 0, 1, 0},
        {"two CRs", "schema=1\ngraphics_quality=high\r\r\n", 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        write(c.text);
        const auto read = loadPreferences();
        EXPECT_EQ(read.present, 1U) << c.name;
        EXPECT_EQ(read.valid, c.valid) << c.name;
        EXPECT_EQ(read.quality, c.quality) << c.name;
        EXPECT_EQ(read.camera_view, c.view) << c.name;
        EXPECT_EQ(read.schema, c.schema) << c.name;
        EXPECT_STREQ(graphicsPreferencesRequestSource(), c.valid ? "saved" : "invalid-fallback")
            << c.name;
    }
}

TEST_F(SettingsFile, ALineOf159BytesIsStillOneLine) {
    write("schema=1\ngraphics_quality=high\n#" + std::string(158, 'c') + "\r\n");
    EXPECT_EQ(loadPreferences().valid, 1U);
    write("schema=1\ngraphics_quality=high\n#" + std::string(159, 'c') + "\n");
    EXPECT_EQ(loadPreferences().valid, 0U);
}

TEST_F(SettingsFile, SourcesWithoutAValidFile) {
    EXPECT_STREQ(graphicsPreferencesRequestSource(), "adaptive-default");
    const auto missing = loadPreferences();
    EXPECT_EQ(missing.present, 0U);
    EXPECT_EQ(missing.valid, 0U);
    EXPECT_STREQ(graphicsPreferencesRequestedQuality(), "auto");
    graphicsPreferencesConfigure(nullptr);
    EXPECT_STREQ(graphicsPreferencesRequestSource(), "isolated-adaptive");
    graphicsPreferencesConfigure("");
    EXPECT_STREQ(graphicsPreferencesRequestSource(), "isolated-adaptive");
}

TEST_F(SettingsFile, ConfigureRefusesAPathOf4096Bytes) {
    const std::string longest = "/" + std::string(4094, 'p');
    EXPECT_EQ(graphicsPreferencesConfigure(longest.c_str()), 1);
    EXPECT_STREQ(graphicsPreferencesRequestSource(), "adaptive-default");
    const std::string too_long = longest + "p";
    EXPECT_EQ(graphicsPreferencesConfigure(too_long.c_str()), 0);
    EXPECT_STREQ(graphicsPreferencesRequestSource(), "isolated-adaptive");
}

TEST_F(SettingsFile, SavingTheSameQualityTwice) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(graphicsPreferencesSaveQuality(3), 1);
    EXPECT_EQ(graphicsPreferencesSaveQuality(3), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[graphics-settings] saved quality=high applies=next-launch\n");
    EXPECT_EQ(contents(), "schema=2\ngraphics_quality=high\ncamera_view=chase\n");
    EXPECT_STREQ(graphicsPreferencesRequestSource(), "saved");
    EXPECT_STREQ(graphicsPreferencesRequestedQuality(), "high");
    EXPECT_EQ(graphicsPreferencesGetQuality(), 3U);
    EXPECT_EQ(graphicsPreferencesSaveQuality(5), 0);
    EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp." + std::to_string(::getpid())));
}

TEST_F(SettingsFile, SavingKeepsAValidCameraViewAndReplacesAnInvalidFile) {
    write("schema=2\ngraphics_quality=low\ncamera_view=tactical\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(graphicsPreferencesSaveQuality(4), 1);
    EXPECT_EQ(contents(), "schema=2\ngraphics_quality=ultra\ncamera_view=tactical\n");
    write("schema=1\ngraphics_quality=balanced\nbroken\n");
    EXPECT_EQ(graphicsPreferencesSaveQuality(2), 1) << "an invalid file holds no quality";
    EXPECT_EQ(contents(), "schema=2\ngraphics_quality=balanced\ncamera_view=chase\n");
    testing::internal::GetCapturedStdout();
}

TEST_F(SettingsFile, TheEnvironmentLocksEverySave) {
    write("schema=2\ngraphics_quality=ultra\ncamera_view=chase\n");
    const ScopedEnv low("DRAV_RENDER_QUALITY", "low");
    for (std::uint32_t quality = 0; quality <= 4; ++quality)
        EXPECT_EQ(graphicsPreferencesSaveQuality(quality), 3) << quality;
    EXPECT_STREQ(graphicsPreferencesRequestSource(), "environment");
    EXPECT_EQ(graphicsPreferencesEnvironmentLocked(), 1);
    EXPECT_EQ(graphicsPreferencesGetQuality(), 1U);
    EXPECT_STREQ(graphicsPreferencesRequestedQuality(), "low");
    EXPECT_EQ(contents(), "schema=2\ngraphics_quality=ultra\ncamera_view=chase\n");
}

TEST_F(SettingsFile, AnUnknownWordIsRequestedButTheSavedQualityIsReported) {
    write("schema=2\ngraphics_quality=high\ncamera_view=chase\n");
    const ScopedEnv bogus("DRAV_RENDER_QUALITY", "cinematic");
    EXPECT_EQ(graphicsPreferencesGetQuality(), 3U);
    EXPECT_STREQ(graphicsPreferencesRequestedQuality(), "cinematic");
    EXPECT_EQ(graphicsPreferencesSaveQuality(1), 3);
    const ScopedEnv empty("DRAV_RENDER_QUALITY", "");
    EXPECT_EQ(graphicsPreferencesEnvironmentLocked(), 0);
    EXPECT_STREQ(graphicsPreferencesRequestedQuality(), "high");
}

TEST_F(SettingsFile, AFailedSaveReportsAndKeepsNothing) {
    // The settings folder's name is taken by a regular file.
    dir_.write("Dravmark", "not a folder");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(graphicsPreferencesSaveQuality(2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[graphics-settings] failed to persist quality=balanced\n");
    EXPECT_EQ(drav_test::read_file(dir_.file("Dravmark")), "not a folder");
}

TEST_F(SettingsFile, TheCameraViewIsSavedWithTheQuality) {
    write("schema=1\ngraphics_quality=high\n");
    EXPECT_EQ(cameraPreferencesGetView(), 0U);
    EXPECT_EQ(cameraPreferencesSaveView(2), 0);
    EXPECT_EQ(cameraPreferencesSaveView(0), 2);
    const ScopedEnv locked("DRAV_RENDER_QUALITY", "low");  // does not lock the view
    testing::internal::CaptureStdout();
    EXPECT_EQ(cameraPreferencesSaveView(1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[camera-settings] saved view=tactical applies=immediately\n");
    EXPECT_EQ(contents(), "schema=2\ngraphics_quality=high\ncamera_view=tactical\n");
    EXPECT_EQ(cameraPreferencesGetView(), 1U);
    graphicsPreferencesConfigure(nullptr);
    EXPECT_EQ(cameraPreferencesSaveView(0), 3);
}

TEST_F(SettingsFile, AFailedCameraSaveReports) {
    dir_.write("Dravmark", "not a folder");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cameraPreferencesSaveView(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[camera-settings] failed to persist view=tactical\n");
}

TEST(GraphicsQualityNames, AreTheCanonicalOnes) {
    const char* names[] = {"auto", "low", "balanced", "high", "ultra", "auto", "auto"};
    for (std::uint32_t quality = 0; quality < 7; ++quality)
        EXPECT_STREQ(graphicsPreferenceQualityName(quality), names[quality]) << quality;
    EXPECT_STREQ(graphicsPreferenceQualityName(0xFFFFFFFFU), "auto");
}

TEST(GraphicsPreferencesWithoutPath, NothingIsPersisted) {
    const ScopedEnv quality("DRAV_RENDER_QUALITY", std::nullopt);
    graphicsPreferencesConfigure(nullptr);
    EXPECT_EQ(graphicsPreferencesSaveQuality(2), 3);
    EXPECT_EQ(writePreferences(2, 0), 0);
    const auto read = loadPreferences();
    EXPECT_EQ(read.present, 0U);
    EXPECT_EQ(graphicsPreferencesGetQuality(), 0U);
}

}  // namespace

}  // namespace graphics_preferences_test

// The performance panel and the screenshot card over a real render bridge frame, and the
// screenshot paths, folder creation and publication check over temporary folders.

#include "drav_test/temp_dir.h"
#include "host/debug_overlay.h"
#include "host/gameplay_screenshot.h"
#include "renderer/render_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

namespace drav_native {
namespace host_ui_cards_test {

namespace {

namespace fs = std::filesystem;

// Owns a heap-allocated ApplicationFrame that has been initialized and then captured, so each test
// appends its commands to a real bridge buffer. Command text and font keys are stored in the
// frame's shared ui_text buffer, and a command holds only offsets and lengths into it. A test must
// check ok() before it touches head().
class BridgeFrame {
  public:
    // GoogleTest allows one stdout capture at a time, so a BridgeFrame must not be built while a
    // test is capturing stdout itself. The captured output is read back and dropped, which also
    // ends the capture.
    BridgeFrame() : frame_(std::make_unique<ApplicationFrame>()) {
        testing::internal::CaptureStdout();
        ok_ = applicationFrameInitialize(frame_.get(), nullptr) == 1;
        testing::internal::GetCapturedStdout();
        // The capture step runs only after a successful initialization, so ok_ is true only when
        // both calls returned 1.
        if (ok_) ok_ = applicationFrameCapture(frame_.get()) == 1;
    }
    // Runs whether or not the constructor succeeded, so applicationFrameDestroy also receives
    // frames whose initialization was refused.
    ~BridgeFrame() { applicationFrameDestroy(frame_.get()); }
    bool ok() const { return ok_; }
    ApplicationFrame* get() { return frame_.get(); }
    ApplicationFrameHead& head() { return frame_->head; }
    // Builds the string from offset and length, so it needs no terminator in the buffer. The
    // result is a copy and stays valid when a test later resets ui_text.
    std::string text(const BridgeUiCommand& c) const {
        return std::string(frame_->head.ui_text.items + c.content_offset,
                           static_cast<std::size_t>(c.content_length));
    }
    std::string font(const BridgeUiCommand& c) const {
        return std::string(frame_->head.ui_text.items + c.family_offset,
                           static_cast<std::size_t>(c.family_length));
    }

  private:
    std::unique_ptr<ApplicationFrame> frame_;
    bool ok_ = false;
};

// ---- Panel.

TEST(PerformancePanel, VisibleOnlyWhenShownAndNotHidden) {
    EXPECT_TRUE(debugTextOverlayInitialVisibility(true, false));
    // The second flag wins: being asked to show the panel does not help once it is also hidden.
    EXPECT_FALSE(debugTextOverlayInitialVisibility(true, true));
    EXPECT_FALSE(debugTextOverlayInitialVisibility(false, false));
    EXPECT_FALSE(debugTextOverlayInitialVisibility(false, true));
}

// The latch holds the key state of the previous frame, and visibility flips only when the key is
// down while the latch is still false. Here frame 0 turns the panel on, frames 1 and 2 are a held
// key, frame 3 releases it, and frame 4 turns the panel off.
TEST(PerformancePanel, F7TogglesOnItsPressEdgeOnly) {
    bool latch = false;
    bool visible = false;
    const bool keys[] = {true, true, true, false, true, false, false};
    const bool expected[] = {true, true, true, true, false, false, false};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        visible = debugTextOverlayToggleVisibility(visible, keys[i], &latch);
        EXPECT_EQ(visible, expected[i]) << "frame " << i;
        // The latch must follow the key on releases too. If it stayed true after frame 3, the
        // second press at frame 4 would be ignored.
        EXPECT_EQ(latch, keys[i]);
    }
}

TEST(PerformancePanel, InitialLinesAndUpdatesChangeTheTextRevisionOnlyOnChange) {
    DebugTextOverlay panel{};
    debugTextOverlayInitialize(&panel);
    EXPECT_STREQ(panel.lines[0], "-- FPS");
    EXPECT_STREQ(panel.lines[1], "UPDATE    -- ms");
    EXPECT_STREQ(panel.lines[2], "PHYSICS   -- ms");
    EXPECT_STREQ(panel.lines[3], "RENDER    -- ms");
    // The revision starts at 1 for the placeholder lines, so the first real measurement moves it
    // to 2.
    EXPECT_EQ(panel.text_revision, 1U);
    // Times go in as seconds and come out as milliseconds with three decimals: 0.0012345 becomes
    // 1.234 and 0.016 becomes 16.000.
    updateDebugTextOverlay(&panel, 61, 0.0012345, 0.0, 0.016);
    EXPECT_STREQ(panel.lines[0], "61 FPS");
    EXPECT_STREQ(panel.lines[1], "UPDATE    1.234 ms");
    EXPECT_STREQ(panel.lines[2], "PHYSICS   0.000 ms");
    EXPECT_STREQ(panel.lines[3], "RENDER    16.000 ms");
    EXPECT_EQ(panel.text_revision, 2U);
    updateDebugTextOverlay(&panel, 61, 0.0012345, 0.0, 0.016);
    // Equal inputs format to equal lines, so the revision stays at 2. The generation published
    // with the frame depends on this, as a revision that rose on every call would republish an
    // unchanged panel.
    EXPECT_EQ(panel.text_revision, 2U);
    // Lines never run past their 40 bytes.
    updateDebugTextOverlay(&panel, 2147483647, 1e30, 1e30, 1e30);
    for (const auto& line : panel.lines)
        EXPECT_LE(std::strlen(line), 39U);
}

// The framebuffer size comes first and the window size second. The result stays within 1 to 2:
// 2880 / 1920 gives 1.5, 1280 / 1920 is about 0.67 and is raised to 1, and 7680 / 1920 is 4 and is
// cut to 2.
TEST(HostUiScale, FollowsTheWindowSizeAndThePixelRatioUpToTwo) {
    EXPECT_DOUBLE_EQ(host_ui_scale(1920, 1080, 1920, 1080), 1.0);
    EXPECT_DOUBLE_EQ(host_ui_scale(3840, 2160, 1920, 1080), 2.0);
    EXPECT_DOUBLE_EQ(host_ui_scale(1280, 720, 1280, 720), 1.0);
    EXPECT_DOUBLE_EQ(host_ui_scale(2880, 1620, 2880, 1620), 1.5);
    EXPECT_DOUBLE_EQ(host_ui_scale(7680, 4320, 7680, 4320), 2.0);
    // A window width of 0 gives no usable pixel ratio, and the scale falls back to 1.
    EXPECT_DOUBLE_EQ(host_ui_scale(1920, 1080, 0, 1080), 1.0);
    // Halves round away from zero in both directions. Rounding halves to even would give 2 and -2
    // here and shift scaled edges by a pixel.
    EXPECT_EQ(ui_round(2.5), 3);
    EXPECT_EQ(ui_round(-2.5), -3);
    EXPECT_EQ(ui_round(0.49), 0);
}

// The expected values of one rectangle or image command. The bridge command has no named radius or
// border: radius is compared with first_value and border with second_value.
struct Expected {
    std::uint32_t kind;
    std::int32_t x, y, w, h;
    std::uint32_t color;
    float opacity, radius, border;
};

// Here cw and ch are the canvas size. The clip rectangle has to cover the whole canvas from 0,0,
// so a card that clipped to its own box would fail even with the right geometry.
void expect_command(const BridgeUiCommand& c, const Expected& e, std::int32_t cw, std::int32_t ch) {
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.width, e.w);
    EXPECT_EQ(c.height, e.h);
    EXPECT_EQ(c.color, e.color);
    EXPECT_FLOAT_EQ(c.opacity, e.opacity);
    EXPECT_FLOAT_EQ(c.first_value, e.radius);
    EXPECT_FLOAT_EQ(c.second_value, e.border);
    EXPECT_EQ(c.clip_x, 0);
    EXPECT_EQ(c.clip_y, 0);
    EXPECT_EQ(c.clip_width, cw);
    EXPECT_EQ(c.clip_height, ch);
}

// Holds only what differs between text lines; expect_text checks the values they share, such as
// the font key and the one-line limit.
struct TextExpected {
    const char* text;
    std::int32_t x, y, w, h;
    std::uint32_t color;
    float size, line_height, spacing;
    std::uint32_t weight;
};

// Takes the frame as well as the command, because the characters and the font key can only be read
// through the frame's text buffer.
void expect_text(BridgeFrame& frame, const BridgeUiCommand& c, const TextExpected& e) {
    EXPECT_EQ(c.kind, 2U);
    EXPECT_EQ(frame.text(c), e.text);
    EXPECT_EQ(frame.font(c), "ui");
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.width, e.w);
    EXPECT_EQ(c.height, e.h);
    EXPECT_EQ(c.color, e.color);
    EXPECT_FLOAT_EQ(c.opacity, 1.0F);
    EXPECT_FLOAT_EQ(c.font_size, e.size);
    EXPECT_FLOAT_EQ(c.line_height, e.line_height);
    EXPECT_FLOAT_EQ(c.letter_spacing, e.spacing);
    EXPECT_EQ(c.weight, e.weight);
    EXPECT_EQ(c.italic, 0U);
    EXPECT_EQ(c.alignment, 0U);
    EXPECT_EQ(c.max_lines, 1U);
    EXPECT_EQ(c.overflow, 1U);
}

// At scale 1 the panel is 252 by 164 with a margin of 22, so its left edge is 1920 - 22 - 252 =
// 1646. The strip along the top is inset by 14 on both sides (x 1660, width 224) and the text by
// 18 (x 1664, width 216). The order of the commands is part of the check: body, outline, strip,
// heading, then the four lines.
TEST(PerformancePanel, At1920x1080TheEightCommandsSitInTheTopRightCorner) {
    BridgeFrame frame;
    ASSERT_TRUE(frame.ok());
    DebugTextOverlay panel{};
    debugTextOverlayInitialize(&panel);
    ASSERT_TRUE(appendDebugTextOverlay(&panel, frame.get(), true, 1920, 1080, 1920, 1080));
    ASSERT_EQ(frame.head().ui_commands.count, 8);
    EXPECT_EQ(frame.head().ui_commands.required, 8);
    const BridgeUiCommand* c = frame.head().ui_commands.items;
    expect_command(c[0], {1, 1646, 22, 252, 164, 0x07131fffU, 0.98F, 14, 0}, 1920, 1080);
    expect_command(c[1], {1, 1646, 22, 252, 164, 0x5de4c7ffU, 0.96F, 14, 1}, 1920, 1080);
    expect_command(c[2], {1, 1660, 22, 224, 3, 0x45e1bfffU, 0.95F, 0, 0}, 1920, 1080);
    // The two escaped bytes are the UTF-8 form of one middle dot. Lengths in the bridge count
    // bytes, so this heading takes 19 bytes although it shows 18 characters.
    expect_text(frame, c[3],
                {"PERFORMANCE  \xC2\xB7  F7", 1664, 36, 216, 18, 0x7cf2d8ffU, 11, 16, 0.8F, 700});
    expect_text(frame, c[4], {"-- FPS", 1664, 60, 216, 34, 0xf3f8ffffU, 25, 31, 0, 650});
    expect_text(frame, c[5],
                {"UPDATE    -- ms", 1664, 98, 216, 19, 0xb9c9d8ffU, 12, 17, 0.25F, 550});
    expect_text(frame, c[6],
                {"PHYSICS   -- ms", 1664, 118, 216, 19, 0xb9c9d8ffU, 12, 17, 0.25F, 550});
    expect_text(frame, c[7],
                {"RENDER    -- ms", 1664, 138, 216, 19, 0xb9c9d8ffU, 12, 17, 0.25F, 550});
}

TEST(PerformancePanel, AHighDensityFramebufferDoublesThePanel) {
    BridgeFrame frame;
    ASSERT_TRUE(frame.ok());
    DebugTextOverlay panel{};
    debugTextOverlayInitialize(&panel);
    // A 3840 by 2160 framebuffer over a 1920 by 1080 window gives scale 2, which doubles the size
    // to 504 by 328, the margin to 44 and the heading's font from 11 to 22.
    ASSERT_TRUE(appendDebugTextOverlay(&panel, frame.get(), true, 3840, 2160, 1920, 1080));
    const BridgeUiCommand& body = frame.head().ui_commands.items[0];
    EXPECT_EQ(body.width, 504);
    EXPECT_EQ(body.height, 328);
    EXPECT_EQ(body.x, 3840 - 44 - 504);
    EXPECT_EQ(body.y, 44);
    EXPECT_FLOAT_EQ(frame.head().ui_commands.items[3].font_size, 22.0F);
}

// The return value and the drawing are separate answers: a canvas that is merely too small returns
// true and adds no commands, while a width of 0 returns false.
TEST(PerformancePanel, ASmallCanvasDrawsNothingAndSucceeds) {
    struct Case {
        std::int32_t width, height;
        bool appended;
        bool drawn;
    };
    // The height limit is the panel plus both margins, 22 + 164 + 22 = 208, so 207 draws nothing.
    // The width limit of 204 is lower than the 252 + 44 = 296 that the full panel with its margins
    // would take.
    const Case cases[] = {{1920, 300, true, true},  {1920, 200, true, false},
                          {1920, 208, true, true},  {1920, 207, true, false},
                          {203, 1080, true, false}, {204, 1080, true, true},
                          {0, 1080, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        BridgeFrame frame;
        ASSERT_TRUE(frame.ok());
        DebugTextOverlay panel{};
        debugTextOverlayInitialize(&panel);
        EXPECT_EQ(
            appendDebugTextOverlay(&panel, frame.get(), true, c.width, c.height, c.width, c.height),
            c.appended);
        // A drawn panel adds all eight commands and a skipped one adds none, so a partly written
        // panel would show up here.
        EXPECT_EQ(frame.head().ui_commands.count, c.drawn ? 8 : 0);
    }
}

TEST(PerformancePanel, TheRevisionFollowsTheProductsGenerationAndTheTextButNotIdenticalTexts) {
    BridgeFrame frame;
    ASSERT_TRUE(frame.ok());
    DebugTextOverlay panel{};
    debugTextOverlayInitialize(&panel);
    // Plays one frame: it empties the lists, sets the generation the product would publish,
    // appends the panel and returns the generation left in the frame. The panel replaces the
    // product's number with a counter of its own, which is why an input of 5 comes back as 1.
    const auto append = [&](std::uint64_t product_generation, bool visible) {
        // The overlay appends behind what is already in the lists, so without these resets the
        // commands of earlier calls would pile up.
        frame.head().ui_commands.count = 0;
        frame.head().ui_text.count = 0;
        frame.head().ui_generation = product_generation;
        EXPECT_TRUE(appendDebugTextOverlay(&panel, frame.get(), visible, 1920, 1080, 1920, 1080));
        return frame.head().ui_generation;
    };
    EXPECT_EQ(append(5, true), 1U);
    EXPECT_EQ(append(5, true), 1U);
    updateDebugTextOverlay(&panel, 60, 0.001, 0.001, 0.001);
    EXPECT_EQ(append(5, true), 2U);
    updateDebugTextOverlay(&panel, 60, 0.001, 0.001, 0.001);  // identical: no new text revision
    EXPECT_EQ(panel.text_revision, 2U);
    EXPECT_EQ(append(5, true), 2U);
    EXPECT_EQ(append(6, true), 3U);   // the product's UI changed
    EXPECT_EQ(append(6, false), 4U);  // hidden: republished without the panel
    EXPECT_EQ(frame.head().ui_commands.count, 0);
    // Staying hidden is no change, so the generation moves once when the panel disappears and then
    // stays at 4.
    EXPECT_EQ(append(6, false), 4U);
}

TEST(PerformancePanel, AFullCommandListOrTextBufferFails) {
    BridgeFrame frame;
    ASSERT_TRUE(frame.ok());
    DebugTextOverlay panel{};
    debugTextOverlayInitialize(&panel);
    auto& commands = frame.head().ui_commands;
    // Seven free slots are one too few for the panel's eight commands. With exactly eight free the
    // call succeeds and fills the list to its capacity.
    commands.count = static_cast<std::int32_t>(commands.capacity) - 7;
    EXPECT_FALSE(appendDebugTextOverlay(&panel, frame.get(), true, 1920, 1080, 1920, 1080));
    commands.count = static_cast<std::int32_t>(commands.capacity) - 8;
    EXPECT_TRUE(appendDebugTextOverlay(&panel, frame.get(), true, 1920, 1080, 1920, 1080));
    EXPECT_EQ(commands.count, static_cast<std::int32_t>(commands.capacity));
    // Four lines (6 + 15 + 15 + 15 bytes) and 29 more must fit.
    BridgeFrame other;
    ASSERT_TRUE(other.ok());
    auto& text = other.head().ui_text;
    // The panel needs 80 bytes: 51 for its four lines, 19 for the heading, and 2 for the font key
    // "ui" stored with each of the five texts. Leaving 79 is therefore one byte short.
    text.count = static_cast<std::int32_t>(text.capacity) - 79;
    EXPECT_FALSE(appendDebugTextOverlay(&panel, other.get(), true, 1920, 1080, 1920, 1080));
    text.count = static_cast<std::int32_t>(text.capacity) - 80;
    EXPECT_TRUE(appendDebugTextOverlay(&panel, other.get(), true, 1920, 1080, 1920, 1080));
    // Ending exactly at the capacity shows that the panel used all 80 bytes and no more.
    EXPECT_EQ(text.count, static_cast<std::int32_t>(text.capacity));
    // Hidden never fails.
    EXPECT_TRUE(appendDebugTextOverlay(&panel, other.get(), false, 1920, 1080, 1920, 1080));
}

TEST(WriteText, FailsWithoutRoomForTheTextOrTheFontKey) {
    BridgeFrame frame;
    ASSERT_TRUE(frame.ok());
    auto& text = frame.head().ui_text;
    BridgeUiCommand c{};
    const HostTextStyle style{0xffffffffU, 10, 12, 0, 400};
    // The text and its font key are both stored, so "abcd" with "ui" needs 4 + 2 = 6 bytes. Five
    // free bytes would hold the text but not the key.
    text.count = static_cast<std::int32_t>(text.capacity) - 5;
    EXPECT_FALSE(writeText(frame.get(), &c, "abcd", 4, 0, 0, 1, 1, 1, 1, style));
    text.count = static_cast<std::int32_t>(text.capacity) - 6;
    EXPECT_TRUE(writeText(frame.get(), &c, "abcd", 4, 0, 0, 1, 1, 1, 1, style));
    // A count outside 0 to capacity is refused before it can be used as an offset. The second case
    // passes an empty text, so the refusal does not depend on the text's length.
    text.count = -1;
    EXPECT_FALSE(writeText(frame.get(), &c, "abcd", 4, 0, 0, 1, 1, 1, 1, style));
    text.count = static_cast<std::int32_t>(text.capacity) + 1;
    EXPECT_FALSE(writeText(frame.get(), &c, "", 0, 0, 0, 1, 1, 1, 1, style));
}

// ---- Screenshot paths.

TEST(ScreenshotPath, ComposesNamesAndRefusesBadParts) {
    // One row of inputs with the path they should give. The stem becomes part of a file name, so
    // it may hold no separator, colon or control character, and neither folder nor stem may be
    // empty.
    struct Case {
        const char* folder;
        const char* stem;
        const char* stamp;
        std::uint32_t sequence;
        std::size_t capacity;
        const char* expected;  // null: refused
    };
    const char* stamp = "2026-12-13_05-04-03";
    // The path is folder, separator, stem, stamp, sequence and .bmp. A separator is added only
    // when the folder does not already end in a slash or backslash. The sequence is padded to
    // three digits but not cut, so 1000 keeps four, and 0 is refused. The short path has 39
    // characters and needs its terminator as well, so capacity 40 works and 39 does not.
    const Case cases[] = {
        {"/p/Shots", "Dravmark", stamp, 1, 1024, "/p/Shots/Dravmark-2026-12-13_05-04-03-001.bmp"},
        {"/p/Shots/", "Dravmark", stamp, 2, 1024, "/p/Shots/Dravmark-2026-12-13_05-04-03-002.bmp"},
        {"C:\\Shots\\", "Dravmark", stamp, 3, 1024,
         "C:\\Shots\\Dravmark-2026-12-13_05-04-03-003.bmp"},
        {"/p", "Dravmark", stamp, 1000, 1024, "/p/Dravmark-2026-12-13_05-04-03-1000.bmp"},
        {"/p", "Dravmark", stamp, 4294967295U, 1024,
         "/p/Dravmark-2026-12-13_05-04-03-4294967295.bmp"},
        {"/p", "Drav:mark", stamp, 1, 1024, nullptr},
        {"/p", "Drav/mark", stamp, 1, 1024, nullptr},
        {"/p", "Drav\\mark", stamp, 1, 1024, nullptr},
        {"/p", "", stamp, 1, 1024, nullptr},
        {"", "Dravmark", stamp, 1, 1024, nullptr},
        {"/p\x01", "Dravmark", stamp, 1, 1024, nullptr},
        {"/p", "Drav\x7f", stamp, 1, 1024, nullptr},
        {"/p", "Dravmark", "2026-12-13 05-04-03", 1, 1024, nullptr},
        {"/p", "Dravmark", "2026-12-13_05-04-3", 1, 1024, nullptr},
        {"/p", "Dravmark", stamp, 0, 1024, nullptr},
        {"/p", "Dravmark", stamp, 1, 40, "/p/Dravmark-2026-12-13_05-04-03-001.bmp"},
        {"/p", "Dravmark", stamp, 1, 39, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.folder << " " << c.stem << " " << c.sequence << " " << c.capacity);
        char out[1024] = {};
        const bool ok =
            gameplayScreenshotComposePath(out, c.capacity, c.folder, c.stem, c.stamp, c.sequence);
        EXPECT_EQ(ok, c.expected != nullptr);
        // The buffer's content is compared only after a success; what a refusal leaves in it is
        // not part of the check.
        if (c.expected != nullptr) {
            EXPECT_STREQ(out, c.expected);
        }
    }
}

TEST(ScreenshotPath, PreparationNumbersTheRunsScreenshotsAndWrapsTheSequence) {
    drav_test::TempDir dir;
    // None of these three nested folders exists yet. The prepare call has to create them, which
    // the directory check after the loop confirms.
    const std::string folder = (dir.path() / "Pictures" / "Dravmark" / "Screenshots").string();
    GameplayScreenshotState state{};
    gameplayScreenshotInitialize(&state);
    char out[1024];
    // Each successful call uses the current sequence number and then advances it. The stamp is the
    // same for all three, so only the number keeps the names apart.
    for (const char* suffix : {"-001.bmp", "-002.bmp", "-003.bmp"}) {
        ASSERT_TRUE(gameplay_screenshot_prepare_path_with_stamp(
            &state, folder.c_str(), "Dravmark", "2026-12-13_05-04-03", out, sizeof out));
        EXPECT_EQ(std::string(out), folder + "/Dravmark-2026-12-13_05-04-03" + suffix);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    // The largest 32-bit value is still used for a name, and the sequence then continues at 1. It
    // must skip 0, because composing a path refuses that number.
    state.sequence = 4294967295U;
    ASSERT_TRUE(gameplay_screenshot_prepare_path_with_stamp(
        &state, folder.c_str(), "Dravmark", "2026-12-13_05-04-03", out, sizeof out));
    EXPECT_EQ(state.sequence, 1U);
    // A refused stem or folder leaves the sequence alone.
    EXPECT_FALSE(gameplay_screenshot_prepare_path_with_stamp(
        &state, folder.c_str(), "a:b", "2026-12-13_05-04-03", out, sizeof out));
    // An empty folder is refused by the variant that reads the clock as well, and it uses up no
    // number.
    EXPECT_FALSE(gameplayScreenshotPreparePath(&state, "", "Dravmark", out, sizeof out));
    EXPECT_EQ(state.sequence, 1U);
    // The real clock: a 19-character local stamp.
    ASSERT_TRUE(gameplayScreenshotPreparePath(&state, folder.c_str(), "Dravmark", out, sizeof out));
    const std::string name = fs::path(out).filename().string();
    // The sequence is 1 here, so the number has three digits. The fixed parts make 17 characters
    // and the stamp adds 19, which gives 36 whatever the time is.
    EXPECT_EQ(name.size(), std::string("Dravmark--001.bmp").size() + 19);
    EXPECT_EQ(state.sequence, 2U);
}

TEST(ScreenshotPath, TheStampIsTheLocalTimeInNineteenCharacters) {
    char stamp[32];
    ASSERT_TRUE(gameplay_screenshot_format_stamp(stamp));
    // Stops the test on a wrong length, so the loop below reads only characters that belong to the
    // stamp.
    ASSERT_EQ(std::strlen(stamp), 19U);
    for (int i = 0; i < 19; ++i) {
        // The layout is that of 2026-12-13_05-04-03: hyphens at 4, 7, 13 and 16, an underscore at
        // 10 and digits elsewhere. It has no colon or space, so it can stand in a file name, and
        // path composition refuses a stamp of another shape.
        const char expected_kind = (i == 4 || i == 7 || i == 13 || i == 16) ? '-'
                                   : i == 10                                ? '_'
                                                                            : 'd';
        if (expected_kind == 'd') {
            EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << i;
        } else {
            EXPECT_EQ(stamp[i], expected_kind) << i;
        }
    }
}

// Returns true only for the call in which the key goes down. A held key gives false, and the
// release gives false too but arms the next press.
TEST(ScreenshotPath, KeyEdgesMakeOneRequestPerPress) {
    GameplayScreenshotState state{};
    gameplayScreenshotInitialize(&state);
    EXPECT_EQ(state.sequence, 1U);
    EXPECT_TRUE(gameplayScreenshotObserveKey(&state, true));
    EXPECT_FALSE(gameplayScreenshotObserveKey(&state, true));
    EXPECT_FALSE(gameplayScreenshotObserveKey(&state, false));
    EXPECT_TRUE(gameplayScreenshotObserveKey(&state, true));
}

TEST(DirectoryHierarchy, CreatesNestedFoldersAndRefusesWhatCannotBeAFolder) {
    drav_test::TempDir dir;
    const fs::path root = dir.path();
    { std::ofstream(root / "file") << "x"; }
    const std::string nested = (root / "a" / "b" / "c").string();
    // A slash and 4095 letters make 4096 characters before the terminator, longer than a Linux
    // path may be.
    const std::string long_path = "/" + std::string(4095, 'a');
    struct Case {
        std::string path;
        bool ok;
    };
    // The rows run in order: the first creates the nested folders, and the next two need them to
    // be there already, once with a trailing slash. A backslash is an ordinary character in a
    // POSIX name and stays part of one folder. Control characters are refused although the file
    // system would take them.
    const Case cases[] = {
        {nested, true},
        {nested + "/", true},
        {nested, true},  // already there
        {(root / "back\\slash").string(), true},
        {(root / "file").string(), false},
        {(root / "file" / "below").string(), false},
        {(root / "ctl\x01").string(), false},
        {(root / "del\x7f").string(), false},
        {"", false},
        {long_path, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        EXPECT_EQ(ensureDirectoryHierarchy(c.path.c_str()), c.ok);
    }
    // Confirms on disk what the return values claimed, including that the backslash did not split
    // the name into two folders.
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(fs::is_directory(root / "back\\slash"));
    EXPECT_FALSE(ensureDirectoryHierarchy(nullptr));
}

TEST(DirectoryHierarchy, AnUnwritableParentFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    drav_test::TempDir dir;
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    // Without write permission the owner can list and enter the folder but not create anything in
    // it, so making the inner folder has to fail.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // An EXPECT rather than an ASSERT, so the permissions are restored below even when this check
    // fails.
    EXPECT_FALSE(ensureDirectoryHierarchy((locked / "inner").c_str()));
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(ScreenshotPublication, AFileCountsWhenItHoldsMoreThan53Bytes) {
    drav_test::TempDir dir;
    const fs::path file = dir.path() / "shot.bmp";
    // The temporary stream closes at the end of the statement, so its 53 bytes are in the file
    // before the next line looks at it.
    std::ofstream(file, std::ios::binary) << std::string(53, 'x');
    EXPECT_FALSE(gameplayScreenshotFileIsPublished(file.c_str()));
    // Appends a single byte, which makes 54 and crosses the limit. Reopening without the append
    // flag would empty the file first.
    std::ofstream(file, std::ios::binary | std::ios::app) << "x";
    EXPECT_TRUE(gameplayScreenshotFileIsPublished(file.c_str()));
    // A directory does not count as a published file, whatever size the file system reports for
    // it.
    EXPECT_FALSE(gameplayScreenshotFileIsPublished(dir.path().c_str()));
    EXPECT_FALSE(gameplayScreenshotFileIsPublished((dir.path() / "missing.bmp").c_str()));
    EXPECT_FALSE(gameplayScreenshotFileIsPublished(""));
    EXPECT_FALSE(gameplayScreenshotFileIsPublished(nullptr));
}

// ---- The card.

TEST(ScreenshotCard, ConfirmationTakesTheFileNameAfterTheLastSeparator) {
    GameplayScreenshotFeedback card{};
    gameplayScreenshotFeedbackInitialize(&card);
    EXPECT_EQ(card.confirmations, 1U);
    // Both kinds of separator count, and the last one of either kind decides. Cutting at the last
    // slash alone would leave the "q" and its backslash in the name.
    ASSERT_TRUE(gameplayScreenshotFeedbackConfirm(&card, "/p/q\\shot-001.bmp", 10.0));
    EXPECT_STREQ(card.file_name, "shot-001.bmp");
    // A card stays for 4.25 seconds after its confirmation: 10.0 + 4.25 = 14.25.
    EXPECT_DOUBLE_EQ(card.visible_until, 14.25);
    EXPECT_EQ(card.confirmations, 2U);
    EXPECT_TRUE(card.active);
    const std::string too_long = "/p/" + std::string(128, 'n');
    const std::string longest = "/p/" + std::string(127, 'n');
    // Each refused input breaks one rule: no name after the separator, an empty path, a control
    // character, a name of 128 characters, and a time that is not finite.
    EXPECT_FALSE(gameplayScreenshotFeedbackConfirm(&card, "/p/shots/", 10.0));
    EXPECT_FALSE(gameplayScreenshotFeedbackConfirm(&card, "", 10.0));
    EXPECT_FALSE(gameplayScreenshotFeedbackConfirm(&card, "/p/a\nb.bmp", 10.0));
    EXPECT_FALSE(gameplayScreenshotFeedbackConfirm(&card, too_long.c_str(), 10.0));
    EXPECT_FALSE(gameplayScreenshotFeedbackConfirm(&card, "/p/x.bmp",
                                                   std::numeric_limits<double>::infinity()));
    // A refused confirmation leaves the earlier card's name in place.
    EXPECT_STREQ(card.file_name, "shot-001.bmp");
    EXPECT_TRUE(gameplayScreenshotFeedbackConfirm(&card, longest.c_str(), 11.0));
    EXPECT_EQ(std::strlen(card.file_name), 127U);
    // From the largest 64-bit value the counter continues at 1, not 0.
    card.confirmations = ~std::uint64_t{0};
    EXPECT_TRUE(gameplayScreenshotFeedbackConfirm(&card, "/p/x.bmp", 12.0));
    EXPECT_EQ(card.confirmations, 1U);
}

TEST(ScreenshotCard, TheSevenCommandsAtScaleOne) {
    BridgeFrame frame;
    ASSERT_TRUE(frame.ok());
    GameplayScreenshotFeedback card{};
    gameplayScreenshotFeedbackInitialize(&card);
    ASSERT_TRUE(gameplayScreenshotFeedbackConfirm(&card, "/p/Dravmark-001.bmp", 10.0));
    // The folder line is passed in when the card is drawn and is not taken from the confirmed
    // path, which supplies only the file name.
    const char* location = "Pictures / Dravmark / Screenshots";
    ASSERT_TRUE(appendGameplayScreenshotFeedback(&card, location, frame.get(), 10.0, 1920, 1080,
                                                 1920, 1080));
    ASSERT_EQ(frame.head().ui_commands.count, 7);
    const BridgeUiCommand* c = frame.head().ui_commands.items;
    // The card sits 20 pixels from the top left corner. Its strip is inset by 14 like the panel's,
    // which gives x 34 and a width of 432 - 28 = 404.
    expect_command(c[0], {1, 20, 20, 432, 118, 0x07131fffU, 0.98F, 14, 0}, 1920, 1080);
    expect_command(c[1], {1, 20, 20, 432, 118, 0x5de4c7ffU, 0.96F, 14, 1}, 1920, 1080);
    expect_command(c[2], {1, 34, 20, 404, 3, 0x45e1bfffU, 0.95F, 0, 0}, 1920, 1080);
    expect_command(c[3], {3, 34, 38, 144, 81, 0xffffffffU, 1.0F, 8, 0}, 1920, 1080);
    // For an image command the content text holds the key of the image to draw, not words to show.
    // The source rectangle from 0,0 to 1,1 takes the whole image.
    EXPECT_EQ(frame.text(c[3]), "host/screenshot-thumbnail");
    EXPECT_FLOAT_EQ(c[3].source_rect[0], 0.0F);
    EXPECT_FLOAT_EQ(c[3].source_rect[1], 0.0F);
    EXPECT_FLOAT_EQ(c[3].source_rect[2], 1.0F);
    EXPECT_FLOAT_EQ(c[3].source_rect[3], 1.0F);
    // Text column at 20 + 14 + 144 + 16 = 194, width 432 + 20 - 14 - 194 = 244.
    expect_text(frame, c[4],
                {"SCREENSHOT SAVED", 194, 37, 244, 18, 0x72eed3ffU, 11, 16, 0.75F, 750});
    expect_text(frame, c[5], {"Dravmark-001.bmp", 194, 63, 244, 24, 0xf3f8ffffU, 14, 20, 0, 650});
    expect_text(frame, c[6], {location, 194, 95, 244, 22, 0xafc0ceffU, 10.5F, 15, 0, 500});
}

TEST(ScreenshotCard, DisappearsAfterFourAndAQuarterSecondsAndSkipsNarrowCanvases) {
    struct Case {
        double now;
        std::int32_t width;
        bool drawn;
    };
    // The end time itself is already too late: 14.2499 still draws and 14.25 does not. NaN fails
    // every comparison, so it counts as run out. A canvas needs at least 400 pixels of width.
    const Case cases[] = {{10.0, 1920, true},
                          {14.2499, 1920, true},
                          {14.25, 1920, false},
                          {20.0, 1920, false},
                          {10.0, 399, false},
                          {10.0, 400, true},
                          {std::numeric_limits<double>::quiet_NaN(), 1920, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now << " " << c.width);
        BridgeFrame frame;
        ASSERT_TRUE(frame.ok());
        GameplayScreenshotFeedback card{};
        gameplayScreenshotFeedbackInitialize(&card);
        ASSERT_TRUE(gameplayScreenshotFeedbackConfirm(&card, "/p/shot.bmp", 10.0));
        // The call succeeds in every row, so only the command count tells a drawn card from a
        // skipped one.
        EXPECT_TRUE(appendGameplayScreenshotFeedback(&card, "where", frame.get(), c.now, c.width,
                                                     1080, c.width, 1080));
        EXPECT_EQ(frame.head().ui_commands.count, c.drawn ? 7 : 0);
    }
}

TEST(ScreenshotCard, ItsRevisionChainsOverThePanelsGeneration) {
    BridgeFrame frame;
    ASSERT_TRUE(frame.ok());
    DebugTextOverlay panel{};
    debugTextOverlayInitialize(&panel);
    GameplayScreenshotFeedback card{};
    gameplayScreenshotFeedbackInitialize(&card);
    // The order matters: the panel turns the product's generation 9 into its own, and the card
    // then reads that number as its input and publishes another. A change in either one therefore
    // reaches the number that ends up in the frame.
    const auto both = [&](double now) {
        frame.head().ui_commands.count = 0;
        frame.head().ui_text.count = 0;
        frame.head().ui_generation = 9;
        EXPECT_TRUE(appendDebugTextOverlay(&panel, frame.get(), true, 1920, 1080, 1920, 1080));
        EXPECT_TRUE(appendGameplayScreenshotFeedback(&card, "where", frame.get(), now, 1920, 1080,
                                                     1920, 1080));
        return frame.head().ui_generation;
    };
    EXPECT_EQ(both(1.0), 1U);
    EXPECT_EQ(both(1.0), 1U);
    updateDebugTextOverlay(&panel, 1, 0, 0, 0);  // the panel's text changes: so does the card's
    EXPECT_EQ(both(1.0), 2U);
    ASSERT_TRUE(gameplayScreenshotFeedbackConfirm(&card, "/p/shot.bmp", 1.0));
    // The card appears for the first time, so the generation rises although the panel stayed the
    // same. The count of 15 below is the panel's 8 commands plus the card's 7.
    EXPECT_EQ(both(1.0), 3U);
    EXPECT_EQ(frame.head().ui_commands.count, 15);
    // The card was confirmed at 1.0 and lasts until 5.25, so at 6.0 it is gone, and its
    // disappearance is published as a change.
    EXPECT_EQ(both(6.0), 4U);  // the card ran out
    EXPECT_EQ(frame.head().ui_commands.count, 8);
}

TEST(ScreenshotCard, ACardWithoutRoomFails) {
    BridgeFrame frame;
    ASSERT_TRUE(frame.ok());
    GameplayScreenshotFeedback card{};
    gameplayScreenshotFeedbackInitialize(&card);
    ASSERT_TRUE(gameplayScreenshotFeedbackConfirm(&card, "/p/abc.bmp", 1.0));
    auto& commands = frame.head().ui_commands;
    commands.count = static_cast<std::int32_t>(commands.capacity) - 6;
    EXPECT_FALSE(
        appendGameplayScreenshotFeedback(&card, "loc", frame.get(), 1.0, 1920, 1080, 1920, 1080));
    commands.count = 0;
    auto& text = frame.head().ui_text;
    // The file name takes 7 bytes and the location 3. The other 47 are 16 for the heading, 25 for
    // the thumbnail key and 2 for the font key of each of the three texts. This leaves one byte
    // too few.
    text.count = static_cast<std::int32_t>(text.capacity) - (7 + 3 + 47 - 1);
    EXPECT_FALSE(
        appendGameplayScreenshotFeedback(&card, "loc", frame.get(), 1.0, 1920, 1080, 1920, 1080));
    text.count = static_cast<std::int32_t>(text.capacity) - (7 + 3 + 47);
    EXPECT_TRUE(
        appendGameplayScreenshotFeedback(&card, "loc", frame.get(), 1.0, 1920, 1080, 1920, 1080));
    EXPECT_EQ(text.count, static_cast<std::int32_t>(text.capacity));
    EXPECT_FALSE(
        appendGameplayScreenshotFeedback(&card, nullptr, frame.get(), 1.0, 1920, 1080, 1920, 1080));
}

}  // namespace
}  // namespace host_ui_cards_test
}  // namespace drav_native

// The UI paint translation: letterboxing, rounding, the font-family cache, prewarm scaling, the
// kinds it refuses, the append rule, and agreement between the payload measure and the bytes the
// translation really copies.
#include "presentation/ui_paint_translation.h"

#include "drav_test/split_mix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace drav_native {
namespace ui_paint_translation_test {

namespace {

using drav_entry_abi::RawUiCommandV1;
using drav_entry_abi::RawUiImageV1;
using drav_entry_abi::RawUiTextV1;

// A head over caller storage with the given capacity.
struct Target {
    // A zero capacity still allocates one byte, so bytes.data() points at real storage. The head
    // is given the true capacity, so the spare byte is not offered to the translation.
    std::vector<char> bytes;
    // Holds a raw pointer into bytes, so bytes must not be resized, and a copied Target would
    // still write into the buffer of the one it was copied from.
    ApplicationFrameHead head{};
    explicit Target(std::uint32_t capacity) : bytes(capacity == 0 ? 1 : capacity) {
        head.ui_text = {bytes.data(), capacity, 0, 0};
    }
    // Offsets count from the start of bytes and are not checked here. The view is valid only while
    // this Target lives.
    std::string_view at(std::int32_t offset, std::int32_t length) const {
        return {bytes.data() + offset, static_cast<std::size_t>(length)};
    }
};

// The lengths come from the full views, while copy stops at the size of each array. Content and
// family must therefore fit their arrays, or the lengths would claim bytes that were not stored.
// No terminator is relied on.
RawUiTextV1 text(std::string_view content, std::string_view family) {
    RawUiTextV1 t{};
    t.text_length = static_cast<std::uint32_t>(content.size());
    t.family_length = static_cast<std::uint32_t>(family.size());
    content.copy(t.text, sizeof t.text);
    family.copy(t.family, sizeof t.family);
    t.font_size = 16.0F;
    t.line_height = 20.0F;
    t.letter_spacing = 0.5F;
    t.weight = 600;
    // Any nonzero value would do: the family test expects 7 to come out as 1, which a plain copy
    // would fail.
    t.italic = 7;
    t.alignment = 2;
    t.max_lines = 3;
    t.overflow = 1;
    return t;
}

// The path must fit the locator, as in text(). An empty path gives length 0, which the bad-index
// test uses as a refused image.
RawUiImageV1 image(std::string_view path) {
    RawUiImageV1 i{};
    i.locator_length = static_cast<std::uint32_t>(path.size());
    path.copy(i.locator, sizeof i.locator);
    return i;
}

// The clip keeps its origin at (0, 0) whatever x and y are, so a translated clip origin shows the
// offset alone. first_value and second_value stay 0 unless a test sets them.
RawUiCommandV1 command(std::uint32_t kind, std::uint32_t index, std::int32_t x, std::int32_t y,
                       std::int32_t w, std::int32_t h) {
    RawUiCommandV1 c{};
    c.kind = kind;
    c.index = index;
    c.rect[0] = x;
    c.rect[1] = y;
    c.rect[2] = w;
    c.rect[3] = h;
    c.clip[2] = w;
    c.clip[3] = h;
    c.color = 0x11223344;
    c.opacity = 0.5F;
    return c;
}

TEST(UiPaintTranslation, LetterboxOffsetMovesTheCommand) {
    // Canvas 1920 × 1080 on 1920 × 1200: scale 1, offset (0, 60).
    const double s = std::min(1920.0 / 1920.0, 1200.0 / 1080.0);
    const double x0 = (1920.0 - 1920.0 * s) * 0.5;
    // (1200 − 1080 × 1) × 0.5 = 60, while x0 comes to 0, so only y may move.
    const double y0 = (1200.0 - 1080.0 * s) * 0.5;
    Target t(64);
    UiFontFamilyCache cache{};
    BridgeUiCommand out{};
    RawUiCommandV1 c = command(drav_entry_abi::kUiRectangle, 0, 10, 10, 30, 40);
    c.first_value = 4.0F;
    c.second_value = 1.0F;
    ASSERT_TRUE(translatePaint(&out, {}, c, &t.head, s, x0, y0, 1920, 1200, &cache));
    EXPECT_EQ(out.x, 10);
    // 10 × 1 + 60 = 70 for the rectangle; the clip starts at 0 and so lands on 60 below.
    EXPECT_EQ(out.y, 70);
    EXPECT_EQ(out.width, 30);
    EXPECT_EQ(out.clip_y, 60);
    EXPECT_EQ(out.color, 0x11223344U);
    EXPECT_EQ(out.first_value, 4.0F);
    EXPECT_EQ(out.second_value, 1.0F);
}

TEST(UiPaintTranslation, RoundsHalvesAwayFromZeroAndRefusesOutOfRange) {
    struct Case {
        std::int32_t x;
        double scale;
        double offset;
        bool ok;
        std::int32_t expected;
    };
    // Each result is x × scale + offset. The fourth row gives 1 + 2147483646 = 2147483647, the
    // largest value an i32 holds; one more, in the fifth row, must be refused rather than wrapped.
    const Case cases[] = {
        {3, 0.5, 0.0, true, 2},    // 1.5 → 2
        {-3, 0.5, 0.0, true, -2},  // −1.5 → −2
        {5, 0.5, 0.0, true, 3},    // 2.5 → 3
        {1, 1.0, 2147483646.0, true, 2147483647},
        {1, 1.0, 2147483647.0, false, 0},  // 2,147,483,648
        {1, 1.0, -2147483649.0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " scale=" << c.scale);
        Target t(8);
        UiFontFamilyCache cache{};
        BridgeUiCommand out{};
        // A line needs no text or image, so the lists can be empty. With y and size at 0, only x
        // decides the outcome.
        const RawUiCommandV1 source = command(drav_entry_abi::kUiLine, 0, c.x, 0, 0, 0);
        const bool ok =
            translatePaint(&out, {}, source, &t.head, c.scale, c.offset, 0.0, 100, 100, &cache);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(out.x, c.expected);
        }
    }
}

// The cache remembers just the latest family. Texts 0 to 2 share one copy of "ui"; "ui-display"
// replaces it, so the last "ui" has to be appended again.
TEST(UiPaintTranslation, FontFamilyIsCopiedOnceForARunOfTheSameFamily) {
    const RawUiTextV1 texts[] = {text("a", "ui"), text("bb", "ui"), text("c", "ui"),
                                 text("dd", "ui-display"), text("e", "ui")};
    const UiPaintLists lists{texts, 5, nullptr, 0};
    Target t(256);
    // One cache serves the whole loop, because reuse depends on the command before. It belongs
    // with this target: the offset it hands back points into these bytes.
    UiFontFamilyCache cache{};
    std::vector<RawUiCommandV1> commands;
    for (std::uint32_t i = 0; i < 5; ++i)
        commands.push_back(command(drav_entry_abi::kUiText, i, 0, 0, 10, 10));
    std::int32_t family_offsets[5];
    for (std::uint32_t i = 0; i < 5; ++i) {
        BridgeUiCommand out{};
        ASSERT_TRUE(translatePaint(&out, lists, commands[i], &t.head, 2.0, 0, 0, 10, 10, &cache));
        family_offsets[i] = out.family_offset;
        EXPECT_EQ(t.at(out.content_offset, out.content_length),
                  std::string_view(texts[i].text, texts[i].text_length));
        EXPECT_EQ(t.at(out.family_offset, out.family_length),
                  std::string_view(texts[i].family, texts[i].family_length));
        // Scale 2 doubles the lengths set in text(): 16 to 32, 20 to 40 and 0.5 to 1. Weight and
        // line count are not lengths and stay as they were.
        EXPECT_EQ(out.font_size, 32.0F);
        EXPECT_EQ(out.line_height, 40.0F);
        EXPECT_EQ(out.letter_spacing, 1.0F);
        EXPECT_EQ(out.italic, 1U);
        EXPECT_EQ(out.weight, 600U);
        EXPECT_EQ(out.max_lines, 3U);
    }
    EXPECT_EQ(family_offsets[1], family_offsets[0]);
    EXPECT_EQ(family_offsets[2], family_offsets[0]);
    EXPECT_NE(family_offsets[3], family_offsets[0]);
    // A later offset shows that the family was appended anew, not found again at its first place.
    EXPECT_GT(family_offsets[4], family_offsets[3]);
    // a ui bb c dd ui-display e ui
    EXPECT_EQ(std::string_view(t.bytes.data(), t.head.ui_text.count), "auibbcddui-displayeui");
    // The measure has to follow the same run rule in the same command order. Here that gives
    // 1+2+2+1+2+10+1+2 = 21 bytes.
    const auto measured = measure_ui_payload(commands.data(), 5, lists);
    ASSERT_TRUE(measured.has_value());
    EXPECT_EQ(*measured, t.head.ui_text.count);
}

// For a prewarm command the rectangle's size stands for the canvas, and the scale argument of 1 is
// not what sizes the font: 1920 / 960 = 1080 / 540 = 2, so 16 becomes 32.
TEST(UiPaintTranslation, TextPrewarmScalesToTheViewport) {
    const RawUiTextV1 texts[] = {text("warm", "ui")};
    const UiPaintLists lists{texts, 1, nullptr, 0};
    Target t(64);
    UiFontFamilyCache cache{};
    BridgeUiCommand out{};
    ASSERT_TRUE(translatePaint(&out, lists,
                               command(drav_entry_abi::kUiTextPrewarm, 0, 0, 0, 960, 540), &t.head,
                               1.0, 0, 0, 1920, 1080, &cache));
    EXPECT_EQ(out.font_size, 32.0F);
    EXPECT_EQ(out.line_height, 40.0F);
    // A prewarm rectangle must start at the origin; x = 1 is refused.
    EXPECT_FALSE(translatePaint(&out, lists,
                                command(drav_entry_abi::kUiTextPrewarm, 0, 1, 0, 960, 540), &t.head,
                                1.0, 0, 0, 1920, 1080, &cache));
    // An empty width is refused, as no scale can be derived from it.
    EXPECT_FALSE(translatePaint(&out, lists,
                                command(drav_entry_abi::kUiTextPrewarm, 0, 0, 0, 0, 540), &t.head,
                                1.0, 0, 0, 1920, 1080, &cache));
}

TEST(UiPaintTranslation, ImageRadiusAndPath) {
    const RawUiImageV1 images[] = {image("ui/card.png")};
    const UiPaintLists lists{nullptr, 0, images, 1};
    struct Case {
        float radius;
        bool ok;
    };
    for (const Case c : {Case{-1.0F, false}, Case{0.0F, true}, Case{3.0F, true}}) {
        SCOPED_TRACE(c.radius);
        Target t(64);
        UiFontFamilyCache cache{};
        BridgeUiCommand out{};
        RawUiCommandV1 source = command(drav_entry_abi::kUiImage, 0, 0, 0, 8, 8);
        source.first_value = c.radius;
        source.source_rect[2] = 1.0F;
        source.source_rect[3] = 0.5F;
        // A negative radius is refused only after the path has been appended, so the content
        // checks below hold for the failing case as well. A caller can't take false to mean that
        // the target is untouched.
        EXPECT_EQ(translatePaint(&out, lists, source, &t.head, 2.0, 0, 0, 8, 8, &cache), c.ok);
        EXPECT_EQ(t.at(out.content_offset, out.content_length), "ui/card.png");
        // The source rectangle is not scaled with the canvas: 0.5 stays 0.5 at scale 2, while a
        // radius of 3 becomes 6.
        EXPECT_EQ(out.source_rect[3], 0.5F);
        if (c.ok) {
            EXPECT_EQ(out.first_value, c.radius * 2.0F);
        }
    }
}

TEST(UiPaintTranslation, UnknownKindsAndBadIndicesFailMeasureAndTranslation) {
    const RawUiTextV1 texts[] = {text("a", "ui")};
    const RawUiImageV1 images[] = {image("x.png"), image("")};
    const UiPaintLists lists{texts, 1, images, 2};
    struct Case {
        std::uint32_t kind;
        std::uint32_t index;
    };
    // Kinds 0 and 7 lie just outside the accepted range of 1 to 6. Text 1 and image 2 are one past
    // the end of their lists, and image 1 exists but has an empty path.
    for (const Case c : {Case{0, 0}, Case{7, 0}, Case{drav_entry_abi::kUiText, 1},
                         Case{drav_entry_abi::kUiImage, 2}, Case{drav_entry_abi::kUiImage, 1}}) {
        SCOPED_TRACE(testing::Message() << "kind=" << c.kind << " index=" << c.index);
        const RawUiCommandV1 source = command(c.kind, c.index, 0, 0, 4, 4);
        EXPECT_FALSE(measure_ui_payload(&source, 1, lists).has_value());
        // 64 bytes are ample for these payloads, so a failure here can't come from lack of room.
        Target t(64);
        UiFontFamilyCache cache{};
        BridgeUiCommand out{};
        EXPECT_FALSE(translatePaint(&out, lists, source, &t.head, 1.0, 0, 0, 4, 4, &cache));
    }
}

TEST(UiPaintTranslation, OverflowingTextFailsButRaisesTheRequiredLength) {
    const RawUiTextV1 texts[] = {text("0123456789", "ui")};
    const UiPaintLists lists{texts, 1, nullptr, 0};
    Target t(8);
    UiFontFamilyCache cache{};
    BridgeUiCommand out{};
    EXPECT_FALSE(translatePaint(&out, lists, command(drav_entry_abi::kUiText, 0, 0, 0, 4, 4),
                                &t.head, 1.0, 0, 0, 4, 4, &cache));
    // The ten content bytes don't fit in eight, so nothing is written. The required length is 10,
    // not 12: translation stops before it reaches the family.
    EXPECT_EQ(t.head.ui_text.required, 10);
    EXPECT_EQ(t.head.ui_text.count, 0);
    // Near the i32 limit the append refuses before the required length wraps.
    t.head.ui_text.required = 2147483640;
    // 2147483640 + 10 would pass 2147483647, so required must keep its old value.
    EXPECT_FALSE(translatePaint(&out, lists, command(drav_entry_abi::kUiText, 0, 0, 0, 4, 4),
                                &t.head, 1.0, 0, 0, 4, 4, &cache));
    EXPECT_EQ(t.head.ui_text.required, 2147483640);
}

// Random frames of texts, images, rectangles and lines: the measure equals what the translation
// leaves on an empty target, and a frame that measures within capacity never fails an append.
TEST(UiPaintTranslation, MeasureAgreesWithTranslationOnGeneratedFrames) {
    // The fixed seed gives the same 200 frames on each run, so the traced frame number is enough
    // to find a failure again.
    drav_test::SplitMix64 rng{0x5eed};
    // "uj" has the length of "ui", and "ui" is a prefix of "ui-display", so a cache that compared
    // only lengths or only leading bytes would be caught.
    const std::string_view families[] = {"ui", "ui-display", "uj", "mono"};
    for (int frame = 0; frame < 200; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<RawUiTextV1> texts;
        std::vector<RawUiImageV1> images;
        std::vector<RawUiCommandV1> commands;
        const std::uint32_t text_count = rng.between<std::uint32_t>(1, 6);
        for (std::uint32_t i = 0; i < text_count; ++i) {
            // Content may be empty, which is allowed for text; image paths below start at one byte
            // because an empty one is refused.
            const std::string content(rng.below<std::size_t>(40), static_cast<char>('a' + i));
            texts.push_back(text(content, families[rng.below<std::size_t>(4)]));
        }
        for (std::uint32_t i = 0; i < 3; ++i)
            images.push_back(image(std::string(rng.between<std::size_t>(1, 30), 'p')));
        const std::uint32_t command_count = rng.between<std::uint32_t>(0, 40);
        for (std::uint32_t i = 0; i < command_count; ++i) {
            const std::uint32_t kind = rng.between<std::uint32_t>(1, 6);
            const bool is_text = kind == 2 || kind == 5;
            const bool is_image = kind == 3 || kind == 6;
            const std::uint32_t index = is_text    ? rng.below(text_count)
                                        : is_image ? rng.below<std::uint32_t>(3)
                                                   : 0;
            // Kind 5 is the prewarm, which fails away from the origin, so its x and y are pinned
            // to 0. Sizes start at 1 for the same kind's sake.
            commands.push_back(command(kind, index, kind == 5 ? 0 : rng.between(-50, 50),
                                       kind == 5 ? 0 : rng.between(-50, 50), rng.between(1, 200),
                                       rng.between(1, 200)));
        }
        // The lists point into the vectors, so they are built only after the last push_back, which
        // could move the storage.
        const UiPaintLists lists{texts.data(), text_count, images.data(), 3};
        const auto measured = measure_ui_payload(commands.data(), command_count, lists);
        ASSERT_TRUE(measured.has_value());
        // The capacity is exactly the measured size: a measure one byte short makes an append
        // fail, and one byte too many shows in the count below. A frame with no payload gives
        // capacity 0.
        Target t(static_cast<std::uint32_t>(*measured));
        UiFontFamilyCache cache{};
        for (const RawUiCommandV1& c : commands) {
            BridgeUiCommand out{};
            ASSERT_TRUE(translatePaint(&out, lists, c, &t.head, 1.25, 3.0, 7.0, 640, 480, &cache));
        }
        EXPECT_EQ(t.head.ui_text.count, *measured);
        // With no append refused, required ends equal to count.
        EXPECT_EQ(t.head.ui_text.required, *measured);
    }
}

}  // namespace
}  // namespace ui_paint_translation_test
}  // namespace drav_native

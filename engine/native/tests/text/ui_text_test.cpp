// Text shaping, layout, ellipsis and measurement over the package's fonts; shaping is checked
// against HarfBuzz's own hb-shape (tools/oracles/hb_shape_runs.py).

#include "text/ui_text.h"

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "host_test_support.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace drav_native;

// Tests text shaping, layout, ellipsis, rasterizing and measurement against real fonts, with
// outside references where these exist: HarfBuzz for glyphs and advances, FreeType for outlines.
// The text system is global, so the fixture opens the same three faces before each test and shuts
// them down afterwards; some tests reopen it to change the set. Shaping is the base the other
// checks stand on, and its cache is watched through counters and compared with first answers. The
// product's measurement is finally compared with a direct layout call.
const std::string kFonts = DRAV_PACKAGE_DIR "/assets/fonts/";
const std::string kInter = kFonts + "InterVariable.ttf";
const std::string kArabic = kFonts + "NotoSansArabicVariable.ttf";
const std::string kSymbols = kFonts + "NotoSansSymbols2-Regular.ttf";

// Opens the faces in a fixed order, and the tests depend on the resulting numbers: Inter is face
// 0, Arabic 1 and Symbols 2.
class UiText : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(uiTextInitialize(kInter.c_str()), 1);
        ASSERT_EQ(uiTextRegisterFallbackFont(kArabic.c_str()), 1);
        ASSERT_EQ(uiTextRegisterFallbackFont(kSymbols.c_str()), 2);
    }
    // Also runs after tests that shut the text system down themselves, so a second shutdown has to
    // be harmless.
    void TearDown() override { uiTextShutdown(); }

    // Shapes upright text into room for 256 glyphs and returns just those used. The expected
    // answer 1 means that all of them fitted, so texts passed here must stay below that count.
    static std::vector<UiShapedGlyph> shape(const std::string& text, float size = 16.0f,
                                            std::int32_t weight = 400) {
        std::vector<UiShapedGlyph> glyphs(256);
        std::int32_t count = 0;
        float ascender = 0.0f;
        float descender = 0.0f;
        EXPECT_EQ(uiTextShapeUtf8(text.data(), static_cast<std::int32_t>(text.size()), size, weight,
                                  0, glyphs.data(), 256, &count, &ascender, &descender),
                  1);
        glyphs.resize(static_cast<std::size_t>(count));
        return glyphs;
    }

    // Lays out at 16 px with 20 px lines and asks for no glyph records. Line records are optional,
    // and the size of the vector passed in is the line capacity, so callers size it beforehand.
    static UiTextLayout layout(const std::string& text, std::int32_t maximum_width,
                               std::int32_t maximum_lines, std::vector<UiTextLine>* lines = nullptr,
                               float letter_spacing = 0.0f) {
        UiTextLayout result{};
        EXPECT_EQ(uiTextLayoutUtf8(text.data(), static_cast<std::int32_t>(text.size()), 16.0f,
                                   20.0f, 400, 0, maximum_width, maximum_lines, letter_spacing,
                                   nullptr, 0, lines != nullptr ? lines->data() : nullptr,
                                   lines != nullptr ? static_cast<std::int32_t>(lines->size()) : 0,
                                   &result),
                  1);
        return result;
    }

    // The sum of the advances at 16 px and weight 400, which are also the values layout() uses, so
    // the two can be compared directly.
    static float width_of(const std::string& text) {
        float width = 0.0f;
        for (const UiShapedGlyph& glyph : shape(text))
            width += glyph.x_advance;
        return width;
    }
};

// Hex keeps spaces and non-ASCII bytes from disturbing the space-separated lines sent to the
// Python script.
std::string hex(const std::string& bytes) {
    return drav_test::to_hex(drav_test::as_span(bytes));
}

// One face run of a text: its bytes, the font it resolves to and where it starts.
struct Run {
    std::string bytes;
    std::string font;
    const char* weight;  // "-" for a static face
    // Byte offset of the run in the whole text. The script shapes each run by itself and counts
    // clusters from 0, so this is added before comparing.
    std::uint32_t start;
};

struct ShapeCase {
    const char* name;
    std::string text;
    std::int32_t weight;
    std::vector<Run> runs;
    // Parallel to runs, with room for three; a case with more runs needs a larger array.
    std::uint16_t expected_face_of_run[3];
};

TEST_F(UiText, ShapingMatchesHbShapeOnTheResolvedFaces) {
    const std::string arabic = "\xD8\xA8\xD9\x8A\xD8\xAA";  // U+0628 U+064A U+062A
    const std::string umbrella = "\xE2\x98\x82";            // U+2602
    // In the last case the umbrella takes bytes 1 to 3, so "B" starts at byte 4 although it is the
    // third character. It also returns to face 0 after a run on face 2.
    const std::vector<ShapeCase> cases = {
        {"latin400", "Dravmark", 400, {{"Dravmark", kInter, "400", 0}}, {0}},
        {"latin700", "Dravmark", 700, {{"Dravmark", kInter, "700", 0}}, {0}},
        {"arabic", arabic, 400, {{arabic, kArabic, "-", 0}}, {1}},
        {"symbol",
         "A" + umbrella + "B",
         400,
         {{"A", kInter, "400", 0}, {umbrella, kSymbols, "-", 1}, {"B", kInter, "400", 4}},
         {0, 2, 0}},
    };
    std::ostringstream input;
    // Writes one line per run with a unique name such as symbol_1, so that a single start of
    // Python answers for all cases.
    for (const ShapeCase& c : cases)
        for (std::size_t r = 0; r < c.runs.size(); ++r)
            input << c.name << "_" << r << " " << c.runs[r].font << " 16 " << c.runs[r].weight
                  << " " << hex(c.runs[r].bytes) << "\n";
    const drav_test::PythonResult oracle =
        drav_test::run_python("hb_shape_runs.py", {}, input.str());
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    const auto values = drav_test::key_value_lines(oracle.out);

    for (const ShapeCase& c : cases) {
        const std::vector<UiShapedGlyph> glyphs = shape(c.text, 16.0f, c.weight);
        // Counts through the glyphs of the whole text while the loop goes run by run. At the end
        // it must equal the number of glyphs, which catches extra ones that no run expected.
        std::size_t at = 0;
        for (std::size_t r = 0; r < c.runs.size(); ++r) {
            const std::string run = std::string(c.name) + "_" + std::to_string(r);
            ASSERT_TRUE(values.contains(run + " count")) << oracle.out;
            const std::size_t count = std::stoul(values.at(run + " count"));
            ASSERT_GT(count, 0U) << run;
            for (std::size_t i = 0; i < count; ++i, ++at) {
                ASSERT_LT(at, glyphs.size()) << run;
                std::string line = values.at(run + " " + std::to_string(i));
                // Each value reads glyph, cluster, advance, separated by commas; turning these
                // into spaces lets the stream split it.
                for (char& ch : line)
                    if (ch == ',') ch = ' ';
                std::istringstream fields(line);
                std::uint32_t glyph_id = 0;
                std::uint32_t cluster = 0;
                std::int64_t advance = 0;
                fields >> glyph_id >> cluster >> advance;
                EXPECT_EQ(glyphs[at].glyph_index, glyph_id) << run << " glyph " << i;
                EXPECT_EQ(glyphs[at].cluster, c.runs[r].start + cluster) << run << " glyph " << i;
                EXPECT_EQ(glyphs[at].face, c.expected_face_of_run[r]) << run << " glyph " << i;
                // The reference advance is in 64ths of a pixel, so 9.5 px corresponds to 608. A
                // difference of one unit is allowed for rounding.
                EXPECT_LE(std::fabs(glyphs[at].x_advance * 64.0f - static_cast<float>(advance)),
                          1.0f)
                    << run << " glyph " << i;
            }
        }
        EXPECT_EQ(at, glyphs.size()) << c.name;
    }
    // Weight reaches the advances: bold Inter is wider.
    float regular = 0.0f;
    float bold = 0.0f;
    for (const UiShapedGlyph& g : shape("Dravmark", 16.0f, 400))
        regular += g.x_advance;
    for (const UiShapedGlyph& g : shape("Dravmark", 16.0f, 700))
        bold += g.x_advance;
    EXPECT_GT(bold, regular);
}

TEST_F(UiText, FacesAreChosenPerCodePointAndMalformedBytesDecodeAsReplacement) {
    EXPECT_EQ(ui_text_face_for_code_point(0x25B2), 0);  // Inter and Symbols2 both have it
    // A code point that none of the fallbacks takes goes to face 0, so there is always a face to
    // shape with.
    EXPECT_EQ(ui_text_face_for_code_point(0x10FFFD), 0);
    EXPECT_EQ(ui_text_face_for_code_point(0x0628), 1);
    EXPECT_EQ(ui_text_face_for_code_point(0x2602), 2);

    // C3 announces a two-byte character, but "(" cannot continue one. Only C3 is consumed and
    // replaced, so the parenthesis is still decoded as itself.
    const char bytes[] = {'\xC3', '(', '\xE2', '\x82'};
    std::int32_t consumed = 0;
    EXPECT_EQ(ui_text_decode_utf8(bytes, 2, 0, &consumed), 0xFFFDU);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(ui_text_decode_utf8(bytes, 2, 1, &consumed), 0x28U);
    EXPECT_EQ(consumed, 1);
    // A sequence cut by the end of the text, and a stray continuation byte.
    EXPECT_EQ(ui_text_decode_utf8(bytes, 4, 2, &consumed), 0xFFFDU);
    // Only the first byte of the cut sequence is consumed, not the two that are there; the 82 that
    // follows then gives a replacement of its own.
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(ui_text_decode_utf8(bytes, 4, 3, &consumed), 0xFFFDU);
    const char euro[] = {'\xE2', '\x82', '\xAC'};
    // A complete sequence for contrast: E2 82 AC carries the bits 2, 02 and 2C, which join to
    // 0x20AC.
    EXPECT_EQ(ui_text_decode_utf8(euro, 3, 0, &consumed), 0x20ACU);
    EXPECT_EQ(consumed, 3);

    // Shaped C3 28: the replacement and the parenthesis keep their byte clusters 0 and 1.
    const std::vector<UiShapedGlyph> glyphs = shape(std::string(bytes, 2));
    ASSERT_EQ(glyphs.size(), 2U);
    EXPECT_EQ(glyphs[0].cluster, 0U);
    EXPECT_EQ(glyphs[1].cluster, 1U);
}

TEST_F(UiText, RegistrationStopsAtThreeFallbacksAndShutdownUnloads) {
    EXPECT_EQ(uiTextIsAvailable(), 1);
    // The fixture has registered two fallbacks, so this third one gets number 3 and fills the last
    // place. The next is refused with -1.
    EXPECT_EQ(uiTextRegisterFallbackFont(kSymbols.c_str()), 3);
    EXPECT_EQ(uiTextRegisterFallbackFont(kSymbols.c_str()), -1);
    EXPECT_EQ(uiTextRegisterFallbackFont(""), -1);
    // The primary face and three fallbacks; the refused registrations left nothing open.
    EXPECT_EQ(ui_text_open_face_count(), 4);
    uiTextShutdown();
    EXPECT_EQ(uiTextIsAvailable(), 0);
    // A fallback needs an open primary face, so registration fails after the shutdown.
    EXPECT_EQ(uiTextRegisterFallbackFont(kSymbols.c_str()), -1);
    UiTextLayout result{};
    EXPECT_EQ(uiTextLayoutUtf8("a", 1, 16.0f, 20.0f, 400, 0, 100, 1, 0.0f, nullptr, 0, nullptr, 0,
                               &result),
              0);
    EXPECT_EQ(uiTextInitialize(""), 0);
    // A failed start must leave the system unavailable, which the next line checks.
    EXPECT_EQ(uiTextInitialize((kFonts + "missing.ttf").c_str()), 0);
    EXPECT_EQ(uiTextIsAvailable(), 0);
}

TEST_F(UiText, LayoutBreaksAndCutsLines) {
    struct Case {
        const char* name;
        std::string text;
        std::int32_t maximum_lines;
        std::int32_t lines;
        // Set whenever text was left out. The field after it is set only when the built-in limit
        // of 512 lines was the cause, not the caller's own maximum.
        std::uint32_t cut;
        std::uint32_t capacity_cut;
    };
    std::string many;
    for (int i = 0; i < 513; ++i)
        many += "x\n";
    // A trailing break opens one more, empty line, so the last one is removed to get 513 lines and
    // not 514.
    many.pop_back();  // 513 lines
    // The last two cases both show 512 of 513 lines. With 600 allowed, the built-in limit does the
    // cutting and both marks are set; with 512 asked for, it is the caller's choice and only cut
    // is set.
    const std::vector<Case> cases = {
        {"two lines", "a\nb", 2, 2, 0, 0},
        {"cut by maximum lines", "a\nb", 1, 1, 1, 0},
        {"crlf is one break", "a\r\nb", 2, 2, 0, 0},
        {"trailing break", "a\n", 5, 2, 0, 0},
        {"empty", "", 1, 1, 0, 0},
        {"cut by the line capacity", many, 600, 512, 1, 1},
        {"512 allowed and asked", many, 512, 512, 1, 0},
    };
    for (const Case& c : cases) {
        const UiTextLayout result = layout(c.text, kUnlimitedTextWidth, c.maximum_lines);
        EXPECT_EQ(result.line_count, c.lines) << c.name;
        EXPECT_EQ(result.cut, c.cut) << c.name;
        EXPECT_EQ(result.capacity_cut, c.capacity_cut) << c.name;
        // Each line counts with the full line height, empty ones included: "a" and a break make 40
        // px.
        EXPECT_FLOAT_EQ(result.height, static_cast<float>(c.lines) * 20.0f) << c.name;
    }

    std::vector<UiTextLine> lines(4);
    const UiTextLayout trailing = layout("ab\n", kUnlimitedTextWidth, 4, &lines);
    ASSERT_EQ(trailing.line_count, 2);
    EXPECT_EQ(lines[0].glyph_count, 2);
    EXPECT_EQ(lines[1].glyph_count, 0);
    // The break itself produces no glyph, so the empty line starts just behind the two glyphs of
    // "ab", at index 2, and holds none.
    EXPECT_EQ(lines[1].first_glyph, 2);
    EXPECT_FLOAT_EQ(lines[1].width, 0.0f);
    EXPECT_GT(trailing.first_baseline, 0.0f);
    EXPECT_LE(trailing.first_baseline, 20.0f);
    // The baseline is the ascender, but never lower than the line height of 20.
    EXPECT_FLOAT_EQ(trailing.first_baseline, std::fmin(20.0f, trailing.ascender));
}

TEST_F(UiText, LayoutWrapsWordsBlanksAndGlyphs) {
    const float word = width_of("Dravmark");
    const float blank = width_of(" ");
    const float arena = width_of("arena");
    ASSERT_GT(blank, 0.0f);
    // The first word and the blank fit, both words do not: the blank stays on the first line.
    const auto maximum = static_cast<std::int32_t>(std::ceil(word + blank + 1.0f));
    // Confirms the premise with the real font: if both words fitted, the checks below would test
    // no wrapping.
    ASSERT_LT(static_cast<float>(maximum), word + blank + arena);
    std::vector<UiTextLine> lines(4);
    const UiTextLayout two = layout("Dravmark arena", maximum, 4, &lines);
    ASSERT_EQ(two.line_count, 2);
    EXPECT_EQ(two.cut, 0U);
    // Eight letters and the blank. The blank counts in the line's glyphs and in its width, and the
    // second line starts right after it at 9.
    EXPECT_EQ(lines[0].glyph_count, 9);
    EXPECT_NEAR(lines[0].width, word + blank, 0.001f);
    EXPECT_EQ(lines[1].first_glyph, 9);
    EXPECT_NEAR(lines[1].width, arena, 0.001f);
    EXPECT_NEAR(two.width, word + blank, 0.001f);

    // A blank that causes a break is dropped: no line starts with it.
    const auto tight = static_cast<std::int32_t>(std::floor(word + blank * 0.5f));
    const UiTextLayout dropped = layout("Dravmark arena", tight, 4, &lines);
    ASSERT_EQ(dropped.line_count, 2);
    // Eight and five glyphs make 13 of the text's 14: the blank belongs to neither line.
    EXPECT_EQ(lines[0].glyph_count, 8);
    EXPECT_EQ(lines[1].glyph_count, 5);

    // A word wider than the width breaks between glyphs; each line holds what fits.
    const UiTextLayout split = layout("Dravmark", 30, 8, &lines);
    EXPECT_GE(split.line_count, 2);
    // Adding up the lines shows that splitting inside a word neither loses nor repeats a glyph. It
    // also shows that the four line records were enough, although eight lines were allowed.
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < split.line_count; ++i) {
        EXPECT_GT(lines[static_cast<std::size_t>(i)].glyph_count, 0);
        EXPECT_LE(lines[static_cast<std::size_t>(i)].width, 30.0f);
        total += lines[static_cast<std::size_t>(i)].glyph_count;
    }
    EXPECT_EQ(total, 8);
    EXPECT_LE(split.width, 30.0f);

    // A glyph wider than the whole width gets a line of its own.
    const UiTextLayout narrow = layout("MM", 3, 8, &lines);
    ASSERT_EQ(narrow.line_count, 2);
    EXPECT_EQ(lines[0].glyph_count, 1);
    EXPECT_EQ(lines[1].glyph_count, 1);
    EXPECT_FLOAT_EQ(narrow.width, 3.0f);  // limited to the maximum width
}

// One shaping call's whole answer.
struct Shaped {
    std::int32_t result = 0;
    std::int32_t count = 0;
    float ascender = 0.0f;
    float descender = 0.0f;
    std::vector<UiShapedGlyph> glyphs;
};

// Returns everything one call reports, without judging it, so that failures and short buffers can
// be examined too. The buffer can be withheld while a capacity is still passed.
Shaped shape_call(const std::string& text, float size, std::int32_t weight, std::int32_t italic,
                  std::int32_t capacity, bool with_buffer = true) {
    Shaped out;
    out.glyphs.assign(static_cast<std::size_t>(capacity), UiShapedGlyph{});
    out.result = uiTextShapeUtf8(text.data(), static_cast<std::int32_t>(text.size()), size, weight,
                                 italic, with_buffer ? out.glyphs.data() : nullptr, capacity,
                                 &out.count, &out.ascender, &out.descender);
    // The reported count may be larger than the capacity, so the smaller of the two is what was
    // really written.
    out.glyphs.resize(static_cast<std::size_t>(std::min(out.count, capacity)));
    return out;
}

void expect_same_glyphs(const std::vector<UiShapedGlyph>& a, const std::vector<UiShapedGlyph>& b,
                        const std::string& what) {
    // Stops this helper when the lengths differ, since the loop below indexes both vectors by the
    // first one's size.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].glyph_index, b[i].glyph_index) << what << " glyph " << i;
        EXPECT_EQ(a[i].cluster, b[i].cluster) << what << " glyph " << i;
        EXPECT_EQ(a[i].face, b[i].face) << what << " glyph " << i;
        // Advances and offsets are compared exactly, not within a tolerance, because a repeated
        // shaping has to give the same numbers.
        EXPECT_EQ(a[i].x_advance, b[i].x_advance) << what << " glyph " << i;
        EXPECT_EQ(a[i].y_advance, b[i].y_advance) << what << " glyph " << i;
        EXPECT_EQ(a[i].x_offset, b[i].x_offset) << what << " glyph " << i;
        EXPECT_EQ(a[i].y_offset, b[i].y_offset) << what << " glyph " << i;
    }
}

TEST_F(UiText, ShapingTheSameTextAgainGivesTheFirstShapingsAnswer) {
    // Latin, Arabic and a symbol: three faces in one text.
    const std::string text = "Sector \xD8\xA8\xD9\x8A\xD8\xAA \xE2\x98\x82 held";
    // The counters keep running from one call to the next, so the test compares differences and
    // not absolute values.
    const UiTextShapeCacheStats before = ui_text_shape_cache_stats();
    const Shaped first = shape_call(text, 17.5f, 500, 1, 64);
    const UiTextShapeCacheStats after_first = ui_text_shape_cache_stats();
    const Shaped again = shape_call(text, 17.5f, 500, 1, 64);
    const UiTextShapeCacheStats after_again = ui_text_shape_cache_stats();
    EXPECT_EQ(after_first.misses, before.misses + 1);
    EXPECT_EQ(after_again.hits, after_first.hits + 1);
    ASSERT_EQ(first.result, 1);
    EXPECT_EQ(again.result, 1);
    EXPECT_EQ(again.count, first.count);
    EXPECT_EQ(again.ascender, first.ascender);
    EXPECT_EQ(again.descender, first.descender);
    expect_same_glyphs(first.glyphs, again.glyphs, "again");
    // Makes sure that the text really used all three faces, since a text on one face would leave
    // most of the cached data unchecked.
    bool faces[3] = {};
    for (const UiShapedGlyph& glyph : first.glyphs)
        if (glyph.face < 3) faces[glyph.face] = true;
    EXPECT_TRUE(faces[0] && faces[1] && faces[2]);
    // The italic shaping left the primary face sheared, and so does the cached answer.
    ASSERT_EQ(configureFace(0, 17.5f, 500, 0), 1);
    shape_call(text, 17.5f, 500, 1, 64);
    EXPECT_EQ(ui_text_face_shear(0), kSyntheticItalicShear);

    // A short buffer or none: the full count, as many glyphs as fit, and -1.
    const Shaped cut = shape_call(text, 17.5f, 500, 1, 3);
    EXPECT_EQ(cut.result, -1);
    EXPECT_EQ(cut.count, first.count);
    expect_same_glyphs(std::vector<UiShapedGlyph>(first.glyphs.begin(), first.glyphs.begin() + 3),
                       cut.glyphs, "cut");
    // With no buffer the call serves as a count.
    const Shaped counted = shape_call(text, 17.5f, 500, 1, 0, false);
    EXPECT_EQ(counted.result, -1);
    EXPECT_EQ(counted.count, first.count);

    // Another weight, size or slant is another shaping.
    for (const auto& [size, weight, italic] :
         {std::tuple{17.5f, 700, 1}, std::tuple{18.0f, 500, 1}, std::tuple{17.5f, 500, 0}}) {
        // Each tuple differs from the first shaping in one value: weight, size or slant. A new
        // miss each time shows that all three are part of what the cache looks up.
        const UiTextShapeCacheStats was = ui_text_shape_cache_stats();
        shape_call(text, size, weight, italic, 64);
        EXPECT_EQ(ui_text_shape_cache_stats().misses, was.misses + 1) << size << " " << weight;
    }
    // Bad arguments are refused before the cache is asked.
    std::int32_t count = 0;
    float ascender = 0.0f;
    float descender = 0.0f;
    // A negative capacity is refused with 0, unlike the capacity of 0 above, which is a valid way
    // to count. The second call is refused for its font size of 0.
    EXPECT_EQ(uiTextShapeUtf8(text.data(), static_cast<std::int32_t>(text.size()), 17.5f, 500, 1,
                              nullptr, -1, &count, &ascender, &descender),
              0);
    EXPECT_EQ(uiTextShapeUtf8(text.data(), static_cast<std::int32_t>(text.size()), 0.0f, 500, 1,
                              nullptr, 0, &count, &ascender, &descender),
              0);
}

TEST_F(UiText, ShapingCacheForgetsItsGlyphsWhenTheFacesChange) {
    const std::string arabic = "\xD8\xA8\xD9\x8A\xD8\xAA";
    // Drops the fixture's faces to begin with Inter alone, so that the Arabic text has no fallback
    // to go to.
    uiTextShutdown();
    ASSERT_EQ(uiTextInitialize(kInter.c_str()), 1);
    const Shaped without = shape_call(arabic, 16.0f, 400, 0, 16);
    ASSERT_EQ(without.result, 1);
    // Without a matching face the text still shapes, on the primary face.
    for (const UiShapedGlyph& glyph : without.glyphs)
        EXPECT_EQ(glyph.face, 0);
    ASSERT_EQ(uiTextRegisterFallbackFont(kArabic.c_str()), 1);
    // The same text and style as before. An answer kept from the first shaping would still say
    // face 0, so face 1 shows that registering a font discards it.
    const Shaped with = shape_call(arabic, 16.0f, 400, 0, 16);
    ASSERT_EQ(with.result, 1);
    ASSERT_FALSE(with.glyphs.empty());
    for (const UiShapedGlyph& glyph : with.glyphs)
        EXPECT_EQ(glyph.face, 1);
    // Shut down and opened again: the text is shaped afresh (its first shaping above was on
    // Inter alone).
    uiTextShutdown();
    ASSERT_EQ(uiTextInitialize(kInter.c_str()), 1);
    // Taken after reopening and just before the call, so the one extra miss belongs to this
    // shaping.
    const UiTextShapeCacheStats was = ui_text_shape_cache_stats();
    const Shaped reopened = shape_call(arabic, 16.0f, 400, 0, 16);
    EXPECT_EQ(ui_text_shape_cache_stats().misses, was.misses + 1);
    expect_same_glyphs(without.glyphs, reopened.glyphs, "reopened");
}

TEST_F(UiText, ShapingCacheStartsOverWhenFullAndKeepsAnsweringRight) {
    const Shaped first = shape_call("Relay 0 online", 15.0f, 400, 0, 32);
    ASSERT_EQ(first.result, 1);
    // The number of clears is compared before and after, which shows that the 2,999 different
    // texts really filled the cache; without that, the last check would prove nothing about
    // starting over.
    const UiTextShapeCacheStats before = ui_text_shape_cache_stats();
    for (int i = 1; i < 3000; ++i)
        ASSERT_EQ(shape_call("Relay " + std::to_string(i) + " online", 15.0f, 400, 0, 32).result,
                  1);
    EXPECT_GT(ui_text_shape_cache_stats().clears, before.clears);
    // Text longer than the cache keeps is shaped each time, the same way.
    const std::string long_text(600, 'w');
    // 600 letters with room for 700 glyphs, so the answer is complete and both runs can be
    // compared in full.
    const Shaped long_first = shape_call(long_text, 15.0f, 400, 0, 700);
    const Shaped long_again = shape_call(long_text, 15.0f, 400, 0, 700);
    ASSERT_EQ(long_first.result, 1);
    expect_same_glyphs(long_first.glyphs, long_again.glyphs, "long");
    // The text shaped first, before the cache was emptied, must come out the same again.
    const Shaped later = shape_call("Relay 0 online", 15.0f, 400, 0, 32);
    expect_same_glyphs(first.glyphs, later.glyphs, "after the cache started over");
}

TEST_F(UiText, AlignmentAndItalicShear) {
    // Mode 1 centres and mode 2 aligns right: of 100 px, a 40 px line leaves 60, so it starts at
    // 30 or at 60. A line of 140 px would start at -40 and is held at 0, which keeps its beginning
    // visible.
    EXPECT_FLOAT_EQ(uiTextAlignedLineOrigin(100.0f, 40.0f, 1), 30.0f);
    EXPECT_FLOAT_EQ(uiTextAlignedLineOrigin(100.0f, 140.0f, 2), 0.0f);
    EXPECT_FLOAT_EQ(uiTextAlignedLineOrigin(100.0f, 40.0f, 2), 60.0f);
    EXPECT_FLOAT_EQ(uiTextAlignedLineOrigin(100.0f, 40.0f, 0), 0.0f);
    // A negative width must not count as spare room: plain arithmetic would give (0 + 4) / 2 = 2,
    // but the answer is 0.
    EXPECT_FLOAT_EQ(uiTextAlignedLineOrigin(0.0f, -4.0f, 1), 0.0f);

    ASSERT_EQ(configureFace(0, 16.0f, 400, 1), 1);
    EXPECT_EQ(ui_text_face_shear(0), kSyntheticItalicShear);
    ASSERT_EQ(configureFace(0, 16.0f, 400, 0), 1);
    EXPECT_EQ(ui_text_face_shear(0), 0);
    // The bounds one by one: a size above 0, a weight of at most 1000, a slant of 0 or 1, and a
    // face that is open, which here means 0 to 2.
    EXPECT_EQ(configureFace(0, 0.0f, 400, 0), 0);
    EXPECT_EQ(configureFace(0, 16.0f, 1001, 0), 0);
    EXPECT_EQ(configureFace(0, 16.0f, 400, 2), 0);
    EXPECT_EQ(configureFace(3, 16.0f, 400, 0), 0);
}

TEST_F(UiText, RasterizedGlyphsArePackedTopDown) {
    const std::vector<UiShapedGlyph> glyphs = shape("T");
    ASSERT_EQ(glyphs.size(), 1U);
    UiGlyphBitmap bitmap{};
    std::vector<std::uint8_t> pixels(4096);
    // With no buffer the answer is -1, the same code shaping gives for a buffer that is too small.
    EXPECT_EQ(uiTextRasterizeGlyph(glyphs[0].glyph_index, 0, 32.0f, 400, 0, nullptr, 0, &bitmap),
              -1);
    ASSERT_EQ(uiTextRasterizeGlyph(glyphs[0].glyph_index, 0, 32.0f, 400, 0, pixels.data(),
                                   static_cast<std::int32_t>(pixels.size()), &bitmap),
              1);
    ASSERT_GT(bitmap.width, 4);
    ASSERT_GT(bitmap.rows, 4);
    // The rows follow each other without padding, so the pixel at row r and column c is at r *
    // width + c. The index computations below use this.
    EXPECT_EQ(bitmap.row_bytes, bitmap.width);
    EXPECT_EQ(bitmap.byte_size, bitmap.width * bitmap.rows);
    EXPECT_EQ(bitmap.top, bitmap.rows);  // "T" sits on the baseline
    // The bar of a "T" is its top row: full coverage in the middle of the first row.
    EXPECT_GT(pixels[static_cast<std::size_t>(bitmap.width / 2)], 200);
    // Its lowest row has ink only in the stem, not at the bar's ends.
    const std::size_t last = static_cast<std::size_t>((bitmap.rows - 1) * bitmap.width);
    // The left end of the lowest row lies under the bar, beside the stem, and must be empty. Had
    // the rows been stored bottom up, the bar would be here.
    EXPECT_EQ(pixels[last], 0);
    EXPECT_GT(pixels[last + static_cast<std::size_t>(bitmap.width / 2)], 100);
}

// The shaper's advances are the outline's, unhinted; a glyph's bitmap must then cover the columns
// of its unhinted outline, or small text shows gaps and overlaps between letters ("R aptor" at
// 7 pixels, where hinting moved and resized the letters sideways). The reference is the outline's
// box from FreeType with hinting off, at each pixel size a scaled UI text takes.
TEST_F(UiText, GlyphBitmapsCoverTheColumnsOfTheirUnhintedOutlines) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, kInter.c_str(), 0, &face), 0);
    const std::string text = "Operator Raptor Falcon Hawk Eagle Sparrow Kestrel COMBATANTS";
    // Enough for any glyph of this text at the largest size tested, 24 px, so a failure to
    // rasterize is not a matter of space.
    std::vector<std::uint8_t> pixels(256 * 256);
    for (const int size : {6, 7, 8, 9, 11, 13, 16, 24}) {
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)), 0);
        int moved = 0;
        for (const UiShapedGlyph& glyph : shape(text, static_cast<float>(size))) {
            // The reference face is left as the file opens it, with no weight chosen, and is
            // compared with bitmaps of weight 400. The comparison rests on these being the same
            // design.
            if (FT_Load_Glyph(face, glyph.glyph_index, FT_LOAD_NO_HINTING) != 0) continue;
            FT_BBox box{};
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            if (box.xMax <= box.xMin) continue;  // the blank
            UiGlyphBitmap bitmap{};
            ASSERT_EQ(uiTextRasterizeGlyph(glyph.glyph_index, 0, static_cast<float>(size), 400, 0,
                                           pixels.data(), static_cast<std::int32_t>(pixels.size()),
                                           &bitmap),
                      1);
            // The box is in 64ths of a pixel and is widened to whole columns: 70 to 450 covers
            // columns 1 to 8. Dividing by 64.0 matters for outlines that start left of the origin,
            // where -10 must become -1, while integer division would give 0.
            const long left = static_cast<long>(std::floor(box.xMin / 64.0));
            const long right = static_cast<long>(std::ceil(box.xMax / 64.0));
            if (bitmap.left != left || bitmap.left + bitmap.width != right) {
                ++moved;
                // Reports and goes on, so one run lists all the glyphs that moved at all sizes.
                ADD_FAILURE() << "glyph " << glyph.glyph_index << " at " << size << " px: columns "
                              << bitmap.left << " to " << bitmap.left + bitmap.width << ", outline "
                              << left << " to " << right;
            }
        }
        EXPECT_EQ(moved, 0) << size << " px";
    }
    // The face belongs to the library and is released before it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(UiText, MiddleEllipsisKeepsPrefixAndSuffixWithinTheWidth) {
    const std::string text = "Dravmark arena combat";
    const std::vector<UiShapedGlyph> full = shape(text);
    // The ellipsis is shaped by itself to learn its glyph number, by which it is found in the
    // shortened line below.
    const std::vector<UiShapedGlyph> ellipsis = shape("\xE2\x80\xA6");
    ASSERT_EQ(ellipsis.size(), 1U);
    std::vector<UiShapedGlyph> glyphs(64);
    UiTextLine line{};
    ASSERT_EQ(uiTextMiddleEllipsizeUtf8(text.data(), static_cast<std::int32_t>(text.size()), 16.0f,
                                        400, 0, 80.0f, 0.0f, glyphs.data(), 64, &line),
              1);
    EXPECT_LE(line.width, 80.0f);
    ASSERT_LT(line.glyph_count, static_cast<std::int32_t>(full.size()));
    // Stays -1 if no ellipsis is found, which then fails the check for a kept prefix.
    std::int32_t mark = -1;
    for (std::int32_t i = 0; i < line.glyph_count; ++i)
        if (glyphs[static_cast<std::size_t>(i)].glyph_index == ellipsis[0].glyph_index) mark = i;
    ASSERT_GT(mark, 0);                     // a prefix is kept
    ASSERT_LT(mark, line.glyph_count - 1);  // and a suffix
    float width = 0.0f;
    for (std::int32_t i = 0; i < line.glyph_count; ++i) {
        const UiShapedGlyph& g = glyphs[static_cast<std::size_t>(i)];
        width += g.x_advance;
        if (i < mark) {
            EXPECT_EQ(g.glyph_index, full[static_cast<std::size_t>(i)].glyph_index);
        }
        if (i > mark) {
            // Glyphs after the ellipsis are matched from the end of the text. In a line of 9
            // glyphs, index 7 is the second from the end and must equal the second from the end of
            // the full text.
            const std::size_t from_end = static_cast<std::size_t>(line.glyph_count - i);
            EXPECT_EQ(g.glyph_index, full[full.size() - from_end].glyph_index);
        }
    }
    // The reported width must agree with the sum of the advances, the ellipsis included.
    EXPECT_NEAR(width, line.width, 0.001f);

    // A text that fits is left whole; breaks and a zero width are refused.
    ASSERT_EQ(uiTextMiddleEllipsizeUtf8(text.data(), static_cast<std::int32_t>(text.size()), 16.0f,
                                        400, 0, 1000.0f, 0.0f, glyphs.data(), 64, &line),
              1);
    // The same count as the full text means that no ellipsis was inserted.
    EXPECT_EQ(line.glyph_count, static_cast<std::int32_t>(full.size()));
    EXPECT_EQ(
        uiTextMiddleEllipsizeUtf8("a\nb", 3, 16.0f, 400, 0, 80.0f, 0.0f, glyphs.data(), 64, &line),
        0);
    EXPECT_EQ(
        uiTextMiddleEllipsizeUtf8("ab", 2, 16.0f, 400, 0, 0.0f, 0.0f, glyphs.data(), 64, &line), 0);
}

// The product's measurement through the real services table and the product's own reader.
TEST_F(UiText, ProductMeasurementAnswersWhatTheLayoutLaysOut) {
    drav_native_test::HostRecord host;
    drav_entry_abi::HostServicesTableV1 table;
    // The capability flag is what fills this group of the table; the build with 0 further down
    // leaves it zero.
    drav_native::build_host_services_table(*host.get(), drav_entry_abi::kCapabilityTextMeasurement,
                                           table);
    EXPECT_EQ(table.text_measurement.header.version, 1U);
    EXPECT_EQ(table.text_measurement.header.size, 24U);
    // Measurement works on the global text system and needs no context, which is why the direct
    // calls below pass null as well.
    EXPECT_EQ(table.text_measurement.context, nullptr);
    EXPECT_EQ(table.text_measurement.measure_text, &measureHostText);
    auto product = drav_entry_abi::RawProductHost::read(&table);
    ASSERT_TRUE(product.has_value());

    struct Case {
        const char* name;
        std::string text;
        std::int32_t maximum_width;
        std::uint16_t maximum_lines;
        bool expect_cut;
    };
    const std::vector<Case> cases = {
        {"wrapped", "Dravmark arena combat over the grid", 90, 8, false},
        {"unlimited", "Dravmark arena", kUnlimitedTextWidth, 1, false},
        {"cut, limited width", "one\ntwo\nthree", 300, 2, true},
        {"cut, unlimited width", "one\ntwo\nthree", kUnlimitedTextWidth, 2, true},
    };
    for (const Case& c : cases) {
        // Weight, slant and letter spacing are left at their defaults. The direct layout call
        // below passes 400, 0 and 0.0, so the comparison also depends on those defaults.
        drav_host_api::TextMeasurementRequest request;
        request.text = c.text;
        request.font_size = 16.0f;
        request.line_height = 20.0f;
        request.maximum_width = c.maximum_width;
        request.maximum_lines = c.maximum_lines;
        const auto measured = product->measure_text(request);
        ASSERT_TRUE(measured.has_value()) << c.name;
        UiTextLayout expected{};
        ASSERT_EQ(uiTextLayoutUtf8(c.text.data(), static_cast<std::int32_t>(c.text.size()), 16.0f,
                                   20.0f, 400, 0, c.maximum_width, c.maximum_lines, 0.0f, nullptr,
                                   0, nullptr, 0, &expected),
                  1);
        EXPECT_EQ(expected.cut != 0, c.expect_cut) << c.name;
        // Exact equality is intended: the measurement has to give the layout's own numbers, not
        // merely close ones.
        EXPECT_EQ(measured->height, expected.height) << c.name;
        EXPECT_EQ(measured->line_count, static_cast<std::uint32_t>(expected.line_count)) << c.name;
        EXPECT_EQ(measured->first_baseline, expected.first_baseline) << c.name;
        // Text that was cut inside a limited width claims the whole width: "one", "two", "three"
        // in two lines of at most 300 px answers 300, although the lines are much narrower. In the
        // other cases the layout's width is passed on.
        const float width = c.expect_cut && c.maximum_width < kUnlimitedTextWidth
                                ? static_cast<float>(c.maximum_width)
                                : expected.width;
        EXPECT_EQ(measured->width, width) << c.name;
    }
    // The cut text over an unlimited width answers its widest line, not a billion pixels.
    drav_host_api::TextMeasurementRequest unlimited;
    unlimited.text = "one\ntwo\nthree";
    unlimited.font_size = 16.0f;
    unlimited.line_height = 20.0f;
    unlimited.maximum_width = kUnlimitedTextWidth;
    unlimited.maximum_lines = 2;
    const auto answer = product->measure_text(unlimited);
    ASSERT_TRUE(answer.has_value());
    EXPECT_LT(answer->width, 100.0f);
    EXPECT_GT(answer->width, 0.0f);

    // Without the flag the group is all zero.
    drav_native::build_host_services_table(*host.get(), 0, table);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&table.text_measurement);
    for (std::size_t i = 0; i < sizeof table.text_measurement; ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    // Requests outside the table's rules answer 1.
    drav_entry_abi::RawTextMeasurementRequestV1 raw{"a", 1, 16.0f, 20.0f, 400, 0, 100, 0, 0.0f};
    drav_entry_abi::RawTextMeasurementResultV1 out{};
    EXPECT_EQ(measureHostText(nullptr, &raw, &out), 1);  // maximum lines 0
    raw.maximum_lines = 1;
    EXPECT_EQ(measureHostText(nullptr, &raw, &out), 0);
    raw.style = 2;
    EXPECT_EQ(measureHostText(nullptr, &raw, &out), 1);
}

}  // namespace

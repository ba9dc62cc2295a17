// Shaping, layout and middle ellipsis on arbitrary bytes and style values over the package's
// fonts. The first 16 bytes choose the style; the rest is the text.

#include "text/ui_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Feeds arbitrary bytes to shaping, layout and middle ellipsis and aborts when an answer breaks
// its own bounds. The first 16 bytes are folded into legal style values and buffer sizes, so runs
// get past argument checks into the real work. The fonts are opened once and stay open, and the
// output buffers are shared by all runs in the process.
bool fonts_loaded() {
    // A static initializer runs once per process. The order of registration sets the face numbers
    // 1 and 2, which the check on glyph faces below relies on.
    static const bool loaded = [] {
        return drav_native::uiTextInitialize(DRAV_PACKAGE_DIR "/assets/fonts/InterVariable.ttf") ==
                   1 &&
               drav_native::uiTextRegisterFallbackFont(
                   DRAV_PACKAGE_DIR "/assets/fonts/NotoSansArabicVariable.ttf") == 1 &&
               drav_native::uiTextRegisterFallbackFont(
                   DRAV_PACKAGE_DIR "/assets/fonts/NotoSansSymbols2-Regular.ttf") == 2;
    }();
    return loaded;
}

// These sizes match the largest capacities computed below, 2048 glyphs and 64 lines, and have to
// change with them.
drav_native::UiShapedGlyph glyphs[2048];
drav_native::UiTextLine lines[64];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace drav_native;
    // Missing fonts stop the run, since otherwise no input would test anything.
    if (!fonts_loaded()) std::abort();
    if (size < 16 || size > 16 + 4096) return 0;
    const float font_size = 1.0f + static_cast<float>(data[0] % 96);
    const float line_height = 1.0f + static_cast<float>(data[1]);
    // Gives 1 to 1000: the bytes E8 03 are 1000, which wraps to 0 and becomes 1.
    const std::int32_t weight = 1 + (data[2] | (data[3] << 8)) % 1000;
    const std::int32_t italic = data[4] & 1;
    std::int32_t maximum_width = 0;
    std::memcpy(&maximum_width, data + 5, sizeof maximum_width);
    // Adding 1 before negating avoids overflow: -1 becomes 0, and the smallest integer becomes the
    // largest.
    if (maximum_width < 0) maximum_width = -(maximum_width + 1);
    // A random 32-bit width hardly ever wraps text, so a quarter of the values of this byte force
    // a width below 400.
    if ((data[9] & 3) == 0) maximum_width %= 400;
    const std::int32_t maximum_lines = 1 + data[10] % 80;
    const float letter_spacing = static_cast<float>(static_cast<std::int8_t>(data[11])) * 0.25f;
    const std::int32_t glyph_capacity = 1 + (data[12] | (data[13] << 8)) % 2048;
    const std::int32_t line_capacity = 1 + data[14] % 64;
    const char* text = reinterpret_cast<const char*>(data + 16);
    const auto length = static_cast<std::int32_t>(size - 16);

    std::int32_t count = 0;
    float ascender = 0.0f;
    float descender = 0.0f;
    const std::int32_t shaped = uiTextShapeUtf8(text, length, font_size, weight, italic, glyphs,
                                                glyph_capacity, &count, &ascender, &descender);
    if (shaped == 0 || count < 0) std::abort();
    // The count may exceed the capacity when the buffer was too small, but not when the call
    // reports full success.
    if (shaped == 1 && count > glyph_capacity) std::abort();
    for (std::int32_t i = 0; i < (count < glyph_capacity ? count : glyph_capacity); ++i)
        if (glyphs[i].cluster >= static_cast<std::uint32_t>(length) || glyphs[i].face > 2)
            std::abort();

    UiTextLayout layout{};
    const bool records = (data[15] & 1) != 0;
    if (uiTextLayoutUtf8(text, length, font_size, line_height, weight, italic, maximum_width,
                         maximum_lines, letter_spacing, records ? glyphs : nullptr, glyph_capacity,
                         records ? lines : nullptr, line_capacity, &layout) != 1)
        std::abort();
    // Written as a negated comparison so that a NaN width fails too.
    if (layout.line_count < 1 || layout.line_count > maximum_lines ||
        (records && layout.line_count > line_capacity) || !(layout.width >= 0.0f) ||
        (maximum_width < kUnlimitedTextWidth && layout.width > static_cast<float>(maximum_width)))
        std::abort();
    if (records)
        for (std::int32_t i = 0; i < layout.line_count; ++i)
            if (lines[i].first_glyph < 0 || lines[i].glyph_count < 0 ||
                lines[i].first_glyph + lines[i].glyph_count > layout.glyph_count)
                std::abort();

    UiTextLine line{};
    if (uiTextMiddleEllipsizeUtf8(text, length, font_size, weight, italic,
                                  static_cast<float>(1 + data[9]), letter_spacing, glyphs,
                                  glyph_capacity, &line) == 1 &&
        (line.glyph_count < 1 || line.glyph_count > glyph_capacity))
        std::abort();
    return 0;
}

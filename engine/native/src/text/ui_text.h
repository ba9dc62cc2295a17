#pragma once
// UI text over FreeType and HarfBuzz: the primary face and up to three fallbacks, chosen per code
// point and shaped per run; line layout, middle ellipsis, glyph rasterization and the product's
// measurement table. All state is process-wide and belongs to the host's main thread.

#include <cstdint>

namespace drav_entry_abi {
struct HostTextMeasurementGroupV1;
struct RawTextMeasurementRequestV1;
struct RawTextMeasurementResultV1;
}  // namespace drav_entry_abi

namespace drav_native {

inline constexpr std::int32_t kMaxFallbackFonts = 3;
inline constexpr std::int32_t kMaxTextFaces = 1 + kMaxFallbackFonts;
inline constexpr std::int32_t kTokenGlyphCapacity = 4096;
inline constexpr std::int32_t kLayoutGlyphLimit = 16384;
inline constexpr std::int32_t kLayoutLineLimit = 512;
inline constexpr std::int32_t kUnlimitedTextWidth = 1000000000;
// Synthesized italic shears x by this share of y (16.16), an oblique of about 12 degrees.
inline constexpr std::int32_t kSyntheticItalicShear = 13930;

struct UiShapedGlyph {
    std::uint32_t glyph_index;
    std::uint32_t cluster;  // byte offset in the whole text
    std::uint16_t face;
    std::uint16_t reserved;
    float x_advance;
    float y_advance;
    float x_offset;
    float y_offset;
};
static_assert(sizeof(UiShapedGlyph) == 28);

struct UiTextLine {
    std::int32_t first_glyph;
    std::int32_t glyph_count;
    float width;
};

struct UiTextLayout {
    float width;
    float height;
    float first_baseline;
    float ascender;
    float descender;
    std::int32_t line_count;
    std::int32_t glyph_count;
    std::uint32_t cut;
    std::uint32_t capacity_cut;
};

struct UiGlyphBitmap {
    std::int32_t width;
    std::int32_t rows;
    std::int32_t left;
    std::int32_t top;
    std::int32_t row_bytes;
    std::int32_t byte_size;
};

// 1 when the primary face opened (a second call replaces the faces), else 0.
std::int32_t uiTextInitialize(const char* primary_font_path);
// The fallback's index (1 to 3) or -1 (no primary face, a face that does not open, or full).
std::int32_t uiTextRegisterFallbackFont(const char* font_path);
void uiTextShutdown();
// Faces open now: the primary one and the fallbacks.
std::int32_t ui_text_open_face_count();
std::int32_t uiTextIsAvailable();

// Sets size, weight and italic of one face; repeats of the last style change nothing.
std::int32_t configureFace(std::int32_t face, float font_size, std::int32_t weight,
                           std::int32_t italic);
// The face's FreeType transform shear (xy, 16.16), for checks of synthesized italic.
std::int32_t ui_text_face_shear(std::int32_t face);
// The face that draws one code point: the first that has it, else 0.
std::int32_t ui_text_face_for_code_point(std::uint32_t code_point);
// One code point from text[offset]: U+FFFD and one byte for anything malformed.
std::uint32_t ui_text_decode_utf8(const char* text, std::int32_t length, std::int32_t offset,
                                  std::int32_t* consumed);

// 1, -1 (not every glyph fitted; the count is the full one) or 0. Texts shaped before with the
// same style come from a cache of their glyphs.
std::int32_t uiTextShapeUtf8(const char* text, std::int32_t length, float font_size,
                             std::int32_t weight, std::int32_t italic, UiShapedGlyph* glyphs,
                             std::int32_t glyph_capacity, std::int32_t* glyph_count,
                             float* ascender, float* descender);
// The shaping cache's look-ups since start, and how often it started over.
struct UiTextShapeCacheStats {
    std::uint64_t hits;
    std::uint64_t misses;
    std::uint64_t clears;
};
UiTextShapeCacheStats ui_text_shape_cache_stats();
// 1, -1 (buffer missing or small; the bitmap record is filled) or 0. Rows are top-down, packed.
std::int32_t uiTextRasterizeGlyph(std::uint32_t glyph_index, std::int32_t face, float font_size,
                                  std::int32_t weight, std::int32_t italic, std::uint8_t* buffer,
                                  std::int32_t buffer_capacity, UiGlyphBitmap* bitmap);
std::int32_t uiTextLayoutUtf8(const char* text, std::int32_t length, float font_size,
                              float line_height, std::int32_t weight, std::int32_t italic,
                              std::int32_t maximum_width, std::int32_t maximum_lines,
                              float letter_spacing, UiShapedGlyph* glyphs,
                              std::int32_t glyph_capacity, UiTextLine* lines,
                              std::int32_t line_capacity, UiTextLayout* layout);
// Alignment 0 start, 1 centre, 2 end.
float uiTextAlignedLineOrigin(float available_width, float line_width, std::int32_t alignment);
std::int32_t uiTextMiddleEllipsizeUtf8(const char* text, std::int32_t length, float font_size,
                                       std::int32_t weight, std::int32_t italic,
                                       float maximum_width, float letter_spacing,
                                       UiShapedGlyph* glyphs, std::int32_t glyph_capacity,
                                       UiTextLine* line);
std::int32_t uiTextMeasureUtf8(void* context, const char* text, float font_size, float line_height,
                               std::int32_t weight, std::int32_t italic, std::int32_t maximum_width,
                               std::int32_t maximum_lines, float letter_spacing, float* width,
                               float* height, std::int32_t* line_count, float* first_baseline);

// 0 on success, 1 on failure.
std::int32_t measureHostText(void* context,
                             const drav_entry_abi::RawTextMeasurementRequestV1* request,
                             drav_entry_abi::RawTextMeasurementResultV1* result);
drav_entry_abi::HostTextMeasurementGroupV1* uiTextHostMeasurementApi(
    drav_entry_abi::HostTextMeasurementGroupV1* table);

}  // namespace drav_native

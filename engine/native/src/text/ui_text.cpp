/*
 * Turns UTF-8 text into shaped glyphs, wrapped lines, middle-ellipsized lines and glyph bitmaps,
 * using FreeType faces and HarfBuzz fonts. uiTextInitialize opens the primary face and must
 * succeed first; fallback faces may follow. Layout cuts text into tokens, shapes each through a
 * cache, and the shaper splits a token into runs of one face, configuring that face for the style
 * before HarfBuzz sees it. Faces, their current style, the shaping buffer, the cache and a token
 * scratch array are file-wide and unlocked, so calls must not overlap. Measuring runs the same
 * layout without output buffers.
 */
#include "ui_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_entry_abi/abi_v1.h"

namespace drav_native {

namespace {

namespace num = drav_core::numeric;

// The style a face was last set to, so configureFace can skip work already done. A zeroed record
// matches no valid style, since weight is at least 1, and therefore forces a full configuration.
struct FaceConfig {
    std::int32_t pixel_size = 0;
    std::int32_t weight = 0;
    std::int32_t italic = 0;
    float font_size = 0.0f;
    std::int32_t shear = 0;
};

// Slots below text_font_count are filled, and slot 0 is the primary face. A count of 0 means text
// is not initialized.
FT_Library text_library = nullptr;
std::uint16_t text_font_count = 0;
FT_Face text_faces[kMaxTextFaces] = {};
hb_font_t* text_fonts[kMaxTextFaces] = {};
FaceConfig configured[kMaxTextFaces] = {};
hb_buffer_t* text_shape_buffer = nullptr;
// Holds one token's glyphs during uiTextLayoutUtf8. The next token overwrites it, so glyphs must
// be placed before shaping goes on.
UiShapedGlyph token_glyph_scratch[kTokenGlyphCapacity] = {};

// Shaped runs by text and style. A screen lays out the same labels every frame, and HarfBuzz
// costs far more than a look-up: a hit copies the glyphs the first shaping gave. The table and
// its two arenas are fixed storage (a warm frame allocates nothing); when any of them fills, the
// whole cache starts over. Any change of the faces (initialize, a fallback, shutdown) empties it,
// since the face chosen for a code point may change.
struct ShapeCacheEntry {
    // The whole hash is kept, not just the slot, so most unequal entries on a probe path are
    // rejected without touching the text arena.
    std::uint64_t hash;
    std::uint32_t text_offset;
    std::uint32_t text_length;
    std::uint32_t glyph_offset;
    std::int32_t glyph_count;
    // The size is compared by its bits, the same bits that go into the hash, so equality and hash
    // cannot disagree.
    std::uint32_t font_size_bits;
    std::int32_t weight;
    std::int32_t italic;
    // One bit per face index, so kMaxTextFaces must stay at 32 or below.
    std::uint32_t face_mask;  // the faces the shaping configured, face 0 always
    float ascender;
    float descender;
    bool used;
};

constexpr std::uint32_t kShapeCacheSlots = 2048;  // a power of two
// At most half the slots are ever used, so a linear probe always reaches a free slot and ends.
constexpr std::uint32_t kShapeCacheEntries = kShapeCacheSlots / 2;
constexpr std::uint32_t kShapeCacheTextBytes = 64 * 1024;
constexpr std::uint32_t kShapeCacheGlyphs = 16 * 1024;
// Counted in bytes. Longer texts are shaped afresh on each call and leave the cache and its
// statistics alone.
constexpr std::int32_t kShapeCacheLongestText = 512;

// Both arenas only grow until the next clear; entries refer to them by offset, and nothing is
// removed singly.
struct ShapeCache {
    ShapeCacheEntry slots[kShapeCacheSlots];
    char text[kShapeCacheTextBytes];
    UiShapedGlyph glyphs[kShapeCacheGlyphs];
    std::uint32_t entries;
    std::uint32_t text_used;
    std::uint32_t glyphs_used;
    UiTextShapeCacheStats stats;
};

ShapeCache shape_cache{};

// Resetting the used flags and the fill counters is enough, as old bytes cannot be reached through
// an unused slot. The hit and miss counts survive a clear.
void shape_cache_clear() {
    for (ShapeCacheEntry& entry : shape_cache.slots)
        entry.used = false;
    shape_cache.entries = 0;
    shape_cache.text_used = 0;
    shape_cache.glyphs_used = 0;
    ++shape_cache.stats.clears;
}

// FNV-1a over the text, then the style.
std::uint64_t shape_key_hash(const char* text, std::int32_t length, std::uint32_t size_bits,
                             std::int32_t weight, std::int32_t italic) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (std::int32_t i = 0; i < length; ++i)
        mix(static_cast<std::uint8_t>(text[i]));
    // The three style words add 12 bytes, low byte first, so the same text in another weight
    // normally starts its probe at another slot.
    for (std::uint32_t word :
         {size_bits, static_cast<std::uint32_t>(weight), static_cast<std::uint32_t>(italic)})
        for (int shift = 0; shift < 32; shift += 8)
            mix(static_cast<std::uint8_t>(word >> shift));
    return hash;
}

// Different texts can share a hash, so the bytes decide in the end. The lengths are compared
// before memcmp, which keeps the read within the stored text.
bool entry_matches(const ShapeCacheEntry& entry, std::uint64_t hash, const char* text,
                   std::int32_t length, std::uint32_t size_bits, std::int32_t weight,
                   std::int32_t italic) {
    return entry.hash == hash && entry.text_length == static_cast<std::uint32_t>(length) &&
           entry.font_size_bits == size_bits && entry.weight == weight && entry.italic == italic &&
           std::memcmp(shape_cache.text + entry.text_offset, text,
                       static_cast<std::size_t>(length)) == 0;
}

constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr std::int32_t kMaxI32 = 2147483647;

// Packs four letters with the first in the highest byte, the form FreeType gives axis tags: "wght"
// becomes 0x77676874. The array reference accepts only four letters and a NUL.
FT_ULong axis_tag(const char (&name)[5]) {
    return (FT_ULong{static_cast<unsigned char>(name[0])} << 24) |
           (FT_ULong{static_cast<unsigned char>(name[1])} << 16) |
           (FT_ULong{static_cast<unsigned char>(name[2])} << 8) |
           FT_ULong{static_cast<unsigned char>(name[3])};
}

bool style_valid(float font_size, std::int32_t weight, std::int32_t italic) {
    return std::isfinite(font_size) && font_size > 0.0f && font_size <= 1024.0f && weight >= 1 &&
           weight <= 1000 && (italic == 0 || italic == 1);
}

// Tab, vertical tab, form feed and space. Line breaks are left to is_break, and a UTF-8 no-break
// space does not match, so it stays inside a word.
bool is_blank(unsigned char byte) {
    return byte == 9 || byte == 11 || byte == 12 || byte == 32;
}

bool is_break(unsigned char byte) {
    return byte == '\r' || byte == '\n';
}

// FreeType metrics are in 1/64 pixel: 832 gives 13.0. They belong to the face's current size, so
// configureFace must have run before this.
float face_ascender(FT_Face face) {
    return static_cast<float>(face->size->metrics.ascender) / 64.0f;
}

// Normally negative, below the baseline, which is why callers keep the smallest value.
float face_descender(FT_Face face) {
    return static_cast<float>(face->size->metrics.descender) / 64.0f;
}

// Width of glyphs [first, end) with the letter spacing between them.
float run_width(const UiShapedGlyph* glyphs, std::int32_t first, std::int32_t end,
                float letter_spacing) {
    // n glyphs get n - 1 spacings: three advances of 5 with a spacing of 1 give 17. An empty range
    // gives 0.
    float width = 0.0f;
    for (std::int32_t i = first; i < end; ++i)
        width += (i == first ? 0.0f : letter_spacing) + glyphs[i].x_advance;
    return width;
}

}  // namespace

// Works on a partly built state and may be repeated, since each pointer is checked and then
// nulled. HarfBuzz fonts go before their faces, and the library goes last because the faces belong
// to it.
void uiTextShutdown() {
    shape_cache_clear();
    if (text_shape_buffer != nullptr) hb_buffer_destroy(text_shape_buffer);
    text_shape_buffer = nullptr;
    for (std::int32_t i = 0; i < kMaxTextFaces; ++i) {
        if (text_fonts[i] != nullptr) hb_font_destroy(text_fonts[i]);
        text_fonts[i] = nullptr;
        if (text_faces[i] != nullptr) FT_Done_Face(text_faces[i]);
        text_faces[i] = nullptr;
        configured[i] = {};
    }
    if (text_library != nullptr) FT_Done_FreeType(text_library);
    text_library = nullptr;
    text_font_count = 0;
}

// Answers 1 on success and 0 on failure. The old state is closed before the path is checked, so
// even a null path leaves no text available.
std::int32_t uiTextInitialize(const char* primary_font_path) {
    uiTextShutdown();
    if (primary_font_path == nullptr || primary_font_path[0] == '\0') return 0;
    if (FT_Init_FreeType(&text_library) != 0) {
        // Nulled so that a later shutdown does not pass a failed handle to FreeType.
        text_library = nullptr;
        return 0;
    }
    if (FT_New_Face(text_library, primary_font_path, 0, &text_faces[0]) != 0) {
        text_faces[0] = nullptr;
        uiTextShutdown();
        return 0;
    }
    // The HarfBuzz font takes a reference of its own on the face.
    text_fonts[0] = hb_ft_font_create_referenced(text_faces[0]);
    text_shape_buffer = hb_buffer_create();
    // HarfBuzz answers a failed buffer allocation with an inert buffer rather than null, so
    // success has to be asked for.
    if (text_fonts[0] == nullptr || !hb_buffer_allocation_successful(text_shape_buffer)) {
        uiTextShutdown();
        return 0;
    }
    configured[0] = {};
    // Set last: uiTextIsAvailable and configureFace refuse to work until the count is 1.
    text_font_count = 1;
    return 1;
}

// Answers the new face's index, or -1 with the open faces unchanged. Faces are searched in the
// order of registration, so an earlier fallback wins when two cover the same code point.
std::int32_t uiTextRegisterFallbackFont(const char* font_path) {
    if (text_font_count == 0 || font_path == nullptr || font_path[0] == '\0' ||
        text_font_count >= kMaxTextFaces)
        return -1;
    const std::int32_t index = text_font_count;
    FT_Face face = nullptr;
    if (FT_New_Face(text_library, font_path, 0, &face) != 0) return -1;
    hb_font_t* font = hb_ft_font_create_referenced(face);
    if (font == nullptr) {
        // The face is not yet in the table, so shutdown would not release it.
        FT_Done_Face(face);
        return -1;
    }
    text_faces[index] = face;
    text_fonts[index] = font;
    configured[index] = {};
    text_font_count = static_cast<std::uint16_t>(index + 1);
    // A code point that fell back to face 0 may now belong to the new face, so runs shaped before
    // are stale.
    shape_cache_clear();
    return index;
}

std::int32_t ui_text_open_face_count() {
    return text_font_count;
}

std::int32_t uiTextIsAvailable() {
    return text_font_count >= 1 && text_faces[0] != nullptr && text_fonts[0] != nullptr ? 1 : 0;
}

// Brings one face to the given style and answers 1, or 0 on bad input or a FreeType error. Shaping
// and rasterizing both go through here, because size, axes and shear are state of the face and
// persist between calls.
std::int32_t configureFace(std::int32_t face_index, float font_size, std::int32_t weight,
                           std::int32_t italic) {
    if (uiTextIsAvailable() == 0 || face_index < 0 || face_index >= text_font_count ||
        !style_valid(font_size, weight, italic))
        return 0;
    FT_Face face = text_faces[face_index];
    hb_font_t* font = text_fonts[face_index];
    FaceConfig& config = configured[face_index];
    // Faces are set to whole pixels, rounded up: a font size of 13.2 is shaped and rendered at 14.
    const std::int32_t pixel_size = num::f32_to_i32_saturating(std::ceil(font_size));
    if (weight == config.weight && italic == config.italic && font_size == config.font_size) {
        // The style can match while the pixel size does not, when an earlier call recorded the
        // style and then failed to set the size. Only the size is set again.
        if (pixel_size == config.pixel_size) return 1;
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) != 0) return 0;
        config.pixel_size = pixel_size;
        hb_ft_font_changed(font);
        return 1;
    }

    // Stays true unless the face has an "ital" axis of its own; using both would slant the glyphs
    // twice.
    bool synthesize_italic = true;
    FT_MM_Var* axes = nullptr;
    // Fails for a face without variation axes, which then skips straight to the matrix.
    if (FT_Get_MM_Var(face, &axes) == 0) {
        FT_Fixed coords[16] = {};
        // Only the first 16 axes are passed on; FreeType gives any further ones their defaults.
        const FT_UInt count = axes->num_axis < 16 ? axes->num_axis : 16;
        for (FT_UInt i = 0; i < count; ++i) {
            const FT_Var_Axis& axis = axes->axis[i];
            FT_Fixed value = axis.def;
            if (axis.tag == axis_tag("wght")) {
                // Axis values are 16.16 fixed point: weight 700 becomes 45875200.
                value = static_cast<FT_Fixed>(weight) * 65536;
            } else if (axis.tag == axis_tag("opsz")) {
                // Optical size follows the exact font size, not the rounded pixel size: 13.5
                // becomes 884736.
                value = static_cast<FT_Fixed>(
                    num::f64_to_i64_saturating(std::nearbyint(double{font_size} * 65536.0)));
            } else if (axis.tag == axis_tag("ital")) {
                value = static_cast<FT_Fixed>(italic) * 65536;
                synthesize_italic = false;
            } else {
                // Other axes stay at the font's default.
                coords[i] = value;
                continue;
            }
            // A request outside the axis is clamped, not refused: weight 1000 on an axis from 100
            // to 900 gives 900.
            coords[i] = value < axis.minimum   ? axis.minimum
                        : value > axis.maximum ? axis.maximum
                                               : value;
        }
        const FT_Error set = FT_Set_Var_Design_Coordinates(face, count, coords);
        // Released before the error is looked at, so that the failing return does not leak the
        // axis table.
        FT_Done_MM_Var(text_library, axes);
        if (set != 0) return 0;
    }

    // 0x10000 is 1.0, so this starts as the identity, and xy moves x in proportion to height. The
    // matrix is set for upright text too, or the shear of an earlier italic would remain on the
    // face.
    FT_Matrix matrix{0x10000, 0, 0, 0x10000};
    if (synthesize_italic && italic == 1) matrix.xy = kSyntheticItalicShear;
    FT_Set_Transform(face, &matrix, nullptr);
    config.shear = static_cast<std::int32_t>(matrix.xy);

    // Recorded only after the axes were accepted. A failure above leaves the old record, so the
    // next call tries the whole style again.
    config.weight = weight;
    config.italic = italic;
    config.font_size = font_size;
    if (pixel_size != config.pixel_size) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) != 0) return 0;
        config.pixel_size = pixel_size;
    }
    // The HarfBuzz font holds scale taken from the face and must be told when the face has
    // changed.
    hb_ft_font_changed(font);

    // HarfBuzz takes plain design values here, not 16.16: weight 700 is 700.0.
    const hb_variation_t variations[2] = {
        {HB_TAG('w', 'g', 'h', 't'), static_cast<float>(weight)},
        {HB_TAG('i', 't', 'a', 'l'), italic == 1 ? 1.0f : 0.0f},
    };
    hb_font_set_variations(font, variations, 2);
    return 1;
}

// The 16.16 shear left by the face's latest configuration: 0 for upright text, for a face with its
// own italic axis and for an index out of range.
std::int32_t ui_text_face_shear(std::int32_t face) {
    return face >= 0 && face < text_font_count ? configured[face].shear : 0;
}

// Decodes the code point at offset, which must be below length. At least one byte is always
// consumed, so callers' loops advance. A malformed sequence gives U+FFFD for its first byte alone,
// and decoding resumes at the very next byte.
std::uint32_t ui_text_decode_utf8(const char* text, std::int32_t length, std::int32_t offset,
                                  std::int32_t* consumed) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = bytes[offset];
    *consumed = 1;
    if (lead < 0x80) return lead;
    std::int32_t extra = 0;
    std::uint32_t code_point = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
        extra = 1;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code_point = lead & 0x0Fu;
    } else if (lead >= 0xF0) {
        extra = 3;
        code_point = lead & 0x07u;
    } else {
        return kReplacement;  // a stray continuation byte
    }
    // The sequence would run past the end of the text, as with a lone 0xE2 in the last byte.
    if (extra > length - offset - 1) return kReplacement;
    for (std::int32_t i = 1; i <= extra; ++i) {
        const unsigned char next = bytes[offset + i];
        if (next < 0x80 || next > 0xBF) return kReplacement;
        // Each continuation byte adds six bits: E2 80 A6 goes 0x2, 0x80, 0x2026.
        code_point = (code_point << 6) | (next & 0x3Fu);
    }
    *consumed = 1 + extra;
    return code_point;
}

// Glyph index 0 means the face lacks the character. When every face lacks it the answer is face 0,
// whose missing-glyph shape is then drawn.
std::int32_t ui_text_face_for_code_point(std::uint32_t code_point) {
    for (std::int32_t i = 0; i < text_font_count; ++i)
        if (FT_Get_Char_Index(text_faces[i], code_point) != 0) return i;
    return 0;
}

namespace {

// HarfBuzz over the text's runs of one face each; face_mask collects the faces configured.
std::int32_t shape_runs(const char* text, std::int32_t length, float font_size, std::int32_t weight,
                        std::int32_t italic, UiShapedGlyph* glyphs, std::int32_t glyph_capacity,
                        std::int32_t* glyph_count, float* ascender, float* descender,
                        std::uint32_t* face_mask) {
    // Face 0 is configured even when no run uses it: its metrics are the starting ascender and
    // descender, and the whole result for an empty text.
    if (configureFace(0, font_size, weight, italic) != 1) return 0;
    *face_mask = 1;
    *ascender = face_ascender(text_faces[0]);
    *descender = face_descender(text_faces[0]);
    *glyph_count = 0;
    // 64 bits wide, so the sum can be checked against the 32-bit limit before it would wrap.
    std::int64_t total = 0;
    bool overflowed = false;
    std::int32_t run_start = 0;
    while (run_start < length) {
        std::int32_t consumed = 0;
        const std::int32_t face =
            ui_text_face_for_code_point(ui_text_decode_utf8(text, length, run_start, &consumed));
        std::int32_t run_end = run_start + consumed;
        // Extends the run while the next code point picks the same face. Only character maps are
        // consulted here, so no face needs configuring during the scan.
        while (run_end < length) {
            const std::uint32_t next = ui_text_decode_utf8(text, length, run_end, &consumed);
            if (ui_text_face_for_code_point(next) != face) break;
            run_end += consumed;
        }
        if (configureFace(face, font_size, weight, italic) != 1) return 0;
        *face_mask |= 1U << face;
        // Also drops the direction, script and language guessed for the previous run, which may be
        // in another script.
        hb_buffer_reset(text_shape_buffer);
        // Clusters then run in one direction along a run, and characters are not merged into one
        // cluster per grapheme. uiTextMiddleEllipsizeUtf8 relies on that order.
        hb_buffer_set_cluster_level(text_shape_buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        // HarfBuzz is given the run alone, so clusters count from the run's first byte and no
        // shaping reaches across a change of face.
        hb_buffer_add_utf8(text_shape_buffer, text + run_start, run_end - run_start, 0,
                           run_end - run_start);
        hb_buffer_guess_segment_properties(text_shape_buffer);
        hb_shape(text_fonts[face], text_shape_buffer, nullptr, 0);
        const unsigned int count = hb_buffer_get_length(text_shape_buffer);
        unsigned int info_count = 0;
        unsigned int position_count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(text_shape_buffer, &info_count);
        const hb_glyph_position_t* positions =
            hb_buffer_get_glyph_positions(text_shape_buffer, &position_count);
        if (info_count != count || position_count != count || total + count > kMaxI32) return 0;
        FT_Face ft_face = text_faces[face];
        // The result covers every face used: the highest ascender and the lowest descender.
        if (face_ascender(ft_face) > *ascender) *ascender = face_ascender(ft_face);
        if (face_descender(ft_face) < *descender) *descender = face_descender(ft_face);
        for (unsigned int i = 0; i < count; ++i, ++total) {
            // Glyphs that do not fit are still counted, so an answer of -1 comes with the full
            // count and the metrics of the whole text.
            if (glyphs == nullptr || total >= glyph_capacity) {
                overflowed = true;
                continue;
            }
            UiShapedGlyph& out = glyphs[total];
            // After shaping, HarfBuzz's codepoint field holds the glyph index.
            out.glyph_index = infos[i].codepoint;
            // Made relative to the whole text: cluster 3 in a run starting at byte 10 becomes 13.
            out.cluster = static_cast<std::uint32_t>(run_start) + infos[i].cluster;
            out.face = static_cast<std::uint16_t>(face);
            out.reserved = 0;
            // Positions are in 1/64 pixel, as the FreeType scale is: 448 becomes 7.0.
            out.x_advance = static_cast<float>(positions[i].x_advance) / 64.0f;
            out.y_advance = static_cast<float>(positions[i].y_advance) / 64.0f;
            out.x_offset = static_cast<float>(positions[i].x_offset) / 64.0f;
            out.y_offset = static_cast<float>(positions[i].y_offset) / 64.0f;
        }
        run_start = run_end;
    }
    *glyph_count = static_cast<std::int32_t>(total);
    return overflowed ? -1 : 1;
}

}  // namespace

// Answers 1 when all glyphs were written, -1 when they did not fit and 0 on failure; a hit and a
// fresh shaping give the same answers. With -1, glyph_count is the number needed, not the number
// written.
std::int32_t uiTextShapeUtf8(const char* text, std::int32_t length, float font_size,
                             std::int32_t weight, std::int32_t italic, UiShapedGlyph* glyphs,
                             std::int32_t glyph_capacity, std::int32_t* glyph_count,
                             float* ascender, float* descender) {
    if (length < 0 || glyph_capacity < 0 || text == nullptr || glyph_count == nullptr ||
        ascender == nullptr || descender == nullptr)
        return 0;
    std::uint32_t face_mask = 0;
    if (length > kShapeCacheLongestText)
        return shape_runs(text, length, font_size, weight, italic, glyphs, glyph_capacity,
                          glyph_count, ascender, descender, &face_mask);

    const auto size_bits = drav_core::bit_cast<std::uint32_t>(font_size);
    const std::uint64_t hash = shape_key_hash(text, length, size_bits, weight, italic);
    // The slot count is a power of two, so masking replaces a division; probing wraps from slot
    // 2047 to 0.
    std::uint32_t slot = static_cast<std::uint32_t>(hash) & (kShapeCacheSlots - 1);
    // Stops at the matching entry or at the first free slot. After a miss, that free slot is where
    // the new entry goes.
    while (shape_cache.slots[slot].used &&
           !entry_matches(shape_cache.slots[slot], hash, text, length, size_bits, weight, italic))
        slot = (slot + 1) & (kShapeCacheSlots - 1);
    const ShapeCacheEntry& hit = shape_cache.slots[slot];
    if (hit.used) {
        // The faces are left configured as the first shaping left them.
        for (std::int32_t face = 0; face < text_font_count; ++face)
            if ((hit.face_mask & (1U << face)) != 0 &&
                configureFace(face, font_size, weight, italic) != 1)
                return 0;
        ++shape_cache.stats.hits;
        *ascender = hit.ascender;
        *descender = hit.descender;
        *glyph_count = hit.glyph_count;
        // A null buffer copies nothing. Ten cached glyphs with room for four copy four and answer
        // -1.
        const std::int32_t fitted =
            glyphs == nullptr ? 0 : std::min(hit.glyph_count, glyph_capacity);
        if (fitted > 0)
            std::memcpy(glyphs, shape_cache.glyphs + hit.glyph_offset,
                        static_cast<std::size_t>(fitted) * sizeof(UiShapedGlyph));
        return fitted < hit.glyph_count ? -1 : 1;
    }

    ++shape_cache.stats.misses;
    const std::int32_t shaped =
        shape_runs(text, length, font_size, weight, italic, glyphs, glyph_capacity, glyph_count,
                   ascender, descender, &face_mask);
    // Only a complete shaping is kept: the caller's buffer holds every glyph.
    if (shaped != 1) return shaped;
    const auto count = static_cast<std::uint32_t>(*glyph_count);
    // One text may take at most a quarter of the glyph arena, 4096 glyphs, which also guarantees
    // that it fits after a clear.
    if (count > kShapeCacheGlyphs / 4) return shaped;
    if (shape_cache.entries >= kShapeCacheEntries ||
        shape_cache.text_used + static_cast<std::uint32_t>(length) > kShapeCacheTextBytes ||
        shape_cache.glyphs_used + count > kShapeCacheGlyphs) {
        shape_cache_clear();
        // The probed slot may lie beyond the home slot. Had slots 5 and 6 been taken, the entry
        // would go to 7; once they are empty it must go to 5, because a look-up stops at the first
        // free slot.
        slot = static_cast<std::uint32_t>(hash) & (kShapeCacheSlots - 1);
    }
    // The entry takes the arena positions as they are before the counters below move on.
    ShapeCacheEntry& entry = shape_cache.slots[slot];
    entry = {hash,
             shape_cache.text_used,
             static_cast<std::uint32_t>(length),
             shape_cache.glyphs_used,
             *glyph_count,
             size_bits,
             weight,
             italic,
             face_mask,
             *ascender,
             *descender,
             true};
    std::memcpy(shape_cache.text + shape_cache.text_used, text, static_cast<std::size_t>(length));
    // A shaping without glyphs succeeds even with a null buffer, so the copy is skipped.
    if (count > 0)
        std::memcpy(shape_cache.glyphs + shape_cache.glyphs_used, glyphs,
                    count * sizeof(UiShapedGlyph));
    shape_cache.text_used += static_cast<std::uint32_t>(length);
    shape_cache.glyphs_used += count;
    ++shape_cache.entries;
    return shaped;
}

UiTextShapeCacheStats ui_text_shape_cache_stats() {
    return shape_cache.stats;
}

// Renders one glyph as 8-bit coverage and answers 1, or 0 on failure. When the buffer is missing
// or too small it answers -1 with *bitmap already filled, so a caller can ask for byte_size first
// and call again.
std::int32_t uiTextRasterizeGlyph(std::uint32_t glyph_index, std::int32_t face, float font_size,
                                  std::int32_t weight, std::int32_t italic, std::uint8_t* buffer,
                                  std::int32_t buffer_capacity, UiGlyphBitmap* bitmap) {
    if (bitmap == nullptr || buffer_capacity < 0) return 0;
    if (configureFace(face, font_size, weight, italic) != 1) return 0;
    FT_Face ft_face = text_faces[face];
    // Hinted only vertically: the shaper's advances are the unhinted outline's, and a bitmap hinted
    // sideways too moved and narrowed letters by a pixel at small sizes, which showed as gaps.
    if (FT_Load_Glyph(ft_face, glyph_index, FT_LOAD_TARGET_LIGHT) != 0) return 0;
    if (FT_Render_Glyph(ft_face->glyph, FT_RENDER_MODE_NORMAL) != 0) return 0;
    // Borrowed from the face's glyph slot; the next glyph loaded on this face overwrites it.
    const FT_Bitmap& source = ft_face->glyph->bitmap;
    const std::int64_t width = source.width;
    const std::int64_t rows = source.rows;
    // Checked in 64 bits, so that byte_size fits its 32-bit field.
    if (width < 0 || rows < 0 || width * rows > kMaxI32) return 0;
    *bitmap = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(rows),
               ft_face->glyph->bitmap_left,      ft_face->glyph->bitmap_top,
               static_cast<std::int32_t>(width), static_cast<std::int32_t>(width * rows)};
    // A glyph without pixels, such as a space, succeeds without a buffer.
    if (bitmap->byte_size == 0) return 1;
    if (buffer == nullptr || buffer_capacity < bitmap->byte_size) return -1;
    for (std::int64_t row = 0; row < rows; ++row) {
        // A negative pitch stores the rows bottom-up from the buffer's start.
        const std::int64_t source_row = source.pitch >= 0 ? row : rows - 1 - row;
        // The absolute distance between source rows. With three bottom-up rows, output row 0 is
        // read from source row 2.
        const std::int64_t pitch = source.pitch >= 0 ? source.pitch : -std::int64_t{source.pitch};
        // Copies the width, not the pitch, so the output rows are packed without padding.
        std::memcpy(buffer + row * width, source.buffer + source_row * pitch,
                    static_cast<std::size_t>(width));
    }
    return 1;
}

namespace {

// The walk of one layout; keeps the current line and the limits together.
struct LayoutWalk {
    // Null when only measuring; the walk then counts glyphs without writing them.
    UiShapedGlyph* glyphs;
    std::int32_t glyph_capacity;
    UiTextLine* lines;
    std::int32_t line_capacity;
    // The number of lines at which the walk stops, already held to the size of the lines array.
    std::int32_t line_limit;
    float maximum_width;
    bool width_limited;
    float letter_spacing;
    // Number of the open line, counted from 1, so an empty text still has one line.
    std::int32_t line = 1;
    UiTextLine current{0, 0, 0.0f};
    std::int32_t glyph_total = 0;
    float widest = 0.0f;
    // Set once a limit ends the walk; text may remain unplaced.
    bool stopped = false;
    // Tells a full glyph buffer or scratch array apart from the caller's own line limit.
    bool capacity_cut = false;

    // May run twice for the last line, once in break_line and once after the walk; the values are
    // the same, so nothing changes.
    void store_line() {
        if (lines != nullptr && line - 1 < line_capacity) lines[line - 1] = current;
        if (current.width > widest) widest = current.width;
    }
    // Ends the current line; false when the line limit stops the walk.
    bool break_line() {
        // Stored before the limit is tested, so the last permitted line is recorded too.
        store_line();
        if (line >= line_limit) {
            stopped = true;
            return false;
        }
        ++line;
        // The new line begins at the next glyph to be placed, with no glyphs and no width.
        current = {glyph_total, 0, 0.0f};
        return true;
    }
    // False when the glyph capacity stops the walk.
    bool place(const UiShapedGlyph& glyph, std::uint32_t token_start) {
        // Spacing goes between glyphs only; the first glyph of a line has none before it.
        current.width += (current.glyph_count > 0 ? letter_spacing : 0.0f) + glyph.x_advance;
        if (glyphs != nullptr && glyph_total < glyph_capacity) {
            glyphs[glyph_total] = glyph;
            // Changes the cluster from an offset in the token to one in the text: 2 in a token at
            // byte 6 becomes 8.
            glyphs[glyph_total].cluster += token_start;
        }
        ++glyph_total;
        ++current.glyph_count;
        // Reaching the capacity ends the walk, so filling it exactly also counts as a cut: the
        // fifth glyph into a capacity of five stops here.
        if (glyph_total >= glyph_capacity) {
            stopped = true;
            capacity_cut = true;
            return false;
        }
        return true;
    }
};

}  // namespace

// Breaks lines greedily. The text is cut into tokens of blanks or of non-blanks, each shaped on
// its own, and a token that does not fit moves to the next line. Answers 1 even when the text was
// cut, which the layout reports, and 0 for invalid arguments or a failed shaping.
std::int32_t uiTextLayoutUtf8(const char* text, std::int32_t length, float font_size,
                              float line_height, std::int32_t weight, std::int32_t italic,
                              std::int32_t maximum_width, std::int32_t maximum_lines,
                              float letter_spacing, UiShapedGlyph* glyphs,
                              std::int32_t glyph_capacity, UiTextLine* lines,
                              std::int32_t line_capacity, UiTextLayout* layout) {
    if (uiTextIsAvailable() == 0 || glyph_capacity < 0 || line_capacity < 0 || maximum_width < 0 ||
        length < 0 || text == nullptr || layout == nullptr || maximum_lines < 1 ||
        (lines != nullptr && line_capacity == 0) || !style_valid(font_size, weight, italic) ||
        !std::isfinite(line_height) || line_height <= 0.0f || line_height > 4096.0f ||
        !std::isfinite(letter_spacing) || std::fabs(letter_spacing) > 1024.0f)
        return 0;
    // Needed for the starting metrics: a text that is empty or all breaks shapes nothing, yet
    // still reports an ascender.
    if (configureFace(0, font_size, weight, italic) != 1) return 0;

    LayoutWalk walk{};
    walk.glyphs = glyphs;
    // Without a buffer the walk may count up to kLayoutGlyphLimit; with one, the smaller of the
    // two applies.
    walk.glyph_capacity = glyphs == nullptr || glyph_capacity > kLayoutGlyphLimit - 1
                              ? kLayoutGlyphLimit
                              : glyph_capacity;
    walk.lines = lines;
    walk.line_capacity = line_capacity;
    walk.line_limit = maximum_lines < kLayoutLineLimit ? maximum_lines : kLayoutLineLimit;
    if (lines != nullptr && line_capacity < walk.line_limit) walk.line_limit = line_capacity;
    // A width of kUnlimitedTextWidth or more turns wrapping off, and only the text's own breaks
    // start lines.
    walk.width_limited = maximum_width < kUnlimitedTextWidth;
    walk.maximum_width = static_cast<float>(maximum_width);
    walk.letter_spacing = letter_spacing;
    float ascender = face_ascender(text_faces[0]);
    float descender = face_descender(text_faces[0]);

    std::int32_t offset = 0;
    while (offset < length && !walk.stopped) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        if (is_break(byte)) {
            // CR followed by LF is one break. A break at the end opens an empty line, so "a" and a
            // line feed make two lines.
            offset += (byte == '\r' && offset + 1 < length && text[offset + 1] == '\n') ? 2 : 1;
            walk.break_line();
            continue;
        }
        const bool blank = is_blank(byte);
        std::int32_t end = offset + 1;
        // Testing single bytes is enough: every byte of a multi-byte character is 0x80 or above,
        // hence neither blank nor break, and no character is split between tokens.
        while (end < length) {
            const auto next = static_cast<unsigned char>(text[end]);
            if (is_break(next) || is_blank(next) != blank) break;
            ++end;
        }
        std::int32_t count = 0;
        float token_ascender = 0.0f;
        float token_descender = 0.0f;
        const std::int32_t shaped = uiTextShapeUtf8(
            text + offset, end - offset, font_size, weight, italic, token_glyph_scratch,
            kTokenGlyphCapacity, &count, &token_ascender, &token_descender);
        // An answer of -1 is accepted: the scratch array is then full and count says how many
        // glyphs there were.
        if (shaped == 0 || count < 0) return 0;
        if (token_ascender > ascender) ascender = token_ascender;
        if (token_descender < descender) descender = token_descender;
        const bool too_many = count > kTokenGlyphCapacity;
        const std::int32_t usable = too_many ? kTokenGlyphCapacity : count;
        const float w = run_width(token_glyph_scratch, 0, usable, letter_spacing);
        const auto token_start = static_cast<std::uint32_t>(offset);
        // Moved on before wrapping, so the continue that drops a blank token does not meet it
        // again.
        offset = end;

        // With 80 on the line, a token of 30, no spacing and a limit of 100, 110 is too wide and
        // the line ends first.
        if (walk.current.glyph_count > 0 && walk.width_limited &&
            walk.current.width + letter_spacing + w > walk.maximum_width) {
            if (!walk.break_line()) break;
            // Blanks that would open a wrapped line are dropped: no glyphs and no width. Blanks
            // that still fit stay on their line and count in its width.
            if (blank) continue;
        }
        // A token wider than a whole line is broken between glyphs.
        if (walk.width_limited && w > walk.maximum_width) {
            for (std::int32_t i = 0; i < usable && !walk.stopped; ++i) {
                const UiShapedGlyph& glyph = token_glyph_scratch[i];
                // The first glyph of a line is placed even if it is too wide by itself, so each
                // pass makes progress.
                if (walk.current.glyph_count > 0 &&
                    walk.current.width + letter_spacing + glyph.x_advance > walk.maximum_width &&
                    !walk.break_line())
                    break;
                walk.place(glyph, token_start);
            }
        } else {
            for (std::int32_t i = 0; i < usable; ++i)
                if (!walk.place(token_glyph_scratch[i], token_start)) break;
        }
        // Only the first kTokenGlyphCapacity glyphs of the token were available, so the walk ends
        // rather than go on with a gap.
        if (too_many && !walk.stopped) {
            walk.stopped = true;
            walk.capacity_cut = true;
        }
    }

    walk.store_line();
    // True when the line array or kLayoutLineLimit allowed fewer lines than asked for; a stop then
    // counts as a capacity cut.
    const bool limited_lines = walk.line_limit < maximum_lines;
    UiTextLayout result{};
    // One glyph can be wider than the limit, so the reported width is capped.
    result.width =
        walk.width_limited && walk.widest > walk.maximum_width ? walk.maximum_width : walk.widest;
    result.height = static_cast<float>(walk.line) * line_height;
    // Falls back to 0.8 of the font size when the ascender is not positive. The baseline never
    // lies below the line height: an ascender of 15 in a line of 12 gives 12.
    const float top = ascender > 0.0f ? ascender : 0.8f * font_size;
    result.first_baseline = line_height < top ? line_height : top;
    result.ascender = ascender;
    result.descender = descender;
    result.line_count = walk.line;
    result.glyph_count = walk.glyph_total;
    result.cut = walk.stopped ? 1u : 0u;
    result.capacity_cut = walk.stopped && (walk.capacity_cut || limited_lines) ? 1u : 0u;
    *layout = result;
    return 1;
}

// In a width of 100, a line of 60 starts at 20 for alignment 1 and at 40 for 2. The negated tests
// also send NaN to 0, as they do a line that fills or exceeds the width.
float uiTextAlignedLineOrigin(float available_width, float line_width, std::int32_t alignment) {
    if (!(available_width > 0.0f) || !(line_width < available_width)) return 0.0f;
    if (alignment == 1) return (available_width - line_width) * 0.5f;
    if (alignment == 2) return available_width - line_width;
    return 0.0f;
}

// Shapes the whole text into glyphs, then keeps clusters from both ends while they fit around an
// ellipsis. The buffer must therefore hold the complete text, not just the shortened line. Answers
// 0 on failure, including text with a line break.
std::int32_t uiTextMiddleEllipsizeUtf8(const char* text, std::int32_t length, float font_size,
                                       std::int32_t weight, std::int32_t italic,
                                       float maximum_width, float letter_spacing,
                                       UiShapedGlyph* glyphs, std::int32_t glyph_capacity,
                                       UiTextLine* line) {
    if (text == nullptr || length < 0 || !(maximum_width > 0.0f) || glyphs == nullptr ||
        line == nullptr || glyph_capacity <= 0 || !std::isfinite(letter_spacing))
        return 0;
    for (std::int32_t i = 0; i < length; ++i)
        if (is_break(static_cast<unsigned char>(text[i]))) return 0;
    std::int32_t n = 0;
    float ascender = 0.0f;
    float descender = 0.0f;
    if (uiTextShapeUtf8(text, length, font_size, weight, italic, glyphs, glyph_capacity, &n,
                        &ascender, &descender) != 1 ||
        n < 1 || n > glyph_capacity)
        return 0;
    // The search treats glyph order as text order, so text whose clusters run backwards, as
    // right-to-left runs do, is refused.
    for (std::int32_t i = 1; i < n; ++i)
        if (glyphs[i].cluster < glyphs[i - 1].cluster) return 0;
    const float full = run_width(glyphs, 0, n, letter_spacing);
    if (full <= maximum_width) {
        *line = {0, n, full};
        return 1;
    }
    // A separate array, because the caller's buffer still holds the text. Clusters in it count
    // from the ellipsis string, not from the text.
    UiShapedGlyph ellipsis[8];
    std::int32_t ellipsis_count = 0;
    static constexpr char kEllipsis[] = "\xE2\x80\xA6";
    if (uiTextShapeUtf8(kEllipsis, 3, font_size, weight, italic, ellipsis, 8, &ellipsis_count,
                        &ascender, &descender) != 1 ||
        ellipsis_count < 1 || ellipsis_count > 8)
        return 0;
    float total = run_width(ellipsis, 0, ellipsis_count, letter_spacing);
    // Glyphs before lo and from hi on are kept; those between are dropped. Both ends move only by
    // whole clusters, so no character loses part of its glyphs.
    std::int32_t lo = 0;
    std::int32_t hi = n;
    float prefix_width = 0.0f;
    float suffix_width = 0.0f;
    while (lo < hi) {
        std::int32_t lo_next = lo + 1;
        while (lo_next < hi && glyphs[lo_next].cluster == glyphs[lo].cluster)
            ++lo_next;
        std::int32_t hi_next = hi - 1;
        while (hi_next > lo && glyphs[hi_next - 1].cluster == glyphs[hi - 1].cluster)
            --hi_next;
        // Each cluster added brings one more gap, hence the extra spacing on top of its own width.
        const float prefix_cost = letter_spacing + run_width(glyphs, lo, lo_next, letter_spacing);
        const float suffix_cost = letter_spacing + run_width(glyphs, hi_next, hi, letter_spacing);
        // The narrower side grows first, the prefix on a tie, which keeps the ellipsis near the
        // middle: at 10 against 6 the suffix is next.
        const bool prefix_first = prefix_width <= suffix_width;
        const float first_cost = prefix_first ? prefix_cost : suffix_cost;
        if (total + first_cost <= maximum_width) {
            total += first_cost;
            if (prefix_first) {
                prefix_width += first_cost;
                lo = lo_next;
            } else {
                suffix_width += first_cost;
                hi = hi_next;
            }
            continue;
        }
        // Only one cluster left between prefix and suffix: the other side is the same cluster.
        const bool one_left = lo_next >= hi;
        // When the narrower side's next cluster is too wide, a slimmer one on the other side may
        // still fit.
        const float second_cost = prefix_first ? suffix_cost : prefix_cost;
        if (one_left || total + second_cost > maximum_width) break;
        total += second_cost;
        if (prefix_first) {
            suffix_width += second_cost;
            hi = hi_next;
        } else {
            prefix_width += second_cost;
            lo = lo_next;
        }
    }
    const std::int32_t suffix_count = n - hi;
    const std::int32_t count = lo + ellipsis_count + suffix_count;
    // The result can outgrow the text: with ten glyphs in a buffer of ten, dropping one for a
    // two-glyph ellipsis needs eleven.
    if (count > glyph_capacity) return 0;
    // The suffix moves before the ellipsis is written, which could otherwise overwrite it, and the
    // ranges may overlap. With lo 3, hi 7 and one ellipsis glyph, it moves from 7 to 4.
    std::memmove(glyphs + lo + ellipsis_count, glyphs + hi,
                 static_cast<std::size_t>(suffix_count) * sizeof(UiShapedGlyph));
    std::memcpy(glyphs + lo, ellipsis,
                static_cast<std::size_t>(ellipsis_count) * sizeof(UiShapedGlyph));
    *line = {0, count, total};
    return 1;
}

// Takes text ended by a NUL and answers 1 on success. The four results are written only then.
std::int32_t uiTextMeasureUtf8(void* /*context*/, const char* text, float font_size,
                               float line_height, std::int32_t weight, std::int32_t italic,
                               std::int32_t maximum_width, std::int32_t maximum_lines,
                               float letter_spacing, float* width, float* height,
                               std::int32_t* line_count, float* first_baseline) {
    if (text == nullptr || width == nullptr || height == nullptr || line_count == nullptr ||
        first_baseline == nullptr)
        return 0;
    const std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(kMaxI32)) return 0;
    UiTextLayout layout{};
    if (uiTextLayoutUtf8(text, static_cast<std::int32_t>(length), font_size, line_height, weight,
                         italic, maximum_width, maximum_lines, letter_spacing, nullptr, 0, nullptr,
                         0, &layout) != 1)
        return 0;
    *width = layout.width;
    *height = layout.height;
    *line_count = layout.line_count;
    *first_baseline = layout.first_baseline;
    return 1;
}

// Answers 0 on success and 1 on failure, the reverse of the other functions here. The length comes
// with the request, so the text needs no NUL.
std::int32_t measureHostText(void* /*context*/,
                             const drav_entry_abi::RawTextMeasurementRequestV1* request,
                             drav_entry_abi::RawTextMeasurementResultV1* result) {
    // These bounds also make the unsigned-to-signed casts below exact.
    if (request == nullptr || result == nullptr || request->text == nullptr ||
        request->text_length > static_cast<std::uint32_t>(kLayoutGlyphLimit) ||
        request->weight < 1 || request->weight > 1000 || request->style > 1 ||
        request->maximum_lines < 1 || request->maximum_lines > 65535)
        return 1;
    UiTextLayout layout{};
    if (uiTextLayoutUtf8(request->text, static_cast<std::int32_t>(request->text_length),
                         request->font_size, request->line_height,
                         static_cast<std::int32_t>(request->weight),
                         static_cast<std::int32_t>(request->style), request->maximum_width,
                         static_cast<std::int32_t>(request->maximum_lines), request->letter_spacing,
                         nullptr, 0, nullptr, 0, &layout) != 1)
        return 1;
    // A cut text answers the limit it was cut against; an unlimited width has no such limit, so
    // the widest laid-out line stands.
    const bool width_limited = request->maximum_width < kUnlimitedTextWidth;
    result->width = layout.cut != 0 && width_limited ? static_cast<float>(request->maximum_width)
                                                     : layout.width;
    result->height = layout.height;
    result->line_count = static_cast<std::uint32_t>(layout.line_count);
    result->first_baseline = layout.first_baseline;
    return 0;
}

// Fills the caller's table with the measuring callback and answers the same pointer, or null for
// null. Nothing is allocated, and the table stays the caller's.
drav_entry_abi::HostTextMeasurementGroupV1* uiTextHostMeasurementApi(
    drav_entry_abi::HostTextMeasurementGroupV1* table) {
    if (table == nullptr) return nullptr;
    *table = {};
    table->header = {1, static_cast<std::uint32_t>(sizeof *table)};
    // measureHostText ignores its context, so null is enough.
    table->context = nullptr;
    table->measure_text = &measureHostText;
    return table;
}

}  // namespace drav_native

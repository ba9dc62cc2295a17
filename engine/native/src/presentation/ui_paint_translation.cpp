/*
 * Converts pulled UI commands from canvas units to framebuffer pixels and copies the strings they
 * name into the target head's ui_text view. translatePaint handles one command, passing texts to
 * applyText and images to applyImage, which both append through append_bytes. One
 * UiFontFamilyCache carried through the run lets neighbouring texts share a single copy of the
 * family name. measure_ui_payload counts the bytes of such a run beforehand, with the same
 * acceptance and family tests.
 */
#include "ui_paint_translation.h"

#include "drav_core/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace drav_native {
namespace {

using drav_entry_abi::RawUiCommandV1;
using drav_entry_abi::RawUiImageV1;
using drav_entry_abi::RawUiTextV1;

constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

// Finite and inside the i32 range, then rounded half away from zero.
bool to_pixel(double value, std::int32_t* out) {
    // Values out of range are refused, not clamped, so a bad coordinate fails its command. 14.5
    // gives 15 and -14.5 gives -15.
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) return false;
    const double rounded = std::round(value);
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return false;
    *out = drav_core::numeric::f64_to_i32_saturating(rounded);
    return true;
}

// Appends at the required length; the required length grows even when the bytes do not fit.
bool append_bytes(ApplicationFrameHead* target, const char* bytes, std::uint32_t n,
                  std::int32_t* offset) {
    BridgeView<char>& view = target->ui_text;
    const std::int64_t r = view.required;
    const std::int64_t count = n;
    // Refused before required changes, so required itself cannot pass the 32-bit limit.
    if (r < 0 || r > kI32Max - count) return false;
    view.required = static_cast<std::int32_t>(r + count);
    // With capacity 10 and required 8, appending 4 bytes raises required to 12 but fails because 8
    // > 6. count stays at 8, and later appends fail too because they start from 12, so the stored
    // bytes never have a gap.
    if (r > static_cast<std::int64_t>(view.capacity) - count || view.items == nullptr) return false;
    if (n > 0) std::memcpy(view.items + r, bytes, n);
    view.count = view.required;
    *offset = static_cast<std::int32_t>(r);
    return true;
}

// An empty text passes, an empty family name does not. Lengths are bounded here before bytes are
// read through them.
bool text_acceptable(const RawUiTextV1& text) {
    return text.text_length <= drav_entry_abi::kUiTextBytes && text.family_length >= 1 &&
           text.family_length <= drav_entry_abi::kUiFontFamilyBytes && text.alignment <= 2 &&
           text.overflow <= 2;
}

bool image_acceptable(const RawUiImageV1& image) {
    return image.locator_length >= 1 && image.locator_length <= drav_entry_abi::kLocatorBytes;
}

// Compares contents, so equal names held in different text records count as one family.
bool same_family(const char* cached, std::uint32_t cached_length, const RawUiTextV1& text) {
    return cached != nullptr && cached_length == text.family_length &&
           std::memcmp(cached, text.family, cached_length) == 0;
}

}  // namespace

// The content is appended first, then the family if it differs from the last one written. Families
// A, A, B, A store three names, as only the last is remembered. A false return can leave out
// partly filled and bytes already appended.
bool applyText(BridgeUiCommand* out, const UiPaintLists& lists, std::uint32_t text_index,
               ApplicationFrameHead* target, double scale, UiFontFamilyCache* cache) {
    if (text_index >= lists.text_count || lists.texts == nullptr) return false;
    const RawUiTextV1& text = lists.texts[text_index];
    if (!text_acceptable(text)) return false;
    if (!append_bytes(target, text.text, text.text_length, &out->content_offset)) return false;
    out->content_length = static_cast<std::int32_t>(text.text_length);
    if (same_family(cache->family, cache->length, text)) {
        out->family_offset = cache->offset;
    } else {
        if (!append_bytes(target, text.family, text.family_length, &out->family_offset))
            return false;
        // Points into the pulled record without copying, so that record must outlive the cache's
        // use. Set only after a successful append, so offset refers to bytes that are there.
        cache->family = text.family;
        cache->length = text.family_length;
        cache->offset = out->family_offset;
    }
    out->family_length = static_cast<std::int32_t>(text.family_length);
    out->font_size = static_cast<float>(static_cast<double>(text.font_size) * scale);
    out->line_height = static_cast<float>(static_cast<double>(text.line_height) * scale);
    out->letter_spacing = static_cast<float>(static_cast<double>(text.letter_spacing) * scale);
    out->weight = text.weight;
    out->italic = text.italic != 0 ? 1U : 0U;
    out->alignment = text.alignment;
    out->max_lines = text.max_lines;
    out->overflow = text.overflow;
    // Tested after narrowing, because a product that is finite as a double can be too large for a
    // float.
    return std::isfinite(out->font_size) && std::isfinite(out->line_height) &&
           std::isfinite(out->letter_spacing);
}

// The locator is appended for each command, without a cache, so two commands for one image store
// it twice.
bool applyImage(BridgeUiCommand* out, const UiPaintLists& lists, const RawUiCommandV1& source,
                ApplicationFrameHead* target, double scale) {
    if (source.index >= lists.image_count || lists.images == nullptr) return false;
    const RawUiImageV1& image = lists.images[source.index];
    if (!image_acceptable(image)) return false;
    if (!append_bytes(target, image.locator, image.locator_length, &out->content_offset))
        return false;
    out->content_length = static_cast<std::int32_t>(image.locator_length);
    std::memcpy(out->source_rect, source.source_rect, sizeof out->source_rect);
    out->first_value = static_cast<float>(static_cast<double>(source.first_value) * scale);
    return std::isfinite(out->first_value) && out->first_value >= 0.0F;
}

// Geometry is checked before the kind's own data, so a bad rectangle or clip fails before ui_text
// is touched. The cache must belong to the same target, since its offset points into that target's
// storage.
bool translatePaint(BridgeUiCommand* out, const UiPaintLists& lists, const RawUiCommandV1& source,
                    ApplicationFrameHead* target, double scale, double offset_x, double offset_y,
                    std::uint32_t viewport_width, std::uint32_t viewport_height,
                    UiFontFamilyCache* cache) {
    // Fields a kind does not use stay zero.
    std::memset(out, 0, sizeof *out);
    out->kind = source.kind;
    out->color = source.color;
    out->opacity = source.opacity;
    const double s = scale;
    const bool line = source.kind == drav_entry_abi::kUiLine;
    // Positions take scale and offset, sizes take scale alone. A line keeps its end point in
    // rect[2] and rect[3], so these take the offset as well. With scale 1.5 and offset_x 10, a
    // rect[2] of 4 becomes a width of 6, or a line end at 16.
    const double values[8] = {
        source.rect[0] * s + offset_x,
        source.rect[1] * s + offset_y,
        line ? source.rect[2] * s + offset_x : source.rect[2] * s,
        line ? source.rect[3] * s + offset_y : source.rect[3] * s,
        source.clip[0] * s + offset_x,
        source.clip[1] * s + offset_y,
        source.clip[2] * s,
        source.clip[3] * s,
    };
    std::int32_t* fields[8] = {&out->x,      &out->y,      &out->width,      &out->height,
                               &out->clip_x, &out->clip_y, &out->clip_width, &out->clip_height};
    for (int i = 0; i < 8; ++i)
        if (!to_pixel(values[i], fields[i])) return false;
    switch (source.kind) {
        case drav_entry_abi::kUiRectangle:
            out->first_value = static_cast<float>(static_cast<double>(source.first_value) * s);
            out->second_value = static_cast<float>(static_cast<double>(source.second_value) * s);
            return true;
        case drav_entry_abi::kUiLine:
            out->first_value = static_cast<float>(static_cast<double>(source.first_value) * s);
            return true;
        case drav_entry_abi::kUiText:
            return applyText(out, lists, source.index, target, s, cache);
        case drav_entry_abi::kUiTextPrewarm: {
            // The rectangle stands for the canvas the text scale is worked out from; the size
            // tests keep zero out of the divisions below.
            if (source.rect[0] != 0 || source.rect[1] != 0 || source.rect[2] <= 0 ||
                source.rect[3] <= 0)
                return false;
            // The smaller ratio fits the whole rectangle into the viewport. 1280 by 800 in a 1920
            // by 1080 viewport gives 1.5 and 1.35, so 1.35 is used and a font size of 20 becomes
            // 27.
            const double t = std::min(static_cast<double>(viewport_width) / source.rect[2],
                                      static_cast<double>(viewport_height) / source.rect[3]);
            // A zero viewport side gives 0 and is refused here.
            if (!std::isfinite(t) || !(t > 0.0)) return false;
            return applyText(out, lists, source.index, target, t, cache);
        }
        case drav_entry_abi::kUiImage:
        case drav_entry_abi::kUiImagePrewarm:
            return applyImage(out, lists, source, target, s);
        default:
            return false;
    }
}

// Checks indices, lengths and style codes but not coordinates or scaled values, so a measured
// command can still fail in translatePaint.
std::optional<std::int64_t> measure_ui_payload(const RawUiCommandV1* commands,
                                               std::uint32_t command_count,
                                               const UiPaintLists& lists) {
    std::int64_t total = 0;
    const char* last_family = nullptr;
    std::uint32_t last_length = 0;
    for (std::uint32_t i = 0; i < command_count; ++i) {
        const RawUiCommandV1& command = commands[i];
        switch (command.kind) {
            case drav_entry_abi::kUiRectangle:
            case drav_entry_abi::kUiLine:
                continue;
            case drav_entry_abi::kUiText:
            case drav_entry_abi::kUiTextPrewarm: {
                if (command.index >= lists.text_count || lists.texts == nullptr)
                    return std::nullopt;
                const RawUiTextV1& text = lists.texts[command.index];
                if (!text_acceptable(text)) return std::nullopt;
                total += text.text_length;
                // Same rule as the cache in applyText. Texts of 5 and 7 bytes sharing one 6-byte
                // family total 18.
                if (!same_family(last_family, last_length, text)) total += text.family_length;
                last_family = text.family;
                last_length = text.family_length;
                break;
            }
            case drav_entry_abi::kUiImage:
            case drav_entry_abi::kUiImagePrewarm: {
                if (command.index >= lists.image_count || lists.images == nullptr)
                    return std::nullopt;
                const RawUiImageV1& image = lists.images[command.index];
                if (!image_acceptable(image)) return std::nullopt;
                total += image.locator_length;
                break;
            }
            default:
                return std::nullopt;
        }
        // Tested after each text or image, so the 64-bit sum stays far from overflow however many
        // commands there are.
        if (total > kI32Max) return std::nullopt;
    }
    return total;
}

}  // namespace drav_native

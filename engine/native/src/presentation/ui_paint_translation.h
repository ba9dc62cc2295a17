#pragma once
// The product paints on a canvas of its own size; the host draws in framebuffer pixels. This turns
// each pulled UI command into a bridge UI command: coordinates scaled, offset and rounded to
// pixels, text style and shape parameters scaled, and the text, family name or image path copied
// into the target's UI text storage so the UI renderer needs nothing of the product's records.
// Only the target head's UI text view is written. Main thread only; nothing allocates.

#include "renderer/render_bridge.h"

#include <cstdint>
#include <optional>

namespace drav_native {

// The texts and images a command's index refers to; world-UI panels have no images.
struct UiPaintLists {
    const drav_entry_abi::RawUiTextV1* texts;
    std::uint32_t text_count;
    const drav_entry_abi::RawUiImageV1* images;
    std::uint32_t image_count;
};

// The family name written last in one translation run, where it was written.
struct UiFontFamilyCache {
    const char* family;  // inside its pull UI text record; null when empty
    std::uint32_t length;
    std::int32_t offset;
};

bool translatePaint(BridgeUiCommand* out, const UiPaintLists& lists,
                    const drav_entry_abi::RawUiCommandV1& source, ApplicationFrameHead* target,
                    double scale, double offset_x, double offset_y, std::uint32_t viewport_width,
                    std::uint32_t viewport_height, UiFontFamilyCache* cache);
bool applyText(BridgeUiCommand* out, const UiPaintLists& lists, std::uint32_t text_index,
               ApplicationFrameHead* target, double scale, UiFontFamilyCache* cache);
bool applyImage(BridgeUiCommand* out, const UiPaintLists& lists,
                const drav_entry_abi::RawUiCommandV1& source, ApplicationFrameHead* target,
                double scale);

// The bytes a translation of `commands` copies when it starts with an empty cache on an empty
// text view; nullopt when a command cannot be translated or the total passes 2,147,483,647.
std::optional<std::int64_t> measure_ui_payload(const drav_entry_abi::RawUiCommandV1* commands,
                                               std::uint32_t command_count,
                                               const UiPaintLists& lists);

}  // namespace drav_native

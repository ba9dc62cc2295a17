#include "ui_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace drav_native {

namespace {

FT_Library library = nullptr;
FT_Face primary = nullptr;
FT_Face fallbacks[kMaxFallbackFonts] = {};
std::int32_t fallback_count = 0;

}  // namespace

void uiTextShutdown() {
    for (std::int32_t i = 0; i < fallback_count; ++i) {
        FT_Done_Face(fallbacks[i]);
        fallbacks[i] = nullptr;
    }
    fallback_count = 0;
    if (primary != nullptr) FT_Done_Face(primary);
    primary = nullptr;
    if (library != nullptr) FT_Done_FreeType(library);
    library = nullptr;
}

std::int32_t uiTextInitialize(const char* primary_font_path) {
    uiTextShutdown();
    if (primary_font_path == nullptr || FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        return 0;
    }
    if (FT_New_Face(library, primary_font_path, 0, &primary) != 0) {
        primary = nullptr;
        uiTextShutdown();
        return 0;
    }
    return 1;
}

std::int32_t uiTextRegisterFallbackFont(const char* font_path) {
    if (library == nullptr || primary == nullptr || font_path == nullptr ||
        fallback_count == kMaxFallbackFonts)
        return -1;
    FT_Face face = nullptr;
    if (FT_New_Face(library, font_path, 0, &face) != 0) return -1;
    fallbacks[fallback_count++] = face;
    return fallback_count;
}

std::int32_t uiTextOpenFaceCount() {
    return (primary != nullptr ? 1 : 0) + fallback_count;
}

}  // namespace drav_native

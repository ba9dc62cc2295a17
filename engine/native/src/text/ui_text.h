#pragma once
// The UI text faces: the primary font and the registered fallbacks, opened with FreeType. Shaping
// and layout arrive with the UI renderer; for now the faces prove the fonts load. Main thread only.

#include <cstdint>

namespace drav_native {

inline constexpr std::int32_t kMaxFallbackFonts = 8;

// 1 when the primary face opened (a second call replaces the faces), else 0.
std::int32_t uiTextInitialize(const char* primary_font_path);
// The fallback's index (1, 2, ...) or -1 (no primary face, a face that does not open, or full).
std::int32_t uiTextRegisterFallbackFont(const char* font_path);
void uiTextShutdown();
// Faces open now: the primary one and the fallbacks.
std::int32_t uiTextOpenFaceCount();

}  // namespace drav_native

// Every sign beyond ASCII that the front end and the match overlay write has a glyph in one of
// the packaged font faces, so no menu or banner text falls back to a missing-glyph box.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(InterfaceGlyphs, EveryNonAsciiSignOfTheCopyHasAGlyphInAPackagedFace) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const std::vector<std::string> faces{"InterVariable.ttf", "NotoSansArabicVariable.ttf",
                                         "NotoSansSymbols2-Regular.ttf"};
    std::vector<FT_Face> opened;
    for (const auto& name : faces) {
        FT_Face face = nullptr;
        const std::string path = std::string(DRAV_PACKAGE_DIR) + "/assets/fonts/" + name;
        ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
        opened.push_back(face);
    }
    // Bullet, ellipsis, em dash, minus, degree, middle dot, arrow, the two angle quotes and
    // sharp s.
    const char32_t signs[] = {0x2022, 0x2026, 0x2014, 0x2212, 0x00B0,
                              0x00B7, 0x2192, 0x2039, 0x203A, 0x00DF};
    for (const char32_t sign : signs) {
        bool found = false;
        for (FT_Face face : opened)
            found = found || FT_Get_Char_Index(face, sign) != 0;
        EXPECT_TRUE(found) << "U+" << std::hex << static_cast<std::uint32_t>(sign);
    }
    // A sign no packaged face draws is reported as missing (the check can fail).
    bool private_use = false;
    for (FT_Face face : opened)
        private_use = private_use || FT_Get_Char_Index(face, 0xF8FF) != 0;
    EXPECT_FALSE(private_use);
    for (FT_Face face : opened)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace

// The one-line labels of the menus fit their boxes in the packaged interface face: measured
// with FreeType at the size the label is drawn, a label wider than its box loses its last words
// on screen ("LIVE MATCH  //  NO" for "LIVE MATCH  //  NO PAUSE").

#include "drav_game_product/frontend/archive.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_presentation/store.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

using drav_game_product::frontend::FrontendArenaScene;
using drav_game_product::frontend::FrontendScreen;
using drav_game_product::frontend::GameFrontend;

// Heavier weights than the face's default instance draw wider; this share covers weight 600.
constexpr double kWeightAllowance = 1.06;

struct Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Face() {
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        const std::string path = std::string(DRAV_PACKAGE_DIR) + "/assets/fonts/InterVariable.ttf";
        EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
    }
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }

    // The pen advance of the text at `size` pixels with `tracking` between glyphs.
    double width(std::string_view text, float size, float tracking) {
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64.0f), 72, 72);
        double pen = 0.0;
        std::size_t glyphs = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
            for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
                code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += length;
            if (FT_Load_Char(face, code, FT_LOAD_NO_HINTING) != 0) continue;
            pen += face->glyph->advance.x / 64.0;
            ++glyphs;
        }
        return pen + (glyphs > 1 ? tracking * static_cast<double>(glyphs - 1) : 0.0);
    }
};

struct Frame {
    drav_presentation::PresentationStore store{{64, 512, 256, 8}};
    std::expected<drav_presentation::PresentationDraft, drav_presentation::BeginError> draft =
        store.begin(2048, 1152, 1.0f);
};

// Every text of the keys given, drawn on one line, fits its box.
void expect_labels_fit(Face& face, const drav_presentation::UiPaintList& list,
                       std::initializer_list<std::uint64_t> keys) {
    for (const auto& command : list.commands()) {
        if (command.kind != drav_presentation::UiPaintKind::Text) continue;
        if (std::find(keys.begin(), keys.end(), command.base.key) == keys.end()) continue;
        const auto& content = list.texts()[command.text_index];
        const std::string text(content.text.as_str());
        SCOPED_TRACE(text);
        ASSERT_EQ(content.style.max_lines, 1);
        const double drawn = face.width(text, content.style.size, content.style.tracking) *
                             (content.style.weight > 500 ? kWeightAllowance : 1.0);
        EXPECT_LE(drawn, command.base.rect.width) << "key " << command.base.key;
    }
}

TEST(InterfaceFit, TheSystemMenuBadgeHoldsItsWholeText) {
    Face face;
    ASSERT_NE(face.face, nullptr);
    GameFrontend f;
    f.set_screen(FrontendScreen::SystemMenu);
    Frame frame;
    ASSERT_TRUE(f.publish(*frame.draft, nullptr, FrontendArenaScene{}).is_accepted());
    expect_labels_fit(face, frame.draft->ui(), {6004, 6200, 6201, 6202, 6203});
    // A label far wider than its box is caught.
    EXPECT_GT(face.width("LIVE MATCH  //  NO PAUSE", 12.0f, 0.2f), 162.0);
}

TEST(InterfaceFit, EveryArchiveFocusTagHoldsItsTitle) {
    Face face;
    ASSERT_NE(face.face, nullptr);
    for (std::size_t subject = 0; subject < drav_game_product::frontend::archive::kSubjectCount;
         ++subject) {
        const auto& s = drav_game_product::frontend::archive::subjects()[subject];
        for (std::size_t focus = 0; focus < s.focuses.size(); ++focus) {
            SCOPED_TRACE(std::string(s.id) + " focus " + std::to_string(focus));
            GameFrontend f;
            ASSERT_TRUE(f.open_archive_scenario(subject, focus, 0, false));
            Frame frame;
            ASSERT_TRUE(f.publish(*frame.draft, nullptr, FrontendArenaScene{}).is_accepted());
            expect_labels_fit(face, frame.draft->ui(), {7112});
        }
    }
}

}  // namespace

// The one-line labels of the menus fit their boxes in the packaged interface face: measured
// with FreeType at the size the label is drawn, a label wider than its box loses its last words
// on screen ("LIVE MATCH  //  NO" for "LIVE MATCH  //  NO PAUSE").

#include "drav_game_product/arena_catalogue.h"
#include "drav_game_product/frontend/archive.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_game_product/match_ui/lobby.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/scoreboard.h"
#include "drav_presentation/store.h"
#include "hud_test_support.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using drav_game_product::frontend::FrontendArenaScene;
using drav_game_product::frontend::FrontendScreen;
using drav_game_product::frontend::GameFrontend;

// The window sizes a label must fit at: the canvas drawn into a 960 x 540, a 1280 x 720, a
// 1920 x 1080 and a 2048 x 1152 window. The smaller the window, the more the whole pixel size
// above the drawn size widens a text against its box (a sixth at 960 x 540).
constexpr double kScales[] = {960.0 / 2048.0, 1280.0 / 2048.0, 1920.0 / 2048.0, 1.0};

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

    // The pen advance of the text, in canvas units, as the desktop host lays it out in a window
    // `scale` times the canvas: the face's weight and optical size set to the drawn size, the
    // glyphs at the whole pixel size above it, `tracking` between glyphs.
    double width(std::string_view text, float size, float tracking, int weight, double scale) {
        const double drawn = size * scale;
        FT_MM_Var* axes = nullptr;
        if (FT_Get_MM_Var(face, &axes) == 0) {
            FT_Fixed coords[16] = {};
            const FT_UInt count = std::min<FT_UInt>(axes->num_axis, 16);
            for (FT_UInt i = 0; i < count; ++i) {
                const FT_Var_Axis& axis = axes->axis[i];
                FT_Fixed value = axis.def;
                if (axis.tag == FT_MAKE_TAG('w', 'g', 'h', 't')) value = weight * 65536;
                if (axis.tag == FT_MAKE_TAG('o', 'p', 's', 'z'))
                    value = static_cast<FT_Fixed>(std::nearbyint(drawn * 65536.0));
                coords[i] = std::clamp(value, axis.minimum, axis.maximum);
            }
            EXPECT_EQ(FT_Set_Var_Design_Coordinates(face, count, coords), 0);
            FT_Done_MM_Var(library, axes);
        }
        EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::ceil(drawn))), 0);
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
        const double spacing = glyphs > 1 ? tracking * scale * static_cast<double>(glyphs - 1) : 0;
        return (pen + spacing) / scale;
    }
};

struct Frame {
    drav_presentation::PresentationStore store{{64, 512, 256, 8}};
    std::expected<drav_presentation::PresentationDraft, drav_presentation::BeginError> draft =
        store.begin(2048, 1152, 1.0f);
};

// The text of a command, drawn on one line, fits its box at every window size.
void expect_fits(Face& face, const drav_presentation::UiPaintCommand& command,
                 const drav_presentation::UiTextContent& content) {
    const std::string text(content.text.as_str());
    SCOPED_TRACE(text);
    for (const double scale : kScales) {
        const double drawn = face.width(text, content.style.size, content.style.tracking,
                                        content.style.weight, scale);
        EXPECT_LE(drawn, command.base.rect.width)
            << "key " << command.base.key << " at scale " << scale;
    }
}

// Every text of the keys given, drawn on one line, fits its box; returns how many were measured.
std::size_t expect_labels_fit(Face& face, const drav_presentation::UiPaintList& list,
                              std::initializer_list<std::uint64_t> keys) {
    std::size_t measured = 0;
    for (const auto& command : list.commands()) {
        if (command.kind != drav_presentation::UiPaintKind::Text) continue;
        if (std::find(keys.begin(), keys.end(), command.base.key) == keys.end()) continue;
        const auto& content = list.texts()[command.text_index];
        ++measured;
        EXPECT_EQ(content.style.max_lines, 1) << "key " << command.base.key;
        expect_fits(face, command, content);
    }
    return measured;
}

// Every one-line text without an ellipsis fits its box: a label that does not loses its last
// words. Returns how many were measured.
std::size_t expect_every_label_fits(Face& face, const drav_presentation::UiPaintList& list) {
    std::size_t measured = 0;
    for (const auto& command : list.commands()) {
        if (command.kind != drav_presentation::UiPaintKind::Text) continue;
        const auto& content = list.texts()[command.text_index];
        if (content.style.max_lines != 1 || content.style.overflow != 0 ||
            content.text.as_str().empty())
            continue;
        ++measured;
        expect_fits(face, command, content);
    }
    return measured;
}

TEST(InterfaceFit, TheSystemMenuBadgeHoldsItsWholeText) {
    Face face;
    ASSERT_NE(face.face, nullptr);
    GameFrontend f;
    f.set_screen(FrontendScreen::SystemMenu);
    Frame frame;
    ASSERT_TRUE(f.publish(*frame.draft, nullptr, FrontendArenaScene{}).is_accepted());
    EXPECT_EQ(expect_labels_fit(face, frame.draft->ui(), {6004, 6200, 6201, 6202, 6203}), 5u);
    // The measure itself: in a 1280 x 720 window the badge's text is wider than the box it was
    // cut in (178 wide, 162 inside its padding) and narrower than the whole menu column.
    const double badge = face.width("LIVE MATCH  //  NO PAUSE", 12.0f, 0.0f, 400, kScales[1]);
    EXPECT_GT(badge, 162.0);
    EXPECT_LT(badge, 488.0);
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
            EXPECT_EQ(expect_labels_fit(face, frame.draft->ui(), {7112}), 1u);
        }
    }
}

TEST(InterfaceFit, EveryOneLineLabelOfTheMenuScreensFits) {
    Face face;
    ASSERT_NE(face.face, nullptr);
    for (const FrontendScreen screen :
         {FrontendScreen::Title, FrontendScreen::LanServers, FrontendScreen::DirectConnect,
          FrontendScreen::Settings, FrontendScreen::SystemMenu}) {
        SCOPED_TRACE(std::string(drav_game_product::frontend::screen_name(screen)));
        GameFrontend f;
        f.set_screen(screen);
        Frame frame;
        ASSERT_TRUE(f.publish(*frame.draft, nullptr, FrontendArenaScene{}).is_accepted());
        EXPECT_GT(expect_every_label_fits(face, frame.draft->ui()), 0u);
    }
}

// Each of the ten settings screens: the controller's hints did not fit their narrow rows.
TEST(InterfaceFit, EveryOneLineLabelOfTheSettingsScreensFits) {
    Face face;
    ASSERT_NE(face.face, nullptr);
    using drav_game_product::settings::SettingsScreen;
    for (std::uint8_t screen = 0; screen < drav_game_product::settings::kSettingsScreenCount;
         ++screen) {
        SCOPED_TRACE("settings screen " + std::to_string(screen));
        GameFrontend f;
        f.open_settings({}, {}, false);
        f.settings_menu.enter(static_cast<SettingsScreen>(screen));
        Frame frame;
        ASSERT_TRUE(f.publish(*frame.draft, nullptr, FrontendArenaScene{}).is_accepted());
        EXPECT_GT(expect_every_label_fits(face, frame.draft->ui()), 0u);
    }
}

// The arena ids of the package's map catalogue, in its order, read as the game reads it.
std::vector<std::string> packaged_arena_ids() {
    const std::string path = std::string(DRAV_PACKAGE_DIR) + "/MapCatalogue.json";
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const auto catalogue = drav_game_product::GameArenaCatalogue::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), path);
    EXPECT_TRUE(catalogue.has_value()) << path;
    std::vector<std::string> ids;
    if (catalogue)
        for (const auto& entry : catalogue->entries())
            ids.push_back(entry.arena_id);
    return ids;
}

// The title's map selector and menu rows with each packaged map chosen: the selector lost its
// "OF 7" ("MAP // RIFT CRUCIBLE // 1").
TEST(InterfaceFit, TheTitleMapSelectorHoldsEveryMapsName) {
    Face face;
    ASSERT_NE(face.face, nullptr);
    const std::vector<std::string> ids = packaged_arena_ids();
    ASSERT_GE(ids.size(), 2u);
    GameFrontend f;
    for (const std::string& arena : ids)
        f.arenas.push_back({arena, {}});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        f.map_request = i;
        Frame frame;
        ASSERT_TRUE(f.publish(*frame.draft, nullptr, FrontendArenaScene{}).is_accepted());
        EXPECT_EQ(
            expect_labels_fit(face, frame.draft->ui(),
                              {6030, 6031, 6032, 6200, 6201, 6202, 6203, 6204, 6205, 6206, 6207}),
            11u);
    }
}

// The lobby's header, ready bar and team button: "T  SWITCH TEAM" lost its last word in a
// 960 x 540 window.
TEST(InterfaceFit, TheLobbyLabelsFitTheirBoxes) {
    Face face;
    ASSERT_NE(face.face, nullptr);
    drav_game_product::match_ui::MatchUi ui;
    ui.viewer_known = true;
    ui.viewer_player = 0;
    ui.lobby_state = hud_test::lobby(
        {{1, true, false}, {1, false}, {1, false}, {2, false}, {2, false}, {2, false}},
        drav_protocol::LobbyPhase::Lobby, 54'000, drav_protocol::LobbyIntermissionState::Waiting,
        "rift-crucible");
    for (const std::uint8_t control : {0, 1}) {
        ui.selected_lobby_control = control;
        auto list = hud_test::fresh_list();
        ASSERT_TRUE(
            drav_game_product::match_ui::lobby::publish_lobby_screen(list, ui).is_accepted());
        EXPECT_EQ(expect_labels_fit(
                      face, list,
                      {100003, 100005, 100007, 100008, 100009, 100010, 100701, 100703, 100704}),
                  9u);
        EXPECT_GT(expect_every_label_fits(face, list), 9u);
    }
}

// The live scoreboard and the after-action report of a full 12-against-12 match, at each of the
// report's reveal stages and for each way a match is won.
TEST(InterfaceFit, TheScoreboardsLabelsFitTheirBoxes) {
    Face face;
    ASSERT_NE(face.face, nullptr);
    namespace mu = drav_game_product::match_ui;
    std::vector<hud_test::Slot> slots;
    std::vector<drav_protocol::ReplicatedShip> ships;
    for (std::uint8_t player = 0; player < 24; ++player) {
        slots.emplace_back(player < 12 ? 1 : 2, player % 5 == 0, true,
                           player % 2 == 0 ? "Peregrine" : "");
        auto fields = hud_test::ship(player).fields();
        fields.counter_k = 99;
        fields.counter_d = 99;
        fields.counter_f = 99;
        fields.counter_p = 9'999;
        ships.push_back(hud_test::ship(fields));
    }
    mu::MatchUi ui;
    ui.viewer_known = true;
    ui.viewer_player = 0;
    ui.lobby_state = hud_test::lobby(slots, drav_protocol::LobbyPhase::Playing, 61'000);
    ui.world_frame = hud_test::world(ships);
    auto match = hud_test::match_header();
    match.team_a_score = -9'999;
    match.team_b_score = 9'999;
    ui.strategic_state = hud_test::strategic({}, {}, {}, match);
    auto live = hud_test::fresh_list();
    ASSERT_TRUE(mu::scoreboard::publish(ui, live, false).is_accepted());
    EXPECT_GT(expect_every_label_fits(face, live), 20u);
    // An arena for the timeout's deciding standing, its longest name with four-digit counts.
    arena_data::PreparedArenaData arena;
    hud_test::place_hangars(arena, 0, 1);
    ui.arena = &arena;
    for (const std::uint8_t reason : {0, 1, 2}) {
        for (const std::uint8_t stage : {1, 2, 3}) {
            SCOPED_TRACE("reason " + std::to_string(reason) + " stage " + std::to_string(stage));
            match.winner = 1;
            match.victory_reason = reason;
            ui.frozen_strategic_state = hud_test::strategic({}, {}, {}, match);
            if (reason == 2) {
                auto decided = match;
                decided.hangars[0].health = 3000;
                decided.hangars[1].health = 2999;
                decided.hangars[1].owner = 1;  // both held by team A: 6000 against 0
                ui.frozen_strategic_state = hud_test::strategic({}, {}, {}, decided);
            }
            ui.result_reveal_stage = stage;
            auto result = hud_test::fresh_list();
            ASSERT_TRUE(mu::scoreboard::publish(ui, result, true).is_accepted());
            EXPECT_GT(expect_every_label_fits(face, result), 5u);
            EXPECT_EQ(hud_test::text_of(result, 200023),
                      reason == 2 ? "DECIDED ON HANGAR HULL // 5999 : 0" : "<none>");
        }
    }
}

}  // namespace

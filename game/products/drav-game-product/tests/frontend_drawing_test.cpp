/*
 * Publishes the front end into a presentation draft and checks what was pushed: ship meshes,
 * rectangles and texts, looked up by their numeric keys. A test sets state on a `GameFrontend`,
 * calls `publish` with an optional ship and an arena scene, and reads the commands back through
 * `Frame`. Meshes go in before the interface, so a refused interface command can leave them
 * behind. The official screen takes another path: its retained document is described once and its
 * stored paint is published again. The remaining tests cover the text helpers for recordings and
 * arena names.
 */
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_game_product/frontend/rendering.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace frontend_drawing_test {

namespace {

using drav_game_product::frontend::FrontendArenaScene;
using drav_game_product::frontend::FrontendScreen;
using drav_game_product::frontend::GameFrontend;
using drav_game_product::frontend::TitleShotRecord;
using drav_presentation::PixelRect;
using drav_presentation::PresentationStore;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintCommand;
using drav_presentation::UiPaintList;
namespace rendering = drav_game_product::frontend::rendering;

// Admission takes only "vu-r2-zozerarari", so every prepared ship here is that one.
drav_ship_data::PreparedShip ship(bool cannon) {
    // The cannon is removed before sealing, so the seal belongs to the manifest that `prepare`
    // gets to see.
    ship_test::J manifest = ship_test::fixture_manifest();
    if (!cannon) ship_test::remove_cannon(manifest);
    auto prepared = drav_ship_data::prepare(ship_test::seal(manifest));
    // ADD_FAILURE records the failure but does not return, as a function with a result cannot use
    // ASSERT; `value()` is reached in either case.
    if (!prepared) ADD_FAILURE() << "the fixture ship stays admissible";
    return std::move(prepared).value();
}

// Holds a store and one open draft of 2048 by 1152. `store` must stay declared before `draft`,
// whose initialiser calls it. A draft refuses a key it already holds, so publishing again takes a
// new `Frame`.
struct Frame {
    PresentationStore store{{64, 512, 256, 8}};
    std::expected<drav_presentation::PresentationDraft, drav_presentation::BeginError> draft =
        store.begin(2048, 1152, 1.0f);
    UiPaintList& ui() { return draft->ui(); }

    // Returns the first command with this key, or null, which the tests use to state that
    // something was not drawn.
    const UiPaintCommand* find(std::uint64_t key) {
        for (const auto& c : ui().commands()) {
            if (c.base.key == key) return &c;
        }
        return nullptr;
    }
    std::string text(std::uint64_t key) {
        const auto* c = find(key);
        if (c == nullptr || c->kind != drav_presentation::UiPaintKind::Text) return "<none>";
        return std::string(ui().texts()[c->text_index].text.as_str());
    }
    std::size_t meshes() { return draft->frame().meshes.size(); }
};

// The arena id is turned into the names on screen, "Rift Crucible" in the match row and "RIFT
// CRUCIBLE" in the map selector.
FrontendArenaScene scene() {
    FrontendArenaScene s;
    s.arena_id = "rift-crucible";
    return s;
}

void give_shot_record(GameFrontend& f) {
    TitleShotRecord record;
    // The hull mesh must appear at exactly this position, so the record and not the ship's own
    // data decides where the ship is drawn.
    record.ship = {-100.0f, 0.0f, 50.0f};
    record.ship_shown = true;
    f.title_cinematic.shot_record = record;
}

TEST(FrontendDrawing, InMatchPushesNothing) {
    GameFrontend f;
    f.set_screen(FrontendScreen::InMatch);
    Frame frame;
    // A ship is passed although none may be drawn, so the empty result comes from the screen and
    // not from a missing ship.
    const auto s = ship(true);
    EXPECT_TRUE(f.publish(*frame.draft, &s, scene()).is_accepted());
    EXPECT_TRUE(frame.ui().commands().empty());
    EXPECT_EQ(frame.meshes(), 0u);
}

TEST(FrontendDrawing, AShipWithoutCannonGivesTheHullAndTheRestOfTheFrame) {
    GameFrontend f;
    give_shot_record(f);
    Frame frame;
    const auto hull_only = ship(false);
    ASSERT_TRUE(f.publish(*frame.draft, &hull_only, scene()).is_accepted());
    // The missing cannon costs only its own mesh; the hull and the title's texts below are still
    // published.
    ASSERT_EQ(frame.meshes(), 1u);
    const auto& hull = frame.draft->frame().meshes[0];
    EXPECT_EQ(hull.id.get(), 0xB000000000000001ull);
    EXPECT_EQ(hull.asset.as_str(), "models/ship/vu-r2-zozerarari/ship.glb");
    EXPECT_EQ(hull.position, (drav_presentation::Vec3{-100.0f, 0.0f, 50.0f}));
    EXPECT_EQ(hull.visible, 1);
    EXPECT_EQ(hull.render_class, 5u);
    EXPECT_EQ(frame.text(6002), "DRAVMARK");
    EXPECT_NE(frame.find(6302), nullptr);
}

TEST(FrontendDrawing, AShipWithACannonGivesBothMeshes) {
    GameFrontend f;
    give_shot_record(f);
    Frame frame;
    const auto armed = ship(true);
    ASSERT_TRUE(f.publish(*frame.draft, &armed, scene()).is_accepted());
    ASSERT_EQ(frame.meshes(), 2u);
    // The cannon's id follows the hull's, ending in 2 where the hull's ends in 1, and it is pushed
    // second.
    EXPECT_EQ(frame.draft->frame().meshes[1].id.get(), 0xB000000000000002ull);
}

TEST(FrontendDrawing, ADuplicateTitleKeyStopsAfterTheShip) {
    GameFrontend f;
    give_shot_record(f);
    Frame frame;
    // Takes key 6002 in advance, the one the title "DRAVMARK" uses, so that `publish` meets a
    // duplicate when it gets there.
    ASSERT_TRUE(frame.ui()
                    .push_ui_rectangle({{0, 0, 1, 1}, {0, 0, 2048, 1152}, 6002, 0, 1.0f}, 0, 0)
                    .is_accepted());
    const auto armed = ship(true);
    EXPECT_EQ(f.publish(*frame.draft, &armed, scene()), PushOutcome::duplicate());
    // Nothing is rolled back: both meshes were pushed before the title failed and stay in the
    // draft, while the interface list still holds just the rectangle from above.
    EXPECT_EQ(frame.meshes(), 2u);
    EXPECT_EQ(frame.ui().commands().size(), 1u);
}

TEST(FrontendDrawing, TitleLabelsAndTheMapSelector) {
    GameFrontend f;
    Frame frame;
    ASSERT_TRUE(f.publish(*frame.draft, nullptr, scene()).is_accepted());
    // Menu rows share a key scheme: 6200 plus the row is the label and 6100 plus the row is the
    // rectangle behind it, so row 7 uses 6207 and 6107.
    EXPECT_EQ(frame.text(6200), "QUICK WAR // Rift Crucible // 1 MAP");
    EXPECT_EQ(frame.text(6201), "TEAM SIZE // 6V6 // 12 COMBATANTS");
    EXPECT_EQ(frame.text(6207), "QUIT TO DESKTOP");
    EXPECT_EQ(frame.text(6031), "MAP // RIFT CRUCIBLE // 1 OF 1");
    EXPECT_EQ(frame.text(6030), "< PREVIOUS MAP");
    EXPECT_EQ(frame.find(6001)->base.rect, (PixelRect{32, 116, 560, 500}));
    // The panel has a second command under its own key with one high bit added, which keeps the
    // two keys distinct within the list.
    EXPECT_EQ(frame.find(6001 | 0x0800000000000000ull)->base.color, 0x4F6C81FFu);
    // Rows are inset by 16 on both sides of the panel: 32 + 16 = 48 and 560 - 2 * 16 = 528.
    EXPECT_EQ(frame.find(6100)->base.rect, (PixelRect{48, 184, 528, 44}));
    EXPECT_EQ(frame.find(6100)->base.color, 0x49E7C0FFu);  // row 0 selected
    EXPECT_EQ(frame.find(6101)->base.color, 0x00000000u);
    EXPECT_EQ(frame.text(6300), "SELECT A DEPLOYMENT MODE");
    // The status line starts 12 under the panel, whose bottom edge is at 116 + 500 = 616.
    EXPECT_EQ(frame.find(6300)->base.rect, (PixelRect{32, 628, 720, 42}));
}

TEST(FrontendDrawing, TheQuitRowsAreRed) {
    GameFrontend f;
    f.selected_option = 7;
    Frame title;
    ASSERT_TRUE(f.publish(*title.draft, nullptr, scene()).is_accepted());
    EXPECT_EQ(title.find(6107)->base.color, 0xFF5B6CFFu);
    EXPECT_EQ(title.find(6207)->base.color, 0xFFFFFFFFu);
    f.set_screen(FrontendScreen::SystemMenu);
    // Selected or not, the quit row is red, unlike ordinary rows, which have a fully transparent
    // fill until they are selected.
    for (std::size_t selected : {0u, 3u}) {
        f.selected_option = selected;
        Frame menu;
        ASSERT_TRUE(f.publish(*menu.draft, nullptr, scene()).is_accepted());
        EXPECT_EQ(menu.find(6103)->base.color, 0xFF5B6CFFu);
        EXPECT_EQ(menu.find(6203)->base.color, 0xFFFFFFFFu);
        EXPECT_EQ(menu.text(6203), "QUIT TO DESKTOP");
    }
}

TEST(FrontendDrawing, LoadingEnvironmentWhileTheTitleArenaIsNotResident) {
    GameFrontend f;
    f.title_cinematic.title_residency_ready = false;
    // While the arena is loading this message must not show: the loading text takes its place
    // under the same key, in its own colour.
    f.status_line = "QUICK WAR UNAVAILABLE // NO ADMITTED ARENA";
    Frame frame;
    ASSERT_TRUE(f.publish(*frame.draft, nullptr, scene()).is_accepted());
    EXPECT_EQ(frame.text(6300), "LOADING ENVIRONMENT");
    EXPECT_EQ(frame.find(6300)->base.color, 0x5ce88fffu);
}

TEST(FrontendDrawing, LanListWithoutServersHasThreeRows) {
    GameFrontend f;
    f.set_screen(FrontendScreen::LanServers);
    Frame frame;
    ASSERT_TRUE(f.publish(*frame.draft, nullptr, scene()).is_accepted());
    EXPECT_EQ(frame.text(6200), "HOST LAN WAR // 6 PER TEAM");
    EXPECT_EQ(frame.text(6201), "REFRESH LAN DIRECTORY");
    EXPECT_EQ(frame.text(6202), "BACK");
    EXPECT_EQ(frame.find(6203), nullptr);
    EXPECT_EQ(frame.text(6003), "LOCAL NETWORK");
    // With a width of 688 the row is centred on the 2048 wide frame: 680 + 688 / 2 = 1024. The
    // title's rows sit at the left instead.
    EXPECT_EQ(frame.find(6100)->base.rect, (PixelRect{680, 132, 688, 44}));
    // The empty directory says so in the middle of the panel's free room, centred, with the
    // search's state under it in place of the status line under the panel.
    const PixelRect panel = frame.find(6001)->base.rect;
    for (const std::uint64_t key : {6290u, 6291u}) {
        SCOPED_TRACE(key);
        const auto* text = frame.find(key);
        ASSERT_NE(text, nullptr);
        const PixelRect r = text->base.rect;
        // Comparing doubled centres avoids halving, which would lose a unit for an odd width.
        EXPECT_EQ(2 * r.x + r.width, 2 * panel.x + panel.width);  // centred on the panel
        EXPECT_GT(r.y, frame.find(6102)->base.rect.y + 44);       // under BACK
        EXPECT_LT(r.y + r.height, panel.y + panel.height);
        EXPECT_EQ(frame.ui().texts()[text->text_index].style.align, 1);
    }
    EXPECT_EQ(frame.text(6290), "NO LAN MATCHES FOUND");
    EXPECT_EQ(frame.text(6291), "SELECT A DEPLOYMENT MODE");
    // The status has moved into the panel under key 6291, so drawing it under the panel too would
    // show it twice.
    EXPECT_EQ(frame.find(6300), nullptr);
    // The search's own words once it runs.
    f.status_line = "SEARCHING FOR TRUSTED LAN SERVERS";
    Frame searching;
    ASSERT_TRUE(f.publish(*searching.draft, nullptr, scene()).is_accepted());
    EXPECT_EQ(searching.text(6291), "SEARCHING FOR TRUSTED LAN SERVERS");
}

TEST(FrontendDrawing, TheDirectEndpointEndsOnTheTextCursor) {
    GameFrontend f;
    f.set_screen(FrontendScreen::DirectConnect);
    // The empty endpoint must still give "SERVER // _", so the player sees where typing will
    // appear.
    for (const std::string endpoint : {"127.0.0.1:47070", "", "[::1]"}) {
        SCOPED_TRACE(endpoint);
        f.direct_endpoint = endpoint;
        Frame frame;
        ASSERT_TRUE(f.publish(*frame.draft, nullptr, scene()).is_accepted());
        EXPECT_EQ(frame.text(6200), "SERVER // " + endpoint + "_");
    }
}

TEST(FrontendDrawing, LanListWithServersShowsThemAndNoEmptyNotice) {
    GameFrontend f;
    f.set_screen(FrontendScreen::LanServers);
    // Servers are listed between the refresh row and BACK, so one entry moves BACK from row 2 to
    // row 3. The label is drawn as given; the address and port are stored beside it.
    f.lan_servers.push_back(
        {"Host 0 // 1/12 // rift-crucible // 10.0.0.1:47070 // LOBBY", "10.0.0.1", 47070});
    Frame frame;
    ASSERT_TRUE(f.publish(*frame.draft, nullptr, scene()).is_accepted());
    EXPECT_EQ(frame.text(6202), "Host 0 // 1/12 // rift-crucible // 10.0.0.1:47070 // LOBBY");
    EXPECT_EQ(frame.text(6203), "BACK");
    // With a server in the list the notice goes away and the status returns to its place under the
    // panel.
    EXPECT_EQ(frame.find(6290), nullptr);
    // The status sits centred under the panel.
    EXPECT_EQ(frame.find(6300)->base.rect, (PixelRect{680, 752, 688, 42}));
    EXPECT_EQ(frame.ui().texts()[frame.find(6300)->text_index].style.align, 1);
}

TEST(FrontendDrawing, SettingsRowsLevelsAndControllerColumns) {
    using drav_game_product::settings::SettingsScreen;
    GameFrontend f;
    f.open_settings({}, {}, false);
    auto& menu = f.settings_menu;
    // The levels are set after entering the screen and before publishing, so the frame draws these
    // values and not the defaults.
    menu.enter(SettingsScreen::Audio);
    menu.settings.music_volume = 50;
    menu.settings.effects_volume = 0;
    Frame audio;
    ASSERT_TRUE(f.publish(*audio.draft, nullptr, scene()).is_accepted());
    EXPECT_EQ(audio.text(6011), "AUDIO");
    EXPECT_EQ(audio.text(6200), "MUSIC VOLUME");
    EXPECT_EQ(audio.text(6300), "Master score level");
    // Key 6600 plus the row is the filled part of a level and 6500 plus the row its track. At 50
    // the fill is 416 wide, so a full level would take 832.
    EXPECT_EQ(audio.find(6600)->base.rect, (PixelRect{608, 247, 416, 4}));
    EXPECT_EQ(audio.find(6600)->base.color, 0x031412FFu);  // row 0 selected
    EXPECT_NE(audio.find(6501), nullptr);
    EXPECT_EQ(audio.find(6601), nullptr);  // a level of 0 draws the track only
    EXPECT_EQ(audio.text(6400), "50%");
    EXPECT_EQ(audio.text(6401), "0%");
    EXPECT_EQ(audio.text(6407), "ESC");
    EXPECT_EQ(audio.find(6408), nullptr);  // eight rows
    EXPECT_EQ(audio.text(6013), "LOCAL PROFILE");
    EXPECT_EQ(audio.find(6013)->base.color, 0x5CE88FFFu);  // tone 1
    EXPECT_EQ(audio.find(6020), nullptr);                  // the audio screen has no banner
    EXPECT_EQ(audio.text(6701), "LIVE MIX // CHANGES APPLY IMMEDIATELY");

    menu.enter(SettingsScreen::Controller);
    Frame controller;
    ASSERT_TRUE(f.publish(*controller.draft, nullptr, scene()).is_accepted());
    // Rows run in two columns. The left one ends at 592 + 350 = 942, and the right one starts 16
    // further on at 958. Row 3 lies 478 - 268 = 210 below the top, three steps of 70, and row 4
    // begins the right column back at 268.
    EXPECT_EQ(controller.find(6104)->base.rect, (PixelRect{958, 268, 498, 60}));
    EXPECT_EQ(controller.find(6103)->base.rect, (PixelRect{592, 478, 350, 60}));
    EXPECT_EQ(controller.text(6200), "ACTIVE CONTROLLER");
    // No controllers were given to `open_settings`, so the value, the badge and the banner must
    // all report that none is there.
    EXPECT_EQ(controller.text(6400), "NONE");
    EXPECT_EQ(controller.text(6013), "CONTROLLER OFFLINE");
    EXPECT_EQ(controller.find(6013)->base.color, 0xFFBE4CFFu);  // tone 2
    EXPECT_EQ(controller.text(6021), "NO CONTROLLER DETECTED");
    EXPECT_EQ(controller.text(6702),
              "UP/DOWN SELECT  \u2022  LEFT/RIGHT ADJUST  \u2022  ENTER CHANGE  \u2022  "
              "BACKSPACE CLEAR  \u2022  ESC BACK");

    menu.enter(SettingsScreen::Main);
    Frame banner;
    ASSERT_TRUE(f.publish(*banner.draft, nullptr, scene()).is_accepted());
    EXPECT_EQ(banner.text(6021), "PLAYER SETTINGS // MODE-SAFE IDENTITY");
    EXPECT_EQ(banner.find(6021)->base.color, 0x49E7C0FFu);  // tone 0
}

TEST(RecordingTexts, ByteSizesAndStatusDetails) {
    struct Bytes {
        std::uint64_t bytes;
        const char* text;
    };
    // Sizes are cut down, not rounded: 1023 bytes give "0 KiB", and one byte short of a MiB gives
    // "1023 KiB". A unit starts exactly at its power of 1024. GiB is the largest, so 5 * 2^40
    // bytes read as 5 * 1024 = "5120 GiB".
    const Bytes sizes[] = {{0, "0 KiB"},          {1023, "0 KiB"},         {1024, "1 KiB"},
                           {1048575, "1023 KiB"}, {1048576, "1 MiB"},      {1073741823, "1023 MiB"},
                           {1073741824, "1 GiB"}, {5ull << 40, "5120 GiB"}};
    for (const auto& s : sizes)
        EXPECT_EQ(rendering::format_recording_bytes(s.bytes), s.text);

    using State = drav_host_api::GameplayRecordingState;
    struct Detail {
        State state;
        const char* path;
        const char* message;
        bool mixed;
        const char* text;
    };
    // A saved clip shows the last part of its path, and a path that ends in a slash has none, so
    // the general text is used. A failure shows its message with the blanks around it removed,
    // including the no-break space and the em space; if nothing remains, the fixed advice appears.
    const Detail details[] = {
        {State::Unavailable, "", "", false,
         "This platform does not provide the recording backend."},
        {State::Ready, "clips/run.mp4", "", false, "run.mp4"},
        {State::Ready, "clips/", "", false, "Recording saved."},
        {State::Ready, "", "", false, "Recording saved."},
        {State::Preparing, "", "", false,
         "Resolving this game window and hardware encoder. Gameplay continues."},
        {State::Recording, "", "", true, "Complete game window and mixed game audio."},
        {State::Recording, "", "", false, "Complete game window and video."},
        {State::Finalizing, "", "", false,
         "Writing the final MP4 index. Keep playing while the clip is made shareable."},
        {State::Failed, "", " \t\u00a0 ", false,
         "Recording stopped safely. Open Recording settings for recovery."},
        {State::Failed, "", "\u2003 Disk full \n", false, "Disk full"},
    };
    for (const auto& d : details) {
        drav_host_api::GameplayRecordingSnapshot snapshot;
        snapshot.state = d.state;
        snapshot.latest_clip = d.path;
        snapshot.status_detail = d.message;
        EXPECT_EQ(rendering::recording_status_detail(snapshot, d.mixed), d.text);
    }
}

TEST(ArenaDisplayName, PiecesAreCapitalisedAndJoined) {
    struct Case {
        const char* id;
        const char* name;
    };
    // Pieces are split at "-" and "_" and empty ones dropped, so "--" adds no extra space and "-_"
    // counts as no name. A piece is lowered first and then its first character raised: U+0130
    // lowers to "i" plus U+0307, which raises to "I" plus U+0307. Raising can also lengthen the
    // text, as the sharp s becomes "SS".
    const Case cases[] = {{"", "Unknown Arena"},
                          {"-_", "Unknown Arena"},
                          {"PLATFORM_durov--two", "Platform Durov Two"},
                          {"relay_yard-north", "Relay Yard North"},
                          {"\u00dfa-b", "SSa B"},
                          {"\u00c9COLE_\u0130ki", "\u00c9cole I\u0307ki"}};
    for (const auto& c : cases)
        EXPECT_EQ(rendering::arena_display_name(c.id), c.name);
}

}  // namespace

namespace {

TEST(FrontendDrawing, TheOfficialScreenPublishesItsDocument) {
    GameFrontend f;
    f.set_screen(FrontendScreen::Official);
    // Nothing has been described yet; the first `publish` has to do that itself, since this test
    // never synchronises the document by hand.
    EXPECT_FALSE(f.official.has_paint());
    Frame frame;
    // The first frame synchronises once (no snapshot yet: the unavailable view) and publishes.
    ASSERT_TRUE(f.publish(*frame.draft, nullptr, scene()).is_accepted());
    EXPECT_TRUE(f.official.has_paint());
    // The document's nodes are found by name and not by the menu's numeric keys, so the texts are
    // collected and searched by content.
    std::vector<std::string> texts;
    for (const auto& t : frame.ui().texts())
        texts.emplace_back(t.text.as_str());
    const auto has = [&](std::string_view text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(has("Official play is unavailable"));
    EXPECT_TRUE(has("Back to main menu"));
    EXPECT_FALSE(has("SELECT A DEPLOYMENT MODE"));  // none of the menu frame
    // The panel sits at (504, 116), 1040 wide.
    bool panel = false;
    for (const auto& c : frame.ui().commands()) {
        // The position centres the panel on the 2048 wide frame: 504 + 1040 / 2 = 1024.
        if (c.kind == drav_presentation::UiPaintKind::Rectangle && c.base.rect.x == 504 &&
            c.base.rect.y == 116 && c.base.rect.width == 1040) {
            panel = true;
        }
    }
    EXPECT_TRUE(panel);
    // A later frame publishes the stored output again without describing anew.
    f.official.view->title = "changed behind the document's back";
    Frame second;
    ASSERT_TRUE(f.publish(*second.draft, nullptr, scene()).is_accepted());
    EXPECT_EQ(second.ui().commands().size(), frame.ui().commands().size());
}

}  // namespace

}  // namespace frontend_drawing_test

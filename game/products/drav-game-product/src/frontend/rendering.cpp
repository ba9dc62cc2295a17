// The front end's drawing: the common menu frame of the title, LAN and direct-connect screens,
// the system menu, the settings screens, the root map selector and the title ship. Every call
// rebuilds its texts and pushes every element again; the first refused push ends it.

#include "drav_game_product/frontend/rendering.h"

#include "../draw_push.h"
#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_game_product/match_ui/primitives.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <bit>

namespace drav_game_product::frontend {
namespace {

using drav_presentation::PixelRect;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;
using drav_presentation::UiTextStyle;
using match_ui::text_style;
using match_ui::primitives::push_outlined;
using match_ui::primitives::push_rect;
using match_ui::primitives::push_text;
namespace palette = match_ui::palette;

// The ink of a settings row's hint while that row is selected; otherwise the hint uses
// palette::kMuted. It has to be readable on the teal fill of a selected row.
constexpr std::uint32_t kInkDetail = 0x163530FFu;
// The unfilled part of a volume track on a selected audio row. The filled part is then drawn in
// palette::kInk, so the two must stay distinguishable.
constexpr std::uint32_t kTrackSelected = 0x234B43FFu;
constexpr std::uint32_t kBackdrop = 0x00000048u;
constexpr std::uint32_t kTransparent = 0x00000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kFooterBacking = 0x0B1118F0u;

// Indexed by the tone number that comes with a settings badge or banner, so the order is part of
// the contract: tone 0 is teal, 2 amber, 3 red. Tones 1 and 5 share green.
constexpr std::array<std::uint32_t, 6> kTones{palette::kTeal, palette::kGreen, palette::kAmber,
                                              palette::kRed,  palette::kMuted, palette::kGreen};

// Maps a tone to its colour. A number past the table is tolerated and drawn muted: tone 5 reads
// the last entry, tone 6 gets palette::kMuted.
std::uint32_t tone_color(std::uint8_t tone) {
    return tone < kTones.size() ? kTones[tone] : palette::kMuted;
}

// Selection changes the weight and not the size, so the row geometry is the same for selected and
// unselected rows.
UiTextStyle menu_row(bool selected) {
    return text_style("ui", 14.0f, 18.0f, selected ? 700 : 500);
}

// Outlined rectangle: fill with the given radius, then a 1-wide outline.
PushOutcome push_box(UiPaintList& list, std::uint64_t key, PixelRect r, std::uint32_t fill,
                     std::uint32_t outline, float radius) {
    return push_outlined(list, key, r, fill, outline, radius);
}

// The fixed heading of one settings screen. first_row is the y of its first row; the later ones
// follow at a pitch of 70.
struct Page {
    std::string_view title;
    std::string_view subtitle;
    std::int32_t first_row;
};
// Indexed by the numeric value of SettingsScreen, so the entries must keep that enum's order. A
// first_row of 268 leaves room for the banner, which covers y 188 to 252. A page starting at 196
// has its first row in that band and so cannot carry a banner as well. With rows 60 high, nine fit
// from 268, or ten from 196, before the notice pill at 920.
constexpr std::array<Page, 10> kPages{{
    {"SETTINGS", "COMMAND CONFIGURATION", 268},
    {"LOCAL PLAYER", "LAN AND OFFLINE IDENTITY", 268},
    {"AUDIO", "MIX AND MUSIC ROUTING", 196},
    {"MUSIC LIBRARY", "FIFTEEN-TRACK ADAPTIVE SCORE", 268},
    {"RECORDING", "HARDWARE GAMEPLAY CAPTURE", 268},
    {"CLIP LIBRARY", "LOCAL RECORDINGS AND SHARING", 268},
    {"KEYBOARD", "OPERATOR ACTION MAP", 196},
    {"CONTROLLER", "STANDARD GAMEPAD MAP", 268},
    {"GRAPHICS", "RENDER PROFILE", 196},
    {"COCKPIT CAMERA", "FIELD OF VIEW AND COMFORT", 196},
}};

// Collects the row labels of the current screen first, then draws them all in one loop, so row i
// on screen is option i of f.selected_option. Title and LanServers have cases of their own;
// whatever else arrives here is drawn as the direct-connect screen.
PushOutcome publish_menu_frame(const GameFrontend& f, UiPaintList& list,
                               const FrontendArenaScene& scene) {
    const bool title = f.current_screen() == FrontendScreen::Title;
    // The title's panel stands on the left, ending at y 616; the other screens' stands further
    // right and ends at y 736. Rows, notice and status take their x and width from it, so moving
    // it moves them too.
    const PixelRect panel = title ? PixelRect{32, 116, 560, 500} : PixelRect{664, 116, 720, 620};
    std::string_view subtitle = "POWER GRID  /  PERSISTENT WAR";
    if (f.current_screen() == FrontendScreen::LanServers) subtitle = "LOCAL NETWORK";
    if (f.current_screen() == FrontendScreen::DirectConnect) {
        subtitle = "DIRECT TRUSTED-LAN ENDPOINT";
    }
    DRAV_PUSH(push_text(list, 6002, {32, 24, 720, 48}, palette::kTeal, "DRAVMARK",
                        text_style("ui-display", 44.0f, 48.0f, 700)));
    DRAV_PUSH(push_text(list, 6003, {32, 78, 720, 22}, palette::kMuted, subtitle,
                        text_style("ui", 14.0f, 18.0f, 600)));
    DRAV_PUSH(push_box(list, 6001, panel, palette::kCard, palette::kFrame, 10.0f));
    if (title) DRAV_PUSH(rendering::publish_root_map_selector(f, list, scene));

    std::vector<std::string> labels;
    switch (f.current_screen()) {
        case FrontendScreen::Title: {
            // The arena is looked up from the scene's id and identity, as in
            // publish_root_map_selector, so the first row and the selector name the same map.
            const auto selection = f.arena_selection(scene.arena_id, scene.identity);
            labels.push_back(fmt::format("QUICK WAR // {} // {}", selection.name,
                                         selection.count == 1
                                             ? std::string("1 MAP")
                                             : fmt::format("{} MAPS", selection.count)));
            // The cast brings 2 * n back from int to the width of n. A team size of 5 gives "TEAM
            // SIZE // 5V5 // 10 COMBATANTS".
            const std::uint16_t n = f.team_size;
            labels.push_back(fmt::format("TEAM SIZE // {}V{} // {} COMBATANTS", n, n,
                                         static_cast<std::uint16_t>(2 * n)));
            // These six follow the two formatted rows, which puts QUIT TO DESKTOP at index 7. The
            // drawing loop recognises the quit row by that number, so adding or removing a title
            // row means changing it there as well.
            for (const std::string_view label :
                 {"LAN WAR", "DIRECT CONNECT", "OFFICIAL SERVERS",
                  "SETTINGS // AUDIO / CONTROLS / GRAPHICS",
                  "SYSTEMS ARCHIVE // SHIPS / INFRASTRUCTURE / STRUCTURES", "QUIT TO DESKTOP"}) {
                labels.emplace_back(label);
            }
            break;
        }
        // Two fixed rows come before the servers and one after, so server k is option k + 2 and
        // BACK is option lan_servers.size() + 2. With no server found, BACK is option 2.
        case FrontendScreen::LanServers:
            labels.push_back(fmt::format("HOST LAN WAR // {} PER TEAM", f.team_size));
            labels.emplace_back("REFRESH LAN DIRECTORY");
            for (const auto& row : f.lan_servers)
                labels.push_back(row.label);
            labels.emplace_back("BACK");
            break;
        default:
            // The typed endpoint ends on the text cursor, as the settings' name editor does.
            labels.push_back(fmt::format("SERVER // {}_", f.direct_endpoint));
            break;
    }
    // The title's rows start lower than the others', leaving space at the top of its panel. Its
    // eight rows then run from y 184 to 592, inside the panel's lower edge at 616.
    const std::int32_t y0 = title ? 184 : 132;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto row = static_cast<std::int32_t>(i);
        // Rows are 44 high at a pitch of 52, which leaves a gap of 8. On the LAN screen eleven
        // rows fit above the panel's lower edge: row 10 covers 652 to 696. That is eight servers
        // besides the three fixed rows.
        const PixelRect r{panel.x + 16, y0 + 52 * row, panel.width - 32, 44};
        const bool selected = i == f.selected_option;
        // The title test is needed because a LAN list can have a row 7 too, and there it is a
        // server or BACK.
        const bool quit = title && i == 7;
        const std::uint32_t fill =
            selected ? (quit ? palette::kRed : palette::kTeal) : kTransparent;
        // The box and text keys are 100 apart, so row i keeps a matching pair such as 6103 and
        // 6203. An unselected row still pushes its box, with a transparent fill, for the sake of
        // the outline.
        DRAV_PUSH(push_box(list, 6100 + i, r, fill, palette::kFrame, 6.0f));
        const std::uint32_t ink = selected ? (quit ? kWhite : palette::kInk) : palette::kBright;
        DRAV_PUSH(push_text(list, 6200 + i, {panel.x + 32, r.y + 13, panel.width - 64, 18}, ink,
                            labels[i], menu_row(selected)));
    }
    // On the title, the loading text takes the place of the status line until the cinematic's
    // residency is ready. Both arms are explicit views, so status refers to the literal or to f's
    // own line and no temporary string is involved.
    const std::string_view status = title && !f.title_cinematic.title_residency_ready
                                        ? std::string_view("LOADING ENVIRONMENT")
                                        : std::string_view(f.status_line);
    const bool empty_directory =
        f.current_screen() == FrontendScreen::LanServers && f.lan_servers.empty();
    if (empty_directory) {
        // An empty directory says so in the middle of the room its rows would take, with where
        // the search stands (searching, or the last join's outcome) under it.
        const auto row = static_cast<std::int32_t>(labels.size());
        const std::int32_t top = y0 + 52 * row;
        // Halfway between the end of the rows and the panel's lower edge. With the three fixed
        // rows, top is 132 + 156 = 288 and middle is 288 + (736 - 288) / 2 = 512. The notice then
        // covers 482 to 506 and the status below it starts at 514.
        const std::int32_t middle = top + (panel.y + panel.height - top) / 2;
        const PixelRect notice{panel.x + 32, middle - 30, panel.width - 64, 24};
        DRAV_PUSH(push_text(list, 6290, notice, palette::kBright, "NO LAN MATCHES FOUND",
                            text_style("ui", 18.0f, 24.0f, 700, 1, 1)));
        DRAV_PUSH(push_text(list, 6291, {notice.x, middle + 2, notice.width, 36}, f.status_color(),
                            status, text_style("ui", 12.0f, 18.0f, 600, 2, 1)));
    } else {
        // The title's status sits under its menu; the other screens' centred under their panel.
        DRAV_PUSH(push_text(list, 6300,
                            title ? PixelRect{32, 628, 720, 42}
                                  : PixelRect{panel.x + 16, 752, panel.width - 32, 42},
                            f.status_color(), status,
                            text_style("ui", 12.0f, 18.0f, 600, 2, title ? 0 : 1)));
    }
    // The footer lies over the arena, pale terrain as often as sky: a dark backing keeps its
    // lines readable over either.
    DRAV_PUSH(push_rect(list, 6305, {20, 1086, 744, title ? 58 : 32}, kFooterBacking, 6.0f));
    DRAV_PUSH(push_text(list, 6301, {32, 1094, 720, 18}, palette::kBright, f.help(),
                        text_style("ui", 12.0f, 16.0f, 500)));
    if (title) {
        DRAV_PUSH(push_text(list, 6302, {32, 1122, 720, 16}, palette::kBright,
                            "WAR STATUS: BOTS ACTIVE  \u2022  OPERATORS MAY TAKE CONTROL",
                            text_style("ui", 11.0f, 15.0f, 500)));
    }
    return PushOutcome::accepted();
}

// The layout assumes an area of 2048 x 1152, which the backdrop covers. The panel is centred in
// it: (2048 - 520) / 2 = 764 and (1152 - 406) / 2 = 373. Changing the panel's size means moving
// its origin and the absolute positions of its contents.
PushOutcome publish_system_menu(const GameFrontend& f, UiPaintList& list) {
    DRAV_PUSH(push_rect(list, 6000, {0, 0, 2048, 1152}, kBackdrop, 0.0f));
    DRAV_PUSH(push_box(list, 6001, {764, 373, 520, 406}, palette::kCard, palette::kFrame, 6.0f));
    DRAV_PUSH(push_text(list, 6002, {780, 389, 488, 36}, palette::kTeal, "SYSTEM MENU",
                        text_style("ui-display", 30.0f, 36.0f, 700, 1, 0, 1.0f)));
    // The pill's box and text are pushed by one call but are separate elements, so it takes a key
    // for each.
    match_ui::primitives::LabelPill pill;
    pill.rect = {780, 429, 232, 24};
    pill.text = "LIVE MATCH  //  NO PAUSE";
    pill.fill_key = 6003;
    pill.text_key = 6004;
    pill.style = text_style("ui", 12.0f, 16.0f, 400);
    pill.fill = 0xFFBE4C2Au;
    pill.outline = palette::kAmber;
    pill.text_color = palette::kAmber;
    DRAV_PUSH(match_ui::primitives::push_label_pill(list, pill));
    DRAV_PUSH(push_text(
        list, 6005, {780, 465, 488, 44}, palette::kMuted,
        "The battle, network session, music, and simulation continue while this menu is open.",
        text_style("ui", 16.0f, 22.0f, 400, 2)));
    // The order is what f.selected_option counts in, and the loop below treats index 3 as the quit
    // row. The last row ends at 521 + 156 + 44 = 721, just above the dividing line at 733.
    constexpr std::array<std::string_view, 4> kRows{"RESUME", "SETTINGS", "RETURN TO TITLE",
                                                    "QUIT TO DESKTOP"};
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const auto row = static_cast<std::int32_t>(i);
        const bool selected = i == f.selected_option;
        std::uint32_t fill = kTransparent, outline = palette::kFrame, ink = palette::kBright;
        std::int16_t weight = 500;
        // The quit row is tested before the selection, so it has its red fill and white ink
        // wherever the selection stands. The other three are plain until selected.
        if (i == 3) {
            fill = outline = palette::kRed;
            ink = kWhite;
        } else if (selected) {
            fill = outline = palette::kTeal;
            ink = palette::kInk;
            weight = 700;
        }
        DRAV_PUSH(push_box(list, 6100 + i, {780, 521 + 52 * row, 488, 44}, fill, outline, 6.0f));
        DRAV_PUSH(push_text(list, 6200 + i, {796, 534 + 52 * row, 456, 18}, ink, kRows[i],
                            text_style("ui", 14.0f, 18.0f, weight)));
    }
    DRAV_PUSH(push_rect(list, 6300, {780, 733, 488, 1}, palette::kFrame, 0.0f));
    return push_text(list, 6301, {780, 746, 488, 16}, palette::kMuted,
                     "UP/DOWN SELECT  \u2022  ENTER CONFIRM  \u2022  ESC RESUME",
                     text_style("ui", 12.0f, 16.0f, 400));
}

// Draws the page of s.screen from top to bottom: heading, badge, optional banner, rows, notice and
// key help. Badge, banner and rows come from the settings menu, all computed from the same input,
// so they agree with each other within a frame.
PushOutcome publish_settings(const GameFrontend& f, UiPaintList& list) {
    const PlayerSettingsMenu& s = f.settings_menu;
    const auto& input = f.settings_input();
    const auto screen = static_cast<std::size_t>(s.screen);
    // A screen value beyond the table falls back to the first page's heading and row position
    // instead of reading past the end.
    const Page& page = kPages[screen < kPages.size() ? screen : 0];
    DRAV_PUSH(push_rect(list, 6000, {0, 0, 2048, 1152}, kBackdrop, 0.0f));
    DRAV_PUSH(push_box(list, 6001, {564, 88, 920, 976}, palette::kCard, palette::kFrame, 10.0f));
    DRAV_PUSH(push_rect(list, 6002, {592, 174, 864, 1}, palette::kFrame, 0.0f));
    DRAV_PUSH(push_text(list, 6010, {592, 112, 520, 16}, palette::kMuted, page.subtitle,
                        text_style("ui", 12.0f, 16.0f, 500)));
    DRAV_PUSH(push_text(list, 6011, {592, 132, 520, 36}, palette::kTeal, page.title,
                        text_style("ui-display", 30.0f, 36.0f, 700, 1, 0, 1.0f)));
    const auto [badge, tone] = s.presentation_badge(input);
    match_ui::primitives::LabelPill pill;
    pill.rect = {1238, 124, 218, 28};
    pill.text = badge;
    pill.fill_key = 6012;
    pill.text_key = 6013;
    pill.style = text_style("ui", 12.0f, 16.0f, 400);
    pill.fill = palette::kRow;
    pill.outline = pill.text_color = tone_color(tone);
    DRAV_PUSH(match_ui::primitives::push_label_pill(list, pill));
    // Most of the panel does not depend on the banner: the rows do not move when it is absent,
    // because their start comes from the page table.
    if (const auto banner = s.presentation_banner(input)) {
        DRAV_PUSH(rendering::publish_settings_banner(list, *banner));
    }
    const auto rows = s.presentation_rows(input);
    // The controller's rows stand in two narrow columns, with the value beside the label and the
    // hint across the row's whole width beneath them: in the value's column their hints did not
    // fit.
    const bool narrow = s.screen == settings::SettingsScreen::Controller;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto row = static_cast<std::int32_t>(i);
        // The full-width row. On a page starting at 268, row 2 stands at 268 + 140 = 408.
        PixelRect r{592, page.first_row + 70 * row, 864, 60};
        if (narrow) {
            // The first four rows fill the left column and the rest start again at the top of the
            // right one: row 5 stands at x 958, y 268 + 70 = 338. The right column ends at 958 +
            // 498 = 1456, the same edge as a full-width row.
            r = row < 4 ? PixelRect{592, page.first_row + 70 * row, 350, 60}
                        : PixelRect{958, page.first_row + 70 * (row - 4), 498, 60};
        }
        const bool selected = i == s.selection;
        DRAV_PUSH(push_box(list, 6100 + i, r, selected ? palette::kTeal : palette::kRow,
                           selected ? palette::kTeal : palette::kFrame, 6.0f));
        // The value's width is a third of the row, held between 120 and 250. A full row of 864
        // would give 288 and gets 250; the left controller column gives 116 and gets 120; the
        // right one gets 166.
        const std::int32_t v = std::min(std::max(r.width / 3, 120), 250);
        // The 44 taken off is the 16 inset on both sides and a gap of 12 before the value. In a
        // full row the label ends 586 from the row's left edge and the value starts at 598.
        DRAV_PUSH(push_text(list, 6200 + i, {r.x + 16, r.y + 9, r.width - v - 44, 18},
                            selected ? palette::kInk : palette::kBright, rows[i].label,
                            text_style("ui", 14.0f, 18.0f, selected ? 700 : 600)));
        // The hint shares the label's width, except in the narrow columns, where the value sits on
        // the label's line and leaves the whole width below it free.
        DRAV_PUSH(push_text(list, 6300 + i,
                            {r.x + 16, r.y + 32, narrow ? r.width - 32 : r.width - v - 44, 15},
                            selected ? kInkDetail : palette::kMuted, rows[i].hint,
                            text_style("ui", 11.0f, 15.0f, 400)));
        // A row without a value pushes no element for it, so its key 6400 + i is absent from that
        // frame.
        if (!rows[i].value.empty()) {
            auto value_style = text_style("ui", 12.0f, 16.0f, 600, 1, 2);
            value_style.overflow = 1;
            DRAV_PUSH(push_text(
                list, 6400 + i, {r.x + r.width - v - 16, narrow ? r.y + 9 : r.y + 22, v, 18},
                selected ? palette::kInk : palette::kTeal, rows[i].value, value_style));
        }
        // The first two audio rows have a level track, and the index alone ties a row to its
        // setting: 0 is music, 1 is effects. presentation_rows must keep that order, or the tracks
        // would show the wrong volume. The track starts at 51, below the hint that ends at 47.
        if (s.screen == settings::SettingsScreen::Audio && i < 2) {
            const std::int32_t level = i == 0 ? s.settings.music_volume : s.settings.effects_volume;
            DRAV_PUSH(push_rect(list, 6500 + i, {r.x + 16, r.y + 51, r.width - 32, 4},
                                selected ? kTrackSelected : palette::kCard, 2.0f));
            // At zero the filled part would have no width, so it is left out and the bare track
            // remains.
            if (level != 0) {
                const std::uint32_t color =
                    selected ? palette::kInk : (i == 0 ? palette::kTeal : palette::kAmber);
                // Multiplying before dividing matters, since level / 100 would be 0 in integers
                // for anything under 100. With a level of 75 a full row's track gives 832 * 75 /
                // 100 = 624.
                DRAV_PUSH(push_rect(list, 6600 + i,
                                    {r.x + 16, r.y + 51, (r.width - 32) * level / 100, 4}, color,
                                    2.0f));
            }
        }
    }
    // The notice line stands at a fixed place below the rows, whatever their number, and takes its
    // colour from the front end's status.
    match_ui::primitives::LabelPill status;
    status.rect = {592, 920, 864, 28};
    status.text = s.notice;
    status.fill_key = 6700;
    status.text_key = 6701;
    status.style = text_style("ui", 12.0f, 16.0f, 400);
    status.fill = palette::kRow;
    status.outline = status.text_color = f.status_color();
    DRAV_PUSH(match_ui::primitives::push_label_pill(list, status));
    std::string_view help =
        "UP/DOWN SELECT  \u2022  LEFT/RIGHT ADJUST  \u2022  ENTER CHANGE  \u2022  BACKSPACE "
        "CLEAR  \u2022  ESC BACK";
    // The capture states come before the screen tests: while a key or button is awaited the usual
    // keys do not have their usual meaning, so the page's own help would mislead.
    if (s.keyboard_capture) {
        help = "PRESS ANY KEY  \u2022  ESC CANCEL";
    } else if (s.controller_capture) {
        help = "PRESS A BUTTON OR MOVE AN AXIS  \u2022  ESC CANCEL";
    } else if (s.screen == settings::SettingsScreen::Main) {
        help = "UP/DOWN SELECT  \u2022  ENTER OPEN  \u2022  ESC CLOSE";
    } else if (s.screen == settings::SettingsScreen::PlayerName) {
        help =
            "TYPE TO EDIT  \u2022  ARROWS/HOME/END  \u2022  BACKSPACE/DELETE  \u2022  ESC SAVE "
            "+ BACK";
    }
    return push_text(list, 6702, {592, 970, 864, 18}, palette::kMuted, help,
                     text_style("ui", 12.0f, 16.0f, 400));
}

}  // namespace

// Pushes the ship's meshes first, where wanted, then hands over to the current screen's drawing.
// In a match it adds nothing and still reports success, so a caller need not check the screen
// beforehand.
drav_presentation::PushOutcome GameFrontend::publish(drav_presentation::PresentationDraft& draft,
                                                     const drav_ship_data::PreparedShip* ship,
                                                     const FrontendArenaScene& scene) {
    const FrontendScreen s = current_screen();
    if (s == FrontendScreen::InMatch) return PushOutcome::accepted();
    const auto& record = title_cinematic.shot_record;
    // The title's ship follows the cinematic's shot record. When the record hides the ship its
    // meshes are pushed all the same, marked invisible. Without a record or a prepared ship this
    // branch is skipped.
    if (ship != nullptr && s == FrontendScreen::Title && record) {
        DRAV_PUSH(
            rendering::publish_title_ship(draft, *ship, record->ship, record->ship_shown ? 1 : 0));
    } else if (ship != nullptr && s != FrontendScreen::SystemsArchive && official_connection) {
        // With an official connection the meshes are pushed but kept invisible. The archive is
        // excluded here and is handed the ship itself through publish_archive. The title can also
        // come this way, when it has no shot record yet.
        DRAV_PUSH(rendering::publish_title_ship(draft, *ship, {}, 0));
    }
    UiPaintList& list = draft.ui();
    switch (s) {
        case FrontendScreen::Settings:
            return publish_settings(*this, list);
        case FrontendScreen::SystemMenu:
            return publish_system_menu(*this, list);
        case FrontendScreen::SystemsArchive:
            return publish_archive(draft, ship, scene);
        case FrontendScreen::Official:
            // The official screen draws from paint it keeps. It is synchronized here when it has
            // none, so a first call has something to publish; once paint exists this step is
            // skipped, and refreshing it is not done here. A failed synchronization ends the call
            // as invalid.
            if (!official.has_paint() &&
                !official.synchronize(OfficialView::from_frontend(
                                          *this, official.party_code_entry_open, std::nullopt),
                                      nullptr)) {
                return PushOutcome::invalid();
            }
            return official.publish(list) ? PushOutcome::accepted() : PushOutcome::invalid();
        default:
            return publish_menu_frame(*this, list, scene);
    }
}

// Builds the scene from the arena the front end is showing and reduces the outcome to a bool. The
// catalogue is not used. The scene holds a pointer to arena, which must stay alive for the length
// of the call.
bool GameFrontend::publish(drav_presentation::PresentationDraft& draft,
                           const arena_presentation::ShipCatalogueView&,
                           const drav_ship_data::PreparedShip* view,
                           const arena_data::PreparedArenaData& arena) {
    FrontendArenaScene scene;
    scene.arena_id = shown_arena_id;
    scene.identity = shown_arena_identity;
    scene.data = &arena;
    return publish(draft, view, scene).is_accepted();
}

// Draws the ship alone, visible and at the default position, with no regard to the current screen
// or the cinematic.
bool GameFrontend::publish_title_ship(drav_presentation::PresentationDraft& draft,
                                      const drav_ship_data::PreparedShip& view) {
    return rendering::publish_title_ship(draft, view, {}, 1).is_accepted();
}

std::string GameFrontend::recording_status_detail() const {
    return rendering::recording_status_detail(recording_snapshot_,
                                              settings_menu.settings.recording_game_audio);
}

std::string GameFrontend::format_recording_bytes(std::uint64_t bytes) const {
    return rendering::format_recording_bytes(bytes);
}

namespace rendering {

// Pushes the hull and then, if the ship's data leads to one, the cannon as a second mesh. Missing
// cannon data is no failure: the hull stands alone and the result is accepted. A different ship or
// a locator that cannot be made gives invalid, and in the cannon's case the hull is already in the
// draft by then.
PushOutcome publish_title_ship(drav_presentation::PresentationDraft& draft,
                               const drav_ship_data::PreparedShip& ship,
                               drav_presentation::Vec3 position, std::uint8_t shown) {
    constexpr std::string_view kShip = "vu-r2-zozerarari";
    constexpr std::string_view kFolder = "models/ship/vu-r2-zozerarari/";
    const auto& manifest = ship.manifest();
    // The folder below is fixed to this one ship, so another ship's manifest must not be combined
    // with it.
    if (manifest.shipID != kShip) return PushOutcome::invalid();
    auto hull_locator = drav_presentation::AssetLocator::try_new(std::string(kFolder) + "ship.glb");
    if (!hull_locator) return PushOutcome::invalid();
    // Both meshes share position, material and visibility through this, so they show and hide
    // together. The id is dereferenced unchecked: it must be a value that PresentationId::try_new
    // accepts.
    const auto make = [&](std::uint64_t id, drav_presentation::AssetLocator locator) {
        drav_presentation::MeshInstance mesh(*drav_presentation::PresentationId::try_new(id),
                                             std::move(locator));
        mesh.position = position;
        mesh.material.debug_color = drav_presentation::DebugColor{0.08f, 0.90f, 0.58f, 1.0f};
        mesh.render_class = 5;
        mesh.alpha = 1.0f;
        mesh.visible = shown;
        return mesh;
    };
    DRAV_PUSH(draft.push_mesh(make(kTitleHullId, std::move(*hull_locator))));
    // The cannon's model is found in steps: the pitch joint names a child node, the node names a
    // render resource, and the resource gives the path. Any missing link ends the search with the
    // hull only.
    const auto joint = ship.cannon_pitch_joint();
    if (!joint) return PushOutcome::accepted();
    const drav_ship_data::ShipNode* node = nullptr;
    for (const auto& n : manifest.nodes) {
        if (n.id == joint->childNodeID) {
            node = &n;
            break;
        }
    }
    if (node == nullptr) return PushOutcome::accepted();
    const drav_ship_data::ShipRenderResource* resource = nullptr;
    for (const auto& r : manifest.renderResources) {
        if (r.id == node->renderResourceID) {
            resource = &r;
            break;
        }
    }
    if (resource == nullptr) return PushOutcome::accepted();
    // The node's frame at a pitch of zero, so the title shows the cannon at rest.
    const auto frame = ship.cannon_pitch_node_frame(0.0f);
    if (!frame) return PushOutcome::accepted();
    using drav_core::numeric::f64_to_f32;
    // The ship data is in double precision and the presentation in single, so the frame's vectors
    // are narrowed here.
    const auto vec = [](const drav_ship_data::ShipVector3& v) {
        return drav_presentation::Vec3{f64_to_f32(v.x), f64_to_f32(v.y), f64_to_f32(v.z)};
    };
    // No rotation comes back when the two directions cannot form one; the cannon is then left out
    // instead of being drawn with a wrong orientation.
    const auto rotation =
        drav_presentation::Quaternion::from_forward_up(vec(frame->forward), vec(frame->up));
    if (!rotation) return PushOutcome::accepted();
    auto cannon_locator =
        drav_presentation::AssetLocator::try_new(std::string(kFolder) + resource->path);
    if (!cannon_locator) return PushOutcome::invalid();
    auto cannon = make(kTitleCannonId, std::move(*cannon_locator));
    const auto offset = vec(frame->position);
    cannon.rotation = *rotation;
    // The offset is added as it is, without turning it, because the hull is given no rotation.
    // With the ship at (10, 0, 0) and an offset of (0, 1, 2) the cannon stands at (10, 1, 2). If
    // the hull were ever rotated, offset and cannon rotation would have to follow.
    cannon.position = {position.x + offset.x, position.y + offset.y, position.z + offset.z};
    return draft.push_mesh(cannon);
}

PushOutcome publish_root_map_selector(const GameFrontend& frontend, UiPaintList& list,
                                      const FrontendArenaScene& scene) {
    const auto rect_of = [](MapSelectorButton b) {
        return PixelRect{b.x, kMapSelectorTop, b.width, kMapSelectorHeight};
    };
    const auto selection = frontend.arena_selection(scene.arena_id, scene.identity);
    // The index counts from zero and is shown from one: index 0 of 3 reads "1 OF 3". The string is
    // a named local because the button below holds just a view of it, and it must last until the
    // pushes are done.
    const std::string middle =
        fmt::format("MAP // {} // {} OF {}", drav_core::utf8::to_upper(selection.name),
                    selection.index + 1, selection.count);
    struct Button {
        std::string_view text;
        PixelRect rect;
        std::uint64_t key;
        std::uint32_t color;
    };
    const std::array<Button, 3> buttons{{
        {"< PREVIOUS MAP", rect_of(kPreviousMapButton), 6010, palette::kBright},
        {middle, rect_of(kMapNameButton), 6011, palette::kTeal},
        {"NEXT MAP >", rect_of(kNextMapButton), 6012, palette::kBright},
    }};
    for (const auto& b : buttons) {
        DRAV_PUSH(push_box(list, b.key, b.rect, palette::kRow, palette::kFrame, 6.0f));
        // Centred, 8 in from the edges: the middle one holds the longest map name with its
        // number of maps in a 960 x 540 window.
        DRAV_PUSH(push_text(list, b.key + 20, {b.rect.x + 8, b.rect.y + 13, b.rect.width - 16, 18},
                            b.color, b.text, text_style("ui", 12.0f, 16.0f, 600, 1, 1)));
    }
    return PushOutcome::accepted();
}

// The tone colours both the outline and the title, while the detail stays muted. The box ends at y
// 252, 16 above the rows of a page that starts at 268.
PushOutcome publish_settings_banner(UiPaintList& list, const SettingsBannerPresentation& banner) {
    const std::uint32_t color = tone_color(banner.tone);
    DRAV_PUSH(push_box(list, 6020, {592, 188, 864, 64}, palette::kRow, color, 6.0f));
    DRAV_PUSH(push_text(list, 6021, {608, 199, 832, 17}, color, banner.title,
                        text_style("ui", 13.0f, 17.0f, 700)));
    return push_text(list, 6022, {608, 222, 832, 17}, palette::kMuted, banner.detail,
                     text_style("ui", 12.0f, 16.0f, 400));
}

// Turns an id into words: it splits at hyphens and underscores, lowers every piece and raises its
// first character. "frost-GATE_02" becomes "Frost Gate 02". Empty pieces are dropped, so doubled
// or outer separators add no spaces, and an id with nothing else in it gives "Unknown Arena".
std::string arena_display_name(std::string_view arena_id) {
    std::string out;
    std::size_t at = 0;
    // The bound includes size() because a trailing separator leaves at equal to it. substr is
    // still valid there and yields an empty piece, and the npos test then ends the loop.
    while (at <= arena_id.size()) {
        const std::size_t end = arena_id.find_first_of("-_", at);
        const std::string_view piece =
            arena_id.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!piece.empty()) {
            if (!out.empty()) out += ' ';
            const std::string lower = drav_core::utf8::to_lower(piece);
            const auto first = drav_core::utf8::decode_next(lower);
            // The length in bytes of the first character, so a multi-byte letter is raised as a
            // whole and not cut. If decoding fails, one byte is taken.
            const std::size_t head = first ? first->length : 1;
            out += drav_core::utf8::to_upper(std::string_view(lower).substr(0, head));
            // With a std::string as the source, the second argument is a starting position: this
            // appends everything after the first character. Given a character pointer, the same
            // call would read head as a count.
            out.append(lower, head);
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out.empty() ? std::string("Unknown Arena") : out;
}

// The shifts round down to whole units: 1.5 GiB reads "1 GiB", one byte less than a MiB reads
// "1023 KiB", and anything under 1024 bytes reads "0 KiB".
std::string format_recording_bytes(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 30)) return fmt::format("{} GiB", bytes >> 30);
    if (bytes >= (std::uint64_t{1} << 20)) return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} KiB", bytes >> 10);
}

// Chooses the sentence for the recorder's state. mixed_audio matters in the Recording state alone;
// Ready and Failed take their text from the snapshot and fall back to a fixed sentence when it has
// none.
std::string recording_status_detail(const drav_host_api::GameplayRecordingSnapshot& snapshot,
                                    bool mixed_audio) {
    using State = drav_host_api::GameplayRecordingState;
    switch (snapshot.state) {
        case State::Unavailable:
            return "This platform does not provide the recording backend.";
        case State::Ready: {
            const std::string_view path = snapshot.latest_clip;
            // Keeps what follows the last slash, or the whole path if there is none. A path ending
            // in a slash leaves nothing, as does an empty one, and both give "Recording saved."
            const std::size_t slash = path.rfind('/');
            const std::string_view last =
                slash == std::string_view::npos ? path : path.substr(slash + 1);
            return last.empty() ? std::string("Recording saved.") : std::string(last);
        }
        case State::Preparing:
            return "Resolving this game window and hardware encoder. Gameplay continues.";
        case State::Recording:
            return fmt::format("Complete game window and {}.",
                               mixed_audio ? "mixed game audio" : "video");
        case State::Finalizing:
            return "Writing the final MP4 index. Keep playing while the clip is made shareable.";
        case State::Failed: {
            std::string_view message = snapshot.status_detail;
            // Gives the byte length of the white-space character at i, or 0 if there is another
            // character or the bytes do not decode. The length doubles as the number of bytes to
            // remove, and 0 stops both trimming loops.
            const auto white_at = [&](std::size_t i) {
                const auto decoded = drav_core::utf8::decode_next(message.substr(i));
                return decoded && drav_core::utf8::is_white_space(decoded->scalar)
                           ? decoded->length
                           : std::uint8_t{0};
            };
            while (!message.empty()) {
                const auto n = white_at(0);
                if (n == 0) break;
                message.remove_prefix(n);
            }
            while (!message.empty()) {
                std::size_t start = message.size() - 1;
                // UTF-8 continuation bytes have the form 10xxxxxx, so this steps back to the byte
                // that starts the last character. For a three-byte space at the end it goes back
                // two bytes, and the character is then tested and removed whole.
                while (start > 0 && (static_cast<unsigned char>(message[start]) & 0xC0u) == 0x80u) {
                    --start;
                }
                if (white_at(start) == 0) break;
                message = message.substr(0, start);
            }
            return message.empty() ? std::string(
                                         "Recording stopped safely. Open Recording settings for "
                                         "recovery.")
                                   : std::string(message);
        }
    }
    // Reached when the state matches none of the cases, for instance a value outside the enum; the
    // detail is then empty.
    return {};
}

}  // namespace rendering
}  // namespace drav_game_product::frontend

// These pin the exact bits of the three colour components used for the title ship's debug colour.
// They test the literals written here and not those in publish_title_ship, so a change of colour
// has to be made in both places.
static_assert(drav_core::bit_cast<std::uint32_t>(0.08f) == 0x3da3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.90f) == 0x3f666666u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.58f) == 0x3f147ae1u);

/*
 * Runs the front end as a state machine: update() hands one frame of input to the step of the
 * current screen and returns the FrontendAction that the caller is to carry out, or none. A click
 * and the activate key both end in activate(), which reads selected_option, so a click moves the
 * selection before it acts. Screens share selected_option and status_line, so a step that switches
 * screens sets them after set_screen() where the new screen needs certain values. The option
 * numbers in option_count(), activate() and back_to_title() describe the same rows and must change
 * together. State kept here is copied into plain presentation fields at the end of update() and by
 * several entry points called outside it.
 */
#include "drav_game_product/frontend/game_frontend.h"

#include "drav_client_network/client_network.h"
#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"
#include "drav_game_product/direct_endpoint.h"
#include "drav_game_product/frontend/rendering.h"

#include <fmt/format.h>
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <numbers>

namespace drav_game_product::frontend {
namespace {

using drav_player_input::DravAction;

constexpr std::string_view kStatusSearching = "SEARCHING FOR TRUSTED LAN SERVERS";

bool pressed(const FrontendFrame& frame, DravAction action) {
    return frame.actions[action].pressed;
}

// The canvas point of a click (primary release with a position) in this frame.
std::optional<drav_presentation::CanvasPoint> click(const FrontendFrame& frame) {
    const auto& pointer = frame.input.pointer();
    const auto position = pointer.position();
    const auto surface = frame.input.surface();
    // A surface with no width or height would give a scale of 0, from which no canvas point can be
    // worked out, so such a frame counts as having no click.
    if (!position || !pointer.primary_released() || !surface || surface->width == 0 ||
        surface->height == 0) {
        return std::nullopt;
    }
    const double w = surface->width;
    const double h = surface->height;
    // The smaller ratio fits the whole 2048 by 1152 canvas and the offsets centre it. On a 1920 by
    // 1200 surface the ratios are 0.9375 and about 1.04, so the scale is 0.9375, the canvas is
    // 1080 high and the bars above and below are (1200 - 1080) / 2 = 60.
    const double scale = std::min(w / 2048.0, h / 1152.0);
    const drav_presentation::CanvasMapping mapping{scale, (w - 2048.0 * scale) / 2.0,
                                                   (h - 1152.0 * scale) / 2.0, 2048, 1152};
    return mapping.to_canvas(position->x, position->y);
}

// The low edges belong to the rectangle and the high edges do not, so two rectangles that share an
// edge cannot both take the same click.
bool inside(const drav_presentation::CanvasPoint& p, double x0, double x1, double y0, double y1) {
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are skipped, so a two-byte
        // letter counts once. The text has to be valid UTF-8 for the count to be right.
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++count;
    }
    return count;
}

// Every screen's frame time counts as 0 when it is not finite.
float finite_or_zero(float dt) {
    return std::isfinite(dt) ? dt : 0.0f;
}

}  // namespace

std::string_view screen_name(FrontendScreen screen) noexcept {
    switch (screen) {
        case FrontendScreen::Title:
            return "title";
        case FrontendScreen::LanServers:
            return "lan-servers";
        case FrontendScreen::DirectConnect:
            return "direct-connect";
        case FrontendScreen::Official:
            return "official";
        case FrontendScreen::Settings:
            return "settings";
        case FrontendScreen::SystemsArchive:
            return "systems-archive";
        case FrontendScreen::InMatch:
            return "in-match";
        case FrontendScreen::SystemMenu:
            return "system-menu";
    }
    // Reached when the value matches no enumerator. The switch has no default, so a compiler can
    // warn when a new screen is added without a name.
    return "unknown";
}

GameFrontend::GameFrontend() {
    screen = static_cast<std::uint8_t>(FrontendScreen::Title);
    // lan_step() clears and refills this list on each of its frames and stops at the same limit.
    lan_servers.reserve(kLanRows);
    code_entry.reserve(8);
    title_state = 2;
    sync_presentation_fields();
}

void GameFrontend::back_to_title(FrontendScreen from) {
    // The title row that opens each screen.
    std::size_t row = 0;
    // The numbers are the cases of the title switch in activate(). A screen without a case here
    // returns to row 0.
    switch (from) {
        case FrontendScreen::LanServers:
            row = 2;
            break;
        case FrontendScreen::DirectConnect:
            row = 3;
            break;
        case FrontendScreen::Official:
            row = 4;
            break;
        case FrontendScreen::Settings:
            row = 5;
            break;
        case FrontendScreen::SystemsArchive:
            row = 6;
            break;
        default:
            break;
    }
    set_screen(FrontendScreen::Title);
    // Set after set_screen(), so the row that opened the screen is the final selection.
    selected_option = row;
    status_line = kSelectMode;
}

// The screen is read once for the switch, so one step runs per call. The presentation fields are
// synced at the end whichever step ran and whatever it returned.
FrontendAction GameFrontend::update(const FrontendFrame& frame, float dt,
                                    const std::optional<TitleArena>& title_arena) {
    const bool back = pressed(frame, DravAction::MenuBack) || pressed(frame, DravAction::UiCancel);
    FrontendAction action;
    switch (current_screen()) {
        case FrontendScreen::InMatch:
            // MenuBack alone opens the system menu; UiCancel, which also counts as back on the
            // other screens, does nothing during a match.
            if (pressed(frame, DravAction::MenuBack)) set_screen(FrontendScreen::SystemMenu);
            break;
        case FrontendScreen::SystemsArchive:
            action = archive_step(frame, dt);
            break;
        case FrontendScreen::Settings:
            action = settings_step(frame, dt);
            break;
        case FrontendScreen::Title:
            // Runs before the back test, so the title still gets its frame time when back is
            // pressed. There is no screen behind the title, so back just drops the rest of that
            // frame's input.
            title_step(dt, title_arena);
            if (back) break;
            action = pointer_step(frame);
            // The keyboard is looked at when the click gave no action, so a frame that has both a
            // click and a key returns one action, with the click first.
            if (action.is_none()) action = keyboard_step(frame);
            break;
        case FrontendScreen::Official:
            if (back) {
                // The screen is not changed here. The request goes to the caller, and its second
                // argument is true when there is no official connection.
                action =
                    FrontendAction::official(OfficialRequestKind::Cancel, !official_connection);
                break;
            }
            action = official_step(frame);
            break;
        case FrontendScreen::SystemMenu:
            if (back) {
                set_screen(FrontendScreen::InMatch);
                break;
            }
            action = pointer_step(frame);
            if (action.is_none()) action = keyboard_step(frame);
            break;
        case FrontendScreen::LanServers:
        case FrontendScreen::DirectConnect:
            if (back) {
                back_to_title(current_screen());
                break;
            }
            if (current_screen() == FrontendScreen::DirectConnect) {
                endpoint_step(frame);
            } else {
                // The list is rebuilt before the pointer step, so a click is tested against the
                // rows of this same frame.
                lan_step(frame);
            }
            action = pointer_step(frame);
            if (action.is_none()) action = keyboard_step(frame);
            break;
    }
    sync_presentation_fields();
    return action;
}

void GameFrontend::lan_step(const FrontendFrame& frame) {
    lan_servers.clear();
    for (const auto& server : frame.lan_servers) {
        // Servers past the limit are dropped in the order in which the frame lists them; there is
        // no sorting.
        if (lan_servers.size() == kLanRows) break;
        const auto& f = server.advertisement.fields();
        LanServerRow row;
        row.host = std::string(server.endpoint.address().as_str());
        row.port = server.endpoint.port();
        // The match's phase as the server advertises it, so that a player sees whether it is
        // still in its lobby.
        const std::string phase = drav_core::utf8::to_upper_ascii(f.phase.as_str());
        // The last separator goes in together with the phase, so a server that advertises no phase
        // gets a label that ends at the port, while the phase "lobby" adds " // LOBBY".
        row.label = fmt::format("{} // {}/{} // {} // {}:{}{}{}", f.server_name.as_str(),
                                f.human_players, f.max_players, f.arena_id.as_str(), row.host,
                                row.port, phase.empty() ? "" : " // ", phase);
        lan_servers.push_back(std::move(row));
    }
    // Row 0 hosts, row 1 searches again, servers start at row 2 and the back row comes last, at
    // size + 2. If the list shrinks from five servers to two while row 7 is selected, the
    // selection moves to row 4, the back row, and activate() cannot index past the list.
    selected_option = std::min(selected_option, lan_servers.size() + 2);
    // A connection message outranks the search text and the server count; otherwise this step
    // would overwrite it on the next frame.
    if (!connection_status.empty()) {
        status_line = connection_status;
    } else {
        status_line = lan_servers.empty()
                          ? std::string(kStatusSearching)
                          : fmt::format("{} LAN SERVER(S) FOUND", lan_servers.size());
    }
}

void GameFrontend::endpoint_step(const FrontendFrame& frame) {
    if (pressed(frame, DravAction::UiDelete) && !direct_endpoint.empty()) {
        std::size_t at = direct_endpoint.size() - 1;
        // Steps back over UTF-8 continuation bytes to the lead byte, so one delete removes a whole
        // character and never leaves half a sequence behind.
        while (at > 0 && (static_cast<unsigned char>(direct_endpoint[at]) & 0xC0u) == 0x80u)
            --at;
        direct_endpoint.erase(at);
    }
    // Counted after the delete, so a character removed in this frame makes room for one typed in
    // the same frame. The limit is in characters, not bytes.
    std::size_t count = scalar_count(direct_endpoint);
    for (const char32_t c : frame.input.text().codepoints()) {
        const auto encoded = drav_core::utf8::encode(c);
        if (!encoded || count >= kEndpointScalars) continue;
        const bool punctuation = c == U'.' || c == U'-' || c == U':' || c == U'[' || c == U']';
        // Filters single characters: letters, digits and the signs that hosts, bracketed addresses
        // and ports use. Whether they form an endpoint is decided later, by validate() in
        // activate().
        if (!punctuation && !direct_endpoint::is_letter_or_digit(c)) continue;
        direct_endpoint.append(encoded->view());
        ++count;
    }
}

FrontendAction GameFrontend::pointer_step(const FrontendFrame& frame) {
    const auto point = click(frame);
    if (!point) return {};
    // Rows are 52 units apart and 44 high here, so a click in the 8-unit gap between two rows
    // selects nothing. On the title, row 3 starts at 184 + 3 * 52 = 340 and ends before 384. The
    // numbers passed in have to match where the rows are drawn.
    const auto select = [&](double x0, double x1, double y0, double height) -> FrontendAction {
        const std::size_t count = option_count();
        for (std::size_t i = 0; i < count; ++i) {
            const double top = y0 + 52.0 * static_cast<double>(i);
            if (inside(*point, x0, x1, top, top + height)) {
                selected_option = i;
                return activate();
            }
        }
        return {};
    };
    switch (current_screen()) {
        case FrontendScreen::Title:
            // The map buttons react when there are at least two arenas. They are tested before the
            // rows and return at once, so the selected row stays as it was.
            if (arenas.size() >= 2) {
                using namespace rendering;
                const auto hit = [&](MapSelectorButton b) {
                    return inside(*point, b.x, b.x + b.width, kMapSelectorTop,
                                  kMapSelectorTop + kMapSelectorHeight);
                };
                if (hit(kPreviousMapButton)) return FrontendAction::map_request(-1);
                if (hit(kNextMapButton)) return FrontendAction::map_request(1);
            }
            return select(48, 576, 184, 44);
        case FrontendScreen::LanServers:
        case FrontendScreen::DirectConnect:
            // Direct connect has one option by option_count(), so just the first row of this
            // column reacts there; the LAN screen uses one row per option.
            return select(680, 1368, 132, 44);
        case FrontendScreen::SystemMenu:
            return select(780, 1268, 521, 44);
        default:
            return {};
    }
}

FrontendAction GameFrontend::keyboard_step(const FrontendFrame& frame) {
    // The screens that update() sends here have 8, size + 3, 4 or 1 options, so count is at least
    // 1. Both count - 1 and the modulo below rely on that.
    const std::size_t count = option_count();
    if (pressed(frame, DravAction::UiUp)) {
        // The selection wraps: up from row 0 goes to the last row, and down from the last row goes
        // to row 0. Doing this by hand avoids an unsigned underflow.
        selected_option = selected_option == 0 ? count - 1 : selected_option - 1;
    }
    if (pressed(frame, DravAction::UiDown)) selected_option = (selected_option + 1) % count;
    if (pressed(frame, DravAction::UiLeft)) {
        // A changed match size gives no action, so the step goes on and an activate in the same
        // frame still counts. A map request returns at once.
        if (auto action = adjust_horizontal(-1); !action.is_none()) return action;
    }
    if (pressed(frame, DravAction::UiRight)) {
        if (auto action = adjust_horizontal(1); !action.is_none()) return action;
    }
    if (pressed(frame, DravAction::UiActivate)) return activate();
    return {};
}

FrontendAction GameFrontend::settings_step(const FrontendFrame& frame, float dt) {
    // Keeps the same snapshot the menu is about to read. open_settings() stores one as well, so
    // there is a snapshot before the first settings frame.
    settings_input_ = frame.input;
    auto event = settings_menu.update(frame.actions, frame.input, dt);
    if (event.is_none()) return {};
    return apply_settings_event(std::move(event));
}

std::size_t GameFrontend::option_count() const {
    switch (current_screen()) {
        case FrontendScreen::Title:
            return 8;
        case FrontendScreen::LanServers:
            // The three extra rows are host, search again and back.
            return lan_servers.size() + 3;
        case FrontendScreen::Settings:
            // Held at 1 or more, so wrapping a selection by this count cannot divide by zero.
            return std::max<std::size_t>(settings_menu.option_count(), 1);
        case FrontendScreen::SystemMenu:
            return 4;
        case FrontendScreen::Official:
            return official_options().size();
        default:
            return 1;
    }
}

// Acts on selected_option of the current screen. Choices that need work outside the front end come
// back as an action; the others change the screen or status_line here and return none.
FrontendAction GameFrontend::activate() {
    switch (current_screen()) {
        case FrontendScreen::Official:
            return activate_official();
        case FrontendScreen::Title:
            switch (selected_option) {
                case 0:
                    // Without a playable arena the row stays selectable but explains itself in the
                    // status line instead of asking for a match.
                    if (!local_play_ready) {
                        status_line = "QUICK WAR UNAVAILABLE // NO ADMITTED ARENA";
                        return {};
                    }
                    status_line = "PREPARING LOCAL AUTHORITY";
                    return FrontendAction::local_match(team_size);
                case 1:
                    status_line = "LEFT/RIGHT SELECT MATCH TEAM SIZE";
                    return {};
                case 2:
                    set_screen(FrontendScreen::LanServers);
                    status_line = kStatusSearching;
                    return FrontendAction::discover_lan();
                case 3:
                    set_screen(FrontendScreen::DirectConnect);
                    status_line = "ENTER A TRUSTED LAN ENDPOINT";
                    return {};
                case 4:
                    set_screen(FrontendScreen::Official);
                    status_line = "OPENING OFFICIAL ONLINE PLAY";
                    return FrontendAction::official(OfficialRequestKind::Open);
                case 5:
                    // The screen stays the title for now; open_settings() switches it once it is
                    // given the settings and input. The false becomes in_match when passed on as
                    // from_match, which decides where closing leads.
                    return FrontendAction::open_settings(false);
                case 6:
                    set_screen(FrontendScreen::SystemsArchive);
                    return {};
                case 7:
                    return FrontendAction::quit();
                default:
                    return {};
            }
        case FrontendScreen::LanServers: {
            const std::size_t rows = lan_servers.size();
            if (selected_option == 0) {
                if (!local_play_ready) {
                    status_line = "LAN HOST UNAVAILABLE // NO ADMITTED ARENA";
                    return {};
                }
                return FrontendAction::host_lan(team_size);
            }
            if (selected_option == 1) {
                status_line = kStatusSearching;
                return FrontendAction::discover_lan();
            }
            // Tested after rows 0 and 1, so selected_option - 2 cannot underflow. With three
            // servers, rows 2 to 4 map to entries 0 to 2 and row 5 is the back row below.
            if (selected_option < rows + 2) {
                const auto& row = lan_servers[selected_option - 2];
                return FrontendAction::connect_direct(row.host, row.port);
            }
            if (selected_option == rows + 2) back_to_title(current_screen());
            return {};
        }
        case FrontendScreen::DirectConnect: {
            // A refused endpoint puts the validator's reason in the status line and leaves the
            // typed text in place for correction.
            const auto endpoint = direct_endpoint::validate(direct_endpoint);
            if (!endpoint) {
                status_line = endpoint.error();
                return {};
            }
            return FrontendAction::connect_direct(std::string(endpoint->address.as_str()),
                                                  endpoint->port);
        }
        case FrontendScreen::SystemMenu:
            switch (selected_option) {
                case 0:
                    set_screen(FrontendScreen::InMatch);
                    return {};
                case 1:
                    return FrontendAction::open_settings(true);
                case 2:
                    return FrontendAction::return_to_title();
                case 3:
                    return FrontendAction::quit();
                default:
                    return {};
            }
        default:
            return {};
    }
}

// Returns an action just for a map change on title row 0. The match size is kept in team_size,
// which activate() passes along when a local or LAN match is started.
FrontendAction GameFrontend::adjust_horizontal(std::int8_t direction) {
    const FrontendScreen s = current_screen();
    if (s == FrontendScreen::Title && selected_option == 0 && arenas.size() >= 2) {
        return FrontendAction::map_request(direction);
    }
    if ((s == FrontendScreen::Title && selected_option == 1) ||
        (s == FrontendScreen::LanServers && selected_option == 0)) {
        if (direction > 0) {
            // The size runs from 1 to 12 and wraps: right from 12 gives 1, left from 1 gives 12.
            // Testing with >= and <= also brings a value outside the range back into it.
            team_size = team_size >= 12 ? 1 : static_cast<std::uint8_t>(team_size + 1);
        } else {
            team_size = team_size <= 1 ? 12 : static_cast<std::uint8_t>(team_size - 1);
        }
        // A team size of 5 reads "MATCH SIZE 5V5 // 10 COMBATANTS".
        status_line =
            fmt::format("MATCH SIZE {}V{} // {} COMBATANTS", team_size, team_size, 2 * team_size);
    }
    return {};
}

FrontendAction GameFrontend::apply_settings_event(SettingsEvent event) {
    using Kind = SettingsEvent::Kind;
    switch (event.kind) {
        case Kind::Music:
            return FrontendAction::music_command(std::move(event.music));
        case Kind::SaveProfile:
            // Settings carried by the event are moved out of it; without them a clone of the
            // menu's current settings is saved, so the menu keeps its own.
            return FrontendAction::save_profile(event.settings ? std::move(*event.settings)
                                                               : settings_menu.settings.clone());
        case Kind::ToggleRecording:
            return FrontendAction::recording_toggle();
        case Kind::RecordingLibrary:
            return FrontendAction::recording_command(
                static_cast<RecordingCommandKind>(event.recording));
        case Kind::GraphicsQualityStep:
            // The cast to an unsigned byte wraps a negative step: -1 travels as 255, and the
            // receiver has to read it back as signed.
            return FrontendAction::graphics_quality(static_cast<std::uint8_t>(event.direction));
        case Kind::Close:
            // Back to the screen that opened the settings: in a match the system menu, on its
            // settings row.
            if (in_match) {
                set_screen(FrontendScreen::SystemMenu);
                selected_option = 1;
            } else {
                back_to_title(current_screen());
            }
            return {};
        case Kind::None:
            return {};
    }
    return {};
}

std::string_view GameFrontend::help() const {
    switch (current_screen()) {
        case FrontendScreen::Title:
            return "UP/DOWN SELECT  \u2022  LEFT/RIGHT ADJUST  \u2022  ENTER ACTIVATE";
        case FrontendScreen::DirectConnect:
            return "TYPE HOST[:PORT]  \u2022  BACKSPACE EDIT  \u2022  ENTER CONNECT  \u2022  ESC "
                   "BACK";
        case FrontendScreen::Official:
            return "TYPE 8-CHARACTER CODE  \u2022  BACKSPACE EDIT  \u2022  ENTER ACTIVATE  "
                   "\u2022  ESC BACK";
        case FrontendScreen::Settings:
            // The capture states come before the pages, because during a capture the next key is
            // the answer and the help of the open page would mislead.
            if (settings_menu.keyboard_capture) return "PRESS ANY KEY  \u2022  ESC CANCEL";
            if (settings_menu.controller_capture) {
                return "PRESS A BUTTON OR MOVE AN AXIS  \u2022  ESC CANCEL";
            }
            if (settings_menu.screen == settings::SettingsScreen::PlayerName) {
                return "TYPE TO EDIT  \u2022  ARROWS/HOME/END  \u2022  BACKSPACE/DELETE  \u2022  "
                       "ESC SAVE + BACK";
            }
            if (settings_menu.screen == settings::SettingsScreen::Main)
                return "UP/DOWN SELECT  \u2022  ENTER OPEN  \u2022  ESC CLOSE";
            return "UP/DOWN SELECT  \u2022  LEFT/RIGHT ADJUST  \u2022  ENTER CHANGE  \u2022  "
                   "BACKSPACE CLEAR  \u2022  ESC BACK";
        case FrontendScreen::SystemMenu:
            return "ESC RESUME  \u2022  ENTER ACTIVATE";
        default:
            return "UP/DOWN SELECT  \u2022  ENTER ACTIVATE  \u2022  ESC BACK";
    }
}

// The colour follows from words in the message, so rewording a status text can change its colour.
// "QUICK WAR UNAVAILABLE // NO ADMITTED ARENA" takes the first colour because it contains
// UNAVAILABLE.
std::uint32_t GameFrontend::status_color() const {
    std::string_view text = status_line;
    if (current_screen() == FrontendScreen::Title && !title_cinematic.title_residency_ready) {
        text = "LOADING ENVIRONMENT";
    } else if (current_screen() == FrontendScreen::Settings) {
        text = settings_menu.notice;
    }
    if (text.find("UNAVAILABLE") != std::string_view::npos ||
        text.find("INVALID") != std::string_view::npos) {
        return 0xff5b6cffu;
    }
    if (status_line.find("NOT OPEN") != std::string::npos) return 0xffbe4cffu;
    return 0x5ce88fffu;
}

ArenaSelection GameFrontend::arena_selection(
    std::string_view shown_arena_id, const std::array<std::uint8_t, 32>& shown_identity) const {
    // An empty list still yields one entry, index 0 of 1, named after the arena on show, so the
    // count is not 0.
    if (arenas.empty()) return {rendering::arena_display_name(shown_arena_id), 0, 1};
    std::size_t index = 0;
    // A pending request outranks the arena on show, so the selector already names the requested
    // map while the change is under way.
    if (map_request) {
        index = *map_request;
    } else {
        for (std::size_t i = 0; i < arenas.size(); ++i) {
            // Arenas are matched by the hash of their artifact, not by id. If none matches, the
            // index stays 0 and the first arena is named.
            if (arenas[i].artifact_sha256 == shown_identity) {
                index = i;
                break;
            }
        }
    }
    // The search above cannot leave the range, but map_request is taken as it is. Code that
    // replaces the arena list has to keep the request within it or reset it.
    assert(index < arenas.size() && "the map selector's index lies in the arena list");
    return {rendering::arena_display_name(arenas[index].arena_id), index, arenas.size()};
}

void GameFrontend::open_settings(const PlayerSettings& settings,
                                 const drav_host_api::PhysicalInputSnapshot& input,
                                 bool from_match) {
    settings_menu.open(settings, input.held_keys());
    settings_input_ = input;
    // Read again when the menu closes, to choose between the system menu and the title, and by the
    // log text for its route.
    in_match = from_match;
    set_screen(FrontendScreen::Settings);
    // This runs outside update(), so the presentation fields have to be brought up to date here.
    sync_presentation_fields();
}

void GameFrontend::accept_graphics_settings(
    const std::optional<drav_host_api::GraphicsSettings>& graphics) {
    settings_menu.graphics = settings::GraphicsSettingsSnapshot::from_host(graphics);
}

void GameFrontend::accept_now_playing(const std::optional<music::MusicNowPlaying>& now_playing) {
    settings_menu.now_playing = now_playing;
}

void GameFrontend::accept_recording_snapshot(
    const drav_host_api::GameplayRecordingSnapshot& snapshot, float dt) {
    // A NaN, infinite or negative frame time counts as 0, so the notice time below cannot grow or
    // become NaN.
    const float step = std::isfinite(dt) ? std::max(dt, 0.0f) : 0.0f;
    recording_notice_seconds = std::max(recording_notice_seconds - step, 0.0f);
    // A new clip starts the notice under four conditions: an earlier snapshot was seen, recording
    // is active, the clip is named and the name has changed. The first test keeps a clip that
    // existed before the first snapshot from being announced as new. The countdown above runs
    // first, so a new notice starts with its full 5 seconds.
    if (recording_snapshot_seen && snapshot.recording_active && !snapshot.latest_clip.empty() &&
        snapshot.latest_clip != last_recording_text) {
        recording_notice_seconds = 5.0f;
    }
    recording_snapshot_seen = true;
    // Stored after the comparison; stored earlier, the new name would equal itself and no notice
    // would start.
    last_recording_text = snapshot.latest_clip;
    settings_menu.recording = snapshot;
    recording_snapshot_ = snapshot;
    sync_presentation_fields();
}

void GameFrontend::reset_arena_transition(std::optional<std::string> arena_id) {
    map_request.reset();
    // The given arena becomes the requested one, and no value clears it. The rest goes back to
    // idle with progress at 1.
    map_transition.requested = std::move(arena_id);
    map_transition.state = FrontendArenaTransition::Idle;
    map_transition.target.reset();
    map_transition.prepared.reset();
    map_transition.timer = 0.0f;
    map_transition.progress = 1.0f;
    map_transition.started = false;
    map_transition.failed = false;
    transition = 1.0f;
}

// Returns to idle like reset_arena_transition() but leaves map_transition.requested alone and
// tells the player through the status line.
void GameFrontend::fail_arena_transition() {
    map_request.reset();
    map_transition.state = FrontendArenaTransition::Idle;
    map_transition.target.reset();
    map_transition.prepared.reset();
    map_transition.timer = 0.0f;
    map_transition.progress = 1.0f;
    map_transition.started = false;
    map_transition.failed = false;
    transition = 1.0f;
    status_line = "MAP CHANGE FAILED // CURRENT MAP RETAINED";
}

std::optional<std::string> GameFrontend::settings_acceptance_opened_log() const {
    if (current_screen() != FrontendScreen::Settings) return std::nullopt;
    const std::string_view route = in_match ? "live" : "title";
    if (settings_menu.screen == settings::SettingsScreen::Graphics) {
        const auto& g = settings_menu.graphics;
        std::string fallback;
        for (const auto& name : settings::graphics_fallback_reason_names(g.fallback_mask)) {
            if (!fallback.empty()) fallback += ',';
            // Spaces become hyphens and reasons are joined by commas, so the list stays one word
            // in a log line whose fields are split by spaces. A name "A B" would appear as "a-b".
            std::string word = drav_core::utf8::to_lower(name);
            std::replace(word.begin(), word.end(), ' ', '-');
            fallback += word;
        }
        return fmt::format(
            "[graphics-settings] opened preference={} active={} fallback={} "
            "environmentLocked={} route={}",
            drav_core::utf8::to_lower(settings::quality_profile_word(g.preference)),
            drav_core::utf8::to_lower(settings::active_tier_word(g.active_tier)),
            fallback.empty() ? std::string("none") : fallback, g.locked ? "true" : "false", route);
    }
    return fmt::format(
        "[player-settings] opened screen={} route={} rows={} sharedTitleAndMatch=true "
        "profileOwner=product",
        settings::screen_word(settings_menu.screen), route, settings_menu.option_count());
}

bool GameFrontend::open_archive_scenario(std::size_t subject, std::size_t focus, std::size_t state,
                                         bool clean_capture) {
    // The three range checks come before the first write, so a false return leaves the archive and
    // the current screen as they were.
    if (subject >= archive::kSubjectCount) return false;
    const auto& s = archive::subjects()[subject];
    // State 0 is accepted even for a subject without states, so callers can pass 0 for those.
    if (state != 0 && state >= s.states.size()) return false;
    if (focus >= s.focuses.size()) return false;
    archive.subject = subject;
    archive.reset_subject_view();
    if (!s.states.empty()) {
        archive.state = state;
        archive.focus = SystemsArchive::preferred_focus_index(subject, state);
        // Progress and target are set alike, so the scene opens already in the state and
        // archive_step() finds no gap to close.
        archive.state_progress = archive.state_progress_target = s.states[state].progress;
    }
    archive.focus = focus;
    archive.clean_capture = clean_capture;
    archive.orbit_yaw = s.default_yaw;
    archive.orbit_pitch = s.default_pitch;
    archive.orbit_distance_scale = 1.0f;
    archive.orbit_touched = false;
    set_screen(FrontendScreen::SystemsArchive);
    status_line = "LOCAL FIELD MANUAL // COMPILED PRODUCTS";
    sync_presentation_fields();
    return true;
}

// Each path returns no action: the archive changes its own state and leaves by switching the
// screen.
FrontendAction GameFrontend::archive_step(const FrontendFrame& frame, float dt) {
    if (pressed(frame, DravAction::MenuBack) || pressed(frame, DravAction::UiCancel)) {
        back_to_title(current_screen());
        return {};
    }
    // Capped at a tenth of a second, so one long frame cannot make the orbit or the state progress
    // jump.
    const float t = std::clamp(finite_or_zero(dt), 0.0f, 0.1f);
    archive.archive_seconds += t;
    const auto subjects = archive::subjects();
    const auto same_category_step = [&](int step) {
        const auto category = subjects[archive.subject].category;
        std::size_t next = archive.subject;
        do {
            // Adding the count before subtracting 1 keeps the unsigned index from underflowing:
            // stepping back from 0 gives the last subject. The loop ends at the latest on the
            // starting subject, whose category matches itself.
            next = step > 0 ? (next + 1) % archive::kSubjectCount
                            : (next + archive::kSubjectCount - 1) % archive::kSubjectCount;
        } while (subjects[next].category != category);
        archive.subject = next;
        archive.reset_subject_view();
    };
    const auto category_step = [&](bool forward) {
        const std::size_t s = archive.subject;
        if (forward) {
            // The categories are index ranges: 0 to 3, 4 to 9, and 10 onwards. A step lands on the
            // first subject of the next or previous range and wraps, so forward from 5 gives 10
            // and back from 2 also gives 10. The numbers must follow the order of the subject
            // table.
            archive.subject = s <= 3 ? 4 : s <= 9 ? 10 : 0;
        } else {
            archive.subject = s <= 3 ? 10 : s <= 9 ? 0 : 4;
        }
        archive.reset_subject_view();
    };
    // Restores the camera and the preferred focus but keeps the subject and its state. Clearing
    // orbit_touched lets the idle turn start again.
    const auto view_reset = [&] {
        archive.focus = SystemsArchive::preferred_focus_index(archive.subject, archive.state);
        archive.orbit_yaw = subjects[archive.subject].default_yaw;
        archive.orbit_pitch = subjects[archive.subject].default_pitch;
        archive.orbit_distance_scale = 1.0f;
        archive.orbit_touched = false;
    };
    if (pressed(frame, DravAction::UiLeft)) same_category_step(-1);
    if (pressed(frame, DravAction::UiRight)) same_category_step(1);
    if (pressed(frame, DravAction::UiUp)) category_step(false);
    if (pressed(frame, DravAction::UiDown)) category_step(true);
    if (pressed(frame, DravAction::UiActivate)) {
        archive.focus = (archive.focus + 1) % subjects[archive.subject].focuses.size();
    }
    if (pressed(frame, DravAction::ArchiveCycleState)) archive.cycle_state();
    if (pressed(frame, DravAction::UiDelete)) view_reset();

    const auto value = [&](DravAction a) { return frame.actions[a].value; };
    // Opposite directions cancel out, and the clamp keeps each axis between -1 and 1 whatever
    // values the bindings give.
    const float yaw_in = std::clamp(
        value(DravAction::ArchiveOrbitRight) - value(DravAction::ArchiveOrbitLeft), -1.0f, 1.0f);
    const float pitch_in = std::clamp(
        value(DravAction::ArchiveOrbitUp) - value(DravAction::ArchiveOrbitDown), -1.0f, 1.0f);
    const float zoom_in = std::clamp(
        value(DravAction::ArchiveZoomIn) - value(DravAction::ArchiveZoomOut), -1.0f, 1.0f);
    if (yaw_in == 0.0f && pitch_in == 0.0f && zoom_in == 0.0f) {
        // The view turns slowly by itself until the player first moves the camera. At 0.12 radians
        // a second a full turn takes about 52 seconds.
        if (!archive.orbit_touched) archive.orbit_yaw += 0.12f * t;
    } else {
        archive.orbit_touched = true;
        archive.orbit_yaw += 1.35f * t * yaw_in;
        archive.orbit_pitch = std::clamp(archive.orbit_pitch + 0.95f * t * pitch_in, -0.04f, 0.72f);
        // Zooming in shortens the distance, hence the minus. At full input the way from 1.0 to the
        // near limit of 0.55 takes about 0.53 seconds.
        archive.orbit_distance_scale =
            std::clamp(archive.orbit_distance_scale - 0.85f * t * zoom_in, 0.55f, 1.45f);
    }
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    // Keeps the yaw from 0 up to a full turn, so it does not lose precision by growing. fmod keeps
    // the sign, so a small negative yaw such as -0.1 needs a turn added and becomes about 6.18.
    archive.orbit_yaw = std::fmod(archive.orbit_yaw, kTwoPi);
    if (archive.orbit_yaw < 0.0f) archive.orbit_yaw += kTwoPi;
    const float gap = archive.state_progress_target - archive.state_progress;
    // Moves at 420 units a second and clamps the step to the gap, so it cannot overshoot. A gap of
    // 100 at 1/60 second shrinks by 7 a frame and is closed in the 15th. Gaps up to 0.01 are left
    // alone.
    if (std::fabs(gap) > 0.01f) {
        const float step = 420.0f * t;
        archive.state_progress += std::clamp(gap, -step, step);
    }

    if (const auto point = click(frame)) {
        const std::size_t s = archive.subject;
        const bool stated = s == 4 || s == 5;
        // The top of the lower button row, which depends on the subject: 716 for subject 4, 791
        // for subject 5 and 580 otherwise. For subject 4 the state button above it spans 664 to
        // 708, leaving a gap of 8. These positions have to match the drawn layout.
        const double b = s == 4 ? 716.0 : s == 5 ? 746.0 + 15.0 * 3.0 : 580.0;
        if (inside(*point, 48, 166, 142, 186)) {
            category_step(false);
        } else if (inside(*point, 458, 576, 142, 186)) {
            category_step(true);
        } else if (inside(*point, 48, 308, 209, 253)) {
            same_category_step(-1);
        } else if (inside(*point, 316, 576, 209, 253)) {
            same_category_step(1);
        } else if (stated && inside(*point, 48, 576, b - 52, b - 8)) {
            archive.cycle_state();
        } else if (inside(*point, 48, 218, b, b + 44)) {
            archive.focus = (archive.focus + 1) % subjects[archive.subject].focuses.size();
        } else if (inside(*point, 226, 396, b, b + 44)) {
            view_reset();
        } else if (inside(*point, 404, 576, b, b + 44)) {
            back_to_title(current_screen());
        }
    }
    return {};
}

// The arena presentation reads these plain fields of its seam every frame.
void GameFrontend::sync_presentation_fields() {
    const auto& record = title_cinematic.shot_record;
    // A shot record gives state 0 and its own lighting, held between 0 and 1. Without one the
    // state is 2 at full brightness.
    title_state = record ? 0 : 2;
    title_brightness = record ? std::clamp(record->lighting, 0.0f, 1.0f) : 1.0f;
    using drav_host_api::GameplayRecordingState;
    // Converted by number, so the host's recording states and CaptureState have to use the same
    // values in the same order.
    capture_state = static_cast<arena_presentation::CaptureState>(
        static_cast<std::uint8_t>(recording_snapshot_.state));
    saved_notice_time = recording_notice_seconds;
    recording_on = recording_snapshot_.recording_active;
    elapsed_seconds = drav_core::numeric::f64_to_f32(recording_snapshot_.duration_seconds);
    const auto& subject = archive.current();
    archive_subject.index = static_cast<std::uint32_t>(archive.subject);
    // The string is rebuilt just when the subject changes, which spares a copy on each frame.
    if (archive_subject.id != subject.id) archive_subject.id = std::string(subject.id);
}

}  // namespace drav_game_product::frontend

// These checks pin the exact float bits of the rates and limits used in archive_step(), so a build
// that rounds a literal differently fails. The literals are repeated here, so a change there needs
// the same change below.
static_assert(drav_core::bit_cast<std::uint32_t>(0.12f) == 0x3df5c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(1.35f) == 0x3faccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.95f) == 0x3f733333u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.85f) == 0x3f59999au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.72f) == 0x3f3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.04f) == 0x3d23d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.55f) == 0x3f0ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(1.45f) == 0x3fb9999au);

// The lobby screen, the countdown pane and the activation of the focused lobby control.

#include "drav_game_product/match_ui/lobby.h"

#include "../draw_push.h"
#include "drav_core/numeric.h"
#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"
#include "drav_game_product/frontend/rendering.h"
#include "drav_game_product/match_ui/match_ui.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace drav_game_product::match_ui {
namespace {

using drav_presentation::PixelRect;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;
using namespace primitives;

constexpr PushOutcome kLobbyAccepted = PushOutcome::accepted();
// The link text of local play that hosts a LAN War.
constexpr std::string_view kLanHostText = "LAN WAR HOST  \u2022  OPEN TO JOIN";

// Gives 0 for a slot on neither team, so such a slot matches neither panel and is not listed.
// MatchUi::viewer_team reports the same case as 255, so the two results are not interchangeable.
std::uint8_t lobby_slot_team(const drav_protocol::LobbySlot& slot) {
    switch (slot.team) {
        case drav_protocol::LobbyTeam::TeamA:
            return 1;
        case drav_protocol::LobbyTeam::TeamB:
            return 2;
        default:
            return 0;
    }
}

// The result points into the slots of ui.lobby_state and must not be held across a change of that
// state. It is null when the viewer is unknown, when there is no lobby, or when no slot carries
// the viewer's id.
const drav_protocol::LobbySlot* viewer_slot(const MatchUi& ui) {
    if (!ui.viewer_known || !ui.lobby_state) return nullptr;
    for (const auto& slot : ui.lobby_state->slots()) {
        if (slot.player_id == ui.viewer_player) return &slot;
    }
    return nullptr;
}

bool is_version_mismatch(const std::string& code) {
    return code == "BUILD_MISMATCH" || code == "PROTOCOL_MISMATCH";
}

// An arena id that is not valid UTF-8 is looked up as an empty id, so malformed bytes reach
// neither the name lookup nor the case conversion.
std::string upper_arena_name(const drav_protocol::LobbyState& lobby) {
    std::string_view id = lobby.arena_id().as_str();
    if (!drav_core::utf8::is_valid(id)) id = {};
    return drav_core::utf8::to_upper(frontend::rendering::arena_display_name(id));
}

std::string_view valid_text(std::string_view text) {
    return drav_core::utf8::is_valid(text) ? text : std::string_view{};
}

}  // namespace

namespace lobby {

// Decides whether names and counts may be shown and whether the ready and team controls appear.
// Session kind 2 needs only a slot for the viewer; the other kinds also need link state 1 and
// confirmed authority.
bool roster_authoritative(const MatchUi& ui) {
    if (viewer_slot(ui) == nullptr) return false;
    return ui.session_kind == 2 || (ui.link_state == 1 && ui.authority_confirmed);
}

// Reduces session, rejection and link to one index from 0 to 7, shared by the link texts, the
// waiting texts and the countdown values, so those three tables must keep the same order. Session
// kind 2 is tested first and hides a rejection, and a rejection outranks the link state. Link
// state 1 gives 1 only once the viewer has a slot and authority is confirmed; until then it gives
// 3.
std::uint8_t link_index(const MatchUi& ui) {
    if (ui.session_kind == 2) return 0;
    if (ui.rejection_code) return is_version_mismatch(*ui.rejection_code) ? 7 : 6;
    switch (ui.link_state) {
        case 0:
            return 2;
        case 1:
            return viewer_slot(ui) != nullptr && ui.authority_confirmed ? 1 : 3;
        case 2:
            return 4;
        case 3:
            return 5;
        default:
            return 3;
    }
}

std::pair<std::string, std::string> lobby_countdown(std::uint32_t milliseconds,
                                                    std::uint8_t intermission, std::uint8_t link) {
    // From index 2 on, the remaining time is not shown and a status word takes its place. The two
    // empty entries are never read; they keep the table aligned with link_index.
    if (link >= 2) {
        static constexpr std::array<std::string_view, 8> kValues{
            "", "", "HOLD", "VERIFY", "STALE", "RETRY", "STOPPED", "UPDATE"};
        return {"SQUAD STATUS", std::string(kValues[std::min<std::size_t>(link, 7)])};
    }
    if (intermission == 3) return {"MAP STATUS", "PREPARING"};
    // Rounds up, so the display reaches 00 only when no time is left: 4001 ms gives 5 and 1 ms
    // gives 1. Adding the remainder test after the division also avoids the overflow that adding
    // 999 first could cause.
    const std::uint32_t seconds = milliseconds / 1000 + (milliseconds % 1000 != 0 ? 1 : 0);
    // Capped at 99 to keep the value at two digits.
    return {intermission == 2 ? "LOCK IN" : "AUTO DEPLOY IN",
            fmt::format("{:02}", std::min<std::uint32_t>(seconds, 99))};
}

// Lists the team's slots in lobby order, then fills up with open rows. Row n, counted from 0, uses
// the keys b + 10 + 4n to b + 13 + 4n, and open rows use b + 120 + n, so the two ranges stay apart
// for up to 27 listed players.
PushOutcome publish_roster(UiPaintList& list, const MatchUi& ui, std::uint8_t team, PixelRect rect,
                           std::uint64_t b, bool authoritative, std::uint32_t team_color) {
    assert(ui.lobby_state && "team roster has lobby state");
    // Where NDEBUG removes the assert, a missing lobby still ends here before it is dereferenced.
    if (!ui.lobby_state) return kLobbyAccepted;
    const auto slots = ui.lobby_state->slots();
    // Half of the slots belong to each team, so a lobby of 10 slots shows 5 rows per panel.
    const std::size_t rows = slots.size() / 2;
    std::size_t listed = 0;
    const auto [x, y, w, h] = rect;
    if (authoritative && !slots.empty()) {
        for (const auto& slot : slots) {
            if (lobby_slot_team(slot) != team) continue;
            const auto d = static_cast<std::int32_t>(listed);
            // Rows are 30 apart and 26 high, which leaves a gap of 4; the first one starts 72
            // below the panel's top, under the headings.
            const std::int32_t row_y = y + 72 + 30 * d;
            const auto k = b + 4 * listed;
            const bool own = ui.viewer_known && slot.player_id == ui.viewer_player;
            DRAV_PUSH(push_outlined(list, k + 10, {x + 12, row_y, w - 24, 26},
                                    own ? palette::kRowSelf : palette::kRow, palette::kFrame,
                                    3.0f));
            DRAV_PUSH(push_text(list, k + 11, {x + 22, row_y + 5, 38, 16}, team_color,
                                fmt::format("{:02}", listed + 1),
                                text_style("ui", 12.0f, 16.0f, 600)));
            // The name ends before the status begins: in a panel 988 wide it spans x + 66 to x +
            // 754, and the status starts at x + 778.
            DRAV_PUSH(push_text(list, k + 12, {x + 66, row_y + 4, w - 300, 18}, palette::kBright,
                                valid_text(slot.display_name.as_str()),
                                text_style("ui", 14.0f, 18.0f, 600)));
            const bool bot = slot.controller == drav_protocol::LobbyController::Bot;
            std::string_view status;
            std::uint32_t color = palette::kTeal;
            // The viewer's own row is decided first, so it keeps teal whether it is ready or not;
            // the other colours apply to the remaining rows.
            if (own) {
                status = bot ? "AUTO  \u2022  READY"
                             : (slot.ready ? "YOU  \u2022  READY" : "YOU  \u2022  NOT READY");
            } else if (bot) {
                status = "AUTO  \u2022  READY";
                color = palette::kMuted;
            } else if (slot.ready) {
                status = "READY";
                color = palette::kGreen;
            } else {
                status = "NOT READY";
                color = palette::kAmber;
            }
            DRAV_PUSH(push_text(list, k + 13, {x + w - 210, row_y + 5, 188, 16}, color, status,
                                text_style("ui", 12.0f, 16.0f, 700, 1, 2)));
            ++listed;
        }
    }
    // Continues the numbering after the listed players: with 5 rows and 3 players, rows 04 and 05
    // are open. Without an authoritative roster nothing was listed, so all rows are drawn as open
    // and no stale name shows.
    for (std::size_t n = listed; n < rows; ++n) {
        const auto row = static_cast<std::int32_t>(n);
        DRAV_PUSH(push_text(list, b + 120 + n, {x + 22, y + 77 + 30 * row, 420, 16},
                            palette::kFrame, fmt::format("{:02}  OPEN OPERATOR SLOT", n + 1),
                            text_style("ui", 12.0f, 16.0f, 500)));
    }
    return kLobbyAccepted;
}

// Draws one panel with the keys b to b + 5 for its frame and texts, while the roster inside it
// starts at b + 10. Any team number other than 1 is drawn as ROOTS in red.
PushOutcome publish_team(UiPaintList& list, const MatchUi& ui, std::uint8_t team, PixelRect rect,
                         std::uint64_t b, bool authoritative) {
    assert(ui.lobby_state && "team panel has lobby state");
    if (!ui.lobby_state) return kLobbyAccepted;
    const std::uint32_t team_color = team == 1 ? palette::kGreen : palette::kRed;
    const auto* own_slot = viewer_slot(ui);
    // The panel is marked as the viewer's own only while the roster is authoritative, so a slot
    // held over from a stale lobby does not highlight a side.
    const bool own = authoritative && own_slot != nullptr && lobby_slot_team(*own_slot) == team;
    const auto [x, y, w, h] = rect;
    DRAV_PUSH(push_outlined(list, b, rect, palette::kCard, palette::kFrame, 10.0f));
    DRAV_PUSH(push_rect(list, b + 1, {x, y, w, 5}, own ? palette::kTeal : team_color, 0.0f));
    DRAV_PUSH(push_text(list, b + 2, {x + 14, y + 14, 470, 26}, team_color,
                        team == 1 ? "CROWN" : "ROOTS", text_style("ui", 19.0f, 24.0f, 600)));
    DRAV_PUSH(push_text(list, b + 4, {x + 14, y + 42, 340, 16}, palette::kMuted,
                        team == 1 ? "CROWN FORMATION" : "ROOTS FORMATION",
                        text_style("ui", 12.0f, 16.0f, 600)));
    std::string count;
    if (own) {
        count = "YOUR FORMATION";
    } else {
        // Without authority the tally stays 0 and the panel reads, for example, "0 / 5"; the
        // capacity is still shown because it comes from the number of slots alone.
        std::size_t on_team = 0;
        if (authoritative) {
            for (const auto& slot : ui.lobby_state->slots()) {
                if (lobby_slot_team(slot) == team) ++on_team;
            }
        }
        count = fmt::format("{} / {}", on_team, ui.lobby_state->slots().size() / 2);
    }
    // Right-aligned on one line: wide enough for "YOUR FORMATION" (a narrower box cut it to
    // "YOUR").
    DRAV_PUSH(push_text(list, b + 3, {x + w - 334, y + 18, 320, 18},
                        own ? palette::kTeal : team_color, count,
                        text_style("ui", 13.0f, 18.0f, 600, 1, 2)));
    DRAV_PUSH(publish_roster(list, ui, team, rect, b, authoritative, team_color));
    return push_text(list, b + 5, {x + 14, y + h - 34, w - 28, 16},
                     own ? palette::kTeal : palette::kFrame,
                     own ? "FORMATION LINK ACTIVE" : "TACTICAL TELEMETRY LOCKED",
                     text_style("ui", 12.0f, 16.0f, 500));
}

PushOutcome publish_ready_control(UiPaintList& list, const MatchUi& ui) {
    const auto* slot = viewer_slot(ui);
    const bool ready = slot != nullptr && slot->ready;
    const std::uint32_t fill = ready ? palette::kGreen : palette::kTeal;
    const PixelRect bar{28, 110, 1992, 68};
    DRAV_PUSH(push_rect(list, 100700, bar, fill, 10.0f));
    // Control 1 is the team switch and any other value focuses this bar. Focus shows in the
    // outline alone: 3 wide and in a contrasting colour when this bar has it, otherwise 1 wide in
    // the fill colour, which blends in.
    const bool team_focused = ui.selected_lobby_control == 1;
    DRAV_PUSH(push_rect(list, 100705, bar,
                        team_focused ? fill : (ready ? palette::kTeal : 0xFFFFFFFFu), 10.0f,
                        team_focused ? 1.0f : 3.0f));
    DRAV_PUSH(push_text(list, 100701, {52, 128, 820, 30}, palette::kInk,
                        ready ? "READY CONFIRMED" : "READY UP TO START",
                        text_style("ui", 21.0f, 26.0f, 700)));
    return push_text(list, 100704, {1380, 132, 608, 20}, palette::kInk,
                     ready ? "PRESS R TO CANCEL READY" : "PRESS R TO READY UP",
                     text_style("ui", 14.0f, 18.0f, 700, 1, 2));
}

// Uses the keys 100702 and 100703, as publish_authority_control does. The lobby screen draws one
// or the other, never both in the same frame.
PushOutcome publish_team_control(UiPaintList& list, bool focused) {
    const PixelRect box{950, 1086, 148, 44};
    DRAV_PUSH(push_rect(list, 100702, box, palette::kRow, 6.0f));
    DRAV_PUSH(push_rect(list, 100706, box, focused ? palette::kTeal : palette::kRow, 6.0f,
                        focused ? 2.0f : 1.0f));
    // Centred across nearly the whole button: in a small window the label is shaped at the whole
    // pixel size above its scaled size, a sixth wider at 960 x 540, and lost its last word.
    return push_text(list, 100703, {954, 1099, 140, 18}, palette::kBright, "T  SWITCH TEAM",
                     text_style("ui", 13.0f, 18.0f, 700, 1, 1));
}

// Takes the place of the team button while the roster is not authoritative. A link below 2 gets
// here only as 0, for session kind 2 without a viewer slot, and leaves the pill without text.
PushOutcome publish_authority_control(UiPaintList& list, std::uint8_t link) {
    LabelPill pill;
    pill.rect = {814, 1086, 420, 44};
    pill.fill_key = 100702;
    pill.text_key = 100703;
    pill.style = text_style("ui", 12.0f, 16.0f, 600);
    pill.fill = palette::kCard;
    pill.outline = palette::kFrame;
    pill.text_color = palette::kMuted;
    pill.text = link >= 4   ? "ESC  NETWORK OPTIONS"
                : link >= 2 ? "AUTHORITY NEGOTIATION ACTIVE"
                            : "";
    return push_label_pill(list, pill);
}

// Lays everything out in fixed coordinates of 2048 by 1152. The roster test f and the link index l
// are taken once, so that the header, both panels and the bottom control agree within the frame.
PushOutcome publish_lobby_screen(UiPaintList& list, const MatchUi& ui) {
    if (!ui.lobby_state) return kLobbyAccepted;
    const auto& lobby = *ui.lobby_state;
    const bool f = roster_authoritative(ui);
    const std::uint8_t l = link_index(ui);
    DRAV_PUSH(push_rect(list, 100001, {0, 0, 2048, 1152}, 0x00000048u, 0.0f));
    DRAV_PUSH(push_text(list, 100003, {28, 22, 680, 18}, palette::kMuted,
                        "PRE-MATCH  /  DEPLOYMENT CONTROL", text_style("ui", 12.0f, 16.0f, 600)));
    DRAV_PUSH(push_text(list, 100004, {28, 42, 680, 36}, palette::kBright, "BATTLE STATIONS",
                        text_style("ui-display", 30.0f, 36.0f, 700)));
    DRAV_PUSH(push_text(list, 100005, {28, 80, 680, 18}, palette::kTeal, upper_arena_name(lobby),
                        text_style("ui", 14.0f, 18.0f, 600)));
    DRAV_PUSH(
        push_outlined(list, 100002, {934, 22, 180, 76}, palette::kCard, palette::kFrame, 10.0f));
    const auto [title, value] = lobby_countdown(lobby.countdown_millis(),
                                                static_cast<std::uint8_t>(lobby.intermission()), l);
    DRAV_PUSH(push_text(list, 100008, {952, 32, 144, 16}, palette::kMuted, title,
                        text_style("ui", 12.0f, 16.0f, 600, 1, 1)));
    DRAV_PUSH(push_text(list, 100006, {952, 53, 144, 36}, palette::kTeal, value,
                        text_style("ui-display", 30.0f, 36.0f, 700, 1, 1)));
    static constexpr std::array<std::string_view, 8> kLinkTexts{
        "LOCAL SKIRMISH",
        "UPLINK ESTABLISHED",
        "UPLINK IN PROGRESS",
        "VERIFYING AUTHORITY  \u2022  CONTROLS LOCKED",
        "UPLINK STALE  \u2022  RECOVERY ACTIVE",
        "RECONNECTING TO AUTHORITY",
        "JOIN REJECTED",
        "GAME VERSION MISMATCH"};
    // Index 0 is teal, 1 green, 2 to 5 amber for states that may still recover, and 6 and 7 red
    // for a rejected join.
    const std::uint32_t link_color = l == 0   ? palette::kTeal
                                     : l == 1 ? palette::kGreen
                                     : l <= 5 ? palette::kAmber
                                              : palette::kRed;
    // The player's own authority, hosting a LAN War: others can join, so it is not a skirmish.
    const std::string_view link_text = l == 0 && ui.lan_host ? kLanHostText : kLinkTexts[l];
    DRAV_PUSH(push_text(list, 100007, {1364, 30, 656, 20}, link_color, link_text,
                        text_style("ui", 13.0f, 18.0f, 600, 1, 2)));
    const std::size_t count = lobby.slots().size();
    // The capacity is shown in any case, but the assigned count is 0 until the roster is
    // authoritative. It counts all slots, bots included.
    DRAV_PUSH(push_text(list, 100009, {1364, 56, 656, 18}, palette::kBright,
                        fmt::format("{} / {} COMBATANTS ASSIGNED", f ? count : 0, count),
                        text_style("ui", 14.0f, 18.0f, 600, 1, 2)));
    std::string status;
    if (f) {
        std::size_t humans = 0;
        std::size_t ready = 0;
        for (const auto& slot : lobby.slots()) {
            // Bots are left out, so with 2 humans, one of them ready, and 8 bots the line reads "1
            // / 2 OPERATORS READY".
            if (slot.controller != drav_protocol::LobbyController::Human) continue;
            ++humans;
            if (slot.ready) ++ready;
        }
        status = fmt::format("{} / {} OPERATORS READY", ready, humans);
    } else {
        static constexpr std::array<std::string_view, 8> kWaiting{
            "",
            "",
            "WAITING FOR AUTHENTICATED TRANSPORT",
            "WAITING FOR AUTHORITATIVE SLOT AND ROSTER",
            "STALE ROSTER HIDDEN WHILE LINK RECOVERS",
            "RECLAIMING THE BOUNDED STABLE-SLOT LEASE",
            "JOIN REQUIREMENTS NOT MET // ESC NETWORK OPTIONS",
            "INSTALL THE SAME GAME BUILD AS THE HOST"};
        status = kWaiting[l];
    }
    DRAV_PUSH(push_text(list, 100010, {1364, 80, 656, 16}, palette::kMuted, status,
                        text_style("ui", 12.0f, 16.0f, 500, 1, 2)));
    // The panels end at 1074 in both layouts: 110 + 964 without the ready bar and 190 + 884 with
    // it. The bar covers 110 to 178, which leaves a gap of 12 above the panels. Change a start and
    // its height together, or they run into the control at 1086.
    std::int32_t y = 110;
    std::int32_t height = 964;
    if (f) {
        DRAV_PUSH(publish_ready_control(list, ui));
        y = 190;
        height = 884;
    }
    // The panels span 28 to 1016 and 1032 to 2020, symmetric about the centre at 1024. The key
    // bases are 200 apart to leave room for each panel's roster keys.
    DRAV_PUSH(publish_team(list, ui, 1, {28, y, 988, height}, 100100, f));
    DRAV_PUSH(publish_team(list, ui, 2, {1032, y, 988, height}, 100300, f));
    if (f) return publish_team_control(list, ui.selected_lobby_control == 1);
    return publish_authority_control(list, l);
}

// Turns the remaining time into stage, percentage and waiting state. The flyby's own clock is
// preferred, then the lobby countdown, then 0. When no flyby is active only time_ms is set and the
// other results keep their defaults.
FlybyProgress flyby_progress(const MatchUi& ui) {
    FlybyProgress out;
    float time = 0.0f;
    if (ui.flyby_remaining_ms) {
        time = *ui.flyby_remaining_ms;
    } else if (ui.lobby_state) {
        time = static_cast<float>(ui.lobby_state->countdown_millis());
    }
    out.time_ms = time;
    // Progress runs over the last 8000 ms. Longer times count as the start, and so does a time
    // that is not finite, which keeps NaN out of the stage and percentage.
    const float t = std::isfinite(time) ? std::clamp(time, 0.0f, 8000.0f) : 8000.0f;
    const float p = (8000.0f - t) / 8000.0f;
    if (ui.flyby_active) {
        // The stages change with about 5280 ms and 2560 ms left. With 4000 ms left p is 0.5, which
        // gives stage 1 and 50 percent.
        out.stage = p < 0.34f ? 0 : (p < 0.68f ? 1 : 2);
        out.percent = static_cast<std::uint32_t>(
            std::min<std::int64_t>(drav_core::numeric::f32_to_i64_saturating(p * 100.0f), 100));
        const float finished = ui.flyby_finished_seconds;
        // Waiting begins only after the hold time has passed since the end of the flyby, so a
        // short delay does not switch the pane to its waiting texts.
        out.waiting = std::isfinite(finished) && finished > kFlybyFinishedHoldSeconds;
        if (out.waiting)
            out.waited_seconds = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                drav_core::numeric::f32_to_i64_saturating(finished), 0, 999));
    }
    return out;
}

namespace {

// While the pane waits: a segment a quarter of the bar long sweeping to and fro every two
// seconds, so that the wait visibly goes on.
PixelRect waiting_segment(float finished_seconds) {
    constexpr std::int32_t kBarX = 680;
    constexpr std::int32_t kBarWidth = 684;
    constexpr std::int32_t kSegment = kBarWidth / 4;
    // Folds the time into a triangle: along rises from 0 to 1 in the first second and falls back
    // in the next. At 0.5 s and at 1.5 s it is 0.5, which puts the segment, 171 wide, about 256
    // into its travel of 513. A time that is not finite rests at the left end.
    const float cycle = std::fmod(std::isfinite(finished_seconds) ? finished_seconds : 0.0f, 2.0f);
    const float along = cycle < 1.0f ? cycle : 2.0f - cycle;
    const auto offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        drav_core::numeric::f32_to_i64_saturating(along * (kBarWidth - kSegment)), 0,
        kBarWidth - kSegment));
    return {kBarX + offset, 1085, kSegment, 5};
}

}  // namespace

PushOutcome publish_countdown_pane(UiPaintList& list, const MatchUi& ui) {
    if (!ui.lobby_state) return kLobbyAccepted;
    const FlybyProgress progress = flyby_progress(ui);
    struct Caption {
        std::string_view caption, title, detail;
    };
    // The first three entries are indexed by the flyby stage; the fourth stands in while no flyby
    // is active.
    static constexpr std::array<Caption, 4> kCaptions{{
        {"THREAT VECTOR", "ENEMY HANGAR", "SCANNING OPPOSITION LAUNCH DECK"},
        {"FORMATION LINK", "ALLIED HANGAR", "SQUADRON SYSTEMS GREEN"},
        {"DEPLOYMENT", "YOUR SHIP", "FLIGHT CONTROLS HANDOFF"},
        {"THREAT VECTOR", "ENEMY HANGAR", "ACQUIRING OPPOSITION LAUNCH DECK"},
    }};
    const Caption& c = kCaptions[ui.flyby_active ? progress.stage : 3];
    const std::string detail = progress.waiting
                                   ? fmt::format("WAITING FOR THE HOST TO START THE MATCH // {} S",
                                                 progress.waited_seconds)
                                   : std::string(c.detail);
    const std::string arena =
        fmt::format("{}  /  DEPLOYMENT FLYBY", upper_arena_name(*ui.lobby_state));
    LabelPill name;
    name.rect = {28, 22, 278, 26};
    name.text = arena;
    name.fill_key = 100600;
    name.text_key = 100601;
    name.style = text_style("ui", 11.0f, 15.0f, 600);
    name.fill = palette::kCard;
    name.outline = palette::kFrame;
    name.text_color = palette::kTeal;
    DRAV_PUSH(push_label_pill(list, name));
    // Uses the unclamped time, rounded up, so the clock can read more than 8 while the bar is
    // still at 0.
    const std::int64_t seconds =
        drav_core::numeric::f32_to_i64_saturating(std::ceil(progress.time_ms / 1000.0f));
    const std::string deploy =
        progress.waiting
            ? fmt::format("WAITING  {:02}", std::min<std::uint32_t>(progress.waited_seconds, 99))
            : fmt::format("DEPLOY IN  {:02}", std::clamp<std::int64_t>(seconds, 0, 99));
    // Copied for the shared style, fill and outline; the rectangle, text, both keys and text
    // colour must then be replaced, or the two pills would share keys.
    LabelPill clock = name;
    clock.rect = {1916, 22, 104, 26};
    clock.text = deploy;
    clock.fill_key = 100611;
    clock.text_key = 100602;
    clock.text_color = palette::kAmber;
    DRAV_PUSH(push_label_pill(list, clock));
    DRAV_PUSH(
        push_outlined(list, 100603, {664, 992, 720, 138}, palette::kCard, palette::kFrame, 7.0f));
    DRAV_PUSH(push_text(list, 100604, {680, 1008, 520, 16}, palette::kTeal, c.caption,
                        text_style("ui", 11.0f, 15.0f, 600)));
    DRAV_PUSH(push_text(list, 100605, {680, 1030, 520, 28}, palette::kBright, c.title,
                        text_style("ui-display", 24.0f, 28.0f, 600)));
    DRAV_PUSH(push_text(list, 100606, {680, 1061, 520, 18}, palette::kMuted, detail,
                        text_style("ui", 12.0f, 16.0f, 500)));
    DRAV_PUSH(
        push_text(list, 100607, {1292, 1037, 72, 24}, palette::kTeal,
                  progress.waiting ? std::string("SYNC") : fmt::format("{}%", progress.percent),
                  text_style("ui-display", 18.0f, 22.0f, 600)));
    DRAV_PUSH(push_rect(list, 100608, {680, 1085, 684, 5}, palette::kFrame, 2.0f));
    DRAV_PUSH(push_rect(
        list, 100609,
        progress.waiting
            ? waiting_segment(ui.flyby_finished_seconds)
            : PixelRect{680, 1085, static_cast<std::int32_t>(progress.percent * 684 / 100), 5},
        palette::kTeal, 2.0f));
    return push_text(list, 100610, {680, 1100, 684, 16}, palette::kFrame,
                     "LIVE CAMERA  /  SIMULATION CONTINUES  /  CONTROL ON ZERO",
                     text_style("ui", 10.0f, 14.0f, 500));
}

}  // namespace lobby

// Records a request in the pending fields and changes no slot itself. In pending_ready_request 1
// asks for ready, 0 cancels it and 2 means no request.
void MatchUi::activate_selection() {
    const auto* slot = viewer_slot(*this);
    // The same condition as lobby::roster_authoritative, so a control can act only when the lobby
    // screen would show it. Keep the two in step.
    const bool allowed =
        slot != nullptr && (session_kind == 2 || (link_state == 1 && authority_confirmed));
    if (!allowed) {
        // A refused activation also drops requests still pending from an earlier one, so they are
        // not carried over after authority is lost.
        pending_ready_request = 2;
        pending_team_request.clear();
        return;
    }
    if (selected_lobby_control == 1) {
        // A viewer on neither team has team number 0 and therefore asks for team-a.
        pending_team_request = lobby_slot_team(*slot) == 1 ? "team-b" : "team-a";
    } else {
        pending_ready_request = slot->ready ? 0 : 1;
    }
}

}  // namespace drav_game_product::match_ui

// The live and after-action scoreboards.

#include "drav_game_product/match_ui/scoreboard.h"

#include "../draw_push.h"
#include "arena_data/tables.h"
#include "drav_core/utf8.h"
#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_presentation/store.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace drav_game_product::match_ui {
namespace {

using drav_presentation::PixelRect;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;
using namespace primitives;
using scoreboard::ScoreRow;
using scoreboard::ScoreTeamPanel;

constexpr PushOutcome kScoreboardAccepted = PushOutcome::accepted();

drav_presentation::UiTextStyle caption(std::uint8_t align = 0) {
    return text_style("ui", 12.0f, 16.0f, 400, 1, align);
}

// Colours carry alpha in their lowest byte, so only that byte is replaced: 0x49E7C0FF with alpha
// 0x2A becomes 0x49E7C02A.
std::uint32_t with_alpha(std::uint32_t color, std::uint8_t alpha) {
    return (color & 0xFFFFFF00u) | alpha;
}

// Turns the lobby's team into the numbers that match state uses for winners and owners, 1 for team
// A and 2 for team B. Anything else becomes 0, which callers read as no known team.
std::uint8_t scoreboard_slot_team(const drav_protocol::LobbySlot& slot) {
    switch (slot.team) {
        case drav_protocol::LobbyTeam::TeamA:
            return 1;
        case drav_protocol::LobbyTeam::TeamB:
            return 2;
        default:
            return 0;
    }
}

// A name that is not valid UTF-8 counts as empty, so it sorts before other names and publish_team
// shows its fallback text for it.
std::string_view name_bytes(const drav_protocol::LobbySlot& slot) {
    const std::string_view name = slot.display_name.as_str();
    return drav_core::utf8::is_valid(name) ? name : std::string_view{};
}

// The display name without surrounding white space.
std::string_view trimmed(std::string_view text) {
    // Removes whole scalars from the front, since white space can take several bytes. A sequence
    // that does not decode ends the loop and stays in the text.
    while (!text.empty()) {
        const auto d = drav_core::utf8::decode_next(text);
        if (!d || !drav_core::utf8::is_white_scalar(d->scalar)) break;
        text.remove_prefix(d->length);
    }
    while (!text.empty()) {
        // Step back to the start of the last scalar.
        std::size_t start = text.size() - 1;
        // UTF-8 continuation bytes have the form 10xxxxxx, so the loop backs over them to the lead
        // byte. For a trailing U+3000 (E3 80 80) it moves two bytes back to E3, and the whole
        // scalar is then decoded and removed.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto d = drav_core::utf8::decode_next(text.substr(start));
        if (!d || !drav_core::utf8::is_white_scalar(d->scalar)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// The viewer's team from the roster, 0 when unknown.
std::uint8_t viewer_roster_team(const MatchUi& ui) {
    // The viewer's id means nothing until viewer_known is set, so it is not looked up before then.
    if (!ui.viewer_known || !ui.lobby_state) return 0;
    for (const auto& slot : ui.lobby_state->slots()) {
        if (slot.player_id == ui.viewer_player) return scoreboard_slot_team(slot);
    }
    return 0;
}

}  // namespace

namespace formatting {
// Only positive values need a sign added: 3 gives "+3", while 0 stays "0" and -3 brings its own
// minus.
std::string format_net_score(std::int64_t value) {
    return value > 0 ? fmt::format("+{}", value) : fmt::format("{}", value);
}
}  // namespace formatting

namespace scoreboard {

std::int64_t ScoreRow::net_score() const noexcept {
    // A row with no matching ship scores 0, so it sorts among the even rows and not last.
    if (!stats) return 0;
    // Each counter is widened before subtracting, so the result can go below zero: 1, 3 and 1 give
    // -3.
    return std::int64_t{stats->counter_k} - std::int64_t{stats->counter_d} -
           std::int64_t{stats->counter_p};
}

std::int64_t displayed_score(std::int64_t milli) noexcept {
    // Drops the thousandths and shows negative scores as zero: 1999 becomes 1 and -500 becomes 0.
    return std::max<std::int64_t>(milli, 0) / 1000;
}

// The type column reaches back to the name column's end: "HUMAN", right-aligned, is wider than 44
// at every window size and lost its last letter.
ColumnFrames column_frames(const PixelRect& p, std::int32_t y, std::int32_t height) {
    // Apart from rank and the name's left edge, the columns are measured from the panel's right
    // edge, so the name column takes up any change in width. For a panel 984 wide the name spans
    // 56 to 752, type starts at 752 and net ends at 960, leaving a margin of 24. A width under 288
    // would make the name column negative.
    return {{p.x + 24, y, 24, height},
            {p.x + 56, y, p.width - 288, height},
            {p.x + p.width - 232, y, 52, height},
            {p.x + p.width - 172, y, 28, height},
            {p.x + p.width - 136, y, 28, height},
            {p.x + p.width - 100, y, 28, height},
            {p.x + p.width - 64, y, 40, height}};
}

// Collects one team's rows from the lobby roster, joins each to its ship's counters and sorts them
// for display. The rows hold pointers to lobby slots, not copies, so they must be used while the
// lobby state is alive and unchanged. A panel that is not listed gets no rows.
std::vector<ScoreRow> visible_team_rows(const MatchUi& ui, std::uint8_t team, bool listed) {
    std::vector<ScoreRow> rows;
    if (!listed || !ui.lobby_state) return rows;
    for (const auto& slot : ui.lobby_state->slots()) {
        // The cap applies before the sort, so it keeps the first twelve team members in lobby
        // order.
        if (rows.size() == 12) break;
        if (scoreboard_slot_team(slot) != team) continue;
        ScoreRow row;
        row.slot = &slot;
        // The roster decides who is listed and the world frame only adds counters, so a player
        // without a ship still gets a row, with stats left unset.
        if (ui.world_frame) {
            for (const auto& ship : ui.world_frame->ships()) {
                if (ship.player().value == slot.player_id) {
                    row.stats = ship.fields();
                    break;
                }
            }
        }
        rows.push_back(row);
    }
    // Ranks by higher net score, then more kills, then fewer deaths, then name in byte order. With
    // net 3 each, 5 kills and 2 deaths rank above 3 kills and 0 deaths. The stable sort leaves
    // full ties in lobby order, so such rows do not swap places between frames.
    std::stable_sort(rows.begin(), rows.end(), [](const ScoreRow& a, const ScoreRow& b) {
        if (a.net_score() != b.net_score()) return a.net_score() > b.net_score();
        if (a.kills() != b.kills()) return a.kills() > b.kills();
        if (a.deaths() != b.deaths()) return a.deaths() < b.deaths();
        return name_bytes(*a.slot) < name_bytes(*b.slot);
    });
    return rows;
}

PushOutcome publish_header_identity(UiPaintList& list, std::string_view kicker,
                                    std::string_view title, std::uint32_t color) {
    DRAV_PUSH(push_text(list, 200003, {56, 36, 1400, 16}, palette::kMuted, kicker, caption()));
    return push_text(list, 200004, {56, 54, 1400, 48}, color, title,
                     text_style("ui-display", 44.0f, 48.0f, 700));
}

PushOutcome publish_stat(UiPaintList& list, std::uint64_t key, const PixelRect& frame,
                         std::uint32_t value, std::uint32_t color,
                         const drav_presentation::UiTextStyle& style) {
    // Works on a copy, so the right alignment set here does not reach the caller's style.
    auto end = style;
    end.align = 2;
    return push_text(list, key, frame, color, fmt::format("{}", value), end);
}

PushOutcome publish_table_header(UiPaintList& list, std::uint64_t key, const ColumnFrames& c) {
    const std::array<std::pair<std::string_view, const PixelRect*>, 7> headings{{
        {"#", &c.rank},
        {"OPERATOR", &c.name},
        {"TYPE", &c.type},
        {"K", &c.kills},
        {"D", &c.deaths},
        {"TK", &c.team_kills},
        {"NET", &c.net},
    }};
    // Each heading's key is the base plus its position, so reordering the array also changes
    // identities. The seven headings use key to key + 6, which publish_team places at offsets 20
    // to 26, clear of the empty-team keys at 30 and 31. The name heading alone keeps alignment 0,
    // matching the names below it.
    for (std::size_t i = 0; i < headings.size(); ++i) {
        DRAV_PUSH(push_text(list, key + i, *headings[i].second, palette::kMuted, headings[i].first,
                            caption(i == 1 ? 0 : 2)));
    }
    return kScoreboardAccepted;
}

PushOutcome publish_empty_team(UiPaintList& list, const ScoreTeamPanel& panel) {
    const auto& f = panel.frame;
    // The band is the panel's width less 16 on each side, so anything under 32 would give it a
    // negative width.
    if (f.width < 32) return PushOutcome::invalid();
    DRAV_PUSH(push_rect(list, panel.key_base + 30, {f.x + 16, f.y + 111, f.width - 32, 40},
                        palette::kRow, 0.0f));
    return push_text(list, panel.key_base + 31, {f.x + 24, f.y + 123, f.width - 48, 16},
                     palette::kMuted, "NO OPERATOR TELEMETRY RECEIVED", caption(1));
}

// Draws one panel from the top down: card, title, status pill, score, rule, column headings, then
// the rows. Fixed parts take keys at small offsets from key_base, while player rows use a separate
// range, so the two panels need bases far enough apart for these offsets not to meet.
PushOutcome publish_team(bool viewer_known, std::uint8_t viewer, UiPaintList& list,
                         const ScoreTeamPanel& panel) {
    const auto& f = panel.frame;
    if (f.width < 0 || f.height < 0) return PushOutcome::invalid();
    const std::uint64_t b = panel.key_base;
    // A winning panel takes its accent colour here, and the status pill and the rule under the
    // header follow it. Other panels use the neutral frame colour for all of these.
    const std::uint32_t frame_color = panel.winner ? panel.accent : palette::kFrame;
    DRAV_PUSH(push_rect(list, b, f, palette::kCard, 10.0f));
    DRAV_PUSH(push_rect(list, b | kOutlineBit, f, frame_color, 10.0f, panel.winner ? 2.0f : 1.0f));
    DRAV_PUSH(push_text(list, b + 2, {f.x + 16, f.y + 16, 720, 26}, panel.accent, panel.title,
                        text_style("ui", 21.0f, 26.0f, 650)));
    LabelPill pill;
    pill.rect = {f.x + 16, f.y + 46, 112, 24};
    pill.text = panel.pill;
    pill.fill_key = b + 10;
    pill.text_key = b + 11;
    pill.style = caption();
    pill.fill = with_alpha(frame_color, 0x2A);
    pill.outline = frame_color;
    pill.text_color = frame_color;
    DRAV_PUSH(push_label_pill(list, pill));
    DRAV_PUSH(push_text(list, b + 3, {f.x + f.width - 156, f.y + 16, 140, 48}, panel.accent,
                        fmt::format("{}", panel.score),
                        panel.compact ? text_style("ui-display", 30.0f, 36.0f, 700, 1, 2)
                                      : text_style("ui-display", 44.0f, 48.0f, 700, 1, 2)));
    DRAV_PUSH(push_rect(list, b + 4, {f.x + 16, f.y + 78, f.width - 32, 1}, frame_color, 0.0f));
    DRAV_PUSH(publish_table_header(list, b + 20, column_frames(f, f.y + 87, 16)));
    // Reached both when a team has no players and when the result's reveal has not yet listed it,
    // since visible_team_rows returns no rows in either case.
    if (panel.rows.empty()) return publish_empty_team(list, panel);

    // The row sizes belong together: inset plus line height must fit in the highlight, and the
    // highlight in the pitch. Normal rows use 4 + 18 in 26 of 30, compact ones 2 + 16 in 20 of 22.
    // Twelve compact rows take 264, and eight normal ones 240.
    const std::int32_t pitch = panel.compact ? 22 : 30;
    const std::int32_t inset = panel.compact ? 2 : 4;
    const std::int32_t line = panel.compact ? 16 : 18;
    const float size = panel.compact ? 12.0f : 14.0f;
    const std::uint64_t team_base = panel.team == 2 ? 301000 : 300000;
    for (std::size_t i = 0; i < panel.rows.size(); ++i) {
        const auto& row = panel.rows[i];
        const std::uint8_t player = row.slot->player_id;
        // The key follows the player and the real team, not the rank or the panel's side, so a row
        // keeps its identity when sorting moves it. Player 5 of team 2 starts at 301080 and uses
        // offsets 0 to 7 of its 16.
        const std::uint64_t r = team_base + 16ull * player;
        // Without viewer_known no row is marked, even if the stored viewer id happens to equal a
        // player's.
        const bool own = viewer_known && player == viewer;
        // Rows start 111 below the panel's top, under the headings that end at 103. In a normal
        // panel at y 126 the third row starts at 297.
        const std::int32_t top = f.y + 111 + pitch * static_cast<std::int32_t>(i);
        if (own) {
            const PixelRect highlight{f.x + 16, top, f.width - 32, panel.compact ? 20 : 26};
            DRAV_PUSH(push_rect(list, r, highlight, with_alpha(panel.accent, 0x2A), 3.0f));
            DRAV_PUSH(push_rect(list, r | kOutlineBit, highlight, panel.accent, 3.0f, 1.0f));
        }
        const auto c = column_frames(f, top + inset, line);
        const auto style = text_style("ui", size, static_cast<float>(line), 400);
        auto end = style;
        end.align = 2;
        DRAV_PUSH(
            push_text(list, r + 1, c.rank, palette::kMuted, fmt::format("{:02}", i + 1), end));
        std::string_view name = trimmed(name_bytes(*row.slot));
        // Covers empty names, names of white space only and names that are not valid UTF-8.
        if (name.empty()) name = "Unknown Operator";
        auto name_style = style;
        if (own) name_style.weight = 650;
        DRAV_PUSH(push_text(list, r + 2, c.name, own ? panel.accent : palette::kBright, name,
                            name_style));
        const std::string_view type =
            own ? "YOU"
                : (row.slot->controller == drav_protocol::LobbyController::Human ? "HUMAN" : "AI");
        DRAV_PUSH(push_text(list, r + 3, c.type, own ? panel.accent : palette::kMuted, type, end));
        DRAV_PUSH(publish_stat(list, r + 4, c.kills, row.kills(), palette::kBright, style));
        DRAV_PUSH(publish_stat(list, r + 5, c.deaths, row.deaths(), palette::kBright, style));
        DRAV_PUSH(publish_stat(list, r + 6, c.team_kills, row.team_kills(),
                               row.team_kills() > 0 ? palette::kRed : palette::kMuted, style));
        const std::int64_t net = row.net_score();
        DRAV_PUSH(push_text(list, r + 7, c.net,
                            net < 0    ? palette::kRed
                            : net == 0 ? palette::kMuted
                                       : palette::kGreen,
                            formatting::format_net_score(net), end));
    }
    return kScoreboardAccepted;
}

PushOutcome publish_live_footer(const ActionPrompt& prompt, UiPaintList& list) {
    // The bar starts at 1096, 12 below the live panels, which end at 1084.
    DRAV_PUSH(
        push_outlined(list, 200800, {32, 1096, 1984, 32}, palette::kRow, palette::kFrame, 6.0f));
    return push_text(list, 200801, {48, 1104, 1952, 16}, palette::kMuted,
                     fmt::format("RELEASE {} TO RETURN", prompt.label()), caption(1));
}

PushOutcome publish_result_footer(const MatchUi& ui, UiPaintList& list,
                                  std::uint32_t countdown_millis, std::uint8_t winner) {
    // The outcome colour compares the winner with the viewer's side. A draw is tested first
    // because winner 0 would otherwise equal an unknown viewer's team 0 and show as a win. With a
    // winner but no known team the colour is the neutral teal.
    const std::uint8_t team = viewer_roster_team(ui);
    const std::uint32_t outcome = winner == 0      ? palette::kAmber
                                  : winner == team ? palette::kGreen
                                  : team == 0      ? palette::kTeal
                                                   : palette::kRed;
    DRAV_PUSH(
        push_outlined(list, 200800, {32, 1068, 1984, 60}, palette::kRow, palette::kFrame, 10.0f));
    DRAV_PUSH(push_text(list, 200801, {56, 1076, 1400, 16}, palette::kMuted, "NEXT DEPLOYMENT",
                        caption()));
    DRAV_PUSH(push_text(list, 200802, {56, 1094, 1400, 26}, palette::kBright,
                        "RETURNING TO THE FLIGHT DECK", text_style("ui", 21.0f, 26.0f, 400)));
    LabelPill pill;
    pill.rect = {1668, 1086, 168, 24};
    // The text changes when the countdown reaches zero, the same moment the clock beside it shows
    // 00:00.
    pill.text = countdown_millis > 0 ? "TACTICAL RESET" : "REDEPLOYING";
    pill.fill_key = 200810;
    pill.text_key = 200811;
    pill.style = caption();
    pill.fill = with_alpha(outcome, 0x2A);
    pill.outline = outcome;
    pill.text_color = outcome;
    DRAV_PUSH(push_label_pill(list, pill));
    return push_text(list, 200812, {1896, 1080, 96, 36}, palette::kTeal,
                     format_countdown(countdown_millis),
                     text_style("ui-display", 30.0f, 36.0f, 700, 1, 2));
}

PushOutcome publish(const MatchUi& ui, drav_presentation::PresentationDraft& draft, bool result) {
    return publish(ui, draft.ui(), result);
}

namespace {

using drav_protocol::strategic::StrategicState;

// What the scoreboard shows this frame: whose scores and winner, the viewer's team first while
// the match runs, the panels the result's reveal has reached and the headline.
struct ScoreboardView {
    // Both pointers lead into the MatchUi the view was built from and are null when that state is
    // absent, so a view must not outlive it or be kept across updates.
    const StrategicState* live = nullptr;
    const StrategicState* final_state = nullptr;
    std::int64_t score_a = 0;
    std::int64_t score_b = 0;
    std::uint8_t winner = 0;
    std::uint8_t viewer_team = 0;
    std::uint8_t first = 1;
    std::uint8_t second = 2;
    bool list_first = true;
    bool list_second = true;
    std::string_view headline = "TACTICAL SCOREBOARD";
    std::uint32_t headline_color = palette::kTeal;

    // Any team other than 1 reads team B's score, so callers pass only 1 or 2.
    std::int64_t score_of(std::uint8_t team) const { return team == 1 ? score_a : score_b; }
};

ScoreboardView scoreboard_view(const MatchUi& ui, bool result) {
    ScoreboardView v;
    v.live = ui.strategic_state ? &*ui.strategic_state : nullptr;
    v.final_state = ui.frozen_strategic_state ? &*ui.frozen_strategic_state : nullptr;
    // The result prefers the frozen state, so its scores stay put while the live state moves on,
    // and falls back to the live one if nothing was frozen. The running board reads only the live
    // state. With neither, both scores are 0.
    const auto* scores = result ? (v.final_state != nullptr ? v.final_state : v.live) : v.live;
    v.score_a = scores ? displayed_score(scores->match().team_a_score) : 0;
    v.score_b = scores ? displayed_score(scores->match().team_b_score) : 0;
    // The winner comes from the same state as the scores, so the headline and the numbers agree.
    if (result && v.final_state != nullptr) {
        v.winner = v.final_state->match().winner;
    } else if (v.live != nullptr) {
        v.winner = v.live->match().winner;
    }
    v.viewer_team = viewer_roster_team(ui);
    // Only a running match puts the viewer's side first. The result keeps team A first for
    // everyone, as does a live board whose viewer's team is unknown.
    v.first = !result && v.viewer_team == 2 ? 2 : 1;
    v.second = v.first == 1 ? 2 : 1;
    if (!result) return v;
    // Stage 1 lists neither team and stage 2 only the first. Every other value, 0 included, lists
    // both.
    switch (ui.result_reveal_stage) {
        case 1:
            v.list_first = v.list_second = false;
            break;
        case 2:
            v.list_second = false;
            break;
        default:
            break;
    }
    // The draw must be tested before the viewer's team: with winner 0 and an unknown team 0, the
    // next test would announce a victory.
    if (v.winner == 0) {
        v.headline = "STALEMATE";
        v.headline_color = palette::kAmber;
    } else if (v.winner == v.viewer_team) {
        v.headline = "VICTORY";
        v.headline_color = palette::kGreen;
    } else if (v.viewer_team == 0) {
        v.headline = "BATTLE RESULT";
        v.headline_color = palette::kTeal;
    } else {
        v.headline = "DEFEAT";
        v.headline_color = palette::kRed;
    }
    return v;
}

// The six standings a timeout compares, in order, for each team (team A first): the owned
// hangars' hull and defence (2 fortified, 1 vulnerable, 0 exposed, summed), power cores, powered
// sockets, score (thousandths) and active ships.
constexpr std::array<std::string_view, 6> kStandingNames{
    "HANGAR HULL", "HANGAR DEFENCE", "POWER CORES", "POWERED SOCKETS", "SCORE", "ACTIVE SHIPS"};

// Builds one row of six numbers per team, indexed by owner minus 1, in the order of
// kStandingNames. It returns nothing when the state and the arena do not fit together, so no
// partial count reaches timeout_decision.
std::optional<std::array<std::array<std::int64_t, 6>, 2>> timeout_standings(
    const StrategicState& state, const arena_data::PreparedArenaData& arena) {
    // The state's sockets are the arena's, one for one; another arena cannot count them.
    if (state.sockets().size() != arena.sockets.size()) return std::nullopt;
    // Must start at zero, since most entries are added to piece by piece.
    std::array<std::array<std::int64_t, 6>, 2> standing{};
    const auto& match = state.match();
    for (std::uint32_t side = 0; side < 2; ++side) {
        const auto& hangar = match.hangars[side];
        if (hangar.owner != 1 && hangar.owner != 2) return std::nullopt;
        // The side finds the hangar's place in the arena, while its owner decides who is credited.
        // If team 1 holds both hangars, both are added to team 1's hull and defence, and team 2
        // keeps 0.
        const std::string_view slot = side == 0 ? "team-a" : "team-b";
        const auto found = std::find_if(arena.hangars.begin(), arena.hangars.end(),
                                        [&](const auto& h) { return h.team_slot == slot; });
        if (found == arena.hangars.end()) return std::nullopt;
        auto& own = standing[hangar.owner - 1];
        own[0] += std::max(hangar.health, 0);
        // Subtracting from 2 turns the scale round so that a larger number is better, as in the
        // other standings.
        own[1] += 2 - arena_presentation::hangars::hangar_defence(arena, side,
                                                                  found->root_socket_index, &state);
    }
    for (const auto& socket : state.sockets()) {
        // Unpowered sockets count for nothing, even with a core on them. A powered core adds to
        // both the core count and the socket count.
        if ((socket.owner != 1 && socket.owner != 2) || !socket.powered) continue;
        auto& own = standing[socket.owner - 1];
        if (socket.structure == 2 && socket.construction == 1000) ++own[2];
        ++own[3];
    }
    // Kept in thousandths, so the comparison sees differences that displayed_score would drop.
    standing[0][4] = match.team_a_score;
    standing[1][4] = match.team_b_score;
    for (const auto& ship : state.ships()) {
        const auto& f = ship.fields();
        if (f.alive && (f.team == 1 || f.team == 2)) ++standing[f.team - 1][5];
    }
    return standing;
}

}  // namespace

// Names the standing that settled a match ended by time, as text for the result header. It gives
// nothing without an arena, for another victory reason or for a match without a winner.
std::optional<std::string> timeout_decision(const StrategicState& state,
                                            const arena_data::PreparedArenaData* arena) {
    const auto& match = state.match();
    if (arena == nullptr || match.victory_reason != 2 || (match.winner != 1 && match.winner != 2))
        return std::nullopt;
    const auto standing = timeout_standings(state, *arena);
    if (!standing) return std::nullopt;
    const auto& [a, b] = *standing;
    // The first difference decides and later standings are not looked at. With hull 500 : 500 and
    // defence 3 : 2, a win for team 1 gives "DECIDED ON HANGAR DEFENCE // 3 : 2", whatever the
    // scores are.
    for (std::size_t field = 0; field < kStandingNames.size(); ++field) {
        if (a[field] == b[field]) continue;
        // Counted here from the replicated state; a count that names another winner than the
        // authority's is not shown.
        if ((a[field] > b[field] ? 1 : 2) != match.winner) return std::nullopt;
        const bool score = field == 4;
        return fmt::format("DECIDED ON {} // {} : {}", kStandingNames[field],
                           score ? displayed_score(a[field]) : a[field],
                           score ? displayed_score(b[field]) : b[field]);
    }
    // All six standings are equal, so there is nothing to name.
    return std::nullopt;
}

namespace {

// The dimmed screen, the header card and its identity, and the header's right end: the match
// clock and the viewer's side's score first while it runs, the final score and the victory's
// reason on the result.
PushOutcome publish_scoreboard_header(const MatchUi& ui, UiPaintList& list, const ScoreboardView& v,
                                      bool result) {
    // Covers the whole 2048 by 1152 canvas in black at alpha 0x48 and is pushed before the rest of
    // the board.
    DRAV_PUSH(push_rect(list, 200001, {0, 0, 2048, 1152}, 0x00000048u, 0.0f));
    DRAV_PUSH(push_outlined(list, 200002, {32, 24, 1984, 90}, palette::kCard,
                            result ? v.headline_color : palette::kTeal, 10.0f));
    DRAV_PUSH(publish_header_identity(list,
                                      result ? "AFTER ACTION REPORT" : "LIVE BATTLE TELEMETRY",
                                      v.headline, v.headline_color));
    if (!result) {
        // Reads the lobby state without a check, relying on publish() having returned early when
        // there is none.
        const std::string clock = format_countdown(ui.lobby_state->countdown_millis());
        LabelPill pill;
        pill.rect = {1788, 57, 76, 24};
        pill.text = clock;
        pill.fill_key = 200020;
        pill.text_key = 200021;
        pill.style = caption();
        pill.fill = 0x49E7C02Au;
        pill.outline = palette::kTeal;
        pill.text_color = palette::kTeal;
        DRAV_PUSH(push_label_pill(list, pill));
        DRAV_PUSH(push_text(list, 200022, {1888, 51, 104, 36}, palette::kBright,
                            fmt::format("{} : {}", v.score_of(v.first), v.score_of(v.second)),
                            text_style("ui-display", 30.0f, 36.0f, 700, 1, 2)));
        return kScoreboardAccepted;
    }
    // The live branch uses this key and the pill's two keys as well. Only one branch runs per
    // call, so they do not meet in one list.
    DRAV_PUSH(push_text(list, 200022, {1600, 36, 392, 36}, palette::kBright,
                        fmt::format("{} : {}", v.score_a, v.score_b),
                        text_style("ui-display", 30.0f, 36.0f, 700, 1, 2)));
    const auto* reason_state = v.final_state != nullptr ? v.final_state : v.live;
    static constexpr std::array<std::string_view, 3> kReasons{"COMBAT RESULT // KILL SCORE",
                                                              "HANGAR CAPTURE // TERRITORY SECURED",
                                                              "TIME EXPIRED // SCORE DECISION"};
    const std::uint8_t reason = reason_state ? reason_state->match().victory_reason : 0;
    LabelPill pill;
    pill.rect = {1680, 76, 312, 24};
    // A reason outside the table, or no state at all, falls back to the first text, which keeps
    // the index in range.
    pill.text = kReasons[reason < kReasons.size() ? reason : 0];
    pill.fill_key = 200020;
    pill.text_key = 200021;
    pill.style = caption();
    pill.fill = with_alpha(v.headline_color, 0x2A);
    pill.outline = v.headline_color;
    pill.text_color = v.headline_color;
    DRAV_PUSH(push_label_pill(list, pill));
    // A timeout is decided by the first standing the teams differ in, which is often not the
    // score shown: that standing is named beside the reason.
    if (reason_state != nullptr) {
        if (const auto decided = timeout_decision(*reason_state, ui.arena)) {
            DRAV_PUSH(push_text(list, 200023, {1000, 80, 664, 16}, v.headline_color, *decided,
                                caption(2)));
        }
    }
    return kScoreboardAccepted;
}

// The two team panels, the viewer's side first while the match runs; both compact once either
// lists nine rows.
std::array<ScoreTeamPanel, 2> team_panels(const MatchUi& ui, const ScoreboardView& v, bool result) {
    // Fills both panels by position, then sets the shared row size once both row counts are known.
    // Accent colours and key bases follow the position, while score, winner and rows follow the
    // team number.
    std::array<ScoreTeamPanel, 2> panels;
    const std::array<std::uint8_t, 2> teams{v.first, v.second};
    const std::array<bool, 2> listed{v.list_first, v.list_second};
    for (std::size_t i = 0; i < 2; ++i) {
        auto& p = panels[i];
        p.team = teams[i];
        // The panels span 32 to 1016 and 1032 to 2016, in line with the header card's edges. The
        // result's panels are shorter because its footer is taller; either way 12 is left between
        // panel and footer.
        p.frame = {i == 0 ? 32 : 1032, 126, 984, result ? 930 : 958};
        p.key_base = i == 0 ? 200100 : 200400;
        p.accent = i == 0 ? palette::kGreen : palette::kRed;
        p.score = v.score_of(p.team);
        p.winner = result && v.winner != 0 && v.winner == p.team;
        if (result) {
            p.title = i == 0 ? "CROWN FLEET" : "ROOTS FLEET";
            // Panel teams are 1 or 2, so a draw's winner 0 matches neither and both panels read
            // "DRAW".
            p.pill = v.winner == p.team ? "WINNER" : (v.winner == 0 ? "DRAW" : "FINAL");
        } else {
            p.title = i == 0 ? "ALLIED FLEET" : "HOSTILE FLEET";
            p.pill = i == 0 ? "FRIENDLY" : "ENEMY";
        }
        p.rows = visible_team_rows(ui, p.team, listed[i]);
    }
    // Uses the larger of the two row counts so that rows line up across the panels: 9 against 3
    // makes both compact, 8 against 8 neither.
    const bool compact = std::max(panels[0].rows.size(), panels[1].rows.size()) >= 9;
    for (auto& p : panels)
        p.compact = compact;
    return panels;
}

}  // namespace

PushOutcome publish(const MatchUi& ui, UiPaintList& list, bool result) {
    // Without a lobby state there is no roster or clock to show, so nothing is drawn and the call
    // still counts as accepted. The header and the result footer below depend on this check.
    if (!ui.lobby_state) return kScoreboardAccepted;
    const ScoreboardView view = scoreboard_view(ui, result);
    DRAV_PUSH(publish_scoreboard_header(ui, list, view, result));
    // The header goes first, then the panels, then the footer. The panels' rows point into ui's
    // lobby state, so ui must stay unchanged until the loop ends.
    for (auto& p : team_panels(ui, view, result))
        DRAV_PUSH(publish_team(ui.viewer_known, ui.viewer_player, list, p));
    if (!result) return publish_live_footer(ui.scoreboard_prompt, list);
    return publish_result_footer(ui, list, ui.lobby_state->countdown_millis(), view.winner);
}

}  // namespace scoreboard
}  // namespace drav_game_product::match_ui

#pragma once
// The scoreboard: both fleets' tables over the arena, live while the player holds the view and
// as the after-action report after the match. It keeps no state; rows are built and sorted on
// every call.

#include "drav_presentation/push_outcome.h"
#include "drav_presentation/ui_paint.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/strategic_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arena_data {
struct PreparedArenaData;
}
namespace drav_presentation {
class PresentationDraft;
}

namespace drav_game_product::match_ui {

class MatchUi;
struct ActionPrompt;

namespace formatting {
// "+3" for a positive value, otherwise the plain decimal ("0", "-3").
std::string format_net_score(std::int64_t value);
}  // namespace formatting

namespace scoreboard {

using drav_presentation::PixelRect;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;

struct ScoreRow {
    std::optional<drav_protocol::ReplicatedShip::Fields> stats;
    const drav_protocol::LobbySlot* slot = nullptr;

    std::uint32_t kills() const noexcept { return stats ? stats->counter_k : 0; }
    std::uint32_t deaths() const noexcept { return stats ? stats->counter_d : 0; }
    std::uint32_t team_kills() const noexcept { return stats ? stats->counter_f : 0; }
    // Kills − deaths − penalty points in 64 bits.
    std::int64_t net_score() const noexcept;
};

struct ScoreTeamPanel {
    PixelRect frame;
    std::string title;
    std::string pill;
    std::vector<ScoreRow> rows;
    std::uint64_t key_base = 0;
    std::int64_t score = 0;
    std::uint32_t accent = 0;
    std::uint8_t team = 1;
    bool winner = false;
    bool compact = false;
};

// The column rectangles of a panel's table: #, OPERATOR, TYPE, K, D, TK, NET.
struct ColumnFrames {
    PixelRect rank, name, type, kills, deaths, team_kills, net;
};
ColumnFrames column_frames(const PixelRect& panel, std::int32_t y, std::int32_t height);

// The rows of one team (at most 12), sorted; empty when not listed or without a lobby.
std::vector<ScoreRow> visible_team_rows(const MatchUi& ui, std::uint8_t team, bool listed);
// A milli-unit score shown in whole points, never below 0.
std::int64_t displayed_score(std::int64_t milli) noexcept;
// After a timeout won by a team, the standing that decided it, counted from the final state
// ("DECIDED ON HANGAR HULL // 3000 : 2250", team A first); none for another end, a draw, no
// arena, or a count that does not name the state's winner.
std::optional<std::string> timeout_decision(const drav_protocol::StrategicState& state,
                                            const arena_data::PreparedArenaData* arena);

PushOutcome publish(const MatchUi& ui, drav_presentation::PresentationDraft& draft, bool result);
PushOutcome publish(const MatchUi& ui, UiPaintList& list, bool result);
PushOutcome publish_team(bool viewer_known, std::uint8_t viewer, UiPaintList& list,
                         const ScoreTeamPanel& panel);
PushOutcome publish_table_header(UiPaintList& list, std::uint64_t key, const ColumnFrames& columns);
PushOutcome publish_empty_team(UiPaintList& list, const ScoreTeamPanel& panel);
PushOutcome publish_stat(UiPaintList& list, std::uint64_t key, const PixelRect& frame,
                         std::uint32_t value, std::uint32_t color,
                         const drav_presentation::UiTextStyle& style);
PushOutcome publish_header_identity(UiPaintList& list, std::string_view kicker,
                                    std::string_view title, std::uint32_t color);
PushOutcome publish_live_footer(const ActionPrompt& prompt, UiPaintList& list);
PushOutcome publish_result_footer(const MatchUi& ui, UiPaintList& list,
                                  std::uint32_t countdown_millis, std::uint8_t winner);

}  // namespace scoreboard
}  // namespace drav_game_product::match_ui

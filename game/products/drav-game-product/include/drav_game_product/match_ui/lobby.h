#pragma once
// The lobby overlay before a match: the header with the arena and the link status, the countdown
// box, the ready bar, the two team panels with their rosters and the team control, or the
// authority notice while the link is not settled; and the countdown pane of the launch flyby.

#include "drav_presentation/push_outcome.h"
#include "drav_presentation/ui_paint.h"

#include <cstdint>
#include <string>
#include <utility>

namespace drav_game_product::match_ui {

class MatchUi;

namespace lobby {

using drav_presentation::PixelRect;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;

// The viewer is known with a slot, and play is local or the authority confirmed the slot.
bool roster_authoritative(const MatchUi& ui);
// The link index 0 to 7 of the header's link text.
std::uint8_t link_index(const MatchUi& ui);
// (title, value) of the countdown box.
std::pair<std::string, std::string> lobby_countdown(std::uint32_t milliseconds,
                                                    std::uint8_t intermission,
                                                    std::uint8_t link_index);

PushOutcome publish_team(UiPaintList& list, const MatchUi& ui, std::uint8_t team, PixelRect rect,
                         std::uint64_t key_base, bool authoritative);
PushOutcome publish_roster(UiPaintList& list, const MatchUi& ui, std::uint8_t team, PixelRect rect,
                           std::uint64_t key_base, bool authoritative, std::uint32_t team_color);
PushOutcome publish_ready_control(UiPaintList& list, const MatchUi& ui);
PushOutcome publish_team_control(UiPaintList& list, bool focused);
PushOutcome publish_authority_control(UiPaintList& list, std::uint8_t link_index);

// The whole lobby screen (lobby phase other than 3) and the countdown pane (phase 3).
PushOutcome publish_lobby_screen(UiPaintList& list, const MatchUi& ui);
PushOutcome publish_countdown_pane(UiPaintList& list, const MatchUi& ui);

// The flyby caption stage (0 to 2) and percent of the countdown pane. A flyby whose clock has
// shown zero for more than kFlybyFinishedHoldSeconds while the match has not begun waits for the
// authority: the pane says so and how long it has waited, instead of a finished 100%.
inline constexpr float kFlybyFinishedHoldSeconds = 0.75f;
struct FlybyProgress {
    std::uint8_t stage = 0;
    std::uint32_t percent = 0;
    float time_ms = 0.0f;  // unclamped
    bool waiting = false;
    std::uint32_t waited_seconds = 0;  // whole seconds since the clock reached zero
};
FlybyProgress flyby_progress(const MatchUi& ui);

}  // namespace lobby
}  // namespace drav_game_product::match_ui

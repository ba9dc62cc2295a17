/*
 * Decides what an acceptance run puts into the local LiveCommand for a frame and which log lines
 * go with it. Nothing here does I/O: functions take observations and return answers, and the
 * application writes the lines and carries out the answers. The command is edited in place, and
 * release_all also clears a team choice, so a ready or team request has to be made after it.
 * QuickPlayReady remembers the last epoch it answered, while PostRoundLifecycle only reads its
 * done mark.
 */
#include "drav_game_product/acceptance/frame_driver.h"

#include "drav_scenarios/network_lobby_acceptance.h"
#include "drav_scenarios/text.h"

#include <algorithm>

#include <fmt/format.h>

namespace drav_game_product::acceptance {

using drav_gameplay::ControlAxis;

// Fields are reset one by one, so a field added to LiveCommand keeps its old value here until it
// is listed.
void release_all(LiveCommand& command) noexcept {
    command.pilot.flight = {};
    command.pilot.weapons = {};
    command.pilot.deploy_power_node = false;
    command.pilot.capture_hangar = false;
    command.pilot.target_player.reset();
    command.pilot.deployable_request.reset();
    command.has_target = false;
    command.target = 0;
    command.deployable = {};
    command.deployable_state = kNoDeployableRequest;
    command.team_choice = kNoTeamChoice;
    command.has_lobby_extras = false;
    command.lobby_extras = {};
    command.lobby_extra_byte = 0;
}

void request_ready(LiveCommand& command) noexcept {
    command.team_choice = 1;
}

// A name longer than the buffer is refused before anything is written, so the command stays as it
// was. The request also readies the player.
bool request_team_change(LiveCommand& command, std::string_view team) noexcept {
    if (team.size() > command.lobby_extras.size()) return false;
    // Zeroed first so that a shorter name leaves no tail of a longer one behind it.
    command.lobby_extras = {};
    std::copy(team.begin(), team.end(), command.lobby_extras.begin());
    command.lobby_extra_byte = static_cast<std::uint8_t>(team.size());
    command.has_lobby_extras = true;
    request_ready(command);
    return true;
}

// ---- Quick-play ready.

QuickPlayReady::Step QuickPlayReady::observe(const QuickPlayReadyObservation& o) {
    Step out;
    if (!o.pending_control || !o.arena_matches_map || !o.connected || !o.local_player_known ||
        o.epoch == 0 || !o.lobby_present || !o.slot_occupied) {
        return out;
    }
    out.confirm = true;
    // Ready goes out once per epoch, while confirm repeats on each frame that passes the gate.
    // With epoch 3 the first such frame gives both and later ones confirm only, until epoch 4
    // readies again. A frame stopped at the gate leaves the epoch unanswered.
    if (answered != o.epoch) {
        answered = o.epoch;
        out.ready = true;
        out.line =
            fmt::format("[quick-play] automatic ready submitted generation={} player={} phase={}",
                        o.epoch, o.player, phase_name(o.phase));
    }
    return out;
}

// ---- Smoke commands.

SmokeAnswer prepare_smoke_command(SmokeKind kind, bool hosting, bool server_present,
                                  const std::optional<SmokeFixtureView>& fixture,
                                  LiveCommand& command) noexcept {
    // Released before the checks, so the non-hosting and failing paths also leave neutral
    // controls, and the cases below set only what they drive.
    release_all(command);
    if (!hosting) return SmokeAnswer::FrameTaken;
    if (!server_present || !fixture) return SmokeAnswer::Failed;
    auto& flight = command.pilot.flight;
    switch (kind) {
        case SmokeKind::HoverGlide:
            // Forward is held only for the first kHoverGlideDriveTicks; after that the controls
            // stay released.
            if (fixture->drive && fixture->fixture_ticks < kHoverGlideDriveTicks) {
                flight.forward = ControlAxis::Positive;
            }
            break;
        case SmokeKind::WallImpact:
            if (fixture->drive) {
                flight.forward = ControlAxis::Positive;
                flight.boost = fixture->wall_case == 0;
            }
            break;
        case SmokeKind::TerrainMetalSeam:
            if (fixture->drive) flight.forward = ControlAxis::Positive;
            break;
        case SmokeKind::SurfaceAttitude:
            // Odd phases 1, 3, 5, 7 and 9 drive forward. Even phases, and odd ones outside the
            // range such as 11, leave the controls released.
            if (fixture->route_phase >= 1 && fixture->route_phase <= 9 &&
                fixture->route_phase % 2 == 1) {
                flight.forward = ControlAxis::Positive;
            }
            break;
    }
    return SmokeAnswer::FrameTaken;
}

// ---- Post-round lifecycle.

std::string_view winner_name(std::uint8_t winner) noexcept {
    switch (winner) {
        case 1:
            return "crown";
        case 2:
            return "roots";
        default:
            return "neutral";
    }
}

std::string_view end_reason_name(std::uint8_t reason) noexcept {
    switch (reason) {
        case 1:
            return "hangar-capture";
        case 2:
            return "timeout";
        default:
            return "none";
    }
}

// Only tick, winner and reason come from the observation. The other values are fixed text, so the
// line fits only an end whose terminal latch is set.
std::string post_round_line(const MatchEndObservation& end) {
    return fmt::format(
        "[post-round-lifecycle-v1] presentation=after-action-report strategic=post-battle "
        "tick={} winner={} reason={} terminalLatch=true scoreboardSurface=true "
        "materializationSurface=false retainedRotationEnabled=true owner=product",
        end.end_tick, winner_name(end.winner), end_reason_name(end.reason));
}

std::string terrain_close_armed_line(std::string_view arena, std::uint32_t column,
                                     std::uint32_t row, float x, float z, float terrain_support,
                                     float heading) {
    // Copied into a string because the object that view() is called on is a temporary that ends
    // with this return.
    const auto f = [](float value) { return std::string(text::shortest_float(value).view()); };
    return fmt::format(
        "[terrain-close] armed scenario=terrain-close-v1 arena={} cell={},{} x={} z={} "
        "terrainSupport={} heading={}",
        arena, column, row, f(x), f(z), f(terrain_support), f(heading));
}

// Being const, this never sets done: EnableRotation is answered on each call until done is set
// elsewhere.
PostRoundLifecycle::Outcome PostRoundLifecycle::observe(
    const MatchEndObservation& end) const noexcept {
    if (done || !end.present || !end.terminal_latch) return Outcome::Wait;
    return Outcome::EnableRotation;
}

}  // namespace drav_game_product::acceptance

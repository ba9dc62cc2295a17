/*
 * Turns plain observations into commands, log lines and decisions, without reaching into the
 * runtime itself. A smoke frame starts from released controls, and the fixture then decides which
 * ones are pressed. The text functions only build strings, and writing them is left to the caller.
 * PostRoundLifecycle::observe is const and merely answers, so whoever acts on EnableRotation has
 * to set done.
 */
#include "drav_scenario_hooks/frame_commands.h"

#include "drav_core/float_text.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/live_controls.h"

#include <fmt/format.h>

namespace drav_game_product::acceptance {

using drav_gameplay::ControlAxis;

// ---- Smoke commands.

SmokeAnswer prepare_smoke_command(SmokeKind kind, bool hosting, bool server_present,
                                  const std::optional<SmokeFixtureView>& fixture,
                                  LiveCommand& command) noexcept {
    // Released before any check, so a failed or non-hosting frame also leaves neutral controls;
    // the switch only adds to them.
    release_all(command);
    // Tested before the fixture, because without hosting a missing fixture is no failure.
    if (!hosting) return SmokeAnswer::FrameTaken;
    if (!server_present || !fixture) return SmokeAnswer::Failed;
    auto& flight = command.pilot.flight;
    switch (kind) {
        case SmokeKind::HoverGlide:
            // Ticks 0 to kHoverGlideDriveTicks - 1 push forward; from that tick on the ship
            // glides.
            if (fixture->drive && fixture->fixture_ticks < kHoverGlideDriveTicks) {
                flight.forward = ControlAxis::Positive;
            }
            break;
        case SmokeKind::WallImpact:
            if (fixture->drive) {
                flight.forward = ControlAxis::Positive;
                // Boost is pressed for wall case 0 alone; other cases drive at the wall without
                // it.
                flight.boost = fixture->wall_case == 0;
            }
            break;
        case SmokeKind::TerrainMetalSeam:
            if (fixture->drive) flight.forward = ControlAxis::Positive;
            break;
        case SmokeKind::SurfaceAttitude:
            // Only the odd phases 1, 3, 5, 7 and 9 drive. Phase 4 is in range but even, so the
            // controls stay released, as they do in phase 0 and beyond 9.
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

// Only tick, winner and reason come from the observation; the other fields are fixed text, so the
// line fits only an end that is present and latched.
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
    // Copied into a string because the view points into a temporary that is gone after the return.
    const auto f = [](float value) {
        return std::string(drav_core::text::shortest_float(value).view());
    };
    return fmt::format(
        "[terrain-close] armed scenario=terrain-close-v1 arena={} cell={},{} x={} z={} "
        "terrainSupport={} heading={}",
        arena, column, row, f(x), f(z), f(terrain_support), f(heading));
}

PostRoundLifecycle::Outcome PostRoundLifecycle::observe(
    const MatchEndObservation& end) const noexcept {
    if (done || !end.present || !end.terminal_latch) return Outcome::Wait;
    return Outcome::EnableRotation;
}

}  // namespace drav_game_product::acceptance

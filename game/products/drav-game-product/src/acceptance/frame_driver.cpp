#include "drav_game_product/acceptance/frame_driver.h"

#include "drav_scenarios/network_lobby_acceptance.h"
#include "drav_scenarios/text.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace drav_game_product::acceptance {

using drav_gameplay::ControlAxis;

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

bool request_team_change(LiveCommand& command, std::string_view team) noexcept {
    if (team.size() > command.lobby_extras.size()) return false;
    command.lobby_extras = {};
    std::copy(team.begin(), team.end(), command.lobby_extras.begin());
    command.lobby_extra_byte = static_cast<std::uint8_t>(team.size());
    command.has_lobby_extras = true;
    request_ready(command);
    return true;
}

// ---- Control script.

std::string_view control_stage_name(ControlStage stage) noexcept {
    switch (stage) {
        case ControlStage::Idle:
            return "idle";
        case ControlStage::Forward:
            return "forward";
        case ControlStage::Boost:
            return "boost";
        case ControlStage::ForwardReturned:
            return "forward-returned";
        case ControlStage::IdleReturned:
            return "idle-returned";
        case ControlStage::StrafeYawLift:
            return "strafe-yaw-lift";
        case ControlStage::Complete:
            return "complete";
    }
    return "complete";
}

ControlStage control_stage_at(float t, bool target_variant) noexcept {
    // The ends of the six timed stages, in seconds.
    static constexpr std::array<float, 6> kTarget{1.5f, 5.0f, 9.0f, 10.5f, 11.25f, 13.25f};
    static constexpr std::array<float, 6> kOther{0.75f, 2.25f, 3.75f, 5.25f, 6.0f, 8.0f};
    const auto& ends = target_variant ? kTarget : kOther;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (t < ends[i]) return static_cast<ControlStage>(i);
    }
    return ControlStage::Complete;
}

void apply_control_stage(ControlStage stage, LiveCommand& command) noexcept {
    auto& flight = command.pilot.flight;
    switch (stage) {
        case ControlStage::Forward:
        case ControlStage::ForwardReturned:
            flight.forward = ControlAxis::Positive;
            break;
        case ControlStage::Boost:
            flight.forward = ControlAxis::Positive;
            flight.boost = true;
            break;
        case ControlStage::StrafeYawLift:
            flight.strafe = ControlAxis::Positive;
            flight.yaw = ControlAxis::Positive;
            flight.vertical_thrust = true;
            break;
        case ControlStage::Idle:
        case ControlStage::IdleReturned:
        case ControlStage::Complete:
            break;
    }
}

ControlScript::Step ControlScript::advance(float frame_seconds, bool target_variant,
                                           std::string_view scenario, LiveCommand& command) {
    const float step = std::isfinite(frame_seconds) ? std::clamp(frame_seconds, 0.0f, 0.1f) : 0.0f;
    if (!std::isfinite(seconds) || seconds < 0.0f) seconds = 0.0f;
    seconds += step;
    if (!std::isfinite(seconds) || seconds < 0.0f) seconds = 0.0f;
    Step out;
    out.stage = control_stage_at(seconds, target_variant);
    release_all(command);
    apply_control_stage(out.stage, command);
    if (reported != out.stage) {
        reported = out.stage;
        out.line = fmt::format("[product-visual-scenario] scenario={} control={} owner=product",
                               scenario, control_stage_name(out.stage));
    }
    return out;
}

// ---- Phase line.

std::optional<std::string> PhaseReport::observe(std::string_view scenario, std::uint8_t phase) {
    if (reported == phase) return std::nullopt;
    reported = phase;
    return fmt::format("[product-visual-scenario] scenario={} phase={} owner=product", scenario,
                       phase_name(phase));
}

// ---- Readies.

QuickPlayReady::Step QuickPlayReady::observe(const QuickPlayReadyObservation& o) {
    Step out;
    if (!o.pending_control || !o.arena_matches_map || !o.connected || !o.local_player_known ||
        o.epoch == 0 || !o.lobby_present || !o.slot_occupied) {
        return out;
    }
    out.confirm = true;
    if (answered != o.epoch) {
        answered = o.epoch;
        out.ready = true;
        out.line =
            fmt::format("[quick-play] automatic ready submitted generation={} player={} phase={}",
                        o.epoch, o.player, phase_name(o.phase));
    }
    return out;
}

AutomaticReady::Step AutomaticReady::observe(std::string_view scenario,
                                             const ScenarioReadyObservation& o) {
    Step out;
    const bool in_lobby = o.lobby_present && o.phase == 0;
    if (!submitted && in_lobby) {
        if (o.local_player_known) {
            submitted = true;
            out.outcome = Outcome::Submitted;
            out.line = fmt::format(
                "[product-visual-scenario] scenario={} event=ready-submitted owner=product",
                scenario);
        } else {
            out.outcome = Outcome::SkipScenario;
        }
        return out;
    }
    out.outcome = o.lobby_present && o.phase == 1 && o.local_player_known ? Outcome::RunScenario
                                                                          : Outcome::Idle;
    return out;
}

// ---- Smoke commands.

SmokeAnswer prepare_smoke_command(SmokeKind kind, bool hosting, bool server_present,
                                  const std::optional<SmokeFixtureView>& fixture,
                                  LiveCommand& command) noexcept {
    release_all(command);
    if (!hosting) return SmokeAnswer::FrameTaken;
    if (!server_present || !fixture) return SmokeAnswer::Failed;
    auto& flight = command.pilot.flight;
    switch (kind) {
        case SmokeKind::HoverGlide:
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
            if (fixture->route_phase >= 1 && fixture->route_phase <= 9 &&
                fixture->route_phase % 2 == 1) {
                flight.forward = ControlAxis::Positive;
            }
            break;
    }
    return SmokeAnswer::FrameTaken;
}

// ---- Team switch.

RoundTeamSwitch::Step RoundTeamSwitch::observe(const TeamSwitchObservation& o,
                                               LiveCommand& command) {
    Step out;
    if (!o.lobby_present || o.phase != 0 || !o.swapped || !o.slot_found) return out;
    if (progress == 0 && o.slot_team == "team-a") {
        if (!request_team_change(command, "team-b")) return out;
        progress = 1;
        out.taken = true;
        out.line = fmt::format(
            "[product-visual-scenario] scenario=local-deployment-round-reset-v1 "
            "event=post-round-team-switch-submitted sideAssignment=swapped logicalFaction=crown "
            "targetFaction=roots playerId={} ready=true owner=product",
            o.player);
        return out;
    }
    if (progress == 1 && o.slot_team == "team-b" && o.slot_ready && o.slot_human) {
        progress = 2;
        out.taken = true;
        out.line = fmt::format(
            "[product-visual-scenario] scenario=local-deployment-round-reset-v1 "
            "event=post-round-team-switch-confirmed sideAssignment=swapped logicalFaction=roots "
            "physicalSlot=team-a playerId={} ready=true controller=human owner=product",
            o.player);
    }
    return out;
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
    const auto f = [](float value) { return std::string(text::shortest_float(value).view()); };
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

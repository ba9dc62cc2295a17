#pragma once
// The launch scenario's own scripted steps, as the game's scenario drivers: the phase line every
// launch scenario writes, the automatic ready of the scripted gameplay scenarios (with the
// local-gameplay control script of the four views behind it), and the team switch of the two
// rotation scenarios after the first round. The registry installs them whenever the launch names
// its scenario, and the teammate-label ready when a network launch's word carries its bit; each
// hook is one state machine whose moves are `[scenario-state]` lines, over the plain machines
// below, which take an observation of the frame and answer what the command gets and which line is
// written.

#include "drav_host_api/log.h"
#include "drav_scenario_hooks/run_hook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drav_scenario_hooks {

// ---- The local-gameplay control script.

enum class ControlStage : std::uint8_t {
    Idle = 0,
    Forward = 1,
    Boost = 2,
    ForwardReturned = 3,
    IdleReturned = 4,
    StrafeYawLift = 5,
    Complete = 6,
};
std::string_view control_stage_name(ControlStage stage) noexcept;
// The stage at t seconds; the target variant runs the longer schedule.
ControlStage control_stage_at(float seconds, bool target_variant) noexcept;

struct ControlScript {
    float seconds = 0.0f;
    std::optional<ControlStage> reported;

    struct Step {
        ControlStage stage = ControlStage::Idle;
        std::optional<std::string> line;  // the control line when the stage changed
    };
    // One frame: t grows by the frame seconds clamped to [0, 0.1] (a non-finite or negative t
    // counts as 0); the command gets the stage's controls.
    Step advance(float frame_seconds, bool target_variant, std::string_view scenario,
                 drav_game_product::LiveCommand& command);
    void reset() noexcept {
        seconds = 0.0f;
        reported.reset();
    }
};
// The stage's flight inputs on an all-released command.
void apply_control_stage(ControlStage stage, drav_game_product::LiveCommand& command) noexcept;

// ---- The phase line of a launch scenario.

struct PhaseReport {
    std::optional<std::uint8_t> reported;
    // The line when the phase differs from the last one reported (which it then becomes).
    std::optional<std::string> observe(std::string_view scenario, std::uint8_t phase);
};

// ---- The automatic ready of the scripted gameplay scenarios (its mark shared with the game's
// other lobby readies).

struct ScenarioReadyObservation {
    bool lobby_present = false;
    std::uint8_t phase = 0;
    bool local_player_known = false;
};

struct AutomaticReady {
    bool submitted = false;

    enum class Outcome : std::uint8_t {
        SkipScenario = 0,  // waiting in the lobby; the scenario steps are skipped
        Submitted = 1,     // the ready is set this frame (scenario steps skipped too)
        RunScenario = 2,   // playing with the local player known
        Idle = 3,          // any other frame: the steps do not run
    };
    struct Step {
        Outcome outcome = Outcome::Idle;
        std::optional<std::string> line;
    };
    Step observe(std::string_view scenario, const ScenarioReadyObservation& observation);
};

// ---- The post-round team switch.

struct TeamSwitchObservation {
    bool lobby_present = false;
    std::uint8_t phase = 0;
    bool swapped = false;
    bool slot_found = false;
    std::string_view slot_team;  // "team-a", "team-b"
    bool slot_ready = false;
    bool slot_human = false;
    std::uint8_t player = 0;
};

struct RoundTeamSwitch {
    std::uint8_t progress = 0;  // 0 nothing done, 1 submitted, 2 confirmed

    struct Step {
        bool taken = false;  // frame taken (the command was written)
        std::optional<std::string> line;
    };
    Step observe(const TeamSwitchObservation& observation, drav_game_product::LiveCommand& command);
};

// ---- The teammate-label ready.

struct TeammateReadyObservation {
    bool local_player_known = false;
    bool lobby_present = false;
    std::uint8_t phase = 0;
};

// Once, in the lobby with the local player known, unless another of the game's scripted steps
// asked for the lobby's ready already (`marked`): the ready and its line.
struct TeammateLabelReady {
    bool submitted = false;

    struct Step {
        bool ready = false;  // set the command's ready request and the game's ready mark
        std::optional<std::string> line;
    };
    Step observe(bool marked, const TeammateReadyObservation& observation);
};

// ---- The hooks.

// The runs' names in their state lines.
inline constexpr std::string_view kLaunchPhaseRunName = "launch-phase";
inline constexpr std::string_view kLaunchReadyRunName = "launch-ready";
inline constexpr std::string_view kGameplayControlRunName = "local-gameplay-control";
inline constexpr std::string_view kTeamSwitchRunName = "round-team-switch";
inline constexpr std::string_view kTeammateLabelReadyRunName = "teammate-label-ready";

// A driver of the launch scenario: installed with the scenario, before its match.
inline constexpr drav_game_product::ScenarioTraits kLaunchDriver{.launch_driver = true};

// The phase line: once the lobby state is received, each phase it enters, once, after the world
// presentation. States: none, then the phase's name.
class LaunchPhaseHook final : public RunHook {
  public:
    LaunchPhaseHook() noexcept : RunHook(kLaunchDriver) {}
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

  private:
    PhaseReport report_;
};

// The automatic ready: once in the lobby, the ready (the shared mark kept by the game); the
// scenario's further steps (the runs its match armed, the control script) only while the match
// plays with the local player known: any other frame the hook takes the command as it is. With a
// gameplay view it runs the local-gameplay control script while playing (the target view's longer
// schedule keeps the acceptance ship's lock). States: waiting, ready-submitted, running, held; the
// control script's own machine moves through its stages under local-gameplay-control.
class LaunchReadyHook final : public RunHook {
  public:
    // `control`: run the control script, with the target view's schedule when `target`.
    LaunchReadyHook(bool control, bool target) noexcept
        : RunHook(kLaunchDriver), control_(control), target_(target) {}
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;

    std::string_view state() const noexcept { return state_; }
    const ControlScript& control_script() const noexcept { return script_; }

  private:
    bool set_state(drav_host_api::LogSink& log, std::string_view next);
    bool set_control_state(drav_host_api::LogSink& log, std::string_view next);

    bool control_;
    bool target_;
    AutomaticReady ready_;
    ControlScript script_;
    std::string_view state_ = "waiting";
    std::string_view control_state_ = "waiting";
};

// The team switch of the rotation scenarios: in the swapped lobby after the first round, the move
// from team A to team B asked once, then its confirmation once the slot shows the human ready on
// team B; each takes the frame's command. States: waiting, submitted, confirmed.
class RoundTeamSwitchHook final : public RunHook {
  public:
    RoundTeamSwitchHook() noexcept : RunHook(kLaunchDriver) {}
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;

    const RoundTeamSwitch& machine() const noexcept { return switch_; }

  private:
    RoundTeamSwitch switch_;
};

// The teammate-label launch's ready: a driver of the network launch whose word carries the
// teammate-label bit, stepped right after the game's quick-play ready; it never takes the
// command. States: waiting, ready-submitted; a ready another scripted step marked first leaves it
// waiting, its line unwritten.
class TeammateLabelReadyHook final : public RunHook {
  public:
    TeammateLabelReadyHook() noexcept : RunHook(kLaunchDriver) {}
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;

    std::string_view state() const noexcept { return state_; }

  private:
    bool set_state(drav_host_api::LogSink& log, std::string_view next);

    TeammateLabelReady ready_;
    std::string_view state_ = "waiting";
};

}  // namespace drav_scenario_hooks

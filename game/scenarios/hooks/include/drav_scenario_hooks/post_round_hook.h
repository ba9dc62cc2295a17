#pragma once
// The post-round lifecycle as a hook of the game: a launch run of the match the
// post-round-lifecycle launch scenario starts. Each frame after the world presentation it watches
// the strategic match for its end; once the lobby latches the after-action state it enables the
// quick-play rotation on the hosted LAN server, once, and writes the match-end line.

#include "drav_scenario_hooks/frame_commands.h"
#include "drav_scenario_hooks/run_hook.h"

namespace drav_scenario_hooks {

// The run's name in its state line, and its two states.
inline constexpr std::string_view kPostRoundRunName = "post-round-lifecycle";
inline constexpr std::string_view kPostRoundWaiting = "waiting";
inline constexpr std::string_view kPostRoundRotation = "rotation-enabled";

class PostRoundHook final : public RunHook {
  public:
    PostRoundHook() noexcept : RunHook(kLaunchRun) {}

    // The match-end check; 84 without a hosted server, when the server refuses the rotation or
    // when a line is refused.
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

    const drav_game_product::acceptance::PostRoundLifecycle& lifecycle() const noexcept {
        return lifecycle_;
    }

  private:
    drav_game_product::acceptance::PostRoundLifecycle lifecycle_;
};

}  // namespace drav_scenario_hooks

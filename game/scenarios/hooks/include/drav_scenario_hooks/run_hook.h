#pragma once
// What the runs' hooks share: their start-up traits, fixed when the registry makes the hook, and
// the arming of a run's fixture on the hosted server at the playtest start.

#include "drav_game_product/scenario_hook.h"
#include "drav_presentation/scene.h"
#include "drav_presentation/store.h"

#include <cstdint>
#include <expected>

namespace drav_scenario_hooks {

// A run with a match of its own, which the playtest start begins with a fixture on the hosted
// server.
inline constexpr drav_game_product::ScenarioTraits kHostedRun{.playtest_only = true,
                                                              .hosted_fixture = true};
// A run with a match of its own beside the match a launch scenario starts: no fixture of its own.
inline constexpr drav_game_product::ScenarioTraits kPlaytestRun{.playtest_only = true,
                                                                .hosted_fixture = false};
// A run beside whatever match the launch joins or hosts: no match of its own, no fixture.
inline constexpr drav_game_product::ScenarioTraits kObserverRun{
    .playtest_only = false, .hosted_fixture = false, .launch_run = false};
// A run of the match a gameplay launch scenario starts, whose fixture the scenario arms.
inline constexpr drav_game_product::ScenarioTraits kLaunchRun{
    .playtest_only = false, .hosted_fixture = false, .launch_run = true};
// A run over the game's own title screen and the match it starts: no tooling launch runs it.
inline constexpr drav_game_product::ScenarioTraits kTitleRun{.without_tooling = true};
// A run of the lobby a network launch joins, armed by the launch's lobby word.
inline constexpr drav_game_product::ScenarioTraits kLobbyRun{
    .playtest_only = false, .hosted_fixture = false, .launch_run = false, .lobby_run = true};

// A run's planned camera (eye, target, vertical field of view, near and far clip) as the game's.
template <class Planned>
drav_presentation::Camera planned_camera(const Planned& planned) {
    drav_presentation::Camera camera;
    camera.eye = {planned.eye[0], planned.eye[1], planned.eye[2]};
    camera.target = {planned.target[0], planned.target[1], planned.target[2]};
    camera.vertical_fov_degrees = planned.vertical_fov_degrees;
    camera.near_clip = planned.near_clip;
    camera.far_clip = planned.far_clip;
    return camera;
}

class RunHook : public drav_game_product::ScenarioHook {
  public:
    drav_game_product::ScenarioTraits traits() const noexcept final { return traits_; }

  protected:
    explicit RunHook(drav_game_product::ScenarioTraits traits) noexcept : traits_(traits) {}

    // A failed run's code: 84.
    static std::unexpected<std::uint32_t> failed() noexcept {
        return std::unexpected(drav_game_product::kScenarioFailed);
    }

    // The run's fixture armed by `enable` on the hosted server (a call that answers an expected):
    // false when the game hosts no server or the server refuses it.
    template <class Enable>
    static bool arm_fixture(drav_game_product::ScenarioActions& actions, Enable&& enable) {
        auto* server = actions.hosted_server();
        return server != nullptr && enable(*server).has_value();
    }

  private:
    drav_game_product::ScenarioTraits traits_;
};

// The arena modules a published frame shows with their primary resource resident: visible mesh
// instances in the modules' id range (top four bits 1).
inline std::uint64_t published_modules(const drav_presentation::PresentationFrame& frame) noexcept {
    std::uint64_t count = 0;
    for (const auto& mesh : frame.meshes) {
        if (mesh.visible != 0 && (mesh.id.get() >> 60) == 1 &&
            mesh.resources.primary_resident.is_set()) {
            ++count;
        }
    }
    return count;
}

}  // namespace drav_scenario_hooks

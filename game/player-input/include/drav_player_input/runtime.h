#pragma once
// The input runtime: turns the host's physical input of a frame into the player's action
// snapshot, with the selected controller.
//
// Not complete yet: it counts the frames it takes and keeps the selected controller; the
// bindings, the action snapshot and the guards come with the action mapping.

#include "drav_host_api/input.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_player_input::runtime {

class InputRuntime {
  public:
    // A text of 1 to 64 bytes becomes the selected controller, anything else clears it; either
    // way the running state starts over.
    void select_controller(std::optional<std::string_view> guid) noexcept;
    void update(const drav_host_api::PhysicalInputSnapshot& input) noexcept;
    // The running state back to its start; the selection stays.
    void reset_running_state() noexcept;

    const std::optional<drav_host_api::ControllerGuid>& selected_controller() const noexcept {
        return selected_controller_;
    }
    // Frames taken since the running state last started over.
    std::uint64_t updates() const noexcept { return updates_; }

  private:
    std::optional<drav_host_api::ControllerGuid> selected_controller_;
    std::uint64_t updates_ = 0;
};

}  // namespace drav_player_input::runtime

namespace drav_player_input {
using runtime::InputRuntime;
}  // namespace drav_player_input

#pragma once
// The input runtime: each frame it turns the host's keys and one active gamepad into the action
// snapshot, shaping analog axes with the dead zone and sensitivity. Two guards keep stray
// presses out of the match: the primary-fire guard, disarmed by a change of controller state or
// a focus loss until PrimaryFire is released once, and the d-pad guard, which ignores DpadLeft
// around DpadDown (the two sit under one thumb on many pads). Main thread only; an update
// allocates nothing.

#include "drav_host_api/input.h"
#include "drav_player_input/action.h"
#include "drav_player_input/binding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_player_input::runtime {

// From the controller's name, by case-insensitive substring: "dualsense", "dualshock",
// "playstation", "ps5", "ps4" are PlayStation; "xbox", "xinput" Xbox; "nintendo", "switch",
// "joy-con" Nintendo; anything else Generic.
ControllerFamily controller_family(std::string_view name) noexcept;

// The most presses that wait for later frames; more inside one frame are more taps than a hand
// makes on purpose.
inline constexpr std::size_t kMaxPendingPresses = 8;

class InputRuntime {
  public:
    // Default bindings, no selected controller, the empty snapshot, both guards at rest.
    InputRuntime() noexcept = default;

    // A text of 1 to 64 bytes becomes the selected controller, anything else clears it; either
    // way the snapshot and both guards start over.
    void select_controller(std::optional<std::string_view> guid) noexcept;
    // New bindings, then the controller selected as above.
    void replace_bindings(const InputBindingProfile& bindings,
                          std::optional<std::string_view> guid) noexcept;
    // The snapshot and both guards back to their start; bindings and selection stay. A key or
    // pad button held through it is not pressed again: the next frame's presses are the keys and
    // buttons that went down since the last frame read, under the bindings then in force.
    void reset_running_state() noexcept;

    void update(const drav_host_api::PhysicalInputSnapshot& input) noexcept;

    const ActionSnapshot& snapshot() const noexcept { return snapshot_; }
    const InputBindingProfile& bindings() const noexcept { return bindings_; }
    const std::optional<drav_host_api::ControllerGuid>& selected_controller() const noexcept {
        return selected_controller_;
    }
    bool dpad_latch() const noexcept { return dpad_latch_; }
    std::uint8_t dpad_latch_frames() const noexcept { return dpad_latch_frames_; }
    bool fire_armed() const noexcept { return fire_armed_; }
    // The active controller in the last focused frame: 0 none listed, 1 no standard mapping,
    // 2 mapped but no state read, 3 state read.
    std::uint8_t controller_state() const noexcept { return controller_state_; }

  private:
    // The guarded button mask of the frame.
    std::uint16_t guard_dpad(std::uint16_t buttons) noexcept;
    // The actions pressed this frame (bit i: action i); the rest of the frame's presses wait.
    std::uint64_t take_presses(const drav_host_api::PhysicalInputSnapshot& input,
                               const ActionSnapshot& next,
                               const std::array<bool, kActionCount>& was_held,
                               const std::array<std::int8_t, kActionCount>& pad_button,
                               std::optional<std::uint8_t> pad_slot, bool fire_disarmed) noexcept;

    ActionSnapshot snapshot_;
    InputBindingProfile bindings_;
    std::optional<drav_host_api::ControllerGuid> selected_controller_;
    bool dpad_latch_ = false;
    std::uint8_t dpad_latch_frames_ = 0;
    bool fire_armed_ = false;
    std::uint8_t controller_state_ = 0;
    // Presses beyond the one a frame reports, in order, each a set of actions (bit i: action i),
    // reported in the next frames.
    std::array<std::uint64_t, kMaxPendingPresses> pending_{};
    std::uint8_t pending_count_ = 0;
    // The keys and the active pad's guarded buttons of the last frame read (none unfocused), and
    // whether the next frame takes what was held from them instead of the reset snapshot.
    drav_host_api::HeldKeys last_keys_{};
    std::uint16_t last_buttons_ = 0;
    bool held_from_last_input_ = false;
};

}  // namespace drav_player_input::runtime

namespace drav_player_input {
using runtime::controller_family;
using runtime::InputRuntime;
}  // namespace drav_player_input

#include "drav_player_input/runtime.h"

namespace drav_player_input::runtime {

void InputRuntime::select_controller(std::optional<std::string_view> guid) noexcept {
    selected_controller_.reset();
    if (guid) selected_controller_ = drav_host_api::ControllerGuid::try_new(*guid);
    reset_running_state();
}

void InputRuntime::update(const drav_host_api::PhysicalInputSnapshot&) noexcept {
    if (updates_ != UINT64_MAX) ++updates_;
}

void InputRuntime::reset_running_state() noexcept {
    updates_ = 0;
}

}  // namespace drav_player_input::runtime

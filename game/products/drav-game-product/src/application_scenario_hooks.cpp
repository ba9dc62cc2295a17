// The installed scenario hooks in the application's frame: the view they read, the actions they
// ask for and their step after the world presentation. The other hook points sit in the steps
// they belong to (the playtest start, the live command, the camera choice).

#include "application_scenario_hooks.h"

#include "drav_client/client_application.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {

std::optional<std::uint8_t> GameApplication::HookActions::acquire_target() {
    const auto received = app_.relay_->received();
    const auto& lobby = app_.relay_->receiver().latest_lobby_state();
    app_.controls_.acquire_acceptance_target(received.local_player_known, received.local_player,
                                             lobby ? &*lobby : nullptr,
                                             app_.world_.sampled_world_ptr());
    if (!app_.controls_.lock_present) return std::nullopt;
    return app_.controls_.lock_target;
}

bool GameApplication::HookActions::retain_target(std::uint8_t player) {
    const auto received = app_.relay_->received();
    const auto& lobby = app_.relay_->receiver().latest_lobby_state();
    return app_.controls_.retain_named_acceptance_target(
        received.local_player_known, received.local_player, lobby ? &*lobby : nullptr,
        app_.world_.sampled_world_ptr(), player);
}

RuntimeView GameApplication::runtime_view() const noexcept {
    return RuntimeView{*relay_,
                       world_,
                       match_ui_.tracking,
                       controls_,
                       owner_.current.get(),
                       client_.get(),
                       client_ ? client_->active_ship() : nullptr,
                       hosted_.get()};
}

bool GameApplication::playtest_start_fixture() const noexcept {
    if (scenarios_.playtest_start_fixture()) return true;
    for (const auto& hook : scenario_hooks_) {
        if (hook->traits().hosted_fixture) return true;
    }
    return false;
}

std::expected<void, std::uint32_t> GameApplication::tick_scenario_hooks(
    drav_host_api::ProductHost& host) {
    if (scenario_hooks_.empty()) return {};
    HookActions actions{*this, host};
    const auto view = runtime_view();
    for (auto& hook : scenario_hooks_) {
        if (auto done = hook->on_tick(view, actions); !done) return done;
    }
    return {};
}

}  // namespace drav_game_product

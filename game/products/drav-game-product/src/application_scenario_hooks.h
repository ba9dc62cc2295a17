#pragma once
// The application's side of the scenario seam: the actions the installed hooks may ask for,
// carried out on the application's own parts.

#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/scenario_hook.h"

namespace drav_game_product {

struct GameApplication::HookActions final : ScenarioActions {
    HookActions(GameApplication& app, drav_host_api::ProductHost& host) : app_(app), host_(host) {}

    drav_host_api::ProductHost& host() override { return host_; }
    drav_server::rendered::RenderedServerAuthority* hosted_server() override {
        return app_.session_->hosted();
    }
    WorldPresentation& world_presentation() override { return *app_.world_; }
    RenderedPresentationRelay& presentation_relay() override { return app_.session_->relay(); }
    arena_presentation::ArenaPresentation* arena_presentation() override {
        return app_.presentation_.get();
    }
    bool rebase_presentation() override;
    std::optional<std::uint8_t> acquire_target() override;
    bool retain_target(std::uint8_t player) override;
    const game_controls::PreviewSurface& place_operator(const OperatorPlacement& placement,
                                                        std::uint8_t viewer) override;
    bool confirm_placement() override;
    void request_live_view(std::uint8_t view) override { app_.live_view_ = view; }
    void request_arena(std::int32_t step) override { app_.request_frontend_arena(step); }
    std::expected<void, std::uint32_t> start_local_match() override;
    bool lobby_ready_marked() override { return app_.lobby_ready_marked_; }
    void mark_lobby_ready() override { app_.lobby_ready_marked_ = true; }

  private:
    GameApplication& app_;
    drav_host_api::ProductHost& host_;
};

// Each hook of the list takes the frame's step over the view, in order; the first that fails
// ends the frame with its code. The installed hooks and the launch scenario's drivers share it.
template <typename View>
std::expected<void, std::uint32_t> tick_each(ScenarioHooks& hooks, const View& view,
                                             ScenarioActions& actions) {
    for (auto& hook : hooks) {
        if (auto done = hook->on_tick(view, actions); !done) return done;
    }
    return {};
}

}  // namespace drav_game_product

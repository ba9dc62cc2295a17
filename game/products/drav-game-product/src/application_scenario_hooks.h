#pragma once
// The application's side of the scenario seam: the actions the installed hooks may ask for,
// carried out on the application's own parts.

#include "drav_game_product/game_application.h"
#include "drav_game_product/scenario_hook.h"

namespace drav_game_product {

struct GameApplication::HookActions final : ScenarioActions {
    HookActions(GameApplication& app, drav_host_api::ProductHost& host) : app_(app), host_(host) {}

    drav_host_api::ProductHost& host() override { return host_; }
    drav_server::rendered::RenderedServerAuthority* hosted_server() override;
    WorldPresentation& world_presentation() override;
    RenderedPresentationRelay& presentation_relay() override;
    arena_presentation::ArenaPresentation* arena_presentation() override;
    bool rebase_presentation() override;
    std::optional<std::uint8_t> acquire_target() override;
    bool retain_target(std::uint8_t player) override;
    const game_controls::PreviewSurface& place_operator(const OperatorPlacement& placement,
                                                        std::uint8_t viewer) override;
    bool confirm_placement() override;
    void request_live_view(std::uint8_t view) override;
    void request_arena(std::int32_t step) override;
    std::expected<void, std::uint32_t> start_local_match() override;
    bool lobby_ready_marked() override;
    void mark_lobby_ready() override;
    // What the hooks read this frame.
    RuntimeView view(float frame_seconds = 0.0f) const;

  private:
    GameApplication& app_;
    drav_host_api::ProductHost& host_;
};

}  // namespace drav_game_product

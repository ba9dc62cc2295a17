// The tooling step of the frame: the tooling component's update over the current arena and the
// arena presentation (the editor's reload of the watched map and its selection, the tooling
// camera), then its publish (the asset preview's orbit and publication).

#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/tooling_component.h"

#include <utility>

namespace drav_game_product {

// What the tooling component reads of the arena and the presentation, and the arena steps it asks
// of the application.
struct GameApplication::ToolingBridge final : ToolingArena {
    GameApplication& app;

    explicit ToolingBridge(GameApplication& application) : app(application) {}

    const GameArenaCandidate* current() const override { return app.arena_->owner().current.get(); }

    bool scene_ready() const override {
        if (app.presentation_->model_residency() == nullptr) return true;
        return app.presentation_->scene_complete();
    }

    bool set_camera(const drav_presentation::Camera& camera) override {
        return app.presentation_->set_camera(camera) == 0;
    }

    std::expected<void, std::uint32_t> present_editor(
        std::optional<std::uint32_t> selected_module) override {
        PresentationSettings settings;
        settings.selected_module = selected_module;
        settings.options = {0, 0, 0, 2};
        settings.camera_view_mode = 0;
        const auto configured =
            app.configure_arena_presentation(app.arena_->owner().current.get(), settings);
        if (!configured) return std::unexpected(configured.error());
        return {};
    }

    bool adopt(drav_host_api::ProductHost& host,
               std::unique_ptr<GameArenaCandidate> candidate) override {
        GameArenaCandidate& adopted = app.arena_->owner().adopt_pending(std::move(candidate));
        return app.activate_arena_for_runtime(host, &adopted);
    }
};

std::expected<void, std::uint32_t> GameApplication::advance_tooling(
    drav_host_api::ProductHost& host, float delta) {
    ToolingBridge bridge(*this);
    if (auto updated = tooling_->update(host, bridge, delta); !updated) return updated;
    return tooling_->publish(host, delta);
}

}  // namespace drav_game_product

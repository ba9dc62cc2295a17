// The tooling step of the frame: the editor's reload of the watched map and its selection, the
// tooling camera, and the asset preview's orbit and publication.

#include "application_log.h"
#include "arena_data/arena.h"
#include "drav_core/bounded_vec.h"
#include "drav_core/hex.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/tooling/frame_steps.h"
#include "drav_host_api/product_host.h"

#include <cmath>

namespace drav_game_product {
namespace {

constexpr std::uint32_t kToolingCameraRefused = 70;
constexpr std::uint32_t kBadDelta = 74;
constexpr std::uint32_t kInputUnreadable = 76;
constexpr std::uint32_t kReloadFailed = 79;
// Host answers of the read call after a size answer: the file went away, or no longer fits.
constexpr std::int32_t kChangedVanished = 1;
constexpr std::int32_t kChangedGrew = 2;

PresentationSettings editor_settings(std::optional<std::uint32_t> selected_module) {
    PresentationSettings settings;
    settings.selected_module = selected_module;
    settings.options = {0, 0, 0, 2};
    settings.camera_view_mode = 0;
    return settings;
}

}  // namespace

std::expected<void, std::uint32_t> GameApplication::advance_tooling(
    drav_host_api::ProductHost& host, float delta) {
    if (!tooling_) return {};
    const auto mode = tooling_->mode();

    if (mode == tooling::launch::ToolingMode::Editor) {
        // The reload of the watched map, at most every half second.
        if (tooling_->watch()) {
            editor_reload_timer_ += delta;
            if (editor_reload_timer_ >= tooling_frame::kReloadSeconds) {
                editor_reload_timer_ = 0.0f;
                if (auto reloaded = reload_watched_map(host); !reloaded) return reloaded;
            }
        }
        if (!owner_.current) return std::unexpected(kReloadFailed);
        if (tooling_->poll_editor_selection(host, owner_.current->arena.arena_id, delta)) {
            const auto selected =
                tooling_->selected_module_found()
                    ? std::optional<std::uint32_t>(tooling_->selected_module_index())
                    : std::nullopt;
            const auto configured =
                configure_arena_presentation(owner_.current.get(), editor_settings(selected));
            if (!configured) return std::unexpected(configured.error());
        }
    } else if (mode != tooling::launch::ToolingMode::AssetPreview &&
               (tooling_->camera() != tooling::launch::kNone ||
                tooling_->visual_fixture() != tooling::launch::kNone) &&
               owner_.current) {
        // The title readiness of the frame; without a client the title-residency step did not
        // run, so it is read here.
        bool ready = true;
        if (presentation_->model_residency() != nullptr) ready = presentation_->scene_complete();
        const auto camera = tooling_->update_camera(host, *owner_.current, delta, ready);
        if (!camera) return std::unexpected(camera.error());
        if (*camera) {
            tooling_camera_ = *camera;
            if (presentation_->set_camera(*camera) != 0)
                return std::unexpected(kToolingCameraRefused);
        }
    }

    auto* preview = tooling_->asset_preview();
    if (preview == nullptr) return {};
    if (!std::isfinite(delta) || delta < 0.0f) return std::unexpected(kBadDelta);
    if (preview->launch().view != 0) return {};
    if (preview->launch().thruster_orbit == 1) {
        const auto frame = tooling_frame::advance_thruster_orbit(orbit_frames_);
        auto orbit = preview->orbit();
        orbit.yaw_degrees = frame.yaw;
        preview->set_orbit(orbit);
        // A refused sample line is skipped.
        if (frame.sample_line) {
            (void)application_log::write(host, 1, "game-tooling", *frame.sample_line);
        }
        if (frame.passed_line) {
            (void)application_log::write(host, 1, "game-tooling", *frame.passed_line);
        }
    } else {
        const auto input = host.read_input();
        if (!input) return std::unexpected(kInputUnreadable);
        const tooling_frame::OrbitKeys keys =
            *input ? tooling_frame::orbit_keys(**input) : tooling_frame::OrbitKeys{};
        preview->set_orbit(tooling_frame::key_orbit(preview->orbit(), keys, delta));
    }
    return preview->publish();
}

std::expected<void, std::uint32_t> GameApplication::reload_watched_map(
    drav_host_api::ProductHost& host) {
    auto buffer =
        drav_core::BoundedVec<std::uint8_t>::with_capacity(tooling_frame::kReloadReadLimit);
    const auto read = host.read_resource(
        drav_host_api::HostResourceId{tooling_frame::kWatchedMapResource}, std::nullopt, buffer);
    if (!read) {
        // A file replaced between the host's size answer and its read (it vanished, or grew past
        // the size first given) is an editor saving it, not a broken resource: the next poll
        // reads the new file.
        const auto& error = read.error();
        const bool replaced = error.kind == drav_host_api::HostReadErrorKind::HostRejected &&
                              (error.status == kChangedVanished || error.status == kChangedGrew);
        if (replaced) return {};
        return std::unexpected(kReloadFailed);
    }
    if (!*read) return {};
    auto candidate = GameArenaOwner::prepare_candidate(buffer.span(), std::nullopt);
    if (!candidate) return std::unexpected(kReloadFailed);
    const auto digest = (*candidate)->arena.artifact_sha256;
    if (reload_digest_ == digest) return {};
    reload_digest_ = digest;
    (void)application_log::write(host, 1, "game-tooling",
                                 "[preview] reload accepted hash=" + drav_core::hex::lower(digest));
    GameArenaCandidate& adopted = owner_.adopt_pending(std::move(*candidate));
    if (!activate_arena_for_runtime(host, &adopted)) return std::unexpected(kReloadFailed);
    if (!tooling_ || !owner_.current) return std::unexpected(kReloadFailed);
    tooling_->begin_editor(*owner_.current);
    const auto configured =
        configure_arena_presentation(owner_.current.get(), editor_settings(std::nullopt));
    if (!configured) return std::unexpected(configured.error());
    const auto placed = tooling_->place_camera(*owner_.current);
    if (!placed) return std::unexpected(placed.error());
    if (*placed) {
        tooling_camera_ = *placed;
        if (presentation_->set_camera(*placed) != 0) return std::unexpected(kToolingCameraRefused);
    }
    tooling::report_reload_complete(host, *owner_.current);
    return {};
}

}  // namespace drav_game_product

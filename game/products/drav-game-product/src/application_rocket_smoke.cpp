// The rocket, flare and targeting smokes in the application: the frame's views gathered from the
// hosted server's fixture, the relay and the tracking HUD, and the run's actions carried out on
// the hosted server, the HUD's targeting and the world presentation.
#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/acceptance/frame_driver.h"
#include "drav_game_product/acceptance/rocket_smoke.h"
#include "drav_game_product/game_application.h"
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"
#include "drav_server/rendered/error.h"

#include <algorithm>
#include <vector>

namespace drav_game_product {

namespace smoke = acceptance::rocket_visual;

// The run's services over the application; the frame it reads is gathered once per step.
class RocketSmokeBridge final : public smoke::RocketSmokeServices {
  public:
    // Keeps references to the application and the host, so a bridge must not outlive the call that
    // made it; both callers build one on the stack for a single step.
    RocketSmokeBridge(GameApplication& app, drav_host_api::ProductHost& host)
        : app_(app), host_(host) {}

    // Call once per bridge: the loops append to the member vectors without clearing them, so a
    // second call would list each ship and projectile twice.
    smoke::RocketSmokeFrame gather() {
        smoke::RocketSmokeFrame frame;
        auto* server = app_.hosted_.get();
        // Points into the hosted server's fixture, and is set only when the server, its rocket
        // fixture and the staged value all exist.
        if (server && server->rocket_visual && server->rocket_visual->staged)
            frame.staged = &*server->rocket_visual->staged;
        const auto received = app_.relay_->received();
        frame.local = received.local_player;
        // Without a received world frame the ship list stays empty; that is not an error.
        if (const auto& world = app_.relay_->receiver().latest_world_frame()) {
            for (const auto& ship : world->ships())
                ships_.push_back(smoke::ship_view(ship));
        }
        for (const auto& record : app_.relay_->retained_projectiles()) {
            const auto& f = record.fields();
            // Projectiles without an owner are left out, since the view's owner is a plain value
            // with no way to say there is none.
            if (!f.owner) continue;
            smoke::ProjectileView p;
            p.present = true;
            p.owner = f.owner->value;
            p.kind = f.kind;
            p.id = f.identity;
            // Position and velocity are both divided by 100 after conversion to float, which keeps
            // the fraction: -1250 becomes -12.5, where integer division would give -12.
            p.position = {static_cast<float>(f.position[0]) / 100.0f,
                          static_cast<float>(f.position[1]) / 100.0f,
                          static_cast<float>(f.position[2]) / 100.0f};
            p.velocity = {static_cast<float>(f.velocity[0]) / 100.0f,
                          static_cast<float>(f.velocity[1]) / 100.0f,
                          static_cast<float>(f.velocity[2]) / 100.0f};
            projectiles_.push_back(p);
        }
        if (const auto& strategic = app_.relay_->receiver().latest_strategic_state()) {
            for (const auto& ship : strategic->ships()) {
                const auto& f = ship.fields();
                // The strategic state names its ships by actor text, so entries whose text does
                // not yield a player are skipped.
                const auto player =
                    world_presentation::replay::strategic_actor_player(f.actor.as_str());
                if (!player) continue;
                smoke::StrategicShipView view;
                view.player = *player;
                // Negative counts are raised to 0 before the unsigned cast; without that, -3 would
                // become 4294967293.
                for (std::size_t i = 0; i < 3; ++i)
                    view.cells[i] = static_cast<std::uint32_t>(std::max(f.ordnance_cells[i], 0));
                view.reserved_energy = static_cast<std::uint32_t>(std::max(f.reserved_energy, 0));
                strategic_.push_back(view);
            }
        }
        const auto& target = app_.match_ui_.tracking.target;
        frame.reticle.present = target.label.has_value();
        // Gives 4 only when there is a label and the marker has a positive width: a label with
        // width 0 gives 0, and so does a missing label.
        frame.reticle.elements = target.label && target.marker.width > 0 ? 4 : 0;
        if (target.label && target.edge_arrow)
            frame.reticle.indicator = std::string(*target.edge_arrow);
        // Assigned only after the loops have finished filling the vectors, so the frame gets the
        // full lists.
        frame.ships = ships_;
        frame.projectiles = projectiles_;
        frame.strategic = strategic_;
        return frame;
    }

    drav_host_api::LogSink& log() override { return host_; }

    // Lets the controls choose from the received player, the lobby and the sampled world, then
    // reads the outcome back from their lock fields. The lobby may be absent and is then passed as
    // null.
    std::optional<std::uint8_t> acquire_target() override {
        const auto received = app_.relay_->received();
        const auto& lobby = app_.relay_->receiver().latest_lobby_state();
        app_.controls_.acquire_acceptance_target(received.local_player_known, received.local_player,
                                                 lobby ? &*lobby : nullptr,
                                                 app_.world_.sampled_world_ptr());
        if (!app_.controls_.lock_present) return std::nullopt;
        return app_.controls_.lock_target;
    }

    // Uses the same inputs as acquire_target but asks for one named player, and returns the
    // controls' own answer instead of reading the lock fields.
    bool retain_target(std::uint8_t player) override {
        const auto received = app_.relay_->received();
        const auto& lobby = app_.relay_->receiver().latest_lobby_state();
        return app_.controls_.retain_named_acceptance_target(
            received.local_player_known, received.local_player, lobby ? &*lobby : nullptr,
            app_.world_.sampled_world_ptr(), player);
    }

    // The order is fixed: element 0 is the eye and element 1 the point looked at. Empty while the
    // world has no match camera.
    std::optional<std::array<smoke::Vec3, 2>> current_camera() override {
        const auto& camera = app_.world_.match_camera;
        if (!camera) return std::nullopt;
        return std::array<smoke::Vec3, 2>{
            smoke::Vec3{camera->eye.x, camera->eye.y, camera->eye.z},
            smoke::Vec3{camera->target.x, camera->target.y, camera->target.z}};
    }

    // Reports only success or failure; the server's error detail is dropped, and having no hosted
    // server counts as failure.
    bool relocate_heading(std::uint8_t player, const smoke::Vec3& position,
                          float heading) override {
        if (!app_.hosted_) return false;
        return app_.hosted_
            ->relocate_local_acceptance_ship_heading(
                drav_server::rendered::RenderedAuthorityHost::of(host_),
                drav_gameplay::PlayerId{player}, position, heading)
            .has_value();
    }

    bool relocate_with_pose(std::uint8_t player, const smoke::Vec3& position,
                            const drav_host_api::PhysicsOrientation& orientation,
                            float yaw) override {
        auto* server = app_.hosted_.get();
        // The pose move goes straight to the server's runtime, and is refused when there is no
        // server or the server reports LAN.
        if (!server || server->lan()) return false;
        const auto authority = drav_server::rendered::RenderedAuthorityHost::of(host_);
        return server->runtime
            .relocate_acceptance_ship_with_pose(
                authority.lan.physics, drav_gameplay::PlayerId{player}, position, orientation, yaw)
            .has_value();
    }

    // Server errors are turned into text here and in the two staging calls below, so the run gets
    // a readable reason without knowing the server's error type.
    std::expected<std::uint8_t, std::string> retire_paced_projectiles() override {
        if (!app_.hosted_) return std::unexpected(std::string("no hosted server"));
        auto retired = app_.hosted_->retire_rocket_paced_projectiles(host_);
        if (!retired) return std::unexpected(drav_server::rendered::debug_string(retired.error()));
        return *retired;
    }

    // On success only the staged socket number is passed on; socket_identifier can turn such a
    // number into the arena's text id.
    std::expected<std::uint16_t, std::string> stage_service() override {
        if (!app_.hosted_) return std::unexpected(std::string("no hosted server"));
        auto staged = app_.hosted_->stage_rocket_service_acceptance(host_);
        if (!staged) return std::unexpected(drav_server::rendered::debug_string(staged.error()));
        return staged->socket;
    }

    std::expected<void, std::string> stage_flare_threat() override {
        if (!app_.hosted_) return std::unexpected(std::string("no hosted server"));
        auto staged = app_.hosted_->stage_rocket_flare_threat(host_);
        if (!staged) return std::unexpected(drav_server::rendered::debug_string(staged.error()));
        return {};
    }

    // Looked up afresh on each call, so the run can see a fixture staged after the frame was
    // gathered, when frame.staged may still be null.
    const smoke::Mirror* server_staged() override {
        auto* server = app_.hosted_.get();
        if (!server || !server->rocket_visual || !server->rocket_visual->staged) return nullptr;
        return &*server->rocket_visual->staged;
    }

    // Searches by the stored index rather than by position, so it does not depend on the order of
    // the rows. No current arena and no matching row both give an empty result.
    std::optional<std::string> socket_identifier(std::uint16_t socket) override {
        if (!app_.owner_.current) return std::nullopt;
        for (const auto& s : app_.owner_.current->arena.data.sockets)
            if (s.index == socket) return s.id;
        return std::nullopt;
    }

    std::optional<std::string> arena_id() override {
        if (!app_.owner_.current) return std::nullopt;
        return app_.owner_.current->arena.arena_id;
    }

    // An empty position is passed through as well, replacing any position set before.
    void show_ordnance_model(const std::optional<smoke::Vec3>& at) override {
        app_.world_.ordnance_preview = at;
    }

    // Writes only the view override. replay_active tests camera_view instead, so calling this does
    // not by itself make that return true.
    void set_replay_view(bool replay) override {
        app_.world_.acceptance_view_override =
            replay ? static_cast<std::uint8_t>(world_presentation::CameraView::Replay)
                   : world_presentation::kNoView;
    }

    // Weaker than replay_active: playback must exist, but the camera need not be in the replay
    // view.
    bool replay_selected() override { return app_.world_.playback.has_value(); }

    std::optional<smoke::ReplayView> seek_replay(std::uint8_t player) override {
        // The seek must run first, as the playback tested and read afterwards is the state it
        // leaves behind. A failed seek skips the second test.
        if (!app_.world_.seek_acceptance_ordnance_replay(player) || !app_.world_.playback)
            return std::nullopt;
        const auto& playback = *app_.world_.playback;
        const auto& s = playback.subject_sample;
        smoke::ReplayView view;
        // Both conditions are needed: an occupied sample whose shot state is not 1 does not count
        // as carrying ordnance.
        view.carries_ordnance = s.occupied && s.shot_state == 1;
        view.owner = playback.subject;
        view.flare_sequence = s.shot_id;
        view.current_permille = s.permille_a;
        view.reserved_permille = s.permille_b;
        view.cells_permille = s.cells;
        // Left unset when the status is inactive, so a leftover status kind is not reported as
        // committed.
        if (s.status_active != 0) view.committed = s.status_kind;
        view.cadence = s.value;
        view.service = s.status_class;
        view.payload = s.flag;
        view.time = playback.time;
        return view;
    }

    bool replay_active() override {
        return app_.world_.camera_view == world_presentation::CameraView::Replay &&
               app_.world_.playback.has_value();
    }

  private:
    GameApplication& app_;
    drav_host_api::ProductHost& host_;
    // Filled by gather and assigned to the frame. They live in the bridge, which in both callers
    // lasts until the run has finished with the frame.
    std::vector<smoke::ShipView> ships_;
    std::vector<smoke::ProjectileView> projectiles_;
    std::vector<smoke::StrategicShipView> strategic_;
};

// Creates the run on first use, then lets it fill the pilot part of the command. The caller must
// make sure the rocket smoke scenario exists, because it is dereferenced without a test.
std::expected<void, std::uint32_t> GameApplication::prepare_rocket_smoke_command(
    drav_host_api::ProductHost& host, LiveCommand& command) {
    auto& scenario = *scenarios_.rocket_smoke;
    // Comes before the run writes its input, so that nothing released here can undo what the run
    // asks for.
    acceptance::release_all(command);
    // The two scenario options are passed only when the run is created; changing them later has no
    // effect on an existing run through this code.
    if (!scenario.run)
        scenario.run = std::make_shared<smoke::RocketSmokeRun>(scenario.ordnance_replay,
                                                               scenario.detonation_review);
    // A new bridge for each step starts with empty vectors, which gather relies on.
    RocketSmokeBridge bridge(*this, host);
    const auto frame = bridge.gather();
    if (!scenario.run->command(bridge, frame, command.pilot))
        return std::unexpected(acceptance::kScenarioFailed);
    // The pilot's target is copied into the command's own target fields, keeping the two in
    // agreement. Without a pilot target these fields stay as release_all left them.
    if (command.pilot.target_player) {
        command.has_target = true;
        command.target = command.pilot.target_player->value;
    }
    return {};
}

// Never creates the run: until prepare_rocket_smoke_command has done so, this succeeds without
// doing anything. It gathers its own frame, so the run sees the state at this call and not the one
// its command was built from.
std::expected<void, std::uint32_t> GameApplication::advance_rocket_visual_acceptance(
    drav_host_api::ProductHost& host) {
    if (!scenarios_.rocket_smoke || !scenarios_.rocket_smoke->run) return {};
    RocketSmokeBridge bridge(*this, host);
    const auto frame = bridge.gather();
    if (!scenarios_.rocket_smoke->run->advance(bridge, frame))
        return std::unexpected(acceptance::kScenarioFailed);
    return {};
}

// Converts the run's current preset into a presentation camera. With no scenario, run or preset it
// returns nothing, leaving the choice of camera to the caller.
std::optional<drav_presentation::Camera> GameApplication::rocket_smoke_camera() const {
    if (!scenarios_.rocket_smoke || !scenarios_.rocket_smoke->run) return std::nullopt;
    const auto& preset = scenarios_.rocket_smoke->run->camera();
    if (!preset) return std::nullopt;
    // Only the eye, target, field of view and clip distances are taken from the preset; whatever
    // else the camera holds keeps its default.
    drav_presentation::Camera camera;
    camera.eye = {preset->eye[0], preset->eye[1], preset->eye[2]};
    camera.target = {preset->look_at[0], preset->look_at[1], preset->look_at[2]};
    camera.vertical_fov_degrees = preset->vertical_fov_degrees;
    camera.near_clip = preset->near_plane;
    camera.far_clip = preset->far_plane;
    return camera;
}

}  // namespace drav_game_product

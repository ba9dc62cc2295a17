// The rocket, flare and targeting smokes as a scenario hook: the frame's views gathered from the
// server half's staged record, the relay and the tracking HUD, and the run's actions carried out
// on the hosted server (through the server half they share), the HUD's targeting and the world
// presentation.
#include "drav_scenario_hooks/rocket_smoke_hook.h"

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/match_ui/tracking_hud.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_scenario_hooks/rocket_smoke_run.h"
#include "drav_scenario_hooks/rocket_visual_run.h"
#include "drav_scenario_hooks/ship_relocation.h"
#include "drav_server/rendered/authority.h"
#include "drav_server/rendered/error.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace drav_scenario_hooks {
namespace {

namespace smoke = drav_game_product::acceptance::rocket_visual;
namespace world_presentation = drav_game_product::world_presentation;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;

// The run's services over the application; the frame it reads is gathered once per step.
class RocketSmokeBridge final : public smoke::RocketSmokeServices {
  public:
    // Built on the stack for a single step and dropped afterwards. The server half may be null
    // here, and server_staged() and request() both check for that before using it.
    RocketSmokeBridge(const RuntimeView& view, ScenarioActions& actions,
                      rocket_visual::RocketVisualRun* server_run)
        : view_(view), actions_(actions), host_(actions.host()), server_run_(server_run) {}

    // Meant to run once per bridge. The three vectors it fills are members that are appended to
    // and not cleared, so a second call on the same object would list each ship, projectile and
    // strategic entry twice. Sources that are absent leave their list empty, which the run's
    // lookups then report as a missing ship or projectile.
    smoke::RocketSmokeFrame gather() {
        smoke::RocketSmokeFrame frame;
        // Null until the server half has staged its record. RocketSmokeRun::command() copies what
        // this points at into its own mirror, so later stages do not depend on the pointer.
        frame.staged = server_staged();
        const auto received = view_.relay.received();
        frame.local = received.local_player;
        if (const auto& world = view_.relay.receiver().latest_world_frame()) {
            for (const auto& ship : world->ships())
                ships_.push_back(smoke::ship_view(ship));
        }
        for (const auto& record : view_.relay.retained_projectiles()) {
            const auto& f = record.fields();
            // The run finds rockets and flares by their owner, so a record without one could not
            // be matched and is left out.
            if (!f.owner) continue;
            smoke::ProjectileView p;
            p.present = true;
            p.owner = f.owner->value;
            p.kind = f.kind;
            p.id = f.identity;
            // Positions arrive as integers in hundredths, so a raw 18000 becomes 180.0, the scale
            // in which the run places its ships.
            p.position = {static_cast<float>(f.position[0]) / 100.0f,
                          static_cast<float>(f.position[1]) / 100.0f,
                          static_cast<float>(f.position[2]) / 100.0f};
            // Velocity uses the same hundredths. A raw component of 1 becomes 0.01, which is still
            // above the 1e-4 length that splash_staging() needs to accept the rocket as moving.
            p.velocity = {static_cast<float>(f.velocity[0]) / 100.0f,
                          static_cast<float>(f.velocity[1]) / 100.0f,
                          static_cast<float>(f.velocity[2]) / 100.0f};
            projectiles_.push_back(p);
        }
        if (const auto& strategic = view_.relay.receiver().latest_strategic_state()) {
            for (const auto& ship : strategic->ships()) {
                const auto& f = ship.fields();
                // Strategic ships are keyed by an actor string, not by a player number. An actor
                // whose text yields no player is skipped, since the run looks these entries up by
                // player.
                const auto player =
                    world_presentation::replay::strategic_actor_player(f.actor.as_str());
                if (!player) continue;
                smoke::StrategicShipView view;
                view.player = *player;
                // Negative counts are raised to 0 before the unsigned cast. Without that, a -1
                // would turn into 4294967295 and capacity_of() would take it as the size of a
                // cell.
                for (std::size_t i = 0; i < 3; ++i)
                    view.cells[i] = static_cast<std::uint32_t>(std::max(f.ordnance_cells[i], 0));
                // The same clamp, so a negative reserve is reported as 0 and not as a huge number.
                view.reserved_energy = static_cast<std::uint32_t>(std::max(f.reserved_energy, 0));
                strategic_.push_back(view);
            }
        }
        const auto& target = view_.tracking.target;
        // A label is what makes the reticle present. The element count is 4 when the marker also
        // has a width and 0 otherwise, so a labelled target whose marker has no width does not
        // pass the run's elements > 0 test.
        frame.reticle.present = target.label.has_value();
        frame.reticle.elements = target.label && target.marker.width > 0 ? 4 : 0;
        // The arrow is copied only together with a label. The run reads an indicator as the target
        // being out of view, so an arrow without a target must not reach it.
        if (target.label && target.edge_arrow)
            frame.reticle.indicator = std::string(*target.edge_arrow);
        frame.ships = ships_;
        frame.projectiles = projectiles_;
        frame.strategic = strategic_;
        return frame;
    }

    drav_host_api::LogSink& log() override { return host_; }

    std::optional<std::uint8_t> acquire_target() override { return actions_.acquire_target(); }

    bool retain_target(std::uint8_t player) override { return actions_.retain_target(player); }

    // The eye comes first and the look-at point second, the order in which reticle() unpacks the
    // pair. Without a match camera the answer is empty and that stage fails.
    std::optional<std::array<smoke::Vec3, 2>> current_camera() override {
        const auto& camera = view_.world.match_camera;
        if (!camera) return std::nullopt;
        return std::array<smoke::Vec3, 2>{
            smoke::Vec3{camera->eye.x, camera->eye.y, camera->eye.z},
            smoke::Vec3{camera->target.x, camera->target.y, camera->target.z}};
    }

    // Turns the ship by a heading in degrees and lets the shared helper work out the pose. The
    // answer is false when there is no hosted server or the helper returns no value.
    bool relocate_heading(std::uint8_t player, const smoke::Vec3& position,
                          float heading) override {
        auto* server = actions_.hosted_server();
        if (!server) return false;
        return relocate_local_acceptance_ship_heading(
                   *server, drav_server::rendered::RenderedAuthorityHost::of(host_),
                   drav_gameplay::PlayerId{player}, position, heading)
            .has_value();
    }

    // Takes the orientation and the yaw separately and passes both on unchanged, so the caller has
    // to keep them in agreement, as the run does with heading_180() and 180.0f. A LAN server is
    // refused before the runtime is touched.
    bool relocate_with_pose(std::uint8_t player, const smoke::Vec3& position,
                            const drav_host_api::PhysicsOrientation& orientation,
                            float yaw) override {
        auto* server = actions_.hosted_server();
        if (!server || server->lan()) return false;
        const auto authority = drav_server::rendered::RenderedAuthorityHost::of(host_);
        return server->runtime
            .relocate_ship_with_pose(authority.lan.physics, drav_gameplay::PlayerId{player},
                                     position, orientation, yaw)
            .has_value();
    }

    std::expected<std::uint8_t, std::string> retire_paced_projectiles() override {
        return request([](rocket_visual::RocketVisualRun& run, AuthorityActions& a) {
            return rocket_visual::retire_paced_projectiles(run, a);
        });
    }

    // The staging answer is reduced to its socket index, which the run turns into a name through
    // socket_identifier(). An error passes through as the text that request() made of it.
    std::expected<std::uint16_t, std::string> stage_service() override {
        auto staged = request([](rocket_visual::RocketVisualRun& run, AuthorityActions& a) {
            return rocket_visual::stage_service(run, a);
        });
        if (!staged) return std::unexpected(staged.error());
        return staged->socket;
    }

    std::expected<void, std::string> stage_flare_threat() override {
        return request([](rocket_visual::RocketVisualRun& run, AuthorityActions& a) {
            return rocket_visual::stage_flare_threat(run, a);
        });
    }

    // Needs a hosted match, a server half and a staged record, tested in that order so that the
    // null run is not dereferenced.
    const smoke::Mirror* server_staged() override {
        if (view_.hosted == nullptr || server_run_ == nullptr || !server_run_->staged())
            return nullptr;
        return &*server_run_->staged();
    }

    // Searches by the socket's own index field and not by its place in the list. An unknown index
    // gives the same empty answer as having no arena.
    std::optional<std::string> socket_identifier(std::uint16_t socket) override {
        if (!view_.arena) return std::nullopt;
        for (const auto& s : view_.arena->arena.data.sockets)
            if (s.index == socket) return s.id;
        return std::nullopt;
    }

    std::optional<std::string> arena_id() override {
        if (!view_.arena) return std::nullopt;
        return view_.arena->arena.arena_id;
    }

    // An empty position takes the preview away again, which replay_select() relies on before it
    // switches to the replay.
    void show_ordnance_model(const std::optional<smoke::Vec3>& at) override {
        actions_.world_presentation().ordnance_preview = at;
    }

    // Writes an override that stays in place until it is changed. Passing false stores kNoView and
    // so withdraws the override instead of naming another view.
    void set_replay_view(bool replay) override {
        actions_.world_presentation().acceptance_view_override =
            replay ? static_cast<std::uint8_t>(world_presentation::CameraView::Replay)
                   : world_presentation::kNoView;
    }

    bool replay_selected() override { return view_.world.playback.has_value(); }

    // The seek comes first and the playback is looked at afterwards, so the fields below are read
    // from the sample left by the seek. A refused seek or absent playback gives an empty answer,
    // which the run treats as a failure.
    std::optional<smoke::ReplayView> seek_replay(std::uint8_t player) override {
        if (!actions_.world_presentation().seek_acceptance_ordnance_replay(player) ||
            !view_.world.playback)
            return std::nullopt;
        const auto& playback = *view_.world.playback;
        const auto& s = playback.subject_sample;
        smoke::ReplayView view;
        // The sample's general fields carry the ordnance data here: shot_id is read as the flare
        // sequence, permille_a as the current charge and permille_b as the reserved charge. They
        // count as ordnance when the sample is occupied and its shot_state is 1.
        view.carries_ordnance = s.occupied && s.shot_state == 1;
        view.owner = playback.subject;
        view.flare_sequence = s.shot_id;
        view.current_permille = s.permille_a;
        view.reserved_permille = s.permille_b;
        view.cells_permille = s.cells;
        // The kind is copied only while the status is active. Otherwise committed stays as the
        // view was built, and a stale kind is not reported.
        if (s.status_active != 0) view.committed = s.status_kind;
        view.cadence = s.value;
        view.service = s.status_class;
        view.payload = s.flag;
        view.time = playback.time;
        return view;
    }

    // Both the selected view and the playback must hold, so the run's wait for the replay to end
    // is over as soon as either one is gone.
    bool replay_active() override {
        return view_.world.camera_view == world_presentation::CameraView::Replay &&
               view_.world.playback.has_value();
    }

  private:
    using AuthorityActions = drav_server::rendered::AuthorityActions;

    // A request of the server half on the hosted server: the server's error text when it has no
    // server, is LAN-hosted (Configuration), has no run (RocketVisual) or refuses.
    template <class Request>
    auto request(Request&& send)
        -> std::expected<typename std::invoke_result_t<Request, rocket_visual::RocketVisualRun&,
                                                       AuthorityActions&>::value_type,
                         std::string> {
        using drav_server::rendered::RenderedServerAuthorityError;
        auto* server = actions_.hosted_server();
        if (!server) return std::unexpected(std::string("no hosted server"));
        // Turns an error kind into the same kind of text that a refusing server gives, so the run
        // prints both in the same way.
        const auto refusal = [](RenderedServerAuthorityError::Kind kind) {
            return std::unexpected(
                drav_server::rendered::debug_string(RenderedServerAuthorityError::of(kind)));
        };
        // The LAN test stands before the test for a run, so a LAN server reports Configuration
        // even when no run was armed.
        if (server->lan()) return refusal(RenderedServerAuthorityError::Kind::Configuration);
        if (!server_run_) return refusal(RenderedServerAuthorityError::Kind::RocketVisual);
        const auto authority = drav_server::rendered::RenderedAuthorityHost::of(host_);
        AuthorityActions actions{authority.lan.log, authority.lan.physics, server->runtime};
        auto answer = send(*server_run_, actions);
        if (!answer) return std::unexpected(drav_server::rendered::debug_string(answer.error()));
        // A request such as stage_flare_threat() carries no value, and dereferencing its answer
        // would give nothing to return. The branch is settled at compile time, so both kinds share
        // this template.
        if constexpr (std::is_void_v<typename decltype(answer)::value_type>) {
            return {};
        } else {
            return *answer;
        }
    }

    const RuntimeView& view_;
    ScenarioActions& actions_;
    drav_host_api::ProductHost& host_;
    // Not owned here. RocketSmokeHook holds the run and passes its pointer to each bridge it
    // builds.
    rocket_visual::RocketVisualRun* server_run_ = nullptr;
    std::vector<smoke::ShipView> ships_;
    std::vector<smoke::ProjectileView> projectiles_;
    std::vector<smoke::StrategicShipView> strategic_;
};

}  // namespace

// The two options are only stored here. They reach the stage machine when shape_command() creates
// it.
RocketSmokeHook::RocketSmokeHook(bool ordnance_replay, std::uint8_t detonation_review)
    : RunHook(kHostedRun),
      ordnance_replay_(ordnance_replay),
      detonation_review_(detonation_review) {}
// Defined in this file because both run types are complete here, as destroying what the hook owns
// requires.
RocketSmokeHook::~RocketSmokeHook() = default;

// The server half is stored only once arming has succeeded, so a false answer leaves server_run_
// as it was.
bool RocketSmokeHook::arm_hosted(const RuntimeView&, ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (server == nullptr) return false;
    auto run = rocket_visual::arm_rocket_visual(*server);
    if (!run) return false;
    server_run_ = std::move(*run);
    return true;
}

// Drives the half of the stage machine that presses buttons, while on_tick() drives the half that
// watches results. A false answer from the run becomes kScenarioFailed.
std::expected<drav_game_product::CommandUse, std::uint32_t> RocketSmokeHook::shape_command(
    const RuntimeView& view, ScenarioActions& actions, drav_game_product::LiveCommand& command) {
    // Clears the incoming command first, so that what remains pressed is what the run sets below.
    drav_game_product::release_all(command);
    // Created on the first command. Until then on_tick() succeeds without doing anything and
    // camera() is empty.
    if (!run_) run_ = std::make_unique<smoke::RocketSmokeRun>(ordnance_replay_, detonation_review_);
    RocketSmokeBridge bridge(view, actions, server_run_.get());
    const auto frame = bridge.gather();
    if (!run_->command(bridge, frame, command.pilot))
        return std::unexpected(drav_game_product::kScenarioFailed);
    // The run names its target in the pilot state, and the command has separate target fields, so
    // the two are brought into line here.
    if (command.pilot.target_player) {
        command.has_target = true;
        command.target = command.pilot.target_player->value;
    }
    return drav_game_product::CommandUse::Taken;
}

// Builds a new bridge and gathers again instead of reusing the command's frame, so advance()
// judges the state as it stands at this tick.
std::expected<void, std::uint32_t> RocketSmokeHook::on_tick(const RuntimeView& view,
                                                            ScenarioActions& actions) {
    if (!run_) return {};
    RocketSmokeBridge bridge(view, actions, server_run_.get());
    const auto frame = bridge.gather();
    if (!run_->advance(bridge, frame)) return std::unexpected(drav_game_product::kScenarioFailed);
    return {};
}

// Empty while there is no run or the run has no preset. The run clears its preset before the
// replay, so from then on this hook offers no camera.
std::optional<drav_presentation::Camera> RocketSmokeHook::camera() const {
    if (!run_) return std::nullopt;
    const auto& preset = run_->camera();
    if (!preset) return std::nullopt;
    drav_presentation::Camera camera;
    camera.eye = {preset->eye[0], preset->eye[1], preset->eye[2]};
    camera.target = {preset->look_at[0], preset->look_at[1], preset->look_at[2]};
    camera.vertical_fov_degrees = preset->vertical_fov_degrees;
    camera.near_clip = preset->near_plane;
    camera.far_clip = preset->far_plane;
    return camera;
}

}  // namespace drav_scenario_hooks

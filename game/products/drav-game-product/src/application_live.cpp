// The live match: the player's command composed from the pilot and game controls and handed to
// the hosted server or the client network, the world presentation step and the match UI's
// synchronisation with the lobby.

#include "application_log.h"
#include "arena_data/collision_query.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_core/math.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/strategic_state.h"
#include "drav_server/rendered/authority.h"
#include "drav_server/trusted_lan/server.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product {
namespace {

using drav_player_input::DravAction;
using drav_server::rendered::RenderedServerAuthorityError;
namespace td = tactical_designation;

constexpr std::uint32_t kMatchFailed = 60;
constexpr std::uint32_t kRelayConstructionError = 15;
constexpr float kFeedbackHold = 4.0f;

bool pressed(const LiveClientInputs& in, DravAction action) {
    return in.actions[action].pressed;
}
float value(const LiveClientInputs& in, DravAction action) {
    return in.actions[action].held ? in.actions[action].value : 0.0f;
}

bool same_camera(const drav_presentation::Camera& a, const drav_presentation::Camera& b) {
    return a == b;
}

// The pilot frame with the game controls of the command merged in.
drav_protocol::InputControlState merged_controls(const LiveCommand& command) {
    drav_protocol::InputControlState controls = command.pilot;
    if (command.designation.state == td::kDesignate && command.designation.node >= 0) {
        controls.tactical_designation = drav_protocol::input_message::TacticalDesignation{
            command.designation.sequence, static_cast<std::uint32_t>(command.designation.node)};
    } else if (command.designation.state == td::kClear) {
        controls.tactical_designation = drav_protocol::input_message::TacticalDesignation{
            command.designation.sequence, std::nullopt};
    }
    if (command.deployable_state == kDeployableRemoval) {
        controls.deployable_request = drav_protocol::input_message::DeployableRequest{
            command.deployable.sequence, drav_gameplay::DeployableControlAction::cancellation()};
    } else if (command.deployable_state == kDeployablePlace ||
               command.deployable_state == kDeployableReplace) {
        drav_gameplay::DeployablePlacementAction placement;
        placement.position = {command.deployable.x, 0, command.deployable.z};
        placement.yaw = command.deployable.yaw;
        placement.supporting_node = command.deployable.supporting_node;
        placement.configuration =
            static_cast<drav_gameplay::DeployableConfiguration>(command.deployable.kind & 3);
        placement.relocate = command.deployable_state == kDeployableReplace;
        controls.deployable_request = drav_protocol::input_message::DeployableRequest{
            command.deployable.sequence,
            drav_gameplay::DeployableControlAction::placement(placement)};
    }
    if (command.has_target) controls.target_player = drav_gameplay::PlayerId{command.target};
    return controls;
}

struct SweepContext {
    arena_data::ArenaCollisionQueryScratch* scratch;
    const arena_data::PreparedArenaData* arena;
};

bool sweep_clear(void* context, td::Point3 eye, td::Point3 aim) {
    auto& sweep = *static_cast<SweepContext*>(context);
    const float h = td::kSweepHalfExtent;
    const auto hit = sweep.scratch->first_collision_expanded(*sweep.arena, {eye.x, eye.y, eye.z},
                                                             {aim.x, aim.y, aim.z}, {h, h, h},
                                                             td::kBlockingCollisionMask);
    // An arena the query cannot read blocks nothing it cannot see.
    return !hit || !hit->has_value();
}

// The relay's latest received states, or none.
const drav_protocol::LobbyState* latest_lobby(const RenderedPresentationRelay& relay) {
    const auto& lobby = relay.receiver().latest_lobby_state();
    return lobby ? &*lobby : nullptr;
}
const drav_protocol::StrategicState* latest_strategic(const RenderedPresentationRelay& relay) {
    const auto& strategic = relay.receiver().latest_strategic_state();
    return strategic ? &*strategic : nullptr;
}
const drav_client_network::InterpolatedWorldFrame* sampled_world(
    const RenderedPresentationRelay& relay) {
    const auto& world = relay.sampled_world();
    return world ? &*world : nullptr;
}

// The preview's copy of the application's placement: the point, yaw and kind, the ship it is
// anchored to, the pending request and the latest acknowledgement while it is shown.
template <typename Placement>
void mirror_placement(game_controls::DeployableOperatorControl& control, const Placement& p) {
    control.x = p.point.x;
    control.z = p.point.z;
    control.yaw = p.yaw;
    control.configuration = p.kind;
    if (p.anchor) {
        control.operator_position = game_controls::OperatorPosition{p.anchor->x, p.anchor->z};
    } else {
        control.operator_position.reset();
    }
    control.request = {};
    if (p.pending) {
        control.request = {p.pending->sequence, p.pending->x,   control.y,
                           p.pending->z,        p.pending->yaw, p.pending->supporting_node,
                           p.pending->kind,     p.pending_state};
    }
    control.latest_revision = p.acknowledged_sequence;
    control.feedback.reset();
    if (p.acknowledgement) {
        control.feedback = drav_protocol::strategic::StrategicDeployableControlResult{
            p.acknowledgement->sequence, p.acknowledgement->result, {}, {}};
    }
    control.feedback_timer = p.feedback_hold;
}

// Where the pointer's ray through the camera meets the horizontal plane at height `plane`, or
// none when the camera looks along no direction or the ray runs parallel to or away from it.
std::optional<live_controls::PlacementPoint> pointer_on_plane(const drav_presentation::Camera& c,
                                                              const LiveClientInputs& in,
                                                              float plane) {
    const float fx = c.target.x - c.eye.x;
    const float fy = c.target.y - c.eye.y;
    const float fz = c.target.z - c.eye.z;
    const float fl = drav_core::math::f32_sqrt(fx * fx + fy * fy + fz * fz);
    if (!(fl > 0.0f)) return std::nullopt;
    const float f[3] = {fx / fl, fy / fl, fz / fl};
    // Right = forward × up(0, 1, 0); up = right × forward.
    float r[3] = {-f[2], 0.0f, f[0]};
    const float rl = drav_core::math::f32_sqrt(r[0] * r[0] + r[2] * r[2]);
    if (!(rl > 0.0f)) return std::nullopt;
    r[0] /= rl;
    r[2] /= rl;
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                        r[0] * f[1] - r[1] * f[0]};
    const float w = static_cast<float>(in.viewport_width);
    const float h = static_cast<float>(in.viewport_height);
    const float nx = 2.0f * (static_cast<float>(in.pointer_x) + 0.5f) / w - 1.0f;
    const float ny = 1.0f - 2.0f * (static_cast<float>(in.pointer_y) + 0.5f) / h;
    const float tan_half = std::tan(c.vertical_fov_degrees * 0.5f * 3.14159265358979f / 180.0f);
    const float sx = nx * tan_half * (w / h);
    const float sy = ny * tan_half;
    const float d[3] = {f[0] + r[0] * sx + u[0] * sy, f[1] + r[1] * sx + u[1] * sy,
                        f[2] + r[2] * sx + u[2] * sy};
    if (!(std::fabs(d[1]) > 1e-6f)) return std::nullopt;
    const float t = (plane - c.eye.y) / d[1];
    if (!(t > 0.0f && std::isfinite(t))) return std::nullopt;
    return live_controls::PlacementPoint{live_controls::millimetres(c.eye.x + d[0] * t),
                                         live_controls::millimetres(c.eye.z + d[2] * t)};
}

}  // namespace

// ---- Hosted world presentation.

std::expected<WorldPresentationResult, std::uint32_t> hosted_presentation_result(
    drav_host_api::LogSink& log, const RenderedServerAuthorityError* error, bool relay_built,
    const WorldPresentationResult& local_record) {
    if (error != nullptr) {
        (void)application_log::write(log, 3, "rendered-authority",
                                     "[rendered-authority] phase=world-presentation error=" +
                                         drav_server::rendered::debug_string(*error));
        return std::unexpected(kMatchFailed);
    }
    if (!relay_built) {
        const auto construction = RenderedServerAuthorityError::of(
            static_cast<RenderedServerAuthorityError::Kind>(kRelayConstructionError));
        (void)application_log::write(log, 3, "rendered-authority",
                                     "[rendered-authority] phase=relay-construction error=" +
                                         drav_server::rendered::debug_string(construction));
        return std::unexpected(kMatchFailed);
    }
    if (local_record.tag == kPresentationFailed) return std::unexpected(local_record.code);
    return local_record;
}

std::expected<WorldPresentationResult, std::uint32_t> GameApplication::update_world_presentation(
    drav_host_api::ProductHost& host, float delta) {
    WorldPresentationResult result;
    const HostedWorldView* hosted_world = nullptr;
    bool client_view = true;
    if (session_->hosted() != nullptr) {
        const auto published = session_->publish_hosted_world();
        // The hosted server builds its publication when it is prepared and keeps no failed
        // presentation record per slot: its local slot's record is the plain one.
        WorldPresentationResult record;
        record.tag = 0;
        const auto checked = hosted_presentation_result(
            host, published ? nullptr : &published.error(), true, record);
        if (!checked) return std::unexpected(checked.error());
        result = *checked;
        hosted_world = *published;
        client_view = false;
    }
    const auto& received = session_->received_view();
    std::uint8_t local_state = 2;
    if (received.local_player_known) {
        if (hosted_world && received.world) {
            const auto* ship =
                hosted_world->first_ship_of(drav_gameplay::PlayerId{received.local_player});
            if (ship != nullptr) local_state = ship->status_flag_16 ? 1 : 0;
        } else if (const auto* ship = received.ship_of(received.local_player)) {
            local_state = static_cast<std::uint8_t>(ship->state);
        }
    }
    WorldPresentationInputs input;
    input.hosted = hosted_world;
    input.host = &host;
    input.client = client_.get();
    input.relay = &session_->relay();
    if (owner_.current) {
        // The world is drawn into the arena presentation's own copy of the tables, and a tower
        // collapse is drawn only into the arena it was scheduled in: hand the world that copy
        // while it shows the current arena, or no collapse would ever show.
        const bool presented = presented_ == owner_.current.get() && presented_arena_;
        input.arena = presented ? presented_arena_->data.get() : &owner_.current->arena.data;
        input.arena_id = owner_.current->arena.arena_id;
    }
    input.menu_input = front_->screens().current_screen() != FrontendScreen::InMatch;
    input.deployable_operator_active = controls_.deployable.preview_active;
    if (controls_.lock_present) input.locked_target = controls_.lock_target;
    input.cockpit_field_of_view = player_settings_.cockpit_vertical_fov;
    input.cockpit_motion_percent = player_settings_.impact_motion;
    // A remote server's view is the client's; the hosted server has its own world.
    input.remote_client = client_view && session_->remote();
    input.combat_flag = control_flag_;
    input.requested_normal_view =
        live_view_ != 255 ? live_view_ : static_cast<std::uint8_t>(world_->normal_view_preference);
    input.replay_flag = local_state;
    input.delta = delta;
    input.control_snapshot = &live_actions_;
    if (auto updated = world_->update(input); !updated)
        return std::unexpected(std::uint32_t{updated.error()});
    return result;
}

void GameApplication::refresh_received_view() {
    session_->refresh_received_view(owner_.current ? &owner_.current->arena.data : nullptr);
}

// ---- Live control composition.

LiveCommand GameApplication::compose_live_controls(float delta) {
    LiveClientInputs inputs;
    inputs.pilot = client_->pilot_controls();
    inputs.requests = client_->take_control_event();
    const auto& pointer = client_->input_snapshot().pointer();
    if (const auto position = pointer.position()) {
        inputs.pointer_present = true;
        inputs.pointer_x = position->x;
        inputs.pointer_y = position->y;
    }
    inputs.pointer_pressed = pointer.primary_pressed();
    inputs.viewport_width = match_ui_->state().viewport[0];
    inputs.viewport_height = match_ui_->state().viewport[1];
    inputs.actions = client_->input_runtime().snapshot();
    return compose_live_controls(delta, inputs);
}

// The frame's live command in its steps: the map's readiness, the aiming camera, the target
// lock, the tactical designation, the deployable's acknowledgements and placement, then the
// command itself.
struct GameApplication::LiveControlSteps {
    GameApplication& app;
    const LiveClientInputs& in;
    float delta;
    const RelayReceivedView& received;
    // The camera of the previous frame is the one the last composition saw.
    std::optional<drav_presentation::Camera> camera{};
    bool steady = false;
    const RelayReceivedView::RosterEntry* local_roster = nullptr;
    const RelayReceivedView::Ship* local_ship = nullptr;
    const drav_protocol::StrategicState* strategic = nullptr;
    const arena_data::PreparedArenaData* arena = nullptr;

    bool map_ready() const;
    void see_camera();
    void lock_target(bool acquire);
    void designate(bool requested);
    void search_designation(const td::TeamDesignation& team);
    void acknowledge_deployables();
    void place_deployable(bool requested);
    void update_placement(bool requested);
    void end_placement();
    void edit_placement(const live_controls::PlacementPoint& anchor);
    void steer_placement(const live_controls::PlacementPoint& anchor);
    void request_placement(bool requested, bool valid);
    LiveCommand command(bool map_ready) const;
};

// In a match, the map is ready at once for a local game and, for a joined one, once the server's
// offer is the arena shown.
bool GameApplication::LiveControlSteps::map_ready() const {
    if (app.front_->screens().current_screen() != FrontendScreen::InMatch) return false;
    const bool remote = app.session_->remote();
    if (!remote) return true;
    if (!app.session_->server_map_check() || !app.owner_.current) return false;
    const auto status = app.client_->map_control_status();
    return status.offer.has_value() &&
           drav_client::preinstalled_map_matches_arena(app.owner_.current->arena, *status.offer);
}

// The aiming camera, steady while it has not moved since the last composition.
void GameApplication::LiveControlSteps::see_camera() {
    camera = app.world_->match_camera;
    steady = app.world_->camera_view_mode <= 1 && camera && app.previous_aim_camera_ &&
             same_camera(*camera, *app.previous_aim_camera_);
    app.previous_aim_camera_ = camera;
}

// A press takes the best enemy ahead (or none); otherwise the lock stays while its ship is
// still a valid target.
void GameApplication::LiveControlSteps::lock_target(bool acquire) {
    auto& controls = app.controls_;
    const auto* lobby_state = latest_lobby(app.session_->relay());
    const auto* sampled = sampled_world(app.session_->relay());
    if (acquire) {
        const auto target = game_controls::acquire_target(
            received.local_player_known, received.local_player, lobby_state, sampled);
        controls.lock_present = target.has_value();
        controls.lock_target = target.value_or(0);
    } else {
        controls.lock_present = game_controls::retain_target(
            controls.lock_present, controls.lock_target, received.local_player_known,
            received.local_player, lobby_state, sampled);
        if (!controls.lock_present) controls.lock_target = 0;
    }
}

// The designation's upkeep, then a requested search for a node to designate.
void GameApplication::LiveControlSteps::designate(bool requested) {
    local_roster =
        received.local_player_known ? received.roster_entry_of(received.local_player) : nullptr;
    local_ship = received.local_player_known ? received.ship_of(received.local_player) : nullptr;
    td::TeamDesignation team;
    if (local_roster != nullptr) {
        const auto& record = received.designations[local_roster->team == 1 ? 0 : 1];
        team = td::TeamDesignation{record.active, record.node, record.sequence};
    }
    const bool gate = td::upkeep(app.designation_, app.live_pilot_, steady, team, delta);
    if (requested && gate && app.owner_.current && local_roster != nullptr &&
        local_roster->team != 0 && local_ship != nullptr && camera) {
        search_designation(team);
    }
}

// The node the camera looks at, seen past the arena's collision where the arena can be read.
void GameApplication::LiveControlSteps::search_designation(const td::TeamDesignation& team) {
    const auto& data = app.owner_.current->arena.data;
    if (app.collision_arena_ != app.owner_.current.get()) {
        app.collision_scratch_.reset();
        app.collision_arena_ = app.owner_.current.get();
        if (auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(data)) {
            app.collision_scratch_ =
                std::make_unique<arena_data::ArenaCollisionQueryScratch>(std::move(*scratch));
        }
    }
    std::vector<td::Node> nodes;
    nodes.reserve(std::min<std::size_t>(received.nodes.size(), td::kMaximumNodes));
    for (std::size_t i = 0; i < std::min(received.nodes.size(), td::kMaximumNodes); ++i) {
        const auto& node = received.nodes[i];
        nodes.push_back({node.x, node.z, node.kind, node.owner_team, node.alive});
    }
    SweepContext sweep{app.collision_scratch_.get(), &data};
    td::Search search;
    search.nodes = nodes;
    search.local_team = local_roster->team;
    search.ship_x = local_ship->position[0];
    search.ship_z = local_ship->position[2];
    search.eye = {camera->eye.x, camera->eye.y, camera->eye.z};
    search.target = {camera->target.x, camera->target.y, camera->target.z};
    search.cell_size = static_cast<float>(data.tile_size);
    if (app.collision_scratch_) search.sight = {&sweep_clear, &sweep};
    td::apply_search(app.designation_, team, td::find_candidate(search));
}

// The server's acknowledgement of the local operator's request ends the pending request and
// shows its result for a while.
void GameApplication::LiveControlSteps::acknowledge_deployables() {
    auto& p = app.placement_;
    p.feedback_hold = std::max(p.feedback_hold - std::max(delta, 0.0f), 0.0f);
    if (!(p.feedback_hold > 0.0f)) p.acknowledgement.reset();
    if (!received.strategic || !received.local_player_known) return;
    for (std::size_t i = 0; i < std::min<std::size_t>(received.operators.size(), 24); ++i) {
        const auto& record = received.operators[i];
        if (!live_controls::operator_name_matches(record.name, received.local_player)) continue;
        if (!record.acknowledged || record.sequence < 1) break;
        if (record.sequence != p.acknowledged_sequence &&
            td::acknowledges(record.sequence, p.acknowledged_sequence)) {
            p.acknowledged_sequence = record.sequence;
        }
        if (p.pending && td::acknowledges(p.acknowledged_sequence, p.pending->sequence)) {
            p.pending.reset();
            p.pending_state = kNoDeployableRequest;
            p.acknowledgement = record;
            p.feedback_hold = kFeedbackHold;
            if (record.result == 1 || record.result == 2) {
                app.controls_.deployable.preview_active = false;
            }
        }
        break;
    }
}

// The deployable's placement while the pilot flies a ship in the lobby's match, then the
// overlay's surface: the open preview's summary, or the closed one with the latest
// acknowledgement.
void GameApplication::LiveControlSteps::place_deployable(bool requested) {
    strategic = latest_strategic(app.session_->relay());
    arena = app.owner_.current ? &app.owner_.current->arena.data : nullptr;
    const bool can_place = app.live_pilot_ && !received.roster.empty() && local_ship != nullptr &&
                           received.lobby && app.owner_.current;
    if (!can_place) {
        end_placement();
    } else {
        update_placement(requested);
    }
    auto& preview = app.controls_.deployable;
    mirror_placement(preview, app.placement_);
    preview.publish_surface(received.local_player_known, received.local_player, strategic, arena);
}

void GameApplication::LiveControlSteps::end_placement() {
    auto& p = app.placement_;
    app.controls_.deployable.preview_active = false;
    p.pending.reset();
    p.pending_state = kNoDeployableRequest;
    p.anchor.reset();
    p.pointer_used = false;
}

// A request opens the preview at the ship, a back or cancel press closes it, and an open
// preview is edited and may become a request.
void GameApplication::LiveControlSteps::update_placement(bool requested) {
    auto& p = app.placement_;
    auto& preview = app.controls_.deployable;
    const live_controls::PlacementPoint anchor{live_controls::millimetres(local_ship->position[0]),
                                               live_controls::millimetres(local_ship->position[2])};
    p.anchor = anchor;
    if (requested && !preview.preview_active) {
        preview.preview_active = true;
        p.pointer_used = in.pointer_present;
        p.pointer = {in.pointer_x, in.pointer_y};
        p.point = anchor;
        p.y = live_controls::millimetres(local_ship->position[1]);
        mirror_placement(preview, p);
        preview.update_support_height(arena);
    } else if (preview.preview_active &&
               (pressed(in, DravAction::MenuBack) || pressed(in, DravAction::UiCancel))) {
        end_placement();
    } else if (preview.preview_active) {
        if (!p.pending) edit_placement(anchor);
        mirror_placement(preview, p);
        preview.update_support_height(arena);
        const bool valid = preview.preview(true, received.local_player, strategic, arena) ==
                           game_controls::kPreviewClear;
        request_placement(requested, valid);
    }
}

// The kind cycles with the target keys, the point follows the pointer on the support plane in
// the tactical view or else the movement keys, and the orbit keys turn the yaw.
void GameApplication::LiveControlSteps::edit_placement(
    const live_controls::PlacementPoint& anchor) {
    auto& p = app.placement_;
    const bool next =
        pressed(in, DravAction::NextTarget) || pressed(in, DravAction::GuidedOrdnance);
    const bool previous =
        pressed(in, DravAction::PreviousTarget) || pressed(in, DravAction::AcquireTarget);
    if (next != previous) {
        p.kind = static_cast<std::uint8_t>(next ? (p.kind + 1) % 4 : (p.kind + 3) % 4);
    }
    const bool pointer_moved =
        in.pointer_present &&
        (!p.pointer_used || p.pointer[0] != in.pointer_x || p.pointer[1] != in.pointer_y);
    bool aimed = false;
    if (app.world_->camera_view_mode == 3 && camera && in.pointer_present &&
        (in.pointer_pressed || pointer_moved) && in.viewport_width > 0 && in.viewport_height > 0) {
        const float plane = static_cast<float>(app.controls_.deployable.y) / 1000.0f;
        if (const auto point = pointer_on_plane(*camera, in, plane)) {
            p.point = live_controls::clamp_to_anchor(*point, anchor);
            aimed = true;
        }
    }
    if (in.pointer_present) {
        p.pointer_used = true;
        p.pointer = {in.pointer_x, in.pointer_y};
    }
    if (!aimed) steer_placement(anchor);
    const float orbit =
        value(in, DravAction::ArchiveOrbitRight) - value(in, DravAction::ArchiveOrbitLeft);
    p.yaw = live_controls::wrap_yaw(std::int64_t{p.yaw} + live_controls::yaw_turn(orbit));
}

// The movement keys move the point along the camera's heading, kept within reach of the ship.
void GameApplication::LiveControlSteps::steer_placement(
    const live_controls::PlacementPoint& anchor) {
    auto& p = app.placement_;
    float hx = 0.0f;
    float hz = 1.0f;
    if (app.world_->camera_view_mode == 3 && camera) {
        const float dx = camera->target.x - camera->eye.x;
        const float dz = camera->target.z - camera->eye.z;
        const float sq = dx * dx + dz * dz;
        if (std::isfinite(sq) && sq > 0.000001f) {
            const float l = drav_core::math::f32_sqrt(sq);
            hx = dx / l;
            hz = dz / l;
        }
    }
    const float forward = value(in, DravAction::MoveForward) - value(in, DravAction::MoveReverse);
    const float strafe = value(in, DravAction::StrafeRight) - value(in, DravAction::StrafeLeft);
    if (forward != 0.0f || strafe != 0.0f) {
        p.point = live_controls::move_placement(p.point, anchor, hx, hz, forward, strafe, delta);
    } else {
        p.point = live_controls::clamp_to_anchor(p.point, anchor);
    }
}

// Without a pending request, a delete press asks to remove the operator's deployable and a
// confirming press on a clear preview asks to place it (replacing one when three stand).
void GameApplication::LiveControlSteps::request_placement(bool requested, bool valid) {
    auto& p = app.placement_;
    if (p.pending) return;
    auto& preview = app.controls_.deployable;
    const std::uint8_t player = received.local_player;
    const std::uint32_t next_sequence =
        p.acknowledged_sequence >= 2147483647u ? 1u : p.acknowledged_sequence + 1;
    if (pressed(in, DravAction::UiDelete) && preview.personal_count(true, player, strategic) >= 1) {
        p.pending = DeployableRequestRecord{next_sequence, 0, 0, 0, 0, 0};
        p.pending_state = kDeployableRemoval;
    } else if (valid && (requested || in.pointer_pressed || pressed(in, DravAction::UiActivate))) {
        const auto node =
            preview.supporting_node(p.point.x, p.point.z, true, player, strategic, arena);
        if (node.found) {
            const std::uint32_t owned = preview.personal_count(true, player, strategic);
            p.pending = DeployableRequestRecord{next_sequence, p.point.x,   p.point.z,
                                                p.yaw,         node.socket, p.kind};
            p.pending_state = owned >= 3 ? kDeployableReplace : kDeployablePlace;
        }
    }
}

LiveCommand GameApplication::LiveControlSteps::command(bool map_ready) const {
    LiveCommand command;
    const auto& p = app.placement_;
    command.designation = {app.designation_.state, app.designation_.node,
                           app.designation_.sequence};
    command.pilot = in.pilot;
    if (p.pending) {
        command.deployable = *p.pending;
        command.deployable_state = p.pending_state;
    }
    command.has_target = app.controls_.lock_present;
    command.target = app.controls_.lock_target;
    command.map_ready = map_ready;
    return command;
}

LiveCommand GameApplication::compose_live_controls(float delta, const LiveClientInputs& in) {
    live_actions_ = in.actions;
    LiveControlSteps steps{*this, in, delta, session_->received_view()};
    const bool map_ready = steps.map_ready();
    steps.see_camera();
    control_flag_ = (in.control_flags & 1) != 0;
    steps.lock_target((in.requests & 1) != 0);
    steps.designate((in.requests & 2) != 0);
    steps.acknowledge_deployables();
    steps.place_deployable((in.requests & 4) != 0);
    return steps.command(map_ready);
}

// ---- Submission.

std::uint8_t GameApplication::submit_rendered_network_command(drav_host_api::ProductHost& host,
                                                              LiveCommand command) {
    submitted_pilot_ = command.pilot;
    auto& ui = match_ui_->state();
    if (command.map_ready) {
        if (ui.pending_team_choice != kNoTeamChoice) command.team_choice = ui.pending_team_choice;
        if (ui.pending_lobby_record) {
            command.has_lobby_extras = true;
            command.lobby_extras = ui.lobby_record;
            command.lobby_extra_byte = ui.lobby_record_byte;
        }
    } else {
        ui.pending_choice_mark = false;
    }
    ui.pending_team_choice = kNoTeamChoice;
    ui.pending_lobby_record = false;
    ui.map_ready = command.map_ready;

    const auto controls = merged_controls(command);
    std::optional<drav_protocol::ProtocolText<32>> preferred_team;
    if (command.has_lobby_extras) {
        const std::size_t length = std::min<std::size_t>(command.lobby_extra_byte, 32);
        preferred_team = drav_protocol::ProtocolText<32>::try_new(
            std::string_view(reinterpret_cast<const char*>(command.lobby_extras.data()), length));
    }

    auto* hosted = session_->hosted();
    if (!hosted) {
        auto& requests = client_->rendered_network_requests();
        requests.controls = controls;
        if (preferred_team) requests.preferred_team = preferred_team;
        if (command.team_choice != kNoTeamChoice) requests.ready = command.team_choice;
        client_->map_control().attach_due_report(requests);
        command.map_report_kind = requests.map_status;
        pending_command_ = command;
        return kGameNetworkSuccess;
    }

    const auto& generation = session_->received_view().generation;
    if (generation[0] >= 1 && generation[1] >= 0) {
        command.acknowledgement = {static_cast<std::uint64_t>(generation[0]),
                                   static_cast<std::uint64_t>(generation[1])};
    } else {
        command.acknowledgement = {0, 0};
    }
    drav_server::rendered::RenderedLocalCommand local;
    local.control = drav_server::trusted_lan::control_frame_of(controls);
    local.preferred_team = preferred_team;
    if (command.team_choice != kNoTeamChoice) local.ready = command.team_choice == 1;
    if (command.acknowledgement[0] != 0) local.elimination_ack = command.acknowledgement;
    pending_command_ = command;
    if (!hosted->submit(host, local)) return static_cast<std::uint8_t>(GameNetworkError::Authority);
    return kGameNetworkSuccess;
}

// ---- The match UI.

bool GameApplication::synchronize_live_match_ui(
    drav_host_api::ProductHost& host, float delta,
    const std::optional<WorldPresentationResult>& result) {
    LiveClientInputs inputs;
    const auto& pointer = client_->input_snapshot().pointer();
    if (const auto position = pointer.position()) {
        inputs.pointer_present = true;
        inputs.pointer_x = position->x;
        inputs.pointer_y = position->y;
    }
    inputs.pointer_pressed = pointer.primary_pressed();
    inputs.actions = client_->input_runtime().snapshot();
    return synchronize_live_match_ui(host, delta, result, inputs);
}

MatchUiContext GameApplication::match_ui_context(
    drav_host_api::ProductHost& host, const std::optional<WorldPresentationResult>& result) const {
    const auto& receiver = session_->relay().receiver();
    MatchUiContext context;
    context.received = &session_->received_view();
    if (const auto& lobby = receiver.latest_lobby_state()) context.lobby = &*lobby;
    if (const auto& world = receiver.latest_world_frame()) context.world = &*world;
    if (const auto& strategic = receiver.latest_strategic_state()) context.strategic = &*strategic;
    context.display = live_controls::overlay_display_metrics(host.read_display_metrics());
    context.bindings = &client_->input_profile().bindings;
    const auto health = client_->rendered_network_health();
    context.network_kind = health.kind;
    context.network_state = health.state;
    context.rejection = health.reason;
    context.arena = owner_.current ? &owner_.current->arena.data : nullptr;
    context.overlay_shown = front_->screens().current_screen() == FrontendScreen::InMatch;
    context.camera_view_mode = world_->camera_view_mode;
    if (world_->deployment_clock.valid) {
        context.flyby_active = true;
        context.flyby_remaining_ms = world_->deployment_clock.remaining_ms;
        context.flyby_finished_seconds = world_->deployment_clock.finished_seconds;
    }
    context.world_result = result;
    context.preview = &controls_.deployable.surface;
    context.feedback_timer = controls_.deployable.feedback_timer;
    return context;
}

bool GameApplication::synchronize_live_match_ui(
    drav_host_api::ProductHost& host, float delta,
    const std::optional<WorldPresentationResult>& result, const LiveClientInputs& in) {
    const auto context = match_ui_context(host, result);
    if (match_ui_->publish_lobby(host, context)) log_interpolation_summary(host);
    return match_ui_->update(host, context, in, delta);
}

void GameApplication::log_interpolation_summary(drav_host_api::ProductHost& host) {
    if (const auto line = session_->relay().interpolation_log().take_summary(
            session_->relay().interpolator().telemetry()))
        (void)application_log::write(host, 1, "network", *line);
}

}  // namespace drav_game_product

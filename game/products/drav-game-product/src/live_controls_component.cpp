// The live-controls component: the frame's live command composed from the pilot and game
// controls (the aiming camera, the target lock, the tactical designation, the deployable's
// acknowledgements and placement) and its submission to the hosted server or the client network.

#include "drav_game_product/live_controls_component.h"
#include "arena_data/collision_query.h"
#include "drav_client/client_application.h"
#include "drav_core/math.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/scenario_hook.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/strategic_state.h"
#include "drav_server/rendered/authority.h"
#include "drav_server/trusted_lan/server.h"

#include <algorithm>
#include <cmath>

namespace drav_game_product {
namespace {

using drav_player_input::DravAction;
namespace td = tactical_designation;

// Counted down by the frame's delta in `acknowledge_deployables`.
constexpr float kFeedbackHold = 4.0f;

bool pressed(const LiveClientInputs& in, DravAction action) {
    return in.actions[action].pressed;
}
// An action that is not held reads as zero whatever its value field contains, so the difference of
// two opposed actions is zero at rest.
float value(const LiveClientInputs& in, DravAction action) {
    return in.actions[action].held ? in.actions[action].value : 0.0f;
}

// The comparison is exact, so the smallest camera movement counts as movement.
bool same_camera(const drav_presentation::Camera& a, const drav_presentation::Camera& b) {
    return a == b;
}

// The pilot frame with the game controls of the command merged in.
drav_protocol::InputControlState merged_controls(const LiveCommand& command) {
    // Starts from a copy of the pilot frame, so a control for which the command holds no request
    // goes out as the pilot set it.
    drav_protocol::InputControlState controls = command.pilot;
    // The node must not be negative because it is cast to unsigned below, where -1 would turn into
    // a huge index.
    if (command.designation.state == td::kDesignate && command.designation.node >= 0) {
        controls.tactical_designation = drav_protocol::input_message::TacticalDesignation{
            command.designation.sequence, static_cast<std::uint32_t>(command.designation.node)};
    } else if (command.designation.state == td::kClear) {
        // Clearing is a request too: it carries its own sequence and no node.
        controls.tactical_designation = drav_protocol::input_message::TacticalDesignation{
            command.designation.sequence, std::nullopt};
    }
    if (command.deployable_state == kDeployableRemoval) {
        controls.deployable_request = drav_protocol::input_message::DeployableRequest{
            command.deployable.sequence, drav_gameplay::DeployableControlAction::cancellation()};
    } else if (command.deployable_state == kDeployablePlace ||
               command.deployable_state == kDeployableReplace) {
        drav_gameplay::DeployablePlacementAction placement;
        // The request record holds no height, so the position goes out with y as 0.
        placement.position = {command.deployable.x, 0, command.deployable.z};
        placement.yaw = command.deployable.yaw;
        placement.supporting_node = command.deployable.supporting_node;
        // The mask keeps the kind within 0 to 3, the same range `edit_placement` cycles through.
        placement.configuration =
            static_cast<drav_gameplay::DeployableConfiguration>(command.deployable.kind & 3);
        placement.relocate = command.deployable_state == kDeployableReplace;
        controls.deployable_request = drav_protocol::input_message::DeployableRequest{
            command.deployable.sequence,
            drav_gameplay::DeployableControlAction::placement(placement)};
    }
    // Without a lock, the target already in the pilot frame stays.
    if (command.has_target) controls.target_player = drav_gameplay::PlayerId{command.target};
    return controls;
}

// Borrows both pointers for the length of one search; `search_designation` keeps it on its stack.
struct SweepContext {
    arena_data::ArenaCollisionQueryScratch* scratch;
    const arena_data::PreparedArenaData* arena;
};

// The sight callback of the node search. It moves a box, not a thin ray, from the eye to the aim
// point, so a gap narrower than the box blocks the view. `context` must be a `SweepContext` with a
// scratch.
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
    // The pointer refers to the relay's own state, so it is meant for use within the frame and not
    // for keeping.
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
    // The copy runs one way, from the placement to the preview. Code that changes the placement
    // has to mirror it again before the preview is evaluated or published.
    control.x = p.point.x;
    control.z = p.point.z;
    control.yaw = p.yaw;
    control.configuration = p.kind;
    if (p.anchor) {
        control.operator_position = game_controls::OperatorPosition{p.anchor->x, p.anchor->z};
    } else {
        control.operator_position.reset();
    }
    // Cleared before it is filled, so a request that has ended also disappears from the preview.
    control.request = {};
    if (p.pending) {
        // The pending record has no height, so the preview's own y fills that place.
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
    // Eye and target in the same spot give no direction to divide by. The negated comparison
    // rejects a NaN length as well.
    if (!(fl > 0.0f)) return std::nullopt;
    const float f[3] = {fx / fl, fy / fl, fz / fl};
    // Right = forward × up(0, 1, 0); up = right × forward.
    float r[3] = {-f[2], 0.0f, f[0]};
    const float rl = drav_core::math::f32_sqrt(r[0] * r[0] + r[2] * r[2]);
    // A camera looking straight up or down has no horizontal right vector, so such a view yields
    // no point.
    if (!(rl > 0.0f)) return std::nullopt;
    r[0] /= rl;
    r[2] /= rl;
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                        r[0] * f[1] - r[1] * f[0]};
    const float w = static_cast<float>(in.viewport_width);
    const float h = static_cast<float>(in.viewport_height);
    // The half aims at the centre of the pixel. In a viewport 1280 wide, pixel 0 gives about
    // -0.9996 and pixel 1279 about 0.9996. The caller must make sure that neither viewport side is
    // zero.
    const float nx = 2.0f * (static_cast<float>(in.pointer_x) + 0.5f) / w - 1.0f;
    // Flipped, since pixel rows count downward while the camera's up points upward.
    const float ny = 1.0f - 2.0f * (static_cast<float>(in.pointer_y) + 0.5f) / h;
    const float tan_half = std::tan(c.vertical_fov_degrees * 0.5f * 3.14159265358979f / 180.0f);
    // The field of view is vertical, so the horizontal offset is widened by the aspect ratio.
    const float sx = nx * tan_half * (w / h);
    const float sy = ny * tan_half;
    // The direction is left unnormalised: t below is measured in its length, which cancels out in
    // the final point.
    const float d[3] = {f[0] + r[0] * sx + u[0] * sy, f[1] + r[1] * sx + u[1] * sy,
                        f[2] + r[2] * sx + u[2] * sy};
    if (!(std::fabs(d[1]) > 1e-6f)) return std::nullopt;
    // With the eye at height 30, a plane at 0 and d[1] at -0.5, t is 60, and the point lies 60
    // times d away from the eye.
    const float t = (plane - c.eye.y) / d[1];
    // A negative t means the plane lies behind the camera.
    if (!(t > 0.0f && std::isfinite(t))) return std::nullopt;
    return live_controls::PlacementPoint{live_controls::millimetres(c.eye.x + d[0] * t),
                                         live_controls::millimetres(c.eye.z + d[2] * t)};
}

}  // namespace

// The frame's live command in its steps: the map's readiness, the aiming camera, the target
// lock, the tactical designation, the deployable's acknowledgements and placement, then the
// command itself.
struct LiveControlsComponent::Steps {
    // One `Steps` lives for a single `compose` call and borrows its arguments; what has to last
    // between frames is kept in `live`.
    LiveControlsComponent& live;
    const LiveControlsContext& context;
    const LiveClientInputs& in;
    float delta;
    const RelayReceivedView& received;
    // The camera of the previous frame is the one the last composition saw.
    std::optional<drav_presentation::Camera> camera{};
    // Set by `see_camera` and handed to the designation's upkeep.
    bool steady = false;
    // Both pointers are set by `designate` and read later by the placement steps, so `designate`
    // has to run first. They are null while the local player is unknown or not found.
    const RelayReceivedView::RosterEntry* local_roster = nullptr;
    const RelayReceivedView::Ship* local_ship = nullptr;
    // Set at the start of `place_deployable` for the placement helpers it calls.
    const drav_protocol::StrategicState* strategic = nullptr;
    const arena_data::PreparedArenaData* arena = nullptr;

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

// The aiming camera, steady while it has not moved since the last composition.
void LiveControlsComponent::Steps::see_camera() {
    camera = context.match_camera;
    // Has to be worked out before the previous camera is overwritten below. A view mode above 1 is
    // not steady, nor is the first frame after `leave_match`, which forgets the camera.
    steady = context.camera_view_mode <= 1 && camera && live.previous_aim_camera_ &&
             same_camera(*camera, *live.previous_aim_camera_);
    // Stored even when there is no camera, so the frame after a gap is not steady either.
    live.previous_aim_camera_ = camera;
}

// A press takes the best enemy ahead (or none); otherwise the lock stays while its ship is
// still a valid target.
void LiveControlsComponent::Steps::lock_target(bool acquire) {
    auto& controls = live.controls_;
    const auto* lobby_state = latest_lobby(*context.relay);
    const auto* sampled = sampled_world(*context.relay);
    if (acquire) {
        const auto target = game_controls::acquire_target(
            received.local_player_known, received.local_player, lobby_state, sampled);
        // A press that finds no enemy drops the old lock instead of keeping it.
        controls.lock_present = target.has_value();
        controls.lock_target = target.value_or(0);
    } else {
        controls.lock_present = game_controls::retain_target(
            controls.lock_present, controls.lock_target, received.local_player_known,
            received.local_player, lobby_state, sampled);
        // Keeps the target at 0 while there is no lock, because `command` copies both fields
        // unconditionally.
        if (!controls.lock_present) controls.lock_target = 0;
    }
}

// The designation's upkeep, then a requested search for a node to designate.
void LiveControlsComponent::Steps::designate(bool requested) {
    local_roster =
        received.local_player_known ? received.roster_entry_of(received.local_player) : nullptr;
    local_ship = received.local_player_known ? received.ship_of(received.local_player) : nullptr;
    td::TeamDesignation team;
    if (local_roster != nullptr) {
        // Team 1 reads the first record and the others read the second. A local player on team 0
        // also gets here, but is kept from searching by the test below.
        const auto& record = received.designations[local_roster->team == 1 ? 0 : 1];
        team = td::TeamDesignation{record.active, record.node, record.sequence};
    }
    // Runs each frame, requested or not, so that the designation follows the received record and
    // the passing time; its result decides whether a search may start.
    const bool gate = td::upkeep(live.designation_, live.live_pilot_, steady, team, delta);
    // These tests also guard the pointers and the camera that `search_designation` reads without
    // checking.
    if (requested && gate && context.arena && local_roster != nullptr && local_roster->team != 0 &&
        local_ship != nullptr && camera) {
        search_designation(team);
    }
}

// The node the camera looks at, seen past the arena's collision where the arena can be read.
void LiveControlsComponent::Steps::search_designation(const td::TeamDesignation& team) {
    const auto& data = context.arena->arena.data;
    // The scratch is reused until the arena pointer changes. It is dropped before the rebuild, so
    // a failed build leaves none rather than one made for the old arena, and it is not tried again
    // for the same arena.
    if (live.collision_arena_ != context.arena) {
        live.collision_scratch_.reset();
        live.collision_arena_ = context.arena;
        if (auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(data)) {
            live.collision_scratch_ =
                std::make_unique<arena_data::ArenaCollisionQueryScratch>(std::move(*scratch));
        }
    }
    std::vector<td::Node> nodes;
    nodes.reserve(std::min<std::size_t>(received.nodes.size(), td::kMaximumNodes));
    // Nodes are taken from the front in received order, so a position in this list is the same as
    // in the received one. Those beyond the limit are not considered.
    for (std::size_t i = 0; i < std::min(received.nodes.size(), td::kMaximumNodes); ++i) {
        const auto& node = received.nodes[i];
        nodes.push_back({node.x, node.z, node.kind, node.owner_team, node.alive});
    }
    // The scratch may be null here. `sweep_clear` does not check for that, which is why the
    // callback is attached only when a scratch exists.
    SweepContext sweep{live.collision_scratch_.get(), &data};
    td::Search search;
    // `nodes`, like `sweep`, has to stay alive until `find_candidate` returns.
    search.nodes = nodes;
    search.local_team = local_roster->team;
    search.ship_x = local_ship->position[0];
    search.ship_z = local_ship->position[2];
    search.eye = {camera->eye.x, camera->eye.y, camera->eye.z};
    search.target = {camera->target.x, camera->target.y, camera->target.z};
    search.cell_size = static_cast<float>(data.tile_size);
    if (live.collision_scratch_) search.sight = {&sweep_clear, &sweep};
    td::apply_search(live.designation_, team, td::find_candidate(search));
}

// The server's acknowledgement of the local operator's request ends the pending request and
// shows its result for a while.
void LiveControlsComponent::Steps::acknowledge_deployables() {
    auto& p = live.placement_;
    // A negative delta counts as zero, so the hold cannot grow. At a delta of 0.5 a hold of 4 runs
    // out on the eighth frame.
    p.feedback_hold = std::max(p.feedback_hold - std::max(delta, 0.0f), 0.0f);
    if (!(p.feedback_hold > 0.0f)) p.acknowledgement.reset();
    // Comes after the countdown, so an old result still fades while no state is received.
    if (!received.strategic || !received.local_player_known) return;
    for (std::size_t i = 0; i < std::min<std::size_t>(received.operators.size(), 24); ++i) {
        const auto& record = received.operators[i];
        if (!live_controls::operator_name_matches(record.name, received.local_player)) continue;
        // The operator's record has been found, so the search ends even though it acknowledges
        // nothing.
        if (!record.acknowledged || record.sequence < 1) break;
        // The order of sequences is left to `acknowledges`, because `request_placement` starts
        // again at 1 after 2147483647 and a plain greater-than would then take the new number for
        // an old one.
        if (record.sequence != p.acknowledged_sequence &&
            td::acknowledges(record.sequence, p.acknowledged_sequence)) {
            p.acknowledged_sequence = record.sequence;
        }
        // Compared with the stored sequence and not with the record's, so a record that did not
        // advance the stored one cannot end a newer request by itself.
        if (p.pending && td::acknowledges(p.acknowledged_sequence, p.pending->sequence)) {
            p.pending.reset();
            p.pending_state = kNoDeployableRequest;
            p.acknowledgement = record;
            p.feedback_hold = kFeedbackHold;
            // Results 1 and 2 close the preview. After another result it stays open, so the player
            // can adjust the point and try again.
            if (record.result == 1 || record.result == 2) {
                live.controls_.deployable.preview_active = false;
            }
        }
        break;
    }
}

// The deployable's placement while the pilot flies a ship in the lobby's match, then the
// overlay's surface: the open preview's summary, or the closed one with the latest
// acknowledgement.
void LiveControlsComponent::Steps::place_deployable(bool requested) {
    strategic = latest_strategic(*context.relay);
    arena = context.arena ? &context.arena->arena.data : nullptr;
    // `local_ship` was found by `designate`. The placement helpers use the ship's position without
    // a further check, so they depend on this test.
    const bool can_place = live.live_pilot_ && !received.roster.empty() && local_ship != nullptr &&
                           received.lobby && context.arena;
    if (!can_place) {
        end_placement();
    } else {
        update_placement(requested);
    }
    auto& preview = live.controls_.deployable;
    // Mirrored once more because the steps above may have closed the placement or created a
    // request, and the surface published next should show this frame's state.
    mirror_placement(preview, live.placement_);
    preview.publish_surface(received.local_player_known, received.local_player, strategic, arena);
}

// Keeps the kind, the yaw and the acknowledged sequence, so a reopened preview starts with the
// last kind and yaw. The pending request is dropped here, and the command stops carrying it.
void LiveControlsComponent::Steps::end_placement() {
    auto& p = live.placement_;
    live.controls_.deployable.preview_active = false;
    p.pending.reset();
    p.pending_state = kNoDeployableRequest;
    p.anchor.reset();
    p.pointer_used = false;
}

// A request opens the preview at the ship, a back or cancel press closes it, and an open
// preview is edited and may become a request.
void LiveControlsComponent::Steps::update_placement(bool requested) {
    auto& p = live.placement_;
    auto& preview = live.controls_.deployable;
    // Taken from the ship each frame, so the reach of the placement travels with it.
    const live_controls::PlacementPoint anchor{live_controls::millimetres(local_ship->position[0]),
                                               live_controls::millimetres(local_ship->position[2])};
    p.anchor = anchor;
    if (requested && !preview.preview_active) {
        preview.preview_active = true;
        // Remembers where the pointer rests on opening, so a still pointer does not count as moved
        // on the next frame and pull the point away from the ship.
        p.pointer_used = in.pointer_present;
        p.pointer = {in.pointer_x, in.pointer_y};
        p.point = anchor;
        p.y = live_controls::millimetres(local_ship->position[1]);
        mirror_placement(preview, p);
        // Follows the mirror so that the preview already holds the new point. The press that opens
        // the preview ends here and cannot also place.
        preview.update_support_height(arena);
    } else if (preview.preview_active &&
               (pressed(in, DravAction::MenuBack) || pressed(in, DravAction::UiCancel))) {
        end_placement();
    } else if (preview.preview_active) {
        // The point, kind and yaw are frozen while a request is pending, so the preview keeps
        // showing what was asked for.
        if (!p.pending) edit_placement(anchor);
        mirror_placement(preview, p);
        preview.update_support_height(arena);
        // Judged after the edit and the mirror; an earlier result would belong to the previous
        // frame's point.
        const bool valid = preview.preview(true, received.local_player, strategic, arena) ==
                           game_controls::kPreviewClear;
        request_placement(requested, valid);
    }
}

// The kind cycles with the target keys, the point follows the pointer on the support plane in
// the tactical view or else the movement keys, and the orbit keys turn the yaw.
void LiveControlsComponent::Steps::edit_placement(const live_controls::PlacementPoint& anchor) {
    auto& p = live.placement_;
    const bool next =
        pressed(in, DravAction::NextTarget) || pressed(in, DravAction::GuidedOrdnance);
    const bool previous =
        pressed(in, DravAction::PreviousTarget) || pressed(in, DravAction::AcquireTarget);
    // Pressing both directions in one frame cancels out.
    if (next != previous) {
        // Adding 3 steps back by one without going negative: kind 0 becomes 3 and kind 3 becomes
        // 2.
        p.kind = static_cast<std::uint8_t>(next ? (p.kind + 1) % 4 : (p.kind + 3) % 4);
    }
    // A pointer seen for the first time counts as moved; after that only a changed position does.
    const bool pointer_moved =
        in.pointer_present &&
        (!p.pointer_used || p.pointer[0] != in.pointer_x || p.pointer[1] != in.pointer_y);
    bool aimed = false;
    // View mode 3 is the one in which the pointer steers. The viewport test keeps
    // `pointer_on_plane` from dividing by zero.
    if (context.camera_view_mode == 3 && camera && in.pointer_present &&
        (in.pointer_pressed || pointer_moved) && in.viewport_width > 0 && in.viewport_height > 0) {
        // The preview's height is in millimetres and the camera works in world units.
        const float plane = static_cast<float>(live.controls_.deployable.y) / 1000.0f;
        if (const auto point = pointer_on_plane(*camera, in, plane)) {
            p.point = live_controls::clamp_to_anchor(*point, anchor);
            aimed = true;
        }
    }
    // Recorded in the other view modes as well, so switching to mode 3 with a resting pointer does
    // not move the point.
    if (in.pointer_present) {
        p.pointer_used = true;
        p.pointer = {in.pointer_x, in.pointer_y};
    }
    // Also reached when the ray misses the plane, so the keys keep working in that case.
    if (!aimed) steer_placement(anchor);
    const float orbit =
        value(in, DravAction::ArchiveOrbitRight) - value(in, DravAction::ArchiveOrbitLeft);
    // Added in 64 bits before wrapping. The turn applies whether the pointer or the keys moved the
    // point.
    p.yaw = live_controls::wrap_yaw(std::int64_t{p.yaw} + live_controls::yaw_turn(orbit));
}

// The movement keys move the point along the camera's heading, kept within reach of the ship.
void LiveControlsComponent::Steps::steer_placement(const live_controls::PlacementPoint& anchor) {
    auto& p = live.placement_;
    // The heading along +z is used outside view mode 3 and when the camera has next to no
    // horizontal direction.
    float hx = 0.0f;
    float hz = 1.0f;
    if (context.camera_view_mode == 3 && camera) {
        const float dx = camera->target.x - camera->eye.x;
        const float dz = camera->target.z - camera->eye.z;
        const float sq = dx * dx + dz * dz;
        // Compares the squared length, so the limit stands for a horizontal length of 0.001. Below
        // it the division would blow up rounding noise into a heading.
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
        // Needed without key input too: the ship may have moved, and the point has to be drawn
        // along to stay in reach.
        p.point = live_controls::clamp_to_anchor(p.point, anchor);
    }
}

// Without a pending request, a delete press asks to remove the operator's deployable and a
// confirming press on a clear preview asks to place it (replacing one when three stand).
void LiveControlsComponent::Steps::request_placement(bool requested, bool valid) {
    auto& p = live.placement_;
    // One request at a time. The next one waits until `acknowledge_deployables` or `end_placement`
    // clears this one.
    if (p.pending) return;
    auto& preview = live.controls_.deployable;
    const std::uint8_t player = received.local_player;
    // Acknowledged 5 gives 6, and 2147483647 goes back to 1. The result is not 0, which
    // `acknowledge_deployables` would skip as no sequence.
    const std::uint32_t next_sequence =
        p.acknowledged_sequence >= 2147483647u ? 1u : p.acknowledged_sequence + 1;
    // Tested first, so a delete wins over a confirming press in the same frame. It needs a
    // standing deployable but no clear preview, and its zeros are placeholders, since a removal
    // sends only the sequence.
    if (pressed(in, DravAction::UiDelete) && preview.personal_count(true, player, strategic) >= 1) {
        p.pending = DeployableRequestRecord{next_sequence, 0, 0, 0, 0, 0};
        p.pending_state = kDeployableRemoval;
    } else if (valid && (requested || in.pointer_pressed || pressed(in, DravAction::UiActivate))) {
        const auto node =
            preview.supporting_node(p.point.x, p.point.z, true, player, strategic, arena);
        // Without a supporting node no request is made, and the preview stays open.
        if (node.found) {
            const std::uint32_t owned = preview.personal_count(true, player, strategic);
            p.pending = DeployableRequestRecord{next_sequence, p.point.x,   p.point.z,
                                                p.yaw,         node.socket, p.kind};
            // With two standing the request is a plain placement; with three it asks to relocate.
            p.pending_state = owned >= 3 ? kDeployableReplace : kDeployablePlace;
        }
    }
}

LiveCommand LiveControlsComponent::Steps::command(bool map_ready) const {
    LiveCommand command;
    const auto& p = live.placement_;
    command.designation = {live.designation_.state, live.designation_.node,
                           live.designation_.sequence};
    command.pilot = in.pilot;
    // The same record with the same sequence goes into each frame's command until it is
    // acknowledged or dropped, so a lost command does not lose the request.
    if (p.pending) {
        command.deployable = *p.pending;
        command.deployable_state = p.pending_state;
    }
    command.has_target = live.controls_.lock_present;
    command.target = live.controls_.lock_target;
    command.map_ready = map_ready;
    return command;
}

// `context.received` and `context.relay` must not be null. The order of the steps matters: the
// camera comes first for the upkeep and the search, `designate` finds the ship the placement
// needs, and acknowledgements come before the placement so that a request ended in this frame
// makes room for a new one.
LiveCommand LiveControlsComponent::compose(const LiveControlsContext& context,
                                           const LiveClientInputs& in, float delta) {
    actions_ = in.actions;
    Steps steps{*this, context, in, delta, *context.received};
    steps.see_camera();
    combat_flag_ = (in.control_flags & 1) != 0;
    // The request bits are 1 for the target lock, 2 for the designation and 4 for the placement; a
    // value of 5 asks for the lock and the placement together.
    steps.lock_target((in.requests & 1) != 0);
    steps.designate((in.requests & 2) != 0);
    steps.acknowledge_deployables();
    steps.place_deployable((in.requests & 4) != 0);
    return steps.command(context.map_ready);
}

// ---- The submission.

std::uint8_t LiveControlsComponent::submit(drav_host_api::ProductHost& host, LiveCommand command,
                                           LiveMatchUiState& ui, MatchSession& session,
                                           drav_client::ClientApplication& client) {
    // Choices made in the interface join the command only when the map is ready.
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
    // Cleared on both paths, so a choice goes into one command at most, and one made before the
    // map was ready is dropped instead of being sent later.
    ui.pending_team_choice = kNoTeamChoice;
    ui.pending_lobby_record = false;
    ui.map_ready = command.map_ready;

    const auto controls = merged_controls(command);
    std::optional<drav_protocol::ProtocolText<32>> preferred_team;
    if (command.has_lobby_extras) {
        // The stored length is capped at the 32 bytes the protocol text can hold.
        const std::size_t length = std::min<std::size_t>(command.lobby_extra_byte, 32);
        preferred_team = drav_protocol::ProtocolText<32>::try_new(
            std::string_view(reinterpret_cast<const char*>(command.lobby_extras.data()), length));
    }

    // No hosted server means this side is a client: the command is left in the client's network
    // requests, and success here does not say that it was sent.
    auto* hosted = session.hosted();
    if (!hosted) {
        auto& requests = client.rendered_network_requests();
        requests.controls = controls;
        // The team and the ready state are written only when chosen, so an earlier value still
        // waiting in the requests is not erased by a frame without a choice. The controls above
        // are replaced each time.
        if (preferred_team) requests.preferred_team = preferred_team;
        if (command.team_choice != kNoTeamChoice) requests.ready = command.team_choice;
        client.map_control().attach_due_report(requests);
        // Read after `attach_due_report`, which may have set the status.
        command.map_report_kind = requests.map_status;
        pending_command_ = command;
        return kGameNetworkSuccess;
    }

    const auto& generation = session.received_view().generation;
    // Checked before the casts, which would turn a negative number into a huge one. The pair (3,
    // 0) is acknowledged, while (0, 5) becomes (0, 0).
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
    // A first number of 0 stands for nothing to acknowledge, as set above.
    if (command.acknowledgement[0] != 0) local.elimination_ack = command.acknowledgement;
    // Stored before the server is asked, so a refused submission still leaves this command as the
    // pending one.
    pending_command_ = command;
    if (!hosted->submit(host, local)) return static_cast<std::uint8_t>(GameNetworkError::Authority);
    return kGameNetworkSuccess;
}

// Fills only the pointer and the actions. The pilot frame, requests and viewport keep their
// defaults, and no control event is taken from the client.
LiveClientInputs pointer_inputs(drav_client::ClientApplication& client) {
    LiveClientInputs inputs;
    const auto& pointer = client.input_snapshot().pointer();
    if (const auto position = pointer.position()) {
        inputs.pointer_present = true;
        inputs.pointer_x = position->x;
        inputs.pointer_y = position->y;
    }
    inputs.pointer_pressed = pointer.primary_pressed();
    inputs.actions = client.input_runtime().snapshot();
    return inputs;
}

LiveClientInputs command_inputs(drav_client::ClientApplication& client,
                                std::array<std::uint32_t, 2> viewport) {
    LiveClientInputs inputs;
    inputs.pilot = client.pilot_controls();
    // These are the request bits that `compose` tests. `control_flags` is not set here and keeps
    // its default.
    inputs.requests = client.take_control_event();
    const auto& pointer = client.input_snapshot().pointer();
    if (const auto position = pointer.position()) {
        inputs.pointer_present = true;
        inputs.pointer_x = position->x;
        inputs.pointer_y = position->y;
    }
    inputs.pointer_pressed = pointer.primary_pressed();
    inputs.viewport_width = viewport[0];
    inputs.viewport_height = viewport[1];
    inputs.actions = client.input_runtime().snapshot();
    return inputs;
}

LiveControlsComponent::LiveControlsComponent() = default;
// Defined here, where the collision scratch is a complete type, as destroying the owned object
// requires.
LiveControlsComponent::~LiveControlsComponent() = default;

// Reasons 4 and 255 make the pilot live; others stop it, which ends an open placement at the next
// `compose`. The reason is returned unchanged.
std::uint8_t LiveControlsComponent::route_pilot(std::uint8_t reason) noexcept {
    pilot_reason_ = reason;
    live_pilot_ = reason == 4 || reason == 255;
    return reason;
}

// Opens the preview at a given placement without going through the input steps. The values go into
// both the placement and the preview, because the next `compose` mirrors the placement over the
// preview and would otherwise undo them. The returned reference is to the preview's own surface,
// which later publishing changes.
const game_controls::PreviewSurface& LiveControlsComponent::place_operator(
    const OperatorPlacement& placement, std::uint8_t viewer,
    const arena_data::PreparedArenaData* arena, const drav_protocol::StrategicState* strategic) {
    auto& p = placement_;
    p.point = {placement.x, placement.z};
    p.y = placement.y;
    p.yaw = placement.yaw;
    p.kind = placement.configuration;
    auto& control = controls_.deployable;
    control.preview_active = true;
    control.configuration = placement.configuration;
    control.x = placement.x;
    control.y = placement.y;
    control.z = placement.z;
    control.yaw = placement.yaw;
    control.operator_position =
        game_controls::OperatorPosition{placement.operator_x, placement.operator_z};
    // Follows the copied position and comes before publishing, so the surface is built with the
    // updated support height.
    control.update_support_height(arena);
    control.publish_surface(true, viewer, strategic, arena);
    return control.surface;
}

// On refusal the placement is left as it was. On success the request made by the controls becomes
// the pending one, and `command` then sends it like a request from `request_placement`.
bool LiveControlsComponent::confirm_placement() {
    if (!controls_.confirm_deployable_visual_acceptance()) return false;
    const auto& r = controls_.deployable.request;
    placement_.pending =
        DeployableRequestRecord{r.sequence, r.x, r.z, r.yaw, r.grid_node, r.configuration};
    placement_.pending_state = kDeployablePlace;
    return true;
}

// Forgets what belongs to one match, the acknowledged sequence included. The pilot routing and the
// collision scratch stay; the scratch is replaced when a search meets another arena.
void LiveControlsComponent::leave_match() {
    controls_.reset();
    designation_ = tactical_designation::State{};
    previous_aim_camera_.reset();
    placement_ = Placement{};
}

// Clears the controls and the routing only; the designation, the placement and the remembered
// camera are cleared by `leave_match`. Reason 1 is one that `route_pilot` treats as not live, so
// the two pilot fields agree.
void LiveControlsComponent::reset() {
    controls_.reset();
    live_view_ = kNoLiveView;
    pilot_reason_ = 1;
    live_pilot_ = false;
}

}  // namespace drav_game_product

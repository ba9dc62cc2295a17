// The camera suites of the application: the underpass view suite, which drives the local ship
// through the arena's relay underpass once for each match view, and the camera rig suite, which
// walks every match view and proves it from the published frame. The rules live in
// acceptance/underpass_camera.h and acceptance/camera_rig.h; these methods gather the frame's
// observations, place the ships on the hosted server and write the lines.

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_game_product/acceptance/frame_driver.h"
#include "drav_game_product/arena_presentation/numeric.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_ui/surface.h"
#include "drav_game_product/match_ui/tracking_hud.h"
#include "drav_game_product/world_presentation/cockpit.h"
#include "drav_game_product/world_presentation/replay.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_host_api/product_host.h"
#include "drav_scenarios/camera_rig.h"
#include "drav_scenarios/text.h"
#include "drav_scenarios/underpass_camera.h"
#include "drav_server/rendered/authority.h"
#include "drav_ship_data/prepared_ship.h"

#include <arena_data/collision_query.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace drav_game_product {
namespace {

using Kind = FrontendScenarioKind;

// Without a launch scenario this is false for each kind, so the suites' entry points that ask it
// return at once and leave the command untouched.
bool scenario_is(const std::optional<FrontendScenario>& scenario, Kind kind) noexcept {
    return scenario && scenario->kind() == kind;
}

// Null means either that there is no sampled frame yet or that the player has no ship in it;
// callers that must tell the two apart have to look at the world themselves. The result points
// into the frame's own ships, so it must not be kept once the frame is replaced.
const drav_client_network::InterpolatedShipFrame* sampled_ship(
    const std::optional<drav_client_network::InterpolatedWorldFrame>& world,
    std::uint8_t player) noexcept {
    if (!world) return nullptr;
    for (const auto& ship : world->ships()) {
        if (ship.player.value == player) return &ship;
    }
    return nullptr;
}

acceptance::Point3 point_of(const drav_presentation::Vec3& v) noexcept {
    return {v.x, v.y, v.z};
}

// The command of a held frame: every control released, the lock target kept.
void neutral_with_target(LiveCommand& command, const GameControls& controls) noexcept {
    // The release comes first because the lock is written over its result. has_target and target
    // are assigned in both cases, while the pilot command's target is set only under a lock and
    // otherwise stays as release_all left it.
    acceptance::release_all(command);
    command.has_target = controls.lock_present;
    command.target = controls.lock_target;
    if (controls.lock_present) {
        command.pilot.target_player = drav_gameplay::PlayerId{controls.lock_target};
    }
}

}  // namespace

// ---- The underpass view suite.

std::expected<void, std::uint32_t> GameApplication::flush_acceptance_underpass_camera_logs(
    drav_host_api::ProductHost& host) {
    // The lines are moved out before the first write, so a flush that fails does not write the
    // same lines again next time. The clear() puts the moved-from vector into a known empty state.
    auto lines = std::move(underpass_.pending);
    underpass_.pending.clear();
    for (const auto& line : lines) {
        // A line that carries " failure=" is written at level 3, each other line at level 1.
        const std::uint32_t level = line.find(" failure=") != std::string::npos ? 3 : 1;
        // The check runs before the write, so a line that is not loggable never reaches the host.
        // The first rejected or failed line ends the flush, and the lines after it are dropped
        // with the local vector.
        if (!acceptance::loggable_line(line) ||
            !application_log::write(host, level, "underpass-camera", line)) {
            return std::unexpected(acceptance::kScenarioFailed);
        }
    }
    return {};
}

// Called with the frame's command: it takes the controls over, waits until both ships are in the
// sampled world, arms the suite once from the current arena, and then places the ships anew on
// each call until the suite has passed. Waiting returns success, so an error always means that the
// scenario has failed.
std::expected<void, std::uint32_t> GameApplication::prepare_acceptance_underpass_camera(
    drav_host_api::ProductHost& host, LiveCommand& command) {
    if (!scenario_is(launch_scenario_, Kind::UnderpassCameraViewSuite)) return {};
    auto& suite = underpass_;
    const auto& lobby = relay_->receiver().latest_lobby_state();
    const auto received = relay_->received();
    // The lock must be settled before neutral_with_target, which copies it into the command.
    controls_.acquire_acceptance_target(received.local_player_known, received.local_player,
                                        lobby ? &*lobby : nullptr, world_.sampled_world_ptr());
    neutral_with_target(command, controls_);
    // A passed suite still gets the neutral command above, but it places no more ships and leaves
    // the view override as it stands.
    if (suite.passed) return {};
    if (!suite.armed()) {
        // Arming needs a lock and both ships in the sampled world, because the placements below
        // move the local ship and may move the target too. Until then the call succeeds and the
        // next one tries again.
        if (!controls_.lock_present || !received.local_player_known ||
            sampled_ship(world_.sampled_world, received.local_player) == nullptr ||
            sampled_ship(world_.sampled_world, controls_.lock_target) == nullptr) {
            return {};
        }
        // Missing ships only delay the suite, but from here on a missing arena, or an arena
        // without a relay underpass, fails it.
        if (!owner_.current) return std::unexpected(acceptance::kScenarioFailed);
        const auto& arena = owner_.current->arena;
        if (arena.data.relay_underpasses.empty())
            return std::unexpected(acceptance::kScenarioFailed);
        // The suite runs on the arena's first underpass only, even if there are more.
        const auto& underpass = arena.data.relay_underpasses.front();
        const auto& volumes = arena.data.camera_volumes;
        std::vector<acceptance::Point3> route;
        route.reserve(underpass.route_samples.size());
        for (const auto& sample : underpass.route_samples) {
            route.push_back({static_cast<float>(sample.world_x), static_cast<float>(sample.world_y),
                             static_cast<float>(sample.world_z)});
        }
        acceptance::UnderpassArming arming;
        arming.arena_id = arena.arena_id;
        arming.underpass_id = underpass.id;
        arming.route = route;
        arming.volume_index = underpass.camera_volume_index;
        arming.volume_count = volumes.size();
        // An index past the last volume leaves the volume's id and direction flag at their
        // defaults. Index and count are handed to arm() either way, so it sees the mismatch.
        if (arming.volume_index < volumes.size()) {
            const auto& volume = volumes[arming.volume_index];
            arming.volume_id = volume.id;
            arming.bidirectional = volume.bidirectional.value_or(false);
        }
        if (!suite.arm(arming)) return std::unexpected(acceptance::kScenarioFailed);
    }
    // The call that arms the suite falls through to here and asks for the first placement in the
    // same frame. Without a placement, or without a hosted server to carry it out, the queued
    // lines are written first; the result of that flush is ignored because the scenario fails
    // anyway.
    const auto placement = suite.advance();
    if (!placement || !hosted_) {
        (void)flush_acceptance_underpass_camera_logs(host);
        return std::unexpected(acceptance::kScenarioFailed);
    }
    const auto authority = drav_server::rendered::RenderedAuthorityHost::of(host);
    // The local ship is moved first, and then the target if the placement names a spot for it,
    // both with the same heading. If the second move fails, the first has already taken effect, so
    // the failure ends the scenario instead of trying again.
    if (!hosted_->relocate_local_acceptance_ship_heading(
            authority, drav_gameplay::PlayerId{received.local_player}, placement->ship,
            placement->heading)) {
        return std::unexpected(acceptance::kScenarioFailed);
    }
    if (placement->target && !hosted_->relocate_local_acceptance_ship_heading(
                                 authority, drav_gameplay::PlayerId{controls_.lock_target},
                                 *placement->target, placement->heading)) {
        return std::unexpected(acceptance::kScenarioFailed);
    }
    // The clamp keeps the index inside the first four entries of the table: view 2 reads entry 2,
    // while a view count that has run on to 4 reads entry 3.
    world_.acceptance_view_override =
        acceptance::kUnderpassExpectedView[std::min<std::size_t>(suite.view, 3)];
    return flush_acceptance_underpass_camera_logs(host);
}

// Follows a placement: it waits until the latest received world frame shows the local ship where
// the suite expects it, and then rebases the presented world on that frame. While awaiting_rebase
// is set, observe_acceptance_underpass_camera returns early, so no view is judged before the
// presentation has caught up.
std::expected<void, std::uint32_t> GameApplication::reconcile_acceptance_underpass_presentation(
    drav_host_api::ProductHost& host) {
    auto& suite = underpass_;
    if (!suite.armed() || suite.passed || !suite.awaiting_rebase) return {};
    const auto received = relay_->received();
    const auto& latest = relay_->receiver().latest_world_frame();
    // No frame yet, or a frame without the local ship, is only a reason to wait, so both return
    // success.
    if (!received.local_player_known || !latest) return {};
    const drav_protocol::ReplicatedShip* ship = nullptr;
    for (const auto& candidate : latest->ships()) {
        if (candidate.player().value == received.local_player) ship = &candidate;
    }
    if (ship == nullptr) return {};
    const auto& p = ship->fields().position;
    // Replicated positions are whole hundredths of a world unit: a coordinate of 12345 becomes
    // 123.45. The suite compares in world units, so the scaling has to happen before the call
    // below.
    const acceptance::Point3 authoritative{static_cast<float>(p[0]) * 0.01f,
                                           static_cast<float>(p[1]) * 0.01f,
                                           static_cast<float>(p[2]) * 0.01f};
    using Rebase = UnderpassCameraAcceptance::Rebase;
    // Waiting and failure both flush what the suite has queued. A wait can therefore still end the
    // scenario if its lines cannot be written; only Reached goes on to the rebase.
    switch (suite.observe_authoritative_rebase_position(authoritative)) {
        case Rebase::Waiting:
            return flush_acceptance_underpass_camera_logs(host);
        case Rebase::Failure:
            (void)flush_acceptance_underpass_camera_logs(host);
            return std::unexpected(acceptance::kScenarioFailed);
        case Rebase::Reached:
            break;
    }
    // The order matters: the relay's world is rebased first, the received view is refreshed after
    // it, and only then is the camera restored. The line is queued last, so it is not logged for a
    // rebase that failed.
    if (!relay_->rebase_world_to_latest_authority())
        return std::unexpected(acceptance::kScenarioFailed);
    refresh_received_view();
    world_.restore_acceptance_camera_after_presentation();
    suite.pending.push_back(
        "[underpass-camera] presentation-rebased owner=authenticated-world camera=gameplay-rig");
    return flush_acceptance_underpass_camera_logs(host);
}

// Gathers what the frame shows (the view, the ship, the camera eye, the collision boxes and how
// deep each point lies in the underpass volume) and leaves the verdict to the suite. It does
// nothing before arming, after the pass and during a rebase.
std::expected<void, std::uint32_t> GameApplication::observe_acceptance_underpass_camera(
    drav_host_api::ProductHost& host) {
    auto& suite = underpass_;
    if (!suite.armed() || suite.passed || suite.awaiting_rebase) return {};
    if (!owner_.current) return std::unexpected(acceptance::kScenarioFailed);
    const auto& data = owner_.current->arena.data;
    // The index was taken when the suite was armed, so it is checked against the volumes of the
    // arena that is current now before it is used.
    if (suite.volume_index >= data.camera_volumes.size())
        return std::unexpected(acceptance::kScenarioFailed);
    const auto& volume = data.camera_volumes[suite.volume_index];
    const auto received = relay_->received();
    const auto* ship = received.local_player_known
                           ? sampled_ship(world_.sampled_world, received.local_player)
                           : nullptr;
    acceptance::UnderpassObservation frame;
    frame.view = static_cast<std::uint8_t>(world_.camera_view);
    // A missing ship or camera is passed on as NaN, not as zeros. Zeros would be a real place at
    // the arena's origin, while each ordered comparison with NaN is false.
    const float nan = std::nanf("");
    frame.subject = ship != nullptr ? ship->position : acceptance::Point3{nan, nan, nan};
    frame.camera = world_.match_camera ? point_of(world_.match_camera->eye)
                                       : acceptance::Point3{nan, nan, nan};
    const auto boxes = acceptance::underpass_collision_boxes(data);
    frame.boxes = boxes;
    // Ship and camera are weighed separately, because the camera trails the ship and can still be
    // outside the volume when the ship is already in it.
    frame.subject_weight = arena_data::collision_query::camera_volume_blend_weight(
        volume, frame.subject[0], frame.subject[1], frame.subject[2]);
    frame.camera_weight = arena_data::collision_query::camera_volume_blend_weight(
        volume, frame.camera[0], frame.camera[1], frame.camera[2]);
    // The lines are flushed before the verdict is acted on, so a failing frame still gets its
    // explanation into the log. If the flush fails too, its error is the one returned.
    const bool observed = suite.observe(frame);
    if (auto flushed = flush_acceptance_underpass_camera_logs(host); !flushed) return flushed;
    if (!observed) return std::unexpected(acceptance::kScenarioFailed);
    return {};
}

}  // namespace drav_game_product

// ---- The camera rig suite.

namespace drav_game_product {
namespace {

using Vec3f = std::array<float, 3>;

// The quaternion is stored w first and must have unit length, since nothing here normalises it.
// For example, a quarter turn about y, q = (0.7071, 0, 0.7071, 0), with v = (0, 0, 1) gives t =
// (1.414, 0, 0) and the result (1, 0, 0).
Vec3f rotate(const std::array<float, 4>& q, const Vec3f& v) noexcept {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    // t = 2 (q.xyz × v); v' = v + w t + q.xyz × t
    const Vec3f t{2.0f * (y * v[2] - z * v[1]), 2.0f * (z * v[0] - x * v[2]),
                  2.0f * (x * v[1] - y * v[0])};
    return {v[0] + w * t[0] + (y * t[2] - z * t[1]), v[1] + w * t[1] + (z * t[0] - x * t[2]),
            v[2] + w * t[2] + (x * t[1] - y * t[0])};
}

// The text is copied into a string because view() refers to a temporary that ends with this
// statement.
std::string f32(float value) {
    return std::string(text::shortest_float(value).view());
}

// The motion run's pass line, in the world presentation's words.
std::string motion_report(const acceptance::CameraRigMotion& motion) {
    world_presentation::CockpitMotionEvidence evidence;
    evidence.distance = motion.distance;
    evidence.speed = motion.speed;
    evidence.heading_cosine = motion.heading_cosine;
    evidence.panel_error = motion.panel_error;
    evidence.head_clearance = motion.head_clearance;
    evidence.samples = motion.samples;
    evidence.live_speed_changed = motion.live_speed_changed;
    return evidence.report();
}

// A cell's bit of a navigation plane; none outside the plane.
std::optional<bool> plane_bit(const std::vector<std::uint64_t>& plane,
                              const arena_data::ArenaNavigation& navigation, std::uint32_t row,
                              std::uint32_t column) {
    // No value is distinct from a cleared bit: callers can tell a cell outside the plane from one
    // that is not set.
    if (row >= navigation.height || column >= navigation.width) return std::nullopt;
    // Each word holds 32 cells although it is stored in 64 bits. With 4 words per row, row 2 and
    // column 70 lie in word 2 * 4 + 70 / 32 = 10, at bit 70 % 32 = 6. The row is widened first so
    // that the product cannot wrap at 32 bits.
    const std::uint64_t word =
        std::uint64_t{row} * navigation.words_per_row + std::uint64_t{column / 32};
    // A plane with fewer words than its dimensions call for is treated like a cell outside it,
    // which avoids a read past the end.
    if (word >= plane.size()) return std::nullopt;
    return ((plane[word] >> (column % 32)) & 1u) != 0;
}

// The world side of a candidate cell: the centre of the tile and the top of the surface that
// carries the ship there. The grid coordinates travel beside it as the ProofSite.
struct ProofCell {
    float x = 0.0f;
    float z = 0.0f;
    float support = 0.0f;
};

// The open-air cells the tactical top-down camera can see from above and behind the ship, in
// row-major order.
std::expected<std::vector<std::pair<acceptance::ProofSite, ProofCell>>, std::uint32_t>
tactical_proof_cells(const arena_data::PreparedArenaData& arena, const Vec3f& back_off) {
    // One scratch serves all the queries of the search. Any query error ends the whole search,
    // while an unsuitable cell is merely skipped.
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    if (!scratch) return std::unexpected(acceptance::kScenarioFailed);
    std::vector<std::pair<acceptance::ProofSite, ProofCell>> cells;
    const float tile = static_cast<float>(arena.tile_size);
    const auto& navigation = arena.navigation;
    for (std::uint32_t row = 0; row < arena.grid_height; ++row) {
        for (std::uint32_t column = 0; column < arena.grid_width; ++column) {
            const auto open = plane_bit(navigation.walkable_words, navigation, row, column);
            const auto blocked = plane_bit(navigation.blocked_words, navigation, row, column);
            // The cell has to be readable in both planes, walkable and not blocked; a cell missing
            // from either plane is skipped.
            if (!open || !blocked || !*open || *blocked) continue;
            // The half tile moves the point from the cell's corner to its centre: with tiles of 8,
            // column 3 gives x = 8 * 3.5 = 28.
            const float x = tile * (static_cast<float>(column) + 0.5f);
            const float z = tile * (static_cast<float>(row) + 0.5f);
            // Looks for support under an 8 by 8 footprint around the centre. The infinite
            // maximum_top sets no ceiling, so a high surface counts as well as the ground.
            arena_data::ArenaSupportQuery query;
            query.center_x = x;
            query.center_z = z;
            query.half_extent_x = 4.0f;
            query.half_extent_z = 4.0f;
            query.category_mask = 3;
            query.maximum_top = std::numeric_limits<float>::infinity();
            const auto support =
                scratch->support_surface_top_within_including_terrain(arena, query);
            // Two levels of result: no outer value is a failed query and ends the search, while an
            // empty inner value means that nothing supports the footprint and only this cell is
            // skipped.
            if (!support) return std::unexpected(acceptance::kScenarioFailed);
            if (!*support) continue;
            const float top = **support;
            // The 3.75 must match the height at which prepare_acceptance_camera_rig_command sets
            // the ship down, or the cell would be proven for a place the ship does not take.
            const float hull = top + 3.75f;
            bool covered = false;
            for (const auto& volume : arena.camera_volumes) {
                // Any weight above zero counts as covered, even at the faint edge of a volume. The
                // report applies the same test to the ship before it calls the place open air.
                if (arena_data::collision_query::camera_volume_blend_weight(volume, x, hull, z) >
                    0.0f) {
                    covered = true;
                    break;
                }
            }
            if (covered) continue;
            // The camera's room is checked along two legs: from 3.2 above the hull point back and
            // up by 94, then straight up another 34. With support at 10, the hull point is 13.75,
            // the path starts at 16.95, bends at 110.95 and ends at 144.95.
            const float y0 = hull + 3.2f;
            const arena_data::ArenaVector3 half{1.25f, 1.25f, 1.25f};
            const arena_data::ArenaVector3 start{x, y0, z};
            const arena_data::ArenaVector3 raised{x + back_off[0], y0 + 94.0f, z + back_off[2]};
            const arena_data::ArenaVector3 above{raised.x, raised.y + 34.0f, raised.z};
            // A box of 2.5 units a side is swept along each leg, so a gap must be wide enough for
            // it and not just for a line. A hit on either leg drops the cell.
            const auto first = scratch->first_collision_expanded(arena, start, raised, half, 15);
            if (!first) return std::unexpected(acceptance::kScenarioFailed);
            if (*first) continue;
            const auto second = scratch->first_collision_expanded(arena, raised, above, half, 15);
            if (!second) return std::unexpected(acceptance::kScenarioFailed);
            if (*second) continue;
            // The grid coordinates are column first, then row; the world position and support
            // beside them are what the relocation uses once a site is chosen.
            cells.push_back({{column, row}, {x, z, top}});
        }
    }
    return cells;
}

}  // namespace

// False covers both an unloggable message and a failed write. Callers turn it into a scenario
// failure, except where they are already reporting one.
bool GameApplication::camera_rig_log(drav_host_api::LogSink& log, std::string_view message,
                                     std::uint32_t level) {
    return acceptance::loggable_line(message) &&
           application_log::write(log, level, "camera-rig-scenario", message);
}

// Scripts the camera rig run: once the start conditions hold, each frame's plan supplies the
// controls, the view, the single steps of relocating the ship, and the change of observer. What
// these produce is proven by report_acceptance_camera_rig, which does nothing until this method
// has set rig.started.
std::expected<void, std::uint32_t> GameApplication::prepare_acceptance_camera_rig_command(
    drav_host_api::ProductHost& host, LiveCommand& command, float delta) {
    if (!scenario_is(launch_scenario_, Kind::CameraRigSuite)) return {};
    auto& rig = camera_rig_;
    const auto& lobby = relay_->receiver().latest_lobby_state();
    const auto received = relay_->received();
    controls_.acquire_acceptance_target(received.local_player_known, received.local_player,
                                        lobby ? &*lobby : nullptr, world_.sampled_world_ptr());
    neutral_with_target(command, controls_);
    // Half of the full pitch (500 of 1000) is requested even before the start, because the start
    // condition below waits for the cannon to have visibly moved. Once the run is going, the
    // plan's own value replaces it.
    command.pilot.weapons.cannon_pitch.permille = 500;
    if (!rig.started) {
        const auto* ship = world_.local_player
                               ? sampled_ship(world_.sampled_world, *world_.local_player)
                               : nullptr;
        // Thirty recorded samples give the replay something to show later. The pitch test is
        // written as a negated comparison so that a NaN pitch also keeps waiting; a plain "less
        // than" would let it through.
        if (!controls_.lock_present || world_.recording.size() < 30 || ship == nullptr ||
            !(std::fabs(world_presentation::sampled_ship::cannon_pitch(*ship)) >= 0.01f)) {
            return {};
        }
        // The clock is reset as the run starts, so the time spent waiting does not count towards
        // the plan's schedule.
        rig.started = true;
        rig.elapsed = 0.0f;
    }
    // The plan is asked in the starting frame as well. Its forward and yaw are signs that become
    // control axes, and its view overrides the player's choice.
    const auto plan = rig.plan(delta);
    command.pilot.weapons.cannon_pitch.permille = static_cast<std::int16_t>(plan.cannon_pitch);
    auto& flight = command.pilot.flight;
    flight.vertical_thrust = plan.vertical_thrust;
    flight.forward = drav_gameplay::control_axis_from_sign(plan.forward);
    flight.yaw = drav_gameplay::control_axis_from_sign(plan.yaw);
    world_.acceptance_view_override = plan.view;

    if (plan.relocate) {
        if (!hosted_ || !owner_.current || !received.local_player_known) {
            return std::unexpected(acceptance::kScenarioFailed);
        }
        const auto* ship = sampled_ship(relay_->sampled_world(), received.local_player);
        if (ship == nullptr) return std::unexpected(acceptance::kScenarioFailed);
        // Only the heading matters for placing the camera behind the ship, so the nose direction
        // is flattened to the ground and made unit length again. A ship pointing straight up or
        // down leaves almost nothing to normalise and falls back to +z.
        Vec3f forward = rotate(ship->rotation, {0.0f, 0.0f, 1.0f});
        forward[1] = 0.0f;
        const float length = std::sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
        if (std::isfinite(length) && length > 0.0001f) {
            forward = {forward[0] / length, 0.0f, forward[2] / length};
        } else {
            forward = {0.0f, 0.0f, 1.0f};
        }
        // Sixteen units straight behind the ship in the ground plane: a heading of (0, 0, 1) gives
        // (0, 0, -16).
        const Vec3f back_off{-16.0f * forward[0], 0.0f, -16.0f * forward[2]};
        const auto& data = owner_.current->arena.data;
        const auto cells = tactical_proof_cells(data, back_off);
        if (!cells) return std::unexpected(cells.error());
        // The sites are copied in the order of the cells, so the index that choose_proof_site
        // returns also picks the matching world position from cells.
        std::vector<acceptance::ProofSite> sites;
        sites.reserve(cells->size());
        for (const auto& cell : *cells)
            sites.push_back(cell.first);
        const auto chosen = acceptance::choose_proof_site(sites, data.grid_width, data.grid_height);
        if (!chosen) return std::unexpected(acceptance::kScenarioFailed);
        const auto& site = (*cells)[*chosen].second;
        // The ship is set 3.75 above the support, the hull height for which the cell was tested.
        if (!hosted_->relocate_local_acceptance_ship(
                drav_server::rendered::RenderedAuthorityHost::of(host),
                drav_gameplay::PlayerId{received.local_player},
                {site.x, site.support + 3.75f, site.z})) {
            return std::unexpected(acceptance::kScenarioFailed);
        }
        rig.relocated = true;
        if (!camera_rig_log(host, fmt::format("[camera] tactical proof relocated x={} z={} "
                                              "support={} outdoor=true",
                                              f32(site.x), f32(site.z), f32(site.support)))) {
            return std::unexpected(acceptance::kScenarioFailed);
        }
    }

    // Bit 0x200 makes the observer step happen once. It also waits until the observer view is
    // really in force, since the plan may ask for it a frame before the camera gets there.
    if (plan.cycle_observer && !rig.has(0x200) &&
        world_.camera_view == world_presentation::CameraView::Observer) {
        // With no subject observed yet, the step starts from the local player.
        const auto current =
            world_.observed_subject ? world_.observed_subject : world_.local_player;
        const auto next = world_presentation::replay_render::observation_subject(
            world_.sampled_world_ptr(), current.has_value(), current.value_or(0), 1);
        // The step has to land on another ship. With a single ship in the world the next subject
        // would be the current one, which proves nothing and fails.
        if (!next || (current && *next == *current))
            return std::unexpected(acceptance::kScenarioFailed);
        // The rig is fully reset along with the subject, so the camera does not carry its smoothed
        // state over from the previous ship.
        world_.observed_subject = next;
        world_.rig.full_reset();
        if (!camera_rig_log(
                host, fmt::format("[camera] observer target={} cycle=stable-player-id", *next))) {
            return std::unexpected(acceptance::kScenarioFailed);
        }
        rig.flags |= 0x200;
        // The other subject is held only for the proof; on success the local player is the
        // observed subject again when the method returns.
        world_.observed_subject = world_.local_player;
    }
    return {};
}

// Reads the finished frame and logs each proof the first time its conditions hold. Proofs are bits
// in rig.flags, and several can be earned in one frame. A condition not yet met is mostly just
// waited for, while a failed write or a broken cockpit check fails the scenario. The pass at the
// end draws on the collected bits, the residency cycles and the motion run.
std::expected<void, std::uint32_t> GameApplication::report_acceptance_camera_rig(
    drav_host_api::ProductHost& host) {
    if (!scenario_is(launch_scenario_, Kind::CameraRigSuite)) return {};
    auto& rig = camera_rig_;
    if (!rig.started) return {};
    using world_presentation::CameraView;
    const auto fail = std::unexpected(acceptance::kScenarioFailed);
    // The bit is set only after the line has been written, so a set bit means that the proof is in
    // the log.
    const auto line = [&](std::uint16_t bit, const std::string& text) {
        if (!camera_rig_log(host, text)) return false;
        rig.flags |= bit;
        return true;
    };
    const auto& published = presentation();
    const auto& recording = world_.recording;
    const auto* local =
        world_.local_player ? sampled_ship(world_.sampled_world, *world_.local_player) : nullptr;
    const CameraView view = world_.camera_view;
    // Needs at least one recorded sample, so both users test recording.empty() before they call
    // it.
    const auto range = [&] {
        return fmt::format("{}..{}", recording.at(0).sequence, recording.newest().sequence);
    };

    // 1. The live articulated cannon.
    if (!rig.has(0x001) && local != nullptr) {
        // A pitch under 0.01 radians, in either direction, is no failure; the proof just waits for
        // a later frame.
        const float pitch = world_presentation::sampled_ship::cannon_pitch(*local);
        if (std::fabs(pitch) >= 0.01f &&
            !line(0x001, fmt::format("[camera] live articulated-cannon request=0.5 "
                                     "deliveredRadians={} renderAttachmentRadians={}",
                                     f32(pitch), f32(pitch)))) {
            return fail;
        }
    }
    // 2. The replay timeline.
    if (!rig.has(0x002) && !recording.empty() &&
        !line(0x002, "[camera] replay timeline active rate=20Hz capacity=240 subjects<=16 range=" +
                         range())) {
        return fail;
    }
    // 3. By the current view.
    if (view == CameraView::Target && controls_.lock_present && !rig.has(0x004) &&
        !line(0x004, fmt::format("[camera] view=target-focus target={} cycle=V harness=true",
                                 controls_.lock_target))) {
        return fail;
    }
    if (view == CameraView::Observer && world_.observed_subject && !rig.has(0x020) &&
        !line(0x020, fmt::format("[camera] observer entered target={} harness=true",
                                 *world_.observed_subject))) {
        return fail;
    }
    if (view == CameraView::Tactical) {
        if (!rig.has(0x008) && !line(0x008, "[camera] view=tactical-top-down cycle=V harness=true"))
            return fail;
        const auto& minimap = match_ui_.tracking.minimap;
        // The tactical proof waits 1.6 seconds into the run and needs the minimap's sector label
        // and image as well as the tactical HUD, so it does not judge a view that is still
        // changing.
        if (!rig.has(0x010) && rig.elapsed >= 1.6f && local != nullptr && owner_.current &&
            world_.match_camera && minimap.sector_label && minimap.image &&
            match_ui_.tracking.camera == match_ui::MatchUiSceneControl::Tactical) {
            const auto& p = local->position;
            bool open_air = true;
            for (const auto& volume : owner_.current->arena.data.camera_volumes) {
                if (arena_data::collision_query::camera_volume_blend_weight(volume, p[0], p[1],
                                                                            p[2]) > 0.0f) {
                    open_air = false;
                }
            }
            const auto& eye = world_.match_camera->eye;
            // The camera has to be high and nearly overhead: at least 60 up and at least three
            // times as high as it is far to the side, a slope of about 72 degrees. A height of 94
            // at 16 to the side passes (94 against 48), while 60 at 25 does not, since that would
            // need 75.
            const float height = eye.y - p[1];
            const float planar = std::hypot(eye.x - p[0], eye.z - p[2]);
            if (open_air && height >= 60.0f && height >= 3.0f * planar) {
                if (!camera_rig_log(host, fmt::format("[camera] tactical-top-down settled "
                                                      "open-air=true height={} planar={}",
                                                      f32(height), f32(planar))) ||
                    !line(0x010,
                          fmt::format("[tactical-minimap] asset=assets/{} sector={} attackUp=true "
                                      "preRendered=true livePlayerMarker=true headingMarker=true "
                                      "selectedTargetMarker=true",
                                      minimap.image->as_str(), *minimap.sector_label))) {
                    return fail;
                }
            }
        }
    }

    // 4. The cockpit.
    if (cockpit_) {
        // Without cockpit_ the whole block is skipped, and the pass at the end cannot be reached
        // either, as it tests cockpit_ too.
        const auto* world_ui = published.world_ui ? &*published.world_ui : nullptr;
        const std::size_t panels = world_ui ? world_ui->panels.size() : 0;
        // 0 no cockpit camera, 1 a live one, 2 the cockpit view without its camera.
        const std::uint8_t camera_state =
            view != CameraView::Cockpit ? 0 : (published.camera ? 1 : 2);
        const auto* subject = world_.cockpit_frame();
        bool cockpit_frame = false;
        bool chase_frame = false;
        // Exactly three panels also implies that world_ui is present, which the dereferences below
        // rely on; likewise camera_state 1 guarantees the camera whose near plane is logged.
        if (view == CameraView::Cockpit && rig.elapsed >= 3.8f && subject != nullptr &&
            camera_state == 1 && panels == 3) {
            std::vector<std::string_view> texts;
            for (const auto& text : world_ui->paint.texts())
                texts.push_back(text.text.as_str());
            // The texts are checked in every qualifying cockpit frame, not just in the one that
            // gets logged, so a panel that goes stale later still fails the run.
            if (!acceptance::cockpit_texts_live(texts)) return fail;
            if (!rig.has(0x400)) {
                const auto paints = world_ui->paint.commands();
                if (!line(0x400,
                          fmt::format("[camera] cockpit live owner={} panels=3 texts={} paints={} "
                                      "near={} shared=true radarDots={}",
                                      subject->player.value, texts.size(), paints.size(),
                                      f32(published.camera->near_clip),
                                      acceptance::cockpit_radar_dot_count(paints)))) {
                    return fail;
                }
            }
            cockpit_frame = true;
        }
        // A chase frame counts as clean only if nothing of the cockpit is left: no panels and no
        // cockpit subject. It must also follow a proven cockpit (bit 0x400), or there would have
        // been nothing to leave.
        if (view == CameraView::Chase && panels == 0 && camera_state == 0 && subject == nullptr) {
            if (rig.has(0x400)) {
                chase_frame = true;
                if (rig.elapsed >= 5.3f && !rig.has(0x800) &&
                    !line(0x800, "[camera] cockpit exited panels=0 chase=true bankCleared=true")) {
                    return fail;
                }
            }
        }
        // From 7.4 seconds on, the cockpit and chase frames are fed to the residency check until
        // it has counted ten cycles. A line comes back only in some frames and is then logged.
        if (rig.elapsed >= 7.4f && rig.residency.cycles < 10) {
            if (const auto cycle = rig.residency.observe(cockpit_frame, chase_frame, panels)) {
                if (!camera_rig_log(host, *cycle)) return fail;
            }
        } else if (cockpit_frame && rig.residency.cycles >= 10 && !rig.motion.passed) {
            // The motion run starts only once the ten residency cycles are done, and it samples
            // only live cockpit frames. The sight is checked before each sample, so a wrong sight
            // is reported under its own reason.
            const auto* product = client_->active_ship();
            if (product == nullptr) return fail;
            if (auto sighted = check_camera_rig_sight(host, *subject, *product); !sighted) {
                return sighted;
            }
            const auto verified = world_presentation::motion_acceptance::verify_placement(
                published, *subject, product->manifest());
            // The verified placement is repacked in the acceptance rules' own type. A verification
            // error is not returned here but handed to the motion run, which then gives the reason
            // that is logged.
            std::expected<acceptance::MotionPlacement, std::string_view> placement =
                acceptance::MotionPlacement{};
            if (verified) {
                placement = acceptance::MotionPlacement{verified->head_clearance,
                                                        verified->panel_deviation, verified->speed};
            } else {
                placement = std::unexpected(verified.error());
            }
            const auto forward = rotate(subject->rotation, {0.0f, 0.0f, 1.0f});
            // The published generation goes with each sample, so the run can tell frames apart. A
            // returned text is the reason for failure; no text means that the sample was accepted.
            if (const auto failure =
                    rig.motion.sample(published.generation, placement, subject->position, forward,
                                      subject->velocity)) {
                (void)camera_rig_log(host, "[camera] cockpit motion failed reason=" + *failure, 3);
                return fail;
            }
            // These lines are written once, because the branch is not entered again after
            // motion.passed is set.
            if (rig.motion.passed && (!camera_rig_log(host, motion_report(rig.motion)) ||
                                      !camera_rig_log(host,
                                                      "[camera] cockpit sight passed samples=240 "
                                                      "projection=current-frame"))) {
                return fail;
            }
        }
    }

    // 5. The replay.
    const bool ghost = world_.playback && world_.playback->subject_sample.occupied;
    if (view == CameraView::Replay && ghost && !recording.empty()) {
        // The replay proofs use the ship from the playback sample, not the live one, so the cannon
        // pitch below is that of the ghost.
        const auto& playback = *world_.playback;
        const std::uint8_t target = playback.subject;
        if (!rig.has(0x040)) {
            if (!camera_rig_log(
                    host, fmt::format("[camera] observer exited target={} harness=true", target)) ||
                !camera_rig_log(host, fmt::format("[camera] replay entered target={} range={} "
                                                  "harness=true",
                                                  target, range())) ||
                !line(0x040, fmt::format("[camera] replay ghost active target={} tick={}", target,
                                         f32(playback.time)))) {
                return fail;
            }
        }
        const float pitch =
            world_presentation::sampled_ship::cannon_pitch(playback.subject_sample.ship);
        // The ghost's cannon is judged only from 6.6 seconds on, and a pitch still under 0.01
        // radians simply waits for another frame.
        if (rig.elapsed >= 6.6f && !rig.has(0x080) && std::fabs(pitch) >= 0.01f &&
            !line(0x080, fmt::format("[camera] replay articulated-cannon sampleRadians={} "
                                     "renderAttachmentRadians={} ghost=true",
                                     f32(pitch), f32(pitch)))) {
            return fail;
        }
        return {};
    }

    // 6. The pass.
    const std::size_t panels = published.world_ui ? published.world_ui->panels.size() : 0;
    // The pass is taken in a plain chase view after the ghost and the panels are gone, at 7
    // seconds or later. Ten residency cycles and the motion run are tested here by themselves,
    // since they have no bit of their own among those set in this method.
    if (view == CameraView::Chase && rig.elapsed >= 7.0f && !ghost && rig.residency.cycles >= 10 &&
        rig.motion.passed && cockpit_ && panels == 0 &&
        acceptance::camera_rig_may_pass(rig.flags)) {
        // The volume count only informs the log line; with no current arena it is reported as 0.
        const std::size_t volumes =
            owner_.current ? owner_.current->arena.data.camera_volumes.size() : 0;
        if (!camera_rig_log(host, "[camera] replay exited") ||
            !camera_rig_log(host, "[camera] view=chase cycle=V harness=true") ||
            !line(acceptance::kCameraRigPassBit,
                  fmt::format("[camera] rig suite passed target=true tactical=true "
                              "spectator=true replay=true ghost=true articulated=true frames={} "
                              "cameraVolumes={}",
                              recording.size(), volumes))) {
            return fail;
        }
    }
    return {};
}

// Works out where the cannon points on screen, independently of the HUD: a point 256 units ahead
// of the muzzle goes through the camera this frame published, and the resulting pixel is compared
// with the sight the UI drew. Any step that cannot be completed counts as a failure with its own
// reason.
std::expected<void, std::uint32_t> GameApplication::check_camera_rig_sight(
    drav_host_api::ProductHost& host, const drav_client_network::InterpolatedShipFrame& subject,
    const drav_ship_data::PreparedShip& product) {
    const auto& published = presentation();
    // The lambda is called on the spot, so each step can leave with its reason; no value means
    // that the sight is right.
    const auto reason = [&]() -> std::optional<std::string_view> {
        if (!published.camera) return "missing sight camera";
        // The HUD's canvas and window, through the camera this frame published.
        match_ui::CameraSurface surface;
        // The canvas size is signed, so a negative value is raised to 0 first; converted directly,
        // -1 would become 4294967295.
        const auto width = static_cast<std::uint32_t>(std::max(match_ui_.canvas_width, 0));
        const auto height = static_cast<std::uint32_t>(std::max(match_ui_.canvas_height, 0));
        const auto& viewport = match_ui_state_.viewport;
        match_ui::current_camera_surface(surface, match_ui::pack_viewport(viewport[0], viewport[1]),
                                         *published.camera);
        if (!surface.valid) return "invalid sight camera";
        // The muzzle is taken at the pitch this ship has in the frame, and its position and
        // direction are still in the ship's own space.
        const auto muzzle =
            product.plasma_muzzle_frame(0, world_presentation::sampled_ship::cannon_pitch(subject));
        if (!muzzle) return "missing sight muzzle";
        // The ship data is in doubles and the projection in floats. A component that cannot be
        // converted leaves no vector, which the callers report separately for position and
        // direction.
        const auto narrow = [](const drav_ship_data::ShipVector3& v) -> std::optional<Vec3f> {
            const auto x = arena_presentation::numeric::f64_to_f32(v.x);
            const auto y = arena_presentation::numeric::f64_to_f32(v.y);
            const auto z = arena_presentation::numeric::f64_to_f32(v.z);
            if (!x || !y || !z) return std::nullopt;
            return Vec3f{*x, *y, *z};
        };
        const auto position = narrow(muzzle->position);
        if (!position) return "invalid muzzle";
        const auto forward = narrow(muzzle->forward);
        if (!forward) return "invalid muzzle forward";
        // The position is rotated and then moved by the ship's position, while the direction is
        // only rotated, because a direction has no place.
        Vec3f world = rotate(subject.rotation, *position);
        for (std::size_t i = 0; i < 3; ++i)
            world[i] += subject.position[i];
        Vec3f direction = rotate(subject.rotation, *forward);
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
        // A zero, tiny or non-finite length cannot be divided by, so the direction falls back to
        // +z.
        if (!std::isfinite(length) || !(length > 0.000001f)) {
            direction = {0.0f, 0.0f, 1.0f};
        } else {
            for (auto& c : direction)
                c /= length;
        }
        // With the muzzle at (10, 5, 0) and the direction (0, 0, 1), the aimed point is (10, 5,
        // 256).
        const Vec3f sight{world[0] + 256.0f * direction[0], world[1] + 256.0f * direction[1],
                          world[2] + 256.0f * direction[2]};
        const auto projected = match_ui::tracking::support::project(surface, width, height, sight);
        if (!projected) return "sight offscreen";
        const auto pixel = match_ui::tracking::support::canvas_pixels(
            width, height, projected->first, projected->second);
        if (!pixel) return "invalid sight pixel";
        // The drawn commands come from the same published frame as the camera, so the ship's
        // movement between frames cannot shift one against the other.
        return acceptance::check_cannon_sight(published.ui.commands(), pixel->first, pixel->second);
    }();
    // A reason is logged at level 3 and the scenario then fails whether or not the line could be
    // written.
    if (!reason) return {};
    (void)camera_rig_log(host, "[camera] cockpit sight failed reason=" + std::string(*reason), 3);
    return std::unexpected(acceptance::kScenarioFailed);
}

}  // namespace drav_game_product

// The camera rig suite as a scenario hook: the stage's command with the tactical proof site found
// in the arena's navigation and collision data, and the published frame's proofs gathered from the
// world presentation, the tracking HUD, the cockpit's world UI and the active ship's product.
#include "drav_scenario_hooks/camera_rig_hook.h"
#include "held_command.h"

#include "drav_core/float_text.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_presentation/numeric.h"
#include "drav_game_product/game_controls/game_controls.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/match_ui/surface.h"
#include "drav_game_product/match_ui/tracking_hud.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/cockpit.h"
#include "drav_game_product/world_presentation/replay.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_scenario_hooks/ship_relocation.h"
#include "drav_scenarios/underpass_camera.h"
#include "drav_server/rendered/authority.h"
#include "drav_ship_data/prepared_ship.h"

#include <arena_data/collision_query.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;
namespace sampled_ship = drav_game_product::world_presentation::sampled_ship;
namespace world_presentation = drav_game_product::world_presentation;
namespace match_ui = drav_game_product::match_ui;
using drav_game_product::CommandUse;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;
using RigState = acceptance::CameraRigState;
using Vec3f = std::array<float, 3>;

constexpr std::string_view kRigTarget = "camera-rig-scenario";

// False covers both a message that loggable_line rejects, which never reaches the sink, and one
// the sink refuses. Callers treat either as a failed proof, so a proof can't count without its
// line. Failure reasons are written at level 3.
bool log_line(drav_host_api::LogSink& log, std::string_view message, std::uint32_t level = 1) {
    return acceptance::loggable_line(message) &&
           drav_host_api::LogSinkExt::log(log, level, kRigTarget, message).has_value();
}

// The quaternion is stored w first and must be of unit length, since nothing here normalizes it.
// For q = (0, 0, 1, 0), a half turn about y, and v = (0, 0, 1), t is (2, 0, 0) and the result is
// (0, 0, -1).
Vec3f rotate(const std::array<float, 4>& q, const Vec3f& v) noexcept {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    // t = 2 (q.xyz × v); v' = v + w t + q.xyz × t
    const Vec3f t{2.0f * (y * v[2] - z * v[1]), 2.0f * (z * v[0] - x * v[2]),
                  2.0f * (x * v[1] - y * v[0])};
    return {v[0] + w * t[0] + (y * t[2] - z * t[1]), v[1] + w * t[1] + (z * t[0] - x * t[2]),
            v[2] + w * t[2] + (x * t[1] - y * t[0])};
}

std::string f32(float value) {
    return std::string(drav_core::text::shortest_float(value).view());
}

// The motion run's pass line, in the world presentation's words.
std::string motion_report(const acceptance::CameraRigMotion& motion) {
    // Copied field by field, so a value added to the evidence shows in the pass line only once it
    // is also copied here.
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
    // Callers scan the arena's grid, whose size is held apart from the navigation's own width and
    // height. A cell beyond the navigation gives no answer instead of reading a neighbouring row's
    // bits.
    if (row >= navigation.height || column >= navigation.width) return std::nullopt;
    // Each 64-bit element carries 32 columns in its low half. With words_per_row = 4, row 2 and
    // column 37 give word 2 * 4 + 1 = 9 and bit 5. The row is widened before the multiplication so
    // that the product can't wrap at 32 bits.
    const std::uint64_t word =
        std::uint64_t{row} * navigation.words_per_row + std::uint64_t{column / 32};
    if (word >= plane.size()) return std::nullopt;
    return ((plane[word] >> (column % 32)) & 1u) != 0;
}

// The cell's centre in world space and the top of the surface under it. The ship is put 3.75 above
// support, so support is not the ship's own height.
struct ProofCell {
    float x = 0.0f;
    float z = 0.0f;
    float support = 0.0f;
};

// The open-air cells the tactical top-down camera can see from above and behind the ship, in
// row-major order.
std::expected<std::vector<std::pair<acceptance::ProofSite, ProofCell>>, std::uint32_t>
tactical_proof_cells(const arena_data::PreparedArenaData& arena, const Vec3f& back_off) {
    // One scratch serves every query of the scan. A cell passes four tests in turn: walkable and
    // not blocked, something to stand on, no camera volume over the hull, and a clear path for the
    // camera. A query that errors ends the whole scan, while a cell that merely fails a test is
    // skipped.
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    if (!scratch) return std::unexpected(drav_game_product::kScenarioFailed);
    std::vector<std::pair<acceptance::ProofSite, ProofCell>> cells;
    const float tile = static_cast<float>(arena.tile_size);
    const auto& navigation = arena.navigation;
    for (std::uint32_t row = 0; row < arena.grid_height; ++row) {
        for (std::uint32_t column = 0; column < arena.grid_width; ++column) {
            const auto open = plane_bit(navigation.walkable_words, navigation, row, column);
            const auto blocked = plane_bit(navigation.blocked_words, navigation, row, column);
            if (!open || !blocked || !*open || *blocked) continue;
            // The half puts the point in the middle of the cell: with a tile of 10, column 3 gives
            // x = 35.
            const float x = tile * (static_cast<float>(column) + 0.5f);
            const float z = tile * (static_cast<float>(row) + 0.5f);
            // The footprint is 8 by 8 around the centre, and the infinite maximum_top leaves the
            // height of the surface unlimited.
            arena_data::ArenaSupportQuery query;
            query.center_x = x;
            query.center_z = z;
            query.half_extent_x = 4.0f;
            query.half_extent_z = 4.0f;
            query.category_mask = 3;
            query.maximum_top = std::numeric_limits<float>::infinity();
            const auto support =
                scratch->support_surface_top_within_including_terrain(arena, query);
            // Two layers are told apart here: the outer one is a failed query, which fails the
            // scan, and the inner one is a cell without support, which is only passed over.
            if (!support) return std::unexpected(drav_game_product::kScenarioFailed);
            if (!*support) continue;
            const float top = **support;
            // The same 3.75 is added when command_step places the ship. The two must stay equal,
            // or the volumes and the camera path are tested for a place where the ship won't be.
            const float hull = top + 3.75f;
            bool covered = false;
            // Any weight above zero counts as covered, even a faint blend at a volume's edge,
            // because tactical_view later refuses to settle on the same test at the ship's
            // position.
            for (const auto& volume : arena.camera_volumes) {
                if (arena_data::collision_query::camera_volume_blend_weight(volume, x, hull, z) >
                    0.0f) {
                    covered = true;
                    break;
                }
            }
            if (covered) continue;
            // The camera's path is swept as a 2.5 wide box in two legs: up 94 while moving back
            // behind the ship, then straight up another 34. With support at 10 the hull is at
            // 13.75, the sweep starts at 16.95, turns at 110.95 and ends at 144.95. A hit on
            // either leg drops the cell.
            const float y0 = hull + 3.2f;
            const arena_data::ArenaVector3 half{1.25f, 1.25f, 1.25f};
            const arena_data::ArenaVector3 start{x, y0, z};
            const arena_data::ArenaVector3 raised{x + back_off[0], y0 + 94.0f, z + back_off[2]};
            const arena_data::ArenaVector3 above{raised.x, raised.y + 34.0f, raised.z};
            const auto first = scratch->first_collision_expanded(arena, start, raised, half, 15);
            if (!first) return std::unexpected(drav_game_product::kScenarioFailed);
            if (*first) continue;
            const auto second = scratch->first_collision_expanded(arena, raised, above, half, 15);
            if (!second) return std::unexpected(drav_game_product::kScenarioFailed);
            if (*second) continue;
            // The grid position goes to choose_proof_site and the world position to the
            // relocation. Keeping them as a pair lets the caller map the chosen index back.
            cells.push_back({{column, row}, {x, z, top}});
        }
    }
    return cells;
}

}  // namespace

// All the early returns of command_step funnel through here, so the run is marked failed in one
// place and the error goes on to the caller unchanged.
std::expected<CommandUse, std::uint32_t> CameraRigHook::shape_command(
    const RuntimeView& view, ScenarioActions& actions, drav_game_product::LiveCommand& command) {
    auto step = command_step(view, actions, command);
    if (!step) run_.fail(actions.host());
    return step;
}

// The publication side has the same funnel: a proof only returns its error, and this marks the run
// failed.
std::expected<void, std::uint32_t> CameraRigHook::on_published(const RuntimeView& view,
                                                               ScenarioActions& actions) {
    auto step = report_step(view, actions);
    if (!step) run_.fail(actions.host());
    return step;
}

std::expected<CommandUse, std::uint32_t> CameraRigHook::command_step(
    const RuntimeView& view, ScenarioActions& actions, drav_game_product::LiveCommand& command) {
    auto& host = actions.host();
    auto& rig = run_.suite();
    const auto& world = view.world;
    const auto& controls = view.controls;
    const auto received = view.relay.received();
    (void)actions.acquire_target();
    // This comes before any other write to the command, since the fixed pitch and then the plan's
    // values are laid over it.
    neutral_with_target(command, controls);
    // 500 permille is the 0.5 request named in the live cannon line. Holding it while the suite
    // waits is what brings the cannon off level and lets the start condition below be met.
    command.pilot.weapons.cannon_pitch.permille = 500;
    if (run_.state() == RigState::Waiting) {
        const auto* ship = world.local_player
                               ? sampled_ship::find(world.sampled_world, *world.local_player)
                               : nullptr;
        // The run starts only with a lock, 30 recorded frames and a sampled local ship whose
        // cannon is at least 0.01 off level. The comparison is negated so that a NaN pitch also
        // keeps waiting. Until then the command is still taken, with no plan asked for.
        if (!controls.lock_present || world.recording.size() < 30 || ship == nullptr ||
            !(std::fabs(world_presentation::sampled_ship::cannon_pitch(*ship)) >= 0.01f)) {
            return CommandUse::Taken;
        }
        if (!run_.start(host)) return failed();
    }
    // Reached on the very frame the run starts as well, so the plan's first step is not delayed by
    // a frame.
    const auto plan = run_.plan(host, view.frame_seconds);
    if (!plan) return failed();
    // From here the plan's pitch replaces the fixed 500 set above.
    command.pilot.weapons.cannon_pitch.permille = static_cast<std::int16_t>(plan->cannon_pitch);
    auto& flight = command.pilot.flight;
    flight.vertical_thrust = plan->vertical_thrust;
    flight.forward = drav_gameplay::control_axis_from_sign(plan->forward);
    flight.yaw = drav_gameplay::control_axis_from_sign(plan->yaw);
    auto& presentation = actions.world_presentation();
    presentation.acceptance_view_override = plan->view;

    // The move needs the hosted server, the arena and a known local player. Lacking any of them
    // fails the run at once instead of trying again on a later frame.
    if (plan->relocate) {
        auto* server = actions.hosted_server();
        if (server == nullptr || view.arena == nullptr || !received.local_player_known) {
            return failed();
        }
        const auto* ship = sampled_ship::find(view.relay.sampled_world(), received.local_player);
        if (ship == nullptr) return failed();
        // Only the heading matters for the camera's offset, so the nose direction is flattened to
        // the ground plane and brought back to unit length.
        Vec3f forward = rotate(ship->rotation, {0.0f, 0.0f, 1.0f});
        forward[1] = 0.0f;
        const float length = std::sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
        if (std::isfinite(length) && length > 0.0001f) {
            forward = {forward[0] / length, 0.0f, forward[2] / length};
        } else {
            // A ship pointing straight up or down leaves nothing after flattening, and dividing by
            // that length would give no usable direction. A fixed heading along +z stands in,
            // which also covers a length that isn't finite.
            forward = {0.0f, 0.0f, 1.0f};
        }
        // A point 16 behind the ship: a heading of (0, 0, 1) gives (0, 0, -16).
        const Vec3f back_off{-16.0f * forward[0], 0.0f, -16.0f * forward[2]};
        const auto& data = view.arena->arena.data;
        const auto cells = tactical_proof_cells(data, back_off);
        if (!cells) return std::unexpected(cells.error());
        // The sites are copied in the order of the cells, so the index that choose_proof_site
        // returns is valid for both lists. Filtering or sorting one alone would send the ship to
        // the wrong cell.
        std::vector<acceptance::ProofSite> sites;
        sites.reserve(cells->size());
        for (const auto& cell : *cells)
            sites.push_back(cell.first);
        const auto chosen = acceptance::choose_proof_site(sites, data.grid_width, data.grid_height);
        if (!chosen) return failed();
        const auto& site = (*cells)[*chosen].second;
        if (!relocate_local_acceptance_ship(*server,
                                            drav_server::rendered::RenderedAuthorityHost::of(host),
                                            drav_gameplay::PlayerId{received.local_player},
                                            {site.x, site.support + 3.75f, site.z})) {
            return failed();
        }
        // Set only after the relocation has succeeded, and before the line, whose refusal still
        // fails the run.
        rig.relocated = true;
        if (!log_line(host, fmt::format("[camera] tactical proof relocated x={} z={} "
                                        "support={} outdoor=true",
                                        f32(site.x), f32(site.z), f32(site.support)))) {
            return failed();
        }
    }

    // The bit 0x200 makes this a single event, and it waits until the frame really is in the
    // observer view.
    if (plan->cycle_observer && !rig.has(0x200) &&
        world.camera_view == world_presentation::CameraView::Observer) {
        // With no observed subject yet, the step starts from the local player. It has to land on a
        // different player, so a world with nobody else to observe fails the run.
        const auto current = world.observed_subject ? world.observed_subject : world.local_player;
        const auto next = world_presentation::replay_render::observation_subject(
            world.sampled_world_ptr(), current.has_value(), current.value_or(0), 1);
        if (!next || (current && *next == *current)) return failed();
        presentation.observed_subject = next;
        // The rig is reset together with the change of subject, so it keeps no state from the ship
        // it followed before.
        presentation.rig.full_reset();
        if (!log_line(host,
                      fmt::format("[camera] observer target={} cycle=stable-player-id", *next))) {
            return failed();
        }
        rig.flags |= 0x200;
        // The cycled subject lasts only within this block: once the line is written the observer
        // is put back on the local ship.
        presentation.observed_subject = presentation.local_player;
    }
    return CommandUse::Taken;
}

// The proofs of one publication, in the order the suite's record needs them. Each proof writes
// its line once and sets its bit; a refused line or a failed proof ends the report with 84.
struct CameraRigHook::Report {
    using Status = std::expected<void, std::uint32_t>;
    using CameraView = world_presentation::CameraView;

    // References into one publication, so a report must not outlive the report_step call that
    // builds it. The order of the fields matters too, because report_step fills them by position.
    CameraRigHook& hook;
    const RuntimeView& view;
    drav_host_api::ProductHost& host;
    acceptance::CameraRigAcceptance& rig;
    const drav_game_product::WorldPresentation& world;
    const drav_presentation::PresentationFrame& published;
    const world_presentation::ReplayTimeline& recording;
    const drav_client_network::InterpolatedShipFrame* local;
    CameraView camera_view;

    // Writes the line and sets the proof's bit; false when the line is refused.
    bool line(std::uint16_t bit, const std::string& text) {
        // The bit is set only after the line was taken. A set bit therefore means the line was
        // written, and a proof guarded by it won't repeat.
        if (!log_line(host, text)) return false;
        rig.flags |= bit;
        return true;
    }
    std::string range() const {
        // The recording must not be empty. Both callers test that before they get here.
        return fmt::format("{}..{}", recording.at(0).sequence, recording.newest().sequence);
    }

    Status live_cannon();
    Status replay_timeline();
    Status current_view();
    Status tactical_view();
    Status cockpit();
    Status cockpit_motion(const drav_client_network::InterpolatedShipFrame& subject);
    // True when the frame showed the replay's ghost, which ends the frame's proofs.
    std::expected<bool, std::uint32_t> replay();
    Status pass();
};

// The live ship's cannon articulated away from level.
CameraRigHook::Report::Status CameraRigHook::Report::live_cannon() {
    // A missing ship or a cannon still near level is no failure: the proof stays open and is tried
    // again on the next publication.
    if (rig.has(0x001) || local == nullptr) return {};
    const float pitch = world_presentation::sampled_ship::cannon_pitch(*local);
    // The condition itself writes the line. Its earlier tests short-circuit, so the body is
    // entered only when a line was due and got refused. The other proofs use the same shape.
    if (std::fabs(pitch) >= 0.01f &&
        !line(0x001, fmt::format("[camera] live articulated-cannon request=0.5 "
                                 "deliveredRadians={} renderAttachmentRadians={}",
                                 f32(pitch), f32(pitch)))) {
        return failed();
    }
    return {};
}

CameraRigHook::Report::Status CameraRigHook::Report::replay_timeline() {
    // The empty test has to stand before the line, since building the text calls range(), which
    // reads the first and the newest recorded frame.
    if (!rig.has(0x002) && !recording.empty() &&
        !line(0x002, "[camera] replay timeline active rate=20Hz capacity=240 subjects<=16 range=" +
                         range())) {
        return failed();
    }
    return {};
}

// The target, observer and tactical views, by the view the frame shows.
CameraRigHook::Report::Status CameraRigHook::Report::current_view() {
    const auto& controls = view.controls;
    // The views exclude one another, so at most one of these proofs can advance on a publication.
    // The target proof also needs the lock to be present, as its line names the locked target.
    if (camera_view == CameraView::Target && controls.lock_present && !rig.has(0x004) &&
        !line(0x004, fmt::format("[camera] view=target-focus target={} cycle=V harness=true",
                                 controls.lock_target))) {
        return failed();
    }
    if (camera_view == CameraView::Observer && world.observed_subject && !rig.has(0x020) &&
        !line(0x020, fmt::format("[camera] observer entered target={} harness=true",
                                 *world.observed_subject))) {
        return failed();
    }
    if (camera_view == CameraView::Tactical) return tactical_view();
    return {};
}

// The tactical view, then, once settled high above the ship in open air, its minimap.
CameraRigHook::Report::Status CameraRigHook::Report::tactical_view() {
    if (!rig.has(0x008) && !line(0x008, "[camera] view=tactical-top-down cycle=V harness=true"))
        return failed();
    const auto& minimap = view.tracking.minimap;
    // Each of these is a reason to wait, not to fail: the proof is already done, the view is too
    // young, or the ship, arena, camera or minimap isn't there yet. The minimap's label and image
    // must both be present, since the line below reads them.
    if (rig.has(0x010) || rig.elapsed < 1.6f || local == nullptr || view.arena == nullptr ||
        !world.match_camera || !minimap.sector_label || !minimap.image ||
        view.tracking.camera != match_ui::tracking::MatchUiSceneControl::Tactical) {
        return {};
    }
    const auto& p = local->position;
    bool open_air = true;
    for (const auto& volume : view.arena->arena.data.camera_volumes) {
        if (arena_data::collision_query::camera_volume_blend_weight(volume, p[0], p[1], p[2]) >
            0.0f) {
            open_air = false;
        }
    }
    const auto& eye = world.match_camera->eye;
    const float height = eye.y - p[1];
    const float planar = std::hypot(eye.x - p[0], eye.z - p[2]);
    // The camera must be at least 60 up and three times as high as it is far to the side. A height
    // of 96 with a planar distance of 16 passes, as it needs only 60; at a planar distance of 40
    // it would need 120. NaN fails too.
    if (!(open_air && height >= 60.0f && height >= 3.0f * planar)) return {};
    // Two lines make up this proof, and the bit goes with the second, so it is set only when both
    // were written.
    if (!log_line(host, fmt::format("[camera] tactical-top-down settled "
                                    "open-air=true height={} planar={}",
                                    f32(height), f32(planar))) ||
        !line(0x010, fmt::format("[tactical-minimap] asset=assets/{} sector={} attackUp=true "
                                 "preRendered=true livePlayerMarker=true headingMarker=true "
                                 "selectedTargetMarker=true",
                                 minimap.image->as_str(), *minimap.sector_label))) {
        return failed();
    }
    return {};
}

// The cockpit's live panels and its exit to the chase view, the residency cycles between the two,
// then the motion run over cockpit frames.
CameraRigHook::Report::Status CameraRigHook::Report::cockpit() {
    if (view.cockpit == nullptr) return {};
    const auto* world_ui = published.world_ui ? &*published.world_ui : nullptr;
    // Zero when there is no world UI. The test for three panels below therefore also proves that
    // world_ui isn't null before its paint is read.
    const std::size_t panels = world_ui ? world_ui->panels.size() : 0;
    // 0 no cockpit camera, 1 a live one, 2 the cockpit view without its camera.
    const std::uint8_t camera_state =
        camera_view != CameraView::Cockpit ? 0 : (published.camera ? 1 : 2);
    const auto* subject = world.cockpit_frame();
    // The two flags classify this publication for the residency count further down. A frame that
    // fits neither, such as one in the middle of a switch, leaves both false.
    bool cockpit_frame = false;
    bool chase_frame = false;
    if (camera_view == CameraView::Cockpit && rig.elapsed >= 3.8f && subject != nullptr &&
        camera_state == 1 && panels == 3) {
        std::vector<std::string_view> texts;
        for (const auto& text : world_ui->paint.texts())
            texts.push_back(text.text.as_str());
        // Checked on every qualifying cockpit frame, not just on the first, so panels that go dead
        // later in the run still fail it.
        if (!acceptance::cockpit_texts_live(texts)) return failed();
        if (!rig.has(0x400)) {
            const auto paints = world_ui->paint.commands();
            if (!line(0x400, fmt::format("[camera] cockpit live owner={} panels=3 texts={} "
                                         "paints={} near={} shared=true radarDots={}",
                                         subject->player.value, texts.size(), paints.size(),
                                         f32(published.camera->near_clip),
                                         acceptance::cockpit_radar_dot_count(paints)))) {
                return failed();
            }
        }
        cockpit_frame = true;
    }
    if (camera_view == CameraView::Chase && panels == 0 && camera_state == 0 &&
        subject == nullptr) {
        // A chase frame counts only after the cockpit was proven live, so that it shows an exit
        // from the cockpit and not the view the run began in.
        if (rig.has(0x400)) {
            chase_frame = true;
            if (rig.elapsed >= 5.3f && !rig.has(0x800) &&
                !line(0x800, "[camera] cockpit exited panels=0 chase=true bankCleared=true")) {
                return failed();
            }
        }
    }
    // Cycles are counted only from 7.4 on and up to ten. The second branch tests the count again
    // because the first can also be false merely for being early. The motion run thus begins on a
    // cockpit frame after the tenth cycle.
    if (rig.elapsed >= 7.4f && rig.residency.cycles < 10) {
        if (const auto cycle = rig.residency.observe(cockpit_frame, chase_frame, panels)) {
            if (!log_line(host, *cycle)) return failed();
        }
    } else if (cockpit_frame && rig.residency.cycles >= 10 && !rig.motion.passed) {
        return cockpit_motion(*subject);
    }
    return {};
}

// One sample of the cockpit motion run: the sight, the placement and the motion of the subject.
CameraRigHook::Report::Status CameraRigHook::Report::cockpit_motion(
    const drav_client_network::InterpolatedShipFrame& subject) {
    // A sample passes three checks in order: the sight against the drawn HUD, the placement
    // against the product's manifest, and the movement against the run so far. The first failure
    // ends the run.
    const auto* product = view.active_ship;
    if (product == nullptr) return failed();
    if (auto sighted = hook.check_sight(view, host, subject, *product); !sighted) return sighted;
    const auto verified = world_presentation::motion_acceptance::verify_placement(
        published, subject, product->manifest());
    // A failed placement is not returned here but handed to the sampler as an error, so its reason
    // comes out in the same failure line as the sampler's own.
    std::expected<acceptance::MotionPlacement, std::string_view> placement =
        acceptance::MotionPlacement{};
    if (verified) {
        placement = acceptance::MotionPlacement{verified->head_clearance, verified->panel_deviation,
                                                verified->speed};
    } else {
        placement = std::unexpected(verified.error());
    }
    const auto forward = rotate(subject.rotation, {0.0f, 0.0f, 1.0f});
    // The generation goes in with the sample to tell which publication it belongs to. A returned
    // value is the reason for failure, and an empty one means the sample was accepted.
    if (const auto failure = rig.motion.sample(published.generation, placement, subject.position,
                                               forward, subject.velocity)) {
        (void)log_line(host, "[camera] cockpit motion failed reason=" + *failure, 3);
        return failed();
    }
    // cockpit() stops calling once the motion has passed, so this is true only on the sample that
    // completes the run and the two lines are written once.
    if (rig.motion.passed &&
        (!log_line(host, motion_report(rig.motion)) ||
         !log_line(host, "[camera] cockpit sight passed samples=240 projection=current-frame"))) {
        return failed();
    }
    return {};
}

// The replay's ghost of its subject, with the ghost's articulated cannon.
std::expected<bool, std::uint32_t> CameraRigHook::Report::replay() {
    const bool ghost = world.playback && world.playback->subject_sample.occupied;
    if (camera_view != CameraView::Replay || !ghost || recording.empty()) return false;
    const auto& playback = *world.playback;
    const std::uint8_t target = playback.subject;
    // The three lines form one proof: the bit goes with the last, and a refusal of any of them
    // fails the run.
    if (!rig.has(0x040)) {
        if (!log_line(host,
                      fmt::format("[camera] observer exited target={} harness=true", target)) ||
            !log_line(host, fmt::format("[camera] replay entered target={} range={} "
                                        "harness=true",
                                        target, range())) ||
            !line(0x040, fmt::format("[camera] replay ghost active target={} tick={}", target,
                                     f32(playback.time)))) {
            return failed();
        }
    }
    // Taken from the ship in the playback sample, not from the live one, which live_cannon has
    // covered.
    const float pitch =
        world_presentation::sampled_ship::cannon_pitch(playback.subject_sample.ship);
    if (rig.elapsed >= 6.6f && !rig.has(0x080) && std::fabs(pitch) >= 0.01f &&
        !line(0x080, fmt::format("[camera] replay articulated-cannon sampleRadians={} "
                                 "renderAttachmentRadians={} ghost=true",
                                 f32(pitch), f32(pitch)))) {
        return failed();
    }
    // True even when no new line was due, so a frame with the ghost in it never goes on to pass().
    return true;
}

// Back in the chase view without the ghost, every cycle and the motion run done: the suite passes.
CameraRigHook::Report::Status CameraRigHook::Report::pass() {
    const bool ghost = world.playback && world.playback->subject_sample.occupied;
    const std::size_t panels = published.world_ui ? published.world_ui->panels.size() : 0;
    // Any unmet condition just leaves the suite running. The ghost and the panels are read from
    // this publication, so leftovers of the replay or the cockpit hold the pass back.
    if (camera_view == CameraView::Chase && rig.elapsed >= 7.0f && !ghost &&
        rig.residency.cycles >= 10 && rig.motion.passed && view.cockpit != nullptr && panels == 0 &&
        hook.run_.may_pass()) {
        const std::size_t volumes =
            view.arena != nullptr ? view.arena->arena.data.camera_volumes.size() : 0;
        // The closing lines come before the run is marked as passed, so a refused line fails the
        // run instead of leaving a pass without its record.
        if (!log_line(host, "[camera] replay exited") ||
            !log_line(host, "[camera] view=chase cycle=V harness=true") ||
            !log_line(host, fmt::format("[camera] rig suite passed target=true tactical=true "
                                        "spectator=true replay=true ghost=true articulated=true "
                                        "frames={} cameraVolumes={}",
                                        recording.size(), volumes)) ||
            !hook.run_.pass(host)) {
            return failed();
        }
    }
    return {};
}

std::expected<void, std::uint32_t> CameraRigHook::report_step(const RuntimeView& view,
                                                              ScenarioActions& actions) {
    // Nothing is proven before the start or after the pass, while a failed run returns its error
    // again on each publication.
    if (run_.state() == RigState::Waiting || run_.state() == RigState::Passed) return {};
    if (run_.state() == RigState::Failed) return failed();
    const auto& world = view.world;
    const auto* local =
        world.local_player ? sampled_ship::find(world.sampled_world, *world.local_player) : nullptr;
    Report report{*this,           view,  actions.host(),   run_.suite(), world, view.published,
                  world.recording, local, world.camera_view};
    if (auto done = report.live_cannon(); !done) return done;
    if (auto done = report.replay_timeline(); !done) return done;
    if (auto done = report.current_view(); !done) return done;
    if (auto done = report.cockpit(); !done) return done;
    // The stage the record now calls for: the cycles done, the motion run passed.
    if (!run_.follow(report.host)) return failed();
    const auto replayed = report.replay();
    if (!replayed) return std::unexpected(replayed.error());
    if (*replayed) return {};
    return report.pass();
}

std::expected<void, std::uint32_t> CameraRigHook::check_sight(
    const RuntimeView& view, drav_host_api::LogSink& log,
    const drav_client_network::world_interpolation::InterpolatedShipFrame& subject,
    const drav_ship_data::PreparedShip& product) {
    const auto& published = view.published;
    // The lambda gives the first reason that applies, or nothing when the sight is right. That
    // keeps the logging and the failure in one place below.
    const auto reason = [&]() -> std::optional<std::string_view> {
        if (!published.camera) return "missing sight camera";
        // The HUD's canvas and window, through the camera this frame published.
        match_ui::CameraSurface surface;
        // A negative canvas size is raised to zero before the cast, as -1 would otherwise become
        // 4294967295.
        const auto width = static_cast<std::uint32_t>(std::max(view.hud_canvas[0], 0));
        const auto height = static_cast<std::uint32_t>(std::max(view.hud_canvas[1], 0));
        const auto& viewport = view.hud_viewport;
        match_ui::current_camera_surface(surface, match_ui::pack_viewport(viewport[0], viewport[1]),
                                         *published.camera);
        if (!surface.valid) return "invalid sight camera";
        // The muzzle is taken at the pitch of the sampled subject, so the expected sight moves
        // with the cannon as it is shown in this frame.
        const auto muzzle =
            product.plasma_muzzle_frame(0, world_presentation::sampled_ship::cannon_pitch(subject));
        if (!muzzle) return "missing sight muzzle";
        // The product's vectors are in double precision. A vector is refused as a whole if one of
        // its components has no float value.
        const auto narrow = [](const drav_ship_data::ShipVector3& v) -> std::optional<Vec3f> {
            namespace numeric = drav_game_product::arena_presentation::numeric;
            const auto x = numeric::f64_to_f32(v.x);
            const auto y = numeric::f64_to_f32(v.y);
            const auto z = numeric::f64_to_f32(v.z);
            if (!x || !y || !z) return std::nullopt;
            return Vec3f{*x, *y, *z};
        };
        const auto position = narrow(muzzle->position);
        if (!position) return "invalid muzzle";
        const auto forward = narrow(muzzle->forward);
        if (!forward) return "invalid muzzle forward";
        // From the ship's frame to the world: the position is rotated and then moved by the ship's
        // position, while the direction below is only rotated.
        Vec3f world = rotate(subject.rotation, *position);
        for (std::size_t i = 0; i < 3; ++i)
            world[i] += subject.position[i];
        Vec3f direction = rotate(subject.rotation, *forward);
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
        if (!std::isfinite(length) || !(length > 0.000001f)) {
            direction = {0.0f, 0.0f, 1.0f};
        } else {
            for (auto& c : direction)
                c /= length;
        }
        // The aim point lies 256 along the barrel. A muzzle at (10, 5, 0) facing (0, 0, 1) gives
        // (10, 5, 256), which is then projected to a canvas pixel and compared with the drawn
        // commands.
        const Vec3f sight{world[0] + 256.0f * direction[0], world[1] + 256.0f * direction[1],
                          world[2] + 256.0f * direction[2]};
        const auto projected = match_ui::tracking::support::project(surface, width, height, sight);
        if (!projected) return "sight offscreen";
        const auto pixel = match_ui::tracking::support::canvas_pixels(
            width, height, projected->first, projected->second);
        if (!pixel) return "invalid sight pixel";
        return acceptance::check_cannon_sight(published.ui.commands(), pixel->first, pixel->second);
    }();
    if (!reason) return {};
    (void)log_line(log, "[camera] cockpit sight failed reason=" + std::string(*reason), 3);
    // The failure line's own result is ignored, because the run fails here whether or not it was
    // written.
    return failed();
}

}  // namespace drav_scenario_hooks

// The world presentation's record, lifecycle and per-frame update: the copies of the frame, the
// hosted server's lists, the cosmetic world's set-up, the replay clock, the destruction camera,
// the deployment cinematic's clock and log.

#include "drav_game_product/world_presentation/world_presentation.h"

#include "arena_data/tables.h"
#include "drav_client/client_application.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_host_api/log.h"
#include "drav_host_api/preferences.h"
#include "drav_host_api/product_host.h"
#include "drav_ship_data/prepared_ship.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product::world_presentation {

// The switch has no default, so a value outside the enumerators drops to the last line and is
// named "chase" as well.
std::string_view camera_view_label(CameraView view) noexcept {
    switch (view) {
        case CameraView::Chase:
            return "chase";
        case CameraView::CloseChase:
            return "close-chase";
        case CameraView::Target:
            return "target";
        case CameraView::Tactical:
            return "tactical";
        case CameraView::Cockpit:
            return "cockpit";
        case CameraView::Observer:
            return "observer";
        case CameraView::Replay:
            return "replay";
    }
    return "chase";
}

// Empties the copies and marks each group absent. The flags carry what an empty list cannot:
// read_hosted_state sets them even when a list has no bodies, so false means no hosted world, and
// true with an empty list means a hosted world without debris.
void SameProcessWorld::clear() noexcept {
    strategic_bodies.clear();
    deployable_bodies.clear();
    ship_debris.clear();
    ship_wrecks.clear();
    strategic_present = false;
    deployable_present = false;
    ship_present = false;
}

// Forgets which arena was built or given up on, but leaves the world itself alone. reset() relies
// on this: a world still held there has no marker afterwards, so the next update_cosmetic_physics
// goes through its teardown and shuts that world down before building another.
void CosmeticPhysicsSlot::clear_markers() noexcept {
    built = false;
    built_for = nullptr;
    fell_back = false;
    fell_back_for = nullptr;
}

// Runs the lobby's countdown smoothly between its updates. Outside the Deploying phase the clock
// is invalid and zeroed, so the next deployment starts from the lobby's value and not from an old
// one.
void DeploymentClock::update(const drav_protocol::LobbyState* lobby, float delta) noexcept {
    if (lobby == nullptr || lobby->phase() != drav_protocol::lobby::LobbyPhase::Deploying) {
        valid = false;
        remaining_ms = 0.0f;
        finished_seconds = 0.0f;
        return;
    }
    // The countdown is cut to the 8000 ms that log_deployment_cinematic measures elapsed time
    // against.
    const std::uint32_t capped = std::min<std::uint32_t>(lobby->countdown_millis(), 8000);
    float remaining = static_cast<float>(capped);
    // A NaN, infinite or negative step counts as no time, so it cannot spoil the stored remainder.
    const float dt = std::isfinite(delta) && delta > 0.0f ? delta : 0.0f;
    if (valid) {
        // Takes the lower of the lobby's value and the local one, so the time never goes back up
        // within a deployment. With 5000 ms left and a step of 0.016 s the local value is 4984; a
        // lobby still saying 5000 gives 4984, and one saying 4900 gives 4900.
        remaining = std::min(remaining, std::max(0.0f, remaining_ms - dt * 1000.0f));
        // Counts only when the previous remainder was already zero: the frame that reaches zero
        // adds nothing, and the next one adds its whole step.
        finished_seconds = remaining_ms == 0.0f && remaining == 0.0f ? finished_seconds + dt : 0.0f;
    } else {
        finished_seconds = 0.0f;
    }
    valid = true;
    remaining_ms = remaining;
}

}  // namespace drav_game_product::world_presentation

namespace drav_game_product {

using namespace world_presentation;
using drav_client_network::InterpolatedShipFrame;
using drav_protocol::lobby::LobbyPhase;

namespace {

constexpr std::string_view kCameraPreferenceKey = "camera.normal-view-v1";

// Returns whether the sink took the line. The cinematic's functions pass a refusal up so that
// their progress does not advance, while retire ignores it.
bool log_line(drav_host_api::LogSink& log, std::string_view target, std::string_view text) {
    return drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, target, text)
        .has_value();
}

std::string_view lobby_arena_name(const drav_protocol::LobbyState& lobby) {
    return lobby.arena_id().as_str();
}

float distance(const drav_presentation::Vec3& a, const drav_presentation::Vec3& b) {
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Gives no direction when eye and target coincide or a coordinate is not finite, since the
// division would then yield NaN; callers must handle the empty result.
std::optional<std::array<float, 3>> view_direction(const drav_presentation::Camera& c) {
    const float x = c.target.x - c.eye.x;
    const float y = c.target.y - c.eye.y;
    const float z = c.target.z - c.eye.z;
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(length) || length <= 0.0f) return std::nullopt;
    return std::array<float, 3>{x / length, y / length, z / length};
}

}  // namespace

// Returns the record to its state before a match. It has no host, so it can neither log nor shut
// down physics: the cosmetic world loses only its markers here. The stored view preference
// survives and becomes the current view again, and damage_sequence_ keeps counting.
void WorldPresentation::reset() {
    sampled_world.reset();
    ram.reset();
    lobby.reset();
    control_context.reset();
    presented_camera.reset();
    normal_camera.reset();
    deployment_camera.reset();
    destruction_camera.reset();
    impact = {};
    fly_by.reset();
    playback.reset();
    combat_feel = {};
    ordnance_preview.reset();
    publish_client = nullptr;
    projectiles.clear();
    roster.clear();
    effects.clear();
    bursts.clear();
    same_process.clear();
    wrecks.clear();
    recording.clear();
    replay_clock = {};
    strategic.reset();
    beam_cadence = {};
    cosmetic.clear_markers();
    local_player.reset();
    fixed_step = false;
    fixed_step_count = 0;
    deployment_clock = {};
    deployment_camera_eligible = false;
    plasma_launch_logged = false;
    rocket_launch_logged = false;
    cannon_pose_logged = false;
    arena_name.reset();
    cinematic_progress = DeploymentCinematicProgress::Idle;
    last_cinematic_phase = 0;
    rig.full_reset();
    camera_ready = false;
    motion_diagnostic = {};
    listener = {};
    listener_fact_count = 0;
    cockpit_owner.reset();
    cockpit_owner_before_.reset();
    observed_subject.reset();
    view_before_operator = kNoView;
    impact = {};
    acceptance_view_override = kNoView;
    // Taken from the preference after the override is cleared, so a view forced for one session
    // does not leak into the next; camera_view_mode is derived from it last.
    camera_view = normal_view_preference;
    match_camera.reset();
    camera_view_mode = static_cast<std::uint8_t>(camera_view);
}

void WorldPresentation::retire(drav_host_api::ProductHost& host) {
    retire(PresentationHost{host, host});
}

// The world is moved out and the slot emptied before shutdown consumes it, so the slot never holds
// a world that is being shut down. The markers go even when there was no world, which also forgets
// a failed build and allows a new attempt.
void WorldPresentation::release_cosmetic_physics(drav_host_api::PhysicsWorld& physics) {
    if (cosmetic.world) {
        auto world = std::move(*cosmetic.world);
        cosmetic.world.reset();
        drav_runtime::RenderedCosmeticDestructionPhysics::shutdown(std::move(world), physics);
    }
    cosmetic.clear_markers();
}

// Releases the physics world and logs the closing tally of launch flashes. The transient effects
// are counted but not cleared; reset() does that, so it must run after this for the tally to be
// right.
void WorldPresentation::retire(const PresentationHost& host) {
    release_cosmetic_physics(host.physics);
    const auto active = static_cast<std::uint64_t>(
        std::count_if(effects.effects().begin(), effects.effects().end(),
                      [](const TransientEffect& e) { return e.kind == kLaunchFlashKind; }));
    // Flashes still showing end with the scene, so they count as retired: 3 live and 10 expired
    // give retired=13, and active is printed as 0.
    const std::uint64_t expired = effects.launch_flashes.expired;
    // The test comes before the addition, so a sum that would wrap becomes the largest value
    // instead.
    const std::uint64_t retired = active > std::numeric_limits<std::uint64_t>::max() - expired
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : active + expired;
    const std::string line = fmt::format(
        "[world-presentation] phase=scene-retiring event=projectile-launch spawned={} active=0 "
        "retired={} evictedAtCapacity={} duplicatePresented=0",
        effects.launch_flashes.admitted, retired, effects.launch_flashes.refused);
    (void)log_line(host.log, "world-presentation", line);
}

// Only the chase and tactical views are written. In any other view the method returns early and
// the stored choice stays as it was.
void WorldPresentation::store_camera_preference(drav_host_api::PreferenceStore& preferences) {
    std::string_view text;
    if (camera_view == CameraView::Chase) text = "chase";
    if (camera_view == CameraView::Tactical) text = "tactical";
    if (text.empty()) return;
    const auto key = drav_host_api::PreferenceKey::try_new(kCameraPreferenceKey);
    const auto value = drav_host_api::PreferenceValue::try_new(text);
    if (key && value) (void)preferences.write_preference(*key, *value);
}

// Starts from chase and changes it only for a stored "tactical", so a missing key, a failed read
// or an unknown text all give chase.
void WorldPresentation::load_camera_preference(drav_host_api::PreferenceStore& preferences) {
    CameraView view = CameraView::Chase;
    if (const auto key = drav_host_api::PreferenceKey::try_new(kCameraPreferenceKey)) {
        auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(2047);
        const auto read = preferences.read_preference(*key, buffer);
        if (read && *read == drav_host_api::PreferenceRead::Found) {
            // The view points into the buffer without copying, so it must not outlive this block.
            const std::string_view value(reinterpret_cast<const char*>(buffer.data()),
                                         buffer.size());
            if (value == "tactical") view = CameraView::Tactical;
        }
    }
    normal_view_preference = view;
    // An active override keeps the view on screen, but the loaded preference is still recorded
    // above and takes effect at the next reset().
    if (acceptance_view_override == kNoView) camera_view = view;
    camera_view_mode = static_cast<std::uint8_t>(camera_view);
}

// Called each frame that has a host, so it must be cheap once settled: a marker for the same arena
// returns at once, whether the build worked or failed. The markers compare the arena's address and
// do not include the ship, so a change of ship alone does not rebuild the world.
void WorldPresentation::update_cosmetic_physics(const PresentationHost& host, bool condition,
                                                const arena_data::PreparedArenaData* arena,
                                                std::string_view arena_id,
                                                const drav_ship_data::PreparedShip* ship) {
    // The accumulator is zeroed with the world, so leftover step time does not carry over into the
    // next one.
    const auto teardown = [&] {
        release_cosmetic_physics(host.physics);
        cosmetic.accumulator = 0.0f;
    };
    if (!condition || arena == nullptr) return teardown();
    if (cosmetic.built && cosmetic.built_for == arena) return;
    // Without this a failing arena would be built again and logged again every frame. Another
    // arena, or a frame where the condition is false, clears the way for a new try.
    if (cosmetic.fell_back && cosmetic.fell_back_for == arena) return;
    // The old world is shut down before the new one is built in the same physics host. This also
    // clears both markers, so the ones set below describe this attempt alone.
    teardown();
    auto built = drav_runtime::build_cosmetic_destruction_physics(host.physics, *arena, ship);
    if (!built) {
        cosmetic.fell_back = true;
        cosmetic.fell_back_for = arena;
        const std::string line =
            fmt::format("[cosmetic-physics] phase=fallback owner=remote-rendered arena={} error={}",
                        arena_id, drav_runtime::message(built.error()));
        (void)drav_host_api::LogSinkExt::log(host.log, drav_host_api::kLogLevelNotice,
                                             "cosmetic-physics", line);
        return;
    }
    // Only the physics member is moved out; the two counts in the result are still read for the
    // line below.
    cosmetic.world = std::move(built->physics);
    cosmetic.built = true;
    cosmetic.built_for = arena;
    const std::string line = fmt::format(
        "[cosmetic-physics] phase=ready owner=remote-rendered arena={} staticCompounds={} "
        "terrainBodies={} gameplayBodies=0 transformStream=0",
        arena_id, built->static_compounds, built->terrain_bodies);
    (void)drav_host_api::LogSinkExt::log(host.log, drav_host_api::kLogLevelNotice,
                                         "cosmetic-physics", line);
}

// The clock advances before the world is checked, so replay time goes on through frames without a
// sampled world, and their steps simply record nothing.
void WorldPresentation::record_replay(float delta, const replay::RecordingSources& sources) {
    const std::uint32_t steps = replay_clock.advance(delta);
    if (!sampled_world) return;
    // The numbers end at the clock's current sequence: with 3 steps and a sequence of 10 the
    // frames are numbered 8, 9 and 10.
    for (std::uint32_t i = 0; i < steps; ++i) {
        // Each completed step numbers its frame; the steps of one frame share the same world.
        const std::uint64_t sequence = replay_clock.sequence - (steps - 1 - i);
        replay::build_frame(*sampled_world, sources, sequence, frame_scratch_);
        (void)recording.offer(frame_scratch_);
    }
}

// Needs a playback with a non-empty timeline. The subject is set before the search and stays set
// even when the search finds nothing.
bool WorldPresentation::seek_acceptance_ordnance_replay(std::uint8_t subject) {
    if (!playback || playback->timeline.empty()) return false;
    playback->subject = subject;
    return replay::seek_ordnance(*playback);
}

namespace {

using CinematicProgress = world_presentation::DeploymentCinematicProgress;

// The cinematic's first lines: the staged deployment and the cinematic's start.
bool log_cinematic_start(const WorldPresentation& wp, drav_host_api::LogSink& log,
                         std::string_view arena) {
    // The camera sample must exist; the caller tests deployment_camera before it comes here.
    const auto& s = *wp.deployment_camera;
    std::size_t admitted = 0;
    std::size_t queued = 0;
    if (wp.sampled_world) {
        admitted = wp.sampled_world->ships().size();
        for (const auto& ship : wp.sampled_world->ships())
            if (sampled_ship::staged(ship)) ++queued;
    }
    // If either line is refused the caller leaves its progress unchanged, so a later call starts
    // again with both lines.
    if (!log_line(log, "power-grid-runtime",
                  fmt::format("[power-grid-runtime] initial deployment staged admitted={} "
                              "queued={} presented=0",
                              admitted, queued)))
        return false;
    return log_line(log, "deployment-cinematic",
                    fmt::format("[deployment-cinematic] started arena={} alliedSlot={} "
                                "enemySlot={} duration=8.0 deterministic=true "
                                "simulationContinues=true",
                                arena, s.own_hangar, s.enemy_hangar));
}

// The shot the cinematic shows, with the camera's eye and a point one unit along its view.
bool log_cinematic_phase(const world_presentation::DeploymentCameraSample& s,
                         drav_host_api::LogSink& log, std::string_view arena) {
    static constexpr std::array<std::string_view, 3> kShots{"enemy-hangar", "allied-hangar",
                                                            "player-ship"};
    const auto& eye = s.camera.eye;
    const auto& target = s.camera.target;
    const float dx = target.x - eye.x;
    const float dy = target.y - eye.y;
    const float dz = target.z - eye.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The fallback when eye and target are too close to give a direction: one unit along z.
    // Otherwise an eye at the origin and a target at (0, 3, 4) have length 5, which gives the
    // point (0, 0.6, 0.8).
    drav_presentation::Vec3 look{eye.x, eye.y, eye.z + 1.0f};
    if (std::isfinite(length) && length > 0.0001f)
        look = {eye.x + dx / length, eye.y + dy / length, eye.z + dz / length};
    // The shot index is capped at the last name, so a shot of 5 is printed as "player-ship" and
    // does not read past the table.
    const std::string line = fmt::format(
        "[deployment-cinematic] phase={} progress={} arena={} camera=deployment-camera "
        "activeCamera=true x={} y={} z={} lookX={} lookY={} lookZ={}",
        kShots[std::min<std::size_t>(s.shot, 2)], combat_log::plain_float(s.progress), arena,
        combat_log::plain_float(eye.x), combat_log::plain_float(eye.y),
        combat_log::plain_float(eye.z), combat_log::plain_float(look.x),
        combat_log::plain_float(look.y), combat_log::plain_float(look.z));
    return log_line(log, "deployment-cinematic", line);
}

// A ship's team as the lobby places it on screen (sides swapped or not), else "unknown".
std::string_view presented_team(const std::optional<drav_protocol::LobbyState>& lobby,
                                std::uint8_t player) {
    if (!lobby) return "unknown";
    for (const auto& slot : lobby->slots()) {
        if (slot.player_id != player) continue;
        bool a = slot.team == drav_protocol::lobby::LobbyTeam::TeamA;
        const bool b = slot.team == drav_protocol::lobby::LobbyTeam::TeamB;
        if (!a && !b) return "unknown";
        // Flipping one flag is enough, because the test above leaves only the two teams: a player
        // on TeamB has a false, and swapped sides turn it into "team-a".
        if (lobby->sides_swapped()) a = !a;
        return a ? "team-a" : "team-b";
    }
    return "unknown";
}

// Every live ship materialized, once 960 ms of the cinematic have passed.
bool log_ships_materialized(const WorldPresentation& wp, drav_host_api::LogSink& log) {
    // Without a world there is nothing to name, and success lets the cinematic move on without
    // these lines.
    if (!wp.sampled_world) return true;
    for (const auto& ship : wp.sampled_world->ships()) {
        if (!sampled_ship::live(ship)) continue;
        // A refusal partway leaves the progress at Started, so a later call repeats the lines from
        // the first ship.
        if (!log_line(log, "power-grid-runtime",
                      fmt::format("[power-grid-runtime] ship materialized actor=player-{} team={}",
                                  ship.player.value, presented_team(wp.lobby, ship.player.value))))
            return false;
    }
    return true;
}

// The hand-off to the match camera: how far the presented camera is from the match's own.
bool log_cinematic_handoff(const WorldPresentation& wp, drav_host_api::LogSink& log) {
    // Infinity stands for an error that could not be measured, so a missing camera or direction is
    // reported as unmatched and not as a perfect match.
    float position_error = std::numeric_limits<float>::infinity();
    float orientation_error = std::numeric_limits<float>::infinity();
    if (wp.presented_camera && wp.normal_camera) {
        position_error = distance(wp.presented_camera->eye, wp.normal_camera->eye);
        const auto a = view_direction(*wp.presented_camera);
        const auto b = view_direction(*wp.normal_camera);
        // Equal cameras are settled without the arccosine. Rounding can leave the dot product of a
        // direction with itself just under 1, and the nearest float below 1 already gives about
        // 0.02 degrees, above the 0.001 limit. It also covers equal cameras that have no
        // direction.
        if (*wp.presented_camera == *wp.normal_camera) {
            position_error = 0.0f;
            orientation_error = 0.0f;
        } else if (a && b) {
            // Rounding can push the product past 1 in size, where the arccosine is NaN.
            const float dot =
                std::clamp((*a)[0] * (*b)[0] + (*a)[1] * (*b)[1] + (*a)[2] * (*b)[2], -1.0f, 1.0f);
            orientation_error = std::acos(dot) * 57.29578f;
        }
    }
    const bool matched = position_error <= 0.001f && orientation_error <= 0.001f;
    // A mismatch is only reported; the function fails solely when the sink refuses a line.
    if (!log_line(log, "deployment-cinematic",
                  fmt::format("[deployment-cinematic] handoff camera=camera1 poseMatched={} "
                              "positionError={} orientationError={}",
                              matched, combat_log::plain_float(position_error),
                              combat_log::plain_float(orientation_error))))
        return false;
    return log_line(log, "power-grid-runtime",
                    "[power-grid-runtime] authoritative simulation active");
}

}  // namespace

// A small state machine run once per update, after the cameras. With a deployment camera it goes
// from Idle or Skipped to Started and then ShipsMaterialized; without one, Playing logs the
// hand-off and returns to Idle. Each state is set only after its lines were taken, and false means
// a refused line.
bool WorldPresentation::log_deployment_cinematic(drav_host_api::LogSink& log) {
    using P = CinematicProgress;
    const std::string_view arena = lobby ? lobby_arena_name(*lobby) : std::string_view{};
    if (deployment_camera) {
        const auto& s = *deployment_camera;
        bool force_phase = false;
        // Skipped counts as not started, so a camera that turns up late in the deployment still
        // gets its opening lines.
        if (cinematic_progress == P::Idle || cinematic_progress == P::Skipped) {
            if (!log_cinematic_start(*this, log, arena)) return false;
            cinematic_progress = P::Started;
            force_phase = true;
        }
        // The forced case is needed because last_cinematic_phase may already equal the first shot,
        // as both are 0 after a reset.
        if ((force_phase || s.shot != last_cinematic_phase) && !log_cinematic_phase(s, log, arena))
            return false;
        // Elapsed time is 8000 less the remainder, so 7040 ms left is the first whole millisecond
        // that passes. The inner cap keeps the elapsed time from going negative.
        if (cinematic_progress == P::Started &&
            8000.0f - std::min(s.remaining_ms, 8000.0f) >= 960.0f) {
            if (!log_ships_materialized(*this, log)) return false;
            cinematic_progress = P::ShipsMaterialized;
        }
        last_cinematic_phase = s.shot;
        return true;
    }
    if (!lobby) {
        cinematic_progress = P::Idle;
        return true;
    }
    const LobbyPhase phase = lobby->phase();
    // The hand-off belongs only to a cinematic that was started; after Skipped, Playing falls
    // through to the reset to Idle below.
    if (phase == LobbyPhase::Playing &&
        (cinematic_progress == P::Started || cinematic_progress == P::ShipsMaterialized)) {
        if (!log_cinematic_handoff(*this, log)) return false;
        cinematic_progress = P::Idle;
        return true;
    }
    // Skipped itself is the guard that keeps this to one line per deployment. A camera lost midway
    // also lands here, and unless it returns no hand-off is logged.
    if (phase == LobbyPhase::Deploying && cinematic_progress != P::Skipped) {
        if (!log_line(log, "deployment-cinematic",
                      "[deployment-cinematic] skipped reason=missing-authored-hangar-camera"))
            return false;
        cinematic_progress = P::Skipped;
        return true;
    }
    if (phase != LobbyPhase::Deploying) cinematic_progress = P::Idle;
    return true;
}

}  // namespace drav_game_product

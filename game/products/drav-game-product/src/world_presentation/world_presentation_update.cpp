// WorldPresentation::update in its steps.

#include "arena_data/tables.h"
#include "drav_client/client_application.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/snapshot.h"
#include "drav_ship_data/prepared_ship.h"

#include "drav_host_api/presentation_surface.h"

#include <algorithm>
#include <cmath>

namespace drav_game_product {

using namespace world_presentation;
using drav_client_network::InterpolatedShipFrame;
using drav_protocol::lobby::LobbyPhase;

namespace {

// Accepts exactly well-formed UTF-8: the lead byte gives the number of continuation bytes and the
// first bits, and each continuation byte adds six more. The bytes C3 A9 give 3 shifted by six plus
// 0x29, which is 0xE9. An empty text is valid.
bool valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // The last byte of the sequence sits at i + extra, so a text that ends inside a character
        // is rejected before any byte past its end is read.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            // A continuation byte must have the top bits 10.
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Rejects values written in more bytes than they need, those above 0x10FFFF, and the
        // surrogate range. C0 80, for example, decodes to 0, which is below 0x80 and so too small
        // for two bytes.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

// Runs every frame, and the capacity of projectiles stands for all the lists: once it has its room
// the method returns. It must therefore come before anything fills that list, as read_inputs
// ensures, and a later clear() does not undo the reservation.
void WorldPresentation::reserve_storage() {
    // Every list reaches its bound at most once; taking the room up front keeps later frames
    // free of allocations.
    if (projectiles.capacity() >= 196) return;
    projectiles.reserve(196);
    roster.reserve(24);
    effects.effects().reserve(kMaxTransientEffects);
    bursts.reserve(kMaxCollapseBursts + 1);
    wrecks.reserve(25);
    same_process.strategic_bodies.reserve(SameProcessWorld::kStrategicBodies);
    same_process.deployable_bodies.reserve(SameProcessWorld::kDeployableBodies);
    same_process.ship_debris.reserve(SameProcessWorld::kShipDebrisBodies);
    same_process.ship_wrecks.reserve(SameProcessWorld::kShipWrecks);
    explosion_scratch_.reserve(2 * kStrategicSockets + 2 + kStrategicDeployables);
    request_scratch_.reserve(24);
}

// One frame's update over the relay's frame, in the order its parts depend on each other: what
// the relay and the hosted server hold, the cosmetic world, the recording and the combat
// effects, then the cameras and what they leave for the effects, the logs and the next frame.
struct WorldPresentation::UpdatePass {
    // The fields up to host are filled by position in update_frame, so their order must match the
    // braces there. The references live for one frame only.
    WorldPresentation& w;
    const WorldPresentationInputs& inputs;
    const RelayFrameView& relay;
    CombatIntake& intake;
    // May be null. The pass then still reads the frame and moves the cameras, but leaves out
    // physics, combat effects, preferences and host logging.
    const PresentationHost* host;
    // The client's installed ship, once its catalogue is ready.
    const drav_ship_data::PreparedShip* installed = nullptr;
    // Set by the presence of the client's ship view and not by the ship pointer.
    // update_cosmetic_world fills it, so the steps that read it must run later.
    bool catalogue_ready = false;

    Status run();
    void read_inputs();
    void read_arena_name();
    void read_hosted_state();
    void read_lobby();
    void read_local_player();
    void update_cosmetic_world();
    void record_replay();
    Status advance_combat_effects();
    void follow_destruction_camera();
    CameraInputs camera_inputs() const;
    void read_local_damage(CameraInputs& camera) const;
    void admit_impact_cue();
    void remember_view(bool view_switched);
    Status run_diagnostics();
};

// The steps depend on their order: each reads what earlier ones left in w. An error returns at
// once, and the remaining steps, among them storing the match camera and the view mode, do not
// happen that frame.
WorldPresentation::Status WorldPresentation::UpdatePass::run() {
    read_inputs();
    read_arena_name();
    // The world is copied, so it outlasts the relay's frame and read_hosted_state can replace
    // ships in it; that step must follow this one or its ships would be overwritten.
    if (relay.sampled_world != nullptr) {
        w.sampled_world = *relay.sampled_world;
    } else {
        w.sampled_world.reset();
    }
    read_hosted_state();
    w.projectiles.clear();
    // Projectiles of kind 2 are left out here, and so are missing from the replay too, which
    // records from this list.
    for (const auto& p : relay.projectiles)
        if (p.kind != 2) w.projectiles.push_back(p);
    read_lobby();
    read_local_player();
    update_cosmetic_world();
    record_replay();
    // Effects advance before the cameras move, so any camera state they use is still the previous
    // frame's.
    if (auto advanced = advance_combat_effects(); !advanced) return advanced;
    follow_destruction_camera();
    // Sits between read_lobby, which supplies the phase and countdown, and camera_inputs, which
    // reads the clock's result.
    w.deployment_clock.update(w.lobby ? &*w.lobby : nullptr, inputs.delta);
    const bool view_switched = w.update_camera(camera_inputs());
    admit_impact_cue();
    // A refused line ends the update here, so a view switched in this frame is not remembered and
    // the diagnostics do not run.
    if (host != nullptr && !w.log_deployment_cinematic(host->log))
        return std::unexpected(kCinematicLogRefused);
    remember_view(view_switched);
    if (auto diagnosed = run_diagnostics(); !diagnosed) return diagnosed;
    // Stored last, so until this point match_camera still holds the camera from an earlier
    // completed update.
    w.match_camera = w.presented_camera;
    w.camera_view_mode = static_cast<std::uint8_t>(w.camera_view);
    return {};
}

// Drops the facts that belong to a single frame, so that last frame's fly-by is not reported
// twice, and makes room in the lists before the later steps fill them.
void WorldPresentation::UpdatePass::read_inputs() {
    w.fly_by.reset();
    w.listener_fact_count = 0;
    w.reserve_storage();
    w.control_context = inputs.control_context;
    w.control_byte = inputs.control_byte;
    w.publish_client = inputs.client;
}

// The arena's name: a new one re-arms the one-shot lines.
void WorldPresentation::UpdatePass::read_arena_name() {
    // Without a session or a name the last name stays and the one-shot lines stay as they are, so
    // a short gap in the session does not log them again.
    if (!relay.has_session || !relay.arena_name) return;
    // The cut is by bytes. If it falls inside a multi-byte character the text is no longer valid
    // UTF-8, and the name becomes empty.
    std::string_view name = relay.arena_name->substr(0, 128);
    if (!valid_utf8(name)) name = {};
    // An unset name differs from an empty one, so the first name after a reset re-arms the lines
    // even when it is empty.
    if (!w.arena_name || *w.arena_name != name) {
        w.arena_name = std::string(name);
        w.plasma_launch_logged = false;
        w.rocket_launch_logged = false;
        w.cannon_pose_logged = false;
    }
}

// The hosted world's fixed step and hero debris; its ships replace the sampled ones.
void WorldPresentation::UpdatePass::read_hosted_state() {
    auto& same_process = w.same_process;
    // A match hosted elsewhere has no tick count or debris to show, so leftovers from an earlier
    // hosted one are removed.
    if (inputs.hosted == nullptr) {
        w.fixed_step = false;
        w.fixed_step_count = 0;
        same_process.clear();
        return;
    }
    const HostedWorldView& hosted = *inputs.hosted;
    const auto& debris = hosted.debris;
    w.fixed_step = true;
    w.fixed_step_count = hosted.advanced_ticks;
    // Assigning copies the bodies into storage already reserved, and later steps do not depend on
    // how long the hosted lists live.
    same_process.strategic_bodies.assign(debris.tower_hero_debris().begin(),
                                         debris.tower_hero_debris().end());
    same_process.deployable_bodies.assign(debris.deployable_hero_debris().begin(),
                                          debris.deployable_hero_debris().end());
    same_process.ship_debris.assign(debris.ship_hero_debris().begin(),
                                    debris.ship_hero_debris().end());
    same_process.ship_wrecks.assign(debris.ship_wrecks().begin(), debris.ship_wrecks().end());
    same_process.strategic_present = true;
    same_process.deployable_present = true;
    same_process.ship_present = true;
    // Needs the copy made earlier in run(). Without a sampled world the hosted ships are not
    // shown; no world is created for them.
    if (w.sampled_world)
        for (const auto& ship : hosted.ships.ships())
            (void)w.sampled_world->replace_ship_from_same_process_authority(ship);
}

void WorldPresentation::UpdatePass::read_lobby() {
    // The roster is not cleared on this path, so it keeps the last known teams while the lobby is
    // absent.
    if (relay.lobby == nullptr) {
        w.lobby.reset();
        return;
    }
    w.lobby = *relay.lobby;
    w.roster.clear();
    // A slot's team is stored as its raw byte, without the side swap that presented_team applies.
    for (const auto& slot : relay.lobby->slots())
        w.roster.push_back({slot.player_id, static_cast<std::uint8_t>(slot.team)});
}

// The local player, and whether the deployment camera may show its ship's arrival.
void WorldPresentation::UpdatePass::read_local_player() {
    // Without a session there is no local player, whatever the relay's field still says. The ram
    // tracker is told in that case as well.
    w.local_player = relay.has_session ? relay.local_player : std::nullopt;
    w.ram.observe(relay.replicated_ships, w.local_player);
    // Set before the early return, so a frame without a player or a world cannot keep last frame's
    // answer.
    w.deployment_camera_eligible = false;
    if (!w.local_player || !w.sampled_world) return;
    const auto* sampled = sampled_ship::find(&*w.sampled_world, *w.local_player);
    const drav_protocol::ReplicatedShip* replicated = nullptr;
    for (const auto& r : relay.replicated_ships)
        if (r.player().value == *w.local_player) {
            replicated = &r;
            break;
        }
    // Both sources must agree that the ship is still arriving: the sampled one is materializing,
    // while the replicated one is not yet present and has a zero counter_d. If either is missing
    // the camera is not eligible.
    w.deployment_camera_eligible =
        sampled != nullptr && replicated != nullptr && !replicated->fields().present &&
        replicated->fields().counter_d == 0 && sampled_ship::materializing(*sampled);
}

// The cosmetic world runs for a joined match's arena once the ship catalogue is ready.
void WorldPresentation::UpdatePass::update_cosmetic_world() {
    // Reads the client before the host test, because the camera and effect steps need the
    // catalogue's state in frames without physics too.
    if (inputs.client != nullptr) {
        if (const auto view = inputs.client->ship_product_view()) {
            catalogue_ready = true;
            installed = view->ship;
        }
    }
    // Without a host nothing can be built or shut down, so an existing cosmetic world is left as
    // it is.
    if (host == nullptr) return;
    // A hosted match brings its own debris bodies, so the cosmetic world is for remote clients
    // only. Once any part turns false, the call below releases the world.
    const bool condition = catalogue_ready && inputs.arena != nullptr && inputs.hosted == nullptr &&
                           inputs.remote_client;
    w.update_cosmetic_physics(*host, condition, inputs.arena, inputs.arena_id, installed);
}

void WorldPresentation::UpdatePass::record_replay() {
    // Ships and the strategic state come straight from the relay, but projectiles and the local
    // player come from w, so this step must run after they are read.
    replay::RecordingSources sources;
    sources.replicated_ships = relay.replicated_ships;
    sources.strategic = relay.strategic;
    sources.projectiles = w.projectiles;
    sources.local_player = w.local_player;
    sources.local_flag = inputs.replay_flag;
    // The cameras move later in run(), so this is the eye of an earlier update, and none is
    // recorded until a camera has been presented.
    if (w.presented_camera)
        sources.camera_eye = std::array<float, 3>{
            w.presented_camera->eye.x, w.presented_camera->eye.y, w.presented_camera->eye.z};
    w.record_replay(inputs.delta, sources);
}

WorldPresentation::Status WorldPresentation::UpdatePass::advance_combat_effects() {
    // A state given by the caller wins. Otherwise one is built in a member of w, so the pointer
    // left in the intake stays valid after this pass ends. It is filled before the host test, so
    // the intake gets it without a host as well.
    if (intake.strategic == nullptr && relay.strategic != nullptr) {
        comparison_state_of(*relay.strategic, relay.strategic->match().arena_gameplay.as_str(),
                            w.strategic_scratch_);
        intake.strategic = &w.strategic_scratch_;
    }
    if (host == nullptr) return {};
    CombatContext context;
    // The installed ship was found by update_cosmetic_world; it stays null while the catalogue is
    // not ready.
    context.ship_definition = installed;
    context.client = inputs.client;
    context.arena = inputs.arena;
    context.delta = inputs.delta;
    context.presentation_log = inputs.combat_flag;
    context.hangar_position = relay.hangar_position;
    if (!w.advance_combat_effects(*host, context, intake))
        return std::unexpected(kCombatEffectsFailed);
    return {};
}

// The destruction camera follows its ship until it is seen alive again, turning to the killer
// after a while; then whether the match camera may take over.
void WorldPresentation::UpdatePass::follow_destruction_camera() {
    // Runs before camera_ready is worked out below, so in the frame where the ship returns the
    // match camera can already take over.
    if (w.destruction_camera) {
        auto& camera = *w.destruction_camera;
        bool ended = false;
        if (w.sampled_world) {
            if (const auto* ship = sampled_ship::find(&*w.sampled_world, camera.followed)) {
                const bool alive = sampled_ship::alive(*ship) && ship->armor > 0.0f;
                // The camera may start while the sampled ship still looks alive. Only a ship seen
                // dead first and alive later ends it; a ship missing from the world changes
                // nothing.
                if (camera.seen_dead != 0 && alive) {
                    ended = true;
                } else if (!alive) {
                    camera.seen_dead = 1;
                }
            }
        }
        if (ended) {
            w.destruction_camera.reset();
            // The rig starts afresh, so the match camera does not carry over motion from before
            // the destruction.
            w.rig.full_reset();
        } else {
            // NaN and negative steps count as zero, and the cap on the next line turns even an
            // infinite step into 60 seconds.
            const float dt = std::isnan(inputs.delta) ? 0.0f : std::max(inputs.delta, 0.0f);
            camera.timer = std::min(camera.timer + dt, 60.0f);
            // The turn to the killer happens once, after 2.8 seconds. If the killer is not in the
            // world, switched stays 0 and the search is repeated next frame.
            if (camera.switched == 0 && std::isfinite(camera.timer) && camera.timer >= 2.8f &&
                camera.armed != 0 && w.sampled_world) {
                if (const auto* killer = sampled_ship::find(&*w.sampled_world, camera.killer)) {
                    const auto& p = killer->position;
                    // The eye is set 32 units off on each axis: a killer at (10, 0, 5) gives (42,
                    // 32, 37), about 55 units away. This is the killer's position at the moment of
                    // the switch and is not refreshed here.
                    camera.eye = std::array<float, 3>{p[0] + 32.0f, p[1] + 32.0f, p[2] + 32.0f};
                    camera.look = p;
                    camera.previous_focus = p;
                    camera.switched = 1;
                }
            }
        }
    }
    // An override replaces the requested view in this test only; camera_inputs still passes the
    // requested one on.
    const std::uint8_t effective_view = w.acceptance_view_override != kNoView
                                            ? w.acceptance_view_override
                                            : inputs.requested_normal_view;
    w.camera_ready = !w.destruction_camera && w.lobby && w.lobby->phase() == LobbyPhase::Playing &&
                     effective_view < static_cast<std::uint8_t>(CameraView::Observer);
}

// The local ship's impact, shield and armour as the replicated and the sampled ship give them.
void WorldPresentation::UpdatePass::read_local_damage(CameraInputs& camera) const {
    // Needs a local player; camera_inputs checks for one before the call.
    camera.local_player_id = *w.local_player;
    for (const auto& r : relay.replicated_ships) {
        if (r.player().value != *w.local_player) continue;
        if (const auto& hit = r.fields().collision_impact) {
            camera.impact_id = hit->sequence;
            camera.impact_offset_x = hit->impulse_x;
            camera.impact_offset_z = hit->impulse_z;
        }
        // The replicated values are in tenths, so 255 becomes 25.5.
        camera.shield = static_cast<float>(r.fields().shield) / 10.0f;
        camera.armor = static_cast<float>(r.fields().armor) / 10.0f;
        break;
    }
    // Read second, so the sampled ship's shield and armour replace the replicated ones when it is
    // found. It is also the only source here for the alive flag and the impact position.
    if (const auto* ship = sampled_ship::find(w.sampled_world_ptr(), *w.local_player)) {
        camera.local_ship_alive = sampled_ship::alive(*ship);
        camera.shield = ship->shield;
        camera.armor = ship->armor;
        camera.impact_position = ship->position;
    }
}

// Call this once per frame: although const, it raises the damage counter in w, so a second call
// would pass off the same frame as a new damage sample.
CameraInputs WorldPresentation::UpdatePass::camera_inputs() const {
    CameraInputs camera;
    camera.cinematic_active = w.deployment_clock.valid;
    camera.cinematic_remaining_ms = w.deployment_clock.remaining_ms;
    if (host != nullptr && host->product != nullptr) {
        if (const auto surface = host->product->read_presentation_surface()) {
            // A surface of zero height, as a minimized window can have, is taken as one pixel high
            // to avoid dividing by zero.
            const std::uint32_t h = surface->drawable_height == 0 ? 1 : surface->drawable_height;
            camera.aspect_ratio =
                static_cast<float>(surface->drawable_width) / static_cast<float>(h);
        }
    }
    if (inputs.client != nullptr && catalogue_ready) {
        const auto health = inputs.client->rendered_network_health();
        // The ship view is handed over for a hosted match, or when the network health has kind 2
        // or state 1. Otherwise the field keeps its default.
        const bool cockpit_allowed =
            inputs.hosted != nullptr || health.kind == 2 || health.state == 1;
        if (cockpit_allowed) camera.ship_view = inputs.client->ship_product_view();
    }
    if (w.local_player) read_local_damage(camera);
    // Each update is a new damage sample; equal samples lose nothing.
    camera.damage_sequence = ++w.damage_sequence_;
    if (inputs.control_snapshot != nullptr) camera.controls = *inputs.control_snapshot;
    camera.arena = inputs.arena;
    camera.dt = inputs.delta;
    camera.locked_target = inputs.locked_target;
    camera.cockpit_field_of_view = inputs.cockpit_field_of_view;
    camera.cockpit_motion_percent = inputs.cockpit_motion_percent;
    camera.menu_input = inputs.menu_input;
    camera.deployable_operator_active = inputs.deployable_operator_active;
    camera.camera_ready = w.camera_ready;
    // The byte is capped before the cast, so a value such as 200 becomes 6.
    camera.requested_normal_view =
        static_cast<CameraView>(std::min<std::uint8_t>(inputs.requested_normal_view, 6));
    return camera;
}

// A pending impact cue becomes one impact effect and the frame's fly-by fact.
void WorldPresentation::UpdatePass::admit_impact_cue() {
    // Runs after the camera update, and the cue is taken out of w before use, so one cue yields
    // one effect even if a later step fails.
    if (!w.impact.pending_cue) return;
    const ImpactCue cue = *w.impact.pending_cue;
    w.impact.pending_cue.reset();
    PresentationEffectRequest request;
    // The effect is moved off the contact point by the cue's reverse vector, while the fly-by fact
    // below keeps the point itself.
    request.position = {cue.position[0] + cue.reverse[0], cue.position[1] + cue.reverse[1],
                        cue.position[2] + cue.reverse[2]};
    request.strength_per_mille = cue.strength_permille;
    if (cue.kind == 1) {
        request.kind = EffectRequestKind::MetalImpact;
        request.surface_normal = cue.direction;
    } else {
        request.kind = EffectRequestKind::ShieldImpact;
        // The player sits above the low eight bits, which stay zero: player 3 gives 768.
        request.shield_key = static_cast<std::uint32_t>(cue.player) << 8;
    }
    const drav_ship_data::PreparedShip* definition = nullptr;
    // The installed ship's definition is passed only while the struck player has a live ship in
    // the sampled world; otherwise the effect is admitted without one.
    if (catalogue_ready && live_ship_frame(w.sampled_world_ptr(), cue.player) != nullptr)
        definition = installed;
    // Kinds above 1 filled in a shield request above, but it is not admitted; they leave only the
    // fly-by fact.
    if (cue.kind <= 1)
        w.effects.admit_effect(request, definition, inputs.arena, w.sampled_world_ptr());
    FlyByFact fact;
    // One is added so that player 0 gets slot 1 and not zero.
    fact.slot = static_cast<std::uint64_t>(cue.player) + 1;
    fact.stamp = w.impact.damage_samples;
    // Strength goes from thousandths to a fraction, so 250 becomes 0.25.
    fact.values = {cue.scale, static_cast<float>(cue.strength_permille) / 1000.0f, 0.0f, 0.0f};
    fact.position = cue.position;
    fact.velocity = {cue.direction[0] * cue.scale, cue.direction[1] * cue.scale,
                     cue.direction[2] * cue.scale};
    w.fly_by = fact;
}

// The player's choice of chase or tactical view is remembered.
void WorldPresentation::UpdatePass::remember_view(bool view_switched) {
    // Writes only on a switch, so the preference store is not touched every frame. The new view
    // also becomes the one reset() returns to, even without a host to store it.
    if (!view_switched) return;
    w.normal_view_preference = w.camera_view;
    if (host != nullptr && host->product != nullptr) w.store_camera_preference(*host->product);
}

// The motion diagnostic, the listener's facts and the cannon-pose line.
WorldPresentation::Status WorldPresentation::UpdatePass::run_diagnostics() {
    if (host != nullptr) {
        std::optional<drav_host_api::DisplayMetrics> metrics;
        // Without a product the diagnostic still runs, with empty metrics.
        if (host->product != nullptr) metrics = host->product->read_display_metrics();
        w.run_motion_diagnostic(host->log, metrics, inputs.delta);
    }
    // Needs no host, so the listener's facts, whose count was zeroed at the start of the frame,
    // are gathered in every update that gets this far.
    w.run_listener(inputs.delta);
    // A refusal here gives the same error as a refused cinematic line, so the caller cannot tell
    // the two apart.
    if (host != nullptr && !w.log_cannon_pose(host->log))
        return std::unexpected(kCinematicLogRefused);
    return {};
}

// The pass is built anew each time, so the installed ship and the catalogue flag never carry over
// from the last frame. The intake is changeable because the pass may fill in its strategic state.
WorldPresentation::Status WorldPresentation::update_frame(const WorldPresentationInputs& inputs,
                                                          const RelayFrameView& relay,
                                                          CombatIntake& intake,
                                                          const PresentationHost* host) {
    UpdatePass pass{*this, inputs, relay, intake, host};
    return pass.run();
}

}  // namespace drav_game_product

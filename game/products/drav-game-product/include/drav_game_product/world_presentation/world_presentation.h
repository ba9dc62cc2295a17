#pragma once
// WorldPresentation: the match side of the game's presentation. Every frame it copies the relay's
// sampled world (with the hosted world's ships and debris in place when the player hosts), turns
// eliminations, projectile events and strategic changes into short combat effects, wrecks and
// tower bursts, simulates debris in a cosmetic physics world when the player joined another game,
// keeps the deployment cinematic's clock and log and records the last twelve seconds for the
// replay. The camera and the publish pass read what it keeps. One record, built in place inside
// the application and never moved.

// Heavy includes: derives from the arena presentation and keeps every effect, camera and replay
// state by value

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/hosted_world_view.h"
#include "drav_game_product/world_presentation/camera.h"
#include "drav_game_product/world_presentation/combat_effects.h"
#include "drav_game_product/world_presentation/effect_request.h"
#include "drav_game_product/world_presentation/presentation_probe.h"
#include "drav_game_product/world_presentation/publish_values.h"
#include "drav_game_product/world_presentation/ram_counters.h"
#include "drav_game_product/world_presentation/replay.h"
#include "drav_game_product/world_presentation/strategic_fx.h"
#include "drav_game_product/world_presentation/transient_effects.h"
#include "drav_host_api/presentation_surface.h"
#include "drav_player_input/action.h"
#include "drav_presentation/scene.h"
#include "drav_protocol/elimination.h"
#include "drav_protocol/lobby.h"
#include "drav_runtime/cosmetic_destruction_physics.h"
#include "drav_runtime/rendered_debris.h"
#include "drav_runtime/ship_products.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drav_host_api {
class ProductHost;
class LogSink;
class PhysicsWorld;
class PreferenceStore;
}  // namespace drav_host_api
namespace drav_client::client_application {
class ClientApplication;
}
namespace drav_ship_data {
class PreparedShip;
}

namespace drav_game_product {

class RenderedPresentationRelay;

namespace world_presentation {

// Application errors of the update.
inline constexpr std::uint16_t kCinematicLogRefused = 815;
inline constexpr std::uint16_t kCombatEffectsFailed = 816;

enum class CameraView : std::uint8_t {
    Chase = 0,
    CloseChase = 1,
    Target = 2,
    Tactical = 3,
    Cockpit = 4,
    Observer = 5,
    Replay = 6,
};

std::string_view camera_view_label(CameraView view) noexcept;

inline constexpr std::uint8_t kNoView = 255;

// The deployment camera's sample of a frame.
struct DeploymentCameraSample {
    drav_presentation::Camera camera;
    std::uint8_t own_hangar = 0;
    std::uint8_t enemy_hangar = 0;
    float progress = 0.0f;
    float remaining_ms = 0.0f;
    std::uint8_t shot = 0;  // 0 enemy hangar, 1 own hangar, 2 player ship
};

struct ImpactCue {
    std::uint8_t kind = 2;  // 0 shield, 1 armor, 2 none
    std::uint8_t player = 0;
    std::array<float, 3> position{};
    std::array<float, 3> direction{};
    std::array<float, 3> reverse{};
    float scale = 0.0f;
    std::uint16_t strength_permille = 0;
};

// An audio fact for the relay: kind 1 the listener, 2 and 3 the replay flybys, 4 the fly-by of
// an impact cue.
struct FlyByFact {
    std::uint8_t kind = 4;
    std::uint8_t flags = 1;
    std::uint64_t slot = 0;
    std::uint64_t stamp = 0;
    std::array<float, 4> values{};
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
};

// The last accepted damage sample of the local ship.
struct DamageSample {
    bool valid = false;
    std::uint64_t sequence = 0;
    float shield = 0.0f;
    float armor = 0.0f;
    std::uint32_t impact_id = 0;
    bool impact_set = false;
    Vec3f impact_position{};
    std::uint8_t owner = 0;
};

// Six shake values: the eye's displacement (x, y, z), then the look target's.
using ShakeValues = std::array<float, 6>;

struct ImpactFeedback {
    DamageSample sample;
    float shield_loss = 0.0f;
    float armor_loss = 0.0f;
    float intensity = 0.0f;            // 0 to 1
    std::array<float, 2> direction{};  // horizontal unit (x, z), or zero
    std::uint8_t phase = 0;            // 0 to 7
    ShakeValues shake{};
    // Kept only while the cockpit stays with the same owner.
    std::optional<ShakeValues> cockpit_shake;
    std::optional<ImpactCue> pending_cue;
    std::uint64_t damage_samples = 0;  // samples with a loss
    std::uint64_t directed_cues = 0;
};

// One observation of the motion diagnostic.
struct MotionSample {
    Vec3f ship{};
    Vec3f velocity{};
    Vec3f eye{};
    std::uint8_t player = 0;
    CameraView view = CameraView::Chase;
    bool fixed_step = false;
    std::uint8_t fixed_step_count = 0;
    bool coherent = false;
};

struct MotionDiagnosticState {
    std::uint64_t sequence = 0;
    bool metrics_valid = false;
    std::uint32_t framebuffer_width = 0;
    std::uint32_t framebuffer_height = 0;
    std::uint32_t window_width = 0;
    std::uint32_t window_height = 0;
    std::optional<MotionSample> previous;
    std::optional<MotionSample> before_previous;
    std::uint32_t anomalies = 0;  // at most 64
};

// The camera's position and estimated velocity for positional audio.
struct ListenerMotion {
    bool primed = false;
    Vec3f eye{};
    float accumulator = 0.0f;
    Vec3f velocity{};
    float interval = 0.05f;
    std::uint64_t samples = 0;
};

// The four debris lists as the hosted world's view or the cosmetic world gives them, with their
// presence flags.
struct SameProcessWorld {
    static constexpr std::size_t kStrategicBodies = drav_runtime::kRenderedTowerDebris;
    static constexpr std::size_t kDeployableBodies = drav_runtime::kRenderedDeployableDebris;
    static constexpr std::size_t kShipDebrisBodies = drav_runtime::kRenderedShipDebris;
    static constexpr std::size_t kShipWrecks = drav_runtime::kRenderedShipWrecks;

    std::vector<drav_runtime::RenderedTowerDebrisState> strategic_bodies;
    std::vector<drav_runtime::RenderedDeployableDebrisState> deployable_bodies;
    std::vector<drav_runtime::RenderedShipDebrisState> ship_debris;
    std::vector<drav_runtime::RenderedShipWreckState> ship_wrecks;
    bool strategic_present = false;
    bool deployable_present = false;
    bool ship_present = false;  // ship debris and wrecks together

    void clear() noexcept;
};

struct CosmeticPhysicsSlot {
    std::optional<drav_runtime::RenderedCosmeticDestructionPhysics> world;
    bool built = false;
    const arena_data::PreparedArenaData* built_for = nullptr;
    bool fell_back = false;
    const arena_data::PreparedArenaData* fell_back_for = nullptr;
    // The debris step's accumulator (seconds) and refusal counters.
    float accumulator = 0.0f;
    std::uint64_t ship_sets_full = 0;
    std::uint64_t tower_sets_busy = 0;
    std::uint64_t deployable_slots_full = 0;

    void clear_markers() noexcept;
};

struct DeploymentClock {
    bool valid = false;
    float remaining_ms = 0.0f;
    // How long the clock has shown zero in this phase: the match begins when the authority says
    // so, which may come later than the clock's end.
    float finished_seconds = 0.0f;

    // Follows the lobby's countdown (capped at 8000 ms) during the deploying phase without ever
    // rising; invalid in any other phase or without a lobby.
    void update(const drav_protocol::LobbyState* lobby, float delta) noexcept;
};

enum class DeploymentCinematicProgress : std::uint8_t {
    Started = 0,
    ShipsMaterialized = 1,
    Idle = 2,
    Skipped = 3,
};

// The host services the world presentation's steps use.
struct PresentationHost {
    drav_host_api::LogSink& log;
    drav_host_api::PhysicsWorld& physics;
    // The rest of the host, when the update runs under one: surface, display and preferences.
    drav_host_api::ProductHost* product = nullptr;
};

// What the combat intake reads of the frame besides the record.
struct CombatContext {
    // The client's installed ship definition; none while it holds no ship products.
    const drav_ship_data::PreparedShip* ship_definition = nullptr;
    // The cannon rig source; none draws the muzzle at the ship's nose.
    const drav_client::client_application::ClientApplication* client = nullptr;
    const arena_data::PreparedArenaData* arena = nullptr;
    float delta = 0.0f;
    bool presentation_log = false;
    HangarExplosionPosition hangar_position = nullptr;
};

// The relay's queues and strategic state of the frame; the intake empties the queues.
struct CombatIntake {
    std::vector<drav_protocol::EliminationEvent>* eliminations = nullptr;
    std::vector<QueuedPresentationEffect>* effects = nullptr;
    const StrategicComparisonState* strategic = nullptr;
};

// What the camera reads of a frame besides the record.
struct CameraInputs {
    bool cinematic_active = false;
    float cinematic_remaining_ms = 0.0f;
    std::optional<drav_runtime::ShipProductView> ship_view;
    std::uint64_t damage_sequence = 0;
    std::uint32_t impact_id = 0;
    std::int16_t impact_offset_x = 0;  // tenths of a metre
    std::int16_t impact_offset_z = 0;
    float shield = 0.0f;
    float armor = 0.0f;
    Vec3f impact_position{};
    std::uint8_t local_player_id = 0;
    std::optional<bool> local_ship_alive;
    drav_player_input::action::ActionSnapshot controls;
    const arena_data::PreparedArenaData* arena = nullptr;
    float aspect_ratio = 16.0f / 9.0f;
    float dt = 0.0f;
    std::optional<std::uint8_t> locked_target;
    std::uint8_t cockpit_field_of_view = 72;
    std::uint8_t cockpit_motion_percent = 50;
    bool menu_input = false;
    bool deployable_operator_active = false;
    bool camera_ready = false;
    CameraView requested_normal_view = CameraView::Chase;
};

// One step of the impact feedback: takes the frame's damage sample, counts losses, starts the
// shake and, with `camera_ready`, leaves the impact cue.
void impact_feedback_step(ImpactFeedback& impact, const CameraInputs& inputs, bool camera_ready);

// One step of the shake: the six displacements (all zero without `camera_ready` or intensity),
// with the intensity the step used in `used`.
ShakeValues shake_step(ImpactFeedback& impact, bool camera_ready, float& used);

// The relay's view of a frame, as the update reads it.
struct RelayFrameView {
    const drav_client_network::InterpolatedWorldFrame* sampled_world = nullptr;
    std::span<const drav_protocol::snapshot::ReplicatedShip> replicated_ships;
    bool has_session = false;
    std::optional<std::string_view> arena_name;
    std::optional<std::uint8_t> local_player;
    const drav_protocol::LobbyState* lobby = nullptr;
    const drav_protocol::StrategicState* strategic = nullptr;
    std::span<const ProjectilePresentation> projectiles;
    HangarExplosionPosition hangar_position = nullptr;
};

}  // namespace world_presentation

struct WorldPresentationInputs {
    // The hosted world of this frame while the player hosts the match; none otherwise.
    const HostedWorldView* hosted = nullptr;
    drav_host_api::ProductHost* host = nullptr;
    const drav_client::client_application::ClientApplication* client = nullptr;
    RenderedPresentationRelay* relay = nullptr;
    const arena_data::PreparedArenaData* arena = nullptr;
    std::array<std::uint8_t, 60> control_context{};
    std::uint8_t control_byte = 0;
    bool menu_input = false;
    bool deployable_operator_active = false;
    std::optional<std::uint8_t> locked_target;
    std::uint8_t cockpit_field_of_view = 72;
    std::uint8_t cockpit_motion_percent = 50;
    bool remote_client = false;
    bool combat_flag = false;
    float delta = 0.0f;
    std::string_view arena_id;  // the current arena's identifier, for the cosmetic world's lines
    std::uint8_t requested_normal_view = 0;
    std::uint8_t replay_flag = 0;
    // The frame's actions (view cycling, targets, aim zoom); none reads as nothing pressed.
    const drav_player_input::action::ActionSnapshot* control_snapshot = nullptr;
};

class WorldPresentation final : public arena_presentation::WorldPresentation {
  public:
    using Status = std::expected<void, std::uint16_t>;

    // --- lifecycle ---
    // Reads the frame from the inputs' relay and runs the update's steps.
    Status update(const WorldPresentationInputs& inputs);
    // The update's steps over a frame already read from the relay; the intake's queues are
    // emptied. Without host services the cosmetic world, the combat effects and the cinematic's
    // lines are left alone.
    Status update_frame(const WorldPresentationInputs& inputs,
                        const world_presentation::RelayFrameView& relay,
                        world_presentation::CombatIntake& intake,
                        const world_presentation::PresentationHost* host);
    // Prepares the record for a new scene.
    void reset();
    // Shuts the cosmetic world down and clears its markers: the host has one physics world, which
    // a hosted match's authority needs next.
    void release_cosmetic_physics(drav_host_api::PhysicsWorld& physics);
    // Shuts the cosmetic world down, clears its markers and logs the scene's launch counters.
    void retire(drav_host_api::ProductHost& host);
    void retire(const world_presentation::PresentationHost& host);
    // Reads "camera.normal-view-v1": exactly "tactical" gives the tactical view, anything else
    // the chase view.
    void load_camera_preference(drav_host_api::PreferenceStore& preferences);

    // --- effects ---
    bool admit_transient(const world_presentation::TransientEffect& effect) {
        return effects.admit_transient(effect);
    }
    void admit_effect(const world_presentation::PresentationEffectRequest& request,
                      const drav_ship_data::PreparedShip* ship,
                      const arena_data::PreparedArenaData* arena) {
        effects.admit_effect(request, ship, arena, sampled_world_ptr());
    }
    void observe_full_match_admission(std::optional<world_presentation::EffectPool> refused) {
        effects.observe_full_match_admission(refused);
    }
    // The frame's combat presentation; false when a log line was refused.
    bool advance_combat_effects(const world_presentation::PresentationHost& host,
                                const world_presentation::CombatContext& context,
                                world_presentation::CombatIntake& intake);
    // Drops the cosmetic world for the rest of the arena and names the failing stage.
    void disable_remote_cosmetic_physics(const world_presentation::PresentationHost& host,
                                         std::string_view failed_at);
    // Builds, keeps or tears down the cosmetic world.
    void update_cosmetic_physics(const world_presentation::PresentationHost& host, bool condition,
                                 const arena_data::PreparedArenaData* arena,
                                 std::string_view arena_id,
                                 const drav_ship_data::PreparedShip* ship);
    // --- camera ---
    // Chooses the view, steps the rig and writes the normal, deployment and presented cameras;
    // true when the player switched to the chase or tactical view (stored as the preference).
    bool update_camera(const world_presentation::CameraInputs& inputs);
    // The next update places the camera afresh instead of easing from an imposed pose.
    void restore_camera_after_imposed_pose() noexcept;

    // The cinematic's log lines after the camera ran; false when a line was refused.
    bool log_deployment_cinematic(drav_host_api::LogSink& log);

    // --- replay ---
    // Advances the recording clock and records a frame per completed step.
    void record_replay(float delta, const world_presentation::replay::RecordingSources& sources);
    bool seek_acceptance_ordnance_replay(std::uint8_t subject);

    // --- the arena presentation's side ---
    // The publish pass over the client recorded by the last update.
    std::expected<void, std::uint16_t> publish(
        drav_presentation::PresentationDraft& draft,
        const arena_presentation::ShipCatalogueView& catalogue,
        const arena_data::PreparedArenaData& arena) override;
    // The publish pass: residency meshes, ships or the retained slots, cockpit, replay subject,
    // projectiles, ordnance preview, transient effects and collapsing towers, in that order.
    // The first refused step ends it with its code; what was pushed before stays.
    world_presentation::Published publish_world(
        drav_presentation::PresentationDraft& draft,
        const world_presentation::PublishContext& context) const;
    // One roster player's invisible retained set.
    world_presentation::Published publish_retained_slot(
        drav_presentation::PresentationDraft& draft,
        const world_presentation::PublishCatalogue& catalogue, std::uint8_t player,
        std::uint8_t team) const;
    bool in_cockpit_view() const override {
        return camera_view == world_presentation::CameraView::Cockpit;
    }
    std::optional<arena_presentation::CockpitSubject> cockpit_subject() const override;
    // The local ship the cockpit view sits in: alive, unstaged, with armor, while the match
    // plays and no destruction or deployment camera holds the view.
    const drav_client_network::InterpolatedShipFrame* cockpit_subject_ship() const noexcept;
    // The cockpit subject only while it belongs to the player whose cockpit was shown last.
    const drav_client_network::InterpolatedShipFrame* cockpit_frame() const noexcept;
    std::expected<void, std::uint16_t> publish_residency_probe(
        drav_presentation::PresentationDraft& draft, const drav_ship_data::PreparedShip* ship,
        bool catalogue_ready) override;

    const drav_client_network::InterpolatedWorldFrame* sampled_world_ptr() const noexcept {
        return sampled_world ? &*sampled_world : nullptr;
    }

    // --- the record ---
    // The match camera the application hands to the arena presentation; none until a match runs.
    std::optional<drav_presentation::Camera> match_camera;
    std::uint8_t camera_view_mode = 0;

    world_presentation::TransientEffectTable effects;
    std::vector<world_presentation::CollapseBurst> bursts;
    std::vector<world_presentation::CoolingWreckage> wrecks;
    world_presentation::StrategicEffects strategic;
    world_presentation::BeamCadence beam_cadence;
    world_presentation::CombatFeelCounters combat_feel;
    // Rams seen on both hulls and the local ship's collision feedback.
    world_presentation::RamCounters ram;
    bool plasma_launch_logged = false;
    bool rocket_launch_logged = false;
    bool cannon_pose_logged = false;

    std::optional<drav_client_network::InterpolatedWorldFrame> sampled_world;
    std::vector<world_presentation::ProjectilePresentation> projectiles;
    std::optional<drav_protocol::LobbyState> lobby;
    std::vector<std::array<std::uint8_t, 2>> roster;
    std::optional<std::string> arena_name;
    std::optional<std::array<std::uint8_t, 60>> control_context;
    std::uint8_t control_byte = 0;

    world_presentation::SameProcessWorld same_process;
    bool fixed_step = false;
    std::uint8_t fixed_step_count = 0;
    std::optional<std::uint8_t> local_player;
    bool deployment_camera_eligible = false;

    world_presentation::CosmeticPhysicsSlot cosmetic;
    world_presentation::DeploymentClock deployment_clock;
    world_presentation::DeploymentCinematicProgress cinematic_progress =
        world_presentation::DeploymentCinematicProgress::Idle;
    std::uint8_t last_cinematic_phase = 0;

    world_presentation::CameraView camera_view = world_presentation::CameraView::Chase;
    // The requested view last applied and the view saved while the deployable operator forces
    // the tactical view (kNoView = none).
    std::uint8_t last_requested_view = world_presentation::kNoView;
    std::uint8_t view_before_operator = world_presentation::kNoView;
    // The player whose cockpit the camera showed last frame; the Observer's or replay's subject.
    std::optional<std::uint8_t> cockpit_owner;
    std::optional<std::uint8_t> observed_subject;
    world_presentation::CameraView normal_view_preference = world_presentation::CameraView::Chase;
    std::uint8_t acceptance_view_override = world_presentation::kNoView;
    world_presentation::CameraRig rig;
    world_presentation::ImpactFeedback impact;
    std::optional<drav_presentation::Camera> normal_camera;
    std::optional<drav_presentation::Camera> presented_camera;
    std::optional<world_presentation::DeploymentCameraSample> deployment_camera;
    std::optional<world_presentation::DestructionCamera> destruction_camera;
    bool camera_ready = false;

    world_presentation::ReplayTimeline recording;
    world_presentation::ReplayClock replay_clock;
    std::optional<world_presentation::ReplayPlayback> playback;
    std::optional<std::array<float, 3>> ordnance_preview;
    // The client application of the last update; the publish pass reads its cannon rig and the
    // local pilot's controls.
    const drav_client::client_application::ClientApplication* publish_client = nullptr;
    // The fly-by fact of this frame's impact cue, for the relay's audio.
    std::optional<world_presentation::FlyByFact> fly_by;
    // This frame's listener fact and replay flybys, for the relay's audio.
    std::array<world_presentation::FlyByFact, 3> listener_facts{};
    std::uint8_t listener_fact_count = 0;
    world_presentation::MotionDiagnosticState motion_diagnostic;
    world_presentation::ListenerMotion listener;

    // --- diagnostics and the probe's read-outs (presentation_probe.h) ---
    // The motion diagnostic of the frame; its line's answer is ignored.
    void run_motion_diagnostic(drav_host_api::LogSink& log,
                               std::optional<drav_host_api::DisplayMetrics> metrics, float delta);
    // The listener fact and, while a replay plays, its flybys.
    void run_listener(float delta);
    // Once per arena; false when the line was refused.
    bool log_cannon_pose(drav_host_api::LogSink& log);
    std::optional<world_presentation::CombatFeelSnapshot> combat_feel_snapshot() const;
    world_presentation::WeaponLaunchOriginTelemetry weapon_launch_origin_telemetry(
        std::uint8_t player) const;
    // The local ship's sustained beam as the publish pass draws it, with the client's cannon rig
    // and ship product; none unless the local ship is in the frame, alive with its beam on, and
    // the client's ship catalogue is ready.
    std::optional<world_presentation::SustainedBeamVisualPresentation>
    sustained_beam_visual_presentation(
        const drav_client::client_application::ClientApplication& client) const;

  private:
    struct PublishPass;
    struct UpdatePass;
    struct CameraSteps;
    const drav_client_network::InterpolatedShipFrame* sampled_ship_of(std::uint8_t player) const;
    void reserve_storage();
    // Pieces of the camera update.
    const drav_client_network::InterpolatedShipFrame* camera_subject(
        const world_presentation::CameraInputs& inputs) const noexcept;
    void rig_step(const world_presentation::CameraInputs& inputs,
                  const drav_client_network::InterpolatedShipFrame& subject,
                  const drav_client_network::InterpolatedShipFrame* locked, bool aim_zoom,
                  float step);
    std::optional<drav_presentation::Camera> destruction_view();
    std::optional<drav_presentation::Camera> cockpit_view(
        const world_presentation::CameraInputs& inputs);
    // Steps of the combat intake.
    void cool_wrecks(float step);
    void advance_bursts(float step);
    void present_strategic(const world_presentation::PresentationHost& host,
                           const world_presentation::CombatContext& context,
                           const world_presentation::CombatIntake& intake);
    void present_elimination(const world_presentation::PresentationHost& host,
                             const world_presentation::CombatContext& context,
                             const drav_protocol::EliminationEvent& event);
    bool present_requests(drav_host_api::LogSink& log,
                          const world_presentation::CombatContext& context,
                          std::vector<world_presentation::QueuedPresentationEffect>& queue);
    void present_beam_contacts(const world_presentation::CombatContext& context);
    // Debris in the cosmetic world.
    void ship_destruction_debris(const world_presentation::PresentationHost& host,
                                 const world_presentation::CombatContext& context,
                                 const drav_protocol::EliminationEvent& event,
                                 const drav_client_network::InterpolatedShipFrame& victim);
    void tower_debris(const world_presentation::PresentationHost& host,
                      const arena_data::PreparedArenaData& arena, std::uint32_t socket);
    void schedule_collapse_burst(const arena_data::PreparedArenaData& arena,
                                 const world_presentation::StrategicExplosion& explosion);
    void deployable_debris(const world_presentation::PresentationHost& host,
                           const world_presentation::StrategicExplosion& explosion);
    void step_cosmetic_world(const world_presentation::PresentationHost& host, float delta);
    void rebuild_debris_lists();

    std::optional<std::uint8_t> cockpit_owner_before_;  // as it stood when the update began
    std::uint64_t damage_sequence_ = 0;
    // Writes "chase" or "tactical" for those views; other views are never stored.
    void store_camera_preference(drav_host_api::PreferenceStore& preferences);
    std::vector<world_presentation::StrategicExplosion> explosion_scratch_;
    std::vector<world_presentation::PresentationEffectRequest> request_scratch_;
    std::vector<drav_protocol::EliminationEvent> elimination_scratch_;
    std::vector<world_presentation::QueuedPresentationEffect> effect_scratch_;
    world_presentation::StrategicComparisonState strategic_scratch_;
    world_presentation::ReplayObservationFrame frame_scratch_;
    std::vector<drav_protocol::EliminationEvent> relay_eliminations_;
    std::vector<world_presentation::QueuedPresentationEffect> relay_effects_;
    std::vector<world_presentation::ProjectilePresentation> relay_projectiles_;
};

}  // namespace drav_game_product

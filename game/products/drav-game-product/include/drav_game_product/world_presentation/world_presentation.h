#pragma once
// WorldPresentation: the match side of the game's presentation. Every frame it copies the relay's
// sampled world (or the hosted server's ships and debris when the player hosts), turns
// eliminations, projectile events and strategic changes into short combat effects, wrecks and
// tower bursts, simulates debris in a cosmetic physics world when the player joined another game,
// keeps the deployment cinematic's clock and log and records the last twelve seconds for the
// replay. The camera and the publish pass read what it keeps. One record, built in place inside
// the application and never moved.

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/world_presentation/combat_effects.h"
#include "drav_game_product/world_presentation/effect_request.h"
#include "drav_game_product/world_presentation/replay.h"
#include "drav_game_product/world_presentation/strategic_fx.h"
#include "drav_game_product/world_presentation/transient_effects.h"
#include "drav_presentation/scene.h"
#include "drav_protocol/elimination.h"
#include "drav_protocol/lobby.h"
#include "drav_runtime/cosmetic_destruction_physics.h"
#include "drav_server/rendered/authority.h"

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

// The smoothed camera rig that follows the subject ship.
struct CameraRig {
    std::optional<std::array<float, 3>> eye;
    std::optional<std::array<float, 3>> target;
    bool eye_filter_valid = false;
    bool target_filter_valid = false;
    bool scratch_valid = false;
    const arena_data::PreparedArenaData* scratch_arena = nullptr;
    float close_chase_blend = 0.0f;
    float tactical_blend = 0.0f;
    float target_lock_blend = 0.0f;
    float framing_blend = 0.0f;
    float hold_seconds = 0.0f;
    float clear_fraction = 1.0f;
    float field_of_view = 60.0f;
    bool initialized = false;
    std::uint8_t subject = 0;

    // Clears the poses, the filters, the collision scratch and the set-up flag.
    void full_reset() noexcept;
    // Clears the poses and blends; the filters, scratch and set-up flag stay.
    void light_reset() noexcept;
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

// The fly-by fact an impact cue hands to the relay's audio.
struct FlyByFact {
    std::uint64_t slot = 0;
    std::uint64_t stamp = 0;
    std::array<float, 4> values{};
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
};

struct ImpactFeedback {
    std::optional<ImpactCue> pending_cue;
    std::uint64_t damage_samples = 0;  // samples with a loss
    std::uint64_t directed_cues = 0;
};

// The four debris lists in the hosted server's formats, with their presence flags.
struct SameProcessWorld {
    static constexpr std::size_t kStrategicBodies = 12;
    static constexpr std::size_t kDeployableBodies = 36;
    static constexpr std::size_t kShipDebrisBodies = 48;
    static constexpr std::size_t kShipWrecks = 16;

    std::vector<drav_server::rendered::RenderedTowerDebrisState> strategic_bodies;
    std::vector<drav_server::rendered::RenderedDeployableDebrisState> deployable_bodies;
    std::vector<drav_server::rendered::RenderedShipDebrisState> ship_debris;
    std::vector<drav_server::rendered::RenderedShipWreckState> ship_wrecks;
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

// A hosted ship laid field by field into the sampled ship's form; its materialization is always
// in progress, with the hosted elapsed ticks.
drav_client_network::InterpolatedShipFrame ship_frame_of_hosted(
    const drav_server::rendered::RenderedShipState& ship) noexcept;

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
    const drav_server::rendered::RenderedWorldPresentationState* hosted = nullptr;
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
    // The cinematic's log lines after the camera ran; false when a line was refused.
    bool log_deployment_cinematic(drav_host_api::LogSink& log);

    // --- replay ---
    // Advances the recording clock and records a frame per completed step.
    void record_replay(float delta, const world_presentation::replay::RecordingSources& sources);
    bool seek_acceptance_ordnance_replay(std::uint8_t subject);

    // --- the arena presentation's side ---
    std::expected<void, std::uint16_t> publish(drav_presentation::PresentationDraft&,
                                               const arena_presentation::ShipCatalogueView&,
                                               const arena_data::PreparedArenaData&) override {
        return {};
    }
    bool in_cockpit_view() const override {
        return camera_view == world_presentation::CameraView::Cockpit;
    }
    std::optional<arena_presentation::CockpitSubject> cockpit_subject() const override {
        return std::nullopt;
    }
    std::expected<void, std::uint16_t> publish_residency_probe(
        drav_presentation::PresentationDraft&, const drav_ship_data::PreparedShip*, bool) override {
        return {};
    }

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
    // The fly-by fact of this frame's impact cue, for the relay's audio.
    std::optional<world_presentation::FlyByFact> fly_by;

  private:
    void reserve_storage();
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

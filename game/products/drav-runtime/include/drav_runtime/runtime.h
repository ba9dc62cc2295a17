#pragma once
// DravRuntime: the authoritative simulation of one match. It owns the active arena, the
// power-grid match, the control slots, the optional bot and physical worlds, the installed ship
// product and the fixed-step clock. Each owner fills the record with its defaults and calls the
// starts in its own order; every start and update refuses a Stopped runtime.

// Heavy includes: DravRuntime holds every world of the match by value, and its callers reach them
// as members.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "arena_data/arena.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/bot_world.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/decoy_flare_world.h"
#include "drav_runtime/deployable_control.h"
#include "drav_runtime/full_match_counters.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/live_combat_commands.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/power_grid_ai_recorder.h"
#include "drav_runtime/power_grid_arena.h"
#include "drav_runtime/power_grid_match_start_error.h"
#include "drav_runtime/relay_construction.h"
#include "drav_runtime/replication_snapshot.h"
#include "drav_runtime/retained_power_grid_match.h"
#include "drav_runtime/runtime_error.h"
#include "drav_runtime/ship_products.h"
#include "drav_runtime/strategic_replication_snapshot.h"
#include "drav_runtime/sustained_beam_world.h"
#include "drav_runtime/tick_gate.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_host_api {
class ProductHost;
}

namespace drav_runtime {

struct ArenaIdentity {
    std::string arena_id;
    std::array<std::uint8_t, 32> artifact_sha256{};
    std::array<std::uint8_t, 32> source_gameplay_sha256{};
    std::uint32_t schema_version = 1;
    friend bool operator==(const ArenaIdentity&, const ArenaIdentity&) = default;
};

ArenaIdentity identity_of(const arena_data::PreparedArena& arena);

struct ArenaReplacement {
    ArenaIdentity identity;
    std::uint64_t arena_epoch = 0;
    std::optional<ArenaIdentity> previous_identity{};
    std::optional<arena_data::PreparedArena> previous_arena{};
};

struct ArenaActivation {
    ArenaIdentity identity;
    std::uint64_t arena_epoch = 0;
    std::optional<ArenaIdentity> previous_identity{};
};

// Outcome byte: 0 while running, 1 + the victory reason once ended (1 hangar capture,
// 2 timeout); value: the winning team's number, 0xFFFF for a drawn or undecided match.
struct RetiredPowerGridMatch {
    std::uint64_t strategic_ticks = 0;
    RetainedPowerGridMatch retained{};
    std::uint8_t outcome = 0;
    std::uint16_t outcome_value = 0;
    friend bool operator==(const RetiredPowerGridMatch&, const RetiredPowerGridMatch&) = default;
};

struct PlayerControlStartError {
    enum class Kind : std::uint8_t { InvalidLifecycle = 0, AlreadyStarted = 1 };
    Kind kind = Kind::InvalidLifecycle;
    RuntimePhase phase = RuntimePhase::Created;
};

struct FixedStepClock {
    double accumulator = 0.0;
    std::uint64_t tick_count = 0;
    bool clamp = false;
    bool suspended = false;
};

struct RuntimeUpdateReport {
    std::uint64_t tick_count = 0;
    double accumulator = 0.0;
    std::uint8_t ticks_run = 0;
    bool suspended = false;
    // The server's backlog beyond its budget of ticks an update, dropped by this update.
    double dropped_seconds = 0.0;
    friend bool operator==(const RuntimeUpdateReport&, const RuntimeUpdateReport&) = default;
};

inline constexpr std::uint32_t kFixedStepRate = 60;
// Ticks one update may run: the client's clamped accumulator never holds more than two; the
// server catches up a slow frame or a stall of up to four seconds of match time (a tick costs
// well under a millisecond, so that is a tenth of a second of work once), and drops the backlog
// of a longer stall.
inline constexpr std::uint8_t kClientTicksPerUpdate = 2;
inline constexpr std::uint8_t kServerTicksPerUpdate = 240;

class DravRuntime;

// The snapshots of the occupied ship slots, in slot order.
class PhysicalPlayerShips {
  public:
    class iterator {
      public:
        iterator(const AuthoritativePhysicalShipWorld* world, std::size_t slot);
        PhysicalPlayerShipSnapshot operator*() const;
        iterator& operator++();
        friend bool operator==(const iterator& a, const iterator& b) { return a.slot_ == b.slot_; }

      private:
        void skip_empty();
        const AuthoritativePhysicalShipWorld* world_;
        std::size_t slot_;
    };
    explicit PhysicalPlayerShips(const AuthoritativePhysicalShipWorld* world) : world_(world) {}
    iterator begin() const;
    iterator end() const;

  private:
    const AuthoritativePhysicalShipWorld* world_;
};

class DravRuntime {
  public:
    // --- the record ---
    RuntimePhase phase = RuntimePhase::Created;
    std::optional<arena_data::PreparedArena> arena{};
    std::uint64_t arena_epoch = 0;
    std::optional<AuthoritativeDeployableControlWorld> deployable_control_world{};
    AuthoritativeRelayConstructionWorld relay_construction_world{};
    std::optional<drav_simulation::power_grid::PowerGridMatch> power_grid_match{};
    RetainedPowerGridMatch retained_match{};
    std::uint64_t match_epoch = 0;
    std::array<drav_simulation::power_grid::DeployableCollision,
               drav_simulation::power_grid::kMaxDeployableCollisions>
        deployable_collisions{};
    drav_simulation::power_grid::PowerGridRules rules =
        drav_simulation::power_grid::PowerGridRules::defaults();
    std::uint32_t strategic_phase = 0;
    std::optional<AuthoritativePlayerControlWorld> player_control_world{};
    std::optional<AuthoritativeBotWorld> bot_world{};
    bool bots_suspended = false;
    std::optional<std::uint64_t> bot_seed_override{};
    std::optional<AuthoritativePhysicalShipWorld> physical_ship_world{};
    std::optional<AuthoritativePlasmaWeaponWorld> plasma_weapon_world{};
    std::optional<AuthoritativeSustainedBeamWorld> sustained_beam_world{};
    std::optional<AuthoritativeGuidedWeaponWorld> guided_weapon_world{};
    std::optional<AuthoritativeDecoyFlareWorld> decoy_flare_world{};
    std::optional<AuthoritativeCombatWorld> combat_world{};
    // Turrets passed over because their operator left the roster; saturating.
    std::uint64_t operatorless_turret_skips = 0;
    bool hero_debris = true;
    // Ship frame selection needs both: a frame players may choose is installed, and this runtime
    // owns the physical ships (the server's does). The game's catalogue offers one frame only.
    bool selectable_ship_frame = false;
    bool physical_authority = false;
    std::optional<RuntimeShipProducts> ship_products{};
    FixedStepClock clock{};
    RuntimeUpdateReport last_update{};
    std::optional<PowerGridAiRecorder> ai_recorder{};
    // On (present) only for the full-match performance run.
    std::optional<FullMatchCounters> full_match_counters{};

    // --- weapon journals and pools (none without their world) ---
    std::optional<PlasmaLaunchEvent> plasma_launch(std::uint64_t sequence) const;
    std::optional<PlasmaImpactEvent> plasma_impact(std::uint64_t sequence) const;
    std::optional<PlasmaLaunchEvent> latest_plasma_launch() const;
    std::optional<PlasmaImpactEvent> latest_plasma_impact() const;
    // An id of 100 or more stops the program.
    std::optional<PlasmaProjectileView> plasma_projectile(std::uint8_t projectile) const;
    std::optional<drav_simulation::DecoyFlareSnapshot> decoy_flare(std::uint8_t flare) const;
    std::optional<DecoyFlareLaunchEvent> decoy_flare_launch(std::uint64_t sequence) const;
    std::optional<DecoyFlareLaunchEvent> latest_decoy_flare_launch() const;
    std::optional<DecoyFlareRetirementEvent> latest_decoy_flare_retirement() const;
    std::optional<GuidedLaunchEvent> guided_launch(std::uint64_t sequence) const;
    std::optional<GuidedDetonationEvent> guided_detonation(std::uint64_t sequence) const;
    std::optional<GuidedRetirementEvent> guided_retirement(std::uint64_t sequence) const;
    std::optional<drav_simulation::GuidedProjectileSnapshot> guided_projectile(
        std::uint8_t projectile) const;
    std::optional<GuidedLaunchEvent> latest_guided_launch() const;
    std::optional<GuidedDetonationEvent> latest_guided_detonation() const;
    std::optional<GuidedRetirementEvent> latest_guided_retirement() const;
    std::optional<CombatEliminationEvent> combat_elimination(std::uint64_t sequence) const;
    std::optional<CombatEliminationEvent> latest_combat_elimination() const;

    // The two owners' records.
    static DravRuntime server_defaults(RuntimeShipProducts products,
                                       std::optional<std::uint64_t> bot_seed_override);
    static DravRuntime client_defaults();

    // Created becomes Running, Running stays; a Stopped runtime refuses "initialize".
    std::expected<void, RuntimeError> initialize();

    // --- arena lifecycle ---
    static std::expected<arena_data::PreparedArena, arena_data::ArenaError> prepare_arena(
        std::string_view document);
    std::expected<ArenaReplacement, RuntimeError> replace_arena(arena_data::PreparedArena arena);
    std::expected<ArenaActivation, RuntimeError> activate_arena(arena_data::PreparedArena arena);
    std::optional<ArenaIdentity> active_arena() const;

    // --- ship products ---
    std::expected<void, RuntimeError> install_ship_catalogue(RuntimeShipProducts products);
    const drav_ship_data::PreparedShip* active_ship() const;
    std::optional<ShipProductView> ship_product_view() const;
    std::optional<PhysicalPlayerShipSnapshot> physical_player_ship(
        drav_gameplay::PlayerId player) const;
    PhysicalPlayerShips physical_player_ships() const;

    void shutdown();

    // --- control slots ---
    std::expected<void, PlayerControlStartError> start_player_control_world(
        std::uint8_t players_per_team);
    std::expected<PlayerControlState, RuntimePlayerControlError> apply_player_control(
        const PlayerControlSubmission& submission);

    // --- match ---
    std::expected<RetainedPowerGridMatch, PowerGridMatchStartError> start_power_grid_match(
        std::uint8_t player_count, std::uint8_t sides_swapped);
    std::optional<RetiredPowerGridMatch> retire_power_grid_match();

    // --- physical world ---
    // Ok(false) when there is neither a match nor a control world; a failed start changes
    // nothing (a created host world is destroyed again).
    std::expected<bool, PhysicalShipWorldStartError> start_physical_ship_world(
        drav_host_api::ProductHost& host);
    std::expected<bool, PhysicalShipWorldStartError> start_physical_ship_world(
        drav_host_api::PhysicsWorld& host);
    // Ends a round's physics: the plasma, beam, guided, flare and deployable weapon state become
    // absent and the world moves out (the combat world stays until the next start). The owner
    // then destroys the host's world.
    std::optional<AuthoritativePhysicalShipWorld> take_physical_ship_world();

    // --- updates ---
    // The server's driver: the hook answers each tick's gate; physical code uses only the host's
    // physics part.
    std::expected<void, RuntimeError> update_internal(float elapsed_seconds,
                                                      drav_host_api::ProductHost& host,
                                                      RuntimeTickHook hook);
    std::expected<void, RuntimeError> update_internal(float elapsed_seconds,
                                                      drav_host_api::PhysicsWorld& physics,
                                                      RuntimeTickHook hook);
    // The client's host-less driver.
    std::expected<void, RuntimeError> update_with_suspension(float elapsed_seconds, bool suspended);
    std::expected<void, RuntimeError> update(float elapsed_seconds);
    const RuntimeUpdateReport& last_update_report() const { return last_update; }

    // --- bots ---
    // Starts the bots for the current match; a failure keeps no bot world.
    std::expected<void, BotWorldStartError> start_bot_world();
    // None without a bot world or for a slot that had no pilot at start.
    std::optional<bot_world::BotPilotSnapshot> bot_pilot(std::size_t player) const;
    std::optional<bot_world::BotWorldSnapshot> bot_world_snapshot() const;

    // --- ship placement ---
    // Moves the player's active ship to rest at the position with the given attitude and yaw;
    // its vitality, cooldowns and materialisation counters stay. On failure the ship record is
    // unchanged (a refused shield body puts the hull body back).
    std::expected<void, PhysicalShipWorldUpdateError> relocate_ship_with_pose(
        drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player,
        const std::array<float, 3>& position, const drav_host_api::PhysicsOrientation& orientation,
        float yaw_degrees);
    // The same, keeping the ship's current orientation and yaw.
    std::expected<void, PhysicalShipWorldUpdateError> relocate_ship(
        drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player,
        const std::array<float, 3>& position);

    // Every pilot decides afresh from where staging put its ship.
    void rebase_bots_after_relocation();
    // Writes combat_feel_vitality(shield, armour) into the player's ship: MissingPlayer without
    // the physical ship world or the ship, InvalidAcceptancePair unless it is active with armour.
    std::expected<void, PhysicalShipWorldUpdateError> rebase_combat_feel_acceptance_vitality(
        drav_gameplay::PlayerId player, float shield, float armor);

    // Halts the ship where it stands: both bodies keep their pose with no velocity, and the
    // flight's speeds and boost are cleared; its yaw stays. MissingPlayer without the ship.
    std::expected<void, PhysicalShipWorldUpdateError> halt_ship(drav_host_api::PhysicsWorld& host,
                                                                drav_gameplay::PlayerId player);

    // --- live-combat commands ---
    // Runs `count` strategic ticks without deployable overlaps; ticks run before a failing one
    // stay.
    std::expected<void, LiveCombatRefusal> advance_power_grid_live_combat_ticks(
        std::uint32_t count);
    // One sequenced match command in the player's name (its fleet ship's identity and team).
    std::expected<drav_simulation::power_grid::MatchCommandOutcome, LiveCombatRefusal>
    apply_power_grid_live_combat_action(drav_gameplay::PlayerId player,
                                        const LiveCombatAction& action);
    // One fully charged plasma bolt of the player's, from 48 units above and beside the target
    // point straight down at it.
    std::expected<PlasmaLaunchEvent, LiveCombatRefusal> launch_power_grid_live_combat_plasma(
        drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player,
        const LiveCombatPlasmaTarget& target);
    // The player's ship destroyed on request: false (nothing changed) for an inactive ship or
    // one without armour; MissingPlayer without the ship world, the match or the ship.
    std::expected<bool, PhysicalShipWorldUpdateError> debug_destroy_physical_ship(
        drav_gameplay::PlayerId player);

    // --- power-grid AI recorder ---
    // Installs a fresh recorder for a bot-only match of 12 bots per team whose bot world runs on
    // `seed`; the run length is checked by the caller.
    std::expected<void, PowerGridAiRecorderError> install_power_grid_ai_recorder(
        std::uint64_t seed, std::uint32_t run_length);
    // The oldest evidence not yet taken; none without a recorder.
    std::optional<PowerGridAiEvidence> take_power_grid_ai_evidence();

    // --- replication ---
    std::expected<void, RuntimeReplicationSnapshotError> capture_replication_snapshot(
        RuntimeReplicationSnapshot& out) const;
    std::expected<RuntimeStrategicReplicationSnapshot, RuntimeStrategicReplicationSnapshotError>
    strategic_replication_snapshot() const;

  private:
    struct PhysicalSteps;
    std::expected<bool, RuntimeError> accumulate(float elapsed_seconds);
    std::expected<void, RuntimeError> run_ticks(drav_host_api::PhysicsWorld* physics,
                                                const RuntimeTickHook* hook);
    std::expected<void, RuntimeError> fixed_tick(drav_host_api::PhysicsWorld* physics,
                                                 const RuntimeTickHook* hook);
    std::expected<void, RuntimeError> park_ships(drav_host_api::PhysicsWorld& physics);
    std::expected<void, RuntimeError> physical_step(drav_host_api::PhysicsWorld& physics);
    std::expected<void, RuntimeError> respawn_ship(drav_host_api::PhysicsWorld& physics,
                                                   PhysicalPlayerShip& ship, std::uint8_t home_team,
                                                   std::int32_t x, std::int32_t z);
};

}  // namespace drav_runtime

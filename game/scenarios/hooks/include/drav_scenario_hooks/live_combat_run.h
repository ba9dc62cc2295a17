#pragma once
// The power-grid live combat run: one whole match played on the hosted server from a script.
// Team B builds relays on its hangar's frontier sockets and one support socket; team A's attacker
// hits the first relay's shield with a plasma bolt, is destroyed and respawns, breaks every
// frontier relay, disables the hangar with plasma bolts and captures it, and team A wins. Each
// proven step writes one line; any failure writes one "failed" line naming the stage and the
// reason, and every open wait has a bound. Each move of its state machine (plan, build, ...,
// release, failed) writes the state line under the name "power-grid-live-combat".
//
// The run reads and drives the runtime through `PowerGridLiveCombatServices`; the runtime-backed
// services are `RuntimePowerGridLiveCombatServices`, tests hand-build theirs.
// `LiveCombatAuthorityHook` steps it in the hosted authority's frame.

// Heavy includes: its authority hook is authority_run.h's SteppedRunHook, which needs the full
// server authority.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_runtime/live_combat_commands.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenario_hooks/live_combat_plan.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/error.h"
#include "drav_simulation/power_grid/commands.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace drav_host_api {
class PhysicsWorld;
}
namespace drav_runtime {
class DravRuntime;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
struct RenderedAuthorityHost;
}  // namespace drav_server::rendered

namespace drav_scenario_hooks::live_combat {

enum class LiveCombatStage : std::uint8_t {
    Plan = 0,
    Build = 1,
    AwaitBuilt = 2,
    ChargeShield = 3,
    RelayShot = 4,
    AwaitRelayImpact = 5,
    RelayHold = 6,
    Fortify = 7,
    AwaitRespawn = 8,
    Breach = 9,
    BreachHold = 10,
    CoreShot = 11,
    AwaitCoreImpact = 12,
    Capture = 13,
    AwaitCompletion = 14,
    Release = 15,
    Failed = 16,
};

// "Plan", "Build", ... as the stage is named above: the failed line's name of it.
std::string_view stage_name(LiveCombatStage stage) noexcept;
// "plan", "build", "await-built", ...: the state's name in the state lines.
std::string_view state_name(LiveCombatStage stage) noexcept;

namespace live_combat_limits {
inline constexpr std::uint16_t kShotDelay = 120;    // RelayShot, RelayHold, BreachHold
inline constexpr std::uint16_t kImpactWait = 180;   // each impact wait
inline constexpr std::uint16_t kPlanWait = 10'800;  // updates without a plan
inline constexpr std::uint16_t kBuildWait = 3'600;  // updates per socket under construction
inline constexpr std::uint16_t kRespawnWait = 1'200;
inline constexpr std::uint16_t kCompletionWait = 600;
inline constexpr std::uint64_t kCaptureTick = 1'600;
}  // namespace live_combat_limits

// One socket of the match's table.
struct LiveCombatSocketView {
    std::uint32_t health = 0;
    std::uint32_t relay_shield_health = 0;
    std::uint16_t construction_permille = 0;
    bool has_structure = false;
};

// The match's state the stages check.
struct LiveCombatMatchView {
    std::uint64_t tick = 0;
    bool complete = false;
    std::optional<drav_gameplay::Team> winner;
    std::optional<drav_gameplay::Team> territory_owner;
    // The rules the stages use.
    std::uint32_t relay_shield_maximum = 6000;
    std::uint32_t relay_shield_reboot_ticks = 60;
    std::uint32_t relay_shield_recharge_delay_ticks = 90;
    std::uint32_t relay_shield_recharge_per_tick = 20;
    std::uint64_t hangar_protection_tick = 900;
    std::uint32_t required_capture_ticks = 150;
};

// The hangar's capture as the match reports it.
struct LiveCombatCaptureView {
    std::optional<drav_gameplay::Team> team;
    bool active = false;
};

// A player's physical ship.
struct LiveCombatShipView {
    bool active = false;
    float yaw_degrees = 0.0f;
};

// The fleet ship of a player's slot.
struct LiveCombatFleetView {
    bool active = false;
    std::array<std::int32_t, 2> bay{};
};

// What the stages read from and do to the server's runtime; every query answers none, and every
// action false, where the runtime lacks what it needs.
class PowerGridLiveCombatServices {
  public:
    virtual std::optional<PowerGridLiveCombatPlan> plan() = 0;
    virtual void suspend_bots() = 0;
    // The control world's players per team; none without it.
    virtual std::optional<std::uint8_t> players_per_team() = 0;
    // None for an empty slot; true while its bots fly it.
    virtual std::optional<bool> slot_bot_controlled(drav_gameplay::PlayerId player) = 0;
    // The holding frame (no input at all) and the clear frame (back to the bots).
    virtual bool hold(drav_gameplay::PlayerId player) = 0;
    virtual bool clear(drav_gameplay::PlayerId player) = 0;

    virtual std::optional<LiveCombatMatchView> match() = 0;
    // None without a match or beyond its socket table.
    virtual std::optional<LiveCombatSocketView> socket(
        drav_simulation::power_grid::SocketIndex socket) = 0;
    // The socket's position in the topology.
    virtual std::optional<std::array<std::int32_t, 2>> socket_position(
        drav_simulation::power_grid::SocketIndex socket) = 0;
    virtual std::optional<std::uint32_t> hangar_health(std::uint8_t hangar) = 0;
    // 0 fortified, 1 vulnerable, 2 exposed.
    virtual std::optional<std::uint8_t> hangar_defence(std::uint8_t hangar, std::uint64_t tick) = 0;
    virtual std::optional<LiveCombatCaptureView> capture(std::uint8_t hangar) = 0;
    virtual std::optional<drav_runtime::PlasmaImpactEvent> latest_plasma_impact() = 0;
    virtual std::optional<LiveCombatShipView> ship(drav_gameplay::PlayerId player) = 0;
    // The fleet ship of the player's slot; none without the control world, the slot's actor,
    // the match or the fleet ship.
    virtual std::optional<LiveCombatFleetView> fleet_ship(drav_gameplay::PlayerId player) = 0;
    virtual std::optional<std::string> strategic_hash() = 0;

    virtual std::optional<std::array<std::int32_t, 2>> staging_position(
        drav_simulation::power_grid::SocketIndex socket) = 0;
    // The player's ship moved to (x, its current height, z): `keep_pose` through the relocation
    // that keeps orientation and yaw, else with the snapshot's own orientation and yaw given.
    virtual bool relocate(drav_gameplay::PlayerId player, std::int32_t x, std::int32_t z,
                          bool keep_pose) = 0;
    virtual std::optional<drav_simulation::power_grid::MatchCommandOutcome> command(
        drav_gameplay::PlayerId player, const drav_runtime::LiveCombatAction& action) = 0;
    virtual bool run_ticks(std::uint32_t count) = 0;
    // One charged bolt of the player's at the target; false when refused.
    virtual bool launch_plasma(drav_gameplay::PlayerId player,
                               const drav_runtime::LiveCombatPlasmaTarget& target) = 0;
    // Destroyed, not destroyed, or none on an error.
    virtual std::optional<bool> destroy_ship(drav_gameplay::PlayerId player) = 0;

  protected:
    ~PowerGridLiveCombatServices() = default;
};

// The run's working data besides its state: the parked slots, the plan once found, the bounded
// wait's count and the readings each stage carries to the next.
struct LiveCombatProgress {
    std::array<bool, 24> parked{};
    std::optional<PowerGridLiveCombatPlan> plan;
    bool saw_inactive = false;
    std::uint16_t wait_counter = 0;
    std::uint32_t health_before = 0;
    std::uint32_t hull_before = 0;
    std::uint64_t impact_baseline = 0;
    std::uint64_t cursor = 0;
    std::uint32_t core_contacts = 0;
};

class PowerGridLiveCombatRun {
  public:
    PowerGridLiveCombatRun() = default;
    // A run resumed in `state` with `progress` (a test's run part-way through a match).
    PowerGridLiveCombatRun(LiveCombatStage state, LiveCombatProgress progress)
        : state_(state), progress_(std::move(progress)) {}

    // One step of the state machine; false when it failed (its failed line written first, then
    // the failed state's line), and on every update after, without a line.
    bool advance(PowerGridLiveCombatServices& services, drav_host_api::LogSink& log);

    // The first frontier socket once the plan is known.
    std::optional<std::uint32_t> presentation_socket() const;

    LiveCombatStage state() const noexcept { return state_; }
    const LiveCombatProgress& progress() const noexcept { return progress_; }

    // The strategic ticks one charge burst runs: enough for a freshly collapsed relay shield to
    // reboot, wait out its delay and refill (each sum saturating).
    static std::uint32_t charge_burst(const LiveCombatMatchView& match) noexcept;

  private:
    struct StageSteps;

    // Every move of the state machine: the new state, then the state line; false when the log
    // refuses it.
    bool set_state(drav_host_api::LogSink& log, LiveCombatStage next);
    // The step without the failed line: the failure's reason word, or none.
    std::optional<std::string_view> step(PowerGridLiveCombatServices& services,
                                         drav_host_api::LogSink& log);

    LiveCombatStage state_ = LiveCombatStage::Plan;
    LiveCombatProgress progress_;
};

// The services over the hosted server's runtime and its physics world.
class RuntimePowerGridLiveCombatServices final : public PowerGridLiveCombatServices {
  public:
    RuntimePowerGridLiveCombatServices(drav_runtime::DravRuntime& runtime,
                                       drav_host_api::PhysicsWorld& physics)
        : runtime_(runtime), physics_(physics) {}

    std::optional<PowerGridLiveCombatPlan> plan() override;
    void suspend_bots() override;
    std::optional<std::uint8_t> players_per_team() override;
    std::optional<bool> slot_bot_controlled(drav_gameplay::PlayerId player) override;
    bool hold(drav_gameplay::PlayerId player) override;
    bool clear(drav_gameplay::PlayerId player) override;
    std::optional<LiveCombatMatchView> match() override;
    std::optional<LiveCombatSocketView> socket(
        drav_simulation::power_grid::SocketIndex socket) override;
    std::optional<std::array<std::int32_t, 2>> socket_position(
        drav_simulation::power_grid::SocketIndex socket) override;
    std::optional<std::uint32_t> hangar_health(std::uint8_t hangar) override;
    std::optional<std::uint8_t> hangar_defence(std::uint8_t hangar, std::uint64_t tick) override;
    std::optional<LiveCombatCaptureView> capture(std::uint8_t hangar) override;
    std::optional<drav_runtime::PlasmaImpactEvent> latest_plasma_impact() override;
    std::optional<LiveCombatShipView> ship(drav_gameplay::PlayerId player) override;
    std::optional<LiveCombatFleetView> fleet_ship(drav_gameplay::PlayerId player) override;
    std::optional<std::string> strategic_hash() override;
    std::optional<std::array<std::int32_t, 2>> staging_position(
        drav_simulation::power_grid::SocketIndex socket) override;
    bool relocate(drav_gameplay::PlayerId player, std::int32_t x, std::int32_t z,
                  bool keep_pose) override;
    std::optional<drav_simulation::power_grid::MatchCommandOutcome> command(
        drav_gameplay::PlayerId player, const drav_runtime::LiveCombatAction& action) override;
    bool run_ticks(std::uint32_t count) override;
    bool launch_plasma(drav_gameplay::PlayerId player,
                       const drav_runtime::LiveCombatPlasmaTarget& target) override;
    std::optional<bool> destroy_ship(drav_gameplay::PlayerId player) override;

  private:
    drav_runtime::DravRuntime& runtime_;
    drav_host_api::PhysicsWorld& physics_;
};

// Steps the run once a frame, in and out of the match, over the authority's runtime, after the
// hooks installed before it; PowerGridLiveCombat when it fails.
using LiveCombatAuthorityHook =
    SteppedRunHook<PowerGridLiveCombatRun, RuntimePowerGridLiveCombatServices,
                   drav_server::rendered::RenderedServerAuthorityError::Kind::PowerGridLiveCombat,
                   false>;

// A fresh run advanced once at once, then its hook installed on the server. The run plays every
// seat itself, the owner's included, so only the first part of the arming rule holds
// (Configuration on a LAN-hosted server, with any slot filled or with the full-match observer
// on): no local owner is needed. PowerGridLiveCombat, with nothing installed, when that first
// advance fails.
std::expected<std::shared_ptr<PowerGridLiveCombatRun>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_power_grid_live_combat(drav_server::rendered::RenderedServerAuthority& server,
                           const drav_server::rendered::RenderedAuthorityHost& host);

// The live-combat run installed on the server, or null.
const PowerGridLiveCombatRun* installed_run(
    const drav_server::rendered::RenderedServerAuthority& server) noexcept;

}  // namespace drav_scenario_hooks::live_combat

#pragma once
// The server half of the rocket, flare and targeting smokes, on the hosted authority. Once the
// hosting player's ship is active in the match, the run lifts it 120 units (the anchor), puts the
// hostile with the highest id 180 ahead of it, the one with the lowest id 90 behind, the others
// spread farther ahead and the friends parked off to the side, and holds every bot still. On each
// later update it refreshes two diagnostic records of the ship's guided weapon and of the flare
// case, which the client half (rocket_smoke_run.h) copies with the staged record and prints when
// one of its waits times out. The client half shares the run and asks it to stage a rocket threat
// at the ship, to take the ship's own rockets out of flight and to commission a relay beside the
// ship's hangar. Its states (waiting for the ship, staged, the flare case, failed) are one state
// machine; each move writes the state line.
//
// The run reads and stages the match through `RocketVisualServices`;
// `RuntimeRocketVisualServices` works on the hosted runtime, tests hand-build theirs.
// `RocketVisualAuthorityHook` steps it in the hosted authority's frame.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/decoy_flare_world.h"
#include "drav_runtime/guided_weapon_events.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_scenario_hooks/rocket_service_staging.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/error.h"
#include "drav_simulation/decoy_flare.h"
#include "drav_simulation/guided_projectile.h"
#include "drav_simulation/power_grid/fleet.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace drav_runtime {
class DravRuntime;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_scenario_hooks::rocket_visual {

inline constexpr std::size_t kRocketEvidenceSlots = 24;

struct RocketTargetEvidence {
    float distance_squared = 0.0f;
    drav_gameplay::PlayerId player{};
    friend bool operator==(const RocketTargetEvidence&, const RocketTargetEvidence&) = default;
};

// The authoritative view of the acceptance ship's guided weapon.
struct RocketVisualAuthorityDiagnostic {
    std::uint64_t fixed_tick = 0;
    std::uint64_t strategic_tick = 0;
    std::uint64_t input_tick = 0;
    bool guided_input = false;
    bool guided_trigger_held = false;
    bool guided_pending = false;
    std::optional<drav_runtime::GuidedWeaponRejection> guided_rejection{};
    std::uint64_t last_guided_input_tick = 0;
    std::uint64_t last_guided_trigger_fixed_tick = 0;
    std::uint64_t last_guided_pending_fixed_tick = 0;
    std::uint32_t available_energy_milli = 0;
    std::uint32_t reserved_energy_milli = 0;
    std::array<std::uint32_t, 3> ordnance_cells_milli{};
    std::uint32_t guided_launch_cadence_ticks_remaining = 0;
    std::uint64_t last_guided_launch_sequence = 0;
    friend bool operator==(const RocketVisualAuthorityDiagnostic&,
                           const RocketVisualAuthorityDiagnostic&) = default;
};

// Bits: 1 every refresh; 2 the incoming rocket is live; 4 live and armed; 8 the flare is live;
// 16 the flare was seen consumed (kept); 32 the latest flare and guided retirements are this
// flare's intercept of the incoming rocket; 64 the latest guided detonation is the incoming
// rocket; 128 the flare was seen deployed (kept).
struct RocketFlareAuthorityFlags {
    static constexpr std::uint8_t kRefreshed = 1;
    static constexpr std::uint8_t kIncomingLive = 2;
    static constexpr std::uint8_t kIncomingArmed = 4;
    static constexpr std::uint8_t kFlareLive = 8;
    static constexpr std::uint8_t kFlareConsumed = 16;
    static constexpr std::uint8_t kIntercepted = 32;
    static constexpr std::uint8_t kDetonated = 64;
    static constexpr std::uint8_t kFlareDeployed = 128;
    std::uint8_t bits = 0;
    friend bool operator==(const RocketFlareAuthorityFlags&,
                           const RocketFlareAuthorityFlags&) = default;
};

// The authoritative view of the flare case.
struct RocketFlareAuthorityDiagnostic {
    RocketFlareAuthorityFlags flags{};
    std::optional<std::uint8_t> incoming_projectile_id{};
    std::optional<std::uint64_t> incoming_diversion_sequence{};
    std::array<float, 3> incoming_position{};
    std::optional<std::uint8_t> flare_id{};
    std::optional<std::uint64_t> flare_sequence{};
    float flare_age_seconds = 0.0f;
    std::array<float, 3> flare_position{};
    std::array<float, 3> detonation_position{};
    float source_shield = 0.0f;
    float source_armor = 0.0f;
    float rise_seconds = 0.0f;
    float hold_height = 0.0f;
    float minimum_clearance = 0.0f;
    friend bool operator==(const RocketFlareAuthorityDiagnostic&,
                           const RocketFlareAuthorityDiagnostic&) = default;
};

// The staged arrangement, which the client copies every frame.
struct RocketVisualStaged {
    RocketFlareAuthorityDiagnostic flare_diagnostic{};
    // Present entries first, sorted by player id.
    std::array<std::optional<RocketTargetEvidence>, kRocketEvidenceSlots> target_evidence{};
    RocketVisualAuthorityDiagnostic authority_diagnostic{};
    std::array<float, 3> anchor{};
    drav_gameplay::PlayerId acceptance_ship{};
    drav_gameplay::PlayerId threat_launcher{};
    drav_gameplay::PlayerId rear_hostile{};
    drav_gameplay::PlayerId first_ally{};
    std::uint8_t hostile_count = 0;
    friend bool operator==(const RocketVisualStaged&, const RocketVisualStaged&) = default;
};

// "RocketVisualAuthorityDiagnostic { fixed_tick: 0, ... }" and the like; the flags print as
// "RocketFlareAuthorityFlags(154)".
std::string debug_text(const RocketVisualAuthorityDiagnostic& value);
std::string debug_text(const RocketFlareAuthorityDiagnostic& value);
std::string debug_text(RocketFlareAuthorityFlags value);

// What the run needs of the runtime. Failing operations answer false or none.
class RocketVisualServices {
  public:
    // None without the player-control world.
    virtual std::optional<std::uint8_t> players_per_team() = 0;
    virtual bool has_ship_world() = 0;
    virtual std::optional<drav_runtime::PhysicalPlayerShipSnapshot> snapshot(
        drav_gameplay::PlayerId player) = 0;
    virtual bool has_control_world() = 0;
    // None for an empty slot (or without the player-control world).
    virtual std::optional<drav_runtime::PlayerControlSlot> slot(drav_gameplay::PlayerId player) = 0;
    virtual bool submit(const drav_runtime::PlayerControlInput& input) = 0;
    virtual void suspend_bots() = 0;
    virtual void suppress_recharge(drav_gameplay::PlayerId player) = 0;
    virtual bool relocate(drav_gameplay::PlayerId player, const std::array<float, 3>& position,
                          const drav_host_api::PhysicsOrientation& orientation,
                          float yaw_degrees) = 0;
    virtual std::uint64_t fixed_tick() = 0;
    // None without the power-grid match.
    virtual std::optional<std::uint64_t> strategic_tick() = 0;
    virtual std::optional<drav_simulation::power_grid::FleetShipSnapshot> fleet_ship(
        drav_simulation::power_grid::ActorHandle handle) = 0;
    // rise seconds, hold height, minimum clearance; none without the match.
    virtual std::optional<std::array<float, 3>> flare_flight() = 0;
    virtual bool has_guided_pool() = 0;
    // None when the guided weapon world holds no record for the player.
    virtual std::optional<drav_runtime::GuidedWeaponPlayerSnapshot> guided_player(
        drav_gameplay::PlayerId player) = 0;
    virtual std::optional<drav_simulation::GuidedProjectileSnapshot> guided_projectile(
        std::uint8_t slot) = 0;
    virtual std::optional<drav_runtime::GuidedLaunchEvent> latest_guided_launch() = 0;
    virtual std::optional<drav_runtime::GuidedDetonationEvent> latest_guided_detonation() = 0;
    virtual std::optional<drav_runtime::GuidedRetirementEvent> latest_guided_retirement() = 0;
    virtual bool has_flare_world() = 0;
    virtual std::optional<drav_simulation::DecoyFlareSnapshot> flare(std::uint8_t slot) = 0;
    virtual std::optional<drav_runtime::DecoyFlareLaunchEvent> latest_flare_launch() = 0;
    virtual std::optional<drav_runtime::DecoyFlareRetirementEvent> latest_flare_retirement() = 0;

  protected:
    ~RocketVisualServices() = default;
};

namespace placement {
inline constexpr float kAnchorRise = 120.0f;
inline constexpr float kThreatAhead = 180.0f;
inline constexpr float kRearBehind = -90.0f;
inline constexpr float kSpreadStep = 34.0f;
inline constexpr float kSpreadAhead = 420.0f;
inline constexpr float kSpreadDepth = 28.0f;
inline constexpr float kFriendSide = 600.0f;
inline constexpr float kFriendSpacing = 35.0f;
inline constexpr float kFriendBack = -400.0f;
inline constexpr float kThreatBehind = -225.0f;
// A half turn about +y: the hostiles face the acceptance ship.
drav_host_api::PhysicsOrientation heading_180();
drav_host_api::PhysicsOrientation identity();
}  // namespace placement

// Waiting for the owner's ship to be active in the match; staged (refreshing the diagnostics);
// the flare case staged on top (the flare diagnostic refreshed too); failed for good.
enum class RocketVisualState : std::uint8_t { WaitingForShip, Staged, FlareCase, Failed };

// The state line's name, e.g. "flare-case".
std::string_view state_name(RocketVisualState state) noexcept;

class RocketVisualRun {
  public:
    explicit RocketVisualRun(drav_gameplay::PlayerId ship) noexcept : acceptance_ship_(ship) {}

    RocketVisualState state() const noexcept { return state_; }
    drav_gameplay::PlayerId acceptance_ship() const noexcept { return acceptance_ship_; }
    // Present once staged; the client half copies it every frame.
    const std::optional<RocketVisualStaged>& staged() const noexcept { return staged_; }
    bool flare_case_armed() const noexcept { return state_ == RocketVisualState::FlareCase; }
    std::uint64_t guided_launch_baseline() const noexcept { return guided_launch_baseline_; }
    std::uint64_t flare_launch_baseline() const noexcept { return flare_launch_baseline_; }
    bool incoming_seen() const noexcept { return incoming_seen_; }
    bool flare_seen() const noexcept { return flare_seen_; }

    // One match-phase update: stage while waiting for the ship, else refresh; false when the run
    // failed (without a line of its own), and on every update after.
    bool advance(RocketVisualServices& services, drav_host_api::LogSink& log);
    // The staged run's flare threat: the threat launcher moved behind the anchored ship and made
    // to launch one rocket at it (input ticks t + 1 and t + 2), the flare case armed, the staged
    // line written. False when the run is not staged or a step fails; the run's state stays as
    // the step left it, as the client half fails on the refusal.
    bool stage_flare_threat(RocketVisualServices& services, drav_host_api::LogSink& log);
    // The diagnostics refreshed once more (after the service staging moved the ship); false
    // without a staged run or when a read fails.
    bool refresh_diagnostic(RocketVisualServices& services);
    // Every bot slot among the first `slots` held still by a frame of its own; a slot a player
    // drives keeps its player, one this run held before is held again.
    bool suspend_bots(RocketVisualServices& services, std::uint8_t slots);

  private:
    // Every move of the state machine: the state line; false when the log refuses it.
    bool set_state(drav_host_api::LogSink& log, RocketVisualState next);
    bool fail(drav_host_api::LogSink& log);
    // False on failure; true also while waiting for the ship.
    bool stage(RocketVisualServices& services);
    bool refresh_flare_diagnostic(RocketVisualServices& services);

    std::optional<RocketVisualStaged> staged_{};
    // Bookkeeping, kept in every state.
    std::array<bool, kRocketEvidenceSlots> suspended_{};
    std::uint64_t guided_launch_baseline_ = 0;
    std::uint64_t flare_launch_baseline_ = 0;
    bool incoming_seen_ = false;
    std::uint8_t incoming_projectile_ = 0;
    bool flare_seen_ = false;
    std::uint8_t flare_ = 0;
    drav_gameplay::PlayerId acceptance_ship_{};
    RocketVisualState state_ = RocketVisualState::WaitingForShip;
};

// The operations over the hosted runtime.
class RuntimeRocketVisualServices final : public RocketVisualServices {
  public:
    RuntimeRocketVisualServices(drav_runtime::DravRuntime& runtime,
                                drav_host_api::PhysicsWorld& physics)
        : runtime_(runtime), physics_(physics) {}
    std::optional<std::uint8_t> players_per_team() override;
    bool has_ship_world() override;
    std::optional<drav_runtime::PhysicalPlayerShipSnapshot> snapshot(
        drav_gameplay::PlayerId player) override;
    bool has_control_world() override;
    std::optional<drav_runtime::PlayerControlSlot> slot(drav_gameplay::PlayerId player) override;
    bool submit(const drav_runtime::PlayerControlInput& input) override;
    void suspend_bots() override;
    void suppress_recharge(drav_gameplay::PlayerId player) override;
    bool relocate(drav_gameplay::PlayerId player, const std::array<float, 3>& position,
                  const drav_host_api::PhysicsOrientation& orientation, float yaw_degrees) override;
    std::uint64_t fixed_tick() override;
    std::optional<std::uint64_t> strategic_tick() override;
    std::optional<drav_simulation::power_grid::FleetShipSnapshot> fleet_ship(
        drav_simulation::power_grid::ActorHandle handle) override;
    std::optional<std::array<float, 3>> flare_flight() override;
    bool has_guided_pool() override;
    std::optional<drav_runtime::GuidedWeaponPlayerSnapshot> guided_player(
        drav_gameplay::PlayerId player) override;
    std::optional<drav_simulation::GuidedProjectileSnapshot> guided_projectile(
        std::uint8_t slot) override;
    std::optional<drav_runtime::GuidedLaunchEvent> latest_guided_launch() override;
    std::optional<drav_runtime::GuidedDetonationEvent> latest_guided_detonation() override;
    std::optional<drav_runtime::GuidedRetirementEvent> latest_guided_retirement() override;
    bool has_flare_world() override;
    std::optional<drav_simulation::DecoyFlareSnapshot> flare(std::uint8_t slot) override;
    std::optional<drav_runtime::DecoyFlareLaunchEvent> latest_flare_launch() override;
    std::optional<drav_runtime::DecoyFlareRetirementEvent> latest_flare_retirement() override;

  private:
    drav_runtime::DravRuntime& runtime_;
    drav_host_api::PhysicsWorld& physics_;
};

// The client half's requests, carried out on the hosted match. Each answers the authority's
// RocketVisual error when the run is not staged or a step fails (a refusal's line goes to
// "rocket-smoke").
// The ship's own rockets taken out of flight; the number retired.
std::expected<std::uint8_t, drav_server::rendered::RenderedServerAuthorityError>
retire_paced_projectiles(const RocketVisualRun& run,
                         drav_server::rendered::AuthorityActions& actions);
// A relay commissioned beside the ship's hangar, the ship moved onto its service point at the
// anchor's height and the diagnostics refreshed.
std::expected<RocketServiceStaging, drav_server::rendered::RenderedServerAuthorityError>
stage_service(RocketVisualRun& run, drav_server::rendered::AuthorityActions& actions);
// The run's flare threat over the hosted runtime.
std::expected<void, drav_server::rendered::RenderedServerAuthorityError> stage_flare_threat(
    RocketVisualRun& run, drav_server::rendered::AuthorityActions& actions);

// The run's step in the hosted authority's frame, in the match phase only (every frame, as the
// client half waits on its diagnostics); a failed step ends the frame with the authority's
// RocketVisual error. After the hosting player's command, a guided press is logged with its
// input tick; a refused line refuses the command.
class RocketVisualAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    explicit RocketVisualAuthorityHook(std::shared_ptr<RocketVisualRun> run)
        : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> command_applied(
        const drav_server::rendered::AuthorityView& view,
        const drav_server::rendered::RenderedLocalCommand& command, std::uint64_t input_tick,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    std::shared_ptr<RocketVisualRun> run_;
};

// A fresh run for the server's owner's ship, its hook installed on the server; the server's
// refusal (its arming rule) otherwise. The caller keeps the run to read its staged record and
// to send it its requests.
std::expected<std::shared_ptr<RocketVisualRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_rocket_visual(drav_server::rendered::RenderedServerAuthority& server);

}  // namespace drav_scenario_hooks::rocket_visual

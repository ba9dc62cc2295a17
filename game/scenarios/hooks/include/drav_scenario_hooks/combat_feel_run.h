#pragma once
// The server half of the combat-feel run: the hosting player's ship (the victim, player 0) and
// the first ship of the other team (the shooter, player n) are staged 30 units apart, the
// shooter fires four single plasma shots (shield, crossover, armour, lethal), each proven from
// the plasma journals, and the victim's authoritative respawn is awaited. Between the steps the
// run holds until the client half acknowledges that it captured the previous one. The other
// ships are parked far away and held still. Lines go to "combat-feel"; each move of its state
// machine (waiting for the ships, the baseline, each shot's preparation, press and impact, the
// holds for the client's captures, the respawn wait, respawned, complete, failed) writes the
// state line under the name "combat-feel-authority".
//
// The run works the runtime through `CombatFeelServices`; the runtime-backed services are
// `RuntimeCombatFeelServices`, tests script theirs. `CombatFeelAuthorityHook` steps it in the
// hosted authority's frame.

// Heavy includes: its authority hook is authority_run.h's SteppedRunHook, which needs the full
// server authority.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_runtime/combat_feel_staging.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_runtime/player_control_world.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

namespace drav_scenario_hooks::combat_feel {

// The control frames the run submits: a bot's slot held still, the shooter's fire held and
// released (locked on the victim), and the slot handed back to its bot.
enum class CombatFeelFrame : std::uint8_t { Holding = 0, Fire = 1, Release = 2, Clear = 3 };

// What the run needs of the runtime. Failing operations answer false or none.
class CombatFeelServices {
  public:
    // None without the player-control world.
    virtual std::optional<std::uint8_t> players_per_team() = 0;
    virtual bool has_ship_world() = 0;
    virtual std::optional<drav_runtime::PhysicalPlayerShipSnapshot> snapshot(
        drav_gameplay::PlayerId player) = 0;
    // None for an empty slot.
    virtual std::optional<drav_runtime::PlayerControlAuthority> authority(std::uint8_t slot) = 0;
    virtual bool submit(std::uint8_t slot, CombatFeelFrame frame, std::uint64_t sequence,
                        drav_gameplay::PlayerId target) = 0;
    virtual std::optional<drav_runtime::CombatFeelStaging> stage_pair(
        drav_gameplay::PlayerId victim, drav_gameplay::PlayerId shooter, float shield,
        float armor) = 0;
    virtual bool pin_vitality(drav_gameplay::PlayerId player, float shield, float armor) = 0;
    // Moves the slot's ship to the position keeping its orientation.
    virtual bool relocate(std::uint8_t slot, const std::array<float, 3>& position) = 0;
    virtual void release_recharge(drav_gameplay::PlayerId player) = 0;
    virtual std::uint64_t now() = 0;
    virtual bool has_plasma_world() = 0;
    virtual std::optional<drav_runtime::PlasmaLaunchEvent> launch(std::uint64_t sequence) = 0;
    virtual std::optional<drav_runtime::PlasmaImpactEvent> impact(std::uint64_t sequence) = 0;
    virtual std::optional<drav_runtime::PlasmaLaunchEvent> latest_launch() = 0;
    virtual std::optional<drav_runtime::PlasmaImpactEvent> latest_impact() = 0;
    virtual std::optional<std::string> arena_id() = 0;

  protected:
    ~CombatFeelServices() = default;
};

enum class CombatFeelState : std::uint8_t {
    WaitingForShips = 0,
    Baseline = 1,
    PrepareShot = 2,
    Pressing = 3,
    AwaitImpact = 4,
    HoldShield = 5,
    HoldCrossover = 6,
    HoldArmor = 7,
    AwaitRespawn = 8,
    Respawned = 9,
    Complete = 10,
    Failed = 11,
};

// "waiting-for-ships", "baseline", "prepare-shot", ...: the state's name in the state lines.
std::string_view state_name(CombatFeelState state) noexcept;

// A state and its data: `shot` (PrepareShot, Pressing, AwaitImpact), `start_tick` (optional in
// PrepareShot; AwaitImpact, AwaitRespawn), `pressed_tick` (Pressing), `saw_inactive`
// (AwaitRespawn).
struct CombatFeelStage {
    CombatFeelState kind = CombatFeelState::WaitingForShips;
    std::uint8_t shot = 0;
    std::optional<std::uint64_t> start_tick;
    std::uint64_t pressed_tick = 0;
    bool saw_inactive = false;

    friend bool operator==(const CombatFeelStage&, const CombatFeelStage&) = default;
};

// "Baseline", "PrepareShot { shot: 1, start_tick: Some(5) }", "Pressing { shot: 0,
// pressed_tick: 7 }", "AwaitImpact { shot: 2, start_tick: 9 }", "AwaitRespawn { start_tick: 9,
// saw_inactive: false }": the stage as the failure line names it.
std::string debug_text(const CombatFeelStage& stage);

namespace combat_feel_limits {
inline constexpr std::uint8_t kMaximumPlayersPerTeam = 23;
inline constexpr std::uint64_t kShotHoldTicks = 4;
inline constexpr std::uint64_t kImpactTicks = 91;     // the 91st tick without the shot fails
inline constexpr std::uint64_t kRespawnTicks = 1200;  // more fail
inline constexpr float kParkDistance = 400.0f;
inline constexpr float kParkSpacing = 12.0f;
}  // namespace combat_feel_limits

// Shield and armour staged for each shot: shield, crossover, armour, death.
inline constexpr std::array<std::array<float, 2>, 4> kCombatFeelShotVitality = {
    {{100.0f, 100.0f}, {1.0f, 100.0f}, {0.0f, 100.0f}, {0.0f, 14.0f}}};

class CombatFeelRun {
  public:
    explicit CombatFeelRun(drav_gameplay::PlayerId owner) : owner_(owner) {}

    // One server update; false when the run failed (after its line, when it could be written,
    // then the failed state's), and on every update after.
    bool advance(CombatFeelServices& services, drav_host_api::LogSink& log);
    // The client half's acknowledgement of the capture of `kind` (0 baseline ... 4 respawn):
    // false, with the state unchanged, for a kind the state does not wait for; false too when
    // the log refuses the move's state line.
    bool acknowledge(std::uint8_t kind, drav_host_api::LogSink& log);

    // The run's two players, victim then shooter, once it has armed.
    std::optional<std::array<drav_gameplay::PlayerId, 2>> subjects() const noexcept;

    drav_gameplay::PlayerId owner() const noexcept { return owner_; }
    CombatFeelState state() const noexcept { return stage_.kind; }
    const CombatFeelStage& stage() const noexcept { return stage_; }
    const std::array<bool, drav_runtime::kShipSlots>& parked() const noexcept { return parked_; }
    std::uint64_t command_sequence() const noexcept { return command_sequence_; }
    std::optional<drav_gameplay::PlayerId> victim() const noexcept { return victim_; }
    std::optional<drav_gameplay::PlayerId> shooter() const noexcept { return shooter_; }
    // The journal counts: launches, impacts, shield hits, armour hits.
    std::array<std::uint8_t, 4> counts() const noexcept {
        return {launches_, impacts_, shield_hits_, armor_hits_};
    }

  private:
    // Every move of the state machine: the new state (its data cleared), then the state line;
    // false when the log refuses it.
    bool set_state(drav_host_api::LogSink& log, CombatFeelState next);
    // "[combat-feel] failed reason=... stage=... victim=... shooter=...", at level 3.
    void report_failure(CombatFeelServices& services, drav_host_api::LogSink& log,
                        std::string_view reason) const;
    // Relocates every slot but the victim and the shooter far from the reference; false when a
    // ship is missing or refuses.
    bool park_nonparticipants(CombatFeelServices& services, std::uint8_t slots,
                              drav_gameplay::PlayerId shooter,
                              const std::array<float, 3>& reference) const;
    // The state's step; false when the run fails (a failure with a reason has written its line).
    bool step(CombatFeelServices& services, drav_host_api::LogSink& log);
    bool arm(CombatFeelServices& services, drav_host_api::LogSink& log);
    bool await_impact(CombatFeelServices& services, drav_host_api::LogSink& log, std::uint64_t now);
    bool await_respawn(CombatFeelServices& services, drav_host_api::LogSink& log,
                       std::uint64_t now);

    drav_gameplay::PlayerId owner_;
    CombatFeelStage stage_;
    std::array<bool, drav_runtime::kShipSlots> parked_{};
    std::uint64_t command_sequence_ = 0;
    std::uint64_t last_seen_launch_ = 0;
    std::uint64_t last_seen_impact_ = 0;
    std::optional<drav_runtime::CombatFeelStaging> staging_;
    std::optional<drav_gameplay::PlayerId> victim_;
    std::optional<drav_gameplay::PlayerId> shooter_;
    std::uint8_t launches_ = 0;
    std::uint8_t impacts_ = 0;
    std::uint8_t shield_hits_ = 0;
    std::uint8_t armor_hits_ = 0;
};

// The operations over the hosted runtime.
class RuntimeCombatFeelServices final : public CombatFeelServices {
  public:
    RuntimeCombatFeelServices(drav_runtime::DravRuntime& runtime,
                              drav_host_api::PhysicsWorld& physics)
        : runtime_(runtime), physics_(physics) {}
    std::optional<std::uint8_t> players_per_team() override;
    bool has_ship_world() override;
    std::optional<drav_runtime::PhysicalPlayerShipSnapshot> snapshot(
        drav_gameplay::PlayerId player) override;
    std::optional<drav_runtime::PlayerControlAuthority> authority(std::uint8_t slot) override;
    bool submit(std::uint8_t slot, CombatFeelFrame frame, std::uint64_t sequence,
                drav_gameplay::PlayerId target) override;
    std::optional<drav_runtime::CombatFeelStaging> stage_pair(drav_gameplay::PlayerId victim,
                                                              drav_gameplay::PlayerId shooter,
                                                              float shield, float armor) override;
    bool pin_vitality(drav_gameplay::PlayerId player, float shield, float armor) override;
    bool relocate(std::uint8_t slot, const std::array<float, 3>& position) override;
    void release_recharge(drav_gameplay::PlayerId player) override;
    std::uint64_t now() override;
    bool has_plasma_world() override;
    std::optional<drav_runtime::PlasmaLaunchEvent> launch(std::uint64_t sequence) override;
    std::optional<drav_runtime::PlasmaImpactEvent> impact(std::uint64_t sequence) override;
    std::optional<drav_runtime::PlasmaLaunchEvent> latest_launch() override;
    std::optional<drav_runtime::PlasmaImpactEvent> latest_impact() override;
    std::optional<std::string> arena_id() override;

  private:
    drav_runtime::DravRuntime& runtime_;
    drav_host_api::PhysicsWorld& physics_;
};

// Steps the run once a frame, in and out of the match, over the authority's runtime; CombatFeel
// when it fails.
using CombatFeelAuthorityHook =
    SteppedRunHook<CombatFeelRun, RuntimeCombatFeelServices,
                   drav_server::rendered::RenderedServerAuthorityError::Kind::CombatFeel, false>;

// A fresh run for the server's owner, advanced once at once, then its hook installed on the
// server: the server's refusal (its arming rule) first; CombatFeel, with nothing installed, when
// that first advance fails.
std::expected<std::shared_ptr<CombatFeelRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_combat_feel(drav_server::rendered::RenderedServerAuthority& server,
                const drav_server::rendered::RenderedAuthorityHost& host);

}  // namespace drav_scenario_hooks::combat_feel

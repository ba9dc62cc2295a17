#pragma once
// The hosted server's half of the launch-origin run. Once the hosting player's ship is in play it
// isolates the duel (bots stop, every other seat gets a holding frame) and picks the first active
// opposing ship with armour as the target. The client half (`WeaponLaunchOriginHook`) then stages
// each case through `stage`: the owner lifted above its home pad, the target 230 down the line of
// fire, the others parked in a row. Every frame of the match the run copies into one report what
// the client audits (the newest plasma launch with its bolt, the newest plasma impact, the newest
// rocket launch with its rocket, the target's vitality, the owner's ordnance cells) and writes an
// authority-spawn line for each new plasma or rocket launch. Its state machine waits for the
// owner's ship, arms, then is staged by the first staging; each move writes the state line.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/guided_weapon_events.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_scenarios/launch_origin_staging.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/error.h"
#include "drav_simulation/guided_projectile.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_scenario_hooks::weapon_launch_origin {

using Vec3f = std::array<float, 3>;

// The bolt of the newest plasma launch: its pool record while it flies.
struct WeaponLaunchOriginBolt {
    std::optional<drav_runtime::PlasmaProjectileView> live;
    float travelled = 0.0f;  // from the launch point to where it is now
    float reveal = 0.0f;     // min(1, travelled / 10)
};

struct WeaponLaunchOriginReport {
    std::optional<drav_simulation::GuidedProjectileSnapshot> live_rocket;
    std::optional<drav_runtime::PlasmaImpactEvent> latest_plasma_impact;
    std::optional<drav_runtime::PlasmaLaunchEvent> latest_plasma_launch;
    WeaponLaunchOriginBolt bolt;
    std::optional<drav_runtime::GuidedLaunchEvent> latest_rocket_launch;
    float target_shield = 0.0f;
    float target_armor = 0.0f;
    std::array<std::uint32_t, 3> ordnance_cells_milli{};
    std::uint32_t full_cell_charge_milli = 0;
    std::uint32_t guided_launch_cadence_ticks_remaining = 0;
    drav_gameplay::PlayerId owner{};
    drav_gameplay::PlayerId target{};
};

// What a staging answers: the two positions and the expected launch frame, with the pair.
struct WeaponLaunchOriginGeometry {
    Vec3f owner_position{};
    Vec3f target_position{};
    Vec3f origin{};
    Vec3f forward{};
    Vec3f up{};
    drav_gameplay::PlayerId owner{};
    drav_gameplay::PlayerId target{};
    friend bool operator==(const WeaponLaunchOriginGeometry&,
                           const WeaponLaunchOriginGeometry&) = default;
};

// Waiting for the owner's ship; armed (the target chosen, the duel isolated); staged by the
// client half at least once. The run never leaves the staged state.
enum class AuthorityState : std::uint8_t { WaitingForShip, Armed, Staged };
// The state line's name, e.g. "waiting-for-ship".
std::string_view state_name(AuthorityState state) noexcept;

class LaunchOriginAuthorityRun {
  public:
    explicit LaunchOriginAuthorityRun(drav_gameplay::PlayerId owner) noexcept : owner_(owner) {}

    // Once per frame of the match phase after the fixed ticks: waits (true) until the owner's
    // ship is in play; arms, refreshes and writes the authority-spawn lines. A refused spawn line
    // fails the frame and is tried again on the next.
    bool advance(drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log);
    // The client half's staging: arms first when needed, then plans, collects and moves the
    // ships (all or none), writes their records (the target filled on request) and refreshes. A
    // runtime error is logged as the authority-stage error line; every failure answers none.
    std::optional<WeaponLaunchOriginGeometry> stage(drav_runtime::DravRuntime& runtime,
                                                    drav_host_api::PhysicsWorld& physics,
                                                    drav_host_api::LogSink& log,
                                                    const drav_scenarios::WeaponLaunchOriginCase& c,
                                                    bool fill_target);
    // The owner's rockets taken out of flight between rocket cases; the number retired. A refusal
    // is logged as the rocket-retire error line and answers none.
    std::optional<std::uint8_t> retire_rockets(drav_runtime::DravRuntime& runtime,
                                               drav_host_api::PhysicsWorld& physics,
                                               drav_host_api::LogSink& log);
    // The report from the runtime; false when not armed, without a replication snapshot or
    // without the owner's or the target's record in it.
    bool refresh(const drav_runtime::DravRuntime& runtime);

    AuthorityState state() const noexcept { return state_; }
    bool armed() const noexcept { return state_ != AuthorityState::WaitingForShip; }
    bool staged() const noexcept { return state_ == AuthorityState::Staged; }
    drav_gameplay::PlayerId owner() const noexcept { return owner_; }
    drav_gameplay::PlayerId target() const noexcept { return target_; }
    // The client's view of the match; none until the run first refreshed.
    const std::optional<WeaponLaunchOriginReport>& report() const noexcept { return report_; }
    // The last staging, with its pair.
    const WeaponLaunchOriginGeometry& geometry() const noexcept { return geometry_; }
    // The seats the arming held.
    const std::array<bool, 24>& parked() const noexcept { return parked_; }
    std::uint64_t last_logged_plasma_launch() const noexcept { return last_logged_plasma_launch_; }
    std::uint64_t last_logged_rocket_launch() const noexcept { return last_logged_rocket_launch_; }

  private:
    // Picks the target and isolates the duel, then moves to armed and writes the armed line.
    // False (still waiting) when a seat up to the chosen target is empty or has no ship, when no
    // target is found or a holding frame is refused; false (armed) when a line is refused.
    bool arm(drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log);
    // The move and its state line; false when the log refuses the line.
    bool set_state(drav_host_api::LogSink& log, AuthorityState next);

    std::optional<WeaponLaunchOriginReport> report_;
    std::array<bool, 24> parked_{};
    std::uint64_t last_logged_plasma_launch_ = 0;
    std::uint64_t last_logged_rocket_launch_ = 0;
    WeaponLaunchOriginGeometry geometry_{};
    drav_gameplay::PlayerId owner_{};
    drav_gameplay::PlayerId target_{};
    AuthorityState state_ = AuthorityState::WaitingForShip;
};

// The run's step in the hosted authority's frame: in the match phase only, every frame; a failed
// step ends the frame with the authority's WeaponLaunchOrigin error.
class LaunchOriginAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    explicit LaunchOriginAuthorityHook(std::shared_ptr<LaunchOriginAuthorityRun> run)
        : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    std::shared_ptr<LaunchOriginAuthorityRun> run_;
};

// A fresh run for the server's owner, its hook installed on the server; the server's refusal
// (its arming rule) otherwise. The client half keeps the run to read its report and stage.
std::expected<std::shared_ptr<LaunchOriginAuthorityRun>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_weapon_launch_origin(drav_server::rendered::RenderedServerAuthority& server);

}  // namespace drav_scenario_hooks::weapon_launch_origin

#pragma once
// The wall impact run: the hosting player's ship is launched at a boundary wall; its first impact
// must do 6 damage (4 to the shield, 2 to the armour) with one cue, the impacts right after must
// be suppressed by the damage cooldown, and once the ship is pulled back the damage count must
// stay at one. The evidence is the runtime's wall telemetry of the ship. The client's smoke
// command holds forward thrust (with boost in the straight case) while the run waits for the
// first impact. Lines go to "wall-impact"; each move of its state machine writes the state line.
//
// The run reads and stages the match through `WallImpactServices`; `RuntimeWallImpactServices`
// works on the hosted runtime and the host's physics, tests hand-build theirs.
// `WallImpactAuthorityHook` steps it in the hosted authority's frame.

// Heavy includes: its authority hook is authority_run.h's SteppedRunHook, which needs the full
// server authority.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenario_hooks/wall_impact_staging.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/error.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
}
namespace drav_host_api {
class PhysicsWorld;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_scenario_hooks::wall_impact {

// Waiting for the owner's ship; launched, waiting for its first impact; proving the damage
// cooldown; pulled back, waiting for the capture frame; then passed or failed for good.
enum class WallImpactState : std::uint8_t {
    WaitingForShip,
    AwaitFirstImpact,
    ProveCooldown,
    AwaitCapture,
    Passed,
    Failed,
};
// The state line's name, e.g. "await-first-impact".
std::string_view state_name(WallImpactState state) noexcept;
// The failure line's stage, e.g. "AwaitFirstImpact" ("Complete" once passed).
std::string_view stage_name(WallImpactState state) noexcept;
// "straight-boost" (case 0), "rift-south-wall-slope" (any other).
std::string_view wall_impact_case_name(std::uint8_t case_index) noexcept;
// "boost-max" (case 0), "cruise-straight" (any other).
std::string_view wall_impact_sweep_name(std::uint8_t case_index) noexcept;

namespace limits {
inline constexpr std::uint32_t kFirstImpactFrames = 91;  // stage frames; the 91st fails
inline constexpr std::uint32_t kCooldownFrames = 10;     // more than 10 stage frames fail
inline constexpr std::uint32_t kCaptureFrames = 180;     // total frames before the capture
inline constexpr float kBounceMinimum = 10.0f;
inline constexpr float kBounceMaximum = 16.01f;
inline constexpr float kStraightInwardMinimum = 450.0f;
inline constexpr float kSlopeInwardMinimum = 100.0f;
inline constexpr float kDamage = 6.0f;
inline constexpr float kShieldDamage = 4.0f;
inline constexpr float kArmorDamage = 2.0f;
inline constexpr float kDamageTolerance = 0.05f;
inline constexpr std::uint64_t kSuppressedDamages = 2;
inline constexpr std::uint64_t kImpactsAtCooldown = 3;
inline constexpr float kLaunchDistance = 33.4f;
inline constexpr float kStraightSpeed = 520.0f;
inline constexpr float kSlopeSpeed = 130.0f;
inline constexpr float kCooldownDistance = 6.65f;
inline constexpr float kCooldownSpeed = 100.0f;
inline constexpr float kRetreatDistance = 43.4f;
// The vitality pinned while the run waits for the first impact (shield, armour).
inline constexpr float kPinnedShield = 4.0f;
inline constexpr float kPinnedArmor = 100.0f;
}  // namespace limits

// The case's minimum inward speed: 450 straight, 100 on the slope.
float wall_impact_inward_minimum(std::uint8_t case_index) noexcept;
// The first impact: one impact, the case's inward speed and a bounce of 10 to 16.01.
bool valid_first_impact(const drav_runtime::StaticWallImpactTelemetry& telemetry,
                        std::uint8_t case_index) noexcept;
// The cooldown proof: at least 3 impacts, one damage event of 6 (4 shield, 2 armour, each
// within 0.05), one cue with cues suppressed, the first impact's speeds and both indices.
bool valid_cooldown_evidence(const drav_runtime::StaticWallImpactTelemetry& telemetry,
                             std::uint8_t case_index) noexcept;

class WallImpactServices {
  public:
    // The physical ship world holds an active ship for the player.
    virtual bool ship_ready(drav_gameplay::PlayerId player) = 0;
    virtual void suspend_bots() = 0;
    // The active arena's id; none without an active arena.
    virtual std::optional<std::string> arena_id() = 0;
    virtual std::optional<WallImpactStaging> select(std::uint8_t case_index) = 0;
    // The launch (`launch_wall_impact_ship`); false when it fails.
    virtual bool launch(drav_gameplay::PlayerId player, const WallImpactStaging& staging,
                        float distance, float speed, bool boost_armed) = 0;
    virtual bool place(drav_gameplay::PlayerId player, const WallImpactStaging& staging,
                       float distance, float speed) = 0;
    virtual bool pin_vitality(drav_gameplay::PlayerId player) = 0;
    // The collision box's name.
    virtual std::optional<std::string> wall_name(std::uint32_t wall) = 0;
    // The player's telemetry; none without the physical ship world or the ship.
    virtual std::optional<drav_runtime::StaticWallImpactTelemetry> telemetry(
        drav_gameplay::PlayerId player) = 0;

  protected:
    ~WallImpactServices() = default;
};

class WallImpactRun {
  public:
    // `case_index`: 0 straight boost, 1 rift south wall slope.
    WallImpactRun(drav_gameplay::PlayerId player, std::uint8_t case_index) noexcept
        : player_(player), case_index_(case_index) {}

    // The client holds forward thrust (with boost in case 0) while this is set.
    bool drive() const noexcept { return state_ == WallImpactState::AwaitFirstImpact; }
    WallImpactState state() const noexcept { return state_; }
    drav_gameplay::PlayerId player() const noexcept { return player_; }
    std::uint8_t case_index() const noexcept { return case_index_; }
    // Frames in the current state (a failed run keeps the count of the state it failed in), and
    // frames since the ship was first ready.
    std::uint32_t stage_frames() const noexcept { return stage_frames_; }
    std::uint32_t total_frames() const noexcept { return total_frames_; }
    // The damage count the retreat must keep; set once the cooldown is proven.
    std::optional<std::uint64_t> retreat() const noexcept { return retreat_; }

    // One frame of the match; false when the step failed (a staging failure or a refused line
    // fails without a "wall-impact" line of its own; a timeout or bad evidence writes its failure
    // line first), and on every frame after. A passed run does nothing more.
    bool advance(WallImpactServices& services, drav_host_api::LogSink& log);
    // "[wall-impact] failed reason=… case=… stage=… stageFrames=… totalFrames=… telemetry=…"
    std::string failure_line(
        std::string_view reason,
        const std::optional<drav_runtime::StaticWallImpactTelemetry>& telemetry) const;

  private:
    // Every move of the state machine: the state line, the state's frames restarted (kept on the
    // move to failed); false when the log refuses the line.
    bool set_state(drav_host_api::LogSink& log, WallImpactState next);
    bool fail(drav_host_api::LogSink& log);
    bool fail_with_line(WallImpactServices& services, drav_host_api::LogSink& log,
                        std::string_view reason);
    // The state's frame counted; true.
    bool stay() noexcept;
    bool arm(WallImpactServices& services, drav_host_api::LogSink& log);
    bool await_first_impact(WallImpactServices& services, drav_host_api::LogSink& log);
    bool prove_cooldown(WallImpactServices& services, drav_host_api::LogSink& log);
    bool await_capture(WallImpactServices& services, drav_host_api::LogSink& log);

    std::optional<std::uint64_t> retreat_;
    std::optional<WallImpactStaging> staging_;
    drav_gameplay::PlayerId player_{};
    std::uint32_t stage_frames_ = 0;
    std::uint32_t total_frames_ = 0;
    std::uint8_t case_index_ = 0;
    WallImpactState state_ = WallImpactState::WaitingForShip;
};

// The services over the hosted runtime and the host's physics.
class RuntimeWallImpactServices final : public WallImpactServices {
  public:
    RuntimeWallImpactServices(drav_runtime::DravRuntime& runtime,
                              drav_host_api::PhysicsWorld& physics)
        : runtime_(runtime), physics_(physics) {}
    bool ship_ready(drav_gameplay::PlayerId player) override;
    void suspend_bots() override;
    std::optional<std::string> arena_id() override;
    std::optional<WallImpactStaging> select(std::uint8_t case_index) override;
    bool launch(drav_gameplay::PlayerId player, const WallImpactStaging& staging, float distance,
                float speed, bool boost_armed) override;
    bool place(drav_gameplay::PlayerId player, const WallImpactStaging& staging, float distance,
               float speed) override;
    bool pin_vitality(drav_gameplay::PlayerId player) override;
    std::optional<std::string> wall_name(std::uint32_t wall) override;
    std::optional<drav_runtime::StaticWallImpactTelemetry> telemetry(
        drav_gameplay::PlayerId player) override;

  private:
    drav_runtime::DravRuntime& runtime_;
    drav_host_api::PhysicsWorld& physics_;
};

// The run's step in the hosted authority's frame: in the match phase only; a failed step ends
// the frame with the authority's WallImpact error.
using WallImpactAuthorityHook =
    SteppedRunHook<WallImpactRun, RuntimeWallImpactServices,
                   drav_server::rendered::RenderedServerAuthorityError::Kind::WallImpact, true>;

// A fresh run of the case for the server's owner, its hook installed on the server; the server's
// refusal (its arming rule) otherwise. The caller keeps the run to read its drive.
std::expected<std::shared_ptr<WallImpactRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_wall_impact(drav_server::rendered::RenderedServerAuthority& server, std::uint8_t case_index);

}  // namespace drav_scenario_hooks::wall_impact

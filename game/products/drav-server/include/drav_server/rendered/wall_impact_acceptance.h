#pragma once
// The wall impact run: the hosting player's ship is launched at a boundary wall; its first impact
// must do 6 damage (4 to the shield, 2 to the armour) with one cue, the impacts right after must
// be suppressed by the damage cooldown, and once the ship is pulled back the damage count must
// stay at one. The evidence is the runtime's wall telemetry of the ship. Lines go to
// "wall-impact".
//
// The fixture reads and stages the runtime through `WallImpactServices`; the runtime-backed
// services are `RuntimeWallImpactServices`, tests hand-build theirs.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/wall_impact_acceptance.h"

#include <cstdint>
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

enum class WallImpactStage : std::uint8_t {
    WaitingForShip = 0,
    AwaitFirstImpact = 1,
    ProveCooldown = 2,
    AwaitCapture = 3,
    Complete = 4,
};
// The variant name, e.g. "AwaitFirstImpact".
std::string_view stage_name(WallImpactStage stage) noexcept;
// "straight-boost" (case 0), "rift-south-wall-slope" (any other).
std::string_view wall_impact_case_name(std::uint8_t case_index) noexcept;
// "boost-max" (case 0), "cruise-straight" (any other).
std::string_view wall_impact_sweep_name(std::uint8_t case_index) noexcept;

namespace wall_impact_limits {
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
}  // namespace wall_impact_limits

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
    virtual std::optional<drav_runtime::WallImpactStaging> select(std::uint8_t case_index) = 0;
    // The launch (the runtime's stage_wall_impact_acceptance_ship); false when it fails.
    virtual bool launch(drav_gameplay::PlayerId player,
                        const drav_runtime::WallImpactStaging& staging, float distance, float speed,
                        bool boost_armed) = 0;
    virtual bool place(drav_gameplay::PlayerId player,
                       const drav_runtime::WallImpactStaging& staging, float distance,
                       float speed) = 0;
    virtual bool pin_vitality(drav_gameplay::PlayerId player) = 0;
    // The collision box's name.
    virtual std::optional<std::string> wall_name(std::uint32_t wall) = 0;
    // The player's telemetry; none without the physical ship world or the ship.
    virtual std::optional<drav_runtime::StaticWallImpactTelemetry> telemetry(
        drav_gameplay::PlayerId player) = 0;

  protected:
    ~WallImpactServices() = default;
};

struct WallImpactAcceptance {
    std::optional<std::uint64_t> retreat;
    std::uint32_t wall = 0;
    std::optional<drav_runtime::WallImpactStaging> staging;
    std::uint8_t case_index = 0;
    WallImpactStage stage = WallImpactStage::WaitingForShip;
    drav_gameplay::PlayerId player{};
    std::uint32_t stage_frames = 0;
    std::uint32_t total_frames = 0;

    // The client holds forward thrust (with boost in case 0) while this is set.
    bool drive() const noexcept { return stage == WallImpactStage::AwaitFirstImpact; }

    // One frame of the match; false when the step failed.
    bool advance(WallImpactServices& services, drav_host_api::LogSink& log);
    // "[wall-impact] failed reason=… case=… stage=… stageFrames=… totalFrames=… telemetry=…"
    std::string failure_line(
        std::string_view reason,
        const std::optional<drav_runtime::StaticWallImpactTelemetry>& telemetry) const;

  private:
    bool fail_with_line(WallImpactServices& services, drav_host_api::LogSink& log,
                        std::string_view reason);
    void enter(WallImpactStage next) noexcept {
        stage = next;
        stage_frames = 0;
    }
};

// The services over the runtime and the host's physics.
class RuntimeWallImpactServices final : public WallImpactServices {
  public:
    RuntimeWallImpactServices(drav_runtime::DravRuntime& runtime,
                              drav_host_api::PhysicsWorld& physics)
        : runtime_(runtime), physics_(physics) {}
    bool ship_ready(drav_gameplay::PlayerId player) override;
    void suspend_bots() override;
    std::optional<std::string> arena_id() override;
    std::optional<drav_runtime::WallImpactStaging> select(std::uint8_t case_index) override;
    bool launch(drav_gameplay::PlayerId player, const drav_runtime::WallImpactStaging& staging,
                float distance, float speed, bool boost_armed) override;
    bool place(drav_gameplay::PlayerId player, const drav_runtime::WallImpactStaging& staging,
               float distance, float speed) override;
    bool pin_vitality(drav_gameplay::PlayerId player) override;
    std::optional<std::string> wall_name(std::uint32_t wall) override;
    std::optional<drav_runtime::StaticWallImpactTelemetry> telemetry(
        drav_gameplay::PlayerId player) override;

  private:
    drav_runtime::DravRuntime& runtime_;
    drav_host_api::PhysicsWorld& physics_;
};

}  // namespace drav_server::rendered

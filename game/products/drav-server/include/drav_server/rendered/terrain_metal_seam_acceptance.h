#pragma once
// The terrain/metal seam run: the hosting player's ship is sent at 72 units per second across the
// seam between the ground and a raised deck (or two terrain products), stopped on the upper
// surface, let settle, and the traversal judged from its samples.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_runtime/terrain_metal_seam_acceptance.h"

#include <array>
#include <cstdint>
#include <limits>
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

// What the run needs of the runtime. Failing operations answer false or none.
class TerrainMetalSeamServices {
  public:
    // None without the physical ship world; else whether the player's ship is in play.
    virtual std::optional<bool> ship_in_play(drav_gameplay::PlayerId player) = 0;
    virtual void suspend_bots() = 0;
    // None without an active arena; else the resolved seam, none when there is none; a failed
    // query is an error (false in `failed`).
    virtual std::optional<drav_runtime::TerrainMetalSeamStaging> resolve_target(bool& failed) = 0;
    virtual bool place(drav_gameplay::PlayerId player, const std::array<float, 3>& position,
                       float heading_degrees, const std::array<float, 2>& velocity) = 0;
    virtual bool stop(drav_gameplay::PlayerId player) = 0;
    virtual std::optional<drav_runtime::TerrainMetalSeamSample> sample(
        drav_gameplay::PlayerId player, const drav_runtime::TerrainMetalSeamStaging& staging) = 0;
    virtual std::optional<std::string> arena_id() = 0;

  protected:
    ~TerrainMetalSeamServices() = default;
};

enum class TerrainMetalSeamStage : std::uint8_t {
    WaitingForShip = 0,
    Traversing = 1,
    Settling = 2,
    Complete = 3,
};

std::string_view debug_name(TerrainMetalSeamStage stage) noexcept;

namespace terrain_metal_seam_limits {
inline constexpr float kLaunchSpeed = 72.0f;
inline constexpr float kLaunchSpeedTolerance = 0.01f;
inline constexpr float kHoverHeight = 3.75f;
inline constexpr float kArrivalProgress = 41.8f;
inline constexpr float kStallGain = 0.04f;
inline constexpr std::uint32_t kTraversalFrames = 240;
inline constexpr std::uint32_t kSettleFrames = 12;
inline constexpr float kRetainedRatio = 0.72f;
inline constexpr std::uint32_t kStallMaximum = 6;
inline constexpr float kClearanceMinimum = 3.2f;
inline constexpr float kRiseTolerance = 0.15f;
}  // namespace terrain_metal_seam_limits

struct TerrainMetalSeamAcceptance {
    std::optional<drav_runtime::TerrainMetalSeamStaging> staging;
    float start_x = 0.0f;
    float start_z = 0.0f;
    std::uint32_t frames = 0;
    std::uint32_t settle_frames = 0;
    float last_progress = 0.0f;
    float maximum_progress = 0.0f;
    std::uint32_t stall = 0;
    std::uint32_t maximum_stall = 0;
    float minimum_clearance = std::numeric_limits<float>::max();
    float minimum_step_speed = std::numeric_limits<float>::max();
    float initial_speed = 0.0f;
    drav_gameplay::PlayerId player{};
    TerrainMetalSeamStage stage = TerrainMetalSeamStage::WaitingForShip;
    bool reached_upper = false;

    // The client's command thrusts forward while this holds: from the launch until the ship is
    // stopped on the upper surface, so it keeps its launch speed up the step instead of coasting
    // to a halt against the drag.
    bool drive() const noexcept { return stage == TerrainMetalSeamStage::Traversing; }

    // One server update; false when the run failed.
    bool advance(TerrainMetalSeamServices& services, drav_host_api::LogSink& log);
    // "[terrain-metal-seam] failed reason=... target=...", at level 3.
    void report_failure(drav_host_api::LogSink& log, std::string_view reason,
                        std::optional<float> speed) const;

  private:
    bool observe(TerrainMetalSeamServices& services, drav_host_api::LogSink& log,
                 drav_runtime::TerrainMetalSeamSample& sample);
    std::string evidence(std::string_view arena, const drav_runtime::TerrainMetalSeamSample& sample,
                         float retained) const;
};

// The staging as structured debug text with its field names.
std::string debug_text(const drav_runtime::TerrainMetalSeamStaging& staging);

// The operations over the hosted runtime.
class RuntimeTerrainMetalSeamServices final : public TerrainMetalSeamServices {
  public:
    RuntimeTerrainMetalSeamServices(drav_runtime::DravRuntime& runtime,
                                    drav_host_api::PhysicsWorld& physics)
        : runtime_(runtime), physics_(physics) {}
    std::optional<bool> ship_in_play(drav_gameplay::PlayerId player) override;
    void suspend_bots() override;
    std::optional<drav_runtime::TerrainMetalSeamStaging> resolve_target(bool& failed) override;
    bool place(drav_gameplay::PlayerId player, const std::array<float, 3>& position,
               float heading_degrees, const std::array<float, 2>& velocity) override;
    bool stop(drav_gameplay::PlayerId player) override;
    std::optional<drav_runtime::TerrainMetalSeamSample> sample(
        drav_gameplay::PlayerId player,
        const drav_runtime::TerrainMetalSeamStaging& staging) override;
    std::optional<std::string> arena_id() override;

  private:
    drav_runtime::DravRuntime& runtime_;
    drav_host_api::PhysicsWorld& physics_;
};

}  // namespace drav_server::rendered

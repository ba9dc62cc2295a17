#pragma once
// The client side of placing a turret: where the preview stands (its support height), whether the
// placement rules allow it against the client's copy of the strategic state and the prepared
// arena, and the surface the match overlay shows. Every missing input or failed query becomes a
// status; nothing here reports an error.

#include "arena_data/collision_query.h"
#include "drav_protocol/strategic_state.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product::game_controls {

using drav_protocol::strategic::StrategicDeployable;
using drav_protocol::strategic::StrategicDeployableControlResult;
using drav_protocol::strategic::StrategicState;

inline constexpr std::uint8_t kPersonalCapacity = 3;
inline constexpr std::uint8_t kTeamCapacity = 18;
inline constexpr std::int32_t kHalfFootprint = 5625;  // millimetres, an 11.25 m square
inline constexpr std::uint32_t kLatestSequence = 2147483647u;

// Preview statuses.
inline constexpr std::uint8_t kPreviewUnavailable = 0;
inline constexpr std::uint8_t kPreviewOutside = 1;
inline constexpr std::uint8_t kPreviewBeyondOperator = 2;
inline constexpr std::uint8_t kPreviewSpacing = 3;
inline constexpr std::uint8_t kPreviewNoNode = 4;
inline constexpr std::uint8_t kPreviewObstructed = 5;
inline constexpr std::uint8_t kPreviewProtected = 6;
inline constexpr std::uint8_t kPreviewPersonalCapacity = 7;
inline constexpr std::uint8_t kPreviewTeamCapacity = 8;
inline constexpr std::uint8_t kPreviewCoolingDown = 9;
inline constexpr std::uint8_t kPreviewClear = 10;

// Request actions.
inline constexpr std::uint8_t kActionPlace = 0;
inline constexpr std::uint8_t kActionReplace = 1;
inline constexpr std::uint8_t kActionRecycle = 2;
inline constexpr std::uint8_t kActionNone = 255;

struct TurretConfiguration {
    std::uint32_t range = 0;
    std::uint32_t build_base = 0;
    std::uint32_t recharge_base = 0;
    std::string_view kind;  // the overlay's word
};

// Configurations 0 to 3; any other value reads as configuration 0.
const TurretConfiguration& turret_configuration(std::uint8_t configuration) noexcept;
// ⌈base / (service / 4)⌉ + 30 and ⌈base / (service / 4)⌉; 0 at a quarter-service of 0.
std::uint32_t build_ticks(std::uint8_t configuration, std::uint16_t service) noexcept;
std::uint32_t recharge_ticks(std::uint8_t configuration, std::uint16_t service) noexcept;
// The sequence after `latest`: 2147483647 (and anything above) is followed by 1.
std::uint32_t next_sequence(std::uint32_t latest) noexcept;

// What the overlay shows of the preview, rebuilt every frame.
struct PreviewSurface {
    std::optional<StrategicDeployableControlResult> feedback;
    std::uint32_t request_pending = 0;
    std::uint32_t request_sequence = 0;
    std::uint16_t grid_node_present = 0;
    std::uint16_t grid_node = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t yaw = 0;
    std::uint32_t build_ticks = 0;
    std::uint32_t range = 360;
    std::uint32_t recharge_ticks = 0;
    std::uint16_t service = 0;
    std::uint8_t active = 0;
    std::uint8_t configuration = 0;
    std::uint8_t status = 0;
    std::uint8_t personal_count = 0;
    std::uint8_t personal_capacity = kPersonalCapacity;
    std::uint8_t team_count = 0;
    std::uint8_t team_capacity = kTeamCapacity;

    friend bool operator==(const PreviewSurface&, const PreviewSurface&) = default;
};

struct DeployableRequest {
    std::uint32_t sequence = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t yaw = 0;
    std::uint16_t grid_node = 0;
    std::uint8_t configuration = 0;
    std::uint8_t action = kActionNone;

    friend bool operator==(const DeployableRequest&, const DeployableRequest&) = default;
};

struct SupportingNode {
    bool found = false;
    std::uint16_t socket = 0;
    std::uint16_t service = 0;  // permille

    friend bool operator==(const SupportingNode&, const SupportingNode&) = default;
};

struct OperatorPosition {
    std::int32_t x = 0;  // millimetres
    std::int32_t z = 0;
};

namespace placement {

// True when `actor` is "player-" and the player's id in decimal: an optional "+", then one to
// three digits (leading zeros allowed) of a value up to 255.
bool player_actor_matches(std::string_view actor, std::uint8_t player) noexcept;
// The team (1 or 2) of the first strategic ship that is the viewer's with a team other than 0.
std::optional<std::uint8_t> local_team(std::uint8_t viewer, const StrategicState& state) noexcept;
// The first deployable the viewer operates.
const StrategicDeployable* operator_deployable(std::uint8_t viewer,
                                               const StrategicState& state) noexcept;
// Some deployable lies closer than 96 m horizontally; in replace mode `excluded` is skipped.
bool deployable_too_close(const StrategicState& state, bool replace_mode, std::int64_t excluded,
                          std::int32_t x, std::int32_t z) noexcept;
// The footprint at (x, z) touches a socket's ship exclusion or a staging pad's launch lane.
bool protected_footprint(const arena_data::PreparedArenaData& arena, std::int32_t x,
                         std::int32_t z) noexcept;
// The obstruction query's box in whole metres (maxima exclusive).
arena_data::ArenaIntegerBox placement_aabb(std::int32_t x, std::int32_t y, std::int32_t z) noexcept;

}  // namespace placement

class DeployableOperatorControl {
  public:
    DeployableOperatorControl();
    ~DeployableOperatorControl();
    DeployableOperatorControl(DeployableOperatorControl&&) noexcept;
    DeployableOperatorControl& operator=(DeployableOperatorControl&&) noexcept;

    std::optional<StrategicDeployableControlResult> feedback;
    PreviewSurface surface;
    std::uint32_t on_support = 0;
    std::uint32_t support_box = 0;
    DeployableRequest request;
    std::optional<OperatorPosition> operator_position;
    std::optional<std::uint64_t> application_marker;
    std::int32_t x = 0;  // the preview point, millimetres; y is the support height
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t yaw = 0;  // millidegrees
    std::uint32_t latest_revision = 0;
    float feedback_timer = 0.0f;
    bool preview_active = false;
    std::uint8_t configuration = 0;

    bool request_pending() const noexcept { return request.action != kActionNone; }

    // Deployables the viewer operates; 0 when not enabled or without a state.
    std::uint32_t personal_count(bool enabled, std::uint8_t viewer,
                                 const StrategicState* state) const noexcept;
    // The nearest powered, completed node of the viewer's team within 480 m of (x, z).
    SupportingNode supporting_node(std::int32_t px, std::int32_t pz, bool enabled,
                                   std::uint8_t viewer, const StrategicState* state,
                                   const arena_data::PreparedArenaData* arena) const noexcept;
    // Keeps the collision scratch made for `arena`; false when it cannot be had.
    bool ensure_collision(const arena_data::PreparedArenaData& arena);
    // Sets y to the highest support or terrain under the footprint, and the support fields.
    void update_support_height(const arena_data::PreparedArenaData* arena);
    std::uint8_t preview(bool enabled, std::uint8_t viewer, const StrategicState* state,
                         const arena_data::PreparedArenaData* arena);
    // Rebuilds the surface: the open preview's summary, or the closed one.
    void publish_surface(bool enabled, std::uint8_t viewer, const StrategicState* state,
                         const arena_data::PreparedArenaData* arena);
    // Back to the state after a return to the title; the collision scratch is released.
    void reset();

  private:
    std::unique_ptr<arena_data::ArenaCollisionQueryScratch> scratch_;
    const arena_data::PreparedArenaData* scratch_arena_ = nullptr;
};

}  // namespace drav_game_product::game_controls

namespace drav_game_product {
namespace placement = game_controls::placement;
using game_controls::DeployableOperatorControl;
}  // namespace drav_game_product

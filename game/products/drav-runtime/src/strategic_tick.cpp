// The strategic clock of the fixed tick and the bots' hand-off.

#include <bit>
#include <cassert>
#include <cmath>

#include "drav_core/numeric.h"
#include "drav_runtime/runtime_update.h"

namespace drav_runtime::runtime_update {

namespace pg = drav_simulation::power_grid;

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
static_assert(std::bit_cast<std::uint32_t>(kRadiansPerDegree) == 0x3C8EFA35u);
// The unit-quaternion tolerance of the host's orientations.
constexpr float kMinimumNorm = 0.999f;
static_assert(std::bit_cast<std::uint32_t>(kMinimumNorm) == 0x3F7FBE77u);
constexpr float kMaximumNorm = 1.001f;
static_assert(std::bit_cast<std::uint32_t>(kMaximumNorm) == 0x3F8020C5u);

// Ships that have finished materializing would be tested against the deployable boxes; they
// appear only once ships move, which the physical world does not do yet.
void assert_no_materialized_ship(const AuthoritativePhysicalShipWorld& world) {
    for (const auto& ship : world.ships) {
        const bool qualifies = ship && ship->active && ship->vitality.armor > 0.0f &&
                               ship->materialization_elapsed_ticks > 299;
        assert(!qualifies && "materialized roster frame has an admitted collision profile");
        (void)qualifies;
    }
}

// The collision entry of one deployable: clear unless its pose is unusable (no ship can overlap
// it yet, see above).
pg::DeployableCollision collision_entry(const pg::DeployableSnapshot& deployable) {
    const float half_angle =
        drav_core::numeric::i32_to_f32(deployable.yaw) / 1000.0f * kRadiansPerDegree * 0.5f;
    const float c = std::cos(half_angle);
    const float s = std::sin(half_angle);
    const float norm = c * c + s * s;
    const bool usable =
        std::isfinite(c) && std::isfinite(s) && norm >= kMinimumNorm && norm <= kMaximumNorm;
    return pg::DeployableCollision{deployable.id, usable};
}

}  // namespace

std::expected<void, pg::MatchAdvanceError> advance_strategic_tick(
    bool full, std::uint32_t rate, std::uint32_t& strategic_phase, pg::PowerGridMatch* match,
    const AuthoritativePhysicalShipWorld* physical_world, DeployableCollisionList& collisions) {
    if (!full || match == nullptr) return {};
    const std::uint64_t c = std::uint64_t{rate} + strategic_phase;
    if (c > UINT32_MAX) {
        return std::unexpected(
            pg::MatchAdvanceError::of(pg::MatchAdvanceErrorKind::TimelineOverflowed));
    }
    if (c < kStrategicPhaseWhole) {
        strategic_phase = static_cast<std::uint32_t>(c);
        return {};
    }
    std::size_t count = 0;
    if (physical_world != nullptr) {
        assert_no_materialized_ship(*physical_world);
        const auto& rules = match->deployables().rules();
        for (const auto& slot : match->deployables().slots()) {
            if (!slot || slot->in_removal() || count == collisions.size()) continue;
            collisions[count++] = collision_entry(slot->snapshot(rules));
        }
    }
    auto advanced = match->advance_tick_with_deployable_collisions(
        std::span<const pg::DeployableCollision>(collisions.data(), count));
    if (!advanced) return std::unexpected(advanced.error());
    strategic_phase = static_cast<std::uint32_t>(c - kStrategicPhaseWhole);
    return {};
}

std::expected<void, BotWorldUpdateError> advance_bot_world(
    bool full, bool bots_suspended, AuthoritativeBotWorld* bots,
    const arena_data::PreparedArena* arena, const RuntimeShipProducts* products,
    pg::PowerGridMatch* match, AuthoritativePlayerControlWorld* controls,
    AuthoritativePhysicalShipWorld* physical_world) {
    const bool composed = full && !bots_suspended && bots != nullptr && arena != nullptr &&
                          products != nullptr && match != nullptr && controls != nullptr &&
                          physical_world != nullptr;
    // The bot world has no rules yet: a composed runtime hands it nothing.
    (void)composed;
    return {};
}

drav_core::numeric::u128 planar_distance_squared(std::int32_t ax, std::int32_t az, std::int32_t bx,
                                                 std::int32_t bz) {
    const auto delta = [](std::int32_t a, std::int32_t b) -> drav_core::numeric::u128 {
        const std::int64_t d = std::int64_t{a} - std::int64_t{b};
        const std::uint64_t m =
            d < 0 ? static_cast<std::uint64_t>(-d) : static_cast<std::uint64_t>(d);
        return static_cast<drav_core::numeric::u128>(m) * m;
    };
    return delta(ax, bx) + delta(az, bz);
}

}  // namespace drav_runtime::runtime_update

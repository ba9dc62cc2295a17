// The strategic clock of the fixed tick and the bots' hand-off.

#include <bit>
#include <cassert>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_runtime/bot_world.h"
#include "drav_runtime/compound_contact.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime_update.h"
#include "drav_runtime/ship_products.h"

namespace drav_runtime::runtime_update {

namespace pg = drav_simulation::power_grid;

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
// Pins the exact bits the literal rounds to, so a changed constant stops the build until the
// pattern is changed with it.
static_assert(drav_core::bit_cast<std::uint32_t>(kRadiansPerDegree) == 0x3C8EFA35u);
// The unit-quaternion tolerance of the host's orientations.
constexpr float kMinimumNorm = 0.999f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumNorm) == 0x3F7FBE77u);
constexpr float kMaximumNorm = 1.001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaximumNorm) == 0x3F8020C5u);

// The compounds of the ships that block deployables: active, armored and fully materialized.
struct BlockingShips {
    // Entries below count are valid; the rest are leftovers or defaults and must not be read.
    std::array<drav_runtime::compound_contact::PreparedCompound, kShipSlots> compounds{};
    std::size_t count = 0;
};

// Builds the hull boxes once in ship space, then orients that shared set by each blocking ship's
// transform. Setting count to zero first is what discards an earlier result.
void gather_blocking_ships(const AuthoritativePhysicalShipWorld& world, BlockingShips& out) {
    out.count = 0;
    std::array<compound_contact::CompoundBox, compound_contact::kMaxCompoundBoxes> boxes{};
    std::size_t box_count = 0;
    bool prepared = false;
    for (const auto& ship : world.ships) {
        // A ship at 299 elapsed ticks does not block yet and one at 300 does. Armor of zero or NaN
        // fails the comparison, so such a ship does not block either.
        const bool qualifies = ship && ship->active && ship->vitality.armor > 0.0f &&
                               ship->materialization_elapsed_ticks > 299;
        if (!qualifies) continue;
        // The profile is read when the first qualifying ship turns up, because the assert below
        // expects it to exist by then. A roster with no such ship leaves it untouched.
        if (!prepared) {
            assert(world.resources && world.resources->profiles.profile &&
                   "materialized roster frame has an admitted collision profile");
            box_count = compound_contact::compound_boxes(
                world.resources->profiles.get().hull_shapes, boxes);
            prepared = true;
        }
        out.compounds[out.count++] = compound_contact::oriented_compound(
            std::span(boxes.data(), box_count), ship->transform);
    }
}

// The collision entry of one deployable: clear unless its pose is unusable or a blocking ship
// overlaps its box.
pg::DeployableCollision collision_entry(const pg::DeployableSnapshot& deployable,
                                        const pg::DeployableRules& rules,
                                        const BlockingShips& ships) {
    // Yaw is in thousandths of a degree, and a quaternion needs half the angle: 90000 becomes 90
    // degrees, then about 0.785 radians, so c and s are both about 0.707.
    const float half_angle =
        drav_core::numeric::i32_to_f32(deployable.yaw) / 1000.0f * kRadiansPerDegree * 0.5f;
    const float c = std::cos(half_angle);
    const float s = std::sin(half_angle);
    const float norm = c * c + s * s;
    const bool usable =
        std::isfinite(c) && std::isfinite(s) && norm >= kMinimumNorm && norm <= kMaximumNorm;
    // A deployable whose pose cannot be used is reported as not clear, the same answer as an
    // overlap.
    if (!usable) return pg::DeployableCollision{deployable.id, false};
    const float a = drav_core::numeric::u32_to_f32(rules.half_width) / 1000.0f;
    const float b = drav_core::numeric::u32_to_f32(rules.half_height) / 1000.0f;
    const float l = drav_core::numeric::u32_to_f32(rules.half_length) / 1000.0f;
    // The stored position is the bottom of the box, so the half height is added to reach its
    // centre: y = 2000 with half_height 500 gives 2.5.
    const auto position = drav_host_api::PhysicsVector3::try_new(
        drav_core::numeric::i32_to_f32(deployable.position.x) / 1000.0f,
        drav_core::numeric::i32_to_f32(deployable.position.y) / 1000.0f + b,
        drav_core::numeric::i32_to_f32(deployable.position.z) / 1000.0f);
    // The components are w, x, y, z, so this is a turn about the vertical axis.
    const auto orientation = drav_host_api::PhysicsOrientation::try_new(c, 0.0f, s, 0.0f);
    if (!position || !orientation || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(l)) {
        return pg::DeployableCollision{deployable.id, false};
    }
    // The box is centred on its own origin because the transform below already carries the
    // position.
    const compound_contact::CompoundBox box{{0.0f, 0.0f, 0.0f}, {a, b, l}, 0};
    const auto prepared = compound_contact::oriented_compound(
        std::span(&box, 1),
        drav_host_api::PhysicsTransform{*position, *orientation, zero_vector()});
    // One overlap settles the answer, so the scan stops at the first blocking ship that touches
    // the box.
    for (std::size_t i = 0; i < ships.count; ++i) {
        if (compound_contact::PreparedCompound::overlaps(ships.compounds[i], prepared)) {
            return pg::DeployableCollision{deployable.id, false};
        }
    }
    return pg::DeployableCollision{deployable.id, true};
}

}  // namespace

// Accumulates rate into strategic_phase and runs one match tick when the sum reaches
// kStrategicPhaseWhole, carrying the remainder. With a rate of two fifths of the whole, starting
// from zero, the first two calls store 2/5 and 4/5; the third reaches 6/5, advances the match and
// leaves 1/5.
std::expected<void, pg::MatchAdvanceError> advance_strategic_tick(
    bool full, std::uint32_t rate, std::uint32_t& strategic_phase, pg::PowerGridMatch* match,
    const AuthoritativePhysicalShipWorld* physical_world, DeployableCollisionList& collisions) {
    if (!full || match == nullptr) return {};
    // The sum is taken in 64 bits so that an overflow is seen by the next test instead of wrapping
    // to a small phase.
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
    // Without a physical world the match still advances, with an empty collision list.
    if (physical_world != nullptr) {
        BlockingShips ships;
        gather_blocking_ships(*physical_world, ships);
        const auto& rules = match->deployables().rules();
        for (const auto& slot : match->deployables().slots()) {
            // Deployables being removed get no entry, and neither do those reached after the
            // caller's list is full.
            if (!slot || slot->in_removal() || count == collisions.size()) continue;
            collisions[count++] = collision_entry(slot->snapshot(rules), rules, ships);
        }
    }
    // The list is reused storage, so the span covers just the entries written in this call.
    auto advanced = match->advance_tick_with_deployable_collisions(
        std::span<const pg::DeployableCollision>(collisions.data(), count));
    if (!advanced) return std::unexpected(advanced.error());
    // The phase is committed after the match has advanced. On an error it keeps its old value, so
    // a later call starts from the same phase.
    strategic_phase = static_cast<std::uint32_t>(c - kStrategicPhaseWhole);
    return {};
}

// A partial tick, suspended bots or any absent required world is a successful no-op, not an error.
// Past this guard the pointers can be dereferenced.
std::expected<void, BotWorldUpdateError> advance_bot_world(
    bool full, bool bots_suspended, AuthoritativeBotWorld* bots,
    const arena_data::PreparedArena* arena, const RuntimeShipProducts* products,
    pg::PowerGridMatch* match, AuthoritativePlayerControlWorld* controls,
    AuthoritativePhysicalShipWorld* physical_world, const BotWorldOptionalWorlds& optional_worlds,
    std::uint64_t navigation_revision) {
    if (!full || bots_suspended || bots == nullptr || arena == nullptr || products == nullptr ||
        !products->ship || match == nullptr || controls == nullptr || physical_world == nullptr) {
        return {};
    }
    // The fields are filled by position, and the match fills two of them, so the order here must
    // follow the declaration.
    const bot_world::BotWorldContext context{*arena,
                                             *match,
                                             *physical_world,
                                             *products->ship,
                                             *controls,
                                             *match,
                                             optional_worlds.plasma,
                                             optional_worlds.guided,
                                             optional_worlds.deployable_control,
                                             navigation_revision};
    return bots->advance(context);
}

// One squared difference can reach (2^32 - 1)^2, which still fits in 64 bits, but the sum of two
// may not, hence the 128-bit result. Differences are taken in 64 bits so that opposite extremes of
// int32 do not overflow. Offsets of 3 and 4 give 25.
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

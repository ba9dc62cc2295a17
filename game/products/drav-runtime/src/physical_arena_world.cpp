/*
 * Turns a prepared arena into physics bodies in the host and returns a record of what was made.
 * Each spatial chunk's collision boxes are packed into bodies of up to eight shapes, and every
 * terrain product then becomes a heightfield body. Both kinds draw their ids from one rising
 * counter, and take_strategic_body_id later continues from where it stopped. Boxes and terrain are
 * checked for values the host types can't represent before the body that uses them is created. The
 * first failure ends the work and returns an error in place of the record.
 */
#include "drav_runtime/physical_arena_world.h"
#include "world_helpers.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "arena_data/tables.h"

namespace drav_runtime {

namespace {

using MaterializationKind = PhysicalArenaMaterializationErrorKind;
using drav_host_api::PhysicsShape;
using drav_host_api::PhysicsShapeKind;

using detail::kExactFloatLimit;

// Guards the casts from integer to float. A float has 24 significant bits, so large integers may
// be rounded, and a box would then shift or change size unnoticed.
bool exact_float(std::int64_t v) {
    return v >= -kExactFloatLimit && v <= kExactFloatLimit;
}

std::unexpected<PhysicalArenaMaterializationError> materialization_failure(
    MaterializationKind kind) {
    return std::unexpected(PhysicalArenaMaterializationError::of(kind));
}

std::unexpected<PhysicalArenaMaterializationError> materialization_host_failure(
    drav_host_api::HostPhysicsError e) {
    return std::unexpected(PhysicalArenaMaterializationError::of_host(e));
}

// Checks the terrain before any host type is built from it, and reports every inconsistency as the
// same InvalidTerrain kind.
std::expected<void, PhysicalArenaMaterializationError> check_terrain(
    const arena_data::ArenaTerrainProduct& product) {
    const auto& d = product.collision_domain;
    // An axis needs two samples to span any distance at all.
    if (product.minimum_height_millimeters > product.maximum_height_millimeters ||
        d.sample_count_z < 2 || d.sample_spacing_millimeters < 1 || d.sample_count_x < 2) {
        return materialization_failure(MaterializationKind::InvalidTerrain);
    }
    // Widened before multiplying: 65536 by 65536 samples would wrap to 0 in 32 bits and pass the
    // limit below.
    const std::uint64_t samples =
        static_cast<std::uint64_t>(d.sample_count_x) * static_cast<std::uint64_t>(d.sample_count_z);
    if (samples > drav_host_api::PhysicsHeightfieldDomain::kMaxSamples) {
        return materialization_failure(MaterializationKind::InvalidTerrain);
    }
    // Holds the far edge of each axis just to detect overflow; the value itself is not used
    // afterwards. An origin of -1000 with 5 samples 500 apart ends at -1000 + 4 * 500 = 1000.
    std::int64_t far = 0;
    for (const auto& [origin, count] : {std::pair{d.origin_x_millimeters, d.sample_count_x},
                                        std::pair{d.origin_z_millimeters, d.sample_count_z}}) {
        std::int64_t span = 0;
        if (__builtin_mul_overflow(static_cast<std::int64_t>(count) - 1,
                                   d.sample_spacing_millimeters, &span) ||
            __builtin_add_overflow(origin, span, &far)) {
            return materialization_failure(MaterializationKind::InvalidTerrain);
        }
    }
    const auto& heights = product.collision_heights_millimeters;
    // Must come before the search for extremes. With at least two samples on each axis, a matching
    // size means at least four heights, so both iterators can be dereferenced.
    if (heights.size() != samples)
        return materialization_failure(MaterializationKind::InvalidTerrain);
    const auto [lo, hi] = std::minmax_element(heights.begin(), heights.end());
    // The declared limits must be the real extremes, not just bounds: heights from 0 to 300 with a
    // declared maximum of 400 are refused.
    if (*lo != product.minimum_height_millimeters || *hi != product.maximum_height_millimeters) {
        return materialization_failure(MaterializationKind::InvalidTerrain);
    }
    return {};
}

}  // namespace

// Zero is a precondition failure, not a reported error, so callers must rule it out first.
drav_host_api::PhysicsBodyId physics_body_id(std::uint32_t value) {
    const auto id = drav_host_api::PhysicsBodyId::try_new(value);
    assert(id && "physics body ids are non-zero");
    return *id;
}

// The last vector is the linear velocity, so a body starts at rest. Arena bodies can all sit at
// the origin because their shapes carry the arena coordinates themselves.
drav_host_api::PhysicsTransform identity_transform() {
    const auto zero = *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f);
    return {zero, drav_host_api::PhysicsOrientation::identity(), zero};
}

// The first argument is the mass. The arguments are constants, so the result is dereferenced
// without a check; a change to them must still satisfy try_new.
drav_host_api::PhysicsBodyProperties arena_solid_properties() {
    return *drav_host_api::PhysicsBodyProperties::try_new(0.0f, kGroupArenaSolid, kMaskArenaSolid,
                                                          false, false);
}

drav_host_api::PhysicsBodyProperties projectile_properties() {
    return *drav_host_api::PhysicsBodyProperties::try_new(0.0f, kGroupProjectile, kMaskProjectile,
                                                          true, false);
}

// The switch has no default, which lets the compiler warn when a new kind lacks a text. The return
// after it serves values outside the enumeration. The views refer to literals and so outlive the
// error.
std::string_view message(const PhysicalArenaMaterializationError& error) noexcept {
    switch (error.kind) {
        case MaterializationKind::InvalidSpatialIndex:
            return "compiled arena collision ownership is invalid";
        case MaterializationKind::InvalidCollisionPrimitive:
            return "compiled arena collision primitive is not representable";
        case MaterializationKind::InvalidTerrain:
            return "compiled arena terrain heightfield is not representable";
        case MaterializationKind::Capacity:
            return "compiled arena exceeds the fixed native physics body capacity";
        case MaterializationKind::Host:
            return "native host rejected a compiled arena physics body";
    }
    return "native host rejected a compiled arena physics body";
}

// Hands out the current id and then advances. Once the last id is gone the counter rests one past
// the limit, so further calls keep failing with Capacity instead of wrapping.
std::expected<drav_host_api::PhysicsBodyId, PhysicalArenaMaterializationError>
PhysicalArenaBodies::take_strategic_body_id() {
    if (next_body_id < 1 || next_body_id > kLastArenaBodyId)
        return materialization_failure(MaterializationKind::Capacity);
    return physics_body_id(next_body_id++);
}

namespace physical_arena_world {

// A plain box must have no slope, and any other kind must slope along exactly one axis by one
// step. For example, (1, 0) gives a ramp towards positive X, while (1, 1) and (2, 0) match no
// branch and are refused.
std::expected<PhysicsShape, PhysicalArenaMaterializationError> collision_shape(
    const arena_data::ArenaCollisionBox& box) {
    std::optional<PhysicsShapeKind> kind;
    const int sx = box.slope_axis_x, sz = box.slope_axis_z;
    if (box.kind == arena_data::ArenaCollisionKind::Box) {
        if (sx == 0 && sz == 0) kind = PhysicsShapeKind::box();
    } else if (sx == -1 && sz == 0) {
        kind = PhysicsShapeKind::ramp(drav_host_api::PhysicsRampDirection::NegativeX);
    } else if (sx == 1 && sz == 0) {
        kind = PhysicsShapeKind::ramp(drav_host_api::PhysicsRampDirection::PositiveX);
    } else if (sx == 0 && sz == -1) {
        kind = PhysicsShapeKind::ramp(drav_host_api::PhysicsRampDirection::NegativeZ);
    } else if (sx == 0 && sz == 1) {
        kind = PhysicsShapeKind::ramp(drav_host_api::PhysicsRampDirection::PositiveZ);
    }
    if (!kind) return materialization_failure(MaterializationKind::InvalidCollisionPrimitive);
    // Checked on the integers, because after the cast a rounded value could no longer be
    // recognised.
    for (const std::int32_t v : {box.center_x, box.center_y, box.center_z, box.half_extent_x,
                                 box.half_extent_y, box.half_extent_z}) {
        if (!exact_float(v))
            return materialization_failure(MaterializationKind::InvalidCollisionPrimitive);
    }
    const auto center = drav_host_api::PhysicsVector3::try_new(static_cast<float>(box.center_x),
                                                               static_cast<float>(box.center_y),
                                                               static_cast<float>(box.center_z));
    const std::array<float, 3> half{static_cast<float>(box.half_extent_x),
                                    static_cast<float>(box.half_extent_y),
                                    static_cast<float>(box.half_extent_z)};
    // A box with a zero or negative half extent has no volume and is refused.
    if (!center || !(half[0] > 0.0f && half[1] > 0.0f && half[2] > 0.0f)) {
        return materialization_failure(MaterializationKind::InvalidCollisionPrimitive);
    }
    const auto shape = PhysicsShape::try_new(*center, half, *kind);
    if (!shape) return materialization_failure(MaterializationKind::InvalidCollisionPrimitive);
    return *shape;
}

// Bodies follow the order of the chunks and of the boxes in them, so the same arena gets the same
// ids each time.
std::expected<PhysicalArenaBodies, PhysicalArenaMaterializationError> materialize_arena_bodies(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena) {
    PhysicalArenaBodies out;
    // Reserves room as if each box had its own body; the surplus is released after the loop.
    out.bodies.reserve(arena.collision_boxes.size());
    const auto properties = arena_solid_properties();
    const auto transform = identity_transform();
    // One buffer serves all bodies and is cleared for each, so a spec built from it must be used
    // before the next pass.
    std::vector<PhysicsShape> shapes;
    shapes.reserve(8);
    for (const auto& chunk : arena.spatial.chunks) {
        const auto owned = arena.spatial.owned_collision_box_indices(chunk);
        if (!owned) return materialization_failure(MaterializationKind::InvalidSpatialIndex);
        // A chunk that owns 20 boxes yields bodies of 8, 8 and 4 shapes, and a chunk that owns
        // none yields no body.
        for (std::size_t first = 0; first < owned->size(); first += 8) {
            const std::size_t count = std::min<std::size_t>(8, owned->size() - first);
            PhysicalArenaCollisionBody record;
            record.chunk_index = chunk.index;
            record.box_count = static_cast<std::uint8_t>(count);
            shapes.clear();
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t index = (*owned)[first + i];
                // The spatial index is separate data from the box list, so its entries are checked
                // before they are used to index it.
                if (index >= arena.collision_boxes.size())
                    return materialization_failure(MaterializationKind::InvalidSpatialIndex);
                auto shape = collision_shape(arena.collision_boxes[index]);
                if (!shape) return std::unexpected(shape.error());
                shapes.push_back(*shape);
                record.box_indices[i] = index;
            }
            // Tested before the host is called, so no id beyond the arena's range is ever used.
            if (out.next_body_id > kLastArenaBodyId)
                return materialization_failure(MaterializationKind::Capacity);
            record.body_id = out.next_body_id;
            const auto spec = drav_host_api::PhysicsBodySpec::try_new(
                physics_body_id(record.body_id), transform, properties, shapes);
            if (!spec)
                return materialization_failure(MaterializationKind::InvalidCollisionPrimitive);
            if (auto created = host.create_physics_body(*spec); !created) {
                return materialization_host_failure(created.error());
            }
            // The counters and the record change only after the host has accepted the body, so ids
            // stay consecutive and agree with the count.
            ++out.next_body_id;
            ++out.solid_body_count;
            out.bodies.push_back(record);
        }
    }
    out.bodies.shrink_to_fit();
    // Heightfields take the ids right after the boxes. They are counted but get no entry in the
    // bodies list.
    for (const auto& product : arena.terrain_products) {
        if (out.next_body_id > kLastArenaBodyId)
            return materialization_failure(MaterializationKind::Capacity);
        // Runs ahead of the domain and spec, which don't compare the declared limits with the
        // heights here.
        if (auto checked = check_terrain(product); !checked)
            return std::unexpected(checked.error());
        const auto& d = product.collision_domain;
        const auto domain = drav_host_api::PhysicsHeightfieldDomain::try_new(
            d.origin_x_millimeters, d.origin_z_millimeters, d.sample_spacing_millimeters,
            d.sample_count_x, d.sample_count_z, product.minimum_height_millimeters,
            product.maximum_height_millimeters);
        if (!domain) return materialization_failure(MaterializationKind::InvalidTerrain);
        const auto spec = drav_host_api::PhysicsHeightfieldSpec::try_new(
            physics_body_id(out.next_body_id), *domain, kGroupTerrain, kMaskTerrain,
            product.collision_heights_millimeters);
        if (!spec) return materialization_failure(MaterializationKind::InvalidTerrain);
        if (auto created = host.create_physics_heightfield(*spec); !created) {
            return materialization_host_failure(created.error());
        }
        ++out.next_body_id;
        ++out.heightfield_body_count;
    }
    // Marks the boundary between arena ids and later ones. It stays put while
    // take_strategic_body_id moves next_body_id on.
    out.first_strategic_body_id = out.next_body_id;
    return out;
}

}  // namespace physical_arena_world

}  // namespace drav_runtime

// The physical world's start: roster admission, the ship's collision profile, spawn poses and
// the materialization of every body the match will use, in a fixed order with fixed ids.

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_host_api/product_host.h"
#include "drav_runtime/physical_ship_start.h"
#include "drav_runtime/runtime.h"
#include "physical_constants.h"
#include "world_helpers.h"

namespace drav_runtime {

namespace {

using StartErrorKind = PhysicalShipWorldStartErrorKind;
using drav_host_api::PhysicsShape;
using drav_host_api::PhysicsShapeKind;
using drav_host_api::PhysicsVector3;

// The greatest finite float, written as a double, so that values can be tested before they are
// narrowed.
constexpr double kLargestFloat = 3.4028234663852886e38;
using detail::kExactFloatLimit;

constexpr float kHullMass = 200.0f;
constexpr float kSpawnClearance = 2.5f;
constexpr float kSpawnHoverHeight = 3.5f;
// The support search covers a square of 10 by 10 units around the pad's centre.
constexpr float kSpawnSupportHalfExtent = 5.0f;
// The sine and cosine of 45 degrees, which is half of the quarter turn that spawn_orientation()
// builds.
constexpr float kHalfSqrt2 = 0.70710677f;
static_assert(drav_core::bit_cast<std::uint32_t>(kHalfSqrt2) == 0x3f3504f3u);
// Half sizes: the bolt is a box of 0.64 by 0.64 units across and 1.7 units long on its z axis.
constexpr float kPlasmaHalfWidth = 0.32f;
static_assert(drav_core::bit_cast<std::uint32_t>(kPlasmaHalfWidth) == 0x3ea3d70au);
constexpr float kPlasmaHalfLength = 0.85f;
static_assert(drav_core::bit_cast<std::uint32_t>(kPlasmaHalfLength) == 0x3f59999au);
constexpr float kGravityY = -10.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kGravityY) == 0xc1280000u);

std::unexpected<PhysicalShipWorldStartError> start_failure(StartErrorKind kind) {
    return std::unexpected(PhysicalShipWorldStartError::of(kind));
}

std::unexpected<PhysicalShipWorldStartError> start_host_failure(
    drav_host_api::HostPhysicsError host) {
    auto error = PhysicalShipWorldStartError::of(StartErrorKind::Host);
    error.host = host;
    return std::unexpected(error);
}

std::unexpected<PhysicalShipWorldStartError> materialization_fail(
    PhysicalArenaMaterializationError inner) {
    auto error = PhysicalShipWorldStartError::of(StartErrorKind::ArenaMaterialization);
    error.materialization = inner;
    return std::unexpected(error);
}

bool representable(double v) {
    return std::isfinite(v) && std::fabs(v) <= kLargestFloat;
}

// Tests the range and not the precision: 0.1 becomes the nearest float, while 1e39 or an infinite
// value gives nothing.
std::optional<float> narrowed(double v) {
    if (!representable(v)) return std::nullopt;
    const float f = static_cast<float>(v);
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

// One component out of range drops the whole vector, so a caller does not get a partly converted
// point.
std::optional<PhysicsVector3> narrowed_vector(const drav_ship_data::ShipVector3& v) {
    const auto x = narrowed(v.x), y = narrowed(v.y), z = narrowed(v.z);
    if (!x || !y || !z) return std::nullopt;
    const auto out = PhysicsVector3::try_new(*x, *y, *z);
    if (!out) return std::nullopt;
    return *out;
}

drav_host_api::PhysicsTransform at_rest(PhysicsVector3 position,
                                        drav_host_api::PhysicsOrientation orientation) {
    return {position, orientation, zero_vector()};
}

// Creates a pool whose ids run from first to first + count - 1, with the same shape for each body.
// On a failure the bodies made so far stay in the host; start_physical_ship_world clears them by
// destroying the world.
std::expected<void, PhysicalShipWorldStartError> create_projectiles(
    drav_host_api::PhysicsWorld& host, std::uint32_t first, std::uint32_t count,
    const PhysicsShape& shape) {
    const auto properties = projectile_properties();
    const auto transform = identity_transform();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto id = physics_body_id(first + i);
        // The span views the caller's single shape as an array of one. The spec is built from
        // constants and a fixed shape, which is why it is asserted and not reported as an error.
        const auto spec = drav_host_api::PhysicsBodySpec::try_new(
            id, transform, properties, std::span<const PhysicsShape>(&shape, 1));
        assert(spec && "projectile body specs are valid");
        if (auto created = host.create_physics_body(*spec); !created) {
            return start_host_failure(created.error());
        }
        // Each body is created first and then switched off, so the pool starts idle at the
        // identity pose until something uses a body.
        if (auto off = host.set_physics_body_active(id, false); !off)
            return start_host_failure(off.error());
    }
    return {};
}

}  // namespace

std::string_view message(const PhysicalShipWorldStartError& error) noexcept {
    // The switch has no default, which lets a compiler warn when a kind is added without a text.
    // The return after it covers a value outside the enumeration. The views point at literals, so
    // they stay valid.
    switch (error.kind) {
        case StartErrorKind::InvalidLifecycle:
            return "physical ship world requires a running runtime";
        case StartErrorKind::AlreadyStarted:
            return "physical ship world is already active";
        case StartErrorKind::IncompleteComposition:
            return "physical ship world requires ship, arena, roster and match";
        case StartErrorKind::InvalidShipBounds:
            return "physical ship collision bounds are not representable";
        case StartErrorKind::InvalidPlayerIdentity:
            return "physical ship player identity is invalid";
        case StartErrorKind::MissingPlayer:
            return "physical ship roster entry is missing";
        case StartErrorKind::MissingStrategicActor:
            return "physical ship has no strategic actor binding";
        case StartErrorKind::MissingStrategicShip:
            return "physical ship strategic fleet entry is missing";
        case StartErrorKind::MissingSpawnHeight:
            return "physical ship spawn has no compiled height";
        case StartErrorKind::InvalidSpawnFacing:
            return "physical ship spawn facing is invalid";
        case StartErrorKind::ArenaQuery:
            return "physical ship arena query scratch is unavailable";
        case StartErrorKind::ArenaMaterialization:
            return "compiled arena physics materialization failed";
        case StartErrorKind::Host:
            return "native host rejected the physical ship world";
        case StartErrorKind::PlasmaWeapon:
            return "generated ship plasma weapon admission failed";
    }
    return "native host rejected the physical ship world";
}

// Must not be called when no ship was prepared, as the profile is then empty and the assert is the
// only guard. At the start the call is reached for an occupied roster, for which
// validate_roster_products() has already demanded a ship.
const PhysicalShipProfile& PhysicalShipProfiles::get() const {
    assert(profile && "materialized roster frame has an admitted collision profile");
    return *profile;
}

// The result is dereferenced without a test because its inputs are constants, so acceptance does
// not depend on any ship's data.
drav_host_api::PhysicsBodyProperties hull_body_properties() {
    return *drav_host_api::PhysicsBodyProperties::try_new(kHullMass, kGroupShipHull, kMaskShipHull,
                                                          true, false);
}

// The shield has zero mass against the hull's 200. It is placed by code, at the hull's pose both
// here and on later moves.
drav_host_api::PhysicsBodyProperties shield_body_properties() {
    return *drav_host_api::PhysicsBodyProperties::try_new(0.0f, kGroupShield, kMaskShield, true,
                                                          true);
}

namespace physical_ship_world::geometry {

// Converts the list in order, and one unusable shape refuses the whole ship. An empty list passes
// here and is caught by the reach test in physical_world_resources().
std::expected<std::vector<PhysicsShape>, PhysicalShipWorldStartError> collision_shapes(
    std::span<const drav_ship_data::ShipGameplayCollisionShape> shapes) {
    std::vector<PhysicsShape> out;
    out.reserve(shapes.size());
    for (const auto& shape : shapes) {
        if (shape.kind != "box") return start_failure(StartErrorKind::InvalidShipBounds);
        const auto center = narrowed_vector(shape.center);
        const auto hx = narrowed(shape.halfExtents.x);
        const auto hy = narrowed(shape.halfExtents.y);
        const auto hz = narrowed(shape.halfExtents.z);
        // The sign is tested after narrowing because a tiny positive double such as 1e-60 becomes
        // zero as a float.
        if (!center || !hx || !hy || !hz || !(*hx > 0.0f && *hy > 0.0f && *hz > 0.0f)) {
            return start_failure(StartErrorKind::InvalidShipBounds);
        }
        const auto converted =
            PhysicsShape::try_new(*center, {*hx, *hy, *hz}, PhysicsShapeKind::box());
        if (!converted) return start_failure(StartErrorKind::InvalidShipBounds);
        out.push_back(*converted);
    }
    return out;
}

}  // namespace physical_ship_world::geometry

// A null ship is allowed and leaves the profile empty, while the query scratch and the body
// properties are still made.
std::expected<PhysicalWorldResources, PhysicalShipWorldStartError> physical_world_resources(
    const drav_ship_data::PreparedShip* ship, const arena_data::PreparedArenaData& arena) {
    PhysicalShipProfiles profiles;
    if (ship != nullptr) {
        const auto& manifest = ship->manifest();
        const auto& b = manifest.bounds;
        // Across and along, the extent is half the size; vertically it is the farthest distance
        // from the origin. Bounds from -4 to 6 in x give 5, and from -1 to 3 in y give 3, where
        // half the size would be 2.
        const auto ex = narrowed((b.maximum.x - b.minimum.x) * 0.5);
        const auto ey = narrowed(std::max(std::fabs(b.minimum.y), std::fabs(b.maximum.y)));
        const auto ez = narrowed((b.maximum.z - b.minimum.z) * 0.5);
        if (!ex || !ey || !ez) return start_failure(StartErrorKind::InvalidShipBounds);
        auto shapes =
            physical_ship_world::geometry::collision_shapes(manifest.gameplayCollision.shapes);
        if (!shapes) return std::unexpected(shapes.error());
        // For each axis, the farthest distance from the ship's origin that a collision box gets
        // to: a centre at -2 with a half extent of 1.5 reaches 3.5.
        std::array<float, 3> reach{0.0f, 0.0f, 0.0f};
        for (const auto& shape : *shapes) {
            const std::array<float, 3> c{shape.center().x(), shape.center().y(),
                                         shape.center().z()};
            for (std::size_t k = 0; k < 3; ++k) {
                reach[k] = std::max(reach[k], std::fabs(c[k]) + shape.half_extents()[k]);
            }
        }
        // Since each accepted box has positive half extents, this refuses a ship that has no
        // collision boxes at all.
        if (!(reach[0] > 0.0f && reach[1] > 0.0f && reach[2] > 0.0f)) {
            return start_failure(StartErrorKind::InvalidShipBounds);
        }
        const auto& surface = manifest.gameplayCollision.shieldSurface;
        if (surface.kind != "sphere") return start_failure(StartErrorKind::InvalidShipBounds);
        const auto center = narrowed_vector(surface.center);
        // Converts millimetres to world units, so 4500 becomes 4.5. The sphere below takes the
        // same radius on all three axes.
        const float radius = static_cast<float>(surface.radiusMillimeters) / 1000.0f;
        if (!center || !std::isfinite(radius))
            return start_failure(StartErrorKind::InvalidShipBounds);
        const auto sphere =
            PhysicsShape::try_new(*center, {radius, radius, radius}, PhysicsShapeKind::sphere());
        if (!sphere) return start_failure(StartErrorKind::InvalidShipBounds);
        // The shape list is moved away here, so the reach has to be computed before this point.
        profiles.profile =
            PhysicalShipProfile{std::move(*shapes), {*ex, *ey, *ez}, reach, radius, *sphere};
    }
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    if (!scratch) {
        auto error = PhysicalShipWorldStartError::of(StartErrorKind::ArenaQuery);
        error.arena_query = scratch.error();
        return std::unexpected(error);
    }
    return PhysicalWorldResources{std::move(*scratch), std::move(profiles), hull_body_properties(),
                                  shield_body_properties()};
}

namespace spawn {

std::expected<PhysicsVector3, PhysicalShipWorldStartError> spawn_position(
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    const arena_data::ArenaSpawnPad& pad) {
    // The coordinates are widened to 64 bits first because the absolute value of the lowest 32-bit
    // integer does not fit in 32 bits.
    if (std::abs(static_cast<std::int64_t>(pad.world_x)) > kExactFloatLimit ||
        std::abs(static_cast<std::int64_t>(pad.world_z)) > kExactFloatLimit) {
        return start_failure(StartErrorKind::MissingSpawnHeight);
    }
    const float x = static_cast<float>(pad.world_x);
    const float z = static_cast<float>(pad.world_z);
    arena_data::ArenaSupportQuery query;
    query.center_x = x;
    query.center_z = z;
    query.half_extent_x = kSpawnSupportHalfExtent;
    query.half_extent_z = kSpawnSupportHalfExtent;
    // The same two category bits that the hover uses in flight, so a ship spawns above the kind of
    // surface that will carry it.
    query.category_mask = 3;
    // No ceiling applies to a spawn, in contrast to the hover, which limits the search by the
    // ship's height. Leaving out overhead structures keeps a roof from being taken as the floor.
    query.maximum_top = std::numeric_limits<float>::infinity();
    query.include_overhead_structures = false;
    const auto top = scratch.support_surface_top_within_including_terrain(arena, query);
    if (!top) {
        auto error = PhysicalShipWorldStartError::of(StartErrorKind::ArenaQuery);
        error.arena_query = top.error();
        return std::unexpected(error);
    }
    // A query that worked but found no surface is an error here, since a ship cannot be placed
    // without a height.
    if (!*top) return start_failure(StartErrorKind::MissingSpawnHeight);
    // The ship starts 6 units above the support, so a top at 10 gives a height of 16.
    const float y = (**top + kSpawnClearance) + kSpawnHoverHeight;
    const auto position = PhysicsVector3::try_new(x, y, z);
    if (!position) return start_failure(StartErrorKind::MissingSpawnHeight);
    return *position;
}

// Accepts the four axis directions and refuses others, including a zero facing or a diagonal. A
// quaternion holds half the angle, so a quarter turn has equal w and y, and a half turn has w = 0
// and y = 1.
std::expected<SpawnOrientation, PhysicalShipWorldStartError> spawn_orientation(
    std::int32_t facing_x, std::int32_t facing_z) {
    float w = 0.0f, y = 0.0f, yaw = 0.0f;
    if (facing_x == 0 && facing_z == 1) {
        w = 1.0f;
    } else if (facing_x == 1 && facing_z == 0) {
        w = kHalfSqrt2;
        y = kHalfSqrt2;
        yaw = 90.0f;
    } else if (facing_x == -1 && facing_z == 0) {
        w = kHalfSqrt2;
        y = -kHalfSqrt2;
        yaw = -90.0f;
    } else if (facing_x == 0 && facing_z == -1) {
        y = 1.0f;
        yaw = 180.0f;
    } else {
        return start_failure(StartErrorKind::InvalidSpawnFacing);
    }
    // Rounding leaves the squares of the two quarter-turn parts a little below 1, so the length
    // goes through unit_norm() and not through a test for equality.
    const float norm = drav_core::math::f32_fma(w, w, y * y);
    const auto orientation = drav_host_api::PhysicsOrientation::try_new(w, 0.0f, y, 0.0f);
    if (!detail::unit_norm(norm) || !orientation)
        return start_failure(StartErrorKind::InvalidSpawnFacing);
    return SpawnOrientation{*orientation, yaw};
}

// Finds the staging pad on the exact coordinates given, among the hangars of the team's side. The
// pointer refers into the arena's data and is null when no pad matches.
const arena_data::ArenaSpawnPad* own_hangar_pad(const arena_data::PreparedArenaData& arena,
                                                std::uint8_t team, std::uint8_t sides_swapped,
                                                std::int32_t x, std::int32_t z) {
    // The lowest bit of each value decides the side: team 0 has team-a when sides are not swapped
    // and team-b when they are, and team 1 the reverse.
    const std::string_view slot = ((team ^ sides_swapped) & 1) == 0 ? "team-a" : "team-b";
    for (const auto& hangar : arena.hangars) {
        if (hangar.team_slot != slot) continue;
        for (const auto& pad : hangar.staging_pads) {
            if (pad.world_x == x && pad.world_z == z) return &pad;
        }
    }
    return nullptr;
}

}  // namespace spawn

namespace physical_ship_profiles {

// Runs before anything is created in the host, so a bad roster is refused without clean-up.
std::expected<void, PhysicalShipWorldStartError> validate_roster_products(
    const drav_ship_data::PreparedShip* ship, const AuthoritativePlayerControlWorld& controls) {
    const std::size_t needed = 2u * controls.players_per_team();
    // Tests the range before it reads the slot, so it can be asked about an index past the end and
    // then answers no.
    const auto occupied = [&](std::size_t s) {
        return s < kPlayerControlSlots &&
               controls.slot(drav_gameplay::PlayerId{static_cast<std::uint8_t>(s)}).has_value();
    };
    // Without a ship only an empty roster is valid. Otherwise slot 0 picks the error: a player
    // there means that the ship is what is missing.
    if (ship == nullptr) {
        if (needed == 0) return {};
        return start_failure(occupied(0) ? StartErrorKind::IncompleteComposition
                                         : StartErrorKind::MissingPlayer);
    }
    // Walks the slots in pairs; three players per team need slots 0 to 5. Testing s against the
    // limit is enough, as occupied() guards s + 1 itself.
    for (std::size_t s = 0; s < needed; s += 2) {
        if (s >= kPlayerControlSlots) return start_failure(StartErrorKind::InvalidPlayerIdentity);
        if (!occupied(s) || !occupied(s + 1)) return start_failure(StartErrorKind::MissingPlayer);
    }
    return {};
}

}  // namespace physical_ship_profiles

// Fills the host in a set order and returns the record of it. Nothing is undone on an error: the
// caller must destroy the physics world, which start_physical_ship_world does. The resources are
// taken by value and end up inside the returned world.
std::expected<AuthoritativePhysicalShipWorld, PhysicalShipWorldStartError> materialize_world(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    const AuthoritativePlayerControlWorld& controls,
    const drav_simulation::power_grid::PowerGridMatch& match, std::uint8_t sides_swapped,
    const drav_ship_data::PreparedShip* ship, PhysicalWorldResources resources, bool hero_debris) {
    AuthoritativePhysicalShipWorld world;
    // 1 and 2: arena solids and heightfields.
    auto arena_bodies = physical_arena_world::materialize_arena_bodies(host, arena);
    if (!arena_bodies) return materialization_fail(arena_bodies.error());
    world.arena_bodies = std::move(*arena_bodies);

    // 3: ships.
    const std::size_t needed = 2u * controls.players_per_team();
    for (std::size_t s = 0; s < needed; ++s) {
        if (s >= kShipSlots) return start_failure(StartErrorKind::InvalidPlayerIdentity);
        // The loop index serves as player id, as ship slot and as the index for both body ids, so
        // these must stay in step.
        const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(s)};
        const auto& slot = controls.slot(player);
        if (!slot) return start_failure(StartErrorKind::MissingPlayer);
        if (!slot->bound) return start_failure(StartErrorKind::MissingStrategicActor);
        const auto fleet = match.fleet().ship_by_handle(slot->fleet_handle);
        if (!fleet) return start_failure(StartErrorKind::MissingStrategicShip);
        const std::uint8_t team = static_cast<std::uint8_t>(slot->team);
        // The fleet ship's home coordinates select the pad, and they must match it exactly;
        // otherwise the start fails for want of a spawn height.
        const auto* pad =
            spawn::own_hangar_pad(arena, team, sides_swapped, fleet->home.x, fleet->home.z);
        if (pad == nullptr) return start_failure(StartErrorKind::MissingSpawnHeight);
        auto position = spawn::spawn_position(arena, resources.query_scratch, *pad);
        if (!position) return std::unexpected(position.error());
        auto facing = spawn::spawn_orientation(pad->facing_x, pad->facing_z);
        if (!facing) return std::unexpected(facing.error());
        const auto& profile = resources.profiles.get();
        // The hull needs at least one shape and no more than a body spec can hold. The count is
        // tested here because the profile was built without that upper limit.
        if (profile.hull_shapes.empty() ||
            profile.hull_shapes.size() > drav_host_api::PhysicsBodySpec::kMaxShapes) {
            return start_failure(StartErrorKind::InvalidShipBounds);
        }
        // Hull and shield get the same pose at zero velocity, and set_both() later keeps the pair
        // together.
        const auto transform = at_rest(*position, facing->orientation);
        const auto hull = drav_host_api::PhysicsBodySpec::try_new(
            hull_body_id(s), transform, resources.hull_properties, profile.hull_shapes);
        if (!hull) return start_failure(StartErrorKind::InvalidShipBounds);
        if (auto created = host.create_physics_body(*hull); !created) {
            return start_host_failure(created.error());
        }
        const auto shield = drav_host_api::PhysicsBodySpec::try_new(
            shield_body_id(s), transform, resources.shield_properties,
            std::span<const PhysicsShape>(&*profile.shield_shape, 1));
        if (!shield) return start_failure(StartErrorKind::InvalidShipBounds);
        if (auto created = host.create_physics_body(*shield); !created) {
            return start_host_failure(created.error());
        }
        // A ship whose fleet entry is inactive still gets both bodies, so their ids exist for
        // later use; they are only switched off.
        if (!fleet->active) {
            for (const auto id : {hull_body_id(s), shield_body_id(s)}) {
                if (auto off = host.set_physics_body_active(id, false); !off) {
                    return start_host_failure(off.error());
                }
            }
        }
        PhysicalPlayerShip ship_record;
        ship_record.transform = transform;
        ship_record.spawn_pad_position = {pad->world_x, pad->world_z};
        ship_record.body = hull_body_id(s);
        ship_record.shield_body = shield_body_id(s);
        // Must describe the same heading as the orientation above. The first flown tick rebuilds
        // the orientation from this yaw, so a mismatch would make the ship jump round.
        ship_record.flight.yaw_degrees = facing->yaw_degrees;
        // This flag and the two set from the fleet state below repeat what was done to the bodies,
        // so the record and the host agree from the start.
        ship_record.materialization_queued = !fleet->active;
        ship_record.player_id = player;
        ship_record.fleet_handle = slot->fleet_handle.value;
        ship_record.shield_body_inactive = !fleet->active;
        ship_record.active = fleet->active;
        ship_record.team = team;
        // Slots beyond the roster stay empty, which is why code that walks the ships tests each
        // slot before using it.
        world.ships[s] = ship_record;
    }

    // 4: strategic bodies take the ids after the arena's.
    if (auto strategic = materialize_strategic_bodies(host, arena, match, world); !strategic) {
        return materialization_fail(strategic.error());
    }

    // 5: projectile bodies, all off.
    const auto bolt_shape = PhysicsShape::try_new(
        zero_vector(), {kPlasmaHalfWidth, kPlasmaHalfWidth, kPlasmaHalfLength},
        PhysicsShapeKind::box());
    assert(bolt_shape && "the bolt shape is valid");
    if (auto made = create_projectiles(host, kFirstPlasmaBodyId, kPlasmaBodyCount, *bolt_shape);
        !made) {
        return std::unexpected(made.error());
    }
    // Rocket bodies take the guided world's own shape, the one its sweeps assume.
    if (auto made = create_projectiles(host, kFirstGuidedBodyId, kGuidedBodyCount,
                                       guided_weapon_physics::guided_projectile_collision_shape());
        !made) {
        return std::unexpected(made.error());
    }

    // 6: debris pools.
    if (auto debris = materialize_debris(host, arena, ship, hero_debris, world); !debris) {
        return materialization_fail(debris.error());
    }

    // 7.
    world.resources.emplace(std::move(resources));
    return world;
}

std::expected<bool, PhysicalShipWorldStartError> DravRuntime::start_physical_ship_world(
    drav_host_api::ProductHost& host) {
    // The cast to the base type selects the other overload; without it this function would call
    // itself without end.
    return start_physical_ship_world(static_cast<drav_host_api::PhysicsWorld&>(host));
}

// Returns true when the world was started, false when there is nothing to start, and an error
// otherwise. The runtime's own members are assigned after the last step that can fail, so an error
// leaves them unchanged.
std::expected<bool, PhysicalShipWorldStartError> DravRuntime::start_physical_ship_world(
    drav_host_api::PhysicsWorld& host) {
    if (phase != RuntimePhase::Running) {
        auto error = PhysicalShipWorldStartError::of(StartErrorKind::InvalidLifecycle);
        error.phase = static_cast<std::uint8_t>(phase);
        return std::unexpected(error);
    }
    if (physical_ship_world) return start_failure(StartErrorKind::AlreadyStarted);
    // Having neither a match nor player controls is a valid setup without ships. Having just one
    // of them falls through to the next test and is an error.
    if (!power_grid_match && !player_control_world) return false;
    if (!player_control_world || !power_grid_match || !arena || !ship_products) {
        return start_failure(StartErrorKind::IncompleteComposition);
    }
    // A borrowed pointer into the runtime's ship products, null when they hold no ship.
    const drav_ship_data::PreparedShip* ship =
        ship_products->ship ? &*ship_products->ship : nullptr;
    if (auto valid = physical_ship_profiles::validate_roster_products(ship, *player_control_world);
        !valid) {
        return std::unexpected(valid.error());
    }
    const std::size_t ships = 2u * player_control_world->players_per_team();
    // The weapon worlds and resources are prepared before the host is touched, so a failure among
    // them needs no clean-up.
    auto plasma = AuthoritativePlasmaWeaponWorld::try_new(ship, *player_control_world);
    if (!plasma) return start_failure(StartErrorKind::PlasmaWeapon);
    auto beam = AuthoritativeSustainedBeamWorld::new_world(ships);
    auto guided = AuthoritativeGuidedWeaponWorld::new_world(ships);
    auto flare = AuthoritativeDecoyFlareWorld::new_world(ships);
    auto resources = physical_world_resources(ship, arena->data);
    if (!resources) return std::unexpected(resources.error());
    const auto gravity = *PhysicsVector3::try_new(0.0f, kGravityY, 0.0f);
    if (auto created = host.create_physics_world(gravity); !created) {
        return start_host_failure(created.error());
    }
    auto world =
        materialize_world(host, arena->data, *player_control_world, *power_grid_match,
                          retained_match.sides_swapped, ship, std::move(*resources), hero_debris);
    // Destroying the host's world stands in for undoing the created bodies one by one, so a later
    // attempt does not meet a half-filled world.
    if (!world) {
        host.destroy_physics_world();
        return std::unexpected(world.error());
    }
    physical_ship_world = std::move(*world);
    plasma_weapon_world = std::move(*plasma);
    sustained_beam_world = std::move(beam);
    guided_weapon_world = std::move(guided);
    decoy_flare_world = std::move(flare);
    combat_world = AuthoritativeCombatWorld::new_world(ships);
    return true;
}

// Hands the world to the caller and drops the weapon worlds that were started with it. The result
// is empty when no world was running, and the host's bodies are not touched here.
std::optional<AuthoritativePhysicalShipWorld> DravRuntime::take_physical_ship_world() {
    plasma_weapon_world.reset();
    sustained_beam_world.reset();
    guided_weapon_world.reset();
    decoy_flare_world.reset();
    std::optional<AuthoritativePhysicalShipWorld> taken = std::move(physical_ship_world);
    // Moving from an optional leaves it holding a moved-from value, so without this reset the next
    // start would be refused as already active.
    physical_ship_world.reset();
    return taken;
}

}  // namespace drav_runtime

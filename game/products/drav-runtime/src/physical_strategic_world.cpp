/*
 * Creates the physics bodies for towers, relay shields, hangars and deployables, and keeps them in
 * step with the match. Materialization builds each body switched off and records what it stands
 * for; synchronize later reads the match state and switches, moves or replaces bodies with debris
 * to agree with it. The record's active flag and pose key mirror what the host was last told, so
 * they are updated after the host call succeeds. Target points are worked out from the same shape
 * and transform helpers, without asking the host. Materialization must come first, since
 * synchronize walks the list it fills.
 */
#include "drav_runtime/physical_strategic_world.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physical_deployable_debris.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation/power_grid/rules.h"

namespace drav_runtime {

namespace {

using drav_core::math::f32_cos;
using drav_core::math::f32_fma;
using drav_core::math::f32_sin;
using drav_core::math::f32_sqrt;
using drav_core::numeric::i32_to_f32;
using drav_core::numeric::u32_to_f32;
using drav_host_api::HostPhysicsError;
using drav_host_api::PhysicsShape;
using drav_host_api::PhysicsTransform;
using drav_host_api::PhysicsVector3;
using namespace drav_simulation::power_grid;
using MaterializationKind = PhysicalArenaMaterializationErrorKind;
using Tag = PhysicalStrategicBodyKindTag;

// The tower and hangar sizes are fractions of the tile size. Each assert pins the exact bits of
// the constant above it, so changing a literal to one that rounds to another float stops the build
// until the assert is changed too.
constexpr float kTowerHeight = 0.4f;
static_assert(drav_core::bit_cast<std::uint32_t>(kTowerHeight) == 0x3ECCCCCDu);
constexpr float kTowerWidth = 0.3f;
static_assert(drav_core::bit_cast<std::uint32_t>(kTowerWidth) == 0x3E99999Au);
constexpr float kTwoThirds = 0.6666667f;
static_assert(drav_core::bit_cast<std::uint32_t>(kTwoThirds) == 0x3F2AAAABu);
constexpr float kTowerBase = 0.155f;
static_assert(drav_core::bit_cast<std::uint32_t>(kTowerBase) == 0x3E1EB852u);
constexpr float kHangarLift = 0.08f;
static_assert(drav_core::bit_cast<std::uint32_t>(kHangarLift) == 0x3DA3D70Au);
constexpr float kHangarHalfWidth = 0.36f;
static_assert(drav_core::bit_cast<std::uint32_t>(kHangarHalfWidth) == 0x3EB851ECu);
constexpr float kAnchorHalfHeight = 0.75f;
constexpr float kAnchorHalfWidth = 1.5f;
// This is 2^24, the limit up to which a float can hold each whole number exactly.
constexpr float kMaxExactFloatInteger = 16777216.0f;

// The flag at the end is no_contact_response: relay shields and deployable anchors set it, while
// towers, hangars and deployable solids do not.
constexpr StrategicBodyProperties kTowerProperties{kGroupStrategic, 6, false};
constexpr StrategicBodyProperties kRelayShieldProperties{kGroupShield, 4, true};
constexpr StrategicBodyProperties kHangarProperties{kGroupStrategic, 4, false};
constexpr StrategicBodyProperties kAnchorProperties{kGroupStrategic, 4, true};
constexpr StrategicBodyProperties kSolidProperties{kGroupStrategic, 6, false};

// The shared refusal for bad geometry. A zero tile size, a rejected vector, a threshold out of
// range and an unknown team slot all end in this one kind, so the error alone does not tell them
// apart.
std::unexpected<PhysicalArenaMaterializationError> primitive() {
    return std::unexpected(
        PhysicalArenaMaterializationError::of(MaterializationKind::InvalidCollisionPrimitive));
}

// Refuses zero and sizes that convert to more than 2^24, so the scaling done with the result
// starts from a positive, finite number.
std::expected<float, PhysicalArenaMaterializationError> tile(std::uint32_t tile_size) {
    const float s = u32_to_f32(tile_size);
    if (!(s > 0.0f) || s > kMaxExactFloatInteger) return primitive();
    return s;
}

std::expected<PhysicsVector3, PhysicalArenaMaterializationError> checked_vector(float x, float y,
                                                                                float z) {
    const auto v = PhysicsVector3::try_new(x, y, z);
    if (!v) return primitive();
    return *v;
}

// The box is centred cy above the body's own origin. Callers pass the half height as cy, which
// puts the bottom face at local y 0, so the body's position is its foot and not its middle.
std::expected<PhysicsShape, PhysicalArenaMaterializationError> box(float cy,
                                                                   std::array<float, 3> half) {
    const auto center = checked_vector(0.0f, cy, 0.0f);
    if (!center) return std::unexpected(center.error());
    const auto shape = PhysicsShape::try_new(*center, half, drav_host_api::PhysicsShapeKind::box());
    if (!shape) return primitive();
    return *shape;
}

std::expected<PhysicsTransform, PhysicalArenaMaterializationError> placed(float x, float y,
                                                                          float z) {
    const auto position = checked_vector(x, y, z);
    if (!position) return std::unexpected(position.error());
    return PhysicsTransform{*position, drav_host_api::PhysicsOrientation::identity(),
                            zero_vector()};
}

struct TowerBox {
    float hh;
    float hw;
};

// Half height and half width of a tower. A tile size of 30 gives 0.4 * 30 * 2/3 = 8 and 0.3 * 30 *
// 2/3 = 6, up to float rounding.
std::expected<TowerBox, PhysicalArenaMaterializationError> tower_box(std::uint32_t tile_size) {
    const auto s = tile(tile_size);
    if (!s) return std::unexpected(s.error());
    return TowerBox{(kTowerHeight * *s) * kTwoThirds, (kTowerWidth * *s) * kTwoThirds};
}

// Returns null when the socket names no assembly or its index is out of range. Callers take null
// as "use defaults", not as an error: the activation threshold becomes 0 and the shield is sized
// from the plain tower box. The pointer refers into the arena data, which must outlive its use.
const arena_data::ArenaInfrastructureProduct* socket_product(
    const arena_data::PreparedArenaData& arena, const arena_data::ArenaSocket& socket) {
    if (!socket.deployment_assembly_index ||
        *socket.deployment_assembly_index >= arena.infrastructure_products.size())
        return nullptr;
    return &arena.infrastructure_products[*socket.deployment_assembly_index];
}

struct Bounds {
    std::array<float, 3> lower{};
    std::array<float, 3> upper{};
};

// The union box of the tower's components; none when the chain data is unusable.
std::optional<Bounds> tower_union(const arena_data::ArenaInfrastructureProduct& product) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Starts inside out, so the first component sets all the limits. If no component qualifies,
    // the infinities remain and the check at the end returns nullopt.
    Bounds bounds{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
    const std::size_t count = product.components.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto& component = product.components[i];
        // Depends on the order of the role enumerators: roles declared before TowerFrame add no
        // volume. Such a component can still be a parent, and its offset then counts in the walk
        // below.
        if (component.role < arena_data::ArenaInfrastructureRole::TowerFrame) continue;
        std::array<std::int32_t, 3> offset{};
        std::optional<std::uint32_t> at = static_cast<std::uint32_t>(i);
        std::size_t visited = 0;
        // Sums the component's own offset and those of its ancestors, up to the one without a
        // parent. A y step of 500 under a parent at 1000 ends at 1500 millimetres. Offsets are
        // added as they stand; an ancestor's scale and yaw are not applied to them.
        while (at) {
            // A chain without a loop visits each component at most once. With three components a
            // fourth step proves a cycle, so the walk stops there instead of running forever.
            if (*at >= count || visited == count) return std::nullopt;
            ++visited;
            const auto& link = product.components[*at];
            const std::array<std::int32_t, 3> step{
                link.final_x_millimeters, link.final_y_millimeters, link.final_z_millimeters};
            // Signed overflow would be undefined behaviour, so the builtin detects it and the
            // whole union is given up.
            for (std::size_t a = 0; a < 3; ++a)
                if (__builtin_add_overflow(offset[a], step[a], &offset[a])) return std::nullopt;
            at = link.parent;
        }
        // Permille and millimetres both divide by 1000: a half extent of 200 at scale 1500 gives
        // 0.2 * 1.5 = 0.3.
        const float scale = i32_to_f32(component.scale_permille) / 1000.0f;
        std::array<float, 3> half{
            (i32_to_f32(component.local_half_extent_x_millimeters) / 1000.0f) * scale,
            (i32_to_f32(component.local_half_extent_y_millimeters) / 1000.0f) * scale,
            (i32_to_f32(component.local_half_extent_z_millimeters) / 1000.0f) * scale};
        // An odd number of quarter turns exchanges the x and z extents of an axis-aligned box; a
        // half turn leaves them as they are.
        if ((component.yaw_quarter_turns & 1) != 0) std::swap(half[0], half[2]);
        for (std::size_t a = 0; a < 3; ++a) {
            const float center = i32_to_f32(offset[a]) / 1000.0f;
            const float lower = center - half[a];
            const float upper = center + half[a];
            if (lower < bounds.lower[a]) bounds.lower[a] = lower;
            if (upper > bounds.upper[a]) bounds.upper[a] = upper;
        }
    }
    for (std::size_t a = 0; a < 3; ++a)
        if (!std::isfinite(bounds.lower[a]) || !std::isfinite(bounds.upper[a])) return std::nullopt;
    return bounds;
}

// Takes an id, creates the body and at once switches it off, since the host is told to deactivate
// it as a separate step. The record joins the list after both host calls succeed, so a listed body
// exists in the host and its active flag of false is true to it. The record is passed by value;
// the caller's copy gets neither the id nor the flag.
std::expected<void, PhysicalArenaMaterializationError> create_off(
    drav_host_api::PhysicsWorld& host, PhysicalArenaBodies& counter, const PhysicsShape& shape,
    const PhysicsTransform& transform, const StrategicBodyProperties& wanted,
    PhysicalStrategicBody record, std::vector<PhysicalStrategicBody>& bodies) {
    const auto id = counter.take_strategic_body_id();
    if (!id) return std::unexpected(id.error());
    const auto properties = physical_strategic_world::body_properties(wanted);
    if (!properties) return std::unexpected(properties.error());
    const auto spec =
        drav_host_api::PhysicsBodySpec::try_new(*id, transform, *properties, std::span(&shape, 1));
    if (!spec) return primitive();
    if (auto created = host.create_physics_body(*spec); !created)
        return std::unexpected(PhysicalArenaMaterializationError::of_host(created.error()));
    if (auto off = host.set_physics_body_active(*id, false); !off)
        return std::unexpected(PhysicalArenaMaterializationError::of_host(off.error()));
    record.body = *id;
    record.active = false;
    bodies.push_back(record);
    return {};
}

// The names must match exactly. Materialize treats nullopt as an error and does not skip the
// hangar.
std::optional<PhysicalSide> hangar_side(const std::string& team_slot) {
    if (team_slot == "team-a") return PhysicalSide::A;
    if (team_slot == "team-b") return PhysicalSide::B;
    return std::nullopt;
}

}  // namespace

namespace physical_strategic_world {

// The half height serves as the centre too, so at a tile size of 30 the box reaches from local y 0
// to 16.
std::expected<PhysicsShape, PhysicalArenaMaterializationError> tower_shape(
    std::uint32_t tile_size) {
    const auto t = tower_box(tile_size);
    if (!t) return std::unexpected(t.error());
    return box(t->hh, {t->hw, t->hh, t->hw});
}

// The half height reuses the tower width factor: a tile size of 100 gives half sizes of 36, 30 and
// 36. The hangar's target point repeats that factor to find the middle, so the two must change
// together.
std::expected<PhysicsShape, PhysicalArenaMaterializationError> hangar_shape(
    std::uint32_t tile_size) {
    const auto s = tile(tile_size);
    if (!s) return std::unexpected(s.error());
    const float h = kTowerWidth * *s;
    const float w = kHangarHalfWidth * *s;
    return box(h, {w, h, w});
}

// Socket coordinates are whole world units, not millimetres. Without a compiled height the foot
// goes to 0.155 of the tile size, which is 15.5 for a tile of 100.
std::expected<PhysicsTransform, PhysicalArenaMaterializationError> tower_transform(
    const arena_data::ArenaSocket& socket, std::uint32_t tile_size) {
    const auto s = tile(tile_size);
    if (!s) return std::unexpected(s.error());
    const float y = socket.world_y ? i32_to_f32(*socket.world_y) : kTowerBase * *s;
    return placed(i32_to_f32(socket.world_x), y, i32_to_f32(socket.world_z));
}

// Each compiled coordinate falls back on its own: x and z to the root socket, y to 0 and not to
// the socket's height. The lift is added in both cases, so a compiled y of 5 at tile size 100
// gives 13. The root index must be valid even when the compiled coordinates are all present.
std::expected<PhysicsTransform, PhysicalArenaMaterializationError> hangar_transform(
    const arena_data::PreparedArenaData& arena, const arena_data::ArenaHangar& hangar) {
    const auto s = tile(arena.tile_size);
    if (!s) return std::unexpected(s.error());
    if (hangar.root_socket_index >= arena.sockets.size()) return primitive();
    const auto& root = arena.sockets[hangar.root_socket_index];
    const float x = i32_to_f32(hangar.compiled_objective_world_x.value_or(root.world_x));
    const float y = i32_to_f32(hangar.compiled_objective_world_y.value_or(0)) + *s * kHangarLift;
    const float z = i32_to_f32(hangar.compiled_objective_world_z.value_or(root.world_z));
    return placed(x, y, z);
}

// Positions arrive in millimetres and yaw in thousandths of a degree.
std::expected<PhysicsTransform, PhysicalArenaMaterializationError> deployable_transform(
    std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t yaw) {
    const float px = i32_to_f32(x) / 1000.0f;
    const float py = i32_to_f32(y) / 1000.0f;
    const float pz = i32_to_f32(z) / 1000.0f;
    assert(std::isfinite(px) && std::isfinite(py) && std::isfinite(pz) &&
           "validated deployable pose remains finite");
    // A rotation quaternion uses half the angle, so the divisor of 2000 covers both the
    // thousandths and the halving. A yaw of 90000 gives about 0.785 radians, and so a sine and
    // cosine of about 0.707 each. The product is formed in double and narrowed once.
    const double half = (static_cast<double>(yaw) * 0.017453292519943295) / 2000.0;
    const float h = drav_core::numeric::f64_to_f32(half);
    assert(std::isfinite(h) && "validated deployable yaw remains finite");
    const float c = f32_cos(h);
    const float s = f32_sin(h);
    const float norm = f32_fma(c, c, f32_fma(s, s, 0.0f));
    // Written as a negated range so that NaN is refused as well as a length that has drifted from
    // 1.
    if (!(norm >= 0.999f && norm <= 1.001f)) return primitive();
    const auto orientation = drav_host_api::PhysicsOrientation::try_new(c, 0.0f, s, 0.0f);
    const auto position = checked_vector(px, py, pz);
    if (!orientation || !position) return primitive();
    return PhysicsTransform{*position, *orientation, zero_vector()};
}

// Builds a sphere around the tower's middle, with a radius that is a permille share of the half
// diagonal. Half sizes of 2, 3 and 6 have a diagonal of 7, so 1200 permille gives 8.4. A permille
// of 0 is refused, because the radius must be positive.
std::expected<StrategicShape, PhysicalArenaMaterializationError> relay_shield_geometry(
    const arena_data::PreparedArenaData& arena, const arena_data::ArenaSocket& socket,
    const arena_data::ArenaInfrastructureProduct* product, std::uint16_t radius_permille) {
    const auto t = tower_box(arena.tile_size);
    if (!t) return std::unexpected(t.error());
    const auto base = tower_transform(socket, arena.tile_size);
    if (!base) return std::unexpected(base.error());
    std::array<float, 3> c{0.0f, t->hh, 0.0f};
    float q = f32_fma(t->hw, t->hw, f32_fma(t->hh, t->hh, t->hw * t->hw));
    // The product's union box replaces both the centre and the diagonal of the plain tower box. A
    // missing product or an unusable chain keeps the defaults set above and is not an error.
    if (const auto bounds = product ? tower_union(*product) : std::nullopt) {
        std::array<float, 3> d{};
        for (std::size_t a = 0; a < 3; ++a) {
            c[a] = (bounds->lower[a] + bounds->upper[a]) * 0.5f;
            d[a] = (bounds->upper[a] - bounds->lower[a]) * 0.5f;
        }
        q = f32_fma(d[0], d[0], f32_fma(d[1], d[1], d[2] * d[2]));
    }
    const float r = (u32_to_f32(radius_permille) * f32_sqrt(q)) / 1000.0f;
    if (!std::isfinite(r) || !(r > 0.0f)) return primitive();
    const auto& p = base->position;
    // The centre offset goes into the transform and the sphere itself stays at local zero. The
    // target point code relies on this when it takes the transform's position as the shield's
    // middle.
    const auto transform = placed(p.x() + c[0], p.y() + c[1], p.z() + c[2]);
    if (!transform) return std::unexpected(transform.error());
    const auto shape =
        PhysicsShape::try_new(zero_vector(), {r, r, r}, drav_host_api::PhysicsShapeKind::sphere());
    if (!shape) return primitive();
    return StrategicShape{*shape, *transform};
}

// The rules hold half sizes in millimetres. Width goes to x and length to z, and the half height
// also raises the centre so that the box stands on its position.
std::expected<PhysicsShape, PhysicalArenaMaterializationError> deployable_solid_shape(
    const DeployableRules& rules) {
    const float a = u32_to_f32(rules.half_width) / 1000.0f;
    const float b = u32_to_f32(rules.half_height) / 1000.0f;
    const float c = u32_to_f32(rules.half_length) / 1000.0f;
    return box(b, {a, b, c});
}

// Unlike the solid, the anchor ignores the rules: it is 3 wide, 1.5 high and 3 deep for each
// deployable.
std::expected<PhysicsShape, PhysicalArenaMaterializationError> deployable_anchor_shape() {
    return box(kAnchorHalfHeight, {kAnchorHalfWidth, kAnchorHalfHeight, kAnchorHalfWidth});
}

// Refuses an empty group or mask before the host sees it.
std::expected<drav_host_api::PhysicsBodyProperties, PhysicalArenaMaterializationError>
body_properties(const StrategicBodyProperties& properties) {
    if (properties.group == 0 || properties.mask == 0) return primitive();
    const auto made = drav_host_api::PhysicsBodyProperties::try_new_with_damping(
        0.0f, properties.group, properties.mask, false, properties.no_contact_response, 0.0f, 0.0f);
    if (!made) return primitive();
    return *made;
}

}  // namespace physical_strategic_world

// Bodies are appended in a fixed order: tower then shield for each socket, then hangars, then
// deployable pairs. Ids are taken in that order too, so reordering these loops changes which id a
// structure asks for. The first failure ends the work and returns its error instead of a partial
// list.
std::expected<PhysicalStrategicBodies, PhysicalArenaMaterializationError>
PhysicalStrategicBodies::materialize(drav_host_api::PhysicsWorld& host,
                                     const arena_data::PreparedArenaData& arena,
                                     const PowerGridRules& rules,
                                     const DeployableRules& deployable_rules,
                                     PhysicalArenaBodies& counter) {
    namespace world = physical_strategic_world;
    PhysicalStrategicBodies strategic;
    // An upper bound, as hangar root sockets are skipped below and add no bodies.
    strategic.bodies.reserve(2 * arena.sockets.size() + arena.hangars.size() +
                             2 * kDeployableBodyPairs);
    const auto tower = world::tower_shape(arena.tile_size);
    if (!tower) return std::unexpected(tower.error());
    for (std::size_t i = 0; i < arena.sockets.size(); ++i) {
        const auto& socket = arena.sockets[i];
        // The index still counts skipped sockets, so the socket number in a record can be used
        // directly on the match network's socket list.
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        const auto socket_index = static_cast<std::uint16_t>(i);
        const auto* product = socket_product(arena, socket);
        // No product means a threshold of 0, which a standing structure meets at any construction
        // progress. The range check comes before the narrowing to 16 bits, where 65536 would
        // otherwise wrap to 0.
        const std::int32_t threshold = product ? product->collision_start_permille : 0;
        if (threshold < 0 || threshold > 65535) return primitive();
        const auto transform = world::tower_transform(socket, arena.tile_size);
        if (!transform) return std::unexpected(transform.error());
        PhysicalStrategicBody record{};
        record.structure = {StrategicTargetKind::Tower, 0, socket_index};
        record.kind = {Tag::Tower, socket_index, static_cast<std::uint16_t>(threshold), 0, 0};
        if (auto made = create_off(host, counter, *tower, *transform, kTowerProperties, record,
                                   strategic.bodies);
            !made)
            return std::unexpected(made.error());
        const auto shield = world::relay_shield_geometry(arena, socket, product,
                                                         rules.relay_shield_radius_permille);
        if (!shield) return std::unexpected(shield.error());
        record.structure = {StrategicTargetKind::RelayShield, 0, socket_index};
        record.kind = {Tag::RelayShield, socket_index, 0, 0, 0};
        if (auto made = create_off(host, counter, shield->shape, shield->transform,
                                   kRelayShieldProperties, record, strategic.bodies);
            !made)
            return std::unexpected(made.error());
    }
    const auto hangar = world::hangar_shape(arena.tile_size);
    if (!hangar) return std::unexpected(hangar.error());
    for (const auto& entry : arena.hangars) {
        const auto side = hangar_side(entry.team_slot);
        if (!side) return primitive();
        const auto transform = world::hangar_transform(arena, entry);
        if (!transform) return std::unexpected(transform.error());
        const auto team = static_cast<std::uint8_t>(hangar_number(*side));
        PhysicalStrategicBody record{};
        record.structure = {StrategicTargetKind::Hangar, team, 0};
        record.kind = {Tag::Hangar, 0, 0, team, 0};
        if (auto made = create_off(host, counter, *hangar, *transform, kHangarProperties, record,
                                   strategic.bodies);
            !made)
            return std::unexpected(made.error());
    }
    if (auto made =
            materialize_deployable_bodies(host, counter, deployable_rules, strategic.bodies);
        !made)
        return std::unexpected(made.error());
    return strategic;
}

// Makes an anchor and a solid for each pair, off and at the origin, because no deployable has a
// place yet. The pair number is the index synchronize later uses into its list of present
// deployables. The counter is 8 bits wide, so kDeployableBodyPairs must fit in it for the loop to
// end.
std::expected<void, PhysicalArenaMaterializationError>
PhysicalStrategicBodies::materialize_deployable_bodies(drav_host_api::PhysicsWorld& host,
                                                       PhysicalArenaBodies& counter,
                                                       const DeployableRules& deployable_rules,
                                                       std::vector<PhysicalStrategicBody>& bodies) {
    const auto anchor = physical_strategic_world::deployable_anchor_shape();
    const auto solid = physical_strategic_world::deployable_solid_shape(deployable_rules);
    if (!anchor) return std::unexpected(anchor.error());
    if (!solid) return std::unexpected(solid.error());
    for (std::uint8_t pair = 0; pair < kDeployableBodyPairs; ++pair) {
        PhysicalStrategicBody record{};
        record.kind = {Tag::DeployableAnchor, 0, 0, 0, pair};
        if (auto made = create_off(host, counter, *anchor, resting_transform(), kAnchorProperties,
                                   record, bodies);
            !made)
            return made;
        record.kind = {Tag::DeployableSolid, 0, 0, 0, pair};
        if (auto made = create_off(host, counter, *solid, resting_transform(), kSolidProperties,
                                   record, bodies);
            !made)
            return made;
    }
    return {};
}

// Does nothing when the body is already in the wanted state, which spares the host repeated calls.
// A host failure leaves the record untouched, so the next call tries again. A real change in
// either direction forgets the last impact, so a hit from before cannot be credited to a later
// collapse.
std::expected<void, HostPhysicsError> PhysicalStrategicBodies::switch_body(
    drav_host_api::PhysicsWorld& host, PhysicalStrategicBody& body, bool wanted) {
    if (body.active == wanted) return {};
    if (auto switched = host.set_physics_body_active(body.body, wanted); !switched) return switched;
    body.active = wanted;
    body.last_impact.reset();
    return {};
}

// Debris for deployables is settled first, then each body is compared with the match. The first
// host error returns at once; bodies handled before it keep their new state and the rest wait for
// the next call.
std::expected<void, HostPhysicsError> PhysicalStrategicBodies::synchronize(
    drav_host_api::PhysicsWorld& host, const PowerGridMatch& match,
    const arena_data::PreparedArenaData& arena, PhysicalTowerHeroDebris& tower_debris,
    PhysicalDeployableHeroDebris& deployable_debris) {
    const auto& field = match.deployables();
    std::array<std::optional<DeployableSnapshot>, kDeployableBodyPairs> current{};
    std::size_t present = 0;
    // Present deployables are packed to the front, so an index is not tied to one deployable. If
    // the first of three goes, the second moves from index 1 to 0 and takes over that pair's
    // bodies. The field must hold no more than kDeployableBodyPairs entries, the size of the
    // array.
    for (const auto& slot : field.slots()) {
        if (!slot) continue;
        current[present++] = field.snapshot(slot->id);
    }
    for (std::size_t k = 0; k < present; ++k) {
        if (!current[k]) continue;
        // Debris needs the same id in both lists, with the lifecycle crossing into Destroyed
        // between them. A deployable that stays Destroyed, or is first seen that way, spawns
        // nothing.
        for (const auto& before : previous_deployables) {
            if (!before || before->id != current[k]->id) continue;
            if (before->lifecycle < DeployableLifecycle::Destroyed &&
                current[k]->lifecycle == DeployableLifecycle::Destroyed) {
                if (auto spawned = deployable_debris.spawn(
                        host, DeployableDebrisPose::from_snapshot(*current[k]));
                    !spawned)
                    return spawned;
            }
            break;
        }
    }
    // Stored after the spawns have succeeded, so a failed spawn leaves the change to be noticed
    // again by the next call. Errors further down no longer repeat the debris.
    previous_deployables = current;

    const auto& network = match.network();
    const auto sockets = network.sockets();
    for (auto& body : bodies) {
        switch (body.kind.tag) {
            case Tag::Tower: {
                bool wanted = false;
                bool destroyed = false;
                if (body.kind.socket < sockets.size()) {
                    const auto& state = sockets[body.kind.socket];
                    if (state.structure) {
                        // With a threshold of 500, a tower at 499 permille has no body in play and
                        // gets one at 500.
                        wanted = state.construction_permille >= body.kind.activation_threshold;
                    } else {
                        destroyed = state.health == 0 && state.cooldown_ticks != 0;
                    }
                }
                // Switched off by hand because switch_body would clear the last impact, which the
                // debris needs. The exchange hands the impact over and empties the record. A tower
                // that disappears without counting as destroyed goes through switch_body below and
                // leaves no debris.
                if (body.active && !wanted && destroyed) {
                    if (auto off = host.set_physics_body_active(body.body, false); !off) return off;
                    body.active = false;
                    const auto impact = std::exchange(body.last_impact, std::nullopt);
                    if (auto spawned = tower_debris.spawn(host, arena, body.kind.socket, impact);
                        !spawned)
                        return spawned;
                    break;
                }
                if (auto switched = switch_body(host, body, wanted); !switched) return switched;
                break;
            }
            case Tag::RelayShield: {
                const bool wanted = body.kind.socket < sockets.size() &&
                                    sockets[body.kind.socket].relay_shield_health != 0;
                if (auto switched = switch_body(host, body, wanted); !switched) return switched;
                break;
            }
            case Tag::Hangar: {
                const auto side = hangar_at(body.kind.team);
                // The hangar's body is in play just while its defence is Exposed at the current
                // tick and it has health left.
                const bool wanted =
                    network.hangar(side).health != 0 &&
                    network.hangar_defence(side, match.tick()) == HangarDefence::Exposed;
                if (auto switched = switch_body(host, body, wanted); !switched) return switched;
                break;
            }
            case Tag::DeployableAnchor:
            case Tag::DeployableSolid: {
                const auto& entry = current[body.kind.pair];
                // Clears the key with the switch-off, so the pose of a departed deployable is not
                // compared with that of a later one.
                if (!entry) {
                    if (auto switched = switch_body(host, body, false); !switched) return switched;
                    body.pose = DeployablePoseKey{};
                    break;
                }
                // The id is part of the key because packing can hand this pair to another
                // deployable. The collision flag makes the change from anchor to solid count as a
                // new pose, which switches the anchor off.
                const DeployablePoseKey key{
                    DeployablePoseKey::kPlaced,
                    static_cast<std::uint8_t>(entry->collision ? 1 : 0),
                    entry->id.value,
                    {entry->position.x, entry->position.y, entry->position.z}};
                // The body is off while it moves and comes back on below if wanted. The key is
                // saved after the move succeeds, so a failed move is tried again on the next call.
                if (body.pose != key) {
                    if (auto switched = switch_body(host, body, false); !switched) return switched;
                    const auto pose = physical_strategic_world::deployable_transform(
                        entry->position.x, entry->position.y, entry->position.z, entry->yaw);
                    // This function reports host errors, so a geometry refusal is passed on as
                    // InvalidArgument.
                    if (!pose) return std::unexpected(HostPhysicsError::InvalidArgument);
                    if (auto moved = host.set_physics_body_transform(body.body, *pose); !moved)
                        return moved;
                    body.pose = key;
                }
                // The collision flag decides between the two bodies, so at most one of a pair is
                // wanted at a time. The anchor stands in during fabrication; the solid takes over
                // once collision is set and stays until the deployable is Destroyed.
                const bool wanted =
                    body.kind.tag == Tag::DeployableAnchor
                        ? entry->lifecycle == DeployableLifecycle::Fabricating && !entry->collision
                        : entry->collision && entry->lifecycle < DeployableLifecycle::Destroyed;
                if (auto switched = switch_body(host, body, wanted); !switched) return switched;
                break;
            }
        }
    }
    return {};
}

namespace target {

// Gives the middle of the target's shape in world space. An inner nullopt means that the target
// names nothing in the arena, while an error means that its geometry could not be built. Whether
// the structure is standing is not looked at.
std::expected<std::optional<std::array<float, 3>>, PhysicalArenaMaterializationError>
strategic_target_point(const arena_data::PreparedArenaData& arena, const PowerGridRules& rules,
                       const DeployableRules& deployable_rules,
                       const StrategicStructureTarget& target) {
    namespace world = physical_strategic_world;
    using Point = std::optional<std::array<float, 3>>;
    switch (target.kind) {
        case StrategicStructureTarget::Kind::Tower: {
            if (target.socket >= arena.sockets.size()) return Point{};
            const auto t = tower_box(arena.tile_size);
            if (!t) return std::unexpected(t.error());
            const auto transform =
                world::tower_transform(arena.sockets[target.socket], arena.tile_size);
            if (!transform) return std::unexpected(transform.error());
            const auto& p = transform->position;
            // The transform marks the foot, so the half height lifts the point to the middle of
            // the box.
            return Point{{p.x(), p.y() + t->hh, p.z()}};
        }
        case StrategicStructureTarget::Kind::RelayShield: {
            if (target.socket >= arena.sockets.size()) return Point{};
            const auto& socket = arena.sockets[target.socket];
            const auto shield = world::relay_shield_geometry(
                arena, socket, socket_product(arena, socket), rules.relay_shield_radius_permille);
            if (!shield) return std::unexpected(shield.error());
            const auto& p = shield->transform.position;
            return Point{{p.x(), p.y(), p.z()}};
        }
        case StrategicStructureTarget::Kind::Hangar: {
            // Team 0 is team-a, and any other number is read as team-b.
            const char* wanted = target.team == 0 ? "team-a" : "team-b";
            for (const auto& hangar : arena.hangars) {
                if (hangar.team_slot != wanted) continue;
                const auto s = tile(arena.tile_size);
                if (!s) return std::unexpected(s.error());
                const auto transform = world::hangar_transform(arena, hangar);
                if (!transform) return std::unexpected(transform.error());
                const auto& p = transform->position;
                return Point{{p.x(), p.y() + kTowerWidth * *s, p.z()}};
            }
            return Point{};
        }
        case StrategicStructureTarget::Kind::Deployable: {
            // The position comes from the target itself in millimetres, with no lookup in the
            // match. At a y of 2000, a solid with a half height of 1200 gives 3.2, and an anchor
            // gives 2.75.
            const float lift = target.solid == 1
                                   ? u32_to_f32(deployable_rules.half_height) / 1000.0f
                                   : kAnchorHalfHeight;
            return Point{{i32_to_f32(target.position[0]) / 1000.0f,
                          i32_to_f32(target.position[1]) / 1000.0f + lift,
                          i32_to_f32(target.position[2]) / 1000.0f}};
        }
    }
    return Point{};
}

}  // namespace target

}  // namespace drav_runtime

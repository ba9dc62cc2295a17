/*
 * Builds the light lists of arena and ship inspection scenes from fixed constants and prepared
 * arena data. The compile step walks sockets, then relay underpasses, then modules, turns each
 * stored integer into world-unit floats, and hands the light with a computed key to one collector
 * that drops repeats and enforces the cap. That order decides who wins: an earlier light keeps a
 * contested key, and later groups lose out first when the list fills. Dimming is no part of
 * compiling; it is applied when a compiled light becomes a scene light, so one compiled list
 * serves any dimmer value.
 */
#include "drav_game_presentation/arena_lighting.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_game_presentation/pinned_float.h"

#include <bit>
#include <cmath>
#include <optional>

namespace drav_game_presentation::arena_lighting {
namespace {

using drav_core::numeric::i32_to_f32;
using drav_core::numeric::u32_to_f32;
using drav_presentation::PresentationId;
using drav_presentation::SceneLight;
using drav_presentation::SceneLightKind;
using drav_presentation::Vec3;

// A value and its bit pattern must be changed together, or the build stops at the assertion.
DRAV_PINNED_F32(kKeyRed, 0.72f, 0x3f3851ecu);
DRAV_PINNED_F32(kKeyGreen, 0.84f, 0x3f570a3du);
// These three components already form a vector of length 1 (0.0786 + 0.6905 + 0.2309 = 1.0000), so
// arena_global_lights uses them without normalising. Keep the length when changing the direction.
DRAV_PINNED_F32(kKeyDirX, 0.28032255f, 0x3e8f8670u);
DRAV_PINNED_F32(kKeyDirY, -0.83095616f, 0xbf54b98bu);
DRAV_PINNED_F32(kKeyDirZ, -0.48055294f, 0xbef60b09u);
DRAV_PINNED_F32(kKeyIntensity, 0.72f, 0x3f3851ecu);
DRAV_PINNED_F32(kFillRed, 0.028f, 0x3ce56042u);
DRAV_PINNED_F32(kFillGreen, 0.043f, 0x3d3020c5u);
DRAV_PINNED_F32(kFillBlue, 0.064f, 0x3d83126fu);
DRAV_PINNED_F32(kFillIntensity, 0.52f, 0x3f051eb8u);
// The height and side factors multiply the arena's tile size, so they scale with it; the two lifts
// further down are fixed world units added to y.
DRAV_PINNED_F32(kSocketHeightFactor, 0.155f, 0x3e1eb852u);
DRAV_PINNED_F32(kSocketSideFactor, 0.16f, 0x3e23d70au);
DRAV_PINNED_F32(kAnchorLift, 0.65f, 0x3f266666u);
DRAV_PINNED_F32(kCollarSpread, 0.8604118f, 0x3f5c43f3u);
DRAV_PINNED_F32(kPlainLift, 3.0f, 0x40400000u);

// One row of the socket table: what a socket light takes from its socket's kind alone. Position
// and key come from the socket itself.
struct SocketLook {
    Vec3 color;
    float intensity;
    float range;
    std::uint32_t auxiliary;
};

// This value is also the blue of the table's second row, so changing it alters two kinds of
// socket.
DRAV_PINNED_F32(kRelayRed, 0.075f, 0x3d99999au);
DRAV_PINNED_F32(kRelayGreen, 0.58f, 0x3f147ae1u);
DRAV_PINNED_F32(kRelayIntensity, 4.7f, 0x40966666u);
DRAV_PINNED_F32(kCoreGreen, 0.38f, 0x3ec28f5cu);
DRAV_PINNED_F32(kCoreIntensity, 6.1f, 0x40c33333u);
DRAV_PINNED_F32(kUtilityRed, 0.32f, 0x3ea3d70au);
DRAV_PINNED_F32(kUtilityGreen, 0.72f, 0x3f3851ecu);
DRAV_PINNED_F32(kUtilityIntensity, 3.3f, 0x40533333u);

// Indexed by the numeric value of the socket kind, so the row order must follow that enumeration.
// There are only three rows; the hangar root kind is skipped before the lookup.
constexpr SocketLook kSocketLooks[3] = {
    {{kRelayRed, kRelayGreen, 1.0f}, kRelayIntensity, 74.0f, 4},
    {{1.0f, kCoreGreen, kRelayRed}, kCoreIntensity, 92.0f, 5},
    {{kUtilityRed, kUtilityGreen, 1.0f}, kUtilityIntensity, 58.0f, 3},
};

// Converts thousandths to units, for millimetres as well as permille factors and cosines: 4700
// gives 4.7. The integer becomes a float first, so magnitudes above 16,777,216 may already be
// rounded before the division.
float milli(std::int32_t v) noexcept {
    return i32_to_f32(v) / 1000.0f;
}

// Priorities are stored signed but carried in an unsigned field. Without the floor at 0, a
// priority of -1 would turn into 4294967295.
std::uint32_t non_negative(std::int32_t v) noexcept {
    return v < 0 ? 0u : static_cast<std::uint32_t>(v);
}

// The permille scale cancels out in the division by the length, so {0, -2000, 0} and {0, -1000, 0}
// both give (0, -1, 0).
Vec3 normalised_permille(const std::int32_t (&d)[3]) noexcept {
    const float x = i32_to_f32(d[0]);
    const float y = i32_to_f32(d[1]);
    const float z = i32_to_f32(d[2]);
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero vector has no direction and stays zero; dividing by its length would give NaN.
    if (!(length > 0.0f)) return {};
    return {x / length, y / length, z / length};
}

// Checked key formula: base + factor × index + extra in 32 bits.
std::optional<std::uint32_t> key_of(std::uint32_t base, std::uint32_t factor, std::uint32_t index,
                                    std::uint32_t extra) noexcept {
    // Each step is checked because a wrapped key could land on another light's key. For example,
    // socket 3, side 1 gives 0x1000 + 2 × 3 + 1 = 0x1007.
    std::uint32_t product = 0;
    std::uint32_t sum = 0;
    std::uint32_t key = 0;
    if (__builtin_mul_overflow(factor, index, &product)) return std::nullopt;
    if (__builtin_add_overflow(base, product, &sum)) return std::nullopt;
    if (__builtin_add_overflow(sum, extra, &key)) return std::nullopt;
    return key;
}

// Collects lights into the caller's result and keeps its two rules: no two lights share a key, and
// the list never exceeds the cap. It holds only a reference, so the result must outlive it.
class Compiler {
  public:
    explicit Compiler(CompiledPracticalLights& out) noexcept : out_(out) {}

    bool full() const noexcept { return out_.lights.size() >= kMaxPracticalLights; }

    // Adds the light unless its key is missing or repeats an earlier one.
    void add(std::optional<std::uint32_t> key, ArenaPracticalLight light) {
        // Tested before the key, so a light that arrives when the list is full is not counted as
        // skipped.
        if (full()) return;
        if (!key) {
            ++out_.skipped_keys;
            return;
        }
        // A linear scan is enough, since the list holds at most 128 entries. The earlier light
        // stays and the newcomer is counted.
        for (const auto& existing : out_.lights) {
            if (existing.key == *key) {
                ++out_.skipped_keys;
                return;
            }
        }
        light.key = *key;
        (void)out_.lights.push(light);
    }

  private:
    CompiledPracticalLights& out_;
};

// Finds the position in three steps, from most to least specific: the assembly's light anchor for
// this side, then its first bay collar, then an offset derived from the tile size. Side 0 lies
// towards negative x in the last two.
Vec3 socket_light_position(const arena_data::PreparedArenaData& arena,
                           const arena_data::ArenaSocket& socket, std::uint8_t side) noexcept {
    const float tile = u32_to_f32(arena.tile_size);
    const float sx = i32_to_f32(socket.world_x);
    const float sz = i32_to_f32(socket.world_z);
    // An explicit socket height wins over everything. Without one the base is 0.155 of a tile, for
    // example 15.5 for a tile of 100, until an assembly supplies its root height below.
    float base = socket.world_y ? i32_to_f32(*socket.world_y) : kSocketHeightFactor * tile;
    const arena_data::ArenaInfrastructureProduct* assembly = nullptr;
    // The index is checked against the table; one outside it is treated like a socket without an
    // assembly.
    if (socket.deployment_assembly_index &&
        *socket.deployment_assembly_index < arena.infrastructure_products.size()) {
        assembly = &arena.infrastructure_products[*socket.deployment_assembly_index];
    }
    if (assembly != nullptr) {
        if (!socket.world_y) base = milli(assembly->root_y_millimeters);
        const auto& components = assembly->components;
        for (const auto& anchor : assembly->practical_light_anchors) {
            if (anchor.fixture != side) continue;
            // An anchor naming a component outside the list gives no position; the loop then ends
            // and the collar search takes over.
            if (anchor.component_index < components.size()) {
                const auto& c = components[anchor.component_index];
                const float s = milli(c.scale_permille);
                // Anchor offsets are in the component's own unscaled frame. With 500 mm and a
                // scale of 2000 permille, s is 2 and the offset is 500 × 2 / 1000 = 1 unit.
                const float a = i32_to_f32(anchor.component_x_millimeters) * s / 1000.0f;
                const float b = i32_to_f32(anchor.component_y_millimeters) * s / 1000.0f;
                const float cz = i32_to_f32(anchor.component_z_millimeters) * s / 1000.0f;
                float dx = a;
                float dz = cz;
                // Turns the offset about the vertical axis in quarter steps, so x and z only swap
                // or change sign and no rounding enters. One turn takes (1, 0) to (0, 1). The
                // unsigned cast makes a turn count of -1 act as 3.
                switch (static_cast<std::uint32_t>(c.yaw_quarter_turns) % 4u) {
                    case 1:
                        dx = -cz, dz = a;
                        break;
                    case 2:
                        dx = -a, dz = -cz;
                        break;
                    case 3:
                        dx = cz, dz = -a;
                        break;
                    default:
                        break;
                }
                return {sx + milli(c.final_x_millimeters) + dx,
                        base + milli(c.final_y_millimeters) + b + kAnchorLift,
                        sz + milli(c.final_z_millimeters) + dz};
            }
            break;  // only the first anchor of the side counts
        }
        for (const auto& c : components) {
            if (c.role != arena_data::ArenaInfrastructureRole::BayCollar) continue;
            // Spreads the two lights along x by about 86% of the collar's half width: a half
            // extent of 10000 mm puts them 8.6 units either side of its centre. Only the first
            // collar in the list is used, and its yaw plays no part.
            float e = milli(c.local_half_extent_x_millimeters) * kCollarSpread;
            if (side == 0) e = -e;
            return {sx + milli(c.final_x_millimeters) + e,
                    base + milli(c.final_y_millimeters) + milli(c.local_half_extent_y_millimeters) +
                        kAnchorLift,
                    sz + milli(c.final_z_millimeters)};
        }
    }
    // Reached without an assembly, or when it offers neither a usable anchor nor a collar. For a
    // tile of 100 the lights stand 16 units either side of the socket.
    const float spread = kSocketSideFactor * tile;
    return {side == 0 ? sx - spread : sx + spread, base + kPlainLift, sz};
}

}  // namespace

float clamp_dimmer(float dimmer) noexcept {
    // Written as a negated comparison because NaN fails every comparison and so leaves here with
    // 0. Positive infinity ends up as 1.
    if (!(dimmer > 0.0f)) return 0.0f;
    return dimmer < 1.0f ? dimmer : 1.0f;
}

SceneLight ArenaPracticalLight::scene_light(float dimmer) const noexcept {
    // The key has 32 bits and the base has its low 32 bits clear, so the sum cannot wrap and
    // distinct keys give distinct ids.
    SceneLight light{*PresentationId::try_new(kPracticalLightIdBase + key), {}, {}, {}};
    light.color = color;
    light.position = position;
    light.direction = direction;
    light.intensity = intensity * clamp_dimmer(dimmer);
    light.range = range;
    light.cone = cone;
    light.auxiliary = auxiliary;
    light.kind = kind;
    return light;
}

// Both ids lie below the practical lights' base, so they cannot clash with a compiled light. Only
// the intensities depend on the dimmer: at 0.5 the key light has 0.36 and the fill 0.26.
std::array<SceneLight, 2> arena_global_lights(float dimmer) noexcept {
    const float d = clamp_dimmer(dimmer);
    SceneLight key{*PresentationId::try_new(0x9000000000000001ull), {}, {}, {}};
    key.color = {kKeyRed, kKeyGreen, 1.0f};
    key.direction = {kKeyDirX, kKeyDirY, kKeyDirZ};
    key.intensity = kKeyIntensity * d;
    key.kind = static_cast<std::uint8_t>(SceneLightKind::Directional);
    SceneLight fill{*PresentationId::try_new(0x9000000000000002ull), {}, {}, {}};
    fill.color = {kFillRed, kFillGreen, kFillBlue};
    fill.intensity = kFillIntensity * d;
    fill.kind = static_cast<std::uint8_t>(SceneLightKind::Ambient);
    return {key, fill};
}

CompiledPracticalLights compile_arena_practical_lights(const arena_data::PreparedArenaData& arena) {
    CompiledPracticalLights out;
    Compiler compiler(out);
    for (const auto& socket : arena.sockets) {
        // Must come before the table lookup, which has no row for this kind.
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        const SocketLook& look = kSocketLooks[static_cast<std::uint8_t>(socket.kind)];
        for (std::uint8_t side = 0; side < 2; ++side) {
            // Ends the whole compilation, not just this socket. Each socket offers two lights, so
            // 64 sockets with distinct keys already use up the cap and leave no room for
            // underpasses or modules.
            if (compiler.full()) return out;
            ArenaPracticalLight light;
            light.source = PracticalLightSource::Socket;
            light.side = side;
            light.socket_kind = static_cast<std::uint8_t>(socket.kind);
            light.owner_index = socket.index;
            light.position = socket_light_position(arena, socket, side);
            light.color = look.color;
            light.intensity = look.intensity;
            light.range = look.range;
            light.auxiliary = look.auxiliary;
            light.kind = 0;
            compiler.add(key_of(0x1000u, 2u, socket.index, side), light);
        }
    }
    for (const auto& underpass : arena.relay_underpasses) {
        for (const auto& stored : underpass.practical_lights) {
            if (compiler.full()) return out;
            ArenaPracticalLight light;
            light.source = PracticalLightSource::RelayUnderpass;
            light.owner_index = underpass.index;
            light.owner_detail = underpass.module_index;
            light.light_index = stored.index;
            // Underpass positions and ranges are stored in whole world units and are not divided,
            // unlike the millimetres of module lights.
            light.position = {i32_to_f32(stored.world_x), i32_to_f32(stored.world_y),
                              i32_to_f32(stored.world_z)};
            const std::int32_t direction[3] = {stored.direction_x_permille,
                                               stored.direction_y_permille,
                                               stored.direction_z_permille};
            light.direction = normalised_permille(direction);
            light.color = {milli(stored.color_red_milli), milli(stored.color_green_milli),
                           milli(stored.color_blue_milli)};
            light.intensity = milli(stored.intensity_milli);
            light.range = i32_to_f32(stored.range);
            light.cone = milli(stored.outer_cone_cosine_milli);
            light.auxiliary = non_negative(stored.priority);
            light.kind = 1;
            // Each underpass has 16 keys to itself: underpass 2, light 5 gives 0x3000 + 32 + 5 =
            // 0x3025. A light index of 16 or more reaches into the next underpass's keys, where
            // the later light of an equal pair is skipped.
            compiler.add(key_of(0x3000u, 16u, underpass.index, stored.index), light);
        }
    }
    for (const auto& module : arena.modules) {
        for (const auto& stored : module.practical_lights) {
            if (compiler.full()) return out;
            ArenaPracticalLight light;
            light.source = PracticalLightSource::Module;
            light.owner_index = module.index;
            light.owner_detail = stored.index;
            const bool spot = stored.kind == arena_data::ArenaPracticalLightKind::Spot;
            light.kind = spot ? 1 : 0;
            // A point light keeps the zero direction, whatever the data holds; its cone is still
            // copied below.
            if (spot) light.direction = normalised_permille(stored.direction_permille);
            light.position = {milli(stored.world_position_millimeters[0]),
                              milli(stored.world_position_millimeters[1]),
                              milli(stored.world_position_millimeters[2])};
            light.color = {milli(stored.color_milli[0]), milli(stored.color_milli[1]),
                           milli(stored.color_milli[2])};
            light.intensity = milli(stored.intensity_milli);
            light.range = milli(stored.range_millimeters);
            light.cone = milli(stored.outer_cone_cosine_milli);
            light.auxiliary = non_negative(stored.priority);
            // Each module has 4 keys to itself: module 10, light 3 gives 0x2000 + 40 + 3 = 0x202b.
            // Modules come last, so on a clash with a socket or underpass key the module light is
            // the one left out.
            compiler.add(key_of(0x2000u, 4u, module.index, stored.index), light);
        }
    }
    return out;
}

}  // namespace drav_game_presentation::arena_lighting

namespace drav_game_presentation::ship_inspection_lighting {
namespace {

using drav_presentation::PresentationId;
using drav_presentation::SceneLight;
using drav_presentation::SceneLightKind;

DRAV_PINNED_F32(kWarmGreen, 0.96f, 0x3f75c28fu);
DRAV_PINNED_F32(kWarmBlue, 0.9f, 0x3f666666u);
// Used for both x and z of the first light's direction, so the two change together.
DRAV_PINNED_F32(kKeyX, -0.4f, 0xbecccccdu);
DRAV_PINNED_F32(kKeyY, -0.82f, 0xbf51eb85u);
DRAV_PINNED_F32(kKeyIntensity, 3.2f, 0x404ccccdu);
DRAV_PINNED_F32(kRimRed, 0.67f, 0x3f2b851fu);
DRAV_PINNED_F32(kRimGreen, 0.79f, 0x3f4a3d71u);
DRAV_PINNED_F32(kRimX, 6.2f, 0x40c66666u);
DRAV_PINNED_F32(kRimY, 9.7f, 0x411b3333u);
DRAV_PINNED_F32(kRimZ, -3.5f, 0xc0600000u);
// Shared by the intensities of three lights and by the y of the third light's direction; a change
// made to dim the lights also tilts that direction.
DRAV_PINNED_F32(kSoft, 0.8f, 0x3f4ccccdu);
DRAV_PINNED_F32(kCoolRed, 0.92f, 0x3f6b851fu);
DRAV_PINNED_F32(kCoolGreen, 0.95f, 0x3f733333u);
DRAV_PINNED_F32(kBackX, -0.22f, 0xbe6147aeu);
DRAV_PINNED_F32(kBackZ, 0.56f, 0x3f0f5c29u);
DRAV_PINNED_F32(kAmbientRed, 0.1f, 0x3dcccccdu);
DRAV_PINNED_F32(kAmbientGreen, 0.11f, 0x3de147aeu);
DRAV_PINNED_F32(kAmbientBlue, 0.12f, 0x3df5c28fu);

// Fills one light of the rig. Directions are stored as given, without normalising; cone and
// auxiliary keep the values SceneLight starts with.
SceneLight light(std::uint64_t id, SceneLightKind kind, drav_presentation::Vec3 color,
                 drav_presentation::Vec3 position, drav_presentation::Vec3 direction,
                 float intensity, float range) noexcept {
    SceneLight l{*PresentationId::try_new(id), {}, {}, {}};
    l.color = color;
    l.position = position;
    l.direction = direction;
    l.intensity = intensity;
    l.range = range;
    l.kind = static_cast<std::uint8_t>(kind);
    return l;
}

}  // namespace

// The second and fifth lights are mirrored in x around the origin, with equal height, depth,
// intensity and range but different colours. No dimmer applies to this rig.
std::array<SceneLight, 5> ship_inspection_lights() noexcept {
    return {
        light(0xE000000000000000ull, SceneLightKind::Directional, {1.0f, kWarmGreen, kWarmBlue}, {},
              {kKeyX, kKeyY, kKeyX}, kKeyIntensity, 0.0f),
        light(0xE000000000000001ull, SceneLightKind::Point, {kRimRed, kRimGreen, 1.0f},
              {kRimX, kRimY, kRimZ}, {}, kSoft, 28.0f),
        light(0xE000000000000002ull, SceneLightKind::Directional, {kCoolRed, kCoolGreen, 1.0f}, {},
              {kBackX, kSoft, kBackZ}, kSoft, 0.0f),
        light(0xE000000000000003ull, SceneLightKind::Ambient,
              {kAmbientRed, kAmbientGreen, kAmbientBlue}, {}, {}, 1.0f, 0.0f),
        light(0xE000000000000004ull, SceneLightKind::Point, {kCoolRed, kCoolGreen, 1.0f},
              {-kRimX, kRimY, kRimZ}, {}, kSoft, 28.0f),
    };
}

}  // namespace drav_game_presentation::ship_inspection_lighting

// Every other float literal of this file, pinned to its bit pattern.
static_assert(drav_core::bit_cast<std::uint32_t>(28.0f) == 0x41e00000u);
static_assert(drav_core::bit_cast<std::uint32_t>(58.0f) == 0x42680000u);
static_assert(drav_core::bit_cast<std::uint32_t>(74.0f) == 0x42940000u);
static_assert(drav_core::bit_cast<std::uint32_t>(92.0f) == 0x42b80000u);
// The divisor behind milli and the anchor offsets.
static_assert(drav_core::bit_cast<std::uint32_t>(1000.0f) == 0x447a0000u);

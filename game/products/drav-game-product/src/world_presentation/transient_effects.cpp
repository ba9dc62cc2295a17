/*
 * Keeps a table of short-lived visual effects in fixed slot ranges, one range per pool.
 * admit_effect turns a request into a record through a builder for its kind, then either refreshes
 * an existing shield impact or takes a free slot. age removes records whose lifetime has run out,
 * which frees their slots, and refresh_anchored moves the rest along with the ship or shield they
 * belong to. Admissions, refusals and expiries feed counters that stop at their maximum instead of
 * wrapping.
 */
#include "drav_game_product/world_presentation/transient_effects.h"
#include "presentation_math.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_game_presentation/profiles.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_ship_data/prepared_ship.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace drav_game_product::world_presentation {

namespace {

// Lifetimes are compared with the age that TransientEffectTable::age adds up, so they share the
// unit of its delta.
constexpr float kLaunchLifetime = 0.09f;
constexpr float kShieldLifetime = 0.42f;
constexpr float kMetalLifetime = 0.24f;
constexpr float kExplosionLifetime = 0.1f;

using presentation_math::saturating_increment;

bool finite(const Vec3& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

float dot(const Vec3& a, const Vec3& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 sub(const Vec3& a, const Vec3& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vec3 add(const Vec3& a, const Vec3& b) noexcept {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// The low byte must be exactly 1. The relay's socket index then sits in the upper 16 bits:
// 0x00030001 names socket 3.
bool relay_key(std::uint32_t key) noexcept {
    return (key & 0xFFu) == 1u;
}

// Two keys name the same shield: the same low byte and the same relay socket or ship.
bool same_shield(std::uint32_t a, std::uint32_t b) noexcept {
    if ((a & 0xFFu) != (b & 0xFFu)) return false;
    // Relay keys compare their upper 16 bits, and ship keys compare bits 8 to 15, which hold the
    // player. The remaining bits are ignored, so keys may differ there and still name one shield.
    if ((a & 1u) != 0) return (a >> 16) == (b >> 16);
    return ((a >> 8) & 0xFFu) == ((b >> 8) & 0xFFu);
}

struct LaunchLook {
    float scale;
    Vec3 color;
};

// Only weapon 0 grows with the request's strength; the others have a fixed scale of 1.
LaunchLook launch_look(std::uint8_t weapon, std::uint16_t strength) noexcept {
    switch (weapon) {
        case 0:
            return {strength_scale(strength), {0.08f, 0.72f, 1.0f}};
        case 1:
            return {1.0f, {1.0f, 0.24f, 0.025f}};
        case 2:
            return {1.0f, {0.025f, 0.72f, 1.0f}};
        default:
            return {1.0f, {0.18f, 0.54f, 1.0f}};
    }
}

std::optional<TransientEffect> launch_flash(
    const PresentationEffectRequest& request,
    const drav_client_network::InterpolatedWorldFrame* world) noexcept {
    TransientEffect effect;
    effect.kind = kLaunchFlashKind;
    effect.position = request.position;
    const Vec3& v = request.velocity;
    const float speed = geometry::magnitude(v);
    // A shot that is almost still, or whose speed is not finite, has no usable direction, so the
    // flash points along +z. This also avoids a division by zero.
    if (!std::isfinite(speed) || speed <= 0.0001f) {
        effect.motion = {0.0f, 0.0f, 1.0f};
    } else {
        effect.motion = {v[0] / speed, v[1] / speed, v[2] / speed};
    }
    const auto look = launch_look(request.launch_weapon, request.strength_per_mille);
    effect.scale = look.scale;
    effect.color = look.color;
    effect.params = {7.4f, 4.8f, 4.8f};
    effect.lifetime = kLaunchLifetime;
    effect.anchor.kind = EffectAnchorKind::World;
    // The offset is stored in the ship's own frame, so refresh_anchored can rotate it back as the
    // ship turns. Without a live ship for the owner, the flash stays fixed in the world.
    if (request.attached_to_owner) {
        if (const auto* ship = live_ship_frame(world, request.owner_player)) {
            effect.anchor.kind = EffectAnchorKind::Ship;
            effect.anchor.anchor_ship = request.owner_player;
            effect.anchor.local_offset =
                geometry::rotate_inverse(ship->rotation, sub(request.position, ship->position));
        }
    }
    return effect;
}

// Gives no record when the ship definition is missing, even for a relay shield, or when the relay
// or the live ship named by the key cannot be found.
std::optional<TransientEffect> shield_flash(
    const PresentationEffectRequest& request, const drav_ship_data::PreparedShip* definition,
    const arena_data::PreparedArenaData* arena,
    const drav_client_network::InterpolatedWorldFrame* world) {
    if (definition == nullptr) return std::nullopt;
    const std::uint32_t millimetres =
        definition->manifest().gameplayCollision.shieldSurface.radiusMillimeters;
    const float defined_radius =
        millimetres == 0 ? 0.0f : static_cast<float>(millimetres) / 1000.0f;
    Vec3 centre{};
    float radius = 0.0f;
    const std::uint32_t key = request.shield_key;
    // Bit 0 selects the source: a relay's centre and radius come from the arena, a ship's centre
    // from its current frame and its radius from the definition.
    if ((key & 1u) != 0) {
        if (arena == nullptr) return std::nullopt;
        const auto shield = relay_shield(*arena, key >> 16);
        if (!shield) return std::nullopt;
        centre = shield->centre;
        radius = shield->radius;
    } else {
        const auto* ship = live_ship_frame(world, static_cast<std::uint8_t>((key >> 8) & 0xFFu));
        if (ship == nullptr) return std::nullopt;
        centre = ship->position;
        radius = defined_radius;
    }
    TransientEffect effect;
    effect.kind = kShieldImpactKind;
    const Vec3 d = sub(request.position, centre);
    const float length_squared = dot(d, d);
    if (finite(d) && length_squared > 0.000001f) {
        const float length = std::sqrt(length_squared);
        // Moves the hit onto the shield's surface, as an offset from its centre. With radius 10
        // and a hit at (3, 0, 4) from the centre, the length is 5 and the offset (6, 0, 8).
        effect.motion = {radius * d[0] / length, radius * d[1] / length, radius * d[2] / length};
    } else {
        // A hit at the centre has no direction, so the top of the shield is used.
        effect.motion = {0.0f, radius, 0.0f};
    }
    effect.position = centre;
    effect.anchor.kind = EffectAnchorKind::Shield;
    effect.anchor.shield_key = key;
    effect.scale = strength_scale(request.strength_per_mille);
    effect.color = {0.12f, 0.62f, 1.0f};
    effect.params = {3.4f, 2.0f * defined_radius, 2.0f * defined_radius};
    effect.lifetime = kShieldLifetime;
    return effect;
}

TransientEffect metal_spark(const PresentationEffectRequest& request) noexcept {
    TransientEffect effect;
    effect.kind = kMetalImpactKind;
    effect.anchor.kind = EffectAnchorKind::World;
    effect.position = request.position;
    Vec3 normal = request.surface_normal;
    const float length = geometry::magnitude(normal);
    if (!std::isfinite(length) || length <= 0.000001f) {
        normal = {0.0f, 1.0f, 0.0f};
    } else {
        normal = {normal[0] / length, normal[1] / length, normal[2] / length};
    }
    // The motion points into the surface, against the normal. A missing normal counts as straight
    // up, so the motion then points down.
    effect.motion = {-normal[0], -normal[1], -normal[2]};
    effect.scale = strength_scale(request.strength_per_mille);
    effect.color = {1.0f, 0.46f, 0.1f};
    effect.params = {5.8f, 2.8f, 2.8f};
    effect.lifetime = kMetalLifetime;
    return effect;
}

}  // namespace

// A kind without a case of its own lands in the explosion pool, so any value has a pool.
EffectPool pool_of_kind(std::uint32_t kind) noexcept {
    switch (kind) {
        case kLaunchFlashKind:
            return EffectPool::LaunchFx;
        case kShieldImpactKind:
            return EffectPool::ShieldFx;
        case kMetalImpactKind:
            return EffectPool::MetalFx;
        default:
            return EffectPool::ExplosionFx;
    }
}

// Both ends are inclusive, and the ranges follow one another without overlap: 48, 96, 96 and 64
// slots. The pool statistics count effects by slot, so an overlap would count one effect twice.
EffectPoolRange pool_range(EffectPool pool) noexcept {
    switch (pool) {
        case EffectPool::LaunchFx:
            return {1, 48};
        case EffectPool::ShieldFx:
            return {49, 144};
        case EffectPool::MetalFx:
            return {145, 240};
        case EffectPool::ExplosionFx:
            break;
    }
    return {241, 304};
}

// Returns the first frame that matches the player and is live. Null covers a missing world, an
// unknown player and a ship that is not live. The pointer refers into `world` and must not outlive
// it.
const drav_client_network::InterpolatedShipFrame* live_ship_frame(
    const drav_client_network::InterpolatedWorldFrame* world, std::uint8_t player) noexcept {
    if (world == nullptr) return nullptr;
    for (const auto& ship : world->ships())
        if (ship.player.value == player && sampled_ship::live(ship)) return &ship;
    return nullptr;
}

std::optional<RelayShieldLookup> relay_shield(const arena_data::PreparedArenaData& arena,
                                              std::uint32_t socket) noexcept {
    const auto shield = drav_game_presentation::relay_shield::relay_shield_geometry(arena, socket);
    if (!shield) return std::nullopt;
    return RelayShieldLookup{{shield->centre.x, shield->centre.y, shield->centre.z},
                             shield->radius};
}

// Mixes in whole 32-bit words, so the result differs from FNV-1a run over the same data byte by
// byte. A count of 0 returns the starting value.
std::uint32_t fnv1a_words(const std::uint32_t* words, std::size_t count) noexcept {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < count; ++i)
        h = (h ^ words[i]) * 16777619u;
    return h;
}

// Runs from 1 to 2.2: 500 gives 1.6, and anything above 1000 counts as 1000.
float strength_scale(std::uint16_t permille) noexcept {
    const auto capped = std::min<std::uint16_t>(permille, 1000);
    return 1.0f + static_cast<float>(capped) * 1.2f / 1000.0f;
}

// Takes the lowest free slot in the pool and overwrites whatever slot the effect came with. A full
// pool refuses the newcomer; no running effect is pushed out.
bool TransientEffectTable::admit_transient(TransientEffect effect) {
    const EffectPool pool = pool_of_kind(effect.kind);
    const EffectPoolRange range = pool_range(pool);
    for (std::uint64_t slot = range.first; slot <= range.last; ++slot) {
        const bool taken = std::any_of(effects_.begin(), effects_.end(),
                                       [slot](const TransientEffect& e) { return e.slot == slot; });
        if (taken) continue;
        effect.slot = slot;
        effects_.push_back(effect);
        // Runs after the push, so the current and peak figures include the new effect.
        observe_full_match_admission(std::nullopt);
        return true;
    }
    observe_full_match_admission(pool);
    if (pool == EffectPool::LaunchFx) saturating_increment(launch_flashes.refused);
    return false;
}

void TransientEffectTable::admit_effect(const PresentationEffectRequest& request,
                                        const drav_ship_data::PreparedShip* ship,
                                        const arena_data::PreparedArenaData* arena,
                                        const drav_client_network::InterpolatedWorldFrame* world) {
    std::optional<TransientEffect> record;
    switch (request.kind) {
        case EffectRequestKind::PlasmaLaunch:
        case EffectRequestKind::RocketLaunch:
        case EffectRequestKind::FlareLaunch:
            record = launch_flash(request, world);
            break;
        case EffectRequestKind::ShieldImpact:
            record = shield_flash(request, ship, arena, world);
            break;
        case EffectRequestKind::MetalImpact:
            record = metal_spark(request);
            break;
        case EffectRequestKind::Detonation:
            // Slot 0 is a placeholder that admit_transient replaces.
            record = effect_builders::explosion_effect(
                request.explosion_profile, 0, request.position, request.direction, request.velocity,
                request.scale, request.salt);
            break;
    }
    if (!record) return;
    if (request.kind == EffectRequestKind::ShieldImpact) {
        // A further hit on the same shield replaces the running impact but keeps its slot, so
        // repeated hits cannot fill the pool. This path returns before the admission statistics
        // are updated.
        for (auto& existing : effects_) {
            if (existing.anchor.kind != EffectAnchorKind::Shield) continue;
            if (!same_shield(existing.anchor.shield_key, request.shield_key)) continue;
            const std::uint64_t slot = existing.slot;
            existing = *record;
            existing.slot = slot;
            return;
        }
    }
    // The order of the test matters: admission has to be tried for every kind, while only launches
    // raise this counter.
    if (admit_transient(*record) && request.is_launch())
        saturating_increment(launch_flashes.admitted);
}

// Does nothing unless admission.state is 1. Occupancy is counted afresh from the slots, so expired
// effects drop out of `current` at the next admission or refusal.
void TransientEffectTable::observe_full_match_admission(
    std::optional<EffectPool> refused) noexcept {
    if (admission.state != 1) return;
    for (std::size_t p = 0; p < kEffectPools; ++p) {
        const auto pool = static_cast<EffectPool>(p);
        const auto range = pool_range(pool);
        auto& record = admission.pools[p];
        record.current = static_cast<std::uint64_t>(
            std::count_if(effects_.begin(), effects_.end(), [&](const TransientEffect& e) {
                return e.slot >= range.first && e.slot <= range.last;
            }));
        record.peak = std::max(record.peak, record.current);
        record.capacity = range.capacity();
        if (refused && *refused == pool) saturating_increment(record.refused);
    }
    admission.peak_total = std::max<std::uint64_t>(admission.peak_total, effects_.size());
}

void TransientEffectTable::age(float delta) noexcept {
    // A negative, zero or non-finite delta adds nothing, so no effect can grow younger or get an
    // age that is not a number.
    const float step = std::isfinite(delta) && delta > 0.0f ? delta : 0.0f;
    const auto launches = [this] {
        return static_cast<std::uint64_t>(
            std::count_if(effects_.begin(), effects_.end(),
                          [](const TransientEffect& e) { return e.kind == kLaunchFlashKind; }));
    };
    // Expired launches are found as the difference between the counts before and after the
    // removal, so nothing else may add or remove effects in between.
    const std::uint64_t before = launches();
    for (auto& effect : effects_)
        effect.age += step;
    // An effect goes as soon as its age equals its lifetime. The negated form also removes one
    // whose lifetime is not a number.
    std::erase_if(effects_, [](const TransientEffect& e) { return !(e.lifetime > e.age); });
    const std::uint64_t expired = before - launches();
    // Adding no more than the remaining room makes the total stop at its maximum.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - launch_flashes.expired;
    launch_flashes.expired += std::min(expired, room);
}

// Only positions change here. An effect whose ship or relay can no longer be found keeps its last
// position until it expires.
void TransientEffectTable::refresh_anchored(
    const arena_data::PreparedArenaData* arena,
    const drav_client_network::InterpolatedWorldFrame* world) noexcept {
    for (auto& effect : effects_) {
        switch (effect.anchor.kind) {
            case EffectAnchorKind::World:
                break;
            case EffectAnchorKind::Ship:
                if (const auto* ship = live_ship_frame(world, effect.anchor.anchor_ship)) {
                    // Reverses the rotation used in launch_flash: the stored local offset is
                    // turned by the ship's current rotation and added to its current position.
                    effect.position =
                        add(ship->position,
                            geometry::rotate(ship->rotation, effect.anchor.local_offset));
                }
                break;
            case EffectAnchorKind::Shield: {
                const std::uint32_t key = effect.anchor.shield_key;
                if (relay_key(key)) {
                    if (arena == nullptr) break;
                    if (const auto shield = relay_shield(*arena, key >> 16))
                        effect.position = shield->centre;
                } else if (const auto* ship = live_ship_frame(
                               world, static_cast<std::uint8_t>((key >> 8) & 0xFFu))) {
                    effect.position = ship->position;
                }
                break;
            }
        }
    }
}

// Setting the state to 0 also stops the admission statistics until it is 1 again; the figures
// gathered per pool are left as they are.
void TransientEffectTable::clear() noexcept {
    effects_.clear();
    admission.state = 0;
    launch_flashes = {};
}

namespace effect_builders {

// Inputs are cleaned before they are hashed, so the seed matches the values actually stored. The
// same inputs give the same effect, and a different salt can set apart blasts that are otherwise
// equal.
TransientEffect explosion_effect(std::uint8_t profile, std::uint64_t slot, Vec3 position,
                                 Vec3 direction, Vec3 velocity, float scale,
                                 std::uint32_t salt) noexcept {
    if (!finite(position)) position = {0.0f, 0.0f, 0.0f};
    if (!finite(velocity)) velocity = {0.0f, 0.0f, 0.0f};
    const float length_squared = dot(direction, direction);
    // The squared length is tested as well, because finite components can overflow it: 1e20
    // squared exceeds the float range.
    if (!finite(direction) || !std::isfinite(length_squared) || length_squared <= 0.000001f) {
        direction = {0.0f, 1.0f, 0.0f};
    } else {
        const float length = std::sqrt(length_squared);
        direction = {direction[0] / length, direction[1] / length, direction[2] / length};
    }
    scale = std::isfinite(scale) ? std::clamp(scale, 0.05f, 32.0f) : 1.0f;
    // Floats enter by their bit patterns, so even the smallest change in a value changes the
    // hashed words.
    const std::array<std::uint32_t, 12> words{profile,
                                              drav_core::bit_cast<std::uint32_t>(position[0]),
                                              drav_core::bit_cast<std::uint32_t>(position[1]),
                                              drav_core::bit_cast<std::uint32_t>(position[2]),
                                              drav_core::bit_cast<std::uint32_t>(direction[0]),
                                              drav_core::bit_cast<std::uint32_t>(direction[1]),
                                              drav_core::bit_cast<std::uint32_t>(direction[2]),
                                              drav_core::bit_cast<std::uint32_t>(velocity[0]),
                                              drav_core::bit_cast<std::uint32_t>(velocity[1]),
                                              drav_core::bit_cast<std::uint32_t>(velocity[2]),
                                              drav_core::bit_cast<std::uint32_t>(scale),
                                              salt};
    const std::uint32_t h = fnv1a_words(words.data(), words.size());
    TransientEffect effect;
    effect.anchor.kind = EffectAnchorKind::World;
    effect.slot = slot;
    effect.position = position;
    effect.motion = velocity;
    effect.scale = scale;
    // For explosions the colour field carries the unit direction, and motion carries the velocity
    // unscaled.
    effect.color = direction;
    effect.kind = static_cast<std::uint32_t>(profile) + kExplosionKindBase;
    // The hash is split into 16-bit halves because a float holds each of them exactly, which it
    // could not do for all 32 bits. A hash of 0x00020005 gives 5 and 2.
    effect.params = {static_cast<float>(h & 0xFFFFu), static_cast<float>(h >> 16), 0.0f};
    effect.age = 0.0f;
    effect.lifetime = kExplosionLifetime;
    return effect;
}

}  // namespace effect_builders

}  // namespace drav_game_product::world_presentation

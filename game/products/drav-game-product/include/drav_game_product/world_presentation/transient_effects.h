#pragma once
// The short-lived combat effects of a match: launch flashes, shield flashes, metal sparks and
// explosions. Each takes a slot number from its pool's fixed range (the number is also its
// identity in the published frame), ages with the frame and expires after a fraction of a second.
// Flashes anchored to a ship or a shield follow it every frame.

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/world_presentation/effect_request.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace arena_data {
struct PreparedArenaData;
}
namespace drav_ship_data {
class PreparedShip;
}

namespace drav_game_product::world_presentation {

using Vec3 = std::array<float, 3>;

enum class EffectAnchorKind : std::uint8_t { Shield = 0, Ship = 1, World = 2 };

struct EffectAnchor {
    EffectAnchorKind kind = EffectAnchorKind::World;
    std::uint32_t shield_key = 0;  // Shield
    std::uint8_t anchor_ship = 0;  // Ship
    Vec3 local_offset{};           // Ship: the position in the ship's own frame

    friend bool operator==(const EffectAnchor&, const EffectAnchor&) = default;
};

// Renderer effect kinds.
inline constexpr std::uint32_t kShieldImpactKind = 2;
inline constexpr std::uint32_t kMetalImpactKind = 3;
inline constexpr std::uint32_t kLaunchFlashKind = 6;
inline constexpr std::uint32_t kExplosionKindBase = 9;

struct TransientEffect {
    EffectAnchor anchor;
    std::uint64_t slot = 0;
    Vec3 position{};
    Vec3 motion{};
    float scale = 1.0f;
    Vec3 color{};
    std::uint32_t kind = 0;
    Vec3 params{};
    float age = 0.0f;
    float lifetime = 0.0f;

    friend bool operator==(const TransientEffect&, const TransientEffect&) = default;
};

enum class EffectPool : std::uint8_t { LaunchFx = 0, ShieldFx = 1, MetalFx = 2, ExplosionFx = 3 };

struct EffectPoolRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t capacity() const noexcept { return last - first + 1; }
};

inline constexpr std::size_t kEffectPools = 4;
inline constexpr std::size_t kMaxTransientEffects = 304;

EffectPool pool_of_kind(std::uint32_t kind) noexcept;
EffectPoolRange pool_range(EffectPool pool) noexcept;

struct EffectPoolAdmission {
    std::uint64_t current = 0;
    std::uint64_t peak = 0;
    std::uint64_t capacity = 0;
    std::uint64_t refused = 0;

    friend bool operator==(const EffectPoolAdmission&, const EffectPoolAdmission&) = default;
};

// What the full-match performance capture watches: per pool the occupancy and refusals, and the
// most effects held at once. Observed only while `state` is 1.
struct FullMatchAdmission {
    std::uint32_t state = 0;
    std::uint64_t epoch = 0;
    std::array<EffectPoolAdmission, kEffectPools> pools{};
    std::uint64_t peak_total = 0;
};

// Counters of launch flashes (saturating).
struct LaunchFlashCounters {
    std::uint64_t admitted = 0;
    std::uint64_t expired = 0;
    std::uint64_t refused = 0;
};

// A sampled ship that is alive and not staged, found by player id.
const drav_client_network::InterpolatedShipFrame* live_ship_frame(
    const drav_client_network::InterpolatedWorldFrame* world, std::uint8_t player) noexcept;

// Where a relay shield sits: its centre and radius. None for a socket without one.
struct RelayShieldLookup {
    Vec3 centre{};
    float radius = 0.0f;
};
std::optional<RelayShieldLookup> relay_shield(const arena_data::PreparedArenaData& arena,
                                              std::uint32_t socket) noexcept;

// The 32-bit FNV-1a of whole 32-bit words.
std::uint32_t fnv1a_words(const std::uint32_t* words, std::size_t count) noexcept;

// The strength scale of a request: 1 + min(permille, 1000) × 1.2 / 1000.
float strength_scale(std::uint16_t permille) noexcept;

class TransientEffectTable {
  public:
    // Gives the effect the first free slot of its pool and appends it; false when the pool is
    // full (counted as a refusal).
    bool admit_transient(TransientEffect effect);
    // Builds the record of a request and admits it; a new hit on a shield already flashing
    // restarts that flash in its slot. `ship` supplies the ship shield radius, `arena` the relay
    // shields, `world` the sampled ships.
    void admit_effect(const PresentationEffectRequest& request,
                      const drav_ship_data::PreparedShip* ship,
                      const arena_data::PreparedArenaData* arena,
                      const drav_client_network::InterpolatedWorldFrame* world);
    void observe_full_match_admission(std::optional<EffectPool> refused) noexcept;

    // Ages every effect by the delta (only a finite positive one) and drops the expired ones.
    void age(float delta) noexcept;
    // Moves anchored effects to their ship or shield.
    void refresh_anchored(const arena_data::PreparedArenaData* arena,
                          const drav_client_network::InterpolatedWorldFrame* world) noexcept;

    void clear() noexcept;

    const std::vector<TransientEffect>& effects() const noexcept { return effects_; }
    std::vector<TransientEffect>& effects() noexcept { return effects_; }

    FullMatchAdmission admission;
    LaunchFlashCounters launch_flashes;

  private:
    std::vector<TransientEffect> effects_;
};

namespace effect_builders {

// An explosion record, not yet admitted: non-finite inputs are replaced, the scale clamped to
// 0.05 to 32, and the render parameters carry the hash of the cleaned inputs.
TransientEffect explosion_effect(std::uint8_t profile, std::uint64_t slot, Vec3 position,
                                 Vec3 direction, Vec3 velocity, float scale,
                                 std::uint32_t salt) noexcept;

}  // namespace effect_builders

}  // namespace drav_game_product::world_presentation

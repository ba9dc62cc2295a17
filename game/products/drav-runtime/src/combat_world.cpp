/*
 * Keeps per-player combat tallies and a sequenced journal of eliminations. An elimination is first
 * classed by how attacker and victim relate, then counted on copies of the tallies, and finally
 * appended to the journal before the copies are written back. A destroyed ship's motion can be
 * reduced to whole-number units, which go into the event and into a seed derived from the event's
 * own data. The order of checks, append and write-back matters, because an error return must leave
 * tallies and journal unchanged.
 */
#include "drav_runtime/combat_world.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"

namespace drav_runtime {

namespace {

using drav_core::math::f32_round;

constexpr float kMinimumSpeed = 0.001f;
// Pins the exact bits of the threshold, so editing the constant without this line breaks the
// build.
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumSpeed) == 0x3a83126fu);
constexpr float kCentimetres = 100.0f;
constexpr float kMilliper = 1000.0f;
constexpr std::uint32_t kMaximumSpeed = 2147483647u;

// Indexed by the numeric value of CombatWeapon, so entries must stay in enumerator order and a new
// weapon needs its own.
constexpr std::array<std::uint32_t, 6> kWeaponSalt{0x51F29D31u, 0xA74C68E5u, 0x6D2B79F3u,
                                                   0x8BF143ADu, 0xD3195C67u, 0x47A6E219u};

// Leaves out the closing x >> 16 fold, which mix_f adds or the next step of a chain supplies. The
// multiplications wrap modulo 2^32.
constexpr std::uint32_t mix_g(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x;
}

constexpr std::uint32_t mix_f(std::uint32_t x) {
    x = mix_g(x);
    return x ^ (x >> 16);
}

// This is mix_g without its opening fold, for input whose fold has already cancelled out, as in
// the direction steps of the seed.
constexpr std::uint32_t mix_h(std::uint32_t x) {
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x;
}

// A value too large for 32 bits becomes zero instead of being truncated: 4294967297 gives 0, not
// 1.
constexpr std::uint32_t low_or_zero(std::uint64_t value) {
    return value <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(value)
                                                              : 0u;
}

// Tests the room left before adding, so a refused counter keeps its value. With amount 5,
// 4294967290 still fits and 4294967291 does not.
bool add_one(std::uint32_t& counter, std::uint32_t amount = 1) {
    if (counter > std::numeric_limits<std::uint32_t>::max() - amount) return false;
    counter += amount;
    return true;
}

}  // namespace

std::string_view message(const CombatWorldError& error) {
    switch (error.kind) {
        case CombatWorldError::Kind::MissingPlayer:
            return "combat player is missing";
        case CombatWorldError::Kind::InvalidRelation:
            return "combat elimination relation is invalid";
        case CombatWorldError::Kind::TimelineOverflow:
            return "combat elimination timeline overflowed";
        case CombatWorldError::Kind::PlayerCounterOverflow:
            return "combat player counter overflowed";
    }
    // Reached only if kind holds a value outside the listed enumerators.
    return "combat player is missing";
}

// Yields nothing when the motion is not finite or too slow to have a usable direction, so callers
// must accept an elimination without an impact.
std::optional<CombatDestructionImpact> CombatDestructionImpact::from_motion(
    std::array<float, 3> position, std::array<float, 3> velocity) {
    for (const float value : position) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    for (const float value : velocity) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    const float speed = drav_core::math::length3_fma(velocity[0], velocity[1], velocity[2]);
    // Finite components can still overflow to an infinite length. The lower bound also keeps the
    // division by speed below away from zero.
    if (!std::isfinite(speed) || speed <= kMinimumSpeed) return std::nullopt;
    const std::uint64_t centimetres =
        drav_core::numeric::f32_to_u64_saturating(f32_round(kCentimetres * speed));
    // A speed of 0.004 passes the threshold above but rounds to 0 centimetres, so it is dropped
    // here.
    if (centimetres < 1) return std::nullopt;
    CombatDestructionImpact impact;
    impact.speed_centimetres_per_second =
        static_cast<std::uint32_t>(centimetres > kMaximumSpeed ? kMaximumSpeed : centimetres);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Each axis becomes thousandths of the unit direction: velocity {3, 0, 4} has speed 5 and
        // gives 600, 0, 800. The clamp absorbs rounding past 1000 and keeps the narrowing to 16
        // bits in range.
        const std::int32_t direction = drav_core::numeric::f32_to_i32_saturating(
            f32_round(velocity[axis] / speed * kMilliper));
        impact.direction_milliper[axis] =
            static_cast<std::int16_t>(drav_core::math::clamp(direction, -1000, 1000));
        impact.position_centimetres[axis] =
            drav_core::numeric::f32_to_i32_saturating(f32_round(position[axis] * kCentimetres));
    }
    return impact;
}

// The same inputs give the same seed, so it can be recomputed from the recorded event. Changing
// any constant or the order of steps changes every seed.
std::uint32_t combat_destruction_seed(std::uint8_t victim, std::uint64_t tick,
                                      std::uint64_t sequence, CombatWeapon weapon,
                                      const std::optional<CombatDestructionImpact>& impact) {
    const std::uint32_t t = low_or_zero(tick);
    const std::uint32_t s = low_or_zero(sequence);
    // Rotating the tick keeps it from cancelling against the sequence: with both at 5, a plain XOR
    // of the two would be zero.
    std::uint32_t x = (std::uint32_t{victim} * 0x9E3779B9u) ^ std::rotl(t, 11) ^ s ^
                      kWeaponSalt[static_cast<std::size_t>(weapon)];
    x = mix_f(x);
    if (impact) {
        const auto bits = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
        // Goes through the unsigned 16-bit type so a negative direction does not fill the upper
        // half with ones. The direction steps depend on those upper bits being zero.
        const auto wide = [](std::int16_t v) {
            return std::uint32_t{static_cast<std::uint16_t>(v)};
        };
        x = mix_g(x ^ bits(impact->position_centimetres[0]));
        // The x >> 16 term completes the previous mix_g. The first position step needs none, since
        // mix_f has already applied it.
        x = mix_g(x ^ (x >> 16) ^ bits(impact->position_centimetres[1]));
        x = mix_g(x ^ (x >> 16) ^ bits(impact->position_centimetres[2]));
        // For a value below 65536 the closing fold of the last mix and the opening fold of the
        // next cancel, so mix_h(x ^ v) equals mix_g(x ^ (x >> 16) ^ v).
        x = mix_h(x ^ wide(impact->direction_milliper[0]));
        x = mix_h(x ^ wide(impact->direction_milliper[1]));
        x = mix_h(x ^ wide(impact->direction_milliper[2]));
        x = mix_f(x ^ (x >> 16) ^ impact->speed_centimetres_per_second);
    }
    // Zero is replaced by 1, so callers always receive a nonzero seed.
    return x == 0 ? 1u : x;
}

// Only the first ship_count slots receive a zeroed tally, limited to the slot count. Recording
// against a slot without a tally returns MissingPlayer.
AuthoritativeCombatWorld AuthoritativeCombatWorld::new_world(std::size_t ship_count) {
    AuthoritativeCombatWorld world;
    const std::size_t count =
        ship_count < drav_gameplay::kPlayerSlotCount ? ship_count : drav_gameplay::kPlayerSlotCount;
    for (std::size_t i = 0; i < count; ++i)
        world.players[i] = CombatPlayerTally{};
    return world;
}

// Returns a copy, and gives an empty result both for an id out of range and for a slot without a
// tally.
std::optional<CombatPlayerTally> AuthoritativeCombatWorld::player(
    drav_gameplay::PlayerId player) const {
    if (player.value >= players.size()) return std::nullopt;
    return players[player.value];
}

// Works out the relation, counts on copies, appends the event, then stores the tallies. Each error
// return comes before the append.
std::expected<CombatEliminationEvent, CombatWorldError>
AuthoritativeCombatWorld::record_elimination(std::uint64_t tick, CombatWeapon weapon,
                                             drav_gameplay::PlayerId attacker,
                                             std::optional<drav_gameplay::Team> attacker_team,
                                             drav_gameplay::PlayerId victim,
                                             drav_gameplay::Team victim_team,
                                             const std::optional<CombatDestructionImpact>& impact) {
    assert(victim.value < drav_gameplay::kPlayerSlotCount && "combat victim is a player slot");
    const auto missing = std::unexpected(CombatWorldError{CombatWorldError::Kind::MissingPlayer});
    const auto counters =
        std::unexpected(CombatWorldError{CombatWorldError::Kind::PlayerCounterOverflow});
    if (!players[victim.value]) return missing;

    CombatEliminationRelation relation = CombatEliminationRelation::Unattributed;
    // A missing attacker team marks the elimination as unattributed, and the attacker id is then
    // ignored.
    if (attacker_team) {
        // Tested before the teams are compared; otherwise a player's own elimination would count
        // as a team one.
        if (attacker == victim) {
            relation = CombatEliminationRelation::SelfInflicted;
        } else {
            assert(attacker.value < drav_gameplay::kPlayerSlotCount &&
                   "combat attacker is a player slot");
            if (!players[attacker.value]) return missing;
            relation = *attacker_team == victim_team ? CombatEliminationRelation::Team
                                                     : CombatEliminationRelation::Enemy;
        }
    }
    // Checked before any counting, so the append below can rely on a free sequence number.
    if (eliminations.exhausted()) {
        return std::unexpected(CombatWorldError{CombatWorldError::Kind::TimelineOverflow});
    }

    // Counted on copies so a failure changes nothing.
    CombatPlayerTally victim_tally = *players[victim.value];
    // A death is counted for every relation, including unattributed ones.
    if (!add_one(victim_tally.deaths)) return counters;
    // For a self-inflicted elimination the attacker is the victim, so everything goes on the
    // victim's copy. Two copies of one slot would overwrite each other.
    CombatPlayerTally attacker_tally =
        relation == CombatEliminationRelation::Enemy || relation == CombatEliminationRelation::Team
            ? *players[attacker.value]
            : CombatPlayerTally{};
    switch (relation) {
        case CombatEliminationRelation::Unattributed:
            break;
        case CombatEliminationRelation::Enemy:
            if (!add_one(attacker_tally.eliminations)) return counters;
            break;
        case CombatEliminationRelation::Team:
            if (!add_one(attacker_tally.team_eliminations)) return counters;
            // Rocket eliminations of a teammate add 5 penalty points as well; other weapons add
            // only the team count.
            if (weapon == CombatWeapon::KineticRocket || weapon == CombatWeapon::EmpRocket) {
                if (!add_one(attacker_tally.penalty_points, 5)) return counters;
            }
            break;
        case CombatEliminationRelation::SelfInflicted:
            if (!add_one(victim_tally.self_eliminations)) return counters;
            break;
    }

    CombatEliminationEvent event;
    event.server_tick = tick;
    event.destruction_impact = impact;
    event.relation = relation;
    event.weapon = weapon;
    if (relation != CombatEliminationRelation::Unattributed) event.attacker_player_id = attacker;
    event.victim_player_id = victim.value;
    // The next sequence number is read before the append advances the journal, so the seed uses
    // the number this event is about to get.
    event.destruction_seed =
        combat_destruction_seed(victim.value, tick, eliminations.next_sequence(), weapon, impact);
    const auto sequence = eliminations.append(event);
    assert(sequence && "combat journal checked before counting");
    event.event_sequence = *sequence;
    *players[victim.value] = victim_tally;
    // Attacker and victim are different slots in these two relations, so this write cannot undo
    // the victim's.
    if (relation == CombatEliminationRelation::Enemy ||
        relation == CombatEliminationRelation::Team) {
        *players[attacker.value] = attacker_tally;
    }
    return event;
}

}  // namespace drav_runtime

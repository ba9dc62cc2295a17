/*
 * Turns eliminated ships, destroyed towers and disabled hangars into blasts that can fell further
 * ships and structures, until none is left to explode. The baseline must be captured before the
 * damage whose explosions are wanted, since resolving queues only what was recorded after it. Both
 * histories are read once to seed a first-in, first-out queue; from then on the blasts queue their
 * own victims, so nothing enters twice. Structures lose health through the match, ships through
 * their vitality, and an error leaves the damage already dealt in place.
 */
#include "drav_runtime/explosion_chain.h"
#include "world_helpers.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "arena_data/collision_query.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"
#include "drav_runtime/guided_weapon_world_error.h"
#include "drav_runtime/physical_events.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world_error.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_core::math::length3_fma;
using ErrorKind = PhysicalShipWorldUpdateErrorKind;
using ShipUpdateError = PhysicalShipWorldUpdateError;

// Floor for the falloff's divisor, so that a blast whose full and outer radii nearly coincide does
// not divide by almost nothing. The assertion pins the exact bit pattern of the constant.
constexpr float kMinimumSpan = 0.0001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumSpan) == 0x38d1b717u);
using detail::kSightHalfExtent;
using detail::kSightLift;
using detail::kSightMask;
constexpr float kShortestDirection = 0.001f;
// Limits the explosions waiting at one time, not the length of a chain, because a popped entry
// frees its place.
constexpr std::size_t kQueueCapacity = 64;

std::unexpected<ShipUpdateError> chain_failure(ErrorKind kind) {
    return std::unexpected(ShipUpdateError::of(kind));
}

std::unexpected<ShipUpdateError> match_fail(pg::MatchCommandRejection rejection) {
    ShipUpdateError error = ShipUpdateError::of(ErrorKind::Match);
    error.match = rejection;
    return std::unexpected(error);
}

std::unexpected<ShipUpdateError> arena_fail(arena_data::ArenaCollisionQueryError query) {
    ShipUpdateError error = ShipUpdateError::of(ErrorKind::Arena);
    error.arena = query;
    return std::unexpected(error);
}

float distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return length3_fma(dx, dy, dz);
}

// Unit vector from `from` toward `to`, or straight up when they (nearly) coincide.
std::array<float, 3> direction(const std::array<float, 3>& from, const std::array<float, 3>& to) {
    const float length = distance(to, from);
    if (!std::isfinite(length) || length <= kShortestDirection) return {0.0f, 1.0f, 0.0f};
    return {(to[0] - from[0]) / length, (to[1] - from[1]) / length, (to[2] - from[2]) / length};
}

using detail::team_of;

// Sweeps a small box, not a thin ray, between the two points, both raised by the same lift. A hit
// anywhere on the way counts as blocked; a query that fails is an error and is never read as clear
// or blocked sight.
std::expected<bool, arena_data::ArenaCollisionQueryError> sight_blocked(
    arena_data::ArenaCollisionQueryScratch& scratch, const arena_data::PreparedArenaData& arena,
    const std::array<float, 3>& from, const std::array<float, 3>& to) {
    const auto hit = scratch.first_collision_expanded(
        arena, {from[0], from[1] + kSightLift, from[2]}, {to[0], to[1] + kSightLift, to[2]},
        {kSightHalfExtent, kSightHalfExtent, kSightHalfExtent}, kSightMask);
    if (!hit) return std::unexpected(hit.error());
    return hit->has_value();
}

// The meaning of byte depends on the kind: a hangar target keeps its index there, a deployable
// target its collision flag. Both team and solid are filled from it whatever the kind, and a kind
// other than 0, 1 or 2 is taken as a deployable.
StrategicStructureTarget structure_target(const StrategicTarget& target) {
    StrategicStructureTarget out;
    switch (target.kind) {
        case 0:
            out.kind = StrategicStructureTarget::Kind::Tower;
            break;
        case 1:
            out.kind = StrategicStructureTarget::Kind::RelayShield;
            break;
        case 2:
            out.kind = StrategicStructureTarget::Kind::Hangar;
            break;
        default:
            out.kind = StrategicStructureTarget::Kind::Deployable;
            break;
    }
    out.socket = target.socket;
    out.team = target.byte & 1;
    out.solid = target.byte;
    out.position = target.position;
    return out;
}

// Has three outcomes: an error, an empty result for a target without a point, or the point. The
// damage passes skip an empty result, while structure_origin treats it as a failure because an
// explosion needs a center.
std::expected<std::optional<std::array<float, 3>>, ShipUpdateError> target_point(
    const arena_data::PreparedArenaData& arena, const pg::PowerGridMatch& match,
    const StrategicTarget& target) {
    auto point = target::strategic_target_point(arena, match.rules(), pg::kDeployableRules,
                                                structure_target(target));
    if (!point) {
        ShipUpdateError error = ShipUpdateError::of(ErrorKind::ArenaMaterialization);
        error.arena_materialization = message(point.error());
        return std::unexpected(error);
    }
    return *point;
}

StrategicTarget tower_target(std::uint16_t socket) {
    StrategicTarget target;
    target.kind = 0;
    target.socket = socket;
    return target;
}

// Only the low bit of the index is kept, as there are two hangars. The socket is left at its
// default, so hangars are told apart by byte alone.
StrategicTarget hangar_target(std::uint8_t index) {
    StrategicTarget target;
    target.kind = 2;
    target.byte = index & 1;
    return target;
}

bool is_source(const std::optional<StrategicTarget>& source, std::uint8_t kind,
               std::uint16_t socket) {
    return source && source->kind == kind && source->socket == socket;
}

// The ship flag decides which half is read: elimination for a ship, target for a structure. The
// attacker fields serve structures only and attacker means something only when attacker_team is
// set; a ship's attacker is taken from its elimination event.
struct PendingExplosion {
    bool ship = false;
    CombatEliminationEvent elimination{};  // ship
    StrategicTarget target{};              // structure
    pg::ActorHandle attacker{};
    std::optional<drav_gameplay::Team> attacker_team{};
};

// A ring buffer in which head is the oldest entry and length the number waiting. Explosions
// therefore burst in the order they were queued, those of the first wave before the ones they
// cause.
struct ExplosionQueue {
    std::array<PendingExplosion, kQueueCapacity> items{};
    std::size_t head = 0;
    std::size_t length = 0;

    bool push(const PendingExplosion& explosion) {
        if (length == kQueueCapacity) return false;
        // The write position wraps: with head 62 and length 3 the new entry goes to 65 % 64 = 1.
        items[(head + length) % kQueueCapacity] = explosion;
        ++length;
        return true;
    }
    // The queue must not be empty, as length is unsigned and would wrap; resolve_explosion_chains
    // tests it before the call.
    PendingExplosion pop() {
        const PendingExplosion taken = items[head];
        head = (head + 1) % kQueueCapacity;
        --length;
        return taken;
    }
};

// Shield and armor damage apply to ships, while structure_factor multiplies the rules' base damage
// for structures. Strength is full up to full_radius and fades to nothing at radius; impact_speed
// only feeds the recorded knock and destruction motion.
struct BlastRow {
    float shield_damage;
    float armor_damage;
    float radius;
    float full_radius;
    std::uint32_t structure_factor;
    float impact_speed;
};

constexpr BlastRow kShipBlast{75.0f, 95.0f, 30.0f, 10.0f, 3, 220.0f};
constexpr BlastRow kTowerBlast{110.0f, 140.0f, 48.0f, 16.0f, 6, 280.0f};
constexpr BlastRow kHangarBlast{140.0f, 180.0f, 64.0f, 20.0f, 8, 340.0f};

// Walks the event list with the run count the baseline uses; calls `visit(event, tick, run)`.
template <class Visit>
void walk_events(const pg::MatchEventRuns& events, Visit&& visit) {
    std::uint64_t previous_tick = 0;
    std::uint64_t run = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const pg::MatchEvent& event = events[i];
        // The run is the 1-based place of an event among neighbours with the same tick: ticks 7,
        // 7, 8 give runs 1, 2, 1. Tick and run together mark a place in the history without
        // relying on an index into the list.
        if (i == 0 || event.tick != previous_tick) {
            run = 1;
        } else if (run != std::numeric_limits<std::uint64_t>::max()) {
            ++run;
        }
        previous_tick = event.tick;
        visit(event, run);
    }
}

}  // namespace

// Walks the whole list and keeps the values of its last event; an empty list leaves the defaults.
// The elimination sequence stored is the next one to be issued, so it is itself the first that
// counts as new.
ExplosionChainBaseline ExplosionChainBaseline::capture(const AuthoritativeCombatWorld& combat,
                                                       const pg::PowerGridMatch& match) {
    ExplosionChainBaseline baseline;
    walk_events(match.events(), [&](const pg::MatchEvent& event, std::uint64_t run) {
        baseline.last_event_tick = event.tick;
        baseline.last_event_run = run;
    });
    baseline.next_elimination_sequence = combat.eliminations.next_sequence();
    return baseline;
}

namespace explosion_chain {

// Stores the impact on the first tower body of this socket that accepts knocks, replacing an
// earlier impact, and does nothing when there is none. Hangars and deployables are not knocked
// here.
void knock_tower(PhysicalStrategicBodies& strategic, std::uint16_t socket,
                 std::array<float, 3> position, std::array<float, 3> direction, float speed) {
    for (auto& body : strategic.bodies) {
        const auto target = body.contact_target();
        if (!target || target->kind != ProjectileContactTarget::Kind::StrategicTower ||
            target->socket.value != socket || !body.knocks_enabled()) {
            continue;
        }
        body.last_impact = StructureImpact{position, direction, speed};
        return;
    }
}

std::optional<float> blast_strength(float d, float radius, float full_radius) {
    if (!std::isfinite(d) || !(d < radius)) return std::nullopt;
    const float inner =
        std::isnan(std::min(full_radius, radius)) ? full_radius : std::min(full_radius, radius);
    float k = 1.0f;
    // The negated comparisons here and below also catch NaN, which fails every ordering test, so a
    // NaN strength is not returned as damage.
    if (!(d <= inner)) {
        const float t = drav_core::math::clamp((d - inner) / std::max(radius - inner, kMinimumSpan),
                                               0.0f, 1.0f);
        k = (1.0f - t) * (1.0f - t);
    }
    if (!(k > 0.0f)) return std::nullopt;
    return k;
}

// Distance and falloff are settled before the sight query, so the arena is searched only for
// points the blast reaches. An empty result means no damage; only a failed query is an error.
std::expected<std::optional<std::uint32_t>, arena_data::ArenaCollisionQueryError>
blast_structure_damage(arena_data::ArenaCollisionQueryScratch& scratch,
                       const arena_data::PreparedArenaData& arena, std::array<float, 3> point,
                       std::array<float, 3> center, float radius, float full_radius,
                       std::uint32_t maximum) {
    // Values that are not finite, a negative full radius or a radius of zero or less count as a
    // miss and not as a failure.
    const float d = distance(point, center);
    if (!std::isfinite(d)) return std::nullopt;
    if (!std::isfinite(full_radius) || full_radius < 0.0f) return std::nullopt;
    if (!std::isfinite(radius) || !(radius > 0.0f)) return std::nullopt;
    const auto k = blast_strength(d, radius, full_radius);
    if (!k) return std::nullopt;
    const auto blocked = sight_blocked(scratch, arena, point, center);
    if (!blocked) return std::unexpected(blocked.error());
    if (*blocked) return std::nullopt;
    // The scaled damage is rounded to a whole number and saturated on conversion. A maximum of 600
    // at strength 0.25 gives 150, while a maximum of 1 at the same strength rounds to 0 and counts
    // as no hit.
    const float value = drav_core::math::f32_round(drav_core::numeric::u32_to_f32(maximum) * *k);
    const std::uint32_t damage = drav_core::numeric::f32_to_u32_saturating(value);
    if (damage == 0) return std::nullopt;
    return damage;
}

// Damages towers, then hangars, then deployables, skipping the attacker's own team and the
// structure that exploded. The result lists destroyed towers and disabled hangars only, so a
// deployable brought down here does not explode in turn. Damage is applied as the passes go, and
// an error keeps what was dealt before it. The blast's shield and armor damage are not read.
std::expected<BlastedStructures, ShipUpdateError> apply_strategic_blast_damage(
    arena_data::ArenaCollisionQueryScratch& scratch, PhysicalStrategicBodies& strategic,
    pg::PowerGridMatch& match, const arena_data::PreparedArenaData& arena,
    const StrategicBlast& blast) {
    BlastedStructures result;
    // Multiplied in 64 bits so that a large product can be held at the 32-bit maximum instead of
    // wrapping.
    const std::uint64_t product =
        std::uint64_t{match.rules().structure_damage_base} * blast.structure_factor;
    const std::uint32_t maximum = product > std::numeric_limits<std::uint32_t>::max()
                                      ? std::numeric_limits<std::uint32_t>::max()
                                      : static_cast<std::uint32_t>(product);
    const auto damage_at = [&](const std::array<float, 3>& point)
        -> std::expected<std::optional<std::uint32_t>, ShipUpdateError> {
        auto damage = blast_structure_damage(scratch, arena, point, blast.center, blast.radius,
                                             blast.full_radius, maximum);
        if (!damage) return arena_fail(damage.error());
        return *damage;
    };
    const auto append = [&](BlastedStructure fallen) -> bool {
        if (result.count == result.items.size()) return false;
        result.items[result.count++] = fallen;
        return true;
    };
    const std::uint8_t attacker_bit = pg::team_number(blast.attacker_team);

    // Towers.
    const auto sockets = match.network().sockets();
    for (std::size_t j = 0; j < arena.sockets.size(); ++j) {
        // Guards the narrowing below: socket 65536 would otherwise become socket 0.
        if (j >= 65536) return chain_failure(ErrorKind::ExplosionCapacity);
        const auto socket = static_cast<std::uint16_t>(j);
        // Kinds 0 and 1, tower and relay shield, share the socket number, so a source of either
        // kind spares the tower on that socket.
        if (is_source(blast.source, 0, socket) || is_source(blast.source, 1, socket)) continue;
        // The arena may list more sockets than the network holds; the surplus has no state to
        // damage.
        if (j >= sockets.size()) continue;
        const pg::SocketState& state = sockets[j];
        if (state.health == 0 || !state.structure) continue;
        // A structure without an owner belongs to no team and is damaged by either side.
        if (state.owner && pg::team_number(*state.owner) == attacker_bit) continue;
        const auto point = target_point(arena, match, tower_target(socket));
        if (!point) return std::unexpected(point.error());
        if (!*point) continue;
        const auto damage = damage_at(**point);
        if (!damage) return std::unexpected(damage.error());
        if (!*damage) continue;
        // These checks run only once there is damage to deal, so a blast that reaches no tower
        // does not fail on them. Their order decides which rejection is reported: match complete,
        // then unknown attacker, then wrong team.
        if (match.complete())
            return match_fail(
                pg::MatchCommandRejection{pg::MatchCommandRejectionKind::MatchComplete});
        const auto fleet = match.fleet().ship_by_handle(blast.attacker_handle);
        if (!fleet)
            return match_fail(
                pg::MatchCommandRejection{pg::MatchCommandRejectionKind::ActorMissing});
        if (fleet->team != blast.attacker_team) {
            return match_fail(
                pg::MatchCommandRejection{pg::MatchCommandRejectionKind::ActorTeamMismatch});
        }
        const auto applied = match.apply_structure_damage(
            blast.attacker_handle, blast.attacker_team, pg::SocketIndex{socket}, **damage);
        if (!applied) return match_fail(applied.error());
        if (applied->structure_destroyed) {
            // The tower is pushed away from the center, toward its own target point, before it is
            // listed as fallen.
            knock_tower(strategic, socket, blast.center, direction(blast.center, **point),
                        blast.impact_speed);
            if (!append({false, socket})) return chain_failure(ErrorKind::ExplosionCapacity);
        }
    }

    // Hangars.
    const auto hangars = match.network().hangars();
    for (std::uint8_t h = 0; h < 2 && h < hangars.size(); ++h) {
        if (is_source(blast.source, 2, 0) && (blast.source->byte & 1) == h) continue;
        if (hangars[h].health == 0 || pg::team_number(hangars[h].owner) == attacker_bit) continue;
        // A hangar that is not exposed at the current tick is passed over without an error,
        // whatever the blast's strength.
        if (match.network().hangar_defence(pg::hangar_at(h), match.tick()) !=
            pg::HangarDefence::Exposed) {
            continue;
        }
        const auto point = target_point(arena, match, hangar_target(h));
        if (!point) return std::unexpected(point.error());
        if (!*point) continue;
        const auto damage = damage_at(**point);
        if (!damage) return std::unexpected(damage.error());
        if (!*damage) continue;
        const auto applied = match.damage_hangar_from_explosion(
            blast.attacker_handle, blast.attacker_team, pg::hangar_at(h), **damage);
        if (!applied) return match_fail(applied.error());
        // Only the hit that disables the hangar lists it; damage that leaves it working causes no
        // further explosion.
        if (applied->disabled && !append({true, h}))
            return chain_failure(ErrorKind::ExplosionCapacity);
    }

    // Deployables.
    std::array<pg::DeployableSnapshot, pg::kDeployableSlots> snapshots{};
    std::size_t count = 0;
    for (const auto& slot : match.deployables().slots()) {
        if (!slot) continue;
        snapshots[count++] = slot->snapshot(pg::kDeployableRules);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const pg::DeployableSnapshot& deployable = snapshots[i];
        if (deployable.health == 0 || deployable.team == blast.attacker_team) continue;
        // The lifecycle is compared by its numeric value, so reordering that enumeration changes
        // which deployables are spared.
        const auto stage = static_cast<std::uint8_t>(deployable.lifecycle);
        if (stage == 3 || stage == 4) continue;
        if (blast.source && blast.source->kind == 3 && blast.source->deployable == deployable.id) {
            continue;
        }
        StrategicTarget target;
        target.kind = 3;
        target.byte = deployable.collision ? 1 : 0;
        // A deployable target carries its position with it, where a tower is found by socket and a
        // hangar by index.
        target.position = {deployable.position.x, deployable.position.y, deployable.position.z};
        target.deployable = deployable.id;
        const auto point = target_point(arena, match, target);
        if (!point) return std::unexpected(point.error());
        if (!*point) continue;
        const auto damage = damage_at(**point);
        if (!damage) return std::unexpected(damage.error());
        if (!*damage) continue;
        const auto applied = match.damage_deployable(deployable.id, blast.attacker_team, **damage);
        if (!applied) {
            ShipUpdateError error = ShipUpdateError::of(ErrorKind::DeployableDamage);
            // The error is carried over by number, so both enumerations must keep matching values.
            error.deployable_damage = static_cast<PhysicalDeployableDamageError>(applied.error());
            return std::unexpected(error);
        }
    }
    return result;
}

namespace {

// Where a queued explosion bursts, who set it off and the blast it deals.
struct ExplosionOrigin {
    std::array<float, 3> center{};
    // Handle and team are either both set or both empty; blast_structures and eliminate test the
    // handle and then read the team. The player can be missing while the handle is set.
    std::optional<pg::ActorHandle> attacker_handle;
    std::optional<drav_gameplay::Team> attacker_team;
    std::optional<drav_gameplay::PlayerId> attacker_player;
    // A ship explosion keeps this default row and an empty source; structure_origin replaces both.
    BlastRow row = kShipBlast;
    std::optional<StrategicTarget> source;
};

// The chains of one tick in their steps: the eliminations and the fallen structures since the
// baseline are queued, then each explosion in turn blasts the structures and the ships around
// it, queueing what it destroys.
struct ChainSteps {
    const WeaponContactContext& c;
    const ExplosionChainBaseline& baseline;
    ExplosionQueue queue{};

    std::expected<void, ShipUpdateError> queue_eliminations();
    std::expected<void, ShipUpdateError> queue_fallen_structures();
    std::expected<ExplosionOrigin, ShipUpdateError> origin_of(
        const PendingExplosion& explosion) const;
    std::expected<ExplosionOrigin, ShipUpdateError> ship_origin(
        const PendingExplosion& explosion) const;
    std::expected<ExplosionOrigin, ShipUpdateError> structure_origin(
        const PendingExplosion& explosion) const;
    std::expected<void, ShipUpdateError> blast_structures(const ExplosionOrigin& origin);
    std::expected<void, ShipUpdateError> blast_ship(PhysicalPlayerShip& ship,
                                                    const ExplosionOrigin& origin);
    std::expected<void, ShipUpdateError> eliminate(PhysicalPlayerShip& ship,
                                                   const ExplosionOrigin& origin,
                                                   const std::array<float, 3>& position);
};

// Takes the sequences from the baseline up to, but not including, the next one: 5 and 8 give 5, 6
// and 7. An event no longer in the history is an error, because skipping it would silently lose an
// explosion.
std::expected<void, ShipUpdateError> ChainSteps::queue_eliminations() {
    const std::uint64_t next = c.combat.eliminations.next_sequence();
    for (std::uint64_t s = baseline.next_elimination_sequence; s < next; ++s) {
        const CombatEliminationEvent* event = c.combat.eliminations.find(s);
        if (s == 0 || event == nullptr) return chain_failure(ErrorKind::ExplosionHistoryLost);
        PendingExplosion explosion;
        explosion.ship = true;
        explosion.elimination = *event;
        if (!queue.push(explosion)) return chain_failure(ErrorKind::ExplosionCapacity);
    }
    return {};
}

// Towers destroyed and hangars disabled after the baseline's last event.
std::expected<void, ShipUpdateError> ChainSteps::queue_fallen_structures() {
    // walk_events cannot be stopped and its visitor returns nothing, so an overflow is noted here,
    // makes the remaining events pass unread and is reported after the walk.
    bool full = false;
    walk_events(c.match.events(), [&](const pg::MatchEvent& event, std::uint64_t run) {
        if (full) return;
        // With a baseline at tick 40, run 2, the event at tick 40, run 3 is new and so is the
        // first one of tick 41, while tick 40, run 2 is the baseline's own last event.
        const bool fresh =
            event.tick > baseline.last_event_tick ||
            (event.tick == baseline.last_event_tick && run > baseline.last_event_run);
        if (!fresh) return;
        PendingExplosion explosion;
        if (event.kind == pg::MatchEventKind::SocketDestroyed &&
            event.target.tag == pg::MatchEventTarget::Tag::Socket) {
            explosion.target = tower_target(event.target.socket.value);
        } else if (event.kind == pg::MatchEventKind::HangarDisabled &&
                   event.target.tag == pg::MatchEventTarget::Tag::Hangar) {
            explosion.target = hangar_target(static_cast<std::uint8_t>(event.target.hangar));
        } else {
            return;
        }
        // The team is taken only together with an actor. Without one the explosion stays
        // unattributed: it still hurts ships but no structures.
        if (event.actor) {
            explosion.attacker = *event.actor;
            explosion.attacker_team = event.team;
        }
        if (!queue.push(explosion)) full = true;
    });
    if (full) return chain_failure(ErrorKind::ExplosionCapacity);
    return {};
}

std::expected<ExplosionOrigin, ShipUpdateError> ChainSteps::origin_of(
    const PendingExplosion& explosion) const {
    return explosion.ship ? ship_origin(explosion) : structure_origin(explosion);
}

// A ship bursts where it was eliminated, credited to its attacker while that ship is known.
std::expected<ExplosionOrigin, ShipUpdateError> ChainSteps::ship_origin(
    const PendingExplosion& explosion) const {
    ExplosionOrigin origin;
    const std::uint8_t victim = explosion.elimination.victim_player_id;
    assert(victim < kShipSlots && "victim below 24");
    if (!c.ships[victim]) return chain_failure(ErrorKind::MissingPlayer);
    // The center is where the ship's transform stands when the explosion is taken from the queue,
    // so the victim must still fill its slot.
    const auto& p = c.ships[victim]->transform.position;
    origin.center = {p.x(), p.y(), p.z()};
    // An attacker whose id is out of range or whose slot is empty leaves the blast unattributed.
    // Handle and team are read from the attacker's ship as it is now, not from the event.
    if (const auto attacker = explosion.elimination.attacker_player_id;
        attacker && attacker->value < kShipSlots && c.ships[attacker->value]) {
        const PhysicalPlayerShip& ship = *c.ships[attacker->value];
        origin.attacker_handle = pg::ActorHandle{ship.fleet_handle};
        origin.attacker_team = team_of(ship.team);
        origin.attacker_player = *attacker;
    }
    return origin;
}

// A structure bursts at its target point with its own blast; its attacker's player is the
// first ship of the attacker's fleet handle.
std::expected<ExplosionOrigin, ShipUpdateError> ChainSteps::structure_origin(
    const PendingExplosion& explosion) const {
    ExplosionOrigin origin;
    const auto point = target_point(c.arena, c.match, explosion.target);
    if (!point) return std::unexpected(point.error());
    if (!*point) return chain_failure(ErrorKind::InvalidAcceptancePosition);
    origin.center = **point;
    if (explosion.attacker_team) {
        origin.attacker_handle = explosion.attacker;
        origin.attacker_team = explosion.attacker_team;
        // When no ship has the handle the player stays empty: structures are still damaged in the
        // attacker's name, but eliminations are recorded without an attacker.
        for (const auto& ship : c.ships) {
            if (ship && ship->fleet_handle == explosion.attacker.value) {
                origin.attacker_player = ship->player_id;
                break;
            }
        }
    }
    // Only towers and hangars are queued as structures, so what is not kind 2 is a tower.
    origin.row = explosion.target.kind == 2 ? kHangarBlast : kTowerBlast;
    origin.source = explosion.target;
    return origin;
}

// Only an attributed blast damages structures; each one it fells explodes in its turn.
std::expected<void, ShipUpdateError> ChainSteps::blast_structures(const ExplosionOrigin& origin) {
    if (!origin.attacker_handle) return {};
    const BlastRow& row = origin.row;
    // Filled by position, so the order must follow the members of StrategicBlast.
    StrategicBlast blast{row.shield_damage,    row.armor_damage,     row.radius,
                         row.full_radius,      row.structure_factor, row.impact_speed,
                         origin.source,        origin.center,        *origin.attacker_handle,
                         *origin.attacker_team};
    const auto fallen =
        apply_strategic_blast_damage(c.scratch, c.strategic, c.match, c.arena, blast);
    if (!fallen) return std::unexpected(fallen.error());
    for (std::size_t i = 0; i < fallen->count; ++i) {
        PendingExplosion next_explosion;
        next_explosion.target =
            fallen->items[i].hangar
                ? hangar_target(static_cast<std::uint8_t>(fallen->items[i].index))
                : tower_target(fallen->items[i].index);
        // The attacker is handed on, so whoever caused the first explosion is credited for what
        // later ones in the chain destroy.
        next_explosion.attacker = *origin.attacker_handle;
        next_explosion.attacker_team = origin.attacker_team;
        if (!queue.push(next_explosion)) return chain_failure(ErrorKind::ExplosionCapacity);
    }
    return {};
}

// A live ship in reach and in sight of the center takes the blast's layered damage; one left
// without armor is eliminated.
std::expected<void, ShipUpdateError> ChainSteps::blast_ship(PhysicalPlayerShip& ship,
                                                            const ExplosionOrigin& origin) {
    // Ships already eliminated are left out, which keeps an exploding ship from being hit by its
    // own blast and, with felled structures skipped as well, brings the chain to an end. The team
    // is not checked: a blast hurts friend and foe, the attacker's own ship included.
    if (!(ship.vitality.armor > 0.0f) || !ship.active) return {};
    const BlastRow& row = origin.row;
    const std::array<float, 3> position{ship.transform.position.x(), ship.transform.position.y(),
                                        ship.transform.position.z()};
    const auto k = blast_strength(distance(origin.center, position), row.radius, row.full_radius);
    if (!k) return {};
    const auto blocked = sight_blocked(c.scratch, c.arena, origin.center, position);
    if (!blocked) return arena_fail(blocked.error());
    if (*blocked) return {};
    // The same strength scales both layers: at 20 from an exploding ship it is 0.25, which makes
    // 18.75 shield and 23.75 armor damage.
    const float a = row.shield_damage * *k;
    const float b = row.armor_damage * *k;
    if (!std::isfinite(a) || !std::isfinite(b)) {
        ShipUpdateError error = ShipUpdateError::of(ErrorKind::Simulation);
        error.simulation = drav_simulation::SimulationInputError::non_finite("layered ship damage");
        return std::unexpected(error);
    }
    if (a == 0.0f && b == 0.0f) return {};
    if (auto damaged = ship.vitality.apply_layered_damage(a, b); !damaged) {
        ShipUpdateError error = ShipUpdateError::of(ErrorKind::Simulation);
        error.simulation = damaged.error();
        return std::unexpected(error);
    }
    if (ship.vitality.armor > 0.0f) return {};
    return eliminate(ship, origin, position);
}

// The ship leaves the fleet, an enemy attacker is credited, and its elimination is recorded,
// leaves debris and explodes in its turn.
std::expected<void, ShipUpdateError> ChainSteps::eliminate(PhysicalPlayerShip& ship,
                                                           const ExplosionOrigin& origin,
                                                           const std::array<float, 3>& position) {
    // Cleared first so that later explosions in this chain pass the ship over.
    ship.active = false;
    ship.native_dirty = true;
    if (auto destroyed = c.match.destroy_physical_ship(pg::ActorHandle{ship.fleet_handle});
        !destroyed) {
        return match_fail(destroyed.error());
    }
    const drav_gameplay::Team victim_team = team_of(ship.team);
    // An attacker from the victim's own team gets no reward here, though it is still named in the
    // elimination record.
    if (origin.attacker_handle && *origin.attacker_team != victim_team) {
        if (auto rewarded =
                c.match.reward_enemy_ship_elimination_with_inactive_credit(*origin.attacker_handle);
            !rewarded) {
            ShipUpdateError error = ShipUpdateError::of(ErrorKind::Fleet);
            error.fleet = rewarded.error();
            return std::unexpected(error);
        }
    }
    // The unit direction times the blast's impact speed gives the motion recorded with the
    // destruction, pointing away from the center.
    const float speed = origin.row.impact_speed;
    const auto u = direction(origin.center, position);
    const auto impact = CombatDestructionImpact::from_motion(
        origin.center, {u[0] * speed, u[1] * speed, u[2] * speed});
    // Player and team are recorded together or not at all: without a known player the id is only a
    // filler and the team is left empty.
    const bool known = origin.attacker_player.has_value();
    auto recorded = c.combat.record_elimination(
        c.match.tick(), CombatWeapon::Explosion,
        known ? *origin.attacker_player : drav_gameplay::PlayerId{},
        known ? origin.attacker_team : std::nullopt, ship.player_id, victim_team, impact);
    if (!recorded) {
        ShipUpdateError error = ShipUpdateError::of(ErrorKind::Combat);
        error.combat = static_cast<PhysicalCombatError>(recorded.error().kind);
        return std::unexpected(error);
    }
    c.debris.record_destruction(*recorded);
    // Queued by hand because queue_eliminations has already read the history and will not see this
    // new event. The copied event also hands the attacker on to ship_origin.
    PendingExplosion chained;
    chained.ship = true;
    chained.elimination = *recorded;
    if (!queue.push(chained)) return chain_failure(ErrorKind::ExplosionCapacity);
    return {};
}

}  // namespace

// Both histories must be read before the first blast, since blasts add to them and their victims
// would otherwise be queued a second time. Eliminated ships are queued ahead of fallen structures.
std::expected<void, ShipUpdateError> resolve_explosion_chains(
    const WeaponContactContext& c, const ExplosionChainBaseline& baseline) {
    ChainSteps steps{c, baseline};
    if (auto queued = steps.queue_eliminations(); !queued) return queued;
    if (auto queued = steps.queue_fallen_structures(); !queued) return queued;
    // The loop runs until nothing is waiting, including what the blasts add. Within one explosion
    // the structures come first and then the ships in slot order, so fallen structures are queued
    // before the ships the same blast eliminates.
    while (steps.queue.length > 0) {
        const auto origin = steps.origin_of(steps.queue.pop());
        if (!origin) return std::unexpected(origin.error());
        if (auto blasted = steps.blast_structures(*origin); !blasted) return blasted;
        for (std::size_t slot = 0; slot < kShipSlots; ++slot) {
            if (!c.ships[slot]) continue;
            if (auto blasted = steps.blast_ship(*c.ships[slot], *origin); !blasted) return blasted;
        }
    }
    return {};
}

}  // namespace explosion_chain

}  // namespace drav_runtime

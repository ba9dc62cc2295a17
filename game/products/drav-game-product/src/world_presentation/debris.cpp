// Client destruction debris: ship, tower and deployable pieces thrown by the server's own kernels
// into the cosmetic world, its fixed-step simulation with the sleep rules, the collapse bursts,
// the debris lists handed to publishing and the fallback that drops the world for the arena.

#include "arena_data/tables.h"
#include "drav_core/hex.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/tower_collapse.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"
#include "drav_ship_data/prepared_ship.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace drav_game_product::world_presentation::tower_collapse {

// Tallies each profile value 0 to 3. With exactly four components the result is true only if every
// value occurs once; profiles 0, 1, 2, 2 give the tally 1, 1, 2, 0 and fail.
bool has_exact_secondary_profiles(
    std::span<const arena_data::ArenaInfrastructureDestructionComponent> components) noexcept {
    if (components.size() != 4) return false;
    std::array<int, 4> seen{};
    for (const auto& c : components) {
        // The unsigned cast lets the single upper-bound check guard the index into seen.
        const auto profile = static_cast<std::size_t>(c.gpu_secondary_profile);
        if (profile > 3) return false;
        ++seen[profile];
    }
    return seen == std::array<int, 4>{1, 1, 1, 1};
}

// Adds the socket position, the component's local centre and its scaled collision centre, then
// rises by a fraction of the scaled half height: fraction 0 is the collision centre, 1 its top.
// With base 0, local y 10, collision y 2, scale 1.5, half height 4 and fraction 0.5, y is 10 + 3 +
// 3 = 16.
std::array<float, 3> component_burst_position(
    const arena_data::ArenaSocket& socket, const arena_data::ArenaInfrastructureProduct& product,
    const arena_data::ArenaInfrastructureDestructionComponent& component, float fraction) noexcept {
    // A height set on the socket replaces the product's root height. It is used as it stands,
    // while the product value is converted from millimetres.
    const float base = socket.world_y ? static_cast<float>(*socket.world_y)
                                      : static_cast<float>(product.root_y_millimeters) / 1000.0f;
    float scale = 1.0f;
    // A component index beyond the product's list keeps scale 1 instead of reading past the end.
    if (component.component_index < product.components.size())
        scale = static_cast<float>(product.components[component.component_index].scale_permille) /
                1000.0f;
    // The local centre is added unscaled; the scale applies just to the collision centre and the
    // half height, so scaling a component does not move its local centre.
    const float ax = static_cast<float>(component.local_center_x_millimeters) / 1000.0f;
    const float ay = static_cast<float>(component.local_center_y_millimeters) / 1000.0f;
    const float az = static_cast<float>(component.local_center_z_millimeters) / 1000.0f;
    const float ox = static_cast<float>(component.collision_center_x_millimeters) / 1000.0f;
    const float oy = static_cast<float>(component.collision_center_y_millimeters) / 1000.0f;
    const float oz = static_cast<float>(component.collision_center_z_millimeters) / 1000.0f;
    const float height = static_cast<float>(component.half_extent_y_millimeters) / 1000.0f;
    return {static_cast<float>(socket.world_x) + ax + ox * scale,
            base + ay + oy * scale + fraction * height * scale,
            static_cast<float>(socket.world_z) + az + oz * scale};
}

}  // namespace drav_game_product::world_presentation::tower_collapse

namespace drav_game_product {

using namespace world_presentation;
using drav_client_network::InterpolatedShipFrame;
using drav_host_api::HostPhysicsError;
using drav_host_api::PhysicsWorld;

namespace {

// sleep_rule ignores a record without this bit. A ship launch writes it alone, which also clears
// the other three bits left from an earlier use.
constexpr std::uint8_t kAwake = 8;    // bit 3
constexpr std::uint8_t kUpdated = 1;  // bit 0
constexpr std::uint8_t kFresh = 2;    // bit 1
constexpr std::uint8_t kResting = 4;  // bit 2
// Counted in fixed steps: 102 steps of 1/60 s are 1.7 s awake.
constexpr std::uint16_t kAwakeLimit = 102;
// Twelve resting steps in a row, 0.2 s, put a body to sleep.
constexpr std::uint8_t kRestingLimit = 12;
constexpr float kStepSeconds = 1.0f / 60.0f;

// An empty result counts as a mismatch in ship_destruction_debris, because the pool identity it is
// compared with has already been checked to hold a value.
std::optional<std::array<std::uint8_t, 12>> identity_bytes(std::string_view hex) {
    return drav_core::hex::decode<12>(hex);
}

drav_host_api::PhysicsVector3 zero() {
    return *drav_host_api::PhysicsVector3::try_new(0, 0, 0);
}

// Sets the pose with its linear velocity, then the spin, and activates last, so the body enters
// the simulation with its full motion. The first error is returned and earlier settings are not
// undone, which is why the ship path rolls back after a failure.
std::expected<void, HostPhysicsError> launch(PhysicsWorld& host, drav_host_api::PhysicsBodyId body,
                                             const drav_runtime::DebrisMotion& motion) {
    if (auto placed = host.set_physics_body_transform(body, motion.transform); !placed)
        return placed;
    if (auto spun = host.set_physics_body_angular_velocity(body, motion.angular_velocity); !spun)
        return spun;
    return host.set_physics_body_active(body, true);
}

// One step of the sleep rule of an awake body; the wreck has no awake-step limit.
template <class Record>
std::expected<void, HostPhysicsError> sleep_rule(PhysicsWorld& host, Record& record,
                                                 bool awake_limit) {
    // A sleeping body is a success, not an error, so callers may run the rule on each record in
    // use.
    if ((record.update_state & kAwake) == 0) return {};
    // Saturates, since a wreck without the awake limit could otherwise wrap its age back to zero.
    if (record.age != std::numeric_limits<std::uint16_t>::max()) ++record.age;
    bool sleep = false;
    // The age was just raised, so a body launched with age 0 is put to sleep on its 102nd awake
    // step, even if it is still moving.
    if (awake_limit && record.age >= kAwakeLimit) {
        sleep = true;
    } else if ((record.update_state & kUpdated) == 0) {
        // Without kUpdated there is no evidence of rest, so the run of resting steps starts again
        // and a leftover kFresh is dropped.
        record.resting_count = 0;
        record.update_state &= static_cast<std::uint8_t>(~(kUpdated | kFresh));
    } else {
        bool resting = true;
        // kFresh is used up by one step: that step takes its verdict from kResting. Later steps
        // without a new kFresh count as resting, so one fresh resting step followed by eleven
        // quiet ones reaches the limit of twelve.
        if ((record.update_state & kFresh) != 0) {
            record.update_state &= static_cast<std::uint8_t>(~kFresh);
            resting = (record.update_state & kResting) != 0;
        }
        if (resting) {
            if (record.resting_count != std::numeric_limits<std::uint8_t>::max())
                ++record.resting_count;
            sleep = record.resting_count >= kRestingLimit;
        } else {
            record.resting_count = 0;
        }
    }
    if (!sleep) return {};
    // The host goes first: if it refuses, the record keeps kAwake and its velocities, and still
    // matches a body that was not switched off.
    if (auto off = host.set_physics_body_active(record.body, false); !off) return off;
    // Clearing kAwake ends the rule for this body. Position and rotation stay, and the velocities
    // become zero, so the piece is still listed where it came to rest until its set expires.
    record.update_state &= static_cast<std::uint8_t>(~(kFresh | kAwake));
    record.transform.linear_velocity = zero();
    record.angular_velocity = zero();
    return {};
}

// Resets motion and counters but leaves the transform and in_use alone; callers set in_use
// themselves. State 0 lacks kAwake, so sleep_rule skips the record.
template <class Record>
void quiet(Record& record) {
    record.angular_velocity = zero();
    record.age = 0;
    record.resting_count = 0;
    record.update_state = 0;
}

// The rotation is written with the scalar part first, then x, y and z. Linear velocity comes from
// the transform, while the spin is kept beside it and passed separately.
drav_runtime::RenderedBodyMotion body_motion(const drav_host_api::PhysicsTransform& t,
                                             const drav_host_api::PhysicsVector3& w) {
    drav_runtime::RenderedBodyMotion m;
    m.rotation = {t.orientation.s(), t.orientation.x(), t.orientation.y(), t.orientation.z()};
    m.position = {t.position.x(), t.position.y(), t.position.z()};
    m.linear_velocity = {t.linear_velocity.x(), t.linear_velocity.y(), t.linear_velocity.z()};
    m.angular_velocity = {w.x(), w.y(), w.z()};
    return m;
}

// Stops at the maximum, so a long session cannot wrap a diagnostic count back to a small number.
void debris_saturating_increment(std::uint64_t& counter) noexcept {
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

}  // namespace

// Drops the whole cosmetic world after a failure. References that callers hold into its pools and
// records are invalid afterwards, so each caller returns at once. It also works without a world:
// the fallback is still recorded and logged.
void WorldPresentation::disable_remote_cosmetic_physics(const PresentationHost& host,
                                                        std::string_view failed_at) {
    if (cosmetic.world) {
        // The world is moved out and the member emptied before shutdown, so cosmetic no longer
        // holds a world while its host resources are released.
        auto world = std::move(*cosmetic.world);
        cosmetic.world.reset();
        drav_runtime::RenderedCosmeticDestructionPhysics::shutdown(std::move(world), host.physics);
    }
    cosmetic.fell_back = true;
    // Must come before built_for is cleared below, or the record of what the fallback applied to
    // would be lost.
    cosmetic.fell_back_for = cosmetic.built_for;
    cosmetic.built = false;
    cosmetic.built_for = nullptr;
    const std::string line = fmt::format(
        "[cosmetic-physics] phase=fallback owner=remote-rendered failedAt={}", failed_at);
    (void)drav_host_api::LogSinkExt::log(host.log, drav_host_api::kLogLevelNotice,
                                         "cosmetic-physics", line);
}

// Works in three phases: choose a free set and compute all motions, launch the bodies in the host,
// then write the records. Records change only after each launch has succeeded, so a failure never
// leaves a half-filled set. Missing or unusable input just skips the debris, while a mismatch
// between ship and pools drops the cosmetic world.
void WorldPresentation::ship_destruction_debris(const PresentationHost& host,
                                                const CombatContext& context,
                                                const drav_protocol::EliminationEvent& event,
                                                const InterpolatedShipFrame& victim) {
    const auto* ship = context.ship_definition;
    if (ship == nullptr) return;
    const auto& q = victim.rotation;
    const auto orientation = drav_host_api::PhysicsOrientation::try_new(q[0], q[1], q[2], q[3]);
    const auto position = drav_host_api::PhysicsVector3::try_new(
        victim.position[0], victim.position[1], victim.position[2]);
    const auto velocity = drav_host_api::PhysicsVector3::try_new(
        victim.velocity[0], victim.velocity[1], victim.velocity[2]);
    // A pose the physics types reject costs only this one effect; the world stays.
    if (!orientation || !position || !velocity) return;
    const drav_host_api::PhysicsTransform pose{*position, *orientation, *velocity};

    const auto& fields = event.fields();
    std::optional<drav_runtime::ShipDestructionImpact> impact;
    if (fields.impact) {
        using W = drav_protocol::elimination::EliminationWeapon;
        // Three states: false for plasma, true for rockets and explosions, empty for shield beam
        // and ramming. When it stays empty the impact is left out, even though the event carries
        // one.
        std::optional<bool> explosive;
        switch (fields.weapon) {
            case W::Plasma:
                explosive = false;
                break;
            case W::KineticRocket:
            case W::EmpRocket:
            case W::Explosion:
                explosive = true;
                break;
            case W::ShieldBeam:
            case W::Ramming:
                break;
        }
        if (explosive) {
            drav_runtime::CombatDestructionImpact compact;
            compact.position_centimetres = fields.impact->position();
            compact.direction_milliper = fields.impact->direction();
            compact.speed_centimetres_per_second = fields.impact->speed();
            impact = drav_runtime::ShipDestructionImpact::from_compact(compact, *explosive);
        }
    }
    if (!cosmetic.world) return;
    auto& pools = cosmetic.world->ship_debris;
    const auto& destruction = ship->manifest().destruction;
    if (pools.debris.empty() || pools.wrecks.empty() || !destruction) return;
    // The pools are built for one ship and one collision product. Another ship ID or identity
    // would give pieces that do not fit the victim, so the world is dropped.
    if (ship->manifest().shipID != "vu-r2-zozerarari" || !pools.product_identity ||
        identity_bytes(ship->manifest().gameplayCollision.productIdentity) !=
            pools.product_identity)
        return disable_remote_cosmetic_physics(host, "ship-trigger");
    // The slot count itself serves as the value for no free slot, as it is one past the last valid
    // index.
    std::size_t set = drav_runtime::kShipWreckSlots;
    for (std::size_t i = 0; i < drav_runtime::kShipWreckSlots; ++i)
        if (!pools.wreck_slots[i].in_use) {
            set = i;
            break;
        }
    // With all sets busy the new destruction is dropped and counted; running sets are not cut
    // short, and the world goes on.
    if (set == drav_runtime::kShipWreckSlots) {
        debris_saturating_increment(cosmetic.ship_sets_full);
        debris_saturating_increment(pools.dropped_destructions);
        return;
    }
    // The slot index also selects the wreck body, so it must lie within the wreck list as well.
    if (set >= pools.wrecks.size()) return disable_remote_cosmetic_physics(host, "ship-trigger");
    const auto indices = pools.destruction_body_indices(set, destruction->components.size());
    if (!indices) return disable_remote_cosmetic_physics(host, "ship-trigger");
    const std::uint8_t player = victim.player.value;
    // A nonzero seed from the event wins. Otherwise it is derived from the player, that player's
    // destruction counter and the impact; players from 24 up have no counter and use 0.
    const std::uint32_t seed =
        fields.seed != 0
            ? fields.seed
            : drav_runtime::physical_ship_debris::destruction_event_seed(
                  player, player < 24 ? pools.destruction_counters[player] : 0, impact);
    // All three motions are computed before the host is touched, even for pieces that are not
    // selected later, so an error here needs no roll back.
    std::array<std::optional<drav_runtime::DebrisMotion>, 3> motions{};
    for (std::size_t b = 0; b < 3; ++b) {
        const auto& body = pools.debris[(*indices)[b]];
        if (body.component_index >= destruction->components.size())
            return disable_remote_cosmetic_physics(host, "ship-trigger");
        const auto moved = drav_runtime::physical_ship_debris::component_motion(
            *ship, destruction->components[body.component_index], seed, pose,
            sampled_ship::cannon_pitch(victim), impact);
        if (!moved) return disable_remote_cosmetic_physics(host, "ship-trigger");
        motions[b] = *moved;
    }
    const auto selected =
        drav_runtime::physical_ship_debris::selected_components(*destruction, seed);
    if (!selected) return disable_remote_cosmetic_physics(host, "ship-trigger");
    const auto wreck = drav_runtime::physical_ship_debris::wreck_motion(seed, pose, impact);
    if (!wreck) return disable_remote_cosmetic_physics(host, "ship-trigger");
    // The lifetime becomes a 16-bit countdown below: only 1 to 65535 fit, and 65536 would be cut
    // to 0.
    if (destruction->lifetimeTicks >= 65536 || destruction->lifetimeTicks <= 0)
        return disable_remote_cosmetic_physics(host, "ship-trigger");

    auto& wreck_body = pools.wrecks[set];
    // Switches off the wreck and the selected pieces among the first launched ones. Errors are
    // ignored, because the caller drops the world right after.
    const auto roll_back = [&](std::size_t launched) {
        (void)host.physics.set_physics_body_active(wreck_body.body, false);
        for (std::size_t b = 0; b < launched; ++b)
            if ((*selected)[pools.debris[(*indices)[b]].component_index])
                (void)host.physics.set_physics_body_active(pools.debris[(*indices)[b]].body, false);
    };
    if (!launch(host.physics, wreck_body.body, *wreck)) {
        // No piece has been launched yet, but the wreck is still switched off, since launch can
        // fail after changing the body.
        roll_back(0);
        return disable_remote_cosmetic_physics(host, "ship-trigger");
    }
    for (std::size_t b = 0; b < 3; ++b) {
        const auto& body = pools.debris[(*indices)[b]];
        if (!(*selected)[body.component_index]) continue;
        if (!launch(host.physics, body.body, *motions[b])) {
            // Includes the piece that just failed: at b = 1, pieces 0 and 1 are covered.
            roll_back(b + 1);
            return disable_remote_cosmetic_physics(host, "ship-trigger");
        }
    }
    for (std::size_t b = 0; b < 3; ++b) {
        auto& body = pools.debris[(*indices)[b]];
        if ((*selected)[body.component_index]) {
            body.transform = motions[b]->transform;
            body.angular_velocity = motions[b]->angular_velocity;
            body.in_use = true;
            body.player = player;
            body.age = 0;
            body.resting_count = 0;
            body.update_state = kAwake;
        } else {
            // An unselected piece belongs to the set but stays idle; clearing in_use keeps it out
            // of the sleep rule and the published lists.
            body.in_use = false;
            quiet(body);
        }
    }
    wreck_body.transform = wreck->transform;
    wreck_body.angular_velocity = wreck->angular_velocity;
    wreck_body.in_use = true;
    wreck_body.player = player;
    wreck_body.age = 0;
    wreck_body.resting_count = 0;
    wreck_body.update_state = kAwake;
    // Taking the slot starts the countdown. Each fixed step lowers it until it is below 2, so a
    // lifetime of 600 is counted down for 599 steps and released at the 600th.
    pools.wreck_slots[set] = drav_runtime::ShipWreckSlot{
        static_cast<std::uint16_t>(destruction->lifetimeTicks), player, true};
    // Raised only after a successful launch, so the player's next derived seed uses a new number.
    // Dropped or failed destructions do not advance it.
    if (player < 24 &&
        pools.destruction_counters[player] != std::numeric_limits<std::uint32_t>::max())
        ++pools.destruction_counters[player];
}

// A full pool is not a spawn error. It is recognised by comparing dropped_collapses before and
// after the call, so a busy pool only raises a counter, while a real failure drops the world.
void WorldPresentation::tower_debris(const PresentationHost& host,
                                     const arena_data::PreparedArenaData& arena,
                                     std::uint32_t socket) {
    if (!cosmetic.world || cosmetic.world->tower_debris.bodies.empty()) return;
    auto& pools = cosmetic.world->tower_debris;
    const std::uint64_t dropped = pools.dropped_collapses;
    // The server's spawn: first free set, first idle variant, three pieces by the shared kernels
    // with the socket's seed; the client has no impact for a falling tower.
    const auto spawned = pools.spawn(host.physics, arena, socket, std::nullopt);
    if (!spawned) return disable_remote_cosmetic_physics(host, "tower-trigger");
    if (pools.dropped_collapses != dropped) debris_saturating_increment(cosmetic.tower_sets_busy);
}

// Queues one burst for a falling tower with two positions fixed in advance. It needs only the
// arena data, not the cosmetic world, so it also works after a fallback. Data that does not match
// the expected limits and profiles queues nothing.
void WorldPresentation::schedule_collapse_burst(const arena_data::PreparedArenaData& arena,
                                                const StrategicExplosion& explosion) {
    const std::uint32_t socket_index = explosion.socket;
    // A socket has at most one burst at a time; a repeated explosion leaves the running one and
    // its elapsed time as they are.
    for (const auto& burst : bursts)
        if (burst.socket == socket_index) return;
    if (socket_index >= arena.sockets.size()) return;
    const auto found = drav_runtime::physical_tower_debris::product_for_socket(arena, socket_index);
    if (!found || !found->product->destruction) return;
    const auto& destruction = *found->product->destruction;
    if (destruction.components.size() != 4) return;
    if (destruction.maximum_components != 4 || destruction.maximum_hero_bodies != 3 ||
        destruction.maximum_gpu_secondary_fragments != 96 ||
        destruction.maximum_concurrent_collapses != 4)
        return;
    if (!tower_collapse::has_exact_secondary_profiles(destruction.components)) return;
    const arena_data::ArenaInfrastructureDestructionComponent* first = nullptr;
    const arena_data::ArenaInfrastructureDestructionComponent* second = nullptr;
    for (const auto& c : destruction.components) {
        if (first == nullptr &&
            c.gpu_secondary_profile == arena_data::ArenaGpuSecondaryProfile::EnergyShards)
            first = &c;
        if (second == nullptr &&
            c.gpu_secondary_profile == arena_data::ArenaGpuSecondaryProfile::CrownFragments)
            second = &c;
    }
    if (first == nullptr || second == nullptr) return;
    // Makes room before adding. The burst with the largest elapsed time goes, and on a tie the
    // higher socket: with equal times at sockets 5 and 9, socket 9 is removed. The result does not
    // depend on list order.
    if (bursts.size() >= kMaxCollapseBursts) {
        auto oldest = bursts.begin();
        for (auto it = bursts.begin(); it != bursts.end(); ++it) {
            const auto order = std::strong_order(it->elapsed, oldest->elapsed);
            if (order > 0 || (order == 0 && it->socket > oldest->socket)) oldest = it;
        }
        bursts.erase(oldest);
    }
    CollapseBurst burst;
    // Only the address is kept, so the arena data must outlive the burst.
    burst.arena = &arena;
    burst.socket = socket_index;
    burst.socket_seed = socket_index ^ kSocketSeedSalt;
    burst.elapsed = 0.0f;
    // The energy shards start at 0.48 and the crown fragments at 0.78 of their own component's
    // half height above its collision centre.
    burst.first_position =
        tower_collapse::component_burst_position(*found->socket, *found->product, *first, 0.48f);
    burst.second_position =
        tower_collapse::component_burst_position(*found->socket, *found->product, *second, 0.78f);
    burst.stage = 0;
    burst.owner = explosion.owner;
    bursts.push_back(burst);
}

void WorldPresentation::deployable_debris(const PresentationHost& host,
                                          const StrategicExplosion& explosion) {
    if (!cosmetic.world || cosmetic.world->deployable_debris.bodies.empty()) return;
    // Id 0 means the explosion carries no deployable, so there is nothing to break apart.
    if (explosion.deployable_id == 0) return;
    auto& pools = cosmetic.world->deployable_debris;
    drav_runtime::DeployableDebrisPose pose;
    pose.x = explosion.deployable_position[0];
    pose.y = explosion.deployable_position[1];
    pose.z = explosion.deployable_position[2];
    pose.yaw = explosion.deployable_yaw;
    pose.deployable_id = explosion.deployable_id;
    // The aim angles travel in the pitch and roll fields: aim_yaw is filled from deployable_pitch
    // and aim_pitch from deployable_roll. They are marked present only when source is nonzero.
    pose.aim_yaw = explosion.deployable_pitch;
    pose.aim_pitch = explosion.deployable_roll;
    pose.aim_present = explosion.source != 0;
    pose.weapon_kind = explosion.deployable_kind;
    // As with towers, a full pool shows up as a changed drop counter, not as an error.
    const std::uint64_t dropped = pools.dropped_destructions;
    const auto spawned = pools.spawn(host.physics, pose);
    if (!spawned) return disable_remote_cosmetic_physics(host, "deployable-trigger");
    if (pools.dropped_destructions != dropped)
        debris_saturating_increment(cosmetic.deployable_slots_full);
}

// Advances the world in fixed steps of 1/60 s, whatever the frame time. In each step expiry and
// sleep come before the physics step, so bodies released or put to sleep are already inactive in
// it. The lists are rebuilt even when no step was due, but not after a failure, since the world is
// then gone.
void WorldPresentation::step_cosmetic_world(const PresentationHost& host, float delta) {
    if (!cosmetic.world) return;
    // A non-finite delta is ignored and a negative one counts as zero. The cap equals four steps,
    // so a frame of 0.5 s loses the rest instead of building up a backlog; a frame of 0.02 s runs
    // one step and carries about 0.0033 s over.
    if (std::isfinite(delta))
        cosmetic.accumulator = std::min(cosmetic.accumulator + std::max(delta, 0.0f), 0.06666667f);
    constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
    auto& world = *cosmetic.world;
    // The small tolerance lets a step run when rounding leaves the accumulator just short of 1/60
    // s, as can happen on the fourth step of a full accumulator.
    for (int steps = 0; steps < 4 && cosmetic.accumulator + kEpsilon >= kStepSeconds; ++steps) {
        // Tower sets.
        for (auto& set : world.tower_debris.entries) {
            if (set.in_use == 0) continue;
            // Tested before the decrement below, so a countdown of 0 or 1 releases the set and the
            // unsigned value cannot wrap.
            const bool expiring = set.countdown < 2;
            for (auto& piece : world.tower_debris.bodies) {
                if (piece.product_index != set.product_index || piece.variant != set.variant)
                    continue;
                if (expiring) {
                    // Each matching piece is switched off on expiry, whether or not it is marked
                    // in use.
                    if (!host.physics.set_physics_body_active(piece.body, false))
                        return disable_remote_cosmetic_physics(host, "step");
                    piece.in_use = 0;
                    quiet(piece);
                } else if (piece.in_use != 0) {
                    if (!sleep_rule(host.physics, piece, true))
                        return disable_remote_cosmetic_physics(host, "step");
                }
            }
            if (expiring) {
                // The entry is cleared after its pieces, because the loop above still needs its
                // product and variant to find them.
                set = drav_runtime::TowerDestructionEntry{};
            } else {
                --set.countdown;
            }
        }
        // Deployable slots.
        for (auto& slot : world.deployable_debris.entries) {
            if (slot.in_use == 0) continue;
            // Deployable pieces have no sleep rule in this loop; they only wait for their
            // countdown.
            if (slot.countdown >= 2) {
                --slot.countdown;
                continue;
            }
            for (auto& body : world.deployable_debris.bodies) {
                if (body.group != slot.group) continue;
                if (!host.physics.set_physics_body_active(body.body, false))
                    return disable_remote_cosmetic_physics(host, "step");
                body.in_use = 0;
                // Unlike the tower and ship pieces, which keep their last pose, these records go
                // back to the origin with identity rotation.
                body.transform = drav_host_api::PhysicsTransform{
                    zero(), drav_host_api::PhysicsOrientation::identity(), zero()};
                body.angular_velocity = zero();
            }
            slot = drav_runtime::DeployableDestructionEntry{};
        }
        // Ship sets.
        auto& ships = world.ship_debris;
        // The same index links a slot, its wreck and the debris whose wreck_slot equals it.
        for (std::size_t index = 0; index < ships.wreck_slots.size(); ++index) {
            auto& set = ships.wreck_slots[index];
            if (!set.in_use) continue;
            if (set.countdown >= 2) {
                // The wreck can sleep only through its resting count. Sleep does not free the set;
                // just the countdown does.
                if (index < ships.wrecks.size() && ships.wrecks[index].in_use &&
                    !sleep_rule(host.physics, ships.wrecks[index], false))
                    return disable_remote_cosmetic_physics(host, "step");
                for (auto& body : ships.debris) {
                    if (body.wreck_slot != index || !body.in_use) continue;
                    if (!sleep_rule(host.physics, body, true))
                        return disable_remote_cosmetic_physics(host, "step");
                }
                --set.countdown;
                continue;
            }
            for (auto& body : ships.debris) {
                if (body.wreck_slot != index) continue;
                if (!host.physics.set_physics_body_active(body.body, false))
                    return disable_remote_cosmetic_physics(host, "step");
                body.in_use = false;
                quiet(body);
            }
            if (index < ships.wrecks.size()) {
                auto& wreck = ships.wrecks[index];
                if (!host.physics.set_physics_body_active(wreck.body, false))
                    return disable_remote_cosmetic_physics(host, "step");
                wreck.in_use = false;
                quiet(wreck);
            }
            set = drav_runtime::ShipWreckSlot{};
        }
        auto sink = world.events();
        if (!host.physics.step_physics_world(kStepSeconds, sink))
            return disable_remote_cosmetic_physics(host, "step");
        // The tolerance in the loop condition can make this difference slightly negative, so it is
        // held at zero.
        cosmetic.accumulator = std::max(cosmetic.accumulator - kStepSeconds, 0.0f);
    }
    rebuild_debris_lists();
}

// Copies the records in use into the same-process lists, clearing each list first and holding it
// to its own capacity. Without a world it returns early and leaves the lists as they were.
void WorldPresentation::rebuild_debris_lists() {
    if (!cosmetic.world) return;
    const auto& world = *cosmetic.world;
    auto& lists = same_process;
    lists.strategic_bodies.clear();
    for (const auto& piece : world.tower_debris.bodies) {
        if (piece.in_use == 0) continue;
        // A piece is published only with a live set that agrees on product, socket and variant;
        // the first match supplies the countdown and ends the search, so no piece is listed twice.
        for (const auto& set : world.tower_debris.entries) {
            if (set.in_use == 0 || set.product_index != piece.product_index ||
                set.socket_index != piece.socket_index || set.variant != piece.variant)
                continue;
            // This leaves only the inner loop; the remaining pieces meet the same full list and
            // are skipped too.
            if (lists.strategic_bodies.size() >= SameProcessWorld::kStrategicBodies) break;
            drav_runtime::RenderedTowerDebrisState entry;
            entry.motion = body_motion(piece.transform, piece.angular_velocity);
            entry.body = piece.body.get();
            entry.destruction_link = piece.socket_index;
            entry.component = piece.component_index;
            entry.slot_value = set.countdown;
            lists.strategic_bodies.push_back(entry);
            break;
        }
    }
    // Set even when the list is empty, so a reader can tell no debris from no data.
    lists.strategic_present = true;
    lists.deployable_bodies.clear();
    for (const auto& body : world.deployable_debris.bodies) {
        if (body.in_use == 0) continue;
        // Both the deployable id and the group must match, so a piece is not shown with the
        // countdown of another slot.
        for (const auto& slot : world.deployable_debris.entries) {
            if (slot.in_use == 0 || slot.deployable_id != body.deployable_id ||
                slot.group != body.group)
                continue;
            if (lists.deployable_bodies.size() >= SameProcessWorld::kDeployableBodies) break;
            drav_runtime::RenderedDeployableDebrisState entry;
            entry.motion = body_motion(body.transform, body.angular_velocity);
            entry.deployable_key = body.deployable_id;
            entry.body = body.body.get();
            entry.slot_value = slot.countdown;
            entry.descriptors = {body.component, body.weapon_kind};
            lists.deployable_bodies.push_back(entry);
            break;
        }
    }
    lists.deployable_present = true;
    const auto& ships = world.ship_debris;
    lists.ship_debris.clear();
    for (const auto& body : ships.debris) {
        // The slot index is checked before use, so a piece without a valid set is skipped.
        if (!body.in_use || body.wreck_slot >= ships.wreck_slots.size()) continue;
        const auto& set = ships.wreck_slots[body.wreck_slot];
        // The player must match as well, which hides a record that does not belong to the slot's
        // current owner.
        if (!set.in_use || set.player != body.player) continue;
        // Here there is no inner loop, so this ends the whole pass once the list is full.
        if (lists.ship_debris.size() >= SameProcessWorld::kShipDebrisBodies) break;
        drav_runtime::RenderedShipDebrisState entry;
        entry.motion = body_motion(body.transform, body.angular_velocity);
        entry.body = body.body.get();
        entry.slot_value = set.countdown;
        // The generation field carries the player number of the destroyed ship, for pieces and
        // wrecks alike.
        entry.generation = body.player;
        entry.piece = body.component_index;
        entry.present = 1;
        lists.ship_debris.push_back(entry);
    }
    lists.ship_wrecks.clear();
    for (const auto& wreck : ships.wrecks) {
        // A wreck finds its slot through its own wreck_index, not through its position in the
        // list.
        if (!wreck.in_use || wreck.wreck_index >= ships.wreck_slots.size()) continue;
        const auto& set = ships.wreck_slots[wreck.wreck_index];
        if (!set.in_use || set.player != wreck.player) continue;
        if (lists.ship_wrecks.size() >= SameProcessWorld::kShipWrecks) break;
        drav_runtime::RenderedShipWreckState entry;
        entry.motion = body_motion(wreck.transform, wreck.angular_velocity);
        entry.body = wreck.body.get();
        entry.slot_value = set.countdown;
        entry.generation = wreck.player;
        entry.present = 1;
        lists.ship_wrecks.push_back(entry);
    }
    lists.ship_present = true;
}

}  // namespace drav_game_product

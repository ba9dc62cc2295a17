/*
 * Checks the wrecks and pieces thrown by destroyed ships, first the pure seed and motion functions
 * against a Python script, then the body pools against a recording physics host. In the pools,
 * record_destruction keeps a seed and perhaps an impact per victim, and synchronize turns a ship
 * without armor into one wreck and two or three components. After that body_updated takes motion
 * from the host, and upkeep ages the bodies, switches them off and frees the slot. A destruction
 * has to be recorded before the synchronize that first sees the ship dead, otherwise its seed
 * comes from a counter. The last test runs the same path inside a whole runtime step.
 */
#include "drav_runtime/physical_ship_debris.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "drav_core/bits.h"
#include "drav_runtime/physical_deployable_debris.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_test/python.h"
#include "drav_test/split_mix.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"

namespace physical_ship_debris_test {

namespace {

using namespace drav_runtime;
using namespace drav_runtime_test;
using drav_host_api::HostPhysicsError;
namespace ship_debris = drav_runtime::physical_ship_debris;

std::uint64_t next(drav_test::SplitMix64& state) {
    return state.next();
}

// Writes the bit pattern as eight hex digits, so the comparison with the script is exact to the
// last bit and even tells -0 from 0.
std::string hexf(float value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", drav_core::bit_cast<std::uint32_t>(value));
    return text;
}

// A finite float of moderate size from random bits.
float moderate(drav_test::SplitMix64& state, float scale) {
    // The low 24 bits are centred on zero and divided by 2^23, giving a range from -scale up to
    // just below scale. For example 0 gives -scale and 0xC00000 gives half of scale.
    return static_cast<float>(static_cast<std::int32_t>(next(state) & 0xFFFFFF) - 0x800000) /
           8388608.0f * scale;
}

// Each round writes eight commands to input and, in the same order, the command plus " -> " and
// our result to expected. The script has to answer each command with the same text. The fixed seed
// makes every run use the same values.
TEST(ShipHeroDebrisOracle, IntegerAndBinary32FunctionsMatchTheReference) {
    drav_test::SplitMix64 state{21};
    std::ostringstream input;
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        // The same h also feeds the spin and wreck commands at the end of the round.
        const auto h = static_cast<std::uint32_t>(next(state));
        std::string line = "mix32 " + std::to_string(h);
        input << line << "\n";
        expected.push_back(line + " -> " + std::to_string(ship_debris::mix32(h)));

        line = "frac " + std::to_string(h);
        input << line << "\n";
        expected.push_back(line + " -> " + hexf(ship_debris::fraction16(h)) + " " +
                           hexf(ship_debris::signed16(h)));

        const auto player = static_cast<std::uint8_t>(next(state) % 24);
        // Counters are mostly the small round number, with a full 32-bit value in about one round
        // of five.
        const auto counter = static_cast<std::uint32_t>(next(state) % 5 == 0 ? next(state) : i);
        line = "seed " + std::to_string(player) + " " + std::to_string(counter);
        std::optional<ShipDestructionImpact> impact;
        // Odd rounds carry an impact and even ones none, so both forms of the seed are compared.
        // The same impact is used again for the wreck of this round.
        if (i % 2 == 1) {
            ShipDestructionImpact value;
            for (auto& p : value.position)
                p = moderate(state, 400.0f);
            for (auto& d : value.direction)
                d = moderate(state, 1.0f);
            // Speed is a magnitude, so the sign is dropped.
            value.speed = std::abs(moderate(state, 300.0f));
            value.explosive = (next(state) & 1) != 0;
            impact = value;
            line += std::string(" ") + (value.explosive ? "1" : "0");
            for (float w : value.position)
                line += " " + hexf(w);
            for (float w : value.direction)
                line += " " + hexf(w);
            line += " " + hexf(value.speed);
        }
        input << line << "\n";
        expected.push_back(
            line + " -> " +
            std::to_string(ship_debris::destruction_event_seed(player, counter, impact)));

        drav_ship_data::ShipDestructionProduct product;
        product.components.resize(3);
        const auto seed = static_cast<std::uint32_t>(next(state));
        line = "select " + std::to_string(seed);
        for (auto& component : product.components) {
            component.deterministicSeed = static_cast<std::uint32_t>(next(state));
            // Equal priorities make ties of the random part likely enough to matter.
            component.qualityPriority = static_cast<std::int32_t>(next(state) % 4) - 1;
            line += " " + std::to_string(component.deterministicSeed) + " " +
                    std::to_string(component.qualityPriority);
        }
        // The result holds one flag per component, in product order.
        const auto selected = ship_debris::selected_components(product, seed);
        ASSERT_TRUE(selected);
        input << line << "\n";
        expected.push_back(line + " -> " + std::to_string((*selected)[0]) + " " +
                           std::to_string((*selected)[1]) + " " + std::to_string((*selected)[2]));

        // Every seventh round uses the small round number, starting with 0, and the others a full
        // 64-bit id, so both nearly empty and filled upper halves occur.
        const std::uint64_t id = (i % 7 == 0) ? static_cast<std::uint64_t>(i) : next(state);
        const auto component = static_cast<std::uint8_t>(i % 3);
        // Covers 0 to 63, the valid rotation amounts of a 64-bit value.
        const unsigned rotation = static_cast<unsigned>(next(state) % 64);
        line = "rnd " + std::to_string(id) + " " + std::to_string(component) + " " +
               std::to_string(rotation);
        input << line << "\n";
        expected.push_back(
            line + " -> " +
            hexf(physical_deployable_debris::component_random(id, component, rotation)));

        line = "deploy " + std::to_string(id) + " " + std::to_string(component);
        // Only the id is set. The rest of the pose keeps its defaults, so the compared spin and
        // upward speed depend on nothing that the command line leaves out.
        DeployableDebrisPose pose;
        pose.deployable_id = id;
        const auto motion = physical_deployable_debris::component_motion(pose, component);
        ASSERT_TRUE(motion);
        input << line << "\n";
        expected.push_back(line + " -> " + hexf(motion->angular_velocity.x()) + " " +
                           hexf(motion->angular_velocity.y()) + " " +
                           hexf(motion->angular_velocity.z()) + " " +
                           hexf(motion->transform.linear_velocity.y()));

        // hi is lo plus a magnitude, which keeps the range in order; the two can at most be equal.
        const float lo = std::abs(moderate(state, 4.0f));
        const float hi = lo + std::abs(moderate(state, 8.0f));
        std::array<float, 4> q{};
        for (auto& c : q)
            c = moderate(state, 1.0f);
        line = "spin " + std::to_string(h) + " " + hexf(lo) + " " + hexf(hi);
        for (float c : q)
            line += " " + hexf(c);
        // q is deliberately not normalized here. When the function gives no result the expected
        // answer is the word invalid, so refusals are compared as well.
        const auto spin = ship_debris::angular_velocity(lo, hi, q, h);
        input << line << "\n";
        expected.push_back(line + " -> " +
                           (spin ? hexf(spin->x()) + " " + hexf(spin->y()) + " " + hexf(spin->z())
                                 : std::string("invalid")));

        // A wreck of a ship with a unit orientation, with and without a recorded impact.
        std::array<double, 4> raw{};
        double norm = 0.0;
        for (auto& c : raw) {
            c = moderate(state, 1.0f);
            norm += c * c;
        }
        // The length is summed and divided out in double, and only the quotient is rounded to
        // float, which keeps the quaternion close enough to unit length for try_new to accept it.
        std::array<float, 4> unit{};
        for (std::size_t c = 0; c < 4; ++c)
            unit[c] = static_cast<float>(raw[c] / std::sqrt(norm));
        const auto orientation =
            drav_host_api::PhysicsOrientation::try_new(unit[0], unit[1], unit[2], unit[3]);
        ASSERT_TRUE(orientation);
        const auto position = *drav_host_api::PhysicsVector3::try_new(
            moderate(state, 500.0f), moderate(state, 60.0f), moderate(state, 500.0f));
        const auto velocity = *drav_host_api::PhysicsVector3::try_new(
            moderate(state, 90.0f), moderate(state, 20.0f), moderate(state, 90.0f));
        const drav_host_api::PhysicsTransform ship{position, *orientation, velocity};
        line = "wreck " + std::to_string(h);
        for (float c : unit)
            line += " " + hexf(c);
        for (float c :
             {position.x(), position.y(), position.z(), velocity.x(), velocity.y(), velocity.z()})
            line += " " + hexf(c);
        const auto wreck = ship_debris::wreck_motion(h, ship, impact);
        // The impact fields go at the end of the line and only when there is an impact, so the
        // length of the line shows which form it is.
        if (impact) {
            line += std::string(" ") + (impact->explosive ? "1" : "0");
            for (float w : impact->position)
                line += " " + hexf(w);
            for (float w : impact->direction)
                line += " " + hexf(w);
            line += " " + hexf(impact->speed);
        }
        input << line << "\n";
        expected.push_back(line + " -> " +
                           (wreck ? hexf(wreck->transform.linear_velocity.x()) + " " +
                                        hexf(wreck->transform.linear_velocity.y()) + " " +
                                        hexf(wreck->transform.linear_velocity.z()) + " " +
                                        hexf(wreck->angular_velocity.x()) + " " +
                                        hexf(wreck->angular_velocity.y()) + " " +
                                        hexf(wreck->angular_velocity.z())
                                  : std::string("invalid")));
    }
    // The whole batch of 16000 lines goes through one script run, rather than one process per
    // command.
    const auto result = drav_test::run_python("hero_debris.py", {}, input.str());
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::size_t index = 0;
    std::size_t mismatches = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(index, expected.size());
        // Each mismatch is counted, but only the first ten are printed, so a broadly wrong
        // function does not flood the log.
        if (line != expected[index] && ++mismatches <= 10)
            ADD_FAILURE() << "oracle: " << line << "\nours:   " << expected[index];
        ++index;
    }
    // Catches a script that stops early, which the line by line comparison alone would pass.
    // Surplus lines already fail inside the loop.
    EXPECT_EQ(index, expected.size());
    EXPECT_EQ(mismatches, 0u);
}

TEST(ShipHeroDebris, AnOddSeedSelectsAllThreeComponentsAndAnEvenOneTwo) {
    const auto products = packaged_ship_products();
    ASSERT_TRUE(products.ship && products.ship->manifest().destruction);
    const auto& product = *products.ship->manifest().destruction;
    // The list pairs odd and even neighbours, up to the top of the 32-bit range. The lowest bit
    // alone decides the number of pieces.
    for (std::uint32_t seed : {1u, 2u, 77u, 78u, 0xFFFFFFFFu, 0xFFFFFFFEu}) {
        const auto selected = ship_debris::selected_components(product, seed);
        ASSERT_TRUE(selected);
        const int count = (*selected)[0] + (*selected)[1] + (*selected)[2];
        EXPECT_EQ(count, (seed & 1) ? 3 : 2) << seed;
    }
    // Selection works on exactly three components, so a product with two is refused instead of
    // giving shorter flags.
    drav_ship_data::ShipDestructionProduct two = product;
    two.components.pop_back();
    EXPECT_FALSE(ship_debris::selected_components(two, 1));
}

TEST(ShipHeroDebris, RecordedImpactsFollowTheWeapon) {
    // The compact form stores whole numbers: position and speed in hundredths, direction in
    // thousandths. So -250 becomes -2.5, 4500 becomes 45 and 1000 becomes 1.
    const CombatDestructionImpact compact{{100, -250, 3000}, {1000, 0, -1000}, 4500};
    struct Row {
        CombatWeapon weapon;
        bool impact;
        bool explosive;
    };
    // The weapon decides whether the impact is kept: the shield beam and ramming drop it although
    // one is passed in. Of the kept ones only plasma is not explosive.
    for (const Row row :
         {Row{CombatWeapon::Plasma, true, false}, Row{CombatWeapon::KineticRocket, true, true},
          Row{CombatWeapon::EmpRocket, true, true}, Row{CombatWeapon::Explosion, true, true},
          Row{CombatWeapon::ShieldBeam, false, false}, Row{CombatWeapon::Ramming, false, false}}) {
        // Recording only fills the pending entry of the victim, so it works on disabled pools and
        // needs no host.
        auto pools = PhysicalShipHeroDebris::disabled();
        pools.record_destruction({.destruction_seed = 99,
                                  .destruction_impact = compact,
                                  .weapon = row.weapon,
                                  .victim_player_id = 5});
        ASSERT_TRUE(pools.pending[5]);
        EXPECT_EQ(pools.pending[5]->seed, 99u);
        ASSERT_EQ(pools.pending[5]->impact.has_value(), row.impact);
        if (row.impact) {
            EXPECT_EQ(pools.pending[5]->impact->explosive, row.explosive);
            EXPECT_EQ(pools.pending[5]->impact->position,
                      (std::array<float, 3>{1.0f, -2.5f, 30.0f}));
            EXPECT_EQ(pools.pending[5]->impact->direction,
                      (std::array<float, 3>{1.0f, 0.0f, -1.0f}));
            EXPECT_EQ(pools.pending[5]->impact->speed, 45.0f);
        }
        // A second record for the same victim replaces the first completely; the old impact must
        // not survive next to the new seed.
        pools.record_destruction({.destruction_seed = 7,
                                  .destruction_impact = std::nullopt,
                                  .weapon = row.weapon,
                                  .victim_player_id = 5});
        EXPECT_EQ(pools.pending[5]->seed, 7u);
        EXPECT_FALSE(pools.pending[5]->impact);
    }
}

TEST(ShipHeroDebris, AWreckSpinsFromItsSeedAndAnImpactPushesIt) {
    auto ship = resting_transform();
    ship.linear_velocity = *drav_host_api::PhysicsVector3::try_new(10.0f, 0.0f, 0.0f);
    const auto plain = ship_debris::wreck_motion(1234, ship, std::nullopt);
    ASSERT_TRUE(plain);
    // Without an impact the wreck takes over the ship's transform unchanged, velocity included,
    // and only the spin comes from the seed.
    EXPECT_EQ(plain->transform, ship);
    ShipDestructionImpact impact{{0.0f, 0.0f, -2.0f}, {0.0f, 0.0f, 1.0f}, 110.0f, true};
    const auto pushed = ship_debris::wreck_motion(1234, ship, impact);
    ASSERT_TRUE(pushed);
    // j = min(0.72, max(0.18, 110 / 220)) x 8 = 4 along the blow.
    EXPECT_EQ(pushed->transform.linear_velocity.z(), 4.0f);
    // The blow points along z, so it adds to the velocity without touching the ship's own 10 along
    // x.
    EXPECT_EQ(pushed->transform.linear_velocity.x(), 10.0f);
    EXPECT_EQ(pushed->transform.position, ship.position);
    EXPECT_NE(pushed->angular_velocity, plain->angular_velocity);
}

// The fleet of one destroyed player in slot `slot`.
std::array<std::optional<PhysicalPlayerShip>, kShipSlots> fleet_with_dead(
    std::initializer_list<std::size_t> dead) {
    std::array<std::optional<PhysicalPlayerShip>, kShipSlots> ships{};
    // Fills every slot, since the living ships must be seen to spawn nothing. They stand 10 apart
    // along x, so slot 4 is at x = 40.
    for (std::size_t slot = 0; slot < kShipSlots; ++slot) {
        ships[slot] = PhysicalPlayerShip{};
        ships[slot]->transform.position =
            *drav_host_api::PhysicsVector3::try_new(static_cast<float>(slot) * 10.0f, 20.0f, 5.0f);
    }
    for (std::size_t slot : dead)
        ships[slot]->vitality.armor = 0.0f;
    return ships;
}

// Pools with their bodies already created, plus what synchronize needs to run. A test records a
// destruction, passes a fleet to synchronize and then looks at the pools and the host calls.
struct ShipPools {
    RuntimeShipProducts products = packaged_ship_products();
    RecordingPhysicsWorld host;
    PhysicalShipHeroDebris pools;
    AuthoritativePlasmaWeaponWorld plasma = AuthoritativePlasmaWeaponWorld{};

    ShipPools() {
        auto made = PhysicalShipHeroDebris::materialize(host, *products.ship);
        // A googletest ASSERT macro cannot be used in a constructor, so a failure is noted here
        // and the pools stay at their defaults.
        EXPECT_TRUE(made);
        if (made) pools = std::move(*made);
        // Drops the calls made while creating the bodies, so the counts in the tests start at
        // zero.
        host.clear_calls();
    }
};

TEST(ShipHeroDebris, MaterializesSixteenWrecksThenThreeComponentsPerSlot) {
    const auto products = packaged_ship_products();
    RecordingPhysicsWorld host;
    const auto pools = PhysicalShipHeroDebris::materialize(host, *products.ship);
    ASSERT_TRUE(pools);
    std::vector<std::uint32_t> created;
    for (const auto& call : host.calls()) {
        if (call.call == PhysicsCall::CreateBody) created.push_back(call.body);
        // Each body is switched off straight after its own creation, before the next one is made,
        // so it waits inactive in its pool.
        if (call.call == PhysicsCall::SetActive) {
            EXPECT_FALSE(call.active);
            EXPECT_EQ(call.body, created.back());
        }
    }
    // 16 wrecks plus 16 x 3 components. The wrecks are created first but have the higher ids, 513
    // to 528, while the components use 465 to 512.
    ASSERT_EQ(created.size(), 64u);
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(created[i], 513 + i);
    for (std::uint32_t n = 0; n < 48; ++n)
        EXPECT_EQ(created[16 + n], 465 + n);
    // Components lie in groups of three per wreck slot: index 5 is slot 5 / 3 = 1, component 5 % 3
    // = 2.
    EXPECT_EQ(pools->debris[5].wreck_slot, 1);
    EXPECT_EQ(pools->debris[5].component_index, 2);
    // The pools keep this identity, and synchronize compares it with the product it is given; a
    // single differing bit is refused in the refusals test.
    EXPECT_EQ(pools->product_identity,
              (std::array<std::uint8_t, 12>{0x30, 0x4a, 0x44, 0x15, 0xd8, 0xfe, 0xe4, 0xf2, 0x95,
                                            0x67, 0x80, 0xf3}));
    // Slot 1 owns indices 3 to 5. The second argument is the component count, and a count of 2 is
    // an error.
    const auto indices = pools->destruction_body_indices(1, 3);
    ASSERT_TRUE(indices);
    EXPECT_EQ(*indices, (std::array<std::size_t, 3>{3, 4, 5}));
    EXPECT_EQ(pools->destruction_body_indices(1, 2).error(), HostPhysicsError::InvalidArgument);
}

TEST(ShipHeroDebris, AProductWithoutThreeHeroBodiesIsRefused) {
    auto products = packaged_ship_products();
    RecordingPhysicsWorld host;
    auto pools = PhysicalShipHeroDebris::disabled();
    auto product = *products.ship->manifest().destruction;
    product.maximumHeroBodies = 2;
    EXPECT_EQ(pools.materialize_components(host, product).error().kind,
              PhysicalArenaMaterializationErrorKind::InvalidCollisionPrimitive);
    // Restores the valid body count so that only the lifetime is wrong. 65536 is the first value
    // that no longer fits 16 bits.
    product.maximumHeroBodies = 3;
    product.lifetimeTicks = 65536;
    EXPECT_EQ(pools.materialize_components(host, product).error().kind,
              PhysicalArenaMaterializationErrorKind::InvalidCollisionPrimitive);
    // Both refusals come before the host is touched, so there are no half-made bodies to remove.
    EXPECT_EQ(host.call_count(), 0u);
}

TEST(ShipHeroDebris, ADestroyedShipSpawnsItsDebrisOnceUntilItLivesAgain) {
    ShipPools world;
    auto ships = fleet_with_dead({4});
    world.pools.record_destruction({.destruction_seed = 0x1235,
                                    .destruction_impact = std::nullopt,
                                    .weapon = CombatWeapon::Plasma,
                                    .victim_player_id = 4});
    ASSERT_TRUE(world.pools.synchronize(world.host, &*world.products.ship, ships, world.plasma));
    EXPECT_TRUE(world.pools.wreck_slots[0].in_use);
    // A fresh slot has its full countdown; synchronize does not age it, that is left to upkeep.
    EXPECT_EQ(world.pools.wreck_slots[0].countdown, 216);
    EXPECT_EQ(world.pools.wreck_slots[0].player, 4);
    EXPECT_TRUE(world.pools.wrecks[0].in_use);
    EXPECT_EQ(world.pools.wrecks[0].update_state, kDebrisFollowed);
    // An odd seed flies all three components.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(world.pools.debris[i].in_use);
        EXPECT_EQ(world.pools.debris[i].player, 4);
    }
    // One switch-on for the wreck and three for its components.
    EXPECT_EQ(world.host.count(PhysicsCall::SetActive), 4u);
    // The counter goes up even though this destruction brought its own recorded seed.
    EXPECT_EQ(world.pools.destruction_counters[4], 1u);
    const auto first_spin = world.pools.wrecks[0].angular_velocity;

    // The ship stays dead over these ticks. It was handled once, so no further body is switched on
    // and no second slot is taken.
    for (int tick = 0; tick < 5; ++tick)
        ASSERT_TRUE(
            world.pools.synchronize(world.host, &*world.products.ship, ships, world.plasma));
    EXPECT_EQ(world.host.count(PhysicsCall::SetActive), 4u);
    EXPECT_FALSE(world.pools.wreck_slots[1].in_use);

    // Alive again, then destroyed with nothing recorded: the seed comes from the counter.
    ships[4]->vitality.armor = 50.0f;
    // This pass with the ship alive is what arms it again. Without it the second death would look
    // like the first one continuing and spawn nothing.
    ASSERT_TRUE(world.pools.synchronize(world.host, &*world.products.ship, ships, world.plasma));
    ships[4]->vitality.armor = 0.0f;
    ASSERT_TRUE(world.pools.synchronize(world.host, &*world.products.ship, ships, world.plasma));
    EXPECT_TRUE(world.pools.wreck_slots[1].in_use);
    EXPECT_EQ(world.pools.destruction_counters[4], 2u);
    EXPECT_NE(world.pools.wrecks[1].angular_velocity, first_spin);
    // The seed uses the counter as it was before this destruction: 1 after the first death, raised
    // to 2 by the second.
    const auto seed = ship_debris::destruction_event_seed(4, 1, std::nullopt);
    const auto wreck = ship_debris::wreck_motion(seed, ships[4]->transform, std::nullopt);
    ASSERT_TRUE(wreck);
    EXPECT_EQ(world.pools.wrecks[1].angular_velocity, wreck->angular_velocity);
    const auto selected =
        ship_debris::selected_components(*world.products.ship->manifest().destruction, seed);
    // Indices 3 to 5 belong to wreck slot 1. Each piece flies only if the selection for the
    // recomputed seed has its component's flag set.
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_EQ(world.pools.debris[i].in_use, (*selected)[world.pools.debris[i].component_index]);
}

TEST(ShipHeroDebris, SixteenBusyWrecksDropTheNextDestruction) {
    ShipPools world;
    std::vector<std::size_t> dead;
    // Seventeen deaths against sixteen wreck slots, so the last one, slot 16, finds no room.
    for (std::size_t slot = 0; slot < 17; ++slot)
        dead.push_back(slot);
    auto ships = fleet_with_dead({});
    for (std::size_t slot : dead)
        ships[slot]->vitality.armor = 0.0f;
    ASSERT_TRUE(world.pools.synchronize(world.host, &*world.products.ship, ships, world.plasma));
    for (const auto& slot : world.pools.wreck_slots)
        EXPECT_TRUE(slot.in_use);
    EXPECT_EQ(world.pools.dropped_destructions, 1u);
    // The dropped death still counts as handled, so it is not tried again when a slot frees up,
    // and its destruction counter stays at 0.
    EXPECT_TRUE(world.pools.handled[16]);
    EXPECT_EQ(world.pools.destruction_counters[16], 0u);
}

TEST(ShipHeroDebris, RefusalsOfTheProductAndTheHost) {
    {
        ShipPools world;
        auto ships = fleet_with_dead({2});
        // A missing product is refused while a dead ship is waiting for its debris.
        EXPECT_EQ(world.pools.synchronize(world.host, nullptr, ships, world.plasma).error(),
                  HostPhysicsError::InvalidArgument);
        // Flipping one bit of the stored identity makes the otherwise correct product count as a
        // different one.
        world.pools.product_identity->at(0) ^= 1;
        EXPECT_EQ(
            world.pools.synchronize(world.host, &*world.products.ship, ships, world.plasma).error(),
            HostPhysicsError::InvalidArgument);
    }
    {
        ShipPools world;
        auto ships = fleet_with_dead({2});
        // The odd seed picks all three components, so the pass has to reach body 466, the second
        // of them.
        world.pools.record_destruction({.destruction_seed = 3,
                                        .destruction_impact = std::nullopt,
                                        .weapon = CombatWeapon::Plasma,
                                        .victim_player_id = 2});
        // The second debris body is refused: the wreck and the first body go off again.
        world.host.refuse_body(466, HostPhysicsError::BodyMissing);
        EXPECT_EQ(
            world.pools.synchronize(world.host, &*world.products.ship, ships, world.plasma).error(),
            HostPhysicsError::BodyMissing);
        // A failed spawn must leave the slot and wreck free, or they would stay taken by debris
        // that does not fly.
        EXPECT_FALSE(world.pools.wreck_slots[0].in_use);
        EXPECT_FALSE(world.pools.wrecks[0].in_use);
        std::vector<std::pair<std::uint32_t, bool>> switches;
        for (const auto& call : world.host.calls())
            if (call.call == PhysicsCall::SetActive) switches.emplace_back(call.body, call.active);
        // The refused switch-on of 466 is not in the list, but the clean-up sends it an off as
        // well, after the two bodies that did go on. Body 467 is not reached.
        EXPECT_EQ(switches,
                  (std::vector<std::pair<std::uint32_t, bool>>{
                      {513, true}, {465, true}, {513, false}, {465, false}, {466, false}}));
    }
}

// Puts speed on x and spin on y with a fixed position, so a test can move each rest limit on its
// own.
drav_host_api::PhysicsBodyUpdate update_of(std::uint32_t body, float speed, float spin) {
    auto transform = resting_transform();
    transform.position = *drav_host_api::PhysicsVector3::try_new(1.0f, 2.0f, 3.0f);
    transform.linear_velocity = *drav_host_api::PhysicsVector3::try_new(speed, 0.0f, 0.0f);
    return {*drav_host_api::PhysicsBodyId::try_new(body), transform,
            *drav_host_api::PhysicsVector3::try_new(0.0f, spin, 0.0f)};
}

TEST(ShipHeroDebris, FollowedBodiesTakeUpdatesAndNoteRest) {
    ShipPools world;
    auto ships = fleet_with_dead({0});
    world.pools.record_destruction({.destruction_seed = 1,
                                    .destruction_impact = std::nullopt,
                                    .weapon = CombatWeapon::Plasma,
                                    .victim_player_id = 0});
    ASSERT_TRUE(world.pools.synchronize(world.host, &*world.products.ship, ships, world.plasma));
    // Both rest limits are inclusive: speed 0.35 with spin 0.2 counts as resting. Slightly more of
    // either, 0.351 or 0.2001, clears the flag again, because it describes the last update only.
    EXPECT_TRUE(world.pools.body_updated(update_of(513, 0.35f, 0.2f)));
    EXPECT_EQ(world.pools.wrecks[0].update_state,
              kDebrisFollowed | kDebrisUpdated | kDebrisFreshUpdate | kDebrisLastAtRest);
    EXPECT_EQ(world.pools.wrecks[0].transform.position.z(), 3.0f);
    EXPECT_TRUE(world.pools.body_updated(update_of(513, 0.351f, 0.2f)));
    EXPECT_EQ(world.pools.wrecks[0].update_state,
              kDebrisFollowed | kDebrisUpdated | kDebrisFreshUpdate);
    EXPECT_TRUE(world.pools.body_updated(update_of(513, 0.35f, 0.2001f)));
    EXPECT_EQ(world.pools.wrecks[0].update_state & kDebrisLastAtRest, 0);
    // Not in use: claimed and ignored; outside the ranges: not claimed.
    const auto before = world.pools.wrecks[1].transform;
    EXPECT_TRUE(world.pools.body_updated(update_of(514, 0.0f, 0.0f)));
    EXPECT_EQ(world.pools.wrecks[1].transform, before);
    // The pools claim ids 465 to 528. A false result tells the caller that the update belongs to
    // some other body.
    EXPECT_FALSE(world.pools.body_updated(update_of(429, 0.0f, 0.0f)));
    EXPECT_FALSE(world.pools.body_updated(update_of(529, 0.0f, 0.0f)));
}

TEST(ShipHeroDebris, UpkeepAgesSwitchesOffAndFreesTheSlot) {
    ShipPools world;
    auto ships = fleet_with_dead({0});
    world.pools.record_destruction({.destruction_seed = 1,
                                    .destruction_impact = std::nullopt,
                                    .weapon = CombatWeapon::Plasma,
                                    .victim_player_id = 0});
    ASSERT_TRUE(world.pools.synchronize(world.host, &*world.products.ship, ships, world.plasma));
    world.host.clear_calls();
    // A debris body resting for 12 upkeeps goes off; a moving one stays on until its age limit.
    for (int tick = 1; tick <= 12; ++tick) {
        // Updates have to come before each upkeep, which reads the rest state they leave. Body 465
        // rests and goes off at the twelfth upkeep; 466 keeps moving at 5.
        world.pools.body_updated(update_of(465, 0.0f, 0.0f));
        world.pools.body_updated(update_of(466, 5.0f, 0.0f));
        ASSERT_TRUE(world.pools.upkeep(world.host));
        EXPECT_EQ((world.pools.debris[0].update_state & kDebrisFollowed) != 0, tick < 12) << tick;
    }
    // Switching off zeroes the stored velocity but keeps the piece in use, since it is freed only
    // together with its whole slot.
    EXPECT_EQ(world.pools.debris[0].transform.linear_velocity, zero_vector());
    EXPECT_TRUE(world.pools.debris[0].in_use);
    // Body 466 never rests, so only its age can stop it: it is still followed after upkeep 101 and
    // off after 102.
    for (int tick = 13; tick <= 102; ++tick) {
        world.pools.body_updated(update_of(466, 5.0f, 0.0f));
        ASSERT_TRUE(world.pools.upkeep(world.host));
        EXPECT_EQ((world.pools.debris[1].update_state & kDebrisFollowed) != 0, tick <= 101) << tick;
    }
    // The wreck has no age limit and, never updated, never rests.
    EXPECT_NE(world.pools.wrecks[0].update_state & kDebrisFollowed, 0);
    EXPECT_TRUE(world.pools.wreck_slots[0].in_use);
    // The countdown of 216 drops by one per upkeep. The slot is still taken after upkeep 215 and
    // free after 216, and the wreck and its three pieces go with it.
    for (int tick = 103; tick <= 216; ++tick) {
        ASSERT_TRUE(world.pools.upkeep(world.host));
        EXPECT_EQ(world.pools.wreck_slots[0].in_use, tick < 216) << tick;
    }
    EXPECT_FALSE(world.pools.wrecks[0].in_use);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(world.pools.debris[i].in_use);
    // The wreck was still on when its slot ran out, so switching it off is the last call the host
    // sees.
    const auto calls = world.host.calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[calls.size() - 1].body, 513u);
    EXPECT_FALSE(calls[calls.size() - 1].active);
}

TEST(ShipHeroDebrisInTheWorld, ADestroyedShipThrowsItsWreckAndPiecesDuringTheStep) {
    for (const bool hero_debris : {true, false}) {
        DravRuntime runtime = server_runtime("rift-crucible", 1);
        // Set before the world starts. With the flag off the wreck pool stays empty for the whole
        // run.
        runtime.hero_debris = hero_debris;
        RecordingPhysicsWorld host;
        ASSERT_TRUE(runtime.start_physical_ship_world(host));
        auto& world = *runtime.physical_ship_world;
        auto hook = [] { return RuntimeTickGate::Motion; };
        // One step with everyone alive comes first, so the next step sees the ship change from
        // living to dead.
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, hook));
        // Death and its record are written by hand in place of a real hit.
        world.ships[1]->vitality.armor = 0.0f;
        world.ship_debris.record_destruction({.destruction_seed = 0x51,
                                              .destruction_impact = std::nullopt,
                                              .weapon = CombatWeapon::Ramming,
                                              .victim_player_id = 1});
        host.clear_calls();
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, hook));
        // Collects only switch-ons of bodies from 429 up, which includes the debris ids, so that
        // activity of lower bodies does not disturb the exact list.
        std::vector<std::uint32_t> switched_on;
        for (const auto& call : host.calls())
            if (call.call == PhysicsCall::SetActive && call.active && call.body >= 429)
                switched_on.push_back(call.body);
        if (!hero_debris) {
            EXPECT_TRUE(switched_on.empty());
            EXPECT_TRUE(world.ship_debris.wrecks.empty());
            continue;
        }
        // An odd seed: the wreck and all three pieces.
        EXPECT_EQ(switched_on, (std::vector<std::uint32_t>{513, 465, 466, 467}));
        EXPECT_TRUE(world.ship_debris.wreck_slots[0].in_use);
        EXPECT_EQ(world.ship_debris.wreck_slots[0].player, 1);
        EXPECT_TRUE(world.ship_debris.handled[1]);
        // Later steps spawn nothing more for the same death.
        host.clear_calls();
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, hook));
        EXPECT_FALSE(world.ship_debris.wreck_slots[1].in_use);
        // Two steps have run since the death, but the slot has aged only once: 216 - 1 = 215.
        EXPECT_EQ(world.ship_debris.wreck_slots[0].countdown, 215);
    }
}

}  // namespace

}  // namespace physical_ship_debris_test

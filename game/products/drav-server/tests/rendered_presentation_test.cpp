// The hosting player's presentation state: ships from the runtime, and the debris walk over
// hand-made pool records.

#include "drav_server/rendered/authority.h"

#include "rendered_fixture.h"

#include <gtest/gtest.h>

namespace rendered_presentation_test {

namespace {

using namespace drav_rendered_test;
using Kind = drav_server::RenderedServerAuthorityError::Kind;

// Checks how runtime records become the state that the hosting player's view reads. The debris
// tests fill pools by hand and walk them, and a body shows up only if it is in use and its pool
// entry still describes it. The ship tests convert single replication records through
// rendered_ship_state and look up an owner by player. The last test takes both results from a
// prepared authority, then changes its local seat to reach the two owner errors.
drav_host_api::PhysicsBodyId body_id(std::uint32_t value) {
    return *drav_host_api::PhysicsBodyId::try_new(value);
}

drav_host_api::PhysicsVector3 zero() {
    return *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f);
}

// Socket, product and variant are parameters because they tie a body to its pool entry. The
// component index is fixed at 7 so that the test can see it carried into the output.
drav_runtime::PhysicalTowerHeroDebrisBody tower_body(std::uint32_t id, std::uint32_t socket,
                                                     std::uint32_t product, std::uint8_t variant) {
    return {.in_use = 1,
            .socket_index = socket,
            .body = body_id(id),
            .product_index = product,
            .component_index = 7,
            .transform = drav_runtime::resting_transform(),
            .angular_velocity = zero(),
            .variant = variant};
}

// Group 5 is the one the test's pool entry holds, so only the deployable id decides whether a body
// still belongs to it. Weapon kind 2 and the component come out together as the record's
// descriptors.
drav_runtime::PhysicalDeployableHeroDebrisBody deployable_body(std::uint32_t id,
                                                               std::uint64_t deployable,
                                                               std::uint8_t component) {
    return {.in_use = 1,
            .deployable_id = deployable,
            .transform = drav_runtime::resting_transform(),
            .body = body_id(id),
            .angular_velocity = zero(),
            .weapon_kind = 2,
            .component = component,
            .group = 5};
}

// The slot and player together tie a piece to its wreck slot: the slot must be in use and still
// belong to the same player.
drav_runtime::PhysicalShipDebrisBody ship_debris(std::uint32_t id, std::uint8_t slot,
                                                 std::uint8_t player, std::uint8_t piece) {
    return {.transform = drav_runtime::resting_transform(),
            .angular_velocity = zero(),
            .body = body_id(id),
            .component_index = piece,
            .wreck_slot = slot,
            .in_use = true,
            .player = player};
}

drav_runtime::PhysicalShipWreckBody wreck(std::uint32_t id, std::uint8_t slot,
                                          std::uint8_t player) {
    return {.transform = drav_runtime::resting_transform(),
            .angular_velocity = zero(),
            .body = body_id(id),
            .wreck_index = slot,
            .in_use = true,
            .player = player};
}

// The pools start out disabled, and a test fills in just the ones it needs.
struct Pools {
    drav_runtime::PhysicalTowerHeroDebris towers =
        drav_runtime::PhysicalTowerHeroDebris::disabled();
    drav_runtime::PhysicalDeployableHeroDebris deployables =
        drav_runtime::PhysicalDeployableHeroDebris::disabled();
    drav_runtime::PhysicalShipHeroDebris ships = drav_runtime::PhysicalShipHeroDebris::disabled();

    // Every call starts from an empty state, so walking the same pools twice does not add records
    // up. On failure the caller gets the error alone and the partly filled state is dropped.
    std::expected<RenderedWorldPresentationState, drav_server::RenderedServerAuthorityError> walk()
        const {
        RenderedWorldPresentationState state;
        if (auto walked = walk_hero_debris(towers, deployables, ships, state); !walked)
            return std::unexpected(walked.error());
        return state;
    }
};

TEST(RenderedPresentation, ReusedAndFreedDestructionSlotsHideTheirBodies) {
    Pools p;
    p.towers.entries[0] = {1, 4, 2, 90, 1};  // product 4, socket 2, variant 1
    p.towers.entries[1] = {0, 5, 3, 80, 0};  // freed
    // Body 300 matches entry 0. Body 301 has variant 0 where the entry has 1, body 302 belongs to
    // the freed entry 1, and body 303 matches but is itself marked unused below.
    p.towers.bodies = {tower_body(300, 2, 4, 1), tower_body(301, 2, 4, 0), tower_body(302, 3, 5, 0),
                       tower_body(303, 2, 4, 1)};
    p.towers.bodies[3].in_use = 0;

    // In use, deployable 77, slot value 40, group 5.
    p.deployables.entries[0] = {1, 77, 40, 5};
    // The third body's group was taken by another deployable since.
    p.deployables.bodies = {deployable_body(529, 77, 0), deployable_body(530, 77, 1),
                            deployable_body(531, 78, 2)};

    // Slot value 33, owned by player 6 and in use. Slot 4 below keeps its old owner 9 but is free,
    // so a matching player alone is not enough.
    p.ships.wreck_slots[3] = {33, 6, true};
    p.ships.wreck_slots[4] = {10, 9, false};
    // Shown; slot reused by player 7; slot freed; slot index past the last.
    p.ships.debris = {ship_debris(465, 3, 6, 0), ship_debris(466, 3, 7, 1),
                      ship_debris(467, 4, 9, 2), ship_debris(468, 16, 6, 0)};
    // Both wrecks name slot 3, but it belongs to player 6, so the wreck of player 8 stays hidden.
    p.ships.wrecks = {wreck(516, 3, 6), wreck(517, 3, 8)};

    const auto state = p.walk();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->tower_hero_debris().size(), 1u);
    EXPECT_EQ(state->tower_hero_debris()[0].body, 300u);
    // The slot value comes from the pool entry, not from the body: 90 here, and likewise 40 and 33
    // below.
    EXPECT_EQ(state->tower_hero_debris()[0].slot_value, 90u);
    EXPECT_EQ(state->tower_hero_debris()[0].component, 7u);
    ASSERT_EQ(state->deployable_hero_debris().size(), 2u);
    EXPECT_EQ(state->deployable_hero_debris()[1].body, 530u);
    // Weapon kind first, then component: 2 and 1 for body 530.
    EXPECT_EQ(state->deployable_hero_debris()[1].descriptors, (std::array<std::uint8_t, 2>{2, 1}));
    EXPECT_EQ(state->deployable_hero_debris()[1].slot_value, 40u);
    ASSERT_EQ(state->ship_hero_debris().size(), 1u);
    EXPECT_EQ(state->ship_hero_debris()[0].body, 465u);
    EXPECT_EQ(state->ship_hero_debris()[0].slot_value, 33u);
    ASSERT_EQ(state->ship_wrecks().size(), 1u);
    EXPECT_EQ(state->ship_wrecks()[0].body, 516u);
    EXPECT_EQ(state->ship_wrecks()[0].present, 1u);
    // Slots past a count keep the default record: the w-first identity rotation.
    EXPECT_EQ(state->wreck_records[1].motion.rotation,
              (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(RenderedPresentation, AThirteenthVisibleTowerBodyFailsTheWholeQuery) {
    Pools p;
    p.towers.entries[0] = {1, 4, 2, 90, 1};
    // Twelve bodies may share one entry, and all of them are shown. This is the most that the walk
    // accepts.
    for (std::uint32_t i = 0; i < 12; ++i)
        p.towers.bodies.push_back(tower_body(300 + i, 2, 4, 1));
    ASSERT_TRUE(p.walk());
    EXPECT_EQ(p.walk()->tower_hero_debris().size(), 12u);
    // One body more turns the whole walk into an error. It does not return a list cut off at
    // twelve.
    p.towers.bodies.push_back(tower_body(312, 2, 4, 1));
    const auto state = p.walk();
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind(), Kind::EventCapacity);
}

TEST(RenderedPresentation, NetEnergyRows) {
    // Net energy is a percentage of capacity after the reserve is taken off: 75 less 25 out of 100
    // gives 50. A reserve above the energy gives 0; subtracting 50 from 40 directly in unsigned
    // arithmetic would wrap to a huge number. Results stop at 100, as with 900 of 400, and a
    // capacity of 0 also gives 100 here instead of a division by zero.
    const struct {
        std::uint32_t energy, reserved, capacity;
        float expected;
    } rows[] = {
        {50, 50, 100, 0.0f}, {40, 50, 100, 0.0f},   {75, 25, 100, 50.0f},
        {3, 1, 0, 100.0f},   {900, 0, 400, 100.0f}, {1, 0, 3, 100.0f / 3.0f},
    };
    for (const auto& row : rows) {
        drav_runtime::RuntimeShipReplicationRecord ship;
        ship.energy = row.energy;
        ship.reserved_energy = row.reserved;
        ship.energy_capacity = row.capacity;
        EXPECT_EQ(rendered_ship_state(ship).net_energy, row.expected)
            << row.energy << " " << row.reserved << " " << row.capacity;
    }
    drav_runtime::RuntimeShipReplicationRecord ship;
    // Tick 0 stands for no input acknowledged yet, so the optional stays empty. Any reader must
    // therefore check it before use.
    ship.last_input_tick = 0;
    EXPECT_FALSE(rendered_ship_state(ship).acknowledged_input_tick);
    ship.last_input_tick = 9;
    EXPECT_EQ(rendered_ship_state(ship).acknowledged_input_tick, 9u);
    EXPECT_EQ(rendered_ship_state(ship).status_flags[1], 1u);
}

// The hosting player's presentation reads the same ship states a remote client decodes from the
// mechanical state: the materialization clock (without it every hull is drawn as if it had just
// begun to materialize), the beam's target and flags, boost, the queued materialization and the
// primary weapon mode.
TEST(RenderedPresentation, AShipCarriesItsMaterializationClockBeamAndFlags) {
    drav_runtime::RuntimeShipReplicationRecord ship;
    ship.materialization_ticks = 420;
    ship.beam_count = 7;
    ship.beam_active = true;
    ship.beam_starved = false;
    ship.boost_active = true;
    ship.materialization_queued = false;
    ship.primary_weapon_mode = true;
    auto state = rendered_ship_state(ship);
    // The clock travels in index, and the beam's target, held in beam_count, becomes
    // player_reference with its flag set to 1.
    EXPECT_EQ(state.index, 420u);
    EXPECT_EQ(state.player_reference_flag, 1u);
    EXPECT_EQ(state.player_reference, 7u);
    // Beam active, then beam starved.
    EXPECT_EQ(state.flags, (std::array<std::uint8_t, 2>{1, 0}));
    // Boost, a value that is 1 in both cases of this test, queued materialization, then primary
    // weapon mode.
    EXPECT_EQ(state.status_flags, (std::array<std::uint8_t, 4>{1, 1, 0, 1}));

    // Resetting the record clears the first case, so the second sets just the flags that were
    // false before and shows that no two of them are swapped.
    ship = {};
    ship.beam_starved = true;
    ship.materialization_queued = true;
    state = rendered_ship_state(ship);
    EXPECT_EQ(state.index, 0u);
    EXPECT_EQ(state.player_reference_flag, 0u);
    EXPECT_EQ(state.flags, (std::array<std::uint8_t, 2>{0, 1}));
    EXPECT_EQ(state.status_flags, (std::array<std::uint8_t, 4>{0, 1, 1, 0}));
    // A beam target beyond the 24 player slots refers to no player.
    ship.beam_count = 24;
    EXPECT_EQ(rendered_ship_state(ship).player_reference_flag, 0u);
}

TEST(RenderedPresentation, TheMaterializationTicksAreCarriedOver) {
    // Values on both sides of 300 come through unchanged, so the conversion must not cap or
    // rescale the clock there.
    for (const std::uint16_t ticks : {0, 1, 299, 300}) {
        drav_runtime::RuntimeShipReplicationRecord ship;
        ship.materialization_ticks = ticks;
        EXPECT_EQ(rendered_ship_state(ship).index, ticks);
    }
}

TEST(RenderedPresentation, TheOwnersShipIsTheFirstThatCarriesItsPlayer) {
    std::array<RenderedShipState, 3> ships{};
    ships[0].player = drav_gameplay::PlayerId{1};
    ships[1].player = drav_gameplay::PlayerId{4};
    ships[1].shield = 10.0f;
    ships[2].player = drav_gameplay::PlayerId{4};
    ships[2].shield = 20.0f;
    // The result points into the caller's array, which is why it is compared by address, and it
    // must not outlive that array. Ships 1 and 2 both carry player 4, and the earlier one wins.
    const auto* owner = first_ship_of(ships, drav_gameplay::PlayerId{4});
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner, &ships[1]);
    EXPECT_EQ(first_ship_of(ships, drav_gameplay::PlayerId{7}), nullptr);
}

TEST(RenderedPresentation, TheAuthoritysShipsAndTheOwnersShip) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    const auto state = authority->world_presentation_state();
    ASSERT_TRUE(state);
    // A freshly prepared match already has its four ships, but no tower debris or wrecks.
    EXPECT_EQ(state->ships().size(), 4u);
    EXPECT_TRUE(state->tower_hero_debris().empty());
    EXPECT_TRUE(state->ship_wrecks().empty());
    const auto owner = authority->owner_presentation_state();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->player, drav_gameplay::PlayerId{0});
    // A seat whose identity no ship carries.
    authority->lan_server.local_peer->player = drav_gameplay::PlayerId{20};
    EXPECT_EQ(authority->owner_presentation_state().error().kind(), Kind::MissingShip);
    // With no local peer there is no player to look up, which is reported as a different kind from
    // a player without a ship.
    authority->lan_server.local_peer.reset();
    EXPECT_EQ(authority->owner_presentation_state().error().kind(), Kind::Trusted);
    authority->shutdown(h.host);
}

}  // namespace

}  // namespace rendered_presentation_test

// Rams between ships and contacts with static bodies: push-out, damage under cooldowns and
// immunity, wall telemetry and cues, and the low-ledge step-up, on a small hand-made arena.

#include <gtest/gtest.h>

#include <limits>

#include "drav_runtime/physical_ship_contacts.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "tiny_arena.h"

namespace drav_runtime {
namespace physical_ship_contacts_test {

namespace {

using drav_host_api::PhysicsTransform;
using drav_host_api::PhysicsVector3;
using physical_ship_contacts::StaticContact;

// Dereferences the result of try_new unchecked, so pass only components that PhysicsVector3
// accepts.
PhysicsVector3 vec(float x, float y, float z) {
    return *PhysicsVector3::try_new(x, y, z);
}

using drav_runtime_test::tiny_arena;

// c is the centre and h the half extents, in whole units: centre y -1 with half height 1 puts a
// top at 0.
arena_data::ArenaCollisionBox box(std::string id, std::array<int, 3> c, std::array<int, 3> h,
                                  std::uint32_t categories) {
    return drav_runtime_test::arena_box(std::move(id), c, h, categories);
}

// Two ships of a one-per-team match, flown and past their immunity.
struct Fixture {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    Fixture() {
        // Keeps debris of destroyed ships out of these tests, which look at contacts alone.
        runtime.hero_debris = false;
        drav_runtime_test::stage_ship_records(runtime);
        for (auto& ship : ships()) {
            // No ticks run in these tests, so the state a ship would reach by flying is written by
            // hand. A leftover immunity above zero would suppress the ram damage that the tests
            // expect.
            ship->materialization_elapsed_ticks = 300;
            ship->ramming_immunity_remaining = 0.0f;
            ship->active = true;
        }
    }
    physical_ship_contacts::ShipSlots& ships() { return runtime.physical_ship_world->ships; }
    PhysicalPlayerShip& ship(std::size_t s) { return *ships()[s]; }
    // Replaces the whole transform: orientation becomes identity and vertical speed zero, so a
    // test that needs vertical motion sets linear_velocity afterwards. Vitality and cooldowns are
    // left alone and carry over between hits.
    void place(std::size_t s, float x, float y, float z, float vx, float vz) {
        ship(s).transform = PhysicsTransform{
            vec(x, y, z), drav_host_api::PhysicsOrientation::identity(), vec(vx, 0.0f, vz)};
    }
    drav_simulation::power_grid::PowerGridMatch& match() { return *runtime.power_grid_match; }
};

// The match puts the two ships on different teams, so ship 1 is moved to ship 0's team first. The
// normal points from the second ship to the first, and each takes half of the 0.5 separation: 10 -
// 0.25 = 9.75 and 12 + 0.25 = 12.25.
TEST(RamPair, SameTeamIsPushedApartWithoutDamage) {
    Fixture f;
    f.ship(1).team = f.ship(0).team;
    f.place(0, 10, 5, 0, 40, 0);
    f.place(1, 12, 5, 0, -40, 0);
    ASSERT_TRUE(
        physical_ship_contacts::resolve_ram_pair(f.ships(), 0, 1, {-1, 0, 0}, 0.5f, f.match()));
    EXPECT_EQ(f.ship(0).transform.position.x(), 9.75f);
    EXPECT_EQ(f.ship(1).transform.position.x(), 12.25f);
    EXPECT_LE(f.ship(0).transform.linear_velocity.x(), 0.0f);  // turned away
    EXPECT_EQ(f.ship(0).vitality, (drav_simulation::ShipVitalityState{100.0f, 100.0f}));
    EXPECT_EQ(f.ship(1).vitality, (drav_simulation::ShipVitalityState{100.0f, 100.0f}));
    // A friendly ram starts no cooldown and raises no impact sequence, yet the moved ship is still
    // marked dirty.
    EXPECT_EQ(f.ship(0).ram_damage_cooldowns[1], 0);
    EXPECT_EQ(f.ship(0).collision_impact_sequence, 0u);
    EXPECT_TRUE(f.ship(0).native_dirty);
}

TEST(RamPair, DamageObeysTheOrderedPairCooldownAndImmunity) {
    Fixture f;
    ASSERT_NE(f.ship(0).team, f.ship(1).team);
    // Puts both ships back on a head-on course before each ram, because the previous one changed
    // their positions and speeds. Ship i is on the low x side whichever index it has, so the
    // normal -x still points from j to i.
    const auto ram = [&](std::size_t i, std::size_t j) {
        f.place(i, 10, 5, 0, 60, 0);
        f.place(j, 12, 5, 0, -60, 0);
        return physical_ship_contacts::resolve_ram_pair(f.ships(), i, j, {-1, 0, 0}, 0.1f,
                                                        f.match());
    };
    ASSERT_TRUE(ram(0, 1));
    const auto after_first = f.ship(0).vitality;
    EXPECT_LT(after_first.shield, 100.0f);
    // Only the entry of the first ship against the second starts; the opposite entry stays at 0,
    // which is what lets the reversed ram below do damage.
    EXPECT_EQ(f.ship(0).ram_damage_cooldowns[1], 39);
    EXPECT_EQ(f.ship(1).ram_damage_cooldowns[0], 0);
    EXPECT_EQ(f.ship(0).collision_impact_sequence, 1u);
    // Again in the same order: suppressed by the cooldown.
    ASSERT_TRUE(ram(0, 1));
    EXPECT_EQ(f.ship(0).vitality, after_first);
    // The reverse order keeps its own cooldown.
    ASSERT_TRUE(ram(1, 0));
    // Ship 0 is the second ship of this call and still loses shield, so one ram hurts both
    // partners.
    EXPECT_LT(f.ship(0).vitality.shield, after_first.shield);
    EXPECT_EQ(f.ship(1).ram_damage_cooldowns[0], 39);
    // Immunity on either side damages neither.
    f.ship(0).ram_damage_cooldowns.fill(0);
    // With both tables cleared, immunity is the only thing left that can stop the damage.
    f.ship(1).ram_damage_cooldowns.fill(0);
    // The immune ship is 1, but the check is on ship 0: a ship is spared by its partner's immunity
    // too.
    f.ship(1).ramming_immunity_remaining = 0.5f;
    const auto before = f.ship(0).vitality;
    ASSERT_TRUE(ram(0, 1));
    EXPECT_EQ(f.ship(0).vitality, before);
}

TEST(RamPair, NegativeSeparationMovesNothingAndVerticalNormalsOnlyStopVerticalMotion) {
    Fixture f;
    f.place(0, 10, 5, 0, 20, 0);
    f.place(1, 12, 5, 0, -20, 0);
    ASSERT_TRUE(
        physical_ship_contacts::resolve_ram_pair(f.ships(), 0, 1, {-1, 0, 0}, -3.0f, f.match()));
    EXPECT_EQ(f.ship(0).transform.position.x(), 10.0f);
    EXPECT_EQ(f.ship(1).transform.position.x(), 12.0f);

    // With normal +y, ship 0 counts as the upper one. Falling at -4 takes it into ship 1, so its y
    // speed becomes 0 while x and z stay; ship 1 falls away from ship 0 at the same -4 and keeps
    // it.
    f.ship(0).transform.linear_velocity = vec(3, -4, 1);
    f.ship(1).transform.linear_velocity = vec(2, -4, 0);
    ASSERT_TRUE(
        physical_ship_contacts::resolve_ram_pair(f.ships(), 0, 1, {0, 1, 0}, 0.0f, f.match()));
    EXPECT_EQ(f.ship(0).transform.linear_velocity, vec(3, 0, 1));  // moving into the other
    EXPECT_EQ(f.ship(1).transform.linear_velocity, vec(2, -4, 0));
}

// The sequence stays within 31 bits and skips 0, the value of a ship without impacts. An input
// above the limit, such as 0xFFFFFFFF, also restarts at 1.
TEST(ImpactSequence, WrapsToOne) {
    EXPECT_EQ(physical_ship_contacts::next_impact_sequence(0), 1u);
    EXPECT_EQ(physical_ship_contacts::next_impact_sequence(2'147'483'646u), 2'147'483'647u);
    EXPECT_EQ(physical_ship_contacts::next_impact_sequence(2'147'483'647u), 1u);
    EXPECT_EQ(physical_ship_contacts::next_impact_sequence(0xFFFFFFFFu), 1u);
}

// Adds a floor and a wall to the two ships. The arena must be declared before scratch, which is
// built from it. The wall's half height is ledge_top / 2 in whole numbers, so ledge_top must be
// even: 7 would give a top of 6.
struct StaticFixture : Fixture {
    arena_data::PreparedArenaData arena;
    PhysicalArenaBodies bodies;
    arena_data::ArenaCollisionQueryScratch scratch;
    std::array<StaticWallImpactTelemetry, kShipSlots> telemetry{};

    // A floor with its top at 0 and a wall box (body 49) along x = 60..70 whose top is `ledge`.
    explicit StaticFixture(int ledge_top, std::uint32_t wall_categories = 0x04)
        : arena(tiny_arena({box("floor", {64, -1, 64}, {64, 1, 64}, 0x01),
                            box("wall", {65, ledge_top / 2, 64}, {5, ledge_top / 2, 64},
                                wall_categories | 0x01)})),
          scratch(*arena_data::ArenaCollisionQueryScratch::try_for(arena)) {
        // Ties body 49 to the second box, the wall; hits on it are expected to report collision
        // index 1 and chunk 0.
        bodies.bodies = {PhysicalArenaCollisionBody{49, 0, {1}, 1}};
        // Both ids start right after 49, which keeps the wall below the strategic bodies.
        bodies.first_strategic_body_id = 50;
        bodies.next_body_id = 50;
    }
    physical_ship_contacts::StaticContactContext context() {
        return {ships(), telemetry, arena, bodies, scratch, match()};
    }
    // Resets the ship to just left of the wall face at x = 60, flying straight at it, so speed
    // equals the inward speed. Shield, cooldowns and telemetry are not reset and add up over
    // calls.
    std::expected<void, PhysicalShipWorldUpdateError> hit_wall(float speed,
                                                               std::uint32_t body = 49) {
        place(0, 58.5f, 6.0f, 50.0f, speed, 0.0f);
        auto ctx = context();
        return physical_ship_contacts::resolve_static_collision(
            ctx, 0, body, StaticContact{-0.1f, {60.0f, 2.0f, 50.0f}, {-1.0f, 0.0f, 0.0f}});
    }
};

TEST(StaticContacts, WallDamageThresholdCapAndCooldown) {
    StaticFixture f(20);  // too high to step onto
    ASSERT_TRUE(f.hit_wall(35.0f));
    EXPECT_EQ(f.ship(0).vitality.shield, 100.0f);
    EXPECT_EQ(f.ship(0).static_damage_cooldown_remaining, 0.0f);
    EXPECT_EQ(f.telemetry[0].damage_event_count, 0u);
    // The impact is counted although 35 is too slow to damage.
    EXPECT_EQ(f.telemetry[0].static_wall_impact_count, 1u);
    EXPECT_EQ(f.telemetry[0].last_collision_index, 1u);
    EXPECT_EQ(f.telemetry[0].last_map_chunk_index, 0u);
    EXPECT_EQ(f.telemetry[0].maximum_inward_speed, 35.0f);
    // Pushed out by |S| + 0.02 and bounced.
    EXPECT_EQ(f.ship(0).transform.position.x(), 58.5f - 0.12f);
    EXPECT_LE(f.ship(0).transform.linear_velocity.x(), 0.0f);

    // 95 already reaches the cap of 6, since 200 gives no more further down. Nothing counts the
    // 0.4 cooldown down here, so the next hit is suppressed until the test zeroes it.
    ASSERT_TRUE(f.hit_wall(95.0f));
    EXPECT_EQ(f.telemetry[0].total_damage, 6.0f);
    EXPECT_EQ(f.ship(0).vitality.shield, 94.0f);
    EXPECT_EQ(f.ship(0).static_damage_cooldown_remaining, 0.4f);
    EXPECT_EQ(f.ship(0).collision_impact_sequence, 1u);
    ASSERT_TRUE(f.hit_wall(200.0f));
    EXPECT_EQ(f.telemetry[0].cooldown_suppressed_damage_count, 1u);
    EXPECT_EQ(f.ship(0).vitality.shield, 94.0f);
    f.ship(0).static_damage_cooldown_remaining = 0.0f;
    ASSERT_TRUE(f.hit_wall(200.0f));
    EXPECT_EQ(f.telemetry[0].total_damage, 12.0f);  // capped at 6 per hit
}

TEST(StaticContacts, CuesFromEighteenWithTheirCooldown) {
    StaticFixture f(20);
    ASSERT_TRUE(f.hit_wall(17.9f));
    EXPECT_EQ(f.telemetry[0].cue_event_count, 0u);
    ASSERT_TRUE(f.hit_wall(18.0f));
    EXPECT_EQ(f.telemetry[0].cue_event_count, 1u);
    EXPECT_EQ(f.telemetry[0].last_cue_inward_speed, 18.0f);
    EXPECT_EQ(f.ship(0).impact_cue_cooldown, 0.18f);
    ASSERT_TRUE(f.hit_wall(30.0f));
    EXPECT_EQ(f.telemetry[0].cue_event_count, 1u);
    EXPECT_EQ(f.telemetry[0].cue_cooldown_suppression_count, 1u);
}

TEST(StaticContacts, ShieldBodiesAndAbsentOrTinyContactsAreIgnored) {
    StaticFixture f(20);
    // Bodies 25 and 26 are skipped even at 90, a speed well above what damages on body 49.
    for (const std::uint32_t shield : {25u, 26u}) {
        ASSERT_TRUE(f.hit_wall(90.0f, shield));
    }
    auto ctx = f.context();
    ASSERT_TRUE(physical_ship_contacts::resolve_static_collision(ctx, 0, 49, std::nullopt));
    ASSERT_TRUE(physical_ship_contacts::resolve_static_collision(
        ctx, 0, 49, StaticContact{-0.1f, {60, 2, 50}, {0.00005f, 0, 0}}));
    // Comparing the whole record shows that ignored contacts are not even counted as impacts. The
    // 0.00005 normal is too short to give a direction.
    EXPECT_EQ(f.telemetry[0], StaticWallImpactTelemetry{});
    EXPECT_EQ(f.ship(0).transform.position.x(), 58.5f);
}

// The ship flies at y 6 in each case. Tops of 6 and 12 are stepped onto and 14 is not, while
// category 0x08 turns even the low box of 6 into a wall.
TEST(StaticContacts, LowLedgesAreSteppedOntoHighOnesAndMarkedBoxesAreWalls) {
    struct Case {
        int ledge;
        std::uint32_t categories;
        bool stepped;
    };
    for (const Case c :
         {Case{6, 0x04, true}, Case{12, 0x04, true}, Case{14, 0x04, false}, Case{6, 0x08, false}}) {
        StaticFixture f(c.ledge, c.categories);
        ASSERT_TRUE(f.hit_wall(60.0f)) << c.ledge;
        if (c.stepped) {
            // Stepping up lifts the ship at least 3.27 above the ledge, so a top of 6 needs y of
            // 9.27 or more. It replaces the push-out: x, shield and telemetry stay untouched.
            EXPECT_GE(f.ship(0).transform.position.y(), static_cast<float>(c.ledge) + 3.27f)
                << c.ledge;
            EXPECT_EQ(f.ship(0).transform.position.x(), 58.5f);
            EXPECT_EQ(f.telemetry[0], StaticWallImpactTelemetry{});
            EXPECT_EQ(f.ship(0).vitality.shield, 100.0f);
        } else {
            EXPECT_EQ(f.ship(0).transform.position.y(), 6.0f) << c.ledge;
            EXPECT_EQ(f.telemetry[0].static_wall_impact_count, 1u) << c.ledge;
            EXPECT_LT(f.ship(0).vitality.shield, 100.0f);
        }
    }
}

// The normal has length 2 on purpose. It must be normalized before the push of 0.3 + 0.02, giving
// 0.5 + 0.32 = 0.82; used as it stands it would lift the ship to 1.14.
TEST(StaticContacts, FloorContactsOnlyStopDownwardMotion) {
    StaticFixture f(20);
    f.place(0, 30.0f, 0.5f, 30.0f, 7.0f, 3.0f);
    f.ship(0).transform.linear_velocity = vec(7, -5, 3);
    auto ctx = f.context();
    ASSERT_TRUE(physical_ship_contacts::resolve_static_collision(
        ctx, 0, 49, StaticContact{-0.3f, {30, 0, 30}, {0, 2, 0}}));
    EXPECT_EQ(f.ship(0).transform.linear_velocity, vec(7, 0, 3));
    EXPECT_FLOAT_EQ(f.ship(0).transform.position.y(), 0.82f);
}

}  // namespace
}  // namespace physical_ship_contacts_test
}  // namespace drav_runtime

/*
 * Checks how eliminations are scored, journalled and turned into destruction data. Most tests
 * drive a fresh world through record_elimination, then read back the returned event, the player
 * tallies and the journal, which must agree with each other. The remaining tests feed the impact
 * conversion with rounding, saturation and non-finite cases, and compare the destruction seed with
 * a Python reference over generated inputs. Tallies and the journal sequence change together or
 * not at all, so the failure cases look at both.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "drav_runtime/combat_world.h"
#include "drav_test/python.h"

namespace drav_runtime {
namespace combat_world_test {

namespace {

using drav_gameplay::PlayerId;
using drav_gameplay::Team;
using Relation = CombatEliminationRelation;

TEST(CombatWorld, RelationsAndPenalties) {
    // One elimination and the tallies expected afterwards for both players. When attacker and
    // victim are the same player, both expectations describe the same record and must be equal.
    struct Row {
        std::uint8_t attacker;
        std::optional<Team> attacker_team;
        std::uint8_t victim;
        Team victim_team;
        CombatWeapon weapon;
        Relation relation;
        CombatPlayerTally attacker_after;
        CombatPlayerTally victim_after;
    };
    // An enemy elimination raises the attacker's first count and a team one the third. The fifth
    // count rises by 5 for a team elimination with KineticRocket or EmpRocket, but stays 0 with
    // Plasma. The victim's second count goes up in all rows, and a self-inflicted death also
    // raises the fourth.
    const Row rows[] = {
        {1,
         Team::B,
         2,
         Team::A,
         CombatWeapon::Plasma,
         Relation::Enemy,
         {1, 0, 0, 0, 0},
         {0, 1, 0, 0, 0}},
        {1,
         Team::A,
         2,
         Team::A,
         CombatWeapon::Plasma,
         Relation::Team,
         {0, 0, 1, 0, 0},
         {0, 1, 0, 0, 0}},
        {1,
         Team::A,
         2,
         Team::A,
         CombatWeapon::KineticRocket,
         Relation::Team,
         {0, 0, 1, 0, 5},
         {0, 1, 0, 0, 0}},
        {1,
         Team::A,
         2,
         Team::A,
         CombatWeapon::EmpRocket,
         Relation::Team,
         {0, 0, 1, 0, 5},
         {0, 1, 0, 0, 0}},
        // Self whatever the teams say.
        {2,
         Team::B,
         2,
         Team::A,
         CombatWeapon::Explosion,
         Relation::SelfInflicted,
         {0, 1, 0, 1, 0},
         {0, 1, 0, 1, 0}},
        {1,
         std::nullopt,
         2,
         Team::A,
         CombatWeapon::Ramming,
         Relation::Unattributed,
         {0, 0, 0, 0, 0},
         {0, 1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        // A new world for each row keeps the tallies starting at zero and makes the event sequence
        // 1 every time.
        auto world = AuthoritativeCombatWorld::new_world(4);
        const auto event =
            world.record_elimination(77, row.weapon, PlayerId{row.attacker}, row.attacker_team,
                                     PlayerId{row.victim}, row.victim_team, std::nullopt);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->relation, row.relation);
        EXPECT_EQ(event->event_sequence, 1u);
        EXPECT_EQ(event->server_tick, 77u);
        // In the unattributed row an attacker id is passed but no team, and the event must then
        // carry no attacker at all.
        EXPECT_EQ(event->attacker_player_id.has_value(), row.relation != Relation::Unattributed);
        EXPECT_EQ(*world.player(PlayerId{row.attacker}), row.attacker_after);
        EXPECT_EQ(*world.player(PlayerId{row.victim}), row.victim_after);
        EXPECT_EQ(world.eliminations.latest(), *event);
    }
}

TEST(CombatWorld, FailuresChangeNothing) {
    // Two players means ids 0 and 1, so victim 2 below and attacker 5 after it are both missing.
    auto world = AuthoritativeCombatWorld::new_world(2);
    EXPECT_EQ(world
                  .record_elimination(1, CombatWeapon::Plasma, PlayerId{0}, Team::A, PlayerId{2},
                                      Team::B, std::nullopt)
                  .error()
                  .kind,
              CombatWorldError::Kind::MissingPlayer);
    EXPECT_EQ(world
                  .record_elimination(1, CombatWeapon::Plasma, PlayerId{5}, Team::A, PlayerId{1},
                                      Team::B, std::nullopt)
                  .error()
                  .kind,
              CombatWorldError::Kind::MissingPlayer);

    // The attacker's count is already at its maximum, so one more enemy elimination cannot be
    // stored. The victim's death must not be kept either, or the two tallies would disagree.
    world.players[0]->eliminations = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(world
                  .record_elimination(1, CombatWeapon::Plasma, PlayerId{0}, Team::A, PlayerId{1},
                                      Team::B, std::nullopt)
                  .error()
                  .kind,
              CombatWorldError::Kind::PlayerCounterOverflow);
    EXPECT_EQ(world.players[1]->deaths, 0u);  // the victim's count was not kept
    // Three failed calls have used up no sequence number: the next event would still be the first.
    EXPECT_EQ(world.eliminations.next_sequence(), 1u);

    // Back to 0, so that the player counter no longer fails and the journal is what stops the next
    // call.
    world.players[0]->eliminations = 0;
    // A journal that starts at the largest 64-bit sequence has no number left to move on to.
    world.eliminations =
        CombatEliminationJournal::starting_at(std::numeric_limits<std::uint64_t>::max());
    const auto overflow = world.record_elimination(1, CombatWeapon::Plasma, PlayerId{0}, Team::A,
                                                   PlayerId{1}, Team::B, std::nullopt);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(message(overflow.error()), "combat elimination timeline overflowed");
    EXPECT_EQ(world.players[1]->deaths, 0u);
}

TEST(CombatWorld, The65thEliminationOverwritesEntryZero) {
    auto world = AuthoritativeCombatWorld::new_world(2);
    for (int i = 0; i < 65; ++i) {
        ASSERT_TRUE(world.record_elimination(i, CombatWeapon::Plasma, PlayerId{0}, Team::A,
                                             PlayerId{1}, Team::B, std::nullopt));
    }
    // Sequences start at 1, so with 64 entries number 65 lands at (65 - 1) % 64 = 0, where number
    // 1 used to be.
    EXPECT_EQ(world.eliminations.entries()[0].event_sequence, 65u);
    // Looking up an overwritten sequence finds nothing, rather than the newer event now in its
    // place.
    EXPECT_FALSE(world.eliminations.lookup(1));
    // The tallies do not depend on the journal: they count all 65 deaths although one event is
    // gone.
    EXPECT_EQ(world.players[1]->deaths, 65u);
}

TEST(CombatDestructionImpact, FromMotion) {
    // Speeds are rounded to whole centimetres per second, and a result of 0 gives no impact: 0.004
    // becomes 0.4 and then 0, while 0.005 becomes 0.5 and then 1.
    EXPECT_FALSE(CombatDestructionImpact::from_motion({0, 0, 0}, {0.004f, 0, 0}));
    const auto slow = CombatDestructionImpact::from_motion({0, 0, 0}, {0.005f, 0, 0});
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->speed_centimetres_per_second, 1u);
    EXPECT_EQ(slow->direction_milliper, (std::array<std::int16_t, 3>{1000, 0, 0}));

    // The velocity (0, -3, 4) has length 5, hence 500 centimetres per second and a direction of
    // -3/5 and 4/5 in thousandths. The huge z position is clamped to the 32-bit limit instead of
    // refused.
    const auto hit = CombatDestructionImpact::from_motion({1.005f, -2.5f, 1e30f}, {0, -3, 4});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->speed_centimetres_per_second, 500u);
    EXPECT_EQ(hit->direction_milliper, (std::array<std::int16_t, 3>{0, -600, 800}));
    EXPECT_EQ(hit->position_centimetres[1], -250);
    EXPECT_EQ(hit->position_centimetres[2], std::numeric_limits<std::int32_t>::max());

    // The speed is capped at 2147483647, but the direction still comes from the real velocity and
    // keeps its full length.
    const auto fast = CombatDestructionImpact::from_motion({0, 0, 0}, {0, 0, -1e12f});
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->speed_centimetres_per_second, 2147483647u);
    EXPECT_EQ(fast->direction_milliper[2], -1000);

    // The squared speed overflows.
    EXPECT_FALSE(CombatDestructionImpact::from_motion({0, 0, 0}, {0, 0, -1e30f}));
    // Unlike a huge position, which is clamped, a NaN in either the position or the velocity
    // refuses the whole impact.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(CombatDestructionImpact::from_motion({nan, 0, 0}, {1, 0, 0}));
    EXPECT_FALSE(CombatDestructionImpact::from_motion({0, 0, 0}, {1, nan, 0}));
}

TEST(CombatDestructionSeed, ZeroIsStoredAsOne) {
    // The tick is chosen so that, with these other inputs, the seed falls on the zero case.
    EXPECT_EQ(combat_destruction_seed(0, 2785689171u, 1, CombatWeapon::Plasma, std::nullopt), 1u);
    auto world = AuthoritativeCombatWorld::new_world(1);
    // A new world gives sequence 1, so victim, tick, sequence, weapon and missing impact match the
    // direct call above. The attacker is not an input of the seed.
    const auto event = world.record_elimination(2785689171u, CombatWeapon::Plasma, PlayerId{0},
                                                std::nullopt, PlayerId{0}, Team::A, std::nullopt);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->destruction_seed, 1u);
}

// Deterministic inputs spread over the whole range of every field.
std::uint64_t next_value(std::uint64_t& state) {
    // A SplitMix64 step: the state only moves on by a constant, wrapping on overflow, and the
    // output is mixed from a copy of it.
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TEST(CombatDestructionSeed, MatchesTheReference) {
    // The fixed start makes each run produce the same rows. The draws share one state, so adding
    // or moving one changes all the values after it.
    std::uint64_t state = 20;
    std::ostringstream input;
    std::vector<std::uint32_t> ours;
    for (int i = 0; i < 64; ++i) {
        const auto victim = static_cast<std::uint8_t>(next_value(state) % 24);
        // Every fifth row takes a tick from the full 64 bits, the others one that fits in 32, so
        // the upper half of the tick is covered too.
        const std::uint64_t tick = i % 5 == 0 ? next_value(state) : next_value(state) >> 32;
        const std::uint64_t sequence = i % 7 == 0 ? next_value(state) : next_value(state) % 5000;
        const auto weapon = static_cast<CombatWeapon>(next_value(state) % 6);
        std::optional<CombatDestructionImpact> impact;
        if (i % 3 != 0) {
            CombatDestructionImpact value;
            for (auto& p : value.position_centimetres) {
                p = static_cast<std::int32_t>(next_value(state));
            }
            for (auto& d : value.direction_milliper) {
                // The remainder, 0 to 2000, becomes signed before the subtraction, giving -1000 to
                // 1000 without unsigned wrap-around.
                d = static_cast<std::int16_t>(static_cast<std::int64_t>(next_value(state) % 2001) -
                                              1000);
            }
            // Gives 1 to 2147483647, the same span of speeds that from_motion can produce.
            value.speed_centimetres_per_second =
                static_cast<std::uint32_t>(next_value(state) % 2147483647u) + 1;
            impact = value;
        }
        // Streaming a std::uint8_t would write a character, so the victim is widened to int. The
        // last 0 or 1 tells the script whether seven impact numbers follow.
        input << int{victim} << ' ' << tick << ' ' << sequence << ' ' << static_cast<int>(weapon)
              << ' ' << (impact ? 1 : 0);
        if (impact) {
            for (auto p : impact->position_centimetres)
                input << ' ' << p;
            for (auto d : impact->direction_milliper)
                input << ' ' << d;
            input << ' ' << impact->speed_centimetres_per_second;
        }
        input << '\n';
        ours.push_back(combat_destruction_seed(victim, tick, sequence, weapon, impact));
    }
    // One Python run handles all rows, reading one line per row and answering with one seed each
    // in the same order.
    const auto result = drav_test::run_python("combat_seed.py", {}, input.str());
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Read as 64 bits, so a reference value too large for a 32-bit seed shows up as a mismatch
        // and not as a failed read.
        std::uint64_t expected = 0;
        ASSERT_TRUE(lines >> expected);
        EXPECT_EQ(ours[i], expected) << "row " << i;
    }
}

}  // namespace
}  // namespace combat_world_test
}  // namespace drav_runtime

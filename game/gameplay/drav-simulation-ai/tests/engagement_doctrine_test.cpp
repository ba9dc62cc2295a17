/*
 * Checks how a bot decides whether to fight and how long it stays with that decision. A skill
 * profile is derived from pilot, role and arena digest and compared with a Python oracle. The
 * policy turns a profile and a situation into a wanted state, and the doctrine applies wanted
 * states over time, using timers to keep a ship from switching at each change. The policy keeps no
 * memory, whereas the doctrine's state, timer and transition count carry over from one update to
 * the next, so the order of those calls matters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "drav_core/hex.h"
#include "drav_simulation_ai/engagement_doctrine.h"
#include "drav_test/split_mix.h"
#include "oracle_lines.h"

namespace drav_simulation_ai {
namespace engagement_doctrine_test {

namespace {

using S = EngagementState;

// Writes two lowercase digits per byte, high half first, so the digest travels to the oracle as a
// single word of 64 characters.
std::string hex_of(const std::array<std::uint8_t, 32>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

TEST(SkillProfile, MatchesTheOracleForEveryPilotAndRole) {
    EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
    EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
    // The fixed seed gives the same digests on every run, so a mismatch can be reproduced.
    drav_test::SplitMix64 random{0x5c111u};
    std::string input = "fnv\nfnv a\nfnv rift-crucible\n";
    std::vector<std::string> expected = {"811c9dc5", "e40c292c", ""};
    char buffer[16];
    // Padded to eight digits, since a hash with leading zeros would otherwise differ from the
    // oracle's text. The third expected line is filled from this result, leaving the oracle to
    // judge it.
    std::snprintf(buffer, sizeof buffer, "%08x", fnv1a32("rift-crucible"));
    expected[2] = buffer;
    for (int arena = 0; arena < 50; ++arena) {
        std::array<std::uint8_t, 32> digest{};
        for (auto& b : digest)
            b = static_cast<std::uint8_t>(arena == 0 ? 0 : random.next());
        // The first two arenas use the extreme digests, all bits clear and all bits set; the
        // others are random.
        if (arena == 1) digest.fill(0xff);
        for (std::uint8_t pilot = 0; pilot < 24; ++pilot) {
            for (std::uint8_t role = 0; role < 3; ++role) {
                const SkillProfile p = SkillProfile::deterministic(pilot, role, digest);
                input += "skill " + hex_of(digest) + " " + std::to_string(pilot) + " " +
                         std::to_string(role) + "\n";
                // The order of the fields has to match the order in which the oracle prints them.
                expected.push_back(std::to_string(p.hold_ticks) + " " + std::to_string(p.kind) +
                                   " " + std::to_string(p.aggression) + " " +
                                   std::to_string(p.caution) + " " + std::to_string(p.reflex) +
                                   " " + std::to_string(p.retreat_permille));
                EXPECT_GE(p.hold_ticks, 72u);
                EXPECT_LE(p.hold_ticks, 90u);
                EXPECT_GE(p.retreat_permille, 220u);
                EXPECT_LE(p.retreat_permille, 320u);
            }
        }
    }
    testing::expect_oracle_lines("bot_skill.py", input, expected);
}

// Fixed round numbers in place of a derived profile, so the scores and timers below can be worked
// out by hand.
SkillProfile profile() {
    SkillProfile p;
    p.hold_ticks = 80;
    p.aggression = 700;
    p.caution = 600;
    p.reflex = 700;
    p.retreat_permille = 250;
    return p;
}

EngagementSituation situation(std::uint16_t vitality) {
    EngagementSituation s;
    s.own_vitality_permille = vitality;
    s.own_energy_permille = 1000;
    s.target_vitality_permille = 500;
    return s;
}

TEST(EngagementPolicy, Decisions) {
    const SkillProfile p = profile();
    // The retreat limit of 250 is included: at 250 the ship breaks off, at 251 it no longer does.
    EXPECT_EQ(EngagementPolicy::decide(p, 0, situation(250), false), S::Disengage);
    EXPECT_EQ(EngagementPolicy::decide(p, 0, situation(251), true), S::Strategic);

    EngagementSituation outnumbered = situation(650);
    outnumbered.allies_near = 1;
    outnumbered.enemies_near = 3;
    // Two ships short, a vitality of 650 is enough to break off although it is far above the
    // retreat limit. At 800 the same odds are left to the score.
    EXPECT_EQ(EngagementPolicy::decide(p, 0, outnumbered, false), S::Disengage);
    outnumbered.own_vitality_permille = 800;
    // (1 - 3) * 180 + 800 + 700 - 500 - 300 = 340
    EXPECT_EQ(EngagementPolicy::decide(p, 0, outnumbered, false), S::FavourableDuel);
    // Each point of target vitality costs one point of score, and a duel needs at least 250.
    outnumbered.target_vitality_permille = 591;  // 249
    EXPECT_EQ(EngagementPolicy::decide(p, 0, outnumbered, false), S::Strategic);
    outnumbered.target_vitality_permille = 590;  // 250
    EXPECT_EQ(EngagementPolicy::decide(p, 0, outnumbered, false), S::FavourableDuel);
    outnumbered.own_energy_permille = 299;
    EXPECT_EQ(EngagementPolicy::decide(p, 0, outnumbered, false), S::Disengage);

    EngagementSituation pressing = situation(900);
    pressing.pressing = true;
    EXPECT_EQ(EngagementPolicy::decide(p, 0, pressing, false), S::DefensiveIntercept);
    pressing.pressing = false;
    pressing.anchor_defence = true;
    EXPECT_EQ(EngagementPolicy::decide(p, 0, pressing, false), S::DefensiveIntercept);

    EngagementSituation s = situation(900);
    // 900 + 700 - 1000 - 300 = 300, with no ships counted nearby. A penalty of 56 leaves 244,
    // below the 250 needed, and one of 48 leaves 252.
    s.target_vitality_permille = 1000;  // 300 before the penalty
    s.assignment_value = 87;            // penalty 56
    EXPECT_EQ(EngagementPolicy::decide(p, 0, s, false), S::Strategic);
    s.assignment_value = 86;  // penalty 48
    EXPECT_EQ(EngagementPolicy::decide(p, 0, s, false), S::FavourableDuel);
    s.assignment_value = 60000;  // capped at 160
    // The score is 460 before the penalty. The cap leaves 300 and still allows the duel; without
    // it, such a large assignment value would rule out any fight.
    s.target_vitality_permille = 840;
    EXPECT_EQ(EngagementPolicy::decide(p, 0, s, false), S::FavourableDuel);
    // The penalty for a designated target replaces the assignment penalty. Role 1 gets 460 - 220 =
    // 240 and declines, while role 2 gets 460 - 120 = 340 and fights. Adding the capped 160 as
    // well would leave role 2 with 180.
    s.designated = true;  // raider penalty 220
    EXPECT_EQ(EngagementPolicy::decide(p, 1, s, false), S::Strategic);
    EXPECT_EQ(EngagementPolicy::decide(p, 2, s, false), S::FavourableDuel);  // 120
}

TEST(EngagementDoctrine, StateTable) {
    EngagementDoctrine d{profile()};
    EXPECT_EQ(d.update(10, S::Strategic), S::Strategic);
    EXPECT_EQ(d.transitions, 0u);
    EXPECT_EQ(d.update(10, S::FavourableDuel), S::FavourableDuel);
    // The hold time of the profile is added to the current tick: 10 + 80 = 90.
    EXPECT_EQ(d.until, 90u);
    EXPECT_EQ(d.update(20, S::DefensiveIntercept), S::FavourableDuel);  // stays, extended
    EXPECT_EQ(d.until, 100u);
    // A duel outlasts a change of mind until its timer ends at tick 100. It then passes through
    // Rejoin, which lasts 20 ticks.
    EXPECT_EQ(d.update(99, S::Strategic), S::FavourableDuel);
    EXPECT_EQ(d.update(100, S::Strategic), S::Rejoin);
    EXPECT_EQ(d.until, 120u);
    EXPECT_EQ(d.update(119, S::FavourableDuel), S::Rejoin);
    // Rejoin ends in Strategic even though a duel is wanted, so a new fight can begin on a later
    // update at the earliest. The timer is left as it was.
    EXPECT_EQ(d.update(120, S::FavourableDuel), S::Strategic);
    EXPECT_EQ(d.until, 120u);
    EXPECT_EQ(d.transitions, 3u);

    EXPECT_EQ(d.update(200, S::Disengage), S::Disengage);
    EXPECT_EQ(d.until, 280u);
    EXPECT_EQ(d.update(279, S::Disengage), S::Disengage);
    EXPECT_EQ(d.until, 280u) << "disengaging again does not extend the timer";
    EXPECT_EQ(d.update(279, S::FavourableDuel), S::Disengage);
    EXPECT_EQ(d.update(280, S::FavourableDuel), S::Rejoin);

    // Breaking off does not wait for the timer: the intercept would run until tick 50, but the
    // ship disengages at tick 10 and holds that for 80 ticks.
    EngagementDoctrine duel{profile(), 50, 0, S::DefensiveIntercept};
    EXPECT_EQ(duel.update(10, S::Disengage), S::Disengage);
    EXPECT_EQ(duel.until, 90u);
}

TEST(EngagementDoctrine, OverflowsChangeNothing) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The transition counter is already at its maximum, so the next change of state cannot be
    // counted. The update must report this before it touches the state or the timer.
    EngagementDoctrine d{profile(), 0, max, S::Strategic};
    const EngagementDoctrine before = d;
    const auto counted = d.update(5, S::Disengage);
    ASSERT_FALSE(counted.has_value());
    EXPECT_EQ(to_string(counted.error()), "engagement doctrine counter overflowed");
    EXPECT_EQ(d, before);

    EngagementDoctrine late{profile(), 0, 0, S::Disengage};
    // Leaving Disengage adds 20 ticks for Rejoin, which overflows from max - 19 and fits exactly
    // from max - 20. The failed call keeps the state, so the same object can be used again.
    EXPECT_FALSE(late.update(max - 19, S::Strategic).has_value());
    EXPECT_EQ(late.state, S::Disengage);
    EXPECT_TRUE(late.update(max - 20, S::Strategic).has_value());
    EXPECT_EQ(late.until, max);
    EXPECT_EQ(to_string(S::DefensiveIntercept), "defensive_intercept");
    EXPECT_EQ(to_string(S::FavourableDuel), "favourable_duel");
}

}  // namespace
}  // namespace engagement_doctrine_test
}  // namespace drav_simulation_ai

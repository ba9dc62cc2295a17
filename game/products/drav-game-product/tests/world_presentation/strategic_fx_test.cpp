// Strategic effects: which differences between two replicated states become explosions, where
// they show and when a new state only re-bases the capture.

#include "drav_game_product/world_presentation/strategic_fx.h"

#include "arena_data/tables.h"

#include <gtest/gtest.h>

#include <string>

namespace strategic_fx_test {

namespace wp = drav_game_product::world_presentation;
using wp::StrategicComparisonState;
using wp::StrategicEffects;
using wp::StrategicExplosion;

namespace {

// The two digests differ only in their last character, so a comparison that looked at a prefix
// would take them for equal.
const std::string kDigestA(64, 'a');
const std::string kDigestB = std::string(63, 'a') + "b";

// Four sockets on a tile of 100 m: 0 and 1 without a base height, 2 at 20 m, 3 a hangar root.
arena_data::PreparedArenaData arena() {
    arena_data::PreparedArenaData a;
    a.tile_size = 100;
    for (std::uint32_t i = 0; i < 4; ++i) {
        arena_data::ArenaSocket s;
        s.index = i;
        // Coordinates follow from the index, which makes a mixed-up socket visible: socket 2
        // stands at x 20, z -10 and, with its base height, y 20.
        s.world_x = static_cast<std::int32_t>(10 * i);
        s.world_z = -static_cast<std::int32_t>(5 * i);
        if (i == 2) s.world_y = 20;
        if (i == 3) s.kind = arena_data::ArenaSocketKind::HangarRoot;
        a.sockets.push_back(s);
    }
    return a;
}

// A baseline in which everything stands. It fills every socket entry, also those beyond the four
// counted, and each test then changes only the fields it is about.
StrategicComparisonState state(std::uint64_t sequence, const std::string& digest = kDigestA) {
    StrategicComparisonState s;
    s.sequence = sequence;
    s.digest_text = digest;
    s.socket_count = 4;
    for (auto& socket : s.sockets)
        socket = {500, 1000, 1, 1};
    for (auto& hangar : s.hangars)
        hangar = {true, 900};
    return s;
}

// Feeds two states through the same effects object and returns what the second one produced. The
// first call has to stay silent, otherwise its explosions would be mixed into the result that the
// caller counts.
std::vector<StrategicExplosion> compare(StrategicEffects& fx,
                                        const arena_data::PreparedArenaData& a,
                                        const StrategicComparisonState& before,
                                        const StrategicComparisonState& after,
                                        wp::HangarExplosionPosition hangar = nullptr) {
    std::vector<StrategicExplosion> out;
    fx.advance(&a, &before, hangar, out);
    EXPECT_TRUE(out.empty()) << "the first state only captures";
    fx.advance(&a, &after, hangar, out);
    return out;
}

// The hangar index goes into x, so the position shows which hangar was asked for: hangar 1 gives x
// 100.
std::optional<std::array<float, 3>> hangar_at(const arena_data::PreparedArenaData&,
                                              std::uint8_t hangar) {
    return std::array<float, 3>{static_cast<float>(hangar) * 100.0f, 38.0f, 7.0f};
}

}  // namespace

TEST(StrategicEffects, EqualSequencesGiveNothing) {
    const auto a = arena();
    StrategicEffects fx;
    auto after = state(5);
    after.sockets[0].structure = 0;
    std::vector<StrategicExplosion> out;
    fx.advance(&a, &after, nullptr, out);
    auto before = state(5);
    // The structure of socket 0 goes 0, 500, 0 over three calls. The last step is a fall, and only
    // the unchanged sequence 5 keeps it from becoming an explosion.
    EXPECT_TRUE(compare(fx, a, before, after).empty());
}

TEST(StrategicEffects, FallenSocketStructureExplodesAtItsTowerPoint) {
    const auto a = arena();
    StrategicEffects fx;
    auto after = state(6);
    after.sockets[0].structure = 0;
    after.sockets[2].structure = 0;
    after.sockets[3].structure = 0;  // hangar root: never
    // A change of owner with the structure intact is no explosion, so socket 1 adds nothing to the
    // two expected.
    after.sockets[1].owner = 2;
    auto before = state(5);
    // Socket 2 belongs to 2 before the fall and to 1 after it. The explosion must carry the
    // earlier owner, so the value has to come from the capture and not from the new state.
    before.sockets[2].owner = 2;
    const auto out = compare(fx, a, before, after);
    ASSERT_EQ(out.size(), 2u);
    const float h = 100.0f;
    EXPECT_EQ(out[0].socket, 0u);
    // The seed is the socket index XOR a constant; index 0 leaves the constant itself.
    EXPECT_EQ(out[0].socket_seed, 0x50C00000u);
    EXPECT_EQ(out[0].salt, 0x50C00000u);
    EXPECT_EQ(out[0].owner, 1);
    EXPECT_EQ(out[0].source, 2);
    EXPECT_EQ(out[0].scale, 7.4f);
    EXPECT_FLOAT_EQ(out[0].position[1], 0.55f * h);  // 0.155 H base + 0.395 H
    EXPECT_EQ(out[2 - 1].socket, 2u);
    EXPECT_EQ(out[1].socket_seed, 2u ^ 0x50C00000u);
    EXPECT_EQ(out[1].owner, 2);  // the captured owner
    // With its own base height the socket does not get the 0.155 H substitute: 20 + 39.5 = 59.5,
    // while socket 0 lands at 15.5 + 39.5 = 55.
    EXPECT_FLOAT_EQ(out[1].position[1], 20.0f + 0.395f * h);
    EXPECT_EQ(out[1].position[0], 20.0f);
    EXPECT_EQ(out[1].position[2], -10.0f);
}

TEST(StrategicEffects, ShorterSocketTableComparesTheCommonPrefix) {
    const auto a = arena();
    StrategicEffects fx;
    auto before = state(1);
    auto after = state(2);
    // Only min(4, 1) = 1 socket is compared, so the fall of socket 1 goes unseen and socket 0
    // alone explodes.
    after.socket_count = 1;
    after.sockets[1].structure = 0;  // beyond the new count
    after.sockets[0].structure = 0;
    const auto out = compare(fx, a, before, after);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].socket, 0u);
    // The capture now holds one socket: a longer state compares that one only.
    auto longer = state(3);
    longer.sockets[1].structure = 0;
    std::vector<StrategicExplosion> next;
    // Socket 0 rises from 0 to 500 here, which is not a fall, and socket 1 lies outside the single
    // captured entry.
    fx.advance(&a, &longer, nullptr, next);
    EXPECT_TRUE(next.empty());
    // The comparison was limited to one socket, but the capture afterwards takes over the full
    // count of the new state.
    EXPECT_EQ(fx.socket_count, 4u);
}

TEST(StrategicEffects, DeployablesExplodeOnlyWhenSeenDestroyed) {
    const auto a = arena();
    StrategicEffects fx;
    auto before = state(1);
    before.deployables[0] = {false, 0x0000000700000009ull, {1000, 2000, -3000}, 45, 1, 2, 2, 2, 1};
    before.deployables[1] = {false, 12, {0, 0, 0}, 0, 0, 0, 1, 1, 0};
    auto after = state(2);
    after.deployables[0] = before.deployables[0];
    // The explosion needs the record to be still listed, with this life state. A record that
    // merely disappears gives nothing.
    after.deployables[0].life_state = 3;
    // Deployable 12 was destroyed and removed in the same step: nothing.
    const auto out = compare(fx, a, before, after);
    ASSERT_EQ(out.size(), 1u);
    const auto& e = out[0];
    EXPECT_EQ(e.deployable_id, 0x0000000700000009ull);
    EXPECT_EQ(e.source, 1);  // its target flag
    EXPECT_EQ(e.owner, 255);
    EXPECT_EQ(e.deployable_kind, 2);
    EXPECT_EQ(e.scale, 3.8f);
    // Millimetres become metres, and y is raised by 6: 2000 gives 2 + 6 = 8.
    EXPECT_EQ(e.position, (std::array<float, 3>{1.0f, 8.0f, -3.0f}));
    // The salt folds the upper and lower 32 bits of the id together: 7 XOR 9 = 14, so the result
    // is 0xD370000E.
    EXPECT_EQ(e.salt, 7u ^ 9u ^ 0xD3700000u);
}

TEST(StrategicEffects, DeploymentStartedAndCompletedGivesBothVentsInOrder) {
    const auto a = arena();
    StrategicEffects fx;
    auto before = state(1);
    // The socket jumps from an empty record to a finished one, so the start and the completion
    // fall into one comparison. Both have to be reported, the start first.
    before.sockets[1] = {0, 0, 0, 0};
    auto after = state(2);
    after.sockets[1] = {0, 1000, 1, 1};
    const auto out = compare(fx, a, before, after);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].scale, 0.22f);
    EXPECT_EQ(out[0].salt, 1u ^ 0x0B4A0000u);
    EXPECT_FLOAT_EQ(out[0].position[1], 0.14f * 100.0f);
    EXPECT_EQ(out[1].scale, 0.16f);
    // The two salts of one socket differ in the 0x1000 bit, which keeps its vents distinct:
    // 0x0B4A0001 and 0x0B4A1001.
    EXPECT_EQ(out[1].salt, 1u ^ 0x0B4A1000u);
    EXPECT_FLOAT_EQ(out[1].position[1], 0.42f * 100.0f);
    EXPECT_EQ(out[1].owner, 255);
}

TEST(StrategicEffects, HangarsNeedBothRecordsAndAPosition) {
    const auto a = arena();
    {
        StrategicEffects fx;
        auto after = state(2);
        after.hangars[1].structure = 0;
        const auto out = compare(fx, a, state(1), after, hangar_at);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].salt, 0x4A600001u);
        EXPECT_EQ(out[0].scale, 6.0f);
        EXPECT_EQ(out[0].position, (std::array<float, 3>{100.0f, 38.0f, 7.0f}));
    }
    {
        StrategicEffects fx;
        auto before = state(1);
        // Hangar 1 is the one that falls, yet the absence of hangar 0 silences it: the comparison
        // wants both hangars present, not just the fallen one.
        before.hangars[0].present = false;
        auto after = state(2);
        after.hangars[1].structure = 0;
        EXPECT_TRUE(compare(fx, a, before, after, hangar_at).empty());
    }
    {
        StrategicEffects fx;
        auto after = state(2);
        after.hangars[0].structure = 0;
        // Without a position callback there is no place for the explosion, so the fall is dropped.
        EXPECT_TRUE(compare(fx, a, state(1), after, nullptr).empty());
    }
}

TEST(StrategicEffects, OtherDigestOlderOrZeroSequenceRebasesSilently) {
    const auto a = arena();
    // Each case below uses a state with socket 0 fallen, so an empty result can only come from
    // re-basing and not from a lack of differences.
    auto fallen = [](std::uint64_t sequence, const std::string& digest) {
        auto s = state(sequence, digest);
        s.sockets[0].structure = 0;
        return s;
    };
    {
        StrategicEffects fx;
        EXPECT_TRUE(compare(fx, a, state(1, kDigestA), fallen(2, kDigestB)).empty());
        // Silent does not mean ignored: the new state becomes the capture for the next comparison.
        EXPECT_EQ(fx.sequence, 2u);
    }
    {
        StrategicEffects fx;
        EXPECT_TRUE(compare(fx, a, state(5), fallen(4, kDigestA)).empty());
        // The capture follows the sequence backwards too, from 5 to 4.
        EXPECT_EQ(fx.sequence, 4u);
    }
    {
        StrategicEffects fx;
        // A capture with sequence 0 is no base for a comparison, although 1 is newer and the
        // digest is the same.
        EXPECT_TRUE(compare(fx, a, state(0), fallen(1, kDigestA)).empty());
    }
    {
        // Another arena record re-bases as well.
        const auto other = arena();
        StrategicEffects fx;
        std::vector<StrategicExplosion> out;
        const auto first = state(1);
        fx.advance(&a, &first, nullptr, out);
        const auto second = fallen(2, kDigestA);
        fx.advance(&other, &second, nullptr, out);
        EXPECT_TRUE(out.empty());
    }
    {
        // No state resets the capture.
        StrategicEffects fx;
        std::vector<StrategicExplosion> out;
        const auto first = state(1);
        fx.advance(&a, &first, nullptr, out);
        fx.advance(&a, nullptr, nullptr, out);
        EXPECT_EQ(fx.state, 0u);
        EXPECT_FALSE(fx.digest.has_value());
    }
}

TEST(StrategicEffects, DigestTextDecodesLowerHexOnly) {
    // Two characters make one byte, high digit first. A character outside 0-9 and a-f counts as 0,
    // so "A1" still keeps its low digit and "zz" becomes 0.
    const auto d = wp::decode_digest("0fA1zz" + std::string(58, '0'));
    EXPECT_EQ(d[0], 0x0f);
    EXPECT_EQ(d[1], 0x01);  // "A" counts as 0
    EXPECT_EQ(d[2], 0x00);
    // Text shorter than 64 characters leaves the remaining bytes at zero.
    const auto short_text = wp::decode_digest("ff");
    EXPECT_EQ(short_text[0], 0xff);
    EXPECT_EQ(short_text[1], 0x00);
}

}  // namespace strategic_fx_test

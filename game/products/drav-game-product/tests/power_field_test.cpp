/*
 * Checks how a position on the arena plane is matched to the nearest working tower of the opposing
 * team, and how strong that tower's field is there. A test pairs arena sockets, which hold
 * positions, with a strategic state, which holds what stands on them, and asks hostile_power_field
 * for one viewing team and one x, z point. The two lists are joined by the socket's own index, not
 * by its place in the arena list. An empty optional is the answer when no tower qualifies or the
 * nearest one is out of range.
 */
#include "drav_game_product/power_field.h"

#include "arena_data/tables.h"
#include "drav_protocol/strategic_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace power_field_test {

namespace {

using drav_game_product::power_field::hostile_power_field;
using drav_game_product::power_field::HostilePowerField;
using drav_protocol::StrategicSocketState;
using drav_protocol::StrategicState;

// The order of the vector gives the socket numbers: its first entry describes the arena socket
// with index 0, the next one index 1. The check is an EXPECT because a gtest ASSERT needs a
// function that returns void.
drav_protocol::StrategicState state_of(const std::vector<StrategicSocketState>& sockets) {
    StrategicState::Match match{
        .ruleset_version = *drav_protocol::ProtocolText<128>::try_new("ruleset-test"),
        .ruleset_digest = *drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
        .arena_gameplay = *drav_protocol::Sha256Digest::try_new(std::string(64, 'b')),
        .tick = 1,
        .hangars = {drav_protocol::StrategicHangarState{1, 3000, 0, 0},
                    drav_protocol::StrategicHangarState{2, 3000, 0, 0}}};
    auto state = StrategicState::try_new(match, sockets, {}, {}, {});
    EXPECT_TRUE(state.has_value());
    return *state;
}

// Meets the conditions for a working tower: a structure, construction at 1000, health above 0 and
// power. Tests spoil one field at a time, so a refusal can be traced to that field.
StrategicSocketState tower(std::uint8_t team) {
    StrategicSocketState s;
    s.owner = team;
    s.structure = 1;
    s.construction = 1000;
    s.health = 2500;
    s.powered = true;
    return s;
}

arena_data::ArenaSocket socket_at(
    std::uint32_t index, std::int32_t x, std::int32_t z,
    arena_data::ArenaSocketKind kind = arena_data::ArenaSocketKind::Relay) {
    arena_data::ArenaSocket socket;
    socket.index = index;
    socket.kind = kind;
    socket.world_x = x;
    socket.world_z = z;
    return socket;
}

TEST(HostilePowerField, IntensityAndDrainFallWithDistance) {
    const std::vector<arena_data::ArenaSocket> sockets{socket_at(0, 1000, -2000)};
    const auto state = state_of({tower(2)});
    struct Case {
        std::int32_t dx, dz;
        std::optional<HostilePowerField> expected;
    };
    // The expected figures fit a squared falloff in whole numbers out to 420 units. At 100 units,
    // r = floor((176400 - 10000) * 1000 / 176400) = 943, intensity = floor(943 * 943 / 1000) = 889
    // and drain = 75 + floor(300 * 889 / 1000) = 341. From 420 to 960 units the intensity is 0 and
    // the drain stays at 75; the limit of 960 is inclusive.
    const Case cases[] = {
        {0, 0, HostilePowerField{0, 0, 1000, 375}},
        {100, 0, HostilePowerField{10000, 0, 889, 341}},
        {0, -100, HostilePowerField{10000, 0, 889, 341}},
        {420, 0, HostilePowerField{176400, 0, 0, 75}},
        {419, 20, HostilePowerField{175961, 0, 0, 75}},  // floor((439 * 1000) / 176400) = 2
        {960, 0, HostilePowerField{921600, 0, 0, 75}},
        {960, 1, std::nullopt},  // d = 921601
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dz);
        EXPECT_EQ(hostile_power_field(sockets, state, 1, 1000 + c.dx, -2000 + c.dz), c.expected);
    }
}

TEST(HostilePowerField, TieGoesToTheLowerSocketAndTheNearestWins) {
    // Sockets listed out of index order: the tie must still go to index 1.
    const std::vector<arena_data::ArenaSocket> sockets{socket_at(3, -300, 0), socket_at(1, 300, 0),
                                                       socket_at(2, 0, 500)};
    // The unowned entry at index 0 fills a place so that the three towers of team 1 line up with
    // socket indexes 1 to 3.
    const auto state = state_of({tower(0), tower(1), tower(1), tower(1)});
    // From the origin, sockets 1 and 3 are both at 300 * 300 = 90000, while socket 2 is at 250000.
    const auto tie = hostile_power_field(sockets, state, 2, 0, 0);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->socket_index, 1u);
    EXPECT_EQ(tie->distance_squared, 90000u);
    // Here socket 2 is 100 units away, and the other two are at 300 * 300 + 400 * 400 = 250000, so
    // distance decides before the index does.
    const auto nearest = hostile_power_field(sockets, state, 2, 0, 400);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->socket_index, 2u);
    EXPECT_EQ(nearest->distance_squared, 10000u);
}

TEST(HostilePowerField, OnlyCompletePoweredIntactHostileTowersCount) {
    // The queries below stand on the socket itself, at distance 0, so range can't be the reason
    // for an empty result.
    const std::vector<arena_data::ArenaSocket> one{socket_at(0, 0, 0)};
    auto building = tower(2);
    // One step short of the 1000 that counts as complete.
    building.construction = 999;
    auto unpowered = tower(2);
    unpowered.powered = false;
    auto destroyed = tower(2);
    destroyed.health = 0;
    auto empty = tower(2);
    empty.structure = 0;
    for (const auto& s : {building, unpowered, destroyed, empty, tower(1)}) {
        EXPECT_EQ(hostile_power_field(one, state_of({s}), 1, 0, 0), std::nullopt);
    }
    // Team 0 sees nothing, and a hangar root is never chosen even with a hostile tower state.
    EXPECT_EQ(hostile_power_field(one, state_of({tower(2)}), 0, 0, 0), std::nullopt);
    EXPECT_EQ(hostile_power_field(one, state_of({tower(1)}), 0, 0, 0), std::nullopt);
    const std::vector<arena_data::ArenaSocket> root{
        socket_at(0, 0, 0, arena_data::ArenaSocketKind::HangarRoot)};
    EXPECT_EQ(hostile_power_field(root, state_of({tower(2)}), 1, 0, 0), std::nullopt);
    // A socket past the state's socket count is skipped; no sockets give nothing.
    const std::vector<arena_data::ArenaSocket> beyond{socket_at(1, 0, 0)};
    EXPECT_EQ(hostile_power_field(beyond, state_of({tower(2)}), 1, 0, 0), std::nullopt);
    EXPECT_EQ(hostile_power_field({}, state_of({tower(2)}), 1, 0, 0), std::nullopt);
    // Team 2's hostile team is 1.
    EXPECT_TRUE(hostile_power_field(one, state_of({tower(1)}), 2, 0, 0));
}

TEST(HostilePowerField, ExtremeCoordinatesSaturateInsteadOfWrapping) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    // Between these corners each axis differs by 4294967295. In 32 bits that wraps to -1, and the
    // squared distance would come out as 1 + 1 = 2, well in range. The sum of the two true squares
    // doesn't fit in 64 bits either.
    const std::vector<arena_data::ArenaSocket> sockets{socket_at(0, lo, lo), socket_at(1, hi, hi)};
    const auto state = state_of({tower(2), tower(2)});
    // From the far corner, a wrapped distance could come out small; it must stay out of range.
    EXPECT_EQ(hostile_power_field(sockets, state, 1, hi, hi - 100)->socket_index, 1u);
    EXPECT_EQ(hostile_power_field(sockets, state, 1, lo, lo)->socket_index, 0u);
    // To socket 0 each axis squares to 2^62, and the sum of 2^63 is one more than a signed 64-bit
    // value can hold.
    EXPECT_EQ(hostile_power_field(sockets, state, 1, 0, 0), std::nullopt);
    const std::vector<arena_data::ArenaSocket> far{socket_at(0, lo, lo)};
    EXPECT_EQ(hostile_power_field(far, state_of({tower(2)}), 1, hi, hi), std::nullopt);
    EXPECT_EQ(hostile_power_field(far, state_of({tower(2)}), 1, hi, lo), std::nullopt);
}

}  // namespace

}  // namespace power_field_test

// A long seeded run: every world frame, projectile frame and strategic state of 10,000 server
// ticks is encoded by the replication encoders, its parts shuffled, dropped, duplicated and now
// and then delivered late, and fed through one receiver. Whatever completes must be exactly what
// was encoded for its tick; every tick whose parts all arrived in time must complete.

#include "drav_client_network/snapshot_receiver.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_session/sequence.h"
#include "drav_test/split_mix.h"
#include "reception_fixtures.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace drav_client_network {
namespace receiver_property_test {

namespace {

using namespace drav_reception_tests;

constexpr std::uint64_t kTicks = 10000;

enum class Part : std::uint8_t { World, Projectiles, Strategic };

// Shifts the first position coordinate of 24 ships by the tick, so no two frames of the run are
// equal and a part mixed in from another tick would show up in the comparison. Tick 3 gives 3 / 3
// = 1 and typical ships, tick 6 gives 2 and busy ones.
WorldFrame world_at(std::uint64_t tick) {
    // Busy frames every other publication: they travel as four chunks of six.
    const bool busy = (tick / 3) % 2 == 0;
    std::vector<ReplicatedShip> list;
    for (std::uint8_t p = 0; p < 24; ++p) {
        auto f = (busy ? samples::busy_ship(p) : samples::typical_ship(p)).fields();
        f.position[0] += static_cast<std::int32_t>(tick);
        f.velocity[2] = static_cast<std::int32_t>(tick % 977);
        list.push_back(must(ReplicatedShip::try_new(f)));
    }
    return world_frame(static_cast<std::int64_t>(tick), list);
}

// Cuts a frame into chunks in ship order, numbered from zero. The frame must hold at least one
// ship, because the collision impact of the first decides the chunk size for all; world_at never
// mixes the two kinds of ship.
std::vector<WorldFrameChunk> world_chunks(const WorldFrame& frame, std::int64_t epoch) {
    std::vector<WorldFrameChunk> out;
    const auto all = frame.ships();
    const bool busy = all[0].fields().collision_impact.has_value();
    const std::size_t per = busy ? 6 : 7;
    // Rounds up: 24 busy ships give (24 + 5) / 6 = 4 chunks of six, and 24 typical ones give (24 +
    // 6) / 7 = 4 chunks of 7, 7, 7 and 3.
    const auto count = static_cast<std::uint8_t>((all.size() + per - 1) / per);
    for (std::uint8_t i = 0; i < count; ++i) {
        const auto first = all.subspan(i * per, std::min(per, all.size() - i * per));
        out.push_back(world_chunk(epoch, static_cast<std::int64_t>(frame.server_tick()), i, count,
                                  {first.begin(), first.end()}));
    }
    return out;
}

// Moves every pooled projectile along the second axis by the tick modulo 4000. Projectile ticks
// are multiples of 6, and two of those share a remainder only when 12000 apart, so each list in
// this run is distinct.
std::vector<ReplicatedProjectile> projectiles_at(const std::vector<ReplicatedProjectile>& pools,
                                                 std::uint64_t tick) {
    std::vector<ReplicatedProjectile> out;
    for (const auto& p : pools) {
        const auto& f = p.fields();
        Vector3i position = f.position;
        position[1] += static_cast<std::int32_t>(tick % 4000);
        out.push_back(must(ReplicatedProjectile::try_new(f.identity, position, f.velocity, f.charge,
                                                         f.kind, f.team, f.owner)));
    }
    return out;
}

// Derives the score from the tick, so tick 60 carries 420 and a state kept under the wrong tick
// would fail the comparison.
StrategicState strategic_at(const StrategicState& base, std::uint64_t tick) {
    auto match = base.match();
    match.tick = tick;
    match.team_a_score = static_cast<std::int64_t>(tick) * 7;
    return must(StrategicState::try_new(match, base.sockets(), base.edges(), base.ships(),
                                        base.deployables()));
}

TEST(ReceiverProperty, ShuffledDroppedAndDuplicatedPartsRebuildExactlyWhatWasEncoded) {
    // The fixed seed makes each run roll the same drops, copies and delays. Adding or removing a
    // roll shifts the ones after it, and with them the counts checked at the end.
    drav_test::SplitMix64 rng{0x5EED0F5A17ull};
    const auto token = samples::token();
    const auto pools = samples::projectile_pools(60000);
    const auto strategic_base = samples::full_strategic_state(samples::StrategicLoad::LateMatch);

    std::map<std::uint64_t, WorldFrame> sent_worlds;
    std::map<std::uint64_t, std::vector<ReplicatedProjectile>> sent_projectiles;
    std::map<std::uint64_t, StrategicState> sent_strategic;

    OfficialSnapshotReceiver receiver;
    drav_session::InboundSequenceWindow window;
    auto config =
        must(ServerConfig::try_new(samples::server_config(samples::Form::Minimal).fields()));
    std::uint32_t sequence = 0;

    // A completed tick was seen as the receiver's latest; an expected one had all its parts
    // delivered in time. Expected ticks must complete, but a completed tick need not have been
    // expected.
    std::set<std::uint64_t> completed_worlds, completed_projectiles, completed_strategic;
    std::set<std::uint64_t> expected_worlds, expected_projectiles, expected_strategic;
    std::uint64_t last_world = 0, last_projectiles = 0, last_strategic = 0;
    std::size_t dropped = 0, duplicated = 0, late = 0;

    // Runs after each message, so a completed tick is compared before a later one can replace it.
    // A value is examined only when its tick has changed, and the new tick must be higher: a late
    // group may not bring an older state back.
    const auto check_latest = [&] {
        if (const auto& w = receiver.latest_world_frame(); w && w->server_tick() != last_world) {
            ASSERT_GT(w->server_tick(), last_world);
            last_world = w->server_tick();
            ASSERT_EQ(*w, sent_worlds.at(last_world)) << "world frame of tick " << last_world;
            completed_worlds.insert(last_world);
        }
        if (const auto& p = receiver.latest_projectile_snapshot();
            p && p->server_tick() != last_projectiles) {
            ASSERT_GT(p->server_tick(), last_projectiles);
            last_projectiles = p->server_tick();
            const auto got = p->projectiles();
            const auto& want = sent_projectiles.at(last_projectiles);
            // Passing both end iterators makes a different length fail as well.
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()))
                << "projectiles of tick " << last_projectiles;
            completed_projectiles.insert(last_projectiles);
        }
        if (const auto& s = receiver.latest_strategic_state();
            s && receiver.latest_strategic_tick() != last_strategic) {
            ASSERT_GT(receiver.latest_strategic_tick(), last_strategic);
            last_strategic = receiver.latest_strategic_tick();
            ASSERT_EQ(*s, sent_strategic.at(last_strategic));
            completed_strategic.insert(last_strategic);
        }
    };

    using Encoder = std::function<std::vector<std::uint8_t>(std::uint32_t)>;
    std::vector<std::pair<Part, std::uint64_t>> delayed_keys;
    std::vector<std::vector<Encoder>> delayed;

    // Drops, doubles and shuffles the parts of one group, then sends them. The tick becomes
    // expected only if no part was dropped and the group is on time; copies do not affect that. A
    // late group may or may not complete.
    const auto deliver = [&](std::vector<Encoder> parts, Part part, std::uint64_t tick,
                             bool in_time) {
        std::vector<Encoder> order;
        bool all = true;
        for (auto& e : parts) {
            if (rng.below<int>(100) < 10) {
                all = false;
                ++dropped;
                continue;
            }
            order.push_back(e);
            // The copy is a second call of the encoder, so it repeats the content under its own
            // sequence number.
            if (rng.below<int>(100) < 5) {
                order.push_back(e);
                ++duplicated;
            }
        }
        for (std::size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[rng.below<std::size_t>(i)]);
        for (const auto& e : order) {
            // Numbers are given after the shuffle, so they rise in order of arrival while the
            // chunk indexes jump about. Zero is skipped on wrap-around.
            sequence = sequence == 0xFFFFFFFFu ? 1 : sequence + 1;
            const auto bytes = e(sequence);
            const auto result = receiver.accept_trusted(bytes, config, window);
            // Late and repeated parts must be accepted without an error too.
            ASSERT_TRUE(result) << result.error();
            check_latest();
            // A fatal assertion in check_latest leaves only that lambda, so the failure has to be
            // looked up here to stop the run.
            if (::testing::Test::HasFatalFailure()) return;
        }
        if (all && in_time) {
            if (part == Part::World) expected_worlds.insert(tick);
            if (part == Part::Projectiles) expected_projectiles.insert(tick);
            if (part == Part::Strategic) expected_strategic.insert(tick);
        }
    };

    // Makes 3333 rounds, the last at tick 9999. Every round sends a world frame, every second one
    // projectiles and every twentieth the strategic state, so tick 60 sends all three.
    for (std::uint64_t tick = 3; tick <= kTicks; tick += 3) {
        std::vector<std::pair<Part, std::vector<Encoder>>> groups;

        const auto frame = world_at(tick);
        sent_worlds.emplace(tick, frame);
        std::vector<Encoder> world_parts;
        for (const auto& chunk : world_chunks(frame, 1)) {
            // The frame is encoded once and the header added on each send. The shared pointer lets
            // duplicates, and encoders held back until the next round, use that one frame after
            // this loop has ended.
            auto shared = std::make_shared<SharedFrame<WorldFrameChunk>>(
                must(WorldFrameChunkPacketCodec::encode_frame(chunk)));
            world_parts.push_back([shared, token](std::uint32_t q) {
                return bytes_of(must(WorldFrameChunkPacketCodec::encode(
                                         *shared, ReplicationHeader{seq(q), 0, 0, token}))
                                    .as_bytes());
            });
        }
        groups.emplace_back(Part::World, std::move(world_parts));

        if (tick % 6 == 0) {
            auto list = projectiles_at(pools, tick);
            std::vector<Encoder> parts;
            for (const auto& chunk : samples::projectile_chunks(list, tick)) {
                auto shared = std::make_shared<SharedFrame<ProjectileFrame>>(
                    must(ProjectileFramePacketCodec::encode_frame(chunk)));
                parts.push_back([shared, token](std::uint32_t q) {
                    return bytes_of(must(ProjectileFramePacketCodec::encode(
                                             *shared, ReplicationHeader{seq(q), 0, 0, token}))
                                        .as_bytes());
                });
            }
            sent_projectiles.emplace(tick, std::move(list));
            groups.emplace_back(Part::Projectiles, std::move(parts));
        }

        if (tick % 60 == 0) {
            const auto state = strategic_at(strategic_base, tick);
            const auto encoded = must(StrategicStateCodec::encode(state));
            std::vector<Encoder> parts;
            for (std::uint8_t i = 0; i < encoded.chunk_count(); ++i) {
                auto shared = std::make_shared<SharedFrame<SnapshotPayloadChunk>>(
                    must(StrategicSnapshotChunkPacketCodec::encode_frame(
                        must(encoded.chunk(1, static_cast<std::int64_t>(tick), i)))));
                parts.push_back([shared, token](std::uint32_t q) {
                    return bytes_of(must(StrategicSnapshotChunkPacketCodec::encode(
                                             *shared, ReplicationHeader{seq(q), 0, 0, token}))
                                        .as_bytes());
                });
            }
            sent_strategic.emplace(tick, state);
            groups.emplace_back(Part::Strategic, std::move(parts));
        }

        // Groups held back last time arrive after this tick's groups: too late to count.
        std::vector<std::vector<Encoder>> late_now;
        std::vector<std::pair<Part, std::uint64_t>> late_keys;
        // Taking out last round's groups first leaves the delayed lists empty, so a group held
        // back now cannot be sent in the same round.
        std::swap(late_now, delayed);
        std::swap(late_keys, delayed_keys);
        for (auto& [part, parts] : groups) {
            if (rng.below<int>(100) < 3) {
                delayed.push_back(std::move(parts));
                delayed_keys.emplace_back(part, tick);
                ++late;
                continue;
            }
            deliver(std::move(parts), part, tick, true);
            if (HasFatalFailure()) return;
        }
        for (std::size_t i = 0; i < late_now.size(); ++i) {
            // The sequence numbers are assigned on sending, so only the tick of a late group is
            // old.
            deliver(std::move(late_now[i]), late_keys[i].first, late_keys[i].second, false);
            if (HasFatalFailure()) return;
        }
    }

    // These limits make sure the run tested enough. World parts alone give about 13332 x 0.1 =
    // 1333 drops and 13332 x 0.9 x 0.05 = 600 copies.
    EXPECT_GT(dropped, 1000u);
    EXPECT_GT(duplicated, 500u);
    EXPECT_GT(late, 50u);
    // A world frame is on time and whole with a chance of 0.97 x 0.9 x 0.9 x 0.9 x 0.9, about
    // 0.64, which gives some 2120 of 3333.
    EXPECT_GT(expected_worlds.size(), 1500u);
    EXPECT_GT(expected_strategic.size(), 50u);
    for (const auto tick : expected_worlds)
        EXPECT_TRUE(completed_worlds.contains(tick)) << "world tick " << tick;
    for (const auto tick : expected_projectiles)
        EXPECT_TRUE(completed_projectiles.contains(tick)) << "projectile tick " << tick;
    for (const auto tick : expected_strategic)
        EXPECT_TRUE(completed_strategic.contains(tick)) << "strategic tick " << tick;
}

}  // namespace
}  // namespace receiver_property_test
}  // namespace drav_client_network

// Byte budgets of the replication messages: the largest fixed parts and entries stay within
// their figures, every decoder refuses an oversize datagram before parsing, and the
// 1200-byte encoders refuse a finished message of 1121 bytes while taking one of 1120.

#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "bytes.h"
#include "replication_samples.h"

namespace replication_sizes_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using samples::Form;

// The highest epoch and tick that the packets carry, 2^63 - 1. The size helpers use it so that
// these fields take their longest wire form.
constexpr std::int64_t kMax63 = INT64_MAX;

SessionToken token() {
    return samples::token();
}

// All 32 bits are set, so the sequence takes as many bytes as it can. The result of try_new is
// dereferenced directly, which relies on this value being accepted.
MessageSequence largest_sequence() {
    return *MessageSequence::try_new(0xFFFFFFFF);
}

// Encodes a chunk whose header is at its largest: top epoch and tick, last index 3 of 4, and
// acknowledgement words with every bit set. Since only the ships differ between calls, subtracting
// the size for no ships from the size for one ship leaves what that ship adds.
std::size_t chunk_size(std::span<const ReplicatedShip> ships) {
    const WorldFrameChunkPacket packet{*WorldFrameChunk::try_new(kMax63, kMax63, 3, 4, ships),
                                       largest_sequence(), 0xFFFFFFFF, 0xFFFFFFFF, token()};
    const auto encoded = WorldFrameChunkPacketCodec::encode(packet);
    // EXPECT is used because an ASSERT can only return from a void function. On failure the helper
    // returns 0, the test is already marked as failed, and the caller goes on with a meaningless
    // size.
    EXPECT_TRUE(encoded);
    return encoded ? encoded->size() : 0;
}

// Works like chunk_size, but for projectile frames: index 10 of 11 is the last place in the
// largest frame set, so the framing is at its widest whatever projectiles are passed.
std::size_t projectile_size(std::span<const ReplicatedProjectile> projectiles) {
    const ProjectileFramePacket packet{*ProjectileFrame::try_new(kMax63, 10, 11, projectiles),
                                       largest_sequence(), 0xFFFFFFFF, 0xFFFFFFFF, token()};
    const auto encoded = ProjectileFramePacketCodec::encode(packet);
    EXPECT_TRUE(encoded);
    return encoded ? encoded->size() : 0;
}

TEST(ReplicationByteBudgets, LargestPartsStayWithinTheirFigures) {
    // An empty list measures the framing alone. It has to come first, because the two ship sizes
    // below are found by subtracting it.
    const std::size_t chunk_fixed = chunk_size({});
    const ReplicatedShip plain[] = {samples::maximal_ship(23, false)};
    // This ship differs from the plain one only in the second argument, so the two sizes can be
    // compared to find what the owner's part costs. Player 23 is the highest slot.
    const ReplicatedShip owner[] = {samples::maximal_ship(23, true)};
    const std::size_t ship = chunk_size(plain) - chunk_fixed;
    const std::size_t owner_ship = chunk_size(owner) - chunk_fixed;

    const std::size_t projectile_fixed = projectile_size({});
    // Identity 2023 is the highest one accepted for any kind, so the identity field is as long as
    // it gets.
    const ReplicatedProjectile one[] = {samples::maximal_projectile(2023)};
    const std::size_t projectile = projectile_size(one) - projectile_fixed;

    auto events = samples::projectile_events_packet(Form::Maximal);
    const std::size_t events_total = ProjectileEventsPacketCodec::encode(events)->size();
    // Swaps the frame for an empty one and leaves the packet's header as it was. The full size
    // must be taken before this line, since the events are gone afterwards.
    events.frame = *ProjectileEventFrame::try_new(kMax63, {});
    const std::size_t events_fixed = ProjectileEventsPacketCodec::encode(events)->size();

    const std::size_t eliminations =
        EliminationEventsPacketCodec::encode(samples::elimination_events_packet(Form::Maximal))
            ->size();
    const std::size_t strategic_chunk =
        StrategicSnapshotChunkPacketCodec::encode(samples::strategic_chunk_packet(Form::Maximal))
            ->size();

    // The measured sizes are printed on passing runs as well, so the remaining distance to each
    // budget can be read without making a check fail.
    std::printf("world chunk fixed %zu, ship %zu, owner's ship %zu\n", chunk_fixed, ship,
                owner_ship);
    std::printf("projectile frame fixed %zu, projectile %zu\n", projectile_fixed, projectile);
    std::printf("projectile events fixed %zu, eight events %zu\n", events_fixed, events_total);
    std::printf("four maximal eliminations %zu, strategic chunk %zu\n", eliminations,
                strategic_chunk);
    // The fixed parts and entries are ceilings that must be added up to judge a message. Seven
    // plain ships at their ceiling would give 135 + 7 * 175 = 1360 bytes and eighteen projectiles
    // 123 + 18 * 66 = 1311. Both are over 1120, so a legal number of entries does not promise that
    // a message fits, and the exact-size tests further down cover the refusal.
    EXPECT_LE(chunk_fixed, 135u);
    EXPECT_LE(ship, 175u);
    EXPECT_LE(owner_ship, 233u);
    EXPECT_EQ(owner_ship - ship, 58u);  // "u" and "uc" at their largest
    EXPECT_LE(projectile_fixed, 123u);
    EXPECT_LE(projectile, 66u);
    EXPECT_LE(events_fixed, 118u);
    // 118 bytes of framing plus eight events of 69 bytes come to 670, well under 1120.
    EXPECT_LE(events_total, 118u + 8 * 69);
    EXPECT_LE(eliminations, 1052u);
    EXPECT_LE(strategic_chunk, 914u);
    // So eight events, four eliminations and a strategic slice can never reach 1120 bytes.
    EXPECT_LT(events_total, 1120u);
    EXPECT_LT(eliminations, 1120u);
}

// Every decoder looks at the length before the bytes: a valid message padded past the bound
// is Capacity, not Malformed.
TEST(ReplicationByteBudgets, EveryDecoderRefusesAnOversizeDatagramBeforeParsing) {
    using Decode = std::function<bool(std::span<const std::uint8_t>, ProtocolCodecError&)>;
    // The codecs return different result types, so this wraps each decode function in one common
    // signature. The decoded value is dropped; only success and the error are kept, and `error` is
    // written on failure alone.
    const auto decoder = [](auto decode) -> Decode {
        return [decode](std::span<const std::uint8_t> bytes, ProtocolCodecError& error) {
            const auto result = decode(bytes);
            if (!result) error = result.error();
            return result.has_value();
        };
    };
    // Copies the bytes into a container of its own, because the encoded message passed in is a
    // temporary that ends with the row's initializer.
    const auto bytes_of = [](const auto& encoded) {
        return Bytes(encoded->as_bytes().begin(), encoded->as_bytes().end());
    };
    struct Row {
        std::string name;
        Bytes valid;
        Decode decode;
        std::size_t bound;
    };
    // Minimal samples keep each message shorter than its bound, which the padding below depends
    // on: resize would cut a longer message instead of extending it. The strategic state has its
    // own bound of 8192; the other six share 1120.
    const Row rows[] = {
        {"world-frame",
         bytes_of(WorldFramePacketCodec::encode(samples::world_frame_packet(Form::Minimal))),
         decoder(WorldFramePacketCodec::decode), 1120},
        {"world-frame-chunk",
         bytes_of(
             WorldFrameChunkPacketCodec::encode(samples::world_frame_chunk_packet(Form::Minimal))),
         decoder(WorldFrameChunkPacketCodec::decode), 1120},
        {"projectile-frame",
         bytes_of(
             ProjectileFramePacketCodec::encode(samples::projectile_frame_packet(Form::Minimal))),
         decoder(ProjectileFramePacketCodec::decode), 1120},
        {"projectile-events",
         bytes_of(
             ProjectileEventsPacketCodec::encode(samples::projectile_events_packet(Form::Minimal))),
         decoder(ProjectileEventsPacketCodec::decode), 1120},
        {"elimination-events",
         bytes_of(EliminationEventsPacketCodec::encode(
             samples::elimination_events_packet(Form::Minimal))),
         decoder(EliminationEventsPacketCodec::decode), 1120},
        {"strategic-snapshot-chunk",
         bytes_of(StrategicSnapshotChunkPacketCodec::encode(
             samples::strategic_chunk_packet(Form::Minimal))),
         decoder(StrategicSnapshotChunkPacketCodec::decode), 1120},
        {"strategic-state",
         bytes_of(StrategicStateCodec::encode(samples::strategic_state(Form::Minimal))),
         decoder(StrategicStateCodec::decode), 8192},
    };
    for (const auto& row : rows) {
        ProtocolCodecError error{};
        // The unpadded message has to decode first. This proves that the refusals that follow come
        // from the added bytes and not from a bad sample.
        ASSERT_TRUE(row.decode(row.valid, error)) << row.name << ": " << error;
        Bytes padded = row.valid;
        // Fills up to exactly the bound, so the length check passes and the parser itself meets
        // the trailing zeros and reports Malformed. One more byte turns the answer into Capacity:
        // 1120 bytes are parsed, 1121 are not.
        padded.resize(row.bound, 0x00);
        ASSERT_FALSE(row.decode(padded, error)) << row.name;
        EXPECT_EQ(error, ProtocolCodecError::malformed()) << row.name << " at the bound";
        padded.push_back(0x00);
        ASSERT_FALSE(row.decode(padded, error)) << row.name;
        EXPECT_EQ(error, ProtocolCodecError::capacity()) << row.name << " past the bound";
    }
}

// ---- Messages of an exact size ----

// One step up an integer field's wire forms; false once the field is at its top form.
using Bump = std::function<bool(ReplicatedShip::Fields&)>;

// 0 → 24 → 256 → 65536: one, one, then two more bytes.
template <class T>
bool climb(T& value, std::initializer_list<T> ladder) {
    // Raises the value to the first step above it, so the ladder must be listed in rising order.
    // With {24, 256, 65536}, 0 becomes 24, 24 becomes 256 and 65536 stays put with a false result.
    for (const T step : ladder) {
        if (value < step) {
            value = step;
            return true;
        }
    }
    return false;
}

// Each bump changes one field by one step and returns true, or returns false with the fields
// untouched. The order of the list is the order in which ships_of_size tries them, so moving an
// entry changes which ships are built.
std::vector<Bump> ship_bumps() {
    std::vector<Bump> bumps;
    // Large steps first, so the one-byte steps are left for the end.
    bumps.push_back([](auto& f) { return climb<std::uint32_t>(f.counter_k, {1, 24, 256, 65536}); });
    bumps.push_back([](auto& f) { return climb<std::uint32_t>(f.counter_p, {1, 24, 256, 65536}); });
    bumps.push_back([](auto& f) {
        return climb<std::uint32_t>(f.mechanical_state, {1, 24, 256, 65536});
    });
    // An optional part that can be added once. Its sequence is 1 because a collision impact with
    // sequence 0 is refused.
    bumps.push_back([](auto& f) {
        if (f.collision_impact) return false;
        f.collision_impact = CollisionImpact{1, 0, 0};
        return true;
    });
    // The default value gets a step of its own down to 0, and the ladder then climbs from there.
    // The last step, 0x100000000, is the first value that needs more than 32 bits.
    bumps.push_back([](auto& f) {
        if (f.ordnance_state == snapshot::kDefaultOrdnanceState) {
            f.ordnance_state = 0;
            return true;
        }
        return climb<std::uint64_t>(f.ordnance_state, {24, 256, 65536, 0x100000000});
    });
    bumps.push_back([](auto& f) { return climb<std::uint32_t>(f.counter_d, {1, 24, 256, 65536}); });
    bumps.push_back([](auto& f) { return climb<std::uint32_t>(f.counter_f, {1, 24, 256, 65536}); });
    // The ladder ends at 256 because the next step, 65536, does not fit a 16-bit field. The charge
    // and load fields below are also limited to 1000, and every step has to stay within what
    // ReplicatedShip::try_new accepts.
    bumps.push_back([](auto& f) {
        return climb<std::uint16_t>(f.beam_presentation_length, {1, 24, 256});
    });
    bumps.push_back([](auto& f) { return climb<std::uint16_t>(f.beam_load, {1, 24, 256}); });
    // Going from absent to 0 is already a step, as the field then has to be written. After that
    // the value climbs like the others.
    bumps.push_back([](auto& f) {
        if (!f.primary_charge) {
            f.primary_charge = 0;
            return true;
        }
        return climb<std::uint16_t>(*f.primary_charge, {24, 256});
    });
    // std::exchange returns the old value, so this reports true only the first time, when
    // `present` goes from true to false. The next bump does the reverse for a flag that starts out
    // false, hence the negation.
    bumps.push_back([](auto& f) { return std::exchange(f.present, false); });
    bumps.push_back([](auto& f) { return !std::exchange(f.primary_charge_flag, true); });
    // Rotation components must stay within ±32767, so 65536 is not a step here, unlike for
    // position and velocity. The axis is captured by value because the bumps run after this loop
    // has ended.
    for (std::size_t axis = 1; axis < 4; ++axis) {
        bumps.push_back([axis](auto& f) {
            return climb<std::int32_t>(f.rotation[axis], {24, 256});
        });
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        bumps.push_back([axis](auto& f) {
            return climb<std::int32_t>(f.position[axis], {24, 256, 65536});
        });
        bumps.push_back([axis](auto& f) {
            return climb<std::int32_t>(f.velocity[axis], {24, 256, 65536});
        });
    }
    return bumps;
}

// Ships 0..count−1 whose encodings, with `fixed` bytes of framing, add up to exactly `target`.
// Each ship is measured on its own (`ship_bytes`), so a total above 1120 is known without
// the encoder that refuses it.
std::optional<std::vector<ReplicatedShip>> ships_of_size(
    std::size_t count, std::size_t fixed, std::size_t target,
    const std::function<std::size_t(const ReplicatedShip&)>& ship_bytes) {
    // A greedy search: it starts from the smallest ships and grows their fields step by step until
    // the total hits the target. It returns nothing when the target cannot be met exactly.
    std::vector<ReplicatedShip::Fields> fields(count);
    std::vector<std::size_t> sizes(count);
    std::size_t total = fixed;
    for (std::size_t i = 0; i < count; ++i) {
        // Using the index as the player keeps the ships in strictly rising order, which a frame or
        // chunk requires.
        fields[i].player = drav_gameplay::PlayerId{static_cast<std::uint8_t>(i)};
        fields[i].present = true;
        sizes[i] = ship_bytes(*ReplicatedShip::try_new(fields[i]));
        total += sizes[i];
    }
    // Bumps are meant to add bytes, so a start above the target cannot be brought down to it.
    if (total > target) return std::nullopt;
    const auto bumps = ship_bumps();
    // Each round gives every ship at most one step, which spreads the growth over all of them. A
    // step that adds no bytes still counts as progress, but the ladders are finite, so the rounds
    // come to an end.
    for (bool progress = true; total < target && progress;) {
        progress = false;
        for (std::size_t i = 0; i < count && total < target; ++i) {
            for (const auto& bump : bumps) {
                auto next = fields[i];
                if (!bump(next)) continue;
                const std::size_t size = ship_bytes(*ReplicatedShip::try_new(next));
                // A step that would overshoot is skipped and the next one is tried. With 2 bytes
                // left to fill, a 3-byte step is passed over and a 1-byte step is taken.
                if (total - sizes[i] + size > target) continue;
                total = total - sizes[i] + size;
                sizes[i] = size;
                fields[i] = next;
                progress = true;
                break;
            }
        }
    }
    if (total != target) return std::nullopt;
    std::vector<ReplicatedShip> ships;
    for (const auto& f : fields)
        ships.push_back(*ReplicatedShip::try_new(f));
    return ships;
}

TEST(ReplicationByteBudgets, WorldFrameEncodersTake1120AndRefuse1121) {
    // Uses a small header, with the first sequence and zero acknowledgements, to leave the room to
    // the ships. The same header serves for measuring and for the final message; otherwise the
    // sums would not match.
    const auto frame_packet = [](std::span<const ReplicatedShip> ships) {
        return WorldFramePacket{*WorldFrame::try_new(900, ships), MessageSequence::first(), 0, 0,
                                token()};
    };
    const std::size_t frame_fixed = WorldFramePacketCodec::encode(frame_packet({}))->size();
    // The size of one ship is found by encoding a frame that holds only it and taking off the
    // framing. Such a frame stays far below the limit, so the measuring encode succeeds even when
    // the planned message is too long.
    const auto frame_ship = [&](const ReplicatedShip& ship) {
        return WorldFramePacketCodec::encode(frame_packet({&ship, 1}))->size() - frame_fixed;
    };
    const auto chunk_packet = [](std::span<const ReplicatedShip> ships) {
        return WorldFrameChunkPacket{*WorldFrameChunk::try_new(1, 900, 0, 1, ships),
                                     MessageSequence::first(), 0, 0, token()};
    };
    const std::size_t chunk_fixed = WorldFrameChunkPacketCodec::encode(chunk_packet({}))->size();
    const auto chunk_ship = [&](const ReplicatedShip& ship) {
        return WorldFrameChunkPacketCodec::encode(chunk_packet({&ship, 1}))->size() - chunk_fixed;
    };
    // 1120 is the last accepted size and 1121 the first refused one. 1200 and 1201 lie on both
    // sides of the encoder's 1200-byte buffer and must give the same Capacity error, so a caller
    // cannot tell a message that is over the limit from one that overran the buffer.
    for (const std::size_t target : {1120u, 1121u, 1200u, 1201u}) {
        SCOPED_TRACE(target);
        // Seventeen ships are allowed in a whole frame, while a chunk holds at most seven, so its
        // ships have to grow much larger to reach the same target.
        const auto frame_ships = ships_of_size(17, frame_fixed, target, frame_ship);
        ASSERT_TRUE(frame_ships);
        const auto whole = WorldFramePacketCodec::encode(frame_packet(*frame_ships));
        const auto chunk_ships = ships_of_size(7, chunk_fixed, target, chunk_ship);
        ASSERT_TRUE(chunk_ships);
        const auto chunk = WorldFrameChunkPacketCodec::encode(chunk_packet(*chunk_ships));
        if (target == 1120) {
            ASSERT_TRUE(whole);
            // Confirms that the sizes measured one by one really add up to the size of the whole
            // message. The refused targets depend on the same sum.
            EXPECT_EQ(whole->size(), 1120u);
            EXPECT_EQ(WorldFramePacketCodec::decode(whole->as_bytes()), frame_packet(*frame_ships));
            ASSERT_TRUE(chunk);
            EXPECT_EQ(chunk->size(), 1120u);
        } else {
            ASSERT_FALSE(whole);
            EXPECT_EQ(whole.error(), ProtocolCodecError::capacity());
            ASSERT_FALSE(chunk);
            EXPECT_EQ(chunk.error(), ProtocolCodecError::capacity());
        }
    }
}

TEST(ReplicationByteBudgets, ProjectileEncoderTakes1120AndRefuses1121) {
    // 18 plasma bolts, identities 24..41, whose coordinates and charge grow one wire form at
    // a time.
    const auto packet_of = [](const std::vector<ReplicatedProjectile>& projectiles) {
        return ProjectileFramePacket{*ProjectileFrame::try_new(900, 0, 1, projectiles),
                                     MessageSequence::first(), 0, 0, token()};
    };
    // The seven numbers are two coordinate triples followed by the charge. Identities start at 24
    // so that all eighteen share one wire form, and they rise with the index as the frame's order
    // rule demands.
    const auto make = [](std::int32_t identity, const std::array<std::int32_t, 7>& c) {
        return *ReplicatedProjectile::try_new(
            identity, {c[0], c[1], c[2]}, {c[3], c[4], c[5]}, static_cast<std::uint16_t>(c[6]),
            ReplicatedProjectileKind::Plasma, ReplicatedTeam::A, std::nullopt);
    };
    const std::size_t fixed = ProjectileFramePacketCodec::encode(packet_of({}))->size();
    const auto single = [&](const ReplicatedProjectile& p) {
        return ProjectileFramePacketCodec::encode(packet_of({p}))->size() - fixed;
    };
    for (const std::size_t target : {1120u, 1121u, 1200u, 1201u}) {
        SCOPED_TRACE(target);
        std::vector<std::array<std::int32_t, 7>> coords(18, {0, 0, 0, 0, 0, 0, 0});
        std::vector<std::size_t> sizes(18);
        std::size_t total = fixed;
        for (std::size_t i = 0; i < 18; ++i) {
            sizes[i] = single(make(static_cast<std::int32_t>(24 + i), coords[i]));
            total += sizes[i];
        }
        // The same greedy search as in ships_of_size, with the seven numbers of a projectile as
        // the fields to grow.
        for (bool progress = true; total < target && progress;) {
            progress = false;
            for (std::size_t i = 0; i < 18 && total < target; ++i) {
                for (std::size_t axis = 0; axis < 7; ++axis) {
                    auto next = coords[i];
                    const bool charge = axis == 6;
                    // The charge stops at 256 because values above 1000 are refused. Coordinates
                    // go on to 65536.
                    if (!climb<std::int32_t>(
                            next[axis], charge
                                            ? std::initializer_list<std::int32_t>{1, 24, 256}
                                            : std::initializer_list<std::int32_t>{24, 256, 65536}))
                        continue;
                    const std::size_t size = single(make(static_cast<std::int32_t>(24 + i), next));
                    if (total - sizes[i] + size > target) continue;
                    total = total - sizes[i] + size;
                    sizes[i] = size;
                    coords[i] = next;
                    progress = true;
                    break;
                }
            }
        }
        // Stops here if the steps could not land on the target, since the checks below would then
        // say nothing about the limit.
        ASSERT_EQ(total, target);
        std::vector<ReplicatedProjectile> projectiles;
        for (std::size_t i = 0; i < 18; ++i)
            projectiles.push_back(make(static_cast<std::int32_t>(24 + i), coords[i]));
        const auto encoded = ProjectileFramePacketCodec::encode(packet_of(projectiles));
        if (target == 1120) {
            ASSERT_TRUE(encoded);
            EXPECT_EQ(encoded->size(), 1120u);
            EXPECT_EQ(ProjectileFramePacketCodec::decode(encoded->as_bytes()),
                      packet_of(projectiles));
        } else {
            ASSERT_FALSE(encoded);
            EXPECT_EQ(encoded.error(), ProtocolCodecError::capacity());
        }
    }
}

// ---- Chunking ----

TEST(ReplicationChunking, A24ShipFrameRefusedWholeGoesAsFourChunks) {
    const auto frame = samples::typical_world_frame(24, 5400);
    const WorldFramePacket whole{frame, MessageSequence::first(), 0, 0, token()};
    ASSERT_EQ(WorldFramePacketCodec::encode(whole).error(), ProtocolCodecError::capacity());
    // 24 ships at seven per chunk make three full chunks and one of three.
    ASSERT_EQ(frame.chunk_count(), 4);
    std::vector<ReplicatedShip> joined;
    for (std::uint8_t i = 0; i < 4; ++i) {
        const auto chunk = frame.chunk(3, i);
        ASSERT_TRUE(chunk);
        // Each chunk travels in its own message with its own sequence, here 2 to 5.
        const WorldFrameChunkPacket packet{*chunk, *MessageSequence::try_new(2 + i), 0, 0, token()};
        const auto encoded = WorldFrameChunkPacketCodec::encode(packet);
        ASSERT_TRUE(encoded) << int{i};
        EXPECT_LE(encoded->size(), 1120u);
        const auto decoded = WorldFrameChunkPacketCodec::decode(encoded->as_bytes());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->frame.arena_epoch(), 3u);
        EXPECT_EQ(decoded->frame.chunk_count(), 4);
        joined.insert(joined.end(), decoded->frame.ships().begin(), decoded->frame.ships().end());
    }
    // The chunks are joined in index order, so the players rise again and try_new accepts the
    // list. The tick is passed in by hand because `joined` holds ships only.
    EXPECT_EQ(WorldFrame::try_new(5400, joined), frame);
}

}  // namespace

// ---- Shared frames ----

// A frame encoded once and sent with each session's header gives the bytes of the whole packet.
template <class Codec, class Packet>
void expect_same_bytes(const Packet& packet, const char* name) {
    SCOPED_TRACE(name);
    const auto whole = Codec::encode(packet);
    // Encodes the frame without any session data. The second encode then adds sequence,
    // acknowledgements and token, so one encoded frame can serve many sessions.
    const auto frame = Codec::encode_frame(packet.frame);
    ASSERT_TRUE(frame);
    const auto shared =
        Codec::encode(*frame, {packet.sequence, packet.ack, packet.ack_bits, packet.session_token});
    // Both ways must agree on refusal as well: if the whole packet is too long, the shared path
    // has to refuse it too, with Capacity. Comparing hex text makes a difference readable in the
    // test output.
    ASSERT_EQ(whole.has_value(), shared.has_value());
    if (whole) {
        EXPECT_EQ(to_hex(whole->as_bytes()), to_hex(shared->as_bytes()));
    } else {
        EXPECT_EQ(shared.error(), ProtocolCodecError::capacity());
    }
}

TEST(ReplicationSharedFrames, GiveTheBytesOfTheWholePacket) {
    for (Form form : {Form::Minimal, Form::Maximal}) {
        expect_same_bytes<WorldFramePacketCodec>(samples::world_frame_packet(form), "world");
        expect_same_bytes<WorldFrameChunkPacketCodec>(samples::world_frame_chunk_packet(form),
                                                      "chunk");
        expect_same_bytes<ProjectileFramePacketCodec>(samples::projectile_frame_packet(form),
                                                      "projectiles");
        expect_same_bytes<ProjectileEventsPacketCodec>(samples::projectile_events_packet(form),
                                                       "events");
        expect_same_bytes<StrategicSnapshotChunkPacketCodec>(samples::strategic_chunk_packet(form),
                                                             "strategic chunk");
    }
    // A busy chunk's frame map fits alone, but the message made from it is refused.
    const auto busy = samples::busy_world_frame(7, 900);
    // Seven ships fit one chunk, so chunk 0 holds them all. The header fields are at their widest,
    // which makes the step from frame map to finished message as large as possible.
    const WorldFrameChunkPacket packet{*busy.chunk(1, 0), largest_sequence(), 0xFFFFFFFF,
                                       0xFFFFFFFF, token()};
    const auto frame = WorldFrameChunkPacketCodec::encode_frame(packet.frame);
    ASSERT_TRUE(frame);
    EXPECT_LE(frame->size(), 1120u);
    expect_same_bytes<WorldFrameChunkPacketCodec>(packet, "busy chunk");
    // A frame map beyond 1120 bytes alone is refused at once.
    EXPECT_EQ(WorldFramePacketCodec::encode_frame(samples::busy_world_frame(24, 900)).error(),
              ProtocolCodecError::capacity());
}

}  // namespace replication_sizes_test

// Replicated values: ships, world frames and chunks, projectiles, projectile events,
// eliminations and the strategic state, with every refusal and every error text.

#include "drav_protocol/elimination.h"
#include "drav_protocol/projectile.h"
#include "drav_protocol/projectile_event.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/strategic_state.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace replication_values_test {

namespace {

using namespace drav_protocol;
using drav_gameplay::PlayerId;

// The first value outside the signed 64-bit range. The 1 is widened before the shift, because
// shifting a plain int by 63 bits is undefined.
constexpr std::uint64_t k2p63 = std::uint64_t{1} << 63;
// The last accepted value for ticks, sequences and epochs. The tests pair it with k2p63 to hit
// both sides of the limit.
constexpr std::uint64_t kMax63 = k2p63 - 1;

template <class T>
std::string shown(const T& value) {
    // Goes through operator<<, which is a separate text from to_string: the first gives the bare
    // name of a kind, the second a full sentence.
    std::ostringstream out;
    out << value;
    return out.str();
}

// Each row: a kind, its to_string text and what it prints as.
template <class Kind, std::size_t N>
void expect_texts(const std::tuple<Kind, std::string, std::string> (&rows)[N]) {
    // The call to to_string is unqualified, so it is found through the namespace of the kind. The
    // printed name doubles as the failure message, which shows the row at fault.
    for (const auto& [kind, text, debug] : rows) {
        EXPECT_EQ(to_string(kind), text) << debug;
        EXPECT_EQ(shown(kind), debug);
    }
}

// ---- Ships ----

ReplicatedShip::Fields ship_fields(std::uint8_t player = 0) {
    // A set of fields that passes every check, with the first rotation component and the shield at
    // their upper limits. Each row then changes what it wants to test, so a refusal can be traced
    // to that change.
    ReplicatedShip::Fields f;
    f.player = PlayerId{player};
    f.present = true;
    f.rotation = {32767, 0, 0, 0};
    f.shield = 1000;
    return f;
}

// A valid checkpoint for rows that need one. Dereferencing is fine here because every rotation
// component is within ±32767.
ReplicatedOwnerMotionCheckpoint checkpoint() {
    return *ReplicatedOwnerMotionCheckpoint::try_new({1, 2, 3}, {0, 0, 0, 32767}, {4, 5, 6});
}

// `change` is a plain function pointer, so the row lambdas cannot capture anything. An empty
// `error` means that the ship must be accepted.
struct ShipRow {
    std::string name;
    void (*change)(ReplicatedShip::Fields&);
    std::optional<SnapshotValueError> error;
};

TEST(ReplicatedShipValues, EveryRefusalInCheckOrder) {
    using V = SnapshotValueError;
    // Rows with two bad fields pin down which error wins: Rotation before Permille, Timeline
    // before OwnerMotionCheckpoint, and Counter before CollisionImpact. Reordering the checks in
    // try_new breaks these rows even if each check stays the same.
    const ShipRow rows[] = {
        {"plain", [](auto&) {}, std::nullopt},
        {"rotation +32767",
         [](auto& f) {
             // The range is symmetric. -32768 is refused in a row below although it would fit a
             // signed 16-bit number.
             f.rotation = {32767, -32767, 32767, -32767};
         },
         {}},
        {"rotation +32768", [](auto& f) { f.rotation[1] = 32768; }, V::Rotation},
        {"rotation -32768", [](auto& f) { f.rotation[3] = -32768; }, V::Rotation},
        {"shield 1001", [](auto& f) { f.shield = 1001; }, V::Permille},
        {"armor 1001", [](auto& f) { f.armor = 1001; }, V::Permille},
        {"energy 1001", [](auto& f) { f.energy = 1001; }, V::Permille},
        {"beam load 1001", [](auto& f) { f.beam_load = 1001; }, V::Permille},
        {"primary charge 1000", [](auto& f) { f.primary_charge = 1000; }, std::nullopt},
        {"primary charge 1001", [](auto& f) { f.primary_charge = 1001; }, V::Permille},
        {"rotation and shield 2000: rotation first",
         [](auto& f) {
             // Both fields are out of range here, and only the rotation is reported.
             f.rotation[0] = 40000;
             f.shield = 2000;
         },
         V::Rotation},
        {"acknowledgement without checkpoint", [](auto& f) { f.owner_acknowledgement = 5; },
         V::OwnerMotionCheckpoint},
        {"checkpoint without acknowledgement",
         [](auto& f) { f.owner_motion_checkpoint = checkpoint(); }, V::OwnerMotionCheckpoint},
        {"acknowledgement 2^63 gives Timeline first",
         [](auto& f) { f.owner_acknowledgement = k2p63; }, V::Timeline},
        {"acknowledgement 2^63 - 1 with checkpoint",
         [](auto& f) {
             // The acknowledgement and the checkpoint belong together: either one alone gives
             // OwnerMotionCheckpoint, both together pass. The acknowledgement's own range is
             // checked earlier, which is why 2^63 without a checkpoint gives Timeline.
             f.owner_acknowledgement = kMax63;
             f.owner_motion_checkpoint = checkpoint();
         },
         std::nullopt},
        {"beam length 30000", [](auto& f) { f.beam_presentation_length = 30000; }, std::nullopt},
        {"beam length 30001", [](auto& f) { f.beam_presentation_length = 30001; },
         V::BeamPresentationLength},
        {"mechanical 2^31 - 1", [](auto& f) { f.mechanical_state = 0x7FFFFFFF; }, std::nullopt},
        {"mechanical 2^31", [](auto& f) { f.mechanical_state = 0x80000000; }, V::MechanicalState},
        {"ordnance 2^63 - 1", [](auto& f) { f.ordnance_state = kMax63; }, std::nullopt},
        {"ordnance 2^63", [](auto& f) { f.ordnance_state = k2p63; }, V::OrdnanceState},
        {"counter k 2^31", [](auto& f) { f.counter_k = 0x80000000; }, V::Counter},
        {"counter p 2^31", [](auto& f) { f.counter_p = 0x80000000; }, V::Counter},
        {"counter f 2^31 - 1", [](auto& f) { f.counter_f = 0x7FFFFFFF; }, std::nullopt},
        {"impact sequence 1",
         [](auto& f) {
             f.collision_impact = CollisionImpact{1, -1, 2};
         },
         std::nullopt},
        {"impact sequence 2^31 - 1",
         [](auto& f) {
             // The sequence runs from 1 to 2^31 - 1, and the other two numbers may take the whole
             // signed 16-bit range. Sequence 0 is refused even when those numbers are set.
             f.collision_impact = CollisionImpact{0x7FFFFFFF, -32768, 32767};
         },
         std::nullopt},
        {"impact sequence 2^31",
         [](auto& f) {
             f.collision_impact = CollisionImpact{0x80000000, 0, 0};
         },
         V::CollisionImpact},
        {"impact sequence 0",
         [](auto& f) {
             f.collision_impact = CollisionImpact{0, 5, 5};
         },
         V::CollisionImpact},
        {"counter before impact",
         [](auto& f) {
             // The impact is invalid as well, since its sequence is 0, but the counter is looked
             // at first.
             f.counter_d = 0x80000000;
             f.collision_impact = CollisionImpact{0, 0, 0};
         },
         V::Counter},
    };
    for (const auto& row : rows) {
        // Fresh fields for every row, so that no change leaks into the next one.
        auto fields = ship_fields();
        row.change(fields);
        const auto ship = ReplicatedShip::try_new(fields);
        if (row.error) {
            ASSERT_FALSE(ship) << row.name;
            EXPECT_EQ(ship.error(), *row.error) << row.name;
        } else {
            ASSERT_TRUE(ship) << row.name << ": " << ship.error();
            // An accepted ship must hold exactly what was passed in; values are neither clamped
            // nor filled in.
            EXPECT_EQ(ship->fields(), fields) << row.name;
            EXPECT_EQ(ship->ship_frame(), 1) << row.name;
        }
    }
}

TEST(ReplicatedShipValues, CheckpointRotationRange) {
    // The checkpoint follows the same ±32767 rule as the ship's own rotation. It is enforced when
    // the checkpoint is built, before a ship ever sees it.
    EXPECT_TRUE(ReplicatedOwnerMotionCheckpoint::try_new({}, {32767, -32767, 0, 0}, {}));
    EXPECT_EQ(ReplicatedOwnerMotionCheckpoint::try_new({}, {0, 32768, 0, 0}, {}).error(),
              SnapshotValueError::Rotation);
    EXPECT_EQ(ReplicatedOwnerMotionCheckpoint::try_new({}, {0, 0, 0, -32768}, {}).error(),
              SnapshotValueError::Rotation);
}

TEST(ReplicatedShipValues, EmptySlotIsAValidShip) {
    // A default ship does not go through try_new, so this sends its fields through the checks to
    // show that they would pass. An empty slot has `present` false but keeps a nonzero ordnance
    // state.
    const ReplicatedShip empty;
    EXPECT_EQ(ReplicatedShip::try_new(empty.fields()), empty);
    EXPECT_FALSE(empty.fields().present);
    EXPECT_EQ(empty.fields().ordnance_state, 0x3E8FA3E8u);
}

TEST(ReplicatedShipValuesDeathTest, PlayerOutsideTheSlotsIsAFault) {
    auto fields = ship_fields();
    // Slots run from 0 to 23. PlayerId itself can hold 24; it is ReplicatedShip::try_new that
    // stops the process, so a bad slot is a caller's fault and not an error value to handle. The
    // statement runs in a child process, and its output must contain "player slots".
    fields.player = PlayerId{24};
    EXPECT_DEATH((void)ReplicatedShip::try_new(fields), "player slots");
}

// ---- World frames and chunks ----

std::vector<ReplicatedShip> ships_for(const std::vector<int>& players) {
    // Keeps the players in the order given, which lets the ordering tests pass falling or repeated
    // lists. The remainder keeps the number within the slots, so 24 would wrap to 0 and not trip
    // the fault tested above.
    std::vector<ReplicatedShip> ships;
    for (int p : players)
        ships.push_back(*ReplicatedShip::try_new(ship_fields(static_cast<std::uint8_t>(p % 24))));
    return ships;
}

// Ships for players 0 to count - 1. The order is strictly rising for up to 24 ships; beyond that
// the players would repeat.
std::vector<ReplicatedShip> rising(std::size_t count) {
    std::vector<int> players;
    for (std::size_t i = 0; i < count; ++i)
        players.push_back(static_cast<int>(i));
    return ships_for(players);
}

TEST(WorldFrameValues, Refusals) {
    using V = SnapshotValueError;
    // Thirty equal ships break the capacity and the order as well, yet the tick is the error
    // reported.
    std::vector<ReplicatedShip> thirty(30);
    EXPECT_EQ(WorldFrame::try_new(-1, thirty).error(), V::Timeline);
    // Default ships all have the same player, so this list also breaks the order. Getting Capacity
    // shows that the count is checked before the ordering.
    EXPECT_EQ(WorldFrame::try_new(0, std::vector<ReplicatedShip>(25)).error(), V::Capacity);
    // The order must be strict: a repeated player is refused just like a falling one.
    EXPECT_EQ(WorldFrame::try_new(0, ships_for({3, 3})).error(), V::Ordering);
    EXPECT_EQ(WorldFrame::try_new(0, ships_for({5, 2})).error(), V::Ordering);
    // A frame without ships is valid, and so is one with the full 24 ships at the highest tick.
    const auto empty = WorldFrame::try_new(0, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->ships().empty());
    const auto full = WorldFrame::try_new(INT64_MAX, rising(24));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->server_tick(), kMax63);
    EXPECT_EQ(full->ships().size(), 24u);
}

TEST(WorldFrameValues, ChunkCounts) {
    // The count is the number of ships divided by seven, rounded up, but never below one. 7 ships
    // need one chunk, 8 need two, 21 need three and 22 need four.
    const std::pair<std::size_t, int> rows[] = {{0, 1},  {1, 1},  {7, 1},  {8, 2}, {14, 2},
                                                {15, 3}, {21, 3}, {22, 4}, {24, 4}};
    for (const auto& [ships, chunks] : rows) {
        EXPECT_EQ(WorldFrame::try_new(0, rising(ships))->chunk_count(), chunks) << ships;
    }
}

TEST(WorldFrameValues, ChunksCutSevenShipsEach) {
    const auto frame = *WorldFrame::try_new(900, rising(24));
    // Chunk 3 starts at ship 3 * 7 = 21, so only players 21, 22 and 23 are left for it. The epoch
    // is not part of the frame; it comes from the caller and is stamped on the chunk.
    const auto last = frame.chunk(5, 3);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->ships().size(), 3u);
    EXPECT_EQ(last->ships()[0].player(), PlayerId{21});
    EXPECT_EQ(last->ships()[2].player(), PlayerId{23});
    EXPECT_EQ(last->arena_epoch(), 5u);
    EXPECT_EQ(last->server_tick(), 900u);
    EXPECT_EQ(last->chunk_index(), 3);
    EXPECT_EQ(last->chunk_count(), 4);
    // Index 4 is one past the last chunk, and an epoch of -1 is out of range. Both give an empty
    // result.
    EXPECT_FALSE(frame.chunk(5, 4));
    EXPECT_FALSE(frame.chunk(-1, 0));
    // The chunks together hold every ship once, in order.
    std::vector<ReplicatedShip> joined;
    for (std::uint8_t i = 0; i < frame.chunk_count(); ++i) {
        const auto chunk = frame.chunk(0, i);
        ASSERT_TRUE(chunk);
        EXPECT_LE(chunk->ships().size(), 7u);
        joined.insert(joined.end(), chunk->ships().begin(), chunk->ships().end());
    }
    // Rebuilding the frame from the chunks compares ships and order in one go. A lost, repeated or
    // misplaced ship would make the frames differ or try_new fail.
    EXPECT_EQ(WorldFrame::try_new(900, joined), frame);
    // An empty frame still has its one chunk.
    const auto empty = *WorldFrame::try_new(3, {});
    // Without this one chunk, a world with no ships could not be sent in chunks at all.
    ASSERT_TRUE(empty.chunk(0, 0));
    EXPECT_TRUE(empty.chunk(0, 0)->ships().empty());
    EXPECT_FALSE(empty.chunk(0, 1));
}

TEST(WorldFrameValues, TheFallBackCutsSixShipsEach) {
    // The same rounding up with six ships per chunk: 6 need one chunk, 7 need two, 19 need four. A
    // full frame of 24 still ends up with four chunks, the most that a chunk header accepts.
    const std::pair<std::size_t, int> rows[] = {{0, 1},  {1, 1},  {6, 1},  {7, 2}, {12, 2},
                                                {13, 3}, {18, 3}, {19, 4}, {24, 4}};
    for (const auto& [ships, chunks] : rows) {
        EXPECT_EQ(WorldFrame::try_new(0, rising(ships))->chunk_count(snapshot::kFallbackChunkShips),
                  chunks)
            << ships;
    }
    // Twenty ships are used so that the last chunk is not full: 6, 6, 6 and 2.
    const auto frame = *WorldFrame::try_new(900, rising(20));
    std::vector<ReplicatedShip> joined;
    for (std::uint8_t i = 0; i < 4; ++i) {
        // The chunk size has to be passed to chunk() as well as to chunk_count(); without it the
        // frame is cut into sevens and the indexes mean other ships.
        const auto chunk = frame.chunk(5, i, snapshot::kFallbackChunkShips);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->ships().size(), i < 3 ? 6u : 2u);
        // Chunk i starts at player 6 * i, so the four chunks begin with players 0, 6, 12 and 18.
        EXPECT_EQ(chunk->ships()[0].player(), PlayerId{static_cast<std::uint8_t>(6 * i)});
        EXPECT_EQ(chunk->chunk_index(), i);
        EXPECT_EQ(chunk->chunk_count(), 4);
        joined.insert(joined.end(), chunk->ships().begin(), chunk->ships().end());
    }
    EXPECT_EQ(WorldFrame::try_new(900, joined), frame);
    EXPECT_FALSE(frame.chunk(5, 4, snapshot::kFallbackChunkShips));
    EXPECT_FALSE(frame.chunk(-1, 0, snapshot::kFallbackChunkShips));
}

TEST(WorldFrameValues, ReplacementShip) {
    const auto frame = *WorldFrame::try_new(10, ships_for({2, 5, 9}));
    // The replacement is matched by player, not by position: player 5 sits at index 1 of {2, 5,
    // 9}. The changed shield makes the new ship differ from the old one.
    auto fields = ship_fields(5);
    fields.shield = 1;
    const auto replacement = *ReplicatedShip::try_new(fields);
    // Returns a new frame with the same tick and the neighbours as they were. As the player stays
    // the same, so does the order.
    const auto replaced = frame.with_replacement_ship(replacement);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->server_tick(), 10u);
    ASSERT_EQ(replaced->ships().size(), 3u);
    EXPECT_EQ(replaced->ships()[0], frame.ships()[0]);
    EXPECT_EQ(replaced->ships()[1], replacement);
    EXPECT_EQ(replaced->ships()[2], frame.ships()[2]);
    // Player 3 has no ship in the frame, so there is nothing to replace. The call gives an empty
    // result and does not insert the ship.
    EXPECT_FALSE(frame.with_replacement_ship(ships_for({3})[0]));
    EXPECT_FALSE(WorldFrame::try_new(0, {})->with_replacement_ship(replacement));
}

TEST(WorldFrameChunkValues, Refusals) {
    using V = SnapshotValueError;
    // The epoch and the tick share one error. Next come the chunk coordinates: the count must be 1
    // to 4 and the index below the count, so index 4 of 4 is refused while 3 of 4 passes.
    EXPECT_EQ(WorldFrameChunk::try_new(-1, 0, 0, 1, {}).error(), V::Timeline);
    EXPECT_EQ(WorldFrameChunk::try_new(0, -1, 0, 1, {}).error(), V::Timeline);
    EXPECT_EQ(WorldFrameChunk::try_new(0, 0, 0, 5, {}).error(), V::Chunk);
    EXPECT_EQ(WorldFrameChunk::try_new(0, 0, 0, 0, {}).error(), V::Chunk);
    EXPECT_EQ(WorldFrameChunk::try_new(0, 0, 4, 4, {}).error(), V::Chunk);
    // A chunk holds at most seven ships, and inside it the same strict order applies as in a whole
    // frame.
    EXPECT_EQ(WorldFrameChunk::try_new(0, 0, 0, 1, rising(8)).error(), V::Capacity);
    EXPECT_EQ(WorldFrameChunk::try_new(0, 0, 0, 1, ships_for({4, 1})).error(), V::Ordering);
    EXPECT_TRUE(WorldFrameChunk::try_new(INT64_MAX, INT64_MAX, 3, 4, rising(7)));
}

// ---- Projectiles ----

TEST(ReplicatedProjectileValues, IdentityRangesPerKind) {
    using K = ReplicatedProjectileKind;
    // Each kind has its own number range: plasma 0 to 99, both rocket kinds 1000 to 1071, and
    // flares 2000 to 2023. The ranges do not overlap, so a flare with number 50 is refused even
    // though that number is valid for plasma.
    const std::tuple<K, std::int32_t, bool> rows[] = {
        {K::Plasma, -1, false},         {K::Plasma, 0, true},
        {K::Plasma, 99, true},          {K::Plasma, 100, false},
        {K::KineticRocket, 999, false}, {K::KineticRocket, 1000, true},
        {K::KineticRocket, 1071, true}, {K::KineticRocket, 1072, false},
        {K::EmpRocket, 999, false},     {K::EmpRocket, 1000, true},
        {K::EmpRocket, 1071, true},     {K::EmpRocket, 1072, false},
        {K::DecoyFlare, 1999, false},   {K::DecoyFlare, 2000, true},
        {K::DecoyFlare, 2023, true},    {K::DecoyFlare, 2024, false},
        {K::DecoyFlare, 50, false},
    };
    for (const auto& [kind, identity, accepted] : rows) {
        const auto p = ReplicatedProjectile::try_new(identity, {}, {}, 0, kind, ReplicatedTeam::A,
                                                     std::nullopt);
        EXPECT_EQ(p.has_value(), accepted) << shown(kind) << " " << identity;
        // The error is read only for refused rows, because an accepted result has none.
        if (!accepted) {
            EXPECT_EQ(p.error(), SnapshotValueError::ProjectileIdentity);
        }
    }
}

TEST(ReplicatedProjectileValues, Charge) {
    // Identity 5 is valid for plasma, so the charge alone decides the outcome. The limit is 1000,
    // inclusive.
    const auto make = [](std::uint16_t charge) {
        return ReplicatedProjectile::try_new(5, {}, {}, charge, ReplicatedProjectileKind::Plasma,
                                             ReplicatedTeam::B, PlayerId{23});
    };
    EXPECT_TRUE(make(1000));
    EXPECT_EQ(make(1001).error(), SnapshotValueError::Permille);
    // The identity is checked before the charge.
    EXPECT_EQ(ReplicatedProjectile::try_new(100, {}, {}, 1001, ReplicatedProjectileKind::Plasma,
                                            ReplicatedTeam::B, std::nullopt)
                  .error(),
              SnapshotValueError::ProjectileIdentity);
}

// Builds projectiles that differ only in identity, in the order given, so that the frame tests can
// pass repeated or falling lists. The numbers must lie within 0 to 99.
std::vector<ReplicatedProjectile> plasma(const std::vector<std::int32_t>& identities) {
    std::vector<ReplicatedProjectile> out;
    for (auto id : identities)
        out.push_back(*ReplicatedProjectile::try_new(
            id, {}, {}, 0, ReplicatedProjectileKind::Plasma, ReplicatedTeam::A, std::nullopt));
    return out;
}

TEST(ProjectileFrameValues, Refusals) {
    using V = SnapshotValueError;
    // Nineteen valid projectiles in rising order, so that the count is the only thing wrong.
    // Further down one is taken off, and the remaining eighteen are accepted.
    std::vector<std::int32_t> nineteen;
    for (std::int32_t i = 0; i < 19; ++i)
        nineteen.push_back(i);
    EXPECT_EQ(ProjectileFrame::try_new(k2p63, 0, 1, {}).error(), V::Timeline);
    // A set may have 1 to 11 frames and the index must be below that count. So 12 and 0 are
    // refused as counts, and so is index 5 of 5, while 10 of 11 passes.
    EXPECT_EQ(ProjectileFrame::try_new(0, 0, 12, {}).error(), V::Chunk);
    EXPECT_EQ(ProjectileFrame::try_new(0, 0, 0, {}).error(), V::Chunk);
    EXPECT_EQ(ProjectileFrame::try_new(0, 5, 5, {}).error(), V::Chunk);
    EXPECT_TRUE(ProjectileFrame::try_new(kMax63, 10, 11, {}));
    EXPECT_EQ(ProjectileFrame::try_new(0, 0, 1, plasma(nineteen)).error(), V::Capacity);
    nineteen.pop_back();
    EXPECT_EQ(ProjectileFrame::try_new(0, 0, 1, plasma(nineteen))->projectiles().size(), 18u);
    // Identities must rise strictly, as players do in a world frame.
    EXPECT_EQ(ProjectileFrame::try_new(0, 0, 1, plasma({4, 4})).error(), V::Ordering);
    EXPECT_EQ(ProjectileFrame::try_new(0, 0, 1, plasma({7, 3})).error(), V::Ordering);
}

// ---- Projectile events ----

ReplicatedProjectileEvent::Fields event_fields() {
    // A valid plasma launch with the lowest accepted sequence. The rows below start from it and
    // change a field or two.
    ReplicatedProjectileEvent::Fields f;
    f.sequence = 1;
    f.tick = 900;
    f.identity = 7;
    f.kind = ReplicatedProjectileKind::Plasma;
    f.event_kind = ProjectileEventKind::Launch;
    return f;
}

TEST(ProjectileEventValues, Refusals) {
    using V = ProjectileEventValueError;
    struct Row {
        std::string name;
        void (*change)(ReplicatedProjectileEvent::Fields&);
        std::optional<V> error;
    };
    // The paired rows fix the order of the checks: the sequence before the tick, and the identity
    // before the charge. The sequence must be positive, whereas a tick only has an upper limit
    // here.
    const Row rows[] = {
        {"plain", [](auto&) {}, std::nullopt},
        {"sequence 0", [](auto& f) { f.sequence = 0; }, V::EventSequence},
        {"sequence 2^63 - 1", [](auto& f) { f.sequence = kMax63; }, std::nullopt},
        {"sequence 2^63", [](auto& f) { f.sequence = k2p63; }, V::EventSequence},
        {"tick 2^63", [](auto& f) { f.tick = k2p63; }, V::Timeline},
        {"sequence before tick",
         [](auto& f) {
             // Both values are out of range, and the sequence is the one reported.
             f.sequence = 0;
             f.tick = k2p63;
         },
         V::EventSequence},
        {"identity 100", [](auto& f) { f.identity = 100; }, V::ProjectileIdentity},
        {"rocket identity 1071",
         [](auto& f) {
             // The kind has to change along with the number, because the accepted range depends on
             // it. 1071 is the last rocket number.
             f.kind = ReplicatedProjectileKind::KineticRocket;
             f.identity = 1071;
         },
         std::nullopt},
        {"rocket identity 999",
         [](auto& f) {
             f.kind = ReplicatedProjectileKind::EmpRocket;
             f.identity = 999;
         },
         V::ProjectileIdentity},
        {"charge 1000", [](auto& f) { f.charge = 1000; }, std::nullopt},
        {"charge 1001", [](auto& f) { f.charge = 1001; }, V::Permille},
        {"identity before charge",
         [](auto& f) {
             f.identity = -1;
             f.charge = 1001;
         },
         V::ProjectileIdentity},
        {"target and socket",
         [](auto& f) {
             // The highest player slot and the highest 16-bit socket number are both accepted.
             f.target_player = PlayerId{23};
             f.socket = 65535;
             f.event_kind = ProjectileEventKind::ShieldImpact;
         },
         std::nullopt},
    };
    for (const auto& row : rows) {
        auto f = event_fields();
        row.change(f);
        const auto event = ReplicatedProjectileEvent::try_new(f);
        if (row.error) {
            ASSERT_FALSE(event) << row.name;
            EXPECT_EQ(event.error(), *row.error) << row.name;
        } else {
            ASSERT_TRUE(event) << row.name << ": " << event.error();
            EXPECT_EQ(event->fields(), f) << row.name;
        }
    }
}

TEST(ProjectileEventValues, FrameHoldsEightEvents) {
    const auto one = *ReplicatedProjectileEvent::try_new(event_fields());
    // All the events are copies of one, so the frame does not ask for distinct or rising
    // sequences, unlike the elimination frame further down. Eight are accepted and nine are not.
    const std::vector<ReplicatedProjectileEvent> eight(8, one), nine(9, one);
    // The frame's tick is independent of the events' own ticks: here it is 2^63 - 1 while every
    // event has tick 900.
    const auto frame = ProjectileEventFrame::try_new(kMax63, eight);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->events().size(), 8u);
    EXPECT_EQ(ProjectileEventFrame::try_new(0, nine).error(), ProjectileEventValueError::Capacity);
    // Nine events at tick 2^63: the tick is reported first.
    EXPECT_EQ(ProjectileEventFrame::try_new(k2p63, nine).error(),
              ProjectileEventValueError::Timeline);
    EXPECT_TRUE(ProjectileEventFrame::try_new(0, {})->events().empty());
}

// ---- Eliminations ----

using elimination::Direction3;

TEST(EliminationValues, DestructionImpactDirections) {
    // The direction must be close to 1000 long. Squared, 949 gives 900601 and passes while 948
    // gives 898704 and fails; three times 605 gives 1098075 and passes while three times 606 gives
    // 1101708 and fails. A single component is also limited to ±1000: 1001 alone is refused
    // although its length would be in range.
    const std::pair<Direction3, bool> rows[] = {
        {{1000, 0, 0}, true},  {{949, 0, 0}, true},    {{605, 605, 605}, true},
        {{0, -1000, 0}, true}, {{948, 0, 0}, false},   {{606, 606, 606}, false},
        {{1001, 0, 0}, false}, {{-1001, 0, 0}, false}, {{0, 0, 0}, false},
    };
    for (const auto& [direction, accepted] : rows) {
        const auto impact = EliminationDestructionImpact::try_new({1, 2, 3}, direction, 10);
        EXPECT_EQ(impact.has_value(), accepted)
            << direction[0] << "," << direction[1] << "," << direction[2];
        if (!accepted) {
            EXPECT_EQ(impact.error(), EliminationEventError::DestructionImpact);
        }
    }
    // The last argument must not be 0. Any other value up to the 32-bit maximum may be used, with
    // no narrower limit.
    EXPECT_EQ(EliminationDestructionImpact::try_new({}, {1000, 0, 0}, 0).error(),
              EliminationEventError::DestructionImpact);
    EXPECT_TRUE(EliminationDestructionImpact::try_new({}, {1000, 0, 0}, 0xFFFFFFFF));
}

ProtocolText<64> name(const std::string& text) {
    return *ProtocolText<64>::try_new(text);
}

// A valid elimination without an attacker, which is why the relation is Unattributed. The victim
// is player 4, and the rows about self-inflicted eliminations rely on that number.
EliminationEvent::Fields elimination_fields(std::uint64_t sequence = 1, std::uint64_t epoch = 1) {
    return {.epoch = epoch,
            .sequence = sequence,
            .server_tick = 100,
            .impact = std::nullopt,
            .seed = 0,
            .attacker = std::nullopt,
            .attacker_name = std::nullopt,
            .relation = EliminationRelation::Unattributed,
            .weapon = EliminationWeapon::Ramming,
            .victim = PlayerId{4},
            .victim_name = name("victim")};
}

// Sets the three attacker fields together, since an id without a name, or the reverse, is refused
// before the relation is looked at.
void attack(EliminationEvent::Fields& f, std::uint8_t attacker, EliminationRelation relation) {
    f.attacker = PlayerId{attacker};
    f.attacker_name = name("attacker");
    f.relation = relation;
}

TEST(EliminationValues, EventRefusals) {
    using V = EliminationEventError;
    using R = EliminationRelation;
    struct Row {
        std::string name;
        void (*change)(EliminationEvent::Fields&);
        std::optional<V> error;
    };
    // The relation must fit the identities. Without an attacker, Enemy is refused; with one,
    // Unattributed is refused. SelfInflicted passes only when the attacker is the victim, player
    // 4, and Enemy is refused in that case. A different attacker, player 2 here, may be Enemy or
    // Team.
    const Row rows[] = {
        {"plain", [](auto&) {}, std::nullopt},
        {"sequence 0", [](auto& f) { f.sequence = 0; }, V::Sequence},
        {"tick 2^63 - 1", [](auto& f) { f.server_tick = kMax63; }, std::nullopt},
        {"tick 2^63", [](auto& f) { f.server_tick = k2p63; }, V::ServerTick},
        {"sequence before tick",
         [](auto& f) {
             // Two faults at once: the sequence is reported before the tick.
             f.sequence = 0;
             f.server_tick = k2p63;
         },
         V::Sequence},
        {"attacker id without name",
         [](auto& f) {
             // The relation is set to one that suits an attacker, so the missing name is the only
             // fault left.
             f.attacker = PlayerId{2};
             f.relation = R::Enemy;
         },
         V::AttackerIdentity},
        {"attacker name without id",
         [](auto& f) {
             f.attacker_name = name("x");
             f.relation = R::Enemy;
         },
         V::AttackerIdentity},
        {"no attacker, relation 1", [](auto& f) { f.relation = R::Enemy; }, V::Relation},
        {"attacker, relation 0", [](auto& f) { attack(f, 2, R::Unattributed); }, V::Relation},
        {"attacker, relation 1", [](auto& f) { attack(f, 2, R::Enemy); }, std::nullopt},
        {"attacker, relation 2", [](auto& f) { attack(f, 2, R::Team); }, std::nullopt},
        {"other attacker, relation 3", [](auto& f) { attack(f, 2, R::SelfInflicted); },
         V::Relation},
        {"self, relation 1", [](auto& f) { attack(f, 4, R::Enemy); }, V::Relation},
        {"self, relation 3", [](auto& f) { attack(f, 4, R::SelfInflicted); }, std::nullopt},
    };
    for (const auto& row : rows) {
        auto f = elimination_fields();
        row.change(f);
        const auto event = EliminationEvent::try_new(f);
        if (row.error) {
            ASSERT_FALSE(event) << row.name;
            EXPECT_EQ(event.error(), *row.error) << row.name;
        } else {
            ASSERT_TRUE(event) << row.name << ": " << event.error();
            EXPECT_EQ(event->fields(), f) << row.name;
        }
    }
}

EliminationEventFrame::Slots slots_of(const std::vector<std::uint64_t>& sequences,
                                      std::uint64_t epoch = 1) {
    // Fills the slots from the front and leaves the rest empty. The list must not be longer than
    // the slot array, which is indexed without a check.
    EliminationEventFrame::Slots slots{};
    for (std::size_t i = 0; i < sequences.size(); ++i)
        slots[i] = *EliminationEvent::try_new(elimination_fields(sequences[i], epoch));
    return slots;
}

TEST(EliminationValues, FrameRefusals) {
    using V = EliminationFrameError;
    // `first` and `last` are the ends of the retained window, and `count` says how many slots are
    // in use. It is passed separately from the slots, so the two can disagree.
    struct Row {
        std::string name;
        std::uint64_t epoch, first, last;
        EliminationEventFrame::Slots slots;
        std::size_t count;
        std::optional<V> error;
    };
    auto hole = slots_of({7, 8});
    // Empties the first slot and keeps the second, so a count of 2 covers a gap.
    hole[0].reset();
    // The window must start at 1 or later, and `first` may be at most `last` + 1. So 5/4 is a
    // legal empty window and fails only because there are no events, whereas 11/9 is refused as a
    // window. Events must rise by exactly one: 7, 8, 10 and 7, 7 both fail. An event before the
    // window gives RetainedWindow, but one after its end gives NotContiguous.
    const Row rows[] = {
        {"window 7..9", 1, 7, 9, slots_of({7, 8, 9}), 3, std::nullopt},
        {"epoch 0", 0, 7, 9, slots_of({7}, 0), 1, V::Epoch},
        {"epoch 2^63", k2p63, 7, 9, slots_of({7}, k2p63), 1, V::Epoch},
        {"epoch 2^63 - 1", kMax63, 7, 9, slots_of({7}, kMax63), 1, std::nullopt},
        {"retained first 0", 1, 0, 9, slots_of({7}), 1, V::RetainedWindow},
        {"first above last + 1", 1, 11, 9, slots_of({7}), 1, V::RetainedWindow},
        {"retained last 2^63", 1, 1, k2p63, slots_of({7}), 1, V::RetainedWindow},
        {"5/4 with no events: count, not window", 1, 5, 4, {}, 0, V::EventCount},
        {"five events", 1, 1, 9, slots_of({1, 2, 3, 4}), 5, V::EventCount},
        {"empty slot within the count", 1, 7, 9, hole, 2, V::EventCount},
        {"7, 8, 10", 1, 7, 10, slots_of({7, 8, 10}), 3, V::NotContiguous},
        {"7, 7", 1, 7, 10, slots_of({7, 7}), 2, V::NotContiguous},
        {"first below the window", 1, 8, 10, slots_of({7, 8}), 2, V::RetainedWindow},
        {"first above the window", 1, 1, 6, slots_of({7}), 1, V::NotContiguous},
        {"last above the window", 1, 1, 8, slots_of({7, 8, 9}), 3, V::NotContiguous},
        {"first of another epoch", 1, 1, 9, slots_of({7}, 2), 1, V::Epoch},
    };
    for (const auto& row : rows) {
        // The fourth argument is the history-lost flag. It is false for every row, as it has no
        // part in these refusals.
        const auto frame = EliminationEventFrame::try_new(row.epoch, row.first, row.last, false,
                                                          row.slots, row.count);
        if (row.error) {
            ASSERT_FALSE(frame) << row.name;
            EXPECT_EQ(frame.error(), *row.error) << row.name;
        } else {
            ASSERT_TRUE(frame) << row.name << ": " << frame.error();
            EXPECT_EQ(frame->count(), row.count);
        }
    }
    // A later event of another epoch.
    auto mixed = slots_of({7, 8});
    // The sequences 7 and 8 still follow each other, so the epoch is all that is wrong. This shows
    // that every event is compared with the frame's epoch, not just the first.
    mixed[1] = *EliminationEvent::try_new(elimination_fields(8, 2));
    EXPECT_EQ(EliminationEventFrame::try_new(1, 1, 9, false, mixed, 2).error(), V::Epoch);
}

TEST(EliminationValues, FrameEventsInOrder) {
    // The window 5 to 9 is wider than the events 6 to 9: a frame may start later than the oldest
    // retained event. The events carry epoch 3 to match the frame.
    const auto frame = EliminationEventFrame::try_new(3, 5, 9, true, slots_of({6, 7, 8, 9}, 3), 4);
    ASSERT_TRUE(frame);
    std::vector<std::uint64_t> sequences;
    for (const auto& event : frame->events())
        sequences.push_back(event.sequence());
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{6, 7, 8, 9}));
    EXPECT_TRUE(frame->history_lost());
    EXPECT_EQ(frame->events()[3].sequence(), 9u);
}

// ---- Strategic state ----

using namespace drav_protocol::strategic;

// Builds an actor id from text that must be acceptable as an id. Texts such as "deployable-x" get
// through here; it is the ship, the deployable or the state that refuses them later.
StrategicActorId id(const std::string& text) {
    return *StrategicActorId::try_new(text);
}

// The smallest set of fields for a valid ship: an actor and a team. Team 0 is refused, so the team
// has to be set.
StrategicShip::Fields strategic_ship(const std::string& actor) {
    StrategicShip::Fields f;
    f.actor = id(actor);
    f.team = 1;
    return f;
}

// A valid match to start from. Each digest is 64 hex digits, and the hangars have owners 1 and 2,
// because a hangar without an owner is refused.
StrategicState::Match match() {
    return {.ruleset_version = *ProtocolText<128>::try_new("power-grid-v1"),
            .ruleset_digest = *Sha256Digest::try_new(std::string(64, '9')),
            .arena_gameplay = *Sha256Digest::try_new(std::string(64, 'a')),
            .hangars = {StrategicHangarState{1, 10, 0, 0}, StrategicHangarState{2, 10, 0, 0}}};
}

// Editable copies of the four tables. The rows change them freely, and build() then hands them to
// StrategicState::try_new in one go.
struct Tables {
    std::vector<StrategicSocketState> sockets;
    std::vector<bool> edges;
    std::vector<StrategicShip> ships;
    std::vector<StrategicDeployable> deployables;
};

std::expected<StrategicState, StrategicStateValueError> build(const StrategicState::Match& m,
                                                              const Tables& t) {
    // std::vector<bool> has no contiguous storage to view.
    std::array<bool, 64> edges{};
    // The copy goes into a fixed array of 64, so a table must not have more edges than that. The
    // tests use at most 49, one above the accepted 48.
    for (std::size_t i = 0; i < t.edges.size(); ++i)
        edges[i] = t.edges[i];
    // Only the first t.edges.size() entries are passed, so the unused rest of the array does not
    // count as edges.
    return StrategicState::try_new(m, t.sockets, {edges.data(), t.edges.size()}, t.ships,
                                   t.deployables);
}

Tables full_tables(std::size_t sockets, std::size_t edges, std::size_t ships,
                   std::size_t deployables) {
    Tables t;
    // Default sockets and the entries built below are all valid, so a state made from these tables
    // can fail only through a count or through a row's own change.
    t.sockets.resize(sockets);
    t.edges.resize(edges, true);
    for (std::size_t i = 0; i < ships; ++i)
        t.ships.push_back(*StrategicShip::try_new(strategic_ship("player-" + std::to_string(i))));
    for (std::size_t i = 0; i < deployables; ++i) {
        StrategicDeployable::Fields f;
        // Ids start at 1 because 0 is refused, and they differ from each other because repeated
        // ids are refused as well. The ship names carry the index for the same reason.
        f.id = static_cast<std::int64_t>(i + 1);
        t.deployables.push_back(*StrategicDeployable::try_new(f));
    }
    return t;
}

TEST(StrategicStateValues, Capacities) {
    using V = StrategicStateValueError;
    // All four tables are at their limit together. Each line after it exceeds a single limit by
    // one, which shows that every table has its own check.
    EXPECT_TRUE(build(match(), full_tables(32, 48, 24, 36)));
    EXPECT_EQ(build(match(), full_tables(33, 48, 24, 36)).error(), V::Capacity);
    EXPECT_EQ(build(match(), full_tables(32, 49, 24, 36)).error(), V::Capacity);
    EXPECT_EQ(build(match(), full_tables(32, 48, 25, 36)).error(), V::Capacity);
    EXPECT_EQ(build(match(), full_tables(32, 48, 24, 37)).error(), V::Capacity);
    const auto state = build(match(), full_tables(32, 48, 24, 36));
    EXPECT_EQ(state->sockets().size(), 32u);
    EXPECT_EQ(state->edges().size(), 48u);
    EXPECT_EQ(state->ships().size(), 24u);
    EXPECT_EQ(state->deployables().size(), 36u);
}

TEST(StrategicStateValues, StateRefusals) {
    using V = StrategicStateValueError;
    struct Row {
        std::string name;
        // Takes both the match and the tables, as some rules join the two: a focus is valid only
        // in relation to the number of sockets.
        std::function<void(StrategicState::Match&, Tables&)> change;
        std::optional<V> error;
    };
    // The error kind does not always follow from the type of the field. A socket construction
    // above 1000 gives Enum, while a hangar progress above 1000 gives Team. Scores may be negative
    // down to -(2^63 - 1), but the lowest 64-bit value is refused.
    const Row rows[] = {
        {"plain", [](auto&, auto&) {}, std::nullopt},
        {"focus equal to the socket count", [](auto& m, auto&) { m.objective_focus[1] = 3; },
         V::Capacity},
        {"focus below the socket count", [](auto& m, auto&) { m.objective_focus[0] = 2; },
         std::nullopt},
        {"focus with no sockets",
         [](auto& m, auto& t) {
             // With no sockets there is no valid focus at all, so even 0 is out of range.
             t.sockets.clear();
             m.objective_focus[0] = 0;
         },
         V::Capacity},
        {"actors differing only in case",
         [](auto&, auto& t) {
             // Actor names are compared exactly, so "Pilot" and "pilot" are two different ships.
             t.ships = {*StrategicShip::try_new(strategic_ship("Pilot")),
                        *StrategicShip::try_new(strategic_ship("pilot"))};
         },
         std::nullopt},
        {"equal actors",
         [](auto&, auto& t) {
             // The names must be unique within the table. Each ship is valid by itself, so only
             // the state can find this fault.
             t.ships = {*StrategicShip::try_new(strategic_ship("pilot")),
                        *StrategicShip::try_new(strategic_ship("pilot"))};
         },
         V::Identity},
        {"equal deployable ids", [](auto&, auto& t) { t.deployables[1] = t.deployables[0]; },
         V::Identity},
        {"tick 2^63", [](auto& m, auto&) { m.tick = k2p63; }, V::Timeline},
        {"command sequence 2^63", [](auto& m, auto&) { m.last_command_sequence = k2p63; },
         V::Timeline},
        {"score -2^63", [](auto& m, auto&) { m.team_b_score = INT64_MIN; }, V::Timeline},
        {"score -(2^63 - 1)", [](auto& m, auto&) { m.team_a_score = -INT64_MAX; }, std::nullopt},
        {"phase 1", [](auto& m, auto&) { m.phase = 1; }, std::nullopt},
        {"phase 2", [](auto& m, auto&) { m.phase = 2; }, V::Enum},
        {"winner 3", [](auto& m, auto&) { m.winner = 3; }, V::Enum},
        {"victory reason 3", [](auto& m, auto&) { m.victory_reason = 3; }, V::Enum},
        {"territory owner 3", [](auto& m, auto&) { m.territory_owner = 3; }, V::Enum},
        {"socket owner 3", [](auto&, auto& t) { t.sockets[0].owner = 3; }, V::Team},
        {"socket structure 3", [](auto&, auto& t) { t.sockets[1].structure = 3; }, V::Enum},
        {"socket construction 1000", [](auto&, auto& t) { t.sockets[1].construction = 1000; },
         std::nullopt},
        {"socket construction 1001", [](auto&, auto& t) { t.sockets[1].construction = 1001; },
         V::Enum},
        {"socket health -1", [](auto&, auto& t) { t.sockets[2].health = -1; }, V::Counter},
        {"relay recharge -1",
         [](auto&, auto& t) { t.sockets[2].relay_shield_recharge_delay_ticks = -1; }, V::Counter},
        {"hangar owner 0", [](auto& m, auto&) { m.hangars[0].owner = 0; }, V::Team},
        {"hangar owner 3", [](auto& m, auto&) { m.hangars[1].owner = 3; }, V::Team},
        {"hangar capture team 3", [](auto& m, auto&) { m.hangars[0].capture_team = 3; }, V::Team},
        {"hangar progress 1000", [](auto& m, auto&) { m.hangars[0].capture_progress = 1000; },
         std::nullopt},
        {"hangar progress 1001", [](auto& m, auto&) { m.hangars[0].capture_progress = 1001; },
         V::Team},
        {"hangar health -1", [](auto& m, auto&) { m.hangars[1].health = -1; }, V::Counter},
        {"designation revision 0", [](auto& m, auto&) { m.designations[1].request_revision = 0; },
         V::Timeline},
        {"designation issuer deployable",
         [](auto& m, auto&) { m.designations[0].issuer = id("deployable-4"); }, V::Identity},
        {"designation tick 2^63", [](auto& m, auto&) { m.designations[0].issued_tick = k2p63; },
         V::Timeline},
        {"full designation",
         [](auto& m, auto&) {
             // A designation with every field filled in and the tick at its upper limit. The
             // issuer must be a ship's actor; a reference to a deployable is refused in a row
             // above.
             m.designations[0] = {7, kMax63, 3, id("pilot-3")};
         },
         std::nullopt},
    };
    for (const auto& row : rows) {
        auto m = match();
        // Three sockets make 2 the last valid focus and 3 the first invalid one. The rows also
        // write to socket 2, ship 1 and deployable 1, so smaller tables would put those writes out
        // of bounds.
        auto t = full_tables(3, 2, 2, 2);
        row.change(m, t);
        const auto state = build(m, t);
        if (row.error) {
            ASSERT_FALSE(state) << row.name;
            EXPECT_EQ(state.error(), *row.error) << row.name;
        } else {
            EXPECT_TRUE(state) << row.name << ": " << state.error();
        }
    }
}

TEST(StrategicStateValues, ShipRefusals) {
    using V = StrategicStateValueError;
    struct Row {
        std::string name;
        // std::function is needed here, since the changes made by `control` below carry captured
        // values and a function pointer could not hold them.
        std::function<void(StrategicShip::Fields&)> change;
        std::optional<V> error;
    };
    const auto control = [](std::uint32_t revision, std::uint8_t status,
                            std::optional<std::uint64_t> first,
                            std::optional<std::uint64_t> second) {
        // Captures by value, because the returned change runs later in the loop, when the
        // arguments of `control` no longer exist.
        return [=](StrategicShip::Fields& f) {
            f.deployable_control =
                StrategicDeployableControlResult{revision, status, first, second};
        };
    };
    // The control status decides which identifiers must be there. Status 0 and 5 allow none,
    // status 1 needs the first and may have the second, and status 2 takes the first alone;
    // anything else gives Enum. The revision runs from 1 to 2^31 - 1: 0 gives Timeline, while 2^31
    // gives Counter.
    const Row rows[] = {
        {"plain", [](auto&) {}, std::nullopt},
        {"team 0", [](auto& f) { f.team = 0; }, V::Team},
        {"team 2", [](auto& f) { f.team = 2; }, std::nullopt},
        {"team 3", [](auto& f) { f.team = 3; }, V::Team},
        {"team before identity",
         [](auto& f) {
             // Both fields are wrong, and the team is reported. A ship's actor may not begin like
             // a deployable reference, whether the rest is well formed or not, as the two rows
             // below show.
             f.team = 0;
             f.actor = id("deployable-5");
         },
         V::Team},
        {"deployable reference", [](auto& f) { f.actor = id("deployable-5"); }, V::Identity},
        {"malformed deployable reference", [](auto& f) { f.actor = id("deployable-x"); },
         V::Identity},
        {"service mode 3", [](auto& f) { f.ordnance_service_mode = 3; }, std::nullopt},
        {"service mode 4", [](auto& f) { f.ordnance_service_mode = 4; }, V::Enum},
        {"payload 2",
         [](auto& f) { f.pending_launch_payload = static_cast<drav_gameplay::GuidedPayload>(2); },
         V::Enum},
        {"energy -1", [](auto& f) { f.energy = -1; }, V::Counter},
        {"cell -1", [](auto& f) { f.ordnance_cells[2] = -1; }, V::Counter},
        {"reserved -1", [](auto& f) { f.reserved_energy = -1; }, V::Counter},
        {"respawn -1", [](auto& f) { f.respawn_ticks = -1; }, V::Counter},
        {"launch tick 2^63", [](auto& f) { f.pending_launch_expiry_tick = k2p63; }, V::Timeline},
        {"flare 2^63", [](auto& f) { f.active_flare_sequence = k2p63; }, V::Timeline},
        {"destruction 2^63 - 1", [](auto& f) { f.last_destruction_tick = kMax63; }, std::nullopt},
        {"control revision 0", control(0, 0, {}, {}), V::Timeline},
        {"control revision 2^31", control(0x80000000, 0, {}, {}), V::Counter},
        {"control identifier 0", control(1, 1, 0, {}), V::Timeline},
        {"control identifier 2^63", control(1, 1, 5, k2p63), V::Timeline},
        {"status 0 without identifiers", control(1, 0, {}, {}), std::nullopt},
        {"status 0 with an identifier", control(1, 0, 4, {}), V::Enum},
        {"status 1 with both", control(1, 1, 9, 7), std::nullopt},
        {"status 1 with the first", control(1, 1, 9, {}), std::nullopt},
        {"status 1 without the first", control(1, 1, {}, 7), V::Enum},
        {"status 2 with the first", control(1, 2, 9, {}), std::nullopt},
        {"status 2 with both", control(1, 2, 9, 7), V::Enum},
        {"status 5 without identifiers", control(0x7FFFFFFF, 5, {}, {}), std::nullopt},
        {"status 5 with an identifier", control(1, 5, 3, {}), V::Enum},
    };
    for (const auto& row : rows) {
        auto f = strategic_ship("pilot");
        row.change(f);
        const auto ship = StrategicShip::try_new(f);
        if (row.error) {
            ASSERT_FALSE(ship) << row.name;
            EXPECT_EQ(ship.error(), *row.error) << row.name;
        } else {
            ASSERT_TRUE(ship) << row.name << ": " << ship.error();
            // The accepted ship returns the fields as they were passed in.
            EXPECT_EQ(ship->fields(), f);
        }
    }
}

TEST(StrategicStateValues, DeployableRefusals) {
    using V = StrategicStateValueError;
    struct Row {
        std::string name;
        std::function<void(StrategicDeployable::Fields&)> change;
        std::optional<V> error;
    };
    // Yaw is half open: -180000 is accepted and 180000 is not, so each heading has one value.
    // Charge, health and fabrication may not exceed their own maximum, and no maximum may be 0.
    // The target may name an actor or a deployable, but "deployable-03" is refused for its leading
    // zero.
    const Row rows[] = {
        {"placeholder", [](auto&) {}, std::nullopt},
        {"id 0 is Timeline, not Identity",
         [](auto& f) {
             // The operator is invalid too, since it names a deployable. The id is checked first,
             // so Timeline is reported.
             f.id = 0;
             f.operator_actor = id("deployable-3");
         },
         V::Timeline},
        {"id -5", [](auto& f) { f.id = -5; }, V::Timeline},
        {"team 0", [](auto& f) { f.team = 0; }, V::Team},
        {"team 3", [](auto& f) { f.team = 3; }, V::Team},
        {"operator deployable", [](auto& f) { f.operator_actor = id("deployable-3"); },
         V::Identity},
        {"target deployable", [](auto& f) { f.target = id("deployable-3"); }, std::nullopt},
        {"target actor", [](auto& f) { f.target = id("player-03"); }, std::nullopt},
        {"target malformed", [](auto& f) { f.target = id("deployable-03"); }, V::Identity},
        {"configuration 4", [](auto& f) { f.configuration = 4; }, V::Enum},
        {"lifecycle 5", [](auto& f) { f.lifecycle = 5; }, V::Enum},
        {"pause 3", [](auto& f) { f.pause = 3; }, V::Enum},
        {"efficiency 1001", [](auto& f) { f.efficiency = 1001; }, V::Enum},
        {"yaw 180000", [](auto& f) { f.yaw = 180000; }, V::Enum},
        {"yaw -180000", [](auto& f) { f.yaw = -180000; }, std::nullopt},
        {"aim yaw -180001", [](auto& f) { f.aim_yaw = -180001; }, V::Enum},
        {"aim pitch 90001", [](auto& f) { f.aim_pitch = 90001; }, V::Enum},
        {"aim pitch -90000", [](auto& f) { f.aim_pitch = -90000; }, std::nullopt},
        {"fire sequence 2^63", [](auto& f) { f.fire_sequence = k2p63; }, V::Timeline},
        {"cooldown -1", [](auto& f) { f.cooldown = -1; }, V::Counter},
        {"charge above capacity", [](auto& f) { f.charge = 2; }, V::Counter},
        {"health above maximum", [](auto& f) { f.health = 2; }, V::Counter},
        {"fabrication above required", [](auto& f) { f.fabrication = 2; }, V::Counter},
        {"required 0",
         [](auto& f) {
             // The current value is set to 0 along with the maximum. Otherwise the row could fail
             // because the value exceeds the maximum and would not show that 0 itself is refused.
             // The two rows after it do the same.
             f.fabrication_required = 0;
             f.fabrication = 0;
         },
         V::Counter},
        {"maximum health 0",
         [](auto& f) {
             f.maximum_health = 0;
             f.health = 0;
         },
         V::Counter},
        {"capacity 0",
         [](auto& f) {
             f.capacity = 0;
             f.charge = 0;
         },
         V::Counter},
    };
    for (const auto& row : rows) {
        // Default fields are valid as they are, which the placeholder row confirms, so each change
        // stands alone.
        StrategicDeployable::Fields f;
        row.change(f);
        const auto d = StrategicDeployable::try_new(f);
        if (row.error) {
            ASSERT_FALSE(d) << row.name;
            EXPECT_EQ(d.error(), *row.error) << row.name;
        } else {
            ASSERT_TRUE(d) << row.name << ": " << d.error();
        }
    }
}

TEST(StrategicStateValues, ResolveTarget) {
    auto t = full_tables(0, 0, 0, 0);
    // Two names that differ only in case make sure that the lookup compares exactly: "pilot" must
    // find the second ship, not the first.
    t.ships = {*StrategicShip::try_new(strategic_ship("Pilot")),
               *StrategicShip::try_new(strategic_ship("pilot"))};
    StrategicDeployable::Fields d;
    d.id = 42;
    t.deployables = {*StrategicDeployable::try_new(d)};
    // Id 1 is placed after id 42, so deployables need not be sorted. It also gives "deployable-01"
    // below something that it could wrongly match.
    d.id = 1;
    t.deployables.push_back(*StrategicDeployable::try_new(d));
    const auto state = *build(match(), t);
    const auto ship = state.resolve_target(id("pilot"));
    ASSERT_TRUE(std::holds_alternative<const StrategicShip*>(ship));
    // Compares addresses: the result points into the state's own table. Such a pointer is usable
    // only while the state exists.
    EXPECT_EQ(std::get<const StrategicShip*>(ship), &state.ships()[1]);
    const auto deployable = state.resolve_target(id("deployable-42"));
    ASSERT_TRUE(std::holds_alternative<const StrategicDeployable*>(deployable));
    // The number in the reference is the deployable's id and not its index: 42 finds entry 0.
    EXPECT_EQ(std::get<const StrategicDeployable*>(deployable), &state.deployables()[0]);
    // No ship has this spelling, so the result is empty. A well-formed reference to an id that is
    // not in the table ends the same way.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(state.resolve_target(id("PILOT"))));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(state.resolve_target(id("deployable-7"))));
    // A malformed reference finds nothing even though deployables exist.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(state.resolve_target(id("deployable-0"))));
    // The leading zero makes the reference malformed, so it is not read as id 1 although that
    // deployable exists.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(state.resolve_target(id("deployable-01"))));
}

// ---- Error texts ----

TEST(ReplicationErrorTexts, EveryKindShowsItsText) {
    using S = SnapshotValueError;
    // These texts are matched word for word, so any rewording has to be made here as well.
    const std::pair<S, std::string> snapshot[] = {
        {S::Timeline, "snapshot timeline is outside the protocol-18 signed range"},
        {S::Chunk, "snapshot chunk coordinates are invalid"},
        {S::Capacity, "snapshot exceeds its fixed entity capacity"},
        {S::Ordering, "snapshot identities are not strictly ordered"},
        {S::Rotation, "ship rotation is outside its quantized range"},
        {S::Permille, "snapshot permille value is outside 0..=1000"},
        {S::BeamPresentationLength,
         "Beam presentation length is outside the bounded 300 metre range"},
        {S::MechanicalState, "ship mechanical state is outside signed 32-bit range"},
        {S::OrdnanceState, "ship ordnance state is outside signed 64-bit range"},
        {S::CollisionImpact, "ship collision impact is outside the compact sequenced wire range"},
        {S::OwnerMotionCheckpoint,
         "owner acknowledgement and historical motion checkpoint are incomplete"},
        {S::Counter, "snapshot counter is outside signed 32-bit range"},
        {S::ProjectileIdentity,
         "projectile identity is outside the fixed pool namespace for its kind"},
    };
    // The function is named with its namespace, unlike in expect_texts, so this table has its own
    // loop and checks the sentence without the printed name.
    for (const auto& [kind, text] : snapshot)
        EXPECT_EQ(snapshot_payload::to_string(kind), text);

    using P = ProjectileEventValueError;
    const std::tuple<P, std::string, std::string> events[] = {
        {P::Timeline, "projectile event timeline is outside the signed wire range", "Timeline"},
        {P::EventSequence, "projectile event sequence is outside the positive wire range",
         "EventSequence"},
        {P::ProjectileIdentity,
         "projectile event identity is outside the fixed pool namespace for its kind",
         "ProjectileIdentity"},
        {P::Permille, "projectile event charge is outside 0..=1000", "Permille"},
        {P::Capacity, "projectile event frame exceeds eight facts", "Capacity"},
    };
    // The kind and the number of rows are deduced from the array, so a new row needs no other
    // change.
    expect_texts(events);

    using EE = EliminationEventError;
    const std::tuple<EE, std::string, std::string> eliminations[] = {
        {EE::Sequence, "elimination event sequence is invalid", "Sequence"},
        {EE::ServerTick, "elimination event server tick is invalid", "ServerTick"},
        {EE::DestructionImpact, "elimination destruction impact is invalid", "DestructionImpact"},
        {EE::AttackerIdentity, "elimination attacker identity is incomplete", "AttackerIdentity"},
        {EE::Relation, "elimination relation conflicts with its identities", "Relation"},
    };
    expect_texts(eliminations);

    using EF = EliminationFrameError;
    const std::tuple<EF, std::string, std::string> frames[] = {
        {EF::RetainedWindow, "elimination retained window is invalid", "RetainedWindow"},
        {EF::EventCount, "elimination frame event count is invalid", "EventCount"},
        {EF::Epoch, "elimination frame contains a different epoch", "Epoch"},
        {EF::NotContiguous, "elimination frame sequence is not contiguous", "NotContiguous"},
    };
    expect_texts(frames);

    using SV = StrategicStateValueError;
    const std::tuple<SV, std::string, std::string> strategic[] = {
        {SV::Capacity, "strategic state exceeds its fixed protocol capacity", "Capacity"},
        {SV::Timeline, "strategic timeline is outside signed 64-bit range", "Timeline"},
        {SV::Counter, "strategic counter is outside signed 32-bit range", "Counter"},
        {SV::Team, "strategic team relationship is invalid", "Team"},
        {SV::Identity, "strategic actor identity is invalid", "Identity"},
        {SV::Enum, "strategic enum value is invalid", "Enum"},
    };
    expect_texts(strategic);

    // These kinds are checked for their printed name only.
    EXPECT_EQ(shown(ReplicatedTeam::None), "None");
    EXPECT_EQ(shown(ReplicatedTeam::A), "A");
    EXPECT_EQ(shown(ReplicatedTeam::B), "B");
    EXPECT_EQ(shown(ReplicatedProjectileKind::DecoyFlare), "DecoyFlare");
    EXPECT_EQ(shown(ProjectileEventKind::ShieldImpact), "ShieldImpact");
}

}  // namespace

}  // namespace replication_values_test

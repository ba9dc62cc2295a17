// cbor2 reads every replication sample whole and matches its schema; cbor2's definite-length
// forms decode to equal values; generated valid values of every message and of the strategic
// document come back equal.

#include "drav_protocol/constants.h"
#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bytes.h"
#include "cbor_oracle.h"
#include "replication_samples.h"

namespace replication_oracle_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using drav_gameplay::PlayerId;
using samples::Form;

TEST(ReplicationOracle, Cbor2DecodesEverySampleWholeAndMatchesItsSchema) {
    // The dispatch below knows seven kinds, and seven kinds in the two forms, minimal and maximal,
    // make the 14 passed here. A new kind changes this number here and in the definite-length
    // test.
    expect_cbor2_reads_every_sample(samples::replication_samples(), 14);
}

// Picks the decoder by the kind string and compares its result with a freshly built sample of the
// same form. A refused decoding holds no packet, so it fails the comparison as well.
void expect_decodes_to_sample(const std::string& kind, Form form, const Bytes& bytes) {
    SCOPED_TRACE(kind);
    if (kind == "world-frame") {
        EXPECT_EQ(WorldFramePacketCodec::decode(bytes), samples::world_frame_packet(form));
    } else if (kind == "world-frame-chunk") {
        EXPECT_EQ(WorldFrameChunkPacketCodec::decode(bytes),
                  samples::world_frame_chunk_packet(form));
    } else if (kind == "projectile-frame") {
        EXPECT_EQ(ProjectileFramePacketCodec::decode(bytes),
                  samples::projectile_frame_packet(form));
    } else if (kind == "projectile-events") {
        EXPECT_EQ(ProjectileEventsPacketCodec::decode(bytes),
                  samples::projectile_events_packet(form));
    } else if (kind == "elimination-events") {
        EXPECT_EQ(EliminationEventsPacketCodec::decode(bytes),
                  samples::elimination_events_packet(form));
    } else if (kind == "strategic-snapshot-chunk") {
        EXPECT_EQ(StrategicSnapshotChunkPacketCodec::decode(bytes),
                  samples::strategic_chunk_packet(form));
    } else if (kind == "strategic-state") {
        EXPECT_EQ(StrategicStateCodec::decode(bytes), samples::strategic_state(form));
    } else {
        // An unknown kind fails instead of passing unchecked, so a kind added to the samples also
        // needs a branch here.
        ADD_FAILURE() << "no decoder for " << kind;
    }
}

TEST(ReplicationOracle, DefiniteLengthFormsFromCbor2DecodeToEqualValues) {
    // The dispatch function is handed over as a callback, so the shared helper needs no knowledge
    // of the packet types.
    expect_definite_forms_decode_to_samples(samples::replication_samples(), 14,
                                            expect_decodes_to_sample);
}

// ---- Generated values ----

class Gen {
  public:
    // The seed is the whole state, so equal seeds and an equal order of draws give equal values.
    // Draws in a braced list run left to right, but C++ leaves the order of arguments in a plain
    // call open, so another compiler may produce other values from the same seed.
    explicit Gen(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // A linear congruential step. Unsigned arithmetic wraps modulo 2^64, which the step relies
        // on.
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        // Shifts bind tighter than ^, so this combines two shifted copies of the state. With an
        // odd multiplier and an odd increment, the lowest state bit flips on every step, and
        // coin() would simply alternate if it read that bit. After the shift it reads bit 11 of
        // the state.
        return state_ >> 11 ^ state_ << 17;
    }
    // Gives 0 to n - 1. For n == 0 it returns 0 without dividing and without advancing the state,
    // so a caller indexing a table must rule out an empty one itself.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    bool coin() { return (next() & 1) != 0; }
    // Spread over every wire width: small, medium and large magnitudes.
    std::int32_t i32() {
        // A quarter of the draws fall in -24 to 23, which CBOR holds in a single byte, and a
        // quarter in -65536 to 65535. The other half can be any 32-bit pattern, both extremes
        // included.
        switch (below(4)) {
            case 0:
                return static_cast<std::int32_t>(below(48)) - 24;
            case 1:
                return static_cast<std::int32_t>(below(131072)) - 65536;
            default:
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(next()));
        }
    }
    std::uint64_t u63() {
        // A third each: 0 to 299, the full 32-bit range, and 0 to 2^63 - 1. The shift in the last
        // case clears the top bit, so each result also fits a signed 64-bit integer.
        switch (below(3)) {
            case 0:
                return below(300);
            case 1:
                return below(0x100000000);
            default:
                return next() >> 1;
        }
    }
    // The mask keeps the low 31 bits, so the result is at most 2147483647 and nonnegative() can
    // cast it without a sign change.
    std::uint32_t u31() { return static_cast<std::uint32_t>(u63() & 0x7FFFFFFF); }
    std::int32_t nonnegative() { return static_cast<std::int32_t>(u31()); }
    // The bound is 1001 so that 1000 itself can be drawn.
    std::uint16_t permille() { return static_cast<std::uint16_t>(below(1001)); }
    // Gives -32767 to 32767, symmetric around zero; -32768 is not produced.
    std::int32_t rotation() { return static_cast<std::int32_t>(below(65535)) - 32767; }
    Vector3i vec() { return {i32(), i32(), i32()}; }
    // Adding 1 to a draw below 4294967295 gives 1 to 4294967295, so zero is not produced and the
    // top value still fits 32 bits.
    MessageSequence sequence() { return *MessageSequence::try_new(1 + below(0xFFFFFFFFu)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(next()); }
    SessionToken token() {
        std::array<std::uint8_t, 16> bytes{};
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(next());
        return SessionToken::from_bytes(bytes);
    }
    // The length runs from 1 to max, so the text is not empty. Even max == 0 yields one letter,
    // because below(0) is 0.
    std::string text(std::size_t max) {
        std::string s(1 + below(max), 'a');
        for (auto& c : s)
            c = static_cast<char>('a' + below(26));
        return s;
    }

  private:
    std::uint64_t state_;
};

// The result of try_new is dereferenced unchecked here and in the other generators. The ranges
// drawn must therefore stay within what the constructor accepts, and a stricter constructor rule
// needs a matching change here.
ReplicatedShip random_ship(Gen& g, std::uint8_t player) {
    ReplicatedShip::Fields f;
    f.player = PlayerId{player};
    f.present = g.coin();
    f.position = g.vec();
    f.rotation = {g.rotation(), g.rotation(), g.rotation(), g.rotation()};
    f.velocity = g.vec();
    f.shield = g.permille();
    f.armor = g.permille();
    f.energy = g.permille();
    // One ship in four gets an owner checkpoint. The acknowledgement and the checkpoint are set
    // together, so the generator does not produce one without the other.
    if (g.below(4) == 0) {
        f.owner_acknowledgement = g.u63();
        f.owner_motion_checkpoint = *ReplicatedOwnerMotionCheckpoint::try_new(
            g.vec(), {g.rotation(), g.rotation(), g.rotation(), g.rotation()}, g.vec());
    }
    // The remainder is at most 2147483646, so adding 1 gives 1 to 2147483647. A draw of 2147483647
    // leaves remainder 0 and becomes 1.
    if (g.coin())
        f.collision_impact =
            CollisionImpact{1 + g.u31() % 0x7FFFFFFF, static_cast<std::int16_t>(g.next()),
                            static_cast<std::int16_t>(g.next())};
    f.mechanical_state = g.coin() ? g.u31() : 0;
    if (g.coin()) f.primary_charge = g.permille();
    f.primary_charge_flag = g.coin();
    f.beam_load = g.coin() ? g.permille() : 0;
    f.beam_presentation_length = static_cast<std::uint16_t>(g.coin() ? g.below(30001) : 0);
    // Half of the ships keep the default value, so both the default and other values are
    // exercised.
    f.ordnance_state = g.coin() ? snapshot::kDefaultOrdnanceState : g.u63();
    f.counter_k = g.coin() ? g.u31() : 0;
    f.counter_d = g.coin() ? g.u31() : 0;
    f.counter_f = g.coin() ? g.u31() : 0;
    f.counter_p = g.coin() ? g.u31() : 0;
    return *ReplicatedShip::try_new(f);
}

std::vector<ReplicatedShip> random_ships(Gen& g, std::size_t max) {
    std::vector<ReplicatedShip> ships;
    // The count is 0 to max. max must not exceed 24, since the resize below would otherwise append
    // zeros and repeat player 0.
    const std::size_t count = g.below(max + 1);
    std::vector<std::uint8_t> players(24);
    for (std::uint8_t i = 0; i < 24; ++i)
        players[i] = i;
    // A Fisher-Yates shuffle: slot i swaps with a slot from i to 23. At i == 23 the draw is
    // below(1), which is 0, so the last slot swaps with itself.
    for (std::size_t i = 0; i < 24; ++i)
        std::swap(players[i], players[i + g.below(24 - i)]);
    players.resize(count);
    // Sorting comes after the cut. Sorted earlier, the list would keep players 0 to count - 1 each
    // time. This way a shuffle starting 17, 3, 9 with a count of 3 gives ships 3, 9 and 17.
    std::sort(players.begin(), players.end());
    for (const auto p : players)
        ships.push_back(random_ship(g, p));
    return ships;
}

// The kind follows from the identity: below 1000 is plasma, 1000 to 1999 is one of the two
// rockets, and 2000 upward is a decoy flare. The caller picks the identity and must keep it out of
// the gaps between the ranges it walks.
ReplicatedProjectile random_projectile(Gen& g, std::int32_t identity) {
    ReplicatedProjectileKind kind = ReplicatedProjectileKind::Plasma;
    if (identity >= 2000)
        kind = ReplicatedProjectileKind::DecoyFlare;
    else if (identity >= 1000)
        kind = g.coin() ? ReplicatedProjectileKind::KineticRocket
                        : ReplicatedProjectileKind::EmpRocket;
    return *ReplicatedProjectile::try_new(
        identity, g.vec(), g.vec(), g.coin() ? g.permille() : 0, kind,
        static_cast<ReplicatedTeam>(g.below(3)),
        g.coin() ? std::optional(PlayerId{static_cast<std::uint8_t>(g.below(24))}) : std::nullopt);
}

ReplicatedProjectileEvent random_event(Gen& g) {
    ReplicatedProjectileEvent::Fields f;
    // The modulus is 2^63 - 1, so the sequence lies in 1 to 2^63 - 1 and is never zero.
    f.sequence = 1 + g.u63() % 0x7FFFFFFFFFFFFFFF;
    f.tick = g.u63();
    f.kind = static_cast<ReplicatedProjectileKind>(g.below(4));
    // The kind is drawn first because it fixes the allowed identities. The + 1 makes the last
    // identity reachable: a range of 10 to 12 gives below(3), hence 10, 11 or 12.
    const auto range = snapshot::identity_range(f.kind);
    f.identity = range.first + static_cast<std::int32_t>(g.below(range.last - range.first + 1));
    f.position = g.vec();
    f.charge = g.coin() ? g.permille() : 0;
    if (g.coin()) f.target_player = PlayerId{static_cast<std::uint8_t>(g.below(24))};
    if (g.coin()) f.socket = static_cast<std::uint16_t>(g.next());
    f.event_kind = static_cast<ProjectileEventKind>(1 + g.below(4));
    return *ReplicatedProjectileEvent::try_new(f);
}

ProtocolText<64> random_name(Gen& g) {
    return *ProtocolText<64>::try_new(g.text(64));
}

// Builds a frame with one to four events of one epoch and consecutive sequences, inside a window
// that may be wider at both ends. With first 10, start 12 and count 3 the events are 12, 13 and
// 14, and last is 14 or up to 49 more.
EliminationEventFrame random_elimination_frame(Gen& g) {
    // The modulus is one smaller than for event sequences, so the epoch stops at 2^63 - 2.
    const std::uint64_t epoch = 1 + g.u63() % 0x7FFFFFFFFFFFFFFE;
    const std::size_t count = 1 + g.below(4);
    const std::uint64_t first = 1 + g.below(1000);
    const std::uint64_t start = first + g.below(50);
    const std::uint64_t last = start + count - 1 + g.below(50);
    EliminationEventFrame::Slots slots{};
    for (std::size_t i = 0; i < count; ++i) {
        // An event starts without impact or attacker and with an unattributed relation. The blocks
        // below replace these defaults, so an event that skips them is still consistent.
        EliminationEvent::Fields f{.epoch = epoch,
                                   .sequence = start + i,
                                   .server_tick = g.u63(),
                                   .impact = std::nullopt,
                                   .seed = g.coin() ? g.u32() : 0,
                                   .attacker = std::nullopt,
                                   .attacker_name = std::nullopt,
                                   .relation = EliminationRelation::Unattributed,
                                   .weapon = static_cast<EliminationWeapon>(1 + g.below(6)),
                                   .victim = PlayerId{static_cast<std::uint8_t>(g.below(24))},
                                   .victim_name = random_name(g)};
        if (g.coin()) {
            // The directions are not all exactly 1000 long. Their squared lengths run from 900601
            // for 949 along one axis to 1098075 for three times 605, around the exact 1000000, so
            // rounded or slightly short vectors are covered too.
            const elimination::Direction3 directions[] = {
                {1000, 0, 0}, {0, -1000, 0}, {605, 605, -605}, {-707, 0, 707}, {949, 0, 0}};
            f.impact = *EliminationDestructionImpact::try_new(
                g.vec(), directions[g.below(5)],
                1 + static_cast<std::uint32_t>(g.below(0xFFFFFFFF)));
        }
        // Attacker, name and relation change together. The relation must agree with the ids: an
        // attacker equal to the victim, about one in 24, is self-inflicted, and only a different
        // player can be enemy or team.
        if (g.coin()) {
            f.attacker = PlayerId{static_cast<std::uint8_t>(g.below(24))};
            f.attacker_name = random_name(g);
            f.relation = *f.attacker == f.victim
                             ? EliminationRelation::SelfInflicted
                             : (g.coin() ? EliminationRelation::Enemy : EliminationRelation::Team);
        }
        slots[i] = *EliminationEvent::try_new(f);
    }
    return *EliminationEventFrame::try_new(epoch, first, last, g.coin(), slots, count);
}

StrategicActorId actor(const std::string& text) {
    return *StrategicActorId::try_new(text);
}

std::optional<std::uint64_t> maybe(Gen& g) {
    return g.coin() ? std::optional(g.u63()) : std::nullopt;
}

// Builds the match, sockets, edges, ships and deployables in turn. Fields that depend on another
// value, such as focus on the socket count or health on its maximum, are drawn after it, so that
// order has to stay.
StrategicState random_state(Gen& g) {
    StrategicState::Match m{.ruleset_version = *ProtocolText<128>::try_new(g.text(128)),
                            .ruleset_digest = kRulesetSha256,
                            .arena_gameplay = Sha256Digest::from_bytes([&] {
                                // The lambda is called on the spot so the digest can be filled
                                // with random bytes inside the initializer.
                                std::array<std::uint8_t, 32> b{};
                                for (auto& x : b)
                                    x = static_cast<std::uint8_t>(g.next());
                                return b;
                            }())};
    m.tick = g.u63();
    m.last_command_sequence = g.u63();
    m.phase = static_cast<std::uint8_t>(g.below(2));
    m.winner = static_cast<std::uint8_t>(g.below(3));
    m.victory_reason = static_cast<std::uint8_t>(g.below(3));
    m.territory_owner = static_cast<std::uint8_t>(g.below(3));
    // Zero half the time, otherwise either sign. u63() is at most 2^63 - 1, so its negative also
    // fits a signed 64-bit integer.
    m.team_a_score = g.coin() ? 0 : static_cast<std::int64_t>(g.u63()) * (g.coin() ? 1 : -1);
    m.team_b_score = g.coin() ? 0 : -static_cast<std::int64_t>(g.u63());
    for (auto& h : m.hangars)
        h = {static_cast<std::uint8_t>(1 + g.below(2)), g.nonnegative(),
             static_cast<std::uint8_t>(g.below(3)), g.permille()};
    // Gives 0 to 32 sockets. The count is needed before the table exists, because the objective
    // focus below refers to it.
    const std::size_t sockets = g.below(33);
    for (auto& d : m.designations) {
        // A skipped designation keeps its default value, so set and unset ones are mixed in one
        // match.
        if (g.coin()) continue;
        // The sum is unsigned: the largest draw, 2147483647, becomes 2147483648 without wrapping.
        d.request_revision = g.coin() ? std::optional(1 + g.u31()) : std::nullopt;
        d.issued_tick = g.u63();
        // This socket is drawn from all 16-bit values and is not bound to the table, unlike the
        // objective focus.
        if (g.coin()) d.socket = static_cast<std::uint16_t>(g.next());
        if (g.coin()) d.issuer = actor(g.text(64));
    }
    // The check for sockets is needed because below(0) returns 0, which would name socket 0 of an
    // empty table.
    for (auto& f : m.objective_focus)
        if (sockets > 0 && g.coin()) f = static_cast<std::uint16_t>(g.below(sockets));
    std::vector<StrategicSocketState> socket_table(sockets);
    for (auto& s : socket_table) {
        // The values are positional, so their order has to follow the fields of
        // StrategicSocketState.
        s = {static_cast<std::uint8_t>(g.below(3)),
             static_cast<std::uint8_t>(g.below(3)),
             g.permille(),
             g.nonnegative(),
             g.coin(),
             g.nonnegative(),
             g.coin(),
             g.nonnegative(),
             g.nonnegative(),
             g.nonnegative(),
             g.coin() ? std::optional(static_cast<std::uint16_t>(g.next())) : std::nullopt};
    }
    // A plain bool array, since std::vector<bool> packs its bits and offers no pointer to bool. Up
    // to 48 entries are drawn, and only the first edge_count are passed on at the end.
    std::array<bool, 48> edges{};
    const std::size_t edge_count = g.below(49);
    for (std::size_t i = 0; i < edge_count; ++i)
        edges[i] = g.coin();
    std::vector<StrategicShip> ships;
    const std::size_t ship_count = g.below(25);
    for (std::size_t i = 0; i < ship_count; ++i) {
        StrategicShip::Fields f;
        // The index followed by a dash keeps actors distinct whatever letters follow: ship 1
        // starts with p1- and ship 11 with p11-.
        f.actor = actor("p" + std::to_string(i) + "-" + g.text(8));
        f.team = static_cast<std::uint8_t>(1 + g.below(2));
        f.x = g.i32();
        f.z = g.i32();
        f.energy = g.nonnegative();
        f.alive = g.coin();
        f.respawn_ticks = g.nonnegative();
        f.ordnance_cells = {g.nonnegative(), g.nonnegative(), g.nonnegative()};
        f.ordnance_service_mode = static_cast<std::uint8_t>(g.below(4));
        f.reserved_energy = g.coin() ? 0 : g.nonnegative();
        if (g.coin()) f.committed_cell = static_cast<std::uint8_t>(g.below(256));
        f.pending_launch_sequence = maybe(g);
        if (g.coin())
            f.pending_launch_payload = static_cast<drav_gameplay::GuidedPayload>(g.below(2));
        f.pending_launch_requested_tick = maybe(g);
        f.pending_launch_commit_tick = maybe(g);
        f.pending_launch_expiry_tick = maybe(g);
        f.last_guided_launch_sequence = maybe(g);
        f.last_destruction_tick = maybe(g);
        f.last_flare_sequence = maybe(g);
        f.last_flare_commit_tick = maybe(g);
        f.active_flare_sequence = maybe(g);
        f.active_flare_expiry_tick = maybe(g);
        if (g.coin()) {
            // The status decides which ids may be present: status 1 has a first id and sometimes a
            // second, status 2 only a first, and the others none.
            const auto status = static_cast<std::uint8_t>(g.below(8));
            const auto id = [&] { return 1 + g.u63() % 0x7FFFFFFFFFFFFFFE; };
            std::optional<std::uint64_t> first, second;
            if (status == 1 || status == 2) first = id();
            if (status == 1 && g.coin()) second = id();
            f.deployable_control =
                StrategicDeployableControlResult{1 + g.u31() % 0x7FFFFFFF, status, first, second};
        }
        ships.push_back(*StrategicShip::try_new(f));
    }
    std::vector<StrategicDeployable> deployables;
    const std::size_t deployable_count = g.below(37);
    for (std::size_t i = 0; i < deployable_count; ++i) {
        StrategicDeployable::Fields f;
        // i + 1 stays within 1 to 36 and the drawn part is a multiple of 100, so the last two
        // digits differ between entries and the ids are distinct. Entry 4 with a draw of 7 gets
        // 705. The ids do not rise with i.
        f.id = static_cast<std::int64_t>(i + 1 + g.below(1000) * 100);
        f.operator_actor = actor(g.text(20));
        f.team = static_cast<std::uint8_t>(1 + g.below(2));
        f.configuration = static_cast<std::uint8_t>(g.below(4));
        f.position = {g.i32(), g.i32(), g.i32()};
        // Gives -180000 to 179999, so the upper end is left out. The pitch below includes both of
        // its ends.
        f.yaw = static_cast<std::int32_t>(g.below(360000)) - 180000;
        f.supporting_node = static_cast<std::uint16_t>(g.next());
        f.efficiency = g.permille();
        f.lifecycle = static_cast<std::uint8_t>(g.below(5));
        f.pause = static_cast<std::uint8_t>(g.below(3));
        f.fabrication_required = 1 + static_cast<std::int32_t>(g.u31() % 0x7FFFFFFF);
        // Ranges from 0 to the required amount inclusive, so finished fabrication occurs. The u
        // suffix makes the sum unsigned; with a required amount of 2147483647 a signed + 1 would
        // overflow. Health and charge follow their maximum in the same way.
        f.fabrication = static_cast<std::int32_t>(g.below(f.fabrication_required + 1u));
        f.maximum_health = 1 + static_cast<std::int32_t>(g.below(100000));
        f.health = static_cast<std::int32_t>(g.below(f.maximum_health + 1u));
        f.collision = g.coin();
        f.commissioning = g.nonnegative();
        f.capacity = 1 + static_cast<std::int32_t>(g.below(1000));
        f.charge = static_cast<std::int32_t>(g.below(f.capacity + 1u));
        f.cadence = g.nonnegative();
        // A third each: a text actor, an actor made from a deployable id, or no target. The id is
        // drawn on its own, so the target need not be in this list.
        switch (g.below(3)) {
            case 0:
                f.target = actor(g.text(30));
                break;
            case 1:
                f.target = *StrategicActorId::try_from_deployable_id(1 + g.below(1000));
                break;
            default:
                break;
        }
        f.aim_yaw = static_cast<std::int32_t>(g.below(360000)) - 180000;
        f.aim_pitch = static_cast<std::int32_t>(g.below(180001)) - 90000;
        f.fire_sequence = g.u63();
        f.cooldown = g.nonnegative();
        deployables.push_back(*StrategicDeployable::try_new(f));
    }
    // Puts the ids in ascending order. The std::unique step after it compares only neighbours, so
    // it depends on this sort.
    std::sort(deployables.begin(), deployables.end(),
              [](const auto& a, const auto& b) { return a.id() < b.id(); });
    deployables.erase(std::unique(deployables.begin(), deployables.end(),
                                  [](const auto& a, const auto& b) { return a.id() == b.id(); }),
                      deployables.end());
    return *StrategicState::try_new(m, socket_table, {edges.data(), edge_count}, ships,
                                    deployables);
}

// Encodes, decodes and compares; a refusal may only be Capacity. Counts the round trips.
template <class Codec, class Packet>
void round_trip(const Packet& packet, std::size_t& done) {
    // Codec is named by the caller, while Packet is deduced from the argument.
    const auto encoded = Codec::encode(packet);
    // Returning before the increment leaves refusals out of the count, so the totals at the end of
    // the test reveal a codec that refuses too much.
    if (!encoded) {
        EXPECT_EQ(encoded.error(), ProtocolCodecError::capacity());
        return;
    }
    // EXPECT_EQ does not return, so done counts accepted encodings even when a comparison fails.
    // The failure itself is still reported.
    EXPECT_EQ(Codec::decode(encoded->as_bytes()), packet);
    ++done;
}

TEST(ReplicationRoundTrip, GeneratedValuesOfEveryMessageComeBackEqual) {
    // One generator runs through all rounds. Adding, removing or moving a draw changes every value
    // after it, and may shift the totals checked at the end.
    Gen g(20240917);
    std::size_t worlds = 0, chunks = 0, projectiles = 0, events = 0, eliminations = 0, states = 0,
                slices = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // A whole frame of few ships fits; its chunks always exist.
        const auto frame =
            *WorldFrame::try_new(static_cast<std::int64_t>(g.u63()), random_ships(g, 8));
        round_trip<WorldFramePacketCodec>(
            WorldFramePacket{frame, g.sequence(), g.u32(), g.u32(), g.token()}, worlds);
        for (std::uint8_t i = 0; i < frame.chunk_count(); ++i)
            round_trip<WorldFrameChunkPacketCodec>(
                WorldFrameChunkPacket{*frame.chunk(static_cast<std::int64_t>(g.u63()), i),
                                      g.sequence(), g.u32(), g.u32(), g.token()},
                chunks);

        std::vector<ReplicatedProjectile> list;
        // Identities start at 0 to 19 and rise by 1 to 120, so the list is ascending and has no
        // duplicates. A value in a gap jumps to the start of the next range: 95 plus 30 is 125,
        // which becomes 1000. The walk ends past 2023 even if fewer than count projectiles were
        // made.
        std::int32_t identity = static_cast<std::int32_t>(g.below(20));
        const std::size_t count = g.below(19);
        for (std::size_t i = 0; i < count && identity <= 2023; ++i) {
            if (identity > 99 && identity < 1000) identity = 1000;
            if (identity > 1071 && identity < 2000) identity = 2000;
            list.push_back(random_projectile(g, identity));
            identity += 1 + static_cast<std::int32_t>(g.below(120));
        }
        // Drawn before the packet because the chunk index must lie below it. The smallest count,
        // 1, leaves only index 0.
        const auto chunk_count = static_cast<std::uint8_t>(1 + g.below(11));
        round_trip<ProjectileFramePacketCodec>(
            ProjectileFramePacket{
                *ProjectileFrame::try_new(g.u63(), static_cast<std::uint8_t>(g.below(chunk_count)),
                                          chunk_count, list),
                g.sequence(), g.u32(), g.u32(), g.token()},
            projectiles);

        std::vector<ReplicatedProjectileEvent> event_list;
        // The count of 0 to 8 is drawn once, in the initializer, and then counted down. Writing
        // the draw in the condition would draw anew on each pass.
        for (std::size_t i = g.below(9); i > 0; --i)
            event_list.push_back(random_event(g));
        round_trip<ProjectileEventsPacketCodec>(
            ProjectileEventsPacket{*ProjectileEventFrame::try_new(g.u63(), event_list),
                                   g.sequence(), g.u32(), g.u32(), g.token()},
            events);

        round_trip<EliminationEventsPacketCodec>(
            EliminationEventsPacket{random_elimination_frame(g), g.sequence(), g.u32(), g.u32(),
                                    g.token()},
            eliminations);

        const auto state = random_state(g);
        const auto document = StrategicStateCodec::encode(state);
        if (!document) {
            EXPECT_EQ(document.error(), ProtocolCodecError::capacity());
            // Skips the rest of the round, so any check that should run every round belongs above
            // the strategic part.
            continue;
        }
        EXPECT_EQ(StrategicStateCodec::decode(document->as_bytes()), state);
        ++states;
        // The index is drawn below the document's own chunk count, so a slice has to exist. The
        // assertion then guards the dereference in the packet.
        const auto slice =
            document->chunk(static_cast<std::int64_t>(g.u63()), static_cast<std::int64_t>(g.u63()),
                            static_cast<std::uint8_t>(g.below(document->chunk_count())));
        ASSERT_TRUE(slice);
        round_trip<StrategicSnapshotChunkPacketCodec>(
            StrategicSnapshotChunkPacket{*slice, g.sequence(), g.u32(), g.u32(), g.token()},
            slices);
    }
    std::printf(
        "round trips: %zu frames, %zu chunks, %zu projectile frames, %zu event frames, "
        "%zu elimination frames, %zu strategic documents, %zu slices\n",
        worlds, chunks, projectiles, events, eliminations, states, slices);
    // Most generated values fit; a test that round-trips nothing would prove nothing.
    EXPECT_GT(worlds, 100u);
    EXPECT_GT(chunks, 200u);
    EXPECT_GT(projectiles, 100u);
    // One event frame and one elimination frame are made per round, so 300 means that none was
    // refused. At most eight events or four eliminations have to fit, and here even a capacity
    // refusal fails the test.
    EXPECT_EQ(events, 300u);
    EXPECT_EQ(eliminations, 300u);
    EXPECT_GT(states, 100u);
    // Each accepted document contributes one slice, and that slice must always fit its packet.
    EXPECT_EQ(slices, states);
}

}  // namespace

}  // namespace replication_oracle_test

/*
 * Builds the data used to exercise the replication codecs: smallest and largest packets encoded to
 * bytes, and larger fixtures that resemble play under different loads. Raw numbers go into a
 * type's Fields or straight into its checked try_new factory, and the result is unwrapped by must,
 * which ends the process on a refusal. Small helpers make ships, projectiles and events; packet
 * builders combine them with sequences and acknowledgements; replication_samples runs every packet
 * builder through its codec. Values come from constants, indexes and arguments, with no clock or
 * random source in the builders here, so a changed byte points to a changed builder, constant or
 * codec.
 */
#include "replication_samples.h"

#include "drav_protocol/constants.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace drav_protocol::samples {

namespace {

// The largest signed 64-bit and 32-bit values, held in unsigned types. Casting kMax63 to
// std::int64_t therefore stays positive, and negating the result cannot overflow.
constexpr std::uint64_t kMax63 = 0x7FFFFFFFFFFFFFFF;
constexpr std::uint32_t kMax31 = 0x7FFFFFFF;

// Samples and fixtures are built from constants: a refusal is a fault in this file.
template <class T, class E>
T must(const std::expected<T, E>& value, const char* what) {
    // Checked at run time rather than with assert, so a refusal also stops builds that define
    // NDEBUG. Only the label is printed; the error held by the expected is dropped, so the label
    // must be enough to find the call.
    if (!value) {
        std::fprintf(stderr, "replication sample refused: %s\n", what);
        std::abort();
    }
    return *value;
}

// The same contract for factories that report refusal with an empty optional. Both overloads
// return a copy, so the result outlives the temporary that the factory call produced.
template <class T>
T must(const std::optional<T>& value, const char* what) {
    if (!value) {
        std::fprintf(stderr, "replication sample refused: %s\n", what);
        std::abort();
    }
    return *value;
}

// The bytes of an encoding that must succeed.
template <class Encoded>
std::vector<std::uint8_t> bytes_of(const cbor::Result<Encoded>& encoded, const char* what) {
    if (!encoded) {
        std::fprintf(stderr, "replication sample refused: %s\n", what);
        std::abort();
    }
    // The view refers to storage reached through the encoding, which callers pass as a temporary.
    // Copying into a vector lets the bytes outlive it.
    const auto view = encoded->as_bytes();
    return {view.begin(), view.end()};
}

// Minimal takes the first sequence and any other form the largest 32-bit one, so the packet
// builders share the same two extremes.
MessageSequence sequence_of(Form form) {
    return form == Form::Minimal ? MessageSequence::first()
                                 : must(MessageSequence::try_new(0xFFFFFFFFu), "sequence");
}

// Packet builders pass this value for both acknowledgement fields of a maximal packet; their
// minimal branches write the zeros directly.
std::uint32_t ack_of(Form form) {
    return form == Form::Minimal ? 0 : 0xFFFFFFFFu;
}

ProtocolText<64> name64(std::string text) {
    return must(ProtocolText<64>::try_new(text), "display name");
}

StrategicActorId actor(std::string text) {
    return must(StrategicActorId::try_new(text), "actor identity");
}

// "player-00".."player-23", the runtime's actor identities.
StrategicActorId player_actor(std::size_t index) {
    // Sixteen bytes hold the seven-character prefix, up to eight digits and the terminator. A
    // longer index would be cut by snprintf, not written past the end.
    char text[16];
    std::snprintf(text, sizeof text, "player-%02zu", index);
    return actor(text);
}

// A 64-byte identity that keeps the runtime's prefix.
StrategicActorId long_actor(std::size_t index) {
    // The index comes before the padding, and the dash closes it, so different indexes stay
    // different: 1 gives "player-1-zzz..." and 11 gives "player-11-zz...", both 64 characters
    // long.
    std::string text = "player-" + std::to_string(index) + "-";
    text.resize(64, 'z');
    return actor(text);
}

ReplicatedShip ship(const ReplicatedShip::Fields& fields) {
    return must(ReplicatedShip::try_new(fields), "ship");
}

}  // namespace

// Puts the numeric fields at large limits and alternates signs within each vector, so both the
// negative and positive extremes get encoded. Nothing but the player number depends on the player,
// so ships in one frame differ by that alone when owner_copy is equal. Being noexcept, it ends the
// process if anything throws, just as must does on a refusal.
ReplicatedShip maximal_ship(std::uint8_t player, bool owner_copy) noexcept {
    ReplicatedShip::Fields f;
    f.player = drav_gameplay::PlayerId{player};
    f.present = false;
    f.position = {INT32_MIN, INT32_MAX, INT32_MIN};
    f.rotation = {-32767, 32767, -32767, 32767};
    f.velocity = {INT32_MAX, INT32_MIN, INT32_MAX};
    f.shield = 1000;
    f.armor = 1000;
    f.energy = 1000;
    // The acknowledgement and the motion checkpoint are set as a pair; without owner_copy both
    // keep their defaults.
    if (owner_copy) {
        f.owner_acknowledgement = kMax63;
        f.owner_motion_checkpoint =
            must(ReplicatedOwnerMotionCheckpoint::try_new({INT32_MIN, INT32_MAX, INT32_MIN},
                                                          {32767, -32767, 32767, -32767},
                                                          {INT32_MAX, INT32_MIN, INT32_MAX}),
                 "checkpoint");
    }
    f.collision_impact = CollisionImpact{kMax31, -32768, 32767};
    f.mechanical_state = kMax31;
    f.primary_charge = 1000;
    f.primary_charge_flag = true;
    f.beam_load = 1000;
    f.beam_presentation_length = 30000;
    f.ordnance_state = kMax63;
    f.counter_k = kMax31;
    f.counter_d = kMax31;
    f.counter_f = kMax31;
    f.counter_p = kMax31;
    return ship(f);
}

// Derives the kind from the identity, so a caller can pass any pool's number without naming the
// kind. Plasma is the fallback when neither tested range contains the identity, and try_new then
// has the last word on the pairing. EmpRocket is never chosen here.
ReplicatedProjectile maximal_projectile(std::int32_t identity) noexcept {
    ReplicatedProjectileKind kind = ReplicatedProjectileKind::Plasma;
    for (const auto k :
         {ReplicatedProjectileKind::KineticRocket, ReplicatedProjectileKind::DecoyFlare}) {
        if (identity_in_range(k, identity)) kind = k;
    }
    return must(ReplicatedProjectile::try_new(identity, {INT32_MIN, INT32_MIN, INT32_MIN},
                                              {INT32_MIN, INT32_MIN, INT32_MIN}, 1000, kind,
                                              ReplicatedTeam::B, drav_gameplay::PlayerId{23}),
                "maximal projectile");
}

namespace {

// The mechanical state as the server packs it: pitch, flight value, flags, beam target.
std::uint32_t mechanical(std::int8_t pitch, std::uint16_t flight, bool flag_a,
                         std::optional<std::uint8_t> beam_target) {
    // The flight value is capped at 300 and stored plus one, giving 1 to 301. That needs nine
    // bits: the low eight go to bits 8 to 15 and the ninth to bit 25. For 280, b is 281 (0x119),
    // so 0x19 lands at bit 8 and bit 25 is set.
    const std::uint32_t b = std::uint32_t{std::min<std::uint16_t>(flight, 300)} + 1;
    // The cast to an unsigned byte keeps a negative pitch inside bits 0 to 7. Pitch -40 becomes
    // 0xD8; widened directly, its sign bits would fill all the fields above.
    std::uint32_t m = static_cast<std::uint8_t>(pitch);
    m |= (b & 0xFF) << 8 | (b >> 8) << 25;
    if (flag_a) m |= 1u << 16;
    // Bit 17 marks that a target exists and the target plus one starts at bit 20. Player 23 is
    // stored as 24, which fits bits 20 to 24. A target above 30 would spill into bit 25, which
    // belongs to the flight value.
    if (beam_target) m |= (1u << 17) | (std::uint32_t{*beam_target} + 1) << 20;
    return m;
}

// Packs seven values into one word: four of ten bits from bits 0, 10, 20 and 30, two bits at 40,
// six bits at 42, and the status from 48. Nothing is masked, so an argument too wide for its slot
// would alter its neighbour; 1000 fits because ten bits reach 1023. Each value is widened to 64
// bits before the shift, since shifting a 32-bit value by 32 or more is undefined.
std::uint64_t ordnance(std::uint32_t cell1, std::uint32_t cell2, std::uint32_t cell3,
                       std::uint32_t reserved, std::uint32_t pending, std::uint32_t cadence,
                       std::uint32_t status) {
    return std::uint64_t{cell1} | std::uint64_t{cell2} << 10 | std::uint64_t{cell3} << 20 |
           std::uint64_t{reserved} << 30 | std::uint64_t{pending} << 40 |
           std::uint64_t{cadence} << 42 | std::uint64_t{status} << 48;
}

// Takes the owner as a plain number so that fixtures can compute it; an empty optional stays empty
// and gives a projectile without an owner.
ReplicatedProjectile projectile(std::int32_t identity, const Vector3i& position,
                                const Vector3i& velocity, std::uint16_t charge,
                                ReplicatedProjectileKind kind, ReplicatedTeam team,
                                std::optional<std::uint8_t> owner) {
    return must(ReplicatedProjectile::try_new(
                    identity, position, velocity, charge, kind, team,
                    owner ? std::optional(drav_gameplay::PlayerId{*owner}) : std::nullopt),
                "projectile");
}

ReplicatedProjectileEvent event(const ReplicatedProjectileEvent::Fields& fields) {
    return must(ReplicatedProjectileEvent::try_new(fields), "projectile event");
}

EliminationDestructionImpact impact(const Vector3i& position, const elimination::Direction3& d,
                                    std::uint32_t speed) {
    return must(EliminationDestructionImpact::try_new(position, d, speed), "impact");
}

EliminationEvent elimination(const EliminationEvent::Fields& fields) {
    return must(EliminationEvent::try_new(fields), "elimination");
}

// Copies the events to the front of the fixed slot array and passes their count separately, so the
// unused slots keep their default value. The caller must not pass more events than Slots holds.
// The first and last sequences are given independently of the events and may span more than the
// ones carried.
EliminationEventFrame elimination_frame(std::uint64_t epoch, std::uint64_t first,
                                        std::uint64_t last, bool lost,
                                        const std::vector<EliminationEvent>& events) {
    EliminationEventFrame::Slots slots{};
    for (std::size_t i = 0; i < events.size(); ++i)
        slots[i] = events[i];
    return must(EliminationEventFrame::try_new(epoch, first, last, lost, slots, events.size()),
                "elimination frame");
}

StrategicShip strategic_ship(const StrategicShip::Fields& fields) {
    return must(StrategicShip::try_new(fields), "strategic ship");
}

StrategicDeployable deployable(const StrategicDeployable::Fields& fields) {
    return must(StrategicDeployable::try_new(fields), "deployable");
}

// The starting point for both the samples and the full states: the ruleset constants, a fixed
// digest text and two hangars numbered 1 and 2. Fields not named here keep their defaults, and
// callers overwrite what they need on their own copy.
StrategicState::Match base_match() {
    return {
        .ruleset_version = must(ProtocolText<128>::try_new(kRulesetVersion), "ruleset"),
        .ruleset_digest = kRulesetSha256,
        .arena_gameplay = must(Sha256Digest::try_new(std::string(64, 'a')), "arena digest"),
        .hangars = {StrategicHangarState{1, 0, 0, 0}, StrategicHangarState{2, 0, 0, 0}},
    };
}

// Every optional key of a ship, with values of the given size.
StrategicShip::Fields every_optional(StrategicShip::Fields f, bool largest) {
    // All tick fields below are offsets from this base. The large base sits 100 below the limit so
    // that the flare expiry at tick + 40 still fits in 63 bits; the small one is 108000, the tick
    // full_strategic_state uses for ordinary loads.
    const std::uint64_t tick = largest ? kMax63 - 100 : 108000;
    f.ordnance_service_mode = 3;
    f.reserved_energy = largest ? INT32_MAX : 1500;
    f.committed_cell = largest ? 255 : 0;
    f.pending_launch_sequence = largest ? kMax63 : 41;
    f.pending_launch_payload = drav_gameplay::GuidedPayload::Emp;
    // Request, commit and expiry keep ascending order in both sizes: 107996, 107998 and 108000
    // with the small base.
    f.pending_launch_requested_tick = tick - 4;
    f.pending_launch_commit_tick = tick - 2;
    f.pending_launch_expiry_tick = tick;
    // In the small form the last launch, 40, is one before the pending launch, 41. The large form
    // puts both at the limit, so there only the size of the values matters.
    f.last_guided_launch_sequence = largest ? kMax63 : 40;
    f.last_destruction_tick = tick - 3000;
    f.last_flare_sequence = largest ? kMax63 : 17;
    f.last_flare_commit_tick = tick - 100;
    f.active_flare_sequence = largest ? kMax63 : 17;
    f.active_flare_expiry_tick = tick + 40;
    // The fourth value is optional and is filled here in both sizes, while the LateMatch load
    // leaves it empty.
    f.deployable_control = StrategicDeployableControlResult{
        largest ? kMax31 : 12, 1, largest ? kMax63 : 31, largest ? kMax63 - 1 : 7};
    return f;
}

}  // namespace

// Passes n through unchanged, except that 0 becomes 1, so n = 0 and n = 1 give the same sequence.
MessageSequence large_sequence(std::uint32_t n) noexcept {
    return must(MessageSequence::try_new(n == 0 ? 1 : n), "sequence");
}

// ---- Samples ----

WorldFramePacket world_frame_packet(Form form) noexcept {
    // The minimal packet carries no ships at tick 0. The maximal one has three ships in ascending
    // player order, each with owner fields, so a decoder meets the largest ship form several times
    // in one packet.
    if (form == Form::Minimal)
        return {must(WorldFrame::try_new(0, {}), "frame"), sequence_of(form), 0, 0, token()};
    const ReplicatedShip ships[] = {maximal_ship(0, true), maximal_ship(12, true),
                                    maximal_ship(23, true)};
    return {must(WorldFrame::try_new(INT64_MAX, ships), "frame"), sequence_of(form), ack_of(form),
            ack_of(form), token()};
}

WorldFrameChunkPacket world_frame_chunk_packet(Form form) noexcept {
    // Chunk positions are a zero-based index followed by a count. Minimal is the only chunk, 0 of
    // 1, and maximal is the last of four, 3 of 4.
    if (form == Form::Minimal)
        return {must(WorldFrameChunk::try_new(0, 0, 0, 1, {}), "chunk"), sequence_of(form), 0, 0,
                token()};
    const ReplicatedShip ships[] = {maximal_ship(21, true), maximal_ship(22, true),
                                    maximal_ship(23, true)};
    return {must(WorldFrameChunk::try_new(INT64_MAX, INT64_MAX, 3, 4, ships), "chunk"),
            sequence_of(form), ack_of(form), ack_of(form), token()};
}

ProjectileFramePacket projectile_frame_packet(Form form) noexcept {
    if (form == Form::Minimal)
        return {must(ProjectileFrame::try_new(0, 0, 1, {}), "projectile frame"), sequence_of(form),
                0, 0, token()};
    std::vector<ReplicatedProjectile> all;
    // Cycles through kind values 0 to 3 so that one frame mixes all four. Adding i, not i / 4, to
    // the start of the range keeps identities distinct even where two kinds share a range, as the
    // two rocket kinds do in projectile_pools.
    for (std::int32_t i = 0; i < 18; ++i) {
        const auto kind = static_cast<ReplicatedProjectileKind>(i % 4);
        const std::int32_t identity = identity_range(kind).first + i;
        // Teams alternate, and each i divisible by three has no owner, so the frame holds both the
        // present and the absent form of that optional field.
        all.push_back(projectile(
            identity, {-i * 300, 1200, i * 400}, {30000, -i, 2000}, 1000, kind,
            i % 2 ? ReplicatedTeam::B : ReplicatedTeam::A,
            i % 3 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(i)) : std::nullopt));
    }
    // Cycling the kinds produces identities that jump between ranges, so they are put in ascending
    // order before the frame is built. projectile_pools generates its list already in that order.
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.identity() < b.identity(); });
    return {must(ProjectileFrame::try_new(kMax63, 10, 11, all), "projectile frame"),
            sequence_of(form), ack_of(form), ack_of(form), token()};
}

ProjectileEventsPacket projectile_events_packet(Form form) noexcept {
    if (form == Form::Minimal)
        return {must(ProjectileEventFrame::try_new(0, {}), "event frame"), sequence_of(form), 0, 0,
                token()};
    std::vector<ReplicatedProjectileEvent> events;
    // Sequences climb to the limit without passing it: kMax63 - 7 for the first event and kMax63
    // for the eighth. Identity 1071 is the highest rocket that projectile_pools makes, and slot 71
    // is an EmpRocket there too.
    for (std::uint64_t i = 0; i < 8; ++i) {
        events.push_back(event({.sequence = kMax63 - 7 + i,
                                .tick = kMax63,
                                .identity = 1071,
                                .position = {INT32_MIN, INT32_MAX, INT32_MIN},
                                .charge = 1000,
                                .target_player = drav_gameplay::PlayerId{23},
                                .socket = 65535,
                                .kind = ReplicatedProjectileKind::EmpRocket,
                                .event_kind = ProjectileEventKind::SolidImpact}));
    }
    return {must(ProjectileEventFrame::try_new(kMax63, events), "event frame"), sequence_of(form),
            ack_of(form), ack_of(form), token()};
}

EliminationEventsPacket elimination_events_packet(Form form) noexcept {
    if (form == Form::Minimal) {
        // The smallest elimination frame still carries one event, with empty impact, attacker and
        // attacker name, and a one-letter victim name. Its sequence 1 agrees with the frame's
        // first and last values.
        const auto only = elimination({.epoch = 1,
                                       .sequence = 1,
                                       .server_tick = 0,
                                       .impact = {},
                                       .attacker = {},
                                       .attacker_name = {},
                                       .victim = drav_gameplay::PlayerId{0},
                                       .victim_name = name64("a")});
        return {elimination_frame(1, 1, 1, false, {only}), sequence_of(form), 0, 0, token()};
    }
    std::vector<EliminationEvent> events;
    // The four sequences run from kMax63 - 3 to kMax63 and must match the first and last values
    // given to elimination_frame below. Both names use the full 64 characters of ProtocolText<64>.
    for (std::uint64_t i = 0; i < 4; ++i) {
        events.push_back(elimination({
            .epoch = kMax63,
            .sequence = kMax63 - 3 + i,
            .server_tick = kMax63,
            .impact = impact({INT32_MIN, INT32_MAX, INT32_MIN}, {605, -605, 605}, 0xFFFFFFFF),
            .seed = 0xFFFFFFFF,
            .attacker = drav_gameplay::PlayerId{22},
            .attacker_name = name64(std::string(64, 'A')),
            .relation = EliminationRelation::Enemy,
            .weapon = EliminationWeapon::Explosion,
            .victim = drav_gameplay::PlayerId{23},
            .victim_name = name64(std::string(64, 'V')),
        }));
    }
    return {elimination_frame(kMax63, kMax63 - 3, kMax63, true, events), sequence_of(form),
            ack_of(form), ack_of(form), token()};
}

StrategicState strategic_state(Form form) noexcept {
    // Minimal returns the base match with empty sockets, edges, ships and deployables. The maximal
    // state below mixes entries at their limits with small or partly empty ones, so that one
    // sample covers both present and absent optional values.
    auto match = base_match();
    if (form == Form::Minimal) return must(StrategicState::try_new(match, {}, {}, {}, {}), "state");
    match.tick = kMax63;
    match.last_command_sequence = kMax63;
    match.phase = 1;
    match.winner = 2;
    match.victory_reason = 1;
    match.territory_owner = 2;
    // The cast comes before the minus sign, so the result is a signed value, one above the lowest
    // 64-bit integer.
    match.team_a_score = -(static_cast<std::int64_t>(kMax63));
    match.team_b_score = static_cast<std::int64_t>(kMax63);
    match.hangars = {StrategicHangarState{1, INT32_MAX, 2, 1000},
                     StrategicHangarState{2, INT32_MAX, 1, 1000}};
    match.designations[0] = {kMax31, kMax63, 65535, long_actor(1)};
    // The second designation has no actor, in contrast to the 64-character identity in the first.
    match.designations[1] = {1, 1, 0, std::nullopt};
    match.objective_focus = {std::uint16_t{2}, std::uint16_t{0}};
    // The last value is optional and appears in three forms: 65535, absent, and 0. A zero is a
    // real socket number and must not be encoded or read as absence.
    const StrategicSocketState sockets[] = {
        {2, 2, 1000, INT32_MAX, true, INT32_MAX, true, INT32_MAX, INT32_MAX, INT32_MAX, 65535},
        {1, 1, 500, 0, false, 0, false, 0, 0, 0, std::nullopt},
        {0, 0, 0, 7, true, 3, false, 0, 0, 0, 0},
    };
    const bool edges[] = {true, false, true, true};
    StrategicShip::Fields a;
    a.actor = long_actor(0);
    a.team = 2;
    a.x = INT32_MIN;
    a.z = INT32_MAX;
    a.energy = INT32_MAX;
    a.alive = true;
    a.respawn_ticks = INT32_MAX;
    a.ordnance_cells = {INT32_MAX, INT32_MAX, INT32_MAX};
    // b is copied after a is filled, so it keeps the extreme coordinates, energy and cells and
    // replaces just the identity and team. The two then differ mainly in the size of their
    // optional values.
    StrategicShip::Fields b = a;
    b.actor = player_actor(7);
    b.team = 1;
    const StrategicShip ships[] = {strategic_ship(every_optional(a, true)),
                                   strategic_ship(every_optional(b, false))};
    StrategicDeployable::Fields d1;
    d1.id = static_cast<std::int64_t>(kMax63);
    d1.operator_actor = long_actor(2);
    d1.team = 2;
    d1.configuration = 3;
    d1.position = {INT32_MIN, INT32_MAX, INT32_MIN};
    d1.yaw = -180000;
    d1.supporting_node = 65535;
    d1.efficiency = 1000;
    d1.lifecycle = 4;
    d1.pause = 2;
    d1.fabrication = INT32_MAX;
    d1.fabrication_required = INT32_MAX;
    d1.health = INT32_MAX;
    d1.maximum_health = INT32_MAX;
    d1.collision = true;
    d1.commissioning = INT32_MAX;
    d1.charge = INT32_MAX;
    d1.capacity = INT32_MAX;
    d1.cadence = INT32_MAX;
    // The target is an actor identity built from a deployable id, so the sample covers a target
    // that is not a player.
    d1.target =
        must(StrategicActorId::try_from_deployable_id(static_cast<std::int64_t>(kMax63)), "target");
    d1.aim_yaw = 179999;
    d1.aim_pitch = -90000;
    d1.fire_sequence = kMax63;
    d1.cooldown = INT32_MAX;
    // Sets nothing but the id and operator. All else, the target included, stays at its default,
    // next to the fully filled d1.
    StrategicDeployable::Fields d2;
    d2.id = 5;
    d2.operator_actor = player_actor(7);
    const StrategicDeployable deployables[] = {deployable(d1), deployable(d2)};
    return must(StrategicState::try_new(match, sockets, edges, ships, deployables), "state");
}

StrategicSnapshotChunkPacket strategic_chunk_packet(Form form) noexcept {
    if (form == Form::Minimal) {
        const std::uint8_t one[] = {0xBF};
        return {must(SnapshotPayloadChunk::try_new(0, 0, 0, 1, one), "chunk"), sequence_of(form), 0,
                0, token()};
    }
    std::vector<std::uint8_t> slice(768);
    // Multiplying by 37, which is odd, makes every run of 256 bytes contain each byte value once,
    // and 768 bytes hold three such runs. Index 7 gives 259, stored as 3. Shifted or missing bytes
    // are easier to notice than with a constant fill.
    for (std::size_t i = 0; i < slice.size(); ++i)
        slice[i] = static_cast<std::uint8_t>(i * 37);
    return {must(SnapshotPayloadChunk::try_new(INT64_MAX, INT64_MAX, 10, 11, slice), "chunk"),
            sequence_of(form), ack_of(form), ack_of(form), token()};
}

std::vector<Sample> replication_samples() {
    std::vector<Sample> out;
    // Emits all kinds in minimal form and then the same kinds in maximal form, in a fixed order. A
    // new packet added to this loop therefore needs a builder that handles both forms.
    for (const Form form : {Form::Minimal, Form::Maximal}) {
        const std::string name = form == Form::Minimal ? "minimal" : "maximal";
        // Moves the kind and the bytes into the sample but copies name, because every call in the
        // same pass needs it again.
        const auto add = [&](std::string kind, std::vector<std::uint8_t> bytes) {
            out.push_back({std::move(kind), name, std::move(bytes)});
        };
        add("world-frame",
            bytes_of(WorldFramePacketCodec::encode(world_frame_packet(form)), "world-frame"));
        add("world-frame-chunk",
            bytes_of(WorldFrameChunkPacketCodec::encode(world_frame_chunk_packet(form)),
                     "world-frame-chunk"));
        add("projectile-frame",
            bytes_of(ProjectileFramePacketCodec::encode(projectile_frame_packet(form)),
                     "projectile-frame"));
        add("projectile-events",
            bytes_of(ProjectileEventsPacketCodec::encode(projectile_events_packet(form)),
                     "projectile-events"));
        add("elimination-events",
            bytes_of(EliminationEventsPacketCodec::encode(elimination_events_packet(form)),
                     "elimination-events"));
        add("strategic-snapshot-chunk",
            bytes_of(StrategicSnapshotChunkPacketCodec::encode(strategic_chunk_packet(form)),
                     "strategic-snapshot-chunk"));
        // Encodes the state on its own, with no sequence, acknowledgements or token around it,
        // unlike the packets above.
        add("strategic-state",
            bytes_of(StrategicStateCodec::encode(strategic_state(form)), "strategic-state"));
    }
    return out;
}

// ---- Fixtures ----

ReplicatedShip typical_ship(std::uint8_t player) noexcept {
    const std::int32_t p = player;
    ReplicatedShip::Fields f;
    f.player = drav_gameplay::PlayerId{player};
    f.present = true;
    // Scatters ships over -25000 to 24999 by taking a remainder. Player 0 gets -25000, player 20
    // gets 23340, and player 21 wraps to -24243.
    const std::int32_t spread = (p * 2417) % 50000 - 25000;
    f.position = {spread, 1200 + p * 10, -spread / 2 - 300};
    f.rotation = {29000 - p * 100, 150, 15000 + p * 200, -90};
    f.velocity = {1800 - p * 50, -25, 900 + p * 20};
    f.shield = static_cast<std::uint16_t>(1000 - p * 7);
    f.armor = static_cast<std::uint16_t>(900 - p * 5);
    f.energy = static_cast<std::uint16_t>(500 + p * 10);
    // Pitch runs from -12 for player 0 to 11 for player 23. For player 12 the pitch is 0 and the
    // flight value 50 is stored as 51, so the word is 0x13300.
    f.mechanical_state = mechanical(static_cast<std::int8_t>(p - 12), 50, true, std::nullopt);
    // The fields not assigned here, such as counter_f, the collision impact and the beam values,
    // keep their defaults. busy_ship is the one that fills them.
    f.counter_k = static_cast<std::uint32_t>(p % 5);
    f.counter_d = static_cast<std::uint32_t>(p % 3);
    f.counter_p = static_cast<std::uint32_t>(100 + p * 13);
    return ship(f);
}

ReplicatedShip busy_ship(std::uint8_t player) noexcept {
    const std::int32_t p = player;
    // Starts from the typical ship, so player, presence, rotation, shield, armor and energy carry
    // over; a change to typical_ship changes these in busy_ship too.
    ReplicatedShip::Fields f = typical_ship(player).fields();
    // All three coordinates need more than 16 bits, whereas those of typical_ship fit in 16.
    f.position = {-130000 - p * 1000, 70000 + p, 140000 + p * 900};
    f.velocity = {-4200 + p, 320, 3900 - p};
    f.collision_impact = CollisionImpact{static_cast<std::uint32_t>(1000 + p * 77), -1200, 850};
    // Each ship targets the next player, with 23 wrapping to 0, so none targets itself. Flight 280
    // is above 254 and so also uses the separate ninth bit in mechanical.
    f.mechanical_state = mechanical(-40, 280, true, static_cast<std::uint8_t>((p + 1) % 24));
    f.primary_charge = 740;
    f.primary_charge_flag = true;
    f.beam_load = 620;
    f.beam_presentation_length = 24000;
    f.ordnance_state = ordnance(1000, 420, 0, 310, 2, 17, 0x5A);
    f.counter_k = 7;
    f.counter_d = 4;
    f.counter_f = 2;
    f.counter_p = 1450;
    return ship(f);
}

ReplicatedShip with_owner_checkpoint(const ReplicatedShip& s, std::uint64_t acknowledged) noexcept {
    // Works on a copy, so the ship passed in is unchanged. The checkpoint is the ship's own motion
    // with small offsets, close to it but not equal. The offsets are plain signed additions, so
    // the ship must not sit at the int32 limits as maximal_ship does.
    ReplicatedShip::Fields f = s.fields();
    f.owner_acknowledgement = acknowledged;
    const auto& q = f.rotation;
    f.owner_motion_checkpoint = must(
        ReplicatedOwnerMotionCheckpoint::try_new(
            {f.position[0] - 15, f.position[1], f.position[2] + 9}, {q[0], q[1], q[2] - 40, q[3]},
            {f.velocity[0] + 3, f.velocity[1], f.velocity[2] - 2}),
        "checkpoint");
    return ship(f);
}

// Numbers the ships from 0 upwards, so count also fixes which players appear, and a count the
// frame refuses ends the process. No ship has owner fields; a caller that needs them applies
// with_owner_checkpoint to a ship.
WorldFrame typical_world_frame(std::size_t count, std::int64_t tick) noexcept {
    std::vector<ReplicatedShip> ships;
    for (std::size_t i = 0; i < count; ++i)
        ships.push_back(typical_ship(static_cast<std::uint8_t>(i)));
    return must(WorldFrame::try_new(tick, ships), "typical frame");
}

// The same numbering as typical_world_frame, filled from busy_ship, so the two frames can be
// compared at equal counts.
WorldFrame busy_world_frame(std::size_t count, std::int64_t tick) noexcept {
    std::vector<ReplicatedShip> ships;
    for (std::size_t i = 0; i < count; ++i)
        ships.push_back(busy_ship(static_cast<std::uint8_t>(i)));
    return must(WorldFrame::try_new(tick, ships), "busy frame");
}

// Makes 196 projectiles: 100 plasma from identity 0, 72 rockets from 1000 and 24 flares from 2000.
// The loops run in that order, so the list is already ascending and can go to projectile_chunks as
// it is.
std::vector<ReplicatedProjectile> projectile_pools(std::int32_t reach_cm) {
    std::vector<ReplicatedProjectile> all;
    // Coordinates near either end of the reach: the largest wire forms that reach allows.
    const auto coordinate = [&](std::int32_t i, std::int32_t axis) {
        // Stays within 499 of the reach, and the sign follows the parity of i + axis. With a reach
        // of 100000, index 0 gives -100000, 99993 and -99986. A reach of at least 499 keeps the
        // magnitude from turning negative and flipping the sign.
        const std::int32_t magnitude = reach_cm - (i * 13 + axis * 7) % 500;
        return (i + axis) % 2 ? magnitude : -magnitude;
    };
    const auto position = [&](std::int32_t i) {
        return Vector3i{coordinate(i, 0), coordinate(i, 1), coordinate(i, 2)};
    };
    // Charge grows from 300 to 993, staying below the 1000 used for the maximal projectile. Slots
    // ending in 9 have no owner, so a tenth of this pool takes the form without one.
    for (std::int32_t slot = 0; slot < 100; ++slot)
        all.push_back(
            projectile(slot, position(slot), {28000 - slot * 10, -1500, 26000},
                       static_cast<std::uint16_t>(300 + slot * 7), ReplicatedProjectileKind::Plasma,
                       slot % 2 ? ReplicatedTeam::B : ReplicatedTeam::A,
                       slot % 10 == 9 ? std::nullopt : std::optional<std::uint8_t>(slot % 24)));
    // Both rocket kinds share one identity range and alternate by slot. The position index goes on
    // from 100, so rockets do not repeat the plasma positions from the start.
    for (std::int32_t slot = 0; slot < 72; ++slot)
        all.push_back(projectile(1000 + slot, position(100 + slot), {-15000, 800, 14000 + slot}, 0,
                                 slot % 2 ? ReplicatedProjectileKind::EmpRocket
                                          : ReplicatedProjectileKind::KineticRocket,
                                 slot % 2 ? ReplicatedTeam::B : ReplicatedTeam::A,
                                 static_cast<std::uint8_t>(slot % 24)));
    // One flare for each of 24 players, with the team taken from the owner: players 0 to 11 are on
    // A. In the two loops above the team follows the slot's parity instead.
    for (std::int32_t slot = 0; slot < 24; ++slot)
        all.push_back(projectile(2000 + slot, position(172 + slot), {-2200, -900, 2100}, 0,
                                 ReplicatedProjectileKind::DecoyFlare,
                                 slot < 12 ? ReplicatedTeam::A : ReplicatedTeam::B,
                                 static_cast<std::uint8_t>(slot)));
    return all;
}

std::vector<ProjectileFrame> projectile_chunks(const std::vector<ReplicatedProjectile>& all,
                                               std::uint64_t tick) {
    const std::size_t per = snapshot::kFrameProjectiles;
    // Rounds up, and gives an empty list one empty chunk, so a tick without projectiles still
    // produces a frame. With 18 per frame, 196 projectiles would need (196 + 17) / 18 = 11 chunks,
    // the last holding 16. The count must fit in eight bits for the casts below.
    const std::size_t count = all.empty() ? 1 : (all.size() + per - 1) / per;
    std::vector<ProjectileFrame> chunks;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t first = std::min(i * per, all.size());
        // Shortens the final chunk to what is left. Chunks are consecutive slices, so the order of
        // the input is kept across them.
        const std::size_t last = std::min(first + per, all.size());
        chunks.push_back(must(ProjectileFrame::try_new(tick, static_cast<std::uint8_t>(i),
                                                       static_cast<std::uint8_t>(count),
                                                       std::span(all).subspan(first, last - first)),
                              "projectile chunk"));
    }
    return chunks;
}

ProjectileEventFrame busy_event_frame(std::uint64_t tick) noexcept {
    using K = ProjectileEventKind;
    using P = ReplicatedProjectileKind;
    const std::uint64_t q = 40210;
    // Values follow the field order spelled out in projectile_events_packet: sequence, tick,
    // identity, position, charge, target player, socket, kind, event kind. Shield impacts name a
    // player, solid impacts name a socket, and launches and the detonation name neither. The
    // launches lie one and two ticks back, so tick must be at least 2 or the unsigned subtraction
    // wraps.
    const ReplicatedProjectileEvent events[] = {
        event({q, tick - 2, 17, {-23000, 1500, 18000}, 850, {}, {}, P::Plasma, K::Launch}),
        event({q + 1, tick - 1, 1033, {4100, 2200, -9000}, 0, {}, {}, P::EmpRocket, K::Launch}),
        event({q + 2,
               tick,
               12,
               {-1800, 1300, 5100},
               700,
               drav_gameplay::PlayerId{14},
               {},
               P::Plasma,
               K::ShieldImpact}),
        event({q + 3,
               tick,
               13,
               {-1700, 1310, 5090},
               700,
               drav_gameplay::PlayerId{14},
               {},
               P::Plasma,
               K::ShieldImpact}),
        event({q + 4,
               tick,
               55,
               {60000, 900, -42000},
               400,
               {},
               std::uint16_t{27},
               P::Plasma,
               K::SolidImpact}),
        event({q + 5,
               tick,
               56,
               {60010, 910, -42010},
               400,
               {},
               std::uint16_t{27},
               P::Plasma,
               K::SolidImpact}),
        event({q + 6,
               tick,
               80,
               {12000, 300, 12000},
               1000,
               drav_gameplay::PlayerId{3},
               {},
               P::Plasma,
               K::ShieldImpact}),
        event(
            {q + 7, tick, 1012, {-8000, 1100, 31000}, 0, {}, {}, P::KineticRocket, K::Detonation}),
    };
    return must(ProjectileEventFrame::try_new(tick, events), "busy event frame");
}

EliminationEventFrame busy_elimination_frame() noexcept {
    std::vector<EliminationEvent> events;
    for (std::uint64_t i = 0; i < 4; ++i) {
        // Victims are 3, 8, 13 and 18, and attackers 20, 19, 18 and 17, so no event pairs a player
        // with themselves.
        const auto victim = static_cast<std::uint8_t>(3 + i * 5);
        const auto attacker = static_cast<std::uint8_t>(20 - i);
        char victim_name[16], attacker_name[16];
        std::snprintf(victim_name, sizeof victim_name, "player-%02u", unsigned{victim});
        std::snprintf(attacker_name, sizeof attacker_name, "player-%02u", unsigned{attacker});
        // The direction 600, 0, -800 has a length of exactly 1000, since 360000 + 640000 =
        // 1000000.
        events.push_back(elimination({
            .epoch = 3,
            .sequence = 44 + i,
            .server_tick = 96012 + i * 31,
            .impact = impact({-120000 + static_cast<std::int32_t>(i) * 900, 2100, 88000},
                             {600, 0, -800}, 5400),
            .seed = 0x9E3779B9u + static_cast<std::uint32_t>(i),
            .attacker = drav_gameplay::PlayerId{attacker},
            .attacker_name = name64(attacker_name),
            .relation = EliminationRelation::Enemy,
            .weapon = EliminationWeapon::KineticRocket,
            .victim = drav_gameplay::PlayerId{victim},
            .victim_name = name64(victim_name),
        }));
    }
    // The frame spans sequences 20 to 47 but carries just the newest four, 44 to 47, with the lost
    // flag false. The last value must follow the final event if the loop changes.
    return elimination_frame(3, 20, 47, false, events);
}

StrategicState full_strategic_state(StrategicLoad load) noexcept {
    // Only ProtocolMaxima changes the general values. Quiet, LateMatch and EveryOptional share the
    // same match, sockets, edges and deployables, so any difference between their encodings comes
    // from the optional ship fields set in the switch.
    const bool largest = load == StrategicLoad::ProtocolMaxima;
    auto match = base_match();
    match.tick = largest ? kMax63 : 108000;
    match.last_command_sequence = largest ? kMax63 : 4821;
    match.team_a_score = largest ? -static_cast<std::int64_t>(kMax63) : 123456;
    match.team_b_score = largest ? static_cast<std::int64_t>(kMax63) : 98765;
    match.territory_owner = 1;
    match.hangars = {StrategicHangarState{1, largest ? INT32_MAX : 50000, 2, 350},
                     StrategicHangarState{2, largest ? INT32_MAX : 48500, 0, 0}};
    // Both arms of the inner choice are already 16-bit. With plain int arms the braces would
    // reject the expression as a narrowing conversion, because largest is not a compile-time
    // constant.
    match.designations[0] = {largest ? kMax31 : 7, largest ? kMax63 : 96000,
                             std::uint16_t{largest ? std::uint16_t{65535} : std::uint16_t{12}},
                             largest ? long_actor(3) : player_actor(3)};
    match.designations[1] = {largest ? kMax31 : 4, largest ? kMax63 : 101500, std::uint16_t{20},
                             largest ? long_actor(15) : player_actor(15)};
    match.objective_focus = {std::uint16_t{5}, std::uint16_t{19}};

    std::array<StrategicSocketState, strategic::kMaxSockets> sockets{};
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        auto& s = sockets[i];
        const auto n = static_cast<std::int32_t>(i);
        s.owner = static_cast<std::uint8_t>(i % 3);
        s.structure = static_cast<std::uint8_t>(i % 3);
        s.construction = static_cast<std::uint16_t>(largest ? 1000 : 600 + i * 10);
        s.health = largest ? INT32_MAX : 4000 + n * 250;
        s.powered = i % 2 == 0;
        s.cooldown_ticks = largest ? INT32_MAX : n * 20;
        s.relay_shield_eligible = i % 4 != 0;
        s.relay_shield_health = largest ? INT32_MAX : 2500;
        s.relay_shield_reboot_ticks = largest ? INT32_MAX : 0;
        s.relay_shield_recharge_delay_ticks = largest ? INT32_MAX : 90;
        // Outside the maxima, sockets 1, 4, 7 and so on point to the one before them, and the
        // others leave the field absent. The remainder test means i is at least 1 there, so i - 1
        // cannot wrap.
        if (largest || i % 3 == 1)
            s.relay_shield_support_socket = static_cast<std::uint16_t>(largest ? 65535 : i - 1);
    }
    std::array<bool, strategic::kMaxEdges> edges{};
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = i % 3 != 0;

    std::array<StrategicShip, strategic::kMaxShips> ships{};
    for (std::size_t i = 0; i < ships.size(); ++i) {
        const auto n = static_cast<std::int32_t>(i);
        StrategicShip::Fields f;
        f.actor = largest ? long_actor(i) : player_actor(i);
        f.team = i < 12 ? 1 : 2;
        f.x = largest ? INT32_MIN : -250000 + n * 21000;
        f.z = largest ? INT32_MAX : 180000 - n * 15000;
        f.energy = largest ? INT32_MAX : 120000 - n * 1000;
        // Ships 3, 10, 17 and so on are dead. This must be set before respawn_ticks, which reads
        // it to choose between 0 and 240.
        f.alive = i % 7 != 3;
        f.respawn_ticks = largest ? INT32_MAX : (f.alive ? 0 : 240);
        f.ordnance_cells = largest ? std::array{INT32_MAX, INT32_MAX, INT32_MAX}
                                   : std::array{4000, 4000, 2500 - n * 10};
        // Quiet adds no optional fields, so it is the baseline for the other loads. There is no
        // default case, which lets a compiler warn when a new load is not handled.
        switch (load) {
            case StrategicLoad::Quiet:
                break;
            case StrategicLoad::LateMatch:
                f.last_guided_launch_sequence = 30 + i;
                f.last_destruction_tick = 90000 + i * 211;
                f.last_flare_sequence = 10 + i;
                f.last_flare_commit_tick = 104000 + i * 97;
                f.deployable_control = StrategicDeployableControlResult{
                    static_cast<std::uint32_t>(3 + i), 1, 100 + i, std::nullopt};
                // Every sixth ship has a launch in progress around match tick 108000: committed at
                // 107996 and expiring at 108060. Its sequence is one after the last launch, and
                // the active flare repeats the last flare's sequence, so the fields agree with one
                // another.
                if (i % 6 == 0) {
                    f.committed_cell = 0;
                    f.pending_launch_sequence = 31 + i;
                    f.pending_launch_payload = drav_gameplay::GuidedPayload::Kinetic;
                    f.pending_launch_requested_tick = 107990;
                    f.pending_launch_commit_tick = 107996;
                    f.pending_launch_expiry_tick = 108060;
                    f.active_flare_sequence = 10 + i;
                    f.active_flare_expiry_tick = 108030;
                }
                break;
            case StrategicLoad::EveryOptional:
                f = every_optional(f, false);
                break;
            case StrategicLoad::ProtocolMaxima:
                f = every_optional(f, true);
                break;
        }
        ships[i] = strategic_ship(f);
    }

    std::array<StrategicDeployable, strategic::kMaxDeployables> deployables{};
    for (std::size_t i = 0; i < deployables.size(); ++i) {
        const auto n = static_cast<std::int32_t>(i);
        StrategicDeployable::Fields f;
        // At the maxima the ids count down from the limit, because counting up would overflow;
        // otherwise they count up from 100.
        f.id = largest ? static_cast<std::int64_t>(kMax63) - n : 100 + n;
        f.operator_actor = largest ? long_actor(i % 24) : player_actor(i % 24);
        // The team comes from the operator's number by the same split at 12 as for the ships, so a
        // deployable is on its operator's side.
        f.team = (i % 24) < 12 ? 1 : 2;
        f.configuration = static_cast<std::uint8_t>(i % 4);
        f.position = largest ? std::array{INT32_MIN, INT32_MIN, INT32_MIN}
                             : std::array{-200000 + n * 11000, 3500, 150000 - n * 8000};
        f.yaw = largest ? -180000 : -170000 + n * 9000;
        f.supporting_node = static_cast<std::uint16_t>(largest ? 65535 : i % 32);
        f.efficiency = static_cast<std::uint16_t>(largest ? 1000 : 800 + i);
        f.lifecycle = static_cast<std::uint8_t>(i % 5);
        f.pause = static_cast<std::uint8_t>(i % 3);
        f.fabrication_required = largest ? INT32_MAX : 600;
        f.fabrication = largest ? INT32_MAX : 600;
        f.maximum_health = largest ? INT32_MAX : 3000;
        f.health = largest ? INT32_MAX : 3000 - n * 40;
        f.collision = true;
        f.commissioning = largest ? INT32_MAX : 0;
        f.capacity = largest ? INT32_MAX : 100;
        f.charge = largest ? INT32_MAX : 40 + n;
        f.cadence = largest ? INT32_MAX : 30;
        // Ordinary loads rotate through a player target, a deployable target and none. The player
        // 23 - i % 24 is always on the other side of the split at 12, so it opposes the operator.
        // The deployable is the next id: index 1 targets 102. At the maxima every target is a
        // 64-character identity.
        if (largest)
            f.target = long_actor(23 - i % 24);
        else if (i % 3 == 0)
            f.target = player_actor(23 - i % 24);
        else if (i % 3 == 1)
            f.target = must(StrategicActorId::try_from_deployable_id(100 + (n + 1) % 36), "target");
        f.aim_yaw = largest ? -180000 : n * 4000 - 70000;
        f.aim_pitch = largest ? -90000 : -5000 + n * 100;
        f.fire_sequence = largest ? kMax63 : 1200 + i;
        f.cooldown = largest ? INT32_MAX : 15;
        deployables[i] = deployable(f);
    }
    return must(StrategicState::try_new(match, sockets, edges, ships, deployables),
                "full strategic state");
}

}  // namespace drav_protocol::samples

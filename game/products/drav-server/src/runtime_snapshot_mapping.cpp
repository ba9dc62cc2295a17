/*
 * Turns a runtime snapshot into integer protocol frames: one world frame holding the ships and one
 * or more projectile frames of bounded size. try_from_runtime maps the ships first and then the
 * projectiles chunk by chunk, and gives up at the first record with a non-finite value or one that
 * a protocol type refuses. Floats are tested for finiteness before they are clamped and rounded,
 * so a broken value is an error while a merely large one may be limited. personalize_owner_motion
 * takes a finished world frame and derives one whose owner ship also carries a motion checkpoint
 * and an input acknowledgement.
 */
#include "drav_server/runtime_snapshot_mapping.h"

#include "drav_core/bits.h"
#include "drav_runtime/replication_snapshot.h"
#include "drav_server/round_scaled.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

namespace drav_server::runtime_snapshot_mapping {

namespace {

using drav_protocol::CollisionImpact;
using drav_protocol::ReplicatedOwnerMotionCheckpoint;
using drav_protocol::ReplicatedProjectile;
using drav_protocol::ReplicatedProjectileKind;
using drav_protocol::ReplicatedShip;
using drav_protocol::ReplicatedTeam;
using drav_protocol::Vector3i;
using drav_runtime::RuntimeProjectileReplicationRecord;
using drav_runtime::RuntimeShipReplicationRecord;
using Error = RuntimeSnapshotMappingError;

// The assertions below pin the exact bits of these values, kPermillePerPercent excepted, because a
// changed factor would change the integers that are sent.
constexpr float kCentimetres = 100.0f;
constexpr float kDecimetres = 10.0f;
constexpr float kPermillePerPercent = 10.0f;
constexpr float kMilliradians = 1000.0f;
constexpr float kRotationScale = 32767.0f;
constexpr float kMaxPercent = 100.0f;
constexpr float kMaxBeamMetres = 300.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCentimetres) == 0x42C80000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kDecimetres) == 0x41200000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kMilliradians) == 0x447A0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kRotationScale) == 0x46FFFE00u);
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxPercent) == 0x42C80000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxBeamMetres) == 0x43960000u);

// These caps keep the packed fields below within their bits: 300 + 1 needs nine, 30 + 1 fills five
// and 63 fills six. A larger cap would spill into the neighbouring field.
constexpr std::uint32_t kMaxFlightValue = 300;
constexpr std::uint32_t kMaxBeamTarget = 30;
constexpr std::uint32_t kMaxCadenceTicks = 63;

std::unexpected<Error> refuse(Error error) noexcept {
    return std::unexpected(error);
}

bool finite(const std::array<float, 3>& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Callers test the vector with finite first; this step has no way to report a bad component.
Vector3i scaled(const std::array<float, 3>& v, float k) noexcept {
    return {round_scaled(v[0], k), round_scaled(v[1], k), round_scaled(v[2], k)};
}

std::array<float, 3> xyz(const drav_host_api::PhysicsVector3& v) noexcept {
    return {v.x(), v.y(), v.z()};
}

// ⌊min(value, capacity) × 1000 / capacity⌋ in 64 bits, 0 for an empty capacity.
std::uint64_t permille_of(std::uint32_t value, std::uint32_t capacity) noexcept {
    if (capacity == 0) return 0;
    // Capping the value holds the result at 1000 or less, which fits the ten bits ordnance_state
    // gives each share. A stock of 1 in a capacity of 3 gives 333.
    return std::uint64_t{std::min(value, capacity)} * 1000 / capacity;
}

// Packs pose and flags into one word: bits 0 to 7 hold half the pitch in milliradians, 8 to 15 and
// 25 the materialization ticks plus one, 16 to 19 four one-bit fields, 20 to 24 the beam count and
// 26 the queued flag.
std::uint32_t mechanical_state(const RuntimeShipReplicationRecord& r) noexcept {
    // Halved toward zero: an arithmetic shift would floor -3 to -2.
    const std::int32_t pitch =
        std::clamp(round_scaled(r.cannon_pitch, kMilliradians) / 2, -128, 127);
    const std::uint32_t flight =
        std::min<std::uint32_t>(r.materialization_ticks, kMaxFlightValue) + 1;
    // Going through the signed and then the unsigned byte keeps a negative pitch inside its eight
    // bits; sign extension would set the fields above. A pitch of -0.2 rad becomes -200, then
    // -100, stored as 0x9C.
    std::uint32_t state = static_cast<std::uint8_t>(static_cast<std::int8_t>(pitch));
    // Nine bits do not fit below the flags at bit 16, so the ninth goes to bit 25. For 300 ticks
    // the value is 301, or 0x12D: 0x2D lands in bits 8 to 15 and 1 in bit 25.
    state |= (flight & 0xFFu) << 8;
    state |= (flight >> 8) << 25;
    state |= std::uint32_t{r.boost_active} << 16;
    state |= std::uint32_t{r.primary_weapon_mode} << 17;
    state |= std::uint32_t{r.beam_active} << 18;
    state |= std::uint32_t{r.beam_starved} << 19;
    // Adding one separates a known count of zero, stored as 1, from an absent count, stored as 0.
    // Counts of 30 and above are stored as 31.
    if (r.beam_count) state |= (std::min<std::uint32_t>(*r.beam_count, kMaxBeamTarget) + 1) << 20;
    state |= std::uint32_t{r.materialization_queued} << 26;
    return state;
}

// Packs shares and cadence into 64 bits: three stocks of ten bits from bit 0, reserved energy at
// 30, the fleet selection at 40, the respawn countdown at 42 and the fleet state from 48 up.
std::uint64_t ordnance_state(const RuntimeShipReplicationRecord& r) noexcept {
    std::uint64_t state = 0;
    for (std::size_t cell = 0; cell < 3; ++cell)
        state |= permille_of(r.ordnance_stocks[cell], r.ordnance_capacity) << (10 * cell);
    state |= permille_of(r.reserved_energy, r.energy_capacity) << 30;
    // Selections 0 to 2 are stored as 1 to 3 in two bits. An absent selection and one of 3 or more
    // both leave 0.
    if (r.fleet_selection && *r.fleet_selection < 3)
        state |= std::uint64_t{*r.fleet_selection + 1u} << 40;
    state |= std::uint64_t{std::min<std::uint32_t>(r.respawn_countdown, kMaxCadenceTicks)} << 42;
    state |= std::uint64_t{r.fleet_state} << 48;
    return state;
}

std::expected<std::optional<CollisionImpact>, Error> collision_impact(
    const RuntimeShipReplicationRecord& r) noexcept {
    // No impact is a success that holds nothing, which the caller must keep apart from the error
    // case.
    if (!r.collision_impact) return std::nullopt;
    const auto& impact = *r.collision_impact;
    if (!finite(impact.impulse_velocity))
        return refuse(Error::non_finite(field::kCollisionImpulseVelocity));
    // The vertical component has to be finite like the others but is not sent.
    const std::int32_t x = round_scaled(impact.impulse_velocity[0], kDecimetres);
    const std::int32_t z = round_scaled(impact.impulse_velocity[2], kDecimetres);
    constexpr std::int32_t lo = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int16_t>::max();
    // An impulse that does not fit 16 bits is refused, not clamped: a component of 3300 becomes
    // 33000 decimetre units, above 32767.
    if (x < lo || x > hi || z < lo || z > hi)
        return refuse(Error::protocol(SnapshotValueError::CollisionImpact));
    // The cast turns 0 and values from 2^31 up into numbers that are not positive, leaving 1 to
    // 2^31 − 1 as valid sequences.
    if (static_cast<std::int32_t>(impact.sequence) <= 0)
        return refuse(Error::protocol(SnapshotValueError::CollisionImpact));
    return CollisionImpact{impact.sequence, static_cast<std::int16_t>(x),
                           static_cast<std::int16_t>(z)};
}

// The clamp bounds the result to 0 to 1000, so the 16-bit cast loses nothing; 55.5 gives 555. NaN
// would pass through the clamp, so map_ship rules it out first.
std::uint16_t percent_in_permille(float percent) noexcept {
    return static_cast<std::uint16_t>(
        round_scaled(std::clamp(percent, 0.0f, kMaxPercent), kPermillePerPercent));
}

// The finiteness checks come before any field is filled, so the first bad value decides which
// error is reported, and the packing helpers called further down can rely on a finite pitch.
std::expected<ReplicatedShip, Error> map_ship(const RuntimeShipReplicationRecord& r) noexcept {
    const auto& t = r.transform;
    const auto position = xyz(t.position);
    if (!finite(position)) return refuse(Error::non_finite(field::kShipPosition));
    const auto rotation = quantize_rotation(
        {t.orientation.s(), t.orientation.x(), t.orientation.y(), t.orientation.z()});
    if (!rotation) return refuse(rotation.error());
    const auto velocity = xyz(t.linear_velocity);
    if (!finite(velocity)) return refuse(Error::non_finite(field::kShipVelocity));
    if (!std::isfinite(r.shield)) return refuse(Error::non_finite(field::kShipShield));
    if (!std::isfinite(r.armor)) return refuse(Error::non_finite(field::kShipArmor));
    const auto impact = collision_impact(r);
    if (!impact) return refuse(impact.error());
    if (!std::isfinite(r.cannon_pitch)) return refuse(Error::non_finite(field::kCannonPitch));
    if (!std::isfinite(r.beam_presentation_length))
        return refuse(Error::non_finite(field::kBeamPresentationLength));

    ReplicatedShip::Fields f;
    f.player = drav_gameplay::PlayerId{r.player_index};
    f.present = r.active;
    f.position = scaled(position, kCentimetres);
    f.rotation = *rotation;
    f.velocity = scaled(velocity, kCentimetres);
    f.shield = percent_in_permille(r.shield);
    f.armor = percent_in_permille(r.armor);
    f.energy = static_cast<std::uint16_t>(permille_of(r.energy, r.energy_capacity));
    f.collision_impact = *impact;
    f.mechanical_state = mechanical_state(r);
    // The two charge fields are set together; without a flag both stay at their defaults, even if
    // the record holds a charge.
    if (r.plasma_charge_flag) {
        f.primary_charge = r.plasma_charge_permille;
        f.primary_charge_flag = *r.plasma_charge_flag;
    }
    f.beam_load = r.beam_permille;
    // The limit of 300 metres gives at most 30000 centimetres, which fits the 16-bit field.
    f.beam_presentation_length = static_cast<std::uint16_t>(
        round_scaled(std::clamp(r.beam_presentation_length, 0.0f, kMaxBeamMetres), kCentimetres));
    f.ordnance_state = ordnance_state(r);
    f.counter_k = r.combat.eliminations;
    f.counter_d = r.combat.deaths;
    f.counter_f = r.combat.team_eliminations;
    f.counter_p = r.combat.penalty_points;
    const auto ship = ReplicatedShip::try_new(f);
    if (!ship) return refuse(Error::protocol(ship.error()));
    return *ship;
}

std::expected<ReplicatedProjectile, Error> map_projectile(
    const RuntimeProjectileReplicationRecord& r) noexcept {
    if (!finite(r.position)) return refuse(Error::non_finite(field::kProjectilePosition));
    if (!finite(r.velocity)) return refuse(Error::non_finite(field::kProjectileVelocity));
    // The kind arrives as a raw number, so it is bounded before the cast and before it selects an
    // identity range.
    if (r.kind > static_cast<std::uint8_t>(ReplicatedProjectileKind::DecoyFlare))
        return refuse(Error::protocol(SnapshotValueError::ProjectileIdentity));
    const auto kind = static_cast<ReplicatedProjectileKind>(r.kind);
    // The pool slot is an offset from the first identity of the kind's range, so the slot alone
    // does not identify a projectile.
    const std::int32_t identity =
        drav_protocol::snapshot::identity_range(kind).first + std::int32_t{r.pool_slot};
    // Team 0 is A; any other number is taken as B.
    const ReplicatedTeam team = r.team == 0 ? ReplicatedTeam::A : ReplicatedTeam::B;
    std::optional<drav_gameplay::PlayerId> owner;
    // Without a known owner the player number in the record is ignored and the projectile is sent
    // ownerless.
    if (r.owner_known) owner = drav_gameplay::PlayerId{r.owner_player};
    const auto projectile = ReplicatedProjectile::try_new(
        identity, scaled(r.position, kCentimetres), scaled(r.velocity, kCentimetres),
        r.charge_permille, kind, team, owner);
    if (!projectile) return refuse(Error::protocol(projectile.error()));
    return *projectile;
}

constexpr std::size_t kMaxChunks = drav_protocol::snapshot::kMaxProjectileChunks;

// Frames have no default value: the unused slots hold copies of a valid one.
template <std::size_t... I>
std::array<ProjectileFrame, sizeof...(I)> repeated(const ProjectileFrame& frame,
                                                   std::index_sequence<I...>) noexcept {
    // The comma expression discards the index and yields the frame, which makes one copy per index
    // in the pack.
    return {((void)I, frame)...};
}

}  // namespace

std::string RuntimeSnapshotMappingError::message() const {
    switch (kind_) {
        case Kind::NonFinite:
            return "runtime snapshot " + std::string(field_) + " is not finite";
        case Kind::MissingOwner:
            return "runtime snapshot owner ship is missing";
        case Kind::Protocol:
            return std::string(drav_protocol::snapshot_payload::to_string(protocol_));
    }
    return {};
}

std::string debug_string(const RuntimeSnapshotMappingError& error) {
    switch (error.kind()) {
        case RuntimeSnapshotMappingError::Kind::NonFinite:
            return "NonFinite(\"" + std::string(error.field()) + "\")";
        case RuntimeSnapshotMappingError::Kind::MissingOwner:
            return "MissingOwner";
        case RuntimeSnapshotMappingError::Kind::Protocol:
            return "Protocol(" +
                   std::string(
                       drav_protocol::snapshot_payload::debug_name(error.protocol_error())) +
                   ")";
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, const RuntimeSnapshotMappingError& error) {
    return out << debug_string(error);
}

std::expected<QuantizedRotation, RuntimeSnapshotMappingError> quantize_rotation(
    const std::array<float, 4>& wxyz) noexcept {
    // One bad component refuses the whole rotation, before any is converted.
    for (const float c : wxyz)
        if (!std::isfinite(c)) return refuse(Error::non_finite(field::kShipRotation));
    // The clamp absorbs small overshoots of unit length, so results stay within ±32767. Halves go
    // up on both sides: 0.5 gives 16384 and -0.5 gives -16383.
    QuantizedRotation out{};
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = round_scaled(std::clamp(wxyz[i], -1.0f, 1.0f), kRotationScale);
    return out;
}

// The slots all start as the filler; try_from_runtime then overwrites the used ones and sets
// chunk_count_.
MappedRuntimeSnapshot::MappedRuntimeSnapshot(const WorldFrame& world,
                                             const ProjectileFrame& filler) noexcept
    : world_(world), projectile_chunks_(repeated(filler, std::make_index_sequence<kMaxChunks>())) {}

std::expected<MappedRuntimeSnapshot, RuntimeSnapshotMappingError>
MappedRuntimeSnapshot::try_from_runtime(
    const drav_runtime::RuntimeReplicationSnapshot& snapshot) noexcept {
    assert(snapshot.roster_size <= drav_runtime::kReplicatedShips &&
           "the runtime captures at most 24 ships");
    assert(snapshot.projectile_count <= drav_runtime::kReplicatedProjectiles &&
           "the runtime captures at most 196 projectiles");
    std::array<ReplicatedShip, drav_protocol::snapshot::kWorldFrameShips> ships{};
    const auto records = snapshot.ships();
    // Ships keep the order of the records, and the first one refused ends the mapping with its
    // error.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto ship = map_ship(records[i]);
        if (!ship) return refuse(ship.error());
        ships[i] = *ship;
    }
    const auto tick = static_cast<std::int64_t>(snapshot.server_tick);
    const auto world = WorldFrame::try_new(tick, std::span(ships).first(records.size()));
    if (!world) return refuse(Error::protocol(world.error()));

    // An empty chunk 0 of 1 is both the answer for no projectiles and the filler of unused slots.
    const auto empty = ProjectileFrame::try_new(snapshot.server_tick, 0, 1, {});
    if (!empty) return refuse(Error::protocol(empty.error()));
    MappedRuntimeSnapshot mapped(*world, *empty);

    // Reused for each chunk, so entries past n may still hold projectiles of the previous one;
    // that is why the span handed to try_new is cut to n.
    std::array<ReplicatedProjectile, kProjectilesPerChunk> chunk{};
    const auto projectiles = snapshot.projectiles();
    // Division rounded up, with a minimum of one: no projectiles still give one empty chunk, and
    // one projectile more than a full chunk gives two.
    const std::size_t count = std::max<std::size_t>(
        1, (projectiles.size() + kProjectilesPerChunk - 1) / kProjectilesPerChunk);
    if (count > drav_protocol::snapshot::kMaxProjectileChunks)
        return refuse(Error::protocol(SnapshotValueError::Chunk));
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t first = c * kProjectilesPerChunk;
        // A full chunk except perhaps for the last. The inner min keeps the unsigned subtraction
        // from wrapping, and for an empty snapshot n is 0.
        const std::size_t n = std::min(kProjectilesPerChunk,
                                       projectiles.size() - std::min(first, projectiles.size()));
        for (std::size_t i = 0; i < n; ++i) {
            const auto projectile = map_projectile(projectiles[first + i]);
            if (!projectile) return refuse(projectile.error());
            chunk[i] = *projectile;
        }
        const auto frame =
            ProjectileFrame::try_new(snapshot.server_tick, static_cast<std::uint8_t>(c),
                                     static_cast<std::uint8_t>(count), std::span(chunk).first(n));
        if (!frame) return refuse(Error::protocol(frame.error()));
        mapped.projectile_chunks_[c] = *frame;
    }
    // Set once the chunks have all been built, so a mapped snapshot leaves here only with its
    // final count.
    mapped.chunk_count_ = static_cast<std::uint8_t>(count);
    return mapped;
}

std::expected<std::optional<WorldFrame>, RuntimeSnapshotMappingError>
MappedRuntimeSnapshot::personalize_owner_motion(const WorldFrame& frame,
                                                const OwnerMotionSample& sample) noexcept {
    const auto ships = frame.ships();
    const auto found = std::find_if(ships.begin(), ships.end(), [&](const ReplicatedShip& ship) {
        return ship.player() == sample.owner;
    });
    // The three outcomes differ: an error when the owner is not in the frame or its sample is
    // invalid, an empty result when presence disagrees, and otherwise the personal frame.
    if (found == ships.end()) return refuse(Error::missing_owner());
    // The frame and the sample describe different states of the ship here, so no checkpoint is
    // attached and the caller gets nothing instead of an error.
    if (found->fields().present != sample.present) return std::nullopt;

    // Works on a copy of the fields; the given frame keeps its ship, and the changed copy has to
    // pass try_new again.
    ReplicatedShip::Fields f = found->fields();
    f.owner_acknowledgement = sample.acknowledged_input;
    if (!finite(sample.position)) return refuse(Error::non_finite(field::kOwnerCheckpointPosition));
    // The same centimetre scale as in map_ship, so the checkpoint and the ship's own position and
    // velocity are in the same units.
    const Vector3i position = scaled(sample.position, kCentimetres);
    const auto rotation = quantize_rotation(sample.rotation);
    if (!rotation) return refuse(rotation.error());
    if (!finite(sample.velocity)) return refuse(Error::non_finite(field::kOwnerCheckpointVelocity));
    const Vector3i velocity = scaled(sample.velocity, kCentimetres);
    const auto checkpoint = ReplicatedOwnerMotionCheckpoint::try_new(position, *rotation, velocity);
    if (!checkpoint) return refuse(Error::protocol(checkpoint.error()));
    f.owner_motion_checkpoint = *checkpoint;
    const auto ship = ReplicatedShip::try_new(f);
    if (!ship) return refuse(Error::protocol(ship.error()));
    auto personal = frame.with_replacement_ship(*ship);
    if (!personal) return refuse(Error::missing_owner());
    return personal;
}

}  // namespace drav_server::runtime_snapshot_mapping

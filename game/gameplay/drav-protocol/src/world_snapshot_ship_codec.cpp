/*
 * Writes and reads one ship as a CBOR map with keys of one or two letters. The encoder leaves out
 * optional fields that are unset or at their default, and the decoder puts those defaults back.
 * Decoding first parks the raw values in slots indexed by Key, since keys may come in any order,
 * then checks and narrows them in a fixed order, and finally has ReplicatedShip::try_new judge the
 * whole. Thus the error reported for a bad ship does not depend on key order once the map itself
 * has been read.
 */
#include "world_snapshot_ship_codec.h"

#include "codec_support.h"
#include "replication_body.h"

namespace drav_protocol::world_snapshot_ship_codec {

using detail::E;
using detail::read_once;

namespace {

// The known keys of a ship map; the names are those of repeated keys.
enum Key : std::uint8_t {
    // The values index both kRepeatNames and the integer slots in decode_ship, so the order here
    // must match the name table, and kKeyCount must stay last because it sizes both. A new key
    // also needs a branch in find_key.
    kI,
    kSf,
    kV,
    kX,
    kY,
    kZ,
    kQw,
    kQx,
    kQy,
    kQz,
    kVx,
    kVy,
    kVz,
    kS,
    kA,
    kE,
    kU,
    kUc,
    kR,
    kM,
    kPc,
    kPs,
    kBb,
    kBl,
    kO,
    kK,
    kD,
    kF,
    kP,
    kKeyCount,
};

constexpr std::string_view kRepeatNames[kKeyCount] = {
    "ship.i",  "ship.sf", "ship.v",  "ship.x",  "ship.y",  "ship.z",  "ship.qw", "ship.qx",
    "ship.qy", "ship.qz", "ship.vx", "ship.vy", "ship.vz", "ship.s",  "ship.a",  "ship.e",
    "ship.u",  "ship.uc", "ship.r",  "ship.m",  "ship.pc", "ship.ps", "ship.bb", "ship.bl",
    "ship.o",  "ship.k",  "ship.d",  "ship.f",  "ship.p",
};

// Splits by length first, so that "v" and "vx" or "p" and "pc" cannot be confused. An empty result
// makes decode_ship report the key as not handled.
std::optional<Key> find_key(std::string_view key) noexcept {
    if (key.size() == 1) {
        switch (key[0]) {
            case 'a':
                return kA;
            case 'd':
                return kD;
            case 'e':
                return kE;
            case 'f':
                return kF;
            case 'i':
                return kI;
            case 'k':
                return kK;
            case 'm':
                return kM;
            case 'o':
                return kO;
            case 'p':
                return kP;
            case 'r':
                return kR;
            case 's':
                return kS;
            case 'u':
                return kU;
            case 'v':
                return kV;
            case 'x':
                return kX;
            case 'y':
                return kY;
            case 'z':
                return kZ;
            default:
                return std::nullopt;
        }
    }
    if (key.size() != 2) return std::nullopt;
    const char second = key[1];
    switch (key[0]) {
        case 's':
            if (second == 'f') return kSf;
            break;
        case 'q':
            if (second == 'w') return kQw;
            if (second == 'x') return kQx;
            if (second == 'y') return kQy;
            if (second == 'z') return kQz;
            break;
        case 'v':
            if (second == 'x') return kVx;
            if (second == 'y') return kVy;
            if (second == 'z') return kVz;
            break;
        case 'u':
            if (second == 'c') return kUc;
            break;
        case 'p':
            if (second == 'c') return kPc;
            if (second == 's') return kPs;
            break;
        case 'b':
            if (second == 'b') return kBb;
            if (second == 'l') return kBl;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// The limits are 64-bit so that values are compared at full width before any narrowing cast.
constexpr std::int64_t kU16Max = 0xFFFF;
constexpr std::int64_t kU32Max = 0xFFFFFFFF;

bool within(std::int64_t value, std::int64_t low, std::int64_t high) noexcept {
    return value >= low && value <= high;
}

// "uc": exactly ten integers, position x, y, z, rotation w, x, y, z, velocity x, y, z.
cbor::Result<ReplicatedOwnerMotionCheckpoint> decode_owner_motion_checkpoint(
    cbor::Decoder& d) noexcept {
    // The inner optional holds the length of a definite array and is empty for an indefinite one,
    // which ends with a break instead.
    const auto count = d.container(cbor::kMajorArray);
    if (!count) return std::unexpected(count.error());
    // A definite length is judged before any element is read: nine is a missing field, eleven an
    // invalid one. The loop and the check after it give the same two answers for an indefinite
    // array.
    if (*count && **count < 10) return std::unexpected(E::missing("ship.uc"));
    if (*count && **count > 10) return std::unexpected(E::invalid("ship.uc"));
    std::array<std::int32_t, 10> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Running out of input is told apart from a break that comes too early: the first is a
        // cut-off message, the second a list with too few numbers.
        if (!*count) {
            if (d.at_end()) return std::unexpected(E::unexpected_end());
            if (d.next_is(cbor::kBreak)) return std::unexpected(E::missing("ship.uc"));
        }
        const auto value = d.integer();
        if (!value) return std::unexpected(value.error());
        // Elements 3 to 6 are the rotation and have their own symmetric limit; position and
        // velocity may use the full 32-bit range. Either way the cast below cannot change the
        // value.
        const bool rotation = i >= 3 && i < 7;
        const std::int64_t limit = rotation ? snapshot::kRotationLimit : INT32_MAX;
        const std::int64_t low = rotation ? -snapshot::kRotationLimit : INT32_MIN;
        if (!within(*value, low, limit)) return std::unexpected(E::invalid("ship.uc"));
        values[i] = static_cast<std::int32_t>(*value);
    }
    // After ten values an indefinite array must end at once, so anything but a break is an
    // eleventh element. The break is one byte and has to be consumed, or the enclosing map would
    // take it for its own end.
    if (!*count) {
        if (d.at_end()) return std::unexpected(E::unexpected_end());
        if (!d.next_is(cbor::kBreak)) return std::unexpected(E::invalid("ship.uc"));
        d.advance(1);
    }
    const auto checkpoint = ReplicatedOwnerMotionCheckpoint::try_new(
        {values[0], values[1], values[2]}, {values[3], values[4], values[5], values[6]},
        {values[7], values[8], values[9]});
    if (!checkpoint) return std::unexpected(E::invalid("ship.uc"));
    return *checkpoint;
}

}  // namespace

void encode_ship(replication_writer::Writer& w, const ReplicatedShip& ship) noexcept {
    const auto& f = ship.fields();
    w.begin_map();
    w.pair_unsigned("i", f.player.value);
    w.pair_unsigned("sf", ship.ship_frame());
    // Only absence is written; the decoder takes a missing "v" as present.
    if (!f.present) w.pair_bool("v", false);
    w.pair_integer("x", f.position[0]);
    w.pair_integer("y", f.position[1]);
    w.pair_integer("z", f.position[2]);
    w.pair_integer("qw", f.rotation[0]);
    w.pair_integer("qx", f.rotation[1]);
    w.pair_integer("qy", f.rotation[2]);
    w.pair_integer("qz", f.rotation[3]);
    w.pair_integer("vx", f.velocity[0]);
    w.pair_integer("vy", f.velocity[1]);
    w.pair_integer("vz", f.velocity[2]);
    w.pair_unsigned("s", f.shield);
    w.pair_unsigned("a", f.armor);
    w.pair_unsigned("e", f.energy);
    // The two travel together: the value type pairs them.
    if (f.owner_acknowledgement && f.owner_motion_checkpoint) {
        const auto& c = *f.owner_motion_checkpoint;
        w.pair_unsigned("u", *f.owner_acknowledgement);
        w.text("uc");
        w.begin_array();
        for (const std::int32_t v : c.position())
            w.integer(v);
        for (const std::int32_t v : c.rotation())
            w.integer(v);
        for (const std::int32_t v : c.velocity())
            w.integer(v);
        w.end();
    }
    // Sequence 1 with impulses x = -2 and z = 3 packs to 0x1FFFE0003: 1 above bit 32, then 0xFFFE,
    // then 0x0003. Unpacking casts 0xFFFE back to -2.
    if (f.collision_impact) w.pair_unsigned("r", pack_collision_impact(*f.collision_impact));
    if (f.mechanical_state != 0) w.pair_unsigned("m", f.mechanical_state);
    // Tests for presence, not for zero: a charge of 0 is still written, since the decoder keeps it
    // apart from no charge.
    if (f.primary_charge) w.pair_unsigned("pc", *f.primary_charge);
    if (f.primary_charge_flag) w.pair_bool("ps", true);
    if (f.beam_load != 0) w.pair_unsigned("bb", f.beam_load);
    if (f.beam_presentation_length != 0) w.pair_unsigned("bl", f.beam_presentation_length);
    // The decoder leaves the field untouched when "o" is missing, so the initial value in Fields
    // must equal kDefaultOrdnanceState for a ship to survive the round trip.
    if (f.ordnance_state != snapshot::kDefaultOrdnanceState) w.pair_unsigned("o", f.ordnance_state);
    if (f.counter_k != 0) w.pair_unsigned("k", f.counter_k);
    if (f.counter_d != 0) w.pair_unsigned("d", f.counter_d);
    if (f.counter_f != 0) w.pair_unsigned("f", f.counter_f);
    if (f.counter_p != 0) w.pair_unsigned("p", f.counter_p);
    w.end();
}

cbor::Result<ReplicatedShip> decode_ship(cbor::Decoder& d) noexcept {
    // Integers stay at 64 bits until the map is complete. The slots for kV, kPs and kUc remain
    // empty, as those keys have optionals of their own.
    std::array<std::optional<std::int64_t>, kKeyCount> ints{};
    std::optional<bool> present, charge_flag;
    std::optional<ReplicatedOwnerMotionCheckpoint> checkpoint;
    DRAV_TRY(cbor::read_map(
        d, replication_body::kKeyBound, [&](std::string_view text) -> cbor::Result<bool> {
            const auto key = find_key(text);
            if (!key) return false;
            // The name goes to read_once so that an error for a repeated key says which one it
            // was.
            const std::string_view name = kRepeatNames[*key];
            switch (*key) {
                case kV:
                    return read_once(present, name, [&] { return d.boolean(); });
                case kPs:
                    return read_once(charge_flag, name, [&] { return d.boolean(); });
                case kUc:
                    return read_once(checkpoint, name,
                                     [&] { return decode_owner_motion_checkpoint(d); });
                default:
                    return read_once(ints[*key], name, [&] { return d.integer(); });
            }
        }));

    if (!ints[kI]) return std::unexpected(E::missing("ship.i"));
    // The id is checked twice, and the order decides which error wins. With "sf" missing, an id of
    // 4294967296 reports "ship.i", whereas -1 passes this wider check and reports "ship.sf".
    if (!within(*ints[kI], INT32_MIN, INT32_MAX)) return std::unexpected(E::invalid("ship.i"));
    if (!ints[kSf]) return std::unexpected(E::missing("ship.sf"));
    if (*ints[kSf] != ReplicatedShip::kShipFrame) return std::unexpected(E::invalid("ship.sf"));
    if (!within(*ints[kI], 0, drav_gameplay::kPlayerSlotCount - 1))
        return std::unexpected(E::invalid("ship.i"));

    ReplicatedShip::Fields f;
    f.player = drav_gameplay::PlayerId{static_cast<std::uint8_t>(*ints[kI])};
    f.present = present.value_or(true);
    // Each vector is reported under one group name, whichever of its components is missing or out
    // of range.
    DRAV_TRY_ASSIGN(f.position,
                    required_i32_array<3>({ints[kX], ints[kY], ints[kZ]}, "ship.position"));
    DRAV_TRY_ASSIGN(f.rotation, required_i32_array<4>({ints[kQw], ints[kQx], ints[kQy], ints[kQz]},
                                                      "ship.rotation"));
    DRAV_TRY_ASSIGN(f.velocity,
                    required_i32_array<3>({ints[kVx], ints[kVy], ints[kVz]}, "ship.velocity"));

    // For required fields: a missing key is an error here, unlike in the two helpers further down.
    // The bound is that of 16 bits, which keeps the cast from wrapping.
    const auto permille = [&](Key key, std::string_view name, std::uint16_t& out) -> cbor::Status {
        if (!ints[key]) return std::unexpected(E::missing(name));
        if (!within(*ints[key], 0, kU16Max)) return std::unexpected(E::invalid(name));
        out = static_cast<std::uint16_t>(*ints[key]);
        return {};
    };
    DRAV_TRY(permille(kS, "ship.s", f.shield));
    DRAV_TRY(permille(kA, "ship.a", f.armor));
    DRAV_TRY(permille(kE, "ship.e", f.energy));

    // -1 means the same as leaving the key out; other negative numbers are refused. "pc" below
    // follows the same rule.
    if (ints[kU] && *ints[kU] != -1) {
        if (*ints[kU] < 0) return std::unexpected(E::invalid("ship.u"));
        f.owner_acknowledgement = static_cast<std::uint64_t>(*ints[kU]);
    }
    if (ints[kR]) {
        // Positive with a sequence in bits 32 to 62.
        if (*ints[kR] <= 0 || (static_cast<std::uint64_t>(*ints[kR]) >> 32) == 0)
            return std::unexpected(E::invalid("ship.r"));
        // The check above guarantees a sequence other than zero and a clear sign bit, so the cast
        // to unsigned keeps the value.
        f.collision_impact = unpack_collision_impact(static_cast<std::uint64_t>(*ints[kR]));
    }
    if (ints[kM]) {
        if (!within(*ints[kM], 0, kU32Max)) return std::unexpected(E::invalid("ship.m"));
        f.mechanical_state = static_cast<std::uint32_t>(*ints[kM]);
    }
    if (ints[kPc] && *ints[kPc] != -1) {
        if (!within(*ints[kPc], 0, kU16Max)) return std::unexpected(E::invalid("ship.pc"));
        f.primary_charge = static_cast<std::uint16_t>(*ints[kPc]);
    }
    f.primary_charge_flag = charge_flag.value_or(false);
    // A missing key succeeds and leaves the output at its initial value, matching the encoder,
    // which omits zeros.
    const auto optional_u16 = [&](Key key, std::string_view name,
                                  std::uint16_t& out) -> cbor::Status {
        if (!ints[key]) return {};
        if (!within(*ints[key], 0, kU16Max)) return std::unexpected(E::invalid(name));
        out = static_cast<std::uint16_t>(*ints[key]);
        return {};
    };
    DRAV_TRY(optional_u16(kBb, "ship.bb", f.beam_load));
    DRAV_TRY(optional_u16(kBl, "ship.bl", f.beam_presentation_length));
    // Only the sign needs checking, because every non-negative 64-bit integer fits the unsigned
    // field.
    if (ints[kO]) {
        if (*ints[kO] < 0) return std::unexpected(E::invalid("ship.o"));
        f.ordnance_state = static_cast<std::uint64_t>(*ints[kO]);
    }
    const auto counter = [&](Key key, std::string_view name, std::uint32_t& out) -> cbor::Status {
        if (!ints[key]) return {};
        if (!within(*ints[key], 0, kU32Max)) return std::unexpected(E::invalid(name));
        out = static_cast<std::uint32_t>(*ints[key]);
        return {};
    };
    DRAV_TRY(counter(kK, "ship.k", f.counter_k));
    DRAV_TRY(counter(kD, "ship.d", f.counter_d));
    DRAV_TRY(counter(kF, "ship.f", f.counter_f));
    DRAV_TRY(counter(kP, "ship.p", f.counter_p));
    // Copied without asking whether "u" came as well; the pairing is a matter for try_new, which
    // sees both.
    f.owner_motion_checkpoint = checkpoint;

    const auto ship = ReplicatedShip::try_new(f);
    if (!ship) return std::unexpected(E::invalid("ship"));
    return *ship;
}

}  // namespace drav_protocol::world_snapshot_ship_codec

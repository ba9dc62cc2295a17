/*
 * Writes elimination event packets as CBOR and reads them back. The body is a frame map that holds
 * an array of event maps, and an event may hold an impact array; replication_body supplies the
 * header and framing around it. Decoding descends from decode_frame through decode_event to
 * decode_impact, and each level collects raw values, checks their ranges and then passes them to
 * the try_new of the matching elimination type. The ranges must be checked first because the
 * factories take narrower types, and a refusal by a factory comes back as one invalid error for
 * that level.
 */
#include "drav_protocol/elimination_codec.h"

#include "codec_support.h"
#include "replication_body.h"

namespace drav_protocol::elimination_codec {

using detail::check_range;
using detail::E;
using detail::read_once;

namespace {

constexpr std::string_view kKind = "elimination-events";
// A definite array must say 2; one that closes right after the kind is Malformed.
constexpr cbor::FrameRules kRules{.size_bound = replication_body::kMessageBound,
                                  .kind_bound = 32,
                                  .empty_array = cbor::EmptyArray::WrongKind,
                                  .indefinite_without_body_malformed = true};
// Equals the capacity of the ProtocolText<64> that both names are converted to.
constexpr std::size_t kNameBound = 64;

// Index of each key with an integer value. It selects the slot in decode_event as well as the
// entry in kRepeatNames, so both lists must keep the same order, and kIntKeys must stay last
// because it serves as their size.
enum Key : std::uint8_t { kE, kQ, kT, kS, kR, kW, kAi, kVi, kIntKeys };

constexpr std::string_view kRepeatNames[kIntKeys] = {
    "event.e", "event.q", "event.t", "event.s", "event.r", "event.w", "event.ai", "event.vi",
};

// Recognises only keys whose value is a plain integer. For "i", "an" and "vn" it returns nothing,
// and decode_event then handles them with readers of their own.
std::optional<Key> find_int_key(std::string_view key) noexcept {
    if (key.size() == 1) {
        switch (key[0]) {
            case 'e':
                return kE;
            case 'q':
                return kQ;
            case 't':
                return kT;
            case 's':
                return kS;
            case 'r':
                return kR;
            case 'w':
                return kW;
            default:
                return std::nullopt;
        }
    }
    if (key == "ai") return kAi;
    if (key == "vi") return kVi;
    return std::nullopt;
}

void encode_event(replication_body::Writer& w, const EliminationEvent& event) noexcept {
    const auto& f = event.fields();
    w.begin_map();
    w.pair_unsigned("e", f.epoch);
    w.pair_unsigned("q", f.sequence);
    w.pair_unsigned("t", f.server_tick);
    // A zero seed is omitted, and decode_event restores 0 for the absent key, so nothing is lost.
    if (f.seed != 0) w.pair_unsigned("s", f.seed);
    // The impact is written as seven bare numbers, three for position, three for direction and the
    // speed last. decode_impact assigns them by place, so the order must stay the same on both
    // sides.
    if (f.impact) {
        w.text("i");
        w.begin_array();
        for (const std::int32_t v : f.impact->position())
            w.integer(v);
        for (const std::int16_t v : f.impact->direction())
            w.integer(v);
        w.unsigned_integer(f.impact->speed());
        w.end();
    }
    w.pair_unsigned("r", static_cast<std::uint8_t>(f.relation));
    w.pair_unsigned("w", static_cast<std::uint8_t>(f.weapon));
    // EliminationEvent::try_new allows an attacker and a name only together, so these two keys are
    // both present or both absent.
    if (f.attacker) w.pair_unsigned("ai", f.attacker->value);
    if (f.attacker_name) w.pair_text("an", f.attacker_name->as_str());
    w.pair_unsigned("vi", f.victim.value);
    w.pair_text("vn", f.victim_name.as_str());
    w.end();
}

// "i": exactly seven integers, position x, y, z, direction x, y, z and the speed.
cbor::Result<EliminationDestructionImpact> decode_impact(cbor::Decoder& d) noexcept {
    // The outer result tells whether an array was found. The inner optional is its declared
    // length, which is empty for an array that runs until a break marker. Both forms are accepted.
    const auto count = d.container(cbor::kMajorArray);
    if (!count) return std::unexpected(count.error());
    if (*count && **count != 7) return std::unexpected(E::invalid("event.i"));
    std::array<std::int64_t, 7> v{};
    for (auto& item : v) {
        // Without a declared length, each step must tell two cases apart before reading: no bytes
        // left is an unexpected end, and a break at this point means fewer than seven items.
        if (!*count) {
            if (d.at_end()) return std::unexpected(E::unexpected_end());
            if (d.next_is(cbor::kBreak)) return std::unexpected(E::invalid("event.i"));
        }
        DRAV_TRY_ASSIGN(item, d.integer());
    }
    // An open-ended array must stop right after the seventh item, so an eighth is refused just
    // like a declared length of 8. The break is one byte and has to be skipped here, or the
    // enclosing map would meet it in place of its next key.
    if (!*count) {
        if (d.at_end()) return std::unexpected(E::unexpected_end());
        if (!d.next_is(cbor::kBreak)) return std::unexpected(E::invalid("event.i"));
        d.advance(1);
    }
    // Checks position i and direction 3 + i in one pass, only to make the casts below exact. A
    // direction of 2000 fits 16 bits and passes, then fails in try_new, whose limit is 1000.
    for (std::size_t i = 0; i < 3; ++i) {
        if (v[i] < INT32_MIN || v[i] > INT32_MAX || v[3 + i] < INT16_MIN || v[3 + i] > INT16_MAX)
            return std::unexpected(E::invalid("event.i"));
    }
    // A speed of 0 passes this width check and is refused by try_new.
    if (v[6] < 0 || v[6] > 0xFFFFFFFF) return std::unexpected(E::invalid("event.i"));
    const auto impact = EliminationDestructionImpact::try_new(
        {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
         static_cast<std::int32_t>(v[2])},
        {static_cast<std::int16_t>(v[3]), static_cast<std::int16_t>(v[4]),
         static_cast<std::int16_t>(v[5])},
        static_cast<std::uint32_t>(v[6]));
    if (!impact) return std::unexpected(E::invalid("event.i"));
    return *impact;
}

cbor::Result<EliminationEvent> decode_event(cbor::Decoder& d) noexcept {
    // One slot for each Key, empty until its key is read, so a missing value can be told from a
    // received 0.
    std::array<std::optional<std::int64_t>, kIntKeys> v{};
    std::optional<std::string_view> attacker_name, victim_name;
    std::optional<EliminationDestructionImpact> impact;
    DRAV_TRY(cbor::read_map(
        d, replication_body::kKeyBound, [&](std::string_view text) -> cbor::Result<bool> {
            if (const auto key = find_int_key(text))
                return read_once(v[*key], kRepeatNames[*key], [&] { return d.integer(); });
            if (text == "an")
                return read_once(attacker_name, "event.an", [&] { return d.text(kNameBound); });
            if (text == "vn")
                return read_once(victim_name, "event.vn", [&] { return d.text(kNameBound); });
            if (text == "i") return read_once(impact, "event.i", [&] { return decode_impact(d); });
            return false;
        }));
    std::optional<drav_gameplay::PlayerId> attacker;
    // The optional attacker is judged before the required fields, so a bad attacker number is
    // reported even when, say, the epoch is missing too.
    if (v[kAi]) {
        if (!detail::is_player_number(*v[kAi])) return std::unexpected(E::invalid("player id"));
        attacker = drav_gameplay::PlayerId{static_cast<std::uint8_t>(*v[kAi])};
    }
    std::optional<ProtocolText<64>> attacker_text;
    if (attacker_name) {
        attacker_text = ProtocolText<64>::try_new(*attacker_name);
        if (!attacker_text) return std::unexpected(E::invalid("display name"));
    }
    // These checks also demand that the value is present, which the dereferences further down
    // depend on. Sequence 0 is let through here and refused later by EliminationEvent::try_new.
    DRAV_TRY(check_range(v[kE], 1, INT64_MAX, "event.e"));
    DRAV_TRY(check_range(v[kQ], 0, INT64_MAX, "event.q"));
    DRAV_TRY(check_range(v[kT], 0, INT64_MAX, "event.t"));
    // Tested by hand because the seed may be absent; only a received one has to fit 32 bits.
    if (v[kS] && (*v[kS] < 0 || *v[kS] > 0xFFFFFFFF)) return std::unexpected(E::invalid("event.s"));
    // Relation and weapon must be in range before they are cast to their enums, since
    // EliminationEvent::try_new merely asserts these limits.
    DRAV_TRY(check_range(v[kR], 0, 3, "event.r"));
    DRAV_TRY(check_range(v[kW], 1, 6, "event.w"));
    if (!v[kVi]) return std::unexpected(E::missing("event.vi"));
    if (!detail::is_player_number(*v[kVi])) return std::unexpected(E::invalid("player id"));
    if (!victim_name) return std::unexpected(E::missing("event.vn"));
    const auto victim_text = ProtocolText<64>::try_new(*victim_name);
    if (!victim_text) return std::unexpected(E::invalid("display name"));
    // The rules between fields are left to the factory. An attacker number without a name, for
    // example, passes all the checks above and fails here as an invalid event.
    const auto event = EliminationEvent::try_new({
        .epoch = static_cast<std::uint64_t>(*v[kE]),
        .sequence = static_cast<std::uint64_t>(*v[kQ]),
        .server_tick = static_cast<std::uint64_t>(*v[kT]),
        .impact = impact,
        .seed = static_cast<std::uint32_t>(v[kS].value_or(0)),
        .attacker = attacker,
        .attacker_name = attacker_text,
        .relation = static_cast<EliminationRelation>(*v[kR]),
        .weapon = static_cast<EliminationWeapon>(*v[kW]),
        .victim = drav_gameplay::PlayerId{static_cast<std::uint8_t>(*v[kVi])},
        .victim_name = *victim_text,
    });
    if (!event) return std::unexpected(E::invalid("event"));
    return *event;
}

cbor::Result<EliminationEventFrame> decode_frame(cbor::Decoder& d) {
    std::optional<std::int64_t> epoch, first, last;
    // seen carries no data of its own: it records that "v" was read, while the events themselves
    // go into the events buffer.
    std::optional<bool> lost, seen;
    replication_body::Items<std::optional<EliminationEvent>, elimination::kFrameEliminations>
        events;
    DRAV_TRY(cbor::read_map(
        d, replication_body::kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
            if (key == "e") return read_once(epoch, "frame.e", [&] { return d.integer(); });
            if (key == "f") return read_once(first, "frame.f", [&] { return d.integer(); });
            if (key == "w") return read_once(last, "frame.w", [&] { return d.integer(); });
            if (key == "r") return read_once(lost, "frame.r", [&] { return d.boolean(); });
            // The items are decoded directly into events, and the returned true only fills the
            // marker that read_once guards. An empty list is refused here, before the frame's
            // other values are checked.
            if (key == "v")
                return read_once(seen, "frame.v", [&]() -> cbor::Result<bool> {
                    DRAV_TRY(replication_body::read_items(d, events, decode_event));
                    if (events.count == 0) return std::unexpected(E::invalid("frame.v"));
                    return true;
                });
            return false;
        }));
    DRAV_TRY(check_range(epoch, 1, INT64_MAX, "frame.e"));
    // A first number of 0 passes this range but not the factory, which starts at 1, so it is
    // reported as an invalid frame and not under the name of the field.
    DRAV_TRY(check_range(first, 0, INT64_MAX, "frame.f"));
    DRAV_TRY(check_range(last, 0, INT64_MAX, "frame.w"));
    if (!seen) return std::unexpected(E::missing("frame.v"));
    // An absent "r" means that no history was lost, which matches the encoder writing that key
    // only when it is true.
    const auto frame = EliminationEventFrame::try_new(
        static_cast<std::uint64_t>(*epoch), static_cast<std::uint64_t>(*first),
        static_cast<std::uint64_t>(*last), lost.value_or(false), events.items, events.count);
    if (!frame) return std::unexpected(E::invalid("frame"));
    return *frame;
}

}  // namespace

cbor::Result<EncodedEliminationEventsPacket> EliminationEventsPacketCodec::encode(
    const EliminationEventsPacket& packet) noexcept {
    // Written straight into its 1120 bytes: running past them is Capacity.
    return replication_body::encode_message<EncodedEliminationEventsPacket>(
        kKind, replication_body::header_of(packet), [&](replication_body::Writer& w) {
            const auto& frame = packet.frame;
            w.begin_map();
            w.pair_unsigned("e", frame.epoch());
            w.pair_unsigned("f", frame.retained_first());
            w.pair_unsigned("w", frame.retained_last());
            if (frame.history_lost()) w.pair_bool("r", true);
            w.text("v");
            w.begin_array();
            for (const auto& event : frame.events())
                encode_event(w, event);
            // The first end closes the event array, the second the frame map.
            w.end();
            w.end();
        });
}

cbor::Result<EliminationEventsPacket> EliminationEventsPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    // decode_frame handles only the body; the kind, the frame rules and the requested order of
    // closing before checks are passed along for the shared packet reader to apply.
    return replication_body::decode_packet<EliminationEventsPacket>(
        datagram, kKind, decode_frame, kRules, replication_body::CheckOrder::CloseThenChecks);
}

}  // namespace drav_protocol::elimination_codec

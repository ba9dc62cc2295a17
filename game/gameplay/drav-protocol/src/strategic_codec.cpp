// The writing half of the strategic document and its slicing.

#include "drav_protocol/strategic_codec.h"

#include <algorithm>

#include "codec_support.h"
#include "replication_body.h"

namespace drav_protocol::strategic_codec {

namespace {

// The largest signed 64-bit value. It caps issued ticks below, because the reader takes that lane
// as signed integers.
constexpr std::uint64_t kTimelineMax = 0x7FFFFFFFFFFFFFFF;

// One socket lane of unsigned values.
template <class Get>
void array(replication_body::Writer& w, std::string_view key,
           std::span<const StrategicSocketState> sockets, Get&& get) noexcept {
    // The cast to 64 bits sign-extends, so a getter has to yield a non-negative number: -1 would
    // go out as 2^64 - 1.
    w.text(key);
    w.begin_array();
    for (const auto& socket : sockets)
        w.unsigned_integer(static_cast<std::uint64_t>(get(socket)));
    w.end();
}

// One socket lane of flags.
template <class Get>
void bool_array(replication_body::Writer& w, std::string_view key,
                std::span<const StrategicSocketState> sockets, Get&& get) noexcept {
    // Kept apart from array() because the reader expects booleans in these lanes, not the integers
    // 0 and 1.
    w.text(key);
    w.begin_array();
    for (const auto& socket : sockets)
        w.boolean(get(socket));
    w.end();
}

// Turns the list of sockets into one array per field. Element i of each lane belongs to socket i,
// so the lanes must all cover the same sockets in the same order; the reader refuses lanes of
// unequal length. With three sockets, this writes eleven arrays of three elements.
void encode_socket_lanes(replication_body::Writer& w,
                         std::span<const StrategicSocketState> s) noexcept {
    array(w, "so", s, [](const auto& x) { return x.owner; });
    array(w, "ss", s, [](const auto& x) { return x.structure; });
    array(w, "sc", s, [](const auto& x) { return x.construction; });
    array(w, "sh", s, [](const auto& x) { return x.health; });
    bool_array(w, "sp", s, [](const auto& x) { return x.powered; });
    array(w, "sd", s, [](const auto& x) { return x.cooldown_ticks; });
    bool_array(w, "se", s, [](const auto& x) { return x.relay_shield_eligible; });
    array(w, "sg", s, [](const auto& x) { return x.relay_shield_health; });
    array(w, "sr", s, [](const auto& x) { return x.relay_shield_reboot_ticks; });
    array(w, "sx", s, [](const auto& x) { return x.relay_shield_recharge_delay_ticks; });
    // This lane is signed because 0 is a real socket number, which leaves -1 to mean no supporting
    // socket.
    w.text("su");
    w.begin_array();
    for (const auto& socket : s)
        w.integer(socket.relay_shield_support_socket
                      ? std::int64_t{*socket.relay_shield_support_socket}
                      : -1);
    w.end();
}

// The key is written even when there are no edges, since the reader treats a missing "e" as an
// error.
void encode_edges(replication_body::Writer& w, std::span<const bool> edges) noexcept {
    w.text("e");
    w.begin_array();
    for (const bool edge : edges)
        w.boolean(edge);
    w.end();
}

// Works like array(), but the fixed-size parameter guarantees the two elements the reader demands.
template <class Get>
void pair_lane(replication_body::Writer& w, std::string_view key,
               const std::array<StrategicHangarState, 2>& hangars, Get&& get) noexcept {
    w.text(key);
    w.begin_array();
    for (const auto& hangar : hangars)
        w.unsigned_integer(static_cast<std::uint64_t>(get(hangar)));
    w.end();
}

void encode_hangars(replication_body::Writer& w,
                    const std::array<StrategicHangarState, 2>& h) noexcept {
    pair_lane(w, "ho", h, [](const auto& x) { return x.owner; });
    pair_lane(w, "hh", h, [](const auto& x) { return x.health; });
    pair_lane(w, "ht", h, [](const auto& x) { return x.capture_team; });
    pair_lane(w, "hc", h, [](const auto& x) { return x.capture_progress; });
}

// Every present value is written, 0 included: a committed cell 0 or a Kinetic payload (0) is
// as real as any other.
template <class T>
void optional_unsigned(replication_body::Writer& w, std::string_view key,
                       const std::optional<T>& value) noexcept {
    // An absent value drops the key too, and decode_ship turns the missing key back into an empty
    // optional.
    if (value) w.pair_unsigned(key, static_cast<std::uint64_t>(*value));
}

// Writes one ship as a map. The keys from "a" to "oc" are always present because decode_ship
// requires them; the later ones appear only when they carry something. A new key needs an entry in
// the reader's ShipKey, kShipNames and kShipMax as well.
void encode_ship(replication_body::Writer& w, const StrategicShip& ship) noexcept {
    const auto& f = ship.fields();
    w.begin_map();
    w.pair_text("a", f.actor.as_str());
    w.pair_unsigned("t", f.team);
    w.pair_integer("x", f.x);
    w.pair_integer("z", f.z);
    // Going through uint32_t keeps the number within 32 bits, the most the reader accepts for this
    // key.
    w.pair_unsigned("e", static_cast<std::uint32_t>(f.energy));
    w.pair_bool("l", f.alive);
    w.pair_unsigned("r", static_cast<std::uint32_t>(f.respawn_ticks));
    w.text("oc");
    w.begin_array();
    for (const std::int32_t cell : f.ordnance_cells)
        w.unsigned_integer(static_cast<std::uint32_t>(cell));
    w.end();
    // Zero is left out for the service mode and the reserved energy, and the reader fills in 0
    // when the key is missing.
    if (f.ordnance_service_mode != 0) w.pair_unsigned("om", f.ordnance_service_mode);
    if (f.reserved_energy != 0)
        w.pair_unsigned("er", static_cast<std::uint32_t>(f.reserved_energy));
    optional_unsigned(w, "ci", f.committed_cell);
    optional_unsigned(w, "ls", f.pending_launch_sequence);
    optional_unsigned(w, "lp", f.pending_launch_payload);
    optional_unsigned(w, "lr", f.pending_launch_requested_tick);
    optional_unsigned(w, "lc", f.pending_launch_commit_tick);
    optional_unsigned(w, "lx", f.pending_launch_expiry_tick);
    optional_unsigned(w, "ll", f.last_guided_launch_sequence);
    optional_unsigned(w, "lo", f.last_destruction_tick);
    optional_unsigned(w, "fl", f.last_flare_sequence);
    optional_unsigned(w, "fc", f.last_flare_commit_tick);
    optional_unsigned(w, "fa", f.active_flare_sequence);
    optional_unsigned(w, "fx", f.active_flare_expiry_tick);
    // Four elements in fixed order. An absent identifier is sent as 0 so that the array keeps its
    // length, and the reader maps 0 back to absent.
    if (const auto& control = f.deployable_control) {
        w.text("dc");
        w.begin_array();
        w.unsigned_integer(control->revision);
        w.unsigned_integer(control->status);
        w.unsigned_integer(control->first_deployable.value_or(0));
        w.unsigned_integer(control->second_deployable.value_or(0));
        w.end();
    }
    w.end();
}

// Writes one deployable as an array of 26 elements without keys, so the position alone tells the
// reader what a value is. Adding, removing or moving a line here requires the same change in
// decode_deployable and its table of names.
void encode_deployable(replication_body::Writer& w,
                       const StrategicDeployable& deployable) noexcept {
    const auto& f = deployable.fields();
    const auto u32 = [&](std::int32_t value) {
        w.unsigned_integer(static_cast<std::uint32_t>(value));
    };
    w.begin_array();
    w.unsigned_integer(static_cast<std::uint64_t>(f.id));
    w.text(f.operator_actor.as_str());
    w.unsigned_integer(f.team);
    w.unsigned_integer(f.configuration);
    // The position takes three slots of the 26, indexes 4 to 6.
    for (const std::int32_t c : f.position)
        w.integer(c);
    w.integer(f.yaw);
    w.unsigned_integer(f.supporting_node);
    w.unsigned_integer(f.efficiency);
    w.unsigned_integer(f.lifecycle);
    w.unsigned_integer(f.pause);
    u32(f.fabrication);
    u32(f.fabrication_required);
    u32(f.health);
    u32(f.maximum_health);
    w.boolean(f.collision);
    u32(f.commissioning);
    u32(f.charge);
    u32(f.capacity);
    u32(f.cadence);
    // A missing target still fills its slot with null; skipping it would shift the four values
    // that follow.
    if (f.target)
        w.text(f.target->as_str());
    else
        w.null();
    w.integer(f.aim_yaw);
    w.integer(f.aim_pitch);
    w.unsigned_integer(f.fire_sequence);
    u32(f.cooldown);
    w.end();
}

// "of", "dt", "dr", "di" and "du", each only when one of its two elements is present.
void encode_optional_match_lanes(replication_body::Writer& w,
                                 const StrategicState::Match& m) noexcept {
    const auto& focus = m.objective_focus;
    // One present side is enough to write both: a focus on socket 5 and none for the other side
    // becomes [5, -1].
    if (focus[0] || focus[1]) {
        w.text("of");
        w.begin_array();
        for (const auto& socket : focus)
            w.integer(socket ? std::int64_t{*socket} : -1);
        w.end();
    }
    const auto& d = m.designations;
    // The four designation lanes are decided one by one, so a document may hold "dt" without "dr",
    // "di" or "du".
    if (d[0].socket || d[1].socket) {
        w.text("dt");
        w.begin_array();
        for (const auto& x : d)
            w.integer(x.socket ? std::int64_t{*x.socket} : -1);
        w.end();
    }
    // Here 0 stands for no request, and the reader turns it back into an empty optional.
    if (d[0].request_revision || d[1].request_revision) {
        w.text("dr");
        w.begin_array();
        for (const auto& x : d)
            w.unsigned_integer(x.request_revision.value_or(0));
        w.end();
    }
    // An issued tick is a plain number with 0 as its resting value, so the lane is left out when
    // both are 0.
    if (d[0].issued_tick != 0 || d[1].issued_tick != 0) {
        w.text("di");
        w.begin_array();
        // Ticks above the signed range are capped, not refused, because the reader would fail on a
        // number it cannot hold as signed.
        for (const auto& x : d)
            w.unsigned_integer(std::min(x.issued_tick, kTimelineMax));
        w.end();
    }
    if (d[0].issuer || d[1].issuer) {
        w.text("du");
        w.begin_array();
        for (const auto& x : d) {
            if (x.issuer)
                w.text(x.issuer->as_str());
            else
                w.null();
        }
        w.end();
    }
}

}  // namespace

// Rounds up to whole slices. An empty document gives 0 slices, unlike WorldFrame::chunk_count, and
// chunk() then refuses every index.
std::uint8_t EncodedStrategicState::chunk_count() const noexcept {
    return static_cast<std::uint8_t>((size() + snapshot_payload::kPayloadChunkBytes - 1) /
                                     snapshot_payload::kPayloadChunkBytes);
}

std::expected<SnapshotPayloadChunk, SnapshotValueError> EncodedStrategicState::chunk(
    std::int64_t epoch, std::int64_t tick, std::uint8_t index) const noexcept {
    const std::uint8_t count = chunk_count();
    if (index >= count) return std::unexpected(SnapshotValueError::Chunk);
    // All slices but the last are full. If B is the slice size, a document of 2B + 1 bytes has
    // (3B) / B = 3 slices, and index 2 covers the single byte at offset 2B.
    const std::size_t start = std::size_t{index} * snapshot_payload::kPayloadChunkBytes;
    const std::size_t end = std::min(start + snapshot_payload::kPayloadChunkBytes, size());
    return SnapshotPayloadChunk::try_new(epoch, tick, index, count,
                                         as_bytes().subspan(start, end - start));
}

// Writes the whole state as one map into a fixed buffer. Writer errors are not tested call by
// call: the writer remembers a failure, and failed() is asked once at the end.
cbor::Result<EncodedStrategicState> StrategicStateCodec::encode(
    const StrategicState& state) noexcept {
    // The result is created first so that the writer fills its storage directly, and no second
    // buffer has to be copied.
    cbor::Result<EncodedStrategicState> result(std::in_place);
    replication_body::Writer w(result->storage(), EncodedStrategicState::kCapacity);
    const auto& m = state.match();
    w.begin_map();
    w.pair_text("r", m.ruleset_version.as_str());
    w.pair_text("rh", m.ruleset_digest.as_str());
    w.pair_text("a", m.arena_gameplay.as_str());
    w.pair_unsigned("t", m.tick);
    w.pair_unsigned("q", m.last_command_sequence);
    w.pair_unsigned("p", m.phase);
    w.pair_unsigned("w", m.winner);
    w.pair_unsigned("x", m.victory_reason);
    w.pair_unsigned("o", m.territory_owner);
    encode_socket_lanes(w, state.sockets());
    encode_edges(w, state.edges());
    encode_hangars(w, m.hangars);
    w.text("s");
    w.begin_array();
    for (const auto& ship : state.ships())
        encode_ship(w, ship);
    w.end();
    // No deployables means no "d" key; the reader then keeps its empty list.
    if (!state.deployables().empty()) {
        w.text("d");
        w.begin_array();
        for (const auto& deployable : state.deployables())
            encode_deployable(w, deployable);
        w.end();
    }
    // A score of 0 is left out and comes back as 0 through value_or in decode(). Scores are
    // signed, so a negative one is written as it is.
    if (m.team_a_score != 0) w.pair_integer("sa", m.team_a_score);
    if (m.team_b_score != 0) w.pair_integer("sb", m.team_b_score);
    encode_optional_match_lanes(w, m);
    w.end();
    result->set_size(w.size());
    // Nothing is cut: a document that does not fit is refused whole.
    if (w.failed()) {
        // Must run before the assignment below, which replaces the value with an error and leaves
        // nothing to call it on.
        result->retire();
        result = std::unexpected(cbor::ProtocolCodecError::capacity());
    }
    return result;
}

}  // namespace drav_protocol::strategic_codec

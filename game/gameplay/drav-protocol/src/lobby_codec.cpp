/*
 * Holds the rules for a valid lobby state and moves it to and from CBOR. LobbyState::try_new
 * guards the roster, the countdown and the enumerations, and LobbyStateCodec::decode ends in it,
 * so received states meet the same rules. For sending, the encoded state is cut into chunks, and
 * LobbySnapshotChunkPacketCodec wraps each chunk in a message with a sequence and session token.
 * LobbyStateCodec::decode takes the bytes of a whole state, not those of a single chunk.
 */
#include "drav_protocol/lobby_codec.h"

#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/text_rules.h"

#include <ostream>

#include "codec_support.h"
#include "payload_chunk_frame.h"

namespace drav_protocol {

namespace lobby {

// Copies the text into the name's own bytes, so the source need not outlive it. Text that fails
// the check gives an empty optional, which decode_slot reports as an invalid field.
std::optional<LobbyDisplayName> LobbyDisplayName::try_new(std::string_view text) noexcept {
    if (!text_rules::is_bounded_text(text, 32)) return std::nullopt;
    LobbyDisplayName name;
    for (std::size_t i = 0; i < text.size(); ++i)
        name.bytes_[i] = text[i];
    name.length_ = static_cast<std::uint8_t>(text.size());
    return name;
}

namespace {
// In these four tables the position of a text is the numeric value of its enumerator. to_wire
// indexes by it and from_table returns it, so a reordered table or enumeration would change the
// meaning of messages.
constexpr std::string_view kTeams[] = {"none", "team-a", "team-b"};
constexpr std::string_view kControllers[] = {"bot", "human"};
constexpr std::string_view kPhases[] = {"lobby", "playing", "gameover", "deploying"};
constexpr std::string_view kIntermissions[] = {"autonomous", "waiting", "lock-in", "map-preparing",
                                               "forced-start"};
}  // namespace

// None of the to_wire functions checks its index, so the value must lie inside its table.
// LobbyState::try_new makes sure of that for the values that the encoder passes.
std::string_view to_wire(LobbyTeam team) noexcept {
    return kTeams[static_cast<int>(team)];
}
std::string_view to_wire(LobbyController controller) noexcept {
    return kControllers[static_cast<int>(controller)];
}
std::string_view to_wire(LobbyPhase phase) noexcept {
    return kPhases[static_cast<int>(phase)];
}
std::string_view to_wire(LobbyIntermissionState state) noexcept {
    return kIntermissions[static_cast<int>(state)];
}

std::string_view to_string(LobbyStateValueError error) noexcept {
    switch (error) {
        case LobbyStateValueError::RosterCapacity:
            return "lobby roster capacity is invalid";
        case LobbyStateValueError::CountdownRange:
            return "lobby countdown exceeds signed 32-bit range";
        case LobbyStateValueError::PlayerOrder:
            return "lobby player ids are not contiguous and sorted";
        case LobbyStateValueError::SlotIdentity:
            return "lobby slot identity is invalid";
    }
    // Fallback for a value that matches none of the cases.
    return "lobby slot identity is invalid";
}

std::ostream& operator<<(std::ostream& out, LobbyStateValueError error) {
    return out << to_string(error);
}

// Checks everything before it fills the state, and returns the first error found. A valid roster
// has its players in order with the first half on TeamA: with six slots, ids 0 to 2 are TeamA and
// 3 to 5 are TeamB.
std::expected<LobbyState, LobbyStateValueError> LobbyState::try_new(
    std::span<const LobbySlot> slots, std::uint32_t countdown_millis,
    const ProtocolText<128>& arena_id, LobbyIntermissionState intermission, LobbyPhase phase,
    const std::optional<Sha256Digest>& arena_gameplay, bool sides_swapped) noexcept {
    // The teams are halves of the roster, so the count must be even, and at least one player a
    // side is needed.
    if (slots.size() % 2 != 0 || slots.size() < 2 || slots.size() > kMaxLobbySlots)
        return std::unexpected(LobbyStateValueError::RosterCapacity);
    if (countdown_millis > 0x7FFFFFFF) return std::unexpected(LobbyStateValueError::CountdownRange);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Demanding that the id equals the position rules out gaps, duplicates and wrong order in
        // one test.
        if (slots[i].player_id != i) return std::unexpected(LobbyStateValueError::PlayerOrder);
        // With four slots, positions 0 and 1 expect TeamA, and 2 and 3 expect TeamB. No slot may
        // have any other team, and sides_swapped does not change this.
        const LobbyTeam expected = i < slots.size() / 2 ? LobbyTeam::TeamA : LobbyTeam::TeamB;
        if (slots[i].team != expected || slots[i].display_name.as_str().empty())
            return std::unexpected(LobbyStateValueError::SlotIdentity);
        // Enumerations cast from outside the codec stay inside their wire tables.
        if (static_cast<std::uint8_t>(slots[i].controller) > 1)
            return std::unexpected(LobbyStateValueError::SlotIdentity);
    }
    // 4 and 3 are the last positions in kIntermissions and kPhases. A table that grows needs its
    // limit raised here. The error is the one used for slots.
    if (static_cast<std::uint8_t>(intermission) > 4 || static_cast<std::uint8_t>(phase) > 3)
        return std::unexpected(LobbyStateValueError::SlotIdentity);
    LobbyState state(arena_id);
    for (std::size_t i = 0; i < slots.size(); ++i)
        state.slots_[i] = slots[i];
    state.count_ = static_cast<std::uint8_t>(slots.size());
    state.countdown_ = countdown_millis;
    state.intermission_ = intermission;
    state.phase_ = phase;
    state.arena_gameplay_ = arena_gameplay;
    // Only recorded. The slots keep the team order checked above whether or not the sides are
    // swapped.
    state.sides_swapped_ = sides_swapped;
    return state;
}

}  // namespace lobby

namespace lobby_decode {

// Copies the optional slots into `out` as a plain run and fails on an empty roster or a hole. The
// returned span points into `out`, which must therefore outlive it.
cbor::Result<std::span<const LobbySlot>> DecodedSlots::dense(
    std::array<LobbySlot, lobby::kMaxLobbySlots>& out) const noexcept {
    if (count == 0 || !slots[0]) return std::unexpected(detail::E::invalid("slots"));
    for (std::size_t i = 0; i < count; ++i) {
        if (!slots[i]) return std::unexpected(detail::E::invalid("slots"));
        out[i] = *slots[i];
    }
    return std::span<const LobbySlot>(out.data(), count);
}

}  // namespace lobby_decode

namespace lobby_codec {

using detail::E;
using detail::read_once;
using namespace lobby;

namespace {

// Reverse of to_wire: finds an exact match and turns its position into the enumerator, so "team-b"
// at position 2 becomes the value 2. Unknown text gives an empty optional.
template <class Enum, std::size_t N>
std::optional<Enum> from_table(const std::string_view (&table)[N], std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == text) return static_cast<Enum>(i);
    return std::nullopt;
}

// A text of at most `bound` bytes that `parse` turns into a value, else InvalidField `name`.
template <class T, class Parse>
cbor::Result<T> parsed_text(cbor::Decoder& d, std::size_t bound, std::string_view name,
                            Parse&& parse) {
    // A failure to read the text keeps the decoder's own error. Only text that was read but not
    // understood is reported under `name`.
    const auto text = d.text(bound);
    if (!text) return std::unexpected(text.error());
    const std::optional<T> value = parse(*text);
    if (!value) return std::unexpected(E::invalid(name));
    return *value;
}

// Reads one slot map, in which all six keys are required. It checks each field alone, while the
// rules that span slots, such as order and team halves, are left to LobbyState::try_new.
cbor::Result<LobbySlot> decode_slot(cbor::Decoder& d) {
    std::optional<std::uint64_t> sf, player_id;
    std::optional<LobbyTeam> team;
    std::optional<LobbyDisplayName> name;
    std::optional<LobbyController> controller;
    std::optional<bool> ready;
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sf")
            return read_once(sf, "slots.sf", [&]() -> cbor::Result<std::uint64_t> {
                const auto value = d.unsigned_integer();
                // The only accepted value is 1, which the encoder writes for each slot. If the
                // read itself failed, the test is skipped and the decoder's error is returned as
                // it is.
                if (value && *value != 1) return std::unexpected(E::invalid("slots.sf"));
                return value;
            });
        if (key == "playerId")
            return read_once(player_id, "slots.playerId", [&]() -> cbor::Result<std::uint64_t> {
                const auto value = d.unsigned_integer();
                // Bounded here, before the id is narrowed to 8 bits at the end of the function.
                if (value && *value >= drav_gameplay::kPlayerSlotCount)
                    return std::unexpected(E::invalid("slots.playerId"));
                return value;
            });
        if (key == "team")
            return read_once(team, "slots.team", [&] {
                // "none" is a known text and passes here, but LobbyState::try_new then refuses the
                // slot because it expects TeamA or TeamB.
                return parsed_text<LobbyTeam>(d, 16, "slots.team", [](std::string_view t) {
                    return from_table<LobbyTeam>(kTeams, t);
                });
            });
        if (key == "displayName")
            return read_once(name, "slots.displayName", [&] {
                return parsed_text<LobbyDisplayName>(d, 32, "slots.displayName",
                                                     LobbyDisplayName::try_new);
            });
        if (key == "controller")
            return read_once(controller, "slots.controller", [&] {
                return parsed_text<LobbyController>(
                    d, 16, "slots.controller", [](std::string_view t) {
                        return from_table<LobbyController>(kControllers, t);
                    });
            });
        if (key == "ready") return read_once(ready, "slots.ready", [&] { return d.boolean(); });
        return false;
    }));
    // The order of these checks decides which key is named when several are missing.
    if (!sf) return std::unexpected(E::missing("slots.sf"));
    if (!player_id) return std::unexpected(E::missing("slots.playerId"));
    if (!team) return std::unexpected(E::missing("slots.team"));
    if (!name) return std::unexpected(E::missing("slots.displayName"));
    if (!controller) return std::unexpected(E::missing("slots.controller"));
    if (!ready) return std::unexpected(E::missing("slots.ready"));
    return LobbySlot{static_cast<std::uint8_t>(*player_id), *team, *name, *controller, *ready};
}

}  // namespace

// Division rounded up: a size of exactly one chunk gives 1, one byte more gives 2, and an empty
// state gives 0.
std::size_t EncodedLobbyState::chunk_count() const noexcept {
    return (size() + snapshot_payload::kPayloadChunkBytes - 1) /
           snapshot_payload::kPayloadChunkBytes;
}

// Cuts out the part with the given index. Each chunk carries its index and the total count next to
// the epoch and tick. An index at or past the count is an error, so an empty state has no chunk at
// all.
std::expected<SnapshotPayloadChunk, SnapshotValueError> EncodedLobbyState::chunk(
    std::int64_t arena_epoch, std::int64_t tick, std::size_t index) const noexcept {
    const std::size_t count = chunk_count();
    if (index >= count) return std::unexpected(SnapshotValueError::Chunk);
    const std::size_t start = index * snapshot_payload::kPayloadChunkBytes;
    // The last chunk may be shorter. With a chunk size of N and 2N + 10 bytes in all, index 2
    // starts at 2N and ends at 2N + 10.
    const std::size_t end = std::min(start + snapshot_payload::kPayloadChunkBytes, size());
    return SnapshotPayloadChunk::try_new(arena_epoch, tick, static_cast<std::uint8_t>(index),
                                         static_cast<std::uint8_t>(count),
                                         as_bytes().subspan(start, end - start));
}

// Writes the state straight into the storage of the result. The arena digest, a Waiting
// intermission and unswapped sides are left out, and the decoder fills in the same meaning for
// absent keys.
cbor::Result<EncodedLobbyState> LobbyStateCodec::encode(const LobbyState& state) noexcept {
    EncodedLobbyState out;
    cbor::Writer w(out.storage(), EncodedLobbyState::kCapacity);
    w.begin_map();
    w.pair_text("phase", to_wire(state.phase()));
    w.pair_unsigned("countdownMillis", state.countdown_millis());
    w.pair_text("arenaId", state.arena_id().as_str());
    if (state.arena_gameplay())
        w.pair_text("arenaGameplaySha256", state.arena_gameplay()->as_str());
    w.text("slots");
    w.begin_array();
    for (const auto& slot : state.slots()) {
        w.begin_map();
        w.pair_unsigned("playerId", slot.player_id);
        w.pair_text("team", to_wire(slot.team));
        w.pair_text("displayName", slot.display_name.as_str());
        w.pair_text("controller", to_wire(slot.controller));
        w.pair_bool("ready", slot.ready);
        // A constant that decode_slot requires, so a slot without it could not be read back.
        w.pair_unsigned("sf", 1);
        w.end();
    }
    w.end();
    if (state.intermission() != LobbyIntermissionState::Waiting)
        w.pair_text("intermissionState", to_wire(state.intermission()));
    if (state.sides_swapped()) w.pair_text("arenaSideAssignment", "swapped");
    w.end();
    // The writer's status is checked once, after the last write. The size is set only on success,
    // so a buffer that failed to fill properly is not returned.
    DRAV_TRY(w.status());
    out.set_size(w.size());
    return out;
}

// Reads the map into optionals, then turns the roster into a plain run, checks the required keys
// and lets LobbyState::try_new judge the whole.
cbor::Result<LobbyState> LobbyStateCodec::decode(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() > EncodedLobbyState::kCapacity) return std::unexpected(E::capacity());
    if (bytes.empty()) return std::unexpected(E::unexpected_end());
    cbor::Decoder d(bytes);
    std::optional<LobbyPhase> phase;
    std::optional<std::uint64_t> countdown;
    std::optional<ProtocolText<128>> arena_id;
    std::optional<Sha256Digest> digest;
    std::optional<LobbyIntermissionState> intermission;
    std::optional<bool> swapped;
    std::optional<bool> slots_seen;
    lobby_decode::DecodedSlots roster;
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "phase")
            return read_once(phase, "phase", [&] {
                return parsed_text<LobbyPhase>(d, 16, "phase", [](std::string_view t) {
                    return from_table<LobbyPhase>(kPhases, t);
                });
            });
        if (key == "countdownMillis")
            return read_once(countdown, "countdownMillis", [&]() -> cbor::Result<std::uint64_t> {
                const auto value = d.unsigned_integer();
                // Keeps the later cast to 32 bits from losing digits. The stricter signed limit is
                // applied in try_new, so 0x80000000 passes here and fails there as "lobby state".
                if (value && *value > 0xFFFFFFFFu)
                    return std::unexpected(E::invalid("countdownMillis"));
                return value;
            });
        if (key == "arenaId")
            return read_once(arena_id, "arenaId", [&] {
                return parsed_text<ProtocolText<128>>(d, 128, "arenaId",
                                                      ProtocolText<128>::try_new);
            });
        if (key == "arenaGameplaySha256")
            return read_once(digest, "arenaGameplaySha256", [&] {
                return parsed_text<Sha256Digest>(d, 64, "arenaGameplaySha256",
                                                 Sha256Digest::try_new);
            });
        if (key == "intermissionState")
            return read_once(intermission, "intermissionState", [&] {
                return parsed_text<LobbyIntermissionState>(
                    d, 16, "intermissionState", [](std::string_view t) {
                        return from_table<LobbyIntermissionState>(kIntermissions, t);
                    });
            });
        if (key == "arenaSideAssignment")
            return read_once(swapped, "arenaSideAssignment", [&] {
                return parsed_text<bool>(d, 16, "arenaSideAssignment",
                                         [](std::string_view t) -> std::optional<bool> {
                                             // There are three outcomes: an optional holding
                                             // false, one holding true, and an empty one for
                                             // unknown text. "normal" is accepted although the
                                             // encoder leaves the key out in that case.
                                             if (t == "normal") return false;
                                             if (t == "swapped") return true;
                                             return std::nullopt;
                                         });
            });
        // slots_seen records that the key was there, so an absent list is reported as missing and
        // an empty one as invalid by dense.
        if (key == "slots")
            return read_once(slots_seen, "slots", [&]() -> cbor::Result<bool> {
                // Starts from an empty roster, so that the count and slots come from this array
                // alone.
                roster = {};
                DRAV_TRY(cbor::read_array(d, [&](std::uint64_t index) -> cbor::Status {
                    // Must precede the write into the fixed array below.
                    if (index >= lobby::kMaxLobbySlots) return std::unexpected(E::capacity());
                    const auto slot = decode_slot(d);
                    if (!slot) return std::unexpected(slot.error());
                    roster.slots[index] = *slot;
                    roster.count = index + 1;
                    return {};
                }));
                return true;
            });
        return false;
    }));
    // Bytes after the map make the state malformed, and this is reported before any missing key.
    if (!d.at_end()) return std::unexpected(E::malformed());
    if (!slots_seen) return std::unexpected(E::missing("slots"));
    // Backing storage for the span that dense returns. It has to live until try_new has copied the
    // slots.
    std::array<LobbySlot, lobby::kMaxLobbySlots> dense_slots{};
    const auto slots = roster.dense(dense_slots);
    if (!slots) return std::unexpected(slots.error());
    if (!phase) return std::unexpected(E::missing("phase"));
    if (!countdown) return std::unexpected(E::missing("countdownMillis"));
    if (!arena_id) return std::unexpected(E::missing("arenaId"));
    // An absent intermission means Waiting and an absent side assignment means not swapped, which
    // matches what the encoder omits. A missing digest stays empty. Any broken rule is reported as
    // one error, invalid "lobby state".
    auto state = LobbyState::try_new(*slots, static_cast<std::uint32_t>(*countdown), *arena_id,
                                     intermission.value_or(LobbyIntermissionState::Waiting), *phase,
                                     digest, swapped.value_or(false));
    if (!state) return std::unexpected(E::invalid("lobby state"));
    return *state;
}

}  // namespace lobby_codec

namespace lobby_chunk_codec {

using detail::E;
using detail::read_once;
using detail::required;

namespace {
constexpr std::string_view kKind = "lobby-state-chunk";
// The same 1120 is passed to encode_message below. The two should change together, or one side
// could produce messages that the other refuses.
constexpr cbor::FrameRules kRules{.size_bound = 1120};
constexpr std::size_t kKeyBound = 16;

// The body map of the message.
cbor::Result<LobbySnapshotChunkPacket> decode_message(cbor::Decoder& d) {
    // Reads only the body: decode has already opened the message, and closes it after this
    // returns. The fields are collected first and checked once the map ends, starting with the
    // sequence.
    std::optional<std::uint64_t> sequence;
    std::optional<std::string_view> token;
    std::optional<SnapshotPayloadChunk> chunk;
    DRAV_TRY(cbor::read_map(d, kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return read_once(sequence, "sequence", [&] { return d.unsigned_integer(); });
        if (key == "st") return read_once(token, "st", [&] { return d.text(32); });
        if (key == "frame")
            return read_once(chunk, "frame", [&] { return payload_chunk_frame::decode(d); });
        return false;
    }));
    const auto message_sequence = required<MessageSequence>(sequence, "sequence");
    if (!message_sequence) return std::unexpected(message_sequence.error());
    // Unlike the replication messages, the frame is checked before the token.
    if (!chunk) return std::unexpected(E::missing("frame"));
    const auto session_token = required<SessionToken>(token, "st");
    if (!session_token) return std::unexpected(session_token.error());
    return LobbySnapshotChunkPacket{*chunk, *session_token, *message_sequence};
}

}  // namespace

// Writes the sequence, the chunk and the token. The "frame" key is written here and
// payload_chunk_frame supplies its value.
cbor::Result<EncodedSnapshotPacket> LobbySnapshotChunkPacketCodec::encode(
    const LobbySnapshotChunkPacket& packet) noexcept {
    return detail::encode_message<EncodedSnapshotPacket>(
        kKind,
        [&](cbor::Writer& w) {
            w.pair_unsigned("sequence", packet.sequence.value());
            w.text("frame");
            payload_chunk_frame::write(w, packet.chunk);
            w.pair_text("st", packet.session_token.as_str());
        },
        1120);
}

// Opens the message, reads the body and closes it with the frame that open_kind returned. The
// packet is handed out only after the close succeeds, so an error there also discards a body that
// was read without trouble.
cbor::Result<LobbySnapshotChunkPacket> LobbySnapshotChunkPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = detail::open_kind(d, kKind, kRules);
    if (!frame) return std::unexpected(frame.error());
    const auto packet = decode_message(d);
    if (!packet) return std::unexpected(packet.error());
    DRAV_TRY(cbor::close_message(d, *frame));
    return *packet;
}

}  // namespace lobby_chunk_codec

}  // namespace drav_protocol

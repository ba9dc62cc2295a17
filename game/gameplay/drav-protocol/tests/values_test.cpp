// Protocol values: texts, digests, nonces, tokens, identities, sequences and the error texts.

#include "drav_protocol/client_id.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/handshake.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/ship_catalogue_identity.h"
#include "drav_protocol/snapshot_payload.h"
#include "drav_protocol/strategic.h"

#include <gtest/gtest.h>

#include "bytes.h"
#include "cbor_build.h"

namespace values_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;

// Checks the protocol's value types at the edges of what they accept: byte lengths, character
// sets, numeric ranges and the exact wording of their error texts. Inputs go through the types'
// factories, and a test looks at whether a value came back and then, where it matters, at the
// text, bytes or number it holds. Larger groups of cases are rows of a local table that a loop
// runs, so a new case is a new row. The tests share no changing state, just these UTF-8 constants,
// and can run in any order.
const std::string kNbsp = "\xC2\xA0";
const std::string kIdeographic = "\xE3\x80\x80";
const std::string kNel = "\xC2\x85";
const std::string kTwoByte = "\xC3\xA9";  // é

// The verdict in accepted is for a capacity of 32 bytes. A row with length_row set is well formed
// and merely too long for that, so the 64-byte identities must take it: 33 letters fail as
// ProtocolText<32> and pass as ClientId.
struct TextRow {
    std::string text;
    bool accepted;
    bool length_row = false;  // decided by the 32-byte capacity alone
};

TEST(ProtocolValues, BoundedTextRule) {
    // Capacity counts bytes, not characters. Sixteen two-byte characters fill the 32 bytes
    // exactly, and the seventeenth brings the text to 34, although 17 characters would be well
    // under the limit.
    std::string sixteen, seventeen;
    for (int i = 0; i < 16; ++i)
        sixteen += kTwoByte;
    seventeen = sixteen + kTwoByte;
    // A space, plain or Unicode, is refused at either end but accepted between letters. Control
    // characters are refused inside the text too, including the two-byte ones U+0085 and U+009F,
    // so a check of single bytes below 0x20 would not be enough.
    const TextRow rows[] = {
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false, true},
        {"", false},
        {sixteen, true},
        {seventeen, false, true},
        {" a", false},
        {"a ", false},
        {kNbsp + "a", false},
        {"a" + kNbsp, false},
        {kIdeographic + "a", false},
        {"a" + kIdeographic, false},
        {"a b", true},
        {"a" + kNbsp + "b", true},
        {"a" + kIdeographic + "b", true},
        {"a\tb", false},
        {"a\x7F"
         "b",
         false},
        {"a" + kNel + "b", false},
        {"a\xC2\x9F"
         "b",
         false},
        {"a\nb", false},
        {"\xC3\x28", false},       // not UTF-8
        {"a\xED\xA0\x80", false},  // a surrogate
    };
    for (const auto& row : rows) {
        // The same text goes through three types, so the verdicts differ just where the capacity
        // decides: a malformed row must fail in all of them.
        EXPECT_EQ(ProtocolText<32>::try_new(row.text).has_value(), row.accepted) << row.text;
        // Client and actor identities follow the same rule at 64 bytes.
        const bool identity = row.accepted || row.length_row;
        EXPECT_EQ(ClientId::try_new(row.text).has_value(), identity) << row.text;
        EXPECT_EQ(StrategicActorId::try_new(row.text).has_value(), identity) << row.text;
    }
    const auto text = ProtocolText<128>::try_new("Dravmark War");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->as_str(), "Dravmark War");
    EXPECT_TRUE(ClientId::try_new(std::string(64, 'c')));
    EXPECT_FALSE(ClientId::try_new(std::string(65, 'c')));
    // 64 bytes ending in a multi-byte character.
    EXPECT_TRUE(StrategicActorId::try_new(std::string(62, 'a') + kTwoByte));
    // The capacity itself is still accepted; the first refusal is one byte above it.
    EXPECT_TRUE(ProtocolText<128>::try_new(std::string(128, 'x')));
    EXPECT_FALSE(ProtocolText<128>::try_new(std::string(129, 'x')));
}

TEST(ProtocolValues, HexadecimalValues) {
    // A digest is exactly 64 lower-case hexadecimal digits. The last two refusals have the right
    // length, so the upper-case letter and the letter past f are what decides them.
    EXPECT_TRUE(Sha256Digest::try_new(std::string(64, 'a')));
    EXPECT_FALSE(Sha256Digest::try_new(std::string(63, 'a')));
    EXPECT_FALSE(Sha256Digest::try_new(std::string(65, 'a')));
    EXPECT_FALSE(Sha256Digest::try_new(std::string(63, 'a') + "A"));
    EXPECT_FALSE(Sha256Digest::try_new(std::string(63, 'a') + "g"));
    // Bytes 0 to 31 give a text in which a lost leading zero, swapped digits or a reversed byte
    // order would show: byte 10 must read "0a", not "a" or "a0".
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < 32; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    const auto digest = Sha256Digest::from_bytes(bytes);
    EXPECT_EQ(digest.as_str(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // Reading the text back must restore the array, so the two conversions are inverses.
    EXPECT_EQ(digest.to_bytes(), bytes);

    // The nonce has 32 digits for its 16 bytes. Lengths 31 and 33 are tried to show that the
    // length is exact and not an upper limit.
    std::array<std::uint8_t, 16> ab{};
    ab.fill(0xAB);
    EXPECT_EQ(HandshakeNonce::from_bytes(ab).as_str(), "abababababababababababababababab");
    EXPECT_FALSE(HandshakeNonce::try_new(std::string(31, 'a')));
    EXPECT_FALSE(HandshakeNonce::try_new(std::string(33, 'a')));
    EXPECT_FALSE(HandshakeNonce::try_new(std::string(31, 'a') + "z"));
    // The text is 4 + 28 = 32 digits. "00" is byte 0 and "ff" is byte 1, so the remaining 14 bytes
    // stay zero.
    const auto token = SessionToken::try_new("00ff" + std::string(28, '0'));
    ASSERT_TRUE(token);
    std::array<std::uint8_t, 16> expected{};
    expected[1] = 0xFF;
    EXPECT_EQ(token->to_bytes(), expected);
    // These constants are spelled out here on purpose of comparison: changing one in the protocol
    // headers fails this test until the literal is changed as well.
    EXPECT_EQ(kRulesetSha256.as_str(),
              "96214816b61d7bcc603234e73685fdd90781214c9406565f68190c5889678d65");
    EXPECT_EQ(kRulesetVersion, "power-grid-v1");
    EXPECT_EQ(kProtocolVersion, 19);
    EXPECT_EQ(kBuildId, "drav-alpha-0.1.7-p18");
}

TEST(ProtocolValues, HandshakeValues) {
    // Unlike the bounded texts above, a requested session may be empty, and the empty text comes
    // back as a value rather than as a refusal. It must still be UTF-8, which a lone 0xFF byte is
    // not.
    EXPECT_TRUE(RequestedSession::try_new(std::string(128, 's')));
    EXPECT_FALSE(RequestedSession::try_new(std::string(129, 's')));
    EXPECT_EQ(RequestedSession::try_new("")->as_str(), "");
    EXPECT_FALSE(RequestedSession::try_new("\xFF"));

    // A ticket has 32 to 768 bytes. Its space rule is stricter than that of ProtocolText, since a
    // space in the middle is refused as well, while its control character rule is looser.
    const TextRow tickets[] = {
        {std::string(31, 't'), false},
        {std::string(32, 't'), true},
        {std::string(768, 't'), true},
        {std::string(769, 't'), false},
        {std::string(40, 't') + kNbsp, false},
        {kIdeographic + std::string(40, 't'), false},
        {std::string(20, 't') + " " + std::string(20, 't'), false},
        {std::string(40, 't') + "\x01", true},   // control characters are accepted
        {std::string(40, 't') + "\xC3", false},  // not UTF-8
    };
    for (const auto& row : tickets)
        EXPECT_EQ(HandshakeIdentity::try_admission_ticket(row.text).has_value(), row.accepted)
            << row.text.size();
    // A reconnect token follows the 32-digit lower-case rule. Here 31 digits and an "A" have the
    // right length, so the case alone causes the refusal.
    EXPECT_TRUE(HandshakeIdentity::try_reconnect_token(std::string(32, 'a')));
    EXPECT_FALSE(HandshakeIdentity::try_reconnect_token(std::string(31, 'a') + "A"));
    EXPECT_FALSE(HandshakeIdentity::try_reconnect_token(std::string(33, 'a')));

    // The wire name is matched exactly: neither letter case nor surrounding spaces are forgiven.
    // wire() gives the same spelling back for the other direction.
    EXPECT_EQ(SessionResetReason::from_wire("SERVER_FULL"), SessionResetReason::ServerFull);
    EXPECT_FALSE(SessionResetReason::from_wire("server_full"));
    EXPECT_FALSE(SessionResetReason::from_wire(" SERVER_FULL"));
    EXPECT_FALSE(SessionResetReason::from_wire("SERVER_FULL "));
    EXPECT_EQ(SessionResetReason(SessionResetReason::JoinTicketRejected).wire(),
              "JOIN_TICKET_REJECTED");
    // Pins the numeric value, so reordering the reasons is noticed even though their wire names
    // stay the same.
    EXPECT_EQ(static_cast<int>(SessionResetReason::JoinTicketRejected), 4);
    // The three handshake texts share the form of 64 lower-case digits; each line tries a
    // different side of it: a good value, a wrong case and a wrong length.
    EXPECT_TRUE(ClientKeyShareText::try_new(std::string(64, 'f')));
    EXPECT_FALSE(PacketProofText::try_new(std::string(64, 'F')));
    EXPECT_FALSE(AddressCookieText::try_new(std::string(63, 'f')));
}

TEST(ProtocolValues, MessageSequence) {
    // A sequence lies in 1..2^32 - 1. The input above that range must be refused before it is
    // narrowed, because 0x100000000 cut to 32 bits would be 0.
    EXPECT_FALSE(MessageSequence::try_new(0));
    EXPECT_FALSE(MessageSequence::try_new(0x100000000u));
    EXPECT_EQ(MessageSequence::try_new(0xFFFFFFFFu)->value(), 0xFFFFFFFFu);
    EXPECT_EQ(MessageSequence::try_new(0xFFFFFFFEu)->next().value(), 0xFFFFFFFFu);
    // The successor of the largest sequence is 1 and not 0, since 0 is no valid sequence. Plain
    // unsigned addition would give 0 here.
    EXPECT_EQ(MessageSequence::try_new(0xFFFFFFFFu)->next().value(), 1u);
    EXPECT_EQ(MessageSequence::first().value(), 1u);
}

TEST(ProtocolValues, StrategicActorTargets) {
    // A deployable id must be positive, so zero and negative ids yield no actor id at all.
    EXPECT_FALSE(StrategicActorId::try_from_deployable_id(0));
    EXPECT_FALSE(StrategicActorId::try_from_deployable_id(-5));
    const auto d42 = StrategicActorId::try_from_deployable_id(42);
    ASSERT_TRUE(d42);
    EXPECT_EQ(d42->as_str(), "deployable-42");
    EXPECT_EQ(d42->target_identity(),
              (StrategicTargetIdentity{StrategicTargetIdentity::Kind::Deployable, {}, 42}));
    // The largest signed 64-bit id has to survive being written as decimal text and parsed again
    // by target_identity().
    const auto max = StrategicActorId::try_from_deployable_id(INT64_MAX);
    EXPECT_EQ(max->target_identity()->deployable, INT64_MAX);
    // An empty kind means that the text is a valid actor id but names no target.
    struct Row {
        std::string text;
        std::optional<StrategicTargetIdentity::Kind> kind;
    };
    // Once a text starts with "deployable-", the rest must be a positive decimal number without
    // leading zeros that fits in 63 bits; a bad number does not fall back to an actor.
    // 9223372036854775808 is 2^63, one too many, and 18446744073709551616 is 2^64, which would
    // wrap to 0 in 64-bit arithmetic. Without the hyphen the text is an ordinary actor.
    const Row rows[] = {
        {"deployable-9223372036854775807", StrategicTargetIdentity::Kind::Deployable},
        {"deployable-9223372036854775808", {}},
        {"deployable-18446744073709551616", {}},
        {"deployable-007", {}},
        {"deployable-0", {}},
        {"deployable-", {}},
        {"deployable-a1", {}},
        {"deployable--1", {}},
        {"deployable", StrategicTargetIdentity::Kind::Actor},
        {"deployableX", StrategicTargetIdentity::Kind::Actor},
        {"pilot one", StrategicTargetIdentity::Kind::Actor},
    };
    for (const auto& row : rows) {
        const auto id = StrategicActorId::try_new(row.text);
        ASSERT_TRUE(id) << row.text;
        const auto target = id->target_identity();
        EXPECT_EQ(target.has_value(), row.kind.has_value()) << row.text;
        // Rows without a kind have nothing more to compare, and a row that failed the check above
        // must not dereference an empty optional.
        if (target && row.kind) {
            EXPECT_EQ(target->kind, *row.kind) << row.text;
        }
    }
}

TEST(ProtocolValues, ShipCatalogueIdentityDecoding) {
    // Decodes a map through the same callback form as a message body. The slot lives outside the
    // callback, so a second "sc" finds it filled and can be refused. The callback returns false
    // for a key it does not read and true once it has read the value.
    const auto decode_map = [](const Fields& fields) -> cbor::Status {
        const Bytes bytes = Map(fields).bytes;
        cbor::Decoder d(bytes);
        std::optional<ShipCatalogueIdentity> slot;
        return cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
            if (key != "sc") return false;
            if (auto r = ShipCatalogueIdentity::decode(d, slot); !r)
                return std::unexpected(r.error());
            return true;
        });
    };
    // The identity is a byte string of exactly 12 bytes. Too short is an invalid value, while too
    // long is a capacity error. The text has 12 characters, so its CBOR type and not its length
    // makes it malformed.
    EXPECT_TRUE(decode_map({{"sc", B(Bytes(12, 1))}}));
    EXPECT_EQ(decode_map({{"sc", B(Bytes(12, 1))}, {"sc", B(Bytes(12, 1))}}).error(),
              ProtocolCodecError::invalid("ship catalogue"));
    EXPECT_EQ(decode_map({{"sc", B(Bytes(11, 1))}}).error(),
              ProtocolCodecError::invalid("ship catalogue"));
    EXPECT_EQ(decode_map({{"sc", B(Bytes(13, 1))}}).error(), ProtocolCodecError::capacity());
    EXPECT_EQ(decode_map({{"sc", T("abcdefghijkl")}}).error(), ProtocolCodecError::malformed());
}

TEST(ProtocolValues, ErrorTexts) {
    // The texts are compared in full, so any rewording in the library has to be repeated in these
    // tables.
    const std::pair<ServerConfigError, const char*> config[] = {
        {ServerConfigError::TickRate, "server tick rate must be 1..65535"},
        {ServerConfigError::SnapshotRate, "server snapshot rate must be 1..65535"},
        {ServerConfigError::PlayersPerTeam, "server roster must contain 1..12 players per team"},
        {ServerConfigError::AssignedPlayer, "assigned player must belong to the advertised roster"},
        {ServerConfigError::EliminationEventPosition, "elimination event position is invalid"},
        {ServerConfigError::MapOffer, "server map offer is invalid"},
    };
    for (const auto& [error, text] : config)
        EXPECT_EQ(server_config::to_string(error), text);
    const std::pair<LobbyStateValueError, const char*> lobby[] = {
        {LobbyStateValueError::RosterCapacity, "lobby roster capacity is invalid"},
        {LobbyStateValueError::CountdownRange, "lobby countdown exceeds signed 32-bit range"},
        {LobbyStateValueError::PlayerOrder, "lobby player ids are not contiguous and sorted"},
        {LobbyStateValueError::SlotIdentity, "lobby slot identity is invalid"},
    };
    for (const auto& [error, text] : lobby)
        EXPECT_EQ(lobby::to_string(error), text);
    const std::pair<SnapshotValueError, const char*> snapshot[] = {
        {SnapshotValueError::Timeline, "snapshot timeline is outside the protocol-18 signed range"},
        {SnapshotValueError::Chunk, "snapshot chunk coordinates are invalid"},
        {SnapshotValueError::Capacity, "snapshot exceeds its fixed entity capacity"},
        {SnapshotValueError::Ordering, "snapshot identities are not strictly ordered"},
        {SnapshotValueError::Rotation, "ship rotation is outside its quantized range"},
        {SnapshotValueError::Permille, "snapshot permille value is outside 0..=1000"},
        {SnapshotValueError::BeamPresentationLength,
         "Beam presentation length is outside the bounded 300 metre range"},
        {SnapshotValueError::MechanicalState,
         "ship mechanical state is outside signed 32-bit range"},
        {SnapshotValueError::OrdnanceState, "ship ordnance state is outside signed 64-bit range"},
        {SnapshotValueError::CollisionImpact,
         "ship collision impact is outside the compact sequenced wire range"},
        {SnapshotValueError::OwnerMotionCheckpoint,
         "owner acknowledgement and historical motion checkpoint are incomplete"},
        {SnapshotValueError::Counter, "snapshot counter is outside signed 32-bit range"},
        {SnapshotValueError::ProjectileIdentity,
         "projectile identity is outside the fixed pool namespace for its kind"},
    };
    for (const auto& [error, text] : snapshot)
        EXPECT_EQ(snapshot_payload::to_string(error), text);
    // The table above has thirteen rows and its last error has the value 12. If the enumeration
    // counts up from zero, an error inserted earlier would move this number.
    EXPECT_EQ(static_cast<int>(SnapshotValueError::ProjectileIdentity), 12);
    // debug_name gives the enumerator's own name, not the sentence that to_string gives.
    EXPECT_EQ(snapshot_payload::debug_name(SnapshotValueError::Chunk), "Chunk");
}

TEST(ProtocolValues, SnapshotPayloadChunkRules) {
    // A row without an error must be accepted; size is the payload's length in bytes.
    struct Row {
        std::int64_t epoch, tick;
        std::uint8_t index, count;
        std::size_t size;
        std::optional<SnapshotValueError> error;
    };
    // A chunk holds 1 to 768 bytes, and one that is not the last must be full: 767 bytes fail as
    // chunk 0 of 2 and pass as chunk 1 of 2. There are at most 11 chunks, with the index below the
    // count. The row with tick -1 also has a bad count and an empty payload, so it shows that the
    // timeline is checked first.
    const Row rows[] = {
        {0, 0, 0, 1, 1, {}},
        {INT64_MAX, INT64_MAX, 10, 11, 768, {}},
        {-1, 0, 0, 1, 1, SnapshotValueError::Timeline},
        {0, -1, 0, 12, 0, SnapshotValueError::Timeline},
        {0, 0, 0, 2, 767, SnapshotValueError::Chunk},
        {0, 0, 1, 2, 767, {}},
        {0, 0, 0, 1, 769, SnapshotValueError::Chunk},
        {0, 0, 0, 1, 0, SnapshotValueError::Chunk},
        {0, 0, 0, 12, 768, SnapshotValueError::Chunk},
        {0, 0, 0, 0, 5, SnapshotValueError::Chunk},
        {0, 0, 2, 2, 5, SnapshotValueError::Chunk},
    };
    for (const auto& row : rows) {
        // The content is arbitrary, as the rules under test look at the length alone.
        const Bytes payload(row.size, 0x11);
        const auto chunk =
            SnapshotPayloadChunk::try_new(row.epoch, row.tick, row.index, row.count, payload);
        if (row.error) {
            ASSERT_FALSE(chunk);
            EXPECT_EQ(chunk.error(), *row.error);
        } else {
            ASSERT_TRUE(chunk);
            EXPECT_EQ(chunk->payload().size(), row.size);
            EXPECT_EQ(chunk->epoch(), static_cast<std::uint64_t>(row.epoch));
        }
    }
}

}  // namespace

}  // namespace values_test

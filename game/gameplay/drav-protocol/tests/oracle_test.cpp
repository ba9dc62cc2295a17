// cbor2 reads every sample the encoders write; cbor2's definite-length forms decode to equal
// values; generated valid values of every message come back equal.

#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/trusted_handshake_codec.h"

#include <gtest/gtest.h>

#include "bytes.h"
#include "cbor_oracle.h"
#include "samples.h"

namespace oracle_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using samples::Form;

// The same count, 28, goes with samples::all_samples() here and in the definite-length test below,
// so a change to the sample list has to be carried into both calls.
TEST(CborOracle, Cbor2DecodesEverySampleWhole) {
    expect_cbor2_reads_every_sample(samples::all_samples(), 28);
}

// Decodes `bytes` as the message `kind` and compares it with the sample value it came from.
void expect_decodes_to_sample(const std::string& kind, Form form, const Bytes& bytes) {
    // This function serves many samples through one callback, so the trace is what ties a failed
    // comparison to its message kind.
    SCOPED_TRACE(kind);
    if (kind == "server-config") {
        EXPECT_EQ(ServerConfigPacketCodec::decode(bytes), samples::server_config(form));
    } else if (kind == "handshake") {
        // The LAN form decodes; the official form is refused by the LAN decoder.
        const auto decoded = TrustedHandshakePacketCodec::decode(bytes);
        // The kind string is the same for both handshake forms, so the outcome of the decode picks
        // the check. A decoded value must equal the trusted sample of this form, and a refusal
        // must carry exactly the "packet profile" error.
        if (decoded) {
            EXPECT_EQ(*decoded, samples::trusted_handshake(form));
        } else
            EXPECT_EQ(decoded.error(), ProtocolCodecError::invalid("packet profile"));
    } else if (kind == "discovery-query") {
        EXPECT_EQ(DiscoveryPacketCodec::decode_query(bytes), samples::discovery_query(form));
    } else if (kind == "discovery-advertisement") {
        EXPECT_EQ(DiscoveryPacketCodec::decode_advertisement(bytes),
                  samples::discovery_advertisement(form));
    } else if (kind == "address-challenge") {
        // The expected side is what the same decoder yields for the sample's own bytes. This
        // branch therefore compares two encodings of one message, where the other branches compare
        // against a built value.
        EXPECT_EQ(AddressChallengePacketCodec::decode(bytes),
                  AddressChallengePacketCodec::decode(samples::address_challenge_bytes(form)));
    } else if (kind == "session-reset") {
        EXPECT_EQ(SessionResetPacketCodec::decode(bytes), samples::session_reset(form));
    } else if (kind == "input") {
        EXPECT_EQ(InputPacketCodec::decode(bytes), samples::input_packet(form));
    } else if (kind == "lobby-state") {
        EXPECT_EQ(LobbyStateCodec::decode(bytes), samples::lobby_state(form));
    } else if (kind == "lobby-state-chunk") {
        EXPECT_EQ(LobbySnapshotChunkPacketCodec::decode(bytes), samples::lobby_chunk(form));
    } else if (kind == "map-status") {
        // This kind and the three after it share one decoder, so for them the kind string only
        // selects the expected value.
        EXPECT_EQ(ClientControlPacketCodec::decode(bytes), samples::map_status(form));
    } else if (kind == "heartbeat") {
        EXPECT_EQ(ClientControlPacketCodec::decode(bytes), samples::heartbeat(form));
    } else if (kind == "lobby-command") {
        EXPECT_EQ(ClientControlPacketCodec::decode(bytes), samples::lobby_command(form));
    } else if (kind == "elimination-ack") {
        EXPECT_EQ(ClientControlPacketCodec::decode(bytes), samples::elimination_ack(form));
    } else {
        // A kind without a branch fails here and is not skipped, so a new kind among the samples
        // needs its own comparison above.
        ADD_FAILURE() << "no decoder for " << kind;
    }
}

TEST(CborOracle, DefiniteLengthFormsFromCbor2DecodeToEqualValues) {
    expect_definite_forms_decode_to_samples(samples::all_samples(), 28, expect_decodes_to_sample);
}

// A small deterministic generator of valid values.
class Gen {
  public:
    explicit Gen(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // A linear congruential step; the unsigned arithmetic wraps modulo 2^64, which is well
        // defined. Multiplier and increment are both odd, so the lowest state bit simply
        // alternates. Dropping 11 low bits keeps that pattern out of coin() and leaves results
        // below 2^53.
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return state_ >> 11;
    }
    // Gives 0 to n - 1, and n must not be zero because of the modulo. Since next() stays below
    // 2^53, a larger bound such as INT64_MAX leaves the draw unchanged, and casting it to a signed
    // 64-bit value cannot overflow.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    bool coin() { return (next() & 1) != 0; }
    template <std::size_t N>
    ProtocolText<N> text() {
        // The length runs from 1 to N: for N = 64 a draw of 63 gives 64 letters. The text is never
        // empty, and each letter takes one byte.
        std::string s(1 + below(N), 'a');
        for (auto& c : s)
            c = static_cast<char>('a' + below(26));
        // The result is dereferenced unchecked, so the generated length and alphabet must stay
        // within what ProtocolText accepts.
        return *ProtocolText<N>::try_new(s);
    }
    template <class Hex>
    Hex hex() {
        std::array<std::uint8_t, Hex::kBytes> bytes{};
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(next());
        return Hex::from_bytes(bytes);
    }
    // Covers 1 to 0xFFFFFFFF: the largest draw is 0xFFFFFFFE, and adding one keeps zero out.
    MessageSequence sequence() { return *MessageSequence::try_new(1 + below(0xFFFFFFFFu)); }
    ClientId client() { return *ClientId::try_new(text<64>().as_str()); }

  private:
    // Each draw advances this state, so adding or removing one changes the values generated after
    // it.
    std::uint64_t state_;
};

InputControlState random_controls(Gen& g) {
    InputControlState c;
    const auto axis = [&] {
        // The draw 0, 1 or 2 becomes -1, 0 or 1. It is cast to int before the subtraction because
        // an unsigned 0 - 1 would wrap.
        return static_cast<drav_gameplay::ControlAxis>(static_cast<int>(g.below(3)) - 1);
    };
    c.flight = {axis(), axis(), axis(), g.coin(), g.coin()};
    // The last member covers -1000 to 1000 inclusive: a draw of 0 gives -1000 and 2000 gives 1000.
    // The explicit int16_t cast is needed because braces reject a narrowing conversion.
    c.weapons = {g.coin(),
                 g.coin(),
                 g.coin(),
                 static_cast<drav_gameplay::PrimaryWeaponMode>(g.below(2)),
                 static_cast<drav_gameplay::GuidedPayload>(g.below(2)),
                 {static_cast<std::int16_t>(static_cast<int>(g.below(2001)) - 1000)}};
    c.deploy_power_node = g.coin();
    c.capture_hangar = g.coin();
    if (g.coin()) c.target_player = drav_gameplay::PlayerId{static_cast<std::uint8_t>(g.below(24))};
    // The revision runs from 1 to 0x7FFFFFFF and the optional second value from 0 to 0x7FFFFFFF,
    // so both fit a positive signed 32-bit integer. A second coin leaves that value empty about
    // half the time.
    if (g.coin())
        c.tactical_designation = TacticalDesignation{
            static_cast<std::uint32_t>(1 + g.below(0x7FFFFFFF)),
            g.coin()
                ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(g.below(0x80000000u)))
                : std::nullopt};
    if (g.coin()) {
        const auto revision = static_cast<std::uint32_t>(1 + g.below(0x7FFFFFFF));
        if (g.coin()) {
            c.deployable_request =
                DeployableRequest{revision, drav_gameplay::DeployableControlAction::cancellation()};
        } else {
            drav_gameplay::DeployablePlacementAction p;
            // Casting the 53-bit draw keeps its low 32 bits, so coordinates reach over the whole
            // signed range, negative values included.
            p.position = {static_cast<std::int32_t>(g.next()), static_cast<std::int32_t>(g.next()),
                          static_cast<std::int32_t>(g.next())};
            // The range is half open: a draw of 0 gives -180000 and 359999 gives 179999, so
            // +180000 does not occur.
            p.yaw = static_cast<std::int32_t>(g.below(360000)) - 180000;
            p.supporting_node = static_cast<std::uint16_t>(g.next());
            p.configuration = static_cast<drav_gameplay::DeployableConfiguration>(g.below(4));
            p.relocate = g.coin();
            c.deployable_request =
                DeployableRequest{revision, drav_gameplay::DeployableControlAction::placement(p)};
        }
    }
    // Zero is a possible value here, unlike the revisions above, which start at 1.
    c.fire_cancellation = static_cast<std::uint32_t>(g.below(0x80000000u));
    return c;
}

TEST(RoundTrip, GeneratedValuesOfEveryMessageComeBackEqual) {
    // One generator with a fixed seed runs through all rounds. A failure in a late round therefore
    // depends on the draws of the rounds before it and cannot be repeated by running that round
    // alone.
    Gen g(20240611);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // server-config
        auto config = samples::server_config(g.coin() ? Form::Minimal : Form::Maximal).fields();
        // The fields overwritten from here on vary per round; those left alone keep the values of
        // the chosen sample form.
        config.sequence = g.sequence();
        config.tick_rate = static_cast<std::uint16_t>(1 + g.below(65535));
        config.players_per_team = static_cast<std::uint8_t>(1 + g.below(12));
        // Must follow the draw of players_per_team, which sets the bound: with 3 per team the
        // player index runs from 0 to 5.
        config.assigned_player = g.coin() ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(
                                                g.below(2 * config.players_per_team)))
                                          : std::nullopt;
        config.client_id = g.client();
        config.session_token = g.hex<SessionToken>();
        config.elimination_epoch = static_cast<std::int64_t>(1 + g.below(INT64_MAX));
        config.elimination_cursor = static_cast<std::int64_t>(g.below(INT64_MAX));
        config.map_admission = static_cast<MapAdmission>(g.below(3));
        config.map_admission_reason = static_cast<MapStatusReason::Value>(g.below(6));
        const auto cfg = *ServerConfig::try_new(config);
        // Encoding returns a result that may hold no bytes, so the comparison runs only when there
        // is something to decode.
        if (auto e = ServerConfigPacketCodec::encode(cfg)) {
            EXPECT_EQ(ServerConfigPacketCodec::decode(e->as_bytes()), cfg);
        }

        // LAN handshake
        TrustedHandshake lan = samples::trusted_handshake(g.coin() ? Form::Minimal : Form::Maximal);
        lan.protocol_version = static_cast<std::int32_t>(g.next());
        lan.sequence = g.sequence();
        lan.handshake_nonce = g.hex<HandshakeNonce>();
        lan.build_id = g.text<64>();
        EXPECT_EQ(TrustedHandshakePacketCodec::decode(
                      TrustedHandshakePacketCodec::encode(lan)->as_bytes()),
                  lan);

        // discovery
        DiscoveryQuery query{g.sequence(), static_cast<std::uint32_t>(g.next()),
                             static_cast<std::int32_t>(g.next()), g.text<64>()};
        EXPECT_EQ(DiscoveryPacketCodec::decode_query(
                      DiscoveryPacketCodec::encode_query(query)->as_bytes()),
                  query);
        auto ad =
            samples::discovery_advertisement(g.coin() ? Form::Minimal : Form::Maximal).fields();
        ad.max_players = static_cast<std::uint8_t>(1 + g.below(255));
        // The bound follows max_players and includes it: with 255 the call is below(256). The 1u
        // makes the sum unsigned int, so it does not wrap at 8 bits.
        ad.human_players = static_cast<std::uint8_t>(g.below(ad.max_players + 1u));
        ad.join_port = static_cast<std::uint16_t>(1 + g.below(65535));
        ad.server_name = g.text<128>();
        const auto advert = *DiscoveryAdvertisement::try_new(ad);
        if (auto e = DiscoveryPacketCodec::encode_advertisement(advert)) {
            EXPECT_EQ(DiscoveryPacketCodec::decode_advertisement(e->as_bytes()), advert);
        }

        // session reset
        auto reset = samples::session_reset(g.coin() ? Form::Minimal : Form::Maximal).fields();
        reset.reason = static_cast<SessionResetReason::Value>(g.below(5));
        reset.sequence = g.sequence();
        const auto rs = *SessionReset::try_new(reset);
        EXPECT_EQ(SessionResetPacketCodec::decode(SessionResetPacketCodec::encode(rs)->as_bytes()),
                  rs);

        // input
        std::vector<InputFrame> frames;
        // Leaves room for the frames below. The start is at most kMaxInputTick - 11, and four
        // steps of at most 2 add 8, so the last tick stays under the maximum.
        std::uint64_t tick = g.below(kMaxInputTick - 10);
        const std::size_t count = 1 + g.below(4);
        for (std::size_t i = 0; i < count; ++i) {
            // A step of 1 or 2 keeps ticks strictly rising and yields both adjacent frames and
            // frames with one tick between them.
            tick += 1 + g.below(2);
            frames.push_back({tick, random_controls(g)});
        }
        const InputPacket packet{
            *InputCommand::try_new(g.client(), frames, static_cast<std::int64_t>(g.next())),
            g.hex<SessionToken>(), g.sequence()};
        if (auto e = InputPacketCodec::encode(packet)) {
            EXPECT_EQ(InputPacketCodec::decode(e->as_bytes()), packet);
        }

        // lobby state and chunks
        std::vector<LobbySlot> slots(2 * (1 + g.below(12)));
        // Slot numbers equal their index, and the first half goes to TeamA. With 6 slots, 0 to 2
        // are TeamA and 3 to 5 TeamB; the size is always even, from 2 to 24.
        for (std::size_t i = 0; i < slots.size(); ++i)
            slots[i] = {static_cast<std::uint8_t>(i),
                        i < slots.size() / 2 ? LobbyTeam::TeamA : LobbyTeam::TeamB,
                        *LobbyDisplayName::try_new(g.text<32>().as_str()),
                        static_cast<LobbyController>(g.below(2)), g.coin()};
        const auto state = *LobbyState::try_new(
            slots, static_cast<std::uint32_t>(g.below(0x80000000u)), g.text<128>(),
            static_cast<LobbyIntermissionState>(g.below(5)), static_cast<LobbyPhase>(g.below(4)),
            g.coin() ? std::optional<Sha256Digest>(g.hex<Sha256Digest>()) : std::nullopt, g.coin());
        const auto encoded_state = LobbyStateCodec::encode(state);
        // Fatal on failure, because the encoded state is dereferenced below for both the decoding
        // and the chunk.
        ASSERT_TRUE(encoded_state);
        EXPECT_EQ(LobbyStateCodec::decode(encoded_state->as_bytes()), state);
        // The index is drawn below chunk_count(), so it names an existing chunk. One chunk is
        // tested per round.
        const auto chunk = encoded_state->chunk(static_cast<std::int64_t>(g.below(INT64_MAX)),
                                                static_cast<std::int64_t>(g.below(INT64_MAX)),
                                                g.below(encoded_state->chunk_count()));
        ASSERT_TRUE(chunk);
        const LobbySnapshotChunkPacket chunk_packet{*chunk, g.hex<SessionToken>(), g.sequence()};
        EXPECT_EQ(LobbySnapshotChunkPacketCodec::decode(
                      LobbySnapshotChunkPacketCodec::encode(chunk_packet)->as_bytes()),
                  chunk_packet);

        // control messages
        const ControlHeader header{g.sequence(), g.client(), g.hex<SessionToken>()};
        // One packet of each control kind, with the same header in all four. The lobby command's
        // optional flag takes two coins, giving absent, false or true. The acknowledgement is
        // built through try_new, so its numbers must be acceptable: the first starts at 1, the
        // second at 0.
        const ClientControlPacket controls[] = {
            {ClientControlPacket::MapStatus{header, g.hex<Sha256Digest>(), g.hex<Sha256Digest>(),
                                            static_cast<MapStatusKind::Value>(g.below(3)),
                                            static_cast<MapStatusReason::Value>(g.below(6))}},
            {ClientControlPacket::Heartbeat{header}},
            {ClientControlPacket::LobbyCommand{
                header, g.coin() ? std::optional<bool>(g.coin()) : std::nullopt,
                g.coin() ? std::optional<ProtocolText<32>>(g.text<32>()) : std::nullopt, g.coin()}},
            {*ClientControlPacket::EliminationAck::try_new(header, 1 + g.below(INT64_MAX),
                                                           g.below(INT64_MAX))},
        };
        for (const auto& control : controls)
            EXPECT_EQ(ClientControlPacketCodec::decode(
                          ClientControlPacketCodec::encode(control)->as_bytes()),
                      control);
    }
}

}  // namespace

}  // namespace oracle_test

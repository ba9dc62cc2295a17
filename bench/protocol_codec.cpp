// Encode and decode costs of the protocol's busiest messages, and of sealing and opening one
// full official datagram.

#include <benchmark/benchmark.h>

#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_session/official_packet.h"
#include "openssl_packet_crypto.h"
#include "samples.h"

namespace {

using namespace drav_protocol;
using samples::Form;

// Sets the pattern for the codec benchmarks here: the packet is built before the timed loop, so
// the loop holds nothing but the codec call, and DoNotOptimize keeps the compiler from discarding
// a result that nobody reads.
void BM_HeartbeatEncode(benchmark::State& state) {
    const auto packet = samples::heartbeat(Form::Minimal);
    for (auto _ : state)
        benchmark::DoNotOptimize(ClientControlPacketCodec::encode(packet));
}
BENCHMARK(BM_HeartbeatEncode);

void BM_HeartbeatDecode(benchmark::State& state) {
    // Encoding happens once, ahead of the loop, so its cost stays out of the decode time.
    const auto encoded = *ClientControlPacketCodec::encode(samples::heartbeat(Form::Minimal));
    for (auto _ : state)
        benchmark::DoNotOptimize(ClientControlPacketCodec::decode(encoded.as_bytes()));
}
BENCHMARK(BM_HeartbeatDecode);

// Gives the encode and decode benchmarks the same packet, so their times can be set side by side.
// The frames are numbered 1000 to 1003 on top of the Minimal form.
InputPacket four_frames() {
    InputFrame frames[4];
    for (std::uint64_t i = 0; i < 4; ++i) {
        frames[i] = samples::input_frame(Form::Minimal, 1000 + i);
        // These overrides give each frame a set flag, a negative number and a target player, so
        // the codec has more to carry than the Minimal sample alone.
        frames[i].controls.flight.vertical_thrust = true;
        frames[i].controls.weapons.cannon_pitch.permille = -250;
        frames[i].controls.target_player = drav_gameplay::PlayerId{7};
    }
    // Each try_new result is dereferenced without a test, so the literals must stay within what
    // those types accept.
    return {*InputCommand::try_new(*ClientId::try_new("pilot-7"), frames, 990), samples::token(),
            *MessageSequence::try_new(4242)};
}

void BM_InputFourFramesEncode(benchmark::State& state) {
    const auto packet = four_frames();
    for (auto _ : state)
        benchmark::DoNotOptimize(InputPacketCodec::encode(packet));
}
BENCHMARK(BM_InputFourFramesEncode);

void BM_InputFourFramesDecode(benchmark::State& state) {
    const auto encoded = *InputPacketCodec::encode(four_frames());
    // The encoded size does not change between iterations, so it is recorded once, before timing
    // starts.
    state.counters["bytes"] = static_cast<double>(encoded.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(InputPacketCodec::decode(encoded.as_bytes()));
}
BENCHMARK(BM_InputFourFramesDecode);

void BM_ServerConfigFullEncode(benchmark::State& state) {
    // Maximal here, where the heartbeat and input benchmarks start from Minimal: this pair
    // measures the large end of the message.
    const auto config = samples::server_config(Form::Maximal);
    for (auto _ : state)
        benchmark::DoNotOptimize(ServerConfigPacketCodec::encode(config));
}
BENCHMARK(BM_ServerConfigFullEncode);

void BM_ServerConfigFullDecode(benchmark::State& state) {
    const auto encoded = *ServerConfigPacketCodec::encode(samples::server_config(Form::Maximal));
    state.counters["bytes"] = static_cast<double>(encoded.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(ServerConfigPacketCodec::decode(encoded.as_bytes()));
}
BENCHMARK(BM_ServerConfigFullDecode);

// The whole publication: encode the largest lobby, cut it and encode every chunk message.
void BM_LargestLobbyEncodeWithChunks(benchmark::State& state) {
    const auto lobby = samples::lobby_state(Form::Maximal);
    for (auto _ : state) {
        // Encoding the lobby stays inside the loop because it is part of the cost of one
        // publication, together with the chunk messages cut from it.
        const auto encoded = LobbyStateCodec::encode(lobby);
        for (std::size_t i = 0; i < encoded->chunk_count(); ++i) {
            // The first two arguments are the same for each chunk of the lobby; the index i alone
            // selects the slice.
            const auto chunk = encoded->chunk(3, 77, i);
            // Sequences start at 10 and follow the chunk index, so chunk 0 travels as 10 and chunk
            // 2 as 12.
            benchmark::DoNotOptimize(LobbySnapshotChunkPacketCodec::encode(
                {*chunk, samples::token(), *MessageSequence::try_new(10 + i)}));
        }
    }
}
BENCHMARK(BM_LargestLobbyEncodeWithChunks);

// The client's side: decode every chunk message, join the slices, decode the lobby.
void BM_LargestLobbyDecodeFromChunks(benchmark::State& state) {
    const auto encoded = *LobbyStateCodec::encode(samples::lobby_state(Form::Maximal));
    // Holds the ready-made chunk messages in index order. The join below relies on that order, as
    // it appends payloads without looking at their position.
    std::vector<EncodedSnapshotPacket> packets;
    for (std::size_t i = 0; i < encoded.chunk_count(); ++i)
        packets.push_back(*LobbySnapshotChunkPacketCodec::encode(
            {*encoded.chunk(3, 77, i), samples::token(), *MessageSequence::try_new(10 + i)}));
    // Size of the lobby document itself, not the sum of the chunk messages with their tokens and
    // sequences.
    state.counters["bytes"] = static_cast<double>(encoded.size());
    // Reused by each iteration without clearing: the decoder is given just the first length bytes,
    // so leftovers from the previous pass are not read. The payloads of one lobby must total at
    // most 8192 bytes.
    std::array<std::uint8_t, 8192> joined{};
    for (auto _ : state) {
        std::size_t length = 0;
        for (const auto& packet : packets) {
            const auto decoded = LobbySnapshotChunkPacketCodec::decode(packet.as_bytes());
            const auto payload = decoded->chunk.payload();
            // Payloads land back to back: with slices of 1000 and 500 bytes, the second starts at
            // offset 1000 and length ends at 1500.
            std::copy(payload.begin(), payload.end(), joined.begin() + length);
            length += payload.size();
        }
        benchmark::DoNotOptimize(LobbyStateCodec::decode({joined.data(), length}));
    }
}
BENCHMARK(BM_LargestLobbyDecodeFromChunks);

// The crypto provider is a template parameter, so another one can be timed with the same loop as
// long as it is default constructible and is accepted by both seal and open.
template <class Host>
void seal_open(benchmark::State& state) {
    Host host;
    std::array<std::uint8_t, 32> key{};
    key.fill(0x61);
    std::array<std::uint8_t, 1120> plaintext{};
    plaintext.fill(0x2A);
    // One binding serves both directions, since the opener has to present the same binding the
    // packet was sealed with.
    const auto binding = drav_session::PacketBinding::server_nonce(samples::nonce());
    std::uint64_t sequence = 1;
    drav_session::PacketReplayWindow window;
    for (auto _ : state) {
        const auto sealed =
            drav_session::OfficialPacketEnvelope::seal(host, key, sequence, binding, plaintext);
        benchmark::DoNotOptimize(drav_session::OfficialPacketEnvelope::open(
            host, key, binding, sealed->as_bytes(), window));
    }
    // Counts the plaintext once per iteration although the loop calls both seal and open: 1000
    // iterations report 1,120,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1120);
}

// Through OpenSSL's ChaCha20-Poly1305, as the host's service will do it.
void BM_SealOpen1120(benchmark::State& state) {
    seal_open<drav_session_test::OpenSslPacketCrypto>(state);
}
BENCHMARK(BM_SealOpen1120);

}  // namespace

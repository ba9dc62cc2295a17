#pragma once
// A LAN server over the fake transport with a hosted runtime on a generated arena, and the
// client's side of its messages through the protocol codecs.

#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/trusted_handshake_codec.h"
#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/server.h"
#include "fake_datagram_transport.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drav_lan_server_test {

using namespace drav_server::trusted_lan;
using drav_lan_test::endpoint;
using drav_protocol::MessageSequence;

inline drav_protocol::Sha256Digest digest(char c) {
    return *drav_protocol::Sha256Digest::try_new(std::string(64, c));
}

inline drav_protocol::MapOffer offer() {
    const drav_protocol::MapCompatibility compatibility{
        digest('d'),
        1,
        1,
        *drav_protocol::ProtocolText<128>::try_new("drav-compiler-1"),
        *drav_protocol::ProtocolText<128>::try_new("ruleset-1"),
        *drav_protocol::ProtocolText<128>::try_new("drav-generator-1")};
    return *drav_protocol::MapOffer::try_new(
        {digest('a'), digest('b'), 0, compatibility, 0,
         *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
         drav_protocol::MapTransferPolicy::Preinstalled, std::nullopt});
}

inline std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> view) {
    return {view.begin(), view.end()};
}

inline drav_protocol::HandshakeNonce nonce(unsigned n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032x", n);
    return *drav_protocol::HandshakeNonce::try_new(text);
}

inline drav_protocol::TrustedHandshake handshake(unsigned hn, std::uint32_t sequence = 1) {
    return {nonce(hn),
            19,
            *MessageSequence::try_new(sequence),
            *drav_protocol::ProtocolText<64>::try_new("drav-alpha-0.1.7-p18"),
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt};
}

inline std::vector<std::uint8_t> encoded(const drav_protocol::TrustedHandshake& h) {
    return bytes_of(drav_protocol::TrustedHandshakePacketCodec::encode(h)->as_bytes());
}

inline std::vector<std::uint8_t> encoded(const drav_protocol::ClientControlPacket& p) {
    return bytes_of(drav_protocol::ClientControlPacketCodec::encode(p)->as_bytes());
}

inline std::vector<std::uint8_t> encoded(const drav_protocol::InputPacket& p) {
    return bytes_of(drav_protocol::InputPacketCodec::encode(p)->as_bytes());
}

struct LanServer {
    explicit LanServer(std::uint8_t per_team = 2, bool local_peer = false)
        : runtime(drav_runtime_test::server_runtime("rift-crucible", per_team)),
          server(make(transport, per_team)) {
        if (local_peer) {
            const auto installed = server.install_rendered_local_peer(transport, "Host");
            EXPECT_TRUE(installed);
        }
    }

    static TrustedLanServerRuntime make(drav_lan_test::FakeDatagramTransport& random,
                                        std::uint8_t per_team) {
        auto policy =
            drav_server::ServerConfigurationPolicy::try_local("Dravmark LAN", per_team, offer());
        return std::move(*TrustedLanServerRuntime::try_new(random, *policy, 47070));
    }

    // The sender of client n.
    static drav_host_api::NetworkEndpoint client(unsigned n) {
        return endpoint("127.0.1." + std::to_string(n), static_cast<std::uint16_t>(50000 + n));
    }

    // The server-configs sent to `to`, decoded, in order; everything sent is consumed.
    std::vector<drav_protocol::ServerConfig> configs_to(const drav_host_api::NetworkEndpoint& to) {
        std::vector<drav_protocol::ServerConfig> out;
        for (const auto& sent : transport.take_sent()) {
            if (!(sent.destination == to)) continue;
            if (auto config = drav_protocol::ServerConfigPacketCodec::decode(sent.payload))
                out.push_back(*config);
        }
        return out;
    }

    std::vector<drav_protocol::SessionReset> resets() {
        std::vector<drav_protocol::SessionReset> out;
        for (const auto& sent : transport.take_sent())
            if (auto reset = drav_protocol::SessionResetPacketCodec::decode(sent.payload))
                out.push_back(*reset);
        return out;
    }

    // Handshake of client n straight into the handler; its session index.
    std::size_t join(unsigned n) {
        const auto handled = server.handle_handshake(host, client(n), handshake(n));
        if (!handled) ADD_FAILURE() << "handshake: " << to_string(handled.error());
        return server.sessions.size() - 1;
    }

    drav_protocol::ControlHeader header(std::size_t session, std::uint32_t sequence) const {
        return {*MessageSequence::try_new(sequence), server.sessions[session].client_id,
                server.sessions[session].session_token};
    }

    drav_protocol::ClientControlPacket map_status(
        std::size_t session, std::uint32_t sequence,
        drav_protocol::MapStatusKind kind = drav_protocol::MapStatusKind::Verified,
        drav_protocol::MapStatusReason reason = drav_protocol::MapStatusReason::None,
        char gameplay = 'a') const {
        return {drav_protocol::ClientControlPacket::MapStatus{
            header(session, sequence), digest(gameplay), digest('b'), kind, reason}};
    }

    // Joined and map-admitted; its session index.
    std::size_t admit(unsigned n) {
        const std::size_t index = join(n);
        const auto handled = server.handle_control(host, runtime, client(n), map_status(index, 2));
        if (!handled) ADD_FAILURE() << "map status: " << to_string(handled.error());
        EXPECT_TRUE(server.sessions[index].playing());
        return index;
    }

    drav_protocol::InputPacket input(std::size_t session, std::uint32_t sequence,
                                     std::initializer_list<std::uint64_t> ticks) const {
        std::vector<drav_protocol::InputFrame> frames;
        for (const auto tick : ticks)
            frames.push_back({tick, {}});
        return {
            *drav_protocol::InputCommand::try_new(server.sessions[session].client_id, frames, 0),
            server.sessions[session].session_token, *MessageSequence::try_new(sequence)};
    }

    drav_lan_test::FakeClock clock;
    drav_lan_test::FakeDatagramTransport transport;
    drav_lan_test::RecordingLogSink log;
    drav_runtime_test::RecordingPhysicsWorld physics;
    TrustedLanHost host{clock, transport, log, physics};
    drav_runtime::DravRuntime runtime;
    TrustedLanServerRuntime server;
};

}  // namespace drav_lan_server_test

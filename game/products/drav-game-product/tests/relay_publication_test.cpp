// The strategic state a hosted LAN match publishes reaches the presentation relay of a client,
// through the hosting player's own queue and through a remote session's datagrams, while the
// lobby holds the match (its tick stays behind the runtime's).

#include "drav_game_product/presentation_relay.h"

#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace relay_publication_test {

namespace {

using drav_client_network::RenderedNetworkEventKind;
using drav_game_product::debug_text;
using drav_game_product::RenderedPresentationRelay;
using drav_rendered_test::Hosted;
using PacketKind = drav_protocol::ServerReplicationPacketKind;

// One authority feeds two relays: the local one from its event queue, the far one from the
// datagrams the transport recorded. Both must end with the same kind of state.
TEST(RelayStrategicPublication, ReachesTheLocalAndARemoteRelayWhileTheLobbyHoldsTheMatch) {
    Hosted h;
    const auto authority = h.prepare(drav_rendered_test::lan_spec());
    ASSERT_TRUE(authority);
    auto& lan = authority->lan_server;
    const drav_protocol::TrustedHandshake handshake{
        *drav_protocol::HandshakeNonce::try_new(std::string(32, '7')),
        19,
        *drav_protocol::MessageSequence::try_new(1),
        *drav_protocol::ProtocolText<64>::try_new("drav-alpha-0.1.7-p18"),
        std::nullopt,
        std::nullopt,
        std::nullopt,
        lan.configuration.ship_catalogue};
    const auto remote = drav_lan_test::endpoint("127.0.1.1", 50001);
    ASSERT_TRUE(lan.handle_handshake(h.host.lan, remote, handshake));
    // The handshake has just added this session at the back. Admission and player are set by hand,
    // because no real client runs here to go through those steps.
    auto& session = lan.sessions.back();
    session.map_admission = drav_server::trusted_lan::MapAdmissionState::Admitted;
    session.player = drav_gameplay::PlayerId{1};

    auto local = std::make_unique<RenderedPresentationRelay>();
    auto far = std::make_unique<RenderedPresentationRelay>();
    std::size_t remote_chunks = 0;
    // Forty updates of a sixtieth of a second, about 0.67 s in all. Both outlets are emptied after
    // each update, so the relays receive messages in the order they were produced.
    for (int frame = 0; frame < 40; ++frame) {
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
        while (auto event = authority->pop_event()) {
            // Configurations have their own codec and entry point; whatever else the queue holds
            // must be accepted as replication.
            if (drav_game_product::hosted_entry_kind(event->kind) ==
                RenderedNetworkEventKind::Configuration) {
                const auto decoded = drav_protocol::ServerConfigPacketCodec::decode(event->bytes);
                ASSERT_TRUE(decoded.has_value());
                (void)local->accept_configuration(*decoded);
                continue;
            }
            const auto accepted = local->accept_replication(event->bytes);
            ASSERT_TRUE(accepted.has_value()) << debug_text(accepted.error());
        }
        for (const auto& sent : h.transport.take_sent()) {
            if (sent.destination != remote) continue;
            // A payload that is not a replication packet is tried as a configuration and otherwise
            // skipped, since the handshake's other traffic uses the same transport.
            if (!PacketKind::inspect(sent.payload)) {
                if (const auto decoded =
                        drav_protocol::ServerConfigPacketCodec::decode(sent.payload))
                    (void)far->accept_configuration(*decoded);
                continue;
            }
            // Counted so that the test fails plainly when no strategic chunk was sent to the
            // remote at all.
            if (PacketKind::inspect(sent.payload)->value() == PacketKind::StrategicSnapshotChunk)
                ++remote_chunks;
            const auto accepted = far->accept_replication(sent.payload);
            ASSERT_TRUE(accepted.has_value()) << debug_text(accepted.error());
        }
    }
    ASSERT_GT(remote_chunks, 0u);
    // Read after the last update. The final check adds 30 to the state's tick rather than
    // subtracting from this unsigned value: at a runtime tick of 40, the state must stand at 9 or
    // lower.
    const std::uint64_t runtime_tick = authority->runtime.clock.tick_count;
    for (const auto* relay : {local.get(), far.get()}) {
        const auto& state = relay->receiver().latest_strategic_state();
        ASSERT_TRUE(state.has_value());
        // The tick inside the state has to match the one the receiver recorded for it.
        EXPECT_EQ(state->match().tick, relay->receiver().latest_strategic_tick());
        // Admitted: the checkpoint stands on the latest state.
        ASSERT_TRUE(relay->checkpoint().has_value());
        EXPECT_EQ(relay->checkpoint()->tick, state->match().tick);
        // The lobby still holds the match, so the two clocks differ.
        EXPECT_LT(state->match().tick + 30, runtime_tick);
    }
    authority->shutdown(h.host);
}

}  // namespace

}  // namespace relay_publication_test

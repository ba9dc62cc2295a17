// The replication relay of tests and headless runs: configurations against its own window and the
// replication epoch, the routing of completed units to the interpolator, the projectile
// presentation, the effects and the feed, and the drain of the client application's queue.

#include "replication_test_relay.h"

#include "arena_loader.h"
#include "client_host_fixture.h"
#include "drav_protocol/server_config_codec.h"
#include "publication_fixture.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using drav_client_network::RenderedNetworkConfig;
using drav_client_network::SnapshotReceiveError;
using drav_client_network::WorldInterpolationPhase;
using drav_client_test::RelayConfiguration;
using drav_client_test::RelayError;
using drav_client_test::ReplicationTestRelay;
using drav_protocol::ServerConfig;
using drav_reception_fixture::Publication;
using drav_reception_fixture::PublicationWriter;
using Bytes = std::vector<std::uint8_t>;

// The bytes are copied out because the view points into the local encoded packet, which is gone
// once this returns.
Bytes encode(const ServerConfig& config) {
    const auto encoded = drav_protocol::ServerConfigPacketCodec::encode(config);
    EXPECT_TRUE(encoded.has_value());
    const auto view = encoded->as_bytes();
    return {view.begin(), view.end()};
}

// The publications' configuration with other fields changed.
template <class Change>
ServerConfig config_with(Change change) {
    // Each call starts from a fresh copy of the fixture's fields, so changes made for one
    // configuration do not leak into the next. The changed fields go back through try_new, so a
    // change must leave a combination that it accepts.
    auto fields = drav_reception_fixture::publication_config().fields();
    change(fields);
    auto config = ServerConfig::try_new(fields);
    EXPECT_TRUE(config.has_value());
    return *config;
}

// Configurations made here differ in their sequence alone, so they share one session and one
// replication epoch. Accepting 1 and then 3 therefore gives NewEpoch and then Stored.
ServerConfig config_at(std::uint32_t sequence) {
    return config_with([&](ServerConfig::Fields& f) {
        f.sequence = *drav_protocol::MessageSequence::try_new(sequence);
    });
}

// A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
void accept_all(ReplicationTestRelay& relay, const Publication& publication) {
    for (const auto& message : publication.messages) {
        const auto r = relay.accept_replication(message);
        ASSERT_TRUE(r.has_value()) << r.error();
    }
}

// The busy elimination frame's lines, renumbered as the writer numbers its publications.
std::vector<std::uint64_t> expected_sequences(std::size_t publications) {
    // The writer moves the numbers up by 4 for each publication, so the third one (p = 2) holds
    // the sample's numbers plus 8. The order is publication by publication, which is also the
    // order in which the relay records what it fed.
    const auto busy = drav_protocol::samples::busy_elimination_frame();
    std::vector<std::uint64_t> out;
    for (std::size_t p = 0; p < publications; ++p)
        for (std::size_t i = 0; i < busy.count(); ++i)
            out.push_back(busy.events()[i].sequence() + 4 * p);
    return out;
}

TEST(ReplicationTestRelay, PublishedTicksReachTheInterpolatorTheProjectilesTheEffectsAndTheFeed) {
    ReplicationTestRelay relay;
    // A relay holding no configuration treats the first one as a new epoch, which brings its epoch
    // number to 1. Replication has to come after this, as it is refused until a configuration is
    // stored.
    ASSERT_EQ(relay.accept_configuration(encode(config_at(1))), RelayConfiguration::NewEpoch);
    EXPECT_EQ(relay.replication_epoch(), 1u);

    PublicationWriter writer;
    for (std::uint64_t tick = 100; tick < 108; ++tick)
        accept_all(relay, writer.at(tick));
    // Frames are counted when a whole world has been assembled, not per message, so eight ticks
    // give eight however many messages each publication is split into.
    EXPECT_EQ(relay.counters().world_frames_offered, 8u);
    EXPECT_EQ(relay.counters().world_frames_refused, 0u);
    EXPECT_EQ(relay.interpolator().count(), 8u);
    EXPECT_EQ(relay.counters().projectile_snapshots, 8u);
    ASSERT_TRUE(relay.receiver().latest_world_frame().has_value());
    EXPECT_EQ(relay.receiver().latest_world_frame()->server_tick(), 107u);

    // Every elimination once, in sequence order, as its feed line.
    EXPECT_EQ(relay.fed_eliminations(), expected_sequences(8));
    const auto lines = relay.take_feed_lines();
    // Eight publications with 4 eliminations each give 32 lines, provided no line is fed twice.
    ASSERT_EQ(lines.size(), 32u);
    const auto busy = drav_protocol::samples::busy_elimination_frame();
    // The first publication keeps the sample's own numbering, since its shift is 4 * 0, so its
    // lines can be compared with lines formatted straight from the sample.
    for (std::size_t i = 0; i < busy.count(); ++i)
        EXPECT_EQ(lines[i], drav_client_network::elimination_feed_line(busy.events()[i]).as_str());
    // Taking the lines moves them out, so a second take finds nothing until more eliminations
    // arrive.
    EXPECT_TRUE(relay.take_feed_lines().empty());

    // Launch effects carry the relay's replication epoch.
    const auto effects = relay.take_effects();
    ASSERT_FALSE(effects.empty());
    EXPECT_LE(effects.size(), 64u);
    // The count shows that the epoch check in the loop really ran; without it, a list holding only
    // other kinds of effect would pass unnoticed.
    std::size_t launches = 0;
    for (const auto& effect : effects) {
        if (const auto* plasma =
                std::get_if<drav_client_network::event_presentation::PlasmaLaunch>(&effect)) {
            EXPECT_EQ(plasma->launch.presentation_epoch, 1u);
            ++launches;
        }
    }
    EXPECT_GT(launches, 0u);

    // Sampling plays the buffered frames: 24 ships once the clock runs.
    bool running = false;
    // The interpolator needs some playing time before it runs, so sampling is repeated for up to
    // 30 frames of 1/60 s, half a second in all. The loop ends at the first running frame, and the
    // ship count is checked on that frame only.
    for (int frame = 0; frame < 30 && !running; ++frame) {
        const auto world = relay.sample(1.0f / 60.0f);
        running = relay.interpolator().phase() == WorldInterpolationPhase::Running;
        if (running) {
            EXPECT_EQ(world.count, 24u);
        }
    }
    EXPECT_TRUE(running);
}

TEST(ReplicationTestRelay, ReplicationBeforeAnyConfigurationIsRefused) {
    ReplicationTestRelay relay;
    PublicationWriter writer;
    // One message is enough here: the relay checks for a configuration before it passes anything
    // to the receiver, which is why the assembler below must still be without a frame.
    const auto r = relay.accept_replication(writer.at(100).messages.front());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, RelayError::Kind::MissingConfiguration);
    EXPECT_FALSE(relay.receiver().world_assembler().latest_frame().has_value());
}

TEST(ReplicationTestRelay, AConfigurationThatDoesNotDecodeIsAProtocolError) {
    ReplicationTestRelay relay;
    Bytes bytes = encode(config_at(1));
    // Half of a valid packet stands for a damaged one. Decoding comes first in the relay, so the
    // failure leaves no configuration behind.
    bytes.resize(bytes.size() / 2);
    const auto r = relay.accept_configuration(bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, RelayError::Kind::Protocol);
    EXPECT_FALSE(relay.configuration().has_value());
}

TEST(ReplicationTestRelay, OldAndRepeatedConfigurationsOfTheSessionAreDropped) {
    ReplicationTestRelay relay;
    ASSERT_EQ(relay.accept_configuration(encode(config_at(1))), RelayConfiguration::NewEpoch);
    EXPECT_EQ(relay.accept_configuration(encode(config_at(1))), RelayConfiguration::Dropped);
    EXPECT_EQ(relay.accept_configuration(encode(config_at(3))), RelayConfiguration::Stored);
    // Sequence 2 has not been seen before, yet it is dropped because it is older than the stored
    // 3. The repeated 1 above fails the same comparison, as equal is not newer, and together they
    // make the two dropped configurations counted below.
    EXPECT_EQ(relay.accept_configuration(encode(config_at(2))), RelayConfiguration::Dropped);
    EXPECT_EQ(relay.configuration()->fields().sequence.value(), 3u);
    EXPECT_EQ(relay.counters().dropped_configurations, 2u);
    EXPECT_EQ(relay.replication_epoch(), 1u);
}

TEST(ReplicationTestRelay, OnlyAConfigurationOfAnotherEpochResetsWhatIsPresented) {
    ReplicationTestRelay relay;
    ASSERT_TRUE(relay.accept_configuration(encode(config_at(1))));
    PublicationWriter writer;
    // Three ticks give the interpolator, the receiver, the feed and the effects something to lose,
    // so that the reset further down can be told from a relay that was empty all along.
    for (std::uint64_t tick = 100; tick < 103; ++tick)
        accept_all(relay, writer.at(tick));
    ASSERT_EQ(relay.interpolator().count(), 3u);

    // Same epoch: a later configuration of the session is stored and nothing is reset.
    const auto later = config_with([](ServerConfig::Fields& f) {
        // The number has to be newer than the stored 1, or the configuration would be dropped
        // before its epoch is looked at. The changed player assignment does not separate
        // replication epochs, so the result is Stored.
        f.sequence = *drav_protocol::MessageSequence::try_new(200);
        f.assigned_player = 4;
    });
    ASSERT_EQ(relay.accept_configuration(encode(later)), RelayConfiguration::Stored);
    EXPECT_EQ(relay.interpolator().count(), 3u);
    EXPECT_EQ(relay.replication_epoch(), 1u);

    // Another elimination epoch starts a new replication epoch.
    const auto next_epoch = config_with([](ServerConfig::Fields& f) {
        // The session is unchanged, so 201 must be newer than the stored 200 to get past the drop.
        // The change of elimination epoch alone then makes this a new replication epoch.
        f.sequence = *drav_protocol::MessageSequence::try_new(201);
        f.elimination_epoch = 4;
        f.elimination_cursor = 0;
    });
    ASSERT_EQ(relay.accept_configuration(encode(next_epoch)), RelayConfiguration::NewEpoch);
    EXPECT_EQ(relay.replication_epoch(), 2u);
    EXPECT_EQ(relay.interpolator().count(), 0u);
    EXPECT_EQ(relay.interpolator().phase(), WorldInterpolationPhase::Empty);
    EXPECT_FALSE(relay.receiver().latest_world_frame().has_value());
    EXPECT_FALSE(relay.receiver().latest_projectile_snapshot().has_value());
    // Slots are checked one by one, and the first one still filled ends the test with its index in
    // the message.
    for (std::size_t slot = 0;
         slot < drav_client_network::projectile_presentation::kProjectileSlots; ++slot)
        ASSERT_FALSE(relay.projectiles().slot(slot).has_value()) << slot;
    // Nothing took the lines or effects of the three ticks, so they are empty here only because
    // the epoch change cleared them.
    EXPECT_TRUE(relay.take_feed_lines().empty());
    EXPECT_TRUE(relay.take_effects().empty());
    // Everything numbered up to the configuration is behind the window now.
    EXPECT_EQ(relay.window().highest(), 201u);
    // With all 64 bits set, no number covered by the mask still counts as unseen, so a late
    // message from the old epoch cannot slip in.
    EXPECT_EQ(relay.window().seen(), ~std::uint64_t{0});
}

TEST(ReplicationTestRelay, AnotherSessionsMessagesAreRefusedAndRepeatsIgnored) {
    ReplicationTestRelay relay;
    ASSERT_TRUE(relay.accept_configuration(encode(config_at(1))));
    PublicationWriter writer;
    const auto publication = writer.at(100);
    // Both calls succeed, because the relay reports a repeated sequence as success and only counts
    // it. The counters tell the two apart: one message taken, one rejected.
    ASSERT_TRUE(relay.accept_replication(publication.messages[0]));
    ASSERT_TRUE(relay.accept_replication(publication.messages[0]));  // a repeat
    EXPECT_EQ(relay.counters().rejected_sequences, 1u);
    EXPECT_EQ(relay.counters().replication, 1u);

    const auto other = config_with([](ServerConfig::Fields& f) {
        // The other token makes this another session, so its sequence is not compared with the
        // stored one and the window starts again.
        f.sequence = *drav_protocol::MessageSequence::try_new(2);
        f.session_token = *drav_protocol::SessionToken::try_new("0123456789abcdef0123456789abcdef");
    });
    ASSERT_EQ(relay.accept_configuration(encode(other)), RelayConfiguration::NewEpoch);
    // This message was not sent before, so it is no repeat. It still carries the first session's
    // token while the relay now holds the other one, and such a mismatch comes back as an error
    // instead of being ignored.
    const auto r = relay.accept_replication(publication.messages[1]);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(
        r.error(),
        (RelayError{RelayError::Kind::Snapshot,
                    SnapshotReceiveError::of(SnapshotReceiveError::Kind::SessionTokenMismatch)}));
}

TEST(ReplicationTestRelay, HostedEntriesAreSortedByTheKindsLowestBit) {
    ReplicationTestRelay relay;
    PublicationWriter writer;
    const auto publication = writer.at(100);
    const Bytes config = encode(config_at(1));
    // An odd kind is replication, refused without a configuration; an even kind configures.
    const auto early = relay.accept_hosted_entry(3, config);
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error().kind, RelayError::Kind::MissingConfiguration);
    ASSERT_TRUE(relay.accept_hosted_entry(2, config));
    EXPECT_TRUE(relay.configuration().has_value());
    for (const auto& message : publication.messages)
        ASSERT_TRUE(relay.accept_hosted_entry(1, message));
    EXPECT_EQ(relay.counters().world_frames_offered, 1u);
    // An even kind holding replication bytes does not decode as a configuration.
    const auto wrong = relay.accept_hosted_entry(0, publication.messages[0]);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind, RelayError::Kind::Protocol);
}

// ---------------------------------------------------------------------------------------------
// The client application's queue, filled by its LAN client from scripted datagrams.

TEST(ReplicationTestRelay, DrainsTheClientApplicationsQueueIntoTheMapAndTheRelay) {
    drav_client_test::ClientHost h(true);
    auto& host = *h;
    auto& transport = h.transport;
    const auto server = drav_lan_test::endpoint("127.0.0.1", 47070);
    transport.confirm_peer(server, server);

    drav_client::ClientApplication app;
    ASSERT_TRUE(app.initialize(host));
    ASSERT_TRUE(app.configure_rendered_network(
        host,
        RenderedNetworkConfig::trusted(server, *RenderedNetworkConfig::PlayerName::try_new("p"))));
    ASSERT_TRUE(app.update(host, 1.0, 1.0f / 60.0f));  // the handshake

    // std::get throws if the network is in another state, so this also requires that the update
    // above left a trusted client in place.
    const auto& client = *std::get<std::unique_ptr<drav_client_network::TrustedRenderedClient>>(
        app.network().state());
    const auto offer = drav_client_test::preinstalled_offer();
    // The handshake nonce and the active ship's identity are known only once the application is
    // running, so this configuration cannot be built before the first update.
    const auto config = config_with([&](ServerConfig::Fields& f) {
        f.handshake_nonce = client.handshake_nonce();
        f.ship_catalogue = drav_protocol::ShipCatalogueIdentity::from_artifacts(
            app.active_ship()->artifact_identity());
        f.map_offer = offer;
    });
    // The configuration is queued ahead of the publication because the relay refuses replication
    // until it has one.
    transport.queue_datagram(server, encode(config));
    PublicationWriter writer;
    const auto publication = writer.at(100);
    for (const auto& message : publication.messages)
        transport.queue_datagram(server, message);
    // One frame later, the application reads the scripted datagrams and turns them into the events
    // that the relay drains below.
    ASSERT_TRUE(app.update(host, 1.0 + 1.0 / 60.0, 1.0f / 60.0f));

    ReplicationTestRelay relay;
    const auto drained = relay.drain_client_queue(app, host, "127.0.0.1", 1.0);
    ASSERT_TRUE(drained.has_value()) << drained.error();
    EXPECT_EQ(drained->configurations, 1u);
    // The drain counts every replication event that did not fail, including repeats, so this
    // equals the number of messages sent and not the number of completed units.
    EXPECT_EQ(drained->replication, publication.messages.size());
    EXPECT_FALSE(app.pop_rendered_network_event().has_value());
    // The configuration went to the map admission as well as to the relay.
    ASSERT_TRUE(app.map_control_status().offer.has_value());
    EXPECT_EQ(*app.map_control_status().offer, offer);
    EXPECT_EQ(relay.configuration(), config);
    EXPECT_EQ(relay.counters().world_frames_offered, 1u);
    EXPECT_EQ(relay.counters().projectile_snapshots, 1u);
    EXPECT_EQ(relay.fed_eliminations(), expected_sequences(1));
}

// ---------------------------------------------------------------------------------------------
// The hosted server's own queue: what the hosting player's client is published.

TEST(ReplicationTestRelay, DrainsTheHostedServersQueueIntoPresentedFrames) {
    drav_client_test::ClientHost h(true);
    // The path must match the spec's arena_locator below, which names the arena to prepare.
    h.fake.resources.files[{12, "arenas/iron-meridian"}] =
        drav_runtime_test::generated_arena_bytes("iron-meridian");
    auto& host = *h;

    drav_server::rendered::RenderedServerSpec spec;
    spec.player_name = "host";
    spec.server_name = "Hosted";
    spec.arena_locator = "arenas/iron-meridian";
    spec.players_per_team = 3;
    auto authority = drav_server::rendered::RenderedServerAuthority::prepare(host, spec);
    ASSERT_TRUE(authority.has_value()) << drav_server::rendered::to_string(authority.error());

    // The authority published the hosting player's configuration when it was prepared.
    ReplicationTestRelay relay;
    auto drained = relay.drain_hosted_queue(**authority);
    ASSERT_TRUE(drained.has_value()) << drained.error();
    EXPECT_EQ(drained->configurations, 1u);
    EXPECT_EQ(drained->replication, 0u);
    ASSERT_TRUE(relay.configuration().has_value());
    // The client id shows that this is the configuration meant for the host's own local client.
    EXPECT_EQ(relay.configuration()->fields().client_id.as_str(),
              drav_server::rendered::kLocalClientId);
    EXPECT_EQ((*authority)->event_queue().size(), 0u);

    // Entries pushed through the queue's own kinds: a configuration of another session, then its
    // publication.
    const auto config = drav_reception_fixture::publication_config();
    // The push order matters: the publication belongs to this session and would be refused under
    // the hosting player's configuration.
    ASSERT_TRUE((*authority)->push(drav_server::rendered::kConfigurationEvent, encode(config)));
    PublicationWriter writer;
    const auto publication = writer.at(100);
    for (const auto& message : publication.messages)
        ASSERT_TRUE((*authority)->push(drav_server::rendered::kReplicationEvent, message));
    // Each drain starts its tally from zero, so configurations is 1 again here and not 2. The
    // relay's own counters and epoch carry on across drains.
    drained = relay.drain_hosted_queue(**authority);
    ASSERT_TRUE(drained.has_value()) << drained.error();
    EXPECT_EQ(drained->configurations, 1u);
    EXPECT_EQ(drained->replication, publication.messages.size());
    EXPECT_EQ((*authority)->event_queue().size(), 0u);
    // The hosting player's configuration began epoch 1, and the pushed one from another session
    // began epoch 2.
    EXPECT_EQ(relay.replication_epoch(), 2u);
    EXPECT_EQ(relay.configuration(), config);
    EXPECT_EQ(relay.counters().world_frames_offered, 1u);
    EXPECT_EQ(relay.fed_eliminations(), expected_sequences(1));
    (*authority)->shutdown(host);
}

}  // namespace

// The presentation relay fed whole publications: configurations against its own window and the
// replication epoch, the routing of completed units to the interpolator, the projectile
// presentation, the effect and elimination queues and the strategic checkpoint, the hosted
// queue's entries sorted by their kind, and the client application's queue filled from scripted
// datagrams.

#include "drav_game_product/presentation_relay.h"

#include "arena_loader.h"
#include "client_host_fixture.h"
#include "drav_client/client_application.h"
#include "drav_client_network/event_presentation.h"
#include "drav_client_network/network_config.h"
#include "drav_client_network/trusted_client.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_server/rendered/authority.h"
#include "publication_fixture.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace relay_intake_test {

namespace {

using drav_client_network::RenderedNetworkConfig;
using drav_client_network::RenderedNetworkEventKind;
using drav_client_network::WorldInterpolationPhase;
using drav_game_product::debug_text;
using drav_game_product::hosted_entry_kind;
using drav_game_product::PresentationRelayError;
using drav_game_product::RelayConfigurationOutcome;
using drav_game_product::RenderedPresentationRelay;
using drav_game_product::world_presentation::EffectRequestKind;
using drav_protocol::ServerConfig;
using drav_reception_fixture::Publication;
using drav_reception_fixture::PublicationWriter;
using Bytes = std::vector<std::uint8_t>;

// Publication ticks after the strategic state's own (its ships' flare and launch ticks stay
// behind them).
constexpr std::uint64_t kTick = 6000;

Bytes encode(const ServerConfig& config) {
    const auto encoded = drav_protocol::ServerConfigPacketCodec::encode(config);
    EXPECT_TRUE(encoded.has_value());
    const auto view = encoded->as_bytes();
    return {view.begin(), view.end()};
}

// The strategic state a late hosted bot match published; the publications carry it.
drav_protocol::StrategicState late_match_state() {
    std::FILE* file = std::fopen(DRAV_LATE_MATCH_STATE, "rb");
    if (file == nullptr) std::abort();
    std::vector<std::uint8_t> bytes(8192);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    auto state = drav_protocol::StrategicStateCodec::decode(bytes);
    if (!state) std::abort();
    return std::move(*state);
}

PublicationWriter writer() {
    return PublicationWriter(late_match_state());
}

// The publications' configuration, offering the arena of their strategic state, with other fields
// changed.
template <class Change>
ServerConfig config_with(Change change) {
    auto fields = drav_reception_fixture::publication_config().fields();
    auto offer = drav_protocol::samples::full_offer().fields();
    offer.gameplay = late_match_state().match().arena_gameplay;
    offer.transfer_policy = drav_protocol::MapTransferPolicy::Preinstalled;
    offer.package_bytes = 0;
    offer.content_port = 0;
    offer.package_digest.reset();
    fields.map_offer = *drav_protocol::MapOffer::try_new(offer);
    change(fields);
    auto config = ServerConfig::try_new(fields);
    EXPECT_TRUE(config.has_value());
    return *config;
}

ServerConfig config_at(std::uint32_t sequence) {
    return config_with([&](ServerConfig::Fields& f) {
        f.sequence = *drav_protocol::MessageSequence::try_new(sequence);
    });
}

void accept_all(RenderedPresentationRelay& relay, const Publication& publication) {
    for (const auto& message : publication.messages) {
        const auto r = relay.accept_replication(message);
        ASSERT_TRUE(r.has_value()) << debug_text(r.error());
    }
}

// The busy elimination frame's events, renumbered as the writer numbers its publications.
std::vector<std::uint64_t> expected_sequences(std::size_t publications) {
    const auto busy = drav_protocol::samples::busy_elimination_frame();
    std::vector<std::uint64_t> out;
    for (std::size_t p = 0; p < publications; ++p)
        for (std::size_t i = 0; i < busy.count(); ++i)
            out.push_back(busy.events()[i].sequence() + 4 * p);
    return out;
}

std::vector<std::uint64_t> sequences(const drav_game_product::EliminationQueue& queue) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < queue.size(); ++i)
        out.push_back(queue[i].sequence());
    return out;
}

TEST(RelayPublications, PublishedTicksReachTheInterpolatorProjectilesEffectsFeedAndCheckpoint) {
    RenderedPresentationRelay relay;
    ASSERT_EQ(relay.accept_configuration(config_at(1)), RelayConfigurationOutcome::NewEpoch);
    EXPECT_EQ(relay.replication_epoch(), 1u);

    PublicationWriter w = writer();
    for (std::uint64_t tick = kTick; tick < kTick + 8; ++tick)
        accept_all(relay, w.at(tick));
    EXPECT_EQ(relay.interpolator().count(), 8u);
    ASSERT_TRUE(relay.receiver().latest_world_frame().has_value());
    EXPECT_EQ(relay.receiver().latest_world_frame()->server_tick(), kTick + 7);
    // The latest complete projectile frame, all 196 records, front-compacted.
    EXPECT_EQ(relay.retained_projectiles().size(), 196u);
    std::size_t presented = 0;
    for (std::size_t slot = 0;
         slot < drav_client_network::projectile_presentation::kProjectileSlots; ++slot)
        presented += relay.projectile_presentation().slot(slot).has_value();
    EXPECT_GT(presented, 0u);
    // The strategic state of every publication was admitted: the checkpoint stands on the last.
    ASSERT_TRUE(relay.checkpoint().has_value());
    EXPECT_EQ(relay.checkpoint()->tick, kTick + 7);
    EXPECT_EQ(relay.checkpoint()->epoch, 1u);

    // Every elimination once, in sequence order, in both queues; the feed lines are the events'.
    EXPECT_EQ(sequences(relay.elimination_feed()), expected_sequences(8));
    EXPECT_EQ(sequences(relay.elimination_effects()), expected_sequences(8));
    const auto busy = drav_protocol::samples::busy_elimination_frame();
    for (std::size_t i = 0; i < busy.count(); ++i)
        EXPECT_EQ(drav_client_network::elimination_feed_line(relay.elimination_feed()[i]).as_str(),
                  drav_client_network::elimination_feed_line(busy.events()[i]).as_str());

    // Launch effects carry the relay's replication epoch and are queued unrebased.
    auto& effects = relay.presentation_effects();
    ASSERT_FALSE(effects.empty());
    EXPECT_LE(effects.size(), 256u);
    std::size_t launches = 0;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (effects[i].request.kind != EffectRequestKind::PlasmaLaunch) continue;
        EXPECT_EQ(effects[i].request.replication_epoch, 1u);
        EXPECT_FALSE(effects[i].rebased);
        ++launches;
    }
    EXPECT_GT(launches, 0u);

    // Sampling plays the buffered frames: 24 ships once the clock runs.
    bool running = false;
    double time = 10.0;
    for (int frame = 0; frame < 30 && !running; ++frame) {
        time += 1.0 / 60.0;
        ASSERT_TRUE(relay.sample_world(nullptr, time, 1.0f / 60.0f, false, false).has_value());
        running = relay.interpolator().phase() == WorldInterpolationPhase::Running;
        if (running) {
            ASSERT_TRUE(relay.sampled_world().has_value());
            EXPECT_EQ(relay.sampled_world()->count, 24u);
        }
    }
    EXPECT_TRUE(running);
}

TEST(RelayPublications, ANewerConfigurationIsStoredAndAnOlderOneBetweenIsDropped) {
    RenderedPresentationRelay relay;
    ASSERT_EQ(relay.accept_configuration(config_at(1)), RelayConfigurationOutcome::NewEpoch);
    EXPECT_EQ(relay.accept_configuration(config_at(3)), RelayConfigurationOutcome::Stored);
    EXPECT_EQ(relay.accept_configuration(config_at(2)), RelayConfigurationOutcome::Dropped);
    EXPECT_EQ(relay.configuration()->fields().sequence.value(), 3u);
    EXPECT_EQ(relay.replication_epoch(), 1u);
}

TEST(RelayPublications, OnlyAConfigurationOfAnotherEpochResetsWhatIsPresented) {
    RenderedPresentationRelay relay;
    ASSERT_EQ(relay.accept_configuration(config_at(1)), RelayConfigurationOutcome::NewEpoch);
    PublicationWriter w = writer();
    for (std::uint64_t tick = kTick; tick < kTick + 3; ++tick)
        accept_all(relay, w.at(tick));
    ASSERT_EQ(relay.interpolator().count(), 3u);

    // Same epoch: a later configuration of the session is stored and nothing is reset.
    const auto later = config_with([](ServerConfig::Fields& f) {
        f.sequence = *drav_protocol::MessageSequence::try_new(200);
    });
    ASSERT_EQ(relay.accept_configuration(later), RelayConfigurationOutcome::Stored);
    EXPECT_EQ(relay.interpolator().count(), 3u);
    EXPECT_EQ(relay.replication_epoch(), 1u);
    EXPECT_TRUE(relay.checkpoint().has_value());

    // Another elimination epoch starts a new replication epoch.
    const auto next_epoch = config_with([](ServerConfig::Fields& f) {
        f.sequence = *drav_protocol::MessageSequence::try_new(201);
        f.elimination_epoch = 4;
        f.elimination_cursor = 0;
    });
    ASSERT_EQ(relay.accept_configuration(next_epoch), RelayConfigurationOutcome::NewEpoch);
    EXPECT_EQ(relay.replication_epoch(), 2u);
    EXPECT_EQ(relay.interpolator().count(), 0u);
    EXPECT_EQ(relay.interpolator().phase(), WorldInterpolationPhase::Empty);
    EXPECT_FALSE(relay.receiver().latest_world_frame().has_value());
    EXPECT_FALSE(relay.receiver().latest_projectile_snapshot().has_value());
    for (std::size_t slot = 0;
         slot < drav_client_network::projectile_presentation::kProjectileSlots; ++slot)
        ASSERT_FALSE(relay.projectile_presentation().slot(slot).has_value()) << slot;
    EXPECT_TRUE(relay.elimination_feed().empty());
    EXPECT_TRUE(relay.presentation_effects().empty());
    EXPECT_FALSE(relay.checkpoint().has_value());
    // Everything numbered up to the configuration is behind the window now.
    EXPECT_EQ(relay.window().highest(), 201u);
    EXPECT_EQ(relay.window().seen(), ~std::uint64_t{0});
}

TEST(RelayPublications, AnotherSessionsMessagesAreRefusedAndRepeatsIgnored) {
    RenderedPresentationRelay relay;
    ASSERT_EQ(relay.accept_configuration(config_at(1)), RelayConfigurationOutcome::NewEpoch);
    PublicationWriter w = writer();
    const auto publication = w.at(kTick);
    ASSERT_TRUE(relay.accept_replication(publication.messages[0]));
    const auto highest = relay.window().highest();
    ASSERT_TRUE(relay.accept_replication(publication.messages[0]));  // a repeat, silently
    EXPECT_EQ(relay.window().highest(), highest);

    const auto other = config_with([](ServerConfig::Fields& f) {
        f.sequence = *drav_protocol::MessageSequence::try_new(2);
        f.session_token = *drav_protocol::SessionToken::try_new("0123456789abcdef0123456789abcdef");
    });
    ASSERT_EQ(relay.accept_configuration(other), RelayConfigurationOutcome::NewEpoch);
    const auto r = relay.accept_replication(publication.messages[1]);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_text(r.error()), "Snapshot(SessionTokenMismatch)");
}

// One entry of the hosted queue handed to the relay by its kind byte, as the pump hands it: a
// configuration decoded first, replication decoded by the relay.
std::expected<void, PresentationRelayError> accept_hosted(RenderedPresentationRelay& relay,
                                                          std::uint8_t kind, const Bytes& bytes) {
    if (hosted_entry_kind(kind) == RenderedNetworkEventKind::Configuration) {
        const auto decoded = drav_protocol::ServerConfigPacketCodec::decode(bytes);
        if (!decoded)
            return std::unexpected(
                PresentationRelayError::of(PresentationRelayError::Kind::Protocol));
        (void)relay.accept_configuration(*decoded);
        return {};
    }
    return relay.accept_replication(bytes);
}

TEST(RelayPublications, HostedEntriesAreSortedByTheKindsLowestBit) {
    EXPECT_EQ(hosted_entry_kind(drav_server::rendered::kConfigurationEvent),
              RenderedNetworkEventKind::Configuration);
    EXPECT_EQ(hosted_entry_kind(drav_server::rendered::kReplicationEvent),
              RenderedNetworkEventKind::Replication);
    RenderedPresentationRelay relay;
    PublicationWriter w = writer();
    const auto publication = w.at(kTick);
    const Bytes config = encode(config_at(1));
    // An odd kind is replication, refused without a configuration; an even kind configures.
    const auto early = accept_hosted(relay, 3, config);
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error().kind, PresentationRelayError::Kind::MissingConfiguration);
    ASSERT_TRUE(accept_hosted(relay, 2, config));
    EXPECT_TRUE(relay.configuration().has_value());
    for (const auto& message : publication.messages)
        ASSERT_TRUE(accept_hosted(relay, 1, message));
    EXPECT_EQ(relay.interpolator().count(), 1u);
    // An even kind holding replication bytes does not decode as a configuration.
    const auto wrong = accept_hosted(relay, 0, publication.messages[0]);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind, PresentationRelayError::Kind::Protocol);
}

// ---------------------------------------------------------------------------------------------
// The client application's queue, filled by its LAN client from scripted datagrams.

TEST(RelayPublications, TheClientApplicationsQueueReachesTheMapAdmissionAndTheRelay) {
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

    const auto& client = *std::get<std::unique_ptr<drav_client_network::TrustedRenderedClient>>(
        app.network().state());
    const auto offer = drav_client_test::preinstalled_offer();
    const auto config = config_with([&](ServerConfig::Fields& f) {
        f.handshake_nonce = client.handshake_nonce();
        f.ship_catalogue = drav_protocol::ShipCatalogueIdentity::from_artifacts(
            app.active_ship()->artifact_identity());
        f.map_offer = offer;
    });
    transport.queue_datagram(server, encode(config));
    PublicationWriter w = writer();
    const auto publication = w.at(kTick);
    for (const auto& message : publication.messages)
        transport.queue_datagram(server, message);
    ASSERT_TRUE(app.update(host, 1.0 + 1.0 / 60.0, 1.0f / 60.0f));

    // The queue in the pump's order: a configuration to the map admission, then to the relay;
    // replication to the relay, each as the LAN client decoded it (the same value its bytes
    // decode to), the strategic slices with what the client's assembler made of them and the
    // document it decoded. The strategic state names another arena than this offer's, so its
    // admission alone is refused.
    RenderedPresentationRelay relay;
    std::size_t configurations = 0, replication = 0, documents = 0;
    std::vector<std::string> refused;
    while (auto event = app.pop_rendered_network_event()) {
        const std::span<const std::uint8_t> bytes(event->bytes.data(), event->bytes.size());
        if (event->kind == RenderedNetworkEventKind::Configuration) {
            const auto* decoded = event->configuration();
            ASSERT_NE(decoded, nullptr);
            const auto again = drav_protocol::ServerConfigPacketCodec::decode(bytes);
            ASSERT_TRUE(again.has_value());
            EXPECT_TRUE(*again == *decoded);
            (void)app.accept_server_configuration(host, *decoded, "127.0.0.1", 1.0);
            EXPECT_EQ(relay.accept_configuration(*decoded), RelayConfigurationOutcome::NewEpoch);
            ++configurations;
            continue;
        }
        ++replication;
        const auto* message = event->replication();
        ASSERT_NE(message, nullptr);
        const auto again = drav_protocol::decode_server_replication(bytes);
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(*again == *message);
        const auto assembled = event->assembled_chunk();
        EXPECT_EQ(assembled.has_value(),
                  std::holds_alternative<drav_protocol::StrategicSnapshotChunkPacket>(*message) ||
                      std::holds_alternative<drav_protocol::LobbySnapshotChunkPacket>(*message));
        if (assembled && assembled->strategic) ++documents;
        const auto accepted = assembled ? relay.accept_replication(*message, *assembled)
                                        : relay.accept_replication(*message);
        if (!accepted) refused.push_back(debug_text(accepted.error()));
    }
    // One strategic document, assembled and decoded by the client and taken by the relay as it
    // was: the relay's own assembler saw no slice.
    EXPECT_EQ(documents, 1u);
    ASSERT_TRUE(relay.receiver().latest_strategic_state().has_value());
    EXPECT_EQ(relay.receiver().latest_strategic_tick(), kTick);
    EXPECT_FALSE(relay.receiver().strategic_assembler().last_key().has_value());
    EXPECT_EQ(configurations, 1u);
    EXPECT_EQ(replication, publication.messages.size());
    EXPECT_EQ(refused, std::vector<std::string>{"Strategic(Identity)"});
    // The configuration went to the map admission as well as to the relay.
    ASSERT_TRUE(app.map_control_status().offer.has_value());
    EXPECT_EQ(*app.map_control_status().offer, offer);
    EXPECT_EQ(relay.configuration(), config);
    EXPECT_EQ(relay.interpolator().count(), 1u);
    EXPECT_EQ(relay.retained_projectiles().size(), 196u);
    EXPECT_EQ(sequences(relay.elimination_feed()), expected_sequences(1));
    EXPECT_FALSE(relay.checkpoint().has_value());
}

// ---------------------------------------------------------------------------------------------
// The hosted server's own queue: what the hosting player's client is published.

TEST(RelayPublications, TheHostedServersQueueReachesTheRelay) {
    drav_client_test::ClientHost h(true);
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
    RenderedPresentationRelay relay;
    const auto drain = [&] {
        std::size_t count = 0;
        while (auto event = (*authority)->pop_event()) {
            const auto accepted = accept_hosted(relay, event->kind, event->bytes);
            EXPECT_TRUE(accepted.has_value()) << debug_text(accepted.error());
            ++count;
        }
        return count;
    };
    EXPECT_EQ(drain(), 1u);
    ASSERT_TRUE(relay.configuration().has_value());
    EXPECT_EQ(relay.configuration()->fields().client_id.as_str(),
              drav_server::rendered::kLocalClientId);
    EXPECT_EQ(relay.replication_epoch(), 1u);

    // Entries pushed through the queue's own kinds: a configuration of another session, then its
    // publication.
    const auto config = config_at(1);
    ASSERT_TRUE((*authority)->push(drav_server::rendered::kConfigurationEvent, encode(config)));
    PublicationWriter w = writer();
    const auto publication = w.at(kTick);
    for (const auto& message : publication.messages)
        ASSERT_TRUE((*authority)->push(drav_server::rendered::kReplicationEvent, message));
    EXPECT_EQ(drain(), 1u + publication.messages.size());
    EXPECT_EQ((*authority)->event_queue().size(), 0u);
    EXPECT_EQ(relay.replication_epoch(), 2u);
    EXPECT_EQ(relay.configuration(), config);
    EXPECT_EQ(relay.interpolator().count(), 1u);
    EXPECT_EQ(sequences(relay.elimination_feed()), expected_sequences(1));
    ASSERT_TRUE(relay.checkpoint().has_value());
    EXPECT_EQ(relay.checkpoint()->tick, kTick);
    (*authority)->shutdown(host);
}

}  // namespace

}  // namespace relay_intake_test

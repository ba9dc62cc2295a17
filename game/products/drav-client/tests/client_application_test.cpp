// The client application over recording host fakes: what initialize, update and shutdown do
// before each failure code, the accessors the game uses, and the failure-code tables.

#include "drav_client/client_application.h"

#include "client_host_fixture.h"
#include "drav_client_network/trusted_client.h"
#include "drav_core/hex.h"
#include "drav_entry_abi/application_entry.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/trusted_handshake_codec.h"
#include "input_frames.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace client_application_test {

namespace {

using drav_client::ClientApplication;
using drav_client::ClientMapReport;
using drav_client::client_application::cannon_rig_from;
using drav_client::client_application::CannonPresentationRig;
using drav_client_network::RenderedClientNetwork;
using drav_client_network::RenderedNetworkConfig;
using drav_client_network::TrustedRenderedClient;
using drav_protocol::MapStatusKind;
using drav_protocol::MapStatusReason;
using drav_runtime::RuntimePhase;

using Host = drav_client_test::ClientHost;
using drav_client_test::preinstalled_offer;

// One endpoint serves as the configured server and as the source of queued datagrams, so the
// client sees answers coming from the address it was told to use.
const drav_host_api::NetworkEndpoint kServer = drav_lan_test::endpoint("127.0.0.1", 47070);

RenderedNetworkConfig trusted_config() {
    return RenderedNetworkConfig::trusted(kServer,
                                          *RenderedNetworkConfig::PlayerName::try_new("pilot"));
}

// The LAN server's answer to the client's handshake: the client's own nonce, a preinstalled offer
// still pending, and the given ship catalogue.
drav_protocol::ServerConfig server_answer(
    const drav_protocol::HandshakeNonce& nonce,
    const std::optional<drav_protocol::ShipCatalogueIdentity>& catalogue) {
    auto fields =
        drav_protocol::samples::server_config(drav_protocol::samples::Form::Minimal).fields();
    fields.handshake_nonce = nonce;
    fields.ship_catalogue = catalogue;
    fields.map_offer = preinstalled_offer();
    auto config = drav_protocol::ServerConfig::try_new(fields);
    EXPECT_TRUE(config.has_value());
    return *config;
}

// Returns void because ASSERT_TRUE leaves through a bare `return`. The datagram only waits in the
// transport; the next update of the application reads it.
void queue_config(Host& h, const drav_protocol::ServerConfig& config) {
    const auto encoded = drav_protocol::ServerConfigPacketCodec::encode(config);
    ASSERT_TRUE(encoded.has_value());
    h.transport.queue_datagram(kServer, encoded->as_bytes());
}

// std::get throws unless the network currently holds a trusted client, so call this only after
// configuring with trusted_config() and before retiring. The reference points into an object the
// application's network owns.
const TrustedRenderedClient& lan_client(const ClientApplication& app) {
    return *std::get<std::unique_ptr<TrustedRenderedClient>>(app.network().state());
}

// The "sc" of every handshake the client sent, in order (none for a handshake without one).
std::vector<std::optional<drav_protocol::ShipCatalogueIdentity>> sent_catalogues(Host& h) {
    std::vector<std::optional<drav_protocol::ShipCatalogueIdentity>> out;
    // Datagrams that do not decode as a handshake are skipped, so the size of the result is the
    // number of handshakes, not of packets sent.
    for (const auto& sent : h.transport.sent())
        if (const auto hs = drav_protocol::TrustedHandshakePacketCodec::decode(sent.payload))
            out.push_back(hs->ship_catalogue);
    return out;
}

constexpr float kFrame = 1.0f / 60.0f;

// A focused frame of input with these keys held.
std::vector<unsigned char> keys_record(std::vector<std::uint16_t> keys) {
    return drav_player_input_test::raw_record(
        drav_player_input_test::Frame{true, std::move(keys), {}});
}

// Tests hold key 87 (W) and use this as the visible sign that the input runtime took the frame.
bool forward_held(const ClientApplication& app) {
    return app.input_runtime().snapshot()[drav_player_input::DravAction::MoveForward].held;
}

// The entry table can carry it.
static_assert(drav_entry_abi::ProductApplication<ClientApplication>);

// ---------------------------------------------------------------------------------------------

TEST(ClientApplication, ANewApplicationHoldsNothing) {
    // The accessors have to answer before any host was seen, with null, an empty optional, zero or
    // a default value, so the game can call them without checking the phase first.
    ClientApplication app;
    EXPECT_EQ(app.phase(), RuntimePhase::Created);
    EXPECT_EQ(app.active_ship(), nullptr);
    EXPECT_FALSE(app.ship_product_view().has_value());
    EXPECT_FALSE(app.cannon_presentation_rig(0.0f).has_value());
    EXPECT_TRUE(std::holds_alternative<RenderedClientNetwork::Idle>(app.network().state()));
    EXPECT_EQ(app.rendered_network_health(), drav_client_network::RenderedNetworkHealth{});
    EXPECT_FALSE(app.pop_rendered_network_event().has_value());
    EXPECT_EQ(app.latest_input_frame(), 0u);
    EXPECT_EQ(app.pilot_input_block(), 0);
    EXPECT_EQ(app.control_event(), 0);
    EXPECT_EQ(app.pilot_router_state(), drav_player_input::PilotInputRouterState{});
    EXPECT_FALSE(app.map_control_status().offer.has_value());
    EXPECT_EQ(app.presentation_store().mesh_capacity(), 8192u);
}

// The host's constructor argument says whether it serves ship content. The preference store is
// empty here, which counts as a missing profile and not as a failure.
TEST(ClientApplication, InitializeInstallsThePackagedShipAndRuns) {
    Host h(true);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    EXPECT_EQ(app.phase(), RuntimePhase::Running);
    EXPECT_GE(h.downloads.stops, 1);
    EXPECT_EQ(h.fake.preferences.read_calls, 1);
    EXPECT_EQ(app.input_profile().source, drav_player_input::InputProfileSource::missing());
    ASSERT_NE(app.active_ship(), nullptr);
    EXPECT_EQ(app.active_ship()->manifest().shipID, "vu-r2-zozerarari");
    const auto view = app.ship_product_view();
    ASSERT_TRUE(view.has_value());
    // Compares addresses, not contents: the view's default ship must be the very object that
    // active_ship() returns.
    EXPECT_EQ(&view->default_ship(), app.active_ship());

    // The rig is the first plasma muzzle at the pitch, narrowed, with the pitch joint's limits.
    const float pitch = 0.25f;
    const auto rig = app.cannon_presentation_rig(pitch);
    ASSERT_TRUE(rig.has_value());
    // The expected values are computed again from the ship's own data and narrowed with the same
    // cast, which is why exact equality holds for the floats.
    const auto muzzle = app.active_ship()->plasma_muzzle_frame(0, pitch);
    const auto joint = app.active_ship()->cannon_pitch_joint();
    ASSERT_TRUE(muzzle && joint);
    EXPECT_EQ(rig->muzzle_position[1], static_cast<float>(muzzle->position.y));
    EXPECT_EQ(rig->muzzle_direction[2], static_cast<float>(muzzle->forward.z));
    EXPECT_EQ(rig->minimum_radians, static_cast<float>(joint->minimumRadians));
    EXPECT_EQ(rig->maximum_radians, static_cast<float>(joint->maximumRadians));
    // The pitch turns the muzzle.
    EXPECT_NE(app.cannon_presentation_rig(-pitch)->muzzle_direction, rig->muzzle_direction);
}

// Absent content is not an error: the application runs with no ship and no rig. Content that is
// there but cannot be read does fail, with code 51 in the table of the next test.
TEST(ClientApplication, InitializeWithoutShipContentRunsWithoutAProduct) {
    Host h(false);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    EXPECT_EQ(app.phase(), RuntimePhase::Running);
    EXPECT_EQ(app.active_ship(), nullptr);
    EXPECT_FALSE(app.cannon_presentation_rig(0.0f).has_value());
    // A second initialize without a product repeats the loading and succeeds.
    ASSERT_TRUE(app.initialize(*h));
    EXPECT_EQ(h.fake.preferences.read_calls, 2);
    EXPECT_EQ(app.phase(), RuntimePhase::Running);
}

TEST(ClientApplication, InitializeFailsAfterExactlyTheWorkBeforeIt) {
    struct Case {
        const char* name;
        bool ship;
        int preference_status;  // 0: the store answers
        int content_status;     // 0: the content is served
        std::uint32_t code;
        int preference_reads;
        int content_reads;  // calls of the content group
    };
    // The two rows fix the order of loading. A profile store that fails gives 8 before the content
    // is touched; unreadable content gives 51 after the profile has been read once.
    const Case cases[] = {
        {"profile store fails", true, 9, 0, 8, 1, 0},
        {"ship content unreadable", true, 0, 9, 51, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host h(c.ship);
        if (c.preference_status != 0) h.fake.preferences.first_status = c.preference_status;
        if (c.content_status != 0) h.fake.content.first_status = c.content_status;
        ClientApplication app;
        const auto r = app.initialize(*h);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.code);
        EXPECT_GE(h.downloads.stops, 1);  // the map control was reset first
        EXPECT_EQ(h.fake.preferences.read_calls, c.preference_reads);
        // Only whether the content was called is compared, so a `content_reads` of 1 stands for
        // one or more calls.
        EXPECT_EQ(h.fake.content.calls != 0, c.content_reads != 0);
        // A failed initialize leaves the phase at Created and installs no ship.
        EXPECT_EQ(app.phase(), RuntimePhase::Created);
        EXPECT_EQ(app.active_ship(), nullptr);
    }
}

TEST(ClientApplication, ASecondInstallAndAnyInitializeAfterShutdownFailWithCode1) {
    {
        Host h(true);
        ClientApplication app;
        ASSERT_TRUE(app.initialize(*h));
        // With a ship installed a second initialize is refused, and the refusal leaves the running
        // application as it was. Without a ship the same call succeeds, as the test of missing
        // content shows.
        const auto again = app.initialize(*h);
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error(), 1u);
        EXPECT_EQ(app.phase(), RuntimePhase::Running);
    }
    // Stopped is final whether or not a ship was ever installed, so both variants must give the
    // same code.
    for (const bool ship : {true, false}) {
        SCOPED_TRACE(ship ? "with a ship" : "without a ship");
        Host h(ship);
        ClientApplication app;
        ASSERT_TRUE(app.initialize(*h));
        app.shutdown(*h);
        EXPECT_EQ(app.phase(), RuntimePhase::Stopped);
        const auto r = app.initialize(*h);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), 1u);
        EXPECT_EQ(app.phase(), RuntimePhase::Stopped);
    }
}

// Each failing update with what it did before it stopped: the input read, the input runtime's
// frame, the history's new frame and the runtime's clock.
TEST(ClientApplication, UpdateFailsAfterExactlyTheWorkBeforeIt) {
    const double kInf = std::numeric_limits<double>::infinity();
    const float kInfF = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        bool initialized;
        double time;
        float delta;
        int input_status;  // 0: a frame of input with W held
        std::uint32_t code;
        int input_reads;
        bool input_ran;  // the runtime took the frame
        std::uint64_t latest_input_frame;
    };
    // Read downwards, the rows trace one update. The frame time is checked before anything is read
    // (3), then the input is read (7), the input runtime takes it, an infinite delta stops before
    // the history (9), and the runtime's advance comes last. A negative delta (2) and a missing
    // initialize (1) are found only there, so both already show history frame 1.
    const Case cases[] = {
        {"infinite frame time", true, kInf, kFrame, 0, 3, 0, false, 0},
        {"NaN frame time", true, std::nan(""), kFrame, 0, 3, 0, false, 0},
        {"input read fails", true, 1.0, kFrame, 4, 7, 1, false, 0},
        {"infinite delta", true, 1.0, kInfF, 0, 9, 1, true, 0},
        {"negative delta", true, 1.0, -0.5f, 0, 2, 1, true, 1},
        {"before initialize", false, 1.0, kFrame, 0, 1, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host h(true);
        ClientApplication app;
        if (c.initialized) {
            ASSERT_TRUE(app.initialize(*h));
        }
        h.fake.input.status = c.input_status;
        // W is held in every row, including those where the read fails, so forward_held() tells a
        // frame that was taken from one that was not.
        h.fake.input.record = keys_record({87});
        // Taken after initialize and before update, so the comparison below shows that the failing
        // call added no tick, whatever the count was.
        const std::uint64_t ticks = app.runtime().clock.tick_count;
        const auto r = app.update(*h, c.time, c.delta);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.code);
        EXPECT_EQ(h.fake.input.calls, c.input_reads);
        EXPECT_EQ(forward_held(app), c.input_ran);
        EXPECT_EQ(app.latest_input_frame(), c.latest_input_frame);
        EXPECT_EQ(app.runtime().clock.tick_count, ticks);
        EXPECT_EQ(app.runtime().clock.accumulator, 0.0);
    }
}

// The update fails at the runtime's advance, but the history has recorded its frame by then. The
// history takes the -0.5 s as 0, so its accumulator does not go negative and delay later frames.
TEST(ClientApplication, ANegativeDeltaCountsAsNoTimeInTheInputHistory) {
    Host h(true);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    ASSERT_FALSE(app.update(*h, 1.0, -0.5f));
    EXPECT_EQ(app.input_history().accumulator(), 0.0f);
    ASSERT_EQ(app.input_history().frames().size(), 1u);
}

TEST(ClientApplication, UpdatesAdvanceTheRuntimeAndNumberInputFrames) {
    Host h(true);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    // 255 gives the pilot control; the 1 set further down withholds it. The router engages on the
    // first update because no key is held.
    app.set_pilot_input_block(255);
    ASSERT_TRUE(app.update(*h, 1.0, 0.01f));
    EXPECT_EQ(app.latest_input_frame(), 1u);
    EXPECT_TRUE(app.pilot_router_state().engaged);
    // Unchanged controls make a new frame only once 1/30 s has gathered.
    ASSERT_TRUE(app.update(*h, 1.01, 0.01f));
    ASSERT_TRUE(app.update(*h, 1.02, 0.01f));
    EXPECT_EQ(app.latest_input_frame(), 1u);
    ASSERT_TRUE(app.update(*h, 1.03, 0.01f));
    EXPECT_EQ(app.latest_input_frame(), 2u);
    EXPECT_EQ(app.runtime().clock.tick_count, 2u);  // 0.04 s of 1/60 s ticks
    // A host without input for the frame stands in an empty snapshot: what was held is
    // released.
    h.fake.input.record = keys_record({87});
    ASSERT_TRUE(app.update(*h, 1.0 + 2 * kFrame, kFrame));
    ASSERT_TRUE(forward_held(app));
    // Status 1 means no input for this frame and the update still succeeds, unlike status 4 in the
    // failure table, which ends it with code 7. The record still holds W, so the release below can
    // come only from the empty snapshot.
    h.fake.input.status = 1;
    ASSERT_TRUE(app.update(*h, 1.0 + 3 * kFrame, kFrame));
    EXPECT_FALSE(forward_held(app));
    EXPECT_TRUE(
        app.input_runtime().snapshot()[drav_player_input::DravAction::MoveForward].released);
    // The game's block withholds the pilot and disengages the router.
    app.set_pilot_input_block(1);
    ASSERT_TRUE(app.update(*h, 1.0 + 4 * kFrame, kFrame));
    EXPECT_FALSE(app.pilot_router_state().engaged);
    EXPECT_TRUE(app.pilot_router_state().resume_flight);
}

// The network is the last step of an update. When it fails, the work of the earlier steps is not
// undone, and the checks at the end read each of them.
TEST(ClientApplication, AFailedNetworkUpdateComesAfterTheInputTheRuntimeAndTheMap) {
    Host h(true);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    ASSERT_TRUE(app.configure_rendered_network(*h, RenderedNetworkConfig::discovery()));
    // A map report waiting for the server: its timer runs down in the map's step.
    const auto config = server_answer(drav_protocol::samples::nonce(), std::nullopt);
    // The map control is fed directly, without a server connection, so the sample nonce will do
    // here; the network itself is only in discovery mode.
    app.accept_server_configuration(*h, config, "127.0.0.1", 0.5);
    const auto& offer = config.fields().map_offer->fields();
    ASSERT_TRUE(app.submit_rendered_map_report(
        {MapStatusKind::Verified, MapStatusReason::None, offer.gameplay, offer.artifact}));
    ASSERT_EQ(app.map_control().admission().report_timer, 0.0f);

    // Switched on only after the network was configured, so that the failure falls into the update
    // and not into the setup.
    h.transport.fail_random(true);  // the discovery query cannot draw its nonce
    const auto r = app.update(*h, 1.0, 0.1f);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), 10u);
    EXPECT_EQ(h.fake.input.calls, 1);
    EXPECT_EQ(app.latest_input_frame(), 1u);
    EXPECT_EQ(app.runtime().clock.tick_count, 2u);  // 0.1 s at a clamp of 1/30 s: two ticks
    // The map's step takes the unclamped delta, while the runtime clamps it: the timer goes from 0
    // to -0.1, yet the clock gained only two ticks. A timer at or below zero is allowed and means
    // that the report is due.
    EXPECT_FLOAT_EQ(app.map_control().admission().report_timer, -0.1f);
}

// Walks through the whole exchange: handshake, configuration, verified report, sent status. Each
// update covers one leg, so the order of the calls matters.
TEST(ClientApplication, ASentMapStatusSetsTheReportTimerToHalfASecond) {
    Host h(true);
    h.transport.confirm_peer(kServer, kServer);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    ASSERT_TRUE(app.configure_rendered_network(*h, trusted_config()));
    ASSERT_TRUE(app.update(*h, 1.0, kFrame));  // the handshake leaves
    const auto catalogue = drav_protocol::ShipCatalogueIdentity::from_artifacts(
        app.active_ship()->artifact_identity());
    const auto sent = sent_catalogues(h);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], catalogue);
    // The identity the ship's sealing tool wrote into the manifest.
    ASSERT_TRUE(sent[0].has_value());
    EXPECT_EQ(drav_core::hex::lower(sent[0]->bytes()), app.active_ship()->manifest().artifactID);

    // The answer has to carry the nonce of the handshake just sent and the catalogue the client
    // announced; a different catalogue stops the client, as the next test shows.
    const auto config = server_answer(lan_client(app).handshake_nonce(), catalogue);
    queue_config(h, config);
    ASSERT_TRUE(app.update(*h, 1.0 + kFrame, kFrame));
    const auto event = app.pop_rendered_network_event();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->kind, drav_client_network::RenderedNetworkEventKind::Configuration);
    EXPECT_EQ(app.rendered_network_health().state, 4);  // awaiting map admission

    // The game's part: the configuration to the map control, a verified report, the due report
    // into the requests.
    app.accept_server_configuration(*h, config, "127.0.0.1", 1.0);
    const auto& offer = config.fields().map_offer->fields();
    ASSERT_TRUE(app.submit_rendered_map_report(
        {MapStatusKind::Verified, MapStatusReason::None, offer.gameplay, offer.artifact}));
    // Moves the waiting report into the requests that the next update sends. The Verified report
    // appears there as 0, while a frame with nothing due holds kNoMapStatus.
    app.map_control().attach_due_report(app.rendered_network_requests());
    ASSERT_EQ(app.rendered_network_requests().map_status, 0);
    ASSERT_TRUE(app.update(*h, 1.0 + 2 * kFrame, kFrame));
    // Exactly 0.5 although this update had a delta of 1/60 s: the map's step runs the timer down
    // first, and the network's step sends the status afterwards, which sets the timer.
    EXPECT_EQ(app.map_control().admission().report_timer, 0.5f);

    // A frame without a due report only runs the timer down.
    app.map_control().attach_due_report(app.rendered_network_requests());
    ASSERT_EQ(app.rendered_network_requests().map_status, drav_client_network::kNoMapStatus);
    // The time moves on by one frame but the delta is 0.1 s, and the timer follows the delta: 0.5
    // - 0.1 = 0.4.
    ASSERT_TRUE(app.update(*h, 1.0 + 3 * kFrame, 0.1f));
    EXPECT_FLOAT_EQ(app.map_control().admission().report_timer, 0.4f);
}

TEST(ClientApplication, WithoutAShipNoCatalogueIsSentAndAServerNamingOneStopsTheClient) {
    Host h(false);
    h.transport.confirm_peer(kServer, kServer);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    ASSERT_TRUE(app.configure_rendered_network(*h, trusted_config()));
    ASSERT_TRUE(app.update(*h, 1.0, kFrame));
    const auto sent = sent_catalogues(h);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].has_value());

    // Arbitrary bytes that give a well-formed identity. This client announced no catalogue, so a
    // server that names one cannot match it.
    const std::array<std::uint8_t, 12> other{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    queue_config(h, server_answer(lan_client(app).handshake_nonce(),
                                  drav_protocol::ShipCatalogueIdentity::from_artifacts(other)));
    // The update itself succeeds, because the mismatch is a state of the connection and not a
    // failure of the frame. It shows in the health's state and reason, and no Configuration event
    // reaches the game.
    ASSERT_TRUE(app.update(*h, 1.0 + kFrame, kFrame));
    const auto health = app.rendered_network_health();
    EXPECT_EQ(health.kind, 0);
    EXPECT_EQ(health.state, 3);
    EXPECT_EQ(health.reason, "BUILD_MISMATCH");
    EXPECT_FALSE(app.pop_rendered_network_event().has_value());
}

TEST(ClientApplication, ShutdownRetiresTheNetworkAndResetsTheInputButKeepsTheProfile) {
    Host h(true);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    // Chooses a controller before the shutdown, so that the checks at the end can tell the kept
    // profile from the running input state, which is cleared.
    app.apply_player_input_settings(app.input_profile().bindings, "controller-guid");
    h.fake.input.record = keys_record({87});
    ASSERT_TRUE(app.configure_rendered_network(*h, RenderedNetworkConfig::discovery()));
    ASSERT_TRUE(h.transport.initialized());
    app.set_pilot_input_block(255);
    ASSERT_TRUE(app.update(*h, 1.0, kFrame));
    // Moves the request away from its resting value, so that finding kReadinessUnchanged
    // afterwards proves a reset.
    app.rendered_network_requests().ready = 1;
    // Initialize has already stopped the downloads at least once, so only a rise above this count
    // shows that shutdown stopped them again.
    const int stops = h.downloads.stops;

    app.shutdown(*h);
    EXPECT_GT(h.downloads.stops, stops);
    EXPECT_FALSE(h.transport.initialized());
    EXPECT_FALSE(app.network().transport_open());
    EXPECT_TRUE(std::holds_alternative<RenderedClientNetwork::Idle>(app.network().state()));
    EXPECT_EQ(app.rendered_network_requests().ready, drav_client_network::kReadinessUnchanged);
    EXPECT_EQ(app.phase(), RuntimePhase::Stopped);
    EXPECT_EQ(app.latest_input_frame(), 0u);
    EXPECT_TRUE(app.input_history().frames().empty());
    EXPECT_EQ(app.pilot_router_state(), drav_player_input::PilotInputRouterState{});
    EXPECT_EQ(app.pilot_input_block(), 0);
    EXPECT_EQ(app.input_runtime().snapshot(), drav_player_input::ActionSnapshot{});
    EXPECT_EQ(app.pilot_controls(), drav_player_input::PilotControls{});
    ASSERT_TRUE(app.input_runtime().selected_controller().has_value());
    EXPECT_EQ(app.input_runtime().selected_controller()->bytes(), "controller-guid");

    // Every later update fails, here at the runtime's advance.
    const auto r = app.update(*h, 2.0, kFrame);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), 1u);
}

TEST(ClientApplication, RetiringTheNetworkClosesTheTransportAndEmptiesTheQueue) {
    Host h(true);
    h.transport.confirm_peer(kServer, kServer);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    ASSERT_TRUE(app.configure_rendered_network(*h, trusted_config()));
    ASSERT_TRUE(app.update(*h, 1.0, kFrame));
    queue_config(h, server_answer(lan_client(app).handshake_nonce(),
                                  drav_protocol::ShipCatalogueIdentity::from_artifacts(
                                      app.active_ship()->artifact_identity())));
    // This update receives the configuration and queues its event. The test leaves the event
    // unread, so that the empty queue after retiring is the work of the retire call.
    ASSERT_TRUE(app.update(*h, 1.0 + kFrame, kFrame));
    ASSERT_EQ(app.network().state().index(), 2u);
    app.rendered_network_requests().ready = 1;

    app.retire_rendered_network(*h);
    EXPECT_FALSE(h.transport.initialized());
    EXPECT_TRUE(std::holds_alternative<RenderedClientNetwork::Idle>(app.network().state()));
    EXPECT_FALSE(app.pop_rendered_network_event().has_value());
    EXPECT_EQ(app.rendered_network_requests().ready, drav_client_network::kReadinessUnchanged);
    EXPECT_EQ(app.rendered_network_health(), drav_client_network::RenderedNetworkHealth{});
    // Retiring ends only the network. Unlike shutdown, it leaves the application Running.
    EXPECT_EQ(app.phase(), RuntimePhase::Running);
}

// Both ends of the range are tried: 1 and 64 bytes are kept, while 0 and 65 bytes and an absent
// identity leave no controller selected.
TEST(ClientApplication, TheControllerIdentityIsKeptOnlyFrom1To64Bytes) {
    struct Case {
        std::optional<std::string> text;
        bool kept;
    };
    const Case cases[] = {
        {std::string(64, 'g'), true}, {std::string(65, 'g'), false}, {std::string("a"), true},
        {std::string(), false},       {std::nullopt, false},
    };
    Host h(false);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    for (const Case& c : cases) {
        // 999 is only the trace label for the case without an identity.
        SCOPED_TRACE(c.text ? c.text->size() : 999);
        // Sets a valid 20-byte identity before each case. A refused one must therefore clear the
        // earlier choice and not leave it standing.
        app.apply_player_input_settings(app.input_profile().bindings, std::string(20, 'x'));
        h.fake.input.record = keys_record({87});
        // Holds W first, so that the snapshot is not empty and the comparison with a default one
        // below shows a real reset.
        ASSERT_TRUE(app.update(*h, 1.0, kFrame));
        ASSERT_TRUE(forward_held(app));
        std::optional<std::string_view> given;
        if (c.text) given = *c.text;
        app.apply_player_input_settings(app.input_profile().bindings, given);
        EXPECT_EQ(app.input_runtime().selected_controller().has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(app.input_runtime().selected_controller()->bytes(), *c.text);
        }
        // The running state started over.
        EXPECT_EQ(app.input_runtime().snapshot(), drav_player_input::ActionSnapshot{});
        // Settings applied by the game count as a profile loaded at version 11, even though no
        // stored line was read.
        EXPECT_EQ(app.input_profile().source, drav_player_input::InputProfileSource::loaded(11));
    }
}

TEST(ClientApplication, InitializeLoadsTheStoredProfileIntoTheRuntime) {
    using drav_player_input::DravAction;
    Host h(false);
    // A version 7 line: the hangar capture on C gives way to the countermeasure.
    h.fake.preferences.values["player_profile_v1"] = "v7|d=30|k=13,67,-1|c=pad-7";
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    EXPECT_EQ(app.input_profile().source, drav_player_input::InputProfileSource::loaded(7));
    const auto& bindings = app.input_runtime().bindings();
    EXPECT_EQ(bindings, app.input_profile().bindings);
    EXPECT_EQ(bindings.keyboard(DravAction::DecoyFlare).primary,
              drav_player_input::HostKey::known(67));
    EXPECT_TRUE(bindings.keyboard(DravAction::CaptureHangar).empty());
    EXPECT_EQ(bindings.dead_zone(), 0.3f);
    ASSERT_TRUE(app.input_runtime().selected_controller().has_value());
    EXPECT_EQ(app.input_runtime().selected_controller()->bytes(), "pad-7");

    // C now fires the countermeasure once the pilot has control.
    app.set_pilot_input_block(255);
    // This frame holds no key, which lets the router engage. If C were already down when control
    // begins, it would have to be released before it could act.
    ASSERT_TRUE(app.update(*h, 1.0, kFrame));
    h.fake.input.record = keys_record({67});
    ASSERT_TRUE(app.update(*h, 1.0 + kFrame, kFrame));
    EXPECT_TRUE(app.pilot_controls().weapons.countermeasure);
    EXPECT_FALSE(app.pilot_controls().capture_hangar);
}

TEST(ClientApplication, AStoredLineBeyondTheLimitFailsInitializeWith8) {
    Host h(false);
    // The line is 4 + 2044 = 2048 bytes long. An oversized line gives the same code 8 as a store
    // that fails; it is not treated as a missing profile.
    h.fake.preferences.values["player_profile_v1"] = "v11|" + std::string(2044, 'x');
    ClientApplication app;
    const auto r = app.initialize(*h);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), 8u);
    EXPECT_EQ(app.phase(), RuntimePhase::Created);
}

TEST(ClientApplication, UpdateRoutesTheInputIntoPilotControlsAndTheHistory) {
    using drav_gameplay::ControlAxis;
    Host h(false);
    ClientApplication app;
    ASSERT_TRUE(app.initialize(*h));
    app.set_pilot_input_block(255);
    double t = 1.0;
    // Each call replaces the whole input record and moves the time on by one frame, so a key that
    // stays down has to be passed again every time.
    const auto frame = [&](std::vector<std::uint16_t> keys) {
        h.fake.input.record = keys_record(std::move(keys));
        EXPECT_TRUE(app.update(*h, t, kFrame));
        t += kFrame;
    };
    // W held when the match starts does not fly until it is released once.
    frame({87});
    EXPECT_FALSE(app.pilot_router_state().engaged);
    EXPECT_EQ(app.pilot_controls().flight.forward, ControlAxis::Neutral);
    frame({});
    EXPECT_TRUE(app.pilot_router_state().engaged);
    frame({87, 81});  // W and Q: forward, and the acquire-target event
    EXPECT_EQ(app.pilot_controls().flight.forward, ControlAxis::Positive);
    EXPECT_EQ(app.control_event(), 1);
    ASSERT_FALSE(app.input_history().frames().empty());
    // A change of controls makes a history frame at once, without waiting for 1/30 s to gather, so
    // the newest frame equals the current controls.
    EXPECT_EQ(app.input_history().frames().back().controls, app.pilot_controls());
    EXPECT_EQ(app.latest_input_frame(), app.input_history().last_tick());
    frame({87, 81});
    EXPECT_EQ(app.control_event(), 0);  // pressed once, then only held

    // The game's withhold empties the controls and keeps its reason's carry-over.
    app.set_pilot_input_block(1);
    frame({87});
    EXPECT_EQ(app.pilot_controls().flight.forward, ControlAxis::Neutral);
    // W stays down through the withheld frame and flies again at once, without the release that
    // was needed at the start. The router remembered that flight was to resume.
    app.set_pilot_input_block(255);
    frame({87});
    EXPECT_EQ(app.pilot_controls().flight.forward, ControlAxis::Positive);
    EXPECT_EQ(app.take_control_event(), 0);
}

// The position of 3.5e38 is finite as a double but above the largest float, and converting it
// would be undefined behaviour. So the range has to be checked before the values are narrowed; a
// check for infinity afterwards would come too late.
TEST(CannonPresentationRig, EveryValueMustBeFiniteAndWithinTheFloatRange) {
    const double kFloatMax = 3.4028234663852886e38;
    const double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double position_x;
        double forward_z;
        double minimum;
        double maximum;
        bool present;
    };
    const Case cases[] = {
        {"ordinary", 0.1, 1.0, -0.35, 0.6, true},
        {"largest float", kFloatMax, 1.0, -0.35, 0.6, true},
        {"infinite maximumRadians", 0.1, 1.0, -0.35, kInf, false},
        {"negative infinite minimumRadians", 0.1, 1.0, -kInf, 0.6, false},
        {"position beyond the float range", 3.5e38, 1.0, -0.35, 0.6, false},
        {"NaN direction", 0.1, std::nan(""), -0.35, 0.6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drav_ship_data::ShipFrame frame{};
        frame.position = {c.position_x, -2.0, 3.0};
        frame.forward = {0.0, 0.25, c.forward_z};
        drav_ship_data::ShipJoint joint{};
        joint.controlChannel = "cannon-pitch";
        joint.minimumRadians = c.minimum;
        joint.maximumRadians = c.maximum;
        const auto rig = cannon_rig_from(frame, joint);
        ASSERT_EQ(rig.has_value(), c.present);
        // An absent rig is the expected outcome of the rejected rows, and there is nothing further
        // to compare.
        if (!rig) continue;
        EXPECT_EQ(rig->muzzle_position,
                  (std::array<float, 3>{static_cast<float>(c.position_x), -2.0f, 3.0f}));
        EXPECT_EQ(rig->muzzle_direction, (std::array<float, 3>{0.0f, 0.25f, 1.0f}));
        EXPECT_EQ(rig->minimum_radians, -0.35f);
        EXPECT_EQ(rig->maximum_radians, 0.6f);
    }
}

TEST(ClientApplicationCodes, RuntimeErrorsMapToTheirCodes) {
    using Kind = drav_runtime::RuntimeErrorKind;
    // Codes 1 and 2 are the ones the update table above expects before initialize and for a
    // negative delta. The list skips 3, which update returns for a frame time that is not finite.
    const std::pair<Kind, std::uint32_t> table[] = {
        {Kind::InvalidLifecycle, 1},
        {Kind::InvalidDelta, 2},
        {Kind::ArenaMatchRetained, 4},
        {Kind::FixedStep, 5},
        {Kind::PowerGrid, 6},
        {Kind::MissingNativeHost, 7},
        {Kind::PhysicalShipWorld, 8},
        {Kind::PlasmaWeapon, 9},
        {Kind::SustainedBeam, 10},
        {Kind::GuidedWeapon, 11},
        {Kind::DecoyFlare, 12},
        {Kind::BotWorld, 13},
        {Kind::PowerGridAiRecorder, 14},
        {Kind::ArenaCollisionQuery, 15},
        {Kind::DeployableWeapon, 16},
    };
    for (const auto& [kind, code] : table)
        EXPECT_EQ(drav_client::client_application::runtime_failure_code(
                      drav_runtime::RuntimeError::of(kind)),
                  code)
            << static_cast<int>(kind);
}

TEST(ClientApplicationCodes, ShipCatalogueFailuresMapByKind) {
    using Error = drav_runtime::InitialShipCatalogueError;
    // The error's other two fields are left empty, since the kind alone picks the code. 51 is also
    // what initialize returns for unreadable ship content.
    EXPECT_EQ(drav_client::client_application::ship_catalogue_failure_code(
                  Error{Error::Kind::Content, {}, {}}),
              51u);
    EXPECT_EQ(drav_client::client_application::ship_catalogue_failure_code(
                  Error{Error::Kind::UnsupportedFrame, {}, {}}),
              50u);
}

}  // namespace

}  // namespace client_application_test

// Map admission and control: the offer and decision of each server configuration, the client's
// report and its resend timer, the action for the game, over the scripted store and transfer.

#include "drav_client/map_control.h"
#include "drav_client/map_package_worker.h"
#include "map_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace map_control_test {

namespace {

using namespace drav_client_test;
using drav_client::ClientMapAction;
using drav_client::ClientMapControl;
using drav_protocol::MapAdmission;
using drav_protocol::MapStatusKind;
using drav_protocol::MapStatusReason;
using drav_protocol::ServerConfig;
using Action = ClientMapAction::Kind;
using Phase = drav_client::ClientMapAcquisitionPhase;

// Feeds server configurations to a map control and follows the results: the action for the game,
// the admission record and the report attached to outgoing requests. A downloadable offer starts
// an acquisition whose failure becomes a report by itself, while a success has to be confirmed or
// submitted. A report is due when its timer is 0; report_sent sets the timer to half a second and
// advance counts it down. The server's decision clears the report.
ServerConfig config(std::optional<MapOffer> offer, MapAdmission admission = MapAdmission::Pending,
                    MapStatusReason reason = MapStatusReason::None) {
    ServerConfig::Fields f{
        .sequence = drav_protocol::MessageSequence::first(),
        .tick_rate = 60,
        .snapshot_rate = 20,
        .players_per_team = 4,
        .client_id = *drav_protocol::ClientId::try_new("client"),
        .session_token = {},
        .assigned_player = std::nullopt,
        .server_name = drav_protocol::server_config::default_server_name(),
        .phase = drav_protocol::server_config::default_phase(),
        .map_offer = offer,
        .map_admission = admission,
        .map_admission_reason = reason,
        .elimination_epoch = 1,
        .elimination_cursor = 0,
        .ship_catalogue = std::nullopt,
        .handshake_nonce = {},
    };
    auto c = ServerConfig::try_new(f);
    EXPECT_TRUE(c.has_value());
    return *c;
}

MapOffer with_policy(MapTransferPolicy policy) {
    auto f = iron().fields;
    f.transfer_policy = policy;
    // Only the LAN policy downloads from a port, so the others carry 0.
    if (policy != MapTransferPolicy::LanHttpV1) f.content_port = 0;
    // A preinstalled map has no package to fetch and so no size or digest. A disabled offer keeps
    // both, because its package may still be in the store.
    if (policy == MapTransferPolicy::Preinstalled) {
        f.package_bytes = 0;
        f.package_digest.reset();
    }
    return offer_of(f);
}

class Control : public ::testing::Test {
  protected:
    drav_client::MapAcquisitionHost host() { return {store_, transfer_}; }
    // The address is the same each time, so accepting an equal offer twice counts as the same
    // request.
    ClientMapAction accept(const ServerConfig& c) {
        return control_.accept_server_configuration(host(), c, "127.0.0.1", now_);
    }
    // Takes both identities from the offer, so a refused report is refused for its kind or reason,
    // or because no such offer is held.
    bool submit(const MapOffer& offer, MapStatusKind kind, MapStatusReason reason) {
        return control_.submit_report(offer.fields().gameplay, offer.fields().artifact, kind,
                                      reason);
    }

    FakeStore store_;
    FakeTransfer transfer_;
    ClientMapControl control_;
    double now_ = 10.0;
};

TEST_F(Control, AnIdleAcquisitionGivesTheActionOfTheOffersPolicy) {
    EXPECT_EQ(control_.action(), ClientMapAction{});
    EXPECT_EQ(accept(config(with_policy(MapTransferPolicy::Preinstalled))).kind,
              Action::Preinstalled);
    // Drops the preinstalled offer, so the next action comes from the disabled one alone.
    control_.reset(host());
    // A "disabled" offer whose package is not in the store: the acquisition fails at once and
    // its failure is the report.
    const auto disabled = with_policy(MapTransferPolicy::Disabled);
    EXPECT_EQ(accept(config(disabled)),
              (ClientMapAction{Action::Refused, MapStatusReason::TransferDisabled}));
    ASSERT_TRUE(control_.admission().report);
    EXPECT_EQ(control_.admission().report->kind, MapStatusKind::Failed);
}

TEST_F(Control, ReportsMustNameTheOfferAndAgreeWithThemselves) {
    const auto offer = with_policy(MapTransferPolicy::Preinstalled);
    EXPECT_FALSE(submit(offer, MapStatusKind::Verified, MapStatusReason::None));  // no offer
    accept(config(offer));
    // Verified must come with None and Failed with a real reason; this call and the next break one
    // half of that rule each.
    EXPECT_FALSE(submit(offer, MapStatusKind::Verified, MapStatusReason::MissingPreinstalled));
    EXPECT_FALSE(submit(offer, MapStatusKind::Failed, MapStatusReason::None));
    // The artifact identity stands in the gameplay place, so the report does not name the offered
    // map.
    EXPECT_FALSE(control_.submit_report(offer.fields().artifact, offer.fields().artifact,
                                        MapStatusKind::Verified, MapStatusReason::None));
    EXPECT_FALSE(control_.admission().report);

    ASSERT_TRUE(submit(offer, MapStatusKind::Failed, MapStatusReason::HashMismatch));
    // Zero means due at once.
    EXPECT_EQ(control_.admission().report_timer, 0.0f);
    control_.report_sent();
    // Submitting the same report again must not restart its timer, or a caller that submits every
    // frame would have it sent every frame.
    ASSERT_TRUE(submit(offer, MapStatusKind::Failed, MapStatusReason::HashMismatch));
    EXPECT_EQ(control_.admission().report_timer, 0.5f);  // the same report keeps its timer
    // A new reason makes it another report, which is due at once without waiting out the old half
    // second.
    ASSERT_TRUE(submit(offer, MapStatusKind::Failed, MapStatusReason::Unsupported));
    EXPECT_EQ(control_.admission().report_timer, 0.0f);
    EXPECT_EQ(control_.action(), (ClientMapAction{Action::Refused, MapStatusReason::Unsupported}));
}

TEST_F(Control, ARepeatedOfferKeepsTheReportAndADecisionClearsIt) {
    const auto offer = with_policy(MapTransferPolicy::Preinstalled);
    accept(config(offer));
    ASSERT_TRUE(submit(offer, MapStatusKind::Verified, MapStatusReason::None));
    control_.report_sent();
    // The server may repeat its configuration while it waits. The report and its running timer
    // survive that, so the repeat causes no early resend.
    EXPECT_EQ(accept(config(offer)).kind, Action::Verified);
    EXPECT_EQ(control_.admission().report_timer, 0.5f);

    EXPECT_EQ(accept(config(offer, MapAdmission::Admitted)).kind, Action::Admitted);
    EXPECT_FALSE(control_.admission().report);
    EXPECT_EQ(control_.admission().report_timer, 0.0f);

    // A pending configuration after the decision opens the offer again, so a new report is
    // accepted.
    accept(config(offer));
    ASSERT_TRUE(submit(offer, MapStatusKind::Failed, MapStatusReason::HashMismatch));
    // The server's reason, Unsupported, replaces the client's own HashMismatch in the action.
    EXPECT_EQ(accept(config(offer, MapAdmission::Rejected, MapStatusReason::Unsupported)),
              (ClientMapAction{Action::Refused, MapStatusReason::Unsupported}));
    EXPECT_FALSE(control_.admission().report);

    // A configuration without an offer returns the control to its initial action and to Pending.
    EXPECT_EQ(accept(config(std::nullopt)), ClientMapAction{});
    EXPECT_EQ(control_.admission().server_admission, MapAdmission::Pending);
}

TEST_F(Control, ConfirmingTheActiveMap) {
    const auto lan = with_policy(MapTransferPolicy::LanHttpV1);
    auto other_fields = iron().fields;
    // Only the arena's name changes; the hashes stay those of the offer, so the name alone makes
    // it another map.
    other_fields.arena_id = *drav_protocol::ProtocolText<128>::try_new("rift-crucible");
    const auto other = offer_of(other_fields);

    accept(config(lan));
    // While the offered map is still being fetched, another active map is no failure, so no report
    // is made.
    EXPECT_FALSE(control_.confirm_active_map(host(), other));
    EXPECT_FALSE(control_.admission().report);

    // The offered map itself, under other transfer terms, is the offered one.
    EXPECT_TRUE(control_.confirm_active_map(host(), with_policy(MapTransferPolicy::Preinstalled)));
    ASSERT_TRUE(control_.admission().report);
    EXPECT_EQ(control_.admission().report->kind, MapStatusKind::Verified);
    // Confirming the map makes the running download pointless, so the acquisition is stopped.
    EXPECT_EQ(control_.acquisition().phase(), Phase::Idle);
    EXPECT_EQ(control_.action().kind, Action::Verified);

    control_.reset(host());
    accept(config(with_policy(MapTransferPolicy::Preinstalled)));
    // With a preinstalled offer there is nothing to wait for, so another active map means that the
    // offered one is missing, and this is reported.
    EXPECT_FALSE(control_.confirm_active_map(host(), other));
    ASSERT_TRUE(control_.admission().report);
    EXPECT_EQ(control_.admission().report->reason, MapStatusReason::MissingPreinstalled);
}

TEST_F(Control, AnOfferedPackageIsFetchedAndTheReportResentEveryHalfSecond) {
    transfer_.package = iron().bytes;
    transfer_.announced = iron().bytes.size();
    const auto offer = with_policy(MapTransferPolicy::LanHttpV1);
    // The action's second value depends on its kind: the acquisition's phase while acquiring, a
    // status reason when refused.
    EXPECT_EQ(accept(config(offer)),
              (ClientMapAction{Action::Acquiring, static_cast<std::uint8_t>(Phase::Downloading)}));
    // The same offer from the same server goes on with the running acquisition.
    const auto generation = control_.acquisition().generation();
    accept(config(offer));
    // An unchanged generation shows that the acquisition was not cleared and begun again.
    EXPECT_EQ(control_.acquisition().generation(), generation);

    for (int i = 0; i < 20000 && control_.action().kind == Action::Acquiring; ++i) {
        now_ += 0.016;
        control_.advance(host(), now_, 0.016f);
        // Gives the package worker real time; the frame clock alone would not let it finish.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(control_.action().kind, Action::PackageReady);
    EXPECT_EQ(control_.status().received_bytes, iron().bytes.size());

    drav_client_network::RenderedNetworkRequests requests;
    control_.attach_due_report(requests);
    // A ready package is not yet a report: the game has to confirm the map as active first.
    EXPECT_EQ(requests.map_status, drav_client_network::kNoMapStatus);  // nothing reported yet
    ASSERT_TRUE(control_.confirm_active_map(host(), offer));
    control_.attach_due_report(requests);
    EXPECT_EQ(requests.map_status, MapStatusKind::Verified);
    EXPECT_EQ(requests.map_gameplay_sha256, offer.fields().gameplay);
    control_.report_sent();
    // The timer stands at 0.5 after the send, so 0.3 s leave 0.2 and nothing is due.
    control_.advance(host(), now_ + 0.3, 0.3f);
    control_.attach_due_report(requests);
    // The same requests object held Verified before, so attaching must also clear the status when
    // no report is due.
    EXPECT_EQ(requests.map_status, drav_client_network::kNoMapStatus);
    // The second argument is the time since now_, the third only this step: 0.3 and 0.2 together
    // use up the half second.
    control_.advance(host(), now_ + 0.5, 0.2f);
    control_.attach_due_report(requests);
    EXPECT_EQ(requests.map_status, MapStatusKind::Verified);
}

TEST_F(Control, AFailedAcquisitionBecomesAFailedReport) {
    auto fields = iron().fields;
    fields.package_bytes = 1000000;
    transfer_.package = Bytes(1000001, 1);
    // One byte more than offered, so the first frame's poll fails the acquisition, and the control
    // makes the report without a submit call.
    transfer_.announced = 1000001;
    accept(config(offer_of(fields)));
    control_.advance(host(), now_ + 0.1, 0.1f);
    EXPECT_EQ(control_.action(), (ClientMapAction{Action::Refused, MapStatusReason::HashMismatch}));
    ASSERT_TRUE(control_.admission().report);
    EXPECT_EQ(control_.admission().report->kind, MapStatusKind::Failed);
    EXPECT_EQ(control_.status().error->kind,
              drav_client::ClientMapAcquisitionError::Kind::SizeMismatch);
}

}  // namespace

}  // namespace map_control_test

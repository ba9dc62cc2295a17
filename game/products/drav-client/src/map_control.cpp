/*
 * Tracks one offered map from the server's offer to an admission decision, and turns that state
 * into the action and status a caller sees. The admission half holds the offer, the server's
 * verdict and the one report awaiting delivery, while the control half adds the package
 * acquisition and stops it once a verdict or a confirmed map makes it pointless. A server
 * configuration may begin an acquisition, advance then drives it frame by frame, and a failure
 * becomes a report that attach_due_report copies into the outgoing requests.
 */
#include "drav_client/map_control.h"

#include "drav_client/map_package_worker.h"

namespace drav_client::map_control {

namespace {

using drav_protocol::MapAdmission;
using drav_protocol::MapStatusKind;
using drav_protocol::MapStatusReason;
using drav_protocol::MapTransferPolicy;
using Phase = ClientMapAcquisitionPhase;

// The second member of an action depends on its kind: a refusal carries the reason's value here,
// while Acquiring carries the phase number.
ClientMapAction refused(MapStatusReason reason) noexcept {
    return {ClientMapAction::Kind::Refused, reason.value()};
}

}  // namespace

// --- admission ---------------------------------------------------------------------------------

void ClientMapAdmission::replace_report(const ClientMapReport& next) noexcept {
    // Only a different report makes the timer due at once. Submitting an equal report again, as
    // advance does each frame while an error stands, leaves the running countdown alone, so it
    // cannot turn into a send every frame.
    if (!(report && *report == next)) report_timer = 0.0f;
    report = next;
}

// Returns false and changes nothing without an offer, when either digest differs from the current
// offer, or when the report is not valid. A late result for a replaced offer is therefore dropped.
bool ClientMapAdmission::submit_report(const drav_protocol::Sha256Digest& gameplay,
                                       const drav_protocol::Sha256Digest& artifact,
                                       MapStatusKind kind, MapStatusReason reason) noexcept {
    if (!offer) return false;
    const ClientMapReport next{kind, reason, gameplay, artifact};
    if (gameplay != offer->fields().gameplay || artifact != offer->fields().artifact ||
        !next.is_valid())
        return false;
    replace_report(next);
    // A new local report reopens the question, so any earlier verdict goes back to Pending until
    // the server answers again.
    server_admission = MapAdmission::Pending;
    server_reason = reason;
    return true;
}

void ClientMapAdmission::accept_server_configuration(
    const drav_protocol::ServerConfig& config) noexcept {
    const auto& fields = config.fields();
    // Must be compared before the next line overwrites the stored offer.
    const bool unchanged = offer == fields.map_offer;
    offer = fields.map_offer;
    if (offer) {
        server_admission = fields.map_admission;
        server_reason = fields.map_admission_reason;
    } else {
        server_admission = MapAdmission::Pending;
        server_reason = MapStatusReason::None;
    }
    // The pending report survives only when the same offer comes again still undecided. A new
    // offer makes it stale, and a verdict makes sending it needless.
    if (!(unchanged && server_admission == MapAdmission::Pending)) {
        report.reset();
        report_timer = 0.0f;
    }
}

bool ClientMapAdmission::confirm_active_map(const drav_protocol::MapOffer& active) noexcept {
    if (!offer) return false;
    const auto& fields = offer->fields();
    // A matching active map becomes a Verified report unless the server has already admitted it,
    // in which case nothing is left to send.
    if (active.same_map_as(*offer)) {
        if (server_admission == MapAdmission::Admitted) return true;
        replace_report(
            {MapStatusKind::Verified, MapStatusReason::None, fields.gameplay, fields.artifact});
        server_reason = MapStatusReason::None;
        server_admission = MapAdmission::Pending;
        return true;
    }
    // Under this policy the map can still arrive by transfer, so a mismatch is not yet a failure
    // and no report is made. Under other policies it is reported as MissingPreinstalled.
    if (fields.transfer_policy == MapTransferPolicy::LanHttpV1) return false;
    replace_report({MapStatusKind::Failed, MapStatusReason::MissingPreinstalled, fields.gameplay,
                    fields.artifact});
    server_admission = MapAdmission::Pending;
    return false;
}

// --- control -----------------------------------------------------------------------------------

ClientMapControl::ClientMapControl()
    : ClientMapControl(std::make_unique<map_package_worker::MapPackageWorker>()) {}

ClientMapControl::ClientMapControl(std::unique_ptr<map_package_worker::MapPackageWorker> worker)
    : acquisition_(std::move(worker)) {}

// Computed afresh from state on each call, in order of authority: the server's verdict, then the
// local report, then the acquisition phase. A Verified report thus wins over whatever phase the
// acquisition is in.
ClientMapAction ClientMapControl::action() const noexcept {
    if (!admission_.offer) return {};
    if (admission_.server_admission == MapAdmission::Admitted)
        return {ClientMapAction::Kind::Admitted, 0};
    if (admission_.server_admission == MapAdmission::Rejected)
        return refused(admission_.server_reason);
    if (admission_.report) {
        if (admission_.report->kind == MapStatusKind::Verified)
            return {ClientMapAction::Kind::Verified, 0};
        return refused(admission_.report->reason);
    }
    const auto phase = acquisition_.phase();
    switch (phase) {
        case Phase::Idle:
            if (admission_.offer->fields().transfer_policy == MapTransferPolicy::Preinstalled)
                return {ClientMapAction::Kind::Preinstalled, 0};
            break;
        case Phase::Ready:
            return {ClientMapAction::Kind::PackageReady, 0};
        case Phase::Failed:
            // A failed phase with no error recorded falls through to Acquiring, since there is no
            // reason to refuse with.
            if (acquisition_.error()) return refused(acquisition_.error()->status_reason());
            break;
        default:
            break;
    }
    return {ClientMapAction::Kind::Acquiring, static_cast<std::uint8_t>(phase)};
}

ClientMapStatus ClientMapControl::status() const noexcept {
    const auto& request = acquisition_.request();
    return {
        .received_bytes = acquisition_.received_bytes(),
        .total_bytes = request ? request->total_bytes : 0,
        .error = acquisition_.error(),
        .retries = static_cast<std::uint8_t>(acquisition_.retry_count(MapRetryReason::Transfer) +
                                             acquisition_.retry_count(MapRetryReason::Commit)),
        .phase = acquisition_.phase(),
        .offer = admission_.offer,
        .action = action(),
        .server_reason = admission_.server_reason,
        .server_admission = admission_.server_admission};
}

// Does nothing unless both an offer and an error exist, which lets callers invoke it after any
// acquisition step without checking first.
void ClientMapControl::record_acquisition_failure() noexcept {
    if (!admission_.offer || !acquisition_.error()) return;
    const auto& fields = admission_.offer->fields();
    (void)admission_.submit_report(fields.gameplay, fields.artifact, MapStatusKind::Failed,
                                   acquisition_.error()->status_reason());
}

void ClientMapControl::stop_and_clear(MapAcquisitionHost host) noexcept {
    host.transfer.stop_content_download();
    acquisition_.clear_state();
}

ClientMapAction ClientMapControl::accept_server_configuration(
    MapAcquisitionHost host, const drav_protocol::ServerConfig& config,
    std::string_view peer_address, double now) noexcept {
    // A copy, because the call below replaces the offer that this one is compared with.
    const auto previous = admission_.offer;
    admission_.accept_server_configuration(config);
    // With no offer or a verdict already given, there is nothing to acquire, so any running
    // download ends here.
    if (!admission_.offer || admission_.server_admission != MapAdmission::Pending) {
        stop_and_clear(host);
        return action();
    }
    // A report that survived means this offer already has a local result. Returning here keeps a
    // repeated configuration from starting the acquisition again.
    if (admission_.report) return action();
    const auto& offer = *admission_.offer;
    // The same offer from the same peer keeps the acquisition in progress. A changed peer address
    // is enough to start over.
    if (previous && *previous == offer && acquisition_.matches_request(offer, peer_address))
        return action();
    stop_and_clear(host);
    if (offer.fields().transfer_policy != MapTransferPolicy::Preinstalled) {
        stop_and_clear(host);
        acquisition_.begin(host, offer, peer_address, now);
        // Beginning can fail at once, and recording it here lets the returned action show the
        // refusal without waiting for the next advance.
        record_acquisition_failure();
    }
    return action();
}

bool ClientMapControl::confirm_active_map(MapAcquisitionHost host,
                                          const drav_protocol::MapOffer& active) noexcept {
    if (!admission_.confirm_active_map(active)) return false;
    // Reached only when the active map matches the offer. On a mismatch the acquisition is left
    // running.
    stop_and_clear(host);
    return true;
}

void ClientMapControl::reset(MapAcquisitionHost host) noexcept {
    stop_and_clear(host);
    admission_ = {};
}

void ClientMapControl::advance(MapAcquisitionHost host, double now, float frame_seconds) noexcept {
    acquisition_.advance(host, now);
    // Recorded before the countdown, so a new failure starts at 0 and drops below it in the same
    // call. With a 0.016 second frame it stands at -0.016, which still counts as due.
    record_acquisition_failure();
    if (admission_.report && admission_.server_admission != MapAdmission::Admitted)
        admission_.report_timer -= frame_seconds;
}

void ClientMapControl::attach_due_report(
    drav_client_network::RenderedNetworkRequests& requests) const noexcept {
    requests.map_status = drav_client_network::kNoMapStatus;
    const auto& report = admission_.report;
    // Due means a timer at or below zero. This method is const and leaves the timer as it is, so
    // the report is attached on every call until the timer is raised above zero.
    if (admission_.server_admission == MapAdmission::Admitted || !report ||
        admission_.report_timer > 0.0f)
        return;
    requests.map_status = report->kind.value();
    requests.map_status_reason = report->reason.value();
    requests.map_gameplay_sha256 = report->gameplay;
    requests.map_artifact_sha256 = report->artifact;
}

}  // namespace drav_client::map_control

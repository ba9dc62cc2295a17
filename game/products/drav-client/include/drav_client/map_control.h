#pragma once
// The client's side of map admission: the offer of the latest server configuration and the
// server's decision, the map report the client keeps sending until the server decides, and the
// acquisition of a downloadable package. It tells the game what to do next and gives the
// interface a status snapshot. Main thread only.

// Heavy includes: the map control holds its acquisition, the protocol's map offer and its errors by
// value.

#include "drav_client/map_acquisition.h"
#include "drav_client_network/requests.h"
#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/server_config.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_client::map_control {

inline constexpr float kReportResendInterval = 0.5f;

struct ClientMapReport {
    drav_protocol::MapStatusKind kind = drav_protocol::MapStatusKind::Failed;
    drav_protocol::MapStatusReason reason = drav_protocol::MapStatusReason::None;
    drav_protocol::Sha256Digest gameplay;
    drav_protocol::Sha256Digest artifact;

    // "verified" exactly when the reason is "none".
    bool is_valid() const noexcept {
        return (kind == drav_protocol::MapStatusKind::Verified) ==
               (reason == drav_protocol::MapStatusReason::None);
    }
    friend bool operator==(const ClientMapReport&, const ClientMapReport&) = default;
};

struct ClientMapAction {
    enum class Kind : std::uint8_t {
        None,
        Preinstalled,
        Acquiring,
        PackageReady,
        Verified,
        Admitted,
        Refused,
    };
    Kind kind = Kind::None;
    // Acquiring: the acquisition phase; Refused: the MapStatusReason; otherwise 0.
    std::uint8_t detail = 0;

    friend bool operator==(const ClientMapAction&, const ClientMapAction&) = default;
};

struct ClientMapStatus {
    std::uint64_t received_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::optional<ClientMapAcquisitionError> error;
    std::uint8_t retries = 0;
    ClientMapAcquisitionPhase phase = ClientMapAcquisitionPhase::Idle;
    std::optional<drav_protocol::MapOffer> offer;
    ClientMapAction action;
    drav_protocol::MapStatusReason server_reason = drav_protocol::MapStatusReason::None;
    drav_protocol::MapAdmission server_admission = drav_protocol::MapAdmission::Pending;
};

struct ClientMapAdmission {
    float report_timer = 0.0f;
    std::optional<drav_protocol::MapOffer> offer;
    std::optional<ClientMapReport> report;
    drav_protocol::MapStatusReason server_reason = drav_protocol::MapStatusReason::None;
    drav_protocol::MapAdmission server_admission = drav_protocol::MapAdmission::Pending;

    // False without an offer, for other digests than the offer's, or for an invalid report.
    bool submit_report(const drav_protocol::Sha256Digest& gameplay,
                       const drav_protocol::Sha256Digest& artifact,
                       drav_protocol::MapStatusKind kind,
                       drav_protocol::MapStatusReason reason) noexcept;
    void accept_server_configuration(const drav_protocol::ServerConfig& config) noexcept;
    // Whether the map the game has activated is the offered one.
    bool confirm_active_map(const drav_protocol::MapOffer& active) noexcept;

  private:
    void replace_report(const ClientMapReport& report) noexcept;
};

class ClientMapControl {
  public:
    ClientMapControl();
    // With a worker of the caller's (tests put in their own jobs).
    explicit ClientMapControl(std::unique_ptr<map_package_worker::MapPackageWorker> worker);

    ClientMapAction action() const noexcept;
    ClientMapStatus status() const noexcept;
    bool submit_report(const drav_protocol::Sha256Digest& gameplay,
                       const drav_protocol::Sha256Digest& artifact,
                       drav_protocol::MapStatusKind kind,
                       drav_protocol::MapStatusReason reason) noexcept {
        return admission_.submit_report(gameplay, artifact, kind, reason);
    }
    // A "failed" report with the acquisition error's status reason, when both exist.
    void record_acquisition_failure() noexcept;

    // A remote server's configuration, from `peer_address`, at `now`.
    ClientMapAction accept_server_configuration(MapAcquisitionHost host,
                                                const drav_protocol::ServerConfig& config,
                                                std::string_view peer_address, double now) noexcept;
    // On a true answer the download stops and the acquisition is cleared.
    bool confirm_active_map(MapAcquisitionHost host,
                            const drav_protocol::MapOffer& active) noexcept;
    void reset(MapAcquisitionHost host) noexcept;

    // The frame's acquisition step, then the failure report, then the report timer.
    void advance(MapAcquisitionHost host, double now, float frame_seconds) noexcept;
    // Attaches the due report to the frame's requests, or none (kind 255).
    void attach_due_report(drav_client_network::RenderedNetworkRequests& requests) const noexcept;
    // The network sent a "map-status" this frame.
    void report_sent() noexcept { admission_.report_timer = kReportResendInterval; }

    const ClientMapAcquisition& acquisition() const noexcept { return acquisition_; }
    const ClientMapAdmission& admission() const noexcept { return admission_; }

  private:
    void stop_and_clear(MapAcquisitionHost host) noexcept;

    ClientMapAcquisition acquisition_;
    ClientMapAdmission admission_;
};

}  // namespace drav_client::map_control

namespace drav_client {
using map_control::ClientMapAction;
using map_control::ClientMapAdmission;
using map_control::ClientMapControl;
using map_control::ClientMapReport;
using map_control::ClientMapStatus;
}  // namespace drav_client

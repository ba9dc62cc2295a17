#pragma once
// The client's acquisition of an offered map package, one package at a time on the main thread:
// it looks the package up in the host's content store (published, or partly staged by an
// earlier attempt), downloads the missing bytes from the hosting player's map-package server,
// stages them, reads the whole package back, has the map package worker check it against the
// offer, publishes it and holds the checked map. It never blocks; every failure ends in one
// ClientMapAcquisitionError.

#include "drav_client/map_package.h"
#include "drav_host_api/content_store.h"
#include "drav_host_api/content_transfer.h"
#include "drav_protocol/server_config.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

namespace drav_client::map_package_worker {
class MapPackageWorker;
}

namespace drav_client::map_acquisition {

enum class MapPackageLocation : std::uint8_t {
    Staged,  // the partly or fully downloaded file in the store's staging area
    Stored,  // the published package
};

inline constexpr std::uint64_t kChunkBytes = 65536;
inline constexpr double kStallSeconds = 8.0;
inline constexpr double kTimeoutSeconds = 75.0;
inline constexpr double kProgressWindowSeconds = 10.0;
inline constexpr std::uint8_t kRetriesPerReason = 3;

enum class ClientMapAcquisitionPhase : std::uint8_t {
    Idle,
    Downloading,
    ReadingPackage,
    Preparing,
    RetryWaiting,
    Committing,
    Ready,
    Failed,
};

enum class MapRetryReason : std::uint8_t { Transfer, Commit };

struct ClientMapAcquisitionError {
    enum class Kind : std::uint8_t {
        TransferDisabled,
        UnsupportedMap,
        InvalidEndpoint,
        InvalidClock,
        Transfer,
        Store,
        Package,
        SizeMismatch,
        Inactive,
        ReadBuffer,
        Worker,
        TimedOut,
        TooSlow,
        RetriesExhausted,
    };
    Kind kind = Kind::Inactive;
    drav_host_api::HostContentTransferError transfer{};  // Transfer only
    drav_host_api::HostContentStoreError store{};        // Store only
    ClientMapPackageError package{};                     // Package only

    static ClientMapAcquisitionError of(Kind kind) noexcept { return {kind, {}, {}, {}}; }
    static ClientMapAcquisitionError of_transfer(
        drav_host_api::HostContentTransferError e) noexcept {
        return {Kind::Transfer, e, {}, {}};
    }
    static ClientMapAcquisitionError of_store(drav_host_api::HostContentStoreError e) noexcept {
        return {Kind::Store, {}, e, {}};
    }
    static ClientMapAcquisitionError of_package(const ClientMapPackageError& e) noexcept {
        return {Kind::Package, {}, {}, e};
    }

    // The reason the "failed" map report carries.
    drav_protocol::MapStatusReason status_reason() const noexcept;

    friend bool operator==(const ClientMapAcquisitionError&,
                           const ClientMapAcquisitionError&) = default;
};

std::ostream& operator<<(std::ostream& out, const ClientMapAcquisitionError& error);

// The complete package read back from the store, one chunk per frame.
struct MapArchiveReader {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
    std::optional<MapPackageLocation> location;

    // Reserves exactly the request's total; true on failure.
    bool begin(const drav_host_api::ContentStoreRequest& request,
               MapPackageLocation where) noexcept;
    void clear() noexcept;
};

struct MapAcquisitionHost {
    drav_host_api::ContentStore& store;
    drav_host_api::ContentTransfer& transfer;
};

class ClientMapAcquisition {
  public:
    // The worker checks packages; the 64 KiB chunk buffer is allocated here, once.
    explicit ClientMapAcquisition(std::unique_ptr<map_package_worker::MapPackageWorker> worker);
    ~ClientMapAcquisition();
    ClientMapAcquisition(ClientMapAcquisition&&) noexcept;

    // Starts fetching `offer` from `peer_address` (the caller has stopped the download and
    // cleared the state). Serves the policies "lan-http-v1" and "disabled".
    void begin(MapAcquisitionHost host, const drav_protocol::MapOffer& offer,
               std::string_view peer_address, double now) noexcept;
    // One step of the running acquisition.
    void advance(MapAcquisitionHost host, double now) noexcept;
    void clear_state() noexcept;
    bool matches_request(const drav_protocol::MapOffer& offer,
                         std::string_view peer_address) const noexcept;

    ClientMapAcquisitionPhase phase() const noexcept { return phase_; }
    const std::optional<ClientMapAcquisitionError>& error() const noexcept { return error_; }
    const std::optional<drav_host_api::ContentStoreRequest>& request() const noexcept {
        return request_;
    }
    const std::optional<drav_protocol::MapOffer>& requested_offer() const noexcept {
        return requested_offer_;
    }
    const std::optional<arena_data::PreparedOxMap>& prepared() const noexcept { return prepared_; }
    std::uint64_t received_bytes() const noexcept { return received_bytes_; }
    std::uint64_t generation() const noexcept { return generation_; }
    std::uint8_t retry_count(MapRetryReason reason) const noexcept {
        return retry_counts_[static_cast<std::size_t>(reason)];
    }
    std::optional<MapRetryReason> retry_reason() const noexcept { return retry_reason_; }
    double retry_at() const noexcept { return retry_at_; }
    double progress_window_start() const noexcept { return progress_window_start_; }
    const MapArchiveReader& reader() const noexcept { return reader_; }

  private:
    using Error = ClientMapAcquisitionError;

    void abandon() noexcept;
    void fail_with(const Error& error) noexcept;
    void fail(MapAcquisitionHost host, const Error& error, bool discard) noexcept;
    void discard(MapAcquisitionHost host) noexcept;
    std::optional<Error> progress_error(double now) noexcept;
    void start_transfer(MapAcquisitionHost host, double now) noexcept;
    void handle_transfer_error(MapAcquisitionHost host,
                               const drav_host_api::HostContentTransferError& error,
                               double now) noexcept;
    void retry(MapRetryReason reason, double now) noexcept;
    void schedule_retry(MapAcquisitionHost host, MapRetryReason reason, double now) noexcept;
    void accept_downloaded_chunk(MapAcquisitionHost host, bool final, double now) noexcept;
    void begin_store_read(MapAcquisitionHost host, MapPackageLocation where) noexcept;
    void start_prepared_commit(MapAcquisitionHost host, double now) noexcept;
    void read_step(MapAcquisitionHost host) noexcept;
    void prepare_step(MapAcquisitionHost host) noexcept;
    void commit_step(MapAcquisitionHost host, double now) noexcept;

    std::optional<drav_host_api::ContentStoreRequest> request_;
    std::optional<arena_data::PreparedOxMap> prepared_;
    MapArchiveReader reader_;
    std::unique_ptr<map_package_worker::MapPackageWorker> worker_;
    std::optional<drav_protocol::MapOffer> requested_offer_;
    std::optional<Error> error_;
    drav_host_api::ContentDownloadBuffer chunk_;
    std::uint64_t generation_ = 1;
    std::uint64_t received_bytes_ = 0;
    double retry_at_ = 0.0;
    double started_at_ = 0.0;
    double last_update_at_ = 0.0;
    double last_activity_at_ = 0.0;
    double progress_window_start_ = 0.0;
    std::uint64_t progress_window_bytes_ = 0;
    std::uint16_t content_port_ = 0;
    std::optional<drav_host_api::ContentTransferAddress> peer_address_;
    std::optional<MapRetryReason> retry_reason_;
    ClientMapAcquisitionPhase phase_ = ClientMapAcquisitionPhase::Idle;
    std::array<std::uint8_t, 2> retry_counts_{};
};

}  // namespace drav_client::map_acquisition

namespace drav_client {
using map_acquisition::ClientMapAcquisition;
using map_acquisition::ClientMapAcquisitionError;
using map_acquisition::ClientMapAcquisitionPhase;
using map_acquisition::MapAcquisitionHost;
using map_acquisition::MapArchiveReader;
using map_acquisition::MapPackageLocation;
using map_acquisition::MapRetryReason;
}  // namespace drav_client

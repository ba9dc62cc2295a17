#pragma once
// Map-package transfer between players: a download client and a content server, each started,
// pumped once per frame with a byte budget and stopped. A package is named by its identity (the
// file and request path) and its digest (the SHA-256 of its bytes, the HTTP entity tag).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace drav_host_api {

using ContentPackageHash = std::array<std::uint8_t, 32>;

// Packages travel whole or not at all above this size.
inline constexpr std::uint64_t kContentPackageMaxBytes = 16 * 1024 * 1024;
// A resume offset must leave at least one byte to fetch.
inline constexpr std::uint64_t kContentDownloadMaxResume = kContentPackageMaxBytes - 1;
inline constexpr std::uint64_t kContentTransferMaxBudget = 256 * 1024;

// A peer's or a bind address's text: 1 to 255 bytes, each ASCII 33 to 126. Stored inline.
class ContentTransferAddress {
  public:
    static constexpr std::size_t kMaxBytes = 255;

    static std::optional<ContentTransferAddress> try_new(std::string_view text) noexcept;
    std::string_view as_str() const noexcept { return {bytes_.data(), length_}; }

    friend bool operator==(const ContentTransferAddress& a,
                           const ContentTransferAddress& b) noexcept {
        return a.as_str() == b.as_str();
    }

  private:
    ContentTransferAddress() = default;

    std::array<char, kMaxBytes> bytes_{};
    std::uint8_t length_ = 0;
};

// An accepted address and a port other than 0.
class ContentTransferEndpoint {
  public:
    static std::optional<ContentTransferEndpoint> try_new(std::string_view address,
                                                          std::uint16_t port) noexcept;

    const ContentTransferAddress& address() const noexcept { return address_; }
    std::uint16_t port() const noexcept { return port_; }

  private:
    ContentTransferEndpoint(ContentTransferAddress address, std::uint16_t port) noexcept
        : address_(address), port_(port) {}

    ContentTransferAddress address_;
    std::uint16_t port_;
};

struct ContentDownloadRequest {
    ContentPackageHash identity{};
    ContentPackageHash digest{};
    std::uint64_t resume_offset = 0;  // bytes already held; 0 for a fresh download
    ContentTransferEndpoint server;

    bool is_valid() const noexcept { return resume_offset <= kContentDownloadMaxResume; }
};

class ContentServerRequest {
  public:
    static constexpr std::size_t kMaxPathBytes = 4096;

    // Nothing for an empty path, one longer than 4096 bytes or holding a NUL byte, or a refused
    // bind address. Port 0 lets the system choose.
    static std::optional<ContentServerRequest> try_new(std::string_view bind_address,
                                                       std::uint16_t port,
                                                       const ContentPackageHash& identity,
                                                       const ContentPackageHash& digest,
                                                       std::string_view path);

    const std::string& path() const noexcept { return path_; }
    const ContentTransferAddress& bind_address() const noexcept { return bind_address_; }
    const ContentPackageHash& identity() const noexcept { return identity_; }
    const ContentPackageHash& digest() const noexcept { return digest_; }
    std::uint16_t port() const noexcept { return port_; }

  private:
    ContentServerRequest(std::string path, ContentTransferAddress bind_address,
                         const ContentPackageHash& identity, const ContentPackageHash& digest,
                         std::uint16_t port)
        : path_(std::move(path)),
          bind_address_(bind_address),
          identity_(identity),
          digest_(digest),
          port_(port) {}

    std::string path_;
    ContentTransferAddress bind_address_;
    ContentPackageHash identity_;
    ContentPackageHash digest_;
    std::uint16_t port_;
};

struct HostContentTransferError {
    enum class Kind : std::uint8_t {
        Unavailable,          // no function, or host -3
        NotRunning,           // -1
        InvalidArgument,      // -2, a budget of 0, a resume offset past 16,777,215
        Io,                   // -4
        Protocol,             // -5, or a started server without a port
        NotFound,             // -6
        DigestMismatch,       // -7
        RangeNotSatisfiable,  // -8
        TooLarge,             // -9
        Busy,                 // -10
        Capacity,             // a budget above 262,144
        HostRejected,         // any other host code, kept in `status`
        InvalidHostResponse,  // a host answer that contradicts itself
    };
    Kind kind = Kind::Unavailable;
    std::int32_t status = 0;  // HostRejected only

    static constexpr HostContentTransferError of(Kind kind) noexcept { return {kind, 0}; }
    // A failing host code (not 0) by the table above.
    static HostContentTransferError from_host(std::int32_t code) noexcept;

    friend bool operator==(const HostContentTransferError&,
                           const HostContentTransferError&) = default;
};

enum class ContentDownloadProgress : std::uint8_t {
    Idle,      // nothing could be done
    Advanced,  // the download moved on without delivering bytes
    Received,  // bytes were delivered into the buffer
    Complete,  // the last bytes were delivered
};

// The product-owned receive storage of a download: 65,536 zeroed bytes and what the last poll
// delivered into them.
class ContentDownloadBuffer {
  public:
    static constexpr std::size_t kCapacity = 65536;

    ContentDownloadBuffer();

    // The bytes the last poll delivered.
    std::span<const std::uint8_t> payload() const noexcept { return {bytes_.get(), count_}; }
    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t offset() const noexcept { return offset_; }  // of payload() in the package
    std::uint64_t total() const noexcept { return total_; }
    std::uint32_t status() const noexcept { return status_; }

    // The whole storage, for the transfer that fills it.
    std::span<std::uint8_t> storage() noexcept { return {bytes_.get(), kCapacity}; }

    // Accepts a delivery only when the total is 1 to 16 MiB, offset + count neither overflows
    // nor passes the total, the count fits the storage, the status is 200 or 206 and the mark is
    // set exactly when offset + count reaches the total. Anything else clears the four values
    // and fails with InvalidHostResponse.
    std::expected<ContentDownloadProgress, HostContentTransferError> commit_receive(
        std::uint64_t count, std::uint64_t offset, std::uint64_t total, std::uint32_t status,
        bool complete) noexcept;
    // Count, offset, total and status back to 0; the stored bytes stay.
    void clear() noexcept;

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::uint64_t count_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t total_ = 0;
    std::uint32_t status_ = 0;
};

class ContentTransfer {
  public:
    virtual std::expected<void, HostContentTransferError> start_content_download(
        const ContentDownloadRequest& request) noexcept = 0;
    virtual void stop_content_download() noexcept = 0;
    // At most `budget` socket bytes move in this call (1 to 262,144). A failed poll leaves the
    // buffer cleared; a failed download repeats its error until it is stopped.
    virtual std::expected<ContentDownloadProgress, HostContentTransferError> poll_content_download(
        ContentDownloadBuffer& buffer, std::uint64_t budget) noexcept = 0;
    // The port the server listens on.
    virtual std::expected<std::uint16_t, HostContentTransferError> start_content_server(
        const ContentServerRequest& request) noexcept = 0;
    virtual void stop_content_server() noexcept = 0;
    // Whether the server made progress.
    virtual std::expected<bool, HostContentTransferError> poll_content_server(
        std::uint64_t budget) noexcept = 0;

  protected:
    ~ContentTransfer() = default;
};

namespace content_transfer {
using ::drav_host_api::ContentDownloadBuffer;
using ::drav_host_api::ContentDownloadProgress;
using ::drav_host_api::ContentDownloadRequest;
using ::drav_host_api::ContentServerRequest;
using ::drav_host_api::ContentTransfer;
using ::drav_host_api::ContentTransferAddress;
using ::drav_host_api::ContentTransferEndpoint;
using ::drav_host_api::HostContentTransferError;
}  // namespace content_transfer

}  // namespace drav_host_api

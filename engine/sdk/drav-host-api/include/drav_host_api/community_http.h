#pragma once
// Requests to the official community service over HTTP, run by the host on a worker of its own.
// The product starts one request at a time by method, path, optional bearer token and JSON body,
// and polls for the response, which lands in a buffer the product owns. Errors are
// HostNetworkError values.

#include "drav_host_api/transport.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace drav_host_api {

inline constexpr std::size_t kCommunityHttpMaxPath = 1024;
inline constexpr std::size_t kCommunityHttpMaxToken = 512;
inline constexpr std::size_t kCommunityHttpMaxBody = 16384;
inline constexpr std::size_t kCommunityHttpMaxBaseAddress = 1024;
inline constexpr std::size_t kCommunityHttpResponseCapacity = 524288;

// The wire values the host receives.
enum class CommunityHttpMethod : std::uint32_t {
    Get = 0,
    Post = 1,
    Delete = 2,
};

// Texts and bytes stay the caller's; starting a request copies nothing on the product side.
struct CommunityHttpRequest {
    CommunityHttpMethod method = CommunityHttpMethod::Get;
    std::string_view path;
    std::span<const std::uint8_t> body;
    std::optional<std::string_view> token;  // empty or absent: no Authorization header

    // A path of 1 to 1024 bytes beginning with "/", a token of at most 512 bytes, a body of at
    // most 16,384 bytes that is empty unless the method is Post. Path and token hold no byte
    // below 32 and no 127: they end up in the request line and a header.
    bool is_valid() const noexcept;
};

// The response storage: exactly 512 KiB, allocated once and zeroed, reused for every poll. A
// response can carry access tokens, so its owner clears it once read.
class CommunityHttpResponseBuffer {
  public:
    static constexpr std::size_t kCapacity = kCommunityHttpResponseCapacity;

    CommunityHttpResponseBuffer();
    ~CommunityHttpResponseBuffer();
    CommunityHttpResponseBuffer(CommunityHttpResponseBuffer&&) noexcept = default;
    CommunityHttpResponseBuffer& operator=(CommunityHttpResponseBuffer&& other) noexcept;
    CommunityHttpResponseBuffer(const CommunityHttpResponseBuffer&) = delete;
    CommunityHttpResponseBuffer& operator=(const CommunityHttpResponseBuffer&) = delete;

    // The first length() bytes.
    std::span<const std::uint8_t> body() const noexcept { return {bytes_.get(), length_}; }
    std::size_t length() const noexcept { return length_; }
    static constexpr std::size_t capacity() noexcept { return kCapacity; }

    // Wipes what the buffer held and lends the whole storage for the host to fill.
    std::span<std::uint8_t, kCapacity> receive_storage() noexcept;
    // A count up to the capacity becomes the length; a larger one wipes the buffer and fails.
    std::expected<void, HostNetworkError> commit_receive(std::size_t count) noexcept;
    // Wipes the first length() bytes and empties the buffer.
    void clear_sensitive() noexcept;

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t length_ = 0;
};

// One finished request. Transport 0 means the exchange completed, whatever the HTTP status;
// -2 address too long, -5 transfer failed, -6 response larger than 512 KiB, -7 cut off by
// shutdown. The HTTP status is 0 when no response arrived.
struct CommunityHttpCompletion {
    std::uint32_t request_id = 0;  // never 0
    std::int32_t transport = 0;
    std::int32_t http_status = 0;

    friend bool operator==(const CommunityHttpCompletion&,
                           const CommunityHttpCompletion&) = default;
};

class CommunityHttp {
  public:
    // True only when the host has the service and says it works.
    virtual bool community_http_supported() noexcept = 0;
    // The service's base address: "http://" or "https://", 8 to 1024 bytes, no trailing "/".
    // A second call with the same address succeeds; another address is refused.
    virtual std::expected<void, HostNetworkError> initialize_community_http(
        std::string_view base_address) noexcept = 0;
    // The host's request id (never 0). AddressMismatch when all four request slots are busy.
    virtual std::expected<std::uint32_t, HostNetworkError> start_community_http(
        const CommunityHttpRequest& request) noexcept = 0;
    // At most one completion per call, its body in `buffer`; none when nothing finished. Every
    // failure leaves the buffer empty and wiped.
    virtual std::expected<std::optional<CommunityHttpCompletion>, HostNetworkError>
    poll_community_http(CommunityHttpResponseBuffer& buffer) noexcept = 0;
    // Drops queued and unread responses.
    virtual void shutdown_community_http() noexcept = 0;

  protected:
    ~CommunityHttp() = default;
};

namespace community_http {
using ::drav_host_api::CommunityHttp;
using ::drav_host_api::CommunityHttpCompletion;
using ::drav_host_api::CommunityHttpMethod;
using ::drav_host_api::CommunityHttpRequest;
using ::drav_host_api::CommunityHttpResponseBuffer;
}  // namespace community_http

}  // namespace drav_host_api

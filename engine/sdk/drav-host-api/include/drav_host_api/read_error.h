#pragma once
// The error shape shared by the host reads of content and logical resources.

#include <cstdint>
#include <string>

namespace drav_host_api {

enum class HostReadErrorKind : std::uint8_t {
    Capacity,             // the caller's bounded buffer is smaller than the host's data
    HostRejected,         // the host answered a status the read does not accept
    InvalidHostResponse,  // the host answered something impossible
};

// One type per service, so that a content error cannot be passed off as a resource error.
template <class Service>
struct BasicHostReadError {
    HostReadErrorKind kind = HostReadErrorKind::InvalidHostResponse;
    std::uint64_t capacity = 0;  // Capacity only
    std::uint64_t required = 0;  // Capacity only
    std::int32_t status = 0;     // HostRejected only

    static BasicHostReadError capacity_exceeded(std::uint64_t capacity, std::uint64_t required) {
        return {HostReadErrorKind::Capacity, capacity, required, 0};
    }
    static BasicHostReadError host_rejected(std::int32_t status) {
        return {HostReadErrorKind::HostRejected, 0, 0, status};
    }
    static BasicHostReadError invalid_host_response() {
        return {HostReadErrorKind::InvalidHostResponse, 0, 0, 0};
    }

    friend bool operator==(const BasicHostReadError&, const BasicHostReadError&) = default;
};

// Debug form: "Capacity { capacity: 100, required: 2047 }", "HostRejected { status: -3 }",
// "InvalidHostResponse".
std::string debug_read_error(HostReadErrorKind kind, std::uint64_t capacity, std::uint64_t required,
                             std::int32_t status);

template <class Service>
std::string debug_string(const BasicHostReadError<Service>& error) {
    return debug_read_error(error.kind, error.capacity, error.required, error.status);
}

}  // namespace drav_host_api

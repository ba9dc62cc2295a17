#pragma once
// The host's clocks: monotonic nanoseconds and Unix seconds.

#include <cstdint>
#include <expected>
#include <string>

namespace drav_host_api {

struct HostTimeError {
    enum class Kind : std::uint8_t { Unavailable, HostRejected };
    Kind kind = Kind::Unavailable;
    std::int32_t status = 0;  // HostRejected only

    static HostTimeError unavailable() { return {Kind::Unavailable, 0}; }
    static HostTimeError host_rejected(std::int32_t status) { return {Kind::HostRejected, status}; }

    friend bool operator==(const HostTimeError&, const HostTimeError&) = default;
};

// "Unavailable" or "HostRejected { status: 7 }".
std::string debug_string(const HostTimeError& error);

class Clock {
  public:
    // Nanoseconds of the host's monotonic clock; 0 when the host has none or it failed.
    virtual std::uint64_t monotonic_nanoseconds() noexcept = 0;

  protected:
    ~Clock() = default;
};

class WallClock {
  public:
    // Seconds since 1970-01-01 UTC.
    virtual std::expected<std::uint64_t, HostTimeError> unix_seconds() noexcept = 0;

  protected:
    ~WallClock() = default;
};

}  // namespace drav_host_api

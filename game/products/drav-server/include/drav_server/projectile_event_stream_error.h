#pragma once
// The projectile event stream's one error, apart from the stream so that the hosted authority's
// error can carry it without the runtime's weapon journals.

#include "drav_protocol/projectile_event.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace drav_server::projectile_event_stream {

using drav_protocol::ProjectileEventValueError;

class OfficialProjectileEventStreamError {
  public:
    enum class Kind : std::uint8_t { Protocol, NonFinitePosition, TimelineOverflow };

    static constexpr OfficialProjectileEventStreamError protocol(
        ProjectileEventValueError error) noexcept {
        return {Kind::Protocol, error};
    }
    static constexpr OfficialProjectileEventStreamError non_finite_position() noexcept {
        return {Kind::NonFinitePosition, ProjectileEventValueError::Timeline};
    }
    static constexpr OfficialProjectileEventStreamError timeline_overflow() noexcept {
        return {Kind::TimelineOverflow, ProjectileEventValueError::Timeline};
    }

    constexpr Kind kind() const noexcept { return kind_; }
    // Protocol only.
    constexpr ProjectileEventValueError protocol_error() const noexcept { return protocol_; }

    // The event value's message, "projectile presentation position is not finite" or
    // "projectile presentation sequence overflowed".
    std::string_view message() const noexcept;

    friend constexpr bool operator==(const OfficialProjectileEventStreamError& a,
                                     const OfficialProjectileEventStreamError& b) noexcept {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::Protocol || a.protocol_ == b.protocol_);
    }

  private:
    constexpr OfficialProjectileEventStreamError(Kind kind,
                                                 ProjectileEventValueError protocol) noexcept
        : kind_(kind), protocol_(protocol) {}

    Kind kind_;
    ProjectileEventValueError protocol_;
};

// "NonFinitePosition", "TimelineOverflow", "Protocol(Permille)".
std::string debug_string(const OfficialProjectileEventStreamError& error);
std::ostream& operator<<(std::ostream& out, const OfficialProjectileEventStreamError& error);

}  // namespace drav_server::projectile_event_stream

namespace drav_server {
using projectile_event_stream::OfficialProjectileEventStreamError;
}  // namespace drav_server

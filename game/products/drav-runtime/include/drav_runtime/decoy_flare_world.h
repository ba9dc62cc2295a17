#pragma once
// The decoy flare world. For now only the flare pool the replication reads; a flare's owner is
// the owner's fleet handle.

#include <cstdint>
#include <expected>
#include <string>

#include "drav_host_api/physics.h"
#include "drav_simulation/decoy_flare.h"

namespace drav_runtime {

struct DecoyFlareWorldUpdateError {
    enum class Kind : std::uint8_t {
        MissingPlayer = 0,
        MissingStrategicShip = 1,
        TimelineOverflow = 2,
        Host = 3,
    };
    Kind kind = Kind::Host;
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;
};

// "decoy flare player is missing", "decoy flare strategic ship is missing", "decoy flare
// timeline overflowed", or the host's text.
std::string to_string(const DecoyFlareWorldUpdateError& error);

class AuthoritativeDecoyFlareWorld {
  public:
    static AuthoritativeDecoyFlareWorld new_world(std::size_t ship_count);

    std::expected<void, DecoyFlareWorldUpdateError> step();

    drav_simulation::DecoyFlarePool pool{};
};

}  // namespace drav_runtime

#pragma once
// The shield beam world. For now only the per-player beam records the replication reads.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"

namespace drav_runtime {

struct SustainedBeamPlayerRecord {
    float presentation_length_metres = 0.0f;
    std::uint16_t progress_permille = 0;
    std::optional<std::uint8_t> pulse_count{};
    bool active = false;
    bool starved = false;
};

struct SustainedBeamWorldUpdateError {
    enum class Kind : std::uint8_t { Host = 0 };
    Kind kind = Kind::Host;
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;
};

std::string to_string(const SustainedBeamWorldUpdateError& error);

class AuthoritativeSustainedBeamWorld {
  public:
    static AuthoritativeSustainedBeamWorld new_world(std::size_t ship_count);

    std::expected<void, SustainedBeamWorldUpdateError> step();
    std::optional<SustainedBeamPlayerRecord> player(drav_gameplay::PlayerId player) const;

    std::array<std::optional<SustainedBeamPlayerRecord>, drav_gameplay::kPlayerSlotCount> players{};
};

}  // namespace drav_runtime

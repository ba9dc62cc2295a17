#pragma once
// The server-side acceptance fixtures the hosted authority holds, one optional slot per kind.
// Each run has its own header.

#include "drav_gameplay/player_control.h"
#include "drav_server/rendered/live_combat_acceptance.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace drav_server::rendered {

// The fixture kinds the frame advances, in their order.
enum class FixtureKind : std::uint8_t {
    PowerGridLiveCombat = 7,
};

// A test seam: when the authority holds one, each armed slot's step in the frame calls it in
// place of the fixture's own; false fails the frame with the slot's variant.
class FixtureStandIns {
  public:
    virtual ~FixtureStandIns() = default;
    virtual bool advance(FixtureKind kind) = 0;
};

}  // namespace drav_server::rendered

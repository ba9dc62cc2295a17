#pragma once
// A player's own guided rockets taken out of flight at once, as the scripted runs that pace the
// player's launches do between them.

#include <cstdint>
#include <expected>
#include <string>

namespace drav_host_api {
class PhysicsWorld;
}
namespace drav_gameplay {
struct PlayerId;
}

namespace drav_runtime {

class DravRuntime;
struct GuidedWeaponWorldUpdateError;

// Retires every live guided rocket the player's ship owns and switches its body (357 + slot)
// off; the count saturates at 255. Rockets retired before a host failure stay retired.
std::expected<std::uint8_t, GuidedWeaponWorldUpdateError> retire_guided_acceptance_projectiles(
    DravRuntime& runtime, drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player);

// The retirement's refusals as the runs print them: "MissingPlayer" or "Host(<error>)".
std::string guided_retirement_debug_text(const GuidedWeaponWorldUpdateError& error);

}  // namespace drav_runtime

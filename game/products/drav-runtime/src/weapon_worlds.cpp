// The weapon and combat worlds as the runtime holds them before their rules exist: empty pools,
// zeroed per-player records, steps that change nothing.

#include "drav_runtime/decoy_flare_world.h"
#include "drav_runtime/deployable_weapon_world.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/sustained_beam_world.h"

namespace drav_runtime {

std::string to_string(const GuidedWeaponWorldUpdateError& error) {
    if (error.kind == GuidedWeaponWorldUpdateError::Kind::InvalidLaunchFrame) {
        return "guided launch frame is invalid";
    }
    return std::string(drav_host_api::message(error.host));
}

std::string to_string(const DeployableWeaponWorldUpdateError& error) {
    return std::string(drav_host_api::message(error.host));
}

std::string to_string(const DecoyFlareWorldUpdateError& error) {
    switch (error.kind) {
        case DecoyFlareWorldUpdateError::Kind::MissingPlayer:
            return "decoy flare player is missing";
        case DecoyFlareWorldUpdateError::Kind::MissingStrategicShip:
            return "decoy flare strategic ship is missing";
        case DecoyFlareWorldUpdateError::Kind::TimelineOverflow:
            return "decoy flare timeline overflowed";
        case DecoyFlareWorldUpdateError::Kind::Host:
            break;
    }
    return std::string(drav_host_api::message(error.host));
}

AuthoritativeGuidedWeaponWorld AuthoritativeGuidedWeaponWorld::new_world(std::size_t) {
    return AuthoritativeGuidedWeaponWorld{};
}

std::expected<void, GuidedWeaponWorldUpdateError> AuthoritativeGuidedWeaponWorld::step() {
    return {};
}

AuthoritativeDecoyFlareWorld AuthoritativeDecoyFlareWorld::new_world(std::size_t) {
    return AuthoritativeDecoyFlareWorld{};
}

std::expected<void, DecoyFlareWorldUpdateError> AuthoritativeDecoyFlareWorld::step() {
    return {};
}

namespace deployable_weapon_world {

std::expected<void, DeployableWeaponWorldUpdateError> step() {
    return {};
}

}  // namespace deployable_weapon_world

}  // namespace drav_runtime

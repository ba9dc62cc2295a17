#pragma once
// The plasma cannon world. For now only the records the runtime reads: the bolt pool with each
// bolt's owner and state, and one cannon record per player. Stepping fires nothing yet.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_simulation/plasma_projectile.h"

namespace drav_runtime {

struct PlasmaWeaponPlayerState {
    drav_simulation::PlasmaChargeTransition transition{};
    drav_simulation::PlasmaChargeState charge{};
    float cannon_pitch_radians = 0.0f;
    std::int32_t next_shot_sequence = 0;
    bool pool_exhausted = false;
    std::uint8_t release_recovery_ticks = 0;
};

// A projectile body's contact reported by the host step.
struct PendingProjectileContact {
    std::uint8_t slot = 0;
    std::uint32_t other = 0;
    friend bool operator==(const PendingProjectileContact&,
                           const PendingProjectileContact&) = default;
};
inline constexpr std::size_t kPendingProjectileContacts = 256;

struct PlasmaWeaponWorldUpdateError {
    // Host: the host's text; InvalidMuzzleFrame: "plasma weapon muzzle frame is not
    // representable".
    enum class Kind : std::uint8_t { Host = 0, InvalidMuzzleFrame = 1 };
    Kind kind = Kind::Host;
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;
};

std::string to_string(const PlasmaWeaponWorldUpdateError& error);

struct PlasmaWeaponWorldStartError {
    friend bool operator==(const PlasmaWeaponWorldStartError&,
                           const PlasmaWeaponWorldStartError&) = default;
};

class AuthoritativePlasmaWeaponWorld {
  public:
    // Players at and beyond `ship_count` are absent.
    static std::expected<AuthoritativePlasmaWeaponWorld, PlasmaWeaponWorldStartError> try_new(
        std::size_t ship_count);

    std::expected<void, PlasmaWeaponWorldUpdateError> step();

    std::optional<PlasmaWeaponPlayerState> player(drav_gameplay::PlayerId player) const;

    drav_simulation::PlasmaProjectilePool pool{};
    // Per bolt slot: the owner's fleet handle and the bolt's state byte.
    std::array<std::uint8_t, drav_simulation::kPlasmaProjectileCapacity> owner_handles{};
    std::array<std::uint8_t, drav_simulation::kPlasmaProjectileCapacity> states{};
    std::array<std::optional<PlasmaWeaponPlayerState>, drav_gameplay::kPlayerSlotCount> players{};

    // Contacts of the last host step, (slot, other body id), until contact resolution exists;
    // later ones past the capacity are counted only.
    std::array<PendingProjectileContact, kPendingProjectileContacts> pending_contacts{};
    std::size_t pending_count = 0;
    std::uint64_t dropped_pending = 0;
    // Set by contact resolution when a bolt's body must be switched off.
    std::array<bool, drav_simulation::kPlasmaProjectileCapacity> pending_deactivation{};
};

}  // namespace drav_runtime

#pragma once
// Player slots and the per-tick control values that the runtime, the weapon worlds, the bots,
// the codecs and the client exchange by value. Construction is by fields: whoever accepts
// these values from outside establishes their ranges.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <variant>

#include "drav_gameplay/shared_enums.h"

namespace drav_gameplay {

// A match has at most this many player slots, numbered from 0.
inline constexpr std::uint8_t kPlayerSlotCount = 24;

// One player slot number; ordered and hashed by the number.
struct PlayerId {
    std::uint8_t value = 0;

    friend constexpr auto operator<=>(PlayerId, PlayerId) = default;
};

// The hull design a ship is built on.
enum class ShipFrameId : std::uint8_t { ZozerarariV2 = 0 };

std::string_view to_string(ShipFrameId frame);

// One discrete control axis.
enum class ControlAxis : std::int8_t { Negative = -1, Neutral = 0, Positive = 1 };

std::string_view to_string(ControlAxis axis);

// Turns any signed integer received from outside into an axis by its sign.
constexpr ControlAxis control_axis_from_sign(std::int64_t value) {
    if (value < 0) return ControlAxis::Negative;
    if (value > 0) return ControlAxis::Positive;
    return ControlAxis::Neutral;
}

// The selected primary weapon.
enum class PrimaryWeaponMode : std::uint8_t { Plasma = 0, ShieldBeam = 1 };

// The flight part of one player's control for one tick.
struct ShipFlightControl {
    ControlAxis forward = ControlAxis::Neutral;
    ControlAxis strafe = ControlAxis::Neutral;
    ControlAxis yaw = ControlAxis::Neutral;
    bool vertical_thrust = false;
    bool boost = false;

    friend constexpr bool operator==(const ShipFlightControl&, const ShipFlightControl&) = default;
};

// Requested cannon pitch in per mille of the pitch range: -1000 fully down, +1000 fully up.
struct CannonPitchRequest {
    std::int16_t permille = 0;

    friend constexpr bool operator==(CannonPitchRequest, CannonPitchRequest) = default;
};

// The weapon part of one player's control for one tick.
struct ShipWeaponControl {
    bool primary_fire = false;
    bool guided_ordnance = false;
    bool countermeasure = false;
    PrimaryWeaponMode primary_weapon = PrimaryWeaponMode::Plasma;
    GuidedPayload rocket_warhead = GuidedPayload::Kinetic;
    CannonPitchRequest cannon_pitch{};

    friend constexpr bool operator==(const ShipWeaponControl&, const ShipWeaponControl&) = default;
};

// Counts the pilot's cancellations of primary fire. It starts at 0 and never returns to it: from
// 2^31 - 1 (the most the input codec carries) and from the 32-bit maximum it goes to 1.
struct PrimaryFireCancellationRevision {
    std::uint32_t value = 0;

    constexpr PrimaryFireCancellationRevision next() const noexcept {
        if (value == 0x7FFFFFFFu || value == 0xFFFFFFFFu) return {1};
        return {value + 1};
    }

    friend constexpr bool operator==(PrimaryFireCancellationRevision,
                                     PrimaryFireCancellationRevision) = default;
};

// A request to place a deployable (or to relocate the operator's oldest one).
struct DeployablePlacementAction {
    std::array<std::int32_t, 3> position{};  // millimetres
    std::int32_t yaw = 0;                    // millidegrees
    std::uint16_t supporting_node = 0;       // socket index of the topology
    DeployableConfiguration configuration = DeployableConfiguration::Cannon;
    bool relocate = false;

    friend constexpr bool operator==(const DeployablePlacementAction&,
                                     const DeployablePlacementAction&) = default;
};

// A request to cancel; carries nothing.
struct DeployableCancellationAction {
    friend constexpr bool operator==(DeployableCancellationAction,
                                     DeployableCancellationAction) = default;
};

// What one player's input asks of the deployable system in one tick. Two cancellations are
// equal, a cancellation never equals a placement, two placements are equal field by field.
struct DeployableControlAction {
    std::variant<DeployablePlacementAction, DeployableCancellationAction> request;

    static constexpr DeployableControlAction placement(const DeployablePlacementAction& action) {
        return DeployableControlAction{action};
    }
    static constexpr DeployableControlAction cancellation() {
        return DeployableControlAction{DeployableCancellationAction{}};
    }

    constexpr bool is_cancellation() const {
        return std::holds_alternative<DeployableCancellationAction>(request);
    }
    constexpr const DeployablePlacementAction* placement_request() const {
        return std::get_if<DeployablePlacementAction>(&request);
    }

    friend constexpr bool operator==(const DeployableControlAction& a,
                                     const DeployableControlAction& b) {
        if (a.request.index() != b.request.index()) return false;
        if (a.is_cancellation()) return true;
        return *a.placement_request() == *b.placement_request();
    }
};

}  // namespace drav_gameplay

template <>
struct std::hash<drav_gameplay::PlayerId> {
    std::size_t operator()(drav_gameplay::PlayerId id) const noexcept {
        return std::hash<std::uint8_t>{}(id.value);
    }
};

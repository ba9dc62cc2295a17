#pragma once
// The hero debris and wrecks as a presentation draws them: each record is one body of a debris
// pool with its motion as the physics service last reported it. The hosted server lists them from
// its physical world and a remote client's world presentation from its cosmetic world, so both
// sides share these records, and the lists' capacities, here below either of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace drav_runtime {

// The longest list of each kind: the pools' sizes.
inline constexpr std::size_t kRenderedShipWrecks = 16;
inline constexpr std::size_t kRenderedShipDebris = 48;
inline constexpr std::size_t kRenderedTowerDebris = 12;
inline constexpr std::size_t kRenderedDeployableDebris = 36;

struct RenderedBodyMotion {
    std::array<float, 4> rotation{1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
    std::array<float, 3> position{};
    std::array<float, 3> linear_velocity{};
    std::array<float, 3> angular_velocity{};
};

struct RenderedShipWreckState {
    RenderedBodyMotion motion;
    std::uint32_t body = 0;
    std::uint16_t slot_value = 0;
    std::uint8_t generation = 0;
    std::uint8_t present = 1;
};

struct RenderedShipDebrisState {
    RenderedBodyMotion motion;
    std::uint32_t body = 0;
    std::uint16_t slot_value = 0;
    std::uint8_t generation = 0;
    std::uint8_t piece = 0;
    std::uint8_t present = 1;
};

struct RenderedTowerDebrisState {
    RenderedBodyMotion motion;
    std::uint32_t body = 0;
    std::uint32_t destruction_link = 0;
    std::uint32_t component = 0;
    std::uint16_t slot_value = 0;
};

struct RenderedDeployableDebrisState {
    RenderedBodyMotion motion;
    std::uint64_t deployable_key = 0;
    std::uint32_t body = 0;
    std::uint16_t slot_value = 0;
    std::array<std::uint8_t, 2> descriptors{};
};

// The four lists in fixed storage: filling them allocates nothing. Records beyond a count keep
// their defaults.
struct RenderedDebrisLists {
    std::array<RenderedShipWreckState, kRenderedShipWrecks> wreck_records{};
    std::array<RenderedShipDebrisState, kRenderedShipDebris> ship_debris_records{};
    std::array<RenderedTowerDebrisState, kRenderedTowerDebris> tower_debris_records{};
    std::array<RenderedDeployableDebrisState, kRenderedDeployableDebris>
        deployable_debris_records{};
    std::uint8_t wreck_count = 0;
    std::uint8_t ship_debris_count = 0;
    std::uint8_t tower_debris_count = 0;
    std::uint8_t deployable_debris_count = 0;

    std::span<const RenderedShipWreckState> ship_wrecks() const {
        return {wreck_records.data(), wreck_count};
    }
    std::span<const RenderedShipDebrisState> ship_hero_debris() const {
        return {ship_debris_records.data(), ship_debris_count};
    }
    std::span<const RenderedTowerDebrisState> tower_hero_debris() const {
        return {tower_debris_records.data(), tower_debris_count};
    }
    std::span<const RenderedDeployableDebrisState> deployable_hero_debris() const {
        return {deployable_debris_records.data(), deployable_debris_count};
    }
};

}  // namespace drav_runtime

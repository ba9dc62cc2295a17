#pragma once
// One ship map of the world-frame messages, written and read.

#include "drav_protocol/cbor.h"
#include "drav_protocol/snapshot.h"

#include "replication_writer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_protocol::world_snapshot_ship_codec {

void encode_ship(replication_writer::Writer& w, const ReplicatedShip& ship) noexcept;
cbor::Result<ReplicatedShip> decode_ship(cbor::Decoder& d) noexcept;

// "r": the impact sequence above bit 32, then the x and z impulses as 16-bit patterns.
constexpr std::uint64_t pack_collision_impact(const CollisionImpact& impact) noexcept {
    return (std::uint64_t{impact.sequence} << 32) |
           (std::uint64_t{static_cast<std::uint16_t>(impact.impulse_x)} << 16) |
           std::uint64_t{static_cast<std::uint16_t>(impact.impulse_z)};
}

constexpr CollisionImpact unpack_collision_impact(std::uint64_t packed) noexcept {
    return {static_cast<std::uint32_t>(packed >> 32),
            static_cast<std::int16_t>(static_cast<std::uint16_t>(packed >> 16)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>(packed))};
}

// N decoded integers into signed 32-bit values under one group name: the first absent member
// is MissingField, the first out of range InvalidField.
template <std::size_t N>
cbor::Result<std::array<std::int32_t, N>> required_i32_array(
    const std::array<std::optional<std::int64_t>, N>& members, std::string_view group) noexcept {
    std::array<std::int32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        if (!members[i]) return std::unexpected(cbor::ProtocolCodecError::missing(group));
        if (*members[i] < INT32_MIN || *members[i] > INT32_MAX)
            return std::unexpected(cbor::ProtocolCodecError::invalid(group));
        out[i] = static_cast<std::int32_t>(*members[i]);
    }
    return out;
}

}  // namespace drav_protocol::world_snapshot_ship_codec

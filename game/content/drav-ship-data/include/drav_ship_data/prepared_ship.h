#pragma once
// Ship admission: manifest bytes in, an immutable PreparedShip or the first failing check out.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "drav_ship_data/errors.h"
#include "drav_ship_data/model.h"
#include "drav_ship_data/weapon_rig.h"

namespace drav_ship_data {

// The largest manifest admission reads; one byte more is refused before parsing.
inline constexpr std::size_t max_manifest_bytes = 16'777'216;

class PreparedShip {
  public:
    const ShipManifest& manifest() const { return manifest_; }
    // SHA-256 of the admitted bytes as given.
    const std::array<std::uint8_t, 32>& sha256() const { return sha256_; }
    const PreparedWeaponRig& weapon_rig() const { return weapon_rig_; }
    // First 12 bytes of the SHA-256 of the canonical form with "artifactID" blank.
    const std::array<std::uint8_t, 12>& artifact_identity() const { return artifact_identity_; }

    // Frame queries; none for an empty list, an unknown id or a missing joint or node.
    std::optional<ShipFrame> plasma_muzzle_frame(std::int32_t index, float pitch) const;
    std::optional<ShipFrame> rocket_cell_frame(std::int32_t index) const;
    std::optional<ShipJoint> cannon_pitch_joint() const;
    std::optional<ShipFrame> cannon_pitch_node_frame(float pitch) const;
    std::optional<ShipFrame> anchor_frame(std::string_view id, float pitch) const;

  private:
    friend std::expected<PreparedShip, ShipDataError> prepare(std::string_view bytes);
    PreparedShip() = default;

    ShipManifest manifest_;
    std::array<std::uint8_t, 32> sha256_{};
    PreparedWeaponRig weapon_rig_;
    std::array<std::uint8_t, 12> artifact_identity_{};
};

// Admits one ship manifest. Pure: reads no file, keeps no state.
std::expected<PreparedShip, ShipDataError> prepare(std::string_view bytes);

}  // namespace drav_ship_data

#pragma once
// The 12-byte identity of a ship catalogue that server and client compare ("sc").

#include "drav_protocol/cbor.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace drav_protocol {

class ShipCatalogueIdentity {
  public:
    static constexpr ShipCatalogueIdentity from_artifacts(
        std::span<const std::uint8_t, 12> bytes) noexcept {
        ShipCatalogueIdentity identity;
        for (std::size_t i = 0; i < 12; ++i)
            identity.bytes_[i] = bytes[i];
        return identity;
    }

    // Reads the value of an "sc" key into `slot`; a second "sc" in one map is refused.
    static cbor::Status decode(cbor::Decoder& decoder,
                               std::optional<ShipCatalogueIdentity>& slot) noexcept;
    // "sc" and a definite 12-byte byte string.
    cbor::Status encode(cbor::Writer& writer) const noexcept;

    const std::array<std::uint8_t, 12>& bytes() const noexcept { return bytes_; }

    friend constexpr bool operator==(const ShipCatalogueIdentity&,
                                     const ShipCatalogueIdentity&) = default;

  private:
    constexpr ShipCatalogueIdentity() = default;

    std::array<std::uint8_t, 12> bytes_{};
};

}  // namespace drav_protocol

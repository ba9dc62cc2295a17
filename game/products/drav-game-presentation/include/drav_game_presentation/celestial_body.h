#pragma once
// Pre-generated celestial body models: the source key that names a body, derived from the
// skybox mesh's packed parameters; the generated model's path, which carries that key and an
// edge size; and the cache that maps both to the model, built once on the bootstrap worker.

#include "drav_core/sha256.h"
#include "drav_presentation/asset_locator.h"
#include "drav_presentation/scene.h"
#include "drav_residency/resource.h"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>

namespace drav_game_presentation {

namespace celestial_body {

using PackedParameters = std::array<float, 32>;

struct BodyIdentity {
    drav_core::sha256::Digest digest{};
    std::uint32_t edge = 0;  // 512, 1024 or 2048

    friend auto operator<=>(const BodyIdentity&, const BodyIdentity&) = default;
};

// The 32 values read back from a skybox mesh; none for any other mesh.
std::optional<PackedParameters> packed_parameters(const drav_presentation::MeshInstance& mesh);
// None when a hashed value other than the layer mask and the lead body radius is not finite.
std::optional<drav_core::sha256::Digest> source_key(const PackedParameters& parameters);
// "models/generated/celestial-body-v1/<64 lower-case hex>/body-<512|1024|2048>.dvmt".
std::optional<BodyIdentity> asset_identity(std::string_view path);

}  // namespace celestial_body

class CelestialBodyCache {
  public:
    // Empty, quality 0: the plain skybox shows.
    CelestialBodyCache() = default;

    // Every compiled-model resource whose path names a generated body; for equal identities the
    // later resource wins. Quality 255 (unset) is stored as 0.
    static CelestialBodyCache create(std::span<const drav_residency::ResourceSpec> specs,
                                     std::uint8_t quality);

    const drav_presentation::AssetLocator* find(const celestial_body::BodyIdentity& identity) const;
    std::uint8_t quality() const noexcept { return quality_; }
    std::size_t size() const noexcept { return bodies_.size(); }

  private:
    std::map<celestial_body::BodyIdentity, drav_presentation::AssetLocator> bodies_;
    std::uint8_t quality_ = 0;
};

}  // namespace drav_game_presentation

#pragma once
// The three built-in models whose size and digest are compiled into the program, so the first
// manifest can name the cube before the catalogue has been read.

#include "drav_model_catalogue/residency.h"
#include "drav_residency/resource.h"

#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_model_catalogue {

enum class PrimitiveModel : std::uint8_t { Cube, Plane, DefaultBlock };

std::string_view locator(PrimitiveModel model) noexcept;
std::uint64_t input_bytes(PrimitiveModel model) noexcept;
const drav_core::sha256::Digest& digest(PrimitiveModel model) noexcept;

// The cube's id in the bootstrap manifest, the largest id.
inline constexpr std::uint32_t kBootstrapCubeId = 4'294'967'295u;

std::expected<drav_residency::ResourceSpec, CatalogueResidencyError> residency_spec(
    PrimitiveModel model, drav_residency::ResourceId id, std::uint32_t source_kind,
    std::uint32_t format, std::uint64_t prepared_bytes, std::uint64_t device_bytes);

}  // namespace drav_model_catalogue

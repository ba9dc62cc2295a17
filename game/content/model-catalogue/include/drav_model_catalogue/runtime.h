#pragma once
// The runtime model catalogue: every model file the game may make resident, with exact size,
// digest and format, plus (schema 2) the progressive families. Decoding is pure and bounded.

#include "drav_model_catalogue/progressive.h"
#include "drav_model_catalogue/residency.h"
#include "drav_residency/resource.h"

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

namespace drav_model_catalogue {

inline constexpr std::size_t kMaxCatalogueBytes = 1'048'576;
inline constexpr std::size_t kMaxCatalogueModels = 256;
inline constexpr std::uint64_t kMaxGlbInputBytes = 536'870'912;
inline constexpr std::uint64_t kMaxCompiledModelInputBytes = 67'108'864;
// What a compiled model prepares into, whatever the caller gives for GLB models.
inline constexpr std::uint64_t kCompiledModelPreparedBytes = 67'108'864;

// The game's arguments of residency_specs and of the primitives' resource descriptions.
inline constexpr std::uint64_t kGlbPreparedBytes = 33'554'432;
inline constexpr std::uint64_t kModelDeviceBytes = 67'108'864;

// The path rule of a catalogue model of the given format.
bool valid_model_path(std::string_view path, RuntimeModelFormat format) noexcept;

struct RuntimeModelCatalogue {
    std::uint32_t schema = 0;
    std::vector<RuntimeModel> models;
    std::vector<FamilyRecord> family_records;
    std::vector<RuntimeLodFamily> families;

    static std::expected<RuntimeModelCatalogue, CatalogueResidencyError> decode(
        std::string_view document);

    // One resource description per model in catalogue order with ids 1 to n.
    std::expected<std::vector<drav_residency::ResourceSpec>, CatalogueResidencyError>
    residency_specs(std::uint32_t source_kind, std::uint32_t format,
                    std::uint64_t glb_prepared_bytes, std::uint64_t device_bytes) const;

    const RuntimeModel* find(std::string_view path) const noexcept {
        return find_model(models, path);
    }
};

}  // namespace drav_model_catalogue

#pragma once
// Baked terrain: a validated height grid in millimetres with per-point normals, the canonical
// triangle list and optional material data. Every array is a shared read-only block and the
// geometry is immutable once try_new accepts it, so frames, the terrain reader and residency
// workers share it by reference count (atomic) without copying.

#include "drav_core/inline_text.h"
#include "drav_presentation/asset_locator.h"
#include "drav_presentation/format_error.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace drav_presentation {

template <class T>
using TerrainBlock = std::shared_ptr<const std::vector<T>>;

// An empty block, for descriptors that have not filled an array.
template <class T>
TerrainBlock<T> empty_terrain_block() {
    return std::make_shared<const std::vector<T>>();
}

inline constexpr std::uint64_t kTerrainMaxPoints = 262'144;
inline constexpr std::uint64_t kTerrainMaxCells = 262'144;
inline constexpr std::uint64_t kTerrainTexelMillimeters = 1000;
inline constexpr std::uint32_t kTerrainMaxTextureSize = 4096;
inline constexpr std::uint8_t kTerrainMinTexelThirdByte = 160;

enum class TerrainMaterialMode : std::uint32_t { None = 0, PerPoint = 1, PerPointWithTexture = 2 };

struct BakedTerrainMaterial {
    TerrainMaterialMode mode = TerrainMaterialMode::None;
    TerrainBlock<std::uint8_t> point_bytes;  // 4 per point (modes 1 and 2)
    std::uint64_t texel_size = 0;            // millimetres: 1000 in mode 2
    std::uint32_t texture_width = 0;         // mode 2
    std::uint32_t texture_height = 0;        // mode 2
    TerrainBlock<std::uint8_t> texture;      // 3 per texel (mode 2)

    // Bytes of point material and texture together.
    std::uint64_t byte_count() const noexcept;
};

struct BakedTerrainDescriptor {
    BakedTerrainMaterial material;
    drav_core::InlineText<64> source_digest;  // 64 lower-case hexadecimal digits
    TerrainBlock<std::int32_t> heights;
    TerrainBlock<std::int16_t> normal_x;
    TerrainBlock<std::int16_t> normal_y;
    TerrainBlock<std::int16_t> normal_z;
    TerrainBlock<std::uint32_t> indices;  // 6 per cell
    std::int64_t origin_x = 0;            // millimetres
    std::int64_t origin_z = 0;
    std::int64_t spacing = 0;  // millimetres, >= 1
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::int32_t min_height = 0;
    std::int32_t max_height = 0;

    std::uint64_t points() const noexcept;
    std::uint64_t cells() const noexcept;
};

// The check of try_new that refused a descriptor, in the order they run.
enum class TerrainGeometryError : std::uint8_t {
    SourceDigest,
    Shape,
    ArrayLengths,
    HeightRange,
    Normal,
    Topology,
    Material,
};

class BakedTerrainGeometry {
  public:
    static std::expected<BakedTerrainGeometry, TerrainGeometryError> try_new(
        BakedTerrainDescriptor descriptor);

    // Decodes "DVBT0001" residency bytes (terrain_residency.h): Cancelled when the check fires,
    // InvalidData for any format or validation failure.
    static std::expected<BakedTerrainGeometry, FormatError> from_residency_bytes_cancellable(
        std::span<const std::uint8_t> bytes, const CancelCheck& cancel);

    const BakedTerrainDescriptor& descriptor() const noexcept { return d_; }
    const BakedTerrainMaterial& material() const noexcept { return d_.material; }
    std::string_view source_digest() const noexcept { return d_.source_digest.as_str(); }
    std::span<const std::int32_t> heights() const noexcept { return *d_.heights; }
    std::span<const std::int16_t> normal_x() const noexcept { return *d_.normal_x; }
    std::span<const std::int16_t> normal_y() const noexcept { return *d_.normal_y; }
    std::span<const std::int16_t> normal_z() const noexcept { return *d_.normal_z; }
    std::span<const std::uint32_t> indices() const noexcept { return *d_.indices; }
    std::int64_t origin_x() const noexcept { return d_.origin_x; }
    std::int64_t origin_z() const noexcept { return d_.origin_z; }
    std::int64_t spacing() const noexcept { return d_.spacing; }
    std::uint32_t columns() const noexcept { return d_.columns; }
    std::uint32_t rows() const noexcept { return d_.rows; }
    std::int32_t min_height() const noexcept { return d_.min_height; }
    std::int32_t max_height() const noexcept { return d_.max_height; }
    std::uint64_t points() const noexcept { return d_.points(); }
    std::uint64_t cells() const noexcept { return d_.cells(); }

    // Equal grids, arrays and material, compared by content.
    friend bool operator==(const BakedTerrainGeometry& a, const BakedTerrainGeometry& b) noexcept;

  private:
    explicit BakedTerrainGeometry(BakedTerrainDescriptor d) noexcept : d_(std::move(d)) {}
    BakedTerrainDescriptor d_;
};

// The canonical triangle list: per cell b = r·columns + k, the indices b, b + columns, b + 1,
// b + 1, b + columns, b + columns + 1, cells by row then column.
bool valid_topology(const BakedTerrainDescriptor& descriptor) noexcept;
// The material's sizes and, with a texture, its grid alignment and texel rule.
bool valid_material(const BakedTerrainDescriptor& descriptor, std::uint64_t points) noexcept;

// One terrain of a frame; the arena sets the flag to 1.
struct BakedTerrainInstance {
    std::shared_ptr<const BakedTerrainGeometry> geometry;
    PresentationId id;
    std::uint8_t flag = 0;
};

}  // namespace drav_presentation

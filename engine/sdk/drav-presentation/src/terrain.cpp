/*
 * Checks and compares baked terrain grids. try_new is the gate: it takes a descriptor, tests
 * digest, shape, array lengths, heights, normals, triangle indices and material in that order, and
 * returns a geometry or the first error. The order matters, because the later checks index and
 * dereference blocks whose sizes the earlier ones have established. Blocks are shared pointers to
 * vectors, and the helpers treat a null block as an empty one.
 */
#include "drav_presentation/terrain.h"

#include "drav_core/hex.h"
#include "drav_core/numeric.h"

#include <algorithm>

namespace drav_presentation {

using drav_core::numeric::i128;

namespace {

template <class T>
std::size_t block_size(const TerrainBlock<T>& block) noexcept {
    return block ? block->size() : 0;
}

// Compares contents, with a shortcut when both share one block. The na == 0 test also covers null
// against empty, where dereferencing would fail.
template <class T>
bool same_block(const TerrainBlock<T>& a, const TerrainBlock<T>& b) noexcept {
    if (a == b) return true;
    const std::size_t na = block_size(a), nb = block_size(b);
    if (na != nb) return false;
    return na == 0 || *a == *b;
}

}  // namespace

std::uint64_t BakedTerrainMaterial::byte_count() const noexcept {
    return block_size(point_bytes) + block_size(texture);
}

std::uint64_t BakedTerrainDescriptor::points() const noexcept {
    // Widened before multiplying: 65,536 x 65,536 would wrap to 0 in 32 bits.
    return std::uint64_t{columns} * rows;
}

std::uint64_t BakedTerrainDescriptor::cells() const noexcept {
    // Without this guard, 0 - 1 would wrap to 4,294,967,295. A 3 x 3 grid has 9 points and 4
    // cells.
    if (columns == 0 || rows == 0) return 0;
    return std::uint64_t{columns - 1} * (rows - 1);
}

// Accepts just one index order: cells row by row, two triangles each, sharing the diagonal between
// b + 1 and b + columns. With 3 columns, the cell at r = 1, k = 0 has b = 3 and must read 3, 6, 4,
// 4, 6, 7.
bool valid_topology(const BakedTerrainDescriptor& d) noexcept {
    if (d.columns < 2 || d.rows < 2) return false;
    // Also stops a null block: a grid of at least 2 x 2 needs 6 or more indices, and null counts
    // as 0.
    if (block_size(d.indices) != 6 * d.cells()) return false;
    const std::vector<std::uint32_t>& indices = *d.indices;
    std::size_t at = 0;
    const std::uint32_t columns = d.columns;
    for (std::uint32_t r = 0; r + 1 < d.rows; ++r) {
        for (std::uint32_t k = 0; k + 1 < columns; ++k) {
            // The grid holds at most 262,144 points, so b + columns + 1 fits in 32 bits.
            const std::uint32_t b = r * columns + k;
            if (indices[at] != b || indices[at + 1] != b + columns || indices[at + 2] != b + 1 ||
                indices[at + 3] != b + 1 || indices[at + 4] != b + columns ||
                indices[at + 5] != b + columns + 1) {
                return false;
            }
            at += 6;
        }
    }
    return true;
}

bool valid_material(const BakedTerrainDescriptor& d, std::uint64_t points) noexcept {
    const BakedTerrainMaterial& m = d.material;
    switch (m.mode) {
        // No material field or block is looked at in this mode.
        case TerrainMaterialMode::None:
            return true;
        case TerrainMaterialMode::PerPoint:
            return block_size(m.point_bytes) == 4 * points;
        case TerrainMaterialMode::PerPointWithTexture:
            break;
        // Reached when the enum holds a number outside its named values.
        default:
            return false;
    }
    if (block_size(m.point_bytes) != 4 * points) return false;
    if (m.texel_size != kTerrainTexelMillimeters) return false;
    // The remainder test works for negative origins too: -2000 gives 0, -1500 gives -500.
    if (d.origin_x % 1000 != 0 || d.origin_z % 1000 != 0) return false;
    if (m.texture_width < 2 || m.texture_width > kTerrainMaxTextureSize || m.texture_height < 2 ||
        m.texture_height > kTerrainMaxTextureSize) {
        return false;
    }
    // 128-bit products: spacing may be as large as any 64-bit value.
    if (i128{d.columns - 1} * d.spacing != i128{m.texture_width - 1} * 1000 ||
        i128{d.rows - 1} * d.spacing != i128{m.texture_height - 1} * 1000) {
        return false;
    }
    const std::uint64_t texels = std::uint64_t{m.texture_width} * m.texture_height;
    if (block_size(m.texture) != 3 * texels) return false;
    const std::vector<std::uint8_t>& texture = *m.texture;
    // Visits the third byte of each 3-byte texel, at offsets 2, 5, 8 and so on.
    for (std::size_t i = 2; i < texture.size(); i += 3) {
        if (texture[i] < kTerrainMinTexelThirdByte) return false;
    }
    return true;
}

std::expected<BakedTerrainGeometry, TerrainGeometryError> BakedTerrainGeometry::try_new(
    BakedTerrainDescriptor d) {
    using E = TerrainGeometryError;
    const std::string_view digest = d.source_digest.as_str();
    if (!drav_core::hex::is_text(digest, 64)) {
        return std::unexpected(E::SourceDigest);
    }
    if (d.spacing < 1 || d.columns < 2 || d.rows < 2 || d.max_height < d.min_height) {
        return std::unexpected(E::Shape);
    }
    const std::uint64_t n = d.points();
    const std::uint64_t c = d.cells();
    // Bounding the counts here keeps the loops and the 32-bit index arithmetic of the topology
    // check in range.
    if (n > kTerrainMaxPoints || c > kTerrainMaxCells) return std::unexpected(E::ArrayLengths);
    // With n at least 4 and c at least 1, a null block fails here, so the dereferences below need
    // no test of their own.
    if (block_size(d.heights) != n || block_size(d.normal_x) != n || block_size(d.normal_y) != n ||
        block_size(d.normal_z) != n || block_size(d.indices) != 6 * c) {
        return std::unexpected(E::ArrayLengths);
    }
    const auto [lo, hi] = std::minmax_element(d.heights->begin(), d.heights->end());
    // The declared range must be exact, not merely wide enough.
    if (*lo != d.min_height || *hi != d.max_height) return std::unexpected(E::HeightRange);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int16_t x = (*d.normal_x)[i], y = (*d.normal_y)[i], z = (*d.normal_z)[i];
        // -32768 has no positive counterpart in 16 bits, and an all-zero normal has no direction.
        if (x == -32768 || y == -32768 || z == -32768 || (x == 0 && y == 0 && z == 0)) {
            return std::unexpected(E::Normal);
        }
    }
    if (!valid_topology(d)) return std::unexpected(E::Topology);
    if (!valid_material(d, n)) return std::unexpected(E::Material);
    // Replaces null material blocks with empty ones, so a finished geometry has neither of them
    // null.
    if (!d.material.point_bytes) d.material.point_bytes = empty_terrain_block<std::uint8_t>();
    if (!d.material.texture) d.material.texture = empty_terrain_block<std::uint8_t>();
    return BakedTerrainGeometry(std::move(d));
}

// Compares by value, so two geometries decoded separately from the same bytes are equal even
// though they share no blocks.
bool operator==(const BakedTerrainGeometry& a, const BakedTerrainGeometry& b) noexcept {
    const BakedTerrainDescriptor& x = a.d_;
    const BakedTerrainDescriptor& y = b.d_;
    return x.material.mode == y.material.mode && x.material.texel_size == y.material.texel_size &&
           x.material.texture_width == y.material.texture_width &&
           x.material.texture_height == y.material.texture_height &&
           same_block(x.material.point_bytes, y.material.point_bytes) &&
           same_block(x.material.texture, y.material.texture) &&
           x.source_digest == y.source_digest && same_block(x.heights, y.heights) &&
           same_block(x.normal_x, y.normal_x) && same_block(x.normal_y, y.normal_y) &&
           same_block(x.normal_z, y.normal_z) && same_block(x.indices, y.indices) &&
           x.origin_x == y.origin_x && x.origin_z == y.origin_z && x.spacing == y.spacing &&
           x.columns == y.columns && x.rows == y.rows && x.min_height == y.min_height &&
           x.max_height == y.max_height;
}

}  // namespace drav_presentation

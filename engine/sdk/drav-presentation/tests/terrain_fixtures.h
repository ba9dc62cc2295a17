/*
 * Builds repeatable terrain descriptors for tests. grid fills heights, normals and two triangles
 * per cell from fixed formulas, and the two add functions then put material data on top. They size
 * their arrays from the columns, rows and spacing already in the descriptor, so they have to run
 * after grid. Arrays are held as shared constant vectors, so a test alters one by copying it and
 * storing a new block.
 */
#pragma once
// Baked terrain fixtures: valid grids in the three material modes.

#include "drav_presentation/terrain.h"

#include <algorithm>
#include <string>
#include <vector>

namespace drav_presentation::testing {

template <class T>
TerrainBlock<T> block(std::vector<T> values) {
    return std::make_shared<const std::vector<T>>(std::move(values));
}

// A columns x rows grid with varied heights and normals, origin and spacing as given.
inline BakedTerrainDescriptor grid(std::uint32_t columns, std::uint32_t rows,
                                   std::int64_t origin_x = 0, std::int64_t origin_z = 0,
                                   std::int64_t spacing = 1000) {
    // The material is left at its defaults here, which the tests use as mode 0.
    BakedTerrainDescriptor d;
    (void)d.source_digest.write_str(
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    // Widened before multiplying so the product cannot wrap in 32 bits. Both counts must be at
    // least 1, because the minimum and maximum below dereference an element.
    const std::uint64_t n = std::uint64_t{columns} * rows;
    std::vector<std::int32_t> heights(n);
    std::vector<std::int16_t> nx(n), ny(n), nz(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Heights run from -2500 to 2502: i = 0 gives -2500 and i = 1 gives 2916 - 2500 = 416.
        heights[i] = static_cast<std::int32_t>((i * 7919) % 5003) - 2500;
        nx[i] = static_cast<std::int16_t>(static_cast<std::int64_t>(i % 200) - 100);
        // A constant non-zero y keeps every normal from being (0, 0, 0), although x and z both
        // pass through 0.
        ny[i] = 32767;
        nz[i] = static_cast<std::int16_t>(-static_cast<std::int64_t>(i % 50));
    }
    std::vector<std::uint32_t> indices;
    for (std::uint32_t r = 0; r + 1 < rows; ++r) {
        for (std::uint32_t k = 0; k + 1 < columns; ++k) {
            // b is the cell's lower-index corner. In a 2 x 2 grid b = 0 and the cell gives 0, 2, 1
            // and 1, 2, 3.
            const std::uint32_t b = r * columns + k;
            indices.insert(indices.end(),
                           {b, b + columns, b + 1, b + 1, b + columns, b + columns + 1});
        }
    }
    // Taken before the moves below, which leave the local vectors without their data.
    d.min_height = *std::min_element(heights.begin(), heights.end());
    d.max_height = *std::max_element(heights.begin(), heights.end());
    d.heights = block(std::move(heights));
    d.normal_x = block(std::move(nx));
    d.normal_y = block(std::move(ny));
    d.normal_z = block(std::move(nz));
    d.indices = block(std::move(indices));
    d.origin_x = origin_x;
    d.origin_z = origin_z;
    d.spacing = spacing;
    d.columns = columns;
    d.rows = rows;
    return d;
}

inline void add_point_material(BakedTerrainDescriptor& d) {
    std::vector<std::uint8_t> bytes(4 * d.points());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31);
    d.material.mode = TerrainMaterialMode::PerPoint;
    d.material.point_bytes = block(std::move(bytes));
}

// One texel per metre over the grid; third bytes from 160 up.
inline void add_texture(BakedTerrainDescriptor& d) {
    add_point_material(d);
    d.material.mode = TerrainMaterialMode::PerPointWithTexture;
    d.material.texel_size = 1000;
    // For 5 columns at spacing 2000 this is 4 * 2000 / 1000 + 1 = 9; the + 1 counts the texel on
    // the far edge.
    d.material.texture_width = static_cast<std::uint32_t>((d.columns - 1) * d.spacing / 1000 + 1);
    d.material.texture_height = static_cast<std::uint32_t>((d.rows - 1) * d.spacing / 1000 + 1);
    std::vector<std::uint8_t> texels(3ull * d.material.texture_width * d.material.texture_height);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        // 160 + i % 96 is at most 255, so the cast does not wrap; the other bytes wrap freely.
        texels[i] = i % 3 == 2 ? static_cast<std::uint8_t>(160 + i % 96)
                               : static_cast<std::uint8_t>(i * 13);
    }
    d.material.texture = block(std::move(texels));
}

}  // namespace drav_presentation::testing

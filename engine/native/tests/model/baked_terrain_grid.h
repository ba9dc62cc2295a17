/*
 * The constructor fills the arrays for a grid of any size, and info() then describes them as a
 * BakedTerrainInfo, the form the terrain code takes. A test builds a Grid, changes elements or
 * fields, and hands over the info. Heights and scalar fields must be set before info(), which
 * copies the scalars and measures the height range at that moment. Later writes to array elements
 * still show through the info's pointers, so the Grid must outlive it.
 */
#pragma once
// A baked-terrain grid for tests: heights, normals, the canonical triangles and, by material mode,
// per-point material bytes and an RGB normal texture; info() points into its arrays.

#include "terrain/baked_terrain.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace drav_native_test {

using drav_native::BakedTerrainInfo;

// A grid whose arrays live with it; info() points into them.
struct Grid {
    std::string key = std::string(64, 'a');
    std::int64_t originX = 0;
    std::int64_t originZ = 0;
    // The constructor reads this for the mode 2 texture size, so a later change leaves that size
    // as it was.
    std::int64_t spacing = 1000;
    std::uint32_t columns = 2;
    std::uint32_t rows = 2;
    std::uint32_t mode = 0;
    std::vector<std::int32_t> heights;
    std::vector<std::int16_t> nx, ny, nz;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint8_t> material;
    std::vector<std::uint8_t> texture;
    std::uint32_t textureWidth = 0;
    std::uint32_t textureHeight = 0;

    Grid(std::uint32_t c, std::uint32_t r, std::uint32_t m = 0) : columns(c), rows(r), mode(m) {
        // Widened first, so the product is formed in 64 bits.
        const std::uint64_t n = std::uint64_t{c} * r;
        // Heights cycle through 0 to 60 in tens: a 2 by 2 grid gets 0, 10, 20, 30.
        for (std::uint64_t l = 0; l < n; ++l)
            heights.push_back(static_cast<std::int32_t>(l % 7) * 10);
        nx.assign(n, 0);
        ny.assign(n, 32767);
        nz.assign(n, 0);
        // Written as row + 1 < r because r - 1 would wrap for an unsigned zero.
        for (std::uint32_t row = 0; row + 1 < r; ++row)
            for (std::uint32_t col = 0; col + 1 < c; ++col) {
                const std::uint32_t i = row * c + col;
                // Two triangles share the diagonal from i + c to i + 1.
                for (const std::uint32_t v : {i, i + c, i + 1, i + 1, i + c, i + c + 1})
                    indices.push_back(v);
            }
        if (m != 0)
            for (std::uint64_t l = 0; l < n; ++l)
                for (int b = 0; b < 4; ++b)
                    material.push_back(static_cast<std::uint8_t>(l + b));
        if (m == 2) {
            // One texel per 1000 mm plus the closing one: three columns at spacing 1000 give 2000
            // / 1000 + 1 = 3.
            textureWidth = static_cast<std::uint32_t>(spacing * (c - 1) / 1000 + 1);
            textureHeight = static_cast<std::uint32_t>(spacing * (r - 1) / 1000 + 1);
            for (std::uint64_t t = 0; t < std::uint64_t{textureWidth} * textureHeight; ++t)
                for (const std::uint8_t b :
                     {std::uint8_t(100), std::uint8_t(120), std::uint8_t(200)})
                    texture.push_back(b);
        }
    }

    BakedTerrainInfo info() const {
        BakedTerrainInfo t{};
        t.key = key.c_str();
        t.originX = originX;
        t.originZ = originZ;
        t.spacing = spacing;
        t.columns = columns;
        t.rows = rows;
        // Dereferencing the result needs at least one height.
        t.minHeight = *std::min_element(heights.begin(), heights.end());
        t.maxHeight = *std::max_element(heights.begin(), heights.end());
        t.heights = heights.data();
        t.normalX = nx.data();
        t.normalY = ny.data();
        t.normalZ = nz.data();
        t.indices = indices.data();
        t.materialMode = mode;
        t.material = material.empty() ? nullptr : material.data();
        t.materialBytes = static_cast<std::uint32_t>(material.size());
        // In other modes the texture fields keep the zeros of t{}.
        if (mode == 2) {
            t.textureTexelMillimetres = 1000;
            t.textureWidth = textureWidth;
            t.textureHeight = textureHeight;
            t.texture = texture.data();
            t.textureBytes = static_cast<std::uint32_t>(texture.size());
        }
        t.pointCount = columns * rows;
        t.indexCount = static_cast<std::uint32_t>(indices.size());
        return t;
    }
};

}  // namespace drav_native_test

// Baked terrain: validation, placement against exact rationals, vertices and the preparation in
// one budget block.

#include "terrain/baked_terrain.h"
#include "model/baked_terrain_grid.h"
#include "model/model_fixtures.h"
#include "renderer/render_quality.h"

#include <drav_test/python.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace drav_native_model_test {
namespace baked_terrain_test {

namespace {

using namespace drav_native;
using drav_native_test::Grid;

// For tests that need only the verdict; the placement is discarded.
bool valid(const BakedTerrainInfo& info) {
    BakedTerrainPlacement placement{};
    return validateBakedTerrainInfo(&info, &placement);
}

TEST(BakedTerrain, ATwoByTwoGridIsCentred) {
    Grid grid(2, 2);
    // Assigned before info(), which takes the minimum and maximum from these values; the size
    // stays at four, one height per point.
    grid.heights = {0, 0, 0, 0};
    const BakedTerrainInfo info = grid.info();
    BakedTerrainPlacement placement{};
    ASSERT_TRUE(validateBakedTerrainInfo(&info, &placement));
    EXPECT_EQ(grid.indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(placement.points, 4u);
    EXPECT_EQ(placement.indexTotal, 6u);
    // Two columns 1000 mm apart span 1 m, so the centre lies at 0.5 m. Vertices are written
    // relative to it, which is why the corners below come out at -0.5 and 0.5.
    EXPECT_EQ(placement.centreX, 0.5f);
    ModelVertex v[4];
    ASSERT_TRUE(writeBakedTerrainVertices(&info, &placement, 1, v));
    EXPECT_EQ(v[0].position[0], -0.5f);
    EXPECT_EQ(v[0].position[2], -0.5f);
    EXPECT_EQ(v[3].position[0], 0.5f);
    EXPECT_EQ(v[3].position[2], 0.5f);
    EXPECT_EQ(v[3].texcoord[0], 1.0f);  // corner to corner in mode 0
    EXPECT_EQ(v[0].texcoord[1], 0.0f);
    EXPECT_EQ(v[0].normal[1], 1.0f);
    EXPECT_EQ(v[0].color[3], 1.0f);
    EXPECT_EQ(v[0].tangent[0], 1.0f);
}

TEST(BakedTerrain, TextureCoordinatesAddressTexelCentresWithAMaterial) {
    Grid grid(2, 2, 1);
    const BakedTerrainInfo info = grid.info();
    BakedTerrainPlacement placement{};
    ASSERT_TRUE(validateBakedTerrainInfo(&info, &placement));
    ModelVertex v[4];
    ASSERT_TRUE(writeBakedTerrainVertices(&info, &placement, 1, v));
    // With a material the coordinates point at the middle of a texel. Two texels across have their
    // centres at 0.5 / 2 = 0.25 and 1.5 / 2 = 0.75, where mode 0 gives 0 and 1.
    EXPECT_EQ(v[0].texcoord[0], 0.25f);
    EXPECT_EQ(v[3].texcoord[1], 0.75f);
}

// Each case starts from a grid that passes and breaks one rule, so a refusal can be put down to
// that change alone. The grid is built anew for every case, so no damage carries over.
TEST(BakedTerrain, EachBrokenRuleIsRefused) {
    struct Case {
        const char* name;
        std::uint32_t mode;
        // Takes both objects: array elements are changed through the grid and seen through the
        // info's pointers, while scalars were already copied and must be changed in the info
        // itself.
        std::function<void(Grid&, BakedTerrainInfo&)> change;
    };
    const Case cases[] = {
        {"upper-case key digit", 0,
         [](Grid& g, BakedTerrainInfo& t) {
             // The pointer is taken again after the string is modified, so the info describes the
             // changed key.
             g.key[5] = 'A';
             t.key = g.key.c_str();
         }},
        {"63-digit key", 0,
         [](Grid& g, BakedTerrainInfo& t) {
             // The string stays terminated after the resize, so the key is one digit short but
             // still ends properly.
             g.key.resize(63);
             t.key = g.key.c_str();
         }},
        {"minHeight 1 mm low", 0, [](Grid&, BakedTerrainInfo& t) { t.minHeight -= 1; }},
        {"mode 2 origin x 1500", 2, [](Grid&, BakedTerrainInfo& t) { t.originX = 1500; }},
        {"mode 2 texture size", 2,
         [](Grid&, BakedTerrainInfo& t) {
             // The byte count grows with the width so the two still agree: on this 3 by 3 grid, 27
             // bytes become 4 * 3 * 3 = 36. What is left to refuse is a width that doesn't fit the
             // grid.
             t.textureWidth += 1;
             t.textureBytes += 3 * t.textureHeight;
         }},
        {"texel third byte 159", 2, [](Grid& g, BakedTerrainInfo&) { g.texture[5] = 159; }},
        {"mode 1 with a texel size", 1,
         [](Grid&, BakedTerrainInfo& t) { t.textureTexelMillimetres = 1000; }},
        {"mode 3", 0, [](Grid&, BakedTerrainInfo& t) { t.materialMode = 3; }},
        {"normal -32768", 0, [](Grid& g, BakedTerrainInfo&) { g.nx[1] = -32768; }},
        {"zero normal", 0, [](Grid& g, BakedTerrainInfo&) { g.ny[2] = 0; }},
        {"index out of order", 0,
         [](Grid& g, BakedTerrainInfo&) { std::swap(g.indices[0], g.indices[1]); }},
        {"point count", 0, [](Grid&, BakedTerrainInfo& t) { t.pointCount += 1; }},
        {"spacing 0", 0, [](Grid&, BakedTerrainInfo& t) { t.spacing = 0; }},
        {"one column", 0, [](Grid&, BakedTerrainInfo& t) { t.columns = 1; }},
    };
    for (const Case& c : cases) {
        Grid grid(3, 3, c.mode);
        BakedTerrainInfo info = grid.info();
        // Without this check a grid that was already invalid would make the refusal below
        // meaningless.
        ASSERT_TRUE(valid(info)) << c.name;
        c.change(grid, info);
        EXPECT_FALSE(valid(info)) << c.name;
    }
    // The size limit is tested from both sides: 512 by 512, or 262144 points, passes, and one more
    // column is refused.
    Grid largest(512, 512);
    EXPECT_TRUE(valid(largest.info()));
    Grid too_large(513, 512);
    EXPECT_FALSE(valid(too_large.info()));
}

// At 1,000,000 m neighbouring floats are 0.0625 m apart, too coarse for points 0.333 m apart.
// Positions must therefore be taken relative to the centre before they are rounded to float. The
// script works out the same positions, and the two results are compared as text with no tolerance.
TEST(BakedTerrain, PositionsFarFromTheOriginEqualExactRationals) {
    struct Origin {
        std::int64_t x, z;
    };
    // Both origins lie close to 1,000,000,000 mm from zero, with x and z of opposite sign and the
    // signs swapped between them.
    for (const Origin origin : {Origin{999999937, -999999991}, Origin{-1000000000, 999999000}}) {
        Grid grid(7, 5);
        grid.originX = origin.x;
        grid.originZ = origin.z;
        grid.spacing = 333;
        // Scatters the heights between -5000 and 5006 with no two alike: the first three are
        // -5000, 2919 and 831. This must come before info(), which measures their range.
        for (std::size_t l = 0; l < grid.heights.size(); ++l)
            grid.heights[l] = static_cast<std::int32_t>(l * 7919 % 10007) - 5000;
        const BakedTerrainInfo info = grid.info();
        BakedTerrainPlacement placement{};
        ASSERT_TRUE(validateBakedTerrainInfo(&info, &placement));
        std::vector<ModelVertex> v(35);
        ASSERT_TRUE(writeBakedTerrainVertices(&info, &placement, 1, v.data()));
        // The script reads its arguments by position: origin x and z, spacing, columns, rows,
        // lowest and highest height, then the heights row by row. The literals repeat the grid's
        // spacing and size and must change with them.
        std::vector<std::string> args = {
            std::to_string(info.originX),   std::to_string(info.originZ),  "333", "7", "5",
            std::to_string(info.minHeight), std::to_string(info.maxHeight)};
        for (const auto h : grid.heights)
            args.push_back(std::to_string(h));
        const auto result = drav_test::run_python("terrain_positions.py", args);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string mine;
        // One line per vertex, x, y and z parted by single spaces; the script has to print the
        // same layout for the strings to match.
        for (const auto& vertex : v)
            mine += hex_float(vertex.position[0]) + " " + hex_float(vertex.position[1]) + " " +
                    hex_float(vertex.position[2]) + "\n";
        EXPECT_EQ(mine, result.out);
    }
}

TEST(BakedTerrain, MillimetresConvertOnlyToFiniteFloats) {
    float out = 7.0f;
    const long double fine = 1500.0L;
    ASSERT_TRUE(terrainMillimetersToFloat(&fine, &out));
    EXPECT_EQ(out, 1.5f);
    // 1e42 mm is 1e39 m, beyond the largest float of about 3.4e38. The conversion is refused and
    // the output keeps the 1.5 from the call before.
    const long double huge = 1e42L;
    EXPECT_FALSE(terrainMillimetersToFloat(&huge, &out));
    EXPECT_EQ(out, 1.5f);
}

TEST(BakedTerrain, PreparationBudgets) {
    Grid grid(2, 2);
    const BakedTerrainInfo info = grid.info();
    // A made-up non-null value, so the null check after the first call proves that a failed
    // preparation clears the pointer. It must not be dereferenced or destroyed.
    ModelPreparation* p = reinterpret_cast<ModelPreparation*>(1);
    // One byte less than the 320 of the header. Status 2 means the budget is too small; the
    // invalid arguments further down give 1.
    EXPECT_EQ(prepareBakedTerrainAsset(&info, 319, &p), 2u);
    EXPECT_EQ(p, nullptr);
    // Header, three records and the image table take 320 + 32 + 80 + 32 + 96 bytes; the four
    // vertices 256 more: no room for the indices.
    EXPECT_EQ(prepareBakedTerrainAsset(&info, 320 + 32 + 80 + 32 + 96 + 256, &p), 2u);
    EXPECT_EQ(p, nullptr);
    BakedTerrainInfo broken = info;
    // A 2 by 2 grid needs six indices. The budget is ample here, so status 1 comes from the broken
    // info and not from lack of room.
    broken.indexCount = 5;
    EXPECT_EQ(prepareBakedTerrainAsset(&broken, 1 << 20, &p), 1u);
    EXPECT_EQ(prepareBakedTerrainAsset(&info, 1 << 20, nullptr), 1u);
}

// Upper bound in bytes on what a prepared terrain may use, derived from the info alone. For a 2 by
// 2 grid in mode 0, n is 4, c is 1, T is 0 and L is 132 + 40 + 24 = 196, so the bound is 512 + 24
// + 0 + 128 + 1052936 = 1053600.
std::uint64_t residency_limit(const BakedTerrainInfo& t) {
    const std::uint64_t n = t.pointCount;
    const std::uint64_t c = t.indexCount / 6;
    const std::uint64_t T = t.materialMode == 2 ? 4ull * t.textureBytes : 0;
    // Per point 10 bytes: a 4-byte height and three 2-byte normal components. Each cell adds six
    // 4-byte indices. The constant 132 is taken off again in the result.
    const std::uint64_t L = 132 + t.materialBytes + 10 * n + 4 * (6 * c);
    return 128 * n + 4 * (6 * c) + T + 2 * (L - 132) + 1052936;
}

TEST(BakedTerrain, PreparedTerrainStaysWithinTheResidencyLimit) {
    // The smallest grid without a material and the largest accepted one with a texture.
    for (const auto& [columns, mode] : {std::pair{2u, 0u}, std::pair{512u, 2u}}) {
        Grid grid(columns, columns, mode);
        const BakedTerrainInfo info = grid.info();
        const std::uint64_t limit = residency_limit(info);
        ModelPreparation* p = nullptr;
        // The limit is also the budget, so the preparation has to succeed within it; the used size
        // is then checked as well.
        ASSERT_EQ(prepareBakedTerrainAsset(&info, limit, &p), 0u) << columns;
        EXPECT_LE(modelPreparationUsed(p), limit);
        PreparedTexture normal{};
        ASSERT_EQ(modelPreparationTextureAt(p, 1, &normal), 0u);
        // Texture 1 is as wide as the grid's texture in mode 2 and a single texel wide otherwise.
        EXPECT_EQ(normal.width, mode == 2 ? grid.textureWidth : 1u);
        PreparedMaterial material{};
        ASSERT_EQ(modelPreparationMaterialAt(p, 0, &material), 0u);
        EXPECT_EQ(material.material.profile, mode == 2 ? 2.0f : 0.0f);
        float bounds[12];
        ASSERT_EQ(modelPreparationRenderBounds(p, bounds), 0u);
        // Half the width at 1 m spacing: 512 columns span 511 m, so the lower x bound is -255.5.
        EXPECT_EQ(bounds[0], -static_cast<float>(columns - 1) / 2.0f);
        destroyModelPreparation(p);
    }
}

// Sets the mesh stride for one test and puts the default back.
struct MeshStride {
    explicit MeshStride(std::uint32_t stride) { set_baked_terrain_mesh_stride(stride); }
    // Runs even when a failed ASSERT leaves the test early, so a stride can't leak into later
    // tests. It sets 1 and not the value found before, so these objects must not be nested.
    ~MeshStride() { set_baked_terrain_mesh_stride(1); }
};

// Twice the signed area of a triangle of grid points, in (column, row) units.
std::int64_t doubled_area(std::uint32_t columns, std::uint32_t a, std::uint32_t b,
                          std::uint32_t c) {
    // A point index splits into column and row: with three columns, point 5 is column 2, row 1.
    // The results are signed because the differences below can be negative, and unsigned ones
    // would wrap.
    const auto x = [columns](std::uint32_t i) { return std::int64_t{i % columns}; };
    const auto z = [columns](std::uint32_t i) { return std::int64_t{i / columns}; };
    // The sign tells which way the triangle turns. For points 0, 2, 1 of a two-column grid this is
    // 0 * 0 - 1 * 1 = -1, the canonical direction.
    return (x(b) - x(a)) * (z(c) - z(a)) - (x(c) - x(a)) * (z(b) - z(a));
}

// The last line is kept even when the stride doesn't reach it, so the outline stays whole. Six
// points at stride 2 keep 0, 2, 4 and 5. The stride must not be zero.
bool kept_line(std::uint32_t line, std::uint32_t points, std::uint32_t stride) {
    return line % stride == 0 || line == points - 1;
}

// The grid lines a stride keeps, in order.
std::vector<std::uint32_t> kept_lines(std::uint32_t points, std::uint32_t stride) {
    std::vector<std::uint32_t> lines;
    for (std::uint32_t line = 0; line < points; ++line) {
        if (kept_line(line, points, stride)) lines.push_back(line);
    }
    return lines;
}

TEST(BakedTerrain, AStrideKeepsEveryNthGridLineAndTheOutline) {
    struct Case {
        std::uint32_t columns, rows, stride;
        // Gaps between kept columns times gaps between kept rows. 6 by 3 at stride 2 keeps columns
        // 0, 2, 4, 5 and rows 0, 2, so 3 * 1 = 3; a stride wider than the grid still leaves one
        // cell.
        std::uint64_t cells;  // kept cells
    };
    const Case cases[] = {
        {2, 2, 1, 1},       {5, 4, 1, 12},   {3, 3, 2, 1},  {5, 5, 2, 4},
        {4, 4, 2, 4},       {6, 3, 2, 3},    {5, 3, 4, 1},  {3, 3, 5, 1},
        {129, 97, 2, 3072}, {17, 17, 2, 64}, {10, 7, 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.columns << "x" << c.rows << " stride " << c.stride);
        const std::uint64_t count = baked_terrain_stride_index_count(c.columns, c.rows, c.stride);
        ASSERT_EQ(count, 6 * c.cells);
        // Worked out here from the keeping rule, separately from the functions under test, to give
        // them something to be checked against.
        const std::vector<std::uint32_t> across = kept_lines(c.columns, c.stride);
        const std::vector<std::uint32_t> down = kept_lines(c.rows, c.stride);
        const std::uint64_t kept = across.size() * down.size();
        ASSERT_EQ(baked_terrain_stride_vertex_count(c.columns, c.rows, c.stride), kept);
        std::vector<std::uint32_t> indices(count);
        ASSERT_TRUE(
            write_baked_terrain_stride_indices(c.columns, c.rows, c.stride, indices.data()));
        if (c.stride == 1) {
            EXPECT_EQ(indices, Grid(c.columns, c.rows).indices);
        }
        // Each index names a kept point, row by row; mapped back to its grid point, every triangle
        // turns the canonical way (negative doubled area), and together they cover the grid once:
        // areas add up to the grid's. Every kept point is used, the four corners among them.
        std::int64_t area = 0;
        std::vector<bool> used(kept);
        std::uint32_t grid_point[3] = {};
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t i = indices[t + k];
                // Must stop the test, since an index out of range would write past the end of
                // used.
                ASSERT_LT(i, kept);
                used[i] = true;
                // Turns an index among the kept points back into a grid point. In the 4 by 4 case
                // at stride 2 the kept lines are 0, 2, 3, so index 5 is kept row 1 and kept column
                // 2, which gives 2 * 4 + 3 = 11.
                grid_point[k] = down[i / across.size()] * c.columns + across[i % across.size()];
            }
            const std::int64_t doubled =
                doubled_area(c.columns, grid_point[0], grid_point[1], grid_point[2]);
            EXPECT_LT(doubled, 0) << "triangle " << t / 3;
            area -= doubled;
        }
        // Doubled like the sum itself: a 4 by 4 grid has 9 cells and needs 18. With every triangle
        // turning the same way, an overlap can't be cancelled out by a negative area.
        EXPECT_EQ(area, 2 * std::int64_t{c.columns - 1} * (c.rows - 1));
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    }
}

TEST(BakedTerrain, NoStrideMeshForADegenerateGridOrStride) {
    // A real buffer, so the refusals in the loop are due to the grid or the stride; the null
    // buffer is tried separately at the end with valid sizes.
    std::uint32_t out[6] = {};
    for (const auto& [columns, rows, stride] :
         {std::tuple{1u, 5u, 1u}, std::tuple{5u, 1u, 2u}, std::tuple{5u, 5u, 0u}}) {
        EXPECT_EQ(baked_terrain_stride_index_count(columns, rows, stride), 0u);
        EXPECT_EQ(baked_terrain_stride_vertex_count(columns, rows, stride), 0u);
        EXPECT_FALSE(write_baked_terrain_stride_indices(columns, rows, stride, out));
    }
    EXPECT_FALSE(write_baked_terrain_stride_indices(3, 3, 2, nullptr));
}

TEST(BakedTerrain, TheSoftwareShadingPathTakesEveryFourthLineAndTheSetterClamps) {
    EXPECT_EQ(baked_terrain_stride_for_shading_path(kShadingSoftware), 4u);
    EXPECT_EQ(baked_terrain_stride_for_shading_path(kShadingFull), 1u);
    EXPECT_EQ(baked_terrain_mesh_stride(), 1u);  // the default
    // Zero is raised to 1 and 9 is lowered to the maximum, while 2 and 8 pass unchanged.
    for (const auto& [set, kept] : {std::pair{0u, 1u}, std::pair{2u, 2u}, std::pair{8u, 8u},
                                    std::pair{9u, kBakedTerrainMaxMeshStride}}) {
        // Lives for one turn of the loop, so the stride is back at 1 after the last one, as
        // checked below.
        MeshStride stride(set);
        EXPECT_EQ(baked_terrain_mesh_stride(), kept) << set;
    }
    EXPECT_EQ(baked_terrain_mesh_stride(), 1u);
}

TEST(BakedTerrain, ThePreparationBuildsTheMeshAtTheSetStride) {
    // The 9 by 7 size makes stride 4 fit the columns (0, 4, 8) but not the rows (0, 4, 6), so the
    // extra outline row is covered too.
    Grid grid(9, 7, 1);
    // Gives all 63 points different heights, so a vertex taken from the wrong point shows in its
    // height as well.
    for (std::size_t l = 0; l < grid.heights.size(); ++l)
        grid.heights[l] = static_cast<std::int32_t>(l * 7919 % 1009);
    const BakedTerrainInfo info = grid.info();
    BakedTerrainPlacement placement{};
    ASSERT_TRUE(validateBakedTerrainInfo(&info, &placement));
    // All 63 vertices written at stride 1, the reference for every stride below.
    std::vector<ModelVertex> every(63);
    ASSERT_TRUE(writeBakedTerrainVertices(&info, &placement, 1, every.data()));
    struct Row {
        std::uint32_t stride;
        std::vector<std::uint32_t> kept;  // the kept grid points, row by row
    };
    const Row rows[] = {
        {1, {}},
        {2, {0, 2, 4, 6, 8, 18, 20, 22, 24, 26, 36, 38, 40, 42, 44, 54, 56, 58, 60, 62}},
        {4, {0, 4, 8, 36, 40, 44, 54, 58, 62}},
    };
    for (const Row& row : rows) {
        const std::uint32_t stride = row.stride;
        SCOPED_TRACE(stride);
        // Has to come before the preparation, which takes no stride argument and uses the one set
        // here.
        MeshStride set(stride);
        ModelPreparation* p = nullptr;
        ASSERT_EQ(prepareBakedTerrainAsset(&info, 1 << 20, &p), 0u);
        PreparedGeometry g{};
        ASSERT_EQ(modelPreparationGeometryAt(p, 0, &g), 0u);
        // Only the kept points are vertices, each the very vertex of the whole grid.
        std::vector<std::uint32_t> kept = row.kept;
        // The table leaves stride 1 empty because it keeps every point; the list 0 to 62 is filled
        // in here.
        if (stride == 1) {
            for (std::uint32_t l = 0; l < 63; ++l)
                kept.push_back(l);
        }
        ASSERT_EQ(g.vertexCount, kept.size());
        ASSERT_EQ(g.vertexCount, baked_terrain_stride_vertex_count(9, 7, stride));
        for (std::size_t v = 0; v < kept.size(); ++v) {
            // Compares whole vertices byte for byte, so normals and texture coordinates must also
            // stay those of the full grid and not be worked out again for the coarser one.
            EXPECT_EQ(std::memcmp(&g.vertices[v], &every[kept[v]], sizeof(ModelVertex)), 0)
                << "vertex " << v << " against point " << kept[v];
        }
        ASSERT_EQ(g.indexCount, baked_terrain_stride_index_count(9, 7, stride));
        std::vector<std::uint32_t> expected(g.indexCount);
        ASSERT_TRUE(write_baked_terrain_stride_indices(9, 7, stride, expected.data()));
        EXPECT_EQ(std::vector<std::uint32_t>(g.indices, g.indices + g.indexCount), expected);
        if (stride == 1) {
            EXPECT_EQ(expected, grid.indices);
        }
        float bounds[12];
        ASSERT_EQ(modelPreparationRenderBounds(p, bounds), 0u);
        // Nine columns at 1 m span 8 m, so x runs from -4 to 4.
        EXPECT_EQ(bounds[0], -4.0f);  // the outline is the same at every stride
        EXPECT_EQ(bounds[3], 4.0f);
        destroyModelPreparation(p);
    }
}

// Fills the raw record field by field from a valid info and prepares a terrain from it. The sides
// differ, 3 by 2, so swapped columns and rows would show in the width checked below.
TEST(BakedTerrain, TheDescriptionRecordIsCopiedIntoTheInfo) {
    Grid grid(3, 2, 1);
    const BakedTerrainInfo info = grid.info();
    // Zeroed first, which leaves both reserved fields at the 0 they must have.
    drav_entry_abi::RawTerrainPreparationV1 record{};
    record.version = 1;
    record.material_mode = info.materialMode;
    // 64 digits and the terminating zero.
    std::memcpy(record.source_digest, grid.key.c_str(), 65);
    record.origin_x_mm = info.originX;
    record.origin_z_mm = info.originZ;
    record.spacing_mm = info.spacing;
    record.columns = info.columns;
    record.rows = info.rows;
    record.minimum_height = info.minHeight;
    record.maximum_height = info.maxHeight;
    record.heights = info.heights;
    record.normal_x = info.normalX;
    record.normal_y = info.normalY;
    record.normal_z = info.normalZ;
    record.indices = info.indices;
    record.point_material = info.material;
    record.point_material_bytes = info.materialBytes;
    record.point_count = info.pointCount;
    record.index_count = info.indexCount;
    ModelPreparation* p = nullptr;
    ASSERT_EQ(createTerrainPreparation(&record, 1 << 20, &p), 0u);
    PreparedGeometry g{};
    ASSERT_EQ(modelPreparationGeometryAt(p, 0, &g), 0u);
    EXPECT_EQ(g.vertexCount, 6u);
    PreparedTexture base{};
    ASSERT_EQ(modelPreparationTextureAt(p, 0, &base), 0u);
    EXPECT_EQ(base.width, 3u);  // the per-point material image
    destroyModelPreparation(p);
    for (const int reserved : {0, 1}) {
        // A fresh copy each turn, so just one reserved field is non-zero and each is shown to be
        // refused by itself.
        drav_entry_abi::RawTerrainPreparationV1 copy = record;
        (reserved == 0 ? copy.reserved_a : copy.reserved_b) = 1;
        EXPECT_EQ(createTerrainPreparation(&copy, 1 << 20, &p), 1u) << reserved;
        EXPECT_EQ(p, nullptr);
    }
    // A null record is reported with the same status 1 as an invalid one.
    EXPECT_EQ(createTerrainPreparation(nullptr, 1 << 20, &p), 1u);
}

}  // namespace
}  // namespace baked_terrain_test
}  // namespace drav_native_model_test

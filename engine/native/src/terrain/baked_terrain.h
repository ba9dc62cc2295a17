#pragma once
// Baked terrain: a regular height grid in millimetres with per-point normals, the canonical
// triangle list, an optional per-point material and an optional normal texture, turned into an
// ordinary model centred on the grid. Validation is the only gate for terrain that reaches the
// device; placement is computed in long double (x87 80-bit) before the one rounding to f32.

#include "model/model_data.h"
#include "model/model_preparation.h"

#include <cstdint>

namespace drav_native {

struct BakedTerrainInfo {
    const char* key;  // 64 lower-case hexadecimal digits and a NUL
    std::int64_t originX;
    std::int64_t originZ;
    std::int64_t spacing;
    std::uint32_t columns;
    std::uint32_t rows;
    std::int32_t minHeight;
    std::int32_t maxHeight;
    const std::int32_t* heights;
    const std::int16_t* normalX;
    const std::int16_t* normalY;
    const std::int16_t* normalZ;
    const std::uint32_t* indices;
    std::uint32_t materialMode;  // 0 plain, 1 per-point material, 2 with a normal texture
    const std::uint8_t* material;
    std::uint32_t materialBytes;
    std::uint64_t textureTexelMillimetres;
    std::uint32_t textureWidth;
    std::uint32_t textureHeight;
    const std::uint8_t* texture;
    std::uint32_t textureBytes;
    std::uint32_t pointCount;
    std::uint32_t indexCount;
};

struct BakedTerrainPlacement {
    std::uint64_t points;
    std::uint64_t indexTotal;
    long double centreXMillimetres;
    long double centreYMillimetres;
    long double centreZMillimetres;
    float centreX;
    float centreY;
    float centreZ;
    float spacingMetres;
    float minHeightMetres;
    float maxHeightMetres;
};

inline constexpr std::uint64_t kBakedTerrainMaxPoints = 262144;
inline constexpr std::uint64_t kBakedTerrainMaxIndices = 1572864;
inline constexpr std::uint32_t kBakedTerrainMaxTextureSide = 4096;
inline constexpr std::uint64_t kBakedTerrainTexelMillimetres = 1000;
inline constexpr std::uint32_t kBakedTerrainMaxMeshStride = 8;

bool validateBakedTerrainInfo(const BakedTerrainInfo* info, BakedTerrainPlacement* placement);

// The terrain mesh over every `stride`-th row and column of the grid, the last row and column
// always kept, so that the outline and the corner heights stay where they are. Its vertices are
// the kept points alone, row by row, and each kept cell is two triangles in the canonical order
// and winding over them; stride 1 is the canonical grid and list. Lavapipe shades the vertices of
// an indexed draw in runs of about a thousand indices, reusing a shaded vertex through a table of
// 256 slots chosen by the index modulo 256. Over the whole 129-column grid at stride 2, a cell's
// lower-left corner (258 points on) takes the slot of its upper-right one (2 on) and each evicts
// the other, so that nearly every index was shaded anew (about 12,350 vertices a frame for the
// 6,144 triangles of a 129 x 97 grid, against about 4,300 over the kept points). The counts are 0
// for a grid below 2 x 2 or a stride of 0.
std::uint64_t baked_terrain_stride_index_count(std::uint32_t columns, std::uint32_t rows,
                                               std::uint32_t stride);
std::uint64_t baked_terrain_stride_vertex_count(std::uint32_t columns, std::uint32_t rows,
                                                std::uint32_t stride);
// Writes baked_terrain_stride_index_count() indices into the kept points; false when that count is
// 0.
bool write_baked_terrain_stride_indices(std::uint32_t columns, std::uint32_t rows,
                                        std::uint32_t stride, std::uint32_t* indices);
// The grid stride of terrain meshes built from now on (1 until set; clamped to 1 to 8). A software
// rasterizer pays for every triangle of the terrain mostly by its count, not its area: the
// application's set-up sets the render quality's baked_terrain_stride_for_shading_path() once the
// quality is chosen.
void set_baked_terrain_mesh_stride(std::uint32_t stride);
std::uint32_t baked_terrain_mesh_stride();
// Writes the baked_terrain_stride_vertex_count() kept points, row by row; false for a degenerate
// grid or stride and at the first coordinate that does not convert.
bool writeBakedTerrainVertices(const BakedTerrainInfo* info, const BakedTerrainPlacement* placement,
                               std::uint32_t stride, ModelVertex* vertices);
bool terrainMillimetersToFloat(const long double* millimetres, float* metres);
// 0 prepared; 1 invalid; 2 the budget is below 320 bytes or a part does not fit. A failed
// preparation is destroyed before returning.
std::uint32_t prepareBakedTerrainAsset(const BakedTerrainInfo* info, std::uint64_t budget,
                                       ModelPreparation** out);
// The table's terrain entry over the product's description record: 1 for a null argument or a
// non-zero reserved word, else what the terrain preparation answers with the fields copied.
std::uint32_t createTerrainPreparation(const drav_entry_abi::RawTerrainPreparationV1* description,
                                       std::uint64_t capacity, ModelPreparation** out);

}  // namespace drav_native

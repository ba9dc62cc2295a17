/*
 * Turns a baked height grid into a prepared model with one mesh, one material and four images.
 * Validation checks the description and computes the placement; the preparation then takes its
 * memory from one budgeted block, writes vertices around the grid's centre, builds the images and
 * measures the bounds. Positions come in as integer millimetres and leave as float metres. A
 * process-wide mesh stride thins vertices and indices, while validation and images always use the
 * full grid. The vertex writer needs a placement that validation has filled.
 */
#include "terrain/baked_terrain.h"

#include "drav_core/bits.h"
#include "drav_core/hex.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace drav_native {

namespace {

// With 64 significant bits a long double holds any 64-bit integer exactly, so a large origin loses
// nothing before the centre is subtracted.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "terrain placement needs the x87 extended format");

constexpr float kPlainBase[4] = {0.1f, 0.095f, 0.085f, 1.0f};
constexpr float kPlainMetallic = 0.04f;
constexpr float kPlainRoughness = 0.88f;
constexpr float kNormalUnit = 32767.0f;
// Comparing bit patterns fixes the exact floats, so an edit that shifts a constant by even one
// rounding step fails the build.
static_assert(drav_core::bit_cast<std::uint32_t>(kPlainBase[0]) == 0x3dcccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(kPlainBase[1]) == 0x3dc28f5cu);
static_assert(drav_core::bit_cast<std::uint32_t>(kPlainBase[2]) == 0x3dae147bu);
static_assert(drav_core::bit_cast<std::uint32_t>(kPlainMetallic) == 0x3d23d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(kPlainRoughness) == 0x3f6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(kNormalUnit) == 0x46fffe00u);

// The largest cell count whose six indices per cell still fit 64 bits.
constexpr std::uint64_t kMaxCells = 3074457345618258602ull;
constexpr std::uint8_t kWhite[4] = {255, 255, 255, 255};

bool valid_key(const char* key) {
    if (key == nullptr) return false;
    // Digit by digit, so that nothing past the first other character is read.
    for (int i = 0; i < 64; ++i)
        if (!drav_core::hex::is_digit(key[i])) return false;
    // Exactly 64 digits are accepted; a longer key fails on its 65th character.
    return key[64] == '\0';
}

// All five fields must be blank, so a stray texture in a mode that uses none is refused and not
// silently ignored.
bool no_texture(const BakedTerrainInfo& t) {
    return t.textureTexelMillimetres == 0 && t.textureWidth == 0 && t.textureHeight == 0 &&
           t.texture == nullptr && t.textureBytes == 0;
}

// Mode 0 carries no material data, mode 1 four bytes for each grid point, and mode 2 adds a
// texture of three bytes per texel. The byte counts must match exactly, because later code reads
// by point and texel number.
bool valid_mode(const BakedTerrainInfo& t, std::uint64_t points) {
    switch (t.materialMode) {
        case 0:
            return t.material == nullptr && t.materialBytes == 0 && no_texture(t);
        case 1:
            return t.material != nullptr && t.materialBytes == 4 * points && no_texture(t);
        case 2:
            break;
        default:
            return false;
    }
    if (t.material == nullptr || t.materialBytes != 4 * points ||
        t.textureTexelMillimetres != kBakedTerrainTexelMillimetres || t.originX % 1000 != 0 ||
        t.originZ % 1000 != 0 || t.textureWidth < 2 ||
        t.textureWidth > kBakedTerrainMaxTextureSide || t.textureHeight < 2 ||
        t.textureHeight > kBakedTerrainMaxTextureSide ||
        std::uint64_t{t.textureWidth} * t.textureHeight > 536870911u || t.texture == nullptr ||
        t.textureBytes != 3ull * t.textureWidth * t.textureHeight)
        return false;
    // Grid extents in millimetres, with overflow treated as a bad description. Five columns 2000
    // apart span 8000, so the texture must be 9 texels wide: (9 - 1) * 1000 = 8000.
    std::int64_t across = 0;
    std::int64_t down = 0;
    if (__builtin_mul_overflow(t.spacing, std::int64_t{t.columns} - 1, &across) ||
        __builtin_mul_overflow(t.spacing, std::int64_t{t.rows} - 1, &down))
        return false;
    // One texel per metre, texels on the grid's corners.
    if ((std::int64_t{t.textureWidth} - 1) * 1000 != across ||
        (std::int64_t{t.textureHeight} - 1) * 1000 != down)
        return false;
    // One texel whose third byte is below 160 refuses the whole terrain. The scan stays inside the
    // texture because its byte count was matched to the sides above.
    for (std::uint64_t texel = 0; texel < std::uint64_t{t.textureWidth} * t.textureHeight; ++texel)
        if (t.texture[texel * 3 + 2] < 160) return false;
    return true;
}

// Checks each normal and measures the heights. The stated minimum and maximum must be reached
// exactly; merely enclosing the data is not enough.
bool valid_points(const BakedTerrainInfo& t, std::uint64_t points) {
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = std::numeric_limits<std::int32_t>::min();
    for (std::uint64_t l = 0; l < points; ++l) {
        const std::int16_t n[3] = {t.normalX[l], t.normalY[l], t.normalZ[l]};
        // Dividing -32768 by 32767 would give a component below -1. An all-zero normal, refused
        // next, has no direction.
        if (n[0] == -32768 || n[1] == -32768 || n[2] == -32768) return false;
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) return false;
        low = std::min(low, t.heights[l]);
        high = std::max(high, t.heights[l]);
    }
    return low == t.minHeight && high == t.maxHeight;
}

// Accepts a single index order: cells row by row, two triangles each. With 3 columns the first
// cell must read 0, 3, 1, 1, 3, 4. This also keeps each index inside the grid, so the array can be
// copied unchanged at stride 1.
bool canonical_indices(const BakedTerrainInfo& t) {
    std::uint64_t at = 0;
    for (std::uint32_t r = 0; r + 1 < t.rows; ++r)
        for (std::uint32_t c = 0; c + 1 < t.columns; ++c) {
            const std::uint32_t i = r * t.columns + c;
            const std::uint32_t cell[6] = {i,     i + t.columns, i + 1,
                                           i + 1, i + t.columns, i + t.columns + 1};
            for (const std::uint32_t expected : cell)
                if (t.indices[at++] != expected) return false;
        }
    return true;
}

// The grid lines a stride keeps along an axis of `points` points: 0, stride, 2 stride and so on,
// and the last line.
std::uint64_t stride_segments(std::uint32_t points, std::uint32_t stride) {
    return (std::uint64_t{points} - 1 + stride - 1) / stride;
}
std::uint32_t stride_line(std::uint32_t points, std::uint32_t stride, std::uint64_t at) {
    const std::uint64_t line = at * stride;
    return line < points - 1 ? static_cast<std::uint32_t>(line) : points - 1;
}

// Shared by the whole process. Relaxed access is enough because the number stands alone and
// announces no other data.
std::atomic<std::uint32_t> g_mesh_stride{1};

bool to_metres(long double millimetres, float* out) {
    return terrainMillimetersToFloat(&millimetres, out);
}

// Lets a failure after the block exists clean up and report in one return. The pointer must not be
// used afterwards.
std::uint32_t discard(ModelPreparation* p, std::uint32_t code) {
    destroyModelPreparation(p);
    return code;
}

// An RGBA8 source image carved from the budget and filled by `fill` (texel index, out 4 bytes).
template <class Fill>
bool carve_image(ModelPreparation* p, std::uint32_t width, std::uint32_t height, PreparedImage* out,
                 Fill&& fill) {
    const std::uint64_t texels = std::uint64_t{width} * height;
    // Below this limit the four bytes per texel cannot wrap the size.
    if (texels >= (std::uint64_t{1} << 62)) return false;
    auto* pixels = static_cast<std::uint8_t*>(allocateModelPreparationBytes(p, texels * 4));
    // When the budget has no room left, the output image stays as it was.
    if (pixels == nullptr) return false;
    for (std::uint64_t i = 0; i < texels; ++i)
        fill(i, pixels + 4 * i);
    *out = PreparedImage{pixels, texels * 4, width, height};
    return true;
}

bool one_pixel(ModelPreparation* p, const std::uint8_t* pixel, PreparedImage* out) {
    return carve_image(p, 1, 1, out,
                       [&](std::uint64_t, std::uint8_t* texel) { std::memcpy(texel, pixel, 4); });
}

PreparedMaterial terrain_material(std::uint32_t mode) {
    PreparedMaterial m{};
    const float one[4] = {1, 1, 1, 1};
    // With material data the factors are 1, so the image values come through unscaled. Mode 0 has
    // only white pixels there, and its look comes from the constants.
    std::memcpy(m.material.baseColorFactor, mode == 0 ? kPlainBase : one, sizeof(one));
    m.material.metallicFactor = mode == 0 ? kPlainMetallic : 1.0f;
    m.material.roughnessFactor = mode == 0 ? kPlainRoughness : 1.0f;
    m.material.normalScale = mode == 1 ? 0.0f : 1.0f;
    m.material.profile = mode == 2 ? 2.0f : 0.0f;
    m.material.emissiveStrength = 1.0f;
    // Slot n uses image n, so prepareBakedTerrainAsset must store colour, normal, roughness and
    // emissive in just that order.
    for (std::int32_t slot = 0; slot < 4; ++slot)
        m.imageIndices[slot] = slot;
    m.durovCutoff = 0.5f;
    return m;
}

}  // namespace

bool terrainMillimetersToFloat(const long double* millimetres, float* metres) {
    if (millimetres == nullptr || metres == nullptr) return false;
    // Divides in extended precision and rounds to float once, at the end; 1500 becomes 1.5.
    const long double quotient = *millimetres / 1000.0L;
    // The range is tested before the cast, since converting a value outside the float range is
    // undefined. The output is written only on success.
    if (!std::isfinite(quotient) ||
        std::fabs(quotient) > static_cast<long double>(std::numeric_limits<float>::max()))
        return false;
    const auto rounded = static_cast<float>(quotient);
    if (!std::isfinite(rounded)) return false;
    *metres = rounded;
    return true;
}

// Runs the cheap field checks first, then the scans over the arrays, then the placement. The
// caller's placement is written only when everything has passed.
bool validateBakedTerrainInfo(const BakedTerrainInfo* info, BakedTerrainPlacement* placement) {
    if (info == nullptr || placement == nullptr || !valid_key(info->key)) return false;
    const BakedTerrainInfo& t = *info;
    // A grid needs two lines each way to form a cell, and sides below 2^31 keep the products that
    // follow inside 64 bits.
    if (t.heights == nullptr || t.normalX == nullptr || t.normalY == nullptr ||
        t.normalZ == nullptr || t.indices == nullptr || t.columns < 2 || t.columns >= 1u << 31 ||
        t.rows < 2 || t.rows > 2147483647u || t.spacing <= 0 || t.minHeight > t.maxHeight)
        return false;
    const std::uint64_t cells = (std::uint64_t{t.columns} - 1) * (std::uint64_t{t.rows} - 1);
    // Two sides near 2^31 give about 4.6e18 cells. That fits 64 bits, but six times as many
    // indices would not.
    if (cells > kMaxCells) return false;
    const std::uint64_t points = std::uint64_t{t.columns} * t.rows;
    const std::uint64_t index_total = 6 * cells;
    // The stated counts must equal the derived ones: 3 columns and 2 rows make 6 points, 2 cells
    // and 12 indices.
    if (points < 1 || points > kBakedTerrainMaxPoints || index_total > kBakedTerrainMaxIndices ||
        t.pointCount != points || t.indexCount != index_total)
        return false;
    // These scans read as many entries as the counts say, so they must come after the counts have
    // been checked.
    if (!valid_mode(t, points) || !valid_points(t, points) || !canonical_indices(t)) return false;
    // The middle of the first and last column: origin 0, spacing 1000 and 5 columns give 0 + 1000
    // * 4 / 2 = 2000 mm.
    const long double centre_x =
        static_cast<long double>(t.originX) +
        static_cast<long double>(t.spacing) * static_cast<long double>(t.columns - 1) / 2.0L;
    const long double centre_y =
        (static_cast<long double>(t.minHeight) + static_cast<long double>(t.maxHeight)) / 2.0L;
    const long double centre_z =
        static_cast<long double>(t.originZ) +
        static_cast<long double>(t.spacing) * static_cast<long double>(t.rows - 1) / 2.0L;
    BakedTerrainPlacement result{};
    if (!to_metres(centre_x, &result.centreX) || !to_metres(centre_y, &result.centreY) ||
        !to_metres(centre_z, &result.centreZ) ||
        !to_metres(static_cast<long double>(t.spacing), &result.spacingMetres) ||
        !to_metres(static_cast<long double>(t.minHeight), &result.minHeightMetres) ||
        !to_metres(static_cast<long double>(t.maxHeight), &result.maxHeightMetres) ||
        !(result.spacingMetres > 0.0f))
        return false;
    result.points = points;
    result.indexTotal = index_total;
    // The unrounded centres are kept for the vertex writer. Subtracting the float versions would
    // shift vertices by the rounding error.
    result.centreXMillimetres = centre_x;
    result.centreYMillimetres = centre_y;
    result.centreZMillimetres = centre_z;
    *placement = result;
    return true;
}

// Zero stands for arguments that form no mesh. A grid of 10 by 10 at stride 4 has 3 by 3 segments
// and so 6 * 9 = 54 indices.
std::uint64_t baked_terrain_stride_index_count(std::uint32_t columns, std::uint32_t rows,
                                               std::uint32_t stride) {
    if (columns < 2 || rows < 2 || stride == 0) return 0;
    return 6 * stride_segments(columns, stride) * stride_segments(rows, stride);
}

// One more line than segments each way: the same 10 by 10 grid at stride 4 keeps 4 * 4 = 16
// vertices.
std::uint64_t baked_terrain_stride_vertex_count(std::uint32_t columns, std::uint32_t rows,
                                                std::uint32_t stride) {
    if (columns < 2 || rows < 2 || stride == 0) return 0;
    return (stride_segments(columns, stride) + 1) * (stride_segments(rows, stride) + 1);
}

// The buffer must hold baked_terrain_stride_index_count entries. The numbers refer to the thinned
// vertices as writeBakedTerrainVertices lays them out, not to points of the full grid.
bool write_baked_terrain_stride_indices(std::uint32_t columns, std::uint32_t rows,
                                        std::uint32_t stride, std::uint32_t* indices) {
    if (indices == nullptr || baked_terrain_stride_index_count(columns, rows, stride) == 0)
        return false;
    const std::uint64_t across = stride_segments(columns, stride);
    const std::uint64_t down = stride_segments(rows, stride);
    const std::uint64_t width = across + 1;
    std::uint64_t at = 0;
    for (std::uint64_t r = 0; r < down; ++r) {
        const std::uint64_t top = r * width;
        const std::uint64_t bottom = top + width;
        for (std::uint64_t c = 0; c < across; ++c) {
            // Same corner order as canonical_indices, so triangles face the same way at any
            // stride. With 4 vertices per row the first cell is 0, 4, 1, 1, 4, 5.
            const std::uint32_t cell[6] = {static_cast<std::uint32_t>(top + c),
                                           static_cast<std::uint32_t>(bottom + c),
                                           static_cast<std::uint32_t>(top + c + 1),
                                           static_cast<std::uint32_t>(top + c + 1),
                                           static_cast<std::uint32_t>(bottom + c),
                                           static_cast<std::uint32_t>(bottom + c + 1)};
            std::memcpy(indices + at, cell, sizeof cell);
            at += 6;
        }
    }
    return true;
}

void set_baked_terrain_mesh_stride(std::uint32_t stride) {
    // A request for 0 becomes 1, the full grid, which also keeps the segment division away from
    // zero.
    g_mesh_stride.store(std::clamp<std::uint32_t>(stride, 1, kBakedTerrainMaxMeshStride),
                        std::memory_order_relaxed);
}

std::uint32_t baked_terrain_mesh_stride() {
    return g_mesh_stride.load(std::memory_order_relaxed);
}

// Needs room for baked_terrain_stride_vertex_count vertices. If a coordinate does not fit a float
// the result is false, with part of the buffer already written.
bool writeBakedTerrainVertices(const BakedTerrainInfo* info, const BakedTerrainPlacement* placement,
                               std::uint32_t stride, ModelVertex* vertices) {
    if (info == nullptr || placement == nullptr || vertices == nullptr ||
        baked_terrain_stride_vertex_count(info->columns, info->rows, stride) == 0)
        return false;
    const BakedTerrainInfo& t = *info;
    const auto spacing = static_cast<long double>(t.spacing);
    const std::uint64_t across = stride_segments(t.columns, stride) + 1;
    const std::uint64_t down = stride_segments(t.rows, stride) + 1;
    for (std::uint64_t r = 0; r < down; ++r)
        for (std::uint64_t c = 0; c < across; ++c) {
            // Row and column of the full grid behind this thinned vertex. Heights, normals and
            // texture coordinates are taken from there.
            const std::uint32_t j = stride_line(t.rows, stride, r);
            const std::uint32_t k = stride_line(t.columns, stride, c);
            const std::uint64_t l = std::uint64_t{j} * t.columns + k;
            ModelVertex& v = vertices[r * across + c];
            // The centre is subtracted before rounding to float, so a terrain far from the origin
            // keeps its fine detail. Five columns 1000 apart run from -2.0 to 2.0 whatever the
            // origin is.
            if (!to_metres(static_cast<long double>(t.originX) + spacing * k -
                               placement->centreXMillimetres,
                           &v.position[0]) ||
                !to_metres(static_cast<long double>(t.heights[l]) - placement->centreYMillimetres,
                           &v.position[1]) ||
                !to_metres(static_cast<long double>(t.originZ) + spacing * j -
                               placement->centreZMillimetres,
                           &v.position[2]))
                return false;
            v.normal[0] = static_cast<float>(t.normalX[l]) / kNormalUnit;
            v.normal[1] = static_cast<float>(t.normalY[l]) / kNormalUnit;
            v.normal[2] = static_cast<float>(t.normalZ[l]) / kNormalUnit;
            // The material images hold one texel per grid point, so the half step aims at the
            // texel's centre: with 4 columns, 0.125 for the first and 0.875 for the last. Mode 0
            // has no such image and runs from 0 to 1.
            if (t.materialMode != 0) {
                v.texcoord[0] = (static_cast<float>(k) + 0.5f) / static_cast<float>(t.columns);
                v.texcoord[1] = (static_cast<float>(j) + 0.5f) / static_cast<float>(t.rows);
            } else {
                v.texcoord[0] = static_cast<float>(k) / static_cast<float>(t.columns - 1);
                v.texcoord[1] = static_cast<float>(j) / static_cast<float>(t.rows - 1);
            }
            // Both x and the first texture coordinate grow with the column, so one tangent along x
            // suits each vertex.
            const float tangent[4] = {1, 0, 0, 1};
            const float group[4] = {0, 0, 0, 1};
            std::memcpy(v.tangent, tangent, sizeof(tangent));
            std::memcpy(v.color, group, sizeof(group));
        }
    return true;
}

// On success the caller receives the preparation and must destroy it; on failure the output stays
// null. Bad input is reported as invalid and lack of memory as exhausted.
std::uint32_t prepareBakedTerrainAsset(const BakedTerrainInfo* info, std::uint64_t budget,
                                       ModelPreparation** out) {
    if (out == nullptr) return kPreparationInvalid;
    *out = nullptr;
    BakedTerrainPlacement placement{};
    if (!validateBakedTerrainInfo(info, &placement)) return kPreparationInvalid;
    if (budget < kModelPreparationHeaderBytes) return kPreparationExhausted;
    ModelPreparation* p = create_model_preparation_block(budget);
    if (p == nullptr) return kPreparationExhausted;
    const BakedTerrainInfo& t = *info;
    p->geometries =
        static_cast<PreparedGeometry*>(allocateModelPreparationBytes(p, sizeof(PreparedGeometry)));
    p->materials =
        static_cast<PreparedMaterial*>(allocateModelPreparationBytes(p, sizeof(PreparedMaterial)));
    p->metadata =
        static_cast<PreparedMetadata*>(allocateModelPreparationBytes(p, sizeof(PreparedMetadata)));
    p->images =
        static_cast<PreparedImage*>(allocateModelPreparationBytes(p, 4 * sizeof(PreparedImage)));
    // Read once, so that counts, vertices and indices agree even if another thread changes the
    // stride meanwhile.
    const std::uint32_t stride = baked_terrain_mesh_stride();
    const std::uint64_t vertex_count = baked_terrain_stride_vertex_count(t.columns, t.rows, stride);
    auto* vertices = static_cast<ModelVertex*>(
        allocateModelPreparationBytes(p, vertex_count * sizeof(ModelVertex)));
    const std::uint64_t index_count = baked_terrain_stride_index_count(t.columns, t.rows, stride);
    auto* indices = static_cast<std::uint32_t*>(
        allocateModelPreparationBytes(p, index_count * sizeof(std::uint32_t)));
    // The allocations above are checked together here, before any of them is written to.
    if (p->geometries == nullptr || p->materials == nullptr || p->metadata == nullptr ||
        p->images == nullptr || vertices == nullptr || indices == nullptr)
        return discard(p, kPreparationExhausted);
    if (!writeBakedTerrainVertices(info, &placement, stride, vertices))
        return discard(p, kPreparationInvalid);
    // At stride 1 the source indices have already passed canonical_indices and can be copied
    // whole. Any other stride needs numbering for the thinned grid.
    if (stride == 1)
        std::memcpy(indices, t.indices, placement.indexTotal * sizeof(std::uint32_t));
    else
        write_baked_terrain_stride_indices(t.columns, t.rows, stride, indices);
    *p->geometries = PreparedGeometry{vertices, vertex_count, indices, index_count};
    *p->metadata = PreparedMetadata{};
    *p->materials = terrain_material(t.materialMode);
    std::memset(static_cast<void*>(p->images), 0, 4 * sizeof(PreparedImage));

    const bool material = t.materialMode != 0;
    // Only the first three material bytes are colour. The fourth is roughness, so alpha is set to
    // 255 instead of being copied.
    const auto material_colour = [&](std::uint64_t i, std::uint8_t* texel) {
        std::memcpy(texel, t.material + 4 * i, 3);
        texel[3] = 255;
    };
    // Moves the fourth material byte into the second channel and leaves the first and third at 0.
    const auto roughness = [&](std::uint64_t i, std::uint8_t* texel) {
        const std::uint8_t value[4] = {0, t.material[4 * i + 3], 0, 255};
        std::memcpy(texel, value, 4);
    };
    const auto normal_texel = [&](std::uint64_t i, std::uint8_t* texel) {
        std::memcpy(texel, t.texture + 3 * i, 3);
        texel[3] = 255;
    };
    // The chain stops at the first image that does not fit. Images without source data shrink to
    // one pixel, so all four slots are filled in each mode. Grid images keep full size at any
    // stride, which the texture coordinates count on.
    const bool built = (material ? carve_image(p, t.columns, t.rows, &p->images[0], material_colour)
                                 : one_pixel(p, kWhite, &p->images[0])) &&
                       (t.materialMode == 2 ? carve_image(p, t.textureWidth, t.textureHeight,
                                                          &p->images[1], normal_texel)
                                            : one_pixel(p, onePixelNormalMap, &p->images[1])) &&
                       (material ? carve_image(p, t.columns, t.rows, &p->images[2], roughness)
                                 : one_pixel(p, kWhite, &p->images[2])) &&
                       one_pixel(p, onePixelEmissiveMap, &p->images[3]);
    if (!built) return discard(p, kPreparationExhausted);
    // The texture step receives nothing but the preparation, so images and count must be in place
    // before it runs.
    p->imageCount = 4;
    if (const std::uint32_t r = prepareModelTextures(p); r != kPreparationOk) return discard(p, r);
    // The first vertex seeds the box, so it never includes a point that is not in the mesh.
    // Entries 0 to 2 are the minimum, 3 to 5 the maximum, in metres from the centre.
    for (std::uint64_t v = 0; v < vertex_count; ++v)
        for (int axis = 0; axis < 3; ++axis) {
            const float value = vertices[v].position[axis];
            p->renderBounds[axis] = v == 0 ? value : std::min(p->renderBounds[axis], value);
            p->renderBounds[axis + 3] = v == 0 ? value : std::max(p->renderBounds[axis + 3], value);
        }
    p->geometryCount = 1;
    // Marked complete only after the last step that can fail.
    p->complete = 1;
    *out = p;
    return kPreparationOk;
}

// Maps the ABI record onto BakedTerrainInfo and leaves the checks to prepareBakedTerrainAsset. The
// arrays are borrowed, not copied, and must stay valid during the call; the finished mesh and
// images hold their own data.
std::uint32_t createTerrainPreparation(const drav_entry_abi::RawTerrainPreparationV1* description,
                                       std::uint64_t capacity, ModelPreparation** out) {
    if (out == nullptr) return kPreparationInvalid;
    *out = nullptr;
    if (description == nullptr) return kPreparationInvalid;
    const drav_entry_abi::RawTerrainPreparationV1& d = *description;
    // Both reserved fields must be zero, so a caller that sets them gets a refusal instead of
    // being silently ignored.
    if (d.reserved_a != 0 || d.reserved_b != 0) return kPreparationInvalid;
    BakedTerrainInfo info{};
    info.key = d.source_digest;
    info.originX = d.origin_x_mm;
    info.originZ = d.origin_z_mm;
    info.spacing = d.spacing_mm;
    info.columns = d.columns;
    info.rows = d.rows;
    info.minHeight = d.minimum_height;
    info.maxHeight = d.maximum_height;
    info.heights = d.heights;
    info.normalX = d.normal_x;
    info.normalY = d.normal_y;
    info.normalZ = d.normal_z;
    info.indices = d.indices;
    info.materialMode = d.material_mode;
    info.material = d.point_material;
    info.materialBytes = d.point_material_bytes;
    info.textureTexelMillimetres = d.texel_size;
    info.textureWidth = d.texture_width;
    info.textureHeight = d.texture_height;
    info.texture = d.texture;
    info.textureBytes = d.texture_bytes;
    info.pointCount = d.point_count;
    info.indexCount = d.index_count;
    return prepareBakedTerrainAsset(&info, capacity, out);
}

}  // namespace drav_native

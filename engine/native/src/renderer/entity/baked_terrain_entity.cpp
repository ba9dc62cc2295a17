// Baked terrain on a render entity: one registered model per terrain name (key "baked-terrain-" +
// name, or "terrain-gridN-" + name for a mesh over every N-th grid line) shared by every entity
// that shows it, built from the terrain's points, indices and material mode; and, for callers
// with a physics world, the matching heightfield body.
#include "drav_physics_layer/physics_layer.h"
#include "image/image_data.h"
#include "renderer/level_of_detail.h"
#include "renderer/render_entity.h"
#include "renderer/renderer_context.h"
#include "renderer/renderresources.h"
#include "terrain/baked_terrain.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace drav_native {

namespace {

// A key of 79 characters or more is refused, so the longest accepted one is 78. Both prefixes take
// 14 characters, which leaves 64 for the terrain's name.
constexpr std::size_t kTerrainKeyLimit = 79;

// One row of kTerrainFactors, picked by the terrain's material mode and copied into the model's
// material by terrain_model.
struct TerrainFactors {
    float baseColor[4];
    float metallic;
    float roughness;
    float normalScale;
    float profile;
};

// Base colour factor, metallic, roughness, normal scale and material profile by material mode.
constexpr TerrainFactors kTerrainFactors[3] = {
    {{0.1F, 0.095F, 0.085F, 1.0F}, 0.04F, 0.88F, 1.0F, 0.0F},
    {{1.0F, 1.0F, 1.0F, 1.0F}, 1.0F, 1.0F, 0.0F, 0.0F},
    {{1.0F, 1.0F, 1.0F, 1.0F}, 1.0F, 1.0F, 1.0F, 2.0F},
};

// Exact comparison with the untouched transform: zero position and velocity, unit scale and the
// identity quaternion with w first. finish_terrain writes only the position, so a rotation or
// scale left on the entity would otherwise persist under the terrain.
bool pristine(const RenderEntity* e) {
    return e->position[0] == 0.0F && e->position[1] == 0.0F && e->position[2] == 0.0F &&
           e->rotation[0] == 1.0F && e->rotation[1] == 0.0F && e->rotation[2] == 0.0F &&
           e->rotation[3] == 0.0F && e->scale[0] == 1.0F && e->scale[1] == 1.0F &&
           e->scale[2] == 1.0F && e->velocity[0] == 0.0F && e->velocity[1] == 0.0F &&
           e->velocity[2] == 0.0F;
}

// The pixels are copied, so the caller keeps its buffer, and the model takes ownership of the new
// image. On failure the slot is left as it was. The slot must be empty, because its old pointer is
// overwritten without being freed.
bool set_image(ModelData* model, std::uint32_t slot, std::uint32_t width, std::uint32_t height,
               const std::uint8_t* rgba) {
    auto* image = new (std::nothrow) ImageData{};
    if (image == nullptr) return false;
    if (!initializeBakedTerrainTexture(image, width, height, rgba)) {
        delete image;
        return false;
    }
    model->images[slot] = image;
    return true;
}

// A grid of the per-point material bytes: (r, g, b, 255) or (0, fourth byte, 0, 255).
bool material_grid(ModelData* model, std::uint32_t slot, const BakedTerrainInfo* info,
                   bool metallicRoughness) {
    // One operand is widened first so that the product of the two 32-bit counts is formed in 64
    // bits.
    const std::uint64_t points = std::uint64_t{info->columns} * info->rows;
    auto* pixels = new (std::nothrow) std::uint8_t[points * 4];
    if (pixels == nullptr) return false;
    for (std::uint64_t p = 0; p < points; ++p) {
        // A point with bytes (10, 20, 30, 200) becomes (10, 20, 30, 255) in the colour grid and
        // (0, 200, 0, 255) in the metallic-roughness grid.
        const std::uint8_t* m = info->material + p * 4;
        std::uint8_t* out = pixels + p * 4;
        if (metallicRoughness) {
            out[0] = 0;
            out[1] = m[3];
            out[2] = 0;
        } else {
            out[0] = m[0];
            out[1] = m[1];
            out[2] = m[2];
        }
        out[3] = 255;
    }
    const bool ok = set_image(model, slot, info->columns, info->rows, pixels);
    // set_image made its own copy, so the scratch buffer goes whether or not it succeeded.
    delete[] pixels;
    return ok;
}

// Expands the tightly packed three-byte texels to four bytes with an opaque fourth, for image slot
// 1. Texel 2, for instance, is read from bytes 6 to 8 and written to bytes 8 to 11.
bool normal_texture(ModelData* model, const BakedTerrainInfo* info) {
    const std::uint64_t texels = std::uint64_t{info->textureWidth} * info->textureHeight;
    auto* pixels = new (std::nothrow) std::uint8_t[texels * 4];
    if (pixels == nullptr) return false;
    for (std::uint64_t t = 0; t < texels; ++t) {
        std::memcpy(pixels + t * 4, info->texture + t * 3, 3);
        pixels[t * 4 + 3] = 255;
    }
    const bool ok = set_image(model, 1, info->textureWidth, info->textureHeight, pixels);
    delete[] pixels;
    return ok;
}

// Builds the complete model in memory, with no upload. The caller owns the result; on failure the
// partly built model is destroyed here and null is returned.
ModelData* terrain_model(const BakedTerrainInfo* info, const BakedTerrainPlacement& placement,
                         std::uint32_t stride) {
    auto* model = new (std::nothrow) ModelData{};
    if (model == nullptr) return nullptr;
    initializeModelData(model);
    const std::uint64_t index_count =
        baked_terrain_stride_index_count(info->columns, info->rows, stride);
    const std::uint64_t vertex_count =
        baked_terrain_stride_vertex_count(info->columns, info->rows, stride);
    model->vertices = new (std::nothrow) ModelVertex[vertex_count]();
    model->indices = new (std::nothrow) std::uint32_t[index_count];
    bool ok = model->vertices != nullptr && model->indices != nullptr;
    if (ok) {
        // The counts are set only once both arrays exist, so a model that failed to allocate never
        // claims elements it does not have.
        model->vertexCount = vertex_count;
        model->indexCount = index_count;
        // The baked index list describes the full grid, so it can be copied only at stride 1. A
        // coarser mesh has its own vertex numbering and needs generated indices.
        if (stride == 1)
            std::memcpy(model->indices, info->indices,
                        placement.indexTotal * sizeof(std::uint32_t));
        else
            write_baked_terrain_stride_indices(info->columns, info->rows, stride, model->indices);
        ok = writeBakedTerrainVertices(info, &placement, stride, model->vertices);
    }
    const std::uint32_t mode = info->materialMode;
    // Mode 0 uses no per-point material: all four slots get one-pixel images and the look comes
    // from the factors. The chain stops at the first image that fails.
    if (ok && mode == 0) {
        ok = set_image(model, 0, 1, 1, onePixelDiffuseImage) &&
             set_image(model, 1, 1, 1, onePixelNormalMap) &&
             set_image(model, 2, 1, 1, onePixelMetallicRoughnessMap) &&
             set_image(model, 3, 1, 1, onePixelEmissiveMap);
    } else if (ok) {
        ok = material_grid(model, 0, info, false) &&
             (mode == 2 ? normal_texture(model, info)
                        : set_image(model, 1, 1, 1, onePixelNormalMap)) &&
             material_grid(model, 2, info, true) && set_image(model, 3, 1, 1, onePixelEmissiveMap);
    }
    // A mode above 2 has no row in kTerrainFactors, so it must be refused before the table is
    // indexed below.
    if (!ok || mode > 2) {
        destroyModelData(model);
        return nullptr;
    }
    const TerrainFactors& f = kTerrainFactors[mode];
    std::memcpy(model->material.baseColorFactor, f.baseColor, sizeof(f.baseColor));
    model->material.metallicFactor = f.metallic;
    model->material.roughnessFactor = f.roughness;
    model->material.normalScale = f.normalScale;
    model->material.profile = f.profile;
    return model;
}

// Returns the shared model with one reference taken for the caller, or null. An existing entry is
// matched by its key alone and the terrain's data is not compared, so one name must stand for one
// terrain.
RenderResources* acquire_terrain_resources(renderer_context* context, const BakedTerrainInfo* info,
                                           const BakedTerrainPlacement& placement) {
    // A mesh over a coarser grid is a model of its own, under a prefix of the same length that
    // carries the stride (at most 8).
    const std::uint32_t stride = baked_terrain_mesh_stride();
    char key[128];
    const int length =
        stride == 1 ? std::snprintf(key, sizeof(key), "baked-terrain-%s", info->key)
                    : std::snprintf(key, sizeof(key), "terrain-grid%u-%s", stride, info->key);
    if (length < 0 || static_cast<std::size_t>(length) >= kTerrainKeyLimit) return nullptr;
    if (RenderResourcesEntry* entry = getRenderResources(key)) {
        // The upper limit leaves room for the increment: a count of 2147483646 becomes 2147483647,
        // the largest signed 32-bit value, and anything higher is refused.
        if (entry->referenceCount < 1 || entry->referenceCount > 2147483646 ||
            entry->resources == nullptr) {
            return nullptr;
        }
        ++entry->referenceCount;
        return entry->resources;
    }
    ModelData* model = terrain_model(info, placement, stride);
    if (model == nullptr) return nullptr;
    // The registry takes the model data, and destroys it when the upload fails.
    return createRenderResourcesFromData(context, key, model);
}

// The last step of both configure functions, run only when nothing can fail any more. It moves the
// entity to the terrain's centre and clears the surface mode and procedural terrain values, but
// does not rebuild the model matrix; that waits for applyEntityChanges.
void finish_terrain(RenderEntity* entity, const BakedTerrainPlacement& placement) {
    entity->position[0] = placement.centreX;
    entity->position[1] = placement.centreY;
    entity->position[2] = placement.centreZ;
    entity->lodClass = kRenderLodClassMapSurface;
    entity->lodStateValid = 0;
    entity->surfaceTreatment[6] = 0.0F;
    entity->surfaceTreatment[7] = 0.0F;
    entity->proceduralTerrain[0] = 0.0F;
    entity->proceduralTerrain[1] = 0.0F;
    entity->proceduralTerrain[2] = 0.0F;
    entity->proceduralTerrainMode = 0;
}

// Requires an entity with no full model, no body, zero mass and no kinematic flag. A second
// configure call on the same entity therefore fails, since the first one has filled
// renderResourcesFull.
bool terrain_entity_ready(const RenderEntity* entity) {
    return entity != nullptr && entity->renderResourcesFull == nullptr &&
           entity->physicsBody == nullptr && entity->mass == 0.0F && entity->kinematic == 0 &&
           pristine(entity);
}

}  // namespace

// Fills the image with its own copy of the pixels. Whatever the image held before is overwritten
// without being freed, and on failure it is left untouched.
bool initializeBakedTerrainTexture(ImageData* out, std::uint32_t width, std::uint32_t height,
                                   const std::uint8_t* rgba) {
    if (out == nullptr || rgba == nullptr || width == 0 || height == 0) return false;
    const std::uint64_t bytes = std::uint64_t{width} * height * 4;
    // The byte size must fit a signed 32-bit value: 23170 × 23170 texels take 2147395600 bytes and
    // pass, while 23171 × 23171 take 2147580964 and are refused.
    if (bytes > 2147483647ULL) return false;
    auto* pixels = new (std::nothrow) std::uint8_t[bytes];
    if (pixels == nullptr) return false;
    std::memcpy(pixels, rgba, bytes);
    *out = ImageData{};
    out->pixels = pixels;
    out->byteSize = bytes;
    out->width = static_cast<std::int32_t>(width);
    out->height = static_cast<std::int32_t>(height);
    return true;
}

// The visual half alone, with no body. All checks come before the model is acquired, so a refusal
// leaves both the entity and the reference counts unchanged.
bool configureEntityBakedTerrainPresentation(renderer_context* context, RenderEntity* entity,
                                             const BakedTerrainInfo* terrainInfo) {
    if (!terrain_entity_ready(entity)) return false;
    BakedTerrainPlacement placement{};
    if (!validateBakedTerrainInfo(terrainInfo, &placement)) return false;
    if (context == nullptr || context->device_context == nullptr) return false;
    RenderResources* resources = acquire_terrain_resources(context, terrainInfo, placement);
    if (resources == nullptr) return false;
    entity->renderResourcesFull = resources;
    finish_terrain(entity, placement);
    return true;
}

// Like the presentation variant, but also builds a heightfield body, for which the entity must
// already carry nonzero physics user data.
bool configureEntityBakedTerrain(renderer_context* context, RenderEntity* entity,
                                 PhysicsLibraryWorld* world, const BakedTerrainInfo* terrainInfo) {
    if (!terrain_entity_ready(entity) || entity->physicsUserData == 0) return false;
    BakedTerrainPlacement placement{};
    if (!validateBakedTerrainInfo(terrainInfo, &placement)) return false;
    if (context == nullptr || context->device_context == nullptr) return false;
    const std::uint64_t points = placement.points;
    auto* heights = new (std::nothrow) float[points];
    if (heights == nullptr) return false;
    // The heights are converted before the model is acquired, so a value that cannot be converted
    // needs no reference handed back.
    for (std::uint64_t i = 0; i < points; ++i) {
        const long double millimetres = terrainInfo->heights[i];
        if (!terrainMillimetersToFloat(&millimetres, &heights[i])) {
            delete[] heights;
            return false;
        }
    }
    RenderResources* resources = acquire_terrain_resources(context, terrainInfo, placement);
    if (resources == nullptr) {
        delete[] heights;
        return false;
    }
    entity->renderResourcesFull = resources;
    PhysicsLibraryBody* body = createPhysicsRigidBodyFromHeightfield(
        world, reinterpret_cast<void*>(static_cast<std::uintptr_t>(entity->physicsUserData)),
        entity->collisionFilter[0], entity->collisionFilter[1], heights, terrainInfo->columns,
        terrainInfo->rows, placement.spacingMetres, placement.minHeightMetres,
        placement.maxHeightMetres);
    // The array is freed straight after the creation call, so the body must not depend on it
    // beyond that call.
    delete[] heights;
    // Without a body the entity gives up all three detail tiers, not just the full one. Its
    // position is still unchanged, because finish_terrain has not run.
    if (body == nullptr) {
        for (RenderResources** tier :
             {&entity->renderResourcesFull, &entity->renderResourcesReduced,
              &entity->renderResourcesCoarse}) {
            release_render_resources_reference(context, *tier);
            *tier = nullptr;
        }
        return false;
    }
    entity->kinematic = 0;
    entity->physicsBody = body;
    entity->physicsWorld = world;
    finish_terrain(entity, placement);
    // Must follow finish_terrain, which sets the position the body is moved to.
    updatePhysicsRigidBodyTransform(body, entity->position, entity->rotation, entity->velocity);
    return true;
}

}  // namespace drav_native

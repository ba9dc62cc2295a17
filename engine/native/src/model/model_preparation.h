#pragma once
// Model preparation: a GLB model (or a baked terrain) turned into one self-contained heap block
// whose size the caller chooses. The block starts with a 320-byte header; everything else (the
// GLB copy, the parsed document, geometry, metadata, decoded images, mip chains) is bumped from
// the rest at 16-byte alignment and never freed on its own. Too small a block answers 2 and the
// caller tries again with a larger one.
//
// Preparations are created on residency worker threads and touch no global mutable state; a
// complete preparation is immutable and may be read by any thread, and destroyed on any thread.

#include "model/model_data.h"
#include "model/model_morph.h"

#include <drav_entry_abi/residency_records_v1.h>

#include <cstdint>
#include <string_view>

// The out records of the preparation table's accessors: the binary interface declares them and
// the host lays them out.
namespace drav_entry_abi {

struct PreparedGeometry {
    drav_native::ModelVertex* vertices;
    std::uint64_t vertexCount;
    std::uint32_t* indices;
    std::uint64_t indexCount;
};
static_assert(sizeof(PreparedGeometry) == 32);

struct PreparedMaterial {
    drav_native::ModelMaterial material;
    std::int32_t imageIndices[4];
    std::uint32_t durovMode;  // 0 OPAQUE, 1 MASK, 2 BLEND
    float durovCutoff;
    std::uint32_t doubleSided;
    std::uint32_t reserved;
};
static_assert(sizeof(PreparedMaterial) == 80);

struct PreparedMetadata {
    drav_native::ModelVisibilityCluster* visibilityClusters;
    std::uint64_t visibilityClusterCount;
    drav_native::ModelComponentRange* componentRanges;
    std::uint64_t componentRangeCount;
};
static_assert(sizeof(PreparedMetadata) == 32);

struct PreparedTexture {
    std::uint8_t* data;
    std::uint64_t byteSize;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t levels;
    std::uint32_t encoding;
};
static_assert(sizeof(PreparedTexture) == 32);

struct PreparedImage {
    std::uint8_t* pixels;
    std::uint64_t byteSize;
    std::uint32_t width;
    std::uint32_t height;
};
static_assert(sizeof(PreparedImage) == 24);

}  // namespace drav_entry_abi

namespace drav_native {

namespace gltf {
struct Document;
}

using drav_entry_abi::PreparedGeometry;
using drav_entry_abi::PreparedImage;
using drav_entry_abi::PreparedMaterial;
using drav_entry_abi::PreparedMetadata;
using drav_entry_abi::PreparedTexture;
// What the product passes: a dependency that supplies one URI, and a compiled texture layer.
using PreparationDependency = drav_entry_abi::RawModelDependencyEntryV1;
using CompiledTextureLayer = drav_entry_abi::RawCompiledLayerEntryV1;

inline constexpr std::uint64_t kModelPreparationHeaderBytes = 320;
inline constexpr std::uint64_t kMaxPreparationDependencies = 64;
inline constexpr std::uint64_t kMaxPreparationDependencyName = 4096;

// Result codes of the creating functions.
enum : std::uint32_t {
    kPreparationOk = 0,
    kPreparationInvalid = 1,
    kPreparationExhausted = 2,
    kPreparationMissingDependency = 3,
};

struct ImageSource {
    const std::uint8_t* bytes;
    std::uint64_t length;
};

struct ModelPreparation {
    std::uint64_t capacity;
    std::uint64_t used;
    gltf::Document* document;
    ImageSource* imageSources;
    PreparedGeometry* geometries;
    ModelMorph morph;
    PreparedMaterial* materials;
    PreparedMetadata* metadata;
    PreparedTexture textures[4];
    ModelNodeBounds* nodeBounds;
    float renderBounds[12];
    std::uint64_t nodeBoundsCount;
    std::uint64_t geometryCount;
    std::uint64_t imageCount;
    PreparedImage* images;
    std::uint32_t complete;
    std::uint32_t exhausted;
};
static_assert(sizeof(ModelPreparation) == kModelPreparationHeaderBytes);

// ---- The budget.

// The next `size` bytes after rounding `used` up to 16, or null (marking `exhausted`).
void* allocatePreparation(ModelPreparation* preparation, std::uint64_t size);
// The same without marking.
void* allocateModelPreparationBytes(ModelPreparation* preparation, std::uint64_t size);
void rewindModelPreparation(ModelPreparation* preparation, std::uint64_t mark);
void freePreparationAllocation(ModelPreparation* preparation, void* pointer);
std::uint64_t modelPreparationCapacity(const ModelPreparation* preparation);
std::uint64_t modelPreparationUsed(const ModelPreparation* preparation);

// A new zeroed block of `capacity` bytes (the one heap allocation of an attempt), or null.
ModelPreparation* create_model_preparation_block(std::uint64_t capacity);
// Releases the document (whose bytes all lie in the block) and frees the block; null does
// nothing. Safe on any thread.
void destroyModelPreparation(ModelPreparation* preparation);

// ---- Stages.

std::uint32_t prepareModelDocumentWithDependencies(const std::uint8_t* glb, std::uint64_t glbLength,
                                                   const PreparationDependency* dependencies,
                                                   std::uint64_t dependencyCount,
                                                   std::uint64_t capacity, ModelPreparation** out);
std::uint32_t prepareModelDocument(const std::uint8_t* glb, std::uint64_t glbLength,
                                   std::uint64_t capacity, ModelPreparation** out);
std::uint32_t prepareModelAsset(const std::uint8_t* glb, std::uint64_t glbLength,
                                const PreparationDependency* dependencies,
                                std::uint64_t dependencyCount, std::uint64_t capacity,
                                ModelPreparation** out);
// A GLB prepared without dependencies, then up to four texture layers already in upload form
// put in place of the textures of their slots: 0 to 3.
std::uint32_t prepareCompiledModelAsset(const std::uint8_t* glb, std::uint64_t glbLength,
                                        const CompiledTextureLayer* layers,
                                        std::uint64_t layerCount, std::uint64_t capacity,
                                        ModelPreparation** out);
std::uint32_t prepareModelGeometry(ModelPreparation* preparation, std::uint32_t meshIndex,
                                   std::uint32_t primitiveIndex, const char* colorName,
                                   PreparedGeometry* out);
std::uint32_t prepareModelMorph(ModelPreparation* preparation, std::uint32_t meshIndex,
                                std::uint32_t primitiveIndex, const PreparedGeometry& geometry,
                                const ModelGeometryMetadata& metadata);
std::uint32_t prepareModelTextures(ModelPreparation* preparation);
// Binds one URI to its dependency: 0, 2 when the copy does not fit, 3 when no name matches.
std::uint32_t preparationBindDependency(ModelPreparation* preparation, std::string_view uri,
                                        const PreparationDependency* dependencies,
                                        std::uint64_t count, const std::uint8_t** copies,
                                        ImageSource* out);
// The file-read hook of a preparation's document: a preparation never reads a file, so every
// request answers 7, the reader's input/output error.
int denyPreparationRead(void* context, const char* path, std::uint64_t* size, void** data);
// True for a null accessor, or when the element reads as floats and its first `count` values are
// finite.
bool preparationReadFloats(const gltf::Document& document, const gltf::Accessor* accessor,
                           std::uint64_t index, float* out, std::uint32_t count);

// ---- Accessors: 0 for the counts, 1 with the output zeroed for a refusal.

std::uint64_t modelPreparationGeometryCount(const ModelPreparation* preparation);
std::uint64_t modelPreparationImageCount(const ModelPreparation* preparation);
std::uint64_t modelPreparationBoundsCount(const ModelPreparation* preparation);
std::uint32_t modelPreparationGeometryAt(const ModelPreparation* preparation, std::uint64_t index,
                                         PreparedGeometry* out);
std::uint32_t modelPreparationMaterialAt(const ModelPreparation* preparation, std::uint64_t index,
                                         PreparedMaterial* out);
std::uint32_t modelPreparationMetadataAt(const ModelPreparation* preparation, std::uint64_t index,
                                         PreparedMetadata* out);
std::uint32_t modelPreparationTextureAt(const ModelPreparation* preparation, std::uint64_t slot,
                                        PreparedTexture* out);
std::uint32_t modelPreparationPixelsAt(const ModelPreparation* preparation, std::uint64_t index,
                                       PreparedImage* out);
std::uint32_t modelPreparationBoundsAt(const ModelPreparation* preparation, std::uint64_t index,
                                       ModelNodeBounds* out);
std::uint32_t modelPreparationRenderBounds(const ModelPreparation* preparation, float out[12]);
std::uint32_t modelPreparationMorph(const ModelPreparation* preparation, ModelMorph* out);
// Needs only the document: the encoded bytes of image `index`.
std::uint32_t modelPreparationImage(const ModelPreparation* preparation, std::uint64_t index,
                                    ImageSource* out);
const gltf::Document* modelPreparationDocument(const ModelPreparation* preparation);

// ---- Budgeted image decoding.

struct ImageAllocationScope {
    ModelPreparation* preparation;
    std::uint32_t allocationFailed;
};

// The scope in force on this thread, null when none.
ImageAllocationScope* current_image_allocation_scope();

// 0 decoded (only the pixels stay in the budget), 1 unreadable or undecodable, 2 the budget was
// too small (set back to where it was).
std::uint32_t prepareModelImage(ModelPreparation* preparation, std::uint64_t imageIndex,
                                PreparedImage* out);

}  // namespace drav_native

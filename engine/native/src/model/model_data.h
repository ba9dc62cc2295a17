#pragma once
// The CPU copy of one renderable model and the document conventions of the program's models.
//
// loadModelData reads a glTF or GLB file on the main thread into a ModelData: one merged triangle
// list, four material images (decoded pixels shared between models by the digest of their
// encoded bytes), the material factors, the boxes of the AABB nodes, the visibility clusters and
// the component ranges. A broken file is an error value, never the end of the process: models
// arrive from downloaded bundles too. The document is validated before anything is read.
//
// The node, profile, material, bounds, triangle, cluster and range readers touch no global state;
// the budgeted preparation calls them on residency workers.

#include "image/image_data.h"
#include "model/gltf.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// The bounds of an AABB node cross the binary interface as an out record of the preparation
// table, which declares the name and leaves its layout to the host.
namespace drav_entry_abi {
struct ModelNodeBounds {
    float min[3];
    float max[3];
    float translation[3];
    float reserved[3];
};
static_assert(sizeof(ModelNodeBounds) == 48);
}  // namespace drav_entry_abi

namespace drav_native {

using drav_entry_abi::ModelNodeBounds;

struct ModelVertex {
    float position[3];
    float normal[3];
    float texcoord[2];
    float tangent[4];
    float color[4];
};
static_assert(sizeof(ModelVertex) == 64);

struct ModelMaterial {
    float baseColorFactor[4];
    float metallicFactor;
    float roughnessFactor;
    float normalScale;
    float profile;
    float emissiveFactor[3];
    float emissiveStrength;
};
static_assert(sizeof(ModelMaterial) == 48);

enum ModelMaterialProfile : std::uint32_t {
    kModelMaterialProfileDefault = 0,
    kModelMaterialProfileShipSurface = 1,
    kModelMaterialProfileCompiledIndustrial = 3,
    kModelMaterialProfileCompiledIndustrialV2 = 4,
    kModelMaterialProfileShipSurfaceV3 = 5,
    kModelMaterialProfileCompiledDeck = 6,
    kModelMaterialProfileCompiledCoatedIndustrial = 7,
    kModelMaterialProfileLinearRadiance = 8,
};

struct ModelVisibilityCluster {
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
    float min[3];
    float max[3];
    std::uint32_t reserved[6];
};
static_assert(sizeof(ModelVisibilityCluster) == 56);

struct ModelComponentRange {
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
    std::uint32_t cluster;
    std::uint32_t component;
    float min[3];
    float max[3];
    std::uint32_t reserved[6];
};
static_assert(sizeof(ModelComponentRange) == 64);

struct SharedModelImage;

inline constexpr std::uint32_t kModelImageSlots =
    4;  // base colour, normal, metallic-roughness, emissive

struct ModelData {
    ModelVertex* vertices;
    std::uint64_t vertexCount;
    std::uint32_t* indices;
    std::uint64_t indexCount;
    ImageData* images[kModelImageSlots];
    SharedModelImage* sharedImages[kModelImageSlots];
    ModelMaterial material;
    bool durovBlend;
    ModelNodeBounds* nodeBounds;
    std::uint32_t nodeBoundsCount;
    ModelVisibilityCluster* visibilityClusters;
    std::uint64_t visibilityClusterCount;
    ModelComponentRange* componentRanges;
    std::uint64_t componentRangeCount;
};

struct ModelGeometryMetadata {
    ModelVertex* vertices;
    std::uint64_t vertexCount;
    std::uint32_t* indices;
    std::uint64_t indexCount;
    ModelVisibilityCluster* visibilityClusters;
    std::uint64_t visibilityClusterCount;
    ModelComponentRange* componentRanges;
    std::uint64_t componentRangeCount;
};

struct MetadataAllocator {
    void* context;
    void* (*allocateBlock)(void* context, std::uint64_t size);
    void (*releaseBlock)(void* context, void* block);
};

void* allocateMetadata(void* context, std::uint64_t size);
void releaseMetadata(void* context, void* block);

inline constexpr std::uint8_t onePixelDiffuseImage[4] = {255, 255, 255, 255};
inline constexpr std::uint8_t onePixelNormalMap[4] = {128, 128, 255, 255};
inline constexpr std::uint8_t onePixelMetallicRoughnessMap[4] = {255, 255, 255, 255};
inline constexpr std::uint8_t onePixelEmissiveMap[4] = {0, 0, 0, 255};

// Where the caller prints a load failure: the image lines go to standard output.
enum class ModelLoadStream : std::uint8_t { standard_error, standard_output };

struct ModelLoadError {
    std::string message;  // exact, with its line end where it has one
    ModelLoadStream stream = ModelLoadStream::standard_error;
};

// A new record read whole, or the failure's message; nothing is printed.
std::expected<ModelData*, ModelLoadError> loadModelData(const char* path);
// The same from bytes in memory; external buffers resolve against `folder`.
std::expected<ModelData*, ModelLoadError> load_model_data_from_bytes(std::string_view bytes,
                                                                     std::string_view folder,
                                                                     std::string_view path);
// Fills an empty record from a validated document whose buffers are bound. On failure the record
// keeps what was read; the caller destroys it.
std::expected<void, ModelLoadError> readModelData(const gltf::Document& document,
                                                  ModelData* modelData);
void initializeModelData(ModelData* modelData);
void destroyModelData(ModelData* modelData);
// Allocates the pixel block with new[]; false when it cannot.
bool createDefaultImageData(ImageData* image, const std::uint8_t pixel[4]);

std::expected<SharedModelImage*, ModelLoadError> readSharedModelImage(
    const gltf::Document& document, std::uint32_t imageIndex, ImageData* image);
std::expected<void, ModelLoadError> readImageData(const gltf::Document& document,
                                                  std::uint32_t imageIndex, ImageData* image);

// A PNG whose first image-data chunk is empty: stb_image copies zero bytes into a buffer it has
// not allocated yet (undefined behaviour), so both decoders refuse such a file as undecodable.
bool png_starts_with_empty_data_chunk(const std::uint8_t* bytes, std::uint64_t size);

// Number of entries in the main thread's shared image table (for tests and diagnostics).
std::uint64_t shared_model_image_count();

std::expected<void, ModelLoadError> readModelAccessorData(
    const gltf::Document& document, ModelData* modelData, const gltf::Accessor* position,
    const gltf::Accessor* normal, const gltf::Accessor* texcoord, const gltf::Accessor* indices,
    const gltf::Accessor* tangent, const gltf::Accessor* color, const gltf::Accessor* clusters,
    const gltf::Accessor* components);

bool validateTriangle(const gltf::Document& document, const ModelGeometryMetadata& view,
                      const gltf::Accessor& accessor, std::uint64_t first, std::uint32_t* value);
bool readModelVisibilityClusters(const gltf::Document& document, ModelData* modelData,
                                 const gltf::Accessor* accessor);
bool readModelComponentRanges(const gltf::Document& document, ModelData* modelData,
                              const gltf::Accessor* clusterAccessor,
                              const gltf::Accessor* componentAccessor);
bool readModelVisibilityClustersWithAllocator(const gltf::Document& document,
                                              ModelGeometryMetadata* geometry,
                                              const gltf::Accessor* accessor,
                                              const MetadataAllocator* allocator);
bool readModelComponentRangesWithAllocator(const gltf::Document& document,
                                           ModelGeometryMetadata* geometry,
                                           const gltf::Accessor* clusterAccessor,
                                           const gltf::Accessor* componentAccessor,
                                           const MetadataAllocator* allocator);
// The emissive-group rule over filled vertices and indices; false when it is broken.
bool apply_model_emissive_groups(const gltf::Document& document, ModelGeometryMetadata* geometry,
                                 const gltf::Accessor& accessor);

const gltf::Node* modelRenderNode(const gltf::Document& document);
bool isModelAabbNode(const gltf::Node* node);
bool readModelNodeBounds(const gltf::Document& document, const gltf::Node* node,
                         ModelNodeBounds* bounds);

std::uint32_t modelMaterialProfileFromData(const gltf::Document* document);
bool rootJsonStringPropertyEquals(std::string_view json, const char* value);
// Reads one JSON string at `cursor`; when it is well formed the cursor moves past its closing
// quotation mark. Without `expected` any well-formed string is true, else only one equal to it
// and free of escapes.
bool consumeJsonString(const char** cursor, const char* end, const char* expected);
void readModelMaterialData(const gltf::Material* material, std::uint32_t profile,
                           ModelMaterial* out);

}  // namespace drav_native

/*
 * Adapts the C++ model preparation functions to a constant table of plain function pointers. Three
 * create entries build a ModelPreparation from model bytes or terrain data and hand it out as an
 * untyped pointer; the count and index entries then read the object behind that pointer until
 * destroy ends it. The pointer is the only link between these calls, since nothing here keeps
 * state.
 */
#include "residency/model_preparation_table.h"

#include "model/model_preparation.h"
#include "terrain/baked_terrain.h"

namespace drav_native {

namespace {

// The cast holds only for a pointer that a create entry handed out: hand_out converted it from
// ModelPreparation*, and static_cast checks nothing at run time.
const ModelPreparation* of(const void* preparation) {
    return static_cast<const ModelPreparation*>(preparation);
}

// Hands a new preparation out through the table's untyped pointer.
std::uint32_t hand_out(std::uint32_t result, ModelPreparation* prepared, void** out) {
    *out = prepared;
    // *out is written for a failing result as well, so the caller's variable then holds null,
    // unless the maker set a pointer, and not a leftover from before the call.
    return result;
}

std::uint32_t create_preparation(const std::uint8_t* glb, std::uint64_t glb_length,
                                 const drav_entry_abi::RawModelDependencyEntryV1* dependencies,
                                 std::uint64_t dependency_count, std::uint64_t capacity,
                                 void** out) {
    // out is tested before any work because hand_out writes through it without a check; on this
    // return nothing has been created.
    if (out == nullptr) return kPreparationInvalid;
    ModelPreparation* p = nullptr;
    const std::uint32_t r =
        prepareModelAsset(glb, glb_length, dependencies, dependency_count, capacity, &p);
    return hand_out(r, p, out);
}

std::uint64_t capacity(const void* p) {
    return modelPreparationCapacity(of(p));
}
std::uint64_t geometry_count(const void* p) {
    return modelPreparationGeometryCount(of(p));
}
std::uint64_t image_count(const void* p) {
    return modelPreparationImageCount(of(p));
}
std::uint64_t bounds_count(const void* p) {
    return modelPreparationBoundsCount(of(p));
}

std::uint32_t geometry(const void* p, std::uint64_t index, PreparedGeometry* out) {
    return modelPreparationGeometryAt(of(p), index, out);
}
std::uint32_t image(const void* p, std::uint64_t index, PreparedImage* out) {
    return modelPreparationPixelsAt(of(p), index, out);
}
// Only frees the block, so any thread may call it.
void destroy(void* p) {
    destroyModelPreparation(static_cast<ModelPreparation*>(p));
}
std::uint32_t material(const void* p, std::uint64_t index, PreparedMaterial* out) {
    return modelPreparationMaterialAt(of(p), index, out);
}
std::uint32_t metadata(const void* p, std::uint64_t index, PreparedMetadata* out) {
    return modelPreparationMetadataAt(of(p), index, out);
}
std::uint32_t bounds(const void* p, std::uint64_t index, ModelNodeBounds* out) {
    return modelPreparationBoundsAt(of(p), index, out);
}
std::uint32_t texture(const void* p, std::uint32_t slot, PreparedTexture* out) {
    return modelPreparationTextureAt(of(p), slot, out);
}

std::uint32_t create_terrain(const drav_entry_abi::RawTerrainPreparationV1* terrain,
                             std::uint64_t capacity_bytes, void** out) {
    if (out == nullptr) return kPreparationInvalid;
    ModelPreparation* p = nullptr;
    const std::uint32_t r = createTerrainPreparation(terrain, capacity_bytes, &p);
    return hand_out(r, p, out);
}

std::uint32_t create_compiled(const std::uint8_t* glb, std::uint64_t glb_length,
                              const drav_entry_abi::RawCompiledLayerEntryV1* layers,
                              std::uint64_t layer_count, std::uint64_t capacity_bytes, void** out) {
    if (out == nullptr) return kPreparationInvalid;
    ModelPreparation* p = nullptr;
    const std::uint32_t r =
        prepareCompiledModelAsset(glb, glb_length, layers, layer_count, capacity_bytes, &p);
    return hand_out(r, p, out);
}

// The entries match the table's members by position alone. capacity, geometry_count, image_count
// and bounds_count share one signature, so swapping two of them would still compile and give wrong
// answers.
constexpr drav_entry_abi::RawModelPreparationTableV1 kModelPreparationTable{
    {1, sizeof(drav_entry_abi::RawModelPreparationTableV1)},
    create_preparation,
    capacity,
    geometry_count,
    image_count,
    geometry,
    image,
    destroy,
    material,
    metadata,
    bounds_count,
    bounds,
    texture,
    create_terrain,
    create_compiled,
};

}  // namespace

}  // namespace drav_native

// The table is a static constant: the pointer stays good for the life of the program and the
// caller has nothing to free.
extern "C" const drav_entry_abi::RawModelPreparationTableV1* dravModelPreparationApiV1() {
    return &drav_native::kModelPreparationTable;
}

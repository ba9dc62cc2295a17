#pragma once
// Model promotion: a prepared model copied to the device in bounded steps (vertices, indices, up
// to four sampled images, the morph blob), then bound to a material descriptor set. Each step
// moves at most one staging chunk and never more than the caller's allowance, so no frame waits
// on a large upload; and a step goes on until the upload has to wait for the device (a copy in
// flight), so that no frame is spent on a begin, a poll or a finish alone. The product drives
// promotions through the promotion table; the resident render table reads a bound promotion
// through the accessors below. Main thread only; nothing here logs: every refusal is a status.

#include "drav_native/host/residency_subsystems.h"
#include "drav_native/host/vulkan_handles.h"
#include "gpu/resident_uploads.h"
#include "model/model_preparation.h"
#include "renderer/model_promotion_records.h"

#include <drav_entry_abi/residency_records_v1.h>

#include <cstdint>

namespace drav_native {

struct renderer_context;

// The residency service's opaque material set is the primary pass's descriptor set (both are
// pointers on the 64-bit targets the host is built for).
static_assert(sizeof(ResidencyMaterialSet) == sizeof(VkDescriptorSet));
inline ResidencyMaterialSet residency_material_set_of_descriptor_set(VkDescriptorSet set) {
    return reinterpret_cast<ResidencyMaterialSet>(set);
}
inline VkDescriptorSet descriptor_set_of_residency_material_set(ResidencyMaterialSet set) {
    return reinterpret_cast<VkDescriptorSet>(set);
}

// Promotion statuses of step and cancel.
enum : std::uint32_t {
    kPromotionComplete = 0,
    kPromotionInProgress = 1,
    kPromotionExhausted = 2,
    kPromotionInvalid = 3,
    kPromotionFailed = 4,
};

inline constexpr std::uint32_t kModelUploadTextures = 4;

// What begin validates and copies from a preparation.
struct ModelUploadGeometry {
    const ModelVertex* vertices;
    std::uint64_t vertexCount;
    const std::uint32_t* indices;
    std::uint64_t indexCount;
    PreparedTexture textures[kModelUploadTextures];
    ModelMorph morph;
};

// What the upload produces; `bindMaterial` reads it to write the material descriptor set.
struct ModelDeviceData {
    BufferAllocation vertexBuffer;
    BufferAllocation indexBuffer;
    BufferAllocation morphBuffer;  // empty without morph
    std::uint64_t morphBytes;
    VkImage images[kModelUploadTextures];
    VkDeviceMemory imageMemories[kModelUploadTextures];
    VkImageView imageViews[kModelUploadTextures];
    // The texture whose image serves texture i: equal textures share one image.
    std::uint32_t textureSlots[kModelUploadTextures];
    std::uint64_t residentBytes;
};

// The renderer core's stepped uploads and device-object releases; production uses
// `rendererModelUploadOperations`, unit tests a scripted fake.
struct ModelUploadOperations {
    bool (*beginBufferUpload)(VulkanDeviceContext* context, std::uint64_t totalBytes,
                              std::uint32_t usage, std::uint64_t chunkBytes,
                              std::uint64_t deviceBudget, std::uint64_t stagingBudget,
                              ResidentBufferUpload* upload);
    std::int32_t (*stepBufferUpload)(VulkanDeviceContext* context, VkCommandPool pool,
                                     ResidentBufferUpload* upload, const void* source,
                                     std::uint64_t allowance, std::uint64_t* outBytes);
    bool (*finishBufferUpload)(VulkanDeviceContext* context, ResidentBufferUpload* upload,
                               BufferAllocation* out, std::uint64_t* outBytes);
    std::int32_t (*cancelBufferUpload)(VulkanDeviceContext* context, VkCommandPool pool,
                                       ResidentBufferUpload* upload);
    bool (*destroyBufferUpload)(VulkanDeviceContext* context, ResidentBufferUpload* upload);
    bool (*beginImageUpload)(VulkanDeviceContext* context, std::uint32_t width,
                             std::uint32_t height, std::uint32_t mipLevels, std::uint32_t format,
                             std::uint64_t totalBytes, std::uint64_t chunkBytes,
                             std::uint64_t deviceBudget, std::uint64_t stagingBudget,
                             ResidentImageUpload* upload);
    std::int32_t (*stepImageUpload)(VulkanDeviceContext* context, VkCommandPool pool,
                                    ResidentImageUpload* upload, const void* source,
                                    std::uint64_t allowance, std::uint64_t* outBytes);
    bool (*finishSampledImageUpload)(VulkanDeviceContext* context, ResidentImageUpload* upload,
                                     VkImage* outImage, VkDeviceMemory* outMemory,
                                     VkImageView* outView, std::uint64_t* outBytes);
    std::int32_t (*cancelImageUpload)(VulkanDeviceContext* context, VkCommandPool pool,
                                      ResidentImageUpload* upload);
    bool (*destroyImageUpload)(VulkanDeviceContext* context, ResidentImageUpload* upload);
    void (*retireCompletedBufferCopy)(VulkanDeviceContext* context, VkCommandPool pool,
                                      PendingTransfer* pending);
    void (*destroyBuffer)(VulkanDeviceContext* context, BufferAllocation* buffer);
    void (*destroy_image)(VulkanDeviceContext* context, VkImageView* view, VkImage* image,
                          VkDeviceMemory* memory);
};

const ModelUploadOperations* renderer_model_upload_operations();

struct ModelUpload {
    ModelUploadGeometry geometry;
    ModelDeviceData deviceData;
    ResidentBufferUpload bufferUpload;
    ResidentImageUpload imageUpload;
    std::uint64_t deviceBudget;
    std::uint64_t stagingBudget;
    std::uint64_t stagingChunk;
    std::uint32_t phase;
    std::uint8_t active;
    std::uint8_t begun;
    std::uint8_t copied;
    std::uint8_t cancelled;
    std::uint8_t failed;
};

// The phases: 0 vertices, 1 indices, 2 to 5 textures 0 to 3, 6 the morph blob; the final phase
// is 7 with a morph blob and 6 without.
std::uint32_t model_upload_final_phase(const ModelUpload* upload);

bool beginModelUpload(const ModelUploadGeometry* geometry, std::uint64_t deviceBudget,
                      std::uint64_t stagingBudget, std::uint64_t stagingChunk, ModelUpload* upload);
// 0 complete, 1 progress, a negative failure. One step begins, polls and finishes phases as far
// as it can and ends once it has submitted a chunk, once a copy in flight is not yet done, or when
// nothing can advance (an allowance too small for a chunk).
std::int32_t stepModelUpload(const ModelUploadOperations* operations, VulkanDeviceContext* context,
                             VkCommandPool pool, ModelUpload* upload, std::uint64_t allowance,
                             std::uint64_t* outBytes);
// 0 nothing in flight, 1 a copy still in flight, negative on a failed poll.
std::int32_t cancelModelUpload(const ModelUploadOperations* operations,
                               VulkanDeviceContext* context, VkCommandPool pool,
                               ModelUpload* upload);
bool modelUploadComplete(const ModelUpload* upload);
void destroyModelUpload(const ModelUploadOperations* operations, VulkanDeviceContext* context,
                        ModelUpload* upload);
void destroyModelDeviceData(const ModelUploadOperations* operations, VulkanDeviceContext* context,
                            ModelDeviceData* deviceData);
// Moves the device data of a complete upload into an empty record and clears the upload.
bool finishModelUpload(ModelUpload* upload, ModelDeviceData* out);

struct ModelPromotionDevice;
struct ModelPromotion;

// Null when any pointer is null, the device context has no logical device, or allocation fails.
// The description's bind_material answers 0, 0xFFFFFFFD for unusable device data (it receives
// the ModelDeviceData), or the descriptor allocation's failure result.
ModelPromotionDevice* createModelPromotionDevice(const ModelPromotionDeviceContext* description);
// The same over other upload operations (unit tests).
ModelPromotionDevice* create_model_promotion_device_with_operations(
    const ModelPromotionDeviceContext* description, const ModelUploadOperations* operations);
std::uint64_t model_promotion_device_references(const ModelPromotionDevice* device);
// Tests only: makes the reference count the given value.
void model_promotion_device_set_references(ModelPromotionDevice* device, std::uint64_t references);
const ModelUpload* model_promotion_upload(const ModelPromotion* promotion);

bool modelPromotionDrawBinding(const ModelPromotionDevice* device, const ModelPromotion* promotion,
                               ModelPromotionDrawBinding* out);
bool modelPromotionRenderView(const ModelPromotionDevice* device, const ModelPromotion* promotion,
                              ModelPromotionRenderView* out);
bool modelPromotionRenderBounds(const ModelPromotionDevice* device, const ModelPromotion* promotion,
                                ModelNodeBounds* out);
const ModelDeviceData* modelPromotionResident(const ModelPromotionDevice* device,
                                              const ModelPromotion* promotion);
VkDescriptorSet modelPromotionMaterial(const ModelPromotionDevice* device,
                                       const ModelPromotion* promotion);

struct PrimaryPass;

// What a material set of a completed upload binds: the four views in slot order and the storage
// buffer with its range. False for unusable device data.
struct ModelMaterialBindings {
    VkImageView views[kModelUploadTextures];
    VkBuffer storageBuffer;
    std::uint64_t storageRange;
};
bool model_material_bindings(const ModelDeviceData* data, ModelMaterialBindings* out);

// The desktop host's material binding of a completed upload: a material descriptor set from the
// primary pass with the four texture views in slot order and `sampler`, and as storage buffer the
// morph buffer with its byte size, or the vertex buffer with range 4 without morph. 0, -3 for
// unusable device data, or the allocation's failure result.
std::int32_t bind_model_material(PrimaryPass* pass, VkSampler sampler, const ModelDeviceData* data,
                                 VkDescriptorSet* out);

}  // namespace drav_native

extern "C" const drav_entry_abi::RawModelPromotionTableV1* dravModelPromotionApiV1();

/*
 * Moves one prepared model into device memory in small steps and keeps it there as a promotion. An
 * upload walks through numbered phases (vertices, indices, four textures, then the morph blob if
 * there is one), and each goes through begin, copy and finish. The function table drives this:
 * begin_promotion, then step_promotion until it reports completion, then destroy_promotion. The
 * step that finishes the upload also binds the material, and the draw, view and bounds queries
 * answer only after that. Reference counts and upload state change without locks, so calls that
 * share a device must not overlap.
 */
#include "renderer/model_promotion.h"

#include "gpu/device.h"
#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/primary_pass.h"
#include "renderer/renderer_context.h"

#include <vulkan/vulkan.h>

#include <cstring>
#include <limits>
#include <new>

namespace drav_native {

// The description is copied by value, but the application, command pool, owner and operations
// table it leads to are borrowed and must outlive this record. The owner is kept alive by the
// retain made at creation.
struct ModelPromotionDevice {
    ModelPromotionDeviceContext description;
    const ModelUploadOperations* operations;
    std::uint64_t references;  // the creator's, plus one per live promotion
};

// The upload stays here after completion and remains the owner of the device data. Material,
// metadata and bounds are copied at the start, while vertices, indices, texels and the morph blob
// are only pointed to, so the preparation's memory must stay valid until the upload is complete.
struct ModelPromotion {
    ModelPromotionDevice* device;
    ModelUpload upload;
    VkDescriptorSet materialBinding;
    PreparedMaterial material;
    PreparedMetadata metadata;
    ModelNodeBounds renderBounds;
};

namespace {

// Both share one number space with the results of the operations, and map_upload_result sorts them
// together: -3 becomes invalid, and a refused begin, -2, becomes exhausted.
constexpr std::int32_t kUploadInvalid = -3;
constexpr std::int32_t kUploadBeginFailed = -2;
// The limits keep byte sizes within 64 bits: 2^62 - 1 indices of 4 bytes make 2^64 - 4, and 2^58 -
// 1 vertices leave room for up to 64 bytes each. A larger vertex needs a lower limit.
constexpr std::uint64_t kMaxVertexCount = (std::uint64_t{1} << 58) - 1;
constexpr std::uint64_t kMaxUploadIndexCount = (std::uint64_t{1} << 62) - 1;
constexpr std::uint32_t kFormatRgba8 = 37;
constexpr std::uint32_t kFormatRgba16Float = 97;
// Phases run in numeric order, and texture t has phase 2 + t. The value 6 has two roles: it is the
// morph phase of a model with a morph blob and the finished state of a model without one.
constexpr std::uint32_t kPhaseVertices = 0;
constexpr std::uint32_t kPhaseIndices = 1;
constexpr std::uint32_t kPhaseFirstTexture = 2;
constexpr std::uint32_t kPhaseMorph = 6;

bool has_morph(const ModelUploadGeometry& geometry) {
    return geometry.morph.blob != nullptr;
}

// Checks that the counts and the blob size agree before anything is uploaded. Without a blob each
// count must be zero, so a half-filled record is refused rather than treated as a model without
// morph data.
bool morph_acceptable(const ModelUploadGeometry& g) {
    const ModelMorph& m = g.morph;
    if (m.blob == nullptr) {
        return m.size == 0 && m.morphVertexCount == 0 && m.morphNodeCount == 0 &&
               m.morphLinkCount == 0 && m.morphChainDepth == 0 && m.morphHeaderBytes == 0;
    }
    if (m.morphVertexCount != g.vertexCount || m.morphVertexCount > kModelMorphMaxVertices ||
        m.morphNodeCount < 1 || m.morphNodeCount > kModelMorphMaxNodes ||
        m.morphLinkCount > m.morphNodeCount || m.morphChainDepth > kModelMorphMaxChainDepth) {
        return false;
    }
    // Four bytes per vertex follow the fixed header, and the sum is rounded up to a multiple of
    // 16: a sum of 100 gives 115 / 16 * 16 = 112. Widening the vertex count first keeps the
    // product from wrapping at 32 bits.
    const std::uint64_t header =
        (kModelMorphFixedHeaderBytes + 4 * std::uint64_t{m.morphVertexCount} + 15) / 16 * 16;
    // The size must match exactly, with 32 bytes per node behind the header: a 112-byte header and
    // 3 nodes need a blob of 208 bytes.
    return m.morphHeaderBytes == header && m.size == header + 32 * std::uint64_t{m.morphNodeCount};
}

// Compares the data pointer, not the texels. Two equal pictures in different memory count as
// different and are uploaded twice.
bool textures_equal(const PreparedTexture& a, const PreparedTexture& b) {
    return a.data == b.data && a.byteSize == b.byteSize && a.width == b.width &&
           a.height == b.height && a.levels == b.levels && a.encoding == b.encoding;
}

std::uint32_t texture_format(std::uint32_t encoding) {
    return encoding == 4 ? kFormatRgba16Float : kFormatRgba8;
}

// Zero is reported as in progress because success is decided by the callers: step_promotion passes
// a zero on only when the upload is not complete. Codes not listed become a plain failure.
std::uint32_t map_upload_result(std::int32_t result) {
    switch (result) {
        case 0:
        case 1:
            return kPromotionInProgress;
        case -3:
            return kPromotionInvalid;
        case -1:
        case -2:
        case -12:
        case -1000069000:
            return kPromotionExhausted;
        default:
            return kPromotionFailed;
    }
}

// Stops at zero instead of wrapping around when the finished phases have used more than the
// budget. With a budget of 100 and 70 resident the next phase may take 30; with 120 resident it
// gets 0.
std::uint64_t remaining_device_budget(const ModelUpload& upload) {
    return upload.deviceData.residentBytes >= upload.deviceBudget
               ? 0
               : upload.deviceBudget - upload.deviceData.residentBytes;
}

// ---- Production operations: the renderer core's stepped uploads.

bool begin_buffer(VulkanDeviceContext* context, std::uint64_t total, std::uint32_t usage,
                  std::uint64_t chunk, std::uint64_t budget, std::uint64_t staging,
                  ResidentBufferUpload* upload) {
    return beginBufferUpload(context, total, usage, chunk, budget, staging, upload);
}
std::int32_t step_buffer(VulkanDeviceContext* context, VkCommandPool pool,
                         ResidentBufferUpload* upload, const void* source, std::uint64_t allowance,
                         std::uint64_t* out) {
    return stepBufferUpload(context, pool, upload, source, allowance, out);
}
std::int32_t cancel_buffer(VulkanDeviceContext* context, VkCommandPool pool,
                           ResidentBufferUpload* upload) {
    return cancelBufferUpload(context, pool, upload);
}
std::int32_t step_image(VulkanDeviceContext* context, VkCommandPool pool,
                        ResidentImageUpload* upload, const void* source, std::uint64_t allowance,
                        std::uint64_t* out) {
    return stepImageUpload(context, pool, upload, source, allowance, out);
}
std::int32_t cancel_image(VulkanDeviceContext* context, VkCommandPool pool,
                          ResidentImageUpload* upload) {
    return cancelImageUpload(context, pool, upload);
}
void retire_copy(VulkanDeviceContext* context, VkCommandPool pool, PendingTransfer* pending) {
    retireCompletedBufferCopy(context->device, pool, pending);
}
void destroy_buffer(VulkanDeviceContext* context, BufferAllocation* buffer) {
    destroyBufferMemory(context, buffer);
}
// Each handle is checked by itself because a texture may have none of them, as with a duplicate or
// a phase not yet reached. The view goes before its image and the memory last, and clearing the
// handles makes a second call do nothing.
void destroy_image(VulkanDeviceContext* context, VkImageView* view, VkImage* image,
                   VkDeviceMemory* memory) {
    if (*view != VK_NULL_HANDLE) vkDestroyImageView(context->device, *view, nullptr);
    if (*image != VK_NULL_HANDLE) vkDestroyImage(context->device, *image, nullptr);
    if (*memory != VK_NULL_HANDLE) releaseVulkanMemory(context->device, memory);
    *view = VK_NULL_HANDLE;
    *image = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
}

// The entries are matched by position, so their order must follow the fields of
// ModelUploadOperations.
const ModelUploadOperations kRendererOperations{
    &begin_buffer,        &step_buffer,        &finishBufferUpload, &cancel_buffer,
    &destroyBufferUpload, &beginImageUpload,   &step_image,         &finishSampledImageUpload,
    &cancel_image,        &destroyImageUpload, &retire_copy,        &destroy_buffer,
    &destroy_image};

// A fence or command buffer that is still set means a copy has not been retired, and its staging
// memory may still be read. stepModelUpload ends a step on this, and destroy_promotion waits on
// it.
bool in_flight(const ModelUpload& upload) {
    return upload.bufferUpload.pending.fence != VK_NULL_HANDLE ||
           upload.bufferUpload.pending.commandBuffer != VK_NULL_HANDLE ||
           upload.imageUpload.pending.fence != VK_NULL_HANDLE ||
           upload.imageUpload.pending.commandBuffer != VK_NULL_HANDLE;
}

VulkanDeviceContext* device_context(const ModelPromotionDevice* device) {
    return device->description.application->device_context;
}

// Needs a count of at least 1, since an unsigned zero would wrap. The owner is released before the
// delete because the callback and its argument are stored in the device.
void drop_device(ModelPromotionDevice* device) {
    if (--device->references != 0) return;
    device->description.release_owner(device->description.owner);
    delete device;
}

// The common gate of the queries below. It refuses a promotion that belongs to another device, an
// upload that is unfinished, cancelled or failed, and one whose material is not bound yet.
bool bound_promotion(const ModelPromotionDevice* device, const ModelPromotion* promotion) {
    return device != nullptr && promotion != nullptr && promotion->device == device &&
           modelUploadComplete(&promotion->upload) && promotion->materialBinding != nullptr;
}

}  // namespace

const ModelUploadOperations* renderer_model_upload_operations() {
    return &kRendererOperations;
}

std::uint32_t model_upload_final_phase(const ModelUpload* upload) {
    return has_morph(upload->geometry) ? kPhaseMorph + 1 : kPhaseMorph;
}

// Makes no device call: it checks the input, stores the geometry record with its borrowed
// pointers, and sets the phase to the start. The first allocation happens in a later step.
bool beginModelUpload(const ModelUploadGeometry* geometry, std::uint64_t deviceBudget,
                      std::uint64_t stagingBudget, std::uint64_t stagingChunk,
                      ModelUpload* upload) {
    // An upload that is already active is refused, because the reset below would lose the handles
    // it owns. A chunk may not be larger than the staging budget it has to fit in.
    if (geometry == nullptr || upload == nullptr || upload->active != 0 || deviceBudget == 0 ||
        stagingBudget < 4 || stagingChunk < 4 || stagingChunk > stagingBudget) {
        return false;
    }
    const ModelUploadGeometry& g = *geometry;
    if (g.vertices == nullptr || g.indices == nullptr || g.vertexCount == 0 ||
        g.vertexCount > kMaxVertexCount || g.indexCount == 0 ||
        g.indexCount > kMaxUploadIndexCount || !morph_acceptable(g)) {
        return false;
    }
    // A 16-bit float texel needs 8 bytes of staging.
    const std::uint32_t max_encoding = stagingBudget >= 8 && stagingChunk >= 8 ? 4 : 3;
    for (const PreparedTexture& t : g.textures) {
        if (t.data == nullptr || t.byteSize == 0 || t.width == 0 || t.height == 0 ||
            t.levels == 0 || t.encoding > max_encoding) {
            return false;
        }
    }
    *upload = ModelUpload{};
    upload->geometry = g;
    upload->deviceBudget = deviceBudget;
    upload->stagingBudget = stagingBudget;
    upload->stagingChunk = stagingChunk;
    // Set before the buffer exists, so model_material_bindings can tell a morph model whose buffer
    // is not there yet from a model without morph data.
    upload->deviceData.morphBytes = has_morph(g) ? g.morph.size : 0;
    upload->active = 1;
    for (std::uint32_t i = 0; i < kModelUploadTextures; ++i) {
        std::uint32_t slot = i;
        // Equal textures share the slot of their first occurrence: A, B, A, B gives 0, 1, 0, 1.
        // Taking the slot of the match leads straight to the uploaded one, so a slot never exceeds
        // its own index.
        for (std::uint32_t j = 0; j < i; ++j) {
            if (textures_equal(g.textures[i], g.textures[j])) {
                slot = upload->deviceData.textureSlots[j];
                break;
            }
        }
        upload->deviceData.textureSlots[i] = slot;
    }
    return true;
}

namespace {

// One move of an upload: a phase's begin, one chunk's submission or the poll of its copy, or the
// phase's finish. 0 complete, 1 progress, a negative failure.
std::int32_t step_once(const ModelUploadOperations* ops, VulkanDeviceContext* context,
                       VkCommandPool pool, ModelUpload* upload, std::uint64_t allowance,
                       std::uint64_t* outBytes) {
    *outBytes = 0;
    // Failure and cancellation are final: a later step is refused here, and what the upload holds
    // is left for destroyModelUpload.
    if (ops == nullptr || context == nullptr || upload == nullptr || upload->active == 0 ||
        upload->cancelled != 0 || upload->failed != 0) {
        return kUploadInvalid;
    }
    const std::uint32_t final_phase = model_upload_final_phase(upload);
    if (upload->phase > final_phase) return kUploadInvalid;
    if (upload->phase == final_phase) return 0;

    const std::uint32_t phase = upload->phase;
    const bool texture = phase >= kPhaseFirstTexture && phase < kPhaseMorph;
    const std::uint32_t t = texture ? phase - kPhaseFirstTexture : 0;
    ModelDeviceData& data = upload->deviceData;
    // A duplicate texture needs no device work, so its phase is only counted. If the last texture
    // of a model without morph data is a duplicate, this is the move that completes the upload and
    // must return 0.
    if (texture && data.textureSlots[t] != t) {
        ++upload->phase;
        return upload->phase == final_phase ? 0 : 1;
    }
    const ModelUploadGeometry& g = upload->geometry;
    const void* source = nullptr;
    std::uint64_t bytes = 0;
    std::uint32_t usage = 0;
    if (phase == kPhaseVertices) {
        source = g.vertices;
        bytes = g.vertexCount * sizeof(ModelVertex);
        // The storage usage is needed because model_material_bindings uses the vertex buffer as
        // the storage buffer of a model without morph data.
        usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    } else if (phase == kPhaseIndices) {
        source = g.indices;
        bytes = g.indexCount * sizeof(std::uint32_t);
        usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    } else if (texture) {
        source = g.textures[t].data;
        bytes = g.textures[t].byteSize;
    } else {
        source = g.morph.blob;
        bytes = g.morph.size;
        usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    }

    // Each phase gets only the budget that the finished phases left over. A refused begin fails
    // the whole upload, not just the phase.
    if (upload->begun == 0) {
        const std::uint64_t budget = remaining_device_budget(*upload);
        const bool begun =
            texture ? ops->beginImageUpload(
                          context, g.textures[t].width, g.textures[t].height, g.textures[t].levels,
                          texture_format(g.textures[t].encoding), bytes, upload->stagingChunk,
                          budget, upload->stagingBudget, &upload->imageUpload)
                    : ops->beginBufferUpload(context, bytes, usage, upload->stagingChunk, budget,
                                             upload->stagingBudget, &upload->bufferUpload);
        if (!begun) {
            upload->failed = 1;
            return kUploadBeginFailed;
        }
        upload->begun = 1;
        return 1;
    }
    if (upload->copied == 0) {
        // Caps one move at a single chunk: an allowance of 1000 with chunks of 256 passes 256. An
        // allowance below what the operation needs may move nothing, which stepModelUpload
        // recognises by the unchanged position.
        const std::uint64_t step_allowance = std::min(allowance, upload->stagingChunk);
        const std::int32_t result =
            texture ? ops->stepImageUpload(context, pool, &upload->imageUpload, source,
                                           step_allowance, outBytes)
                    : ops->stepBufferUpload(context, pool, &upload->bufferUpload, source,
                                            step_allowance, outBytes);
        // Zero from the operation means that the whole source has been copied, not that the phase
        // is over. The finish is a move of its own, so 1 is returned here.
        if (result == 0) {
            upload->copied = 1;
            return 1;
        }
        if (result == 1) return 1;
        upload->failed = 1;
        return result;
    }
    // Finishing moves the result out of the transfer record into deviceData. Textures are stored
    // under their own index only, and duplicates find them through textureSlots.
    std::uint64_t device_bytes = 0;
    bool finished = false;
    if (texture) {
        finished = ops->finishSampledImageUpload(context, &upload->imageUpload, &data.images[t],
                                                 &data.imageMemories[t], &data.imageViews[t],
                                                 &device_bytes);
    } else {
        BufferAllocation* slot = phase == kPhaseVertices  ? &data.vertexBuffer
                                 : phase == kPhaseIndices ? &data.indexBuffer
                                                          : &data.morphBuffer;
        finished = ops->finishBufferUpload(context, &upload->bufferUpload, slot, &device_bytes);
    }
    if (!finished) {
        upload->failed = 1;
        return kUploadInvalid;
    }
    // Counts the bytes the operation reports rather than the source size, and
    // remaining_device_budget reads this sum at the next begin.
    data.residentBytes += device_bytes;
    // Both flags have to be back at zero before the next phase, which would otherwise skip its
    // begin and work on a transfer record that was never set up.
    upload->begun = 0;
    upload->copied = 0;
    upload->failed = 0;
    ++upload->phase;
    return upload->phase == final_phase ? 0 : 1;
}

// Where an upload stands between its moves; a move that leaves it unchanged waits (for a copy's
// fence or for an allowance large enough for a chunk).
struct UploadPosition {
    std::uint32_t phase;
    std::uint8_t begun;
    std::uint8_t copied;
    // Shows progress the other fields can't: when one chunk of several is retired, phase, begun
    // and copied stay the same and only this goes from true to false, so the loop goes on to
    // submit the next chunk.
    bool copying;

    friend bool operator==(const UploadPosition&, const UploadPosition&) = default;
};

UploadPosition position(const ModelUpload& upload) {
    return {upload.phase, upload.begun, upload.copied, in_flight(upload)};
}

}  // namespace

std::int32_t stepModelUpload(const ModelUploadOperations* ops, VulkanDeviceContext* context,
                             VkCommandPool pool, ModelUpload* upload, std::uint64_t allowance,
                             std::uint64_t* outBytes) {
    if (outBytes == nullptr) return kUploadInvalid;
    *outBytes = 0;
    // A step goes on from move to move until the upload has to wait for the device: it ends with a
    // copy in flight (the next step polls its fence), with a move that could not advance, or with
    // the upload complete. A phase thus costs a step per chunk instead of four steps (begin,
    // submit, poll, finish), and a step still submits one chunk at the most.
    for (;;) {
        const UploadPosition before = position(*upload);
        std::uint64_t bytes = 0;
        // The moves of one step share the allowance, so each gets only what the earlier ones left:
        // after 300 of 1000 bytes the next move may use 700.
        const std::int32_t result =
            step_once(ops, context, pool, upload, allowance - *outBytes, &bytes);
        *outBytes += bytes;
        // For a buffer of one chunk, the first step begins the phase and stops with the copy in
        // flight. A later step that finds the copy done finishes the phase, begins the next one
        // and stops at that one's first copy.
        if (result != 1 || in_flight(*upload) || position(*upload) == before) return result;
    }
}

// Only stops the work. Finished phases keep their memory until destroyModelUpload. The operation's
// result is passed on, and since a repeated call changes nothing else here, the caller may cancel
// again while a copy is pending.
std::int32_t cancelModelUpload(const ModelUploadOperations* ops, VulkanDeviceContext* context,
                               VkCommandPool pool, ModelUpload* upload) {
    if (ops == nullptr || context == nullptr || upload == nullptr) return kUploadInvalid;
    upload->cancelled = 1;
    // Between phases no transfer is open, so there is nothing to cancel on the device.
    if (upload->begun == 0) return 0;
    const bool texture = upload->phase >= kPhaseFirstTexture && upload->phase < kPhaseMorph;
    return texture ? ops->cancelImageUpload(context, pool, &upload->imageUpload)
                   : ops->cancelBufferUpload(context, pool, &upload->bufferUpload);
}

bool modelUploadComplete(const ModelUpload* upload) {
    return upload != nullptr && upload->active != 0 && upload->cancelled == 0 &&
           upload->failed == 0 && upload->phase == model_upload_final_phase(upload);
}

// Goes over all texture indices, duplicates included. A duplicate's own handles were never filled,
// so a shared image is destroyed once, through its first occurrence.
void destroyModelDeviceData(const ModelUploadOperations* ops, VulkanDeviceContext* context,
                            ModelDeviceData* data) {
    if (ops == nullptr || context == nullptr || data == nullptr) return;
    for (std::uint32_t i = 0; i < kModelUploadTextures; ++i) {
        ops->destroy_image(context, &data->imageViews[i], &data->images[i],
                           &data->imageMemories[i]);
    }
    ops->destroyBuffer(context, &data->vertexBuffer);
    ops->destroyBuffer(context, &data->indexBuffer);
    ops->destroyBuffer(context, &data->morphBuffer);
    *data = ModelDeviceData{};
}

// Frees transfer records and finished data without waiting, so copies must have been retired
// first, as destroy_promotion does. The reset clears the active flag, and the record can then be
// used for a new upload.
void destroyModelUpload(const ModelUploadOperations* ops, VulkanDeviceContext* context,
                        ModelUpload* upload) {
    if (ops == nullptr || context == nullptr || upload == nullptr) return;
    ops->destroyBufferUpload(context, &upload->bufferUpload);
    ops->destroyImageUpload(context, &upload->imageUpload);
    destroyModelDeviceData(ops, context, &upload->deviceData);
    *upload = ModelUpload{};
}

// Hands the device data over to the caller, who must later destroy it. The upload is emptied so
// that destroying it can't free the same handles again.
bool finishModelUpload(ModelUpload* upload, ModelDeviceData* out) {
    if (out == nullptr || !modelUploadComplete(upload)) return false;
    static const ModelDeviceData kEmpty{};
    // The destination must still be empty byte for byte; overwriting live handles would leak them.
    if (std::memcmp(out, &kEmpty, sizeof(ModelDeviceData)) != 0) return false;
    *out = upload->deviceData;
    *upload = ModelUpload{};
    return true;
}

// ---- The promotion device.

ModelPromotionDevice* create_model_promotion_device_with_operations(
    const ModelPromotionDeviceContext* d, const ModelUploadOperations* operations) {
    // Each pointer and callback is checked here once, because the promotion functions later use
    // them without checking.
    if (d == nullptr || operations == nullptr || d->application == nullptr ||
        d->command_pool == nullptr || d->owner == nullptr || d->retain_owner == nullptr ||
        d->release_owner == nullptr || d->retire_work == nullptr || d->bind_material == nullptr ||
        d->release_material == nullptr || d->application->device_context == nullptr ||
        d->application->device_context->device == nullptr) {
        return nullptr;
    }
    auto* device = new (std::nothrow) ModelPromotionDevice{*d, operations, 1};
    if (device == nullptr) return nullptr;
    // Retained only after the allocation has succeeded, so a failed creation leaves the owner's
    // count alone. drop_device makes the matching release.
    d->retain_owner(d->owner);
    return device;
}

ModelPromotionDevice* createModelPromotionDevice(const ModelPromotionDeviceContext* description) {
    return create_model_promotion_device_with_operations(description, &kRendererOperations);
}

std::uint64_t model_promotion_device_references(const ModelPromotionDevice* device) {
    return device == nullptr ? 0 : device->references;
}

// Overwrites the count without looking at the live promotions. A value below their real number
// makes drop_device delete the device while promotions still point to it.
void model_promotion_device_set_references(ModelPromotionDevice* device, std::uint64_t references) {
    if (device != nullptr) device->references = references;
}

const ModelUpload* model_promotion_upload(const ModelPromotion* promotion) {
    return promotion == nullptr ? nullptr : &promotion->upload;
}

namespace {

// Reads everything from the preparation first and takes the device reference last, so the failure
// paths have no count to undo.
std::uint32_t begin_promotion(void* device_pointer, const void* preparation_pointer,
                              std::uint64_t deviceBudget, std::uint64_t stagingBudget,
                              std::uint64_t stagingChunk, void** out) {
    auto* device = static_cast<ModelPromotionDevice*>(device_pointer);
    const auto* preparation = static_cast<const ModelPreparation*>(preparation_pointer);
    // At the highest count one more reference would wrap to zero, and a later release would go
    // wrong, so the promotion is refused.
    if (out == nullptr || device == nullptr || preparation == nullptr ||
        device->references == std::numeric_limits<std::uint64_t>::max()) {
        return kPromotionInvalid;
    }
    *out = nullptr;
    // A promotion holds exactly one geometry, which is why material and metadata are read at index
    // 0 too.
    if (modelPreparationGeometryCount(preparation) != 1) return kPromotionInvalid;
    PreparedGeometry prepared{};
    if (modelPreparationGeometryAt(preparation, 0, &prepared) != 0) return kPromotionInvalid;
    ModelUploadGeometry geometry{
        prepared.vertices, prepared.vertexCount, prepared.indices, prepared.indexCount, {}, {}};
    if (modelPreparationMorph(preparation, &geometry.morph) != 0) return kPromotionInvalid;
    for (std::uint32_t i = 0; i < kModelUploadTextures; ++i) {
        if (modelPreparationTextureAt(preparation, i, &geometry.textures[i]) != 0) {
            return kPromotionInvalid;
        }
    }
    // Value-initialised because beginModelUpload refuses a record whose active flag is set.
    auto* promotion = new (std::nothrow) ModelPromotion{};
    if (promotion == nullptr) return kPromotionExhausted;
    float bounds[12] = {};
    // The index count must fit in 32 bits because modelPromotionDrawBinding narrows it. No device
    // memory exists at this point, so a plain delete is enough on failure.
    if (prepared.indexCount > std::numeric_limits<std::uint32_t>::max() ||
        modelPreparationMaterialAt(preparation, 0, &promotion->material) != 0 ||
        modelPreparationMetadataAt(preparation, 0, &promotion->metadata) != 0 ||
        modelPreparationRenderBounds(preparation, bounds) != 0 ||
        !beginModelUpload(&geometry, deviceBudget, stagingBudget, stagingChunk,
                          &promotion->upload)) {
        delete promotion;
        return kPromotionInvalid;
    }
    static_assert(sizeof(bounds) == sizeof(ModelNodeBounds));
    std::memcpy(&promotion->renderBounds, bounds, sizeof(bounds));
    ++device->references;
    promotion->device = device;
    *out = promotion;
    // Complete means here that the promotion was created; not a byte has been uploaded yet.
    return kPromotionComplete;
}

// Called repeatedly until it reports completion. Several calls may return in progress with zero
// bytes while a copy is being waited for.
std::uint32_t step_promotion(void* device_pointer, void* promotion_pointer, std::uint64_t allowance,
                             std::uint64_t* outBytes) {
    auto* device = static_cast<ModelPromotionDevice*>(device_pointer);
    auto* promotion = static_cast<ModelPromotion*>(promotion_pointer);
    if (outBytes == nullptr || promotion == nullptr || promotion->device != device ||
        device == nullptr) {
        return kPromotionInvalid;
    }
    *outBytes = 0;
    ModelUpload& upload = promotion->upload;
    if (!modelUploadComplete(&upload)) {
        const std::int32_t result =
            stepModelUpload(device->operations, device_context(device),
                            device->description.command_pool, &upload, allowance, outBytes);
        // The step that completes the upload binds its material too.
        if (result != 0 || !modelUploadComplete(&upload)) return map_upload_result(result);
    }
    // A promotion that is already bound answers complete again, so an extra step neither uploads
    // nor binds a second time.
    if (promotion->materialBinding != nullptr) return kPromotionComplete;
    ResidencyMaterialSet binding = nullptr;
    const auto result = static_cast<std::int32_t>(
        device->description.bind_material(device->description.owner, &upload.deviceData, &binding));
    if (result == 0 && binding != nullptr) {
        promotion->materialBinding = descriptor_set_of_residency_material_set(binding);
        return kPromotionComplete;
    }
    // Marks the upload as failed, which closes the queries and makes further steps invalid. A bind
    // that reports success without a set is treated as invalid. The device data stays until
    // destroy_promotion.
    upload.failed = 1;
    return result == 0 ? kPromotionInvalid : map_upload_result(result);
}

std::uint32_t cancel_promotion(void* device_pointer, void* promotion_pointer) {
    auto* device = static_cast<ModelPromotionDevice*>(device_pointer);
    auto* promotion = static_cast<ModelPromotion*>(promotion_pointer);
    if (promotion == nullptr || device == nullptr || promotion->device != device) {
        return kPromotionInvalid;
    }
    // The promotion still exists afterwards and keeps its device reference; destroy_promotion has
    // to follow. In progress means that a copy is still pending.
    const std::int32_t result =
        cancelModelUpload(device->operations, device_context(device),
                          device->description.command_pool, &promotion->upload);
    if (result == 0) return kPromotionComplete;
    if (result == 1) return kPromotionInProgress;
    return map_upload_result(result);
}

void destroy_promotion(void* device_pointer, void* promotion_pointer) {
    auto* device = static_cast<ModelPromotionDevice*>(device_pointer);
    auto* promotion = static_cast<ModelPromotion*>(promotion_pointer);
    if (promotion == nullptr || device == nullptr || promotion->device != device) return;
    const ModelUploadOperations* ops = device->operations;
    VulkanDeviceContext* context = device_context(device);
    const ModelPromotionDeviceContext& d = device->description;
    ModelUpload& upload = promotion->upload;
    if (in_flight(upload)) {
        // The device may still read the staging buffers: wait for it before freeing.
        d.retire_work(d.owner);
        ops->retireCompletedBufferCopy(context, d.command_pool, &upload.bufferUpload.pending);
        ops->retireCompletedBufferCopy(context, d.command_pool, &upload.imageUpload.pending);
    }
    // The set refers to the image views and buffers freed below, so it is given back while they
    // still exist.
    if (promotion->materialBinding != nullptr) {
        ResidencyMaterialSet set =
            residency_material_set_of_descriptor_set(promotion->materialBinding);
        d.release_material(d.owner, &set);
        promotion->materialBinding = descriptor_set_of_residency_material_set(set);
    }
    destroyModelUpload(ops, context, &upload);
    // The device reference goes last: operations, context and description were all reached through
    // the device, which this drop may delete.
    delete promotion;
    drop_device(device);
}

// Gives up the creator's reference. With live promotions the device stays, and the last
// destroy_promotion deletes it.
void release_device(void* device) {
    if (device != nullptr) drop_device(static_cast<ModelPromotionDevice*>(device));
}

// Reports 0 until the material is bound, even when some phases already occupy device memory.
std::uint64_t resident_bytes(void* device, const void* promotion) {
    const auto* held = static_cast<const ModelPromotion*>(promotion);
    return bound_promotion(static_cast<const ModelPromotionDevice*>(device), held)
               ? held->upload.deviceData.residentBytes
               : 0;
}

constexpr drav_entry_abi::RawModelPromotionTableV1 kPromotionTable{
    {1, sizeof(drav_entry_abi::RawModelPromotionTableV1)},
    &begin_promotion,
    &step_promotion,
    &cancel_promotion,
    &destroy_promotion,
    &release_device,
    &resident_bytes};

}  // namespace

// The output is cleared before the check, so a refusal leaves no old handles in it. The material
// pointer leads into the promotion and is valid only as long as the promotion is.
bool modelPromotionDrawBinding(const ModelPromotionDevice* device, const ModelPromotion* promotion,
                               ModelPromotionDrawBinding* out) {
    if (out == nullptr) return false;
    *out = ModelPromotionDrawBinding{};
    if (!bound_promotion(device, promotion)) return false;
    const ModelUpload& upload = promotion->upload;
    *out = ModelPromotionDrawBinding{upload.deviceData.vertexBuffer.buffer,
                                     upload.deviceData.indexBuffer.buffer,
                                     promotion->materialBinding,
                                     &promotion->material,
                                     static_cast<std::uint32_t>(upload.geometry.indexCount),
                                     upload.geometry.morph.morphLinkCount};
    return true;
}

// The metadata is copied into the view, but the material is a pointer into the promotion and ends
// with it.
bool modelPromotionRenderView(const ModelPromotionDevice* device, const ModelPromotion* promotion,
                              ModelPromotionRenderView* out) {
    if (out == nullptr) return false;
    *out = ModelPromotionRenderView{};
    if (!bound_promotion(device, promotion)) return false;
    const ModelUpload& upload = promotion->upload;
    *out = ModelPromotionRenderView{
        upload.geometry.indexCount, upload.geometry.vertexCount, &promotion->material,
        static_cast<std::uint8_t>(promotion->material.durovMode == 2), promotion->metadata};
    return true;
}

bool modelPromotionRenderBounds(const ModelPromotionDevice* device, const ModelPromotion* promotion,
                                ModelNodeBounds* out) {
    if (out == nullptr) return false;
    *out = ModelNodeBounds{};
    if (!bound_promotion(device, promotion)) return false;
    *out = promotion->renderBounds;
    return true;
}

// The result is borrowed: the promotion keeps ownership, and destroy_promotion frees the handles
// behind it.
const ModelDeviceData* modelPromotionResident(const ModelPromotionDevice* device,
                                              const ModelPromotion* promotion) {
    return bound_promotion(device, promotion) ? &promotion->upload.deviceData : nullptr;
}

VkDescriptorSet modelPromotionMaterial(const ModelPromotionDevice* device,
                                       const ModelPromotion* promotion) {
    return bound_promotion(device, promotion) ? promotion->materialBinding : nullptr;
}

bool model_material_bindings(const ModelDeviceData* data, ModelMaterialBindings* out) {
    if (out == nullptr) return false;
    *out = ModelMaterialBindings{};
    if (data == nullptr || data->vertexBuffer.buffer == VK_NULL_HANDLE ||
        (data->morphBytes != 0 && data->morphBuffer.buffer == VK_NULL_HANDLE)) {
        return false;
    }
    ModelMaterialBindings bindings{};
    for (std::uint32_t i = 0; i < kModelUploadTextures; ++i) {
        const std::uint32_t slot = data->textureSlots[i];
        // A valid slot is the texture's own index or an earlier one, so this check also keeps the
        // array access in range. A null view means that the texture was never finished.
        if (slot > i || data->imageViews[slot] == VK_NULL_HANDLE) return false;
        bindings.views[i] = data->imageViews[slot];
    }
    // The descriptor set takes a storage buffer in either case. A model without morph data binds
    // the first 4 bytes of its vertex buffer in that place.
    const bool morph = data->morphBytes != 0;
    bindings.storageBuffer = morph ? data->morphBuffer.buffer : data->vertexBuffer.buffer;
    bindings.storageRange = morph ? data->morphBytes : 4;
    *out = bindings;
    return true;
}

std::int32_t bind_model_material(PrimaryPass* pass, VkSampler sampler, const ModelDeviceData* data,
                                 VkDescriptorSet* out) {
    if (out == nullptr) return kUploadInvalid;
    *out = VK_NULL_HANDLE;
    // The bindings are collected before a set is allocated, so incomplete device data takes
    // nothing from the pass.
    ModelMaterialBindings bindings{};
    if (pass == nullptr || sampler == VK_NULL_HANDLE || !model_material_bindings(data, &bindings)) {
        return kUploadInvalid;
    }
    VkDescriptorSet set = VK_NULL_HANDLE;
    const int allocated = primaryPassAllocateMaterialDescriptorSet(pass, &set);
    // The allocation's error code is passed on unchanged, and the output stays null.
    if (allocated != 0) return allocated;
    updateBasicPipelineSamplerDescriptorSets(pass->device, set, bindings.views, sampler,
                                             bindings.storageBuffer, bindings.storageRange);
    *out = set;
    return 0;
}

}  // namespace drav_native

// The table has static storage, so the pointer stays valid while the library is loaded and must
// not be freed.
extern "C" const drav_entry_abi::RawModelPromotionTableV1* dravModelPromotionApiV1() {
    return &drav_native::kPromotionTable;
}

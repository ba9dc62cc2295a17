// Buffers, transfers, images and textures on lavapipe.

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "gpu/swapchain.h"
#include "gpu/textures.h"
#include "image/image_files.h"
#include "renderer_gpu_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace drav_gpu_test;
using testing::HasSubstr;

// Coherent memory lets map_bytes read a buffer without invalidating it first.
constexpr VkMemoryPropertyFlags kHostVisible =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// ---- Buffers.

TEST(Buffers, AStagedVertexBufferGainsTransferDestinationAndReadsBack) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    const auto source = pattern(4100);
    BufferAllocation staged{};
    // Only VERTEX is asked; without the added TRANSFER_DST the copy would be refused by the layer.
    ASSERT_TRUE(tryCreateNamedStagedBufferMemory(gpu.context, gpu.pool, &staged, source.size(),
                                                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostVisible,
                                                 source.data(), "test-vertices", kLifetimeScene));
    // The vertex buffer itself is host visible, so it can be mapped directly and needs no second
    // copy.
    EXPECT_EQ(gpu.map_bytes(staged, source.size()), source);
    // There is room for eight entries, so a leftover allocation would raise the count above one
    // instead of being cut off.
    MemoryLedgerEntry entries[8]{};
    ASSERT_EQ(copyLiveVulkanMemoryAllocations(entries, 8), 1U) << "the staging buffer is gone";
    EXPECT_STREQ(entries[0].owner, "test-vertices");
    destroyBufferMemory(gpu.context, &staged);
    EXPECT_EQ(staged.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(telemetry().liveAllocations, 0U);
    // Missing source or size: nothing is made and the record is left empty.
    staged.buffer = reinterpret_cast<VkBuffer>(std::uintptr_t{9});
    // Only the source is null here; the size of 16 is valid. The record holds the made-up handle 9
    // beforehand, so finding null afterwards shows that the refusal cleared it.
    EXPECT_FALSE(tryCreateNamedStagedBufferMemory(gpu.context, gpu.pool, &staged, 16,
                                                  VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostVisible,
                                                  nullptr, "x", kLifetimeScene));
    EXPECT_EQ(staged.buffer, VK_NULL_HANDLE);
}

// Lavapipe never rounds a buffer's requirement up, so the branch where the requirement exceeds a
// budget equal to the size is exercised by the budgeted image below; here the bound is inclusive.
TEST(Buffers, BudgetsBoundTheMemoryRequirement) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    const VkDeviceSize size = 4097;
    BufferAllocation buffer{};
    VkDeviceSize bytes = 0;
    // The largest possible budget refuses nothing, so this call serves to learn the real
    // requirement, which the next call uses as its exact limit.
    ASSERT_TRUE(tryCreateBudgetedBufferMemory(gpu.context, &buffer, size,
                                              VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHostVisible,
                                              "budget", kLifetimeScene, ~VkDeviceSize{0}, &bytes));
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(gpu.device(), buffer.buffer, &requirements);
    EXPECT_EQ(bytes, requirements.size);
    // This buffer is the only live allocation, so the ledger's total must equal its requirement.
    EXPECT_EQ(telemetry().liveBytes, requirements.size);
    destroyBufferMemory(gpu.context, &buffer);

    // A budget exactly equal to the requirement is accepted.
    ASSERT_TRUE(tryCreateBudgetedBufferMemory(gpu.context, &buffer, size,
                                              VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHostVisible,
                                              "budget", kLifetimeScene, requirements.size, &bytes));
    EXPECT_EQ(bytes, requirements.size);
    destroyBufferMemory(gpu.context, &buffer);

    const VulkanMemoryTelemetry before = telemetry();
    // A value no refusal would produce, so the zero below must have been written by the failing
    // call.
    bytes = 77;
    // The budget is 4096 bytes for a buffer of 4097. A requirement is never smaller than the
    // buffer, so this cannot fit.
    EXPECT_FALSE(tryCreateBudgetedBufferMemory(gpu.context, &buffer, size,
                                               VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHostVisible,
                                               "budget", kLifetimeScene, size - 1, &bytes));
    EXPECT_EQ(bytes, 0U);
    EXPECT_EQ(buffer.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(telemetry().liveAllocations, before.liveAllocations);
    EXPECT_EQ(telemetry().liveBytes, before.liveBytes);
    // The running total also stays put. Live counts alone would not reveal memory that was
    // allocated and then released again.
    EXPECT_EQ(telemetry().totalAllocations, before.totalAllocations);
    // The budget equals the size here, but there is nowhere to report the bytes. The call after it
    // has the pointer and asks for a size of zero instead.
    EXPECT_FALSE(tryCreateBudgetedBufferMemory(gpu.context, &buffer, size,
                                               VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHostVisible,
                                               "b", kLifetimeScene, size, nullptr));
    EXPECT_FALSE(tryCreateBudgetedBufferMemory(gpu.context, &buffer, 0,
                                               VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHostVisible,
                                               "b", kLifetimeScene, size, &bytes));
}

// Handles for the recording callback, borrowed from the test. The event and both buffers must
// outlive the submitted work, not just the recording.
struct HeldTransfer {
    VkEvent event;
    VkBuffer source;
    VkBuffer destination;
};

// Recording callback for trySubmitTransfer; `data` must point to a HeldTransfer.
void record_held_copy(VkCommandBuffer command_buffer, void* data) {
    const auto* held = static_cast<const HeldTransfer*>(data);
    // Holds back the transfer stage until the event is set. The source stage is HOST because the
    // signal comes from vkSetEvent on the CPU.
    vkCmdWaitEvents(command_buffer, 1, &held->event, VK_PIPELINE_STAGE_HOST_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
    // Both offsets are zero and the length is 64, the full size of both buffers in the test.
    const BufferCopyRequest request{held->source, held->destination, 0, 0, 64};
    recordBufferCopy(command_buffer, &request);
}

// The copy waits on an event that only the host sets, so the not-ready answers below are certain
// and do not depend on how fast the device is.
TEST(Buffers, PendingTransfersPollWithoutWaiting) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    const auto bytes = pattern(64, 3);
    BufferAllocation source{};
    BufferAllocation destination{};
    ASSERT_TRUE(tryCreateStagingBufferMemory(gpu.context, 64, bytes.data(), &source));
    ASSERT_TRUE(tryCreateNamedBufferMemory(
        gpu.context, &destination, 64,
        VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHostVisible, "dst",
        kLifetimeTransient));
    VkEventCreateInfo event_info{};
    event_info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
    VkEvent event = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateEvent(gpu.device(), &event_info, nullptr, &event), VK_SUCCESS);
    HeldTransfer held{event, source.buffer, destination.buffer};

    PendingTransfer pending{};
    ASSERT_TRUE(
        trySubmitTransfer(gpu.device(), gpu.pool, gpu.queue(), record_held_copy, &held, &pending));
    EXPECT_EQ(pollBufferCopy(gpu.device(), gpu.pool, &pending), VK_NOT_READY);
    // Kept to show that the refused submission below leaves the record alone. Overwriting it would
    // lose the command buffer and fence of the transfer still in flight.
    const PendingTransfer first = pending;
    // The record is still occupied by the held copy, so a second submission into it is turned
    // down.
    EXPECT_FALSE(trySubmitBufferCopy(gpu.device(), gpu.pool, gpu.queue(), source.buffer,
                                     destination.buffer, 0, 0, 64, &pending));
    EXPECT_EQ(pending.commandBuffer, first.commandBuffer);
    EXPECT_EQ(pending.fence, first.fence);
    EXPECT_EQ(pollBufferCopy(gpu.device(), gpu.pool, &pending), VK_NOT_READY);

    // From here on the copy can run. Without this call the queue would never finish and the wait
    // in the Gpu destructor would hang.
    ASSERT_EQ(vkSetEvent(gpu.device(), event), VK_SUCCESS);
    VkResult polled = VK_NOT_READY;
    // Polls up to 5000 times with a pause of a millisecond, so at least about five seconds pass
    // before the loop gives up with VK_NOT_READY and the next check fails.
    for (int i = 0; i < 5000 && polled == VK_NOT_READY; ++i) {
        polled = pollBufferCopy(gpu.device(), gpu.pool, &pending);
        if (polled == VK_NOT_READY) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(polled, VK_SUCCESS);
    EXPECT_EQ(pending.commandBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(pending.fence, VK_NULL_HANDLE);
    // Success emptied the record, and polling an empty record is an error, not another success.
    EXPECT_EQ(pollBufferCopy(gpu.device(), gpu.pool, &pending), VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(gpu.map_bytes(destination, 64), bytes);

    // A plain copy retired after the device went idle.
    ASSERT_TRUE(trySubmitBufferCopy(gpu.device(), gpu.pool, gpu.queue(), source.buffer,
                                    destination.buffer, 0, 0, 64, &pending));
    // Retiring returns no status to wait on, so the device is made idle first and the copy is
    // known to be complete.
    vkDeviceWaitIdle(gpu.device());
    retireCompletedBufferCopy(gpu.device(), gpu.pool, &pending);
    EXPECT_EQ(pending.commandBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(pending.fence, VK_NULL_HANDLE);
    // The record is free again at this point, so the refusal comes from the length of zero.
    EXPECT_FALSE(trySubmitBufferCopy(gpu.device(), gpu.pool, gpu.queue(), source.buffer,
                                     destination.buffer, 0, 0, 0, &pending));

    // A host write lands where asked.
    const std::uint8_t four[4] = {1, 2, 3, 4};
    // Four bytes at offset 60 end exactly at the buffer's 64, so this is the last position where
    // they fit.
    ASSERT_TRUE(tryUpdateBuffer(gpu.context, &destination, four, 60, 4));
    // Offsets 60 to 63 receive 1, 2, 3, 4, which puts the 2 at offset 61.
    EXPECT_EQ(gpu.map_bytes(destination, 64)[61], 2);
    EXPECT_FALSE(tryUpdateBuffer(gpu.context, &destination, four, 60, 0));

    // The event and the buffers may go only now, after the transfers that use them have completed.
    vkDestroyEvent(gpu.device(), event, nullptr);
    destroyBufferMemory(gpu.context, &source);
    destroyBufferMemory(gpu.context, &destination);
}

// ---- Images.

constexpr VkImageUsageFlags kReadableTexture =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

// Owns one device-local image and its memory for the length of a scope. It keeps a reference to
// the Gpu, so it must be declared after it and is then destroyed while the device still exists.
struct Image {
    Image(Gpu& gpu, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
          VkFormat format = VK_FORMAT_R8G8B8A8_UNORM)
        : gpu(gpu) {
        // The outcome is kept in `made` because a constructor cannot return it; tests check it
        // before using the image.
        made = createNamedImageWithMipLevels(gpu.device(), gpu.context->physical_device, width,
                                             height, levels, format, VK_IMAGE_TILING_OPTIMAL,
                                             kReadableTexture, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                             &image, &memory, "test-image", kLifetimeScene);
    }
    ~Image() {
        // The image goes before the memory bound to it. After a refused creation the handle is
        // null and this step is skipped.
        if (image != VK_NULL_HANDLE) vkDestroyImage(gpu.device(), image, nullptr);
        releaseVulkanMemory(gpu.device(), &memory);
    }
    Gpu& gpu;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    bool made = false;
};

// Uploads `bytes` as a whole chain through a staging buffer.
bool upload_chain(Gpu& gpu, const Image& image, const std::vector<std::uint8_t>& bytes,
                  std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    // The bytes must hold all levels back to back, largest first, in the packing that read_levels
    // returns.
    BufferAllocation staging{};
    if (!tryCreateStagingBufferMemory(gpu.context, bytes.size(), bytes.data(), &staging))
        return false;
    // The staging buffer is destroyed right after this call whatever the result, so the upload
    // must not still be reading from it when the call returns.
    const bool done = uploadBufferToTextureImageMipChain(
        gpu.device(), gpu.pool, gpu.queue(), staging.buffer, image.image, width, height, levels);
    destroyBufferMemory(gpu.context, &staging);
    return done;
}

TEST(Images, AMipChainUploadLandsOnEveryLevel) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    // Nine is the full chain for a longest side of 300: halving gives 300, 150, 75, 37, 18, 9, 4,
    // 2, 1.
    Image image(gpu, 300, 200, 9);
    ASSERT_TRUE(image.made);
    // The nine levels hold 60000, 15000, 3750, 925, 216, 54, 12, 2 and 1 texels, together 79960,
    // and four bytes each make 319840.
    const auto bytes = pattern(319840, 5);
    ASSERT_TRUE(upload_chain(gpu, image, bytes, 300, 200, 9));
    // One comparison covers the whole chain, so a level written at a wrong offset or with a wrong
    // size shows up as a mismatch.
    EXPECT_EQ(gpu.read_levels(image.image, 300, 200, 9, 4), bytes);
    // A chain longer than the image's is refused before any work.
    EXPECT_FALSE(upload_chain(gpu, image, bytes, 300, 200, 10));
}

TEST(Images, AWideImageHasElevenLevelsAndNoMore) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    Image eleven(gpu, 1024, 1, 11);
    ASSERT_TRUE(eleven.made);
    // The widths run 1024, 512, down to 1 and add up to 2047 texels, while the height stays at 1
    // on every level.
    const auto bytes = pattern(2047 * 4, 7);
    ASSERT_TRUE(upload_chain(gpu, eleven, bytes, 1024, 1, 11));
    const auto back = gpu.read_levels(eleven.image, 1024, 1, 11, 4);
    EXPECT_EQ(back, bytes);
    // Level eleven is already 1 by 1, so a twelfth cannot exist. The refusal must leave both
    // handles null, which the Image destructor relies on.
    Image twelve(gpu, 1024, 1, 12);
    EXPECT_FALSE(twelve.made);
    EXPECT_EQ(twelve.image, VK_NULL_HANDLE);
    EXPECT_EQ(twelve.memory, VK_NULL_HANDLE);
}

TEST(Images, ABudgetOneByteShortLeavesTheLedgerAlone) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize bytes = 0;
    // Created once without a real limit, only to find out how much memory this image needs.
    ASSERT_TRUE(createBudgetedImageWithMipLevels(
        gpu.device(), gpu.context->physical_device, 300, 200, 9, VK_FORMAT_R8G8B8A8_UNORM,
        VK_IMAGE_TILING_OPTIMAL, kReadableTexture, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &image,
        &memory, "budgeted", kLifetimeScene, ~VkDeviceSize{0}, &bytes));
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(gpu.device(), image, &requirements);
    EXPECT_EQ(bytes, requirements.size);
    // vkDestroyImage takes the handle by value, so `image` still holds the old one. The null check
    // further down therefore proves that the refused call cleared it.
    vkDestroyImage(gpu.device(), image, nullptr);
    releaseVulkanMemory(gpu.device(), &memory);

    // Taken after the first image is gone, so any difference later belongs to the refused call.
    const VulkanMemoryTelemetry before = telemetry();
    VkDeviceSize short_bytes = 5;
    // The same image with a budget one byte below its requirement. Memory must be refused before
    // it is allocated, which is why the total count may not move either.
    EXPECT_FALSE(createBudgetedImageWithMipLevels(
        gpu.device(), gpu.context->physical_device, 300, 200, 9, VK_FORMAT_R8G8B8A8_UNORM,
        VK_IMAGE_TILING_OPTIMAL, kReadableTexture, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &image,
        &memory, "budgeted", kLifetimeScene, requirements.size - 1, &short_bytes));
    EXPECT_EQ(short_bytes, 0U);
    EXPECT_EQ(image, VK_NULL_HANDLE);
    EXPECT_EQ(memory, VK_NULL_HANDLE);
    EXPECT_EQ(telemetry().liveAllocations, before.liveAllocations);
    EXPECT_EQ(telemetry().totalAllocations, before.totalAllocations);
    EXPECT_EQ(telemetry().liveBytes, before.liveBytes);
}

TEST(Images, ViewsOfMipRanges) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    Image image(gpu, 300, 200, 9);
    ASSERT_TRUE(image.made);
    // Refused by the range rule alone: no call reaches the device.
    EXPECT_EQ(createImageViewForMipRange(gpu.device(), image.image, VK_FORMAT_R8G8B8A8_UNORM,
                                         VK_IMAGE_ASPECT_COLOR_BIT, 30, 3),
              VK_NULL_HANDLE);
    // The range is valid this time, but an aspect mask of zero selects nothing to view.
    EXPECT_EQ(
        createImageViewForMipRange(gpu.device(), image.image, VK_FORMAT_R8G8B8A8_UNORM, 0, 0, 1),
        VK_NULL_HANDLE);
    // Three levels from level 6 are 6, 7 and 8, so the view ends exactly at the last of the nine.
    VkImageView tail = createImageViewForMipRange(
        gpu.device(), image.image, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 6, 3);
    EXPECT_NE(tail, VK_NULL_HANDLE);
    vkDestroyImageView(gpu.device(), tail, nullptr);
    // A record that only borrows the handles, with a level count of nine. The Image still owns
    // them, so this record must not be handed to destroyImageMemory.
    ImageAllocation allocation{image.image, image.memory, VK_NULL_HANDLE, 9, 0};
    VkImageView all = createImageViewWithMipLevels(
        gpu.device(), &allocation, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 9);
    EXPECT_NE(all, VK_NULL_HANDLE);
    vkDestroyImageView(gpu.device(), all, nullptr);
}

TEST(Images, AnUnsupportedTextureTransitionFailsBeforeAnyWork) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    Image image(gpu, 4, 4, 1);
    ASSERT_TRUE(image.made);
    // No pool and no queue: a failure that came from the GPU path would print nothing.
    testing::internal::CaptureStderr();
    // The transition from transfer destination to colour attachment is the unsupported one. Null
    // handles for pool and queue mean no command could be recorded or submitted.
    EXPECT_FALSE(transitionTextureImageLayout(gpu.device(), VK_NULL_HANDLE, VK_NULL_HANDLE,
                                              image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
    // The text must match exactly, so extra output would fail the check as well.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported texture layout transition!\n");
    // The two supported steps have to run in this order, because the second names as its old
    // layout the one the first leaves behind.
    EXPECT_TRUE(transitionTextureImageLayout(gpu.device(), gpu.pool, gpu.queue(), image.image,
                                             VK_IMAGE_LAYOUT_UNDEFINED,
                                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    EXPECT_TRUE(transitionTextureImageLayout(gpu.device(), gpu.pool, gpu.queue(), image.image,
                                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
}

TEST(Images, ARegionListWithAnEmptyRegionChangesNothing) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    Image image(gpu, 8, 8, 1);
    ASSERT_TRUE(image.made);
    // 8 by 8 texels of four bytes are 256 bytes. The second pattern has another seed, so old and
    // new content can be told apart.
    const auto first = pattern(256, 11);
    ASSERT_TRUE(upload_chain(gpu, image, first, 8, 8, 1));
    const auto second = pattern(256, 12);
    BufferAllocation staging{};
    ASSERT_TRUE(tryCreateStagingBufferMemory(gpu.context, 256, second.data(), &staging));
    // The first region is a valid 4 by 4 block at the origin that reads 64 bytes of the buffer.
    // The second starts at byte 64 and is placed at 4, 4, but its width is zero.
    const ImageRegion bad[2] = {{0, 0, 0, 4, 4}, {64, 4, 4, 0, 2}};
    EXPECT_FALSE(updateTextureImageRegions(gpu.device(), gpu.pool, gpu.queue(), staging.buffer,
                                           image.image, bad, 2));
    // The valid first region must not have landed either, so the list is accepted or refused as a
    // whole.
    EXPECT_EQ(gpu.read_levels(image.image, 8, 8, 1, 4), first);
    // The same list without the empty region lands.
    EXPECT_TRUE(updateTextureImageRegions(gpu.device(), gpu.pool, gpu.queue(), staging.buffer,
                                          image.image, bad, 1));
    // An image row is 8 texels or 32 bytes, and a row of the region in the staging buffer is 4
    // texels or 16 bytes. Row 1 therefore goes from byte 16 to byte 32.
    auto expected = first;
    for (int y = 0; y < 4; ++y)
        std::memcpy(&expected[y * 32], &second[y * 16], 16);
    EXPECT_EQ(gpu.read_levels(image.image, 8, 8, 1, 4), expected);
    destroyBufferMemory(gpu.context, &staging);
}

TEST(Images, CopiesIntoATransferDestinationLandWhereAsked) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    Image image(gpu, 4, 4, 1);
    ASSERT_TRUE(image.made);
    const auto whole = pattern(64, 61);
    const auto piece = pattern(16, 62);
    BufferAllocation staging{};
    ASSERT_TRUE(tryCreateStagingBufferMemory(gpu.context, 64, whole.data(), &staging));
    BufferAllocation small{};
    ASSERT_TRUE(tryCreateStagingBufferMemory(gpu.context, 16, piece.data(), &small));
    // The two copy calls do no transition of their own here: the image has to be in the transfer
    // destination layout before them and is moved on afterwards.
    ASSERT_TRUE(transitionTextureImageLayout(gpu.device(), gpu.pool, gpu.queue(), image.image,
                                             VK_IMAGE_LAYOUT_UNDEFINED,
                                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    ASSERT_TRUE(
        copyBufferToImage(gpu.device(), gpu.pool, gpu.queue(), staging.buffer, image.image, 4, 4));
    // A block of 2 by 2 texels placed at column 2, row 1, so it touches the right edge of the 4 by
    // 4 image.
    ASSERT_TRUE(copyBufferToImageRegion(gpu.device(), gpu.pool, gpu.queue(), small.buffer,
                                        image.image, 2, 1, 2, 2));
    // Offsets are signed, and a negative column is refused.
    EXPECT_FALSE(copyBufferToImageRegion(gpu.device(), gpu.pool, gpu.queue(), small.buffer,
                                         image.image, -1, 1, 2, 2));
    // read_levels assumes a sampled image unless told otherwise, so the layout has to match before
    // the readback.
    ASSERT_TRUE(transitionTextureImageLayout(gpu.device(), gpu.pool, gpu.queue(), image.image,
                                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    // The block's rows start at byte (1 * 4 + 2) * 4 = 24 and byte (2 * 4 + 2) * 4 = 40, each 8
    // bytes long.
    auto expected = whole;
    for (int row = 0; row < 2; ++row)
        std::memcpy(&expected[((1 + row) * 4 + 2) * 4], &piece[row * 8], 8);
    EXPECT_EQ(gpu.read_levels(image.image, 4, 4, 1, 4), expected);

    // The single-level upload replaces the whole image and leaves it sampled.
    ASSERT_TRUE(uploadBufferToTextureImage(gpu.device(), gpu.pool, gpu.queue(), staging.buffer,
                                           image.image, 4, 4));
    // Had any part of the earlier 2 by 2 block survived the upload, this comparison would fail.
    EXPECT_EQ(gpu.read_levels(image.image, 4, 4, 1, 4), whole);
    destroyBufferMemory(gpu.context, &staging);
    destroyBufferMemory(gpu.context, &small);
}

TEST(Images, FramebufferBuildersMakeOnePerView) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    renderer_context& app = gpu.app;
    ImageAllocation targets[2]{};
    // Two separate images, so that the framebuffers below are built over distinct views.
    for (auto& target : targets)
        ASSERT_TRUE(createOffscreenImageMemory(&app, 16, 8, &target));
    VkAttachmentDescription color{};
    // The format and sample count must agree with the views, or the framebuffers would not be
    // compatible with the pass.
    color.format = VK_FORMAT_R8G8B8A8_UNORM;
    color.samples = VK_SAMPLE_COUNT_1_BIT;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    color.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Attachment index 0 is the only one. The subpass uses it as a colour target, and the pass
    // moves it to the sampled layout at the end.
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &color;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateRenderPass(gpu.device(), &info, nullptr, &pass), VK_SUCCESS);
    const VkImageView views[2] = {targets[0].view, targets[1].view};
    // Returns an array with one entry for each view, which is later released with the same count.
    VkFramebuffer* framebuffers =
        createColorOnlyFramebuffers(gpu.device(), views, 2, {16, 8}, pass);
    ASSERT_NE(framebuffers, nullptr);
    EXPECT_NE(framebuffers[0], framebuffers[1]);
    destroySwapChainFramebuffers(gpu.device(), framebuffers, 2);
    // No views and an extent with a zero side both give null instead of an empty array.
    EXPECT_EQ(createColorOnlyFramebuffers(gpu.device(), views, 0, {16, 8}, pass), nullptr);
    EXPECT_EQ(createColorOnlyFramebuffers(gpu.device(), views, 2, {0, 8}, pass), nullptr);
    // The depth form needs a depth view, and passing none is a refusal.
    EXPECT_EQ(createColorDepthImageViewFramebuffers(gpu.device(), views, VK_NULL_HANDLE, 2, {16, 8},
                                                    pass),
              nullptr);
    // The swapchain-context form: one framebuffer per image over the context's views.
    SwapchainContext swapchain{};
    swapchain.extent = {16, 8};
    // The field is not const, but the array belongs to the test. The context is filled by hand
    // with just what the builder needs and owns nothing.
    swapchain.image_views = const_cast<VkImageView*>(views);
    swapchain.image_count = 2;
    VkFramebuffer* per_image = createColorOnlySwapChainFramebuffers(gpu.device(), &swapchain, pass);
    ASSERT_NE(per_image, nullptr);
    destroySwapChainFramebuffers(gpu.device(), per_image, 2);
    EXPECT_EQ(createColorDepthFramebuffers(gpu.device(), &swapchain, views[0], pass), nullptr)
        << "no depth image in the context";
    VkFramebuffer single = createOffscreenFramebuffer(gpu.device(), views[1], pass, 16, 8);
    EXPECT_NE(single, VK_NULL_HANDLE);
    vkDestroyFramebuffer(gpu.device(), single, nullptr);
    // Every framebuffer made from the pass has been destroyed by now.
    vkDestroyRenderPass(gpu.device(), pass, nullptr);
    for (auto& target : targets) {
        // destroyImageMemory is given records made with new throughout these tests, so the stack
        // record is copied to the heap first. The entry left in `targets` holds stale handles and
        // must not be used again.
        auto* heap = new ImageAllocation(target);
        destroyImageMemory(gpu.device(), heap);
    }
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

// ---- Textures.

struct Fixture {
    // Writes a PIL pattern PNG; `rgba` gets PIL's own RGBA conversion for small images.
    std::string png(const std::string& name, const char* mode, int width, int height,
                    std::vector<std::uint8_t>* rgba = nullptr) {
        const std::string path = dir.file(name).string();
        // The script receives the path, the mode and the size, and its standard output is what
        // gets parsed below.
        const auto result = drav_test::run_python(
            "png_fixture.py", {path, mode, std::to_string(width), std::to_string(height)});
        EXPECT_EQ(result.status, 0) << result.err;
        if (rgba != nullptr) {
            // The bytes stand on a line that begins with this tag, as two hex digits each.
            const auto at = result.out.find("rgba ");
            EXPECT_NE(at, std::string::npos);
            // Skips the five characters of the tag and stops before the line end. With the tag at
            // 0 and "rgba 0a0bff", the line end is at 11 and the length is 11 - 0 - 5 = 6.
            const std::string hex = result.out.substr(at + 5, result.out.find('\n', at) - at - 5);
            rgba->clear();
            // Takes the digits in pairs; the bound keeps a single digit at the end from being read
            // as a byte.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                rgba->push_back(
                    static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        return path;
    }
    // The files live in this directory, so the returned paths are for use while the fixture
    // exists.
    drav_test::TempDir dir;
};

TEST(Textures, AGreyPngReadsAsRgba) {
    Fixture fixture;
    std::vector<std::uint8_t> expected;
    const std::string path = fixture.png("grey.png", "L", 3, 2, &expected);
    ImageData image{};
    // Dirtied on purpose: the loader must clear the identity, as checked below.
    image.identity[0] = 'x';
    ASSERT_TRUE(readImageDataByPath(path.c_str(), &image));
    // Six pixels expanded to four bytes each. This check stops the test on failure, because the
    // copy below reads exactly 24 bytes.
    ASSERT_EQ(image.byteSize, 24U);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.identity[0], '\0');
    const std::vector<std::uint8_t> pixels(image.pixels, image.pixels + 24);
    EXPECT_EQ(pixels, expected);
    // Grey has no alpha of its own, so every pixel must come out opaque, with red equal to green.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pixels[i * 4 + 3], 255);
        EXPECT_EQ(pixels[i * 4], pixels[i * 4 + 1]);
    }
    // The loader hands the pixel array to the caller, who frees it with delete[].
    delete[] image.pixels;
}

TEST(Textures, UnreadableAndOversizedFilesAreRefusedAndTheProcessLivesOn) {
    Fixture fixture;
    // Only the name is formed; no file is created there.
    const std::string missing = fixture.dir.file("missing.png").string();
    ImageData image{};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readImageDataByPath(missing.c_str(), &image));
    const std::string err = testing::internal::GetCapturedStderr();
    // A pattern is used because the decoder's own wording may vary; it only has to be present. The
    // value 2 is ENOENT on Linux and matches the text after it.
    EXPECT_THAT(
        err, testing::MatchesRegex("\\[asset-load\\] severity=error kind=image path=\"" + missing +
                                   "\" reason=read-or-decode-failed decoder=\"[^\"]+\" "
                                   "errno=2 os=\"No such file or directory\"\n"));
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.byteSize, 0U);

    // A single row, so the file is tiny and the refusal is about the width alone.
    const std::string wide = fixture.png("wide.png", "L", 16385, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readImageDataByPath(wide.c_str(), &image));
    // The message is fixed text here: it reports the dimensions and has no decoder or errno part.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[asset-load] severity=error kind=image path=\"" + wide +
                  "\" reason=too-large width=16385 height=1\n");
    EXPECT_EQ(image.pixels, nullptr);

    // This file exists and can be opened, so the failure comes from its content. It is reported
    // under the same reason as a missing file.
    const std::string junk = fixture.dir.write("junk.png", "not a picture").string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readImageDataByPath(junk.c_str(), &image));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("reason=read-or-decode-failed decoder=\""));
}

// The result points into the vector and owns nothing. The vector must outlive it and must not be
// resized, and the pixels must not be passed to delete[].
ImageData pixels_of(std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height) {
    ImageData image{};
    image.pixels = bytes.data();
    image.byteSize = bytes.size();
    image.width = width;
    image.height = height;
    return image;
}

// Two kinds of refusal are told apart: one leaves the caller's record exactly as it was, the other
// empties it.
TEST(Textures, RefusalsLeaveOrClearTheRecord) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    auto bytes = pattern(16 * 16 * 4, 13);
    const ImageData image = pixels_of(bytes, 16, 16);
    // Made-up contents that are easy to recognise afterwards. The handle 5 is no real image and
    // must never reach Vulkan.
    const ImageAllocation sentinel{reinterpret_cast<VkImage>(std::uintptr_t{5}), VK_NULL_HANDLE,
                                   VK_NULL_HANDLE, 7, 9};
    ImageAllocation out = sentinel;
    // An empty owner name is refused, and the record keeps its old contents.
    EXPECT_FALSE(imageDataToNamedImageMemory(&gpu.app, &image, &out, "", kLifetimeScene));
    EXPECT_EQ(out.image, sentinel.image);
    EXPECT_EQ(out.mip_levels, 7U);
    // The name is valid now, and the lifetime value 5 is what gets refused.
    EXPECT_FALSE(imageDataToNamedImageMemory(&gpu.app, &image, &out, "x", 5));
    EXPECT_EQ(out.image, sentinel.image);
    ImageData wrong = image;
    // 16 by 16 texels need 1024 bytes. With 1020 the size no longer fits the dimensions, so the
    // pixels are not taken.
    wrong.byteSize -= 4;
    EXPECT_FALSE(imageDataToNamedImageMemory(&gpu.app, &wrong, &out, "x", kLifetimeScene));
    EXPECT_EQ(out.image, sentinel.image);

    EXPECT_FALSE(imageDataToTextureImageMemory(&gpu.app, &image, &out, 5));
    EXPECT_EQ(out.image, sentinel.image);
    // Unlike 5 above, which left the record alone, the value 4 fails with the record cleared.
    EXPECT_FALSE(imageDataToTextureImageMemory(&gpu.app, &image, &out, 4));
    EXPECT_EQ(out.image, VK_NULL_HANDLE);
    EXPECT_EQ(out.mip_levels, 0U);
    EXPECT_EQ(out.texture_profile, 0U);
    // Whatever the failing calls may have created on the way has been released.
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

TEST(Textures, TextureImagesCarryTheirChainAndOwner) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    auto bytes = pattern(300 * 200 * 4, 17);
    const ImageData image = pixels_of(bytes, 300, 200);
    // Allocated with new because destroyImageMemory is what disposes of it below.
    auto* texture = new ImageAllocation{};
    // The source holds only the 300 by 200 base level, 240000 bytes; the other eight levels are
    // added by the call.
    ASSERT_TRUE(imageDataToTextureImageMemory(&gpu.app, &image, texture, 2));
    EXPECT_EQ(texture->mip_levels, 9U);
    EXPECT_EQ(texture->texture_profile, 2U);
    EXPECT_NE(texture->view, VK_NULL_HANDLE);
    MemoryLedgerEntry entries[4]{};
    // The image is the only live allocation, so the staging memory used for the upload is already
    // gone.
    ASSERT_EQ(copyLiveVulkanMemoryAllocations(entries, 4), 1U);
    EXPECT_STREQ(entries[0].owner, "texture-image");
    EXPECT_EQ(entries[0].lifetime, kLifetimeScene);
    destroyImageMemory(gpu.device(), texture);

    auto* plain = new ImageAllocation{};
    // The form without a profile argument also builds the full chain and records profile 0.
    ASSERT_TRUE(imageDataToImageMemory(&gpu.app, &image, plain));
    EXPECT_EQ(plain->mip_levels, 9U);
    EXPECT_EQ(plain->texture_profile, 0U);
    destroyImageMemory(gpu.device(), plain);

    auto* named = new ImageAllocation{};
    // The named form keeps a single level and puts the caller's name into the ledger.
    ASSERT_TRUE(
        imageDataToNamedImageMemory(&gpu.app, &image, named, "ui-atlas", kLifetimeApplication));
    EXPECT_EQ(named->mip_levels, 1U);
    // The two earlier textures are destroyed, so the atlas is again the sole entry and sits at
    // index 0.
    ASSERT_EQ(copyLiveVulkanMemoryAllocations(entries, 4), 1U);
    EXPECT_STREQ(entries[0].owner, "ui-atlas");
    destroyImageMemory(gpu.device(), named);
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

// A sampled single-level texture that can be read back.
struct ReadableTexture {
    ReadableTexture(Gpu& gpu, std::uint32_t width, std::uint32_t height,
                    const std::vector<std::uint8_t>& bytes)
        : image(gpu, width, height, 1) {
        // Borrows the handles that `image` owns, so it serves as an argument for updates and must
        // not be destroyed separately. The view stays null.
        allocation = {image.image, image.memory, VK_NULL_HANDLE, 1, 0};
        // The upload is tried only on an image that was made, so one flag tells a test whether
        // both steps worked.
        uploaded = image.made && upload_chain(gpu, image, bytes, width, height, 1);
    }
    Image image;
    ImageAllocation allocation{};
    bool uploaded = false;
};

TEST(Textures, RegionUpdatesLandInPlace) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    const auto before = pattern(16 * 16 * 4, 19);
    ReadableTexture texture(gpu, 16, 16, before);
    ASSERT_TRUE(texture.uploaded);
    const auto source = pattern(16 * 16 * 4, 20);
    // The first rectangle covers columns 3 to 12 and rows 2 to 11. The second covers columns 12 to
    // 15 and rows 14 to 15, ending exactly in the corner. They do not overlap, so their order does
    // not matter.
    const RgbaRect rects[2] = {{3, 2, 10, 10}, {12, 14, 4, 2}};
    ASSERT_TRUE(updateImageMemoryRgbaRegions(&gpu.app, &texture.allocation, source.data(), 16, 16,
                                             rects, 2));
    auto expected = before;
    for (const RgbaRect& r : rects) {
        // Source and image have the same size, so one offset serves both. The first row of the
        // first rectangle starts at (2 * 16 + 3) * 4 = 140 and is 40 bytes long.
        for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
            std::memcpy(&expected[(y * 16 + r.x) * 4], &source[(y * 16 + r.x) * 4], r.width * 4);
    }
    EXPECT_EQ(gpu.read_levels(texture.image.image, 16, 16, 1, 4), expected);

    // Only the record claims two levels; the image itself still has one. The refusal is therefore
    // decided from the record.
    ImageAllocation two_levels = texture.allocation;
    two_levels.mip_levels = 2;
    EXPECT_FALSE(
        updateImageMemoryRgbaRegions(&gpu.app, &two_levels, source.data(), 16, 16, rects, 2));
    // A width of 17 does not fit into a source 16 texels wide.
    EXPECT_FALSE(updateImageMemoryRgbaRegion(&gpu.app, &texture.allocation, source.data(), 16, 16,
                                             0, 0, 17, 1));
    // Neither refusal may have touched a texel, so the image is compared with the same expectation
    // again.
    EXPECT_EQ(gpu.read_levels(texture.image.image, 16, 16, 1, 4), expected);
}

TEST(Textures, ARectangleEndsAtTheSourceEdge) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    const auto before = pattern(2048 * 4, 21);
    ReadableTexture texture(gpu, 2048, 1, before);
    ASSERT_TRUE(texture.uploaded);
    const auto source = pattern(2048 * 4, 22);
    // 2000 + 48 is 2048, so the rectangle ends exactly at the edge and is allowed.
    EXPECT_TRUE(updateImageMemoryRgbaRegion(&gpu.app, &texture.allocation, source.data(), 2048, 1,
                                            2000, 0, 48, 1));
    // One texel more would end at 2049, past the source, and is refused.
    EXPECT_FALSE(updateImageMemoryRgbaRegion(&gpu.app, &texture.allocation, source.data(), 2048, 1,
                                             2000, 0, 49, 1));
    // Only the last 48 texels change: 192 bytes from byte 8000 onward.
    auto expected = before;
    std::memcpy(&expected[2000 * 4], &source[2000 * 4], 48 * 4);
    EXPECT_EQ(gpu.read_levels(texture.image.image, 2048, 1, 1, 4), expected);
}

TEST(Textures, OffscreenImagesAreColourTargets) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    auto* target = new ImageAllocation{};
    ASSERT_TRUE(createOffscreenImageMemory(&gpu.app, 32, 16, target));
    EXPECT_EQ(target->mip_levels, 1U);
    MemoryLedgerEntry entry{};
    // The array holds one entry, so passing a single record is enough to see the target's owner
    // and lifetime.
    ASSERT_EQ(copyLiveVulkanMemoryAllocations(&entry, 1), 1U);
    EXPECT_STREQ(entry.owner, "offscreen-scene-color");
    EXPECT_EQ(entry.lifetime, kLifetimeSwapchain);
    destroyImageMemory(gpu.device(), target);
    ImageAllocation untouched{};
    // A width of zero is refused.
    EXPECT_FALSE(createOffscreenImageMemory(&gpu.app, 0, 16, &untouched));
}

}  // namespace

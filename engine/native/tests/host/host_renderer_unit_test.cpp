// The renderer core's device-free parts: the transition planner, the frame context over fake
// synchronisation operations, the GPU timer's wrap, the generation rules, the present-mode and
// image-usage policies, the window's environment and the software rasterizer's threads.

#include "drav_native/host/frame_capture.h"
#include "gpu/device.h"
#include "gpu/swapchain.h"
#include "gpu/transitions.h"
#include "host_test_support.h"
#include "renderer/frame_context.h"
#include "renderer/renderer_context.h"
#include "renderer/renderer_setup.h"
#include "window/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace host_renderer_unit_test {

namespace {

using namespace drav_native;
using drav_native_test::ScopedEnv;

// Vulkan handles are pointers on 64-bit builds, so an integer can be cast to one. The value points
// at nothing: it serves for comparing and passing along and must not reach a real driver.
template <class Handle>
Handle fake_handle(std::uintptr_t value) {
    return reinterpret_cast<Handle>(value);
}

// ---- Transition planner.

TEST(TransitionPlanner, ImageUseTable) {
    // The fields after the flag have defaults so that a refused row can stop at three values.
    struct Row {
        // The numbers are the planner's image uses. Read from the rows below: 0 undefined, 1
        // transfer source, 2 transfer destination, 3 shader read, 4 read-only depth, 5 colour
        // attachment, 6 depth attachment and 7 present; 8 is past the end.
        std::uint32_t from, to;
        bool planned;
        VkImageLayout old_layout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkImageLayout new_layout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkAccessFlags source_access = 0;
        VkAccessFlags destination_access = 0;
        VkPipelineStageFlags source_stage = 0;
        VkPipelineStageFlags destination_stage = 0;
    };
    // A use may need different masks as source and as destination. Leaving present (7 to 1) waits
    // for colour attachment writes, while entering it (1 to 7) needs no access and ends at the
    // bottom of the pipe.
    const Row rows[] = {
        {0, 2, true, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
         VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
         VK_PIPELINE_STAGE_TRANSFER_BIT},
        {7, 1, true, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT},
        {1, 7, true, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
         VK_ACCESS_TRANSFER_READ_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
         VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
        {2, 3, true, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
         VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT},
        {0, 6, true, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 0,
         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
         VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
         VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT},
        {4, 5, true, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
         VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
        {3, 3, false},  // equal uses
        {2, 0, false},  // into undefined
        {8, 2, false},
        {2, 8, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to);
        ResourceTransitionBatch batch = 0;
        VkImageMemoryBarrier barrier{};
        // The barrier starts with a stale image so that a refused plan can be seen to clear it;
        // otherwise a caller that ignored the result might record an old barrier.
        barrier.image = fake_handle<VkImage>(9);  // cleared by the planner
        // The 2 and 3 after the aspect are the first mip level and the level count, chosen to
        // differ so that a mix-up shows in the subresource checks.
        const bool planned = rendererPlanImageTransition(&batch, fake_handle<VkImage>(0x40),
                                                         VK_IMAGE_ASPECT_COLOR_BIT, 2, 3, row.from,
                                                         row.to, &barrier);
        ASSERT_EQ(planned, row.planned);
        if (!row.planned) {
            // A refused plan must add no stages, or a batch shared with other barriers would wait
            // on work that has no barrier.
            EXPECT_EQ(batch, 0U);
            EXPECT_EQ(barrier.image, nullptr);
            continue;
        }
        EXPECT_EQ(barrier.sType, VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        EXPECT_EQ(barrier.oldLayout, row.old_layout);
        EXPECT_EQ(barrier.newLayout, row.new_layout);
        EXPECT_EQ(barrier.srcAccessMask, row.source_access);
        EXPECT_EQ(barrier.dstAccessMask, row.destination_access);
        EXPECT_EQ(barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
        EXPECT_EQ(barrier.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
        EXPECT_EQ(barrier.subresourceRange.baseMipLevel, 2U);
        EXPECT_EQ(barrier.subresourceRange.levelCount, 3U);
        EXPECT_EQ(barrier.subresourceRange.baseArrayLayer, 0U);
        EXPECT_EQ(barrier.subresourceRange.layerCount, 1U);
        // The batch packs two stage masks into 64 bits, source stages in the low half and
        // destination stages in the high half.
        EXPECT_EQ(batch & 0xFFFFFFFFU, row.source_stage);
        EXPECT_EQ(batch >> 32, row.destination_stage);
    }
}

// The use pair 2 to 3 is a valid one, so each call is refused for its one bad argument: no batch,
// no barrier, no image, an empty aspect mask or zero mip levels.
TEST(TransitionPlanner, ImageRefusals) {
    ResourceTransitionBatch batch = 0;
    VkImageMemoryBarrier barrier{};
    const VkImage image = fake_handle<VkImage>(0x40);
    EXPECT_FALSE(rendererPlanImageTransition(nullptr, image, 1, 0, 1, 2, 3, &barrier));
    EXPECT_FALSE(rendererPlanImageTransition(&batch, image, 1, 0, 1, 2, 3, nullptr));
    EXPECT_FALSE(rendererPlanImageTransition(&batch, VK_NULL_HANDLE, 1, 0, 1, 2, 3, &barrier));
    EXPECT_FALSE(rendererPlanImageTransition(&batch, image, 0, 0, 1, 2, 3, &barrier));
    EXPECT_FALSE(rendererPlanImageTransition(&batch, image, 1, 0, 0, 2, 3, &barrier));
    EXPECT_EQ(batch, 0U);
}

TEST(TransitionPlanner, BufferUsesAndBatches) {
    ResourceTransitionBatch batch = 0;
    VkBufferMemoryBarrier barrier{};
    const VkBuffer buffer = fake_handle<VkBuffer>(0x80);
    // Unlike image uses, buffer uses are bit flags and may be equal. Zero on both sides is a valid
    // plan with no access, and both halves of the batch become top of pipe.
    ASSERT_TRUE(rendererPlanBufferTransition(&batch, buffer, 16, 64, 0, 0, &barrier));
    EXPECT_EQ(batch, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT |
                         (std::uint64_t{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT} << 32));
    EXPECT_EQ(barrier.srcAccessMask, 0U);
    EXPECT_EQ(barrier.dstAccessMask, 0U);
    EXPECT_EQ(barrier.offset, 16U);
    EXPECT_EQ(barrier.size, 64U);
    // Plans add their stages to the batch, so without this reset the top-of-pipe bits from the
    // first plan would still be in the comparison below.
    rendererTransitionBatchInitialize(&batch);
    ASSERT_TRUE(rendererPlanBufferTransition(&batch, buffer, 0, 4, kBufferTransferDestination,
                                             kBufferHostRead, &barrier));
    EXPECT_EQ(barrier.srcAccessMask, VK_ACCESS_TRANSFER_WRITE_BIT);
    EXPECT_EQ(barrier.dstAccessMask, VK_ACCESS_HOST_READ_BIT);
    EXPECT_EQ(batch,
              VK_PIPELINE_STAGE_TRANSFER_BIT | (std::uint64_t{VK_PIPELINE_STAGE_HOST_BIT} << 32));
    // Combined uses give combined access masks. The batch was not reset before this plan and
    // already holds transfer and host stages, so just the barrier is checked.
    ASSERT_TRUE(rendererPlanBufferTransition(&batch, buffer, 0, 4,
                                             kBufferVertexAttributes | kBufferIndices,
                                             kBufferComputeRead | kBufferComputeWrite, &barrier));
    EXPECT_EQ(barrier.srcAccessMask,
              VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT);
    EXPECT_EQ(barrier.dstAccessMask, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    // 0x400 is not a known use and is refused on either side, instead of being dropped to leave a
    // barrier that is too weak.
    EXPECT_FALSE(rendererPlanBufferTransition(&batch, buffer, 0, 4, 0x400, 0, &barrier));
    EXPECT_FALSE(rendererPlanBufferTransition(&batch, buffer, 0, 4, 0, 0x400, &barrier));
    // A zero size and a null buffer are refused too, each with otherwise valid arguments.
    EXPECT_FALSE(rendererPlanBufferTransition(&batch, buffer, 0, 0, 1, 2, &barrier));
    EXPECT_FALSE(rendererPlanBufferTransition(&batch, VK_NULL_HANDLE, 0, 4, 1, 2, &barrier));

    // Two image plans, 2 -> 3 and 5 -> 3, collect their stages.
    rendererTransitionBatchInitialize(&batch);
    VkImageMemoryBarrier images[2]{};
    ASSERT_TRUE(
        rendererPlanImageTransition(&batch, fake_handle<VkImage>(1), 1, 0, 1, 2, 3, &images[0]));
    ASSERT_TRUE(
        rendererPlanImageTransition(&batch, fake_handle<VkImage>(2), 1, 0, 1, 5, 3, &images[1]));
    // The source half holds the stages of both plans, transfer from use 2 and colour output from
    // use 5. The destination is the fragment shader for both, so that bit appears once.
    EXPECT_EQ(batch & 0xFFFFFFFFU,
              VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    EXPECT_EQ(batch >> 32, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
}

// The command buffer is a made-up handle, so each call has to be refused before Vulkan sees it.
// One valid plan is prepared first and the calls then spoil one thing at a time.
TEST(TransitionPlanner, RecordingRefusesWhatWouldBeInvalid) {
    const VkCommandBuffer cb = fake_handle<VkCommandBuffer>(0x10);
    ResourceTransitionBatch fresh = 0;
    VkImageMemoryBarrier image{};
    ResourceTransitionBatch planned = 0;
    ASSERT_TRUE(
        rendererPlanImageTransition(&planned, fake_handle<VkImage>(1), 1, 0, 1, 2, 3, &image));
    // The barrier is good, but this batch never went through a plan and holds no stages.
    EXPECT_FALSE(rendererRecordResourceTransitions(cb, &fresh, nullptr, 0, &image, 1));
    EXPECT_FALSE(
        rendererRecordResourceTransitions(VK_NULL_HANDLE, &planned, nullptr, 0, &image, 1));
    EXPECT_FALSE(rendererRecordResourceTransitions(cb, nullptr, nullptr, 0, &image, 1));
    // Stages without a barrier are refused, and so is a count of one with no array behind it.
    EXPECT_FALSE(rendererRecordResourceTransitions(cb, &planned, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(rendererRecordResourceTransitions(cb, &planned, nullptr, 0, nullptr, 1));
    // Vulkan takes 32-bit barrier counts; 2 to the power 32 would be cut to zero when narrowed, so
    // the count must be checked at its full width.
    EXPECT_FALSE(rendererRecordResourceTransitions(cb, &planned, nullptr, 0, &image,
                                                   std::uint64_t{1} << 32));
    // A zeroed barrier lacks its structure type, which is how an entry that no plan filled is
    // recognised.
    VkImageMemoryBarrier unfilled{};
    EXPECT_FALSE(rendererRecordResourceTransitions(cb, &planned, nullptr, 0, &unfilled, 1));
    // This one has the right structure type but no buffer, and the valid image barrier beside it
    // must not carry the call through.
    VkBufferMemoryBarrier no_buffer{};
    no_buffer.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    EXPECT_FALSE(rendererRecordResourceTransitions(cb, &planned, &no_buffer, 1, &image, 1));
}

// ---- Frame context over fake operations.

struct FakeSync {
    // The operations are plain function pointers without a user argument, so the fake keeps its
    // state in statics. The counters run on from test to test; compare differences, not totals.
    static inline int created = 0;
    static inline int destroyed = 0;
    static inline int resets = 0;
    // Tests set this to play a finished or a timed-out wait. The fixture puts it back to success
    // before each test.
    static inline VkResult wait_result = VK_SUCCESS;
    // Handles are numbered upward and not reused, so a recreated semaphore is sure to differ from
    // the one it replaces. The start lies above the fixed handles used by the fixture.
    static inline std::uintptr_t next = 0x100;
    static VKAPI_ATTR VkResult VKAPI_CALL create_semaphore(VkDevice, const VkSemaphoreCreateInfo*,
                                                           const VkAllocationCallbacks*,
                                                           VkSemaphore* out) {
        ++created;
        *out = fake_handle<VkSemaphore>(next++);
        return VK_SUCCESS;
    }
    static VKAPI_ATTR void VKAPI_CALL destroy_semaphore(VkDevice, VkSemaphore,
                                                        const VkAllocationCallbacks*) {
        ++destroyed;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL create_fence(VkDevice, const VkFenceCreateInfo* info,
                                                       const VkAllocationCallbacks*, VkFence* out) {
        // The fence has to start signalled: a new frame has nothing in flight, and a wait on an
        // unsignalled fence that was never submitted would not end.
        EXPECT_EQ(info->flags, VK_FENCE_CREATE_SIGNALED_BIT);
        ++created;
        *out = fake_handle<VkFence>(next++);
        return VK_SUCCESS;
    }
    static VKAPI_ATTR void VKAPI_CALL destroy_fence(VkDevice, VkFence,
                                                    const VkAllocationCallbacks*) {
        ++destroyed;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL reset_fences(VkDevice, std::uint32_t, const VkFence*) {
        ++resets;
        return VK_SUCCESS;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL wait(VkDevice, std::uint32_t, const VkFence*, VkBool32,
                                               std::uint64_t) {
        // Fence and timeout are ignored, so a wait returns at once with the chosen result and the
        // tests need neither a device nor real time.
        return wait_result;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL reset_pool(VkDevice, VkCommandPool,
                                                     VkCommandPoolResetFlags) {
        return VK_SUCCESS;
    }
};

// The table is filled by position, so the order here must follow the member order of
// FrameSyncOperations.
constexpr FrameSyncOperations kFakeSync{&FakeSync::create_semaphore, &FakeSync::destroy_semaphore,
                                        &FakeSync::create_fence,     &FakeSync::destroy_fence,
                                        &FakeSync::reset_fences,     &FakeSync::wait,
                                        &FakeSync::reset_pool};

// The callbacks receive just the resource pointer, so they write to this shared log. Resources in
// these tests are C strings, and the log records both the call and the letter.
std::vector<std::string> retain_log;
void retain(void* resource) {
    retain_log.push_back(std::string("retain ") + static_cast<const char*>(resource));
}
void release(void* resource) {
    retain_log.push_back(std::string("release ") + static_cast<const char*>(resource));
}
// A second function with the same signature, needed merely for its different address when a
// resource is retained again with another release.
void release_other(void*) {}

// Each test gets a new frame context in slot 0, built on the fake operations, with a described
// swapchain generation of three images.
class FrameContextFake : public testing::Test {
  protected:
    void SetUp() override {
        FakeSync::wait_result = VK_SUCCESS;
        retain_log.clear();
        services.device = fake_handle<VkDevice>(0x1);
        services.command_pool = fake_handle<VkCommandPool>(0x2);
        // Creation prints one line; capturing it keeps the test output quiet and lets the line be
        // checked.
        testing::internal::CaptureStdout();
        frame = frameContextCreateWithOperations(&services, 0, &kFakeSync, false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[renderer-frame] slot=0 lifecycle=one-in-flight synchronizationGeneration=1\n");
        ASSERT_NE(frame, nullptr);
        // The generation points at the fixture's own arrays, which live as long as the frame. Its
        // three images make 0 to 2 the valid image indices.
        generation.number = 1;
        generation.swapchain = fake_handle<VkSwapchainKHR>(0x3);
        generation.width = 64;
        generation.height = 64;
        generation.image_format = VK_FORMAT_B8G8R8A8_UNORM;
        generation.depth_format = VK_FORMAT_D32_SFLOAT;
        generation.image_count = 3;
        generation.images = images;
        generation.image_views = views;
        generation.depth_image = fake_handle<VkImage>(0x30);
        generation.depth_view = fake_handle<VkImageView>(0x31);
    }
    // A test that destroys the frame itself must set the pointer to null, or this call would
    // destroy it a second time.
    void TearDown() override { frameContextDestroy(frame); }
    // An ASSERT inside this helper leaves the helper and not the calling test, so after a failure
    // the test still runs on.
    void begin_with_image() {
        ASSERT_TRUE(frameContextBegin(frame, &generation));
        ASSERT_TRUE(frameContextSetAcquiredImage(frame, 1));
    }
    RendererDeviceServices services{};
    FrameContext* frame = nullptr;
    VkImage images[3] = {fake_handle<VkImage>(0x20), fake_handle<VkImage>(0x21),
                         fake_handle<VkImage>(0x22)};
    VkImageView views[3] = {fake_handle<VkImageView>(0x23), fake_handle<VkImageView>(0x24),
                            fake_handle<VkImageView>(0x25)};
    RendererSwapchainGeneration generation{};
};

TEST_F(FrameContextFake, TheNinthCommandBufferIsRefused) {
    begin_with_image();
    for (std::uintptr_t i = 1; i <= 8; ++i)
        EXPECT_TRUE(frameContextAppendCommandBuffer(frame, fake_handle<VkCommandBuffer>(i)));
    // The list holds eight buffers. The refused ninth must change neither the count nor the last
    // entry, as the next two checks confirm.
    EXPECT_FALSE(frameContextAppendCommandBuffer(frame, fake_handle<VkCommandBuffer>(9)));
    EXPECT_EQ(frameContextCommandBufferCount(frame), 8U);
    EXPECT_EQ(frameContextCommandBuffers(frame)[7], fake_handle<VkCommandBuffer>(8));
    EXPECT_FALSE(frameContextAppendCommandBuffer(frame, VK_NULL_HANDLE));
}

TEST_F(FrameContextFake, RetainingTwiceRetainsOnceAndReleasesInReverseOrder) {
    begin_with_image();
    char a[] = "A";
    char b[] = "B";
    char c[] = "C";
    EXPECT_TRUE(frameContextRetainResource(frame, a, &retain, &release));
    // Retaining the same resource again with the same callbacks succeeds but adds no entry, so the
    // log has a single retain A.
    EXPECT_TRUE(frameContextRetainResource(frame, a, &retain, &release));
    // The same resource with a different release is refused, because one entry can be released by
    // one function.
    EXPECT_FALSE(frameContextRetainResource(frame, a, &retain, &release_other));
    EXPECT_TRUE(frameContextRetainResource(frame, b, &retain, &release));
    // These two entry points report the other way round from the bool functions: 0 is success and
    // 1 is refusal.
    EXPECT_EQ(retainFrameOwner(frame, c, &retain, &release), 0);
    EXPECT_EQ(dravFrameResourcesApiV1.retainFrameOwner(frame, nullptr, &retain, &release), 1);
    EXPECT_EQ(frameContextResourceCount(frame), 3U);
    // A command buffer is needed before the completion fence may be reset.
    ASSERT_TRUE(frameContextAppendCommandBuffer(frame, fake_handle<VkCommandBuffer>(1)));
    EXPECT_EQ(frameContextResetCompletionFence(frame), VK_SUCCESS);
    // Nothing may be retained once the fence is reset for submission.
    EXPECT_FALSE(frameContextRetainResource(frame, c, &retain, &release));
    ASSERT_TRUE(frameContextMarkSubmitted(frame));
    EXPECT_EQ(frameContextWaitForCompletion(frame, UINT64_MAX), VK_SUCCESS);
    // The completed wait releases what the frame held, last retained first, so C goes before B and
    // B before A.
    EXPECT_EQ(retain_log, (std::vector<std::string>{"retain A", "retain B", "retain C", "release C",
                                                    "release B", "release A"}));
    EXPECT_EQ(frameContextResourceCount(frame), 0U);
}

TEST_F(FrameContextFake, SequenceRules) {
    // Waiting with nothing submitted answers 0 at once.
    FakeSync::wait_result = VK_TIMEOUT;
    // The fake wait would time out here, so success shows that it was not consulted.
    EXPECT_EQ(frameContextWaitForCompletion(frame, 0), VK_SUCCESS);
    FakeSync::wait_result = VK_SUCCESS;
    // Out-of-range image, and nothing before begin.
    EXPECT_FALSE(frameContextSetAcquiredImage(frame, 0));
    ASSERT_TRUE(frameContextBegin(frame, &generation));
    EXPECT_FALSE(frameContextBegin(frame, &generation));
    // Index 3 equals the image count and is one past the last image. The refusal must leave the
    // frame without an image.
    EXPECT_FALSE(frameContextSetAcquiredImage(frame, 3));
    EXPECT_FALSE(frameContextHasAcquiredImage(frame));
    // The fence reset is the last step before submission, so it first demands an acquired image
    // and then, further down, a command buffer. A fence reset too early would have no submission
    // to signal it.
    EXPECT_EQ(frameContextResetCompletionFence(frame), VK_ERROR_INITIALIZATION_FAILED);
    ASSERT_TRUE(frameContextSetAcquiredImage(frame, 2));
    EXPECT_EQ(frameContextImageIndex(frame), 2U);
    EXPECT_FALSE(frameContextMarkSubmitted(frame));  // fence not reset
    EXPECT_EQ(frameContextResetCompletionFence(frame),
              VK_ERROR_INITIALIZATION_FAILED);  // no buffer
    ASSERT_TRUE(frameContextAppendCommandBuffer(frame, fake_handle<VkCommandBuffer>(1)));
    EXPECT_EQ(frameContextResetCompletionFence(frame), VK_SUCCESS);
    // Once the fence is reset the list of command buffers is closed, so what gets submitted is
    // what was checked.
    EXPECT_FALSE(frameContextAppendCommandBuffer(frame, fake_handle<VkCommandBuffer>(2)));
    ASSERT_TRUE(frameContextMarkSubmitted(frame));
    EXPECT_TRUE(frameContextHasPendingSubmission(frame));
    // Begin while submitted is refused, and so are the pool reset and a recreation.
    EXPECT_FALSE(frameContextBegin(frame, &generation));
    // The pool and the semaphores may still be in use on the GPU while a submission is pending, so
    // neither may be reset or replaced until a wait has succeeded.
    EXPECT_EQ(frameContextResetRecordingPool(frame), VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_FALSE(frameContextRecreateSynchronization(frame));
    // A failed wait changes nothing.
    FakeSync::wait_result = VK_TIMEOUT;
    EXPECT_EQ(frameContextWaitForCompletion(frame, 5), VK_TIMEOUT);
    // The timeout must leave the submission pending; treating it as finished would let the next
    // frame reuse resources still in flight.
    EXPECT_TRUE(frameContextHasPendingSubmission(frame));
    FakeSync::wait_result = VK_SUCCESS;
    EXPECT_EQ(frameContextWaitForCompletion(frame, UINT64_MAX), VK_SUCCESS);
    EXPECT_FALSE(frameContextHasPendingSubmission(frame));
    EXPECT_EQ(frameContextResetRecordingPool(frame), VK_SUCCESS);
    // The successful wait brings the frame back to a state where it may begin again, without a
    // separate reset of the frame itself.
    EXPECT_TRUE(frameContextBegin(frame, &generation));
}

// When the queue refuses a submission nothing will signal the fence, so a wait would not end.
// Cancelling must release resources and clear the command buffers by itself and leave the frame
// ready to begin.
TEST_F(FrameContextFake, CancellingAFailedSubmissionReleasesWithoutWaiting) {
    begin_with_image();
    char a[] = "A";
    ASSERT_TRUE(frameContextRetainResource(frame, a, &retain, &release));
    ASSERT_TRUE(frameContextAppendCommandBuffer(frame, fake_handle<VkCommandBuffer>(1)));
    ASSERT_EQ(frameContextResetCompletionFence(frame), VK_SUCCESS);
    ASSERT_TRUE(frameContextMarkSubmitted(frame));
    FakeSync::wait_result = VK_TIMEOUT;  // the wait must not be asked
    frameContextCancelFailedSubmission(frame);
    EXPECT_FALSE(frameContextHasPendingSubmission(frame));
    EXPECT_EQ(retain_log.back(), "release A");
    EXPECT_EQ(frameContextCommandBufferCount(frame), 0U);
    EXPECT_TRUE(frameContextBegin(frame, &generation));
}

TEST_F(FrameContextFake, RecreatingTheSynchronisationReplacesTheSet) {
    const VkSemaphore old_available = frameContextImageAvailableSemaphore(frame);
    // The counter also holds the destructions of earlier tests, so its value is noted here and the
    // check below looks for three more.
    const int destroyed = FakeSync::destroyed;
    begin_with_image();
    ASSERT_TRUE(frameContextRecreateSynchronization(frame));
    EXPECT_EQ(frameContextSynchronizationGeneration(frame), 2U);
    EXPECT_NE(frameContextImageAvailableSemaphore(frame), old_available);
    EXPECT_EQ(FakeSync::destroyed, destroyed + 3);
    // Recreation also drops the frame's link to its swapchain generation; zero means that none is
    // attached. The image acquired earlier is gone with it.
    EXPECT_EQ(frameContextSwapchainGeneration(frame), 0U);
    EXPECT_TRUE(frameContextBegin(frame, &generation));  // back to idle
}

// The fixture does not clear this log, so each test that uses it clears it first.
std::vector<std::string> deferred_log;
// Both arguments are joined so that the log shows what was released and in what order: A with 1
// gives A1.
void log_deferred(void* first, void* second) {
    deferred_log.push_back(std::string(static_cast<const char*>(first)) +
                           static_cast<const char*>(second));
}

// The frame must already have begun and hold an image. Afterwards its submission is pending until
// a wait succeeds, or the frame is cancelled or destroyed.
void submit_one(FrameContext* frame) {
    ASSERT_TRUE(frameContextAppendCommandBuffer(frame, fake_handle<VkCommandBuffer>(1)));
    ASSERT_EQ(frameContextResetCompletionFence(frame), VK_SUCCESS);
    ASSERT_TRUE(frameContextMarkSubmitted(frame));
}

TEST_F(FrameContextFake, ADeferredReleaseWaitsForThePendingSubmissionAndRunsOldestFirst) {
    deferred_log.clear();
    char a[] = "A";
    char b[] = "B";
    char one[] = "1";
    char two[] = "2";
    // Idle: at once.
    EXPECT_TRUE(frame_context_defer_release(frame, &log_deferred, a, one));
    EXPECT_EQ(deferred_log, std::vector<std::string>{"A1"});
    begin_with_image();
    submit_one(frame);
    EXPECT_TRUE(frame_context_defer_release(frame, &log_deferred, a, two));
    EXPECT_TRUE(frame_context_defer_release(frame, &log_deferred, b, one));
    // A null function is refused and must not be counted; the count below stays at two.
    EXPECT_FALSE(frame_context_defer_release(frame, nullptr, b, one));
    EXPECT_EQ(frame_context_deferred_release_count(frame), 2U);
    // Nothing runs while the submission is pending, nor when its wait fails.
    EXPECT_FALSE(frame_context_run_deferred_releases(frame));
    FakeSync::wait_result = VK_TIMEOUT;
    EXPECT_EQ(frameContextWaitForCompletion(frame, 5), VK_TIMEOUT);
    EXPECT_FALSE(frame_context_run_deferred_releases(frame));
    EXPECT_EQ(deferred_log.size(), 1U);
    // The completion wait alone leaves them for the caller to run after its read-back.
    FakeSync::wait_result = VK_SUCCESS;
    // A successful wait permits the releases but does not run them; the log keeps its single entry
    // until the explicit run two lines on.
    EXPECT_EQ(frameContextWaitForCompletion(frame, UINT64_MAX), VK_SUCCESS);
    EXPECT_EQ(deferred_log.size(), 1U);
    EXPECT_TRUE(frame_context_run_deferred_releases(frame));
    EXPECT_EQ(deferred_log, (std::vector<std::string>{"A1", "A2", "B1"}));
    EXPECT_EQ(frame_context_deferred_release_count(frame), 0U);
}

// The deferred lists are reused from frame to frame, so running them allocates nothing; a
// release that runs the frame's releases again leaves the rest of the run intact.
FrameContext* rerun_frame = nullptr;
// This release starts a second run from within the first. The inner run must neither repeat
// entries that have run nor disturb those still to come, and it reports success.
void log_and_run_again(void* first, void* second) {
    log_deferred(first, second);
    EXPECT_TRUE(frame_context_run_deferred_releases(rerun_frame));
}

TEST_F(FrameContextFake, DeferredReleaseListsKeepTheirStorageFromFrameToFrame) {
    deferred_log.clear();
    char a[] = "A";
    char one[] = "1";
    char two[] = "2";
    rerun_frame = frame;
    // Buffer addresses gathered over the rounds reveal whether the list was allocated anew.
    std::set<const FrameDeferredRelease*> storage;
    for (int round = 0; round < 4; ++round) {
        begin_with_image();
        submit_one(frame);
        // The third round uses the release that runs the list again, so the reuse of storage is
        // also tested after a nested run.
        ASSERT_TRUE(frame_context_defer_release(
            frame, round == 2 ? &log_and_run_again : &log_deferred, a, one));
        ASSERT_TRUE(frame_context_defer_release(frame, &log_deferred, a, two));
        // The address is taken while two releases are waiting, before the run can exchange or
        // empty the list.
        storage.insert(frame->deferred.data());
        EXPECT_GE(frame->deferred.capacity(), kFrameDeferredReleaseReserve) << round;
        ASSERT_EQ(frameContextWaitForCompletion(frame, UINT64_MAX), VK_SUCCESS);
        ASSERT_TRUE(frame_context_run_deferred_releases(frame));
        EXPECT_EQ(frame_context_deferred_release_count(frame), 0U) << round;
    }
    // Two addresses are allowed and a third is not: the four rounds may alternate between two
    // buffers but must not bring in new ones.
    EXPECT_LE(storage.size(), 2U);
    // Two entries per round, in the order they were deferred. The third pair is the nested one,
    // where A2 must still run exactly once after A1.
    EXPECT_EQ(deferred_log,
              (std::vector<std::string>{"A1", "A2", "A1", "A2", "A1", "A2", "A1", "A2"}));
    // The frame is destroyed after the test, so the global must not keep pointing at it.
    rerun_frame = nullptr;
}

// Every way out of a pending submission runs what was deferred during it.
TEST_F(FrameContextFake, BeginCancelAndDestroyRunWhatWasDeferred) {
    deferred_log.clear();
    char a[] = "A";
    char one[] = "1";
    char two[] = "2";
    char three[] = "3";
    begin_with_image();
    submit_one(frame);
    ASSERT_TRUE(frame_context_defer_release(frame, &log_deferred, a, one));
    // Cancelling gives up the submission, so its deferred releases run within this call.
    frameContextCancelFailedSubmission(frame);
    EXPECT_EQ(deferred_log, std::vector<std::string>{"A1"});

    begin_with_image();
    submit_one(frame);
    ASSERT_TRUE(frame_context_defer_release(frame, &log_deferred, a, two));
    // The wait leaves A2 queued, and this time there is no explicit run; it must have happened by
    // the end of the next begin.
    ASSERT_EQ(frameContextWaitForCompletion(frame, UINT64_MAX), VK_SUCCESS);
    ASSERT_EQ(frameContextResetRecordingPool(frame), VK_SUCCESS);
    begin_with_image();
    EXPECT_EQ(deferred_log, (std::vector<std::string>{"A1", "A2"}));

    submit_one(frame);
    ASSERT_TRUE(frame_context_defer_release(frame, &log_deferred, a, three));
    // Destruction meets a pending submission here. The fake wait succeeds, and the deferred
    // release must run before the frame is gone.
    frameContextDestroy(frame);
    frame = nullptr;
    EXPECT_EQ(deferred_log, (std::vector<std::string>{"A1", "A2", "A3"}));
}

// The services hand a release to their first frame context, or run it when there is none.
TEST_F(FrameContextFake, TheServicesDeferThroughTheirFirstFrameContext) {
    deferred_log.clear();
    char a[] = "A";
    char one[] = "1";
    char two[] = "2";
    // The first frame context registered itself with the services when the fixture created it. A
    // second one must not take its place, and destroying the second must not clear the entry.
    EXPECT_EQ(services.release_frame, frame);
    testing::internal::CaptureStdout();
    FrameContext* second = frameContextCreateWithOperations(&services, 1, &kFakeSync, false);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(services.release_frame, frame);
    frameContextDestroy(second);
    EXPECT_EQ(services.release_frame, frame);
    begin_with_image();
    submit_one(frame);
    renderer_device_services_defer_release(&services, &log_deferred, a, one);
    EXPECT_TRUE(deferred_log.empty());
    // Without services there is no frame to wait for, so this release runs at once. It overtakes
    // A1, which still waits for the pending submission, and the log therefore reads A2 before A1.
    renderer_device_services_defer_release(nullptr, &log_deferred, a, two);
    EXPECT_EQ(deferred_log, std::vector<std::string>{"A2"});
    frameContextDestroy(frame);
    frame = nullptr;
    // The services must forget a destroyed frame, or the next deferred release would go through a
    // dangling pointer.
    EXPECT_EQ(services.release_frame, nullptr);
    EXPECT_EQ(deferred_log, (std::vector<std::string>{"A2", "A1"}));
    // With no frame registered the release again runs immediately.
    renderer_device_services_defer_release(&services, &log_deferred, a, two);
    EXPECT_EQ(deferred_log.back(), "A2");
    EXPECT_EQ(deferred_log.size(), 3U);
}

// ---- GPU timer.

TEST(GpuFrameTimer, TicksKeepToTheValidBits) {
    // The start lies 10 ticks below the 36-bit wrap and the end 5 above it, so the difference cut
    // to 36 bits is 10 + 5 = 15. Plain 64-bit subtraction would give a huge number.
    const std::uint64_t start = (std::uint64_t{1} << 36) - 10;
    EXPECT_EQ(gpu_timestamp_ticks(start, 5, 36), 15U);
    EXPECT_EQ(gpu_timestamp_ticks(100, 250, 64), 150U);
    // A full 64-bit counter wraps by itself: one tick from all ones to zero, then four more. Its
    // mask needs care, since shifting a 64-bit one by 64 places is undefined.
    EXPECT_EQ(gpu_timestamp_ticks(~std::uint64_t{0}, 4, 64), 5U);
    EXPECT_STREQ(gpuFramePassName(0), "shadow");
    EXPECT_STREQ(gpuFramePassName(5), "sprite");
    EXPECT_STREQ(gpuFramePassName(6), "unknown");
    GpuFrameTimer empty{};
    GpuFrameTiming timing{};
    // A timer that was not initialised has no timing to give and must say so.
    EXPECT_FALSE(gpuFrameTimerReadTiming(&empty, &timing));
    testing::internal::CaptureStdout();
    // Initialising without a device returns 0 and prints the reason.
    EXPECT_EQ(gpuFrameTimerInitialize(&empty, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[gpu] timing=unavailable reason=device\n");
}

// A CPU device's timer times the passes of the first frame and of every fourth after it; another
// device's, of every frame. The pass mask starts empty each frame.
TEST(GpuFrameTimer, PassesAreTimedOneFrameInThePeriod) {
    struct Case {
        std::uint32_t period;
        const char* timed;  // frame by frame, 'x' where the passes are timed
    };
    // The first pattern shows a period of four, counted from the first frame. A period of zero
    // times all frames, like one, so it must not end up as a divisor.
    const Case cases[] = {{kGpuCpuPassPeriod, "x...x...x"}, {1, "xxxxxxxxx"}, {0, "xxxxxxxxx"}};
    for (const Case& c : cases) {
        GpuFrameTimer timer{};
        timer.pass_period = c.period;
        std::string seen;
        for (int frame = 0; frame < 9; ++frame) {
            // The mask is filled before each frame so that the check after begin shows a real
            // clearing, on untimed frames as well.
            timer.pass_mask = 0x3F;
            gpuFrameTimerBeginFrame(&timer);
            EXPECT_EQ(timer.pass_mask, 0U);
            seen += timer.passes_untimed != 0 ? '.' : 'x';
        }
        EXPECT_EQ(seen, c.timed) << "period " << c.period;
    }
}

// ---- Generations.

TEST(Generations, StageCommitAndAbandonRules) {
    GenerationState state{};
    // A new number has to lie above the committed one, and a fresh state has committed 0, so
    // staging 0 is refused.
    EXPECT_FALSE(generation_state_stage(&state, 0));
    EXPECT_TRUE(generation_state_stage(&state, 1));
    EXPECT_FALSE(generation_state_stage(&state, 2));  // one staged at a time
    // Just the staged number can be committed. Committing moves it over and leaves 0, which stands
    // for nothing staged.
    EXPECT_FALSE(generation_state_can_commit(&state, 2));
    EXPECT_TRUE(generation_state_commit(&state, 1));
    EXPECT_EQ(state.committed, 1U);
    EXPECT_EQ(state.staged, 0U);
    EXPECT_FALSE(generation_state_stage(&state, 1));  // not above the committed number
    // Numbers may skip, here from 1 to 3, as long as they rise.
    EXPECT_TRUE(generation_state_stage(&state, 3));
    EXPECT_FALSE(generation_state_abandon(&state, 2));
    EXPECT_TRUE(generation_state_abandon(&state, 3));
    // An abandoned generation is gone: committing it later is refused, and the committed number
    // stays at 1.
    EXPECT_FALSE(generation_state_commit(&state, 3));
}

TEST(Generations, MismatchedCandidatesNeverCommit) {
    // A primary pass with a pending candidate for generation 2; the passes' committed generation
    // is 1. No device: the candidates hold no resources.
    PrimaryPass primary{};
    // The pair is committed 1 and staged 0, the state after a first generation.
    primary.state = {1, 0};
    ASSERT_TRUE(generation_state_stage(&primary.state, 2));
    PrimaryPassCandidate candidate{};
    candidate.pass = &primary;
    candidate.generation = 2;
    primary.pending = &candidate;
    DisplayPass display{};
    display.state = {1, 0};
    DisplayPassCandidate display_candidate{};
    display_candidate.pass = &display;
    display_candidate.generation = 2;
    DisplayPassCandidate display_other{};
    display_other.pass = &display;
    display_other.generation = 3;
    PostProcessContext post{};
    PostProcessCandidate post_candidate{};
    post_candidate.context = &post;
    post_candidate.generation = 2;
    PostProcessCandidate post_other{};
    post_other.context = &post;
    post_other.generation = 3;
    TesseranCapture* slot = nullptr;
    // The address of the empty slot merely serves as a non-null capture pointer. No capture exists
    // behind it, so it must not be dereferenced, and a refusal has to come first.
    auto* capture = reinterpret_cast<TesseranCapture*>(&slot);
    struct Row {
        const char* what;
        PrimaryPassCandidate* primary;
        PostProcessContext* post;
        PostProcessCandidate* post_candidate;
        DisplayPassCandidate* display;
        TesseranCapture** slot;
        TesseranCapture* capture;
    };
    // The parts must agree on one generation number. The post-process context and its candidate
    // come as a pair, so either one without the other is refused.
    const Row refused[] = {
        {"a display candidate of another number", &candidate, nullptr, nullptr, &display_other,
         &slot, capture},
        {"a post candidate of another number", &candidate, &post, &post_other, &display_candidate,
         &slot, capture},
        {"a post context without its candidate", &candidate, &post, nullptr, &display_candidate,
         &slot, capture},
        {"a post candidate without its context", &candidate, nullptr, &post_candidate,
         &display_candidate, &slot, capture},
        {"no display candidate", &candidate, nullptr, nullptr, nullptr, &slot, capture},
        {"no capture", &candidate, nullptr, nullptr, &display_candidate, &slot, nullptr},
        {"no primary candidate", nullptr, nullptr, nullptr, &display_candidate, &slot, capture},
        {"no capture slot", &candidate, nullptr, nullptr, &display_candidate, nullptr, capture},
    };
    for (const Row& row : refused)
        EXPECT_EQ(
            createRendererGenerationTransaction(&primary, row.primary, row.post, row.post_candidate,
                                                &display, row.display, row.slot, row.capture),
            nullptr)
            << row.what;
    // Refused transactions must leave the passes as they were, still on generation 1.
    EXPECT_EQ(primary.state.committed, 1U);
    EXPECT_EQ(display.state.committed, 1U);
    // A candidate without resources can never commit.
    EXPECT_FALSE(primaryPassGenerationCandidateCanCommit(&primary, &candidate));
    EXPECT_FALSE(displayPassGenerationCandidateCanCommit(&display, &display_candidate));
    EXPECT_FALSE(postProcessGenerationCandidateCanCommit(&post, &post_candidate));
    EXPECT_EQ(primaryPassGeneration(&primary), 1U);
}

TEST(PostProcessPyramid, LevelsHalveButNeverBelowOne) {
    VkExtent2D levels[4]{};
    // The first level is already half the source: a height of 2 becomes 1 at once and has to stay
    // at 1, because a further halving would give 0 and an image cannot have zero height.
    post_process_bloom_level_extents({1920, 2}, 4, levels);
    const VkExtent2D thin[4] = {{960, 1}, {480, 1}, {240, 1}, {120, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(levels[i].width, thin[i].width) << i;
        EXPECT_EQ(levels[i].height, thin[i].height) << i;
    }
    // Odd sizes round down, so 3 halves to 1 and the remaining levels stay there.
    post_process_bloom_level_extents({3, 3}, 3, levels);
    EXPECT_EQ(levels[0].width, 1U);
    EXPECT_EQ(levels[2].height, 1U);
    // 8 x (960 x 540 + 480 x 270 + 240 x 135 + 120 x 67).
    EXPECT_EQ(post_process_bloom_target_bytes({1920, 1080}, 4), 5507520U);
    EXPECT_EQ(post_process_bloom_target_bytes({1920, 1080}, 1), 8U * 960 * 540);
    EXPECT_EQ(post_process_bloom_target_bytes({1920, 1080}, 0), 0U);
}

// ---- Present mode and image usage.

TEST(SwapchainPolicy, PresentModeChoice) {
    const VkPresentModeKHR lavapipe[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                         VK_PRESENT_MODE_FIFO_KHR,
                                         VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    // With the flag set immediate presentation wins, and without it mailbox does, although the
    // same modes are offered both times.
    EXPECT_EQ(choose_present_mode(lavapipe, 4, true), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(choose_present_mode(lavapipe, 4, false), VK_PRESENT_MODE_MAILBOX_KHR);
    const VkPresentModeKHR fifo_only[] = {VK_PRESENT_MODE_FIFO_RELAXED_KHR,
                                          VK_PRESENT_MODE_FIFO_KHR};
    // The list order does not decide: relaxed FIFO comes first here, yet plain FIFO is chosen.
    EXPECT_EQ(choose_present_mode(fifo_only, 2, true), VK_PRESENT_MODE_FIFO_KHR);
    const VkPresentModeKHR relaxed[] = {VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    // When none of the preferred modes is offered, the choice falls back to a mode from the list,
    // since a swapchain cannot be created with one the surface lacks.
    EXPECT_EQ(choose_present_mode(relaxed, 1, false), VK_PRESENT_MODE_FIFO_RELAXED_KHR);
    EXPECT_STREQ(present_mode_name(VK_PRESENT_MODE_FIFO_RELAXED_KHR), "fifo-relaxed");
    EXPECT_STREQ(present_mode_name(static_cast<VkPresentModeKHR>(7)), "other");
}

TEST(SwapchainPolicy, EverySwapchainAsksForTransferSourceWhereOffered) {
    SwapchainImageUsagePolicy policy{};
    // The arguments are the usages the surface supports, the text of the frame export setting and
    // the capture request.
    selectSwapchainImageUsagePolicy(&policy, VK_IMAGE_USAGE_TRANSFER_SRC_BIT, nullptr, true);
    EXPECT_EQ(policy.usage, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    EXPECT_EQ(policy.capture_requested, 1U);
    EXPECT_EQ(policy.frame_export_requested, 0U);
    // Both requests are recorded, but the surface offers no transfer source, so the usage stays at
    // colour attachment. Asking for an unsupported usage would make swapchain creation invalid.
    selectSwapchainImageUsagePolicy(&policy, 0, "1", true);
    EXPECT_EQ(policy.usage, static_cast<VkImageUsageFlags>(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT));
    EXPECT_EQ(policy.frame_export_requested, 1U);
    EXPECT_EQ(policy.transfer_source_enabled, 0U);
    // The text false counts as no export request. With neither kind of request the transfer bit is
    // left out even though the surface offers it.
    selectSwapchainImageUsagePolicy(&policy, VK_IMAGE_USAGE_TRANSFER_SRC_BIT, "false", false);
    EXPECT_EQ(policy.usage, static_cast<VkImageUsageFlags>(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT));
    EXPECT_EQ(policy.capture_requested, 0U);
    EXPECT_TRUE(userScreenshotTransferSourceSafe());
}

TEST(ApplicationContextRules, ShaderPaths) {
    drav_entry_abi::RawRenderCompositionV1 c{};
    // The copies write no terminator; the length fields say where a path ends. A copy is limited
    // to the size of the array, while the length is stored as given.
    const auto set = [](drav_entry_abi::RawShaderProgramV1& p, std::string_view v,
                        std::string_view f) {
        p.vertex_path_length = static_cast<std::uint32_t>(v.size());
        p.fragment_path_length = static_cast<std::uint32_t>(f.size());
        v.copy(p.vertex_path, sizeof p.vertex_path);
        f.copy(p.fragment_path, sizeof p.fragment_path);
    };
    set(c.shadow, "shaders/shadow.vert.spv", "");
    set(c.basic, "shaders/basic.vert.spv", "shaders/basic.frag.spv");
    set(c.post, "shaders/post.vert.spv", "shaders/post.frag.spv");
    set(c.sprite, "shaders/sprite.vert.spv", "shaders/sprite.frag.spv");
    char paths[kShaderPathCount][kShaderPathBufferBytes];
    ASSERT_TRUE(build_shader_paths(c, paths));
    EXPECT_STREQ(paths[kShadowVertex], "assets/shaders/shadow.vert.spv");
    // The shadow pass may go without a fragment shader, and its path is then empty, not the bare
    // assets prefix. An empty fragment path in the basic program makes the whole build fail below.
    EXPECT_STREQ(paths[kShadowFragment], "");
    EXPECT_STREQ(paths[kSpriteFragment], "assets/shaders/sprite.frag.spv");
    c.basic.fragment_path_length = 0;
    EXPECT_FALSE(build_shader_paths(c, paths));
    // The array still holds a good path, so this refusal rests on the length field alone; trusting
    // such a length could run past the buffers.
    c.basic.fragment_path_length = 241;
    EXPECT_FALSE(build_shader_paths(c, paths));
}

// ---- Window environment.

TEST(WindowSettings, SizesAndTitle) {
    struct Row {
        const char* text;
        int size;
    };
    // A number at the start is enough: leading blanks, a plus sign and trailing letters are
    // accepted. Zero, negative, unreadable or too large values give the fallback; 8192 still
    // passes and 9000 does not.
    const Row rows[] = {{nullptr, 1920}, {"", 1920},   {"0", 1920},      {"9000", 1920},
                        {"8192", 8192},  {"1", 1},     {"1280px", 1280}, {"  640", 640},
                        {"+800", 800},   {"-5", 1920}, {"px", 1920}};
    for (const Row& row : rows)
        EXPECT_EQ(window_size_from_text(row.text, 1920), row.size)
            << (row.text ? row.text : "null");

    // Two variables feed each size, and the second overrides the first when it is valid. For the
    // width 9000 is refused and 1024 stays; for the height 0 is refused and 600x gives 600.
    ScopedEnv base_width("TESSERAN_WINDOW_WIDTH", "1024");
    ScopedEnv width("DRAV_WINDOW_WIDTH", "9000");  // refused: the harness width stays
    ScopedEnv base_height("TESSERAN_WINDOW_HEIGHT", "0");
    ScopedEnv height("DRAV_WINDOW_HEIGHT", "600x");
    // An empty title counts as none. With no name from the caller either, the built-in Application
    // is used.
    ScopedEnv title("DRAV_WINDOW_TITLE", "");
    ScopedEnv hide("TESSERAN_HIDE_WINDOW", "1");
    ScopedEnv fullscreen("DRAV_FULLSCREEN", "1");
    WindowSettings settings = read_window_settings("");
    EXPECT_EQ(settings.width, 1024);
    EXPECT_EQ(settings.height, 600);
    EXPECT_STREQ(settings.title, "Application");
    EXPECT_TRUE(settings.hide);
    EXPECT_FALSE(settings.fullscreen);  // never with a hidden window
    EXPECT_STREQ(read_window_settings(nullptr).title, "Application");
    EXPECT_STREQ(read_window_settings("Dravmark").title, "Dravmark");
    // A title from the environment beats the name passed by the caller. This object sets the same
    // variable as the earlier one, and the later value is the one read.
    ScopedEnv named("DRAV_WINDOW_TITLE", "Forge");
    EXPECT_STREQ(read_window_settings("Dravmark").title, "Forge");
    // Fullscreen has been asked for since the start of the test; it takes effect now that the
    // window is no longer hidden.
    ScopedEnv shown("TESSERAN_HIDE_WINDOW", "false");
    EXPECT_TRUE(read_window_settings("").fullscreen);
    // The upper-case spelling must also switch the option off.
    ScopedEnv windowed("DRAV_FULLSCREEN", "FALSE");
    EXPECT_FALSE(read_window_settings("").fullscreen);
}

// ---- Software rasterizer threads.

TEST(SoftwareRasterThreads, OneACpuUpToTheLimit) {
    struct Row {
        std::uint32_t cpus;
        std::uint32_t threads;
    };
    // The count is held between 1 and 8: an unknown CPU count of 0 still gives one thread, and 9
    // or more give eight.
    const Row rows[] = {{0, 1}, {1, 1}, {2, 2}, {7, 7}, {8, 8}, {9, 8}, {15, 8}, {128, 8}};
    for (const Row& row : rows)
        EXPECT_EQ(software_raster_threads(row.cpus), row.threads) << row.cpus << " cpus";
}

// The launch's own count stands; without one the host names the count for the CPUs this process
// may run on, before any instance reads it.
TEST(SoftwareRasterThreads, NamedOnlyWhenTheLaunchNamesNone) {
    {
        ScopedEnv named("LP_NUM_THREADS", "3");
        // A result of 0 means that the host named nothing and left the variable alone.
        EXPECT_EQ(name_software_raster_threads(), 0U);
        EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "3");
    }
    {
        // A variable that is set but empty still counts as the launch's own choice, so it must
        // stay empty.
        ScopedEnv empty("LP_NUM_THREADS", "");
        EXPECT_EQ(name_software_raster_threads(), 0U);
        EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "");
    }
    // Allowed three CPUs (or fewer, where the machine has fewer), the host names that many.
    ScopedEnv unset("LP_NUM_THREADS", std::nullopt);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The current CPU set is read first, both to choose from and to restore afterwards. It may be
    // smaller than the machine, for instance in a container.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t three;
    CPU_ZERO(&three);
    int kept = 0;
    // The CPUs are picked from the allowed ones, not simply numbered 0 to 2, because the process
    // may not be permitted to run on those. With two allowed CPUs, kept ends at 2.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 3; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &three);
            ++kept;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof three, &three), 0);
    const std::uint32_t named = name_software_raster_threads();
    // Both results are taken before the old CPU set is put back, and the checks come after it, so
    // a failing check cannot leave the later tests confined to three CPUs.
    const char* text = std::getenv("LP_NUM_THREADS");
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(named, static_cast<std::uint32_t>(kept));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::to_string(kept));
}

// The context comes apart in this order: the explosion renderer and then the particle cache it
// draws with, the UI renderer, the passes and the device services, and the device's own objects
// last. The audio context is not among them: the host run owns it.
TEST(ApplicationTeardown, StepsRunInTheContextsTeardownOrder) {
    std::vector<std::string> names;
    for (const ApplicationTeardownStep& step : application_teardown_steps())
        names.emplace_back(step.name);
    // The match covers the exact order and number of steps, so a new teardown step has to be added
    // here in its place. Users come before what they use: the command pool and the swapchain go
    // before the device that made them.
    EXPECT_THAT(names, testing::ElementsAre("explosion effects renderer", "particle graphics cache",
                                            "ui renderer", "display pass", "primary pass",
                                            "environment lighting", "post-process context",
                                            "shadow pass", "renderer device services",
                                            "application sampler", "application command pool",
                                            "swapchain context", "device context"));
}

}  // namespace

}  // namespace host_renderer_unit_test

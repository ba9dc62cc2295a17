// Stepped buffer and image uploads on lavapipe: chunking, the row walk, the small levels sharing
// a submission, the refusals of each state and read-back of every byte.

#include "drav_test/alloc_counter.h"
#include "gpu/resident_uploads.h"
#include "renderer_gpu_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace drav_gpu_test;

// Drives stepped uploads on a real Vulkan device: begin reserves the destination and one staging
// chunk, each step either submits one bounded copy or polls the copy in flight, and finish hands
// the result to the caller. Cancel and destroy are the other way out, and destroy is refused while
// a copy is still pending. The step loop is shared through small callables, so buffers and images
// pass the same check that copies never overlap. Tests read the contents back or compare the size
// of each submission, and the count of live allocations must return to zero once everything is
// released.
constexpr VkDeviceSize kUnlimited = ~VkDeviceSize{0};

struct Submission {
    std::uint64_t offset;
    std::uint64_t bytes;
};

// Steps until a step answers 0; records every submission and checks that each one was collected
// (completed bytes caught up) before the next was made.
template <class Upload, class Step>
std::vector<Submission> run_steps(Upload& upload, std::uint64_t allowance, Step step) {
    std::vector<Submission> submissions;
    // Reserved up front so that recording a submission does not allocate; the allocation test
    // counts exactly this one block.
    submissions.reserve(4096);
    bool collected = true;
    // A bound instead of an endless loop: with a 200 microsecond sleep on each waiting step, a
    // copy that never completes fails the test after 40 seconds or more.
    for (int i = 0; i < 200000; ++i) {
        // Taken before the step, because a submission moves submittedBytes on; this is where the
        // copy about to be made starts.
        const std::uint64_t offset = upload.submittedBytes;
        // The step must overwrite this on every call. A value left at 99 would be recorded as a
        // submission that never happened.
        std::uint64_t bytes = 99;
        const VkResult result = step(upload, allowance, &bytes);
        if (bytes != 0) {
            EXPECT_TRUE(collected) << "a submission before the previous one was collected";
            submissions.push_back({offset, bytes});
            collected = false;
        } else if (upload.pending.fence == VK_NULL_HANDLE) {
            // Only a step that submits nothing and leaves no fence counts as the collection. A
            // step that collected one copy and submitted the next in the same call would therefore
            // fail the check above.
            collected = true;
        }
        if (result == VK_SUCCESS) return submissions;
        if (result != VK_NOT_READY) {
            ADD_FAILURE() << "step answered " << result;
            return submissions;
        }
        // Sleeps only when the step found a copy still in flight; after a submission or a
        // collection the next step follows at once.
        if (bytes == 0 && upload.pending.fence != VK_NULL_HANDLE)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ADD_FAILURE() << "the upload never finished";
    return submissions;
}

// Adapts the buffer step to run_steps. It holds references only, so the source must outlive the
// run, and it passes the start of the source every time, leaving the upload's own progress to pick
// the bytes.
struct BufferSteps {
    Gpu& gpu;
    const std::vector<std::uint8_t>& source;
    VkResult operator()(ResidentBufferUpload& upload, std::uint64_t allowance,
                        std::uint64_t* bytes) const {
        return stepBufferUpload(gpu.context, gpu.pool, &upload, source.data(), allowance, bytes);
    }
};

struct ImageSteps {
    Gpu& gpu;
    const std::vector<std::uint8_t>& source;
    VkResult operator()(ResidentImageUpload& upload, std::uint64_t allowance,
                        std::uint64_t* bytes) const {
        return stepImageUpload(gpu.context, gpu.pool, &upload, source.data(), allowance, bytes);
    }
};

bool validation_layer_loaded() {
    // Only asks whether the variable is set, so any value counts, even one that names some other
    // layer.
    return std::getenv("VK_INSTANCE_LAYERS") != nullptr;
}

TEST(BufferUploads, RefusesOddSizesAndTinyChunks) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    ResidentBufferUpload upload{};
    // Refused in turn: 10 bytes is not a multiple of 4, a 3-byte chunk cannot hold one 4-byte
    // unit, and a size of 0 leaves nothing to upload.
    EXPECT_FALSE(beginBufferUpload(gpu.context, 10, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 256,
                                   kUnlimited, kUnlimited, &upload));
    EXPECT_FALSE(beginBufferUpload(gpu.context, 1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 3,
                                   kUnlimited, kUnlimited, &upload));
    EXPECT_FALSE(beginBufferUpload(gpu.context, 0, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 256,
                                   kUnlimited, kUnlimited, &upload));
    // A destination budget below the total undoes the staging side too.
    EXPECT_FALSE(beginBufferUpload(gpu.context, 1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 256, 999,
                                   kUnlimited, &upload));
    // The last budget covers staging: one chunk needs 256 bytes and only 255 are allowed.
    EXPECT_FALSE(beginBufferUpload(gpu.context, 1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 256,
                                   kUnlimited, 255, &upload));
    EXPECT_EQ(upload.destination.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

TEST(BufferUploads, ChunksArriveInOrderAndReadBack) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    const auto source = pattern(1000, 31);
    ResidentBufferUpload upload{};
    ASSERT_TRUE(beginBufferUpload(
        gpu.context, 1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        256, kUnlimited, kUnlimited, &upload));
    EXPECT_EQ(upload.chunkBytes, 256U);
    EXPECT_EQ(upload.destinationBytes, 1000U);
    // Staging is one chunk, not the whole 1000 bytes. Each chunk is written over the last, which
    // is why a copy must be collected before the next one is made.
    EXPECT_EQ(upload.stagingBytes, 256U);
    const auto submissions = run_steps(upload, 4096, BufferSteps{gpu, source});
    ASSERT_EQ(submissions.size(), 4U);
    // The allowance of 4096 is larger than the chunk, so the chunk decides: three full ones reach
    // 768 and the last carries the remaining 232.
    const Submission expected[4] = {{0, 256}, {256, 256}, {512, 256}, {768, 232}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(submissions[i].offset, expected[i].offset) << i;
        EXPECT_EQ(submissions[i].bytes, expected[i].bytes) << i;
    }
    // A finished upload keeps answering 0.
    std::uint64_t bytes = 5;
    EXPECT_EQ(stepBufferUpload(gpu.context, gpu.pool, &upload, source.data(), 256, &bytes),
              VK_SUCCESS);
    EXPECT_EQ(bytes, 0U);

    BufferAllocation out{};
    std::uint64_t out_bytes = 0;
    // Finish moves the destination buffer into out and releases staging, so the ledger below holds
    // a single entry and the caller must destroy the buffer.
    ASSERT_TRUE(finishBufferUpload(gpu.context, &upload, &out, &out_bytes));
    EXPECT_EQ(out_bytes, 1000U);
    EXPECT_EQ(upload.staging.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(upload.mapped, nullptr);
    MemoryLedgerEntry entry{};
    ASSERT_EQ(copyLiveVulkanMemoryAllocations(&entry, 1), 1U);
    EXPECT_STREQ(entry.owner, "resident-buffer-upload");
    EXPECT_EQ(gpu.read_buffer(out.buffer, 1000), source);
    destroyBufferMemory(gpu.context, &out);
}

TEST(BufferUploads, TheAllowanceBoundsEachSubmissionAndNoStepAllocates) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    const auto source = pattern(1000, 33);
    ResidentBufferUpload upload{};
    ASSERT_TRUE(beginBufferUpload(gpu.context, 1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 256,
                                  kUnlimited, kUnlimited, &upload));
    std::uint64_t bytes = 9;
    // An allowance of 3 is below the 4-byte unit, so the step makes no submission and asks to be
    // called again; it is not an error, and the upload goes on normally afterwards.
    EXPECT_EQ(stepBufferUpload(gpu.context, gpu.pool, &upload, source.data(), 3, &bytes),
              VK_NOT_READY);
    EXPECT_EQ(bytes, 0U);
    EXPECT_EQ(upload.pending.fence, VK_NULL_HANDLE);
    std::size_t allocations = 0;
    std::vector<Submission> submissions;
    {
        // The counter lives in its own scope around the run alone, and the count is read before it
        // ends, so setup and later checks stay out of it.
        drav_test::CountAllocations count;
        submissions = run_steps(upload, 100, BufferSteps{gpu, source});
        allocations = count.count();
    }
    // The validation layer keeps its own books on the heap; the steps themselves do not.
    if (!validation_layer_loaded()) {
        EXPECT_EQ(allocations, 1U) << "only the submission list";
    }
    // Here the allowance of 100 is below the 256-byte chunk and decides the size: 1000 / 100 = 10
    // equal submissions.
    ASSERT_EQ(submissions.size(), 10U);
    for (std::size_t i = 0; i < submissions.size(); ++i)
        EXPECT_EQ(submissions[i].bytes, 100U) << i;
    // Destroying a complete upload that was never finished releases the destination as well as
    // staging.
    EXPECT_TRUE(destroyBufferUpload(gpu.context, &upload));
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

TEST(BufferUploads, CancelAndDestroyFollowTheCopyInFlight) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    const auto source = pattern(512, 35);
    ResidentBufferUpload upload{};
    ASSERT_TRUE(beginBufferUpload(gpu.context, 512, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 256,
                                  kUnlimited, kUnlimited, &upload));
    std::uint64_t bytes = 0;
    ASSERT_EQ(stepBufferUpload(gpu.context, gpu.pool, &upload, source.data(), 256, &bytes),
              VK_NOT_READY);
    ASSERT_EQ(bytes, 256U);
    // The first copy has not been collected yet, so its buffers may still be in use by the device.
    // Destroy refuses and leaves the upload as it is, to be cancelled first.
    EXPECT_FALSE(destroyBufferUpload(gpu.context, &upload));
    VkResult cancelled = VK_NOT_READY;
    for (int i = 0; i < 5000 && cancelled == VK_NOT_READY; ++i) {
        // Cancel does not wait: it answers VK_NOT_READY while the copy is in flight, so the caller
        // polls it, here for about 5 seconds at least before giving up.
        cancelled = cancelBufferUpload(gpu.context, gpu.pool, &upload);
        if (cancelled == VK_NOT_READY) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(cancelled, VK_SUCCESS);
    // The copy that was in flight is collected and counted, while the second half of the 512 bytes
    // is never submitted.
    EXPECT_EQ(upload.completedBytes, 256U);
    // A cancelled upload cannot be resumed; further steps answer an error instead of VK_NOT_READY,
    // so a step loop ends.
    EXPECT_EQ(stepBufferUpload(gpu.context, gpu.pool, &upload, source.data(), 256, &bytes),
              VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_TRUE(destroyBufferUpload(gpu.context, &upload));
    EXPECT_EQ(upload.destination.buffer, VK_NULL_HANDLE);

    // Finish after cancel is refused even with every byte in.
    ASSERT_TRUE(beginBufferUpload(gpu.context, 512, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 512,
                                  kUnlimited, kUnlimited, &upload));
    run_steps(upload, 512, BufferSteps{gpu, source});
    EXPECT_EQ(upload.completedBytes, 512U);
    EXPECT_EQ(cancelBufferUpload(gpu.context, gpu.pool, &upload), VK_SUCCESS);
    BufferAllocation out{};
    std::uint64_t out_bytes = 0;
    EXPECT_FALSE(finishBufferUpload(gpu.context, &upload, &out, &out_bytes));
    // The refused finish hands nothing over, so the upload still owns the buffer and destroy must
    // release it.
    EXPECT_EQ(out.buffer, VK_NULL_HANDLE);
    EXPECT_TRUE(destroyBufferUpload(gpu.context, &upload));
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

TEST(ImageUploads, TheTotalMustMatchTheChain) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    ResidentImageUpload upload{};
    // A 4 x 4 chain of 3 levels is 64 + 16 + 4 = 84 bytes, so 80 is refused.
    EXPECT_FALSE(beginImageUpload(gpu.context, 4, 4, 3, VK_FORMAT_R8G8B8A8_UNORM, 80, 1024,
                                  kUnlimited, kUnlimited, &upload));
    // 2 x 2 has only two levels. The total of 24 is what repeating the 1 x 1 level would give (16
    // + 4 + 4), and it is refused all the same.
    EXPECT_FALSE(beginImageUpload(gpu.context, 2, 2, 3, VK_FORMAT_R8G8B8A8_UNORM, 24, 1024,
                                  kUnlimited, kUnlimited, &upload));
    // The total is right here, but a 3-byte chunk cannot hold a single 4-byte texel.
    EXPECT_FALSE(beginImageUpload(gpu.context, 4, 4, 3, VK_FORMAT_R8G8B8A8_UNORM, 84, 3, kUnlimited,
                                  kUnlimited, &upload));
    EXPECT_FALSE(beginImageUpload(gpu.context, 4, 4, 3, VK_FORMAT_R8G8_UNORM, 84, 1024, kUnlimited,
                                  kUnlimited, &upload));
    EXPECT_EQ(telemetry().liveAllocations, 0U);
    ASSERT_TRUE(beginImageUpload(gpu.context, 4, 4, 3, VK_FORMAT_R8G8B8A8_SRGB, 84, 1023,
                                 kUnlimited, kUnlimited, &upload));
    // The chunk is rounded down to whole texels: 1023 / 4 = 255 texels, or 1020 bytes.
    EXPECT_EQ(upload.chunkBytes, 1020U);
    EXPECT_EQ(resident_upload_texel_bytes(VK_FORMAT_R16G16B16A16_SFLOAT), 8U);
    EXPECT_TRUE(destroyImageUpload(gpu.context, &upload));
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

TEST(ImageUploads, RowPiecesThenWholeRows) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    // A 16-wide level with 40-byte allowances: texels 0-9, then 10-15, then row 1 from column 0.
    const auto narrow = pattern(16 * 2 * 4, 41);
    ResidentImageUpload upload{};
    ASSERT_TRUE(beginImageUpload(gpu.context, 16, 2, 1, VK_FORMAT_R8G8B8A8_UNORM, 128, 4096,
                                 kUnlimited, kUnlimited, &upload));
    struct Position {
        std::uint32_t column;
        std::uint32_t row;
        std::uint64_t bytes;
    };
    // This loop is written out instead of using run_steps because it has to record the column and
    // row where each copy starts.
    std::vector<Position> positions;
    ImageSteps step{gpu, narrow};
    for (int i = 0; i < 20000 && upload.complete == 0; ++i) {
        // Read before the step, since a submission moves the position on.
        const Position before{upload.column, upload.row, 0};
        std::uint64_t bytes = 0;
        const VkResult result = step(upload, 40, &bytes);
        ASSERT_TRUE(result == VK_SUCCESS || result == VK_NOT_READY) << result;
        if (bytes != 0) positions.push_back({before.column, before.row, bytes});
        if (bytes == 0 && upload.pending.fence != VK_NULL_HANDLE)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(positions.size(), 4U);
    // A row is 64 bytes. After the 24-byte rest of row 0 the allowance still has 16 bytes left,
    // yet row 1 waits for the next submission: a piece that starts inside a row ends with that
    // row.
    const Position expected[4] = {{0, 0, 40}, {10, 0, 24}, {0, 1, 40}, {10, 1, 24}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(positions[i].column, expected[i].column) << i;
        EXPECT_EQ(positions[i].row, expected[i].row) << i;
        EXPECT_EQ(positions[i].bytes, expected[i].bytes) << i;
    }
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint64_t image_bytes = 0;
    ASSERT_TRUE(finishImageUpload(gpu.context, &upload, &image, &memory, &image_bytes));
    // At least, not exactly: the memory an image needs may be larger than its texels because of
    // the device's alignment and layout.
    EXPECT_GE(image_bytes, 128U);
    EXPECT_EQ(gpu.read_levels(image, 16, 2, 1, 4), narrow);
    vkDestroyImage(gpu.device(), image, nullptr);
    releaseVulkanMemory(gpu.device(), &memory);

    // 16 x 16 with 800-byte allowances: 12 rows, then 4.
    const auto square = pattern(16 * 16 * 4, 43);
    ASSERT_TRUE(beginImageUpload(gpu.context, 16, 16, 1, VK_FORMAT_R8G8B8A8_UNORM, 1024, 4096,
                                 kUnlimited, kUnlimited, &upload));
    const auto submissions = run_steps(upload, 800, ImageSteps{gpu, square});
    // 800 bytes hold 12 rows of 64 and half of another. Starting at column 0, the step takes whole
    // rows only, so it submits 768 bytes and leaves the last 32 of the allowance unused.
    ASSERT_EQ(submissions.size(), 2U);
    EXPECT_EQ(submissions[0].bytes, 768U);
    EXPECT_EQ(submissions[1].bytes, 256U);
    EXPECT_TRUE(destroyImageUpload(gpu.context, &upload));
}

// Every level of a stepped chain reads back equal; the sampled finish refuses a filled view slot.
void check_chain(Gpu& gpu, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                 VkFormat format, std::uint32_t seed) {
    const std::uint32_t texel = resident_upload_texel_bytes(format);
    MipChainLayout layout{};
    ASSERT_TRUE(compute_mip_chain_layout(width, height, levels, texel, &layout));
    auto source = pattern(layout.total_bytes, seed);
    if (format == VK_FORMAT_R16G16B16A16_SFLOAT) {
        // Finite halves only, so that the bytes survive whatever the device does with them.
        for (std::size_t i = 1; i < source.size(); i += 2)
            source[i] &= 0x3B;
    }
    ResidentImageUpload upload{};
    ASSERT_TRUE(beginImageUpload(gpu.context, width, height, levels, format, layout.total_bytes,
                                 1024, kUnlimited, kUnlimited, &upload));
    const auto submissions = run_steps(upload, 1024, ImageSteps{gpu, source});
    std::uint64_t sum = 0;
    for (const Submission& s : submissions) {
        EXPECT_LE(s.bytes, 1024U);
        sum += s.bytes;
    }
    // With the bound on each copy this shows that the steps cover the chain's byte count exactly,
    // with nothing sent twice or left out of the total.
    EXPECT_EQ(sum, layout.total_bytes);
    ASSERT_EQ(upload.complete, 1);

    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Any value other than null will do; it stands for a view the caller already holds, which
    // finish must not overwrite.
    VkImageView view = reinterpret_cast<VkImageView>(std::uintptr_t{3});
    std::uint64_t image_bytes = 0;
    EXPECT_FALSE(
        finishSampledImageUpload(gpu.context, &upload, &image, &memory, &view, &image_bytes));
    EXPECT_EQ(image, VK_NULL_HANDLE);
    // The refusal leaves the image with the upload, so the same finish can be tried again once the
    // slot is empty.
    EXPECT_NE(upload.image, VK_NULL_HANDLE);
    view = VK_NULL_HANDLE;
    ASSERT_TRUE(
        finishSampledImageUpload(gpu.context, &upload, &image, &memory, &view, &image_bytes));
    EXPECT_NE(view, VK_NULL_HANDLE);
    EXPECT_EQ(upload.image, VK_NULL_HANDLE);
    EXPECT_EQ(gpu.read_levels(image, width, height, levels, texel), source);
    // The caller owns all three now. The view goes before its image, and the image before the
    // memory bound to it.
    vkDestroyImageView(gpu.device(), view, nullptr);
    vkDestroyImage(gpu.device(), image, nullptr);
    releaseVulkanMemory(gpu.device(), &memory);
}

// A submission that finishes a level goes on with the next level while the chunk and the
// allowance have room: a 16 x 16 chain of five levels (1,024 + 256 + 64 + 16 + 4 bytes) is one
// submission in 4,096-byte steps, and two in 1,100-byte steps (level 0 and two rows of level 1,
// then the rest of level 1 and levels 2 to 4), instead of a submission or more a level.
TEST(ImageUploads, TheSmallLevelsOfAChainShareASubmission) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    MipChainLayout layout{};
    ASSERT_TRUE(compute_mip_chain_layout(16, 16, 5, 4, &layout));
    ASSERT_EQ(layout.total_bytes, 1364U);
    const auto source = pattern(layout.total_bytes, 57);
    struct Case {
        std::uint64_t allowance;
        std::vector<std::uint64_t> bytes;
    };
    // With 1100 bytes, level 0 takes 1024 and leaves 76, room for two 32-byte rows of level 1,
    // hence 1088. The rest is 192 + 64 + 16 + 4 = 276.
    for (const Case& c : {Case{4096, {1364}}, Case{1100, {1088, 276}}}) {
        SCOPED_TRACE(c.allowance);
        ResidentImageUpload upload{};
        ASSERT_TRUE(beginImageUpload(gpu.context, 16, 16, 5, VK_FORMAT_R8G8B8A8_UNORM,
                                     layout.total_bytes, 4096, kUnlimited, kUnlimited, &upload));
        const auto submissions = run_steps(upload, c.allowance, ImageSteps{gpu, source});
        // Must stop the test on a mismatch, because the loop below indexes the expected list by
        // submission.
        ASSERT_EQ(submissions.size(), c.bytes.size());
        for (std::size_t i = 0; i < submissions.size(); ++i)
            EXPECT_EQ(submissions[i].bytes, c.bytes[i]) << i;
        ASSERT_EQ(upload.complete, 1);
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::uint64_t image_bytes = 0;
        ASSERT_TRUE(finishImageUpload(gpu.context, &upload, &image, &memory, &image_bytes));
        EXPECT_EQ(gpu.read_levels(image, 16, 16, 5, 4), source);
        vkDestroyImage(gpu.device(), image, nullptr);
        releaseVulkanMemory(gpu.device(), &memory);
    }
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

TEST(ImageUploads, HalfFloatChainsReadBackOnEveryLevel) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    // Odd sizes at 8 bytes a texel: 5 x 3, 2 x 1 and 1 x 1 make 120 + 16 + 8 = 144 bytes.
    check_chain(gpu, 5, 3, 3, VK_FORMAT_R16G16B16A16_SFLOAT, 51);
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

TEST(ImageUploads, ALargeChainInOneKibiByteSteps) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    // A row of level 0 is 300 x 4 = 1200 bytes, more than the 1024-byte chunk, so no row of that
    // level fits in one submission, while the smallest levels are only a few bytes each.
    check_chain(gpu, 300, 200, 9, VK_FORMAT_R8G8B8A8_UNORM, 53);
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

TEST(ImageUploads, CancelCollectsTheCopyThenDestroyReleasesAll) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    const auto source = pattern(64 * 64 * 4, 55);
    ResidentImageUpload upload{};
    ASSERT_TRUE(beginImageUpload(gpu.context, 64, 64, 1, VK_FORMAT_R8G8B8A8_UNORM, 64 * 64 * 4,
                                 1024, kUnlimited, kUnlimited, &upload));
    std::uint64_t bytes = 0;
    ASSERT_EQ(stepImageUpload(gpu.context, gpu.pool, &upload, source.data(), 1024, &bytes),
              VK_NOT_READY);
    // A row is 256 bytes, so this first copy is four of the 64 rows and the upload is far from
    // complete when it is cancelled.
    EXPECT_EQ(bytes, 1024U);
    // As with buffers, destroy is refused until the pending copy has been collected, here by
    // polling cancel.
    EXPECT_FALSE(destroyImageUpload(gpu.context, &upload));
    VkResult cancelled = VK_NOT_READY;
    for (int i = 0; i < 5000 && cancelled == VK_NOT_READY; ++i) {
        cancelled = cancelImageUpload(gpu.context, gpu.pool, &upload);
        if (cancelled == VK_NOT_READY) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(cancelled, VK_SUCCESS);
    EXPECT_EQ(stepImageUpload(gpu.context, gpu.pool, &upload, source.data(), 1024, &bytes),
              VK_ERROR_INITIALIZATION_FAILED);
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint64_t image_bytes = 0;
    // Finish is refused on the cancelled upload, so the image stays with it and the destroy below
    // is what releases the memory.
    EXPECT_FALSE(finishImageUpload(gpu.context, &upload, &image, &memory, &image_bytes));
    EXPECT_TRUE(destroyImageUpload(gpu.context, &upload));
    EXPECT_EQ(telemetry().liveAllocations, 0U);
}

}  // namespace

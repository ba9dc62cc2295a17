// Model promotion over scripted uploads: begin's refusals, texture-slot sharing, the phases and
// their bounded steps (each going on until a copy is in flight), the status mapping, cancel and
// destroy with retirement, resident bytes, and the device's references.
#include "renderer/model_promotion.h"
#include "gpu/device.h"
#include "renderer/frame_context.h"
#include "renderer/renderer_context.h"
#include "renderer/renderresources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace drav_native {
namespace model_promotion_test {

namespace {

using drav_entry_abi::RawModelPromotionTableV1;

// Makes a handle with a chosen value that can be stored and compared. No object lies behind it, so
// it must not be dereferenced.
template <class T>
T* fake(std::uintptr_t value) {
    return reinterpret_cast<T*>(value);
}

// The scripted renderer: one copy in flight at a time, collected by the following step.
struct Script {
    // The names of the operations in the order they ran. Copy steps add no name, so a test that
    // compares this list sees begins, finishes, binds and clean-up but not polling.
    std::vector<std::string> calls;
    std::uint64_t maxStepBytes = 0;
    // Counts submitted copies, not calls: a poll or a collecting call leaves it unchanged.
    std::uint64_t stepsWithBytes = 0;
    bool failBufferBegin = false;
    std::int32_t stepResult = 1;  // what a failing step answers when `failStep` is set
    bool failStep = false;
    // The sum of the sizes reported by the finish operations, which are larger than the copied
    // contents. It is the figure resident_bytes has to match.
    std::uint64_t finishedBytes = 0;
    std::uint32_t busyPolls = 0;  // polls that find the copy in flight still running
    std::int32_t bindResult = 0;
    // When false, the bind callback leaves its output untouched, which allows a result of 0
    // without a set.
    bool bindSet = true;
    // Points at the device data handed to the latest bind. The promotion owns it, so read it
    // before that promotion is destroyed.
    const ModelDeviceData* bound = nullptr;
    std::uint32_t releasedOwner = 0;
    std::uint32_t retainedOwner = 0;
    std::uint32_t imagesBegun = 0;
    std::uint32_t buffersBegun = 0;
    std::vector<std::uint32_t> formats;
    // Rises with each handle given out, so no two are equal and none is null.
    std::uintptr_t nextHandle = 0x1000;
};
// The operations and the owner callbacks find the script through this global. SetUp points it at
// the test's own script and TearDown clears it, so kFake works only inside the fixture.
Script* g = nullptr;

// Plays one call of a buffer or image copy: 0 means all bytes have arrived, 1 means more calls are
// needed, and a negative result is a failure. With 256 bytes and room for all of them, the first
// call submits 256 and answers 1, and the second collects the copy and answers 0.
std::int32_t step_copy(std::uint64_t total, std::uint64_t chunk, std::uint64_t* submitted,
                       PendingTransfer* pending, std::uint64_t allowance, std::uint64_t* out) {
    *out = 0;
    // Fails before touching the transfer, so a copy already in flight remains pending and is still
    // there to be retired on destroy.
    if (g->failStep) return g->stepResult;
    // A copy in flight is dealt with before anything new is submitted. The call that collects it
    // submits nothing itself, even when bytes remain, so a caller that wants to go on within the
    // same step must call again.
    if (pending->fence != nullptr) {
        if (g->busyPolls > 0) {
            --g->busyPolls;
            return 1;
        }
        *pending = PendingTransfer{};
        return *submitted == total ? 0 : 1;
    }
    if (*submitted == total) return 0;
    // Less than 4 bytes of allowance is no error: nothing moves, and the answer stays 1.
    if (allowance < 4) return 1;
    // The smallest of the three limits wins. An upload of 2400 bytes with a chunk of 1024 and an
    // allowance of 700 goes out as 700, 700, 700 and 300.
    const std::uint64_t n = std::min({allowance, chunk, total - *submitted});
    *submitted += n;
    *out = n;
    // A non-null fence is what marks a copy as being in flight, here and in the cancel and retire
    // operations.
    pending->fence = fake<VkFence_T>(0xF0);
    pending->commandBuffer = fake<VkCommandBuffer_T>(0xC0);
    g->maxStepBytes = std::max(g->maxStepBytes, n);
    ++g->stepsWithBytes;
    return 1;
}

// The entries are positional and have to follow the order of the members of ModelUploadOperations:
// five for buffers, five for images, then retiring a copy and destroying buffers and images.
const ModelUploadOperations kFake{
    [](VulkanDeviceContext*, std::uint64_t total, std::uint32_t, std::uint64_t chunk,
       std::uint64_t budget, std::uint64_t staging, ResidentBufferUpload* u) {
        g->calls.push_back("beginBuffer");
        // Staging has to hold one chunk, or the whole upload if that is smaller. 24 bytes of
        // indices with a chunk of 4096 therefore need only 24 bytes of staging.
        if (g->failBufferBegin || total > budget || std::min(chunk, total) > staging) return false;
        ++g->buffersBegun;
        *u = ResidentBufferUpload{};
        u->totalBytes = total;
        u->chunkBytes = chunk;
        return true;
    },
    [](VulkanDeviceContext*, VkCommandPool, ResidentBufferUpload* u, const void*,
       std::uint64_t allowance, std::uint64_t* out) {
        return step_copy(u->totalBytes, u->chunkBytes, &u->submittedBytes, &u->pending, allowance,
                         out);
    },
    [](VulkanDeviceContext*, ResidentBufferUpload* u, BufferAllocation* out, std::uint64_t* bytes) {
        // Reports 16 bytes more than were copied, as an allocation may be larger than its
        // contents. 256 bytes of vertices count as 272, so a test can tell allocated bytes from
        // copied ones.
        g->calls.push_back("finishBuffer");
        out->buffer = fake<VkBuffer_T>(g->nextHandle++);
        out->memory = fake<VkDeviceMemory_T>(g->nextHandle++);
        *bytes = u->totalBytes + 16;
        g->finishedBytes += *bytes;
        *u = ResidentBufferUpload{};
        return true;
    },
    [](VulkanDeviceContext*, VkCommandPool, ResidentBufferUpload* u) -> std::int32_t {
        g->calls.push_back("cancelBuffer");
        // Answers 1 while a copy is in flight and leaves the transfer in place, so it is still
        // there for the retirement on destroy.
        return u->pending.fence != nullptr ? 1 : 0;
    },
    [](VulkanDeviceContext*, ResidentBufferUpload*) {
        g->calls.push_back("destroyBufferUpload");
        return true;
    },
    [](VulkanDeviceContext*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t format,
       std::uint64_t total, std::uint64_t chunk, std::uint64_t budget, std::uint64_t,
       ResidentImageUpload* u) {
        g->calls.push_back("beginImage");
        // Checks only the budget. The staging size is ignored for images, unlike for buffers
        // above.
        if (total > budget) return false;
        ++g->imagesBegun;
        g->formats.push_back(format);
        *u = ResidentImageUpload{};
        u->totalBytes = total;
        u->chunkBytes = chunk;
        return true;
    },
    [](VulkanDeviceContext*, VkCommandPool, ResidentImageUpload* u, const void*,
       std::uint64_t allowance, std::uint64_t* out) {
        return step_copy(u->totalBytes, u->chunkBytes, &u->submittedBytes, &u->pending, allowance,
                         out);
    },
    [](VulkanDeviceContext*, ResidentImageUpload* u, VkImage* image, VkDeviceMemory* memory,
       VkImageView* view, std::uint64_t* bytes) {
        // Images report 64 bytes more than were copied, a different surplus from the 16 of a
        // buffer.
        g->calls.push_back("finishImage");
        *image = fake<VkImage_T>(g->nextHandle++);
        *memory = fake<VkDeviceMemory_T>(g->nextHandle++);
        *view = fake<VkImageView_T>(g->nextHandle++);
        *bytes = u->totalBytes + 64;
        g->finishedBytes += *bytes;
        *u = ResidentImageUpload{};
        return true;
    },
    [](VulkanDeviceContext*, VkCommandPool, ResidentImageUpload* u) -> std::int32_t {
        g->calls.push_back("cancelImage");
        return u->pending.fence != nullptr ? 1 : 0;
    },
    [](VulkanDeviceContext*, ResidentImageUpload*) {
        g->calls.push_back("destroyImageUpload");
        return true;
    },
    [](VulkanDeviceContext*, VkCommandPool, PendingTransfer* pending) {
        // Two different names show whether a real copy was retired or only an empty record was
        // passed in.
        g->calls.push_back(pending->fence != nullptr ? "retireCopy" : "retireNothing");
        *pending = PendingTransfer{};
    },
    [](VulkanDeviceContext*, BufferAllocation* buffer) {
        // Logs only buffers that exist. Clean-up of empty records thus leaves no entry, and the
        // log shows what was really destroyed.
        if (buffer->buffer != nullptr) g->calls.push_back("destroyBuffer");
        *buffer = BufferAllocation{};
    },
    [](VulkanDeviceContext*, VkImageView* view, VkImage* image, VkDeviceMemory* memory) {
        if (*image != nullptr) g->calls.push_back("destroyImage");
        *view = nullptr;
        *image = nullptr;
        *memory = nullptr;
    }};

// A hand-built preparation: one geometry of `vertices` vertices and 3 * `triangles` indices,
// four textures, optionally a morph blob.
struct Preparation {
    // These vectors own the memory that the geometry, texture and morph records below point into,
    // so they must not be resized once the constructor has run.
    std::vector<ModelVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint8_t> pixels[4];
    std::vector<std::uint8_t> morph;
    // There is room for two although one is used, so that a test can fill the second entry and
    // raise the count to 2.
    PreparedGeometry geometry[2]{};
    PreparedMaterial material[2]{};
    PreparedMetadata metadata[2]{};
    // Holds pointers to the arrays of this same object. A copied or moved Preparation would still
    // point at the old one, so the tests construct it in place and pass it by reference.
    ModelPreparation block{};

    Preparation(std::uint32_t vertexCount, std::uint32_t triangles, bool withMorph,
                bool sameTextures, std::uint32_t side = 4) {
        vertices.resize(vertexCount);
        indices.resize(3 * std::uint64_t{triangles});
        // Each texture has its own buffer, filled with its index. The default side of 4 makes 4 *
        // 4 * 4, or 64 bytes.
        for (int i = 0; i < 4; ++i)
            pixels[i].assign(std::uint64_t{side} * side * 4, i);
        geometry[0] = {vertices.data(), vertices.size(), indices.data(), indices.size()};
        material[0].durovMode = 2;
        material[0].material.profile = 3;
        block.complete = 1;
        block.geometryCount = 1;
        block.geometries = geometry;
        block.materials = material;
        block.metadata = metadata;
        for (int i = 0; i < 4; ++i) {
            // With sameTextures all four records point at buffer 0 and are equal in every field,
            // which is what lets the slots share one image.
            const int source = sameTextures ? 0 : i;
            block.textures[i] =
                PreparedTexture{pixels[source].data(), pixels[source].size(), side, side, 1, 1};
        }
        // Every entry holds its own index, so a test can see which entry landed in which field:
        // max[2] must read 5 and reserved[2] must read 11.
        for (int i = 0; i < 12; ++i)
            block.renderBounds[i] = static_cast<float>(i);
        if (withMorph) {
            const std::uint32_t nodes = 3;
            // 128 bytes plus 4 a vertex, rounded up to a multiple of 16. Four vertices give 144,
            // which is a multiple already, and 300 vertices give 1328.
            const std::uint32_t header = (128 + 4 * vertexCount + 15) / 16 * 16;
            // Three nodes of 32 bytes follow the header, so four vertices make a blob of 144 + 96,
            // or 240 bytes.
            morph.assign(header + 32 * nodes, 0);
            block.morph = ModelMorph{morph.data(), morph.size(), vertexCount, nodes, 2, 2, header};
        }
    }
};

// Gives each test a fresh script and a device whose uploads and owner callbacks all report to it.
// A test that releases the device itself has to set the member to null, otherwise TearDown
// releases it again.
struct PromotionFixture : ::testing::Test {
    Script script;
    VulkanDeviceContext vulkan{};
    renderer_context application{};
    ModelPromotionDevice* device = nullptr;
    const RawModelPromotionTableV1* table = dravModelPromotionApiV1();

    static void retain(void*) { ++g->retainedOwner; }
    static void release(void*) { ++g->releasedOwner; }
    static std::int32_t retire(void*) {
        g->calls.push_back("retireWork");
        return 0;
    }
    // Remembers the data it was given and hands out the fixed value 0x5E7, which the tests look
    // for again in the material and in the render record. The signed result travels as an unsigned
    // word, so negative codes keep their bits.
    static std::uint32_t bind(void*, const void* data, ResidencyMaterialSet* out) {
        g->calls.push_back("bind");
        g->bound = static_cast<const ModelDeviceData*>(data);
        if (g->bindSet) *out = fake<ResidencyMaterialSet_T>(0x5E7);
        return static_cast<std::uint32_t>(g->bindResult);
    }
    static void unbind(void*, ResidencyMaterialSet* set) {
        g->calls.push_back("releaseMaterial");
        *set = nullptr;
    }

    void SetUp() override {
        // Must come before the device is created, because creation retains the owner and that
        // callback writes through g.
        g = &script;
        // Any non-null value will do, but null would not: a context without a device is refused at
        // creation.
        vulkan.device = fake<VkDevice_T>(0xD);
        application.device_context = &vulkan;
        const ModelPromotionDeviceContext description{application_ptr(),
                                                      fake<VkCommandPool_T>(0xC),
                                                      this,
                                                      &retain,
                                                      &release,
                                                      &retire,
                                                      &bind,
                                                      &unbind};
        device = create_model_promotion_device_with_operations(&description, &kFake);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        // The release has to run while g is still set, since dropping the last reference calls
        // back into the script.
        if (device != nullptr) table->release_device(device);
        g = nullptr;
    }
    renderer_context* application_ptr() { return &application; }

    ModelPromotion* begin(Preparation& p, std::uint64_t budget = 1 << 20,
                          std::uint64_t staging = 4096, std::uint64_t chunk = 4096) {
        // The output starts at a junk address, so a begin that failed to write it would not pass
        // for a null or valid pointer.
        void* out = fake<void>(0xBAD);
        const std::uint32_t status =
            table->begin_promotion(device, &p.block, budget, staging, chunk, &out);
        EXPECT_EQ(status, 0U);
        return static_cast<ModelPromotion*>(out);
    }

    // Steps until a non-progress status; returns it with the number of steps taken.
    std::uint32_t run(ModelPromotion* promotion, std::uint64_t allowance, int* steps = nullptr,
                      std::uint64_t* moved = nullptr) {
        // The bound turns an upload that never ends into a test failure and not a hang. The 99
        // returned then matches none of the statuses the tests expect.
        for (int i = 1; i < 100000; ++i) {
            std::uint64_t bytes = 0;
            const std::uint32_t status =
                table->step_promotion(device, promotion, allowance, &bytes);
            // Checked on every step, so each test that uses run also tests the allowance.
            EXPECT_LE(bytes, allowance);
            if (moved != nullptr) *moved += bytes;
            if (status != 1) {
                if (steps != nullptr) *steps = i;
                return status;
            }
        }
        ADD_FAILURE() << "never finished";
        return 99;
    }
};

TEST_F(PromotionFixture, TableHeaderAndDeviceCreationRefusals) {
    EXPECT_EQ(table->header.version, 1U);
    EXPECT_EQ(table->header.size, 56U);
    EXPECT_EQ(script.retainedOwner, 1U);
    // The one reference is the creator's own; each promotion adds another.
    EXPECT_EQ(model_promotion_device_references(device), 1U);
    const ModelPromotionDeviceContext full{
        &application, fake<VkCommandPool_T>(0xC), this, &retain, &release, &retire, &bind, &unbind};
    // Takes the complete description and clears one of its eight fields in each round, so every
    // refusal has a single cause.
    for (int missing = 0; missing < 8; ++missing) {
        ModelPromotionDeviceContext d = full;
        switch (missing) {
            case 0:
                d.application = nullptr;
                break;
            case 1:
                d.command_pool = nullptr;
                break;
            case 2:
                d.owner = nullptr;
                break;
            case 3:
                d.retain_owner = nullptr;
                break;
            case 4:
                d.release_owner = nullptr;
                break;
            case 5:
                d.retire_work = nullptr;
                break;
            case 6:
                d.bind_material = nullptr;
                break;
            default:
                d.release_material = nullptr;
                break;
        }
        EXPECT_EQ(create_model_promotion_device_with_operations(&d, &kFake), nullptr) << missing;
    }
    // Here all eight fields are set, but the application's context has no device handle, which is
    // refused too.
    VulkanDeviceContext no_device{};
    renderer_context without{};
    without.device_context = &no_device;
    ModelPromotionDeviceContext d = full;
    d.application = &without;
    EXPECT_EQ(create_model_promotion_device_with_operations(&d, &kFake), nullptr);
    // Still 1 from SetUp: a refused creation must not retain the owner, since no device exists
    // that would release it.
    EXPECT_EQ(script.retainedOwner, 1U);
}

TEST_F(PromotionFixture, BeginRefusesTwoGeometriesAMissingTextureAndAFullDevice) {
    Preparation two(4, 2, false, false);
    two.geometry[1] = two.geometry[0];
    two.block.geometryCount = 2;
    Preparation missing(4, 2, false, false);
    missing.block.textures[2].data = nullptr;
    Preparation wide(4, 2, false, false);
    // 2 to the power of 32 is the first count that no longer fits in 32 bits.
    wide.geometry[0].indexCount = std::uint64_t{1} << 32;
    for (Preparation* p : {&two, &missing, &wide}) {
        void* out = fake<void>(0xBAD);
        EXPECT_EQ(table->begin_promotion(device, &p->block, 1 << 20, 4096, 4096, &out), 3U);
        EXPECT_EQ(out, nullptr);
    }
    // A refused begin leaves no trace: no reference on the device and no upload operation called.
    EXPECT_EQ(model_promotion_device_references(device), 1U);
    EXPECT_TRUE(script.calls.empty());
    void* out = nullptr;
    EXPECT_EQ(table->begin_promotion(nullptr, &two.block, 1, 4, 4, &out), 3U);
    EXPECT_EQ(table->begin_promotion(device, nullptr, 1, 4, 4, &out), 3U);
    Preparation fine(4, 2, false, false);
    EXPECT_EQ(table->begin_promotion(device, &fine.block, 1, 4, 4, nullptr), 3U);
    // At the largest count, one more reference would wrap to 0. Begin has to refuse, although the
    // preparation itself is fine.
    model_promotion_device_set_references(device, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(table->begin_promotion(device, &fine.block, 1, 4, 4, &out), 3U);
    // Puts the true count back, so that the release in TearDown is again the last one.
    model_promotion_device_set_references(device, 1);
}

TEST(ModelUpload, BeginAcceptsBudgetsAndEncodingsByTheRules) {
    Preparation p(4, 2, false, false);
    ModelUploadGeometry geometry{p.vertices.data(), 4, p.indices.data(), 6, {}, {}};
    for (int i = 0; i < 4; ++i)
        geometry.textures[i] = p.block.textures[i];
    struct Case {
        std::uint32_t encoding;
        std::uint64_t device, staging, chunk;
        bool accepted;
    };
    // Encodings 1 and 3 manage with 4 bytes of staging and chunk, while encoding 4 needs 8 of
    // both. A chunk larger than the staging, a device budget of 0 and encoding 5 are refused. A
    // device budget of 1 passes, because sizes are compared with it only when a phase begins.
    const Case cases[] = {{1, 1, 4, 4, true},  {3, 1, 4, 4, true},  {4, 1, 4, 4, false},
                          {4, 1, 8, 4, false}, {4, 1, 8, 8, true},  {1, 1, 4, 8, false},
                          {1, 0, 4, 4, false}, {1, 1, 3, 3, false}, {5, 1, 8, 8, false}};
    for (const Case& c : cases) {
        ModelUploadGeometry g2 = geometry;
        // Only slot 3 changes, so the check has to reach the last texture as well.
        g2.textures[3].encoding = c.encoding;
        ModelUpload upload{};
        EXPECT_EQ(beginModelUpload(&g2, c.device, c.staging, c.chunk, &upload), c.accepted)
            << c.encoding << " " << c.staging << " " << c.chunk;
        EXPECT_EQ(upload.active, c.accepted ? 1 : 0);
    }
    // Morph fields must describe the blob exactly.
    Preparation m(4, 2, true, false);
    ModelUploadGeometry morphed = geometry;
    morphed.morph = m.block.morph;
    ModelUpload upload{};
    EXPECT_TRUE(beginModelUpload(&morphed, 1, 4, 4, &upload));
    EXPECT_EQ(upload.deviceData.morphBytes, m.morph.size());
    EXPECT_FALSE(beginModelUpload(&morphed, 1, 4, 4, &upload));  // already active
    // Each round breaks one relation: a size of 241 for a blob of 240, 5 vertices against the
    // geometry's 4, 4 links with 3 nodes, a depth of 65, and a header of 160 where 144 is right.
    for (int field = 0; field < 5; ++field) {
        ModelUploadGeometry bad = morphed;
        switch (field) {
            case 0:
                bad.morph.size += 1;
                break;
            case 1:
                bad.morph.morphVertexCount = 5;
                break;
            case 2:
                bad.morph.morphLinkCount = 4;
                break;
            case 3:
                bad.morph.morphChainDepth = 65;
                break;
            default:
                bad.morph.morphHeaderBytes += 16;
                break;
        }
        // A new upload for every round, because one that is already active is refused for that
        // reason alone.
        ModelUpload fresh{};
        EXPECT_FALSE(beginModelUpload(&bad, 1, 4, 4, &fresh)) << field;
    }
    ModelUploadGeometry stray = geometry;
    stray.morph.morphNodeCount = 1;  // fields without a blob
    ModelUpload fresh{};
    EXPECT_FALSE(beginModelUpload(&stray, 1, 4, 4, &fresh));
}

TEST_F(PromotionFixture, FourEqualTexturesUploadOneImage) {
    Preparation p(4, 2, false, true);
    ModelPromotion* promotion = begin(p);
    const ModelUpload* upload = model_promotion_upload(promotion);
    // The shared slot is the lowest one with the same texture, here 0 for all four.
    for (std::uint32_t slot : upload->deviceData.textureSlots)
        EXPECT_EQ(slot, 0U);
    // Phases 0 to 2 copy, a step each; the step that finishes the image passes phases 3 to 5
    // without copying, and binds.
    for (std::uint32_t phase = 0; phase < 3; ++phase) {
        std::uint64_t bytes = 0;
        ASSERT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 1U);
        EXPECT_EQ(upload->phase, phase);
        EXPECT_GT(bytes, 0U);
    }
    // Marks the end of the log, so that only the calls of the final step are compared.
    const std::size_t calls = script.calls.size();
    // Starts at 7 to show that a step which copies nothing still writes 0.
    std::uint64_t bytes = 7;
    EXPECT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 0U);
    EXPECT_EQ(bytes, 0U);
    EXPECT_EQ(upload->phase, 6U);
    EXPECT_EQ(std::vector<std::string>(script.calls.begin() + calls, script.calls.end()),
              (std::vector<std::string>{"finishImage", "bind"}));
    EXPECT_EQ(script.imagesBegun, 1U);
    const ModelDeviceData* data = modelPromotionResident(device, promotion);
    ASSERT_NE(data, nullptr);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(data->textureSlots[i], 0U);
    table->destroy_promotion(device, promotion);
}

// A step goes on until the upload waits for the device: the first begins the vertices and
// submits them; each later one collects the copy in flight, finishes its phase, begins the next
// and submits it; the step that collects the last copy binds. Seven steps without a morph blob,
// eight with it, instead of four per copying phase and one to bind.
TEST_F(PromotionFixture, AStepGoesOnUntilACopyIsInFlight) {
    for (const bool withMorph : {false, true}) {
        SCOPED_TRACE(withMorph ? "morph" : "plain");
        // Both rounds share one script, so the log of the first is dropped here.
        script.calls.clear();
        Preparation p(4, 2, withMorph, false);
        ModelPromotion* promotion = begin(p);
        const ModelUpload* upload = model_promotion_upload(promotion);
        // Vertices, indices and four images make six copying phases; the morph blob adds a
        // seventh.
        const std::uint32_t copying = withMorph ? 7 : 6;
        const char* begins[7] = {"beginBuffer", "beginBuffer", "beginImage", "beginImage",
                                 "beginImage",  "beginImage",  "beginBuffer"};
        const char* finishes[7] = {"finishBuffer", "finishBuffer", "finishImage", "finishImage",
                                   "finishImage",  "finishImage",  "finishBuffer"};
        for (std::uint32_t phase = 0; phase < copying; ++phase) {
            const std::size_t before = script.calls.size();
            std::uint64_t bytes = 0;
            ASSERT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 1U) << phase;
            EXPECT_EQ(upload->phase, phase);
            EXPECT_GT(bytes, 0U) << phase;
            // Buffers and images keep separate upload records, and the copy may be pending in
            // either, depending on the phase.
            EXPECT_TRUE(upload->bufferUpload.pending.fence != nullptr ||
                        upload->imageUpload.pending.fence != nullptr)
                << phase;
            std::vector<std::string> expected;
            // The first step has nothing to finish. Each later one finishes the previous phase
            // before it begins its own, in that order.
            if (phase > 0) expected.emplace_back(finishes[phase - 1]);
            expected.emplace_back(begins[phase]);
            EXPECT_EQ(std::vector<std::string>(script.calls.begin() + before, script.calls.end()),
                      expected)
                << phase;
        }
        std::uint64_t bytes = 7;
        EXPECT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 0U);
        EXPECT_EQ(bytes, 0U);
        EXPECT_EQ(script.calls.back(), "bind");
        EXPECT_NE(modelPromotionMaterial(device, promotion), nullptr);
        table->destroy_promotion(device, promotion);
    }
}

// A copy that the device has not finished ends the step where it stands: nothing is finished,
// begun or submitted until a later step finds the copy done.
TEST_F(PromotionFixture, AStepThatFindsItsCopyRunningOnlyPolls) {
    Preparation p(4, 2, false, false);
    ModelPromotion* promotion = begin(p);
    const ModelUpload* upload = model_promotion_upload(promotion);
    std::uint64_t bytes = 0;
    ASSERT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 1U);
    ASSERT_EQ(upload->phase, 0U);
    // Set after the first step, so the vertex copy is already in flight and the next three polls
    // find it running.
    script.busyPolls = 3;
    const std::size_t calls = script.calls.size();
    for (int poll = 0; poll < 3; ++poll) {
        bytes = 7;
        EXPECT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 1U);
        EXPECT_EQ(bytes, 0U);
        EXPECT_EQ(upload->phase, 0U);
        EXPECT_EQ(upload->copied, 0U);
        EXPECT_NE(upload->bufferUpload.pending.fence, nullptr);
    }
    // Polls leave no entry in the log, so an unchanged length means that nothing was begun,
    // finished or bound.
    EXPECT_EQ(script.calls.size(), calls);
    // The fourth step finds the copy done, finishes the vertices and submits the indices, all in
    // one call.
    ASSERT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 1U);
    EXPECT_EQ(upload->phase, 1U);
    EXPECT_GT(bytes, 0U);
    EXPECT_EQ(run(promotion, 4096), 0U);
    table->destroy_promotion(device, promotion);
}

TEST_F(PromotionFixture, DistinctTexturesShareSlotsOnlyWhenEqual) {
    Preparation p(4, 2, false, false);
    // Slot 2 now repeats the record of slot 1, and slot 3 that of slot 0, which gives the slots 0,
    // 1, 1, 0.
    p.block.textures[2] = p.block.textures[1];
    p.block.textures[3] = p.block.textures[0];
    ModelPromotion* promotion = begin(p);
    const std::uint32_t expected[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(model_promotion_upload(promotion)->deviceData.textureSlots[i], expected[i]);
    // The pixels are still those of slot 0, but one field differs, so slot 3 gets its own image.
    // The first promotion chose its slots at its begin, so only the second one sees this change.
    p.block.textures[3].levels = 2;  // differs in one field only
    ModelPromotion* other = begin(p);
    EXPECT_EQ(model_promotion_upload(other)->deviceData.textureSlots[3], 3U);
    table->destroy_promotion(device, promotion);
    table->destroy_promotion(device, other);
}

TEST_F(PromotionFixture, PhasesEndAtSixWithoutMorphAndSevenWithIt) {
    Preparation plain(4, 2, false, false);
    Preparation morphed(4, 2, true, false);
    ModelPromotion* a = begin(plain);
    ModelPromotion* b = begin(morphed);
    EXPECT_EQ(model_upload_final_phase(model_promotion_upload(a)), 6U);
    EXPECT_EQ(model_upload_final_phase(model_promotion_upload(b)), 7U);
    EXPECT_EQ(run(a, 4096), 0U);
    EXPECT_EQ(model_promotion_upload(a)->phase, 6U);
    // script.bound follows the latest bind, so the plain model is checked before the morphed one
    // runs.
    EXPECT_EQ(script.bound->morphBytes, 0U);
    EXPECT_EQ(script.bound->morphBuffer.buffer, nullptr);
    EXPECT_EQ(run(b, 4096), 0U);
    EXPECT_EQ(model_promotion_upload(b)->phase, 7U);
    EXPECT_EQ(script.bound->morphBytes, morphed.morph.size());
    EXPECT_NE(script.bound->morphBuffer.buffer, nullptr);
    EXPECT_EQ(script.buffersBegun, 5U);  // 2 + 3
    table->destroy_promotion(device, a);
    table->destroy_promotion(device, b);
}

TEST_F(PromotionFixture, ResidentBytesAppearOnlyOnceBound) {
    Preparation p(4, 2, true, false);
    ModelPromotion* promotion = begin(p);
    std::uint32_t status = 1;
    while (status == 1) {
        // Asked before every step: the size and the material stay hidden until the upload is
        // complete and bound, although some buffers have long been finished.
        EXPECT_EQ(table->resident_bytes(device, promotion), 0U);
        EXPECT_EQ(modelPromotionMaterial(device, promotion), nullptr);
        std::uint64_t bytes = 0;
        status = table->step_promotion(device, promotion, 4096, &bytes);
    }
    ASSERT_EQ(status, 0U);
    // With the surpluses of the fake this is 272 for vertices, 40 for indices, 4 * 128 for images
    // and 256 for the morph blob, 1080 in all.
    EXPECT_EQ(table->resident_bytes(device, promotion), script.finishedBytes);
    EXPECT_EQ(table->resident_bytes(nullptr, promotion), 0U);
    EXPECT_EQ(modelPromotionMaterial(device, promotion), fake<VkDescriptorSet_T>(0x5E7));

    ModelPromotionDrawBinding binding{};
    ASSERT_TRUE(modelPromotionDrawBinding(device, promotion, &binding));
    EXPECT_EQ(binding.indexCount, 6U);
    EXPECT_EQ(binding.morphLinkCount, 2U);
    EXPECT_NE(binding.vertexBuffer, nullptr);
    ModelPromotionRenderView view{};
    ASSERT_TRUE(modelPromotionRenderView(device, promotion, &view));
    EXPECT_EQ(view.vertexCount, 4U);
    EXPECT_EQ(view.blend, 1);
    // Both views must give the same material object. Creating a resident render record later
    // depends on that identity.
    EXPECT_EQ(view.material, binding.material);
    EXPECT_EQ(view.material->material.profile, 3.0F);
    ModelNodeBounds bounds{};
    ASSERT_TRUE(modelPromotionRenderBounds(device, promotion, &bounds));
    // The preparation numbers its bounds from 0 to 11, so max[2] is entry 5 and reserved[2] is
    // entry 11.
    EXPECT_EQ(bounds.max[2], 5.0F);
    EXPECT_EQ(bounds.reserved[2], 11.0F);
    // A further step answers complete without binding again.
    std::uint64_t bytes = 0;
    EXPECT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 0U);
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "bind"), 1);
    table->destroy_promotion(device, promotion);
    // Destroying a bound promotion ends with a buffer. The material set must have been released
    // too, but its place in the order is not checked.
    EXPECT_EQ(script.calls.back(), "destroyBuffer");
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "releaseMaterial"),
              script.calls.end());
}

TEST_F(PromotionFixture, StepsStayWithinAllowanceAndChunk) {
    // Four distinct 32x32 textures (4096 bytes each) and a morph blob; chunk 1024.
    Preparation p(300, 200, true, false, 32);
    // The allowance of 700 stays below the chunk of 1024, so the allowance is the limit that
    // counts in this half of the test.
    ModelPromotion* promotion = begin(p, 1 << 24, 1024, 1024);
    std::uint64_t moved = 0;
    std::uint32_t status = 1;
    std::uint64_t steps = 0;
    std::uint64_t empty_steps = 0;
    while (status == 1) {
        std::uint64_t bytes = 0;
        status = table->step_promotion(device, promotion, 700, &bytes);
        EXPECT_LE(bytes, 700U);
        moved += bytes;
        ++steps;
        if (bytes == 0) ++empty_steps;
    }
    ASSERT_EQ(status, 0U);
    EXPECT_EQ(script.maxStepBytes, 700U);
    // The bytes of each phase: 19200, 2400, four times 4096, and 1424 for the morph blob.
    const std::uint64_t phase_bytes[7] = {300 * 64,    600 * 4,     32 * 32 * 4,   32 * 32 * 4,
                                          32 * 32 * 4, 32 * 32 * 4, p.morph.size()};
    std::uint64_t expected_bytes = 0;
    std::uint64_t chunks = 0;
    for (const std::uint64_t b : phase_bytes) {
        expected_bytes += b;
        // Rounds up for each phase separately, as a copy never spans two phases. That gives 28, 4,
        // four times 6, and 3 chunks: 59 in all, and so 60 steps.
        chunks += (b + 699) / 700;
    }
    EXPECT_EQ(moved, expected_bytes);
    // One chunk a step, and one step more to collect the last copy and bind: no step is spent on
    // a begin or a finish alone.
    EXPECT_EQ(script.stepsWithBytes, chunks);
    EXPECT_EQ(steps, chunks + 1);
    // The single step without bytes is the last one. Any further empty step would mean that a
    // begin or a finish had used up a step by itself.
    EXPECT_EQ(empty_steps, 1U);
    table->destroy_promotion(device, promotion);

    Preparation q(4, 2, false, false);
    script.maxStepBytes = 0;
    // Now the limits are swapped: the allowance of 4096 is ample, and the chunk of 8 decides the
    // size of each copy.
    ModelPromotion* other = begin(q, 1 << 20, 4096, 8);
    EXPECT_EQ(run(other, 4096), 0U);
    EXPECT_EQ(script.maxStepBytes, 8U);
    table->destroy_promotion(device, other);
}

TEST_F(PromotionFixture, TinyAllowanceMakesNoProgressWithoutFailing) {
    Preparation p(4, 2, false, false);
    ModelPromotion* promotion = begin(p);
    std::uint64_t bytes = 9;
    // The allowance of 3 is below the 4 bytes that a copy needs here. The phase begins, but
    // nothing is submitted, and the status stays 1.
    ASSERT_EQ(table->step_promotion(device, promotion, 3, &bytes), 1U);  // begins phase 0
    for (int i = 0; i < 3; ++i) {
        bytes = 9;
        EXPECT_EQ(table->step_promotion(device, promotion, 3, &bytes), 1U);
        EXPECT_EQ(bytes, 0U);
    }
    EXPECT_EQ(model_promotion_upload(promotion)->phase, 0U);
    // The waiting did no harm: with a normal allowance the same promotion completes.
    EXPECT_EQ(run(promotion, 4096), 0U);
    table->destroy_promotion(device, promotion);
}

TEST_F(PromotionFixture, UploadResultsMapToStatuses) {
    struct Case {
        std::int32_t result;
        std::uint32_t status;
    };
    // Four codes count as exhausted resources and give 2, -3 gives 3, and the other three give 4.
    const Case cases[] = {{-1, 2}, {-2, 2}, {-12, 2}, {-1000069000, 2},
                          {-3, 3}, {-4, 4}, {-7, 4},  {-1000001004, 4}};
    Preparation p(4, 2, false, false);
    for (const Case& c : cases) {
        ModelPromotion* promotion = begin(p);
        std::uint64_t bytes = 0;
        // One good step first, so that the failure meets a promotion with a copy in flight.
        ASSERT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 1U);
        script.failStep = true;
        script.stepResult = c.result;
        EXPECT_EQ(table->step_promotion(device, promotion, 4096, &bytes), c.status) << c.result;
        // The script no longer fails from here on, so the 3 that follows comes from the
        // promotion's own state.
        script.failStep = false;
        EXPECT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 3U) << "failed is final";
        table->destroy_promotion(device, promotion);
    }
    // A phase that cannot begin exhausts resources.
    ModelPromotion* promotion = begin(p);
    script.failBufferBegin = true;
    std::uint64_t bytes = 0;
    EXPECT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 2U);
    table->destroy_promotion(device, promotion);
    script.failBufferBegin = false;
    // The device budget covers what is already resident: images beyond it are refused.
    ModelPromotion* small = begin(p, 4 * 64 + 16 + 6 * 4 + 16 + 10);
    EXPECT_EQ(run(small, 4096), 2U);
    table->destroy_promotion(device, small);
}

TEST_F(PromotionFixture, BindingResultsAndAnUnboundSuccess) {
    struct Case {
        std::int32_t result;
        bool set;
        std::uint32_t status;
    };
    // In the first case the callback reports success but delivers no set, and that counts as a
    // failure with 3. The other codes map as they do for uploads.
    const Case cases[] = {{0, false, 3}, {-3, false, 3}, {-1000069000, false, 2}, {-7, false, 4}};
    Preparation p(4, 2, false, false);
    for (const Case& c : cases) {
        script.bindResult = c.result;
        script.bindSet = c.set;
        ModelPromotion* promotion = begin(p);
        EXPECT_EQ(run(promotion, 4096), c.status) << c.result;
        std::uint64_t bytes = 0;
        // A failed binding is final, just like a failed copy: the next step answers 3 and does not
        // try to bind again.
        EXPECT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 3U);
        ModelPromotionDrawBinding binding{};
        // All buffers and images were finished by now, yet nothing may be handed out for drawing
        // without a material.
        EXPECT_FALSE(modelPromotionDrawBinding(device, promotion, &binding));
        EXPECT_EQ(modelPromotionResident(device, promotion), nullptr);
        table->destroy_promotion(device, promotion);
    }
}

TEST_F(PromotionFixture, CancelThenDestroyRetiresTheCopyInFlight) {
    Preparation p(4, 2, false, false);
    ModelPromotion* promotion = begin(p);
    std::uint64_t bytes = 0;
    ASSERT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 1U);  // vertices
    ASSERT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 1U);  // indices
    ASSERT_GT(bytes, 0U);
    // The 1 says that a copy is still in flight. Cancelling does not wait for it; that is left to
    // destroy.
    EXPECT_EQ(table->cancel_promotion(device, promotion), 1U);
    // A cancelled promotion accepts no further steps, even though its copy is still pending.
    EXPECT_EQ(table->step_promotion(device, promotion, 4096, &bytes), 3U);
    script.calls.clear();
    table->destroy_promotion(device, promotion);
    ASSERT_GE(script.calls.size(), 3U);
    // The device's work has to be retired before the copy's resources go, as the copy may still be
    // using them. The second entry is the index copy in flight, the third the image upload, which
    // never started.
    EXPECT_EQ(script.calls[0], "retireWork");
    EXPECT_EQ(script.calls[1], "retireCopy");
    EXPECT_EQ(script.calls[2], "retireNothing");

    // Without anything in flight, cancel answers 0 and destroy does not wait.
    ModelPromotion* idle = begin(p);
    // No step was taken, so there is no copy to wait for, and destroy skips retireWork.
    EXPECT_EQ(table->cancel_promotion(device, idle), 0U);
    EXPECT_EQ(table->step_promotion(device, idle, 4096, &bytes), 3U);
    script.calls.clear();
    table->destroy_promotion(device, idle);
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "retireWork"), 0);
    EXPECT_EQ(table->cancel_promotion(device, nullptr), 3U);
}

TEST_F(PromotionFixture, ForeignDevicesAreRefused) {
    Preparation p(4, 2, false, false);
    ModelPromotion* promotion = begin(p);
    // An address with no object behind it: the refusals below have to come from comparing the
    // pointers, because reading through this one would not be valid.
    ModelPromotionDevice* foreign = fake<ModelPromotionDevice>(0x77);
    std::uint64_t bytes = 5;
    EXPECT_EQ(table->step_promotion(foreign, promotion, 4096, &bytes), 3U);
    EXPECT_EQ(table->cancel_promotion(foreign, promotion), 3U);
    EXPECT_EQ(table->step_promotion(device, promotion, 4096, nullptr), 3U);
    table->destroy_promotion(foreign, promotion);  // ignored
    // The device's own reference plus that of the promotion, which the foreign destroy left alone.
    EXPECT_EQ(model_promotion_device_references(device), 2U);
    table->destroy_promotion(device, promotion);
    EXPECT_EQ(model_promotion_device_references(device), 1U);
}

TEST_F(PromotionFixture, TheLastPromotionAfterReleaseFreesTheDeviceOnce) {
    Preparation p(4, 2, false, false);
    ModelPromotion* first = begin(p);
    ModelPromotion* second = begin(p);
    table->release_device(device);
    // The promotions still need the device pointer to be destroyed, so it is kept here, while the
    // member becomes null to stop TearDown from releasing it again.
    ModelPromotionDevice* held = device;
    device = nullptr;
    EXPECT_EQ(script.releasedOwner, 0U);
    table->destroy_promotion(held, first);
    // One promotion is left and keeps the device alive; the owner is let go only with the last of
    // them.
    EXPECT_EQ(script.releasedOwner, 0U);
    table->destroy_promotion(held, second);
    EXPECT_EQ(script.releasedOwner, 1U);
    table->release_device(nullptr);
    EXPECT_EQ(script.releasedOwner, 1U);
}

TEST(ModelUpload, FinishMovesTheDeviceDataOfACompleteUpload) {
    ModelUpload upload{};
    upload.active = 1;
    // Phase 6 is the final one for an upload without morph bytes, so this hand-made record counts
    // as complete.
    upload.phase = 6;
    upload.deviceData.residentBytes = 99;
    upload.deviceData.vertexBuffer.buffer = fake<VkBuffer_T>(1);
    ModelDeviceData out{};
    ASSERT_TRUE(finishModelUpload(&upload, &out));
    EXPECT_EQ(out.residentBytes, 99U);
    EXPECT_EQ(upload.active, 0);
    // The first finish cleared the active flag, so the same upload cannot give its data away a
    // second time.
    EXPECT_FALSE(finishModelUpload(&upload, &out));
    ModelUpload again{};
    again.active = 1;
    again.phase = 6;
    // The refusal protects the handles that out still holds from the first finish, which would be
    // lost if they were overwritten.
    EXPECT_FALSE(finishModelUpload(&again, &out));  // the record is not empty
}

// ---- The resident render table over a promotion bound by the fixture.

struct Owner {
    int retained = 0;
    int released = 0;
    // Optional log, left null where a test only needs the two counters.
    std::vector<std::string>* calls = nullptr;
};

void owner_retain(void* owner) {
    ++static_cast<Owner*>(owner)->retained;
}

void owner_release(void* owner) {
    auto* o = static_cast<Owner*>(owner);
    ++o->released;
    // Runs after the record is freed: ASan reports any later touch of it.
    if (o->calls != nullptr) o->calls->push_back("ownerReleased");
}

TEST_F(PromotionFixture, ResidentTableCreatesFromABoundPromotionOnly) {
    const drav_entry_abi::RawResidentRenderTableV1* resident = dravResidentRenderApiV1();
    ASSERT_NE(resident, nullptr);
    EXPECT_EQ(resident->header.version, 1U);
    EXPECT_EQ(resident->header.size, 48U);
    // The size a caller must have available for the record. Below, 463 is answered with 2 and 464
    // is enough.
    EXPECT_EQ(resident->allocation_bytes(resident), 464U);
    EXPECT_EQ(residentRenderResourcesBytes(), 464U);

    Preparation p(4, 2, true, false);
    ModelPromotion* promotion = begin(p);
    Owner owner;
    void* out = fake<void>(0xBAD);
    // Not yet bound.
    EXPECT_EQ(resident->create(resident, device, promotion, 464, &owner, &owner_retain,
                               &owner_release, &out),
              3U);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(run(promotion, 4096), 0U);
    EXPECT_EQ(resident->create(resident, device, promotion, 463, &owner, &owner_retain,
                               &owner_release, &out),
              2U);
    EXPECT_EQ(resident->create(resident, device, promotion, 464, nullptr, &owner_retain,
                               &owner_release, &out),
              3U);
    EXPECT_EQ(
        resident->create(resident, device, promotion, 464, &owner, nullptr, &owner_release, &out),
        3U);
    EXPECT_EQ(
        resident->create(resident, device, promotion, 464, &owner, &owner_retain, nullptr, &out),
        3U);
    EXPECT_EQ(resident->create(resident, nullptr, promotion, 464, &owner, &owner_retain,
                               &owner_release, &out),
              3U);
    // None of the refusals above may retain the owner, since the caller gets no record whose
    // release would balance it.
    EXPECT_EQ(owner.retained, 0);
    ASSERT_EQ(resident->create(resident, device, promotion, 464, &owner, &owner_retain,
                               &owner_release, &out),
              0U);
    auto* record = static_cast<RenderResources*>(out);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(owner.retained, 1);
    EXPECT_STREQ(record->key, "resident-model");
    // A record that points at itself is a resident one. A zeroed record, as in the frame pin test,
    // has null here and is treated differently.
    EXPECT_EQ(record->resident, record);
    EXPECT_EQ(record->modelData, nullptr);
    EXPECT_EQ(record->materialSetCount, 1);
    EXPECT_EQ(record->materialSets[0].descriptorSet, fake<VkDescriptorSet_T>(0x5E7));
    EXPECT_EQ(record->materialSets[0].baseColor, nullptr);
    EXPECT_EQ(record->morphLinkCount, 2U);
    EXPECT_EQ(record->vertexBuffer->buffer,
              modelPromotionResident(device, promotion)->vertexBuffer.buffer);
    // The handle is the promotion's own and the memory is left null, so the promotion must outlive
    // the record's use of it.
    EXPECT_EQ(record->vertexBuffer->memory, nullptr);
    EXPECT_EQ(record->indexBuffer->buffer,
              modelPromotionResident(device, promotion)->indexBuffer.buffer);
    ASSERT_NE(record->renderView, nullptr);
    EXPECT_EQ(record->renderView->indexCount, 6U);
    EXPECT_EQ(record->hasOwnBounds, 1);
    // Entry 3 of the bounds numbered from 0 to 11.
    EXPECT_EQ(record->ownBounds.max[0], 3.0F);
    RenderResourcesGeometry geometry{};
    ASSERT_TRUE(render_resources_geometry(record, &geometry));
    EXPECT_EQ(geometry.material->profile, 3.0F);
    EXPECT_EQ(geometry.view.blend, 1);

    // destroyRenderResources and the holder release drop one reference each.
    EXPECT_EQ(resident_render_retain(record), 0U);
    EXPECT_EQ(resident_render_retain(record), 0U);
    // One reference from the creation and two from the retains.
    EXPECT_EQ(resident_render_resources_references(record), 3U);
    destroyRenderResources(nullptr, record);
    EXPECT_EQ(resident_render_resources_references(record), 2U);
    release_render_resources_reference(nullptr, record);
    EXPECT_EQ(resident_render_resources_references(record), 1U);
    EXPECT_EQ(owner.released, 0);
    // At the largest count a further retain has to answer 1, a refusal, or the count would wrap to
    // 0.
    resident_render_resources_set_references(record, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(resident_render_retain(record), 1U);
    // Back to a single reference, so that the release below is the last and frees the record.
    resident_render_resources_set_references(record, 1);
    std::vector<std::string> calls;
    owner.calls = &calls;
    EXPECT_EQ(resident_render_release(record), 1U);
    EXPECT_EQ(owner.released, 1);
    EXPECT_EQ(calls, std::vector<std::string>{"ownerReleased"});
    // Destroyed after the record, which used the promotion's buffers and material.
    table->destroy_promotion(device, promotion);
}

TEST_F(PromotionFixture, AFramePinHoldsTheLastReference) {
    Preparation p(4, 2, false, false);
    ModelPromotion* promotion = begin(p);
    ASSERT_EQ(run(promotion, 4096), 0U);
    Owner owner;
    void* out = nullptr;
    ASSERT_EQ(
        resident_render_create(device, promotion, 464, &owner, &owner_retain, &owner_release, &out),
        0U);
    auto* record = static_cast<RenderResources*>(out);
    FrameContext frame{};
    EXPECT_EQ(resident_render_pin(&frame, record), 1U);  // a frame not recording refuses
    // Pinning needs a frame that is active and has acquired its image; the zeroed frame above had
    // neither.
    frame.active = 1;
    frame.image_acquired = 1;
    EXPECT_EQ(resident_render_pin(&frame, record), 0U);
    // The second pin succeeds but adds no entry and no reference, so the count below is 2: the
    // holder's and the frame's.
    EXPECT_EQ(resident_render_pin(&frame, record), 0U);  // held once per frame
    EXPECT_EQ(resident_render_resources_references(record), 2U);
    // The 1 does not mean that the record was freed. The same call answers 0 for a record that is
    // not resident.
    EXPECT_EQ(resident_render_release(record), 1U);  // the holder lets go; the pin remains
    EXPECT_EQ(owner.released, 0);
    ASSERT_EQ(frame.retained_count, 1U);
    // The frame's completion runs the registered release.
    frame.retained[0].release(frame.retained[0].resource);
    EXPECT_EQ(owner.released, 1);
    EXPECT_EQ(owner.retained, 1);

    // A zeroed record is not a resident one. Release answers 0, while retain and pin refuse with
    // 1. pinResidentRenderResources lets it pass, even without a frame, as there is nothing to
    // pin.
    RenderResources registered{};
    EXPECT_EQ(resident_render_release(&registered), 0U);
    EXPECT_EQ(resident_render_retain(&registered), 1U);
    EXPECT_EQ(resident_render_pin(&frame, &registered), 1U);
    EXPECT_TRUE(pinResidentRenderResources(nullptr, &registered));
    table->destroy_promotion(device, promotion);
}

TEST(ResidentRenderResources, CreationChecksTheBindingAndView) {
    PreparedMaterial material{};
    // A pair that fits together: 6 indices in both and the same material pointer. Each case below
    // copies it and breaks one thing.
    ModelPromotionDrawBinding binding{
        fake<VkBuffer_T>(1), fake<VkBuffer_T>(2), fake<VkDescriptorSet_T>(3), &material, 6, 0};
    ModelPromotionRenderView view{6, 4, &material, 0, {}};
    Owner owner;
    // Releases each record it creates at once, so every success adds one retain and one release to
    // the owner, and a refusal adds neither.
    auto create = [&](const ModelPromotionDrawBinding& b, const ModelPromotionRenderView& v,
                      const ModelNodeBounds* bounds) {
        RenderResources* r = createResidentRenderResources(&b, &v, bounds, 464, &owner,
                                                           &owner_retain, &owner_release);
        if (r != nullptr) releaseResidentRenderResources(r);
        return r != nullptr;
    };
    EXPECT_TRUE(create(binding, view, nullptr));
    auto b = binding;
    // Not invalid in itself, but it disagrees with the 6 indices of the view.
    b.indexCount = 3;
    EXPECT_FALSE(create(b, view, nullptr));
    b = binding;
    b.morphLinkCount = 65537;
    EXPECT_FALSE(create(b, view, nullptr));
    b = binding;
    b.indexBuffer = nullptr;
    EXPECT_FALSE(create(b, view, nullptr));
    auto v = view;
    v.vertexCount = 0;
    EXPECT_FALSE(create(binding, v, nullptr));
    PreparedMaterial other{};
    v = view;
    // Both materials are zeroed and thus equal in content. The refusal shows that the pointers are
    // compared.
    v.material = &other;
    EXPECT_FALSE(create(binding, v, nullptr));
    v = view;
    // Claims one component range while the metadata has no array for it.
    v.metadata.componentRangeCount = 1;
    EXPECT_FALSE(create(binding, v, nullptr));
    ModelNodeBounds bounds{{0, 0, 0}, {1, 1, 1}, {}, {}};
    EXPECT_TRUE(create(binding, view, &bounds));
    // The minimum of 2 now lies above the maximum of 1 on that axis.
    bounds.min[1] = 2;
    EXPECT_FALSE(create(binding, view, &bounds));
    // Infinite bounds are refused like inverted ones.
    bounds.min[1] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(create(binding, view, &bounds));
    EXPECT_EQ(createResidentRenderResources(&binding, &view, nullptr, 463, &owner, &owner_retain,
                                            &owner_release),
              nullptr);
    EXPECT_EQ(owner.retained, owner.released);
    // Exactly two creations succeeded, the one without bounds and the one with valid bounds, and
    // both were released again.
    EXPECT_EQ(owner.retained, 2);
}

}  // namespace
}  // namespace model_promotion_test
}  // namespace drav_native

namespace drav_native {
namespace model_promotion_test {

namespace {

TEST(ModelMaterial, BindingsFollowSlotsAndTheMorphBuffer) {
    ModelDeviceData data{};
    data.vertexBuffer.buffer = fake<VkBuffer_T>(0xB1);
    // Every slot refers to its own image at first; sharing comes in the second part.
    for (std::uint32_t i = 0; i < 4; ++i)
        data.textureSlots[i] = i;
    data.imageViews[0] = fake<VkImageView_T>(0x10);
    data.imageViews[1] = fake<VkImageView_T>(0x11);
    data.imageViews[2] = fake<VkImageView_T>(0x12);
    data.imageViews[3] = fake<VkImageView_T>(0x13);
    ModelMaterialBindings b{};
    ASSERT_TRUE(model_material_bindings(&data, &b));
    EXPECT_EQ(b.storageBuffer, data.vertexBuffer.buffer);
    // Without a morph blob the storage binding still gets a buffer: the vertex buffer, with a
    // range of 4 bytes.
    EXPECT_EQ(b.storageRange, 4U);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.views[i], data.imageViews[i]);

    data.textureSlots[2] = 0;
    data.textureSlots[3] = 1;
    // Slots 2 and 3 now borrow the views of 0 and 1, so their own views may be null.
    data.imageViews[2] = nullptr;
    data.imageViews[3] = nullptr;
    data.morphBytes = 4256;
    data.morphBuffer.buffer = fake<VkBuffer_T>(0xB2);
    ASSERT_TRUE(model_material_bindings(&data, &b));
    EXPECT_EQ(b.views[2], data.imageViews[0]);
    EXPECT_EQ(b.views[3], data.imageViews[1]);
    EXPECT_EQ(b.storageBuffer, data.morphBuffer.buffer);
    // With a morph blob the range covers all of its bytes.
    EXPECT_EQ(b.storageRange, 4256U);

    ModelDeviceData broken = data;
    // Morph bytes without a buffer are refused and do not fall back to the vertex buffer.
    broken.morphBuffer.buffer = nullptr;
    EXPECT_FALSE(model_material_bindings(&broken, &b));
    // b was filled by the success above, so null here shows that a refusal clears the output.
    EXPECT_EQ(b.storageBuffer, nullptr);
    broken = data;
    broken.textureSlots[1] = 3;  // a slot after its own index
    EXPECT_FALSE(model_material_bindings(&broken, &b));
    broken = data;
    // Slots 1 and 3 both lead to this view, so it may not be missing.
    broken.imageViews[1] = nullptr;
    EXPECT_FALSE(model_material_bindings(&broken, &b));
    EXPECT_FALSE(model_material_bindings(nullptr, &b));
    // Starts non-null, so the check at the end shows that the refused bind cleared it.
    VkDescriptorSet set = fake<VkDescriptorSet_T>(1);
    EXPECT_EQ(bind_model_material(nullptr, nullptr, &data, &set), -3);
    EXPECT_EQ(set, nullptr);
}

}  // namespace
}  // namespace model_promotion_test
}  // namespace drav_native

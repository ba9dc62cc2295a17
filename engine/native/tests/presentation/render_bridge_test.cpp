// The render bridge: its capacity line, the capture without and with a composition callback, the
// storage-view validation with its exact lines, and the two process-wide counters.
#include "renderer/render_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace drav_native {
namespace render_bridge_test {

namespace {

// Ties a bridge's storage to a test scope. The destructor body runs before the member unique_ptr
// deletes the frame, so applicationFrameDestroy still sees a valid object, and an ASSERT that
// leaves the test early releases the storage as well.
struct BridgeHolder {
    std::unique_ptr<ApplicationFrame> frame = std::make_unique<ApplicationFrame>();
    ~BridgeHolder() { applicationFrameDestroy(frame.get()); }
};

TEST(RenderBridge, InitializePrintsTheCapacityLineAndHoldsStorage) {
    // The live count is process-wide, so the test compares against this baseline instead of an
    // absolute number.
    const std::uint64_t live = applicationFrameLiveStorageCount();
    BridgeHolder b;
    testing::internal::CaptureStdout();
    ASSERT_EQ(applicationFrameInitialize(b.frame.get(), nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[render-bridge] fixed-capacity entities=8192 emitters=512 lights=133 "
              "uiCommands=8192 uiTextBytes=262144 nativeAllocationsPerCapture=0\n");
    EXPECT_EQ(applicationFrameLiveStorageCount(), live + 1);
    EXPECT_EQ(b.frame->head.lights.capacity, 133U);
    EXPECT_EQ(b.frame->head.ui_text.capacity, 262144U);
    EXPECT_EQ(applicationFrameInitialize(nullptr, nullptr), 0);

    // Destroying twice must lower the live count only once. BridgeHolder depends on that, since
    // its destructor destroys this same frame again when the test ends.
    applicationFrameDestroy(b.frame.get());
    EXPECT_EQ(applicationFrameLiveStorageCount(), live);
    applicationFrameDestroy(b.frame.get());
    EXPECT_EQ(applicationFrameLiveStorageCount(), live);
    applicationFrameDestroy(nullptr);
}

TEST(RenderBridge, CaptureWithoutCallbackEmptiesEveryView) {
    BridgeHolder b;
    testing::internal::CaptureStdout();
    ASSERT_EQ(applicationFrameInitialize(b.frame.get(), nullptr), 1);
    // Ends the capture and drops the capacity line, which the first test already checks.
    // GoogleTest allows one stdout capture at a time, so each CaptureStdout needs its matching
    // Get.
    testing::internal::GetCapturedStdout();
    ApplicationFrameHead& h = b.frame->head;
    // Leaves stale values in the head so that the zeros checked below can only come from the
    // capture. The emitters view is not dirtied and is expected to stay at zero.
    h.entities.count = h.entities.required = 3;
    h.lights.count = h.lights.required = 2;
    h.ui_commands.count = h.ui_commands.required = 7;
    h.ui_text.count = h.ui_text.required = 40;
    h.scene_opacity = 0.25F;
    // Lives on this test's stack; the capture has to replace the pointer with null instead of
    // carrying it into the next frame.
    HostWorldUiFrame world{};
    h.world_ui = &world;
    EXPECT_EQ(applicationFrameCapture(b.frame.get()), 1);
    for (const std::int32_t value :
         {h.entities.count, h.entities.required, h.emitters.count, h.emitters.required,
          h.lights.count, h.lights.required, h.ui_commands.count, h.ui_commands.required,
          h.ui_text.count, h.ui_text.required})
        EXPECT_EQ(value, 0);
    // Opacity resets to fully opaque, not to zero like the counts.
    EXPECT_EQ(h.scene_opacity, 1.0F);
    EXPECT_EQ(h.world_ui, nullptr);
    EXPECT_EQ(b.frame->capture_count, 1U);
}

TEST(RenderBridge, SynchronizeValidatesOpacityAndCounts) {
    BridgeHolder b;
    testing::internal::CaptureStdout();
    ASSERT_EQ(applicationFrameInitialize(b.frame.get(), nullptr), 1);
    testing::internal::GetCapturedStdout();
    struct Case {
        float opacity;
        std::int32_t count;
        std::int32_t required;
        bool passes;
    };
    // Opacity must lie in 0 to 1 with both ends included; 1.0000001F becomes the next float above
    // 1 and fails, as do infinity and NaN. Counts must satisfy 0 <= count <= required and count <=
    // 8192. The row 5/4 breaks only the required limit, while 8193/9000 breaks only the capacity
    // limit. A full view of 8192 passes.
    const Case cases[] = {
        {0.0F, 0, 0, true},
        {1.0F, 0, 0, true},
        {1.0000001F, 0, 0, false},
        {-0.5F, 0, 0, false},
        {std::numeric_limits<float>::infinity(), 0, 0, false},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, false},
        {1.0F, 8192, 8192, true},
        {1.0F, 5, 4, false},
        {1.0F, -1, 0, false},
        {1.0F, 8193, 9000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opacity=" << c.opacity << " count=" << c.count
                                        << " required=" << c.required);
        // One bridge serves all the rows, so each row sets all three fields and inherits nothing
        // from the row before.
        b.frame->head.scene_opacity = c.opacity;
        b.frame->head.entities.count = c.count;
        b.frame->head.entities.required = c.required;
        // Read again for each row, because the rejected rows keep raising the process-wide
        // counter.
        const std::uint64_t failures = applicationFrameCaptureFailureCount();
        testing::internal::CaptureStderr();
        EXPECT_EQ(applicationFrameSynchronizeViews(b.frame.get()), c.passes ? 1 : 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(applicationFrameCaptureFailureCount(), failures + (c.passes ? 0 : 1));
        if (c.passes) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(b.frame->synchronized_entity_count, c.count);
        } else {
            // rfind with position 0 is a prefix test: it gives 0 when the line starts with this
            // text and npos otherwise. The remainder holds pointers that differ between runs.
            EXPECT_EQ(err.rfind("[render-bridge] invalid snapshot view phase=after-composition "
                                "entities=",
                                0),
                      0U)
                << err;
        }
    }
}

TEST(RenderBridge, InvalidLineNamesEachViewAndTheOpacity) {
    BridgeHolder b;
    testing::internal::CaptureStdout();
    ASSERT_EQ(applicationFrameInitialize(b.frame.get(), nullptr), 1);
    testing::internal::GetCapturedStdout();
    b.frame->head.scene_opacity = 2.0F;
    b.frame->head.lights.count = 2;
    b.frame->head.lights.required = 2;
    testing::internal::CaptureStderr();
    // Calls the reporter directly, which shows that the phase text comes from the argument; a
    // failed synchronize prints after-composition instead.
    reportInvalidSnapshotView(b.frame.get(), "before-product");
    const std::string err = testing::internal::GetCapturedStderr();
    char expected[1024];
    const ApplicationFrame& f = *b.frame;
    // Built at run time because the addresses vary and %p is formatted differently per platform.
    // Each view prints two pointers, then count/capacity, so two lights give 2/133. On a freshly
    // initialized bridge both pointers equal the bridge's own storage.
    std::snprintf(expected, sizeof expected,
                  "[render-bridge] invalid snapshot view phase=before-product "
                  "entities=%p/%p:0/8192 emitters=%p/%p:0/512 lights=%p/%p:2/133 "
                  "uiCommands=%p/%p:0/8192 uiText=%p/%p:0/262144 sceneOpacity=2.000000\n",
                  static_cast<const void*>(f.references->entities),
                  static_cast<const void*>(f.references->entities),
                  static_cast<const void*>(f.references->emitters),
                  static_cast<const void*>(f.references->emitters),
                  static_cast<const void*>(f.references->lights),
                  static_cast<const void*>(f.references->lights),
                  static_cast<const void*>(f.ui_command_storage),
                  static_cast<const void*>(f.ui_command_storage),
                  static_cast<const void*>(f.ui_text_storage),
                  static_cast<const void*>(f.ui_text_storage));
    EXPECT_EQ(err, expected);
}

TEST(RenderBridge, NullBridgeSynchronizedCountsOneFailureSilently) {
    const std::uint64_t failures = applicationFrameCaptureFailureCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(applicationFrameSynchronizeViews(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(applicationFrameCaptureFailureCount(), failures + 1);
    // A missing or storage-less bridge refuses a capture without counting.
    ApplicationFrame cleared{};
    EXPECT_EQ(applicationFrameCapture(nullptr), 0);
    EXPECT_EQ(applicationFrameCapture(&cleared), 0);
    // Still one above the baseline: the null synchronize counted, the two refused captures did
    // not.
    EXPECT_EQ(applicationFrameCaptureFailureCount(), failures + 1);
}

// A composition that lights two point lights, writes UI and reports a status.
HostLightRecord g_lights[2] = {};
// Set by the test before each capture to steer what compose returns; zero means success.
// g_overflow does the same for the overflow flags.
std::int32_t g_status = 0;
std::uint32_t g_overflow = 0;
// Lights are set to a fixed count, but UI commands are appended at the current count. The
// resulting UI count therefore reveals how many commands the bridge had restored before calling
// it.
std::int32_t compose(ApplicationFrame* bridge) {
    ApplicationFrameHead& h = bridge->head;
    h.lights.items[0] = &g_lights[0];
    h.lights.items[1] = &g_lights[1];
    h.lights.count = h.lights.required = 2;
    // Raises required while count stays 0, which is still a valid view. The failure line shows
    // entities=9/8192, so it reports the required number and not the count.
    h.entities.required = 9;
    h.ui_commands.items[h.ui_commands.count] = BridgeUiCommand{};
    h.ui_commands.count += 1;
    h.ui_commands.required += 1;
    // The two generations differ so that swapping them in the printed line would fail the test.
    h.generation = 41;
    h.ui_generation = 40;
    h.overflow_flags = g_overflow;
    return g_status;
}

TEST(RenderBridge, CallbackFailurePrintsTheLineAndStillPublishes) {
    BridgeHolder b;
    testing::internal::CaptureStdout();
    ASSERT_EQ(applicationFrameInitialize(b.frame.get(), &compose), 1);
    testing::internal::GetCapturedStdout();
    g_status = 3;
    g_overflow = 0x2;
    const std::uint64_t failures = applicationFrameCaptureFailureCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(applicationFrameCapture(b.frame.get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[render-bridge] capture failed result=3 overflow=0x2 entities=9/8192 "
              "emitters=0/512 lights=2/133 uiCommands=1/8192 uiText=0/262144 generation=41 "
              "uiGeneration=40\n");
    EXPECT_EQ(applicationFrameCaptureFailureCount(), failures + 1);
    // A non-zero status makes the capture return 0, yet the lights are still published. The
    // synchronized entries point at the composition's own records, so those records must outlive
    // their use.
    EXPECT_EQ(b.frame->synchronized_light_count, 2);
    EXPECT_EQ(b.frame->synchronized_lights[1], &g_lights[1]);

    // The composition's UI carries over: the next capture restores one command and appends one.
    g_status = 0;
    g_overflow = 0;
    // Clearing the head proves that the restored command is kept elsewhere: the count goes from 0
    // to 1 on restore, then to 2 when compose appends.
    b.frame->head.ui_commands.count = 0;
    b.frame->head.ui_commands.required = 0;
    EXPECT_EQ(applicationFrameCapture(b.frame.get()), 1);
    EXPECT_EQ(b.frame->head.ui_commands.count, 2);
    EXPECT_EQ(b.frame->head.ui_generation, 40U);
}

}  // namespace
}  // namespace render_bridge_test
}  // namespace drav_native

namespace drav_native {
namespace render_bridge_test {

namespace {

TEST(DefaultLights, InstalledOnlyIntoAnEmptyViewWithRoom) {
    const HostLightRecord* storage[4] = {};
    HostLightRecord product{};
    struct Case {
        const char* name;
        std::uint32_t capacity;
        std::int32_t count;
        std::int32_t required;
        bool ok;
        std::int32_t count_after;
        std::int32_t required_after;
    };
    // Defaults go in only when count and required are both 0 and three slots fit. With capacity 2
    // the call fails, leaves count at 0 and raises required to 3 to tell the caller the size
    // needed. Product lights that are complete succeed unchanged; incomplete or negative counts
    // are refused unchanged.
    const Case cases[] = {
        {"empty", 4, 0, 0, true, 3, 3},
        {"product lights", 4, 2, 2, true, 2, 2},
        {"incomplete product lights", 4, 1, 2, false, 1, 2},
        {"required without count", 4, 0, 1, false, 0, 1},
        {"too small", 2, 0, 0, false, 0, 3},
        {"negative", 4, -1, 0, false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refills the slots with a marker pointer, since the array is shared by all rows and the
        // empty row overwrites three of them.
        for (auto& slot : storage)
            slot = &product;
        BridgeView<const HostLightRecord*> view{storage, c.capacity, c.count, c.required};
        EXPECT_EQ(application_frame_install_default_lights(&view, kApplicationDefaultLights), c.ok);
        EXPECT_EQ(view.count, c.count_after);
        EXPECT_EQ(view.required, c.required_after);
        // True only for the empty row. The slots must hold the addresses of the table entries
        // themselves, not of copies.
        if (c.count_after == 3) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(storage[i], &kApplicationDefaultLights[i]);
        } else {
            // The first slot still holds the marker, so the too-small row did not begin a partial
            // install there.
            EXPECT_EQ(storage[0], &product);
        }
    }
    EXPECT_FALSE(application_frame_install_default_lights(nullptr, kApplicationDefaultLights));
    // Pins the default table by exact float comparison, so even a slight retuning of these values
    // has to be made here too.
    const HostLightRecord& key = kApplicationDefaultLights[0];
    EXPECT_EQ(key.host_kind, kHostLightDirectional);
    EXPECT_EQ(key.direction[1], -0.82F);
    EXPECT_EQ(key.color[1], 0.94F);
    EXPECT_EQ(key.intensity, 3.2F);
    EXPECT_EQ(key.color_w, 1.0F);
    EXPECT_EQ(kApplicationDefaultLights[1].intensity, 1.35F);
    EXPECT_EQ(kApplicationDefaultLights[2].host_kind, kHostLightAmbient);
    EXPECT_EQ(kApplicationDefaultLights[2].color[2], 0.3F);
    EXPECT_EQ(kApplicationDefaultLights[2].range, 0.0F);
}

}  // namespace
}  // namespace render_bridge_test
}  // namespace drav_native

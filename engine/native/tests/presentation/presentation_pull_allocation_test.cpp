// A steady full frame (8,192 unchanged meshes, 512 emitters, 133 lights, 2,048 UI commands) is
// pulled, checked and published into the bridge without one allocation once the scene holds it.
#include "drav_test/alloc_counter.h"
#include "presentation/application_presentation.h"
#include "presentation/fake_presentation_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace drav_native {
namespace presentation_pull_allocation_test {

namespace {

TEST(PresentationPullAllocation, ASteadyFullFramePullsWithoutAllocating) {
    ::unsetenv("DRAV_PERF_LOG");
    drav_pull_test::FakeHost fake;
    drav_pull_test::steady_frame(&fake.product);
    auto bridge = std::make_unique<ApplicationFrame>();
    auto presentation = std::make_unique<ApplicationPresentation>();
    testing::internal::CaptureStdout();
    ASSERT_EQ(applicationFrameInitialize(bridge.get(), nullptr), 1);
    testing::internal::GetCapturedStdout();
    drav_pull_test::DeviceFreeContext context;
    ASSERT_EQ(dravApplicationPresentationInitialize(presentation.get(), &context.context), 1);
    const auto frame = [&] {
        return applicationFrameCapture(bridge.get()) == 1 &&
               dravApplicationPresentationCapture(presentation.get(), fake.host.get(), bridge.get(),
                                                  1920, 1080, false) &&
               applicationFrameSynchronizeViews(bridge.get()) == 1;
    };
    // The first frames build the scene's objects and the fake's call counters.
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    std::size_t allocations = 0;
    int pulled = 0;
    {
        drav_test::CountAllocations count;
        for (int i = 0; i < 20 && frame(); ++i)
            ++pulled;
        allocations = count.count();
    }
    EXPECT_EQ(pulled, 20);
    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(bridge->head.lights.count, 133);
    EXPECT_EQ(bridge->head.ui_commands.count, 2048);
    EXPECT_EQ(presentation->frame.meshes_written, 8192U);
    EXPECT_EQ(presentation->particles.written, 512U);
    dravApplicationPresentationDestroy(presentation.get());
    applicationFrameDestroy(bridge.get());
}

}  // namespace
}  // namespace presentation_pull_allocation_test
}  // namespace drav_native

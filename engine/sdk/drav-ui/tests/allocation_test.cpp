// Idle document updates and steady-state publications allocate nothing.

#include "drav_presentation/store.h"
#include "drav_test/alloc_counter.h"
#include "drav_ui/presentation.h"
#include "support/sample_screen.h"

#include <gtest/gtest.h>

namespace {

using namespace drav_ui;
using drav_ui_sample::Message;
using drav_ui_sample::Screen;
namespace dp = drav_presentation;

// Supports the zero expected by the next test: a counter that missed allocations would let that
// test pass without proving anything.
TEST(UiAllocation, TheCounterCounts) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

TEST(UiAllocation, IdleUpdatesAndSteadyPublicationsAllocateNothing) {
    Screen screen;
    auto doc = *UiDocument<Message>::create(256, 16, 512);
    const auto describe = [&screen](UiScope<Message>& s) { return screen.describe(s); };
    auto store = dp::PresentationStore(dp::PresentationCapacities{16, 2048, 512, 256});
    UiPresentationPublisher publisher(1);
    // The first update and the first publication run outside the count, since building the tree
    // and filling the store may allocate. Only the repeated frames have to be free of allocations.
    const UiDocumentUpdate* update = *doc->update_impl(2048, 1152, nullptr, describe);
    {
        auto draft = store.begin(2048, 1152, 1.0f).value();
        ASSERT_TRUE(publisher.publish(*update, 2048, 1152, 1.0f, 1.0f, draft).has_value());
        store.publish();
    }
    std::size_t allocations = 0;
    for (int frame = 0; frame < 3; ++frame) {
        drav_test::CountAllocations count;
        const auto idle = doc->update_impl(2048, 1152, nullptr, describe);
        auto draft = store.begin(2048, 1152, 1.0f).value();
        const auto published = publisher.publish(**idle, 2048, 1152, 1.0f, 1.0f, draft);
        store.publish();
        // The count is read before the assertions below, so nothing they allocate is added to it.
        allocations += count.count();
        ASSERT_TRUE(published.has_value());
        // Comparing addresses shows that the document handed back its own idle report.
        EXPECT_EQ(*idle, &doc->idle_update());
    }
    EXPECT_EQ(allocations, 0u);
}

}  // namespace

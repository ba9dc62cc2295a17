// A frame of a busy arena allocates only the program lists of its sixteen warning emitters.
#include "drav_game_product/arena_presentation/arena_presentation.h"

#include "drav_test/alloc_counter.h"
#include "fakes.h"
#include "packaged_arena.h"

#include <gtest/gtest.h>

namespace drav_game_product::arena_presentation {
namespace {

// Activates a packaged arena, publishes one uncounted frame of a busy state, then counts the
// allocations of three more publishes of the same state and holds each to sixteen.
TEST(ArenaFrameAllocations, AtMostTheWarningEmitterPrograms) {
    // Tries the counter on a known case first: if it saw nothing, a count of zero would pass the
    // upper bound below.
    ASSERT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    const auto arena = test::packaged_arena(DRAV_PACKAGE_DIR, "rift-crucible");
    ASSERT_NE(arena, nullptr);
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(arena));
    test::RecordingMatchUi ui;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    drav_presentation::Camera camera;
    camera.eye = {0.0f, 40.0f, 0.0f};
    camera.target = {10.0f, 0.0f, 10.0f};
    ASSERT_EQ(p.set_camera(camera), 0);
    const auto state = test::busy_state(*arena->data, 4000);
    ASSERT_EQ(state.sockets().size(), 32u);
    ASSERT_EQ(state.deployables().size(), 36u);
    // Left out of the count, so that storage which grows on the first frame with this state is not
    // charged to the measured ones.
    ASSERT_TRUE(p.publish(&state, 1.0f / 60.0f, in));
    for (int frame = 0; frame < 3; ++frame) {
        std::size_t allocations = 0;
        {
            drav_test::CountAllocations count;
            ASSERT_TRUE(p.publish(&state, 1.0f / 60.0f, in));
            allocations = count.count();
        }
        EXPECT_LE(allocations, 16u) << frame;
    }
    EXPECT_EQ(p.store().front().particle_emitters.size(), 16u);
}

}  // namespace
}  // namespace drav_game_product::arena_presentation

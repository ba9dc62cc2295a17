// The per-frame path of the store allocates nothing: begin, every kind of push and publish, and
// the emitters pushed.

#include "drav_presentation/store.h"

#include "drav_test/alloc_counter.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drav_presentation {
namespace {

using testing::loc;
using testing::pid;

TEST(PresentationStoreAllocationTest, BeginPushesAndPublishAllocateNothing) {
    // Shows first that the counter sees allocations at all; with a counter that is not hooked in,
    // the zero expected below would prove nothing.
    ASSERT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    // The sizes match the loops below: 8192 meshes, 2048 commands and 64 emitters fill their lists
    // to the end, so the test covers full frames.
    auto store = PresentationStore::new_with_world_ui({8192, 2048, 2048, 512}, 64);
    std::vector<MeshInstance> meshes;
    meshes.reserve(8192);
    for (std::uint64_t i = 1; i <= 8192; ++i)
        meshes.push_back(testing::valid_mesh(i));
    std::vector<ParticleEmitter> emitters;
    emitters.reserve(64);
    for (std::uint64_t i = 1; i <= 64; ++i)
        emitters.push_back(testing::valid_emitter(i));
    UiTextStyle style;
    style.family.write_str("Inter");
    style.size = 12.0f;
    style.line_height = 14.0f;
    const AssetLocator image = loc("ui/icon.png");
    // 200 characters do not fit the small buffer of the usual std::string, so a text copied into a
    // new string would show up in the count.
    const std::string text(200, 't');

    // Publishing swaps two frames, so the second round writes into the other one; a single round
    // would leave that frame untested.
    for (int round = 0; round < 2; ++round) {
        // The copy allocates and therefore has to be made before counting starts.
        std::vector<ParticleEmitter> batch = emitters;  // moved into the frame below
        std::size_t counted = 0;
        {
            drav_test::CountAllocations count;
            auto draft = store.begin(1280, 720, 1.0f).value();
            for (const MeshInstance& mesh : meshes) {
                ASSERT_EQ(draft.push_mesh(mesh), PushOutcome::accepted());
            }
            for (std::uint64_t i = 1; i <= 133; ++i) {
                ASSERT_EQ(draft.push_light(testing::point_light(i)), PushOutcome::accepted());
            }
            for (ParticleEmitter& e : batch) {
                ASSERT_EQ(draft.push_particle_emitter(std::move(e)), PushOutcome::accepted());
            }
            for (std::uint64_t k = 1; k <= 2048; ++k) {
                const UiPaintBase base{{0, 0, 10, 10}, {0, 0, 1280, 720}, k, 0xFFFFFFFFu, 1.0f};
                PushOutcome outcome;
                // k runs to 2048, so each of the four kinds is pushed 512 times, which also fills
                // the image capacity of 512 exactly.
                switch (k % 4) {
                    case 0:
                        outcome = draft.push_ui_rectangle(base, 2, 0);
                        break;
                    case 1:
                        outcome = draft.push_ui_text(base, text, style);
                        break;
                    case 2:
                        outcome = draft.push_ui_image_rounded(base, image, {0, 0, 1, 1}, 3);
                        break;
                    default:
                        outcome = draft.push_ui_line(base, 1);
                        break;
                }
                ASSERT_EQ(outcome, PushOutcome::accepted()) << k;
            }
            store.publish();
            // Read while the counter is alive and compared outside its scope, so nothing the check
            // itself does can be counted.
            counted = count.count();
        }
        EXPECT_EQ(counted, 0u) << "round " << round;
    }
    EXPECT_EQ(store.front().meshes.size(), 8192u);
    EXPECT_EQ(store.front().ui.commands().size(), 2048u);
}

// The presentation builds its retained emitters anew every frame, so an emitter with a program is
// made, copied and moved without touching the heap.
TEST(PresentationStoreAllocationTest, MakingCopyingAndMovingAnEmitterAllocateNothing) {
    ASSERT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    const ParticleProgramFrame frame{{1, 2, 3, 4, 5, 6}, 0.5f, 1, 0};
    std::size_t counted = 0;
    std::size_t frames = 0;
    {
        drav_test::CountAllocations count;
        ParticleEmitter emitter = testing::valid_emitter(1);
        // Filling the program to its capacity makes this the largest emitter to copy. The results
        // are dropped here; the frame total at the end shows that every push was taken.
        for (std::uint64_t i = 0; i < kParticleProgramCapacity; ++i)
            (void)emitter.push_program_frame(frame);
        // The copy must come before the move, which may leave the source without its program.
        const ParticleEmitter copy = emitter;
        const ParticleEmitter moved = std::move(emitter);
        // Both sizes are added up, so the total is twice the capacity only if the copy and the
        // moved emitter each hold the full program.
        frames = copy.program().size() + moved.program().size();
        counted = count.count();
    }
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(frames, 2 * kParticleProgramCapacity);
}

}  // namespace
}  // namespace drav_presentation

/*
 * Checks which shader locators, configs, program frames and emitter states are accepted, and that
 * copies and moves keep their frames. Most tests start from a valid object and change one value at
 * a time, so a failure points at the rule for that value.
 */
#include "drav_presentation/particles.h"

#include "test_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace drav_presentation {
namespace particles_test {

namespace {

using testing::loc;
using testing::valid_emitter;
using testing::valid_emitter_config;

// Only the end of the name counts: an earlier ".frag" does no harm, and an earlier ".spv" does not
// help. A name without a dot is refused too.
TEST(ParticleEmitterTest, ShaderLocatorNeedsExactlySpvAfterTheLastDot) {
    EXPECT_TRUE(shader_locator(loc("shaders/strategic_damage_warning.frag.spv")));
    EXPECT_FALSE(shader_locator(loc("shaders/strategic_damage_warning.frag.spvx")));
    EXPECT_FALSE(shader_locator(loc("shaders/strategic_damage_warning.frag.sp")));
    EXPECT_FALSE(shader_locator(loc("shaders/strategic_damage_warning")));
    EXPECT_FALSE(shader_locator(loc("shaders/a.spv.glsl")));
}

TEST(ParticleEmitterTest, ConfigRanges) {
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; one with
        // captures would not convert to it.
        void (*change)(ParticleEmitterConfig&);
        bool valid;
    };
    const Row rows[] = {
        {"valid", [](ParticleEmitterConfig&) {}, true},
        {"spawn 0", [](ParticleEmitterConfig& c) { c.spawn_count = 0; }, false},
        {"spawn above capacity",
         [](ParticleEmitterConfig& c) {
             // Both values are set, so the row does not depend on the defaults: 11 at once cannot
             // fit into 10.
             c.particle_capacity = 10;
             c.spawn_count = 11;
         },
         false},
        {"capacity 65536", [](ParticleEmitterConfig& c) { c.particle_capacity = 65536; }, true},
        {"capacity 65537", [](ParticleEmitterConfig& c) { c.particle_capacity = 65537; }, false},
        {"first timing subnormal",
         [](ParticleEmitterConfig& c) {
             // The smallest float above zero passes, so the rule is "greater than zero" and not
             // "at least the smallest normal number".
             c.first_timing = std::numeric_limits<float>::denorm_min();
         },
         true},
        {"first timing 0", [](ParticleEmitterConfig& c) { c.first_timing = 0.0f; }, false},
        {"second timing negative", [](ParticleEmitterConfig& c) { c.second_timing = -1.0f; },
         false},
        {"parameter NaN",
         [](ParticleEmitterConfig& c) {
             // A single NaN far into the array, so a check of the first parameters alone would
             // miss it.
             c.parameters[14] = std::numeric_limits<float>::quiet_NaN();
         },
         false},
        {"vertex shader not spv",
         [](ParticleEmitterConfig& c) { c.vertex_shader = loc("shaders/p.vert"); }, false},
    };
    for (const Row& row : rows) {
        // A fresh config for each row keeps one row's change out of the next.
        ParticleEmitterConfig config = valid_emitter_config();
        row.change(config);
        EXPECT_EQ(config.is_valid(), row.valid) << row.name;
    }
}

TEST(ParticleEmitterTest, ProgramHoldsSixteenFrames) {
    ParticleEmitter emitter = valid_emitter(1);
    const ParticleProgramFrame frame{{1, 2, 3, 4, 5, 6}, 0.5f, 1, 0};
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(emitter.push_program_frame(frame), PushOutcome::accepted());
    // The seventeenth frame is refused, and the size must still be 16 afterwards.
    EXPECT_EQ(emitter.push_program_frame(frame), PushOutcome::capacity_exhausted(16));
    EXPECT_EQ(emitter.program().size(), 16u);
    ParticleEmitter other = valid_emitter(2);
    // The first frame has 0 in its second member, the next has 0 in its third. Neither refusal may
    // leave an entry behind.
    EXPECT_EQ(other.push_program_frame({{}, 0.0f, 1, 0}), PushOutcome::invalid());
    EXPECT_EQ(other.push_program_frame({{}, 1.0f, 0, 0}), PushOutcome::invalid());
    EXPECT_TRUE(other.program().empty());
}

TEST(ParticleEmitterTest, CopiesAndMovesKeepTheProgram) {
    ParticleEmitter emitter = valid_emitter(1);
    const ParticleProgramFrame first{{1, 2, 3, 4, 5, 6}, 0.5f, 1, 7};
    const ParticleProgramFrame second{{6, 5, 4, 3, 2, 1}, 0.25f, 2, 9};
    ASSERT_EQ(emitter.push_program_frame(first), PushOutcome::accepted());
    ASSERT_EQ(emitter.push_program_frame(second), PushOutcome::accepted());
    ParticleEmitter copy = emitter;
    // Pushing to the copy tells own storage from shared: if the two shared it, emitter would show
    // 3 frames as well.
    ASSERT_EQ(copy.push_program_frame(first), PushOutcome::accepted());
    EXPECT_EQ(copy.program().size(), 3u);
    ASSERT_EQ(emitter.program().size(), 2u);  // the copy's frames are its own
    EXPECT_EQ(emitter.program()[0], first);
    EXPECT_EQ(emitter.program()[1], second);
    // The source is not read again after the move; the remaining checks look at moved only.
    const ParticleEmitter moved = std::move(emitter);
    ASSERT_EQ(moved.program().size(), 2u);
    EXPECT_EQ(moved.program()[1], second);
    EXPECT_TRUE(moved.is_valid());
}

TEST(ParticleEmitterTest, EmitterValidity) {
    EXPECT_TRUE(valid_emitter(1).is_valid());
    ParticleEmitter e = valid_emitter(1);
    e.scale.x = 0.0f;
    EXPECT_FALSE(e.is_valid());
    // Without this reset the zero scale would keep the emitter invalid and hide the effect of the
    // next change.
    e = valid_emitter(1);
    e.second_state = 1.01f;
    EXPECT_FALSE(e.is_valid());
    e = valid_emitter(1);
    // Negative zero compares equal to zero, so it is inside a range that starts at 0.
    e.first_state = -0.0f;
    EXPECT_TRUE(e.is_valid());
    // Needs no reset, as the emitter was just shown to be valid.
    e.counters[1] = -1;
    EXPECT_FALSE(e.is_valid());
    e = valid_emitter(1);
    // Four zeros have length zero and so describe no rotation.
    e.rotation = {0, 0, 0, 0};
    EXPECT_FALSE(e.is_valid());
}

}  // namespace
}  // namespace particles_test
}  // namespace drav_presentation

// The headless test host: the host's own physics groups over Bullet, the settable clock, the
// captured log, and the physics world going with the host.

#include "headless_test_host.h"

#include "drav_native/runtime/product_application_host.h"
#include "drav_physics_layer/physics_layer.h"
#include "drav_test/child_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

namespace {

using drav_headless::HeadlessTestHost;
namespace api = drav_host_api;
namespace abi = drav_entry_abi;

// Dereferences the result unchecked, so callers must pass components that try_new accepts; the
// constants here do.
api::PhysicsVector3 vec(float x, float y, float z) {
    return *api::PhysicsVector3::try_new(x, y, z);
}

api::PhysicsTransform at(float x, float y, float z) {
    return {vec(x, y, z), api::PhysicsOrientation::identity(), vec(0, 0, 0)};
}

// Adds a body of one box at (0, y, 0). half holds half extents, so {10, 1, 10} is 20 units wide
// and 2 high, and mass 0 makes an immovable body, as for the ground in the stepping test. A
// refusal by the host comes back as the error value.
std::expected<void, api::HostPhysicsError> add_box(api::ProductHost& host, std::uint32_t id,
                                                   float y, std::array<float, 3> half, float mass) {
    const std::array shapes{
        *api::PhysicsShape::try_new(vec(0, 0, 0), half, api::PhysicsShapeKind::box())};
    const auto properties = *api::PhysicsBodyProperties::try_new(mass, 1, 1, false, false);
    return host.create_physics_body(*api::PhysicsBodySpec::try_new(
        *api::PhysicsBodyId::try_new(id), at(0, y, 0), properties, shapes));
}

// Keeps the latest update of body 2, the falling box, and counts collision reports that carry at
// least one contact point. Updates of other bodies are dropped.
struct Sink final : api::PhysicsEventSink {
    std::optional<api::PhysicsBodyUpdate> last_of_falling;
    int collisions = 0;
    void body_updated(const api::PhysicsBodyUpdate& update) override {
        if (update.body.get() == 2) last_of_falling = update;
    }
    void collision(const api::PhysicsCollision& collision) override {
        collisions += collision.contacts.empty() ? 0 : 1;
    }
};

TEST(HeadlessTestHost, OffersTheHostsOwnGroupsForItsCapabilities) {
    HeadlessTestHost headless;
    const auto& table = headless.host().table();
    // The context is the record itself, so the physics calls act on the same world that
    // has_physics_world and physics_body_count look at.
    EXPECT_EQ(table.physics.context, &headless.record());
    EXPECT_NE(table.physics.step_world, nullptr);
    EXPECT_NE(table.physics_compounds.create_compound, nullptr);
    EXPECT_NE(table.physics_body_variants.prepare_variant, nullptr);
    // Groups outside the requested capabilities leave their entries null.
    EXPECT_EQ(table.datagram_transport.send_network, nullptr);
    EXPECT_EQ(table.content_store.open_stage, nullptr);

    HeadlessTestHost networked(abi::kCapabilityPhysics | abi::kCapabilityNetwork);
    EXPECT_NE(networked.host().table().datagram_transport.send_network, nullptr);
    EXPECT_NE(networked.host().table().physics.step_world, nullptr);
}

TEST(HeadlessTestHost, StepsBulletAndDestroysItsWorldWhenItEnds) {
    // The count is not tied to one host, so it is compared with its value beforehand and not with
    // zero.
    const std::size_t worlds_before = getLivePhysicsWorldCount();
    {
        HeadlessTestHost headless;
        auto& host = headless.host();
        ASSERT_TRUE(host.create_physics_world(vec(0, -10, 0)));
        EXPECT_TRUE(headless.has_physics_world());
        EXPECT_EQ(getLivePhysicsWorldCount(), worlds_before + 1);
        // One world per host record.
        EXPECT_EQ(host.create_physics_world(vec(0, -10, 0)).error(),
                  api::HostPhysicsError::AlreadyInitialized);

        ASSERT_TRUE(add_box(host, 1, 0.0f, {10, 1, 10}, 0.0f));  // ground, top at y = 1
        ASSERT_TRUE(add_box(host, 2, 5.0f, {1, 1, 1}, 1.0f));    // falls onto it
        EXPECT_EQ(headless.physics_body_count(), 2u);
        EXPECT_EQ(add_box(host, 2, 9.0f, {1, 1, 1}, 1.0f).error(),
                  api::HostPhysicsError::BodyExists);
        Sink sink;
        // 120 ticks are 2 s. The box falls 3 units, from centre 5 to 2, in about sqrt(2 * 3 / 10)
        // = 0.77 s, which leaves more than a second to settle.
        for (int tick = 0; tick < 120; ++tick)
            ASSERT_TRUE(host.step_physics_world(1.0f / 60.0f, sink));
        ASSERT_TRUE(sink.last_of_falling.has_value());
        // Resting on the ground: its centre one half extent above the top.
        EXPECT_NEAR(sink.last_of_falling->transform.position.y(), 2.0f, 0.05f);
        EXPECT_GT(sink.collisions, 0);
    }
    EXPECT_EQ(getLivePhysicsWorldCount(), worlds_before);

    // A new host starts without a world of its own and may create one.
    HeadlessTestHost next;
    EXPECT_FALSE(next.has_physics_world());
    EXPECT_EQ(next.physics_body_count(), 0u);
    EXPECT_TRUE(next.host().create_physics_world(vec(0, -10.5f, 0)));
}

TEST(HeadlessTestHost, ClockStandsStillBetweenFixedSteps) {
    HeadlessTestHost headless;
    auto& host = headless.host();
    EXPECT_EQ(host.monotonic_nanoseconds(), 0u);
    EXPECT_EQ(host.monotonic_nanoseconds(), 0u);
    headless.advance();
    // 1,000,000,000 / 60 is 16,666,666.67, rounded down.
    EXPECT_EQ(host.monotonic_nanoseconds(), 16'666'666u);
    headless.advance(2);
    EXPECT_EQ(host.monotonic_nanoseconds(), 50'000'000u);
    headless.advance(57);  // 60 steps: one second, without drift
    EXPECT_EQ(host.monotonic_nanoseconds(), 1'000'000'000u);
    // 215,940 more steps make 216,000 in all, which is 3,600 s at 60 steps a second.
    headless.advance(3'600 * 60 - 60);
    EXPECT_EQ(host.monotonic_nanoseconds(), 3'600'000'000'000u);

    headless.set_now_nanoseconds(5);
    EXPECT_EQ(host.monotonic_nanoseconds(), 5u);
    headless.advance();
    // The step count restarted at the new origin: 5 + 16,666,666.
    EXPECT_EQ(host.monotonic_nanoseconds(), 16'666'671u);
    headless.set_step_nanoseconds(1'000);
    // Changing the step length must not move the time; the two steps after it add 2 x 1,000 ns.
    EXPECT_EQ(host.monotonic_nanoseconds(), 16'666'671u);
    headless.advance(2);
    EXPECT_EQ(headless.now_nanoseconds(), 16'668'671u);
}

TEST(HeadlessTestHost, CapturesTheLog) {
    HeadlessTestHost headless;
    auto& host = headless.host();
    const auto write = [&](std::uint32_t level, const char* category, const char* message) {
        return host.write_log({*api::HostLogCategory::try_new(category),
                               *api::HostLogMessage::try_new(message), level});
    };
    ASSERT_TRUE(write(1, "runtime", "first line"));
    ASSERT_TRUE(write(3, "physics", "second line"));
    // log() returns a copy, so lines stays valid after clear_log below.
    const auto lines = headless.log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(headless.log_size(), 2u);
    EXPECT_EQ(lines[0].level, 1u);
    EXPECT_EQ(lines[0].category, "runtime");
    EXPECT_EQ(lines[0].message, "first line");
    EXPECT_EQ(lines[1].level, 3u);
    EXPECT_EQ(lines[1].category, "physics");
    EXPECT_EQ(headless.log_text(), "first line\nsecond line\n");
    headless.clear_log();
    EXPECT_TRUE(headless.log().empty());
    EXPECT_EQ(headless.log_size(), 0u);
}

TEST(HeadlessTestHost, EchoesTheLogWhenAsked) {
    // Echoed lines go to the real standard streams, so the host runs in a child process whose
    // output and exit code can be compared exactly. Code 1 means a write failed, 2 a wrong number
    // of captured lines.
    const auto run = drav_test::run_in_child([] {
        HeadlessTestHost headless;
        const auto write = [&](std::uint32_t level, const char* message) {
            return headless.host().write_log({*api::HostLogCategory::try_new("runtime"),
                                              *api::HostLogMessage::try_new(message), level});
        };
        if (!write(1, "quiet line")) return 1;
        headless.set_log_echo(true);
        if (!write(1, "ordinary line") || !write(3, "failure line")) return 1;
        // All three lines are captured although the first was written before echoing began.
        return headless.log().size() == 3 ? 0 : 2;
    });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "ordinary line\n");
    EXPECT_EQ(run.err, "failure line\n");
}

}  // namespace

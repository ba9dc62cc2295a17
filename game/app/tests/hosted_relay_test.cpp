// The presentation relay fed by a hosted 12 v 12 bot match for a minute, as the hosting player's
// game feeds it: every queued event accepted, the world sampled each frame; after the first
// second the relay's part of the frame allocates nothing.

#include "drav_game_product/presentation_relay.h"
#include "drav_test/alloc_counter.h"
#include "hosted_match.h"

#include <gtest/gtest.h>

namespace {

using drav_app_test::hosted_spec;
using drav_app_test::HostedMatchHarness;

TEST(HostedRelay, AMinuteOfATwelveAgainstTwelveBotMatchReachesTheRelayWhole) {
    HostedMatchHarness h(hosted_spec(12));
    ASSERT_TRUE(h.authority);
    ASSERT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    auto relay = std::make_unique<drav_game_product::RenderedPresentationRelay>();
    // The harness took the first events while it started; its configurations go in first.
    ASSERT_FALSE(h.received.configs.empty());
    for (const auto& config : h.received.configs)
        relay->accept_decoded_configuration(config);
    h.command.ready = true;
    double time = 0.0;
    std::size_t relay_allocations = 0;
    std::size_t most_ships = 0;
    std::uint64_t accepted = 0;
    std::uint64_t strategic_refusals = 0;
    std::string last_refusal;
    for (int frame = 0; frame < 3600; ++frame) {
        h.headless.advance();
        ASSERT_TRUE(h.authority->submit(h.headless.host(), h.command));
        ASSERT_TRUE(h.authority->update(h.headless.host(), 1.0f / 60.0f));
        time += 1.0 / 60.0;
        const bool counted = frame >= 60;
        std::optional<drav_test::CountAllocations> count;
        if (counted) count.emplace();
        while (auto event = h.authority->pop_event()) {
            ++accepted;
            if ((event->kind & 1u) == 0) {
                const auto outcome = relay->accept_configuration(event->bytes);
                ASSERT_TRUE(outcome.has_value()) << debug_text(outcome.error());
            } else if (const auto outcome = relay->accept_replication(event->bytes); !outcome) {
                // The game drops a refused strategic state and goes on; nothing else may fail.
                ASSERT_EQ(outcome.error().kind,
                          drav_game_product::PresentationRelayError::Kind::Strategic)
                    << debug_text(outcome.error());
                ++strategic_refusals;
                last_refusal = debug_text(outcome.error());
            }
        }
        const auto sampled = relay->sample_world(nullptr, time, 1.0f / 60.0f, false, false);
        ASSERT_TRUE(sampled.has_value()) << debug_text(sampled.error());
        if (count) relay_allocations += count->count();
        ASSERT_LE(relay->elimination_feed().size(), 256u);
        ASSERT_LE(relay->presentation_effects().size(), 256u);
        if (relay->sampled_world()) {
            most_ships = std::max<std::size_t>(most_ships, relay->sampled_world()->count);
        }
        // The world presentation drains the queues every frame.
        while (relay->elimination_feed().pop_front()) {
        }
        while (relay->elimination_effects().pop_front()) {
        }
        while (relay->presentation_effects().pop_front()) {
        }
    }
    EXPECT_GT(accepted, 3600u);
    EXPECT_EQ(relay->replication_epoch(), 1u);
    ASSERT_TRUE(relay->sampled_world().has_value());
    EXPECT_EQ(relay->sampled_world()->count, 24u);
    EXPECT_EQ(most_ships, 24u);
    EXPECT_TRUE(relay->checkpoint().has_value()) << "strategic states were admitted";
    EXPECT_EQ(relay_allocations, 0u);
    // Operating deployables of the hosted server do not pass the admission's lifecycle table.
    EXPECT_EQ(strategic_refusals, 0u) << last_refusal;
}

}  // namespace

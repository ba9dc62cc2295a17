// The presentation relay fed by a hosted 12 v 12 bot match, as the hosting player's game feeds
// it: for a minute every queued event accepted, the world sampled each frame, and after the first
// second the relay's part of the frame allocating nothing; and once both teams' bots operate
// turrets, the strategic states that carry destroyed turrets admitted like every other.

#include "drav_game_product/presentation_relay.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_test/alloc_counter.h"
#include "hosted_match.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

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
        relay->accept_configuration(config);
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
                const auto decoded = drav_protocol::ServerConfigPacketCodec::decode(event->bytes);
                ASSERT_TRUE(decoded.has_value()) << decoded.error();
                (void)relay->accept_configuration(*decoded);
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
    // No strategic state of the hosted match is refused.
    EXPECT_EQ(strategic_refusals, 0u) << last_refusal;
}

// Every strategic state the match publishes goes to the relay; a refusal fails the test.
struct RelayedMatch {
    HostedMatchHarness h{hosted_spec(12)};
    std::unique_ptr<drav_game_product::RenderedPresentationRelay> relay =
        std::make_unique<drav_game_product::RenderedPresentationRelay>();
    std::uint64_t admitted = 0;

    RelayedMatch() {
        for (const auto& config : h.received.configs)
            relay->accept_configuration(config);
        h.command.ready = true;
    }

    void frames(int count) {
        for (int frame = 0; frame < count; ++frame) {
            h.headless.advance();
            ASSERT_TRUE(h.authority->submit(h.headless.host(), h.command));
            ASSERT_TRUE(h.authority->update(h.headless.host(), 1.0f / 60.0f));
            while (auto event = h.authority->pop_event()) {
                if ((event->kind & 1u) == 0) {
                    const auto decoded =
                        drav_protocol::ServerConfigPacketCodec::decode(event->bytes);
                    ASSERT_TRUE(decoded.has_value()) << decoded.error();
                    (void)relay->accept_configuration(*decoded);
                    continue;
                }
                const auto before = relay->checkpoint();
                const auto accepted = relay->accept_replication(event->bytes);
                ASSERT_TRUE(accepted.has_value())
                    << debug_text(accepted.error()) << " at server tick "
                    << relay->receiver().latest_strategic_tick();
                if (relay->checkpoint() != before) ++admitted;
            }
            while (relay->elimination_feed().pop_front()) {
            }
            while (relay->elimination_effects().pop_front()) {
            }
            while (relay->presentation_effects().pop_front()) {
            }
        }
    }
};

TEST(HostedRelay, AMatchsDestroyedTurretsReachTheCheckpoint) {
    namespace pg = drav_simulation::power_grid;
    RelayedMatch m;
    ASSERT_TRUE(m.h.authority);
    auto& match = *m.h.authority->runtime.power_grid_match;
    // One cooled-down turret of each team is shot down as a weapon hit would: the match keeps its
    // weapon cooldown (0) through the removal period, and the server publishes it as it is.
    std::array<std::optional<pg::DeployableId>, 2> victims;
    const auto choose_victims = [&] {
        victims = {};
        for (const auto& slot : match.deployables().slots()) {
            if (!slot || slot->lifecycle != pg::DeployableLifecycle::Operational ||
                slot->cooldown != 0)
                continue;
            auto& victim = victims[slot->team == drav_gameplay::Team::A ? 0 : 1];
            if (!victim) victim = slot->id;
        }
        return victims[0] && victims[1];
    };
    // The match plays on, a second at a time, until both teams' bots operate a turret (about half
    // a minute in; three minutes at most), every strategic state of that time through the relay.
    // A state kept for the relay benchmark (DRAV_RELAY_LATE_STATE, below) comes from three
    // minutes in, as its fixture does.
    const char* keep_path = std::getenv("DRAV_RELAY_LATE_STATE");
    const int least_seconds = keep_path ? 3 * 60 : 0;
    int seconds = 0;
    while (seconds < least_seconds || (!choose_victims() && seconds < 3 * 60)) {
        m.frames(60);
        if (HasFatalFailure()) return;
        ++seconds;
    }
    ASSERT_TRUE(victims[0] && victims[1])
        << "both teams operate a cooled-down turret after " << seconds << " s";
    std::printf("both teams operate a cooled-down turret after %d s\n", seconds);
    for (std::size_t team = 0; team < 2; ++team) {
        const drav_gameplay::Team attacker =
            team == 0 ? drav_gameplay::Team::B : drav_gameplay::Team::A;
        const auto hit = match.damage_deployable(*victims[team], attacker, 1000000);
        ASSERT_TRUE(hit.has_value());
        ASSERT_TRUE(hit->destroyed);
    }
    const std::uint64_t admitted_before = m.admitted;
    m.frames(30);
    EXPECT_GT(m.admitted, admitted_before);

    // The checkpoint stands on a state that carries both wrecks with their cooldown of 0.
    const auto& state = m.relay->receiver().latest_strategic_state();
    ASSERT_TRUE(state.has_value());
    ASSERT_TRUE(m.relay->checkpoint().has_value());
    EXPECT_EQ(m.relay->checkpoint()->tick, state->match().tick);
    std::size_t wrecks = 0;
    for (const auto& deployable : state->deployables()) {
        const auto& f = deployable.fields();
        if (f.lifecycle == 3 && f.cooldown == 0 && f.health == 0) ++wrecks;
    }
    EXPECT_EQ(wrecks, 2u);

    // DRAV_RELAY_LATE_STATE names a file to keep this state in (the encoded strategic document),
    // as the relay benchmark and its unit test read it.
    if (const char* path = keep_path) {
        const auto encoded = drav_protocol::StrategicStateCodec::encode(*state);
        ASSERT_TRUE(encoded.has_value());
        const auto bytes = encoded->as_bytes();
        std::FILE* file = std::fopen(path, "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }
}

}  // namespace

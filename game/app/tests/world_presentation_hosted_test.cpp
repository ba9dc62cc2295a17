// The world presentation of the hosting player through a whole 12-against-12 bot match on the
// headless host: every update succeeds, the debris lists are the hosted server's, the replay ring
// fills with every shown ship and, once full, the update allocates nothing.

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/hosted_world_publication.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_test/alloc_counter.h"
#include "hosted_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace world_presentation_hosted_test {

namespace {

using drav_app_test::hosted_spec;
using drav_app_test::HostedMatchHarness;
using drav_game_product::WorldPresentation;
using drav_protocol::LobbyPhase;
namespace wp = drav_game_product::world_presentation;

template <class A, class B>
void expect_same_bodies(const std::vector<A>& mine, std::span<const B> hosted, const char* list) {
    ASSERT_EQ(mine.size(), hosted.size()) << list;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(mine[i].body, hosted[i].body) << list << " " << i;
        EXPECT_EQ(mine[i].motion.position, hosted[i].motion.position) << list << " " << i;
    }
}

TEST(WorldPresentationHosted, TwelveAgainstTwelveBotMatch) {
    HostedMatchHarness h(hosted_spec(12));
    ASSERT_TRUE(h.authority);
    auto world = std::make_unique<WorldPresentation>();
    drav_game_product::WorldPresentationInputs inputs;
    inputs.delta = 1.0f / 60.0f;
    const wp::PresentationHost host{h.headless.host(), h.headless.host()};
    std::vector<drav_protocol::EliminationEvent> eliminations;
    std::vector<wp::QueuedPresentationEffect> requests;

    std::optional<drav_protocol::LobbyState> latest_lobby;
    drav_client_network::InterpolatedWorldFrame sampled;
    drav_game_product::HostedWorldView hosted_world;
    std::optional<std::size_t> playing_since;
    std::size_t frames = 0;
    std::size_t allocations = 0;
    std::size_t counted_frames = 0;
    std::uint8_t most_subjects = 0;

    h.command.ready = true;
    const std::size_t kMatchFrames = 120 * 60;
    while (!playing_since || frames < *playing_since + kMatchFrames) {
        h.frame();
        if (HasFatalFailure()) return;
        ++frames;
        ASSERT_LT(frames, kMatchFrames + 3600u) << "the match never started";
        if (!h.received.lobby_states.empty()) latest_lobby = h.received.lobby_states.back().second;
        h.received.world_frames.clear();
        h.received.lobby_states.clear();
        h.received.strategic.clear();
        if (!playing_since && latest_lobby && latest_lobby->phase() == LobbyPhase::Playing)
            playing_since = frames;

        const auto hosted = h.authority->world_presentation_state();
        ASSERT_TRUE(hosted) << debug_string(hosted.error());
        drav_game_product::lay_hosted_world(*hosted, hosted_world);
        wp::RelayFrameView view;
        view.has_session = true;
        view.local_player = 0;
        // The match's world frames travel in chunks here; the sampled world is the hosted
        // ships as the relay would show them, which the update then replaces with the same.
        sampled = hosted_world.ships;
        view.sampled_world = &sampled;
        if (latest_lobby) view.lobby = &*latest_lobby;
        inputs.hosted = &hosted_world;
        wp::CombatIntake intake{&eliminations, &requests, nullptr};

        const bool ring_full = world->recording.size() == wp::kReplayFrames;
        WorldPresentation::Status status;
        if (ring_full) {
            // A frame that writes a log line (the once-per-arena cannon pose) lets the host
            // store it; only frames without lines are the update's own.
            const std::size_t logged = h.headless.log_size();
            std::size_t count = 0;
            {
                drav_test::CountAllocations counter;
                status = world->update_frame(inputs, view, intake, &host);
                count = counter.count();
            }
            if (h.headless.log_size() == logged) {
                allocations += count;
                ++counted_frames;
            }
        } else {
            status = world->update_frame(inputs, view, intake, &host);
        }
        ASSERT_TRUE(status.has_value()) << status.error() << "\n" << h.headless.log_text();

        // The lists are the hosted server's, frame by frame.
        expect_same_bodies(world->same_process.ship_wrecks, hosted->ship_wrecks(), "wrecks");
        expect_same_bodies(world->same_process.ship_debris, hosted->ship_hero_debris(), "debris");
        expect_same_bodies(world->same_process.strategic_bodies, hosted->tower_hero_debris(),
                           "towers");
        expect_same_bodies(world->same_process.deployable_bodies, hosted->deployable_hero_debris(),
                           "deployables");
        ASSERT_LE(world->effects.effects().size(), wp::kMaxTransientEffects);
        for (std::size_t p = 0; p < wp::kEffectPools; ++p) {
            const auto range = wp::pool_range(static_cast<wp::EffectPool>(p));
            const auto in_pool =
                std::count_if(world->effects.effects().begin(), world->effects.effects().end(),
                              [&](const wp::TransientEffect& e) {
                                  return e.slot >= range.first && e.slot <= range.last;
                              });
            ASSERT_LE(static_cast<std::uint64_t>(in_pool), range.capacity());
        }
        if (!world->recording.empty())
            most_subjects = std::max(most_subjects, world->recording.newest().subject_count);

        // Twelve seconds into the match the ring is full.
        if (playing_since && frames == *playing_since + 12 * 60) {
            EXPECT_EQ(world->recording.size(), wp::kReplayFrames);
            const auto live = std::count_if(
                sampled.ships().begin(), sampled.ships().end(),
                [](const auto& ship) { return ship.visible && !ship.status_flag_26; });
            EXPECT_EQ(world->recording.newest().subject_count, live);
        }
    }
    EXPECT_EQ(world->recording.size(), wp::kReplayFrames);
    EXPECT_EQ(most_subjects, 24u);
    EXPECT_GT(counted_frames, 7000u);
    EXPECT_EQ(allocations, 0u);
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    EXPECT_EQ(h.received.undecodable, 0u);
}

}  // namespace

}  // namespace world_presentation_hosted_test

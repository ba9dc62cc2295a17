// What the hosting player's world presentation draws is what the hosted server holds, through the
// view it reads: a 2-against-2 bot match on the headless host from the lobby into the match, the
// sampled world interpolated from the very world frames the server queued (so it lags the
// server), and each frame the server's state read on its own as the oracle for every hull the
// publish pass drew: pose, velocity, the team's tint, whether it shows, and the materialization
// clock the world presentation holds for it.

#include "drav_game_product/hosted_world_view.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/hosted_world_publication.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_presentation/store.h"
#include "hosted_match.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace hosted_world_view_test {

namespace {

using drav_app_test::hosted_spec;
using drav_app_test::HostedMatchHarness;
using drav_game_product::HostedWorldView;
using drav_game_product::WorldPresentation;
using drav_presentation::DebugColor;
using drav_protocol::LobbyPhase;
using drav_protocol::LobbyState;
namespace wp = drav_game_product::world_presentation;

constexpr std::uint64_t kHullIds = 0xF010000000000001ull;

// The lobby's team of a player as its tint: team A green, team B red.
std::optional<DebugColor> tint_of(const LobbyState& lobby, std::uint8_t player) {
    for (const auto& slot : lobby.slots()) {
        if (slot.player_id != player) continue;
        if (slot.team == drav_protocol::LobbyTeam::TeamA)
            return DebugColor{0.04f, 0.95f, 0.22f, 1.0f};
        if (slot.team == drav_protocol::LobbyTeam::TeamB)
            return DebugColor{1.0f, 0.07f, 0.035f, 1.0f};
    }
    return std::nullopt;
}

const drav_presentation::MeshInstance* mesh_of(const drav_presentation::PresentationFrame& frame,
                                               std::uint64_t id) {
    for (const auto& mesh : frame.meshes.span())
        if (mesh.id.get() == id) return &mesh;
    return nullptr;
}

TEST(HostedWorldView, EveryDrawnHullIsTheHostedServersShipThroughTheView) {
    HostedMatchHarness h(hosted_spec(2));
    ASSERT_TRUE(h.authority);
    const auto products = drav_runtime_test::packaged_ship_products();
    auto world = std::make_unique<WorldPresentation>();
    auto store =
        drav_presentation::PresentationStore::new_with_particle_emitters({8192, 16, 16, 1}, 64);
    const wp::PresentationHost host{h.headless.host(), h.headless.host()};
    drav_game_product::WorldPresentationInputs inputs;
    inputs.delta = 1.0f / 60.0f;
    wp::PublishContext context;
    ASSERT_TRUE(products.ship.has_value());
    context.catalogue = {true, &*products.ship};
    std::vector<drav_protocol::EliminationEvent> eliminations;
    std::vector<wp::QueuedPresentationEffect> requests;
    drav_client_network::WorldFrameInterpolator interpolator(6);
    drav_client_network::InterpolatedWorldFrame sampled;
    HostedWorldView view;
    std::optional<LobbyState> lobby;
    std::optional<std::size_t> playing_since;

    std::size_t hulls = 0;
    std::size_t lagging = 0;
    std::size_t hidden = 0;
    std::size_t shown_in_match = 0;
    h.command.ready = true;
    constexpr std::size_t kMatchFrames = 5 * 60;
    for (std::size_t frame = 0; !playing_since || frame < *playing_since + kMatchFrames; ++frame) {
        ASSERT_LT(frame, kMatchFrames + 3600u) << "the match never started";
        h.frame();
        if (HasFatalFailure()) return;
        if (!h.received.lobby_states.empty()) lobby = h.received.lobby_states.back().second;
        for (const auto& received : h.received.world_frames)
            (void)interpolator.offer(received);
        h.received.world_frames.clear();
        h.received.lobby_states.clear();
        h.received.strategic.clear();
        if (!playing_since && lobby && lobby->phase() == LobbyPhase::Playing) playing_since = frame;
        sampled = interpolator.sample(inputs.delta);

        const auto state = h.authority->world_presentation_state();
        ASSERT_TRUE(state) << debug_string(state.error());
        drav_game_product::lay_hosted_world(*state, view);
        wp::RelayFrameView relay;
        relay.has_session = true;
        relay.local_player = 0;
        relay.sampled_world = &sampled;
        if (lobby) relay.lobby = &*lobby;
        inputs.hosted = &view;
        wp::CombatIntake intake{&eliminations, &requests, nullptr};
        const auto updated = world->update_frame(inputs, relay, intake, &host);
        ASSERT_TRUE(updated) << updated.error() << "\n" << h.headless.log_text();
        auto draft = store.begin(64, 64, 1.0f);
        ASSERT_TRUE(draft);
        const auto published = world->publish_world(*draft, context);
        ASSERT_TRUE(published) << published.error();

        for (const auto& ship : sampled.ships()) {
            SCOPED_TRACE(::testing::Message()
                         << "frame " << frame << " player " << static_cast<int>(ship.player.value));
            const auto* server = drav_server::rendered::first_ship_of(state->ships(), ship.player);
            ASSERT_NE(server, nullptr) << "a sampled ship the server does not hold";
            const auto* hull = mesh_of(draft->frame(), kHullIds + ship.player.value);
            ASSERT_NE(hull, nullptr);
            ++hulls;
            if (ship.position != server->position) ++lagging;
            EXPECT_EQ(hull->position,
                      (drav_presentation::Vec3{server->position[0], server->position[1],
                                               server->position[2]}));
            EXPECT_EQ(hull->rotation,
                      (drav_presentation::Quaternion{server->rotation[0], server->rotation[1],
                                                     server->rotation[2], server->rotation[3]}));
            EXPECT_EQ(hull->velocity,
                      (drav_presentation::Vec3{server->velocity[0], server->velocity[1],
                                               server->velocity[2]}));
            // No team before the first lobby state.
            EXPECT_EQ(hull->material.debug_color,
                      lobby ? tint_of(*lobby, ship.player.value) : std::nullopt);
            // The materialization clock the hangar effect is timed by.
            const auto* held = drav_game_product::world_presentation::sampled_ship::find(
                world->sampled_world_ptr(), ship.player.value);
            ASSERT_NE(held, nullptr);
            EXPECT_TRUE(held->index_present);
            EXPECT_EQ(held->index, server->index);
            // The deployment cinematic holds every hull back; otherwise a ship shows while it is
            // visible and not waiting to materialize.
            if (!world->deployment_camera) {
                const bool shown = server->visible != 0 && server->status_flags[2] == 0;
                EXPECT_EQ(hull->visible, shown ? 1 : 0);
                if (!shown) ++hidden;
                if (shown && playing_since) ++shown_in_match;
            }
        }
    }
    // The check had ships to look at, the sampled world alone would have drawn them elsewhere,
    // and both hidden and shown hulls were seen.
    EXPECT_GT(hulls, 4u * kMatchFrames);
    EXPECT_GT(lagging, kMatchFrames);
    EXPECT_GT(hidden, 0u);
    EXPECT_GT(shown_in_match, 2u * kMatchFrames);
    EXPECT_EQ(h.received.undecodable, 0u);
}

}  // namespace

}  // namespace hosted_world_view_test

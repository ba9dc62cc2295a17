// A local match started from the front end on the headless host (real physics, transport and
// the packaged arena): the composed command reaches the hosted runtime every frame, the world
// presentation sees every ship, a busy LAN port sends the game back to the title instead of
// ending it, the return to the title takes the match down, and the match-UI step feeds the
// overlay from the lobby into the match.

#include "drav_client_network/client_network.h"
#include "drav_client_network/network_config.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_controls/game_controls.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_presentation/store.h"
#include "drav_protocol/lobby.h"
#include "drav_server/rendered/authority.h"
#include "drav_server/trusted_lan/lifecycle.h"
#include "forwarding_product_host.h"
#include "hosted_match.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using drav_game_product::FrontendScreen;
using drav_game_product::GameApplication;
using drav_game_product::LiveClientInputs;
using drav_game_product::frontend::FrontendAction;

// The title map change's step as its number.
int transition_step(const drav_game_product::GameFrontend& frontend) {
    return static_cast<int>(frontend.map_transition.state);
}

constexpr float kFrame = 1.0f / 60.0f;

struct LiveFixture {
    drav_headless::HeadlessTestHost headless{drav_entry_abi::kCapabilityPhysics |
                                                 drav_entry_abi::kCapabilityNetwork |
                                                 drav_entry_abi::kCapabilityResources,
                                             drav_app_test::hosted_match_files()};
    drav_lan_test::ForwardingProductHost host{headless.host(), {}};
    GameApplication app;

    LiveFixture() {
        drav_game_product::GameLaunch launch;
        launch.spec = drav_game_product::LocalLaunchSpec{drav_app_test::packaged_arena_path(),
                                                         "Local War", "Operator", 6};
        EXPECT_EQ(app.configure_game_network_launch(host, std::move(launch)), 0);
    }
    ~LiveFixture() { app.shutdown(host); }
};

TEST(LiveMatch, TheComposedCommandReachesTheHostedRuntimeEveryFrame) {
    LiveFixture f;
    ASSERT_TRUE(f.app.apply_frontend_action(f.host, FrontendAction::local_match(6)).has_value());
    EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::InMatch);
    EXPECT_EQ(f.app.frontend().screens().selected_option, 0u);
    auto* server = f.app.match_session().hosted();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(f.app.match_session().network_kind(), 4);

    LiveClientInputs inputs;
    inputs.pilot.flight.forward = drav_gameplay::ControlAxis::Positive;
    inputs.pilot.flight.yaw = drav_gameplay::ControlAxis::Negative;
    inputs.pilot.flight.boost = true;
    for (int frame = 0; frame < 600; ++frame) {
        const auto command = f.app.compose_live_controls(kFrame, inputs);
        ASSERT_TRUE(command.map_ready) << frame;
        ASSERT_EQ(f.app.submit_rendered_network_command(f.host, command),
                  drav_game_product::kGameNetworkSuccess)
            << frame;
        const auto updated = server->update(f.host, kFrame);
        ASSERT_TRUE(updated.has_value())
            << frame << ": " << drav_server::rendered::debug_string(updated.error());
        ASSERT_TRUE(f.app.pump_presentation_relay(f.host, frame * double{kFrame}, kFrame));
        f.app.refresh_received_view();
        const auto presented = f.app.update_world_presentation(f.host, kFrame);
        ASSERT_TRUE(presented.has_value()) << frame;
        EXPECT_NE(presented->tag, drav_game_product::kNoHostedServer);
        f.headless.advance();
    }
    const auto world = server->world_presentation_state();
    ASSERT_TRUE(world.has_value());
    EXPECT_EQ(world->ship_count, 12);

    // The hosting player's slot holds the composed frame.
    ASSERT_TRUE(server->lan_server.local_peer.has_value());
    const auto player = server->lan_server.local_peer->player;
    const auto& slot = server->runtime.player_control_world->slot(player);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->authority, drav_runtime::PlayerControlAuthority::Remote);
    EXPECT_EQ(slot->stored.flight, inputs.pilot.flight);
    EXPECT_EQ(slot->stored.weapons, inputs.pilot.weapons);
    EXPECT_EQ(f.app.live_controls().pending_command().pilot, inputs.pilot);
}

// One live frame as the update runs it: compose and submit, the hosted server, the relay, the
// world presentation and the match-UI step.
void live_frame(LiveFixture& f, const LiveClientInputs& inputs, int frame) {
    const auto command = f.app.compose_live_controls(kFrame, inputs);
    ASSERT_EQ(f.app.submit_rendered_network_command(f.host, command),
              drav_game_product::kGameNetworkSuccess)
        << frame;
    auto* server = f.app.match_session().hosted();
    ASSERT_NE(server, nullptr);
    const auto updated = server->update(f.host, kFrame);
    ASSERT_TRUE(updated.has_value())
        << frame << ": " << drav_server::rendered::debug_string(updated.error());
    ASSERT_TRUE(f.app.pump_presentation_relay(f.host, frame * double{kFrame}, kFrame)) << frame;
    f.app.refresh_received_view();
    const auto presented = f.app.update_world_presentation(f.host, kFrame);
    ASSERT_TRUE(presented.has_value()) << frame;
    (void)f.app.synchronize_live_match_ui(f.host, kFrame, *presented, inputs);
    f.headless.advance();
}

TEST(LiveMatch, ACameraCyclePressReachesTheWorldPresentation) {
    using drav_game_product::world_presentation::CameraView;
    using drav_player_input::DravAction;
    LiveFixture f;
    ASSERT_TRUE(f.app.apply_frontend_action(f.host, FrontendAction::local_match(2)).has_value());
    const auto& world = f.app.world_presentation();
    const auto playing = [&] {
        return world.lobby && world.lobby->phase() == drav_protocol::LobbyPhase::Playing;
    };
    LiveClientInputs idle;
    int frame = 0;
    for (; frame < 3600 && !playing(); ++frame) {
        // The hosting player says ready until the round starts.
        f.app.match_ui_component().state().pending_team_choice = 1;
        ASSERT_NO_FATAL_FAILURE(live_frame(f, idle, frame));
    }
    ASSERT_TRUE(playing()) << "no playing phase after " << frame << " frames";
    ASSERT_EQ(world.camera_view, CameraView::Chase);

    // A held key that was not pressed this frame cycles nothing.
    LiveClientInputs held = idle;
    held.actions[DravAction::CycleCamera].held = true;
    ASSERT_NO_FATAL_FAILURE(live_frame(f, held, frame++));
    EXPECT_EQ(world.camera_view, CameraView::Chase);

    // Each press steps the view once: chase, close chase, tactical.
    LiveClientInputs press = held;
    press.actions[DravAction::CycleCamera].pressed = true;
    ASSERT_NO_FATAL_FAILURE(live_frame(f, press, frame++));
    EXPECT_EQ(world.camera_view, CameraView::CloseChase);
    ASSERT_NO_FATAL_FAILURE(live_frame(f, held, frame++));
    EXPECT_EQ(world.camera_view, CameraView::CloseChase);
    ASSERT_NO_FATAL_FAILURE(live_frame(f, press, frame++));
    EXPECT_EQ(world.camera_view, CameraView::Tactical);

    // Outside the match screen the same press is menu input and leaves the view alone.
    f.app.frontend().screens().set_screen(FrontendScreen::Settings);
    ASSERT_NO_FATAL_FAILURE(live_frame(f, press, frame++));
    EXPECT_EQ(world.camera_view, CameraView::Tactical);
}

// A player who was not ready when the lobby's time ran out finds the autopilot flying their ship
// ("AUTO PILOT HOLDING YOUR SLOT // R TAKE CONTROL"); the ready key hands it back.
TEST(LiveMatch, TheReadyKeyTakesBackTheShipAForcedStartGaveTheAutopilot) {
    using drav_player_input::DravAction;
    LiveFixture f;
    ASSERT_TRUE(f.app.apply_frontend_action(f.host, FrontendAction::local_match(2)).has_value());
    auto* server = f.app.match_session().hosted();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->lan_server.local_peer.has_value());
    const auto player = server->lan_server.local_peer->player;
    // The lobby's time limit is a few ticks away; the player never readies.
    server->lan_server.lifecycle.lobby_ticks =
        drav_server::trusted_lan::lifecycle::kLobbyTimeLimitTicks - 4;
    const auto& world = f.app.world_presentation();
    const auto own_slot = [&]() -> const drav_protocol::LobbySlot* {
        if (!world.lobby) return nullptr;
        for (const auto& slot : world.lobby->slots())
            if (slot.player_id == player.value) return &slot;
        return nullptr;
    };
    const auto playing = [&] {
        return world.lobby && world.lobby->phase() == drav_protocol::LobbyPhase::Playing;
    };
    LiveClientInputs idle;
    int frame = 0;
    for (; frame < 1200 && !playing(); ++frame)
        ASSERT_NO_FATAL_FAILURE(live_frame(f, idle, frame));
    ASSERT_TRUE(playing()) << "no playing phase after " << frame << " frames";
    ASSERT_NE(own_slot(), nullptr);
    EXPECT_EQ(own_slot()->controller, drav_protocol::LobbyController::Bot);
    EXPECT_FALSE(own_slot()->ready);

    LiveClientInputs ready = idle;
    ready.actions[DravAction::LobbyReady].pressed = true;
    ready.actions[DravAction::LobbyReady].held = true;
    ASSERT_NO_FATAL_FAILURE(live_frame(f, ready, frame++));
    // The request goes with the next frame's command; the next lobby publication shows the player
    // flying again.
    for (int i = 0; i < 30 && own_slot()->controller != drav_protocol::LobbyController::Human; ++i)
        ASSERT_NO_FATAL_FAILURE(live_frame(f, idle, frame++));
    ASSERT_NE(own_slot(), nullptr);
    EXPECT_EQ(own_slot()->controller, drav_protocol::LobbyController::Human);
    EXPECT_TRUE(own_slot()->ready);
    EXPECT_TRUE(server->lan_server.local_peer->ready);
    EXPECT_TRUE(playing());
}

const drav_presentation::UiPaintCommand* command_of(const drav_presentation::UiPaintList& list,
                                                    std::uint64_t key) {
    for (const auto& c : list.commands()) {
        if (c.base.key == key) return &c;
    }
    return nullptr;
}

std::string text_of(const drav_presentation::UiPaintList& list, std::uint64_t key) {
    const auto* c = command_of(list, key);
    if (c == nullptr || c->kind != drav_presentation::UiPaintKind::Text) return "<none>";
    return std::string(list.texts()[c->text_index].text.as_str());
}

// Keys of the overlay's layers: the lobby's ready bar and session title, the combat HUD's
// vitals panel, the live scoreboard's backdrop and the placement panel's frame.
constexpr std::uint64_t kReadyBar = 100700;
constexpr std::uint64_t kLobbyTitle = 100007;
constexpr std::uint64_t kVitalsPanel = 300100;
constexpr std::uint64_t kScoreboardHeader = 200002;

TEST(LiveMatch, TheMatchUiStepFeedsTheOverlayFromTheLobbyIntoTheMatch) {
    namespace gc = drav_game_product::game_controls;
    using drav_player_input::DravAction;
    LiveFixture f;
    ASSERT_TRUE(f.app.apply_frontend_action(f.host, FrontendAction::local_match(6)).has_value());
    ASSERT_NE(f.app.match_session().hosted(), nullptr);
    // The game shows the arena it hosts; this fixture skipped the start-up that loads it.
    ASSERT_TRUE(f.app.match_session().hosted()->runtime.arena);
    auto shown = std::make_unique<drav_game_product::GameArenaCandidate>();
    shown->arena = *f.app.match_session().hosted()->runtime.arena;
    f.app.arena_session().owner().current = std::move(shown);
    drav_presentation::PresentationStore store({64, 2048, 512, 64});
    const auto& received = f.app.match_session().received_view();

    int lobby_frames = 0;
    int play_frames = 0;
    int hud_frames = 0;
    int board_frames = 0;
    int presses = 0;
    int locks = 0;
    int previews = 0;
    bool team_sent = false;
    bool ready_sent = false;
    for (int frame = 0; frame < 2400 && play_frames < 360; ++frame) {
        const std::uint8_t phase = received.lobby_phase;
        const bool playing = received.lobby && phase == 1;
        LiveClientInputs inputs;
        // Ask for the other team, then ready up, through the lobby controls.
        const bool team_press = received.lobby && phase == 0 && lobby_frames == 10;
        const bool ready_press = received.lobby && phase == 0 && lobby_frames == 30;
        if (team_press) {
            inputs.actions[DravAction::ChangeTeam].pressed = true;
            inputs.actions[DravAction::ChangeTeam].held = true;
        }
        if (ready_press) {
            inputs.actions[DravAction::LobbyReady].pressed = true;
            inputs.actions[DravAction::LobbyReady].held = true;
        }
        // In the match: the scoreboard held every other second, a lock press every 30 frames
        // and the placement preview opened once the ship is in play.
        const bool board = playing && (play_frames / 60) % 2 == 1;
        if (board) inputs.actions[DravAction::ViewScoreboard].held = true;
        const bool acquire = playing && play_frames % 30 == 0;
        if (acquire) inputs.requests |= 1;
        const bool own_ship =
            received.local_player_known && received.ship_of(received.local_player) != nullptr;
        if (playing && own_ship && !f.app.live_controls().operator_control().preview_active) {
            f.app.live_controls().set_live_pilot_for_test(true);
            inputs.requests |= 4;
        }
        live_frame(f, inputs, frame);
        if (HasFatalFailure()) return;

        if (team_press) {
            // The viewer's slot is on team A: the request names team B and travels as the next
            // command's lobby record.
            const auto* slot = received.roster_entry_of(received.local_player);
            ASSERT_NE(slot, nullptr);
            const auto& ui = f.app.match_ui_component().state();
            ASSERT_TRUE(ui.pending_lobby_record);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ui.lobby_record.data()),
                                  ui.lobby_record_byte),
                      slot->team == 1 ? "team-b" : "team-a");
            team_sent = true;
        }
        if (ready_press) {
            // The activation's ready request travels with the next command.
            EXPECT_EQ(f.app.match_ui_component().state().pending_team_choice, 1);
            ready_sent = true;
        }
        if (acquire) {
            ++presses;
            const auto& lock = f.app.live_controls().controls();
            const auto& lobby = f.app.match_session().relay().receiver().latest_lobby_state();
            const auto& world = f.app.match_session().relay().sampled_world();
            if (lock.lock_present) {
                ++locks;
                ASSERT_TRUE(lobby && world);
                const drav_client_network::InterpolatedShipFrame* own = nullptr;
                const drav_client_network::InterpolatedShipFrame* enemy = nullptr;
                for (const auto& s : world->ships()) {
                    if (s.player.value == received.local_player) own = &s;
                    if (s.player.value == lock.lock_target) enemy = &s;
                }
                ASSERT_TRUE(own && enemy) << frame;
                EXPECT_TRUE(gc::valid_lock_target(*enemy, received.local_player, *lobby));
                const float w = own->rotation[0], x = own->rotation[1], y = own->rotation[2],
                            z = own->rotation[3];
                const std::array<float, 3> forward{2.0f * (x * z + w * y), 2.0f * (y * z - w * x),
                                                   1.0f - 2.0f * (x * x + y * y)};
                float ahead = 0.0f;
                for (std::size_t i = 0; i < 3; ++i)
                    ahead += forward[i] * (enemy->position[i] - own->position[i]);
                EXPECT_GT(ahead, 0.001f) << frame;
                EXPECT_EQ(f.app.live_controls().pending_command().target, lock.lock_target);
            }
            EXPECT_EQ(f.app.live_controls().pending_command().has_target, lock.lock_present);
        }
        const auto& preview = f.app.live_controls().operator_control();
        if (preview.preview_active) {
            ++previews;
            EXPECT_EQ(preview.surface.active, 1) << frame;
            EXPECT_LE(preview.surface.status, 10) << frame;
        }

        // What the arena frame draws of the overlay this frame.
        auto& overlay = f.app.match_ui_component().overlay();
        auto draft = store.begin(2048, 1152, 1.0f);
        ASSERT_TRUE(draft);
        ASSERT_TRUE(overlay.publish(*draft, overlay.arena).is_accepted()) << frame;
        const auto& list = draft->ui();
        // The phase the overlay was fed with this frame.
        if (!received.lobby) continue;
        if (received.lobby_phase == 0) {
            ++lobby_frames;
            EXPECT_EQ(text_of(list, kLobbyTitle), "LOCAL SKIRMISH") << frame;
            ASSERT_NE(command_of(list, kReadyBar), nullptr) << frame;
            EXPECT_EQ(command_of(list, kReadyBar)->base.rect,
                      (drav_presentation::PixelRect{28, 110, 1992, 68}));
            EXPECT_EQ(command_of(list, kVitalsPanel), nullptr);
        } else if (received.lobby_phase == 1 && playing) {
            ++play_frames;
            EXPECT_EQ(overlay.scoreboard_held, board) << frame;
            EXPECT_EQ(command_of(list, kScoreboardHeader) != nullptr, board) << frame;
            EXPECT_EQ(command_of(list, kReadyBar), nullptr) << frame;
            if (board) {
                ++board_frames;
                EXPECT_EQ(command_of(list, kVitalsPanel), nullptr) << frame;
            } else if (command_of(list, kVitalsPanel) != nullptr) {
                ++hud_frames;
            }
        }
    }
    EXPECT_TRUE(team_sent);
    EXPECT_TRUE(ready_sent);
    EXPECT_GT(lobby_frames, 30);
    EXPECT_GE(play_frames, 360);
    // The combat HUD stands in for the waiting card once the own ship is replicated.
    EXPECT_GT(hud_frames, 60);
    EXPECT_GT(board_frames, 60);
    EXPECT_GT(presses, 0);
    EXPECT_GT(locks, 0);
    EXPECT_GT(previews, 60);
}

// Holds 0.0.0.0:port for UDP (or finds it already held by someone else).
struct HeldPort {
    explicit HeldPort(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        (void)::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

TEST(LiveMatch, ABusyLanPortReturnsToTheTitleAndALocalMatchStillStarts) {
    LiveFixture f;
    {
        HeldPort held(47070);
        ASSERT_TRUE(f.app.apply_frontend_action(f.host, FrontendAction::host_lan(6)).has_value());
        EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::Title);
        EXPECT_EQ(f.app.frontend().screens().status_line,
                  "NETWORK START FAILED // THE MATCH SERVER COULD NOT START: NETWORK TRANSPORT IS "
                  "UNAVAILABLE");
        EXPECT_EQ(f.app.match_session().hosted(), nullptr);
    }
    ASSERT_TRUE(f.app.apply_frontend_action(f.host, FrontendAction::local_match(2)).has_value());
    EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::InMatch);
    ASSERT_NE(f.app.match_session().hosted(), nullptr);
}

TEST(LiveMatch, ADirectConnectionStartsTheClientAndWaitsOnItsScreenSayingSo) {
    LiveFixture f;
    f.app.frontend().screens().set_screen(FrontendScreen::DirectConnect);
    f.app.frontend().screens().selected_option = 2;
    // Nobody answers on the port: the client is configured and starts connecting all the same,
    // and the player stays on the screen with its row, told what happens, until the host answers.
    ASSERT_TRUE(
        f.app.apply_frontend_action(f.host, FrontendAction::connect_direct("127.0.0.1", 47999))
            .has_value());
    EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::DirectConnect);
    EXPECT_EQ(f.app.frontend().screens().selected_option, 2u);
    EXPECT_EQ(f.app.frontend().screens().status_line,
              "CONNECTING TO 127.0.0.1:47999 // 0 S // ESC BACK");
    EXPECT_EQ(f.app.match_session().hosted(), nullptr);
    EXPECT_EQ(f.app.match_session().network_kind(),
              static_cast<std::uint8_t>(drav_client_network::RenderedNetworkMode::Trusted));
}

TEST(LiveMatch, ReturningToTheTitleMidMatchTakesTheMatchDown) {
    LiveFixture f;
    ASSERT_TRUE(f.app.apply_frontend_action(f.host, FrontendAction::local_match(2)).has_value());
    ASSERT_NE(f.app.match_session().hosted(), nullptr);
    f.app.official_play().quick_play().start_attempt();
    f.app.frontend().screens().transition = 0.3f;
    f.app.frontend().screens().map_transition.state =
        drav_game_product::FrontendArenaTransition::FadingIn;
    ASSERT_TRUE(f.app.apply_frontend_action(f.host, FrontendAction::return_to_title()).has_value());
    EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::Title);
    EXPECT_EQ(f.app.frontend().screens().transition, 1.0f);
    EXPECT_EQ(transition_step(f.app.frontend().screens()), 0);
    EXPECT_EQ(f.app.match_session().hosted(), nullptr);
    EXPECT_EQ(f.app.match_session().network_kind(), 0);
    EXPECT_FALSE(f.app.official_play().quick_play().active);
    EXPECT_EQ(f.headless.physics_body_count(), 0u);
    EXPECT_TRUE(f.app.frontend().screens().local_play_ready);
    EXPECT_EQ(f.app.frontend().screens().team_size, 6);
}

TEST(LiveMatch, SubmissionPassesPositiveAcknowledgementsAndReportsARefusal) {
    LiveFixture f;
    ASSERT_TRUE(f.app.apply_frontend_action(f.host, FrontendAction::local_match(2)).has_value());
    auto* server = f.app.match_session().hosted();
    ASSERT_NE(server, nullptr);
    drav_game_product::LiveCommand command;
    command.map_ready = true;
    struct Case {
        std::array<std::int64_t, 2> received;
        std::array<std::uint64_t, 2> sent;
    };
    for (const Case& c : std::vector<Case>{
             {{3, 5}, {3, 5}}, {{1, 0}, {1, 0}}, {{0, 5}, {0, 0}}, {{4, -1}, {0, 0}}}) {
        f.app.match_session().received_view().generation = c.received;
        ASSERT_EQ(f.app.submit_rendered_network_command(f.host, command),
                  drav_game_product::kGameNetworkSuccess);
        EXPECT_EQ(f.app.live_controls().pending_command().acknowledgement, c.sent);
    }
    // A team wish the server cannot seat (its local peer gone) is refused: Authority.
    auto& ui = f.app.match_ui_component().state();
    ui.pending_lobby_record = true;
    const std::string team = "team-b";
    std::copy(team.begin(), team.end(), ui.lobby_record.begin());
    ui.lobby_record_byte = static_cast<std::uint8_t>(team.size());
    server->lan_server.local_peer.reset();
    EXPECT_EQ(f.app.submit_rendered_network_command(f.host, command),
              static_cast<std::uint8_t>(drav_game_product::GameNetworkError::Authority));
    EXPECT_TRUE(f.app.live_controls().pending_command().has_lobby_extras);
    EXPECT_FALSE(ui.pending_lobby_record);
}

}  // namespace

// The match overlay and the game controls over a hosted 6 v 6 match on the generated arena, from
// the lobby until 600 frames into the match: the overlay draws every frame, every lock taken is a
// valid enemy ahead of the viewer, and the placement preview at the viewer's ship answers a
// status every frame.

#include "hosted_match.h"

#include "drav_client/client_application.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_controls/game_controls.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui/live_inputs.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/surface.h"
#include "drav_game_product/match_ui/tracking_hud.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_presentation/store.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_server/rendered/authority.h"
#include "forwarding_product_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include "drav_game_product/game_launch.h"
#include "drav_test/temp_dir.h"

namespace {

namespace gc = drav_game_product::game_controls;
namespace mu = drav_game_product::match_ui;
using drav_app_test::hosted_spec;
using drav_app_test::HostedMatchHarness;
using drav_protocol::LobbyPhase;

// The replicated ships as the client's interpolation shows them at a received frame.
drav_client_network::InterpolatedWorldFrame interpolated(const drav_protocol::WorldFrame& frame) {
    // The wire frame carries integers, and each one is scaled back to a float here. A position of
    // 1250 becomes 12.5, a rotation component of 32767 becomes 1.0 and an armor of 455 becomes
    // 45.5. Only the fields assigned below are filled; the others, such as signed_angle, keep
    // their defaults, so this frame must not be used to check the cannon's pitch.
    drav_client_network::InterpolatedWorldFrame out;
    for (const auto& ship : frame.ships()) {
        const auto& f = ship.fields();
        // Taking the slot also raises count, so the records stay packed from index 0 in the order
        // the frame lists its ships.
        auto& s = out.records[out.count++];
        s.player = f.player;
        // A ship that is not present still takes a record and is only marked invisible, so count
        // is the number of replicated ships and not of ships in play.
        s.visible = f.present;
        s.position = {static_cast<float>(f.position[0]) / 100.0f,
                      static_cast<float>(f.position[1]) / 100.0f,
                      static_cast<float>(f.position[2]) / 100.0f};
        for (std::size_t i = 0; i < 4; ++i)
            s.rotation[i] = static_cast<float>(f.rotation[i]) / 32767.0f;
        s.armor = static_cast<float>(f.armor) / 10.0f;
    }
    return out;
}

// Rotates the +Z axis by the ship's quaternion, stored as w, x, y, z. The identity (1, 0, 0, 0)
// gives (0, 0, 1); a quarter turn about Y, w = y = 0.7071, gives (1, 0, 0). The quaternion must
// have unit length, or the result is not a unit direction.
std::array<float, 3> forward_of(const drav_client_network::InterpolatedShipFrame& s) {
    const float w = s.rotation[0], x = s.rotation[1], y = s.rotation[2], z = s.rotation[3];
    return {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
}

// Drives the overlay and the controls by hand, without the application: each frame takes the
// newest lobby, world and strategic data from the harness, updates the placement preview, tries a
// lock, then copies it all into the overlay and publishes it. The counters gathered on the way
// prove at the end that every branch was really exercised.
TEST(HostedOverlay, DrawsEveryFrameLocksEnemiesAheadAndPreviewsPlacements) {
    HostedMatchHarness h(hosted_spec(6));
    ASSERT_TRUE(h.authority);
    ASSERT_TRUE(h.authority->runtime.arena);
    const auto& arena = h.authority->runtime.arena->data;
    constexpr std::uint8_t kViewer = 0;

    mu::MatchUi ui;
    gc::GameControls controls;
    drav_presentation::PresentationStore store({64, 2048, 512, 64});
    std::optional<drav_protocol::StrategicState> strategic;
    std::uint64_t strategic_tick = 0;
    std::map<LobbyPhase, int> frames_by_phase;
    int playing_frames = 0;
    int locks = 0;
    int presses = 0;
    // One counter for each status from 0 to 10. The assertion on the status comes before the
    // increment and keeps the index in range.
    std::array<int, 11> statuses{};

    // The bound stops a match that never starts. The harness runs one tick a frame, so readying at
    // frame 24, then 180 ticks of lobby countdown, 480 of deploying and 600 frames of play end
    // near frame 1284, well inside 2400.
    for (int frame = 0; frame < 2400 && playing_frames < 600; ++frame) {
        // The harness keeps its command between frames, so setting the flag once holds the seat
        // ready from here on.
        if (frame == 24) h.command.ready = true;
        h.frame();
        // Everything below needs a lobby state. Frames before the first one arrives are neither
        // drawn nor counted in any phase.
        if (h.received.lobby_states.empty()) continue;
        const auto& lobby = h.received.lobby_states.back().second;
        // Decodes only when the newest payload's tick has changed, since the same payload stays
        // newest over several frames. The tick is recorded before decoding, so a payload that
        // fails to decode is not tried again and the last good state stays in use.
        if (!h.received.strategic.empty() &&
            h.received.strategic.rbegin()->first != strategic_tick) {
            strategic_tick = h.received.strategic.rbegin()->first;
            auto decoded = drav_protocol::strategic_codec::StrategicStateCodec::decode(
                h.received.strategic.rbegin()->second);
            if (decoded) strategic = *decoded;
        }
        // Null until the first world frame arrives. The overlay is drawn with the null as well,
        // and the lock press below tests for it.
        const auto* world =
            h.received.world_frames.empty() ? nullptr : &h.received.world_frames.back();
        ++frames_by_phase[lobby.phase()];
        const bool playing = lobby.phase() == LobbyPhase::Playing;
        if (playing) ++playing_frames;

        // The placement preview at the viewer's ship.
        auto& preview = controls.deployable;
        preview.preview_active = playing;
        if (playing && strategic) {
            for (const auto& ship : strategic->ships()) {
                // Strategic ships name their player through an actor string, so the viewer's ship
                // is found by matching that string and not by comparing a player number.
                if (!gc::placement::player_actor_matches(ship.actor().as_str(), kViewer)) continue;
                preview.x = ship.fields().x;
                preview.z = ship.fields().z;
                // The operator stands exactly where the preview is placed, so the distance between
                // the two is zero. If no ship matches, the position of an earlier frame stays in
                // place.
                preview.operator_position = gc::OperatorPosition{preview.x, preview.z};
            }
            // Comes after x and z are set and before the preview is evaluated, so that the support
            // height belongs to this frame's position.
            preview.update_support_height(&arena);
            const std::uint8_t status =
                preview.preview(true, kViewer, strategic ? &*strategic : nullptr, &arena);
            ASSERT_LE(status, 10);
            ++statuses[status];
        }
        // Runs in every phase, not only in play, because the overlay is handed this surface on
        // each drawn frame and must also see the preview as inactive.
        preview.publish_surface(true, kViewer, strategic ? &*strategic : nullptr, &arena);

        // A lock press every 30 frames of the match.
        if (playing && world != nullptr && frame % 30 == 0) {
            ++presses;
            const auto seen = interpolated(*world);
            // The target is chosen from the same lobby state and ship sample that the checks below
            // use, so a failure cannot come from comparing two different moments.
            const auto target = gc::acquire_target(true, kViewer, &lobby, &seen);
            controls.lock_present = target.has_value();
            // Without a target this stores 0, which is also the viewer's own player number, so
            // lock_target means something only while lock_present is true.
            controls.lock_target = target.value_or(0);
            if (target) {
                ++locks;
                // Both pointers refer to records inside seen, so they are good only within this
                // block.
                const drav_client_network::InterpolatedShipFrame* own = nullptr;
                const drav_client_network::InterpolatedShipFrame* enemy = nullptr;
                for (const auto& s : seen.ships()) {
                    if (s.player.value == kViewer) own = &s;
                    if (s.player.value == *target) enemy = &s;
                }
                ASSERT_TRUE(own && enemy);
                EXPECT_TRUE(gc::valid_lock_target(*enemy, kViewer, lobby));
                const auto f = forward_of(*own);
                // The dot product of the viewer's forward direction and the offset to the enemy.
                // With forward (0, 0, 1), an enemy 50 units further along Z gives 50 and one 50
                // units behind gives -50. The small positive limit also rules out a target exactly
                // to the side.
                const float ahead = f[0] * (enemy->position[0] - own->position[0]) +
                                    f[1] * (enemy->position[1] - own->position[1]) +
                                    f[2] * (enemy->position[2] - own->position[2]);
                EXPECT_GT(ahead, 0.001f) << "frame " << frame;
            }
        }

        // Built anew every frame, because it holds pointers into the harness's received lists and
        // the next frame may add to those lists.
        mu::LiveOverlayInputs in;
        in.lobby = &lobby;
        in.world = world;
        in.strategic = strategic ? &*strategic : nullptr;
        in.viewer_known = true;
        in.viewer = kViewer;
        // Switches in blocks of 120 frames: released for frames 0 to 119, held for 120 to 239, and
        // so on. The 600 frames of play therefore draw the overlay both with and without the
        // scoreboard.
        in.scoreboard_held = playing && (frame / 120) % 2 == 1;
        in.preview = &preview.surface;
        in.feedback_timer = preview.feedback_timer;
        mu::apply_live_inputs(ui, in);
        ui.arena = &arena;
        auto draft = store.begin(2048, 1152, 1.0f);
        ASSERT_TRUE(draft);
        const auto drawn = ui.publish(*draft, &arena);
        ASSERT_TRUE(drawn.is_accepted())
            << "frame " << frame << " phase " << static_cast<int>(lobby.phase());
    }
    // Indexing the map creates a zero for a phase that was never seen, so a missing phase fails
    // the expectation here.
    EXPECT_GT(frames_by_phase[LobbyPhase::Lobby], 0);
    EXPECT_GT(frames_by_phase[LobbyPhase::Deploying], 0);
    // Fails when the loop ended on its 2400 frame limit instead of on the length of play.
    EXPECT_GE(playing_frames, 600);
    EXPECT_GT(presses, 0);
    EXPECT_GT(locks, 0);
    // The viewer's team is known in the match, so some frame says more than "unavailable".
    int informative = 0;
    // Starts at 1 to leave out status 0, the "unavailable" answer, which alone would show only
    // that the preview was called.
    for (std::size_t s = 1; s < statuses.size(); ++s)
        informative += statuses[s];
    EXPECT_GT(informative, 0);
}

// A game application over the headless host, launched for a local match of `players_per_team`
// a team on the packaged arena; `configured` tells whether the launch took.
struct LocalMatchApplication {
    explicit LocalMatchApplication(std::uint8_t players_per_team)
        : headless(drav_entry_abi::kCapabilityPhysics | drav_entry_abi::kCapabilityNetwork |
                       drav_entry_abi::kCapabilityResources,
                   drav_app_test::hosted_match_files()),
          host(headless.host(), {}) {
        drav_game_product::GameLaunch launch;
        launch.spec = drav_game_product::LocalLaunchSpec{drav_app_test::packaged_arena_path(),
                                                         "Local War", "Operator", players_per_team};
        // The configuration call returns 0 on success. Tests must check configured before they use
        // the application, since a constructor cannot return the failure.
        configured = app.configure_game_network_launch(host, std::move(launch)) == 0;
    }
    // The order of these members matters. The host is built from the headless host and so must
    // follow it; the application comes after both and is therefore destroyed before the hosts it
    // was configured with.
    drav_headless::HeadlessTestHost headless;
    drav_lan_test::ForwardingProductHost host;
    drav_game_product::GameApplication app;
    bool configured = false;
};

// The arena the application shows: the match's own, prepared as the owner prepares it.
bool adopt_packaged_arena(drav_game_product::GameApplication& app) {
    const std::string bytes = drav_test::read_file(drav_app_test::packaged_arena_path());
    auto candidate = drav_game_product::GameArenaOwner::prepare_candidate(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, std::nullopt);
    // On failure the session's current arena is left as it was, and the caller's assertion stops
    // the test.
    if (!candidate) return false;
    app.arena_session().owner().current = std::move(*candidate);
    return true;
}

// The same through the application's own steps: a local 6 v 6 match started from the front end,
// each frame the live-control composition, the command's submission and the match-UI step, then
// the overlay drawn on the frame's canvas.
TEST(HostedOverlay, TheApplicationsStepsDriveTheOverlayFromTheLobbyIntoTheMatch) {
    using drav_game_product::GameApplication;
    using drav_player_input::DravAction;
    constexpr float kFrame = 1.0f / 60.0f;
    LocalMatchApplication local(6);
    auto& host = local.host;
    auto& app = local.app;
    ASSERT_TRUE(local.configured);
    ASSERT_TRUE(
        app.apply_frontend_action(host, drav_game_product::frontend::FrontendAction::local_match(6))
            .has_value());
    ASSERT_NE(app.match_session().hosted(), nullptr);
    auto& server = *app.match_session().hosted();
    ASSERT_TRUE(adopt_packaged_arena(app));
    // Taken only after the arena has been adopted, because adoption replaces the object this
    // refers to.
    const auto& arena = app.arena_session().owner().current->arena.data;
    drav_presentation::PresentationStore store({64, 2048, 512, 64});

    std::map<std::uint8_t, int> frames_by_mode;
    int playing_frames = 0;
    int presses = 0;
    int locks = 0;
    int preview_frames = 0;
    // The limit of 7200 frames is two minutes of match time at 60 frames a second.
    for (int frame = 0; frame < 7200 && playing_frames < 600; ++frame) {
        const auto& received = app.match_session().received_view();
        // The view was refreshed at the end of the previous frame, so the phase seen here is one
        // frame old. Phase numbers differ from the overlay modes counted below: phase 1 is play,
        // while the match is mode 3.
        const bool playing = received.lobby && received.lobby_phase == 1;
        drav_game_product::LiveClientInputs inputs;
        inputs.pilot.flight.forward = drav_gameplay::ControlAxis::Positive;
        // Ready up in the lobby; in the match a lock press every 30 frames and the placement
        // preview opened once.
        if (received.lobby && received.lobby_phase == 0 && frame % 30 == 0) {
            // The inputs are new every frame, so a press lasts one frame. It is repeated every 30
            // frames because the lobby may not have been received yet at frame 0.
            inputs.actions[DravAction::LobbyReady].pressed = true;
        }
        const bool press = playing && frame % 30 == 0;
        if (press) inputs.requests |= 1;
        // Requests are bits and can be combined: a lock press together with an opening preview
        // gives 1 | 4 = 5. The bit is sent only while the preview is closed, so an open one is not
        // requested again.
        if (playing && !app.live_controls().operator_control().preview_active) inputs.requests |= 4;

        // The frame's pilot routing, as the update runs it before the composition.
        const auto reason = drav_game_product::pilot_block_reason(app.pilot_state());
        app.live_controls().set_live_pilot_for_test(reason == 4 || reason == 255);
        const auto command = app.compose_live_controls(kFrame, inputs);
        // The lock is examined only after the composition, which is the step that acts on the
        // request bit. No relay pump has run in between, so the lobby and world sample read here
        // are still the ones from before the composition.
        if (press) {
            ++presses;
            const auto& lock = app.live_controls().controls();
            if (lock.lock_present) {
                ++locks;
                const auto& lobby = app.match_session().relay().receiver().latest_lobby_state();
                const auto& seen = app.match_session().relay().sampled_world();
                ASSERT_TRUE(lobby && seen);
                const drav_client_network::InterpolatedShipFrame* own = nullptr;
                const drav_client_network::InterpolatedShipFrame* enemy = nullptr;
                for (const auto& s : seen->ships()) {
                    if (s.player.value == received.local_player) own = &s;
                    if (s.player.value == lock.lock_target) enemy = &s;
                }
                ASSERT_TRUE(own && enemy) << "frame " << frame;
                EXPECT_TRUE(gc::valid_lock_target(*enemy, received.local_player, *lobby));
                const auto f = forward_of(*own);
                const float ahead = f[0] * (enemy->position[0] - own->position[0]) +
                                    f[1] * (enemy->position[1] - own->position[1]) +
                                    f[2] * (enemy->position[2] - own->position[2]);
                EXPECT_GT(ahead, 0.001f) << "frame " << frame;
            }
        }
        if (app.live_controls().operator_control().preview_active) {
            ++preview_frames;
            EXPECT_LE(app.live_controls().operator_control().surface.status, 10)
                << "frame " << frame;
        }
        ASSERT_EQ(app.submit_rendered_network_command(host, command),
                  drav_game_product::kGameNetworkSuccess);
        (void)app.synchronize_live_match_ui(host, kFrame, std::nullopt, inputs);
        app.update_tracking_hud(host, kFrame);
        ++frames_by_mode[app.match_ui_component().state().mode];
        if (playing) ++playing_frames;

        auto& overlay = app.match_ui_component().overlay();
        // Uses the overlay's own drawable size once its state is 3, and a fixed canvas before
        // that, so early frames can be drawn too.
        auto draft = overlay.drawable_state == 3
                         ? store.begin(overlay.drawable_width, overlay.drawable_height, 1.0f)
                         : store.begin(2048, 1152, 1.0f);
        ASSERT_TRUE(draft);
        const auto drawn = overlay.publish(*draft, &arena);
        ASSERT_TRUE(drawn.is_accepted()) << "frame " << frame << " mode "
                                         << static_cast<int>(app.match_ui_component().state().mode);

        // The frame's command is already submitted when the server advances. The pump then carries
        // the server's output to the relay, and only after that is the view refreshed; refreshing
        // earlier would show the next frame an older state.
        ASSERT_TRUE(server.update(host, kFrame).has_value());
        ASSERT_TRUE(app.pump_presentation_relay(host, 0.0, kFrame).has_value());
        app.refresh_received_view();
        local.headless.advance();
    }
    EXPECT_GT(frames_by_mode[1], 0);  // the lobby
    EXPECT_GT(frames_by_mode[2], 0);  // the launch countdown
    EXPECT_GT(frames_by_mode[3], 0);  // the match
    EXPECT_GE(playing_frames, 600);
    EXPECT_GT(presses, 0);
    EXPECT_GT(locks, 0);
    EXPECT_GT(preview_frames, 0);
    // Shut down explicitly while the host is still alive, since the call needs it.
    app.shutdown(host);
}

// The tracking HUD reads the ships as this frame presents them (the world presentation's sample,
// which the camera and the cockpit follow), not the relay's own frame: its cannon sight sits
// where the presented hull's pitched cannon points through the frame's camera.
TEST(HostedOverlay, TheCannonSightFollowsTheShipsTheFramePresents) {
    using drav_game_product::GameApplication;
    using drav_player_input::DravAction;
    constexpr float kFrame = 1.0f / 60.0f;
    LocalMatchApplication local(1);
    auto& host = local.host;
    auto& app = local.app;
    ASSERT_TRUE(local.configured);
    // The client's ship catalogue gives the cannon its rig.
    ASSERT_TRUE(app.client().initialize(host).has_value());
    // Checked before the match starts, so a missing rig fails here and not later as an absent
    // cannon sight.
    ASSERT_TRUE(app.client().cannon_presentation_rig(0.3f).has_value());
    ASSERT_TRUE(
        app.apply_frontend_action(host, drav_game_product::frontend::FrontendAction::local_match(1))
            .has_value());
    ASSERT_NE(app.match_session().hosted(), nullptr);
    auto& server = *app.match_session().hosted();
    ASSERT_TRUE(adopt_packaged_arena(app));

    // Into the match, until the relay shows the local ship in play.
    const drav_client_network::InterpolatedShipFrame* relayed = nullptr;
    // The loop ends as soon as relayed is set. The pointer refers to the relay's own sample, so
    // nothing after this loop may pump the relay while the pointer is in use.
    for (int frame = 0; frame < 7200 && relayed == nullptr; ++frame) {
        const auto& received = app.match_session().received_view();
        drav_game_product::LiveClientInputs inputs;
        if (received.lobby && received.lobby_phase == 0 && frame % 30 == 0)
            inputs.actions[DravAction::LobbyReady].pressed = true;
        const auto reason = drav_game_product::pilot_block_reason(app.pilot_state());
        app.live_controls().set_live_pilot_for_test(reason == 4 || reason == 255);
        const auto command = app.compose_live_controls(kFrame, inputs);
        ASSERT_EQ(app.submit_rendered_network_command(host, command),
                  drav_game_product::kGameNetworkSuccess);
        (void)app.synchronize_live_match_ui(host, kFrame, std::nullopt, inputs);
        ASSERT_TRUE(server.update(host, kFrame).has_value());
        ASSERT_TRUE(app.pump_presentation_relay(host, 0.0, kFrame).has_value());
        app.refresh_received_view();
        local.headless.advance();
        const auto& seen = app.match_session().relay().sampled_world();
        // Waits for the overlay's match mode as well as for a visible local ship, because the
        // sight is read from the overlay's tracking state later.
        if (app.match_ui_component().state().mode == 3 && received.local_player_known && seen) {
            for (const auto& ship : seen->ships())
                if (ship.player.value == received.local_player && ship.visible) relayed = &ship;
        }
    }
    ASSERT_NE(relayed, nullptr);

    // The presented frame: the local hull a metre higher with its cannon pitched 0.3 rad, seen
    // from behind and above along its heading.
    const float relayed_pitch = relayed->signed_angle;
    // A copy, so that moving the hull below leaves the relay's frame unchanged. The test depends
    // on the two frames being different.
    drav_client_network::InterpolatedWorldFrame shown =
        *app.match_session().relay().sampled_world();
    drav_client_network::InterpolatedShipFrame* hull = nullptr;
    // Finds the local ship in the copy by player number. The pointer must lead into shown and not
    // to the relay's record, since it is used for writing.
    for (std::size_t i = 0; i < shown.count; ++i)
        if (shown.records[i].player.value == relayed->player.value) hull = &shown.records[i];
    ASSERT_NE(hull, nullptr);
    hull->position[1] += 1.0f;
    hull->signed_angle = 0.3f;
    const auto f = forward_of(*hull);
    drav_presentation::Camera camera;
    // The eye is 14 units behind the hull and 4 above it, and the target 60 ahead and 2 above. A
    // hull at (0, 10, 0) heading along +Z gives an eye at (0, 14, -14) and a target at (0, 12,
    // 60), a slightly downward view with the cannon's aim in front of the camera.
    camera.eye = {hull->position[0] - 14.0f * f[0], hull->position[1] + 4.0f,
                  hull->position[2] - 14.0f * f[2]};
    camera.target = {hull->position[0] + 60.0f * f[0], hull->position[1] + 2.0f,
                     hull->position[2] + 60.0f * f[2]};
    camera.vertical_fov_degrees = 60.0f;
    camera.near_clip = 0.25f;
    camera.far_clip = 5000.0f;
    auto& world = app.world_presentation();
    // The presented frame and camera are put in place by hand, and the tracking update follows
    // directly. Nothing samples the world in between, so the update finds exactly these values.
    world.sampled_world = shown;
    world.match_camera = camera;
    world.camera_view_mode = 0;
    app.update_tracking_hud(host, kFrame);

    const auto& ui = app.match_ui_component().state();
    mu::CameraSurface surface;
    // Builds the expected projection from the overlay's own viewport and the same camera, so the
    // ship frame is the only thing left that can make the sight differ.
    mu::current_camera_surface(surface, mu::pack_viewport(ui.viewport[0], ui.viewport[1]), camera);
    ASSERT_TRUE(surface.valid);
    const auto& overlay = app.match_ui_component().overlay();
    const auto width = static_cast<std::uint32_t>(overlay.canvas_width);
    const auto height = static_cast<std::uint32_t>(overlay.canvas_height);
    const auto presented = mu::tracking::support::cannon_reticle(
        app.client().cannon_presentation_rig(0.3f), *hull, surface, width, height);
    // The sight that the relay's frame would give. It shares the surface and canvas size with the
    // expected one and differs only in hull and pitch.
    const auto from_relay = mu::tracking::support::cannon_reticle(
        app.client().cannon_presentation_rig(relayed_pitch), *relayed, surface, width, height);
    ASSERT_TRUE(presented.has_value());
    ASSERT_TRUE(from_relay.has_value());
    // If both frames gave the same height, the comparisons below would pass whichever frame the
    // HUD had read.
    ASSERT_NE(presented->reticle_y, from_relay->reticle_y) << "the two frames must be told apart";
    const auto& cannon = overlay.tracking.cannon;
    ASSERT_TRUE(cannon.text.has_value());
    // Exact equality is intended: the expected sight is computed from the same rig pitch, hull,
    // camera and canvas, so no tolerance is needed.
    EXPECT_EQ(cannon.reticle_x, presented->reticle_x);
    EXPECT_EQ(cannon.reticle_y, presented->reticle_y);
    // The raised pitch in degrees: 0.3 rad times 180 / pi is 17.19, shown with one decimal as
    // 17.2.
    EXPECT_EQ(*cannon.text, "GUN +17.2 DEG");
    app.shutdown(host);
}

}  // namespace

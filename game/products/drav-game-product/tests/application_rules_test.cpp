// The application's rules that need no running host: the overview camera, the pilot block
// reason, the hold flag, the sound profiles, the "[arena] loaded" line and the activation and
// configuration rules over the packaged arenas, and the network beam pilot's arming.

#include "drav_game_product/application_rules.h"
#include "drav_client_network/client_network.h"
#include "drav_core/bounded_vec.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_audio_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/content.h"
#include "drav_host_api/log.h"
#include "drav_json/json.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace drav_game_product {
namespace application_rules_test {

namespace {

// DRAV_PACKAGE_DIR has to be defined by the build as a string literal; the packaged maps are read
// from its Maps folder.
const std::string kPackage = DRAV_PACKAGE_DIR;

std::string file_bytes(const std::string& path) {
    // One bulk read: a copy character by character through istreambuf_iterator costs seconds
    // for the package's sounds under the sanitizers.
    return drav_test::read_file(path);
}

// Reads and prepares a packaged arena as a new object on each call, which matters below, where
// candidates are told apart by address and not by content. A failure is recorded and null
// returned, because a fatal assertion cannot be used in a function that returns a value; callers
// check for null before they use it.
std::unique_ptr<GameArenaCandidate> packaged(const std::string& id) {
    const auto bytes = file_bytes(kPackage + "/Maps/" + id + ".runtime-arena.json");
    auto candidate = GameArenaOwner::prepare_candidate(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, std::nullopt);
    EXPECT_TRUE(candidate) << id;
    return candidate ? std::move(*candidate) : nullptr;
}

// The document's own "sourceGameplaySha256", read here without the arena reader.
std::string gameplay_prefix(const std::string& id) {
    const auto bytes = file_bytes(kPackage + "/Maps/" + id + ".runtime-arena.json");
    // The colon and the opening quote are part of the key, so the value starts right after the
    // match. This relies on JSON written without spaces around the colon.
    const std::string key = "\"sourceGameplaySha256\":\"";
    const auto at = bytes.find(key);
    EXPECT_NE(at, std::string::npos);
    // Twelve characters, as many as the loaded line prints after gameplay=.
    return bytes.substr(at + key.size(), 12);
}

TEST(OverviewCamera, AWideArenaIsSeenFromItsCorner) {
    // S·W 6000 and S·D 2000.
    const auto camera = overview_camera(600, 200, 10);
    EXPECT_FLOAT_EQ(camera.eye.x, 840.0f);
    EXPECT_FLOAT_EQ(camera.eye.y, 1320.0f);
    EXPECT_FLOAT_EQ(camera.eye.z, -1340.0f);
    EXPECT_FLOAT_EQ(camera.target.x, 3000.0f);
    EXPECT_FLOAT_EQ(camera.target.y, 0.0f);
    EXPECT_FLOAT_EQ(camera.target.z, 1000.0f);
    // Twice the longer side, 12000, times the square root of 3 is the diagonal of a cube of that
    // size, and 160 is added on top. The sum is made in double and narrowed once at the end.
    EXPECT_FLOAT_EQ(camera.far_clip, static_cast<float>(std::sqrt(3.0) * 12000.0 + 160.0));
    EXPECT_FLOAT_EQ(camera.near_clip, 1.0f);
    EXPECT_FLOAT_EQ(camera.vertical_fov_degrees, 50.0f);
    EXPECT_FALSE(camera.up.has_value());
    EXPECT_TRUE(camera.is_valid());
}

// The middle is (20, 15) and the distance is held at 80, so the eye lands at (-37.6, 35.2, -47.4),
// outside the small arena. The far plane likewise stays at 10000 instead of shrinking with the
// arena.
TEST(OverviewCamera, ATinyArenaUsesTheLeastDistanceAndFarPlane) {
    const auto camera = overview_camera(4, 3, 10);  // extents 20 and 15
    EXPECT_FLOAT_EQ(camera.eye.x, 20.0f - 0.72f * 80.0f);
    EXPECT_FLOAT_EQ(camera.eye.y, 0.44f * 80.0f);
    EXPECT_FLOAT_EQ(camera.eye.z, 15.0f - 0.78f * 80.0f);
    EXPECT_FLOAT_EQ(camera.far_clip, 10000.0f);
}

// The sources are added one at a time to show their rank: nothing at first, then the match camera,
// then a title shot that covers it. Going in match brings the match camera back although the shot
// record is still set.
TEST(LiveCamera, WithoutATitleCameraOrAnArenaTheMatchCameraIsKept) {
    GameApplication app;
    EXPECT_FALSE(app.live_camera().has_value());  // kind 2 stays kind 2
    drav_presentation::Camera match;
    match.eye = {1, 2, 3};
    match.target = {0, 0, 0};
    app.world_presentation().match_camera = match;
    EXPECT_EQ(app.live_camera(), match);
    frontend::TitleShotRecord shot;
    shot.eye = {9, 9, 9};
    shot.target = {0, 0, 0};
    shot.fov_degrees = 40.0f;
    shot.near_clip = 2.0f;
    shot.far_clip = 10000.0f;
    app.frontend().screens().title_cinematic.shot_record = shot;
    // Cameras are compared whole, so the expected one repeats the shot's eye, target, field of
    // view and both clip planes.
    drav_presentation::Camera title;
    title.eye = shot.eye;
    title.target = shot.target;
    title.vertical_fov_degrees = 40.0f;
    title.near_clip = 2.0f;
    title.far_clip = 10000.0f;
    EXPECT_EQ(app.live_camera(), title);
    app.frontend().screens().screen = static_cast<std::uint8_t>(FrontendScreen::InMatch);
    EXPECT_EQ(app.live_camera(), match);
}

// The rows pin an order of precedence. A modal (5) outranks a map mismatch (3); then come nothing
// received (1), out of play (2), no session (1) and placing (4), and 255 means nothing blocks.
// Reason 1 thus has two sources with out of play between them, so moving the session test ahead of
// it would turn the fifth row's 2 into 1.
TEST(PilotBlockReason, ByRelayAndSessionState) {
    struct Case {
        PilotState state;
        std::uint8_t reason;
    };
    // map mismatch, modal, received, session, out of play, placing
    const Case cases[] = {
        {{false, false, false, false, false, false}, 1},
        {{true, false, false, false, false, false}, 3},
        {{true, true, false, false, false, false}, 5},
        {{false, false, false, false, true, false}, 1},  // out of play, but nothing received
        {{false, false, true, false, true, false}, 2},
        {{false, false, true, false, false, true}, 1},  // placing counts only in a session
        {{false, false, true, true, false, false}, 255},
        {{false, false, true, true, false, true}, 4},
        {{false, false, true, true, true, true}, 2},
        {{true, false, true, true, true, true}, 3},
        {{true, true, true, true, true, true}, 5},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pilot_block_reason(cases[i].state), cases[i].reason) << "row " << i;
    }
}

// A player who joined another's LAN War steers and fires exactly as one of an official server:
// while the session is live or stalled, and not before the map is admitted or after it is gone.
TEST(PilotSession, ByConnectionKindAndState) {
    struct Case {
        std::uint8_t kind, state;  // 0 LAN, 1 official, 2 none / Connecting .. AwaitingMap
        bool session;
    };
    // LAN and official rows agree state by state: states 1 and 2 are a session, while 0, 3 and 4
    // are not. Without a connection the same states 1 and 2 give none.
    const Case cases[] = {
        {0, 0, false}, {0, 1, true},  {0, 2, true},  {0, 3, false}, {0, 4, false},
        {1, 0, false}, {1, 1, true},  {1, 2, true},  {1, 3, false}, {1, 4, false},
        {2, 0, false}, {2, 1, false}, {2, 2, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        drav_client_network::RenderedNetworkHealth health;
        health.kind = cases[i].kind;
        health.state = cases[i].state;
        EXPECT_EQ(pilot_session(health), cases[i].session) << "row " << i;
    }
    // With the session, a joined player in play is routed to its ship.
    drav_client_network::RenderedNetworkHealth lan;
    // Runs the two rules together: a live LAN connection gives the session, and with the state
    // received and no other flag set the block reason is 255.
    lan.kind = 0;
    lan.state = 1;
    PilotState state;
    state.received = true;
    state.session = pilot_session(lan);
    EXPECT_EQ(pilot_block_reason(state), 255);
}

// The watch adds up the time a LAN connection spends in state 3 and reports the host as silent
// once that reaches 10 seconds, with 10 itself included. Any other state in these rows sets the
// sum back to 0. A close by the server ends the session at once, whatever the sum is.
TEST(LanSessionWatch, TheHostsWordEndsAtOnceItsSilenceAfterTheRejoinWindow) {
    using drav_client_network::RenderedNetworkHealth;
    // The reason is a view and not a copy, so it must point at text that outlives the row; the
    // literal used below does.
    const auto health = [](std::uint8_t kind, std::uint8_t state, bool closed = false,
                           std::optional<std::string_view> reason = std::nullopt) {
        RenderedNetworkHealth h;
        h.kind = kind;
        h.state = state;
        h.closed_by_server = closed;
        h.reason = reason;
        return h;
    };
    struct Case {
        RenderedNetworkHealth health;
        float delta;
        LanSessionEnd end;
        float interrupted;  // after the frame
    };
    // One watch through a session's life: each row is one frame.
    const Case frames[] = {
        {health(0, 0), 1.0f, LanSessionEnd::None, 0.0f},   // connecting
        {health(0, 4), 1.0f, LanSessionEnd::None, 0.0f},   // waiting for the map
        {health(0, 1), 1.0f, LanSessionEnd::None, 0.0f},   // live
        {health(0, 2), 1.0f, LanSessionEnd::None, 0.0f},   // stalled: still the same session
        {health(0, 3), 4.0f, LanSessionEnd::None, 4.0f},   // fell silent: rejoining
        {health(0, 3), -1.0f, LanSessionEnd::None, 4.0f},  // time never runs backwards
        {health(0, 3), std::numeric_limits<float>::quiet_NaN(), LanSessionEnd::None, 4.0f},
        {health(0, 1), 1.0f, LanSessionEnd::None, 0.0f},  // taken back: the window closes
        {health(0, 3), 9.5f, LanSessionEnd::None, 9.5f},
        {health(0, 3), 0.5f, LanSessionEnd::HostSilent, 10.0f},
    };
    // The same watch runs through all the rows, so their order matters. The sum of 4 survives a
    // negative and a NaN delta, the live frame clears it, and then 9.5 + 0.5 reaches 10.
    LanSessionWatch watch;
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        EXPECT_EQ(watch.advance(frames[i].health, frames[i].delta), frames[i].end) << "frame " << i;
        EXPECT_FLOAT_EQ(watch.interrupted_seconds, frames[i].interrupted) << "frame " << i;
    }

    // Single frames from a watch half-way through its window.
    const Case rows[] = {
        {health(0, 3, true), 0.0f, LanSessionEnd::HostLeft, 5.0f},
        // A refused join keeps its reason for the overlay; neither is a LAN session's end.
        {health(0, 3, false, "BUILD_MISMATCH"), 5.0f, LanSessionEnd::None, 0.0f},
        {health(1, 3), 5.0f, LanSessionEnd::None, 0.0f},
        {health(2, 3), 5.0f, LanSessionEnd::None, 0.0f},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // A new watch for each row, already 5 seconds in. Another 5 would complete the window, so
        // the rows that expect None and 0 show that a refused join, an official server and no
        // connection are not counted as silence at all.
        LanSessionWatch half{5.0f};
        EXPECT_EQ(half.advance(rows[i].health, rows[i].delta), rows[i].end) << "row " << i;
        EXPECT_FLOAT_EQ(half.interrupted_seconds, rows[i].interrupted) << "row " << i;
    }
}

// Without a map status the frontend's own flag decides. With one, the hold is lifted only when the
// map is ready and the server's check has passed; either of them missing keeps it.
TEST(PresentationHold, ByMapStatusAndServerMapCheck) {
    struct Case {
        bool frontend_status, has_status, ready, check, hold;
    };
    const Case cases[] = {
        {true, false, false, false, true}, {false, false, false, false, false},
        {false, false, true, true, false}, {false, true, false, false, true},
        {false, true, true, false, true},  {false, true, false, true, true},
        {false, true, true, true, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(presentation_hold(c.frontend_status, c.has_status, c.ready, c.check), c.hold)
            << "row " << i;
    }
}

// A hold withholds the scene in every combination tried. Without one it is withheld only when the
// client runs with neither a camera nor the stress scene, since there is then no view to draw it
// from.
TEST(ArenaSceneWithheld, ByHoldClientCameraAndStressScene) {
    struct Case {
        bool hold, client, camera, stress, withheld;
    };
    const Case cases[] = {
        {false, true, true, false, false},
        {true, true, true, false, true},
        // The lobby: the client runs, no camera follows a ship yet.
        {false, true, false, false, true},
        {true, true, false, false, true},
        {false, true, false, true, false},
        {true, true, false, true, true},
        // The tooling without the client: the host's camera is the tooling's.
        {false, false, false, false, false},
        {true, false, false, false, true},
        {false, false, true, false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(arena_scene_withheld(c.hold, c.client, c.camera, c.stress), c.withheld)
            << "row " << i;
    }
}

// The result is the scene's height, limited to the display's 720. Scene metrics with a zero in
// either dimension are set aside as a whole: a width of 0 gives 720 although its height of 360
// looks usable.
TEST(DetailHeight, TheScenesRowsWhereTheWorldIsDrawnInFewer) {
    using drav_host_api::DisplayMetrics;
    using drav_host_api::SceneMetrics;
    struct Case {
        std::optional<SceneMetrics> scene;
        std::uint32_t height;
    };
    const DisplayMetrics display{1280, 720, 1280, 720};
    const Case cases[] = {
        {SceneMetrics{640, 360}, 360},   // a software device's scaled scene
        {SceneMetrics{1280, 720}, 720},  // drawn at the drawable's size
        {std::nullopt, 720},             // a host without scene metrics
        {SceneMetrics{640, 0}, 720},     // invalid metrics count for none
        {SceneMetrics{0, 360}, 720},
        {SceneMetrics{2560, 1440}, 720},  // never finer than the drawable
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(detail_height(display, cases[i].scene), cases[i].height) << "row " << i;
}

TEST(AudioProfile, FlagsByPathAndTheBeamEvidenceSwitch) {
    struct Case {
        const char* value;  // null: unset
        bool tags;
    };
    // Unset, empty, 0 and false leave the switch off and other values turn it on. The comparison
    // is exact, so an upper-case FALSE turns it on.
    const Case cases[] = {{nullptr, false}, {"", false},   {"0", false},   {"false", false},
                          {"1", true},      {"yes", true}, {"FALSE", true}};
    for (const auto& c : cases) {
        // setenv needs a real string, so the unset case takes its own branch. The last argument,
        // 1, makes each value replace the one from the round before.
        if (c.value == nullptr) {
            unsetenv("DRAV_BEAM_AUDIO_EVIDENCE");
        } else {
            setenv("DRAV_BEAM_AUDIO_EVIDENCE", c.value, 1);
        }
        // Built after the variable is set, and anew for each value, so no application carries a
        // setting over from an earlier round.
        GameApplication app;
        EXPECT_EQ(app.audio_component().beam_evidence(), c.tags) << (c.value ? c.value : "unset");
        const auto sustain = app.audio_profile(
            *drav_audio::AudioAssetLocator::try_new("sounds/laser-beam-sustain-loop.wav"));
        EXPECT_EQ(sustain.diagnostic_tag.has_value(), c.tags);
        if (sustain.diagnostic_tag) {
            EXPECT_EQ(sustain.diagnostic_tag->as_str(), "beam-sustain");
        }
    }
    // The environment belongs to the whole process; without this the last value would reach the
    // checks below and any test that runs later.
    unsetenv("DRAV_BEAM_AUDIO_EVIDENCE");
    GameApplication app;
    // The path alone selects the profile. Music is queued and goes without reverb and air
    // absorption, while the heavy explosion has both.
    const auto music =
        app.audio_profile(*drav_audio::AudioAssetLocator::try_new("sounds/music/a.mp3"));
    EXPECT_TRUE(music.queued);
    EXPECT_FALSE(music.arena_reverb);
    EXPECT_EQ(music.air_absorption, 0.0f);
    const auto explosion =
        app.audio_profile(*drav_audio::AudioAssetLocator::try_new("sounds/explosion-heavy.wav"));
    EXPECT_EQ(explosion.air_absorption, 1.5f);
    EXPECT_TRUE(explosion.arena_reverb);
    EXPECT_TRUE(app.audio_profile(*drav_audio::AudioAssetLocator::try_new("sounds/engine.wav"))
                    .engine_bass_trim);
}

// The counts belong to the packaged maps and have to be updated when those change. With a single
// terrain product the two pairs agree, as for iron-meridian; rift-crucible has two, and its total
// is 289 vertices and 512 triangles higher than its first pair.
TEST(ArenaLoadedLine, CountsModulesBoxesAndTerrainsAsTheGeneratorReports) {
    const auto rift = packaged("rift-crucible");
    const auto iron = packaged("iron-meridian");
    ASSERT_TRUE(rift && iron);
    const std::string rift_line = loaded_arena_line(*rift);
    // Checking the start and the end apart leaves the compiler value between them open. The
    // gameplay part is read from the map document, so it follows a changed map by itself.
    EXPECT_TRUE(rift_line.starts_with(
        "[arena] loaded rift-crucible: 37 modules, 43 collision boxes; terrain=12513v/24576t; "
        "terrainProducts=2 terrainTotal=12802v/25088t; compiler="))
        << rift_line;
    EXPECT_TRUE(
        rift_line.ends_with(" gameplay=" + gameplay_prefix("rift-crucible") + " owner=product"))
        << rift_line;
    const std::string iron_line = loaded_arena_line(*iron);
    EXPECT_TRUE(iron_line.starts_with(
        "[arena] loaded iron-meridian: 81 modules, 93 collision boxes; terrain=4257v/8192t; "
        "terrainProducts=1 terrainTotal=4257v/8192t; compiler="))
        << iron_line;
    EXPECT_TRUE(
        iron_line.ends_with(" gameplay=" + gameplay_prefix("iron-meridian") + " owner=product"));
}

TEST(ArenaActivation, OnlyThePendingOrCurrentCandidateIsActivated) {
    GameApplication app;
    // A valid arena, but one the owner does not hold. It is refused for that reason alone, and
    // nothing is presented.
    auto stranger = packaged("iron-meridian");
    ASSERT_TRUE(stranger);
    EXPECT_FALSE(app.activate_arena(stranger.get()));
    EXPECT_FALSE(app.arena_presentation().active());

    // The owner takes the candidate over and hands back a reference. Activation moves the owning
    // pointer from pending to current and not the object, so the reference stays good and its
    // address can be compared afterwards, although its name still says pending.
    const GameArenaCandidate& pending =
        app.arena_session().owner().adopt_pending(packaged("rift-crucible"));
    EXPECT_TRUE(app.activate_arena(&pending));
    EXPECT_EQ(app.arena_session().owner().current.get(), &pending);
    EXPECT_EQ(app.arena_session().owner().pending, nullptr);
    EXPECT_TRUE(app.arena_presentation().active());
    // The current one again only re-presents it; a stranger leaves it in place.
    EXPECT_TRUE(app.activate_arena(&pending));
    EXPECT_FALSE(app.activate_arena(stranger.get()));
    EXPECT_EQ(app.arena_session().owner().current.get(), &pending);
}

// Configuring has three outcomes: true when the settings are taken, false when the arena is not
// the current one, and error 70 when the settings are invalid. Comparing with false or true
// therefore also rules out an error, which a plain truth check would not.
TEST(ArenaActivation, InvalidSettingsAre70AndLeaveTheSettings) {
    GameApplication app;
    const GameArenaCandidate& pending =
        app.arena_session().owner().adopt_pending(packaged("iron-meridian"));
    PresentationSettings settings;
    EXPECT_EQ(app.configure_arena_presentation(&pending, settings), false);  // no current arena
    ASSERT_TRUE(app.activate_arena(&pending));
    // A value other than the default, so the check after the refusals can tell kept settings from
    // reset ones.
    settings.selected_module = 3;
    ASSERT_EQ(app.configure_arena_presentation(&pending, settings), true);
    EXPECT_TRUE(app.arena_session().presentation_configured());

    // One NaN component is enough to refuse the focus point, even with the other two finite.
    PresentationSettings nan_focus;
    nan_focus.focus_point =
        drav_presentation::Vec3{0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
    EXPECT_EQ(app.configure_arena_presentation(&pending, nan_focus).error(), 70u);
    PresentationSettings beyond;
    // Modules are numbered from 0, so 80 is the last one and 81 the first beyond the end.
    beyond.selected_module = 81;  // iron-meridian has 81 modules
    EXPECT_EQ(app.configure_arena_presentation(&pending, beyond).error(), 70u);
    // Still 3 after two refusals: settings are checked before they are stored, and a refused set
    // changes nothing.
    EXPECT_EQ(app.arena_session().presentation_settings().selected_module,
              std::optional<std::uint32_t>(3));
    // The same map prepared a second time is a different object, so valid settings for it give
    // false, not 70.
    auto other = packaged("iron-meridian");
    EXPECT_EQ(app.configure_arena_presentation(other.get(), settings), false);
}

}  // namespace
}  // namespace application_rules_test
}  // namespace drav_game_product

namespace drav_game_product {
namespace application_rules_test {

namespace {

// The subject is one index over all categories, counted from 0, while the line counts within the
// category and from 1. Subject 0 is the first of 4 in fleet, 4 the first of 6 in infrastructure
// and 19 the last of 10 in structures. A new subject in an earlier category would shift the
// numbers of those after it.
TEST(ScenarioLines, TheArchiveLineCountsWithinTheCategory) {
    GameFrontend::ArchiveView deployment;
    deployment.subject = 4;  // relay-deployment-system
    deployment.focus = 1;
    deployment.state = 1;
    EXPECT_EQ(archive_opened_line(deployment),
              "[systems-archive] event=opened schema=2 category=infrastructure "
              "subject=relay-deployment-system subjectIndex=1/6 focus=hatch focusIndex=2/7 "
              "state=hatch-open stateIndex=2/3 parts=6 cleanCapture=false");
    // A subject without states is written as static with 0/0, whereas the focus still counts from
    // 1: focus 2 becomes 3/3.
    GameFrontend::ArchiveView ridge;
    ridge.subject = 19;
    ridge.focus = 2;
    ridge.clean_capture = true;
    EXPECT_EQ(archive_opened_line(ridge),
              "[systems-archive] event=opened schema=2 category=structures subject=ridge-tall "
              "subjectIndex=10/10 focus=interface focusIndex=3/3 state=static stateIndex=0/0 "
              "parts=1 cleanCapture=true");
    // A view left at its defaults is already a complete one: the first ship with its overview
    // focus.
    GameFrontend::ArchiveView ship;
    EXPECT_EQ(archive_opened_line(ship),
              "[systems-archive] event=opened schema=2 category=fleet subject=vu-r2-zozerarari "
              "subjectIndex=1/4 focus=overview focusIndex=1/5 state=static stateIndex=0/0 "
              "parts=0 cleanCapture=false");
}

// A whole number keeps its .0, which default stream output would drop, and a fraction gets no more
// digits than it needs. Reduced motion changes its own field and leaves the shot count and the
// scale in the line.
TEST(ScenarioLines, TheTitleLineWritesTheScaleInItsShortestForm) {
    EXPECT_EQ(title_opened_line(2.0f, false),
              "[title-cinematic] opened schema=2 reducedMotion=false shots=5 timeScale=2.0");
    EXPECT_EQ(title_opened_line(1.5f, false),
              "[title-cinematic] opened schema=2 reducedMotion=false shots=5 timeScale=1.5");
    EXPECT_EQ(title_opened_line(1.0f, true),
              "[title-cinematic] opened schema=2 reducedMotion=true shots=5 timeScale=1.0");
    EXPECT_EQ(title_opened_line(1.25f, false),
              "[title-cinematic] opened schema=2 reducedMotion=false shots=5 timeScale=1.25");
    // 1.1 as a 32-bit float reads back from its shortest text.
    EXPECT_EQ(title_opened_line(1.1f, false),
              "[title-cinematic] opened schema=2 reducedMotion=false shots=5 timeScale=1.1");
}

}  // namespace
}  // namespace application_rules_test
}  // namespace drav_game_product

#include "drav_game_product/close_terrain.h"

namespace drav_game_product {
namespace application_rules_test {

namespace {

TEST(CloseTerrain, RiftCrucibleForcesItsStationCell) {
    const auto candidate = packaged("rift-crucible");
    ASSERT_NE(candidate, nullptr);
    const auto station =
        close_terrain::find_station(candidate->arena.data, candidate->arena.arena_id);
    ASSERT_TRUE(station.has_value()) << station.error();
    EXPECT_EQ(station->row, 10u);
    EXPECT_EQ(station->column, 17u);
    EXPECT_EQ(station->yaw_degrees, 180.0f);
    const float tile = static_cast<float>(candidate->arena.data.tile_size);
    EXPECT_EQ(station->x, tile * 17.5f);
    EXPECT_EQ(station->z, tile * 10.5f);
    // The same cells under another arena id rank by height and distance instead.
    const auto ranked = close_terrain::find_station(candidate->arena.data, "another-arena");
    ASSERT_TRUE(ranked.has_value());
    EXPECT_GE(ranked->height, station->height);
}

TEST(CloseTerrain, AnArenaWhoseCellsAreAllBlockedHasNoStation) {
    auto candidate = packaged("rift-crucible");
    ASSERT_NE(candidate, nullptr);
    // A reference into the candidate, so the fill changes the arena that is searched. With all
    // bits set every cell is blocked. The arena id stays the same, so this also shows that the
    // fixed station cell does not get past the navigation check.
    auto& words = candidate->arena.data.navigation.blocked_words;
    std::fill(words.begin(), words.end(), 0xFFFF'FFFFu);
    const auto station =
        close_terrain::find_station(candidate->arena.data, candidate->arena.arena_id);
    ASSERT_FALSE(station.has_value());
    EXPECT_EQ(station.error(), 84u);
}

// A height difference of up to 0.05, the limit included, is a tie, and the smaller distance then
// wins. Ties do not chain: 0.08 ties with 0.04 and 0.04 with 0, but 0.08 beats 0 outright. The
// rule therefore suits a running best and not a sort.
TEST(CloseTerrain, WithinATerrainHeightsWithinFiveCentimetresTieAndTheNearerCellWins) {
    struct Case {
        float height, d, best_height, best_d;
        bool wins;
    };
    // The search can start from a height of minus infinity and an infinite distance: the first
    // cell is then higher beyond any tie and wins, however low or far it is.
    constexpr float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {-50.0f, 1e9f, -inf, inf, true},    // the first qualifying cell
        {0.04f, 4.0f, 0.0f, 9.0f, true},    // tied, nearer
        {0.04f, 9.0f, 0.0f, 4.0f, false},   // tied, farther
        {-0.04f, 4.0f, 0.0f, 9.0f, true},   // tied though lower, nearer
        {0.05f, 9.0f, 0.0f, 4.0f, false},   // exactly 5 cm higher still ties
        {-0.05f, 4.0f, 0.0f, 9.0f, true},   // exactly 5 cm lower still ties
        {0.06f, 9.0f, 0.0f, 4.0f, true},    // higher beyond the tie, farther
        {-0.06f, 4.0f, 0.0f, 9.0f, false},  // lower beyond the tie, nearer
        {0.0f, 4.0f, 0.0f, 4.0f, false},    // an equal cell keeps the first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(close_terrain::outranks_within_terrain(c.height, c.d, c.best_height, c.best_d),
                  c.wins)
            << c.height << " at " << c.d << " against " << c.best_height << " at " << c.best_d;
    }
}

TEST(CloseTerrain, AcrossTerrainsTheHigherStationWinsThenTheLowerRowThenTheLowerColumn) {
    // Fills in the three fields that decide the ranking and leaves the position and yaw at their
    // defaults.
    auto at = [](float height, std::uint32_t row, std::uint32_t column) {
        close_terrain::Station s;
        s.height = height;
        s.row = row;
        s.column = column;
        return s;
    };
    struct Case {
        close_terrain::Station a, b;
        bool wins;
    };
    // Most rows come in swapped pairs, so a win one way must be a loss the other way, and an equal
    // station does not outrank itself. A difference of 0.01, a tie within one terrain, decides
    // here. In the zero rows height settles it before the row is looked at: +0 wins from row 9
    // against row 0.
    const Case cases[] = {
        {at(10.01f, 9, 9), at(10.0f, 0, 0), true},  // no tie across terrains: higher wins
        {at(10.0f, 0, 0), at(10.01f, 9, 9), false},
        {at(10.0f, 3, 9), at(10.0f, 4, 0), true},  // equal heights: lower row
        {at(10.0f, 4, 0), at(10.0f, 3, 9), false},
        {at(10.0f, 4, 2), at(10.0f, 4, 3), true},  // then lower column
        {at(10.0f, 4, 3), at(10.0f, 4, 2), false},
        {at(10.0f, 4, 3), at(10.0f, 4, 3), false},  // the same cell keeps the first
        {at(0.0f, 9, 9), at(-0.0f, 0, 0), true},    // +0 is above -0
        {at(-0.0f, 0, 0), at(0.0f, 9, 9), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(close_terrain::outranks_across_terrains(c.a, c.b), c.wins)
            << c.a.height << " r" << c.a.row << " c" << c.a.column << " against " << c.b.height
            << " r" << c.b.row << " c" << c.b.column;
    }
}

// The usual comparison calls +0 and -0 equal and is false for NaN, which would leave such heights
// without an order. Here the sign separates the zeros and a positive NaN stands above infinity.
// The negative pair matters because float bit patterns run backwards below zero: compared as raw
// integers, -2 would come out above -1.
TEST(CloseTerrain, HeightsCompareInTheTotalOrderOfFloats) {
    EXPECT_TRUE(close_terrain::total_order_greater(0.0f, -0.0f));
    EXPECT_FALSE(close_terrain::total_order_greater(-0.0f, 0.0f));
    EXPECT_TRUE(close_terrain::total_order_greater(2.0f, 1.0f));
    EXPECT_TRUE(close_terrain::total_order_greater(-1.0f, -2.0f));
    EXPECT_TRUE(close_terrain::total_order_greater(std::numeric_limits<float>::quiet_NaN(),
                                                   std::numeric_limits<float>::infinity()));
}

}  // namespace
}  // namespace application_rules_test
}  // namespace drav_game_product

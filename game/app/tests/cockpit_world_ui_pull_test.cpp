// The cockpit's worst-case world UI (every line, every meter, a target and 23 contacts on the
// plot) published by the game's instruments into a store with the arena presentation's world-UI
// room, then pulled through the presentation table by the host, which checks the supplement and
// builds the panels' draw batch from it.

#include "cockpit_test_support.h"
#include "drav_entry_abi/presentation_pulls.h"
#include "drav_game_product/match_ui/cockpit_instruments.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_presentation/store.h"
#include "presentation/application_presentation.h"
#include "renderer/render_bridge.h"
#include "renderer/renderer_context.h"
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace ck = drav_game_product::match_ui::cockpit;
namespace pulls = drav_entry_abi::presentation_pulls;
using drav_presentation::PresentationFrame;

// The host's opaque application pointer is a bare PresentationFrame here, and each table entry
// casts it back and forwards to the matching pull function. Host wires that table into a
// ProductApplicationHost. The test fills a store's draft, publishes it and takes the front frame,
// then lets the presentation's capture pull from that frame into an ApplicationFrame. The store
// owns the frame, so it must outlive both the Host and the capture. Counts taken from the frame
// beforehand are compared with what the host side holds afterwards.
const PresentationFrame* front(void* app) {
    return static_cast<const PresentationFrame*>(app);
}

// The pull is a template argument, so each instantiation is a plain function with no captured
// state, whose address fits a table slot.
template <class Record, std::uint32_t (*Pull)(const PresentationFrame*, Record*) noexcept>
std::uint32_t entry(void* app, Record* record) {
    return Pull(front(app), record);
}

// The session points at entries and entries points at table, all inside this object, so a Host
// must stay where it was built; a moved one would still refer to the old object.
struct Host {
    drav_entry_abi::RawPresentationTableV1 table{};
    drav_entry_abi::RawApplicationEntryTableV1 entries{};
    std::unique_ptr<drav_native::ProductApplicationHost> host =
        std::make_unique<drav_native::ProductApplicationHost>();

    explicit Host(const PresentationFrame& frame) {
        using namespace drav_entry_abi;
        table.header = {1, sizeof table};
        table.frame = &entry<RawFramePullV1, pulls::frame>;
        table.camera_clip = &entry<RawCameraClipPullV1, pulls::camera_clip>;
        table.camera_projection = &entry<RawCameraProjectionPullV1, pulls::camera_projection>;
        table.camera_up = &entry<RawCameraUpPullV1, pulls::camera_up>;
        table.world_ui = &entry<RawWorldUiPullV1, pulls::world_ui>;
        table.shadow_focus = &entry<RawShadowFocusPullV1, pulls::shadow_focus>;
        table.lights = &entry<RawArrayPullV1, pulls::lights>;
        table.materials = &entry<RawArrayPullV1, pulls::materials>;
        table.resources = &entry<RawArrayPullV1, pulls::resources>;
        table.particles = &entry<RawArrayPullV1, pulls::particles>;
        table.terrain = &entry<RawArrayPullV1, pulls::terrain>;
        table.mesh_residency = &entry<RawArrayPullV1, pulls::mesh_residency>;
        table.mesh_lod_dither = &entry<RawArrayPullV1, pulls::mesh_lod_dither>;
        table.mesh_morph = &entry<RawArrayPullV1, pulls::mesh_morph>;
        entries.header = {1, sizeof entries};
        entries.presentation = &table;
        // The session takes a mutable pointer, but front restores the const before a pull reads
        // the frame.
        host->application = const_cast<PresentationFrame*>(&frame);
        host->session.entry_table = &entries;
    }
};

TEST(CockpitWorldUiPull, TheWorstCaseFramePassesTheHostsWorldUiChecks) {
    auto store = drav_presentation::PresentationStore::new_with_world_ui(
        drav_presentation::PresentationCapacities{}, 0);
    {
        // The draft lives only in this block, so it is gone before the store publishes.
        auto draft = store.begin(1280, 720, 1.0f);
        ASSERT_TRUE(draft);
        drav_presentation::Camera camera;
        camera.eye = {0.0f, 1.5f, 0.0f};
        camera.target = {0.0f, 1.5f, 2.0f};
        camera.vertical_fov_degrees = 70.0f;
        camera.near_clip = 0.025f;
        camera.far_clip = 100.0f;
        ASSERT_EQ(draft->set_camera(camera), drav_presentation::CameraAnswer::Accepted);
        ck::CockpitInstruments cockpit;
        const auto readings = drav_game_product_test::worst_case_cockpit_readings();
        const auto ship = drav_game_product_test::cockpit_manifest();
        // One index picks the panel, its readings and its instrument in the manifest, so the three
        // lists must agree in order.
        for (std::size_t i = 0; i < 3; ++i) {
            auto update = cockpit.panels[i].update(i, readings[i]);
            ASSERT_TRUE(update) << i << ": " << drav_ui::debug_string(update.error());
            const auto panel =
                ck::place_screen(i, ship.cockpitCell->instruments[i], {0, 0, 0}, {1, 0, 0, 0});
            ASSERT_TRUE(cockpit.panels[i].publish(**update, panel, *draft));
        }
    }
    store.publish();
    const auto& frame = store.front();
    ASSERT_TRUE(frame.world_ui);
    const std::size_t commands = frame.world_ui->paint.commands().size();
    const std::size_t texts = frame.world_ui->paint.texts().size();
    EXPECT_EQ(frame.world_ui->panels.size(), 3u);
    // Commands are held to a ceiling, while texts must number exactly 24, so a lost line of text
    // would show here.
    EXPECT_LE(commands, 192u);
    EXPECT_EQ(texts, 24u);

    Host host(frame);
    auto bridge = std::make_unique<drav_native::ApplicationFrame>();
    ASSERT_EQ(drav_native::applicationFrameInitialize(bridge.get(), nullptr), 1);
    drav_native::renderer_context context{};
    context.camera = drav_native::createDefaultCamera();
    auto presentation = std::make_unique<drav_native::ApplicationPresentation>();
    ASSERT_EQ(drav_native::dravApplicationPresentationInitialize(presentation.get(), &context), 1);
    ASSERT_EQ(drav_native::applicationFrameCapture(bridge.get()), 1);
    // Stderr is collected so that a failed capture can print the host's own messages. It is
    // fetched whatever the outcome, because gtest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    const bool captured = drav_native::dravApplicationPresentationCapture(
        presentation.get(), host.host.get(), bridge.get(), 1280, 720, false);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(captured) << errors;
    // A failed capture is recorded without leaving the test, so the teardown below still runs, and
    // world_ui is dereferenced only after success.
    if (captured) {
        const auto& world = *bridge->head.world_ui;
        EXPECT_EQ(world.panel_count, 3u);
        EXPECT_EQ(world.panels[0].id, 310000u);
        EXPECT_EQ(world.head.ui_commands.count, static_cast<std::int32_t>(commands));
    }
    // The presentation was initialized with the context's address, so it goes before the camera
    // that the context holds.
    drav_native::dravApplicationPresentationDestroy(presentation.get());
    drav_native::applicationFrameDestroy(bridge.get());
    drav_native::destroyCamera(context.camera);
}

}  // namespace

// The bridge's capture and synchronisation, a full UI translation and a steady reconciliation of
// the presentation scene run on fixed storage only.
#include "drav_native/runtime/product_application_host.h"
#include "drav_test/alloc_counter.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "presentation/presentation_scene.h"
#include "presentation/scene_frame.h"
#include "presentation/ui_paint_translation.h"
#include "renderer/render_bridge.h"
#include "renderer/renderer_context.h"
#include "renderer/renderresources.h"
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace drav_native {
namespace scene_allocation_test {

namespace {

// Guards the zero counts asserted in the tests below: if the counting hook were not linked into
// this binary, they would hold without measuring anything.
TEST(SceneAllocation, CountingWorksInThisBinary) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2U);
}

// Initialisation stays outside the counted scope, so only the repeated capture and synchronisation
// have to run without allocating. Stdout is captured around it to keep its output out of the test
// log.
TEST(SceneAllocation, ThousandCaptureCyclesAllocateNothing) {
    auto bridge = std::make_unique<ApplicationFrame>();
    testing::internal::CaptureStdout();
    ASSERT_EQ(applicationFrameInitialize(bridge.get(), nullptr), 1);
    testing::internal::GetCapturedStdout();
    // Declared outside the scope and filled just before the counter ends, so whatever the
    // expectations allocate is not part of the figure.
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations count;
        for (int i = 0; i < 1000; ++i) {
            if (applicationFrameCapture(bridge.get()) != 1) break;
            if (applicationFrameSynchronizeViews(bridge.get()) != 1) break;
        }
        allocations = count.count();
    }
    // A failed step leaves the loop without a message and could pass as zero allocations; the
    // capture count shows that the loop reached its last round.
    EXPECT_EQ(bridge->capture_count, 1000U);
    EXPECT_EQ(allocations, 0U);
    applicationFrameDestroy(bridge.get());
}

TEST(SceneAllocation, TranslatingTwoThousandCommandsAllocatesNothing) {
    constexpr std::uint32_t kCommands = 2048;
    // Every third text names the ten-letter family and the others take only its first two letters,
    // "ui", so the family cache meets two different names. Text 4, for example, is 24 times "e" in
    // "ui".
    std::vector<drav_entry_abi::RawUiTextV1> texts(512);
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
        texts[i].text_length = 24;
        texts[i].family_length = i % 3 == 0 ? 10 : 2;
        std::memset(texts[i].text, 'a' + static_cast<int>(i % 26), 24);
        std::memcpy(texts[i].family, "ui-display", texts[i].family_length);
        texts[i].font_size = 14.0F;
        texts[i].line_height = 18.0F;
    }
    std::vector<drav_entry_abi::RawUiImageV1> images(4);
    for (auto& image : images) {
        image.locator_length = 12;
        std::memcpy(image.locator, "ui/image.png", 12);
    }
    std::vector<drav_entry_abi::RawUiCommandV1> commands(kCommands);
    for (std::uint32_t i = 0; i < kCommands; ++i) {
        // Kinds run 1, 2, 3, 4 and repeat. Only kinds 2 and 3 look into a list: command 5 is kind
        // 2 with text 5, command 6 is kind 3 with image 2, and the other kinds keep index 0.
        const std::uint32_t kind = 1 + i % 4;
        commands[i].kind = kind;
        commands[i].index = kind == 2 ? i % 512 : (kind == 3 ? i % 4 : 0);
        commands[i].rect[2] = 100;
        commands[i].rect[3] = 20;
        commands[i].clip[2] = 1920;
        commands[i].clip[3] = 1080;
    }
    // Holds plain pointers with their counts, so both vectors must stay alive and unchanged while
    // commands are translated.
    const UiPaintLists lists{texts.data(), 512, images.data(), 4};
    auto bridge = std::make_unique<ApplicationFrame>();
    testing::internal::CaptureStdout();
    ASSERT_EQ(applicationFrameInitialize(bridge.get(), nullptr), 1);
    testing::internal::GetCapturedStdout();
    std::size_t allocations = 0;
    std::uint32_t translated = 0;
    {
        drav_test::CountAllocations count;
        // Created inside the counted scope, so the first lookup of each family is measured too,
        // not just the hits.
        UiFontFamilyCache cache{};
        for (std::uint32_t i = 0; i < kCommands; ++i) {
            // Command i is written straight into slot i of the bridge's own array, which therefore
            // needs room for kCommands items.
            if (!translatePaint(&bridge->head.ui_commands.items[i], lists, commands[i],
                                &bridge->head, 1.5, 0.0, 60.0, 2880, 1800, &cache))
                break;
            ++translated;
        }
        allocations = count.count();
    }
    EXPECT_EQ(translated, kCommands);
    EXPECT_EQ(allocations, 0U);
    applicationFrameDestroy(bridge.get());
}

// The first reconciliation fills the scene outside the count; the five that follow change only
// moving values and must manage with the storage already there.
TEST(SceneAllocation, ASteadyReconcileOfAFullSceneAllocatesNothing) {
    const drav_test::TempDir dir;
    const auto fixtures = drav_test::run_python(
        drav_test::source_path("tools/models/make_fixtures.py"), {"--scene", dir.path().string()});
    ASSERT_EQ(fixtures.status, 0) << fixtures.err;
    // The mesh and shader locators are relative paths, so the process has to stand in the fixture
    // directory while the scene loads them.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    renderer_context context{};
    context.camera = createDefaultCamera();
    auto host = std::make_unique<ProductApplicationHost>();
    dravProductApplicationHostReset(host.get());
    auto bridge = std::make_unique<ApplicationFrame>();
    testing::internal::CaptureStdout();
    ASSERT_EQ(applicationFrameInitialize(bridge.get(), nullptr), 1);
    testing::internal::GetCapturedStdout();
    PresentationScene* scene = dravApplicationPresentationSceneCreate();
    ASSERT_NE(scene, nullptr);

    auto frame = std::make_unique<drav_native_scene_test::SceneFrame>();
    // Multiplying by 7919 gives distinct ids with gaps, from 7919 to 64872448, so nothing can lean
    // on ids being consecutive or equal to their index.
    for (std::uint64_t id = 1; id <= drav_native_scene_test::kMeshCapacity; ++id) {
        drav_entry_abi::RawMeshRecordV1& mesh = frame->add_mesh(id * 7919, "models/cube.glb");
        mesh.position[0] = static_cast<float>(id);
    }
    for (std::uint64_t id = 1; id <= drav_native_scene_test::kEmitterCapacity; ++id)
        frame->add_emitter(id);
    // Loads the resources and creates the entities and emitters, work that may allocate. It must
    // succeed before a steady frame can be measured.
    ASSERT_TRUE(frame->reconcile(scene, &context, host.get(), bridge.get()));
    ASSERT_EQ(bridge->head.entities.count, 8192);
    ASSERT_EQ(bridge->head.emitters.count, 512);

    std::size_t allocations = 0;
    int accepted = 0;
    {
        drav_test::CountAllocations count;
        for (int i = 0; i < 5; ++i) {
            // Moving values change every frame; the descriptions do not.
            frame->meshes[static_cast<std::size_t>(i)].position[1] = static_cast<float>(i);
            // Round i touches emitter i, whose second timing goes from 10 to i, so a value really
            // differs from the previous frame in each of the five rounds.
            frame->particles[static_cast<std::size_t>(i)].second_timing = static_cast<float>(i);
            if (frame->reconcile(scene, &context, host.get(), bridge.get())) ++accepted;
        }
        allocations = count.count();
    }
    EXPECT_EQ(accepted, 5);
    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(bridge->head.entities.count, 8192);
    // The scene goes first, while the context it needs still exists; the entry count of zero then
    // shows that it gave back its render resources.
    dravApplicationPresentationSceneDestroy(scene, &context);
    EXPECT_EQ(getRenderResourceEntryCount(), 0U);
    applicationFrameDestroy(bridge.get());
    destroyCamera(context.camera);
    // The working directory belongs to the whole process, so it is put back for later tests and
    // before the temporary directory goes out of scope.
    std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace scene_allocation_test
}  // namespace drav_native

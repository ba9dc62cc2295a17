// A steady frame of the presentation scene: 8,192 unchanged visible meshes (one moving each
// frame) and 512 unchanged particle emitters reconciled against the committed state, the camera
// updated and the bridge's views rebuilt. Runs in the package folder so that the meshes' model
// ("models/cube.glb" under assets/) loads once when the scene is built.
#include "drav_native/runtime/product_application_host.h"
#include "presentation/presentation_scene.h"
#include "presentation/scene_frame.h"
#include "renderer/render_bridge.h"
#include "renderer/renderer_context.h"
#include "scene/camera.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <memory>

namespace {

using namespace drav_native;
using drav_native_scene_test::SceneFrame;

void BM_SteadySceneReconcile8192Meshes512Emitters(benchmark::State& state) {
    if (::chdir(DRAV_PACKAGE_DIR) != 0) {
        state.SkipWithError("the package folder is missing");
        return;
    }
    renderer_context context{};
    context.camera = createDefaultCamera();
    auto host = std::make_unique<ProductApplicationHost>();
    dravProductApplicationHostReset(host.get());
    auto bridge = std::make_unique<ApplicationFrame>();
    const bool bridge_ready = applicationFrameInitialize(bridge.get(), nullptr) == 1;
    PresentationScene* scene = dravApplicationPresentationSceneCreate();
    auto frame = std::make_unique<SceneFrame>();
    for (std::uint64_t id = 1; id <= drav_native_scene_test::kMeshCapacity; ++id)
        frame->add_mesh(id * 7919, "models/cube.glb").position[0] = static_cast<float>(id);
    for (std::uint64_t id = 1; id <= drav_native_scene_test::kEmitterCapacity; ++id)
        frame->add_emitter(id);
    if (!bridge_ready || scene == nullptr ||
        !frame->reconcile(scene, &context, host.get(), bridge.get())) {
        state.SkipWithError("the first frame was refused");
    } else {
        float y = 0.0F;
        for (auto _ : state) {
            frame->meshes[0].position[1] = (y += 1.0F);
            benchmark::DoNotOptimize(frame->reconcile(scene, &context, host.get(), bridge.get()));
        }
    }
    dravApplicationPresentationSceneDestroy(scene, &context);
    applicationFrameDestroy(bridge.get());
    destroyCamera(context.camera);
}
BENCHMARK(BM_SteadySceneReconcile8192Meshes512Emitters)->Unit(benchmark::kMicrosecond);

}  // namespace

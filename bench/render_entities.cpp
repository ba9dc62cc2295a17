// The frame's entity and explosion work: applyEntityChanges plus the visible-entity list over
// 8,192 entities spread around the camera (about half behind it), and the explosion renderer's
// sync and lights with 64 live events.
#include "renderer/effects/explosion_fx.h"
#include "renderer/gpu_layouts.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "renderer/renderresources.h"
#include "scene/camera.h"
#include "scene/visibility/render_visibility.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace drav_native;

// Laid out below as 128 columns by 64 rows, so changing this number changes the depth of the grid.
constexpr std::uint32_t kEntities = 8192;

void BM_EntityChangesAndVisibleList8192(benchmark::State& state) {
    RenderResources resources{};
    // All entities share this one resource block, whose box reaches one unit from the origin on
    // each axis before entity scale applies.
    resources.ownBounds = ModelNodeBounds{{-1, -1, -1}, {1, 1, 1}, {}, {}};
    resources.hasOwnBounds = 1;
    std::vector<RenderEntity> entities(kEntities);
    // The pointers stay valid because entities gets its full size up front and is not resized
    // afterwards.
    std::vector<RenderEntity*> references(kEntities);
    for (std::uint32_t i = 0; i < kEntities; ++i) {
        RenderEntity& e = entities[i];
        e.renderResourcesFull = &resources;
        // Cosine and sine of 22.5 degrees; their squares add up to 1, so the rotation has unit
        // length.
        e.rotation[0] = 0.9238795F;
        e.rotation[2] = 0.3826834F;
        e.scale[0] = e.scale[1] = e.scale[2] = 1.5F;
        // Columns are 4 units apart. x runs from -256 to 252 and z from -128 to 124, so entity
        // 8191 sits at (252, 124). The camera at z 0 looks towards negative z, which puts the rows
        // from 32 on level with it or behind.
        e.position[0] = static_cast<float>(i % 128) * 4.0F - 256.0F;
        e.position[2] = static_cast<float>(i / 128) * 4.0F - 128.0F;
        references[i] = &e;
    }
    HostCamera* camera = createDefaultCamera();
    setCameraClipPlanes(camera, 0.1F, 1000.0F);
    positionCamera(camera, 0.0F, 10.0F, 0.0F);
    setCameraLookAt(camera, 0.0F, 0.0F, -100.0F);
    // Runs after the clip planes, position and target are set, and once is enough because the
    // camera does not move during the loop.
    applyCameraChanges(camera);
    RenderVisibleEntityList list{};
    renderVisibleEntityListInitialize(&list, kEntities, true);
    const BridgeView<RenderEntity*> view{references.data(), kEntities,
                                         static_cast<std::int32_t>(kEntities),
                                         static_cast<std::int32_t>(kEntities)};
    for (auto _ : state) {
        // Entity changes are applied before the list is built, in the order a frame needs them.
        // The loop leaves positions, rotations and scales alone, so each pass starts from the same
        // inputs.
        for (RenderEntity* e : references)
            applyEntityChanges(e);
        benchmark::DoNotOptimize(renderVisibleEntityListBuild(&list, &view, camera));
        benchmark::DoNotOptimize(list.visible);
    }
    // The counters describe the last build and are read before the list is destroyed.
    state.counters["visible"] = static_cast<double>(list.visible);
    state.counters["culled"] = static_cast<double>(list.frustumCulled);
    renderVisibleEntityListDestroy(&list);
    destroyCamera(camera);
}
BENCHMARK(BM_EntityChangesAndVisibleList8192);

void BM_ExplosionSyncAndLights64(benchmark::State& state) {
    // The renderer works on this memory, so the vector has to outlive it; the renderer is
    // destroyed at the end of the function, before the vector goes.
    std::vector<std::uint8_t> stream(kExplosionFxInstanceStreamBytes);
    ExplosionFxRenderer* renderer = create_explosion_fx_renderer_on_memory(stream.data(), 0);
    // Puts the renderer's clock at 0.0 before events are submitted. The loop's own clock starts
    // there too, so time only moves forward.
    syncExplosionFxRenderer(renderer, 0.0);
    for (std::uint32_t i = 0; i < kExplosionFxEventCapacity; ++i) {
        ExplosionFxEvent e{};
        e.position[0] = static_cast<float>(i);
        e.direction[1] = 1.0F;
        e.velocity[0] = 1.0F;
        // Radii cycle from 1 to 7: events 0 and 7 get 1, event 6 gets 7. Seeds start at 1, so none
        // is zero.
        e.radius = 1.0F + static_cast<float>(i % 7);
        e.seed = i + 1;
        submitExplosionFxEvent(renderer, i % kExplosionFxKinds, &e);
    }
    LightingUniform uniform{};
    double now = 0.0;
    for (auto _ : state) {
        // Ten nanoseconds of frame clock per iteration: the events stay alive (and young enough
        // to lend lights) through any run length a benchmark takes.
        now += 1e-8;
        // At this step, 100 million iterations advance the clock by about one second.
        syncExplosionFxRenderer(renderer, now);
        // The uniform is rebuilt each pass with a count of 2, so lights from the previous pass do
        // not carry over into this one.
        std::memset(&uniform, 0, sizeof uniform);
        uniform.lightCount = 2;
        benchmark::DoNotOptimize(
            applyExplosionFxLights(renderer, reinterpret_cast<std::uint8_t*>(&uniform)));
    }
    ExplosionFxTelemetry telemetry{};
    getExplosionFxTelemetry(&telemetry, renderer);
    state.counters["live"] = static_cast<double>(telemetry.live);
    state.counters["lights"] = static_cast<double>(uniform.lightCount);
    destroyExplosionFxRenderer(renderer);
}
BENCHMARK(BM_ExplosionSyncAndLights64);

}  // namespace

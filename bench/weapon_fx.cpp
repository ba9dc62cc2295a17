// The weapon effects' CPU geometry for a full 256-quad frame: the whole budget spent on glows, and
// a mix of streaks, glows, shields, flares and beams that spends it exactly. No device: the stream
// is plain memory, as the renderer's mapped buffer would be.
#include "renderer/effects/weapon_fx.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "scene/camera.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace drav_native;

// The height sits in the high 32 bits and the width in the low 32, so both travel as one integer.
// The value is made 64 bits wide before the shift, because shifting a 32-bit int by 32 is
// undefined.
constexpr std::uint64_t kExtent = (std::uint64_t{1080} << 32) | 1920;

// Lays the effects out on a grid by index: sixteen to a row along x from -30 to 30, a new row each
// 3 units of z, and a height that cycles through 0 to 4. Index 37 gives x = 5 · 4 - 30 = -10, y =
// 2 and z = 2 · 3 = 6.
RenderEntity effect(std::uint32_t kind, std::uint32_t i) {
    RenderEntity e{};
    e.effectKind = kind;
    e.position[0] = static_cast<float>(i % 16) * 4.0F - 30.0F;
    e.position[1] = static_cast<float>(i % 5);
    e.position[2] = static_cast<float>(i / 16) * 3.0F;
    e.scale[0] = e.scale[1] = 1.0F;
    e.scale[2] = 12.0F;
    e.velocity[0] = 40.0F;
    e.velocity[2] = 5.0F;
    e.alpha = 0.8F;
    e.effectVector[0] = e.effectVector[1] = e.effectVector[2] = 1.0F;
    e.effectVector[3] = 2.0F;
    e.effectPair[0] = 0.2F;
    e.effectPair[1] = 1.0F;
    return e;
}

void run(benchmark::State& state, std::vector<RenderEntity>& entities) {
    // The addresses point into the caller's vector, so that vector must be complete before this
    // call and must not grow while the view is in use.
    std::vector<RenderEntity*> pointers;
    for (RenderEntity& e : entities)
        pointers.push_back(&e);
    const BridgeView<RenderEntity*> view{
        pointers.data(), static_cast<std::uint32_t>(pointers.size()),
        static_cast<std::int32_t>(pointers.size()), static_cast<std::int32_t>(pointers.size())};
    // The renderer gets a bare pointer without a size, so the buffer has to be this large and has
    // to outlive the renderer.
    std::vector<std::uint8_t> stream(kWeaponFxVertexStreamBytes);
    WeaponFxRenderer* renderer = create_weapon_fx_renderer_on_memory(stream.data());
    HostCamera* camera =
        createCamera(CameraDescription{{0.0F, 6.0F, -30.0F}, 60.0F, 16.0F / 9.0F, 0.1F, 2000.0F});
    // The camera is set and applied once, before the loop, so every iteration builds its geometry
    // for the same view.
    setCameraLookAt(camera, 0.0F, 0.0F, 20.0F);
    applyCameraChanges(camera);
    for (auto _ : state) {
        syncWeaponFxRenderer(renderer, &view, kExtent, camera);
        // Reading a vertex back through DoNotOptimize keeps the compiler from treating the written
        // stream as unused.
        benchmark::DoNotOptimize(weapon_fx_vertices(renderer)[0]);
    }
    // Read after the loop, so the count is that of the last sync; the input is the same each time.
    state.counters["quads"] = static_cast<double>(getWeaponFxPrimitiveCount(renderer));
    WeaponFxTelemetry telemetry{};
    getWeaponFxTelemetry(&telemetry, renderer);
    state.counters["rejected"] = static_cast<double>(telemetry.rejected);
    destroyWeaponFxRenderer(renderer);
    destroyCamera(camera);
}

void BM_WeaponFxSync256Glows(benchmark::State& state) {
    std::vector<RenderEntity> entities;
    for (std::uint32_t i = 0; i < 256; ++i)
        entities.push_back(effect(3, i));
    run(state, entities);
}
BENCHMARK(BM_WeaponFxSync256Glows);

// 64 streaks, 64 glows, 32 shields, 32 flares and 16 beams of four quads (no end flare).
void BM_WeaponFxSync256Mixed(benchmark::State& state) {
    std::vector<RenderEntity> entities;
    std::uint32_t i = 0;
    // The index runs on across the kinds, so no two effects share a grid cell: the glows begin at
    // 64 and the beams at 192. With one quad for each of the first 192 and four for each beam, the
    // total is 192 + 16 · 4 = 256.
    const auto add = [&](std::uint32_t kind, std::uint32_t count) {
        for (std::uint32_t n = 0; n < count; ++n, ++i)
            entities.push_back(effect(kind, i));
    };
    add(1, 64);
    add(3, 64);
    add(2, 32);
    add(6, 32);
    for (std::uint32_t n = 0; n < 16; ++n, ++i) {
        entities.push_back(effect(7, i));
        entities.back().scale[0] = 0.4F;
    }
    run(state, entities);
}
BENCHMARK(BM_WeaponFxSync256Mixed);

}  // namespace

// The clustered local lighting of a steady 128-light frame at ultra (the selection state carries
// over, as in a running game), and the translation of a full 2,048-command UI frame.
#include "presentation/ui_paint_translation.h"
#include "renderer/render_bridge.h"
#include "scene/camera.h"
#include "scene/local_lighting.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace drav_native;

// Two independent benchmarks build their inputs once and then repeat one frame's work on them. The
// lighting one feeds the same lights and camera each time and lets only the selection state pass
// between iterations. The UI one translates a fixed command list into a reused frame, whose text
// counters it must clear first. Scene setup and teardown stay outside both timed loops.
void BM_LocalLightingUltra128(benchmark::State& state) {
    std::vector<HostLightRecord> lights(128);
    std::vector<const HostLightRecord*> pointers;
    for (std::uint32_t i = 0; i < lights.size(); ++i) {
        HostLightRecord& l = lights[i];
        // Lays the lights out in 16 columns and 8 rows, x from -70 to 65 and z from -40 to 37.
        // Light 17 lands at -61, -29.
        l.position[0] = static_cast<float>(i % 16) * 9.0F - 70.0F;
        l.position[1] = 2.0F;
        l.position[2] = static_cast<float>(i / 16) * 11.0F - 40.0F;
        l.range = 6.0F + static_cast<float>(i % 5);
        l.color[0] = l.color[1] = l.color[2] = 1.0F;
        l.color_w = 1.0F;
        l.intensity = 1.0F + static_cast<float>(i % 7);
        // Starts at 1, is unique, and stays the same from frame to frame.
        l.identity = i + 1;
        // Makes 32 of the 128 lights spots that point straight down; a cosine of 0.8 is a half
        // angle of about 37 degrees.
        if (i % 4 == 0) {
            l.host_kind = kHostLightSpot;
            l.direction[1] = -1.0F;
            l.outer_cone_cosine = 0.8F;
        }
        // The vector got its full size at construction and never grows, so these addresses stay
        // valid.
        pointers.push_back(&l);
    }
    const LocalLightsView view{pointers.data(), 133, 128, 128};
    HostCamera* camera = createDefaultCamera();
    auto uniform = std::make_unique<LocalLightingUniform>();
    // Lives outside the loop on purpose: a new one per iteration would make every frame a first
    // frame.
    LocalLightingSelection selection{};
    for (auto _ : state) {
        LocalLightingTelemetry telemetry{};
        const bool built = buildTransitionedLocalLightingUBO(uniform.get(), &telemetry, &selection,
                                                             camera, &view, 3);
        benchmark::DoNotOptimize(built);
        benchmark::DoNotOptimize(uniform->cluster_counts[0][0]);
    }
    destroyCamera(camera);
}
BENCHMARK(BM_LocalLightingUltra128);

void BM_UiTranslation2048(benchmark::State& state) {
    constexpr std::uint32_t kCommands = 2048;
    std::vector<drav_entry_abi::RawUiTextV1> texts(512);
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
        texts[i].text_length = 32;
        std::memset(texts[i].text, 'a' + static_cast<int>(i % 26), 32);
        texts[i].family_length = i % 2 == 0 ? 2 : 10;
        std::memcpy(texts[i].family, "ui-display", texts[i].family_length);
        texts[i].font_size = 16.0F;
        texts[i].line_height = 20.0F;
    }
    std::vector<drav_entry_abi::RawUiImageV1> images(256);
    for (auto& image : images) {
        image.locator_length = 18;
        std::memcpy(image.locator, "ui/icons/card.png", 18);
    }
    std::vector<drav_entry_abi::RawUiCommandV1> commands(kCommands);
    for (std::uint32_t i = 0; i < kCommands; ++i) {
        auto& c = commands[i];
        c.kind = 1 + i % 4;
        // Kind 2 indexes the 512 texts and kind 3 the 256 images, so the index wraps at the
        // matching list: command 513 is kind 2 and uses text 1. The other kinds get 0.
        c.index = c.kind == 2 ? i % 512 : (c.kind == 3 ? i % 256 : 0);
        // The wraps keep each rectangle inside the 2048 by 1152 clip: the furthest right edge is
        // 1899 + 120 = 2019, the lowest 999 + 24 = 1023.
        c.rect[0] = static_cast<std::int32_t>(i % 1900);
        c.rect[1] = static_cast<std::int32_t>(i % 1000);
        c.rect[2] = 120;
        c.rect[3] = 24;
        c.clip[2] = 2048;
        c.clip[3] = 1152;
        c.opacity = 1.0F;
    }
    const UiPaintLists lists{texts.data(), 512, images.data(), 256};
    auto bridge = std::make_unique<ApplicationFrame>();
    applicationFrameInitialize(bridge.get(), nullptr);
    // 0.9375, which maps the 2048 by 1152 layout onto 1920 by 1080 exactly, with no offset needed.
    const double s = 1920.0 / 2048.0;
    for (auto _ : state) {
        // The frame is reused, so without this reset texts would pile up from one iteration to the
        // next. Commands need no reset, being written by index.
        bridge->head.ui_text.count = 0;
        bridge->head.ui_text.required = 0;
        // Made anew for each frame, so no iteration profits from families cached by the one
        // before.
        UiFontFamilyCache cache{};
        bool ok = true;
        for (std::uint32_t i = 0; i < kCommands && ok; ++i)
            ok = translatePaint(&bridge->head.ui_commands.items[i], lists, commands[i],
                                &bridge->head, s, 0.0, 0.0, 1920, 1080, &cache);
        if (!ok) state.SkipWithError("translation refused");
        benchmark::DoNotOptimize(bridge->head.ui_text.count);
    }
    applicationFrameDestroy(bridge.get());
}
BENCHMARK(BM_UiTranslation2048);

}  // namespace

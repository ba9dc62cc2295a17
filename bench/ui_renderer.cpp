// The UI compositor's rebuild of a 400-command screen (half of it text) with warm caches, and the
// layout of a 2 KiB paragraph. Fonts come from the build's package folder.

#include "scene/ui/ui_renderer.h"
#include "renderer/render_bridge.h"
#include "text/ui_text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace drav_native;

// Times the CPU side of UI drawing: the compositor's rebuild of a fixed command list and the
// layout of one paragraph. The uploader reports success and discards what it is given, so no
// graphics device is needed and no upload cost is included. Both benchmarks load the fonts before
// their loop and shut the text system down after it, so that each can start from its own
// initialisation. The command list stays the same throughout; a rising generation number is what
// sets one frame apart from the next.
class NullUploader : public UiRendererUploader {
  public:
    bool create_atlas(const std::uint8_t*) override { return true; }
    bool update_atlas_regions(const std::uint8_t*, const UiAtlasRegion*, std::size_t) override {
        return true;
    }
    bool ensure_vertex_bytes(std::uint64_t) override { return true; }
    bool write_vertices(const UiVertex*, std::uint64_t) override { return true; }
};

// Stops at the first call that fails. The second fallback must return 2 where the first returns 1,
// so the order of these calls matters.
bool load_fonts() {
    return uiTextInitialize(DRAV_PACKAGE_DIR "/assets/fonts/InterVariable.ttf") == 1 &&
           uiTextRegisterFallbackFont(DRAV_PACKAGE_DIR
                                      "/assets/fonts/NotoSansArabicVariable.ttf") == 1 &&
           uiTextRegisterFallbackFont(DRAV_PACKAGE_DIR
                                      "/assets/fonts/NotoSansSymbols2-Regular.ttf") == 2;
}

void BM_Rebuild400Commands(benchmark::State& state) {
    if (!load_fonts()) {
        state.SkipWithError("fonts");
        return;
    }
    NullUploader uploader;
    UiRenderer* renderer = create_ui_compositor(&uploader);
    std::string text;
    std::vector<BridgeUiCommand> commands(400);
    for (int i = 0; i < 400; ++i) {
        BridgeUiCommand& c = commands[static_cast<std::size_t>(i)];
        c = {};
        // A 20 by 20 grid of 96 by 54 cells fills 1920 by 1080: command 45 lands at x = 480, y =
        // 108. The 90 by 48 boxes leave a gap of 6, so they don't overlap.
        c.x = (i % 20) * 96;
        c.y = (i / 20) * 54;
        c.width = 90;
        c.height = 48;
        c.clip_width = 1920;
        c.clip_height = 1080;
        c.color = 0xE0E0E0FFu;
        c.opacity = 1.0f;
        if (i % 2 == 0) {
            const std::string label = "Ship " + std::to_string(i) + " shield";
            c.kind = 2;
            // The offset must be taken before the label is appended, since it is the shared text's
            // length up to then.
            c.content_offset = static_cast<std::int32_t>(text.size());
            c.content_length = static_cast<std::int32_t>(label.size());
            text += label;
            c.font_size = 14.0f;
            c.line_height = 18.0f;
            c.weight = i % 4 == 0 ? 400 : 700;
            c.max_lines = 2;
            c.overflow = 1;
        } else {
            // Only odd i get here: 3, 9, 15 and so on become kind 4, the others kind 1.
            c.kind = i % 3 == 0 ? 4u : 1u;
            c.first_value = c.kind == 4 ? 2.0f : 6.0f;
        }
    }
    ApplicationFrameHead head{};
    // Takes raw pointers into both buffers, so commands and text must be complete by now; a later
    // append could move the text.
    head.ui_commands = {commands.data(), 400, 400, 400};
    head.ui_text = {text.data(), static_cast<std::uint32_t>(text.size()),
                    static_cast<std::int32_t>(text.size()), static_cast<std::int32_t>(text.size())};
    head.scene_opacity = 1.0f;
    std::uint64_t generation = 1;
    head.ui_generation = generation;
    syncUiRenderer(renderer, &head);  // warms the glyph cache and the masks
    for (auto _ : state) {
        head.ui_generation = ++generation;
        benchmark::DoNotOptimize(syncUiRenderer(renderer, &head));
    }
    // Read before the compositor is destroyed below.
    state.counters["vertices"] = static_cast<double>(ui_renderer_vertex_count(renderer));
    destroy_ui_compositor(renderer);
    uiTextShutdown();
}
BENCHMARK(BM_Rebuild400Commands)->Unit(benchmark::kMicrosecond);

void BM_LayoutParagraph2KiB(benchmark::State& state) {
    if (!load_fonts()) {
        state.SkipWithError("fonts");
        return;
    }
    std::string paragraph;
    while (paragraph.size() < 2048)
        paragraph += "Two teams of up to twelve flying ships fight over a power grid. ";
    // Cuts the last sentence short to reach exactly 2048 bytes. The text is plain ASCII, so the
    // cut can't split a UTF-8 character.
    paragraph.resize(2048);
    // Static storage keeps these large arrays off the stack. 4096 glyphs is two per input byte,
    // and the sizes passed to the layout call must match both arrays.
    static UiShapedGlyph glyphs[4096];
    static UiTextLine lines[128];
    UiTextLayout layout{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(uiTextLayoutUtf8(paragraph.data(), 2048, 16.0f, 20.0f, 400, 0, 600,
                                                  128, 0.0f, glyphs, 4096, lines, 128, &layout));
    }
    state.counters["lines"] = layout.line_count;
    uiTextShutdown();
}
BENCHMARK(BM_LayoutParagraph2KiB)->Unit(benchmark::kMicrosecond);

}  // namespace

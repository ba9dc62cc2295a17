// With warm caches a rebuild of the compositor runs on storage made at creation only.
#include "drav_test/alloc_counter.h"
#include "renderer/render_bridge.h"
#include "scene/ui/ui_renderer.h"
#include "text/ui_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drav_native {
namespace ui_renderer_allocation_test {

namespace {

// Accepts each upload and keeps only two numbers, copying no pixels or vertices. It therefore adds
// no allocations of its own, and what the counter sees comes from the renderer.
class NullUploader : public UiRendererUploader {
  public:
    bool create_atlas(const std::uint8_t*) override { return true; }
    bool update_atlas_regions(const std::uint8_t*, const UiAtlasRegion*, std::size_t) override {
        ++region_uploads;
        return true;
    }
    bool ensure_vertex_bytes(std::uint64_t) override { return true; }
    bool write_vertices(const UiVertex*, std::uint64_t count) override {
        written = count;
        return true;
    }
    int region_uploads = 0;
    std::uint64_t written = 0;
};

TEST(UiRendererAllocation, WarmRebuildsAllocateNothing) {
    ASSERT_EQ(uiTextInitialize(DRAV_PACKAGE_DIR "/assets/fonts/InterVariable.ttf"), 1);
    NullUploader uploader;
    testing::internal::CaptureStdout();
    UiRenderer* renderer = create_ui_compositor(&uploader);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(renderer, nullptr);

    std::string text = "Dravmark arena: two teams over the grid";
    std::vector<BridgeUiCommand> commands(3);
    for (BridgeUiCommand& c : commands) {
        c.width = 120;
        c.height = 60;
        c.clip_width = 400;
        c.clip_height = 400;
        c.color = 0xFFFFFFFFu;
        c.opacity = 1.0f;
    }
    commands[0].kind = 1;
    commands[0].first_value = 8.0f;
    commands[1].kind = 2;
    commands[1].content_length = static_cast<std::int32_t>(text.size());
    commands[1].font_size = 14.0f;
    commands[1].line_height = 18.0f;
    commands[1].weight = 400;
    commands[1].max_lines = 2;
    commands[1].overflow = 1;
    commands[2].kind = 4;
    commands[2].first_value = 2.0f;
    ApplicationFrameHead head{};
    // Pointer, capacity, count and required count. The head only points at the vector and the
    // string, so both must stay unchanged while it is in use.
    head.ui_commands = {commands.data(), 3, 3, 3};
    head.ui_text = {text.data(), static_cast<std::uint32_t>(text.size()),
                    static_cast<std::int32_t>(text.size()), static_cast<std::int32_t>(text.size())};
    head.scene_opacity = 1.0f;
    head.ui_generation = 1;
    // This first sync runs before counting starts. It fills the glyph and mask caches, which may
    // allocate.
    ASSERT_TRUE(syncUiRenderer(renderer, &head));
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations count;
        // A new generation each time forces a rebuild instead of a skip. A failure leaves the loop
        // without an assertion, since a gtest failure message would itself allocate; the rebuild
        // count below then falls short.
        for (std::uint64_t generation = 2; generation < 12; ++generation) {
            head.ui_generation = generation;
            if (!syncUiRenderer(renderer, &head)) break;
        }
        allocations = count.count();
    }
    UiRendererTelemetry telemetry{};
    getUiRendererTelemetry(&telemetry, renderer);
    // One warm-up rebuild plus ten counted ones, generations 2 to 11. This shows that the zero
    // below was not reached by skipping.
    EXPECT_EQ(telemetry.rebuilds, 11U);
    // More than two quads were written, so the rebuilds produced real geometry.
    EXPECT_GT(uploader.written, 12U);
    EXPECT_EQ(allocations, 0U);
    destroy_ui_compositor(renderer);
    uiTextShutdown();
}

}  // namespace
}  // namespace ui_renderer_allocation_test
}  // namespace drav_native

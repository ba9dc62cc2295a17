// The UI compositor without a device: a recording uploader stands in for the GPU.

#include "scene/ui/ui_renderer.h"

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "renderer/render_bridge.h"
#include "scene/ui/world_ui_panels.h"
#include "text/ui_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace drav_native {
namespace ui_renderer_test {

namespace {

using ::testing::HasSubstr;

// Accepts the renderer's uploads and copies what it is given, so a test can inspect the data after
// the call has returned. The return values steer the renderer: false would report a failed upload.
class RecordingUploader : public UiRendererUploader {
  public:
    bool create_atlas(const std::uint8_t*) override {
        ++creations;
        return !fail_atlas;
    }
    bool update_atlas_regions(const std::uint8_t*, const UiAtlasRegion* regions,
                              std::size_t count) override {
        if (fail_atlas) return false;
        // One entry per call: the outer size counts uploads, the inner size the regions sent
        // together in that upload.
        region_uploads.emplace_back(regions, regions + count);
        return true;
    }
    bool ensure_vertex_bytes(std::uint64_t bytes) override {
        // Keeps the largest size asked for, so a smaller later request does not hide an earlier
        // one.
        if (bytes > capacity) capacity = bytes;
        return true;
    }
    bool write_vertices(const UiVertex* vertices, std::uint64_t count) override {
        // Replaces the previous contents, so this holds the last written frame, not a running
        // total. A skipped sync leaves it as it was.
        written.assign(vertices, vertices + count);
        ++vertex_writes;
        return true;
    }

    int creations = 0;
    bool fail_atlas = false;
    std::vector<std::vector<UiAtlasRegion>> region_uploads;
    std::uint64_t capacity = 0;
    std::vector<UiVertex> written;
    int vertex_writes = 0;
};

// A bridge head over command and text storage of the test's own.
struct Bridge {
    std::vector<BridgeUiCommand> commands;
    std::string text;
    ApplicationFrameHead head{};

    // Call this after the last change to commands or text: appending may move their storage, and
    // the head holds raw pointers into it. The returned pointer refers to this object and is good
    // only while it lives.
    const ApplicationFrameHead* sync_head(std::uint64_t generation, float opacity = 1.0f) {
        // Pointer, capacity, count and required count, the last three equal because nothing is cut
        // off here.
        head.ui_commands = {commands.data(), static_cast<std::uint32_t>(commands.size()),
                            static_cast<std::int32_t>(commands.size()),
                            static_cast<std::int32_t>(commands.size())};
        head.ui_text = {text.data(), static_cast<std::uint32_t>(text.size()),
                        static_cast<std::int32_t>(text.size()),
                        static_cast<std::int32_t>(text.size())};
        // The renderer compares this number with that of its last sync. Passing the same number
        // and opacity again gives a skip, not a rebuild.
        head.ui_generation = generation;
        head.generation = generation;
        head.scene_opacity = opacity;
        return &head;
    }
    // The command's content range over bytes appended to the text storage.
    void content(BridgeUiCommand& c, const std::string& bytes) {
        // The offset must be read before the bytes are appended. With "ab" as the first content
        // the range is offset 0, length 2; a second content would start at 2.
        c.content_offset = static_cast<std::int32_t>(text.size());
        c.content_length = static_cast<std::int32_t>(bytes.size());
        text += bytes;
    }
};

// The base of the other commands, which change the kind and reuse the fields. The colour is read
// from the high byte down as red, green, blue, alpha. The corner radius, first_value, stays zero,
// which gives square corners and a single quad.
BridgeUiCommand rectangle(int x, int y, int w, int h, std::uint32_t color = 0xFFFFFFFFu) {
    BridgeUiCommand c{};
    c.kind = 1;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.clip_width = 4096;
    c.clip_height = 4096;
    c.color = color;
    c.opacity = 1.0f;
    return c;
}

// Leaves the content range empty; the caller sets it through Bridge::content before adding the
// command.
BridgeUiCommand text_command(int x, int y, int w, int h) {
    BridgeUiCommand c = rectangle(x, y, w, h);
    c.kind = 2;
    c.font_size = 16.0f;
    c.line_height = 20.0f;
    c.weight = 400;
    c.max_lines = 1;
    return c;
}

// Gives each test a new renderer and newly set up fonts, so the caches are empty and the telemetry
// holds only what creation itself added, such as one full atlas upload.
class UiRendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string fonts = DRAV_PACKAGE_DIR "/assets/fonts/";
        ASSERT_EQ(uiTextInitialize((fonts + "InterVariable.ttf").c_str()), 1);
        // The result is the number of the fallback font, counted from 1: the first registration
        // gives 1, the second 2.
        ASSERT_EQ(uiTextRegisterFallbackFont((fonts + "NotoSansArabicVariable.ttf").c_str()), 1);
        ASSERT_EQ(uiTextRegisterFallbackFont((fonts + "NotoSansSymbols2-Regular.ttf").c_str()), 2);
        // Creation prints one line to stdout. It is captured here because a test body would run
        // too late to see it.
        testing::internal::CaptureStdout();
        renderer = create_ui_compositor(&uploader);
        creation_line = testing::internal::GetCapturedStdout();
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override {
        // The renderer goes first, while the text library it draws glyphs with is still up and the
        // uploader it was given still exists.
        destroy_ui_compositor(renderer);
        uiTextShutdown();
    }
    UiRendererTelemetry telemetry() const {
        UiRendererTelemetry t{};
        getUiRendererTelemetry(&t, renderer);
        return t;
    }
    // Four bytes per texel and 2048 texels per row: pixel(1, 7) lies at byte (7 * 2048 + 1) * 4 =
    // 57348. There is no range check, so x and y must lie inside the atlas.
    const std::uint8_t* pixel(int x, int y) const {
        return ui_renderer_atlas_pixels(renderer) + (y * 2048 + x) * 4;
    }

    RecordingUploader uploader;
    UiRenderer* renderer = nullptr;
    std::string creation_line;
};

// Fixes the atlas layout other tests rely on: a white block at texels 1 to 4 for untextured quads,
// then the 160 x 90 thumbnail at (1, 7).
TEST_F(UiRendererTest, CreationPaintsTheWhiteBlockAndTheThumbnail) {
    EXPECT_EQ(creation_line,
              "[ui-renderer] ordered compositor glyphCapacity=4096 vertexCapacity=87378 "
              "atlas=2048x2048\n");
    EXPECT_EQ(uploader.creations, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The block leaves an empty texel at row and column 0. Its four texels span 1 to 5, so
            // the middle is 3, the coordinate that plain quads sample.
            const bool white = x >= 1 && x <= 4 && y >= 1 && y <= 4;
            const std::uint8_t expected = white ? 255 : 0;
            if (y >= 7) continue;  // the thumbnail starts at row 7
            EXPECT_EQ(pixel(x, y)[0], expected) << x << "," << y;
            EXPECT_EQ(pixel(x, y)[3], expected) << x << "," << y;
        }
    // First and last texel of the thumbnail and one in between: 1 + 160 - 1 = 160 across and 7 +
    // 90 - 1 = 96 down. The two checks after the loop look one texel past it.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 7}, {160, 96}, {80, 50}}) {
        EXPECT_EQ(pixel(x, y)[0], 7);
        EXPECT_EQ(pixel(x, y)[1], 19);
        EXPECT_EQ(pixel(x, y)[2], 31);
        EXPECT_EQ(pixel(x, y)[3], 255);
    }
    EXPECT_EQ(pixel(161, 7)[3], 0);
    EXPECT_EQ(pixel(1, 97)[3], 0);
    const UiRendererTelemetry t = telemetry();
    EXPECT_EQ(t.atlasUploads, 1U);
    // The whole atlas at four bytes a texel: 2048 * 2048 * 4 = 16777216.
    EXPECT_EQ(t.atlasUploadedBytes, 16777216U);
    EXPECT_EQ(t.glyphCapacity, 4096U);
    EXPECT_EQ(t.vertexCapacity, 87378U);
    EXPECT_EQ(t.maskCapacity, 64U);
    EXPECT_EQ(t.atlasBytes, 16777216U);
    // The vertex buffer starts at 512 KiB, well below what 87378 vertices of 48 bytes would take,
    // so larger frames have to ask for more.
    EXPECT_EQ(uploader.capacity, 524288U);
    std::int32_t x = 0, y = 0, row = 0;
    ui_renderer_packing_cursor(renderer, &x, &y, &row);
    // The next free place is one texel past the thumbnail: 1 + 160 + 1 = 162. The row still starts
    // at 7 and is 90 high.
    EXPECT_EQ(x, 162);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(row, 90);
}

// Traces a small frame into the printed counters. The first rounded rectangle misses the mask
// cache and the equal second one hits it; 2 * 7 quads and 2 glyph quads make 16 * 6 = 96 vertices.
TEST_F(UiRendererTest, FinalLinesCarryTheTelemetry) {
    Bridge bridge;
    BridgeUiCommand rounded = rectangle(0, 0, 50, 50);
    rounded.first_value = 5.0f;
    bridge.commands.push_back(rounded);
    bridge.commands.push_back(rounded);
    BridgeUiCommand c = text_command(0, 0, 100, 20);
    bridge.content(c, "ab");
    bridge.commands.push_back(c);
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(1)));
    // Same generation and opacity as the sync before, so this one counts as skipped and adds no
    // hits or vertices.
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(1)));
    const UiRendererTelemetry t = telemetry();
    testing::internal::CaptureStdout();
    print_ui_renderer_final_lines(t);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ui-renderer-final] rebuilds=1 skipped=1 glyphs=2 glyphCapacity=4096 vertices=96 "
              "vertexCapacity=87378 saturatedFrames=0 omittedQuads=0 omittedVertices=0 "
              "rejectedGlyphs=0 truncatedTextRuns=0 rejectedImages=0\n"
              "[ui-rounded-final] masks=1 maskCapacity=64 hits=1 misses=1 rejected=0\n");
}

TEST_F(UiRendererTest, PackerRowsAndRefusals) {
    std::int32_t x = 0, y = 0, row = 0;
    // A region keeps one texel free on either side, so 2046 is the widest that fits into 2048. An
    // empty region is refused too.
    EXPECT_FALSE(uiRendererReserveAtlasRegion(renderer, 2047, 1, &x, &y));
    EXPECT_FALSE(uiRendererReserveAtlasRegion(renderer, 1, 0, &x, &y));
    // The cursor stands at x = 162, so this width needs a new row: 7 + 90 + 1 = 98.
    ASSERT_TRUE(uiRendererReserveAtlasRegion(renderer, 2046, 10, &x, &y));
    EXPECT_EQ(x, 1);  // a fresh row below the thumbnail's
    EXPECT_EQ(y, 98);
    // The row is used up, and the next starts one texel below it: 98 + 10 + 1 = 109.
    ASSERT_TRUE(uiRendererReserveAtlasRegion(renderer, 100, 1800, &x, &y));
    EXPECT_EQ(y, 109);
    // Does not fit below: the cursor still moves to the new row.
    EXPECT_FALSE(uiRendererReserveAtlasRegion(renderer, 2000, 200, &x, &y));
    // After the last region x was 102, and 102 + 2000 passes the right edge. The new row at 1910
    // has no room for 200 more lines, yet the cursor stays there with a row height of 0.
    ui_renderer_packing_cursor(renderer, &x, &y, &row);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 109 + 1800 + 1);
    EXPECT_EQ(row, 0);
}

TEST_F(UiRendererTest, TheFiveHundredThirteenthDirtyRegionSwitchesToTheBounds) {
    // The regions touch one another but are kept apart, which fills the list exactly without
    // overflowing it.
    for (int i = 0; i < 512; ++i)
        uiRendererMarkAtlasDirty(renderer, i, 300, 1, 1);
    bool overflow = true;
    std::int32_t bounds[4];
    EXPECT_EQ(ui_renderer_dirty_region_count(renderer, &overflow, bounds), 512U);
    EXPECT_FALSE(overflow);
    // The list is full, so the count stays at 512 and only the overflow flag and the bounds take
    // in this region.
    uiRendererMarkAtlasDirty(renderer, 600, 310, 2, 2);
    EXPECT_EQ(ui_renderer_dirty_region_count(renderer, &overflow, bounds), 512U);
    EXPECT_TRUE(overflow);
    // After an overflow one region is sent, the box around all the marks: x from 0 to 600 + 2 and
    // y from 300 to 310 + 2, so 602 x 12.
    ASSERT_TRUE(uploadAtlas(renderer));
    ASSERT_EQ(uploader.region_uploads.size(), 1U);
    ASSERT_EQ(uploader.region_uploads[0].size(), 1U);
    const UiAtlasRegion r = uploader.region_uploads[0][0];
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 300);
    EXPECT_EQ(r.width, 602);
    EXPECT_EQ(r.height, 12);
    EXPECT_EQ(ui_renderer_dirty_region_count(renderer, &overflow, bounds), 0U);
    EXPECT_FALSE(overflow);
    // An empty box has its minimum at the atlas size and its maximum at 0, so the next mark
    // replaces both.
    EXPECT_EQ(bounds[0], 2048);
    EXPECT_EQ(bounds[2], 0);
    // The whole box is counted, 4 * 602 * 12 = 28896 bytes, on top of the full upload made at
    // creation, although far fewer texels were marked.
    EXPECT_EQ(telemetry().atlasUploadedBytes, 16777216U + 4U * 602U * 12U);
}

TEST_F(UiRendererTest, RectangleAndLineVertices) {
    Bridge bridge;
    BridgeUiCommand rect = rectangle(10, 20, 30, 40, 0xFF804020u);
    rect.opacity = 0.5f;
    bridge.commands.push_back(rect);
    // For kind 4 the width and height fields hold the end point, not a size: this line runs from
    // (0, 10) to (100, 10), and first_value is its thickness.
    BridgeUiCommand line = rectangle(0, 10, 100, 10, 0x0000FFFFu);
    line.kind = 4;
    line.first_value = 4.0f;
    line.clip_width = 50;
    line.clip_height = 50;
    bridge.commands.push_back(line);
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(1, 0.5f)));
    ASSERT_EQ(uploader.written.size(), 12U);
    // The colour bytes FF, 80, 40, 20 are 255, 128, 64 and 32. Only alpha takes the opacities: 0.5
    // of the command times 0.5 of the scene gives the factor 0.25.
    const float expected_color[4] = {1.0f, 128.0f / 255.0f, 64.0f / 255.0f, 32.0f / 255.0f * 0.25f};
    // Two triangles per quad: top left, top right, bottom right, then top left, bottom right,
    // bottom left. Other tests pick corners by these positions.
    const float xs[6] = {10, 40, 40, 10, 40, 10};
    const float ys[6] = {20, 20, 60, 20, 60, 60};
    for (int i = 0; i < 6; ++i) {
        const UiVertex& v = uploader.written[static_cast<std::size_t>(i)];
        EXPECT_FLOAT_EQ(v.position[0], xs[i]);
        EXPECT_FLOAT_EQ(v.position[1], ys[i]);
        EXPECT_EQ(v.position[2], 0.0f);
        // Every corner of an untextured quad samples the white block's middle.
        EXPECT_EQ(v.uv[0], 3.0f / 2048);
        EXPECT_EQ(v.uv[1], 3.0f / 2048);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(v.color[k], expected_color[k]) << k;
    }
    // The clip is drawn in by half the thickness, 2 pixels on each side, before the centre line is
    // cut: x runs from 2 to 48, not 0 to 50. The thickness then gives y = 10 + 2 and 10 - 2.
    const float lx[6] = {2, 48, 48, 2, 48, 2};
    const float ly[6] = {12, 12, 8, 12, 8, 8};
    for (int i = 0; i < 6; ++i) {
        const UiVertex& v = uploader.written[static_cast<std::size_t>(6 + i)];
        EXPECT_FLOAT_EQ(v.position[0], lx[i]);
        EXPECT_FLOAT_EQ(v.position[1], ly[i]);
        EXPECT_EQ(v.uv[0], 3.0f / 2048);
        EXPECT_EQ(v.uv[1], 3.0f / 2048);
    }
    // Position and uv fill bytes 0 to 19 and the colour starts at 32. The gap between them must be
    // zero, or the uploaded bytes would hold leftovers. The copy through memcpy makes the gap
    // readable.
    for (const UiVertex& v : uploader.written) {
        unsigned char bytes[48];
        std::memcpy(bytes, &v, 48);
        for (int b = 20; b < 32; ++b)
            EXPECT_EQ(bytes[b], 0) << b;
    }
}

TEST_F(UiRendererTest, HalfClippedQuadGetsHalfItsTextureRange) {
    // Only the clip fields matter here: the appender takes the quad's own rectangle as arguments.
    BridgeUiCommand clip = rectangle(0, 0, 0, 0);
    clip.clip_x = 50;
    clip.clip_y = 0;
    clip.clip_width = 100;
    clip.clip_height = 100;
    const float color[4] = {1, 1, 1, 1};
    ASSERT_TRUE(
        uiRendererAppendClippedQuad(renderer, 0, 0, 100, 10, &clip, 0.0f, 0.0f, 0.5f, 1.0f, color));
    ASSERT_EQ(ui_renderer_vertex_count(renderer), 6U);
    const UiVertex* v = ui_renderer_vertices(renderer);
    // The clip starts at x = 50, halfway along the quad, so the left texture coordinate moves from
    // 0 to 0.25. The right edge is not cut and keeps 0.5.
    EXPECT_FLOAT_EQ(v[0].position[0], 50.0f);
    EXPECT_FLOAT_EQ(v[0].uv[0], 0.25f);
    EXPECT_FLOAT_EQ(v[1].uv[0], 0.5f);
    // Wholly outside: nothing drawn, success; not finite: failure.
    ASSERT_TRUE(uiRendererAppendClippedQuad(renderer, 200, 0, 10, 10, &clip, 0, 0, 1, 1, color));
    // The quad starts at x = 200, beyond the clip's right edge at 150, so the count stays at 6.
    EXPECT_EQ(ui_renderer_vertex_count(renderer), 6U);
    EXPECT_FALSE(uiRendererAppendClippedQuad(renderer, NAN, 0, 10, 10, &clip, 0, 0, 1, 1, color));
}

TEST_F(UiRendererTest, RoundedRectanglesUseCachedMasksUntilTheCacheIsFull) {
    Bridge bridge;
    // Every radius is below half of 200, so none is reduced to fit. The 65 different radii need 65
    // different masks, one more than the cache holds.
    for (int radius = 1; radius <= 65; ++radius) {
        BridgeUiCommand c = rectangle(0, 0, 200, 200);
        c.first_value = static_cast<float>(radius);
        bridge.commands.push_back(c);
    }
    BridgeUiCommand again = rectangle(0, 0, 200, 200);
    // The mask for radius 3 was stored early, and a full cache must still serve it: this is the
    // single hit.
    again.first_value = 3.0f;
    bridge.commands.push_back(again);
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(1)));
    UiRendererTelemetry t = telemetry();
    // The refused 65th radius counts both as a miss and as rejected, so misses exceed the stored
    // masks by one.
    EXPECT_EQ(t.maskMisses, 65U);
    EXPECT_EQ(t.maskRejected, 1U);
    EXPECT_EQ(t.maskHits, 1U);
    EXPECT_EQ(t.masks, 64U);
    // 64 rounded rectangles of 7 quads, the 65th with square corners (1 quad), the repeat 7.
    EXPECT_EQ(t.vertices, (64U * 7U + 1U + 7U) * 6U);
}

// A pill is drawn from a rectangle on the 2048 x 1152 canvas: its rectangle scaled and rounded to
// whole pixels, its radius, half its canvas height, only scaled; so its pieces meet at fractional
// pixels. A pixel whose centre lies on a piece's edge is sampled at the very edge of the piece's
// texture range, and a thin piece has a steep texture gradient: a linear or anisotropic filter
// then reads texels around the sample, up to one texel beyond the pixel's footprint. Every pixel
// well inside the pill must be drawn by exactly one piece whose reachable texels are all fully
// covering, or the pill shows a faint line where its halves meet.
struct PillCase {
    const char* name;
    int x, y, width, height;  // canvas units
    double scale;             // frame pixels per canvas unit
};

// One quad in frame pixels together with the atlas texels its two opposite corners sample. The
// texel range may run backwards, as in a mirrored corner.
struct PlacedQuad {
    float x0, y0, x1, y1;  // pixels
    float s0, t0, s1, t1;  // texels
};

// The quads of the vertex list, each written as two triangles from its top-left corner.
std::vector<PlacedQuad> placed_quads(const std::vector<UiVertex>& vertices) {
    std::vector<PlacedQuad> quads;
    // Vertex 0 of each six is the first corner and vertex 2 the opposite one, so these two
    // describe the whole axis-aligned quad. An incomplete group at the end would be left out.
    for (std::size_t i = 0; i + 6 <= vertices.size(); i += 6) {
        const UiVertex& a = vertices[i];
        const UiVertex& c = vertices[i + 2];
        quads.push_back({a.position[0], a.position[1], c.position[0], c.position[1],
                         a.uv[0] * 2048.0f, a.uv[1] * 2048.0f, c.uv[0] * 2048.0f,
                         c.uv[1] * 2048.0f});
    }
    return quads;
}

// The smallest alpha among the texels whose centres lie within one texel of the pixel's footprint
// in the texture (half a pixel each way along the quad's gradient).
int least_reachable_alpha(const std::uint8_t* atlas, const PlacedQuad& q, float px, float py) {
    // Texels per pixel. The caller passes only quads that contain the pixel's centre, so neither
    // extent is zero here.
    const float per_x = (q.s1 - q.s0) / (q.x1 - q.x0);
    const float per_y = (q.t1 - q.t0) / (q.y1 - q.y0);
    const float s = q.s0 + (px - q.x0) * per_x;
    const float t = q.t0 + (py - q.y0) * per_y;
    // Half the footprint plus one texel for the filter. The absolute value matters for a texel
    // range that runs backwards, where the gradient is negative.
    const float reach_s = std::fabs(per_x) / 2.0f + 1.0f;
    const float reach_t = std::fabs(per_y) / 2.0f + 1.0f;
    int least = 255;
    // The lower bound needs floor, because a cast rounds towards zero and would miss texel -1 near
    // the atlas's edge.
    for (int ty = static_cast<int>(std::floor(t - reach_t)); ty <= static_cast<int>(t + reach_t);
         ++ty)
        for (int tx = static_cast<int>(std::floor(s - reach_s));
             tx <= static_cast<int>(s + reach_s); ++tx) {
            // The loop limits can take in a texel whose centre is too far away. For s = 3 and no
            // gradient the reach is 1 and the loop visits 2 to 4; texel 4 has its centre at 4.5
            // and is dropped, leaving 2 and 3.
            if (std::fabs(static_cast<float>(tx) + 0.5f - s) > reach_s ||
                std::fabs(static_cast<float>(ty) + 0.5f - t) > reach_t)
                continue;
            // The sampler repeats: past the atlas's edge lies its empty far side.
            const bool inside = tx >= 0 && tx < 2048 && ty >= 0 && ty < 2048;
            least = std::min(least, inside ? static_cast<int>(atlas[(ty * 2048 + tx) * 4 + 3]) : 0);
        }
    return least;
}

// How far a point lies inside the rounded rectangle (negative outside).
float depth_inside(float px, float py, float x, float y, float w, float h, float r) {
    // Distance past the inner core towards a corner, zero within the core's span. Near a straight
    // edge the result is then the distance to that edge, and in the core it is r. With r = 7.5, a
    // point 0.5 from the left end at mid-height has dx = 7 and depth 0.5.
    const float dx = std::fmax(std::fmax(x + r - px, px - (x + w - r)), 0.0f);
    const float dy = std::fmax(std::fmax(y + r - py, py - (y + h - r)), 0.0f);
    return r - std::sqrt(dx * dx + dy * dy);
}

TEST_F(UiRendererTest, HalfHeightPillsHaveNoSeamAtAnyScale) {
    // Pixels this deep inside read full coverage: clear of the corner mask's antialiased rim.
    constexpr float kDepth = 3.0f;
    // The scale is the frame size over the canvas size, 1280 / 2048 = 0.625. For 1366 x 768 the
    // height gives the smaller factor, 768 / 1152, about 0.6667.
    const std::vector<PillCase> cases = {
        {"system menu badge at 1280 x 720", 780, 429, 232, 24, 0.625},
        {"system menu badge at 1920 x 1080", 780, 429, 232, 24, 0.9375},
        {"archive state pill at 1920 x 1080", 48, 703, 310, 24, 0.9375},
        {"archive state pill at 1280 x 720", 48, 703, 310, 24, 0.625},
        {"lobby pill at 960 x 540", 1238, 124, 218, 28, 0.46875},
        {"lobby pill at 1366 x 768", 1238, 124, 218, 28, 768.0 / 1152.0},
        {"badge at 1600 x 900", 780, 429, 232, 24, 900.0 / 1152.0},
        {"badge at 2560 x 1440", 780, 429, 232, 24, 1.25},
    };
    // Counts on across the cases. Each case builds a new Bridge, and a repeated generation would
    // be skipped, leaving the previous pill's vertices to be checked.
    std::uint64_t generation = 0;
    for (const PillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge bridge;
        BridgeUiCommand pill = rectangle(static_cast<int>(std::lround(c.x * c.scale)),
                                         static_cast<int>(std::lround(c.y * c.scale)),
                                         static_cast<int>(std::lround(c.width * c.scale)),
                                         static_cast<int>(std::lround(c.height * c.scale)));
        // Not rounded, unlike the rectangle. A 24 unit pill at 0.9375 is 22.5 high, rounded to 23,
        // while its radius is 11.25, just short of half of 23.
        pill.first_value = static_cast<float>(c.height / 2.0 * c.scale);
        bridge.commands.push_back(pill);
        ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(++generation)));
        const std::vector<PlacedQuad> quads = placed_quads(uploader.written);
        const auto x = static_cast<float>(pill.x);
        const auto y = static_cast<float>(pill.y);
        const auto w = static_cast<float>(pill.width);
        const auto h = static_cast<float>(pill.height);
        // Rounding can also leave the radius too large: 28 units at 0.46875 give 13 pixels and a
        // radius of 6.5625, which is limited to 6.5 for the depth check.
        const float r = std::fmin(pill.first_value, h / 2.0f);
        int faults = 0;
        for (int row = pill.y; row < pill.y + pill.height; ++row)
            for (int column = pill.x; column < pill.x + pill.width; ++column) {
                const float px = static_cast<float>(column) + 0.5f;
                const float py = static_cast<float>(row) + 0.5f;
                int pieces = 0;
                int alpha = 0;
                for (const PlacedQuad& q : quads)
                    if (px >= q.x0 && px < q.x1 && py >= q.y0 && py < q.y1) {
                        ++pieces;
                        alpha =
                            least_reachable_alpha(ui_renderer_atlas_pixels(renderer), q, px, py);
                    }
                const bool deep = depth_inside(px, py, x, y, w, h, r) >= kDepth;
                // Two pieces over one pixel are wrong anywhere, as they would blend twice. A gap
                // or partial coverage is wrong only deep inside, since near the rim it belongs to
                // the rounded shape.
                const bool wrong = pieces > 1 || (deep && (pieces != 1 || alpha != 255));
                // Counts every fault but reports only the first four of each case, so a whole
                // faulty row does not flood the output.
                if (wrong && ++faults <= 4)
                    ADD_FAILURE() << "pixel (" << column - pill.x << ", " << row - pill.y << ") of "
                                  << pill.width << " x " << pill.height << " radius " << r
                                  << ": pieces=" << pieces << " least alpha=" << alpha;
            }
        EXPECT_EQ(faults, 0);
    }
}

TEST_F(UiRendererTest, SkipsUnchangedSnapshotsAndRebuildsOnOpacityOrThumbnail) {
    Bridge bridge;
    bridge.commands.push_back(rectangle(0, 0, 10, 10));
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(5, 1.0f)));
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(5, 1.0f)));
    UiRendererTelemetry t = telemetry();
    EXPECT_EQ(t.rebuilds, 1U);
    EXPECT_EQ(t.skipped, 1U);
    // The generation is unchanged; the new opacity alone forces the rebuild, because it is
    // multiplied into the vertex colours.
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(5, 0.5f)));
    EXPECT_EQ(telemetry().rebuilds, 2U);
    EXPECT_EQ(uploader.vertex_writes, 2);

    // Exactly 160 * 90 * 4 bytes. One byte less is refused.
    std::vector<std::uint8_t> thumbnail(57600, 200);
    EXPECT_FALSE(uiRendererUpdateHostScreenshotThumbnail(renderer, thumbnail.data(), 57599));
    ASSERT_TRUE(uiRendererUpdateHostScreenshotThumbnail(renderer, thumbnail.data(), 57600));
    uploader.region_uploads.clear();
    // Generation and opacity are those of the last sync, so only the new thumbnail can cause this
    // rebuild. The atlas upload happens within the sync and covers just the thumbnail's region.
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(5, 0.5f)));
    t = telemetry();
    EXPECT_EQ(t.rebuilds, 3U);
    ASSERT_EQ(uploader.region_uploads.size(), 1U);
    ASSERT_EQ(uploader.region_uploads[0].size(), 1U);
    const UiAtlasRegion r = uploader.region_uploads[0][0];
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 7);
    EXPECT_EQ(r.width, 160);
    EXPECT_EQ(r.height, 90);
    EXPECT_EQ(pixel(1, 7)[0], 200);
}

TEST_F(UiRendererTest, TextDrawsGlyphQuadsInsideItsClipOrNothingWhenNoLineFits) {
    Bridge bridge;
    BridgeUiCommand c = text_command(10, 10, 200, 24);
    bridge.content(c, "Dravmark");
    bridge.commands.push_back(c);
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(1)));
    UiRendererTelemetry t = telemetry();
    EXPECT_EQ(t.glyphMisses, 6U);  // "r" and "a" repeat
    EXPECT_EQ(t.glyphHits, 2U);
    // The number of glyphs held in the cache, not of those drawn: eight letters are drawn from six
    // entries.
    EXPECT_EQ(t.glyphs, 6U);
    EXPECT_EQ(t.vertices, 8U * 6U);
    // The command's box is 200 x 24 at (10, 10), so its edges are 210 and 34. Glyph quads may not
    // pass them.
    for (const UiVertex& v : uploader.written) {
        EXPECT_GE(v.position[0], 10.0f);
        EXPECT_LE(v.position[0], 210.0f);
        EXPECT_GE(v.position[1], 10.0f);
        EXPECT_LE(v.position[1], 34.0f);
    }
    // The same text again hits the cache and draws the same vertices.
    ASSERT_TRUE(syncUiRenderer(renderer, bridge.sync_head(2)));
    EXPECT_EQ(telemetry().glyphMisses, t.glyphMisses);
    EXPECT_GT(telemetry().glyphHits, t.glyphHits);

    // A box 10 pixels high holds no line of 20 or 21. That is not an error: the sync succeeds and
    // the frame is empty.
    for (const float line_height : {20.0f, 21.0f}) {
        Bridge small;
        BridgeUiCommand s = text_command(0, 0, 200, 10);
        s.line_height = line_height;
        small.content(s, "Dravmark");
        small.commands.push_back(s);
        ASSERT_TRUE(syncUiRenderer(renderer, small.sync_head(10 + static_cast<int>(line_height))));
        EXPECT_EQ(ui_renderer_vertex_count(renderer), 0U) << line_height;
    }
}

TEST_F(UiRendererTest, CutTextsGetAMiddleOrAnEndEllipsis) {
    // One line, cut: overflow 2 keeps a prefix and a suffix around the ellipsis.
    const std::string word = "Dravmarkarenacombat";
    std::vector<UiShapedGlyph> glyphs(64);
    UiTextLine line{};
    // Asks the text library directly, with the command's size, weight and width, how many glyphs
    // the shortened line has. The renderer must then draw that many quads.
    ASSERT_EQ(uiTextMiddleEllipsizeUtf8(word.data(), static_cast<std::int32_t>(word.size()), 16.0f,
                                        400, 0, 80.0f, 0.0f, glyphs.data(), 64, &line),
              1);
    Bridge middle;
    BridgeUiCommand c = text_command(0, 0, 80, 20);
    c.overflow = 2;
    middle.content(c, word);
    middle.commands.push_back(c);
    ASSERT_TRUE(syncUiRenderer(renderer, middle.sync_head(1)));
    EXPECT_EQ(ui_renderer_vertex_count(renderer),
              static_cast<std::uint64_t>(line.glyph_count) * 6U);
    const UiVertex* v = ui_renderer_vertices(renderer);
    // The second to last vertex is the bottom right corner of the last quad. Beyond 70 of the 80
    // pixels, it shows that the line fills its width.
    EXPECT_GT(v[ui_renderer_vertex_count(renderer) - 2].position[0], 70.0f);  // the suffix's end
    // Copied because the next sync rewrites the renderer's own array.
    const std::vector<UiVertex> middle_vertices(v, v + ui_renderer_vertex_count(renderer));
    // Overflow 1 ends the line with the ellipsis instead: its last quad samples another glyph.
    middle.commands[0].overflow = 1;
    // The generations here run 1, 4, 2, 3: a rebuild needs only a number different from the last
    // one, not a larger one.
    ASSERT_TRUE(syncUiRenderer(renderer, middle.sync_head(4)));
    const UiVertex* w = ui_renderer_vertices(renderer);
    const std::uint64_t n = ui_renderer_vertex_count(renderer);
    ASSERT_GE(n, 6U);
    // The last vertex is a bottom left corner, so its u is the left edge of the last glyph in the
    // atlas. Different values mean different glyphs.
    EXPECT_NE(w[n - 1].uv[0], middle_vertices.back().uv[0]);

    // A line break makes the middle ellipsis impossible: the first line ends in one.
    Bridge end;
    BridgeUiCommand e = text_command(0, 0, 200, 20);
    e.overflow = 2;
    end.content(e, "Dravmark\narena");
    end.commands.push_back(e);
    ASSERT_TRUE(syncUiRenderer(renderer, end.sync_head(2)));
    EXPECT_EQ(ui_renderer_vertex_count(renderer), 9U * 6U);  // eight letters and the ellipsis

    // Overflow 0: the cut text simply ends.
    end.commands[0].overflow = 0;
    ASSERT_TRUE(syncUiRenderer(renderer, end.sync_head(3)));
    // Only the ellipsis quad is gone. The text after the line break stays undrawn, as max_lines is
    // 1.
    EXPECT_EQ(ui_renderer_vertex_count(renderer), 8U * 6U);
}

TEST_F(UiRendererTest, ValidationRefusesLineThicknessOutsideItsRange) {
    // Zero is outside the range and 1024 is the last value inside it.
    for (const auto& [thickness, valid] :
         std::vector<std::pair<float, bool>>{{0.0f, false}, {1025.0f, false}, {1024.0f, true}}) {
        Bridge bridge;
        BridgeUiCommand line = rectangle(0, 0, 100, 100);
        line.kind = 4;
        line.first_value = thickness;
        bridge.commands.push_back(line);
        testing::internal::CaptureStderr();
        // Adding 1 gives the generations 1, 1026 and 1025, so the valid case at the end cannot be
        // mistaken for an unchanged snapshot.
        EXPECT_EQ(
            syncUiRenderer(renderer, bridge.sync_head(static_cast<std::uint64_t>(thickness) + 1)),
            valid);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, valid ? "" : "[ui-renderer] rejected invalid render snapshot\n");
    }
}

TEST_F(UiRendererTest, AFailingAppenderPrintsTheRejectedCommand) {
    Bridge bridge;
    bridge.commands.push_back(rectangle(0, 0, 10, 10));
    BridgeUiCommand c = text_command(3, 4, 50, 20);
    c.clip_x = 1;
    c.clip_y = 2;
    c.clip_width = 60;
    c.clip_height = 30;
    bridge.content(c, "x");
    bridge.commands.push_back(c);
    // The snapshot itself remains valid, so the failure comes only while the text command is being
    // appended. TearDown calls the shutdown once more.
    uiTextShutdown();  // the layout now fails
    testing::internal::CaptureStderr();
    // The rectangle went in first, hence 6 vertices in the message. The index counts from zero, so
    // 1 is the text command.
    EXPECT_FALSE(syncUiRenderer(renderer, bridge.sync_head(1)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ui-renderer] command-rejected index=1 kind=2 bounds=3,4,50x20 clip=1,2,60x30 "
              "vertices=6/87378\n");
}

TEST_F(UiRendererTest, SaturationOmitsQuadsAndRoundedImagesNeedAHundredNinetyTwoVertices) {
    drav_test::TempDir dir;
    std::filesystem::create_directories(dir.file("assets/ui"));
    const auto made = drav_test::run_python(
        "ui_png_fixture.py", {dir.file("assets/ui/solid.png").string(), "8", "8", "solid"});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto previous = std::filesystem::current_path();
    // Image names such as "ui/solid.png" are looked up under "assets" in the working directory, so
    // the test moves into its temporary directory while it loads them.
    std::filesystem::current_path(dir.path());

    // 2075 rounded rectangles of 42 vertices and six plain quads leave exactly 192 free.
    const auto fill = [](Bridge& bridge, int plain) {
        // The rectangles share one radius and so one mask; only the vertex space is used up. They
        // take 2075 * 42 = 87150, and six plain quads bring that to 87186 of 87378.
        for (int i = 0; i < 2075; ++i) {
            BridgeUiCommand c = rectangle(0, 0, 100, 100);
            c.first_value = 10.0f;
            bridge.commands.push_back(c);
        }
        for (int i = 0; i < plain; ++i)
            bridge.commands.push_back(rectangle(0, 0, 5, 5));
    };
    const auto rounded_image = [](Bridge& bridge) {
        BridgeUiCommand image = rectangle(0, 0, 64, 64);
        image.kind = 3;
        image.first_value = 8.0f;
        // The source rectangle covers the whole image, from 0 to 1 both ways.
        image.source_rect[2] = 1.0f;
        image.source_rect[3] = 1.0f;
        bridge.content(image, "ui/solid.png");
        bridge.commands.push_back(image);
    };
    Bridge fits;
    fill(fits, 6);
    rounded_image(fits);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(syncUiRenderer(renderer, fits.sync_head(1)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The fan's 192 vertices, 64 triangles of three, fill the array to the last place without a
    // message.
    EXPECT_EQ(ui_renderer_vertex_count(renderer), 87378U);

    Bridge over;
    fill(over, 7);  // 186 free: the fan is left out, a later quad still fits
    rounded_image(over);
    over.commands.push_back(rectangle(0, 0, 5, 5));
    testing::internal::CaptureStderr();
    // Saturation does not fail the sync. The fan is dropped as a whole rather than cut, and the
    // final quad still goes in: 87150 + 42 + 6 = 87198.
    ASSERT_TRUE(syncUiRenderer(renderer, over.sync_head(2)));
    const std::string err = testing::internal::GetCapturedStderr();
    // Goes back before the checks, so that a failing assertion cannot leave the process in a
    // directory that is about to be removed.
    std::filesystem::current_path(previous);
    EXPECT_EQ(err,
              "[ui-renderer] vertex capacity saturated vertices=87198/87378 omittedQuads=64\n");
    const UiRendererTelemetry t = telemetry();
    // A dropped fan counts its 64 triangles as omitted quads, so this is not the vertex count
    // divided by six: 192 / 6 would be 32.
    EXPECT_EQ(t.omittedQuads, 64U);
    EXPECT_EQ(t.omittedVertices, 192U);
    EXPECT_EQ(t.saturatedFrames, 1U);
}

TEST_F(UiRendererTest, ImagesLoadIntoSlotsAndBadOnesAreRejected) {
    drav_test::TempDir dir;
    std::filesystem::create_directories(dir.file("assets/ui"));
    for (const auto& [name, w, h, pattern] :
         std::vector<std::tuple<std::string, int, int, std::string>>{
             {"quad.png", 4, 4, "quadrants"}, {"wide.png", 513, 1, "solid"}}) {
        const auto made = drav_test::run_python(
            "ui_png_fixture.py", {dir.file("assets/ui/" + name).string(), std::to_string(w),
                                  std::to_string(h), pattern});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The last argument is the length of the name in bytes: "ui/quad.png" has 11.
    const UiImageSlot* slot = createUiImage(renderer, "ui/quad.png", 11);
    const UiImageSlot* wide = createUiImage(renderer, "ui/wide.png", 11);
    const UiImageSlot* prefixed = createUiImage(renderer, "assets/x.png", 12);
    const UiImageSlot* dotted = createUiImage(renderer, "ui/../quad.png", 14);
    int loaded = 2;  // the thumbnail and quad.png
    bool refused_at_capacity = false;
    // Loading the same name again takes a new slot instead of sharing the old one. From 2 in use,
    // 126 further loads reach 128, and the remaining 4 of the 130 are refused.
    for (int i = 0; i < 130; ++i) {
        if (createUiImage(renderer, "ui/quad.png", 11) != nullptr)
            ++loaded;
        else
            refused_at_capacity = true;
    }
    std::filesystem::current_path(previous);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(wide, nullptr);
    EXPECT_EQ(prefixed, nullptr);
    EXPECT_EQ(dotted, nullptr);
    EXPECT_TRUE(refused_at_capacity);
    EXPECT_EQ(loaded, 128);
    EXPECT_EQ(slot->width, 4);
    // The slot is read after the later loads, so its address and its place in the atlas must not
    // change when others are added.
    const std::uint8_t* red = pixel(slot->atlas_x, slot->atlas_y);
    // The last texel of the 4 x 4 image, three on from the first. It checks the far quadrant and
    // with it the row stride of the copy.
    const std::uint8_t* white = pixel(slot->atlas_x + 3, slot->atlas_y + 3);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(white[2], 255);
}

// A host world-UI frame over one panel, built as the pull builds it.
struct WorldFrame {
    // Held by pointer because the head points into the frame's own arrays: the frame must keep its
    // address when this object moves.
    std::unique_ptr<HostWorldUiFrame> frame = std::make_unique<HostWorldUiFrame>();

    // Builds a frame that passes every rule, so a test case needs to break only the one it is
    // about.
    WorldFrame() {
        HostWorldUiFrame& f = *frame;
        // The frame, its head and the head's UI part carry the same generation.
        f.generation = 7;
        f.panel_count = 1;
        f.panels[0] = {};
        f.panels[0].id = 1;
        f.panels[0].right[0] = 1.0f;
        f.panels[0].up[1] = 1.0f;
        // Two world units over 64 pixels and one over 32 give the same scale both ways, 1/32 unit
        // per pixel.
        f.panels[0].world_width = 2.0f;
        f.panels[0].world_height = 1.0f;
        f.panels[0].pixel_width = 64;
        f.panels[0].pixel_height = 32;
        f.panels[0].command_count = 2;
        for (int i = 0; i < 2; ++i) {
            f.commands[i] = rectangle(0, 0, 64, 32);
            f.commands[i].clip_width = 64;
            f.commands[i].clip_height = 32;
        }
        // The capacity is that of the full array, while count and required are the two commands in
        // use, matching the panel's command_count.
        f.head.ui_commands = {f.commands, kWorldUiCommandCapacity, 2, 2};
        f.head.ui_text = {f.text, kWorldUiTextBytes, 0, 0};
        f.head.generation = 7;
        f.head.ui_generation = 7;
        f.head.scene_opacity = 1.0f;
    }
};

TEST_F(UiRendererTest, WorldFrameRules) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything.
        void (*change)(HostWorldUiFrame&);
        bool valid;
    };
    const std::vector<Case> cases = {
        {"as built", [](HostWorldUiFrame&) {}, true},
        {"duplicate panel ids",
         [](HostWorldUiFrame& f) {
             // The two commands are split between the panels and first_command follows on, so the
             // counts still add up. The repeated id is the only fault left.
             f.panel_count = 2;
             f.panels[0].command_count = 1;
             f.panels[1] = f.panels[0];
             f.panels[1].first_command = 1;
         },
         false},
        {"first command not the running sum",
         [](HostWorldUiFrame& f) { f.panels[0].first_command = 1; }, false},
        {"image command",
         [](HostWorldUiFrame& f) {
             // The command gets a name of one byte and a full source rectangle, so only its kind
             // can be the reason for the refusal.
             f.commands[1].kind = 3;
             f.text[0] = 'a';
             f.head.ui_text.count = f.head.ui_text.required = 1;
             f.commands[1].content_length = 1;
             f.commands[1].source_rect[2] = 1.0f;
             f.commands[1].source_rect[3] = 1.0f;
         },
         false},
        {"clip one pixel past the panel",
         [](HostWorldUiFrame& f) { f.commands[1].clip_width = 65; }, false},
        {"counts do not add up", [](HostWorldUiFrame& f) { f.panels[0].command_count = 1; }, false},
        {"head over other storage", [](HostWorldUiFrame& f) { f.head.ui_commands.capacity = 191; },
         false},
    };
    for (const Case& c : cases) {
        WorldFrame w;
        c.change(*w.frame);
        EXPECT_EQ(worldUiBatchValid(w.frame.get()), c.valid) << c.name;
    }
    // World UI is optional: no frame at all is valid.
    EXPECT_TRUE(worldUiBatchValid(nullptr));
}

TEST_F(UiRendererTest, WorldPanelsFollowTheScreenUiInTheVertexArray) {
    WorldFrame world;
    Bridge bridge;
    bridge.commands.push_back(rectangle(0, 0, 10, 10));
    const ApplicationFrameHead* head = bridge.sync_head(7);
    // Set after sync_head, which returned a pointer to this same head, so the renderer sees the
    // world frame. Both use generation 7.
    bridge.head.world_ui = world.frame.get();
    ASSERT_TRUE(syncUiRenderer(renderer, head));
    EXPECT_EQ(ui_renderer_screen_vertex_count(renderer), 6U);
    // Six vertices for the screen rectangle, then two panel commands of six each. The panel's draw
    // therefore starts at 6 and covers 12.
    EXPECT_EQ(ui_renderer_vertex_count(renderer), 18U);
    ASSERT_EQ(ui_renderer_world_panel_draw_count(renderer), 1U);
    const UiWorldPanelDraw& draw = ui_renderer_world_panel_draws(renderer)[0];
    EXPECT_EQ(draw.first_vertex, 6U);
    EXPECT_EQ(draw.vertex_count, 12U);
    // The normal is perpendicular to the panel's right (x) and up (y) axes, so it points along z.
    EXPECT_FLOAT_EQ(draw.normal[2], 1.0f);
    EXPECT_FLOAT_EQ(draw.model[0], 2.0f / 64.0f);
    // A world frame of another generation than the bridge's is refused.
    world.frame->generation = world.frame->head.generation = world.frame->head.ui_generation = 8;
    testing::internal::CaptureStderr();
    // The world frame agrees with itself at 8 but not with the head at 7. The head's unchanged
    // generation does not turn this into a skip; the sync fails.
    EXPECT_FALSE(syncUiRenderer(renderer, head));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("rejected invalid render"));
}

}  // namespace
}  // namespace ui_renderer_test
}  // namespace drav_native

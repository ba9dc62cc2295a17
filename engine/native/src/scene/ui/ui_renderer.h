#pragma once
// The UI renderer's ordered compositor: every bridge UI command of a frame, in order, becomes
// textured, coloured triangles in one vertex array over one 2048 x 2048 RGBA atlas (white block,
// screenshot thumbnail, glyphs, images, corner masks). It needs no device: the atlas and the
// vertices leave through an uploader, which the Vulkan shell implements over the renderer core.
// Main thread only.

#include <cstddef>
#include <cstdint>

#include "renderer/ui/ui_draw_data.h"
#include "text/ui_text.h"

namespace drav_native {

struct ApplicationFrameHead;
struct BridgeUiCommand;
struct HostWorldUiFrame;

inline constexpr std::uint64_t kUiVertexCapacity = 87378;
inline constexpr std::uint32_t kUiGlyphCapacity = 4096;
inline constexpr std::uint32_t kUiImageCapacity = 128;
inline constexpr std::uint32_t kUiMaskCapacity = 64;
inline constexpr std::uint32_t kUiPrewarmCapacity = 32;
inline constexpr char kUiThumbnailName[] = "host/screenshot-thumbnail";
inline constexpr std::uint64_t kUiThumbnailBytes = 160ull * 90ull * 4ull;

struct UiGlyphCacheEntry {
    std::uint32_t glyph_index;
    std::uint16_t face;
    std::uint16_t pixel_size;
    std::uint16_t weight;
    std::uint8_t italic;
    std::int16_t left;
    std::int16_t top;
    std::uint16_t atlas_x;
    std::uint16_t atlas_y;
    std::uint16_t width;
    std::uint16_t height;
};

struct UiImageSlot {
    char name[256];
    std::uint16_t atlas_x;
    std::uint16_t atlas_y;
    std::uint16_t width;
    std::uint16_t height;
};

struct UiCornerMask {
    std::uint16_t radius;
    std::uint16_t border;
    std::uint16_t atlas_x;
    std::uint16_t atlas_y;
};

struct UiTextPrewarmEntry {
    char text[256];
    std::uint32_t length;
    float font_size;
    std::uint32_t weight;
    std::uint32_t italic;
};

struct UiRendererTelemetry {
    std::uint64_t rebuilds;
    std::uint64_t skipped;
    std::uint64_t atlasUploads;
    std::uint64_t atlasRegionUploads;
    std::uint64_t atlasUploadedBytes;
    std::uint64_t glyphHits;
    std::uint64_t glyphMisses;
    std::uint64_t rejectedGlyphs;
    std::uint64_t truncatedTextRuns;
    std::uint64_t imageHits;
    std::uint64_t imageMisses;
    std::uint64_t rejectedImages;
    std::uint64_t maskHits;
    std::uint64_t maskMisses;
    std::uint64_t maskRejected;
    std::uint64_t saturatedFrames;
    std::uint64_t omittedQuads;
    std::uint64_t omittedVertices;
    std::uint64_t images;
    std::uint64_t masks;
    std::uint64_t maskCapacity;
    std::uint64_t glyphs;
    std::uint64_t glyphCapacity;
    std::uint64_t vertices;
    std::uint64_t vertexCapacity;
    std::uint64_t atlasBytes;
};
static_assert(sizeof(UiRendererTelemetry) == 26 * 8);

struct UiRenderer;

// None without an uploader, without loaded fonts, or when the first atlas upload fails. Prints
// the compositor's capacity line.
UiRenderer* create_ui_compositor(UiRendererUploader* uploader);
void destroy_ui_compositor(UiRenderer* renderer);

bool syncUiRenderer(UiRenderer* renderer, const ApplicationFrameHead* bridge);
// The run's two shutdown lines, "[ui-renderer-final] ..." and "[ui-rounded-final] ...", on
// standard output.
void print_ui_renderer_final_lines(const UiRendererTelemetry& telemetry);
UiRendererTelemetry* getUiRendererTelemetry(UiRendererTelemetry* out, const UiRenderer* renderer);
bool uiRendererUpdateHostScreenshotThumbnail(UiRenderer* renderer, const std::uint8_t* pixels,
                                             std::uint64_t byte_count);

bool uiRendererAppendCommand(UiRenderer* renderer, const ApplicationFrameHead* source,
                             const BridgeUiCommand* command);
bool uiRendererAppendClippedQuad(UiRenderer* renderer, float x, float y, float width, float height,
                                 const BridgeUiCommand* command, float u0, float v0, float u1,
                                 float v1, const float* color);
bool uiRendererReserveAtlasRegion(UiRenderer* renderer, std::int32_t width, std::int32_t height,
                                  std::int32_t* out_x, std::int32_t* out_y);
void uiRendererMarkAtlasDirty(UiRenderer* renderer, std::int32_t x, std::int32_t y,
                              std::int32_t width, std::int32_t height);
bool uploadAtlas(UiRenderer* renderer);
const UiGlyphCacheEntry* requireGlyph(UiRenderer* renderer, std::uint32_t glyph_index,
                                      std::uint16_t face, std::uint16_t pixel_size,
                                      std::uint16_t weight, std::uint8_t italic);
const UiImageSlot* createUiImage(UiRenderer* renderer, const char* path, std::size_t length);
void uiRendererUnpackColor(std::uint32_t color, float alpha_scale, float* out);

bool uiRendererAppendWorldPanels(UiRenderer* renderer, const HostWorldUiFrame* frame);

// Read access for the frame and tests.
const UiVertex* ui_renderer_vertices(const UiRenderer* renderer);
std::uint64_t ui_renderer_vertex_count(const UiRenderer* renderer);
std::uint64_t ui_renderer_screen_vertex_count(const UiRenderer* renderer);
const std::uint8_t* ui_renderer_atlas_pixels(const UiRenderer* renderer);
std::uint32_t ui_renderer_world_panel_draw_count(const UiRenderer* renderer);
const UiWorldPanelDraw* ui_renderer_world_panel_draws(const UiRenderer* renderer);
// The counts and world panel draws the device side records from.
UiDrawList ui_renderer_draw_list(const UiRenderer* renderer);
void ui_renderer_packing_cursor(const UiRenderer* renderer, std::int32_t* x, std::int32_t* y,
                                std::int32_t* row_height);
// Dirty state: region count, overflow flag and bounds (min x, min y, max x, max y).
std::uint64_t ui_renderer_dirty_region_count(const UiRenderer* renderer, bool* overflow,
                                             std::int32_t* bounds);

}  // namespace drav_native

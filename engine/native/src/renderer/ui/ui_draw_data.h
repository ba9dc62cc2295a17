#pragma once
// What the UI's recording draws from, as plain data: the sprite vertex, the atlas's size, the
// world panels' draws and the uploader through which the CPU compositor hands over atlas pixels
// and vertices. The compositor (scene/ui/ui_renderer.h) fills it; the device side
// (renderer/ui/ui_renderer_vulkan.h) records from it and never sees the compositor.

#include <cstddef>
#include <cstdint>

namespace drav_native {

inline constexpr std::int32_t kUiAtlasSize = 2048;
inline constexpr std::uint64_t kUiAtlasBytes = 2048ull * 2048ull * 4ull;
inline constexpr std::uint32_t kUiDirtyRegionCapacity = 512;
inline constexpr std::uint32_t kUiWorldPanelDrawCapacity = 4;

struct UiVertex {
    float position[3];
    float uv[2];
    float unused[3];
    float color[4];
};
static_assert(sizeof(UiVertex) == 48);

struct UiAtlasRegion {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

struct UiWorldPanelDraw {
    std::uint32_t first_vertex;
    std::uint32_t vertex_count;
    float model[16];
    float centre[3];
    float normal[3];
};

// The vertex buffer holds the screen UI's vertices first, then each world panel's range.
struct UiDrawList {
    std::uint64_t vertex_count;
    std::uint64_t screen_vertex_count;
    std::uint32_t world_panel_count;
    UiWorldPanelDraw world_panels[kUiWorldPanelDrawCapacity];
};

// Where the atlas and the vertices go. The first atlas call creates the GPU copy from all pixels;
// later calls upload changed rectangles of the 2048-pixel-wide RGBA atlas.
class UiRendererUploader {
  public:
    virtual ~UiRendererUploader() = default;
    virtual bool create_atlas(const std::uint8_t* pixels) = 0;
    virtual bool update_atlas_regions(const std::uint8_t* pixels, const UiAtlasRegion* regions,
                                      std::size_t count) = 0;
    // Makes room for `bytes` of vertices (false when it cannot).
    virtual bool ensure_vertex_bytes(std::uint64_t bytes) = 0;
    // Copies `count` vertices to the start of the vertex buffer.
    virtual bool write_vertices(const UiVertex* vertices, std::uint64_t count) = 0;
};

}  // namespace drav_native

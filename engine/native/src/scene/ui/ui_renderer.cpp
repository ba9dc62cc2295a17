/*
 * Turns a frame's UI commands into one triangle list and one RGBA atlas, and hands both to an
 * uploader. syncUiRenderer validates the whole snapshot, returns early if nothing has changed, and
 * otherwise appends the screen commands, then the world panels, then uploads the atlas and the
 * vertices. Appending a command may add glyphs, images or corner masks to the atlas, which is why
 * the atlas goes up after all commands are built. Atlas space is handed out row by row and is not
 * given back, so cached entries stay valid for the renderer's life. Appending returns false for
 * malformed input, which ends the build; clipped or empty content and a full cache or vertex
 * buffer just draw less.
 */
#include "scene/ui/ui_renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "drav_core/numeric.h"
#include "image/image_files.h"
#include "renderer/render_bridge.h"
#include "scene/ui/ui_command_kind.h"
#include "scene/ui/ui_primitives.h"
#include "scene/ui/world_ui_panels.h"

namespace drav_native {

namespace {

namespace num = drav_core::numeric;

// The largest vertex count at which six more still fit: from 87,372 a quad fills the buffer
// exactly to 87,378. Callers compare with >, so equality is allowed.
constexpr std::uint64_t kVertexLimitForQuad = kUiVertexCapacity - 6;   // 87,372
// Room for a rounded image's fan of 64 triangles with three vertices each.
constexpr std::uint64_t kVertexLimitForFan = kUiVertexCapacity - 192;  // 87,186
// Must stay a power of two, because hashing and probing wrap with a bit mask. Being larger than
// the glyph cache it always keeps free slots, and the probe in requireGlyph relies on meeting one
// to end.
constexpr std::uint32_t kGlyphIndexSlots = 8192;                       // twice the cache
constexpr std::int32_t kGlyphScratch = 16384;
// Matches the limit of 512 lines in append_text; raise both together.
constexpr std::int32_t kLineScratch = 512;
constexpr float kAtlas = 2048.0f;
constexpr std::int32_t kRowPitch = kUiAtlasSize * 4;

using ui_command::kImage;
using ui_command::kImagePrewarm;
using ui_command::kLine;
using ui_command::kRectangle;
using ui_command::kText;
using ui_command::kTextPrewarm;

}  // namespace

// Holds the CPU side of the UI: the atlas pixels, the vertex list, the caches that say what lies
// where in the atlas, and the values of the last uploaded snapshot. The arrays are allocated once
// at creation and don't move, so pointers to cache entries stay good while more are added.
struct UiRenderer {
    // Not owned: it has to outlive the renderer, which calls it on later syncs.
    UiRendererUploader* uploader = nullptr;
    // Chooses between creating the whole texture and updating regions of it in uploadAtlas.
    bool atlas_created = false;
    // Vertices before this index belong to the screen; those after it belong to the world panels.
    std::uint64_t screen_vertex_count = 0;
    std::uint32_t world_panel_draw_count = 0;
    // Stays 0 while the frame carries no world panels, so changes in an empty batch don't cause a
    // rebuild.
    std::uint64_t last_world_generation = 0;
    UiWorldPanelDraw world_panel_draws[kUiWorldPanelDrawCapacity] = {};
    std::unique_ptr<std::uint8_t[]> atlas;
    std::unique_ptr<UiVertex[]> vertices;
    std::unique_ptr<UiGlyphCacheEntry[]> glyphs;
    std::unique_ptr<std::uint16_t[]> glyph_index;  // entry + 1 by key hash, 0 free
    std::unique_ptr<UiImageSlot[]> images;
    UiCornerMask masks[kUiMaskCapacity] = {};
    UiTextPrewarmEntry prewarm[kUiPrewarmCapacity] = {};
    // The ring slot that the next completed prewarm text overwrites.
    std::uint64_t prewarm_cursor = 0;
    // Shared by text drawing and prewarming. The next text overwrites it, so nothing may keep a
    // pointer into it across commands.
    std::unique_ptr<UiShapedGlyph[]> glyph_scratch;
    std::unique_ptr<UiTextLine[]> line_scratch;
    std::unique_ptr<std::uint8_t[]> glyph_bitmap;  // the largest bitmap: 2046 x 2046
    std::uint64_t vertex_count = 0;
    std::uint64_t glyph_count = 0;
    std::uint64_t image_count = 0;
    std::uint64_t mask_count = 0;
    // Where the next atlas region goes: its left edge, the top of the current row, and the height
    // of the tallest region in that row so far.
    std::int32_t cursor_x = 0;
    std::int32_t cursor_y = 0;
    std::int32_t row_height = 0;
    bool atlas_dirty = false;
    UiAtlasRegion dirty_regions[kUiDirtyRegionCapacity] = {};
    std::uint64_t dirty_region_count = 0;
    // Set when the region list was full as another region came in. The list is then incomplete and
    // the bounds are uploaded in its place.
    bool dirty_overflow = false;
    // Left, top, right and bottom, with right and bottom exclusive. The initial values are an
    // inverted, empty box.
    std::int32_t dirty_bounds[4] = {kUiAtlasSize, kUiAtlasSize, 0, 0};
    std::uint64_t last_ui_generation = 0;
    float last_scene_opacity = 0.0f;
    // False until a first build has been uploaded, and again after the thumbnail changes; while
    // false, the early return in syncUiRenderer is blocked.
    bool snapshot_valid = false;
    // True if the current build had to leave quads out; the sums in the telemetry keep growing
    // across builds.
    bool saturated = false;
    UiRendererTelemetry telemetry = {};
};

namespace {

void omit(UiRenderer* r, std::uint64_t quads, std::uint64_t vertices) {
    r->saturated = true;
    r->telemetry.omittedQuads += quads;
    r->telemetry.omittedVertices += vertices;
}

// Does not check the capacity: the caller must have compared vertex_count with one of the limits
// for the whole shape first. Clearing the vertex keeps values of an earlier build out of the
// fields not set here.
void put_vertex(UiRenderer* r, float x, float y, float u, float v, const float* color) {
    UiVertex& out = r->vertices[r->vertex_count++];
    out = {};
    out.position[0] = x;
    out.position[1] = y;
    out.uv[0] = u;
    out.uv[1] = v;
    std::memcpy(out.color, color, sizeof out.color);
}

bool finite(float v) {
    return std::isfinite(v);
}

// Mixes each key field in with a multiplication, which carries differences towards the high bits.
// The slot is therefore taken from the upper half of the product. Different keys can share a slot,
// so the lookup still compares all fields.
std::uint32_t glyph_hash(std::uint32_t glyph, std::uint16_t face, std::uint16_t pixel_size,
                         std::uint16_t weight, std::uint8_t italic) {
    std::uint64_t h = glyph;
    h = h * 0x9E3779B97F4A7C15ull + face;
    h = h * 0x9E3779B97F4A7C15ull + pixel_size;
    h = h * 0x9E3779B97F4A7C15ull + weight;
    h = h * 0x9E3779B97F4A7C15ull + italic;
    return static_cast<std::uint32_t>(h >> 32) & (kGlyphIndexSlots - 1);
}

bool range_inside(std::int32_t offset, std::int32_t length, std::int32_t total) {
    // Subtracts rather than adds, because offset + length could overflow for hostile or broken
    // values. The earlier tests guarantee that total - offset is not negative.
    return offset >= 0 && length >= 0 && offset <= total && length <= total - offset;
}

// The upper limits keep later conversions in range, such as weight to 16 bits and the font size to
// whole pixels. NaN fails the finite tests.
bool text_style_valid(const BridgeUiCommand& c) {
    return finite(c.font_size) && c.font_size > 0.0f && c.font_size <= 1024.0f &&
           finite(c.line_height) && c.line_height > 0.0f && c.line_height <= 4096.0f &&
           finite(c.letter_spacing) && std::fabs(c.letter_spacing) <= 1024.0f && c.weight >= 1 &&
           c.weight <= 1000 && c.italic <= 1 && c.alignment <= 2 && c.max_lines >= 1 &&
           c.overflow <= 2;
}

// The command rules of the synchronization, against a text view.
bool command_valid(const BridgeUiCommand& c, const BridgeView<char>& text) {
    // Relies on the kinds being consecutive from the rectangle to the image prewarm; a new kind
    // has to extend this range.
    if (c.kind < kRectangle || c.kind > kImagePrewarm) return false;
    // Checked for every kind, even those without text, so a rectangle or line must carry ranges
    // that fit too; zero offsets and lengths do.
    if (!range_inside(c.content_offset, c.content_length, text.count) ||
        !range_inside(c.family_offset, c.family_length, text.count))
        return false;
    const bool needs_text =
        c.kind == kText || c.kind == kImage || c.kind == kTextPrewarm || c.kind == kImagePrewarm;
    if (needs_text && text.items == nullptr) return false;
    if ((c.kind == kImage || c.kind == kImagePrewarm) && c.content_length <= 0) return false;
    if (c.kind == kImage) {
        // The part of the image to show, as left, top, right and bottom fractions. It must lie
        // within 0 to 1 and have a positive size, so the atlas coordinates made from it stay
        // within the image's own tile.
        const float* s = c.source_rect;
        if (!finite(s[0]) || !finite(s[1]) || !finite(s[2]) || !finite(s[3]) || s[0] < 0.0f ||
            s[1] < 0.0f || s[2] > 1.0f || s[3] > 1.0f || !(s[0] < s[2]) || !(s[1] < s[3]))
            return false;
    }
    // For a line first_value is the thickness. The negated comparison also turns NaN away.
    if (c.kind == kLine && (!(c.first_value > 0.0f) || c.first_value > 1024.0f)) return false;
    if (!finite(c.opacity) || !finite(c.first_value) || !finite(c.second_value)) return false;
    if ((c.kind == kText || c.kind == kTextPrewarm) && !text_style_valid(c)) return false;
    return true;
}

template <typename T>
bool view_counts_valid(const BridgeView<T>& view, std::uint32_t capacity) {
    // The order matters: once count is known to be at least 0 and at most required, required can't
    // be negative and its cast to unsigned keeps the value.
    return view.count >= 0 && view.count <= view.required &&
           static_cast<std::uint32_t>(view.required) <= capacity;
}

template <typename T>
bool view_valid(const BridgeView<T>& view) {
    // A null item pointer is accepted only together with a capacity of 0, and then the count must
    // be 0 as well.
    return view_counts_valid(view, view.capacity) && (view.capacity == 0 || view.items != nullptr);
}

bool opacity_valid(float opacity) {
    return finite(opacity) && opacity >= 0.0f && opacity <= 1.0f;
}

std::uint16_t pixel_size_of(float font_size) {
    float size = std::ceil(font_size);
    if (size < 1.0f) size = 1.0f;
    if (size > 65535.0f) size = 65535.0f;
    return static_cast<std::uint16_t>(num::f32_to_i32_saturating(size));
}

void paint(UiRenderer* r, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
           std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t col = 0; col < width; ++col) {
            std::uint8_t* p = r->atlas.get() + (y + row) * kRowPitch + (x + col) * 4;
            p[0] = red;
            p[1] = green;
            p[2] = blue;
            p[3] = alpha;
        }
}

// The path is a slice of the frame's text without a terminator, so lengths are compared first and
// then just that many bytes.
const UiImageSlot* find_image(const UiRenderer* r, const char* path, std::size_t length) {
    for (std::uint64_t i = 0; i < r->image_count; ++i) {
        const UiImageSlot& slot = r->images[i];
        if (std::strlen(slot.name) == length && std::memcmp(slot.name, path, length) == 0)
            return &slot;
    }
    return nullptr;
}

// Accepts a path relative to the assets directory, at most 255 bytes so that it fits a slot's name
// with its terminator. Refused are leading and trailing slashes, backslashes, control bytes, and
// empty, "." or ".." segments.
bool image_path_valid(const char* path, std::size_t length) {
    if (length == 0 || length > 255 || path[0] == '/' || path[length - 1] == '/') return false;
    // The loader adds this prefix itself, so a path that already has it would become
    // "assets/assets/...".
    if ((length == 6 && std::memcmp(path, "assets", 6) == 0) ||
        (length >= 7 && std::memcmp(path, "assets/", 7) == 0))
        return false;
    std::size_t segment = 0;
    // Runs one step past the last byte so that the final segment, which no slash ends, is tested
    // like the others. In "ui/../x" the second slash closes the segment ".." and the path is
    // refused.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length) {
            const auto byte = static_cast<unsigned char>(path[i]);
            if (byte < 32 || byte == 127 || byte == '\\') return false;
            if (byte != '/') continue;
        }
        const std::size_t size = i - segment;
        if (size == 0 || (size == 1 && path[segment] == '.') ||
            (size == 2 && path[segment] == '.' && path[segment + 1] == '.'))
            return false;
        segment = i + 1;
    }
    return true;
}

// The white block's middle, sampled by every untextured quad at all four of its corners. A quad
// whose texture coordinates spanned the block would read past it: a thin band's steep gradient
// widens the filter's footprint, and a pixel whose centre lies on a quad's edge (a rounded piece
// ending at a fractional pixel) is sampled at the block's very edge; either blends in the
// transparent texels around the block and leaves a faint line.
constexpr float kWhiteMiddle = 3.0f / 2048.0f;

bool append_plan_quads(UiRenderer* r, const UiRoundedPlan& plan, const BridgeUiCommand* command,
                       const float* color, const UiCornerMask* mask) {
    for (std::uint64_t i = 0; i < plan.quad_count; ++i) {
        const UiRoundedQuad& q = plan.quads[i];
        float u0 = kWhiteMiddle;
        float v0 = kWhiteMiddle;
        float u1 = kWhiteMiddle;
        float v1 = kWhiteMiddle;
        // Just the corner pieces read the mask; bands keep the white texel, and their coordinates
        // are the same at all four corners.
        if (q.is_corner != 0 && mask != nullptr) {
            // The coordinates run from the centre of the tile's first texel to the centre of its
            // last, so filtering doesn't reach the empty outer gutter. A tile at 100 with radius 8
            // spans 100.5 to 107.5, over 2048.
            u0 = (static_cast<float>(mask->atlas_x) + 0.5f) / kAtlas;
            u1 = (static_cast<float>(mask->atlas_x + mask->radius) - 0.5f) / kAtlas;
            v0 = (static_cast<float>(mask->atlas_y) + 0.5f) / kAtlas;
            v1 = (static_cast<float>(mask->atlas_y + mask->radius) - 0.5f) / kAtlas;
            // The tile holds the top-left corner. Swapping the horizontal ends mirrors it for the
            // right corners, and swapping the vertical ends does so for the bottom ones.
            if (q.corner == 1 || q.corner == 3) std::swap(u0, u1);
            if (q.corner == 2 || q.corner == 3) std::swap(v0, v1);
        }
        if (!uiRendererAppendClippedQuad(r, q.x, q.y, q.width, q.height, command, u0, v0, u1, v1,
                                         color))
            return false;
    }
    return true;
}

// The gutter texels on the tile's inner sides (the column right of it and the row under it)
// repeat its last column and row. The shape goes on straight past a corner piece's inner edges
// into its bands, and with a fractional radius those edges fall on pixel centres: a pixel there
// is sampled at the tile's last texel, and the filter then reads the gutter too. An empty gutter
// drew a faint line where the top and bottom corners of a half-height pill meet.
void continue_mask_inward(UiRenderer* r, std::int32_t tile_x, std::int32_t tile_y,
                          std::int32_t radius) {
    std::uint8_t* tile = r->atlas.get() + tile_y * kRowPitch + tile_x * 4;
    for (std::int32_t row = 0; row < radius; ++row) {
        std::uint8_t* line = tile + row * kRowPitch;
        std::memcpy(line + radius * 4, line + (radius - 1) * 4, 4);
    }
    // Runs after the columns and copies one texel more than the radius, so the gutter's own corner
    // texel is filled from the column just written.
    std::memcpy(tile + radius * kRowPitch, tile + (radius - 1) * kRowPitch,
                static_cast<std::size_t>(radius + 1) * 4);
}

// Finds or builds the mask for a whole-pixel radius and border pair. Rectangles of any size with
// the same pair share it. Null means no mask could be made, and append_rectangle then draws square
// corners.
const UiCornerMask* require_mask(UiRenderer* r, std::int32_t radius, std::int32_t border) {
    for (std::uint64_t i = 0; i < r->mask_count; ++i)
        if (r->masks[i].radius == radius && r->masks[i].border == border) {
            ++r->telemetry.maskHits;
            return &r->masks[i];
        }
    ++r->telemetry.maskMisses;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The tests run in order, so atlas space is taken only for a plausible request, and drawing
    // starts only once space is reserved. The two extra texels give a gutter on every side: radius
    // 8 reserves 10 by 10, with the tile one texel in.
    if (r->mask_count >= kUiMaskCapacity || radius < 1 || radius > 65533 || border < 0 ||
        border > radius || !uiRendererReserveAtlasRegion(r, radius + 2, radius + 2, &x, &y) ||
        !uiRoundedRasterizeTopLeftCorner(r->atlas.get() + (y + 1) * kRowPitch + (x + 1) * 4,
                                         kRowPitch, radius, border)) {
        ++r->telemetry.maskRejected;
        return nullptr;
    }
    UiCornerMask& mask = r->masks[r->mask_count++];
    mask = {static_cast<std::uint16_t>(radius), static_cast<std::uint16_t>(border),
            static_cast<std::uint16_t>(x + 1), static_cast<std::uint16_t>(y + 1)};
    continue_mask_inward(r, x + 1, y + 1, radius);
    // One texel wider and taller than the tile, because the filled right and bottom gutters have
    // to reach the texture too. The left and top gutters keep the atlas's initial transparent
    // texels.
    uiRendererMarkAtlasDirty(r, x + 1, y + 1, radius + 1, radius + 1);
    return &mask;
}

bool append_rectangle(UiRenderer* r, const BridgeUiCommand* c, float scene_opacity) {
    float color[4];
    uiRendererUnpackColor(c->color, c->opacity * scene_opacity, color);
    const auto x = static_cast<float>(c->x);
    const auto y = static_cast<float>(c->y);
    const auto w = static_cast<float>(c->width);
    const auto h = static_cast<float>(c->height);
    UiRoundedPlan plan{};
    // first_value is the corner radius and second_value the border width; a width of 0 fills the
    // shape.
    if (!uiRoundedPrimitivePlan(x, y, w, h, c->first_value, c->second_value, &plan)) return false;
    // Without corner pieces no mask is needed, so none is looked up and no atlas space is spent.
    if (plan.has_corners == 0) return append_plan_quads(r, plan, c, color, nullptr);
    const UiCornerMask* mask = require_mask(r, plan.radius_pixels, plan.border_pixels);
    if (mask != nullptr) return append_plan_quads(r, plan, c, color, mask);
    // No mask could be had. The rectangle is planned again with radius 0 and the same border, so
    // it still shows, but with square corners.
    UiRoundedPlan square{};
    if (!uiRoundedPrimitivePlan(x, y, w, h, 0.0f, c->second_value, &square)) return false;
    return append_plan_quads(r, square, c, color, nullptr);
}

bool append_line(UiRenderer* r, const BridgeUiCommand* c, float scene_opacity) {
    UiLinePlan plan{};
    // For a line, x and y are the start point while width and height hold the end point, not a
    // size. A line outside its clip or without length yields no plan and counts as drawn.
    if (!uiLinePrimitivePlan(static_cast<float>(c->x), static_cast<float>(c->y),
                             static_cast<float>(c->width), static_cast<float>(c->height),
                             c->first_value, static_cast<float>(c->clip_x),
                             static_cast<float>(c->clip_y), static_cast<float>(c->clip_width),
                             static_cast<float>(c->clip_height), &plan))
        return true;
    if (r->vertex_count > kVertexLimitForQuad) {
        omit(r, 1, 6);
        return true;
    }
    float color[4];
    uiRendererUnpackColor(c->color, c->opacity * scene_opacity, color);
    // Two triangles from the plan's four corners, sharing the diagonal from 0 to 2. The plan is
    // already clipped, so the vertices go in directly.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (const int i : order)
        put_vertex(r, plan.x[i], plan.y[i], kWhiteMiddle, kWhiteMiddle, color);
    return true;
}

// Spacing goes between glyphs, not before the first: advances of 30, 30 and 30 with spacing 2 make
// 94.
float glyphs_width(const UiShapedGlyph* glyphs, std::int32_t count, float spacing) {
    float width = 0.0f;
    for (std::int32_t i = 0; i < count; ++i)
        width += (i == 0 ? 0.0f : spacing) + glyphs[i].x_advance;
    return width;
}

// Shortens the last line until an ellipsis fits behind it. If the ellipsis can't be shaped or the
// scratch has no room, the line stays as the layout cut it.
void add_end_ellipsis(UiRenderer* r, const BridgeUiCommand* c, UiTextLayout& layout,
                      std::int32_t& glyph_total) {
    UiShapedGlyph ellipsis[8];
    std::int32_t count = 0;
    float ascender = 0.0f;
    float descender = 0.0f;
    // The three bytes are the UTF-8 form of U+2026, shaped in the text's own style so that its
    // width matches.
    if (uiTextShapeUtf8("\xE2\x80\xA6", 3, c->font_size, static_cast<std::int32_t>(c->weight),
                        static_cast<std::int32_t>(c->italic), ellipsis, 8, &count, &ascender,
                        &descender) != 1 ||
        count < 1)
        return;
    const float spacing = c->letter_spacing;
    const float ellipsis_width = glyphs_width(ellipsis, count, spacing);
    // Only the last line may be changed this way: the ellipsis is written over the glyphs that
    // follow, and those of an earlier line would belong to the next one.
    UiTextLine& line = r->line_scratch[layout.line_count - 1];
    const std::int32_t g = line.first_glyph;
    std::int32_t n = line.glyph_count;
    float w = line.width;
    const auto limit = static_cast<float>(c->width);
    float total = n <= 0 ? w + ellipsis_width : w + spacing + ellipsis_width;
    // Drops glyphs from the end until the text, one spacing and the ellipsis fit. With three
    // advances of 30, spacing 2, an ellipsis of 12 and a limit of 100, the total is 94 + 2 + 12 =
    // 108; dropping one glyph leaves 62 + 2 + 12 = 76.
    while (n > 0 && total > limit) {
        w -= r->glyph_scratch[g + n - 1].x_advance;
        // With the last glyph gone no spacing is needed, and the ellipsis stands alone even if it
        // is itself wider than the limit.
        if (n == 1) {
            n = 0;
            total = w + ellipsis_width;
            break;
        }
        w -= spacing;
        n -= 1;
        total = spacing + w + ellipsis_width;
    }
    if (g + n > kGlyphScratch - count) return;
    std::memcpy(r->glyph_scratch.get() + g + n, ellipsis,
                static_cast<std::size_t>(count) * sizeof(UiShapedGlyph));
    line.width = total;
    line.glyph_count = n + count;
    glyph_total = g + n + count;
}

// Lays the text out, adds an ellipsis if it was cut and asked for one, then draws glyph by glyph
// from the cache. It returns false for a bad text range, a failed layout or a non-finite quad; a
// box too small for one line simply draws nothing.
bool append_text(UiRenderer* r, const ApplicationFrameHead* source, const BridgeUiCommand* c,
                 float scene_opacity) {
    if (source->ui_text.items == nullptr ||
        !range_inside(c->content_offset, c->content_length, source->ui_text.count))
        return false;
    if (c->width <= 0 || c->height <= 0 || !finite(c->line_height) || !(c->line_height > 0.0f))
        return true;
    // The half pixel lets text in whose lines exceed the integer height by a fraction: a height of
    // 39 with lines of 19.6 gives 39.5 / 19.6 and so 2 lines, where 39 / 19.6 would give 1.
    const float fit = std::floor((static_cast<float>(c->height) + 0.5f) / c->line_height);
    if (!finite(fit) || !(fit > 0.0f) || fit < 1.0f) return true;
    // The cap is the number of lines the scratch array holds; the command's own max_lines can
    // lower it further.
    std::int32_t line_limit = fit >= 2147483648.0f ? 512 : num::f32_to_i32_saturating(fit);
    if (line_limit > 512) line_limit = 512;
    if (c->max_lines > 0 && static_cast<std::uint32_t>(line_limit) > c->max_lines)
        line_limit = static_cast<std::int32_t>(c->max_lines);
    const char* text = source->ui_text.items + c->content_offset;
    const auto weight = static_cast<std::int32_t>(c->weight);
    const auto italic = static_cast<std::int32_t>(c->italic);
    UiTextLayout layout{};
    if (uiTextLayoutUtf8(text, c->content_length, c->font_size, c->line_height, weight, italic,
                         c->width, line_limit, c->letter_spacing, r->glyph_scratch.get(),
                         kGlyphScratch, r->line_scratch.get(), kLineScratch, &layout) != 1 ||
        layout.glyph_count > kGlyphScratch || layout.line_count < 1 ||
        layout.line_count > line_limit)
        return false;
    if (layout.capacity_cut != 0) ++r->telemetry.truncatedTextRuns;
    float color[4];
    uiRendererUnpackColor(c->color, c->opacity * scene_opacity, color);
    std::int32_t glyph_total = layout.glyph_count;
    // Overflow 0 leaves the cut text as it is. Overflow 2 asks for an ellipsis in the middle,
    // tried when the layout has one line; if that fails, and in the other cases, the ellipsis goes
    // at the end.
    if (layout.cut != 0 && c->overflow != 0) {
        bool end_ellipsis = true;
        if (c->overflow == 2 && layout.line_count == 1) {
            UiTextLine line{};
            if (uiTextMiddleEllipsizeUtf8(text, c->content_length, c->font_size, weight, italic,
                                          static_cast<float>(c->width), c->letter_spacing,
                                          r->glyph_scratch.get(), kGlyphScratch, &line) == 1) {
                // The middle form has rewritten the shared glyph scratch, so the line that
                // describes the new glyphs must replace the old one.
                r->line_scratch[0] = line;
                glyph_total = line.glyph_count;
                end_ellipsis = false;
            }
        }
        if (end_ellipsis) add_end_ellipsis(r, c, layout, glyph_total);
    }
    const std::uint16_t pixel_size = pixel_size_of(c->font_size);
    for (std::int32_t i = 0; i < layout.line_count; ++i) {
        const UiTextLine& line = r->line_scratch[i];
        if (line.glyph_count <= 0) continue;
        const float origin = uiTextAlignedLineOrigin(static_cast<float>(c->width), line.width,
                                                     static_cast<std::int32_t>(c->alignment));
        // Computed from the line number rather than summed up, so rounding errors don't grow down
        // the paragraph.
        const float baseline = static_cast<float>(c->y) + static_cast<float>(i) * c->line_height +
                               layout.first_baseline;
        float pen = origin;
        for (std::int32_t k = 0; k < line.glyph_count; ++k) {
            const UiShapedGlyph& glyph = r->glyph_scratch[line.first_glyph + k];
            const UiGlyphCacheEntry* entry = requireGlyph(
                r, glyph.glyph_index, glyph.face, pixel_size, static_cast<std::uint16_t>(c->weight),
                static_cast<std::uint8_t>(c->italic));
            // A blank glyph such as a space has no bitmap, and a rejected one has no entry. Both
            // are skipped here but still move the pen below, so the rest of the line keeps its
            // place.
            if (entry != nullptr && entry->width != 0 && entry->height != 0) {
                const float gx = static_cast<float>(c->x) + pen + glyph.x_offset +
                                 static_cast<float>(entry->left);
                // Offsets and the bitmap's top count upwards from the baseline while screen y
                // grows downwards, hence the subtraction.
                const float gy = baseline - glyph.y_offset - static_cast<float>(entry->top);
                if (!uiRendererAppendClippedQuad(r, gx, gy, entry->width, entry->height, c,
                                                 entry->atlas_x / kAtlas, entry->atlas_y / kAtlas,
                                                 (entry->atlas_x + entry->width) / kAtlas,
                                                 (entry->atlas_y + entry->height) / kAtlas, color))
                    return false;
            }
            // No spacing after the last glyph, in keeping with the widths computed by
            // glyphs_width.
            pen += glyph.x_advance + (k + 1 < line.glyph_count ? c->letter_spacing : 0.0f);
        }
    }
    (void)glyph_total;
    return true;
}

// Puts a text's glyphs into the atlas without drawing it, so that its first appearance needs no
// rasterizing. Glyphs that can't be cached don't make it fail; a bad range or failed shaping does.
bool prewarm_text(UiRenderer* r, const ApplicationFrameHead* source, const BridgeUiCommand* c) {
    if (source->ui_text.items == nullptr ||
        !range_inside(c->content_offset, c->content_length, source->ui_text.count))
        return false;
    const char* text = source->ui_text.items + c->content_offset;
    const auto length = static_cast<std::uint32_t>(c->content_length);
    // The ring remembers texts of 1 to 256 bytes. Longer ones still warm the cache but are shaped
    // again on each rebuild.
    const bool ringable = length >= 1 && length <= 256;
    // A match means that every glyph was cached earlier, and cached glyphs are not evicted, so
    // there is nothing left to do. Unused entries have length 0 and can't match.
    if (ringable)
        for (const UiTextPrewarmEntry& e : r->prewarm)
            if (e.length == length && e.font_size == c->font_size && e.weight == c->weight &&
                e.italic == c->italic && std::memcmp(e.text, text, length) == 0)
                return true;
    std::int32_t count = 0;
    float ascender = 0.0f;
    float descender = 0.0f;
    if (uiTextShapeUtf8(text, c->content_length, c->font_size, static_cast<std::int32_t>(c->weight),
                        static_cast<std::int32_t>(c->italic), r->glyph_scratch.get(), kGlyphScratch,
                        &count, &ascender, &descender) != 1 ||
        count > kGlyphScratch)
        return false;
    const std::uint16_t pixel_size = pixel_size_of(c->font_size);
    bool all = true;
    // Goes on after a failure so that the remaining glyphs are cached all the same.
    for (std::int32_t i = 0; i < count; ++i)
        if (requireGlyph(r, r->glyph_scratch[i].glyph_index, r->glyph_scratch[i].face, pixel_size,
                         static_cast<std::uint16_t>(c->weight),
                         static_cast<std::uint8_t>(c->italic)) == nullptr)
            all = false;
    // A text with a missing glyph is not remembered, so a later rebuild tries it again rather than
    // taking it for finished.
    if (!all || !ringable) return true;
    UiTextPrewarmEntry& entry = r->prewarm[r->prewarm_cursor];
    std::memcpy(entry.text, text, length);
    entry.length = length;
    entry.font_size = c->font_size;
    entry.weight = c->weight;
    entry.italic = c->italic;
    r->prewarm_cursor = (r->prewarm_cursor + 1) % kUiPrewarmCapacity;
    return true;
}

// The slot for a command's path: a hit, a fresh load, or none (counted as rejected).
const UiImageSlot* lookup_image(UiRenderer* r, const char* path, std::size_t length) {
    if (const UiImageSlot* slot = find_image(r, path, length)) {
        ++r->telemetry.imageHits;
        return slot;
    }
    ++r->telemetry.imageMisses;
    const UiImageSlot* slot = createUiImage(r, path, length);
    // The failed path is not recorded either, so each rebuild that names it goes through
    // createUiImage again.
    if (slot == nullptr) ++r->telemetry.rejectedImages;
    return slot;
}

// The limit of 255 bytes matches image_path_valid. Text memory can differ between frame heads, so
// the range is tested against the source passed in.
bool image_content(const ApplicationFrameHead* source, const BridgeUiCommand* c) {
    return source->ui_text.items != nullptr && c->content_length >= 1 && c->content_length <= 255 &&
           range_inside(c->content_offset, c->content_length, source->ui_text.count);
}

bool append_image(UiRenderer* r, const ApplicationFrameHead* source, const BridgeUiCommand* c,
                  float scene_opacity) {
    if (!image_content(source, c)) return false;
    const UiImageSlot* slot = lookup_image(r, source->ui_text.items + c->content_offset,
                                           static_cast<std::size_t>(c->content_length));
    // An image that can't be loaded or placed is left out; returning true lets the rest of the
    // frame be built.
    if (slot == nullptr) return true;
    float color[4];
    uiRendererUnpackColor(c->color, c->opacity * scene_opacity, color);
    // Maps the source fractions into the slot's tile: a tile at 200 that is 100 wide, shown from
    // 0.25 to 0.75, gives 225 and 275 over 2048.
    const float u0 = (slot->atlas_x + c->source_rect[0] * slot->width) / kAtlas;
    const float v0 = (slot->atlas_y + c->source_rect[1] * slot->height) / kAtlas;
    const float u1 = (slot->atlas_x + c->source_rect[2] * slot->width) / kAtlas;
    const float v1 = (slot->atlas_y + c->source_rect[3] * slot->height) / kAtlas;
    const auto x = static_cast<float>(c->x);
    const auto y = static_cast<float>(c->y);
    const auto w = static_cast<float>(c->width);
    const auto h = static_cast<float>(c->height);
    // first_value is the corner radius. Without one the image is a single quad.
    if (!(c->first_value > 0.0f))
        return uiRendererAppendClippedQuad(r, x, y, w, h, c, u0, v0, u1, v1, color);
    // The fan is added whole or not at all, so space for its 192 vertices is tested before the
    // first is written.
    if (r->vertex_count > kVertexLimitForFan) {
        omit(r, 64, 192);
        return true;
    }
    // uiRoundedImageBoundaryPoint returns false for an empty size, which would end the whole
    // build, so empty images leave here as drawn.
    if (c->width <= 0 || c->height <= 0 || c->clip_width <= 0 || c->clip_height <= 0) return true;
    const float cx = x + w / 2.0f;
    const float cy = y + h / 2.0f;
    // Carries a point's position within the rectangle over to the same position within the atlas
    // tile, so the image is not distorted by the rounded outline.
    const auto uv_at = [&](float px, float py, float& u, float& v) {
        u = u0 + (px - x) / w * (u1 - u0);
        v = v0 + (py - y) / h * (v1 - v0);
    };
    float px[64];
    float py[64];
    for (std::int32_t i = 0; i < 64; ++i)
        if (!uiRoundedImageBoundaryPoint(x, y, w, h, c->first_value, i, &px[i], &py[i]))
            return false;
    const float cu = (u0 + u1) / 2.0f;
    const float cv = (v0 + v1) / 2.0f;
    // A fan around the centre: each triangle takes the centre, point i and the next one. The
    // modulo joins point 63 to point 0 and closes the shape.
    for (std::int32_t i = 0; i < 64; ++i) {
        const std::int32_t j = (i + 1) % 64;
        float u = 0.0f;
        float v = 0.0f;
        put_vertex(r, cx, cy, cu, cv, color);
        uv_at(px[i], py[i], u, v);
        put_vertex(r, px[i], py[i], u, v, color);
        uv_at(px[j], py[j], u, v);
        put_vertex(r, px[j], py[j], u, v, color);
    }
    return true;
}

bool prewarm_image(UiRenderer* r, const ApplicationFrameHead* source, const BridgeUiCommand* c) {
    if (!image_content(source, c)) return false;
    // The result is ignored on purpose: a failed load is already counted, and a prewarm has
    // nothing to draw.
    lookup_image(r, source->ui_text.items + c->content_offset,
                 static_cast<std::size_t>(c->content_length));
    return true;
}

void reject_snapshot() {
    std::fputs("[ui-renderer] rejected invalid render snapshot\n", stderr);
    std::fflush(stderr);
}

}  // namespace

// The colour is packed as red, green, blue and alpha from the high byte down. The scale affects
// alpha alone: 0xFF8000FF with 0.5 gives about 1, 0.5, 0 and 0.5.
void uiRendererUnpackColor(std::uint32_t color, float alpha_scale, float* out) {
    out[0] = static_cast<float>(color >> 24) / 255.0f;
    out[1] = static_cast<float>((color >> 16) & 255u) / 255.0f;
    out[2] = static_cast<float>((color >> 8) & 255u) / 255.0f;
    out[3] = static_cast<float>(color & 255u) / 255.0f * alpha_scale;
}

// Fills the atlas in rows from left to right, with one free texel after each region and between
// rows. A row grows to its tallest region. False means the atlas has no room for this size, and
// the outputs are then untouched.
bool uiRendererReserveAtlasRegion(UiRenderer* r, std::int32_t width, std::int32_t height,
                                  std::int32_t* out_x, std::int32_t* out_y) {
    if (r == nullptr || out_x == nullptr || out_y == nullptr || width < 1 || width > 2046 ||
        height < 1 || height > 2046)
        return false;
    // The row is full. The next starts below the tallest region: from y 7 with height 90 it starts
    // at 98. Space left at the end of the old row is not used again.
    if (r->cursor_x + width > 2046) {
        r->cursor_x = 1;
        r->cursor_y = r->cursor_y + r->row_height + 1;
        r->row_height = 0;
    }
    if (r->cursor_y + height > 2046) return false;
    *out_x = r->cursor_x;
    *out_y = r->cursor_y;
    r->cursor_x += width + 1;
    if (height > r->row_height) r->row_height = height;
    return true;
}

void uiRendererMarkAtlasDirty(UiRenderer* r, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height) {
    // Records the change twice, as a growing bounding box and as a list of regions, so that the
    // upload can fall back on the box when the list is full. Pixels written without a call to this
    // don't reach the texture.
    if (r == nullptr || width <= 0 || height <= 0) return;
    std::int32_t* b = r->dirty_bounds;
    // The first change since an upload sets the box; later ones widen it.
    if (!r->atlas_dirty) {
        b[0] = x;
        b[1] = y;
        b[2] = x + width;
        b[3] = y + height;
    } else {
        if (x < b[0]) b[0] = x;
        if (y < b[1]) b[1] = y;
        if (x + width > b[2]) b[2] = x + width;
        if (y + height > b[3]) b[3] = y + height;
    }
    r->atlas_dirty = true;
    // The box has been widened above before this return, because after an overflow it is the one
    // complete record of what changed.
    if (r->dirty_overflow) return;
    if (r->dirty_region_count >= kUiDirtyRegionCapacity) {
        r->dirty_overflow = true;
        return;
    }
    r->dirty_regions[r->dirty_region_count++] = {x, y, width, height};
}

// Brings the texture up to date with the CPU pixels. On failure the dirty state is kept, so the
// next attempt sends the same regions again.
bool uploadAtlas(UiRenderer* r) {
    if (r == nullptr) return false;
    if (!r->atlas_created) {
        // The first upload sends the whole atlas, whatever the regions say, and atlas_created is
        // set only if that worked.
        if (!r->uploader->create_atlas(r->atlas.get())) return false;
        r->atlas_created = true;
        r->telemetry.atlasUploadedBytes += kUiAtlasBytes;
    } else {
        if (!r->atlas_dirty) return true;
        const UiAtlasRegion bounds{r->dirty_bounds[0], r->dirty_bounds[1],
                                   r->dirty_bounds[2] - r->dirty_bounds[0],
                                   r->dirty_bounds[3] - r->dirty_bounds[1]};
        // Past the list's capacity a single upload of the bounding box stands in for the list; it
        // may include texels that haven't changed.
        const UiAtlasRegion* regions = r->dirty_overflow ? &bounds : r->dirty_regions;
        const std::size_t count = r->dirty_overflow ? 1 : r->dirty_region_count;
        if (bounds.width > 0 && bounds.height > 0 && count > 0) {
            if (!r->uploader->update_atlas_regions(r->atlas.get(), regions, count)) return false;
            // Four bytes per texel, so a 160 by 90 region adds 57,600.
            for (std::size_t i = 0; i < count; ++i)
                r->telemetry.atlasUploadedBytes += 4ull *
                                                   static_cast<std::uint64_t>(regions[i].width) *
                                                   static_cast<std::uint64_t>(regions[i].height);
            ++r->telemetry.atlasRegionUploads;
        }
    }
    ++r->telemetry.atlasUploads;
    r->atlas_dirty = false;
    r->dirty_region_count = 0;
    r->dirty_overflow = false;
    // Back to the inverted box, which covers nothing until the next change.
    r->dirty_bounds[0] = kUiAtlasSize;
    r->dirty_bounds[1] = kUiAtlasSize;
    r->dirty_bounds[2] = 0;
    r->dirty_bounds[3] = 0;
    return true;
}

// Returns null if text shaping isn't available, an allocation fails or the first upload fails;
// what was allocated until then is freed by the owning pointers. On success the caller owns the
// renderer and ends it with destroy_ui_compositor.
UiRenderer* create_ui_compositor(UiRendererUploader* uploader) {
    if (uploader == nullptr || uiTextIsAvailable() == 0) return nullptr;
    auto r = std::unique_ptr<UiRenderer>(new (std::nothrow) UiRenderer());
    if (r == nullptr) return nullptr;
    r->uploader = uploader;
    // Zeroed, so the gaps between tiles are transparent from the start.
    r->atlas.reset(new (std::nothrow) std::uint8_t[kUiAtlasBytes]());
    r->vertices.reset(new (std::nothrow) UiVertex[kUiVertexCapacity]());
    r->glyphs.reset(new (std::nothrow) UiGlyphCacheEntry[kUiGlyphCapacity]());
    // Must start zeroed, since 0 marks a free slot in the hash table.
    r->glyph_index.reset(new (std::nothrow) std::uint16_t[kGlyphIndexSlots]());
    r->images.reset(new (std::nothrow) UiImageSlot[kUiImageCapacity]());
    r->glyph_scratch.reset(new (std::nothrow) UiShapedGlyph[kGlyphScratch]());
    r->line_scratch.reset(new (std::nothrow) UiTextLine[kLineScratch]());
    r->glyph_bitmap.reset(new (std::nothrow) std::uint8_t[2046u * 2046u]());
    if (!r->atlas || !r->vertices || !r->glyphs || !r->glyph_index || !r->images ||
        !r->glyph_scratch || !r->line_scratch || !r->glyph_bitmap)
        return nullptr;

    // The white block covers texels 1 to 4 on both axes, so its middle lies at 3, the point
    // kWhiteMiddle names. Moving or resizing it means changing that constant too.
    paint(r.get(), 1, 1, 4, 4, 255, 255, 255, 255);
    r->cursor_x = 1;
    r->cursor_y = 7;
    r->row_height = 0;
    uiRendererMarkAtlasDirty(r.get(), 1, 1, 4, 4);

    // The thumbnail takes the first image slot and is placed by hand at the packing cursor. Its
    // name is then found like a loaded image's, so commands can show it without a file.
    UiImageSlot& thumbnail = r->images[r->image_count++];
    std::memcpy(thumbnail.name, kUiThumbnailName, sizeof kUiThumbnailName);
    thumbnail.atlas_x = 1;
    thumbnail.atlas_y = 7;
    thumbnail.width = 160;
    thumbnail.height = 90;
    // Steps past the hand-placed thumbnail as a reservation would: 1 + 160 + 1 = 162, in a row 90
    // high.
    r->cursor_x = 162;
    r->row_height = 90;
    // A plain colour stands in until uiRendererUpdateHostScreenshotThumbnail supplies pixels.
    paint(r.get(), 1, 7, 160, 90, 7, 19, 31, 255);
    uiRendererMarkAtlasDirty(r.get(), 1, 7, 160, 90);

    // A starting size for the vertex buffer; each rebuild asks again with the size it needs.
    if (!uploadAtlas(r.get()) || !uploader->ensure_vertex_bytes(524288)) return nullptr;
    r->telemetry.glyphCapacity = kUiGlyphCapacity;
    r->telemetry.maskCapacity = kUiMaskCapacity;
    r->telemetry.vertexCapacity = kUiVertexCapacity;
    r->telemetry.atlasBytes = kUiAtlasBytes;
    std::printf(
        "[ui-renderer] ordered compositor glyphCapacity=%d vertexCapacity=%zu atlas=%dx%d\n", 4096,
        static_cast<std::size_t>(kUiVertexCapacity), 2048, 2048);
    std::fflush(stdout);
    return r.release();
}

void destroy_ui_compositor(UiRenderer* renderer) {
    delete renderer;
}

// Returns the cached glyph, or rasterizes it, packs it into the atlas and adds it. Null means it
// can't be had; the failure is not stored, so the next request tries again.
const UiGlyphCacheEntry* requireGlyph(UiRenderer* r, std::uint32_t glyph_index, std::uint16_t face,
                                      std::uint16_t pixel_size, std::uint16_t weight,
                                      std::uint8_t italic) {
    std::uint32_t slot = glyph_hash(glyph_index, face, pixel_size, weight, italic);
    // Linear probing: walks from the hashed slot to the matching entry or to the first free slot,
    // which is also where a new entry goes. Entries are not removed, so no gap can cut a chain
    // short.
    while (r->glyph_index[slot] != 0) {
        const UiGlyphCacheEntry& e = r->glyphs[r->glyph_index[slot] - 1];
        if (e.glyph_index == glyph_index && e.face == face && e.pixel_size == pixel_size &&
            e.weight == weight && e.italic == italic) {
            ++r->telemetry.glyphHits;
            return &e;
        }
        slot = (slot + 1) & (kGlyphIndexSlots - 1);
    }
    ++r->telemetry.glyphMisses;
    const auto reject = [r]() -> const UiGlyphCacheEntry* {
        ++r->telemetry.rejectedGlyphs;
        return nullptr;
    };
    if (r->glyph_count >= kUiGlyphCapacity) return reject();
    UiGlyphBitmap bitmap{};
    const float size = static_cast<float>(pixel_size);
    // The first call passes no buffer and just asks for the measurements. They are tested before
    // the second call fills the bitmap, so it can't outgrow the 2046 by 2046 buffer.
    if (uiTextRasterizeGlyph(glyph_index, face, size, weight, italic, nullptr, 0, &bitmap) == 0 ||
        bitmap.byte_size < 0 || bitmap.width < 0 || bitmap.width > 2046 || bitmap.rows < 0 ||
        bitmap.rows > 2046)
        return reject();
    if (bitmap.byte_size > 0 &&
        uiTextRasterizeGlyph(glyph_index, face, size, weight, italic, r->glyph_bitmap.get(),
                             2046 * 2046, &bitmap) != 1)
        return reject();
    std::int32_t x = 0;
    std::int32_t y = 0;
    // A blank glyph takes no atlas space but is still cached, with a zero size, so it is found at
    // once next time.
    if (bitmap.width >= 1 && bitmap.rows >= 1 &&
        !uiRendererReserveAtlasRegion(r, bitmap.width, bitmap.rows, &x, &y))
        return reject();
    UiGlyphCacheEntry& entry = r->glyphs[r->glyph_count];
    entry = {glyph_index,
             face,
             pixel_size,
             weight,
             italic,
             static_cast<std::int16_t>(bitmap.left),
             static_cast<std::int16_t>(bitmap.top),
             static_cast<std::uint16_t>(x),
             static_cast<std::uint16_t>(y),
             static_cast<std::uint16_t>(bitmap.width),
             static_cast<std::uint16_t>(bitmap.rows)};
    // The slot found by the probe is still free, as nothing has been inserted since. The number is
    // stored one higher so that entry 0 differs from a free slot.
    r->glyph_index[slot] = static_cast<std::uint16_t>(r->glyph_count + 1);
    ++r->glyph_count;
    for (std::int32_t row = 0; row < bitmap.rows; ++row)
        for (std::int32_t col = 0; col < bitmap.width; ++col) {
            std::uint8_t* p = r->atlas.get() + (y + row) * kRowPitch + (x + col) * 4;
            // White with the coverage as alpha, so the vertex colour alone gives the text its
            // colour and one bitmap serves them all.
            p[0] = 255;
            p[1] = 255;
            p[2] = 255;
            p[3] = r->glyph_bitmap[static_cast<std::size_t>(row * bitmap.width + col)];
        }
    if (bitmap.byte_size > 0) uiRendererMarkAtlasDirty(r, x, y, bitmap.width, bitmap.rows);
    return &entry;
}

// Loads a file below the assets directory, copies it into the atlas and gives it the next slot.
// Null covers a full table, a refused path, a failed load, a side over 512 pixels and a full
// atlas; no slot is used up in those cases.
const UiImageSlot* createUiImage(UiRenderer* r, const char* path, std::size_t length) {
    if (r == nullptr || path == nullptr || r->image_count >= kUiImageCapacity ||
        !image_path_valid(path, length))
        return nullptr;
    // Seven bytes for the prefix, up to 255 for the path and one for the terminator.
    char full[7 + 256];
    std::memcpy(full, "assets/", 7);
    std::memcpy(full + 7, path, length);
    full[7 + length] = '\0';
    int width = 0;
    int height = 0;
    // The loaded pixels are this function's to free, on the failure paths as well as after the
    // copy.
    std::uint8_t* pixels = load_image_rgba_by_path(full, &width, &height);
    if (pixels == nullptr || width < 1 || width > 512 || height < 1 || height > 512) {
        free_loaded_image(pixels);
        return nullptr;
    }
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (!uiRendererReserveAtlasRegion(r, width, height, &x, &y)) {
        free_loaded_image(pixels);
        return nullptr;
    }
    for (int row = 0; row < height; ++row)
        std::memcpy(r->atlas.get() + (y + row) * kRowPitch + x * 4, pixels + row * width * 4,
                    static_cast<std::size_t>(width) * 4);
    free_loaded_image(pixels);
    // The slot is taken only now that the pixels are in place, so find_image can't return a
    // half-filled one.
    UiImageSlot& slot = r->images[r->image_count++];
    std::memcpy(slot.name, path, length);
    slot.name[length] = '\0';
    slot.atlas_x = static_cast<std::uint16_t>(x);
    slot.atlas_y = static_cast<std::uint16_t>(y);
    slot.width = static_cast<std::uint16_t>(width);
    slot.height = static_cast<std::uint16_t>(height);
    uiRendererMarkAtlasDirty(r, x, y, width, height);
    return &slot;
}

// Cuts a quad to the command's clip rectangle and adds it as two triangles. False means a
// non-finite argument; an empty or hidden quad, or one that no longer fits the buffer, returns
// true.
bool uiRendererAppendClippedQuad(UiRenderer* r, float x, float y, float width, float height,
                                 const BridgeUiCommand* command, float u0, float v0, float u1,
                                 float v1, const float* color) {
    if (!finite(x) || !finite(y) || !finite(width) || !finite(height) || !finite(u0) ||
        !finite(v0) || !finite(u1) || !finite(v1))
        return false;
    if (!(width > 0.0f) || !(height > 0.0f) || command->clip_width <= 0 ||
        command->clip_height <= 0)
        return true;
    const auto cx = static_cast<float>(command->clip_x);
    const auto cy = static_cast<float>(command->clip_y);
    const float x0 = std::fmax(cx, x);
    const float x1 = std::fmin(cx + static_cast<float>(command->clip_width), x + width);
    const float y0 = std::fmax(cy, y);
    const float y1 = std::fmin(cy + static_cast<float>(command->clip_height), y + height);
    if (x0 >= x1 || y0 >= y1) return true;
    // Tested after clipping, so quads that would not have been visible are not counted as omitted.
    if (r->vertex_count > kVertexLimitForQuad) {
        omit(r, 1, 6);
        return true;
    }
    // Moves the texture coordinates by the share that was cut off: a quad from 0 to 100 clipped at
    // 25 starts a quarter of the way from u0 to u1. This also holds for mirrored corners, where u0
    // is greater than u1.
    const float s0 = u0 + (x0 - x) / width * (u1 - u0);
    const float s1 = u0 + (x1 - x) / width * (u1 - u0);
    const float t0 = v0 + (y0 - y) / height * (v1 - v0);
    const float t1 = v0 + (y1 - y) / height * (v1 - v0);
    put_vertex(r, x0, y0, s0, t0, color);
    put_vertex(r, x1, y0, s1, t0, color);
    put_vertex(r, x1, y1, s1, t1, color);
    put_vertex(r, x0, y0, s0, t0, color);
    put_vertex(r, x1, y1, s1, t1, color);
    put_vertex(r, x0, y1, s0, t1, color);
    return true;
}

// Commands are drawn in the order they are appended, so later ones lie on top. The source supplies
// the text that offsets refer to and the scene opacity; for a world panel it is the batch's own
// head.
bool uiRendererAppendCommand(UiRenderer* r, const ApplicationFrameHead* source,
                             const BridgeUiCommand* c) {
    if (r == nullptr || source == nullptr || c == nullptr) return false;
    switch (c->kind) {
        case kRectangle:
            return append_rectangle(r, c, source->scene_opacity);
        case kText:
            return append_text(r, source, c, source->scene_opacity);
        case kImage:
            return append_image(r, source, c, source->scene_opacity);
        case kLine:
            return append_line(r, c, source->scene_opacity);
        case kTextPrewarm:
            return prewarm_text(r, source, c);
        case kImagePrewarm:
            return prewarm_image(r, source, c);
        default:
            return false;
    }
}

// Tests a batch of world panels as a whole before anything is drawn. A null batch is valid and
// means that there are no panels.
bool worldUiBatchValid(const HostWorldUiFrame* frame) {
    if (frame == nullptr) return true;
    if (frame->panel_count > kWorldUiPanelCapacity) return false;
    const ApplicationFrameHead& head = frame->head;
    // The head's views must point at the frame's own arrays, since panel commands are read from
    // the frame while their text is read through the head. The generations must agree so that both
    // describe the same state.
    if (head.ui_commands.items != frame->commands ||
        head.ui_commands.capacity != kWorldUiCommandCapacity || head.ui_text.items != frame->text ||
        head.ui_text.capacity != kWorldUiTextBytes || head.generation != frame->generation ||
        head.ui_generation != frame->generation)
        return false;
    if (!opacity_valid(head.scene_opacity)) return false;
    if (!view_counts_valid(head.ui_commands, kWorldUiCommandCapacity) ||
        !view_counts_valid(head.ui_text, kWorldUiTextBytes))
        return false;
    const auto command_count = static_cast<std::uint32_t>(head.ui_commands.count);
    for (std::uint32_t i = 0; i < command_count; ++i)
        if (!command_valid(frame->commands[i], head.ui_text)) return false;
    // The panels must divide the commands among themselves in order, with no gap or overlap: if
    // the first has 3 commands, the second must start at 3. Comparing with what is left avoids an
    // overflow in the sum.
    std::uint32_t claimed = 0;
    for (std::uint32_t p = 0; p < frame->panel_count; ++p) {
        const drav_entry_abi::RawWorldUiPanelV1& panel = frame->panels[p];
        if (!worldUiPanelValid(&panel) || panel.first_command != claimed ||
            panel.command_count > command_count - claimed)
            return false;
        for (std::uint32_t q = 0; q < p; ++q)
            if (frame->panels[q].id == panel.id) return false;
        for (std::uint32_t i = claimed; i < claimed + panel.command_count; ++i) {
            const BridgeUiCommand& c = frame->commands[i];
            // Image commands are not accepted in world panels.
            if (c.kind != kRectangle && c.kind != kText && c.kind != kLine &&
                c.kind != kTextPrewarm)
                return false;
            // A panel's clip rectangles must lie within its pixel area. The sums are made in 64
            // bits so that large values can't wrap round and pass.
            if (c.clip_x < 0 || c.clip_y < 0 || c.clip_width < 0 || c.clip_height < 0 ||
                static_cast<std::int64_t>(c.clip_x) + c.clip_width > panel.pixel_width ||
                static_cast<std::int64_t>(c.clip_y) + c.clip_height > panel.pixel_height)
                return false;
        }
        claimed += panel.command_count;
    }
    // Commands left over after the last panel belong to none and make the batch invalid.
    return claimed == command_count;
}

// Appends the panels behind the screen vertices and records a vertex range, model matrix, centre
// and normal for each. It needs vertex_count to be at the end of the screen part when called.
bool uiRendererAppendWorldPanels(UiRenderer* r, const HostWorldUiFrame* frame) {
    r->world_panel_draw_count = 0;
    if (frame == nullptr) return true;
    // syncUiRenderer has tested the batch already; the test here covers direct calls.
    if (!worldUiBatchValid(frame)) return false;
    for (std::uint32_t p = 0; p < frame->panel_count; ++p) {
        const drav_entry_abi::RawWorldUiPanelV1& panel = frame->panels[p];
        UiWorldPanelDraw& draw = r->world_panel_draws[r->world_panel_draw_count];
        draw.first_vertex = static_cast<std::uint32_t>(r->vertex_count);
        if (!worldUiPanelModel(&panel, draw.model)) return false;
        for (std::uint32_t i = 0; i < panel.command_count; ++i)
            if (!uiRendererAppendCommand(r, &frame->head,
                                         &frame->commands[panel.first_command + i]))
                return false;
        // The difference also fits when quads were omitted for lack of space, and a panel that
        // drew nothing gets 0.
        draw.vertex_count = static_cast<std::uint32_t>(r->vertex_count) - draw.first_vertex;
        for (int k = 0; k < 3; ++k) {
            draw.centre[k] = panel.center[k];
            // The normal is taken from elements 8 to 10 of the model matrix, so it must be read
            // after worldUiPanelModel has filled it.
            draw.normal[k] = draw.model[8 + k];
        }
        // Counted only once complete, so a panel that fails halfway is not among the draws.
        ++r->world_panel_draw_count;
    }
    return true;
}

bool syncUiRenderer(UiRenderer* r, const ApplicationFrameHead* bridge) {
    // Validation.
    bool valid = r != nullptr && bridge != nullptr && opacity_valid(bridge->scene_opacity) &&
                 view_valid(bridge->ui_commands) && view_valid(bridge->ui_text);
    // All commands are tested before the renderer is touched, so an invalid snapshot leaves the
    // last built vertices in place.
    if (valid)
        for (std::int32_t i = 0; i < bridge->ui_commands.count && valid; ++i)
            valid = command_valid(bridge->ui_commands.items[i], bridge->ui_text);
    std::uint64_t world_generation = 0;
    if (valid && bridge->world_ui != nullptr) {
        valid = worldUiBatchValid(bridge->world_ui);
        // The batch must belong to this frame, but that is required only if it has panels. An
        // empty one keeps world_generation at 0, as if there were none.
        if (valid && bridge->world_ui->panel_count > 0) {
            valid = bridge->world_ui->generation == bridge->generation;
            world_generation = bridge->generation;
        }
    }
    if (!valid) {
        reject_snapshot();
        return false;
    }

    // Nothing that goes into the vertices has changed, so the uploaded ones still serve. The
    // opacity is compared because it is multiplied into the vertex colours, which means a fade
    // rebuilds on every change.
    if (world_generation == r->last_world_generation &&
        bridge->ui_generation == r->last_ui_generation && r->snapshot_valid &&
        bridge->scene_opacity == r->last_scene_opacity) {
        ++r->telemetry.skipped;
        return true;
    }

    r->saturated = false;
    r->vertex_count = 0;
    for (std::int32_t i = 0; i < bridge->ui_commands.count; ++i) {
        const BridgeUiCommand& c = bridge->ui_commands.items[i];
        // One refused command ends the build. The generation isn't recorded, so the same snapshot
        // is built anew on the next call; glyphs and images cached so far remain.
        if (!uiRendererAppendCommand(r, bridge, &c)) {
            std::fprintf(stderr,
                         "[ui-renderer] command-rejected index=%d kind=%d bounds=%d,%d,%dx%d "
                         "clip=%d,%d,%dx%d vertices=%zu/%zu\n",
                         i, static_cast<int>(c.kind), c.x, c.y, c.width, c.height, c.clip_x,
                         c.clip_y, c.clip_width, c.clip_height,
                         static_cast<std::size_t>(r->vertex_count),
                         static_cast<std::size_t>(kUiVertexCapacity));
            std::fflush(stderr);
            return false;
        }
    }
    // Taken before the world panels are appended, as it marks where the screen's part ends.
    r->screen_vertex_count = r->vertex_count;
    if (!uiRendererAppendWorldPanels(r, bridge->world_ui)) return false;
    if (!uploadAtlas(r)) return false;
    const std::uint64_t bytes = r->vertex_count * sizeof(UiVertex);
    if (!r->uploader->ensure_vertex_bytes(bytes)) return false;
    // An empty frame is valid and has nothing to write.
    if (bytes != 0 && !r->uploader->write_vertices(r->vertices.get(), r->vertex_count))
        return false;

    // Recorded only after both uploads have succeeded. Setting these earlier would make the next
    // call skip a snapshot that never reached the uploader.
    r->last_world_generation = world_generation;
    r->last_ui_generation = bridge->ui_generation;
    r->last_scene_opacity = bridge->scene_opacity;
    r->snapshot_valid = true;
    ++r->telemetry.rebuilds;
    // These show the present fill levels, while rebuilds, hits and misses add up over the
    // renderer's life.
    r->telemetry.glyphs = r->glyph_count;
    r->telemetry.vertices = r->vertex_count;
    r->telemetry.images = r->image_count;
    r->telemetry.masks = r->mask_count;
    if (r->saturated) {
        ++r->telemetry.saturatedFrames;
        std::fprintf(
            stderr, "[ui-renderer] vertex capacity saturated vertices=%zu/%zu omittedQuads=%llu\n",
            static_cast<std::size_t>(r->vertex_count), static_cast<std::size_t>(kUiVertexCapacity),
            static_cast<unsigned long long>(r->telemetry.omittedQuads));
        std::fflush(stderr);
    }
    return true;
}

void print_ui_renderer_final_lines(const UiRendererTelemetry& t) {
    using ull = unsigned long long;
    std::printf(
        "[ui-renderer-final] rebuilds=%llu skipped=%llu glyphs=%zu glyphCapacity=%zu "
        "vertices=%zu vertexCapacity=%zu saturatedFrames=%llu omittedQuads=%llu "
        "omittedVertices=%llu rejectedGlyphs=%llu truncatedTextRuns=%llu "
        "rejectedImages=%llu\n",
        static_cast<ull>(t.rebuilds), static_cast<ull>(t.skipped),
        static_cast<std::size_t>(t.glyphs), static_cast<std::size_t>(t.glyphCapacity),
        static_cast<std::size_t>(t.vertices), static_cast<std::size_t>(t.vertexCapacity),
        static_cast<ull>(t.saturatedFrames), static_cast<ull>(t.omittedQuads),
        static_cast<ull>(t.omittedVertices), static_cast<ull>(t.rejectedGlyphs),
        static_cast<ull>(t.truncatedTextRuns), static_cast<ull>(t.rejectedImages));
    std::printf(
        "[ui-rounded-final] masks=%zu maskCapacity=%zu hits=%llu misses=%llu "
        "rejected=%llu\n",
        static_cast<std::size_t>(t.masks), static_cast<std::size_t>(t.maskCapacity),
        static_cast<ull>(t.maskHits), static_cast<ull>(t.maskMisses),
        static_cast<ull>(t.maskRejected));
    std::fflush(stdout);
}

// Copies the figures out, so the caller's copy doesn't change with later syncs. A null renderer
// gives zeros.
UiRendererTelemetry* getUiRendererTelemetry(UiRendererTelemetry* out, const UiRenderer* r) {
    if (out == nullptr) return nullptr;
    *out = r != nullptr ? r->telemetry : UiRendererTelemetry{};
    return out;
}

// Replaces the thumbnail's pixels in the CPU atlas and leaves the upload to the next sync. The
// input must be exactly 160 by 90 RGBA pixels in tightly packed rows.
bool uiRendererUpdateHostScreenshotThumbnail(UiRenderer* r, const std::uint8_t* pixels,
                                             std::uint64_t byte_count) {
    if (r == nullptr || pixels == nullptr || byte_count != kUiThumbnailBytes) return false;
    const UiImageSlot* slot = find_image(r, kUiThumbnailName, sizeof kUiThumbnailName - 1);
    if (slot == nullptr || slot->width != 160 || slot->height != 90) return false;
    // A row is 160 pixels of 4 bytes, so 640 bytes, while the atlas row is longer; hence one copy
    // per row.
    for (int row = 0; row < 90; ++row)
        std::memcpy(r->atlas.get() + (slot->atlas_y + row) * kRowPitch + slot->atlas_x * 4,
                    pixels + row * 640, 640);
    uiRendererMarkAtlasDirty(r, slot->atlas_x, slot->atlas_y, 160, 90);
    // Without this a sync with an unchanged generation would return early and never get to
    // uploadAtlas.
    r->snapshot_valid = false;
    return true;
}

// The renderer's own storage, rewritten by the next rebuild; just the first
// ui_renderer_vertex_count entries belong to the current build.
const UiVertex* ui_renderer_vertices(const UiRenderer* r) {
    return r->vertices.get();
}
std::uint64_t ui_renderer_vertex_count(const UiRenderer* r) {
    return r->vertex_count;
}
std::uint64_t ui_renderer_screen_vertex_count(const UiRenderer* r) {
    return r->screen_vertex_count;
}
const std::uint8_t* ui_renderer_atlas_pixels(const UiRenderer* r) {
    return r->atlas.get();
}
std::uint32_t ui_renderer_world_panel_draw_count(const UiRenderer* r) {
    return r->world_panel_draw_count;
}
const UiWorldPanelDraw* ui_renderer_world_panel_draws(const UiRenderer* r) {
    return r->world_panel_draws;
}

// Copies the counts and panel draws, so the list doesn't refer to the renderer's storage. A null
// renderer gives an empty list.
UiDrawList ui_renderer_draw_list(const UiRenderer* r) {
    UiDrawList list{};
    if (r == nullptr) return list;
    list.vertex_count = r->vertex_count;
    list.screen_vertex_count = r->screen_vertex_count;
    list.world_panel_count = r->world_panel_draw_count;
    for (std::uint32_t i = 0; i < r->world_panel_draw_count; ++i)
        list.world_panels[i] = r->world_panel_draws[i];
    return list;
}

void ui_renderer_packing_cursor(const UiRenderer* r, std::int32_t* x, std::int32_t* y,
                                std::int32_t* row_height) {
    *x = r->cursor_x;
    *y = r->cursor_y;
    *row_height = r->row_height;
}
// If overflow is set, the returned count is the full list's and misses later changes; the bounds,
// four values in the order left, top, right and bottom, still cover them.
std::uint64_t ui_renderer_dirty_region_count(const UiRenderer* r, bool* overflow,
                                             std::int32_t* bounds) {
    *overflow = r->dirty_overflow;
    std::memcpy(bounds, r->dirty_bounds, sizeof r->dirty_bounds);
    return r->dirty_region_count;
}

}  // namespace drav_native

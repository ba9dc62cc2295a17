/*
 * Draws a small performance panel by appending rectangle and text commands to a frame's UI lists.
 * Timings are formatted into stored lines, and a text revision rises when a visible character
 * changes. Appending first folds that revision, the visibility and the sizes into the frame's UI
 * generation, then lays the panel out in the top right corner at a scale taken from window and
 * canvas. Command and text space are checked before anything is written, and the new commands are
 * counted only once all of them are complete.
 */
#include "debug_overlay.h"

#include "renderer/render_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace drav_native {

namespace {

constexpr const char* kInitialLines[kOverlayLineCount] = {"-- FPS", "UPDATE    -- ms",
                                                          "PHYSICS   -- ms", "RENDER    -- ms"};
// The middle dot takes two bytes in UTF-8, so the title is 19 bytes long without its terminator.
constexpr const char kPanelTitle[] = "PERFORMANCE  \xC2\xB7  F7";

}  // namespace

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int32_t ui_round(double value) {
    return static_cast<std::int32_t>(std::round(value));
}

// The result lies between 1 and 2. It is the larger of the window size relative to 1920 x 1080 and
// the canvas pixels per window unit. A 1280 x 720 window with a 2560 x 1440 canvas has 0.67 and 2,
// giving 2; with a 1280 x 720 canvas it gets 1.
double host_ui_scale(std::int32_t canvas_width, std::int32_t canvas_height,
                     std::int32_t window_width, std::int32_t window_height) {
    if (window_width < 1 || window_height < 1) return 1.0;
    const double relative = std::min(window_height / 1080.0, window_width / 1920.0);
    const double ratio = std::max(std::min(static_cast<double>(canvas_height) / window_height,
                                           static_cast<double>(canvas_width) / window_width),
                                  1.0);
    return std::min(std::max(relative, ratio), 2.0);
}

// Replaces the frame's generation with a counter of its own that rises when the incoming
// generation or another input differs from the last call. The frame must already carry the
// generation of the UI beneath, and one call per frame is expected, since a second would take its
// own output as input.
void chain_ui_revision(std::uint64_t* revision, UiRevisionInputs* last, ApplicationFrame* frame,
                       std::uint64_t content_revision, bool visible, std::int32_t canvas_width,
                       std::int32_t canvas_height, std::int32_t window_width,
                       std::int32_t window_height) {
    const std::uint64_t generation = frame->head.ui_generation;
    // The initialized flag makes the first call count as a change even if all inputs equal the
    // zeroed defaults.
    if (!last->initialized || last->ui_generation != generation ||
        last->content_revision != content_revision || last->visible != visible ||
        last->canvas_width != canvas_width || last->canvas_height != canvas_height ||
        last->window_width != window_width || last->window_height != window_height) {
        *last = {generation,    content_revision, visible,       canvas_width,
                 canvas_height, window_width,     window_height, true};
        ++*revision;
    }
    frame->head.ui_generation = *revision;
}

void write_rectangle(BridgeUiCommand* c, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, std::int32_t canvas_width, std::int32_t canvas_height,
                     std::uint32_t color, float opacity, float radius, float border) {
    *c = BridgeUiCommand{};
    c->kind = 1;
    c->x = x;
    c->y = y;
    c->width = width;
    c->height = height;
    c->clip_width = canvas_width;
    c->clip_height = canvas_height;
    c->color = color;
    c->opacity = opacity;
    c->first_value = radius;
    c->second_value = border;
}

// Fills three consecutive commands: the body with no border, the same rectangle with a border, and
// an accent strip along the top. The strip is inset by the radius at both ends to stay clear of
// the rounded corners, so width 252 and radius 14 give a strip of 224.
void write_panel_frame(BridgeUiCommand* c, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, std::int32_t radius, std::int32_t border,
                       std::int32_t accent, std::int32_t canvas_width, std::int32_t canvas_height) {
    write_rectangle(&c[0], x, y, width, height, canvas_width, canvas_height, 0x07131fffU, 0.98F,
                    static_cast<float>(radius), 0.0F);
    write_rectangle(&c[1], x, y, width, height, canvas_width, canvas_height, 0x5de4c7ffU, 0.96F,
                    static_cast<float>(radius), static_cast<float>(border));
    write_rectangle(&c[2], x + radius, y, width - 2 * radius, accent, canvas_width, canvas_height,
                    0x45e1bfffU, 0.95F, 0.0F, 0.0F);
}

// Appends the text and then the font family name "ui" to the shared text buffer, and points the
// command at both by offset. With 100 bytes used and a text of 6, the text starts at 100, the
// family at 106 and the count becomes 108.
bool writeText(ApplicationFrame* frame, BridgeUiCommand* c, const char* text, std::size_t length,
               std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               std::int32_t canvas_width, std::int32_t canvas_height, const HostTextStyle& style) {
    if (frame == nullptr || c == nullptr || text == nullptr) return false;
    BridgeView<char>& buffer = frame->head.ui_text;
    if (buffer.items == nullptr || buffer.count < 0 ||
        static_cast<std::uint32_t>(buffer.count) > buffer.capacity)
        return false;
    const std::size_t used = static_cast<std::size_t>(buffer.count);
    // Subtracting from the capacity cannot wrap, as used was just shown not to exceed it; adding
    // length to used could.
    if (length > buffer.capacity - used) return false;
    std::memcpy(buffer.items + used, text, length);
    const std::size_t key = used + length;
    // The text bytes are already copied here, but the count has not moved, so the next write
    // overwrites them.
    if (buffer.capacity - key < 2) return false;
    std::memcpy(buffer.items + key, "ui", 2);
    buffer.count = static_cast<std::int32_t>(key + 2);
    if (buffer.required < buffer.count) buffer.required = buffer.count;
    *c = BridgeUiCommand{};
    c->kind = 2;
    c->x = x;
    c->y = y;
    c->width = width;
    c->height = height;
    c->clip_width = canvas_width;
    c->clip_height = canvas_height;
    c->color = style.color;
    c->opacity = 1.0F;
    c->content_offset = static_cast<std::int32_t>(used);
    c->content_length = static_cast<std::int32_t>(length);
    c->family_offset = static_cast<std::int32_t>(key);
    c->family_length = 2;
    c->font_size = style.font_size;
    c->line_height = style.line_height;
    c->letter_spacing = style.letter_spacing;
    c->weight = style.weight;
    c->max_lines = 1;
    c->overflow = 1;
    return true;
}

void debugTextOverlayInitialize(DebugTextOverlay* panel) {
    if (panel == nullptr) return;
    *panel = DebugTextOverlay{};
    for (std::uint32_t i = 0; i < kOverlayLineCount; ++i)
        std::snprintf(panel->lines[i], kOverlayLineBytes, "%s", kInitialLines[i]);
    panel->text_revision = 1;
}

// Hiding wins when both flags are set.
bool debugTextOverlayInitialVisibility(bool show_panel, bool hide_stats) {
    return show_panel && !hide_stats;
}

// Toggles on the press and not while the key is held: down, down, up, down toggles on the first
// and fourth call. The latch carries the key state between calls; without one, each call with the
// key down toggles.
bool debugTextOverlayToggleVisibility(bool visible, bool f7_down, bool* latch) {
    const bool previous = latch != nullptr && *latch;
    if (latch != nullptr) *latch = f7_down;
    return f7_down && !previous ? !visible : visible;
}

void updateDebugTextOverlay(DebugTextOverlay* panel, std::int32_t frames, double update_seconds,
                            double physics_seconds, double render_seconds) {
    if (panel == nullptr) return;
    // Zero filled, so copying a whole line below never copies indeterminate bytes.
    char next[kOverlayLineCount][kOverlayLineBytes] = {};
    std::snprintf(next[0], kOverlayLineBytes, "%d FPS", frames);
    std::snprintf(next[1], kOverlayLineBytes, "UPDATE    %.3f ms", update_seconds * 1000.0);
    std::snprintf(next[2], kOverlayLineBytes, "PHYSICS   %.3f ms", physics_seconds * 1000.0);
    std::snprintf(next[3], kOverlayLineBytes, "RENDER    %.3f ms", render_seconds * 1000.0);
    bool changed = false;
    for (std::uint32_t i = 0; i < kOverlayLineCount; ++i) {
        // Comparing the formatted text means a change too small to show, such as 4.2001 to 4.2002
        // ms, does not raise the revision.
        if (std::strcmp(next[i], panel->lines[i]) == 0) continue;
        std::memcpy(panel->lines[i], next[i], kOverlayLineBytes);
        changed = true;
    }
    if (changed) ++panel->text_revision;
}

// True also covers a hidden panel and a canvas too small for it; false means bad arguments or too
// little space in the frame's lists.
bool appendDebugTextOverlay(DebugTextOverlay* panel, ApplicationFrame* frame, bool visible,
                            std::int32_t canvas_width, std::int32_t canvas_height,
                            std::int32_t window_width, std::int32_t window_height) {
    if (panel == nullptr || frame == nullptr) return false;
    // Runs before the visibility test so that hiding the panel changes the generation too.
    chain_ui_revision(&panel->panel_revision, &panel->last, frame, panel->text_revision, visible,
                      canvas_width, canvas_height, window_width, window_height);
    if (!visible) return true;
    BridgeView<BridgeUiCommand>& commands = frame->head.ui_commands;
    const BridgeView<char>& text = frame->head.ui_text;
    // The capacity test is the same as requiring count plus kOverlayCommandCount to fit. In signed
    // 64-bit arithmetic a small capacity goes negative and is rejected instead of wrapping.
    if (canvas_width < 1 || canvas_height < 1 || commands.items == nullptr ||
        text.items == nullptr || commands.count < 0 ||
        static_cast<std::int64_t>(commands.count) >=
            static_cast<std::int64_t>(commands.capacity) - (kOverlayCommandCount - 1) ||
        text.count < 0 || static_cast<std::uint32_t>(text.count) > text.capacity)
        return false;
    // The fixed part is the 19-byte title plus the 2-byte family name for each of five texts: 19 +
    // 10 = 29.
    std::size_t needed = 29;
    for (std::uint32_t i = 0; i < kOverlayLineCount; ++i)
        needed += std::strlen(panel->lines[i]);
    if (text.capacity - static_cast<std::uint32_t>(text.count) < needed) return false;

    const double s = host_ui_scale(canvas_width, canvas_height, window_width, window_height);
    const std::int32_t m = ui_round(22 * s);
    // The width may shrink from 252 to 160 units, but the height must be complete. At scale 1 with
    // margins of 22, the canvas has to be at least 204 wide and 208 high; a 200-wide one leaves
    // 156 and draws nothing.
    const std::int32_t w = std::min(ui_round(252 * s), canvas_width - 2 * m);
    const std::int32_t h = std::min(ui_round(164 * s), canvas_height - 2 * m);
    if (w < ui_round(160 * s) || h < ui_round(164 * s)) return true;

    commands.required += kOverlayCommandCount;
    const std::int32_t x = canvas_width - m - w;
    const std::int32_t y = m;
    const std::int32_t r = ui_round(14 * s);
    const std::int32_t b = ui_round(s);
    const std::int32_t a = ui_round(3 * s);
    const std::int32_t p = ui_round(18 * s);
    const std::int32_t tw = w - 2 * p;
    // These slots lie past the current count, so they stay outside the list until the count is
    // raised at the end.
    BridgeUiCommand* c = commands.items + commands.count;
    const auto fs = [s](double v) { return static_cast<float>(v * s); };
    write_panel_frame(c, x, y, w, h, r, b, a, canvas_width, canvas_height);
    const HostTextStyle title{0x7cf2d8ffU, fs(11), fs(16), fs(0.8), 700};
    const HostTextStyle frame_style{0xf3f8ffffU, fs(25), fs(31), 0.0F, 650};
    const HostTextStyle line_style{0xb9c9d8ffU, fs(12), fs(17), fs(0.25), 550};
    // At scale 1 the panel starts at y 22, the title at 36, the frame rate at 60 and the timing
    // lines at 98, 118 and 138. The last line ends at 157, inside the panel's bottom edge at 186.
    const std::int32_t title_y = y + ui_round(14 * s);
    const std::int32_t y1 = title_y + ui_round(24 * s);
    bool ok = writeText(frame, &c[3], kPanelTitle, sizeof kPanelTitle - 1, x + p, title_y, tw,
                        ui_round(18 * s), canvas_width, canvas_height, title);
    ok = ok && writeText(frame, &c[4], panel->lines[0], std::strlen(panel->lines[0]), x + p, y1, tw,
                         ui_round(34 * s), canvas_width, canvas_height, frame_style);
    // Stops at the first failed text; the return below then leaves the command count as it was.
    for (std::uint32_t i = 1; ok && i < kOverlayLineCount; ++i)
        ok = writeText(frame, &c[4 + i], panel->lines[i], std::strlen(panel->lines[i]), x + p,
                       y1 + ui_round(38 * s) + static_cast<std::int32_t>(i - 1) * ui_round(20 * s),
                       tw, ui_round(19 * s), canvas_width, canvas_height, line_style);
    if (!ok) return false;
    commands.count += kOverlayCommandCount;
    return true;
}

}  // namespace drav_native

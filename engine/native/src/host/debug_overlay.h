#pragma once
// The performance panel (F7) and the UI drawing conventions the host's own cards share: the
// scale against 1920 x 1080 and the framebuffer ratio, the text command builder over the render
// bridge's UI lists, and the revision chaining that makes the UI renderer rebuild whenever the
// product's UI, a card's text or its visibility changed. The host appends its commands after the
// product's, so they sit on top. Fixed 40-byte lines, no allocation. Main thread only.

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct ApplicationFrame;
struct BridgeUiCommand;

inline constexpr std::uint32_t kOverlayLineBytes = 40;
inline constexpr std::uint32_t kOverlayLineCount = 4;
inline constexpr std::int32_t kOverlayCommandCount = 8;

// The inputs a revision was last computed from.
struct UiRevisionInputs {
    std::uint64_t ui_generation;
    std::uint64_t content_revision;  // the panel's text revision, the card's confirmations
    bool visible;
    std::int32_t canvas_width;
    std::int32_t canvas_height;
    std::int32_t window_width;
    std::int32_t window_height;
    bool initialized;
};

struct DebugTextOverlay {
    char lines[kOverlayLineCount][kOverlayLineBytes];  // frame, update, physics, render
    std::uint64_t text_revision;
    std::uint64_t panel_revision;
    UiRevisionInputs last;
};

void debugTextOverlayInitialize(DebugTextOverlay* panel);
bool debugTextOverlayInitialVisibility(bool show_panel, bool hide_stats);
// Flips `visible` on a press edge of F7; the latch keeps the key's state of the previous call.
bool debugTextOverlayToggleVisibility(bool visible, bool f7_down, bool* latch);
void updateDebugTextOverlay(DebugTextOverlay* panel, std::int32_t frames, double update_seconds,
                            double physics_seconds, double render_seconds);
bool appendDebugTextOverlay(DebugTextOverlay* panel, ApplicationFrame* frame, bool visible,
                            std::int32_t canvas_width, std::int32_t canvas_height,
                            std::int32_t window_width, std::int32_t window_height);

// ---- Shared with the screenshot card.

// Halves away from zero.
std::int32_t ui_round(double value);
// 1 to 2: at least the framebuffer-to-window ratio and the size relative to 1920 x 1080.
double host_ui_scale(std::int32_t canvas_width, std::int32_t canvas_height,
                     std::int32_t window_width, std::int32_t window_height);
// Advances `revision` when any input differs from the stored ones, then writes it into the
// frame as its UI generation.
void chain_ui_revision(std::uint64_t* revision, UiRevisionInputs* last, ApplicationFrame* frame,
                       std::uint64_t content_revision, bool visible, std::int32_t canvas_width,
                       std::int32_t canvas_height, std::int32_t window_width,
                       std::int32_t window_height);

struct HostTextStyle {
    std::uint32_t color;
    float font_size;
    float line_height;
    float letter_spacing;
    std::uint32_t weight;
};

// Appends the text and the font key "ui" to the frame's text buffer and fills `command` as a
// one-line text with an end ellipsis, clipped to the canvas.
bool writeText(ApplicationFrame* frame, BridgeUiCommand* command, const char* text,
               std::size_t length, std::int32_t x, std::int32_t y, std::int32_t width,
               std::int32_t height, std::int32_t canvas_width, std::int32_t canvas_height,
               const HostTextStyle& style);

// A filled or outlined rectangle clipped to the canvas.
void write_rectangle(BridgeUiCommand* command, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, std::int32_t canvas_width, std::int32_t canvas_height,
                     std::uint32_t color, float opacity, float radius, float border);

// The host's panel frame in three commands from `commands[0]`: the dark fill, the teal border
// `border` wide and the accent strip `accent` high along the top, between the corners of
// radius `radius`.
void write_panel_frame(BridgeUiCommand* commands, std::int32_t x, std::int32_t y,
                       std::int32_t width, std::int32_t height, std::int32_t radius,
                       std::int32_t border, std::int32_t accent, std::int32_t canvas_width,
                       std::int32_t canvas_height);

}  // namespace drav_native

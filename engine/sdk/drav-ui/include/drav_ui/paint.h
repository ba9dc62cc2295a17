#pragma once
// Paint recording: walks the laid-out tree and records, in drawing order, a flat bounded list of
// clip pushes and pops, rectangles, texts, images and line segments in pixels, each tagged with
// the node that produced it. Texts and sources are shared with the retained contents.

#include "drav_ui/arena.h"
#include "drav_ui/display.h"
#include "drav_ui/layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <variant>
#include <vector>

namespace drav_ui {

struct UiPixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const UiPixelPoint&, const UiPixelPoint&) = default;
};

namespace paint_command {
struct ClipPush {
    std::int32_t radius;
    UiNodeHandle node;
    UiFrame rect;
    friend bool operator==(const ClipPush&, const ClipPush&) = default;
};
struct ClipPop {
    UiNodeHandle node;
    friend bool operator==(const ClipPop&, const ClipPop&) = default;
};
struct Rectangle {
    std::uint32_t color;
    std::int32_t radius;
    float durov;
    std::int32_t stroke;  // 0 filled, else an outline of that width
    UiNodeHandle node;
    UiFrame rect;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};
struct Text {
    std::uint8_t overflow;
    std::int32_t max_lines;
    float durov;
    UiNodeHandle node;
    UiFrame rect;
    UiSharedText text;
    UiTextStyle style;
};
struct Image {
    std::uint32_t tint;
    float durov;
    std::int32_t radius;
    UiNodeHandle node;
    UiFrame rect;
    std::array<float, 4> source_rect;
    UiSharedText source;
};
struct Line {
    std::uint32_t color;
    std::int32_t width;  // at least 1
    float durov;
    UiPixelPoint start;
    UiPixelPoint end;
    UiNodeHandle node;
    friend bool operator==(const Line&, const Line&) = default;
};
}  // namespace paint_command

using UiPaintCommand =
    std::variant<paint_command::ClipPush, paint_command::ClipPop, paint_command::Rectangle,
                 paint_command::Text, paint_command::Image, paint_command::Line>;

// A finished list: immutable, shared between reports and owners (the share count is atomic).
using UiPaintCommands = std::shared_ptr<const std::vector<UiPaintCommand>>;

struct UiPaintError {
    enum class Kind : std::uint8_t { Reconcile, InvalidCapacity, Capacity };
    Kind kind = Kind::InvalidCapacity;
    UiReconcileError reconcile{};  // Reconcile
    std::uint64_t maximum = 0;     // Capacity

    friend bool operator==(const UiPaintError&, const UiPaintError&) = default;
};
std::string debug_string(const UiPaintError& error);

namespace paint {
UiFrame content_bounds(const UiFrame& frame, const UiResolvedModifier& resolved) noexcept;
UiPixelPoint projected_point(const UiFrame& rect, UiPoint point) noexcept;
}  // namespace paint

using UiPaintResult = std::expected<void, UiPaintError>;

class PaintContext {
  public:
    // What record_content and record_closing need of the node being painted.
    struct NodePaint {
        UiRetainedNode* node;
        UiResolvedModifier resolved;
        float alpha;
        std::optional<UiClickableValue> clickable;  // the last Clickable element
    };

    PaintContext(UiNodeArenaBase& arena, const UiTextMeasurer& measurer, std::size_t maximum,
                 UiDensity density);

    UiPaintResult record_node(UiNodeHandle handle, float inherited_alpha);
    UiPaintResult record_content(const NodePaint& n);
    UiPaintResult record_closing(const NodePaint& n);
    UiPaintResult append(UiPaintCommand command);

    const std::vector<UiPaintCommand>& commands() const noexcept { return commands_; }
    std::vector<UiPaintCommand> take_commands() noexcept { return std::move(commands_); }
    std::uint64_t painted() const noexcept { return painted_; }

  private:
    std::int32_t text_width(std::string_view text, const UiTextStyle& style) const;

    std::vector<UiPaintCommand> commands_;
    UiNodeArenaBase& arena_;
    const UiTextMeasurer& measurer_;
    std::size_t maximum_;
    std::uint64_t painted_ = 0;
    UiDensity density_;
};

}  // namespace drav_ui

DRAV_UI_DEBUG_FORMATTER(drav_ui::UiPaintError);

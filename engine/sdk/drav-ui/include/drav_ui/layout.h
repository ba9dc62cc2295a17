#pragma once
// Layout: measuring gives every node its size from the constraints its parent hands down,
// placing gives it its frame. All lengths are i32 device pixels. Also the text measurer
// interface and the deterministic measurer that needs no fonts.

#include "drav_ui/arena.h"
#include "drav_ui/display.h"
#include "drav_ui/flow.h"
#include "drav_ui/types.h"

#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_ui {

struct UiTextMetrics {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t line_count = 0;
    std::int32_t baseline = 0;
    friend bool operator==(const UiTextMetrics&, const UiTextMetrics&) = default;
};

class UiTextMeasurer {
  public:
    virtual ~UiTextMeasurer() = default;
    // Changes whenever the results may change.
    virtual std::uint64_t metrics_revision() const noexcept = 0;
    virtual UiTextMetrics measure(std::string_view text, const UiTextStyle& style,
                                  std::int32_t max_width, std::int32_t max_lines, float scale,
                                  float text_scale) const noexcept = 0;
};

// The same answer on every machine: fixed advances of 0.6 × the pixel size, UTF-16 lengths.
class DeterministicUiTextMeasurer final : public UiTextMeasurer {
  public:
    std::uint64_t metrics_revision() const noexcept override { return 0; }
    UiTextMetrics measure(std::string_view text, const UiTextStyle& style, std::int32_t max_width,
                          std::int32_t max_lines, float scale,
                          float text_scale) const noexcept override;
};

// UTF-16 code units of UTF-8 text.
std::uint64_t utf16_length(std::string_view text) noexcept;

namespace layout {
UiConstraints weighted_child_constraints(bool horizontal, bool fill, std::int32_t share,
                                         const UiConstraints& c) noexcept;
UiConstraints loose(const UiConstraints& c) noexcept;
}  // namespace layout

using UiLayoutResult = std::expected<void, UiReconcileError>;
using UiMeasureResult = std::expected<UiSize, UiReconcileError>;

class LayoutContext {
  public:
    LayoutContext(UiNodeArenaBase& arena, const UiTextMeasurer& measurer, UiDensity density,
                  std::uint64_t pass)
        : arena_(arena), measurer_(measurer), density_(density), pass_(pass) {}

    UiMeasureResult measure_node(UiNodeHandle handle, UiConstraints constraints);
    UiLayoutResult place_node(UiNodeHandle handle, std::int32_t x, std::int32_t y);

    UiMeasureResult measure_linear(UiNodeHandle handle, const UiConstraints& inner,
                                   bool horizontal);
    UiMeasureResult measure_flow(UiNodeHandle handle, std::int32_t max_width,
                                 std::int32_t max_height);
    UiMeasureResult measure_stack(UiNodeHandle handle, std::int32_t max_width,
                                  std::int32_t max_height);
    UiMeasureResult measure_text(UiNodeHandle handle, std::int32_t max_width);
    UiLayoutResult place_linear(UiNodeHandle handle, UiFrame box, bool horizontal);

    std::uint64_t pass() const noexcept { return pass_; }
    std::uint64_t measured() const noexcept { return measured_; }
    std::uint64_t placed() const noexcept { return placed_; }

  private:
    UiLayoutResult place_flow(UiNodeHandle handle, UiFrame box);

    UiNodeArenaBase& arena_;
    const UiTextMeasurer& measurer_;
    UiDensity density_;
    std::uint64_t pass_;
    std::uint64_t measured_ = 0;
    std::uint64_t placed_ = 0;
};

}  // namespace drav_ui

#pragma once
// The cockpit panels' meter track: one childless box node of a fixed size at an offset, with a
// background colour and rounded corners.

#include "drav_presentation/ui_paint.h"
#include "drav_ui/tree.h"

#include <cstdint>
#include <expected>

namespace drav_game_product::match_ui {

// The track's modifier: fixed width and height, the offset, the background and the corner
// radius; the toolkit's invalid-value error for a value that is not finite.
std::expected<drav_ui::UiModifier, drav_ui::UiBuildError> meter_track_modifier(
    float radius, const drav_presentation::PixelRect& rect, std::uint32_t color);

struct MeterTrack {
    template <class M>
    static typename drav_ui::UiScope<M>::Result rectangle(drav_ui::UiScope<M>& scope, float radius,
                                                          const drav_presentation::PixelRect& rect,
                                                          std::uint32_t color) {
        auto modifier = meter_track_modifier(radius, rect, color);
        if (!modifier) return std::unexpected(modifier.error());
        return scope.add(
            drav_ui::UiNodeProps<M>{std::nullopt, std::move(*modifier), std::nullopt, std::nullopt},
            drav_ui::UiNodeKind::Box, drav_ui::content::None{}, {});
    }
};

}  // namespace drav_game_product::match_ui

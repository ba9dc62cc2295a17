/*
 * Formats document errors as text and supplies two helpers, one bounding a viewport side for
 * layout and one making an empty paint list.
 */
#include "drav_ui/document.h"

#include <fmt/format.h>

namespace drav_ui {

std::string debug_string(const UiDocumentError& e) {
    using K = UiDocumentError::Kind;
    switch (e.kind) {
        case K::InvalidLimits:
            return "InvalidLimits";
        case K::EmptyViewport:
            return "EmptyViewport";
        case K::Build:
            return fmt::format("Build({})", e.build);
        case K::Reconcile:
            return fmt::format("Reconcile({})", e.reconcile);
        case K::Paint:
            return fmt::format("Paint({})", e.paint);
    }
    return "UiDocumentError";
}

namespace document {

std::int32_t layout_side(std::uint32_t side) noexcept {
    // Compared while still unsigned, since a side above the signed range would turn negative if
    // cast first.
    return side > static_cast<std::uint32_t>(kLargestBoundedPixels)
               ? kLargestBoundedPixels
               : static_cast<std::int32_t>(side);
}

UiPaintCommands empty_commands() {
    // The pointer is not null, so the list can be read without a check.
    return std::make_shared<const std::vector<UiPaintCommand>>();
}

}  // namespace document
}  // namespace drav_ui

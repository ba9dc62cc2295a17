#pragma once
// Finding retained nodes under the pointer and in navigation order.

#include "drav_ui/arena.h"
#include "drav_ui/display.h"

#include <expected>
#include <optional>
#include <vector>

namespace drav_ui::hit_testing {

// The last Focusable is enabled, or else the last Clickable, or else the last Draggable.
bool is_pointer_interactive(const UiNodeArenaBase& arena, UiNodeHandle handle) noexcept;
// The last Focusable is enabled, or else the last Clickable (a disabled Focusable does not hide
// an enabled Clickable).
bool is_focusable(const UiNodeArenaBase& arena, UiNodeHandle handle) noexcept;
bool is_editable(const UiNodeArenaBase& arena, UiNodeHandle handle) noexcept;
bool is_draggable(const UiNodeArenaBase& arena, UiNodeHandle handle) noexcept;

// The topmost pointer-interactive node under (x, y) in the subtree, depth first.
std::expected<std::optional<UiNodeHandle>, UiReconcileError> hit_test(
    UiNodeArenaBase& arena, UiDensity density, UiNodeHandle node, std::int32_t x, std::int32_t y);

// Appends the focusable nodes of the subtree in document order.
std::expected<void, UiReconcileError> collect_focusable(const UiNodeArenaBase& arena,
                                                        UiNodeHandle node,
                                                        std::vector<UiNodeHandle>& list);

// Sets the node's hovered, pressed and focused flags to whether the three name it; a change
// repaints the node. False for a node that is not live.
bool publish_interaction(UiNodeArenaBase& arena, UiNodeHandle handle,
                         const std::optional<UiNodeHandle>& hovered,
                         const std::optional<UiNodeHandle>& pressed,
                         const std::optional<UiNodeHandle>& focused) noexcept;

}  // namespace drav_ui::hit_testing

/*
 * Keeps the interaction state of one document and works out what each input means for it. Every
 * dispatch first drops handles that no longer apply and delivers a waiting drag cancellation, then
 * changes the hovered, pressed, focused or dragged handle, and finally fills a result with the
 * target, the focus and the events. The order within a change matters: the handle is assigned
 * first and the affected nodes are published after it, since publishing compares a node with the
 * current handles. Callers pass the same arena each time, because the handles have meaning only
 * there.
 */
#pragma once
// Input routing: one router per document remembers the hovered, pressed, focused and dragged
// nodes, keeps the nodes' interaction flags in step, and turns pointer, navigation and typed
// input into at most four events carrying the screen's messages.

#include "drav_ui/arena.h"
#include "drav_ui/hit_testing.h"
#include "drav_ui/paint.h"
#include "drav_ui/text_edit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace drav_ui {

enum class UiPointerKind : std::uint8_t { Move, Down, Up, Cancel };
enum class UiNavigationKey : std::uint8_t {
    Next,
    Previous,
    Up,
    Down,
    Left,
    Right,
    Activate,
    Cancel
};
enum class UiDragPhase : std::uint8_t { Start, Move, End, Cancel };
std::string debug_string(UiNavigationKey key);

// With a press at (10, 10) and moves to (15, 12) and (20, 12), the second move reports start (10,
// 10), previous (15, 12) and pointer (20, 12). In the Start event all three points are equal.
struct UiDragGeometry {
    UiFrame frame;  // the node's placed frame
    UiPixelPoint pointer;
    UiPixelPoint start;
    UiPixelPoint previous;
    friend bool operator==(const UiDragGeometry&, const UiDragGeometry&) = default;
};

namespace input_event {
template <class M>
struct Drag {
    UiNodeHandle node;
    UiDragPhase phase;
    std::optional<UiDragGeometry> geometry;  // absent for Cancel
    M message;                               // the node's on_drag
};
template <class M>
struct Message {
    M message;
};
struct TextInput {
    UiNodeHandle node;
    UiSharedText text;
};
// The router itself sends this only for Left and Right on an editable node, with `extend` false.
struct Edit {
    UiNodeHandle node;
    bool extend;
    UiTextEditAction action;
};
}  // namespace input_event

template <class M>
using UiInputEvent = std::variant<input_event::Drag<M>, input_event::Message<M>,
                                  input_event::TextInput, input_event::Edit>;

// One dispatch can push several events: a press that replaces a running drag gives Cancel then
// Start, and a release on a node that is both dragged and clicked gives End then Message.
inline constexpr std::size_t kInputEventSlots = 4;

template <class M>
class UiInputEvents {
  public:
    void push(UiInputEvent<M> event) {
        check_invariant(count_ < kInputEventSlots,
                        "the fixed UI input event batch is large enough for every dispatch path");
        // Slots fill from index 0, so events are read back in the order they happened.
        slots_[count_++].emplace(std::move(event));
    }
    std::size_t size() const noexcept { return count_; }
    // `i` must be below `size()`; the slots beyond it are empty and must not be dereferenced.
    const UiInputEvent<M>& operator[](std::size_t i) const { return *slots_[i]; }

  private:
    std::array<std::optional<UiInputEvent<M>>, kInputEventSlots> slots_{};
    std::size_t count_ = 0;
};

// For pointer input `target` is the node hit, or the dragged node when nothing is hit during a
// drag; for navigation and text it is the focused node. `focused` is the focus after the dispatch.
template <class M>
struct UiInputResult {
    std::optional<UiNodeHandle> target;
    std::optional<UiNodeHandle> focused;
    UiInputEvents<M> events;
    bool handled = false;
    bool changed = false;   // text input only
    bool editable = false;  // text input only
};

// The node is held by handle, so it may be released while the drag runs; the router checks that it
// is live before using it.
struct UiDragState {
    UiNodeHandle node;
    std::optional<UiPixelPoint> start;
    std::optional<UiPixelPoint> last;
};

template <class M>
class UiInputRouter {
  public:
    using Arena = UiNodeArena<M>;

    std::optional<UiNodeHandle> hovered;
    std::optional<UiNodeHandle> pressed;
    std::optional<UiNodeHandle> focused;
    std::optional<UiDragState> drag;
    // Holds the Cancel made by `sanitize`, which has no result to put it in. The next dispatch
    // delivers it first. One place is enough, because a new drag starts only in a dispatch that
    // has already emptied it.
    std::optional<UiInputEvent<M>> pending;

    // Forgets stale handles; a drag whose node stopped being draggable is cancelled.
    void sanitize(Arena& arena) {
        if (hovered && !arena.is_live(*hovered)) hovered.reset();
        if (pressed && !arena.is_live(*pressed)) pressed.reset();
        if (focused && !arena.is_live(*focused)) focused.reset();
        if (!drag) return;
        // A released node has no messages left to send, so its drag ends without a Cancel event.
        if (!arena.is_live(drag->node)) {
            drag.reset();
            return;
        }
        if (hit_testing::is_draggable(arena, drag->node)) return;
        // The drag is dropped even when no event can be made, as when the node has lost its
        // Draggable element or its drag message.
        if (auto cancel = cancel_event(arena, drag->node)) pending = std::move(*cancel);
        drag.reset();
    }

    bool publish_interaction(Arena& arena, UiNodeHandle h) {
        return hit_testing::publish_interaction(arena, h, hovered, pressed, focused);
    }

    // (changed, editable)
    std::pair<bool, bool> update_focus(Arena& arena, std::optional<UiNodeHandle> target) {
        // Focusing the node that already has the focus is not a change, so a repeated press on it
        // does not report one.
        if (target && focused && *target == *focused) return {false, false};
        if (!target && !focused) return {false, false};
        const std::optional<UiNodeHandle> old = focused;
        // Assigned before publishing, so that going from node A to node B clears the flag on A and
        // sets it on B. The old handle is copied first because it would otherwise be lost.
        focused = target;
        bool changed = false;
        if (old) changed |= publish_interaction(arena, *old);
        if (!target) return {changed, false};
        const bool editable = hit_testing::is_editable(arena, *target);
        changed |= publish_interaction(arena, *target);
        return {changed, editable};
    }

    UiInputResult<M> text_input(Arena& arena, std::string_view text) {
        UiInputResult<M> result;
        begin(arena, result);
        bool delivered = false;
        // Text is dropped when no editable node has the focus. The result then says unhandled,
        // though it may still carry a waiting Cancel from `begin`.
        if (focused && hit_testing::is_editable(arena, *focused)) {
            result.events.push(input_event::TextInput{*focused, make_shared_text(text)});
            delivered = true;
        }
        result.target = result.focused = focused;
        result.handled = delivered;
        result.editable = delivered;
        return result;
    }

    // `repaint` is set when an interaction flag changed or focus moved onto an editable node.
    std::expected<UiInputResult<M>, UiReconcileError> pointer(Arena& arena, UiNodeHandle root,
                                                              UiDensity density, UiPointerKind kind,
                                                              std::int32_t x, std::int32_t y,
                                                              bool& repaint) {
        UiInputResult<M> result;
        begin(arena, result);
        // Tested before hover, press or focus change, so a stale handle found on the way returns
        // an error without leaving those half updated.
        auto tested = hit_testing::hit_test(arena, density, root, x, y);
        if (!tested) return std::unexpected(tested.error());
        const std::optional<UiNodeHandle> hit = *tested;
        const UiPixelPoint here{x, y};

        // Cancel is left out because its own case below clears the hover whatever lies under the
        // pointer.
        if (kind != UiPointerKind::Cancel && hovered != hit) {
            const auto old = hovered;
            hovered = hit;
            if (old) repaint |= publish_interaction(arena, *old);
            if (hit) repaint |= publish_interaction(arena, *hit);
        }
        // The drag may be gone by the time the target and `handled` are settled, so these two
        // remember what it was doing.
        bool drag_continues = false;
        bool drag_was_active = false;
        switch (kind) {
            case UiPointerKind::Move:
                if (drag && arena.is_live(drag->node)) {
                    if (hit_testing::is_draggable(arena, drag->node)) {
                        if (auto e = drag_event(arena, UiDragPhase::Move, here))
                            result.events.push(std::move(*e));
                        // Updated after the event is built; otherwise `previous` would equal
                        // `pointer` and the receiver would see no movement.
                        drag->last = here;
                        drag_continues = true;
                    } else {
                        if (auto cancel = cancel_event(arena, drag->node))
                            result.events.push(std::move(*cancel));
                        drag.reset();
                    }
                } else {
                    drag.reset();
                }
                break;
            case UiPointerKind::Down: {
                // A press on empty space stores no node, which also clears the pressed flag of an
                // earlier one.
                if (pressed != hit) {
                    const auto old = pressed;
                    pressed = hit;
                    if (old) repaint |= publish_interaction(arena, *old);
                    if (hit) repaint |= publish_interaction(arena, *hit);
                }
                // A press on empty space or on a node that cannot take focus leaves the focus
                // where it is.
                if (hit && hit_testing::is_focusable(arena, *hit)) {
                    const auto [changed, editable] = update_focus(arena, hit);
                    repaint |= changed || editable;
                }
                // An unfinished drag is ended before a new one starts, so the receiver gets the
                // old node's Cancel ahead of the new node's Start.
                cancel_drag(arena, result);
                if (hit && hit_testing::is_draggable(arena, *hit)) {
                    drag = UiDragState{*hit, here, here};
                    if (auto e = drag_event(arena, UiDragPhase::Start, here))
                        result.events.push(std::move(*e));
                }
                break;
            }
            case UiPointerKind::Up: {
                if (drag) {
                    drag_was_active = true;
                    if (arena.is_live(drag->node) && hit_testing::is_draggable(arena, drag->node))
                        if (auto e = drag_event(arena, UiDragPhase::End, here))
                            result.events.push(std::move(*e));
                }
                // Kept because the drag is reset next, while a release over nothing still has to
                // name the dragged node as its target.
                const std::optional<UiNodeHandle> released =
                    drag ? drag->node : std::optional<UiNodeHandle>{};
                drag.reset();
                if (pressed) {
                    const UiNodeHandle was = *pressed;
                    pressed.reset();
                    repaint |= publish_interaction(arena, was);
                    // A click needs press and release on the same node. Pressing A and releasing
                    // over B clears the pressed flag of A and sends no click message.
                    if (hit == was) {
                        const auto* node = arena.get(was);
                        const auto clickable = node ? node->modifier.last_clickable()
                                                    : std::optional<UiClickableValue>{};
                        const auto* messages = arena.messages(was);
                        if (clickable && clickable->enabled && messages && messages->on_click)
                            result.events.push(input_event::Message<M>{*messages->on_click});
                    }
                }
                if (!hit && released) result.target = released;
                break;
            }
            // Ends the drag, hover and press but keeps the focus, so typing can go on in the same
            // node afterwards.
            case UiPointerKind::Cancel:
                cancel_drag(arena, result);
                if (hovered) {
                    const UiNodeHandle was = *hovered;
                    hovered.reset();
                    repaint |= publish_interaction(arena, was);
                }
                if (pressed) {
                    const UiNodeHandle was = *pressed;
                    pressed.reset();
                    repaint |= publish_interaction(arena, was);
                }
                break;
        }
        // A hit takes precedence over the dragged node. Without one, Up is left alone because its
        // case has already stored the released node, if there was a drag.
        if (hit) {
            result.target = hit;
        } else if (kind == UiPointerKind::Move && drag_continues) {
            result.target = drag->node;
        } else if (kind != UiPointerKind::Up) {
            result.target.reset();
        }
        switch (kind) {
            case UiPointerKind::Move:
                result.handled = hit || drag_continues;
                break;
            case UiPointerKind::Down:
                result.handled = hit.has_value();
                break;
            case UiPointerKind::Up:
                result.handled = hit || drag_was_active;
                break;
            case UiPointerKind::Cancel:
                result.handled = true;
                break;
        }
        result.focused = focused;
        return result;
    }

    std::expected<UiInputResult<M>, UiReconcileError> navigation(Arena& arena, UiNodeHandle root,
                                                                 UiNavigationKey key,
                                                                 bool& repaint) {
        UiInputResult<M> result;
        begin(arena, result);
        const bool horizontal = key == UiNavigationKey::Left || key == UiNavigationKey::Right;
        // In an editable node Left and Right move the caret instead of the focus. The router does
        // not know whether the caret can move, so it asks for a repaint in either case.
        if (horizontal && focused && hit_testing::is_editable(arena, *focused)) {
            result.events.push(input_event::Edit{*focused, false,
                                                 key == UiNavigationKey::Left
                                                     ? UiTextEditAction::MovePrevious
                                                     : UiTextEditAction::MoveNext});
            repaint = true;
            result.handled = true;
            result.target = result.focused = focused;
            return result;
        }
        std::vector<UiNodeHandle> list;
        // The limit of 64 applies only to the memory reserved up front; the list can grow past it.
        list.reserve(std::min<std::size_t>(arena.live(), 64));
        if (auto r = hit_testing::collect_focusable(arena, root, list); !r)
            return std::unexpected(r.error());
        // Empty when nothing has the focus, and also when the focused node is live but no longer
        // focusable. Both cases start again from an end of the list.
        const auto position = [&]() -> std::optional<std::size_t> {
            if (!focused) return std::nullopt;
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i] == *focused) return i;
            return std::nullopt;
        };
        const auto focus = [&](UiNodeHandle target) {
            const auto [changed, editable] = update_focus(arena, target);
            repaint |= changed || editable;
            result.handled = true;
        };
        switch (key) {
            case UiNavigationKey::Previous:
            case UiNavigationKey::Up:
            case UiNavigationKey::Left:
                if (!list.empty()) {
                    const auto at = position();
                    // Wraps around: with three nodes, going back from index 0 leads to index 2.
                    // With no position the last node is taken.
                    focus(at ? list[*at == 0 ? list.size() - 1 : *at - 1] : list.back());
                }
                break;
            case UiNavigationKey::Next:
            case UiNavigationKey::Down:
            case UiNavigationKey::Right:
                if (!list.empty()) {
                    const auto at = position();
                    // The remainder wraps the end to the start: from index 2 of three, (2 + 1) % 3
                    // gives 0. With no position the first node is taken.
                    focus(at ? list[(*at + 1) % list.size()] : list.front());
                }
                break;
            case UiNavigationKey::Activate:
                if (focused) {
                    // Set for a focused node even if it has no enabled Clickable or click message,
                    // in which case no event follows.
                    result.handled = true;
                    const auto* node = arena.get(*focused);
                    const auto clickable =
                        node ? node->modifier.last_clickable() : std::optional<UiClickableValue>{};
                    const auto* messages = arena.messages(*focused);
                    if (clickable && clickable->enabled && messages && messages->on_click)
                        result.events.push(input_event::Message<M>{*messages->on_click});
                }
                break;
            case UiNavigationKey::Cancel: {
                // Read before the handles are cleared, so the owner can tell whether the key
                // cancelled something here. A running drag is not affected.
                const bool existed = focused.has_value() || pressed.has_value();
                if (pressed) {
                    const UiNodeHandle was = *pressed;
                    pressed.reset();
                    repaint |= publish_interaction(arena, was);
                }
                const auto [changed, editable] = update_focus(arena, std::nullopt);
                repaint |= changed || editable;
                result.handled = existed;
                break;
            }
        }
        result.target = result.focused = focused;
        return result;
    }

  private:
    void begin(Arena& arena, UiInputResult<M>& result) {
        // Must come before the check of `pending`, since it may create the Cancel that this same
        // dispatch should deliver.
        sanitize(arena);
        if (pending) {
            result.events.push(std::move(*pending));
            // Moving out of an optional leaves it engaged, so without the reset the next dispatch
            // would send a moved-from event.
            pending.reset();
        }
    }

    // A Cancel event when the node has a Draggable element and a drag message.
    std::optional<UiInputEvent<M>> cancel_event(Arena& arena, UiNodeHandle node) {
        const auto* n = arena.get(node);
        const auto* messages = arena.messages(node);
        if (n == nullptr || !n->modifier.last_draggable() || !messages || !messages->on_drag)
            return std::nullopt;
        return input_event::Drag<M>{node, UiDragPhase::Cancel, std::nullopt, *messages->on_drag};
    }

    // Requires `drag` to be set. A node without a drag message gives no event, yet the caller goes
    // on tracking the drag, so it still counts as handled input.
    std::optional<UiInputEvent<M>> drag_event(Arena& arena, UiDragPhase phase, UiPixelPoint here) {
        const auto* n = arena.get(drag->node);
        const auto* messages = arena.messages(drag->node);
        if (n == nullptr || !messages || !messages->on_drag) return std::nullopt;
        UiDragGeometry g{n->frame, here, drag->start.value_or(here), drag->last.value_or(here)};
        return input_event::Drag<M>{drag->node, phase, g, *messages->on_drag};
    }

    // Unlike `sanitize`, this runs inside a dispatch and can put the Cancel straight into the
    // current result.
    void cancel_drag(Arena& arena, UiInputResult<M>& result) {
        if (!drag) return;
        if (arena.is_live(drag->node))
            if (auto cancel = cancel_event(arena, drag->node))
                result.events.push(std::move(*cancel));
        drag.reset();
    }
};

}  // namespace drav_ui

DRAV_UI_DEBUG_FORMATTER(drav_ui::UiNavigationKey);

/*
 * Finds the node under a pointer, gathers the nodes that can take focus, and writes hover, press
 * and focus flags into nodes. hit_test and collect_focusable walk the tree by handle and stop with
 * a stale error at the first dead one. The predicates read a node's modifier and answer false for
 * a dead handle.
 */
#include "drav_ui/hit_testing.h"

#include "drav_ui/paint.h"

#include <algorithm>

namespace drav_ui::hit_testing {

namespace {
bool inside(const UiFrame& f, std::int32_t x, std::int32_t y) {
    // Left and top edges belong to the frame, right and bottom do not: x 10 with width 5 covers 10
    // to 14. The 64-bit sums cannot overflow.
    return x >= f.x && std::int64_t{x} < std::int64_t{f.x} + f.width && y >= f.y &&
           std::int64_t{y} < std::int64_t{f.y} + f.height;
}
}  // namespace

bool is_pointer_interactive(const UiNodeArenaBase& arena, UiNodeHandle handle) noexcept {
    const UiRetainedNode* n = arena.get(handle);
    if (n == nullptr) return false;
    if (auto f = n->modifier.last_focusable(); f && *f) return true;
    if (auto c = n->modifier.last_clickable(); c && c->enabled) return true;
    if (auto d = n->modifier.last_draggable(); d && *d) return true;
    return false;
}

bool is_focusable(const UiNodeArenaBase& arena, UiNodeHandle handle) noexcept {
    const UiRetainedNode* n = arena.get(handle);
    if (n == nullptr) return false;
    if (auto f = n->modifier.last_focusable(); f && *f) return true;
    if (auto c = n->modifier.last_clickable(); c && c->enabled) return true;
    return false;
}

bool is_editable(const UiNodeArenaBase& arena, UiNodeHandle handle) noexcept {
    const UiRetainedNode* n = arena.get(handle);
    return n != nullptr && n->modifier.last_editable().value_or(false);
}

bool is_draggable(const UiNodeArenaBase& arena, UiNodeHandle handle) noexcept {
    const UiRetainedNode* n = arena.get(handle);
    return n != nullptr && n->modifier.last_draggable().value_or(false);
}

std::expected<std::optional<UiNodeHandle>, UiReconcileError> hit_test(UiNodeArenaBase& arena,
                                                                      UiDensity density,
                                                                      UiNodeHandle handle,
                                                                      std::int32_t x,
                                                                      std::int32_t y) {
    UiRetainedNode* node = arena.get(handle);
    if (node == nullptr) return std::unexpected(UiReconcileError::stale(handle));
    const bool in_frame = inside(node->frame, x, y);
    // Only a clipping node shuts out its subtree here; children of other nodes can be hit outside
    // their parent's frame.
    if (node->modifier.clips_children() && !in_frame) return std::nullopt;
    // Later children are asked first, so they win where siblings overlap, and children win over
    // their parent.
    for (std::size_t i = node->children.size(); i-- > 0;) {
        auto hit = hit_test(arena, density, node->children[i], x, y);
        // Both an error and a found node end the search; an empty answer goes on to the next
        // sibling.
        if (!hit || *hit) return hit;
    }
    if (!in_frame) return std::nullopt;
    if (const auto* line = std::get_if<content::Line>(&node->content)) {
        const UiFrame box = paint::content_bounds(node->frame, node->resolved_at(density));
        const UiPixelPoint a = paint::projected_point(box, line->segment.start);
        const UiPixelPoint b = paint::projected_point(box, line->segment.end);
        const double abx = double(b.x) - a.x, aby = double(b.y) - a.y;
        const double apx = double(x) - a.x, apy = double(y) - a.y;
        const double length2 = abx * abx + aby * aby;
        // Finds the nearest point of the segment, with t held between its ends. For a segment from
        // (0,0) to (10,0) and the point (13,4), t is 1.3 cut to 1, leaving (3,4) and a distance of
        // 5. Equal ends give t 0, which avoids dividing by zero.
        const double t =
            length2 == 0.0 ? 0.0 : std::clamp((apx * abx + apy * aby) / length2, 0.0, 1.0);
        const double dx = apx - t * abx, dy = apy - t * aby;
        const std::int32_t stroke = density.pixels(line->width);
        const double w = stroke >= 2 ? stroke : 1;
        // Thin lines get a reach of 6 logical units to each side: at scale 1 a stroke of 2 is hit
        // within 6 pixels, one of 20 within 10. The frame test above still bounds this reach.
        const double r = std::max(w / 2.0, double(density.pixels(6.0f)));
        if (dx * dx + dy * dy > r * r) return std::nullopt;
    }
    if (is_pointer_interactive(arena, handle)) return handle;
    return std::nullopt;
}

std::expected<void, UiReconcileError> collect_focusable(const UiNodeArenaBase& arena,
                                                        UiNodeHandle handle,
                                                        std::vector<UiNodeHandle>& list) {
    const UiRetainedNode* node = arena.get(handle);
    if (node == nullptr) return std::unexpected(UiReconcileError::stale(handle));
    // Parents enter the list before their children and siblings keep their order. After an error
    // the list holds what was gathered so far.
    if (is_focusable(arena, handle)) list.push_back(handle);
    for (const UiNodeHandle child : node->children)
        if (auto r = collect_focusable(arena, child, list); !r) return r;
    return {};
}

bool publish_interaction(UiNodeArenaBase& arena, UiNodeHandle handle,
                         const std::optional<UiNodeHandle>& hovered,
                         const std::optional<UiNodeHandle>& pressed,
                         const std::optional<UiNodeHandle>& focused) noexcept {
    UiRetainedNode* node = arena.get(handle);
    if (node == nullptr) return false;
    // An empty optional equals no handle, so passing none clears that flag.
    const bool h = hovered == handle;
    const bool p = pressed == handle;
    const bool f = focused == handle;
    // False means nothing changed or the handle is dead, and the node is then not marked for
    // painting.
    if (node->hovered == h && node->pressed == p && node->focused == f) return false;
    node->hovered = h;
    node->pressed = p;
    node->focused = f;
    node->dirty |= dirty::kPaint;
    return true;
}

}  // namespace drav_ui::hit_testing

/*
 * Works out how much of a retained UI tree must be redone when described content changes, and
 * keeps the node arena consistent while nodes are marked or released. content_dirty_impact
 * compares two contents and yields dirty flags; mark_dirty writes flags to a node and carries the
 * measuring and placing part up through its parents. release_subtree frees nodes bottom-up, and
 * recover_failed_children uses both to tidy a parent after its children could not be built.
 */
#include "drav_ui/reconciler.h"

#include <variant>

namespace drav_ui::reconciler {

namespace {

// Leaves colour out on purpose, since callers treat a colour change as paint work rather than
// layout work.
bool text_layout_equal(const UiTextStyle& a, const UiTextStyle& b) {
    return shared_text_equal(a.family, b.family) && a.size == b.size &&
           a.line_height == b.line_height && a.weight == b.weight &&
           a.letter_spacing == b.letter_spacing && a.align == b.align && a.italic == b.italic;
}

std::uint8_t impact_of(const content::None&, const content::None&) {
    return 0;
}
std::uint8_t impact_of(const content::Linear& r, const content::Linear& d) {
    return r == d ? 0 : dirty::kLayout;
}
// A change of colour alone costs a repaint, a change of size alone costs layout, and both together
// set both flags.
std::uint8_t impact_of(const content::Text& r, const content::Text& d) {
    if (r == d) return 0;
    const bool layout_same =
        shared_text_equal(r.text, d.text) && text_layout_equal(r.options.style, d.options.style) &&
        r.options.max_lines == d.options.max_lines && r.options.overflow == d.options.overflow;
    const bool colour_differs = r.options.style.color != d.options.style.color;
    if (layout_same) return dirty::kPaint;
    return static_cast<std::uint8_t>(dirty::kLayout | (colour_differs ? dirty::kPaint : 0));
}
std::uint8_t impact_of(const content::EditableText& r, const content::EditableText& d) {
    if (r == d) return 0;
    const bool looks_only = shared_text_equal(r.text, d.text) &&
                            shared_text_equal(r.placeholder, d.placeholder) &&
                            text_layout_equal(r.style.style, d.style.style);
    // Every bit of 0x28 is also set in 0x3E, so a change of text, placeholder or layout style
    // marks all that a change of looks marks, and more.
    return looks_only ? 0x28 : 0x3E;
}
std::uint8_t impact_of(const content::Image& r, const content::Image& d) {
    if (r == d) return 0;
    // Source and dimensions decide the layout; a difference in any other field only repaints.
    const bool same_size =
        shared_text_equal(r.source, d.source) && r.width == d.width && r.height == d.height;
    return same_size ? dirty::kPaint : dirty::kLayout;
}
std::uint8_t impact_of(const content::Line& r, const content::Line& d) {
    return r == d ? 0 : dirty::kAll;
}
std::uint8_t impact_of(const content::Lines& r, const content::Lines& d) {
    return r == d ? 0 : dirty::kAll;
}

}  // namespace

std::uint8_t content_dirty_impact(const UiNodeContent& retained,
                                  const UiNodeContent& described) noexcept {
    // Different alternatives share nothing worth keeping. This test also guarantees that the
    // std::get below finds the same type; a mismatch there would throw out of a noexcept function.
    if (retained.index() != described.index()) return dirty::kAll;
    return std::visit(
        [&](const auto& r) -> std::uint8_t {
            using T = std::decay_t<decltype(r)>;
            return impact_of(r, std::get<T>(described));
        },
        retained);
}

// Marks a node and climbs towards the root. If a handle on the way is stale the error is returned,
// but nodes already passed keep their flags.
UiReconcileResult mark_dirty(UiNodeArenaBase& arena, UiNodeHandle handle, std::uint8_t flags) {
    std::optional<UiNodeHandle> at = handle;
    while (at) {
        auto node = arena.checked(*at);
        if (!node) return std::unexpected(node.error());
        (*node)->dirty |= flags;
        // Ancestors get only what a child can impose on them: measuring again implies placing
        // again, placing implies only placing, and any other flag ends the climb at this node.
        if (flags & dirty::kMeasure)
            flags = dirty::kMeasure | dirty::kPlace;
        else if (flags & dirty::kPlace)
            flags = dirty::kPlace;
        else
            return {};
        at = (*node)->parent;
    }
    return {};
}

// Frees the children first, then the node, counting each one in stats. The handle is not removed
// from its parent's child list, so the caller must do that.
UiReconcileResult release_subtree(UiNodeArenaBase& arena, UiNodeHandle handle,
                                  UiReconcileStats& stats) {
    auto node = arena.checked(handle);
    if (!node) return std::unexpected(node.error());
    while (!(*node)->children.empty()) {
        // Taken off the list before the recursive call, so an error further down leaves no link to
        // a partly released child.
        const UiNodeHandle last = (*node)->children.back();
        (*node)->children.pop_back();
        if (auto r = release_subtree(arena, last, stats); !r) return r;
    }
    arena.release_slot(handle);
    bump(stats.released);
    return {};
}

std::expected<UiResolvedModifier, UiReconcileError> resolved_modifier(UiNodeArenaBase& arena,
                                                                      UiNodeHandle handle,
                                                                      float scale,
                                                                      float text_scale) {
    auto node = arena.checked(handle);
    if (!node) return std::unexpected(node.error());
    return (*node)->resolved_at(UiDensity{scale, text_scale});
}

void recover_failed_children(UiNodeArenaBase& arena, UiNodeHandle parent,
                             const std::vector<UiNodeHandle>& created, UiReconcileStats& stats) {
    // One created node may lie inside another's subtree and already be gone, hence the liveness
    // test. Errors are ignored because this is already the failure path.
    for (const UiNodeHandle h : created)
        if (arena.is_live(h)) (void)release_subtree(arena, h, stats);
    UiRetainedNode* p = arena.get(parent);
    if (p == nullptr) return;
    // Drops the links to nodes released above, and to any other child no longer live, while
    // keeping the order of the rest.
    std::erase_if(p->children, [&](UiNodeHandle h) { return !arena.is_live(h); });
    (void)mark_dirty(arena, parent, dirty::kStructure);
}

}  // namespace drav_ui::reconciler

/*
 * Keeps retained UI nodes in a fixed number of slots and names them by handles made of a slot
 * index and a generation. Allocation raises the slot's generation, so a handle kept after its slot
 * was released and reused no longer matches. Lookups go through one liveness test and give null or
 * a stale error for such handles. Each node also caches its resolved modifier for one density.
 */
#include "drav_ui/arena.h"

#include <fmt/format.h>

namespace drav_ui {

std::string debug_string(const UiNodeHandle& h) {
    return fmt::format("UiNodeHandle {{ index: {}, generation: {} }}", h.index, h.generation);
}

bool operator==(const UiReconcileError& a, const UiReconcileError& b) noexcept {
    if (a.kind != b.kind || a.capacity != b.capacity || !(a.handle == b.handle)) return false;
    // With a key pair missing on either side, the errors match only if it is missing on both.
    if (!a.keys || !b.keys) return a.keys == b.keys;
    return *a.keys == *b.keys;
}

std::string debug_string(const UiReconcileError& e) {
    using K = UiReconcileError::Kind;
    switch (e.kind) {
        case K::InvalidCapacity:
            return "InvalidCapacity";
        case K::ArenaExhausted:
            return fmt::format("ArenaExhausted {{ capacity: {} }}", e.capacity);
        case K::DescriptionMustBeginWithRoot:
            return "DescriptionMustBeginWithRoot";
        case K::DuplicateSiblingKey:
            return fmt::format("DuplicateSiblingKey(({}, {}))",
                               e.keys ? debug_string(e.keys->first) : std::string(),
                               e.keys ? debug_string(e.keys->second) : std::string());
        case K::StaleHandle:
            return fmt::format("StaleHandle({})", debug_string(e.handle));
        case K::InvalidRetainedContent:
            return fmt::format("InvalidRetainedContent({})", debug_string(e.handle));
    }
    return "UiReconcileError";
}

const UiResolvedModifier& UiRetainedNode::resolved_at(UiDensity density) {
    // The test sees only the density, so a changed modifier keeps giving the old result until
    // resolved is reset.
    const bool valid = resolved && resolved_for && resolved_for->scale == density.scale &&
                       resolved_for->text_scale == density.text_scale;
    if (!valid) {
        resolved = modifier.resolve(density.scale);
        resolved_for = density;
    }
    return *resolved;
}

UiNodeArenaBase::UiNodeArenaBase(std::size_t capacity)
    : nodes_(capacity), generations_(capacity, 0) {
    // release_slot is noexcept and pushes here; growing the list there could throw and end the
    // program.
    free_.reserve(capacity);
}

bool UiNodeArenaBase::is_live(UiNodeHandle h) const noexcept {
    return h.index < nodes_.size() && nodes_[h.index].has_value() &&
           generations_[h.index] == h.generation;
}

UiRetainedNode* UiNodeArenaBase::get(UiNodeHandle h) noexcept {
    return is_live(h) ? &*nodes_[h.index] : nullptr;
}

const UiRetainedNode* UiNodeArenaBase::get(UiNodeHandle h) const noexcept {
    return is_live(h) ? &*nodes_[h.index] : nullptr;
}

std::expected<UiRetainedNode*, UiReconcileError> UiNodeArenaBase::checked(UiNodeHandle h) noexcept {
    if (!is_live(h)) return std::unexpected(UiReconcileError::stale(h));
    return &*nodes_[h.index];
}

std::expected<UiNodeHandle, UiReconcileError> UiNodeArenaBase::allocate_slot(UiRetainedNode node) {
    std::size_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        // next_fresh_ only grows, so this is reached when no released slot waits and every slot
        // has been used.
        if (next_fresh_ == nodes_.size())
            return std::unexpected(UiReconcileError::exhausted(nodes_.size()));
        index = next_fresh_++;
    }
    // Raised before the handle is made: a slot's first handle carries 1, the next one 2.
    generations_[index] += 1;  // wraps
    const UiNodeHandle handle{index, generations_[index]};
    node.handle = handle;
    node.children.clear();
    node.resolved.reset();
    node.resolved_for.reset();
    node.size = {};
    node.frame = {};
    // Matches no ordinary pass number, so the first measurement is not taken for a repeated one.
    node.measure_pass = UINT64_MAX;
    node.hovered = node.pressed = node.focused = false;
    node.dirty = dirty::kAll;
    nodes_[index].emplace(std::move(node));
    if (live_ != SIZE_MAX) ++live_;
    return handle;
}

void UiNodeArenaBase::release_slot(UiNodeHandle h) noexcept {
    // Ignoring a dead handle keeps an index from entering the free list twice and being given to
    // two nodes.
    if (!is_live(h)) return;
    nodes_[h.index].reset();
    clear_messages(h.index);
    free_.push_back(h.index);  // room reserved at creation
    if (live_ > 0) --live_;
}

}  // namespace drav_ui

/*
 * Brings a retained node's children in line with a new list of descriptions while keeping the
 * handles of nodes whose key and kind still match. reconcile_children picks a route from the two
 * list lengths and the keys; matches go through update_node and a recursive call, new nodes
 * through create_subtree, and vanished ones through release_subtree. Handles created at one level
 * are collected so that an error there can undo them. Sibling keys must be unique, which
 * validate_description checks and reconcile_children takes for granted. Only the message handling
 * depends on M; the tree walks that do not are plain functions in the reconciler namespace.
 */
#pragma once
// UiReconciler: matches a freshly described child list against a retained node's children by
// key, updates matches in place, creates and releases subtrees, and records on every node the
// work the change requires as dirty flags.
//
// A reconciliation that fails part way gives back what it created and leaves the parent's child
// list free of released handles, so a screen whose description exceeded the arena once can
// reconcile again.

#include "drav_ui/arena.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <vector>

namespace drav_ui {

// One node can add to several counters: a node whose kind changed counts under visited and
// replaced, and the nodes built in its place count under created.
struct UiReconcileStats {
    std::uint64_t visited = 0;
    std::uint64_t created = 0;
    std::uint64_t updated = 0;
    std::uint64_t moved = 0;
    std::uint64_t released = 0;
    std::uint64_t replaced = 0;
    friend bool operator==(const UiReconcileStats&, const UiReconcileStats&) = default;
};

// Saturates: a counter at its maximum stays there instead of wrapping to 0.
inline void bump(std::uint64_t& counter) noexcept {
    if (counter != UINT64_MAX) ++counter;
}

using UiReconcileResult = std::expected<void, UiReconcileError>;

namespace reconciler {

// The dirty flags a change of content requires.
std::uint8_t content_dirty_impact(const UiNodeContent& retained,
                                  const UiNodeContent& described) noexcept;

// Sets the flags and walks to the root: measure adds measure and place to every ancestor, place
// adds place.
UiReconcileResult mark_dirty(UiNodeArenaBase& arena, UiNodeHandle handle, std::uint8_t flags);

// Releases the node's subtree, children last first, each subtree before its parent. The node is
// not removed from its parent's list.
UiReconcileResult release_subtree(UiNodeArenaBase& arena, UiNodeHandle handle,
                                  UiReconcileStats& stats);

std::expected<UiResolvedModifier, UiReconcileError> resolved_modifier(UiNodeArenaBase& arena,
                                                                      UiNodeHandle handle,
                                                                      float scale,
                                                                      float text_scale);

// Gives back the subtrees created by a failed reconciliation and drops released handles from the
// parent's list.
void recover_failed_children(UiNodeArenaBase& arena, UiNodeHandle parent,
                             const std::vector<UiNodeHandle>& created, UiReconcileStats& stats);

// Keys need to be unique among siblings only; the same key may occur under different parents.
// Without this check, two descriptions with key A could both match the same old node in
// reconcile_children, and its handle would be listed twice. Each child is compared with the ones
// before it, so 4 children cost 6 comparisons.
template <class M>
UiReconcileResult validate_description(const UiDescription<M>& description) {
    const auto& c = description.children;
    for (std::size_t i = 0; i < c.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            if (c[j].key == c[i].key)
                return std::unexpected(UiReconcileError::duplicate(c[i].key, description.key));
        // Descends into child i before child i+1 is compared, so a duplicate inside an earlier
        // sibling's subtree is reported first.
        if (auto r = validate_description(c[i]); !r) return r;
    }
    return {};
}

}  // namespace reconciler

template <class M>
class UiReconciler {
  public:
    explicit UiReconciler(UiNodeArena<M>& arena) : arena_(arena) {}

    // Like the next two methods, this passes the arena on as its message-independent base, so the
    // walk itself is not instantiated per message type.
    UiReconcileResult mark_dirty(UiNodeHandle handle, std::uint8_t flags) {
        return reconciler::mark_dirty(arena_, handle, flags);
    }

    UiReconcileResult release_subtree(UiNodeHandle handle, UiReconcileStats& stats) {
        return reconciler::release_subtree(arena_, handle, stats);
    }

    std::expected<UiResolvedModifier, UiReconcileError> resolved_modifier(UiNodeHandle handle,
                                                                          float scale,
                                                                          float text_scale) {
        return reconciler::resolved_modifier(arena_, handle, scale, text_scale);
    }

    // The caller guarantees the same key and kind. Children are not touched.
    UiReconcileResult update_node(UiNodeHandle handle, const UiDescription<M>& d,
                                  UiReconcileStats& stats) {
        auto checked = arena_.checked(handle);
        if (!checked) return std::unexpected(checked.error());
        UiRetainedNode& node = **checked;
        // Both comparisons must run before the assignments below, because they need the old
        // modifier and content next to the new ones.
        std::uint8_t impact = node.modifier.dirty_impact_compared_with(d.modifier) |
                              reconciler::content_dirty_impact(node.content, d.content);
        if (node.explicit_key != d.explicit_key) impact |= dirty::kSemantics;
        node.explicit_key = d.explicit_key;
        if (!(node.modifier == d.modifier)) {
            // The resolved values were derived from the old modifier, so they are dropped together
            // with it and have to be worked out again.
            node.modifier = d.modifier;
            node.resolved.reset();
            node.resolved_for.reset();
        }
        // Messages are replaced on every call without adding to the impact, so a node whose only
        // change is its click message gets the new one but is neither counted as updated nor
        // marked dirty.
        if (!(node.content == d.content)) node.content = d.content;
        *arena_.messages(handle) = UiNodeMessages<M>{d.on_click, d.on_drag};
        if (impact != 0) {
            bump(stats.updated);
            return mark_dirty(handle, impact);
        }
        return {};
    }

    // Allocates the node and its subtree in pre-order; the caller attaches it. A subtree whose
    // creation fails part way is released again.
    std::expected<UiNodeHandle, UiReconcileError> create_subtree(UiNodeHandle parent,
                                                                 const UiDescription<M>& d,
                                                                 UiReconcileStats& stats) {
        UiRetainedNode node;
        node.parent = parent;
        node.modifier = d.modifier;
        node.content = d.content;
        node.key = d.key;
        node.explicit_key = d.explicit_key;
        node.kind = d.kind;
        auto handle = arena_.allocate(std::move(node), UiNodeMessages<M>{d.on_click, d.on_drag});
        // Nothing was allocated at this level, so there is nothing to release before passing the
        // error up.
        if (!handle) return handle;
        bump(stats.created);
        // The caller counts the top node as visited and this loop counts the descendants. A
        // description with two leaf children adds 2 here and 1 in the caller, and 3 to created.
        for (const auto& child : d.children) {
            bump(stats.visited);
            auto created = create_subtree(*handle, child, stats);
            // The failed child has already released its own part and was never attached, so
            // releasing this node covers it and the children finished before. The release result
            // is ignored because the creation error is the one to report.
            if (!created) {
                (void)release_subtree(*handle, stats);
                return created;
            }
            arena_.get(*handle)->children.push_back(*created);
        }
        return handle;
    }

    // Tries the cheap cases first: nothing on either side, only additions, only removals, then
    // equal keys in equal order, and last a search by key. Where the child list changes, the
    // parent gets the structure flag through finish_changed; where it does not, only the children
    // flag is cleared, since update_node has already marked the nodes that differ.
    UiReconcileResult reconcile_children(UiNodeHandle parent,
                                         const std::vector<UiDescription<M>>& d,
                                         UiReconcileStats& stats) {
        auto checked = arena_.checked(parent);
        if (!checked) return std::unexpected(checked.error());
        UiRetainedNode* p = *checked;
        const std::size_t m = p->children.size();
        const std::size_t n = d.size();
        // Holds the handles created at this level only. A nested call keeps its own list and
        // cleans up its own parent before the error reaches this one.
        std::vector<UiNodeHandle> created;
        const auto fail = [&](UiReconcileError error) -> UiReconcileResult {
            reconciler::recover_failed_children(arena_, parent, created, stats);
            return std::unexpected(std::move(error));
        };

        if (m == 0 && n == 0) {
            p->dirty &= static_cast<std::uint8_t>(~dirty::kChildren);
            return {};
        }
        if (m == 0) {
            for (const auto& description : d) {
                bump(stats.visited);
                auto h = create_subtree(parent, description, stats);
                if (!h) return fail(h.error());
                // Recorded for undo as well as attached: if the third of five descriptions fails,
                // the first two are released and taken off the parent's list again.
                created.push_back(*h);
                p->children.push_back(*h);
            }
            return finish_changed(parent);
        }
        if (n == 0) {
            // Goes from last to first and takes each handle off the list before releasing it, so
            // the list does not name a released child.
            while (!p->children.empty()) {
                const UiNodeHandle last = p->children.back();
                p->children.pop_back();
                if (auto r = release_subtree(last, stats); !r) return fail(r.error());
            }
            return finish_changed(parent);
        }

        // Tests every key before changing anything. Old keys A, B, C against new A, B, C take the
        // positional route; against A, C, B the test stops at index 1 and the keyed route runs.
        bool positional = m == n;
        if (positional) {
            for (std::size_t i = 0; i < n; ++i) {
                const UiRetainedNode* o = arena_.get(p->children[i]);
                if (o == nullptr) return fail(UiReconcileError::stale(p->children[i]));
                if (!(o->key == d[i].key)) {
                    positional = false;
                    break;
                }
            }
        }

        if (positional) {
            bool changed = false;
            for (std::size_t i = 0; i < n; ++i) {
                bump(stats.visited);
                const UiNodeHandle h = p->children[i];
                auto o = arena_.checked(h);
                if (!o) return fail(o.error());
                if ((*o)->kind == d[i].kind) {
                    if (auto r = update_node(h, d[i], stats); !r) return fail(r.error());
                    if (auto r = reconcile_children(h, d[i].children, stats); !r)
                        return fail(r.error());
                } else {
                    // Same key but another kind cannot be updated in place. The old subtree goes
                    // first, so the two are not held in the arena together. Until the slot is
                    // overwritten below, the list still names the released handle, which recovery
                    // drops if creation fails.
                    if (auto r = release_subtree(h, stats); !r) return fail(r.error());
                    bump(stats.replaced);
                    auto replacement = create_subtree(parent, d[i], stats);
                    if (!replacement) return fail(replacement.error());
                    created.push_back(*replacement);
                    p->children[i] = *replacement;
                    changed = true;
                }
            }
            // Updates alone leave the handles as they were, so only a replacement makes this a
            // structural change.
            if (changed) return finish_changed(parent);
            p->dirty &= static_cast<std::uint8_t>(~dirty::kChildren);
            return {};
        }

        // In this route the parent's own list is left alone until the new one is complete, so a
        // failure starts its recovery from the old order.
        const std::vector<UiNodeHandle> old = p->children;
        std::vector<UiNodeHandle> kept;
        kept.reserve(n);
        for (std::size_t j = 0; j < n; ++j) {
            bump(stats.visited);
            std::size_t found = old.size();
            // Linear search, up to m times n key comparisons. The null test skips old nodes that
            // an earlier round released because their kind had changed.
            for (std::size_t q = 0; q < old.size(); ++q) {
                const UiRetainedNode* o = arena_.get(old[q]);
                if (o != nullptr && o->key == d[j].key) {
                    found = q;
                    break;
                }
            }
            UiNodeHandle keep;
            if (found < old.size()) {
                const UiNodeHandle h = old[found];
                if (arena_.get(h)->kind == d[j].kind) {
                    if (auto r = update_node(h, d[j], stats); !r) return fail(r.error());
                    if (auto r = reconcile_children(h, d[j].children, stats); !r)
                        return fail(r.error());
                    keep = h;
                } else {
                    if (auto r = release_subtree(h, stats); !r) return fail(r.error());
                    bump(stats.replaced);
                    auto replacement = create_subtree(parent, d[j], stats);
                    if (!replacement) return fail(replacement.error());
                    created.push_back(*replacement);
                    keep = *replacement;
                }
                // Compares absolute positions, not relative order. Going from A, B, C to B, C
                // finds B at 1 for place 0 and C at 2 for place 1, so both count as moved.
                if (found != j) bump(stats.moved);
            } else {
                auto fresh = create_subtree(parent, d[j], stats);
                if (!fresh) return fail(fresh.error());
                created.push_back(*fresh);
                keep = *fresh;
            }
            kept.push_back(keep);
        }
        // Runs after all descriptions are matched, because until then a later one could still
        // claim an old node. Nodes replaced for their kind are no longer live and are skipped,
        // which avoids releasing them twice.
        for (const UiNodeHandle h : old) {
            if (!arena_.is_live(h)) continue;
            if (std::find(kept.begin(), kept.end(), h) != kept.end()) continue;
            if (auto r = release_subtree(h, stats); !r) return fail(r.error());
        }
        if (kept == p->children) {
            p->dirty &= static_cast<std::uint8_t>(~dirty::kChildren);
            return {};
        }
        p->children = std::move(kept);
        return finish_changed(parent);
    }

  private:
    UiReconcileResult finish_changed(UiNodeHandle parent) {
        // The children flag is cleared after marking, so it ends up clear on the parent whatever
        // flags the marking has set there.
        if (auto r = mark_dirty(parent, dirty::kStructure); !r) return r;
        arena_.get(parent)->dirty &= static_cast<std::uint8_t>(~dirty::kChildren);
        return {};
    }

    // Held by reference, so the arena must outlive the reconciler.
    UiNodeArena<M>& arena_;
};

}  // namespace drav_ui

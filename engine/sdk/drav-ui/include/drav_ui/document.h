/*
 * Takes a retained tree through describe, reconcile, layout and paint, skipping the steps a frame
 * does not need. `create` allocates the arena and its root; `update_impl` keeps the steps in that
 * order because layout reads the root's dirty flags after reconciling, and paint depends on what
 * both steps report. The router holds handles into the same arena, so a rebuild is followed by a
 * cleanup of those handles. Input between updates can raise `repaint_requested`, which the next
 * update serves. One report is kept for the last frame that did work and another for idle frames,
 * and callers get a pointer to one of them.
 */
#pragma once
// UiDocument: one retained screen. Its owner calls update every frame; the document describes
// and reconciles only when asked to rebuild, lays out only when the root needs it and paints only
// when something changed, and answers with a report holding the shared command list. Pointer and
// navigation input reach the same document between updates.
//
// The arena holds twice the node limit: a rebuild creates the new subtrees before it releases the
// old ones, so a screen switching between two views briefly holds both.

#include "drav_ui/arena.h"
#include "drav_ui/input.h"
#include "drav_ui/layout.h"
#include "drav_ui/paint.h"
#include "drav_ui/reconciler.h"
#include "drav_ui/tree.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace drav_ui {

// The largest node limit: its arena of twice the limit stays within the publisher's node indices.
inline constexpr std::size_t kMaxDocumentNodes = 8192;

// `pass` is the document's running layout number, so it keeps growing across updates, while
// `measured` and `placed` cover that one pass.
struct UiLayoutStats {
    std::uint64_t pass = 0;
    std::uint64_t measured = 0;
    std::uint64_t placed = 0;
    friend bool operator==(const UiLayoutStats&, const UiLayoutStats&) = default;
};

struct UiPaintStats {
    std::uint64_t painted = 0;
    std::size_t command_count = 0;
    friend bool operator==(const UiPaintStats&, const UiPaintStats&) = default;
};

// An absent `layout_stats` or `paint_stats` means that step did not run. `commands` is filled in
// either way: without a paint it is the list recorded earlier. `live_nodes` includes the root,
// hence its start at 1.
struct UiDocumentUpdate {
    std::optional<UiLayoutStats> layout_stats;
    std::optional<UiPaintStats> paint_stats;
    UiReconcileStats reconcile_stats;
    std::size_t live_nodes = 1;
    bool reconciled = false;
    UiPaintCommands commands;
};

// `kind` tells which of the three payloads has meaning; the factories leave the others at their
// defaults, which keeps the memberwise comparison valid.
struct UiDocumentError {
    enum class Kind : std::uint8_t { InvalidLimits, EmptyViewport, Build, Reconcile, Paint };
    Kind kind = Kind::InvalidLimits;
    UiBuildError build{};
    UiReconcileError reconcile{};
    UiPaintError paint{};

    static UiDocumentError of(Kind k) { return UiDocumentError{k, {}, {}, {}}; }
    static UiDocumentError from(UiBuildError e) { return {Kind::Build, std::move(e), {}, {}}; }
    static UiDocumentError from(UiReconcileError e) {
        return {Kind::Reconcile, {}, std::move(e), {}};
    }
    static UiDocumentError from(UiPaintError e) { return {Kind::Paint, {}, {}, std::move(e)}; }
    friend bool operator==(const UiDocumentError&, const UiDocumentError&) = default;
};
std::string debug_string(const UiDocumentError& error);

namespace document {
// The viewport as layout reads it: sides above the largest bounded size are clamped to it.
std::int32_t layout_side(std::uint32_t side) noexcept;
UiPaintCommands empty_commands();
}  // namespace document

// Reports are returned as pointers to members, so they stay valid no longer than the document and
// a later update overwrites their contents. A caller that wants to keep one must copy it.
template <class M>
class UiDocument {
  public:
    using UpdateResult = std::expected<const UiDocumentUpdate*, UiDocumentError>;
    using InputResult = std::expected<UiInputResult<M>, UiDocumentError>;

    // A node limit of 0 or above 8192 is refused; depth 0 and paint capacity 0 are accepted.
    static std::expected<std::unique_ptr<UiDocument>, UiDocumentError> create(
        std::size_t node_limit, std::size_t depth_limit, std::size_t paint_capacity) {
        if (node_limit == 0 || node_limit > kMaxDocumentNodes)
            return std::unexpected(UiDocumentError::of(UiDocumentError::Kind::InvalidLimits));
        auto arena = UiNodeArena<M>::create(2 * node_limit);
        if (!arena) return std::unexpected(UiDocumentError::from(arena.error()));
        // The root takes an arena slot but carries no messages. The document keeps its handle for
        // life and gives the reconciler only the children below it.
        UiRetainedNode root;
        root.key = UiKey::root();
        root.kind = UiNodeKind::Root;
        root.explicit_key = true;
        auto handle = (*arena)->allocate(std::move(root), {});
        if (!handle) return std::unexpected(UiDocumentError::from(handle.error()));
        return std::unique_ptr<UiDocument>(
            new UiDocument(std::move(*arena), *handle, node_limit, depth_limit, paint_capacity));
    }

    // `host_measurer` is the host text measurer when the host offers one. `describe` gets the
    // root scope and is called only when a rebuild runs.
    template <class Describe>
    UpdateResult update_impl(std::uint32_t width, std::uint32_t height,
                             const UiTextMeasurer* host_measurer, Describe&& describe) {
        if (width == 0 || height == 0)
            return std::unexpected(UiDocumentError::of(UiDocumentError::Kind::EmptyViewport));
        const UiTextMeasurer& measurer = host_measurer ? *host_measurer : text_measurer_;
        const std::uint64_t revision = measurer.metrics_revision();
        const bool host = host_measurer != nullptr;
        // Text sizes depend on the measurer, so switching between host and built-in measuring, or
        // a new metrics revision, makes the earlier layout outdated even if no node changed.
        if (host != host_measured_ || revision != measurer_revision_) {
            host_measured_ = host;
            measurer_revision_ = revision;
            mark_root(dirty::kLayout);
        }
        // The stored viewport starts at 0 by 0, a size refused above, so the first accepted size
        // differs from it and marks the root for layout. Pointer input gets the same density as
        // layout here, which keeps hit testing in step with the placed frames.
        if (width != viewport_width_ || height != viewport_height_ ||
            !(density_ == UiDensity{1.0f, 1.0f})) {
            viewport_width_ = width;
            viewport_height_ = height;
            density_ = UiDensity{1.0f, 1.0f};
            input_density = density_;
            mark_root(dirty::kLayout);
        }

        UiReconcileStats stats{};
        // The request is cleared only at the end of this block. If describing, validating or
        // reconciling fails, it stays set and the next update describes the screen again.
        if (rebuild_requested) {
            UiScope<M> scope(node_limit_, depth_limit_);
            if (auto described = describe(scope); !described)
                return std::unexpected(UiDocumentError::from(described.error()));
            const UiDescription<M> description = root_description<M>(scope.take_children());
            // Validation comes before the reconciler touches the arena, so a refused description
            // leaves the retained tree as it was.
            if (auto valid = reconciler::validate_description(description); !valid)
                return std::unexpected(UiDocumentError::from(valid.error()));
            // Counts the root, which `reconcile_children` is not asked to visit. A screen with no
            // children thus still reports a non-zero count, and the code below reads that as a
            // sign that a rebuild ran.
            stats.visited = 1;
            if (auto r =
                    UiReconciler<M>(*arena_).reconcile_children(root_, description.children, stats);
                !r)
                return std::unexpected(UiDocumentError::from(r.error()));
            UiRetainedNode* root = arena_->get(root_);
            if (root == nullptr) return std::unexpected(UiDocumentError::from(stale_root()));
            root->dirty &= static_cast<std::uint8_t>(~dirty::kChildren);
            // Reconciling may have released nodes the router still names; their handles must go
            // before the next input uses them.
            router.sanitize(*arena_);
            rebuild_requested = false;
        }

        UiRetainedNode* root = arena_->get(root_);
        if (root == nullptr) return std::unexpected(UiDocumentError::from(stale_root()));

        std::optional<UiLayoutStats> layout_stats;
        if (root->dirty & (dirty::kMeasure | dirty::kPlace)) {
            ++layout_pass_;
            LayoutContext ctx(*arena_, measurer, density_, layout_pass_);
            const std::int32_t w = document::layout_side(width);
            const std::int32_t h = document::layout_side(height);
            // When only placing is due and the root already has the viewport's size, measuring is
            // skipped. Otherwise both bounds of a side get the same value: an 800 by 600 viewport
            // passes {800, 800, 600, 600}.
            if ((root->dirty & dirty::kMeasure) || !(root->size == UiSize{w, h}))
                if (auto m = ctx.measure_node(root_, {w, w, h, h}); !m)
                    return std::unexpected(UiDocumentError::from(m.error()));
            if (auto p = ctx.place_node(root_, 0, 0); !p)
                return std::unexpected(UiDocumentError::from(p.error()));
            layout_stats = UiLayoutStats{layout_pass_, ctx.measured(), ctx.placed()};
        }

        // `visited` is left out on purpose: a rebuild that walked the tree but altered nothing
        // needs no new command list.
        const bool changed =
            stats.created || stats.updated || stats.moved || stats.released || stats.replaced;
        if (layout_stats || changed || repaint_requested) {
            // `create` accepts a paint capacity of 0, so the refusal comes here, at the first
            // update that has to paint.
            if (paint_capacity_ == 0)
                return std::unexpected(UiDocumentError::from(
                    UiPaintError{UiPaintError::Kind::InvalidCapacity, {}, 0}));
            PaintContext ctx(*arena_, measurer, paint_capacity_, density_);
            if (auto p = ctx.record_node(root_, 1.0f); !p)
                return std::unexpected(UiDocumentError::from(p.error()));
            const std::uint64_t painted = ctx.painted();
            // The finished list is immutable and shared, so both reports can hold it without
            // copying, and a caller that kept an earlier list still has it after this repaint.
            UiPaintCommands commands =
                std::make_shared<const std::vector<UiPaintCommand>>(ctx.take_commands());
            repaint_requested = false;
            last_update_ = UiDocumentUpdate{layout_stats,
                                            UiPaintStats{painted, commands->size()},
                                            stats,
                                            arena_->live(),
                                            stats.visited != 0,
                                            commands};
            // Prepared now so that later frames with nothing to do can return it unchanged. It
            // takes over the command list last, after the other report has read its size and
            // shared it.
            idle_update_ = UiDocumentUpdate{std::nullopt,   std::nullopt, {},
                                            arena_->live(), false,        std::move(commands)};
            return &last_update_;
        }
        if (stats.visited == 0) return &idle_update_;
        // A rebuild ran but left the picture as it was, so its statistics are reported with the
        // list from the last paint.
        last_update_ = UiDocumentUpdate{std::nullopt,   std::nullopt, stats,
                                        arena_->live(), true,         idle_update_.commands};
        idle_update_.live_nodes = arena_->live();
        idle_update_.reconcile_stats = {};
        return &last_update_;
    }

    InputResult dispatch_pointer(UiPointerKind kind, std::int32_t x, std::int32_t y) {
        bool repaint = false;
        auto r = router.pointer(*arena_, root_, input_density, kind, x, y, repaint);
        // The flag is only ever raised here: an input that changes nothing must not withdraw a
        // repaint requested by an earlier one.
        if (repaint) repaint_requested = true;
        if (!r) return std::unexpected(UiDocumentError::from(r.error()));
        return std::move(*r);
    }

    InputResult dispatch_navigation(UiNavigationKey key) {
        bool repaint = false;
        auto r = router.navigation(*arena_, root_, key, repaint);
        if (repaint) repaint_requested = true;
        if (!r) return std::unexpected(UiDocumentError::from(r.error()));
        return std::move(*r);
    }

    // Typed text for the focused editable node; the owner sets the repaint request from the
    // result's flags.
    UiInputResult<M> text_input(std::string_view text) { return router.text_input(*arena_, text); }

    UiNodeArena<M>& arena() noexcept { return *arena_; }
    UiNodeHandle root() const noexcept { return root_; }
    std::uint64_t layout_pass() const noexcept { return layout_pass_; }
    const UiDocumentUpdate& last_update() const noexcept { return last_update_; }
    const UiDocumentUpdate& idle_update() const noexcept { return idle_update_; }
    std::size_t node_limit() const noexcept { return node_limit_; }

    UiInputRouter<M> router;
    UiDensity input_density{1.0f, 1.0f};
    // Both requests start set, so the first update describes the screen and records a command
    // list.
    bool rebuild_requested = true;
    bool repaint_requested = true;

  private:
    UiDocument(std::unique_ptr<UiNodeArena<M>> arena, UiNodeHandle root, std::size_t node_limit,
               std::size_t depth_limit, std::size_t paint_capacity)
        : arena_(std::move(arena)),
          root_(root),
          node_limit_(node_limit),
          depth_limit_(depth_limit),
          paint_capacity_(paint_capacity) {
        // Both reports share this starting list until the first paint replaces it.
        const UiPaintCommands empty = document::empty_commands();
        last_update_.commands = empty;
        idle_update_.commands = empty;
    }

    // Adds flags without clearing those already set. Marking the root alone is enough to start a
    // layout, because `update_impl` looks only at the root's flags to decide.
    void mark_root(std::uint8_t flags) {
        UiRetainedNode* root = arena_->get(root_);
        check_invariant(root != nullptr, "the permanent retained root is always live");
        root->dirty |= flags;
    }

    UiReconcileError stale_root() const { return UiReconcileError::stale(root_); }

    UiDocumentUpdate last_update_;
    UiDocumentUpdate idle_update_;
    std::unique_ptr<UiNodeArena<M>> arena_;
    UiNodeHandle root_;
    std::uint64_t layout_pass_ = 0;
    bool host_measured_ = false;
    std::uint64_t measurer_revision_ = 0;
    std::size_t node_limit_;
    std::size_t depth_limit_;
    std::size_t paint_capacity_;
    std::uint32_t viewport_width_ = 0;
    std::uint32_t viewport_height_ = 0;
    UiDensity density_{1.0f, 1.0f};
    DeterministicUiTextMeasurer text_measurer_;
};

}  // namespace drav_ui

DRAV_UI_DEBUG_FORMATTER(drav_ui::UiDocumentError);

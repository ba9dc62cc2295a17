/*
 * Keeps an arena with one root node and drives it through the stages of a UI pass. A closure given
 * to describe() fills a fresh scope, whose children are reconciled under the root; lay_out() then
 * measures and places that tree. The arena and root outlive each call, so a second describe()
 * works on the tree left by the first, and paths are looked up against the latest result.
 */
#pragma once
// A retained tree built from a describe closure, for tests of layout, paint and input.

#include "drav_ui/layout.h"
#include "drav_ui/reconciler.h"
#include "drav_ui/tree.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace drav_ui_test {

template <class M>
struct Retained {
    std::unique_ptr<drav_ui::UiNodeArena<M>> arena;
    drav_ui::UiNodeHandle root;
    std::uint64_t pass = 0;

    explicit Retained(std::size_t capacity = 128)
        : arena(*drav_ui::UiNodeArena<M>::create(capacity)) {
        drav_ui::UiRetainedNode node;
        node.key = drav_ui::UiKey::root();
        node.kind = drav_ui::UiNodeKind::Root;
        node.explicit_key = true;
        root = *arena->allocate(std::move(node), {});
    }

    template <class Describe>
    void describe(Describe&& d) {
        // The scope's node limit includes the root, as does the arena's capacity, so both allow
        // the same number of described nodes.
        drav_ui::UiScope<M> scope(capacity(), 16);
        // A failed ASSERT returns from this method only; the calling test goes on.
        ASSERT_TRUE(d(scope).has_value());
        auto description = drav_ui::root_description<M>(scope.take_children());
        drav_ui::UiReconcileStats stats;
        ASSERT_TRUE(drav_ui::UiReconciler<M>(*arena)
                        .reconcile_children(root, description.children, stats)
                        .has_value());
    }

    std::size_t capacity() const { return arena->capacity(); }

    // The node at a path of child indices from the root.
    drav_ui::UiNodeHandle at(std::initializer_list<std::size_t> path) const {
        // An empty path gives the root itself.
        drav_ui::UiNodeHandle h = root;
        for (std::size_t i : path)
            h = arena->get(h)->children.at(i);
        return h;
    }
    drav_ui::UiRetainedNode& node(std::initializer_list<std::size_t> path) {
        return *arena->get(at(path));
    }

    // Measures the root tight to the viewport and places it at the origin.
    void lay_out(std::int32_t width, std::int32_t height, drav_ui::UiDensity density = {},
                 const drav_ui::UiTextMeasurer* measurer = nullptr) {
        static const drav_ui::DeterministicUiTextMeasurer fallback;
        // The counter goes up before use, so the first layout is pass 1 and later ones get a
        // higher number.
        drav_ui::LayoutContext ctx(*arena, measurer ? *measurer : fallback, density, ++pass);
        ASSERT_TRUE(ctx.measure_node(root, {width, width, height, height}).has_value());
        ASSERT_TRUE(ctx.place_node(root, 0, 0).has_value());
    }
};

template <class M>
drav_ui::UiNodeProps<M> with(drav_ui::UiModifierResult modifier) {
    // EXPECT is used because ASSERT returns without a value and so can't stand in a function that
    // returns one.
    EXPECT_TRUE(modifier.has_value());
    drav_ui::UiNodeProps<M> props;
    props.modifier = std::move(*modifier);
    return props;
}

inline drav_ui::UiModifier sized(float width, float height) {
    return *drav_ui::UiModifier{}.size(width, height);
}

}  // namespace drav_ui_test

// Node arena and reconciler: allocation and generations, the positional and keyed paths, dirty
// impacts and their propagation, validation, and recovery from a failed reconciliation.

#include "drav_ui/reconciler.h"

#include <gtest/gtest.h>

#include <string>

// The typed tests' ctest names carry this type's name: it stays in the file's anonymous namespace.
namespace {
enum class Msg { Go, Stop };
}  // namespace

namespace reconciler_test {

namespace {

using namespace drav_ui;
using RK = UiReconcileError::Kind;

// Owns an arena whose root already exists, and keeps the root's handle between runs. The capacity
// includes the root, so Tree(4) has room for three more nodes.
template <class M>
struct Tree {
    std::unique_ptr<UiNodeArena<M>> arena;
    UiNodeHandle root;

    // The root is allocated by hand because reconcile_children needs a live parent to work on.
    // Both results are dereferenced unchecked, so the capacity must be at least 1.
    explicit Tree(std::size_t capacity) : arena(*UiNodeArena<M>::create(capacity)) {
        UiRetainedNode node;
        node.key = UiKey::root();
        node.kind = UiNodeKind::Root;
        node.explicit_key = true;
        root = *arena->allocate(std::move(node), {});
    }
    // Each call makes a new reconciler, so whatever carries over from one run to the next lives in
    // the arena.
    UiReconciler<M> reconciler() { return UiReconciler<M>(*arena); }
    // The handle must be live, since the pointer from the arena is dereferenced without a check. A
    // test that wants to ask about a released node uses is_live instead.
    UiRetainedNode& node(UiNodeHandle h) { return *arena->get(h); }
    const std::vector<UiNodeHandle>& children() { return node(root).children; }
    // Reconciles the root's children and answers the statistics.
    std::expected<UiReconcileStats, UiReconcileError> run(const std::vector<UiDescription<M>>& d) {
        UiReconcileStats stats;
        auto r = reconciler().reconcile_children(root, d, stats);
        if (!r) return std::unexpected(r.error());
        return stats;
    }
    // Tests call this between two runs so that the flags they read come from the second run alone.
    // Live handles are found by trying generations 0 to 63 for every slot, where get() answers
    // null for a mismatch. A slot reused more often than that would keep its flags.
    void clear_dirty() {
        for (std::size_t i = 0; i < arena->capacity(); ++i)
            for (std::uint32_t g = 0; g < 64; ++g)
                if (auto* n = arena->get({i, g})) n->dirty = 0;
    }
};

// Describes a text with an explicit key. The key is dereferenced unchecked, so it has to be one
// that try_new accepts. Changing only the colour or only the text lets a test tell a repaint from
// a new layout.
template <class M>
UiDescription<M> text_node(std::string_view key, std::string_view text,
                           std::uint32_t colour = 0xFFFFFFFF) {
    UiDescription<M> d;
    d.key = *UiKey::try_new(key);
    d.explicit_key = true;
    d.kind = UiNodeKind::Text;
    UiTextOptions options;
    options.style.color = colour;
    d.content = content::Text{make_shared_text(text), options};
    return d;
}

// Used with a key that belonged to a text, this describes a change of kind at the same key.
template <class M>
UiDescription<M> image_node(std::string_view key, std::int32_t width = 10) {
    UiDescription<M> d;
    d.key = *UiKey::try_new(key);
    d.explicit_key = true;
    d.kind = UiNodeKind::Image;
    d.content = content::Image{make_shared_text("images/a.png"), 0xFFFFFFFF, width, 10, {}};
    return d;
}

template <class M>
UiDescription<M> column(std::string_view key, std::vector<UiDescription<M>> children) {
    UiDescription<M> d;
    d.key = *UiKey::try_new(key);
    d.explicit_key = true;
    d.kind = UiNodeKind::Column;
    d.content = UiLinearLayout{};
    d.children = std::move(children);
    return d;
}

template <class M>
class Reconciler : public ::testing::Test {};
using MessageTypes = ::testing::Types<Msg, UiNoMessage>;
// Each typed test runs with a real message type and with UiNoMessage, so both forms of the arena
// and reconciler are covered. Tests that need actual message values use Msg directly.
TYPED_TEST_SUITE(Reconciler, MessageTypes);

TEST(UiNodeArenaAlloc, GenerationsFreeStackAndExhaustion) {
    auto arena = *UiNodeArena<Msg>::create(8);
    const auto first = *arena->allocate({}, {});
    EXPECT_EQ(first, (UiNodeHandle{0, 1}));
    // A released slot is used again with its generation raised by one. That is what makes the old
    // handle dead although its index is in use again.
    arena->release_slot(first);
    const auto again = *arena->allocate({}, {});
    EXPECT_EQ(again, (UiNodeHandle{0, 2}));
    EXPECT_FALSE(arena->is_live(first));

    // Slot 0 is taken and the next five are new, so h[i] lies in slot i. Releasing 3 and then 5
    // gives back 5 first, because the free slots form a stack.
    std::vector<UiNodeHandle> h{again};
    for (int i = 1; i < 6; ++i)
        h.push_back(*arena->allocate({}, {}));
    arena->release_slot(h[3]);
    arena->release_slot(h[5]);
    EXPECT_EQ(arena->allocate({}, {})->index, 5u);
    EXPECT_EQ(arena->allocate({}, {})->index, 3u);
    EXPECT_EQ(arena->live(), 6u);

    auto small = *UiNodeArena<Msg>::create(2);
    const auto a = *small->allocate({}, {});
    (void)*small->allocate({}, {});
    const auto exhausted = small->allocate({}, {});
    ASSERT_FALSE(exhausted.has_value());
    EXPECT_EQ(debug_string(exhausted.error()), "ArenaExhausted { capacity: 2 }");
    // A failed allocation does not harm the arena: after one release the next allocation succeeds
    // in that slot.
    small->release_slot(a);
    EXPECT_EQ(*small->allocate({}, {}), (UiNodeHandle{0, 2}));

    EXPECT_EQ(UiNodeArena<Msg>::create(0).error().kind, RK::InvalidCapacity);
}

TEST(UiReconcileErrorDebug, Forms) {
    EXPECT_EQ(fmt::format("{}", UiReconcileError::stale({0, 1})),
              "StaleHandle(UiNodeHandle { index: 0, generation: 1 })");
    EXPECT_EQ(debug_string(UiReconcileError::duplicate(*UiKey::try_new("a"), UiKey::root())),
              "DuplicateSiblingKey((UiKey(\"a\"), UiKey(\"@root\")))");
    EXPECT_EQ(debug_string(UiReconcileError::invalid_content({2, 3})),
              "InvalidRetainedContent(UiNodeHandle { index: 2, generation: 3 })");
    EXPECT_EQ(debug_string(UiReconcileError::of(RK::DescriptionMustBeginWithRoot)),
              "DescriptionMustBeginWithRoot");
}

TYPED_TEST(Reconciler, TheSameDescriptionTwiceIsQuiet) {
    using M = TypeParam;
    Tree<M> t(16);
    const std::vector<UiDescription<M>> d{text_node<M>("a", "x"),
                                          column<M>("c", {text_node<M>("b", "y")})};
    const auto first = t.run(d);
    ASSERT_TRUE(first.has_value());
    // The counts cover a, c and the nested b but not the root, whereas live() counts the root as
    // well and gives 4.
    EXPECT_EQ(first->created, 3u);
    EXPECT_EQ(first->visited, 3u);
    t.clear_dirty();
    const auto second = t.run(d);
    ASSERT_TRUE(second.has_value());
    // A repeat visits all three nodes and changes nothing, so every other statistic is 0 and no
    // flag is set.
    EXPECT_EQ(*second, (UiReconcileStats{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t.node(t.root).dirty, 0);
    EXPECT_EQ(t.arena->live(), 4u);
}

TYPED_TEST(Reconciler, AKeyedSwapMovesBoth) {
    using M = TypeParam;
    Tree<M> t(16);
    ASSERT_TRUE(t.run({text_node<M>("a", "x"), text_node<M>("b", "y")}));
    // children() returns a reference to the list that the next run rewrites, so the old order has
    // to be copied here.
    const auto before = t.children();
    t.clear_dirty();
    const auto stats = t.run({text_node<M>("b", "y"), text_node<M>("a", "x")});
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->moved, 2u);
    EXPECT_EQ(stats->created + stats->released, 0u);
    // The nodes are matched by key, so the same two handles change places and nothing is created
    // or released.
    EXPECT_EQ(t.children(), (std::vector<UiNodeHandle>{before[1], before[0]}));
    EXPECT_EQ(t.node(t.root).dirty, 0x3E);  // 0x3F, then the children flag cleared
}

TYPED_TEST(Reconciler, AKindChangeReplacesInTheOldSlot) {
    using M = TypeParam;
    Tree<M> t(16);
    ASSERT_TRUE(t.run({text_node<M>("a", "x"), text_node<M>("b", "y")}));
    const UiNodeHandle old_b = t.children()[1];
    t.clear_dirty();
    const auto stats = t.run({text_node<M>("a", "x"), image_node<M>("b")});
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->replaced, 1u);
    EXPECT_EQ(stats->released, 1u);
    EXPECT_EQ(stats->created, 1u);
    // The old node is released before the new one is allocated, so the replacement lands in the
    // same slot with the next generation. One replacement therefore counts as one released and one
    // created as well.
    EXPECT_EQ(t.children()[1], (UiNodeHandle{old_b.index, old_b.generation + 1}));
    EXPECT_EQ(t.node(t.root).dirty & 0x3E, 0x3E);
}

TYPED_TEST(Reconciler, RemovingTheLastChildReleasesItsSubtree) {
    using M = TypeParam;
    Tree<M> t(16);
    ASSERT_TRUE(t.run({text_node<M>("a", "x"), text_node<M>("b", "y"),
                       column<M>("c", {text_node<M>("d", "1"), text_node<M>("e", "2")})}));
    // The handles are read before the run, because c can no longer be looked up once it has been
    // released.
    const UiNodeHandle c = t.children()[2];
    const UiNodeHandle d = t.node(c).children[0];
    const UiNodeHandle e = t.node(c).children[1];
    t.clear_dirty();
    const auto stats = t.run({text_node<M>("a", "x"), text_node<M>("b", "y")});
    ASSERT_TRUE(stats.has_value());
    // Dropping c counts its two children too, which makes three released nodes from one missing
    // description.
    EXPECT_EQ(stats->released, 3u);
    EXPECT_FALSE(t.arena->is_live(c));
    // Released last first: the next allocations reuse c's slot, then d's, then e's.
    EXPECT_EQ(t.arena->allocate({}, {})->index, c.index);
    EXPECT_EQ(t.arena->allocate({}, {})->index, d.index);
    EXPECT_EQ(t.arena->allocate({}, {})->index, e.index);
    EXPECT_EQ(t.node(t.root).dirty, 0x3E);
}

TYPED_TEST(Reconciler, ColourOnlyRepaintsAndTextChangesPropagate) {
    using M = TypeParam;
    Tree<M> t(16);
    ASSERT_TRUE(t.run({column<M>("c", {text_node<M>("a", "x")})}));
    const UiNodeHandle c = t.children()[0];
    const UiNodeHandle a = t.node(c).children[0];
    t.clear_dirty();
    auto stats = t.run({column<M>("c", {text_node<M>("a", "x", 0x112233FF)})});
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->updated, 1u);
    // A colour change needs only a repaint, so the flag stays on the text node and the ancestors
    // remain untouched.
    EXPECT_EQ(t.node(a).dirty, 0x08);
    EXPECT_EQ(t.node(c).dirty, 0);
    EXPECT_EQ(t.node(t.root).dirty, 0);
    t.clear_dirty();
    // The new colour is kept from the previous run, so the text is the one difference. The node
    // gets 0x1E, and of that just the bits in 0x06 climb to the column and the root.
    stats = t.run({column<M>("c", {text_node<M>("a", "changed", 0x112233FF)})});
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(t.node(a).dirty, 0x1E);
    EXPECT_EQ(t.node(c).dirty, 0x06);
    EXPECT_EQ(t.node(t.root).dirty, 0x06);
}

TEST(ContentDirtyImpact, Table) {
    const auto text = [](std::string_view s, std::uint32_t colour, float size) {
        UiTextOptions o;
        o.style.color = colour;
        o.style.size = size;
        return UiNodeContent(content::Text{make_shared_text(s), o});
    };
    const auto image = [](std::uint32_t tint, std::int32_t w) {
        return UiNodeContent(content::Image{make_shared_text("a/b"), tint, w, 5, {}});
    };
    // All three selection values are the same, so moving the caret never creates a selection.
    const auto editable = [](std::string_view s, std::size_t caret, std::uint32_t caret_colour) {
        UiEditableTextStyle style;
        style.caret_color = caret_colour;
        return UiNodeContent(content::EditableText{
            make_shared_text(s), make_shared_text(""), {caret, caret, caret}, style});
    };
    struct Case {
        const char* name;
        UiNodeContent a, b;
        std::uint8_t impact;
    };
    // The smallest impact, 0x08, belongs to the colour of a text or the tint of an image. A change
    // of text or size gives 0x1E, which already contains that bit. Editable text adds 0x20 in each
    // case. A change of content type gives the full 0x7F, and so does any difference tested
    // between two lines, even a colour.
    const Case cases[] = {
        {"none", content::None{}, content::None{}, 0},
        {"linear spacing", UiLinearLayout{1, 0, 0}, UiLinearLayout{2, 0, 0}, 0x1E},
        {"text colour", text("a", 1, 16), text("a", 2, 16), 0x08},
        {"text size and colour", text("a", 1, 16), text("a", 2, 17), 0x1E},
        {"text bytes", text("a", 1, 16), text("b", 1, 16), 0x1E},
        {"editable caret", editable("ab", 0, 1), editable("ab", 2, 1), 0x28},
        {"editable caret colour", editable("ab", 0, 1), editable("ab", 0, 2), 0x28},
        {"editable text", editable("ab", 0, 1), editable("abc", 0, 1), 0x3E},
        {"image tint", image(1, 10), image(2, 10), 0x08},
        {"image size", image(1, 10), image(1, 11), 0x1E},
        {"text to editable", text("a", 1, 16), editable("a", 0, 1), 0x7F},
        {"equal line", content::Line{{{0, 0}, {1, 1}}, 1, 2}, content::Line{{{0, 0}, {1, 1}}, 1, 2},
         0},
        {"line colour", content::Line{{{0, 0}, {1, 1}}, 1, 2},
         content::Line{{{0, 0}, {1, 1}}, 3, 2}, 0x7F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reconciler::content_dirty_impact(c.a, c.b), c.impact) << c.name;
}

TYPED_TEST(Reconciler, DuplicateSiblingsFailValidation) {
    using M = TypeParam;
    // Keys have to be unique among siblings only. The error names the repeated key and then the
    // parent's, and the second description passes because its two "a" nodes have different
    // parents.
    auto root = root_description<M>({text_node<M>("a", "1"), text_node<M>("a", "2")});
    const auto r = reconciler::validate_description(root);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()), "DuplicateSiblingKey((UiKey(\"a\"), UiKey(\"@root\")))");
    auto fine = root_description<M>(
        {column<M>("x", {text_node<M>("a", "1")}), column<M>("y", {text_node<M>("a", "2")})});
    EXPECT_TRUE(reconciler::validate_description(fine));
}

TYPED_TEST(Reconciler, AnExplicitAutomaticToggleAddsSemantics) {
    using M = TypeParam;
    Tree<M> t(16);
    // The key text stays the same in both runs, so the node is matched and kept. Switching
    // explicit_key alone marks the semantics and nothing else.
    auto keyed = text_node<M>("@text:0", "x");
    ASSERT_TRUE(t.run({keyed}));
    t.clear_dirty();
    keyed.explicit_key = false;
    ASSERT_TRUE(t.run({keyed}));
    EXPECT_EQ(t.node(t.children()[0]).dirty, dirty::kSemantics);
}

TEST(ReconcilerMessages, AreCopiedWithoutDirtyFlags) {
    Tree<Msg> t(8);
    auto d = text_node<Msg>("a", "x");
    d.on_click = Msg::Go;
    ASSERT_TRUE(t.run({d}));
    t.clear_dirty();
    d.on_click = Msg::Stop;
    const auto stats = t.run({d});
    // A new message changes nothing visible, so it is neither counted as an update nor flagged. It
    // must still be copied, or a click would go on sending the old one.
    EXPECT_EQ(stats->updated, 0u);
    EXPECT_EQ(t.arena->messages(t.children()[0])->on_click, Msg::Stop);
}

TEST(ReconcilerDirty, MarkDirtyWalksToTheRootAndStaleHandlesFail) {
    Tree<Msg> t(8);
    ASSERT_TRUE(t.run({column<Msg>("c", {text_node<Msg>("a", "x")})}));
    t.clear_dirty();
    const UiNodeHandle c = t.children()[0];
    const UiNodeHandle a = t.node(c).children[0];
    t.node(c).dirty = dirty::kMeasure;  // already carries it: the walk still goes on
    ASSERT_TRUE(t.reconciler().mark_dirty(a, dirty::kPlace));
    // The root receives exactly the flag that was passed in, and not the kMeasure that the column
    // carries in between.
    EXPECT_EQ(t.node(t.root).dirty, dirty::kPlace);
    // Slot 7 lies within the capacity of 8, so the call fails on the handle not being live and not
    // on its index.
    EXPECT_EQ(t.reconciler().mark_dirty({7, 9}, 1).error(), UiReconcileError::stale({7, 9}));
    const auto resolved = t.reconciler().resolved_modifier(a, 1.0f, 1.0f);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->durov, 1.0f);
}

// Numbers the keys after a prefix, so two views with different prefixes share no key and no node
// can be reused between them.
std::vector<UiDescription<Msg>> view(std::string_view prefix, int count) {
    std::vector<UiDescription<Msg>> d;
    for (int i = 0; i < count; ++i)
        d.push_back(text_node<Msg>(fmt::format("{}{}", prefix, i), "t"));
    return d;
}

// With an arena that only fits the limit, a switch between two views with disjoint keys briefly
// needs both; the failure must give back what it created and keep the parent's list live.
TEST(ReconcilerRecovery, AnExhaustingReconciliationLeavesNothingBehind) {
    Tree<Msg> t(8);
    ASSERT_TRUE(t.run(view("a", 4)));
    EXPECT_EQ(t.arena->live(), 5u);
    // The root and four nodes leave 3 of 8 slots free, and the new view needs 4. The three nodes
    // created before the failure are released again, which brings the count back to 5.
    const auto failed = t.run(view("b", 4));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, RK::ArenaExhausted);
    EXPECT_EQ(t.arena->live(), 5u);
    for (const auto h : t.children())
        EXPECT_TRUE(t.arena->is_live(h));
    // The root stays flagged after the failure, so the work that was cut short is not mistaken for
    // finished.
    EXPECT_EQ(t.node(t.root).dirty & 0x3E, 0x3E);
    // Three new nodes just fit beside the old five. The four old ones are released afterwards,
    // leaving the root and three nodes.
    const auto smaller = t.run(view("b", 3));
    ASSERT_TRUE(smaller.has_value());
    EXPECT_EQ(t.arena->live(), 4u);
    EXPECT_TRUE(t.run(view("b", 3)).has_value());  // equal lengths later: no stale handle
}

TEST(ReconcilerRecovery, AFailedReplacementDropsTheReleasedHandle) {
    Tree<Msg> t(4);
    ASSERT_TRUE(t.run({text_node<Msg>("a", "x"), text_node<Msg>("b", "y")}));
    // b becomes a column of three: the replacement cannot fit and b is already released.
    const auto failed = t.run({text_node<Msg>("a", "x"),
                               column<Msg>("b", {text_node<Msg>("1", "1"), text_node<Msg>("2", "2"),
                                                 text_node<Msg>("3", "3")})});
    ASSERT_FALSE(failed.has_value());
    // With b released, two of the four slots are free, but the column and its texts need four. The
    // child list is cut to a alone, so it holds no handle to the released b, and the next run can
    // create b afresh.
    EXPECT_EQ(t.children().size(), 1u);
    EXPECT_EQ(t.arena->live(), 2u);
    EXPECT_TRUE(t.run({text_node<Msg>("a", "x"), text_node<Msg>("b", "y")}).has_value());
    EXPECT_EQ(t.arena->live(), 3u);
}

}  // namespace

}  // namespace reconciler_test

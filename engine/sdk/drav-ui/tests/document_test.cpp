// The document's update: which stages run when, the reports, failures, and view switches that
// need the doubled arena.

#include "drav_ui/document.h"

#include <gtest/gtest.h>

#include <string>

// The typed tests' ctest names carry this type's name: it stays in the file's anonymous namespace.
namespace {
enum class Msg { Click };
}  // namespace

namespace document_test {

namespace {

using namespace drav_ui;

template <class M>
using Result = typename UiScope<M>::Result;

// A measurer whose revision a test can change.
class RevisedMeasurer final : public UiTextMeasurer {
  public:
    // Changing this between updates signals that earlier measurements are out of date. The
    // measured sizes stay the same, so a new layout pass can come only from the revision.
    std::uint64_t revision = 7;
    std::uint64_t metrics_revision() const noexcept override { return revision; }
    UiTextMetrics measure(std::string_view text, const UiTextStyle& style, std::int32_t w,
                          std::int32_t lines, float s, float t) const noexcept override {
        return DeterministicUiTextMeasurer().measure(text, style, w, lines, s, t);
    }
};

// Describes a column "box" holding one text "label", which makes three live nodes together with
// the document's root. The fields let a test change one thing at a time: the colour affects paint,
// the text affects layout, and duplicate provokes a key error. The call operator is a template so
// that the same view serves documents with and without messages.
struct View {
    std::uint32_t colour = 0x10203040;
    std::string text = "hello";
    bool duplicate = false;

    template <class M>
    Result<M> operator()(UiScope<M>& s) const {
        UiNodeProps<M> box;
        box.key = *UiKey::try_new("box");
        box.modifier = *UiModifier{}.background(colour);
        if (auto r = s.container(std::move(box), UiNodeKind::Column, UiLinearLayout{},
                                 [this](UiScope<M>& c) {
                                     UiNodeProps<M> p;
                                     p.key = *UiKey::try_new("label");
                                     return c.text(std::move(p), text, {});
                                 });
            !r)
            return r;
        if (duplicate) {
            // Both texts are siblings under the root with the same key. Adding them succeeds here;
            // the clash is reported later, when the document reconciles.
            for (int i = 0; i < 2; ++i) {
                UiNodeProps<M> p;
                p.key = *UiKey::try_new("twin");
                if (auto r = s.text(std::move(p), "x", {}); !r) return r;
            }
        }
        return {};
    }
};

template <class M>
class Document : public ::testing::Test {};
using MessageTypes = ::testing::Types<Msg, UiNoMessage>;
// Runs each typed test twice, once with a real message type and once with UiNoMessage.
TYPED_TEST_SUITE(Document, MessageTypes);

TYPED_TEST(Document, FirstUpdateDoesEverythingAndTheSecondIsIdle) {
    // The first argument limits the nodes and the third limits the paint commands, as the failure
    // tests further down show.
    auto doc = *UiDocument<TypeParam>::create(256, 16, 512);
    const View view;
    const auto first = doc->update_impl(2048, 1152, nullptr, view);
    ASSERT_TRUE(first.has_value());
    const UiDocumentUpdate& u = **first;
    ASSERT_TRUE(u.layout_stats.has_value());
    EXPECT_EQ(u.layout_stats->pass, 1u);
    // Three nodes are measured, the root, the box and the label, but only two are created below,
    // because the root already exists before the first update.
    EXPECT_EQ(u.layout_stats->measured, 3u);
    ASSERT_TRUE(u.paint_stats.has_value());
    EXPECT_EQ(u.paint_stats->command_count, 2u);  // background and text
    EXPECT_TRUE(u.reconciled);
    EXPECT_EQ(u.reconcile_stats.created, 2u);
    EXPECT_EQ(u.live_nodes, 3u);
    EXPECT_EQ(doc->arena().get(doc->root())->size, (UiSize{2048, 1152}));
    // The idle report must already carry the new command list, since the next update returns that
    // report without painting.
    EXPECT_EQ(doc->idle_update().commands, u.commands);

    const auto second = doc->update_impl(2048, 1152, nullptr, view);
    ASSERT_TRUE(second.has_value());
    // Address equality shows that no new report was made. The stage fields are empty, yet the
    // commands are still there, so a caller can draw an idle frame like any other.
    EXPECT_EQ(*second, &doc->idle_update());
    EXPECT_FALSE((*second)->layout_stats.has_value());
    EXPECT_FALSE((*second)->paint_stats.has_value());
    EXPECT_FALSE((*second)->reconciled);
    EXPECT_EQ((*second)->commands, u.commands);
}

// Input reaches both instances alike; the box of View is not interactive.
TYPED_TEST(Document, InputOnANonInteractiveScreenIsUnhandled) {
    auto doc = *UiDocument<TypeParam>::create(16, 4, 64);
    ASSERT_TRUE(doc->update_impl(320, 512, nullptr, View{}));
    EXPECT_FALSE(doc->dispatch_pointer(UiPointerKind::Move, 5, 5)->handled);
    EXPECT_FALSE(doc->dispatch_pointer(UiPointerKind::Down, 5, 5)->handled);
    EXPECT_FALSE(doc->dispatch_navigation(UiNavigationKey::Next)->handled);
    EXPECT_FALSE(doc->text_input("x").handled);
    // Cancel counts as handled even with nothing pressed and nothing interactive on the screen.
    EXPECT_TRUE(doc->dispatch_pointer(UiPointerKind::Cancel, 0, 0)->handled);
}

// The node limit must lie between 1 and 8192, so 0 and 8193 are refused. The arena holds twice the
// limit, 8192 giving 16384 and 96 giving 192. Zero for the other two arguments is accepted at
// creation.
TEST(DocumentLimits, CreationRefusesBadNodeLimits) {
    EXPECT_EQ(UiDocument<Msg>::create(0, 16, 512).error().kind,
              UiDocumentError::Kind::InvalidLimits);
    EXPECT_EQ(UiDocument<Msg>::create(8193, 16, 512).error().kind,
              UiDocumentError::Kind::InvalidLimits);
    EXPECT_EQ((*UiDocument<Msg>::create(8192, 0, 0))->arena().capacity(), 16384u);
    EXPECT_EQ((*UiDocument<UiNoMessage>::create(96, 8, 128))->arena().capacity(), 192u);
    EXPECT_EQ(debug_string(UiDocumentError::of(UiDocumentError::Kind::EmptyViewport)),
              "EmptyViewport");
}

// Walks through everything besides a rebuild that must start a layout pass: another measurer, a
// new revision of the same measurer, going back to the default one, and a new viewport size. None
// of these describes the view again.
TEST(DocumentStages, MeasurerAndViewportChangesForceLayout) {
    auto doc = *UiDocument<Msg>::create(256, 16, 512);
    const View view;
    ASSERT_TRUE(doc->update_impl(2048, 1152, nullptr, view));
    RevisedMeasurer host;
    auto u = doc->update_impl(2048, 1152, &host, view);
    ASSERT_TRUE(u.has_value());
    EXPECT_TRUE((*u)->layout_stats.has_value());
    EXPECT_TRUE((*u)->paint_stats.has_value());
    EXPECT_FALSE((*u)->reconciled);
    EXPECT_EQ(doc->update_impl(2048, 1152, &host, view).value(), &doc->idle_update());
    host.revision = 8;
    EXPECT_TRUE(doc->update_impl(2048, 1152, &host, view).value()->layout_stats.has_value());
    EXPECT_TRUE(doc->update_impl(2048, 1152, nullptr, view).value()->layout_stats.has_value());

    const auto before = doc->idle_update().commands;
    // An empty viewport is refused before any stage runs, so the command list and the pass counter
    // keep their values.
    const auto empty = doc->update_impl(0, 1152, nullptr, view);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, UiDocumentError::Kind::EmptyViewport);
    EXPECT_EQ(doc->idle_update().commands, before);
    // The four passes are the first update, the host measurer, its revision 8 and the return to no
    // measurer. The idle and the refused update added none.
    EXPECT_EQ(doc->layout_pass(), 4u);

    u = doc->update_impl(1024, 768, nullptr, view);
    ASSERT_TRUE(u.has_value());
    ASSERT_TRUE((*u)->layout_stats.has_value());
    EXPECT_EQ((*u)->layout_stats->pass, 5u);
    EXPECT_EQ((*u)->layout_stats->measured, 3u);
    EXPECT_EQ(doc->arena().get(doc->root())->size, (UiSize{1024, 768}));
}

// Each step changes one input and checks that only the stages depending on it run. An unchanged
// rebuild only reconciles, a colour adds paint, a repaint request paints without reconciling, and
// a new text needs layout too.
TEST(DocumentStages, RebuildsPaintOnlyWhatChanged) {
    auto doc = *UiDocument<Msg>::create(256, 16, 512);
    View view;
    ASSERT_TRUE(doc->update_impl(640, 480, nullptr, view));
    const auto list = doc->idle_update().commands;

    doc->rebuild_requested = true;
    auto u = doc->update_impl(640, 480, nullptr, view);
    ASSERT_TRUE(u.has_value());
    EXPECT_FALSE((*u)->layout_stats.has_value());
    EXPECT_FALSE((*u)->paint_stats.has_value());
    EXPECT_TRUE((*u)->reconciled);
    // All three nodes are counted in the first field and none in the others, so nothing was
    // created, changed or removed.
    EXPECT_EQ((*u)->reconcile_stats, (UiReconcileStats{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ((*u)->commands, list);

    view.colour = 0x55667788;
    doc->rebuild_requested = true;
    u = doc->update_impl(640, 480, nullptr, view);
    ASSERT_TRUE(u.has_value());
    // Only the box changed. Its size does not depend on the colour, so layout is skipped.
    EXPECT_EQ((*u)->reconcile_stats.updated, 1u);
    EXPECT_FALSE((*u)->layout_stats.has_value());
    ASSERT_TRUE((*u)->paint_stats.has_value());
    EXPECT_NE((*u)->commands, list);

    doc->repaint_requested = true;
    u = doc->update_impl(640, 480, nullptr, view);
    ASSERT_TRUE(u.has_value());
    EXPECT_TRUE((*u)->paint_stats.has_value());
    EXPECT_FALSE((*u)->layout_stats.has_value());
    EXPECT_FALSE((*u)->reconciled);
    EXPECT_EQ((*u)->reconcile_stats, UiReconcileStats{});

    view.text = "a longer text";
    doc->rebuild_requested = true;
    u = doc->update_impl(640, 480, nullptr, view);
    ASSERT_TRUE(u.has_value());
    ASSERT_TRUE((*u)->layout_stats.has_value());
    EXPECT_EQ((*u)->layout_stats->measured, 3u);  // measure reaches the root through its ancestors
}

// Checks failures in the paint, reconcile and build stages. Each one must leave the last good
// commands in place and keep the request flag set, so that a later update does the work again.
TEST(DocumentFailures, KeepThePreviousReports) {
    auto doc = *UiDocument<Msg>::create(256, 16, 1);
    View view;
    const auto paint = doc->update_impl(640, 480, nullptr, view);
    // The view needs two commands, background and text, but the limit here is one. No update has
    // succeeded yet, so the idle report keeps its empty list.
    ASSERT_FALSE(paint.has_value());
    EXPECT_EQ(debug_string(paint.error()), "Paint(Capacity { maximum: 1 })");
    EXPECT_TRUE(doc->idle_update().commands->empty());
    EXPECT_TRUE(doc->repaint_requested);

    auto zero = *UiDocument<Msg>::create(4, 2, 0);
    EXPECT_EQ(debug_string(zero->update_impl(10, 10, nullptr, View{}).error()),
              "Paint(InvalidCapacity)");

    auto ok = *UiDocument<Msg>::create(256, 16, 512);
    ASSERT_TRUE(ok->update_impl(640, 480, nullptr, view));
    const auto list = ok->idle_update().commands;
    view.duplicate = true;
    ok->rebuild_requested = true;
    const auto dup = ok->update_impl(640, 480, nullptr, view);
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(debug_string(dup.error()),
              "Reconcile(DuplicateSiblingKey((UiKey(\"twin\"), UiKey(\"@root\"))))");
    EXPECT_TRUE(ok->rebuild_requested);
    EXPECT_EQ(ok->idle_update().commands, list);
    // Still root, box and label: the failed rebuild left no extra nodes in the arena.
    EXPECT_EQ(ok->arena().live(), 3u);
    view.duplicate = false;
    // The flag is not set again before this call. It stayed set after the failure, which is why
    // the corrected view is picked up, and success clears it.
    EXPECT_TRUE(ok->update_impl(640, 480, nullptr, view).has_value());
    EXPECT_FALSE(ok->rebuild_requested);

    // The limit of 3 includes the root. Root, box and "a" fill it, so adding "b" fails while the
    // tree is still being described.
    auto small = *UiDocument<Msg>::create(3, 16, 16);
    const auto build = small->update_impl(10, 10, nullptr, [](UiScope<Msg>& s) {
        return s.container({}, UiNodeKind::Box, content::None{}, [](UiScope<Msg>& c) {
            if (auto r = c.text({}, "a", {}); !r) return r;
            return c.text({}, "b", {});
        });
    });
    EXPECT_EQ(debug_string(build.error()), "Build(NodeCapacity { maximum: 3 })");
}

// Two 200-node views with disjoint keys: a switch holds both for a moment.
TEST(DocumentArena, SwitchesBetweenTwoLargeViewsBothWays) {
    auto doc = *UiDocument<Msg>::create(256, 16, 512);
    bool second = false;
    const auto describe = [&second](UiScope<Msg>& s) -> Result<Msg> {
        for (int i = 0; i < 199; ++i) {
            UiNodeProps<Msg> p;
            p.key = *UiKey::try_new(fmt::format("{}{}", second ? "b" : "a", i));
            if (auto r = s.add(std::move(p), UiNodeKind::Spacer, content::None{}, {}); !r) return r;
        }
        return {};
    };
    // The rounds go a, b, a, b, so both directions are covered, and later rounds depend on the
    // slots of removed nodes being free again.
    for (int round = 0; round < 4; ++round) {
        second = round % 2 == 1;
        doc->rebuild_requested = true;
        const auto u = doc->update_impl(2048, 1152, nullptr, describe);
        ASSERT_TRUE(u.has_value()) << round << ": " << debug_string(u.error());
        EXPECT_EQ((*u)->live_nodes, 200u);
    }
}

// An offset moves a node without changing its size. The root and the text are placed again, which
// gives placed 2, while measured stays 0.
TEST(DocumentStages, AnOffsetChangePlacesWithoutMeasuring) {
    auto doc = *UiDocument<Msg>::create(16, 4, 64);
    float x = 0.0f;
    const auto describe = [&x](UiScope<Msg>& s) {
        UiNodeProps<Msg> p;
        p.key = *UiKey::try_new("moving");
        p.modifier = *UiModifier{}.offset(x, 0);
        return s.text(std::move(p), "x", {});
    };
    ASSERT_TRUE(doc->update_impl(100, 100, nullptr, describe));
    x = 10.0f;
    doc->rebuild_requested = true;
    const auto u = doc->update_impl(100, 100, nullptr, describe);
    ASSERT_TRUE(u.has_value());
    ASSERT_TRUE((*u)->layout_stats.has_value());
    EXPECT_EQ((*u)->layout_stats->measured, 0u);
    EXPECT_EQ((*u)->layout_stats->placed, 2u);
    const UiNodeHandle moving = doc->arena().get(doc->root())->children[0];
    EXPECT_EQ(doc->arena().get(moving)->frame.x, 10);
}

// The width does not fit in a signed 32-bit integer. It has to be limited before it becomes a
// pixel size, and the root ends up 999999999 wide with its height of 100 unchanged.
TEST(DocumentStages, HugeViewportsAreLaidOutAsTheLargestBoundedSize) {
    auto doc = *UiDocument<Msg>::create(16, 4, 64);
    ASSERT_TRUE(doc->update_impl(4000000000u, 100, nullptr, View{}));
    EXPECT_EQ(doc->arena().get(doc->root())->size, (UiSize{999999999, 100}));
}

}  // namespace

}  // namespace document_test

// Layout: stacks, rows and columns with spacing, alignment and weights, flow rows, scroll
// columns, padding and fill, and the deterministic text measurer against its Python oracle.

#include "drav_ui/layout.h"

#include "drav_test/python.h"
#include "drav_test/split_mix.h"
#include "support/ui_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

namespace layout_test {

namespace {

using namespace drav_ui;
using drav_ui_test::Retained;
using drav_ui_test::sized;
using M = UiNoMessage;
using S = UiScope<M>;

// Props without a key, as these tests find nodes by their position in the tree.
UiNodeProps<M> props(UiModifier m = {}) {
    UiNodeProps<M> p;
    p.modifier = std::move(m);
    return p;
}

// The path gives child indexes from the root down: {0, 1} is the second child of the root's first
// child.
UiFrame frame_of(Retained<M>& t, std::initializer_list<std::size_t> path) {
    return t.node(path).frame;
}

TEST(LayoutLinear, ColumnWithSpacingCentredInItsBox) {
    Retained<M> t;
    t.describe([](S& s) {
        // Content takes 20 + 30 + 40 plus two gaps of 8, which is 106. Centring leaves (150 - 106)
        // / 2 = 22 above the first child; the next ones start at 22 + 20 + 8 = 50 and 50 + 30 + 8
        // = 88.
        return s.container(
            props(*UiModifier{}.size(60, 150)), UiNodeKind::Column, UiLinearLayout{8.0f, 1, 0},
            [](S& c) -> S::Result {
                for (float h : {20.0f, 30.0f, 40.0f})
                    if (auto r = c.add(props(sized(h, h)), UiNodeKind::Spacer, content::None{}, {});
                        !r)
                        return r;
                return {};
            });
    });
    t.lay_out(500, 500);
    EXPECT_EQ(frame_of(t, {0, 0}).y, 22);
    EXPECT_EQ(frame_of(t, {0, 1}).y, 50);
    EXPECT_EQ(frame_of(t, {0, 2}).y, 88);

    // With no size of its own the column wraps its content: the widest child gives 40, and the
    // heights and gaps give 106.
    Retained<M> natural;
    natural.describe([](S& s) {
        return s.container(
            props(), UiNodeKind::Column, UiLinearLayout{8.0f, 0, 0}, [](S& c) -> S::Result {
                for (float h : {20.0f, 30.0f, 40.0f})
                    if (auto r = c.add(props(sized(h, h)), UiNodeKind::Spacer, content::None{}, {});
                        !r)
                        return r;
                return {};
            });
    });
    natural.lay_out(500, 500);
    EXPECT_EQ(natural.node({0}).size, (UiSize{40, 106}));
}

TEST(LayoutLinear, SpreadRowAndCrossAlignment) {
    Retained<M> t;
    t.describe([](S& s) {
        // The children use 60 of 100, and the free 40 is spread over the two gaps, so x is 0, 10 +
        // 20 = 30 and 50 + 20 = 70. Across the row they sit at the end: y is 50 less the child's
        // height.
        return s.container(
            props(sized(100, 50)), UiNodeKind::Row, UiLinearLayout{0.0f, 3, 2},
            [](S& c) -> S::Result {
                for (float w : {10.0f, 20.0f, 30.0f})
                    if (auto r = c.add(props(sized(w, w)), UiNodeKind::Spacer, content::None{}, {});
                        !r)
                        return r;
                return {};
            });
    });
    t.lay_out(500, 500);
    EXPECT_EQ(frame_of(t, {0, 0}), (UiFrame{0, 40, 10, 10}));
    EXPECT_EQ(frame_of(t, {0, 1}), (UiFrame{30, 30, 20, 20}));
    EXPECT_EQ(frame_of(t, {0, 2}), (UiFrame{70, 20, 30, 30}));
}

// Describes a fixed child 100 wide followed by two with weights 1 and 3. The extra outer container
// decides whether the row has a definite width to share out, and it puts the weighted children at
// paths {0, 0, 1} and {0, 0, 2}.
void weighted_row(Retained<M>& t, bool fill, bool bounded) {
    t.describe([fill, bounded](S& s) {
        UiModifier row = bounded ? *UiModifier{}.width(300) : UiModifier{};
        const UiNodeKind outer = bounded ? UiNodeKind::Box : UiNodeKind::Row;
        // An unbounded row: the weighted row sits inside a row, which measures loosely.
        return s.container(props(), outer, UiLinearLayout{}, [&](S& o) {
            return o.container(props(std::move(row)), UiNodeKind::Row, UiLinearLayout{},
                               [fill](S& c) -> S::Result {
                                   if (auto r = c.add(props(sized(100, 10)), UiNodeKind::Spacer,
                                                      content::None{}, {});
                                       !r)
                                       return r;
                                   for (float w : {1.0f, 3.0f}) {
                                       // Far wider than any share, so the result shows whether the
                                       // share limits the child even when it is not told to fill.
                                       auto m = UiModifier{}.width(1000);
                                       m = std::move(*m).then(element::Weight{w, fill});
                                       if (auto r = c.add(props(std::move(*m)), UiNodeKind::Spacer,
                                                          content::None{}, {});
                                           !r)
                                           return r;
                                   }
                                   return {};
                               });
        });
    });
}

TEST(LayoutLinear, WeightsShareTheRemainingSpace) {
    Retained<M> bounded;
    // The fixed child leaves 300 - 100 = 200, split 1 to 3 into 50 and 150. Without fill the share
    // is only an upper limit, which the children reach because they ask for 1000.
    weighted_row(bounded, false, true);
    bounded.lay_out(1000, 100);
    EXPECT_EQ(bounded.node({0, 0, 1}).size.width, 50);
    EXPECT_EQ(bounded.node({0, 0, 2}).size.width, 150);

    Retained<M> filled;
    filled.describe([](S& s) {
        return s.container(
            props(*UiModifier{}.width(300)), UiNodeKind::Row, UiLinearLayout{},
            [](S& c) -> S::Result {
                if (auto r = c.add(props(sized(100, 10)), UiNodeKind::Spacer, content::None{}, {});
                    !r)
                    return r;
                // These children ask for no width, so only fill can bring them to their share.
                // Nothing gives them a height, which therefore stays 0.
                for (float w : {1.0f, 3.0f})
                    if (auto r = c.add(props(*UiModifier{}.then(element::Weight{w, true})),
                                       UiNodeKind::Spacer, content::None{}, {});
                        !r)
                        return r;
                return {};
            });
    });
    filled.lay_out(1000, 100);
    EXPECT_EQ(filled.node({0, 1}).frame, (UiFrame{100, 0, 50, 0}));
    EXPECT_EQ(filled.node({0, 2}).frame, (UiFrame{150, 0, 150, 0}));
}

// A scroll column offers its children unlimited height, so there is no remaining space to divide.
// The weighted children then keep their own height of 70, even with fill set and although together
// they exceed the 100 high viewport.
TEST(LayoutLinear, WeightsAreIgnoredWhenUnbounded) {
    Retained<M> t;
    t.describe([](S& s) {
        return s.container(props(), UiNodeKind::ScrollColumn, UiLinearLayout{}, [](S& c) {
            return c.container(
                props(), UiNodeKind::Column, UiLinearLayout{}, [](S& col) -> S::Result {
                    for (float w : {1.0f, 3.0f}) {
                        auto m = UiModifier{}.size(5, 70);
                        m = std::move(*m).then(element::Weight{w, true});
                        if (auto r = col.add(props(std::move(*m)), UiNodeKind::Spacer,
                                             content::None{}, {});
                            !r)
                            return r;
                    }
                    return {};
                });
        });
    });
    t.lay_out(100, 100);
    EXPECT_EQ(t.node({0, 0, 0}).size.height, 70);
    EXPECT_EQ(t.node({0, 0, 1}).size.height, 70);
}

TEST(LayoutFlow, WrapsIntoLines) {
    Retained<M> t;
    t.describe([](S& s) {
        // Two children need 40 + 10 + 40 = 90 of the 100; a third would need 140 and starts a new
        // line. The same spacing separates the lines, so that line is at y = 20 + 10 = 30 and the
        // total height is 50.
        return s.container(props(*UiModifier{}.width(100)), UiNodeKind::FlowRow,
                           UiLinearLayout{10.0f, 0, 0}, [](S& c) -> S::Result {
                               for (int i = 0; i < 3; ++i)
                                   if (auto r = c.add(props(sized(40, 20)), UiNodeKind::Spacer,
                                                      content::None{}, {});
                                       !r)
                                       return r;
                               return {};
                           });
    });
    t.lay_out(500, 500);
    EXPECT_EQ(t.node({0}).size, (UiSize{100, 50}));
    EXPECT_EQ(frame_of(t, {0, 0}), (UiFrame{0, 0, 40, 20}));
    EXPECT_EQ(frame_of(t, {0, 1}), (UiFrame{50, 0, 40, 20}));
    EXPECT_EQ(frame_of(t, {0, 2}), (UiFrame{0, 30, 40, 20}));
}

// A flow row does not support weights and fails the measurement instead of ignoring them. The test
// calls measure_node itself to read the error.
TEST(LayoutFlow, AWeightedChildIsRefused) {
    Retained<M> t;
    t.describe([](S& s) {
        return s.container(props(), UiNodeKind::FlowRow, UiLinearLayout{}, [](S& c) {
            return c.add(props(*UiModifier{}.then(element::Weight{1, true})), UiNodeKind::Spacer,
                         content::None{}, {});
        });
    });
    const DeterministicUiTextMeasurer measurer;
    LayoutContext ctx(*t.arena, measurer, {}, 1);
    const auto r = ctx.measure_node(t.root, {100, 100, 100, 100});
    ASSERT_FALSE(r.has_value());
    // The error names the weighted child, not the flow row that refused it.
    EXPECT_EQ(r.error(), UiReconcileError::invalid_content(t.at({0, 0})));
}

TEST(LayoutScroll, MeasuresItsWholeContent) {
    Retained<M> t;
    t.describe([](S& s) {
        return s.container(
            props(*UiModifier{}.size(200, 400)), UiNodeKind::Column, UiLinearLayout{}, [](S& c) {
                return c.container(
                    props(), UiNodeKind::ScrollColumn, UiLinearLayout{}, [](S& sc) -> S::Result {
                        for (int i = 0; i < 3; ++i)
                            if (auto r = sc.add(props(sized(10, 400)), UiNodeKind::Spacer,
                                                content::None{}, {});
                                !r)
                                return r;
                        return {};
                    });
            });
    });
    t.lay_out(1000, 1000);
    // The height is that of the content, 3 * 400, and is not cut to the 400 of the enclosing
    // column.
    EXPECT_EQ(t.node({0, 0}).size.height, 1200);
}

TEST(LayoutBox, PaddingAndFill) {
    Retained<M> t;
    t.describe([](S& s) {
        // Padding counts even around nothing: 8 on each side makes an empty box 16 by 16.
        if (auto r =
                s.add(props(*UiModifier{}.padding_all(8)), UiNodeKind::Box, content::None{}, {});
            !r)
            return r;
        return s.container(
            props(*UiModifier{}.width(300)), UiNodeKind::Box, content::None{}, [](S& c) {
                auto m = UiModifier{}.width(100);
                // The later modifier wins over the fixed width of 100, so the child takes half of
                // its parent's 300.
                m = std::move(*m).fill_width(0.5f);
                return c.add(props(std::move(*m)), UiNodeKind::Box, content::None{}, {});
            });
    });
    t.lay_out(1000, 1000);
    EXPECT_EQ(t.node({0}).size, (UiSize{16, 16}));
    EXPECT_EQ(t.node({1, 0}).size.width, 150);
}

TEST(LayoutContent, KindsNeedTheirContent) {
    Retained<M> t;
    t.describe([](S& s) {
        // The description itself is accepted; the mismatch between kind and content is found only
        // when the node is measured.
        return s.add(props(), UiNodeKind::Row, content::None{}, {});  // a row without Linear
    });
    const DeterministicUiTextMeasurer measurer;
    LayoutContext ctx(*t.arena, measurer, {}, 1);
    EXPECT_EQ(ctx.measure_node(t.root, {10, 10, 10, 10}).error(),
              UiReconcileError::invalid_content(t.at({0})));
    LayoutContext stale(*t.arena, measurer, {}, 2);
    // The id {40, 1} names no node in this tree. That is returned as an error carrying the id,
    // whereas the broken internal rules tested further down end the process.
    EXPECT_EQ(stale.measure_node({40, 1}, {0, 1, 0, 1}).error(), UiReconcileError::stale({40, 1}));
}

TEST(LayoutDirty, MeasureAndPlaceFlags) {
    Retained<M> t;
    t.describe([](S& s) { return s.text(props(), "hello", {}); });
    t.lay_out(200, 100);
    UiRetainedNode& text = t.node({0});
    EXPECT_EQ(text.size, (UiSize{48, 20}));
    // Only these three flags are checked after a layout. The test then clears the whole field, so
    // that anything set by the second layout shows.
    EXPECT_EQ(text.dirty & (dirty::kMeasure | dirty::kPlace | dirty::kChildren), 0);
    text.dirty = 0;
    t.lay_out(200, 100);  // nothing changed: no new flags
    EXPECT_EQ(t.node({0}).dirty, 0);
}

TEST(DeterministicMeasurer, Examples) {
    const DeterministicUiTextMeasurer m;
    const UiTextStyle style;
    // A line limit of -1 means none, so only the width and the newlines decide the count. In 30
    // pixels "hello" breaks into two lines, which doubles the height but leaves the baseline at
    // that of the first line.
    EXPECT_EQ(m.measure("hello", style, kUnboundedPixels, -1, 1, 1),
              (UiTextMetrics{48, 20, 1, 16}));
    EXPECT_EQ(m.measure("hello", style, 30, -1, 1, 1), (UiTextMetrics{28, 40, 2, 16}));
    // A trailing newline opens another line, although nothing stands on it.
    EXPECT_EQ(m.measure("a\n", style, 100, -1, 1, 1).line_count, 2u);
    // Empty text still takes up one line's height and baseline, with no width.
    EXPECT_EQ(m.measure("", style, 100, -1, 1, 1), (UiTextMetrics{0, 20, 1, 16}));
    EXPECT_EQ(m.measure("\U0001F600", style, kUnboundedPixels, 1, 1, 1).width, 19);
    // Three lines of text are cut to the limit of two.
    EXPECT_EQ(m.measure("a\nb\nc", style, 100, 2, 1, 1).line_count, 2u);
    EXPECT_EQ(m.metrics_revision(), 0u);
}

// Encodes text for the oracle's input, where fields are split by spaces and rows by newlines, both
// of which occur in the texts. Empty text becomes "-" so that the row keeps its number of fields.
// The unsigned char stops bytes above 127 from turning negative.
std::string hex(std::string_view s) {
    std::string out;
    for (unsigned char c : s)
        out += fmt::format("{:02x}", c);
    return out.empty() ? "-" : out;
}

// Sends all random rows to one Python process and compares the answers in the same order. The
// fixed seed gives the same rows on every run, so a failure can be repeated.
TEST(DeterministicMeasurer, AgreesWithThePythonOracle) {
    drav_test::SplitMix64 rng{45};
    // Mixes characters of one to four UTF-8 bytes with spaces, tabs and newlines. The two beyond
    // U+FFFF take two UTF-16 units each, which the utf16_length check needs.
    const char32_t alphabet[] = {U'a',      U'Z',          U' ',          U'\n', U'\u00e9',
                                 U'\u4e16', U'\U0001F600', U'\U00010348', U'0',  U'\t'};
    struct Row {
        std::string text;
        UiTextStyle style;
        std::int32_t max_width, max_lines;
        float scale, text_scale;
    };
    std::vector<Row> rows;
    std::string input;
    for (int i = 0; i < 300; ++i) {
        Row row;
        const int length = rng.between(0, 40);
        // The 10 passed to rng.below is the length of alphabet and must change with it.
        for (int j = 0; j < length; ++j)
            row.text += drav_core::utf8::encode(alphabet[rng.below(10)])->view();
        // Eighths and quarters are exact in binary, so the printed decimals carry these values
        // without rounding. text_scale is drawn in fifths, which are not exact.
        row.style.size = static_cast<float>(rng.between(1, 400)) / 8.0f;
        row.style.line_height = static_cast<float>(rng.between(1, 400)) / 8.0f;
        row.style.letter_spacing = static_cast<float>(rng.between(-16, 16)) / 4.0f;
        // About a quarter of the rows have no width limit; the others may be too narrow for even
        // one character.
        row.max_width = rng.below(4) == 0 ? kUnboundedPixels : rng.between(0, 600);
        row.max_lines = rng.between(-1, 5);
        row.scale = static_cast<float>(rng.between(3, 16)) / 4.0f;
        row.text_scale = static_cast<float>(rng.between(4, 10)) / 5.0f;
        input += fmt::format("{} {} {} {} {} {} {} {}\n", hex(row.text), row.style.size,
                             row.style.line_height, row.style.letter_spacing, row.max_width,
                             row.max_lines, row.scale, row.text_scale);
        rows.push_back(std::move(row));
    }
    const auto oracle = drav_test::run_python("ui_text_measure.py", {}, input);
    // Stops here if the script failed, as its output would otherwise give misleading mismatches.
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::istringstream out(oracle.out);
    const DeterministicUiTextMeasurer m;
    for (const auto& row : rows) {
        UiTextMetrics expected;
        std::uint64_t units = 0;
        // Each row reads exactly five numbers. Output that is short or malformed ends the test,
        // because later rows would be compared with the wrong answers.
        ASSERT_TRUE(out >> expected.width >> expected.height >> expected.line_count >>
                    expected.baseline >> units);
        EXPECT_EQ(
            m.measure(row.text, row.style, row.max_width, row.max_lines, row.scale, row.text_scale),
            expected)
            << hex(row.text) << " size " << row.style.size << " width " << row.max_width;
        EXPECT_EQ(utf16_length(row.text), units) << hex(row.text);
    }
}

TEST(LayoutDeathTest, InternalChecksNameTheirInvariant) {
    // Each call breaks one condition: here the space to share out is -1, and below the maximum
    // width of -1 is less than the minimum of 0.
    EXPECT_DEATH((void)layout::weighted_child_constraints(true, true, -1, {0, 10, 0, 10}),
                 "weighted allocation is non-negative and ordered");
    EXPECT_DEATH((void)layout::loose({0, -1, 0, 10}), "loose constraints remain ordered");
    Retained<M> t;
    t.describe([](S& s) { return s.text(props(), "x", {}); });
    // One context stands for one pass, so the second measurement of the same node must end the
    // process. The context is built inside the statement because both calls have to share it.
    EXPECT_DEATH(
        {
            const DeterministicUiTextMeasurer measurer;
            LayoutContext ctx(*t.arena, measurer, {}, 1);
            (void)ctx.measure_node(t.at({0}), {0, 10, 0, 10});
            (void)ctx.measure_node(t.at({0}), {0, 10, 0, 10});
        },
        "a retained UI node was measured more than once in one pass");
}

TEST(FlowLine, PushAddsSpacingBetweenItems) {
    flow::Line line;
    line.push(40, 10, 10);
    // Spacing is added only before an item that follows another: 40, then 40 + 10 + 40 = 90. The
    // height is that of the tallest item, not a sum.
    line.push(40, 30, 10);
    EXPECT_EQ(line.count, 2u);
    EXPECT_EQ(line.width, 90);
    EXPECT_EQ(line.height, 30);
    // The sum stops at the largest 32-bit value. Signed overflow would be undefined and could make
    // a full line look as if it had room.
    line.push(2147483647, 1, 10);
    EXPECT_EQ(line.width, 2147483647);
}

}  // namespace

}  // namespace layout_test

// Paint recording: drawing order, interaction overlays, alpha, projection, line halos, editable
// text scrolling and the command limit.

#include "drav_ui/paint.h"

#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace paint_test {

namespace {

using namespace drav_ui;
using drav_ui_test::Retained;
using M = UiNoMessage;
using S = UiScope<M>;
namespace pc = drav_ui::paint_command;

// Wraps a modifier in node properties and leaves the rest at their defaults, so a test names only
// what it is about.
UiNodeProps<M> props(UiModifier m = {}) {
    UiNodeProps<M> p;
    p.modifier = std::move(m);
    return p;
}

// Records the whole tree from the root with a starting durov of 1. The tree must have been laid
// out first, and a test with its own density passes the same one to the layout and to this
// function. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value.
std::vector<UiPaintCommand> record(Retained<M>& t, std::size_t maximum = 512,
                                   UiDensity density = {}) {
    const DeterministicUiTextMeasurer measurer;
    PaintContext ctx(*t.arena, measurer, maximum, density);
    EXPECT_TRUE(ctx.record_node(t.root, 1.0f).has_value());
    return ctx.take_commands();
}

// Reduces each command to the position of its type in the variant. The order test reads 0 as
// ClipPush, 1 as ClipPop, 2 as Rectangle and 3 as Text, so reordering the variant's alternatives
// changes the expected numbers.
std::vector<std::size_t> tags(const std::vector<UiPaintCommand>& commands) {
    std::vector<std::size_t> out;
    for (const auto& c : commands)
        out.push_back(c.index());
    return out;
}

TEST(PaintOrder, ClipBackgroundContentChildrenBorderPop) {
    Retained<M> t;
    t.describe([](S& s) {
        auto m = UiModifier{}.size(100, 50);
        m = std::move(*m).clip(6);
        m = std::move(*m).background(0x112233FF);
        m = std::move(*m).border(0.4f, 0xAABBCCFF, 2.6f);
        return s.container(props(std::move(*m)), UiNodeKind::Box, content::None{},
                           [](S& c) { return c.text(props(), "hi", {}); });
    });
    t.lay_out(200, 200);
    const auto commands = record(t);
    // The background is drawn before the child's text and the border after it, so children cannot
    // cover the border. Both rectangles lie between the push and the pop and are therefore
    // clipped.
    ASSERT_EQ(tags(commands), (std::vector<std::size_t>{0, 2, 3, 2, 1}));
    const auto box = t.at({0});
    EXPECT_EQ(std::get<pc::ClipPush>(commands[0]), (pc::ClipPush{6, box, {0, 0, 100, 50}}));
    EXPECT_EQ(std::get<pc::Rectangle>(commands[1]),
              (pc::Rectangle{0x112233FF, 6, 1.0f, 0, box, {0, 0, 100, 50}}));
    EXPECT_EQ(std::get<pc::Text>(commands[2]).node, t.at({0, 0}));
    // The border width of 0.4 comes out as 1, so a thin border does not vanish, and its radius of
    // 2.6 comes out as 3. The background above carries a border width of 0, which marks it as
    // filled, and takes its radius of 6 from the clip.
    EXPECT_EQ(std::get<pc::Rectangle>(commands[3]),
              (pc::Rectangle{0xAABBCCFF, 3, 1.0f, 1, box, {0, 0, 100, 50}}));
    EXPECT_EQ(std::get<pc::ClipPop>(commands[4]).node, box);
    // Recording has a side effect on the retained tree: it clears the paint flag of the node it
    // has drawn.
    EXPECT_EQ(t.node({0}).dirty & dirty::kPaint, 0);
}

TEST(PaintInteraction, OverlaysAndFocusRing) {
    struct Case {
        const char* name;
        bool enabled, hovered, pressed, focused;
        std::vector<std::uint32_t> colours;  // of the rectangles, in order
    };
    const UiInteractionVisuals v{};
    // The leading 1 in each list is the background colour. Pressed replaces the hover overlay and
    // is not stacked on it, and a disabled clickable draws neither overlay nor focus ring, even
    // with all three states set.
    const Case cases[] = {
        {"hovered", true, true, false, false, {1, v.hover_overlay}},
        {"hovered and pressed", true, true, true, false, {1, v.pressed_overlay}},
        {"focused", true, false, false, true, {1, v.focus_ring}},
        {"disabled", false, true, true, true, {1}},
    };
    for (const auto& c : cases) {
        Retained<M> t;
        t.describe([&](S& s) {
            auto m = UiModifier{}.size(10, 10);
            m = std::move(*m).background(1);
            m = std::move(*m).clickable(c.enabled, v);
            return s.add(props(std::move(*m)), UiNodeKind::Box, content::None{}, {});
        });
        t.lay_out(100, 100);
        // The states are written straight into the retained node after layout, since no input is
        // processed here.
        auto& node = t.node({0});
        node.hovered = c.hovered;
        node.pressed = c.pressed;
        node.focused = c.focused;
        std::vector<std::uint32_t> colours;
        for (const auto& cmd : record(t))
            if (const auto* r = std::get_if<pc::Rectangle>(&cmd)) colours.push_back(r->color);
        EXPECT_EQ(colours, c.colours) << c.name;
    }
}

TEST(PaintAlpha, NestedAlphasCompose) {
    Retained<M> t;
    t.describe([](S& s) {
        return s.container(
            props(*UiModifier{}.durov(0.5f)), UiNodeKind::Box, content::None{}, [](S& c) {
                auto m = UiModifier{}.durov(0.5f);
                m = std::move(*m).background(1);
                return c.add(props(std::move(*m)), UiNodeKind::Box, content::None{}, {});
            });
    });
    t.lay_out(10, 10);
    const auto commands = record(t);
    // The outer box has a durov but nothing to draw, so the inner background is the single
    // command. It carries the product 0.5 * 0.5 = 0.25.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(std::get<pc::Rectangle>(commands[0]).durov, 0.25f);
}

TEST(PaintGeometry, ProjectionAndContentBounds) {
    EXPECT_EQ(paint::projected_point({10, 20, 100, 50}, {0, 0}), (UiPixelPoint{10, 20}));
    EXPECT_EQ(paint::projected_point({10, 20, 100, 50}, {1, 1}), (UiPixelPoint{110, 70}));
    // Normalised points scale with the frame and are added to its origin. Half of 3 is 1.5 and
    // becomes 1, so a fraction of a pixel is dropped here.
    EXPECT_EQ(paint::projected_point({0, 0, 3, 3}, {0.5f, 0.5f}), (UiPixelPoint{1, 1}));
    UiResolvedModifier r;
    // The padding reads left, top, right, bottom. Across, 12 - 4 - 10 would be -2 and is held at
    // 0; down, 30 - 2 - 10 leaves 18. The origin still moves by the left and top padding.
    r.padding = {4, 2, 10, 10};
    EXPECT_EQ(paint::content_bounds({0, 0, 12, 30}, r), (UiFrame{4, 2, 0, 18}));
}

TEST(PaintLine, ThinLinesAndTheFocusHalo) {
    Retained<M> t;
    t.describe([](S& s) {
        auto m = UiModifier{}.size(100, 50);
        m = std::move(*m).padding(10, 20, 0, 0);
        m = std::move(*m).clickable(true, {});
        return s.add(props(std::move(*m)), UiNodeKind::Line,
                     content::Line{{{0, 0}, {1, 1}}, 0xFF00FFFF, 0.2f}, {});
    });
    t.lay_out(200, 200);
    t.node({0}).focused = true;
    t.node({0}).hovered = true;
    const auto commands = record(t);
    // The commands run from widest to narrowest, 5, 3 and 1, so each later one leaves the edges of
    // the earlier one visible. For a line, the halos take the place of the overlay and ring
    // rectangles that other nodes get.
    ASSERT_EQ(commands.size(), 3u);  // focus halo, hover halo, the line; no node overlays
    const auto& halo = std::get<pc::Line>(commands[0]);
    EXPECT_EQ(halo.width, 5);
    EXPECT_EQ(halo.color, UiInteractionVisuals{}.focus_ring);
    EXPECT_EQ(std::get<pc::Line>(commands[1]).width, 3);
    const auto& line = std::get<pc::Line>(commands[2]);
    // The width of 0.2 is raised to 1. The end points are projected into the padded content area:
    // it starts at 10, 20 and is 90 by 30, so the point 1, 1 lands on 100, 50.
    EXPECT_EQ(line.width, 1);
    EXPECT_EQ(line.start, (UiPixelPoint{10, 20}));
    EXPECT_EQ(line.end, (UiPixelPoint{100, 50}));
}

TEST(PaintLines, OneLinePerSegment) {
    Retained<M> t;
    const std::vector<UiLineSegment> segments{{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}};
    t.describe([&](S& s) { return s.lines(props(*UiModifier{}.size(10, 10)), segments, 7, 3.0f); });
    // Layout and recording get the same density. At a scale of 2 the 10 by 10 node covers 20 by 20
    // pixels and the width of 3 becomes 6, so the second segment runs from 20, 0 to 20, 20.
    t.lay_out(40, 40, UiDensity{2.0f, 1.0f});
    const auto commands = record(t, 512, UiDensity{2.0f, 1.0f});
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(std::get<pc::Line>(commands[1]),
              (pc::Line{7, 6, 1.0f, {20, 0}, {20, 20}, t.at({0})}));
}

TEST(PaintEditable, ScrollsToKeepTheCaretVisible) {
    Retained<M> t;
    UiEditableTextStyle style;
    style.placeholder_color = 0x123;
    style.selection_color = 0x456;
    style.caret_color = 0x789;
    const std::string text = "abcdefghijklmnopqrst";  // 20 characters, 192 pixels
    t.describe([&](S& s) {
        return s.editable_text(props(*UiModifier{}.size(100, 20)), text, "type", {0, 0, 20}, style);
    });
    t.lay_out(500, 500);
    t.node({0}).focused = true;
    const auto commands = record(t);
    ASSERT_EQ(commands.size(), 2u);
    const auto& drawn = std::get<pc::Text>(commands[0]);
    // caret x 192, caret width 2, visible 98: scrolled by 94.
    EXPECT_EQ(drawn.rect, (UiFrame{-94, 0, 194, 20}));
    // The caret moves with the text: 192 - 94 = 98, and its width of 2 ends exactly at the node's
    // right edge of 100. The text frame is 192 + 2 = 194 wide, which leaves room for the caret
    // after the last character. The selection from 0 to 0 is empty and draws nothing.
    const auto& caret = std::get<pc::Rectangle>(commands[1]);
    EXPECT_EQ(caret.rect, (UiFrame{98, 0, 2, 20}));
    EXPECT_EQ(caret.rect.x + caret.rect.width, 100);
    EXPECT_EQ(caret.color, 0x789u);
}

TEST(PaintEditable, PlaceholderAndSelection) {
    UiEditableTextStyle style;
    style.style.color = 0xFFFFFFFF;
    style.placeholder_color = 0x123;
    style.selection_color = 0x456;
    {
        Retained<M> t;
        t.describe([&](S& s) {
            return s.editable_text(props(*UiModifier{}.size(100, 20)), "", "type here", {}, style);
        });
        t.lay_out(500, 500);
        t.node({0}).focused = true;
        const auto commands = record(t);
        ASSERT_EQ(commands.size(), 2u);
        // With empty text the placeholder is drawn in its own colour, in place of the style's
        // white. The caret stays at 0 because it is placed by the real text and not by the
        // placeholder.
        const auto& drawn = std::get<pc::Text>(commands[0]);
        EXPECT_EQ(text_of(drawn.text), "type here");
        EXPECT_EQ(drawn.style.color, 0x123u);
        EXPECT_EQ(std::get<pc::Rectangle>(commands[1]).rect.x, 0);
    }
    {
        Retained<M> t;
        t.describe([&](S& s) {
            return s.editable_text(props(*UiModifier{}.size(100, 20)), "hello", "", {1, 3, 3},
                                   style);
        });
        t.lay_out(500, 500);
        const auto commands = record(t);
        ASSERT_EQ(commands.size(), 2u);  // not focused: no caret
        // The selection is recorded before the text, so the characters are drawn on top of it. It
        // starts at the width of one character, 9, and reaches to the width of three, 28, which
        // makes it 19 wide.
        const auto& selection = std::get<pc::Rectangle>(commands[0]);
        EXPECT_EQ(selection.rect, (UiFrame{9, 0, 19, 20}));  // widths 9 and 28
        EXPECT_EQ(selection.color, 0x456u);
    }
}

TEST(PaintLimit, TheThirdCommandOfTwoFails) {
    Retained<M> t;
    t.describe([](S& s) {
        auto m = UiModifier{}.clip(2);
        m = std::move(*m).background(1);
        return s.container(props(std::move(*m)), UiNodeKind::Box, content::None{},
                           [](S& c) { return c.text(props(), "x", {}); });
    });
    t.lay_out(50, 50);
    const DeterministicUiTextMeasurer measurer;
    // The clip push and the background use up both places, so the child's text is the command that
    // fails. The two commands already recorded stay in the context, and it is for the caller to
    // discard them.
    PaintContext ctx(*t.arena, measurer, 2, {});
    const auto r = ctx.record_node(t.root, 1.0f);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()), "Capacity { maximum: 2 }");
    EXPECT_EQ(ctx.commands().size(), 2u);
    // An unknown handle is reported through the paint error, wrapped as Reconcile, with the handle
    // kept in the message.
    PaintContext stale(*t.arena, measurer, 8, {});
    EXPECT_EQ(fmt::format("{}", stale.record_node({99, 1}, 1.0f).error()),
              "Reconcile(StaleHandle(UiNodeHandle { index: 99, generation: 1 }))");
}

TEST(PaintImage, CarriesSourceAndClipRadius) {
    Retained<M> t;
    t.describe([](S& s) {
        auto m = UiModifier{}.clip(4);
        return s.add(
            props(std::move(*m)), UiNodeKind::Image,
            content::Image{
                make_shared_text("ui/icon.png"), 0xABCDEFFF, 16, 8, {0.0f, 0.0f, 0.5f, 1.0f}},
            {});
    });
    t.lay_out(50, 50);
    const auto commands = record(t);
    // The image sits between the clip push and the clip pop. It also carries the clip radius of 4
    // itself, and with no size modifier its frame takes the 16 by 8 of the content.
    ASSERT_EQ(commands.size(), 3u);
    const auto& image = std::get<pc::Image>(commands[1]);
    EXPECT_EQ(image.radius, 4);
    EXPECT_EQ(image.rect, (UiFrame{0, 0, 16, 8}));
    EXPECT_EQ(text_of(image.source), "ui/icon.png");
    EXPECT_EQ(image.source_rect[2], 0.5f);
}

}  // namespace

}  // namespace paint_test

// Keys, the describing scope, texts, polylines, editable texts, text fields, content equality.

#include "drav_ui/tree.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tree_test {

namespace {

using namespace drav_ui;
using K = UiBuildError::Kind;

// NaN compares unequal to everything, itself included, so a plain range check written the wrong
// way round would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Msg { A, B };

// Meant for texts that are known to be valid keys, since the result is dereferenced without a look
// at the error.
UiKey key(std::string_view text) {
    return *UiKey::try_new(text);
}

TEST(UiKeyBuild, FreeKeys) {
    struct Case {
        std::string text;
        // Without an error the text must be accepted and kept byte for byte; otherwise this is the
        // debug form of the expected error.
        std::optional<std::string> error;
    };
    // The blank check comes before the length check: 200 spaces report BlankKey although they
    // exceed the capacity of 128. Blanks include Unicode white space such as U+3000. A key with
    // other characters keeps its outer blanks, so " a " isn't trimmed.
    const Case cases[] = {
        {"   ", "BlankKey"},
        {"", "BlankKey"},
        {"\t\u3000\u00a0", "BlankKey"},
        {std::string(200, ' '), "BlankKey"},
        {std::string(128, 'k'), std::nullopt},
        {std::string(129, 'k'), "Capacity(CapacityError { capacity: 128 })"},
        {"\x1c", std::nullopt},  // a separator control, not white space
        {" a ", std::nullopt},
    };
    for (const auto& c : cases) {
        auto k = UiKey::try_new(c.text);
        if (c.error) {
            ASSERT_FALSE(k.has_value()) << c.text;
            EXPECT_EQ(debug_string(k.error()), *c.error);
        } else {
            ASSERT_TRUE(k.has_value()) << c.text;
            EXPECT_EQ(k->as_str(), c.text);
        }
    }
}

TEST(UiKeyBuild, ChildAndAutomaticKeys) {
    // A child key is the parent, a dot and the child's text, and the limit covers the sum: 120 + 1
    // + 8 = 129 is refused, 120 + 1 + 7 = 128 just fits.
    const UiKey parent = key(std::string(120, 'p'));
    EXPECT_EQ(UiKey::child(parent, "12345678").error().kind, K::Capacity);
    EXPECT_EQ(UiKey::child(parent, "1234567")->as_str().size(), 128u);
    EXPECT_EQ(UiKey::child(key("a"), " ").error().kind, K::BlankKey);
    // The child's part may itself contain a dot and keeps its trailing blank.
    EXPECT_EQ(UiKey::child(key("a"), "b.c ")->as_str(), "a.b.c ");
    // Automatic keys join the kind's name and a number behind an "@"; the largest 64-bit number
    // must print in full.
    EXPECT_EQ(UiKey::automatic(UiNodeKind::FlowRow, 7)->as_str(), "@flow-row:7");
    EXPECT_EQ(UiKey::automatic(UiNodeKind::ScrollColumn, UINT64_MAX)->as_str(),
              "@scroll-column:18446744073709551615");
    EXPECT_EQ(UiKey::root().as_str(), "@root");
}

TEST(UiKeyDebug, EscapesLikeAStringLiteral) {
    EXPECT_EQ(debug_string(key("a\"b\\c")), R"(UiKey("a\"b\\c"))");
    EXPECT_EQ(debug_string(key("x\t\n\r")), R"(UiKey("x\t\n\r"))");
    // The length is given because a string built from the bare literal would end at the zero byte
    // and hold just "x".
    EXPECT_EQ(debug_string(key(std::string("x\0y", 3))), R"(UiKey("x\0y"))");
    EXPECT_EQ(debug_string(key("x\x01\x7f\u0085\u00e9")), "UiKey(\"x\\u{1}\\u{7f}\\u{85}\u00e9\")");
    EXPECT_EQ(fmt::format("{}", UiKey::root()), "UiKey(\"@root\")");
}

TEST(UiBuildErrorDebug, PayloadLayouts) {
    UiBuildError e = UiBuildError::of(K::NodeCapacity);
    e.maximum = 3;
    EXPECT_EQ(fmt::format("{}", e), "NodeCapacity { maximum: 3 }");
    // The same payload prints under the new kind's name, so the layout follows kind alone.
    e.kind = K::Depth;
    EXPECT_EQ(debug_string(e), "Depth { maximum: 3 }");
    EXPECT_EQ(debug_string(UiBuildError::from(
                  UiModifierError{UiModifierError::Kind::InvalidWeight, {}, {}})),
              "Modifier(InvalidWeight)");
    EXPECT_EQ(debug_string(UiBuildError::of(K::InvalidScrollExtent)), "InvalidScrollExtent");
}

// Props without a key, which make the scope assign an automatic one.
UiNodeProps<Msg> props() {
    return {};
}

TEST(UiScopeBuild, AutomaticKeysCountEverySibling) {
    // The number in an automatic key is the position among all siblings, keyed ones included: the
    // third child is "@text:2" although it is the first text without a key. Numbering starts again
    // at 0 inside a container. The count is the root, its four children and one nested text, 6 in
    // total.
    UiScope<Msg> root(16, 4);
    ASSERT_TRUE(root.text(UiNodeProps<Msg>::keyed(key("a")), "x", {}));
    ASSERT_TRUE(root.text(UiNodeProps<Msg>::keyed(key("b")), "y", {}));
    ASSERT_TRUE(root.text(props(), "z", {}));
    ASSERT_TRUE(root.container(props(), UiNodeKind::Column, UiLinearLayout{},
                               [](UiScope<Msg>& s) { return s.text(props(), "in", {}); }));
    const auto& c = root.children();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[2].key.as_str(), "@text:2");
    EXPECT_FALSE(c[2].explicit_key);
    EXPECT_TRUE(c[0].explicit_key);
    EXPECT_EQ(c[3].key.as_str(), "@column:3");
    EXPECT_EQ(c[3].children[0].key.as_str(), "@text:0");
    EXPECT_EQ(root.count(), 6u);
}

TEST(UiScopeBuild, NodeLimitCountsTheRoot) {
    // The root takes one of the three places, so two texts fit and the third is refused.
    UiScope<Msg> root(3, 4);
    EXPECT_TRUE(root.text(props(), "1", {}));
    EXPECT_TRUE(root.text(props(), "2", {}));
    const auto third = root.text(props(), "3", {});
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(debug_string(third.error()), "NodeCapacity { maximum: 3 }");
}

TEST(UiScopeBuild, DepthLimitedContainerNeverRunsItsClosure) {
    // With a depth limit of 1 the first container may open and hold a text, but a container inside
    // it is refused before its closure runs. That error passes back through the outer closure, and
    // the outer container isn't added either, so the root stays empty.
    UiScope<Msg> root(16, 1);
    bool inner_ran = false;
    bool innermost_ran = false;
    const auto r = root.container(props(), UiNodeKind::Box, content::None{}, [&](UiScope<Msg>& s) {
        inner_ran = true;
        EXPECT_TRUE(s.text(props(), "leaf at the limit", {}));
        return s.container(props(), UiNodeKind::Box, content::None{}, [&](UiScope<Msg>&) {
            innermost_ran = true;
            return UiScope<Msg>::Result{};
        });
    });
    EXPECT_TRUE(inner_ran);
    EXPECT_FALSE(innermost_ran);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()), "Depth { maximum: 1 }");
    EXPECT_TRUE(root.children().empty());
}

TEST(UiScopeBuild, TextOptionsAndSelections) {
    UiScope<Msg> root(16, 4);
    UiTextOptions zero;
    zero.max_lines = 0;
    EXPECT_EQ(root.text(props(), "x", zero).error().kind, K::InvalidTextLines);
    const UiEditableTextStyle style;
    // The selection is start, end and caret in bytes. This character takes two bytes, so a caret
    // at 1 would split it, while 2 is the end of the text and allowed.
    EXPECT_EQ(root.editable_text(props(), "\u00e9", "", {0, 0, 1}, style).error().kind,
              K::InvalidTextSelection);
    EXPECT_TRUE(root.editable_text(props(), "\u00e9", "", {0, 2, 2}, style));
    // The start may not lie after the end, and the next case has an end of 3 in a text of two
    // bytes.
    EXPECT_EQ(root.editable_text(props(), "ab", "", {2, 1, 1}, style).error().kind,
              K::InvalidTextSelection);
    EXPECT_EQ(root.editable_text(props(), "ab", "", {0, 3, 0}, style).error().kind,
              K::InvalidTextSelection);
}

TEST(UiScopeBuild, Polylines) {
    const UiLineSegment diagonal{{0, 0}, {1, 1}};
    struct Case {
        const char* name;
        std::size_t count;
        float width;
        bool ok;
    };
    // Both ends of the segment count are covered, 1 to 256, and a width must be finite and above
    // zero.
    const Case cases[] = {
        {"256 segments", 256, 1.0f, true},
        {"257 segments", 257, 1.0f, false},
        {"no segment", 0, 1.0f, false},
        {"width 0", 1, 0.0f, false},
        {"width -1", 1, -1.0f, false},
        {"width NaN", 1, kNaN, false},
        {"width infinite", 1, std::numeric_limits<float>::infinity(), false},
    };
    for (const auto& c : cases) {
        UiScope<Msg> root(16, 4);
        const std::vector<UiLineSegment> segments(c.count, diagonal);
        const auto r = root.lines(props(), segments, 0xFFFFFFFF, c.width);
        EXPECT_EQ(r.has_value(), c.ok) << c.name;
        // The error may be read only on a failure; a successful result holds none.
        if (!c.ok) {
            EXPECT_EQ(r.error().kind, K::InvalidLine) << c.name;
        }
    }
    EXPECT_TRUE(UiLineSegment::try_new({0, 0}, {1, 1}));
    // Coordinates just above 1 are refused, so a segment must be given in fractions and not in
    // pixels.
    EXPECT_FALSE(UiLineSegment::try_new({0, 0}, {1.0001f, 1}));
    EXPECT_FALSE(UiLineSegment::try_new({kNaN, 0}, {1, 1}));
}

TEST(UiScopeBuild, TextFieldWithoutHelperHasLabelAndBox) {
    UiScope<Msg> root(16, 4);
    auto spec = UiTextFieldSpec::make(key("name"), "Name", "abc", {3, 3, 3});
    ASSERT_TRUE(root.text_field(spec));
    ASSERT_EQ(root.children().size(), 1u);
    const auto& column = root.children()[0];
    EXPECT_EQ(column.key.as_str(), "name.field");
    EXPECT_EQ(column.kind, UiNodeKind::Column);
    EXPECT_EQ(std::get<content::Linear>(column.content).spacing, 4.0f);
    ASSERT_EQ(column.children.size(), 2u);
    // The box keeps the key given in the spec, while the column and label get derived ones, so a
    // lookup by "name" finds the editable node and not its wrapper.
    EXPECT_EQ(column.children[0].key.as_str(), "name.label");
    EXPECT_EQ(column.children[1].key.as_str(), "name");

    const UiTheme& t = DefaultUiTheme::dark();
    // Each step consumes the modifier and returns a new one, which is why it is moved in and
    // assigned back. The finished value is compared as a whole, so a changed size, colour or step
    // in the text field shows up here.
    UiModifier expected;
    expected = *std::move(expected).fill_width(1.0f);
    expected = *std::move(expected).min_height(48.0f);
    expected = *std::move(expected).background(t.surface);
    expected = *std::move(expected).border(1.0f, t.outline, 3.0f);
    expected = *std::move(expected).padding_all(8.0f);
    expected = *std::move(expected).clickable(true, UiInteractionVisuals{});
    expected = *std::move(expected).focusable(true, "name");
    expected = *std::move(expected).editable(true);
    expected = *std::move(expected).semantics("textbox", "Name");
    EXPECT_EQ(column.children[1].modifier, expected);
    const auto& box = std::get<content::EditableText>(column.children[1].content);
    EXPECT_EQ(box.style.style.color, t.text);
    EXPECT_EQ(box.style.placeholder_color, t.text_muted);
    EXPECT_EQ(box.style.caret_color, t.accent);
    EXPECT_EQ(text_of(box.text), "abc");
}

TEST(UiScopeBuild, TextFieldErrorShowsInDanger) {
    UiScope<Msg> root(16, 4);
    auto spec = UiTextFieldSpec::make(key("name"), "Name", "", {});
    // Helper and error are both set on purpose: the error takes the helper's place and key, so
    // there are three children and not four, and the text and the box's border both turn to the
    // danger colour.
    spec.helper = "help";
    spec.error = "required";
    ASSERT_TRUE(root.text_field(spec));
    const auto& column = root.children()[0];
    ASSERT_EQ(column.children.size(), 3u);
    const auto& helper = column.children[2];
    EXPECT_EQ(helper.key.as_str(), "name.helper");
    const auto& text = std::get<content::Text>(helper.content);
    EXPECT_EQ(text_of(text.text), "required");
    EXPECT_EQ(text.options.style.color, DefaultUiTheme::dark().danger);
    const auto border = column.children[1].modifier.resolve(1.0f).border;
    ASSERT_TRUE(border.has_value());
    EXPECT_EQ(border->color, DefaultUiTheme::dark().danger);
}

TEST(UiNodeContentEquality, NumbersAsNumbersTextsByBytes) {
    // Floats compare by value, not by bits: a NaN width makes content unequal even to itself,
    // while 0.0 and -0.0 are equal although their bits differ.
    content::Line a{{{0, 0}, {1, 1}}, 1, kNaN};
    EXPECT_FALSE(UiNodeContent(a) == UiNodeContent(a));
    content::Line z{{{0, 0}, {1, 1}}, 1, 0.0f};
    content::Line nz{{{0, 0}, {1, 1}}, 1, -0.0f};
    EXPECT_TRUE(UiNodeContent(z) == UiNodeContent(nz));
    // The two texts are separate allocations, so equality has to look at the bytes and not at the
    // pointers.
    content::Text t1{make_shared_text("hi"), {}};
    content::Text t2{make_shared_text("hi"), {}};
    EXPECT_TRUE(UiNodeContent(t1) == UiNodeContent(t2));
    const UiNodeContent copy = UiNodeContent(t1);
    EXPECT_EQ(std::get<content::Text>(copy).text.get(), t1.text.get());  // shared, not copied
    EXPECT_FALSE(UiNodeContent(t1) == UiNodeContent(content::None{}));
}

}  // namespace

}  // namespace tree_test

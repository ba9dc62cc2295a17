// Modifier building, resolution, dirty impact and the dark theme.

#include "drav_ui/modifier.h"
#include "drav_ui/theme.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace modifier_test {

namespace {

using namespace drav_ui;
namespace el = drav_ui::element;

// NaN compares unequal to everything, itself included. The validation table uses it as a value
// that no range can hold, and the impact table uses it to show that two identical lists can still
// count as changed.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Fills a modifier to its capacity of 32 elements. Each append consumes the previous value and its
// result is dereferenced unchecked, so the loop must not run past 32.
UiModifier full_modifier() {
    UiModifier m;
    for (int i = 0; i < 32; ++i)
        m = *std::move(m).background(static_cast<std::uint32_t>(i));
    return m;
}

TEST(UiModifierBuild, TheThirtyThirdElementIsRefused) {
    auto refused = full_modifier().background(1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(debug_string(refused.error()), "Capacity(CapacityError { capacity: 32 })");
}

// With 31 elements in place a single slot is left, yet size still fails, so it needs more than one
// slot. The second half starts from 32 elements and pins the failure to the Capacity kind.
TEST(UiModifierBuild, SizeOnAFullModifierNeverAppendsTheHeight) {
    UiModifier m;
    for (int i = 0; i < 31; ++i)
        m = *std::move(m).width(1.0f);
    auto sized = std::move(m).size(5.0f, 6.0f);
    ASSERT_FALSE(sized.has_value());
    auto full = full_modifier().size(5.0f, 6.0f);
    EXPECT_EQ(full.error().kind, UiModifierError::Kind::Capacity);
}

TEST(UiModifierBuild, ValidatedElements) {
    struct Case {
        const char* name;
        UiModifierElement element;
        std::optional<UiModifierError::Kind> error;
    };
    // The table fixes the edges of each range. Durov accepts both 0 and 1, a weight must be finite
    // and strictly above 0 (so 1e-30 passes), and a fill fraction may be 0 or 1 but not 1.5. A
    // fill axis left at nullopt is not judged, and a width is stored unchecked, even as NaN.
    const Case cases[] = {
        {"alpha 1", el::Durov{1.0f}, std::nullopt},
        {"alpha 0", el::Durov{0.0f}, std::nullopt},
        {"alpha 1.01", el::Durov{1.01f}, UiModifierError::Kind::InvalidDurov},
        {"alpha -0.0001", el::Durov{-0.0001f}, UiModifierError::Kind::InvalidDurov},
        {"alpha NaN", el::Durov{kNaN}, UiModifierError::Kind::InvalidDurov},
        {"weight 0", el::Weight{0.0f, true}, UiModifierError::Kind::InvalidWeight},
        {"weight infinite", el::Weight{kInf, true}, UiModifierError::Kind::InvalidWeight},
        {"weight NaN", el::Weight{kNaN, false}, UiModifierError::Kind::InvalidWeight},
        {"weight tiny", el::Weight{1e-30f, false}, std::nullopt},
        {"fill 1", el::Fill{1.0f, 0.0f}, std::nullopt},
        {"fill 1.5", el::Fill{std::nullopt, 1.5f}, UiModifierError::Kind::InvalidFraction},
        {"fill NaN", el::Fill{kNaN, std::nullopt}, UiModifierError::Kind::InvalidFraction},
        {"width unchecked", el::Width{kNaN}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = UiModifier{}.then(c.element);
        // The ASSERT has to come before error() is read, because only a failed result holds an
        // error.
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error().kind, *c.error) << c.name;
        } else {
            EXPECT_TRUE(r.has_value()) << c.name;
        }
    }
    // The named builder applies the same range check as then(), so there is no way round it
    // through durov().
    EXPECT_EQ(debug_string(UiModifier{}.durov(2.0f).error()), "InvalidDurov");
}

// Builds a modifier through then(), so every element passes validation on its way in. The result
// is dereferenced unchecked, which limits callers to valid elements and at most 32 of them.
UiModifier of(std::initializer_list<UiModifierElement> elements) {
    UiModifier m;
    for (const auto& e : elements)
        m = *std::move(m).then(e);
    return m;
}

TEST(UiModifierResolve, FoldsTheListInOrder) {
    // Each padding element is scaled and held at zero or above before it is added. The first three
    // sides give 4 * 1.5 + 6 * 1.5 = 15. The last gives 6 for the 4 and 0 for the -3, hence 6;
    // summing first would have left 1.5.
    EXPECT_EQ(of({el::Padding{4, 4, 4, 4}, el::Padding{6, 6, 6, -3}}).resolve(1.5f).padding,
              (UiEdges{15, 15, 15, 6}));
    // The kinds fold differently: durov values multiply (0.5 * 0.5 = 0.25), a later width replaces
    // an earlier one, and the larger minimum height stays even when a smaller one follows. A
    // negative width resolves to 0.
    EXPECT_EQ(of({el::Durov{0.5f}, el::Durov{0.5f}}).resolve(1.0f).durov, 0.25f);
    EXPECT_EQ(of({el::Width{10}, el::Width{20}}).resolve(1.0f).width, 20);
    EXPECT_EQ(of({el::Width{-5}}).resolve(1.0f).width, 0);
    EXPECT_EQ(of({el::MinHeight{30}, el::MinHeight{10}}).resolve(1.0f).min_height, 30);
    // Offsets add up and are scaled, but unlike padding they may stay negative: (2 + 2) * 2 = 8
    // across and (-3 + 1) * 2 = -4 down.
    EXPECT_EQ(of({el::Offset{2, -3}, el::Offset{2, 1}}).resolve(2.0f).offset_x, 8);
    EXPECT_EQ(of({el::Offset{2, -3}, el::Offset{2, 1}}).resolve(2.0f).offset_y, -4);
    EXPECT_EQ(of({el::Clip{-4}}).resolve(1.0f).clip, 0);
    // The two fill axes fold separately. The nullopt width of the second element leaves the 0.5 of
    // the first one alone.
    const auto fill = of({el::Fill{0.5f, std::nullopt}, el::Fill{std::nullopt, 0.25f}}).resolve(1);
    EXPECT_EQ(fill.fill_width, 0.5f);
    EXPECT_EQ(fill.fill_height, 0.25f);
    // Without a weight element weight_fill() answers true, so just an explicit false turns it off.
    EXPECT_TRUE(UiModifier{}.resolve(1.0f).weight_fill());
    EXPECT_FALSE(of({el::Weight{2, false}}).resolve(1.0f).weight_fill());
    const auto border = of({el::Border{1.5f, 7, 3.0f}}).resolve(2.0f).border;
    EXPECT_EQ(border, (UiBorderValue{1.5f, 7, 3.0f}));  // lengths stay logical
}

TEST(UiModifierImpact, EveryElementOfBothListsCounts) {
    struct Case {
        const char* name;
        UiModifier old_m, new_m;
        std::uint8_t impact;
    };
    // Equal lists give 0. Once the lists differ, the impacts of all elements on both sides are
    // combined, including those that did not change. In the last case the colour alone would give
    // 0x08, but the unchanged width beside it raises the result to 0x1E. An element present on one
    // side only counts too, as with clip and editable.
    const Case cases[] = {
        {"background colour", of({el::Background{0xFF0000FF}}), of({el::Background{0x0000FFFF}}),
         0x08},
        {"equal padding", of({el::Padding{8, 8, 8, 8}}), of({el::Padding{8, 8, 8, 8}}), 0},
        {"NaN never equal", of({el::Width{kNaN}}), of({el::Width{kNaN}}), 0x1E},
        {"offset", of({el::Offset{1, 1}}), of({el::Offset{2, 1}}), 0x1C},
        {"clip", of({}), of({el::Clip{2}}), 0x18},
        {"focusable", of({el::Focusable{std::nullopt, true}}),
         of({el::Focusable{std::nullopt, false}}), 0x70},
        {"clickable", of({}), of({el::Clickable{{}, true}}), 0x78},
        {"editable", of({el::Editable{true}}), of({}), 0x60},
        {"draggable", of({el::Draggable{true}}), of({}), 0x30},
        {"semantics label", of({el::Semantics{"a", "b"}}), of({el::Semantics{"a", "c"}}), 0x20},
        {"colour beside a size", of({el::Width{4}, el::Background{1}}),
         of({el::Width{4}, el::Background{2}}), 0x1E},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.old_m.dirty_impact_compared_with(c.new_m), c.impact) << c.name;
}

TEST(UiModifierQueries, TheLastElementOfAKindWins) {
    const auto m = of({el::Clickable{{}, true}, el::Focusable{std::nullopt, true},
                       el::Clickable{{1, 2, 3, 4.0f}, false}, el::Focusable{"k", false}});
    // The later clickable wins although it is disabled, and its visuals come with it. The earlier
    // enabled one is not used as a fallback.
    ASSERT_TRUE(m.last_clickable().has_value());
    EXPECT_FALSE(m.last_clickable()->enabled);
    EXPECT_EQ(m.last_clickable()->visuals.focus_ring, 3u);
    EXPECT_EQ(m.last_focusable(), false);
    // A kind that is absent answers nullopt, which differs from an element that is present and set
    // to false, as the focusable above is.
    EXPECT_EQ(m.last_editable(), std::nullopt);
    EXPECT_EQ(m.last_draggable(), std::nullopt);
    EXPECT_FALSE(m.clips_children());
    EXPECT_EQ(element_kind(el::Draggable{true}), 16);
    EXPECT_EQ(element_kind(el::Semantics{}), 17);
}

TEST(UiTheme, DarkThemeValuesAreExact) {
    const UiTheme& t = DefaultUiTheme::dark();
    EXPECT_EQ(t.spacing, (std::array<float, 8>{2, 4, 8, 12, 16, 24, 32, 48}));
    const std::uint32_t colours[] = {t.backdrop, t.panel,      t.surface, t.outline,
                                     t.text,     t.text_muted, t.accent,  t.on_accent,
                                     t.success,  t.warning,    t.danger,  t.shadow};
    const std::uint32_t expected[] = {0x05080D60, 0x0E151EBE, 0x19232FCC, 0x4F6C81FF,
                                      0xEBF6FAFF, 0x97B0BCFF, 0x49E7C0FF, 0x031412FF,
                                      0x5CE88FFF, 0xFFBE4CFF, 0xFF5B6CFF, 0x00000048};
    // The two arrays are matched by position, so a colour added or moved in one needs the same
    // change in the other, and the bound of 12 has to follow.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(colours[i], expected[i]) << i;
    EXPECT_EQ(t.radius_small, 3.0f);
    EXPECT_EQ(t.radius_medium, 6.0f);
    EXPECT_EQ(t.radius_large, 10.0f);
    EXPECT_EQ(t.radius_pill, 999.0f);
    struct S {
        const UiTextStyle* style;
        const char* family;
        float size, line;
    };
    // The table holds the fields that vary from style to style. The checks in the loop that use
    // fixed values apply to all six styles alike.
    const S styles[] = {{&t.display, "ui-display", 44, 48}, {&t.headline, "ui-display", 30, 36},
                        {&t.title, "ui", 21, 26},           {&t.body, "ui", 16, 22},
                        {&t.label, "ui", 14, 18},           {&t.caption, "ui", 12, 16}};
    for (const auto& s : styles) {
        EXPECT_EQ(text_of(s.style->family), s.family);
        EXPECT_EQ(s.style->size, s.size);
        EXPECT_EQ(s.style->line_height, s.line);
        EXPECT_EQ(s.style->weight, 400u);
        EXPECT_EQ(s.style->letter_spacing, 0.0f);
        EXPECT_EQ(s.style->color, 0xFFFFFFFFu);
        EXPECT_EQ(s.style->align, 0);
        EXPECT_FALSE(s.style->italic);
    }
    EXPECT_EQ(t.durations, (std::array<std::uint32_t, 3>{90, 160, 240}));
}

TEST(UiTheme, EightThreadsAskingAtOnceGetOneInstance) {
    std::vector<const UiTheme*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes just its own slot of a vector that was sized beforehand, so the writes
    // need no lock. The index is captured by value because the loop goes on changing i while
    // threads start.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &DefaultUiTheme::dark(); });
    for (auto& t : threads)
        t.join();
    // The addresses are read after every thread is joined. A set drops duplicates, so a size of 1
    // means that all eight threads saw the same object.
    EXPECT_EQ(std::set<const UiTheme*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0]->body, theme::dark_theme().body);
}

}  // namespace

}  // namespace modifier_test

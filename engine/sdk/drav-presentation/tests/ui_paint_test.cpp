/*
 * Checks how a UI paint list takes, refuses and rolls back drawing commands. Each test builds a
 * list with separate limits for commands, texts and images, in that order, pushes values made by
 * style and base, and compares the outcome and the stored entries. Commands of all kinds share the
 * list, and a text or image command refers to its payload by index, so the tests also check that a
 * refused push leaves none of the three lists longer.
 */
#include "drav_presentation/ui_paint.h"

#include "test_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace drav_presentation {
namespace ui_paint_test {

namespace {

using testing::loc;

// A style the list accepts; the refusal tests copy it and spoil one field.
UiTextStyle style() {
    UiTextStyle s;
    s.family.write_str("Inter");
    s.size = 14.0f;
    s.line_height = 18.0f;
    return s;
}

// Only the key varies, so two pushes with the same key differ in nothing else of the base.
UiPaintBase base(std::uint64_t key) {
    return UiPaintBase{{10, 10, 100, 20}, {0, 0, 1280, 720}, key, 0xFFFFFFFFu, 1.0f};
}

TEST(UiPaintListTest, TextOf512BytesIsAcceptedAnd513IsCapacityEvenForADuplicate) {
    UiPaintList list(8, 8, 8);
    EXPECT_EQ(list.push_ui_text(base(1), std::string(512, 'x'), style()), PushOutcome::accepted());
    EXPECT_EQ(list.texts()[0].text.size(), 512u);
    EXPECT_EQ(list.push_ui_text(base(2), std::string(513, 'x'), style()),
              PushOutcome::capacity_exhausted(512));
    // Key 1 is already taken, yet the outcome is the capacity one, so text length is judged before
    // the key is looked up.
    EXPECT_EQ(list.push_ui_text(base(1), std::string(513, 'x'), style()),
              PushOutcome::capacity_exhausted(512));
    // Different text under a used key is still a duplicate: the key decides, not the content.
    EXPECT_EQ(list.push_ui_text(base(1), "again", style()), PushOutcome::duplicate());
    EXPECT_EQ(list.commands().size(), 1u);
    EXPECT_EQ(list.texts().size(), 1u);
}

TEST(UiPaintListTest, TextCapacityZeroAddsNoCommand) {
    UiPaintList list(8, 0, 8);
    EXPECT_EQ(list.push_ui_text(base(1), "hello", style()), PushOutcome::capacity_exhausted(0));
    EXPECT_EQ(list.push_ui_text_prewarm(2, 10, 10, "hello", style()),
              PushOutcome::capacity_exhausted(0));
    // A command left behind by a refused text would point to a text that was not stored.
    EXPECT_TRUE(list.commands().empty());
}

TEST(UiPaintListTest, CommandCapacityIsCheckedBeforeTextAndImageCapacity) {
    UiPaintList list(1, 0, 0);
    EXPECT_EQ(list.push_ui_rectangle(base(1), 0, 0), PushOutcome::accepted());
    // The text limit is 0 and the command limit 1; the reported 1 shows which limit was met first.
    EXPECT_EQ(list.push_ui_text(base(2), "a", style()), PushOutcome::capacity_exhausted(1));
    EXPECT_EQ(list.push_ui_image_prewarm(3, loc("ui/a.png")), PushOutcome::capacity_exhausted(1));
    UiPaintList images(4, 4, 0);
    EXPECT_EQ(images.push_ui_image_rounded(base(1), loc("ui/a.png"), {0, 0, 1, 1}, 2),
              PushOutcome::capacity_exhausted(0));
    EXPECT_TRUE(images.commands().empty());
}

TEST(UiPaintListTest, RefusalsTable) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // The limits are roomy, so no refusal below can be a capacity one.
    UiPaintList list(16, 16, 16);
    UiTextStyle no_family = style();
    no_family.family.clear();
    UiTextStyle zero_lines = style();
    zero_lines.max_lines = 0;
    UiPaintBase negative_clip = base(1);
    negative_clip.clip.height = -1;
    UiPaintBase opacity = base(1);
    // Just over full opacity, the upper end of the range.
    opacity.opacity = 1.01f;
    UiPaintBase negative_end = base(1);
    negative_end.rect.width = -3;
    EXPECT_EQ(list.push_ui_line(base(1), 0.0f), PushOutcome::invalid());
    // NaN compares false with everything, so a test such as width <= 0 would let it through.
    EXPECT_EQ(list.push_ui_line(base(1), nan), PushOutcome::invalid());
    EXPECT_EQ(list.push_ui_line(negative_end, 1.0f), PushOutcome::invalid());
    EXPECT_EQ(list.push_ui_rectangle(base(1), -1.0f, 0), PushOutcome::invalid());
    EXPECT_EQ(list.push_ui_rectangle(negative_clip, 0, 0), PushOutcome::invalid());
    EXPECT_EQ(list.push_ui_rectangle(opacity, 0, 0), PushOutcome::invalid());
    EXPECT_EQ(list.push_ui_text(base(1), "a", no_family), PushOutcome::invalid());
    EXPECT_EQ(list.push_ui_text(base(1), "a", zero_lines), PushOutcome::invalid());
    EXPECT_EQ(list.push_ui_text_prewarm(1, 10, 0, "a", style()), PushOutcome::invalid());
    EXPECT_EQ(list.push_ui_text_prewarm(1, -1, 10, "a", style()), PushOutcome::invalid());
    EXPECT_EQ(list.push_ui_image_rounded(base(1), loc("ui/a.png"), {0, nan, 1, 1}, 0),
              PushOutcome::invalid());
    // All the refused pushes must leave no trace, in the commands or in the payload lists.
    EXPECT_TRUE(list.commands().empty());
    EXPECT_TRUE(list.texts().empty());
    EXPECT_TRUE(list.images().empty());

    UiPaintBase zero_width = base(2);
    // The accepted edges: a zero width is allowed where a negative one is not, and -0.0 compares
    // equal to 0.
    zero_width.rect.width = 0;
    zero_width.opacity = -0.0f;
    EXPECT_EQ(list.push_ui_rectangle(zero_width, 0, 0), PushOutcome::accepted());
    // A line clashes with the rectangle under key 2, so keys are shared across kinds of command.
    EXPECT_EQ(list.push_ui_line(base(2), 1.0f), PushOutcome::duplicate());
}

TEST(UiPaintListTest, PrewarmCommandsCarryZeroClipColourAndOpacity) {
    UiPaintList list(8, 8, 8);
    ASSERT_EQ(list.push_ui_text_prewarm(7, 30, 12, "glyphs", style()), PushOutcome::accepted());
    ASSERT_EQ(list.push_ui_image_prewarm(8, loc("ui/a.png")), PushOutcome::accepted());
    const UiPaintCommand& text = list.commands()[0];
    EXPECT_EQ(text.kind, UiPaintKind::TextPrewarm);
    // The prewarm size of 30 by 12 ends up in the rectangle, placed at the origin.
    EXPECT_EQ(text.base, (UiPaintBase{{0, 0, 30, 12}, {0, 0, 0, 0}, 7, 0, 0.0f}));
    EXPECT_EQ(list.texts()[text.text_index].text, "glyphs");
    const UiPaintCommand& image = list.commands()[1];
    EXPECT_EQ(image.kind, UiPaintKind::ImagePrewarm);
    EXPECT_EQ(image.base, (UiPaintBase{{}, {}, 8, 0, 0.0f}));
    EXPECT_EQ(list.images()[image.image_index].image.as_str(), "ui/a.png");
}

TEST(UiPaintListTest, RestoreRemovesExactlyThePushesAfterTheCheckpoint) {
    UiPaintList list(16, 16, 16);
    ASSERT_EQ(list.push_ui_text(base(1), "kept", style()), PushOutcome::accepted());
    ASSERT_EQ(list.push_ui_image_rounded(base(2), loc("ui/kept.png"), {0, 0, 1, 1}, 1),
              PushOutcome::accepted());
    // The checkpoint holds the lengths of the commands, texts and images: two pushes, one of each
    // payload, give 2, 1, 1.
    const UiPaintCheckpoint mark = list.checkpoint();
    EXPECT_EQ(mark, (UiPaintCheckpoint{2, 1, 1}));
    ASSERT_EQ(list.push_ui_text(base(3), "dropped", style()), PushOutcome::accepted());
    ASSERT_EQ(list.push_ui_image_rounded(base(4), loc("ui/x.png"), {0, 0, 1, 1}, 1),
              PushOutcome::accepted());
    // A line adds a command but no text or image, so the three lengths grow by different amounts
    // and each has to be restored by itself.
    ASSERT_EQ(list.push_ui_line(base(5), 2), PushOutcome::accepted());
    list.restore(mark);
    EXPECT_EQ(list.checkpoint(), mark);
    // Equal lengths alone would not show which entries survived, so the kept payloads are read
    // back.
    EXPECT_EQ(list.texts()[0].text, "kept");
    EXPECT_EQ(list.images()[0].image.as_str(), "ui/kept.png");
    // The dropped keys are free again; a longer checkpoint changes nothing.
    EXPECT_EQ(list.push_ui_line(base(5), 2), PushOutcome::accepted());
    list.restore(UiPaintCheckpoint{100, 100, 100});
    // The two kept commands and the line pushed again under key 5.
    EXPECT_EQ(list.commands().size(), 3u);
}

}  // namespace
}  // namespace ui_paint_test
}  // namespace drav_presentation

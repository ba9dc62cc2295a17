// Publishing paint commands into the presentation: surfaces, clips, keys, text styles, image
// sources, panels, and the lists left as they were after a failure.

#include "drav_ui/presentation.h"

#include "drav_presentation/store.h"

#include <gtest/gtest.h>

namespace presentation_test {

namespace {

using namespace drav_ui;
namespace dp = drav_presentation;
namespace pc = drav_ui::paint_command;
using K = UiPublishError::Kind;

// The index 5 and generation 2 turn up again in the expected keys and error messages below.
constexpr UiNodeHandle kNode{5, 2};

UiPaintCommand rect(UiNodeHandle node = kNode, UiFrame r = {1, 2, 3, 4}) {
    return pc::Rectangle{0x11223344, 2, 1.0f, 0, node, r};
}

UiPaintCommand text(UiTextStyle style = {}, std::int32_t max_lines = 1, UiNodeHandle node = kNode) {
    return pc::Text{
        0, max_lines, 1.0f, node, {0, 0, 10, 10}, make_shared_text("hi"), std::move(style)};
}

// The default of 600 commands lies well above the 256 paints the publisher allows per node and
// kind, so a test of that limit is stopped by the publisher and not by a full list.
dp::UiPaintList list(std::uint64_t commands = 600) {
    return dp::UiPaintList(commands, 64, 4);
}

TEST(Publisher, SurfacesOfZeroAndBelow) {
    UiPresentationPublisher p(1);
    auto target = list();
    const std::vector<UiPaintCommand> one{rect()};
    // A zero width is accepted as nothing to draw, even beside a negative height, and leaves the
    // epoch alone. The command is counted but not pushed.
    EXPECT_EQ(p.publish_paints(one, 0, -5, 1, 1, target).value(), (UiPublishSummary{1, 0, 0}));
    EXPECT_EQ(p.epoch(), 0u);
    EXPECT_TRUE(target.commands().empty());
    EXPECT_EQ(p.publish_paints(one, -1, 10, 1, 1, target).error().kind, K::InvalidSurface);
    EXPECT_EQ(p.epoch(), 1u);  // the epoch advances even for a failed publication
    // An empty command list on a real surface succeeds. The third number is already 1 here,
    // without any clip command.
    EXPECT_EQ(p.publish_paints({}, 100, 50, 1, 1, target).value(), (UiPublishSummary{0, 0, 1}));
}

TEST(Publisher, NestedClipsIntersect) {
    UiPresentationPublisher p(1);
    auto target = list();
    const UiNodeHandle outer{1, 1}, inner{2, 1};
    const std::vector<UiPaintCommand> commands{pc::ClipPush{0, outer, {-10, -10, 50, 50}},
                                               rect(outer),
                                               pc::ClipPush{3, inner, {200, 0, 10, 10}},
                                               rect(inner),
                                               pc::ClipPop{inner},
                                               pc::ClipPop{outer},
                                               rect(kNode)};
    const auto summary = p.publish_paints(commands, 100, 50, 1, 1, target);
    ASSERT_TRUE(summary.has_value()) << debug_string(summary.error());
    EXPECT_EQ(*summary, (UiPublishSummary{7, 3, 3}));
    const auto entries = target.commands();
    // The outer clip reaches from -10 to 40 and is cut by the surface to 0 to 40. The inner one
    // starts at 200, beyond that right edge, so its width drops to 0 while its position and height
    // stay. The rectangle inside it is still pushed, with an empty clip. After both pops the last
    // rectangle gets the whole surface.
    EXPECT_EQ(entries[0].base.clip, (dp::PixelRect{0, 0, 40, 40}));
    EXPECT_EQ(entries[1].base.clip, (dp::PixelRect{200, 0, 0, 10}));
    EXPECT_EQ(entries[2].base.clip, (dp::PixelRect{0, 0, 100, 50}));
    EXPECT_EQ(p.open_clips(), 0u);
}

TEST(Publisher, ClipErrors) {
    const UiNodeHandle a{1, 1}, b{2, 1};
    struct Case {
        const char* name;
        std::vector<UiPaintCommand> commands;
        std::string error;
    };
    // Clips work as a stack: a pop must name the node on top, and the stack must be empty when the
    // commands end. In the last case b is closed correctly, which leaves one clip, that of a.
    const Case cases[] = {
        {"pop with no clip", {pc::ClipPop{a}}, "ClipUnderflow"},
        {"pop of another node",
         {pc::ClipPush{0, a, {0, 0, 5, 5}}, pc::ClipPop{b}},
         "ClipMismatch { expected: UiNodeHandle { index: 1, generation: 1 }, found: UiNodeHandle "
         "{ index: 2, generation: 1 } }"},
        {"two pushes, one pop",
         {pc::ClipPush{0, a, {0, 0, 5, 5}}, pc::ClipPush{0, b, {0, 0, 5, 5}}, pc::ClipPop{b}},
         "UnclosedClips(1)"},
    };
    for (const auto& c : cases) {
        // A new publisher and list for each case keep the clips left open by one failure out of
        // the next.
        UiPresentationPublisher p(1);
        auto target = list();
        const auto r = p.publish_paints(c.commands, 100, 50, 1, 1, target);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(debug_string(r.error()), c.error) << c.name;
    }
}

TEST(Publisher, KeysFollowTheBitLayout) {
    UiPresentationPublisher p(34);
    auto target = list();
    const std::vector<UiPaintCommand> commands{rect(), rect(), text()};
    ASSERT_TRUE(p.publish_paints(commands, 100, 50, 1, 1, target).has_value());
    const auto entries = target.commands();
    // The key holds the publisher's id from bit 56, the generation from bit 24, the node index
    // from bit 10, the paint kind from bit 8 and a running number below that. The second rectangle
    // adds 1 to the running number. The text adds 1 to the kind and starts again at 0.
    const std::uint64_t node = (34ull << 56) + (2ull << 24) + (5ull << 10);
    EXPECT_EQ(entries[0].base.key, node);
    EXPECT_EQ(entries[1].base.key, node + 1);
    EXPECT_EQ(entries[2].base.key, node + (1ull << 8));

    // The same commands give the same keys in the next publication.
    auto again = list();
    ASSERT_TRUE(p.publish_paints(commands, 100, 50, 1, 1, again).has_value());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(again.commands()[i].base.key, entries[i].base.key);
}

TEST(Publisher, PaintLimitsPerNodeAndKind) {
    UiPresentationPublisher p(1);
    auto target = list();
    // The running number has 8 bits, so 256 rectangles of one node use up 0 to 255 and the next
    // one must fail. A text in between has its own count and does not disturb this.
    std::vector<UiPaintCommand> commands(256, rect());
    commands.push_back(text());
    commands.push_back(rect());
    const auto r = p.publish_paints(commands, 100, 50, 1, 1, target);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()),
              "TooManyPaints { kind: Rectangle, index: 5, generation: 2 }");
    // publish_paints keeps what it had pushed before the failure: 256 rectangles and one text.
    // Undoing that is left to the calls that publish into a draft.
    EXPECT_EQ(target.commands().size(), 257u);  // the text counted on its own

    UiPresentationPublisher q(1);
    auto other = list();
    // One publication may hold just one generation of a node index, as two would mean that a stale
    // node is drawn beside its successor.
    const std::vector<UiPaintCommand> conflict{rect({5, 2}), rect({5, 3})};
    EXPECT_EQ(q.publish_paints(conflict, 10, 10, 1, 1, other).error().kind, K::GenerationConflict);
    // The index has 14 bits in the key, so 16383 is the highest that fits and 16384 would run into
    // the generation.
    const std::vector<UiPaintCommand> far{rect({16384, 1})};
    EXPECT_EQ(debug_string(q.publish_paints(far, 10, 10, 1, 1, other).error()),
              "NodeIndexOutOfRange { kind: Rectangle, index: 16384, limit: 16384 }");
    // With id, index and generation all 0, the first rectangle's key would be 0, which is refused.
    UiPresentationPublisher zero(0);
    EXPECT_EQ(zero.publish_paints(std::vector<UiPaintCommand>{rect({0, 0})}, 10, 10, 1, 1, other)
                  .error()
                  .kind,
              K::ZeroKey);
}

TEST(Publisher, TextStylesBecomePixels) {
    UiTextStyle style;
    style.size = 16.0f;
    style.line_height = 20.0f;
    style.letter_spacing = 1.0f;
    style.weight = 700;
    style.italic = true;
    {
        UiPresentationPublisher p(1);
        auto target = list();
        const std::vector<UiPaintCommand> commands{text(style, 2147483647)};
        ASSERT_TRUE(p.publish_paints(commands, 100, 50, 1.5f, 1.25f, target).has_value());
        const auto& stored = target.texts()[0].style;
        // The two scales multiply to 1.5 * 1.25 = 1.875, so the size is 16 * 1.875 = 30. The line
        // height of 37.5 and the tracking of 1.875 are rounded to whole pixels. The huge line
        // count is cut to 65535, the largest 16-bit value.
        EXPECT_EQ(stored.size, 30.0f);
        EXPECT_EQ(stored.line_height, 38.0f);  // 37.5 rounds up
        EXPECT_EQ(stored.tracking, 2.0f);
        EXPECT_EQ(stored.max_lines, 65535);
        EXPECT_EQ(stored.weight, 700);
        EXPECT_EQ(stored.italic, 1);
        EXPECT_EQ(stored.family.as_str(), "ui");
        EXPECT_EQ(target.texts()[0].text.as_str(), "hi");
    }
    struct Case {
        const char* name;
        UiTextStyle style;
        std::int32_t max_lines;
        std::string error;
    };
    UiTextStyle tiny = style;
    tiny.size = 0.4f;
    UiTextStyle long_family = style;
    long_family.family = make_shared_text(std::string(65, 'f'));
    UiTextStyle heavy = style;
    heavy.weight = 65536;
    // Each case lies just past a limit. A size of 0.4 would round to 0, 65 bytes is one too many
    // for the family, and 65536 is one above the 16-bit range. Too large a weight is refused,
    // whereas too many lines are merely cut down; zero lines is an error.
    const Case cases[] = {
        {"size 0.4", tiny, 1, "InvalidTextSize"},
        {"65-byte family", long_family, 1, "FontFamilyTooLong { maximum: 64 }"},
        {"weight 65536", heavy, 1, "InvalidFontWeight"},
        {"max lines 0", style, 0, "InvalidMaxLines"},
    };
    for (const auto& c : cases) {
        UiPresentationPublisher p(1);
        auto target = list();
        const std::vector<UiPaintCommand> commands{text(c.style, c.max_lines)};
        const auto r = p.publish_paints(commands, 100, 50, 1, 1, target);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(debug_string(r.error()), c.error) << c.name;
    }
}

TEST(Publisher, ImageSourcesAreAssetLocators) {
    UiPresentationPublisher p(1);
    auto target = list();
    const auto image = [](std::string_view source) -> UiPaintCommand {
        return pc::Image{
            0xFFFFFFFF, 1.0f, 3, kNode, {0, 0, 8, 8}, {0, 0, 1, 1}, make_shared_text(source)};
    };
    // The refused source comes first, so the valid one behind it is not reached. The later checks
    // at index 0 of the same list show that the failure added neither an image nor a command.
    const std::vector<UiPaintCommand> bad{image("ui/../x.png"), image("ui/ok.png")};
    const auto r = p.publish_paints(bad, 100, 50, 1, 1, target);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()), "ImageSource(Invalid)");
    const std::vector<UiPaintCommand> good{image("ui/ok.png")};
    ASSERT_TRUE(p.publish_paints(good, 100, 50, 1, 1, target).has_value());
    EXPECT_EQ(target.images()[0].image.as_str(), "ui/ok.png");
    EXPECT_EQ(target.commands()[0].corner_radius, 3.0f);
}

dp::Camera camera() {
    dp::Camera c;
    c.eye = {0, 0, 10};
    c.target = {0, 0, 0};
    return c;
}

// The panel has matching proportions in pixels and in the world, 640 / 512 = 2.0 / 1.6 = 1.25, and
// its right and up vectors are perpendicular and of length 1.
dp::WorldUiPanel panel(std::uint64_t id) {
    dp::WorldUiPanel p;
    p.id = id;
    p.pixel_width = 640;
    p.pixel_height = 512;
    p.center = {0, 0, 0};
    p.right = {1, 0, 0};
    p.up = {0, 1, 0};
    p.world_width = 2.0f;
    p.world_height = 1.6f;
    return p;
}

UiDocumentUpdate update_of(std::vector<UiPaintCommand> commands) {
    UiDocumentUpdate u;
    u.commands = std::make_shared<const std::vector<UiPaintCommand>>(std::move(commands));
    return u;
}

const dp::PresentationCapacities kCapacities{16, 64, 16, 4};

TEST(PublisherPanels, RefusalsLeaveTheFrameUnchanged) {
    auto store = dp::PresentationStore::new_with_world_ui(kCapacities, 0);
    auto draft = store.begin(1280, 720, 1.0f).value();
    UiPresentationPublisher p(2);
    const auto good = update_of({rect({1, 1}), rect({2, 1})});
    EXPECT_EQ(debug_string(p.publish_world_panel(good, 1, 1, panel(1), draft).error()),
              "Push(Invalid)");  // no camera yet
    ASSERT_EQ(draft.set_camera(camera()), dp::CameraAnswer::Accepted);
    // Nine valid rectangles go in before the tenth fails on its width of -5, so the checks that
    // follow prove that pushed commands are taken back and that no panel is added.
    std::vector<UiPaintCommand> failing(9, rect({3, 1}));
    failing.push_back(rect({4, 1}, {0, 0, -5, 5}));  // the tenth is refused by the list
    EXPECT_EQ(p.publish_world_panel(update_of(failing), 1, 1, panel(1), draft).error().kind,
              K::Push);
    EXPECT_TRUE(draft.world_ui()->paint.commands().empty());
    EXPECT_EQ(draft.world_ui()->panels.size(), 0u);

    // One publisher per panel, as each cockpit panel keeps its own: their keys differ by id.
    std::vector<UiPresentationPublisher> panels;
    for (std::uint8_t id = 1; id <= 4; ++id)
        panels.emplace_back(static_cast<std::uint8_t>(10 + id));
    // Panel ids count from 1 and the vector from 0, hence id - 1. The same two nodes are published
    // each time into one shared list, which works because the publisher's id is part of every key.
    for (std::uint64_t id = 1; id <= 4; ++id) {
        const auto r = panels[id - 1].publish_world_panel(good, 1, 1, panel(id), draft);
        ASSERT_TRUE(r.has_value()) << id << ": " << debug_string(r.error());
    }
    // Each panel owns a range of the shared list. Three panels with two commands each come before
    // the fourth, so its range starts at 6 and is 2 long.
    EXPECT_EQ(draft.world_ui()->panels.span()[3].paints, (dp::WorldUiPanelPaints{6, 2}));
    // The panels are already full here, so this also fixes the order of the checks: a repeated id
    // is reported as Duplicate before the capacity is looked at.
    EXPECT_EQ(debug_string(p.publish_world_panel(good, 1, 1, panel(4), draft).error()),
              "Push(Duplicate)");
    EXPECT_EQ(debug_string(p.publish_world_panel(good, 1, 1, panel(5), draft).error()),
              "Push(CapacityExhausted(4))");
    auto huge = panel(6);
    // This is one more than the largest signed 32-bit value, so the width cannot be used as a
    // surface size.
    huge.pixel_width = 0x80000000u;
    EXPECT_EQ(p.publish_world_panel(good, 1, 1, huge, draft).error().kind, K::InvalidSurface);
    // Four panels with two commands each make 8, so none of the refused calls left anything
    // behind.
    EXPECT_EQ(draft.world_ui()->paint.commands().size(), 8u);

    // A store made without world UI refuses panels even when the camera is set, so the earlier
    // camera rule is not what fails here.
    auto plain = dp::PresentationStore(kCapacities);
    auto no_world = plain.begin(100, 100, 1.0f).value();
    ASSERT_EQ(no_world.set_camera(camera()), dp::CameraAnswer::Accepted);
    EXPECT_EQ(p.publish_world_panel(good, 1, 1, panel(1), no_world).error().kind, K::Push);
}

TEST(PublisherScreen, AFailedPublicationLeavesTheScreenListUnchanged) {
    auto store = dp::PresentationStore(kCapacities);
    auto draft = store.begin(1280, 720, 1.0f).value();
    UiPresentationPublisher p(1);
    ASSERT_TRUE(p.publish(update_of({rect({9, 1})}), 1280, 720, 1, 1, draft).has_value());
    // Two valid rectangles come before the failing pop, so there is something to take back. Unlike
    // publish_paints, publish restores the list.
    const auto failing = update_of({rect({1, 1}), rect({2, 1}), pc::ClipPop{{3, 1}}});
    EXPECT_EQ(p.publish(failing, 1280, 720, 1, 1, draft).error().kind, K::ClipUnderflow);
    ASSERT_EQ(draft.ui().commands().size(), 1u);
    // Shifting by 10 and masking 14 bits reads the node index back out of the key; 9 is the node
    // of the first, successful publication.
    EXPECT_EQ(draft.ui().commands()[0].base.key >> 10 & 0x3FFF, 9u);
}

}  // namespace

}  // namespace presentation_test

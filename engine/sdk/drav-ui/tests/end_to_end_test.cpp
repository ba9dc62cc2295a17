// A whole screen: updates, a click, typed text, and publication into a presentation frame with
// keys that hold across frames; and a message-less cockpit panel published into the world.

#include "drav_presentation/store.h"
#include "drav_ui/presentation.h"
#include "support/sample_screen.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace drav_ui;
using drav_ui_sample::Message;
using drav_ui_sample::Screen;
namespace dp = drav_presentation;

const dp::PresentationCapacities kCapacities{16, 2048, 512, 256};

// Collects the keys in paint order and keeps duplicates, so callers can check both uniqueness and
// order.
std::vector<std::uint64_t> keys_of(const dp::UiPaintList& list) {
    std::vector<std::uint64_t> keys;
    for (const auto& c : list.commands())
        keys.push_back(c.base.key);
    return keys;
}

// Follows one screen through three frames: a first publication, a second after a click and typed
// text, and an idle one. The document only reports events. The test plays the application, changes
// the screen's state itself and then asks for a rebuild.
TEST(EndToEnd, OfficialPlaySizedScreen) {
    Screen screen;
    auto doc = *UiDocument<Message>::create(256, 16, 512);
    const auto describe = [&screen](UiScope<Message>& s) { return screen.describe(s); };
    auto u = doc->update_impl(2048, 1152, nullptr, describe);
    ASSERT_TRUE(u.has_value()) << debug_string(u.error());

    auto store = dp::PresentationStore(kCapacities);
    UiPresentationPublisher publisher(1);
    auto draft = store.begin(2048, 1152, 1.0f).value();
    auto published = publisher.publish(**u, 2048, 1152, 1.0f, 1.0f, draft);
    ASSERT_TRUE(published.has_value()) << debug_string(published.error());
    // Every entry in the draft came from this publication, so the two counts must agree.
    EXPECT_EQ(published->published, draft.ui().commands().size());
    EXPECT_EQ(published->max_clip_depth, 2u);
    const auto first_keys = keys_of(draft.ui());
    // A set drops repeated values, so equal sizes mean that no two commands share a key.
    EXPECT_EQ(std::set<std::uint64_t>(first_keys.begin(), first_keys.end()).size(),
              first_keys.size());
    store.publish();

    // Click the third button: find its frame through the retained tree.
    const UiRetainedNode* root = doc->arena().get(doc->root());
    // The path relies on the order in the sample screen: the root's second child is the button
    // row, and that row's third child is the button to click.
    const UiRetainedNode* buttons = doc->arena().get(root->children[1]);
    const UiFrame third = doc->arena().get(buttons->children[2])->frame;
    // Press and release use the same point, 5 pixels inside the button's frame, so they form one
    // click and give one event.
    ASSERT_TRUE(doc->dispatch_pointer(UiPointerKind::Down, third.x + 5, third.y + 5));
    const auto up = doc->dispatch_pointer(UiPointerKind::Up, third.x + 5, third.y + 5);
    ASSERT_EQ(up->events.size(), 1u);
    EXPECT_EQ(std::get<input_event::Message<Message>>(up->events[0]).message, Message::Pick);
    // The event carries just Message::Pick, so the test records the chosen index by hand. The
    // document sees the new state once the rebuild flag makes it describe the screen again.
    screen.picked = 2;
    doc->rebuild_requested = true;

    // The click focused the button; Cancel drops focus and Next starts at the field.
    EXPECT_TRUE(doc->dispatch_navigation(UiNavigationKey::Cancel)->handled);
    const auto focus = doc->dispatch_navigation(UiNavigationKey::Next);
    ASSERT_TRUE(focus->focused.has_value());
    EXPECT_EQ(doc->arena().get(*focus->focused)->key.as_str(), "name");
    const auto typed = doc->text_input("Ace");
    ASSERT_EQ(typed.events.size(), 1u);
    // Typed text arrives as an event and reaches the name only when it is passed to the screen's
    // own field.
    EXPECT_TRUE(screen.name.input(text_of(std::get<input_event::TextInput>(typed.events[0]).text)));
    EXPECT_EQ(screen.name.text(), "Ace");

    u = doc->update_impl(2048, 1152, nullptr, describe);
    ASSERT_TRUE(u.has_value());
    // No node is created, because the same keys match the existing nodes. The picked button and
    // the typed name are the changes behind the lower bound of two updates.
    EXPECT_EQ((*u)->reconcile_stats.created, 0u);
    EXPECT_GE((*u)->reconcile_stats.updated, 2u);
    draft = store.begin(2048, 1152, 1.0f).value();
    ASSERT_TRUE(publisher.publish(**u, 2048, 1152, 1.0f, 1.0f, draft).has_value());
    const auto second_keys = keys_of(draft.ui());
    // The list rows did not change: their entries keep their keys.
    const std::set<std::uint64_t> before(first_keys.begin(), first_keys.end());
    // Counts how many keys of the second frame were already in the first. New keys for changed
    // entries are allowed, so the check is a lower bound.
    std::size_t kept = 0;
    for (auto k : second_keys)
        kept += before.count(k);
    EXPECT_GE(kept, 12u);
    store.publish();

    // An idle frame republishes the same list under the same keys.
    const auto idle = doc->update_impl(2048, 1152, nullptr, describe);
    ASSERT_EQ(*idle, &doc->idle_update());
    draft = store.begin(2048, 1152, 1.0f).value();
    ASSERT_TRUE(publisher.publish(**idle, 2048, 1152, 1.0f, 1.0f, draft).has_value());
    // Comparing the vectors checks the order of the keys as well as their values.
    EXPECT_EQ(keys_of(draft.ui()), second_keys);
}

// Runs a document without messages through the other publishing route, where the paint goes to a
// panel in the world and not to the draft's screen list.
TEST(EndToEnd, CockpitPanelPublishesIntoTheWorld) {
    auto doc = *UiDocument<UiNoMessage>::create(96, 8, 128);
    const auto describe = [](UiScope<UiNoMessage>& s) {
        auto m = UiModifier{}.fill_width(1.0f);
        if (m) m = std::move(*m).background(0x0E151EBE);
        if (m) m = std::move(*m).padding_all(8);
        UiNodeProps<UiNoMessage> panel;
        panel.modifier = std::move(*m);
        return s.container(
            std::move(panel), UiNodeKind::Column, UiLinearLayout{4.0f, 0, 0},
            [](UiScope<UiNoMessage>& c) -> UiScope<UiNoMessage>::Result {
                if (auto r = c.text({}, "SHIELD 87%", {}); !r) return r;
                // Segment ends are fractions from 0 to 1, the range UiLineSegment::try_new
                // accepts. The two segments meet at (0.5, 0) and form a peak.
                const std::vector<UiLineSegment> gauge{{{0, 1}, {0.5f, 0}}, {{0.5f, 0}, {1, 1}}};
                UiNodeProps<UiNoMessage> g;
                g.modifier = *UiModifier{}.size(200, 60);
                return c.lines(std::move(g), gauge, 0x49E7C0FF, 2.0f);
            });
    };
    const auto u = doc->update_impl(640, 512, nullptr, describe);
    ASSERT_TRUE(u.has_value());
    auto store = dp::PresentationStore::new_with_world_ui(kCapacities, 0);
    auto draft = store.begin(1280, 720, 1.0f).value();
    dp::Camera camera;
    camera.eye = {0, 2, 10};
    ASSERT_EQ(draft.set_camera(camera), dp::CameraAnswer::Accepted);
    dp::WorldUiPanel panel;
    panel.id = 2;
    // The pixel size matches the viewport passed to update_impl. The world size of 1.25 by 1 has
    // the same ratio as 640 by 512, so the panel is not stretched.
    panel.pixel_width = 640;
    panel.pixel_height = 512;
    panel.right = {1, 0, 0};
    panel.up = {0, 1, 0};
    panel.world_width = 1.25f;
    panel.world_height = 1.0f;
    UiPresentationPublisher publisher(7);
    const auto summary = publisher.publish_world_panel(**u, 1.0f, 1.0f, panel, draft);
    ASSERT_TRUE(summary.has_value()) << debug_string(summary.error());
    EXPECT_EQ(summary->published, 4u);  // background, text, two gauge segments
    const auto& world = *draft.world_ui();
    ASSERT_EQ(world.panels.size(), 1u);
    // The panel refers to its commands as a range in the shared world list: it starts at 0 and
    // covers the four entries just published.
    EXPECT_EQ(world.panels.span()[0].paints, (dp::WorldUiPanelPaints{0, 4}));
    // The background comes first, and fill_width(1.0f) makes it as wide as the 640 pixel viewport.
    EXPECT_EQ(world.paint.commands()[0].base.rect.width, 640);
}

}  // namespace

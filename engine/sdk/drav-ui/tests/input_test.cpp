// Input routing through the document: clicks, focus, hit testing, navigation, editing keys,
// drags and forgotten nodes.

#include "drav_ui/document.h"

#include <gtest/gtest.h>

namespace input_test {

namespace {

using namespace drav_ui;

enum class Msg { A, B, Drag };
using S = UiScope<Msg>;
using Doc = UiDocument<Msg>;

// Builds props from a modifier chain that may have failed and reports the failure here, so callers
// need no check of their own. The key must be one that UiKey::try_new accepts. Without a click or
// drag argument the node carries no message, though it can still be a target.
UiNodeProps<Msg> node(std::string_view key, UiModifierResult m,
                      std::optional<Msg> click = std::nullopt,
                      std::optional<Msg> drag = std::nullopt) {
    EXPECT_TRUE(m.has_value());
    return UiNodeProps<Msg>{*UiKey::try_new(key), std::move(*m), click, drag};
}

// Each step runs only if the one before succeeded, so the first error travels unchanged to node(),
// which reports it.
UiModifierResult clickable_at(float x, float y, float size = 50) {
    auto m = UiModifier{}.size(size, size);
    if (m) m = std::move(*m).offset(x, y);
    if (m) m = std::move(*m).clickable(true, {});
    return m;
}

// Runs the first update before any input is sent, because hit testing needs the frames that layout
// produces. Tests that change their description later create the document themselves, as they need
// to update it again.
std::unique_ptr<Doc> laid_out(const std::function<S::Result(S&)>& describe) {
    auto doc = *Doc::create(64, 8, 256);
    EXPECT_TRUE(doc->update_impl(400, 300, nullptr, describe).has_value());
    return doc;
}

// Lists the variant index of each event, so one comparison checks both the number of events and
// their types.
std::vector<std::size_t> kinds(const UiInputEvents<Msg>& events) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < events.size(); ++i)
        out.push_back(events[i].index());
    return out;
}

// The buttons cover x from 0 to 50 and from 100 to 150, so x = 10 lies in "a" and x = 110 in "b".
S::Result two_buttons(S& s) {
    if (auto r = s.add(node("a", clickable_at(0, 0), Msg::A), UiNodeKind::Box, content::None{}, {});
        !r)
        return r;
    return s.add(node("b", clickable_at(100, 0), Msg::B), UiNodeKind::Box, content::None{}, {});
}

TEST(InputPointer, DownThenUpIsOneClick) {
    auto doc = laid_out(two_buttons);
    auto down = doc->dispatch_pointer(UiPointerKind::Down, 10, 10);
    ASSERT_TRUE(down.has_value());
    EXPECT_TRUE(down->handled);
    // A press only marks the node; the message waits for the release, which may still happen
    // elsewhere.
    EXPECT_EQ(down->events.size(), 0u);
    EXPECT_TRUE(doc->repaint_requested);
    EXPECT_TRUE(doc->arena().get(*down->target)->pressed);
    // The release is at another point of the same node. A click needs the same target, not the
    // same position.
    auto up = doc->dispatch_pointer(UiPointerKind::Up, 12, 12);
    ASSERT_EQ(up->events.size(), 1u);
    EXPECT_EQ(std::get<input_event::Message<Msg>>(up->events[0]).message, Msg::A);
    EXPECT_FALSE(doc->arena().get(*up->target)->pressed);
    EXPECT_TRUE(doc->arena().get(*up->target)->focused);  // clickable nodes take focus

    // Pressing "a" and releasing over "b" must click neither, and the router has to drop the press
    // so that a later release cannot complete it.
    ASSERT_TRUE(doc->dispatch_pointer(UiPointerKind::Down, 10, 10));
    auto elsewhere = doc->dispatch_pointer(UiPointerKind::Up, 110, 10);
    EXPECT_EQ(elsewhere->events.size(), 0u);
    EXPECT_FALSE(doc->router.pressed.has_value());
}

// The node has both an enabled clickable and a disabled focusable. The disabled one does not veto
// focus, so a press still focuses the node, even though it has no message to send.
TEST(InputPointer, ADisabledFocusableYieldsToAnEnabledClickable) {
    auto doc = laid_out([](S& s) {
        auto m = UiModifier{}.size(50, 50);
        if (m) m = std::move(*m).clickable(true, {});
        if (m) m = std::move(*m).focusable(false, std::nullopt);
        return s.add(node("x", std::move(m)), UiNodeKind::Box, content::None{}, {});
    });
    // Checked before anything has focus, to show that a press on empty space does not create one.
    const auto empty = doc->dispatch_pointer(UiPointerKind::Down, 200, 200);
    EXPECT_FALSE(empty->handled);
    EXPECT_FALSE(empty->focused.has_value());
    const auto down = doc->dispatch_pointer(UiPointerKind::Down, 5, 5);
    ASSERT_TRUE(down->focused.has_value());
    EXPECT_EQ(*down->focused, *down->target);
    const auto nowhere = doc->dispatch_pointer(UiPointerKind::Down, 200, 200);
    EXPECT_EQ(nowhere->focused, down->focused);  // a press on nothing keeps focus
}

// The child lies from 100 to 150 on both axes, wholly outside its 50 by 50 parent, so only the
// clip decides whether it can be hit.
S::Result parent_with_outside_child(S& s, bool clip) {
    auto m = UiModifier{}.size(50, 50);
    if (clip && m) m = std::move(*m).clip(0);
    return s.container(node("parent", std::move(m)), UiNodeKind::Box, content::None{}, [](S& c) {
        return c.add(node("child", clickable_at(100, 100), Msg::A), UiNodeKind::Box,
                     content::None{}, {});
    });
}

TEST(InputHitTest, ClipsHideChildrenOutsideTheFrame) {
    auto clipped = laid_out([](S& s) { return parent_with_outside_child(s, true); });
    EXPECT_FALSE(clipped->dispatch_pointer(UiPointerKind::Move, 110, 110)->handled);
    // Without a clip the search goes into the children even though the point misses the parent's
    // own frame.
    auto open = laid_out([](S& s) { return parent_with_outside_child(s, false); });
    const auto hit = open->dispatch_pointer(UiPointerKind::Move, 110, 110);
    EXPECT_TRUE(hit->handled);
    EXPECT_TRUE(open->arena().get(*hit->target)->hovered);
}

// The label has no interaction of its own, so the hover goes up to the clickable box around it.
TEST(InputHitTest, ANonInteractiveChildHoversItsBox) {
    auto doc = laid_out([](S& s) {
        return s.container(node("box", clickable_at(0, 0, 100)), UiNodeKind::Box, content::None{},
                           [](S& c) { return c.text({}, "label", {}); });
    });
    const auto moved = doc->dispatch_pointer(UiPointerKind::Move, 5, 5);
    ASSERT_TRUE(moved->target.has_value());
    EXPECT_EQ(doc->arena().get(*moved->target)->key.as_str(), "box");
    EXPECT_TRUE(doc->arena().get(*moved->target)->hovered);
    // The point (0, 0) lies inside the box, yet the hover ends: Cancel clears it whatever is under
    // the given position.
    const auto left = doc->dispatch_pointer(UiPointerKind::Cancel, 0, 0);
    EXPECT_TRUE(left->handled);
    EXPECT_FALSE(doc->arena().get(*moved->target)->hovered);
}

// Line points are fractions of the node's frame: {0, 0} to {1, 0} runs along the whole top edge of
// the 100 by 100 node. Both test points lie inside the frame, so it is the distance to the segment
// that counts, with 6 pixels a hit and 7 a miss.
TEST(InputHitTest, LinesAreHitNearTheirSegment) {
    auto doc = laid_out([](S& s) {
        auto m = UiModifier{}.size(100, 100);
        if (m) m = std::move(*m).clickable(true, {});
        return s.add(node("line", std::move(m), Msg::A), UiNodeKind::Line,
                     content::Line{{{0, 0}, {1, 0}}, 0xFFFFFFFF, 1.0f}, {});
    });
    EXPECT_TRUE(doc->dispatch_pointer(UiPointerKind::Move, 50, 6)->handled);
    EXPECT_FALSE(doc->dispatch_pointer(UiPointerKind::Move, 50, 7)->handled);
}

// Children are added in the order n0, n1, n2, which is the order navigation follows. They take
// focus because they are clickable.
S::Result three_focusables(S& s) {
    for (int i = 0; i < 3; ++i)
        if (auto r = s.add(node(fmt::format("n{}", i), clickable_at(60.0f * i, 0), Msg::A),
                           UiNodeKind::Box, content::None{}, {});
            !r)
            return r;
    return {};
}

// The calls form one chain, each starting from the focus the last one left, so they cannot be
// reordered. Down moves like Next, and Up and Left like Previous.
TEST(InputNavigation, NextWrapsAndPreviousStartsAtTheLast) {
    auto doc = laid_out(three_focusables);
    const auto key = [&](UiNavigationKey k) { return *doc->dispatch_navigation(k); };
    // Use only on results that have a focus, since the optional is read unchecked.
    const auto name = [&](const UiInputResult<Msg>& r) {
        return std::string(doc->arena().get(*r.focused)->key.as_str());
    };
    // Nothing has focus yet, so Previous enters at the end of the list.
    EXPECT_EQ(name(key(UiNavigationKey::Previous)), "n2");
    EXPECT_EQ(name(key(UiNavigationKey::Next)), "n0");
    EXPECT_EQ(name(key(UiNavigationKey::Down)), "n1");
    EXPECT_EQ(name(key(UiNavigationKey::Up)), "n0");
    // Going back from n0 wraps to n2, just as Next wraps from n2 to n0.
    EXPECT_EQ(name(key(UiNavigationKey::Left)), "n2");
    EXPECT_EQ(name(key(UiNavigationKey::Next)), "n0");
    const auto activate = key(UiNavigationKey::Activate);
    ASSERT_EQ(activate.events.size(), 1u);
    EXPECT_TRUE(activate.handled);
    // Cancel counts as handled because there was a focus to remove. Activate then has no node to
    // act on and is not handled.
    const auto cancel = key(UiNavigationKey::Cancel);
    EXPECT_TRUE(cancel.handled);
    EXPECT_FALSE(cancel.focused.has_value());
    EXPECT_FALSE(key(UiNavigationKey::Activate).handled);

    auto none = laid_out([](S& s) { return s.text({}, "nothing to focus", {}); });
    EXPECT_FALSE(none->dispatch_navigation(UiNavigationKey::Next)->handled);
    EXPECT_FALSE(none->dispatch_navigation(UiNavigationKey::Previous)->handled);
}

TEST(InputNavigation, LeftInAnEditableFieldIsAnEdit) {
    auto doc = laid_out([](S& s) {
        return s.text_field(
            UiTextFieldSpec::make(*UiKey::try_new("name"), "Name", "ab", {2, 2, 2}));
    });
    // Focuses the field first, as Left is an edit only while an editable node has focus; elsewhere
    // it moves the focus.
    ASSERT_TRUE(doc->dispatch_navigation(UiNavigationKey::Next));
    // Cleared so that the later check proves that Left itself asks for a repaint.
    doc->repaint_requested = false;
    const auto left = doc->dispatch_navigation(UiNavigationKey::Left);
    ASSERT_EQ(left->events.size(), 1u);
    // The document does not apply the edit here: it reports the action and the node in an event,
    // and the focus stays on the field.
    const auto& edit = std::get<input_event::Edit>(left->events[0]);
    EXPECT_EQ(edit.action, UiTextEditAction::MovePrevious);
    EXPECT_FALSE(edit.extend);
    EXPECT_EQ(edit.node, *left->focused);
    EXPECT_TRUE(doc->repaint_requested);
    // Text takes no target argument; it goes to the focused field, and the result says whether
    // that field is editable.
    const auto typed = doc->text_input("c");
    ASSERT_EQ(typed.events.size(), 1u);
    EXPECT_TRUE(typed.editable);
    EXPECT_EQ(text_of(std::get<input_event::TextInput>(typed.events[0]).text), "c");
}

TEST(InputDrag, DisablingTheDraggableCancelsOnce) {
    bool draggable = true;
    auto doc = *Doc::create(64, 8, 256);
    // Captures the flag by reference, so the second update describes the same node "d" with
    // dragging turned off.
    const auto describe = [&draggable](S& s) {
        auto m = UiModifier{}.size(50, 50);
        if (m) m = std::move(*m).then(element::Draggable{draggable});
        return s.add(node("d", std::move(m), std::nullopt, Msg::Drag), UiNodeKind::Box,
                     content::None{}, {});
    };
    ASSERT_TRUE(doc->update_impl(400, 300, nullptr, describe));
    const auto down = doc->dispatch_pointer(UiPointerKind::Down, 10, 10);
    // Index 0 is the Drag event. The drag starts on the press itself, without a minimum distance.
    ASSERT_EQ(kinds(down->events), (std::vector<std::size_t>{0}));
    const auto& start = std::get<input_event::Drag<Msg>>(down->events[0]);
    EXPECT_EQ(start.phase, UiDragPhase::Start);
    EXPECT_EQ(start.geometry->start, (UiPixelPoint{10, 10}));
    const auto move = doc->dispatch_pointer(UiPointerKind::Move, 20, 15);
    const auto& moved = std::get<input_event::Drag<Msg>>(move->events[0]);
    // For the first move the previous point is the start, (10, 10).
    EXPECT_EQ(moved.geometry->previous, (UiPixelPoint{10, 10}));
    EXPECT_EQ(moved.geometry->pointer, (UiPixelPoint{20, 15}));

    draggable = false;
    // Without this request the update would have no reason to call describe again and see the
    // changed flag.
    doc->rebuild_requested = true;
    ASSERT_TRUE(doc->update_impl(400, 300, nullptr, describe));
    // The update returns no events, so the cancellation is delivered by the next pointer dispatch,
    // in place of a normal move.
    const auto next = doc->dispatch_pointer(UiPointerKind::Move, 25, 15);
    ASSERT_EQ(next->events.size(), 1u);
    EXPECT_EQ(std::get<input_event::Drag<Msg>>(next->events[0]).phase, UiDragPhase::Cancel);
    // The drag has already ended, so the release must not report a second end.
    const auto up = doc->dispatch_pointer(UiPointerKind::Up, 25, 15);
    EXPECT_EQ(up->events.size(), 0u);
}

TEST(InputForget, ARemovedFocusedNodeIsForgottenSilently) {
    bool present = true;
    auto doc = *Doc::create(64, 8, 256);
    const auto describe = [&present](S& s) -> S::Result {
        if (!present) return {};
        return s.add(node("a", clickable_at(0, 0), Msg::A), UiNodeKind::Box, content::None{}, {});
    };
    ASSERT_TRUE(doc->update_impl(400, 300, nullptr, describe));
    ASSERT_TRUE(doc->dispatch_navigation(UiNavigationKey::Next)->focused.has_value());
    present = false;
    doc->rebuild_requested = true;
    ASSERT_TRUE(doc->update_impl(400, 300, nullptr, describe));
    // The update may ask for a repaint of its own; clearing the flag leaves only what the dispatch
    // does.
    doc->repaint_requested = false;
    // The pointer is where the removed node used to be. The stale focus is dropped without a
    // repaint, since there is no longer a node whose look could change.
    const auto r = doc->dispatch_pointer(UiPointerKind::Move, 5, 5);
    EXPECT_FALSE(r->focused.has_value());
    EXPECT_FALSE(doc->repaint_requested);
}

// Four events fit and a fifth ends the process instead of being lost. A new dispatch path that can
// send more than four needs a larger batch.
TEST(InputEventsDeathTest, TheBatchHoldsFour) {
    UiInputEvents<Msg> events;
    for (int i = 0; i < 4; ++i)
        events.push(input_event::Message<Msg>{Msg::A});
    EXPECT_EQ(events.size(), 4u);
    EXPECT_DEATH(events.push(input_event::Message<Msg>{Msg::B}),
                 "the fixed UI input event batch is large enough for every dispatch path");
}

}  // namespace

}  // namespace input_test

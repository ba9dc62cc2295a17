/*
 * Runs interface::publish on one frame at a time against recording fakes, then checks which
 * subsystem was called, which UI commands reached the draft and which error code came back. A
 * Screen wires its fakes into the inputs by address, and the test adjusts their fields before
 * publishing. Each publish gets a fresh Frame, so commands never carry over, while the fakes'
 * counters keep adding up for as long as their Screen is reused.
 */
#include "drav_game_product/arena_presentation/interface.h"

#include "arena_data/tables.h"
#include "fakes.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace drav_game_product::arena_presentation {
namespace interface_test {

namespace {

// The inputs point at this object's own members, so a Screen must stay where it was built: a
// copy's inputs would still reach the fakes of the source.
struct Screen {
    arena_data::PreparedArenaData arena;
    test::RecordingFrontend front;
    test::RecordingMatchUi ui;
    test::RecordingWorld world;
    test::FixedKeyLabels keys;
    ArenaFrameInputs inputs;

    Screen() {
        inputs.match_ui = &ui;
        inputs.world = &world;
        inputs.front_end = &front;
        inputs.key_labels = &keys;
        // With this screen the match UI is drawn and not the front end; the front-end case below
        // switches to 0.
        front.screen = 6;
    }
};

std::string text_of(const test::Frame& f, std::uint64_t key) {
    const auto& ui = f.draft.frame().ui;
    for (const auto& command : ui.commands()) {
        if (command.base.key == key && command.kind == drav_presentation::UiPaintKind::Text) {
            return std::string(ui.texts()[command.text_index].text.as_str());
        }
    }
    return "<none>";
}

TEST(ScreenInterface, CapturePanelTitlesPillsAndVisibility) {
    struct Case {
        CaptureState state;
        float saved_notice;
        bool recording;
        bool shown;
        std::string title;
        std::uint32_t color;
        std::string pill;
    };
    // The saved notice counts only for ClipSaved, where 0 hides the panel and 0.5 shows it, and
    // the recording flag only for Recording. None stays hidden with both set; Preparing,
    // Finalizing and Failed show with neither.
    const Case cases[] = {
        {CaptureState::None, 1.0f, true, false, "", 0, ""},
        {CaptureState::ClipSaved, 0.0f, false, false, "", 0, ""},
        {CaptureState::ClipSaved, 0.5f, false, true, "GAMEPLAY CAPTURE // CLIP SAVED", 0x5ce88fffu,
         "SAVED"},
        {CaptureState::Preparing, 0.0f, false, true, "GAMEPLAY CAPTURE // PREPARING", 0x49e7c0ffu,
         "PREPARING"},
        {CaptureState::Recording, 0.0f, false, false, "", 0, ""},
        {CaptureState::Recording, 0.0f, true, true, "\u25CF  GAMEPLAY CAPTURE", 0xff4e5bffu,
         "01:15"},
        {CaptureState::Finalizing, 0.0f, false, true, "GAMEPLAY CAPTURE // FINALIZING", 0x49e7c0ffu,
         "FINALIZING"},
        {CaptureState::Failed, 0.0f, false, true, "GAMEPLAY CAPTURE // NEEDS ATTENTION",
         0xffbe4cffu, "FAILED"},
    };
    for (const Case& c : cases) {
        Screen s;
        s.front.capture_state = c.state;
        s.front.saved_notice_time = c.saved_notice;
        s.front.recording_on = c.recording;
        // 75.9 seconds is cut, not rounded: one minute and 15 seconds, hence "01:15".
        s.front.elapsed_seconds = 75.9f;
        s.front.capture_binding = 9;
        s.front.recorded_bytes = 4096;
        test::Frame f;
        ASSERT_TRUE(interface::publish(f.draft, s.inputs, s.arena, 0.016f, true));
        const auto& commands = f.draft.frame().ui.commands();
        if (!c.shown) {
            EXPECT_EQ(commands.size(), 0u) << static_cast<int>(c.state);
            // Checked apart from the commands, because the fake match UI draws nothing and a stray
            // pill would not change their number.
            EXPECT_TRUE(s.ui.pills.empty());
            continue;
        }
        // The five exclude the pill, whose two keys end in 4 and 6 and reach only the fake's list.
        ASSERT_EQ(commands.size(), 5u);
        EXPECT_EQ(commands[0].base.key, 0xc000000000000001ull);
        EXPECT_EQ(commands[0].base.color, 0x0c0f17eeu);
        EXPECT_EQ(commands[1].base.color, 0x4f6c81ffu);
        EXPECT_EQ(text_of(f, 0xc000000000000003ull), c.title);
        EXPECT_EQ(commands[2].base.color, c.color);
        ASSERT_EQ(s.ui.pills.size(), 1u);
        EXPECT_EQ(s.ui.pills[0].text, c.pill);
        EXPECT_EQ(s.ui.pills[0].fill_key, 0xc000000000000004ull);
        EXPECT_EQ(s.ui.pills[0].text_key, 0xc000000000000006ull);
        // The pill's fill is the title colour with its lowest byte replaced: 0x5ce88fff becomes
        // 0x5ce88f2a.
        EXPECT_EQ(s.ui.pills[0].fill, (c.color & 0xFFFFFF00u) | 0x2au);
        EXPECT_EQ(s.ui.pills[0].outline, c.color);
        EXPECT_EQ(text_of(f, 0xc000000000000007ull), "Saved to clips");
        EXPECT_EQ(text_of(f, 0xc000000000000008ull), "F9 START / STOP  \u2022  4 KB");
        EXPECT_EQ(commands[4].base.color, 0x97b0bcffu);
    }
}

TEST(ScreenInterface, ElapsedTime) {
    EXPECT_EQ(interface::elapsed_text(75.9f), "01:15");
    EXPECT_EQ(interface::elapsed_text(-3.0f), "00:00");
    EXPECT_EQ(interface::elapsed_text(0.0f), "00:00");
    EXPECT_EQ(interface::elapsed_text(3599.0f), "59:59");
    // NaN has to be caught before the conversion to whole seconds, which C++ leaves undefined for
    // it.
    EXPECT_EQ(interface::elapsed_text(NAN), "00:00");
}

TEST(ScreenInterface, FrontEndOrMatchUiByScreenAndMode) {
    {
        Screen s;
        // Mode 2 keeps the match UI from being drawn on a screen that would otherwise show it, and
        // the publish still succeeds.
        s.inputs.match_ui_mode = 2;
        test::Frame f;
        ASSERT_TRUE(interface::publish(f.draft, s.inputs, s.arena, 0.0f, true));
        EXPECT_EQ(s.ui.published, 0);
        EXPECT_EQ(s.front.published, 0);
    }
    {
        Screen s;
        test::Frame f;
        ASSERT_TRUE(interface::publish(f.draft, s.inputs, s.arena, 0.0f, true));
        EXPECT_EQ(s.ui.published, 1);
        s.ui.fail = true;
        test::Frame g;
        EXPECT_EQ(interface::publish(g.draft, s.inputs, s.arena, 0.0f, true).error(), 710);
    }
    {
        Screen s;
        s.front.screen = 0;
        test::Frame f;
        ASSERT_TRUE(interface::publish(f.draft, s.inputs, s.arena, 0.0f, true));
        EXPECT_EQ(s.front.published, 1);
        EXPECT_EQ(s.ui.published, 0);
        s.front.fail = true;
        test::Frame g;
        EXPECT_EQ(interface::publish(g.draft, s.inputs, s.arena, 0.0f, true).error(), 709);
        // Cleared so that the missing world is the only cause left for the next 709, the same code
        // a failing front end gives.
        s.front.fail = false;
        s.inputs.world = nullptr;
        test::Frame h;
        EXPECT_EQ(interface::publish(h.draft, s.inputs, s.arena, 0.0f, true).error(), 709);
    }
    {
        Screen s;
        s.inputs.front_end = nullptr;
        test::Frame f;
        ASSERT_TRUE(interface::publish(f.draft, s.inputs, s.arena, 0.0f, true));
        EXPECT_EQ(s.ui.published, 1);
        // The match UI fake adds no commands, so zero means that no capture panel was drawn
        // either.
        EXPECT_EQ(f.draft.frame().ui.commands().size(), 0u);
    }
}

TEST(ScreenInterface, CockpitDrawnOnlyForItsSubjectElseReset) {
    Screen s;
    test::RecordingCockpit cockpit;
    s.inputs.cockpit = &cockpit;
    s.world.cockpit_view = true;
    s.world.subject = CockpitSubject{4, true};
    const drav_ship_data::PreparedShip* ship =
        reinterpret_cast<const drav_ship_data::PreparedShip*>(&s);  // never read by the fake
    s.inputs.catalogue.product_view = ship;
    test::Frame f;
    ASSERT_TRUE(interface::publish(f.draft, s.inputs, s.arena, 0.0f, true));
    EXPECT_EQ(cockpit.published, 1);
    EXPECT_EQ(cockpit.fade, 0.7f);
    EXPECT_EQ(cockpit.hidden, 0);
    test::Frame g;
    // The view and its subject are unchanged; the last argument alone turns the cockpit off, and
    // hide takes fade from 0.7 back to 0.1.
    ASSERT_TRUE(interface::publish(g.draft, s.inputs, s.arena, 0.0f, false));
    EXPECT_EQ(cockpit.published, 1);
    EXPECT_EQ(cockpit.fade, 0.1f);
    EXPECT_EQ(cockpit.hidden, 1);
    s.world.subject = CockpitSubject{4, false};
    // The previous hide left fade at 0.1, so without this new value a reset that never happened
    // would go unseen.
    cockpit.fade = 0.5f;
    test::Frame h;
    ASSERT_TRUE(interface::publish(h.draft, s.inputs, s.arena, 0.0f, true));
    EXPECT_EQ(cockpit.published, 1);
    EXPECT_EQ(cockpit.fade, 0.1f);
    EXPECT_EQ(cockpit.hidden, 2);
    s.world.subject = CockpitSubject{4, true};
    // The cockpit's own code must come back unchanged, not replaced by one of the interface's.
    cockpit.fail_with = 812;
    test::Frame i;
    EXPECT_EQ(interface::publish(i.draft, s.inputs, s.arena, 0.0f, true).error(), 812);
}

}  // namespace
}  // namespace interface_test
}  // namespace drav_game_product::arena_presentation

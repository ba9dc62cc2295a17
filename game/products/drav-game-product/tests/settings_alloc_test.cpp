// An armed settings frame that returns no event allocates nothing, on every kind of screen step:
// navigation, a repeat that does not fire, the name editor and both captures waiting.

#include "settings_fixture.h"

#include "drav_game_product/frontend/settings.h"
#include "drav_test/alloc_counter.h"

#include <gtest/gtest.h>

namespace settings_alloc_test {

namespace {

using drav_game_product::settings::PlayerSettingsMenu;
using drav_game_product::settings::SettingsScreen;
using settings_test::Frame;
using A = drav_player_input::DravAction;

// Every case gets its own freshly opened menu, so no capture, repeat or selection leaks from one
// case into the next. Only the single update call is counted.
TEST(SettingsAllocation, ArmedFramesWithoutAnEventAllocateNothing) {
    // Checks the counter against code known to allocate. Without this, a counter that saw nothing
    // would let all the zero counts below pass.
    ASSERT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    struct Case {
        const char* name;
        SettingsScreen screen;
        Frame frame;
        void (*prepare)(PlayerSettingsMenu&, const drav_host_api::PhysicalInputSnapshot&);
    };
    const auto nothing = [](PlayerSettingsMenu&, const drav_host_api::PhysicalInputSnapshot&) {};
    Frame pad;
    pad.pads.push_back({});
    const Case cases[] = {
        {"idle main", SettingsScreen::Main, Frame{}, nothing},
        {"down on audio", SettingsScreen::Audio, Frame{}.press({A::UiDown}), nothing},
        {"up on graphics", SettingsScreen::Graphics, Frame{}.press({A::UiUp}), nothing},
        {"right held between fires", SettingsScreen::Audio, Frame{}.value(A::UiRight, 1.0f),
         [](PlayerSettingsMenu& m, const drav_host_api::PhysicalInputSnapshot&) {
             // A fresh menu acts on a held UiRight in its first frame, which would return an
             // event. Presetting the repeat state puts this frame between two fires.
             m.repeat = {0.0f, 0.36f, 1};
         }},
        {"name editor idle", SettingsScreen::PlayerName, Frame{}.key(65), nothing},
        {"keyboard capture waiting", SettingsScreen::Keyboard, Frame{}.key(70),
         [](PlayerSettingsMenu& m, const drav_host_api::PhysicalInputSnapshot& in) {
             // Key 70 is held in this same input, so it belongs to the capture's baseline and the
             // capture keeps waiting instead of binding it.
             m.begin_keyboard_capture(A::Boost, in.held_keys());
         }},
        {"controller capture waiting", SettingsScreen::Controller, pad,
         [](PlayerSettingsMenu& m, const drav_host_api::PhysicalInputSnapshot& in) {
             m.begin_controller_capture(A::Boost, in);
         }},
        {"delete on a non-action row", SettingsScreen::Keyboard, Frame{}.press({A::UiDelete}),
         nothing},
    };
    for (const auto& c : cases) {
        PlayerSettingsMenu m = settings_test::opened_menu();
        m.enter(c.screen);
        // Built before counting starts, and passed to both prepare and update, so a capture's
        // baseline matches the frame it then sees.
        const auto input = c.frame.input();
        c.prepare(m, input);
        std::size_t count = 0;
        bool none = false;
        {
            // The inner scope ends the counting before the EXPECT macros run, since they may
            // allocate themselves. The count is read while the counter is still alive.
            drav_test::CountAllocations counting;
            none = m.update(c.frame.actions, input, 1.0f / 60.0f).is_none();
            count = counting.count();
        }
        EXPECT_TRUE(none) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
        EXPECT_TRUE(m.armed) << c.name;
    }
}

}  // namespace

}  // namespace settings_alloc_test

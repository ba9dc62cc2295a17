#pragma once
// Inputs and a soundtrack for the settings menu's tests: one frame of actions, held keys, typed
// text and connected controllers, and fifteen library rows with the catalogue's ids and lengths.

#include "drav_game_product/frontend/settings.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings_test {

using drav_player_input::DravAction;

struct Pad {
    std::string name = "Test Pad";
    std::string guid = "pad-1";
    bool mapping = true;
    bool state = true;  // a standard gamepad state was read
    std::array<float, 6> axes{};
    std::uint16_t buttons = 0;
};

struct Frame {
    drav_player_input::ActionSnapshot actions;
    std::vector<std::uint16_t> keys;
    // Keys pressed and let go inside this frame: press and release edges, not held.
    std::vector<std::uint16_t> taps;
    std::u32string text;
    std::vector<Pad> pads;

    // Pressed (and held) this frame.
    Frame& press(std::initializer_list<DravAction> pressed);
    // Held from earlier frames, not pressed now.
    Frame& hold(std::initializer_list<DravAction> held);
    Frame& value(DravAction action, float v);
    Frame& key(std::uint16_t code);
    Frame& tap(std::uint16_t code);
    drav_host_api::PhysicalInputSnapshot input() const;
};

// The fifteen tracks: ids and durations of the compiled catalogue, title "Dravmark Dub" for the
// first and "Track {i}" for the others, artist "Test Artist".
std::vector<drav_game_product::music::SoundtrackTrackSummary> tracks();

// A menu opened on the default settings with the fifteen tracks, armed.
drav_game_product::settings::PlayerSettingsMenu opened_menu();

// Runs one frame through the menu's input step.
drav_game_product::settings::SettingsEvent step(drav_game_product::settings::PlayerSettingsMenu& m,
                                                const Frame& frame, float dt = 1.0f / 60.0f);

}  // namespace settings_test

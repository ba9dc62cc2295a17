/*
 * Turns short, chained descriptions of one frame into the inputs the settings menu reads. A Frame
 * collects actions, held keys, taps, text and pads, and input() converts all but the actions into
 * the host's snapshot types. step hands both halves of the same Frame to the menu's update, and
 * opened_menu uses it once so that tests start with a menu that already reacts. Actions and keys
 * are independent here: pressing an action sets no key bit, and holding a key triggers no action.
 */
#include "settings_fixture.h"

#include <fmt/format.h>

namespace settings_test {

Frame& Frame::press(std::initializer_list<DravAction> pressed) {
    for (const DravAction a : pressed) {
        actions[a].pressed = true;
        actions[a].held = true;
        actions[a].value = 1.0f;
    }
    return *this;
}

Frame& Frame::hold(std::initializer_list<DravAction> held) {
    for (const DravAction a : held) {
        actions[a].held = true;
        actions[a].value = 1.0f;
    }
    return *this;
}

Frame& Frame::value(DravAction action, float v) {
    actions[action].value = v;
    // Leaves pressed alone, so a value of 1.0 models a stick or key that is down without a new
    // press.
    actions[action].held = v >= drav_player_input::action::kHeldThreshold;
    return *this;
}

Frame& Frame::key(std::uint16_t code) {
    keys.push_back(code);
    return *this;
}

Frame& Frame::tap(std::uint16_t code) {
    taps.push_back(code);
    return *this;
}

drav_host_api::PhysicalInputSnapshot Frame::input() const {
    drav_host_api::HeldKeys held{};
    // One bit per key code in 64-bit words: key 65 sets bit 1 of word 1.
    for (const std::uint16_t k : keys)
        held[k / 64] |= std::uint64_t{1} << (k % 64);
    const auto typed = drav_host_api::TextInputSnapshot::try_new(
        std::span<const char32_t>(text.data(), text.size()));
    std::vector<drav_host_api::ControllerInputSnapshot> controllers;
    std::uint8_t slot = 0;
    for (const Pad& p : pads) {
        // Stays empty for a pad with state false, which is then connected but has no readable axes
        // or buttons.
        std::optional<drav_host_api::StandardGamepadState> state;
        if (p.state) state = *drav_host_api::StandardGamepadState::try_new(p.axes, p.buttons);
        controllers.emplace_back(state, p.mapping, slot++,
                                 *drav_host_api::ControllerName::try_new(p.name),
                                 *drav_host_api::ControllerGuid::try_new(p.guid));
    }
    auto snapshot = *drav_host_api::PhysicalInputSnapshot::try_new_with_interaction(
        true, held, drav_host_api::SurfaceSize{2048, 1152}, {}, *typed, controllers);
    // Each tap gives a press followed by its release, and its held bit stays clear.
    std::vector<drav_host_api::InputEdge> edges;
    for (const std::uint16_t k : taps) {
        edges.push_back(
            {drav_host_api::InputDevice::Keyboard, drav_host_api::InputEdgeKind::Press, k});
        edges.push_back(
            {drav_host_api::InputDevice::Keyboard, drav_host_api::InputEdgeKind::Release, k});
    }
    if (!taps.empty()) (void)snapshot.set_edges(edges);
    return snapshot;
}

std::vector<drav_game_product::music::SoundtrackTrackSummary> tracks() {
    struct Row {
        const char* id;
        float seconds;
    };
    static constexpr Row kRows[] = {
        {"dravmark-dub", 157.76f},  {"starfall", 199.72f},         {"rocky-void", 140.44f},
        {"into-the-void", 144.12f}, {"neon-pursuit", 189.72f},     {"battle-box", 122.36f},
        {"grid-blaster", 169.6f},   {"space-chase", 197.84f},      {"warzone", 172.96f},
        {"final-stand", 194.44f},   {"motor-fumes", 120.133f},     {"photon-beam", 198.173f},
        {"void-runner", 234.453f},  {"void-runner-dub", 235.733f}, {"battle-steady", 213.173f},
    };
    std::vector<drav_game_product::music::SoundtrackTrackSummary> out;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        drav_game_product::music::SoundtrackTrackSummary t;
        t.id = kRows[i].id;
        // Titles count from zero while the menu shows positions from one, so the last row is
        // "Track 14" at position 15/15.
        t.title = i == 0 ? std::string("Dravmark Dub") : fmt::format("Track {}", i);
        t.artist = "Test Artist";
        t.duration_seconds = kRows[i].seconds;
        t.roles = {drav_game_product::music::MusicSituation::Title};
        out.push_back(std::move(t));
    }
    return out;
}

drav_game_product::settings::PlayerSettingsMenu opened_menu() {
    drav_game_product::settings::PlayerSettingsMenu m;
    m.open(drav_game_product::PlayerSettings{}, {});
    // Has to follow open, which fills the list with the compiled soundtrack.
    m.tracks = tracks();
    // An empty frame holds no navigation action, and that is what arms the menu.
    step(m, Frame{});
    return m;
}

drav_game_product::settings::SettingsEvent step(drav_game_product::settings::PlayerSettingsMenu& m,
                                                const Frame& frame, float dt) {
    return m.update(frame.actions, frame.input(), dt);
}

}  // namespace settings_test

// The input runtime over input read through the recording host fakes: axis shaping, the held
// threshold, focus loss, the fire and d-pad guards, the active controller and its facts.

#include "drav_player_input/runtime.h"

#include "drav_entry_abi/raw_product_host.h"
#include "drav_test_product/fake_host_services.h"
#include "input_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runtime_test {

namespace {

using drav_player_input::ControllerFamily;
using drav_player_input::DravAction;
using drav_player_input::InputBindingProfile;
using drav_player_input::InputRuntime;
using drav_player_input_test::Frame;
using drav_player_input_test::Pad;

// Button value n becomes bit n, so masks combine with | into one button word. The cast narrows the
// unsigned shift back to the sixteen bits of the masks.
constexpr std::uint16_t bit(drav_host_api::GamepadButton b) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(b));
}
constexpr std::uint16_t kUp = bit(drav_host_api::GamepadButton::DpadUp);
constexpr std::uint16_t kRight = bit(drav_host_api::GamepadButton::DpadRight);
constexpr std::uint16_t kDown = bit(drav_host_api::GamepadButton::DpadDown);
constexpr std::uint16_t kLeft = bit(drav_host_api::GamepadButton::DpadLeft);

// Frames go to the runtime the way the client reads them: the record through the host table.
class HostInput {
  public:
    // The table is published and read once. Later frames only change the record held by fake_, so
    // one HostInput stands for the same host through a whole sequence of frames.
    HostInput() {
        auto read = drav_entry_abi::RawProductHost::read(table_.publish());
        EXPECT_TRUE(read.has_value());
        host_.emplace(std::move(*read));
    }
    // The result is wrapped twice, and both layers must hold a value. If either is empty the test
    // is marked as failed and a default snapshot comes back, so the rest of the sequence can still
    // run.
    drav_host_api::PhysicalInputSnapshot read(const Frame& frame) {
        // The record has to be in place before read_input, which fetches it through the table.
        fake_.input.record = drav_player_input_test::raw_record(frame);
        auto snapshot = host_->read_input();
        EXPECT_TRUE(snapshot.has_value() && snapshot->has_value());
        return snapshot && *snapshot ? **snapshot : drav_host_api::PhysicalInputSnapshot{};
    }
    // One call is one frame. Press edges, waiting presses and the d-pad latch all advance by calls
    // to update, so a test has to feed a frame even when nothing in the input changed.
    void feed(InputRuntime& runtime, const Frame& frame) { runtime.update(read(frame)); }

  private:
    // The order of these members matters: table_ is built from fake_ and host_ is read from
    // table_, so each must be constructed after, and destroyed before, what it depends on.
    drav_test_product::FakeHostServices fake_;
    drav_test_product::HostTableBuilder table_ = fake_.table();
    // Optional because the host only exists once the constructor body has read the table.
    std::optional<drav_entry_abi::RawProductHost> host_;
};

// A focused frame with one pad, no keys and no edge list, so presses are told from the held state
// alone.
Frame pad_frame(const Pad& pad) {
    return Frame{true, {}, {pad}};
}

// Travel beyond the dead zone is rescaled to start at 0, then multiplied by the sensitivity. A raw
// 0.61 gives (0.61 - 0.22) / (1 - 0.22) = 0.39 / 0.78 = 0.5, and sensitivity 2 turns that into
// 1.0.
TEST(InputRuntime, AxesAreShapedByDeadZoneAndSensitivity) {
    struct Case {
        const char* name;
        int axis;
        float raw;
        float sensitivity;
        DravAction action;
        float value;
        // Zero where the shaping must land exactly on 0 or 1, otherwise a small allowance for
        // float rounding.
        float tolerance;
        bool held;
    };
    // Two rows bracket the held threshold of 0.42: (0.5398 - 0.22) / 0.78 is 0.41 and not held,
    // (0.5477 - 0.22) / 0.78 is about 0.4201 and held. Up and left are negative on the raw axes,
    // so the action bound to the other half must stay at 0.
    const Case cases[] = {
        {"inside the dead zone", 1, -0.22f, 1.0f, DravAction::MoveForward, 0.0f, 0.0f, false},
        {"0.61 up", 1, -0.61f, 1.0f, DravAction::MoveForward, 0.5f, 1e-6f, true},
        {"0.61 up is no reverse", 1, -0.61f, 1.0f, DravAction::MoveReverse, 0.0f, 0.0f, false},
        {"full left on the negative binding", 0, -1.0f, 1.0f, DravAction::StrafeLeft, 1.0f, 0.0f,
         true},
        {"full left on the positive binding", 0, -1.0f, 1.0f, DravAction::StrafeRight, 0.0f, 0.0f,
         false},
        {"sensitivity 2 saturates", 1, -0.61f, 2.0f, DravAction::MoveForward, 1.0f, 0.0f, true},
        {"just below held", 1, -0.5398f, 1.0f, DravAction::MoveForward, 0.41f, 1e-5f, false},
        {"just at held", 1, -0.5477f, 1.0f, DravAction::MoveForward, 0.4201f, 1e-4f, true},
        // A trigger at rest reads -1: its positive binding is 0.
        {"trigger at rest", 5, -1.0f, 1.0f, DravAction::PrimaryFire, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostInput host;
        InputRuntime runtime;
        auto shaped = InputBindingProfile().with_controller_shaping(0.22f, c.sensitivity);
        ASSERT_TRUE(shaped.has_value());
        // The shaping belongs to the bindings, so it has to be set before the frame is fed. No
        // controller is selected, which leaves the one mapped pad active.
        runtime.replace_bindings(*shaped, std::nullopt);
        Pad pad;
        // Only the axis under test moves. The others keep the defaults of Pad, where axis 5 rests
        // at -1.
        pad.axes[static_cast<std::size_t>(c.axis)] = c.raw;
        host.feed(runtime, pad_frame(pad));
        const auto& state = runtime.snapshot()[c.action];
        EXPECT_NEAR(state.value, c.value, c.tolerance);
        EXPECT_EQ(state.held, c.held);
        // Ties held to the value the runtime reports in each row, whatever the tolerance let
        // through above.
        EXPECT_EQ(state.held, state.value >= 0.42f);
    }
}

// One runtime goes through keys down, one key up, focus lost, and still unfocused. Each step is
// judged against the frame before it, so the feeds can't be reordered or dropped.
TEST(InputRuntime, KeysGiveEdgesAndFocusLossReleasesOnceThenNothing) {
    HostInput host;
    InputRuntime runtime;
    // A read pad first, so that the kept controller state shows.
    host.feed(runtime, Frame{true, {87, 340}, {Pad{}}});
    const auto& s = runtime.snapshot();
    // Nothing is held before the first frame, so a key already down in it counts as a press.
    EXPECT_TRUE(s[DravAction::MoveForward].pressed);
    EXPECT_TRUE(s[DravAction::UiUp].held);   // W is also UiUp's secondary
    EXPECT_TRUE(s[DravAction::Boost].held);  // by its secondary, left shift
    EXPECT_EQ(s[DravAction::MoveForward].value, 1.0f);
    // 3 means the gamepad state was read. Later tests show the other values: 2 for a mapped pad
    // whose state was not read, 1 for a pad without a mapping, 0 for none.
    EXPECT_EQ(runtime.controller_state(), 3);

    // W stays down while left shift is let go, so one frame shows both an action that is held
    // without a new press and one that is released.
    host.feed(runtime, Frame{true, {87}, {Pad{}}});
    EXPECT_TRUE(runtime.snapshot()[DravAction::MoveForward].held);
    EXPECT_FALSE(runtime.snapshot()[DravAction::MoveForward].pressed);
    EXPECT_TRUE(runtime.snapshot()[DravAction::Boost].released);

    // Unfocused: the host samples nothing, and the held actions report their release once.
    Frame unfocused{false, {87}, {Pad{}}};
    // The frame still lists W as down, so the release must come from the focus flag and not from
    // the key list.
    host.feed(runtime, unfocused);
    EXPECT_TRUE(runtime.snapshot()[DravAction::MoveForward].released);
    EXPECT_TRUE(runtime.snapshot()[DravAction::UiUp].released);
    EXPECT_EQ(runtime.snapshot()[DravAction::MoveForward].value, 0.0f);
    // 2 is the presence reported when no controller is listed. The pad in the frame doesn't count
    // while the focus is away.
    EXPECT_EQ(runtime.snapshot().controller_presence, 2);
    EXPECT_FALSE(runtime.snapshot().gamepad_state);
    EXPECT_FALSE(runtime.fire_armed());
    EXPECT_EQ(runtime.controller_state(), 3);  // kept through the focus loss

    // A release lasts one frame. With nothing left to release, the second unfocused frame equals a
    // default snapshot.
    host.feed(runtime, unfocused);
    drav_player_input::ActionSnapshot empty;
    EXPECT_EQ(runtime.snapshot(), empty);
}

// Edges from a host that reports them: a press and release inside one frame count as one press
// in it; the held state alone (an older host) still tells presses held across a frame.
TEST(InputRuntime, PressEdgesInsideAFrameCountAsOnePress) {
    using drav_host_api::InputDevice;
    using drav_host_api::InputEdge;
    using Kind = drav_host_api::InputEdgeKind;
    const auto key = [](Kind kind, std::uint16_t code) {
        return InputEdge{InputDevice::Keyboard, kind, code};
    };
    // The code of a gamepad edge packs the slot together with the button, so a case can press the
    // same button on a slot other than the active pad's.
    const auto pad_button = [](Kind kind, std::uint8_t slot, drav_host_api::GamepadButton b) {
        return InputEdge{InputDevice::Gamepad, kind, InputEdge::gamepad_code(slot, b)};
    };
    using Edges = std::vector<InputEdge>;
    // With the secondary key below, a case can tap two different keys that both drive UiDown.
    constexpr std::uint16_t kDownKey = 264;
    constexpr std::uint16_t kSKey = 83;  // UiDown's secondary
    Pad slot_two;
    slot_two.slot = 2;
    // Copied from slot_two so that both describe the same pad and differ only in the button.
    Pad dpad_down = slot_two;
    dpad_down.buttons = kDown;
    struct Expect {
        bool pressed;
        bool held;
        bool released;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        // Has to be as long as frames, because both are read with the same index.
        std::vector<Expect> ui_down;  // per frame
    };
    // Where presses wait, each later frame hands out one. In "three taps, then the key held",
    // frame 0 gives the first press and keeps two; frame 1 adds the held key's own press and gives
    // the second; frames 2 and 3 give the remaining two; frame 4 is only held. A press handed out
    // while the key is up also reports its release in that frame, while one handed out with the
    // key down doesn't.
    const Case cases[] = {
        {"a tap inside one frame, then nothing",
         {Frame{true, {}, {}, Edges{key(Kind::Press, kDownKey), key(Kind::Release, kDownKey)}},
          Frame{true, {}, {}, Edges{}}},
         {{true, false, true}, {false, false, false}}},
        {"a tap of the secondary key",
         {Frame{true, {}, {}, Edges{key(Kind::Press, kSKey), key(Kind::Release, kSKey)}}},
         {{true, false, true}}},
        // One press a frame reaches the game; the second of two quick taps in a slow frame comes
        // in the next frame, the third in the one after.
        {"two taps in one frame are two presses",
         {Frame{true,
                {},
                {},
                Edges{key(Kind::Press, kDownKey), key(Kind::Release, kDownKey),
                      key(Kind::Press, kDownKey), key(Kind::Release, kDownKey)}},
          Frame{true, {}, {}, Edges{}}, Frame{true, {}, {}, Edges{}}},
         {{true, false, true}, {true, false, true}, {false, false, false}}},
        {"three taps, then the key held",
         {Frame{true,
                {},
                {},
                Edges{key(Kind::Press, kDownKey), key(Kind::Release, kDownKey),
                      key(Kind::Press, kSKey), key(Kind::Release, kSKey),
                      key(Kind::Press, kDownKey), key(Kind::Release, kDownKey)}},
          Frame{true, {kDownKey}, {}, Edges{key(Kind::Press, kDownKey)}},
          Frame{true, {kDownKey}, {}, Edges{}}, Frame{true, {kDownKey}, {}, Edges{}},
          Frame{true, {kDownKey}, {}, Edges{}}},
         {{true, false, true},
          {true, true, false},
          {true, true, false},
          {true, true, false},
          {false, true, false}}},
        {"waiting presses go with the focus",
         {Frame{true,
                {},
                {},
                Edges{key(Kind::Press, kDownKey), key(Kind::Release, kDownKey),
                      key(Kind::Press, kDownKey), key(Kind::Release, kDownKey)}},
          Frame{false, {}, {}, Edges{}}, Frame{true, {}, {}, Edges{}}},
         {{true, false, true}, {false, false, false}, {false, false, false}}},
        {"a press held over frames is pressed once",
         {Frame{true, {kDownKey}, {}, Edges{key(Kind::Press, kDownKey)}},
          Frame{true, {kDownKey}, {}, Edges{}},
          Frame{true, {}, {}, Edges{key(Kind::Release, kDownKey)}}},
         {{true, true, false}, {false, true, false}, {false, false, true}}},
        {"let go and pressed again inside one frame",
         {Frame{true, {kDownKey}, {}, Edges{key(Kind::Press, kDownKey)}},
          Frame{true,
                {kDownKey},
                {},
                Edges{key(Kind::Release, kDownKey), key(Kind::Press, kDownKey)}}},
         {{true, true, false}, {true, true, false}}},
        {"a repeat is no press",
         {Frame{true, {kDownKey}, {}, Edges{key(Kind::Press, kDownKey)}},
          Frame{true, {kDownKey}, {}, Edges{key(Kind::Repeat, kDownKey)}}},
         {{true, true, false}, {false, true, false}}},
        {"a mouse button of the same code is no key",
         {Frame{true, {}, {}, Edges{InputEdge{InputDevice::Mouse, Kind::Press, 1}}}},
         {{false, false, false}}},
        {"an older host's held state alone",
         {Frame{true, {}, {}, std::nullopt}, Frame{true, {kDownKey}, {}, std::nullopt}},
         {{false, false, false}, {true, true, false}}},
        {"the active pad's button edge",
         {Frame{true,
                {},
                {dpad_down},
                Edges{pad_button(Kind::Press, 2, drav_host_api::GamepadButton::DpadDown)}},
          Frame{true,
                {},
                {slot_two},
                Edges{pad_button(Kind::Release, 2, drav_host_api::GamepadButton::DpadDown)}}},
         {{true, true, false}, {false, false, true}}},
        {"another slot's button edge",
         {Frame{true,
                {},
                {slot_two},
                Edges{pad_button(Kind::Press, 5, drav_host_api::GamepadButton::DpadDown)}}},
         {{false, false, false}}},
        {"no edge is taken while unfocused",
         {Frame{false, {}, {}, Edges{key(Kind::Press, kDownKey), key(Kind::Release, kDownKey)}}},
         {{false, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Host and runtime are new for each case, so no waiting press or held key leaks into the
        // next one.
        HostInput host;
        InputRuntime runtime;
        // Stops the test on a mismatch, since the loop below indexes ui_down by the frame number.
        ASSERT_EQ(c.frames.size(), c.ui_down.size());
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            SCOPED_TRACE(f);
            host.feed(runtime, c.frames[f]);
            const auto& down = runtime.snapshot()[DravAction::UiDown];
            EXPECT_EQ(down.pressed, c.ui_down[f].pressed);
            EXPECT_EQ(down.held, c.ui_down[f].held);
            EXPECT_EQ(down.released, c.ui_down[f].released);
            // No other action sees UiDown's keys.
            EXPECT_FALSE(runtime.snapshot()[DravAction::UiUp].pressed);
        }
    }
}

// Quick taps of several keys inside one slow frame reach the game one a frame, in the order they
// were made: a menu sees Down, Down, Return as typed, not Return with the first Down. A key
// bound to several actions presses them together.
TEST(InputRuntime, TapsOfSeveralKeysInOneFrameKeepTheirOrder) {
    using drav_host_api::InputDevice;
    using drav_host_api::InputEdge;
    using Kind = drav_host_api::InputEdgeKind;
    // The release comes right after its press in the same list. The key is therefore never in a
    // frame's held keys, and only the edges can show the tap.
    const auto tap = [](std::uint16_t code) {
        return std::vector<InputEdge>{{InputDevice::Keyboard, Kind::Press, code},
                                      {InputDevice::Keyboard, Kind::Release, code}};
    };
    std::vector<InputEdge> typed;
    for (const std::uint16_t code : {264, 264, 257})  // Down, Down, Enter
        for (const InputEdge& edge : tap(code))
            typed.push_back(edge);
    HostInput host;
    InputRuntime runtime;
    std::vector<std::string> seen;
    // The typed frame is fed before the loop, and the loop looks first and feeds afterwards. So n
    // = 0 sees the typed frame itself and n = 1 to 3 see the empty frames that follow.
    host.feed(runtime, Frame{true, {}, {}, typed});
    for (int n = 0; n < 4; ++n) {
        std::string frame;
        // Names pressed in the same frame are joined with a plus sign, so a Return arriving
        // together with a Down would show as "down+activate" and fail the comparison.
        for (const auto& [action, name] :
             {std::pair{DravAction::UiDown, "down"}, std::pair{DravAction::UiActivate, "activate"},
              std::pair{DravAction::UiUp, "up"}})
            if (runtime.snapshot()[action].pressed)
                frame += std::string(frame.empty() ? "" : "+") + name;
        seen.push_back(frame.empty() ? "-" : frame);
        host.feed(runtime, Frame{true, {}, {}, std::vector<InputEdge>{}});
    }
    // The closing "-" shows that nothing is left waiting once the three presses have been handed
    // out.
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "down", "activate", "-"}));
}

// Presses waiting for later frames are bounded: twelve taps inside one frame are the frame's
// press and kMaxPendingPresses more.
TEST(InputRuntime, WaitingPressesAreBounded) {
    using drav_host_api::InputEdge;
    using Kind = drav_host_api::InputEdgeKind;
    // The list holds 24 edges, a press and a release for each tap, all of one key so that a single
    // action can count them.
    std::vector<InputEdge> taps;
    for (int n = 0; n < 12; ++n) {
        taps.push_back({drav_host_api::InputDevice::Keyboard, Kind::Press, 264});
        taps.push_back({drav_host_api::InputDevice::Keyboard, Kind::Release, 264});
    }
    HostInput host;
    InputRuntime runtime;
    host.feed(runtime, Frame{true, {}, {}, taps});
    // The frame that carries the taps gives one press at once; this is the 1 in the sum below.
    std::size_t pressed = runtime.snapshot()[DravAction::UiDown].pressed ? 1 : 0;
    // Twenty empty frames are more than the eleven presses that could wait if none were dropped,
    // so the count is limited by the bound and not by the length of the loop.
    for (int n = 0; n < 20; ++n) {
        host.feed(runtime, Frame{true, {}, {}, std::vector<InputEdge>{}});
        if (runtime.snapshot()[DravAction::UiDown].pressed) ++pressed;
    }
    EXPECT_EQ(pressed, 1 + drav_player_input::runtime::kMaxPendingPresses);
}

// Fire starts disarmed, and a frame that ends with the fire input at rest arms it. The first tap
// is swallowed but leaves the key up, so it arms; the second tap then goes through.
TEST(InputRuntime, AFireTapWhileDisarmedOnlyArms) {
    using drav_host_api::InputEdge;
    using Kind = drav_host_api::InputEdgeKind;
    const std::vector<InputEdge> tap{{drav_host_api::InputDevice::Keyboard, Kind::Press, 32},
                                     {drav_host_api::InputDevice::Keyboard, Kind::Release, 32}};
    HostInput host;
    InputRuntime runtime;
    host.feed(runtime, Frame{true, {}, {}, tap});
    EXPECT_FALSE(runtime.snapshot()[DravAction::PrimaryFire].pressed);
    EXPECT_TRUE(runtime.fire_armed());
    host.feed(runtime, Frame{true, {}, {}, tap});
    EXPECT_TRUE(runtime.snapshot()[DravAction::PrimaryFire].pressed);
    // The key is up again by the end of the frame, so the tap is a press without a hold.
    EXPECT_FALSE(runtime.snapshot()[DravAction::PrimaryFire].held);
}

// A trigger that is already pulled when the gamepad is first read must not shoot. It stays
// suppressed for as long as it is pulled, and the first frame at rest arms fire for the next pull.
TEST(InputRuntime, ATriggerHeldAtTheFirstGamepadReadIsSuppressedUntilReleased) {
    HostInput host;
    InputRuntime runtime;
    Pad pulled;
    pulled.axes[5] = 1.0f;
    Pad rest;
    struct Step {
        const Pad* pad;
        bool fire_held;
        bool suppressed;
        bool armed;
    };
    // Two pulled frames are suppressed, since holding on doesn't arm. The frame at rest arms, and
    // the next two pulled frames fire normally.
    const Step steps[] = {
        {&pulled, false, true, false}, {&pulled, false, true, false}, {&rest, false, false, true},
        {&pulled, true, false, true},  {&pulled, true, false, true},
    };
    int frame = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(frame++);
        host.feed(runtime, pad_frame(*step.pad));
        const auto& s = runtime.snapshot();
        EXPECT_EQ(s[DravAction::PrimaryFire].held, step.fire_held);
        EXPECT_EQ(s.fire_suppressed, step.suppressed);
        EXPECT_EQ(s.fire_armed, step.armed);
        // The controller facts are taken before the guard.
        const bool pulled_now = step.pad == &pulled;
        // During the first two steps this is 1 although PrimaryFire isn't held, so the facts can
        // tell a suppressed pull from no pull.
        EXPECT_EQ(s.fire_controller_value, pulled_now ? 1.0f : 0.0f);
        // 2 marks the controller as the source of fire. The key pressed further down gives 1.
        EXPECT_EQ(s.fire_sources, pulled_now ? 2 : 0);
        // This is the raw axis, from -1 at rest to 1 fully pulled, while fire_controller_value
        // above runs from 0 to 1.
        EXPECT_EQ(s.right_trigger, pulled_now ? 1.0f : -1.0f);
    }
    // The last step is the second pulled frame in a row, so fire is held but no longer newly
    // pressed.
    EXPECT_FALSE(runtime.snapshot()[DravAction::PrimaryFire].pressed);

    // Losing the gamepad state (state 3 to 2) disarms again; the held key is suppressed.
    Pad unread;
    // The pad stays listed and mapped, but its record says that no gamepad state is present.
    unread.state_read = false;
    // Fire was armed up to this frame, and the key goes down in the same frame that loses the
    // state. It is suppressed only because the disarming takes effect before this frame's fire is
    // judged.
    host.feed(runtime, Frame{true, {32}, {unread}});
    EXPECT_TRUE(runtime.snapshot().fire_suppressed);
    EXPECT_EQ(runtime.snapshot().fire_sources, 1);
    EXPECT_EQ(runtime.snapshot()[DravAction::PrimaryFire].value, 0.0f);
    EXPECT_EQ(runtime.controller_state(), 2);
}

// Down sets a latch, and Left is dropped while the latch lasts. A frame with a d-pad button down
// keeps it, even a Left that is itself being dropped, and the second empty frame in a row ends it.
TEST(InputRuntime, TheDpadGuardIgnoresLeftAroundDown) {
    struct Sequence {
        const char* name;
        std::vector<std::uint16_t> in;
        std::vector<std::uint16_t> out;
    };
    // After {Down, 0, Left} only one empty frame has passed, so Left is dropped and renews the
    // latch for the next frame. After {Down, 0, 0, Left} the latch has ended and Left passes. In
    // the mixed sequence Up and Right hold the latch for two frames, so of Left with Up only Up
    // comes through.
    const Sequence sequences[] = {
        {"left with down", {kDown | kLeft, kLeft, kLeft, 0}, {kDown, 0, 0, 0}},
        {"left in the frame after down",
         {kDown, kLeft, kLeft, 0, 0, kLeft},
         {kDown, 0, 0, 0, 0, kLeft}},
        {"left two frames after down", {kDown, 0, kLeft, kLeft}, {kDown, 0, 0, 0}},
        {"left three frames after down", {kDown, 0, 0, kLeft}, {kDown, 0, 0, kLeft}},
        {"up and right keep the latch but pass",
         {kDown, kUp, kRight, kLeft | kUp, 0, 0, kLeft},
         {kDown, kUp, kRight, kUp, 0, 0, kLeft}},
        {"left alone", {kLeft, kLeft | kUp}, {kLeft, kLeft | kUp}},
    };
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        HostInput host;
        InputRuntime runtime;
        for (std::size_t i = 0; i < seq.in.size(); ++i) {
            SCOPED_TRACE(i);
            Pad pad;
            pad.buttons = seq.in[i];
            host.feed(runtime, pad_frame(pad));
            EXPECT_EQ(runtime.snapshot().buttons, seq.out[i]);
            // UiLeft must follow the filtered buttons and not the raw ones, so the guard has to
            // run before the actions are worked out.
            EXPECT_EQ(runtime.snapshot()[DravAction::UiLeft].held, (seq.out[i] & kLeft) != 0);
        }
    }
}

// The choice follows the order in which the host lists the pads. A selected pad wins even without
// a mapping, and if it is absent the first mapped pad is taken. With no mapped pad at all, an
// unmapped one is still reported, but with presence 0 and no gamepad state.
TEST(InputRuntime, TheActiveControllerIsTheSelectedOneElseTheFirstMapped) {
    Pad unmapped;
    unmapped.guid = "unmapped";
    unmapped.name = "Joystick";
    unmapped.mapped = false;
    // Each pad has its own slot number, so the slot in the snapshot tells which one was chosen.
    unmapped.slot = 3;
    Pad first;
    first.guid = "first";
    first.name = "Wireless Controller (DUALSENSE)";
    first.slot = 5;
    first.buttons = kUp;
    Pad second;
    second.guid = "second";
    second.name = "Pro Controller";
    second.slot = 9;
    second.buttons = kDown;
    // Only this pad has its trigger off the rest position, so right_trigger also shows whether its
    // state was the one read.
    second.axes[5] = 0.5f;

    struct Case {
        const char* name;
        std::optional<std::string_view> selected;
        std::vector<Pad> pads;
        std::uint8_t presence;
        std::uint8_t slot;
        bool gamepad_state;
        std::uint16_t buttons;
        ControllerFamily family;
        std::uint8_t controller_state;
    };
    // "none selected" lists second before first and gets slot 9, so position in the list decides
    // and not the slot number. "selected without a mapping" gets slot 3 although a mapped pad is
    // listed ahead of it.
    const Case cases[] = {
        {"selected",
         "second",
         {unmapped, first, second},
         1,
         9,
         true,
         kDown,
         ControllerFamily::Generic,
         3},
        {"selected but absent",
         "gone",
         {unmapped, first, second},
         1,
         5,
         true,
         kUp,
         ControllerFamily::PlayStation,
         3},
        {"none selected",
         std::nullopt,
         {unmapped, second, first},
         1,
         9,
         true,
         kDown,
         ControllerFamily::Generic,
         3},
        {"none mapped", "gone", {unmapped}, 0, 3, false, 0, ControllerFamily::Generic, 1},
        {"selected without a mapping",
         "unmapped",
         {first, unmapped},
         0,
         3,
         false,
         0,
         ControllerFamily::Generic,
         1},
        {"none listed", "first", {}, 2, 0, false, 0, ControllerFamily::PlayStation, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostInput host;
        InputRuntime runtime;
        // Selecting resets the runtime, so it has to come before the frame whose result is
        // checked.
        runtime.select_controller(c.selected);
        host.feed(runtime, Frame{true, {}, c.pads});
        const auto& s = runtime.snapshot();
        EXPECT_EQ(s.controller_presence, c.presence);
        EXPECT_EQ(s.controller_slot, c.slot);
        EXPECT_EQ(s.gamepad_state, c.gamepad_state);
        EXPECT_EQ(s.buttons, c.buttons);
        // With no controller listed there is no name to take a family from, so the family is left
        // out of the check.
        if (c.presence != 2) {
            EXPECT_EQ(s.controller_family, c.family);
        }
        EXPECT_EQ(runtime.controller_state(), c.controller_state);
        // Slot 9 is the half pulled trigger and another pad that was read rests at -1. Without a
        // gamepad state the field stays at 0.
        EXPECT_EQ(s.right_trigger, c.slot == 9 ? 0.5f : c.gamepad_state ? -1.0f : 0.0f);
    }
}

TEST(InputRuntime, ControllerFamiliesComeFromTheName) {
    struct Case {
        const char* name;
        ControllerFamily family;
    };
    // "Pro Controller" alone stays Generic, while the same words after "Nintendo Switch" give
    // Nintendo. The last row holds both an Xbox and a PlayStation word, which makes the order of
    // the lookup visible.
    const Case cases[] = {
        {"Wireless Controller (DUALSENSE)", ControllerFamily::PlayStation},
        {"Sony DualShock 4", ControllerFamily::PlayStation},
        {"PS4 Controller", ControllerFamily::PlayStation},
        {"Xbox Series Pad", ControllerFamily::Xbox},
        {"Xbox 360 Controller", ControllerFamily::Xbox},
        {"XInput Controller", ControllerFamily::Xbox},
        {"Nintendo Switch Pro Controller", ControllerFamily::Nintendo},
        {"Joy-Con (L)", ControllerFamily::Nintendo},
        {"Pro Controller", ControllerFamily::Generic},
        {"", ControllerFamily::Generic},
        // PlayStation words are looked for first.
        {"xbox-style PS5 adapter", ControllerFamily::PlayStation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drav_player_input::controller_family(c.name), c.family);
    }
}

// A selection clears the snapshot, the d-pad latch, the fire arming and the controller state, and
// this holds even when the given guid is not accepted.
TEST(InputRuntime, SelectingAControllerStartsOver) {
    HostInput host;
    InputRuntime runtime;
    Pad pad;
    pad.buttons = kDown;
    // Down sets the latch, the fire input at rest arms fire, and the read pad gives state 3. These
    // are asserted first, because a reset could not be seen if they were still at their starting
    // values.
    host.feed(runtime, Frame{true, {87}, {pad}});
    ASSERT_TRUE(runtime.dpad_latch());
    ASSERT_TRUE(runtime.fire_armed());
    ASSERT_EQ(runtime.controller_state(), 3);

    struct Case {
        std::optional<std::string> guid;
        bool kept;
    };
    // A guid of 64 characters is kept and one of 65 is not. An empty guid counts as no selection,
    // the same as nullopt.
    const Case cases[] = {{std::string(64, 'g'), true},
                          {std::string(65, 'g'), false},
                          {std::string(), false},
                          {std::nullopt, false}};
    for (const Case& c : cases) {
        // The previous round left the runtime cleared, so the state has to be built up again or
        // the checks below would pass without any reset.
        host.feed(runtime, Frame{true, {87}, {pad}});
        std::optional<std::string_view> guid;
        // The view points into the string inside cases, which outlives the call.
        if (c.guid) guid = *c.guid;
        runtime.select_controller(guid);
        EXPECT_EQ(runtime.selected_controller().has_value(), c.kept);
        EXPECT_EQ(runtime.snapshot(), drav_player_input::ActionSnapshot{});
        EXPECT_FALSE(runtime.dpad_latch());
        EXPECT_EQ(runtime.dpad_latch_frames(), 0);
        EXPECT_FALSE(runtime.fire_armed());
        EXPECT_EQ(runtime.controller_state(), 0);
    }
    // New bindings: C moves forward; W no longer does.
    auto bindings = InputBindingProfile().with_keyboard(
        DravAction::MoveForward, {drav_player_input::HostKey::known(67), std::nullopt});
    ASSERT_TRUE(bindings.has_value());
    // The last frame before this had only W down, so C is new in the next frame and its press
    // isn't taken for a key held through the reset.
    runtime.replace_bindings(*bindings, "pad-0");
    EXPECT_EQ(runtime.bindings(), *bindings);
    host.feed(runtime, Frame{true, {87, 67}, {}});
    EXPECT_TRUE(runtime.snapshot()[DravAction::MoveForward].pressed);
    // W is still down here. MoveForward is released all the same, which shows that the old key no
    // longer holds it.
    host.feed(runtime, Frame{true, {87}, {}});
    EXPECT_TRUE(runtime.snapshot()[DravAction::MoveForward].released);
}

// New bindings or another controller start the snapshot over, but what the player still holds
// is no new press: a key or pad button held through the reset is held, not pressed, in the next
// frame, while one that goes down then is pressed, with or without the host's edges. (Binding S,
// also the menu's Down, used to move the settings menu's selection a row in the frame after.)
TEST(InputRuntime, WhatIsHeldThroughAResetIsNotPressedAgain) {
    // Bit 0 is the pad button that drives UiActivate under the default bindings.
    const auto south = static_cast<std::uint16_t>(1u << 0);
    Pad held_pad;
    held_pad.buttons = south;
    struct Case {
        const char* name;
        Frame before;
        Frame after;
        bool rebind;  // new bindings, else the same controller selected again
        std::vector<DravAction> held_not_pressed;
        std::vector<DravAction> pressed;
    };
    // Key 83 drives both UiDown and MoveReverse, so both must come back held without a press. In
    // the third case 68 goes down only after the reset, so StrafeRight has to be pressed in the
    // same frame in which UiDown is merely held.
    const Case cases[] = {
        {"a key, older host",
         Frame{true, {83}, {}},
         Frame{true, {83}, {}},
         true,
         {DravAction::UiDown, DravAction::MoveReverse},
         {}},
        {"a key, host with edges",
         Frame{true, {83}, {}, std::vector<drav_host_api::InputEdge>{}},
         Frame{true, {83}, {}, std::vector<drav_host_api::InputEdge>{}},
         true,
         {DravAction::UiDown, DravAction::MoveReverse},
         {}},
        {"a key held, another newly down",
         Frame{true, {83}, {}},
         Frame{true, {83, 68}, {}},
         true,
         {DravAction::UiDown},
         {DravAction::StrafeRight}},
        {"a pad button through a controller selection",
         pad_frame(held_pad),
         pad_frame(held_pad),
         false,
         {DravAction::UiActivate},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostInput host;
        InputRuntime runtime;
        // The pads are listed one frame ahead of the keys, so the keys in the before frame go down
        // with the controller already known.
        host.feed(runtime, Frame{true, {}, c.before.pads});
        host.feed(runtime, c.before);
        if (c.rebind) {
            // These are the default bindings again. The reset comes from the call itself and
            // doesn't depend on the bindings being different.
            runtime.replace_bindings(InputBindingProfile{}, std::nullopt);
        } else {
            runtime.select_controller("pad-0");
        }
        // The reset empties the visible snapshot at once. What was held is remembered apart from
        // it and is used by the next update.
        EXPECT_EQ(runtime.snapshot(), drav_player_input::ActionSnapshot{});
        host.feed(runtime, c.after);
        for (const auto action : c.held_not_pressed) {
            EXPECT_TRUE(runtime.snapshot()[action].held) << action;
            EXPECT_FALSE(runtime.snapshot()[action].pressed) << action;
        }
        for (const auto action : c.pressed)
            EXPECT_TRUE(runtime.snapshot()[action].pressed) << action;
        // Only the first frame after the reset reads the keys before it.
        host.feed(
            runtime,
            Frame{true, {}, c.after.pads.empty() ? std::vector<Pad>{} : std::vector<Pad>{Pad{}}});
        // After a frame with everything let go, the same input is a real press again. In the case
        // with edges the edge list is empty here, so the press is told from the change in the held
        // state.
        host.feed(runtime, c.after);
        for (const auto action : c.held_not_pressed)
            EXPECT_TRUE(runtime.snapshot()[action].pressed) << action;
    }
}

}  // namespace

}  // namespace runtime_test

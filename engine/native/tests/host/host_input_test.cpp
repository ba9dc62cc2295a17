// Desktop input through synthetic callbacks: a fake window size source and a fake joystick
// source stand in for GLFW, so no display is needed.

#include "drav_native/host/desktop_input.h"
#include "drav_native/runtime/product_application_host.h"
#include "host_test_support.h"

#include <GLFW/glfw3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace host_input_test {

namespace {

using namespace drav_native;
using drav_entry_abi::RawInputSnapshotV1;
using testing::HasSubstr;

// A window of 100 x 50 points whose framebuffer has `scale` pixels per point.
struct FakeWindow {
    // These values are static because a WindowInputSource is filled with plain functions that get
    // no object of their own, so a test steers the fake window by writing to them. They last for
    // the whole process: SetUp puts back scale and focused, and a test that needs a cursor
    // position from the window sets cursor_x and cursor_y itself.
    static inline int scale = 1;
    static inline int focused = 1;
    static inline double cursor_x = 0;
    static inline double cursor_y = 0;
    static void window_size(GLFWwindow*, int* w, int* h) {
        *w = 100;
        *h = 50;
    }
    // The window stays 100 x 50 points while this size follows scale, so scale 2 gives 200 x 100
    // pixels and the ratio of the two sizes is what turns points into pixels.
    static void framebuffer_size(GLFWwindow*, int* w, int* h) {
        *w = 100 * scale;
        *h = 50 * scale;
    }
    static void cursor(GLFWwindow*, double* x, double* y) {
        *x = cursor_x;
        *y = cursor_y;
    }
    // This is the focus as the window reports it when asked, separate from what
    // window_focus_callback has announced. Setting focused to 0 without a callback makes the two
    // disagree, which the reconcile test relies on.
    static int is_focused(GLFWwindow*) { return focused; }
};
constexpr WindowInputSource kFakeWindowSource{&FakeWindow::window_size,
                                              &FakeWindow::framebuffer_size, &FakeWindow::cursor,
                                              &FakeWindow::is_focused};

// Slot 0: a gamepad with a 120-byte name; slot 3: a plain joystick without a mapping.
struct FakeJoysticks {
    // The controller test expects the pad to be called "Controller 1" rather than by this name, so
    // the length matters and the letters do not.
    static inline std::string long_name = std::string(120, 'n');
    // The gap between slots 0 and 3 lets the controller test tell the index in the snapshot from
    // the joystick slot: slot 3 has to appear as controllers[1].
    static int present(int j) { return j == 0 || j == 3 ? GLFW_TRUE : GLFW_FALSE; }
    static int is_gamepad(int j) { return j == 0 ? GLFW_TRUE : GLFW_FALSE; }
    static const char* joystick_name(int j) { return j == 3 ? "Stick" : "raw"; }
    static const char* gamepad_name(int j) { return j == 0 ? long_name.c_str() : nullptr; }
    static const char* guid(int j) { return j == 0 ? "030000005e0400008e02000014010000" : ""; }
    // The result tells whether a state was written; for slots other than 0 the output stays
    // untouched. Clearing the state first makes the unnamed buttons released and the unnamed axes
    // zero, so a test can compare the whole button mask.
    static int state(int j, GamepadState* out) {
        if (j != 0) return 0;
        *out = GamepadState{};
        out->buttons[0] = GLFW_PRESS;
        // Button 14 and axis 5 are the last ones of a GLFW gamepad, so together with button 0 both
        // ends of the button range are covered.
        out->buttons[14] = GLFW_PRESS;
        out->axes[5] = 0.75F;
        return 1;
    }
};
constexpr JoystickSource kFakeJoysticks{&FakeJoysticks::present,       &FakeJoysticks::is_gamepad,
                                        &FakeJoysticks::joystick_name, &FakeJoysticks::gamepad_name,
                                        &FakeJoysticks::guid,          &FakeJoysticks::state};

// No window exists at this address, and the fake source ignores the pointer it gets. It has to be
// non-null because a capture with a null window returns 0.
GLFWwindow* const kWindow = reinterpret_cast<GLFWwindow*>(std::uintptr_t{0x1000});

// Gives each test the fake sources, freshly reset input state, a focused window and its own host
// record. A test feeds the callbacks directly, then calls capture() to move the collected input
// into the host record and read it back.
class DesktopInput : public testing::Test {
  protected:
    void SetUp() override {
        FakeWindow::scale = 1;
        FakeWindow::focused = 1;
        set_window_input_source(&kFakeWindowSource);
        set_joystick_source(&kFakeJoysticks);
        // The reset comes before the focus callback, since the state it clears includes the focus
        // that the next line sets.
        reset_desktop_input_state();
        // Without focus a capture carries no keys, text or pointer, so the tests start focused.
        // The callback's diagnostic line is swallowed here to keep it out of the output a test
        // compares.
        quiet([] { window_focus_callback(kWindow, 1); });
    }
    void TearDown() override {
        // The sources and the input state are held outside the fixture object and would otherwise
        // carry over into the next test of the same process.
        set_window_input_source(nullptr);
        set_joystick_source(nullptr);
        reset_desktop_input_state();
    }
    // Runs f with standard output captured and returns what was printed. gtest allows one capture
    // of standard output at a time, so f must not call quiet() or capture() itself.
    template <class F>
    static std::string quiet(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    // Takes one frame's input: the first call moves the pending input into the host record, the
    // second copies the record out. Their results differ in sense, 1 being success for the capture
    // and 0 for the read. The optional argument receives the diagnostic lines of the capture.
    RawInputSnapshotV1 capture(std::string* printed = nullptr) {
        std::string out = quiet([&] {
            EXPECT_EQ(dravProductApplicationHostCaptureDesktopInputV1(host.get(), kWindow), 1);
        });
        if (printed != nullptr) *printed = out;
        RawInputSnapshotV1 read{};
        // The reader goes by the version and size the caller fills in; a record with both left at
        // zero is refused with 2.
        read.version = 1;
        read.size = sizeof read;
        EXPECT_EQ(dravProductApplicationHostReadInputV1(host.get(), &read), 0);
        return read;
    }
    // The keys are packed 64 to a word. GLFW_KEY_W is 87, so it is found in word 87 / 64 = 1 at
    // bit 87 % 64 = 23.
    static bool held(const RawInputSnapshotV1& s, int key) {
        return (s.held_keys[key / 64] >> (key % 64) & 1U) != 0;
    }
    drav_native_test::HostRecord host;
};

// Covers a key that is still down when the window loses focus: its release would go to another
// window, so the loss itself has to release it. A held key is reported as 1 and a released one as
// -1.
TEST_F(DesktopInput, LosingFocusReleasesHeldKeysUntilPressedAgain) {
    key_callback(kWindow, GLFW_KEY_W, 0, GLFW_PRESS, 0);
    EXPECT_EQ(isKeyPressed(GLFW_KEY_W), 1);
    const std::string lost = quiet([] { window_focus_callback(kWindow, 0); });
    EXPECT_EQ(lost, "[input-diagnostic] event=window-focus value=unfocused\n");
    EXPECT_EQ(isKeyPressed(GLFW_KEY_W), -1);
    // The press at the start was never consumed as an edge, and losing focus discards that pending
    // edge together with the held state.
    EXPECT_EQ(consumeKeyPressEdge(GLFW_KEY_W), 0);
    quiet([] { window_focus_callback(kWindow, 1); });
    // Getting focus back does not restore the key; it takes a new press, which follows below.
    EXPECT_EQ(isKeyPressed(GLFW_KEY_W), -1);
    EXPECT_FALSE(held(capture(), GLFW_KEY_W));
    key_callback(kWindow, GLFW_KEY_W, 0, GLFW_PRESS, 0);
    // A repeat leaves the key held and does not count as a release.
    key_callback(kWindow, GLFW_KEY_W, 0, GLFW_REPEAT, 0);
    EXPECT_TRUE(held(capture(), GLFW_KEY_W));
    key_callback(kWindow, GLFW_KEY_W, 0, GLFW_RELEASE, 0);
    EXPECT_FALSE(held(capture(), GLFW_KEY_W));
}

TEST_F(DesktopInput, KeyEdgesAndTheScreenshotKey) {
    key_callback(kWindow, GLFW_KEY_UNKNOWN, 0, GLFW_PRESS, 0);  // ignored
    // Codes outside the key table, below and above, read as not pressed. The value -1 is also
    // GLFW_KEY_UNKNOWN, which the callback above was given.
    EXPECT_EQ(isKeyPressed(-1), -1);
    EXPECT_EQ(isKeyPressed(1024), -1);
    // Press and release both arrive before anyone asks. The edge is latched until it is consumed,
    // so a short tap between two frames is not lost, and the second query finds nothing.
    key_callback(kWindow, kPanelKey, 0, GLFW_PRESS, 0);
    key_callback(kWindow, kPanelKey, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(consumeKeyPressEdge(kPanelKey), 1);
    EXPECT_EQ(consumeKeyPressEdge(kPanelKey), 0);
    key_callback(kWindow, kScreenshotKey, 0, GLFW_PRESS, 0);
    EXPECT_EQ(isScreenshotKeyPressed(), 1);
    key_callback(kWindow, kScreenshotKey, 0, GLFW_RELEASE, 0);
    // The screenshot query answers 0 for a released key, unlike isKeyPressed with its -1. The
    // release does not take back the edge, which is still there to be consumed once.
    EXPECT_EQ(isScreenshotKeyPressed(), 0);
    EXPECT_EQ(consumeScreenshotKeyPressEdge(), 1);
    EXPECT_EQ(consumeScreenshotKeyPressEdge(), 0);
}

TEST_F(DesktopInput, TwoHundredCharactersKeepTheNewest127AndCapturesTake32) {
    // Consecutive code points make both the order and the place of a loss visible: with 200 sent
    // and 127 kept, the first 73 are gone and reading starts at 0x1000 + 74.
    for (std::uint32_t c = 1; c <= 200; ++c)
        char_callback(kWindow, 0x1000 + c);
    std::uint32_t expected = 0x1000 + 74;  // 200 - 127 + 1
    std::uint32_t total = 0;
    for (int frame = 0; frame < 4; ++frame) {
        const RawInputSnapshotV1 s = capture();
        // Three full captures take 96 of the 127 characters and leave 31 for the fourth. What does
        // not fit into one snapshot waits for the next one.
        EXPECT_EQ(s.text_count, frame < 3 ? 32U : 31U);
        for (std::uint32_t i = 0; i < s.text_count; ++i)
            EXPECT_EQ(s.text_codepoints[i], expected++);
        total += s.text_count;
    }
    EXPECT_EQ(total, 127U);
    EXPECT_EQ(capture().text_count, 0U);
}

TEST_F(DesktopInput, AClickBetweenFramesGivesBothEdgesAndOnePressReleaseLine) {
    // No cursor callback runs in this test, so the x=10 y=20 in the printed line comes from the
    // window source at the time of the button event.
    FakeWindow::cursor_x = 10;
    FakeWindow::cursor_y = 20;
    mouse_button_callback(kWindow, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    mouse_button_callback(kWindow, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);  // ignored
    mouse_button_callback(kWindow, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    std::string printed;
    RawInputSnapshotV1 s = capture(&printed);
    // The button is up again by the time of the capture, so held is 0 while both edges are set. A
    // product that looked at held alone would miss the click.
    EXPECT_EQ(s.primary_held, 0U);
    EXPECT_EQ(s.primary_pressed, 1U);
    EXPECT_EQ(s.primary_released, 1U);
    EXPECT_EQ(s.pointer_position_valid, 1U);
    EXPECT_EQ(printed,
              "[input-diagnostic] event=pointer-edge phase=press-release x=10 y=20 "
              "surface=100x50\n");
    // The edges were handed over by the previous capture, so this one has none and prints no line.
    s = capture(&printed);
    EXPECT_EQ(s.primary_pressed, 0U);
    EXPECT_EQ(s.primary_released, 0U);
    EXPECT_EQ(printed, "");
    mouse_button_callback(kWindow, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    s = capture(&printed);
    EXPECT_EQ(s.primary_held, 1U);
    // The trailing space matters: without it the text would also match "phase=press-release".
    EXPECT_THAT(printed, HasSubstr("phase=press "));
}

TEST_F(DesktopInput, ADoubleScaleFramebufferMapsCursorPositionsToPixels) {
    FakeWindow::scale = 2;
    // With two pixels per point, 10.7 becomes 21.4 and is reported as 21, and 5.2 becomes 10.4 and
    // is reported as 10. Dropping the fraction before scaling would give 20 for x.
    cursor_position_callback(kWindow, 10.7, 5.2);
    RawInputSnapshotV1 s = capture();
    EXPECT_EQ(s.pointer_x, 21);
    EXPECT_EQ(s.pointer_y, 10);
    EXPECT_EQ(s.surface_width, 200U);
    EXPECT_EQ(s.surface_height, 100U);
    scroll_callback(kWindow, 0.5, -1.0);
    scroll_callback(kWindow, 0.25, -1.0);
    // Both scroll events fall into one capture and add up: 0.5 + 0.25 = 0.75 and -1 - 1 = -2.
    s = capture();
    EXPECT_FLOAT_EQ(s.scroll_x, 0.75F);
    EXPECT_FLOAT_EQ(s.scroll_y, -2.0F);
    EXPECT_FLOAT_EQ(capture().scroll_y, 0.0F);  // scroll accumulates until consumed
}

TEST_F(DesktopInput, ControllersFromTheJoystickSource) {
    const RawInputSnapshotV1 s = capture();
    // The checks below index both controllers, so a wrong count has to stop the test here.
    ASSERT_EQ(s.controller_count, 2U);
    const auto& pad = s.controllers[0];
    EXPECT_EQ(pad.joystick_slot, 0U);
    EXPECT_EQ(pad.standard_mapping, 1U);
    // The fallback name counts from one, so slot 0 becomes "Controller 1". Names and GUIDs are
    // read with their stored lengths and not up to a terminator.
    EXPECT_EQ(std::string(pad.name, pad.name_length), "Controller 1");
    EXPECT_EQ(std::string(pad.guid, pad.guid_length), "030000005e0400008e02000014010000");
    EXPECT_EQ(pad.gamepad_state_present, 1U);
    EXPECT_EQ(pad.buttons, (1U << 0) | (1U << 14));
    EXPECT_FLOAT_EQ(pad.axes[5], 0.75F);
    const auto& stick = s.controllers[1];
    EXPECT_EQ(stick.joystick_slot, 3U);
    EXPECT_EQ(stick.standard_mapping, 0U);
    EXPECT_EQ(stick.gamepad_state_present, 0U);
    EXPECT_EQ(std::string(stick.name, stick.name_length), "Stick");
    // The identifier is built from the joystick slot, 3, and not from the index 1 in the snapshot.
    EXPECT_EQ(std::string(stick.guid, stick.guid_length), "joystick-3");
    // Axis 6, button 15 and slot 16 are each one past the last valid index in GLFW and have to
    // give zero instead of reading beyond the arrays.
    EXPECT_EQ(gamepadAxisValue(0, 6), 0.0F);
    EXPECT_EQ(gamepadButtonPressed(0, 15), 0);
    EXPECT_EQ(joystickPresent(16), 0);
}

TEST_F(DesktopInput, AnUnfocusedCaptureCarriesOnlyTheSurfaceAndFocus) {
    key_callback(kWindow, GLFW_KEY_A, 0, GLFW_PRESS, 0);
    char_callback(kWindow, 'x');
    // No focus callback is sent. Only the answer of the window source changes, and the reconcile
    // call has to notice the difference and announce it.
    FakeWindow::focused = 0;
    const std::string line = quiet([] { reconcileWindowInputFocus(kWindow); });
    EXPECT_EQ(line,
              "[input-diagnostic] event=window-focus-reconciled value=unfocused glfw=unfocused "
              "platform=unfocused\n");
    cursor_position_callback(kWindow, 3, 4);
    const RawInputSnapshotV1 s = capture();
    RawInputSnapshotV1 expected{};
    expected.version = 1;
    expected.size = sizeof expected;
    expected.surface_width = 100;
    expected.surface_height = 50;
    // Comparing all bytes also covers what is not named above: the held key, the typed character
    // and the two joysticks that are present must all be missing, and focused must be 0.
    EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0);
    // The pointer sample was not consumed.
    PointerInputSample pointer{};
    // The position set after the focus was lost is still waiting here, so an unfocused capture
    // passes over the pointer sample without using it up.
    consumePointerInputSample(&pointer);
    EXPECT_EQ(pointer.position_valid, 1U);
    EXPECT_EQ(pointer.x, 3);
}

// The ordered edges since the previous capture, read as a product of the edges reads them:
// "k+87" a key press, "k-87" its release, "k*87" a repeat, "m+1" a mouse button, "g+14" a gamepad
// button of slot 0 (its changes between captures).
TEST_F(DesktopInput, EachCaptureHandsOverTheOrderedEdgesSinceThePrevious) {
    // Captures once and renders the edges as text, with a trailing space after each one. The
    // dropped count is added only when it is not zero, so a plain comparison also proves that
    // nothing was lost.
    const auto edges_of_capture = [&] {
        quiet([&] {
            EXPECT_EQ(dravProductApplicationHostCaptureDesktopInputV1(host.get(), kWindow), 1);
        });
        drav_entry_abi::RawInputSnapshotV2 read{};
        // Version and size describe the larger record although the pointer passed is to its V1
        // part; that is how the reader knows there is room for the edges.
        read.held.version = drav_entry_abi::kInputSnapshotWithEdgesVersion;
        read.held.size = sizeof read;
        EXPECT_EQ(dravProductApplicationHostReadInputV1(host.get(), &read.held), 0);
        EXPECT_EQ(read.held.version, drav_entry_abi::kInputSnapshotWithEdgesVersion);
        EXPECT_EQ(read.held.size, sizeof read);
        std::string out;
        for (std::uint32_t i = 0; i < read.edges.count; ++i) {
            const auto& e = read.edges.edges[i];
            out += e.device == 0 ? "k" : e.device == 1 ? "m" : "g";
            out += e.kind == 0 ? "+" : e.kind == 1 ? "-" : "*";
            out += std::to_string(e.code) + " ";
        }
        if (read.edges.dropped != 0) out += "dropped=" + std::to_string(read.edges.dropped);
        return out;
    };
    // The fake pad holds buttons 0 and 14 from the first capture on.
    EXPECT_EQ(edges_of_capture(), "g+0 g+14 ");
    // The rows run in order on the same input state: the DOWN key pressed in the row with repeats
    // is released in the mouse row. Null edges mark the overflow row, where only the end of the
    // text is compared.
    struct Step {
        const char* name;
        void (*events)();
        const char* edges;
        bool down_held;
    };
    const Step steps[] = {
        {"nothing happened", [] {}, "", false},
        {"a tap between two captures",
         [] {
             key_callback(kWindow, GLFW_KEY_DOWN, 0, GLFW_PRESS, 0);
             key_callback(kWindow, GLFW_KEY_DOWN, 0, GLFW_RELEASE, 0);
         },
         "k+264 k-264 ", false},
        {"held with repeats for text",
         [] {
             key_callback(kWindow, GLFW_KEY_DOWN, 0, GLFW_PRESS, 0);
             key_callback(kWindow, GLFW_KEY_DOWN, 0, GLFW_REPEAT, 0);
             key_callback(kWindow, GLFW_KEY_DOWN, 0, GLFW_REPEAT, 0);
         },
         "k+264 k*264 k*264 ", true},
        {"mouse buttons in order, keys between them",
         [] {
             mouse_button_callback(kWindow, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
             key_callback(kWindow, GLFW_KEY_DOWN, 0, GLFW_RELEASE, 0);
             mouse_button_callback(kWindow, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
             mouse_button_callback(kWindow, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
         },
         "m+1 k-264 m-1 m+0 ", false},
        {"keys outside the window layer's codes are no edge",
         [] { key_callback(kWindow, GLFW_KEY_UNKNOWN, 0, GLFW_PRESS, 0); }, "", false},
        {"edges past the record's room are counted",
         [] {
             for (int i = 0; i < 70; ++i) {
                 key_callback(kWindow, GLFW_KEY_A, 0, GLFW_PRESS, 0);
                 key_callback(kWindow, GLFW_KEY_A, 0, GLFW_RELEASE, 0);
             }
         },
         nullptr, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.events();
        const std::string edges = edges_of_capture();
        if (step.edges != nullptr) {
            EXPECT_EQ(edges, step.edges);
        } else {
            // Seventy taps make 140 edges, and 12 dropped leaves room for 128. That is an even
            // number, so the last edge kept is a release of key 65, GLFW_KEY_A.
            EXPECT_THAT(edges, testing::EndsWith("k-65 dropped=12"));
        }
        // Reading does not use up the host's record: the same capture is read a second time here,
        // now as the smaller V1 record.
        RawInputSnapshotV1 held{};
        held.version = 1;
        held.size = sizeof held;
        ASSERT_EQ(dravProductApplicationHostReadInputV1(host.get(), &held), 0);
        // The class name is needed because the local record called held hides the helper.
        EXPECT_EQ(DesktopInput::held(held, GLFW_KEY_DOWN), step.down_held);
    }
    // Losing focus forgets the edges not yet handed over.
    key_callback(kWindow, GLFW_KEY_B, 0, GLFW_PRESS, 0);
    // The press of B is gone after this. The gamepad's previous state is forgotten too, so its two
    // held buttons are reported as pressed once more.
    quiet([] { window_focus_callback(kWindow, 0); });
    quiet([] { window_focus_callback(kWindow, 1); });
    EXPECT_EQ(edges_of_capture(), "g+0 g+14 ");
}

TEST_F(DesktopInput, MalformedSnapshotsSetTheHostStatus) {
    RawInputSnapshotV1 record{};
    record.version = 1;
    record.size = sizeof record;
    // The untouched record has to be accepted first; otherwise the refusals below would prove
    // nothing about the field each row changes.
    EXPECT_EQ(dravProductApplicationHostSetInputSnapshotV1(host.get(), &record), 1);
    struct Row {
        const char* name;
        void (*spoil)(RawInputSnapshotV1&);
    };
    const Row rows[] = {
        {"header", [](RawInputSnapshotV1& r) { r.size = 3567; }},
        {"focused 2", [](RawInputSnapshotV1& r) { r.focused = 2; }},
        {"17 controllers", [](RawInputSnapshotV1& r) { r.controller_count = 17; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawInputSnapshotV1 bad = record;
        row.spoil(bad);
        // Cleared for each row, so the status 1 must come from this call and not from the row
        // before.
        host->last_status = 0;
        EXPECT_EQ(dravProductApplicationHostSetInputSnapshotV1(host.get(), &bad), 0);
        EXPECT_EQ(host->last_status, 1U);
    }
    EXPECT_EQ(dravProductApplicationHostSetInputSnapshotV1(host.get(), nullptr), 0);
    EXPECT_EQ(dravProductApplicationHostSetInputSnapshotV1(nullptr, &record), 0);
    EXPECT_EQ(dravProductApplicationHostCaptureDesktopInputV1(host.get(), nullptr), 0);
    RawInputSnapshotV1 read{};
    // This record has version and size zero, which is refused with the same result 2 as a missing
    // host.
    EXPECT_EQ(dravProductApplicationHostReadInputV1(host.get(), &read), 2);
    EXPECT_EQ(dravProductApplicationHostReadInputV1(nullptr, &record), 2);
}

TEST(PlatformActivity, NeverActiveOnThisHost) {
    drav_native_test::ScopedEnv candidate("TESSERAN_CANDIDATE", "true");
    EXPECT_EQ(platformActivityCandidateRequested(), 1);
    for (const char* off : {"", "0", "false", "FALSE"}) {
        drav_native_test::ScopedEnv value("TESSERAN_CANDIDATE", off);
        EXPECT_EQ(platformActivityCandidateRequested(), 0) << off;
    }
    PlatformActivity activity{};
    // A non-null token is put in beforehand, so the activity must be reported as inactive even
    // when the record did not start out empty.
    activity.token = &activity;
    platformActivityBeginRealtime(&activity, 1);
    EXPECT_EQ(platformActivityIsActive(&activity), 0);
    testing::internal::CaptureStdout();
    // Ending an activity that never became active has to stay silent.
    platformActivityEnd(&activity);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

}  // namespace host_input_test

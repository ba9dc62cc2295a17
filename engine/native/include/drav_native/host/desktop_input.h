#pragma once
// Desktop input: the window callbacks record keys, text, focus, pointer and scroll into one
// process-wide state during event polling, with the ordered edges of keys and mouse buttons;
// once per frame the frame loop reconciles focus and captures the state, the edges and the
// gamepads (whose button changes become edges) into the input snapshot the product reads. Main
// thread only, no locks: GLFW calls the callbacks on the thread that polls.

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>

struct GLFWwindow;

namespace drav_native {

struct ProductApplicationHost;

inline constexpr int kKeyCapacity = 1024;
inline constexpr int kScreenshotKey = 301;  // F12
inline constexpr int kPanelKey = 296;       // F7
inline constexpr std::uint32_t kTextRingCapacity = 128;

struct PointerInputSample {
    std::uint32_t position_valid;
    std::int32_t x;
    std::int32_t y;
    std::uint32_t primary_held;
    std::uint32_t pressed_edge;
    std::uint32_t released_edge;
    double scroll_x;
    double scroll_y;
};

// Where the pointer callbacks and the capture read the window: GLFW by default.
struct WindowInputSource {
    void (*window_size)(GLFWwindow* window, int* width, int* height);
    void (*framebuffer_size)(GLFWwindow* window, int* width, int* height);
    void (*cursor_position)(GLFWwindow* window, double* x, double* y);
    int (*focused)(GLFWwindow* window);  // the GLFW_FOCUSED attribute
};

// GLFW's standard gamepad state, 15 buttons and 6 axes.
struct GamepadState {
    unsigned char buttons[15];
    float axes[6];
};

// The six joystick calls of the gamepad helpers: GLFW by default.
struct JoystickSource {
    int (*present)(int joystick);
    int (*is_gamepad)(int joystick);
    const char* (*joystick_name)(int joystick);
    const char* (*gamepad_name)(int joystick);
    const char* (*guid)(int joystick);
    int (*gamepad_state)(int joystick, GamepadState* state);
};

// Null restores GLFW. The sources must outlive their use.
void set_window_input_source(const WindowInputSource* source);
void set_joystick_source(const JoystickSource* source);
// Clears the whole input state (keys, text, focus, pointer, gamepad cache).
void reset_desktop_input_state();

// Window callbacks.
void key_callback(GLFWwindow* window, int key, int scancode, int action, int modifiers);
void char_callback(GLFWwindow* window, unsigned int codepoint);
void window_focus_callback(GLFWwindow* window, int focused);
void cursor_position_callback(GLFWwindow* window, double x, double y);
void mouse_button_callback(GLFWwindow* window, int button, int action, int modifiers);
void scroll_callback(GLFWwindow* window, double x_offset, double y_offset);
// Installs them in the order of the application context: key, character, focus (primed with the
// window's focused attribute), cursor position, mouse button, scroll.
void install_desktop_input_callbacks(GLFWwindow* window);

// Helpers of the frame loop.
int isKeyPressed(int key);  // 1 held; -1 otherwise, and for codes outside 0 to 1023
int consumeKeyPressEdge(int key);
int isScreenshotKeyPressed();
int consumeScreenshotKeyPressEdge();
std::uint32_t consumeTextInputCodepoint();
int windowHasFocus();
int reconcileWindowInputFocus(GLFWwindow* window);
void consumePointerInputSample(PointerInputSample* out);

// Gamepad helpers over the joystick source; slots 0 to 15.
int joystickPresent(int joystick);
int joystickIsGamepad(int joystick);
const char* joystickName(int joystick);
const char* joystickGuid(int joystick);
int gamepadSampleState(int joystick);
float gamepadAxisValue(int joystick, int axis);
int gamepadButtonPressed(int joystick, int button);
const float* getJoyAxes(int joystick, int* count);
const unsigned char* getJoyButtons(int joystick, int* count);

// Process activity of harness runs: never active on this host.
struct PlatformActivity {
    void* token;
    void* handle;
    std::uint32_t thread_priority;
    std::uint32_t reserved[3];
};
int platformActivityCandidateRequested();
PlatformActivity* platformActivityBeginRealtime(PlatformActivity* out, int realtime_requested);
int platformActivityIsActive(const PlatformActivity* activity);
int platformActivityThreadQosActive(const PlatformActivity* activity);
void platformActivityEnd(PlatformActivity* activity);
std::uint64_t platformActivityRealtimeOptions();

}  // namespace drav_native

extern "C" {
// 1 stored, 0 not stored.
std::int32_t dravProductApplicationHostCaptureDesktopInputV1(
    drav_native::ProductApplicationHost* host, GLFWwindow* window);
// 1 stored; 0 refused (a malformed record sets the host's status to 1). The held state only: the
// frame's edges are cleared.
std::int32_t dravProductApplicationHostSetInputSnapshotV1(
    drav_native::ProductApplicationHost* host, const drav_entry_abi::RawInputSnapshotV1* record);
// The same with the frame's edges (header {2, 4088}; at most 128 edges).
std::int32_t dravProductApplicationHostSetInputSnapshotV2(
    drav_native::ProductApplicationHost* host, const drav_entry_abi::RawInputSnapshotV2* record);
// The input group's read: 0 copied, 2 refused. A record with the header {1, 3568} gets the held
// state, one with {2, 4088} (a RawInputSnapshotV2) the held state and the edges.
std::int32_t dravProductApplicationHostReadInputV1(void* host,
                                                   drav_entry_abi::RawInputSnapshotV1* record);
}

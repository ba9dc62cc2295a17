/*
 * Gathers keyboard, text, mouse, focus and gamepad input for one window and hands it to the
 * product host as a snapshot record. GLFW callbacks write into one file-level InputState, and the
 * capture function turns that state into a record, polls the controllers, and passes the record
 * through the V2 and V1 setters into the host, from which the read function copies it out. Held
 * state lasts between captures, while edges, scroll and text are used up by whoever reads them.
 * The callbacks must be installed before events can arrive. The shared state has no locking, so
 * callbacks, captures and the query functions have to run on the same thread.
 */
#include "drav_native/host/desktop_input.h"

#include "../launch/settings.h"
#include "drav_core/numeric.h"
#include "drav_native/runtime/product_application_host.h"
#include "window.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace drav_native {

namespace {

using drav_entry_abi::RawInputSnapshotV1;

// Breaks the build if the read function's signature drifts from the function pointer type the
// entry ABI declares for it.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadInputV1),
                             drav_entry_abi::HostReadInputFnV1>);
// glfw_gamepad_state copies the GLFW struct byte for byte, so size and axes offset must agree or
// the axes would be read from the wrong place.
static_assert(sizeof(GamepadState) == sizeof(GLFWgamepadstate));
static_assert(offsetof(GamepadState, axes) == offsetof(GLFWgamepadstate, axes));

// The highest slot index, not a count: slots run from 0 to 15, so arrays use kMaxJoystick + 1 and
// loops use <=.
constexpr int kMaxJoystick = 15;
constexpr int kCapturedKeys = 349;  // GLFW_KEY_LAST + 1
constexpr int kMouseButtons = 8;
// Capacities passed to copy_text for the controller's name and GUID fields; they must not exceed
// the sizes of those fields.
constexpr std::uint32_t kNameBytes = 96;
constexpr std::uint32_t kGuidBytes = 64;

using drav_entry_abi::RawInputEdgesV1;

// What the callbacks have gathered so far. Levels such as keys and window_focused persist, while
// the press edges stay latched until consumed, so a key tapped and released between two reads is
// still noticed.
struct InputState {
    // The edges since the last capture, in order; those past the record's room are counted.
    RawInputEdgesV1 edges;
    // Each slot's gamepad buttons at the last capture, whose changes are its edges.
    std::uint16_t gamepad_buttons[kMaxJoystick + 1];
    std::uint8_t keys[kKeyCapacity];
    std::uint8_t key_press_edges[kKeyCapacity];
    int screenshot_key_pressed;
    int screenshot_key_press_edge;
    std::uint32_t text[kTextRingCapacity];
    // Ring indices into text: equal means empty, so one slot stays unused to tell a full ring from
    // an empty one.
    std::uint32_t text_read;
    std::uint32_t text_write;
    int window_focused;
    PointerInputSample pointer;
};

// The last polled state of a single slot. Asking for another slot replaces it, and a failed poll
// leaves valid false so the next query polls again.
struct GamepadCache {
    int joystick;
    bool valid;
    GamepadState state;
};

InputState input;
GamepadCache gamepad{-1, false, {}};

void glfw_window_size(GLFWwindow* window, int* width, int* height) {
    cached_window_size(window, width, height);
}
void glfw_framebuffer_size(GLFWwindow* window, int* width, int* height) {
    cached_framebuffer_size(window, width, height);
}
void glfw_cursor_position(GLFWwindow* window, double* x, double* y) {
    glfwGetCursorPos(window, x, y);
}
int glfw_focused(GLFWwindow* window) {
    return glfwGetWindowAttrib(window, GLFW_FOCUSED);
}
constexpr WindowInputSource kGlfwWindowSource{&glfw_window_size, &glfw_framebuffer_size,
                                              &glfw_cursor_position, &glfw_focused};

// Answers exactly 1 or 0, since gamepadSampleState compares the result with 1, and leaves the
// caller's state untouched on failure.
int glfw_gamepad_state(int joystick, GamepadState* state) {
    GLFWgamepadstate glfw_state{};
    if (glfwGetGamepadState(joystick, &glfw_state) != GLFW_TRUE) return 0;
    std::memcpy(state, &glfw_state, sizeof glfw_state);
    return 1;
}
constexpr JoystickSource kGlfwJoystickSource{&glfwJoystickPresent, &glfwJoystickIsGamepad,
                                             &glfwGetJoystickName, &glfwGetGamepadName,
                                             &glfwGetJoystickGUID, &glfw_gamepad_state};

// These two are never null: the setters put the GLFW source back when given null, so callers use
// them without a check.
const WindowInputSource* window_source = &kGlfwWindowSource;
const JoystickSource* joystick_source = &kGlfwJoystickSource;

bool joystick_in_range(int joystick) {
    return joystick >= 0 && joystick <= kMaxJoystick;
}

bool key_in_range(int key) {
    return key >= 0 && key < kKeyCapacity;
}

// Keeps the oldest edges when the record is full and counts the newer ones instead. The count
// stops at UINT32_MAX, because wrapping to 0 would read as nothing lost.
void record_edge(std::uint8_t device, std::uint8_t kind, std::uint16_t code) {
    RawInputEdgesV1& edges = input.edges;
    if (edges.count < drav_entry_abi::kMaxInputEdges) {
        edges.edges[edges.count++] = {device, kind, code};
    } else if (edges.dropped != UINT32_MAX) {
        ++edges.dropped;
    }
}

// What losing focus forgets: held keys and edges, pending text, the pointer's buttons and scroll.
void clear_on_focus_loss() {
    // A release that happens while another window has focus may not be reported here, so held
    // state kept across the loss could stick. Edges are dropped too, so none from before the loss
    // is delivered later.
    input.edges = RawInputEdgesV1{};
    // With the baseline at zero, a gamepad button still down at the first capture after focus
    // returns is reported as a new press.
    std::memset(input.gamepad_buttons, 0, sizeof input.gamepad_buttons);
    std::memset(input.keys, 0, sizeof input.keys);
    std::memset(input.key_press_edges, 0, sizeof input.key_press_edges);
    input.screenshot_key_pressed = 0;
    input.screenshot_key_press_edge = 0;
    // Empties the ring by moving the reader up to the writer; the old code points stay in the
    // array but can no longer be reached.
    input.text_read = input.text_write;
    input.pointer.primary_held = 0;
    input.pointer.pressed_edge = 0;
    input.pointer.released_edge = 0;
    input.pointer.scroll_x = 0.0;
    input.pointer.scroll_y = 0.0;
}

// Converts window coordinates to framebuffer pixels, which differ on scaled displays: with an
// 800-wide window and a 1600-wide framebuffer, x = 100.5 becomes 201. Each axis is scaled on its
// own.
void record_pointer_position(GLFWwindow* window, double x, double y) {
    int window_width = 0;
    int window_height = 0;
    int framebuffer_width = 0;
    int framebuffer_height = 0;
    window_source->window_size(window, &window_width, &window_height);
    window_source->framebuffer_size(window, &framebuffer_width, &framebuffer_height);
    // A zero window size would divide by zero, so the coordinate is then left unscaled.
    if (window_width > 0) x *= static_cast<double>(framebuffer_width) / window_width;
    if (window_height > 0) y *= static_cast<double>(framebuffer_height) / window_height;
    input.pointer.position_valid = 1;
    // Saturating, because converting a double outside the int range directly is undefined
    // behaviour.
    input.pointer.x = drav_core::numeric::f64_to_i32_saturating(x);
    input.pointer.y = drav_core::numeric::f64_to_i32_saturating(y);
}

void current_pointer_position(GLFWwindow* window) {
    double x = 0.0;
    double y = 0.0;
    window_source->cursor_position(window, &x, &y);
    record_pointer_position(window, x, y);
}

// Fills a fixed-size field that carries a separate length. Text of exactly capacity bytes fits and
// leaves no terminating zero, so readers must use out_length. Null, empty or longer text is
// replaced by the numbered fallback, never cut short. The capacity must hold the fallback itself,
// at most 13 bytes here ("Controller 16").
void copy_text(char* out, std::uint32_t* out_length, const char* text, std::uint32_t capacity,
               const char* fallback_format, int fallback_number) {
    // Clears the whole field so that bytes after the text are zero.
    std::memset(out, 0, capacity);
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    if (length == 0 || length > capacity) {
        char fallback[32];
        const int written =
            std::snprintf(fallback, sizeof fallback, fallback_format, fallback_number);
        std::memcpy(out, fallback, static_cast<std::size_t>(written));
        *out_length = static_cast<std::uint32_t>(written);
        return;
    }
    std::memcpy(out, text, length);
    *out_length = static_cast<std::uint32_t>(length);
}

}  // namespace

void set_window_input_source(const WindowInputSource* source) {
    window_source = source == nullptr ? &kGlfwWindowSource : source;
}

// Also drops the cached gamepad sample, which would otherwise keep answering with the previous
// source's state for the same slot.
void set_joystick_source(const JoystickSource* source) {
    joystick_source = source == nullptr ? &kGlfwJoystickSource : source;
    gamepad = GamepadCache{-1, false, {}};
}

// Leaves the installed sources and callbacks in place. Focus goes back to 0, so captures report an
// unfocused window until a focus callback or reconcileWindowInputFocus sets it again.
void reset_desktop_input_state() {
    input = InputState{};
    gamepad = GamepadCache{-1, false, {}};
}

// Feeds two views of the same event: the ordered edge list, which includes repeats, and the held
// and press-edge arrays, which repeats must not touch.
void key_callback(GLFWwindow*, int key, int, int action, int) {
    // GLFW reports keys it cannot name as -1, which must not be cast to an unsigned code.
    if (key >= 0 && key < kCapturedKeys) {
        const std::uint8_t kind = action == GLFW_PRESS     ? drav_entry_abi::kInputEdgePress
                                  : action == GLFW_RELEASE ? drav_entry_abi::kInputEdgeRelease
                                                           : drav_entry_abi::kInputEdgeRepeat;
        record_edge(drav_entry_abi::kInputDeviceKeyboard, kind, static_cast<std::uint16_t>(key));
    }
    if (action == GLFW_REPEAT) return;
    // The screenshot key sets its own flags as well as the general ones. Consuming one press edge
    // leaves the other, so the screenshot code and a general key reader can each see the same
    // press.
    if (key == kScreenshotKey) {
        if (action == GLFW_PRESS) {
            input.screenshot_key_pressed = 1;
            input.screenshot_key_press_edge = 1;
            input.keys[key] = 1;
            input.key_press_edges[key] = 1;
        } else if (action == GLFW_RELEASE) {
            input.screenshot_key_pressed = 0;
            input.keys[key] = 0;
        }
        return;
    }
    if (!key_in_range(key)) return;
    if (action == GLFW_PRESS) {
        input.keys[key] = 1;
        input.key_press_edges[key] = 1;
    } else if (action == GLFW_RELEASE) {
        input.keys[key] = 0;
    }
}

void char_callback(GLFWwindow*, unsigned int codepoint) {
    input.text[input.text_write] = codepoint;
    input.text_write = (input.text_write + 1) % kTextRingCapacity;
    // A full ring drops its oldest code point, so it keeps the newest 127.
    if (input.text_write == input.text_read)
        input.text_read = (input.text_read + 1) % kTextRingCapacity;
}

// Only the value 1 counts as focus. Losing it clears held input at once, without waiting for a
// capture.
void window_focus_callback(GLFWwindow*, int focused) {
    input.window_focused = focused == 1 ? 1 : 0;
    if (input.window_focused == 0) clear_on_focus_loss();
    std::printf("[input-diagnostic] event=window-focus value=%s\n",
                input.window_focused != 0 ? "focused" : "unfocused");
    std::fflush(stdout);
}

void cursor_position_callback(GLFWwindow* window, double x, double y) {
    record_pointer_position(window, x, y);
}

// Every button in range goes into the edge list, but only the left one drives the pointer sample.
void mouse_button_callback(GLFWwindow* window, int button, int action, int) {
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    if (button >= 0 && button < kMouseButtons)
        record_edge(drav_entry_abi::kInputDeviceMouse,
                    action == GLFW_PRESS ? drav_entry_abi::kInputEdgePress
                                         : drav_entry_abi::kInputEdgeRelease,
                    static_cast<std::uint16_t>(button));
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    // Takes the position at the moment of the click, since the last cursor callback may be older
    // or may never have come.
    current_pointer_position(window);
    if (action == GLFW_PRESS) {
        // The held flag and both edges are separate, so a click that begins and ends between two
        // captures arrives as pressed and released with held at 0.
        input.pointer.primary_held = 1;
        input.pointer.pressed_edge = 1;
    } else {
        input.pointer.primary_held = 0;
        input.pointer.released_edge = 1;
    }
}

void scroll_callback(GLFWwindow* window, double x_offset, double y_offset) {
    current_pointer_position(window);
    // Offsets add up until the sample is consumed, so several wheel events between captures are
    // not lost: 1.0, 1.0 and -0.5 give 1.5.
    input.pointer.scroll_x += x_offset;
    input.pointer.scroll_y += y_offset;
}

void install_desktop_input_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, &key_callback);
    glfwSetCharCallback(window, &char_callback);
    glfwSetWindowFocusCallback(window, &window_focus_callback);
    // The callback reports changes only, so it is called once by hand to record the focus the
    // window already has.
    window_focus_callback(window, glfwGetWindowAttrib(window, GLFW_FOCUSED));
    glfwSetCursorPosCallback(window, &cursor_position_callback);
    glfwSetMouseButtonCallback(window, &mouse_button_callback);
    glfwSetScrollCallback(window, &scroll_callback);
}

// Answers 1 for held and -1 for anything else, including a key out of range. Compare with 1: a
// plain truth test would accept -1.
int isKeyPressed(int key) {
    return key_in_range(key) && input.keys[key] != 0 ? 1 : -1;
}

// Reports a press once and clears it, even if the key has been released since. Presses do not add
// up: two taps before a call answer 1 a single time.
int consumeKeyPressEdge(int key) {
    if (!key_in_range(key) || input.key_press_edges[key] == 0) return 0;
    input.key_press_edges[key] = 0;
    return 1;
}

int isScreenshotKeyPressed() {
    return input.screenshot_key_pressed;
}

int consumeScreenshotKeyPressEdge() {
    if (input.screenshot_key_press_edge == 0) return 0;
    input.screenshot_key_press_edge = 0;
    return 1;
}

// Takes the oldest code point, with 0 meaning that the ring is empty, so a loop can stop at the
// first 0.
std::uint32_t consumeTextInputCodepoint() {
    if (input.text_read == input.text_write) return 0;
    const std::uint32_t codepoint = input.text[input.text_read];
    input.text_read = (input.text_read + 1) % kTextRingCapacity;
    return codepoint;
}

int windowHasFocus() {
    return input.window_focused;
}

// Asks the window source directly and corrects the stored focus if a callback was missed. The
// capture uses the stored value and does not call this, so it helps only when run beforehand. A
// null window just returns what is stored.
int reconcileWindowInputFocus(GLFWwindow* window) {
    if (window == nullptr) return input.window_focused;
    const int focused = window_source->focused(window) == GLFW_TRUE ? 1 : 0;
    if (focused != input.window_focused) {
        input.window_focused = focused;
        if (focused == 0) clear_on_focus_loss();
        const char* word = focused != 0 ? "focused" : "unfocused";
        std::printf(
            "[input-diagnostic] event=window-focus-reconciled value=%s glfw=%s platform=%s\n", word,
            word, word);
        std::fflush(stdout);
    }
    return input.window_focused;
}

// Resets edges and scroll but keeps position and the held flag, which describe a state and not an
// event. A null out discards the pending events.
void consumePointerInputSample(PointerInputSample* out) {
    if (out != nullptr) *out = input.pointer;
    input.pointer.pressed_edge = 0;
    input.pointer.released_edge = 0;
    input.pointer.scroll_x = 0.0;
    input.pointer.scroll_y = 0.0;
}

// The range check comes first, so an invalid slot never reaches the source. The name, GUID and
// mapping queries rely on it through this function.
int joystickPresent(int joystick) {
    return joystick_in_range(joystick) && joystick_source->present(joystick) == GLFW_TRUE ? 1 : 0;
}

int joystickIsGamepad(int joystick) {
    return joystickPresent(joystick) == 1 && joystick_source->is_gamepad(joystick) == GLFW_TRUE ? 1
                                                                                                : 0;
}

// Prefers the mapping's gamepad name and falls back to the device name. The result can be null,
// which copy_text turns into a numbered name.
const char* joystickName(int joystick) {
    if (joystickPresent(joystick) == 0) return nullptr;
    if (joystick_source->is_gamepad(joystick) == GLFW_TRUE) {
        const char* name = joystick_source->gamepad_name(joystick);
        if (name != nullptr) return name;
    }
    return joystick_source->joystick_name(joystick);
}

const char* joystickGuid(int joystick) {
    if (joystickPresent(joystick) == 0) return nullptr;
    return joystick_source->guid(joystick);
}

// Polls afresh on each call and makes this slot the cached one. A failed poll clears the state, so
// no old axes or buttons remain in it.
int gamepadSampleState(int joystick) {
    gamepad.joystick = joystick;
    gamepad.valid = joystick_in_range(joystick) &&
                    joystick_source->gamepad_state(joystick, &gamepad.state) == 1;
    if (!gamepad.valid) gamepad.state = GamepadState{};
    return gamepad.valid ? 1 : 0;
}

// Reads the cached sample if it is valid for this slot and polls only otherwise. Repeated calls
// therefore return the same values until gamepadSampleState runs again or another slot is queried.
// Failure gives 0.0F, the same as a centred stick.
float gamepadAxisValue(int joystick, int axis) {
    if (axis < 0 || axis > 5) return 0.0F;
    if ((gamepad.joystick != joystick || !gamepad.valid) && gamepadSampleState(joystick) == 0)
        return 0.0F;
    return gamepad.state.axes[axis];
}

// Shares the cache with gamepadAxisValue, so after one sample the axes and buttons come from the
// same poll. Buttons run from 0 to 14.
int gamepadButtonPressed(int joystick, int button) {
    if (button < 0 || button > 14) return 0;
    if ((gamepad.joystick != joystick || !gamepad.valid) && gamepadSampleState(joystick) == 0)
        return 0;
    return gamepad.state.buttons[button] == GLFW_PRESS ? 1 : 0;
}

// Goes to GLFW directly, as getJoyButtons does, so a source set with set_joystick_source has no
// effect here. The returned array belongs to GLFW and must not be freed.
const float* getJoyAxes(int joystick, int* count) {
    return glfwGetJoystickAxes(joystick, count);
}

const unsigned char* getJoyButtons(int joystick, int* count) {
    return glfwGetJoystickButtons(joystick, count);
}

int platformActivityCandidateRequested() {
    return host_settings().on(setting_id::candidate) ? 1 : 0;
}

// Hands back the caller's own pointer with its record reset, or null when given null; nothing is
// allocated.
PlatformActivity* platformActivityBeginRealtime(PlatformActivity* out, int) {
    if (out != nullptr) *out = PlatformActivity{};
    return out;
}

int platformActivityIsActive(const PlatformActivity* activity) {
    return activity != nullptr && activity->token != nullptr && activity->handle != nullptr ? 1 : 0;
}

int platformActivityThreadQosActive(const PlatformActivity* activity) {
    return activity != nullptr && activity->thread_priority != 0 ? 1 : 0;
}

// Resets the record before reporting, so a second call finds it inactive and prints nothing.
void platformActivityEnd(PlatformActivity* activity) {
    if (platformActivityIsActive(activity) == 0) return;
    *activity = PlatformActivity{};
    std::puts(
        "[process-activity] appNap=restored scope=tesseran-candidate idleSystemSleep=restored "
        "idleDisplaySleep=restored timerPrecision=restored");
    std::fflush(stdout);
}

std::uint64_t platformActivityRealtimeOptions() {
    return 0x1ff00ffffffULL;
}

}  // namespace drav_native

using namespace drav_native;

// Builds one snapshot and stores it in the host, answering 1 on success. It consumes pending input
// as it goes, so a second call straight after it sees no edges, scroll or already delivered text.
extern "C" std::int32_t dravProductApplicationHostCaptureDesktopInputV1(
    ProductApplicationHost* host, GLFWwindow* window) {
    if (host == nullptr || window == nullptr) return 0;
    // Starts zeroed, so an unfocused window yields a record with just its header and surface size:
    // no keys, controllers or pointer, which the product reads as everything released.
    drav_entry_abi::RawInputSnapshotV2 both{};
    both.held.version = drav_entry_abi::kInputSnapshotWithEdgesVersion;
    both.held.size = sizeof both;
    RawInputSnapshotV1& record = both.held;
    record.focused = windowHasFocus() == 1 ? 1 : 0;
    int surface_width = 0;
    int surface_height = 0;
    window_source->framebuffer_size(window, &surface_width, &surface_height);
    // A minimised window can report a zero framebuffer; both sizes then stay 0, never one without
    // the other.
    if (surface_width > 0 && surface_height > 0) {
        record.surface_width = static_cast<std::uint32_t>(surface_width);
        record.surface_height = static_cast<std::uint32_t>(surface_height);
    }
    if (record.focused == 1) {
        for (int key = 0; key < kCapturedKeys; ++key) {
            // One bit per key, 64 to a word: key 65 sets bit 1 of word 1, and the last key, 348,
            // sets bit 28 of word 5.
            if (isKeyPressed(key) == 1)
                record.held_keys[key / 64] |= std::uint64_t{1} << (key % 64);
        }
        for (int slot = 0; slot <= kMaxJoystick; ++slot) {
            if (joystickPresent(slot) == 0) continue;
            // Entries are packed, so the index is not the slot: with only slots 0 and 3 connected,
            // slot 3 is entry 1. Its real number is kept in joystick_slot.
            auto& controller = record.controllers[record.controller_count++];
            controller.joystick_slot = static_cast<std::uint32_t>(slot);
            controller.standard_mapping = static_cast<std::uint32_t>(joystickIsGamepad(slot));
            copy_text(controller.name, &controller.name_length, joystickName(slot), kNameBytes,
                      "Controller %d", slot + 1);
            copy_text(controller.guid, &controller.guid_length, joystickGuid(slot), kGuidBytes,
                      "joystick-%d", slot);
            // Forces a new poll before the reads below, which would otherwise accept an older
            // cached sample of the same slot.
            if (controller.standard_mapping == 1 && gamepadSampleState(slot) == 1) {
                controller.gamepad_state_present = 1;
                for (int axis = 0; axis < 6; ++axis)
                    controller.axes[axis] = gamepadAxisValue(slot, axis);
                for (int button = 0; button < 15; ++button) {
                    if (gamepadButtonPressed(slot, button) == 1)
                        controller.buttons =
                            static_cast<std::uint16_t>(controller.buttons | (1U << button));
                }
            }
            // GLFW polls gamepads: their edges are the changes between two captures.
            const std::uint16_t changed = input.gamepad_buttons[slot] ^ controller.buttons;
            // A set bit in changed is a button that differs from the last capture; its current
            // value tells press from release. With 0b0011 before and 0b0110 now, changed is
            // 0b0101: button 0 was released and button 2 pressed.
            for (int button = 0; button < 15; ++button) {
                if ((changed >> button & 1U) == 0) continue;
                // The code packs slot and button, 16 codes per slot: slot 2, button 3 gives 35.
                // Buttons end at 14, so slots cannot overlap.
                record_edge(drav_entry_abi::kInputDeviceGamepad,
                            (controller.buttons >> button & 1U) != 0
                                ? drav_entry_abi::kInputEdgePress
                                : drav_entry_abi::kInputEdgeRelease,
                            static_cast<std::uint16_t>(slot * 16 + button));
            }
            // Becomes the baseline for the next capture. If the poll failed, buttons is 0, so
            // whatever was held has just been reported as released.
            input.gamepad_buttons[slot] = controller.buttons;
        }
        PointerInputSample pointer{};
        consumePointerInputSample(&pointer);
        record.pointer_position_valid = pointer.position_valid != 0 ? 1 : 0;
        record.pointer_x = pointer.x;
        record.pointer_y = pointer.y;
        record.primary_held = pointer.primary_held != 0 ? 1 : 0;
        record.primary_pressed = pointer.pressed_edge != 0 ? 1 : 0;
        record.primary_released = pointer.released_edge != 0 ? 1 : 0;
        record.scroll_x = static_cast<float>(pointer.scroll_x);
        record.scroll_y = static_cast<float>(pointer.scroll_y);
        if (record.primary_pressed == 1 || record.primary_released == 1) {
            const char* phase = record.primary_pressed == 1 && record.primary_released == 1
                                    ? "press-release"
                                : record.primary_released == 1 ? "release"
                                                               : "press";
            std::printf("[input-diagnostic] event=pointer-edge phase=%s x=%d y=%d surface=%ux%u\n",
                        phase, record.pointer_x, record.pointer_y, record.surface_width,
                        record.surface_height);
            std::fflush(stdout);
        }
        // Text beyond the record's room stays in the ring and is delivered by the next capture.
        while (record.text_count < drav_entry_abi::kMaxTextCodepoints) {
            const std::uint32_t codepoint = consumeTextInputCodepoint();
            if (codepoint == 0) break;
            record.text_codepoints[record.text_count++] = codepoint;
        }
        // Copied after the controller loop so that this capture's gamepad edges are included. They
        // follow the keyboard and mouse edges, whatever the real order in time.
        both.edges = input.edges;
    }
    // Cleared without focus too, so edges gathered while unfocused do not turn up in a later
    // capture.
    input.edges = RawInputEdgesV1{};
    return dravProductApplicationHostSetInputSnapshotV2(host, &both);
}

// Checks the header and counts before storing anything, so a rejected record leaves the previous
// snapshot in place. Failure answers 0 and sets last_status, except for a null host, which has
// nowhere to put it.
extern "C" std::int32_t dravProductApplicationHostSetInputSnapshotV1(
    ProductApplicationHost* host, const RawInputSnapshotV1* record) {
    if (host == nullptr) return 0;
    if (record == nullptr || record->version != drav_entry_abi::kRecordVersion ||
        record->size != sizeof(RawInputSnapshotV1) || record->focused > 1 ||
        record->controller_count > drav_entry_abi::kMaxControllers) {
        host->last_status = 1;
        return 0;
    }
    std::memcpy(&host->input, record, sizeof *record);
    // This record form carries no edges, and those of an earlier snapshot must not be paired with
    // the new held state.
    host->input_edges = drav_entry_abi::RawInputEdgesV1{};
    return 1;
}

// Checks the larger record's header and edge count, then leaves the held part to the V1 setter, so
// its focus and controller checks apply here as well.
extern "C" std::int32_t dravProductApplicationHostSetInputSnapshotV2(
    ProductApplicationHost* host, const drav_entry_abi::RawInputSnapshotV2* record) {
    if (host == nullptr) return 0;
    if (record == nullptr ||
        record->held.version != drav_entry_abi::kInputSnapshotWithEdgesVersion ||
        record->held.size != sizeof(drav_entry_abi::RawInputSnapshotV2) ||
        record->edges.count > drav_entry_abi::kMaxInputEdges) {
        host->last_status = 1;
        return 0;
    }
    // The held part is stored under its own header, as a product of the held state reads it.
    RawInputSnapshotV1 held = record->held;
    // The V1 setter accepts just its own version and size, so the copy's header is rewritten; the
    // caller's record stays unchanged.
    held.version = drav_entry_abi::kRecordVersion;
    held.size = sizeof held;
    if (dravProductApplicationHostSetInputSnapshotV1(host, &held) != 1) return 0;
    // Must come after the V1 setter, which clears the edges. If that setter refuses the record,
    // the host keeps both its old held state and its old edges.
    host->input_edges = record->edges;
    return 1;
}

// Answers 0 for success and 2 for a bad argument or header, unlike the setters, where 1 is
// success. The caller fills in version and size beforehand to say which record it has room for,
// and the snapshot is copied without being consumed, so repeated reads give the same input.
extern "C" std::int32_t dravProductApplicationHostReadInputV1(void* context,
                                                              RawInputSnapshotV1* record) {
    auto* host = static_cast<ProductApplicationHost*>(context);
    if (host == nullptr || record == nullptr) return 2;
    if (record->version == drav_entry_abi::kInputSnapshotWithEdgesVersion &&
        record->size == sizeof(drav_entry_abi::RawInputSnapshotV2)) {
        // The product asked with the larger record, so the pointer holds one.
        auto* both = reinterpret_cast<drav_entry_abi::RawInputSnapshotV2*>(record);
        std::memcpy(&both->held, &host->input, sizeof both->held);
        // The copy has just overwritten the caller's header with the stored V1 one, so the larger
        // record's version and size are put back.
        both->held.version = drav_entry_abi::kInputSnapshotWithEdgesVersion;
        both->held.size = sizeof *both;
        std::memcpy(&both->edges, &host->input_edges, sizeof both->edges);
        return 0;
    }
    // Any other pairing of version and size is refused before writing, since the copy below would
    // otherwise fill a buffer of unknown size.
    if (record->version != drav_entry_abi::kRecordVersion ||
        record->size != sizeof(RawInputSnapshotV1))
        return 2;
    std::memcpy(record, &host->input, sizeof *record);
    return 0;
}

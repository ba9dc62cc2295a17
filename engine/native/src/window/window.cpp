/*
 * Creates one GLFW window from the launch settings, remembers its two sizes between event pumps
 * and lends the window to the system clipboard. initWindow reads the settings, turns them into
 * hints, creates the window and then stores it in a file-level pointer that both clipboard
 * functions use. releaseWindowBindings clears that pointer but neither destroys the window nor
 * terminates GLFW, so that stays with the caller. The remembered sizes are file-level state too,
 * held without a lock, and both pump wrappers and the size callback clear them.
 */
#include "window.h"

#include "../launch/settings.h"
#include "drav_native/services/clipboard.h"

#include <GLFW/glfw3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace drav_native {

namespace {

// Set once initWindow has succeeded and cleared by releaseWindowBindings. While it is null,
// setClipboardText answers 0 and getClipboardText answers null.
GLFWwindow* clipboardWindow = nullptr;

constexpr WindowClipboard kWindowClipboard{&setClipboardText, &getClipboardText};

// One size as last asked; `window` is the window it was asked of.
struct KeptSize {
    GLFWwindow* window = nullptr;
    int width = 0;
    int height = 0;
};
KeptSize kept_window_size;
KeptSize kept_framebuffer_size;

// Answers from `kept` when it belongs to `window`; otherwise calls `ask` once and keeps both
// numbers. There is one slot per kind of size, so asking about two windows in turn replaces the
// slot each time.
void kept_size(KeptSize& kept, GLFWwindow* window, int* width, int* height,
               void (*ask)(GLFWwindow*, int*, int*)) {
    // Null marks an empty slot. Without this branch a null window would match an expired slot and
    // be answered 0 x 0.
    if (window == nullptr) {
        ask(window, width, height);
        return;
    }
    if (kept.window != window) {
        int w = 0;
        int h = 0;
        // Asks into locals, so both numbers are kept even when this caller passed null for one of
        // them.
        ask(window, &w, &h);
        kept = KeptSize{window, w, h};
    }
    if (width != nullptr) *width = kept.width;
    if (height != nullptr) *height = kept.height;
}

}  // namespace

void window_sizes_expire() {
    kept_window_size = KeptSize{};
    kept_framebuffer_size = KeptSize{};
}

void cached_window_size(GLFWwindow* window, int* width, int* height) {
    kept_size(kept_window_size, window, width, height, &glfwGetWindowSize);
}

void cached_framebuffer_size(GLFWwindow* window, int* width, int* height) {
    kept_size(kept_framebuffer_size, window, width, height, &glfwGetFramebufferSize);
}

void pump_window_events() {
    glfwPollEvents();
    // Expiring after the poll also drops a size that a callback asked for while events were being
    // delivered.
    window_sizes_expire();
}

void wait_window_events(double timeout_seconds) {
    glfwWaitEventsTimeout(timeout_seconds);
    window_sizes_expire();
}

int window_size_from_text(const char* text, int fallback) {
    if (text == nullptr) return fallback;
    char* end = nullptr;
    // strtol does not reset errno on success, so an ERANGE left by an earlier call would make a
    // good number fall back.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // "1280px" gives 1280, while "abc" stops at its first character and falls back. "0" and "9000"
    // are out of range, and the range check also makes the cast to int lossless.
    if (end == text || errno == ERANGE || value < 1 || value > 8192) return fallback;
    return static_cast<int>(value);
}

namespace {

// Only `own` is checked for validity. When it fails, the number is whatever the launch settings
// answer for `harness`.
int window_size(const launch_settings& launch, setting_id own, setting_id harness) {
    const setting_id chosen = launch.valid(own) ? own : harness;
    return static_cast<int>(launch.integer(chosen));
}

}  // namespace

WindowSettings read_window_settings(const char* default_title) {
    WindowSettings settings{};
    const launch_settings& launch = host_settings();
    settings.disable_retina = launch.on(setting_id::disable_retina);
    settings.hide = launch.on(setting_id::hide_window);
    settings.no_focus = launch.on(setting_id::no_focus);
    // A valid DRAV_ size wins over the harness's TESSERAN_ one, which wins over the default.
    settings.width =
        window_size(launch, setting_id::window_width, setting_id::harness_window_width);
    settings.height =
        window_size(launch, setting_id::window_height, setting_id::harness_window_height);
    // Hiding wins over fullscreen, so initWindow never sizes a hidden window to the monitor.
    settings.fullscreen = launch.on(setting_id::fullscreen) && !settings.hide;
    settings.exact_size = launch.on(setting_id::exact_window_size);
    const char* title = launch.c_text(setting_id::window_title);
    // An empty title counts as a missing one, so the title given to glfwCreateWindow is never null
    // or empty.
    if (title == nullptr || title[0] == '\0') title = default_title;
    if (title == nullptr || title[0] == '\0') title = "Application";
    settings.title = title;
    return settings;
}

void error_callback(int code, const char* description) {
    std::fprintf(stderr, "GLFW Error (%d): %s\n", code, description == nullptr ? "" : description);
}

// Hints must be set after glfwInit, which resets them, and before glfwCreateWindow, which reads
// them. A failure after a successful glfwInit terminates GLFW again, so a null result leaves
// nothing for the caller to release.
GLFWwindow* initWindow(const char* default_title) {
    if (glfwInit() != GLFW_TRUE) {
        std::fputs("Failed to initialize GLFW\n", stderr);
        return nullptr;
    }
    glfwSetErrorCallback(&error_callback);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    WindowSettings settings = read_window_settings(default_title);
    if (settings.disable_retina) {
        glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_FALSE);
        std::printf("[display] retinaFramebuffer=%s policy=%s\n", "off", "candidate-capture");
    } else {
        std::printf("[display] retinaFramebuffer=%s policy=%s\n", "on", "native");
    }
    std::fflush(stdout);
    if (settings.hide) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // The window is shown later by glfwShowWindow, which takes the focus itself unless
    // GLFW_FOCUS_ON_SHOW is off. Skipping glfwFocusWindow would therefore not be enough for
    // no_focus.
    if (settings.no_focus || settings.hide) {
        glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
        glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    }
    int monitor_x = 0;
    int monitor_y = 0;
    if (settings.fullscreen) {
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor == nullptr ? nullptr : glfwGetVideoMode(monitor);
        if (mode == nullptr) {
            std::fputs("Failed to resolve the primary monitor for borderless fullscreen\n", stderr);
            glfwTerminate();
            return nullptr;
        }
        glfwGetMonitorPos(monitor, &monitor_x, &monitor_y);
        settings.width = mode->width;
        settings.height = mode->height;
        glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        // Stays invisible until it has been moved to the monitor's origin; glfwShowWindow at the
        // end reveals it in place.
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    }
    GLFWwindow* window =
        glfwCreateWindow(settings.width, settings.height, settings.title, nullptr, nullptr);
    if (window == nullptr) {
        std::fputs("Failed to create GLFW window\n", stderr);
        glfwTerminate();
        return nullptr;
    }
    if (settings.fullscreen) {
        // A null monitor keeps this an ordinary window, so the call just sets position and size
        // and the video mode is not switched.
        glfwSetWindowMonitor(window, nullptr, monitor_x, monitor_y, settings.width, settings.height,
                             GLFW_DONT_CARE);
        std::printf("[display] presentation=borderless-fullscreen monitor=primary extent=%dx%d\n",
                    settings.width, settings.height);
    } else {
        std::printf("[display] presentation=windowed extent=%dx%d\n", settings.width,
                    settings.height);
    }
    std::fflush(stdout);
    if (settings.hide && settings.exact_size) {
        glfwSetWindowSize(window, settings.width, settings.height);
        int actual_width = 0;
        int actual_height = 0;
        glfwGetWindowSize(window, &actual_width, &actual_height);
        std::printf("[display] hiddenExactWindow requested=%dx%d actual=%dx%d\n", settings.width,
                    settings.height, actual_width, actual_height);
        std::fflush(stdout);
    }
    clipboardWindow = window;
    install_window_clipboard(&kWindowClipboard);
    // Whichever pump delivers a new size (the host's or another's), the sizes kept go with it.
    glfwSetWindowSizeCallback(window, [](GLFWwindow*, int, int) { window_sizes_expire(); });
    // A new window can get the address of a destroyed one, so sizes kept under that pointer must
    // not survive.
    window_sizes_expire();
    if (settings.hide) return window;
    glfwShowWindow(window);
    if (!settings.no_focus) glfwFocusWindow(window);
    return window;
}

// The sizes expire for whatever window is passed, null included; the clipboard is unbound only for
// the window that backs it.
void releaseWindowBindings(GLFWwindow* window) {
    window_sizes_expire();
    if (window == nullptr || window != clipboardWindow) return;
    clipboardWindow = nullptr;
    install_window_clipboard(nullptr);
}

GLFWwindow* clipboard_window_for_testing() {
    return clipboardWindow;
}

}  // namespace drav_native

extern "C" std::int32_t setClipboardText(const char* text) {
    GLFWwindow* window = drav_native::clipboardWindow;
    if (window == nullptr || validateClipboardTextUtf8(text) != 1) return 0;
    // Clears any older error, so the check after the call reports on glfwSetClipboardString alone.
    glfwGetError(nullptr);
    glfwSetClipboardString(window, text);
    return glfwGetError(nullptr) == GLFW_NO_ERROR ? 1 : 0;
}

extern "C" const char* getClipboardText() {
    GLFWwindow* window = drav_native::clipboardWindow;
    if (window == nullptr) return nullptr;
    const char* text = glfwGetClipboardString(window);
    return validateClipboardTextUtf8(text) == 1 ? text : nullptr;
}

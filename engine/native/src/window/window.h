#pragma once
// The host's one window: GLFW without a client graphics API, sized, shown and focused from the
// environment (harness variables included). It also backs the system clipboard.

#include <cstdint>

struct GLFWwindow;

namespace drav_native {

// What initWindow reads from the environment; sizes are 1 to 8192.
struct WindowSettings {
    int width;
    int height;
    bool hide;
    bool no_focus;
    bool fullscreen;  // never with a hidden window
    bool disable_retina;
    bool exact_size;
    const char* title;  // borrowed from the environment or the default title
};

// The standard base-10 conversion must consume a digit (blanks, a sign and trailing characters
// are allowed) and the value must be 1 to 8192; otherwise `fallback`.
int window_size_from_text(const char* text, int fallback);
WindowSettings read_window_settings(const char* default_title);

// Null on failure, with its line on standard error.
GLFWwindow* initWindow(const char* default_title);
void error_callback(int code, const char* description);
// Forgets the window when it is the host's; the clipboard stops working.
void releaseWindowBindings(GLFWwindow* window);
GLFWwindow* clipboard_window_for_testing();

// The window's size and framebuffer size, asked of the window system once between two event
// pumps. On X11 each answer is a round trip to the server, which replies only after the frames
// handed to it before; a frame asked for them five times. A size the window system changes
// reaches the window library through the pump that delivers the change: every pump the host
// runs, and the window's size callback (set by initWindow), expires the sizes kept.
void window_sizes_expire();
void cached_window_size(GLFWwindow* window, int* width, int* height);
void cached_framebuffer_size(GLFWwindow* window, int* width, int* height);
// The library's event pumps, with the sizes expired after them.
void pump_window_events();
void wait_window_events(double timeout_seconds);

}  // namespace drav_native

extern "C" {
// 1 when valid clipboard text reached the system clipboard.
std::int32_t setClipboardText(const char* text);
// The clipboard's valid text (owned by GLFW until the next clipboard call), or null.
const char* getClipboardText();
}

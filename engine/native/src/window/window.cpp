#include "window.h"

#include "../common/environment_switch.h"
#include "drav_native/services/clipboard.h"

#include <GLFW/glfw3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace drav_native {

namespace {

GLFWwindow* clipboardWindow = nullptr;

constexpr WindowClipboard kWindowClipboard{&setClipboardText, &getClipboardText};

}  // namespace

int windowSizeFromText(const char* text, int fallback) {
    if (text == nullptr) return fallback;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < 1 || value > 8192) return fallback;
    return static_cast<int>(value);
}

WindowSettings readWindowSettings(const char* default_title) {
    WindowSettings settings{};
    settings.disable_retina = environment_switch_on("TESSERAN_DISABLE_RETINA");
    settings.hide = environment_switch_on("TESSERAN_HIDE_WINDOW");
    settings.no_focus = environment_switch_on("TESSERAN_NO_FOCUS");
    settings.width = windowSizeFromText(std::getenv("TESSERAN_WINDOW_WIDTH"), 1920);
    settings.width = windowSizeFromText(std::getenv("DRAV_WINDOW_WIDTH"), settings.width);
    settings.height = windowSizeFromText(std::getenv("TESSERAN_WINDOW_HEIGHT"), 1080);
    settings.height = windowSizeFromText(std::getenv("DRAV_WINDOW_HEIGHT"), settings.height);
    settings.fullscreen = environment_switch_on("DRAV_FULLSCREEN") && !settings.hide;
    settings.exact_size = environment_switch_on("TESSERAN_EXACT_WINDOW_SIZE");
    const char* title = std::getenv("DRAV_WINDOW_TITLE");
    if (title == nullptr || title[0] == '\0') title = default_title;
    if (title == nullptr || title[0] == '\0') title = "Application";
    settings.title = title;
    return settings;
}

void error_callback(int code, const char* description) {
    std::fprintf(stderr, "GLFW Error (%d): %s\n", code, description == nullptr ? "" : description);
}

GLFWwindow* initWindow(const char* default_title) {
    if (glfwInit() != GLFW_TRUE) {
        std::fputs("Failed to initialize GLFW\n", stderr);
        return nullptr;
    }
    glfwSetErrorCallback(&error_callback);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    WindowSettings settings = readWindowSettings(default_title);
    if (settings.disable_retina) {
        glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_FALSE);
        std::printf("[display] retinaFramebuffer=%s policy=%s\n", "off", "candidate-capture");
    } else {
        std::printf("[display] retinaFramebuffer=%s policy=%s\n", "on", "native");
    }
    std::fflush(stdout);
    if (settings.hide) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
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
    if (settings.hide) return window;
    glfwShowWindow(window);
    if (!settings.no_focus) glfwFocusWindow(window);
    return window;
}

void releaseWindowBindings(GLFWwindow* window) {
    if (window == nullptr || window != clipboardWindow) return;
    clipboardWindow = nullptr;
    install_window_clipboard(nullptr);
}

GLFWwindow* clipboardWindowForTesting() {
    return clipboardWindow;
}

}  // namespace drav_native

extern "C" std::int32_t setClipboardText(const char* text) {
    GLFWwindow* window = drav_native::clipboardWindow;
    if (window == nullptr || validateClipboardTextUtf8(text) != 1) return 0;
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

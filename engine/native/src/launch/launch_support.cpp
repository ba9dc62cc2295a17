/*
 * Gathers the small services the launch steps lean on: reading and writing the environment,
 * checking and normalising text, finding the executable, and sending messages. The executable's
 * path comes through one replaceable function pointer, which executable_path calls and on which
 * executable_folder builds. Lookups that fail answer with an empty optional, so the calling step
 * words its own refusal. Messages go to the process's own stream first and then to the starting
 * terminal.
 */
#include "launch_support.h"

#include "drav_native/launch/launch_seams.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace drav_native {

namespace {

bool proc_self_exe(char* out, std::size_t capacity) {
    if (capacity == 0) return false;
    // readlink cuts a long target without an error and adds no NUL, so only a length below the
    // capacity proves the path whole and leaves room for the terminator.
    const ssize_t length = ::readlink("/proc/self/exe", out, capacity);
    // A result that fills the buffer may have been cut.
    if (length <= 0 || static_cast<std::size_t>(length) >= capacity) return false;
    out[length] = '\0';
    return true;
}

ExecutablePathFn executable_path_lookup = &proc_self_exe;

}  // namespace

// Null puts the /proc/self/exe lookup back. The previous lookup is returned so that a caller can
// restore it afterwards.
ExecutablePathFn replace_executable_path_lookup(ExecutablePathFn lookup) {
    const ExecutablePathFn previous = executable_path_lookup;
    executable_path_lookup = lookup != nullptr ? lookup : &proc_self_exe;
    return previous;
}

}  // namespace drav_native

namespace drav_native::launch {

// The view points into the environment itself; copy the text before the same variable may be set
// again.
std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

bool environment_is(const char* name, std::string_view value) {
    const auto present = environment(name);
    return present && *present == value;
}

bool environment_present(const char* name) {
    return std::getenv(name) != nullptr;
}

bool set_environment(const char* name, std::string_view value) {
    return ::setenv(name, std::string(value).c_str(), 1) == 0;
}

void set_environment_if_unset(const char* name, std::string_view value) {
    if (!environment_present(name)) set_environment(name, value);
}

bool has_control_byte(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below
        // 0x20 without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

std::string forward_slashes(std::string_view text) {
    std::string copy(text);
    for (char& c : copy)
        if (c == '\\') c = '/';
    return copy;
}

std::optional<std::string> full_path(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::string(text), error);
    if (error) return std::nullopt;
    return absolute.lexically_normal().string();
}

std::optional<std::string> executable_path() {
    char path[kPathBytes];
    if (!executable_path_lookup(path, sizeof path)) return std::nullopt;
    return std::string(path);
}

std::optional<std::string> executable_folder() {
    const auto path = executable_path();
    if (!path) return std::nullopt;
    std::string folder = forward_slashes(*path);
    const std::size_t last = folder.rfind('/');
    // "/opt/game/Game.exe" gives "/opt/game"; "/Game.exe" has its last separator at 0 and gives
    // nothing.
    if (last == std::string::npos || last == 0) return std::nullopt;
    folder.resize(last);
    const bool drive_root = folder.size() == 2 && folder[1] == ':' &&
                            std::isalpha(static_cast<unsigned char>(folder[0]));
    if (drive_root) return std::nullopt;
    return folder;
}

void report_error(const char* format, ...) {
    // Sized to the message: an argument quoted in it may be of any length.
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The measuring pass uses up the first argument list, so the writing pass needs its own copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0) {
        // One byte more for the NUL that vsnprintf writes; the second resize drops it again so it
        // is not sent to the stream.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    std::fwrite(text.data(), 1, text.size(), stderr);
    echo_to_starting_terminal(2, text);
}

void report_output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    echo_to_starting_terminal(1, text);
}

}  // namespace drav_native::launch

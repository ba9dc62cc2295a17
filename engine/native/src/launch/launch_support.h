#pragma once
// Helpers shared by the launch's steps: environment reads, text checks, float texts, full paths,
// the executable's path and the messages that also reach the starting terminal.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace drav_native::launch {

// Paths of the launch: at most 4095 bytes and a NUL.
inline constexpr std::size_t kPathBytes = 4096;

// The value of a variable that is present, possibly empty.
std::optional<std::string_view> environment(const char* name);
// Present with exactly this value.
bool environment_is(const char* name, std::string_view value);
bool environment_present(const char* name);
// setenv with replacement; false when it fails.
bool set_environment(const char* name, std::string_view value);
// Sets the variable only when it is not present yet.
void set_environment_if_unset(const char* name, std::string_view value);

// A byte below 0x20 or equal to 0x7F.
bool has_control_byte(std::string_view text);
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix);
// Every "\" turned into "/".
std::string forward_slashes(std::string_view text);

// A float text of the launch: decimal only, an optional sign, no blanks, nothing after the
// number, no range error. Callers refuse what is not finite.
template <class Float>
std::optional<Float> parse_float_text(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A digit or "." first: from_chars would also take "inf" and "nan".
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.'))
        return std::nullopt;
    Float value{};
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// std::filesystem::absolute plus lexical normalisation, without resolving links; empty when the
// working directory cannot be read or the text is empty.
std::optional<std::string> full_path(std::string_view text);

// The executable's path through the installed lookup (readlink of /proc/self/exe by default).
std::optional<std::string> executable_path();

// The executable's folder with "\" turned into "/"; empty when it has no separator or only the
// root would be left.
std::optional<std::string> executable_folder();

// A message of the command line or the launch that ends the run: written to the stream, and
// also to the terminal the process started from while the streams go to the log.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text the user asked for (usage, capabilities): standard output, and the starting terminal.
void report_output(std::string_view text);

// Writes `text` to the original standard output (1) or error (2) kept before the streams were
// redirected into the log; nothing when they were not redirected. Never blocks.
void echo_to_starting_terminal(int stream, std::string_view text);

}  // namespace drav_native::launch

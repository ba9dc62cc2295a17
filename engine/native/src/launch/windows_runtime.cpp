/*
 * Sends the process's stdout and stderr to a log file while keeping duplicates of the original
 * streams, so that chosen text and the final error notice can still reach the terminal.
 * windowsRuntimeInitialize picks the log path, first under the state folder and then beside the
 * executable, and redirects the streams. windowsRuntimeMarkStarted sets the flag from which
 * windowsRuntimeFinish chooses its wording, and Finish closes the duplicates and lets Initialize
 * run again. The steps share file-scope variables of which only the started flag is atomic, so
 * Initialize and Finish must not overlap other calls that use them.
 */
#include "drav_native/launch/windows_runtime.h"

#include "drav_native/storage/storage_paths.h"
#include "launch_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using drav_native::launch::kPathBytes;

// Stored in place of a path when the window is hidden, so windowsRuntimeLogPath then returns this
// description and not a file name.
constexpr const char* kInheritedStreams = "inherited stdout/stderr";
constexpr const char* kLogFileName = "runtime-latest.log";
constexpr std::size_t kStdoutBufferBytes = 512;

std::uint32_t runtimeDiagnosticActive = 0;
std::uint32_t runtimeLoggingReady = 0;
std::atomic<std::uint32_t> runtimeStarted{0};
std::uint32_t runtimeHidden = 0;
char runtimeLogPath[kPathBytes] = "";

// The streams the process started with, kept (close-on-exec) before the redirection: the failure
// notice and the command line's answers still reach the user's terminal.
int startingStdout = -1;
int startingStderr = -1;
// Has static storage because stdout keeps using it after windowsRuntimeInitialize returns.
char stdoutBuffer[kStdoutBufferBytes];

bool store_log_path(const std::string& path) {
    // A path that does not fit is refused, not cut short; `>=` leaves room for the terminating
    // NUL.
    if (path.empty() || path.size() >= sizeof runtimeLogPath) return false;
    std::memcpy(runtimeLogPath, path.c_str(), path.size() + 1);
    return true;
}

// mkdir that also accepts a folder already there (but not a file in its place).
bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the missing folders of an absolute path, parents first, each with mode 0700.
bool make_folders(const std::string& path) {
    // The search starts at 1 to skip the leading slash: "/a/b" makes "/a" in the loop and "/a/b"
    // in the last call.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        if (!make_folder(path.substr(0, at))) return false;
    return make_folder(path);
}

std::string join(const std::string& folder, const char* name) {
    return folder + (folder.ends_with('/') ? "" : "/") + name;
}

// <state>/<folder>/Logs/runtime-latest.log, with its folders made.
bool compose_state_log(const char* folder_name) {
    char state[drav_native::kStoragePathBytes];
    if (!drav_native::application_state_base(state) || state[0] == '\0') return false;
    const std::string base = state;
    const std::string product = join(base, folder_name);
    const std::string logs = join(product, "Logs");
    const std::string file = join(logs, kLogFileName);
    if (product.size() >= kPathBytes || logs.size() >= kPathBytes || file.size() >= kPathBytes)
        return false;
    return make_folders(logs) && store_log_path(file);
}

bool compose_executable_log() {
    const auto executable = drav_native::launch::executable_path();
    if (!executable || executable->empty()) return false;
    const std::size_t last = executable->find_last_of("/\\");
    // A separator at position 0 means the executable lies in the root folder, which is refused as
    // a log location.
    if (last == std::string::npos || last == 0) return false;
    return store_log_path(executable->substr(0, last) + "/" + kLogFileName);
}

// One attempt, never waiting: a full pipe or a stopped terminal loses the text, not the run.
void write_without_blocking(int fd, std::string_view text) {
    if (fd < 0 || text.empty()) return;
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
    ssize_t written;
    // Only an interrupted write is repeated; after a short write the rest of the text is dropped.
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
}

void close_starting_streams() {
    if (startingStdout >= 0) ::close(startingStdout);
    if (startingStderr >= 0) ::close(startingStderr);
    startingStdout = -1;
    startingStderr = -1;
}

}  // namespace

namespace drav_native::launch {

void echo_to_starting_terminal(int stream, std::string_view text) {
    // In hidden mode the streams were not redirected and no duplicates exist, so there is nothing
    // to echo to.
    if (runtimeLoggingReady == 0 || runtimeHidden != 0) return;
    write_without_blocking(stream == 1 ? startingStdout : startingStderr, text);
}

}  // namespace drav_native::launch

// Returns 1 when logging is ready and 0 when it is not; a repeated call before
// windowsRuntimeFinish changes nothing and returns the earlier outcome. A failure leaves the
// diagnostic active, so Finish can still report a bad exit.
extern "C" std::int32_t windowsRuntimeInitialize(const char*, const char* folder_name) {
    if (runtimeDiagnosticActive != 0) return static_cast<std::int32_t>(runtimeLoggingReady);
    runtimeDiagnosticActive = 1;
    runtimeLoggingReady = 0;
    runtimeStarted.exchange(0);
    runtimeLogPath[0] = '\0';

    if (drav_native::launch::environment_is("TESSERAN_HIDE_WINDOW", "1")) {
        runtimeHidden = 1;
        store_log_path(kInheritedStreams);
        runtimeLoggingReady = 1;
        std::fputs("[windows-runtime] log=inherited-streams presentation=hidden-candidate\n",
                   stdout);
        std::fflush(stdout);
        return 1;
    }
    runtimeHidden = 0;
    if (folder_name == nullptr) return 0;
    const std::string_view folder(folder_name);
    // The name becomes one path component, so separators and the two dot names are refused before
    // any folder is made.
    if (folder.empty() || folder == "." || folder == ".." ||
        folder.find_first_of("/\\") != std::string_view::npos)
        return 0;

    if (!compose_state_log(folder_name)) {
        runtimeLogPath[0] = '\0';
        if (!compose_executable_log()) {
            runtimeLogPath[0] = '\0';
            return 0;
        }
    }

    // Opened once before stdout is given up: freopen closes the stream when it fails.
    const int probe = ::open(runtimeLogPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (probe < 0) return 0;
    ::close(probe);
    // Text still buffered belongs to the original streams and has to leave before they are
    // redirected.
    std::fflush(stdout);
    std::fflush(stderr);
    close_starting_streams();
    // The minimum of 3 keeps a duplicate off the standard descriptors 0 to 2. If a stream was
    // closed at the start, the result is negative and later writes skip it.
    startingStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    startingStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (std::freopen(runtimeLogPath, "w", stdout) == nullptr) return 0;
    // Both descriptors now share one open file and its offset, so stderr text follows stdout text
    // instead of overwriting it.
    if (::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) return 0;
    std::setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer);
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    char directory[kPathBytes];
    const bool have_directory = ::getcwd(directory, sizeof directory) != nullptr;
    const auto executable = drav_native::launch::executable_path();
    std::fprintf(stdout, "[windows-runtime] executable=%s initial-working-directory=%s log=%s\n",
                 executable ? executable->c_str() : "unavailable",
                 have_directory ? directory : "unavailable", runtimeLogPath);
    std::fflush(stdout);
    runtimeLoggingReady = 1;
    return 1;
}

extern "C" const char* windowsRuntimeLogPath() {
    return runtimeLogPath[0] != '\0' ? runtimeLogPath : kLogFileName;
}

extern "C" void windowsRuntimeMarkStarted() {
    runtimeStarted.exchange(1);
}

extern "C" std::int32_t windowsRuntimeHasStarted() {
    std::uint32_t expected = 1;
    // Exchanging 1 for 1 works as an atomic read: it succeeds when the flag is set and changes
    // nothing either way.
    return runtimeStarted.compare_exchange_strong(expected, 1) ? 1 : 0;
}

extern "C" void windowsRuntimeFinish(std::int32_t status, const char* caption) {
    if (runtimeDiagnosticActive == 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    if (status != 0) {
        const char* what = windowsRuntimeHasStarted() != 0
                               ? "encountered a runtime error and shut down safely."
                               : "could not start correctly.";
        const char* location = runtimeLoggingReady == 0 ? "The diagnostic log could not be created."
                                                        : windowsRuntimeLogPath();
        const std::string message = std::string("[windows-runtime-error] ") +
                                    (caption != nullptr ? caption : "") + " " + what +
                                    "\n\nDiagnostic log:\n" + location +
                                    "\n\nExit code: " + std::to_string(status) + "\n";
        // Without a duplicate, as in hidden mode or after an early failure, the current stderr
        // takes the notice.
        write_without_blocking(startingStderr >= 0 ? startingStderr : STDERR_FILENO, message);
    }
    close_starting_streams();
    runtimeDiagnosticActive = 0;
    runtimeHidden = 0;
}

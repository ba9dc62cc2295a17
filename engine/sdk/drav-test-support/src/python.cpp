/*
 * Starts the interpreter with three pipes as its standard streams, feeds and drains them from one
 * poll loop, then reaps the child. The parent closes its copies of the child's ends right after
 * the spawn, because the loop ends only when both outputs have reached end of file and the input
 * has been closed. Pipe closes whatever is still open on the early returns, and results gather in
 * one PythonResult whose status stays -1 until the child has been waited for.
 */
#include "drav_test/python.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace drav_test {
namespace {

// Owns both descriptors: index 0 is the read end, 1 the write end, and -1 marks an end that is
// closed or was never opened.
struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    // Resetting to -1 makes a second call harmless, keeps the destructor from closing a reused
    // number, and tells the poll loop that this stream is finished.
    void close_end(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
};

}  // namespace

// A path that starts with a slash comes back unchanged.
std::string source_path(std::string_view relative) {
    if (!relative.empty() && relative.front() == '/') return std::string(relative);
    return std::string(DRAV_SOURCE_DIR) + "/" + std::string(relative);
}

// The line "max error 0.5" gives the key "max error" and the value "0.5". A last line without a
// newline is read as well: its end becomes text.size(), and start then passes it and stops the
// loop.
std::map<std::string, std::string> key_value_lines(std::string_view text) {
    std::map<std::string, std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const auto space = line.rfind(' ');
        if (space != std::string_view::npos)
            lines[std::string(line.substr(0, space))] = std::string(line.substr(space + 1));
    }
    return lines;
}

PythonResult run_python(std::string_view script, const std::vector<std::string>& args,
                        std::string_view stdin_bytes) {
    PythonResult result;
    std::string script_path = script.starts_with('/')
                                  ? std::string(script)
                                  : source_path("tools/oracles/" + std::string(script));
    std::vector<std::string> argv_storage{DRAV_PYTHON, script_path};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    // These pointers refer into argv_storage, which must not grow from here on: a reallocation
    // would move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& a : argv_storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Pipe in, out, err;
    // O_CLOEXEC keeps the original pipe descriptors out of the interpreter. The dup2 actions below
    // make copies without that flag, so only 0, 1 and 2 reach it.
    if (::pipe2(in.fd, O_CLOEXEC) != 0 || ::pipe2(out.fd, O_CLOEXEC) != 0 ||
        ::pipe2(err.fd, O_CLOEXEC) != 0) {
        result.err = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, DRAV_PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number, so the message uses rc and not errno.
    if (rc != 0) {
        result.err = std::string("posix_spawn: ") + std::strerror(rc);
        return result;
    }
    // While the parent held a write end of out or err, reading that pipe would never report end of
    // file.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);

    // A writer that fills the pipe would deadlock against a child that fills its output pipe,
    // so all three streams are serviced from one poll loop.
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (stdin_bytes.empty())
        in.close_end(1);
    else
        ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    std::array<char, 65536> chunk;
    while (out.fd[0] >= 0 || err.fd[0] >= 0 || in.fd[1] >= 0) {
        std::array<pollfd, 3> fds{};
        nfds_t n = 0;
        // The array is packed with the streams still open, so each position is recorded; -1 means
        // the stream is not polled in this round.
        int out_at = -1, err_at = -1, in_at = -1;
        if (out.fd[0] >= 0) fds[out_at = static_cast<int>(n++)] = {out.fd[0], POLLIN, 0};
        if (err.fd[0] >= 0) fds[err_at = static_cast<int>(n++)] = {err.fd[0], POLLIN, 0};
        if (in.fd[1] >= 0) fds[in_at = static_cast<int>(n++)] = {in.fd[1], POLLOUT, 0};
        if (::poll(fds.data(), n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [&](int at, Pipe& p, std::string& sink) {
            // Any event counts, not just POLLIN: a hang-up without data makes read return 0, and
            // that closes the stream.
            if (at < 0 || fds[static_cast<std::size_t>(at)].revents == 0) return;
            ssize_t got = ::read(p.fd[0], chunk.data(), chunk.size());
            if (got > 0)
                sink.append(chunk.data(), static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                p.close_end(0);
        };
        drain(out_at, out, result.out);
        drain(err_at, err, result.err);
        if (in_at >= 0 && fds[static_cast<std::size_t>(in_at)].revents != 0) {
            ssize_t put =
                ::write(in.fd[1], stdin_bytes.data() + written, stdin_bytes.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            // EAGAIN and EINTR leave the input open for another round. Any other error, such as
            // EPIPE from a child that stopped reading, drops the rest; closing after the last byte
            // gives the child its end of file.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == stdin_bytes.size())
                in.close_end(1);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

}  // namespace drav_test

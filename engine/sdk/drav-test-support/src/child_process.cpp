/*
 * Forks to run a function with its streams sent to files, then waits in the parent, turns the wait
 * status into an exit code and reads the files back.
 */
#include "drav_test/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "drav_test/temp_dir.h"

namespace drav_test {

ChildOutput run_in_child(const std::function<int()>& body, const char* stdout_path) {
    TempDir dir;
    const auto out_path = dir.file("out");
    const auto err_path = dir.file("err");
    // Text still buffered here would be copied by the fork and written a second time by the child.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(stdout_path ? stdout_path : out_path.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(100);
        ::close(out);
        ::close(err);
        const int code = body();
        // _exit flushes no stdio buffers, so body's output would be lost without this.
        std::fflush(nullptr);
        ::_exit(code);
    }
    ChildOutput run;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!stdout_path) run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

}  // namespace drav_test

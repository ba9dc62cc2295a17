#pragma once
// Runs a piece of a test in a forked child whose standard output and error go to files, for code
// that writes to the process's streams, environment or working directory.

#include <functional>
#include <string>

namespace drav_test {

struct ChildOutput {
    int exit_code = -1;  // 128 + signal number when the child was killed; -1 when it never ran
    std::string out;
    std::string err;
};

// Forks; in the child, standard output and error go to files of a temporary directory and
// `body` runs, its result becoming the child's exit status (100: the streams could not be
// redirected). The parent waits and collects the exit code and both streams. With
// `stdout_path`, standard output goes to that file instead (e.g. /dev/full) and `out` stays
// empty.
ChildOutput run_in_child(const std::function<int()>& body, const char* stdout_path = nullptr);

}  // namespace drav_test

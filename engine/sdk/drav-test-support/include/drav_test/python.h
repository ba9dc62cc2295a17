#pragma once
// Runs the project's Python oracles (tools/oracles/) with Debian's interpreter.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace drav_test {

struct PythonResult {
    int status = -1;  // exit status, or 128 + signal number when the interpreter was killed
    std::string out;
    std::string err;
};

// Spawns DRAV_PYTHON without a shell on `script` (a path relative to tools/oracles/ or an
// absolute path) with `args`, writes `stdin_bytes` to its standard input and collects both
// output streams. A failure to spawn is reported as status -1 with the reason in `err`.
PythonResult run_python(std::string_view script, const std::vector<std::string>& args = {},
                        std::string_view stdin_bytes = {});

// An oracle's "key value" lines as key -> value: the key is everything before the line's last
// space. Lines without a space are skipped; a repeated key keeps its last value.
std::map<std::string, std::string> key_value_lines(std::string_view text);

// Absolute path of a file in the source tree, e.g. source_path("tools/oracles/x.py").
std::string source_path(std::string_view relative);

}  // namespace drav_test

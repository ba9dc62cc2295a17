/*
 * Forks a child for each launch case and brings back what it left: exit code, standard output and
 * error, and the files it wrote. run_in_child makes a folder in the parent, prepares the child's
 * environment, working directory and executable lookup, runs the body and reads the folder
 * afterwards. child_file writes to the folder whose path run_in_child stored in the child, so it
 * works only inside the body. run_process takes another path: it replaces the child with a program
 * and collects no files.
 */
#include "launch_test_support.h"

#include "drav_native/launch/launch_seams.h"
#include "drav_native/launch/process_entry.h"
#include "drav_test/child_process.h"
#include "run_recorder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace drav_launch_test {

namespace {

std::string child_folder;
// A global because the replaced lookup is a plain function pointer and cannot capture the path.
std::string fake_executable;

bool fake_executable_lookup(char* out, std::size_t capacity) {
    // The terminating zero needs a place too: "/dravmark" has 9 characters and is refused at
    // capacity 9, accepted at 10.
    if (fake_executable == kNoExecutable || fake_executable.size() >= capacity) return false;
    std::memcpy(out, fake_executable.c_str(), fake_executable.size() + 1);
    return true;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

ChildRun run_in_child(const ChildSetup& setup, const std::function<int()>& body) {
    drav_test::TempDir dir;
    const auto files = dir.file("files");
    std::filesystem::create_directories(files);
    const auto child = drav_test::run_in_child([&] {
        ::clearenv();
        // The value 1 means overwrite, so the later pair wins when a name is given twice.
        for (const auto& [name, value] : setup.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (!setup.working_directory.empty() && ::chdir(setup.working_directory.c_str()) != 0)
            return 101;
        child_folder = files.string();
        if (!setup.executable.empty()) {
            fake_executable = setup.executable;
            drav_native::replace_executable_path_lookup(&fake_executable_lookup);
        }
        return body();
    });
    ChildRun run{child.exit_code, child.out, child.err, {}};
    // A negative code skips the files but keeps the captured output and error.
    if (run.exit_code < 0) return run;
    for (const auto& entry : std::filesystem::directory_iterator(files))
        run.files[entry.path().filename().string()] = drav_test::read_file(entry.path());
    return run;
}

ChildRun run_configured_desktop(const std::vector<std::string>& arguments, const ChildSetup& setup,
                                int host_status) {
    return run_in_child(setup, [&] {
        // Sharing child_folder with child_file() is what puts the recorder's files in
        // ChildRun::files. It is already set, since run_in_child assigns it before calling the
        // body.
        drav_native_test::install_run_recorder(child_folder, host_status);
        std::vector<const char*> argv{"dravmark"};
        for (const auto& argument : arguments)
            argv.push_back(argument.c_str());
        const std::int32_t status = dravRunConfiguredDesktop(
            nullptr, nullptr, static_cast<std::int32_t>(argv.size()), argv.data());
        child_file("final-environment", drav_environment());
        child_file("final-working-directory", working_directory());
        return status;
    });
}

void child_file(const std::string& name, const std::string& text) {
    write_bytes(std::filesystem::path(child_folder) / name, text);
}

std::string drav_environment() {
    std::vector<std::string> variables;
    // clearenv() leaves no array at all.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "DRAV_", 5) == 0) variables.emplace_back(*entry);
    // The order of environ is not defined; sorting makes two dumps comparable.
    std::sort(variables.begin(), variables.end());
    std::string dump;
    for (const auto& line : variables)
        dump += line + "\n";
    return dump;
}

std::string working_directory() {
    char directory[4096];
    return ::getcwd(directory, sizeof directory) != nullptr ? directory : "unavailable";
}

std::string variable(const std::string& dump, const std::string& name) {
    // The "=" keeps DRAV_A from matching DRAV_AB. For DRAV_B in "DRAV_A=1\nDRAV_B=22\n" the second
    // line starts at 9 and ends at 18, the key has 7 characters, and the 2 from position 16 are
    // returned.
    const std::string key = name + "=";
    std::size_t start = 0;
    while (start < dump.size()) {
        std::size_t end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        if (dump.compare(start, key.size(), key) == 0)
            return dump.substr(start + key.size(), end - start - key.size());
        start = end + 1;
    }
    return "<unset>";
}

Package::Package(const PackageContents& contents) {
    root_ = dir_.file("package").string();
    std::filesystem::create_directories(root_ + "/Maps");
    write_bytes(executable(), "not an executable: the launch only looks at its folder\n");
    if (contents.map_catalogue) write_bytes(path("MapCatalogue.json"), "{}\n");
    if (contents.arena_list) write_bytes(path("Maps/catalogue.txt"), contents.catalogue_list);
    // Written even without a catalogue, so the list and the files can disagree on purpose.
    for (const auto& arena : contents.arenas)
        write_bytes(path("Maps/" + arena), "{}\n");
    if (contents.write_community_config)
        write_bytes(path("CommunityClientConfig.json"), contents.community_config);
}

ProcessRun run_process(const std::vector<std::string>& arguments, const Environment& environment,
                       const std::string& working_directory) {
    std::vector<std::string> pairs;
    for (const auto& [name, value] : environment)
        pairs.push_back(name + "=" + value);
    // Pointers are taken only once pairs is complete; a growing vector may move its strings and
    // leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& pair : pairs)
        envp.push_back(pair.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return drav_test::run_in_child([&] {
        // A relative arguments[0] is resolved after this change of directory, and execve does not
        // search PATH. It returns only on failure, hence 102.
        if (::chdir(working_directory.c_str()) != 0) return 101;
        ::execve(argv[0], argv.data(), envp.data());
        return 102;
    });
}

std::string golden(const std::string& name) {
    return drav_test::read_file(std::filesystem::path(DRAV_LAUNCH_GOLDEN_DIR) / name);
}

}  // namespace drav_launch_test

#pragma once
// Shared pieces of the launch tests. The launch writes the process environment and the working
// directory, so every case runs in a forked child that starts from an empty environment.

#include "drav_test/child_process.h"
#include "drav_test/temp_dir.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace drav_launch_test {

using Environment = std::vector<std::pair<std::string, std::string>>;

// As ChildSetup::executable: the executable's path cannot be had.
inline const std::string kNoExecutable = "<none>";

struct ChildSetup {
    ChildSetup(Environment environment = {}, std::string working_directory = {},
               std::string executable = {})
        : environment(std::move(environment)),
          working_directory(std::move(working_directory)),
          executable(std::move(executable)) {}
    Environment environment;        // the child's whole environment
    std::string working_directory;  // when not empty, the child starts there
    std::string executable;         // when not empty, the executable path the launch sees
};

struct ChildRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;  // what the child wrote with child_file()
};

// Runs `body` in a child with standard output and error going to files; its result is the
// exit code.
ChildRun run_in_child(const ChildSetup& setup, const std::function<int()>& body);

// dravRunConfiguredDesktop with `arguments` after the program "dravmark", in a child, with the
// run recorder (run_recorder.h) answering `host_status`: its files land in ChildRun::files, and
// "final-environment" and "final-working-directory" hold the state after the launch. The exit
// code is the launch's status.
ChildRun run_configured_desktop(const std::vector<std::string>& arguments, const ChildSetup& setup,
                                int host_status = 0);

// Inside a child: keeps `text` under `name` for the parent's ChildRun::files.
void child_file(const std::string& name, const std::string& text);

// Inside a child: every DRAV_* variable as sorted "NAME=value" lines.
std::string drav_environment();

// Inside a child: the working directory.
std::string working_directory();

// The value of NAME in the "NAME=value" lines of drav_environment(), or "<unset>".
std::string variable(const std::string& dump, const std::string& name);

// A package folder: the fake executable "dravmark", MapCatalogue.json, Maps/catalogue.txt, the
// listed arenas and CommunityClientConfig.json.
struct PackageContents {
    std::string catalogue_list = "one.runtime-arena.json\n";
    std::vector<std::string> arenas = {"one.runtime-arena.json"};
    bool map_catalogue = true;
    bool arena_list = true;
    std::string community_config =
        R"({"schemaVersion":1,"communityBaseUrl":"https://community.example.test"})";
    bool write_community_config = true;
};

class Package {
  public:
    explicit Package(const PackageContents& contents = {});
    // The package folder and its executable.
    const std::string& root() const { return root_; }
    std::string executable() const { return root_ + "/dravmark"; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    const drav_test::TempDir& dir() const { return dir_; }

  private:
    drav_test::TempDir dir_;
    std::string root_;
};

// Runs the program `arguments[0]` with exactly `environment`, from `working_directory`.
using ProcessRun = drav_test::ChildOutput;
ProcessRun run_process(const std::vector<std::string>& arguments, const Environment& environment,
                       const std::string& working_directory);

// Bytes of a file under engine/native/tests/launch/golden/.
std::string golden(const std::string& name);

}  // namespace drav_launch_test

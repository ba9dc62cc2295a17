// Process entry: the collision contract report, the diagnostic log and its failure notice, and
// the whole launch of drav-launch-test-product, run as a child process.

#include "drav_native/launch/process_entry.h"
#include "drav_native/launch/windows_runtime.h"
#include "launch_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace process_entry_test {

namespace {

using drav_launch_test::Environment;
using drav_launch_test::run_process;

// The build supplies this path. The usage text repeats it as the process was started with it,
// while the log header shows the real path from product_path().
const std::string kProduct = DRAV_LAUNCH_TEST_PRODUCT;
const std::string kCaption = "Dravmark host smoke";  // the test product's display name

// clang-format off
std::string usage(const std::string& program) {
    // `program` is inserted three times, once for each form of the command line. The text is
    // compared byte for byte, so its spacing and line breaks count.
    return "Usage: " + program + " [--mode game|forge|editor|playtest] [--map PATH] [--watch PATH] [--selection PATH]\n"
           "       [--camera fly|orbit|walk|inspect|celestial|underpass-a|underpass-b|underpass-relay|underpass-choke|material-detail] [--no-stats]\n"
           "       [--preview-session ID] [--window-width PIXELS] [--window-height PIXELS] [--fullscreen|--windowed]\n"
           "       [--connect HOST PORT] [--player-name NAME]\n"
           "       " + program + " --mode asset-preview --asset PATH.glb [--asset-manifest PATH.json]\n"
           "       [--asset-view beauty|top|side|front|rear|rear-high|rear-low|near-end-on|engineering|cockpit|beauty-opposite|side-opposite|concept-primary|concept-opposite]\n"
           "       [--asset-team neutral|red|green] [--asset-control idle|forward|boost-forward|reverse|left|right|up]\n"
           "       [--asset-cannon-pitch DEGREES]\n"
           "       [--watch PATH.glb]\n"
           "       " + program + " --tooling-capabilities\n";
}

// One line for each protocol version. The second adds the asset controls to the first; the third
// adds five views to the nine of the earlier two, which gives the 14 that usage() lists for
// --asset-view, and the cannon's range of -12 to 12 degrees.
const std::string kCapabilities =
    "[tooling-capabilities] protocols=asset-preview-v1 assetViews=beauty,top,side,front,rear,rear-high,rear-low,near-end-on,engineering assetTeams=neutral,red,green watchPolicy=restart\n"
    "[tooling-capabilities] protocols=asset-preview-v2 assetViews=beauty,top,side,front,rear,rear-high,rear-low,near-end-on,engineering assetTeams=neutral,red,green assetControls=idle,forward,boost-forward,reverse,left,right,up actuatorFx=manifest-owned watchPolicy=restart\n"
    "[tooling-capabilities] protocols=asset-preview-v3 assetViews=beauty,top,side,front,rear,rear-high,rear-low,near-end-on,engineering,cockpit,beauty-opposite,side-opposite,concept-primary,concept-opposite assetTeams=neutral,red,green assetControls=idle,forward,boost-forward,reverse,left,right,up actuatorFx=manifest-owned mechanicalJoints=bounded-revolute cannonPitchDegrees=-12..12 watchPolicy=restart\n";
// clang-format on

std::string header(const std::string& executable, const std::string& directory,
                   const std::string& log) {
    // The first line of a fresh log. It names the log's own path, so a test that moves the log has
    // to pass the new path here as well.
    return "[windows-runtime] executable=" + executable +
           " initial-working-directory=" + directory + " log=" + log + "\n";
}

std::string notice(const std::string& what, const std::string& log, int status) {
    // `log` is either a path or the words for inherited streams. `status` is the full status and
    // not the one the process ends with: WholeLaunch expects 256 here from a process that exits
    // with 1.
    return "[windows-runtime-error] " + kCaption + " " + what + "\n\nDiagnostic log:\n" + log +
           "\n\nExit code: " + std::to_string(status) + "\n";
}

std::string read_or_missing(const std::string& path) {
    // Keeps a log that was not written apart from an empty one, and makes a comparison fail with
    // readable text.
    if (!std::filesystem::exists(path)) return "<missing>";
    return drav_test::read_file(path);
}

// The real path of the test product, as /proc/self/exe gives it.
std::string product_path() {
    // canonical() resolves symbolic links, as the kernel does for /proc/self/exe, and throws if
    // the product has not been built.
    return std::filesystem::canonical(kProduct).string();
}

TEST(CollisionContractReport, WritesTheDocument) {
    drav_test::TempDir dir;
    const std::string report = dir.file("r.json").string();
    // This folder is not created, so its absence after the run shows that nothing was logged under
    // HOME.
    const std::string home = dir.file("h").string();
    const auto run = run_process({kProduct, "--collision-contract-report", report},
                                 {{"HOME", home}}, dir.path().string());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The document is a single line closed by a line feed, 239 bytes in all, the size checked
    // again below.
    EXPECT_EQ(read_or_missing(report),
              "{\"schema\":\"drav-collision-contract-report-v1\",\"productIdentity\":"
              "\"0123456789abcdef01234567\",\"shapeCount\":3,\"shieldRadiusMillimeters\":1200,"
              "\"matrix\":{\"oldAabbCorner\":\"clear\",\"admittedHull\":\"hit\",\"shieldOutside\":"
              "\"clear\",\"shieldInside\":\"hit\"}}\n");
    EXPECT_FALSE(std::filesystem::exists(home)) << "the report starts no log";
    // An existing report is replaced.
    std::ofstream(report) << std::string(1000, 'x');
    ASSERT_EQ(run_process({kProduct, "--collision-contract-report", report}, {{"HOME", home}}, "/")
                  .exit_code,
              0);
    // The file held 1000 bytes before this run. Without truncation the new text would cover the
    // first 239 and the size would stay 1000.
    EXPECT_EQ(drav_test::read_file(report).size(), 239U);
}

TEST(CollisionContractReport, Refusals) {
    drav_test::TempDir dir;
    // A regular file under this name makes the path file/r.json impossible to open.
    dir.write("file", "x");
    const std::string report = dir.file("r.json").string();
    const std::string rejected = "collision contract report: product evidence rejected\n";
    // The three malformed command lines share this text: no path, an empty path and one argument
    // too many. The option takes exactly one path that is not empty.
    const std::string usage_line =
        "Usage: " + kProduct + " --collision-contract-report <report-path>\n";
    // An empty `shape_count` means that no document may exist after the run.
    struct Row {
        const char* name;
        std::vector<std::string> arguments;  // after the program
        Environment environment;
        int exit_code;
        std::string err;
        std::string shape_count;  // in the document, when written
    };
    // An identity needs 24 lower-case hex digits; the short one has 23. The shape counts 1 and 16
    // are the accepted ends, with 0 and 17 just outside them. Bad evidence gives the same message
    // whatever part is at fault, and a path that cannot be opened gives its own.
    const Row rows[] = {
        {"no path", {"--collision-contract-report"}, {}, 1, usage_line, ""},
        {"an empty path", {"--collision-contract-report", ""}, {}, 1, usage_line, ""},
        {"a fourth argument", {"--collision-contract-report", report, "x"}, {}, 1, usage_line, ""},
        {"upper-case hex",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_IDENTITY", "0123456789ABCDEF01234567"}},
         1,
         rejected,
         ""},
        {"a short identity",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_IDENTITY", "0123456789abcdef0123456"}},
         1,
         rejected,
         ""},
        {"0 shapes",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_SHAPES", "0"}},
         1,
         rejected,
         ""},
        {"17 shapes",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_SHAPES", "17"}},
         1,
         rejected,
         ""},
        {"1 shape",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_SHAPES", "1"}},
         0,
         "",
         "1"},
        {"9 shapes: the game's own ship",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_SHAPES", "9"}},
         0,
         "",
         "9"},
        {"16 shapes",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_SHAPES", "16"}},
         0,
         "",
         "16"},
        {"a radius of 0",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_RADIUS", "0"}},
         1,
         rejected,
         ""},
        {"an expectation of 2",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_MATRIX", "1,2,1,1"}},
         1,
         rejected,
         ""},
        {"an expectation of 0",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_MATRIX", "1,1,1,0"}},
         1,
         rejected,
         ""},
        {"product status 4",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_STATUS", "4"}},
         1,
         rejected,
         ""},
        {"product status 5",
         {"--collision-contract-report", report},
         {{"DRAV_TEST_PRODUCT_COLLISION_STATUS", "5"}},
         1,
         rejected,
         ""},
        {"a path under a regular file",
         {"--collision-contract-report", dir.file("file/r.json").string()},
         {},
         1,
         "collision contract report: cannot open output path\n",
         ""},
        {"a path that is a folder",
         {"--collision-contract-report", dir.path().string()},
         {},
         1,
         "collision contract report: cannot open output path\n",
         ""},
    };
    for (const Row& row : rows) {
        // The rows share one path, so a document left by an earlier row would hide a missing one
        // or break a refusal.
        std::filesystem::remove(report);
        std::vector<std::string> arguments{kProduct};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        // The row is const, so HOME is added to a copy.
        Environment environment = row.environment;
        environment.emplace_back("HOME", dir.file("h").string());
        const auto run = run_process(arguments, environment, dir.path().string());
        EXPECT_EQ(run.exit_code, row.exit_code) << row.name;
        EXPECT_EQ(run.err, row.err) << row.name;
        EXPECT_EQ(run.out, "") << row.name;
        if (row.shape_count.empty()) {
            EXPECT_FALSE(std::filesystem::exists(report)) << row.name;
        } else {
            // The comma ends the number; without it an expected 1 would also match 16.
            EXPECT_NE(read_or_missing(report).find("\"shapeCount\":" + row.shape_count + ","),
                      std::string::npos)
                << row.name;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("h"))) << row.name << ": no log folder";
    }
}

TEST(CollisionContractReport, OnlyAsTheFirstArgument) {
    drav_test::TempDir dir;
    const std::string state = dir.file("state").string();
    const std::string log = state + "/Dravmark/Logs/runtime-latest.log";
    // In second place the report option is an ordinary argument of the launch. The log is started,
    // the option is refused as unknown with status 2, where a refused report ends with 1, and no
    // file is written.
    const auto run = run_process({kProduct, "--windowed", "--collision-contract-report", "r.json"},
                                 {{"XDG_STATE_HOME", state}}, dir.path().string());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(read_or_missing(log), header(product_path(), dir.path().string(), log) +
                                        "Unknown option: --collision-contract-report\n" +
                                        usage(kProduct));
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.json")));
}

// Calls the two functions directly, without a child process, because none of these arguments leads
// to a written report.
TEST(CollisionContractReport, RequestedOnlyExactly) {
    const char* const report[] = {"game", "--collision-contract-report", "r"};
    const char* const other[] = {"game", "--collision-contract-report=r"};
    const char* const missing[] = {"game", nullptr};
    EXPECT_EQ(collisionContractReportRequested(3, report), 1);
    // The array does hold the option at index 1, but a count of 1 puts it out of reach, so the
    // count has to be tested before the element.
    EXPECT_EQ(collisionContractReportRequested(1, report), 0);
    EXPECT_EQ(collisionContractReportRequested(2, other), 0);
    // A null element and, in the next call, a null array must both answer 0 instead of being read.
    EXPECT_EQ(collisionContractReportRequested(2, missing), 0);
    EXPECT_EQ(collisionContractReportRequested(3, nullptr), 0);
    EXPECT_EQ(collisionContractReportRun(2, other), 1) << "not requested: no output, status 1";
}

TEST(DiagnosticLog, HelpAndCapabilities) {
    drav_test::TempDir dir;
    const std::string state = dir.file("state").string();
    const std::string log = state + "/Dravmark/Logs/runtime-latest.log";
    // With both variables set the log is expected under XDG_STATE_HOME, which comes before HOME.
    const Environment environment = {{"HOME", dir.file("h").string()}, {"XDG_STATE_HOME", state}};
    const std::string head = header(product_path(), dir.path().string(), log);
    // Both spellings write to the same log. The second comparison holds only because the first
    // run's text is gone by then.
    for (const char* help : {"--help", "-h"}) {
        const auto run = run_process({kProduct, help}, environment, dir.path().string());
        EXPECT_EQ(run.exit_code, 0) << help;
        EXPECT_EQ(read_or_missing(log), head + usage(kProduct)) << help;
        // The terminal the process started from gets the answer as well.
        EXPECT_EQ(run.out, usage(kProduct)) << help;
        EXPECT_EQ(run.err, "") << help << ": no failure notice";
    }
    // Started from another folder, so the header is built afresh with / in place of the temporary
    // folder.
    const auto capabilities = run_process({kProduct, "--tooling-capabilities"}, environment, "/");
    EXPECT_EQ(capabilities.exit_code, 0);
    EXPECT_EQ(read_or_missing(log), header(product_path(), "/", log) + kCapabilities);
    EXPECT_EQ(capabilities.out, kCapabilities);

    // Neither option wins over the other: the pair is refused with status 2 and no help is logged.
    const auto together =
        run_process({kProduct, "--tooling-capabilities", "--help"}, environment, "/");
    EXPECT_EQ(together.exit_code, 2);
    EXPECT_EQ(read_or_missing(log),
              header(product_path(), "/", log) + "--tooling-capabilities must be used alone\n");
}

TEST(DiagnosticLog, RefusedCommandLine) {
    drav_test::TempDir dir;
    const std::string state = dir.file("state").string();
    const std::string log = state + "/Dravmark/Logs/runtime-latest.log";
    const std::string message = "--mode requires game, forge, editor, playtest, or asset-preview\n";
    const auto run = run_process({kProduct, "--mode", "bogus"}, {{"XDG_STATE_HOME", state}}, "/");
    EXPECT_EQ(run.exit_code, 2);
    // The log holds the message but not the failure notice, which goes to the original standard
    // error alone.
    EXPECT_EQ(read_or_missing(log), header(product_path(), "/", log) + message);
    EXPECT_EQ(run.err, message + notice("could not start correctly.", log, 2));
    EXPECT_EQ(run.out, "");

    const auto bogus = run_process({kProduct, "--bogus"}, {{"XDG_STATE_HOME", state}}, "/");
    EXPECT_EQ(bogus.exit_code, 2);
    EXPECT_EQ(read_or_missing(log),
              header(product_path(), "/", log) + "Unknown option: --bogus\n" + usage(kProduct));
    // The streams are told apart at the terminal, with the message on standard error and the usage
    // on standard output, while the log receives both in the order they were written.
    EXPECT_EQ(bogus.err,
              "Unknown option: --bogus\n" + notice("could not start correctly.", log, 2));
    EXPECT_EQ(bogus.out, usage(kProduct));
}

TEST(DiagnosticLog, HiddenHarnessRun) {
    drav_test::TempDir dir;
    const std::string state = dir.file("state").string();
    const std::string log = state + "/Dravmark/Logs/runtime-latest.log";
    const std::string message = "--mode requires game, forge, editor, playtest, or asset-preview\n";
    // With the variable set to 1 no log file is opened. The streams stay as inherited, and the
    // notice names them where a path would stand.
    const auto hidden =
        run_process({kProduct, "--mode", "bogus"},
                    {{"XDG_STATE_HOME", state}, {"TESSERAN_HIDE_WINDOW", "1"}}, "/");
    EXPECT_EQ(hidden.exit_code, 2);
    EXPECT_FALSE(std::filesystem::exists(state)) << "no log";
    EXPECT_EQ(hidden.out,
              "[windows-runtime] log=inherited-streams presentation=hidden-candidate\n");
    EXPECT_EQ(hidden.err,
              message + notice("could not start correctly.", "inherited stdout/stderr", 2));

    // The value must be exactly 1: a trailing blank, 0, true and an empty value all leave the
    // normal log in place.
    for (const char* value : {"true", "1 ", "0", ""}) {
        // Removes the log of the run before, so that the file read below must come from this one.
        std::filesystem::remove_all(state);
        const auto run =
            run_process({kProduct, "--mode", "bogus"},
                        {{"XDG_STATE_HOME", state}, {"TESSERAN_HIDE_WINDOW", value}}, "/");
        EXPECT_EQ(run.exit_code, 2) << value;
        EXPECT_EQ(read_or_missing(log), header(product_path(), "/", log) + message)
            << "'" << value << "' does not count";
    }
}

TEST(DiagnosticLog, Location) {
    drav_test::TempDir dir;
    // A copy of the test product, so that a log beside the executable lands in the test's folder.
    const std::string bin = dir.file("bin").string();
    std::filesystem::create_directories(bin);
    // The expected header uses this path as it stands, so it has to equal what /proc/self/exe
    // gives for the copy.
    const std::string product = bin + "/product";
    std::filesystem::copy_file(kProduct, product);
    const std::string beside = bin + "/runtime-latest.log";
    const std::string home = dir.file("home").string();
    dir.write("blocked", "a regular file where a folder should be");
    struct Row {
        const char* name;
        Environment environment;
        std::string log;
    };
    // XDG_STATE_HOME counts only when it is an absolute path; a relative or empty one gives way to
    // HOME. When it is absolute but cannot be used, the log goes beside the executable and not to
    // HOME, as the fifth row shows with both set. With neither variable the log is also beside the
    // executable.
    const Row rows[] = {
        {"the XDG state folder",
         {{"XDG_STATE_HOME", dir.file("xdg").string()}, {"HOME", home}},
         dir.file("xdg").string() + "/Dravmark/Logs/runtime-latest.log"},
        {"home when XDG is unset",
         {{"HOME", home}},
         home + "/.local/state/Dravmark/Logs/runtime-latest.log"},
        {"home when XDG is relative",
         {{"HOME", home}, {"XDG_STATE_HOME", "state"}},
         home + "/.local/state/Dravmark/Logs/runtime-latest.log"},
        {"home when XDG is empty",
         {{"HOME", home}, {"XDG_STATE_HOME", ""}},
         home + "/.local/state/Dravmark/Logs/runtime-latest.log"},
        {"beside the executable when the base cannot be made",
         {{"XDG_STATE_HOME", dir.file("blocked").string() + "/state"}, {"HOME", home}},
         beside},
        {"beside the executable when the base is a file",
         {{"XDG_STATE_HOME", dir.file("blocked").string()}},
         beside},
        {"beside the executable without a base", {}, beside},
    };
    for (const Row& row : rows) {
        // Several rows share these two places, and a log left there by an earlier row could pass
        // for this one.
        std::filesystem::remove_all(home);
        std::filesystem::remove(beside);
        const auto run = run_process({product, "--help"}, row.environment, "/");
        EXPECT_EQ(run.exit_code, 0) << row.name;
        EXPECT_EQ(read_or_missing(row.log), header(product, "/", row.log) + usage(product))
            << row.name;
    }
    // The missing folders of the base are made private.
    std::filesystem::remove_all(home);
    const std::string log = home + "/.local/state/Dravmark/Logs/runtime-latest.log";
    // Home itself was removed just above, so this run has to create the whole chain of folders
    // whose modes are checked next.
    ASSERT_EQ(run_process({product, "-h"}, {{"HOME", home}}, "/").exit_code, 0);
    for (const std::string& folder :
         {home, home + "/.local", home + "/.local/state", home + "/.local/state/Dravmark/Logs"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        // The mask drops the file type bits and keeps the permissions: the owner may do
        // everything, group and others nothing.
        EXPECT_EQ(info.st_mode & 0777, 0700U) << folder;
    }

    // Truncated at every start.
    std::ofstream(log) << std::string(10000, 'x');
    ASSERT_EQ(run_process({product, "-h"}, {{"HOME", home}}, "/").exit_code, 0);
    // An exact match shows that none of the 10000 bytes written above are left behind the new
    // text.
    EXPECT_EQ(drav_test::read_file(log), header(product, "/", log) + usage(product));
}

TEST(WholeLaunch, ThroughTheRecordedHostRun) {
    drav_launch_test::Package package;
    // The real executable inside the package: /proc/self/exe finds the layout.
    const std::string product = package.root() + "/drav-launch-test-product";
    std::filesystem::copy_file(kProduct, product);
    drav_test::TempDir records;
    const std::string state = package.dir().file("state").string();
    const std::string log = state + "/Dravmark/Logs/runtime-latest.log";
    // This variable names the folder for the records. With it the host run is recorded; the next
    // test leaves it out and reaches the real one.
    const Environment environment = {{"XDG_STATE_HOME", state},
                                     {"DRAV_LAUNCH_TEST_RUN_RECORD", records.path().string()}};

    const auto run = run_process({product}, environment, "/");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // What PackagedStart reads from standard output goes to the log in the whole launch, so the
    // terminal stays empty.
    EXPECT_EQ(run.out, "");
    // The golden file of PackagedStart serves here too, since the plan of a plain start holds no
    // path of the package.
    EXPECT_EQ(drav_test::read_file(records.file("plan")),
              drav_launch_test::golden("packaged-start.plan"));
    EXPECT_EQ(drav_test::read_file(records.file("working-directory")), package.root());
    const std::string pkg = package.root();
    // After the header come the same two lines that PlainStart finds on standard output.
    EXPECT_EQ(read_or_missing(log),
              header(product, "/", log) + "[package] root=" + pkg + " map-catalogue=" + pkg +
                  "/MapCatalogue.json default-arena=" + pkg +
                  "/Maps/one.runtime-arena.json arena-count=1\n"
                  "[community-config] source=packaged-production schemaVersion=1 path=" +
                  pkg + "/CommunityClientConfig.json\n");

    // A failing host run names the log; a status beyond 0 to 255 ends the process with 1.
    struct Row {
        const char* status;
        int exit_code;
    };
    // POSIX keeps just the low 8 bits of an exit status, so 256 would turn into 0 and look like
    // success, and -1 would turn into 255. Both must therefore end as 1.
    for (const Row row : {Row{"3", 3}, Row{"255", 255}, Row{"256", 1}, Row{"-1", 1}}) {
        Environment failing = environment;
        failing.emplace_back("DRAV_LAUNCH_TEST_RUN_STATUS", row.status);
        const auto failed = run_process({product}, failing, "/");
        EXPECT_EQ(failed.exit_code, row.exit_code) << row.status;
        // The notice still gives the full status, such as 256 or -1, and not the one the process
        // ended with.
        EXPECT_EQ(failed.err, notice("could not start correctly.", log, std::stoi(row.status)))
            << row.status;
    }
}

// The launch hands over to the build's desktop host run; in a package without fonts that run
// stops before it opens a window.
TEST(WholeLaunch, HandsOverToTheDesktopHostRun) {
    drav_launch_test::Package package;
    const std::string product = package.root() + "/drav-launch-test-product";
    std::filesystem::copy_file(kProduct, product);
    const std::string state = package.dir().file("state").string();
    const std::string log = state + "/Dravmark/Logs/runtime-latest.log";
    // Without the record variable the launch goes on to the desktop host run, and the missing font
    // ends it with status 2.
    const auto run = run_process({product}, {{"XDG_STATE_HOME", state}}, "/");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, notice("could not start correctly.", log, 2));
    const std::string logged = read_or_missing(log);
    // These lines are searched for instead of comparing the whole log, so other output of the host
    // run does not matter here.
    EXPECT_NE(logged.find("[desktop-host] application=\"drav-host-smoke\" lifecycle=bounded-v1\n"),
              std::string::npos);
    EXPECT_NE(logged.find("[ui-text] required primary UI font could not be initialized\n"),
              std::string::npos);
}

// The runtime's own rules, in children (it redirects the streams).
TEST(WindowsRuntime, Lifecycle) {
    drav_test::TempDir dir;
    const std::string state = dir.file("state").string();
    const std::string log = state + "/Dravmark/Logs/runtime-latest.log";
    // `folder` is the log folder's name given to windowsRuntimeInitialize, `start` says whether
    // the run is marked as started, and `status` goes to windowsRuntimeFinish.
    struct Row {
        const char* name;
        Environment environment;
        const char* folder;
        bool start;
        int status;
        std::string err;  // on the original standard error
    };
    // Status 0 gives no notice. For other statuses the wording depends on whether the start was
    // marked: could not start before it, a runtime error after it. A folder name with a separator,
    // or a dot, is refused and leaves no log, and the notice says so where the path would stand.
    const Row rows[] = {
        {"success says nothing", {{"XDG_STATE_HOME", state}}, "Dravmark", false, 0, ""},
        {"a failure before the start",
         {{"XDG_STATE_HOME", state}},
         "Dravmark",
         false,
         4,
         notice("could not start correctly.", log, 4)},
        {"a failure after the start",
         {{"XDG_STATE_HOME", state}},
         "Dravmark",
         true,
         -1,
         notice("encountered a runtime error and shut down safely.", log, -1)},
        {"a folder name with a separator: no log",
         {{"XDG_STATE_HOME", state}},
         "a/b",
         false,
         2,
         "[windows-runtime-error] " + kCaption +
             " could not start correctly.\n\nDiagnostic log:\nThe diagnostic log could not be "
             "created.\n\nExit code: 2\n"},
        {"dot",
         {{"XDG_STATE_HOME", state}},
         ".",
         false,
         2,
         "[windows-runtime-error] " + kCaption +
             " could not start correctly.\n\nDiagnostic log:\nThe diagnostic log could not be "
             "created.\n\nExit code: 2\n"},
        {"hidden",
         {{"XDG_STATE_HOME", state}, {"TESSERAN_HIDE_WINDOW", "1"}},
         "Dravmark",
         false,
         3,
         notice("could not start correctly.", "inherited stdout/stderr", 3)},
    };
    for (const Row& row : rows) {
        auto run = drav_launch_test::run_in_child({row.environment, "/", "/bin/product"}, [&] {
            // Read before initialization, so the trace also shows the path in force until a log is
            // opened. The rows without a log keep that path afterwards.
            std::string trace = std::string("before=") + windowsRuntimeLogPath() + "\n";
            const std::int32_t ready = windowsRuntimeInitialize(kCaption.c_str(), row.folder);
            trace += "ready=" + std::to_string(ready) + " path=" + windowsRuntimeLogPath() + "\n";
            // A second call gives the first call's result again. It neither moves the log to Other
            // nor adds a header, since the log is later expected to hold exactly one.
            trace +=
                "again=" + std::to_string(windowsRuntimeInitialize(kCaption.c_str(), "Other")) +
                "\n";
            trace += "started=" + std::to_string(windowsRuntimeHasStarted());
            // Initialization alone does not count as a start; the trace holds the flag from before
            // and after this step.
            if (row.start) windowsRuntimeMarkStarted();
            trace += "," + std::to_string(windowsRuntimeHasStarted()) + "\n";
            // Standard output has been redirected by now, so in the logged rows this line must
            // follow the header in the file. It needs no flush here, as the check below finds it
            // after the child has ended.
            std::printf("to the log\n");
            windowsRuntimeFinish(row.status, kCaption.c_str());
            windowsRuntimeFinish(row.status, kCaption.c_str());  // only the first acts
            // The trace goes to a file of its own because the standard streams may point at the
            // log, whose content is compared exactly.
            drav_launch_test::child_file("trace", trace);
            return 0;
        });
        EXPECT_EQ(run.err, row.err) << row.name;
        // The row's kind is read from its shape: a single variable with the folder Dravmark means
        // a log, two variables mean hidden. A new row with another variable would be sorted
        // wrongly unless these tests change too.
        const bool logged = std::string(row.folder) == "Dravmark" && row.environment.size() == 1;
        const bool hidden = row.environment.size() == 2;
        const std::string path = logged   ? log
                                 : hidden ? "inherited stdout/stderr"
                                          : "runtime-latest.log";
        // ready and again are 1 with a log and in a hidden run, where inherited streams count as
        // success. They are 0 when the folder name is refused.
        EXPECT_EQ(run.files["trace"],
                  "before=runtime-latest.log\nready=" + std::string(logged || hidden ? "1" : "0") +
                      " path=" + path + "\nagain=" + (logged || hidden ? "1" : "0") +
                      "\nstarted=0," + (row.start ? "1" : "0") + "\n")
            << row.name;
        if (logged) {
            EXPECT_EQ(read_or_missing(log), header("/bin/product", "/", log) + "to the log\n")
                << row.name;
        }
        // The next row has to start without this log, or a run that failed to write one could
        // still pass.
        std::filesystem::remove_all(state);
    }
}

}  // namespace

}  // namespace process_entry_test

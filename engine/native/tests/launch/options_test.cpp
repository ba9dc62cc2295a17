// The command line: each row runs configureRuntimeOptions in a child (it writes the environment
// and may change the working directory) and compares the result, the messages and the
// environment afterwards.

#include "drav_native/launch/runtime_options.h"
#include "launch_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace options_test {

namespace {

using drav_launch_test::Environment;
using drav_launch_test::variable;

// clang-format off
const std::string kUsage =
    "Usage: dravmark [--mode game|forge|editor|playtest] [--map PATH] [--watch PATH] [--selection PATH]\n"
    "       [--camera fly|orbit|walk|inspect|celestial|underpass-a|underpass-b|underpass-relay|underpass-choke|material-detail] [--no-stats]\n"
    "       [--preview-session ID] [--window-width PIXELS] [--window-height PIXELS] [--fullscreen|--windowed]\n"
    "       [--connect HOST PORT] [--player-name NAME]\n"
    "       dravmark --mode asset-preview --asset PATH.glb [--asset-manifest PATH.json]\n"
    "       [--asset-view beauty|top|side|front|rear|rear-high|rear-low|near-end-on|engineering|cockpit|beauty-opposite|side-opposite|concept-primary|concept-opposite]\n"
    "       [--asset-team neutral|red|green] [--asset-control idle|forward|boost-forward|reverse|left|right|up]\n"
    "       [--asset-cannon-pitch DEGREES]\n"
    "       [--watch PATH.glb]\n"
    "       dravmark --tooling-capabilities\n";

// One line per protocol, each repeating the one before and adding to it: v2 adds assetControls and
// actuatorFx, v3 adds five views after the first nine, mechanicalJoints and the cannon pitch
// range. The whole output is compared, so the order of the values, the spaces and the final
// newline all count. The range -12..12 printed here is the one the pitch rows below test at its
// edges, so a change to it touches both places.
const std::string kCapabilities =
    "[tooling-capabilities] protocols=asset-preview-v1 assetViews=beauty,top,side,front,rear,rear-high,rear-low,near-end-on,engineering assetTeams=neutral,red,green watchPolicy=restart\n"
    "[tooling-capabilities] protocols=asset-preview-v2 assetViews=beauty,top,side,front,rear,rear-high,rear-low,near-end-on,engineering assetTeams=neutral,red,green assetControls=idle,forward,boost-forward,reverse,left,right,up actuatorFx=manifest-owned watchPolicy=restart\n"
    "[tooling-capabilities] protocols=asset-preview-v3 assetViews=beauty,top,side,front,rear,rear-high,rear-low,near-end-on,engineering,cockpit,beauty-opposite,side-opposite,concept-primary,concept-opposite assetTeams=neutral,red,green assetControls=idle,forward,boost-forward,reverse,left,right,up actuatorFx=manifest-owned mechanicalJoints=bounded-revolute cannonPitchDegrees=-12..12 watchPolicy=restart\n";
// clang-format on

const std::string kAssetOnly =
    "--asset, --asset-manifest, --asset-view, --asset-team, --asset-control, and "
    "--asset-cannon-pitch require --mode asset-preview\n";
// Six rows share this message, one for each kind of option it lists. A player name is not among
// them: the accepted forge row passes --player-name and finds it in the environment.
const std::string kForge =
    "forge is isolated and does not accept map, watch, selection, camera, preview-session, or "
    "network options\n";
// For a port argument that is present but wrong. 65536 and 0 lie one step outside the range, while
// 80x, +80 and the empty string fail as text, although 80 itself would be in range.
const std::string kPort = "--connect port must be between 1 and 65535\n";
// For arguments that are missing, not wrong: "--connect host" ends before the port and gets this
// message, but an empty string in the port's place counts as present and gets kPort.
const std::string kConnect = "--connect requires HOST PORT\n";
// Shared by values out of range and text that is not accepted as a number, so a failing row does
// not tell by its message which of the two was met.
const std::string kPitch = "--asset-cannon-pitch requires a finite value from -12 to 12 degrees\n";
// The limit counts bytes. Both ends of the control characters are tried: tab lies below the
// printable ASCII range and DEL, 0x7f, just above it, so a test for bytes under 0x20 alone would
// not satisfy the rows.
const std::string kSession = "--preview-session requires 1-96 bytes without control characters\n";

struct Outcome {
    // Outside the results -1, 0 and 1 that the rows expect. It is also what an exit code of -1
    // turns into when run_options takes off its shift, so a child without a usable exit code fails
    // its row.
    int result = -2;
    std::string out;
    std::string err;
    std::string environment;
    std::string working_directory;
};

// Starting in "/" gives relative paths a known full form: maps/../b.json becomes /b.json wherever
// the tests are started from. An empty executable leaves the normal lookup of the executable's
// path in place.
Outcome run_options(const std::vector<std::string>& arguments, const Environment& environment,
                    const std::string& working_directory = "/",
                    const std::string& executable = "") {
    // The body runs in the forked child, where assigning to a captured variable would change only
    // the child's copy. What the parent is to learn has to go through the exit code, the output
    // streams or child_file().
    auto run = drav_launch_test::run_in_child({environment, working_directory, executable}, [&] {
        // The program name takes the first place, as in a real main, and the other pointers borrow
        // from `arguments`, which outlives the call. No null pointer closes the array, so the
        // count is the only mark of its end: "--connect h 1" gives 4.
        std::vector<const char*> argv{"dravmark"};
        for (const auto& argument : arguments)
            argv.push_back(argument.c_str());
        const std::int32_t result =
            configureRuntimeOptions(static_cast<std::int32_t>(argv.size()), argv.data());
        // Written whatever the result was, because a refused command line can already have changed
        // variables and the window rows check for that. Taken before the call, the dump would show
        // only the values the row handed in.
        drav_launch_test::child_file("environment", drav_launch_test::drav_environment());
        drav_launch_test::child_file("cwd", drav_launch_test::working_directory());
        // An exit code holds 0 to 255, so a result of -1 would come back as 255. The shift by one
        // turns -1, 0 and 1 into 0, 1 and 2.
        return result + 1;
    });
    // Takes the shift off again, so exit code 0 is the result -1. The 101 that run_in_child
    // returns when it cannot enter the working directory becomes 100, which no row expects.
    Outcome outcome{run.exit_code - 1, run.out, run.err, "", ""};
    // The file is absent when the child ended before writing it. The environment then stays empty
    // and variable() answers "<unset>" for every name, so a row that expects "<unset>" depends on
    // the result check to notice the early end.
    if (run.files.count("environment") != 0) outcome.environment = run.files.at("environment");
    if (run.files.count("cwd") != 0) outcome.working_directory = run.files.at("cwd");
    return outcome;
}

// The rows are initialised by position, so the order of the fields is part of every table below. A
// new field with a default, placed at the end like `out`, leaves the existing rows valid.
struct Row {
    const char* name;
    std::vector<std::string> arguments;
    // What the child inherits before the options are read. Rows use it to tell a value that is
    // overwritten from one that is only filled in when unset.
    Environment environment;
    int result;
    // Compared in full even when empty, so "" demands that nothing was written to standard error.
    std::string err;
    std::vector<std::pair<std::string, std::string>> variables;  // "<unset>" for absent
    // A marker is needed because the empty string is an expectation of its own: the refused
    // capabilities rows demand that nothing is printed. A row that omits the field leaves standard
    // output unchecked.
    std::string out = "<any>";
};

// A new child is forked for each row, so no row sees variables written by an earlier one and the
// order within a table is free. EXPECT instead of ASSERT lets the remaining checks and rows run
// after a mismatch, and the row's name in the message tells which one failed.
void check(const Row& row) {
    const Outcome outcome = run_options(row.arguments, row.environment);
    EXPECT_EQ(outcome.result, row.result) << row.name;
    EXPECT_EQ(outcome.err, row.err) << row.name;
    if (row.out != "<any>") {
        EXPECT_EQ(outcome.out, row.out) << row.name;
    }
    // Only the listed names are looked at; other variables may change without failing the row. An
    // empty value and a missing variable stay apart, since variable() returns "" for the first and
    // "<unset>" for the second.
    for (const auto& [name, value] : row.variables)
        EXPECT_EQ(variable(outcome.environment, name), value) << row.name << ": " << name;
}

// Help and capabilities give 1 and refusals give -1. An unknown option also prints the usage, on
// standard output, while its error goes to standard error; a bad value or a misused
// --tooling-capabilities prints only the error.
TEST(CommandLine, HelpCapabilitiesAndUnknownOptions) {
    // Several rows pin down which argument decides. In "--windowed --help --bogus" the help is
    // reached first, so --bogus raises no error; in "--mode bogus --help" the bad mode is reached
    // first and no usage appears. --tooling-capabilities does not follow that order: even after
    // --bogus it is the complaint about being used alone that comes out, so it has to be looked
    // for before the options are taken one by one.
    const Row rows[] = {
        {"--help", {"--help"}, {}, 1, "", {{"DRAV_RUNTIME_MODE", "<unset>"}}, kUsage},
        {"-h", {"-h"}, {}, 1, "", {}, kUsage},
        {"help after other options", {"--windowed", "--help", "--bogus"}, {}, 1, "", {}, kUsage},
        {"-help", {"-help"}, {}, -1, "Unknown option: -help\n", {}, kUsage},
        {"upper-case --HELP", {"--HELP"}, {}, -1, "Unknown option: --HELP\n", {}, kUsage},
        {"--bogus", {"--bogus"}, {}, -1, "Unknown option: --bogus\n", {}, kUsage},
        {"the report option after another",
         {"--windowed", "--collision-contract-report", "r.json"},
         {},
         -1,
         "Unknown option: --collision-contract-report\n",
         {},
         kUsage},
        {"capabilities alone", {"--tooling-capabilities"}, {}, 1, "", {}, kCapabilities},
        {"capabilities with help",
         {"--help", "--tooling-capabilities"},
         {},
         -1,
         "--tooling-capabilities must be used alone\n",
         {},
         ""},
        {"capabilities after an unknown option",
         {"--bogus", "--tooling-capabilities"},
         {},
         -1,
         "--tooling-capabilities must be used alone\n",
         {},
         ""},
        {"a bad mode hides a later --help",
         {"--mode", "bogus", "--help"},
         {},
         -1,
         "--mode requires game, forge, editor, playtest, or asset-preview\n",
         {},
         ""},
        {"--mode last",
         {"--mode"},
         {},
         -1,
         "--mode requires game, forge, editor, playtest, or asset-preview\n",
         {},
         ""},
    };
    for (const Row& row : rows)
        check(row);
}

TEST(CommandLine, ValuesOfOptions) {
    // The two lengths straddle the limit: 96 bytes must arrive unchanged in
    // DRAV_EDITOR_PREVIEW_SESSION, 97 must be refused.
    const std::string session96(96, 's');
    const std::string session97(97, 's');
    // Most rows give one option a missing or bad value and expect the message of that option, not
    // a later complaint about the mode. The pitch rows ask for more than strtod would: it accepts
    // 0x1, a leading blank, nan and inf, all refused here, while +1e1 (10) and .5 pass. 1e400 is
    // too large for a double. Signs differ between options, as a plus is allowed for the pitch but
    // not for the port.
    const Row rows[] = {
        {"--map last",
         {"--mode", "editor", "--map"},
         {},
         -1,
         "--map requires a runtime-arena path\n",
         {}},
        {"--watch last", {"--watch"}, {}, -1, "--watch requires a path\n", {}},
        {"--asset last", {"--asset"}, {}, -1, "--asset requires a GLB path\n", {}},
        {"--asset-manifest last",
         {"--asset-manifest"},
         {},
         -1,
         "--asset-manifest requires a JSON path\n",
         {}},
        {"--selection last", {"--selection"}, {}, -1, "--selection requires a sidecar path\n", {}},
        {"--asset-team blue",
         {"--asset-team", "blue"},
         {},
         -1,
         "--asset-team requires neutral, red, or green\n",
         {}},
        {"--asset-control jump",
         {"--asset-control", "jump"},
         {},
         -1,
         "--asset-control requires idle, forward, boost-forward, reverse, left, right, or up\n",
         {}},
        {"--asset-view sideways",
         {"--asset-view", "sideways"},
         {},
         -1,
         "--asset-view requires beauty, top, side, front, rear, rear-high, rear-low, near-end-on, "
         "engineering, cockpit, beauty-opposite, side-opposite, concept-primary, or "
         "concept-opposite\n",
         {}},
        {"--camera drone",
         {"--camera", "drone"},
         {},
         -1,
         "--camera requires fly, orbit, walk, inspect, celestial, underpass-a, underpass-b, "
         "underpass-relay, underpass-choke, or material-detail\n",
         {}},
        {"connect port 65536", {"--connect", "host", "65536"}, {}, -1, kPort, {}},
        {"connect port 0", {"--connect", "host", "0"}, {}, -1, kPort, {}},
        {"connect port 80x", {"--connect", "host", "80x"}, {}, -1, kPort, {}},
        {"connect port +80", {"--connect", "host", "+80"}, {}, -1, kPort, {}},
        {"connect port empty", {"--connect", "host", ""}, {}, -1, kPort, {}},
        {"connect without a port", {"--connect", "host"}, {}, -1, kConnect, {}},
        {"connect without anything", {"--connect"}, {}, -1, kConnect, {}},
        {"empty player name",
         {"--player-name", ""},
         {},
         -1,
         "--player-name requires a non-empty name\n",
         {}},
        {"player name last",
         {"--player-name"},
         {},
         -1,
         "--player-name requires a non-empty name\n",
         {}},
        // The pitch is read here; outside asset-preview an accepted value meets the asset rule.
        {"pitch 12", {"--mode", "forge", "--asset-cannon-pitch", "12"}, {}, -1, kAssetOnly, {}},
        {"pitch -12", {"--mode", "forge", "--asset-cannon-pitch", "-12"}, {}, -1, kAssetOnly, {}},
        {"pitch +1e1", {"--mode", "forge", "--asset-cannon-pitch", "+1e1"}, {}, -1, kAssetOnly, {}},
        {"pitch .5", {"--mode", "forge", "--asset-cannon-pitch", ".5"}, {}, -1, kAssetOnly, {}},
        {"pitch 12.5", {"--asset-cannon-pitch", "12.5"}, {}, -1, kPitch, {}},
        {"pitch -12.000001", {"--asset-cannon-pitch", "-12.000001"}, {}, -1, kPitch, {}},
        {"pitch nan", {"--asset-cannon-pitch", "nan"}, {}, -1, kPitch, {}},
        {"pitch inf", {"--asset-cannon-pitch", "inf"}, {}, -1, kPitch, {}},
        {"pitch hexadecimal", {"--asset-cannon-pitch", "0x1"}, {}, -1, kPitch, {}},
        {"pitch with a blank", {"--asset-cannon-pitch", " 1"}, {}, -1, kPitch, {}},
        {"pitch with a tail", {"--asset-cannon-pitch", "1 "}, {}, -1, kPitch, {}},
        {"pitch 1e400", {"--asset-cannon-pitch", "1e400"}, {}, -1, kPitch, {}},
        {"pitch empty", {"--asset-cannon-pitch", ""}, {}, -1, kPitch, {}},
        {"session of 96 bytes",
         {"--mode", "editor", "--map", "/a.json", "--preview-session", session96},
         {},
         0,
         "",
         {{"DRAV_EDITOR_PREVIEW_SESSION", session96}}},
        {"session of 97 bytes", {"--preview-session", session97}, {}, -1, kSession, {}},
        {"empty session", {"--preview-session", ""}, {}, -1, kSession, {}},
        {"session with a tab", {"--preview-session", "a\tb"}, {}, -1, kSession, {}},
        {"session with DEL", {"--preview-session", "a\x7f"}, {}, -1, kSession, {}},
    };
    for (const Row& row : rows)
        check(row);
}

// Separates variables written as soon as their option is read from those written once the whole
// line is accepted. The first kind survives a later refusal, the second does not.
TEST(CommandLine, WindowAndImmediateVariables) {
    // With "--window-width 800 --window-height abc --no-stats --bogus" the first three options
    // have already written 800, abc and 1 when --bogus is refused. The height is stored as text
    // without being checked as a number. DRAV_RUNTIME_MODE stays unset after a refusal even where
    // a valid --mode forge came first. For --fullscreen and --windowed the last one wins, and with
    // neither given an inherited 7 is left as it is. A missing width or height gives -1 with no
    // message, unlike the other options that lack a value.
    const Row rows[] = {
        {"fullscreen then windowed",
         {"--mode", "forge", "--fullscreen", "--windowed"},
         {},
         0,
         "",
         {{"DRAV_FULLSCREEN", "0"}}},
        {"windowed then fullscreen",
         {"--mode", "forge", "--windowed", "--fullscreen"},
         {},
         0,
         "",
         {{"DRAV_FULLSCREEN", "1"}}},
        {"editor leaves the inherited value",
         {"--mode", "editor", "--map", "/a.json"},
         {{"DRAV_FULLSCREEN", "7"}},
         0,
         "",
         {{"DRAV_FULLSCREEN", "7"}}},
        {"editor leaves it unset",
         {"--mode", "editor", "--map", "/a.json"},
         {},
         0,
         "",
         {{"DRAV_FULLSCREEN", "<unset>"}}},
        {"window width last refuses silently",
         {"--mode", "forge", "--window-width"},
         {},
         -1,
         "",
         {{"DRAV_WINDOW_WIDTH", "<unset>"}, {"DRAV_RUNTIME_MODE", "<unset>"}}},
        {"window height last refuses silently",
         {"--window-height"},
         {},
         -1,
         "",
         {{"DRAV_WINDOW_HEIGHT", "<unset>"}}},
        {"immediate writes stay after a refusal",
         {"--window-width", "800", "--window-height", "abc", "--no-stats", "--bogus"},
         {{"DRAV_HIDE_STATS", "0"}},
         -1,
         "Unknown option: --bogus\n",
         {{"DRAV_WINDOW_WIDTH", "800"},
          {"DRAV_WINDOW_HEIGHT", "abc"},
          {"DRAV_HIDE_STATS", "1"},
          {"DRAV_RUNTIME_MODE", "<unset>"}}},
    };
    for (const Row& row : rows)
        check(row);
}

// Covers what each mode demands, what it refuses, and how its defaults meet inherited variables.
// Whether a mode overwrites a value or only fills a gap differs by variable and by mode, so
// several rows start with a value that the default would replace.
TEST(CommandLine, ModesAndTheirEnvironment) {
    // Forge turns an inherited DRAV_AUDIO_DISABLED of 0 into 1 but keeps DRAV_HIDE_STATS at 0; the
    // editor keeps both its inherited audio setting and window title. --connect replaces an
    // inherited network mode with client, yet "Pilot" is used only when no player name exists.
    // Arena paths are made full and normalised, including an inherited one under forge, whereas
    // the watch and selection paths stay as typed. An asset option counts as given even when its
    // value is the default, so presence has to be tracked apart from the value.
    const Row rows[] = {
        {"editor needs a map",
         {"--mode", "editor"},
         {},
         -1,
         "--mode editor requires --map PATH\n",
         {}},
        {"playtest needs a map",
         {"--mode", "playtest"},
         {},
         -1,
         "--mode playtest requires --map PATH\n",
         {}},
        {"forge refuses a map", {"--mode", "forge", "--map", "/a.json"}, {}, -1, kForge, {}},
        {"forge refuses a watch", {"--mode", "forge", "--watch", "/a.glb"}, {}, -1, kForge, {}},
        {"forge refuses a selection", {"--mode", "forge", "--selection", "/s"}, {}, -1, kForge, {}},
        {"forge refuses a camera", {"--mode", "forge", "--camera", "fly"}, {}, -1, kForge, {}},
        {"forge refuses a session",
         {"--mode", "forge", "--preview-session", "s"},
         {},
         -1,
         kForge,
         {}},
        {"forge refuses a connection",
         {"--mode", "forge", "--connect", "h", "1"},
         {},
         -1,
         kForge,
         {}},
        {"forge",
         {"--mode", "forge", "--player-name", "Ace"},
         {{"DRAV_AUDIO_DISABLED", "0"}, {"DRAV_HIDE_STATS", "0"}},
         0,
         "",
         {{"DRAV_RUNTIME_MODE", "forge"},
          {"DRAV_RUNTIME_DEFAULT_MODE", "<unset>"},
          {"DRAV_PLAYER_NAME", "Ace"},
          {"DRAV_WINDOW_TITLE", "DRAV Forge"},
          {"DRAV_HIDE_STATS", "0"},
          {"DRAV_AUDIO_DISABLED", "1"},
          {"DRAV_NETWORK_MODE", "offline"},
          {"DRAV_FULLSCREEN", "<unset>"}},
         "[forge] protocol=1 shell=engine-native viewport=production process=single\n"},
        {"forge sets the stats switch when unset",
         {"--mode", "forge"},
         {},
         0,
         "",
         {{"DRAV_HIDE_STATS", "1"}}},
        {"editor",
         {"--mode", "editor", "--map", "/maps/a.json", "--watch", "w.json", "--selection", "s.json",
          "--camera", "walk", "--preview-session", "abc"},
         {{"DRAV_AUDIO_DISABLED", "0"}, {"DRAV_WINDOW_TITLE", "Mine"}},
         0,
         "",
         {{"DRAV_RUNTIME_MODE", "editor"},
          {"DRAV_RUNTIME_ARENA", "/maps/a.json"},
          {"DRAV_EDITOR_PREVIEW_WATCH", "w.json"},
          {"DRAV_EDITOR_SELECTION_PATH", "s.json"},
          {"DRAV_EDITOR_CAMERA_MODE", "walk"},
          {"DRAV_EDITOR_PREVIEW_SESSION", "abc"},
          {"DRAV_WINDOW_TITLE", "Mine"},
          {"DRAV_AUDIO_DISABLED", "0"},
          {"DRAV_NETWORK_MODE", "offline"}},
         "[preview] protocol=1 mode=editor session=abc map=/maps/a.json watch=w.json\n"},
        {"editor defaults",
         {"--mode", "editor", "--map", "/maps/a.json"},
         {},
         0,
         "",
         {{"DRAV_WINDOW_TITLE", "Dravmark Map Preview"}, {"DRAV_AUDIO_DISABLED", "1"}},
         "[preview] protocol=1 mode=editor session=none map=/maps/a.json watch=none\n"},
        {"playtest with a relative map, later modes win",
         {"--mode", "forge", "--mode", "playtest", "--map", "maps/../b.json"},
         {},
         0,
         "",
         {{"DRAV_RUNTIME_MODE", "playtest"},
          {"DRAV_RUNTIME_ARENA", "/b.json"},
          {"DRAV_WINDOW_TITLE", "Dravmark Playtest"},
          {"DRAV_AUDIO_DISABLED", "<unset>"}},
         "[preview] protocol=1 mode=playtest session=none map=/b.json watch=none\n"},
        {"an inherited relative arena is made full",
         {"--mode", "forge"},
         {{"DRAV_RUNTIME_ARENA", "arenas/x.json"}},
         0,
         "",
         {{"DRAV_RUNTIME_ARENA", "/arenas/x.json"}}},
        {"connect",
         {"--mode", "editor", "--map", "/a", "--connect", "server.test", "47070"},
         {},
         0,
         "",
         {{"DRAV_NETWORK_MODE", "client"},
          {"DRAV_NETWORK_HOST", "server.test"},
          {"DRAV_NETWORK_PORT", "47070"},
          {"DRAV_PLAYER_NAME", "Pilot"}}},
        {"connect keeps an inherited player name",
         {"--mode", "editor", "--map", "/a", "--connect", "h", "1"},
         {{"DRAV_PLAYER_NAME", "Inherited"}, {"DRAV_NETWORK_MODE", "discovery"}},
         0,
         "",
         {{"DRAV_PLAYER_NAME", "Inherited"}, {"DRAV_NETWORK_MODE", "client"}}},
        {"an inherited network mode stays without connect",
         {"--mode", "forge"},
         {{"DRAV_NETWORK_MODE", "discovery"}},
         0,
         "",
         {{"DRAV_NETWORK_MODE", "discovery"}, {"DRAV_PLAYER_NAME", "<unset>"}}},
        {"asset options outside asset-preview",
         {"--mode", "forge", "--asset-team", "red"},
         {},
         -1,
         kAssetOnly,
         {}},
        {"asset view given as the default still counts",
         {"--mode", "editor", "--map", "/a", "--asset-view", "beauty"},
         {},
         -1,
         kAssetOnly,
         {}},
        {"asset-preview without an asset",
         {"--mode", "asset-preview"},
         {},
         -1,
         "--mode asset-preview requires --asset PATH.glb\n",
         {}},
    };
    for (const Row& row : rows)
        check(row);
}

}  // namespace

}  // namespace options_test

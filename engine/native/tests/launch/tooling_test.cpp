// The tooling launch: GLB containers, artifact resolution, the asset preview and the renderer-
// owned visual fixtures, with the tooling snapshot and its protocol line.

#include "drav_native/launch/runtime_options.h"
#include "launch_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tooling_test {

namespace {

using drav_launch_test::Environment;

// Writes the lowest byte first, as GLB headers require, whatever the byte order of the machine.
// 0x46546C67 becomes 67 6C 54 46, the letters "glTF". The string must already hold the four bytes
// from `at` on.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The defaults describe a valid container, so a test names only the field it wants to spoil. The
// two lengths are wider than the 32 bits in the file, which leaves room for -1 beside every value
// that can be stored.
struct GlbHeader {
    std::uint32_t magic = 0x46546C67;
    std::uint32_t version = 2;
    std::int64_t total = -1;  // -1: the file's size
    std::int64_t chunk = -1;  // -1: the file's size minus 20
    std::uint32_t type = 0x4E4F534A;
};

// A GLB of `size` bytes; files above a few KiB are sparse.
std::string write_glb(const std::filesystem::path& path, std::uint64_t size,
                      const GlbHeader& header = {}) {
    std::filesystem::create_directories(path.parent_path());
    // A file under 20 bytes gets a head of its own length, all zero.
    std::string head(std::min<std::uint64_t>(size, 20), '\0');
    // The last field ends at byte 20, so a shorter head has no room for the fields. The check also
    // keeps `size - 20` below from wrapping.
    if (size >= 20) {
        put_u32(head, 0, header.magic);
        put_u32(head, 4, header.version);
        put_u32(head, 8,
                static_cast<std::uint32_t>(
                    header.total < 0 ? size : static_cast<std::uint64_t>(header.total)));
        put_u32(head, 12,
                static_cast<std::uint32_t>(
                    header.chunk < 0 ? size - 20 : static_cast<std::uint64_t>(header.chunk)));
        put_u32(head, 16, header.type);
    }
    // The temporary stream closes here, before the next line changes the size of the same file.
    std::ofstream(path, std::ios::binary) << head;
    // Extends the file with zeros up to the exact size. The 512 MiB cases therefore don't have to
    // write their content.
    std::filesystem::resize_file(path, size);
    return path.string();
}

TEST(GlbContainer, HeaderAndSize) {
    drav_test::TempDir dir;
    // 512 * 1024 * 1024, the largest size that is accepted.
    constexpr std::uint64_t kMax = 536870912;
    struct Row {
        const char* name;
        std::uint64_t size;
        GlbHeader header;
        std::int32_t valid;
    };
    // The total must equal the file size exactly: 199 and 201 both fail for 200 bytes. The first
    // chunk only has to end inside the file: 20 + 181 = 201 is past the end, while 20 + 100 = 120
    // is accepted and leaves room for further chunks. The size limit includes 512 MiB itself. Each
    // refused row breaks one rule and keeps the others, so it can't pass for the wrong reason.
    const Row rows[] = {
        {"20 bytes", 20, {}, 1},
        {"a JSON chunk", 200, {}, 1},
        {"19 bytes", 19, {}, 0},
        {"version 1", 200, {.version = 1}, 0},
        {"version 3", 200, {.version = 3}, 0},
        {"total one short", 200, {.total = 199}, 0},
        {"total one long", 200, {.total = 201}, 0},
        {"chunk past the end", 200, {.chunk = 181}, 0},
        {"chunk shorter", 200, {.chunk = 100}, 1},
        {"a binary first chunk", 200, {.type = 0x004E4942}, 0},
        {"another magic", 200, {.magic = 0x46546C68}, 0},
        {"512 MiB", kMax, {}, 1},
        {"512 MiB and one byte", kMax + 1, {}, 0},
    };
    for (const Row& row : rows) {
        // All rows reuse one file name, and opening the stream for writing drops the previous
        // content.
        const std::string path = write_glb(dir.file("model.glb"), row.size, row.header);
        EXPECT_EQ(validateGlbContainer(path.c_str()), row.valid) << row.name;
    }
    ASSERT_EQ(::mkfifo(dir.file("fifo.glb").c_str(), 0600), 0);
    // The FIFO has no writer and this test has no alarm, so the check must refuse it without
    // waiting.
    EXPECT_EQ(validateGlbContainer(dir.file("fifo.glb").c_str()), 0);
    EXPECT_EQ(validateGlbContainer(dir.path().c_str()), 0);
    EXPECT_EQ(validateGlbContainer(dir.file("missing.glb").c_str()), 0);
    EXPECT_EQ(validateGlbContainer(nullptr), 0);
}

// A relative path is tried in the working directory and then in its parents, up to seven levels
// above it. The files at levels 7 and 8 mark the two sides of that limit.
TEST(ArtifactResolution, SearchesUpward) {
    drav_test::TempDir dir;
    // The working directory is ten folders below the temporary one.
    const std::filesystem::path work = dir.path() / "a/b/c/d/e/f/g/h/i/work";
    std::filesystem::create_directories(work);
    // Gives the folder `levels` steps above the working directory; up(0) is the working directory
    // itself. For example, up(2) ends in "h" and up(7) ends in "c".
    const auto up = [&](int levels) {
        std::filesystem::path folder = work;
        for (int i = 0; i < levels; ++i)
            folder = folder.parent_path();
        return folder.string();
    };
    const std::string deep = work.string();
    std::vector<std::string> levels;
    for (int k = 0; k <= 9; ++k)
        levels.push_back(up(k));
    // Each of these names exists at one level only, so the path that is found tells how far the
    // search went. The size of 64 bytes is well below the bound of 1024 in their rows.
    write_glb(levels[2] + "/models/two.glb", 64);
    write_glb(levels[7] + "/models/seven.glb", 64);
    write_glb(levels[8] + "/models/eight.glb", 64);
    write_glb(levels[9] + "/models/nine.glb", 64);
    write_glb(deep + "/empty.glb", 0);
    write_glb(deep + "/MODEL.GLB", 64);
    // Exactly 4096 bytes, for the rows with a bound of 4096 and of 4095.
    write_glb(deep + "/big.glb", 4096);

    struct Row {
        std::string text;
        std::string suffix;
        std::uint64_t bound;
        std::string found;  // empty: not found
    };
    // The suffix is compared without regard to case, so "MODEL.GLB" passes for ".glb".
    // "./models/../MODEL.GLB" is found although the working directory has no "models" folder, so
    // the path is tidied as text before the file is looked up. The bound includes its own value,
    // and an empty file counts as not found. An absolute path is taken as it stands and isn't
    // searched upward. The last text has 4092 + 4 = 4096 characters, too many for the output with
    // its terminating zero.
    const Row rows[] = {
        {"models/two.glb", ".glb", 1024, levels[2] + "/models/two.glb"},
        {"models/seven.glb", ".glb", 1024, levels[7] + "/models/seven.glb"},
        {"models/eight.glb", ".glb", 1024, ""},
        {"models/nine.glb", ".glb", 1024, ""},
        {"MODEL.GLB", ".glb", 1024, deep + "/MODEL.GLB"},
        {"./models/../MODEL.GLB", ".glb", 1024, deep + "/MODEL.GLB"},
        {"MODEL.GLB", ".json", 1024, ""},
        {"empty.glb", ".glb", 1024, ""},
        {"big.glb", ".glb", 4096, deep + "/big.glb"},
        {"big.glb", ".glb", 4095, ""},
        {levels[2] + "/models/two.glb", ".glb", 1024, levels[2] + "/models/two.glb"},
        {"/models/two.glb", ".glb", 1024, ""},
        {"mod\tel.glb", ".glb", 1024, ""},
        {"", ".glb", 1024, ""},
        {std::string(4092, 'm') + ".glb", ".glb", 1024, ""},
    };
    for (const Row& row : rows) {
        // The search starts from the working directory, which belongs to the process, so each row
        // gets a child that starts in the deepest folder.
        auto run = drav_launch_test::run_in_child({{}, deep}, [&] {
            // The function is given no capacity for this buffer. The old content shows that a
            // failed search also clears it.
            char out[4096] = "junk";
            const std::int32_t found =
                resolveArtifactPath(row.text.c_str(), row.suffix.c_str(), row.bound, out);
            // Stored in both cases, so that the parent can check the empty output of a failed
            // search too.
            drav_launch_test::child_file("out", out);
            return found;
        });
        EXPECT_EQ(run.exit_code, row.found.empty() ? 0 : 1) << row.text;
        EXPECT_EQ(run.files["out"], row.found) << row.text;
    }
}

// What one launch left behind, copied out of the child: the result, both output streams, and the
// two texts that the child wrote as files.
struct ToolingRun {
    int result = -2;
    std::string out;
    std::string err;
    std::string launch;  // "none", or the snapshot's fields
    std::string plan;
};

// Runs the option parser in a child, in `dir` as the working directory, so relative paths in the
// arguments resolve against the test's own files. Options are kept in the process after parsing;
// the child gives each call a fresh state. The snapshot and the plan are read there as well,
// before that state is gone.
ToolingRun configure(const drav_test::TempDir& dir, const std::vector<std::string>& arguments,
                     const Environment& environment) {
    auto run = drav_launch_test::run_in_child({environment, dir.path().string()}, [&] {
        // The first entry stands for the program name, which is why the arguments under test start
        // at index 1.
        std::vector<const char*> argv{"dravmark"};
        // The pointers refer to the strings of the caller, which live until the child has
        // finished.
        for (const auto& argument : arguments)
            argv.push_back(argument.c_str());
        const std::int32_t result =
            configureRuntimeOptions(static_cast<std::int32_t>(argv.size()), argv.data());
        drav_native::ToolingLaunchV1 launch{};
        std::string text = "none";
        // Asked after a failed parse too, so the rows can check that a refused launch leaves no
        // snapshot behind.
        if (runtimeOptionsGetToolingLaunch(&launch) == 1) {
            // Writes "null" for a missing path, which keeps it apart from an empty one.
            const auto show = [](const char* p) {
                return p != nullptr ? std::string(p) : std::string("null");
            };
            // "0x", at most eight digits and the terminating zero take 11 bytes.
            char flags[16];
            std::snprintf(flags, sizeof flags, "0x%x", launch.flags);
            text = "mode=" + std::to_string(launch.mode) +
                   " camera=" + std::to_string(launch.camera) + " flags=" + flags +
                   " session=" + show(launch.session) + " watch=" + show(launch.watch_path) +
                   " selection=" + show(launch.selection_path) +
                   " asset=" + show(launch.asset_path) +
                   " manifest=" + show(launch.asset_manifest_path) +
                   " view=" + std::to_string(launch.view) + " team=" + std::to_string(launch.team) +
                   " control=" + std::to_string(launch.control) +
                   " protocol=" + std::to_string(launch.protocol);
        }
        drav_launch_test::child_file("launch", text);
        char plan[4096];
        std::size_t length = 0;
        // The plan is asked for only after a successful parse. The string is built from the
        // reported length and doesn't depend on a terminating zero.
        if (result == 0 &&
            runtimeOptionsWriteProductGameLaunchPlan(plan, sizeof plan, &length) == 1)
            drav_launch_test::child_file("plan", std::string(plan, length));
        // An exit status can't be negative, so -1 travels as 0 and 0 as 1. The parent subtracts
        // the one again.
        return result + 1;
    });
    ToolingRun result{run.exit_code - 1, run.out, run.err, "", ""};
    // A child that ended early leaves no file. The empty text differs from "none", so it can't
    // pass for a launch without a snapshot.
    result.launch = run.files.count("launch") != 0 ? run.files.at("launch") : "";
    result.plan = run.files.count("plan") != 0 ? run.files.at("plan") : "";
    return result;
}

const Environment kHarness = {{"TESSERAN_CANDIDATE", "1"}};

// Adds the variable that marks a harness run in front of the given ones. The copy leaves kHarness
// unchanged for the other rows.
Environment harness(const Environment& more) {
    Environment all = kHarness;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Covers which fixtures may run together, where they may run and which flags they leave in the
// snapshot. Each refusal is checked by its exact message, because several rules can apply to one
// launch and the order of the checks decides which is reported.
TEST(RendererFixtures, Checks) {
    drav_test::TempDir dir;
    const std::vector<std::string> playtest = {"--mode", "playtest", "--map", "/a.json"};
    // Appends to a copy, so the rows share the same basic playtest arguments.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = playtest;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::string kOnlyOne = "Only one renderer-owned camera fixture may run at a time\n";
    // Used both for the wrong mode and for a playtest outside the harness: a fixture needs the two
    // conditions together.
    const std::string kPlaytest = "Renderer-owned visual fixtures require an Tesseran playtest\n";
    // An owner variable without its fixture is refused with the same text as an unknown owner such
    // as "blue".
    const std::string kOwner =
        "DRAV_HANGAR_CORE_VISUAL_OWNER requires the hangar-core fixture and team-a/green/1 or "
        "team-b/red/2\n";
    const std::string kMotion = "Arena motion owns its fixed camera and map snapshot\n";
    // This rule is stronger than the one about a single fixture: close terrain together with
    // another fixture, or with the explosion, reports this text and not kOnlyOne.
    const std::string kTerrain =
        "Close-terrain production camera acceptance cannot use a tooling camera\n";
    // The start of the snapshot when a fixture runs without a camera option. The rows add the
    // flags and then `tail`, in the order in which configure writes the fields.
    const std::string fixture_launch = "mode=2 camera=0 flags=";
    const std::string tail =
        " session=null watch=null selection=null asset=null manifest=null view=0 team=0 control=0 "
        "protocol=0";
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        Environment environment;
        int result;
        std::string err;
        std::string launch;
    };
    // Most fixtures need exactly "1": "1 " and "true" don't arm them. The explosion goes by
    // presence, so "x" and even an empty value count; alone it gives a snapshot with no flag set.
    // The hangar core sets 0x100, and a green or team-a owner adds 0x200, giving 0x300. An empty
    // owner behaves like red. A playtest without a camera or fixture has no snapshot, while an
    // editor launch gets one with camera 2 when none is named. The terrain rule ignores the
    // scenario's name.
    const Row rows[] = {
        {"two fixtures", playtest,
         harness(
             {{"DRAV_DECK_GROOVE_VISUAL_FIXTURE", "1"}, {"DRAV_TOWER_SCREEN_VISUAL_FIXTURE", "1"}}),
         -1, kOnlyOne, "none"},
        {"a fixture and the explosion", playtest,
         harness({{"DRAV_HAB_DOORWAY_VISUAL_FIXTURE", "1"}, {"DRAV_EXPLOSION_VISUAL_FIXTURE", ""}}),
         -1, kOnlyOne, "none"},
        {"one fixture", playtest, harness({{"DRAV_HAB_DOORWAY_VISUAL_FIXTURE", "1"}}), 0, "",
         fixture_launch + "0x400" + tail},
        {"every fixture bit alone, with the red clear", playtest,
         harness({{"DRAV_HANGAR_CASSETTE_VISUAL_FIXTURE", "1"},
                  {"TESSERAN_DIAGNOSTIC_RED_CLEAR", "1"}}),
         0, "", fixture_launch + "0x808" + tail},
        {"barrier family", playtest, harness({{"DRAV_BARRIER_FAMILY_VISUAL_FIXTURE", "1"}}), 0, "",
         fixture_launch + "0x40" + tail},
        {"grid lighting", playtest, harness({{"DRAV_HAB_GRID_LIGHTING_VISUAL_FIXTURE", "1"}}), 0,
         "", fixture_launch + "0x1000" + tail},
        {"arena motion", playtest, harness({{"DRAV_ARENA_MOTION_FIXTURE", "1"}}), 0, "",
         fixture_launch + "0x2000" + tail},
        {"the explosion alone", playtest, harness({{"DRAV_EXPLOSION_VISUAL_FIXTURE", "x"}}), 0, "",
         fixture_launch + "0x0" + tail},
        {"'1 ' does not arm", playtest, harness({{"DRAV_DECK_GROOVE_VISUAL_FIXTURE", "1 "}}), 0, "",
         "none"},
        {"'true' does not arm", playtest, harness({{"DRAV_DECK_GROOVE_VISUAL_FIXTURE", "true"}}), 0,
         "", "none"},
        {"a fixture in the editor",
         {"--mode", "editor", "--map", "/a.json"},
         harness({{"DRAV_DECK_GROOVE_VISUAL_FIXTURE", "1"}}),
         -1,
         kPlaytest,
         "none"},
        {"a fixture outside the harness",
         playtest,
         {{"DRAV_DECK_GROOVE_VISUAL_FIXTURE", "1"}},
         -1,
         kPlaytest,
         "none"},
        {"hangar core owned by green", playtest,
         harness({{"DRAV_HANGAR_CORE_VISUAL_FIXTURE", "1"},
                  {"DRAV_HANGAR_CORE_VISUAL_OWNER", "green"}}),
         0, "", fixture_launch + "0x300" + tail},
        {"hangar core owned by team-a", playtest,
         harness({{"DRAV_HANGAR_CORE_VISUAL_FIXTURE", "1"},
                  {"DRAV_HANGAR_CORE_VISUAL_OWNER", "team-a"}}),
         0, "", fixture_launch + "0x300" + tail},
        {"hangar core owned by red", playtest,
         harness(
             {{"DRAV_HANGAR_CORE_VISUAL_FIXTURE", "1"}, {"DRAV_HANGAR_CORE_VISUAL_OWNER", "red"}}),
         0, "", fixture_launch + "0x100" + tail},
        {"an empty owner is team B", playtest,
         harness({{"DRAV_HANGAR_CORE_VISUAL_FIXTURE", "1"}, {"DRAV_HANGAR_CORE_VISUAL_OWNER", ""}}),
         0, "", fixture_launch + "0x100" + tail},
        {"owner blue", playtest,
         harness(
             {{"DRAV_HANGAR_CORE_VISUAL_FIXTURE", "1"}, {"DRAV_HANGAR_CORE_VISUAL_OWNER", "blue"}}),
         -1, kOwner, "none"},
        {"an owner without the fixture", playtest,
         harness({{"DRAV_HANGAR_CORE_VISUAL_OWNER", "green"}}), -1, kOwner, "none"},
        {"arena motion with a camera", with({"--camera", "fly"}),
         harness({{"DRAV_ARENA_MOTION_FIXTURE", "1"}}), -1, kMotion, "none"},
        {"arena motion with a watch", with({"--watch", "w.glb"}),
         harness({{"DRAV_ARENA_MOTION_FIXTURE", "1"}}), -1, kMotion, "none"},
        {"arena motion with a selection", with({"--selection", "s.json"}),
         harness({{"DRAV_ARENA_MOTION_FIXTURE", "1"}}), -1, kMotion, "none"},
        {"close terrain", playtest, harness({{"DRAV_TERRAIN_VISUAL_SCENARIO", "terrain-close-v1"}}),
         0, "", fixture_launch + "0x20" + tail},
        {"close terrain with a camera", with({"--camera", "fly"}),
         harness({{"DRAV_TERRAIN_VISUAL_SCENARIO", "terrain-close-v1"}}), -1, kTerrain, "none"},
        {"close terrain with a fixture", playtest,
         harness({{"DRAV_TERRAIN_VISUAL_SCENARIO", "terrain-close-v1"},
                  {"DRAV_DECK_GROOVE_VISUAL_FIXTURE", "1"}}),
         -1, kTerrain, "none"},
        {"close terrain with the explosion", playtest,
         harness({{"DRAV_TERRAIN_VISUAL_SCENARIO", "terrain-close-v1"},
                  {"DRAV_EXPLOSION_VISUAL_FIXTURE", "1"}}),
         -1, kTerrain, "none"},
        {"a terrain scenario of any name is the same fixture", playtest,
         harness({{"DRAV_TERRAIN_VISUAL_SCENARIO", "terrain-far-v9"}}), 0, "",
         fixture_launch + "0x20" + tail},
        {"another terrain scenario with a camera", with({"--camera", "fly"}),
         harness({{"DRAV_TERRAIN_VISUAL_SCENARIO", "terrain-far-v9"}}), -1, kTerrain, "none"},
        {"playtest without camera or fixture", playtest, {}, 0, "", "none"},
        {"playtest with a camera",
         with({"--camera", "underpass-a"}),
         {},
         0,
         "",
         "mode=2 camera=6 flags=0x0" + tail},
        {"thruster orbit in a playtest sets no bit", with({"--camera", "fly"}),
         harness({{"DRAV_THRUSTER_ORBIT_ACCEPTANCE", "1"}}), 0, "",
         "mode=2 camera=1 flags=0x0" + tail},
        {"the red clear needs the harness",
         with({"--camera", "fly"}),
         {{"TESSERAN_DIAGNOSTIC_RED_CLEAR", "1"}},
         0,
         "",
         "mode=2 camera=1 flags=0x0" + tail},
        {"editor stores orbit",
         {"--mode", "editor", "--map", "/a.json"},
         {},
         0,
         "",
         "mode=1 camera=2 flags=0x0" + tail},
        {"editor with a camera and files",
         {"--mode", "editor", "--map", "/a.json", "--camera", "material-detail", "--watch",
          "w.json", "--selection", "s.json", "--preview-session", "p"},
         {},
         0,
         "",
         "mode=1 camera=10 flags=0x3 session=p watch=w.json selection=s.json asset=null "
         "manifest=null view=0 team=0 control=0 "
         "protocol=0"},
        {"a watch path that does not fit",
         {"--mode", "editor", "--map", "/a.json", "--watch", std::string(4096, 'w')},
         {},
         -1,
         "Rendered tooling launch snapshot exceeds its bounded capacity\n",
         "none"},
        {"a game launch has no tooling launch",
         {"--mode", "forge", "--camera", "fly"},
         {},
         -1,
         "forge is isolated and does not accept map, watch, selection, camera, preview-session, or "
         "network options\n",
         "none"},
    };
    for (const Row& row : rows) {
        const ToolingRun run = configure(dir, row.arguments, row.environment);
        EXPECT_EQ(run.result, row.result) << row.name;
        // Compared on success too, so an accepted launch must leave the error stream empty.
        EXPECT_EQ(run.err, row.err) << row.name;
        EXPECT_EQ(run.launch, row.launch) << row.name;
    }
}

// Follows an asset preview from its options to the two places where it shows: the line on standard
// output and the snapshot. The refused rows check that neither a bad file nor an option of another
// mode leaves a snapshot.
TEST(AssetPreview, StagingAndProtocolLines) {
    drav_test::TempDir dir;
    // Given to the parser as a relative name but expected back as this full path.
    const std::string asset = write_glb(dir.file("ship.glb"), 64);
    // The same file name in another folder, so that mixing up the asset and the watch path changes
    // the output.
    const std::string watch = write_glb(dir.file("watch/ship.glb"), 64);
    // Only the version is wrong. Name and size would pass, so a refusal must come from reading the
    // header.
    write_glb(dir.file("bad.glb"), 64, {.version = 1});
    dir.write("manifest.json", "{}");
    // An empty manifest is refused, while the two bytes of "{}" above are enough.
    dir.write("empty.json", "");
    const std::string root = dir.path().string();
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        Environment environment;
        int result;
        std::string err;
        std::string out;
        std::string launch;
    };
    const std::vector<std::string> base = {"--mode", "asset-preview", "--asset", "ship.glb"};
    // The rows built from this already have a valid asset, so a refusal comes from what they add.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // One message serves the map, selection, camera and connection rows. A watch path isn't among
    // them, because a preview accepts one.
    const std::string isolated =
        "asset-preview is isolated and does not accept map, selection, camera, or network "
        "options\n";
    // The options decide the protocol: the plain preview uses 1, a top view with a control 2, and
    // the cockpit view or a cannon pitch 3. Version 2 adds the control to the line, and version 3
    // adds the pitch as well, with "idle" and "0" when they weren't given. The pitch is printed as
    // typed, so "-7.50" keeps its last zero. The manifest rule of a view is checked before the
    // asset: "side-opposite" without any asset still reports the missing manifest.
    const Row rows[] = {
        {"defaults: protocol 1",
         base,
         {},
         0,
         "",
         "[asset-preview] protocol=1 asset=" + asset +
             " view=beauty team=neutral manifest=none watch=none session=none\n",
         "mode=3 camera=0 flags=0x0 session=null watch=null selection=null asset=" + asset +
             " manifest=null view=1 team=0 control=0 protocol=1"},
        {"top with a control: protocol 2",
         with({"--asset-view", "top", "--asset-control", "forward", "--asset-team", "green"}),
         {},
         0,
         "",
         "[asset-preview] protocol=2 asset=" + asset +
             " view=top team=green control=forward manifest=none watch=none session=none\n",
         "mode=3 camera=0 flags=0x0 session=null watch=null selection=null asset=" + asset +
             " manifest=null view=2 team=2 control=1 protocol=2"},
        {"cockpit: protocol 3",
         with({"--asset-view", "cockpit", "--asset-manifest", "manifest.json", "--watch",
               "watch/ship.glb", "--preview-session", "s1"}),
         harness({{"DRAV_THRUSTER_ORBIT_ACCEPTANCE", "1"}}), 0, "",
         "[asset-preview] protocol=3 asset=" + asset +
             " view=cockpit team=neutral control=idle cannonPitch=0 manifest=" + root +
             "/manifest.json watch=" + watch + " session=s1\n",
         "mode=3 camera=0 flags=0x5 session=s1 watch=" + watch + " selection=null asset=" + asset +
             " manifest=" + root + "/manifest.json view=10 team=0 control=0 protocol=3"},
        {"a pitch: protocol 3",
         with({"--asset-cannon-pitch", "-7.50"}),
         {},
         0,
         "",
         "[asset-preview] protocol=3 asset=" + asset +
             " view=beauty team=neutral control=idle cannonPitch=-7.50 manifest=none watch=none "
             "session=none\n",
         "mode=3 camera=0 flags=0x0 session=null watch=null selection=null asset=" + asset +
             " manifest=null view=1 team=0 control=0 protocol=3"},
        {"cockpit without a manifest",
         with({"--asset-view", "cockpit"}),
         {},
         -1,
         "cockpit preview requires --asset-manifest with a compiled cockpit cell\n",
         "",
         "none"},
        {"an assembly view without a manifest",
         with({"--asset-view", "concept-opposite"}),
         {},
         -1,
         "assembly comparison preview requires --asset-manifest with a compiled assembly\n",
         "",
         "none"},
        {"the view rule comes before the asset",
         {"--mode", "asset-preview", "--asset-view", "side-opposite"},
         {},
         -1,
         "assembly comparison preview requires --asset-manifest with a compiled assembly\n",
         "",
         "none"},
        {"no asset",
         {"--mode", "asset-preview", "--watch", "w.glb"},
         {},
         -1,
         "--mode asset-preview requires --asset PATH.glb\n",
         "",
         "none"},
        {"a map", with({"--map", "/a.json"}), {}, -1, isolated, "", "none"},
        {"a camera", with({"--camera", "fly"}), {}, -1, isolated, "", "none"},
        {"a selection", with({"--selection", "s"}), {}, -1, isolated, "", "none"},
        {"a connection", with({"--connect", "h", "1"}), {}, -1, isolated, "", "none"},
        {"a version 1 GLB",
         {"--mode", "asset-preview", "--asset", "bad.glb"},
         {},
         -1,
         "--asset must resolve to a bounded GLB 2.0 binary\n",
         "",
         "none"},
        {"a missing asset",
         {"--mode", "asset-preview", "--asset", "none.glb"},
         {},
         -1,
         "--asset must resolve to a bounded GLB 2.0 binary\n",
         "",
         "none"},
        {"an empty manifest",
         with({"--asset-manifest", "empty.json"}),
         {},
         -1,
         "--asset-manifest must resolve to a bounded JSON file\n",
         "",
         "none"},
        {"a manifest that is not JSON by name",
         with({"--asset-manifest", "ship.glb"}),
         {},
         -1,
         "--asset-manifest must resolve to a bounded JSON file\n",
         "",
         "none"},
        {"a watch that is not a GLB 2.0",
         with({"--watch", "bad.glb"}),
         {},
         -1,
         "--watch must resolve to a bounded GLB 2.0 binary in asset-preview mode\n",
         "",
         "none"},
    };
    for (const Row& row : rows) {
        const ToolingRun run = configure(dir, row.arguments, row.environment);
        EXPECT_EQ(run.result, row.result) << row.name;
        EXPECT_EQ(run.err, row.err) << row.name;
        // The refused rows leave `out` empty only as a filler, so it is compared just for launches
        // that succeed.
        if (row.result == 0) {
            EXPECT_EQ(run.out, row.out) << row.name;
        }
        EXPECT_EQ(run.launch, row.launch) << row.name;
    }
}

// Checks how the preview options arrive in the launch plan. No harness variable is set, so this is
// the plan of an ordinary run.
TEST(AssetPreview, PlanLinesAndEnvironment) {
    drav_test::TempDir dir;
    write_glb(dir.file("ship.glb"), 64);
    // View, team, control and pitch all differ from their defaults, so an option that is dropped
    // on the way changes the plan.
    const ToolingRun run =
        configure(dir,
                  {"--mode", "asset-preview", "--asset", "ship.glb", "--asset-view", "rear-low",
                   "--asset-team", "red", "--asset-control", "up", "--asset-cannon-pitch", "0.1"},
                  {{"DRAV_AUDIO_DISABLED", "0"}});
    // configure fetches a plan only after success. Stopping here shows the parser's message
    // instead of a comparison with an empty plan. In the plan, 0.1 appears as 0.100000001, the
    // nearest 32-bit float written with nine significant digits, whereas the protocol line keeps
    // the typed text. Only the beginning of the plan is compared, so later lines can change
    // without breaking this test.
    ASSERT_EQ(run.result, 0) << run.err;
    // Lines 2 to 10; the pitch is kept as a 32-bit float.
    EXPECT_TRUE(run.plan.starts_with("DVG6\n3\n0\n0\n\n7\n1\n6\n3\n0.100000001\n0\n")) << run.plan;
}

}  // namespace

}  // namespace tooling_test

// The packaged layout beside the executable, the packaged launches and their community address,
// through the whole launch (with the desktop host run recorded).

#include "drav_native/launch/runtime_options.h"
#include "launch_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace packaged_layout_test {

namespace {

using drav_launch_test::ChildRun;
using drav_launch_test::Package;
using drav_launch_test::PackageContents;
using drav_launch_test::run_configured_desktop;
using drav_launch_test::variable;

// The 24 plan lines of a plain packaged start with this community address.
std::string plain_plan(const std::string& url) {
    return "DVG6\n0\n0\n0\n\n0\n0\n0\n0\n0\n0\n\n0\n\n" + url +
           "\n1\n\n0\n\n\n\n\n\npackaged-production";
}

// Line `number` (from 1) of a plan.
std::string plan_line(const std::string& plan, int number) {
    std::size_t start = 0;
    for (int line = 1; line < number; ++line)
        start = plan.find('\n', start) + 1;
    return plan.substr(start, plan.find('\n', start) - start);
}

// Starts the desktop launch under the package's own executable path, from which the layout is
// found. `environment` is a copy because HOME is added to it, which leaves the table rows of the
// callers unchanged. An empty `working_directory` stands for the package's temporary folder.
ChildRun launch(const Package& package, const std::vector<std::string>& arguments,
                drav_launch_test::Environment environment = {},
                const std::string& working_directory = "") {
    // The storage paths expected in PlainStart are built from this HOME, so it has to stay inside
    // the temporary folder.
    environment.emplace_back("HOME", package.dir().file("home").string());
    return run_configured_desktop(
        arguments,
        {environment, working_directory.empty() ? package.dir().path().string() : working_directory,
         package.executable()});
}

TEST(PackagedStart, PlainStart) {
    Package package;
    const std::string pkg = package.root();
    const auto run = launch(package, {});
    // The recorded files are read with at(), which throws for a missing name, so a refused launch
    // has to end the test here.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string plan = plain_plan("https://community.example.test");
    // The plan must equal both the string built above and the golden file, so a change of the
    // plan's format has to be made in both places.
    EXPECT_EQ(run.files.at("plan"), plan);
    EXPECT_EQ(run.files.at("plan"), drav_launch_test::golden("packaged-start.plan"));
    EXPECT_EQ(run.files.at("record"),
              "version=1 size=32 plan=set plan-length=" + std::to_string(plan.size()));
    // The second line is the strict flag: 1 here, in step with DRAV_PACKAGED_CURRENT_STRICT below,
    // and 0 in the launches that leave that variable unset. The catalogue and the current arena
    // follow, here the first arena of the list.
    EXPECT_EQ(run.files.at("content-5"),
              "DVG1\n1\n" + pkg + "/MapCatalogue.json\n" + pkg + "/Maps/one.runtime-arena.json");
    EXPECT_EQ(run.out, "[package] root=" + pkg + " map-catalogue=" + pkg +
                           "/MapCatalogue.json default-arena=" + pkg +
                           "/Maps/one.runtime-arena.json arena-count=1\n"
                           "[community-config] source=packaged-production schemaVersion=1 path=" +
                           pkg + "/CommunityClientConfig.json\n");
    // The launch began in the package's temporary folder, so this shows that it moved to the
    // package root before the host run.
    EXPECT_EQ(run.files.at("working-directory"), pkg);
    const std::string& environment = run.files.at("environment");
    EXPECT_EQ(variable(environment, "DRAV_PACKAGED_CURRENT_STRICT"), "1");
    EXPECT_EQ(variable(environment, "DRAV_FULLSCREEN"), "1");
    // The launch exports the variable that ExplicitPackagedLaunch hands in from outside.
    EXPECT_EQ(variable(environment, "DRAV_PACKAGED_MAP_CATALOGUE"), pkg + "/MapCatalogue.json");
    EXPECT_EQ(variable(environment, "DRAV_RUNTIME_MODE"), "game");
    EXPECT_EQ(variable(environment, "DRAV_RUNTIME_DEFAULT_MODE"), "game");
    EXPECT_EQ(variable(environment, "DRAV_NETWORK_MODE"), "offline");
    // The default arena is passed on through content-5 and not as a bound arena, which is why
    // content-1 below answers 1. A bound arena whose file is missing answers 3 instead, as in
    // CurrentArenaChoices.
    EXPECT_EQ(variable(environment, "DRAV_RUNTIME_ARENA"), "<unset>");
    EXPECT_EQ(run.files.at("content-1.code"), "code=1") << "no runtime arena";
    EXPECT_EQ(run.files.at("content-4.code"), "code=1") << "no scripted pilot";
    const std::string home = package.dir().file("home").string();
    // Slots 0 and 1 fall under .config, 2 to 4 under .local/state, and 5 and 6 under the Pictures
    // and Videos folders, each below the HOME that launch() adds.
    EXPECT_EQ(run.files.at("storage"),
              "slot0=" + home + "/.config/Dravmark/settings.ini\nslot1=" + home +
                  "/.config/Dravmark/player-settings.ini\nslot2=" + home +
                  "/.local/state/Dravmark/ForgeCache\nslot3=" + home +
                  "/.local/state/Dravmark/ForgeRecovery\nslot4=" + home +
                  "/.local/state/Dravmark/MapLibrary\nslot5=" + home +
                  "/Pictures/Dravmark/Screenshots\nslot6=" + home +
                  "/Videos/Dravmark/Recordings\nshort=DRAV\nlong=Dravmark\n"
                  "label=Pictures / Dravmark / Screenshots\n");
}

TEST(PackagedStart, TheHostRunStatusIsTheLaunchStatus) {
    Package package;
    // The last argument is the status the recorded host run gives back. 7 differs from 0 and from
    // the 2 of the refusals in this suite, so neither can be mistaken for it.
    auto run = drav_launch_test::run_configured_desktop(
        {}, {{}, package.dir().path().string(), package.executable()}, 7);
    EXPECT_EQ(run.exit_code, 7);
}

// One refused launch: the package to build, what to start it with, and the exact status and error
// text to expect. Default contents `{}` make a complete package, which the last rows need so that
// the launch gets past the layout checks.
struct LayoutRow {
    const char* name;
    PackageContents contents;
    std::vector<std::string> arguments;
    drav_launch_test::Environment environment;
    int status;
    std::string err;  // "<pkg>" stands for the package folder
};

std::string with_package(std::string text, const std::string& pkg) {
    // The search starts again from the front after each replacement and ends when no marker is
    // left, so `pkg` must not contain the marker itself. 5 is the marker's length.
    for (std::size_t at; (at = text.find("<pkg>")) != std::string::npos;)
        text.replace(at, 5, pkg);
    return text;
}

// `catalogue` is the text of Maps/catalogue.txt and `arenas` names the arena files to create.
// Leaving `arenas` empty makes a listed name point at a missing file.
PackageContents list(const std::string& catalogue, std::vector<std::string> arenas = {}) {
    PackageContents contents;
    contents.catalogue_list = catalogue;
    contents.arenas = std::move(arenas);
    return contents;
}

TEST(PackagedLayout, Refusals) {
    const std::string invalid =
        "Packaged map catalogue is invalid, incomplete, or empty: <pkg>/Maps/catalogue.txt\n";
    // One missing file, whichever of the two it is, gives this text; with both missing the message
    // names the package folder instead.
    const std::string incomplete =
        "Packaged map catalogue is incomplete beside the game executable\n";
    PackageContents no_catalogue;
    no_catalogue.map_catalogue = false;
    PackageContents no_list;
    no_list.arena_list = false;
    // Starts from the copy that already lacks MapCatalogue.json, so that both files are gone.
    PackageContents neither = no_catalogue;
    neither.arena_list = false;
    PackageContents no_config;
    no_config.write_community_config = false;
    PackageContents bad_schema;
    bad_schema.community_config = R"({"schemaVersion":2,"communityBaseUrl":"https://a.test"})";
    // The line is 1 + 5000 + 22 = 5023 bytes before its line feed, against the 4095 that
    // ArenaLists accepts. The lengths between are not pinned down by these tests.
    const std::string long_comment = "#" + std::string(5000, 'c') + "one.runtime-arena.json\n";

    // The rows with a blank, a dot-dot or a wrong suffix also create the file they name, so the
    // name itself must cause the refusal and not a missing file. One bad line refuses the whole
    // list, even after a valid one. The two binding rows expect status 2 with nothing on standard
    // error.
    const LayoutRow rows[] = {
        {"MapCatalogue.json missing", no_catalogue, {}, {}, 2, incomplete},
        {"catalogue.txt missing", no_list, {}, {}, 2, incomplete},
        {"both missing",
         neither,
         {},
         {},
         2,
         "This packaged client is incomplete: MapCatalogue.json and Maps/catalogue.txt must "
         "remain beside Game.exe (<pkg>)\n"},
        {"comments and blank lines only",
         list("# arenas\n\n#one.runtime-arena.json\n"),
         {},
         {},
         2,
         invalid},
        {"empty list", list(""), {}, {}, 2, invalid},
        {"a folder separator", list("maps/one.runtime-arena.json\n"), {}, {}, 2, invalid},
        {"a backslash", list("a\\one.runtime-arena.json\n"), {}, {}, 2, invalid},
        {"a colon", list("c:one.runtime-arena.json\n"), {}, {}, 2, invalid},
        {"a blank",
         list("one two.runtime-arena.json\n", {"one two.runtime-arena.json"}),
         {},
         {},
         2,
         invalid},
        {"a dot-dot",
         list("a..b.runtime-arena.json\n", {"a..b.runtime-arena.json"}),
         {},
         {},
         2,
         invalid},
        {"a listed file that does not exist",
         list("one.runtime-arena.json\n", {}),
         {},
         {},
         2,
         invalid},
        {"a wrong suffix", list("one.arena.json\n", {"one.arena.json"}), {}, {}, 2, invalid},
        {"an invalid line after a valid one",
         list("one.runtime-arena.json\nbad name\n", {"one.runtime-arena.json"}),
         {},
         {},
         2,
         invalid},
        {"an overlong comment line",
         list(long_comment, {"one.runtime-arena.json"}),
         {},
         {},
         2,
         invalid},
        {"a missing community config",
         no_config,
         {},
         {},
         2,
         "Packaged Community client config rejected path=<pkg>/CommunityClientConfig.json "
         "reason=not-found\n"},
        {"an unsupported community config",
         bad_schema,
         {},
         {},
         2,
         "Packaged Community client config rejected path=<pkg>/CommunityClientConfig.json "
         "reason=unsupported-schema\n"},
        {"a fixture left in a game launch",
         {},
         {},
         {{"DRAV_DECK_GROOVE_VISUAL_FIXTURE", "1"}},
         2,
         "Renderer-owned visual fixtures require an Tesseran playtest\n"},
        {"an override with a tab fails the bindings",
         {},
         {},
         {{"DRAV_PLAYER_SETTINGS_PATH", "/a\tb"}},
         2,
         ""},
        {"an empty inherited arena fails the bindings",
         {},
         {},
         {{"DRAV_RUNTIME_ARENA", ""}},
         2,
         ""},
    };
    for (const LayoutRow& row : rows) {
        // The marker in `err` can be filled in only now, because the root is known once the
        // package exists.
        Package package(row.contents);
        const auto run = launch(package, row.arguments, row.environment);
        EXPECT_EQ(run.exit_code, row.status) << row.name;
        EXPECT_EQ(run.err, with_package(row.err, package.root())) << row.name;
        EXPECT_EQ(run.files.count("record"), 0U) << row.name << ": the host run is not reached";
    }
}

// The default arena is the first one listed, not the first by name, and its path keeps the
// spelling of the list. Comments and blank lines do not count towards arena-count.
TEST(PackagedLayout, ArenaLists) {
    struct Row {
        const char* name;
        PackageContents contents;
        std::string default_arena;
        int count;
    };
    // 1 + 4094 bytes, so the line is 4095 bytes long without its line feed.
    const std::string comment_4095 = "#" + std::string(4094, 'c') + "\n";
    // The CRLF row lists b before a and so expects b, with a count of 2. In the CR row the tail
    // holds a blank, which would refuse the list if the tail were read as a name.
    const Row rows[] = {
        {"upper-case suffix", list("ONE.RUNTIME-ARENA.JSON\n", {"ONE.RUNTIME-ARENA.JSON"}),
         "ONE.RUNTIME-ARENA.JSON", 1},
        {"the suffix alone", list(".runtime-arena.json\n", {".runtime-arena.json"}),
         ".runtime-arena.json", 1},
        {"CRLF lines and comments",
         list("# list\r\n\r\nb.runtime-arena.json\r\na.runtime-arena.json\r\n",
              {"a.runtime-arena.json", "b.runtime-arena.json"}),
         "b.runtime-arena.json", 2},
        {"a CR ends the line",
         list("a.runtime-arena.json\rignored tail\n", {"a.runtime-arena.json"}),
         "a.runtime-arena.json", 1},
        {"no final LF", list("a.runtime-arena.json", {"a.runtime-arena.json"}),
         "a.runtime-arena.json", 1},
        {"a comment of 4095 bytes",
         list(comment_4095 + "a.runtime-arena.json\n", {"a.runtime-arena.json"}),
         "a.runtime-arena.json", 1},
    };
    for (const Row& row : rows) {
        Package package(row.contents);
        const auto run = launch(package, {});
        ASSERT_EQ(run.exit_code, 0) << row.name << ": " << run.err;
        const std::string arena = package.root() + "/Maps/" + row.default_arena;
        // The line feed after the count matters: without it an expected 1 would also match 10 or
        // 12.
        EXPECT_NE(run.out.find("default-arena=" + arena +
                               " arena-count=" + std::to_string(row.count) + "\n"),
                  std::string::npos)
            << row.name << ": " << run.out;
        EXPECT_EQ(run.files.at("content-5"),
                  "DVG1\n1\n" + package.root() + "/MapCatalogue.json\n" + arena)
            << row.name;
    }
}

TEST(PackagedLayout, CurrentArenaChoices) {
    // A relative --map is stored as a full path against the starting working directory.
    {
        Package package;
        const std::string work = package.dir().file("work").string();
        std::filesystem::create_directories(work);
        // Neither maps nor the arena file exists under work, so the expected path shows that
        // `maps/..` is folded away as text, without looking at the disk.
        const auto run = launch(package, {"--map", "maps/../x.runtime-arena.json"}, {}, work);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string full = work + "/x.runtime-arena.json";
        EXPECT_EQ(variable(run.files.at("environment"), "DRAV_RUNTIME_ARENA"), full);
        // An arena chosen by the user turns strictness off: the variable stays unset and the flag
        // in content-5 is 0.
        EXPECT_EQ(variable(run.files.at("environment"), "DRAV_PACKAGED_CURRENT_STRICT"), "<unset>");
        EXPECT_EQ(run.files.at("content-5"),
                  "DVG1\n0\n" + package.root() + "/MapCatalogue.json\n" + full);
        // arena-count still counts the package's list, although the chosen arena is not on it.
        EXPECT_NE(run.out.find("default-arena=" + full + " arena-count=1"), std::string::npos)
            << run.out;
        const std::string& plan = run.files.at("plan");
        EXPECT_EQ(plan_line(plan, 17), full);
        EXPECT_EQ(plan_line(plan, 18), "6");
        EXPECT_EQ(plan_line(plan, 19), "Local War");
        EXPECT_EQ(plan_line(plan, 14), "") << "an unset name is the product's to choose";
        // The launch leaves the folder it was started from, so a relative map still unresolved at
        // this point would name another file.
        EXPECT_EQ(run.files.at("working-directory"), package.root());
        EXPECT_EQ(run.files.at("content-1.code"), "code=3") << "bound, but not there";
    }
    // An inherited arena lets the product pick: no current arena.
    {
        Package package;
        const auto run =
            launch(package, {}, {{"DRAV_RUNTIME_ARENA", "/arenas/x.runtime-arena.json"}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find("default-arena=player-selected arena-count=1"), std::string::npos);
        EXPECT_EQ(run.files.at("content-5"), "DVG1\n0\n" + package.root() + "/MapCatalogue.json\n");
        EXPECT_EQ(plan_line(run.files.at("plan"), 17), "/arenas/x.runtime-arena.json");
        EXPECT_EQ(variable(run.files.at("environment"), "DRAV_PACKAGED_CURRENT_STRICT"), "<unset>");
    }
}

TEST(PackagedLayout, CommunityAddress) {
    // An invalid explicit address is only reported.
    {
        Package package;
        // The address ends in a slash, unlike the ones accepted in these tests. The package still
        // holds its community config, but the launch does not fall back to it: address, flag and
        // source in the plan stay empty, 0 and empty.
        const auto run = launch(package, {}, {{"DRAV_COMMUNITY_URL", "https://x.test/"}});
        ASSERT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err,
                  "[community-config] source=explicit-current-launch result=invalid-origin\n");
        EXPECT_EQ(run.out.find("[community-config]"), std::string::npos);
        const std::string& plan = run.files.at("plan");
        EXPECT_EQ(plan_line(plan, 15), "");
        EXPECT_EQ(plan_line(plan, 16), "0");
        EXPECT_EQ(plan_line(plan, 24), "");
        EXPECT_EQ(plan, drav_launch_test::golden("packaged-start-without-community.plan"));
    }
    // A valid one wins over the document, which need not exist.
    {
        PackageContents contents;
        // The same gap refuses the launch in Refusals, so success here shows that the document is
        // not required once an explicit address is valid.
        contents.write_community_config = false;
        Package package(contents);
        const auto run = launch(package, {}, {{"DRAV_COMMUNITY_URL", "http://127.0.0.1:8080"}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(
            run.out.find("[community-config] source=explicit-current-launch schemaVersion=1\n"),
            std::string::npos);
        const std::string& plan = run.files.at("plan");
        EXPECT_EQ(plan_line(plan, 15), "http://127.0.0.1:8080");
        EXPECT_EQ(plan_line(plan, 16), "1");
        EXPECT_EQ(plan_line(plan, 24), "explicit-current-launch");
        EXPECT_EQ(plan, drav_launch_test::golden("packaged-start-explicit-community.plan"));
    }
}

TEST(PackagedLayout, ExecutableLookup) {
    struct Row {
        const char* name;
        std::string executable;
        std::string err;
    };
    // In the last row the executable path has 4089 bytes and its folder 4080. Adding
    // /MapCatalogue.json, 18 bytes, makes 4098, over the 4096 of Linux's PATH_MAX although the
    // executable path itself fits. That refusal says nothing on standard error.
    const Row rows[] = {
        {"no executable path", drav_launch_test::kNoExecutable,
         "Cannot resolve the installed game executable path\n"},
        {"an executable at the root", "/dravmark",
         "Cannot resolve the installed game package directory\n"},
        {"no separator", "dravmark", "Cannot resolve the installed game package directory\n"},
        {"composed paths too long", "/" + std::string(4079, 'p') + "/dravmark", ""},
    };
    for (const Row& row : rows) {
        auto run = drav_launch_test::run_configured_desktop({}, {{}, "/", row.executable});
        EXPECT_EQ(run.exit_code, 2) << row.name;
        EXPECT_EQ(run.err, row.err) << row.name;
    }
}

TEST(ExplicitPackagedLaunch, Rules) {
    drav_test::TempDir dir;
    std::filesystem::create_directories(dir.file("small"));
    const std::string small = dir.write("small/MapCatalogue.json", "{}").string();
    const std::string large = dir.write("large.json", std::string(300 * 1024, ' ')).string();
    // 256 * 1024 = 262144 bytes is still accepted, while the 300 KiB file above is refused. Both
    // hold nothing but blanks, so a successful launch also shows that the catalogue's text is not
    // parsed here.
    const std::string exact = dir.write("exact.json", std::string(262144, ' ')).string();
    dir.write("empty.json", "");
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        drav_launch_test::Environment environment;
        int status;
        std::string err;
        std::string content5;  // "<none>" when there is no packaged launch
    };
    const std::string bounded = "Packaged map catalogue must resolve to a bounded regular file: ";
    // A refusal quotes the catalogue path as it was given, such as empty.json, while an accepted
    // one is recorded as a full path against the working directory. The inherited arena is made a
    // full path in the same way. A strict launch needs such an arena, and the value true does not
    // ask for strictness.
    const Row rows[] = {
        {"editor with a 300 KiB catalogue",
         {"--mode", "editor", "--map", "/a.json"},
         {{"DRAV_PACKAGED_MAP_CATALOGUE", large}},
         2,
         bounded + large + "\n",
         ""},
        {"an empty catalogue",
         {"--mode", "forge"},
         {{"DRAV_PACKAGED_MAP_CATALOGUE", "empty.json"}},
         2,
         bounded + "empty.json\n",
         ""},
        {"a folder",
         {"--mode", "forge"},
         {{"DRAV_PACKAGED_MAP_CATALOGUE", dir.path().string()}},
         2,
         bounded + dir.path().string() + "\n",
         ""},
        {"256 KiB is bounded",
         {"--mode", "forge"},
         {{"DRAV_PACKAGED_MAP_CATALOGUE", exact}},
         0,
         "",
         "DVG1\n0\n" + exact + "\n"},
        {"relative catalogue and map",
         {"--mode", "editor", "--map", "maps/a.runtime-arena.json"},
         {{"DRAV_PACKAGED_MAP_CATALOGUE", "small/MapCatalogue.json"}},
         0,
         "",
         "DVG1\n0\n" + small + "\n" + dir.file("maps/a.runtime-arena.json").string()},
        {"strict with the inherited arena",
         {"--mode", "forge"},
         {{"DRAV_PACKAGED_MAP_CATALOGUE", small},
          {"DRAV_RUNTIME_ARENA", "b.runtime-arena.json"},
          {"DRAV_PACKAGED_CURRENT_STRICT", "1"}},
         0,
         "",
         "DVG1\n1\n" + small + "\n" + dir.file("b.runtime-arena.json").string()},
        {"strict without an arena",
         {"--mode", "forge"},
         {{"DRAV_PACKAGED_MAP_CATALOGUE", small}, {"DRAV_PACKAGED_CURRENT_STRICT", "1"}},
         2,
         "Strict packaged Arena launch requires a current Arena path\n",
         ""},
        {"strict only for exactly 1",
         {"--mode", "forge"},
         {{"DRAV_PACKAGED_MAP_CATALOGUE", small}, {"DRAV_PACKAGED_CURRENT_STRICT", "true"}},
         0,
         "",
         "DVG1\n0\n" + small + "\n"},
        {"an empty variable is none",
         {"--mode", "forge"},
         {{"DRAV_PACKAGED_MAP_CATALOGUE", ""}},
         0,
         "",
         "<none>"},
    };
    for (const Row& row : rows) {
        // Nothing exists at /nowhere, so the catalogue can come only from the variable and not
        // from a layout beside the executable.
        auto run = drav_launch_test::run_configured_desktop(
            row.arguments, {row.environment, dir.path().string(), "/nowhere/dravmark"});
        EXPECT_EQ(run.exit_code, row.status) << row.name;
        EXPECT_EQ(run.err, row.err) << row.name;
        // `content5` is left empty in the refused rows and is not compared for them.
        if (row.status != 0) continue;
        if (row.content5 == "<none>") {
            // operator[] yields an empty string for a file that was not recorded, so the
            // comparison fails with the row's name instead of throwing.
            EXPECT_EQ(run.files["content-5.code"], "code=1") << row.name;
        } else {
            EXPECT_EQ(run.files["content-5"], row.content5) << row.name;
        }
    }
}

}  // namespace

}  // namespace packaged_layout_test

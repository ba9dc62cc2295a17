// The content bindings on a temporary tree: initialization, the table, host content, logical
// resources and grants, the tooling asset locators, the whole-file read and the host wrappers.

#include "drav_native/launch/content_bindings.h"
#include "drav_native/documents/documents.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_native/runtime/product_application_host.h"
#include "launch_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

namespace content_bindings_test {

namespace {

using drav_native::ContentBindings;
using drav_native::ContentBindingSources;

// Exercises the content bindings from the bound paths up to the host services that forward to
// them. A temporary tree supplies files and the sources that name them, initialization copies
// those names into a zeroed block, and the block then serves as context for reads, grants and
// asset lookups. Two helpers reduce a read or a grant to a code and a string, so most rules can
// stand in tables. Rows that depend on the environment or working directory, or that might block
// on a FIFO, run in a child process. The last test installs the bindings in a host and calls the
// same functions through it.
struct Bindings {
    Bindings() : block(std::make_unique<ContentBindings>()) {
        // The block starts as zeros so that its texts can be read as empty strings even when
        // initialization refuses or is not called. The checks that nothing was copied rely on
        // this.
        std::memset(block.get(), 0, sizeof *block);
    }
    std::int32_t initialize(const ContentBindingSources& sources) {
        return dravContentBindingsInitialize(block.get(), &sources);
    }
    ContentBindings* get() const { return block.get(); }
    std::unique_ptr<ContentBindings> block;
};

void write(const drav_test::TempDir& dir, const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories(dir.file(relative).parent_path());
    dir.write(relative, bytes);
}

// The tree: an authored arena, an asset root, a package with a Maps folder, tooling files.
struct Tree {
    // The files hold different short texts where a read is checked, so the bytes that come back
    // tell which file was opened. The pilot file has two lines because just its first one may be
    // handed out.
    Tree() {
        write(dir, "authored/01-iron-meridian.arena.json", "authored");
        write(dir, "authored/02-other.arena.json", "sibling");
        write(dir, "assets/models/ship/a-b_c.d/hull.dvmt", "model");
        write(dir, "assets/sounds/engine/hum.wav", "sound");
        write(dir, "assets/catalogues/drav-runtime-models-v1.json", "models");
        write(dir, "pkg/MapCatalogue.json", "catalogue");
        write(dir, "pkg/Maps/alpha.runtime-arena.json", "alpha");
        write(dir, "arena.runtime-arena.json", "arena");
        write(dir, "pilot.txt", "first line\nsecond line\n");
        write(dir, "preview/asset.glb", "glb");
        write(dir, "preview/product/manifest.json", "{}");
    }
    std::string path(const std::string& relative) const { return dir.file(relative).string(); }
    // The result holds bare pointers into this tree, so the tree must outlive any use of it. Tests
    // may change single fields of the returned copy without affecting the next call.
    ContentBindingSources sources() const {
        ContentBindingSources s{};
        s.runtime_arena = strings.emplace_back(path("arena.runtime-arena.json")).c_str();
        // This name is left relative on purpose: it is looked up in the working directory at the
        // time of the read.
        s.ship_manifest = "ship.runtime.json";
        s.scripted_pilot_start = strings.emplace_back(path("pilot.txt")).c_str();
        s.packaged_catalogue = strings.emplace_back(path("pkg/MapCatalogue.json")).c_str();
        s.packaged_current_arena =
            strings.emplace_back(path("pkg/Maps/alpha.runtime-arena.json")).c_str();
        s.packaged_flags = 1;
        s.tooling_asset = strings.emplace_back(path("preview/asset.glb")).c_str();
        s.tooling_asset_manifest =
            strings.emplace_back(path("preview/product/manifest.json")).c_str();
        // Nothing creates the paths below /bound. They are good enough for grants, which name a
        // file without needing it to exist.
        s.ship_blueprint = "/bound/blueprint.ship.json";
        s.hangar_structure = "/bound/hangar.structure.json";
        s.authored_arena =
            strings.emplace_back(path("authored/01-iron-meridian.arena.json")).c_str();
        s.module_pack = "/bound/pack.modulepack.json";
        s.forge_catalogue = "/bound/forge.json";
        s.asset_root = strings.emplace_back(path("assets")).c_str();
        return s;
    }
    drav_test::TempDir dir;
    // Adding to the end of a deque leaves its earlier elements where they are, so the character
    // pointers already handed out stay valid. In a vector, growth could move short strings and
    // leave those pointers dangling. It is mutable because the const sources function appends to
    // it.
    mutable std::deque<std::string> strings;
};

std::int32_t read_content(ContentBindings* b, std::uint32_t number, std::string& bytes,
                          std::uint64_t capacity = 1 << 16) {
    // The buffer is sized before the call and cut to the reported length afterwards. On a failure
    // it is emptied, so no test can mistake leftover zeros for content.
    bytes.assign(capacity, '\0');
    std::uint64_t length = 0;
    const std::int32_t code = dravContentReadV1(
        b, number, reinterpret_cast<std::uint8_t*>(bytes.data()), capacity, &length);
    bytes.resize(code == 0 ? length : 0);
    return code;
}

// The path a grant was made for, or the code.
std::string granted(ContentBindings* b, std::uint32_t kind, const char* locator) {
    drav_entry_abi::RawFileReadGrantV1 grant{};
    // A missing locator goes with length 0. The function refuses a pointer and a length that
    // disagree, which is tested separately with direct calls.
    const std::uint32_t length =
        locator != nullptr ? static_cast<std::uint32_t>(std::strlen(locator)) : 0;
    const std::int32_t code = grantResource(b, kind, locator, length, &grant);
    if (code != 0) return "code=" + std::to_string(code);
    // The path is copied out first because the context belongs to the grant and may not be used
    // once destroy has been called on it.
    std::string path = static_cast<const char*>(grant.context);
    grant.destroy(grant.context);
    return path;
}

// Without any sources the call still succeeds and fills the storage record. Without a block it
// answers 0. A source that is null counts as absent, but an empty string is an error.
TEST(ContentBindings, LayoutAndInitialization) {
    Tree tree;
    Bindings b;
    EXPECT_EQ(dravContentBindingsInitialize(nullptr, nullptr), 0);
    ASSERT_EQ(b.initialize(tree.sources()), 1);
    EXPECT_EQ(b.get()->storage.version, 1U) << "the storage record is filled first";
    EXPECT_STREQ(b.get()->storage.short_name, "DRAV");
    EXPECT_EQ(std::string(b.get()->runtime_arena), tree.path("arena.runtime-arena.json"));
    EXPECT_EQ(b.get()->packaged_flags, 1U);
    EXPECT_STREQ(b.get()->asset_root, tree.path("assets").c_str());
    EXPECT_STREQ(b.get()->tooling_watch, "") << "an absent source leaves its slot empty";

    // Every text is checked before any is copied.
    const std::string overlong(4096, 'a');
    // A text may have up to 4095 bytes, which leaves room for its terminator in 4096. The overlong
    // one is a single byte longer.
    const std::string longest(4095, 'a');
    struct Row {
        const char* name;
        const char* asset_root;
        std::int32_t result;
    };
    const Row rows[] = {
        {"empty", "", 0},
        {"tab", "assets\t", 0},
        {"DEL", "assets\x7f", 0},
        {"4096 bytes", overlong.c_str(), 0},
        {"4095 bytes", longest.c_str(), 1},
    };
    for (const Row& row : rows) {
        Bindings fresh;
        auto sources = tree.sources();
        sources.asset_root = row.asset_root;
        EXPECT_EQ(fresh.initialize(sources), row.result) << row.name;
        // The asset root is the field at fault here, while the runtime arena is valid in each row.
        // Finding the arena still empty shows that checking is finished before copying begins.
        if (row.result == 0) {
            EXPECT_STREQ(fresh.get()->runtime_arena, "") << row.name << ": nothing copied";
        }
    }
    Bindings empty;
    EXPECT_EQ(dravContentBindingsInitialize(empty.get(), nullptr), 1);
    EXPECT_EQ(empty.get()->storage.size, 29192U);
}

TEST(ContentBindings, FailedStorageFailsTheBindings) {
    // The variables are set for a child so that the test process keeps its own environment. No
    // sources are given, so the tab in the library path is what makes initialization answer 0. The
    // child turns that expected failure into exit code 0.
    auto run =
        drav_launch_test::run_in_child({{{"HOME", "/h"}, {"DRAV_MAP_LIBRARY", "/a\tb"}}}, [] {
            Bindings b;
            return dravContentBindingsInitialize(b.get(), nullptr) == 0 ? 0 : 1;
        });
    EXPECT_EQ(run.exit_code, 0);
}

TEST(ContentBindings, Table) {
    Bindings b;
    drav_native::ContentBindingsTableV1 table;
    // The table is filled with a nonzero pattern first, so a field that the function forgets to
    // set shows up as garbage and not as a plausible zero.
    std::memset(&table, 0xcd, sizeof table);
    ASSERT_EQ(dravContentBindingsTable(&table, b.get()), &table);
    EXPECT_EQ(table.header.version, 1U);
    // The sizes are part of what a reader of the table checks, so adding a field to one of these
    // records changes a number here.
    EXPECT_EQ(table.header.size, 104U);
    EXPECT_EQ(table.content.header.version, 1U);
    EXPECT_EQ(table.content.header.size, 24U);
    EXPECT_EQ(table.content.context, b.get());
    EXPECT_EQ(table.content.read_content, &dravContentReadV1);
    EXPECT_EQ(table.resources.header.size, 24U);
    EXPECT_EQ(table.resources.context, b.get());
    EXPECT_EQ(table.resources.read_resource, &dravContentReadResourceV1);
    EXPECT_EQ(table.asset_resolver_context, b.get());
    EXPECT_EQ(table.resolve_asset, &dravContentResolveAssetV1);
    // The storage record sits at the very start of the block, so both have the same address. The
    // casts are needed because the two pointers have different types.
    EXPECT_EQ(static_cast<const void*>(table.storage), static_cast<const void*>(b.get()));
    EXPECT_EQ(table.document_context, b.get());
    EXPECT_EQ(table.document_filter, &dravDocumentFilter);
    EXPECT_EQ(table.grant_resource, &grantResource);
}

// The answers used throughout are 0 for done, 1 for content that is not available, 2 for a buffer
// that is too small, 3 for a file that cannot be read and 4 for bad arguments. The numbers 0 and
// 6, just outside the range in use, get 1 and not 4.
TEST(ContentBindings, HostContent) {
    Tree tree;
    Bindings b;
    ASSERT_EQ(b.initialize(tree.sources()), 1);
    std::string bytes;
    EXPECT_EQ(read_content(b.get(), 1, bytes), 0);
    EXPECT_EQ(bytes, "arena");
    EXPECT_EQ(read_content(b.get(), 2, bytes), 1) << "the launch plan is the host runtime's";
    EXPECT_EQ(read_content(b.get(), 4, bytes), 0);
    // The line break that ends the first line belongs to the content, and the second line is left
    // out.
    EXPECT_EQ(bytes, "first line\n");
    EXPECT_EQ(read_content(b.get(), 5, bytes), 0);
    // The launch record has four lines: a tag, the packaged flags, the catalogue and the current
    // arena. The last line has no line break, so its end is the end of the record.
    const std::string record = "DVG1\n1\n" + tree.path("pkg/MapCatalogue.json") + "\n" +
                               tree.path("pkg/Maps/alpha.runtime-arena.json");
    EXPECT_EQ(bytes, record);
    std::uint64_t length = 0;
    // A null buffer together with capacity 0 asks for the length alone. A null buffer with any
    // capacity claimed is an argument error, as the last check of this test shows.
    EXPECT_EQ(dravContentReadV1(b.get(), 5, nullptr, 0, &length), 0) << "a size query";
    EXPECT_EQ(length, record.size());
    // One byte too few is refused as a whole with 2, rather than answered with a shortened record.
    EXPECT_EQ(read_content(b.get(), 5, bytes, record.size() - 1), 2);
    EXPECT_EQ(read_content(b.get(), 6, bytes), 1);
    EXPECT_EQ(read_content(b.get(), 0, bytes), 1);

    // Content 3 is relative to the working directory.
    auto run = drav_launch_test::run_in_child({{}, tree.path("")}, [&] {
        std::string manifest;
        // The same bindings are asked before and after the file appears. The change from 3 to 0
        // shows that the name is resolved at each read and not fixed at initialization. This runs
        // in a child because the working directory is shared by the whole process.
        const std::int32_t missing = read_content(b.get(), 3, manifest);
        tree.dir.write("ship.runtime.json", "ship");
        const std::int32_t present = read_content(b.get(), 3, manifest);
        return missing == 3 && present == 0 && manifest == "ship" ? 0 : 1;
    });
    EXPECT_EQ(run.exit_code, 0);

    std::uint8_t byte = 0;
    EXPECT_EQ(dravContentReadV1(nullptr, 1, &byte, 1, &length), 4);
    EXPECT_EQ(dravContentReadV1(b.get(), 1, &byte, 1, nullptr), 4);
    EXPECT_EQ(dravContentReadV1(b.get(), 1, nullptr, 1, &length), 4);
}

// An arena file that is missing is an error, 3, but a missing pilot file counts as no pilot start,
// 1. A pilot path that exists and is not a regular file is again 3.
TEST(ContentBindings, HostContentEdges) {
    Tree tree;
    tree.dir.write("empty.txt", "");
    // With 300 letters before its line break, this line is longer than what is handed out. The
    // result is cut to 255 bytes and has no line break at the end.
    tree.dir.write("long.txt", std::string(300, 'p') + "\n");
    tree.dir.write("no-lf.txt", "only");
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
    struct Row {
        const char* name;
        std::string runtime_arena;  // empty: absent
        std::string pilot;          // empty: absent
        std::uint32_t number;
        std::int32_t code;
        std::string bytes;
    };
    const Row rows[] = {
        {"no arena", "", "", 1, 1, ""},
        {"arena missing", tree.path("missing.json"), "", 1, 3, ""},
        {"arena is a folder", tree.path("authored"), "", 1, 3, ""},
        {"arena is a FIFO", tree.path("fifo"), "", 1, 3, ""},
        {"no pilot start", "", "", 4, 1, ""},
        {"pilot start missing", "", tree.path("missing.txt"), 4, 1, ""},
        {"pilot start empty", "", tree.path("empty.txt"), 4, 0, ""},
        {"pilot start without LF", "", tree.path("no-lf.txt"), 4, 0, "only"},
        {"pilot start of 300 bytes", "", tree.path("long.txt"), 4, 0, std::string(255, 'p')},
        {"pilot start is a FIFO", "", tree.path("fifo"), 4, 3, ""},
        {"no packaged launch", "", "", 5, 1, ""},
    };
    for (const Row& row : rows) {
        // Each row has its own child with a ten second alarm. If a read did wait on the FIFO, the
        // signal would end that child and fail one row instead of hanging the whole run.
        auto run = drav_launch_test::run_in_child({}, [&] {
            ::alarm(10);  // a FIFO must not be waited on
            ContentBindingSources s{};
            s.runtime_arena = row.runtime_arena.empty() ? nullptr : row.runtime_arena.c_str();
            s.scripted_pilot_start = row.pilot.empty() ? nullptr : row.pilot.c_str();
            Bindings b;
            // 99 is not one of the content codes, so a failed setup cannot pass for an expected
            // answer.
            if (b.initialize(s) != 1) return 99;
            std::string bytes;
            const std::int32_t code = read_content(b.get(), row.number, bytes);
            // The exit code can carry just the result, so the bytes travel back to the parent as a
            // named file.
            drav_launch_test::child_file("bytes", bytes);
            return code;
        });
        EXPECT_EQ(run.exit_code, row.code) << row.name;
        EXPECT_EQ(run.files["bytes"], row.bytes) << row.name;
    }
    // The pilot line: a buffer smaller than the line answers 2.
    Bindings b;
    ContentBindingSources s{};
    const std::string pilot = tree.path("pilot.txt");
    s.scripted_pilot_start = pilot.c_str();
    ASSERT_EQ(b.initialize(s), 1);
    std::string bytes;
    // The line is ten characters and a line break, 11 bytes, so a buffer of 5 is too small. The
    // size query below reports the 11 and includes the line break.
    EXPECT_EQ(read_content(b.get(), 4, bytes, 5), 2);
    std::uint64_t length = 0;
    EXPECT_EQ(dravContentReadV1(b.get(), 4, nullptr, 0, &length), 0) << "a size query";
    EXPECT_EQ(length, 11U);
}

TEST(ContentBindings, ArenaLaunchRecordTurnsBackslashes) {
    Bindings b;
    ContentBindingSources s{};
    // The backslashes are turned when the record is written. The flags were not set and appear as
    // 0, and the missing arena leaves an empty fourth line, so this record ends in a line break.
    s.packaged_catalogue = "C:\\Game\\MapCatalogue.json";
    ASSERT_EQ(b.initialize(s), 1);
    std::string bytes;
    EXPECT_EQ(read_content(b.get(), 5, bytes), 0);
    EXPECT_EQ(bytes, "DVG1\n0\nC:/Game/MapCatalogue.json\n") << "no current arena: empty line 4";
}

// Grants resolve names without opening anything, so many expected paths name files that do not
// exist. Answer 1 means the kind has nothing to offer, answer 4 that the locator does not fit the
// kind.
TEST(ContentBindings, ResourceResolution) {
    Tree tree;
    Bindings b;
    ASSERT_EQ(b.initialize(tree.sources()), 1);
    const std::string root = tree.path("assets");
    // Arenas may be picked from the Maps folder beside the packaged catalogue. The slash at the
    // end lets the rows append a file name directly.
    const std::string maps = tree.path("pkg/Maps/");
    const std::string arena = tree.path("arena.runtime-arena.json");
    // The locator is 7 + 4090 + 4 = 4101 bytes long. It is refused with 4 as a bad locator, unlike
    // a permitted locator whose joined path becomes too long, which gives 2.
    const std::string overlong_locator = "models/" + std::string(4090, 'a') + ".glb";
    struct Row {
        std::uint32_t kind;
        // A string cannot express a null pointer, so this marker stands for one and is turned back
        // in the loop.
        std::string locator;  // "<null>" for none
        std::string expected;
    };
    // Kinds 5, 7, 9 and 10 name one bound file when no locator is given. Kind 8 also accepts a
    // plain file name beside the bound arena. Kinds 11, 18 and 20 join a checked relative path to
    // the asset root, each with its own folder and endings. Kind 12 takes the bound arena's full
    // path or a file directly inside Maps, whose name may not begin with a hyphen. Endings are
    // compared with case, and empty, single dot and double dot path parts are refused.
    const Row rows[] = {
        {0, "<null>", "code=1"},
        {6, "<null>", "code=1"},
        {21, "<null>", "code=1"},
        {0xFFFF0001, "x", "code=1"},
        {1, "<null>", "code=1"},
        {1, "x", "code=4"},
        {2, "<null>", "code=1"},
        {3, "x", "code=4"},
        {4, "<null>", "code=4"},
        {5, "<null>", "/bound/blueprint.ship.json"},
        {5, "x", "code=4"},
        {7, "<null>", "/bound/hangar.structure.json"},
        {7, "x", "code=4"},
        {8, "<null>", tree.path("authored/01-iron-meridian.arena.json")},
        {8, "02-other.arena.json", tree.path("authored/02-other.arena.json")},
        {8, "x.arena.json", tree.path("authored/x.arena.json")},
        {8, "xarena.json", "code=4"},
        {8, "a/b.arena.json", "code=4"},
        {8, "a.ARENA.JSON", "code=4"},
        {8, "..", "code=4"},
        {9, "<null>", "/bound/pack.modulepack.json"},
        {10, "<null>", "/bound/forge.json"},
        {10, "x", "code=4"},
        {11, "models/ship/a-b_c.d/hull.dvmt", root + "/models/ship/a-b_c.d/hull.dvmt"},
        {11, "models/x.glb", root + "/models/x.glb"},
        {11, "models/../x.glb", "code=4"},
        {11, "models//x.glb", "code=4"},
        {11, "models/./x.glb", "code=4"},
        {11, "models/x.GLB", "code=4"},
        {11, "models/x.png", "code=4"},
        {11, "models/a b.glb", "code=4"},
        {11, "models/a\\b.glb", "code=4"},
        {11, "models/a\tb.glb", "code=4"},
        {11, "sounds/x.glb", "code=4"},
        {11, "/models/x.glb", "code=4"},
        {11, "<null>", "code=4"},
        {11, overlong_locator, "code=4"},
        {18, "models/x.dvmt", root + "/models/x.dvmt"},
        {18, "models/x", "code=4"},
        {20, "sounds/engine/hum.wav", root + "/sounds/engine/hum.wav"},
        {20, "sounds/x.mp3", root + "/sounds/x.mp3"},
        {20, "sounds/x.ogg", "code=4"},
        {20, "models/x.wav", "code=4"},
        {12, "<null>", arena},
        {12, arena, arena},
        {12, "arena.runtime-arena.json", "code=4"},
        {12, maps + "beta.runtime-arena.json", maps + "beta.runtime-arena.json"},
        {12, maps + "Beta_2.x-y.runtime-arena.json", maps + "Beta_2.x-y.runtime-arena.json"},
        {12, maps + "sub/beta.runtime-arena.json", "code=4"},
        {12, maps + "-beta.runtime-arena.json", "code=4"},
        {12, maps + ".runtime-arena.json", "code=4"},
        {12, maps + "b.RUNTIME-ARENA.JSON", "code=4"},
        {12, maps + "b c.runtime-arena.json", "code=4"},
        {12, tree.path("pkg/Other/beta.runtime-arena.json"), "code=4"},
        {13, "<null>", tree.path("pkg/MapCatalogue.json")},
        {13, "x", "code=1"},
        {14, "<null>", "code=1"},
        {14, "x", "code=1"},
        {15, "x", "code=1"},
        {16, "<null>", tree.path("preview/product/manifest.json")},
        {16, "x", "code=1"},
        {17, "<null>", root + "/catalogues/drav-runtime-models-v1.json"},
        {17, "x", "code=4"},
        {19, "<null>", tree.path("preview/asset.glb")},
        {19, "x", "code=4"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(
            granted(b.get(), row.kind, row.locator == "<null>" ? nullptr : row.locator.c_str()),
            row.expected)
            << "kind " << row.kind << " locator " << row.locator;

    drav_entry_abi::RawFileReadGrantV1 grant{};
    // Pointer and length have to agree in both directions: a length without a locator is refused,
    // and so is a locator with length 0. The second is not treated as if no locator had been
    // given.
    EXPECT_EQ(grantResource(b.get(), 11, nullptr, 3, &grant), 4) << "length without a locator";
    EXPECT_EQ(grantResource(b.get(), 11, "models/x.glb", 0, &grant), 4) << "a locator, length 0";
    EXPECT_EQ(grantResource(b.get(), 5, nullptr, 0, nullptr), 4);
    EXPECT_EQ(grantResource(nullptr, 5, nullptr, 0, &grant), 4);
}

TEST(ContentBindings, ResolutionEdgesOfOtherBindings) {
    // Windows forms of the bound texts, an empty root, an overlong result.
    Bindings b;
    ContentBindingSources s{};
    s.runtime_arena = "C:\\arena\\x.runtime-arena.json";
    s.authored_arena = "no-separator.arena.json";
    // The root has 4082 bytes, and a slash followed by models/x.glb adds 13, which makes 4095, the
    // longest path a grant can carry. One more letter in the file name gives 4096 and answer 2.
    const std::string long_root = "/" + std::string(4081, 'r');  // 4082 bytes
    s.asset_root = long_root.c_str();
    ASSERT_EQ(b.initialize(s), 1);
    EXPECT_EQ(granted(b.get(), 12, "C:/arena/x.runtime-arena.json"),
              "C:/arena/x.runtime-arena.json")
        << "the runtime arena is compared in its / form";
    // The bound text is compared after its backslashes have been turned, but the locator is taken
    // as it comes. The same file spelled with backslashes is therefore refused.
    EXPECT_EQ(granted(b.get(), 12, "C:\\arena\\x.runtime-arena.json"), "code=4");
    EXPECT_EQ(granted(b.get(), 12, "/elsewhere/x.runtime-arena.json"), "code=4")
        << "no catalogue: only the runtime arena";
    // A sibling is placed in the folder of the bound authored arena. That text has no separator,
    // so there is no folder to use and the locator is refused, although its form is fine.
    EXPECT_EQ(granted(b.get(), 8, "other.arena.json"), "code=4") << "no folder to be beside";
    EXPECT_EQ(granted(b.get(), 11, "models/x.glb"), long_root + "/models/x.glb") << "4095 bytes";
    EXPECT_EQ(granted(b.get(), 11, "models/xy.glb"), "code=2") << "4096 bytes";
    EXPECT_EQ(granted(b.get(), 13, nullptr), "code=1");

    // With nothing bound, the kinds that need the asset root answer 4, even the model catalogue,
    // which takes no locator. The kinds that stand for one bound file answer 1.
    Bindings rootless;
    ContentBindingSources none{};
    ASSERT_EQ(rootless.initialize(none), 1);
    EXPECT_EQ(granted(rootless.get(), 11, "models/x.glb"), "code=4");
    EXPECT_EQ(granted(rootless.get(), 17, nullptr), "code=4");
    EXPECT_EQ(granted(rootless.get(), 20, "sounds/x.wav"), "code=4");
    EXPECT_EQ(granted(rootless.get(), 5, nullptr), "code=1");
    EXPECT_EQ(granted(rootless.get(), 12, nullptr), "code=1");
}

// Reading goes through the same resolution as granting and then opens the file. A well-formed
// locator for a missing model therefore gets 3 here, where a grant would still return its path.
TEST(ContentBindings, ResourceReads) {
    Tree tree;
    Bindings b;
    ASSERT_EQ(b.initialize(tree.sources()), 1);
    const auto read = [&](std::uint32_t kind, const char* locator, std::string& bytes) {
        bytes.assign(64, '\0');
        std::uint64_t length = 0;
        const std::uint32_t locator_length =
            locator != nullptr ? static_cast<std::uint32_t>(std::strlen(locator)) : 0;
        const std::int32_t code =
            dravContentReadResourceV1(b.get(), kind, locator, locator_length,
                                      reinterpret_cast<std::uint8_t*>(bytes.data()), 64, &length);
        bytes.resize(code == 0 ? length : 0);
        return code;
    };
    std::string bytes;
    EXPECT_EQ(read(12, nullptr, bytes), 0);
    EXPECT_EQ(bytes, "arena");
    EXPECT_EQ(read(11, "models/ship/a-b_c.d/hull.dvmt", bytes), 0);
    EXPECT_EQ(bytes, "model");
    EXPECT_EQ(read(8, "02-other.arena.json", bytes), 0);
    EXPECT_EQ(bytes, "sibling");
    EXPECT_EQ(read(11, "models/missing.glb", bytes), 3);
    EXPECT_EQ(read(11, "models/../x.glb", bytes), 4);
    EXPECT_EQ(read(14, nullptr, bytes), 1);
    // The length starts at a wrong value, so the 5 can come just from the call itself.
    std::uint64_t length = 9;
    EXPECT_EQ(dravContentReadResourceV1(b.get(), 12, nullptr, 0, nullptr, 0, &length), 0);
    EXPECT_EQ(length, 5U) << "a size query";
}

TEST(WholeFileRead, Cases) {
    drav_test::TempDir dir;
    dir.write("five", "12345");
    dir.write("empty", "");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // For capacity 0 the helper passes a null pointer, since the data of an empty string is not
    // null. That makes such rows true size queries.
    const auto read = [](const std::string& path, std::uint64_t capacity, std::uint64_t& length) {
        std::string bytes(capacity, '\0');
        return dravProductApplicationReadFileV1(
            path.c_str(), capacity != 0 ? reinterpret_cast<std::uint8_t*>(bytes.data()) : nullptr,
            capacity, &length);
    };
    struct Row {
        std::string path;
        std::uint64_t capacity;
        std::int32_t code;
        std::uint64_t length;
    };
    // When the buffer is too small the full length is still reported, so a caller can make room
    // and try again: five bytes into four gives 2 with length 5. Files that cannot be read set the
    // length to 0. A folder and a FIFO are refused in the same way as a missing file.
    const Row rows[] = {
        {dir.file("five"), 5, 0, 5},
        {dir.file("five"), 4, 2, 5},
        {dir.file("five"), 0, 0, 5},
        {dir.file("empty"), 0, 0, 0},
        {dir.file("missing"), 8, 3, 0},
        {dir.path().string(), 8, 3, 0},
        {dir.file("fifo"), 8, 3, 0},
        // Its size says 0 but it holds text: what the read finds past the size makes it refuse
        // the read rather than hand out a cut file.
        {"/proc/self/status", 4096, 3, 0},
        {"", 8, 4, 77},  // refused before anything is written
    };
    for (const Row& row : rows) {
        auto run = drav_launch_test::run_in_child({}, [&] {
            ::alarm(10);
            // 77 is a marker. It comes back unchanged for the empty path, which shows that bad
            // arguments are refused before the length is touched.
            std::uint64_t length = 77;
            const std::int32_t code = read(row.path, row.capacity, length);
            drav_launch_test::child_file("length", std::to_string(length));
            return code;
        });
        EXPECT_EQ(run.exit_code, row.code) << row.path << " " << row.capacity;
        EXPECT_EQ(run.files["length"], std::to_string(row.length)) << row.path;
    }
    std::uint64_t length = 0;
    std::uint8_t byte = 0;
    EXPECT_EQ(dravProductApplicationReadFileV1(nullptr, &byte, 1, &length), 4);
    EXPECT_EQ(dravProductApplicationReadFileV1(dir.file("five").c_str(), &byte, 1, nullptr), 4);
    // A buffer that is null but claims one byte is an argument error, even though the file itself
    // could be read.
    EXPECT_EQ(dravProductApplicationReadFileV1(dir.file("five").c_str(), nullptr, 1, &length), 4);
}

TEST(ToolingAssetLocators, Resolution) {
    // Either path may be null, which leaves that part unbound. The asset and the manifest can then
    // be tested independently of each other.
    struct Binding {
        const char* asset;
        const char* manifest;
    };
    struct Row {
        Binding binding;
        std::string locator;
        std::uint32_t capacity;
        std::int32_t code;
        std::string output;
    };
    const Binding preview{"/a/asset.glb", "/m/dir/manifest.json"};
    const Binding windows{"C:\\a\\asset.glb", "C:\\m\\manifest.json"};
    const Binding bare{"/a/asset.glb", "manifest.json"};
    const Binding no_manifest{"/a/asset.glb", nullptr};
    const Binding none{nullptr, nullptr};
    // 1 means a path was written, 0 that the locator is not a preview one and is left to others,
    // and -1 that it is a preview locator which cannot be served. The asset path has 12
    // characters, so capacity 13 holds it with its terminator and 12 does not. Product files are
    // placed in the manifest's folder, found at its last slash or backslash and joined with a
    // slash, so the Windows path keeps its own backslash.
    const Row rows[] = {
        {preview, "assets/models/x.glb", 64, 0, ""},
        {preview, "models/x.glb", 64, 0, ""},
        {none, "assets/x", 64, 0, ""},
        {none, "preview/asset.glb", 64, -1, ""},
        {preview, "preview/asset.glb", 64, 1, "/a/asset.glb"},
        {preview, "preview/asset.glb", 13, 1, "/a/asset.glb"},
        {preview, "preview/asset.glb", 12, -1, ""},
        {preview, "preview/product/tex/a.png", 64, 1, "/m/dir/tex/a.png"},
        {preview, "preview/product/a-b_c.d", 64, 1, "/m/dir/a-b_c.d"},
        {preview, "preview/product/../x", 64, -1, ""},
        {preview, "preview/product/a/../x", 64, -1, ""},
        {preview, "preview/product//x", 64, -1, ""},
        {preview, "preview/product/", 64, -1, ""},
        {preview, "preview/product/x/", 64, -1, ""},
        {preview, "preview/product//etc/passwd", 64, -1, ""},
        {preview, "preview/product/C:/x", 64, -1, ""},
        {preview, "preview/product/a b", 64, -1, ""},
        {preview, "preview/product/a\\b", 64, -1, ""},
        {preview, "preview/other", 64, -1, ""},
        {preview, "preview/", 64, -1, ""},
        {windows, "preview/product/t.png", 64, 1, "C:\\m/t.png"},
        {windows, "preview/asset.glb", 64, 1, "C:\\a\\asset.glb"},
        {bare, "preview/product/t.png", 64, -1, ""},
        {no_manifest, "preview/product/t.png", 64, -1, ""},
        {no_manifest, "preview/asset.glb", 64, 1, "/a/asset.glb"},
    };
    for (const Row& row : rows) {
        Bindings b;
        ContentBindingSources s{};
        s.tooling_asset = row.binding.asset;
        s.tooling_asset_manifest = row.binding.manifest;
        ASSERT_EQ(b.initialize(s), 1);
        char output[64] = "";
        EXPECT_EQ(dravContentResolveAssetV1(b.get(), row.locator.c_str(), output, row.capacity),
                  row.code)
            << row.locator;
        // The output is compared just for resolved locators, as the other answers promise nothing
        // about the buffer.
        if (row.code == 1) {
            EXPECT_EQ(std::string(output), row.output) << row.locator;
        }
    }
    Bindings b;
    char output[8];
    EXPECT_EQ(dravContentResolveAssetV1(nullptr, "preview/asset.glb", output, 8), -1);
    EXPECT_EQ(dravContentResolveAssetV1(b.get(), nullptr, output, 8), -1);
    // With a usable buffer this locator would get 0. The -1 shows that the buffer is checked
    // before the prefix of the locator is looked at.
    EXPECT_EQ(dravContentResolveAssetV1(b.get(), "assets/x", nullptr, 8), -1);
    EXPECT_EQ(dravContentResolveAssetV1(b.get(), "assets/x", output, 0), -1);
}

// The host services over an installed table.
TEST(ResourceHostServices, WrappersCheckAndForward) {
    // The tree and the block are declared before the host, so they are destroyed after it. The
    // installed table points into the block and does not own it.
    Tree tree;
    Bindings b;
    ASSERT_EQ(b.initialize(tree.sources()), 1);
    auto host = std::make_unique<drav_native::ProductApplicationHost>();
    dravProductApplicationHostReset(host.get());

    std::uint8_t buffer[64];
    // The length is not 0 at first, so the later check proves that it is cleared even when no
    // reader is installed.
    std::uint64_t length = 5;
    drav_entry_abi::RawFileReadGrantV1 grant{};
    char output[256];
    // Nothing installed.
    EXPECT_EQ(
        dravProductApplicationHostReadResourceV1(host.get(), 12, nullptr, 0, buffer, 64, &length),
        1);
    EXPECT_EQ(length, 0U);
    EXPECT_EQ(dravProductApplicationHostGrantResourceV1(host.get(), 12, nullptr, 0, &grant), 1);
    // Without an installed resolver the answer is 0, the same as for a locator that is not a
    // preview one. Reads and grants report 1 in that state.
    EXPECT_EQ(dravProductApplicationHostResolveAssetLocatorV1(host.get(), "preview/asset.glb",
                                                              output, 256),
              0);

    // The table is written straight into the host, and from here on the same calls as above reach
    // the block. Both the missing and the installed state are thus seen on one host.
    dravContentBindingsTable(&host->bindings, b.get());
    EXPECT_EQ(
        dravProductApplicationHostReadResourceV1(host.get(), 12, nullptr, 0, buffer, 64, &length),
        0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "arena");
    ASSERT_EQ(dravProductApplicationHostGrantResourceV1(host.get(), 12, nullptr, 0, &grant), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(grant.context)),
              tree.path("arena.runtime-arena.json"));
    grant.destroy(grant.context);
    EXPECT_EQ(dravProductApplicationHostResolveAssetLocatorV1(host.get(), "preview/asset.glb",
                                                              output, 256),
              1);
    EXPECT_EQ(std::string(output), tree.path("preview/asset.glb"));

    // Argument checks come first.
    EXPECT_EQ(
        dravProductApplicationHostReadResourceV1(nullptr, 12, nullptr, 0, buffer, 64, &length), 4);
    EXPECT_EQ(
        dravProductApplicationHostReadResourceV1(host.get(), 12, nullptr, 0, buffer, 64, nullptr),
        4);
    EXPECT_EQ(
        dravProductApplicationHostReadResourceV1(host.get(), 12, nullptr, 0, nullptr, 64, &length),
        4);
    EXPECT_EQ(
        dravProductApplicationHostReadResourceV1(host.get(), 0, nullptr, 2, buffer, 64, &length), 4)
        << "a length without a locator, even for a kind that ignores it";
    EXPECT_EQ(dravProductApplicationHostGrantResourceV1(host.get(), 12, nullptr, 0, nullptr), 4);
    // The grant is filled with garbage so that its clearing can be seen. After a refused call the
    // caller finds a null context and not a stale pointer that it might try to destroy.
    std::memset(&grant, 0xee, sizeof grant);
    EXPECT_EQ(dravProductApplicationHostGrantResourceV1(nullptr, 12, nullptr, 0, &grant), 4);
    EXPECT_EQ(grant.context, nullptr) << "the grant is zeroed first";
    EXPECT_EQ(dravProductApplicationHostGrantResourceV1(host.get(), 11, "models/x.glb", 0, &grant),
              4);
    EXPECT_EQ(
        dravProductApplicationHostResolveAssetLocatorV1(nullptr, "preview/asset.glb", output, 256),
        -1);
    EXPECT_EQ(
        dravProductApplicationHostResolveAssetLocatorV1(host.get(), "preview/asset.glb", output, 0),
        -1);

    // The artifact locator kind: checked here, and not available until artifact bundles exist.
    const std::uint32_t artifact = drav_native::kArtifactLocatorKind;
    // The length is given because the literal holds a NUL: seven characters, the NUL and one
    // letter make 9 bytes. Built from the plain literal, the string would end before it.
    const std::string with_nul("bundle/\0x", 9);
    // 4096 bytes is the longest artifact locator that passes the checks. Answer 1 means it was
    // well formed but nothing can serve it, while one byte more gives 4. Plain letters pass as
    // well, so no prefix is demanded at this point.
    const std::string longest(4096, 'a');
    const std::string overlong(4097, 'a');
    EXPECT_EQ(
        dravProductApplicationHostGrantResourceV1(host.get(), artifact, "bundle/x", 8, &grant), 1);
    EXPECT_EQ(
        dravProductApplicationHostGrantResourceV1(host.get(), artifact, with_nul.data(), 9, &grant),
        4);
    EXPECT_EQ(dravProductApplicationHostGrantResourceV1(host.get(), artifact, nullptr, 0, &grant),
              4);
    EXPECT_EQ(dravProductApplicationHostGrantResourceV1(host.get(), artifact, longest.data(), 4096,
                                                        &grant),
              1);
    EXPECT_EQ(dravProductApplicationHostGrantResourceV1(host.get(), artifact, overlong.data(), 4097,
                                                        &grant),
              4);

    // The services table hands the product these two functions.
    drav_entry_abi::HostServicesTableV1 table;
    drav_native::build_host_services_table(*host, drav_entry_abi::kCapabilityResources, table);
    EXPECT_EQ(table.logical_resources.read_resource, &dravProductApplicationHostReadResourceV1);
    // The context given to the product is the host and not the block of bindings. The product's
    // calls therefore pass through the argument checks above before they reach the bindings.
    EXPECT_EQ(table.logical_resources.context, host.get());
    EXPECT_EQ(table.resource_grants.grant_resource, &dravProductApplicationHostGrantResourceV1);
    EXPECT_EQ(table.resource_grants.context, host.get());
}

}  // namespace

}  // namespace content_bindings_test

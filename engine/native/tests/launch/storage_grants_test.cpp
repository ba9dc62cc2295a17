// The launch's storage record and the file read grants.

#include "drav_native/storage/file_read_grant.h"
#include "drav_native/storage/storage_paths.h"
#include "launch_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace storage_grants_test {

namespace {

using drav_entry_abi::RawFileReadGrantV1;
using drav_launch_test::ChildSetup;
using drav_launch_test::run_in_child;
using drav_native::ApplicationStorageV1;

// The record as "result=<r>", one "slot<i>=" line per slot, then the names and the label.
std::string storage_text(const drav_launch_test::Environment& environment) {
    // The step runs in a child process, so the variables of one case can't leak into the next. The
    // text comes back through a file named "storage". If the child dies before writing it, the
    // function returns an empty string, which matches neither a full record nor a "result="
    // prefix.
    auto run = run_in_child({environment}, [] {
        // make_unique value-initialises the record.
        auto record = std::make_unique<ApplicationStorageV1>();
        // The call is a statement of its own, so the record is filled before the loop below reads
        // its slots.
        std::string text =
            "result=" + std::to_string(dravServicePathsInitialize(record.get())) + "\n";
        for (int i = 0; i < 7; ++i)
            text += "slot" + std::to_string(i) + "=" + record->slots[i] + "\n";
        text += std::string("short=") + record->short_name + "\nlong=" + record->long_name +
                "\nlabel=" + record->screenshot_label + "\n";
        drav_launch_test::child_file("storage", text);
        return 0;
    });
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.files.count("storage") != 0 ? run.files.at("storage") : std::string();
}

// Builds the same text as storage_text, byte for byte, so a change of format has to be made in
// both. `slots` needs at least seven entries, because the loop indexes it without a check. The
// label is fixed here: it stays the same even when the screenshot slot is empty.
std::string expected(int result, const std::vector<std::string>& slots,
                     const char* short_name = "DRAV", const char* long_name = "Dravmark") {
    std::string text = "result=" + std::to_string(result) + "\n";
    for (int i = 0; i < 7; ++i)
        text += "slot" + std::to_string(i) + "=" + slots[i] + "\n";
    return text + "short=" + short_name + "\nlong=" + long_name +
           "\nlabel=Pictures / Dravmark / Screenshots\n";
}

TEST(LaunchStorage, PlacesNamesAndSwitches) {
    const std::string h = "/t/h";
    // The order is the slot order of the record: two settings files, three state folders, then
    // screenshots and recordings. The rows below refer to these positions by index.
    const std::vector<std::string> home_slots = {
        h + "/.config/Dravmark/settings.ini",    h + "/.config/Dravmark/player-settings.ini",
        h + "/.local/state/Dravmark/ForgeCache", h + "/.local/state/Dravmark/ForgeRecovery",
        h + "/.local/state/Dravmark/MapLibrary", h + "/Pictures/Dravmark/Screenshots",
        h + "/Videos/Dravmark/Recordings",
    };
    // Only slots 0 and 1 are emptied. The modes that drop the settings files still keep their
    // state and media folders.
    auto without_settings = home_slots;
    without_settings[0] = without_settings[1] = "";
    const std::vector<std::string> empty(7, "");

    struct Row {
        const char* name;
        drav_launch_test::Environment environment;
        std::string expected;
    };
    // A harness run empties the default places, and overrides then fill single slots; screenshots
    // stay empty there. Folder overrides are tidied: "/stage/" becomes "/stage", "/rec//" becomes
    // "/rec" and "C:\recovery" becomes "C:/recovery". For DRAV_HEADLESS, "false", "FALSE", "0" and
    // the empty string count as off, but "False" counts as on. TESSERAN_CANDIDATE=true drops only
    // the settings files, while "1" drops all seven places. A relative XDG_CONFIG_HOME is ignored
    // in favour of the home folder.
    const Row rows[] = {
        {"home only", {{"HOME", h}}, expected(1, home_slots)},
        {"harness run: no places", {{"HOME", h}, {"TESSERAN_CANDIDATE", "1"}}, expected(1, empty)},
        {"harness run with overrides",
         {{"HOME", h},
          {"TESSERAN_CANDIDATE", "1"},
          {"DRAV_SETTINGS_PATH", "/s/settings.ini"},
          {"DRAV_PLAYER_SETTINGS_PATH", "/s/player.ini"},
          {"DRAV_FORGE_STAGING_ROOT", "/stage/"},
          {"DRAV_FORGE_RECOVERY_ROOT", "C:\\recovery"},
          {"DRAV_MAP_LIBRARY", "/maps"},
          {"DRAV_RECORDING_ROOT", "/rec//"}},
         expected(1, {"/s/settings.ini", "/s/player.ini", "/stage", "C:/recovery", "/maps", "",
                      "/rec"})},
        {"editor: no settings files",
         {{"HOME", h}, {"DRAV_RUNTIME_MODE", "editor"}},
         expected(1, without_settings)},
        {"forge: no settings files",
         {{"HOME", h}, {"DRAV_RUNTIME_MODE", "forge"}},
         expected(1, without_settings)},
        {"playtest: no settings files",
         {{"HOME", h}, {"DRAV_RUNTIME_MODE", "playtest"}},
         expected(1, without_settings)},
        {"game keeps them", {{"HOME", h}, {"DRAV_RUNTIME_MODE", "game"}}, expected(1, home_slots)},
        {"headless 1", {{"HOME", h}, {"DRAV_HEADLESS", "1"}}, expected(1, without_settings)},
        {"headless False counts as on",
         {{"HOME", h}, {"DRAV_HEADLESS", "False"}},
         expected(1, without_settings)},
        {"headless false", {{"HOME", h}, {"DRAV_HEADLESS", "false"}}, expected(1, home_slots)},
        {"headless FALSE", {{"HOME", h}, {"DRAV_HEADLESS", "FALSE"}}, expected(1, home_slots)},
        {"headless 0", {{"HOME", h}, {"DRAV_HEADLESS", "0"}}, expected(1, home_slots)},
        {"headless empty", {{"HOME", h}, {"DRAV_HEADLESS", ""}}, expected(1, home_slots)},
        {"candidate true counts as on for the settings",
         {{"HOME", h}, {"TESSERAN_CANDIDATE", "true"}},
         expected(1, without_settings)},
        {"an override wins over the editor rule",
         {{"HOME", h}, {"DRAV_RUNTIME_MODE", "editor"}, {"DRAV_SETTINGS_PATH", "/x.ini"}},
         expected(1, {"/x.ini", "", home_slots[2], home_slots[3], home_slots[4], home_slots[5],
                      home_slots[6]})},
        {"empty override is no override",
         {{"HOME", h}, {"DRAV_MAP_LIBRARY", ""}},
         expected(1, home_slots)},
        {"xdg bases",
         {{"HOME", h}, {"XDG_STATE_HOME", "/state/"}, {"XDG_CONFIG_HOME", "relative/config"}},
         expected(1, {home_slots[0], home_slots[1], "/state/Dravmark/ForgeCache",
                      "/state/Dravmark/ForgeRecovery", "/state/Dravmark/MapLibrary", home_slots[5],
                      home_slots[6]})},
        {"no home and no xdg: nowhere", {}, expected(1, empty)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(storage_text(row.environment), row.expected) << row.name;
}

// An override that can't be used must give result 0; falling back to the default place would hide
// the mistake from whoever set the variable. HOME is valid in each case, so the override is the
// one possible cause.
TEST(LaunchStorage, ARefusedOverrideFailsTheStep) {
    for (const char* variable :
         {"DRAV_SETTINGS_PATH", "DRAV_PLAYER_SETTINGS_PATH", "DRAV_FORGE_STAGING_ROOT",
          "DRAV_FORGE_RECOVERY_ROOT", "DRAV_MAP_LIBRARY", "DRAV_RECORDING_ROOT"}) {
        // The tab is a control character in an otherwise ordinary absolute path.
        const std::string text = storage_text({{"HOME", "/t/h"}, {variable, "/a\tb"}});
        EXPECT_TRUE(text.starts_with("result=0\n")) << variable;
        // 4096 characters are one too many: the last check of this test shows that 4095 are
        // accepted.
        const std::string overlong =
            storage_text({{"HOME", "/t/h"}, {variable, std::string(4096, 'a')}});
        EXPECT_TRUE(overlong.starts_with("result=0\n")) << variable;
    }
    // This value is relative as well as long, so a map library override need not be an absolute
    // path.
    EXPECT_TRUE(storage_text({{"HOME", "/t/h"}, {"DRAV_MAP_LIBRARY", std::string(4095, 'a')}})
                    .starts_with("result=1\n"));
}

TEST(LaunchStorage, NullRecord) {
    EXPECT_EQ(dravServicePathsInitialize(nullptr), 0);
}

// Capacity counts the terminating zero: "/a" and "bcd" give six characters and just fit in 7,
// while "bcde" would need 8 and is refused. An empty folder succeeds with an empty result, so a
// place that is nowhere stays nowhere. An empty name leaves the trailing separator.
TEST(PathJoin, SeparatorsAndLimits) {
    struct Row {
        const char* folder;
        const char* name;
        std::size_t capacity;
        std::int32_t result;
        const char* joined;
    };
    const Row rows[] = {
        {"/a", "b", 16, 1, "/a/b"}, {"/a/", "b", 16, 1, "/a/b"}, {"/", "b", 16, 1, "/b"},
        {"", "b", 16, 1, ""},       {"/a", "", 16, 1, "/a/"},    {"/a", "bcd", 7, 1, "/a/bcd"},
        {"/a", "bcde", 7, 0, ""},   {"/a", nullptr, 16, 0, ""},  {nullptr, "b", 16, 0, ""},
    };
    for (const Row& row : rows) {
        // The old content shows that a refused join also clears the output. A row's capacity must
        // not exceed these 16 bytes.
        char out[16] = "junk";
        EXPECT_EQ(dravApplicationPathJoin(out, row.capacity, row.folder, row.name), row.result)
            << (row.folder ? row.folder : "null") << " " << (row.name ? row.name : "null");
        EXPECT_STREQ(out, row.joined);
    }
    EXPECT_EQ(dravApplicationPathJoin(nullptr, 4, "/a", "b"), 0);
}

// --- file read grants ---

struct Grant {
    // Creation doesn't assert, so that tests can look at `code` themselves. Use the object where
    // it was made: a copy would pass the same context to destroy a second time.
    explicit Grant(const std::string& path) {
        code = dravCreateFileReadGrantV1(path.c_str(), &grant);
    }
    ~Grant() {
        // A refused grant is all zero, so it has no destroy function to call.
        if (grant.destroy != nullptr) grant.destroy(grant.context);
    }
    // Fills `bytes` to the full capacity before the read and doesn't shrink it afterwards. When
    // the file is shorter than the capacity, the caller has to cut the string to `length`. Call it
    // only on a grant that was created with code 0, since a refused one has a null read function.
    std::int32_t read(std::string& bytes, std::uint64_t capacity, std::uint64_t& length,
                      void* cancel_context = nullptr,
                      drav_entry_abi::HostCancelFnV1 cancel = nullptr) {
        bytes.assign(capacity, '\0');
        return grant.read(grant.context, reinterpret_cast<std::uint8_t*>(bytes.data()), capacity,
                          &length, cancel_context, cancel);
    }
    RawFileReadGrantV1 grant{};
    std::int32_t code = -1;
};

// The period of 23 doesn't divide the chunk size: 65536 leaves a remainder of 9, so the second
// chunk starts with 'j' instead of 'a'. Chunks that are repeated or swapped therefore change the
// text.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

TEST(FileReadGrant, ReadsTheWholeFileAndReportsItsSize) {
    drav_test::TempDir dir;
    const std::string bytes = pattern(150000);  // three chunks
    const auto path = dir.write("model.glb", bytes);
    Grant grant(path.string());
    ASSERT_EQ(grant.code, 0);
    EXPECT_EQ(grant.grant.version, 1U);
    EXPECT_EQ(grant.grant.size, 32U);
    EXPECT_STREQ(static_cast<const char*>(grant.grant.context), path.c_str());

    std::string out;
    // A value that is neither zero nor the size shows whether the failing read stores the length.
    std::uint64_t length = 7;
    EXPECT_EQ(grant.read(out, bytes.size() - 1, length), 2) << "one byte short";
    EXPECT_EQ(length, bytes.size()) << "the size comes back so that the caller can retry";
    EXPECT_EQ(grant.read(out, bytes.size(), length), 0);
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(out, bytes);
    // A null buffer is accepted when the capacity is 0, which makes this call a query for the
    // size. With a capacity of 1 it is an argument error, as ReadArguments checks.
    EXPECT_EQ(grant.grant.read(grant.grant.context, nullptr, 0, &length, nullptr, nullptr), 2);
    EXPECT_EQ(length, bytes.size());

    // Reads of one grant may run at the same time.
    std::vector<std::thread> readers;
    // Sized before the threads start, so the references they hold stay valid. Each thread writes
    // only its own element.
    std::vector<std::string> results(4);
    for (auto& result : results)
        readers.emplace_back([&] {
            std::uint64_t got = 0;
            // A failed read empties the result, and the comparison after the joins reports it from
            // the main thread.
            if (grant.read(result, bytes.size(), got) != 0 || got != bytes.size()) result.clear();
        });
    for (auto& reader : readers)
        reader.join();
    for (const auto& result : results)
        EXPECT_EQ(result, bytes);
}

// Creation succeeds for all these paths, and the failure comes from the read: code 1 when nothing
// can be found at the path, code 3 when something other than a regular file is there.
TEST(FileReadGrant, FailuresByKind) {
    drav_test::TempDir dir;
    dir.write("file", "x");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("folder"));
    struct Row {
        const char* name;
        std::int32_t code;
    };
    const Row rows[] = {
        {"missing", 1},
        {"file/below-a-file", 1},
        {"folder", 3},
        {"fifo", 3},  // refused without waiting for a writer
    };
    for (const Row& row : rows) {
        // A blocking open of a FIFO waits for a writer, and none comes here. In a child, the alarm
        // ends such a wait after ten seconds and the other rows still run.
        auto run = run_in_child({}, [&] {
            ::alarm(10);
            Grant grant(dir.file(row.name).string());
            std::string out;
            // Starts at 99 so that a length left untouched shows: a missing file would then exit
            // with 1 * 10 + 99 = 109 instead of 10.
            std::uint64_t length = 99;
            const std::int32_t code = grant.read(out, 16, length);
            return code * 10 + static_cast<int>(length);
        });
        EXPECT_EQ(run.exit_code, row.code * 10) << row.name << " (code*10 + length)";
    }
}

TEST(FileReadGrant, CancellationAndGrowth) {
    drav_test::TempDir dir;
    const std::string bytes = pattern(65536 * 2 + 10);  // three chunks
    // Counts its calls and acts on a chosen one, counted from 1; -1 means that it does not act.
    // `ask` is static because the grant takes a plain function and a context pointer.
    struct Canceller {
        int calls = 0;
        int cancel_on = -1;
        int grow_on = -1;
        std::string path;
        static std::int32_t ask(void* context) {
            auto& self = *static_cast<Canceller*>(context);
            ++self.calls;
            // The temporary stream closes at the end of the statement, so the four bytes are in
            // the file before the reader goes on.
            if (self.calls == self.grow_on) std::ofstream(self.path, std::ios::app) << "more";
            return self.calls == self.cancel_on ? 1 : 0;
        }
    };
    struct Row {
        const char* name;
        const char* file;
        int cancel_on;
        int grow_on;
        std::int32_t code;
        int calls;
    };
    // With three chunks, call 1 comes before opening, calls 2 to 4 before the chunks and call 5
    // after the last. Cancelling on call 3 thus stops before the second chunk. A cancel on call 1
    // wins over the missing file, giving 5 and not 1. Growth on call 3 is reported only after the
    // remaining calls, so the count is still 5.
    const Row rows[] = {
        {"no cancel", "a", -1, -1, 0, 5},  // before opening, before each chunk, after the last
        {"cancel before opening a missing file", "missing", 1, -1, 5, 1},
        {"cancel before the second chunk", "a", 3, -1, 5, 3},
        {"cancel after the last chunk", "a", 5, -1, 5, 5},
        {"grown between chunks", "a", -1, 3, 3, 5},
        {"grown after the last chunk", "a", -1, 5, 3, 5},
    };
    for (const Row& row : rows) {
        // Written again for each row, because the growth rows append to it.
        const auto path = dir.write("a", bytes);
        Canceller canceller{0, row.cancel_on, row.grow_on, path.string()};
        Grant grant(dir.file(row.file).string());
        std::string out;
        std::uint64_t length = 0;
        // The 64 spare bytes leave room for the four appended ones, so growth gives code 3 and
        // can't be mistaken for a buffer that is too small, code 2.
        EXPECT_EQ(grant.read(out, bytes.size() + 64, length, &canceller, &Canceller::ask), row.code)
            << row.name;
        EXPECT_EQ(canceller.calls, row.calls) << row.name;
        EXPECT_EQ(length, row.code == 0 ? bytes.size() : 0U) << row.name;
    }
}

TEST(FileReadGrant, CreationRules) {
    RawFileReadGrantV1 grant{};
    EXPECT_EQ(dravCreateFileReadGrantV1("/x", nullptr), 4);
    // The fill pattern makes it visible that a refusal clears the whole struct instead of leaving
    // it as it was.
    std::memset(&grant, 0xab, sizeof grant);
    EXPECT_EQ(dravCreateFileReadGrantV1(nullptr, &grant), 4);
    EXPECT_EQ(grant.context, nullptr) << "a refused grant is all zero";
    EXPECT_EQ(grant.read, nullptr);
    EXPECT_EQ(dravCreateFileReadGrantV1("", &grant), 4);
    // 4096 characters with the slash are refused, and the 4095 of the next case are accepted. The
    // file need not exist, as creation doesn't open it.
    EXPECT_EQ(dravCreateFileReadGrantV1(("/" + std::string(4095, 'a')).c_str(), &grant), 4);
    const std::string longest = "/" + std::string(4094, 'a');
    ASSERT_EQ(dravCreateFileReadGrantV1(longest.c_str(), &grant), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(grant.context)), longest);
    grant.destroy(grant.context);
    // Windows forms are kept as they are.
    ASSERT_EQ(dravCreateFileReadGrantV1("C:\\x", &grant), 0);
    EXPECT_STREQ(static_cast<const char*>(grant.context), "C:\\x");
    grant.destroy(grant.context);

    // A relative path keeps the working directory of the moment of creation.
    drav_test::TempDir dir;
    std::filesystem::create_directories(dir.file("sub"));
    dir.write("sub/file.txt", "relative");
    // The child starts in the temporary folder, because the test changes the working directory and
    // that belongs to the whole process. Each early return has its own number, so the exit code
    // names the step that failed.
    auto run = run_in_child({{}, dir.path().string()}, [&] {
        Grant relative("sub/file.txt");
        if (relative.code != 0) return 1;
        // Leaving the folder proves that the grant holds a full path. It also makes the working
        // directory one character long for the limits below.
        if (::chdir("/") != 0) return 2;
        std::string out;
        std::uint64_t length = 0;
        if (relative.read(out, 64, length) != 0) return 3;
        // The buffer is 64 bytes long and "relative" has only 8, so the padding is cut off.
        drav_launch_test::child_file("read", out.substr(0, length));
        drav_launch_test::child_file("path", static_cast<const char*>(relative.grant.context));
        // Joined to the working directory "/", 4095 bytes fit and 4096 do not.
        RawFileReadGrantV1 joined{};
        if (dravCreateFileReadGrantV1(std::string(4093, 'n').c_str(), &joined) != 0) return 4;
        joined.destroy(joined.context);
        // A relative path that grows too long when joined gives code 2, unlike the code 4 of an
        // absolute path that is too long by itself.
        return dravCreateFileReadGrantV1(std::string(4094, 'n').c_str(), &joined) == 2 ? 0 : 5;
    });
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.files["read"], "relative");
    EXPECT_EQ(run.files["path"], dir.path().string() + "/sub/file.txt");
}

// Calls the read function directly with one argument missing at a time. The file is valid, so code
// 4 can come only from the arguments. The cancel function is left null throughout, since it is
// optional.
TEST(FileReadGrant, ReadArguments) {
    drav_test::TempDir dir;
    Grant grant(dir.write("f", "abc").string());
    std::uint64_t length = 0;
    std::uint8_t byte = 0;
    EXPECT_EQ(readGrantedFile(nullptr, &byte, 1, &length, nullptr, nullptr), 4);
    EXPECT_EQ(readGrantedFile(grant.grant.context, &byte, 1, nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(readGrantedFile(grant.grant.context, nullptr, 1, &length, nullptr, nullptr), 4);
}

}  // namespace

}  // namespace storage_grants_test

// The storage record: path copies, validation and the default places under the XDG bases.

#include "drav_native/storage/storage_paths.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace storage_paths_test {

namespace {

using drav_native::ApplicationStorageV1;
using drav_native_test::ScopedEnv;

// Checks how storage paths are copied, built and validated. The copy turns backslashes into
// slashes, drops trailing ones and refuses control characters; the defaults combine a folder name
// with base directories from the environment to fill the slots of a record; validation then judges
// a finished record without rebuilding it. The functions answer 1 for success and 0 for refusal.
// Because the defaults read HOME, two XDG variables and TESSERAN_CANDIDATE, the tests pin these
// before they build.
TEST(PathCopy, NormalizesSeparatorsAndTrailingSlashes) {
    struct Case {
        const char* source;
        std::int32_t result;
        const char* copy;
    };
    const Case cases[] = {
        {"/home/pilot/.config", 1, "/home/pilot/.config"},
        {"/home/pilot/.config///", 1, "/home/pilot/.config"},
        {"C:\\Users\\pilot\\", 1, "C:/Users/pilot"},
        {"/", 1, "/"},
        {"////", 1, "/"},
        {"C:/", 1, "C:/"},
        {"C:\\\\", 1, "C:/"},
        {"relative/dir/", 1, "relative/dir"},
        {"", 1, ""},
        {"tab\there", 0, ""},
        {"delete\x7f", 0, ""},
        {"line\nfeed", 0, ""},
        {"caf\xC3\xA9", 1, "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        char out[64];
        // The filler has no terminator in it, so the string comparison fails if the copy forgets
        // to end its output or writes nothing.
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(dravApplicationPathCopy(out, sizeof out, c.source), c.result) << c.source;
        EXPECT_STREQ(out, c.copy) << c.source;
    }
}

TEST(PathCopy, RefusesWhatDoesNotFit) {
    // Seven characters and the terminator fill the eight bytes exactly. Eight characters are
    // refused and the output is emptied, so a caller never gets a shortened path.
    char out[8] = "junk";
    EXPECT_EQ(dravApplicationPathCopy(out, sizeof out, "1234567"), 1);
    EXPECT_STREQ(out, "1234567");
    EXPECT_EQ(dravApplicationPathCopy(out, sizeof out, "12345678"), 0);
    EXPECT_STREQ(out, "");
    // Junk is put back so that the empty string afterwards shows a write by the refused call.
    std::strcpy(out, "junk");
    EXPECT_EQ(dravApplicationPathCopy(out, sizeof out, nullptr), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(dravApplicationPathCopy(nullptr, 8, "a"), 0);
    std::strcpy(out, "junk");
    EXPECT_EQ(dravApplicationPathCopy(out, 0, "a"), 0);
    EXPECT_STREQ(out, "junk") << "nothing is written with a zero capacity";
}

// Fixes the environment that the defaults depend on: a known home, no XDG variables and no harness
// run. Tests override single variables with local ScopedEnv objects, which end before these
// members do.
class StorageDefaults : public testing::Test {
  protected:
    std::int32_t build(const char* folder = "Dravmark") {
        return dravApplicationStorageDefaultsV1(record_.get(), folder);
    }
    std::string slot(int index) const { return record_->slots[index]; }

    // The record is over 29 KB, so it is kept on the heap.
    std::unique_ptr<ApplicationStorageV1> record_ = std::make_unique<ApplicationStorageV1>();
    ScopedEnv home_{"HOME", "/home/pilot"};
    ScopedEnv config_{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv state_{"XDG_STATE_HOME", std::nullopt};
    ScopedEnv candidate_{"TESSERAN_CANDIDATE", std::nullopt};
};

TEST_F(StorageDefaults, HomeBasesWithoutXdgVariables) {
    ASSERT_EQ(build(), 1);
    EXPECT_EQ(record_->version, 1U);
    EXPECT_EQ(record_->size, 29192U);
    // Slots 0 and 1 lie under the configuration base, 2 to 4 under the state base, and 5 and 6
    // directly under the home directory, which no XDG variable moves here.
    EXPECT_EQ(slot(0), "/home/pilot/.config/Dravmark/settings.ini");
    EXPECT_EQ(slot(1), "/home/pilot/.config/Dravmark/player-settings.ini");
    EXPECT_EQ(slot(2), "/home/pilot/.local/state/Dravmark/Artifacts");
    EXPECT_EQ(slot(3), "/home/pilot/.local/state/Dravmark/Recovery");
    EXPECT_EQ(slot(4), "/home/pilot/.local/state/Dravmark/Content");
    EXPECT_EQ(slot(5), "/home/pilot/Pictures/Dravmark/Screenshots");
    EXPECT_EQ(slot(6), "/home/pilot/Videos/Dravmark/Recordings");
    EXPECT_STREQ(record_->short_name, "Dravmark");
    EXPECT_STREQ(record_->long_name, "Dravmark");
    EXPECT_STREQ(record_->screenshot_label, "Pictures / Dravmark / Screenshots");
}

TEST_F(StorageDefaults, XdgVariablesWinWhenAbsolute) {
    // The trailing slash must not show up as a double slash in the joined path.
    const ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config/");
    const ScopedEnv state("XDG_STATE_HOME", "relative/state");  // ignored
    ASSERT_EQ(build("drav-host-smoke"), 1);
    EXPECT_EQ(slot(0), "/xdg/config/drav-host-smoke/settings.ini");
    EXPECT_EQ(slot(2), "/home/pilot/.local/state/drav-host-smoke/Artifacts");
}

TEST_F(StorageDefaults, WithoutAHomeOnlyTheXdgBasesRemain) {
    // An empty HOME counts as no home. The slots that need it become empty strings, yet the build
    // still succeeds; slot 2 survives because the state base is given separately.
    const ScopedEnv home("HOME", "");
    const ScopedEnv state("XDG_STATE_HOME", "/state");
    ASSERT_EQ(build(), 1);
    EXPECT_EQ(slot(0), "");
    EXPECT_EQ(slot(1), "");
    EXPECT_EQ(slot(2), "/state/Dravmark/Artifacts");
    EXPECT_EQ(slot(5), "");
    EXPECT_EQ(slot(6), "");
}

TEST_F(StorageDefaults, TheHarnessRunHasNoPlaces) {
    const ScopedEnv candidate("TESSERAN_CANDIDATE", "1");
    // Success with seven empty slots: the names and the label are filled in as usual, and only the
    // places are withheld.
    ASSERT_EQ(build(), 1);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(slot(i), "") << i;
    EXPECT_STREQ(record_->short_name, "Dravmark");
    EXPECT_STREQ(record_->screenshot_label, "Pictures / Dravmark / Screenshots");
    const ScopedEnv other("TESSERAN_CANDIDATE", "true");  // exactly "1" only
    ASSERT_EQ(build(), 1);
    EXPECT_NE(slot(0), "");
}

TEST_F(StorageDefaults, FolderNamesAreChecked) {
    // 127 characters plus a terminator are the most a name may take; 128 leave no room for the
    // terminator.
    const std::string unterminated(128, 'f');
    const std::string longest(127, 'f');
    // Empty and dot names, separators, a colon and control characters are refused, so the folder
    // is one plain path component.
    for (const char* refused : {"", ".", "..", "a:b", "a/b", "a\\b", "tab\there"})
        EXPECT_EQ(build(refused), 0) << refused;
    EXPECT_EQ(build(unterminated.c_str()), 0);
    EXPECT_EQ(build(nullptr), 0);
    EXPECT_EQ(dravApplicationStorageDefaultsV1(nullptr, "Dravmark"), 0);
    EXPECT_EQ(build(longest.c_str()), 1);
}

TEST_F(StorageDefaults, APathThatDoesNotFitFails) {
    // The base has 4081 characters, and "/Dravmark/settings.ini" adds 22 for a total of 4103. One
    // slot that cannot hold its path fails the whole build instead of being cut.
    const ScopedEnv config("XDG_CONFIG_HOME", "/" + std::string(4080, 'c'));
    EXPECT_EQ(build(), 0);
}

TEST(StorageValidation, EveryFieldIsChecked) {
    auto good = std::make_unique<ApplicationStorageV1>();
    {
        // HOME is needed only while the record is built; validation looks at the record alone.
        const ScopedEnv home("HOME", "/home/pilot");
        ASSERT_EQ(dravApplicationStorageDefaultsV1(good.get(), "Dravmark"), 1);
    }
    EXPECT_EQ(dravApplicationStorageValidateV1(good.get()), 1);
    EXPECT_EQ(dravApplicationStorageValidateV1(nullptr), 0);

    struct Case {
        const char* name;
        void (*change)(ApplicationStorageV1&);
        std::int32_t valid;
    };
    // Each case breaks one field. Empty slots are valid, as the harness run produces them, and so
    // is an empty label, but an empty short name is not.
    const Case cases[] = {
        {"version 2", [](ApplicationStorageV1& r) { r.version = 2; }, 0},
        {"size", [](ApplicationStorageV1& r) { r.size = 29191; }, 0},
        {"a slot without terminator",
         [](ApplicationStorageV1& r) { std::memset(r.slots[6], 'a', sizeof r.slots[6]); }, 0},
        {"a tab in a slot", [](ApplicationStorageV1& r) { r.slots[3][2] = '\t'; }, 0},
        {"empty slots", [](ApplicationStorageV1& r) { std::memset(r.slots, 0, sizeof r.slots); },
         1},
        {"empty short name", [](ApplicationStorageV1& r) { r.short_name[0] = '\0'; }, 0},
        {"long name with /", [](ApplicationStorageV1& r) { r.long_name[1] = '/'; }, 0},
        {"short name with \\", [](ApplicationStorageV1& r) { r.short_name[1] = '\\'; }, 0},
        {"name without terminator",
         [](ApplicationStorageV1& r) { std::memset(r.long_name, 'n', sizeof r.long_name); }, 0},
        {"empty label", [](ApplicationStorageV1& r) { r.screenshot_label[0] = '\0'; }, 1},
        {"label without terminator",
         [](ApplicationStorageV1& r) {
             std::memset(r.screenshot_label, 'l', sizeof r.screenshot_label);
         },
         0},
        {"DEL in the label", [](ApplicationStorageV1& r) { r.screenshot_label[0] = 0x7f; }, 0},
    };
    for (const auto& c : cases) {
        // Works on a copy, so one case's damage cannot reach the next.
        auto record = std::make_unique<ApplicationStorageV1>(*good);
        c.change(*record);
        EXPECT_EQ(dravApplicationStorageValidateV1(record.get()), c.valid) << c.name;
    }
}

}  // namespace

}  // namespace storage_paths_test

// Whole-file replacement: folders, replacement, and failures that must leave everything as it was.

#include "drav_native/services/atomic_file.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace atomic_file_test {

namespace {

namespace fs = std::filesystem;
using drav_native::write_file_atomically;

// Names are relative to the root, so expectations don't depend on where the temporary folder lies,
// and the set removes the unspecified order of directory iteration. Folders are listed as well as
// files, so a stray folder shows up too.
std::set<std::string> listing(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(entry.path(), root).string());
    return names;
}

std::string temporary_for(const fs::path& target) {
    return target.string() + ".tmp." + std::to_string(::getpid());
}

TEST(AtomicFile, CreatesTheFoldersAndReplacesTheFile) {
    drav_test::TempDir dir;
    const fs::path target = dir.file("a/b/c/settings.ini");
    ASSERT_TRUE(write_file_atomically(target.c_str(), "first\n"));
    EXPECT_EQ(drav_test::read_file(target), "first\n");
    ASSERT_TRUE(write_file_atomically(target.c_str(), "second\n"));
    EXPECT_EQ(drav_test::read_file(target), "second\n");
    ASSERT_TRUE(write_file_atomically(target.c_str(), ""));
    EXPECT_EQ(drav_test::read_file(target), "");
    // An exact listing also proves that none of the three writes left a temporary file behind.
    EXPECT_EQ(listing(dir.path()),
              (std::set<std::string>{"a", "a/b", "a/b/c", "a/b/c/settings.ini"}));
}

TEST(AtomicFile, ABackslashIsPartOfAName) {
    drav_test::TempDir dir;
    const fs::path target = dir.file("x\\y.ini");
    ASSERT_TRUE(write_file_atomically(target.c_str(), "z"));
    // A writer that split on backslashes would list a folder x here as well.
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"x\\y.ini"}));
}

TEST(AtomicFile, ASquatterOnTheTemporaryNameFailsTheWriteAndStays) {
    drav_test::TempDir dir;
    const fs::path target = dir.write("settings.ini", "previous\n");
    const fs::path squatter = temporary_for(target);
    fs::create_directory(squatter);
    // The file inside makes the folder non-empty, so its survival shows that neither the folder
    // nor its content was cleared to make room.
    dir.write(squatter.filename().string() + "/inside", "squatter's");
    EXPECT_FALSE(write_file_atomically(target.c_str(), "new\n"));
    EXPECT_EQ(drav_test::read_file(target), "previous\n");
    EXPECT_TRUE(fs::is_directory(squatter));
    EXPECT_EQ(drav_test::read_file(squatter / "inside"), "squatter's");
}

TEST(AtomicFile, ALinkOnTheTemporaryNameIsNotWrittenThrough) {
    drav_test::TempDir dir;
    const fs::path target = dir.write("settings.ini", "previous\n");
    const fs::path victim = dir.write("victim", "untouched\n");
    // Opening this name and following the link would truncate the victim, which is why the
    // victim's content is checked as well as the target's.
    fs::create_symlink(victim, temporary_for(target));
    EXPECT_FALSE(write_file_atomically(target.c_str(), "new\n"));
    EXPECT_EQ(drav_test::read_file(victim), "untouched\n");
    EXPECT_EQ(drav_test::read_file(target), "previous\n");
    // is_symlink looks at the link itself and not at what it points to, so the link must still be
    // there after the failure.
    EXPECT_TRUE(fs::is_symlink(temporary_for(target)));
}

TEST(AtomicFile, AParentThatIsARegularFileCreatesNothing) {
    drav_test::TempDir dir;
    dir.write("plain", "a file\n");
    const auto before = listing(dir.path());
    // The first name has the regular file as its direct parent; the second would also need a new
    // folder beneath that file.
    for (const char* name : {"plain/settings.ini", "plain/deeper/settings.ini"}) {
        EXPECT_FALSE(write_file_atomically(dir.file(name).c_str(), "new\n")) << name;
        EXPECT_EQ(listing(dir.path()), before) << name;
    }
    EXPECT_EQ(drav_test::read_file(dir.file("plain")), "a file\n");
}

TEST(AtomicFile, AFolderOnTheTargetFailsAndTheTemporaryFileIsRemoved) {
    drav_test::TempDir dir;
    // A file can't be renamed over a folder, so this failure comes at the last step, after the new
    // content has been written. The unchanged listing shows the cleanup.
    fs::create_directory(dir.file("settings.ini"));
    const auto before = listing(dir.path());
    EXPECT_FALSE(write_file_atomically(dir.file("settings.ini").c_str(), "new\n"));
    EXPECT_EQ(listing(dir.path()), before);
}

TEST(AtomicFile, PathsAreChecked) {
    EXPECT_FALSE(write_file_atomically(nullptr, "x"));
    EXPECT_FALSE(write_file_atomically("", "x"));
    drav_test::TempDir dir;
    // With ".tmp.<pid>" the temporary name no longer fits 4095 bytes.
    std::string near_limit = dir.path().string() + "/";
    // Pads the path to 4091 bytes, which fits by itself. The suffix adds at least six more,
    // ".tmp." and one digit, giving 4097.
    near_limit += std::string(4095 - near_limit.size() - 4, 'n');
    EXPECT_FALSE(write_file_atomically(near_limit.c_str(), "x"));
    // The slash and 4095 letters make 4096 bytes, so here the target path itself is one byte over.
    const std::string too_long = "/" + std::string(4095, 'n');
    EXPECT_FALSE(write_file_atomically(too_long.c_str(), "x"));
}

}  // namespace

}  // namespace atomic_file_test

// The content store on temporary roots: root normalisation, stage pruning, appends, commits by
// hard link, the package limit, range reads, and the refusal of links and FIFOs below the root,
// proven with inotify to be never opened.

#include "drav_native/content/content_store.h"
#include "content_test_support.h"
#include "drav_native/content/host_sha256.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace content_store_test {

namespace {

using namespace drav_content_test;
namespace fs = std::filesystem;

// The area argument of the read calls. The argument test shows 0, 3 and 7 refused with -2.
constexpr std::uint32_t kStaged = 1;
constexpr std::uint32_t kPublished = 2;

// With the error code, a folder that cannot be opened yields an empty set and no exception, so an
// empty result does not prove that the folder exists.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// Uses lstat, so a link to a regular file does not count as one.
bool is_regular(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(HostSha256, IsAThinFaceOverTheCoreHasher) {
    // 64 hexadecimal digits and the terminating NUL.
    char hex_text[65];
    networkSha256Hex("abc", 3, hex_text);
    EXPECT_STREQ(hex_text, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A null pointer is allowed when the length is 0 and hashes as the empty message.
    networkSha256Hex(nullptr, 0, hex_text);
    EXPECT_STREQ(hex_text, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const Bytes bytes = seeded_bytes(100'000, 3);
    drav_native::NetworkSha256Context context;
    networkSha256Init(&context);
    // The pieces are 1, 70,000 and 29,999 bytes. The single first byte shifts the later pieces off
    // SHA-256's 64-byte blocks, so buffering across updates is exercised.
    networkSha256Update(&context, bytes.data(), 1);
    networkSha256Update(&context, bytes.data() + 1, 70'000);
    networkSha256Update(&context, bytes.data() + 70'001, bytes.size() - 70'001);
    Hash digest{};
    networkSha256Final(&context, digest.data());
    EXPECT_EQ(digest, sha256_of(bytes));
    // Final leaves the context ready for a new message.
    networkSha256Update(&context, "abc", 3);
    // There is no second Init before this message; the right digest for "abc" proves that Final
    // reset the context.
    networkSha256Final(&context, digest.data());
    EXPECT_EQ(to_hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ContentStoreRoot, NormalisationTable) {
    // 4095 characters, the longest root that fits the 4096-byte buffer together with its NUL.
    const std::string long_root = "/" + std::string(4094, 'r');
    // Blanks at both ends are dropped, backslashes become slashes, and trailing slashes are
    // removed except for a lone "/". The length limit applies after the blanks are dropped but
    // before the slashes are: 4093 characters plus "//" make 4095 and pass, while the
    // 4095-character root plus "/" makes 4096 and is refused.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"  /srv/store//  ", "/srv/store"},
        {"\t\n\v\f\r/srv/store\r\n", "/srv/store"},
        {"\\srv\\store\\", "/srv/store"},
        {"C:\\Maps\\", "C:/Maps"},
        {"///", "/"},
        {"/", "/"},
        {"a/", "a"},
        {"relative/store", "relative/store"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {long_root, long_root},
        {"  " + long_root.substr(0, 4093) + "//  ", long_root.substr(0, 4093)},
        {long_root + "/", std::nullopt},  // too long before its slash is removed
        {long_root + "r", std::nullopt},
    };
    for (const auto& [root, expected] : cases) {
        char out[4096];
        // Filled with a visible character, so a result that lacks its own terminator shows up as a
        // longer string.
        std::memset(out, 'x', sizeof out);
        const std::int32_t copied = contentStoreCopyRoot(root.c_str(), out);
        EXPECT_EQ(copied == 1, expected.has_value()) << root;
        if (expected) {
            EXPECT_EQ(std::string(out), *expected) << root;
        }
    }
}

TEST(ContentStoreRoot, BlanksSlashesAndBackslashesReachTheSameFolders) {
    drav_test::TempDir temp;
    const Package p = make_package(100, 1, 0x10);
    {
        // The scope ends this store before the second one is made. Its package is staged but not
        // committed, which leaves a file in Incoming to look for.
        Store store("  " + (temp.path() / "store").string() + "//  ");
        ASSERT_EQ(store.open(p), 0);
        ASSERT_EQ(store.append(p, 0, 100), 0);
    }
    EXPECT_TRUE(is_regular(temp.path() / "store" / "Incoming" / p.staged_name()));
    // A single entry proves that the blanks and extra slashes did not lead to a second folder with
    // an odd name.
    EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"store"});

    // Every slash of the absolute path is turned round, so the store must convert the whole root
    // and not only its end.
    std::string backslashed = (temp.path() / "other").string() + "\\\\";
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    Store other(backslashed);
    ASSERT_EQ(other.open(p), 0);
    // Opening a stage creates both area folders, though it has written no package data yet.
    EXPECT_TRUE(fs::is_directory(temp.path() / "other" / "Incoming"));
    EXPECT_TRUE(fs::is_directory(temp.path() / "other" / "Packages"));
    EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"other", "store"}));
}

// With valid arguments and no usable root, each of the six store calls must stop with -1 before it
// touches a path.
TEST(ContentStoreRoot, ABlanksOnlyRootAnswersMinusOneFromEveryFunction) {
    Store store(" \t  ");
    const Package p = make_package(10, 1, 0x10);
    Bytes whole(10);
    Bytes piece(5);
    EXPECT_EQ(store.open(p), -1);
    EXPECT_EQ(store.append(p, 0, 10), -1);
    EXPECT_EQ(store.read(p, kStaged, whole), -1);
    EXPECT_EQ(store.commit(p), -1);
    EXPECT_EQ(store.discard(p), -1);
    EXPECT_EQ(store.range(p, kStaged, 0, piece), -1);
    Store empty("");
    // Clears the root in the context directly, so this case does not depend on what the
    // constructor makes of an empty text.
    empty.context().root[0] = '\0';
    EXPECT_EQ(empty.open(p), -1);
}

TEST(ContentStoreRoot, ARootThroughARegularFileIsUntrusted) {
    drav_test::TempDir temp;
    temp.write("file", "x");
    // The root would lie below a regular file, where no folder can be created. The answer is -4,
    // as for a link in a folder's place, and not the -1 of a blank root.
    Store store((temp.path() / "file" / "store").string());
    const Package p = make_package(10, 1, 0x10);
    EXPECT_EQ(store.open(p), -4);
    EXPECT_EQ(store.append(p, 0, 10), -4);
}

TEST(ContentStoreArguments, AreRefusedWithMinusTwoBeforeAnythingElse) {
    Store store(" ");  // no usable root: -2 must come first
    const Package p = make_package(1000, 1, 0x10);
    std::uint64_t out = 0;
    Bytes buffer(1000);
    void* const c = &store.context();
    const auto* i = p.identity.data();
    const auto* d = p.digest.data();
    // The limits sit one step away from valid calls. The total may be 1 to 16,777,216. An append
    // carries 1 to 65,536 bytes and must end within the total: 991 + 10 = 1001 is over 1000. A
    // whole read needs a buffer of exactly the total, so 999 is refused. The 65,537 case has a
    // total of 100,000, so only the piece limit can refuse it, and it must do so before reading
    // the 1000-byte buffer.
    const std::int32_t answers[] = {
        dravProductApplicationHostOpenContentStageV1(nullptr, i, d, 1000, &out),
        dravProductApplicationHostOpenContentStageV1(c, nullptr, d, 1000, &out),
        dravProductApplicationHostOpenContentStageV1(c, i, nullptr, 1000, &out),
        dravProductApplicationHostOpenContentStageV1(c, i, d, 1000, nullptr),
        dravProductApplicationHostOpenContentStageV1(c, i, d, 0, &out),
        dravProductApplicationHostOpenContentStageV1(c, i, d, 16'777'217, &out),
        dravProductApplicationHostAppendContentStageV1(c, i, d, 1000, 0, buffer.data(), 0, &out),
        dravProductApplicationHostAppendContentStageV1(c, i, d, 1000, 0, nullptr, 10, &out),
        dravProductApplicationHostAppendContentStageV1(c, i, d, 100'000, 0, buffer.data(), 65'537,
                                                       &out),
        dravProductApplicationHostAppendContentStageV1(c, i, d, 1000, 991, buffer.data(), 10, &out),
        dravProductApplicationHostAppendContentStageV1(c, i, d, 1000, 0, buffer.data(), 10,
                                                       nullptr),
        dravProductApplicationHostReadContentStoreV1(c, i, d, 1000, 1, buffer.data(), 999, &out),
        dravProductApplicationHostReadContentStoreV1(c, i, d, 1000, 3, buffer.data(), 1000, &out),
        dravProductApplicationHostReadContentStoreV1(c, i, d, 1000, 0, buffer.data(), 1000, &out),
        dravProductApplicationHostReadContentStoreV1(c, i, d, 1000, 1, nullptr, 1000, &out),
        dravProductApplicationHostReadContentStoreRangeV1(c, i, d, 1000, 1, 1000, buffer.data(), 1),
        dravProductApplicationHostReadContentStoreRangeV1(c, i, d, 1000, 1, 0, buffer.data(), 0),
        dravProductApplicationHostReadContentStoreRangeV1(c, i, d, 1000, 2, 999, buffer.data(), 2),
        dravProductApplicationHostReadContentStoreRangeV1(c, i, d, 1000, 7, 0, buffer.data(), 10),
        dravProductApplicationHostCommitContentStageV1(c, i, d, 0),
        dravProductApplicationHostCommitContentStageV1(c, nullptr, d, 10),
        dravProductApplicationHostDiscardContentStageV1(c, i, d, 16'777'217),
        dravProductApplicationHostDiscardContentStageV1(nullptr, i, d, 10),
    };
    for (std::size_t n = 0; n < std::size(answers); ++n)
        EXPECT_EQ(answers[n], -2) << "case " << n;
}

TEST(ContentStore, StagesResumeAndCommitByHardLink) {
    Store store;
    const Package p = make_package(150'000, 7, 0x21);
    // Starts at 99, so the 0 below must have been written by the call.
    std::uint64_t staged = 99;
    ASSERT_EQ(store.open(p, &staged), 0);
    EXPECT_EQ(staged, 0U);
    // Opening reports an empty stage without creating its file; the first append does that.
    EXPECT_FALSE(fs::exists(store.staged(p)));

    std::uint64_t size = 0;
    ASSERT_EQ(store.append(p, 0, 65'536, &size), 0);
    EXPECT_EQ(size, 65'536U);
    ASSERT_EQ(store.open(p, &staged), 0);
    EXPECT_EQ(staged, 65'536U) << "a reopened stage reports what it holds";
    struct stat info {};
    ASSERT_EQ(::stat(store.staged(p).c_str(), &info), 0);
    // The stage is readable and writable by its owner only, with no bits for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    ASSERT_EQ(store.append(p, 65'536, 65'536, &size), 0);
    // The third piece is the remainder, 150,000 - 131,072 = 18,928 bytes; the first two are of the
    // largest size an append accepts.
    ASSERT_EQ(store.append(p, 131'072, p.total() - 131'072, &size), 0);
    EXPECT_EQ(size, p.total());
    Bytes whole(p.total());
    ASSERT_EQ(store.read(p, kStaged, whole), 0);
    EXPECT_EQ(whole, p.bytes);

    ASSERT_EQ(store.commit(p), 0);
    // A commit moves the package from one name to the other: the staged name is gone and the
    // published one holds the same bytes.
    EXPECT_FALSE(fs::exists(store.staged(p)));
    EXPECT_EQ(read_bytes(store.published(p)), p.bytes);
    // Cleared so that the next comparison cannot pass on bytes left from the staged read.
    std::fill(whole.begin(), whole.end(), 0);
    ASSERT_EQ(store.read(p, kPublished, whole), 0);
    EXPECT_EQ(whole, p.bytes);
    // The answer 1 means already published. The reported size is then the total, which tells the
    // caller that nothing is left to append.
    EXPECT_EQ(store.open(p, &staged), 1);
    EXPECT_EQ(staged, p.total());
}

TEST(ContentStore, AnAppendAtTheWrongOffsetWritesNothing) {
    Store store;
    const Package p = make_package(1000, 2, 0x22);
    ASSERT_EQ(store.open(p), 0);
    std::uint64_t size = 7;
    EXPECT_EQ(store.append(p, 100, 10, &size), -5) << "no stage: only offset 0";
    EXPECT_FALSE(fs::exists(store.staged(p)));
    ASSERT_EQ(store.append(p, 0, 100), 0);
    // The stage holds 100 bytes, so 100 is the only offset that would be accepted. 0 and 50 would
    // overwrite, and 101 would leave a gap. 990 ends exactly at the total, so it passes the
    // argument check and fails only here, with -5 and not -2.
    for (const std::uint64_t offset : {0ULL, 50ULL, 101ULL, 990ULL}) {
        EXPECT_EQ(store.append(p, offset, 10, &size), -5) << offset;
        EXPECT_EQ(fs::file_size(store.staged(p)), 100U) << offset;
    }
    EXPECT_EQ(read_bytes(store.staged(p)), Bytes(p.bytes.begin(), p.bytes.begin() + 100));
}

TEST(ContentStore, APublishedPackageIsReportedEvenBesideAStage) {
    Store store;
    const Package p = make_package(5000, 3, 0x23);
    write_file(store.published(p), p.bytes);
    // A leftover of 100 bytes; if the stage were looked at first, open would answer 0 and report
    // 100.
    write_file(store.staged(p), std::span(p.bytes).first(100));
    std::uint64_t staged = 0;
    EXPECT_EQ(store.open(p, &staged), 1);
    EXPECT_EQ(staged, p.total());
}

TEST(ContentStore, APublishedFileWithOtherBytesConflicts) {
    Store store;
    const Package p = make_package(5000, 3, 0x23);
    Bytes other = p.bytes;
    // First the same size with one changed bit, then the right bytes cut to 4999. Both give -6, so
    // open checks the content of a published file as well as its length.
    other[10] ^= 1;
    write_file(store.published(p), other);
    EXPECT_EQ(store.open(p), -6);
    write_file(store.published(p), std::span(p.bytes).first(4999));
    EXPECT_EQ(store.open(p), -6);
}

TEST(ContentStore, AStageLargerThanTheTotalIsDeleted) {
    Store store;
    const Package p = make_package(1000, 4, 0x24);
    // One byte more than the total of 1000. Such a stage can never become the package, so open
    // removes it and the caller starts again from 0.
    write_file(store.staged(p), seeded_bytes(1001, 9));
    std::uint64_t staged = 5;
    EXPECT_EQ(store.open(p, &staged), 0);
    EXPECT_EQ(staged, 0U);
    EXPECT_FALSE(fs::exists(store.staged(p)));
}

TEST(ContentStore, AStageAboveSixteenMebibytesIsTooLarge) {
    Store store;
    const Package p = make_package(1000, 4, 0x24);
    fs::create_directories(store.incoming());
    {
        std::ofstream big(store.staged(p), std::ios::binary);
        // Seeking to 16 MiB and writing one byte makes a file of 16,777,217 bytes without writing
        // all of them.
        big.seekp(16 * 1024 * 1024);
        big.put('x');
    }
    EXPECT_EQ(store.open(p), -7);
    // Unlike the stage that is only larger than its total, this one is left in place, and the
    // append is refused as well.
    EXPECT_TRUE(fs::exists(store.staged(p)));
    EXPECT_EQ(store.append(p, 0, 10), -7);
}

// Eight other stages with explicit modification times: opening a ninth keeps the seven newest.
TEST(ContentStorePruning, OpeningANinthStageDeletesTheOldest) {
    Store store;
    std::vector<Package> others;
    for (int n = 0; n < 8; ++n) {
        others.push_back(make_package(10, 100 + n, static_cast<std::uint8_t>(0x40 + n)));
        // The file is written before its time is set, because writing would update the
        // modification time again.
        write_file(store.staged(others.back()), others.back().bytes);
        // Stage 5 is the oldest; the rest differ in their nanoseconds only.
        set_modified(store.staged(others.back()), n == 5 ? 1'000 : 2'000, 1000L * n);
    }
    // Capitalising the name changes its ending too, so the last five characters are put back. What
    // remains differs from a stage's name only in letter case.
    std::string look_alike = others[0].staged_name();
    std::transform(look_alike.begin(), look_alike.end(), look_alike.begin(), ::toupper);
    look_alike.replace(look_alike.size() - 5, 5, ".part");
    write_file(store.incoming() / look_alike, Bytes{1});
    // Older than every real stage, so it would be the first to go if pruning counted it.
    set_modified(store.incoming() / look_alike, 1, 0);

    const Package ninth = make_package(10, 200, 0x60);
    ASSERT_EQ(store.open(ninth), 0);
    // The ninth stage has no file after being opened, so seven of the eight others and the
    // look-alike remain.
    std::set<std::string> expected{look_alike};
    for (int n = 0; n < 8; ++n)
        if (n != 5) expected.insert(others[n].staged_name());
    EXPECT_EQ(names_in(store.incoming()), expected);

    // The own stage is never counted: opening it again with seven others deletes nothing.
    ASSERT_EQ(store.append(ninth, 0, 10), 0);
    // Incoming now holds eight stages including its own. Counting that one would delete another
    // although only seven others are there.
    ASSERT_EQ(store.open(ninth), 0);
    expected.insert(ninth.staged_name());
    EXPECT_EQ(names_in(store.incoming()), expected);
}

TEST(ContentStorePruning, EqualTimesKeepTheSmallerName) {
    Store store;
    std::vector<std::string> names;
    for (int n = 0; n < 8; ++n) {
        const Package other = make_package(10, 300 + n, static_cast<std::uint8_t>(0x70 + n));
        write_file(store.staged(other), other.bytes);
        // With equal times the age cannot decide, so the order of names must, which keeps the
        // result independent of the order in which the folder is listed.
        set_modified(store.staged(other), 5'000, 0);
        names.push_back(other.staged_name());
    }
    ASSERT_EQ(store.open(make_package(10, 1, 0x01)), 0);
    std::sort(names.begin(), names.end());
    names.pop_back();  // the largest name is the one that goes
    EXPECT_EQ(names_in(store.incoming()), std::set<std::string>(names.begin(), names.end()));
}

TEST(ContentStore, CommitsNeedTheWholeStageWithTheRightDigest) {
    Store store;
    const Package p = make_package(3000, 5, 0x25);
    ASSERT_EQ(store.commit(p), -5) << "no stage";
    ASSERT_EQ(store.append(p, 0, 2000), 0);
    // 2000 of 3000 bytes are staged. The refusal keeps them, so the next append can go on at
    // offset 2000.
    EXPECT_EQ(store.commit(p), -5) << "incomplete";
    ASSERT_EQ(store.append(p, 2000, 1000), 0);

    // Same identity, different digest. The digest is part of the staged name, so the complete
    // stage is copied to the name this variant looks for; its length is right and only the hash
    // can refuse it.
    Package wrong = p;
    wrong.digest[0] ^= 1;
    fs::copy_file(store.staged(p), store.staged(wrong));
    EXPECT_EQ(store.commit(wrong), -5);
    EXPECT_TRUE(fs::exists(store.staged(wrong))) << "a failed commit keeps the stage";
    EXPECT_FALSE(fs::exists(store.published(p)));

    ASSERT_EQ(store.commit(p), 0);
    // The published file is there, but without a stage the answer is -5 and not the 1 of an
    // already published package.
    EXPECT_EQ(store.commit(p), -5) << "the stage is gone after the first commit";
    EXPECT_EQ(read_bytes(store.published(p)), p.bytes);
}

TEST(ContentStore, CommittingBesideAPublishedPackage) {
    Store store;
    const Package p = make_package(3000, 6, 0x26);
    write_file(store.published(p), p.bytes);
    ASSERT_TRUE(store.stage_all(p));
    // The same bytes are already published, so the commit answers 1 and still removes the stage it
    // no longer needs.
    EXPECT_EQ(store.commit(p), 1);
    EXPECT_FALSE(fs::exists(store.staged(p)));

    Bytes other = p.bytes;
    other[0] ^= 0xff;
    write_file(store.published(p), other);
    ASSERT_TRUE(store.stage_all(p));
    // Other bytes under the same name are a conflict: the published file is not replaced, and the
    // stage is kept.
    EXPECT_EQ(store.commit(p), -6);
    EXPECT_EQ(read_bytes(store.staged(p)), p.bytes);
    EXPECT_EQ(read_bytes(store.published(p)), other);
}

TEST(ContentStore, TwoHundredFiftyFivePackagesAcceptACommitAndTwoHundredFiftySixRefuse) {
    Store store;
    fs::create_directories(store.packages());
    // The second byte of the identity counts from 0 to 254, which gives 255 different names. One
    // byte of content is enough, because the count goes by name and does not check the files.
    for (int n = 0; n < 255; ++n) {
        Hash identity{};
        identity[0] = 0xff;
        identity[1] = static_cast<std::uint8_t>(n);
        write_file(store.packages() / (to_hex(identity) + ".oxmap"), Bytes{1});
    }
    // Names that are not packages are not counted.
    write_file(store.packages() / "README", Bytes{1});
    // The right length and ending but in capitals, so it is not a package name. If this file or
    // README were counted, the first commit below would already be refused.
    write_file(store.packages() / (std::string(64, 'A') + ".oxmap"), Bytes{1});

    const Package first = make_package(100, 8, 0x27);
    ASSERT_TRUE(store.stage_all(first));
    // This package becomes number 256, which is why the next commit finds the area full and gets
    // -8.
    EXPECT_EQ(store.commit(first), 0);

    const Package second = make_package(100, 9, 0x28);
    ASSERT_TRUE(store.stage_all(second));
    EXPECT_EQ(store.commit(second), -8);
    EXPECT_TRUE(fs::exists(store.staged(second)));
    EXPECT_FALSE(fs::exists(store.published(second)));
}

TEST(ContentStore, RangeReadsServePartialStagesWithoutADigestCheck) {
    Store store;
    const Package p = make_package(200'000, 10, 0x29);
    ASSERT_EQ(store.append(p, 0, 65'536), 0);
    ASSERT_EQ(store.append(p, 65'536, 34'464), 0);  // 100,000 staged
    Bytes piece(1000, 0xEE);
    // 99,000 + 1000 ends exactly at the 100,000 bytes staged so far, although the total is
    // 200,000.
    ASSERT_EQ(store.range(p, kStaged, 99'000, piece), 0);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), p.bytes.begin() + 99'000));
    std::fill(piece.begin(), piece.end(), 0xEE);
    // One byte further would need 100,001. The range lies within the total, so it is not an
    // argument error but -5.
    EXPECT_EQ(store.range(p, kStaged, 99'001, piece), -5);
    // The buffer was filled with 0xEE just before, so the zeros prove that a failed read clears it
    // and hands out no partial data.
    EXPECT_TRUE(std::all_of(piece.begin(), piece.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(store.range(p, kPublished, 0, piece), -5) << "nothing published";

    // A stage of other bytes reads back as it is: the range read never hashes.
    Package other = p;
    // The changed digest gives the stage another name and no longer matches the bytes. A whole
    // read would refuse it; the range read returns bytes 1000 to 1999 as they are.
    other.digest[0] ^= 1;
    write_file(store.staged(other), std::span(p.bytes).first(2000));
    ASSERT_EQ(store.range(other, kStaged, 1000, piece), 0);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), p.bytes.begin() + 1000));
}

TEST(ContentStore, WholeReadsVerifySizeAndDigest) {
    Store store;
    const Package p = make_package(5000, 11, 0x2a);
    Bytes buffer(5000, 0xEE);
    EXPECT_EQ(store.read(p, kPublished, buffer), -5) << "missing";
    ASSERT_EQ(store.append(p, 0, 4000), 0);
    EXPECT_EQ(store.read(p, kStaged, buffer), -5) << "incomplete";
    // The 4000 staged bytes must not reach the caller: an incomplete read leaves only zeros.
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0; }));
    Bytes corrupt = p.bytes;
    // All 5000 bytes are present and only the last one is wrong, so the size check passes and the
    // digest has to catch it.
    corrupt[4999] ^= 1;
    write_file(store.staged(p), corrupt);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(store.read(p, kStaged, buffer), -5) << "corrupt";
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0; }));
}

TEST(ContentStore, DiscardRemovesTheStageAndAnswersZeroWithoutOne) {
    Store store;
    const Package p = make_package(100, 12, 0x2b);
    EXPECT_EQ(store.discard(p), 0);
    ASSERT_EQ(store.append(p, 0, 50), 0);
    EXPECT_EQ(store.discard(p), 0);
    EXPECT_FALSE(fs::exists(store.staged(p)));
    // Puts a folder under the stage's name. Discard deletes only a regular stage, so it answers -4
    // and leaves the folder alone.
    fs::create_directories(store.staged(p));
    EXPECT_EQ(store.discard(p), -4) << "a folder in the stage's place";
    EXPECT_TRUE(fs::is_directory(store.staged(p)));
}

TEST(ContentStore, ACancellationStopsAnAppendBeforeItWrites) {
    Store store;
    const Package p = make_package(100, 13, 0x2c);
    // A non-zero return asks the store to stop.
    store.context().cancel = [](void*) -> std::int32_t { return 1; };
    EXPECT_EQ(store.append(p, 0, 100), -10);
    // The stage file exists but is empty: it was created before the cancellation was noticed, and
    // no bytes were written. A missing file would make file_size throw.
    EXPECT_EQ(fs::file_size(store.staged(p)), 0U);
}

// Links and FIFOs below the root. Every call runs under a time limit: a call that followed the
// link would block on the FIFO.
class ContentStoreLinks : public ::testing::Test {
  protected:
    // Runs one store call for at most five seconds and returns its answer. The fifo passed in is
    // the one the call could block on, so that release_waiters can let it go and the test can end.
    // The starting value 99 is no expected answer, so a call that did not finish also fails the
    // caller's comparison.
    std::int32_t limited(const std::function<std::int32_t()>& call, WatchedFifo& fifo) {
        std::int32_t answer = 99;
        EXPECT_TRUE(finishes_within(
            std::chrono::seconds(5), [&] { answer = call(); }, [&] { fifo.release_waiters(); }))
            << "the call waited on the FIFO";
        return answer;
    }

    Store store_;
    Package p_ = make_package(2000, 14, 0x2d);
};

TEST_F(ContentStoreLinks, AStagedLinkToAFifoIsRefusedAndNeverOpened) {
    WatchedFifo fifo(store_.base() / "fifo");
    fs::create_directories(store_.incoming());
    // The link sits where the stage belongs, so each of the six calls comes upon it.
    fs::create_symlink(fifo.path(), store_.staged(p_));
    Bytes whole(p_.total());
    Bytes piece(10);
    EXPECT_EQ(limited([&] { return store_.open(p_); }, fifo), -4);
    EXPECT_EQ(limited([&] { return store_.append(p_, 0, 10); }, fifo), -4);
    EXPECT_EQ(limited([&] { return store_.read(p_, kStaged, whole); }, fifo), -4);
    EXPECT_EQ(limited([&] { return store_.range(p_, kStaged, 0, piece); }, fifo), -4);
    EXPECT_EQ(limited([&] { return store_.commit(p_); }, fifo), -4);
    EXPECT_EQ(limited([&] { return store_.discard(p_); }, fifo), -4);
    // The answers alone would not show whether the FIFO was opened and closed again; the watch
    // does.
    EXPECT_FALSE(fifo.opened());
    // Discard refused the link and did not delete it either, so it is still there.
    EXPECT_TRUE(fs::is_symlink(store_.staged(p_)));
}

TEST_F(ContentStoreLinks, APublishedLinkToAFifoConflictsAndIsNeverOpened) {
    WatchedFifo fifo(store_.base() / "fifo");
    fs::create_directories(store_.packages());
    fs::create_symlink(fifo.path(), store_.published(p_));
    Bytes whole(p_.total());
    Bytes piece(10);
    // The same link gets two answers by purpose: open and commit report -6, as for any foreign
    // file in the published place, while the reads below report -4.
    EXPECT_EQ(limited([&] { return store_.open(p_); }, fifo), -6);
    ASSERT_TRUE(store_.stage_all(p_));
    EXPECT_EQ(limited([&] { return store_.commit(p_); }, fifo), -6);
    EXPECT_TRUE(fs::exists(store_.staged(p_))) << "the stage stays";
    EXPECT_EQ(limited([&] { return store_.read(p_, kPublished, whole); }, fifo), -4);
    EXPECT_EQ(limited([&] { return store_.range(p_, kPublished, 0, piece); }, fifo), -4);
    EXPECT_FALSE(fifo.opened());
}

TEST_F(ContentStoreLinks, AFifoInAFilesPlaceNeverHangs) {
    // Here the FIFO itself has the stage's name, so refusing links is not enough: its type must be
    // noticed without a blocking open.
    WatchedFifo staged(store_.staged(p_));
    Bytes whole(p_.total());
    EXPECT_EQ(limited([&] { return store_.open(p_); }, staged), -4);
    EXPECT_EQ(limited([&] { return store_.append(p_, 0, 10); }, staged), -4);
    EXPECT_EQ(limited([&] { return store_.read(p_, kStaged, whole); }, staged), -4);
    EXPECT_EQ(limited([&] { return store_.commit(p_); }, staged), -4);
    EXPECT_EQ(limited([&] { return store_.discard(p_); }, staged), -4);
}

TEST_F(ContentStoreLinks, AreaFoldersThatAreLinksAreUntrusted) {
    drav_test::TempDir elsewhere;
    fs::create_directories(store_.root());
    // Only the area folder is a link; the root above it is a real folder, created first so that
    // the link has a place to stand.
    fs::create_directory_symlink(elsewhere.path(), store_.incoming());
    Bytes whole(p_.total());
    EXPECT_EQ(store_.open(p_), -4);
    EXPECT_EQ(store_.append(p_, 0, 10), -4);
    EXPECT_EQ(store_.read(p_, kStaged, whole), -4);
    EXPECT_EQ(store_.commit(p_), -4);
    EXPECT_EQ(store_.discard(p_), -4);
    EXPECT_TRUE(names_in(elsewhere.path()).empty()) << "nothing written through the link";

    // A second store, because the first already has a link at Incoming and would answer -4 for
    // that reason alone.
    Store packages_linked;
    fs::create_directories(packages_linked.root());
    fs::create_directory_symlink(elsewhere.path(), packages_linked.packages());
    EXPECT_EQ(packages_linked.open(p_), -4);
    EXPECT_EQ(packages_linked.read(p_, kPublished, whole), -4);
    // A staged read does not look at the linked Packages folder, so it gets as far as finding no
    // stage.
    EXPECT_EQ(packages_linked.read(p_, kStaged, whole), -5) << "only the area's folder is needed";

    Store file_in_place;
    // A regular file in the place of the Incoming folder is treated like a link there.
    write_file(file_in_place.incoming(), Bytes{1});
    EXPECT_EQ(file_in_place.open(p_), -4);
}

TEST(ContentStoreRoot, LinksAboveTheRootAreFollowed) {
    drav_test::TempDir temp;
    fs::create_directories(temp.path() / "real");
    // The link is part of the path to the root, which the caller chose; the refusal of links
    // starts only below the root.
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "alias");
    Store store((temp.path() / "alias" / "store").string());
    const Package p = make_package(100, 15, 0x2e);
    ASSERT_TRUE(store.stage_all(p));
    EXPECT_EQ(store.commit(p), 0);
    // Read through the real folder and not the alias, which proves that the package went to the
    // link's target.
    EXPECT_EQ(read_bytes(temp.path() / "real" / "store" / "Packages" / p.published_name()),
              p.bytes);
}

}  // namespace

}  // namespace content_store_test

// Artifact bundles on disk: publication and republication, conflicts, the request checks made
// before anything is written, cancellation, links planted in the bundle's place, concurrent
// publishers, the writer, and the resolution of "generated/" locators.

#include "drav_native/bundles/artifact_bundles.h"
#include "bundle_steps.h"
#include "drav_test/bytes.h"
#include "host_test_support.h"
#include "services_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace artifact_bundles_test {

namespace {

namespace fs = std::filesystem;
using drav_entry_abi::RawArtifactBundleEntryV1;
using drav_entry_abi::RawArtifactBundleWriterV1;
using drav_native_test::HostRecord;
using drav_services_test::CancelAt;
using drav_test::to_hex;

using Digest = std::array<std::uint8_t, 32>;

// Makes a repeatable digest in which neighbouring bytes differ by 7 modulo 256, so it can never be
// all zero, which publication refuses. Seed 1 gives 1, 8, 15 and so on up to 218. The digest has
// no relation to the files' contents, and the host accepts it as given.
Digest digest_of(std::uint8_t seed) {
    Digest d{};
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<std::uint8_t>(seed + i * 7);
    return d;
}

struct File {
    std::string path;
    std::string bytes;
};

// The entries borrow the paths and bytes of files, so that vector must stay alive and unchanged
// until the host call has returned. The 0 in the middle is the reserved field, which has to be
// zero.
std::vector<RawArtifactBundleEntryV1> entries_of(const std::vector<File>& files) {
    std::vector<RawArtifactBundleEntryV1> entries;
    for (const File& f : files)
        entries.push_back({f.path.data(), static_cast<std::uint32_t>(f.path.size()), 0,
                           reinterpret_cast<const std::uint8_t*>(f.bytes.data()), f.bytes.size()});
    return entries;
}

// The starting code of -99 is none of the results these tests expect, so a call that never stored
// its answer stands out. The locator stays empty unless the code is 0.
struct Published {
    std::int32_t code = -99;
    std::string locator;
};

// Names below `folder` that begin with a full stop: staging directories.
std::vector<std::string> staging_names(const fs::path& folder) {
    std::vector<std::string> names;
    // A folder that was never created counts as having no staging directories, so the checks also
    // work after a request refused early.
    if (!fs::exists(folder)) return names;
    // Looks only at direct children, which is enough because staging directories are made beside
    // the bundles in the namespace folder.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path());
    return names;
}

// Gives each test a host record whose artifact root lies in a temporary folder. The root itself is
// not created here, so a test can tell from its absence that a request never reached the disk.
class Bundles : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = folder_.file("cache/artifacts").string();
        std::strcpy(host_->artifacts_path, root_.c_str());
    }

    // Calls the host with a caller-chosen capacity and checks the rule for the out length on each
    // failure. The real buffer has 512 bytes, so a capacity passed here must not exceed that.
    Published publish(const std::string& ns, const Digest& digest,
                      const std::vector<RawArtifactBundleEntryV1>& entries,
                      std::uint32_t capacity = 240) {
        std::array<char, 512> locator{};
        // A recognisable value that shows whether the host wrote the length at all.
        std::uint32_t length = 999;
        Published out;
        out.code = dravProductApplicationHostPublishArtifactBundleV1(
            host_.get(), ns.data(), static_cast<std::uint32_t>(ns.size()), digest.data(),
            entries.data(), static_cast<std::uint32_t>(entries.size()), locator.data(), capacity,
            &length);
        if (out.code == 0) {
            // The length covers the locator's text without a terminator, so it is used directly as
            // the string's size.
            out.locator.assign(locator.data(), length);
        } else {
            // A request refused with -2 returns before the length is touched, so 999 survives. The
            // later failures have already set it to 0.
            EXPECT_EQ(length, out.code == -2 ? 999u : 0u) << "the out length is 0 after the checks";
        }
        return out;
    }
    // The temporary entries live until the inner call returns, and they point into the caller's
    // files. Callers write out the vector type so that a braced list picks the intended overload.
    Published publish(const std::string& ns, const Digest& digest, const std::vector<File>& files) {
        return publish(ns, digest, entries_of(files));
    }
    fs::path bundle_dir(const std::string& ns, const Digest& digest) const {
        return fs::path(root_) / ns / to_hex(digest);
    }

    HostRecord host_;
    drav_test::TempDir folder_;
    std::string root_;
};

TEST_F(Bundles, APublishedBundleIsOneDirectoryAndRepublishingWritesNothing) {
    const Digest d = digest_of(1);
    const std::vector<File> files{{"model.glb", "glb-bytes"}, {"textures/albedo.png", "png"}};
    const Published first = publish("forge-1", d, files);
    ASSERT_EQ(first.code, 0);
    EXPECT_EQ(first.locator, "generated/forge-1/" + to_hex(d));
    const fs::path dir = bundle_dir("forge-1", d);
    EXPECT_EQ(drav_test::read_file(dir / "model.glb"), "glb-bytes");
    EXPECT_EQ(drav_test::read_file(dir / "textures/albedo.png"), "png");
    // The mask drops bits outside the ordinary permissions. What remains must be exactly read and
    // write for the owner, 0600.
    EXPECT_EQ((fs::status(dir / "model.glb").permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(staging_names(dir.parent_path()).empty());

    struct stat before {};
    ASSERT_EQ(::stat((dir / "model.glb").c_str(), &before), 0);
    // The counter hands out numbers for staging directories, so an unchanged value shows that the
    // second call recognised the bundle before staging anything.
    const std::uint32_t sequence = bundleTemporarySequence.load();
    const Published second = publish("forge-1", d, files);
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.locator, first.locator);
    EXPECT_EQ(bundleTemporarySequence.load(), sequence) << "no staging directory was made";
    struct stat after {};
    ASSERT_EQ(::stat((dir / "model.glb").c_str(), &after), 0);
    // A replaced file would have a new inode, and one rewritten in place would have a new
    // modification time; together they cover both ways of writing again.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(Bundles, ADifferentSetUnderAPublishedDigestIsAConflict) {
    const Digest d = digest_of(2);
    ASSERT_EQ(publish("ns", d, std::vector<File>{{"a", "one"}}).code, 0);
    // Each set differs in its own way: equal length with other bytes, an extra file, a shorter
    // prefix and a longer text. Comparing sizes alone would miss the first, and comparing only the
    // files that exist would miss the second.
    for (const std::vector<File>& other :
         {std::vector<File>{{"a", "two"}}, std::vector<File>{{"a", "one"}, {"b", "more"}},
          std::vector<File>{{"a", "on"}}, std::vector<File>{{"a", "one!"}}}) {
        EXPECT_EQ(publish("ns", d, other).code, -4);
        EXPECT_EQ(drav_test::read_file(bundle_dir("ns", d) / "a"), "one");
        EXPECT_FALSE(fs::exists(bundle_dir("ns", d) / "b"));
        EXPECT_TRUE(staging_names(bundle_dir("ns", d).parent_path()).empty());
    }
}

TEST_F(Bundles, BadRequestsAreRefusedBeforeTheDiskIsTouched) {
    const Digest d = digest_of(3);
    const std::string byte = "x";
    // Builds an entry whose claimed length need not match the single byte behind it. It keeps a
    // pointer into path, so the string must outlive the publish call.
    const auto entry = [&](const std::string& path, std::uint64_t length = 1) {
        return RawArtifactBundleEntryV1{path.data(), static_cast<std::uint32_t>(path.size()), 0,
                                        reinterpret_cast<const std::uint8_t*>(byte.data()), length};
    };
    const std::string a = "a";
    const std::string b = "b";
    std::vector<std::string> names;
    for (int i = 0; i < 33; ++i)
        names.push_back("f" + std::to_string(i));
    // Entries are made only after names is complete, because a growing vector moves its strings
    // and would leave earlier path pointers dangling. The 33 names are distinct and valid, so the
    // count alone is at fault.
    std::vector<RawArtifactBundleEntryV1> thirty_three;
    for (const auto& name : names)
        thirty_three.push_back(entry(name));
    // The lengths are refused before any byte is read, so one byte stands for them.
    const std::uint64_t half = 32ull * 1024 * 1024;

    EXPECT_EQ(publish("ns", d, {entry(a), entry(a)}).code, -2) << "equal paths";
    EXPECT_EQ(publish("ns", d, {entry(a, 0)}).code, -2) << "an empty file";
    EXPECT_EQ(publish("ns", d, thirty_three).code, -2);
    // Each length is below the total on its own; 33554432 + 33554433 = 67108865 exceeds 64 MiB by
    // one, so it is the sum that is refused.
    EXPECT_EQ(publish("ns", d, {entry(a, half), entry(b, half + 1)}).code, -2) << "64 MiB + 1";
    EXPECT_EQ(publish("ns", d, std::vector<RawArtifactBundleEntryV1>{}).code, -2);
    EXPECT_EQ(publish("Ns", d, {entry(a)}).code, -2) << "upper case";
    EXPECT_EQ(publish("n_s", d, {entry(a)}).code, -2);
    EXPECT_EQ(publish("", d, {entry(a)}).code, -2);
    EXPECT_EQ(publish(std::string(33, 'n'), d, {entry(a)}).code, -2);
    EXPECT_EQ(publish("ns", Digest{}, {entry(a)}).code, -2) << "an all-zero digest";
    auto reserved = entry(a);
    reserved.reserved = 1;
    EXPECT_EQ(publish("ns", d, {reserved}).code, -2);
    auto no_data = entry(a);
    no_data.data = nullptr;
    EXPECT_EQ(publish("ns", d, {no_data}).code, -2);
    // The temporary string lasts until the whole expression ends, so the entry's path pointer is
    // still valid during the call.
    EXPECT_EQ(publish("ns", d, {entry("a/../b")}).code, -2);
    EXPECT_FALSE(fs::exists(root_)) << "nothing was created";

    // The locator is 10 + 2 + 1 + 64 = 77 bytes for "ns".
    EXPECT_EQ(publish("ns", d, {entry(a)}, 76).code, -3);
    EXPECT_FALSE(fs::exists(root_)) << "the capacity is checked before the disk is touched";
    // An exact fit succeeds, so the locator needs no room for a terminator. This is also the first
    // call here that creates the root.
    EXPECT_EQ(publish("ns", d, {entry(a)}, 77).code, 0);
}

TEST_F(Bundles, RelativePathsFollowTheRule) {
    struct Case {
        const char* path;
        bool accepted;
    };
    const std::string longest(160, 'p');
    // Only whole components of one or two dots are refused, which is why "..." passes. Empty
    // components, including those from a leading or trailing slash, fail, as do backslashes and
    // control characters. The literal with \x7f is split because a following b would be read as
    // another hex digit.
    for (const Case& c :
         {Case{".", false}, Case{"a/./b", false}, Case{"..", false}, Case{"a//b", false},
          Case{"/a", false}, Case{"a/", false}, Case{"a\\b", false}, Case{"a\tb", false},
          Case{"a\x7f"
               "b",
               false},
          Case{"", false}, Case{"dir/file", true}, Case{"a/b/c.d", true}, Case{"...", true},
          Case{longest.c_str(), true}}) {
        // 161 bytes hold the longest accepted path of 160 and its terminator.
        std::array<char, 161> copy{};
        EXPECT_EQ(
            drav_native::bundleCopyRelativePath(copy.data(), copy.size(), c.path,
                                                static_cast<std::uint32_t>(std::strlen(c.path))),
            c.accepted)
            << c.path;
        if (c.accepted) {
            EXPECT_STREQ(copy.data(), c.path);
        }
    }
    const std::string too_long(161, 'p');
    // Larger than the path needs, so the refusal comes from the limit of 160 and not from a lack
    // of room.
    std::array<char, 200> copy{};
    EXPECT_FALSE(
        drav_native::bundleCopyRelativePath(copy.data(), copy.size(), too_long.data(), 161));
    // Repeats one good and one bad path through publication, to show that the same rule is applied
    // there.
    EXPECT_EQ(publish("ns", digest_of(4), std::vector<File>{{"dir/file", "f"}}).code, 0);
    EXPECT_EQ(publish("ns", digest_of(5), std::vector<File>{{"a//b", "f"}}).code, -2);
}

TEST_F(Bundles, RootsAndTheSequenceHaveTheirOwnCodes) {
    const std::vector<File> files{{"a", "b"}};
    // An empty root is reported as -1, while a root that is set but cannot be used gives -5.
    host_->artifacts_path[0] = '\0';
    EXPECT_EQ(publish("ns", digest_of(6), files).code, -1);
    std::strcpy(host_->artifacts_path, "relative/root");
    EXPECT_EQ(publish("ns", digest_of(6), files).code, -5);
    std::strcpy(host_->artifacts_path, "C:/root");
    EXPECT_EQ(publish("ns", digest_of(6), files).code, -5) << "a drive form is relative here";
    // A plain file stands where a parent directory would be needed, so the root cannot be created
    // although its path is absolute.
    const auto blocker = folder_.write("file-in-the-way", "x");
    std::strcpy(host_->artifacts_path, (blocker.string() + "/root").c_str());
    EXPECT_EQ(publish("ns", digest_of(6), files).code, -5);

    std::strcpy(host_->artifacts_path, root_.c_str());
    // One number is left: the first publication moves the counter to UINT32_MAX, and the next is
    // refused because wrapping could reuse the name of an earlier staging directory.
    bundleTemporarySequence.store(UINT32_MAX - 1);
    EXPECT_EQ(publish("ns", digest_of(7), files).code, 0) << "the last number is used";
    EXPECT_EQ(publish("ns", digest_of(8), files).code, -3) << "and never wraps";
    EXPECT_EQ(bundleTemporarySequence.load(), UINT32_MAX);
    EXPECT_EQ(publish("ns", digest_of(7), files).code, 0) << "republishing needs no number";
    // The counter belongs to the process and not to the host record. Left at its end, it would
    // make later tests in the same process fail with -3.
    bundleTemporarySequence.store(0);
}

// Uses the writer as its holder would, through the function pointers and context alone, and stops
// one publication at each point where it asks about cancellation.
TEST_F(Bundles, TheWriterPublishesItsNamespaceWithCancellation) {
    RawArtifactBundleWriterV1 writer{};
    const std::string ns = "tool-out";
    ASSERT_EQ(
        dravProductApplicationHostAcquireArtifactBundleWriterV1(host_.get(), ns.data(), 8, &writer),
        0);
    EXPECT_EQ(writer.version, 1u);
    EXPECT_EQ(writer.size, 32u);
    EXPECT_EQ(writer.publish, &bundleWriterPublish);
    EXPECT_EQ(writer.release, &bundleWriterRelease);
    // The root is copied: the host record may change afterwards.
    host_->artifacts_path[0] = '\0';

    // 70000 bytes are enough for the first file to be written in two pieces, which gives a
    // cancellation point in the middle of a file.
    const std::vector<File> files{{"one", std::string(70000, '1')}, {"two/file", "2"}};
    const auto entries = entries_of(files);
    const Digest d = digest_of(9);
    std::array<char, 240> locator{};
    std::uint32_t length = 0;
    const auto run = [&](const std::string& name, void* cancel_context,
                         drav_entry_abi::HostCancelFnV1 cancel) {
        return writer.publish(writer.context, name.data(), static_cast<std::uint32_t>(name.size()),
                              d.data(), entries.data(), 2, locator.data(), 240, &length,
                              cancel_context, cancel);
    };
    // The writer is bound to the namespace it was acquired for. The second name is a prefix of it,
    // so comparing only the shorter length would wrongly let it pass.
    EXPECT_EQ(run("other", nullptr, nullptr), -2) << "another namespace";
    EXPECT_EQ(run("tool-ou", nullptr, nullptr), -2);

    // Asked before the disk (1), before the first file's two pieces and after them (2 to 4),
    // before and after the second file's piece (5, 6), and before the rename (7).
    for (int at = 1; at <= 7; ++at) {
        // A fresh counter each round, so the at-th question is the one answered with yes. Each
        // round has to leave neither a bundle nor a staging directory, or the next would not start
        // from the same state.
        CancelAt cancel{at};
        EXPECT_EQ(run(ns, &cancel, &CancelAt::ask), -6) << at;
        EXPECT_FALSE(fs::exists(bundle_dir(ns, d))) << at;
        EXPECT_TRUE(staging_names(fs::path(root_) / ns).empty()) << at;
    }
    CancelAt never{100};
    EXPECT_EQ(run(ns, &never, &CancelAt::ask), 0);
    // Pins the number of questions, so the loop above is known to cover them all. A change to the
    // piece size or to the places that ask must be followed in both.
    EXPECT_EQ(never.asked, 7);
    EXPECT_EQ(std::string(locator.data(), length), "generated/tool-out/" + to_hex(d));
    EXPECT_EQ(drav_test::read_file(bundle_dir(ns, d) / "two/file"), "2");
    writer.release(writer.context);

    std::strcpy(host_->artifacts_path, root_.c_str());
    EXPECT_EQ(
        dravProductApplicationHostAcquireArtifactBundleWriterV1(host_.get(), "Tool", 4, &writer),
        -2);
    // The struct still held the context released above, so null here proves that a failed
    // acquisition clears it.
    EXPECT_EQ(writer.context, nullptr);
    EXPECT_EQ(
        dravProductApplicationHostAcquireArtifactBundleWriterV1(host_.get(), ns.data(), 8, nullptr),
        -2);
    host_->artifacts_path[0] = '\0';
    EXPECT_EQ(
        dravProductApplicationHostAcquireArtifactBundleWriterV1(host_.get(), ns.data(), 8, &writer),
        -1);
}

// The link is planted before any publication, and the first attempt carries exactly the content
// behind it. A comparison that followed the link would find a match and answer 0.
TEST_F(Bundles, ALinkInTheBundlesPlaceIsAConflictAndIsLeftAlone) {
    const Digest d = digest_of(10);
    const fs::path ns_dir = fs::path(root_) / "ns";
    fs::create_directories(ns_dir);
    const fs::path target = folder_.file("elsewhere");
    fs::create_directory(target);
    folder_.write("elsewhere/a", "theirs");
    fs::create_directory_symlink(target, ns_dir / to_hex(d));
    EXPECT_EQ(publish("ns", d, std::vector<File>{{"a", "theirs"}}).code, -4)
        << "even with equal content behind it";
    EXPECT_EQ(publish("ns", d, std::vector<File>{{"a", "mine"}}).code, -4);
    EXPECT_EQ(drav_test::read_file(target / "a"), "theirs");
    EXPECT_TRUE(fs::is_symlink(ns_dir / to_hex(d)));

    // A plain file in the bundle's place is a conflict too; a linked namespace is an I/O error.
    folder_.write("cache/artifacts/ns/" + to_hex(digest_of(11)), "file");
    EXPECT_EQ(publish("ns", digest_of(11), std::vector<File>{{"a", "x"}}).code, -4);
    fs::create_directory_symlink(target, fs::path(root_) / "linked");
    // The difference in codes depends on where the link sits: in the bundle's place it is a
    // conflict, but as the namespace folder it stops the work before any bundle is looked at.
    EXPECT_EQ(publish("linked", d, std::vector<File>{{"a", "x"}}).code, -5);
    // Had the linked namespace been followed, the new bundle would have appeared in the link's
    // target.
    EXPECT_FALSE(fs::exists(target / to_hex(d)));
}

TEST_F(Bundles, TreeRemovalNeverFollowsOrRemovesALink) {
    const fs::path tree = folder_.file("tree");
    fs::create_directories(tree / "sub");
    folder_.write("tree/sub/file", "x");
    const auto outside = folder_.write("outside", "kept");
    fs::create_symlink(outside, tree / "sub/link");
    // Removal works from an open directory and a name below it, so the descriptor must stay open
    // for all the calls that follow.
    const int parent = ::open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(parent, 0);
    // The link stays, so sub and tree are not empty and stay too, and the result is false. The
    // file beside the link is removed all the same.
    EXPECT_FALSE(drav_native::bundleRemoveTree(parent, "tree"));
    EXPECT_TRUE(fs::is_symlink(tree / "sub/link"));
    EXPECT_EQ(drav_test::read_file(outside), "kept");
    EXPECT_FALSE(fs::exists(tree / "sub/file")) << "what could be removed was";
    fs::remove(tree / "sub/link");
    EXPECT_TRUE(drav_native::bundleRemoveTree(parent, "tree"));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(drav_native::bundleRemoveTree(parent, "tree")) << "missing counts as removed";
    ::close(parent);
}

// Two threads publish the same files under the same digest. Whichever comes second must find an
// equal bundle and report success, and must clear away its own staging directory.
TEST_F(Bundles, ConcurrentPublishersOfOneBundleBothSucceed) {
    const Digest d = digest_of(12);
    std::vector<File> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(
            {"part" + std::to_string(i), std::string(100000, static_cast<char>('a' + i))});
    for (int round = 0; round < 5; ++round) {
        Digest digest = d;
        // A new first byte for each round makes a new bundle, so both threads have something to
        // publish. With one digest throughout, later rounds would only find the existing bundle.
        digest[0] = static_cast<std::uint8_t>(round + 1);
        std::array<Published, 2> results;
        // Each thread writes its own element of results, and both are read only after the join, so
        // no lock is needed.
        std::thread other([&] { results[1] = publish("race", digest, files); });
        results[0] = publish("race", digest, files);
        other.join();
        EXPECT_EQ(results[0].code, 0) << round;
        EXPECT_EQ(results[1].code, 0) << round;
        EXPECT_EQ(results[0].locator, results[1].locator);
        // The last file is filled with 'a' + 7, which is 'h', so its full content shows that the
        // winning bundle is complete.
        EXPECT_EQ(drav_test::read_file(bundle_dir("race", digest) / "part7"),
                  std::string(100000, 'h'));
    }
    // One directory for each of the five rounds is all that may remain; a name starting with a
    // full stop would be a staging directory left by the slower thread.
    std::size_t bundles = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(root_) / "race")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
        ++bundles;
    }
    EXPECT_EQ(bundles, 5u);
}

TEST_F(Bundles, LocatorsResolveToFilesOfPublishedBundles) {
    const Digest d = digest_of(13);
    ASSERT_EQ(publish("assets", d, std::vector<File>{{"models/ship.glb", "glb"}}).code, 0);
    const std::string hex = to_hex(d);
    std::array<char, 4096> out{};
    const auto resolve = [&](const std::string& locator, std::uint32_t size = 4096) {
        // Filled with a visible character first, so the empty string expected after a refusal must
        // have been written by the call and cannot be left over from before.
        out.fill('?');
        return dravProductApplicationHostResolveArtifactLocatorV1(
            host_->artifacts_path, locator.c_str(), out.data(), size);
    };
    EXPECT_EQ(resolve("generated/assets/" + hex + "/models/ship.glb"), 1);
    EXPECT_EQ(std::string(out.data()), root_ + "/assets/" + hex + "/models/ship.glb");

    const std::string wanted = root_ + "/assets/" + hex + "/models/ship.glb";
    // In order: a digest of 63 digits, upper-case digits, a missing file, a directory, a doubled
    // slash, a step upwards that would lead back to the same file, an upper-case namespace, no
    // "generated/" prefix and no file part. Each gives 0 and an empty string.
    for (const std::string& bad :
         {"generated/assets/" + hex.substr(1) + "/models/ship.glb",
          "generated/assets/" + std::string(64, 'A') + "/models/ship.glb",
          "generated/assets/" + hex + "/models/missing.glb", "generated/assets/" + hex + "/models",
          "generated/assets/" + hex + "/models//ship.glb",
          "generated/assets/" + hex + "/../" + hex + "/models/ship.glb",
          "generated/Assets/" + hex + "/models/ship.glb", "assets/" + hex + "/models/ship.glb",
          "generated/assets/" + hex}) {
        EXPECT_EQ(resolve(bad), 0) << bad;
        EXPECT_EQ(out[0], '\0') << bad;
    }
    // Unlike the published locator, the resolved path is terminated, so a buffer of exactly the
    // path's length is refused and one byte more is enough.
    EXPECT_EQ(resolve("generated/assets/" + hex + "/models/ship.glb",
                      static_cast<std::uint32_t>(wanted.size())),
              0)
        << "no room for the terminator";
    EXPECT_EQ(resolve("generated/assets/" + hex + "/models/ship.glb",
                      static_cast<std::uint32_t>(wanted.size() + 1)),
              1);

    // A link planted inside a bundle is never resolved.
    fs::create_symlink(folder_.write("outside.glb", "x"),
                       bundle_dir("assets", d) / "models/link.glb");
    // The link's target exists and is readable, so the refusal is due to the link itself.
    EXPECT_EQ(resolve("generated/assets/" + hex + "/models/link.glb"), 0);
    EXPECT_EQ(dravProductApplicationHostResolveArtifactLocatorV1(nullptr, "generated/x", out.data(),
                                                                 4096),
              0);
    // An empty root fails even with a locator that resolved above, so the path is not looked up
    // from "/" or the working directory.
    const char empty_root[4096] = {};
    EXPECT_EQ(
        dravProductApplicationHostResolveArtifactLocatorV1(
            empty_root, ("generated/assets/" + hex + "/models/ship.glb").c_str(), out.data(), 4096),
        0);
}

}  // namespace

}  // namespace artifact_bundles_test

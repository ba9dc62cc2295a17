// The content commit worker's job slot and the store writer's exact publication, on temporary
// roots. Whether a stage was continued or rewritten is told by a second hard link to it taken
// beforehand: continuing appends to the same file, rewriting starts a new one.

#include "drav_native/content/commit_worker.h"
#include "content_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace commit_worker_test {

namespace {

using namespace drav_content_test;
using namespace drav_entry_abi;
namespace fs = std::filesystem;

// Drives the commit worker and the store writer through their exported functions, each test on its
// own temporary store. A commit test stages a package, starts a job that names it by identity,
// digest and total, polls until the job has finished and compares the published file with the
// package. The slot holds one job, and its result has to be taken by a poll before the next start
// is accepted, so starts and polls come in pairs. The writer tests acquire a function table from
// the same kind of worker and publish bytes straight from memory, with no job in between.
struct Poll {
    std::int32_t status = 99;
    Hash identity{};
    Hash digest{};
    std::uint64_t total = 0;
    std::int32_t result = 0;
    std::int32_t state = 0;
};

Poll poll(void* worker) {
    Poll p;
    // The outputs are filled with values that are not zero before the call. A zero seen afterwards
    // must therefore have been written by the worker, not left over from here.
    p.identity.fill(0xEE);
    p.digest.fill(0xEE);
    p.total = 77;
    p.result = 77;
    p.state = 77;
    p.status = dravProductApplicationHostPollContentCommitV1(
        worker, p.identity.data(), p.digest.data(), &p.total, &p.result, &p.state);
    return p;
}

// Because poll() fills the outputs beforehand, this holds only if the worker has cleared every one
// of them, not merely reported state 0.
bool idle_and_zero(const Poll& p) {
    return p.status == 0 && p.state == 0 && p.identity == Hash{} && p.digest == Hash{} &&
           p.total == 0 && p.result == 0;
}

// Polls until the job is finished (state 2), at most ten seconds.
Poll wait_finished(void* worker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        Poll p = poll(worker);
        // State 1 is the only answer worth waiting on. An error or an idle worker returns at once,
        // and a timeout hands back the last poll, still in state 1, instead of hanging the test.
        if (p.status != 0 || p.state != 1 || std::chrono::steady_clock::now() > deadline) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Passes no bytes: the worker has to find them in the stage, so a package that was never staged is
// still accepted here and fails later in the job.
std::int32_t start(void* worker, const Package& p) {
    return dravProductApplicationHostStartContentCommitV1(worker, p.identity.data(),
                                                          p.digest.data(), p.total());
}

// Gives 0 where stat fails. The comparisons below take one side from a witness link that was just
// created, so that side is a real number.
ino_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Owns the handle for one scope. The pointer is null when creation refuses the root, which is why
// tests assert it before use.
struct Worker {
    explicit Worker(const char* root)
        : worker(dravProductApplicationContentCommitWorkerCreate(root)) {}
    ~Worker() { dravProductApplicationContentCommitWorkerDestroy(worker); }
    drav_native::ContentCommitWorker* worker;
};

class CommitWorker : public ::testing::Test {
  protected:
    // Must stay declared before worker_: the worker's root is read from this store, and reverse
    // destruction ends the worker while the store still exists.
    Store store_;
    Worker worker_{store_.context().root};
};

TEST_F(CommitWorker, CommitsAStageOffTheCallingThread) {
    ASSERT_NE(worker_.worker, nullptr);
    EXPECT_STREQ(dravProductApplicationContentCommitWorkerRoot(worker_.worker),
                 store_.context().root);
    EXPECT_TRUE(idle_and_zero(poll(worker_.worker)));

    const Package p = make_package(300'000, 1, 0x31);
    ASSERT_TRUE(store_.stage_all(p));
    ASSERT_EQ(start(worker_.worker, p), 0);
    const Poll done = wait_finished(worker_.worker);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.state, 2);
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(done.identity, p.identity);
    EXPECT_EQ(done.digest, p.digest);
    EXPECT_EQ(done.total, p.total());
    EXPECT_EQ(read_bytes(store_.published(p)), p.bytes);
    // Polling the finished job also empties the slot, so the very next poll looks like a worker
    // that never ran anything.
    EXPECT_TRUE(idle_and_zero(poll(worker_.worker))) << "state 2 is reported once";

    // The same package again: already published.
    ASSERT_TRUE(store_.stage_all(p));
    ASSERT_EQ(start(worker_.worker, p), 0);
    // Result 1 tells a package that was already there from result 0, a package published by this
    // job.
    EXPECT_EQ(wait_finished(worker_.worker).result, 1);
}

TEST_F(CommitWorker, ASecondStartIsBusyUntilTheResultIsPolled) {
    const Package missing = make_package(100, 2, 0x32);  // nothing staged: the commit fails fast
    ASSERT_EQ(start(worker_.worker, missing), 0);
    EXPECT_EQ(start(worker_.worker, missing), -9) << "pending";
    // Long enough for the job to have failed by itself. The slot stays taken all the same, because
    // finishing does not free it; only the poll does.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(start(worker_.worker, missing), -9) << "finished but not yet polled";
    // A single poll, not wait_finished(): the job has to be finished already, or the refusal just
    // above would have been an ordinary pending one.
    const Poll done = poll(worker_.worker);
    EXPECT_EQ(done.state, 2);
    EXPECT_EQ(done.result, -5);
    EXPECT_EQ(start(worker_.worker, missing), 0) << "accepted after the poll";
    EXPECT_EQ(wait_finished(worker_.worker).result, -5);
}

TEST_F(CommitWorker, ArgumentsAreChecked) {
    const Package p = make_package(100, 3, 0x33);
    EXPECT_EQ(dravProductApplicationHostStartContentCommitV1(nullptr, p.identity.data(),
                                                             p.digest.data(), 100),
              -2);
    EXPECT_EQ(dravProductApplicationHostStartContentCommitV1(worker_.worker, nullptr,
                                                             p.digest.data(), 100),
              -2);
    EXPECT_EQ(dravProductApplicationHostStartContentCommitV1(worker_.worker, p.identity.data(),
                                                             p.digest.data(), 0),
              -2);
    // 16 MiB is 16 * 1024 * 1024 = 16'777'216, so this total is one byte over it.
    EXPECT_EQ(dravProductApplicationHostStartContentCommitV1(worker_.worker, p.identity.data(),
                                                             p.digest.data(), 16'777'217),
              -2);
    std::uint64_t total = 0;
    std::int32_t result = 0;
    std::int32_t state = 0;
    // One buffer stands in for both hashes, since refused calls are judged by their status alone.
    Hash out{};
    EXPECT_EQ(dravProductApplicationHostPollContentCommitV1(worker_.worker, out.data(), out.data(),
                                                            &total, &result, nullptr),
              -2);
    EXPECT_EQ(dravProductApplicationHostPollContentCommitV1(nullptr, out.data(), out.data(), &total,
                                                            &result, &state),
              -2);
}

TEST(CommitWorkerRoot, AWorkerWithoutARootReportsMinusOneForEachJob) {
    // Both kinds of missing root still give a worker. The error comes out as the result of a job,
    // not from creation or from start.
    for (const char* root : {static_cast<const char*>(nullptr), ""}) {
        Worker worker(root);
        ASSERT_NE(worker.worker, nullptr);
        const Package p = make_package(100, 4, 0x34);
        // The second round shows that a job failing this way frees the slot like any other once it
        // is polled.
        for (int job = 0; job < 2; ++job) {
            ASSERT_EQ(start(worker.worker, p), 0);
            const Poll done = wait_finished(worker.worker);
            EXPECT_EQ(done.state, 2);
            EXPECT_EQ(done.result, -1);
        }
        RawContentStoreWriterV1 record;
        // Filled with a pattern so that the comparison with a zeroed record proves the refusal
        // cleared it. A caller then finds no stale function pointers.
        std::memset(&record, 0xAB, sizeof record);
        EXPECT_EQ(dravProductApplicationHostAcquireContentStoreWriterV1(worker.worker, &record),
                  -1);
        const RawContentStoreWriterV1 zero{};
        EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
    }
}

TEST(CommitWorkerRoot, ARootWithAControlByteIsRefusedAtCreation) {
    // A tab in the middle of the path is enough. Unlike a null or empty root, this one yields no
    // worker at all.
    EXPECT_EQ(dravProductApplicationContentCommitWorkerCreate("/tmp/a\tb"), nullptr);
}

TEST(CommitWorkerRoot, DestroyFinishesAPendingJob) {
    Store store;
    const Package p = make_package(2'000'000, 5, 0x35);
    ASSERT_TRUE(store.stage_all(p));
    // A bare handle instead of Worker, because the destruction has to happen in the middle of the
    // test, before the file is read.
    auto* worker = dravProductApplicationContentCommitWorkerCreate(store.context().root);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(start(worker, p), 0);
    // No poll comes first, so the job may still be running. Destroy has to let it complete before
    // returning, or the read below would find no file or a short one.
    dravProductApplicationContentCommitWorkerDestroy(worker);
    EXPECT_EQ(read_bytes(store.published(p)), p.bytes);
}

// The store writer, acquired from a worker.
class StoreWriter : public CommitWorker {
  protected:
    void SetUp() override {
        ASSERT_EQ(dravProductApplicationHostAcquireContentStoreWriterV1(worker_.worker, &record_),
                  0);
        // Version and size are checked before the pointers, since a table of another layout would
        // make the pointer fields meaningless.
        ASSERT_EQ(record_.version, 1U);
        ASSERT_EQ(record_.size, 32U);
        ASSERT_NE(record_.context, nullptr);
        ASSERT_NE(record_.publish, nullptr);
        ASSERT_NE(record_.release, nullptr);
    }
    // Runs before the fixture's members are destroyed, so the record is given back while its
    // worker still exists.
    void TearDown() override { record_.release(record_.context); }

    // Takes total and byte count from the same package, so they agree. The test of differing
    // counts calls the record directly. The record expects the cancel context before the function,
    // the reverse of the order here.
    std::int32_t publish(const Package& p, HostCancelFnV1 cancel = nullptr,
                         void* cancel_context = nullptr) {
        return record_.publish(record_.context, p.identity.data(), p.digest.data(), p.total(),
                               p.bytes.data(), p.bytes.size(), cancel_context, cancel);
    }

    RawContentStoreWriterV1 record_{};
};

TEST_F(StoreWriter, PublishesAPackageHeldInMemory) {
    const Package p = make_package(200'000, 6, 0x36);
    EXPECT_EQ(publish(p), 0);
    EXPECT_EQ(read_bytes(store_.published(p)), p.bytes);
    EXPECT_FALSE(fs::exists(store_.staged(p)));
}

TEST_F(StoreWriter, AMatchingPartialStageIsContinued) {
    const Package p = make_package(200'000, 7, 0x37);
    ASSERT_EQ(store_.append(p, 0, 65'536), 0);
    // Starts where the first append ended: 65'536 + 34'464 = 100'000, half of the package.
    ASSERT_EQ(store_.append(p, 65'536, 34'464), 0);
    const fs::path witness = store_.base() / "witness";
    // Has to be taken before publish(), after which the staged name is gone.
    fs::create_hard_link(store_.staged(p), witness);
    EXPECT_EQ(publish(p), 0);
    EXPECT_EQ(inode_of(store_.published(p)), inode_of(witness)) << "the stage was continued";
    // The witness was linked at 100'000 bytes and now reads as the whole package, so the rest was
    // appended to that file.
    EXPECT_EQ(read_bytes(witness), p.bytes);
}

TEST_F(StoreWriter, AStageOfOtherBytesIsWrittenAgainFromTheStart) {
    const Package p = make_package(200'000, 8, 0x38);
    Bytes other(p.bytes.begin(), p.bytes.begin() + 100'000);
    // One bit changes far behind the start, so comparing only the length or the first bytes would
    // wrongly accept this stage.
    other[70'000] ^= 1;  // differs in the second piece compared
    write_file(store_.staged(p), other);
    const fs::path witness = store_.base() / "witness";
    // The link also keeps the old inode in use, so a new stage cannot be handed the same number
    // and pass for the old one.
    fs::create_hard_link(store_.staged(p), witness);
    EXPECT_EQ(publish(p), 0);
    EXPECT_NE(inode_of(store_.published(p)), inode_of(witness)) << "a new stage";
    EXPECT_EQ(read_bytes(witness), other) << "the old stage was left alone, not rewritten";
    EXPECT_EQ(read_bytes(store_.published(p)), p.bytes);
}

TEST_F(StoreWriter, AnIdenticalPublishedPackageIsNotWrittenAgain) {
    const Package p = make_package(50'000, 9, 0x39);
    write_file(store_.published(p), p.bytes);
    // An old time is set on purpose: any rewrite would move it to the present, which the check on
    // the seconds below would show.
    set_modified(store_.published(p), 1'000'000, 0);
    EXPECT_EQ(publish(p), 1);
    struct stat info {};
    ASSERT_EQ(::stat(store_.published(p).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'000'000);
    EXPECT_FALSE(fs::exists(store_.staged(p)));
}

TEST_F(StoreWriter, BytesOfAnotherDigestCreateNoStage) {
    Package p = make_package(50'000, 10, 0x3a);
    // The bytes stay as they were, so they no longer hash to the digest they are published under.
    p.digest[5] ^= 1;
    EXPECT_EQ(publish(p), -5);
    // Even the store's root directory is missing, so the digest is checked before anything is
    // created.
    EXPECT_FALSE(fs::exists(store_.root())) << "nothing on disk was touched";
}

TEST_F(StoreWriter, ACancelledPublicationLeavesAPartialStageThatTheNextOneContinues) {
    const Package p = make_package(300'000, 11, 0x3b);
    // Cancels as soon as some bytes are staged, that is during the appends.
    struct Watch {
        fs::path staged;
        int asked = 0;
    } watch{store_.staged(p)};
    // Captures nothing, so that it converts to a plain function pointer; the state travels through
    // the context argument instead.
    const HostCancelFnV1 cancel_when_staged = [](void* context) -> std::int32_t {
        auto* w = static_cast<Watch*>(context);
        ++w->asked;
        std::error_code ec;
        // The error code has to be tested as well: on failure file_size returns the largest value,
        // which is above 0 and would cancel before any stage exists.
        return fs::file_size(w->staged, ec) > 0 && !ec ? 1 : 0;
    };
    EXPECT_EQ(publish(p, cancel_when_staged, &watch), -10);
    EXPECT_GT(watch.asked, 0);
    ASSERT_TRUE(fs::exists(store_.staged(p)));
    const auto partial = fs::file_size(store_.staged(p));
    EXPECT_GT(partial, 0U);
    // Strictly between 0 and 300'000 bytes: the cancel took effect between appends, not before the
    // first or after the last.
    EXPECT_LT(partial, p.total());
    EXPECT_FALSE(fs::exists(store_.published(p)));

    const fs::path witness = store_.base() / "witness";
    fs::create_hard_link(store_.staged(p), witness);
    // The same package without a cancel function, so nothing stops it from running to the end.
    EXPECT_EQ(publish(p), 0);
    EXPECT_EQ(inode_of(store_.published(p)), inode_of(witness))
        << "continued from the partial stage";
    EXPECT_EQ(read_bytes(store_.published(p)), p.bytes);
}

TEST_F(StoreWriter, RefusesACountOtherThanTheTotal) {
    const Package p = make_package(1000, 12, 0x3c);
    // The count is 999 while the total says 1000, so the buffer cannot be the whole package.
    EXPECT_EQ(record_.publish(record_.context, p.identity.data(), p.digest.data(), p.total(),
                              p.bytes.data(), 999, nullptr, nullptr),
              -2);
    EXPECT_EQ(record_.publish(nullptr, p.identity.data(), p.digest.data(), p.total(),
                              p.bytes.data(), 1000, nullptr, nullptr),
              -2);
}

TEST(StoreWriterRoot, ARootOfBlanksIsNoRoot) {
    Worker worker("   ");
    ASSERT_NE(worker.worker, nullptr);
    RawContentStoreWriterV1 record;
    std::memset(&record, 0xAB, sizeof record);
    EXPECT_EQ(dravProductApplicationHostAcquireContentStoreWriterV1(worker.worker, &record), -1);
    const RawContentStoreWriterV1 zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
    // A null record gives -2 although this worker has no usable root, so the argument is checked
    // before the root.
    EXPECT_EQ(dravProductApplicationHostAcquireContentStoreWriterV1(worker.worker, nullptr), -2);
}

TEST(StoreWriterRoot, SeveralWritersPublishAtTheSameTime) {
    Store store;
    Worker worker(store.context().root);
    std::vector<Package> packages;
    for (int n = 0; n < 4; ++n)
        packages.push_back(make_package(400'000, 20 + n, static_cast<std::uint8_t>(0x50 + n)));
    std::vector<std::thread> threads;
    // Starts at 99 so that a thread which could not acquire a writer shows up as a failure. The
    // vector has its full size before any thread runs and each thread writes only its own element,
    // so no lock is needed.
    std::vector<std::int32_t> answers(packages.size(), 99);
    for (std::size_t n = 0; n < packages.size(); ++n)
        threads.emplace_back([&, n] {
            // Each thread acquires and releases a record of its own; only the worker behind them
            // is shared.
            RawContentStoreWriterV1 record{};
            if (dravProductApplicationHostAcquireContentStoreWriterV1(worker.worker, &record) != 0)
                return;
            const Package& p = packages[n];
            answers[n] =
                record.publish(record.context, p.identity.data(), p.digest.data(), p.total(),
                               p.bytes.data(), p.bytes.size(), nullptr, nullptr);
            record.release(record.context);
        });
    // Joining comes before the answers are read, and before the locals captured by reference go
    // out of scope.
    for (auto& t : threads)
        t.join();
    for (std::size_t n = 0; n < packages.size(); ++n) {
        EXPECT_EQ(answers[n], 0) << n;
        EXPECT_EQ(read_bytes(store.published(packages[n])), packages[n].bytes) << n;
    }
}

}  // namespace

}  // namespace commit_worker_test

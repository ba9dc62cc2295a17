// The recovery store: the worker's root, keys, one job at a time collected by polling, reads
// and read grants, the size limits, and a write whose final move fails.

#include "drav_native/recovery/recovery_store.h"
#include "drav_core/bounded_vec.h"
#include "drav_host_api/resource_grants.h"
#include "drav_native/runtime/host_services_table.h"
#include "host_test_support.h"
#include "services_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace recovery_store_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using drav_native::RecoveryWorker;

// Lets unique_ptr own the worker, so a test that leaves early through an ASSERT still destroys it.
struct WorkerDeleter {
    void operator()(RecoveryWorker* worker) const {
        dravProductApplicationRecoveryWorkerDestroy(worker);
    }
};
using Worker = std::unique_ptr<RecoveryWorker, WorkerDeleter>;

// One poll's answers. The starting code -99 and state -1 are not answers that a test here expects,
// so a field the call left alone shows up when it is compared.
struct Poll {
    std::int32_t code = -99;
    std::string key;
    std::uint64_t tag = 0;
    std::int32_t operation = 0;
    std::int32_t result = 0;
    std::int32_t state = -1;
};

// Makes a single poll without waiting. A finished result is handed over by the poll that sees it
// and the next one reads idle, so a caller must keep what this returns.
Poll poll(RecoveryWorker* worker) {
    std::array<char, 32> key{};
    std::int32_t key_length = -1;
    Poll out;
    out.code = dravProductApplicationHostPollRecoveryV1(
        worker, key.data(), 32, &key_length, &out.tag, &out.operation, &out.result, &out.state);
    // The key is copied by its length because a 32-byte key fills the array and leaves no room for
    // a terminator. With no job to report the length is 0 and the key stays empty.
    if (key_length > 0) out.key.assign(key.data(), static_cast<std::size_t>(key_length));
    return out;
}

// Polls until the job is finished.
Poll finish(RecoveryWorker* worker) {
    // The steady clock keeps the 20 second limit independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        Poll p = poll(worker);
        // State 2 is a finished job. A non-zero code also ends the wait, since a refused poll
        // would only be refused again. Returning here has already collected the result, so call
        // this once for each started job.
        if (p.code != 0 || p.state == 2) return p;
        std::this_thread::sleep_for(2ms);
    }
    // Running out of time gives a default Poll, whose state is -1 and not 2.
    return {};
}

// Returns the answer to the start request only: 0 says the job was accepted, and how it went comes
// later from finish(). For example, a write onto a blocked name starts with 0 and finishes with
// -5.
std::int32_t write(RecoveryWorker* worker, const std::string& key, std::uint64_t tag,
                   const std::string& bytes) {
    // The tests pass temporary strings that die before finish() runs, so they rely on the worker
    // not needing these pointers once the start call has returned.
    return dravProductApplicationHostStartRecoveryWriteV1(
        worker, key.data(), static_cast<std::uint32_t>(key.size()), tag,
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Shares the worker's single job slot with write(), so it is refused with -4 while a write's
// result is still waiting. Its outcome also comes from finish().
std::int32_t discard(RecoveryWorker* worker, const std::string& key, std::uint64_t tag) {
    return dravProductApplicationHostStartRecoveryDiscardV1(
        worker, key.data(), static_cast<std::uint32_t>(key.size()), tag);
}

// The size starts at 99 so that a 0 for a missing record proves that the call set it.
struct ReadResult {
    std::int32_t code = -99;
    std::uint64_t size = 99;
    std::string bytes;
};

// Reads at once, with no job or polling. No capacity means a null buffer, which asks for the size
// alone. For a 10-byte record, no capacity gives code 0 and size 10, capacity 9 gives -3 and size
// 10, and capacity 10 gives the bytes.
ReadResult read(RecoveryWorker* worker, const std::string& key,
                std::optional<std::uint64_t> capacity) {
    std::vector<std::uint8_t> buffer(capacity.value_or(0));
    ReadResult out;
    out.code = dravProductApplicationHostReadRecoveryV1(
        worker, key.data(), static_cast<std::uint32_t>(key.size()),
        capacity ? buffer.data() : nullptr, capacity.value_or(0), &out.size);
    // Bytes are taken only on success. After a -3 the size is that of the record, say 10 for a
    // buffer of 9, and copying that many would run past the buffer's end.
    if (out.code == 0 && capacity)
        out.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(out.size));
    return out;
}

// Gives each test its own folder and a worker rooted inside it. Tests that need the Documents
// folder before the first write create it themselves.
class Recovery : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = folder_.file("state/ForgeRecovery");
        worker_.reset(dravProductApplicationRecoveryWorkerCreate(root_.c_str()));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // worker without checking it.
        ASSERT_NE(worker_, nullptr);
    }
    RecoveryWorker* worker() const { return worker_.get(); }
    // Where a key's record lies on disk: "draft" becomes Documents/latest.draft-recovery.json
    // under the root. Tests use it to look at, or get in the way of, the file behind the worker's
    // back.
    fs::path record(const std::string& key) const {
        return root_ / "Documents" / ("latest." + key + "-recovery.json");
    }

    // Members are destroyed in reverse order, so the worker is gone before the folder it writes
    // to. Keep worker_ declared after folder_.
    drav_test::TempDir folder_;
    fs::path root_;
    Worker worker_;
};

TEST(RecoveryWorkerRoot, TheRootIsNormalisedOrRefused) {
    drav_test::TempDir folder;
    struct Case {
        std::string root;
        bool made;
    };
    const std::string base = folder.path().string();
    // Accepted roots may have blanks around them, repeated slashes at the end, or backslashes as
    // separators, even in place of the leading slash. Refused are drive letters, relative paths,
    // blanks alone, and a slash followed by 4095 characters, 4096 in all. An entirely empty root
    // is a different case: it makes a worker that has no root.
    for (const Case& c :
         {Case{" \t" + base + "/a//\n", true}, Case{"\\" + base.substr(1) + "\\b\\", true},
          Case{"/", true}, Case{"C:/x", false}, Case{"C:/", false}, Case{"relative", false},
          Case{" \t ", false}, Case{"/" + std::string(4095, 'r'), false}}) {
        Worker worker(dravProductApplicationRecoveryWorkerCreate(c.root.c_str()));
        EXPECT_EQ(worker != nullptr, c.made) << c.root;
    }
    // The normalised root is where records go: blanks and trailing slashes gone.
    Worker worker(dravProductApplicationRecoveryWorkerCreate((" " + base + "/w//").c_str()));
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(write(worker.get(), "k", 1, "data"), 0);
    EXPECT_EQ(finish(worker.get()).result, 0);
    EXPECT_EQ(drav_test::read_file(folder.file("w/Documents/latest.k-recovery.json")), "data");
    // Destroying no worker must do nothing.
    dravProductApplicationRecoveryWorkerDestroy(nullptr);
}

// A key is 1 to 32 bytes long. Every entry point that takes a key must answer -2 for a bad one.
TEST_F(Recovery, KeysAreLowerCaseLettersDigitsAndHyphens) {
    for (const std::string& bad :
         {std::string("Upper"), std::string("under_score"), std::string(33, 'k'), std::string(""),
          std::string("a.b"), std::string("a/b")}) {
        EXPECT_EQ(write(worker(), bad, 1, "x"), -2) << bad;
        EXPECT_EQ(discard(worker(), bad, 1), -2) << bad;
        EXPECT_EQ(read(worker(), bad, std::nullopt).code, -2) << bad;
        // A refused grant is not destroyed, as there is nothing to give back.
        drav_entry_abi::RawFileReadGrantV1 grant{};
        EXPECT_EQ(dravProductApplicationHostGrantRecoveryReadV1(
                      worker(), bad.data(), static_cast<std::uint32_t>(bad.size()), &grant),
                  -2)
            << bad;
    }
    const std::string good = "arena-7-" + std::string(24, 'z');  // 32 bytes
    // Nothing has been polled since the refused calls, so a 0 here also shows that none of them
    // took the job slot; otherwise this would be -4.
    ASSERT_EQ(write(worker(), good, 9, "x"), 0);
    EXPECT_EQ(finish(worker()).key, good);
    // The previous job was collected just above, so the slot is free and -2 can only be about the
    // arguments. A tag of 0 is refused for both kinds of job.
    EXPECT_EQ(write(worker(), "k", 0, "x"), -2) << "tag 0";
    EXPECT_EQ(discard(worker(), "k", 0), -2);
    // A null data pointer with a length of 1 is refused.
    EXPECT_EQ(dravProductApplicationHostStartRecoveryWriteV1(worker(), "k", 1, 1, nullptr, 1), -2);
}

TEST_F(Recovery, OneJobAtATimeUntilItsResultIsCollected) {
    // Polling with no job is not an error: the code is 0 and the state 0.
    Poll idle = poll(worker());
    EXPECT_EQ(idle.code, 0);
    EXPECT_EQ(idle.state, 0);
    ASSERT_EQ(write(worker(), "draft", 41, "{\"v\":1}"), 0);
    // The refused write must not disturb the job already accepted. The record is checked below and
    // still holds version 1.
    EXPECT_EQ(write(worker(), "draft", 42, "{\"v\":2}"), -4);
    // Even once the job has finished, its result must be collected first.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Watches the disk and not poll(), because a poll that saw the finished job would collect its
    // result and free the slot.
    while (!fs::exists(record("draft")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    // The record can appear shortly before the job counts as finished, so this gives the worker
    // time to get there.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(discard(worker(), "draft", 43), -4);
    const Poll done = finish(worker());
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.state, 2);
    EXPECT_EQ(done.key, "draft");
    EXPECT_EQ(done.tag, 41u);
    // Operation 1 is a write; the discard below reports 2.
    EXPECT_EQ(done.operation, 1);
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(poll(worker()).state, 0) << "delivered once";
    EXPECT_EQ(drav_test::read_file(record("draft")), "{\"v\":1}");

    ASSERT_EQ(discard(worker(), "draft", 44), 0);
    const Poll discarded = finish(worker());
    EXPECT_EQ(discarded.operation, 2);
    EXPECT_EQ(discarded.tag, 44u);
    EXPECT_EQ(discarded.result, 0);
    // Code 1 means that there is no such record, and the size is set to 0. A record that was
    // discarded and one that was never written answer alike.
    const ReadResult gone = read(worker(), "draft", std::nullopt);
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.size, 0u);
    ASSERT_EQ(discard(worker(), "never", 45), 0);
    EXPECT_EQ(finish(worker()).result, 0) << "discarding nothing succeeds";
    const ReadResult never = read(worker(), "never-written", 16);
    EXPECT_EQ(never.code, 1);
    EXPECT_EQ(never.size, 0u);
}

TEST_F(Recovery, ReadsAnswerTheSizeOrTheWholeRecord) {
    ASSERT_EQ(write(worker(), "r", 1, "0123456789"), 0);
    ASSERT_EQ(finish(worker()).result, 0);
    const ReadResult size = read(worker(), "r", std::nullopt);
    EXPECT_EQ(size.code, 0);
    EXPECT_EQ(size.size, 10u);
    // One byte too small: the call still reports the full size, so a caller can allocate 10 bytes
    // and read again.
    const ReadResult short_buffer = read(worker(), "r", 9);
    EXPECT_EQ(short_buffer.code, -3);
    EXPECT_EQ(short_buffer.size, 10u);
    EXPECT_EQ(read(worker(), "r", 10).bytes, "0123456789");
    // Only a null buffer with capacity 0 asks for the size. Null with a capacity of 5 contradicts
    // itself and is refused.
    std::uint64_t size_out = 0;
    EXPECT_EQ(dravProductApplicationHostReadRecoveryV1(worker(), "r", 1, nullptr, 5, &size_out),
              -2);

    // A grant carries its own read and destroy functions and a context to pass to both. Whoever
    // receives it must call destroy once, after the last read.
    drav_entry_abi::RawFileReadGrantV1 grant{};
    ASSERT_EQ(dravProductApplicationHostGrantRecoveryReadV1(worker(), "r", 1, &grant), 0);
    std::array<std::uint8_t, 16> buffer{};
    std::uint64_t length = 0;
    EXPECT_EQ(grant.read(grant.context, buffer.data(), buffer.size(), &length, nullptr, nullptr),
              0);
    EXPECT_EQ(length, 10u);
    grant.destroy(grant.context);
    // A missing record shows only when the grant is read, as code 1. The same variable can be
    // filled again because the first grant was destroyed above.
    ASSERT_EQ(dravProductApplicationHostGrantRecoveryReadV1(worker(), "none", 4, &grant), 0)
        << "granted whether or not the record exists";
    EXPECT_EQ(grant.read(grant.context, buffer.data(), buffer.size(), &length, nullptr, nullptr),
              1);
    grant.destroy(grant.context);
}

TEST_F(Recovery, RecordsHoldUpTo1310720Bytes) {
    // A different letter is set every 4093 bytes, such as 'a' at 0, 'l' at 4093 and 'w' at 8186,
    // so that misplaced pieces of a large record show in the comparison.
    std::string largest(1310720, 'x');
    for (std::size_t i = 0; i < largest.size(); i += 4093)
        largest[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(write(worker(), "large", 1, largest), 0);
    EXPECT_EQ(finish(worker()).result, 0);
    EXPECT_EQ(read(worker(), "large", 1310720).bytes, largest);
    // One byte over the limit is refused at the start call, before any job exists. Empty data is
    // refused too, so a record is removed by discarding it and not by writing nothing.
    EXPECT_EQ(write(worker(), "large", 2, largest + "y"), -2);
    EXPECT_EQ(write(worker(), "large", 2, ""), -2);
}

TEST_F(Recovery, AFailedMoveLeavesNoTemporaryFile) {
    fs::create_directories(record("blocked"));  // a folder holds the record's name
    ASSERT_EQ(write(worker(), "blocked", 7, "data"), 0);
    // The start call cannot foresee the blocked name, so the failure arrives as the job's result,
    // still with the tag of its request.
    const Poll failed = finish(worker());
    EXPECT_EQ(failed.result, -5);
    EXPECT_EQ(failed.tag, 7u);
    for (const auto& entry : fs::directory_iterator(root_ / "Documents"))
        EXPECT_EQ(entry.path().filename().string().find(".drav-tmp."), std::string::npos)
            << entry.path();
    // The failed write must also leave whatever held the name in place.
    EXPECT_TRUE(fs::is_directory(record("blocked")));
    EXPECT_EQ(read(worker(), "blocked", 16).code, -5) << "a folder is not a record";
}

TEST_F(Recovery, LinksBelowTheRootAreRefused) {
    fs::create_directories(root_ / "Documents");
    const auto outside = folder_.write("outside", "outside");
    // The link's target exists and is readable, so a -5 here comes from the link itself and not
    // from a missing file.
    fs::create_symlink(outside, record("linked"));
    EXPECT_EQ(read(worker(), "linked", 64).code, -5);
    // A linked Documents folder is refused for writes and reads.
    const fs::path other_root = folder_.file("other");
    fs::create_directories(other_root);
    // Documents now leads back to the test's own folder. If the link were followed, the write
    // below would leave latest.k-recovery.json there, which the last check rules out.
    fs::create_directory_symlink(folder_.path(), other_root / "Documents");
    Worker other(dravProductApplicationRecoveryWorkerCreate(other_root.c_str()));
    ASSERT_EQ(write(other.get(), "k", 1, "x"), 0);
    EXPECT_EQ(finish(other.get()).result, -5);
    // No record named "outside" exists behind the link, so following it would have answered 1. The
    // -5 shows that the linked folder is refused before the record is looked up.
    EXPECT_EQ(read(other.get(), "outside", 64).code, -5);
    EXPECT_FALSE(fs::exists(folder_.file("latest.k-recovery.json")));
}

// A null root and an empty one both give a working object without a root, while a malformed root
// gives no worker at all. Starting jobs and granting then answer -1, reading answers -2, and
// polling stays idle.
TEST(RecoveryWithoutRoot, EveryOperationButReadAnswersNoRoot) {
    for (const char* root : {static_cast<const char*>(nullptr), ""}) {
        Worker worker(dravProductApplicationRecoveryWorkerCreate(root));
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(write(worker.get(), "k", 1, "x"), -1);
        EXPECT_EQ(discard(worker.get(), "k", 1), -1);
        drav_entry_abi::RawFileReadGrantV1 grant{};
        EXPECT_EQ(dravProductApplicationHostGrantRecoveryReadV1(worker.get(), "k", 1, &grant), -1);
        EXPECT_EQ(read(worker.get(), "k", 8).code, -2);
        EXPECT_EQ(poll(worker.get()).state, 0);
    }
    // With no worker at all the answers differ: -2 for a write, but -1 for a grant.
    EXPECT_EQ(write(nullptr, "k", 1, "x"), -2);
    drav_entry_abi::RawFileReadGrantV1 grant{};
    EXPECT_EQ(dravProductApplicationHostGrantRecoveryReadV1(nullptr, "k", 1, &grant), -1);
}

TEST(RecoveryPollArguments, TheKeyBufferMustHold32Bytes) {
    Worker worker(dravProductApplicationRecoveryWorkerCreate(nullptr));
    std::array<char, 32> key{};
    // The outputs start at 5 so that the zeroes checked at the end must have been written by the
    // accepted poll.
    std::int32_t length = 5;
    std::uint64_t tag = 5;
    std::int32_t operation = 5;
    std::int32_t result = 5;
    std::int32_t state = 5;
    // 31 bytes could not hold the longest key, so the poll is refused whatever key is waiting. A
    // null length pointer is refused as well.
    EXPECT_EQ(dravProductApplicationHostPollRecoveryV1(worker.get(), key.data(), 31, &length, &tag,
                                                       &operation, &result, &state),
              -2);
    EXPECT_EQ(dravProductApplicationHostPollRecoveryV1(worker.get(), key.data(), 32, nullptr, &tag,
                                                       &operation, &result, &state),
              -2);
    EXPECT_EQ(dravProductApplicationHostPollRecoveryV1(worker.get(), key.data(), 32, &length, &tag,
                                                       &operation, &result, &state),
              0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(tag, 0u);
    EXPECT_EQ(operation, 0);
    EXPECT_EQ(result, 0);
}

// Goes through the services table and the product's typed interface, where the raw codes turn into
// error kinds, optional values and booleans.
TEST(RecoveryProduct, WriteDiscardAndReadThroughTheProduct) {
    drav_test::TempDir folder;
    drav_native_test::HostRecord host;
    host->recovery_worker = dravProductApplicationRecoveryWorkerCreate(folder.path().c_str());
    ASSERT_NE(host->recovery_worker, nullptr);
    drav_entry_abi::HostServicesTableV1 table{};
    // The table is built with the recovery capability alone, after the worker has been placed in
    // the host record.
    drav_native::build_host_services_table(*host.get(), drav_entry_abi::kCapabilityRecovery, table);
    auto product = drav_entry_abi::RawProductHost::read(&table);
    ASSERT_TRUE(product.has_value());
    using drav_host_api::RecoveryPoll;
    const auto key = drav_host_api::RecoveryKey::try_new("scene-1");
    ASSERT_TRUE(key.has_value());

    const std::string bytes = "{\"scene\":1}";
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    ASSERT_TRUE(product->start_recovery_write(*key, 77, view).has_value());
    // Busy holds whether the write is still running or already done, because nothing has polled
    // for its result yet.
    EXPECT_EQ(product->start_recovery_discard(*key, 78).error().kind,
              drav_host_api::HostRecoveryError::Kind::Busy);
    std::optional<RecoveryPoll> finished;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        auto polled = product->poll_recovery();
        ASSERT_TRUE(polled.has_value());
        // Polls that find the job unfinished are passed over; only a finished one ends the loop
        // and is kept for the checks.
        if (polled->state == RecoveryPoll::State::Finished) finished = *polled;
    }
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->key, key);
    EXPECT_EQ(finished->request_tag, 77u);
    EXPECT_EQ(finished->operation, drav_host_api::RecoveryOperation::Write);
    EXPECT_TRUE(finished->outcome.has_value());

    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(64);
    // True means that the record was found and read; a missing one gives false below, and failures
    // come back as errors.
    EXPECT_EQ(product->read_recovery(*key, buffer), true);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), bytes);
    // The record has 11 bytes and the buffer room for 4. The read fails as a whole and leaves the
    // buffer empty, not partly filled.
    auto small = drav_core::BoundedVec<std::uint8_t>::with_capacity(4);
    EXPECT_EQ(product->read_recovery(*key, small).error().kind,
              drav_host_api::HostRecoveryError::Kind::Capacity);
    EXPECT_TRUE(small.empty());
    auto grant = product->grant_recovery_read(*key);
    ASSERT_TRUE(grant.has_value());
    auto through_grant = drav_core::BoundedVec<std::uint8_t>::with_capacity(64);
    EXPECT_EQ(grant->read(through_grant), drav_host_api::GrantRead::Read);
    EXPECT_EQ(std::string(through_grant.begin(), through_grant.end()), bytes);
    const auto missing = drav_host_api::RecoveryKey::try_new("missing");
    // The buffer still holds the earlier record here, so finding it empty afterwards shows that a
    // missing record clears old contents.
    EXPECT_EQ(product->read_recovery(*missing, buffer), false);
    EXPECT_TRUE(buffer.empty());
}

}  // namespace

}  // namespace recovery_store_test

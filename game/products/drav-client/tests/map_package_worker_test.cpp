// The map package worker with jobs the tests control: what runs, what waits, what each poll
// answers, the thread's name, and the real package check on one generated package.

#include "drav_client/map_package_worker.h"

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace map_package_worker_test {

namespace {

using drav_client::ClientMapPackageError;
using drav_client::MapPackageLocation;
using drav_client::MapPackageResult;
using drav_client::MapPackageWorker;
using drav_client::MapPackageWorkerPoll;
using drav_protocol::MapOffer;
using PollKind = MapPackageWorkerPoll::Kind;
using namespace std::chrono_literals;

// Needs only to be valid for MapOffer, as the scripted jobs ignore it. One digest therefore fills
// all four digest fields, and the versions are single letters.
MapOffer offer() {
    const auto digest = drav_protocol::Sha256Digest::from_literal(
        "fc9fea7ed12256d9d49d70bda62f599fdb581e9fcd908b72ef27991dcc7391d0");
    MapOffer::Fields f{
        .gameplay = digest,
        .artifact = digest,
        .package_bytes = 3,
        .compatibility = {.module_pack_set = digest,
                          .package_version = 1,
                          .arena_schema_version = 1,
                          .compiler_version = *drav_protocol::ProtocolText<128>::try_new("c"),
                          .ruleset_version = *drav_protocol::ProtocolText<128>::try_new("r"),
                          .generator_version = *drav_protocol::ProtocolText<128>::try_new("g")},
        .content_port = 47071,
        .arena_id = *drav_protocol::ProtocolText<128>::try_new("arena"),
        .transfer_policy = drav_protocol::MapTransferPolicy::LanHttpV1,
        .package_digest = digest,
    };
    return *MapOffer::try_new(f);
}

// Jobs that wait until the test opens their gate, and record which packages they saw. A job
// answers IdentityMismatch when its package's first byte is odd, else NotAddressed, so that
// results can be told apart.
class ScriptedJobs {
  public:
    // The returned function keeps a pointer to this object, so the object must outlive the worker.
    // The tests declare the jobs first, and destruction in reverse order then ends the worker
    // before the mutex goes.
    drav_client::map_package_worker::MapPackageJobFunction function() {
        return [this](std::span<const std::uint8_t> package, const MapOffer&) -> MapPackageResult {
            {
                std::unique_lock lock(mutex_);
                // Recorded before the wait, so wait_started returns while the job is still held at
                // its gate. An empty package is recorded as 0.
                started_.push_back(package.empty() ? 0 : package[0]);
                changed_.notify_all();
                // open_ is a count and not a flag, so an open_one that comes before the job is not
                // lost: the job finds 1, takes it down to 0 and goes on without waiting.
                changed_.wait(lock, [&] { return open_ > 0 || throw_next_; });
                // A requested throw goes before an open gate and does not use it up. Clearing the
                // flag limits it to one job.
                if (throw_next_) {
                    throw_next_ = false;
                    throw std::runtime_error("job broke");
                }
                --open_;
            }
            using Kind = ClientMapPackageError::Kind;
            // package(11) gives 11 % 2 = 1 and so IdentityMismatch, package(40) gives 0 and so
            // NotAddressed. The package must have at least one byte here.
            return std::unexpected(ClientMapPackageError::of(package[0] % 2 ? Kind::IdentityMismatch
                                                                            : Kind::NotAddressed));
        };
    }
    // Lets one waiting (or future) job finish.
    void open_one() {
        std::lock_guard lock(mutex_);
        ++open_;
        changed_.notify_all();
    }
    // Also frees a job that is already waiting: it wakes with open_ still at 0 and throws.
    void throw_in_next() {
        std::lock_guard lock(mutex_);
        throw_next_ = true;
        changed_.notify_all();
    }
    // Waits until `count` jobs have begun; their first bytes in order.
    std::vector<std::uint8_t> wait_started(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The time limit turns a job that does not start into a failed expectation instead of an
        // endless wait.
        EXPECT_TRUE(changed_.wait_for(lock, 10s, [&] { return started_.size() >= count; }));
        return started_;
    }
    std::vector<std::uint8_t> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> started_;
    int open_ = 0;
    bool throw_next_ = false;
};

// Three bytes, the size that offer() states; the first one identifies the job and chooses its
// answer.
std::vector<std::uint8_t> package(std::uint8_t first) {
    return {first, 2, 3};
}

// Polls until something other than Pending comes back.
MapPackageWorkerPoll poll_until_done(MapPackageWorker& worker) {
    // After ten seconds the Pending outcome itself is returned, so the caller's check of the kind
    // fails and the test does not spin for ever.
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        auto outcome = worker.poll();
        if (outcome.kind != PollKind::Pending || std::chrono::steady_clock::now() > until)
            return outcome;
        std::this_thread::sleep_for(1ms);
    }
}

// Expects a finished poll that holds an error. The fallback is Archive, which the scripted jobs do
// not answer, so it cannot pass for one of their results.
ClientMapPackageError::Kind result_kind(const MapPackageWorkerPoll& outcome) {
    EXPECT_TRUE(outcome.result && !outcome.result->has_value());
    return outcome.result && !outcome.result->has_value() ? outcome.result->error().kind
                                                          : ClientMapPackageError::Kind::Archive;
}

TEST(MapPackageWorker, ThreeSubmissionsWhileOneRunsKeepOnlyTheLastWaiting) {
    ScriptedJobs jobs;
    MapPackageWorker worker(jobs.function());
    // In these tests submit gives something that tests false for a job it takes, whether that job
    // runs or waits.
    EXPECT_FALSE(worker.submit(1, MapPackageLocation::Staged, offer(), package(11)));
    // From here the first job is held at its gate, so the next three submissions are certain to
    // meet a running one.
    jobs.wait_started(1);
    // The replaced jobs have the first bytes 21 and 31. Neither may turn up in the started list,
    // which ends as 11 and 40.
    EXPECT_FALSE(worker.submit(2, MapPackageLocation::Staged, offer(), package(21)));
    EXPECT_FALSE(worker.submit(3, MapPackageLocation::Stored, offer(), package(31)));
    EXPECT_FALSE(worker.submit(4, MapPackageLocation::Stored, offer(), package(40)));
    EXPECT_TRUE(worker.has_pending_job());

    // Still running: nothing to answer.
    EXPECT_EQ(worker.poll().kind, PollKind::Pending);

    jobs.open_one();
    const auto first = poll_until_done(worker);
    ASSERT_EQ(first.kind, PollKind::Finished);
    EXPECT_EQ(first.generation, 1u);
    EXPECT_EQ(first.location, MapPackageLocation::Staged);
    EXPECT_EQ(result_kind(first), ClientMapPackageError::Kind::IdentityMismatch);
    // The same poll started the waiting job: the last one submitted.
    EXPECT_TRUE(worker.has_active_job());
    EXPECT_FALSE(worker.has_pending_job());
    EXPECT_EQ(jobs.wait_started(2), (std::vector<std::uint8_t>{11, 40}));

    jobs.open_one();
    const auto second = poll_until_done(worker);
    ASSERT_EQ(second.kind, PollKind::Finished);
    EXPECT_EQ(second.generation, 4u);
    EXPECT_EQ(second.location, MapPackageLocation::Stored);
    EXPECT_EQ(result_kind(second), ClientMapPackageError::Kind::NotAddressed);
    EXPECT_FALSE(worker.has_active_job());
    // An idle worker answers Pending just like a busy one, so the answer does not say whether a
    // job exists; has_active_job does.
    EXPECT_EQ(worker.poll().kind, PollKind::Pending);
    EXPECT_EQ(jobs.started(), (std::vector<std::uint8_t>{11, 40}));
}

TEST(MapPackageWorker, CancellingTheWaitingJobLeavesTheRunningOne) {
    ScriptedJobs jobs;
    MapPackageWorker worker(jobs.function());
    EXPECT_FALSE(worker.submit(7, MapPackageLocation::Staged, offer(), package(1)));
    EXPECT_FALSE(worker.submit(8, MapPackageLocation::Staged, offer(), package(2)));
    // Only the waiting place is emptied. The running job keeps its generation 7 and still delivers
    // its result.
    worker.cancel_pending();
    EXPECT_FALSE(worker.has_pending_job());
    EXPECT_TRUE(worker.has_active_job());
    jobs.open_one();
    const auto outcome = poll_until_done(worker);
    ASSERT_EQ(outcome.kind, PollKind::Finished);
    EXPECT_EQ(outcome.generation, 7u);
    EXPECT_FALSE(worker.has_active_job());
    // Checked after the finishing poll, because that is the moment at which a waiting job would
    // have been started.
    EXPECT_EQ(jobs.started(), std::vector<std::uint8_t>{1});
}

TEST(MapPackageWorker, AThrowingJobIsFailedWithItsGeneration) {
    ScriptedJobs jobs;
    MapPackageWorker worker(jobs.function());
    EXPECT_FALSE(worker.submit(41, MapPackageLocation::Stored, offer(), package(1)));
    EXPECT_FALSE(worker.submit(42, MapPackageLocation::Staged, offer(), package(3)));
    jobs.wait_started(1);
    // Called only once job 41 is known to wait at its gate, so the exception falls on that job and
    // not on 42.
    jobs.throw_in_next();
    const auto failed = poll_until_done(worker);
    EXPECT_EQ(failed.kind, PollKind::Failed);
    EXPECT_EQ(failed.generation, 41u);
    EXPECT_EQ(failed.location, MapPackageLocation::Stored);
    // A failed job has no package result, so the generation and location are what tell the caller
    // which submission it was.
    EXPECT_EQ(failed.result, nullptr);
    // The waiting job still runs after the failure.
    jobs.open_one();
    const auto next = poll_until_done(worker);
    ASSERT_EQ(next.kind, PollKind::Finished);
    EXPECT_EQ(next.generation, 42u);
}

// Each entry under /proc/self/task is one thread of this process, and its comm file holds the
// thread's name. This works on Linux only. A thread that ends before its file is read gives an
// empty name, which matches nothing.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

TEST(MapPackageWorker, TheJobRunsOnAThreadTheKernelKnowsAsDravMapPackag) {
    ScriptedJobs jobs;
    MapPackageWorker worker(jobs.function());
    // Linux keeps at most 15 characters of a thread name, exactly the length of this one. The
    // count is 0 here because no job has been submitted yet.
    EXPECT_EQ(std::ranges::count(thread_names(), "drav-map-packag"), 0);
    EXPECT_FALSE(worker.submit(1, MapPackageLocation::Staged, offer(), package(1)));
    // The job stays at its gate until open_one, which keeps its thread alive while the names are
    // read.
    jobs.wait_started(1);
    // The name is set just after the thread starts: give it a moment.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::ranges::count(thread_names(), "drav-map-packag") == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(std::ranges::count(thread_names(), "drav-map-packag"), 1);
    jobs.open_one();
    EXPECT_EQ(poll_until_done(worker).kind, PollKind::Finished);
}

TEST(MapPackageWorker, DroppingTheWorkerWaitsForTheRunningJob) {
    // Declared outside the block so that it outlives the worker, and atomic because the job's
    // thread sets it while the test's thread reads it.
    std::atomic<bool> ended{false};
    {
        MapPackageWorker worker([&](std::span<const std::uint8_t>, const MapOffer&) {
            // Long enough for the block to be left while the job still runs. A destructor that did
            // not wait would find ended still false.
            std::this_thread::sleep_for(200ms);
            ended = true;
            return MapPackageResult(
                std::unexpected(ClientMapPackageError::of(ClientMapPackageError::Kind::Archive)));
        });
        EXPECT_FALSE(worker.submit(1, MapPackageLocation::Staged, offer(), package(1)));
        // Leaves a job waiting when the worker is dropped. The check below does not tell whether
        // that one ran.
        EXPECT_FALSE(worker.submit(2, MapPackageLocation::Staged, offer(), package(2)));
    }
    EXPECT_TRUE(ended);
}

TEST(MapPackageWorker, ByDefaultAJobChecksThePackageAgainstTheOffer) {
    const std::string path =
        std::string(DRAV_BINARY_DIR) + "/content/maps/rift-crucible.plain.oxmap";
    const auto facts =
        drav_test::key_value_lines(drav_test::run_python("oxmap_offer.py", {path}).out);
    // If the script fails, this key is missing, and the test stops here with a plain failure
    // before facts.at can throw.
    ASSERT_EQ(facts.count("packageSha256"), 1u);
    const std::string bytes = drav_test::read_file(path);
    auto text = [](const std::string& s) { return *drav_protocol::ProtocolText<128>::try_new(s); };
    auto digest = [](const std::string& s) { return *drav_protocol::Sha256Digest::try_new(s); };
    const MapOffer::Fields fields{
        .gameplay = digest(facts.at("gameplaySha256")),
        .artifact = digest(facts.at("artifactSha256")),
        .package_bytes = static_cast<std::uint32_t>(bytes.size()),
        .compatibility = {.module_pack_set = digest(facts.at("modulePackSetSha256")),
                          .package_version = 1,
                          .arena_schema_version = 1,
                          .compiler_version = text(facts.at("compilerVersion")),
                          .ruleset_version = text(facts.at("rulesetVersion")),
                          .generator_version = text(facts.at("generatorVersion"))},
        .content_port = 0,
        .arena_id = text(facts.at("mapId")),
        .transfer_policy = drav_protocol::MapTransferPolicy::Disabled,
        .package_digest = digest(facts.at("packageSha256")),
    };
    // Built without a job function, so the worker's own check runs on the real package.
    MapPackageWorker worker;
    EXPECT_FALSE(worker.submit(9, MapPackageLocation::Stored, *MapOffer::try_new(fields),
                               std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    const auto outcome = poll_until_done(worker);
    ASSERT_EQ(outcome.kind, PollKind::Finished);
    // Finished only says that the job ran to its end; the scripted jobs finish with an error
    // inside. The value here is what shows that the package was accepted.
    ASSERT_TRUE(outcome.result && outcome.result->has_value());
    EXPECT_EQ((*outcome.result)->manifest.map_id, "rift-crucible");
}

}  // namespace

}  // namespace map_package_worker_test

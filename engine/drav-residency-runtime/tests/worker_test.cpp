/*
 * Drives a real WorkerPool with the in-memory fakes and checks the events, errors and memory
 * accounting of each job. Most tests build a PoolFixture, store bytes, send a job that carries its
 * own reservation and collect the events in order. A job that reads bytes normally gives Reading,
 * Preparing and then Prepared or Failed. The budget's used() is the recurring check: it must fall
 * to zero once a job has failed or its value is dropped. The remaining tests cover capacity
 * retries, elapsed times, thread names and the pool's start and shutdown.
 */
#include "worker_fakes.h"

#include "drav_core/sha256.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace worker_test {

namespace {

using namespace drav_residency_test;

// One source, loader and budget shared with one pool. The pool is the last member, so it is
// destroyed first.
struct PoolFixture {
    explicit PoolFixture(std::uint8_t workers = 1, std::uint64_t memory_limit = 1 << 20)
        : source(std::make_shared<MemorySource>()),
          loader(std::make_shared<FakeLoader>(source)),
          memory(Budget::create(memory_limit)) {
        // The result is not checked, so the fixture is only for pools that can start.
        pool = std::move(*WorkerPool::start(workers, loader, memory));
    }

    Job job(std::uint64_t id, std::shared_ptr<const ResourceSpec> spec,
            std::vector<Dependency> dependencies = {}) {
        // Reserves the input and prepared sizes together, for example 64 + 32 = 96 bytes. The
        // memory limit must cover every job alive at once, because the reservation is dereferenced
        // even when the check fails.
        auto reservation = memory->reserve(spec->input_bytes + spec->prepared_bytes);
        EXPECT_TRUE(reservation.has_value());
        // Braced initializers run from left to right, so the id is read from the spec before the
        // spec is moved away. Keep that order.
        return Job{.id = id,
                   .resource = spec->id,
                   .spec = std::move(spec),
                   .dependencies = std::move(dependencies),
                   .cancellation = std::make_shared<Cancellation>(),
                   .reservation = std::move(*reservation),
                   .queued_at = std::chrono::steady_clock::now()};
    }

    // Offers the same job again until the worker has room, which relies on a Full answer leaving
    // the job intact. Any other status ends the loop unchecked.
    void send(std::size_t worker, Job job) {
        while (pool->dispatch(worker, job) == SendStatus::Full)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    std::shared_ptr<MemorySource> source;
    std::shared_ptr<FakeLoader> loader;
    std::shared_ptr<Budget> memory;
    std::unique_ptr<WorkerPool> pool;
};

std::vector<WorkEventKind> kinds(const std::vector<WorkEvent>& events) {
    std::vector<WorkEventKind> out;
    for (const auto& e : events)
        out.push_back(e.kind);
    return out;
}

using K = WorkEventKind;

TEST(WorkerLoop, ABlobIsReadVerifiedAndHoldsExactlyItsSize) {
    PoolFixture f;
    f.source->put(3, "hello blob");
    auto spec = blob_spec(3, "hello blob", 64, 32);
    f.send(0, f.job(1, spec));
    auto events = collect(*f.pool, 3);
    ASSERT_EQ(kinds(events), (std::vector<K>{K::Reading, K::Preparing, K::Prepared}));
    for (const auto& e : events) {
        EXPECT_EQ(e.job, 1u);
        EXPECT_EQ(e.resource.get(), 3u);
    }
    const WorkEvent& done = events[2];
    EXPECT_EQ(done.bytes_read, 10u);
    ASSERT_NE(done.prepared, nullptr);
    EXPECT_EQ(done.prepared->size, 10u);
    // The job reserved 96 bytes; the finished value keeps only the 10 it really occupies.
    EXPECT_EQ(done.prepared->reservation.amount(), 10u);
    EXPECT_EQ(done.prepared->key, content_key(*spec, {}));
    const auto blob = done.prepared->value->blob();
    EXPECT_EQ(std::string(blob.begin(), blob.end()), "hello blob");
    EXPECT_EQ(f.memory->used(), 10u);
    // The events own the value, so clearing them gives back its bytes. The reference `done` points
    // into them and must not be used afterwards.
    events.clear();
    EXPECT_EQ(f.memory->used(), 0u);
}

// The worker still announces Reading when it picks the job up, but sees the cancellation before it
// asks the source, so the read count stays zero.
TEST(WorkerLoop, AJobCancelledBeforePickupFailsWithZeroTimesAndReturnsItsReservation) {
    PoolFixture f;
    f.source->put(3, "abc");
    Job job = f.job(9, blob_spec(3, "abc", 8, 8));
    job.cancellation->cancel();
    // 8 input bytes and 8 prepared bytes.
    EXPECT_EQ(f.memory->used(), 16u);
    f.send(0, std::move(job));
    auto events = collect(*f.pool, 2);
    ASSERT_EQ(kinds(events), (std::vector<K>{K::Reading, K::Failed}));
    EXPECT_EQ(events[1].error, ResourceError::Cancelled);
    EXPECT_EQ(events[1].read_ns, 0u);
    EXPECT_EQ(events[1].prepare_ns, 0u);
    EXPECT_EQ(events[1].bytes_read, 0u);
    EXPECT_EQ(f.source->reads.load(), 0);
    EXPECT_EQ(f.memory->used(), 0u);
}

// A real blob is prepared first, because the group needs a finished dependency to carry. The read
// and prepare counts stay at 1 from that blob: the group touches neither source nor loader, and
// its key comes from its dependency's key.
TEST(WorkerLoop, ADependencyGroupSendsOnlyPreparingThenAnEmptyValue) {
    PoolFixture f;
    f.source->put(1, "dep");
    f.send(0, f.job(1, blob_spec(1, "dep", 8, 8)));
    auto first = collect(*f.pool, 3);
    ASSERT_EQ(first.size(), 3u);
    auto dependency = first[2].prepared;
    ASSERT_NE(dependency, nullptr);

    auto group = std::make_shared<ResourceSpec>(ResourceSpec::dependency_group(rid(2), {rid(1)}));
    f.send(0, f.job(2, group, {Dependency{dependency, rid(1)}}));
    auto events = collect(*f.pool, 2);
    ASSERT_EQ(kinds(events), (std::vector<K>{K::Preparing, K::Prepared}));
    EXPECT_EQ(events[1].prepared->size, 0u);
    EXPECT_EQ(events[1].prepared->value->kind(), PreparedKind::Group);
    EXPECT_EQ(events[1].prepared->key, content_key(*group, std::vector{dependency->key}));
    EXPECT_EQ(events[1].bytes_read, 0u);
    EXPECT_EQ(f.source->reads.load(), 1);
    EXPECT_EQ(f.loader->prepares.load(), 1);
}

TEST(WorkerLoop, ReadAndCheckFailures) {
    struct Case {
        const char* name;
        std::string stored;
        std::string digested;
        std::uint64_t input_bytes;
        ResourceError error;
    };
    // The first case stores 10 bytes where 9 are allowed, so the read itself fails. In the second
    // only the last digit differs, so the read succeeds and the digest check fails.
    const Case cases[] = {
        {"source longer than input_bytes", "0123456789", "0123456789", 9, ResourceError::Budget},
        {"digest mismatch", "0123456789", "0123456780", 10, ResourceError::DigestMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolFixture f;
        f.source->put(4, c.stored);
        f.send(0, f.job(1, blob_spec(4, c.digested, c.input_bytes, 16)));
        auto events = collect(*f.pool, 2);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events.back().kind, K::Failed);
        EXPECT_EQ(events.back().error, c.error);
        // The bytes are checked before the loader sees them, so it must not have been called.
        EXPECT_EQ(f.loader->prepares.load(), 0);
        EXPECT_EQ(f.memory->used(), 0u);
    }
}

TEST(WorkerLoop, ValuesTooLargeAreDestroyedAndAnswerBudget) {
    struct Case {
        const char* name;
        std::uint64_t value_size;
        std::uint64_t prepared_bytes;
        bool cut_reservation;
    };
    // Each case breaks one limit alone. 65 is above the declared 64, while 60 fits the declared 64
    // but not a reservation cut down to 10.
    const Case cases[] = {
        {"above prepared_bytes", 65, 64, false},
        {"above the job's reservation", 60, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolFixture f;
        std::atomic<int> destroyed{0};
        f.source->put(5, "x");
        f.loader->script = [&](const ResourceSpec&) {
            return std::optional<std::expected<std::unique_ptr<PreparedValue>, ResourceError>>(
                std::make_unique<CountedValue>(c.value_size, destroyed));
        };
        Job job = f.job(1, blob_spec(5, "x", 1, c.prepared_bytes));
        // Cuts the reservation from 65 bytes, 1 for input and 64 for the value, to 10.
        if (c.cut_reservation) job.reservation.shrink_to(10);
        f.send(0, std::move(job));
        auto events = collect(*f.pool, 3);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[2].kind, K::Failed);
        EXPECT_EQ(events[2].error, ResourceError::Budget);
        // The rejected value must be destroyed exactly once, by the time its Failed event has
        // arrived.
        EXPECT_EQ(destroyed.load(), 1);
        EXPECT_EQ(f.memory->used(), 0u);
    }
}

TEST(WorkerLoop, AValueFinishedAfterCancellationIsDestroyed) {
    PoolFixture f;
    std::atomic<int> destroyed{0};
    f.source->put(5, "x");
    Job job = f.job(1, blob_spec(5, "x", 1, 64));
    // Keeps a share of the cancellation, since the job is moved into the pool before the script
    // needs it.
    auto flag = job.cancellation;
    f.loader->script = [&](const ResourceSpec&) {
        // Cancels from inside prepare, after the earlier checks have passed. The value of 8 bytes
        // fits its limits, so only a check made after prepare can reject it.
        flag->cancel();
        return std::optional<std::expected<std::unique_ptr<PreparedValue>, ResourceError>>(
            std::make_unique<CountedValue>(8, destroyed));
    };
    f.send(0, std::move(job));
    auto events = collect(*f.pool, 3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].error, ResourceError::Cancelled);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(f.memory->used(), 0u);
}

// Both jobs go to worker 0, so the second one can finish only if that thread outlived the
// exception. Each job sends three events, which puts the two outcomes at indexes 2 and 5.
TEST(WorkerLoop, AThrowingLoaderIsAWorkerPanicAndTheWorkerGoesOn) {
    PoolFixture f;
    f.source->put(6, "boom");
    f.source->put(7, "fine");
    f.loader->script = [](const ResourceSpec& spec)
        -> std::optional<std::expected<std::unique_ptr<PreparedValue>, ResourceError>> {
        if (spec.id.get() == 6) throw std::runtime_error("loader failure");
        return std::nullopt;
    };
    f.send(0, f.job(1, blob_spec(6, "boom", 4, 4)));
    f.send(0, f.job(2, blob_spec(7, "fine", 4, 4)));
    auto events = collect(*f.pool, 6);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[2].kind, K::Failed);
    EXPECT_EQ(events[2].error, ResourceError::WorkerPanic);
    EXPECT_EQ(events[5].kind, K::Prepared);
    EXPECT_EQ(events[5].job, 2u);
    events.clear();
    EXPECT_EQ(f.memory->used(), 0u);
}

TEST(PrepareWithCapacity, DoublesFromOneMebibyteUpToTheLimit) {
    constexpr std::uint64_t MiB = 1 << 20;
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::vector<std::uint64_t> attempts;
        bool succeeds;
    };
    // The callback succeeds from 5 MiB on, so an ample limit gives 1, 2, 4 and 8 MiB. Under 3 MiB
    // the step to 4 is cut to 3, and a failure at the limit is final. A limit below 1 MiB is tried
    // once as it is, even when it is zero.
    const Case cases[] = {
        {"5 MiB needed under 32 MiB", 32 * MiB, {1 * MiB, 2 * MiB, 4 * MiB, 8 * MiB}, true},
        {"5 MiB needed under 3 MiB", 3 * MiB, {1 * MiB, 2 * MiB, 3 * MiB}, false},
        {"limit below the start", 1000, {1000}, false},
        {"limit zero", 0, {0}, false},
        {"near the maximum", ~0ull, {1 * MiB, 2 * MiB, 4 * MiB, 8 * MiB}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cancellation cancellation;
        std::vector<std::uint64_t> seen;
        auto result = prepare_with_capacity(c.limit, cancellation, [&](std::uint64_t capacity) {
            seen.push_back(capacity);
            return capacity >= 5 * MiB ? std::expected<void, ResourceError>()
                                       : std::unexpected(ResourceError::Budget);
        });
        EXPECT_EQ(seen, c.attempts);
        EXPECT_EQ(result.has_value(), c.succeeds);
        if (!result) {
            EXPECT_EQ(result.error(), ResourceError::Budget);
        }
    }
}

// Only a Budget error leads to another attempt. The first call ends after one attempt with
// InvalidData; the second cancels during its only attempt, so the retry is stopped and the total
// is 2. The calls share one Cancellation, so the cancelling one has to come last.
TEST(PrepareWithCapacity, OtherErrorsAreFinalAndCancellationStopsBeforeAnAttempt) {
    Cancellation cancellation;
    int attempts = 0;
    auto invalid = prepare_with_capacity(1 << 30, cancellation, [&](std::uint64_t) {
        ++attempts;
        return std::expected<void, ResourceError>(std::unexpected(ResourceError::InvalidData));
    });
    EXPECT_EQ(invalid.error(), ResourceError::InvalidData);
    EXPECT_EQ(attempts, 1);
    auto cancelling = prepare_with_capacity(1 << 30, cancellation, [&](std::uint64_t) {
        ++attempts;
        cancellation.cancel();
        return std::expected<void, ResourceError>(std::unexpected(ResourceError::Budget));
    });
    EXPECT_EQ(cancelling.error(), ResourceError::Cancelled);
    EXPECT_EQ(attempts, 2);
}

// A start later than now must give zero; the unsigned result would otherwise turn a negative
// difference into a huge number.
TEST(WorkerElapsed, AnInstantInTheFutureIsZero) {
    EXPECT_EQ(worker::elapsed(std::chrono::steady_clock::now() + std::chrono::hours(1)), 0u);
    const auto base = std::chrono::steady_clock::now();
    EXPECT_EQ(worker::elapsed_between(base, base + std::chrono::nanoseconds(1234)), 1234u);
}

// Lists one name per thread of this process. A thread that ends between the directory read and the
// open adds an empty string, which matches no worker.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

// The workers named "resource-prepar" (the kernel keeps 15 bytes) in /proc/self/task.
std::ptrdiff_t named_workers() {
    const auto names = thread_names();
    // The cut drops the worker's number, so all workers share this name and can be counted
    // together.
    return std::count(names.begin(), names.end(), "resource-prepar");
}

TEST(WorkerPool, TwoWorkersRunUnderTheirKernelNames) {
    PoolFixture f(2);
    // Counted without waiting, so the names must already be set when start returns.
    EXPECT_EQ(named_workers(), 2);
    f.pool.reset();
    // The join returns once a worker's thread has cleared its id, and the kernel lists the exiting
    // thread in /proc for a moment longer (under load, for some milliseconds).
    std::ptrdiff_t left = named_workers();
    // Waits at most 200 x 10 ms, about two seconds, before the check fails.
    for (int wait = 0; left != 0 && wait < 200; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = named_workers();
    }
    EXPECT_EQ(left, 0);
}

TEST(WorkerPool, AThreadThatCannotStartIsWorkerStopped) {
    auto source = std::make_shared<MemorySource>();
    std::vector<std::string> asked;
    auto starter = [&](std::string_view name, std::function<void()> body) {
        asked.emplace_back(name);
        // The second start is refused while the first thread is already running. The pool cannot
        // simply drop that thread, since destroying a joinable std::thread ends the process.
        if (asked.size() == 2) return std::optional<std::thread>();
        return std::optional<std::thread>(std::thread(std::move(body)));
    };
    auto pool =
        WorkerPool::start(2, std::make_shared<FakeLoader>(source), Budget::create(10), starter);
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error(), ResourceError::WorkerStopped);
    EXPECT_EQ(asked, (std::vector<std::string>{"resource-prepare-0", "resource-prepare-1"}));
}

// Nobody drains the events: the workers fill the event channel (3 x 2 events), then block on
// it with a job in hand and another queued. Dropping the pool must still return, and every
// reserved byte must come back.
TEST(WorkerPool, DroppingThePoolWhileWorkersBlockOnAFullEventChannelReturns) {
    // The large limit keeps memory from running out, so only full queues can stop the jobs.
    PoolFixture f(2, 1 << 30);
    std::uint32_t next = 1;
    int full_rounds = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (full_rounds < 200 && std::chrono::steady_clock::now() < give_up) {
        bool any_sent = false;
        for (std::size_t w = 0; w < 2; ++w) {
            f.source->put(next, "data");
            // A job that is not accepted dies at the end of this pass and returns its bytes. The
            // number moves on only after a job was sent, so the next try uses the same id.
            Job job = f.job(next, blob_spec(next, "data", 4, 4));
            if (f.pool->dispatch(w, job) == SendStatus::Sent) {
                any_sent = true;
                ++next;
            }
        }
        // Any accepted job resets the count. 200 idle rounds in a row, at least 1 ms each, are
        // taken as proof that both workers are stuck.
        full_rounds = any_sent ? 0 : full_rounds + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(full_rounds, 200) << "the workers never stopped taking jobs";
    // Each worker holds a job, blocked on a send, and has one more queued.
    EXPECT_GE(next, 5u);
    EXPECT_GT(f.memory->used(), 0u);
    // Must wake the blocked sends and join the workers. Jobs in hand, queued jobs and events
    // nobody took all have to give back their reservations.
    f.pool.reset();
    EXPECT_EQ(f.memory->used(), 0u);
}

}  // namespace

}  // namespace worker_test

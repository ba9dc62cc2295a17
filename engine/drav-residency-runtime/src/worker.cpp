/*
 * Runs jobs on a pool of threads, each with its own job channel and all sharing one event channel
 * back to the pool's owner. A job is read, checked against its digest, prepared and reported as
 * Prepared or Failed, with cancellation tested between steps. dispatch() records what a worker is
 * doing and finish() clears the record. The job's memory reservation travels with it and ends up
 * inside the prepared value, or is released on failure.
 */
#include "drav_residency/worker.h"

#include "drav_core/named_thread.h"
#include "drav_core/sha256.h"

#include <algorithm>
#include <limits>
#include <string>

namespace drav_residency {

namespace worker {

std::uint64_t elapsed_between(Instant from, Instant to) noexcept {
    // Without this test a negative duration would turn into a huge unsigned number.
    if (to <= from) return 0;
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return static_cast<std::uint64_t>(nanoseconds);
}

std::uint64_t elapsed(Instant instant) noexcept {
    return elapsed_between(instant, std::chrono::steady_clock::now());
}

}  // namespace worker

// Calls `attempt` with growing capacity until it succeeds, fails with something other than Budget,
// or has been tried at the full limit. The attempt may run several times, so it must start afresh
// on each call. Cancellation is checked before every try.
std::expected<void, ResourceError> prepare_with_capacity(
    std::uint64_t limit, const Cancellation& cancellation,
    const std::function<std::expected<void, ResourceError>(std::uint64_t capacity)>& attempt) {
    std::uint64_t capacity = std::min(limit, kInitialPreparationCapacity);
    for (;;) {
        if (auto cancelled = cancellation.check(); !cancelled) return cancelled;
        auto result = attempt(capacity);
        if (result || result.error() != ResourceError::Budget || capacity >= limit) return result;
        // Comparing with half the limit keeps the doubling from overflowing or overshooting: from
        // 4 with a limit of 10 the capacities are 4, 8, 10.
        capacity = capacity > limit / 2 ? limit : capacity * 2;
    }
}

namespace {

// Owned by run_worker() and filled in by reference, so the figures gathered so far are still
// reported when the job fails or throws.
struct JobTimes {
    std::uint64_t read_ns = 0;
    std::uint64_t prepare_ns = 0;
    std::uint64_t bytes_read = 0;
};

bool is_group(const ResourceSpec& spec) noexcept {
    return spec.storage == kStorageDependencyGroup;
}

WorkEvent event(WorkEventKind kind, const Job& job) {
    return WorkEvent{.kind = kind, .job = job.id, .resource = job.resource};
}

// Steps 2 to 10 of one job; the Reading event has been sent. On success the job's reservation
// has moved into the Prepared value.
std::expected<std::shared_ptr<const Prepared>, ResourceError> run_job(
    Job& job, ResourceLoader& loader, ChannelSender<WorkEvent>& events, JobTimes& times) {
    const ResourceSpec& spec = *job.spec;
    const Cancellation& cancellation = *job.cancellation;
    if (auto cancelled = cancellation.check(); !cancelled)
        return std::unexpected(cancelled.error());

    const bool group = is_group(spec);
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(group ? 0 : spec.input_bytes);
    if (!group) {
        const Instant read_start = std::chrono::steady_clock::now();
        if (auto cancelled = cancellation.check(); !cancelled)
            return std::unexpected(cancelled.error());
        auto source = loader.source();
        std::expected<void, ResourceError> read =
            source ? (*source)->read(spec, buffer, cancellation) : std::unexpected(source.error());
        // Recorded before the result is tested, so a failed read still reports its time and bytes.
        times.read_ns = worker::elapsed(read_start);
        times.bytes_read = buffer.size();
        if (!read) return std::unexpected(read.error());
    }

    if (auto cancelled = cancellation.check(); !cancelled)
        return std::unexpected(cancelled.error());
    // Checked before prepare() so that the loader does not parse bytes that differ from the spec.
    // A group hashes its empty buffer here.
    if (drav_core::sha256::digest(buffer.span()) != spec.digest)
        return std::unexpected(ResourceError::DigestMismatch);

    WorkEvent preparing = event(WorkEventKind::Preparing, job);
    preparing.read_ns = times.read_ns;
    // A group sends no Reading event, so its queue wait is reported with this one instead.
    if (group) preparing.queue_wait_ns = worker::elapsed(job.queued_at);
    const Instant prepare_start = std::chrono::steady_clock::now();
    if (!events.send(std::move(preparing))) return std::unexpected(ResourceError::WorkerStopped);

    std::unique_ptr<PreparedValue> value;
    if (group) {
        value = std::make_unique<GroupValue>();
    } else {
        if (auto cancelled = cancellation.check(); !cancelled)
            return std::unexpected(cancelled.error());
        auto prepared = loader.prepare(spec, buffer.span(), job.dependencies, cancellation);
        times.prepare_ns = worker::elapsed(prepare_start);
        if (!prepared) return std::unexpected(prepared.error());
        value = std::move(*prepared);
    }

    // Catches a cancel that arrived during preparation, which would otherwise be reported as
    // success.
    if (cancellation.is_cancelled()) return std::unexpected(ResourceError::Cancelled);
    const std::uint64_t size = value->size();
    if (size > spec.prepared_bytes) return std::unexpected(ResourceError::Budget);

    // Keys are collected in the order of the job's dependencies, since content_key() gives another
    // result for another order.
    std::vector<ResourceKey> dependency_keys;
    dependency_keys.reserve(job.dependencies.size());
    for (const Dependency& dependency : job.dependencies)
        dependency_keys.push_back(dependency.prepared->key);
    const ResourceKey key = content_key(spec, dependency_keys);

    // The input buffer is freed before the reservation shrinks, so its memory stays accounted for
    // while it exists. The prepared value must not point into it.
    buffer = {};
    if (job.reservation.amount() < size) return std::unexpected(ResourceError::Budget);
    // Gives back what the finished value doesn't need: a reservation of 100 bytes for a value of
    // 30 drops to 30. The rest moves into Prepared and stays charged for as long as that lives.
    job.reservation.shrink_to(size);
    auto prepared = std::make_shared<Prepared>();
    prepared->reservation = std::move(job.reservation);
    prepared->value = std::move(value);
    prepared->size = size;
    prepared->key = key;
    return prepared;
}

}  // namespace

void run_worker(ChannelReceiver<Job> jobs, ChannelSender<WorkEvent> events,
                std::shared_ptr<ResourceLoader> loader) {
    // The loop ends when the job channel yields nothing more, or when an event can't be sent
    // because the receiving side has closed.
    while (std::optional<Job> received = jobs.recv()) {
        Job job = std::move(*received);
        if (!is_group(*job.spec)) {
            WorkEvent reading = event(WorkEventKind::Reading, job);
            reading.queue_wait_ns = worker::elapsed(job.queued_at);
            if (!events.send(std::move(reading))) return;
        }
        JobTimes times;
        std::expected<std::shared_ptr<const Prepared>, ResourceError> result =
            std::unexpected(ResourceError::WorkerPanic);
        try {
            result = run_job(job, *loader, events, times);
        } catch (...) {
            // A loader that fails abnormally loses only this job; its value is already gone.
            result = std::unexpected(ResourceError::WorkerPanic);
        }
        WorkEvent done = event(result ? WorkEventKind::Prepared : WorkEventKind::Failed, job);
        done.read_ns = times.read_ns;
        done.prepare_ns = times.prepare_ns;
        done.bytes_read = times.bytes_read;
        if (result) {
            done.prepared = std::move(*result);
        } else {
            done.error = result.error();
            job.reservation.reset();
        }
        // The job's shared values go before the event, so that a broker seeing the event also
        // sees the dependencies' and the reservation's counts released.
        job = Job{.resource = job.resource};
        if (!events.send(std::move(done))) return;
    }
}

ThreadStarter default_thread_starter() {
    return [](std::string_view name, std::function<void()> body) {
        return drav_core::start_named_thread(name, std::move(body));
    };
}

std::string worker_thread_name(std::size_t index) {
    return "resource-prepare-" + std::to_string(index);
}

std::expected<std::unique_ptr<WorkerPool>, ResourceError> WorkerPool::start(
    std::uint8_t workers, std::shared_ptr<ResourceLoader> loader, std::shared_ptr<Budget> memory,
    const ThreadStarter& starter) {
    std::unique_ptr<WorkerPool> pool(new WorkerPool());
    pool->memory_ = std::move(memory);
    // A job sends at most three events (Reading, Preparing and the final one), so there is room
    // for one full job from each worker.
    auto [event_sender, event_receiver] = make_channel<WorkEvent>(3u * workers);
    pool->events_ = std::move(event_receiver);
    pool->workers_.reserve(workers);
    for (std::size_t index = 0; index < workers; ++index) {
        auto [job_sender, job_receiver] = make_channel<Job>(1);
        // std::function needs a copyable callable, so the receiver is held through a shared
        // pointer. The body moves its captures out and can run just once.
        auto body = [jobs = std::make_shared<ChannelReceiver<Job>>(std::move(job_receiver)),
                     events = event_sender, loader]() mutable {
            run_worker(std::move(*jobs), std::move(events), std::move(loader));
        };
        std::optional<std::thread> thread = starter(worker_thread_name(index), std::move(body));
        if (!thread) return std::unexpected(ResourceError::WorkerStopped);  // pool drop joins
        pool->workers_.push_back(
            Worker{.jobs = std::move(job_sender), .thread = std::move(*thread)});
    }
    return pool;
}

// The id, resource and cancellation are copied out first because a sent job now belongs to the
// worker. If the send fails, the worker's record is left alone. The index is not checked.
SendStatus WorkerPool::dispatch(std::size_t index, Job& job) {
    Worker& worker = workers_[index];
    const std::uint64_t id = job.id;
    const std::uint32_t resource = job.resource.get();
    std::shared_ptr<Cancellation> cancellation = job.cancellation;
    const SendStatus status = worker.jobs.try_send(job);
    if (status == SendStatus::Sent) {
        worker.job = id;
        worker.resource = resource;
        worker.cancellation = std::move(cancellation);
    }
    return status;
}

// Job and resource must both match, so a report that fits no busy worker changes nothing. Resource
// 0 means idle.
void WorkerPool::finish(std::uint64_t job, std::uint32_t resource) noexcept {
    for (Worker& worker : workers_) {
        if (worker.resource != 0 && worker.job == job && worker.resource == resource) {
            worker.resource = 0;
            worker.cancellation.reset();
            return;
        }
    }
}

WorkerPool::~WorkerPool() {
    shut_down();
}

// The order matters. Cancelling first lets running jobs stop early, closing the job channels ends
// the receive loops, and closing the event channel frees a worker stuck sending to a full one.
// Joining before that could wait forever. A second call finds no joinable threads.
void WorkerPool::shut_down() noexcept {
    for (Worker& worker : workers_)
        if (worker.cancellation) worker.cancellation->cancel();
    for (Worker& worker : workers_)
        worker.jobs.close();
    events_.close();
    for (Worker& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
}

}  // namespace drav_residency

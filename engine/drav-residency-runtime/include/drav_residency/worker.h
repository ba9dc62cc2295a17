#pragma once
// The preparation workers: one or two threads, "resource-prepare-0" and "-1", each fed one job at
// a time through its own job channel (capacity 1) and reporting through the pool's event channel
// (capacity 3 x workers). A worker reads the source, checks its digest, prepares the value through
// the loader and hands back a `Prepared` holding exactly its size in the memory budget.

#include "drav_core/bounded_vec.h"
#include "drav_residency/budget.h"
#include "drav_residency/cancellation.h"
#include "drav_residency/channel.h"
#include "drav_residency/prepared.h"
#include "drav_residency/resource.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace drav_residency {

using Instant = std::chrono::steady_clock::time_point;

namespace worker {
// Nanoseconds from `instant` to now, saturating; 0 for an instant in the future.
std::uint64_t elapsed(Instant instant) noexcept;
std::uint64_t elapsed_between(Instant from, Instant to) noexcept;
}  // namespace worker

struct Job {
    std::uint64_t id = 0;
    ResourceId resource;
    std::shared_ptr<const ResourceSpec> spec{};
    std::vector<Dependency> dependencies{};  // in the resource's own dependency order
    std::shared_ptr<Cancellation> cancellation{};
    Reservation reservation{};  // input_bytes + prepared_bytes, made at dispatch
    Instant queued_at{};
};

enum class WorkEventKind : std::uint8_t { Reading, Preparing, Prepared, Failed };

struct WorkEvent {
    WorkEventKind kind = WorkEventKind::Reading;
    std::uint64_t job = 0;
    ResourceId resource;
    ResourceError error = ResourceError::Busy;   // Failed only
    std::shared_ptr<const Prepared> prepared{};  // Prepared only
    std::uint64_t queue_wait_ns = 0;
    std::uint64_t read_ns = 0;
    std::uint64_t prepare_ns = 0;
    std::uint64_t bytes_read = 0;
};

// What the worker reads a resource's bytes from: the session's granted source.
class ModelInputSource {
  public:
    virtual ~ModelInputSource() = default;
    // Fills `buffer` (capacity input_bytes) with the resource's source bytes.
    virtual std::expected<void, ResourceError> read(const ResourceSpec& spec,
                                                    drav_core::BoundedVec<std::uint8_t>& buffer,
                                                    const Cancellation& cancellation) = 0;
};

// Prepares values; shared by every worker, so both operations may run on two threads at once.
class ResourceLoader {
  public:
    virtual ~ResourceLoader() = default;
    // The current source; a running job keeps reading the one it took.
    virtual std::expected<std::shared_ptr<ModelInputSource>, ResourceError> source() = 0;
    virtual std::expected<std::unique_ptr<PreparedValue>, ResourceError> prepare(
        const ResourceSpec& spec, std::span<const std::uint8_t> bytes,
        std::span<const Dependency> dependencies, const Cancellation& cancellation) = 0;
};

// Working capacity of a host preparation before any doubling.
inline constexpr std::uint64_t kInitialPreparationCapacity = 1'048'576;

// Runs `attempt` with a working capacity of min(limit, 1 MiB), doubled (capped at `limit`) after
// each Budget answer below the limit; Cancelled when the flag is set before an attempt.
std::expected<void, ResourceError> prepare_with_capacity(
    std::uint64_t limit, const Cancellation& cancellation,
    const std::function<std::expected<void, ResourceError>(std::uint64_t capacity)>& attempt);

// Runs one worker until its job channel closes or an event cannot be sent.
void run_worker(ChannelReceiver<Job> jobs, ChannelSender<WorkEvent> events,
                std::shared_ptr<ResourceLoader> loader);

// Starts a thread; nothing when the system refuses it. Injectable for tests.
using ThreadStarter =
    std::function<std::optional<std::thread>(std::string_view name, std::function<void()> body)>;
ThreadStarter default_thread_starter();

// "resource-prepare-" and the index.
std::string worker_thread_name(std::size_t index);

class WorkerPool {
  public:
    struct Worker {
        ChannelSender<Job> jobs;
        std::uint64_t job = 0;
        std::uint32_t resource = 0;  // 0 while idle
        std::shared_ptr<Cancellation> cancellation{};
        std::thread thread{};
    };

    // WorkerStopped when a thread cannot be started (the ones started are shut down).
    static std::expected<std::unique_ptr<WorkerPool>, ResourceError> start(
        std::uint8_t workers, std::shared_ptr<ResourceLoader> loader,
        std::shared_ptr<Budget> memory, const ThreadStarter& starter = default_thread_starter());

    // Cancels every job, closes the job channels, disconnects the event receiver so that a
    // worker blocked on a full event channel wakes, and only then joins.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t size() const noexcept { return workers_.size(); }
    const Worker& worker(std::size_t index) const noexcept { return workers_[index]; }
    const std::shared_ptr<Budget>& memory() const noexcept { return memory_; }

    // Hands `job` to the worker without waiting; on success the worker records it.
    SendStatus dispatch(std::size_t index, Job& job);
    // The worker whose job and resource match becomes idle.
    void finish(std::uint64_t job, std::uint32_t resource) noexcept;
    ReceiveStatus try_recv(std::optional<WorkEvent>& event) { return events_.try_recv(event); }

  private:
    WorkerPool() = default;
    void shut_down() noexcept;

    std::vector<Worker> workers_;
    ChannelReceiver<WorkEvent> events_;
    std::shared_ptr<Budget> memory_;
};

}  // namespace drav_residency

/*
 * Runs map package jobs on a background thread, one at a time, with room for one more job to wait.
 * A submitted job starts at once if none is active; otherwise it takes the waiting place. Polling
 * does not block: once the job has finished, it joins the thread, takes the result, frees the
 * active slot and only then starts the waiting job. The thread and the worker share a JobState,
 * and its `finished` flag decides which side may touch the result.
 */
#include "drav_client/map_package_worker.h"

#include "drav_core/named_thread.h"

#include <atomic>

namespace drav_client::map_package_worker {

struct detail::JobState {
    std::optional<MapPackageJob> job;          // taken by the thread as it begins
    std::unique_ptr<MapPackageResult> result;  // written by the thread before `finished`
    std::atomic<bool> finished{false};
};

namespace {

void run_job(detail::JobState& state, const MapPackageJobFunction& function) noexcept {
    try {
        MapPackageJob job = std::move(*state.job);
        state.job.reset();
        auto result = std::make_unique<MapPackageResult>(function(job.package, job.offer));
        state.result = std::move(result);
        // `job` and its bytes go here, on this thread.
    } catch (...) {
        // No result: the poll reports the job Failed.
    }
    // The last act: after it the main thread may join and take the result.
    state.finished.store(true, std::memory_order_release);
}

}  // namespace

MapPackageWorker::MapPackageWorker() : MapPackageWorker(&prepare_addressed_map_package) {}

MapPackageWorker::MapPackageWorker(MapPackageJobFunction job) : job_(std::move(job)) {}

// A running job cannot be interrupted, so destruction blocks until its function returns; the
// waiting job is dropped first and never starts.
MapPackageWorker::~MapPackageWorker() {
    cancel_pending();
    if (active_ && active_->thread.joinable()) active_->thread.join();
}

// Returns true only when the thread could not be started. A queued job returns false, and it
// replaces a job that was already waiting, for which no poll will then report an outcome.
bool MapPackageWorker::submit(std::uint64_t generation, MapPackageLocation location,
                              const drav_protocol::MapOffer& offer,
                              std::vector<std::uint8_t> package) {
    MapPackageJob job{std::move(package), offer, generation, location};
    if (!active_) return start(std::move(job));
    pending_ = std::move(job);
    return false;
}

MapPackageWorkerPoll MapPackageWorker::poll() {
    // This acquire load pairs with the release store in run_job: once it reads true, the result
    // pointer written before it is visible here.
    if (!active_ || !active_->state->finished.load(std::memory_order_acquire)) return {};
    ActiveMapPackageJob done = std::move(*active_);
    active_.reset();
    done.thread.join();  // already finished: does not wait

    MapPackageWorkerPoll outcome;
    outcome.generation = done.generation;
    outcome.location = done.location;
    if (done.state->result) {
        outcome.kind = MapPackageWorkerPoll::Kind::Finished;
        outcome.result = std::move(done.state->result);
    } else {
        outcome.kind = MapPackageWorkerPoll::Kind::Failed;
    }

    if (pending_) {
        MapPackageJob next = std::move(*pending_);
        pending_.reset();
        const std::uint64_t next_generation = next.generation;
        if (start(std::move(next))) {
            MapPackageWorkerPoll failed;
            failed.kind = MapPackageWorkerPoll::Kind::Failed;
            failed.generation = next_generation;
            return failed;
        }
    }
    return outcome;
}

void MapPackageWorker::cancel_pending() noexcept {
    pending_.reset();
}

bool MapPackageWorker::start(MapPackageJob job) {
    auto state = std::make_shared<detail::JobState>();
    // Both are copied out before `job` is moved into the state, because the active record still
    // needs them to label the outcome.
    const std::uint64_t generation = job.generation;
    const MapPackageLocation location = job.location;
    state->job = std::move(job);
    auto thread = drav_core::start_named_thread(
        kMapPackageThreadName, [state, function = job_] { run_job(*state, function); });
    if (!thread) return true;  // `state` drops the job and its bytes
    if (active_ && active_->thread.joinable()) active_->thread.detach();
    active_ = ActiveMapPackageJob{std::move(*thread), generation, location, std::move(state)};
    return false;
}

}  // namespace drav_client::map_package_worker

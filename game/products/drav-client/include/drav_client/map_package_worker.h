#pragma once
// Validates a downloaded map package on a thread of its own while the main thread renders. At
// most one job runs and at most one waits; a newer request replaces the waiting one, and a
// generation chosen by the submitter tells the results apart. One thread per job, named
// "drav-map-package"; nothing here takes a lock: a result crosses back only once its thread has
// said it is done, and only the worker's destruction waits for a thread.

#include "drav_client/map_acquisition.h"
#include "drav_client/map_package.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace drav_client::map_package_worker {

inline constexpr std::string_view kMapPackageThreadName = "drav-map-package";

using MapPackageResult = std::expected<arena_data::PreparedOxMap, ClientMapPackageError>;
// What a job runs; prepare_addressed_map_package unless a test puts in another.
using MapPackageJobFunction =
    std::function<MapPackageResult(std::span<const std::uint8_t>, const drav_protocol::MapOffer&)>;

struct MapPackageJob {
    std::vector<std::uint8_t> package;  // moved in, never copied; freed on the job's thread
    drav_protocol::MapOffer offer;
    std::uint64_t generation = 0;
    MapPackageLocation location = MapPackageLocation::Staged;
};

namespace detail {
// Shared by the worker and the job's thread, so that a detached thread never outlives it.
struct JobState;
}  // namespace detail

struct ActiveMapPackageJob {
    std::thread thread;
    std::uint64_t generation = 0;
    MapPackageLocation location = MapPackageLocation::Staged;
    std::shared_ptr<detail::JobState> state;
};

struct MapPackageWorkerPoll {
    enum class Kind : std::uint8_t {
        Pending,   // nothing finished
        Finished,  // a job ended with a result
        Failed,    // a job ended without one, or the waiting job's thread did not start
    };
    Kind kind = Kind::Pending;
    std::uint64_t generation = 0;
    // Finished: always; Failed: when the job's thread ran and ended abnormally.
    std::optional<MapPackageLocation> location;
    std::unique_ptr<MapPackageResult> result;  // Finished only
};

class MapPackageWorker {
  public:
    MapPackageWorker();
    explicit MapPackageWorker(MapPackageJobFunction job);
    MapPackageWorker(const MapPackageWorker&) = delete;
    MapPackageWorker& operator=(const MapPackageWorker&) = delete;
    MapPackageWorker(MapPackageWorker&&) noexcept = default;
    MapPackageWorker& operator=(MapPackageWorker&&) = delete;
    // Drops the waiting job, then waits for the running one and drops its result.
    ~MapPackageWorker();

    // Starts the job when none runs, else makes it the waiting one (dropping an earlier waiting
    // job with its bytes). True when the job failed to start.
    bool submit(std::uint64_t generation, MapPackageLocation location,
                const drav_protocol::MapOffer& offer, std::vector<std::uint8_t> package);
    // Never blocks: joins only a thread that has finished, then starts the waiting job.
    MapPackageWorkerPoll poll();
    void cancel_pending() noexcept;
    // Runs `job` on a new thread as the active job; a job active before is detached. True when
    // the thread could not be created (the job and its bytes are then dropped).
    bool start(MapPackageJob job);

    bool has_active_job() const noexcept { return active_.has_value(); }
    bool has_pending_job() const noexcept { return pending_.has_value(); }

  private:
    std::optional<MapPackageJob> pending_;
    std::optional<ActiveMapPackageJob> active_;
    MapPackageJobFunction job_;
};

}  // namespace drav_client::map_package_worker

namespace drav_client {
using map_package_worker::ActiveMapPackageJob;
using map_package_worker::MapPackageJob;
using map_package_worker::MapPackageResult;
using map_package_worker::MapPackageWorker;
using map_package_worker::MapPackageWorkerPoll;
}  // namespace drav_client

#pragma once
// The model-residency bootstrap: the one-resource start manifest (the built-in cube), and the
// worker that reads and decodes the runtime model catalogue off the main thread and prepares the
// full manifest and the model entries for installation.

// Heavy includes: the prepared result holds the catalogue, scene, audio and manifests by value

#include "drav_game_presentation/celestial_body.h"
#include "drav_game_product/model_residency/audio.h"
#include "drav_game_product/model_residency/model.h"
#include "drav_game_product/model_residency/progressive.h"
#include "drav_host_api/resource_grants.h"
#include "drav_model_catalogue/runtime.h"
#include "drav_residency/manifest.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drav_game_product::model_residency::bootstrap {

// The single failure code of the bootstrap and of the publication it feeds.
inline constexpr std::uint32_t kFailure = 90;
inline constexpr std::size_t kCatalogueReadBytes = 1'048'576;
inline constexpr std::uint32_t kCatalogueResourceKind = 17;
inline constexpr std::string_view kThreadName = "drav-game-model-catalogue";

using ModelMap = std::map<std::string, Model, std::less<>>;

// The cube at id 0xFFFFFFFF with the game's model limits.
drav_residency::ResourceSpec initial_spec();

// DRAV_RENDER_LOD: off for exactly "0" or "off"; on otherwise, also when unset.
bool progressive_lod_from_environment();

// One entry per resource keyed by its locator; of equal keys the later resource's stays.
ModelMap model_entries(std::span<const drav_residency::ResourceSpec> specs);

struct Prepared {
    drav_model_catalogue::RuntimeModelCatalogue catalogue;
    ProgressiveScene progressive;
    AudioDemand audio;
    drav_residency::ResourceManifest catalogue_manifest;
    drav_residency::ResourceManifest extended_manifest;
    drav_game_presentation::CelestialBodyCache celestial;
    ModelMap models;
};

// What the worker owns besides the reader and the cancel flag.
struct WorkerValues {
    std::size_t capacity = kSceneMeshCapacity;
    std::uint8_t quality = 255;  // the graphics tier; 255 without graphics settings
    bool progressive = true;
    bool audio_disabled = false;
    std::string_view audio_catalogue = model_residency::audio_catalogue();
};

// The worker body after the read: decode, resources, celestial bodies, entries, sounds,
// manifests, progressive scene. Checks `cancel` before each step. The decode failure writes its
// line to `errors`.
std::expected<Prepared, std::uint32_t> prepare(std::string_view catalogue_bytes,
                                               const WorkerValues& values,
                                               const std::atomic<bool>& cancel,
                                               const ErrorLines& errors);

// The whole worker body: reads the catalogue through the reader, then prepares it.
std::expected<Prepared, std::uint32_t> run(const drav_host_api::WorkerResourceReader& reader,
                                           const WorkerValues& values,
                                           const std::atomic<bool>& cancel,
                                           const ErrorLines& errors);

// The running worker: dropping it sets the cancel flag and joins the thread.
class Worker {
  public:
    static std::optional<Worker> start(
        std::shared_ptr<const drav_host_api::WorkerResourceReader> reader, WorkerValues values,
        ErrorLines errors);
    Worker(Worker&&) noexcept;
    Worker& operator=(Worker&&) = delete;
    Worker(const Worker&) = delete;
    ~Worker();

    bool finished() const noexcept;
    // Raises the cancel flag the worker checks between its steps; nothing waits.
    void cancel() noexcept;
    // Joins the finished thread and takes its result; the worker is spent afterwards.
    std::expected<Prepared, std::uint32_t> join();

  private:
    struct Shared;
    Worker(std::shared_ptr<Shared> shared, std::thread thread);
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace drav_game_product::model_residency::bootstrap

/*
 * Prepares on a worker thread what the model residency takes from the runtime catalogue: the
 * decoded families, two manifests, the audio demand and the model table. Worker::start launches
 * run, which reads the catalogue bytes and passes them to prepare; the result returns through the
 * shared record and is collected by join. A failed step and a cancellation both end in kFailure.
 * The cancel flag is tested between steps, so a cancellation takes effect only when the current
 * step ends.
 */
#include "drav_game_product/model_residency/bootstrap.h"

#include "drav_core/bounded_vec.h"
#include "drav_core/named_thread.h"
#include "drav_game_settings/settings.h"
#include "drav_model_catalogue/primitives.h"

#include <algorithm>
#include <cassert>

namespace drav_game_product::model_residency::bootstrap {

namespace catalogue = drav_model_catalogue;
using drav_residency::ResourceManifest;
using drav_residency::ResourceSpec;

// The spec of the cube under its reserved id. prepare adds this same spec to the catalogue's
// manifest to form the extended one.
drav_residency::ResourceSpec initial_spec() {
    const auto spec = catalogue::residency_spec(
        catalogue::PrimitiveModel::Cube,
        drav_residency::ResourceId::try_new(catalogue::kBootstrapCubeId).value(),
        drav_residency::kSourceKindModel, drav_residency::kFormatDefault,
        catalogue::kGlbPreparedBytes, catalogue::kModelDeviceBytes);
    assert(spec && "fixed bootstrap declaration");
    return *spec;
}

bool progressive_lod_from_environment() {
    return drav_game_settings::switch_on(drav_game_settings::Setting::render_lod);
}

// Builds the table of models by path, all without request or lease at first. The path is copied
// into the key, so the table does not depend on the specs staying alive.
ModelMap model_entries(std::span<const ResourceSpec> specs) {
    ModelMap models;
    for (const ResourceSpec& spec : specs) {
        assert(spec.source && "sourced resource");
        // Generated celestial bodies only refine the sky: their absence is borne quietly.
        const std::string_view path = spec.source->locator();
        const bool quiet = spec.storage == drav_residency::kStorageCompiledModel &&
                           drav_game_presentation::celestial_body::asset_identity(path).has_value();
        // A later resource of the same path replaces an earlier one.
        models.insert_or_assign(std::string(path), Model{{}, {}, {}, spec.id, {}, false, quiet});
    }
    return models;
}

// The order of steps carries meaning, because specs is shared and grows on the way. The model
// table is taken before the sounds are declared and so holds none of them; the manifest is built
// afterwards and holds both.
std::expected<Prepared, std::uint32_t> prepare(std::string_view catalogue_bytes,
                                               const WorkerValues& values,
                                               const std::atomic<bool>& cancel,
                                               const ErrorLines& errors) {
    const auto cancelled = [&] { return cancel.load(std::memory_order_acquire); };
    const auto fail = std::unexpected(kFailure);
    if (cancelled()) return fail;
    auto decoded = catalogue::RuntimeModelCatalogue::decode(catalogue_bytes);
    if (!decoded) {
        errors("[model-catalogue-error] stage=decode error=" +
               catalogue::debug_string(decoded.error()));
        return fail;
    }
    if (cancelled()) return fail;
    auto specs =
        decoded->residency_specs(drav_residency::kSourceKindModel, drav_residency::kFormatDefault,
                                 catalogue::kGlbPreparedBytes, catalogue::kModelDeviceBytes);
    if (!specs) return fail;
    if (cancelled()) return fail;
    auto celestial = drav_game_presentation::CelestialBodyCache::create(*specs, values.quality);
    if (cancelled()) return fail;
    ModelMap models = model_entries(*specs);
    if (cancelled()) return fail;
    // Appends the sound specs to specs, with ids following those already there.
    auto audio = AudioDemand::declare(*specs, values.audio_catalogue, values.audio_disabled);
    if (!audio) return fail;
    if (cancelled()) return fail;
    auto manifest = ResourceManifest::try_new(*specs);
    if (!manifest) return fail;
    if (cancelled()) return fail;
    auto progressive =
        ProgressiveScene::create(decoded->families, *manifest, values.capacity, values.progressive);
    if (!progressive) return fail;
    if (cancelled()) return fail;
    // Every tier but the finest (and the motion carriers) may be missing without harm.
    for (const catalogue::RuntimeLodFamily& family : decoded->families) {
        const auto paths = family.paths();
        for (std::size_t tier = 1; tier < 3; ++tier) {
            if (auto at = models.find(paths[tier]); at != models.end()) at->second.quiet = true;
        }
        if (const auto carriers = family.motion_paths()) {
            for (std::string_view path : *carriers) {
                if (auto at = models.find(path); at != models.end()) at->second.quiet = true;
            }
        }
    }
    if (cancelled()) return fail;
    const ResourceSpec cube = initial_spec();
    // The cube's id must be free in the catalogue, since the extended manifest is the catalogue's
    // manifest plus exactly this one resource.
    if (manifest->resource(cube.id) != nullptr) return fail;
    auto extended = ResourceManifest::try_extend(*manifest, {cube});
    if (!extended) return fail;
    return Prepared{std::move(*decoded),  std::move(*progressive), std::move(*audio),
                    std::move(*manifest), std::move(*extended),    std::move(celestial),
                    std::move(models)};
}

namespace {
// The reader takes a plain function and an untyped context, so the flag travels as a void pointer
// and gets its type back here.
bool cancel_query(void* context) noexcept {
    return static_cast<const std::atomic<bool>*>(context)->load(std::memory_order_acquire);
}
}  // namespace

std::expected<Prepared, std::uint32_t> run(const drav_host_api::WorkerResourceReader& reader,
                                           const WorkerValues& values,
                                           const std::atomic<bool>& cancel,
                                           const ErrorLines& errors) {
    if (cancel.load(std::memory_order_acquire)) return std::unexpected(kFailure);
    // The capacity sets the upper bound on the size of the catalogue that can be read.
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kCatalogueReadBytes);
    if (cancel.load(std::memory_order_acquire)) return std::unexpected(kFailure);
    // The const_cast only fits the flag to the untyped context; cancel_query restores the const
    // and does nothing but load it.
    const drav_host_api::CancelTest test{&cancel_query, const_cast<std::atomic<bool>*>(&cancel)};
    const auto outcome = reader.read(buffer, test);
    // A read that succeeds but reports any outcome other than Read is a failure too.
    if (!outcome || *outcome != drav_host_api::GrantRead::Read) return std::unexpected(kFailure);
    return prepare(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
                   values, cancel, errors);
}

// Owned jointly by the thread's closure and the Worker. result is not atomic: the thread writes it
// before it sets finished, and the Worker reads it only after joining.
struct Worker::Shared {
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::optional<std::expected<Prepared, std::uint32_t>> result;
};

Worker::Worker(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

// The moved-from thread is no longer joinable, so the other Worker's destructor returns before it
// would touch its now empty shared pointer.
Worker::Worker(Worker&& other) noexcept
    : shared_(std::move(other.shared_)), thread_(std::move(other.thread_)) {}

// Gives nullopt when the thread cannot be started. The closure owns the reader, the values and the
// error sink, so the caller need not keep them alive.
std::optional<Worker> Worker::start(
    std::shared_ptr<const drav_host_api::WorkerResourceReader> reader, WorkerValues values,
    ErrorLines errors) {
    auto shared = std::make_shared<Shared>();
    auto thread = drav_core::start_named_thread(
        kThreadName, [shared, reader = std::move(reader), values, errors = std::move(errors)] {
            shared->result = run(*reader, values, shared->cancel, errors);
            // Stored after the result with release order, so whoever sees finished as true also
            // sees the result complete.
            shared->finished.store(true, std::memory_order_release);
        });
    if (!thread) return std::nullopt;
    return Worker(std::move(shared), std::move(*thread));
}

// Destroying a joinable std::thread ends the program, so a Worker that was not joined is cancelled
// and waited for here. This blocks until the thread notices the flag or completes.
Worker::~Worker() {
    if (!thread_.joinable()) return;
    shared_->cancel.store(true, std::memory_order_release);
    thread_.join();
}

// Only raises the flag and does not wait. The null test covers a moved-from Worker.
void Worker::cancel() noexcept {
    if (shared_ != nullptr) shared_->cancel.store(true, std::memory_order_release);
}

bool Worker::finished() const noexcept {
    return shared_ != nullptr && shared_->finished.load(std::memory_order_acquire);
}

// Blocks until the thread ends unless finished is already true. It yields the result once:
// afterwards the thread is not joinable, and a second call returns kFailure.
std::expected<Prepared, std::uint32_t> Worker::join() {
    if (!thread_.joinable()) return std::unexpected(kFailure);
    thread_.join();
    // A thread that ended without a result ended abnormally.
    if (!shared_->result) return std::unexpected(kFailure);
    return std::move(*shared_->result);
}

}  // namespace drav_game_product::model_residency::bootstrap

/*
 * Supplies model and audio residency tables that do their work as simple bookkeeping on heap
 * objects, and a resource source that reads a directory. Data passes from a preparation to a
 * promotion, which is stepped under a byte budget, and then to reference-counted resident
 * resources. Each stage hands out an opaque pointer that goes back to its matching destroy or
 * release. The callbacks find their settings and counters through one global object, so reset must
 * come before any other use.
 */
#include "drav_test_product/fake_residency_tables.h"

#include "drav_core/bounded_vec.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace drav_test_product {

using namespace drav_entry_abi;

namespace {

FakeResidencyTables* g_tables = nullptr;

void nap() {
    // Loaded anew on each call, so the delay can be changed while workers are running.
    if (const auto us = FakeResidencyTables::get().sleep_microseconds.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

struct Preparation {
    std::uint64_t capacity;
};

struct Upload {
    std::uint64_t device_bytes;
    // Starts at the full size and falls to zero, which is how a step knows that the upload is
    // done.
    std::uint64_t remaining;
};

struct Audio {
    std::vector<std::int16_t> samples;
    // Points into samples, so samples must not be resized once this is filled in.
    RawAudioPreparationViewV1 view;
};

struct AudioUpload {
    std::uint64_t remaining;
    std::uint32_t buffering;
    // view_audio_promotion hands out this field's address, so it has to live as long as the
    // promotion.
    std::uint32_t buffer = 7;
};

std::uint32_t create_preparation(const std::uint8_t* glb, std::uint64_t length,
                                 const RawModelDependencyEntryV1* entries, std::uint64_t count,
                                 std::uint64_t capacity, void** out) {
    auto& t = FakeResidencyTables::get();
    nap();
    if (out == nullptr || glb == nullptr || length == 0 || count > 64) return 1;
    std::uint64_t needed = length;
    // A model normally needs its own length. One that starts with NEED carries the amount in the
    // next 8 bytes, hence the 12-byte minimum. model_needing(5000, "") is 12 bytes long yet is
    // refused at capacity 4999.
    if (length >= 12 && std::memcmp(glb, "NEED", 4) == 0) std::memcpy(&needed, glb + 4, 8);
    {
        // Recorded before the status and capacity checks, so refused attempts show too. The
        // dependencies are copied into strings because the caller's entries need only last for
        // this call.
        std::lock_guard lock(t.mutex);
        t.model_capacities.push_back(capacity);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (std::uint64_t i = 0; i < count; ++i)
            pairs.emplace_back(
                std::string(reinterpret_cast<const char*>(entries[i].uri), entries[i].uri_length),
                std::string(reinterpret_cast<const char*>(entries[i].bytes),
                            entries[i].byte_length));
        t.model_dependencies.push_back(std::move(pairs));
    }
    if (t.model_status) return *t.model_status;
    // The check uses the true need, while the excess is added only to the capacity reported
    // afterwards. With a need of 100, an excess of 5 and a capacity of 100, the create succeeds
    // and reports 105.
    if (capacity < needed) return 2;
    *out = new Preparation{needed + t.capacity_excess};
    ++t.model_creates;
    return 0;
}

std::uint32_t create_terrain(const RawTerrainPreparationV1* terrain, std::uint64_t capacity,
                             void** out) {
    auto& t = FakeResidencyTables::get();
    nap();
    if (out == nullptr || terrain == nullptr || terrain->reserved_a != 0 ||
        terrain->reserved_b != 0)
        return 1;
    {
        std::lock_guard lock(t.mutex);
        // The capacity is only recorded here: terrain is not refused for a small one, and its
        // preparation reports 0.
        t.terrain_capacities.push_back(capacity);
        t.terrain_records.push_back(*terrain);
    }
    *out = new Preparation{0};
    ++t.model_creates;
    return 0;
}

// Needs exactly the byte length: the NEED prefix, the scripted model status and the delay play no
// part here. The layers are recorded before the capacity check, so a refused call shows as well.
std::uint32_t create_compiled(const std::uint8_t* glb, std::uint64_t length,
                              const RawCompiledLayerEntryV1* layers, std::uint64_t count,
                              std::uint64_t capacity, void** out) {
    auto& t = FakeResidencyTables::get();
    if (out == nullptr || glb == nullptr || length == 0 || count > 4) return 1;
    {
        std::lock_guard lock(t.mutex);
        t.compiled_layers.emplace_back(layers, layers + count);
    }
    if (capacity < length) return 2;
    *out = new Preparation{length};
    ++t.model_creates;
    return 0;
}

std::uint64_t preparation_capacity(const void* preparation) {
    return preparation == nullptr ? 0 : static_cast<const Preparation*>(preparation)->capacity;
}

void destroy_preparation(void* preparation) {
    // A null is not counted, so model_destroys can be compared with model_creates, which model,
    // terrain and compiled preparations share.
    if (preparation == nullptr) return;
    delete static_cast<Preparation*>(preparation);
    ++FakeResidencyTables::get().model_destroys;
}

std::uint32_t begin_promotion(void* device, const void* preparation, std::uint64_t device_bytes,
                              std::uint64_t, std::uint64_t, void** out) {
    auto& t = FakeResidencyTables::get();
    // The device is recognised by address alone. The preparation is only tested for null, and the
    // upload's size comes from device_bytes.
    if (device != &t.model_device || preparation == nullptr || out == nullptr) return 3;
    *out = new Upload{device_bytes, device_bytes};
    ++t.promotion_begins;
    return 0;
}

// Returns 1 while bytes remain and 0 once finished. An upload of 600,000 bytes with a budget of
// 262,144 uses 262,144, 262,144 and 75,712, returning 1, 1 and 0. An empty upload finishes on its
// first step with nothing used.
std::uint32_t step_promotion(void*, void* promotion, std::uint64_t budget, std::uint64_t* used) {
    auto* upload = static_cast<Upload*>(promotion);
    *used = std::min(budget, upload->remaining);
    upload->remaining -= *used;
    return upload->remaining == 0 ? 0 : 1;
}

// Leaves the upload alone, so a cancelled promotion still has to be destroyed. Both promotion
// tables use this function.
std::uint32_t cancel_promotion(void*, void*) {
    return 0;
}

void destroy_promotion(void*, void* promotion) {
    delete static_cast<Upload*>(promotion);
    // Model and audio promotions share this counter, just as they share promotion_begins.
    ++FakeResidencyTables::get().promotion_destroys;
}

void release_model_device(void* device) {
    auto& t = FakeResidencyTables::get();
    // A pointer other than this object's own device is ignored and not counted.
    if (device == &t.model_device) ++t.model_device_releases;
}

std::uint64_t resident_bytes(void*, const void* promotion) {
    const auto* upload = static_cast<const Upload*>(promotion);
    // The cut makes the reported size smaller than what was asked for. It must not exceed
    // device_bytes, as the result is unsigned.
    return upload->device_bytes - FakeResidencyTables::get().resident_bytes_cut;
}

std::uint32_t create_audio(const std::uint8_t* bytes, std::int64_t length, std::uint32_t codec,
                           std::uint64_t budget, AudioCancelCallbackV1 cancel, void* context,
                           void** out) {
    auto& t = FakeResidencyTables::get();
    nap();
    {
        std::lock_guard lock(t.mutex);
        // Noted before any check, so calls that are refused or cancelled also leave their budget
        // here.
        t.audio_capacities.push_back(budget);
    }
    if (out == nullptr || bytes == nullptr || length <= 0 || (codec != 1 && codec != 2)) return 1;
    // Polled once, before anything is allocated, so a cancel leaves nothing to free.
    if (cancel != nullptr && cancel(context) != 0) return 3;
    // Budgets up to 103 fail whatever the length. Above that the decoded size decides: 60 source
    // bytes become 120 bytes of samples, so a budget of 110 passes here and fails below.
    if (budget <= 103) return 2;
    // One sample per source byte, in one 16-bit channel.
    auto* audio = new Audio();
    audio->samples.assign(static_cast<std::size_t>(length), 100);
    const std::uint64_t data = audio->samples.size() * 2;
    if (data > budget) {
        delete audio;
        return 2;
    }
    // The channel count comes from the settings and does not change the number of samples. The
    // data size is given in bytes, two for each sample.
    audio->view = RawAudioPreparationViewV1{
        audio->samples.data(), audio->samples.size(), t.audio_channels, 44'100, data, data};
    *out = audio;
    ++t.audio_creates;
    return 0;
}

std::uint32_t view_audio(const void* preparation, RawAudioPreparationViewV1* out) {
    *out = static_cast<const Audio*>(preparation)->view;
    return 0;
}

void destroy_audio(void* preparation) {
    delete static_cast<Audio*>(preparation);
    ++FakeResidencyTables::get().audio_destroys;
}

std::uint32_t begin_audio(void* device, const RawAudioPreparationViewV1* view,
                          std::uint32_t buffering, std::uint64_t device_bytes, std::uint64_t,
                          std::uint64_t, void** out) {
    auto& t = FakeResidencyTables::get();
    if (device != &t.audio_device || view == nullptr || out == nullptr) return 3;
    // The device size must cover the view's data, yet the upload then counts down the data size
    // itself, unlike begin_promotion, which counts down device_bytes.
    if (device_bytes < view->data_bytes) return 5;
    *out = new AudioUpload{view->data_bytes, buffering};
    ++t.promotion_begins;
    return 0;
}

std::uint32_t step_audio(void*, void* promotion, std::uint64_t budget, std::uint64_t* used) {
    auto* upload = static_cast<AudioUpload*>(promotion);
    *used = std::min(budget, upload->remaining);
    upload->remaining -= *used;
    return upload->remaining == 0 ? 0 : 1;
}

void destroy_audio_promotion(void*, void* promotion) {
    delete static_cast<AudioUpload*>(promotion);
    ++FakeResidencyTables::get().promotion_destroys;
}

void release_audio_device(void* device) {
    auto& t = FakeResidencyTables::get();
    if (device == &t.audio_device) ++t.audio_device_releases;
}

std::uint32_t view_audio_promotion(void*, const void* promotion, RawAudioPromotionViewV1* out) {
    // The view is filled in even while bytes remain; status 3 tells the caller that the upload is
    // not finished. The buffer pointer is good until the promotion is destroyed.
    const auto* upload = static_cast<const AudioUpload*>(promotion);
    *out = RawAudioPromotionViewV1{&upload->buffer, 1, upload->buffering};
    return upload->remaining == 0 ? 0 : 3;
}

// Resident resources: one host reference counted here, each mirrored on the pin's context.
struct Resources {
    void* context;
    ResidencyCallbackV1 release;
    // The creator holds the first reference. This is a plain int, so retains and releases must not
    // overlap on different threads.
    int references = 1;
};

std::uint64_t render_allocation(const RawResidentRenderTableV1*) {
    // Must match the amount create_render asks for, or a caller that budgets by this answer would
    // be refused. The same holds for audio_allocation and create_resident_audio.
    return 464;
}
std::uint64_t audio_allocation(const RawResidentAudioTableV1*) {
    return 56;
}

std::uint32_t make_resources(void* device, void* promotion, std::uint64_t budget,
                             std::uint64_t needed, void* context, ResidencyCallbackV1 retain,
                             ResidencyCallbackV1 release, void** out) {
    if (device == nullptr || promotion == nullptr || retain == nullptr || release == nullptr ||
        out == nullptr)
        return 3;
    if (budget < needed) return 2;
    // Called only after every check has passed, so a refused create leaves the context's count
    // untouched. release_resources makes the matching release.
    retain(context);
    *out = new Resources{context, release};
    ++FakeResidencyTables::get().resources_creates;
    return 0;
}

std::uint32_t create_render(const RawResidentRenderTableV1*, void* device, void* promotion,
                            std::uint64_t budget, void* context, ResidencyCallbackV1 retain,
                            ResidencyCallbackV1 release, void** out) {
    return make_resources(device, promotion, budget, 464, context, retain, release, out);
}

std::uint32_t create_resident_audio(const RawResidentAudioTableV1*, void* device, void* promotion,
                                    std::uint64_t budget, void* context, ResidencyCallbackV1 retain,
                                    ResidencyCallbackV1 release, void** out) {
    return make_resources(device, promotion, budget, 56, context, retain, release, out);
}

void retain_resources(void* resources) {
    ++static_cast<Resources*>(resources)->references;
}

void release_resources(void* resources) {
    auto* r = static_cast<Resources*>(resources);
    // After a create and one retain the count is 2: the first release returns here, and the second
    // goes on to release the context and free the object.
    if (--r->references != 0) return;
    r->release(r->context);
    delete r;
    ++FakeResidencyTables::get().resources_frees;
}

void pin_resources(void*) {}

}  // namespace

// Valid only after the first reset, and the reference it returns only until the next one.
FakeResidencyTables& FakeResidencyTables::get() {
    return *g_tables;
}

FakeResidencyTables& FakeResidencyTables::reset() {
    // Deletes the previous object along with its tables and device fields, so nothing obtained
    // from it, including a bootstrap record, may be in use any more. On the first call the pointer
    // is null and the delete does nothing.
    delete g_tables;
    g_tables = new FakeResidencyTables();
    auto& t = *g_tables;
    t.model_preparation.header = {1, sizeof(RawModelPreparationTableV1)};
    t.model_preparation.create_preparation = &create_preparation;
    t.model_preparation.preparation_capacity = &preparation_capacity;
    t.model_preparation.destroy_preparation = &destroy_preparation;
    t.model_preparation.create_terrain_preparation = &create_terrain;
    t.model_preparation.create_compiled_preparation = &create_compiled;
    // Filled by position, so the order here must follow the struct's declaration. Two functions of
    // the same signature could be swapped without a compile error.
    t.model_promotion = RawModelPromotionTableV1{{1, sizeof(RawModelPromotionTableV1)},
                                                 &begin_promotion,
                                                 &step_promotion,
                                                 &cancel_promotion,
                                                 &destroy_promotion,
                                                 &release_model_device,
                                                 &resident_bytes};
    t.audio_preparation = RawAudioPreparationTableV1{
        {1, sizeof(RawAudioPreparationTableV1)}, &create_audio, &view_audio, &destroy_audio};
    t.audio_promotion = RawAudioPromotionTableV1{{1, sizeof(RawAudioPromotionTableV1)},
                                                 &begin_audio,
                                                 &step_audio,
                                                 &cancel_promotion,
                                                 &destroy_audio_promotion,
                                                 &release_audio_device,
                                                 &view_audio_promotion};
    t.resident_render = RawResidentRenderTableV1{{1, sizeof(RawResidentRenderTableV1)},
                                                 &render_allocation,
                                                 &create_render,
                                                 &retain_resources,
                                                 &release_resources,
                                                 &pin_resources};
    t.resident_audio = RawResidentAudioTableV1{{1, sizeof(RawResidentAudioTableV1)},
                                               &audio_allocation,
                                               &create_resident_audio,
                                               &retain_resources,
                                               &release_resources};
    return t;
}

// The record points at tables and devices inside this object and owns none of them. Without audio
// those pointers stay null, which release_bootstrap_devices accepts.
RawResidencyBootstrapV1 FakeResidencyTables::bootstrap(bool with_audio) {
    RawResidencyBootstrapV1 record{};
    record.header = {1, sizeof(RawResidencyBootstrapV1)};
    record.model_preparation = &model_preparation;
    record.model_promotion = &model_promotion;
    record.model_promotion_device = &model_device;
    record.max_workers = 2;
    record.max_request_slots = 2048;
    record.max_retain_slots = 2048;
    record.max_promotion_steps_per_frame = 16;
    record.max_memory_bytes = 805'306'368;
    record.max_device_bytes = 536'870'912;
    // This equals 16 steps of one 262,144-byte chunk, so the step limit and the byte limit of a
    // frame are reached together. The staging size holds four such chunks.
    record.max_promotion_bytes_per_frame = 4'194'304;
    record.max_promotion_time_per_frame = 1'000'000;
    record.upload_staging_bytes = 1'048'576;
    record.upload_chunk_bytes = 262'144;
    if (with_audio) {
        record.audio_preparation = &audio_preparation;
        record.audio_promotion = &audio_promotion;
        record.audio_promotion_device = &audio_device;
    }
    return record;
}

std::string model_needing(std::uint64_t capacity, std::string_view rest) {
    std::string bytes = "NEED";
    // Written in the machine's own byte order, which is how create_preparation reads it back.
    bytes.append(reinterpret_cast<const char*>(&capacity), 8);
    bytes.append(rest);
    return bytes;
}

namespace {

// Keeps only the path and opens the file at each read, so a read sees the contents of that moment
// and not of the time of the grant.
class FileReader final : public drav_host_api::WorkerResourceReader {
  public:
    explicit FileReader(std::filesystem::path path) : path_(std::move(path)) {}
    drav_host_api::GrantReadOutcome read(
        drav_core::BoundedVec<std::uint8_t>& out,
        const drav_host_api::CancelTest& cancel) const noexcept override {
        // The only cancel poll: once the file is opened, the read runs to its end.
        if (cancel()) return drav_host_api::GrantRead::Cancelled;
        // Opening at the end lets tellg give the size; the seek below then goes back to the start.
        std::ifstream file(path_, std::ios::binary | std::ios::ate);
        if (!file) return drav_host_api::GrantRead::Missing;
        // One bulk read of the file's size straight into the buffer.
        const std::streamoff size = file.tellg();
        if (size < 0 || !file.seekg(0))
            return std::unexpected(drav_host_api::HostResourceError::invalid_host_response());
        const auto length = static_cast<std::size_t>(size);
        // The output is emptied on failure, so a caller never sees a buffer that was only partly
        // filled.
        if (!out.try_resize(length)) {
            out.clear();
            return std::unexpected(
                drav_host_api::HostResourceError::capacity_exceeded(out.capacity(), length));
        }
        if (length != 0 && !file.read(reinterpret_cast<char*>(out.data()), size)) {
            out.clear();  // the file shrank while it was read
            return std::unexpected(drav_host_api::HostResourceError::invalid_host_response());
        }
        return drav_host_api::GrantRead::Read;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace

std::expected<std::optional<drav_host_api::ResourceReadGrant>, drav_host_api::HostResourceError>
DirectoryResourceSource::grant_resource(
    drav_host_api::HostResourceId,
    std::optional<drav_host_api::HostResourceLocator> locator) noexcept {
    // Having no locator is not an error: the result is a success that holds no grant. A path that
    // is not a regular file gets the same answer.
    if (!locator) return std::optional<drav_host_api::ResourceReadGrant>();
    const auto path = root_ / std::string(locator->as_str());
    if (!std::filesystem::is_regular_file(path))
        return std::optional<drav_host_api::ResourceReadGrant>();
    // Counts only requests that lead to a grant, not the ones answered with none.
    ++grants;
    return std::optional<drav_host_api::ResourceReadGrant>(
        drav_host_api::ResourceReadGrant::adopt(std::make_unique<FileReader>(path)));
}

std::expected<bool, drav_host_api::HostResourceError> DirectoryResourceSource::read_resource(
    drav_host_api::HostResourceId, std::optional<drav_host_api::HostResourceLocator>,
    drav_core::BoundedVec<std::uint8_t>& out) noexcept {
    // Direct reads always report nothing found and leave the output empty, so bytes come from this
    // source only through a grant.
    out.clear();
    return false;
}

}  // namespace drav_test_product

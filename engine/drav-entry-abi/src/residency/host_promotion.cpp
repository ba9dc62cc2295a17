/*
 * Moves prepared models and audio onto a native device in bounded steps, through function tables
 * that answer with status numbers. begin opens a native job and wraps its handle in an upload,
 * step spends a byte allowance on it until the handle passes to a NativeResident, and cancel marks
 * the upload so that later steps refuse. Models and audio share these paths, with a bool choosing
 * the table a handle goes back to. Uploads and residents hold shared references to the device, so
 * it is released after their handles are destroyed.
 */
#include "drav_entry_abi/residency/host_promotion.h"
#include "refusal.h"

#include "drav_entry_abi/residency/native_values.h"

namespace drav_entry_abi::residency {

using drav_residency::ResourceError;

namespace {

class NativeUpload final : public drav_residency::HostUpload {
  public:
    NativeUpload(std::shared_ptr<promotion::Device> device, void* handle, bool audio,
                 std::uint32_t buffering, std::shared_ptr<const drav_residency::Prepared> source)
        : device(std::move(device)),
          handle(handle),
          audio(audio),
          buffering(buffering),
          source(std::move(source)) {}
    // A null handle means step has already given it to a NativeResident, so destroying it here too
    // would free it twice. The device member is still alive while this body runs, because members
    // are destroyed afterwards.
    ~NativeUpload() override {
        if (handle == nullptr) return;
        if (audio)
            device->audio()->destroy(device->get(), handle);
        else
            device->model()->destroy_promotion(device->get(), handle);
    }

    std::shared_ptr<promotion::Device> device;
    void* handle;
    bool audio;
    std::uint32_t buffering;
    std::shared_ptr<const drav_residency::Prepared> source;
};

}  // namespace

promotion::Device::~Device() {
    if (model_ && model_->release_device != nullptr) model_->release_device(device_);
    if (audio_ && audio_->release_device != nullptr) audio_->release_device(device_);
}

NativeResident::~NativeResident() {
    if (handle_ == nullptr) return;
    if (audio_)
        device_->audio()->destroy(device_->get(), handle_);
    else
        device_->model()->destroy_promotion(device_->get(), handle_);
}

// Answers 3 without calling the device when the resident is a model or the audio table has no view
// function; otherwise the native status passes through unchanged.
std::uint32_t NativeResident::view(RawAudioPromotionViewV1& out) const {
    if (!audio_ || !device_->audio() || device_->audio()->view == nullptr) return 3;
    return device_->audio()->view(device_->get(), handle_, &out);
}

// Ownership of the raw device moves to the shared Device once the checks pass; on InvalidRequest
// the caller still holds it. The header size must equal the struct size exactly, so a longer table
// is refused as well as a shorter one.
std::expected<NativeAudioPromotion, ResourceError> NativeAudioPromotion::from_raw(
    const RawAudioPromotionTableV1* table, void* device, std::uint64_t per_frame_bytes) {
    if (table == nullptr || device == nullptr || per_frame_bytes == 0 ||
        table->header.version != 1 || table->header.size != sizeof(RawAudioPromotionTableV1))
        return refuse(ResourceError::InvalidRequest);
    return NativeAudioPromotion(std::make_shared<promotion::Device>(device, *table),
                                per_frame_bytes);
}

std::expected<std::unique_ptr<drav_residency::HostUpload>, ResourceError> HostPromotion::begin(
    const drav_residency::ResourceSpec& spec, const drav_residency::Prepared& prepared) {
    if (!model_) return refuse(ResourceError::Unavailable);
    if (auto* model = dynamic_cast<const NativeModel*>(prepared.value.get())) {
        void* handle = nullptr;
        const std::uint32_t status = model_->model()->begin_promotion(
            model_->get(), model->handle(), spec.device_bytes, staging_, chunk_, &handle);
        if (status == 0 && handle != nullptr)
            return std::make_unique<NativeUpload>(model_, handle, false, 0, nullptr);
        if (status == 2) return refuse(ResourceError::Budget);
        if (status == 4) return refuse(ResourceError::Unavailable);
        return refuse(ResourceError::InvalidData);
    }
    auto* audio = dynamic_cast<const NativeAudio*>(prepared.value.get());
    if (audio == nullptr || !audio_) return refuse(ResourceError::Unavailable);
    // The format packs buffering in bits 0 to 7 and codec in bits 8 to 15: 0x0201 splits into
    // buffering 1 and codec 2. Both must match what the audio was prepared with, or the job would
    // run under settings its spec does not describe.
    if (!drav_residency::is_audio_format(spec.format) ||
        audio->buffering() != (spec.format & 0xFF) || audio->codec() != ((spec.format >> 8) & 0xFF))
        return refuse(ResourceError::InvalidRequest);
    const auto& device = audio_->device();
    void* handle = nullptr;
    const std::uint32_t status =
        device->audio()->begin(device->get(), &audio->view(), audio->buffering(), spec.device_bytes,
                               kAudioControlRecordLimit, audio_->per_frame_bytes(), &handle);
    if (status == 0 && handle != nullptr)
        return std::make_unique<NativeUpload>(device, handle, true, audio->buffering(), nullptr);
    // A failing begin may still have filled in a handle, and no upload owns it yet, so it is
    // destroyed before the status is translated.
    if (handle != nullptr) device->audio()->destroy(device->get(), handle);
    if (status == 2) return refuse(ResourceError::Budget);
    if (status == 4) return refuse(ResourceError::Unavailable);
    if (status == 5) return refuse(ResourceError::InvalidRequest);
    return refuse(ResourceError::InvalidData);
}

std::expected<drav_residency::PromotionStep, ResourceError> HostPromotion::step(
    drav_residency::HostUpload& base, std::uint64_t allowance) {
    auto& upload = static_cast<NativeUpload&>(base);
    if (upload.audio && !audio_) return refuse(ResourceError::Unavailable);
    if (upload.cancel_requested) return refuse(ResourceError::Cancelled);
    if (upload.handle == nullptr) return refuse(ResourceError::StaleHandle);
    std::uint64_t used = 0;
    const std::uint32_t status =
        upload.audio
            ? upload.device->audio()->step(upload.device->get(), upload.handle, allowance, &used)
            : upload.device->model()->step_promotion(upload.device->get(), upload.handle, allowance,
                                                     &used);
    // The byte count is checked even when the status reports success: a device that claims 5000
    // bytes against an allowance of 4096 is refused, and the upload keeps its handle.
    if (used > allowance || (upload.audio && status > 5)) return refuse(ResourceError::InvalidData);
    switch (status) {
        case 0: {
            drav_residency::PromotionStep done{.bytes_used = used};
            done.resident = std::make_unique<NativeResident>(
                upload.device, upload.handle, upload.audio, upload.buffering, nullptr);
            // Ownership has just moved to the resident. Clearing the handle stops the upload's
            // destructor from destroying it and makes a further step of an uncancelled upload
            // answer StaleHandle.
            upload.handle = nullptr;
            return done;
        }
        case 1:
            return drav_residency::PromotionStep{.bytes_used = used};
        case 2:
            return refuse(ResourceError::Budget);
        case 4:
            return refuse(ResourceError::Unavailable);
        case 5:
            if (upload.audio) return refuse(ResourceError::InvalidRequest);
            return refuse(ResourceError::InvalidData);
        default:
            return refuse(ResourceError::InvalidData);
    }
}

std::uint32_t HostPromotion::cancel(drav_residency::HostUpload& base) {
    auto& upload = static_cast<NativeUpload&>(base);
    // Set before the native call, so step refuses with Cancelled whatever the native cancel
    // returns. The handle is left for the upload's destructor.
    upload.cancel_requested = true;
    if (upload.handle == nullptr) return 0;
    if (upload.audio) {
        if (!audio_) return 0;
        return upload.device->audio()->cancel(upload.device->get(), upload.handle);
    }
    return upload.device->model()->cancel_promotion(upload.device->get(), upload.handle);
}

std::optional<std::uint64_t> HostPromotion::resident_bytes(
    const drav_residency::HostResident& base) {
    const auto& resident = static_cast<const NativeResident&>(base);
    if (resident.audio()) return std::nullopt;
    return model_->model()->resident_bytes(model_->get(), resident.handle());
}

}  // namespace drav_entry_abi::residency

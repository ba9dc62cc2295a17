/*
 * Checks a caller's bootstrap record, builds a host from it and runs a residency session on that
 * host. bootstrap::admit validates limits and tables, takes over device pointers and installs the
 * audio parts in the order they depend on. open then checks manifest and budget, and hands the
 * promotion to the session. Later, extend_with_grants and retire build a new source beside the
 * current one, change the residency under an exclusive borrow, and swap the source in last. Setup
 * errors are plain numbers, while session errors are ResourceError values.
 */
#include "drav_entry_abi/residency/native_host.h"
#include "refusal.h"

#include "drav_entry_abi/residency/loader.h"

#include <cstdint>

namespace drav_entry_abi::residency {

using drav_residency::ResidencyBudget;
using drav_residency::ResourceError;

namespace {

// The fields are compared one by one with no trading between them: a budget with half the memory
// but one extra worker is refused. Equal values pass.
bool within(const ResidencyBudget& budget, const ResidencyBudget& limits) {
    return budget.workers <= limits.workers && budget.request_slots <= limits.request_slots &&
           budget.retain_slots <= limits.retain_slots &&
           budget.memory_bytes <= limits.memory_bytes &&
           budget.device_bytes <= limits.device_bytes &&
           budget.promotion_bytes_per_frame <= limits.promotion_bytes_per_frame &&
           budget.promotion_time_per_frame <= limits.promotion_time_per_frame &&
           budget.promotion_steps_per_frame <= limits.promotion_steps_per_frame;
}

bool aligned8(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer) % 8 == 0;
}

}  // namespace

std::expected<std::unique_ptr<NativeResidencyHost>, std::uint32_t> NativeResidencyHost::create(
    const RawModelPreparationTableV1& model_preparation, std::unique_ptr<HostPromotion> promotion,
    const ResidencyBudget& limits) {
    if (!ResidencyBudget::validate(limits)) return std::unexpected(1u);
    std::unique_ptr<NativeResidencyHost> host(new NativeResidencyHost());
    host->promotion_ = std::move(promotion);
    host->model_preparation_ = model_preparation;
    host->limits_ = limits;
    return host;
}

// Both installers answer 0 as an error when a session is already open or the part is already
// installed, so callers must test the expected, not the number. Code 4 means a prerequisite is
// absent; here that is the model decoder.
std::expected<void, std::uint32_t> NativeResidencyHost::install_audio_preparation(
    const RawAudioPreparationTableV1& table) {
    if (session_ || audio_preparation_) return std::unexpected(0u);
    if (model_preparation_.create_preparation == nullptr) return std::unexpected(4u);
    audio_preparation_ = table;
    return {};
}

std::expected<void, std::uint32_t> NativeResidencyHost::install_audio_promotion(
    NativeAudioPromotion promotion, std::uint64_t per_frame_bytes) {
    if (session_ || audio_promotion_installed_) return std::unexpected(0u);
    // The audio preparation table has to be installed before promotion, and promotion_ is empty
    // once open has taken it.
    if (!audio_preparation_ || !promotion_) return std::unexpected(4u);
    // The figure given here replaces the one set by from_raw, and open replaces it again with the
    // session's own budget.
    promotion.set_per_frame_bytes(per_frame_bytes);
    promotion_->audio() = std::move(promotion);
    audio_promotion_installed_ = true;
    return {};
}

// The first pass holds audio entries to having a decoder, no dependencies and a valid audio
// format. Without a model decoder, a second pass accepts just blobs without dependencies and
// dependency groups, both with zero device bytes. A blob asking for 16 device bytes is then
// Unavailable, and so is audio.
std::expected<void, ResourceError> NativeResidencyHost::validate_preparation(
    bool model_preparation, bool audio_preparation,
    const drav_residency::ResourceManifest& manifest) {
    for (const auto id : manifest.order()) {
        const drav_residency::ResourceSpec* spec = manifest.resource(id);
        if (spec == nullptr) return refuse(ResourceError::InvalidRequest);
        if (spec->storage != drav_residency::kStorageAudio) continue;
        if (!audio_preparation) return refuse(ResourceError::Unavailable);
        if (!spec->dependencies.empty() || !drav_residency::is_audio_format(spec->format))
            return refuse(ResourceError::InvalidRequest);
    }
    if (model_preparation) return {};
    for (const auto id : manifest.order()) {
        const drav_residency::ResourceSpec* spec = manifest.resource(id);
        const bool blob =
            spec->storage == drav_residency::kStorageBlob && spec->dependencies.empty();
        const bool group = spec->storage == drav_residency::kStorageDependencyGroup;
        if (!(blob || group) || spec->device_bytes != 0) return refuse(ResourceError::Unavailable);
    }
    return {};
}

std::expected<std::unique_ptr<drav_residency::Client>, ResourceError> NativeResidencyHost::open(
    drav_host_api::LogicalResourceSource& grant_source,
    const drav_residency::ResourceManifest& manifest, const ResidencyBudget& budget,
    std::vector<drav_residency::ModelUriBinding> bindings,
    const drav_residency::ThreadStarter& starter) {
    if (session_) return refuse(ResourceError::Busy);
    // The budget, manifest and grant checks come before promotion_ is moved out, so an over-budget
    // request or a denied source leaves the host able to try again.
    if (!promotion_) return refuse(ResourceError::Unavailable);
    if (!ResidencyBudget::validate(budget) || !within(budget, limits_))
        return refuse(ResourceError::Budget);
    const bool model_preparation = model_preparation_.create_preparation != nullptr;
    if (auto valid =
            validate_preparation(model_preparation, audio_preparation_.has_value(), manifest);
        !valid)
        return refuse(valid.error());
    auto source = GrantedModelSource::admit_with_previous(grant_source, manifest,
                                                          std::move(bindings), nullptr, {});
    if (!source) return refuse(source.error());
    // The loader and the host share this owner. Replacing its source later is how a running loader
    // comes to see new grants or removals.
    auto owner = std::make_shared<ModelSourceOwner>(std::move(*source));
    auto loader = std::make_shared<NativeModelResourceLoader>(
        owner, std::optional(model_preparation_), audio_preparation_);

    // From here the host holds no promotion: a failed open leaves it unable to open again.
    std::unique_ptr<HostPromotion> promotion = std::move(promotion_);
    if (promotion->audio())
        promotion->audio()->set_per_frame_bytes(budget.promotion_bytes_per_frame);
    auto residency = drav_residency::Residency::create(
        manifest, budget,
        drav_residency::SessionParts{
            .loader = std::move(loader), .promotion = std::move(promotion), .starter = starter});
    if (!residency) return refuse(residency.error());
    auto [driver, client] = drav_residency::SessionDriver::create(std::move(*residency));
    // Both members are set after the last refusal, so a failed open leaves no half-built session
    // behind.
    session_.emplace(std::move(driver));
    sources_ = std::move(owner);
    return std::move(client);
}

std::expected<void, ResourceError> NativeResidencyHost::advance(std::uint64_t now,
                                                                std::uint64_t frame) {
    // Without a session this is a successful no-op, so a caller may tick the host before open.
    if (!session_) return {};
    return session_->advance(now, frame);
}

std::expected<void, ResourceError> NativeResidencyHost::extend_with_grants(
    drav_host_api::LogicalResourceSource& grant_source, drav_residency::ResourceManifest manifest,
    std::vector<drav_residency::ModelUriBinding> bindings, std::vector<ExplicitGrant> grants) {
    if (auto valid = validate_preparation(model_preparation_.create_preparation != nullptr,
                                          audio_preparation_.has_value(), manifest);
        !valid)
        return refuse(valid.error());
    if (!sources_) return refuse(ResourceError::Unavailable);
    auto current = sources_->try_current();
    if (!current) return refuse(current.error());
    // The extended source is built from a snapshot before the write lock is requested, so the lock
    // is not held during the grant work.
    auto extended = GrantedModelSource::extend_with_grants(**current, grant_source, manifest,
                                                           std::move(bindings), std::move(grants));
    if (!extended) return refuse(extended.error());
    if (!session_) return refuse(ResourceError::Unavailable);

    auto writer = sources_->try_write();
    if (!writer) return refuse(writer.error());
    // Another update may have replaced the source since the snapshot was taken. Swapping in a
    // source derived from the old one would drop that update, so the caller gets StaleHandle and
    // can start again from the current source.
    if (writer->current() != *current) return refuse(ResourceError::StaleHandle);
    drav_residency::SessionCell& cell = *session_->cell();
    {
        // The residency grows first and the source is replaced last, with the writer held
        // throughout. If the residency refuses, the old source stays in place and matches the
        // unextended residency.
        auto borrow = cell.borrow.try_exclusive();
        if (!borrow) return refuse(borrow.error());
        if (auto grown = cell.residency->extend(manifest); !grown) return refuse(grown.error());
    }
    writer->replace(std::move(*extended));
    return {};
}

std::expected<void, ResourceError> NativeResidencyHost::retire(
    drav_residency::ResourceManifest manifest) {
    if (!sources_) return refuse(ResourceError::Unavailable);
    auto current = sources_->try_current();
    if (!current) return refuse(current.error());
    auto reduced = GrantedModelSource::retire(**current, manifest);
    if (!reduced) return refuse(reduced.error());
    if (!session_) return refuse(ResourceError::Unavailable);

    // Declared outside the block so that the removed entries outlive both the writer and the
    // borrow.
    drav_residency::RetiredResources retired;
    {
        auto writer = sources_->try_write();
        if (!writer) return refuse(writer.error());
        if (writer->current() != *current) return refuse(ResourceError::StaleHandle);
        drav_residency::SessionCell& cell = *session_->cell();
        {
            auto borrow = cell.borrow.try_exclusive();
            if (!borrow) return refuse(borrow.error());
            auto removed = cell.residency->retire(manifest);
            if (!removed) return refuse(removed.error());
            retired = std::move(*removed);
        }
        writer->replace(std::move(*reduced));
    }
    // After the borrow and the lock: releasing a device entry may call into the host.
    retired.release();
    return {};
}

std::expected<std::unique_ptr<NativeResidencyHost>, std::uint32_t> bootstrap::admit(
    RawResidencyBootstrapV1& record) {
    if (record.header.version != 1 || record.header.size != sizeof(RawResidencyBootstrapV1) ||
        record.model_preparation == nullptr || record.model_promotion == nullptr ||
        record.model_promotion_device == nullptr)
        return std::unexpected(2u);

    // The range is tested before the count is narrowed to eight bits, where 258 would become 2. A
    // count outside 1 to 2 is passed on as 0 for validate to judge.
    const bool workers_fit = record.max_workers >= 1 && record.max_workers <= 2;
    const ResidencyBudget limits{
        .memory_bytes = record.max_memory_bytes,
        .device_bytes = record.max_device_bytes,
        .promotion_bytes_per_frame = record.max_promotion_bytes_per_frame,
        .promotion_time_per_frame = record.max_promotion_time_per_frame,
        .request_slots = record.max_request_slots,
        .retain_slots = record.max_retain_slots,
        .promotion_steps_per_frame = record.max_promotion_steps_per_frame,
        .workers = static_cast<std::uint8_t>(workers_fit ? record.max_workers : 0)};
    if (!ResidencyBudget::validate(limits)) return std::unexpected(1u);

    const RawAudioPreparationTableV1* audio_preparation = record.audio_preparation;
    if (audio_preparation != nullptr) {
        // Alignment is tested before the header is read, since reading through a misaligned
        // pointer is undefined behaviour.
        if (!aligned8(audio_preparation) || audio_preparation->header.version != 1 ||
            audio_preparation->header.size != sizeof(RawAudioPreparationTableV1))
            return std::unexpected(2u);
        if (record.audio_promotion_device != nullptr) {
            const RawAudioPromotionTableV1* audio = record.audio_promotion;
            if (audio == nullptr || !aligned8(audio) || audio->header.version != 1 ||
                audio->header.size != sizeof(RawAudioPromotionTableV1) ||
                audio_preparation->destroy_preparation == nullptr ||
                record.max_promotion_bytes_per_frame == 0)
                return std::unexpected(2u);
        }
    } else if (record.audio_promotion_device != nullptr) {
        return std::unexpected(2u);
    }

    if (record.model_preparation->header.version != 1 ||
        record.model_preparation->header.size != sizeof(RawModelPreparationTableV1) ||
        record.model_promotion->header.version != 1 ||
        record.model_promotion->header.size != sizeof(RawModelPromotionTableV1))
        return std::unexpected(2u);
    // The tables are copied after both header sizes have matched, so a shorter table is not read
    // past its end.
    const RawModelPreparationTableV1 model_preparation = *record.model_preparation;
    const RawModelPromotionTableV1 model_promotion = *record.model_promotion;

    // A chunk has to fit in the staging area: 65536 chunk bytes with 32768 staging bytes is
    // refused with code 2. This runs before the device is taken over, so the record is still
    // untouched.
    if (record.upload_chunk_bytes < 4 || record.upload_chunk_bytes > record.upload_staging_bytes)
        return std::unexpected(2u);

    auto device =
        std::make_shared<promotion::Device>(record.model_promotion_device, model_promotion);
    // Nulling the record's pointer tells the caller that the device has changed hands. If a later
    // step fails, the shared Device releases it; after an earlier failure the pointer is still in
    // the record and the device remains with the caller.
    record.model_promotion_device = nullptr;
    auto host = NativeResidencyHost::create(
        model_preparation,
        std::make_unique<HostPromotion>(std::move(device), record.upload_staging_bytes,
                                        record.upload_chunk_bytes),
        limits);
    if (!host) return std::unexpected(host.error());

    if (audio_preparation != nullptr) {
        if (auto installed = (*host)->install_audio_preparation(*audio_preparation); !installed)
            return std::unexpected(installed.error());
    }
    // A table without a view function leaves audio promotion uninstalled and the device pointer in
    // the record, so that device stays with the caller although a host is returned. The checks
    // above guarantee that audio_promotion is not null when its device is set.
    if (record.audio_promotion_device != nullptr && record.audio_promotion->view != nullptr) {
        auto audio =
            NativeAudioPromotion::from_raw(record.audio_promotion, record.audio_promotion_device,
                                           record.max_promotion_bytes_per_frame);
        if (!audio) return std::unexpected(static_cast<std::uint32_t>(audio.error()));
        record.audio_promotion_device = nullptr;
        if (auto installed = (*host)->install_audio_promotion(std::move(*audio),
                                                              record.max_promotion_bytes_per_frame);
            !installed)
            return std::unexpected(installed.error());
    }
    return host;
}

}  // namespace drav_entry_abi::residency

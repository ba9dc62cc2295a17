/*
 * Builds and tears down the service that ties the host's renderer to the residency bootstrap
 * record. Creation asks the subsystems for a model promotion device, and for an audio one when
 * there is an audio context, then fills the record with devices, tables and fixed limits. The
 * model device receives callbacks with the service as their owner, for counting owners, waiting
 * for the device and binding materials. Teardown releases the devices still in the record and
 * frees the service only when no owner is left.
 */
#include "desktop_residency.h"

#include "renderer/frame_context.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace drav_native {

namespace {

// The value of VK_ERROR_DEVICE_LOST. A lost device runs no further work, so retire_work treats it
// like an idle one.
constexpr std::int32_t kVkErrorDeviceLost = -4;

DesktopResidencyService& service_of(void* owner) {
    return *static_cast<DesktopResidencyService*>(owner);
}

}  // namespace

namespace residency_callbacks {

void retain_owner(void* owner) {
    ++service_of(owner).owners;
}

void release_owner(void* owner) {
    --service_of(owner).owners;
}

std::int32_t retire_work(void* owner) {
    DesktopResidencyService& service = service_of(owner);
    const std::int32_t result = service.subsystems->wait_device_idle(service.application);
    if (result == 0 || result == kVkErrorDeviceLost) return 0;
    // Freeing what the device may still read is worse than stopping here.
    std::fprintf(stderr, "[residency] device retirement failed: %d\n", result);
    std::fflush(stderr);
    std::abort();
}

std::uint32_t bind_material(void* owner, const void* material, ResidencyMaterialSet* out) {
    DesktopResidencyService& service = service_of(owner);
    return service.subsystems->bind_material_descriptor_set(service.primary_pass, material, out);
}

// The caller's handle is cleared only after the release has succeeded, so a set already given back
// is not left behind to be released twice.
void release_material(void* owner, ResidencyMaterialSet* set) {
    DesktopResidencyService& service = service_of(owner);
    if (service.subsystems->release_material_descriptor_set(service.primary_pass, *set) != 0) {
        std::fputs("[residency] material descriptor retirement failed\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    *set = nullptr;
}

}  // namespace residency_callbacks

}  // namespace drav_native

using namespace drav_native;

DesktopResidencyService* desktopResidencyCreate(ResidencySubsystems& subsystems,
                                                renderer_context* application,
                                                RendererDeviceServices* services,
                                                PrimaryPass* primary_pass, AudioContext* audio) {
    if (application == nullptr || services == nullptr || primary_pass == nullptr) return nullptr;
    // Value initialisation zeroes the owner count and the record, so owners counts up from 0 and
    // device fields not yet filled are null.
    auto* service = new (std::nothrow) DesktopResidencyService{};
    if (service == nullptr) return nullptr;
    // Only the address is kept, so the subsystems must outlive the service.
    service->subsystems = &subsystems;
    service->application = application;
    service->services = services;
    service->primary_pass = primary_pass;

    const ModelPromotionDeviceContext context{
        application,
        rendererDeviceServicesApplicationCommandPool(services),
        service,
        &residency_callbacks::retain_owner,
        &residency_callbacks::release_owner,
        &residency_callbacks::retire_work,
        &residency_callbacks::bind_material,
        &residency_callbacks::release_material};
    // The service's handles must be set before this call, since the callbacks read them through
    // the owner pointer and may run while the device is being made.
    void* model_device = subsystems.createModelPromotionDevice(context);
    if (model_device == nullptr) {
        delete service;
        return nullptr;
    }
    drav_entry_abi::RawResidencyBootstrapV1& record = service->bootstrap;
    record.header = {1, sizeof(drav_entry_abi::RawResidencyBootstrapV1)};
    record.model_preparation = subsystems.model_preparation_table();
    record.model_promotion = subsystems.model_promotion_table();
    record.model_promotion_device = model_device;
    record.max_workers = kResidencyWorkers;
    record.max_request_slots = kResidencyRequestSlots;
    record.max_retain_slots = kResidencyRetainSlots;
    record.max_promotion_steps_per_frame = kResidencyPromotionSteps;
    record.max_memory_bytes = kResidencyMemoryBytes;
    record.max_device_bytes = kResidencyDeviceBytes;
    record.max_promotion_bytes_per_frame = kResidencyPromotionBytesPerFrame;
    record.max_promotion_time_per_frame = kResidencyPromotionNanosecondsPerFrame;
    record.upload_staging_bytes = kResidencyUploadStagingBytes;
    record.upload_chunk_bytes = kResidencyUploadChunkBytes;
    // Without an audio context nothing could play a prepared sound: no table and no device, so
    // the residency decodes nothing.
    void* audio_device = audio == nullptr ? nullptr : subsystems.createAudioPromotionDevice(audio);
    // The tables follow the device: if the audio device cannot be made, both stay null and the
    // service is still returned. Only the model device is required.
    record.audio_preparation =
        audio_device == nullptr ? nullptr : subsystems.audio_preparation_table();
    record.audio_promotion = audio_device == nullptr ? nullptr : subsystems.audio_promotion_table();
    record.audio_promotion_device = audio_device;
    return service;
}

const drav_entry_abi::RawResidencyBootstrapV1* desktopResidencyBootstrap(
    DesktopResidencyService* service) {
    return service == nullptr ? nullptr : &service->bootstrap;
}

void desktopResidencyReleaseBootstrap(DesktopResidencyService* service) {
    if (service == nullptr) return;
    drav_entry_abi::RawResidencyBootstrapV1& record = service->bootstrap;
    if (record.audio_promotion_device != nullptr) {
        void* device = record.audio_promotion_device;
        // Nulled before the release call, so a later pass, such as the one desktopResidencyDestroy
        // makes, does not release the device again.
        record.audio_promotion_device = nullptr;
        if (record.audio_promotion != nullptr && record.audio_promotion->release_device != nullptr)
            record.audio_promotion->release_device(device);
    }
    if (record.model_promotion_device != nullptr) {
        void* device = record.model_promotion_device;
        record.model_promotion_device = nullptr;
        if (record.model_promotion != nullptr && record.model_promotion->release_device != nullptr)
            record.model_promotion->release_device(device);
    }
}

std::int32_t desktopResidencyDestroy(DesktopResidencyService* service) {
    if (service == nullptr) return 1;
    desktopResidencyReleaseBootstrap(service);
    // Read only after the release above, because giving up a device can lower the count through
    // release_owner. While an owner remains the service must stay, as the callbacks still reach
    // it; a later call finds the record emptied and only checks the count again.
    if (service->owners != 0) return 0;
    delete service;
    return 1;
}

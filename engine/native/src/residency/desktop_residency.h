#pragma once
// The residency device service: it holds the host's device handles and callbacks, owns the
// promotion devices until the product takes them, and publishes the residency bootstrap record
// the product's install_residency entry admits. The owner count rises while a model promotion
// device lives; the service outlives the application until it falls to 0. Main thread only.

#include "drav_entry_abi/residency_records_v1.h"
#include "drav_native/host/residency_subsystems.h"

#include <cstdint>

namespace drav_native {

struct RendererDeviceServices;

struct DesktopResidencyService {
    ResidencySubsystems* subsystems;
    renderer_context* application;
    RendererDeviceServices* services;
    PrimaryPass* primary_pass;
    std::uint32_t owners;
    drav_entry_abi::RawResidencyBootstrapV1 bootstrap;
};

// The desktop record's limits.
inline constexpr std::uint32_t kResidencyWorkers = 2;
inline constexpr std::uint32_t kResidencyRequestSlots = 2048;
inline constexpr std::uint32_t kResidencyRetainSlots = 2048;
inline constexpr std::uint32_t kResidencyPromotionSteps = 16;
inline constexpr std::uint64_t kResidencyMemoryBytes = 805'306'368;
inline constexpr std::uint64_t kResidencyDeviceBytes = 536'870'912;
inline constexpr std::uint64_t kResidencyPromotionBytesPerFrame = 4'194'304;
inline constexpr std::uint64_t kResidencyPromotionNanosecondsPerFrame = 1'000'000;
inline constexpr std::uint64_t kResidencyUploadStagingBytes = 1'048'576;
inline constexpr std::uint64_t kResidencyUploadChunkBytes = 262'144;

// The host callbacks a model promotion device calls; `owner` is the service.
namespace residency_callbacks {
void retain_owner(void* owner);
void release_owner(void* owner);
// 0 once the device is idle or lost; any other result writes the line and aborts.
std::int32_t retire_work(void* owner);
std::uint32_t bind_material(void* owner, const void* material, ResidencyMaterialSet* out);
void release_material(void* owner, ResidencyMaterialSet* set);
}  // namespace residency_callbacks

}  // namespace drav_native

// Null when any of the first three is null, when the allocation fails or when the model
// promotion device cannot be made; the audio device is null when the audio context is.
drav_native::DesktopResidencyService* desktopResidencyCreate(
    drav_native::ResidencySubsystems& subsystems, drav_native::renderer_context* application,
    drav_native::RendererDeviceServices* services, drav_native::PrimaryPass* primary_pass,
    drav_native::AudioContext* audio);
// The bootstrap record, or null for a null service.
const drav_entry_abi::RawResidencyBootstrapV1* desktopResidencyBootstrap(
    drav_native::DesktopResidencyService* service);
// Releases the devices the product left in the record, audio first, and nulls their fields.
void desktopResidencyReleaseBootstrap(drav_native::DesktopResidencyService* service);
// 1 for a null service or once it is freed; 0 while owners remain (the service is kept).
std::int32_t desktopResidencyDestroy(drav_native::DesktopResidencyService* service);

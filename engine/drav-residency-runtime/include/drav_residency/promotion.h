#pragma once
// The promotion backend as the broker sees it: uploads of prepared values to the graphics or
// audio device, stepped within a per-frame byte allowance, and the resident values they become.
// The native layer implements it over the host's promotion tables; dropping an upload or a
// resident value destroys it through its table.

#include "drav_residency/budget.h"
#include "drav_residency/prepared.h"
#include "drav_residency/resource.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace drav_residency {

// Staging bytes an audio upload holds, and an audio resident keeps.
inline constexpr std::uint64_t kAudioStagingBytes = 65'536;

class HostUpload {
  public:
    virtual ~HostUpload() = default;
    bool cancel_requested = false;
};

class HostResident {
  public:
    virtual ~HostResident() = default;
};

struct PromotionStep {
    std::unique_ptr<HostResident> resident{};  // null while the upload is in progress
    std::uint64_t bytes_used = 0;
};

class PromotionBackend {
  public:
    virtual ~PromotionBackend() = default;

    // Staging of one model upload (the bootstrap record's upload staging bytes).
    virtual std::uint64_t upload_staging_bytes() const noexcept = 0;
    virtual bool has_audio_promotion() const noexcept = 0;

    virtual std::expected<std::unique_ptr<HostUpload>, ResourceError> begin(
        const ResourceSpec& spec, const Prepared& prepared) = 0;
    virtual std::expected<PromotionStep, ResourceError> step(HostUpload& upload,
                                                             std::uint64_t allowance) = 0;
    // 0 once the upload is cancelled; non-zero while the device still works on it.
    virtual std::uint32_t cancel(HostUpload& upload) = 0;
    // The bytes a model resident really occupies; nothing for an audio resident.
    virtual std::optional<std::uint64_t> resident_bytes(const HostResident& resident) = 0;

    // The staging a resource's upload reserves: the model staging, 65,536 bytes for a sound
    // when an audio promotion is installed, 0 otherwise.
    std::uint64_t staging_for(const ResourceSpec& spec) const noexcept {
        if (spec.storage == kStorageAudio) return has_audio_promotion() ? kAudioStagingBytes : 0;
        return upload_staging_bytes();
    }
};

// A resident value with the device and staging bytes it holds; shared by its node and by pins.
struct DeviceAllocation {
    Reservation device;
    Reservation staging;
    // Destroyed first, so that the bytes come back only once the device has freed them.
    std::unique_ptr<HostResident> resident;
};

// A node's device entry: an upload in progress or a resident allocation.
struct GpuEntry {
    std::unique_ptr<HostUpload> upload;            // uploading
    Reservation device;                            // uploading
    Reservation staging;                           // uploading
    std::shared_ptr<DeviceAllocation> allocation;  // resident
    bool stop = false;

    bool resident() const noexcept { return allocation != nullptr; }
};

}  // namespace drav_residency

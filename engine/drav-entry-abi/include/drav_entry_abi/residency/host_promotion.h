#pragma once
// The broker's promotion backend over the host's promotion tables: uploads of prepared models
// (and sounds, when an audio promotion is installed) and the resident objects they become. A
// device is released once, when the last upload, resident object and backend reference is gone.

#include "drav_entry_abi/residency_records_v1.h"
#include "drav_residency/promotion.h"

#include <memory>
#include <optional>

namespace drav_entry_abi::residency {

namespace promotion {

// A promotion device with a copy of its table; main thread only.
class Device {
  public:
    Device(void* device, const RawModelPromotionTableV1& table) : device_(device), model_(table) {}
    Device(void* device, const RawAudioPromotionTableV1& table) : device_(device), audio_(table) {}
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void* get() const noexcept { return device_; }
    const std::optional<RawModelPromotionTableV1>& model() const noexcept { return model_; }
    const std::optional<RawAudioPromotionTableV1>& audio() const noexcept { return audio_; }

  private:
    void* device_;
    std::optional<RawModelPromotionTableV1> model_;
    std::optional<RawAudioPromotionTableV1> audio_;
};

}  // namespace promotion

// Limit of the host's audio control record.
inline constexpr std::uint64_t kAudioControlRecordLimit = 0xFF80;

class NativeAudioPromotion {
  public:
    // InvalidRequest unless the device and per-frame bytes are non-zero and the table is
    // version 1 of 56 bytes.
    static std::expected<NativeAudioPromotion, drav_residency::ResourceError> from_raw(
        const RawAudioPromotionTableV1* table, void* device, std::uint64_t per_frame_bytes);

    const std::shared_ptr<promotion::Device>& device() const noexcept { return device_; }
    std::uint64_t per_frame_bytes() const noexcept { return per_frame_bytes_; }
    void set_per_frame_bytes(std::uint64_t bytes) noexcept { per_frame_bytes_ = bytes; }

  private:
    NativeAudioPromotion(std::shared_ptr<promotion::Device> device, std::uint64_t bytes)
        : device_(std::move(device)), per_frame_bytes_(bytes) {}
    std::shared_ptr<promotion::Device> device_;
    std::uint64_t per_frame_bytes_;
};

class HostPromotion final : public drav_residency::PromotionBackend {
  public:
    HostPromotion(std::shared_ptr<promotion::Device> model, std::uint64_t upload_staging_bytes,
                  std::uint64_t upload_chunk_bytes)
        : model_(std::move(model)), staging_(upload_staging_bytes), chunk_(upload_chunk_bytes) {}

    std::uint64_t upload_staging_bytes() const noexcept override { return staging_; }
    std::uint64_t upload_chunk_bytes() const noexcept { return chunk_; }
    bool has_audio_promotion() const noexcept override { return audio_.has_value(); }
    std::optional<NativeAudioPromotion>& audio() noexcept { return audio_; }
    const std::shared_ptr<promotion::Device>& model_device() const noexcept { return model_; }

    std::expected<std::unique_ptr<drav_residency::HostUpload>, drav_residency::ResourceError> begin(
        const drav_residency::ResourceSpec& spec,
        const drav_residency::Prepared& prepared) override;
    std::expected<drav_residency::PromotionStep, drav_residency::ResourceError> step(
        drav_residency::HostUpload& upload, std::uint64_t allowance) override;
    std::uint32_t cancel(drav_residency::HostUpload& upload) override;
    std::optional<std::uint64_t> resident_bytes(
        const drav_residency::HostResident& resident) override;

  private:
    std::shared_ptr<promotion::Device> model_;
    std::uint64_t staging_;
    std::uint64_t chunk_;
    std::optional<NativeAudioPromotion> audio_;
};

// A resident object as the adapters see it: its device, its handle and what it came from.
class NativeResident final : public drav_residency::HostResident {
  public:
    NativeResident(std::shared_ptr<promotion::Device> device, void* handle, bool audio,
                   std::uint32_t buffering, std::shared_ptr<const drav_residency::Prepared> source)
        : device_(std::move(device)),
          handle_(handle),
          audio_(audio),
          buffering_(buffering),
          source_(std::move(source)) {}
    ~NativeResident() override;

    void* device() const noexcept { return device_->get(); }
    void* handle() const noexcept { return handle_; }
    bool audio() const noexcept { return audio_; }
    std::uint32_t buffering() const noexcept { return buffering_; }

  private:
    std::shared_ptr<promotion::Device> device_;
    void* handle_;
    bool audio_;
    std::uint32_t buffering_;
    std::shared_ptr<const drav_residency::Prepared> source_;
};

}  // namespace drav_entry_abi::residency

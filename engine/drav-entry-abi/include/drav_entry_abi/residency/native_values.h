#pragma once
// Prepared values made by the host's preparation tables, and the decoders that make them on the
// residency workers. A value destroys its host preparation when its last holder drops it, on
// whatever thread that is; the host's destroy operations accept any thread.

#include "drav_entry_abi/residency_records_v1.h"
#include "drav_residency/cancellation.h"
#include "drav_residency/prepared.h"

#include <expected>
#include <memory>
#include <span>
#include <string_view>

namespace drav_entry_abi::residency {

class NativeModel final : public drav_residency::PreparedValue {
  public:
    NativeModel(void* handle, const RawModelPreparationTableV1& table, std::uint64_t capacity)
        : handle_(handle), table_(table), capacity_(capacity) {}
    ~NativeModel() override;
    NativeModel(const NativeModel&) = delete;
    NativeModel& operator=(const NativeModel&) = delete;

    drav_residency::PreparedKind kind() const noexcept override {
        return drav_residency::PreparedKind::Model;
    }
    std::uint64_t size() const noexcept override { return capacity_; }
    void* handle() const noexcept { return handle_; }

  private:
    void* handle_;
    RawModelPreparationTableV1 table_;
    std::uint64_t capacity_;
};

// Size charged for a sound: its allocation plus the residency's own record.
inline constexpr std::uint64_t kAudioValueOverhead = 112;

class NativeAudio final : public drav_residency::PreparedValue {
  public:
    NativeAudio(void* handle, const RawAudioPreparationTableV1& table,
                const RawAudioPreparationViewV1& view, std::uint32_t codec, std::uint32_t buffering)
        : handle_(handle), table_(table), view_(view), codec_(codec), buffering_(buffering) {}
    ~NativeAudio() override;
    NativeAudio(const NativeAudio&) = delete;
    NativeAudio& operator=(const NativeAudio&) = delete;

    drav_residency::PreparedKind kind() const noexcept override {
        return drav_residency::PreparedKind::Audio;
    }
    std::uint64_t size() const noexcept override {
        return view_.allocation_bytes + kAudioValueOverhead;
    }
    const RawAudioPreparationViewV1& view() const noexcept { return view_; }
    std::uint32_t codec() const noexcept { return codec_; }
    std::uint32_t buffering() const noexcept { return buffering_; }

    // InvalidData unless the view describes sane 16-bit PCM within `byte_budget`.
    static std::expected<void, drav_residency::ResourceError> validate(
        const RawAudioPreparationViewV1& view, std::uint64_t byte_budget);

  private:
    void* handle_;
    RawAudioPreparationTableV1 table_;
    RawAudioPreparationViewV1 view_;
    std::uint32_t codec_;
    std::uint32_t buffering_;
};

// One external URI of a model and the dependency bytes behind it.
struct UriBytes {
    std::string_view uri;
    std::span<const std::uint8_t> bytes;
};

namespace NativeModelDecoder {
std::expected<std::unique_ptr<NativeModel>, drav_residency::ResourceError> prepare(
    const RawModelPreparationTableV1& table, std::span<const std::uint8_t> model,
    std::span<const UriBytes> dependencies, std::uint64_t byte_budget);
}  // namespace NativeModelDecoder

namespace NativeAudioDecoder {
std::expected<std::unique_ptr<NativeAudio>, drav_residency::ResourceError> prepare(
    const RawAudioPreparationTableV1& table, std::span<const std::uint8_t> source,
    std::uint32_t codec, std::uint32_t buffering, std::uint64_t byte_budget,
    const drav_residency::Cancellation& cancellation);
}  // namespace NativeAudioDecoder

}  // namespace drav_entry_abi::residency

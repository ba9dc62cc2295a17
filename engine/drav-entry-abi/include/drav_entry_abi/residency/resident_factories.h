#pragma once
// The host's render and audio adapters build their resident resources from an adapter pin. The
// pin is handed to the host as an opaque context with two callbacks: the host retains it for
// every reference it takes and releases it for every reference it drops, on the main thread; the
// last release frees the pin, and with it the closure's prepared values and device allocations.

#include "drav_entry_abi/residency_records_v1.h"
#include "drav_residency/pins.h"

#include <expected>
#include <optional>
#include <utility>

namespace drav_entry_abi::residency {

// Bytes of the residency's own record beside each resident audio object.
inline constexpr std::uint64_t kAudioPinRecordBytes = 48;

// The host's callbacks on an adapter pin's context.
void retain_graph(void* context);
void release_graph(void* context);

// Resources the host made; dropping them releases the factory's reference through the table.
class NativeResidentResources {
  public:
    NativeResidentResources(void* handle, ResidentResourcesFnV1 release) noexcept
        : handle_(handle), release_(release) {}
    NativeResidentResources(NativeResidentResources&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), release_(other.release_) {}
    NativeResidentResources& operator=(NativeResidentResources&&) = delete;
    ~NativeResidentResources() {
        if (handle_ != nullptr) release_(handle_);
    }
    void* handle() const noexcept { return handle_; }
    // Hands the reference to the host, which releases it through the table itself.
    void* take() noexcept { return std::exchange(handle_, nullptr); }

  private:
    void* handle_;
    ResidentResourcesFnV1 release_;
};

class NativeRenderResourcesFactory {
  public:
    // Refused unless version 1, 48 bytes, non-zero allocation bytes and `pin` present.
    static std::optional<NativeRenderResourcesFactory> from_raw(
        const RawResidentRenderTableV1* table);
    std::uint64_t allocation_bytes() const noexcept { return allocation_bytes_; }
    std::expected<NativeResidentResources, drav_residency::ResourceError> create(
        drav_residency::AdapterPin pin) const;

  private:
    NativeRenderResourcesFactory(const RawResidentRenderTableV1& table, std::uint64_t bytes)
        : table_(table), allocation_bytes_(bytes) {}
    RawResidentRenderTableV1 table_;
    std::uint64_t allocation_bytes_;
};

class NativeAudioResourcesFactory {
  public:
    // Refused unless version 1, 40 bytes, allocation bytes from 1 to 2^64 - 49 and `release`
    // present; the factory's allocation bytes are the table's plus 48.
    static std::optional<NativeAudioResourcesFactory> from_raw(
        const RawResidentAudioTableV1* table);
    std::uint64_t allocation_bytes() const noexcept { return allocation_bytes_; }
    std::expected<NativeResidentResources, drav_residency::ResourceError> create(
        drav_residency::AdapterPin pin) const;

  private:
    NativeAudioResourcesFactory(const RawResidentAudioTableV1& table, std::uint64_t bytes)
        : table_(table), allocation_bytes_(bytes) {}
    RawResidentAudioTableV1 table_;
    std::uint64_t allocation_bytes_;
};

}  // namespace drav_entry_abi::residency

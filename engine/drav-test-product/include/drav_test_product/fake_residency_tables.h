#pragma once
// The host's residency tables as plain C functions over one process-wide fake state, with call
// and live-object counters and scripted answers. Preparation is thread-safe and may sleep; the
// capacity a model preparation needs is read from a small header in the model bytes
// ("NEED" and a little-endian u64), else it is the model's length.

#include "drav_entry_abi/residency_records_v1.h"
#include "drav_host_api/resource_grants.h"
#include "drav_host_api/resources.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace drav_test_product {

struct FakeResidencyTables {
    // Resets every counter and script; call at the start of each test.
    static FakeResidencyTables& reset();
    static FakeResidencyTables& get();

    drav_entry_abi::RawModelPreparationTableV1 model_preparation{};
    drav_entry_abi::RawModelPromotionTableV1 model_promotion{};
    drav_entry_abi::RawAudioPreparationTableV1 audio_preparation{};
    drav_entry_abi::RawAudioPromotionTableV1 audio_promotion{};

    // Devices are addresses of these.
    int model_device = 0;
    int audio_device = 0;

    // Counters.
    std::atomic<int> model_creates{0};
    std::atomic<int> model_destroys{0};
    std::atomic<int> audio_creates{0};
    std::atomic<int> audio_destroys{0};
    std::atomic<int> promotion_begins{0};
    std::atomic<int> promotion_destroys{0};
    std::atomic<int> model_device_releases{0};
    std::atomic<int> audio_device_releases{0};

    // Scripts.
    std::atomic<std::uint32_t> sleep_microseconds{0};
    std::optional<std::uint32_t> model_status;  // answered instead of preparing
    std::uint64_t capacity_excess = 0;          // added to the reported capacity
    std::uint32_t audio_channels = 1;
    std::uint64_t resident_bytes_cut = 0;  // subtracted from a model's device bytes

    // Observed (under the mutex).
    std::mutex mutex;
    std::vector<std::uint64_t> model_capacities;
    std::vector<std::vector<std::pair<std::string, std::string>>> model_dependencies;
    std::vector<std::uint64_t> audio_capacities;

    int live_preparations() const { return model_creates - model_destroys; }
    int live_audio() const { return audio_creates - audio_destroys; }
    int live_promotions() const { return promotion_begins - promotion_destroys; }

    // A bootstrap record with the desktop host's limits over these tables.
    drav_entry_abi::RawResidencyBootstrapV1 bootstrap(bool with_audio);
};

// Model bytes whose preparation needs `capacity` bytes.
std::string model_needing(std::uint64_t capacity, std::string_view rest = "glb");

// Grants over the files of a folder: the locator is a path relative to it.
class DirectoryResourceSource final : public drav_host_api::LogicalResourceSource {
  public:
    explicit DirectoryResourceSource(std::filesystem::path root) : root_(std::move(root)) {}
    std::expected<std::optional<drav_host_api::ResourceReadGrant>, drav_host_api::HostResourceError>
    grant_resource(drav_host_api::HostResourceId kind,
                   std::optional<drav_host_api::HostResourceLocator> locator) noexcept override;
    std::expected<bool, drav_host_api::HostResourceError> read_resource(
        drav_host_api::HostResourceId kind,
        std::optional<drav_host_api::HostResourceLocator> locator,
        drav_core::BoundedVec<std::uint8_t>& out) noexcept override;

    int grants = 0;

  private:
    std::filesystem::path root_;
};

}  // namespace drav_test_product

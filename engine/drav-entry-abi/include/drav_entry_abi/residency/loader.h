#pragma once
// The residency workers' loader over the host's preparation tables: blobs are copied, models and
// sounds are prepared by the host within an escalating working capacity.

#include "drav_entry_abi/residency/granted_source.h"
#include "drav_entry_abi/residency_records_v1.h"
#include "drav_residency/worker.h"

#include <memory>
#include <optional>

namespace drav_entry_abi::residency {

class NativeModelResourceLoader final : public drav_residency::ResourceLoader {
  public:
    // `model_table` counts only when its createPreparation is present.
    NativeModelResourceLoader(std::shared_ptr<ModelSourceOwner> source,
                              std::optional<RawModelPreparationTableV1> model_table,
                              std::optional<RawAudioPreparationTableV1> audio_table);

    std::expected<std::shared_ptr<drav_residency::ModelInputSource>, drav_residency::ResourceError>
    source() override;
    std::expected<std::unique_ptr<drav_residency::PreparedValue>, drav_residency::ResourceError>
    prepare(const drav_residency::ResourceSpec& spec, std::span<const std::uint8_t> bytes,
            std::span<const drav_residency::Dependency> dependencies,
            const drav_residency::Cancellation& cancellation) override;

  private:
    std::shared_ptr<ModelSourceOwner> source_;
    std::optional<RawModelPreparationTableV1> model_table_;
    std::optional<RawAudioPreparationTableV1> audio_table_;
};

}  // namespace drav_entry_abi::residency

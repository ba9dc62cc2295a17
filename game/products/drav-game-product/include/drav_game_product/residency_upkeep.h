#pragma once
// The main thread's side of the residency exchange, run once per frame: the host's completions
// of retirements and sector admissions, the queueing of a prepared sector admission, the sector
// lines, the sector rebase and the arena library's view of the residency.

#include "drav_game_product/arena_sector_residency.h"
#include "drav_host_api/resource_grants.h"
#include "drav_residency/manifest.h"

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

namespace drav_host_api {
class ProductHost;
}

namespace drav_game_product {

class GameArenaLibrary;
class SectorRetirement;
namespace model_residency {
class GameModelResidency;
}

// The host operations the upkeep uses.
class ResidencyUpkeepHost {
  public:
    // kResidencyResultPending, kResidencyResultSuccess or a ResourceError's code.
    virtual std::uint8_t take_residency_extension_result() = 0;
    virtual std::expected<void, drav_residency::ResourceError>
    queue_residency_extension_with_grants(drav_residency::ResourceManifest manifest,
                                          std::vector<drav_host_api::ResidencyGrant> grants) = 0;
    // One line at level 1 under the target; false when it is no valid message or was refused.
    virtual bool log(std::string_view target, std::string_view message) = 0;

  protected:
    ~ResidencyUpkeepHost() = default;
};

// The operations of a ProductHost (extensions without model URI bindings).
class ProductUpkeepHost final : public ResidencyUpkeepHost {
  public:
    explicit ProductUpkeepHost(drav_host_api::ProductHost& host) : host_(&host) {}
    std::uint8_t take_residency_extension_result() override;
    std::expected<void, drav_residency::ResourceError> queue_residency_extension_with_grants(
        drav_residency::ResourceManifest manifest,
        std::vector<drav_host_api::ResidencyGrant> grants) override;
    bool log(std::string_view target, std::string_view message) override;

  private:
    drav_host_api::ProductHost* host_;
};

// The same shared object while the manifest's data is unchanged, so that requests built from it
// keep their identity from frame to frame.
const SharedManifest& shared_manifest(SharedManifest& view,
                                      const drav_residency::ResourceManifest& manifest);

// One frame of the upkeep. The wanted sector admission is the residency's own
// (SectorAdmission::want); `view` keeps the shared manifest between frames; a completed
// retirement clears `retirement`'s stored request. Fails with 90: a
// retirement completing with an error other than Busy, a refused sector line, or a session
// without a source-memory budget.
std::expected<void, std::uint32_t> residency_upkeep(ResidencyUpkeepHost& host,
                                                    model_residency::GameModelResidency* residency,
                                                    GameArenaLibrary* library,
                                                    SectorRetirement* retirement,
                                                    SharedManifest& view);

}  // namespace drav_game_product

#pragma once
// The sector admission of the current arena: the arena's sector residency manifest the residency
// wants to serve, the admission prepared for one manifest, the one the host is extending the
// session with, and what the application last reported about it. The application's residency
// upkeep drives it once per frame; the record only keeps the state. Main thread only.

#include "drav_game_product/model_residency/sectors.h"
#include "drav_host_api/resource_grants.h"
#include "drav_residency/manifest.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drav_game_product::model_residency {

using SharedResidencyManifest = std::shared_ptr<const drav_residency::ResourceManifest>;
using SharedSectorResidency = std::shared_ptr<const SectorResidencyManifest>;

// One model the admission adds to the session: the terrain's asset path, its resource and the
// grant the host reads its bytes through.
struct AdmissionBinding {
    std::string path;
    drav_residency::ResourceId resource;
    drav_host_api::ResourceReadGrant grant;
};

// A sector admission prepared for one manifest (`base`) and one wanted admission (`wanted`):
// `sector` is the wanted admission carried onto that manifest; its manifest is the one to extend
// the session to.
struct PreparedAdmission {
    SharedResidencyManifest base;
    SharedSectorResidency wanted;
    SharedSectorResidency sector;
    std::vector<AdmissionBinding> bindings;

    bool prepared_for(const SharedResidencyManifest& manifest,
                      const SharedSectorResidency& admission) const noexcept {
        return base == manifest && wanted == admission;
    }
};

// A sector admission the host accepted and has not completed yet.
struct Admission {
    SharedSectorResidency wanted;
    SharedSectorResidency sector;
    std::vector<std::string> paths;  // one per binding, in binding order
    std::vector<drav_residency::ResourceId> resources;
};

// The values of the last sector trace line.
struct SectorReport {
    bool admitted = false;
    std::uint64_t groups = 0;
    std::uint64_t active = 0;
    std::uint64_t issued = 0;
    std::uint64_t completed = 0;
    std::uint64_t cancelled = 0;
    std::uint64_t pressure = 0;

    friend bool operator==(const SectorReport&, const SectorReport&) = default;
};

class SectorAdmission {
  public:
    // The arena's sector residency manifest to admit. Another object than the wanted one starts
    // over: nothing prepared, admitted or reported, the last result success.
    void want(SharedSectorResidency wanted) {
        if (wanted == wanted_) return;
        wanted_ = std::move(wanted);
        prepared_.reset();
        admitted_.reset();
        admitted_mark_ = false;
        last_result_.reset();
        outcome_reported_ = false;
        last_report_.reset();
    }
    const SharedSectorResidency& wanted() const noexcept { return wanted_; }

    std::optional<PreparedAdmission>& prepared() noexcept { return prepared_; }
    std::optional<Admission>& in_flight() noexcept { return in_flight_; }
    const std::optional<Admission>& in_flight() const noexcept { return in_flight_; }

    // A completed admission of the wanted manifest: success admits it, an error forgets it.
    void admit(SharedSectorResidency admitted) {
        admitted_ = std::move(admitted);
        admitted_mark_ = admitted_ != nullptr;
    }
    const SharedSectorResidency& admitted() const noexcept { return admitted_; }
    bool admitted_mark() const noexcept { return admitted_mark_; }

    // Success is none.
    std::optional<drav_residency::ResourceError>& last_result() noexcept { return last_result_; }
    const std::optional<drav_residency::ResourceError>& last_result() const noexcept {
        return last_result_;
    }
    bool outcome_reported() const noexcept { return outcome_reported_; }
    void mark_outcome_reported() noexcept { outcome_reported_ = true; }
    void reset_outcome_reported() noexcept { outcome_reported_ = false; }
    std::optional<SectorReport>& last_report() noexcept { return last_report_; }

  private:
    SharedSectorResidency wanted_;
    std::optional<PreparedAdmission> prepared_;
    std::optional<Admission> in_flight_;
    SharedSectorResidency admitted_;
    bool admitted_mark_ = false;
    std::optional<drav_residency::ResourceError> last_result_;
    bool outcome_reported_ = false;
    std::optional<SectorReport> last_report_;
};

}  // namespace drav_game_product::model_residency

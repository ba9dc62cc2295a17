#pragma once
// The game's model residency: one entry per declared model, requested through the open residency
// session while a frame demands it, leased once resident and released in the first frame that
// does not demand it. The record also owns the bootstrap's phase, the progressive scene, the
// sounds' demand, the celestial body cache and the sector prefetch. Main thread only.

// Heavy includes: holds the sector, progressive, audio and celestial residency parts by value

#include "drav_game_presentation/celestial_body.h"
#include "drav_game_product/model_residency/admission.h"
#include "drav_game_product/model_residency/audio.h"
#include "drav_game_product/model_residency/model.h"
#include "drav_game_product/model_residency/progressive.h"
#include "drav_game_product/model_residency/sectors.h"
#include "drav_host_api/log.h"
#include "drav_residency/manifest.h"
#include "drav_residency/session.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace drav_game_product::model_residency {

// DRAV_RENDER_RESOURCE_TRACE is exactly "1".
bool trace_requested_by_environment();

namespace bootstrap {
class Phase;
class ExtensionHost;
struct Prepared;
}  // namespace bootstrap

class GameModelResidency {
  public:
    GameModelResidency(std::unique_ptr<drav_residency::ResourceSession> session,
                       drav_residency::ResourceManifest manifest, bool trace,
                       ErrorLines errors = standard_error_lines());
    GameModelResidency(const GameModelResidency&) = delete;
    GameModelResidency& operator=(const GameModelResidency&) = delete;
    // Drop: joins a running bootstrap worker, retires the sounds, cancels the sector prefetches
    // and every model request and releases every lease, ignoring failures; closes the session.
    ~GameModelResidency();

    // Declares a model (installing the catalogue); an existing entry of the path stays.
    void declare(std::string path, drav_residency::ResourceId resource, bool quiet);
    // Installs the prepared catalogue: its entries, progressive scene, sounds, celestial bodies
    // and manifest replace the old ones.
    void install(bootstrap::Prepared prepared);
    // Installs only model entries and their manifest.
    void install(std::map<std::string, Model, std::less<>> models,
                 drav_residency::ResourceManifest manifest) {
        models_ = std::move(models);
        manifest_ = std::move(manifest);
    }
    // Replaces the manifest the session serves.
    void set_manifest(drav_residency::ResourceManifest manifest) {
        manifest_ = std::move(manifest);
    }

    // The bootstrap: a record made by Bootstrap::start holds the worker's phase until the
    // prepared catalogue is installed.
    void set_phase(std::unique_ptr<bootstrap::Phase> phase);
    bool installed() const noexcept { return phase_ == nullptr; }
    const bootstrap::Phase* phase() const noexcept { return phase_.get(); }
    bootstrap::Phase* phase() noexcept { return phase_.get(); }
    // One step of the loading: true once installed; a failure (90) ends the loading, and every
    // later step fails too.
    std::expected<bool, std::uint32_t> step_bootstrap(bootstrap::ExtensionHost& host);

    // The lease of a model the frame needs; none while it is not resident, has failed or is not
    // declared. Errors end the frame's publication.
    std::expected<std::optional<drav_residency::RetainHandle>, drav_residency::ResourceError>
    demand(std::string_view path);
    // Whether a model entry of the path exists, and whether it has failed.
    bool declares(std::string_view path) const noexcept;
    bool declares_unfailed(std::string_view path) const noexcept;
    // First step of a staged publication: takes leases of resident requests.
    std::expected<void, drav_residency::ResourceError> poll_step();
    // Last step: cancels and releases whatever this frame did not demand.
    std::expected<void, drav_residency::ResourceError> release_step();
    // Trace lines of changed leases, when tracing is on.
    std::expected<void, drav_host_api::HostLogWriteError> report(drav_host_api::LogSink& log);
    // Retires the sounds, cancels the sector prefetches, releases every lease and reports;
    // writes the failure line when a step fails.
    void shutdown(drav_host_api::LogSink& log);
    // Keeps the entries whose resource the manifest still holds.
    void finish_catalogue_retirement(const drav_residency::ResourceManifest& manifest);

    // Entries demanded in the last frame that hold no lease.
    std::size_t unbound_demanded() const noexcept;
    // Lookups of undeclared paths past the remembered set, whose lines were suppressed.
    std::uint64_t suppressed_lookup_lines() const noexcept { return suppressed_lookups_; }
    const std::map<std::string, Model, std::less<>>& models() const noexcept { return models_; }
    const drav_residency::ResourceManifest& manifest() const noexcept { return manifest_; }
    drav_residency::ResourceSession& session() noexcept { return *session_; }
    std::uint64_t trace_sequence() const noexcept { return trace_sequence_; }

    SectorPrefetch& sector_prefetch() noexcept { return prefetch_; }
    SectorAdmission& sector_admission() noexcept { return admission_; }
    const SectorAdmission& sector_admission() const noexcept { return admission_; }
    bool trace() const noexcept { return trace_; }
    const SectorPrefetch& sector_prefetch() const noexcept { return prefetch_; }
    ProgressiveScene& progressive_scene() noexcept { return progressive_; }
    const ProgressiveScene& progressive_scene() const noexcept { return progressive_; }
    AudioDemand& audio_demand() noexcept { return audio_; }
    const AudioDemand& audio_demand() const noexcept { return audio_; }
    const drav_game_presentation::CelestialBodyCache& celestial_bodies() const noexcept {
        return celestial_;
    }
    const ErrorLines& error_lines() const noexcept { return errors_; }

    // The manifest a queued arena retirement was accepted with, held until the host reports it
    // finished and then handed to finish_catalogue_retirement.
    std::optional<drav_residency::ResourceManifest>& retirement_manifest() noexcept {
        return retirement_manifest_;
    }

  private:
    std::expected<void, drav_host_api::HostLogWriteError> trace_line(
        const char* event, const drav_residency::RetainHandle& lease, std::string_view path,
        drav_host_api::LogSink& log);
    std::expected<void, drav_residency::ResourceError> fail_entry(
        const std::string& path, Model& model, drav_residency::ResourceError error);

    SectorPrefetch prefetch_;
    SectorAdmission admission_;
    std::unique_ptr<bootstrap::Phase> phase_;
    ProgressiveScene progressive_;
    AudioDemand audio_;
    std::unique_ptr<drav_residency::ResourceSession> session_;
    drav_residency::ResourceManifest manifest_;
    drav_game_presentation::CelestialBodyCache celestial_;
    std::map<std::string, Model, std::less<>> models_;
    std::optional<drav_residency::ResourceManifest> retirement_manifest_;
    std::set<std::string, std::less<>> undeclared_;
    std::uint64_t suppressed_lookups_ = 0;
    std::uint64_t trace_sequence_ = 0;
    bool trace_ = false;
    ErrorLines errors_;
};

}  // namespace drav_game_product::model_residency

#pragma once
// The game's model residency: one entry per declared model, requested through the open residency
// session while a frame demands it, leased once resident and released in the first frame that
// does not demand it. Main thread only.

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

struct Model {
    std::optional<drav_residency::RequestHandle> request;
    std::optional<drav_residency::RetainHandle> retained;
    std::optional<drav_residency::RetainHandle> traced;
    drav_residency::ResourceId resource;
    std::optional<drav_residency::ResourceError> failure;
    bool demanded = false;
    bool quiet = false;
};

// Lines for standard error, each without its line break.
using ErrorLines = std::function<void(std::string_view line)>;
ErrorLines standard_error_lines();

// The request options of every model request: no deadline, no retry, priority 128.
inline constexpr drav_residency::RequestOptions kModelRequestOptions{std::nullopt, false, 128};
// Undeclared paths whose lookup line is written; later ones are only counted.
inline constexpr std::size_t kMaxReportedUndeclaredPaths = 1024;

// DRAV_RENDER_RESOURCE_TRACE is exactly "1".
bool trace_requested_by_environment();

class GameModelResidency {
  public:
    GameModelResidency(std::unique_ptr<drav_residency::ResourceSession> session,
                       drav_residency::ResourceManifest manifest, bool trace,
                       ErrorLines errors = standard_error_lines());
    GameModelResidency(const GameModelResidency&) = delete;
    GameModelResidency& operator=(const GameModelResidency&) = delete;
    // Drop: cancels and forgets every request and releases every lease, ignoring failures.
    ~GameModelResidency();

    // Declares a model (installing the catalogue); an existing entry of the path stays.
    void declare(std::string path, drav_residency::ResourceId resource, bool quiet);
    // Installs the prepared catalogue: its entries replace the old ones, with its manifest.
    void install(std::map<std::string, Model, std::less<>> models,
                 drav_residency::ResourceManifest manifest) {
        models_ = std::move(models);
        manifest_ = std::move(manifest);
    }
    // Replaces the manifest the session serves.
    void set_manifest(drav_residency::ResourceManifest manifest) {
        manifest_ = std::move(manifest);
    }

    // The lease of a model the frame needs; none while it is not resident, has failed or is not
    // declared. Errors end the frame's publication.
    std::expected<std::optional<drav_residency::RetainHandle>, drav_residency::ResourceError>
    demand(std::string_view path);
    // First step of a staged publication: takes leases of resident requests.
    std::expected<void, drav_residency::ResourceError> poll_step();
    // Last step: cancels and releases whatever this frame did not demand.
    std::expected<void, drav_residency::ResourceError> release_step();
    // Trace lines of changed leases, when tracing is on.
    std::expected<void, drav_host_api::HostLogWriteError> report(drav_host_api::LogSink& log);
    // Releases every lease and reports; writes the failure line when a step fails.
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

  private:
    std::expected<void, drav_host_api::HostLogWriteError> trace_line(
        const char* event, const drav_residency::RetainHandle& lease, std::string_view path,
        drav_host_api::LogSink& log);
    std::expected<void, drav_residency::ResourceError> fail_entry(
        const std::string& path, Model& model, drav_residency::ResourceError error);

    std::unique_ptr<drav_residency::ResourceSession> session_;
    drav_residency::ResourceManifest manifest_;
    std::map<std::string, Model, std::less<>> models_;
    std::set<std::string, std::less<>> undeclared_;
    std::uint64_t suppressed_lookups_ = 0;
    std::uint64_t trace_sequence_ = 0;
    bool trace_ = false;
    ErrorLines errors_;
};

}  // namespace drav_game_product::model_residency

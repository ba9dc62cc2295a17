/*
 * Keeps models loaded only while they are wanted: a demand by path starts a request, a finished
 * request becomes a lease, and a lease that is no longer demanded is released. The order within a
 * frame is poll_step, then demand for the paths in use, then release_step, because poll_step
 * clears the marks that release_step reads. They share the models_ map and one session. Before
 * that, step_bootstrap drives the loading phase, and install takes over the prepared catalogue.
 * shutdown and the destructor give handles back.
 */
#include "drav_game_product/model_residency/residency.h"

#include "drav_game_product/model_residency/phase.h"
#include "drav_game_settings/settings.h"

#include <fmt/format.h>

#include <cstdio>

namespace drav_game_product::model_residency {

using drav_residency::ResidencyState;
using drav_residency::ResourceError;
using drav_residency::RetainHandle;

namespace {
constexpr std::string_view kCategory = "model-residency";
}  // namespace

ErrorLines standard_error_lines() {
    return [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    };
}

bool trace_requested_by_environment() {
    return drav_game_settings::switch_on(drav_game_settings::Setting::render_resource_trace);
}

GameModelResidency::GameModelResidency(std::unique_ptr<drav_residency::ResourceSession> session,
                                       drav_residency::ResourceManifest manifest, bool trace,
                                       ErrorLines errors)
    : session_(std::move(session)),
      manifest_(std::move(manifest)),
      trace_(trace),
      errors_(std::move(errors)) {}

// The results are dropped because a destructor has nobody to report to. The body runs before the
// members are destroyed, so session_ is still alive for these calls. It also takes care of the
// requests that shutdown leaves pending.
GameModelResidency::~GameModelResidency() {
    // A running bootstrap worker is cancelled and joined first.
    phase_.reset();
    (void)audio_.retire(*session_);
    (void)prefetch_.cancel_all(*session_);
    for (auto& [path, model] : models_) {
        if (model.request) {
            (void)session_->cancel(*model.request);
            (void)session_->forget(*model.request);
            model.request.reset();
        }
        if (model.retained) {
            (void)session_->release(*model.retained);
            model.retained.reset();
        }
    }
}

// The maps are replaced whole and no handle of an old entry is given back here, so the old entries
// must hold none by then.
void GameModelResidency::install(bootstrap::Prepared prepared) {
    celestial_ = std::move(prepared.celestial);
    models_ = std::move(prepared.models);
    progressive_ = std::move(prepared.progressive);
    audio_ = std::move(prepared.audio);
    manifest_ = std::move(prepared.catalogue_manifest);
}

void GameModelResidency::set_phase(std::unique_ptr<bootstrap::Phase> phase) {
    phase_ = std::move(phase);
}

// True means no bootstrap is left to do, false that it needs further steps. The phase is destroyed
// only after its own step has returned. After an error it stays, and the next call steps it again.
std::expected<bool, std::uint32_t> GameModelResidency::step_bootstrap(
    bootstrap::ExtensionHost& host) {
    if (!phase_) return true;
    auto stepped = phase_->step(host, *this);
    if (stepped && *stepped) phase_.reset();
    return stepped;
}

bool GameModelResidency::declares(std::string_view path) const noexcept {
    return models_.find(path) != models_.end();
}

bool GameModelResidency::declares_unfailed(std::string_view path) const noexcept {
    const auto at = models_.find(path);
    return at != models_.end() && !at->second.failure;
}

// A path declared twice keeps its first entry, since try_emplace leaves an existing one untouched.
// A quiet model writes no error line when its request or preparation fails.
void GameModelResidency::declare(std::string path, drav_residency::ResourceId resource,
                                 bool quiet) {
    models_.try_emplace(std::move(path), Model{{}, {}, {}, resource, {}, false, quiet});
}

// An empty result without an error means there is no lease to bind; one appears after a later
// poll_step finds the request resident. The mark set here keeps the model through the next
// release_step, even when nothing new is requested.
std::expected<std::optional<RetainHandle>, ResourceError> GameModelResidency::demand(
    std::string_view path) {
    const auto at = models_.find(path);
    if (at == models_.end()) {
        // Arenas come from other players' packages, so any path can arrive: an unknown model
        // stays invisible instead of ending the game, and its line is written once.
        if (undeclared_.contains(path)) return std::nullopt;
        // The set of remembered paths is bounded because the paths come from outside. Past the
        // bound nothing is stored or written; lookups of further paths are only counted, repeats
        // included.
        if (undeclared_.size() >= kMaxReportedUndeclaredPaths) {
            ++suppressed_lookups_;
            return std::nullopt;
        }
        undeclared_.emplace(path);
        errors_(fmt::format("[model-residency-error] stage=lookup asset={}", path));
        return std::nullopt;
    }
    Model& model = at->second;
    model.demanded = true;
    if (!model.request && !model.retained && !model.failure) {
        const auto requested = session_->request(model.resource, kModelRequestOptions);
        if (requested) {
            model.request = *requested;
        } else if (requested.error() == ResourceError::Busy) {
            // Asked again in a later frame.
        } else if (model.quiet) {
            model.failure = requested.error();
        } else {
            // Here the error goes to the caller and no failure is kept, unlike for a quiet model,
            // so a later demand asks again.
            errors_(fmt::format("[model-residency-error] stage=request asset={} error={}",
                                at->first, drav_residency::name(requested.error())));
            return std::unexpected(requested.error());
        }
    }
    return model.retained;
}

// The model must hold a request when this is called. The failure is stored only after the session
// has forgotten that request, so an error from forget leaves the entry unchanged.
std::expected<void, ResourceError> GameModelResidency::fail_entry(const std::string& path,
                                                                  Model& model,
                                                                  ResourceError error) {
    // One corrupt or oversized model leaves its mesh unbound rather than ending the game: the
    // line is written once, and the failure is kept so the model is never requested again.
    if (!model.quiet) {
        errors_(fmt::format("[model-residency-error] stage=prepare asset={} error={}", path,
                            drav_residency::name(error)));
    }
    if (auto forgotten = session_->forget(*model.request); !forgotten) {
        return std::unexpected(forgotten.error());
    }
    model.request.reset();
    model.failure = error;
    return {};
}

std::expected<void, ResourceError> GameModelResidency::poll_step() {
    for (auto& [path, model] : models_) {
        model.demanded = false;
        if (!model.request) continue;
        const auto status = session_->poll(*model.request);
        if (!status) return std::unexpected(status.error());
        switch (status->state) {
            case ResidencyState::Failed:
            case ResidencyState::Cancelled: {
                const ResourceError error = status->error.value_or(ResourceError::InvalidData);
                if (auto failed = fail_entry(path, model, error); !failed) return failed;
                break;
            }
            case ResidencyState::Resident: {
                // The lease is taken before the request is forgotten, so the resource is held by
                // one or the other throughout. If forgetting fails, the new lease goes back and
                // the entry keeps its request.
                const auto lease = session_->retain(*model.request);
                if (!lease) return std::unexpected(lease.error());
                if (auto forgotten = session_->forget(*model.request); !forgotten) {
                    (void)session_->release(*lease);
                    return std::unexpected(forgotten.error());
                }
                model.request.reset();
                model.retained = *lease;
                break;
            }
            default:
                break;
        }
    }
    return {};
}

// Each handle is cleared only after the session has accepted its return, so after an error the
// entry still holds it. Models later in the map then wait for the next call too.
std::expected<void, ResourceError> GameModelResidency::release_step() {
    for (auto& [path, model] : models_) {
        if (model.demanded) continue;
        if (model.request) {
            if (auto cancelled = session_->cancel(*model.request); !cancelled) {
                return std::unexpected(cancelled.error());
            }
            if (auto forgotten = session_->forget(*model.request); !forgotten) {
                return std::unexpected(forgotten.error());
            }
            model.request.reset();
        }
        if (model.retained) {
            if (auto released = session_->release(*model.retained); !released) {
                return std::unexpected(released.error());
            }
            model.retained.reset();
        }
    }
    return {};
}

std::expected<void, drav_host_api::HostLogWriteError> GameModelResidency::trace_line(
    const char* event, const RetainHandle& lease, std::string_view path,
    drav_host_api::LogSink& log) {
    ++trace_sequence_;
    const std::string line = fmt::format(
        "[model-residency-trace] sequence={} event={} scope={} slot={} generation={} key=assets/{}",
        trace_sequence_, event, lease.scope, lease.slot, lease.generation, path);
    return drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, kCategory, line);
}

std::expected<void, drav_host_api::HostLogWriteError> GameModelResidency::report(
    drav_host_api::LogSink& log) {
    if (!trace_) return {};
    for (auto& [path, model] : models_) {
        // Compares the lease held now with the one last logged. If A was logged and B is held, it
        // writes release A, then retain B; a lease taken and dropped between two calls leaves no
        // line.
        if (model.retained == model.traced) continue;
        if (model.traced) {
            if (auto written = trace_line("release", *model.traced, path, log); !written) {
                return written;
            }
        }
        if (model.retained) {
            if (auto written = trace_line("retain", *model.retained, path, log); !written) {
                return written;
            }
        }
        // Updated only after the writes succeeded, so a failed one is repeated by the next call.
        model.traced = model.retained;
    }
    return {};
}

void GameModelResidency::shutdown(drav_host_api::LogSink& log) {
    const auto fail = [&] {
        (void)drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelError, kCategory,
                                             "[model-residency] status=failed operation=shutdown");
    };
    // retire returns the error itself, so a value means failure, while cancel_all returns an
    // expected that is false on failure.
    if (audio_.retire(*session_)) return fail();
    if (!prefetch_.cancel_all(*session_)) return fail();
    std::size_t pending = 0;
    for (const auto& [path, model] : models_)
        pending += model.request ? 1 : 0;
    if (trace_ && pending > 0) {
        const auto metrics = session_->metrics();
        if (!metrics) return fail();
        const std::string summary =
            fmt::format("[model-residency] phase=shutdown pending={} cpuBytes={} gpuBytes={}",
                        pending, metrics->memory_used, metrics->device_used);
        if (!drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, kCategory,
                                            summary)) {
            return fail();
        }
        std::size_t written = 0;
        for (const auto& [path, model] : models_) {
            if (!model.request) continue;
            // At most three pending models are listed: with 10 pending, the summary says 10 and
            // three lines follow. Their requests are not cancelled here.
            if (written == 3) break;
            ++written;
            const auto status = session_->poll(*model.request);
            const std::string state =
                status ? "Some(" + drav_residency::debug_string(*status) + ")" : "None";
            const std::string line =
                fmt::format("[model-residency] pending key=assets/{} state={}", path, state);
            if (!drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, kCategory,
                                                line)) {
                return fail();
            }
        }
    }
    for (auto& [path, model] : models_) {
        if (!model.retained) continue;
        if (!session_->release(*model.retained)) return fail();
        model.retained.reset();
    }
    // Runs after the releases so that the trace closes each logged lease with a release line.
    if (!report(log)) return fail();
}

// Erasing an entry gives nothing back to the session, so a model that has left the manifest must
// hold no request or lease at this point.
void GameModelResidency::finish_catalogue_retirement(
    const drav_residency::ResourceManifest& manifest) {
    std::erase_if(models_, [&](const auto& entry) {
        return manifest.resource(entry.second.resource) == nullptr;
    });
}

// Counts models that are still loading as well as failed ones. Right after poll_step it is zero,
// because the marks are clear until demand is called.
std::size_t GameModelResidency::unbound_demanded() const noexcept {
    std::size_t count = 0;
    for (const auto& [path, model] : models_)
        count += model.demanded && !model.retained ? 1 : 0;
    return count;
}

}  // namespace drav_game_product::model_residency

// The arena session's side of the residency exchange on the main thread: the host's retirement and
// sector admission completions, the sector rebase, the sector lines, the arena library's view of
// the residency, and the retirement of sector resources that no arena in use needs any more.

#include "application_failures.h"
#include "application_log.h"
#include "drav_game_presentation/terrain.h"
#include "drav_game_product/arena_library.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/model_residency/sectors.h"
#include "drav_game_product/residency_upkeep.h"
#include "drav_host_api/product_host.h"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace drav_game_product {
namespace {

using application_failure::kResidencyFailed;
constexpr std::string_view kSectorTarget = "sector-residency";

// A terrain source's shared reader as the host reads it through a grant.
class TerrainGrantReader final : public drav_host_api::WorkerResourceReader {
  public:
    // The adapter takes a share in the reader, so the reader lives at least as long as this
    // object, whatever the sector data that supplied it does in the meantime.
    explicit TerrainGrantReader(std::shared_ptr<const drav_game_presentation::terrain::Reader> r)
        : reader_(std::move(r)) {}
    // Runs the shared reader's own read and hands back its outcome unchanged. The override is
    // noexcept, so an exception that escaped the reader would end the process instead of reaching
    // the host.
    drav_host_api::GrantReadOutcome read(
        drav_core::BoundedVec<std::uint8_t>& out,
        const drav_host_api::CancelTest& cancel) const noexcept override {
        return reader_->read(out, cancel);
    }

  private:
    std::shared_ptr<const drav_game_presentation::terrain::Reader> reader_;
};

// The ids of the residency's requests in use (a request handle or a lease): model entries in
// their map's order, then the sector prefetch's groups. Written into the caller's list, which
// keeps its capacity from frame to frame.
void ids_in_use(const model_residency::GameModelResidency& residency,
                std::vector<drav_residency::ResourceId>& ids) {
    ids.clear();
    for (const auto& [path, model] : residency.models()) {
        // An entry with a request, a retained lease or both counts once; an entry with neither is
        // left out, which lets a retirement consider its resource.
        if (model.request || model.retained) ids.push_back(model.resource);
    }
    const auto& prefetch = residency.sector_prefetch();
    if (const auto& plan = prefetch.plan()) {
        const auto& slots = prefetch.slots();
        // Slot i stands for group_ids[i], so the loop stops at the shorter of the two lists and
        // never indexes past the plan.
        for (std::size_t i = 0; i < slots.size() && i < plan->group_ids.size(); ++i) {
            if (slots[i].request) ids.push_back(plan->group_ids[i]);
        }
    }
}

// A completed rebase of the wanted admission, ready to queue: one binding per terrain the host
// does not hold yet (the sources that still carry a reader).
model_residency::PreparedAdmission prepared_admission(const RebaseRequest& request,
                                                      SharedSectorManifest sector) {
    // The manifest and sector the rebase was asked for are stored beside its result. prepared_for
    // compares them with the current ones later, which is how a prepared admission that has gone
    // stale is recognised.
    model_residency::PreparedAdmission prepared{
        request.base, request.sector, std::move(sector), {}};
    // The loop reads the sector through the prepared admission because the parameter was moved
    // into it above.
    for (const auto& terrain : prepared.sector->terrain_sources) {
        if (!terrain.reader) continue;
        prepared.bindings.push_back({std::string(terrain.mesh.asset.as_str()), terrain.id,
                                     drav_host_api::ResourceReadGrant::adopt(
                                         std::make_unique<TerrainGrantReader>(terrain.reader))});
    }
    return prepared;
}

// Steps 3 to 5: the admission's completion, the queueing of a prepared one and the lines.
std::expected<void, std::uint32_t> admission_steps(ResidencyUpkeepHost& host,
                                                   model_residency::GameModelResidency& residency,
                                                   SharedManifest& view) {
    auto& admission = residency.sector_admission();
    // An admission and a retirement both learn their outcome from the same host call.
    // residency_upkeep therefore skips these steps while a retirement is pending, and
    // retire_obsolete asks for none while an admission is in flight; otherwise one could take the
    // other's result.
    if (auto& flight = admission.in_flight(); flight) {
        const std::uint8_t result = host.take_residency_extension_result();
        if (result != drav_host_api::kResidencyResultPending) {
            // The flight is moved out and its slot emptied before the result is applied, so the
            // readiness test further down already sees no flight and may queue the next admission
            // in the same pass.
            model_residency::Admission done = std::move(*flight);
            flight.reset();
            const bool success = result == drav_host_api::kResidencyResultSuccess;
            // A successful extension changes what the host holds even if another sector is wanted
            // by now, so the terrain declarations and the manifest are taken over regardless. Only
            // the admit and install below depend on the sector still being the wanted one.
            if (success) {
                for (const auto& terrain : done.sector->terrain_sources) {
                    residency.declare(std::string(terrain.mesh.asset.as_str()), terrain.id, false);
                }
                residency.set_manifest(done.sector->manifest);
            }
            // The null test matters: with nothing wanted any more, two null pointers would
            // otherwise compare equal and admit a sector nobody asked for.
            if (done.wanted != nullptr && done.wanted == admission.wanted()) {
                admission.admit(success ? done.sector : nullptr);
                if (success) residency.sector_prefetch().install(done.sector, true);
            }
            // Success clears the last error. A failure is kept as the resource error with the
            // host's code, and while it stands neither a queueing here nor a rebase in
            // residency_upkeep is started.
            admission.last_result() =
                success ? std::nullopt
                        : std::optional(static_cast<drav_residency::ResourceError>(result));
        }
    }

    // A presentation that activated its arena again has reset the prefetch: the admitted plan
    // goes back in.
    if (admission.admitted_mark() && residency.sector_prefetch().plan() != admission.admitted()) {
        residency.sector_prefetch().install(admission.admitted(), true);
    }

    // Taken after the completion above, so a manifest installed a moment ago is already the one
    // that a prepared admission is checked against.
    const SharedManifest& current = shared_manifest(view, residency.manifest());
    const auto& wanted = admission.wanted();
    auto& prepared = admission.prepared();
    // A prepared admission extends one exact manifest for one exact sector. If either has changed
    // it is dropped, and residency_upkeep then asks the library for a new rebase.
    if (prepared && !prepared->prepared_for(current, wanted)) prepared.reset();
    // Queueing needs a wanted sector, no flight, no admission already made and no recorded error.
    // Together these keep it to one extension at a time and stop a failed one from being repeated
    // on each pass.
    const bool ready = !admission.in_flight() && !admission.admitted_mark() &&
                       !admission.last_result() && wanted != nullptr;
    if (ready && prepared) {
        // The grants are built from copies of the bindings, so the prepared admission stays whole
        // and can be offered again if the host answers Busy.
        std::vector<drav_host_api::ResidencyGrant> grants;
        for (const auto& binding : prepared->bindings) {
            grants.emplace_back(binding.resource, binding.grant);
        }
        auto queued = host.queue_residency_extension_with_grants(prepared->sector->manifest,
                                                                 std::move(grants));
        // On acceptance the flight copies the wanted sector and its rebased form before the
        // prepared admission is released. On Busy nothing changes and the next pass tries again.
        // Another error drops the prepared admission and is recorded, to be logged below.
        if (queued) {
            model_residency::Admission flight{prepared->wanted, prepared->sector, {}, {}};
            admission.in_flight() = std::move(flight);
            prepared.reset();
        } else if (queued.error() != drav_residency::ResourceError::Busy) {
            prepared.reset();
            admission.last_result() = queued.error();
        }
    }

    // The prefetch outcome: the admission's error, the wanted binding's own, or the prefetch's.
    std::optional<drav_residency::ResourceError> outcome = admission.last_result();
    if (!outcome && wanted != nullptr) outcome = wanted->status;
    auto& prefetch = residency.sector_prefetch();
    const auto unavailable = [&](drav_residency::ResourceError error) {
        return host.log(kSectorTarget, "[sector-residency] prefetch=unavailable error=" +
                                           std::string(drav_residency::name(error)) +
                                           " visibleDemand=active");
    };
    // The mark is set only after the line has been written, and it keeps later passes from logging
    // the same outcome again. A failed write ends the upkeep with kResidencyFailed.
    if (outcome && !admission.outcome_reported()) {
        if (!unavailable(*outcome)) return std::unexpected(kResidencyFailed);
        admission.mark_outcome_reported();
    }
    // The prefetch keeps its own error and its own mark, so its failure is logged even when the
    // admission went through or has already been reported.
    if (const auto error = prefetch.last_error(); error && !prefetch.reported()) {
        if (!unavailable(*error)) return std::unexpected(kResidencyFailed);
        prefetch.mark_reported();
    }

    if (residency.trace() && wanted != nullptr) {
        model_residency::SectorReport report;
        report.admitted = admission.admitted_mark();
        report.groups = wanted->group_ids.size();
        for (const auto& slot : prefetch.slots())
            report.active += slot.request ? 1 : 0;
        const auto& counters = prefetch.counters();
        report.issued = counters.issued;
        report.completed = counters.completed;
        report.cancelled = counters.cancelled;
        report.pressure = counters.pressure;
        auto& last = admission.last_report();
        // The trace line is written only when a figure differs from the last report. If active
        // goes from 1 to 2 a line appears; if the next pass finds the same figures, none does. The
        // report is stored after the write, so it describes what was really logged.
        if (!last || *last != report) {
            const std::string line = fmt::format(
                "[sector-residency] admitted={} groups={} active={} issued={} completed={} "
                "cancelled={} pressure={} maxActive=2",
                report.admitted, report.groups, report.active, report.issued, report.completed,
                report.cancelled, report.pressure);
            if (!host.log(kSectorTarget, line)) return std::unexpected(kResidencyFailed);
            last = report;
        }
    }
    return {};
}

}  // namespace

std::uint8_t ProductUpkeepHost::take_residency_extension_result() {
    return host_->take_residency_extension_result();
}

std::expected<void, drav_residency::ResourceError>
ProductUpkeepHost::queue_residency_extension_with_grants(
    drav_residency::ResourceManifest manifest, std::vector<drav_host_api::ResidencyGrant> grants) {
    return host_->queue_residency_extension_with_grants(std::move(manifest), {}, std::move(grants));
}

bool ProductUpkeepHost::log(std::string_view target, std::string_view message) {
    return application_log::write(*host_, 1, target, message);
}

// Keeps one shared copy of the manifest and replaces it only when the data differs, so requests
// built from an unchanged manifest share the same object. Holders of an older copy keep it alive.
// The result refers to the view itself, so a later call with a changed manifest also changes what
// an earlier reference shows.
const SharedManifest& shared_manifest(SharedManifest& view,
                                      const drav_residency::ResourceManifest& manifest) {
    if (!view || !view->same_data(manifest)) {
        view = std::make_shared<const drav_residency::ResourceManifest>(manifest);
    }
    return view;
}

// One upkeep pass in fixed order: the completion of a retirement, the admission steps, then the
// library's rebase and preparation context. Each stage reads the manifest the earlier one may have
// replaced. The library and the retirement may be null, and their parts are then skipped.
std::expected<void, std::uint32_t> residency_upkeep(ResidencyUpkeepHost& host,
                                                    model_residency::GameModelResidency* residency,
                                                    GameArenaLibrary* library,
                                                    SectorRetirement* retirement,
                                                    SharedManifest& view) {
    // Without a residency the library is told that no rebase is wanted and loses its preparation
    // context, so it no longer prepares against a manifest that is gone.
    if (residency == nullptr) {
        if (library != nullptr) {
            (void)library->poll_rebase(std::nullopt);
            library->set_preparation_context(std::nullopt);
        }
        return {};
    }
    // A retirement the host accepted: its completion applies the trimmed manifest. While it
    // runs, the admission and its lines wait.
    bool admission_turn = true;
    if (auto& accepted = residency->retirement_manifest(); accepted) {
        const std::uint8_t result = host.take_residency_extension_result();
        if (result == drav_host_api::kResidencyResultSuccess) {
            // The catalogue is finished while the trimmed manifest is still intact; the next line
            // moves it into the residency. Swapping the two would pass on a moved-from manifest.
            residency->finish_catalogue_retirement(*accepted);
            residency->set_manifest(std::move(*accepted));
            accepted.reset();
            if (retirement != nullptr) retirement->clear();
        } else if (result == static_cast<std::uint8_t>(drav_residency::ResourceError::Busy)) {
            accepted.reset();
        } else if (result == drav_host_api::kResidencyResultPending) {
            admission_turn = false;
        } else {
            return std::unexpected(kResidencyFailed);
        }
    }
    if (admission_turn) {
        if (auto done = admission_steps(host, *residency, view); !done) return done;
    }

    if (library != nullptr) {
        auto& admission = residency->sector_admission();
        // Fetched again because a completed retirement or admission in this pass may have replaced
        // the manifest.
        const SharedManifest& current = shared_manifest(view, residency->manifest());
        const auto& wanted = admission.wanted();
        auto& prepared = admission.prepared();
        // A rebase is asked for only when nothing is running or admitted, no error is recorded and
        // no prepared admission fits the current manifest and sector. In other cases the library
        // is polled with no request.
        const bool rebase = !residency->retirement_manifest() && !admission.in_flight() &&
                            !admission.admitted_mark() && !admission.last_result() &&
                            wanted != nullptr &&
                            !(prepared && prepared->prepared_for(current, wanted));
        if (rebase) {
            prepared.reset();
            const RebaseRequest request{current, wanted};
            auto completion = library->poll_rebase(request);
            // The library may still deliver the result of an earlier request. Only one for this
            // very manifest and sector is used; another is ignored.
            if (completion && completion->request.same_as(request)) {
                if (completion->result) {
                    // The admission steps have already run, so what is prepared here is queued on
                    // a later pass, after being checked against the manifest again.
                    prepared = prepared_admission(request, std::move(*completion->result));
                } else {
                    admission.last_result() = completion->result.error();
                }
            }
        } else {
            (void)library->poll_rebase(std::nullopt);
        }

        // The budget can fail to be read or can be absent, and either ends the upkeep. The context
        // is set last so that it carries the manifest as this pass leaves it.
        auto budget = residency->session().source_memory_budget();
        if (!budget || !*budget) return std::unexpected(kResidencyFailed);
        library->set_preparation_context(
            PreparationContext{shared_manifest(view, residency->manifest()), std::move(*budget)});
    }
    return {};
}

// Gives the library the same context that residency_upkeep sets at its end, but without polling
// the host or the library. Without a library there is nothing to do, and a null residency
// withdraws the context.
std::expected<void, std::uint32_t> ArenaSession::refresh_preparation_context(
    model_residency::GameModelResidency* residency) {
    if (!library_) return {};
    if (residency == nullptr) {
        library_->set_preparation_context(std::nullopt);
        return {};
    }
    auto budget = residency->session().source_memory_budget();
    if (!budget || !*budget) return std::unexpected(kResidencyFailed);
    library_->set_preparation_context(PreparationContext{
        shared_manifest(residency_manifest_view_, residency->manifest()), std::move(*budget)});
    return {};
}

// Names the wanted sector before the pass runs, because the steps compare flights and prepared
// admissions with it. With no current arena the wanted sector is null, and nothing new is then
// admitted.
std::expected<void, std::uint32_t> ArenaSession::residency_upkeep(
    drav_host_api::ProductHost& host, model_residency::GameModelResidency* residency) {
    if (residency != nullptr) {
        // The current arena's sector residency is the admission the residency wants.
        residency->sector_admission().want(owner_.current ? owner_.current->sector_models
                                                          : nullptr);
    }
    ProductUpkeepHost upkeep(host);
    return drav_game_product::residency_upkeep(upkeep, residency, library_.get(), &retirement_,
                                               residency_manifest_view_);
}

std::expected<void, std::uint32_t> ArenaSession::retire_obsolete(
    drav_host_api::ProductHost& host, model_residency::GameModelResidency* residency,
    bool changing) {
    if (!library_) return {};
    if (residency == nullptr) {
        (void)library_->poll_retirement(std::nullopt);
        return {};
    }
    // A retirement is worked out only from a settled state. While an arena change, a pending
    // arena, another retirement or an admission is under way, or the residency is not installed,
    // the request stays empty and the step below runs without one.
    changing = changing || library_->arena_change_running() || owner_.pending != nullptr ||
               residency->retirement_manifest().has_value() ||
               residency->sector_admission().in_flight().has_value() || !residency->installed();
    std::optional<RetirementRequest> request;
    if (!changing) {
        // The ids are gathered in a reused list and compared with the shared one, order included.
        // A new shared list is made only when they differ, so an unchanged set keeps the same
        // pointer from frame to frame.
        ids_in_use(*residency, in_use_scratch_);
        if (!in_use_view_ || *in_use_view_ != in_use_scratch_) {
            in_use_view_ =
                std::make_shared<const std::vector<drav_residency::ResourceId>>(in_use_scratch_);
        }
        request.emplace(
            RetirementRequest{shared_manifest(residency_manifest_view_, residency->manifest()),
                              in_use_view_, residency->sector_prefetch().plan(), nullptr});
        // The current arena's sector models join the request only when they carry no error status.
        if (owner_.current && owner_.current->sector_models &&
            !owner_.current->sector_models->status) {
            request->second = owner_.current->sector_models;
        }
    }
    auto accepted = retirement_.step(*library_, std::move(request),
                                     [&](const drav_residency::ResourceManifest& trimmed) {
                                         return host.queue_residency_retirement(trimmed);
                                     });
    // An error from the step fails the session, while an empty answer means nothing was accepted.
    // A trimmed manifest the host accepted is stored in the residency, where residency_upkeep
    // waits for its completion and further retirements are held back.
    if (!accepted) return std::unexpected(kResidencyFailed);
    if (*accepted) residency->retirement_manifest() = std::move(**accepted);
    return {};
}

}  // namespace drav_game_product

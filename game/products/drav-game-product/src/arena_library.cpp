/*
 * Prepares arenas on worker threads and runs rebase and retirement jobs beside them, making less
 * urgent work give way. The request, queue and poll methods don't wait for a running worker: they
 * raise its cancel flag, and a later call joins it once it has finished. A slot therefore stays
 * taken after a cancel until some poll clears it, so callers must keep polling. The functions in
 * the initial namespace do the reading and checking on the worker thread, and poll_scene or poll
 * hands over the candidate. SectorRetirement sits on top, feeding poll_retirement and passing its
 * manifest to a queue.
 */
#include "drav_game_product/arena_library.h"

#include "drav_client/map_package.h"
#include "drav_core/bounded_vec.h"

#include <ostream>
#include <string_view>
#include <utility>

namespace drav_game_product {
namespace {

using LibraryErrorKind = GameArenaLibraryErrorKind;

std::string_view name(LibraryErrorKind kind) {
    switch (kind) {
        case LibraryErrorKind::Allocation:
            return "Allocation";
        case LibraryErrorKind::Arena:
            return "Arena";
        case LibraryErrorKind::Busy:
            return "Busy";
        case LibraryErrorKind::Cancelled:
            return "Cancelled";
        case LibraryErrorKind::IdentityMismatch:
            return "IdentityMismatch";
        case LibraryErrorKind::InvalidLocator:
            return "InvalidLocator";
        case LibraryErrorKind::MissingPreinstalled:
            return "MissingPreinstalled";
        case LibraryErrorKind::Resource:
            return "Resource";
        case LibraryErrorKind::TransferPolicy:
            return "TransferPolicy";
        case LibraryErrorKind::Unavailable:
            return "Unavailable";
        case LibraryErrorKind::Worker:
            return "Worker";
    }
    // Only a value outside the listed kinds gets here.
    return "Unknown";
}

std::unexpected<GameArenaLibraryError> library_fail(LibraryErrorKind kind) {
    return std::unexpected(GameArenaLibraryError::of(kind));
}

std::unexpected<GameArenaLibraryError> arena_failure(const GameArenaError& error) {
    return std::unexpected(GameArenaLibraryError{LibraryErrorKind::Arena, error, {}});
}

// Returns the first grant with this digest, or null. The pointer leads into the vector itself, so
// it holds only as long as the vector isn't changed.
const GrantedArena* find_granted(const std::vector<GrantedArena>& granted,
                                 const ArenaDigest& artifact) {
    for (const auto& arena : granted) {
        if (arena.artifact_sha256 == artifact) return &arena;
    }
    return nullptr;
}

}  // namespace

// Only the Arena and Resource kinds carry a nested error worth printing, shown in brackets after
// the name. The others print the bare name, for example "Busy".
std::string debug_string(const GameArenaLibraryError& error) {
    std::string text(name(error.kind));
    if (error.kind == LibraryErrorKind::Arena) {
        text.append("(").append(debug_string(error.arena)).append(")");
    } else if (error.kind == LibraryErrorKind::Resource) {
        text.append("(").append(drav_host_api::debug_string(error.resource)).append(")");
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const GameArenaLibraryError& error) {
    return out << debug_string(error);
}

// Narrows the library's kinds to three protocol reasons. Kinds without a case of their own, such
// as Cancelled, Worker or Allocation, are all reported as ValidationFailed, so a new kind lands
// there too unless it gets a case.
drav_protocol::MapStatusReason map_status_reason(const GameArenaLibraryError& error) noexcept {
    switch (error.kind) {
        case LibraryErrorKind::IdentityMismatch:
            return drav_protocol::MapStatusReason::HashMismatch;
        case LibraryErrorKind::MissingPreinstalled:
        case LibraryErrorKind::Unavailable:
            return drav_protocol::MapStatusReason::MissingPreinstalled;
        default:
            return drav_protocol::MapStatusReason::ValidationFailed;
    }
}

GameArenaLibrary::GameArenaLibrary(std::vector<GrantedArena> granted_arenas)
    : granted_arenas_(std::move(granted_arenas)) {}

GameArenaLibrary::~GameArenaLibrary() {
    pending_offer_.reset();
    if (retirement_worker_) {
        retirement_worker_->cancel->store(true, std::memory_order_relaxed);
        retirement_worker_.reset();  // waits for the worker
    }
    if (rebase_worker_) {
        rebase_worker_->cancel->store(true, std::memory_order_relaxed);
        rebase_worker_.reset();
    }
    // Both flags go up before either wait, so the two workers wind down side by side and the
    // second wait is shortened by the first.
    if (requested_worker_) requested_worker_->cancel->store(true, std::memory_order_relaxed);
    if (scene_worker_) scene_worker_->cancel->store(true, std::memory_order_relaxed);
    requested_worker_.reset();
    scene_worker_.reset();
}

// Who yields to whom, in one place:
//
//   work asked for        | starts only when                          | cancels when asked
//   ----------------------+-------------------------------------------+-------------------------
//   initial, title arena  | nothing runs, no offer, nothing abandoned | a running retirement
//   requested arena       | scene, rebase, retirement reaped          | requested, retirement,
//                         |                                           | rebase, scene workers
//   rebase                | no offer, no requested or scene worker,   | a running retirement
//                         | retirement reaped                         |
//   retirement            | no offer, no requested, scene or rebase   | -
//                         | worker                                    |
//
// Dropping the library cancels and joins retirement, then rebase, then (both cancelled first)
// the requested arena and the scene.
bool GameArenaLibrary::idle() const noexcept {
    // The abandoned flags count as work although no thread is left. If a new scene could start
    // while one was set, poll_scene would report the old cancellation against the new preparation.
    return !scene_worker_ && !requested_worker_ && !pending_offer_ && !rebase_worker_ &&
           !retirement_worker_ && !frontend_abandoned_ && !initial_abandoned_;
}

// Only raises the flag, and only for an initial scene; a frontend scene in the same slot is left
// alone. The slot is freed later, when a poll finds the worker finished.
void GameArenaLibrary::cancel_initial() noexcept {
    if (scene_worker_ && scene_worker_->kind() == SceneKind::Initial) {
        scene_worker_->cancel->store(true, std::memory_order_relaxed);
    }
}

std::expected<void, GameArenaLibraryError> GameArenaLibrary::start_scene(
    const char* name, drav_host_api::ResourceReadGrant reader,
    std::optional<ArenaDigest> expected_gameplay,
    std::variant<FrontendTarget, InitialTarget> target) {
    auto cancel = new_cancel_flag();
    // The closure takes copies of the context and the expected digest and owns the reader; it
    // holds no pointer to the library. The shared cancel flag is the library's way to reach it
    // while it runs.
    auto worker = WorkerHandle<SceneResult>::start(
        name, [cancel, reader = std::move(reader), expected_gameplay, context = context_] {
            return initial::prepare_scene(reader, *cancel, expected_gameplay, context);
        });
    if (!worker) return library_fail(LibraryErrorKind::Worker);
    // Callers check idle() first, so the slot is empty here. Filling it only after the worker has
    // started means a failed start leaves no half-made entry behind.
    scene_worker_.emplace(
        ActiveScenePreparation{std::move(target), std::move(cancel), std::move(*worker)});
    return {};
}

std::expected<InitialRequest, GameArenaLibraryError> GameArenaLibrary::request_initial(
    drav_host_api::LogicalResourceSource& host, const GameArenaLaunch* launch,
    const GameArenaCatalogue* catalogue) {
    const std::string* current_path =
        launch != nullptr && launch->current_arena ? &*launch->current_arena : nullptr;
    const GameArenaCatalogueEntry* entry = nullptr;
    if (current_path != nullptr && catalogue != nullptr) {
        // Finds the catalogue entry of the launch's current arena. Without a launch, a current
        // path, a catalogue or a match the entry stays null, and the arena is then loaded without
        // expected digests.
        for (const auto& candidate : catalogue->entries()) {
            if (candidate.path == *current_path) {
                entry = &candidate;
                break;
            }
        }
    }
    // retire_retirement has to come first: it cancels a running retirement, which idle() would
    // otherwise count as work. While that worker is still stopping the answer is Busy, and the
    // caller can ask again.
    if (!retire_retirement() || !idle()) return library_fail(LibraryErrorKind::Busy);

    const drav_host_api::HostResourceId kind{kArenaResource};
    auto grant = host.grant_resource(kind, std::nullopt);
    if (!grant)
        return std::unexpected(
            GameArenaLibraryError{LibraryErrorKind::Resource, {}, grant.error()});
    if (!grant->has_value() && current_path != nullptr) {
        // A plain packaged start binds no runtime arena, so the unnamed grant is empty; the
        // launch's current arena is one of the catalogue's files, which the host grants by path.
        const auto locator = drav_host_api::HostResourceLocator::try_new(*current_path);
        // A path that can't be made into a locator leaves the grant empty, so it ends as
        // Unavailable below.
        if (locator) {
            grant = host.grant_resource(kind, *locator);
            if (!grant) {
                return std::unexpected(
                    GameArenaLibraryError{LibraryErrorKind::Resource, {}, grant.error()});
            }
        }
    }
    // An empty grant is a normal outcome only if the launch named no arena. Once a path was given,
    // finding nothing under it is an error.
    if (!grant->has_value()) {
        if (entry == nullptr && current_path == nullptr) return InitialRequest::NoArena;
        return library_fail(LibraryErrorKind::Unavailable);
    }
    std::optional<ArenaDigest> gameplay;
    InitialTarget target;
    if (entry != nullptr) {
        // These two digests are used at different times: the gameplay digest goes to the worker
        // for preparing the candidate, while the artifact digest waits in the target until
        // poll_scene compares it with what was loaded.
        gameplay = entry->source_gameplay_sha256;
        target.artifact_sha256 = entry->artifact_sha256;
    }
    auto started = start_scene("drav-initial-arena", std::move(**grant), gameplay, target);
    if (!started) return std::unexpected(started.error());
    return InitialRequest::Started;
}

// Returns false, not an error, while other work is in the way; the call may then already have told
// a running retirement to stop, so repeating it later can succeed. True means that the worker has
// started and poll_scene with the Frontend kind will deliver the outcome.
std::expected<bool, GameArenaLibraryError> GameArenaLibrary::request_frontend(
    const GameArenaCatalogueEntry& entry) {
    if (!retire_retirement() || !idle()) return false;
    const GrantedArena* granted = find_granted(granted_arenas_, entry.artifact_sha256);
    if (granted == nullptr) return library_fail(LibraryErrorKind::MissingPreinstalled);
    auto started = start_scene("drav-frontend-arena", granted->reader, entry.source_gameplay_sha256,
                               FrontendTarget{entry.path, entry.arena_id, entry.artifact_sha256});
    if (!started) return std::unexpected(started.error());
    return true;
}

std::expected<std::optional<SceneReady>, GameArenaLibraryError> GameArenaLibrary::poll_scene(
    SceneKind kind) {
    bool& abandoned = kind == SceneKind::Frontend ? frontend_abandoned_ : initial_abandoned_;
    // The exchange clears the flag as it reads it, so an abandoned preparation is reported as
    // Cancelled exactly once, and only to the poller of its own kind.
    if (std::exchange(abandoned, false)) return library_fail(LibraryErrorKind::Cancelled);
    if (!scene_worker_ || scene_worker_->kind() != kind || !scene_worker_->worker.finished()) {
        return std::optional<SceneReady>();
    }
    // The worker is moved out and the slot cleared before the join, so the slot is free again on
    // every return path below, failures included.
    ActiveScenePreparation active = std::move(*scene_worker_);
    scene_worker_.reset();
    auto result = active.worker.join();
    // The flag outranks the result: a candidate that was completed just as the cancel arrived is
    // still dropped.
    if (active.cancel->load(std::memory_order_relaxed))
        return library_fail(LibraryErrorKind::Cancelled);
    if (!result) return library_fail(LibraryErrorKind::Worker);
    if (!*result) return std::unexpected(result->error());
    auto candidate = std::move(**result);
    const auto& artifact = candidate->arena.artifact_sha256;
    // A frontend target always names the artifact it wants. An initial target may have none, when
    // no catalogue entry was found, and then any loaded artifact passes.
    const bool matches = std::visit(
        [&](const auto& target) {
            using Target = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<Target, FrontendTarget>) {
                return target.artifact_sha256 == artifact;
            } else {
                return !target.artifact_sha256 || *target.artifact_sha256 == artifact;
            }
        },
        active.target);
    if (!matches) return library_fail(LibraryErrorKind::IdentityMismatch);
    return std::optional<SceneReady>(SceneReady{std::move(active.target), std::move(candidate)});
}

std::expected<void, GameArenaLibraryError> GameArenaLibrary::queue_requested(
    const drav_protocol::MapOffer& offer) {
    // Repeating the offer that is already queued or being prepared changes nothing, so its worker
    // isn't cancelled and restarted.
    if (pending_offer_ && *pending_offer_ == offer) return {};
    // Checked before the queued offer is replaced: an offer for an artifact that isn't granted is
    // refused and leaves an earlier offer and its worker as they were.
    if (find_granted(granted_arenas_, offer.fields().artifact.to_bytes()) == nullptr) {
        return library_fail(LibraryErrorKind::MissingPreinstalled);
    }
    pending_offer_.emplace(offer);
    // Every running worker is told to stop, including one that prepares an earlier offer. None is
    // waited for here.
    for (const CancelFlag* flag : {requested_worker_ ? &requested_worker_->cancel : nullptr,
                                   retirement_worker_ ? &retirement_worker_->cancel : nullptr,
                                   rebase_worker_ ? &rebase_worker_->cancel : nullptr,
                                   scene_worker_ ? &scene_worker_->cancel : nullptr}) {
        if (flag != nullptr) (*flag)->store(true, std::memory_order_relaxed);
    }
    // With all four slots empty the worker starts at once. Otherwise the offer stays in
    // pending_offer_, and poll starts it after the slots have been cleared.
    if (!scene_worker_ && !retirement_worker_ && !requested_worker_ && !rebase_worker_) {
        return start_requested();
    }
    return {};
}

// Dropping the offer makes the running worker's outcome stale, so poll discards it without a
// report. The raised flag also covers the case where the same offer is queued again before that
// worker ends: the offers are equal, but poll still sees the cancel and prepares afresh.
void GameArenaLibrary::withdraw_requested() noexcept {
    pending_offer_.reset();
    if (requested_worker_) requested_worker_->cancel->store(true, std::memory_order_relaxed);
}

// The offer stays in pending_offer_ after a start, because poll needs it to tell a current outcome
// from a stale one. It also stays after a failed start, so the next poll tries again.
std::expected<void, GameArenaLibraryError> GameArenaLibrary::start_requested() {
    if (!pending_offer_) return library_fail(LibraryErrorKind::MissingPreinstalled);
    const GrantedArena* granted =
        find_granted(granted_arenas_, pending_offer_->fields().artifact.to_bytes());
    if (granted == nullptr) return library_fail(LibraryErrorKind::MissingPreinstalled);
    auto cancel = new_cancel_flag();
    auto worker = WorkerHandle<SceneResult>::start(
        "drav-preinstalled-arena",
        [cancel, reader = granted->reader, offer = *pending_offer_, context = context_] {
            return initial::prepare_requested(reader, *cancel, offer, context);
        });
    if (!worker) return library_fail(LibraryErrorKind::Worker);
    // The worker's entry keeps its own copy of the offer, since pending_offer_ may be replaced or
    // withdrawn while it runs.
    requested_worker_.emplace(
        ActivePreparation{std::move(cancel), std::move(*worker), *pending_offer_});
    return {};
}

std::expected<std::optional<RequestedReady>, GameArenaLibraryError> GameArenaLibrary::poll() {
    const auto cancel = [](const CancelFlag& flag) {
        flag->store(true, std::memory_order_relaxed);
    };
    // An offer is waiting without a worker, so the other slots are cleared in turn: rebase,
    // retirement, then scene. One that hasn't finished ends the attempt for this call, and the
    // next poll carries on from there.
    if (!requested_worker_ && pending_offer_) {
        bool ready = true;
        if (rebase_worker_) {
            cancel(rebase_worker_->cancel);
            if (rebase_worker_->worker.finished()) {
                rebase_worker_->worker.join();
                rebase_worker_.reset();
            } else {
                ready = false;
            }
        }
        if (ready && !retire_retirement()) ready = false;
        if (ready && scene_worker_) {
            cancel(scene_worker_->cancel);
            if (scene_worker_->worker.finished()) {
                // The kind is read before the slot is reset. Marking it as abandoned gives the
                // scene's own poller a Cancelled answer; without the mark it would go on waiting
                // for a scene that no longer exists.
                const SceneKind kind = scene_worker_->kind();
                scene_worker_->worker.join();
                scene_worker_.reset();
                (kind == SceneKind::Initial ? initial_abandoned_ : frontend_abandoned_) = true;
            } else {
                ready = false;
            }
        }
        if (ready) {
            auto started = start_requested();
            if (!started) return std::unexpected(started.error());
        }
    }
    if (!requested_worker_ || !requested_worker_->worker.finished()) {
        return std::optional<RequestedReady>();
    }
    ActivePreparation active = std::move(*requested_worker_);
    requested_worker_.reset();
    auto result = active.worker.join();
    if (!result) return library_fail(LibraryErrorKind::Worker);
    // An outcome counts only if its offer is still the queued one and its flag was never raised.
    // With A running and B queued meanwhile, A is cancelled, its outcome fails this test, and the
    // code below starts B.
    if (pending_offer_ && *pending_offer_ == active.offer &&
        !active.cancel->load(std::memory_order_relaxed)) {
        // The offer is cleared for failures as well, so an arena that can't be prepared is
        // reported once and not tried again by each later poll.
        pending_offer_.reset();
        if (!*result) return std::unexpected(result->error());
        return std::optional<RequestedReady>(
            RequestedReady{std::move(**result), std::move(active.offer)});
    }
    // A stale outcome (another offer, or cancelled) goes without a report.
    if (pending_offer_) {
        auto started = start_requested();
        if (!started) return std::unexpected(started.error());
    }
    return std::optional<RequestedReady>();
}

void GameArenaLibrary::retire_abandoned_preparation() {
    // While an offer is queued, poll does this clearing itself before it starts the requested
    // worker.
    if (pending_offer_) return;
    // Only workers that are both cancelled and finished are taken. A finished one that wasn't
    // cancelled still holds a result its poller has to collect.
    if (requested_worker_ && requested_worker_->cancel->load(std::memory_order_relaxed) &&
        requested_worker_->worker.finished()) {
        requested_worker_->worker.join();
        requested_worker_.reset();
    }
    if (scene_worker_ && scene_worker_->cancel->load(std::memory_order_relaxed) &&
        scene_worker_->worker.finished()) {
        // The poller of the preparation's own kind learns once that it was abandoned.
        const SceneKind kind = scene_worker_->kind();
        scene_worker_->worker.join();
        scene_worker_.reset();
        (kind == SceneKind::Initial ? initial_abandoned_ : frontend_abandoned_) = true;
    }
}

// Returns true once the retirement slot is empty. A running worker is only asked to stop and gives
// false, so callers repeat the call; whatever it had computed is thrown away.
bool GameArenaLibrary::retire_retirement() {
    if (!retirement_worker_) return true;
    retirement_worker_->cancel->store(true, std::memory_order_relaxed);
    if (!retirement_worker_->worker.finished()) return false;
    retirement_worker_->worker.join();
    retirement_worker_.reset();
    return true;
}

// An empty return means that the worker is running. If it can't be started, the failure comes back
// as a completion, so the caller handles it like the failure of a finished job.
std::optional<RebaseCompletion> GameArenaLibrary::start_rebase(const RebaseRequest& request) {
    auto cancel = new_cancel_flag();
    auto worker = WorkerHandle<RebaseResult>::start(
        "drav-arena-residency",
        [cancel, request, job = rebase_job_] { return job(request, *cancel); });
    if (!worker) {
        return RebaseCompletion{std::unexpected(drav_residency::ResourceError::WorkerStopped),
                                request};
    }
    rebase_worker_.emplace(ActiveRebase{request, std::move(cancel), std::move(*worker)});
    return std::nullopt;
}

// Meant to be called again and again with the rebase that is wanted at the moment. Repeating the
// same request keeps its worker going, while an empty or different one cancels it.
std::optional<RebaseCompletion> GameArenaLibrary::poll_rebase(
    std::optional<RebaseRequest> request) {
    retire_abandoned_preparation();
    // A queued offer wins over any rebase. Clearing the request makes the comparison below fail,
    // which cancels a running rebase.
    if (pending_offer_) request.reset();
    if (rebase_worker_) {
        const bool same = request && request->same_as(rebase_worker_->request);
        if (!same) rebase_worker_->cancel->store(true, std::memory_order_relaxed);
        if (!rebase_worker_->worker.finished()) return std::nullopt;
        ActiveRebase active = std::move(*rebase_worker_);
        rebase_worker_.reset();
        auto result = active.worker.join();
        if (!result) result.emplace(std::unexpected(drav_residency::ResourceError::WorkerPanic));
        // The flag is tested as well because the request may have been dropped and then asked for
        // again while the worker ran. That result is discarded, and the same request can start
        // anew below, in this very call.
        if (same && !active.cancel->load(std::memory_order_relaxed)) {
            return RebaseCompletion{std::move(*result), std::move(active.request)};
        }
    }
    // retire_retirement stands last so that a retirement is cancelled only when nothing else keeps
    // the rebase from starting.
    if (request && !requested_worker_ && !scene_worker_ && retire_retirement()) {
        return start_rebase(*request);
    }
    return std::nullopt;
}

// Follows start_rebase: empty when the worker runs, or a completion with WorkerStopped when it
// couldn't be started.
std::optional<RetirementCompletion> GameArenaLibrary::start_retirement(
    const RetirementRequest& request) {
    auto cancel = new_cancel_flag();
    auto worker = WorkerHandle<RetirementResult>::start(
        "drav-arena-retirement",
        [cancel, request, job = retirement_job_] { return job(request, *cancel); });
    if (!worker) {
        return RetirementCompletion{std::unexpected(drav_residency::ResourceError::WorkerStopped),
                                    request};
    }
    retirement_worker_.emplace(ActiveRetirement{request, std::move(cancel), std::move(*worker)});
    return std::nullopt;
}

std::optional<RetirementCompletion> GameArenaLibrary::poll_retirement(
    std::optional<RetirementRequest> request) {
    retire_abandoned_preparation();
    // Retirement gives way to all other work. With the request cleared, a running retirement is
    // cancelled below and none is started.
    if (requested_worker_ || scene_worker_ || pending_offer_ || rebase_worker_) request.reset();
    if (retirement_worker_) {
        const bool same = request && request->same_as(retirement_worker_->request);
        if (!same) retirement_worker_->cancel->store(true, std::memory_order_relaxed);
        if (!retirement_worker_->worker.finished()) return std::nullopt;
        ActiveRetirement active = std::move(*retirement_worker_);
        retirement_worker_.reset();
        auto result = active.worker.join();
        if (!result) {
            result.emplace(std::unexpected(drav_residency::ResourceError::WorkerPanic));
        }
        // As in poll_rebase, an outcome is delivered only for the unchanged request with its flag
        // never raised; otherwise it is dropped and the current request, if there is one, starts
        // over.
        if (same && !active.cancel->load(std::memory_order_relaxed)) {
            return RetirementCompletion{std::move(*result), std::move(active.request)};
        }
    }
    if (request) return start_retirement(*request);
    return std::nullopt;
}

std::expected<std::optional<drav_residency::ResourceManifest>, drav_residency::ResourceError>
SectorRetirement::step(GameArenaLibrary& library, std::optional<RetirementRequest> request,
                       const Queue& queue) {
    using Accepted = std::optional<drav_residency::ResourceManifest>;
    // Without a request the remembered state is forgotten, and polling with none cancels a running
    // worker and collects it once it has finished.
    if (!request) {
        clear();
        (void)library.poll_retirement(std::nullopt);
        return Accepted();
    }
    // A changed request makes the earlier manifest and the settled mark invalid, as both were
    // worked out from the old inputs.
    if (!request_ || !request_->same_as(*request)) {
        request_ = std::move(*request);
        trimmed_.reset();
        settled_ = false;
    }
    // The same inputs give the same answer: a request found to retire nothing waits for a new
    // one instead of starting a worker every other frame.
    if (settled_) {
        (void)library.poll_retirement(std::nullopt);
        return Accepted();
    }
    if (auto completion = library.poll_retirement(*request_); completion) {
        // A failure leaves request_ in place and unsettled, so the next step with the same request
        // runs the job again.
        if (!completion->result) return std::unexpected(completion->result.error());
        if (*completion->result) {
            trimmed_ = std::move(**completion->result);
        } else {
            // The job succeeded but found nothing to trim, so later steps with this request stop
            // at the check above.
            settled_ = true;
        }
    }
    if (!trimmed_) return Accepted();
    const auto queued = queue(*trimmed_);
    // Busy isn't a failure: the manifest is kept so that a later step can offer it again.
    if (!queued && queued.error() == drav_residency::ResourceError::Busy) return Accepted();
    // Once the queue has accepted or refused the manifest the request is used up. An equal request
    // in the next step then counts as new.
    request_.reset();
    if (!queued) {
        trimmed_.reset();
        return std::unexpected(queued.error());
    }
    Accepted accepted = std::move(trimmed_);
    // Moving out of an optional leaves it engaged, so without this reset the next step would take
    // the emptied manifest for a waiting one.
    trimmed_.reset();
    return accepted;
}

namespace initial {
namespace {

bool library_cancel_requested(void* context) noexcept {
    return static_cast<const std::atomic<bool>*>(context)->load(std::memory_order_relaxed);
}

}  // namespace

std::expected<drav_core::BoundedVec<std::uint8_t>, GameArenaLibraryError> read_requested(
    const drav_host_api::ResourceReadGrant& reader, const std::atomic<bool>& cancel) {
    const auto cancelled = [&] { return cancel.load(std::memory_order_relaxed); };
    if (cancelled()) return library_fail(LibraryErrorKind::Cancelled);
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kPackageReadBytes);
    if (cancelled()) return library_fail(LibraryErrorKind::Cancelled);
    const drav_host_api::CancelTest test{&library_cancel_requested,
                                         const_cast<std::atomic<bool>*>(&cancel)};
    const auto read = reader.read(buffer, test);
    // As long as the flag is up the answer is Cancelled, whatever the read returned, so a read
    // broken off on purpose isn't reported as a Resource error.
    if (cancelled()) return library_fail(LibraryErrorKind::Cancelled);
    if (!read)
        return std::unexpected(GameArenaLibraryError{LibraryErrorKind::Resource, {}, read.error()});
    switch (*read) {
        case drav_host_api::GrantRead::Cancelled:
            return library_fail(LibraryErrorKind::Cancelled);
        case drav_host_api::GrantRead::Missing:
            return library_fail(LibraryErrorKind::Unavailable);
        case drav_host_api::GrantRead::Read:
            break;
    }
    // A read that succeeds with no bytes is treated like a missing resource and never gets as far
    // as the decoder.
    if (buffer.size() == 0) return library_fail(LibraryErrorKind::Unavailable);
    if (cancelled()) return library_fail(LibraryErrorKind::Cancelled);
    return buffer;
}

SceneResult prepare_scene(const drav_host_api::ResourceReadGrant& reader,
                          const std::atomic<bool>& cancel,
                          const std::optional<ArenaDigest>& expected_gameplay,
                          const std::optional<PreparationContext>& context) {
    std::unique_ptr<GameArenaCandidate> candidate;
    {
        auto bytes = read_requested(reader, cancel);
        if (!bytes) return std::unexpected(bytes.error());
        auto prepared = GameArenaOwner::prepare_candidate(bytes->span(), expected_gameplay);
        if (!prepared) return arena_failure(prepared.error());
        candidate = std::move(*prepared);
    }  // the read buffer goes before the candidate is handed on
    if (cancel.load(std::memory_order_relaxed)) return library_fail(LibraryErrorKind::Cancelled);
    // Binding happens only if the library had a context when the worker was started. A failed bind
    // is reported as an arena error of the Allocation kind.
    if (context && !candidate->bind_sector_models(*context)) {
        return arena_failure(GameArenaError::of(GameArenaErrorKind::Allocation));
    }
    if (cancel.load(std::memory_order_relaxed)) return library_fail(LibraryErrorKind::Cancelled);
    return candidate;
}

// Works like prepare_scene, but the expected gameplay digest always comes from the offer, and the
// candidate must also match the offer as a whole.
SceneResult prepare_requested(const drav_host_api::ResourceReadGrant& reader,
                              const std::atomic<bool>& cancel, const drav_protocol::MapOffer& offer,
                              const std::optional<PreparationContext>& context) {
    std::unique_ptr<GameArenaCandidate> candidate;
    {
        auto bytes = read_requested(reader, cancel);
        if (!bytes) return std::unexpected(bytes.error());
        auto prepared =
            GameArenaOwner::prepare_candidate(bytes->span(), offer.fields().gameplay.to_bytes());
        if (!prepared) return arena_failure(prepared.error());
        candidate = std::move(*prepared);
    }
    // Compared before the sector models are bound, so no binding work is spent on an arena that
    // isn't the one offered.
    if (!drav_client::preinstalled_map_matches_arena(candidate->arena, offer)) {
        return library_fail(LibraryErrorKind::IdentityMismatch);
    }
    if (context && !candidate->bind_sector_models(*context)) {
        return arena_failure(GameArenaError::of(GameArenaErrorKind::Allocation));
    }
    if (cancel.load(std::memory_order_relaxed)) return library_fail(LibraryErrorKind::Cancelled);
    return candidate;
}

}  // namespace initial
}  // namespace drav_game_product

#include "drav_game_product/arena_library.h"

#include "drav_core/bounded_vec.h"

#include <ostream>
#include <string_view>
#include <utility>

namespace drav_game_product {
namespace {

using Kind = GameArenaLibraryErrorKind;

std::string_view name(Kind kind) {
    switch (kind) {
        case Kind::Allocation:
            return "Allocation";
        case Kind::Arena:
            return "Arena";
        case Kind::Busy:
            return "Busy";
        case Kind::Cancelled:
            return "Cancelled";
        case Kind::IdentityMismatch:
            return "IdentityMismatch";
        case Kind::InvalidLocator:
            return "InvalidLocator";
        case Kind::MissingPreinstalled:
            return "MissingPreinstalled";
        case Kind::Resource:
            return "Resource";
        case Kind::TransferPolicy:
            return "TransferPolicy";
        case Kind::Unavailable:
            return "Unavailable";
        case Kind::Worker:
            return "Worker";
    }
    return "Unknown";
}

std::unexpected<GameArenaLibraryError> fail(Kind kind) {
    return std::unexpected(GameArenaLibraryError::of(kind));
}

const GrantedArena* find_granted(const std::vector<GrantedArena>& granted,
                                 const ArenaDigest& artifact) {
    for (const auto& arena : granted) {
        if (arena.artifact_sha256 == artifact) return &arena;
    }
    return nullptr;
}

}  // namespace

std::string debug_string(const GameArenaLibraryError& error) {
    std::string text(name(error.kind));
    if (error.kind == Kind::Arena) {
        text.append("(").append(debug_string(error.arena)).append(")");
    } else if (error.kind == Kind::Resource) {
        text.append("(").append(drav_host_api::debug_string(error.resource)).append(")");
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const GameArenaLibraryError& error) {
    return out << debug_string(error);
}

drav_protocol::MapStatusReason map_status_reason(const GameArenaLibraryError& error) noexcept {
    switch (error.kind) {
        case Kind::IdentityMismatch:
            return drav_protocol::MapStatusReason::HashMismatch;
        case Kind::MissingPreinstalled:
        case Kind::Unavailable:
            return drav_protocol::MapStatusReason::MissingPreinstalled;
        default:
            return drav_protocol::MapStatusReason::ValidationFailed;
    }
}

GameArenaLibrary::GameArenaLibrary(std::vector<GrantedArena> granted_arenas)
    : granted_arenas_(std::move(granted_arenas)) {}

GameArenaLibrary::~GameArenaLibrary() {
    if (scene_worker_) scene_worker_->cancel->store(true, std::memory_order_relaxed);
    scene_worker_.reset();  // waits for the worker
}

std::expected<void, GameArenaLibraryError> GameArenaLibrary::queue_requested(
    const drav_protocol::MapOffer&) {
    return {};
}

void GameArenaLibrary::withdraw_requested() noexcept {}

std::expected<void, GameArenaLibraryError> GameArenaLibrary::start_requested() {
    return fail(Kind::MissingPreinstalled);
}

std::expected<std::optional<RequestedReady>, GameArenaLibraryError> GameArenaLibrary::poll() {
    return std::optional<RequestedReady>();
}

bool GameArenaLibrary::idle() const noexcept {
    return !scene_worker_ && !frontend_abandoned_ && !initial_abandoned_;
}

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
    auto worker = WorkerHandle<SceneResult>::start(
        name, [cancel, reader = std::move(reader), expected_gameplay] {
            return initial::prepare_scene(reader, *cancel, expected_gameplay);
        });
    if (!worker) return fail(Kind::Worker);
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
        for (const auto& candidate : catalogue->entries()) {
            if (candidate.path == *current_path) {
                entry = &candidate;
                break;
            }
        }
    }
    if (!idle()) return fail(Kind::Busy);

    const drav_host_api::HostResourceId kind{kArenaResource};
    auto grant = host.grant_resource(kind, std::nullopt);
    if (!grant) return std::unexpected(GameArenaLibraryError{Kind::Resource, {}, grant.error()});
    if (!grant->has_value() && current_path != nullptr) {
        // A plain packaged start binds no runtime arena, so the unnamed grant is empty; the
        // launch's current arena is one of the catalogue's files, which the host grants by path.
        const auto locator = drav_host_api::HostResourceLocator::try_new(*current_path);
        if (locator) {
            grant = host.grant_resource(kind, *locator);
            if (!grant) {
                return std::unexpected(GameArenaLibraryError{Kind::Resource, {}, grant.error()});
            }
        }
    }
    if (!grant->has_value()) {
        if (entry == nullptr && current_path == nullptr) return InitialRequest::NoArena;
        return fail(Kind::Unavailable);
    }
    std::optional<ArenaDigest> gameplay;
    InitialTarget target;
    if (entry != nullptr) {
        gameplay = entry->source_gameplay_sha256;
        target.artifact_sha256 = entry->artifact_sha256;
    }
    auto started = start_scene("drav-initial-arena", std::move(**grant), gameplay, target);
    if (!started) return std::unexpected(started.error());
    return InitialRequest::Started;
}

std::expected<bool, GameArenaLibraryError> GameArenaLibrary::request_frontend(
    const GameArenaCatalogueEntry& entry) {
    if (!idle()) return false;
    const GrantedArena* granted = find_granted(granted_arenas_, entry.artifact_sha256);
    if (granted == nullptr) return fail(Kind::MissingPreinstalled);
    auto started = start_scene("drav-frontend-arena", granted->reader, entry.source_gameplay_sha256,
                               FrontendTarget{entry.path, entry.arena_id, entry.artifact_sha256});
    if (!started) return std::unexpected(started.error());
    return true;
}

std::expected<std::optional<SceneReady>, GameArenaLibraryError> GameArenaLibrary::poll_scene(
    SceneKind kind) {
    bool& abandoned = kind == SceneKind::Frontend ? frontend_abandoned_ : initial_abandoned_;
    if (std::exchange(abandoned, false)) return fail(Kind::Cancelled);
    if (!scene_worker_ || scene_worker_->kind() != kind || !scene_worker_->worker.finished()) {
        return std::optional<SceneReady>();
    }
    ActiveScenePreparation active = std::move(*scene_worker_);
    scene_worker_.reset();
    auto result = active.worker.join();
    if (active.cancel->load(std::memory_order_relaxed)) return fail(Kind::Cancelled);
    if (!result) return fail(Kind::Worker);
    if (!*result) return std::unexpected(result->error());
    auto candidate = std::move(**result);
    const auto& artifact = candidate->arena.artifact_sha256;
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
    if (!matches) return fail(Kind::IdentityMismatch);
    return std::optional<SceneReady>(SceneReady{std::move(active.target), std::move(candidate)});
}

namespace initial {
namespace {

bool cancel_requested(void* context) noexcept {
    return static_cast<const std::atomic<bool>*>(context)->load(std::memory_order_relaxed);
}

}  // namespace

std::expected<drav_core::BoundedVec<std::uint8_t>, GameArenaLibraryError> read_requested(
    const drav_host_api::ResourceReadGrant& reader, const std::atomic<bool>& cancel) {
    const auto cancelled = [&] { return cancel.load(std::memory_order_relaxed); };
    if (cancelled()) return fail(Kind::Cancelled);
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kPackageReadBytes);
    if (cancelled()) return fail(Kind::Cancelled);
    const drav_host_api::CancelTest test{&cancel_requested,
                                         const_cast<std::atomic<bool>*>(&cancel)};
    const auto read = reader.read(buffer, test);
    if (cancelled()) return fail(Kind::Cancelled);
    if (!read) return std::unexpected(GameArenaLibraryError{Kind::Resource, {}, read.error()});
    switch (*read) {
        case drav_host_api::GrantRead::Cancelled:
            return fail(Kind::Cancelled);
        case drav_host_api::GrantRead::Missing:
            return fail(Kind::Unavailable);
        case drav_host_api::GrantRead::Read:
            break;
    }
    if (buffer.size() == 0) return fail(Kind::Unavailable);
    if (cancelled()) return fail(Kind::Cancelled);
    return buffer;
}

SceneResult prepare_scene(const drav_host_api::ResourceReadGrant& reader,
                          const std::atomic<bool>& cancel,
                          const std::optional<ArenaDigest>& expected_gameplay) {
    std::unique_ptr<GameArenaCandidate> candidate;
    {
        auto bytes = read_requested(reader, cancel);
        if (!bytes) return std::unexpected(bytes.error());
        auto prepared = GameArenaOwner::prepare_candidate(bytes->span(), expected_gameplay);
        if (!prepared)
            return std::unexpected(GameArenaLibraryError{Kind::Arena, prepared.error(), {}});
        candidate = std::move(*prepared);
    }  // the read buffer goes before the candidate is handed on
    // Sector binding needs the residency's preparation context, which the library does not
    // hold yet; without it the candidate goes on unbound.
    if (cancel.load(std::memory_order_relaxed)) return fail(Kind::Cancelled);
    return candidate;
}

}  // namespace initial
}  // namespace drav_game_product

#pragma once
// The arena library: every arena the game shows is prepared off the main thread, on a named
// worker that reads the arena file through a host grant, prepares a candidate and honours a
// cancel flag between steps. The main thread requests work, polls once per frame without
// waiting and takes finished candidates.

// Heavy includes: its errors and completions hold arena errors, map offers and rebase results by
// value

#include "drav_game_product/arena_launch.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/sector_retirement.h"
#include "drav_game_product/worker.h"
#include "drav_host_api/resource_grants.h"
#include "drav_protocol/server_config.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace drav_core {
template <class T>
class BoundedVec;
}

namespace drav_game_product {

enum class GameArenaLibraryErrorKind : std::uint8_t {
    Allocation,
    Arena,
    Busy,
    Cancelled,
    IdentityMismatch,
    InvalidLocator,
    MissingPreinstalled,
    Resource,
    TransferPolicy,
    Unavailable,
    Worker,
};

struct GameArenaLibraryError {
    GameArenaLibraryErrorKind kind = GameArenaLibraryErrorKind::Worker;
    GameArenaError arena{};                       // Arena only
    drav_host_api::HostResourceError resource{};  // Resource only

    static GameArenaLibraryError of(GameArenaLibraryErrorKind kind) { return {kind, {}, {}}; }
    friend bool operator==(const GameArenaLibraryError& a, const GameArenaLibraryError& b) {
        return a.kind == b.kind &&
               (a.kind != GameArenaLibraryErrorKind::Arena || a.arena == b.arena) &&
               (a.kind != GameArenaLibraryErrorKind::Resource || a.resource == b.resource);
    }
};

// The kind's name; Arena and Resource add their payload in parentheses.
std::string debug_string(const GameArenaLibraryError& error);
std::ostream& operator<<(std::ostream& out, const GameArenaLibraryError& error);

// The reason a failed requested arena is reported with in the map status: "hash-mismatch",
// "missing-preinstalled" or "validation-failed".
drav_protocol::MapStatusReason map_status_reason(const GameArenaLibraryError& error) noexcept;

using ArenaDigest = std::array<std::uint8_t, 32>;

// A packaged arena the host granted for reading, found by its artifact digest.
struct GrantedArena {
    drav_host_api::ResourceReadGrant reader;
    ArenaDigest artifact_sha256{};
};

// What the title screens asked for; handed back unchanged with the candidate.
struct FrontendTarget {
    std::string path;
    std::string arena_id;
    ArenaDigest artifact_sha256{};
};

// The initial arena's expectation: the catalogue entry's artifact digest, when there is one.
struct InitialTarget {
    std::optional<ArenaDigest> artifact_sha256;
};

enum class SceneKind : std::uint8_t { Frontend = 0, Initial = 1 };

struct SceneReady {
    std::variant<FrontendTarget, InitialTarget> target;
    std::unique_ptr<GameArenaCandidate> candidate;
};

// A finished requested arena with the map offer it satisfies.
struct RequestedReady {
    std::unique_ptr<GameArenaCandidate> candidate;
    drav_protocol::MapOffer offer;
};

enum class InitialRequest : std::uint8_t {
    Started,  // "drav-initial-arena" runs
    NoArena,  // the host grants no arena and the launch names none: start without one
};

using SceneResult = std::expected<std::unique_ptr<GameArenaCandidate>, GameArenaLibraryError>;

// A finished rebase with the request it answers.
struct RebaseCompletion {
    RebaseResult result;
    RebaseRequest request;
};

// A finished retirement with the request it answers.
struct RetirementCompletion {
    RetirementResult result;
    RetirementRequest request;
};

struct GameArenaLibraryTestAccess;

class GameArenaLibrary {
  public:
    static constexpr std::uint32_t kArenaResource = 12;

    explicit GameArenaLibrary(std::vector<GrantedArena> granted_arenas = {});
    GameArenaLibrary(const GameArenaLibrary&) = delete;
    GameArenaLibrary& operator=(const GameArenaLibrary&) = delete;
    // Cancels every worker, then waits for each.
    ~GameArenaLibrary();

    // Starts the initial arena from the host's unnamed arena grant (or, when the host has none,
    // the grant of the launch's current arena path). With a catalogue entry at the launch's
    // current path, the arena must carry its digests. Busy when the library is not idle.
    std::expected<InitialRequest, GameArenaLibraryError> request_initial(
        drav_host_api::LogicalResourceSource& host, const GameArenaLaunch* launch,
        const GameArenaCatalogue* catalogue);

    // Starts the title arena of `entry`; false (nothing started) while the library is busy.
    std::expected<bool, GameArenaLibraryError> request_frontend(
        const GameArenaCatalogueEntry& entry);

    // Nothing yet, the finished preparation of this kind, or its error. Never waits.
    std::expected<std::optional<SceneReady>, GameArenaLibraryError> poll_scene(SceneKind kind);

    // Records a server's map offer and tells every running worker to cancel; starts the
    // requested arena at once when nothing runs. MissingPreinstalled (and nothing changes) when
    // no granted arena has the offer's artifact digest.
    std::expected<void, GameArenaLibraryError> queue_requested(
        const drav_protocol::MapOffer& offer);
    // Forgets the pending offer and cancels its running preparation.
    void withdraw_requested() noexcept;
    // Starts "drav-preinstalled-arena" for the pending offer; the caller makes sure none runs.
    std::expected<void, GameArenaLibraryError> start_requested();
    // Advances the requested-arena hand-over: nothing yet, the accepted candidate with its
    // offer, or the preparation's error. Never waits.
    std::expected<std::optional<RequestedReady>, GameArenaLibraryError> poll();

    // Polled once a frame with the current request (or none): nothing yet, or the finished
    // rebase of the same request. A different request or none cancels the running one.
    std::optional<RebaseCompletion> poll_rebase(std::optional<RebaseRequest> request);
    // As poll_rebase, for the retirement of sector resources nothing uses any more.
    std::optional<RetirementCompletion> poll_retirement(std::optional<RetirementRequest> request);
    // True when no retirement worker is left; a running one is told to cancel and reaped once
    // finished.
    bool retire_retirement();
    // Reaps finished preparations that were told to cancel (never while an offer is pending).
    void retire_abandoned_preparation();

    // The base manifest and source budget the workers bind sector models on; none skips binding.
    void set_preparation_context(std::optional<PreparationContext> context) {
        context_ = std::move(context);
    }
    const std::optional<PreparationContext>& preparation_context() const noexcept {
        return context_;
    }

    // No worker of any kind, no pending offer and no abandoned preparation left to report.
    bool idle() const noexcept;
    // Whether a requested arena, scene or rebase worker exists, or an offer is pending: an arena
    // change is under way.
    bool arena_change_running() const noexcept {
        return requested_worker_ || scene_worker_ || pending_offer_ || rebase_worker_;
    }
    bool offer_pending() const noexcept { return pending_offer_.has_value(); }
    // Whether a retirement worker is held, running or finished but not yet reaped by a poll.
    bool retirement_held() const noexcept { return retirement_worker_.has_value(); }
    // Raises the cancel flag of a running initial-arena worker (not of a title preview); the
    // worker is not waited for.
    void cancel_initial() noexcept;
    const std::vector<GrantedArena>& granted_arenas() const noexcept { return granted_arenas_; }

  private:
    friend struct GameArenaLibraryTestAccess;

    using RebaseJob = RebaseResult (*)(const RebaseRequest&, const std::atomic<bool>&);
    using RetirementJob = RetirementResult (*)(const RetirementRequest&, const std::atomic<bool>&);

    struct ActivePreparation {
        CancelFlag cancel;
        WorkerHandle<SceneResult> worker;
        drav_protocol::MapOffer offer;
    };
    struct ActiveRebase {
        RebaseRequest request;
        CancelFlag cancel;
        WorkerHandle<RebaseResult> worker;
    };
    struct ActiveRetirement {
        RetirementRequest request;
        CancelFlag cancel;
        WorkerHandle<RetirementResult> worker;
    };
    struct ActiveScenePreparation {
        std::variant<FrontendTarget, InitialTarget> target;
        CancelFlag cancel;
        WorkerHandle<SceneResult> worker;

        SceneKind kind() const {
            return std::holds_alternative<FrontendTarget>(target) ? SceneKind::Frontend
                                                                  : SceneKind::Initial;
        }
    };

    std::expected<void, GameArenaLibraryError> start_scene(
        const char* name, drav_host_api::ResourceReadGrant reader,
        std::optional<ArenaDigest> expected_gameplay,
        std::variant<FrontendTarget, InitialTarget> target);

    std::optional<RebaseCompletion> start_rebase(const RebaseRequest& request);
    std::optional<RetirementCompletion> start_retirement(const RetirementRequest& request);

    std::optional<ActiveScenePreparation> scene_worker_;
    std::optional<ActiveRebase> rebase_worker_;
    std::vector<GrantedArena> granted_arenas_;
    std::optional<ActiveRetirement> retirement_worker_;
    std::optional<PreparationContext> context_;
    std::optional<drav_protocol::MapOffer> pending_offer_;
    std::optional<ActivePreparation> requested_worker_;
    bool frontend_abandoned_ = false;
    bool initial_abandoned_ = false;
    RebaseJob rebase_job_ = &arena_sector_residency::rebase;
    RetirementJob retirement_job_ = &arena_sector_residency::retire;
};

namespace initial {

inline constexpr std::uint64_t kPackageReadBytes = 33'554'432;

// Reads the whole arena package into one buffer of 32 MiB, truncated to the bytes read.
std::expected<drav_core::BoundedVec<std::uint8_t>, GameArenaLibraryError> read_requested(
    const drav_host_api::ResourceReadGrant& reader, const std::atomic<bool>& cancel);

// The initial and title workers' body: read, prepare, check the cancel flag, bind the sector
// models when there is a context, check the cancel flag again.
SceneResult prepare_scene(const drav_host_api::ResourceReadGrant& reader,
                          const std::atomic<bool>& cancel,
                          const std::optional<ArenaDigest>& expected_gameplay,
                          const std::optional<PreparationContext>& context);

// The requested worker's body: read, prepare with the offer's gameplay digest, match the offer,
// bind, and check the cancel flag at the end.
SceneResult prepare_requested(const drav_host_api::ResourceReadGrant& reader,
                              const std::atomic<bool>& cancel, const drav_protocol::MapOffer& offer,
                              const std::optional<PreparationContext>& context);

}  // namespace initial
}  // namespace drav_game_product

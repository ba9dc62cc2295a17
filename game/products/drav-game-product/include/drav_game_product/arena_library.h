#pragma once
// The arena library: every arena the game shows is prepared off the main thread, on a named
// worker that reads the arena file through a host grant, prepares a candidate and honours a
// cancel flag between steps. The main thread requests work, polls once per frame without
// waiting and takes finished candidates.

#include "drav_game_product/arena_launch.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/worker.h"
#include "drav_host_api/resource_grants.h"
#include "drav_protocol/server_config.h"

#include <array>
#include <cstdint>
#include <expected>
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

    bool idle() const noexcept;
    // Raises the cancel flag of a running initial-arena worker (not of a title preview); the
    // worker is not waited for.
    void cancel_initial() noexcept;
    const std::vector<GrantedArena>& granted_arenas() const noexcept { return granted_arenas_; }

  private:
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

    std::optional<ActiveScenePreparation> scene_worker_;
    std::vector<GrantedArena> granted_arenas_;
    bool frontend_abandoned_ = false;
    bool initial_abandoned_ = false;
};

namespace initial {

inline constexpr std::uint64_t kPackageReadBytes = 33'554'432;

// Reads the whole arena package into one buffer of 32 MiB, truncated to the bytes read.
std::expected<drav_core::BoundedVec<std::uint8_t>, GameArenaLibraryError> read_requested(
    const drav_host_api::ResourceReadGrant& reader, const std::atomic<bool>& cancel);

// The initial and title workers' body: read, prepare, check the cancel flag.
SceneResult prepare_scene(const drav_host_api::ResourceReadGrant& reader,
                          const std::atomic<bool>& cancel,
                          const std::optional<ArenaDigest>& expected_gameplay);

}  // namespace initial
}  // namespace drav_game_product

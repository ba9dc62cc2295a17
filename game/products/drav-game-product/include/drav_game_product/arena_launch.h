#pragma once
// The packaged arena launch (host content 5): where the catalogue is, which arena the launch
// names as current and whether it must be one of the catalogue's. Its catalogue is read and
// admitted on the worker "drav-arena-catalogue".

#include "drav_game_product/arena_catalogue.h"
#include "drav_game_product/worker.h"
#include "drav_host_api/content.h"
#include "drav_host_api/resources.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_game_product {

enum class GameArenaLaunchErrorKind : std::uint8_t {
    CatalogueRejected = 0,
    LaunchUnreadable = 1,
    LaunchRejected = 2,
    CatalogueUnreadable = 3,
};

struct GameArenaLaunchError {
    GameArenaLaunchErrorKind kind = GameArenaLaunchErrorKind::LaunchRejected;
    GameArenaCatalogueError catalogue = GameArenaCatalogueError::DocumentSize;  // CatalogueRejected
    drav_host_api::HostResourceError resource{};  // CatalogueUnreadable

    static GameArenaLaunchError of(GameArenaLaunchErrorKind kind) { return {kind, {}, {}}; }
    friend bool operator==(const GameArenaLaunchError&, const GameArenaLaunchError&) = default;
};

// The application's start-up failure code for each kind: 73, 70, 72, 71.
std::uint32_t failure_code(const GameArenaLaunchError& error) noexcept;

struct GameArenaLaunch {
    std::string catalogue_path;
    std::optional<std::string> current_arena;
    bool strict = false;

    friend bool operator==(const GameArenaLaunch&, const GameArenaLaunch&) = default;
};

struct LoadedArenaLaunch {
    GameArenaLaunch launch;
    GameArenaCatalogue catalogue;
};

namespace arena_launch {

inline constexpr std::uint32_t kLaunchContent = 5;
inline constexpr std::size_t kMaxLaunchBytes = 8256;
inline constexpr std::uint32_t kCatalogueResource = 13;

// 1 to 4096 bytes, no backslash or control character, '/' or a drive letter, ':' and '/' first.
bool valid_absolute_path(std::string_view path) noexcept;

// No launch when the host has none.
std::expected<std::optional<GameArenaLaunch>, GameArenaLaunchError> read_launch(
    drav_host_api::ContentSource& host);

// The launch record's text rules alone (no host), for the reader above.
std::expected<GameArenaLaunch, GameArenaLaunchError> parse_launch(std::string_view text);

}  // namespace arena_launch

// One running catalogue preparation. Dropping it cancels the worker and waits for it.
class Pending {
  public:
    using Result = std::expected<LoadedArenaLaunch, GameArenaLaunchError>;

    static std::expected<Pending, GameArenaLaunchError> start(
        drav_host_api::LogicalResourceSource& host, GameArenaLaunch launch);

    Pending(Pending&&) noexcept = default;
    Pending& operator=(Pending&& other) noexcept;
    ~Pending();

    // Nothing while the worker runs; then its result once (a worker that threw is
    // LaunchRejected). Never waits.
    std::optional<Result> poll();
    // Asks the worker to stop at its next check (also what dropping does first).
    void cancel() noexcept;

  private:
    Pending(CancelFlag cancel, WorkerHandle<Result> worker)
        : cancel_(std::move(cancel)), worker_(std::move(worker)) {}

    CancelFlag cancel_;
    std::optional<WorkerHandle<Result>> worker_;
};

}  // namespace drav_game_product

#pragma once
// Frontend: the application's front-end component. It owns the screens, the player's settings
// they open and save, what the log last told of the screens, a Direct Connect or LAN join waiting
// for the host's first answer and a finished title map preparation waiting for the fade-out. Each
// frame the application hands it what it reads of the rest of the game (update), carries out the
// action it returns (starting a match, joining, returning to the title all stay with the
// application), lets a join in progress take its step (advance_join, whose end the application
// follows with the network) and then lets it write its lines (publish).

// Heavy includes: holds the screens and the player settings by value and hands them out

#include "drav_game_product/frontend/connection_attempt.h"
#include "drav_game_product/frontend/game_frontend.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_host_api {
class LogSink;
}

namespace drav_game_product {

struct GameArenaCandidate;
struct GameArenaCatalogueEntry;

// An arena's name as the title's map status shows it: its display name in capitals.
std::string frontend_map_name(std::string_view arena_id);

// "[systems-archive] event=opened …" for the front end's archive view.
std::string archive_opened_line(const GameFrontend::ArchiveView& view);

// A finished title map preparation waiting for the fade-out.
struct PreparedFrontendArena {
    std::string path;
    std::string arena_id;
    std::unique_ptr<GameArenaCandidate> candidate;

    PreparedFrontendArena(std::string path, std::string arena_id,
                          std::unique_ptr<GameArenaCandidate> candidate);
    PreparedFrontendArena(PreparedFrontendArena&&) noexcept;
    PreparedFrontendArena& operator=(PreparedFrontendArena&&) noexcept;
    ~PreparedFrontendArena();
};

// What the front end reads of the rest of the game in one frame.
struct FrontendContext {
    frontend::FrontendFrame input;
    // Whether a local launch is configured (the title offers local play).
    bool local_play_ready = false;
    // Whether the title's arena is fully resident.
    bool title_residency_ready = true;
    // The arena shown behind the title, when there is one.
    struct ShownArena {
        const void* identity = nullptr;
        std::uint32_t width_cells = 0;
        std::uint32_t depth_cells = 0;
        std::uint32_t unit_size = 0;
        std::string arena_id;
        std::array<std::uint8_t, 32> artifact_sha256{};
    };
    std::optional<ShownArena> arena;
};

// How a join in progress ended, for the application to put the network back: the LAN directory
// searches again, or the network goes quiet.
enum class JoinEnd : std::uint8_t { None, Answered, SearchLan, GoQuiet };

class Frontend {
  public:
    Frontend();
    ~Frontend();
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    GameFrontend& screens() noexcept { return screens_; }
    const GameFrontend& screens() const noexcept { return screens_; }
    // The player's settings: read from the stored profile at start-up, opened and saved by the
    // settings screens.
    PlayerSettings& player_settings() noexcept { return player_settings_; }
    const PlayerSettings& player_settings() const noexcept { return player_settings_; }

    // One frame of the screens: the context's readiness and title arena, then the player's input.
    // The action the screens hand over (none on most frames) is the application's to carry out.
    frontend::FrontendAction update(const FrontendContext& context, float delta);

    // ---- The title map switching.
    // One step (`step` < 0 back, otherwise on) through the admitted catalogue `entries` from the
    // arena shown (`current_identity`, the first entry without one) or from the map already
    // requested: queues the new target and its status line, or, arriving back at the arena
    // shown, cancels the switch. A switch already activating only drops the request, and a
    // catalogue of fewer than two arenas has nothing to switch to. A prepared map that is no
    // longer the target is dropped.
    void request_arena(std::span<const GameArenaCatalogueEntry> entries,
                       const std::array<std::uint8_t, 32>* current_identity, std::int32_t step);

    // ---- A join in progress.
    // A join whose network started: the screen `origin` (with its selection) waits for the
    // host's first answer showing "CONNECTING TO <shown> …".
    void begin_join(std::string shown, FrontendScreen origin, std::size_t selected_option);
    // One frame of the join (`seconds`: the host's whole frame time). An answer shows the match;
    // a refusal, a timeout or leaving the screen ends the join with its "[frontend] join ended"
    // line and what the network must do next. None while nothing ended (or nothing is joining).
    JoinEnd advance_join(drav_host_api::LogSink& log,
                         const drav_client_network::client_network::RenderedNetworkHealth& health,
                         float seconds);
    void forget_join() noexcept { join_.reset(); }
    const std::optional<frontend::ConnectionAttempt>& join() const noexcept { return join_; }

    // ---- The title map preparation waiting for the fade-out.
    std::optional<PreparedFrontendArena>& prepared_arena() noexcept { return prepared_; }
    bool has_prepared_arena() const noexcept { return prepared_.has_value(); }

    // One "[frontend]" line whenever the screen, its status line, the title's selection or the
    // LAN directory's rows changed since the last publish, so that a log tells what a player saw;
    // then the title cinematic's acceptance lines. False when one of those was refused.
    bool publish(drav_host_api::LogSink& log);

  private:
    GameFrontend screens_;
    PlayerSettings player_settings_;
    // The front end as last logged: screen, status line, the title's selection and LAN rows.
    struct Logged {
        FrontendScreen screen = FrontendScreen::Title;
        std::string status;
        std::size_t title_option = 0;
        std::vector<std::string> lan_rows;
    } logged_;
    std::optional<frontend::ConnectionAttempt> join_;
    std::optional<PreparedFrontendArena> prepared_;
};

}  // namespace drav_game_product

#pragma once
// The network lobby acceptance: on a client that joined a networked match it reports how the
// connection is presented, submits one lobby command of its scenario (ready, with a team change
// for "ready-team-v1"; ready again after a reconnect; reclaim the ship a bot took over) and
// confirms from the replicated roster that the server took it. It re-arms on every new
// replication epoch. The VU-R2 fleet proof instead unreadies, moves to the other team and
// readies again, then checks the chase and cockpit presentation of that ship. One step per frame
// over a plain observation; the application fills the live command from what the step asks.
// Every failure ends the frame with the application error 84. Each move of the fleet proof from
// one stage to the next writes a state line ("[scenario-state] scenario=vu-r2-fleet from=<old>
// to=<new>").

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::acceptance {

inline constexpr std::uint32_t kLobbyScenarioFailed = 84;

// Match phases as the lines name them.
enum class MatchPhase : std::uint8_t { Lobby = 0, Playing = 1, GameOver = 2, Deploying = 3 };
// "lobby", "playing", "game-over", "deploying"; "lobby" for any other value.
std::string_view phase_name(std::uint8_t phase) noexcept;
// Team codes of the roster: none 0, team-a 1, team-b 2.
std::string_view lobby_team_name(std::uint8_t team) noexcept;
// Presentation modes: "client-connecting", "client-preparing", "client-degraded",
// "client-reconnecting", "client-connected".
std::string_view presentation_mode_name(std::uint8_t mode) noexcept;

enum class LobbyCommandPhase : std::uint8_t { Initial = 0, Reconnect = 1, ForcedStartReclaim = 2 };
std::string_view lobby_command_phase_name(LobbyCommandPhase phase) noexcept;

// The local player's roster slot.
struct LobbyRosterSlot {
    std::uint8_t player = 0;
    std::uint8_t team = 0;
    bool ready = false;
    bool human = true;
    std::string frame;  // the selected ship frame, at most 32 bytes
};

// What the lobby step reads of one frame.
struct LobbyObservation {
    // The client network's health: connecting 0, connected 1, degraded 2, reconnecting 3,
    // preparing 4.
    std::uint8_t health = 0;
    std::uint64_t epoch = 0;  // the relay's replication epoch count
    std::optional<std::uint8_t> local_player;
    bool lobby_present = false;           // both presence flags of the received lobby state
    std::uint8_t match_phase = 0;         // 0 lobby, 1 playing, 2 game-over, 3 deploying
    std::optional<LobbyRosterSlot> slot;  // the occupied slot of the local player
};

// The lobby fields of the live command the step writes.
struct LobbyCommand {
    std::optional<bool> ready;
    bool lobby_command = false;
    // Set: request that team (its name); cleared: request none.
    std::optional<std::string> team_change;
    bool team_change_written = false;
};

// A failure; the fleet proof's failures carry their text (written to "vu-r2-fleet").
struct LobbyFailure {
    std::optional<std::string> text;
};

// One published frame as the fleet proof's presentation check sees it.
struct FleetFrame {
    std::uint64_t generation = 0;
    bool world_owner_alive = false;  // the latest world frame's owner ship: armour, active
    bool owner_presented = false;    // presented, active, bit 16 clear
    bool other_found = false;        // another presented ship, active, bit 16 clear
    bool other_hull = false;         // ... with a hull mesh
    bool hull_published = false;     // a visible mesh with that hull's id and locator
    bool world_ui = false;
    std::uint32_t panels = 0;
    std::uint32_t texts = 0;
    std::uint32_t interiors = 0;  // visible meshes whose locator holds "/cockpit-interior-"
    bool cockpit_frame = false;
    bool cockpit_follows_owner = false;
    bool product = false;  // the client holds its prepared ship product
    std::optional<std::string> placement_failure;
};

class PfV2Fleet {
  public:
    enum class Stage : std::uint8_t {
        Begin = 0,
        Begun = 1,
        Confirmed = 2,
        Reassigned = 3,
        Deployed = 4,
        ChasePublished = 5,
        Finished = 6,
    };

    std::expected<void, LobbyFailure> prepare(drav_host_api::LogSink& log, std::uint8_t phase,
                                              const LobbyRosterSlot& slot, LobbyCommand& command);
    // The presentation check of stages 4 and 5 over one published frame.
    std::expected<void, LobbyFailure> observe_presentation(drav_host_api::LogSink& log,
                                                           const FleetFrame& frame);
    // Cockpit (4) in stages 5 and 6, else the player view (0).
    std::uint8_t view_request() const noexcept;

    std::optional<std::uint64_t> last_generation;
    std::optional<std::uint8_t> original_owner;
    std::optional<std::string> selected_frame;
    std::optional<std::uint8_t> reassigned_owner;
    std::uint8_t target_team = 0;
    Stage stage = Stage::Begin;
    std::uint16_t validated_frames = 0;

  private:
    // The one way the stage moves, with its state line; false when the log refuses the line.
    bool set_state(drav_host_api::LogSink& log, Stage to);
    std::expected<void, LobbyFailure> phase_line(drav_host_api::LogSink& log,
                                                 std::string_view phase,
                                                 const LobbyRosterSlot& slot);
};

// The fleet proof's name in its state lines, and a stage's name there: "begin", "begun",
// "confirmed", "reassigned", "deployed", "chase-published", "finished".
inline constexpr std::string_view kFleetRunName = "vu-r2-fleet";
std::string_view fleet_stage_name(PfV2Fleet::Stage stage) noexcept;

class NetworkLobbyAcceptance {
  public:
    NetworkLobbyAcceptance() = default;
    // Code 1 holds the fleet proof in its first stage.
    static NetworkLobbyAcceptance armed(std::uint8_t scenario);

    // The lobby step of the frame.
    std::expected<void, LobbyFailure> step(drav_host_api::LogSink& log,
                                           const LobbyObservation& observation,
                                           LobbyCommand& command);
    // Writes the presentation line when the mode changed; false when the line failed.
    bool report_presentation(drav_host_api::LogSink& log, std::uint8_t mode);
    enum class Answer : std::uint8_t { NotTaken, Taken, NotDone, Done };
    std::expected<Answer, LobbyFailure> begin_command(drav_host_api::LogSink& log,
                                                      std::uint8_t match_phase,
                                                      const LobbyRosterSlot& slot,
                                                      LobbyCommand& command);
    std::expected<Answer, LobbyFailure> report_completion(drav_host_api::LogSink& log,
                                                          const LobbyRosterSlot& slot);

    std::uint8_t scenario = 0;
    std::optional<std::uint64_t> generation;
    std::optional<PfV2Fleet> fleet;
    bool reconnect = false;
    bool completion_reported = false;
    bool bot_held = false;
    std::optional<LobbyCommandPhase> command_phase;
    std::optional<std::uint8_t> from_team;
    std::optional<std::uint8_t> to_team;
    std::optional<std::uint8_t> last_presentation_mode;
};

// The command of a command phase: ready, and the team change for "ready-team-v1" in its initial
// phase (cleared otherwise).
void apply_command(LobbyCommand& command, std::uint8_t scenario, LobbyCommandPhase phase,
                   std::uint8_t to_team);

}  // namespace drav_game_product::acceptance

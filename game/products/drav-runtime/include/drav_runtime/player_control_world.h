#pragma once
// The 24 control slots through which every ship of a match is steered. A slot belongs to a bot
// (the bot world writes its commands) or to a remote player (the server writes the player's
// input frames). Frames are taken in tick order per input stream; one-shot actions that arrive
// between two fixed ticks are latched so that the tick sees them, and the latch is cleared when
// the tick completes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_simulation_ai {
struct BotCommand;
}

namespace drav_runtime {

inline constexpr std::size_t kPlayerControlSlots = 24;

enum class PlayerControlAuthority : std::uint8_t { Bot = 0, Remote = 1 };

// "Bot", "Remote"
std::string_view to_debug_string(PlayerControlAuthority authority);

// A request to designate a socket for the team (or to clear the designation).
struct TacticalDesignationRequest {
    enum class Tag : std::uint32_t { Clear = 0, Designate = 1, None = 2 };
    Tag tag = Tag::None;
    std::uint32_t socket = 0;
    std::int32_t revision = 0;

    friend constexpr bool operator==(const TacticalDesignationRequest&,
                                     const TacticalDesignationRequest&) = default;
};

// A deployable action with the revision the deployable field keys its answers on.
struct DeployableActionRequest {
    drav_gameplay::DeployableControlAction action{};
    std::uint32_t revision = 0;

    friend constexpr bool operator==(const DeployableActionRequest&,
                                     const DeployableActionRequest&) = default;
};

// One tick's controls of one ship: a player's input frame, a slot's stored control and the
// control the fixed tick applies. The default value is the neutral frame.
struct PlayerControlFrame {
    TacticalDesignationRequest designation{};
    // cannon_pitch, primary_fire (with its mode and pitch), guided_ordnance (the rocket, with
    // its warhead and target), countermeasure.
    drav_gameplay::ShipWeaponControl weapons{};
    std::optional<DeployableActionRequest> deployable{};
    // Raised by one at every cancellation of primary fire; never negative, 2^31 - 1 goes to 1.
    std::int32_t control_counter = 0;
    bool deploy_power_node = false;
    bool capture_hangar = false;
    std::optional<drav_gameplay::PlayerId> target_player{};
    // forward, strafe, yaw, vertical_thrust, boost.
    drav_gameplay::ShipFlightControl flight{};

    friend constexpr bool operator==(const PlayerControlFrame&,
                                     const PlayerControlFrame&) = default;
};

// How each field is kept between fixed ticks; one mask bit per class.
enum class LatchClass : std::uint8_t {
    Designation = 0,         // while the tag is not None
    CannonPitch = 1,         // while non-zero
    PrimaryFire = 2,         // once set; the weapon mode and the cannon pitch go with it
    FireRocket = 3,          // once set; the warhead and the target player go with it
    FireCountermeasure = 4,  // once set
    Deployable = 5,          // while present
    ControlCounter = 6,      // while non-zero
    DeployPowerNode = 7,     // once set
    CaptureHangar = 8,       // once set
    VerticalThrust = 9,      // once set
    Boost = 10,              // once set
    Forward = 11,            // while non-zero
    Strafe = 12,             // while non-zero
    Yaw = 13,                // while non-zero
};

inline constexpr std::size_t kLatchClassCount = 14;

constexpr std::uint16_t latch_bit(LatchClass latch_class) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(latch_class));
}

struct PlayerControlLatch {
    PlayerControlFrame values{};
    std::uint16_t mask = 0;

    constexpr bool holds(LatchClass latch_class) const {
        return (mask & latch_bit(latch_class)) != 0;
    }
    friend constexpr bool operator==(const PlayerControlLatch&,
                                     const PlayerControlLatch&) = default;
};

// Adds one to a control counter: 0 is skipped and 2^31 - 1 is followed by 1.
std::int32_t next_control_counter(std::int32_t counter);

struct PlayerControlSlot {
    PlayerControlLatch latch{};
    std::uint64_t input_stream = 0;
    std::uint64_t last_accepted_tick = 0;
    // Last accepted bot command; 0 before the first.
    std::uint64_t bot_command_sequence = 0;
    PlayerControlFrame applied{};
    PlayerControlFrame stored{};
    bool bound = false;
    drav_simulation::power_grid::ActorHandle fleet_handle{};
    // Set at start, on release and when ship products are installed.
    bool refresh = true;
    // The slot's player chose the selectable ship frame; set by the server's ship selection.
    bool ship_frame = false;
    drav_gameplay::Team team = drav_gameplay::Team::A;
    PlayerControlAuthority authority = PlayerControlAuthority::Bot;

    friend constexpr bool operator==(const PlayerControlSlot&, const PlayerControlSlot&) = default;
};

// A player's input frame for one tick of one input stream.
struct PlayerControlInput {
    std::uint64_t input_stream = 0;
    std::uint64_t input_tick = 0;
    PlayerControlFrame control{};
    drav_gameplay::PlayerId player{};
};

// Hands a remote player's slot back to the bots.
struct PlayerControlRelease {
    drav_gameplay::PlayerId player{};
};

using PlayerControlSubmission = std::variant<PlayerControlInput, PlayerControlRelease>;

enum class PlayerControlDisposition : std::uint8_t {
    Accepted = 0,   // a new frame was taken
    Replay = 1,     // the frame repeats the last accepted one; nothing changed
    Released = 2,   // a remote slot went back to the bots
    Unchanged = 3,  // a release of a bot slot
};

// The answer to a submission: what happened and the slot as it now stands.
struct PlayerControlState {
    PlayerControlDisposition disposition = PlayerControlDisposition::Accepted;
    PlayerControlSlot slot{};
};

enum class RuntimePlayerControlError : std::uint8_t {
    OutsideRoster = 0,
    StaleTick = 1,
    ConflictingReplay = 2,
    Unavailable = 3,
};

// "player control targets a ship outside the admitted roster", "player control input tick is
// stale", "player control replays one tick with different controls", "authoritative
// player-control world is unavailable"
std::string_view to_string(RuntimePlayerControlError error);

enum class BotCommandApplyErrorKind : std::uint8_t {
    Unavailable = 0,
    NoAdmittedShip = 1,
    RemoteOwned = 2,
    SequenceExhausted = 3,
    OutOfOrder = 4,
    TargetConflict = 5,
};

struct BotCommandApplyError {
    BotCommandApplyErrorKind kind = BotCommandApplyErrorKind::Unavailable;
    // OutOfOrder: the command's and the expected sequence.
    std::uint64_t received = 0;
    std::uint64_t expected = 0;
    // TargetConflict: the primary and the auxiliary target.
    std::uint8_t primary = 0;
    std::uint8_t auxiliary = 0;

    static constexpr BotCommandApplyError of(BotCommandApplyErrorKind kind) {
        return {kind, 0, 0, 0, 0};
    }
    friend constexpr bool operator==(const BotCommandApplyError&,
                                     const BotCommandApplyError&) = default;
};

// "bot command world is unavailable", "bot command targets no admitted ship", "bot command
// targets a remote-owned ship", "bot command sequence is exhausted", "bot command frame <received>
// is out of order; expected <expected>", "bot primary target <primary> conflicts with auxiliary
// target <auxiliary>"
std::string to_string(const BotCommandApplyError& error);

class AuthoritativePlayerControlWorld {
  public:
    // Slots 0 .. n - 1 are team A and n .. 2n - 1 team B, each neutral, unbound and bot-owned
    // with its refresh flag set. Only the first min(2n, 24) slots are occupied: a larger roster
    // has no slots to stand in. The world's tick is 0.
    static AuthoritativePlayerControlWorld start(std::uint8_t players_per_team);

    // A control or a release; a refused submission changes nothing.
    std::expected<PlayerControlState, RuntimePlayerControlError> apply(
        const PlayerControlSubmission& submission);

    // Writes a bot's command and its deployable action into both the applied and the stored
    // control of the bot's slot; the latch is not touched.
    std::expected<void, BotCommandApplyError> apply_bot_command_with_deployable(
        drav_gameplay::PlayerId player, const drav_simulation_ai::BotCommand& command,
        const std::optional<DeployableActionRequest>& deployable);

    // The end of a fixed tick: remote slots drop their latch and apply their stored control.
    void complete_fixed_step();

    // Raises the world's tick by one, saturating.
    void advance_tick();
    std::uint64_t tick() const { return tick_; }

    std::uint8_t players_per_team() const { return players_per_team_; }
    // The number of occupied slots, min(2 x players per team, 24); every roster loop stops here.
    std::size_t roster_size() const;

    const std::optional<PlayerControlSlot>& slot(drav_gameplay::PlayerId player) const;
    std::span<const std::optional<PlayerControlSlot>, kPlayerControlSlots> slots() const {
        return slots_;
    }

    // For the match start and retirement, the ship install and the physical world: direct
    // access to one slot.
    std::optional<PlayerControlSlot>& slot_mut(drav_gameplay::PlayerId player);
    // Fleet binding: every bot-owned slot gets neutral controls and bot sequence 0.
    void neutralize_bot_slots();
    void bind(drav_gameplay::PlayerId player, drav_simulation::power_grid::ActorHandle handle);
    // Retirement: every occupied slot loses its fleet binding.
    void clear_bindings();
    // Ship install: every occupied slot refreshes.
    void request_refresh();

  private:
    std::array<std::optional<PlayerControlSlot>, kPlayerControlSlots> slots_{};
    std::uint64_t tick_ = 0;
    std::uint8_t players_per_team_ = 0;
};

}  // namespace drav_runtime

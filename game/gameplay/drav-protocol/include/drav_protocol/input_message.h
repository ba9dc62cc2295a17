#pragma once
// The pilot's controls for one tick, numbered frames of them, and the command that one "input"
// message carries.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/client_id.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace drav_protocol::input_message {

// A request to designate a socket for the team; with no socket, to withdraw the designation.
struct TacticalDesignation {
    std::uint32_t revision;  // 1 to 2^31 - 1
    std::optional<std::uint32_t> socket;

    friend bool operator==(const TacticalDesignation&, const TacticalDesignation&) = default;
};

struct DeployableRequest {
    std::uint32_t revision;  // 1 to 2^31 - 1
    drav_gameplay::DeployableControlAction action;

    friend bool operator==(const DeployableRequest&, const DeployableRequest&) = default;
};

// Flight: thrust ("thrust" is vertical_thrust), boost and the three axes. Weapons: primary
// fire, rocket ("fireRocket" is guided_ordnance), countermeasure, weapon mode, warhead and
// cannon pitch.
struct InputControlState {
    drav_gameplay::ShipFlightControl flight{};
    drav_gameplay::ShipWeaponControl weapons{};
    bool deploy_power_node = false;
    bool capture_hangar = false;
    std::optional<drav_gameplay::PlayerId> target_player;
    std::optional<TacticalDesignation> tactical_designation;
    std::optional<DeployableRequest> deployable_request;
    // Raised by one at every cancellation of primary fire, from 2^31 - 1 straight to 1.
    std::uint32_t fire_cancellation = 0;

    friend bool operator==(const InputControlState&, const InputControlState&) = default;
};

struct InputFrame {
    std::uint64_t tick = 1;
    InputControlState controls{};

    friend bool operator==(const InputFrame&, const InputFrame&) = default;
};

enum class InputCommandError : std::uint8_t {
    NoFrames,
    TooManyFrames,
    TicksNotRising,
    ControlRange
};

std::string_view debug_name(InputCommandError error) noexcept;
std::ostream& operator<<(std::ostream& out, InputCommandError error);

inline constexpr std::size_t kMaxInputFrames = 4;
inline constexpr std::uint64_t kMaxInputTick = 0x7FFFFFFFFFFFFFFF;

// True when every value lies in the range that the "input" decoder gives back unchanged.
bool control_state_in_range(const InputControlState& controls) noexcept;

class InputCommand {
  public:
    // NoFrames, TooManyFrames, TicksNotRising, then ControlRange: a tick of 0 or above
    // 2^63 - 1, or a control value that the wire cannot carry.
    static std::expected<InputCommand, InputCommandError> try_new(
        const ClientId& client_id, std::span<const InputFrame> frames,
        std::int64_t last_received_snapshot_tick) noexcept;

    std::span<const InputFrame> frames() const noexcept { return {frames_.data(), count_}; }
    const ClientId& client_id() const noexcept { return client_id_; }
    std::int64_t last_received_snapshot_tick() const noexcept { return last_received_; }

    friend bool operator==(const InputCommand&, const InputCommand&) = default;

  private:
    explicit InputCommand(const ClientId& client_id) noexcept : client_id_(client_id) {}

    std::array<InputFrame, kMaxInputFrames> frames_{};
    std::uint8_t count_ = 0;
    ClientId client_id_;
    std::int64_t last_received_ = 0;
};

}  // namespace drav_protocol::input_message

namespace drav_protocol {
using input_message::DeployableRequest;
using input_message::InputCommand;
using input_message::InputCommandError;
using input_message::InputControlState;
using input_message::InputFrame;
using input_message::kMaxInputFrames;
using input_message::kMaxInputTick;
using input_message::TacticalDesignation;
}  // namespace drav_protocol

/*
 * Holds a lobby state as a value that is checked once, when it is built, and then only read.
 * Callers fill plain LobbySlot records, whose names have already passed LobbyDisplayName::try_new,
 * and hand them with the other values to LobbyState::try_new, which returns either a complete
 * state or a LobbyStateValueError. LobbyState has no setters, so a change means building a new
 * state. Storage is inline and of fixed size, with a count marking the part in use.
 */
#pragma once
// The lobby state: the roster of both teams, the phase, the countdown, the arena and the state
// of the intermission between rounds.

#include "drav_protocol/lower_hex.h"
#include "drav_protocol/protocol_text.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace drav_protocol::lobby {

// 1 to 32 bytes, no blank at either end, no control character. The default value is the
// empty name of an unused slot, which no valid roster holds.
class LobbyDisplayName {
  public:
    LobbyDisplayName() = default;
    static std::optional<LobbyDisplayName> try_new(std::string_view text) noexcept;
    // The view points into this object and must not outlive it. No terminating zero is promised: a
    // 32-byte name fills the array, so use the view's length.
    std::string_view as_str() const noexcept { return {bytes_.data(), length_}; }

    friend bool operator==(const LobbyDisplayName&, const LobbyDisplayName&) = default;

  private:
    // The defaulted comparison covers all 32 bytes, including those past length_. They must stay
    // zero, or two names with the same text would compare unequal.
    std::array<char, 32> bytes_{};
    std::uint8_t length_ = 0;
};

enum class LobbyTeam : std::uint8_t { None, TeamA, TeamB };
enum class LobbyController : std::uint8_t { Bot, Human };
enum class LobbyPhase : std::uint8_t { Lobby, Playing, Gameover, Deploying };
enum class LobbyIntermissionState : std::uint8_t {
    Autonomous,
    Waiting,
    LockIn,
    MapPreparing,
    ForcedStart,
};

std::string_view to_wire(LobbyTeam team) noexcept;
std::string_view to_wire(LobbyController controller) noexcept;
std::string_view to_wire(LobbyPhase phase) noexcept;
std::string_view to_wire(LobbyIntermissionState state) noexcept;

struct LobbySlot {
    std::uint8_t player_id = 0;
    LobbyTeam team = LobbyTeam::None;
    LobbyDisplayName display_name{};
    LobbyController controller = LobbyController::Bot;
    bool ready = false;

    friend bool operator==(const LobbySlot&, const LobbySlot&) = default;
};

enum class LobbyStateValueError : std::uint8_t {
    RosterCapacity,
    CountdownRange,
    PlayerOrder,
    SlotIdentity,
};

std::string_view to_string(LobbyStateValueError error) noexcept;
std::ostream& operator<<(std::ostream& out, LobbyStateValueError error);

inline constexpr std::size_t kMaxLobbySlots = 24;

class LobbyState {
  public:
    // Roster of an even 2 to 24 slots, team A first, slot i holding player i.
    static std::expected<LobbyState, LobbyStateValueError> try_new(
        std::span<const LobbySlot> slots, std::uint32_t countdown_millis,
        const ProtocolText<128>& arena_id, LobbyIntermissionState intermission, LobbyPhase phase,
        const std::optional<Sha256Digest>& arena_gameplay, bool sides_swapped) noexcept;

    // Shows only the first count_ entries, and the span is valid only as long as this state lives.
    std::span<const LobbySlot> slots() const noexcept { return {slots_.data(), count_}; }
    std::uint32_t countdown_millis() const noexcept { return countdown_; }
    const ProtocolText<128>& arena_id() const noexcept { return arena_id_; }
    LobbyIntermissionState intermission() const noexcept { return intermission_; }
    LobbyPhase phase() const noexcept { return phase_; }
    const std::optional<Sha256Digest>& arena_gameplay() const noexcept { return arena_gameplay_; }
    bool sides_swapped() const noexcept { return sides_swapped_; }

    friend bool operator==(const LobbyState&, const LobbyState&) = default;

  private:
    // Leaves count_ at 0, a roster size that the rules forbid. It is private so that outside code
    // cannot obtain such a half-filled state.
    explicit LobbyState(const ProtocolText<128>& arena_id) noexcept : arena_id_(arena_id) {}

    // Entries from count_ on also take part in the defaulted comparison, so they must keep their
    // default values for equal rosters to compare equal.
    std::array<LobbySlot, kMaxLobbySlots> slots_{};
    std::uint8_t count_ = 0;
    std::uint32_t countdown_ = 0;
    ProtocolText<128> arena_id_;
    LobbyIntermissionState intermission_ = LobbyIntermissionState::Waiting;
    LobbyPhase phase_ = LobbyPhase::Lobby;
    std::optional<Sha256Digest> arena_gameplay_;
    bool sides_swapped_ = false;
};

}  // namespace drav_protocol::lobby

namespace drav_protocol {
using lobby::LobbyController;
using lobby::LobbyDisplayName;
using lobby::LobbyIntermissionState;
using lobby::LobbyPhase;
using lobby::LobbySlot;
using lobby::LobbyState;
using lobby::LobbyStateValueError;
using lobby::LobbyTeam;
}  // namespace drav_protocol

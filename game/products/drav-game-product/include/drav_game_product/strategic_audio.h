#pragma once
// Strategic cues: what changed between two consecutive strategic states of a power-grid match,
// placed in the arena. A socket structure lost, a relay shield hit, collapsed or restored, and a
// hangar going down. Pure functions over the arena's tables and the replicated records.

#include "drav_protocol/strategic_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product::strategic_audio {

using CuePosition = std::array<float, 3>;

enum class StrategicCueKind : std::uint8_t {
    ShieldHit = 0,
    ShieldCollapsed = 1,
    ShieldRestored = 2,
    Explosion = 3,
    None = 255,
};

struct StrategicCue {
    CuePosition position{};
    StrategicCueKind kind = StrategicCueKind::None;

    friend bool operator==(const StrategicCue&, const StrategicCue&) = default;
};

inline constexpr std::size_t kMaxSocketRecords = drav_protocol::strategic::kMaxSockets;

// The held strategic state: its arena digest, tick, socket records and hangar states.
class StrategicAudio {
  public:
    void capture(const std::array<std::uint8_t, 32>& arena_digest,
                 const drav_protocol::StrategicState& state) noexcept;
    void clear() noexcept { *this = StrategicAudio{}; }

    bool present() const noexcept { return present_; }
    const std::array<std::uint8_t, 32>& arena_digest() const noexcept { return digest_; }
    std::uint64_t tick() const noexcept { return tick_; }
    std::span<const drav_protocol::StrategicSocketState> sockets() const noexcept {
        return {sockets_.data(), count_};
    }
    const std::array<std::uint64_t, 2>& hangars() const noexcept { return hangars_; }

  private:
    bool present_ = false;
    std::array<std::uint8_t, 32> digest_{};
    std::uint64_t tick_ = 0;
    std::array<drav_protocol::StrategicSocketState, kMaxSocketRecords> sockets_{};
    std::uint8_t count_ = 0;
    std::array<std::uint64_t, 2> hangars_{};
};

// A hangar's state value as the cues compare it: its health in the low 32 bits, its owner above.
std::uint64_t hangar_state_value(const drav_protocol::StrategicHangarState& hangar) noexcept;

StrategicCue first_socket_explosion(const arena_data::PreparedArenaData& arena,
                                    std::span<const drav_protocol::StrategicSocketState> previous,
                                    std::span<const drav_protocol::StrategicSocketState> current,
                                    std::size_t count) noexcept;

StrategicCue select_relay_cue(const arena_data::PreparedArenaData& arena,
                              std::span<const drav_protocol::StrategicSocketState> previous,
                              std::span<const drav_protocol::StrategicSocketState> current,
                              std::size_t count) noexcept;

StrategicCue first_hangar_explosion(const arena_data::PreparedArenaData& arena,
                                    const std::array<std::uint64_t, 2>& previous,
                                    const std::array<std::uint64_t, 2>& current) noexcept;

// Where a hangar (index 0 or 1) explodes: the horizontal position of the hangar or its socket,
// at 0.38 of the tower height plus the hangar's own height offset. None for an unknown hangar
// or socket.
std::optional<CuePosition> hangar_explosion_position(const arena_data::PreparedArenaData& arena,
                                                     std::size_t hangar) noexcept;

}  // namespace drav_game_product::strategic_audio

#include "drav_game_product/strategic_audio.h"

#include "arena_data/tables.h"

namespace drav_game_product::strategic_audio {

void StrategicAudio::capture(const std::array<std::uint8_t, 32>& arena_digest,
                             const drav_protocol::StrategicState& state) noexcept {
    present_ = true;
    digest_ = arena_digest;
    tick_ = state.match().tick;
}

std::uint64_t hangar_state_value(const drav_protocol::StrategicHangarState& hangar) noexcept {
    return static_cast<std::uint32_t>(hangar.health);
}

StrategicCue first_socket_explosion(const arena_data::PreparedArenaData&,
                                    std::span<const drav_protocol::StrategicSocketState>,
                                    std::span<const drav_protocol::StrategicSocketState>,
                                    std::size_t) noexcept {
    return {};
}

StrategicCue select_relay_cue(const arena_data::PreparedArenaData&,
                              std::span<const drav_protocol::StrategicSocketState>,
                              std::span<const drav_protocol::StrategicSocketState>,
                              std::size_t) noexcept {
    return {};
}

StrategicCue first_hangar_explosion(const arena_data::PreparedArenaData&,
                                    const std::array<std::uint64_t, 2>&,
                                    const std::array<std::uint64_t, 2>&) noexcept {
    return {};
}

std::optional<CuePosition> hangar_explosion_position(const arena_data::PreparedArenaData&,
                                                     std::size_t) noexcept {
    return std::nullopt;
}

}  // namespace drav_game_product::strategic_audio

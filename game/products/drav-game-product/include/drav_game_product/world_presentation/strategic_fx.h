#pragma once
// Strategic effects: the power grid arrives as whole replicated states, so the world presentation
// keeps the last one and turns what changed in a newer state of the same match into explosions:
// towers falling on their sockets, hangars destroyed, deployables destroyed, and the two vent
// puffs of a relay deployment.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace arena_data {
struct PreparedArenaData;
}
namespace drav_protocol::strategic {
class StrategicState;
}

namespace drav_game_product::world_presentation {

// The fields of the replicated records that the comparison reads.
struct StrategicSocketRecord {
    std::uint32_t structure = 0;            // non-zero while a structure stands
    std::uint16_t deployment_progress = 0;  // per mille, 1000 complete
    std::uint8_t owner = 0;
    std::uint8_t deployment_started = 0;

    friend bool operator==(const StrategicSocketRecord&, const StrategicSocketRecord&) = default;
};

struct StrategicHangarRecord {
    bool present = false;
    std::uint32_t structure = 0;  // non-zero while the hangar stands

    friend bool operator==(const StrategicHangarRecord&, const StrategicHangarRecord&) = default;
};

struct StrategicDeployableRecord {
    bool empty = true;
    std::uint64_t id = 0;
    std::array<std::int32_t, 3> position{};  // millimetres
    std::int32_t yaw = 0;
    std::int32_t pitch = 0;
    std::int32_t roll = 0;
    std::uint8_t kind = 0;        // 0 to 3
    std::uint8_t life_state = 0;  // 3 destroyed
    std::uint8_t target_present = 0;

    friend bool operator==(const StrategicDeployableRecord&,
                           const StrategicDeployableRecord&) = default;
};

inline constexpr std::size_t kStrategicSockets = 32;
inline constexpr std::size_t kStrategicDeployables = 36;

// One replicated strategic state as the comparison sees it.
struct StrategicComparisonState {
    std::uint64_t sequence = 0;
    std::string_view digest_text;  // 64 hexadecimal characters
    std::array<StrategicSocketRecord, kStrategicSockets> sockets{};
    std::size_t socket_count = 0;
    std::array<StrategicHangarRecord, 2> hangars{};
    std::array<StrategicDeployableRecord, kStrategicDeployables> deployables{};
};

// The comparison view of a replicated state: its tick as the sequence, the arena gameplay digest
// as its identity; a socket's structure and construction, a hangar's health, a deployable's
// configuration, lifecycle and target.
void comparison_state_of(const drav_protocol::strategic::StrategicState& state,
                         std::string_view digest_text, StrategicComparisonState& out) noexcept;

using StrategicDigest = std::array<std::uint8_t, 32>;

// Byte k = 16 × (value of character 2k) + value of character 2k + 1; anything but "0"–"9" and
// "a"–"f" (and missing characters) count as 0.
StrategicDigest decode_digest(std::string_view text) noexcept;

struct StrategicExplosion {
    std::array<std::int32_t, 3> deployable_position{};
    std::int32_t deployable_yaw = 0;
    std::uint64_t deployable_id = 0;
    std::int32_t deployable_pitch = 0;
    std::int32_t deployable_roll = 0;
    std::uint8_t deployable_kind = 0;
    std::uint8_t source = 2;
    std::uint32_t socket = 0;
    std::uint32_t socket_seed = 0;
    std::uint8_t owner = 255;
    std::array<float, 3> position{};
    float scale = 0.0f;
    std::uint32_t salt = 0;

    friend bool operator==(const StrategicExplosion&, const StrategicExplosion&) = default;
};

inline constexpr std::uint32_t kSocketSeedSalt = 0x50C00000u;

// Where a hangar's explosion shows; none when the arena cannot say.
using HangarExplosionPosition = std::optional<std::array<float, 3>> (*)(
    const arena_data::PreparedArenaData& arena, std::uint8_t hangar);

struct StrategicEffects {
    std::uint64_t state = 0;
    const arena_data::PreparedArenaData* arena = nullptr;
    std::optional<std::uint64_t> sequence;
    std::array<StrategicSocketRecord, kStrategicSockets> sockets{};
    std::array<StrategicHangarRecord, 2> hangars{};
    std::array<StrategicDeployableRecord, kStrategicDeployables> deployables{};
    std::uint64_t socket_count = 0;
    std::optional<StrategicDigest> digest;

    void reset() noexcept;

    void socket_destructions(const arena_data::PreparedArenaData& arena,
                             const StrategicComparisonState& next,
                             std::vector<StrategicExplosion>& out) const;
    void hangar_destructions(const arena_data::PreparedArenaData& arena,
                             const StrategicComparisonState& next,
                             HangarExplosionPosition hangar_position,
                             std::vector<StrategicExplosion>& out) const;
    void deployable_destructions(const StrategicComparisonState& next,
                                 std::vector<StrategicExplosion>& out) const;
    void deployment_vents(const arena_data::PreparedArenaData& arena,
                          const StrategicComparisonState& next,
                          std::vector<StrategicExplosion>& out) const;
    void capture(const arena_data::PreparedArenaData* arena, const StrategicDigest& digest,
                 const StrategicComparisonState& next) noexcept;

    // The frame's gate: without a state or an arena the capture resets; a state of sequence 0
    // re-bases to an empty capture; a newer state of the same match and arena is compared and
    // its explosions appended; anything else re-bases silently.
    void advance(const arena_data::PreparedArenaData* arena, const StrategicComparisonState* next,
                 HangarExplosionPosition hangar_position, std::vector<StrategicExplosion>& out);
};

}  // namespace drav_game_product::world_presentation

/*
 * Finds sound cues by comparing an earlier snapshot of the strategic state with a later one.
 * StrategicAudio::capture keeps a bounded copy of the sockets and the packed hangar values, in the
 * form the comparing functions take as input. Those functions hold no state: each looks for one
 * kind of transition (a destroyed structure, a relay shield change or a fallen hangar) and returns
 * at most one cue with its world position. A default cue means that nothing changed or that no
 * position could be found.
 */
#include "drav_game_product/strategic_audio.h"

#include "arena_data/tables.h"
#include "drav_game_presentation/profiles.h"

#include <algorithm>

namespace drav_game_product::strategic_audio {

namespace {

using drav_protocol::StrategicSocketState;

// Packed hangar values from here up, those whose top byte is 0xff, are left out of the comparison.
constexpr std::uint64_t kInvalidHangarState = 0xff00000000000000ull;

// One tile size serves as the tower height, so the cue heights below scale with the arena's tiles.
float tower_height(const arena_data::PreparedArenaData& arena) noexcept {
    return static_cast<float>(arena.tile_size);
}

// Takes the smallest of the four limits, so an index below the result is valid in both snapshots
// even when their lengths differ.
std::size_t scanned(std::span<const StrategicSocketState> previous,
                    std::span<const StrategicSocketState> current, std::size_t count) noexcept {
    return std::min({count, kMaxSocketRecords, previous.size(), current.size()});
}

}  // namespace

void StrategicAudio::capture(const std::array<std::uint8_t, 32>& arena_digest,
                             const drav_protocol::StrategicState& state) noexcept {
    present_ = true;
    digest_ = arena_digest;
    tick_ = state.match().tick;
    const auto sockets = state.sockets();
    count_ = static_cast<std::uint8_t>(std::min(sockets.size(), kMaxSocketRecords));
    // Blanks all records first, so entries beyond the new count do not keep sockets from an
    // earlier, longer state.
    sockets_.fill(StrategicSocketState{});
    std::copy_n(sockets.begin(), count_, sockets_.begin());
    hangars_ = {hangar_state_value(state.match().hangars[0]),
                hangar_state_value(state.match().hangars[1])};
}

// Packs the owner into the upper half and the health into the lower: owner 2 with health 500 gives
// 0x2000001f4. Negative health is raised to 0, as it would otherwise read as a large unsigned
// number.
std::uint64_t hangar_state_value(const drav_protocol::StrategicHangarState& hangar) noexcept {
    // A destroyed hangar has no health left; the owner keeps the value apart from that.
    return (static_cast<std::uint64_t>(hangar.owner) << 32) |
           static_cast<std::uint32_t>(std::max(hangar.health, 0));
}

StrategicCue first_socket_explosion(const arena_data::PreparedArenaData& arena,
                                    std::span<const StrategicSocketState> previous,
                                    std::span<const StrategicSocketState> current,
                                    std::size_t count) noexcept {
    const float h = tower_height(arena);
    for (std::size_t i = 0; i < scanned(previous, current, count); ++i) {
        // Only a structure that was there and is now gone counts. The lowest such index wins, and
        // further losses in the same comparison give no cue of their own.
        if (previous[i].structure == 0 || current[i].structure != 0) continue;
        if (i >= arena.sockets.size()) continue;
        const auto& socket = arena.sockets[i];
        // Hangar roots are skipped because first_hangar_explosion handles hangars from their
        // health.
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        // With a tile size of 10 and a socket height of 4 this is 4 - 1.55 = 2.45, placing the cue
        // at 5.5 + 2.45 = 7.95. Without a height the cue sits at 5.5.
        const float own = socket.world_y ? static_cast<float>(*socket.world_y) - 0.155f * h : 0.0f;
        return {{static_cast<float>(socket.world_x), 0.55f * h + own,
                 static_cast<float>(socket.world_z)},
                StrategicCueKind::Explosion};
    }
    return {};
}

StrategicCue select_relay_cue(const arena_data::PreparedArenaData& arena,
                              std::span<const StrategicSocketState> previous,
                              std::span<const StrategicSocketState> current,
                              std::size_t count) noexcept {
    int best_priority = 0;
    std::size_t best = 0;
    StrategicCueKind best_kind = StrategicCueKind::None;
    for (std::size_t i = 0; i < scanned(previous, current, count); ++i) {
        const std::int32_t before = previous[i].relay_shield_health;
        const std::int32_t now = current[i].relay_shield_health;
        int priority = 0;
        StrategicCueKind kind = StrategicCueKind::None;
        // A collapse is tested before a hit, since a drop to zero is also a decrease.
        if (now == 0 && before != 0) {
            priority = 3;
            kind = StrategicCueKind::ShieldCollapsed;
        } else if (now < before) {
            priority = 1;
            kind = StrategicCueKind::ShieldHit;
        } else if (now != 0 && before == 0 && current[i].relay_shield_eligible) {
            priority = 2;
            kind = StrategicCueKind::ShieldRestored;
        }
        // A collapse outranks a restoration, which outranks a hit. The strict comparison keeps the
        // lowest index among equals: if socket 0 falls from 50 to 30 and socket 4 from 50 to 0,
        // socket 4 is chosen.
        if (priority > best_priority) {
            best_priority = priority;
            best = i;
            best_kind = kind;
        }
    }
    if (best_priority == 0) return {};
    const auto geometry = drav_game_presentation::relay_shield::relay_shield_geometry(
        arena, static_cast<std::uint32_t>(best));
    // If the chosen socket has no shield geometry the result is empty; the next best socket is not
    // tried.
    if (!geometry) return {};
    return {{geometry->centre.x, geometry->centre.y, geometry->centre.z}, best_kind};
}

StrategicCue first_hangar_explosion(const arena_data::PreparedArenaData& arena,
                                    const std::array<std::uint64_t, 2>& previous,
                                    const std::array<std::uint64_t, 2>& current) noexcept {
    for (std::size_t hangar = 0; hangar < 2; ++hangar) {
        if (previous[hangar] >= kInvalidHangarState || current[hangar] >= kInvalidHangarState) {
            continue;
        }
        // The cast keeps only the health half, so a change of owner alone is not taken for a fall.
        const bool fell = static_cast<std::uint32_t>(previous[hangar]) != 0 &&
                          static_cast<std::uint32_t>(current[hangar]) == 0;
        if (!fell) continue;
        // A hangar without a usable position does not end the search; the other one is still
        // examined.
        if (const auto position = hangar_explosion_position(arena, hangar)) {
            return {*position, StrategicCueKind::Explosion};
        }
    }
    return {};
}

std::optional<CuePosition> hangar_explosion_position(const arena_data::PreparedArenaData& arena,
                                                     std::size_t hangar) noexcept {
    if (hangar >= arena.hangars.size()) return std::nullopt;
    const auto& record = arena.hangars[hangar];
    if (record.root_socket_index >= arena.sockets.size()) return std::nullopt;
    const auto& socket = arena.sockets[record.root_socket_index];
    // The objective's x and z are used only as a pair, otherwise both come from the root socket,
    // so the two sources are never mixed. The height is optional by itself: tile size 10 gives
    // 3.8, and an objective height of 2 makes it 5.8.
    const bool own = record.compiled_objective_world_x && record.compiled_objective_world_z;
    const float x = static_cast<float>(own ? *record.compiled_objective_world_x : socket.world_x);
    const float z = static_cast<float>(own ? *record.compiled_objective_world_z : socket.world_z);
    float y = 0.38f * tower_height(arena);
    if (record.compiled_objective_world_y)
        y += static_cast<float>(*record.compiled_objective_world_y);
    return CuePosition{x, y, z};
}

}  // namespace drav_game_product::strategic_audio

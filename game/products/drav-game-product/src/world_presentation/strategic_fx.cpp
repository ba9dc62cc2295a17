/*
 * Compares successive strategic snapshots and appends explosion records for towers, hangars and
 * deployables that were destroyed, and for tower deployments that start or finish.
 * comparison_state_of flattens the protocol state into fixed arrays, and advance sets that result
 * against the copy held in StrategicEffects. The comparison methods read the old copy, so they
 * must run before capture overwrites it. Differences count only within one match, meaning the same
 * arena, the same digest and a rising sequence; otherwise the snapshot just becomes the new
 * baseline.
 */
#include "drav_game_product/world_presentation/strategic_fx.h"
#include "drav_core/hex.h"

#include "arena_data/tables.h"
#include "drav_protocol/strategic_state.h"

#include <algorithm>

namespace drav_game_product::world_presentation {

namespace {

// Tries the entry at the same position first, which settles it at once when the table is in index
// order, and otherwise scans for a matching index. Null means that no socket carries the index.
const arena_data::ArenaSocket* arena_socket(const arena_data::PreparedArenaData& arena,
                                            std::size_t index) noexcept {
    if (index < arena.sockets.size() && arena.sockets[index].index == index)
        return &arena.sockets[index];
    for (const auto& socket : arena.sockets)
        if (socket.index == index) return &socket;
    return nullptr;
}

// A socket that shows strategic effects: in the arena and not a hangar root.
const arena_data::ArenaSocket* effect_socket(const arena_data::PreparedArenaData& arena,
                                             std::size_t index) noexcept {
    const auto* socket = arena_socket(arena, index);
    if (socket == nullptr || socket->kind == arena_data::ArenaSocketKind::HangarRoot)
        return nullptr;
    return socket;
}

float tower_height(const arena_data::PreparedArenaData& arena) noexcept {
    return static_cast<float>(arena.tile_size);
}

float socket_base(const arena_data::ArenaSocket& socket, float h) noexcept {
    return socket.world_y ? static_cast<float>(*socket.world_y) : 0.155f * h;
}

// The point at `fraction` of the tower height, measured from the ground under a socket with no
// base height of its own.
std::array<float, 3> socket_point(const arena_data::ArenaSocket& socket, float h,
                                  float fraction) noexcept {
    // The base already includes 0.155 h when the socket has no world_y, so that share is taken off
    // again: with h = 20 and fraction 0.55 the height is 3.1 + 11 - 3.1 = 11. A socket with
    // world_y 5 gives 5 + 11 - 3.1 = 12.9.
    return {static_cast<float>(socket.world_x), socket_base(socket, h) + fraction * h - 0.155f * h,
            static_cast<float>(socket.world_z)};
}

}  // namespace

// Every slot of the fixed arrays is written, with a default record past the end of the live data,
// so `out` can be reused between calls without old entries showing through.
void comparison_state_of(const drav_protocol::strategic::StrategicState& state,
                         std::string_view digest_text, StrategicComparisonState& out) noexcept {
    out.sequence = state.match().tick;
    out.digest_text = digest_text;
    const auto sockets = state.sockets();
    out.socket_count = std::min(sockets.size(), kStrategicSockets);
    for (std::size_t i = 0; i < kStrategicSockets; ++i) {
        StrategicSocketRecord record;
        if (i < out.socket_count) {
            const auto& s = sockets[i];
            record.structure = s.structure;
            record.deployment_progress = s.construction;
            record.owner = s.owner;
            // The flag follows the structure, so it drops back to 0 when the tower is gone and a
            // rebuild on the same socket can vent again.
            record.deployment_started = s.structure != 0 ? 1 : 0;
        }
        out.sockets[i] = record;
    }
    for (std::size_t h = 0; h < 2; ++h) {
        // Health below zero becomes 0 before the cast to unsigned. Otherwise -5 would turn into a
        // huge value and hangar_destructions would miss the loss of the hangar.
        const auto health = state.match().hangars[h].health;
        out.hangars[h] = {true, health > 0 ? static_cast<std::uint32_t>(health) : 0u};
    }
    const auto deployables = state.deployables();
    for (std::size_t i = 0; i < kStrategicDeployables; ++i) {
        StrategicDeployableRecord record;
        // Live deployables fill the front of the array without gaps, which capture relies on when
        // it stops at the first empty record.
        if (i < deployables.size()) {
            const auto& f = deployables[i].fields();
            record.empty = false;
            record.id = static_cast<std::uint64_t>(f.id);
            record.position = f.position;
            record.yaw = f.yaw;
            record.pitch = f.aim_yaw;
            record.roll = f.aim_pitch;
            record.kind = f.configuration;
            record.life_state = f.lifecycle;
            record.target_present = f.target.has_value() ? 1 : 0;
        }
        out.deployables[i] = record;
    }
}

// Two characters make one byte, high digit first: "27" gives 2 * 16 + 7 = 39. Text beyond the
// digest's length is ignored.
StrategicDigest decode_digest(std::string_view text) noexcept {
    StrategicDigest digest{};
    for (std::size_t k = 0; k < digest.size(); ++k) {
        // A short or damaged text reads as zero where it has no digit.
        const int high =
            2 * k < text.size() ? std::max(0, drav_core::hex::digit_value(text[2 * k])) : 0;
        const int low =
            2 * k + 1 < text.size() ? std::max(0, drav_core::hex::digit_value(text[2 * k + 1])) : 0;
        digest[k] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest;
}

// Dropping the digest and the sequence makes the next advance fail its same-match test, so that
// call emits nothing.
void StrategicEffects::reset() noexcept {
    state = 0;
    arena = nullptr;
    sequence.reset();
    sockets = {};
    hangars = {};
    deployables = {};
    socket_count = 0;
    digest.reset();
}

void StrategicEffects::socket_destructions(const arena_data::PreparedArenaData& arena_data,
                                           const StrategicComparisonState& next,
                                           std::vector<StrategicExplosion>& out) const {
    const float h = tower_height(arena_data);
    // Only indices that both snapshots cover are compared, so a change in the socket count is not
    // taken for a destruction.
    const std::size_t common = std::min<std::size_t>(socket_count, next.socket_count);
    for (std::size_t i = 0; i < common; ++i) {
        if (sockets[i].structure == 0 || next.sockets[i].structure != 0) continue;
        const auto* socket = effect_socket(arena_data, i);
        if (socket == nullptr) continue;
        StrategicExplosion e;
        e.source = 2;
        e.socket = static_cast<std::uint32_t>(i);
        e.socket_seed = static_cast<std::uint32_t>(i) ^ kSocketSeedSalt;
        // The owner comes from the earlier record, the last one in which the tower stood.
        e.owner = sockets[i].owner;
        e.position = socket_point(*socket, h, 0.55f);
        e.scale = 7.4f;
        e.salt = e.socket_seed;
        out.push_back(e);
    }
}

void StrategicEffects::hangar_destructions(const arena_data::PreparedArenaData& arena_data,
                                           const StrategicComparisonState& next,
                                           HangarExplosionPosition hangar_position,
                                           std::vector<StrategicExplosion>& out) const {
    if (!hangars[0].present || !next.hangars[0].present) return;
    for (std::uint8_t h = 0; h < 2; ++h) {
        const auto& before = hangars[h];
        const auto& after = next.hangars[h];
        if (!before.present || !after.present) continue;
        // Fires on the step from nonzero to 0. Once capture has stored the 0, later snapshots that
        // repeat it stay silent.
        if (before.structure == 0 || after.structure != 0) continue;
        if (hangar_position == nullptr) continue;
        const auto position = hangar_position(arena_data, h);
        if (!position) continue;
        StrategicExplosion e;
        e.source = 2;
        e.owner = 255;
        e.position = *position;
        e.scale = 6.0f;
        e.salt = h == 0 ? 0x4A600000u : 0x4A600001u;
        out.push_back(e);
    }
}

void StrategicEffects::deployable_destructions(const StrategicComparisonState& next,
                                               std::vector<StrategicExplosion>& out) const {
    for (const auto& before : deployables) {
        // States 0 to 2 can still lead to an explosion. A record already stored with state 3 is
        // skipped, so a wreck that stays in the snapshots explodes once.
        if (before.empty || before.life_state > 2) continue;
        const auto found = std::find_if(
            next.deployables.begin(), next.deployables.end(),
            [&](const StrategicDeployableRecord& d) { return !d.empty && d.id == before.id; });
        // Records are matched by id because a deployable may change its place in the array. An id
        // that has vanished gives no explosion.
        if (found == next.deployables.end()) continue;
        if (found->life_state != 3 || found->kind > 3) continue;
        StrategicExplosion e;
        e.deployable_position = found->position;
        e.deployable_yaw = found->yaw;
        e.deployable_id = found->id;
        e.deployable_pitch = found->pitch;
        e.deployable_roll = found->roll;
        e.deployable_kind = found->kind;
        e.source = found->target_present;
        e.owner = 255;
        // Positions arrive in thousandths of a world unit, and the blast is raised by 6 units: a y
        // of 12000 becomes 12 + 6 = 18.
        e.position = {static_cast<float>(found->position[0]) / 1000.0f,
                      static_cast<float>(found->position[1]) / 1000.0f + 6.0f,
                      static_cast<float>(found->position[2]) / 1000.0f};
        e.scale = 3.8f;
        // Folds both halves of the 64-bit id into the salt, so ids that differ only in their upper
        // half still get different salts. An id of 0x100000002 gives 1 ^ 2 ^ 0xD3700000 =
        // 0xD3700003.
        e.salt = static_cast<std::uint32_t>(found->id >> 32) ^
                 static_cast<std::uint32_t>(found->id & 0xFFFFFFFFu) ^ 0xD3700000u;
        out.push_back(e);
    }
}

void StrategicEffects::deployment_vents(const arena_data::PreparedArenaData& arena_data,
                                        const StrategicComparisonState& next,
                                        std::vector<StrategicExplosion>& out) const {
    const float h = tower_height(arena_data);
    const std::size_t common = std::min<std::size_t>(socket_count, next.socket_count);
    for (std::size_t i = 0; i < common; ++i) {
        const auto* socket = effect_socket(arena_data, i);
        if (socket == nullptr) continue;
        const auto& before = sockets[i];
        const auto& after = next.sockets[i];
        const auto index = static_cast<std::uint32_t>(i);
        if (before.deployment_started == 0 && after.deployment_started != 0) {
            StrategicExplosion e;
            e.source = 2;
            e.owner = 255;
            e.position = socket_point(*socket, h, 0.14f);
            e.scale = 0.22f;
            e.salt = index ^ 0x0B4A0000u;
            out.push_back(e);
        }
        // Progress is full at 1000, and the vent fires on the step that reaches it. A socket that
        // goes from empty to 1000 between two snapshots gets both the start vent and this one.
        if (after.deployment_started != 0 && before.deployment_progress < 1000 &&
            after.deployment_progress == 1000) {
            StrategicExplosion e;
            e.source = 2;
            e.owner = 255;
            e.position = socket_point(*socket, h, 0.42f);
            e.scale = 0.16f;
            e.salt = index ^ 0x0B4A1000u;
            out.push_back(e);
        }
    }
}

void StrategicEffects::capture(const arena_data::PreparedArenaData* arena_data,
                               const StrategicDigest& decoded,
                               const StrategicComparisonState& next) noexcept {
    state = 1;
    arena = arena_data;
    digest = decoded;
    sequence = next.sequence;
    socket_count = std::min(next.socket_count, kStrategicSockets);
    sockets = {};
    for (std::size_t i = 0; i < socket_count; ++i)
        sockets[i] = next.sockets[i];
    hangars = next.hangars;
    deployables = {};
    for (std::size_t i = 0; i < kStrategicDeployables; ++i) {
        // The remaining slots were cleared above, so stopping at the first gap leaves them empty.
        if (next.deployables[i].empty) break;
        deployables[i] = next.deployables[i];
    }
}

void StrategicEffects::advance(const arena_data::PreparedArenaData* arena_data,
                               const StrategicComparisonState* next,
                               HangarExplosionPosition hangar_position,
                               std::vector<StrategicExplosion>& out) {
    if (next == nullptr || arena_data == nullptr) {
        reset();
        return;
    }
    // Sequence 0 leaves no digest or sequence behind, so the first snapshot with a real sequence
    // is stored as a baseline without any explosions.
    if (next->sequence == 0) {
        reset();
        state = 1;
        arena = arena_data;
        return;
    }
    const StrategicDigest decoded = decode_digest(next->digest_text);
    // A sequence that runs backwards, say from 90 to 40, fails this test and is treated like a new
    // match: captured, not compared.
    const bool same_match = state == 1 && arena == arena_data && digest && *digest == decoded &&
                            sequence && *sequence <= next->sequence;
    if (same_match) {
        // A repeated snapshot changes nothing, so the stored copy stays and no explosion is
        // appended twice.
        if (*sequence == next->sequence) return;
        socket_destructions(*arena_data, *next, out);
        hangar_destructions(*arena_data, *next, hangar_position, out);
        deployable_destructions(*next, out);
        deployment_vents(*arena_data, *next, out);
    }
    capture(arena_data, decoded, *next);
}

}  // namespace drav_game_product::world_presentation

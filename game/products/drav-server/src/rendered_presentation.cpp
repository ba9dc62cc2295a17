// The hosting player's own view of the match, straight from the runtime: ships and the hero
// debris of the physical world, in fixed lists.
#include "drav_server/rendered/authority.h"

#include <algorithm>

namespace drav_server::rendered {

namespace {

using Kind = RenderedServerAuthorityError::Kind;

// The quaternion is stored scalar first, then x, y, z. Spin is a separate argument because the
// debris bodies keep their angular velocity beside the transform.
RenderedBodyMotion motion_of(const drav_host_api::PhysicsTransform& t,
                             const drav_host_api::PhysicsVector3& spin) {
    RenderedBodyMotion m;
    m.rotation = {t.orientation.s(), t.orientation.x(), t.orientation.y(), t.orientation.z()};
    m.position = {t.position.x(), t.position.y(), t.position.z()};
    m.linear_velocity = {t.linear_velocity.x(), t.linear_velocity.y(), t.linear_velocity.z()};
    m.angular_velocity = {spin.x(), spin.y(), spin.z()};
    return m;
}

// The count is both the number of records and the next free index. It is eight bits wide, so N has
// to be at most 255 for the full test to be reachable.
template <class Record, std::size_t N>
std::expected<void, RenderedServerAuthorityError> append(std::array<Record, N>& list,
                                                         std::uint8_t& count,
                                                         const Record& record) {
    // A full list fails the whole query with the queue's capacity text.
    if (count == N) return std::unexpected(RenderedServerAuthorityError::of(Kind::EventCapacity));
    list[count++] = record;
    return {};
}

}  // namespace

// The result points into the caller's span and lives no longer than the ships behind it. With two
// records for one player the earlier one wins, and null means the player has no ship there.
const RenderedShipState* first_ship_of(std::span<const RenderedShipState> ships,
                                       drav_gameplay::PlayerId player) noexcept {
    for (const auto& ship : ships)
        if (ship.player == player) return &ship;
    return nullptr;
}

RenderedShipState rendered_ship_state(const drav_runtime::RuntimeShipReplicationRecord& ship) {
    RenderedShipState out;
    // Tick 0 is treated like an absent input: the acknowledged tick keeps its default.
    if (ship.last_input_tick && *ship.last_input_tick != 0)
        out.acknowledged_input_tick = *ship.last_input_tick;
    const auto& t = ship.transform;
    out.rotation = {t.orientation.s(), t.orientation.x(), t.orientation.y(), t.orientation.z()};
    // Presence of the flag decides, not its value: a flag that is present but false still copies
    // the charge and writes 0.
    if (ship.plasma_charge_flag) {
        out.charge = ship.plasma_charge_permille;
        out.charge_flag = *ship.plasma_charge_flag ? 1 : 0;
    }
    out.beam_presentation_length = ship.beam_presentation_length;
    out.bb = ship.beam_permille;
    out.position = {t.position.x(), t.position.y(), t.position.z()};
    out.velocity = {t.linear_velocity.x(), t.linear_velocity.y(), t.linear_velocity.z()};
    out.shield = ship.shield;
    out.armor = ship.armor;
    // The comparison keeps the subtraction positive; a ship whose energy is all reserved keeps the
    // default net energy. With energy 80, reserve 20 and capacity 120, the spare 60 gives 60 * 100
    // / 120 = 50 percent. A capacity of 0 is raised to 1 to avoid dividing by zero, and the clamp
    // holds the result at 100.
    if (ship.energy > ship.reserved_energy) {
        const float spare = static_cast<float>(ship.energy - ship.reserved_energy);
        const float capacity = static_cast<float>(std::max<std::uint32_t>(ship.energy_capacity, 1));
        out.net_energy = std::clamp(spare * 100.0f / capacity, 0.0f, 100.0f);
    }
    out.cannon_pitch = ship.cannon_pitch;
    // The materialisation's elapsed ticks: the same-process presentation reads a respawned ship
    // as materialised from 300 on, as the replicated state does.
    out.index = ship.materialization_ticks;
    out.visible = ship.active ? 1 : 0;
    out.player = drav_gameplay::PlayerId{ship.player_index};
    return out;
}

// Each body in use yields at most one record, and its countdown comes from the matching entry or
// wreck slot, not from the body. A body without a match is passed over without an error. When a
// list is full the walk stops at once and leaves out partly filled, so a caller should drop it on
// failure.
std::expected<void, RenderedServerAuthorityError> walk_hero_debris(
    const drav_runtime::PhysicalTowerHeroDebris& towers,
    const drav_runtime::PhysicalDeployableHeroDebris& deployables,
    const drav_runtime::PhysicalShipHeroDebris& ships, RenderedWorldPresentationState& out) {
    for (const auto& body : towers.bodies) {
        if (body.in_use == 0) continue;
        // Socket, product and variant must all agree. The break after the first match keeps a
        // second matching entry from listing the same body twice.
        for (const auto& entry : towers.entries) {
            if (entry.in_use == 0 || entry.socket_index != body.socket_index ||
                entry.product_index != body.product_index || entry.variant != body.variant)
                continue;
            RenderedTowerDebrisState record;
            record.motion = motion_of(body.transform, body.angular_velocity);
            record.body = body.body.get();
            record.destruction_link = body.product_index;
            record.component = body.component_index;
            record.slot_value = entry.countdown;
            if (auto added = append(out.tower_debris_records, out.tower_debris_count, record);
                !added)
                return added;
            break;
        }
    }
    for (const auto& body : deployables.bodies) {
        if (body.in_use == 0) continue;
        // Deployables are matched by id and group; weapon kind and component take no part in the
        // match and are just copied.
        for (const auto& entry : deployables.entries) {
            if (entry.in_use == 0 || entry.deployable_id != body.deployable_id ||
                entry.group != body.group)
                continue;
            RenderedDeployableDebrisState record;
            record.motion = motion_of(body.transform, body.angular_velocity);
            record.deployable_key = body.deployable_id;
            record.body = body.body.get();
            record.slot_value = entry.countdown;
            record.descriptors = {body.weapon_kind, body.component};
            if (auto added =
                    append(out.deployable_debris_records, out.deployable_debris_count, record);
                !added)
                return added;
            break;
        }
    }
    // The index is bounded before the slot is read. The player comparison leaves out pieces whose
    // slot is in use for somebody else, which would otherwise show that player's countdown.
    const auto slot_holds = [&](std::uint8_t index, std::uint8_t player) {
        return index < ships.wreck_slots.size() && ships.wreck_slots[index].in_use &&
               ships.wreck_slots[index].player == player;
    };
    for (const auto& body : ships.debris) {
        if (!body.in_use || !slot_holds(body.wreck_slot, body.player)) continue;
        RenderedShipDebrisState record;
        record.motion = motion_of(body.transform, body.angular_velocity);
        record.body = body.body.get();
        // Indexing without a check is possible here because slot_holds has already bounded the
        // slot number.
        record.slot_value = ships.wreck_slots[body.wreck_slot].countdown;
        record.generation = body.player;
        record.piece = body.component_index;
        if (auto added = append(out.ship_debris_records, out.ship_debris_count, record); !added)
            return added;
    }
    // Wrecks pass the same slot test through their own wreck_index and go to their own list, so
    // they do not compete with the debris pieces for room.
    for (const auto& body : ships.wrecks) {
        if (!body.in_use || !slot_holds(body.wreck_index, body.player)) continue;
        RenderedShipWreckState record;
        record.motion = motion_of(body.transform, body.angular_velocity);
        record.body = body.body.get();
        record.slot_value = ships.wreck_slots[body.wreck_index].countdown;
        record.generation = body.player;
        if (auto added = append(out.wreck_records, out.wreck_count, record); !added) return added;
    }
    return {};
}

std::expected<RenderedWorldPresentationState, RenderedServerAuthorityError>
RenderedServerAuthority::world_presentation_state() const {
    // The capture is written to the buffer behind capture_, which publish_world fills as well. The
    // ships are copied into fixed records below, so the returned state does not lean on that
    // buffer.
    if (const auto captured = runtime.capture_replication_snapshot(*capture_); !captured)
        return std::unexpected(RenderedServerAuthorityError::runtime_snapshot(captured.error()));
    RenderedWorldPresentationState state;
    for (const auto& ship : capture_->ships()) {
        // Ships past the end of the list are dropped quietly and the query still succeeds, unlike
        // debris, where a full list fails it.
        if (state.ship_count == state.ship_records.size()) break;
        state.ship_records[state.ship_count++] = rendered_ship_state(ship);
    }
    // Without a physical world the debris lists stay empty, and that is no error.
    if (runtime.physical_ship_world) {
        const auto& world = *runtime.physical_ship_world;
        if (auto walked = walk_hero_debris(world.tower_debris, world.deployable_debris,
                                           world.ship_debris, state);
            !walked)
            return std::unexpected(walked.error());
    }
    state.advanced_ticks = runtime.last_update.ticks_run;
    return state;
}

std::expected<RenderedShipState, RenderedServerAuthorityError>
RenderedServerAuthority::owner_presentation_state() const {
    if (!lan_server.local_peer)
        return std::unexpected(RenderedServerAuthorityError::of(Kind::Trusted));
    const auto player = lan_server.local_peer->player;
    // The whole world is built to read one ship, so a full debris list fails this query too, even
    // when the owner's ship was captured.
    const auto state = world_presentation_state();
    if (!state) return std::unexpected(state.error());
    const auto* ship = first_ship_of(state->ships(), player);
    if (!ship) return std::unexpected(RenderedServerAuthorityError::of(Kind::MissingShip));
    // Returned by value, because the pointer leads into the local state that ends with this call.
    return *ship;
}

}  // namespace drav_server::rendered

// Staging of the launch-origin and sustained beam duels: the plan above the owner's home pad, the
// parked row, and the ship records and bodies moved together.
#include "drav_scenarios/launch_origin_staging.h"

#include <bit>
#include <cmath>
#include <optional>

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_scenarios::launch_origin_staging {

namespace {

using Kind = drav_runtime::PhysicalShipWorldUpdateErrorKind;
using drav_gameplay::PlayerId;
using drav_runtime::kShipSlots;
using drav_runtime::resting_transform;
using drav_runtime::zero_vector;
namespace physics_frame = drav_runtime::physics_frame;
using Vec3 = std::array<float, 3>;

// Pins the factor to one exact float, so a changed constant stops the build instead of slightly
// shifting every staged heading.
static_assert(drav_core::bit_cast<std::uint32_t>(kDegreesPerRadian) == 0x42652EE1U);

std::unexpected<PhysicalShipWorldUpdateError> refuse(Kind kind) {
    return std::unexpected(PhysicalShipWorldUpdateError::of(kind));
}

bool finite(const Vec3& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

Vec3 components(const drav_host_api::PhysicsVector3& v) noexcept {
    return {v.x(), v.y(), v.z()};
}

// Builds a pose whose last vector is zero. A non-finite coordinate and a position the host type
// rejects give the same error, so callers handle one kind of bad position.
std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> at_rest(
    const Vec3& position, const drav_host_api::PhysicsOrientation& orientation) {
    if (!finite(position)) return refuse(Kind::InvalidAcceptancePosition);
    const auto where =
        drav_host_api::PhysicsVector3::try_new(position[0], position[1], position[2]);
    if (!where) return refuse(Kind::InvalidAcceptancePosition);
    return drav_host_api::PhysicsTransform{*where, orientation, zero_vector()};
}

// Gives null for an absent world, an index past the slots or an empty slot. The pointer refers
// into the runtime's own slot, so it must not be kept after that slot is emptied or the world
// replaced.
const PhysicalPlayerShip* ship_of(const DravRuntime& runtime, PlayerId player) {
    if (!runtime.physical_ship_world || player.value >= kShipSlots) return nullptr;
    const auto& slot = runtime.physical_ship_world->ships[player.value];
    return slot ? &*slot : nullptr;
}

}  // namespace

// Finds where the owner is staged: the two players are checked as an opposing pair, the owner's
// fleet record supplies a home position, and the arena pad at that position supplies the height.
// The target matters only for the pair check.
std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> owner_pad_pose(
    const DravRuntime& runtime, PlayerId owner, PlayerId target) {
    if (!runtime.player_control_world || !runtime.physical_ship_world)
        return refuse(Kind::MissingPlayer);
    const PhysicalPlayerShip* o = ship_of(runtime, owner);
    const PhysicalPlayerShip* t = ship_of(runtime, target);
    if (o == nullptr || t == nullptr) return refuse(Kind::MissingPlayer);
    // The armor tests are written as a negated greater-than so that NaN is refused along with zero
    // and negative values.
    if (owner == target || o->team == t->team || !o->active || !t->active ||
        !(o->vitality.armor > 0.0f) || !(t->vitality.armor > 0.0f))
        return refuse(Kind::InvalidAcceptancePair);
    if (!runtime.power_grid_match) return refuse(Kind::MissingPlayer);
    const auto fleet = runtime.power_grid_match->fleet().ship_by_handle(
        drav_simulation::power_grid::ActorHandle{o->fleet_handle});
    if (!fleet) return refuse(Kind::MissingPlayer);
    if (!runtime.arena) return refuse(Kind::InvalidAcceptancePosition);
    const arena_data::ArenaSpawnPad* home = nullptr;
    for (const auto& hangar : runtime.arena->data.hangars) {
        for (const auto& pad : hangar.staging_pads) {
            // The fleet's home has only x and z to match on here, and both must be equal. The
            // first matching pad wins, and its own height is used afterwards.
            if (pad.world_x == fleet->home.x && pad.world_z == fleet->home.z) {
                home = &pad;
                break;
            }
        }
        // The inner break leaves only the pad loop, so the hangar loop needs its own exit.
        if (home != nullptr) break;
    }
    // A pad without a height is refused, while a height of zero is a valid value and passes.
    if (home == nullptr || !home->world_y) return refuse(Kind::InvalidAcceptancePosition);
    const Vec3 position{drav_core::numeric::i32_to_f32(home->world_x),
                        drav_core::numeric::i32_to_f32(*home->world_y) + kOwnerLift,
                        drav_core::numeric::i32_to_f32(home->world_z)};
    return at_rest(position, drav_host_api::PhysicsOrientation::identity());
}

// Turns a launch case into a world-space origin, forward and up. The local frame comes from the
// runtime's active prepared ship, and the owner's pose then carries it into the world, so the
// result is right only for the pose passed in.
std::expected<LaunchFrame, PhysicalShipWorldUpdateError> launch_frame(
    const DravRuntime& runtime, PlayerId owner, const drav_host_api::PhysicsTransform& owner_pose,
    const WeaponLaunchOriginCase& launch) {
    const auto invalid = refuse(Kind::InvalidAcceptancePosition);
    if (!runtime.player_control_world || owner.value >= kShipSlots ||
        !runtime.player_control_world->slot(owner))
        return invalid;
    const drav_ship_data::PreparedShip* ship = runtime.active_ship();
    if (ship == nullptr) return invalid;
    // Kind 1 reads just the cell; every other kind takes the muzzle path and uses both the muzzle
    // and the cannon pitch.
    const auto local = launch.kind == 1
                           ? ship->rocket_cell_frame(launch.cell)
                           : ship->plasma_muzzle_frame(launch.muzzle, launch.cannon_pitch);
    if (!local) return invalid;
    const physics_frame::ShipLocalFrame frame{
        {local->position.x, local->position.y, local->position.z},
        {local->forward.x, local->forward.y, local->forward.z},
        {local->up.x, local->up.y, local->up.z}};
    const auto world = physics_frame::world_ship_frame(frame, owner_pose);
    if (!world) return invalid;
    return LaunchFrame{components(world->position), components(world->forward),
                       components(world->up)};
}

// Computes all positions without touching the runtime, so a refusal at any step leaves nothing to
// undo. The order matters: the launch frame needs the owner's pose, and the target position may
// need the launch frame.
std::expected<WeaponLaunchOriginStagingPlan, PhysicalShipWorldUpdateError> staging_plan(
    const DravRuntime& runtime, PlayerId owner, PlayerId target,
    const WeaponLaunchOriginCase& launch) {
    const auto owner_pose = owner_pad_pose(runtime, owner, target);
    if (!owner_pose) return std::unexpected(owner_pose.error());
    const auto frame = launch_frame(runtime, owner, *owner_pose, launch);
    if (!frame) return std::unexpected(frame.error());
    const Vec3 owner_position = components(owner_pose->position);
    Vec3 target_position{};
    if (launch.kind == 1) {
        // For kind 1 the target stands straight along +z from the owner's position at the same
        // height, regardless of where the cell points.
        target_position = {owner_position[0], owner_position[1], owner_position[2] + kTargetRange};
    } else {
        // Otherwise the target lies on the line of fire, measured from the muzzle and not from the
        // ship's centre. With forward 0, 0, 1 it keeps the origin's x and y and only z grows by
        // the range. The fused operation rounds once per component.
        for (std::size_t i = 0; i < 3; ++i)
            target_position[i] = std::fma(kTargetRange, frame->forward[i], frame->origin[i]);
    }
    const auto target_pose =
        at_rest(target_position, drav_host_api::PhysicsOrientation::identity());
    if (!target_pose) return std::unexpected(target_pose.error());
    WeaponLaunchOriginStagingPlan plan;
    plan.owner_pose = *owner_pose;
    plan.target_pose = *target_pose;
    plan.owner_position = owner_position;
    plan.target_position = target_position;
    plan.origin = frame->origin;
    plan.forward = frame->forward;
    plan.up = frame->up;
    // Two teams of equal size: 3 players per team gives 6 slots. The control world was already
    // required by owner_pad_pose.
    plan.slot_count =
        static_cast<std::uint8_t>(2u * runtime.player_control_world->players_per_team());
    return plan;
}

// Pairs each ship in the first slot_count slots with its new pose. One empty slot refuses the
// whole set, so callers never get a partial line-up.
std::expected<std::vector<StagedShip>, PhysicalShipWorldUpdateError> collect_staged_ships(
    const DravRuntime& runtime, const drav_host_api::PhysicsTransform& owner_pose,
    const drav_host_api::PhysicsTransform& target_pose, std::uint8_t slot_count, PlayerId owner,
    PlayerId target) {
    if (!runtime.physical_ship_world) return refuse(Kind::MissingPlayer);
    const Vec3 o = components(owner_pose.position);
    std::vector<StagedShip> staged;
    staged.reserve(slot_count);
    std::uint8_t parked = 0;
    for (std::size_t i = 0; i < slot_count; ++i) {
        if (i >= kShipSlots) return refuse(Kind::MissingPlayer);
        const PlayerId player{static_cast<std::uint8_t>(i)};
        const PhysicalPlayerShip* ship = ship_of(runtime, player);
        if (ship == nullptr) return refuse(Kind::MissingPlayer);
        StagedShip entry{player, *ship, resting_transform()};
        if (player == owner) {
            entry.transform = owner_pose;
        } else if (player == target) {
            entry.transform = target_pose;
        } else {
            const float k = static_cast<float>(parked);
            // Ships outside the duel form a row along x, placed relative to the owner. The index
            // counts parked ships, not slots: with owner 0 and target 3 among 6 slots, players 1,
            // 2, 4 and 5 take places 0 to 3 without a gap.
            const Vec3 at{o[0] + kParkedOffsetX + kParkedSpacing * k, o[1], o[2] + kParkedOffsetZ};
            // Parked ships keep their present orientation, so only their position changes.
            const auto pose = at_rest(at, ship->transform.orientation);
            if (!pose) return std::unexpected(pose.error());
            entry.transform = *pose;
            if (parked < 255) ++parked;
        }
        staged.push_back(entry);
    }
    return staged;
}

std::expected<std::vector<StagedShip>, PhysicalShipWorldUpdateError> collect_staged_ships(
    const DravRuntime& runtime, const WeaponLaunchOriginStagingPlan& plan, PlayerId owner,
    PlayerId target) {
    return collect_staged_ships(runtime, plan.owner_pose, plan.target_pose, plan.slot_count, owner,
                                target);
}

float staged_heading_degrees(const drav_host_api::PhysicsOrientation& orientation) noexcept {
    return 2.0f * std::atan2(orientation.y(), orientation.s()) * kDegreesPerRadian;
}

// Builds the new record from the previous one, clearing the motion state that belonged to the old
// place. Fields not assigned here, such as vitality, carry over.
std::expected<PhysicalPlayerShip, PhysicalShipWorldUpdateError> reset_staged_ship(
    const StagedShip& staged, bool keep_hold, HeadingRule heading) {
    const float yaw = heading(staged.transform.orientation);
    if (!std::isfinite(yaw)) {
        PhysicalShipWorldUpdateError error = PhysicalShipWorldUpdateError::of(Kind::Simulation);
        error.simulation = drav_simulation::SimulationInputError::non_finite("yaw_degrees");
        return std::unexpected(error);
    }
    PhysicalPlayerShip ship = staged.previous;
    ship.transform = staged.transform;
    ship.flight = drav_simulation::ShipFlightState{};
    // The cleared flight state needs the heading of the new pose, or it would disagree with the
    // orientation just set.
    ship.flight.yaw_degrees = yaw;
    ship.surface_attitude = drav_simulation::SurfaceAttitudeState{};
    ship.hover = drav_simulation::HoverSuspensionState{};
    ship.manual_lift_delivered = false;
    // With keep_hold the earlier held value stays, whether true or false; without it the ship ends
    // up held.
    if (!keep_hold) ship.held = true;
    return ship;
}

// Works in passes: check the slots, build the records, move the bodies, then store the records.
// Everything that can be refused without the host is settled before the first body moves.
std::expected<void, PhysicalShipWorldUpdateError> apply_staged_ships(
    DravRuntime& runtime, drav_host_api::PhysicsWorld& host, std::span<const StagedShip> ships,
    std::optional<PlayerId> fill_target, bool keep_hold, HeadingRule heading) {
    if (!runtime.physical_ship_world) return refuse(Kind::MissingPlayer);
    auto& slots = runtime.physical_ship_world->ships;
    for (const StagedShip& staged : ships) {
        if (staged.player.value >= kShipSlots || !slots[staged.player.value])
            return refuse(Kind::MissingPlayer);
    }
    // Every record first: a heading that cannot be written must not leave moved bodies behind.
    std::vector<PhysicalPlayerShip> records;
    records.reserve(ships.size());
    for (const StagedShip& staged : ships) {
        auto record = reset_staged_ship(staged, keep_hold, heading);
        if (!record) return std::unexpected(record.error());
        if (fill_target && staged.player == *fill_target) record->vitality = {100.0f, 100.0f};
        records.push_back(*record);
    }
    for (std::size_t i = 0; i < ships.size(); ++i) {
        PhysicalPlayerShip& ship = *slots[ships[i].player.value];
        // A refused shield body puts this ship's hull back itself.
        if (auto set = ship.set_native_transform(host, ships[i].transform); !set) {
            // Undoes the moves already made, newest first: a refusal at index 2 restores 1 and
            // then 0. Index 0 has nothing to undo. Results of the restoring calls are dropped so
            // that the first error is the one returned.
            for (std::size_t j = i; j-- > 0;) {
                PhysicalPlayerShip& moved = *slots[ships[j].player.value];
                (void)moved.set_native_transform(host, ships[j].previous.transform);
            }
            return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
        }
    }
    // Stored only after every body has moved, so a host refusal never leaves the new records in
    // the slots.
    for (std::size_t i = 0; i < ships.size(); ++i)
        *slots[ships[i].player.value] = records[i];
    return {};
}

}  // namespace drav_scenarios::launch_origin_staging

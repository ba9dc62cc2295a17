// The decoy flare world: launches on a countermeasure press, flight, lookups and the
// interception that ends a flare when a lured rocket reaches it.

#include "drav_runtime/decoy_flare_world.h"
#include "world_helpers.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <string>

#include "drav_core/bits.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/player_control_world.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
using FlareError = DecoyFlareWorldUpdateError;

using detail::kFixedStepSeconds;
constexpr float kFlareClearance = 24.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFlareClearance) == 0x41C00000u);

std::unexpected<FlareError> flare_failure(FlareError::Kind kind) {
    return std::unexpected(FlareError::of(kind));
}

using detail::team_of;

}  // namespace

// Kind::Flare leaves the switch and takes its text from the power grid, while Simulation uses the
// message carried in the error.
std::string to_string(const DecoyFlareWorldUpdateError& error) {
    switch (error.kind) {
        case FlareError::Kind::MissingPlayer:
            return "decoy flare player is missing";
        case FlareError::Kind::MissingStrategicShip:
            return "decoy flare strategic ship is missing";
        case FlareError::Kind::TimelineOverflow:
            return "decoy flare timeline overflowed";
        case FlareError::Kind::Simulation:
            return error.simulation.message();
        case FlareError::Kind::Flare:
            break;
    }
    return std::string(pg::to_string(error.flare));
}

// Fills the first player_count slots, capped at the array size, and leaves the rest as they are.
// step reports MissingPlayer for a player whose slot is empty.
AuthoritativeDecoyFlareWorld AuthoritativeDecoyFlareWorld::new_world(std::size_t player_count) {
    AuthoritativeDecoyFlareWorld world;
    const std::size_t present =
        player_count < world.players.size() ? player_count : world.players.size();
    for (std::size_t i = 0; i < present; ++i)
        world.players[i] = DecoyFlarePlayerState{};
    return world;
}

// Runs in two passes: each player's button may launch one flare, then each pool slot advances by a
// fixed step, so a new flare already flies in the step that launched it. Refusals in the launch
// pass let the loop go on; an error returns at once and keeps what earlier players have already
// done.
std::expected<void, DecoyFlareWorldUpdateError> AuthoritativeDecoyFlareWorld::step(
    const DecoyFlareStepContext& context) {
    const pg::PowerGridRules& rules = context.match.rules();
    // Ids run from 0 across both teams: three players per team give 0 to 5.
    const auto player_count = static_cast<std::uint8_t>(context.controls.players_per_team() * 2u);
    for (std::uint8_t p = 0; p < player_count; ++p) {
        if (p >= kShipSlots) return flare_failure(FlareError::Kind::MissingPlayer);
        const auto& control = context.controls.slot(drav_gameplay::PlayerId{p});
        if (!control) return flare_failure(FlareError::Kind::MissingPlayer);
        const auto& physical = context.ships.ships[p];
        if (!physical) return flare_failure(FlareError::Kind::MissingPlayer);
        if (!players[p]) return flare_failure(FlareError::Kind::MissingPlayer);
        auto& player = *players[p];

        // Cleared on each step, so a stored rejection describes this step's press only.
        player.last_rejection.reset();
        if (!control->applied.weapons.countermeasure) {
            player.countermeasure_held = false;
            continue;
        }
        // Only the change from released to pressed launches. The held flag is set before the
        // checks below, so a refused press is used up too and the button must be let go first.
        const bool was_held = player.countermeasure_held;
        player.countermeasure_held = true;
        if (was_held) continue;

        const PhysicalPlayerShip& ship = *physical;
        // The ship must be active, have armor above zero (NaN fails too) and have at least 300
        // elapsed ticks. Otherwise the press is dropped without a rejection.
        if (!ship.active || !(ship.vitality.armor > 0.0f) ||
            ship.materialization_elapsed_ticks <= 299) {
            continue;
        }
        // Capacity is checked before the commit, since the commit spends energy and the launch
        // after it is asserted to find a slot.
        if (pool.live_count() >= drav_simulation::kDecoyFlareCapacity) {
            player.last_rejection =
                DecoyFlareLaunchRejection::of(DecoyFlareLaunchRejection::Kind::PoolExhausted);
            continue;
        }
        const drav_simulation::Float3 origin{
            ship.transform.position.x(), ship.transform.position.y(), ship.transform.position.z()};
        // A position that is not finite is an error that ends the step, unlike the rejections
        // around it.
        if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z)) {
            FlareError error = FlareError::of(FlareError::Kind::Simulation);
            error.simulation =
                drav_simulation::SimulationInputError::non_finite("plasma projectile vector");
            return std::unexpected(error);
        }
        const auto forward =
            physics_frame::local_vector_to_world(ship.transform.orientation, {0.0f, 0.0f, 1.0f});
        const drav_simulation::DecoyFlareTiming timing{
            rules.decoy_flare_lifetime_ticks, rules.decoy_flare_rise_ticks,
            rules.decoy_flare_fade_ticks, rules.decoy_flare_rise_height,
            rules.decoy_flare_clearance_margin};
        // Both sides are planned although one is used, because the side depends on the sequence
        // number, known only after the commit. Even sequences take this plan with side -1, odd
        // ones the +1 plan. Only the x and z parts of the forward axis go in.
        const auto left = drav_simulation::DecoyFlareFlightPlan::try_new(
            origin, forward[0], forward[2], -1.0f, timing, rules.strategic_ticks_per_second,
            kFlareClearance);
        const auto right = drav_simulation::DecoyFlareFlightPlan::try_new(
            origin, forward[0], forward[2], 1.0f, timing, rules.strategic_ticks_per_second,
            kFlareClearance);
        if (!left || !right) {
            player.last_rejection =
                DecoyFlareLaunchRejection::of(DecoyFlareLaunchRejection::Kind::InvalidFlightPlan);
            continue;
        }
        const auto fleet = context.match.fleet().ship_by_handle(pg::ActorHandle{ship.fleet_handle});
        if (!fleet) return flare_failure(FlareError::Kind::MissingStrategicShip);
        // The fleet's calls change ship records in place: the identity stays valid, uncopied.
        const std::string_view actor = fleet->actor_id;
        // Copied now because the commit changes the ship record in place. With 5000 before and
        // 1200 spent, the event reports 3800 after.
        const std::uint32_t energy_before = fleet->energy_milli;
        if (context.match.complete()) {
            player.last_rejection =
                DecoyFlareLaunchRejection::of(DecoyFlareLaunchRejection::Kind::MatchComplete);
            continue;
        }
        // Success hands back the sequence number, cell index and energy spent. The flight plans
        // and the free slot are settled before it, so no energy goes to a flare that cannot be
        // launched.
        const auto committed = context.match.commit_decoy_flare(actor, team_of(ship.team));
        if (!committed) {
            player.last_rejection =
                committed.error().is_match_complete()
                    ? DecoyFlareLaunchRejection::of(DecoyFlareLaunchRejection::Kind::MatchComplete)
                    : DecoyFlareLaunchRejection::of_domain(*committed.error().fleet);
            continue;
        }
        // Successive flares of a ship leave on alternating sides.
        const auto& plan = (committed->sequence & 1u) != 0 ? *right : *left;
        const auto slot = pool.launch(
            {committed->sequence, plan, drav_gameplay::PlayerId{p}, team_of(ship.team)});
        assert(slot && "flare capacity and positive committed sequence were validated");
        // Owners are kept beside the pool, indexed by slot. The entry is not cleared when a flare
        // ends, so it has meaning only while the slot holds a live flare; both lookups below check
        // that first.
        owner_handles[slot->value()] = ship.fleet_handle;
        const auto flare = pool.flare(*slot);
        assert(flare && "launched flare");

        DecoyFlareLaunchEvent event;
        event.flare_sequence = committed->sequence;
        event.flare = *flare;
        event.energy_cost_milli = committed->energy_spent_milli;
        event.energy_before_milli = energy_before;
        event.energy_after_milli = energy_before - committed->energy_spent_milli;
        event.flare_slot = slot->value();
        event.player_id = drav_gameplay::PlayerId{p};
        event.cell_index = committed->cell_index;
        if (!launches.append(event)) return flare_failure(FlareError::Kind::TimelineOverflow);
    }

    for (std::uint8_t f = 0; f < drav_simulation::kDecoyFlareCapacity; ++f) {
        const auto advanced =
            pool.advance(*drav_simulation::DecoyFlareId::try_new(f), kFixedStepSeconds);
        // An empty result, or an outcome other than Expired, needs no record. An expired flare
        // gets a BurnedOut retirement with its snapshot.
        if (!advanced || advanced->outcome != drav_simulation::DecoyFlareAdvanceOutcome::Expired) {
            continue;
        }
        const DecoyFlareRetirementEvent event{0, advanced->snapshot.identity, advanced->snapshot, f,
                                              DecoyFlareRetirementReason::BurnedOut};
        if (!retirements.append(event)) return flare_failure(FlareError::Kind::TimelineOverflow);
    }
    return {};
}

// Scans the slots for a live flare with this sequence. A given owner handle must also match the
// stored one; without it the sequence alone decides.
std::optional<drav_simulation::DecoyFlareSnapshot> AuthoritativeDecoyFlareWorld::flare_by_sequence(
    std::uint64_t sequence, std::optional<std::uint8_t> owner_handle) const {
    for (std::uint8_t f = 0; f < drav_simulation::kDecoyFlareCapacity; ++f) {
        auto flare = pool.flare(*drav_simulation::DecoyFlareId::try_new(f));
        if (flare && flare->identity == sequence &&
            (!owner_handle || owner_handles[f] == *owner_handle)) {
            return flare;
        }
    }
    return std::nullopt;
}

// Ends the flare and returns its last snapshot. Finding no match is a success with an empty
// optional, for example when the flare has already burned out, so a repeated call records no
// second retirement. The error case is a retirement event that could not be appended.
std::expected<std::optional<drav_simulation::DecoyFlareSnapshot>, DecoyFlareWorldUpdateError>
AuthoritativeDecoyFlareWorld::retire_intercepted(std::uint64_t sequence,
                                                 std::optional<std::uint8_t> owner_handle) {
    for (std::uint8_t f = 0; f < drav_simulation::kDecoyFlareCapacity; ++f) {
        const auto id = *drav_simulation::DecoyFlareId::try_new(f);
        const auto flare = pool.flare(id);
        if (!flare || flare->identity != sequence ||
            (owner_handle && owner_handles[f] != *owner_handle)) {
            continue;
        }
        const auto last = pool.retire(id);
        assert(last && "flare presence validated before retirement");
        const DecoyFlareRetirementEvent event{0, sequence, *last, f,
                                              DecoyFlareRetirementReason::Intercepted};
        if (!retirements.append(event)) return flare_failure(FlareError::Kind::TimelineOverflow);
        return last;
    }
    return std::optional<drav_simulation::DecoyFlareSnapshot>{};
}

}  // namespace drav_runtime

/*
 * Measures a bot-only match from a baseline and queues evidence for a consumer to take. Each
 * observe call first tries to start; once the roster is complete, it stores per-pilot and weapon
 * baselines and queues a Started item. Later calls fold pilots, events, hangars, projectiles and
 * deployables into running totals and peaks, and at the checkpoint cadence or the end of the run
 * turn them into a hashed checkpoint. The final checkpoint must also pass the optional gate check
 * before the recorder finishes. Items leave through take in the order they were pushed, so a
 * consumer has to drain the fixed-size queue in time.
 */
#include "drav_runtime/power_grid_ai_recorder.h"
#include "drav_core/bits.h"
#include "world_helpers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace drav_runtime {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
// Compared with squared distances, so no square root is needed: 4.0 stands for two world units on
// the ground plane.
constexpr float kMovedDisplacementSquared = 4.0F;
// Pins the exact single-precision pattern of 4.0F, so changing the threshold stops the build until
// this check is changed too.
static_assert(drav_core::bit_cast<std::uint32_t>(kMovedDisplacementSquared) == 0x40800000U);
// Target acquisitions sit between energy recovery completes and objective changes in the
// pilot's running counters.
constexpr std::size_t kTargetAcquisitionPlace = 7;

using detail::add_sat;
// A counter below its baseline yields 0 instead of wrapping: current 7 against baseline 10 gives
// 0, not a huge unsigned number.
std::uint64_t delta(std::uint64_t current, std::uint64_t baseline) {
    return current > baseline ? current - baseline : 0;
}
void increment_sat(std::uint64_t& counter) {
    counter = add_sat(counter, 1);
}
// Clamps before narrowing, so 300 becomes 255 rather than the 44 a bare cast would leave.
std::uint8_t count8(std::uint32_t n) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(n, 255));
}

// None maps to no index, which lets callers skip teamless events and hangars before they index
// teams_.
std::optional<std::size_t> team_index(PowerGridAiTeamCode team) {
    switch (team) {
        case PowerGridAiTeamCode::A:
            return 0;
        case PowerGridAiTeamCode::B:
            return 1;
        case PowerGridAiTeamCode::None:
            break;
    }
    return std::nullopt;
}

// The index is narrowed to eight bits, which is enough for the pilot numbers and player slots
// passed here.
PowerGridAiRecorderError indexed(PowerGridAiRecorderError::Kind kind, std::size_t index) {
    PowerGridAiRecorderError error = PowerGridAiRecorderError::of(kind);
    error.index = static_cast<std::uint8_t>(index);
    return error;
}

// Keeps the index for the two errors that name a pilot or ship; an incomplete graph has no index
// to carry.
PowerGridAiRecorderError of_hash(const PowerGridAiHashError& error) {
    using K = PowerGridAiRecorderError::Kind;
    switch (error.kind) {
        case PowerGridAiHashError::Kind::PilotMissing:
            return indexed(K::PilotMissing, error.index);
        case PowerGridAiHashError::Kind::PhysicalShipMissing:
            return indexed(K::PhysicalShipMissing, error.index);
        case PowerGridAiHashError::Kind::IncompleteAuthorityGraph:
            break;
    }
    return PowerGridAiRecorderError::of(K::IncompleteAuthorityGraph);
}

// The counter of the checkpoint that a running place feeds; none for target acquisitions.
std::optional<std::size_t> counter_of_place(std::size_t place) {
    // Places 0 to 6 keep their number, place 7 has no counter, and later places move down by one,
    // so place 8 feeds counter 7.
    if (place < kTargetAcquisitionPlace) return place;
    if (place == kTargetAcquisitionPlace) return std::nullopt;
    return place - 1;
}

}  // namespace

std::string PowerGridAiRecorderError::message() const {
    switch (kind) {
        case Kind::RunLength:
            return fmt::format(
                "power-grid AI duration {} ticks is outside the registered 600-tick cadence",
                expected);
        case Kind::AlreadyInstalled:
            return "power-grid AI acceptance is already installed";
        case Kind::IncompleteAuthorityGraph:
            return "power-grid AI acceptance requires a complete authority graph";
        case Kind::Roster:
            return "power-grid AI acceptance requires 12 bot-owned players per team";
        case Kind::SeedMismatch:
            return fmt::format("power-grid AI seed {} does not match bot authority seed {}",
                               expected, actual);
        case Kind::QueueFull:
            return "power-grid AI evidence queue capacity was exceeded";
        case Kind::PilotMissing:
            return fmt::format("power-grid AI pilot {} is missing", index);
        case Kind::PhysicalShipMissing:
            return fmt::format("power-grid AI physical ship {} is missing", index);
        case Kind::GateFailed:
            return std::string(gate_text);
    }
    // Reached only if kind holds a value outside the enumeration; the text is then empty.
    return {};
}

// Writes behind the newest item of a ring. When the ring is full the new item is refused and the
// queued ones stay untouched.
std::expected<void, PowerGridAiRecorderError> PowerGridAiRecorder::push(
    PowerGridAiEvidence evidence) {
    if (queue_count_ == kQueueCapacity)
        return std::unexpected(
            PowerGridAiRecorderError::of(PowerGridAiRecorderError::Kind::QueueFull));
    // The modulo wraps the write position: with the head in the last slot and one item queued, the
    // next item lands in slot 0.
    queue_[(queue_head_ + queue_count_) % kQueueCapacity] = std::move(evidence);
    ++queue_count_;
    return {};
}

std::optional<PowerGridAiEvidence> PowerGridAiRecorder::take() {
    if (queue_count_ == 0) return std::nullopt;
    std::optional<PowerGridAiEvidence> item = std::move(queue_[queue_head_]);
    // Moving out of an optional leaves it engaged, so the slot is reset explicitly to drop the
    // moved-from item.
    queue_[queue_head_].reset();
    queue_head_ = (queue_head_ + 1) % kQueueCapacity;
    --queue_count_;
    return item;
}

// Rescans the whole event list and uses the cursor, a tick plus a position within that tick, to
// tell new events from counted ones. With the cursor at tick 50, position 2, events at ticks 50,
// 50, 50, 51 get positions 1, 2, 3, 1, and only the last two count. This relies on ticks that do
// not decrease and on the cursor's tick keeping all its events while it is in the list. With count
// false, only the cursor moves.
void PowerGridAiRecorder::count_new_events(const PowerGridAiRecorderSource& source, bool count) {
    const std::uint32_t n = source.event_count();
    std::uint64_t key = 0;
    std::uint64_t run = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const PowerGridAiEventRecord event = source.event(i);
        run = (i == 0 || event.tick != key) ? 1 : add_sat(run, 1);
        key = event.tick;
        const bool fresh = key > cursor_.key || (key == cursor_.key && run > cursor_.count);
        // The position is updated above this test, so skipped events still advance it and the
        // cursor ends on the last event.
        if (!count || !fresh) continue;
        const auto team = team_index(event.team);
        // A teamless event is dropped here even if its kind feeds a match-wide total such as
        // eliminations.
        if (!team) continue;
        PowerGridAiTeamEvidence& t = teams_[*team];
        switch (event.kind) {
            case 1:
                increment_sat(eliminations_);
                break;
            case 2:
                increment_sat(respawns_);
                break;
            case 3:
                increment_sat(t.constructions);
                break;
            // Two event kinds share one tally, so socket_damage is the number of both together.
            case 5:
            case 9:
                increment_sat(t.socket_damage);
                break;
            case 6:
                increment_sat(t.sockets_destroyed);
                break;
            case 13:
                increment_sat(t.hangar_damage);
                break;
            case 14:
                increment_sat(t.hangars_disabled);
                break;
            case 15:
                increment_sat(t.capture_starts);
                break;
            case 19:
                increment_sat(t.captures_completed);
                break;
            default:
                break;
        }
    }
    // An empty list keeps the old cursor; overwriting it with zeros would make counted events look
    // new again.
    if (n != 0) cursor_ = {key, run};
}

// Returns success without starting while the roster is incomplete, and observe calls it again next
// time. started_ is set last, so a missing pilot, a missing ship or a full queue also leaves the
// recorder unstarted and the next attempt takes every baseline afresh.
std::expected<void, PowerGridAiRecorderError> PowerGridAiRecorder::start(
    const PowerGridAiRecorderSource& source) {
    using K = PowerGridAiRecorderError::Kind;
    if (source.bot_world().pilots != kPowerGridAiPlayers || source.players_per_team() != 12)
        return {};
    for (std::uint8_t slot = 0; slot < kPowerGridAiPlayers; ++slot) {
        if (!source.slot_bot_owned(slot)) return {};
        const auto ship = source.physical_ship(slot);
        if (!ship || !ship->active) return {};
    }
    for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
        const auto pilot = source.pilot(p);
        if (!pilot) return std::unexpected(indexed(K::PilotMissing, p));
        baselines_[p] = {pilot->controller_updates, pilot->movement_ticks, pilot->running,
                         pilot->attack_retreat_energy_milli};
        const auto ship = source.physical_ship(p);
        if (!ship) return std::unexpected(indexed(K::PhysicalShipMissing, p));
        // Keeps x and z only, so climbing or falling does not count as displacement.
        start_positions_[p] = {ship->position[0], ship->position[2]};
    }
    cursor_ = {};
    // Moves the cursor past the events already listed without counting them, so the tallies cover
    // only what happens after the start.
    count_new_events(source, false);
    teams_ = {};
    eliminations_ = 0;
    respawns_ = 0;
    displacement_ = {};
    pool_exhaustions_ = 0;
    // The starting call is not an observed tick; the next observe call becomes tick 1.
    observed_ticks_ = 0;
    peak_projectiles_ = 0;
    deployables_ = {};
    // The reset above cleared the whole record, so the capacity has to be written again.
    deployables_.capacity = 36;
    weapon_baseline_ = source.weapon_counts();
    PowerGridAiEvidence started;
    started.kind = PowerGridAiEvidence::Kind::Started;
    started.started = {seed_, run_length_, 12, 12};
    if (auto pushed = push(std::move(started)); !pushed) return pushed;
    started_ = true;
    return {};
}

// Does nothing once finished. The order matters: all totals are updated before the cadence test,
// so a checkpoint includes the tick that triggers it.
std::expected<void, PowerGridAiRecorderError> PowerGridAiRecorder::observe(
    const PowerGridAiRecorderSource& source, std::uint64_t completed_fixed_tick) {
    using K = PowerGridAiRecorderError::Kind;
    if (finished_) return {};
    if (!started_) return start(source);

    if (observed_ticks_ != std::numeric_limits<std::uint32_t>::max()) ++observed_ticks_;
    for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
        const auto pilot = source.pilot(p);
        if (!pilot) return std::unexpected(indexed(K::PilotMissing, p));
        // Teams follow from pilot order: the first 12 belong to team A, the rest to team B.
        const std::size_t team = p < 12 ? 0 : 1;
        // Bits are only added, so the mask shows each objective a team's pilots have held since
        // the start.
        if (pilot->mission) teams_[team].objective_mask |= pilot->mission->objective_bit;
        const auto ship = source.physical_ship(p);
        if (!ship) return std::unexpected(indexed(K::PhysicalShipMissing, p));
        const float dx = ship->position[0] - start_positions_[p][0];
        const float dz = ship->position[2] - start_positions_[p][1];
        // Squared ground distance from the start, for example 25 for dx 3 and dz 4.
        const float d2 = std::fma(dx, dx, dz * dz);
        // Keeps the farthest point reached, so a ship that leaves and returns still counts as
        // moved. A NaN distance is skipped.
        if (!std::isnan(d2)) displacement_[p] = std::max(displacement_[p], d2);
    }
    count_new_events(source, true);
    // Used as a divisor below, so it must not be zero; the runtime source returns at least 1.
    const std::uint32_t required = source.required_capture_ticks();
    for (std::uint8_t h = 0; h < 2; ++h) {
        const PowerGridAiHangarRecord hangar = source.hangar(h);
        const auto team = team_index(hangar.capture_team);
        if (!team) continue;
        // Widened to 64 bits before multiplying. 45 of 60 ticks gives 750, and progress beyond the
        // requirement is held at 1000.
        const std::uint64_t permille =
            std::min<std::uint64_t>(1000, std::uint64_t{hangar.capture_ticks} * 1000 / required);
        auto& best = teams_[*team].maximum_capture_permille;
        best = std::max(best, static_cast<std::uint16_t>(permille));
    }
    const PowerGridAiWeaponCounts weapons = source.weapon_counts();
    peak_projectiles_ = std::max(
        peak_projectiles_,
        static_cast<std::uint16_t>(std::min<std::uint64_t>(weapons.live_projectiles, 65535)));
    // Adds the full count on each observed tick with no baseline: a count of 2 that stands for
    // three ticks adds 6.
    pool_exhaustions_ = add_sat(pool_exhaustions_, weapons.pool_exhaustions);

    std::uint32_t placed = 0, team_a = 0, team_b = 0, service = 0, operational = 0, targeted = 0;
    std::uint32_t candidates = 0;
    std::uint64_t fire_sum = 0;
    for (std::uint8_t slot = 0; slot < kPowerGridAiDeployableSlots; ++slot) {
        const auto d = source.deployable(slot);
        if (!d) continue;
        ++placed;
        (d->team == PowerGridAiTeamCode::B ? team_b : team_a) += 1;
        // Phase 2 counts here and again as operational below; phases 3 and 4 are left out of
        // service.
        if (d->phase != 3 && d->phase != 4) ++service;
        if (d->phase == 2) {
            ++operational;
            // Each operational deployable adds 24 candidates, so three give 72; the cap keeps the
            // later 16-bit cast lossless.
            candidates = std::min<std::uint32_t>(candidates + 24, 65535);
        }
        if (d->target.kind != 0) ++targeted;
        // The bound keeps the shift within the four lowest bits of the mask.
        if (d->configuration < 4) deployables_.configuration_mask |= 1U << d->configuration;
        fire_sum = add_sat(fire_sum, d->fire_sequence);
    }
    auto& e = deployables_;
    // Each peak is taken on its own, so the values may stem from different ticks. The fire sum can
    // fall when a deployable disappears, while its peak stays.
    e.fire_sequence_high_water = std::max(e.fire_sequence_high_water, fire_sum);
    e.target_candidate_high_water =
        std::max(e.target_candidate_high_water, static_cast<std::uint16_t>(candidates));
    e.active_high_water = std::max(e.active_high_water, count8(placed));
    e.team_a_high_water = std::max(e.team_a_high_water, count8(team_a));
    e.team_b_high_water = std::max(e.team_b_high_water, count8(team_b));
    e.service_high_water = std::max(e.service_high_water, count8(service));
    e.operational_high_water = std::max(e.operational_high_water, count8(operational));
    e.targeted_high_water = std::max(e.targeted_high_water, count8(targeted));

    // One condition covers both cases, so a run that ends on the cadence yields a single
    // checkpoint.
    if (observed_ticks_ % kPowerGridAiCheckpointTicks == 0 || observed_ticks_ == run_length_)
        return checkpoint(source, completed_fixed_tick);
    return {};
}

// Builds the record from baselines and totals, hashes it, then queues it. An error return on the
// way leaves nothing queued.
std::expected<void, PowerGridAiRecorderError> PowerGridAiRecorder::checkpoint(
    const PowerGridAiRecorderSource& source, std::uint64_t completed_fixed_tick) {
    using K = PowerGridAiRecorderError::Kind;
    PowerGridAiEvidence item;
    item.kind = PowerGridAiEvidence::Kind::Checkpoint;
    PowerGridAiCheckpoint& c = item.checkpoint;
    c.is_final = observed_ticks_ == run_length_;

    const PowerGridAiBotWorldRecord bots = source.bot_world();
    // Works on copies, so the director values and target acquisitions added below do not reach
    // teams_. Acquisitions are recomputed from the baseline each time and would otherwise be
    // summed twice.
    c.team_a = teams_[0];
    c.team_b = teams_[1];
    for (std::size_t t = 0; t < 2; ++t) {
        PowerGridAiTeamEvidence& team = t == 0 ? c.team_a : c.team_b;
        team.director_plans = bots.plans[t];
        team.director_execution_capacity_signature = bots.capacity_signatures[t];
        team.director_cut_progress_units = bots.cut_progress_units[t];
        team.director_cut_target = bots.cut_targets[t];
        team.director_cut_stalled_target = bots.stalled_cut_targets[t];
        team.director_assignments = bots.assignments[t];
        team.director_cut_accepted_damage = bots.cut_damage_accepted[t] ? 1 : 0;
    }
    c.director_capacity_violations = bots.capacity_violations;

    const PowerGridAiWeaponCounts w = source.weapon_counts();
    const PowerGridAiWeaponCounts& b = weapon_baseline_;
    c.plasma_launches = delta(w.plasma_launches, b.plasma_launches);
    c.projectile_hits = add_sat(delta(w.plasma_impacts, b.plasma_impacts),
                                delta(w.guided_detonations, b.guided_detonations));
    // Two sources tally deaths and the larger wins: 5 combat eliminations against 3 events gives
    // 5.
    c.deaths = std::max(delta(w.combat_eliminations, b.combat_eliminations), eliminations_);
    c.respawns = respawns_;

    // Starts at the maximum so the first pilot's value replaces it.
    c.min_updates = kMax64;
    c.min_movement_ticks = kMax64;
    std::uint32_t updated = 0, moved = 0;
    std::optional<std::uint32_t> retreat;
    for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
        const auto pilot = source.pilot(p);
        if (!pilot) return std::unexpected(indexed(K::PilotMissing, p));
        const PowerGridAiBotBaseline& base = baselines_[p];
        const std::uint64_t updates = delta(pilot->controller_updates, base.controller_updates);
        if (updates > 0) ++updated;
        c.min_updates = std::min(c.min_updates, updates);
        const std::uint64_t movement = delta(pilot->movement_ticks, base.movement_ticks);
        // Both tests must pass: movement ticks without real displacement, or displacement without
        // movement ticks, does not count as moved.
        if (movement > 0 && displacement_[p] >= kMovedDisplacementSquared) ++moved;
        c.min_movement_ticks = std::min(c.min_movement_ticks, movement);
        const std::size_t team = p < 12 ? 0 : 1;
        for (std::size_t place = 0; place < pilot->running.size(); ++place) {
            const std::uint64_t d = delta(pilot->running[place], base.running[place]);
            const auto counter = counter_of_place(place);
            if (!counter) {
                PowerGridAiTeamEvidence& t = team == 0 ? c.team_a : c.team_b;
                t.target_acquisitions = add_sat(t.target_acquisitions, d);
                if (pilot->role == 1)
                    t.raider_target_acquisitions = add_sat(t.raider_target_acquisitions, d);
            } else if (*counter == kMaximumUnexplainedStationaryTicks) {
                // This place holds a longest duration, so pilots are combined by maximum and no
                // baseline is subtracted: 40 and 90 give 90, not 130.
                c.counters[*counter] = std::max(c.counters[*counter], pilot->running[place]);
            } else {
                c.counters[*counter] = add_sat(c.counters[*counter], d);
            }
        }
        const std::uint32_t energy = pilot->attack_retreat_energy_milli;
        // Subtracting 1 makes zero wrap to the largest value, so it loses every comparison. With
        // baseline 0, energy 500 passes as 499 against 4294967295, while energy 0 fails. Otherwise
        // only an energy below the baseline counts.
        if (energy - 1U < base.attack_retreat_energy_milli - 1U)
            retreat = std::min(retreat.value_or(energy), energy);

        if (!source.physical_ship(p)) return std::unexpected(indexed(K::PhysicalShipMissing, p));
        // The fleet ship is looked up by the pilot's player slot, not by the loop index, and the
        // error reports that slot.
        const auto fleet = source.slot_fleet_ship(pilot->player_slot);
        if (!fleet) return std::unexpected(indexed(K::PilotMissing, pilot->player_slot));
        PowerGridAiBotRow& row = c.bot_rows[p];
        row.player_slot = pilot->player_slot;
        row.role = pilot->role;
        // Turns a single objective bit into its position, so 0x04 gives 2; 8 marks a pilot without
        // a mission.
        row.mission_ordinal = pilot->mission
                                  ? static_cast<std::uint8_t>(std::countr_zero(
                                        static_cast<unsigned>(pilot->mission->objective_bit)))
                                  : 8;
        row.mission_target = source.mission_target(p);
        row.structure_attack_decision =
            pilot->structure_attack ? static_cast<std::int8_t>(pilot->structure_attack->decision)
                                    : -1;
        row.lane_reached = pilot->structure_attack && pilot->structure_attack->lane_reached;
        // The extra 1 steps over the target acquisition place, the inverse of counter_of_place for
        // counters from 7 upward.
        row.valid_fire_opportunity_ticks = pilot->running[kValidFireOpportunityTicks + 1];
        row.primary_fire_request_ticks = pilot->running[kPrimaryFireRequestTicks + 1];
        row.fleet_energy = fleet->energy_milli;
        row.fleet_position = fleet->position;
    }
    c.updated_bots = count8(updated);
    c.moved_bots = count8(moved);
    // Zero means that no pilot recorded a new, lower retreat energy.
    c.minimum_attack_retreat_energy_milli = retreat.value_or(0);
    c.team_a.objective_mask = teams_[0].objective_mask;
    c.team_b.objective_mask = teams_[1].objective_mask;
    c.safety_recoveries = 0;
    c.safety_player_mask = 0;
    c.peak_projectiles = peak_projectiles_;
    c.pool_active_high_water = peak_projectiles_;
    c.peak_weapon_fx = 0;
    c.pool_capacity = 196;
    c.pool_exhaustions = pool_exhaustions_;
    // The record carries three clocks: the caller's fixed tick, the match's own tick, and the
    // ticks observed since the start.
    c.completed_fixed_tick = completed_fixed_tick;
    c.strategic_tick = source.match_header().tick;
    c.deployables = deployables_;
    c.tick = observed_ticks_;
    c.active_projectiles =
        static_cast<std::uint16_t>(std::min<std::uint64_t>(w.live_projectiles, 65535));

    // Runs after the other fields are filled, and before the two hash fields are written, so the
    // digests do not depend on themselves.
    auto digests = checkpoint_hash::hash(source, seed_, run_length_, observed_ticks_, c,
                                         deployables_, c.bot_rows);
    if (!digests) return std::unexpected(of_hash(digests.error()));
    c.base_state_hash = digests->base_state_hash;
    c.state_hash = digests->state_hash;

    if (c.is_final) {
        PowerGridAiFinalMeasure m;
        // Without a final check there are no gates to fail and the mask is 0.
        m.failing_gates = final_check_ != nullptr ? final_check_->failing(c) : 0;
        m.updated_bots = c.updated_bots;
        m.moved_bots = c.moved_bots;
        m.min_updates = c.min_updates;
        m.min_movement_ticks = c.min_movement_ticks;
        m.min_displacement_squared = *std::min_element(displacement_.begin(), displacement_.end());
        m.stuck_recoveries = c.counters[kStuckRecoveries];
        m.unexplained_stationary_events = c.counters[kUnexplainedStationaryEvents];
        m.maximum_unexplained_stationary_ticks = c.counters[kMaximumUnexplainedStationaryTicks];
        m.pool_exhaustions = c.pool_exhaustions;
        // Stored before the gate test, so the measurements remain available when the run fails.
        final_measure_ = m;
        // The lowest failing code is the first check the record fails.
        if (m.failing_gates != 0) {
            PowerGridAiRecorderError error = PowerGridAiRecorderError::of(K::GateFailed);
            // A mask of binary 1100 reports gate 2. This return comes before the push, so a
            // failing final checkpoint is not queued.
            error.gate = static_cast<std::uint8_t>(std::countr_zero(m.failing_gates));
            error.gate_text = final_check_->text(error.gate);
            return std::unexpected(error);
        }
        finished_ = true;
    }
    return push(std::move(item));
}

}  // namespace drav_runtime

/*
 * Formats bot and projectile state as single key=value log lines, then writes them through the
 * host's log sink. The formatting functions only read their arguments, while the authority methods
 * below them decide what is due for logging. Bot reports are gated by a per-player mark holding
 * the last report count written, and projectile events by the stream's first-sent sequences. Both
 * publishers do nothing unless bot_liveness.event_logs is set, and a failed write stops the
 * current pass and is returned as a Log error.
 */
#include "drav_server/rendered/lines.h"

#include "drav_runtime/runtime.h"

#include <fmt/format.h>

namespace drav_server::rendered {

namespace {

// Reads one bit, counted from the lowest. With flags 129 (binary 10000001), bits 0 and 7 give true
// and bits 1 to 6 give false.
std::string_view flag(std::uint8_t flags, unsigned bit) {
    return (flags >> bit) & 1u ? "true" : "false";
}

}  // namespace

// Arguments are matched to the placeholders by position, so a key added to the text needs its
// value at the same place in the list. The flag bits are not consecutive there: attackDecision
// sits between bits 3 and 4, and missionPhase follows bit 6.
std::string bot_liveness_line(std::uint8_t player, bool team_b, std::uint64_t tick,
                              std::string_view arena,
                              const drav_runtime::bot_world::BotLivenessSnapshot& s) {
    // With no transition the field reads -1, so a reader can parse it as a signed 64-bit number.
    // Real ticks are capped at INT64_MAX to stay within that type.
    const std::string transition_tick =
        s.transition_present
            ? fmt::format("{}", std::min<std::uint64_t>(s.transition_tick, INT64_MAX))
            : std::string("-1");
    return fmt::format(
        "[power-grid-bot-liveness] player={} team={} phase=playing tick={} arena={} role={} "
        "assignmentReason={} objective={} target={} combatTarget={} engagement={} "
        "combatReservation={} energyRecovery={} projectileEvasion={} attackSquad={} "
        "attackDecision={} fireCorridorHold={} finalHangarFinisher={} launch={} missionPhase={} "
        "stuckEpisode={} stuckAction={} routeInvalidations={} missionReplans={} "
        "movementRequested={} stationaryReason={} durationTicks={} stationaryTicks={} "
        "unexplainedTicks={} maximumUnexplainedTicks={} unexplainedEvents={} transition={}->{} "
        "transitionTick={}",
        player, team_b ? "b" : "a", tick, arena, s.role, s.assignment_reason, s.objective, s.target,
        s.combat_target, s.engagement, flag(s.flags, 0), flag(s.flags, 1), flag(s.flags, 2),
        flag(s.flags, 3), s.attack_decision, flag(s.flags, 4), flag(s.flags, 5), flag(s.flags, 6),
        s.mission_phase, s.stuck_episode, s.stuck_action, s.route_invalidations, s.mission_replans,
        flag(s.flags, 7), s.stationary_reason, s.duration_ticks, s.stationary_ticks,
        s.unexplained_ticks, s.maximum_unexplained_ticks, s.unexplained_events, s.transition_from,
        s.transition_to, transition_tick);
}

// World coordinates, shield and armor are printed to three decimals; the energy values are printed
// as stored, without scaling.
std::string bot_attack_line(const BotAttackLine& l) {
    const auto boolean = [](bool value) { return value ? "true" : "false"; };
    return fmt::format(
        "[power-grid-bot-attack] player={} tick={} position={:.3f},{:.3f},{:.3f} "
        "lane={:.3f},{:.3f} "
        "ingress={} targetDistance={} fallbackDistance={} energy={} shield={:.3f} armor={:.3f} "
        "feasible={} shortfall={} commitEnergy={} sortieEnergy={} retreatEnergy={} "
        "plannedDrain={} outboundEnergy={} weaponEnergy={} returnEnergy={} targetHull={} "
        "targetShield={} shieldSupport={}",
        l.player, l.tick, l.position[0], l.position[1], l.position[2], l.lane[0], l.lane[1],
        boolean(l.ingress), l.target_distance, l.fallback_distance, l.energy, l.shield, l.armor,
        boolean(l.feasible), l.shortfall, l.commit_energy, l.sortie_energy, l.retreat_energy,
        l.planned_drain, l.outbound_energy, l.weapon_energy, l.return_energy, l.target_hull,
        l.target_shield, l.shield_support);
}

// Gathers one attack line from four places: the pilot's plan, the physical ship, the fleet record
// and the power-grid network. It returns nullopt as soon as one is missing, so a line is never
// built from partial data. For report_bot that simply means no attack line, not an error.
std::optional<BotAttackLine> bot_attack_values(
    const drav_runtime::DravRuntime& runtime, std::uint8_t player, std::uint64_t tick,
    const drav_runtime::bot_world::BotPilotSnapshot& pilot) {
    namespace pg = drav_simulation::power_grid;
    // Both the budget and the firing lane are dereferenced below, so an attack still lacking
    // either one is not reported.
    if (!pilot.structure_attack || !pilot.structure_attack->budget ||
        !pilot.structure_attack->firing_lane)
        return std::nullopt;
    const auto& attack = *pilot.structure_attack;
    const auto& plan = *attack.budget;
    const drav_gameplay::PlayerId id{player};
    const auto ship = runtime.physical_player_ship(id);
    if (!ship || !runtime.player_control_world || !runtime.power_grid_match) return std::nullopt;
    const auto& slot = runtime.player_control_world->slot(id);
    if (!slot || !slot->bound) return std::nullopt;
    const auto& match = *runtime.power_grid_match;
    // Energy comes from the fleet ship found through the slot's handle, while shield and armor
    // come from the physical ship, so both lookups must succeed.
    const auto fleet = match.fleet().ship_by_handle(slot->fleet_handle);
    if (!fleet) return std::nullopt;

    BotAttackLine line;
    const auto& network = match.network();
    // A hangar target needs side 0 or 1 and fills only the hull, leaving the shield fields at the
    // defaults of BotAttackLine. Any other target is treated as a socket, which must lie below
    // socket_count() and have a relay shield.
    if (attack.target.kind == drav_simulation_ai::StructureAttackTarget::Kind::Hangar) {
        if (attack.target.side > 1) return std::nullopt;
        line.target_hull = network.hangar(pg::hangar_at(attack.target.side)).health;
    } else {
        const pg::SocketIndex socket{attack.target.socket};
        const auto shield = network.relay_shield(socket);
        if (socket.value >= network.socket_count() || !shield) return std::nullopt;
        line.target_hull = network.socket(socket).health;
        line.target_shield = shield->relay_shield_health;
        // The support value is optional even on a shielded socket; without it the line keeps its
        // default.
        if (shield->relay_shield_support) line.shield_support = shield->relay_shield_support->value;
    }
    line.player = player;
    line.tick = tick;
    const auto& position = ship->transform.position;
    line.position = {position.x(), position.y(), position.z()};
    line.lane = {attack.firing_lane->x, attack.firing_lane->z};
    line.ingress = attack.lane_reached;
    line.target_distance = plan.target_distance_world;
    line.fallback_distance = plan.fallback_distance_world;
    line.energy = fleet->energy_milli;
    line.shield = ship->shield;
    line.armor = ship->armor;
    line.feasible = plan.feasible;
    line.shortfall = plan.budget_shortfall_milli;
    line.commit_energy = plan.required_commit_energy_milli;
    line.sortie_energy = plan.required_sortie_energy_milli;
    line.retreat_energy = plan.retreat_energy_milli;
    line.planned_drain = plan.planned_drain_per_tick_milli;
    line.outbound_energy = plan.outbound_energy_milli;
    line.weapon_energy = plan.weapon_energy_milli;
    line.return_energy = plan.return_energy_milli;
    return line;
}

std::string_view projectile_kind_text(drav_protocol::ReplicatedProjectileKind kind) noexcept {
    switch (kind) {
        case drav_protocol::ReplicatedProjectileKind::Plasma:
            return "plasma";
        case drav_protocol::ReplicatedProjectileKind::KineticRocket:
            return "kinetic-rocket";
        case drav_protocol::ReplicatedProjectileKind::EmpRocket:
            return "emp-rocket";
        case drav_protocol::ReplicatedProjectileKind::DecoyFlare:
            return "decoy-flare";
    }
    // Reached only by a value outside the four cases, which is then printed as plasma.
    return "plasma";
}

// Absent and unrecognised sources share the text untracked, so the log does not tell them apart:
// nullopt and 7 print the same.
std::string_view projectile_source_text(std::optional<std::uint8_t> source) noexcept {
    if (!source) return "untracked";
    switch (*source) {
        case 0:
            return "ship-cannon";
        case 1:
            return "deployable-cannon";
        case 2:
            return "acceptance";
        default:
            return "untracked";
    }
}

// The layer is shield for ShieldImpact and metal for every other event kind, so the caller must
// pass impacts only. An event without a target player prints targetPlayer=-1. The damage and
// before/after values are appended only when details are given, so readers must accept the shorter
// line.
std::string projectile_impact_line(const drav_protocol::ReplicatedProjectileEvent& event,
                                   std::string_view source,
                                   const std::optional<ProjectileImpactDetails>& details) {
    const auto& f = event.fields();
    std::string line = fmt::format(
        "[projectile-lifecycle] phase=authority-publish event=impact kind={} source={} layer={} "
        "targetPlayer={} sequence={} projectile={} positionCentimetres={},{},{} "
        "chargePermille={}",
        projectile_kind_text(f.kind), source,
        f.event_kind == drav_protocol::ProjectileEventKind::ShieldImpact ? "shield" : "metal",
        f.target_player ? static_cast<int>(f.target_player->value) : -1, f.sequence, f.identity,
        f.position[0], f.position[1], f.position[2], f.charge);
    if (details)
        line += fmt::format(
            " authorityMatchTick={} owner={} nominalDamageMilli={} shieldBefore={:.3f} "
            "shieldAfter={:.3f} hullBefore={:.3f} hullAfter={:.3f} eliminated={}",
            details->authority_match_tick, details->owner, details->nominal_damage_milli,
            details->shield_before, details->shield_after, details->hull_before,
            details->hull_after, details->eliminated);
    return line;
}

// Takes the owner as a plain value, because the caller has already refused launches whose owner it
// cannot establish.
std::string projectile_launch_line(const drav_protocol::ReplicatedProjectileEvent& event,
                                   std::string_view source, std::uint8_t owner) {
    const auto& f = event.fields();
    return fmt::format(
        "[projectile-lifecycle] phase=authority-publish event=launch kind={} source={} owner={} "
        "sequence={} projectile={} positionCentimetres={},{},{} chargePermille={}",
        projectile_kind_text(f.kind), source, owner, f.sequence, f.identity, f.position[0],
        f.position[1], f.position[2], f.charge);
}

}  // namespace drav_server::rendered

// --- the authority's evidence steps ---------------------------------------------------------

#include "drav_host_api/log.h"
#include "drav_server/rendered/authority.h"

#include <algorithm>

namespace drav_server::rendered {

namespace {

using Kind = RenderedServerAuthorityError::Kind;

// Writes at info level and converts a sink failure into the authority's own Log error, so callers
// can return it unchanged.
std::expected<void, RenderedServerAuthorityError> write_line(drav_host_api::LogSink& log,
                                                             std::string_view category,
                                                             std::string_view line) {
    if (auto written =
            drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, category, line);
        !written)
        return std::unexpected(RenderedServerAuthorityError::log(written.error()));
    return {};
}

}  // namespace

// Visits the seated players and lets report_bot decide whether each has news. The first failing
// report ends the pass, leaving later players for the next call.
RenderedServerAuthority::Status RenderedServerAuthority::publish_bot_liveness(
    const RenderedAuthorityHost& host, bool match_running) {
    if (!bot_liveness.event_logs) return {};
    // Clearing the marks outside a running match lets the next match report from its first count
    // again.
    if (!match_running) {
        bot_liveness.marks.fill(0);
        return {};
    }
    if (!runtime.player_control_world || !runtime.bot_world || !runtime.arena) return {};
    // Player ids run from 0 across both teams and are bounded by the marks array. Three players
    // per team gives ids 0 to 5, provided there are at least six marks.
    const std::size_t players = std::min<std::size_t>(
        2u * runtime.player_control_world->players_per_team(), bot_liveness.marks.size());
    for (std::size_t i = 0; i < players; ++i) {
        const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(i)};
        if (!runtime.player_control_world->slot(player)) continue;
        const auto pilot = runtime.bot_pilot(i);
        // A seat without a pilot drops its mark, so a bot that takes it later is not held back by
        // the previous bot's count.
        if (!pilot) {
            bot_liveness.marks[i] = 0;
            continue;
        }
        if (auto reported = report_bot(host, player.value, *pilot); !reported) return reported;
    }
    return {};
}

// Writes a liveness line when the pilot's report count has passed the player's mark, plus an
// attack line if the plan is complete. An out-of-range player, an empty slot or an absent world or
// arena counts as nothing to report and returns success.
RenderedServerAuthority::Status RenderedServerAuthority::report_bot(
    const RenderedAuthorityHost& host, std::uint8_t player,
    const drav_runtime::bot_world::BotPilotSnapshot& pilot) {
    if (player >= bot_liveness.marks.size() || !runtime.player_control_world || !runtime.arena)
        return {};
    const auto& slot = runtime.player_control_world->slot(drav_gameplay::PlayerId{player});
    if (!slot) return {};
    const auto snapshot = drav_runtime::bot_world::BotLivenessSnapshot::from(pilot);
    auto& mark = bot_liveness.marks[player];
    // An equal count means nothing new. A lower one means the count restarted, so the mark follows
    // it down: with mark 5 and reports 3 the mark becomes 3 without a line, and a later count of 4
    // is logged.
    if (snapshot.reports <= mark) {
        mark = snapshot.reports;
        return {};
    }
    const std::uint64_t tick = runtime.power_grid_match ? runtime.power_grid_match->tick() : 0;
    if (auto written = write_line(host.lan.log, "power-grid-bot-liveness",
                                  bot_liveness_line(player, slot->team == drav_gameplay::Team::B,
                                                    tick, runtime.arena->arena_id, snapshot));
        !written)
        return written;
    if (const auto attack = bot_attack_values(runtime, player, tick, pilot))
        if (auto written =
                write_line(host.lan.log, "power-grid-bot-attack", bot_attack_line(*attack));
            !written)
            return written;
    // Moved only after both writes have succeeded. If the attack line fails, the mark stays put
    // and the next call writes the liveness line again.
    mark = snapshot.reports;
    return {};
}

// Logs the frame's launches and impacts, skipping detonations and any event whose sequence is not
// in the stream's first-sent list. Lines are written as the loop goes, so an error part way leaves
// the earlier ones in the log.
RenderedServerAuthority::Status RenderedServerAuthority::publish_projectile_event_evidence(
    const RenderedAuthorityHost& host, const drav_protocol::ProjectileEventFrame& frame) {
    if (!bot_liveness.event_logs) return {};
    const auto first_sent = projectile_events.first_sent();
    const auto entries = projectile_events.entries();
    for (const auto& event : frame.events()) {
        const auto& f = event.fields();
        if (std::find(first_sent.begin(), first_sent.end(), f.sequence) == first_sent.end())
            continue;
        if (f.event_kind == drav_protocol::ProjectileEventKind::Detonation) continue;
        // Finds the stream's own entry for the event by sequence number. The entry supplies
        // source, owner and impact record, which the event's fields alone do not give here.
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return e.event.fields().sequence == f.sequence;
        });
        const bool traced = entry != entries.end();
        // Rockets carry no plasma source: their weapon source is out of the texts' range.
        const auto source =
            projectile_source_text(traced ? std::optional(entry->weapon_source) : std::nullopt);
        std::string line;
        if (f.event_kind == drav_protocol::ProjectileEventKind::ShieldImpact ||
            f.event_kind == drav_protocol::ProjectileEventKind::SolidImpact) {
            // Details need a traced entry with a source record that holds a ship impact. Without
            // them the impact is still logged in its short form.
            std::optional<ProjectileImpactDetails> details;
            if (traced && entry->source_record && entry->source_record->ship_impact) {
                const auto& record = *entry->source_record;
                const auto& impact = *record.ship_impact;
                details = ProjectileImpactDetails{
                    impact.match_tick,    record.owner_player_id.value,  record.shot.damage_milli,
                    impact.shield_before, impact.shield_after,           impact.hull_before,
                    impact.hull_after,    impact.elimination.has_value()};
            }
            line = projectile_impact_line(event, source, details);
        } else {
            // A launch line must name an owner, so an untraced launch, or one whose source_kind is
            // not 1, fails the whole call with MissingProjectileOwner instead of being skipped.
            if (!traced || entry->source_kind != 1)
                return std::unexpected(
                    RenderedServerAuthorityError::of(Kind::MissingProjectileOwner));
            line = projectile_launch_line(event, source, entry->owner.value);
        }
        if (auto written = write_line(host.lan.log, "projectile-lifecycle", line); !written)
            return written;
    }
    return {};
}

}  // namespace drav_server::rendered

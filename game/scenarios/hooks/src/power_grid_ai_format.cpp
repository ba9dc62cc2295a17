/*
 * Turns the run's evidence into single lines of text, mostly name=value tokens separated by
 * spaces. The public functions keep no state between calls: each takes finished evidence, builds
 * its own string and returns it for the caller to write. The small helpers at the top append
 * tokens to a string in progress, so the order of calls is the order of keys in the line.
 * Checkpoint and final lines share several of these helpers, which keeps their common keys spelled
 * alike. Evidence that may be absent is still printed, as zeros behind an availability key.
 */
#include "drav_scenario_hooks/power_grid_ai_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace drav_scenario_hooks::power_grid_ai::format {

namespace {

using drav_runtime::PowerGridAiTeamEvidence;
namespace counter = drav_runtime;

// Starts each token with a space, so it can follow a prefix or another token without further care.
// Nothing is quoted or escaped: a value that contains a space would read as two tokens.
void key(std::string& out, std::string_view name, const auto& value) {
    fmt::format_to(std::back_inserter(out), " {}={}", name, value);
}

// An absent target prints as -1. The wider signed type keeps that apart from every real target,
// since 65535 still prints as 65535.
std::int32_t optional_target(const std::optional<std::uint16_t>& target) {
    return target ? static_cast<std::int32_t>(*target) : -1;
}

// A team pair, team A first.
template <typename Read>
void pair(std::string& out, std::string_view name, const PowerGridAiCheckpoint& c, Read read) {
    // The team goes in front of the name: "SocketDamage" becomes teamASocketDamage and
    // teamBSocketDamage. The same reader runs on both teams, so the two keys cannot show different
    // fields.
    key(out, fmt::format("teamA{}", name), read(c.team_a));
    key(out, fmt::format("teamB{}", name), read(c.team_b));
}

// Shared by checkpoint and complete, so a key added here appears in both lines, at the place where
// each calls it.
void deployable_piece(std::string& out, const drav_runtime::PowerGridAiDeployableEvidence& d) {
    key(out, "deployableCapacity", d.capacity);
    key(out, "deployableActiveHighWater", d.active_high_water);
    key(out, "deployableTeamAHighWater", d.team_a_high_water);
    key(out, "deployableTeamBHighWater", d.team_b_high_water);
    key(out, "deployableServiceSampleHighWater", d.service_high_water);
    key(out, "deployableOperationalHighWater", d.operational_high_water);
    key(out, "deployableTargetedHighWater", d.targeted_high_water);
    key(out, "deployableTargetCandidateHighWater", d.target_candidate_high_water);
    key(out, "deployableConfigurationMask", d.configuration_mask);
    key(out, "deployableFireSequenceHighWater", d.fire_sequence_high_water);
}

// Picks a counter by its enumerator, which lets checkpoint print a chosen subset; complete walks
// the whole array by index instead.
std::uint64_t counter_of(const PowerGridAiCheckpoint& c, counter::PowerGridAiCounter which) {
    return c.counters[which];
}

}  // namespace

// Writes two lowercase hex digits per byte in array order, so 32 bytes give 64 characters. The
// padding matters: byte 10 becomes "0a", and without the zero different digests could print alike.
std::string digest(const std::array<std::uint8_t, 32>& bytes) {
    std::string out;
    out.reserve(64);
    for (const std::uint8_t b : bytes)
        fmt::format_to(std::back_inserter(out), "{:02x}", b);
    return out;
}

std::string armed(const drav_runtime::PowerGridAiStarted& s, std::string_view arena) {
    // Added as unsigned and capped at 255 for the bots key only. Teams of 200 and 100 print
    // bots=255, while teamA and teamB still show 200 and 100.
    const unsigned bots = std::min(255U, unsigned{s.team_a_players} + s.team_b_players);
    // The scenario name, controllerMode, organic and interventions are fixed text; nothing in the
    // started record changes them.
    return fmt::format(
        "[power-grid-ai] armed scenario=power-grid-ai-v2 seed={} arena={} ticks={} teamA={} "
        "teamB={} bots={} controllerMode=production organic=1 interventions=0",
        s.seed, arena, s.run_length, s.team_a_players, s.team_b_players, bots);
}

// Builds the periodic record: hashes, team pairs, a subset of the counters, the deployables and
// then two lists with a row per bot. The schema tag is a constant in the text, so changing the
// keys below does not change it by itself.
std::string checkpoint(const PowerGridAiCheckpoint& c) {
    std::string out = "[power-grid-ai] checkpoint schema=power-grid-ai-authoritative-v17";
    key(out, "tick", c.tick);
    // Written as 1 or 0, because fmt would print a bool as true or false.
    key(out, "final", c.is_final ? 1 : 0);
    key(out, "bots", c.updated_bots);
    key(out, "completedFixedTick", c.completed_fixed_tick);
    key(out, "strategicTick", c.strategic_tick);
    key(out, "activeProjectiles", c.active_projectiles);
    // Two separate digests are printed, and the sample and complete lines repeat only the second
    // one, stateHash.
    key(out, "baseStateHash", digest(c.base_state_hash));
    key(out, "stateHash", digest(c.state_hash));
    // Carries the same value as the bots key above; the line holds both.
    key(out, "updatedBots", c.updated_bots);
    key(out, "movedBots", c.moved_bots);
    pair(out, "ObjectiveMask", c,
         [](const PowerGridAiTeamEvidence& t) { return t.objective_mask; });
    pair(out, "SocketDamage", c, [](const PowerGridAiTeamEvidence& t) { return t.socket_damage; });
    pair(out, "SocketsDestroyed", c,
         [](const PowerGridAiTeamEvidence& t) { return t.sockets_destroyed; });
    pair(out, "DirectorExecutionCapacitySignature", c,
         [](const PowerGridAiTeamEvidence& t) { return t.director_execution_capacity_signature; });
    // Goes through optional_target, so a team without a cut target shows -1 and the key is never
    // left out.
    pair(out, "DirectorCutTarget", c,
         [](const PowerGridAiTeamEvidence& t) { return optional_target(t.director_cut_target); });
    pair(out, "DirectorCutProgressUnits", c,
         [](const PowerGridAiTeamEvidence& t) { return t.director_cut_progress_units; });
    pair(out, "DirectorCutAcceptedDamage", c,
         [](const PowerGridAiTeamEvidence& t) { return t.director_cut_accepted_damage; });
    pair(out, "DirectorCutStalledTarget", c, [](const PowerGridAiTeamEvidence& t) {
        return optional_target(t.director_cut_stalled_target);
    });
    // These nine are looked up by enumerator, so their order here is free of the order in which
    // the counters are stored.
    key(out, "attackBudgetEvaluations", counter_of(c, counter::kAttackBudgetEvaluations));
    key(out, "attackBudgetWithdrawals", counter_of(c, counter::kAttackBudgetWithdrawals));
    key(out, "attackBudgetResumes", counter_of(c, counter::kAttackBudgetResumes));
    key(out, "attackSquadStageTicks", counter_of(c, counter::kAttackSquadStageTicks));
    key(out, "structureStandoffTicks", counter_of(c, counter::kStructureStandoffTicks));
    key(out, "hostilePressureTicks", counter_of(c, counter::kHostilePressureTicks));
    key(out, "validFireOpportunityTicks", counter_of(c, counter::kValidFireOpportunityTicks));
    key(out, "primaryFireRequestTicks", counter_of(c, counter::kPrimaryFireRequestTicks));
    key(out, "powerStarvedAttackTicks", counter_of(c, counter::kPowerStarvedAttackTicks));
    key(out, "plasmaLaunches", c.plasma_launches);
    key(out, "projectileHits", c.projectile_hits);
    deployable_piece(out, c.deployables);
    // The whole list is one token: fields are joined by colons and rows by commas, without spaces.
    // With no bots the key stands with nothing after the equals sign.
    out += " botAttackRows=";
    for (std::size_t i = 0; i < c.bot_rows.size(); ++i) {
        const auto& r = c.bot_rows[i];
        // The comma goes before each row but the first, so none trails at the end. The decision is
        // cast to int to print as a number, and the field order is the only guide to what each
        // number is.
        fmt::format_to(std::back_inserter(out), "{}{}:{}:{}:{}:{}:{}:{}:{}", i == 0 ? "" : ",",
                       r.player_slot, r.mission_ordinal, r.mission_target,
                       static_cast<int>(r.structure_attack_decision), r.lane_reached,
                       r.valid_fire_opportunity_ticks, r.primary_fire_request_ticks,
                       r.fleet_energy);
    }
    out += " botPositionRows=";
    // Walks the same rows in the same order as the list above, so the nth entries of both describe
    // the same bot; the player slot is repeated to allow matching by value. Positions are rounded
    // to three decimals.
    for (std::size_t i = 0; i < c.bot_rows.size(); ++i) {
        const auto& r = c.bot_rows[i];
        fmt::format_to(std::back_inserter(out), "{}{}:{:.3f}:{:.3f}:{:.3f}", i == 0 ? "" : ",",
                       r.player_slot, r.fleet_position[0], r.fleet_position[1],
                       r.fleet_position[2]);
    }
    return out;
}

// Sums up the final measure in one line that carries the failed gates and the figures measured.
std::string measure(const drav_runtime::PowerGridAiFinalMeasure& m) {
    std::string gates;
    // Each set bit becomes its own position number, lowest first. A mask of 41 is 32 + 8 + 1, so
    // bits 0, 3 and 5 are set and the text is "0,3,5".
    for (unsigned code = 0; code < 32; ++code)
        if ((m.failing_gates >> code) & 1U)
            gates += fmt::format("{}{}", gates.empty() ? "" : ",", code);
    // An empty mask prints the word none, so the key always has a value and cannot be mistaken for
    // a cut line.
    if (gates.empty()) gates = "none";
    // The displacement stays squared, as its key says: a printed 2.250 stands for a distance of
    // 1.5.
    return fmt::format(
        "[acceptance-measure] fixture=power-grid-ai failedGates={} updatedBots={} movedBots={} "
        "minUpdates={} minMovementTicks={} minimumDisplacementSquared={:.3f} stuckRecoveries={} "
        "unexplainedStationaryEvents={} maximumUnexplainedStationaryTicks={} poolExhaustions={}",
        gates, m.updated_bots, m.moved_bots, m.min_updates, m.min_movement_ticks,
        m.min_displacement_squared, m.stuck_recoveries, m.unexplained_stationary_events,
        m.maximum_unexplained_stationary_ticks, m.pool_exhaustions);
}

// The short form of a checkpoint: only the tick and the state hash, written by the same digest
// helper so that it can be compared with a checkpoint's stateHash as text.
std::string sample(const PowerGridAiCheckpoint& c) {
    return fmt::format("[power-grid-ai] sample tick={} stateHash={}", c.tick, digest(c.state_hash));
}

// Builds the closing record from the last checkpoint and three optional ledgers. The key set is
// the same whether or not a ledger was given, so a reader can expect each key and needs only the
// availability keys to tell missing evidence from a measured zero.
std::string complete(const PowerGridAiCheckpoint& c,
                     const std::optional<PowerGridAiAudioLedger>& audio,
                     const std::optional<PowerGridAiPresentationLedger>& presentation,
                     const std::optional<PowerGridAiNetworkEvidence>& network) {
    std::string out = fmt::format(
        "[power-grid-ai] complete tick={} stateHash={} bots={} organic=1 interventions=0", c.tick,
        digest(c.state_hash), c.updated_bots);
    key(out, "updatedBots", c.updated_bots);
    key(out, "movedBots", c.moved_bots);
    key(out, "minUpdates", c.min_updates);
    key(out, "minMovementTicks", c.min_movement_ticks);
    using T = PowerGridAiTeamEvidence;
    // From here the per-team totals are written, a wider set than the checkpoint line has. Keys
    // that both lines use must keep the same name and reader in both functions.
    pair(out, "ObjectiveMask", c, [](const T& t) { return t.objective_mask; });
    pair(out, "Constructions", c, [](const T& t) { return t.constructions; });
    pair(out, "SocketDamage", c, [](const T& t) { return t.socket_damage; });
    pair(out, "SocketsDestroyed", c, [](const T& t) { return t.sockets_destroyed; });
    pair(out, "HangarDamage", c, [](const T& t) { return t.hangar_damage; });
    pair(out, "HangarsDisabled", c, [](const T& t) { return t.hangars_disabled; });
    pair(out, "CaptureStarts", c, [](const T& t) { return t.capture_starts; });
    pair(out, "MaxCapturePermille", c, [](const T& t) { return t.maximum_capture_permille; });
    pair(out, "CapturesCompleted", c, [](const T& t) { return t.captures_completed; });
    pair(out, "TargetAcquisitions", c, [](const T& t) { return t.target_acquisitions; });
    pair(out, "RaiderTargetAcquisitions", c,
         [](const T& t) { return t.raider_target_acquisitions; });
    pair(out, "DirectorPlans", c, [](const T& t) { return t.director_plans; });
    pair(out, "DirectorAssignments", c, [](const T& t) { return t.director_assignments; });
    pair(out, "DirectorExecutionCapacitySignature", c,
         [](const T& t) { return t.director_execution_capacity_signature; });
    pair(out, "DirectorCutTarget", c,
         [](const T& t) { return optional_target(t.director_cut_target); });
    pair(out, "DirectorCutProgressUnits", c,
         [](const T& t) { return t.director_cut_progress_units; });
    pair(out, "DirectorCutAcceptedDamage", c,
         [](const T& t) { return t.director_cut_accepted_damage; });
    pair(out, "DirectorCutStalledTarget", c,
         [](const T& t) { return optional_target(t.director_cut_stalled_target); });
    key(out, "directorCapacityViolations", c.director_capacity_violations);
    key(out, "plasmaLaunches", c.plasma_launches);
    key(out, "projectileHits", c.projectile_hits);
    key(out, "deaths", c.deaths);
    key(out, "respawns", c.respawns);
    key(out, "peakProjectiles", c.peak_projectiles);
    key(out, "peakWeaponFx", c.peak_weapon_fx);
    key(out, "safetyRecoveries", c.safety_recoveries);
    key(out, "safetyPlayerMask", c.safety_player_mask);
    // Names are matched to counters by position alone: entry i labels counters[i], so this list
    // must follow the order of the counter enumeration. A counter added in the middle needs its
    // name at the same place, or the later values print under wrong names. Too many names would
    // not compile, but too few would, leaving empty names at the end.
    static constexpr std::string_view kCounterKeys[counter::kPowerGridAiCounterCount] = {
        "stuckRecoveries",
        "routeInvalidations",
        "missionRecoveryReplans",
        "unexplainedStationaryEvents",
        "maximumUnexplainedStationaryTicks",
        "energyRecoveryStarts",
        "energyRecoveryCompletes",
        "objectiveChanges",
        "tacticalDiversions",
        "tacticalResumes",
        "combatTargetChanges",
        "attackBudgetEvaluations",
        "attackBudgetWithdrawals",
        "attackBudgetResumes",
        "attackSquadStageTicks",
        "structureStandoffTicks",
        "hostilePressureTicks",
        "validFireOpportunityTicks",
        "primaryFireRequestTicks",
        "powerStarvedAttackTicks",
    };
    // Runs to the size of the counters, not of the names, so the name array must be at least as
    // long.
    for (std::size_t i = 0; i < c.counters.size(); ++i)
        key(out, kCounterKeys[i], c.counters[i]);
    key(out, "minimumAttackRetreatEnergyMilli", c.minimum_attack_retreat_energy_milli);
    key(out, "poolCapacity", c.pool_capacity);
    key(out, "poolActiveHighWater", c.pool_active_high_water);
    key(out, "poolExhaustions", c.pool_exhaustions);
    deployable_piece(out, c.deployables);

    // A default ledger stands in for an absent one, so the fields below can be read without
    // testing the optional each time.
    const PowerGridAiAudioLedger a = audio.value_or(PowerGridAiAudioLedger{});
    const bool ha = audio.has_value();
    // Forces zero when the ledger is absent, whatever defaults its fields have. A capacity with a
    // nonzero default would otherwise look like a measured one.
    const auto au = [ha](std::uint64_t v) { return ha ? v : 0; };
    // Read this key first: with 0, the zeros in the audio keys that follow mean not measured; with
    // 1, they are real counts.
    key(out, "audioAvailable", ha ? 1 : 0);
    key(out, "audioObservedFrames", au(a.observed_frames));
    key(out, "audioFrameCapacity", au(a.frame_capacity));
    key(out, "audioFrameSourcesHighWater", au(a.frame_sources_high_water));
    key(out, "audioPendingCapacity", au(a.pending_capacity));
    key(out, "audioOneShotCapacity", au(a.one_shot_capacity));
    key(out, "audioSemanticVoiceCapacity", au(a.semantic_voice_capacity));
    key(out, "audioCueAttempts", au(a.cue_attempts));
    key(out, "audioCueAdmissions", au(a.cue_admissions));
    key(out, "audioPendingEvictions", au(a.pending_evictions));
    key(out, "audioVoiceSteals", au(a.voice_steals));
    key(out, "audioPlasmaCueAttempts", au(a.plasma_cue_attempts));
    key(out, "audioPlasmaCueAdmissions", au(a.plasma_cue_admissions));
    key(out, "audioExplosionCueAttempts", au(a.explosion_cue_attempts));
    key(out, "audioExplosionCueAdmissions", au(a.explosion_cue_admissions));
    key(out, "audioSonicCueAttempts", au(a.sonic_cue_attempts));
    key(out, "audioSonicCueAdmissions", au(a.sonic_cue_admissions));
    key(out, "audioSemanticAttempts", au(a.semantic_attempts));
    key(out, "audioSemanticAdmissions", au(a.semantic_admissions));
    key(out, "audioSemanticSuppressions", au(a.semantic_suppressions));
    key(out, "audioOneShotHighWater", au(a.one_shot_high_water));
    key(out, "audioSemanticHighWater", au(a.semantic_high_water));

    // The presentation ledger is handled like the audio one, with its own flag, so either may be
    // present without the other.
    const PowerGridAiPresentationLedger p = presentation.value_or(PowerGridAiPresentationLedger{});
    const bool hp = presentation.has_value();
    const auto pr = [hp](std::uint64_t v) { return hp ? v : 0; };
    // Qualifies the presentation keys only; the audio and network groups have flags of their own.
    key(out, "presentationAvailable", hp ? 1 : 0);
    key(out, "presentationObservedFrames", pr(p.observed_frames));
    key(out, "presentationMeshCapacity", pr(p.mesh_capacity));
    key(out, "presentationMeshHighWater", pr(p.mesh_high_water));
    key(out, "presentationUiPaintCapacity", pr(p.ui_paint_capacity));
    key(out, "presentationUiPaintHighWater", pr(p.ui_paint_high_water));
    key(out, "presentationDeployableCapacity", pr(p.deployable_capacity));
    key(out, "presentationDeployableHighWater", pr(p.deployable_high_water));
    key(out, "presentationDeployableMeshCapacity", pr(p.deployable_mesh_capacity));
    key(out, "presentationDeployableMeshHighWater", pr(p.deployable_mesh_high_water));
    key(out, "presentationVisibleDeployableMeshHighWater",
        pr(p.visible_deployable_mesh_high_water));

    // Network evidence follows the same pattern and is also independent of the other two.
    const PowerGridAiNetworkEvidence n = network.value_or(PowerGridAiNetworkEvidence{});
    const bool hn = network.has_value();
    const auto ne = [hn](std::uint64_t v) { return hn ? v : 0; };
    // This flag is named for the budget, unlike the audio and presentation ones, so a search for a
    // key ending in just networkAvailable finds nothing.
    key(out, "networkBudgetAvailable", hn ? 1 : 0);
    key(out, "networkObservedSnapshots", ne(n.observed_snapshots));
    key(out, "networkDenseSnapshots", ne(n.dense_snapshots));
    key(out, "networkStrategicStateCapacityBytes", ne(n.strategic_state_capacity_bytes));
    key(out, "networkStrategicStateBytesHighWater", ne(n.strategic_state_bytes_high_water));
    // Kept apart from the high water over all snapshots above, so the dense snapshots' own peak
    // stays visible.
    key(out, "networkDenseStrategicStateBytesHighWater",
        ne(n.dense_strategic_state_bytes_high_water));
    key(out, "networkStrategicChunkCapacity", ne(n.strategic_chunk_capacity));
    key(out, "networkStrategicChunkHighWater", ne(n.strategic_chunk_high_water));
    key(out, "networkStrategicDeployableCapacity", ne(n.strategic_deployable_capacity));
    key(out, "networkStrategicDeployableHighWater", ne(n.strategic_deployable_high_water));
    key(out, "networkDatagramCapacityBytes", ne(n.datagram_capacity_bytes));
    key(out, "networkDatagramBytesHighWater", ne(n.datagram_bytes_high_water));
    key(out, "networkEventCapacity", ne(n.event_capacity));
    key(out, "networkEventHighWater", ne(n.event_high_water));
    return out;
}

}  // namespace drav_scenario_hooks::power_grid_ai::format

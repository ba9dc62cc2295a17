// The bot parity run's view of the server's own runtime.
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/bot_parity_run.h"
#include "drav_scenario_hooks/pair_staging.h"

#include <fmt/format.h>

namespace drav_scenario_hooks::bot_parity {

namespace {

using drav_gameplay::PlayerId;

// Goes through int8_t first so that a negative axis keeps its two's complement bit pattern: an
// axis value of -1 comes out as 255.
std::uint8_t axis_byte(drav_gameplay::ControlAxis axis) {
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(axis));
}

// Reads one cell of a bit-packed navigation plane. Each word carries 32 columns although it is
// stored in 64 bits, so the column splits into a word offset (column / 32) and a bit index (column
// % 32). With words_per_row 2, row 3 and column 37 give word 3 * 2 + 1 = 7, bit 5. An empty result
// means the cell could not be read, which differs from a bit that is clear; callers pick their own
// fallback.
std::optional<bool> plane_bit(const std::vector<std::uint64_t>& plane,
                              const arena_data::ArenaNavigation& navigation, std::uint32_t row,
                              std::uint32_t column) {
    // The limits are the navigation data's own height and width, which the caller's grid size need
    // not match. Without the column test, a column past the end could land in the next row's
    // words.
    if (row >= navigation.height || column >= navigation.width) return std::nullopt;
    // The row is widened to 64 bits before the multiplication, so a large row cannot wrap and pass
    // the size test below.
    const std::uint64_t word =
        std::uint64_t{row} * navigation.words_per_row + std::uint64_t{column / 32};
    // Covers a plane that holds fewer words than height and words_per_row imply.
    if (word >= plane.size()) return std::nullopt;
    return ((plane[word] >> (column % 32)) & 1u) != 0;
}

}  // namespace

// Gives a tick only once both the control world and the power grid match exist, so a value here
// also proves that both are present. grid() depends on that.
std::optional<std::uint64_t> RuntimeBotParitySource::tick() const {
    if (!runtime_.player_control_world || !runtime_.power_grid_match) return std::nullopt;
    return runtime_.clock.tick_count;
}

// Zero stands for a missing control world; match_events() then gets an empty roster and looks up
// no actors.
std::uint8_t RuntimeBotParitySource::players_per_team() const {
    return runtime_.player_control_world ? runtime_.player_control_world->players_per_team() : 0;
}

bool RuntimeBotParitySource::has_control_world() const {
    return runtime_.player_control_world.has_value();
}

// A bot world alone is not enough: the runtime must also be able to produce a snapshot of it.
bool RuntimeBotParitySource::has_bot_world() const {
    return runtime_.bot_world.has_value() && runtime_.bot_world_snapshot().has_value();
}

bool RuntimeBotParitySource::has_ship_world() const {
    return runtime_.physical_ship_world.has_value();
}

bool RuntimeBotParitySource::any_ship() const {
    const auto ships = runtime_.physical_player_ships();
    return ships.begin() != ships.end();
}

// Translates the runtime's bot snapshot into the parity record. Sentinel values in the snapshot
// (the text "none", a zero tracking key, dodge side 2) become unset optionals, so a reader of the
// record tests for presence and need not know the sentinels.
std::optional<ParityPilot> RuntimeBotParitySource::pilot(std::uint8_t slot) const {
    if (slot >= 24) return std::nullopt;
    const auto snapshot = runtime_.bot_pilot(slot);
    if (!snapshot) return std::nullopt;
    ParityPilot out;
    out.decision_sequence = snapshot->trigger_sequence;
    out.role = static_cast<std::uint8_t>(snapshot->role);
    const auto liveness = drav_runtime::bot_world::BotLivenessSnapshot::from(*snapshot);
    if (liveness.objective != "none") out.mission = liveness.objective;
    // The target is reported only while the pilot is committed to combat; otherwise it stays
    // unset, whatever combat_target holds.
    if (snapshot->combat_committed) out.target = snapshot->combat_target;
    out.engagement = static_cast<std::uint8_t>(snapshot->doctrine);
    if (snapshot->attack_squad)
        out.squad = ParitySquad{snapshot->attack_squad->key, snapshot->attack_squad->members,
                                snapshot->attack_squad->role_mask};
    if (snapshot->flare.tracking != 0)
        out.flare = ParityObservation{snapshot->flare.key, snapshot->flare.first_seen,
                                      snapshot->flare.delay};
    const auto& evasion = snapshot->evasion;
    // A tracking value of zero means there is no observation. Otherwise the key prefers
    // tracked_threat and falls back to tracking: with tracked_threat 0 and tracking 7, the key is
    // 7.
    if (evasion.tracking != 0)
        out.evasion = ParityObservation{
            evasion.tracked_threat != 0 ? evasion.tracked_threat : evasion.tracking,
            evasion.first_seen, evasion.reaction_delay};
    // Side 2 means no dodge is under way; any other side, zero included, is reported as active.
    if (evasion.dodge_side != 2)
        out.active_evasion = ParityActiveEvasion{evasion.dodge_threat, evasion.dodge_end};
    // Written out as Rust-style debug text. The doubled braces are fmt escapes for single ones,
    // and the decision is cast to unsigned so that it prints as a number.
    if (snapshot->structure_attack)
        out.structure_attack = fmt::format(
            "Some(BotStructureAttackSnapshot {{ decision: {}, lane_reached: {}, "
            "friendly_blocked: {} }})",
            static_cast<unsigned>(snapshot->structure_attack->decision),
            snapshot->structure_attack->lane_reached, snapshot->structure_attack->friendly_blocked);
    out.last_mission_execution = drav_runtime::bot_world::to_debug_string(snapshot->execution);
    return out;
}

// Reports who controls a slot and the last command stored for it. An empty result means no control
// world, a slot of 24 or above, or no entry. The command is filled in even for an entry that is
// not bound to a ship.
std::optional<ParityControl> RuntimeBotParitySource::control(std::uint8_t slot) const {
    if (!runtime_.player_control_world || slot >= 24) return std::nullopt;
    const auto& entry = runtime_.player_control_world->slot(PlayerId{slot});
    if (!entry) return std::nullopt;
    ParityControl out;
    out.bot_authority = entry->authority == drav_runtime::PlayerControlAuthority::Bot;
    // Energy lives in the match's fleet, reached through the entry's handle, so it needs a bound
    // entry, a match and a ship found for that handle. If one is lacking, fleet_energy stays unset
    // and the rest of the record is still returned.
    if (entry->bound && runtime_.power_grid_match)
        if (const auto ship =
                runtime_.power_grid_match->fleet().ship_by_handle(entry->fleet_handle))
            out.fleet_energy = ship->energy_milli;
    const auto& frame = entry->stored;
    ParityCommand command;
    command.primary_fire = frame.weapons.primary_fire;
    command.guided_trigger = frame.weapons.guided_ordnance;
    command.flare_request = frame.weapons.countermeasure;
    if (frame.target_player) command.target_lock = frame.target_player->value;
    command.switches = {static_cast<std::uint8_t>(frame.flight.vertical_thrust),
                        static_cast<std::uint8_t>(frame.flight.boost)};
    // Order matters: forward, strafe, yaw, each as a two's complement byte.
    command.axes = {axis_byte(frame.flight.forward), axis_byte(frame.flight.strafe),
                    axis_byte(frame.flight.yaw)};
    // Cannon pitch has no field of its own in the command; it appears only in this text.
    command.weapons_debug = fmt::format(
        "ShipWeaponControl {{ primary_fire: {}, guided_ordnance: {}, countermeasure: {}, "
        "cannon_pitch: {} }}",
        frame.weapons.primary_fire, frame.weapons.guided_ordnance, frame.weapons.countermeasure,
        frame.weapons.cannon_pitch.permille);
    command.flight_debug = fmt::format(
        "ShipFlightControl {{ forward: {}, strafe: {}, yaw: {}, vertical_thrust: {}, boost: {} }}",
        drav_gameplay::to_string(frame.flight.forward),
        drav_gameplay::to_string(frame.flight.strafe), drav_gameplay::to_string(frame.flight.yaw),
        frame.flight.vertical_thrust, frame.flight.boost);
    out.command = std::move(command);
    return out;
}

std::optional<ParityShip> RuntimeBotParitySource::ship(std::uint8_t slot) const {
    if (slot >= 24) return std::nullopt;
    const auto snapshot = runtime_.physical_player_ship(PlayerId{slot});
    if (!snapshot) return std::nullopt;
    ParityShip out;
    out.position = {snapshot->transform.position.x(), snapshot->transform.position.y(),
                    snapshot->transform.position.z()};
    out.orientation = snapshot->transform.orientation;
    out.yaw_degrees = snapshot->flight.yaw_degrees;
    out.materialization_ticks = snapshot->materialization_elapsed_ticks;
    out.active = snapshot->active;
    out.shield = snapshot->shield;
    out.armor = snapshot->armor;
    out.transform_debug = drav_host_api::debug_string(snapshot->transform);
    return out;
}

// Reports only whether the runtime accepted the move. Bots are not rebased here; rebase_bots() is
// a separate call.
bool RuntimeBotParitySource::relocate(std::uint8_t slot, const ParityPose& pose) {
    return runtime_
        .relocate_ship_with_pose(physics_, PlayerId{slot}, pose.position, pose.orientation,
                                 pose.yaw_degrees)
        .has_value();
}

void RuntimeBotParitySource::rebase_bots() {
    runtime_.rebase_bots_after_relocation();
}

// Feeds one synthetic frame through the runtime's player control entry point. Clear sends a
// release and ignores the target. The other frames send an input whose controls keep their
// defaults, apart from the target and the guided trigger set below.
bool RuntimeBotParitySource::submit(std::uint8_t slot, ParityFrame frame,
                                    std::optional<std::uint8_t> target) {
    if (frame == ParityFrame::Clear)
        return runtime_.apply_player_control(drav_runtime::PlayerControlRelease{PlayerId{slot}})
            .has_value();
    drav_runtime::PlayerControlInput input;
    input.input_stream = 1;
    // All inputs share stream 1. Guided fire carries tick 2 and every other frame tick 1, so a
    // guided shot is numbered after the frame that precedes it.
    input.input_tick = frame == ParityFrame::GuidedFire ? 2 : 1;
    input.player = PlayerId{slot};
    // Holding drops the target even when the caller passes one, which leaves a neutral input.
    if (frame != ParityFrame::Holding && target) input.control.target_player = PlayerId{*target};
    if (frame == ParityFrame::GuidedFire) input.control.weapons.guided_ordnance = true;
    return runtime_.apply_player_control(input).has_value();
}

bool RuntimeBotParitySource::has_plasma_world() const {
    return runtime_.plasma_weapon_world.has_value();
}

// Returns just the sequence number, which plasma() takes to fetch the full launch record.
std::optional<std::uint64_t> RuntimeBotParitySource::newest_plasma() const {
    const auto newest = runtime_.latest_plasma_launch();
    if (!newest) return std::nullopt;
    return newest->event_sequence;
}

std::optional<ParityPlasmaLaunch> RuntimeBotParitySource::plasma(std::uint64_t sequence) const {
    const auto e = runtime_.plasma_launch(sequence);
    if (!e) return std::nullopt;
    // The fields are filled by position, so this order must follow the struct's declaration; two
    // swapped integers could still compile.
    return ParityPlasmaLaunch{e->event_sequence,       e->player_id.value,
                              e->projectile_id,        static_cast<std::uint8_t>(e->source),
                              e->shot.charge_permille, e->energy_before_milli,
                              e->energy_after_milli};
}

bool RuntimeBotParitySource::has_flare_world() const {
    return runtime_.decoy_flare_world.has_value();
}

std::optional<std::uint64_t> RuntimeBotParitySource::newest_flare() const {
    const auto newest = runtime_.latest_decoy_flare_launch();
    if (!newest) return std::nullopt;
    return newest->event_sequence;
}

std::optional<ParityFlareLaunch> RuntimeBotParitySource::flare(std::uint64_t sequence) const {
    const auto e = runtime_.decoy_flare_launch(sequence);
    if (!e) return std::nullopt;
    return ParityFlareLaunch{e->event_sequence, e->flare_slot, e->player_id.value,
                             e->energy_before_milli, e->energy_after_milli};
}

bool RuntimeBotParitySource::has_guided_world() const {
    return runtime_.guided_weapon_world.has_value();
}

// Returns the whole record at once, unlike plasma and flare launches, which are looked up by
// sequence in a second step.
std::optional<ParityGuidedLaunch> RuntimeBotParitySource::newest_guided() const {
    const auto e = runtime_.latest_guided_launch();
    if (!e) return std::nullopt;
    return ParityGuidedLaunch{e->event_sequence, e->player_id.value, e->target_player_id.value,
                              e->projectile_slot};
}

// False also covers a missing guided world, a slot out of range and a slot without a player. The
// range test must come before the array is indexed.
bool RuntimeBotParitySource::guided_trigger_held(std::uint8_t slot) const {
    if (!runtime_.guided_weapon_world || slot >= 24) return false;
    const auto& player = runtime_.guided_weapon_world->players[slot];
    return player && player->trigger_held;
}

// Collects match events newer than the cursor and resolves each actor's fleet handle to a player
// slot. Without a cursor every event is returned; without a match the list is empty.
std::vector<ParityMatchEvent> RuntimeBotParitySource::match_events(
    std::optional<std::uint64_t> cursor) const {
    std::vector<ParityMatchEvent> out;
    if (!runtime_.power_grid_match) return out;
    const auto events = runtime_.power_grid_match->events();
    // Two teams' worth of slots: 5 players per team gives slots 0 to 9.
    const unsigned roster = 2u * players_per_team();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        // The cursor is exclusive: with cursor 5, event 5 is skipped and event 6 is kept, so a
        // caller can pass the last sequence it has seen.
        if (cursor && event.sequence <= *cursor) continue;
        ParityMatchEvent e;
        e.sequence = event.sequence;
        e.kind = static_cast<std::uint8_t>(event.kind);
        // Tells the reader whether the socket number means anything, since the number below is
        // copied for every kind of target.
        e.socket_payload =
            event.target.tag == drav_simulation::power_grid::MatchEventTarget::Tag::Socket;
        e.socket = static_cast<std::uint16_t>(event.target.socket.value);
        // Set from the event alone. If no bound slot carries the actor's handle, has_actor is true
        // while actor_slot keeps its default.
        e.has_actor = event.actor.has_value();
        if (event.actor && runtime_.player_control_world)
            for (unsigned s = 0; s < roster && s < 24; ++s) {
                const auto& slot =
                    runtime_.player_control_world->slot(PlayerId{static_cast<std::uint8_t>(s)});
                // Handles of unbound slots are not compared, so a leftover handle cannot claim the
                // event.
                if (slot && slot->bound && slot->fleet_handle == *event.actor) {
                    e.actor_slot = static_cast<std::uint8_t>(s);
                    break;
                }
            }
        out.push_back(e);
    }
    return out;
}

bool RuntimeBotParitySource::stage_guided_pair(std::uint8_t launcher, std::uint8_t target) {
    return pair_staging::stage_guided_acceptance_pair(runtime_, physics_, PlayerId{launcher},
                                                      PlayerId{target})
        .has_value();
}

bool RuntimeBotParitySource::stage_plasma_pair(std::uint8_t attacker, std::uint8_t target) {
    return pair_staging::stage_plasma_acceptance_pair(runtime_, physics_, PlayerId{attacker},
                                                      PlayerId{target})
        .has_value();
}

// The match restores energy by fleet handle, so the slot must have an entry bound to a ship;
// otherwise nothing is changed and the result is false.
bool RuntimeBotParitySource::restore_energy(std::uint8_t slot) {
    if (!runtime_.player_control_world || !runtime_.power_grid_match) return false;
    const auto& entry = runtime_.player_control_world->slot(PlayerId{slot});
    if (!entry || !entry->bound) return false;
    return runtime_.power_grid_match->restore_ship_energy_for_acceptance(entry->fleet_handle)
        .has_value();
}

bool RuntimeBotParitySource::refresh_target_vitality(std::uint8_t target) {
    return pair_staging::refresh_plasma_acceptance_target_vitality(runtime_, PlayerId{target})
        .has_value();
}

std::optional<ParityGrid> RuntimeBotParitySource::grid() const {
    // The tick() call serves as a presence test: it guarantees the match that is dereferenced for
    // the sockets below.
    if (!runtime_.arena || !tick()) return std::nullopt;
    const auto& data = runtime_.arena->data;
    const auto& navigation = data.navigation;
    ParityGrid out;
    out.width = data.grid_width;
    out.height = data.grid_height;
    out.tile_size = static_cast<float>(data.tile_size);
    // Widened before multiplying so that the cell count is not computed in a narrower type.
    const std::size_t cells = static_cast<std::size_t>(out.width) * out.height;
    out.open.assign(cells, false);
    out.blocked.assign(cells, false);
    for (std::uint32_t r = 0; r < out.height; ++r)
        for (std::uint32_t k = 0; k < out.width; ++k) {
            // Row-major index: with width 10, row 2 and column 3 give cell 23.
            const std::size_t i = static_cast<std::size_t>(r) * out.width + k;
            // Open and blocked come from two separate planes and are not derived from each other.
            // A cell that cannot be read falls back to not open and blocked. If the grid is 40
            // wide but navigation covers 32 columns, columns 32 to 39 all end up that way.
            out.open[i] = plane_bit(navigation.walkable_words, navigation, r, k).value_or(false);
            out.blocked[i] = plane_bit(navigation.blocked_words, navigation, r, k).value_or(true);
        }
    for (const auto& socket : runtime_.power_grid_match->topology().sockets())
        out.structures.push_back({socket.x, socket.z});
    return out;
}

// The flow is looked up for the slot's team, not for the pilot. Zero is also the answer when the
// match, control world or entry is missing, so it does not prove that a flow was measured.
std::int64_t RuntimeBotParitySource::energy_flow(std::uint8_t slot, std::int32_t x,
                                                 std::int32_t z) const {
    if (!runtime_.power_grid_match || !runtime_.player_control_world || slot >= 24) return 0;
    const auto& entry = runtime_.player_control_world->slot(PlayerId{slot});
    if (!entry) return 0;
    return runtime_.power_grid_match->energy_flow_at(entry->team, x, z);
}

// A missing world, a slot out of range and an absent player all give the same text, "None"; a
// present player is wrapped in "Some(...)".
std::string RuntimeBotParitySource::plasma_debug(std::uint8_t slot) const {
    if (!runtime_.plasma_weapon_world || slot >= 24) return "None";
    const auto player = runtime_.plasma_weapon_world->player_snapshot(PlayerId{slot});
    if (!player) return "None";
    return fmt::format(
        "Some(PlasmaWeaponPlayerSnapshot {{ charge_active: {}, charge_permille: {}, "
        "release_recovery_ticks: {}, next_shot_sequence: {}, pool_exhausted: {} }})",
        player->transition.active, player->transition.charge_permille,
        player->release_recovery_ticks, player->next_shot_sequence, player->pool_exhausted);
}

std::string RuntimeBotParitySource::guided_debug(std::uint8_t slot) const {
    if (!runtime_.guided_weapon_world || slot >= 24) return "None";
    // Indexes the player array directly, so it relies on the slot test above.
    const auto& player = runtime_.guided_weapon_world->players[slot];
    if (!player) return "None";
    return fmt::format(
        "Some(GuidedWeaponPlayerSnapshot {{ trigger_held: {}, pool_exhausted: {} }})",
        player->trigger_held, player->pool_exhausted);
}

}  // namespace drav_scenario_hooks::bot_parity

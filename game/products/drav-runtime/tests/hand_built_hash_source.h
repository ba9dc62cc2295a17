/*
 * Supplies one repeatable set of game values twice over: through the recorder's source interface,
 * and as JSON text from dump(). The constructor calls build(), which draws from a generator seeded
 * by the state number and mixes in fixed edge cases, so the same state gives the same values on
 * each run. The overrides and dump() then read the same public fields, so a test can change a
 * field after construction and both views follow. Optional fields are left empty in regular
 * patterns, to cover present and absent values alike. The order of draws in build() and the order
 * of places in dump() are both part of the contract.
 */
#pragma once
// A power-grid AI state built by hand for the checkpoint hash: every record filled from a state
// number, and a dump of it by position that the Python oracle reads (floats as their bits).

#include "drav_core/bits.h"
#include "drav_runtime/checkpoint_hash.h"
#include "drav_runtime/power_grid_ai_source.h"
#include "drav_test/split_mix.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drav_runtime_test {

using namespace drav_runtime;

// Fields are public so that a test can alter single values after build(). The overrides mostly
// hand back what is stored; fleet_ship(), slot_fleet_ship() and mission_target() put their answers
// together on the call.
class HandBuiltHashSource : public PowerGridAiRecorderSource {
  public:
    explicit HandBuiltHashSource(std::uint32_t state) { build(state); }

    const drav_core::sha256::Digest& arena_gameplay_sha256() const override { return arena_sha; }
    std::string_view arena_id() const override { return arena; }
    PowerGridAiMatchHeader match_header() const override { return header; }
    std::uint32_t socket_count() const override { return topology_sockets; }
    // Checks against the filled vector, not against socket_count(). A test can raise
    // topology_sockets or shorten sockets, and the indexes in between then answer empty.
    std::optional<PowerGridAiSocketRecord> socket(std::uint32_t i) const override {
        return i < sockets.size() ? std::optional(sockets[i]) : std::nullopt;
    }
    std::uint32_t edge_count() const override { return topology_edges; }
    // Same split as socket(): the count comes from topology_edges, the presence from the vector's
    // size.
    std::optional<bool> edge_active(std::uint32_t i) const override {
        return i < edges.size() ? std::optional<bool>(edges[i] != 0) : std::nullopt;
    }
    // No range check here: i must be 0 or 1. The deployable, ship and pilot getters index their
    // arrays in the same way, so the caller has to stay below the array size.
    PowerGridAiHangarRecord hangar(std::uint8_t i) const override { return hangars[i]; }
    std::uint32_t required_capture_ticks() const override { return required_capture; }
    std::uint64_t deployable_field_ticks() const override { return field_ticks; }
    std::optional<PowerGridAiDeployableRecord> deployable(std::uint8_t slot) const override {
        return deployables[slot];
    }
    std::uint32_t fleet_size() const override { return static_cast<std::uint32_t>(fleet.size()); }
    // build() keeps the ids in actor_ids, next to fleet, and the id is joined to the record only
    // here. Both vectors must keep the same length and order, because fleet_size() counts fleet
    // alone.
    PowerGridAiFleetShipRecord fleet_ship(std::uint32_t i) const override {
        PowerGridAiFleetShipRecord s = fleet[i];
        s.actor_id = actor_ids[i];
        return s;
    }
    std::uint32_t event_count() const override { return static_cast<std::uint32_t>(events.size()); }
    PowerGridAiEventRecord event(std::uint32_t i) const override { return events[i]; }
    std::optional<PowerGridAiShipRecord> physical_ship(std::uint8_t p) const override {
        return ships[p];
    }
    PowerGridAiWeaponCounts weapon_counts() const override { return weapons; }
    std::array<std::uint64_t, 2> director_capacity_signatures() const override {
        return signatures;
    }
    std::optional<PowerGridAiPilotRecord> pilot(std::uint8_t p) const override { return pilots[p]; }

    // What the recorder reads besides the hash's records.
    PowerGridAiBotWorldRecord bot_world() const override { return record; }
    std::uint8_t players_per_team() const override { return per_team; }
    // With the default of -1 no slot number can match, so each slot counts as bot owned until a
    // test sets unowned_slot.
    bool slot_bot_owned(std::uint8_t slot) const override { return slot != unowned_slot; }
    // Made from the slot number alone, not from fleet: slot 7 gives 1007 and the position 7, 1, 2.
    // A wrong slot therefore shows up directly in the value. The slot named by shipless_slot
    // answers empty.
    std::optional<PowerGridAiFleetRow> slot_fleet_ship(std::uint8_t slot) const override {
        if (slot == shipless_slot) return std::nullopt;
        return PowerGridAiFleetRow{1000U + slot, {static_cast<float>(slot), 1.0F, 2.0F}};
    }
    // Even players get their number plus 40, so player 6 gets 46; odd players get -1. This is
    // separate from the drawn mission_target in rows.
    std::int32_t mission_target(std::uint8_t p) const override { return p % 2 == 0 ? p + 40 : -1; }

    // The JSON the oracle reads, with the recorder's inputs.
    std::string dump() const;
    // Expects a freshly made object. It appends to sockets, edges, fleet, actor_ids and events
    // without clearing them, and fills deployables only for state 0, so a second call would mix
    // two states.
    void build(std::uint32_t state);

    drav_core::sha256::Digest arena_sha{};
    std::string arena;
    PowerGridAiMatchHeader header{};
    // The count reported by socket_count(), held apart from sockets.size() so that the two can be
    // made to differ. dump() writes the list but not this number.
    std::uint32_t topology_sockets = 0;
    std::vector<PowerGridAiSocketRecord> sockets;
    std::uint32_t topology_edges = 0;
    // Bytes rather than bool, so that dump() prints 0 and 1, where fmt would write a bool as true
    // or false.
    std::vector<std::uint8_t> edges;
    std::array<PowerGridAiHangarRecord, 2> hangars{};
    std::uint32_t required_capture = 1;
    std::uint64_t field_ticks = 0;
    // An empty entry is a free slot and is dumped as null, which keeps the later slots at their
    // index.
    std::array<std::optional<PowerGridAiDeployableRecord>, kPowerGridAiDeployableSlots>
        deployables{};
    std::vector<PowerGridAiFleetShipRecord> fleet;
    // Parallel to fleet: entry i is the id of fleet[i].
    std::vector<std::string> actor_ids;
    std::vector<PowerGridAiEventRecord> events;
    // build() fills each entry, and dump() dereferences them without a check. A test that empties
    // one can still use physical_ship() but must not call dump(). The same holds for pilots.
    std::array<std::optional<PowerGridAiShipRecord>, kPowerGridAiPlayers> ships{};
    PowerGridAiWeaponCounts weapons{};
    std::array<std::uint64_t, 2> signatures{};
    std::array<std::optional<PowerGridAiPilotRecord>, kPowerGridAiPlayers> pilots{};
    // Not touched by build() and not written by dump(); it stays value-initialized unless a test
    // fills it.
    PowerGridAiBotWorldRecord record{};
    std::uint8_t per_team = 12;
    // An int rather than a byte, so that -1 can mean no slot at all.
    int unowned_slot = -1;
    int shipless_slot = -1;

    // From here on no override returns the fields: a test reads them directly, and dump() writes
    // them for the oracle.
    std::uint64_t seed = 0;
    std::uint32_t run_length = 0;
    std::uint32_t observed_ticks = 0;
    PowerGridAiCheckpoint checkpoint{};
    PowerGridAiDeployableEvidence deployable_evidence{};
    std::array<PowerGridAiBotRow, kPowerGridAiPlayers> rows{};
};

namespace hand_built_detail {

// Deterministic spread of values: the state and a running index.
struct Values {
    drav_test::SplitMix64 rng;
    std::uint64_t next() { return rng.next(); }
    std::uint8_t u8() { return static_cast<std::uint8_t>(next()); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(next()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(next()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    bool flag() { return (next() & 1U) != 0; }
    // Plain values with a fraction; never a NaN unless asked for.
    float f32() { return static_cast<float>(static_cast<std::int32_t>(u16()) - 30000) / 8.0F; }
};

// Takes any optional that fmt can print. Byte-sized integers come out as numbers, not as
// characters.
inline std::string opt(const auto& v) {
    return v ? fmt::format("{}", *v) : std::string("null");
}
// Bits keep what decimal text would lose: the sign of zero and the payload of a NaN. 1.0F becomes
// 1065353216.
inline std::uint32_t bits(float v) {
    return drav_core::bit_cast<std::uint32_t>(v);
}
inline int team(PowerGridAiTeamCode t) {
    return static_cast<int>(t);
}

}  // namespace hand_built_detail

// All random values come from one stream, so the order of the statements decides which field gets
// which value. Braced lists are used where several draws feed one record, since C++ evaluates them
// from left to right; plain function arguments have no such fixed order.
inline void HandBuiltHashSource::build(std::uint32_t state) {
    using namespace hand_built_detail;
    // The ULL factor makes the product 64 bits wide, so a large state does not wrap at 32 bits.
    // State 0 seeds with 0x5EED, and each further state moves the seed by 1000003.
    Values v{drav_test::SplitMix64{0x5EEDULL + state * 1000003ULL}};
    for (std::uint8_t& b : arena_sha)
        b = v.u8();
    arena = state == 0 ? "rift-crucible" : "";  // an empty id feeds four zero bytes
    // Only state 1 is an ended match with a winner. Team A's score is below zero, -1234567 for
    // state 0 and one less for each further state, so the sign of a 64-bit score is covered.
    header = {v.next(),
              v.next(),
              state == 1,
              state == 1 ? PowerGridAiTeamCode::B : PowerGridAiTeamCode::None,
              PowerGridAiTeamCode::A,
              -1234567 - static_cast<std::int64_t>(state),
              98765};
    // The socket count grows with the state, five for state 0 and six for state 1, while the edge
    // count below stays at seven.
    topology_sockets = 5 + state;
    for (std::uint32_t i = 0; i < topology_sockets; ++i) {
        PowerGridAiSocketRecord s;
        // Owner and structure cycle together through 0, 1 and 2, so five sockets get 0, 1, 2, 0,
        // 1.
        s.owner = static_cast<PowerGridAiTeamCode>(i % 3);
        s.structure = static_cast<std::uint8_t>(i % 3);
        // The modulus is 1001 so that a full 1000 permille can occur.
        s.construction_permille = static_cast<std::uint16_t>(v.u16() % 1001);
        s.health = v.u32();
        s.powered = v.flag();
        s.relay_shield_eligible = v.flag();
        s.relay_shield_health = v.u32();
        s.relay_shield_reboot_ticks = v.u32();
        s.relay_shield_recharge_delay_ticks = v.u32();
        // Odd sockets stay without a support socket and take no draw here, so they use one value
        // less than even ones.
        if (i % 2 == 0) s.relay_shield_support_socket = v.u16();
        sockets.push_back(s);
    }
    topology_edges = 7;
    for (std::uint32_t i = 0; i < topology_edges; ++i)
        edges.push_back(v.flag() ? 1 : 0);
    required_capture = 600 + state;
    // The first capture count, 300, lies below required_capture (600 for state 0). The second,
    // 5000, lies far above it and has no capturing team.
    hangars[0] = {PowerGridAiTeamCode::A, v.u32(), PowerGridAiTeamCode::B, 300};
    hangars[1] = {PowerGridAiTeamCode::B, v.u32(), PowerGridAiTeamCode::None, 5000};
    field_ticks = v.next();
    // Other states keep all slots empty, which covers the case without deployables.
    if (state == 0) {
        // The first slot, one in between and the highest one used. Slot 35 means the array must
        // hold at least 36 entries. The rest of the record follows from the slot number: slot 35
        // gets operator 35 % 24 = 11, configuration 3 and phase 3.
        for (const std::uint8_t slot : {0, 5, 35}) {
            PowerGridAiDeployableRecord d;
            d.id = v.next();
            d.operator_player = static_cast<std::uint8_t>(slot % 24);
            d.team = slot == 5 ? PowerGridAiTeamCode::B : PowerGridAiTeamCode::A;
            d.configuration = static_cast<std::uint8_t>(slot % 4);
            for (auto& p : d.pose)
                p = v.u32();
            // The second value runs from 1 to 1000 and is never zero.
            d.placement = {v.u16(), static_cast<std::uint16_t>(1 + v.u16() % 1000)};
            d.phase = static_cast<std::uint8_t>(slot % 4);
            if (slot != 0) d.small_value = static_cast<std::uint8_t>(slot % 3);
            // Together with the next line this gives three cases: slot 0 has 37 ticks with none
            // required, slot 5 has 37 of 120, and slot 35 has 900 of 120, past the end.
            d.fabrication_progress_ticks = slot == 35 ? 900 : 37;
            d.fabrication_required_ticks = slot == 0 ? 0 : 120;
            d.health = v.u32();
            d.maximum_health = v.u32();
            d.flag = slot == 5;
            d.second_pair = {v.u32(), v.u32()};
            d.third_value = v.u32();
            d.third_pair = {v.u32(), v.u32()};
            // Slots 0, 5 and 35 take target kinds 0, 1 and 2. The index and the identifier are
            // drawn for each kind, so a record also carries values its kind does not use; dump()
            // leaves those out.
            d.target = {static_cast<std::uint8_t>(slot == 0   ? 0
                                                  : slot == 5 ? 1
                                                              : 2),
                        v.u8(), v.next()};
            d.first_pair = {v.u32(), v.u32()};
            d.fire_sequence = v.next();
            deployables[slot] = d;
        }
    }
    for (std::uint32_t i = 0; i < kPowerGridAiPlayers; ++i) {
        PowerGridAiFleetShipRecord s;
        // The state is added to the number, so the ids differ between states: the first is
        // bot-a-00 for state 0 and bot-a-01 for state 1. The letter changes at index 12, in step
        // with the team below.
        actor_ids.push_back(fmt::format("bot-{}-{:02}", i < 12 ? 'a' : 'b', i + state));
        s.actor_handle = static_cast<std::uint8_t>(i);
        s.team = i < 12 ? PowerGridAiTeamCode::A : PowerGridAiTeamCode::B;
        s.world_x = v.i32();
        s.world_z = v.i32();
        s.energy_milli = v.u32();
        s.reserved_energy_milli = v.u32();
        s.alive = v.flag();
        s.respawn_ticks_remaining = v.u32();
        for (auto& c : s.ordnance_cell_charge_milli)
            c = v.u32();
        s.guided_launch_cadence_ticks_remaining = v.u32();
        s.decoy_flare_recovery_ticks_remaining = v.u32();
        fleet.push_back(s);
    }
    // Three events with the kinds 1, 10 and 19 and a different team code each. The middle one has
    // no actor and skips that draw. Other states have no events and dump an empty list.
    if (state == 0) {
        for (std::uint8_t i = 0; i < 3; ++i)
            events.push_back({v.next(), v.next(), static_cast<std::uint8_t>(1 + i * 9),
                              static_cast<PowerGridAiTeamCode>(i),
                              i == 1 ? std::nullopt : std::optional<std::uint8_t>(v.u8()),
                              v.u32()});
    }
    for (std::uint32_t p = 0; p < kPowerGridAiPlayers; ++p) {
        PowerGridAiShipRecord s;
        // Ships 0, 5, 10 and so on are inactive, yet they still get a full record.
        s.active = p % 5 != 0;
        s.slot_words = {v.u32(), v.u32()};
        for (auto& x : s.position)
            x = v.f32();
        for (auto& x : s.orientation)
            x = v.f32();
        for (auto& x : s.linear_velocity)
            x = v.f32();
        s.shield = v.f32();
        s.armour = v.f32();
        s.value16 = v.u16();
        s.second_flag = v.flag();
        s.scalars = {v.f32(), v.f32()};
        for (auto& t : s.timer_ticks)
            t = v.u8();
        ships[p] = s;
    }
    // Both special values must be set after the loop, which would overwrite them. Negative zero
    // compares equal to zero, so only the bits show a lost sign.
    ships[3]->position[1] = -0.0F;
    ships[4]->shield =
        drav_core::bit_cast<float>(0x7FC00123U);  // a NaN with a payload, fed as stored
    weapons = {v.next(), v.next(), v.next(), v.next(), v.next(), v.next(), v.next(), v.next()};
    signatures = {v.next(), v.next()};
    // The optional fields go by remainders of 2, 3, 4 and 5, so their gaps fall on different
    // pilots and many mixes of empty and filled places occur.
    for (std::uint32_t p = 0; p < kPowerGridAiPlayers; ++p) {
        PowerGridAiPilotRecord r;
        r.player_slot = static_cast<std::uint8_t>(p);
        r.role = static_cast<std::uint8_t>(p % 3);
        // Only even pilots have a mission. Their bit is 1, 4 or 16: pilot 8 has 8 % 6 = 2 and gets
        // 4. The bot rows further down store that same remainder as the ordinal.
        if (p % 2 == 0)
            r.mission = PowerGridAiMissionAssignment{
                v.u16(), static_cast<std::uint8_t>(1U << (p % 6)), {v.next(), v.next()}, v.u8()};
        // Points twelve slots on, wrapping at 24: pilot 0 targets 12 and pilot 14 targets 2.
        // Pilots 3, 7, 11 and so on have no target.
        if (p % 4 != 3) r.combat_target = static_cast<std::uint8_t>((p + 12) % 24);
        r.engagement_mode = static_cast<std::uint8_t>(p % 5);
        r.place6_7 = {v.next(), v.next()};
        r.mission_phase = static_cast<std::uint8_t>(p % 4);
        r.place9 = v.next();
        if (p % 3 == 0) r.place10 = v.next();
        r.place11 = v.u32();
        r.place12_14 = {v.u8(), v.u8(), v.u8()};
        r.place15 = v.u16();
        r.place16_17 = {v.next(), v.next()};
        r.place18 = v.u8();
        r.place19 = v.u32();
        r.place20 = v.next();
        r.stationary_ticks = v.next();
        r.unexplained_ticks = v.next();
        r.maximum_unexplained_ticks = v.next();
        r.unexplained_events = v.next();
        r.place25 = v.next();
        r.route_invalidations = v.next();
        r.mission_replans = v.next();
        r.stuck_episode = v.u8();
        if (p % 2 == 1) r.energy_recovery = v.u32();
        // Three shapes in turn: pilot 0 has an attack with a budget, pilot 1 an attack without
        // one, and pilot 2 no attack.
        if (p % 3 != 2) {
            PowerGridAiStructureAttack a{static_cast<std::uint8_t>(p % 4), v.flag(), v.flag(),
                                         v.flag(), std::nullopt};
            // The last budget value is widened to 64 bits before the minus sign. Negating the
            // 32-bit value itself would wrap to a large positive number.
            if (p % 3 == 0)
                a.budget =
                    PowerGridAiAttackBudget{v.u32(), v.u32(), v.u32(),
                                            v.u8(),  v.u32(), v.u32(),
                                            v.u32(), v.u32(), -static_cast<std::int64_t>(v.u32())};
            r.structure_attack = a;
        }
        if (p % 2 == 0) r.place31 = v.u32();
        r.place32 = v.next();
        r.place33 = v.u32();
        if (p % 3 == 1) r.place34 = v.u32();
        r.place35 = v.next();
        r.place36 = v.u32();
        if (p % 5 == 2) r.projectile_evasion = v.u32();
        r.place38_40 = {v.next(), v.next(), v.next()};
        r.final_hangar_finisher = static_cast<std::uint8_t>(p == 7);
        r.controller_updates = v.next();
        r.movement_ticks = v.next();
        r.place44 = v.u8();
        r.place45 = v.next();
        for (auto& c : r.running)
            c = v.next();
        r.attack_retreat_energy_milli = v.u32();
        // Pilot 9 gets negative zero and takes no draw, so putting a drawn value here would shift
        // the values of all later pilots.
        r.place68 = p == 9 ? -0.0F : v.f32();
        pilots[p] = r;
    }
    seed = 24024 + state;
    run_length = 7200;
    // State 0 has observed 600 ticks and state 1 has 1200. The count reaches run_length at state
    // 11 and goes beyond it from state 12.
    observed_ticks = 600 * (state + 1);
    // cut picks which of the two optional targets is set, so the two teams cover both cases.
    // Either way one 16-bit value is drawn, so the choice does not shift the stream. The loop
    // needs all listed counters to be 64 bits wide, and their order in the list is the order of
    // the draws.
    auto fill_team = [&v](PowerGridAiTeamEvidence& t, bool cut) {
        for (std::uint64_t* c :
             {&t.constructions, &t.socket_damage, &t.sockets_destroyed, &t.hangar_damage,
              &t.hangars_disabled, &t.capture_starts, &t.captures_completed, &t.target_acquisitions,
              &t.raider_target_acquisitions, &t.director_plans,
              &t.director_execution_capacity_signature, &t.director_cut_progress_units})
            *c = v.next();
        t.maximum_capture_permille = static_cast<std::uint16_t>(v.u16() % 1001);
        if (cut) t.director_cut_target = v.u16();
        if (!cut) t.director_cut_stalled_target = v.u16();
        // Keeps the low six bits, the same range as the mission bits given to the pilots.
        t.objective_mask = static_cast<std::uint8_t>(v.u8() & 0x3FU);
        t.director_assignments = v.u8();
        t.director_cut_accepted_damage = cut ? 1 : 0;
    };
    fill_team(checkpoint.team_a, true);
    fill_team(checkpoint.team_b, false);
    checkpoint.updated_bots = 24;
    // One below updated_bots for state 0, and one less for each further state.
    checkpoint.moved_bots = static_cast<std::uint8_t>(23 - state);
    checkpoint.min_updates = v.next();
    checkpoint.min_movement_ticks = v.next();
    checkpoint.director_capacity_violations = v.u8();
    checkpoint.plasma_launches = v.next();
    checkpoint.projectile_hits = v.next();
    checkpoint.deaths = v.next();
    checkpoint.respawns = v.next();
    checkpoint.peak_projectiles = v.u16();
    checkpoint.peak_weapon_fx = v.u16();
    checkpoint.safety_recoveries = 0;
    checkpoint.safety_player_mask = v.u32();
    for (auto& c : checkpoint.counters)
        c = v.next();
    checkpoint.minimum_attack_retreat_energy_milli = v.u32();
    checkpoint.pool_capacity = 196;
    checkpoint.pool_active_high_water = v.u16();
    checkpoint.pool_exhaustions = v.next();
    deployable_evidence = {
        v.next(), v.u16(), 36,     v.u8(), v.u8(),
        v.u8(),   v.u8(),  v.u8(), v.u8(), static_cast<std::uint8_t>(v.u8() & 0xFU)};
    for (std::uint32_t p = 0; p < kPowerGridAiPlayers; ++p) {
        PowerGridAiBotRow& r = rows[p];
        r.player_slot = static_cast<std::uint8_t>(p);
        r.role = static_cast<std::uint8_t>(p % 3);
        // Odd bots have no mission and get ordinal 8, outside the 0 to 5 that p % 6 can give,
        // along with target -1.
        r.mission_ordinal = static_cast<std::uint8_t>(p % 2 == 0 ? p % 6 : 8);
        r.mission_target = p % 2 == 0 ? v.i32() : -1;
        // Agrees with the pilots above: the same p % 4 decision where an attack exists, and -1
        // where the pilot has none.
        r.structure_attack_decision = static_cast<std::int8_t>(p % 3 == 2 ? -1 : p % 4);
        r.lane_reached = static_cast<std::uint8_t>(p % 3 == 0);
        r.valid_fire_opportunity_ticks = v.next();
        r.primary_fire_request_ticks = v.next();
        r.fleet_energy = v.u32();
        r.fleet_position = {v.f32(), v.f32(), v.f32()};
    }
}

// Builds one line of JSON. Named sections hold plain arrays, and inside those a value is known
// only by its position, so the oracle must use the same order. It reads the fields directly, not
// through the overrides.
inline std::string HandBuiltHashSource::dump() const {
    using namespace hand_built_detail;
    std::string out = "{";
    // Joins the items with commas and gives [] for an empty container. The callback sees the item
    // but not its index.
    auto list = [](const auto& items, auto each) {
        std::string text = "[";
        bool first = true;
        for (const auto& item : items) {
            if (!first) text += ",";
            first = false;
            text += each(item);
        }
        return text + "]";
    };
    auto num = [](const auto& x) { return fmt::format("{}", x); };
    // Floats go through this helper; a bare {} would print decimal text instead of bits.
    auto f = [](float x) { return fmt::format("{}", bits(x)); };
    out += fmt::format("\"seed\":{},\"runLength\":{},\"observedTicks\":{},", seed, run_length,
                       observed_ticks);
    std::string sha;
    for (const std::uint8_t b : arena_sha)
        sha += fmt::format("{:02x}", b);
    // The arena id goes in without escaping, as do the actor ids below, so neither may hold a
    // quote or a backslash.
    out += fmt::format("\"arenaSha\":\"{}\",\"arenaId\":\"{}\",", sha, arena);
    out +=
        fmt::format("\"header\":[{},{},{},{},{},{},{}],", header.tick, header.last_command_sequence,
                    header.ended ? 1 : 0, team(header.winner), team(header.territory_owner),
                    header.team_a_score_milli, header.team_b_score_milli);
    out += "\"sockets\":" +
           list(sockets,
                [](const PowerGridAiSocketRecord& s) {
                    return fmt::format("[{},{},{},{},{},{},{},{},{},{}]", team(s.owner),
                                       s.structure, s.construction_permille, s.health,
                                       s.powered ? 1 : 0, s.relay_shield_eligible ? 1 : 0,
                                       s.relay_shield_health, s.relay_shield_reboot_ticks,
                                       s.relay_shield_recharge_delay_ticks,
                                       opt(s.relay_shield_support_socket));
                }) +
           ",";
    out += "\"edges\":" + list(edges, num) + ",";
    out += "\"hangars\":" +
           list(hangars,
                [](const PowerGridAiHangarRecord& h) {
                    return fmt::format("[{},{},{},{}]", team(h.owner), h.health,
                                       team(h.capture_team), h.capture_ticks);
                }) +
           ",";
    out += fmt::format("\"requiredCaptureTicks\":{},\"fieldTicks\":{},", required_capture,
                       field_ticks);
    // The order of places differs from the order in which build() fills the record: second_pair
    // comes before first_pair, and third_pair is split over places 22 and 27. Place 15 is a
    // literal null that keeps the later places at their number.
    out += "\"deployables\":" +
           list(deployables,
                [](const std::optional<PowerGridAiDeployableRecord>& slot) {
                    if (!slot) return std::string("null");
                    const auto& d = *slot;
                    // The target fills a single place as a nested array whose first entry is the
                    // kind. Kind 1 adds the index, and any kind other than 0 and 1 is written as 2
                    // with the identifier.
                    const std::string target = d.target.kind == 0 ? "[0]"
                                               : d.target.kind == 1
                                                   ? fmt::format("[1,{}]", d.target.index)
                                                   : fmt::format("[2,{}]", d.target.identifier);
                    // Places 1 to 27; 15 is derived.
                    return fmt::format(
                        "[{},{},{},{},{},{},{},{},{},{},{},{},{},{},null,{},{},{},{},{},{},{},{},{}"
                        ",{},{},"
                        "{}]",
                        d.id, d.operator_player, team(d.team), d.configuration, d.pose[0],
                        d.pose[1], d.pose[2], d.pose[3], d.placement[0], d.placement[1], d.phase,
                        opt(d.small_value), d.fabrication_progress_ticks,
                        d.fabrication_required_ticks, d.health, d.maximum_health, d.flag ? 1 : 0,
                        d.second_pair[0], d.second_pair[1], d.third_value, d.third_pair[0], target,
                        d.first_pair[0], d.first_pair[1], d.fire_sequence, d.third_pair[1]);
                }) +
           ",";
    // The rows are formatted beforehand because each one needs actor_ids[i] as well, and list()
    // passes no index. The callback below then returns the finished text as it is.
    std::vector<std::string> fleet_rows;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        const auto& s = fleet[i];
        fleet_rows.push_back(fmt::format(
            "[\"{}\",{},{},{},{},{},{},{},{},{},{},{},{},{}]", actor_ids[i], s.actor_handle,
            team(s.team), s.world_x, s.world_z, s.energy_milli, s.reserved_energy_milli,
            s.alive ? 1 : 0, s.respawn_ticks_remaining, s.ordnance_cell_charge_milli[0],
            s.ordnance_cell_charge_milli[1], s.ordnance_cell_charge_milli[2],
            s.guided_launch_cadence_ticks_remaining, s.decoy_flare_recovery_ticks_remaining));
    }
    out += "\"fleet\":" + list(fleet_rows, [](const std::string& s) { return s; }) + ",";
    out += "\"events\":" +
           list(events,
                [](const PowerGridAiEventRecord& e) {
                    return fmt::format("[{},{},{},{},{},{}]", e.tick, e.sequence, e.kind,
                                       team(e.team), opt(e.actor), e.absorbed_damage);
                }) +
           ",";
    out += "\"ships\":" +
           list(ships,
                [&f](const std::optional<PowerGridAiShipRecord>& slot) {
                    // Assumes the ship is present, as build() leaves it.
                    const auto& s = *slot;
                    std::string text = fmt::format("[{},{},{}", s.active ? 1 : 0, s.slot_words[0],
                                                   s.slot_words[1]);
                    for (const float x : s.position)
                        text += "," + f(x);
                    for (const float x : s.orientation)
                        text += "," + f(x);
                    for (const float x : s.linear_velocity)
                        text += "," + f(x);
                    text += fmt::format(",{},{},{},{},{},{}", f(s.shield), f(s.armour), s.value16,
                                        s.second_flag ? 1 : 0, f(s.scalars[0]), f(s.scalars[1]));
                    for (const std::uint8_t t : s.timer_ticks)
                        text += fmt::format(",{}", t);
                    return text + "]";
                }) +
           ",";
    const auto& w = weapons;
    out +=
        fmt::format("\"weapons\":[{},{},{},{},{},{},{},{}],", w.plasma_launches, w.plasma_impacts,
                    w.guided_launches, w.guided_detonations, w.decoy_flare_launches,
                    w.live_projectiles, w.pool_exhaustions, w.combat_eliminations);
    out += fmt::format("\"signatures\":[{},{}],", signatures[0], signatures[1]);
    // Evidence is written with names, unlike the arrays by position. Doubled braces in the format
    // text are how fmt prints a single one.
    auto team_evidence = [](const PowerGridAiTeamEvidence& t) {
        return fmt::format(
            "{{\"constructions\":{},\"socketDamage\":{},\"socketsDestroyed\":{},"
            "\"hangarDamage\":{},\"hangarsDisabled\":{},\"captureStarts\":{},"
            "\"capturesCompleted\":{},\"targetAcquisitions\":{},\"raiderTargetAcquisitions\":{},"
            "\"directorPlans\":{},\"directorSignature\":{},\"directorCutProgressUnits\":{},"
            "\"maximumCapturePermille\":{},\"directorCutTarget\":{},"
            "\"directorCutStalledTarget\":{},\"objectiveMask\":{},\"directorAssignments\":{},"
            "\"directorCutAcceptedDamage\":{}}}",
            t.constructions, t.socket_damage, t.sockets_destroyed, t.hangar_damage,
            t.hangars_disabled, t.capture_starts, t.captures_completed, t.target_acquisitions,
            t.raider_target_acquisitions, t.director_plans, t.director_execution_capacity_signature,
            t.director_cut_progress_units, t.maximum_capture_permille, opt(t.director_cut_target),
            opt(t.director_cut_stalled_target), t.objective_mask, t.director_assignments,
            t.director_cut_accepted_damage);
    };
    const auto& c = checkpoint;
    out += fmt::format(
        "\"checkpoint\":{{\"teamA\":{},\"teamB\":{},\"updatedBots\":{},\"movedBots\":{},"
        "\"minUpdates\":{},\"minMovementTicks\":{},\"directorCapacityViolations\":{},"
        "\"plasmaLaunches\":{},\"projectileHits\":{},\"deaths\":{},\"respawns\":{},"
        "\"peakProjectiles\":{},\"peakWeaponFx\":{},\"safetyRecoveries\":{},"
        "\"safetyPlayerMask\":{},\"counters\":{},\"minimumAttackRetreatEnergyMilli\":{},"
        "\"poolCapacity\":{},\"poolActiveHighWater\":{},\"poolExhaustions\":{}}},",
        team_evidence(c.team_a), team_evidence(c.team_b), c.updated_bots, c.moved_bots,
        c.min_updates, c.min_movement_ticks, c.director_capacity_violations, c.plasma_launches,
        c.projectile_hits, c.deaths, c.respawns, c.peak_projectiles, c.peak_weapon_fx,
        c.safety_recoveries, c.safety_player_mask, list(c.counters, num),
        c.minimum_attack_retreat_energy_milli, c.pool_capacity, c.pool_active_high_water,
        c.pool_exhaustions);
    const auto& d = deployable_evidence;
    out += fmt::format(
        "\"deployableEvidence\":{{\"fireSequenceHighWater\":{},\"targetCandidateHighWater\":{},"
        "\"capacity\":{},\"activeHighWater\":{},\"teamAHighWater\":{},\"teamBHighWater\":{},"
        "\"serviceHighWater\":{},\"operationalHighWater\":{},\"targetedHighWater\":{},"
        "\"configurationMask\":{}}},",
        d.fire_sequence_high_water, d.target_candidate_high_water, d.capacity, d.active_high_water,
        d.team_a_high_water, d.team_b_high_water, d.service_high_water, d.operational_high_water,
        d.targeted_high_water, d.configuration_mask);
    // The position stands in places 7 to 9, before the tick counters, though build() fills it
    // last.
    out += "\"botRows\":" +
           list(rows,
                [&f](const PowerGridAiBotRow& r) {
                    return fmt::format("[{},{},{},{},{},{},{},{},{},{},{},{}]", r.player_slot,
                                       r.role, r.mission_ordinal, r.mission_target,
                                       r.structure_attack_decision, r.lane_reached,
                                       f(r.fleet_position[0]), f(r.fleet_position[1]),
                                       f(r.fleet_position[2]), r.valid_fire_opportunity_ticks,
                                       r.primary_fire_request_ticks, r.fleet_energy);
                }) +
           ",";
    // The last section, so no comma follows it. A section added after it has to bring its own
    // separator.
    out += "\"pilots\":" + list(pilots, [&f](const std::optional<PowerGridAiPilotRecord>& slot) {
               const auto& p = *slot;
               // Each entry is one place, so an absent optional must still push null or all later
               // places would move. The nested mission and attack arrays count as one place each.
               std::vector<std::string> places;  // places 1 to 68
               auto add = [&places](const auto& x) { places.push_back(fmt::format("{}", x)); };
               add(p.player_slot);
               add(p.role);
               places.push_back(p.mission
                                    ? fmt::format("[{},{},{},{},{}]", p.mission->value16,
                                                  p.mission->objective_bit, p.mission->value64[0],
                                                  p.mission->value64[1], p.mission->value8)
                                    : "null");
               places.push_back(opt(p.combat_target));
               add(p.engagement_mode);
               add(p.place6_7[0]);
               add(p.place6_7[1]);
               add(p.mission_phase);
               add(p.place9);
               places.push_back(opt(p.place10));
               add(p.place11);
               for (const auto x : p.place12_14)
                   add(x);
               add(p.place15);
               for (const auto x : p.place16_17)
                   add(x);
               add(p.place18);
               add(p.place19);
               add(p.place20);
               // Seven values for places 21 to 27. The braced list needs them all to have the same
               // type.
               for (const auto x :
                    {p.stationary_ticks, p.unexplained_ticks, p.maximum_unexplained_ticks,
                     p.unexplained_events, p.place25, p.route_invalidations, p.mission_replans})
                   add(x);
               add(p.stuck_episode);
               places.push_back(opt(p.energy_recovery));
               // Place 30 holds the whole attack, with the budget as its fifth entry or null in
               // its stead.
               if (const auto& a = p.structure_attack) {
                   std::string budget = "null";
                   if (const auto& b = a->budget)
                       budget = fmt::format(
                           "[{},{},{},{},{},{},{},{},{}]", b->standoff_distance_world,
                           b->target_distance_world, b->fallback_distance_world,
                           b->hostile_envelope_count, b->planned_drain_per_tick_milli,
                           b->required_commit_energy_milli, b->required_sortie_energy_milli,
                           b->retreat_energy_milli, b->projected_energy_after_return_milli);
                   places.push_back(
                       fmt::format("[{},{},{},{},{}]", a->decision, a->lane_reached ? 1 : 0,
                                   a->friendly_blocked ? 1 : 0, a->capture_runner ? 1 : 0, budget));
               } else {
                   places.push_back("null");
               }
               places.push_back(opt(p.place31));
               add(p.place32);
               add(p.place33);
               places.push_back(opt(p.place34));
               add(p.place35);
               add(p.place36);
               places.push_back(opt(p.projectile_evasion));
               for (const auto x : p.place38_40)
                   add(x);
               add(p.final_hangar_finisher);
               add(p.controller_updates);
               add(p.movement_ticks);
               add(p.place44);
               add(p.place45);
               // Starts at place 46. With one value left after it before place68, the array has to
               // hold 21 entries for the last place to be number 68.
               for (const auto x : p.running)
                   add(x);
               add(p.attack_retreat_energy_milli);
               // Written as bits, so that pilot 9's negative zero reaches the oracle as 2147483648
               // and not as 0.
               places.push_back(f(p.place68));
               return "[" + fmt::format("{}", fmt::join(places, ",")) + "]";
           });
    return out + "}";
}

}  // namespace drav_runtime_test

/*
 * Reduces the state of a power-grid match to two SHA-256 digests, so that two runs can be compared
 * by value. The base digest takes the run's parameters and the world state read through the hash
 * source; the second digest starts from the base one and adds the checkpoint counters, the
 * deployable evidence and each player's bot row and pilot record. Feed turns values into
 * little-endian bytes for the hasher, and the feed_ functions each write one kind of record
 * through it. The order and width of those calls are the format: moving, widening or dropping one
 * changes the digests. A socket, edge, ship or pilot the source can't supply ends the work with an
 * error instead of a digest.
 */
#include "drav_runtime/checkpoint_hash.h"
#include "drav_core/bits.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace drav_runtime {

// Only the two kinds that concern a player use the index. The incomplete graph leaves the switch
// for the shared text at the end, which also keeps a return on every path.
std::string PowerGridAiHashError::message() const {
    switch (kind) {
        case Kind::PilotMissing:
            return fmt::format("power-grid AI pilot {} is missing", index);
        case Kind::PhysicalShipMissing:
            return fmt::format("power-grid AI physical ship {} is missing", index);
        case Kind::IncompleteAuthorityGraph:
            break;
    }
    return "power-grid AI acceptance requires a complete authority graph";
}

namespace checkpoint_hash {

namespace {

using drav_core::sha256::Digest;
using drav_core::sha256::Hasher;

// One sixtieth of a second as a float. The assertion pins its exact bits, because products of this
// value are hashed bit by bit in feed_ship and a neighbouring float would change the digest.
constexpr float kTimerTickSeconds = 0.016666668F;
static_assert(drav_core::bit_cast<std::uint32_t>(kTimerTickSeconds) == 0x3C888889U);
// Exclusive bound on socket and edge indexes: a source that reports 65537 sockets fails at index
// 65536 without being asked for it.
constexpr std::uint32_t kIndexLimit = 65536;

// Little-endian values straight into the hasher.
class Feed {
  public:
    // Holds a reference only, so the hasher must outlive the feed, and nothing may be fed once the
    // hasher is finished.
    explicit Feed(Hasher& hasher) : hasher_(hasher) {}

    // Adds neither length nor separator. Data of varying size therefore needs a length or a
    // presence flag written before it, or different records could yield the same byte stream.
    void bytes(const void* data, std::size_t size) {
        hasher_.update({static_cast<const std::uint8_t*>(data), size});
    }
    // Takes bytes off by shifting instead of copying memory, so the result doesn't depend on the
    // host's byte order: the 16-bit value 0x1234 is fed as 34 12. Signed values go through their
    // unsigned counterpart first, so a 32-bit -1 becomes four FF bytes.
    template <typename T>
    void integer(T value) {
        std::uint8_t out[sizeof(T)];
        auto bits = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            out[i] = static_cast<std::uint8_t>(bits & 0xFFU);
            // Shifting a type narrower than int yields an int, so the result is cast back to the
            // working type.
            bits = static_cast<decltype(bits)>(bits >> 8U);
        }
        bytes(out, sizeof out);
    }
    void u8(std::uint8_t v) { integer(v); }
    void u16(std::uint16_t v) { integer(v); }
    void u32(std::uint32_t v) { integer(v); }
    void u64(std::uint64_t v) { integer(v); }
    void i32(std::int32_t v) { integer(v); }
    void i64(std::int64_t v) { integer(v); }
    // Hashes the bit pattern, not the numeric value: 0.0 and -0.0 compare equal but give different
    // digests.
    void f32(float v) { u32(drav_core::bit_cast<std::uint32_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void team(PowerGridAiTeamCode v) { u8(static_cast<std::uint8_t>(v)); }
    // An absent value takes the type's largest number and so keeps the field's width fixed; a
    // present 65535 writes the same bytes as no value. The 32-bit and handle variants below follow
    // the same rule.
    void optional_u16(const std::optional<std::uint16_t>& v) { u16(v.value_or(0xFFFFU)); }
    void optional_u32(const std::optional<std::uint32_t>& v) { u32(v.value_or(0xFFFFFFFFU)); }
    void optional_handle(const std::optional<std::uint8_t>& v) { u8(v.value_or(0xFFU)); }
    // Shifts present values up by one to free zero for "absent": none gives 0, a present 0 gives
    // 1. The shift wraps at 255, so values must stay at 254 or below to remain distinct from none.
    void optional_enum(const std::optional<std::uint8_t>& v) {
        u8(v ? static_cast<std::uint8_t>(*v + 1) : 0);
    }
    // The length goes first so that neighbouring strings can't run together: "ab" then "c" hashes
    // differently from "a" then "bc".
    void text(std::string_view v) {
        u32(static_cast<std::uint32_t>(
            std::min<std::size_t>(v.size(), std::numeric_limits<std::uint32_t>::max())));
        bytes(v.data(), v.size());
    }
    void digest(const Digest& v) { bytes(v.data(), v.size()); }
    // Taking the array by reference keeps its size N, which counts the terminator; a plain pointer
    // would lose it.
    template <std::size_t N>
    void label(const char (&v)[N]) {
        bytes(v, N);  // with its terminating zero byte
    }

  private:
    Hasher& hasher_;
};

void feed_socket(Feed& f, const PowerGridAiSocketRecord& s) {
    f.team(s.owner);
    f.u8(s.structure);
    f.u16(s.construction_permille);
    f.u32(s.health);
    f.boolean(s.powered);
    f.boolean(s.relay_shield_eligible);
    f.u32(s.relay_shield_health);
    f.u32(s.relay_shield_reboot_ticks);
    f.u32(s.relay_shield_recharge_delay_ticks);
    f.optional_u16(s.relay_shield_support_socket);
}

// The capture progress is hashed twice, as raw ticks and as a share of the required ticks in
// thousandths, so a change of the required time alone can also alter the digest.
void feed_hangar(Feed& f, std::uint8_t index, const PowerGridAiHangarRecord& h,
                 std::uint32_t required) {
    f.u8(index);
    f.team(h.owner);
    f.u32(h.health);
    f.team(h.capture_team);
    f.u32(h.capture_ticks);
    // 150 of 600 ticks gives 250. The product is formed in 64 bits because 32 would overflow from
    // 4294968 ticks on; a requirement of zero divides by one, and the cap at 1000 keeps the result
    // within 16 bits.
    const std::uint64_t permille =
        std::uint64_t{h.capture_ticks} * 1000U / std::max<std::uint64_t>(required, 1);
    f.u16(static_cast<std::uint16_t>(std::min<std::uint64_t>(permille, 1000)));
}

void feed_deployable(Feed& f, const PowerGridAiDeployableRecord& d) {
    f.u64(d.id);
    f.u8(d.operator_player);
    f.team(d.team);
    f.u8(d.configuration);
    for (const std::uint32_t v : d.pose)
        f.u32(v);
    for (const std::uint16_t v : d.placement)
        f.u16(v);
    f.u8(d.phase);
    f.optional_enum(d.small_value);
    f.u32(d.fabrication_progress_ticks);
    f.u32(d.fabrication_required_ticks);
    // Same rule as for the hangar's capture: 45 of 90 ticks gives 500, and progress past the
    // requirement stays at 1000.
    const std::uint64_t permille = std::uint64_t{d.fabrication_progress_ticks} * 1000U /
                                   std::max<std::uint32_t>(d.fabrication_required_ticks, 1);
    f.u16(static_cast<std::uint16_t>(std::min<std::uint64_t>(permille, 1000)));
    f.u32(d.health);
    f.u32(d.maximum_health);
    f.boolean(d.flag);
    for (const std::uint32_t v : d.second_pair)
        f.u32(v);
    f.u32(d.third_value);
    // The two halves of this pair are hashed apart, the first here and the second as the record's
    // last value. Joining them in one loop would change the digest.
    f.u32(d.third_pair[0]);
    f.u8(d.target.kind);
    // The kind byte comes first and tells how many bytes follow: one for kind 1, eight for kind 2,
    // none otherwise. The unused field of a target thus never affects the digest.
    if (d.target.kind == 1) f.u8(d.target.index);
    if (d.target.kind == 2) f.u64(d.target.identifier);
    for (const std::uint32_t v : d.first_pair)
        f.u32(v);
    f.u64(d.fire_sequence);
    f.u32(d.third_pair[1]);
}

void feed_fleet_ship(Feed& f, const PowerGridAiFleetShipRecord& s) {
    f.text(s.actor_id);
    f.u8(s.actor_handle);
    f.team(s.team);
    f.i32(s.world_x);
    f.i32(s.world_z);
    f.u32(s.energy_milli);
    f.u32(s.reserved_energy_milli);
    f.boolean(s.alive);
    f.u32(s.respawn_ticks_remaining);
    for (const std::uint32_t v : s.ordnance_cell_charge_milli)
        f.u32(v);
    f.u32(s.guided_launch_cadence_ticks_remaining);
    f.u32(s.decoy_flare_recovery_ticks_remaining);
}

void feed_event(Feed& f, const PowerGridAiEventRecord& e) {
    f.u64(e.tick);
    f.u64(e.sequence);
    f.u8(e.kind);
    f.team(e.team);
    f.optional_handle(e.actor);
    f.u32(e.absorbed_damage);
}

void feed_ship(Feed& f, std::uint8_t player, const PowerGridAiShipRecord& s) {
    f.u8(player);
    f.boolean(s.active);
    for (const std::uint32_t v : s.slot_words)
        f.u32(v);
    for (const float v : s.position)
        f.f32(v);
    for (const float v : s.orientation)
        f.f32(v);
    for (const float v : s.linear_velocity)
        f.f32(v);
    f.f32(s.shield);
    f.f32(s.armour);
    f.u16(s.value16);
    f.boolean(s.second_flag);
    for (const float v : s.scalars)
        f.f32(v);
    // Timers are kept as whole ticks but hashed as float seconds, so 30 ticks enter as the bits of
    // about 0.5. A single multiplication from the tick count avoids the rounding that repeated
    // subtraction would gather.
    for (const std::uint8_t ticks : s.timer_ticks)
        f.f32(static_cast<float>(ticks) * kTimerTickSeconds);
}

void feed_team_evidence(Feed& f, const PowerGridAiTeamEvidence& t) {
    f.u8(t.objective_mask);
    // A braced list in a range loop needs one element type, so the 16-bit value after it is
    // written between two lists. The order inside the lists is part of the format.
    for (const std::uint64_t v : {t.constructions, t.socket_damage, t.sockets_destroyed,
                                  t.hangar_damage, t.hangars_disabled, t.capture_starts})
        f.u64(v);
    f.u16(t.maximum_capture_permille);
    for (const std::uint64_t v : {t.captures_completed, t.target_acquisitions,
                                  t.raider_target_acquisitions, t.director_plans})
        f.u64(v);
    f.u8(t.director_assignments);
    f.u64(t.director_execution_capacity_signature);
    f.optional_u16(t.director_cut_target);
    f.u64(t.director_cut_progress_units);
    // Only whether damage was accepted is hashed, not how much: 5 and 500 give the same byte.
    f.boolean(t.director_cut_accepted_damage != 0);
    f.optional_u16(t.director_cut_stalled_target);
}

void feed_bot_row(Feed& f, const PowerGridAiBotRow& r) {
    f.u8(r.player_slot);
    f.u8(r.role);
    f.u8(r.mission_ordinal);
    f.i32(r.mission_target);
    // The width follows the field's declared type, unlike the calls around it, so changing that
    // type changes the digest without any edit here.
    f.integer(r.structure_attack_decision);
    f.u8(r.lane_reached);
    for (const float v : r.fleet_position)
        f.f32(v);
    f.u64(r.valid_fire_opportunity_ticks);
    f.u64(r.primary_fire_request_ticks);
    f.u32(r.fleet_energy);
}

// Optional groups start with a presence byte and their fields follow only when it is 1. The flag
// must stay ahead of its group, as it alone separates a missing group from the fields that come
// next.
void feed_pilot(Feed& f, const PowerGridAiPilotRecord& p) {
    f.u8(p.player_slot);
    f.u8(p.role);
    f.boolean(p.mission.has_value());
    if (p.mission) {
        f.u16(p.mission->value16);
        f.u8(p.mission->objective_bit);
        for (const std::uint64_t v : p.mission->value64)
            f.u64(v);
        f.u8(p.mission->value8);
    }
    f.optional_handle(p.combat_target);
    f.u8(p.engagement_mode);
    for (const std::uint64_t v : p.place6_7)
        f.u64(v);
    f.u8(p.mission_phase);
    f.u64(p.place9);
    // Absent is written as the largest 64-bit number, with no presence byte.
    f.u64(p.place10.value_or(std::numeric_limits<std::uint64_t>::max()));
    f.u32(p.place11);
    for (const std::uint8_t v : p.place12_14)
        f.u8(v);
    f.u16(p.place15);
    for (const std::uint64_t v : p.place16_17)
        f.u64(v);
    f.u8(p.place18);
    f.u32(p.place19);
    f.u64(p.place20);
    for (const std::uint64_t v :
         {p.stationary_ticks, p.unexplained_ticks, p.maximum_unexplained_ticks,
          p.unexplained_events, p.place25, p.route_invalidations, p.mission_replans})
        f.u64(v);
    f.u8(p.stuck_episode);
    f.boolean(p.energy_recovery.has_value());
    if (p.energy_recovery) f.u32(*p.energy_recovery);
    f.boolean(p.structure_attack.has_value());
    if (const auto& attack = p.structure_attack) {
        f.u8(attack->decision);
        f.boolean(attack->lane_reached);
        f.boolean(attack->friendly_blocked);
        f.boolean(attack->capture_runner);
        // The budget has its own flag inside the attack's group, so an attack without a budget
        // differs from no attack at all.
        f.boolean(attack->budget.has_value());
        if (const auto& b = attack->budget) {
            f.u32(b->standoff_distance_world);
            f.u32(b->target_distance_world);
            f.u32(b->fallback_distance_world);
            f.u8(b->hostile_envelope_count);
            f.u32(b->planned_drain_per_tick_milli);
            f.u32(b->required_commit_energy_milli);
            f.u32(b->required_sortie_energy_milli);
            f.u32(b->retreat_energy_milli);
            f.i64(b->projected_energy_after_return_milli);
        }
    }
    f.optional_u32(p.place31);
    f.u64(p.place32);
    f.u32(p.place33);
    f.optional_u32(p.place34);
    f.u64(p.place35);
    f.u32(p.place36);
    f.optional_u32(p.projectile_evasion);
    for (const std::uint64_t v : p.place38_40)
        f.u64(v);
    f.u8(p.final_hangar_finisher);
    f.u64(p.controller_updates);
    f.u64(p.movement_ticks);
    f.u8(p.place44);
    f.u64(p.place45);
    for (const std::uint64_t v : p.running)
        f.u64(v);
    f.u32(p.attack_retreat_energy_milli);
    f.f32(p.place68);
}

// Feeds the world in a fixed order and stops at the first gap; the partly filled hasher is then
// simply dropped.
std::expected<Digest, PowerGridAiHashError> base_digest(const PowerGridAiHashSource& source,
                                                        std::uint64_t seed,
                                                        std::uint32_t run_length,
                                                        std::uint32_t observed_ticks) {
    constexpr PowerGridAiHashError kIncomplete{PowerGridAiHashError::Kind::IncompleteAuthorityGraph,
                                               0};
    Hasher hasher;
    Feed f(hasher);
    // The two digests start with different labels, so their streams differ from the outset. The
    // version is among the hashed bytes: changing it changes the digest even for an identical
    // state.
    f.label("power-grid-ai-base-authority-v17");
    f.u64(seed);
    f.u64(run_length);
    f.u64(observed_ticks);
    f.digest(source.arena_gameplay_sha256());
    f.text(source.arena_id());
    const PowerGridAiMatchHeader header = source.match_header();
    f.u64(header.tick);
    f.u64(header.last_command_sequence);
    f.u8(header.ended ? 1 : 0);
    f.team(header.winner);
    f.team(header.territory_owner);
    f.i64(header.team_a_score_milli);
    f.i64(header.team_b_score_milli);
    for (std::uint32_t i = 0, n = source.socket_count(); i < n; ++i) {
        const auto socket = i < kIndexLimit ? source.socket(i) : std::nullopt;
        if (!socket) return std::unexpected(kIncomplete);
        feed_socket(f, *socket);
    }
    for (std::uint32_t i = 0, n = source.edge_count(); i < n; ++i) {
        const auto active = i < kIndexLimit ? source.edge_active(i) : std::nullopt;
        if (!active) return std::unexpected(kIncomplete);
        f.boolean(*active);
    }
    const std::uint32_t required = source.required_capture_ticks();
    for (std::uint8_t h = 0; h < 2; ++h)
        feed_hangar(f, h, source.hangar(h), required);
    f.u64(source.deployable_field_ticks());
    // An empty slot adds no bytes and the slot number isn't written, so the digest reflects the
    // deployables and their order, not which slots they occupy.
    for (std::uint8_t slot = 0; slot < kPowerGridAiDeployableSlots; ++slot)
        if (const auto deployable = source.deployable(slot)) feed_deployable(f, *deployable);
    for (std::uint32_t i = 0, n = source.fleet_size(); i < n; ++i)
        feed_fleet_ship(f, source.fleet_ship(i));
    for (std::uint32_t i = 0, n = source.event_count(); i < n; ++i)
        feed_event(f, source.event(i));
    // A record is required for each player, also for one whose ship isn't active; the active flag
    // inside the record tells those apart.
    for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
        const auto ship = source.physical_ship(p);
        if (!ship)
            return std::unexpected(
                PowerGridAiHashError{PowerGridAiHashError::Kind::PhysicalShipMissing, p});
        feed_ship(f, p, *ship);
    }
    const PowerGridAiWeaponCounts w = source.weapon_counts();
    for (const std::uint64_t v :
         {w.plasma_launches, w.plasma_impacts, w.guided_launches, w.guided_detonations,
          w.decoy_flare_launches, w.live_projectiles, w.combat_eliminations})
        f.u64(v);
    // Finishing takes the hasher as an rvalue and uses it up, so this has to follow the last feed.
    return std::move(hasher).finish();
}

}  // namespace

// Expects the bot rows indexed by player slot, since row p is hashed next to pilot p. On success
// it returns both digests, so a caller can tell a difference in the world from one in the added
// evidence.
std::expected<PowerGridAiDigests, PowerGridAiHashError> hash(
    const PowerGridAiHashSource& source, std::uint64_t seed, std::uint32_t run_length,
    std::uint32_t observed_ticks, const PowerGridAiCheckpoint& c,
    const PowerGridAiDeployableEvidence& d,
    const std::array<PowerGridAiBotRow, kPowerGridAiPlayers>& bot_rows) {
    const auto base = base_digest(source, seed, run_length, observed_ticks);
    if (!base) return std::unexpected(base.error());
    Hasher hasher;
    Feed f(hasher);
    f.label("power-grid-ai-authoritative-v17");
    // Chaining the base digest in makes each difference in the world state carry over into the
    // second digest.
    f.digest(*base);
    f.u8(c.updated_bots);
    f.u8(c.moved_bots);
    f.u64(c.min_updates);
    f.u64(c.min_movement_ticks);
    feed_team_evidence(f, c.team_a);
    feed_team_evidence(f, c.team_b);
    f.u8(c.director_capacity_violations);
    for (const std::uint64_t v : {c.plasma_launches, c.projectile_hits, c.deaths, c.respawns})
        f.u64(v);
    f.u16(c.peak_projectiles);
    f.u16(c.peak_weapon_fx);
    f.u64(c.safety_recoveries);
    f.u32(c.safety_player_mask);
    for (const std::uint64_t v : c.counters)
        f.u64(v);
    f.u32(c.minimum_attack_retreat_energy_milli);
    f.u16(c.pool_capacity);
    f.u16(c.pool_active_high_water);
    f.u64(c.pool_exhaustions);
    for (const std::uint8_t v :
         {d.capacity, d.active_high_water, d.team_a_high_water, d.team_b_high_water,
          d.service_high_water, d.operational_high_water, d.targeted_high_water})
        f.u8(v);
    f.u16(d.target_candidate_high_water);
    f.u8(d.configuration_mask);
    f.u64(d.fire_sequence_high_water);
    for (const std::uint64_t v : source.director_capacity_signatures())
        f.u64(v);
    for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
        // The pilot is checked before its row is fed, and the error carries the slot that lacks
        // one.
        const auto pilot = source.pilot(p);
        if (!pilot)
            return std::unexpected(
                PowerGridAiHashError{PowerGridAiHashError::Kind::PilotMissing, p});
        feed_bot_row(f, bot_rows[p]);
        feed_pilot(f, *pilot);
    }
    return PowerGridAiDigests{*base, std::move(hasher).finish()};
}

}  // namespace checkpoint_hash

}  // namespace drav_runtime

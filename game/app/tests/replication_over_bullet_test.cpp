// The server's replication of a real match on the headless host's physics: the world frame mapped
// from a capture and decoded by the client codec reads back every runtime source the mapping
// names, and the projectile event stream carries no event of an earlier round or arena.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arena_loader.h"
#include "control_frames.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "drav_server/projectile_event_stream.h"
#include "drav_server/round_scaled.h"
#include "drav_server/runtime_snapshot_mapping.h"
#include "headless_test_host.h"
#include "physical_match.h"
#include "runtime_fixtures.h"

namespace replication_over_bullet_test {

namespace {

using drav_app_test::kTickSeconds;
using drav_headless::HeadlessTestHost;
using drav_runtime::DravRuntime;
using drav_runtime_test::ControlFrame;
namespace pg = drav_simulation::power_grid;

std::string run_tick(DravRuntime& runtime, HeadlessTestHost& headless, std::uint64_t tick,
                     const std::array<drav_runtime::PlayerControlFrame, 4>& frames) {
    for (std::uint8_t p = 0; p < 4; ++p) {
        if (!runtime.apply_player_control(drav_runtime_test::control(p, 1, tick, frames[p])))
            return "player " + std::to_string(p) + " refused at tick " + std::to_string(tick);
    }
    const auto updated = runtime.update_internal(
        kTickSeconds, headless.host(), [] { return drav_runtime::RuntimeTickGate::Full; });
    if (!updated) return drav_runtime::to_string(updated.error());
    headless.advance();
    return {};
}

pg::FleetShipSnapshot fleet_ship(const DravRuntime& runtime, std::uint8_t player) {
    const auto& slot = *runtime.player_control_world->slot(drav_gameplay::PlayerId{player});
    return *runtime.power_grid_match->fleet().ship_by_handle(slot.fleet_handle);
}

// Reserves and commits guided launches for one ship through the match, as the guided world does:
// each commit empties the cell it reserved.
struct LaunchScript {
    std::uint8_t player;
    int commits_wanted;
    int commits = 0;
    std::optional<std::uint64_t> pending;
    std::string failure;

    void step(DravRuntime& runtime) {
        auto& match = *runtime.power_grid_match;
        const auto ship = fleet_ship(runtime, player);
        if (!pending) {
            if (commits > commits_wanted) return;
            const auto reserved = match.reserve_guided_launch(ship.actor_id, ship.team,
                                                              drav_gameplay::GuidedPayload::Emp);
            if (reserved) pending = reserved->sequence;
            return;
        }
        if (commits == commits_wanted) return;  // hold the last reservation
        const auto committed = match.commit_guided_launch(ship.actor_id, ship.team, *pending);
        if (committed) {
            ++commits;
            pending.reset();
        } else if (committed.error().fleet != pg::GuidedLaunchRejection::NotReady) {
            failure = "commit refused: " +
                      std::to_string(static_cast<int>(committed.error().fleet.value_or(
                          pg::GuidedLaunchRejection::ActorMissing)));
        }
    }
};

TEST(ReplicationOverBullet, TheMappedFrameReadsBackEveryRuntimeSource) {
    HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    const auto started = runtime.start_physical_ship_world(headless.host());
    ASSERT_TRUE(started && *started);

    // Player 0 charges the cannon, player 1 fires the beam at player 2, player 2 ends with a
    // launch pending in its third cell, player 3 boosts with its launch cadence running. The
    // match runs a strategic tick every second fixed tick: a launch commits 22 fixed ticks after
    // its reservation, the next may be reserved 64 after the commit and expires 60 after that.
    LaunchScript third_cell{2, 2, 0, {}, {}};
    LaunchScript cadence{3, 1, 0, {}, {}};
    constexpr std::uint64_t kTicks = 420;
    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        std::array<drav_runtime::PlayerControlFrame, 4> frames{};
        if (tick > kTicks - 50) frames[0] = ControlFrame().primary_fire().pitch(300);
        if (tick > kTicks - 30)
            frames[1] = ControlFrame().primary_fire(drav_gameplay::PrimaryWeaponMode::ShieldBeam);
        if (tick > kTicks - 20) frames[3] = ControlFrame().boost().forward();
        ASSERT_EQ(run_tick(runtime, headless, tick + 1, frames), "");
        if (tick > kTicks - 185) third_cell.step(runtime);
        if (tick > kTicks - 40) cadence.step(runtime);
    }
    ASSERT_EQ(third_cell.failure, "");
    ASSERT_EQ(cadence.failure, "");
    // A respawn queued for player 1, as a destroyed ship waits for its slot.
    runtime.physical_ship_world->ships[1]->materialization_queued = true;
    // The beam's target as its kernel last wrote it.
    auto& beam = runtime.sustained_beam_world->slots[1];
    beam.has_target = true;
    beam.target_player_id = drav_gameplay::PlayerId{2};

    drav_runtime::RuntimeReplicationSnapshot capture;
    ASSERT_TRUE(runtime.capture_replication_snapshot(capture));
    const auto mapped = drav_server::MappedRuntimeSnapshot::try_from_runtime(capture);
    ASSERT_TRUE(mapped) << debug_string(mapped.error());
    std::vector<drav_protocol::ReplicatedShip> decoded;
    for (std::uint8_t i = 0; i < mapped->world().chunk_count(); ++i) {
        const auto encoded = drav_protocol::WorldFrameChunkPacketCodec::encode(
            {*mapped->world().chunk(1, i), drav_protocol::MessageSequence::first(), 0, 0,
             *drav_protocol::SessionToken::try_new("00112233445566778899aabbccddeeff")});
        ASSERT_TRUE(encoded);
        const auto packet = drav_protocol::WorldFrameChunkPacketCodec::decode(encoded->as_bytes());
        ASSERT_TRUE(packet);
        decoded.insert(decoded.end(), packet->frame.ships().begin(), packet->frame.ships().end());
    }
    ASSERT_EQ(decoded.size(), 4u);

    // The set-up reached the states the table names.
    const auto f0 = decoded[0].fields(), f1 = decoded[1].fields(), f2 = decoded[2].fields(),
               f3 = decoded[3].fields();
    EXPECT_TRUE(f0.primary_charge.has_value());
    EXPECT_TRUE((f1.mechanical_state >> 18) & 1u);     // the beam emits
    EXPECT_EQ((f1.mechanical_state >> 20) & 31u, 3u);  // beam target player 2
    EXPECT_TRUE((f1.mechanical_state >> 26) & 1u);     // the queued respawn
    EXPECT_EQ((f2.ordnance_state >> 40) & 3u, 3u);     // pending in cell 2
    EXPECT_GT((f3.ordnance_state >> 42) & 63u, 0u);    // cadence running
    EXPECT_TRUE((f3.mechanical_state >> 16) & 1u);     // boost

    for (std::uint8_t p = 0; p < 4; ++p) {
        SCOPED_TRACE(int{p});
        const auto& f = decoded[p].fields();
        const drav_gameplay::PlayerId id{p};
        const auto fleet = fleet_ship(runtime, p);
        const auto& rules = runtime.power_grid_match->rules();
        const auto ship = *runtime.physical_ship_world->snapshot(p);
        const auto plasma = *runtime.plasma_weapon_world->player(id);
        const auto beam_slot = *runtime.sustained_beam_world->player(id);
        const auto combat = *runtime.combat_world->player(id);
        const auto& applied = runtime.player_control_world->slot(id)->applied;

        EXPECT_EQ(f.player, id);
        EXPECT_EQ(f.present, ship.active);
        EXPECT_EQ(f.position[0], drav_server::round_scaled(ship.transform.position.x(), 100.0f));
        EXPECT_EQ(f.velocity[2],
                  drav_server::round_scaled(ship.transform.linear_velocity.z(), 100.0f));
        EXPECT_EQ(f.rotation[0],
                  drav_server::round_scaled(ship.transform.orientation.s(), 32767.0f));
        EXPECT_EQ(f.rotation[2],
                  drav_server::round_scaled(ship.transform.orientation.y(), 32767.0f));
        EXPECT_EQ(f.shield,
                  drav_server::round_scaled(std::clamp(ship.shield, 0.0f, 100.0f), 10.0f));
        EXPECT_EQ(f.armor, drav_server::round_scaled(std::clamp(ship.armor, 0.0f, 100.0f), 10.0f));
        // Available energy is the fleet's energy itself: clients take the reserve off.
        EXPECT_EQ(f.energy,
                  std::uint64_t{std::min(fleet.energy_milli, rules.initial_energy_milli)} * 1000 /
                      rules.initial_energy_milli);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(
                (f.ordnance_state >> (10 * c)) & 1023u,
                std::uint64_t{std::min(fleet.ordnance_cells[c], rules.ordnance_cell_charge_milli)} *
                    1000 / rules.ordnance_cell_charge_milli);
        }
        EXPECT_EQ((f.ordnance_state >> 30) & 1023u,
                  std::uint64_t{fleet.reserved_energy_milli} * 1000 / rules.initial_energy_milli);
        EXPECT_EQ((f.ordnance_state >> 40) & 3u,
                  fleet.pending_guided_launch ? fleet.pending_guided_launch->cell_index + 1u : 0u);
        EXPECT_EQ((f.ordnance_state >> 42) & 63u,
                  std::min<std::uint32_t>(fleet.guided_launch_cadence_ticks_remaining, 63));
        EXPECT_EQ((f.ordnance_state >> 48) & 255u, fleet.ordnance_service_mode);
        EXPECT_EQ(f.beam_load, beam_slot.heat_permille);
        EXPECT_EQ((f.mechanical_state >> 20) & 31u,
                  beam_slot.has_target ? beam_slot.target_player_id.value + 1u : 0u);
        EXPECT_EQ((f.mechanical_state >> 18) & 1u,
                  beam_slot.emission == drav_runtime::SustainedBeamEmission::Emitting ? 1u : 0u);
        EXPECT_EQ((f.mechanical_state >> 19) & 1u,
                  (beam_slot.phase & drav_simulation::kSustainedBeamStarved) != 0 ? 1u : 0u);
        EXPECT_EQ(f.primary_charge.has_value(), plasma.transition.active);
        if (plasma.transition.active) {
            EXPECT_EQ(*f.primary_charge, plasma.transition.charge_permille);
            EXPECT_EQ(f.primary_charge_flag, plasma.transition.starved);
        }
        EXPECT_EQ(f.counter_k, combat.eliminations);
        EXPECT_EQ(f.counter_d, combat.deaths);
        EXPECT_EQ(f.counter_f, combat.team_eliminations);
        EXPECT_EQ(f.counter_p, combat.penalty_points);
        const std::uint32_t flight =
            std::min<std::uint32_t>(ship.materialization_elapsed_ticks, 300) + 1;
        EXPECT_EQ((f.mechanical_state >> 8) & 255u, flight & 255u);
        EXPECT_EQ((f.mechanical_state >> 25) & 1u, flight >> 8);
        EXPECT_EQ((f.mechanical_state >> 16) & 1u, ship.flight.boost_active ? 1u : 0u);
        EXPECT_EQ((f.mechanical_state >> 26) & 1u, ship.materialization_queued ? 1u : 0u);
        EXPECT_EQ((f.mechanical_state >> 17) & 1u,
                  static_cast<std::uint32_t>(applied.weapons.primary_weapon) & 1u);
        const std::int32_t pitch = std::clamp(
            drav_server::round_scaled(plasma.cannon_pitch_radians, 1000.0f) / 2, -128, 127);
        EXPECT_EQ(static_cast<std::int8_t>(f.mechanical_state & 255u), pitch);
    }
}

// ---- No replay across rounds ----

// What the round saw of its launches: the frames' first sends, and the journal.
struct RoundEvents {
    std::vector<drav_protocol::ReplicatedProjectileEvent::Fields> launches;  // first sends
    std::uint64_t earliest_tick = ~std::uint64_t{0};                         // of any event framed
    std::vector<std::pair<std::int32_t, std::uint64_t>> journal;             // identity, tick
    std::string failure;
};

// The publisher's order on a snapshot tick: observe, then the frame of the snapshot's tick.
void publish(drav_server::OfficialProjectileEventStream& stream, const DravRuntime& runtime,
             RoundEvents& round) {
    const auto observed = stream.observe_runtime(drav_server::ProjectileJournalSource::of(runtime));
    if (!observed || observed->rejected != 0) {
        round.failure = "observation failed";
        return;
    }
    const auto frame = stream.frame_for_snapshot(runtime.clock.tick_count);
    if (!frame) {
        round.failure = "frame failed";
        return;
    }
    if (!*frame) return;
    for (const auto& event : (*frame)->events()) {
        const auto& e = event.fields();
        round.earliest_tick = std::min(round.earliest_tick, e.tick);
        const bool first = std::find(stream.first_sent().begin(), stream.first_sent().end(),
                                     e.sequence) != stream.first_sent().end();
        if (first && e.event_kind == drav_protocol::ProjectileEventKind::Launch)
            round.launches.push_back(e);
    }
}

// Players 0 and 2 tap their cannons for `ticks` ticks (a new match holds its ships for about 300
// ticks); a publication every third tick, then enough publications without ticks to send
// everything queued.
RoundEvents play_round(DravRuntime& runtime, HeadlessTestHost& headless,
                       drav_server::OfficialProjectileEventStream& stream, std::uint64_t ticks) {
    RoundEvents round;
    const std::uint64_t first = runtime.clock.tick_count + 1;
    for (std::uint64_t tick = first; tick < first + ticks; ++tick) {
        std::array<drav_runtime::PlayerControlFrame, 4> frames{};
        if (tick % 12 < 3) {
            frames[0] = ControlFrame().primary_fire();
            frames[2] = ControlFrame().primary_fire();
        }
        round.failure = run_tick(runtime, headless, tick + 1, frames);
        if (!round.failure.empty()) return round;
        if (tick % 3 == 0) publish(stream, runtime, round);
        if (!round.failure.empty()) return round;
    }
    for (int i = 0; i < 40; ++i)
        publish(stream, runtime, round);
    const auto& launches = runtime.plasma_weapon_world->launches;
    for (std::uint64_t s = 1; s < launches.next_sequence(); ++s) {
        const auto* launch = launches.find(s);
        if (launch == nullptr) {
            round.failure = "the round's launches outgrew the ring";
            return round;
        }
        round.journal.emplace_back(launch->projectile_id, launch->server_tick);
    }
    return round;
}

// The physical side torn down and started again on a new match, as a round restart does; with
// an arena, the arena is replaced in between.
std::string restart_round(DravRuntime& runtime, HeadlessTestHost& headless,
                          std::optional<arena_data::PreparedArena> arena = std::nullopt) {
    if (!runtime.retire_power_grid_match()) return "no match to retire";
    if (!runtime.take_physical_ship_world()) return "no physical world";
    headless.host().destroy_physics_world();
    if (arena) {
        const auto replaced = runtime.replace_arena(std::move(*arena));
        if (!replaced) return drav_runtime::to_string(replaced.error());
    }
    if (!runtime.start_power_grid_match(4, 0)) return "the match did not start";
    const auto started = runtime.start_physical_ship_world(headless.host());
    if (!started || !*started) return "the physical world did not start";
    return {};
}

// Exactly the round's own launches went out, from its first one.
void expect_own_launches(const RoundEvents& round, std::uint64_t round_start) {
    ASSERT_EQ(round.failure, "");
    ASSERT_GE(round.journal.size(), 3u);
    ASSERT_LE(round.journal.size(), 60u);  // all fit the queue
    std::vector<std::pair<std::int32_t, std::uint64_t>> sent;
    for (const auto& e : round.launches)
        sent.emplace_back(e.identity, e.tick);
    EXPECT_EQ(sent, round.journal);
    EXPECT_GE(round.earliest_tick, round_start);
}

TEST(ReplicationOverBullet, NoEventOfAnEarlierRoundOrArenaIsSent) {
    HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    const auto started = runtime.start_physical_ship_world(headless.host());
    ASSERT_TRUE(started && *started);
    drav_server::OfficialProjectileEventStream stream;

    const auto first = play_round(runtime, headless, stream, 380);
    expect_own_launches(first, 1);

    // A new round on the same arena: the publisher resets its stream.
    ASSERT_EQ(restart_round(runtime, headless), "");
    stream.round_reset();
    const std::uint64_t second_start = runtime.clock.tick_count;
    const std::uint64_t numbered = stream.next_event_sequence();
    const auto second = play_round(runtime, headless, stream, 380);
    expect_own_launches(second, second_start);
    ASSERT_FALSE(second.launches.empty());
    EXPECT_GE(second.launches.front().sequence, numbered);

    // A new arena: the stream rebinds by itself.
    ASSERT_EQ(
        restart_round(runtime, headless, drav_runtime_test::load_generated_arena("iron-meridian")),
        "");
    const std::uint64_t third_start = runtime.clock.tick_count;
    const auto third = play_round(runtime, headless, stream, 380);
    expect_own_launches(third, third_start);
    EXPECT_EQ(stream.binding(), runtime.arena_epoch);
}

}  // namespace

}  // namespace replication_over_bullet_test

// A scripted two-against-two on the real host physics: the pilots hunt each other across the
// middle of rift-crucible, fire the plasma cannon, hold the shield beam, launch kinetic and EMP
// rockets at the enemy and drop flares, while one turret of each kind fights for its operator;
// later one pilot strays under the enemy's guns. For 1,800 fixed ticks nothing fails, every
// journal shows its weapon at work and accounts for what was launched, and a second run writes
// the same journals, field for field.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "arena_data/collision_query.h"
#include "control_frames.h"
#include "control_scripts.h"
#include "drav_core/bits.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"
#include "headless_test_host.h"
#include "physical_match.h"
#include "runtime_fixtures.h"
#include "weapon_pools.h"

namespace combat_over_bullet_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_app_test::kTickSeconds;
using drav_gameplay::ControlAxis;
using drav_gameplay::GuidedPayload;
using drav_gameplay::PrimaryWeaponMode;
using drav_runtime::DravRuntime;

constexpr std::uint64_t kTicks = 1800;
constexpr std::uint8_t kPlayers = 4;
// Ships start near x 100 (the low side) or x 920 (the high side).
constexpr float kMiddleX = 500.0f;
constexpr std::uint64_t kStrayFrom = 900;
constexpr std::array<float, 2> kStrayPoint{330.0f, 280.0f};

// --- the journal dump ---------------------------------------------------------------------------

// One line per journal entry, fields in declaration order, floats by their bits.
class JournalDump {
  public:
    JournalDump& line(const char* journal, std::uint64_t sequence) {
        if (!text_.empty()) text_ += '\n';
        text_ += journal;
        return put(sequence);
    }
    JournalDump& put(std::uint64_t v) {
        text_ += ' ';
        text_ += std::to_string(v);
        return *this;
    }
    JournalDump& put(std::int64_t v) {
        text_ += ' ';
        text_ += std::to_string(v);
        return *this;
    }
    JournalDump& put(float v) { return put(std::uint64_t{drav_core::bit_cast<std::uint32_t>(v)}); }
    JournalDump& put(bool v) { return put(std::uint64_t{v ? 1u : 0u}); }
    JournalDump& put(drav_gameplay::PlayerId v) { return put(std::uint64_t{v.value}); }
    template <class Enum>
    requires std::is_enum_v<Enum> JournalDump& put(Enum v) {
        return put(static_cast<std::uint64_t>(v));
    }
    JournalDump& put(const drav_simulation::Float3& v) { return put(v.x).put(v.y).put(v.z); }
    JournalDump& put(const std::array<float, 3>& v) { return put(v[0]).put(v[1]).put(v[2]); }
    JournalDump& put(const drav_simulation::PlasmaChargeShot& s) {
        return put(std::uint64_t{s.charge_permille})
            .put(std::uint64_t{s.energy_cost_milli})
            .put(std::uint64_t{s.damage_milli})
            .put(std::uint64_t{s.structure_damage_multiplier});
    }
    JournalDump& put(const drav_runtime::CombatEliminationEvent& e) {
        put(e.event_sequence).put(e.server_tick).put(std::uint64_t{e.destruction_seed});
        put(e.destruction_impact.has_value());
        if (e.destruction_impact) {
            for (const auto v : e.destruction_impact->position_centimetres)
                put(std::int64_t{v});
            for (const auto v : e.destruction_impact->direction_milliper)
                put(std::int64_t{v});
            put(std::uint64_t{e.destruction_impact->speed_centimetres_per_second});
        }
        put(e.relation).put(e.weapon).put(e.attacker_player_id.has_value());
        if (e.attacker_player_id) put(*e.attacker_player_id);
        return put(std::uint64_t{e.victim_player_id});
    }
    JournalDump& put(const std::optional<drav_simulation::DecoyFlareSnapshot>& f) {
        put(f.has_value());
        if (!f) return *this;
        put(std::uint64_t{f->id.value()}).put(f->identity).put(f->elapsed_seconds);
        put(f->sample.position).put(f->sample.velocity).put(f->sample.intensity);
        return put(f->owner).put(f->team).put(f->use).put(f->can_divert);
    }

    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// What a run leaves: the dump and the tallies the test checks.
struct CombatRun {
    std::string failure;  // the first error or refusal; empty when none
    JournalDump dump;
    std::uint64_t plasma_launches = 0, cannon_turret_launches = 0, plasma_retirements = 0;
    std::uint64_t plasma_impacts = 0, plasma_ship_impacts = 0;
    std::array<std::uint64_t, 2> guided_launches{};  // by payload
    std::uint64_t guided_detonations = 0, guided_retirements = 0;
    std::uint64_t flare_launches = 0, flare_retirements = 0;
    std::uint64_t beam_pulses = 0, beam_damaging_pulses = 0;
    std::uint64_t eliminations = 0, stray_eliminations = 0;
    std::uint64_t plasma_live = 0, guided_live = 0, flares_live = 0;
    std::array<std::uint64_t, 4> turret_shots{};  // by configuration
    std::uint64_t operatorless_skips = 0;
};

// Reads every journal's new entries after a tick, as the server would; a ring holds 64 or 100
// entries, far more than one tick writes, so an entry missing under its sequence is a failure.
class JournalReader {
  public:
    bool read(const DravRuntime& runtime, std::uint8_t stray, CombatRun& run) {
        const auto& plasma = *runtime.plasma_weapon_world;
        const auto& guided = *runtime.guided_weapon_world;
        const auto& flares = *runtime.decoy_flare_world;
        const auto& beam = *runtime.sustained_beam_world;
        const auto& combat = *runtime.combat_world;
        auto& d = run.dump;
        bool complete = true;
        const auto each = [&](const auto& journal, std::uint64_t& next, auto&& write) {
            for (; next < journal.next_sequence(); ++next) {
                const auto entry = journal.lookup(next);
                if (!entry) {
                    complete = false;
                    continue;
                }
                write(*entry);
            }
        };
        each(plasma.launches, plasma_launches_, [&](const drav_runtime::PlasmaLaunchEvent& e) {
            d.line("plasma-launch", e.event_sequence).put(e.server_tick).put(e.player_id);
            d.put(std::uint64_t{e.actor.value}).put(e.team).put(e.source);
            d.put(std::uint64_t{e.projectile_id}).put(std::int64_t{e.shot_sequence}).put(e.shot);
            d.put(std::uint64_t{e.energy_before_milli}).put(std::uint64_t{e.energy_after_milli});
            d.put(e.cannon_pitch_radians).put(e.muzzle.position).put(e.muzzle.forward);
            d.put(e.muzzle.up).put(e.inherited_velocity);
            ++run.plasma_launches;
            if (e.source == drav_runtime::PlasmaProjectileSource::DeployableCannon)
                ++run.cannon_turret_launches;
        });
        each(plasma.impacts, plasma_impacts_, [&](const drav_runtime::PlasmaImpactEvent& e) {
            d.line("plasma-impact", e.event_sequence).put(std::uint64_t{e.projectile_id});
            d.put(e.owner_player_id).put(e.source).put(e.target.kind).put(e.target.player);
            d.put(std::uint64_t{e.target.socket.value}).put(e.target.team);
            d.put(std::uint64_t{e.target.deployable.value}).put(e.layer).put(e.position);
            d.put(e.shot).put(e.ship_impact.has_value());
            if (e.ship_impact) {
                const auto& s = *e.ship_impact;
                d.put(s.match_tick).put(s.shield_before).put(s.shield_after);
                d.put(s.hull_before).put(s.hull_after).put(s.elimination.has_value());
                if (s.elimination) d.put(*s.elimination);
                ++run.plasma_ship_impacts;
            }
            ++run.plasma_impacts;
        });
        each(plasma.retirements, plasma_retirements_,
             [&](const drav_runtime::PlasmaRetirementRecord& e) {
                 d.line("plasma-retirement", e.sequence).put(e.position);
                 d.put(std::uint64_t{e.projectile_id}).put(e.cause);
                 ++run.plasma_retirements;
             });
        each(guided.launches, guided_launches_, [&](const drav_runtime::GuidedLaunchEvent& e) {
            d.line("guided-launch", e.event_sequence).put(e.server_tick);
            d.put(e.transaction_sequence).put(std::uint64_t{e.reserved_energy_milli});
            d.put(e.launch_position).put(e.launch_forward).put(e.launch_up);
            d.put(e.launcher_velocity).put(std::uint64_t{e.projectile_slot}).put(e.player_id);
            d.put(e.target_player_id).put(std::uint64_t{e.cell_index}).put(e.payload);
            ++run.guided_launches[static_cast<std::size_t>(e.payload)];
        });
        each(guided.detonations, guided_detonations_,
             [&](const drav_runtime::GuidedDetonationEvent& e) {
                 d.line("guided-detonation", e.event_sequence).put(e.ship_damage);
                 d.put(std::uint64_t{e.ships_hit}).put(std::uint64_t{e.friendly_ships_hit});
                 d.put(std::uint64_t{e.enemy_ships_hit}).put(e.position).put(e.velocity);
                 d.put(std::uint64_t{e.projectile_slot}).put(e.owner_player_id).put(e.payload);
                 ++run.guided_detonations;
             });
        each(guided.retirements, guided_retirements_,
             [&](const drav_runtime::GuidedRetirementEvent& e) {
                 d.line("guided-retirement", e.event_sequence).put(e.position);
                 d.put(std::uint64_t{e.projectile_slot}).put(e.reason);
                 ++run.guided_retirements;
             });
        each(flares.launches, flare_launches_, [&](const drav_runtime::DecoyFlareLaunchEvent& e) {
            d.line("flare-launch", e.event_sequence).put(e.flare_sequence).put(e.flare);
            d.put(std::uint64_t{e.energy_cost_milli}).put(std::uint64_t{e.energy_before_milli});
            d.put(std::uint64_t{e.energy_after_milli}).put(std::uint64_t{e.flare_slot});
            d.put(e.player_id).put(std::uint64_t{e.cell_index});
            ++run.flare_launches;
        });
        each(flares.retirements, flare_retirements_,
             [&](const drav_runtime::DecoyFlareRetirementEvent& e) {
                 d.line("flare-retirement", e.event_sequence).put(e.flare_sequence).put(e.flare);
                 d.put(std::uint64_t{e.flare_slot}).put(e.reason);
                 ++run.flare_retirements;
             });
        each(beam.pulses, beam_pulses_, [&](const drav_runtime::SustainedBeamPulseEvent& e) {
            d.line("beam-pulse", e.sequence).put(e.impact.has_value());
            if (e.impact) d.put(*e.impact);
            d.put(e.elimination.has_value());
            if (e.elimination) d.put(*e.elimination);
            d.put(e.shield_damage).put(e.armor_damage).put(e.armor_overflow).put(e.outcome);
            d.put(e.length).put(std::uint64_t{e.energy_before}).put(std::uint64_t{e.energy_after});
            d.put(e.has_target).put(e.target_player_id).put(e.shooter_player_id);
            ++run.beam_pulses;
            if (e.outcome != drav_runtime::SustainedBeamPulseOutcome::NoShipDamaged)
                ++run.beam_damaging_pulses;
        });
        each(combat.eliminations, eliminations_,
             [&](const drav_runtime::CombatEliminationEvent& e) {
                 d.line("elimination", e.event_sequence).put(e);
                 ++run.eliminations;
                 if (e.victim_player_id == stray) ++run.stray_eliminations;
             });
        return complete;
    }

  private:
    std::uint64_t plasma_launches_ = 1, plasma_impacts_ = 1, plasma_retirements_ = 1;
    std::uint64_t guided_launches_ = 1, guided_detonations_ = 1, guided_retirements_ = 1;
    std::uint64_t flare_launches_ = 1, flare_retirements_ = 1, beam_pulses_ = 1;
    std::uint64_t eliminations_ = 1;
};

// --- the script ---------------------------------------------------------------------------------

struct Sides {
    std::array<bool, kPlayers> low{};  // starts on the low side
    std::array<std::array<std::uint8_t, 2>, kPlayers> enemies{};
    std::uint8_t stray = kPlayers;  // the high side's second pilot
};

// The pilots hunt: each turns toward the enemy it chases (the other one every 600 ticks) and
// closes to 150 units, keeping to its own half where its grid feeds its energy, then circles.
// From kStrayFrom one pilot flies to the low side's cannon turret and stops, and the low side
// hunts it there. The weapons follow a cycle of 360 ticks, shifted per player: rockets at the
// enemies, kinetic and EMP in turn, then plasma taps and a hold, then the beam; flares now and
// then throughout.
drav_runtime::PlayerControlFrame scripted_frame(const DravRuntime& runtime, const Sides& sides,
                                                std::uint8_t player, std::uint64_t tick) {
    const auto& ships = runtime.physical_ship_world->ships;
    const auto& own = ships[player]->transform;
    const bool low = sides.low[player];
    const bool straying = player == sides.stray && tick >= kStrayFrom;
    const std::uint8_t chased =
        low && tick >= kStrayFrom ? sides.stray : sides.enemies[player][tick / 600 % 2];
    const auto& prey = ships[chased]->transform.position;
    const float goal_x = straying ? kStrayPoint[0]
                         : low    ? std::min(prey.x(), kMiddleX - 70.0f)
                                  : std::max(prey.x(), kMiddleX + 90.0f);
    const float goal_z = straying ? kStrayPoint[1] : prey.z();

    // The nose is the local +z turned by the orientation; a negative yaw turns it toward a goal
    // on the left of the x-z plane's cross product.
    const auto& q = own.orientation;
    const float fx = 2.0f * (q.x() * q.z() + q.s() * q.y());
    const float fz = 1.0f - 2.0f * (q.x() * q.x() + q.y() * q.y());
    const float dx = goal_x - own.position.x();
    const float dz = goal_z - own.position.z();
    const float distance = std::sqrt(dx * dx + dz * dz);
    const float along = (fx * dx + fz * dz) / std::max(distance, 1.0f);
    const float keep = straying ? 20.0f : 150.0f;

    drav_runtime::PlayerControlFrame frame;
    frame.flight.yaw = along > 0.98f              ? ControlAxis::Neutral
                       : fz * dx - fx * dz > 0.0f ? ControlAxis::Negative
                                                  : ControlAxis::Positive;
    frame.flight.forward = distance > keep ? ControlAxis::Positive : ControlAxis::Neutral;
    frame.flight.strafe = distance > keep || straying ? ControlAxis::Neutral
                          : (tick / 120 + player) % 2 ? ControlAxis::Positive
                                                      : ControlAxis::Negative;
    frame.flight.boost = distance > 400.0f;
    frame.flight.vertical_thrust = (tick + 13u * player) % 200 < 20;

    auto& w = frame.weapons;
    const std::uint64_t phase = (tick + 90u * player) % 360;
    if (phase < 120) {
        const std::uint64_t volley = phase / 40;
        w.guided_ordnance = phase % 40 < 2;
        w.rocket_warhead = volley % 2 == 0 ? GuidedPayload::Kinetic : GuidedPayload::Emp;
        frame.target_player =
            drav_gameplay::PlayerId{sides.enemies[player][(volley + tick / 600) % 2]};
    } else if (phase < 200) {
        w.primary_fire = phase < 160 ? phase % 20 < 2 : phase >= 190;
        w.cannon_pitch = drav_gameplay::CannonPitchRequest{
            static_cast<std::int16_t>((tick / 90 % 3) * 100 - 100)};
    } else if (phase < 240) {
        w.primary_weapon = PrimaryWeaponMode::ShieldBeam;
        w.primary_fire = phase >= 205;
    }
    w.countermeasure = (tick + 17u * player) % 90 < 2;
    return frame;
}

// One turret of each kind, operational and charged. The low side's cannon and missile launcher
// face the high side's laser and EMP launcher; the cannon stands beyond reach of both enemy
// turrets, so it fires at ships, and the EMP launcher stands back out of the cannon's reach.
// Empty when all four stand.
std::string place_turrets(DravRuntime& runtime, const Sides& sides) {
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    if (!scratch) return "no query scratch";
    struct Turret {
        bool low;
        std::size_t nth;  // the side's first or second pilot operates it
        pg::DeployableConfiguration kind;
        std::array<float, 2> at;
    };
    constexpr std::array<Turret, 4> turrets{{
        {true, 0, pg::DeployableConfiguration::Cannon, {300.0f, 280.0f}},
        {true, 1, pg::DeployableConfiguration::Missile, {440.0f, 420.0f}},
        {false, 0, pg::DeployableConfiguration::Laser, {660.0f, 420.0f}},
        {false, 1, pg::DeployableConfiguration::Emp, {820.0f, 300.0f}},
    }};
    for (const Turret& t : turrets) {
        std::uint8_t operator_slot = kPlayers;
        for (std::uint8_t p = 0, seen = 0; p < kPlayers; ++p) {
            if (sides.low[p] == t.low && seen++ == t.nth) operator_slot = p;
        }
        if (operator_slot == kPlayers) return "no operator";
        const auto placed = drav_app_test::place_turret(runtime, *scratch, operator_slot, t.kind,
                                                        t.at, t.low ? 90000 : -90000);
        if (!placed.empty()) return placed;
    }
    return {};
}

CombatRun run_match() {
    CombatRun run;
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    const auto started = runtime.start_physical_ship_world(headless.host());
    if (!started || !*started) {
        run.failure = started ? "nothing to start" : std::string(message(started.error()));
        return run;
    }
    const auto& ships = runtime.physical_ship_world->ships;
    Sides sides;
    for (std::uint8_t p = 0; p < kPlayers; ++p) {
        if (!ships[p]) {
            run.failure = "no ship in slot " + std::to_string(p);
            return run;
        }
        sides.low[p] = ships[p]->transform.position.x() < kMiddleX;
    }
    for (std::uint8_t p = 0, high = 0; p < kPlayers; ++p) {
        for (std::uint8_t q = 0, k = 0; q < kPlayers; ++q) {
            if (sides.low[q] != sides.low[p] && k < 2) sides.enemies[p][k++] = q;
        }
        if (!sides.low[p] && high++ == 1) sides.stray = p;
    }
    if (sides.stray == kPlayers) {
        run.failure = "the sides are not two against two";
        return run;
    }
    run.failure = place_turrets(runtime, sides);
    if (!run.failure.empty()) return run;

    drav_runtime_test::GateScript gate(60, 120);
    JournalReader reader;
    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        for (std::uint8_t p = 0; p < kPlayers; ++p) {
            if (!runtime.apply_player_control(drav_runtime_test::control(
                    p, 1, tick + 1, scripted_frame(runtime, sides, p, tick)))) {
                run.failure = "a pilot was refused at tick " + std::to_string(tick);
                return run;
            }
        }
        const auto updated = runtime.update_internal(kTickSeconds, headless.host(), gate);
        if (!updated) {
            run.failure =
                drav_runtime::to_string(updated.error()) + " at tick " + std::to_string(tick);
            return run;
        }
        headless.advance();
        if (!reader.read(runtime, sides.stray, run)) {
            run.failure = "a journal entry was lost by tick " + std::to_string(tick);
            return run;
        }
    }
    run.plasma_live = runtime.plasma_weapon_world->pool.live_count();
    run.guided_live = runtime.guided_weapon_world->pool.live_count();
    run.flares_live = runtime.decoy_flare_world->pool.live_count();
    for (const auto& slot : runtime.power_grid_match->deployables().slots()) {
        if (slot)
            run.turret_shots[static_cast<std::size_t>(slot->configuration)] += slot->fire_sequence;
    }
    run.operatorless_skips = runtime.operatorless_turret_skips;
    return run;
}

TEST(CombatOverBullet, ScriptedTwoAgainstTwoUsesEveryWeaponAndRepeats) {
    const CombatRun first = run_match();
    ASSERT_EQ(first.failure, "");

    // Plasma from the ships and from the cannon turret, one launch per turret shot; every bolt
    // retired or still in flight; some hit ships.
    EXPECT_GT(first.plasma_launches - first.cannon_turret_launches, 10u);
    EXPECT_EQ(first.cannon_turret_launches, first.turret_shots[0]);
    EXPECT_GT(first.cannon_turret_launches, 0u);
    EXPECT_EQ(first.plasma_launches, first.plasma_retirements + first.plasma_live);
    EXPECT_GT(first.plasma_ship_impacts, 0u);
    EXPECT_GE(first.plasma_impacts, first.plasma_ship_impacts);

    // The beam: the pilots' pulses and the laser turret's, some of them damaging.
    EXPECT_GT(first.turret_shots[1], 0u);
    EXPECT_GT(first.beam_pulses, first.turret_shots[1]);
    EXPECT_GT(first.beam_damaging_pulses, 0u);

    // Rockets of both warheads from the pilots, and from the missile and EMP turrets (which
    // publish no launch); each retires once, some detonating on the way.
    EXPECT_GT(first.guided_launches[0], 0u);
    EXPECT_GT(first.guided_launches[1], 0u);
    EXPECT_GT(first.turret_shots[2], 0u);
    EXPECT_GT(first.turret_shots[3], 0u);
    EXPECT_EQ(first.guided_launches[0] + first.guided_launches[1] + first.turret_shots[2] +
                  first.turret_shots[3],
              first.guided_retirements + first.guided_live);
    EXPECT_GT(first.guided_detonations, 0u);
    EXPECT_LE(first.guided_detonations, first.guided_retirements);

    // Flares: launched by the pilots, each burnt out, intercepted or still burning.
    EXPECT_GT(first.flare_launches, 4u);
    EXPECT_EQ(first.flare_launches, first.flare_retirements + first.flares_live);

    // The stray dies under the low side's guns; every operator stays in the roster.
    EXPECT_GT(first.stray_eliminations, 0u);
    EXPECT_GE(first.eliminations, first.stray_eliminations);
    EXPECT_EQ(first.operatorless_skips, 0u);

    const CombatRun second = run_match();
    ASSERT_EQ(second.failure, "");
    EXPECT_EQ(second.dump.text().size(), first.dump.text().size());
    EXPECT_TRUE(second.dump.text() == first.dump.text())
        << "the runs' journals differ from byte "
        << std::mismatch(first.dump.text().begin(), first.dump.text().end(),
                         second.dump.text().begin(), second.dump.text().end())
                   .first -
               first.dump.text().begin();
}

}  // namespace

}  // namespace combat_over_bullet_test

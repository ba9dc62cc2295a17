// The tick's reordered hot paths against their literal transcriptions, together, on rift-crucible
// with 24 staged ships: the flare diversion (cheap pair tests first, the line-of-sight probe
// last) and the projectile sweeps (ships swept once per tick, bounds rejected early). Each
// generated scenario runs both halves of the tick's weapon work on copies of the same state and
// compares the rockets' guidance, the flares' marks, the fleet's active flares and energy, every
// contact table with its used mark, and the sweep counters.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "drav_runtime/decoy_flare_world.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"
#include "drav_test/split_mix.h"
#include "reference_diversion.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "weapon_references.h"

namespace drav_runtime {
namespace weapon_reorders_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::PlayerId;
using drav_host_api::PhysicsVector3;
using drav_simulation::Float3;

// The scenario index is also its seed, so a failure can be repeated from the number in its trace
// alone.
constexpr int kScenarios = 2000;

struct Draw {
    drav_test::SplitMix64 mix;
    float uniform(float lo, float hi) {
        // The shift leaves the top 24 bits, which a float holds exactly, and dividing by 2^24
        // gives a fraction from 0 to just under 1.
        return lo +
               (hi - lo) * static_cast<float>(mix.next() >> 40) / static_cast<float>(1ull << 24);
    }
    // Gives 0 to n - 1, and n must not be 0. Callers that want the upper limit included pass one
    // more, as the pool counts below do.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(mix.next() % n); }
    // Draws points in a cube and keeps those inside the unit ball, so directions do not crowd
    // towards the cube's corners. Very short vectors are drawn again, which keeps the division
    // away from zero.
    Float3 direction() {
        for (;;) {
            const Float3 d{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (length > 0.1f && length <= 1.0f) return {d.x / length, d.y / length, d.z / length};
        }
    }
};

// The runtime's world, staged with 24 ships, and the state every scenario starts from.
struct Tick {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    std::optional<pg::PowerGridMatch> baseline;
    std::optional<AuthoritativePlasmaWeaponWorld> plasma;
    std::optional<AuthoritativeGuidedWeaponWorld> guided;
    std::unique_ptr<ProjectileContactBatch> reference_batch =
        std::make_unique<ProjectileContactBatch>();
    std::optional<arena_data::ArenaCollisionQueryScratch> scratch;

    // Staging must come before the copies, because it provides the worlds they are taken from.
    // Each scenario later restores the weapon worlds from these copies and starts its match from
    // the baseline.
    Tick() {
        drav_runtime_test::stage_ship_records(runtime);
        baseline = *runtime.power_grid_match;
        plasma = *runtime.plasma_weapon_world;
        guided = *runtime.guided_weapon_world;
        scratch = *arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    }
    AuthoritativePhysicalShipWorld& world() { return *runtime.physical_ship_world; }
    // Dereferences the slot unchecked, so each index below kShipSlots must hold a staged ship.
    // Inactive ships still occupy their slot.
    PhysicalPlayerShip& ship(std::size_t s) { return *world().ships[s]; }
};

// Totals over the whole run, never reset between scenarios. The final expectations use them to
// show that the scenarios reached the interesting cases and did not merely agree on empty results.
struct Tally {
    std::uint64_t lures = 0, plasma_contacts = 0, guided_contacts = 0, refusals = 0;
    std::uint64_t bolts = 0, rockets = 0;
    std::uint64_t reference_probes = 0, probes = 0;
};

// Ships in a cluster somewhere over the arena, with their fleet flares committed; flares,
// rockets and bolts around them, some close enough to touch a hull this tick.
void stage(Tick& t, Draw& draw, pg::PowerGridMatch& match, AuthoritativeDecoyFlareWorld& flares,
           drav_simulation::GuidedProjectilePool& rockets, AuthoritativePlasmaWeaponWorld& bolts) {
    const auto& arena = t.runtime.arena->data;
    const float width = static_cast<float>(arena.grid_width * arena.tile_size);
    const float depth = static_cast<float>(arena.grid_height * arena.tile_size);
    // The centre falls between 20% and 80% of the width and 25% and 75% of the depth. The spread
    // then decides whether the fleet is packed within 20 units of it on each axis or scattered
    // over as much as 200.
    const float cx = width * 0.5f + draw.uniform(-0.3f, 0.3f) * width;
    const float cz = depth * 0.5f + draw.uniform(-0.25f, 0.25f) * depth;
    const float spread = draw.uniform(20.0f, 200.0f);
    // Sequence of the flare each ship has committed in the match, or empty. The flares launched
    // below use it to match, or deliberately miss, the fleet's own record.
    std::array<std::optional<std::uint64_t>, kShipSlots> active_flare{};
    for (std::size_t s = 0; s < kShipSlots; ++s) {
        PhysicalPlayerShip& ship = t.ship(s);
        ship.active = draw.below(8) != 0;
        ship.vitality = {draw.uniform(0.0f, 40.0f),
                         draw.below(8) != 0 ? draw.uniform(0.5f, 100.0f) : 0.0f};
        ship.shield_body_inactive = draw.below(5) == 0;
        // Half the angle, as a quaternion about the vertical axis needs; the cosine and sine give
        // it unit length. A range of 1.6 either way means a yaw of up to 3.2, slightly more than
        // half a turn, so ships face in all directions.
        const float half_yaw = draw.uniform(-1.6f, 1.6f);
        ship.transform = drav_host_api::PhysicsTransform{
            *PhysicsVector3::try_new(cx + draw.uniform(-spread, spread), draw.uniform(10, 120),
                                     cz + draw.uniform(-spread, spread)),
            *drav_host_api::PhysicsOrientation::try_new(std::cos(half_yaw), 0.0f,
                                                        std::sin(half_yaw), 0.0f),
            *PhysicsVector3::try_new(draw.uniform(-40, 40), draw.uniform(-5, 5),
                                     draw.uniform(-40, 40))};
        if (draw.below(3) == 0) {
            const auto fleet = *match.fleet().ship_by_handle(pg::ActorHandle{ship.fleet_handle});
            const std::string actor(fleet.actor_id);
            // The commit changes the match and may refuse, in which case the ship keeps an empty
            // entry and its flares below get a made-up sequence.
            if (const auto flare = match.commit_decoy_flare(actor, fleet.team)) {
                active_flare[s] = flare->sequence;
            }
        }
    }
    // A random point in a box around ship s, flattened to a quarter of the reach in height: a
    // reach of 5 allows 5 units sideways but 1.25 up or down.
    const auto near = [&](std::size_t s, float reach) {
        const auto& p = t.ship(s).transform.position;
        return Float3{p.x() + draw.uniform(-reach, reach),
                      p.y() + draw.uniform(-reach, reach) * 0.25f,
                      p.z() + draw.uniform(-reach, reach)};
    };

    // The count runs from 0 to the full capacity, so both empty and full pools occur. It never
    // exceeds the capacity, which is why a failed launch below is treated as an error.
    for (std::uint32_t i = 0, n = draw.below(drav_simulation::kDecoyFlareCapacity + 1); i < n;
         ++i) {
        const std::size_t s = draw.below(kShipSlots);
        const auto& ship = t.ship(s);
        const auto plan = drav_simulation::DecoyFlareFlightPlan::try_new(
            {ship.transform.position.x(), ship.transform.position.y(), ship.transform.position.z()},
            draw.uniform(-1, 1), draw.uniform(-1, 1), draw.below(2) ? 1.0f : -1.0f,
            {120, 12, 30, 32, 8}, 30, 24.0f);
        if (!plan) continue;
        // Three in four flares of a ship with a committed flare carry that flare's sequence; the
        // rest get 500 + i. Ships are drawn with repetition, so several flares may carry the same
        // sequence.
        const std::uint64_t sequence =
            active_flare[s] && draw.below(4) != 0 ? *active_flare[s] : 500 + i;
        const auto slot = flares.pool.launch(
            {sequence, *plan, ship.player_id, static_cast<drav_gameplay::Team>(ship.team & 1u)});
        ASSERT_TRUE(slot);
        // About one flare in ten is filed under handle 77 instead of its ship's handle, so owner
        // lookups that do not lead back to the launching ship are compared too.
        flares.owner_handles[slot->value()] =
            draw.below(10) != 0 ? ship.fleet_handle : std::uint8_t{77};
        // Flares are advanced by different amounts, so the diversion meets new and older ones in
        // the same tick.
        flares.pool.advance(*slot, draw.uniform(0.0f, 2.5f));
    }

    for (std::uint32_t i = 0, n = draw.below(drav_simulation::kGuidedProjectileCapacity + 1); i < n;
         ++i) {
        drav_simulation::GuidedProjectileSpec spec;
        // Half the rockets start within 5 units of a ship, where a contact this tick is likely,
        // and half within 250, where most of the work is rejecting pairs.
        spec.position = near(draw.below(kShipSlots), draw.below(2) ? 250.0f : 5.0f);
        spec.direction = draw.direction();
        spec.speed = 320;
        spec.lifetime_ticks = 240;
        spec.maximum_range = 2560;
        spec.turn_rate_milliradians_per_second = 4000;
        spec.tick_rate_hz = 30;
        // The two handles are drawn independently, so one ship may fill both.
        spec.tags = {t.ship(draw.below(kShipSlots)).fleet_handle,
                     t.ship(draw.below(kShipSlots)).fleet_handle,
                     static_cast<std::uint8_t>(draw.below(2)),
                     static_cast<std::uint8_t>(draw.below(2))};
        const auto id = rockets.launch(spec);
        // The launch result is nested: the call must succeed and must also yield an id. Both
        // levels are checked before the double dereference below.
        ASSERT_TRUE(id && *id);
        if (draw.below(3) == 0) {
            ASSERT_TRUE(rockets.advance_projectile(**id, draw.uniform(0.0f, 0.5f), std::nullopt));
        }
        // About one rocket in eight has been diverted to 99 before the compared step runs, so both
        // sides must also agree on rockets that no longer have their launch guidance.
        if (draw.below(8) == 0) rockets.divert(**id, 99);
    }

    using drav_simulation::ProjectileVector3;
    for (std::uint32_t i = 0, n = draw.below(drav_simulation::kPlasmaProjectileCapacity + 1); i < n;
         ++i) {
        const auto& owner = t.ship(draw.below(kShipSlots));
        const Float3 p = near(draw.below(kShipSlots), draw.below(2) ? 200.0f : 5.0f);
        const Float3 d = draw.direction();
        // The limit of below is exclusive, so 28001 gives damage from 14000 to 42000 with both
        // ends included.
        const std::uint32_t damage = 14000 + draw.below(28001);
        const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
            owner.player_id, static_cast<drav_gameplay::Team>(owner.team & 1u),
            *ProjectileVector3::try_new(p.x, p.y, p.z), *ProjectileVector3::try_new(d.x, d.y, d.z),
            *ProjectileVector3::try_new(draw.uniform(-20, 20), 0.0f, draw.uniform(-20, 20)),
            drav_simulation::PlasmaChargeShot{0, 1000, damage, 1});
        ASSERT_TRUE(spec);
        const auto id = bolts.pool.launch(*spec);
        ASSERT_TRUE(id);
        bolts.owner_handles[id->value()] = owner.fleet_handle;
        // A bolt that already hit keeps what is left of its damage; 0 reads the shot's.
        bolts.damage_milli[id->value()] = draw.below(2) != 0 ? 0 : 1 + draw.below(damage);
    }
}

// Runs one scenario on both implementations. The state is staged once and then copied, so each
// side diverts its own rockets, flares and match. Both divert first and sweep second, because the
// sweep reads the guided world that the diversion has just worked on. An assertion that fails here
// ends this function but not the test, so the caller checks for it.
void compare(Tick& t, std::uint64_t scenario, Tally& tally) {
    SCOPED_TRACE(scenario);
    Draw draw{drav_test::SplitMix64{scenario}};
    pg::PowerGridMatch match = *t.baseline;
    AuthoritativeDecoyFlareWorld flares = AuthoritativeDecoyFlareWorld::new_world(kShipSlots);
    drav_simulation::GuidedProjectilePool rockets;
    // This is the runtime's own world, so assigning the saved copy first removes the bolts of the
    // previous scenario. Both sweeps later read this same object.
    AuthoritativePlasmaWeaponWorld& bolts = *t.runtime.plasma_weapon_world;
    bolts = *t.plasma;
    stage(t, draw, match, flares, rockets, bolts);
    // A failed assertion inside stage returns from stage alone. Without this check the comparison
    // would go on with a half-built scenario.
    if (::testing::Test::HasFatalFailure()) return;
    const auto& arena = t.runtime.arena->data;

    // Ours: the runtime's diversion, then its sweep step on the runtime's own batch.
    AuthoritativeDecoyFlareWorld our_flares = flares;
    AuthoritativeGuidedWeaponWorld& our_guided = *t.runtime.guided_weapon_world;
    our_guided = *t.guided;
    our_guided.pool = rockets;
    pg::PowerGridMatch our_match = match;
    // The tally keeps growing across scenarios, so these starting values are needed to compare the
    // probes of this scenario alone.
    const std::uint64_t probes_before = tally.probes;
    const std::uint64_t reference_probes_before = tally.reference_probes;
    const auto our_diversion = our_flares.divert_threats(
        our_guided.pool, {t.world(), our_match, arena, *t.scratch, &tally.probes});
    // Only the counters are reset by hand, here and for the reference. The contact tables still
    // hold what the previous scenario left, so the way a sweep step deals with old entries is part
    // of the comparison.
    t.world().projectile_contacts.sweep_counters = {};
    const auto our_sweeps = t.world().record_projectile_sweeps(bolts, our_guided);

    // Theirs: the transcriptions in the same order on copies of the same state.
    AuthoritativeDecoyFlareWorld their_flares = flares;
    AuthoritativeGuidedWeaponWorld their_guided = *t.guided;
    their_guided.pool = rockets;
    pg::PowerGridMatch their_match = match;
    const auto their_diversion = drav_runtime_test::reference_divert_threats(
        their_flares, their_guided.pool, {t.world(), their_match, arena, *t.scratch},
        &tally.reference_probes);
    auto& reference = *t.reference_batch;
    reference.sweep_counters = {};
    const bool their_sweeps = drav_runtime_test::reference_record_projectile_sweeps(
        reference, bolts, their_guided, t.world().ships, t.world().resources->profiles.get());

    ASSERT_EQ(our_diversion.has_value(), their_diversion.has_value());
    // The cheap tests first never probe more than the written order.
    ASSERT_LE(tally.probes - probes_before, tally.reference_probes - reference_probes_before);
    // A refusal is a valid outcome as long as both sides give the same reason. The checks below
    // still run after one, so whatever was changed before the refusal must match as well.
    if (!our_diversion) {
        ASSERT_EQ(to_string(our_diversion.error()), to_string(their_diversion.error()));
        ++tally.refusals;
    }
    for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
        const auto id = *drav_simulation::GuidedProjectileId::try_new(s);
        const auto a = our_guided.pool.projectile(id);
        const auto b = their_guided.pool.projectile(id);
        ASSERT_EQ(a.has_value(), b.has_value()) << "rocket " << int(s);
        if (!a) continue;
        ASSERT_EQ(a->guidance, b->guidance) << "rocket " << int(s);
        ASSERT_EQ(a->tags, b->tags) << "rocket " << int(s);
        // Counts rockets whose guidance differs from the staged pool, which neither side altered
        // because both worked on copies. A rocket diverted during staging therefore does not count
        // unless its guidance changed again.
        tally.lures += a->guidance != rockets.projectile(id)->guidance ? 1 : 0;
    }
    for (std::uint8_t s = 0; s < drav_simulation::kDecoyFlareCapacity; ++s) {
        const auto id = *drav_simulation::DecoyFlareId::try_new(s);
        const auto a = our_flares.pool.flare(id);
        const auto b = their_flares.pool.flare(id);
        ASSERT_EQ(a.has_value(), b.has_value()) << "flare " << int(s);
        if (!a) continue;
        ASSERT_EQ(a->use, b->use) << "flare " << int(s);
        ASSERT_EQ(a->identity, b->identity) << "flare " << int(s);
    }
    // Compares the fleet inside the two match copies, since a diversion that marked the right
    // flares could still leave a ship's active flare or energy different.
    for (std::size_t s = 0; s < kShipSlots; ++s) {
        const pg::ActorHandle handle{t.ship(s).fleet_handle};
        const auto a = *our_match.fleet().ship_by_handle(handle);
        const auto b = *their_match.fleet().ship_by_handle(handle);
        ASSERT_EQ(a.active_decoy_flare, b.active_decoy_flare) << "ship " << s;
        ASSERT_EQ(a.decoy_flare_sequence, b.decoy_flare_sequence) << "ship " << s;
        ASSERT_EQ(a.energy_milli, b.energy_milli) << "ship " << s;
    }

    // One side returns a result object and the other a plain bool, so just success or failure is
    // compared here; the contents follow slot by slot.
    ASSERT_EQ(our_sweeps.has_value(), their_sweeps);
    const auto& ours = t.world().projectile_contacts;
    for (std::size_t s = 0; s < ours.plasma_contacts.size(); ++s) {
        // The used mark is compared apart from the contacts, because a slot wrongly marked, or
        // left unmarked, could still hold an equal table.
        ASSERT_EQ(ours.plasma_dirty[s], reference.plasma_dirty[s]) << "bolt " << s;
        ASSERT_TRUE(ours.plasma_contacts[s] == reference.plasma_contacts[s]) << "bolt " << s;
        // The mark adds 0 or 1, so this counts bolts that have contacts, not single hits. That
        // makes it comparable with the number of occupied bolt slots added next.
        tally.plasma_contacts += ours.plasma_dirty[s];
        tally.bolts += bolts.pool
                           .projectile(*drav_simulation::PlasmaProjectileId::try_new(
                               static_cast<std::uint8_t>(s)))
                           .has_value();
    }
    for (std::size_t s = 0; s < ours.guided_contacts.size(); ++s) {
        ASSERT_EQ(ours.guided_dirty[s], reference.guided_dirty[s]) << "rocket " << s;
        ASSERT_TRUE(ours.guided_contacts[s] == reference.guided_contacts[s]) << "rocket " << s;
        tally.guided_contacts += ours.guided_dirty[s];
        tally.rockets += rockets
                             .projectile(*drav_simulation::GuidedProjectileId::try_new(
                                 static_cast<std::uint8_t>(s)))
                             .has_value();
    }
    // Ships rejected early by their bounds must still leave the counters as the transcription has
    // them, so a shortcut that skips counting fails here even when the contacts agree.
    ASSERT_EQ(ours.sweep_counters, reference.sweep_counters);
}

TEST(WeaponReorders, TicksOnRiftCrucibleMatchTheLiteralTranscriptions) {
    // Built once and reused, because compare restores what it needs from the saved copies. State
    // that a scenario changes and compare does not restore would carry over into the next one.
    auto tick = std::make_unique<Tick>();
    Tally tally;
    for (int scenario = 0; scenario < kScenarios; ++scenario) {
        compare(*tick, static_cast<std::uint64_t>(scenario), tally);
        // Stops at the first scenario that differs; otherwise the loop would run on and bury the
        // first failure under later ones.
        if (HasFatalFailure()) return;
    }
    // The scenarios reach the lure and both kinds of contact, and misses as well.
    EXPECT_GT(tally.lures, 100u);
    EXPECT_GT(tally.plasma_contacts, 1000u);
    // Fewer than half of the launched bolts may touch a ship, so misses are well represented too.
    // With 10000 bolts over the run, fewer than 5000 may have contacts.
    EXPECT_LT(tally.plasma_contacts, tally.bolts / 2);
    EXPECT_GT(tally.guided_contacts, 500u);
    EXPECT_LT(tally.guided_contacts, tally.rockets / 2);
    // Each scenario allows equal probe counts, but the total must be strictly lower: over the run
    // the cheap tests have to save at least one probe.
    EXPECT_LT(tally.probes, tally.reference_probes);
    // Printed for the reader and not checked. The figures show how far the totals are from the
    // limits above when the staging is adjusted.
    std::printf(
        "lures %llu, bolt contacts %llu, rocket contacts %llu, probes %llu, written-order "
        "probes %llu\n",
        static_cast<unsigned long long>(tally.lures),
        static_cast<unsigned long long>(tally.plasma_contacts),
        static_cast<unsigned long long>(tally.guided_contacts),
        static_cast<unsigned long long>(tally.probes),
        static_cast<unsigned long long>(tally.reference_probes));
}

}  // namespace
}  // namespace weapon_reorders_test
}  // namespace drav_runtime

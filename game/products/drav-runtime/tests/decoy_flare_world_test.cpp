// The decoy flare world on the recording host: launches, flight, interception, the lure rules of
// the diversion, and the diversion against its literal transcription on a generated arena.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control_frames.h"
#include "guided_fixture.h"
#include "reference_diversion.h"

namespace decoy_flare_world_test {

namespace {

using namespace drav_runtime;
using drav_runtime_test::ControlFrame;
using drav_runtime_test::GuidedFixture;
using drav_runtime_test::PhysicsCall;
namespace pg = drav_simulation::power_grid;
using drav_gameplay::GuidedPayload;
using drav_gameplay::PlayerId;
using drav_simulation::Float3;

using Rejection = DecoyFlareLaunchRejection;

// A press is two steps: a frame with the button up, then one with it down. The release in front
// lets a second call count as a new press, since the flare world remembers a held button and
// launches once per press. The match's ticks do not move here, so a test that wants a second flare
// must also advance the match past the recovery time.
void press_flare(GuidedFixture& f, std::uint8_t p) {
    f.frame(p, PlayerControlFrame{});
    ASSERT_TRUE(f.flares().step(f.flare_context()));
    f.frame(p, ControlFrame().countermeasure());
    ASSERT_TRUE(f.flares().step(f.flare_context()));
}

TEST(DecoyFlareWorld, APressLaunchesAPaidFlareBesideTheShip) {
    GuidedFixture f;
    f.place(2, 40.0f, 60.0f, 40.0f);
    // Taken before the press, so the event's before, cost and after values can be tied to what the
    // fleet really held.
    const auto before = f.fleet(2).energy_milli;
    press_flare(f, 2);
    EXPECT_FALSE(f.flares().players[2]->last_rejection);
    ASSERT_EQ(f.flares().pool.live_count(), 1u);
    const auto event = f.flares().launches.latest();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event_sequence, 1u);
    EXPECT_EQ(event->player_id, PlayerId{2});
    EXPECT_EQ(event->flare_slot, 0);
    EXPECT_EQ(event->energy_before_milli, before);
    EXPECT_EQ(event->energy_after_milli, before - event->energy_cost_milli);
    // The journal entry and the fleet must agree on what is left after payment; a charge made in
    // only one of them would show here.
    EXPECT_EQ(f.fleet(2).energy_milli, event->energy_after_milli);
    EXPECT_GT(event->energy_cost_milli, 0u);
    ASSERT_TRUE(event->flare);
    EXPECT_EQ(event->flare->owner, PlayerId{2});
    // The pool's slot and the owner handle are held side by side: entry 0 of the handles belongs
    // to the flare in slot 0.
    EXPECT_EQ(f.flares().owner_handles[0], f.ship(2).fleet_handle);
    ASSERT_TRUE(f.fleet(2).active_decoy_flare);
    EXPECT_EQ(f.fleet(2).active_decoy_flare->sequence, event->flare_sequence);
    EXPECT_EQ(f.flares().flare_by_sequence(event->flare_sequence)->id.value(), 0);
    // An unknown sequence gives an empty result, not some other live flare.
    EXPECT_FALSE(f.flares().flare_by_sequence(event->flare_sequence + 100));

    // Holding repeats nothing.
    ASSERT_TRUE(f.flares().step(f.flare_context()));
    EXPECT_EQ(f.flares().pool.live_count(), 1u);
}

TEST(DecoyFlareWorld, SuccessiveFlaresLeaveOnOppositeSides) {
    GuidedFixture f;
    f.place(2, 40.0f, 60.0f, 40.0f);
    press_flare(f, 2);
    // One tick more than the recovery time has to pass, otherwise the fleet refuses the second
    // press with RecoveryBlocked.
    ASSERT_TRUE(f.match().advance_ticks(f.match().rules().decoy_flare_recovery_ticks + 1));
    press_flare(f, 2);
    ASSERT_EQ(f.flares().pool.live_count(), 2u) << bool(f.flares().players[2]->last_rejection);
    // Twenty steps of flight give both flares sideways travel, so that the sign of their x offset
    // from the ship says which side each took.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(f.flares().step(f.flare_context()));
    const auto first = f.flares().pool.flare(*drav_simulation::DecoyFlareId::try_new(0));
    const auto second = f.flares().pool.flare(*drav_simulation::DecoyFlareId::try_new(1));
    ASSERT_TRUE(first && second);
    // The two sequences follow each other, so their lowest bits differ. The position check below
    // shows that the flares also differ in side.
    EXPECT_NE(first->identity & 1u, second->identity & 1u);
    // The ship faces +z: its sides are -x and +x.
    EXPECT_LT((first->sample.position.x - 40.0f) * (second->sample.position.x - 40.0f), 0.0f);
}

TEST(DecoyFlareWorld, RefusedPressesAndAYoungShip) {
    {
        GuidedFixture f;
        // A ship this early in its materialization ignores the press. The button is still
        // remembered as held, but nothing launches and no rejection is recorded, which sets this
        // case apart from the refusals further down.
        f.ship(2).materialization_elapsed_ticks = 299;
        press_flare(f, 2);
        EXPECT_TRUE(f.flares().players[2]->countermeasure_held);
        EXPECT_FALSE(f.flares().players[2]->last_rejection);
        EXPECT_EQ(f.flares().pool.live_count(), 0u);
    }
    GuidedFixture f;
    // One plan serves all the filler flares. They never fly in this test and only have to occupy
    // slots.
    const auto plan = *drav_simulation::DecoyFlareFlightPlan::try_new(
        {0.0f, 50.0f, 0.0f}, 0.0f, 1.0f, 1.0f, {120, 12, 30, 32, 8}, 30, 24.0f);
    // Launching straight into the pool goes round the fleet and the journal, so the 24 fillers
    // cost no energy and leave no launch event. Any event or charge seen later could only come
    // from the press.
    for (std::uint64_t i = 0; i < 24; ++i) {
        ASSERT_TRUE(f.flares().pool.launch({100 + i, plan, PlayerId{0}, drav_gameplay::Team::A}));
    }
    const auto energy = f.fleet(2).energy_milli;
    press_flare(f, 2);
    EXPECT_EQ(f.flares().players[2]->last_rejection, Rejection::of(Rejection::Kind::PoolExhausted));
    // A press refused for lack of a slot must not cost anything, so the pool has to be checked
    // before the payment stands.
    EXPECT_EQ(f.fleet(2).energy_milli, energy);
    EXPECT_FALSE(f.flares().launches.latest());
    // A recovering ship is refused by the fleet.
    GuidedFixture g;
    // The match does not advance between these two presses, so the second one falls within the
    // recovery time of the first.
    press_flare(g, 2);
    press_flare(g, 2);
    EXPECT_EQ(g.flares().players[2]->last_rejection,
              Rejection::of_domain(pg::DecoyFlareRejection::RecoveryBlocked));
}

TEST(DecoyFlareWorld, FlaresBurnOutAndInterceptionsRetireThem) {
    GuidedFixture f;
    press_flare(f, 2);
    ASSERT_TRUE(f.match().advance_ticks(f.match().rules().decoy_flare_recovery_ticks + 1));
    press_flare(f, 2);
    const auto first = f.flares().launches.lookup(1)->flare_sequence;
    // The result has two layers: the outer one carries a journal error, the inner one is empty
    // when no live flare has that sequence. Both are checked before the flare is read.
    const auto intercepted = f.flares().retire_intercepted(first);
    ASSERT_TRUE(intercepted && *intercepted);
    EXPECT_EQ((*intercepted)->identity, first);
    auto retired = f.flares().retirements.latest();
    ASSERT_TRUE(retired);
    EXPECT_EQ(retired->reason, DecoyFlareRetirementReason::Intercepted);
    EXPECT_EQ(retired->flare_sequence, first);
    EXPECT_EQ(retired->flare_slot, 0);
    // Retiring the same flare again is no error. The outer result succeeds and the inner one is
    // empty.
    EXPECT_FALSE(*f.flares().retire_intercepted(first));

    // The limit of 300 steps ends the loop even if a flare never burns out; the live count after
    // it then fails the test.
    for (int i = 0; i < 300 && f.flares().pool.live_count() > 0; ++i) {
        ASSERT_TRUE(f.flares().step(f.flare_context()));
    }
    EXPECT_EQ(f.flares().pool.live_count(), 0u);
    retired = f.flares().retirements.latest();
    ASSERT_TRUE(retired);
    // The repeated interception above wrote nothing, so the burnout takes the second event number
    // directly after the first.
    EXPECT_EQ(retired->event_sequence, 2u);
    EXPECT_EQ(retired->reason, DecoyFlareRetirementReason::BurnedOut);
    // The second flare was launched while the first still held slot 0, so it is the one in slot 1
    // that burns out.
    EXPECT_EQ(retired->flare_slot, 1);

    // With its counter at the largest 64-bit value, the journal cannot number another event, and
    // the next retirement must report TimelineOverflow.
    f.flares().retirements =
        decltype(f.flares().retirements)::starting_at(std::numeric_limits<std::uint64_t>::max());
    ASSERT_TRUE(f.match().advance_ticks(f.match().rules().decoy_flare_recovery_ticks + 1));
    press_flare(f, 2);
    const auto sequence = f.flares().launches.latest()->flare_sequence;
    const auto overflow = f.flares().retire_intercepted(sequence);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().kind, DecoyFlareWorldUpdateError::Kind::TimelineOverflow);
    EXPECT_EQ(f.flares().pool.live_count(), 0u);  // retired before the journal refused
}

// --- diversion ---------------------------------------------------------------------------------

// Ship 2 (team B) flies a lure-ready flare; rockets of team A home on it.
struct Lure : GuidedFixture {
    // The order matters: the ship is placed before the flare leaves it, and the flare then flies
    // 40 steps until it may divert. Position and sequence are read last, so they describe the
    // flare as the tests find it. Only EXPECT checks are used because GoogleTest's ASSERT macros
    // return from the function, which a constructor does not allow.
    explicit Lure(std::vector<arena_data::ArenaCollisionBox> boxes = {})
        : GuidedFixture(std::move(boxes)) {
        place(2, 60.0f, 60.0f, 60.0f);
        press_flare(*this, 2);
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(flares().step(flare_context()));
        const auto state = flares().pool.flare(*drav_simulation::DecoyFlareId::try_new(0));
        EXPECT_TRUE(state && state->can_divert);
        flare = state->sample.position;
        sequence = state->identity;
    }
    // A rocket 100 units in front of the flare (on +z), heading for the ship along -z.
    std::uint8_t rocket(float dz = 100.0f, std::uint8_t team = 0,
                        std::optional<std::uint8_t> target = {}, Float3 offset = {}) {
        // The start is measured from the stored flare position, with dz and the offset added
        // together on z. The heading stays along -z whatever the offset is, so a negative distance
        // puts the rocket past the flare and flying away.
        drav_simulation::GuidedProjectileSpec spec;
        spec.position = {flare.x + offset.x, flare.y + offset.y, flare.z + dz + offset.z};
        spec.direction = {0.0f, 0.0f, -1.0f};
        spec.speed = 320;
        // At 30 ticks a second, 240 ticks are 8 seconds, and 320 units a second over 8 seconds
        // make exactly the 2560 units of range. Neither limit ends the flight before the other.
        spec.lifetime_ticks = 240;
        spec.maximum_range = 2560;
        spec.turn_rate_milliradians_per_second = 4000;
        spec.tick_rate_hz = 30;
        // Ship 0's handle stays in the first tag even when the team argument is 1. The second tag
        // is the ship homed on, ship 2 unless a case names another. Handles are used here, not
        // player numbers.
        spec.tags = {ship(0).fleet_handle, target.value_or(ship(2).fleet_handle), team, 0};
        return (*guided().pool.launch(spec))->value();
    }
    // An empty slot also answers false, so a rocket that has already detonated no longer counts as
    // lured.
    bool lured(std::uint8_t slot) {
        const auto r =
            guided().pool.projectile(*drav_simulation::GuidedProjectileId::try_new(slot));
        return r && std::holds_alternative<drav_simulation::GuidedDiverted>(r->guidance);
    }
    // Runs the diversion alone. Neither rockets nor flares move, so a case is judged at exactly
    // the distances it was set up with.
    std::expected<void, GuidedWeaponWorldUpdateError> divert() {
        return flares().divert_threats(guided().pool, {world(), match(), arena, scratch});
    }
    // A snapshot from the constructor. Stepping the flares afterwards moves the real one but not
    // this value.
    Float3 flare{};
    std::uint64_t sequence = 0;
};

TEST(DecoyDiversion, TheLureRules) {
    // The launch member is a plain function pointer, which the lambdas below convert to only
    // because they capture nothing.
    struct Case {
        const char* name;
        bool lured;
        std::uint8_t (*launch)(Lure&);
    };
    const Case cases[] = {
        {"an enemy rocket homing on the owner", true, [](Lure& l) { return l.rocket(); }},
        {"a rocket of the owner's team", false, [](Lure& l) { return l.rocket(100.0f, 1); }},
        {"a rocket homing on a teammate", false,
         [](Lure& l) { return l.rocket(100.0f, 0, l.ship(3).fleet_handle); }},
        {"beyond 240 units", false, [](Lure& l) { return l.rocket(241.0f); }},
        {"just within 240 units", true, [](Lure& l) { return l.rocket(239.0f); }},
        {"moving away from the owner", false,
         [](Lure& l) {
             // The offset adds to dz, so the rocket starts 200 units beyond the flare on the -z
             // side. That is still within 240 units, which leaves the heading as the reason for
             // the refusal.
             return l.rocket(-100.0f, 0, {}, {0.0f, 0.0f, -100.0f});
         }},
    };
    // Each case gets its own Lure, because a successful diversion uses the flare up and would
    // spoil the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lure l;
        const auto slot = c.launch(l);
        ASSERT_TRUE(l.divert());
        EXPECT_EQ(l.lured(slot), c.lured);
        const auto state = l.flares().pool.flare(*drav_simulation::DecoyFlareId::try_new(0));
        // A lure has to show in three places at once: the rocket's guidance, the flare marked as
        // used, and the fleet no longer holding an active flare. A refusal must change none of
        // them.
        EXPECT_EQ(state->use == drav_simulation::DecoyFlareUse::Used, c.lured);
        EXPECT_EQ(!l.fleet(2).active_decoy_flare, c.lured);
    }
}

TEST(DecoyDiversion, ABlockedLineOrNoTimeLeftPreventsTheLure) {
    {
        // This first Lure has no wall and only finds out where the flare ends up. The second
        // repeats the same launch and steps, so its wall can be put on the line between flare and
        // rocket.
        Lure probe;
        const auto f = probe.flare;
        const auto at = [](float v) { return static_cast<int>(std::lround(v)); };
        // The rocket starts 100 units in front of the flare, so a wall 50 units out stands
        // halfway. Rounding to whole units moves it by at most half a unit.
        Lure l({drav_runtime_test::arena_box("wall", {at(f.x), at(f.y), at(f.z) + 50}, {20, 20, 2},
                                             1)});
        const auto slot = l.rocket();
        ASSERT_TRUE(l.divert());
        EXPECT_FALSE(l.lured(slot));
    }
    // This is the control: a fresh rocket at the same 200 units is lured at the end of the test,
    // which leaves the aged rocket's short remaining life as the reason for its refusal.
    Lure l;
    const auto slot = l.rocket(200.0f);
    // Age the rocket to 7.9 s without moving it: the inherited velocity cancels the thrust.
    auto spec_guidance = std::optional<drav_simulation::GuidedTargetMotion>{};
    Lure aged;
    drav_simulation::GuidedProjectileSpec spec;
    spec.position = {aged.flare.x, aged.flare.y, aged.flare.z + 200.0f};
    spec.direction = {0.0f, 0.0f, -1.0f};
    // Equal and opposite to the 320 units a second of thrust, so the rocket ages in place and its
    // distance to the flare stays at 200 units.
    spec.inherited_velocity = {0.0f, 0.0f, 320.0f};
    spec.speed = 320;
    spec.lifetime_ticks = 240;
    spec.maximum_range = 2560;
    spec.turn_rate_milliradians_per_second = 4000;
    spec.tick_rate_hz = 30;
    spec.tags = {aged.ship(0).fleet_handle, aged.ship(2).fleet_handle, 0, 0};
    const auto id = **aged.guided().pool.launch(spec);
    // Of the 8 seconds of life 0.1 remain, enough for only 32 units at this speed.
    ASSERT_TRUE(aged.guided().pool.advance_projectile(id, 7.9f, spec_guidance));
    // A tiny step later the inherited push is gone and the rocket closes on the ship again, with
    // 0.1 s left: too little to turn and fly 200 units.
    ASSERT_TRUE(aged.guided().pool.advance_projectile(id, 0.000001f, spec_guidance));
    // Makes sure the rocket is closing on the ship again; otherwise the refusal below could come
    // from the rule about heading.
    ASSERT_LT(aged.guided().pool.projectile(id)->velocity.z, -300.0f);
    ASSERT_TRUE(aged.divert());
    EXPECT_FALSE(aged.lured(id.value()));
    ASSERT_TRUE(l.divert());
    EXPECT_TRUE(l.lured(slot));
}

TEST(DecoyDiversion, TheSoonestThreatThenTheLowestSlotIsLured) {
    {
        Lure l;
        // The farther rocket is launched first, so a diversion that went by launch order would
        // pick it. The nearer one would arrive sooner and has to win.
        const auto far = l.rocket(150.0f);
        const auto near = l.rocket(100.0f);
        ASSERT_TRUE(l.divert());
        EXPECT_FALSE(l.lured(far));
        EXPECT_TRUE(l.lured(near));
    }
    Lure l;
    // Both rockets start from the same point with the same heading, so they tie on time and only
    // the slot decides. The one flare can lure just one of them.
    const auto first = l.rocket(100.0f, 0, {}, {1.0f, 0.0f, 0.0f});
    const auto second = l.rocket(100.0f, 0, {}, {1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(l.divert());
    EXPECT_TRUE(l.lured(first));
    EXPECT_FALSE(l.lured(second));
}

TEST(DecoyDiversion, AFlareTheFleetNoLongerHoldsLuresNothing) {
    Lure l;
    const auto slot = l.rocket();
    const std::string actor(l.fleet(2).actor_id);
    // The flare is consumed in the match only. The pool still has it live and able to divert, so
    // the two records disagree on purpose.
    ASSERT_TRUE(l.match().consume_decoy_flare(actor, l.fleet(2).team, l.sequence));
    ASSERT_TRUE(l.divert());
    EXPECT_FALSE(l.lured(slot));
    const auto state = l.flares().pool.flare(*drav_simulation::DecoyFlareId::try_new(0));
    // The fleet's answer has to come before the flare is marked, or a refused diversion would
    // still use it up.
    EXPECT_EQ(state->use, drav_simulation::DecoyFlareUse::Live);
}

TEST(DecoyDiversion, ALuredArmedRocketDetonatesAtItsFlare) {
    Lure l;
    // No separate diversion is called in this test: the step of the guided weapon world has to
    // divert the rocket itself.
    const auto slot = l.rocket(60.0f);
    // A rocket covers about 10.7 units per tick, so 60 units take about six ticks, and 40 steps
    // leave ample room.
    for (int i = 0; i < 40 && l.guided().pool.live_count() > 0; ++i) {
        ASSERT_TRUE(l.guided().step(l.context()));
    }
    EXPECT_FALSE(l.guided().pool.projectile(*drav_simulation::GuidedProjectileId::try_new(slot)));
    const auto retired = l.guided().retirements.latest();
    ASSERT_TRUE(retired);
    EXPECT_EQ(retired->reason, GuidedRetirementReason::FlareIntercept);
    const auto flare_retired = l.flares().retirements.latest();
    ASSERT_TRUE(flare_retired);
    EXPECT_EQ(flare_retired->reason, DecoyFlareRetirementReason::Intercepted);
    ASSERT_TRUE(flare_retired->flare);
    // The rocket is retired at the flare's own position, not where its last movement would have
    // ended, hence the exact comparison of floats.
    EXPECT_EQ(retired->position[0], flare_retired->flare->sample.position.x);
    EXPECT_EQ(retired->position[2], flare_retired->flare->sample.position.z);
    const auto detonation = l.guided().detonations.latest();
    ASSERT_TRUE(detonation);
    EXPECT_EQ(detonation->position, retired->position);
    EXPECT_EQ(detonation->projectile_slot, slot);
    l.expect_bodies_follow_slots();
}

// Flare sequences count per ship, so both ships' first flares carry sequence 1: the rocket lured
// by ship 3's flare (slot 1) flies to that flare and retires it, not ship 2's flare in slot 0.
TEST(DecoyDiversion, ALuredRocketKeepsToItsOwnFlareWhenAnotherShipsSharesTheSequence) {
    Lure l;
    // This puts ship 3 300 units from ship 2, so the two flares are farther apart than the 240
    // units at which a flare can lure.
    l.place(3, 60.0f, 60.0f, -240.0f);
    press_flare(l, 3);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(l.flares().step(l.flare_context()));
    const auto first = l.flares().pool.flare(*drav_simulation::DecoyFlareId::try_new(0));
    const auto second = l.flares().pool.flare(*drav_simulation::DecoyFlareId::try_new(1));
    ASSERT_TRUE(first && second && second->can_divert);
    ASSERT_EQ(first->identity, second->identity);
    ASSERT_EQ(l.flares().owner_handles[1], l.ship(3).fleet_handle);

    const Float3 near = second->sample.position;
    // rocket() adds the offset to the stored position of the first flare. Subtracting that
    // position here cancels it, and the rocket starts 60 units in front of the second flare.
    const auto slot = l.rocket(60.0f, 0, l.ship(3).fleet_handle,
                               {near.x - l.flare.x, near.y - l.flare.y, near.z - l.flare.z});
    for (int i = 0; i < 40 && l.guided().pool.live_count() > 0; ++i) {
        ASSERT_TRUE(l.guided().step(l.context()));
        // The lure is checked after the first step only, because lured() turns false again once
        // the rocket has detonated and left its slot.
        if (i == 0) {
            ASSERT_TRUE(l.lured(slot));
        }
    }
    const auto retired = l.guided().retirements.latest();
    ASSERT_TRUE(retired);
    EXPECT_EQ(retired->reason, GuidedRetirementReason::FlareIntercept);
    const auto flare_retired = l.flares().retirements.latest();
    ASSERT_TRUE(flare_retired);
    EXPECT_EQ(flare_retired->flare_slot, 1);
    EXPECT_EQ(flare_retired->reason, DecoyFlareRetirementReason::Intercepted);
    // Ship 2's flare with the same sequence must still be in the pool.
    EXPECT_TRUE(l.flares().pool.flare(*drav_simulation::DecoyFlareId::try_new(0)));
    // Both lookups also take the owner: another ship's flare of that sequence is not the one.
    EXPECT_FALSE(l.flares().flare_by_sequence(first->identity, l.ship(3).fleet_handle));
    EXPECT_EQ(l.flares().flare_by_sequence(first->identity, l.ship(2).fleet_handle)->id.value(), 0);
    EXPECT_EQ(l.flares().flare_by_sequence(first->identity)->id.value(), 0);
}

// --- against the literal transcription ---------------------------------------------------------

std::uint64_t mix(std::uint64_t x) {
    // This is the SplitMix64 step. The additions and products are meant to wrap, which unsigned
    // arithmetic defines.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Each draw replaces the state, so one draw more or fewer shifts all later values of that
// scenario. The scenario number is the seed, so rerunning the test repeats its scenarios.
struct Draw {
    std::uint64_t state;
    std::uint64_t next() { return state = mix(state); }
    float uniform(float lo, float hi) {
        // The shift keeps the top 24 bits, which a float holds exactly. A draw of 8388608, half of
        // 2^24, between -150 and 150 gives -150 + 300 * 0.5 = 0.
        return lo + (hi - lo) * static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24);
    }
    // Gives 0 to n - 1, and n must not be zero.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

TEST(DecoyDiversion, MatchesTheLiteralTranscriptionOnAGeneratedArena) {
    GuidedFixture f;
    const auto& arena = f.runtime.arena->data;
    auto scratch = *arena_data::ArenaCollisionQueryScratch::try_for(arena);
    const float cx = static_cast<float>(arena.grid_width * arena.tile_size) * 0.5f;
    const float cz = static_cast<float>(arena.grid_height * arena.tile_size) * 0.5f;
    // Each scenario copies this untouched match, so flares committed in one scenario never carry
    // over to the next. The fixture's ships do carry over, which is why place, active and armor
    // are all set again below.
    const pg::PowerGridMatch baseline = f.match();
    std::uint64_t reference_probes = 0;
    std::size_t lures = 0;
    for (std::uint64_t scenario = 0; scenario < 2000; ++scenario) {
        SCOPED_TRACE(scenario);
        Draw draw{scenario};
        pg::PowerGridMatch match = baseline;
        std::array<std::uint64_t, 4> active_flares{};
        for (std::uint8_t p = 0; p < 4; ++p) {
            f.place(p, cx + draw.uniform(-150, 150), draw.uniform(10, 120),
                    cz + draw.uniform(-150, 150),
                    *drav_host_api::PhysicsVector3::try_new(draw.uniform(-40, 40), 0.0f,
                                                            draw.uniform(-40, 40)));
            // About one ship in eight is inactive, and one in eight has no armor, so owners in
            // either state come up too.
            f.ship(p).active = draw.below(8) != 0;
            f.ship(p).vitality.armor = draw.below(8) != 0 ? 50.0f : 0.0f;
            const auto fleet =
                *match.fleet().ship_by_handle(pg::ActorHandle{f.ship(p).fleet_handle});
            const std::string actor(fleet.actor_id);
            // Every ship gets an active flare in the fleet first. The pool flares drawn below may
            // then match that record or not.
            const auto flare = match.commit_decoy_flare(actor, fleet.team);
            ASSERT_TRUE(flare);
            active_flares[p] = flare->sequence;
        }
        AuthoritativeDecoyFlareWorld flares = AuthoritativeDecoyFlareWorld::new_world(4);
        const std::uint32_t flare_count = draw.below(7);
        for (std::uint32_t i = 0; i < flare_count; ++i) {
            const auto p = static_cast<std::uint8_t>(draw.below(4));
            const auto& ship = f.ship(p);
            const auto plan = drav_simulation::DecoyFlareFlightPlan::try_new(
                {ship.transform.position.x(), ship.transform.position.y(),
                 ship.transform.position.z()},
                draw.uniform(-1, 1), draw.uniform(-1, 1), draw.below(2) ? 1.0f : -1.0f,
                {120, 12, 30, 32, 8}, 30, 24.0f);
            // A drawn direction may give no flight plan. The scenario then simply has one flare
            // fewer.
            if (!plan) continue;
            // Three flares in four carry the sequence the fleet holds as active. The others get 50
            // or more, which the fleet does not hold, so the check against the fleet is exercised.
            const std::uint64_t sequence = draw.below(4) != 0 ? active_flares[p] : 50 + i;
            const auto slot = flares.pool.launch(
                {sequence, *plan, PlayerId{p}, static_cast<drav_gameplay::Team>(ship.team & 1u)});
            ASSERT_TRUE(slot);
            // One flare in ten is filed under handle 77 instead of its ship's, which brings the
            // check of the owner into play.
            flares.owner_handles[slot->value()] =
                draw.below(10) ? ship.fleet_handle : std::uint8_t{77};
            // Ages of up to 2.5 seconds mix young flares with older ones.
            flares.pool.advance(*slot, draw.uniform(0.0f, 2.5f));
        }
        drav_simulation::GuidedProjectilePool rockets;
        const std::uint32_t rocket_count = draw.below(25);
        for (std::uint32_t i = 0; i < rocket_count; ++i) {
            const auto& near = f.ship(static_cast<std::uint8_t>(draw.below(4)));
            drav_simulation::GuidedProjectileSpec spec;
            spec.position = {near.transform.position.x() + draw.uniform(-250, 250),
                             near.transform.position.y() + draw.uniform(-60, 60),
                             near.transform.position.z() + draw.uniform(-250, 250)};
            spec.direction = {draw.uniform(-1, 1), draw.uniform(-1, 1), draw.uniform(-1, 1)};
            spec.speed = 320;
            spec.lifetime_ticks = 240;
            spec.maximum_range = 2560;
            spec.turn_rate_milliradians_per_second = 4000;
            spec.tick_rate_hz = 30;
            // Shooter, target and team are drawn independently. A rocket may therefore home on its
            // own shooter or on a ship of its own team, and both sides must treat such odd rockets
            // alike.
            spec.tags = {f.ship(static_cast<std::uint8_t>(draw.below(4))).fleet_handle,
                         f.ship(static_cast<std::uint8_t>(draw.below(4))).fleet_handle,
                         static_cast<std::uint8_t>(draw.below(2)), 0};
            const auto id = rockets.launch(spec);
            ASSERT_TRUE(id && *id);
            if (draw.below(3) == 0) {
                ASSERT_TRUE(
                    rockets.advance_projectile(**id, draw.uniform(0.0f, 0.5f), std::nullopt));
            }
            // About one rocket in eight is already diverted before the comparison starts.
            if (draw.below(8) == 0) rockets.divert(**id, 99);
        }

        // Both sides work on their own copies of the same flares, rockets and match, so neither
        // sees what the other changed. The originals stay as they were for the count of lures.
        auto our_flares = flares;
        auto our_rockets = rockets;
        auto our_match = match;
        const auto ours =
            our_flares.divert_threats(our_rockets, {f.world(), our_match, arena, scratch});
        auto their_flares = flares;
        auto their_rockets = rockets;
        auto their_match = match;
        const auto theirs = drav_runtime_test::reference_divert_threats(
            their_flares, their_rockets, {f.world(), their_match, arena, scratch},
            &reference_probes);
        ASSERT_EQ(ours.has_value(), theirs.has_value());
        // All slots are compared, empty ones too, so a rocket that only one side removed is also
        // caught.
        for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
            const auto id = *drav_simulation::GuidedProjectileId::try_new(s);
            const auto a = our_rockets.projectile(id);
            const auto b = their_rockets.projectile(id);
            ASSERT_EQ(a.has_value(), b.has_value());
            if (!a) continue;
            ASSERT_EQ(a->guidance, b->guidance) << int(s);
            // Counts rockets whose guidance differs from before the diversion, so those that came
            // in already diverted do not count.
            lures += a->guidance != rockets.projectile(id)->guidance ? 1 : 0;
        }
        for (std::uint8_t s = 0; s < drav_simulation::kDecoyFlareCapacity; ++s) {
            const auto id = *drav_simulation::DecoyFlareId::try_new(s);
            const auto a = our_flares.pool.flare(id);
            const auto b = their_flares.pool.flare(id);
            ASSERT_EQ(a.has_value(), b.has_value());
            if (a) {
                ASSERT_EQ(a->use, b->use);
            }
        }
        for (std::uint8_t p = 0; p < 4; ++p) {
            const pg::ActorHandle handle{f.ship(p).fleet_handle};
            // A lure also clears the owner's active flare in the match, so equal pools alone would
            // not prove equal results.
            ASSERT_EQ(our_match.fleet().ship_by_handle(handle)->active_decoy_flare,
                      their_match.fleet().ship_by_handle(handle)->active_decoy_flare);
        }
    }
    // The scenarios exercise the lure, not only its refusals.
    EXPECT_GT(lures, 50u);
    // The numbers are printed for the reader; the count of reference probes is not checked.
    std::printf("lures %zu, reference probes %llu\n", lures,
                static_cast<unsigned long long>(reference_probes));
}

}  // namespace

}  // namespace decoy_flare_world_test

// The guided rocket world on the recording host: targeting, reservations, commits, flight,
// detonations and the texts of its errors.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control_frames.h"
#include "drav_runtime/guided_weapon_targeting.h"
#include "guided_fixture.h"

namespace guided_weapon_world_test {

namespace {

using namespace drav_runtime;
using drav_runtime_test::ControlFrame;
using drav_runtime_test::GuidedFixture;
using drav_runtime_test::PhysicsCall;
namespace pg = drav_simulation::power_grid;
using drav_gameplay::GuidedPayload;
using drav_gameplay::PlayerId;
using drav_simulation::Float3;
using Kind = GuidedWeaponWorldUpdateError::Kind;

// Body of rocket slot 0. It has to agree with the 357 that the fixture uses when it replays the
// switches.
constexpr std::uint32_t kBody0 = 357;

// Ship 0 stands where its rocket cell `cell` sits at the origin (identity orientation).
Float3 cell_at_origin(GuidedFixture& f, std::uint8_t cell) {
    // Placing the ship at the negated local offset cancels it out: a cell at (1, 2, 3) in the
    // ship's frame puts the ship at (-1, -2, -3) and the cell at zero. This holds because `place`
    // resets the orientation to identity.
    const auto local = f.runtime.ship_products->ship->rocket_cell_frame(cell);
    EXPECT_TRUE(local);
    f.place(0, -static_cast<float>(local->position.x), -static_cast<float>(local->position.y),
            -static_cast<float>(local->position.z));
    return {0.0f, 0.0f, 0.0f};
}

// Two layers to unwrap: the outer result holds an error, while the inner optional is empty when
// the target cannot be engaged. The tests write `*solve(...)` to look at the inner one, which
// presumes that no error occurred.
std::expected<std::optional<GuidedLaunchSolution>, GuidedWeaponWorldUpdateError> solve(
    GuidedFixture& f, std::uint8_t target, std::uint8_t cell = 0) {
    pg::GuidedLaunchTransaction transaction;
    transaction.cell_index = cell;
    return guided_weapon_targeting::launch_solution(f.ship(0), PlayerId{target}, transaction,
                                                    f.world(), f.match(), f.arena, f.scratch,
                                                    *f.runtime.ship_products->ship);
}

TEST(GuidedTargeting, LockRangeLineOfSightAndCells) {
    {
        GuidedFixture f;
        cell_at_origin(f, 0);
        const auto near = solve(f, 2);
        ASSERT_TRUE(near && *near);
        ASSERT_EQ((*near)->position, (Float3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ((*near)->target_handle, f.ship(2).fleet_handle);
        // The aim point is 2 units above the target.
        f.place(2, 900.0f, -2.0f, 0.0f);
        // With the target at y = -2 the aim point lies at y = 0, level with the cell, so the
        // distance is exactly 900. That still counts as in range, and 900.01 does not.
        EXPECT_TRUE(*solve(f, 2));
        f.place(2, 900.01f, -2.0f, 0.0f);
        EXPECT_FALSE(*solve(f, 2));
    }
    {
        GuidedFixture f({drav_runtime_test::arena_box("wall", {60, 0, 0}, {2, 40, 40}, 1)});
        cell_at_origin(f, 0);
        // The line from the origin to x = 120 runs through the wall at x = 60. At x = -120 the
        // distance is the same but the wall is on the other side, so the wall alone explains the
        // refusal.
        f.place(2, 120.0f, -2.0f, 0.0f);
        EXPECT_FALSE(*solve(f, 2));
        f.place(2, -120.0f, -2.0f, 0.0f);
        EXPECT_TRUE(*solve(f, 2));
    }
    GuidedFixture f;
    f.place(2, 0.0f, 50.0f, 200.0f);
    const auto cell1 = solve(f, 2, 1);
    const auto cell4 = solve(f, 2, 4);
    const auto cell0 = solve(f, 2, 0);
    ASSERT_TRUE(cell1 && *cell1 && cell4 && *cell4 && cell0 && *cell0);
    // Cells 1 and 4 share one launch solution while 0 and 1 start from different places, which
    // fits cell indexes that repeat every three.
    EXPECT_EQ(**cell4, **cell1);
    EXPECT_NE((*cell0)->position, (*cell1)->position);

    // The ship's own velocity is added to the rocket's: 1 * 320 + 40 = 360 along z. An infinite
    // ship velocity must give an error rather than spread into the solution.
    const auto velocity = guided_weapon_targeting::composed_launch_velocity(
        {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 40.0f}, 320);
    ASSERT_TRUE(velocity);
    EXPECT_EQ(*velocity, (Float3{0.0f, 0.0f, 360.0f}));
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(
        guided_weapon_targeting::composed_launch_velocity({0, 0, 1}, {inf, 0, 0}, 320).error().kind,
        Kind::InvalidLaunchFrame);
}

TEST(GuidedTargeting, UnengageableTargetsGiveNoSolution) {
    GuidedFixture f;
    f.place(2, 0.0f, 50.0f, 100.0f);
    // The friendly ship shares the enemy's position, so range and line of sight are the same for
    // both.
    f.place(1, 0.0f, 50.0f, 100.0f);
    EXPECT_FALSE(*solve(f, 1));   // friendly
    EXPECT_FALSE(*solve(f, 24));  // outside the ship slots
    f.ship(2).active = false;
    EXPECT_FALSE(*solve(f, 2));
    f.ship(2).active = true;
    f.ship(2).vitality.armor = 0.0f;
    EXPECT_FALSE(*solve(f, 2));
    // Restoring a little armor makes ship 2 a living target again, so the shared fleet handle is
    // the sole reason left for the next refusal. Each step here undoes the one before it.
    f.ship(2).vitality.armor = 1.0f;
    f.ship(2).fleet_handle = f.ship(0).fleet_handle;
    EXPECT_FALSE(*solve(f, 2));
}

TEST(GuidedTargeting, GuidanceAimsAboveTheLiveShipOfTheHandle) {
    GuidedFixture f;
    f.place(2, 5.0f, 6.0f, 7.0f, *drav_host_api::PhysicsVector3::try_new(1.0f, 2.0f, 3.0f));
    const auto guidance =
        guided_weapon_targeting::original_guidance_target(f.ship(2).fleet_handle, f.world());
    ASSERT_TRUE(guidance);
    // Guidance aims 1.5 above the ship, 6 + 1.5 = 7.5, whereas the launch solution uses a point 2
    // above. The velocity is passed on unchanged.
    EXPECT_EQ(guidance->position, (Float3{5.0f, 7.5f, 7.0f}));
    EXPECT_EQ(guidance->velocity, (Float3{1.0f, 2.0f, 3.0f}));
    f.ship(2).active = false;
    EXPECT_FALSE(
        guided_weapon_targeting::original_guidance_target(f.ship(2).fleet_handle, f.world()));
}

// Ship 0 presses at `frame` once.
void press(GuidedFixture& f, const PlayerControlFrame& frame) {
    // The frame stays applied after the step. A test that steps again without replacing it
    // therefore tests a held trigger.
    f.frame(0, frame);
    ASSERT_TRUE(f.guided().step(f.context()));
}

TEST(GuidedWorld, RefusedRequestsReserveNothing) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> target;
        GuidedWeaponRejection expected;
        // Breaks one condition on a fresh fixture before the press. It is a plain function
        // pointer, so the lambdas in the table cannot capture anything.
        void (*prepare)(GuidedFixture&);
    };
    const auto invalid = GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::InvalidTarget);
    const Case cases[] = {
        {"no target", std::nullopt,
         GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::NoTarget), [](GuidedFixture&) {}},
        {"id 24", 24, invalid, [](GuidedFixture&) {}},
        {"friendly", 1, invalid, [](GuidedFixture&) {}},
        {"self", 0, invalid, [](GuidedFixture&) {}},
        {"inactive", 2, invalid, [](GuidedFixture& f) { f.ship(2).active = false; }},
        {"no armor", 2, invalid, [](GuidedFixture& f) { f.ship(2).vitality.armor = 0.0f; }},
        {"same handle", 2, invalid,
         [](GuidedFixture& f) { f.ship(2).fleet_handle = f.ship(0).fleet_handle; }},
        {"behind range", 2, invalid, [](GuidedFixture& f) { f.place(2, 0.0f, 50.0f, 5000.0f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuidedFixture f;
        c.prepare(f);
        PlayerControlFrame frame;
        frame.weapons.guided_ordnance = true;
        // Without a target in the case the frame's target is left unset, which must be reported as
        // NoTarget and not as InvalidTarget.
        if (c.target) frame.target_player = PlayerId{*c.target};
        press(f, frame);
        const auto& slot = *f.guided().players[0];
        EXPECT_EQ(slot.last_rejection, c.expected);
        // The refusal has to leave both sides untouched: the player's slot in the rocket world and
        // the ship's record in the fleet. Energy held on one side alone would stay locked with no
        // launch to spend it.
        EXPECT_FALSE(slot.pending_transaction);
        EXPECT_FALSE(f.fleet(0).pending_guided_launch);
        EXPECT_EQ(f.fleet(0).reserved_energy_milli, 0u);
        // The rejection lasts one tick.
        ASSERT_TRUE(f.guided().step(f.context()));
        // The trigger is still held in this second step, so no new press is made and nothing
        // writes the rejection again.
        EXPECT_FALSE(f.guided().players[0]->last_rejection);
    }
}

TEST(GuidedWorld, AYoungShipConsumesThePress) {
    GuidedFixture f;
    // One tick short of the 300 that the fixture gives its ships.
    f.ship(0).materialization_elapsed_ticks = 299;
    press(f, ControlFrame().rocket(GuidedPayload::Kinetic, 2));
    // The press is marked as held even though it reserved nothing and gave no rejection. Coming of
    // age with the trigger down therefore does not fire; a new press is needed.
    EXPECT_TRUE(f.guided().players[0]->trigger_held);
    EXPECT_FALSE(f.guided().players[0]->last_rejection);
    EXPECT_FALSE(f.guided().players[0]->pending_transaction);
    f.ship(0).materialization_elapsed_ticks = 300;
    ASSERT_TRUE(f.guided().step(f.context()));
    EXPECT_FALSE(f.guided().players[0]->pending_transaction);  // still held: no press
}

// Starts its tests from a pending EMP reservation of ship 0 against ship 2, made by a real step
// and not by hand, so the rocket world and the fleet agree about it.
struct Reserved : GuidedFixture {
    Reserved() {
        place(2, 0.0f, 50.0f, 200.0f);
        guided().pending_deactivation[0] = true;  // a refused switch-off from an earlier tick
        frame(0, ControlFrame().rocket(GuidedPayload::Emp, 2));
        // These are EXPECTs because fatal assertions cannot be used in a constructor. If the
        // reservation fails, the test body still runs and dereferences an empty transaction.
        EXPECT_TRUE(guided().step(context()));
        EXPECT_TRUE(guided().players[0]->pending_transaction);
        // Drops the calls of the reserving step, so later counts and call positions start with the
        // test's own steps.
        host.clear_calls();
    }
    std::size_t calls_on(std::uint32_t body) const {
        std::size_t n = 0;
        for (const auto& call : host.calls())
            n += call.body == body ? 1 : 0;
        return n;
    }
};

TEST(GuidedWorld, AMaturedReservationLaunchesIntoTheLowestSlot) {
    Reserved f;
    // A copy, because the commit clears the optional and the event is compared with these values
    // afterwards.
    const auto transaction = *f.guided().players[0]->pending_transaction;
    // The argument is a number of ticks, not a target tick, so this relies on the match still
    // standing at tick 0. For a commit tick of 12 it advances 11, one short of maturity.
    ASSERT_TRUE(f.match().advance_ticks(static_cast<std::uint32_t>(transaction.commit_tick) - 1));
    ASSERT_TRUE(f.guided().step(f.context()));
    EXPECT_TRUE(f.guided().players[0]->pending_transaction);  // not yet
    EXPECT_EQ(f.guided().pool.live_count(), 0u);
    ASSERT_TRUE(f.match().advance_ticks(1));
    // Differs from the fixture's default of 7, which shows that the event takes its tick from the
    // context of the committing step and not from the reserving one.
    f.server_tick = 41;
    ASSERT_TRUE(f.guided().step(f.context()));

    const auto& slot = *f.guided().players[0];
    EXPECT_FALSE(slot.pending_transaction);
    EXPECT_FALSE(slot.pending_target_player_id);
    EXPECT_FALSE(slot.last_rejection);
    ASSERT_EQ(f.guided().pool.live_count(), 1u);
    // The slot is in use again, so no switch-off may still be owed for it; a leftover flag could
    // turn off the body of the new rocket.
    EXPECT_FALSE(f.guided().pending_deactivation[0]);
    const auto calls = f.host.calls();
    ASSERT_GE(calls.size(), 3u);
    // The body is moved before it is switched on, so it never becomes active at a pose left from
    // earlier use. The third call shows that a new rocket already flies in the step that launched
    // it.
    EXPECT_EQ(calls[0].call, PhysicsCall::SetTransform);
    EXPECT_EQ(calls[0].body, kBody0);
    EXPECT_EQ(calls[1].call, PhysicsCall::SetActive);
    EXPECT_EQ(calls[1].body, kBody0);
    EXPECT_TRUE(calls[1].active);
    EXPECT_EQ(calls[2].call, PhysicsCall::SetTransform);  // the first flight tick

    const auto event = f.guided().launches.latest();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event_sequence, 1u);
    EXPECT_EQ(event->server_tick, 41u);
    EXPECT_EQ(event->transaction_sequence, transaction.sequence);
    EXPECT_EQ(event->reserved_energy_milli, transaction.reserved_energy_milli);
    EXPECT_EQ(event->projectile_slot, 0);
    EXPECT_EQ(event->player_id, PlayerId{0});
    EXPECT_EQ(event->target_player_id, PlayerId{2});
    EXPECT_EQ(event->payload, GuidedPayload::Emp);
    const auto rocket =
        f.guided().pool.projectile(*drav_simulation::GuidedProjectileId::try_new(0));
    ASSERT_TRUE(rocket);
    // The tags hold fleet handles, not player ids; the event above holds the player ids.
    // Retirement and guidance find the ships again through these handles.
    EXPECT_EQ(rocket->tags[kGuidedTagOwner], f.ship(0).fleet_handle);
    EXPECT_EQ(rocket->tags[kGuidedTagTarget], f.ship(2).fleet_handle);
    EXPECT_EQ(rocket->tags[kGuidedTagTeam], 0);
    EXPECT_EQ(rocket->tags[kGuidedTagPayload], 1);
    EXPECT_FALSE(f.fleet(0).pending_guided_launch);
    f.expect_bodies_follow_slots();
}

// The strategic tick drops an expired reservation before any commit can see it, so a refused
// commit other than NotReady is shown with a mismatched sequence: the same path as Expired.
TEST(GuidedWorld, NotReadyKeepsTheReservationAndOtherRefusalsDropIt) {
    Reserved f;
    const auto transaction = *f.guided().players[0]->pending_transaction;
    // Solved for the cell of the reservation, so the request is sound in everything but its
    // timing.
    const auto solution = solve(f, 2, transaction.cell_index);
    ASSERT_TRUE(solution && *solution);
    GuidedLaunchRequest request{1,         **solution,  f.match(),  transaction,
                                f.ship(0), PlayerId{0}, PlayerId{2}};
    // A refused launch is still a successful call. The refusal is stored in the player's slot, and
    // an error is kept for failures that must stop the step.
    ASSERT_TRUE(f.guided().commit_launch(f.host, request));
    EXPECT_EQ(f.guided().players[0]->last_rejection,
              GuidedWeaponRejection::of_domain(pg::GuidedLaunchRejection::NotReady));
    EXPECT_TRUE(f.guided().players[0]->pending_transaction);
    // The fleet keeps its half of the reservation too, so the same transaction can be committed on
    // a later tick.
    EXPECT_TRUE(f.fleet(0).pending_guided_launch);

    // Changes the request's own copy; the fleet's pending transaction keeps its number, and the
    // two no longer match.
    request.transaction.sequence += 1;
    ASSERT_TRUE(f.guided().commit_launch(f.host, request));
    EXPECT_EQ(f.guided().players[0]->last_rejection,
              GuidedWeaponRejection::of_domain(pg::GuidedLaunchRejection::TransactionMismatch));
    EXPECT_FALSE(f.guided().players[0]->pending_transaction);
    EXPECT_EQ(f.host.call_count(), 0u);
    EXPECT_EQ(f.guided().pool.live_count(), 0u);
    // Neither refusal used up an event number, so the first real launch will still be number 1.
    EXPECT_EQ(f.guided().launches.next_sequence(), 1u);
}

TEST(GuidedWorld, AnExpiredReservationIsDroppedWithoutAnyCall) {
    Reserved f;
    const auto transaction = *f.guided().players[0]->pending_transaction;
    // One tick past the expiry, counted from tick 0 as before.
    ASSERT_TRUE(f.match().advance_ticks(static_cast<std::uint32_t>(transaction.expiry_tick) + 1));
    ASSERT_TRUE(f.guided().step(f.context()));
    EXPECT_FALSE(f.guided().players[0]->pending_transaction);
    // Expiry is silent: the reservation disappears without a rejection for the player to see,
    // unlike a target lost before the commit.
    EXPECT_FALSE(f.guided().players[0]->last_rejection);
    EXPECT_EQ(f.calls_on(kBody0), 0u);
    EXPECT_EQ(f.guided().pool.live_count(), 0u);
}

TEST(GuidedWorld, ALostTargetCancelsAndADeadLauncherCancelsSilently) {
    {
        Reserved f;
        // 20 ticks reach the commit tick without passing the expiry, as the full-pool test shows
        // by trying a commit after the same wait.
        ASSERT_TRUE(f.match().advance_ticks(20));
        f.ship(2).active = false;
        ASSERT_TRUE(f.guided().step(f.context()));
        EXPECT_EQ(f.guided().players[0]->last_rejection,
                  GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::InvalidTarget));
        // Cancelling has to clear the fleet's record and give back the energy, not just empty the
        // player's slot.
        EXPECT_FALSE(f.fleet(0).pending_guided_launch);
        EXPECT_EQ(f.fleet(0).reserved_energy_milli, 0u);
    }
    Reserved f;
    // No ticks are advanced here, so the cancellation comes from the dead launcher before the
    // launch is due.
    f.ship(0).vitality.armor = 0.0f;
    ASSERT_TRUE(f.guided().step(f.context()));
    EXPECT_FALSE(f.guided().players[0]->last_rejection);
    EXPECT_FALSE(f.guided().players[0]->pending_transaction);
    EXPECT_FALSE(f.fleet(0).pending_guided_launch);
    EXPECT_EQ(f.fleet(0).reserved_energy_milli, 0u);
}

drav_simulation::GuidedProjectileSpec rocket_spec(Float3 position, std::uint8_t owner,
                                                  std::uint8_t target,
                                                  std::uint32_t lifetime = 240) {
    drav_simulation::GuidedProjectileSpec spec;
    spec.position = position;
    spec.direction = {0.0f, 0.0f, 1.0f};
    spec.speed = 320;
    spec.lifetime_ticks = lifetime;
    spec.maximum_range = 2560;
    // Taking speed as units per second, the default 240 ticks at 30 Hz last 8 seconds and cover
    // 320 * 8 = 2560, the maximum range. A shorter lifetime makes time the limit that is met
    // first.
    spec.turn_rate_milliradians_per_second = 4000;
    spec.tick_rate_hz = 30;
    spec.tags = {owner, target, 0, 0};
    return spec;
}

TEST(GuidedWorld, AFullPoolDefersTheCommitWithoutRejection) {
    Reserved f;
    // Fills all 72 slots, far above the ships at y = 500, so the mature reservation finds no free
    // one.
    for (int i = 0; i < 72; ++i) {
        ASSERT_TRUE(f.guided().pool.launch(rocket_spec({float(i), 500.0f, 0.0f}, 9, 9)));
    }
    ASSERT_TRUE(f.match().advance_ticks(20));
    // The second pass shows that waiting is stable: the reservation survives a failed try and is
    // tried again in the next step, with the shortage shown by its own flag.
    for (int tick = 0; tick < 2; ++tick) {
        ASSERT_TRUE(f.guided().step(f.context()));
        EXPECT_TRUE(f.guided().players[0]->pool_exhausted);
        EXPECT_FALSE(f.guided().players[0]->last_rejection);
        EXPECT_TRUE(f.guided().players[0]->pending_transaction);
    }
}

TEST(GuidedWorld, ARefusedActivationFreesTheSlotAndWritesNoEvent) {
    Reserved f;
    ASSERT_TRUE(f.match().advance_ticks(20));
    // The reservation is mature by now, so the first host call on this body belongs to the launch
    // itself.
    f.host.refuse_body(kBody0, drav_host_api::HostPhysicsError::BodyMissing);
    const auto stepped = f.guided().step(f.context());
    ASSERT_FALSE(stepped);
    EXPECT_EQ(stepped.error().kind, Kind::Host);
    EXPECT_EQ(stepped.error().host, drav_host_api::HostPhysicsError::BodyMissing);
    // The pool slot was taken before the host refused, so it has to be given back. Otherwise a
    // rocket without an active body would go on flying, and the journal must not announce a launch
    // that did not happen.
    EXPECT_EQ(f.guided().pool.live_count(), 0u);
    EXPECT_FALSE(f.guided().launches.latest());
    f.expect_bodies_follow_slots();
}

TEST(GuidedWorld, ExpiredRocketsRetireWithoutDetonation) {
    GuidedFixture f;
    ASSERT_TRUE(f.guided().pool.launch(
        rocket_spec({1.0f, 2.0f, 3.0f}, f.ship(0).fleet_handle, f.ship(2).fleet_handle, 1)));
    // With a lifetime of one tick the rocket flies through this step and is still live; the next
    // step finds it expired and retires it.
    ASSERT_TRUE(f.guided().step(f.context()));
    ASSERT_EQ(f.guided().pool.live_count(), 1u);
    ASSERT_TRUE(f.guided().step(f.context()));
    EXPECT_EQ(f.guided().pool.live_count(), 0u);
    const auto retired = f.guided().retirements.latest();
    ASSERT_TRUE(retired);
    EXPECT_EQ(retired->reason, GuidedRetirementReason::LifetimeOrRange);
    EXPECT_EQ(retired->projectile_slot, 0);
    // It started at z = 3, so the record holds the place where the rocket ended and not where it
    // was launched.
    EXPECT_GT(retired->position[2], 3.0f);
    EXPECT_FALSE(f.guided().detonations.latest());
    const auto& last = f.host.calls().back();
    EXPECT_EQ(last.call, PhysicsCall::SetActive);
    EXPECT_EQ(last.body, kBody0);
    EXPECT_FALSE(last.active);
    f.expect_bodies_follow_slots();
}

TEST(GuidedWorld, FullJournalsRefuseAndWriteNothing) {
    GuidedFixture f;
    auto& guided = f.guided();
    // Starting at the largest 64-bit number leaves no next sequence number, so a write has to be
    // refused rather than wrap to 0 and break the order of events.
    guided.retirements =
        decltype(guided.retirements)::starting_at(std::numeric_limits<std::uint64_t>::max());
    guided.launches =
        decltype(guided.launches)::starting_at(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(guided.record_retirement({0, 0, 0}, 3, GuidedRetirementReason::LifetimeOrRange)
                  .error()
                  .kind,
              Kind::TimelineOverflow);
    EXPECT_EQ(guided.publish_launch({}).error().kind, Kind::TimelineOverflow);
    EXPECT_FALSE(guided.retirements.latest());
    EXPECT_FALSE(guided.launches.latest());
}

// --- detonation --------------------------------------------------------------------------------

struct Detonation : GuidedFixture {
    // Parks the ships at x = 1000 to 1300 and z = 1000, far outside the blast at (0, 50, 0). Each
    // test then moves in just the ships it wants hit, and the hit counts stay exact.
    Detonation() {
        for (std::uint8_t p = 0; p < 4; ++p)
            place(p, 1000.0f + 100.0f * p, 50.0f, 1000.0f);
    }
    GuidedDetonatingRocket rocket(GuidedPayload payload = GuidedPayload::Kinetic) {
        return {{0.0f, 0.0f, 300.0f}, drav_gameplay::Team::A, payload, 5, ship(0).fleet_handle};
    }
    std::expected<GuidedDetonationEvent, GuidedWeaponWorldUpdateError> detonate(
        const GuidedDetonatingRocket& r, std::optional<std::uint8_t> slot = std::nullopt,
        std::uint8_t hull_mark = 2) {
        return guided().detonate_parts(detonation(), r, {0.0f, 50.0f, 0.0f}, nullptr, slot,
                                       hull_mark);
    }
};

TEST(GuidedDetonation, KineticSplashFallsOffToNothingAt24) {
    const struct {
        float distance;
        // The rows fit a fall with the square of the distance left to 24, measured from 8. At 16
        // half of those 16 units is left, and 0.5 * 0.5 * 90 = 22.5.
        float armor_taken;
    } rows[] = {{8.0f, 90.0f}, {16.0f, 22.5f}, {24.0f, 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.distance);
        Detonation f;
        f.place(2, row.distance, 50.0f, 0.0f);
        // Vitality is shield first, then armor. With no shield all damage shows in the armor, and
        // 100 is enough to survive the 90 of the nearest row.
        f.ship(2).vitality = {0.0f, 100.0f};
        const auto event = f.detonate(f.rocket());
        ASSERT_TRUE(event);
        EXPECT_FLOAT_EQ(100.0f - f.ship(2).vitality.armor, row.armor_taken);
        // A ship at the very edge takes nothing and is not counted as hit.
        EXPECT_EQ(event->ships_hit, row.armor_taken > 0.0f ? 1 : 0);
        EXPECT_EQ(event->enemy_ships_hit, event->ships_hit);
        EXPECT_FLOAT_EQ(event->ship_damage, row.armor_taken);
    }
}

TEST(GuidedDetonation, ShieldsAbsorbByPayload) {
    const struct {
        GuidedPayload payload;
        std::uint8_t hull_mark;
        float armor_left;
    } rows[] = {{GuidedPayload::Kinetic, 2, 70.0f},
                {GuidedPayload::Emp, 2, 88.0f},
                {GuidedPayload::Kinetic, 1, 70.0f},
                {GuidedPayload::Kinetic, 0, 100.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.hull_mark));
        Detonation f;
        f.place(2, 0.0f, 50.0f, 0.0f);
        f.ship(2).vitality = {40.0f, 100.0f};
        const auto event = f.detonate(f.rocket(row.payload), std::uint8_t{2}, row.hull_mark);
        ASSERT_TRUE(event);
        EXPECT_FLOAT_EQ(f.ship(2).vitality.shield, 0.0f);
        EXPECT_FLOAT_EQ(f.ship(2).vitality.armor, row.armor_left);
        // The event reports what was really taken from shield and armor together. For the EMP row
        // that is 40 + 100 - 88 = 52, and for hull mark 0 just the 40 of shield.
        EXPECT_FLOAT_EQ(event->ship_damage, 40.0f + 100.0f - row.armor_left);
    }
}

TEST(GuidedDetonation, FriendsAreHitAndWallsShelter) {
    Detonation f;
    f.place(0, 4.0f, 50.0f, 0.0f);   // the owner
    f.place(1, 0.0f, 50.0f, 10.0f);  // a teammate
    f.place(2, 0.0f, 50.0f, -6.0f);
    const auto event = f.detonate(f.rocket());
    ASSERT_TRUE(event);
    // The distances are 4, 10 and 6, all within reach. The owner counts as friendly and is not
    // spared, so 2 friendly and 1 enemy make 3.
    EXPECT_EQ(event->ships_hit, 3);
    EXPECT_EQ(event->friendly_ships_hit, 2);
    EXPECT_EQ(event->enemy_ships_hit, 1);
    EXPECT_EQ(event->owner_player_id, PlayerId{0});
    EXPECT_EQ(event->projectile_slot, 5);

    Detonation walled;
    walled.arena = drav_runtime_test::tiny_arena(
        {drav_runtime_test::arena_box("wall", {5, 50, 0}, {1, 10, 10}, 1)});
    // The scratch was prepared from the fixture's first arena, so it has to be rebuilt whenever
    // the arena is replaced.
    walled.scratch = *arena_data::ArenaCollisionQueryScratch::try_for(walled.arena);
    // At distance 10 the teammate in the open was hit, so it is the wall at x = 5 that shelters
    // this ship.
    walled.place(2, 10.0f, 50.0f, 0.0f);
    const auto sheltered = walled.detonate(walled.rocket());
    ASSERT_TRUE(sheltered);
    EXPECT_EQ(sheltered->ships_hit, 0);
    EXPECT_FLOAT_EQ(walled.ship(2).vitality.armor, 100.0f);
}

TEST(GuidedDetonation, AKillIsRecordedAndRewarded) {
    Detonation f;
    f.place(2, 0.0f, 50.0f, 0.0f);
    f.ship(2).vitality = {0.0f, 10.0f};
    const auto team = f.fleet(0).team;
    // Read before the blast, so the check below measures just the reward: 10000 thousandths, or 10
    // points, for the team of the rocket's owner.
    const auto credit = f.match().team_score_milli(team);
    const auto event = f.detonate(f.rocket(GuidedPayload::Emp));
    ASSERT_TRUE(event);
    EXPECT_FALSE(f.ship(2).active);
    // The kill must also mark the ship as dirty, not just inactive.
    EXPECT_TRUE(f.ship(2).native_dirty);
    const auto elimination = f.runtime.combat_world->eliminations.latest();
    ASSERT_TRUE(elimination);
    EXPECT_EQ(elimination->weapon, CombatWeapon::EmpRocket);
    EXPECT_EQ(elimination->victim_player_id, 2);
    EXPECT_EQ(elimination->attacker_player_id, PlayerId{0});
    EXPECT_EQ(f.match().team_score_milli(team), credit + 10000);
}

TEST(GuidedDetonation, ANonFiniteVelocityLeavesNoSequenceGap) {
    Detonation f;
    auto bad = f.rocket();
    bad.velocity.x = std::numeric_limits<float>::quiet_NaN();
    const auto refused = f.detonate(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::InvalidLaunchFrame);
    const auto written = f.detonate(f.rocket());
    ASSERT_TRUE(written);
    // The refused blast took no number, so the first one written is 1 and can be looked up under
    // it.
    EXPECT_EQ(written->event_sequence, 1u);
    EXPECT_EQ(f.guided().detonations.lookup(1), *written);

    f.guided().detonations =
        decltype(f.guided().detonations)::starting_at(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(f.detonate(f.rocket()).error().kind, Kind::TimelineOverflow);
}

TEST(GuidedDetonation, MissingOwnerFails) {
    Detonation f;
    auto r = f.rocket();
    // No ship carries this handle, so the blast has nobody to credit and fails instead of going on
    // without an owner.
    r.owner_handle = 200;
    EXPECT_EQ(f.detonate(r).error().kind, Kind::MissingPlayer);
}

// --- texts -------------------------------------------------------------------------------------

TEST(GuidedTexts, EveryDisplayText) {
    using E = GuidedWeaponWorldUpdateError;
    // Builds an error by setting its fields directly, for the kinds whose nested error is filled
    // in by hand in the rows below.
    const auto with = [](auto set) {
        E e;
        set(e);
        return e;
    };
    const struct {
        E error;
        const char* text;
    } rows[] = {
        {E::of(Kind::MissingPlayer), "guided weapon player is missing"},
        {E::of(Kind::MissingStrategicShip), "guided weapon strategic ship is missing"},
        {E::of(Kind::InvalidLaunchFrame), "guided launch frame is invalid"},
        {E::of(Kind::InvalidProjectileBody), "guided projectile body identity is invalid"},
        {E::of(Kind::TimelineOverflow), "guided weapon timeline overflowed"},
        {E::of_simulation(drav_simulation::SimulationInputError::non_finite("ship damage")),
         "ship damage must be finite"},
        {E::of_simulation(
             drav_simulation::SimulationInputError::out_of_range("guided projectile rules")),
         "guided projectile rules is outside its valid range"},
        {E::of_arena({arena_data::ArenaCollisionQueryErrorKind::InvalidPreparedData, {}}),
         "arena collision query found inconsistent prepared data"},
        {with([](E& e) {
             e.kind = Kind::Fleet;
             e.fleet = pg::FleetMutationError::of(pg::FleetMutationErrorKind::StateConflict);
         }),
         "fleet state violates its validated rules"},
        {E::of_guided(pg::GuidedLaunchRejection::Expired), "guided launch transaction has expired"},
        {E::of_guided(pg::GuidedLaunchRejection::StateConflict),
         "guided launch resources conflict with its reservation"},
        {with([](E& e) {
             e.kind = Kind::Combat;
             e.combat = {CombatWorldError::Kind::TimelineOverflow};
         }),
         "combat elimination timeline overflowed"},
        {E::of_flare(
             DecoyFlareWorldUpdateError::of(DecoyFlareWorldUpdateError::Kind::TimelineOverflow)),
         "decoy flare timeline overflowed"},
        {with([](E& e) {
             e.kind = Kind::Physical;
             e.physical = PhysicalShipWorldUpdateError::of(
                 PhysicalShipWorldUpdateErrorKind::ExplosionCapacity);
         }),
         "explosion chain exceeded its fixed-step capacity"},
        {E::of_host(drav_host_api::HostPhysicsError::EventRejected),
         "native physics emitted a malformed event or callback panicked"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(to_string(row.error), row.text);

    using F = DecoyFlareWorldUpdateError;
    F flare = F::of(F::Kind::Flare);
    // The Flare kind adds no text of its own and passes on that of the nested rejection, so the
    // two strings must be equal.
    flare.flare = pg::DecoyFlareRejection::RecoveryBlocked;
    EXPECT_EQ(to_string(flare),
              std::string(pg::to_string(pg::DecoyFlareRejection::RecoveryBlocked)));
    EXPECT_EQ(to_string(F::of(F::Kind::MissingPlayer)), "decoy flare player is missing");
    EXPECT_EQ(to_string(F::of(F::Kind::MissingStrategicShip)),
              "decoy flare strategic ship is missing");

    EXPECT_EQ(debug_string(GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::NoTarget)),
              "NoTarget");
    // A wrapped rejection shows its inner name in brackets, while a plain one is the bare name.
    EXPECT_EQ(debug_string(GuidedWeaponRejection::of_domain(pg::GuidedLaunchRejection::NotReady)),
              "Domain(NotReady)");
    // The numbers are checked literally, so reordering or inserting rejections must not shift
    // them.
    EXPECT_EQ(GuidedWeaponRejection::of_domain(pg::GuidedLaunchRejection::StateConflict).code(),
              11);
    EXPECT_EQ(GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::MatchComplete).code(), 14);
    EXPECT_EQ(debug_string(GuidedRetirementReason::FlareIntercept), "FlareIntercept");
}

}  // namespace

namespace {

TEST(GuidedWorld, AMissingShipOrPlayerStateFailsTheTick) {
    {
        GuidedFixture f;
        // Ship 3 has no part in any shot, yet its absence fails the whole step in both worlds:
        // every fleet ship has to be present.
        f.world().ships[3].reset();
        const auto stepped = f.guided().step(f.context());
        ASSERT_FALSE(stepped);
        EXPECT_EQ(stepped.error().kind, Kind::MissingPlayer);
        const auto flared = f.flares().step(f.flare_context());
        ASSERT_FALSE(flared);
        EXPECT_EQ(flared.error().kind, DecoyFlareWorldUpdateError::Kind::MissingPlayer);
    }
    GuidedFixture f;
    // Here the ships are all present and the per-player state is missing. Each world keeps its own
    // table, so both entries are cleared and each step must notice its own gap.
    f.guided().players[1].reset();
    f.flares().players[1].reset();
    EXPECT_EQ(f.guided().step(f.context()).error().kind, Kind::MissingPlayer);
    EXPECT_EQ(f.flares().step(f.flare_context()).error().kind,
              DecoyFlareWorldUpdateError::Kind::MissingPlayer);
}

}  // namespace

}  // namespace guided_weapon_world_test

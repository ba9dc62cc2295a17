// Projectile presentation and the translators of replicated events.

#include "drav_client_network/event_presentation.h"
#include "drav_client_network/projectile_presentation.h"
#include "reception_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace drav_client_network {
namespace presentation_test {

namespace {

using namespace drav_reception_tests;
using Kind = ReplicatedProjectileKind;
using projectile_presentation::Vec3;

// Snapshots are built the way the receiver builds them: through the projectile assembler.
ProjectileSnapshot snapshot(std::uint64_t tick, const std::vector<ReplicatedProjectile>& list) {
    // A new assembler for each call takes the list as chunk 0 of 1, so it is complete at once and
    // the ticks of earlier calls do not matter here. The result is returned by value and outlives
    // the assembler.
    ProjectileFrameAssembler a;
    EXPECT_EQ(a.offer(projectile_chunk(tick, 0, 1, list)), ChunkAssemblyOutcome::Complete);
    return *a.latest_snapshot();
}

// Position and velocity are hundredths: 1000 means 10 units, or 10 units per second.
ReplicatedProjectile bolt(std::int32_t id, std::uint16_t charge, Vector3i position = {0, 0, 0},
                          Vector3i velocity = {0, 0, 0}) {
    return projectile(id, Kind::Plasma, position, velocity, charge);
}

// The reference points into the state, so later snapshots and updates change what it shows. Tests
// that compare before and after take a copy.
const PresentedProjectile& presented(const ProjectilePresentationState& s, Kind kind,
                                     std::int32_t id) {
    const auto slot = projectile_slot(kind, id);
    EXPECT_TRUE(slot && s.slot(*slot));
    return *s.slot(*slot);
}

TEST(ProjectileSlots, IdentitiesMapToTheirKindsSlotsAndNothingElse) {
    struct Row {
        Kind kind;
        std::int32_t identity;
        std::optional<std::size_t> slot;
    };
    // The rows pin the ranges: plasma 0 to 99 takes slots 0 to 99, rockets 1000 to 1071 share 100
    // to 171 whichever kind they are, and flares 2000 to 2023 take 172 to 195. Identity 1071, for
    // instance, gives 1071 - 1000 + 100 = 171.
    const Row rows[] = {
        {Kind::Plasma, 0, 0},          {Kind::Plasma, 99, 99},
        {Kind::Plasma, 100, {}},       {Kind::KineticRocket, 1000, 100},
        {Kind::EmpRocket, 1071, 171},  {Kind::KineticRocket, 1072, {}},
        {Kind::DecoyFlare, 2000, 172}, {Kind::DecoyFlare, 2023, 195},
        {Kind::DecoyFlare, 1999, {}},  {Kind::Plasma, -1, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(projectile_slot(row.kind, row.identity), row.slot) << row.identity;
}

TEST(ProjectilePresentationState, PlasmaScaleGrowsWithChargeUpToAThousand) {
    ProjectilePresentationState s;
    s.offer_snapshot(snapshot(1, {bolt(1, 0), bolt(2, 500), bolt(3, 1000),
                                  projectile(1004, Kind::KineticRocket, {}, {}, 900)}));
    // The scale is 1 + 1.2 · charge / 1000, so 500 gives 1.6. The charge of 900 given to the
    // rocket counts for nothing: it is shown with scale 1 and charge 0.
    EXPECT_FLOAT_EQ(presented(s, Kind::Plasma, 1).scale, 1.0f);
    EXPECT_FLOAT_EQ(presented(s, Kind::Plasma, 2).scale, 1.6f);
    EXPECT_FLOAT_EQ(presented(s, Kind::Plasma, 3).scale, 2.2f);
    EXPECT_EQ(presented(s, Kind::Plasma, 2).charge, 500u);
    EXPECT_FLOAT_EQ(presented(s, Kind::KineticRocket, 1004).scale, 1.0f);
    EXPECT_EQ(presented(s, Kind::KineticRocket, 1004).charge, 0u);
    EXPECT_EQ(s.counters().created, 4u);
    EXPECT_EQ(s.counters().snapshots, 1u);
}

TEST(ProjectilePresentationState, MissingProjectileRetiresAtOnceAndReturnsFresh) {
    ProjectilePresentationState s;
    s.offer_snapshot(snapshot(1, {bolt(5, 0, {1000, 0, 0}, {2000, 0, 0})}));
    // 20 units per second for 0.05 s build up a distance, which makes the zero expected after the
    // return meaningful.
    s.update(0.05f);
    EXPECT_GT(presented(s, Kind::Plasma, 5).distance, 0.0f);
    s.offer_snapshot(snapshot(2, {bolt(6, 0)}));
    EXPECT_FALSE(s.slot(5));
    EXPECT_EQ(s.counters().retired, 1u);
    // The bolt counts as a new creation: it is drawn at 30 at once, with no blend from where it
    // was last seen. The three creations are 5, 6 and 5 again.
    s.offer_snapshot(snapshot(3, {bolt(5, 0, {3000, 0, 0})}));
    const auto& p = presented(s, Kind::Plasma, 5);
    EXPECT_EQ(p.drawn_position, (Vec3{30.0f, 0.0f, 0.0f}));
    EXPECT_EQ(p.distance, 0.0f);
    EXPECT_EQ(s.counters().created, 3u);
}

TEST(ProjectilePresentationState, RetiredRocketComesBackOnlyWithANewerSnapshot) {
    ProjectilePresentationState s;
    const auto rocket = projectile(1005, Kind::KineticRocket);
    s.offer_snapshot(snapshot(110, {rocket}));
    // The detonation empties the slot and leaves tick 120 as a mark on it. A snapshot may arrive
    // after the event and still describe a tick up to 120, which would bring the rocket back; the
    // mark holds it off until a newer one comes.
    const auto effect = projectile_presentation_effect(
        0, s, replicated_event(9, ProjectileEventKind::Detonation, Kind::KineticRocket, 1005, 120));
    ASSERT_TRUE(effect);
    EXPECT_FALSE(s.slot(105));
    EXPECT_EQ(s.retirement_tick(105), std::optional<std::uint64_t>(120));
    // 118 is newer than the last snapshot, 110, so it is the mark that refuses the rocket.
    s.offer_snapshot(snapshot(118, {rocket}));
    EXPECT_FALSE(s.slot(105));
    EXPECT_EQ(s.counters().stale, 1u);
    s.offer_snapshot(snapshot(120, {rocket}));
    EXPECT_FALSE(s.slot(105));
    s.offer_snapshot(snapshot(121, {rocket}));
    EXPECT_TRUE(s.slot(105));
    EXPECT_FALSE(s.retirement_tick(105));
}

TEST(ProjectilePresentationState, UpdateBlendsTowardTheExtrapolatedTarget) {
    ProjectilePresentationState s;
    s.offer_snapshot(snapshot(1, {bolt(1, 0, {0, 0, 0}, {1000, 0, 0})}));
    // A later snapshot moves the target 1 unit ahead of where the bolt is drawn.
    s.offer_snapshot(snapshot(2, {bolt(1, 0, {100, 0, 0}, {1000, 0, 0})}));
    // The drawn point and the target are both carried along by the velocity, 0.16 units, and the
    // blend then closes part of the gap of 1: 0.16 + 0.299 · 1, about 0.459. Carrying both keeps
    // the flight itself from adding to the gap.
    s.update(0.016f);
    const float blend = 1.0f - std::exp(-0.016f / 0.045f);
    EXPECT_NEAR(blend, 0.30f, 0.002f);
    // carried = 0 + 10·0.016; aim = 1 + 10·0.016
    const float carried = 10.0f * 0.016f;
    EXPECT_NEAR(presented(s, Kind::Plasma, 1).drawn_position[0],
                carried + blend * (1.0f + carried - carried), 1e-5f);
    EXPECT_NEAR(presented(s, Kind::Plasma, 1).age, 0.016f, 1e-7f);
}

TEST(ProjectilePresentationState, LongFrameBlendsAsAQuarterAndExtrapolatesAtMost012) {
    ProjectilePresentationState s;
    s.offer_snapshot(snapshot(1, {bolt(1, 0, {0, 0, 0}, {1000, 0, 0})}));
    s.update(1.0f);
    const auto& p = presented(s, Kind::Plasma, 1);
    // Drawn and target agree, so the bolt sits where 0.12 s of flight takes it.
    EXPECT_NEAR(p.drawn_position[0], 1.2f, 1e-5f);
    EXPECT_FLOAT_EQ(p.age, 0.12f);
    // Age is already at its limit of 0.12, so another second moves nothing.
    s.update(1.0f);
    EXPECT_NEAR(presented(s, Kind::Plasma, 1).drawn_position[0], 1.2f, 1e-5f);
    // The blend of a 1 s frame is that of 0.25 s.
    ProjectilePresentationState a, b;
    // Bolts at rest leave only the blend to see. For 0.25 s it is 1 - exp(-0.25 / 0.045), about
    // 0.996, so 4.98 of the 5 units are covered; an unlimited second would cover practically all
    // of them.
    for (auto* x : {&a, &b}) {
        x->offer_snapshot(snapshot(1, {bolt(1, 0, {0, 0, 0}, {0, 0, 0})}));
        x->offer_snapshot(snapshot(2, {bolt(1, 0, {500, 0, 0}, {0, 0, 0})}));
    }
    a.update(1.0f);
    b.update(0.25f);
    EXPECT_EQ(presented(a, Kind::Plasma, 1).drawn_position,
              presented(b, Kind::Plasma, 1).drawn_position);
}

TEST(ProjectilePresentationState, NegativeOrNaNFrameTimeMovesNothing) {
    for (const float dt : {-0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        ProjectilePresentationState s;
        s.offer_snapshot(snapshot(1, {bolt(1, 0, {0, 0, 0}, {1000, 0, 0})}));
        // The gap of 1 unit and the velocity ensure that a real step would show against the copy
        // taken next.
        s.offer_snapshot(snapshot(2, {bolt(1, 0, {100, 0, 0}, {1000, 0, 0})}));
        const auto before = presented(s, Kind::Plasma, 1);
        s.update(dt);
        EXPECT_EQ(presented(s, Kind::Plasma, 1), before);
    }
}

TEST(ProjectilePresentationState, TrailsGrowWithDistanceByKind) {
    ProjectilePresentationState s;
    s.offer_snapshot(snapshot(
        1, {bolt(1, 0, {}, {1000, 0, 0}), projectile(1001, Kind::EmpRocket, {}, {1000, 0, 0}),
            projectile(2001, Kind::DecoyFlare, {}, {0, 0, 0})}));
    EXPECT_EQ(presented(s, Kind::DecoyFlare, 2001).trail, 1.0f);
    EXPECT_EQ(presented(s, Kind::Plasma, 1).trail, 0.0f);
    // The trail is distance over 10 units for plasma and over 18 for the EMP rocket, limited to 1,
    // while a flare has 1 from the start. Distance grows by speed times the whole frame time,
    // unlike the drawn position, which stops at 0.12 s of flight.
    s.update(0.5f);  // 5 units at 10 per second
    EXPECT_NEAR(presented(s, Kind::Plasma, 1).trail, 0.5f, 1e-6f);
    EXPECT_NEAR(presented(s, Kind::EmpRocket, 1001).trail, 5.0f / 18.0f, 1e-6f);
    s.update(0.5f);
    EXPECT_EQ(presented(s, Kind::Plasma, 1).trail, 1.0f);
    EXPECT_NEAR(presented(s, Kind::EmpRocket, 1001).trail, 10.0f / 18.0f, 1e-6f);
    s.update(1.0f);
    EXPECT_EQ(presented(s, Kind::EmpRocket, 1001).trail, 1.0f);
    EXPECT_EQ(presented(s, Kind::DecoyFlare, 2001).trail, 1.0f);
}

TEST(ProjectilePresentationState, LaunchAnchoredBeforeItsSnapshotAppearsAtTheLocalPosition) {
    ProjectilePresentationState s;
    // With nothing presented yet, the anchor waits for the snapshot. These positions are in units,
    // while the snapshot's 1500 means 15.
    s.rebase_launch(1010, Kind::KineticRocket, {10, 0, 0}, {12, 1, 0});
    EXPECT_FALSE(s.slot(110));
    s.offer_snapshot(
        snapshot(5, {projectile(1010, Kind::KineticRocket, {1500, 0, 0}, {100, 0, 0})}));
    const auto& p = presented(s, Kind::KineticRocket, 1010);
    EXPECT_EQ(p.drawn_position, (Vec3{12, 1, 0}));
    EXPECT_EQ(p.target_position, (Vec3{17, 1, 0}));  // 15 plus the anchor offset (2, 1, 0)
    const auto before = p;
    // Without the skip, the first frame would already draw the rocket away from its launch point.
    s.update(0.016f);  // skipped once
    EXPECT_EQ(presented(s, Kind::KineticRocket, 1010), before);
    s.update(0.016f);
    EXPECT_NE(presented(s, Kind::KineticRocket, 1010).drawn_position, before.drawn_position);
    // The offset stays applied while the rocket flies.
    s.offer_snapshot(
        snapshot(6, {projectile(1010, Kind::KineticRocket, {1600, 0, 0}, {100, 0, 0})}));
    EXPECT_EQ(presented(s, Kind::KineticRocket, 1010).target_position, (Vec3{18, 1, 0}));
}

TEST(ProjectilePresentationState, AnchoringAPresentedProjectileMovesItAndKindChangeDropsTheAnchor) {
    ProjectilePresentationState s;
    s.offer_snapshot(snapshot(1, {projectile(1020, Kind::EmpRocket, {500, 0, 0})}));
    // Only the drawn point jumps to the anchor. The target stays, so later updates blend the
    // rocket back to it.
    s.anchor_launch(1020, Kind::EmpRocket, {4, 4, 4});
    auto p = presented(s, Kind::EmpRocket, 1020);
    EXPECT_EQ(p.drawn_position, (Vec3{4, 4, 4}));
    EXPECT_EQ(p.target_position, (Vec3{5, 0, 0}));  // same position for both: no offset
    // The offset is the second position minus the first, (6, 0, 0) - (5, 0, 0) = (1, 0, 0), and
    // reaches the presented target at once: 5 becomes 6.
    s.rebase_launch(1020, Kind::EmpRocket, {5, 0, 0}, {6, 0, 0});
    EXPECT_EQ(presented(s, Kind::EmpRocket, 1020).target_position, (Vec3{6, 0, 0}));
    // Both rocket kinds share slot 120, so a changed kind means another rocket and the old offset
    // must not carry over: the target is 7, not 8.
    s.offer_snapshot(snapshot(2, {projectile(1020, Kind::KineticRocket, {700, 0, 0})}));
    EXPECT_EQ(presented(s, Kind::KineticRocket, 1020).target_position, (Vec3{7, 0, 0}));
    // Plasma has no slot for 5000, so the call shows up in the counter instead.
    s.anchor_launch(5000, Kind::Plasma, {0, 0, 0});
    EXPECT_EQ(s.counters().invalid_identities, 1u);
    s.reset();
    EXPECT_FALSE(s.slot(120));
    EXPECT_EQ(s.counters().invalid_identities, 0u);
}

// ---- Projectile effects ----

TEST(ProjectilePresentationEffect, PlasmaLaunchFactorAndPresentedVelocity) {
    // Bolt 7 is not presented at first, so the launch falls back to the velocity (0, 0, 1) and
    // names no owner. Once a snapshot holds the bolt, both come from what is presented.
    ProjectilePresentationState s;
    auto launch = replicated_event(37, ProjectileEventKind::Launch, Kind::Plasma, 7, 400);
    auto f = launch.fields();
    f.charge = 1000;
    const auto effect =
        projectile_presentation_effect(12, s, must(ReplicatedProjectileEvent::try_new(f)));
    ASSERT_TRUE(effect);
    const auto& plasma = std::get<event_presentation::PlasmaLaunch>(*effect);
    // Full charge lowers the factor to 0.92, and no charge leaves it at 1.
    EXPECT_NEAR(plasma.launch_factor, 0.92f, 1e-6f);
    EXPECT_EQ(plasma.launch.velocity, (Vec3{0, 0, 1}));  // not presented
    EXPECT_EQ(plasma.launch.presentation_epoch, 12u);
    EXPECT_EQ(plasma.launch.sequence, 37u);
    EXPECT_EQ(plasma.launch.tick, 400u);
    EXPECT_EQ(plasma.launch.position, (Vec3{1.5f, -2.5f, 10.0f}));
    EXPECT_FALSE(plasma.launch.owner_present);

    s.offer_snapshot(snapshot(1, {bolt(7, 0, {}, {300, 0, -400})}));
    f.charge = 0;
    f.sequence = 40;
    const auto uncharged = std::get<event_presentation::PlasmaLaunch>(
        *projectile_presentation_effect(12, s, must(ReplicatedProjectileEvent::try_new(f))));
    EXPECT_NEAR(uncharged.launch_factor, 1.0f, 1e-6f);
    EXPECT_EQ(uncharged.launch.velocity, (Vec3{3, 0, -4}));
    EXPECT_TRUE(uncharged.launch.owner_present);
    EXPECT_EQ(uncharged.launch.owner, PlayerId{3});
}

TEST(ProjectilePresentationEffect, KindsTable) {
    ProjectilePresentationState s;
    const auto effect = [&](ProjectileEventKind e, Kind k, std::int32_t id,
                            std::optional<PlayerId> player = {},
                            std::optional<std::uint16_t> socket = {}) {
        auto f = replicated_event(3, e, k, id).fields();
        f.target_player = player;
        f.socket = socket;
        return projectile_presentation_effect(0, s, must(ReplicatedProjectileEvent::try_new(f)));
    };
    EXPECT_TRUE(std::holds_alternative<event_presentation::RocketLaunch>(
        *effect(ProjectileEventKind::Launch, Kind::EmpRocket, 1001)));
    EXPECT_TRUE(std::holds_alternative<event_presentation::FlareLaunch>(
        *effect(ProjectileEventKind::Launch, Kind::DecoyFlare, 2001)));
    // A shield impact needs a target: with neither player nor socket there is no effect. With
    // both, the socket wins, and the player is used when it stands alone.
    EXPECT_FALSE(effect(ProjectileEventKind::ShieldImpact, Kind::Plasma, 1));
    const auto both = effect(ProjectileEventKind::ShieldImpact, Kind::Plasma, 1, PlayerId{4}, 17);
    EXPECT_EQ(std::get<event_presentation::TargetedImpact>(*both).target,
              event_presentation::ImpactTarget{std::uint16_t{17}});
    const auto player = effect(ProjectileEventKind::ShieldImpact, Kind::Plasma, 1, PlayerId{4});
    EXPECT_EQ(std::get<event_presentation::TargetedImpact>(*player).target,
              event_presentation::ImpactTarget{PlayerId{4}});
    const auto solid = effect(ProjectileEventKind::SolidImpact, Kind::Plasma, 1);
    // An impact of a bolt that is not presented falls back to zero velocity, unlike a launch,
    // which falls back to (0, 0, 1).
    EXPECT_EQ(std::get<event_presentation::UntargetedImpact>(*solid).velocity, (Vec3{0, 0, 0}));
    EXPECT_FALSE(effect(ProjectileEventKind::Detonation, Kind::Plasma, 1));
    EXPECT_FALSE(effect(ProjectileEventKind::Detonation, Kind::DecoyFlare, 2002));
}

TEST(ProjectilePresentationEffect, RocketDetonationsRetireAndCarryTheirBlast) {
    ProjectilePresentationState s;
    s.offer_snapshot(snapshot(1, {projectile(1003, Kind::EmpRocket, {}, {0, 500, 0}),
                                  projectile(1004, Kind::KineticRocket)}));
    // The sequence needs more than 32 bits and the seed keeps its low half, so 0x100000005 gives
    // 5.
    auto f =
        replicated_event(0x1'0000'0005, ProjectileEventKind::Detonation, Kind::EmpRocket, 1003, 50)
            .fields();
    const auto emp =
        projectile_presentation_effect(0, s, must(ReplicatedProjectileEvent::try_new(f)));
    const auto& d = std::get<event_presentation::RocketDetonation>(*emp);
    EXPECT_EQ(d.blast_scale, 2.0f);
    EXPECT_TRUE(d.emp);
    EXPECT_EQ(d.seed, 5u);
    // The velocity is that of the presented rocket, so it has to be read before the detonation
    // empties the slot. Direction holds the same value and is not brought to unit length.
    EXPECT_EQ(d.velocity, (Vec3{0, 5, 0}));
    EXPECT_EQ(d.direction, (Vec3{0, 5, 0}));
    EXPECT_FALSE(s.slot(103));
    EXPECT_EQ(s.counters().retired, 1u);
    const auto kinetic = projectile_presentation_effect(
        0, s, replicated_event(6, ProjectileEventKind::Detonation, Kind::KineticRocket, 1004, 50));
    EXPECT_EQ(std::get<event_presentation::RocketDetonation>(*kinetic).blast_scale, 1.2f);
    EXPECT_FALSE(std::get<event_presentation::RocketDetonation>(*kinetic).emp);
    // A rocket that is not presented still leaves its mark.
    projectile_presentation_effect(
        0, s, replicated_event(7, ProjectileEventKind::Detonation, Kind::KineticRocket, 1050, 60));
    // The mark is set on slot 1050 - 1000 + 100 = 150 although it was empty, so a late snapshot
    // cannot bring the rocket in. Retired stays at 2, because no presented projectile was removed.
    EXPECT_EQ(s.retirement_tick(150), std::optional<std::uint64_t>(60));
    EXPECT_EQ(s.counters().retired, 2u);
}

// ---- Elimination feed ----

EliminationEvent kill(EliminationRelation relation, EliminationWeapon weapon,
                      std::optional<std::string> attacker, std::string victim) {
    // A self-inflicted kill gives attacker and victim the same id, 2, and takes the victim's name
    // when no attacker is passed. An unattributed one leaves both attacker fields empty.
    const bool self = relation == EliminationRelation::SelfInflicted;
    const bool none = relation == EliminationRelation::Unattributed;
    EliminationEvent::Fields f{
        .epoch = 1,
        .sequence = 1,
        .server_tick = 10,
        .impact = std::nullopt,
        .attacker =
            none ? std::nullopt : std::optional(PlayerId{static_cast<std::uint8_t>(self ? 2 : 1)}),
        .attacker_name = std::nullopt,
        .relation = relation,
        .weapon = weapon,
        .victim = PlayerId{2},
        .victim_name = name(victim),
    };
    if (!none) f.attacker_name = name(attacker.value_or(victim));
    return must(EliminationEvent::try_new(f));
}

TEST(EliminationFeedLine, LinesByRelation) {
    using R = EliminationRelation;
    using W = EliminationWeapon;
    // An enemy kill has no prefix, the other relations have one, and self-inflicted and
    // unattributed kills name just the victim. The weapon label closes the line.
    EXPECT_EQ(elimination_feed_line(kill(R::Enemy, W::Plasma, "Durov", "Bravo")).as_str(),
              "Durov @ Bravo // PLASMA");
    EXPECT_EQ(elimination_feed_line(kill(R::Team, W::Ramming, "Durov", "Bravo")).as_str(),
              "TEAM KILL // Durov @ Bravo // RAM");
    EXPECT_EQ(elimination_feed_line(kill(R::SelfInflicted, W::Explosion, {}, "Bravo")).as_str(),
              "SELF-DESTRUCTION // Bravo // BLAST");
    EXPECT_EQ(elimination_feed_line(kill(R::Unattributed, W::ShieldBeam, {}, "Bravo")).as_str(),
              "DESTROYED // Bravo // BEAM");
    EXPECT_EQ(elimination_feed_line(kill(R::Enemy, W::KineticRocket, "A", "B")).as_str(),
              "A @ B // KINETIC");
    EXPECT_EQ(elimination_feed_line(kill(R::Enemy, W::EmpRocket, "A", "B")).as_str(),
              "A @ B // EMP");
}

TEST(EliminationFeedLine, TwoLongestNamesMake155Bytes) {
    const std::string a(64, 'a'), b(64, 'b');
    const auto line = elimination_feed_line(
        kill(EliminationRelation::Team, EliminationWeapon::KineticRocket, a, b));
    // 13 bytes of prefix, 64 + 3 + 64 for the names with their separator and 11 for the ending
    // make 155. KINETIC is the longest of the weapon labels, and the longer self-destruction
    // prefix comes with a single name.
    EXPECT_EQ(line.size(), 155u);
    EXPECT_EQ(line.as_str(), "TEAM KILL // " + a + " @ " + b + " // KINETIC");
}

}  // namespace
}  // namespace presentation_test
}  // namespace drav_client_network

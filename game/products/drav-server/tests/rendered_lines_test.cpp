// The hosted match's evidence lines, compared as text.

#include "drav_server/rendered/lines.h"

#include "rendered_fixture.h"

#include <gtest/gtest.h>

namespace rendered_lines_test {

namespace {

using namespace drav_rendered_test;
using drav_protocol::ProjectileEventKind;
using drav_protocol::ReplicatedProjectileEvent;
using drav_protocol::ReplicatedProjectileKind;
using Kind = drav_server::RenderedServerAuthorityError::Kind;

// Compares the whole line, so field order, spacing and spelling are all fixed. The second argument
// picks the team letter: true gives team=b, false team=a.
TEST(RenderedLines, BotLivenessLine) {
    drav_runtime::bot_world::BotLivenessSnapshot s;
    s.role = "builder";
    s.assignment_reason = "nearest";
    s.objective = "deploy";
    s.target = 4;
    s.combat_target = -1;
    s.engagement = "strategic";
    s.attack_decision = "none";
    s.mission_phase = "travel";
    s.stuck_episode = 2;
    s.stuck_action = "reverse";
    s.route_invalidations = 3;
    s.mission_replans = 1;
    s.stationary_reason = "moving";
    s.duration_ticks = 60;
    s.stationary_ticks = 5;
    s.unexplained_ticks = 0;
    s.maximum_unexplained_ticks = 7;
    s.unexplained_events = 1;
    // Bits 0, 2 and 7 are set, and the line shows three true flags: combatReservation,
    // projectileEvasion and movementRequested. The later value 0b0111'0000 sets bits 4 to 6
    // instead and turns on fireCorridorHold, finalHangarFinisher and launch.
    s.flags = 0b1000'0101;
    s.transition_from = "idle";
    s.transition_to = "travel";
    // transition_present is still false, so the tick prints as -1 although the from and to names
    // are shown.
    EXPECT_EQ(bot_liveness_line(13, true, 720, "rift-crucible", s),
              "[power-grid-bot-liveness] player=13 team=b phase=playing tick=720 "
              "arena=rift-crucible role=builder assignmentReason=nearest objective=deploy "
              "target=4 combatTarget=-1 engagement=strategic combatReservation=true "
              "energyRecovery=false projectileEvasion=true attackSquad=false attackDecision=none "
              "fireCorridorHold=false finalHangarFinisher=false launch=false missionPhase=travel "
              "stuckEpisode=2 stuckAction=reverse routeInvalidations=3 missionReplans=1 "
              "movementRequested=true stationaryReason=moving durationTicks=60 stationaryTicks=5 "
              "unexplainedTicks=0 maximumUnexplainedTicks=7 unexplainedEvents=1 "
              "transition=idle->travel transitionTick=-1");
    s.transition_present = true;
    s.transition_tick = 12;
    s.flags = 0b0111'0000;
    const auto line = bot_liveness_line(0, false, 0, "a", s);
    EXPECT_NE(line.find(" team=a "), std::string::npos);
    EXPECT_NE(line.find("fireCorridorHold=true finalHangarFinisher=true launch=true"),
              std::string::npos);
    // The 18 characters are the space, the 15 of transitionTick= and the two digits, so the tick
    // must end the line with no newline after it.
    EXPECT_EQ(line.substr(line.size() - 18), " transitionTick=12");
}

// Floats print with three decimals and integers as they are, so energy 73'250 shows as 73250 with
// no scaling to whole units.
TEST(RenderedLines, BotAttackLine) {
    BotAttackLine l;
    l.player = 17;
    l.tick = 904;
    l.position = {-12.5f, 3.0f, 1024.25f};
    // The tiny negative value rounds to zero but keeps its sign, which gives -0.000 in the text.
    l.lane = {88.25f, -0.0004f};
    l.ingress = true;
    l.target_distance = 612;
    l.fallback_distance = 240;
    l.energy = 73'250;
    l.shield = 62.5f;
    // Rounds up to 100.000, so the line hides a shortfall this small.
    l.armor = 99.9996f;
    l.feasible = false;
    l.shortfall = 1500;
    l.commit_energy = 100'000;
    l.sortie_energy = 101'500;
    l.retreat_energy = 30'000;
    l.planned_drain = 375;
    l.outbound_energy = 40'000;
    l.weapon_energy = 25'000;
    l.return_energy = 36'500;
    const struct {
        const char* what;
        std::uint32_t hull;
        std::uint32_t shield;
        std::int32_t support;
        const char* ending;
    } rows[] = {
        {"hangar", 5000, 0, -1, "targetHull=5000 targetShield=0 shieldSupport=-1"},
        {"supported relay", 1800, 6000, 3, "targetHull=1800 targetShield=6000 shieldSupport=3"},
    };
    for (const auto& row : rows) {
        l.target_hull = row.hull;
        l.target_shield = row.shield;
        l.shield_support = row.support;
        EXPECT_EQ(bot_attack_line(l),
                  std::string("[power-grid-bot-attack] player=17 tick=904 "
                              "position=-12.500,3.000,1024.250 lane=88.250,-0.000 ingress=true "
                              "targetDistance=612 fallbackDistance=240 energy=73250 "
                              "shield=62.500 armor=100.000 feasible=false shortfall=1500 "
                              "commitEnergy=100000 sortieEnergy=101500 retreatEnergy=30000 "
                              "plannedDrain=375 outboundEnergy=40000 weaponEnergy=25000 "
                              "returnEnergy=36500 ") +
                      row.ending)
            << row.what;
    }
}

namespace ai = drav_simulation_ai;

// The eight budget values run from 1 to 8 with no repeats, so a field copied into the wrong place
// changes the array compared later.
ai::AttackBudgetPlan sample_plan() {
    ai::AttackBudgetPlan plan;
    plan.target_distance_world = 612;
    plan.fallback_distance_world = 240;
    plan.feasible = true;
    plan.budget_shortfall_milli = 1;
    plan.required_commit_energy_milli = 2;
    plan.required_sortie_energy_milli = 3;
    plan.retreat_energy_milli = 4;
    plan.planned_drain_per_tick_milli = 5;
    plan.outbound_energy_milli = 6;
    plan.weapon_energy_milli = 7;
    plan.return_energy_milli = 8;
    return plan;
}

// A pilot of `slot` planning an attack on `target` from the lane (88.25, -14.5), in it.
drav_runtime::bot_world::BotPilotSnapshot attacking_pilot(std::uint8_t slot,
                                                          ai::StructureAttackTarget target) {
    drav_runtime::bot_world::BotPilotSnapshot pilot;
    pilot.slot = slot;
    drav_runtime::bot_world::BotStructureAttackSnapshot attack;
    attack.target = target;
    attack.firing_lane = ai::NavigationPoint{88.25f, -14.5f};
    attack.lane_reached = true;
    attack.budget = sample_plan();
    pilot.structure_attack = attack;
    return pilot;
}

// bot_attack_values gathers one line from four sources: distances, budget, lane and ingress from
// the pilot's plan; position, shield and armor from the physical ship; energy from the fleet;
// hull, shield and support from the target in the power-grid network. If the plan, the lane, the
// ship, the match or the target can't be found, the result is empty.
TEST(RenderedLines, AttackValuesComeFromThePlanTheShipTheFleetAndTheTarget) {
    namespace pg = drav_simulation::power_grid;
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    auto& runtime = authority->runtime;
    const std::uint8_t player = 2;
    const auto ship = runtime.physical_player_ship(drav_gameplay::PlayerId{player});
    ASSERT_TRUE(ship);
    // The fleet entry is reached through the control slot's handle, not through the player id, so
    // the slot has to be bound first.
    const auto& slot = *runtime.player_control_world->slot(drav_gameplay::PlayerId{player});
    ASSERT_TRUE(slot.bound);
    const auto fleet = runtime.power_grid_match->fleet().ship_by_handle(slot.fleet_handle);
    ASSERT_TRUE(fleet);
    auto& network = runtime.power_grid_match->network_mut();
    ASSERT_GE(network.socket_count(), 4u);
    // Distinct numbers are planted so that a value read from another socket or the wrong field
    // stands out. Socket 3 names socket 2 as its support, while socket 2 is expected to have none,
    // so the rows ask for 2 and -1.
    network.socket_mut(pg::SocketIndex{2}).health = 1234;
    network.socket_mut(pg::SocketIndex{2}).relay_shield_health = 4321;
    network.socket_mut(pg::SocketIndex{3}).relay_shield_support = pg::SocketIndex{2};

    // The hangar row expects shield 0 and support -1, the values that stand for having neither.
    // The last row uses the socket count as an index, one past the final socket.
    const struct {
        const char* what;
        ai::StructureAttackTarget target;
        // Hull, shield and support in that order; empty where no line may come out.
        std::optional<std::array<std::int64_t, 3>> hull_shield_support;
    } rows[] = {
        {"hangar of side B", ai::StructureAttackTarget::hangar(1),
         std::array<std::int64_t, 3>{network.hangar(pg::PhysicalSide::B).health, 0, -1}},
        {"unsupported relay", ai::StructureAttackTarget::cut(2),
         std::array<std::int64_t, 3>{1234, 4321, -1}},
        {"supported socket", ai::StructureAttackTarget::cut(3),
         std::array<std::int64_t, 3>{network.socket(pg::SocketIndex{3}).health,
                                     network.socket(pg::SocketIndex{3}).relay_shield_health, 2}},
        {"socket beyond the table",
         ai::StructureAttackTarget::cut(static_cast<std::uint16_t>(network.socket_count())),
         std::nullopt},
    };
    for (const auto& row : rows) {
        // The tick is passed in and returned unchanged; the runtime's own clock is not asked for
        // it.
        const auto values =
            bot_attack_values(runtime, player, 77, attacking_pilot(player, row.target));
        ASSERT_EQ(values.has_value(), row.hull_shield_support.has_value()) << row.what;
        if (!values) continue;
        EXPECT_EQ((std::array<std::int64_t, 3>{values->target_hull, values->target_shield,
                                               values->shield_support}),
                  *row.hull_shield_support)
            << row.what;
        EXPECT_EQ(values->player, player);
        EXPECT_EQ(values->tick, 77u);
        EXPECT_EQ(values->position[0], ship->transform.position.x());
        EXPECT_EQ(values->position[2], ship->transform.position.z());
        EXPECT_EQ(values->lane, (std::array<float, 2>{88.25f, -14.5f}));
        EXPECT_TRUE(values->ingress);
        EXPECT_EQ(values->energy, fleet->energy_milli);
        EXPECT_EQ(values->shield, ship->shield);
        EXPECT_EQ(values->armor, ship->armor);
        EXPECT_TRUE(values->feasible);
        EXPECT_EQ(values->target_distance, 612u);
        EXPECT_EQ(values->fallback_distance, 240u);
        // One array comparison covers the eight fields in the order sample_plan fills them, from
        // shortfall 1 to return energy 8.
        EXPECT_EQ((std::array<std::uint32_t, 8>{values->shortfall, values->commit_energy,
                                                values->sortie_energy, values->retreat_energy,
                                                values->planned_drain, values->outbound_energy,
                                                values->weapon_energy, values->return_energy}),
                  (std::array<std::uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    }

    // Without a plan, a lane, the ship or the match there is no line.
    auto no_plan = attacking_pilot(player, ai::StructureAttackTarget::hangar(0));
    no_plan.structure_attack->budget.reset();
    EXPECT_FALSE(bot_attack_values(runtime, player, 77, no_plan));
    auto no_lane = attacking_pilot(player, ai::StructureAttackTarget::hangar(0));
    no_lane.structure_attack->firing_lane.reset();
    EXPECT_FALSE(bot_attack_values(runtime, player, 77, no_lane));
    EXPECT_FALSE(bot_attack_values(runtime, player, 77, {}));
    // No fifth ship in a match of two a side.
    EXPECT_FALSE(bot_attack_values(runtime, 4, 77,
                                   attacking_pilot(4, ai::StructureAttackTarget::hangar(0))));
    (void)runtime.retire_power_grid_match();
    // Retiring the match takes away the fleet and the network, so the pilot's complete plan is no
    // longer enough.
    EXPECT_FALSE(bot_attack_values(runtime, player, 77,
                                   attacking_pilot(player, ai::StructureAttackTarget::hangar(0))));
    authority->shutdown(h.host);
}

// report_bot writes the liveness line first and the attack line second, and stores the pilot's
// report count as that player's mark once the writing has succeeded.
TEST(RenderedLines, ABotsAttackLineFollowsItsLivenessLine) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    const std::uint8_t player = 3;
    auto pilot = attacking_pilot(player, ai::StructureAttackTarget::hangar(0));
    pilot.safety.liveness.reports = 4;
    ASSERT_TRUE(authority->report_bot(h.host, player, pilot));
    // Two lines in all, so preparing the match has put nothing in the log.
    ASSERT_EQ(h.log.lines().size(), 2u);
    EXPECT_EQ(h.log.lines()[0].category, "power-grid-bot-liveness");
    EXPECT_EQ(h.log.lines()[0].message.rfind("[power-grid-bot-liveness] player=3 team=b ", 0), 0u);
    EXPECT_EQ(h.log.lines()[1].category, "power-grid-bot-attack");
    // Tick 0, because no frame has been run since preparation.
    EXPECT_EQ(h.log.lines()[1].message,
              bot_attack_line(*bot_attack_values(authority->runtime, player, 0, pilot)));
    EXPECT_EQ(authority->bot_liveness.marks[player], 4u);
    // A plan-less bot writes its liveness line alone.
    h.log.clear();
    pilot.structure_attack.reset();
    pilot.safety.liveness.reports = 5;
    ASSERT_TRUE(authority->report_bot(h.host, player, pilot));
    EXPECT_EQ(h.log.messages("power-grid-bot-liveness").size(), 1u);
    EXPECT_TRUE(h.log.messages("power-grid-bot-attack").empty());
    // A refused line fails with Log and keeps the mark, so the next frame writes it again.
    pilot.safety.liveness.reports = 6;
    h.log.fail_with(drav_host_api::HostLogError::host_rejected(4));
    // Here a refused write comes back as Log; enable_quick_rotation turns a like refusal into
    // Trusted.
    EXPECT_EQ(authority->report_bot(h.host, player, pilot).error().kind(), Kind::Log);
    EXPECT_EQ(authority->bot_liveness.marks[player], 5u);
    h.log.fail_with(std::nullopt);
    authority->shutdown(h.host);
}

// Positions are whole centimetres and the charge is in thousandths, so 750 is three quarters.
// Tick, identity, position and projectile kind stay the same unless a test changes them, which
// keeps the expected texts alike.
ReplicatedProjectileEvent::Fields event_fields(std::uint64_t sequence, ProjectileEventKind kind) {
    ReplicatedProjectileEvent::Fields f;
    f.sequence = sequence;
    f.tick = 30;
    f.identity = 7;
    f.position = {120, -5, 9000};
    f.charge = 750;
    f.kind = ReplicatedProjectileKind::Plasma;
    f.event_kind = kind;
    return f;
}

TEST(RenderedLines, ProjectileLines) {
    auto impact = event_fields(3, ProjectileEventKind::SolidImpact);
    // Without details the line stops at chargePermille. The layer follows the event kind, metal
    // for SolidImpact and shield for ShieldImpact, and a missing target prints as -1.
    EXPECT_EQ(projectile_impact_line(*ReplicatedProjectileEvent::try_new(impact), "untracked",
                                     std::nullopt),
              "[projectile-lifecycle] phase=authority-publish event=impact kind=plasma "
              "source=untracked layer=metal targetPlayer=-1 sequence=3 projectile=7 "
              "positionCentimetres=120,-5,9000 chargePermille=750");
    impact.event_kind = ProjectileEventKind::ShieldImpact;
    impact.target_player = drav_gameplay::PlayerId{14};
    // In order: match tick, owner, nominal damage in thousandths, shield before and after, hull
    // before and after, eliminated. The 28000 stays an integer, while 99.9996 rounds to a
    // hullAfter of 100.000.
    const ProjectileImpactDetails details{901, 2, 28000, 100.0f, 62.5f, 100.0f, 99.9996f, false};
    EXPECT_EQ(
        projectile_impact_line(*ReplicatedProjectileEvent::try_new(impact), "ship-cannon", details),
        "[projectile-lifecycle] phase=authority-publish event=impact kind=plasma "
        "source=ship-cannon layer=shield targetPlayer=14 sequence=3 projectile=7 "
        "positionCentimetres=120,-5,9000 chargePermille=750 authorityMatchTick=901 owner=2 "
        "nominalDamageMilli=28000 shieldBefore=100.000 shieldAfter=62.500 "
        "hullBefore=100.000 hullAfter=100.000 eliminated=false");
    auto launch = event_fields(9, ProjectileEventKind::Launch);
    launch.kind = ReplicatedProjectileKind::KineticRocket;
    launch.identity = 1003;
    // A launch names its owner, given as the last argument, in place of the layer and target of an
    // impact.
    EXPECT_EQ(projectile_launch_line(*ReplicatedProjectileEvent::try_new(launch), "untracked", 5),
              "[projectile-lifecycle] phase=authority-publish event=launch kind=kinetic-rocket "
              "source=untracked owner=5 sequence=9 projectile=1003 "
              "positionCentimetres=120,-5,9000 chargePermille=750");
    // A missing source and the code 255 both read as untracked; 1 and 2 have names of their own,
    // and code 0 appears as ship-cannon in the stream test below.
    EXPECT_EQ(projectile_source_text(std::nullopt), "untracked");
    EXPECT_EQ(projectile_source_text(1), "deployable-cannon");
    EXPECT_EQ(projectile_source_text(2), "acceptance");
    EXPECT_EQ(projectile_source_text(255), "untracked");
    EXPECT_EQ(projectile_kind_text(ReplicatedProjectileKind::EmpRocket), "emp-rocket");
    EXPECT_EQ(projectile_kind_text(ReplicatedProjectileKind::DecoyFlare), "decoy-flare");
}

TEST(RenderedLines, EvidenceFollowsTheStreamsFirstSends) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // The fields go in with sequence 0 and the stream numbers them itself: the launch comes out as
    // 1 and the impact as 2, in the order they were queued.
    auto& stream = authority->projectile_events;
    // A traced launch, an impact without a target, a detonation.
    ASSERT_TRUE(stream.enqueue_with_source(event_fields(0, ProjectileEventKind::Launch), 2, 1,
                                           drav_gameplay::PlayerId{5}, 0, true));
    ASSERT_TRUE(stream.enqueue_with_source(event_fields(0, ProjectileEventKind::SolidImpact), 4, 0,
                                           drav_gameplay::PlayerId{0}, 255, false));
    ASSERT_TRUE(stream.enqueue_with_source(event_fields(0, ProjectileEventKind::Detonation), 8, 0,
                                           drav_gameplay::PlayerId{0}, 255, false));
    const auto first = stream.frame_for_snapshot(30);
    ASSERT_TRUE(first && *first);
    ASSERT_TRUE(authority->publish_projectile_event_evidence(h.host, **first));
    const auto lines = h.log.messages("projectile-lifecycle");
    // Three events went in, but the detonation gets no line.
    ASSERT_EQ(lines.size(), 2u);
    // Impacts go ahead of launches in a frame.
    EXPECT_NE(lines[1].find("event=launch kind=plasma source=ship-cannon owner=5 sequence=1 "),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[0].find("event=impact kind=plasma source=untracked layer=metal "
                            "targetPlayer=-1 sequence=2 "),
              std::string::npos)
        << lines[0];
    // Sent again, nothing is written again.
    const auto second = stream.frame_for_snapshot(33);
    // The stream does give a second frame at 33, so the log stays at two lines because of the
    // first-send rule and not for want of a frame.
    ASSERT_TRUE(second && *second);
    ASSERT_TRUE(authority->publish_projectile_event_evidence(h.host, **second));
    EXPECT_EQ(h.log.messages("projectile-lifecycle").size(), 2u);

    // A launch that cannot be traced to its owner.
    ASSERT_TRUE(stream.enqueue_with_source(event_fields(0, ProjectileEventKind::Launch), 2, 0,
                                           drav_gameplay::PlayerId{0}, 0, true));
    // This launch differs from the first one in its third and fourth arguments, 0 and player 0
    // where that one had 1 and player 5. The evidence then fails instead of printing player 0 as
    // the owner.
    const auto untraced = stream.frame_for_snapshot(36);
    ASSERT_TRUE(untraced && *untraced);
    EXPECT_EQ(authority->publish_projectile_event_evidence(h.host, **untraced).error().kind(),
              Kind::MissingProjectileOwner);
    // With the logs off the same frame writes nothing and succeeds.
    authority->bot_liveness.event_logs = false;
    h.log.clear();
    // The log switch is looked at before the owner, which is why a frame that failed a moment ago
    // now passes.
    EXPECT_TRUE(authority->publish_projectile_event_evidence(h.host, **untraced));
    EXPECT_TRUE(h.log.lines().empty());
    authority->shutdown(h.host);
}

// The marks hold, per player, the last report count dealt with. publish_bot_liveness logs a bot
// whose count is above its mark, and with its second argument false it zeroes the marks instead.
TEST(RenderedLines, LivenessMarksFollowEachBotsSequence) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // Bots think only in the match: ready the seat and run into it.
    RenderedLocalCommand ready;
    ready.ready = true;
    ASSERT_TRUE(authority->submit(h.host, ready));
    // At most 1500 frames, 25 seconds, to get through the countdown. The loop leaves on a match
    // tick that is a multiple of 60, which need not be the first frame of the match.
    for (int f = 0; f < 1500; ++f) {
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
        Hosted::drain(*authority);
        if (authority->lan_server.lifecycle.phase ==
                drav_server::trusted_lan::OfficialLobbyPhase::Match &&
            authority->runtime.clock.tick_count % 60 == 0)
            break;
    }
    ASSERT_EQ(authority->lan_server.lifecycle.phase,
              drav_server::trusted_lan::OfficialLobbyPhase::Match);
    // Nothing in the lobby and the countdown; then the frame writes the lines itself.
    EXPECT_TRUE(h.log.messages("power-grid-bot-liveness").empty());
    // Up to 50 seconds more, ended by the first liveness line that update writes on its own.
    for (int f = 0; f < 3000 && h.log.messages("power-grid-bot-liveness").empty(); ++f) {
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
        Hosted::drain(*authority);
    }
    ASSERT_FALSE(h.log.messages("power-grid-bot-liveness").empty());
    h.log.clear();
    // With the marks at 0 each bot that has reported counts as new, so the direct call below
    // writes at once and needs no further frame.
    authority->bot_liveness.marks.fill(0);
    ASSERT_TRUE(authority->publish_bot_liveness(h.host, true));
    const auto first = h.log.messages("power-grid-bot-liveness");
    ASSERT_FALSE(first.empty());
    for (const auto& line : first)
        EXPECT_EQ(line.rfind("[power-grid-bot-liveness] player=", 0), 0u) << line;
    const auto marks = authority->bot_liveness.marks;
    // Nothing moved since: no line.
    ASSERT_TRUE(authority->publish_bot_liveness(h.host, true));
    // The log is not cleared between these calls, so an unchanged total means no new line.
    EXPECT_EQ(h.log.messages("power-grid-bot-liveness").size(), first.size());
    // A sequence that dropped (a restarted bot) writes nothing and lowers the mark.
    std::size_t marked = 0;
    // Picks the first player with a nonzero mark, that is one whose bot has reported; raising a
    // mark of 0 would not stand for a restarted bot.
    while (marked < marks.size() && marks[marked] == 0)
        ++marked;
    ASSERT_LT(marked, marks.size());
    // Raising the mark has the same effect as lowering the count: with a count of 3 and a mark of
    // 103 the bot seems to have started over.
    authority->bot_liveness.marks[marked] = marks[marked] + 100;
    ASSERT_TRUE(authority->publish_bot_liveness(h.host, true));
    EXPECT_EQ(h.log.messages("power-grid-bot-liveness").size(), first.size());
    EXPECT_EQ(authority->bot_liveness.marks[marked], marks[marked]);
    // Off the match every mark returns to 0, so the next match logs each bot again.
    ASSERT_TRUE(authority->publish_bot_liveness(h.host, false));
    for (const auto mark : authority->bot_liveness.marks)
        EXPECT_EQ(mark, 0u);
    ASSERT_TRUE(authority->publish_bot_liveness(h.host, true));
    EXPECT_EQ(h.log.messages("power-grid-bot-liveness").size(), 2 * first.size());
    // With the logs off nothing is written and the marks stay.
    authority->bot_liveness.event_logs = false;
    ASSERT_TRUE(authority->publish_bot_liveness(h.host, false));
    // The same call zeroed the marks a moment ago; with the switch off it leaves them alone.
    EXPECT_EQ(authority->bot_liveness.marks, marks);
    authority->shutdown(h.host);
}

}  // namespace

}  // namespace rendered_lines_test

// The hosted match's evidence lines, compared as text.

#include "drav_server/rendered/lines.h"

#include "rendered_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace drav_rendered_test;
using drav_protocol::ProjectileEventKind;
using drav_protocol::ReplicatedProjectileEvent;
using drav_protocol::ReplicatedProjectileKind;
using Kind = drav_server::RenderedServerAuthorityError::Kind;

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
    s.flags = 0b1000'0101;
    s.transition_from = "idle";
    s.transition_to = "travel";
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
    EXPECT_EQ(line.substr(line.size() - 18), " transitionTick=12");
}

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
    EXPECT_EQ(projectile_impact_line(*ReplicatedProjectileEvent::try_new(impact), "untracked",
                                     std::nullopt),
              "[projectile-lifecycle] phase=authority-publish event=impact kind=plasma "
              "source=untracked layer=metal targetPlayer=-1 sequence=3 projectile=7 "
              "positionCentimetres=120,-5,9000 chargePermille=750");
    impact.event_kind = ProjectileEventKind::ShieldImpact;
    impact.target_player = drav_gameplay::PlayerId{14};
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
    EXPECT_EQ(projectile_launch_line(*ReplicatedProjectileEvent::try_new(launch), "untracked", 5),
              "[projectile-lifecycle] phase=authority-publish event=launch kind=kinetic-rocket "
              "source=untracked owner=5 sequence=9 projectile=1003 "
              "positionCentimetres=120,-5,9000 chargePermille=750");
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
    ASSERT_TRUE(second && *second);
    ASSERT_TRUE(authority->publish_projectile_event_evidence(h.host, **second));
    EXPECT_EQ(h.log.messages("projectile-lifecycle").size(), 2u);

    // A launch that cannot be traced to its owner.
    ASSERT_TRUE(stream.enqueue_with_source(event_fields(0, ProjectileEventKind::Launch), 2, 0,
                                           drav_gameplay::PlayerId{0}, 0, true));
    const auto untraced = stream.frame_for_snapshot(36);
    ASSERT_TRUE(untraced && *untraced);
    EXPECT_EQ(authority->publish_projectile_event_evidence(h.host, **untraced).error().kind(),
              Kind::MissingProjectileOwner);
    // With the logs off the same frame writes nothing and succeeds.
    authority->bot_liveness.event_logs = false;
    h.log.clear();
    EXPECT_TRUE(authority->publish_projectile_event_evidence(h.host, **untraced));
    EXPECT_TRUE(h.log.lines().empty());
    authority->shutdown(h.host);
}

TEST(RenderedLines, LivenessMarksFollowEachBotsSequence) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // Bots think only in the match: ready the seat and run into it.
    RenderedLocalCommand ready;
    ready.ready = true;
    ASSERT_TRUE(authority->submit(h.host, ready));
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
    // The update writes the lines itself; run until a bot has reported.
    for (int f = 0; f < 3000 && h.log.messages("power-grid-bot-liveness").empty(); ++f) {
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
        Hosted::drain(*authority);
    }
    h.log.clear();
    authority->bot_liveness.marks.fill(0);
    ASSERT_TRUE(authority->publish_bot_liveness(h.host, true));
    const auto first = h.log.messages("power-grid-bot-liveness");
    ASSERT_FALSE(first.empty());
    for (const auto& line : first)
        EXPECT_EQ(line.rfind("[power-grid-bot-liveness] player=", 0), 0u) << line;
    const auto marks = authority->bot_liveness.marks;
    // Nothing moved since: no line.
    ASSERT_TRUE(authority->publish_bot_liveness(h.host, true));
    EXPECT_EQ(h.log.messages("power-grid-bot-liveness").size(), first.size());
    // A sequence that dropped (a restarted bot) writes nothing and lowers the mark.
    std::size_t marked = 0;
    while (marked < marks.size() && marks[marked] == 0)
        ++marked;
    ASSERT_LT(marked, marks.size());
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
    EXPECT_EQ(authority->bot_liveness.marks, marks);
    authority->shutdown(h.host);
}

}  // namespace

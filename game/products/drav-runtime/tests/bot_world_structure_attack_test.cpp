// The structure attack claim of one pilot, driven directly on a staged rift-crucible match: the
// pilot, its director and its energy anchor are set up by the test, the claim runs once.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../src/bot_world_tactical.h"
#include "drav_runtime/bot_world.h"
#include "drav_runtime/physical_strategic_world.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation_ai/attack_lane.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "weapon_references.h"

namespace bot_world_structure_attack_test {

namespace {

using drav_runtime::DravRuntime;
namespace bw = drav_runtime::bot_world;
namespace ai = drav_simulation_ai;
namespace pg = drav_simulation::power_grid;

constexpr std::uint8_t kPerTeam = 6;

bw::BotWorldContext context_of(DravRuntime& runtime) {
    return bw::BotWorldContext{
        *runtime.arena,
        *runtime.power_grid_match,
        *runtime.physical_ship_world,
        *runtime.active_ship(),
        *runtime.player_control_world,
        *runtime.power_grid_match,
        runtime.plasma_weapon_world ? &*runtime.plasma_weapon_world : nullptr,
        runtime.guided_weapon_world ? &*runtime.guided_weapon_world : nullptr,
        runtime.deployable_control_world ? &*runtime.deployable_control_world : nullptr,
        runtime.arena_epoch};
}

// A staged match of six a side with the bots started, and a director of the attacking team.
struct AttackScenario {
    DravRuntime runtime;
    ai::TeamDirector director;
    std::array<bw::ShipGlance, bw::kBotSlots> glances{};

    static AttackScenario create(std::uint8_t team) {
        DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", kPerTeam);
        drav_runtime_test::stage_ship_records(runtime);
        const auto started = runtime.start_bot_world();
        EXPECT_TRUE(started) << (started ? "" : std::string(started.error().message()));
        auto director = ai::TeamDirector::create(team, 8);
        EXPECT_TRUE(director);
        return AttackScenario{std::move(runtime), std::move(*director)};
    }

    // A copy of the started pilot of `player`.
    bw::BotPilot pilot(std::uint8_t player) const { return *runtime.bot_world->pilot(player); }

    // One structure attack claim of `pilot` on `directive`, with its energy anchor at `anchor`.
    std::expected<void, drav_runtime::BotWorldUpdateError> claim(
        bw::BotPilot& pilot, std::uint8_t team, const pg::ObjectiveDirective& directive,
        std::optional<ai::NavigationPoint> anchor, ai::BotFrame* into = nullptr,
        std::optional<ai::NavigationPoint> standing = std::nullopt, bool runner = false,
        bool whole_tactical_claim = false) {
        const bw::BotWorldContext world = context_of(runtime);
        const bw::BotArenaView& arena = runtime.bot_world->arena_view();
        auto view = arena.navigation(runtime.arena_epoch);
        EXPECT_TRUE(view);
        const auto ship = runtime.physical_ship_world->snapshot(pilot.bot);
        EXPECT_TRUE(ship);
        auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
        EXPECT_TRUE(scratch);
        auto opened = ai::BotFrame::open(pilot.latch);
        EXPECT_TRUE(opened);
        ai::BotFrame& frame = into != nullptr ? *into : *opened;
        std::optional<bw::energy_recovery::EnergyAnchor> own;
        if (anchor) own = bw::energy_recovery::EnergyAnchor{*anchor, 0.0F};
        bw::TacticalContext c{world,
                              arena,
                              *view,
                              *ship,
                              pilot.bot,
                              team,
                              standing ? standing->x : ship->transform.position.x(),
                              standing ? standing->z : ship->transform.position.z(),
                              {},
                              directive,
                              runner,
                              &glances,
                              &own};
        if (whole_tactical_claim) {
            return bw::planning::tactical::claim_tactical(frame, director, *scratch, c, pilot,
                                                          bw::evasion::ProjectileThreat{});
        }
        return bw::structure_attack::claim(frame, director, *scratch, c, pilot);
    }
};

// The bots of `team` assigned by a plan on a single hangar assault.
void plan_assault(AttackScenario& s, std::uint8_t team, pg::PhysicalSide side) {
    std::vector<ai::BotSnapshot> bots;
    for (std::uint8_t i = 0; i < kPerTeam; ++i) {
        const auto p = static_cast<std::uint8_t>(team * kPerTeam + i);
        bots.push_back({900, static_cast<std::int32_t>(400 + 10 * i), p, ai::BotRole::Raider});
    }
    const std::vector<pg::PowerGridObjective> assault{
        {50, pg::ObjectiveDirective::attack_hangar(side)}};
    ASSERT_TRUE(s.director.plan(*s.runtime.power_grid_match, bots, assault));
}

// The assault lane of a hangar sits on the power terminal of the hangar's own team slot and is
// chosen by the player's place within its team.
TEST(BotWorldStructureAttack, HangarAssaultLaneUsesTheTargetSidesMarkerAndTeamPlace) {
    struct Row {
        std::uint8_t team;
        std::uint8_t player;
        pg::PhysicalSide side;
        const char* marker;
        std::uint8_t member;
    };
    const Row rows[] = {
        // On rift-crucible only the outermost assault place of each hangar sees the terminal over
        // the cannon's pitch, so these two players are the ones whose place can hold a lane.
        {0, 5, pg::PhysicalSide::B, "team-b", 5},
        // Player 6 is the first of its team: member 0, not 6.
        {1, 6, pg::PhysicalSide::A, "team-a", 0},
    };
    for (const Row& row : rows) {
        AttackScenario s = AttackScenario::create(row.team);
        plan_assault(s, row.team, row.side);
        const arena_data::ArenaHangar* hangar = nullptr;
        for (const auto& h : s.runtime.arena->data.hangars)
            if (h.team_slot == row.marker) hangar = &h;
        ASSERT_NE(hangar, nullptr) << row.marker;
        const auto expected = ai::AttackLanePolicy::hangar_assault(
            {static_cast<float>(*hangar->compiled_power_terminal_world_x),
             static_cast<float>(*hangar->compiled_power_terminal_world_z)},
            *hangar->compiled_power_terminal_forward_x, *hangar->compiled_power_terminal_forward_z,
            row.member, kPerTeam);
        ASSERT_TRUE(expected);
        bw::BotPilot pilot = s.pilot(row.player);
        const auto claimed =
            s.claim(pilot, row.team, pg::ObjectiveDirective::attack_hangar(row.side), std::nullopt);
        ASSERT_TRUE(claimed) << claimed.error().message();
        ASSERT_TRUE(pilot.structure_attack.cache) << row.marker;
        const auto& plan = pilot.structure_attack.cache->plan;
        ASSERT_EQ(plan.kind, 1u) << row.marker;
        EXPECT_EQ(plan.lane, *expected) << row.marker;
    }
}

// A no-lane plan holds only while the pilot returns to the same point; a found lane holds however
// the return point moves, until the arena or the target changes.
TEST(BotWorldStructureAttack, CachedNoLanePlanIsRecomputedWhenTheAnchorMovesAndALaneIsNot) {
    AttackScenario s = AttackScenario::create(0);
    plan_assault(s, 0, pg::PhysicalSide::B);
    const auto directive = pg::ObjectiveDirective::attack_hangar(pg::PhysicalSide::B);
    bw::BotPilot pilot = s.pilot(3);
    const auto at = [&](std::uint8_t player) {
        const auto ship = s.runtime.physical_ship_world->snapshot(player);
        return ai::NavigationPoint{ship->transform.position.x(), ship->transform.position.z()};
    };
    const ai::NavigationPoint first = at(3);
    const ai::NavigationPoint moved = at(4);
    const ai::NavigationPoint again = at(5);
    ASSERT_NE(first, moved);
    ASSERT_NE(moved, again);

    ASSERT_TRUE(s.claim(pilot, 0, directive, first));
    ASSERT_TRUE(pilot.structure_attack.cache);
    ASSERT_EQ(pilot.structure_attack.cache->plan.kind, 1u);
    const bw::planning::LanePlan found = pilot.structure_attack.cache->plan;

    // Without a lane, the same return point answers from the cache...
    pilot.structure_attack.cache->plan = bw::planning::LanePlan{};
    ASSERT_TRUE(s.claim(pilot, 0, directive, first));
    EXPECT_EQ(pilot.structure_attack.cache->plan.kind, 0u);
    EXPECT_FALSE(pilot.structure_attack.snapshot->firing_lane);
    // ...and a moved one searches again.
    ASSERT_TRUE(s.claim(pilot, 0, directive, moved));
    EXPECT_EQ(pilot.structure_attack.cache->return_point, moved);
    EXPECT_EQ(pilot.structure_attack.cache->plan, found);

    // A lane stays whatever the return point: a planted one is kept.
    const std::optional<ai::NavigationPoint> planted =
        ai::NavigationPoint{found.lane.x + 16.0F, found.lane.z};
    pilot.structure_attack.cache->plan.lane = *planted;
    ASSERT_TRUE(s.claim(pilot, 0, directive, again));
    EXPECT_EQ(pilot.structure_attack.cache->return_point, moved);
    EXPECT_EQ(pilot.structure_attack.cache->plan.lane, *planted);
    ASSERT_TRUE(pilot.structure_attack.snapshot->firing_lane);
    EXPECT_EQ(*pilot.structure_attack.snapshot->firing_lane, *planted);
}

// Once the enemy hangar is disabled, the squad's capture runner heads for the capture approach
// and holds within 0.35 capture radii (31.5 units) of it; the others hold within 12 units of
// their lane.
TEST(BotWorldStructureAttack, DisabledHangarRunnerStopsWithin31AndAHalfOthersWithin12) {
    AttackScenario s = AttackScenario::create(0);
    plan_assault(s, 0, pg::PhysicalSide::B);
    pg::PowerGridMatch& match = *s.runtime.power_grid_match;
    ASSERT_EQ(match.rules().capture_radius, 90u);
    // Past the hangar's grace, two fixed ticks a match tick.
    ASSERT_TRUE(
        drav_runtime_test::advance_fixed_ticks(s.runtime, 2 * match.rules().hangar_grace_ticks));
    const auto attacker =
        s.runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->fleet_handle;
    const auto damaged = match.apply_hangar_damage(
        attacker, drav_gameplay::Team::A, pg::PhysicalSide::B, match.rules().hangar_health);
    ASSERT_TRUE(damaged);
    ASSERT_EQ(match.network().hangar(pg::PhysicalSide::B).health, 0u);
    const auto directive = pg::ObjectiveDirective::attack_hangar(pg::PhysicalSide::B);

    // The lane a squad member is sent to, and the runner's approach: one tile from the hangar's
    // root socket towards the arena centre.
    bw::BotPilot probe = s.pilot(5);
    ASSERT_TRUE(s.claim(probe, 0, directive, std::nullopt));
    ASSERT_TRUE(probe.structure_attack.cache && probe.structure_attack.cache->plan.kind == 1);
    const ai::NavigationPoint lane = probe.structure_attack.cache->plan.lane;
    const auto& grid = s.runtime.bot_world->arena_view().grid;
    const auto& root = match.topology().socket(match.topology().hangar(pg::PhysicalSide::B).root);
    const auto approach = ai::AttackLanePolicy::hangar_capture_approach(
        {static_cast<float>(root.x), static_cast<float>(root.z)},
        {static_cast<float>(grid.width * grid.tile_size) * 0.5F,
         static_cast<float>(grid.height * grid.tile_size) * 0.5F},
        grid.tile_size);
    ASSERT_TRUE(approach);

    struct Row {
        bool runner;
        float offset;
        bool holds;
    };
    const Row rows[] = {
        {true, 31.4F, true},  {true, 20.0F, true},   {true, 31.6F, false},
        {false, 11.9F, true}, {false, 20.0F, false}, {false, 12.1F, false},
    };
    for (const Row& row : rows) {
        const ai::NavigationPoint goal = row.runner ? *approach : lane;
        // Towards the arena centre, on the side the squad comes from.
        const ai::NavigationPoint standing{goal.x - row.offset, goal.z};
        bw::BotPilot pilot = s.pilot(5);
        auto frame = ai::BotFrame::open(pilot.latch);
        ASSERT_TRUE(frame);
        const auto claimed =
            s.claim(pilot, 0, directive, std::nullopt, &*frame, standing, row.runner);
        ASSERT_TRUE(claimed) << claimed.error().message();
        ASSERT_TRUE(frame->translation().claimed);
        const bool held = frame->translation().value == ai::TranslationCommand::Idle &&
                          frame->yaw().value == ai::YawCommand::Steady;
        EXPECT_EQ(held, row.holds) << (row.runner ? "runner " : "member ") << row.offset;
        ASSERT_TRUE(pilot.structure_attack.snapshot);
        EXPECT_EQ(pilot.structure_attack.snapshot->capture_runner, row.runner);
    }
}

// A cut squad its lanes cannot all serve tells the director the capacity they can, once per
// squad shape: the pilot remembers it told, so a director that forgot is not told again.
TEST(BotWorldStructureAttack, ASquadOfThreeServedByTwoConstrainsTheDirectorOnce) {
    AttackScenario s = AttackScenario::create(1);
    // Team B cuts the first socket with a standing structure: team A's hangar root.
    const auto& network = s.runtime.power_grid_match->network();
    std::uint16_t socket = 0;
    while (socket < network.socket_count() && network.socket(pg::SocketIndex{socket}).health == 0)
        ++socket;
    ASSERT_LT(socket, network.socket_count());
    const auto directive =
        pg::ObjectiveDirective::cut(pg::SocketIndex{socket}, 3, pg::CutStatus::PowerCore, true);
    // Five bots: a designated cut takes three of them.
    std::vector<ai::BotSnapshot> five;
    for (std::uint8_t bot = 6; bot < 11; ++bot)
        five.push_back({700, 400 + 10 * bot, bot, ai::BotRole::Raider});
    const std::vector<pg::PowerGridObjective> cut{{50, directive}};
    ASSERT_TRUE(s.director.plan(*s.runtime.power_grid_match, five, cut));
    std::uint8_t bot = 6;
    while (bot < 11 && !s.director.attack_squad(bot))
        ++bot;
    ASSERT_LT(bot, 11);
    std::array<ai::SquadMember, ai::kDirectorBots> members{};
    ASSERT_EQ(s.director.attack_squad(bot)->members(members), 3u);
    std::uint8_t index = 0;
    while (members[index].bot != bot)
        ++index;
    const ai::ObjectiveTarget target = ai::ObjectiveTarget::from(directive);
    const ai::TeamDirector untold = s.director;
    ASSERT_TRUE(untold.execution_capacities().empty());

    // The breach search found no lane for this member; two members could be served.
    const ai::NavigationPoint anchor{600.0F, 392.0F};
    bw::BotPilot pilot = s.pilot(bot);
    pilot.structure_attack.cache =
        bw::planning::LanePlanCache{bw::planning::LanePlan{0, {}, 0, 2},
                                    s.runtime.arena_epoch,
                                    anchor,
                                    ai::StructureAttackTarget::cut(socket),
                                    index,
                                    3};

    const auto told = [&] {
        const auto capacities = s.director.execution_capacities();
        return capacities.size() == 1 && capacities[0].target == target && capacities[0].limit == 2;
    };
    ASSERT_TRUE(s.claim(pilot, 1, directive, anchor));
    EXPECT_TRUE(told());
    ASSERT_TRUE(pilot.structure_attack.memo);

    s.director = untold;
    ASSERT_TRUE(s.claim(pilot, 1, directive, anchor));
    EXPECT_TRUE(s.director.execution_capacities().empty());

    // A pilot that has not told yet does.
    bw::BotPilot fresh = s.pilot(bot);
    fresh.structure_attack.cache = pilot.structure_attack.cache;
    ASSERT_TRUE(s.claim(fresh, 1, directive, anchor));
    EXPECT_TRUE(told());
}

// On its lane and at rest inside the weapon yaw's steady cone, a ship squarely on the structure
// fires in its cadence; three degrees off it (about 0.05 × its distance aside) it holds its
// fire and turns onto the structure, either way.
TEST(BotWorldStructureAttack, FiresOnlyWhenTheBoltWillStrikeAndTurnsOntoTheStructure) {
    AttackScenario s = AttackScenario::create(1);
    // Team B cuts the first socket with a standing structure.
    const pg::PowerGridMatch& match = *s.runtime.power_grid_match;
    std::uint16_t socket = 0;
    while (socket < match.network().socket_count() &&
           match.network().socket(pg::SocketIndex{socket}).health == 0)
        ++socket;
    ASSERT_LT(socket, match.network().socket_count());
    const auto directive =
        pg::ObjectiveDirective::cut(pg::SocketIndex{socket}, 3, pg::CutStatus::PowerCore, false);
    std::vector<ai::BotSnapshot> bots;
    for (std::uint8_t bot = 6; bot < 12; ++bot)
        bots.push_back({700, 400 + 10 * bot, bot, ai::BotRole::Raider});
    const std::vector<pg::PowerGridObjective> cut{{50, directive}};
    ASSERT_TRUE(s.director.plan(match, bots, cut));
    drav_runtime::StrategicStructureTarget tower;
    tower.socket = socket;
    const auto point = drav_runtime::target::strategic_target_point(
        s.runtime.arena->data, match.rules(), match.deployables().rules(), tower);
    ASSERT_TRUE(point && *point);
    const float aim_x = (**point)[0];
    const float aim_z = (**point)[2];

    // The pilot stands on its lane, latched as reached, facing `degrees` off the aim point.
    struct Shot {
        bool fired = false;
        ai::YawCommand yaw = ai::YawCommand::Steady;
        ai::PrimaryWeaponCommand primary{};
        std::optional<ai::CannonCommand> cannon{};
    };
    const auto shoot = [&](std::uint8_t bot, float degrees) -> std::optional<Shot> {
        auto& ship = *s.runtime.physical_ship_world->ships[bot];
        const float x = ship.transform.position.x();
        const float z = ship.transform.position.z();
        const float heading = std::atan2(aim_x - x, aim_z - z) + degrees * 0.017453292F;
        ship.transform.orientation = *drav_host_api::PhysicsOrientation::try_new(
            std::cos(0.5F * heading), 0.0F, std::sin(0.5F * heading), 0.0F);
        ship.flight.yaw_velocity_degrees_per_second = 0.0F;
        bw::BotPilot pilot = s.pilot(bot);
        if (!s.director.attack_squad(bot)) return std::nullopt;
        std::array<ai::SquadMember, ai::kDirectorBots> members{};
        const std::size_t count = s.director.attack_squad(bot)->members(members);
        std::uint8_t index = 0;
        while (members[index].bot != bot)
            ++index;
        const auto key = ai::StructureAttackTarget::cut(socket);
        pilot.structure_attack.cache = bw::planning::LanePlanCache{
            bw::planning::LanePlan{1, {x, z}, 1, static_cast<std::uint8_t>(count)},
            s.runtime.arena_epoch,
            {x, z},
            key,
            index,
            static_cast<std::uint8_t>(count)};
        pilot.structure_attack.commit = ai::StructureSortieCommit{key, true};
        auto frame = ai::BotFrame::open(pilot.latch);
        EXPECT_TRUE(frame);
        const auto claimed = s.claim(pilot, 1, directive, std::nullopt, &*frame);
        EXPECT_TRUE(claimed) << claimed.error().message();
        if (!claimed || !frame->primary().claimed) return std::nullopt;
        return Shot{pilot.cadence.count == 1, frame->yaw().value, frame->primary().value,
                    frame->cannon().value};
    };

    // A squad member whose pad sees the structure over a level cannon.
    std::optional<std::uint8_t> shooter;
    for (std::uint8_t bot = 6; bot < 12 && !shooter; ++bot) {
        auto first = shoot(bot, 0.0F);
        if (!first || !first->cannon) continue;
        // Level the cannon on the aim, as the ship would have by the time it stands on its lane.
        s.runtime.plasma_weapon_world->players[bot]->cannon_pitch_radians =
            first->cannon->target_pitch;
        const auto square = shoot(bot, 0.0F);
        if (square && square->fired) shooter = bot;
    }
    ASSERT_TRUE(shooter) << "no squad member has a clear line to socket " << socket;
    const auto square = shoot(*shooter, 0.0F);
    ASSERT_TRUE(square);
    EXPECT_TRUE(square->fired);
    EXPECT_NE(square->yaw, ai::YawCommand::TurnNegative);
    EXPECT_NE(square->yaw, ai::YawCommand::TurnPositive);

    for (const float degrees : {3.0F, -3.0F}) {
        ASSERT_GE(std::cos(degrees * 0.017453292F), 0.995F);
        const auto off = shoot(*shooter, degrees);
        ASSERT_TRUE(off) << degrees;
        EXPECT_FALSE(off->fired) << degrees;
        EXPECT_FALSE(off->primary.is_hold()) << degrees;
        EXPECT_NE(off->primary, ai::PrimaryWeaponCommand::release()) << degrees;
        // Facing to the left of the aim point (a positive heading error) turns the other way
        // from facing to its right.
        const auto expected = off->yaw;
        EXPECT_NE(expected, ai::YawCommand::Steady) << degrees;
        const auto mirrored = shoot(*shooter, -degrees);
        ASSERT_TRUE(mirrored);
        EXPECT_NE(mirrored->yaw, expected) << degrees;
        EXPECT_NE(mirrored->yaw, ai::YawCommand::Steady) << degrees;
    }
}

// An inconsistent composition met by the structure attack is named after it by the tactical
// claim: here the director sends no squad the pilot belongs to.
TEST(BotWorldStructureAttack, CompositionFaultsAreLabelledStructureAttackClaim) {
    AttackScenario s = AttackScenario::create(0);
    bw::BotPilot pilot = s.pilot(3);
    const auto claimed =
        s.claim(pilot, 0, pg::ObjectiveDirective::attack_hangar(pg::PhysicalSide::B), std::nullopt,
                nullptr, std::nullopt, false, true);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().kind, bw::BotWorldUpdateErrorKind::CompositionDuring);
    EXPECT_EQ(claimed.error().message(),
              "bot world composition is inconsistent during structure attack claim");
    // With the squad planned the same claim succeeds.
    plan_assault(s, 0, pg::PhysicalSide::B);
    EXPECT_TRUE(s.claim(pilot, 0, pg::ObjectiveDirective::attack_hangar(pg::PhysicalSide::B),
                        std::nullopt, nullptr, std::nullopt, false, true));
}

}  // namespace

// The structure attack is committed to an assignment only while its last decision approaches
// or fires on the very structure the directive names.
TEST(BotWorldStructureAttack, CommittedOnlyWhileApproachingOrFiringOnTheAssignedStructure) {
    using D = ai::AttackDecision;
    using T = ai::StructureAttackTarget;
    const auto cut =
        pg::ObjectiveDirective::cut(pg::SocketIndex{4}, 3, pg::CutStatus::PowerCore, false);
    const auto hangar_b = pg::ObjectiveDirective::attack_hangar(pg::PhysicalSide::B);
    const auto expand = pg::ObjectiveDirective::expand(pg::SocketIndex{4});
    struct Row {
        const char* name;
        std::optional<pg::ObjectiveDirective> directive;
        std::optional<std::pair<T, D>> decision;
        bool committed;
    };
    const Row rows[] = {
        {"no decision yet", cut, std::nullopt, false},
        {"no assignment", std::nullopt, std::pair{T::cut(4), D::Fire}, false},
        {"staging", cut, std::pair{T::cut(4), D::Stage}, false},
        {"approaching", cut, std::pair{T::cut(4), D::Approach}, true},
        {"firing", cut, std::pair{T::cut(4), D::Fire}, true},
        {"withdrawing", cut, std::pair{T::cut(4), D::Withdraw}, false},
        {"firing on another socket", cut, std::pair{T::cut(5), D::Fire}, false},
        {"firing on a hangar while cutting", cut, std::pair{T::hangar(1), D::Fire}, false},
        {"approaching the assigned hangar", hangar_b, std::pair{T::hangar(1), D::Approach}, true},
        {"approaching the other hangar", hangar_b, std::pair{T::hangar(0), D::Approach}, false},
        {"firing on a socket of an expansion", expand, std::pair{T::cut(4), D::Fire}, false},
    };
    for (const Row& row : rows) {
        bw::planning::StructureAttack attack;
        if (row.decision) {
            bw::BotStructureAttackSnapshot snapshot;
            snapshot.target = row.decision->first;
            snapshot.decision = row.decision->second;
            attack.snapshot = snapshot;
        }
        EXPECT_EQ(bw::planning::structure_attack_committed(attack, row.directive), row.committed)
            << row.name;
    }
}

// A pilot alone on its cut (so no squad pressure holds it) meets an enemy 50 units away: it
// engages unless its structure attack is committed to that cut, whatever else it decided.
TEST(BotWorldStructureAttack, APilotCommittedToItsCutNeverEngagesAndReleasesItsReservation) {
    using D = ai::AttackDecision;
    using T = ai::StructureAttackTarget;
    AttackScenario s = AttackScenario::create(1);
    const std::uint8_t bot = 6;
    const pg::PowerGridMatch& match = *s.runtime.power_grid_match;
    std::uint16_t socket = 0;
    while (socket < match.network().socket_count() &&
           match.network().socket(pg::SocketIndex{socket}).health == 0)
        ++socket;
    ASSERT_LT(socket, match.network().socket_count());
    const auto directive =
        pg::ObjectiveDirective::cut(pg::SocketIndex{socket}, 3, pg::CutStatus::PowerCore, true);
    const std::vector<ai::BotSnapshot> alone{{700, 460, bot, ai::BotRole::Raider}};
    const std::vector<pg::PowerGridObjective> cut{{50, directive}};
    ASSERT_TRUE(s.director.plan(match, alone, cut));
    ASSERT_TRUE(s.director.attack_squad(bot));
    ASSERT_FALSE(s.director.experienced_cut_pressure_anchor(bot));

    std::vector<ai::CombatantSnapshot> combatants;
    for (std::uint8_t slot = 0; slot < 2 * kPerTeam; ++slot)
        combatants.push_back({true, static_cast<std::uint8_t>(slot / kPerTeam), slot});
    const bw::BotArenaView& arena = s.runtime.bot_world->arena_view();

    struct Row {
        const char* name;
        std::optional<std::pair<T, D>> decision;
        bool engages;
    };
    const Row rows[] = {
        {"no decision yet", std::nullopt, true},
        {"staging", std::pair{T::cut(socket), D::Stage}, true},
        {"approaching", std::pair{T::cut(socket), D::Approach}, false},
        {"firing", std::pair{T::cut(socket), D::Fire}, false},
        {"withdrawing", std::pair{T::cut(socket), D::Withdraw}, true},
        {"firing on another socket", std::pair{T::cut(socket + 1), D::Fire}, true},
    };
    for (const Row& row : rows) {
        ai::TeamDirector director = s.director;
        bw::BotPilot pilot = s.pilot(bot);
        ASSERT_TRUE(
            pilot.mission.sync_assignment(ai::BotAssignment::of(director.assignments()[bot], bot)));
        if (row.decision) {
            bw::BotStructureAttackSnapshot snapshot;
            snapshot.target = row.decision->first;
            snapshot.decision = row.decision->second;
            pilot.structure_attack.snapshot = snapshot;
        }
        const std::array<ai::EngagementContact, 1> enemy{
            ai::EngagementContact{0, true, true, true, 0, 600.0F, 450.0F, false, 500}};
        ai::EngagementContext context;
        context.bot = bot;
        context.team = 1;
        context.role = ai::BotRole::Raider;
        context.x = 600.0F;
        context.z = 400.0F;
        context.contacts = enemy;
        context.grid = arena.grid;
        context.own_vitality_permille = 1000;
        context.available_energy_milli = 100000;
        context.max_energy_milli = 100000;
        bw::planning::engagement_assignment(context, pilot, directive, 50, std::nullopt);
        EXPECT_EQ(context.assignment, ai::ObjectiveTargetKind::Cut) << row.name;

        // The reservation asked for on the first tick is granted on the next advance.
        ai::EngagementResult result;
        for (std::uint64_t tick = 0; tick < 2; ++tick) {
            context.strategic_tick = tick;
            context.control_tick = 2 * tick;
            auto updated = pilot.engagement.update(context, director, pilot.mission);
            ASSERT_TRUE(updated) << row.name;
            result = *updated;
            ASSERT_TRUE(director.advance_engagement_reservations(combatants)) << row.name;
        }
        EXPECT_TRUE(result.committed) << row.name;
        EXPECT_EQ(result.target, 0u) << row.name;
        EXPECT_EQ(result.engaged, row.engages) << row.name;
        EXPECT_EQ(result.state, row.engages ? ai::EngagementState::DefensiveIntercept
                                            : ai::EngagementState::Strategic)
            << row.name;
        EXPECT_EQ(director.state().engagements.grants, row.engages ? 1u : 0u) << row.name;
    }
}

}  // namespace bot_world_structure_attack_test

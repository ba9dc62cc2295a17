/*
 * Checks how a running power-grid match is turned into the protocol's strategic state, and which
 * error comes back when that can't be done. Each test builds a match with fixtures, writes unusual
 * values into it through the test access hooks, takes a view and hands it to the mapper, then
 * compares the result field by field. Some tests call a lower step directly, such as the mapping
 * of deployable slots or of one designation, to see values that the finished state drops or to
 * cause an error in isolation. The last test runs packaged arenas through the whole path and also
 * encodes and decodes the state.
 */
#include "drav_server/strategic_snapshot_mapping.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "drav_protocol/strategic_codec.h"
#include "drav_runtime/runtime.h"
#include "runtime_fixtures.h"
#include "strategic_test_matches.h"

namespace strategic_snapshot_mapping_test {

namespace {

using namespace drav_server::strategic_snapshot_mapping;
using namespace drav_server_test;
using drav_gameplay::Team;
using drav_protocol::StrategicActorId;
using drav_protocol::StrategicDeployableControlResult;
using drav_protocol::StrategicState;
using pg::testing::MatchScenario;
using Kind = StrategicSnapshotMappingError::Kind;

// Written out as a literal rather than read from the rules, so a change of the digest makes each
// test that calls the check below fail until this text is changed too.
constexpr std::string_view kRulesetDigest =
    "96214816b61d7bcc603234e73685fdd90781214c9406565f68190c5889678d65";

// Shared by tests on fixture matches, an ended match and the packaged arenas, so the same version
// and digest are expected whatever the arena, the occupancy or the phase of the match.
void expect_rules_identity(const StrategicState& state) {
    EXPECT_EQ(state.match().ruleset_version.as_str(), "power-grid-v1");
    EXPECT_EQ(state.match().ruleset_digest.as_str(), kRulesetDigest);
}

// Folds success and failure into one string, so a test can compare a single expected outcome, and
// a failed check prints the name of the error instead of a bare false.
std::string outcome_of(const MappingResult<MappedStrategicSnapshot>& mapped) {
    return mapped ? "mapped" : debug_string(mapped.error());
}

// A match on `topology` with `ships` pilots (the first half team A) and three deployables for
// each of the first `operators` pilots of each team.
MatchScenario populated(pg::PowerGridTopology topology, std::size_t ships, std::size_t operators) {
    // The handles gathered below are indexed by pilot number. `operators` must therefore not
    // exceed half of `ships`, or the second index, ships / 2 + k, runs past the end of the vector.
    MatchScenario scenario(pg::testing::roomy_rules(), pg::SideAssignment::Normal,
                           std::move(topology));
    std::vector<pg::ActorHandle> handles;
    for (std::size_t i = 0; i < ships; ++i) {
        const Team team = i < ships / 2 ? Team::A : Team::B;
        handles.push_back(scenario.register_ship(pilot(i), team, static_cast<std::int32_t>(10 * i),
                                                 team == Team::A ? 50 : 950));
    }
    for (std::size_t k = 0; k < operators; ++k) {
        // Picks the k-th pilot of each team. With 24 ships and k = 2 these are pilots 2 and 14, so
        // 6 operators give 6 * 2 * 3 = 36 deployables, spread evenly over the teams.
        for (const std::size_t i : {k, ships / 2 + k}) {
            const Team team = i < ships / 2 ? Team::A : Team::B;
            // The revision also sets the third coordinate and the pilot number the first, so each
            // deployable gets its own position: pilot 14 with revision 3 lands at (14000, 0,
            // 1500).
            for (std::uint64_t revision = 1; revision <= 3; ++revision) {
                place(scenario.match(), handles[i], team, revision,
                      {static_cast<std::int32_t>(1000 * i), 0,
                       static_cast<std::int32_t>(500 * revision)});
            }
        }
    }
    return scenario;
}

TEST(StrategicSnapshotMapping, ARuntimeWithoutArenaOrMatchOffersNothingToMap) {
    StrategicSnapshotMapper mapper;
    const auto bare = drav_runtime::DravRuntime::client_defaults();
    auto mapped = mapper.try_from_runtime(bare);
    ASSERT_FALSE(mapped.has_value());
    EXPECT_EQ(debug_string(mapped.error()), "Runtime(MissingArena)");
    EXPECT_EQ(to_string(mapped.error()), "strategic replication requires an active arena");

    auto runtime = drav_runtime_test::server_runtime("iron-meridian", 1);
    // The same runtime has to map before its match is taken away. This shows that the failure
    // further down comes from the reset and not from the fixture, and that the mapper still works
    // after an earlier error.
    ASSERT_TRUE(mapper.try_from_runtime(runtime).has_value());
    runtime.power_grid_match.reset();
    mapped = mapper.try_from_runtime(runtime);
    ASSERT_FALSE(mapped.has_value());
    EXPECT_EQ(debug_string(mapped.error()), "Runtime(MissingPowerGridMatch)");
    EXPECT_EQ(to_string(mapped.error()), "strategic replication requires a power-grid match");
}

TEST(StrategicSnapshotMapping, EveryErrorDisplaysItsTextAndDebugsItsKind) {
    using E = StrategicSnapshotMappingError;
    // Each error has two renderings: a sentence from to_string and a compact kind name from
    // debug_string. Wrapped errors keep the inner sentence unchanged in the first, and show the
    // wrapper around the inner name in the second.
    struct Case {
        E error;
        const char* text;
        const char* debug;
    };
    // In the first entry 40 is the size needed and 36 the size owned, and both renderings give
    // them in that order. The zeros around them appear in neither text.
    const Case cases[] = {
        {E::objectives({pg::ObjectiveBufferErrorKind::InsufficientCapacity, 0, 40, 36, 0}),
         "power-grid objective buffer needs 40 entries but owns 36",
         "Objectives(InsufficientCapacity(40, 36))"},
        {E::objectives({pg::ObjectiveBufferErrorKind::ZeroCapacity, 0, 0, 0, 0}),
         "power-grid objective capacity must be positive", "Objectives(ZeroCapacity)"},
        {E::of(Kind::Capacity), "strategic arena exceeds protocol capacity", "Capacity"},
        {E::of(Kind::MissingSocket), "strategic snapshot is missing a socket", "MissingSocket"},
        {E::of(Kind::MissingEdge), "strategic snapshot is missing an edge", "MissingEdge"},
        {E::of(Kind::MissingShip), "strategic snapshot is missing a ship", "MissingShip"},
        {E::of(Kind::MissingDeployable), "strategic snapshot is missing a deployable",
         "MissingDeployable"},
        {E::of(Kind::MissingDeployableControl),
         "strategic snapshot is missing a deployable control result", "MissingDeployableControl"},
        {E::of(Kind::RulesetIdentity), "strategic ruleset identity is invalid", "RulesetIdentity"},
        {E::of(Kind::ActorIdentity), "strategic actor identity is invalid", "ActorIdentity"},
        {E::protocol(drav_protocol::StrategicStateValueError::Counter),
         "strategic counter is outside signed 32-bit range", "Protocol(Counter)"},
    };
    for (const Case& c : cases) {
        // Each check prints the other string of the pair, so a failure tells which table entry it
        // belongs to.
        EXPECT_EQ(to_string(c.error), c.text) << c.debug;
        EXPECT_EQ(debug_string(c.error), c.debug) << c.text;
    }
}

TEST(StrategicSnapshotMapping, TheLargestArenaMapsAndOneMoreIsRefusedBeforeAnythingElse) {
    // Fills all four tables at once: 32 sockets, 48 edges, 24 ships and 6 * 2 * 3 = 36
    // deployables. The sizes checked below show that nothing is cut off at these limits.
    MatchScenario full = populated(grown_lane(32, 48), 24, 6);
    const auto mapped = StrategicSnapshotMapper().try_from_snapshot(view_of(full.match()));
    ASSERT_TRUE(mapped.has_value()) << outcome_of(mapped);
    EXPECT_EQ(mapped->state.sockets().size(), 32u);
    EXPECT_EQ(mapped->state.edges().size(), 48u);
    EXPECT_EQ(mapped->state.ships().size(), 24u);
    EXPECT_EQ(mapped->state.deployables().size(), 36u);
    expect_rules_identity(mapped->state);

    // The fleet (24) and the deployable field (36 slots) cannot grow past the state's tables;
    // sockets and edges can. The ship named like a deployable would fail later.
    struct Case {
        const char* name;
        std::size_t sockets;
        std::size_t edges;
    };
    // Each case goes over one limit while the other stays at its permitted maximum, so the refusal
    // can be put down to that one count.
    for (const Case& c : {Case{"33 sockets", 33, 48}, Case{"49 edges", 32, 49}}) {
        MatchScenario scenario = populated(grown_lane(c.sockets, c.edges), 2, 1);
        // This name alone would give ActorIdentity. Getting Capacity instead proves that the sizes
        // are checked before any ship is mapped, and moving that check later would change the
        // outcome here.
        scenario.register_ship("deployable-5", Team::A, 0, 0);
        const auto refused = StrategicSnapshotMapper().try_from_snapshot(view_of(scenario.match()));
        EXPECT_EQ(outcome_of(refused), "Capacity") << c.name;
    }
}

TEST(StrategicSnapshotMapping, AnEmptyMatchLeavesEverySlotToThePlaceholders) {
    MatchScenario scenario;
    const auto view = view_of(scenario.match());
    const auto mapped = StrategicSnapshotMapper().try_from_snapshot(view);
    ASSERT_TRUE(mapped.has_value()) << outcome_of(mapped);
    EXPECT_TRUE(mapped->state.ships().empty());
    EXPECT_TRUE(mapped->state.deployables().empty());
    EXPECT_EQ(mapped->state.sockets().size(), 10u);
    EXPECT_EQ(mapped->state.edges().size(), 9u);
    expect_rules_identity(mapped->state);

    const auto empty = StrategicActorId::try_new("empty");
    ASSERT_TRUE(empty.has_value());
    // Value initialisation clears every field, and the two that differ are then set. The
    // comparison below therefore also covers fields not named here: a placeholder with any other
    // value filled in would fail.
    drav_protocol::StrategicShip::Fields ship{};
    ship.actor = *empty;
    // 1 is the code that Team A maps to elsewhere in these tests, so a placeholder can't be told
    // from a real entry by its team. The actor name "empty" is what marks it.
    ship.team = 1;
    const auto placeholder = placeholder_ship();
    ASSERT_TRUE(placeholder.has_value());
    EXPECT_EQ(placeholder->fields(), ship);
    EXPECT_EQ(placeholder->actor().as_str(), "empty");
    EXPECT_FALSE(placeholder->fields().alive);
    EXPECT_FALSE(placeholder->fields().deployable_control.has_value());

    // Mapping the slots directly shows the padding. The finished state lists no deployables for
    // this match, while the slot array still holds a valid placeholder in each unused place.
    const auto slots = map_deployables(view);
    ASSERT_TRUE(slots.has_value()) << debug_string(slots.error());
    for (const auto& slot : *slots) {
        const auto& d = slot.fields();
        // The id and the three maximum figures are 1 while the current amounts are 0, so an unused
        // slot reads as a deployable with no health and no charge, not as one with a maximum of
        // zero.
        EXPECT_EQ(d.id, 1);
        EXPECT_EQ(d.operator_actor.as_str(), "empty");
        EXPECT_EQ(d.team, 1);
        EXPECT_FALSE(d.target.has_value());
        EXPECT_EQ(d.fabrication_required, 1);
        EXPECT_EQ(d.maximum_health, 1);
        EXPECT_EQ(d.capacity, 1);
        EXPECT_EQ(d.health, 0);
        EXPECT_EQ(d.charge, 0);
        EXPECT_EQ(d.fire_sequence, 0u);
        EXPECT_EQ(d.position, (std::array<std::int32_t, 3>{}));
    }
}

TEST(StrategicSnapshotMapping, AShipMustBeNamedByAPlainActorIdentity) {
    struct Case {
        std::string actor;
        const char* outcome;
    };
    // The length limit is inclusive: 64 characters map and 65 don't. A leading zero doesn't get a
    // name past the deployable check, while the bare word without hyphen and number is an ordinary
    // name, and so is one with quotes, spaces and a slash.
    const Case cases[] = {
        {"deployable-5", "ActorIdentity"},  // a valid identity, but a deployable's
        {"deployable-05", "ActorIdentity"}, {std::string(65, 'a'), "ActorIdentity"},
        {std::string(64, 'a'), "mapped"},   {"deployable", "mapped"},
        {"pilot \"one\"/two", "mapped"},
    };
    for (const Case& c : cases) {
        MatchScenario scenario;
        // A ship with a good name comes first, so a refusal must come from the second one. One bad
        // name is enough to fail the whole snapshot; the ship isn't skipped.
        scenario.register_ship("alpha", Team::A, 0, 0);
        scenario.register_ship(c.actor, Team::B, 900, 0);
        const auto mapped = StrategicSnapshotMapper().try_from_snapshot(view_of(scenario.match()));
        EXPECT_EQ(outcome_of(mapped), c.outcome) << c.actor;
    }
}

TEST(StrategicSnapshotMapping, TheLatestDeployableRequestBecomesTheShipsControlResult) {
    using Outcome = pg::DeployableRequestOutcome;
    using Record = drav_runtime::DeployableControlResult;
    using Result = StrategicDeployableControlResult;
    // `record` is what the runtime holds for the player, `result` what the ship should carry in
    // the state. For a failing case `result` isn't looked at.
    struct Case {
        const char* name;
        std::optional<Record> record;
        std::optional<Result> result;  // none: no result
        const char* outcome;
    };
    const pg::DeployableId nine{9};
    // The second number of a result is an outcome code. Placing and relocating both give 1, and a
    // relocation also names the deployable it replaced; recycling gives 2. Rejections are shifted
    // up by 3 to stay clear of those: rejection 2 becomes 5 and rejection 17 becomes 20. Revision
    // 0 counts as no request, even with a complete record. An accepted outcome without a
    // deployable id fails the whole mapping.
    const Case cases[] = {
        {"no request", std::nullopt, std::nullopt, "mapped"},
        {"revision 0", Record{nine, Outcome::placed(nine), 0}, std::nullopt, "mapped"},
        {"placed", Record{nine, Outcome::placed(nine), 4}, Result{4, 1, 9, std::nullopt}, "mapped"},
        {"9 replacing 7", Record{nine, Outcome::relocated(pg::DeployableId{7}, nine), 5},
         Result{5, 1, 9, 7}, "mapped"},
        {"recycled", Record{nine, Outcome::recycled(nine), 6}, Result{6, 2, 9, std::nullopt},
         "mapped"},
        {"rejection 2",
         Record{std::nullopt, Outcome::rejected(pg::DeployableRequestRejection::MatchInactive), 8},
         Result{8, 5, std::nullopt, std::nullopt}, "mapped"},
        {"rejection 17",
         Record{std::nullopt,
                Outcome::rejected(pg::DeployableRequestRejection::RequestTimelineExhausted), 8},
         Result{8, 20, std::nullopt, std::nullopt}, "mapped"},
        {"missing", Record{std::nullopt, Outcome::placed(nine), 3}, std::nullopt,
         "MissingDeployableControl"},
    };
    for (const Case& c : cases) {
        // A new runtime for each case keeps one record from leaking into the next.
        auto runtime = drav_runtime_test::server_runtime("iron-meridian", 1);
        runtime.deployable_control_world->result_mut(0) = c.record;
        // Control results are kept by player and ships by fleet handle, so the test goes from
        // player 0 to its handle and from there to the actor name, which is the key the mapped
        // ships can be matched by.
        const auto handle =
            runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->fleet_handle;
        const std::string actor(runtime.power_grid_match->fleet().find_by_handle(handle)->actor_id);
        const auto mapped = StrategicSnapshotMapper().try_from_runtime(runtime);
        ASSERT_EQ(outcome_of(mapped), c.outcome) << c.name;
        // The refused case ends here, since there is no state to read after an error.
        if (!mapped) {
            EXPECT_EQ(to_string(mapped.error()),
                      "strategic snapshot is missing a deployable control result");
            continue;
        }
        for (const auto& ship : mapped->state.ships()) {
            // Ships other than player 0's must carry no result. This catches a mapping that gives
            // one player's answer to the whole fleet or to the wrong ship.
            const auto expected = ship.actor().as_str() == actor ? c.result : std::nullopt;
            EXPECT_EQ(ship.fields().deployable_control, expected)
                << c.name << " " << ship.actor().as_str();
        }
    }
}

TEST(StrategicSnapshotMapping, DeployablesCarryTheirRecordTheirOperatorAndTheirTarget) {
    MatchScenario scenario;
    const auto alpha = scenario.register_ship("alpha", Team::A, 0, 0);
    const auto bravo = scenario.register_ship("bravo", Team::B, 900, 0);
    pg::PowerGridMatch& match = scenario.match();
    const auto first = place(match, alpha, Team::A, 1, {1000, 2000, -3000});
    const auto second =
        place(match, bravo, Team::B, 1, {4000, 0, 5000}, pg::DeployableConfiguration::Laser);
    pg::DeployableField& field = pg::PowerGridMatchTestAccess::deployables(match);
    // This reference stays in use to the end of the test: the expected health is read through it
    // and the refused targets are written through it, so the deployable must remain in the field
    // until then.
    pg::DeployableState& one = *field.find_mut(first);
    // A target is stored as an id or a handle but mapped to an actor name. Deployable 42 isn't in
    // this match and still becomes "deployable-42", so a deployable target is named from its
    // number without a lookup.
    one.target = pg::DeployableWeaponTarget::of_deployable(pg::DeployableId{42});
    one.pause = pg::DeployablePause::Unpowered;
    one.collision = true;
    one.aim_yaw = -179000;
    one.aim_pitch = 89000;
    one.fire_sequence = 7;
    one.fabrication = 100;
    one.commissioning = 3;
    one.cooldown = 4;
    pg::DeployableState& two = *field.find_mut(second);
    // A ship target goes the other way: the handle is looked up in the fleet and replaced by the
    // pilot's own name, here "alpha".
    two.target = pg::DeployableWeaponTarget::of_ship(alpha);
    two.pause = pg::DeployablePause::Obstructed;

    const auto view = view_of(match);
    const auto slots = map_deployables(view);
    ASSERT_TRUE(slots.has_value()) << debug_string(slots.error());
    const auto& a = (*slots)[0].fields();
    EXPECT_EQ(a.id, static_cast<std::int64_t>(first.value));
    EXPECT_EQ(a.operator_actor.as_str(), "alpha");
    EXPECT_EQ(a.team, 1);
    EXPECT_EQ(a.configuration, 0);
    // Deployable coordinates are copied as they are, unlike ship positions, which are multiplied
    // by 1000. Applying the ship scaling here would turn 1000 into 1000000.
    EXPECT_EQ(a.position, (std::array<std::int32_t, 3>{1000, 2000, -3000}));
    // Yaw, supporting node and efficiency aren't written by this test. They stem from the
    // placement, so changing the placing fixture can break these three checks.
    EXPECT_EQ(a.yaw, 45000);
    EXPECT_EQ(a.supporting_node, 1);
    EXPECT_EQ(a.efficiency, 640);
    EXPECT_EQ(a.pause, 1);
    EXPECT_TRUE(a.collision);
    EXPECT_EQ(a.aim_yaw, -179000);
    EXPECT_EQ(a.aim_pitch, 89000);
    EXPECT_EQ(a.fire_sequence, 7u);
    EXPECT_EQ(a.fabrication, 100);
    EXPECT_EQ(a.commissioning, 3);
    EXPECT_EQ(a.cooldown, 4);
    ASSERT_TRUE(a.target.has_value());
    EXPECT_EQ(a.target->as_str(), "deployable-42");
    // The profile's figures: the cannon's and the laser's.
    EXPECT_EQ(a.fabrication_required, 12000);
    EXPECT_EQ(a.maximum_health, 1600);
    EXPECT_EQ(a.capacity, 6000);
    EXPECT_EQ(a.cadence, 12);
    // Health isn't a plain copy but is worked out from the deployable's state and the rules, so
    // the expected value comes from the same calculation. The check after it keeps 0 on both sides
    // from passing.
    EXPECT_EQ(a.health, static_cast<std::int32_t>(one.health(pg::kDeployableRules)));
    EXPECT_GT(a.health, 0);

    const auto& b = (*slots)[1].fields();
    EXPECT_EQ(b.operator_actor.as_str(), "bravo");
    EXPECT_EQ(b.team, 2);
    EXPECT_EQ(b.configuration, 1);
    EXPECT_EQ(b.cadence, 18);
    EXPECT_EQ(b.pause, 2);
    EXPECT_FALSE(b.collision);
    ASSERT_TRUE(b.target.has_value());
    EXPECT_EQ(b.target->as_str(), "alpha");
    // Two deployables were placed, so the third slot is the first unused one and must hold the
    // placeholder.
    EXPECT_EQ((*slots)[2].fields().operator_actor.as_str(), "empty");

    const auto mapped = StrategicSnapshotMapper().try_from_snapshot(view);
    ASSERT_TRUE(mapped.has_value()) << outcome_of(mapped);
    ASSERT_EQ(mapped->state.deployables().size(), 2u);
    // The state keeps the used slots in their order and drops the padding: two entries, equal to
    // slots 0 and 1.
    EXPECT_EQ(mapped->state.deployables()[0], (*slots)[0]);
    EXPECT_EQ(mapped->state.deployables()[1], (*slots)[1]);

    struct Refusal {
        const char* name;
        pg::DeployableWeaponTarget target;
    };
    // Id 0 names no deployable, 2^63 is one more than a signed 64-bit id can hold, and handle 9
    // belongs to neither of the two ships. A target that can't be named is an error, not an absent
    // target, because absence would read as a weapon aiming at nothing.
    for (const Refusal& r :
         {Refusal{"deployable 0", pg::DeployableWeaponTarget::of_deployable(pg::DeployableId{0})},
          Refusal{"deployable 2^63",
                  pg::DeployableWeaponTarget::of_deployable(pg::DeployableId{1ULL << 63})},
          Refusal{"no such ship", pg::DeployableWeaponTarget::of_ship(pg::ActorHandle{9})}}) {
        one.target = r.target;
        const auto refused = map_deployables(view_of(match));
        ASSERT_FALSE(refused.has_value()) << r.name;
        EXPECT_EQ(debug_string(refused.error()), "ActorIdentity") << r.name;
        // The same refusal must come out of the full mapping, so an error in one slot isn't
        // swallowed on the way up.
        EXPECT_EQ(outcome_of(StrategicSnapshotMapper().try_from_snapshot(view_of(match))),
                  "ActorIdentity")
            << r.name;
    }
}

TEST(StrategicSnapshotMapping, DesignationsCopyTheRecordAndNameTheIssuingPilot) {
    MatchScenario scenario;
    const auto alpha = scenario.register_ship("alpha", Team::A, 0, 0);
    pg::PowerGridMatch& match = scenario.match();
    // Index 0 of the mapped designations is team A and index 1 team B. The third value, true here
    // and false for team B, decides whether the socket is passed on: team A keeps socket 8, team
    // B's socket 4 is dropped.
    pg::PowerGridMatchTestAccess::designation(match, Team::A) =
        pg::TacticalDesignation{3, 77, true, pg::SocketIndex{8}, alpha, Team::A};
    // No issuer, and an issuer handle no ship holds: both map without one.
    pg::PowerGridMatchTestAccess::designation(match, Team::B) =
        pg::TacticalDesignation{2, 5, false, pg::SocketIndex{4}, std::nullopt, Team::B};
    auto mapped = StrategicSnapshotMapper().try_from_snapshot(view_of(match));
    ASSERT_TRUE(mapped.has_value()) << outcome_of(mapped);
    const auto& designations = mapped->state.match().designations;
    EXPECT_EQ(designations[0].request_revision, std::optional<std::uint32_t>(3));
    EXPECT_EQ(designations[0].issued_tick, 77u);
    EXPECT_EQ(designations[0].socket, std::optional<std::uint16_t>(8));
    ASSERT_TRUE(designations[0].issuer.has_value());
    EXPECT_EQ(designations[0].issuer->as_str(), "alpha");
    EXPECT_EQ(designations[1].request_revision, std::optional<std::uint32_t>(2));
    EXPECT_EQ(designations[1].issued_tick, 5u);
    EXPECT_FALSE(designations[1].socket.has_value());
    EXPECT_FALSE(designations[1].issuer.has_value());

    // An unknown handle is tolerated here, whereas an unknown ship handle as a deployable's target
    // fails the mapping. Keep the two lookups apart when changing either.
    pg::PowerGridMatchTestAccess::designation(match, Team::B).issuer = pg::ActorHandle{9};
    mapped = StrategicSnapshotMapper().try_from_snapshot(view_of(match));
    ASSERT_TRUE(mapped.has_value()) << outcome_of(mapped);
    EXPECT_FALSE(mapped->state.match().designations[1].issuer.has_value());

    // The record is filled by hand and mapped directly, so the error can't come from a ship with
    // the same name. "deployable-x" is refused too, which shows that the prefix is enough and no
    // valid number has to follow it.
    for (const char* issuer : {"deployable-3", "deployable-x"}) {
        drav_runtime::StrategicDesignationView record;
        record.issuer_actor = issuer;
        const auto refused = map_designation(record);
        ASSERT_FALSE(refused.has_value()) << issuer;
        EXPECT_EQ(debug_string(refused.error()), "ActorIdentity");
    }
}

TEST(StrategicSnapshotMapping, TheFocusIsTheMostUrgentSocketObjective) {
    using pg::ObjectiveDirective;
    // All cut objectives share the same other arguments, so the cases differ in priority and
    // socket alone.
    const auto cut = [](std::uint16_t socket) {
        return ObjectiveDirective::cut(pg::SocketIndex{socket}, 2, pg::CutStatus::PowerCore, false);
    };
    struct Case {
        const char* name;
        std::vector<pg::PowerGridObjective> objectives;
        std::optional<std::uint16_t> focus;
    };
    // The first number of an objective is its priority, and the highest wins. In the first case 7
    // beats 5, and of the two at 7 socket 2 is chosen although it is listed last. Hangar and
    // patrol records have no socket, so even 105 yields no focus.
    const Case cases[] = {
        {"ties to the lower socket", {{5, cut(9)}, {7, cut(4)}, {7, cut(2)}}, 2},
        {"hangar records only",
         {{100, ObjectiveDirective::attack_hangar(pg::PhysicalSide::B)},
          {105, ObjectiveDirective::defend_hangar(pg::PhysicalSide::A)},
          {10, ObjectiveDirective::reserve_patrol(pg::PhysicalSide::A)}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto focus = drav_runtime::objective_focus(c.objectives);
        EXPECT_EQ(focus ? std::optional(focus->value) : std::nullopt, c.focus) << c.name;
    }

    // Team A's relay 1 is powered from its hangar; team B's relay 8 stands unpowered. Each team
    // then wants to cut the other's relay above expanding or guarding its own hangar.
    MatchScenario scenario;
    scenario.register_ship("alpha", Team::A, 0, 0);
    scenario.register_ship("bravo", Team::B, 1000, 0);
    scenario.stage_relay(pg::SocketIndex{1}, Team::A);
    scenario.stage_relay(pg::SocketIndex{8}, Team::B);
    const auto mapped = StrategicSnapshotMapper().try_from_snapshot(view_of(scenario.match()));
    ASSERT_TRUE(mapped.has_value()) << outcome_of(mapped);
    // Index 0 is team A's focus and index 1 team B's: A goes for relay 8, B for relay 1. Swapped
    // teams would give {1, 8}.
    EXPECT_EQ(mapped->state.match().objective_focus,
              (std::array<std::optional<std::uint16_t>, 2>{8, 1}));
}

TEST(StrategicSnapshotMapping, TheStateCopiesTheMatchTheSocketsTheHangarsAndTheShips) {
    MatchScenario scenario;
    scenario.register_ship("alpha", Team::A, 12, -34);
    scenario.register_ship("bravo", Team::B, 900, 7);
    scenario.stage_relay(pg::SocketIndex{1}, Team::A);
    scenario.stage(pg::SocketIndex{4}, Team::B, pg::PowerGridStructureKind::PowerCore);
    // This socket is filled in by hand, and the numbers 400, 55, 6, 70, 8 and 9 all differ, so two
    // fields swapped in the mapping would show up in the comparison below.
    pg::SocketState& socket = scenario.socket(pg::SocketIndex{2});
    socket.owner = Team::A;
    socket.structure = pg::PowerGridStructureKind::Relay;
    socket.construction_permille = 400;
    socket.health = 55;
    socket.cooldown_ticks = 6;
    socket.relay_shield_support = pg::SocketIndex{1};
    socket.relay_shield_health = 70;
    socket.relay_shield_reboot_ticks = 8;
    socket.relay_shield_recharge_delay_ticks = 9;
    socket.relay_shield_eligible = true;
    scenario.hangar(pg::PhysicalSide::A).health = 1234;
    pg::PowerGridMatch& match = scenario.match();
    // A capture under way on hangar B, with team A capturing. It shows up in the mapped hangar as
    // capturer 1 and progress 500, so the 75 is converted rather than copied.
    pg::PowerGridMatchTestAccess::capture(match, pg::PhysicalSide::B) =
        pg::HangarCaptureState{75, Team::A, true, pg::ActorHandle{0}};
    pg::PowerGridMatchTestAccess::set_tick(match, 4321);
    pg::PowerGridMatchTestAccess::set_last_command_sequence(match, 99);
    // Scores may be negative and may go past 32 bits; 10^12 must come through exactly. The
    // counters checked at the end of this test have a narrower range.
    pg::PowerGridMatchTestAccess::set_score(match, Team::A, -250);
    pg::PowerGridMatchTestAccess::set_score(match, Team::B, 1'000'000'000'000);

    pg::ShipState& alpha = scenario.ship("alpha");
    alpha.energy_milli = 81234;
    alpha.reserved_energy_milli = 8000;
    alpha.ordnance_cells = {20000, 0, 1500};
    alpha.ordnance_service_mode = 2;
    alpha.guided_sequence = 4;
    // The values are the sequence, the payload, the cell, the energy, and then the ticks of
    // request, commit and expiry. The sequence equals guided_sequence, and the energy equals the
    // amount reserved above.
    alpha.pending_guided_launch =
        pg::GuidedLaunchTransaction{4, pg::GuidedPayload::Emp, 2, 8000, 4300, 4311, 4330};
    alpha.decoy_flare_sequence = 2;
    alpha.last_decoy_flare_tick = 4200;
    alpha.active_decoy_flare = pg::ActiveDecoyFlare{2, 4200, 4320};
    pg::ShipState& bravo = scenario.ship("bravo");
    bravo.active = false;
    bravo.respawn_ticks_remaining = 44;
    // Scaled by 1000 these become 3,000,000,000 and its negative, both outside the signed 32-bit
    // range. The mapping must clamp them to the nearest limit instead of letting them wrap to a
    // wrong position.
    bravo.position = {3'000'000, -3'000'000};

    const auto& arena = drav_runtime_test::generated_arena("rift-crucible");
    // The 7 is the match generation. It travels beside the state in the mapped snapshot, not
    // inside it.
    const auto mapped =
        StrategicSnapshotMapper().try_from_snapshot(view_of(scenario.match(), 7, arena));
    ASSERT_TRUE(mapped.has_value()) << outcome_of(mapped);
    const StrategicState& state = mapped->state;
    EXPECT_EQ(mapped->match_generation, 7u);
    expect_rules_identity(state);
    const auto& m = state.match();
    EXPECT_EQ(m.arena_gameplay.to_bytes(), arena.source_gameplay_sha256);
    EXPECT_EQ(m.tick, 4321u);
    EXPECT_EQ(m.last_command_sequence, 99u);
    EXPECT_EQ(m.phase, 0);
    EXPECT_EQ(m.winner, 0);
    EXPECT_EQ(m.victory_reason, 0);
    EXPECT_EQ(m.team_a_score, -250);
    EXPECT_EQ(m.team_b_score, 1'000'000'000'000);
    EXPECT_EQ(m.hangars[0], (drav_protocol::StrategicHangarState{1, 1234, 0, 0}));
    EXPECT_EQ(m.hangars[1], (drav_protocol::StrategicHangarState{2, 3000, 1, 500}));

    ASSERT_EQ(state.sockets().size(), 10u);
    EXPECT_EQ(state.sockets()[2],
              (drav_protocol::StrategicSocketState{1, 1, 400, 55, false, 6, true, 70, 8, 9, 1}));
    EXPECT_EQ(state.sockets()[1].owner, 1);
    EXPECT_EQ(state.sockets()[1].structure, 1);
    EXPECT_TRUE(state.sockets()[1].powered);
    EXPECT_EQ(state.sockets()[4].owner, 2);
    EXPECT_EQ(state.sockets()[4].structure, 2);
    EXPECT_EQ(state.sockets()[4].construction, 1000);
    // A socket that no one has touched equals a default state, so nothing may be filled in for it.
    EXPECT_EQ(state.sockets()[3], drav_protocol::StrategicSocketState{});
    ASSERT_EQ(state.edges().size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(state.edges()[i], match.network().edge_active()[i] != 0) << "edge " << i;
    }
    // The loop compares two lists that could both be all false. This line names one edge that has
    // to be active.
    EXPECT_TRUE(state.edges()[0]);  // root A to the powered relay 1

    ASSERT_EQ(state.ships().size(), 2u);
    const auto& a = state.ships()[0].fields();
    EXPECT_EQ(a.actor.as_str(), "alpha");
    EXPECT_EQ(a.team, 1);
    // Whole units in the fleet, millimetres in the state.
    EXPECT_EQ(a.x, 12'000);
    EXPECT_EQ(a.z, -34'000);
    EXPECT_EQ(a.energy, 81234);
    EXPECT_TRUE(a.alive);
    EXPECT_EQ(a.ordnance_cells, (std::array<std::int32_t, 3>{20000, 0, 1500}));
    EXPECT_EQ(a.ordnance_service_mode, 2);
    EXPECT_EQ(a.reserved_energy, 8000);
    EXPECT_EQ(a.committed_cell, std::optional<std::uint8_t>(2));
    EXPECT_EQ(a.pending_launch_sequence, std::optional<std::uint64_t>(4));
    EXPECT_EQ(a.pending_launch_requested_tick, std::optional<std::uint64_t>(4300));
    EXPECT_EQ(a.pending_launch_commit_tick, std::optional<std::uint64_t>(4311));
    EXPECT_EQ(a.pending_launch_expiry_tick, std::optional<std::uint64_t>(4330));
    EXPECT_EQ(a.pending_launch_payload, std::optional(drav_gameplay::GuidedPayload::Emp));
    EXPECT_EQ(a.last_guided_launch_sequence, std::optional<std::uint64_t>(4));
    EXPECT_EQ(a.last_flare_sequence, std::optional<std::uint64_t>(2));
    EXPECT_EQ(a.last_flare_commit_tick, std::optional<std::uint64_t>(4200));
    EXPECT_EQ(a.active_flare_sequence, std::optional<std::uint64_t>(2));
    EXPECT_EQ(a.active_flare_expiry_tick, std::optional<std::uint64_t>(4320));
    // This ship was never destroyed, so the field is absent, not tick 0, which a reader could take
    // for a real time.
    EXPECT_FALSE(a.last_destruction_tick.has_value());
    const auto& b = state.ships()[1].fields();
    EXPECT_EQ(b.team, 2);
    EXPECT_FALSE(b.alive);
    EXPECT_EQ(b.respawn_ticks, 44);
    EXPECT_EQ(b.x, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(b.z, std::numeric_limits<std::int32_t>::min());
    // Launch and flare fields belong to a ship that has used neither, so they must be absent.
    // Zeros here would read as launch or flare number 0.
    EXPECT_FALSE(b.committed_cell.has_value());
    EXPECT_FALSE(b.pending_launch_sequence.has_value());
    EXPECT_FALSE(b.pending_launch_payload.has_value());
    EXPECT_FALSE(b.last_guided_launch_sequence.has_value());
    EXPECT_FALSE(b.last_flare_sequence.has_value());
    EXPECT_FALSE(b.active_flare_sequence.has_value());

    // A count past 2^31 − 1 is not clamped: the state refuses it.
    alpha.energy_milli = 0x8000'0000U;
    // The refusal comes from building the protocol state, and the mapper passes it on inside its
    // own Protocol error. Positions are clamped and counts aren't, so an impossible amount is
    // reported instead of sent as a plausible one.
    EXPECT_EQ(outcome_of(StrategicSnapshotMapper().try_from_snapshot(view_of(match))),
              "Protocol(Counter)");
}

TEST(StrategicSnapshotMapping, AScratchTooSmallForTheProjectionIsAnObjectivesError) {
    MatchScenario scenario;
    auto scratch = pg::PowerGridObjectiveBuffer::create(4);
    ASSERT_TRUE(scratch.has_value());
    // This form takes the objective buffer as an argument, which lets the test choose a small one.
    // The match with 10 sockets needs 14 entries; too little room is an error, and the list isn't
    // shortened to 4.
    const auto refused =
        MappedStrategicSnapshot::try_from_snapshot(view_of(scenario.match()), *scratch);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(debug_string(refused.error()), "Objectives(InsufficientCapacity(14, 4))");
    EXPECT_EQ(to_string(refused.error()),
              "power-grid objective buffer needs 14 entries but owns 4");
}

TEST(StrategicSnapshotMapping, AnEndedMatchMapsItsOutcome) {
    MatchScenario scenario;
    scenario.register_ship("alpha", Team::A, 0, 0);
    // Team A owns the one structure staged here, so the timeout is decided in its favour and the
    // mapped winner is 1.
    scenario.stage(pg::SocketIndex{4}, Team::A, pg::PowerGridStructureKind::PowerCore);
    scenario.match().resolve_timeout();
    ASSERT_TRUE(scenario.match().complete());
    const auto mapped = StrategicSnapshotMapper().try_from_snapshot(view_of(scenario.match()));
    ASSERT_TRUE(mapped.has_value()) << outcome_of(mapped);
    EXPECT_EQ(mapped->state.match().phase, 1);
    EXPECT_EQ(mapped->state.match().victory_reason, 2);
    EXPECT_EQ(mapped->state.match().winner, 1);
    expect_rules_identity(mapped->state);
}

// The packaged arenas at full occupancy: 24 ships, 36 deployables aiming at pilots, pending
// launches and active flares; the state must fit one strategic document.
TEST(StrategicSnapshotMapping, PackagedArenasAtFullOccupancyFitTheDocument) {
    for (const char* arena : {"rift-crucible", "iron-meridian"}) {
        // The argument 12 gives a fleet of 24, which is 12 a team. The next checks depend on that
        // count.
        auto runtime = drav_runtime_test::server_runtime(arena, 12);
        pg::PowerGridMatch& match = *runtime.power_grid_match;
        ASSERT_EQ(match.fleet().size(), 24u);
        auto ships = pg::PowerGridMatchTestAccess::fleet(match).ships_mut();
        for (std::size_t i = 0; i < ships.size(); ++i) {
            pg::ShipState& ship = ships[i];
            // Sequences differ from ship to ship, and each pending launch repeats its own ship's
            // number, as a real launch in progress would.
            ship.guided_sequence = 1'000'000 + i;
            ship.pending_guided_launch = pg::GuidedLaunchTransaction{ship.guided_sequence,
                                                                     pg::GuidedPayload::Kinetic,
                                                                     1,
                                                                     8000,
                                                                     1'000'000,
                                                                     1'000'011,
                                                                     1'000'030};
            ship.decoy_flare_sequence = 500 + i;
            ship.last_decoy_flare_tick = 999'900;
            ship.active_decoy_flare =
                pg::ActiveDecoyFlare{ship.decoy_flare_sequence, 999'900, 1'000'020};
        }
        std::size_t placed = 0;
        for (const pg::ShipState& ship : match.fleet().ships()) {
            // Each team stops at 18, reached after six ships with three deployables each; both
            // teams together fill the 36 slots. The loop goes on instead of ending, because ships
            // of the other team may still follow.
            if (match.deployables().team_len(ship.team) >= 18) continue;
            for (std::uint64_t revision = 1; revision <= 3; ++revision, ++placed) {
                // The revision starts again at 1 for each ship, and different ships use the same
                // three positions. The mapping doesn't care about spacing, so overlapping
                // deployables are fine here.
                const auto id = place(match, ship.handle, ship.team, revision,
                                      {-1'234'567, 23'456, static_cast<std::int32_t>(revision)});
                // Handles run from 0 to 23, so 23 minus the handle names a ship at the other end
                // of the fleet: 0 aims at 23 and 5 at 18. As 23 is odd, no ship can aim at itself.
                // The cast is needed because the subtraction yields an int, which braces won't
                // narrow.
                pg::PowerGridMatchTestAccess::deployables(match).find_mut(id)->target =
                    pg::DeployableWeaponTarget::of_ship(
                        pg::ActorHandle{static_cast<std::uint8_t>(23 - ship.handle.value)});
            }
        }
        ASSERT_EQ(placed, 36u);

        const auto mapped = StrategicSnapshotMapper().try_from_runtime(runtime);
        ASSERT_TRUE(mapped.has_value()) << arena << ": " << outcome_of(mapped);
        EXPECT_EQ(mapped->match_generation, 1u);
        EXPECT_EQ(mapped->state.ships().size(), 24u);
        EXPECT_EQ(mapped->state.deployables().size(), 36u);
        EXPECT_EQ(mapped->state.sockets().size(), match.topology().socket_count());
        expect_rules_identity(mapped->state);
        const auto encoded = drav_protocol::StrategicStateCodec::encode(mapped->state);
        ASSERT_TRUE(encoded.has_value()) << arena;
        // The size limit of one document in bytes. Adding fields to the state uses up this room,
        // and the line printed below shows how much is left for each arena.
        EXPECT_LE(encoded->size(), 8192u);
        std::cout << "[ size ] " << arena << " strategic state: " << encoded->size() << " bytes, "
                  << int{encoded->chunk_count()} << " chunks\n";
        // Decoding has to give back an equal state, so the small size can't come from dropping or
        // rounding values.
        const auto decoded = drav_protocol::StrategicStateCodec::decode(encoded->as_bytes());
        ASSERT_TRUE(decoded.has_value()) << arena;
        EXPECT_EQ(*decoded, mapped->state) << arena;
    }
}

}  // namespace

}  // namespace strategic_snapshot_mapping_test

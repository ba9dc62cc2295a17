/*
 * Starts a power-grid match on a staged runtime and checks what a start binds, which text each
 * tested refusal gives, and what retirement undoes. The usual path is prepared(), which activates
 * an arena and builds the control world, then start_power_grid_match(), read directly or folded
 * into one string by start_text(). After a start the runtime holds the match while the control
 * world's slots hold fleet handles, so pads_taken() joins the two to see where a player was put.
 * The topology tests skip the runtime and call prepare_power_grid_topology() on an arena directly.
 * Where a refusal's aftermath is checked, no player is bound and no match epoch is spent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena_loader.h"
#include "drav_runtime/power_grid_arena.h"
#include "drav_runtime/runtime.h"
#include "runtime_fixtures.h"

namespace power_grid_match_start_test {

namespace {

using namespace drav_runtime;
namespace pg = drav_simulation::power_grid;
using drav_runtime_test::load_generated_arena;

// Created runtime with the arena and a control world of `per_team`, no match yet.
DravRuntime prepared(arena_data::PreparedArena arena, std::uint8_t per_team) {
    // The arena goes in before the control world, and both must succeed. EXPECT is used because
    // the ASSERT macros return void and cannot stand in a function that returns a runtime, so a
    // failed step is reported but the runtime is still handed back.
    DravRuntime runtime = DravRuntime::server_defaults(RuntimeShipProducts{}, std::nullopt);
    EXPECT_TRUE(runtime.activate_arena(std::move(arena)));
    EXPECT_TRUE(runtime.start_player_control_world(per_team));
    return runtime;
}

// Folds success and failure into one string, so a table row can expect "started" or an error text
// with a single comparison. The sides are not swapped here; tests that need swapped sides call the
// runtime themselves.
std::string start_text(DravRuntime& runtime, std::uint8_t players) {
    auto started = runtime.start_power_grid_match(players, 0);
    return started ? std::string("started") : to_string(started.error());
}

// The staging pad index of the hangar a player's fleet entry was registered at.
std::vector<std::size_t> pads_taken(const DravRuntime& runtime) {
    std::vector<std::size_t> pads;
    // Needs a started match and bound slots: the match, slot and ship are dereferenced without a
    // check. The result is in player order, one entry per roster member.
    const auto& match = *runtime.power_grid_match;
    for (std::size_t i = 0; i < runtime.player_control_world->roster_size(); ++i) {
        const auto& slot =
            runtime.player_control_world->slot(drav_gameplay::PlayerId{std::uint8_t(i)});
        const auto ship = match.fleet().ship_by_handle(slot->fleet_handle);
        const auto& hangar = match.topology().hangar(match.hangar_of_team(slot->team));
        // 99 marks a home that lies on no staging pad. It is pushed like a real index, so the
        // comparison with the expected list fails and shows which player was misplaced.
        std::size_t found = 99;
        for (std::size_t p = 0; p < hangar.staging_pads.size(); ++p) {
            // The comparison is exact, so the fleet entry must carry the pad's own coordinates.
            // The first matching pad wins.
            if (hangar.staging_pads[p].x == ship->home.x &&
                hangar.staging_pads[p].z == ship->home.z) {
                found = p;
                break;
            }
        }
        pads.push_back(found);
    }
    return pads;
}

TEST(PowerGridMatchStart, ThreePerTeamTakeTheFirstThreePadsOfTheirHangar) {
    for (const std::uint8_t swapped : {0, 1}) {
        DravRuntime runtime = prepared(load_generated_arena("iron-meridian"), 3);
        auto started = runtime.start_power_grid_match(6, swapped);
        ASSERT_TRUE(started.has_value()) << to_string(started.error());
        // The fields are arena epoch, match epoch, fleet capacity and the swapped flag. Each pass
        // builds a new runtime, so both epochs are 1 in both passes.
        EXPECT_EQ(*started, (RetainedPowerGridMatch{1, 1, 6, swapped}));
        const auto& match = *runtime.power_grid_match;
        ASSERT_EQ(match.fleet().size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            const auto& slot =
                runtime.player_control_world->slot(drav_gameplay::PlayerId{std::uint8_t(i)});
            ASSERT_TRUE(slot->bound);
            const auto ship = match.fleet().ship_by_handle(slot->fleet_handle);
            ASSERT_TRUE(ship.has_value());
            char expected[16];
            // The number is padded to two digits, so index 4 gives "player-04", which with its
            // terminator takes 10 of the 16 bytes.
            std::snprintf(expected, sizeof expected, "player-%02zu", i);
            EXPECT_EQ(ship->actor_id, expected);
            // Player indices are grouped by team, not interleaved: with three per team, 0 to 2 are
            // team A and 3 to 5 are team B.
            EXPECT_EQ(ship->team, i < 3 ? drav_gameplay::Team::A : drav_gameplay::Team::B);
        }
        // Pad numbering restarts for the second team because each team fills its own hangar. The
        // list is the same with swapped sides, since pads_taken looks up the hangar through the
        // team.
        EXPECT_EQ(pads_taken(runtime), (std::vector<std::size_t>{0, 1, 2, 0, 1, 2}));
        // Swapped sides put team A on side B's hangar.
        EXPECT_EQ(match.hangar_of_team(drav_gameplay::Team::A),
                  swapped ? pg::PhysicalSide::B : pg::PhysicalSide::A);
        EXPECT_EQ(runtime.strategic_phase, 0u);
    }
}

TEST(PowerGridMatchStart, AHangarWithTwoPadsCyclesThem) {
    auto arena = load_generated_arena("iron-meridian");
    // With two pads for three players the third wraps round: its place in the team, 2, modulo 2
    // pads gives pad 0, hence 0, 1, 0 for each team.
    for (auto& hangar : arena.data.hangars)
        hangar.staging_pads.resize(2);
    DravRuntime runtime = prepared(std::move(arena), 3);
    ASSERT_EQ(start_text(runtime, 6), "started");
    EXPECT_EQ(pads_taken(runtime), (std::vector<std::size_t>{0, 1, 0, 0, 1, 0}));
}

TEST(PowerGridMatchStart, RefusalsOfTheArenaAndTheRules) {
    using PowerGridRules = pg::PowerGridRules;
    struct Case {
        const char* name;
        // Changes the arena, the rules or both before the runtime is built. A plain function
        // pointer is enough because the lambdas capture nothing.
        void (*mutate)(arena_data::PreparedArena&, PowerGridRules&);
        const char* text;
    };
    // The first two rows pin the rate limit from both sides: 60 strategic ticks per second still
    // starts, 61 is refused. The other rows break one thing each, so the expected text can come
    // from only one cause.
    const Case cases[] = {
        {"rate 61",
         [](arena_data::PreparedArena&, PowerGridRules& r) { r.strategic_ticks_per_second = 61; },
         "strategic tick rate 61 exceeds the fixed-step rate 60"},
        {"rate 60",
         [](arena_data::PreparedArena&, PowerGridRules& r) { r.strategic_ticks_per_second = 60; },
         "started"},
        {"ruleset",
         [](arena_data::PreparedArena& a, PowerGridRules&) {
             a.data.metadata.ruleset_version = "power-grid-v2";
         },
         "arena and power-grid ruleset compatibility do not match"},
        {"no ruleset",
         [](arena_data::PreparedArena& a, PowerGridRules&) {
             // An arena without a ruleset version is refused with the same text as one naming a
             // different version; absence does not count as compatible.
             a.data.metadata.ruleset_version.reset();
         },
         "arena and power-grid ruleset compatibility do not match"},
        {"edge 3",
         [](arena_data::PreparedArena& a, PowerGridRules&) { a.data.edges[3].capacity = 99; },
         "arena edge 3 is not a binary power link"},
        {"hangar 1",
         [](arena_data::PreparedArena& a, PowerGridRules&) {
             a.data.hangars[1].team_slot = "team-c";
         },
         "arena hangar 1 has an unsupported physical side"},
        {"pad facing",
         [](arena_data::PreparedArena& a, PowerGridRules&) {
             // A facing component of 2 cannot belong to a unit vector, so this pad fails whatever
             // its other component is.
             a.data.hangars[0].staging_pads[1].facing_x = 2;
         },
         "arena hangar 0 staging pad 1 does not use a cardinal unit facing"},
        {"utility socket",
         [](arena_data::PreparedArena& a, PowerGridRules&) {
             a.data.sockets[2].kind = arena_data::ArenaSocketKind::Utility;
         },
         "arena socket 2 is not a shipping power-grid socket"},
        {"edge end",
         [](arena_data::PreparedArena& a, PowerGridRules&) {
             // Socket indices are 16-bit in the simulation, so 65535 is the largest that fits.
             // 70000 must be caught before it is narrowed, or it would wrap to 4464 and name
             // another socket.
             a.data.edges[0].to_socket_index = 70000;
         },
         "arena socket index 70000 exceeds the compact simulation range"},
        {"event log",
         [](arena_data::PreparedArena&, PowerGridRules& r) { r.event_log_capacity = 0; },
         "power-grid rules are inconsistent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto arena = load_generated_arena("iron-meridian");
        pg::PowerGridRules rules = pg::PowerGridRules::defaults();
        c.mutate(arena, rules);
        // prepared() expects activation to succeed even for a broken arena, so the refusals in
        // this table belong to the match start and not to activation.
        DravRuntime runtime = prepared(std::move(arena), 3);
        // The rules are replaced after the arena and control world are in place and before the
        // start, which is what reads them.
        runtime.rules = rules;
        EXPECT_EQ(start_text(runtime, 6), c.text);
        EXPECT_EQ(runtime.power_grid_match.has_value(), std::string(c.text) == "started");
        // A refusal must leave nothing half done: no match is kept, the first player stays unbound
        // and the epoch is still 0.
        if (std::string(c.text) != "started") {
            EXPECT_FALSE(runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->bound);
            EXPECT_EQ(runtime.match_epoch, 0u);
        }
    }
}

TEST(PowerGridMatchStart, InfrastructureProductRefusals) {
    auto base = load_generated_arena("iron-meridian");
    // The size serves as "not found"; the assertion after the loop stops the test if no socket has
    // a deployment assembly.
    std::size_t socket = base.data.sockets.size();
    for (std::size_t i = 0; i < base.data.sockets.size(); ++i) {
        if (base.data.sockets[i].deployment_assembly_index) {
            socket = i;
            break;
        }
    }
    ASSERT_LT(socket, base.data.sockets.size())
        << "the arena has a socket with a deployment assembly";
    const std::string s = std::to_string(socket);
    {
        // Each block breaks its own copy of the base arena, so one fault cannot hide the next.
        auto arena = base;
        arena.data.sockets[socket].deployment_assembly_index = 100000;
        EXPECT_EQ(to_string(power_grid_arena::prepare_power_grid_topology(
                                arena, pg::PowerGridRules::defaults())
                                .error()),
                  "arena socket " + s + " references missing infrastructure product 100000");
    }
    {
        auto arena = base;
        const auto product = *arena.data.sockets[socket].deployment_assembly_index;
        auto& kind = arena.data.infrastructure_products[product].socket_kind;
        // Picks a kind that is certain to differ from the present one: a relay becomes a power
        // core, and anything else becomes a relay.
        kind = kind == arena_data::ArenaSocketKind::Relay ? arena_data::ArenaSocketKind::PowerCore
                                                          : arena_data::ArenaSocketKind::Relay;
        EXPECT_EQ(to_string(power_grid_arena::prepare_power_grid_topology(
                                arena, pg::PowerGridRules::defaults())
                                .error()),
                  "arena socket " + s + " and infrastructure product " + std::to_string(product) +
                      " have different kinds");
    }
    {
        auto arena = base;
        const auto product = *arena.data.sockets[socket].deployment_assembly_index;
        auto& envelopes = arena.data.infrastructure_products[product].envelopes;
        bool found = false;
        for (auto& envelope : envelopes) {
            if (envelope.id == "above-deck-ship-exclusion") {
                envelope.half_extent_z_millimeters = -1;
                found = true;
            }
        }
        // Without this check a renamed envelope would leave the arena unbroken, and the refusal
        // expected below would have no cause.
        ASSERT_TRUE(found);
        EXPECT_EQ(to_string(power_grid_arena::prepare_power_grid_topology(
                                arena, pg::PowerGridRules::defaults())
                                .error()),
                  "arena socket " + s + " has an invalid deployment exclusion envelope");
    }
}

TEST(PowerGridMatchStart, TheExclusionEnvelopeTravelsIntoTheTopology) {
    const auto& arena = drav_runtime_test::generated_arena("iron-meridian");
    auto topology =
        power_grid_arena::prepare_power_grid_topology(arena, pg::PowerGridRules::defaults());
    ASSERT_TRUE(topology.has_value());
    ASSERT_EQ(topology->socket_count(), arena.data.sockets.size());
    std::size_t with_envelope = 0;
    for (std::size_t i = 0; i < arena.data.sockets.size(); ++i) {
        const auto& source = arena.data.sockets[i];
        const auto& spec = topology->socket(pg::SocketIndex{std::uint16_t(i)});
        EXPECT_EQ(spec.x, source.world_x);
        EXPECT_EQ(spec.z, source.world_z);
        // Sockets without an exclusion are skipped, so the count taken here must end above zero or
        // the envelope checks would pass without having run.
        if (!spec.deployment_exclusion) continue;
        ++with_envelope;
        const auto& product = arena.data.infrastructure_products[*source.deployment_assembly_index];
        for (const auto& envelope : product.envelopes) {
            if (envelope.id != "above-deck-ship-exclusion") continue;
            EXPECT_EQ(spec.deployment_exclusion->center_offset_x_mm, envelope.center_x_millimeters);
            // The arena stores the half extent as a signed number and the topology as an unsigned
            // one, hence the cast. A negative extent is refused earlier, as the test above shows.
            EXPECT_EQ(spec.deployment_exclusion->half_extent_z_mm,
                      std::uint32_t(envelope.half_extent_z_millimeters));
        }
    }
    EXPECT_GT(with_envelope, 0u);
    EXPECT_EQ(topology->edge_count(), arena.data.edges.size());
}

TEST(PowerGridMatchStart, ASecondStartAndAMissingArenaAreRefused) {
    DravRuntime runtime = prepared(load_generated_arena("iron-meridian"), 3);
    ASSERT_EQ(start_text(runtime, 6), "started");
    EXPECT_EQ(start_text(runtime, 6), "arena epoch 1 already has a retained power-grid match");
    // The refused second start did not use up an epoch.
    EXPECT_EQ(runtime.match_epoch, 1u);

    DravRuntime bare = DravRuntime::client_defaults();
    EXPECT_EQ(start_text(bare, 2), "cannot start a match without an arena");
}

TEST(PowerGridMatchStart, ThirteenPerTeamFillsTheSlotsAndTheStartIsRefused) {
    DravRuntime runtime = prepared(load_generated_arena("iron-meridian"), 13);
    // Thirteen per team would be 26 players, but the roster stops at 24 slots and building the
    // control world still succeeds. The error appears only when the start asks for a fleet of 26.
    EXPECT_EQ(runtime.player_control_world->roster_size(), 24u);
    EXPECT_EQ(start_text(runtime, 26), "fleet capacity must not exceed 24");
}

TEST(PowerGridMatchStart, AFleetTooSmallForTheRosterIsRefused) {
    DravRuntime runtime = prepared(load_generated_arena("iron-meridian"), 3);
    // Three per team make a roster of 6, more than the fleet of 4 requested; the start refuses
    // instead of leaving two players without ships.
    EXPECT_EQ(start_text(runtime, 4),
              "player roster requires fleet capacity 6, but the match provides 4");
}

TEST(PowerGridMatchStart, RetirementDropsTheMatchAndItsBindingsOnce) {
    DravRuntime runtime = prepared(load_generated_arena("iron-meridian"), 2);
    ASSERT_EQ(start_text(runtime, 4), "started");
    // The request counter and the phase are set to non-zero values first, so the zeros checked
    // after retirement prove a reset.
    runtime.relay_construction_world.slot_mut(1).request_counter = 3;
    runtime.strategic_phase = 30;
    auto retired = runtime.retire_power_grid_match();
    ASSERT_TRUE(retired.has_value());
    EXPECT_EQ(retired->retained, (RetainedPowerGridMatch{1, 1, 4, 0}));
    EXPECT_EQ(retired->strategic_ticks, 0u);
    EXPECT_EQ(retired->outcome, 0);
    EXPECT_FALSE(runtime.power_grid_match.has_value());
    EXPECT_EQ(runtime.strategic_phase, 0u);
    EXPECT_EQ(runtime.relay_construction_world.slot(1).request_counter, 0u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(
            runtime.player_control_world->slot(drav_gameplay::PlayerId{std::uint8_t(i)})->bound);
    }
    // A second retirement finds nothing and returns empty, so retiring twice does no harm.
    EXPECT_FALSE(runtime.retire_power_grid_match().has_value());
    // A new round binds again with the next match epoch.
    auto again = runtime.start_power_grid_match(4, 1);
    ASSERT_TRUE(again.has_value());
    // The match epoch goes on counting across retirement, from 1 to 2, while the arena epoch stays
    // 1 because the arena was not replaced.
    EXPECT_EQ(*again, (RetainedPowerGridMatch{1, 2, 4, 1}));
}

TEST(PowerGridMatchStart, TheMatchEpochStopsBelowTheSignedLimit) {
    DravRuntime runtime = prepared(load_generated_arena("iron-meridian"), 1);
    // This is the largest value a signed 64-bit integer holds. The next epoch would be 2^63, so
    // the start must refuse even though the unsigned counter itself has room.
    runtime.match_epoch = (std::uint64_t{1} << 63) - 1;
    EXPECT_EQ(start_text(runtime, 2), "power-grid match epoch overflowed");
    EXPECT_FALSE(runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->bound);
}

TEST(PowerGridMatchStart, BindingErrorTexts) {
    // One error object is reused, and each step sets only the kind and the fields its text needs.
    // Left at its defaults, it reports the pristine-match error.
    PlayerFleetBindingError error;
    EXPECT_EQ(to_string(error), "player fleet binding requires a pristine match");
    error.kind = PlayerFleetBindingErrorKind::NoStagingPads;
    error.team = drav_gameplay::Team::B;
    EXPECT_EQ(to_string(error), "team B has no admitted staging pads");
    error.kind = PlayerFleetBindingErrorKind::UnknownPlayer;
    error.index = 24;
    EXPECT_EQ(to_string(error), "player index 24 has no stable identity");
    error.kind = PlayerFleetBindingErrorKind::PlayerOutsideRoster;
    error.index = 6;
    EXPECT_EQ(to_string(error), "player 6 is outside the admitted control roster");
    error.kind = PlayerFleetBindingErrorKind::UnexpectedOutcome;
    EXPECT_EQ(to_string(error), "player registration returned an unexpected match outcome");
    error.kind = PlayerFleetBindingErrorKind::ActorIdentity;
    // For this kind the wording comes from the nested actor error, so that field has to be set
    // along with the kind.
    error.actor = pg::ActorIdError::Padded;
    EXPECT_EQ(to_string(error), "actor identity must not contain surrounding whitespace");
}

}  // namespace

}  // namespace power_grid_match_start_test

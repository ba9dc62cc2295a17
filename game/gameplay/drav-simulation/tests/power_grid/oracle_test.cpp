// The field queries, the envelope count and deployable admission against an independent
// reference with unbounded integers, over random cases that include coordinates at the ends of
// the 32-bit range and radii up to the largest 32-bit value.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "drav_test/python.h"
#include "drav_test/split_mix.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace oracle_test {

namespace {

class SplitMix : public drav_test::SplitMix64 {
  public:
    explicit SplitMix(std::uint64_t seed) : drav_test::SplitMix64{seed} {}
    // Uniform in [lo, hi]; the whole 64-bit range included.
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<std::int64_t>(span == 0 ? next() : next() % span);
    }
    // The draw is 0 to 99, so chance(20) holds for the twenty values 0 to 19, chance(0) never
    // holds and chance(100) always does.
    bool chance(int percent) { return range(0, 99) < percent; }
};

// Positions are summed in 64 bits and saturate here instead of wrapping. An anchor at 2147483640
// moved by 3000 ends at 2147483647, not at the far negative end of the map.
std::int32_t clamp_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Ordinary radii stay within 0 to 2500, the same scale as ordinary coordinates, so fields overlap.
// Huge ones pick one of four bands with equal odds, the last of which is small again so that huge
// rules still mix with near misses.
std::uint32_t radius(SplitMix& rng, bool huge) {
    if (!huge) return static_cast<std::uint32_t>(rng.range(0, 2500));
    switch (rng.range(0, 3)) {
        case 0:
            return 0xFFFFFFFFu;
        case 1:
            return static_cast<std::uint32_t>(rng.range(0, 0xFFFFFFFFll));
        case 2:
            // Both ends are included, so this band runs up to 2147483648, one more than a signed
            // 32-bit value can hold.
            return static_cast<std::uint32_t>(rng.range(1u << 30, 1u << 31));
        default:
            return static_cast<std::uint32_t>(rng.range(0, 5000));
    }
}

// An extreme coordinate lies within 50 units of the lowest value in a quarter of the draws and
// within 50 of the highest in another quarter. The remaining half is spread over the whole 32-bit
// range.
std::int32_t coordinate(SplitMix& rng, bool extreme) {
    if (!extreme) return static_cast<std::int32_t>(rng.range(-3000, 3000));
    switch (rng.range(0, 3)) {
        case 0:
            return std::numeric_limits<std::int32_t>::min() +
                   static_cast<std::int32_t>(rng.range(0, 50));
        case 1:
            return std::numeric_limits<std::int32_t>::max() -
                   static_cast<std::int32_t>(rng.range(0, 50));
        default:
            return clamp_i32(rng.range(std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max()));
    }
}

std::string team_letter(Team team) {
    return team == Team::A ? "A" : "B";
}

// One instance collects all cases of the run. Input is the text handed to the reference, and
// expected holds exactly one line per query in the same order, which is what lets the two outputs
// be compared line by line.
struct Generated {
    std::string input;
    std::string expected;  // the match's own answers
    std::size_t queries = 0;
};

// Draws one set of rules and one layout, stages the sockets, then asks the match a batch of random
// queries. Each query is written to the input before its answer is appended to expected. The
// results are added to what earlier cases left in out, so nothing may be cleared here.
void generate_case(SplitMix& rng, bool extreme, bool huge_rules, Generated& out) {
    PowerGridRules rules = testing::roomy_rules();
    rules.required_defence_branches = 0;
    rules.field_outer_radius = radius(rng, huge_rules);
    // In a fifth of the cases the two radii are equal, which leaves no band between full and outer
    // radius. Otherwise they are drawn independently, so the full radius can also come out larger
    // than the outer one.
    rules.field_full_radius = rng.chance(20) ? rules.field_outer_radius : radius(rng, huge_rules);
    rules.field_supply_milli = static_cast<std::uint32_t>(rng.chance(10) ? 0
                                                          : huge_rules ? rng.range(0, 0xFFFFFFFFll)
                                                                       : rng.range(1, 2000));
    rules.hostile_field_radius = radius(rng, huge_rules);
    // A zero falloff radius is forced in a tenth of the cases because a random draw would hardly
    // ever produce it.
    rules.hostile_falloff_radius = rng.chance(10) ? 0 : radius(rng, huge_rules);
    rules.hostile_drain_milli =
        static_cast<std::uint32_t>(huge_rules ? rng.range(0, 0xFFFFFFFFll) : rng.range(0, 500));
    rules.hostile_drain_peak_factor =
        static_cast<std::uint8_t>(rng.range(0, huge_rules ? 255 : 10));

    testing::TopologyBuilder builder;
    // Filled in placement order: entry 0 is the root of side A, entry 1 the root of side B, and
    // the relays follow.
    std::vector<PlanarPosition> placed;
    const auto place = [&](PowerGridSocketKind kind, std::int32_t x, std::int32_t z) {
        placed.push_back({x, z});
        return builder.socket(kind, x, z);
    };
    const SocketIndex root_a =
        place(PowerGridSocketKind::HangarRoot, coordinate(rng, extreme), coordinate(rng, extreme));
    const SocketIndex root_b =
        place(PowerGridSocketKind::HangarRoot, coordinate(rng, extreme), coordinate(rng, extreme));
    builder.edge(root_a, root_b);
    const int relays = static_cast<int>(rng.range(1, 12));
    std::vector<SocketIndex> relay_sockets;
    // When relay i is placed, placed already holds i + 2 entries, so an index from 1 to i + 1
    // reaches root B and every earlier relay but never root A. The first relay therefore has root
    // B as its only possible anchor.
    for (int i = 0; i < relays; ++i) {
        // Clusters: most relays stand near the enemy root or near another relay.
        const PlanarPosition anchor = placed[static_cast<std::size_t>(rng.range(1, i + 1))];
        const std::int64_t spread = extreme ? rng.range(0, 3000) : 1500;
        // Each axis decides on its own whether to leave the cluster, so about 64 percent of relays
        // are near the anchor on both axes and some share only one axis with it.
        const std::int32_t x = rng.chance(20) ? coordinate(rng, extreme)
                                              : clamp_i32(anchor.x + rng.range(-spread, spread));
        const std::int32_t z = rng.chance(20) ? coordinate(rng, extreme)
                                              : clamp_i32(anchor.z + rng.range(-spread, spread));
        relay_sockets.push_back(place(
            rng.chance(50) ? PowerGridSocketKind::Relay : PowerGridSocketKind::PowerCore, x, z));
        // Every relay hangs directly off root B, so the layout is a star around that root with
        // root A attached by a single edge.
        builder.edge(root_b, relay_sockets.back());
    }
    builder.hangar(PhysicalSide::A, root_a).hangar(PhysicalSide::B, root_b);
    // The same rules go to the validation and to the scenario below. A failed assertion here
    // leaves only this function, which is why the test checks for a fatal failure after each call.
    auto topology = PowerGridTopologySpec::validate(builder.spec(), rules);
    ASSERT_TRUE(topology.has_value()) << to_string(topology.error());
    testing::MatchScenario scenario(rules, SideAssignment::Normal, std::move(*topology), 2);
    for (const SocketIndex relay : relay_sockets) {
        SocketState& state = scenario.socket(relay);
        // One draw settles the state: 0 leaves the socket empty, 1 gives it to team A, 2 makes it
        // half built, 3 takes its health, and 4 to 9 give a finished structure of team B. The
        // faults never combine on one socket.
        const std::int64_t pick = rng.range(0, 9);
        if (pick == 0) continue;  // left empty
        state.owner = pick == 1 ? Team::A : Team::B;
        // Chosen without regard to the kind of the socket, so a relay socket can carry a power
        // core and the other way round.
        state.structure =
            rng.chance(50) ? PowerGridStructureKind::Relay : PowerGridStructureKind::PowerCore;
        state.construction_permille = pick == 2 ? 500 : 1000;
        state.health = pick == 3 ? 0 : 2500;
    }
    // The socket states were written directly, so the network has to be recomputed before the
    // powered flags are printed or any query is asked.
    scenario.match().network_mut().recompute_network();
    const PowerGridMatch& match = scenario.match();

    // A case line opens a new case with its seven rule values in this fixed order. The socket
    // lines and then the query lines that follow belong to it.
    out.input += fmt::format("case {} {} {} {} {} {} {}\n", rules.field_outer_radius,
                             rules.field_full_radius, rules.field_supply_milli,
                             rules.hostile_field_radius, rules.hostile_falloff_radius,
                             rules.hostile_drain_milli, rules.hostile_drain_peak_factor);
    const auto sockets = match.topology().sockets();
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const SocketState& state = match.network().sockets()[i];
        const bool root = sockets[i].kind == PowerGridSocketKind::HangarRoot;
        // Worked out here from the raw state. A root counts without a structure, while a relay at
        // 500 permille or with zero health is reported as 0.
        const bool complete = state.construction_permille == 1000 && state.health > 0 &&
                              (root || state.structure.has_value());
        // The powered flag is the match's own and no edges are written, so the reference checks
        // the fields that follow from a given power state, not how power spreads.
        out.input += fmt::format("socket {} {} {} {} {} {}\n", sockets[i].x, sockets[i].z,
                                 state.owner ? team_letter(*state.owner) : "-",
                                 root ? "root" : "relay", state.powered ? 1 : 0, complete ? 1 : 0);
    }

    // Picks a point in a square around a random socket. The square reaches 10 units past the given
    // radius on each axis, so points fall inside the field, near its edge and outside it.
    const auto near = [&](std::uint32_t reach) {
        const auto& anchor = sockets[static_cast<std::size_t>(
            rng.range(0, static_cast<std::int64_t>(sockets.size()) - 1))];
        const std::int64_t spread =
            std::min<std::int64_t>(static_cast<std::int64_t>(reach) + 10, 1ll << 33);
        return PlanarPosition{clamp_i32(anchor.x + rng.range(-spread, spread)),
                              clamp_i32(anchor.z + rng.range(-spread, spread))};
    };
    // Fourteen queries for each of 240 cases make 3360 answers in total.
    for (int q = 0; q < 14; ++q) {
        const Team team = rng.chance(50) ? Team::A : Team::B;
        const std::string letter = team_letter(team);
        switch (rng.range(0, 3)) {
            case 0: {
                const PlanarPosition p = near(rules.field_outer_radius);
                out.input += fmt::format("friendly {} {} {}\n", letter, p.x, p.z);
                const auto field = match.friendly_field(team, p.x, p.z);
                out.expected += field
                                    ? fmt::format("{} {}\n", field->distance_sq, field->flow_milli)
                                    : std::string("none\n");
                break;
            }
            case 1: {
                const PlanarPosition p = near(rules.hostile_field_radius);
                out.input += fmt::format("hostile {} {} {}\n", letter, p.x, p.z);
                const auto field = match.hostile_power_field_at(team, p.x, p.z);
                out.expected += field
                                    ? fmt::format("{} {}\n", field->distance_sq, field->drain_milli)
                                    : std::string("none\n");
                break;
            }
            case 2: {
                const PlanarPosition a = near(rules.hostile_field_radius);
                // A tenth of the segments have both ends at the same point, which tests the
                // envelope count on a segment of zero length.
                const PlanarPosition b = rng.chance(10) ? a : near(rules.hostile_field_radius);
                out.input += fmt::format("envelope {} {} {} {} {}\n", letter, a.x, a.z, b.x, b.z);
                out.expected += fmt::format(
                    "{}\n", match.hostile_power_envelope_count_between(team, a.x, a.z, b.x, b.z));
                break;
            }
            default: {
                // The upper bound is the socket count itself, so the index is sometimes one past
                // the last socket. The anchor below is held to the last valid entry for that case,
                // while the query still sends the index as drawn.
                const std::size_t node = static_cast<std::size_t>(
                    rng.range(0, static_cast<std::int64_t>(sockets.size())));
                const auto& anchor = sockets[std::min(node, sockets.size() - 1)];
                // Admission takes positions in thousandths of a socket unit, so the radius is
                // scaled by 1000 as well. The cap of 2^33 is already wider than all 32-bit
                // coordinates, and a larger spread would only push more points onto the clamped
                // ends.
                const std::int64_t spread = std::min<std::int64_t>(
                    static_cast<std::int64_t>(rules.field_outer_radius) * 1000 + 10, 1ll << 33);
                // The anchor is widened before the multiplication. A socket at 3000 becomes
                // 3000000, but anything beyond about 2147483 would overflow 32 bits and has to be
                // clamped instead.
                const std::int32_t x =
                    clamp_i32(std::int64_t{anchor.x} * 1000 + rng.range(-spread, spread));
                const std::int32_t z =
                    clamp_i32(std::int64_t{anchor.z} * 1000 + rng.range(-spread, spread));
                out.input += fmt::format("admission {} {} {} {}\n", letter, x, z, node);
                const DeployableAdmission admitted = match.deployable_placement_admission(
                    team, x, z, static_cast<std::uint16_t>(node),
                    DeployablePlacementConstraint::None);
                switch (admitted.constraint) {
                    case DeployablePlacementConstraint::None:
                        out.expected += fmt::format("{}\n", admitted.efficiency);
                        break;
                    case DeployablePlacementConstraint::GridNotVisible:
                        out.expected += "GridNotVisible\n";
                        break;
                    case DeployablePlacementConstraint::SupportingNodeInvalid:
                        out.expected += "SupportingNodeInvalid\n";
                        break;
                    // Any other constraint still writes a line, which keeps later answers in step
                    // with their queries.
                    default:
                        out.expected += "unexpected\n";
                }
                break;
            }
        }
        ++out.queries;
    }
}

TEST(PowerGridOracle, FieldsEnvelopeAndAdmissionAgreeWithUnboundedIntegers) {
    // The fixed seed repeats the same sequence of draws, so the query number in a failure message
    // can be looked up again on the next run.
    SplitMix rng(0x5eed0f9a11d5ull);
    Generated generated;
    for (int i = 0; i < 240; ++i) {
        // The two flags run through all four combinations every 12 cases. Over 240 cases that
        // gives 80 plain ones, 40 with extreme coordinates only, 80 with huge rules only and 40
        // with both.
        generate_case(rng, /*extreme=*/i % 3 == 1, /*huge_rules=*/i % 4 >= 2, generated);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // The reference is started once, after all cases are generated, instead of once per case.
    const drav_test::PythonResult result =
        drav_test::run_python("power_grid_fields.py", {}, generated.input);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream ours(generated.expected);
    std::istringstream theirs(result.out);
    std::istringstream inputs(generated.input);
    std::string mine;
    std::string reference;
    std::size_t compared = 0;
    std::size_t answered = 0;  // queries with a field or a non-zero count: not all trivially empty
    while (std::getline(ours, mine)) {
        ASSERT_TRUE(std::getline(theirs, reference)) << "reference ended early at " << compared;
        // A mismatch does not stop the loop, so all differing queries are reported. A missing line
        // does stop it, since nothing after it could be matched up.
        EXPECT_EQ(mine, reference) << "query " << compared;
        if (mine != "none" && mine != "0" && mine != "GridNotVisible" &&
            mine != "SupportingNodeInvalid") {
            ++answered;
        }
        ++compared;
    }
    EXPECT_FALSE(std::getline(theirs, reference)) << "reference has extra output";
    EXPECT_EQ(compared, generated.queries);
    // More than a quarter of the queries, over 840 of 3360, must have a real answer. Without this,
    // both sides could agree merely because nearly every point lies outside every field.
    EXPECT_GT(answered, generated.queries / 4);
}

}  // namespace
}  // namespace oracle_test
}  // namespace drav_simulation::power_grid

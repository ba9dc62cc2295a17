// The shared rules of ship records: identifiers, directions, frames, bounds, containment,
// uniqueness, exact coverage, parent chains, the engineering check and instrument placement.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drav_ship_data/cockpit_cell.h"
#include "drav_ship_data/validation.h"
#include "drav_ship_data/validation_support.h"

namespace geometry_rules_test {

namespace {

using namespace drav_ship_data;
namespace vs = drav_ship_data::validation_support;
namespace e = drav_ship_data::errors;

// An infinity can satisfy an ordering test such as minimum < maximum, while a NaN makes every
// ordered comparison false, so the rules need cases for both.
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

// Success becomes nullopt, so comparing a passing result with an error constant fails the test
// cleanly; calling error() on an expected that holds a value is undefined.
std::optional<ShipDataError> error_of(const std::expected<void, ShipDataError>& r) {
    if (r) return std::nullopt;
    return r.error();
}

// Both ends of the range are tried from each side: 0 and 97 bytes are refused, 1 and 96 pass.
TEST(IdentifierRule, OneTo96Bytes) {
    EXPECT_FALSE(vs::identifier(""));
    EXPECT_TRUE(vs::identifier("a"));
    EXPECT_TRUE(vs::identifier(std::string(96, 'x')));
    EXPECT_EQ(error_of(vs::identifier(std::string(97, 'x'))), e::identifier_invalid);
    // 48 two-byte characters are 96 bytes.
    std::string wide;
    for (int i = 0; i < 48; ++i)
        wide += "\xC3\xA9";
    EXPECT_TRUE(vs::identifier(wide));
    // This is 97 bytes but just 49 characters, so a limit that counted characters would wrongly
    // accept it.
    EXPECT_FALSE(vs::identifier(wide + "a"));
}

// The limit is inclusive but compared in binary: 1.015 - 1 comes out just under 0.015 and passes,
// while 1 - 0.985 comes out just over it and is refused. The 1e200 case squares to values beyond
// the double range, so a length taken from the squares is infinite and must still be refused.
TEST(DirectionRule, LengthWithin0015OfOne) {
    struct Case {
        ShipVector3 v;
        bool passes;
    } cases[] = {
        {{1.014, 0, 0}, true},  {{0.986, 0, 0}, true},      {{1.015, 0, 0}, true},
        {{1.016, 0, 0}, false}, {{0.984, 0, 0}, false},     {{0.985, 0, 0}, false},
        {{0, 0, 0}, false},     {{0, 0, 1.01}, true},       {{0, 0, 1.02}, false},
        {{0, 0, 0.99}, true},   {{0, 0, 0.98}, false},      {{inf, 0, 0}, false},
        {{nan, 0, 1}, false},   {{0, 1e200, 1e200}, false},
    };
    for (const Case& c : cases) {
        const auto r = vs::direction(c.v);
        EXPECT_EQ(r.has_value(), c.passes) << c.v.x << " " << c.v.y << " " << c.v.z;
        // A non-finite or overlong vector gives the same error as a zero one, so callers cannot
        // tell these causes apart.
        if (!r) {
            EXPECT_EQ(r.error(), e::direction_invalid);
        }
    }
}

TEST(FrameRule, PositionThenAxesThenOrthogonality) {
    // The result has length 1, since (1 - d²) + d² = 1, and its dot product with (0, 0, 1) is d.
    // The length rule therefore passes and orthogonality alone decides.
    auto up_at = [](double d) { return ShipVector3{0, std::sqrt(1 - d * d), d}; };
    const ShipVector3 forward{0, 0, 1};
    EXPECT_TRUE(vs::frame({{1, 2, 3}, forward, up_at(0.024)}));
    // A dot product of 0.025 is the last value accepted here; 0.026 fails with either sign, so the
    // magnitude is what counts.
    EXPECT_TRUE(vs::frame({{1, 2, 3}, forward, up_at(0.025)}));
    EXPECT_EQ(error_of(vs::frame({{1, 2, 3}, forward, up_at(0.026)})), e::frame_axes);
    EXPECT_EQ(error_of(vs::frame({{1, 2, 3}, forward, up_at(-0.026)})), e::frame_axes);
    // An infinite position is reported even when the axes are bad too.
    EXPECT_EQ(error_of(vs::frame({{inf, 0, 0}, {0, 0, 0}, {0, 0, 0}})), e::frame_position);
    // Forward is 0.9 long and the axes are also far from orthogonal (dot product 0.45). The length
    // error wins, which fixes the order of the two checks.
    EXPECT_EQ(error_of(vs::frame({{0, 0, 0}, {0, 0, 0.9}, up_at(0.5)})), e::direction_invalid);
    // Up is orthogonal but 1.1 long, so this shows that up gets the length check as well as
    // forward.
    EXPECT_EQ(error_of(vs::frame({{0, 0, 0}, forward, {0, 1.1, 0}})), e::direction_invalid);
    // Axes are used as stored: slightly short but orthogonal passes.
    EXPECT_TRUE(vs::frame({{0, 0, 0}, {0, 0.158, -0.987}, {0, 0.987, 0.158}}));
}

TEST(BoundsRule, FiniteAndStrictlyOrdered) {
    EXPECT_TRUE(vs::bounds({{-1, -1, -1}, {1, 1, 1}}));
    // Minimum and maximum y are both 1: a box with no thickness on one axis is refused, not just
    // an inverted one.
    EXPECT_EQ(error_of(vs::bounds({{-1, 1, -1}, {1, 1, 1}})), e::bounds_invalid);
    EXPECT_EQ(error_of(vs::bounds({{2, -1, -1}, {1, 1, 1}})), e::bounds_invalid);
    EXPECT_EQ(error_of(vs::bounds({{-1, -1, nan}, {1, 1, 1}})), e::bounds_invalid);
    // -1 < infinity holds, so the ordering test would pass this box; the finiteness test has to
    // refuse it.
    EXPECT_EQ(error_of(vs::bounds({{-1, -1, -1}, {1, 1, inf}})), e::bounds_invalid);
}

// The three functions share one tolerance but take their boxes differently: as two corners, as a
// centre with half extents inside a corner box, and as a centre with half extents inside a box
// centred on the origin.
TEST(Containment, ToleranceOf1e9OnTheOuterLimit) {
    const ShipBounds outer{{-1, -1, -1}, {1, 1, 1}};
    EXPECT_TRUE(validation::contains_bounds(outer, outer));
    // The overshoot of 5e-10 is under 1e-9 and passes; the 2e-9 in the next two checks fails at
    // the upper and at the lower side.
    EXPECT_TRUE(validation::contains_bounds(outer, {{-1, -1, -1}, {1.0000000005, 1, 1}}));
    EXPECT_FALSE(validation::contains_bounds(outer, {{-1, -1, -1}, {1.000000002, 1, 1}}));
    EXPECT_FALSE(validation::contains_bounds(outer, {{-1.000000002, -1, -1}, {1, 1, 1}}));
    EXPECT_FALSE(validation::contains_bounds(outer, {{-1, -1, -1}, {1, 1, nan}}));

    // The far z face lies at 0.5 + 0.5 = 1, exactly on the outer limit.
    EXPECT_TRUE(validation::body_local_box_inside(outer, {0, 0, 0.5}, {1, 1, 0.5}));
    EXPECT_TRUE(validation::body_local_box_inside(outer, {0, 0, 0.5}, {1, 1, 0.5000000005}));
    EXPECT_FALSE(validation::body_local_box_inside(outer, {0, 0, 0.5}, {1, 1, 0.500000002}));
    // The lower side counts too: -0.5 - 0.500000002 = -1.000000002, which is 2e-9 past the outer
    // minimum.
    EXPECT_FALSE(validation::body_local_box_inside(outer, {0, -0.5, 0}, {1, 0.500000002, 1}));

    // The outer box spans x from -2 to 2. A centre at -1 with half extent 1 reaches exactly -2;
    // moving it to -1.1 reaches -2.1 and fails.
    EXPECT_TRUE(validation::body_local_shape_inside({2, 1, 1}, {-1, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(validation::body_local_shape_inside({2, 1, 1}, {-1.1, 0, 0}, {1, 1, 1}));
    EXPECT_TRUE(validation::body_local_shape_inside({2, 1, 1}, {0, 0, 0}, {2.0000000005, 1, 1}));
}

TEST(Unique, StopsAtTheFirstRepeat) {
    // The repeat is not next to its first occurrence, so comparing neighbours without sorting
    // would miss it.
    const std::string_view ids[] = {"a", "b", "a"};
    EXPECT_EQ(error_of(vs::unique(ids)), e::identifiers_not_unique);
    // Identifiers that differ only in case are distinct.
    const std::string_view distinct[] = {"a", "A", "b"};
    EXPECT_TRUE(vs::unique(distinct));
    EXPECT_TRUE(vs::unique({}));
}

TEST(ExactCoverage, TilesFromZeroInAnyDocumentOrder) {
    using R = vs::Range;
    // Each range is a first index and a count. The checks below expect them to tile 0 up to the
    // total with no gap or overlap.
    auto run = [](std::vector<R> ranges, std::int32_t total) {
        return error_of(vs::exact_coverage(ranges, total));
    };
    // Taken by first index, {0, 5} leads to 5 and {5, 3} leads to 8, the total, although the
    // document lists them the other way round.
    EXPECT_EQ(run({{5, 3}, {0, 5}}, 8), std::nullopt);
    EXPECT_EQ(run({}, 0), std::nullopt);
    EXPECT_EQ(run({}, 1), e::ranges_not_covering);
    // The second range starts at 4 where 5 is due, an overlap. The counts would also sum to 9, but
    // the contiguity error is reported.
    EXPECT_EQ(run({{0, 5}, {4, 4}}, 8), e::ranges_not_contiguous);
    // Starting at 6 leaves index 5 uncovered, and a gap gives the same error as an overlap.
    EXPECT_EQ(run({{0, 5}, {6, 2}}, 8), e::ranges_not_contiguous);
    EXPECT_EQ(run({{1, 7}}, 8), e::ranges_not_contiguous);
    // These ranges join up but end at 7, one short of 8, so the failure is coverage rather than
    // contiguity.
    EXPECT_EQ(run({{0, 5}, {5, 2}}, 8), e::ranges_not_covering);
    // Equal firsts keep their document order, so the outcome is fixed.
    EXPECT_EQ(run({{0, 5}, {5, 2147483647}, {5, 1}}, 6), e::inconsistent_reference);
    // Here {5, 1} moves the next expected index to 6, so the huge range fails on its first index
    // before its count matters. In the other order its count is added to 5 first, which runs past
    // the int32 range.
    EXPECT_EQ(run({{0, 5}, {5, 1}, {5, 2147483647}}, 6), e::ranges_not_contiguous);
}

TEST(ReachesRoot, FollowsParentsAtMostOnceEach) {
    auto make = [](std::string id, std::optional<std::string> parent) {
        ShipNode n;
        n.id = std::move(id);
        n.parentNodeID = std::move(parent);
        return n;
    };
    const ShipNode root = make("ship-root", std::nullopt);
    const ShipNode a = make("a", "ship-root");
    // b and c name each other as parent, so a walk without a limit on its steps would not end.
    const ShipNode b = make("b", "c");
    const ShipNode c = make("c", "b");
    const ShipNode orphan = make("orphan", std::nullopt);
    // The map holds pointers to the local nodes above, so they must outlive it.
    NodesById nodes{{"ship-root", &root}, {"a", &a}, {"b", &b}, {"c", &c}, {"orphan", &orphan}};
    EXPECT_TRUE(vs::reaches_root("ship-root", nodes));
    EXPECT_TRUE(vs::reaches_root("a", nodes));
    EXPECT_FALSE(vs::reaches_root("b", nodes));
    // A chain that ends is not enough: it has to end at ship-root, and this node merely lacks a
    // parent.
    EXPECT_FALSE(vs::reaches_root("orphan", nodes));
    EXPECT_FALSE(vs::reaches_root("ghost", nodes));
    // The root's own name fails too when the map has no such node.
    EXPECT_FALSE(vs::reaches_root("ship-root", NodesById{}));
}

TEST(Engineering, CountsRocketCellsByTheirExactKind) {
    ShipManifest m;
    // The scale declares one rocket cell, which must equal the number of anchors of that kind
    // added below.
    m.physicalScale = {1.0, 18.0, 15.0, 4.0, 1, 0.42, 1.8};
    m.flight = {"method", {0, 0, 0}, {0, 0, 1}, 0.5, 0, {}};
    m.anchors.emplace_back().kind = "rocket-cell";
    EXPECT_TRUE(vs::engineering(m));
    // The capital letter makes this a different kind, so the count stays at one and the check
    // still passes.
    m.anchors.emplace_back().kind = "Rocket-cell";
    EXPECT_TRUE(vs::engineering(m));
    // Two anchors now exist but just one matches exactly. A comparison that ignored case would
    // count two and accept this.
    m.physicalScale.rocketCellCount = 2;
    EXPECT_EQ(error_of(vs::engineering(m)), e::physical_scale);
}

TEST(Topology, OnlyTheReportedFigures) {
    const ShipTopology ready{0, 0, 0, 7, -0.5, 1, true};
    EXPECT_TRUE(validation::topology(ready));
    // Starting from a passing record and changing one field shows that the NaN alone causes the
    // error.
    ShipTopology t = ready;
    t.bilateralSymmetryError = nan;
    EXPECT_EQ(error_of(validation::topology(t)), e::topology);
}

// The worked cockpit geometry: the centre instrument below the head box.
const ShipBounds interior{{-0.905, -0.987, 0.24}, {0.905, 0.942, 5.603}};
// The head box begins at y 0.822. The centre instrument's upper edge is at about 0.352 + 0.21 *
// 0.987 = 0.559, well below it. The head box rises above the interior's 0.942, so fitting an
// instrument does not require the head box to lie inside the interior.
const ShipBounds head{{-0.18, 0.822, 1.36}, {0.18, 1.062, 1.72}};

ShipCockpitInstrument centre_instrument() {
    return {"status-centre",
            "ship",
            {{0, 0.352, 2.784}, {0, 0.158, -0.987}, {0, 0.987, 0.158}},
            0.58,
            0.42};
}

TEST(InstrumentFits, InsideTheInteriorAndClearOfTheHead) {
    EXPECT_TRUE(cockpit_cell::instrument_fits(centre_instrument(), interior, head));
    ShipCockpitInstrument wide = centre_instrument();
    // Half of 2.0 is 1.0, beyond the interior's 0.905 on both sides.
    wide.widthMetres = 2.0;  // passes the size test but not the interior
    EXPECT_FALSE(cockpit_cell::instrument_fits(wide, interior, head));
}

TEST(InstrumentFits, TouchingTheHeadBoxCountsAsClear) {
    // Binary fractions, so that the sums land exactly on the faces.
    const ShipBounds room{{-1, -1, 0}, {1, 2, 6}};
    const ShipBounds box{{-0.25, 0.75, 1.25}, {0.25, 1.0, 1.75}};
    // Face-on (right axis -x): half extents 0.125 across, 0.25 up, 0 deep.
    ShipCockpitInstrument i{
        "status-centre", "ship", {{0, 0.5, 1.5}, {0, 0, -1}, {0, 1, 0}}, 0.25, 0.5};
    EXPECT_TRUE(cockpit_cell::instrument_fits(i, room, box));  // top edge on the head's floor
    // 1/1024 is exact in binary, so the top edge becomes 0.7509765625, just over the floor at
    // 0.75. This y stays for the remaining cases, leaving z and then x to decide them.
    i.frame.position.y = 0.5 + 1.0 / 1024;                     // overlaps on all three axes
    EXPECT_FALSE(cockpit_cell::instrument_fits(i, room, box));
    // The face-on panel has no depth, so at z 1.75 it touches the box without entering it.
    i.frame.position.z = 1.75;  // on the head's far face
    EXPECT_TRUE(cockpit_cell::instrument_fits(i, room, box));
    i.frame.position.z = 1.25;  // on the head's near face
    EXPECT_TRUE(cockpit_cell::instrument_fits(i, room, box));
    i.frame.position.z = 1.5;
    // 0.375 - 0.125 = 0.25, exactly the box's upper x; z is back in the middle so that x alone
    // separates them.
    i.frame.position.x = 0.375;  // lower x on the head's right face
    EXPECT_TRUE(cockpit_cell::instrument_fits(i, room, box));
}

TEST(InstrumentFits, NoToleranceAtTheInteriorFaces) {
    const ShipBounds room{{-1, -1, 0}, {1, 1, 6}};
    ShipCockpitInstrument i{
        "status-centre", "ship", {{0.875, 0, 5}, {0, 0, -1}, {0, 1, 0}}, 0.25, 0.5};
    EXPECT_TRUE(cockpit_cell::instrument_fits(i, room, head));  // upper x exactly 1
    // The subtraction is exact, so adding the half width 0.125 back gives the next double above 1.
    // A tolerance like the 1e-9 of contains_bounds would let this through. At z 5 the panel is far
    // from the head box, which therefore plays no part.
    i.frame.position.x = std::nextafter(1.0, 2.0) - 0.125;      // upper x one step past 1
    EXPECT_FALSE(cockpit_cell::instrument_fits(i, room, head));
}

}  // namespace

}  // namespace geometry_rules_test

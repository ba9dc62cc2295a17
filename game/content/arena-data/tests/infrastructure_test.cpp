// Infrastructure products: the table, the collapse contract, the initial proxy overlap check and
// the detachment velocity.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "arena_data/destruction.h"
#include "drav_core/bits.h"
#include "drav_test/python.h"
#include "passes.h"
#include "support.h"

namespace infrastructure_test {

namespace {

using arena_data::ArenaErrorKind;
using arena_test::expect_admission;
using arena_test::Mutation;

// Rows that name this also carry the exact message expected. Rows with {} in this place carry no
// message, as with an absent or empty assembly list.
constexpr auto kFailed = ArenaErrorKind::ValidationFailed;

// Edits of iron-meridian's relay product ("P" stands for its payload path).
std::string edits(std::string text) {
    // A run of path steps without brackets, so it can be spliced into the middle of a JSON path
    // array. It always points at assembly 0, the relay.
    const std::string payload = R"("infrastructureAssemblies",0,"payload")";
    // Only a P directly followed by a comma is expanded, and the comma is put back with the
    // payload path. The search resumes at the start of the inserted text, which holds no such pair
    // itself, so the loop ends. For example [P,"budget"] becomes
    // ["infrastructureAssemblies",0,"payload","budget"]. A text value that held the same two
    // characters would be rewritten too, so no row may use one.
    for (std::size_t at = text.find("P,"); at != std::string::npos; at = text.find("P,", at))
        text.replace(at, 2, payload + ",");
    // The argument was taken by value and changed in place, so a row without the placeholder comes
    // back as it went in.
    return text;
}

// Each case is one small JSON edit script paired with the outcome it must produce. The scripts
// stand in one array and the outcomes in a second one that picks scripts by number, and
// expect_admission runs the whole table against iron-meridian.
TEST(Infrastructure, ProductTable) {
    // The path is left open on purpose: each use appends its remaining steps and the closing
    // bracket. Adding ,0,"massClass"] reaches the mass class of the first destruction component.
    // The placeholder inside it is expanded later, because edits() runs on the joined text.
    const std::string d = R"([P,"destruction","components")";
    // The table below refers to these by position, so a script inserted anywhere but at the end
    // shifts every later number. Some scripts make two edits so that they get past an earlier
    // check. Moving only localCenterYMillimeters to 1501 breaks the component contract, so the
    // rows for the deck and for the overlap set finalYMillimeters of the matching component to the
    // same value, and only then is the proxy check reached. In the same way, emptying the assembly
    // list also removes a socket's deploymentAssemblyIndex.
    const std::string rows[] = {
        edits(R"([{"delete":["infrastructureAssemblies"]}])"),
        edits(R"([{"set":["infrastructureAssemblies"],"value":null}])"),
        edits(
            R"([{"set":["infrastructureAssemblies"],"value":[]},{"delete":["sockets",2,"deploymentAssemblyIndex"]}])"),
        edits(R"([{"set":["infrastructureAssemblies"],"value":{}}])"),
        edits(R"([{"set":["infrastructureAssemblies",0],"value":5}])"),
        edits(R"([{"set":["infrastructureAssemblies",0],"value":{}}])"),
        edits(R"([{"set":["infrastructureAssemblies",0,"payload"],"value":{}}])"),
        edits(R"([{"delete":[P,"budget"]}])"),
        edits(R"([{"delete":[P,"components"]}])"),
        edits(R"([{"set":[P,"components",1],"value":5}])"),
        edits(R"([{"set":[P,"components",1],"value":{}}])"),
        edits(R"([{"set":[P,"components",1,"parentIndex"],"value":-2}])"),
        edits(R"([{"set":[P,"components",1,"parentIndex"],"value":99}])"),
        edits(R"([{"set":[P,"components",1,"index"],"value":-1}])"),
        edits(R"([{"set":[P,"components",1,"role"],"value":"antenna"}])"),
        edits(R"([{"set":[P,"components",1,"scalePermille"],"raw":"2147483648"}])"),
        edits(R"([{"delete":[P,"practicalLightAnchors"]}])"),
        edits(R"([{"set":[P,"practicalLightAnchors"],"value":null}])"),
        edits(R"([{"set":[P,"practicalLightAnchors"],"value":[]}])"),
        edits(R"([{"set":[P,"practicalLightAnchors"],"value":{}}])"),
        edits(R"([{"delete":[P,"practicalLightAnchors",1]}])"),
        edits(R"([{"repeat":[P,"practicalLightAnchors",1],"times":1}])"),
        edits(
            R"([{"set":[P,"practicalLightAnchors",0,"fixture"],"value":1},{"set":[P,"practicalLightAnchors",1,"fixture"],"value":0}])"),
        edits(R"([{"set":[P,"practicalLightAnchors",0,"componentIndex"],"value":1}])"),
        edits(R"([{"set":[P,"components",0,"index"],"value":9}])"),
        edits(R"([{"set":[P,"practicalLightAnchors",1,"componentIndex"],"value":99}])"),
        edits(R"([{"set":[P,"practicalLightAnchors",0,"fixture"],"value":256}])"),
        edits(R"([{"set":[P,"practicalLightAnchors",0],"value":5}])"),
        edits(R"([{"delete":[P,"envelopes"]}])"),
        edits(R"([{"set":[P,"envelopes",0],"value":5}])"),
        edits(R"([{"delete":[P,"envelopes",0,"id"]}])"),
        edits(R"([{"delete":[P,"destruction"]}])"),
        edits(R"([{"set":[P,"destruction"],"value":null}])"),
        edits(R"([{"set":[P,"destruction"],"value":{}}])"),
        edits(R"([{"delete":[P,"destruction","components"]}])"),
        edits(R"([{"set":[P,"destruction","schemaVersion"],"value":1}])"),
        edits(R"([{"set":[P,"destruction","profile"],"value":"tower-collapse"}])"),
        edits(R"([{"repeat":)" + d + R"(,3],"times":1}])"),
        edits(R"([{"set":[P,"destruction","budget","maximumGpuSecondaryFragments"],"value":97}])"),
        edits(R"([{"set":)" + d + R"(,0,"localCenterYMillimeters"],"value":1501}])"),
        edits(R"([{"repeat":)" + d + R"(,1,"collisionShapes",0],"times":8}])"),
        edits(R"([{"set":)" + d +
              R"(,1,"collisionShapes",0,"halfExtentXMillimeters"],"value":1501}])"),
        edits(R"([{"copy":)" + d + R"(,0,"deterministicSeed"],"to":)" + d +
              R"(,2,"deterministicSeed"]}])"),
        edits(R"([{"set":)" + d + R"(,0,"parentComponentIndex"],"value":4}])"),
        edits(R"([{"set":)" + d + R"(,3,"parentComponentIndex"],"value":4}])"),
        edits(R"([{"set":)" + d + R"(,3,"parentComponentIndex"],"value":8}])"),
        edits(R"([{"set":)" + d + R"(,1,"collisionEligible"],"value":false}])"),
        edits(R"([{"set":)" + d + R"(,3,"collisionEligible"],"value":true}])"),
        edits(R"([{"set":)" + d + R"(,0,"massClass"],"value":"huge"}])"),
        edits(R"([{"set":)" + d + R"(,0,"destructionProfile"],"value":"melt"}])"),
        edits(R"([{"set":)" + d + R"(,0,"gpuSecondaryProfile"],"value":"sparks"}])"),
        edits(R"([{"set":)" + d + R"(,1],"value":5}])"),
        edits(R"([{"set":)" + d + R"(,1,"parentComponentIndex"],"value":-2}])"),
        edits(R"([{"set":)" + d + R"(,1,"collisionShapes",0],"value":5}])"),
        edits(R"([{"delete":)" + d + R"(,1,"collisionShapes"]}])"),
        edits(R"([{"set":)" + d + R"(,0,"collisionCenterYMillimeters"],"value":null}])"),
        edits(R"([{"set":)" + d + R"(,0,"collisionCenterXMillimeters"],"raw":"1.5"}])"),
        edits(R"([{"set":)" + d + R"(,0,"collisionEligible"],"value":"yes"}])"),
        edits(R"([{"set":)" + d +
              R"(,0,"minimumDetachmentImpulseMillimetersPerSecond"],"value":0}])"),
        edits(R"([{"set":)" + d + R"(,0,"componentIndex"],"value":99}])"),
        edits(R"([{"set":)" + d + R"(,0,"componentId"],"value":"relay/other"}])"),
        edits(R"([{"set":[P,"socketKind"],"value":"tower"}])"),
        edits(R"([{"delete":["infrastructureAssemblies",0,"productSha256"]}])"),
        edits(R"([{"set":[P,"components",5,"finalYMillimeters"],"value":-10000},{"set":)" + d +
              R"(,0,"localCenterYMillimeters"],"value":-10000}])"),
        edits(R"([{"set":[P,"components",6,"finalYMillimeters"],"value":9499},{"set":)" + d +
              R"(,1,"localCenterYMillimeters"],"value":9499}])"),
        edits(R"([{"set":[P,"components",5,"yawQuarterTurns"],"value":-1}])"),
    };
    // Absent and null are not always alike: anchors may be missing, null or empty, and destruction
    // may be missing, but a null destruction is refused. Several limits are probed one step
    // beyond: 256 for a u8 fixture, 2147483648 for an i32 scale, one authored shape plus eight
    // copies for nine. Counts are probed from both sides: one anchor and three both fail where two
    // are authored, as do two heroes and four where three are. A component parent of 99 is
    // accepted, so code that follows a parent index cannot rely on admission for its range.
    const Mutation table[] = {
        {"no assemblies", rows[0], {}},
        {"assemblies null", rows[1], {}},
        {"assemblies empty", rows[2], {}},
        {"assemblies an object", rows[3], kFailed, "runtime optional array field is invalid"},
        {"product a number", rows[4], kFailed, "runtime infrastructure product must be an object"},
        {"product empty", rows[5], kFailed, "runtime object field is missing or invalid"},
        {"payload empty", rows[6], kFailed, "runtime object field is missing or invalid"},
        {"budget missing", rows[7], kFailed, "runtime object field is missing or invalid"},
        {"components missing", rows[8], kFailed, "runtime array field is missing or invalid"},
        {"component a number", rows[9], kFailed,
         "runtime infrastructure component must be an object"},
        {"component empty", rows[10], kFailed, "runtime integer exceeds i32"},
        {"parent -2", rows[11], kFailed, "runtime infrastructure parent must be -1 or nonnegative"},
        {"parent beyond the components", rows[12], {}},
        {"index -1", rows[13], kFailed, "runtime nonnegative integer exceeds u32"},
        {"role antenna", rows[14], kFailed, "runtime infrastructure component role is unsupported"},
        {"scale 2^31", rows[15], kFailed, "runtime integer exceeds i32"},
        {"anchors absent", rows[16], {}},
        {"anchors null", rows[17], {}},
        {"anchors empty", rows[18], {}},
        {"anchors an object", rows[19], kFailed, "runtime optional array field is invalid"},
        {"one anchor", rows[20], kFailed,
         "runtime infrastructure practical-light anchor budget is invalid"},
        {"three anchors", rows[21], kFailed,
         "runtime infrastructure practical-light anchor budget is invalid"},
        {"fixtures 1, 0", rows[22], kFailed,
         "runtime infrastructure practical-light fixture order is invalid"},
        {"anchor on the bay well", rows[23], kFailed,
         "runtime infrastructure light anchor is not on the bay collar"},
        {"collar with another index", rows[24], kFailed,
         "runtime infrastructure light anchor is not on the bay collar"},
        {"anchor beyond the components", rows[25], kFailed,
         "runtime infrastructure light component is outside the assembly"},
        {"fixture 256", rows[26], kFailed, "runtime infrastructure light fixture exceeds u8"},
        {"anchor a number", rows[27], kFailed,
         "runtime infrastructure light anchor must be an object"},
        {"envelopes missing", rows[28], kFailed, "runtime array field is missing or invalid"},
        {"envelope a number", rows[29], kFailed,
         "runtime infrastructure envelope must be an object"},
        {"envelope without id", rows[30], kFailed, "runtime string field is missing or invalid"},
        {"no destruction", rows[31], {}},
        {"destruction null", rows[32], kFailed,
         "runtime infrastructure destruction must be an object"},
        {"destruction empty", rows[33], kFailed, "runtime object field is missing or invalid"},
        {"destruction components missing", rows[34], kFailed,
         "runtime array field is missing or invalid"},
        {"collapse schema 1", rows[35], kFailed,
         "runtime infrastructure destruction profile is unsupported"},
        {"collapse profile other", rows[36], kFailed,
         "runtime infrastructure destruction profile is unsupported"},
        {"five destruction components", rows[37], kFailed,
         "runtime infrastructure destruction budget is invalid"},
        {"97 fragments", rows[38], kFailed, "runtime infrastructure destruction budget is invalid"},
        {"local centre 1 mm off", rows[39], kFailed,
         "runtime destruction component contract is inconsistent"},
        {"nine shapes", rows[40], kFailed,
         "runtime destruction component contract is inconsistent"},
        {"shape 1 mm outside its bound", rows[41], kFailed,
         "runtime destruction component contract is inconsistent"},
        {"seed repeated", rows[42], kFailed,
         "runtime destruction component identities are duplicated"},
        {"first component with a parent", rows[43], kFailed,
         "runtime destruction attachment graph is invalid"},
        {"parent not an earlier component", rows[44], kFailed,
         "runtime destruction attachment graph is invalid"},
        {"parent not below its component", rows[45], kFailed,
         "runtime destruction attachment graph is invalid"},
        {"two heroes", rows[46], kFailed,
         "runtime destruction hero-body budget is not fully authored"},
        {"four heroes", rows[47], kFailed,
         "runtime destruction hero-body budget is not fully authored"},
        {"mass class huge", rows[48], kFailed, "runtime destruction mass class is unsupported"},
        {"profile melt", rows[49], kFailed, "runtime destruction profile is unsupported"},
        {"secondary sparks", rows[50], kFailed,
         "runtime destruction GPU-secondary profile is unsupported"},
        {"destruction component a number", rows[51], kFailed,
         "runtime destruction component must be an object"},
        {"destruction parent -2", rows[52], kFailed,
         "runtime destruction parent must be -1 or nonnegative"},
        {"shape a number", rows[53], kFailed,
         "runtime destruction collision shape must be an object"},
        {"shapes missing", rows[54], kFailed, "runtime array field is missing or invalid"},
        // A null collision centre reads 0, which leaves the frame's upper shape outside its bound.
        {"collision centre null", rows[55], kFailed,
         "runtime destruction component contract is inconsistent"},
        {"collision centre 1.5", rows[56], kFailed, "runtime optional integer exceeds i32"},
        {"eligible text", rows[57], kFailed, "runtime boolean field is missing or invalid"},
        {"impulse 0", rows[58], kFailed, "runtime destruction component contract is inconsistent"},
        {"component beyond the assembly", rows[59], kFailed,
         "runtime destruction component is outside the assembly"},
        {"component id differs", rows[60], kFailed,
         "runtime destruction component contract is inconsistent"},
        {"socket kind tower", rows[61], kFailed, "runtime socket kind is unsupported"},
        {"no product digest", rows[62], kFailed, "runtime string field is missing or invalid"},
        {"frame below the deck", rows[63], kFailed,
         "runtime destruction collision proxy begins below the deployment deck"},
        {"energy 1 mm into the frame", rows[64], kFailed,
         "runtime destruction hero collision proxies initially penetrate"},
        // The frame's boxes are square in plan, so a quarter turn -1 (3) keeps them apart.
        {"yaw -1", rows[65], {}},
    };
    expect_admission("iron-meridian", table);
}

// Reads the arena without edits, to show how admitted JSON looks once prepared. A parent of -1 in
// the text becomes an empty optional, and socket kinds and roles become enum values.
TEST(Infrastructure, PreparedProducts) {
    const auto& arena = arena_test::prepared_arena("iron-meridian");
    // The size checks here are ASSERTs because the lines after them index into the lists; a wrong
    // count has to stop the test before that.
    ASSERT_EQ(arena.data.infrastructure_products.size(), 2u);
    const auto& relay = arena.data.infrastructure_products[0];
    EXPECT_EQ(relay.index, 0u);
    EXPECT_EQ(relay.socket_kind, arena_data::ArenaSocketKind::Relay);
    EXPECT_EQ(arena.data.infrastructure_products[1].socket_kind,
              arena_data::ArenaSocketKind::PowerCore);
    // Two anchors is the full authored set, and their order is fixed: fixture 0 comes first and
    // fixture 1 second, which is why the second entry is checked for 1.
    ASSERT_EQ(relay.practical_light_anchors.size(), 2u);
    EXPECT_EQ(relay.practical_light_anchors[1].fixture, 1u);
    ASSERT_TRUE(relay.destruction.has_value());
    const auto& parts = relay.destruction->components;
    ASSERT_EQ(parts.size(), 4u);
    // The first destruction component is the root of the attachment graph. The table above shows
    // that giving it a parent gets the product refused.
    EXPECT_FALSE(parts[0].parent.has_value());
    ASSERT_TRUE(parts[3].parent.has_value());
    // A destruction parent is an index into the product's components, not a position in the
    // destruction list, so it is compared with component_index of the entry before it and not with
    // 2.
    EXPECT_EQ(*parts[3].parent, parts[2].component_index);
    EXPECT_EQ(parts[3].material_role, arena_data::ArenaInfrastructureRole::Beacon);
    EXPECT_FALSE(relay.components[0].parent.has_value());
    ASSERT_TRUE(relay.components[1].parent.has_value());
    // Among the product's own components a parent is the index of another component, so 0 here
    // names the root checked just above.
    EXPECT_EQ(*relay.components[1].parent, 0u);
}

// --- the initial proxy check --------------------------------------------------------------------

arena_data::ArenaInfrastructureComponent component(std::uint32_t index, std::int32_t scale,
                                                   std::int32_t yaw, std::int32_t final_y) {
    // Fields not set below keep the struct's defaults. The callers give final_y the same height
    // they give the matching hero() as centre_y, and the Python request sends only the hero's
    // height. A new fixture should keep the two equal, or the two sides may judge different
    // layouts.
    arena_data::ArenaInfrastructureComponent c;
    c.index = index;
    c.scale_permille = scale;
    c.yaw_quarter_turns = yaw;
    c.final_y_millimeters = final_y;
    return c;
}

arena_data::ArenaInfrastructureDestructionComponent hero(
    std::uint32_t index, std::int32_t centre_y,
    std::vector<arena_data::ArenaInfrastructureDestructionCollisionShape> shapes) {
    arena_data::ArenaInfrastructureDestructionComponent d;
    // Only the height of the centre is set. The x and z centres stay at their defaults, and the
    // oracle request writes them as 0.
    d.component_index = index;
    d.local_center_y_millimeters = centre_y;
    // Without this flag the component takes no part in the proxy check, and a fixture meant to
    // fail would pass.
    d.collision_eligible = true;
    // Each shape is written as centre x, y, z followed by half extents x, y, z. Shape units are
    // multiplied by the component's scale, while centre_y is in whole millimetres, worth 1000
    // units at scale 1.
    d.collision_shapes = std::move(shapes);
    return d;
}

// Covers both sides of each limit at the smallest possible step, so a comparison that is off by
// one, or strict where it should not be, shows up.
TEST(Infrastructure, ProxiesTouchingPassOverlapFails) {
    using arena_data::prepared::validate_initial_destruction_collision_proxies;
    // Scale 1 permille: a shape unit is one thousandth of a millimetre in the product frame.
    const std::vector components = {component(0, 1, 0, 0), component(1, 1, 0, 1)};
    // Two heroes one above the other, with only the upper shape's centre left open. Its bottom is
    // 1000 + upper_centre - 500 thousandths: 500 gives 1000, level with the lower top, and 499
    // gives 999, one thousandth inside it.
    const auto stack = [&](std::int32_t upper_centre) {
        return std::vector{hero(0, 0, {{0, 500, 0, 500, 500, 500}}),
                           hero(1, 1, {{0, upper_centre, 0, 500, 500, 500}})};
    };
    // The lower proxy spans 0 to 1000, the upper one 1000 to 2000: touching.
    EXPECT_TRUE(validate_initial_destruction_collision_proxies(stack(500), components).has_value());
    // One thousandth of a millimetre into the lower one.
    const auto overlap = validate_initial_destruction_collision_proxies(stack(499), components);
    // The message is read next, which is only valid on a failed result, so the test has to stop
    // here if the check passed.
    ASSERT_FALSE(overlap.has_value());
    EXPECT_EQ(overlap.error().message,
              "runtime destruction hero collision proxies initially penetrate");
    // A bottom exactly at the deck passes, one unit below fails.
    EXPECT_TRUE(validate_initial_destruction_collision_proxies(
                    {hero(0, 0, {{0, 500, 0, 500, 500, 500}})}, components)
                    .has_value());
    // The bottom is 499 - 500 = -1 thousandth, and the deck lies at 0. With a single hero in the
    // list there is no pair to overlap, so the deck is the only possible reason to fail.
    const auto below = validate_initial_destruction_collision_proxies(
        {hero(0, 0, {{0, 499, 0, 500, 500, 500}})}, components);
    ASSERT_FALSE(below.has_value());
    EXPECT_EQ(below.error().message,
              "runtime destruction collision proxy begins below the deployment deck");
    // Non-heroes take no part, and shapes of one hero may overlap each other.
    auto quiet = stack(499);
    // The stack still overlaps by one thousandth; switching off the upper component is the only
    // change from the failing case above.
    quiet[1].collision_eligible = false;
    EXPECT_TRUE(validate_initial_destruction_collision_proxies(quiet, components).has_value());
    // The two shapes span 0 to 1000 and 100 to 1100, a deep overlap that passes because both
    // belong to one hero. Neither dips below the deck, so nothing else could decide the result.
    EXPECT_TRUE(
        validate_initial_destruction_collision_proxies(
            {hero(0, 0, {{0, 500, 0, 500, 500, 500}, {0, 600, 0, 500, 500, 500}})}, components)
            .has_value());
}

// Admissible i32 values reach 2^62 + 2^41 in thousandths of a millimetre; their differences and
// sums pass 2^63. The answers come from Python's exact integers; UndefinedBehaviorSanitizer
// watches the C++ side.
TEST(Infrastructure, ProxiesAtExtremeScaleMatchTheOracle) {
    using arena_data::prepared::validate_initial_destruction_collision_proxies;
    // Used as scale, centre and half extent together, this takes a top edge past 64 bits: 1000 *
    // kMax + 2 * kMax * kMax is about 2.1e12 more than 2^63.
    constexpr std::int32_t kMax = 2147483647;
    // Written as a subtraction because 2147483648 on its own does not fit a 32-bit int.
    constexpr std::int32_t kMin = -2147483647 - 1;
    // One layout for both sides: the lists go to the C++ check as they are and to Python as JSON.
    // The name only labels a failure.
    struct Fixture {
        const char* name;
        std::vector<arena_data::ArenaInfrastructureComponent> components;
        std::vector<arena_data::ArenaInfrastructureDestructionComponent> heroes;
    };
    std::vector<Fixture> fixtures;
    // Heights and depths are identical, so x alone keeps the two apart. The first box runs from 0
    // to 2 * kMax * kMax and the second ends at kMax * (kMin + kMax) = -kMax, a narrow gap next to
    // boxes of that size.
    fixtures.push_back({"far apart on x",
                        {component(0, kMax, 0, kMax), component(1, kMax, 0, kMax)},
                        {hero(0, kMax, {{kMax, kMax, 0, kMax, kMax, kMax}}),
                         hero(1, kMax, {{kMin, kMax, 0, kMax, kMax, kMax}})}});
    // Unturned, the shape centres would lie in opposite corners, (kMax, kMin) and (kMin, kMax) in
    // x and z. The opposite quarter turns, 1 and 3, bring them within one shape unit of each other
    // on both axes, so the result depends on the yaw being applied to the centres.
    fixtures.push_back({"overlapping giants",
                        {component(0, kMax, 1, kMax), component(1, kMax, 3, kMax)},
                        {hero(0, kMax, {{kMax, kMax, kMin, kMax, kMax, kMax}}),
                         hero(1, kMax, {{kMin, kMax, kMax, kMax, kMax, kMax}})}});
    // The bottom edge is 1000 * kMin + kMax * kMin - kMax * kMax, below the smallest 64-bit
    // integer. A sum that wrapped would come out positive and look as if it stood above the deck.
    fixtures.push_back({"below the deck at scale",
                        {component(0, kMax, 2, kMin)},
                        {hero(0, kMin, {{kMax, kMin, kMax, kMax, kMax, kMax}})}});
    // With a negative scale the signs flip: kMin * kMin is +2^62, so a centre far below in shape
    // units lands far above the deck. No expected answer is written here; it comes from the script
    // alone.
    fixtures.push_back({"negative scale",
                        {component(0, kMin, 2, 0), component(1, kMin, 0, 0)},
                        {hero(0, 0, {{kMax, kMin, kMax, kMax, 1, kMax}}),
                         hero(1, 0, {{kMin, kMin, kMin, 1, 1, 1}})}});
    // All fixtures go into one JSON array, so Python runs once and its answers are matched to the
    // fixtures by order.
    std::string request = "[";
    for (std::size_t f = 0; f < fixtures.size(); ++f) {
        request += f ? ",{" : "{";
        request += "\"components\":[";
        // A component's position in this array stands for its index, so fixtures must list
        // components in index order starting at 0. Only scale and yaw are sent.
        for (std::size_t c = 0; c < fixtures[f].components.size(); ++c) {
            const auto& k = fixtures[f].components[c];
            // The std::string wrapper is needed: without it the line would add two plain character
            // pointers, which does not compile.
            request += (c ? "," : "") + std::string("{\"scale\":") +
                       std::to_string(k.scale_permille) +
                       ",\"yaw\":" + std::to_string(k.yaw_quarter_turns) + "}";
        }
        request += "],\"heroes\":[";
        for (std::size_t h = 0; h < fixtures[f].heroes.size(); ++h) {
            const auto& d = fixtures[f].heroes[h];
            request += (h ? "," : "") + std::string("{\"component\":") +
                       std::to_string(d.component_index) + ",\"centre\":[0," +
                       std::to_string(d.local_center_y_millimeters) + ",0],\"shapes\":[";
            // The six numbers are sent without names, so their order has to match what the script
            // reads: centre first, then half extents.
            for (std::size_t s = 0; s < d.collision_shapes.size(); ++s) {
                const auto& x = d.collision_shapes[s];
                request += (s ? "," : "") + std::string("[") +
                           std::to_string(x.center_x_millimeters) + "," +
                           std::to_string(x.center_y_millimeters) + "," +
                           std::to_string(x.center_z_millimeters) + "," +
                           std::to_string(x.half_extent_x_millimeters) + "," +
                           std::to_string(x.half_extent_y_millimeters) + "," +
                           std::to_string(x.half_extent_z_millimeters) + "]";
            }
            request += "]}";
        }
        request += "]}";
    }
    request += "]";
    const auto result = drav_test::run_python("arena_proxies.py", {}, request);
    // A failed script stops the test with its error output, before its answers are split and
    // compared.
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> answers;
    // Takes one answer per line, each closed by a newline, and steps over that newline to reach
    // the next.
    for (std::size_t at = 0; at < result.out.size();) {
        const std::size_t end = result.out.find('\n', at);
        answers.push_back(result.out.substr(at, end - at));
        at = end + 1;
    }
    // Answers are paired with fixtures by index below, so a missing or extra line must stop the
    // test here.
    ASSERT_EQ(answers.size(), fixtures.size());
    std::set<std::string> kinds;
    for (std::size_t f = 0; f < fixtures.size(); ++f) {
        SCOPED_TRACE(fixtures[f].name);
        const auto checked = validate_initial_destruction_collision_proxies(fixtures[f].heroes,
                                                                            fixtures[f].components);
        // A pass is spelled ok, and a failure is compared by its full message, so rewording a
        // message in the C++ check means changing the script as well.
        EXPECT_EQ(checked.has_value() ? std::string("ok") : std::string(checked.error().message),
                  answers[f]);
        kinds.insert(answers[f]);
    }
    // The fixtures exercise every answer.
    EXPECT_EQ(kinds.size(), 3u);
}

// --- detachment velocity
// ---------------------------------------------------------------------------

arena_data::ArenaInfrastructureDestructionComponent impulses(std::int32_t lo, std::int32_t hi) {
    // Only the two speed bounds are set, in millimetres per second. The velocity comes back in
    // thousands of those, so 2000 is expected as 2.0.
    arena_data::ArenaInfrastructureDestructionComponent d;
    d.minimum_detachment_impulse_millimeters_per_second = lo;
    d.maximum_detachment_impulse_millimeters_per_second = hi;
    return d;
}

TEST(Destruction, DetachmentVelocityFixedFigures) {
    using arena_data::destruction::infrastructure_destruction_detachment_velocity;
    // Seed 0: direction (-1, 0.72, -1) normalised, speed lo exactly.
    const auto v = infrastructure_destruction_detachment_velocity(impulses(2000, 6000), 0);
    // The length of (-1, 0.72, -1) is the root of 2.5184, about 1.587. At speed 2 that gives
    // roughly -1.260 for x and 0.907 for y.
    const double norm = std::sqrt(1.0 + 0.72f * 0.72f + 1.0);
    EXPECT_NEAR(v.x, -2.0 / norm, 1e-6);
    EXPECT_NEAR(v.y, 2.0 * 0.72f / norm, 1e-6);
    // Seed 0 gives both horizontal axes the same input, so they must agree to the last bit; no
    // rounding difference is allowed between them.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(v.x), drav_core::bit_cast<std::uint32_t>(v.z));
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    EXPECT_NEAR(speed, 2.0f, 1e-6f);
    // With equal bounds every seed moves at lo.
    for (const std::uint32_t seed : {0u, 0xFFu, 0x12345678u, 0xFFFFFFFFu}) {
        // Equal bounds leave the seed no room to change the speed, so any drift in length would
        // come from the direction not being normalised. The seeds include all bits clear and all
        // bits set.
        const auto w = infrastructure_destruction_detachment_velocity(impulses(1500, 1500), seed);
        EXPECT_NEAR(std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z), 1.5, 1e-6) << seed;
        EXPECT_GT(w.y, 0.0f) << seed;  // the vertical byte only adds to 0.72
    }
    // Bit 23 of the seed is not read.
    const auto a =
        infrastructure_destruction_detachment_velocity(impulses(1000, 9000), 0x00123456u);
    // 0x12 and 0x92 differ only in their top bit, which is bit 23 of the whole seed. The wide
    // range from 1000 to 9000 is there so that a seed bit leaking into the speed would move the
    // result visibly.
    const auto b =
        infrastructure_destruction_detachment_velocity(impulses(1000, 9000), 0x00923456u);
    // Only y is compared, but it depends on both the direction and the speed, and comparing bits
    // catches even the smallest change in either.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(a.y), drav_core::bit_cast<std::uint32_t>(b.y));
}

}  // namespace

}  // namespace infrastructure_test

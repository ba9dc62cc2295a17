// The asset preview's framing bounds over GLB fixtures written by Python's struct, and the
// control part of its ready line.

#include "drav_core/bits.h"
#include "drav_game_product/tooling/bounds.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "drav_game_product/tooling_component.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "drav_test/temp_dir.h"

namespace asset_preview_test {

namespace {

using namespace drav_game_product;
using tooling::asset_preview::PreviewBounds;

// The file's raw bytes become the std::uint8_t vector that from_glb takes. A string serves as the
// reading buffer, and embedded zero bytes survive because the copy runs over iterators, not up to
// a terminator.
std::vector<std::uint8_t> fixture(const std::string& name) {
    const std::string bytes = drav_test::read_file(std::string(DRAV_GLB_FIXTURES) + "/" + name);
    return {bytes.begin(), bytes.end()};
}

// The centre is the midpoint of the two corners: (-1 + 3) / 2 = 1, (-2 + 2) / 2 = 0 and (-3 + 1) /
// 2 = -1. Corners and centre are small whole numbers, which a float holds exactly, so plain
// equality is enough.
TEST(PreviewBounds, TheBoxOfTheFirstRealMesh) {
    const auto box = PreviewBounds::from_glb(fixture("box.glb"));
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->minimum, (std::array<float, 3>{-1.0f, -2.0f, -3.0f}));
    EXPECT_EQ(box->maximum, (std::array<float, 3>{3.0f, 2.0f, 1.0f}));
    EXPECT_EQ(box->centre, (std::array<float, 3>{1.0f, 0.0f, -1.0f}));
    // Half extent (2, 2, 2): radius sqrt(12), over 7.
    EXPECT_EQ(box->scale, static_cast<float>(std::sqrt(12.0) / 7.0));
    // A node named "AABB…" is a frame, not the model.
    const auto framed = PreviewBounds::from_glb(fixture("aabb-first.glb"));
    ASSERT_TRUE(framed.has_value());
    // The corner at 2 has to come from the model's mesh; framing the AABB node that stands first
    // would give another box.
    EXPECT_EQ(framed->maximum, (std::array<float, 3>{2.0f, 2.0f, 2.0f}));
}

// The accepted radius runs from 0.001 to 100000, both ends included. The scale is the radius over
// 7, so the expected values divide those limits in double and narrow once, as in the first test.
TEST(PreviewBounds, RadiiAtTheLimitsAreAcceptedAndBeyondThemRefused) {
    const auto small = PreviewBounds::from_glb(fixture("radius-min.glb"));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->scale, static_cast<float>(0.001 / 7.0));
    const auto large = PreviewBounds::from_glb(fixture("radius-max.glb"));
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->scale, static_cast<float>(100000.0 / 7.0));
    EXPECT_FALSE(PreviewBounds::from_glb(fixture("radius-below.glb")));
    EXPECT_FALSE(PreviewBounds::from_glb(fixture("radius-above.glb")));
}

// Each of these has to come back as an empty optional, whether the container or the JSON inside it
// is at fault. The file name is streamed so that a failure says which fixture got through.
TEST(PreviewBounds, ContainersAndDocumentsThatFailFraming) {
    for (const char* name :
         {"wrong-length.glb", "bin-first.glb", "json-too-large.glb", "version-1.glb", "short.glb",
          "no-nodes.glb", "inverted.glb", "two-primitives.glb"}) {
        EXPECT_FALSE(PreviewBounds::from_glb(fixture(name)).has_value()) << name;
    }
    // Counterpart of json-too-large.glb above: a document exactly at the size limit is still read,
    // so the limit is inclusive.
    EXPECT_TRUE(PreviewBounds::from_glb(fixture("json-at-limit.glb")).has_value());
    EXPECT_FALSE(PreviewBounds::from_glb({}).has_value());
}

TEST(PreviewBounds, TheFramedNodeAndTheDocumentRules) {
    struct Row {
        const char* file;
        bool framed;
        // Refused rows leave this out, since it is compared for framed rows alone.
        float maximum_x = 0.0f;  // of the framed box, when framed
    };
    // Pairs of rows pin a limit from both sides or set a rule against its near miss: 1024 nodes
    // pass and 1025 do not, unknown keys are ignored while a repeated one is fatal.
    const std::vector<Row> rows = {
        {"aabb-underscore.glb", true, 1.0f},  // "AABB_hull" is a frame; "hull" is the model
        {"aab.glb", true, 1.0f},              // "AAB" is too short to be a frame
        {"nodes-1024.glb", true, 1.0f},
        {"nodes-1025.glb", false},
        {"min-arity-2.glb", false},
        {"half-diagonal-0.0009.glb", false},
        {"unknown-keys.glb", true, 1.0f},
        {"null-optionals.glb", true, 1.0f},   // null counts as absent
        {"second-nodes.glb", false},          // a repeated key refuses the document
        {"repeated-skipped-key.glb", false},  // even one the preview never reads
        {"index-as-float.glb", false},
        {"missing-position.glb", false},  // required in every primitive, framed or not
        {"no-accessors-key.glb", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto bounds = PreviewBounds::from_glb(fixture(row.file));
        // An ASSERT, not an EXPECT: it ends the test on a mismatch, so the dereference below never
        // meets an empty optional.
        ASSERT_EQ(bounds.has_value(), row.framed);
        if (row.framed) {
            EXPECT_EQ(bounds->maximum[0], row.maximum_x);
        }
    }
    // The box of +-1: centre 0, radius sqrt(3), scale sqrt(3) / 7 rounded once to a float.
    const auto unit = PreviewBounds::from_glb(fixture("unit-box.glb"));
    ASSERT_TRUE(unit.has_value());
    EXPECT_EQ(unit->centre, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(unit->minimum, (std::array<float, 3>{-1.0f, -1.0f, -1.0f}));
    // Compared as bits to catch a second rounding: the pattern is the float nearest to sqrt(3) /
    // 7, about 0.247436.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(unit->scale), 0x3E7D5FD1u);
}

// The pitch is the last parameter but the first field of the asset options, so the order changes
// in the braces. The final two fields start at zero; a test that needs another option sets it on
// the returned launch.
tooling::launch::ToolingLaunch preview_launch(std::uint8_t protocol, std::uint8_t view,
                                              std::uint8_t control, float pitch) {
    tooling::launch::ToolingLaunch launch;
    launch.mode = tooling::launch::ToolingMode::AssetPreview;
    launch.asset = {pitch, protocol, view, control, 0, 0};
    return launch;
}

TEST(AssetPreviewLine, TheControlTextByProtocol) {
    const tooling::AssetPreview one(preview_launch(1, 0, 0, 0.0f));
    // Protocol 1 prints a zero pitch as "0", while protocol 3 below prints "0.0".
    EXPECT_EQ(asset_preview_control_text(one, 0, 0),
              "control=idle cannonPitchDegrees=0 manifest=none");
    // The counts 2 and 5 differ so that swapping actuators and emitters would show. Protocol 2 has
    // no pitch in its text.
    const tooling::AssetPreview two(preview_launch(2, 0, 2, 0.0f));
    EXPECT_EQ(asset_preview_control_text(two, 2, 5),
              "control=boost-forward actuators=2 actuatorEmitters=5 actuatorFx=manifest-owned "
              "manifest=present");
    const tooling::AssetPreview three(preview_launch(3, 9, 6, 0.0f));
    EXPECT_EQ(asset_preview_control_text(three, 1, 1),
              "control=up actuators=1 actuatorEmitters=1 actuatorFx=manifest-owned "
              "mechanicalJoints=0 cannonPitchDegrees=0.0 manifest=present");
    // The trailing space in the searched text closes the number, so "-7.50" would not match.
    const tooling::AssetPreview pitched(preview_launch(3, 0, 0, -7.5f));
    EXPECT_NE(asset_preview_control_text(pitched, 0, 0).find("cannonPitchDegrees=-7.5 "),
              std::string::npos);
}

TEST(AssetPreviewLine, TheStoreAndOrbitAPreviewStartsWith) {
    const tooling::AssetPreview cockpit(preview_launch(3, 9, 0, 0.0f));
    EXPECT_TRUE(cockpit.world_ui());
    const tooling::AssetPreview beauty(preview_launch(3, 0, 0, 0.0f));
    EXPECT_FALSE(beauty.world_ui());
    EXPECT_EQ(beauty.orbit().yaw_degrees, 131.18593f);
    // The bits stand for a pitch of about 45.54 degrees.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(beauty.orbit().pitch_degrees), 0x42362B67u);
    EXPECT_EQ(beauty.orbit().distance, 18.0f);
    auto orbit_launch = preview_launch(2, 0, 2, 0.0f);
    // Set before the preview is built from the launch, because the starting orbit is checked
    // straight after construction.
    orbit_launch.asset.thruster_orbit = 1;
    const tooling::AssetPreview orbit(orbit_launch);
    EXPECT_EQ(orbit.orbit().yaw_degrees, -90.0f);
    EXPECT_EQ(orbit.orbit().distance, 24.0f);
    // Protocol 3 builds the ship from its manifest: without one there is nothing to show.
    tooling::AssetPreview stopped(preview_launch(3, 0, 0, 0.0f));
    EXPECT_EQ(stopped.publish(), std::unexpected(78u));
    // Generation 0 on the front frame shows that the failed publish committed nothing.
    EXPECT_EQ(stopped.store().front().generation, 0u);
}

}  // namespace

}  // namespace asset_preview_test

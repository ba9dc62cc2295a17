// The tooling launch reader: its table of plans, the four helpers, and every golden plan of the
// host's writer.

#include "drav_game_product/tooling/launch.h"
#include "plan_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tooling_launch_test {

namespace {

using namespace drav_game_product;
using namespace drav_game_product::tooling;
using drav_game_product_test::plan;

// One row of the table: the text given to the reader and the outcome expected of it. has_launch is
// compared in accepted rows alone, so a refused row may leave it at its default, and explosion is
// handed on as the reader's second argument.
struct ToolingCase {
    std::string name;
    std::string text;
    bool accepted;
    bool has_launch = false;
    std::optional<std::uint8_t> explosion = std::nullopt;
};

// Runs one text after another through read_launch_text and tells three outcomes apart: refused
// with error 70, accepted as a plan without a launch, and accepted with one.
TEST(ToolingLaunch, PlansAcceptedAndRefused) {
    // Each pair handed to plan is a line of the plan and its text: 1 is the mode, 2 the camera, 3
    // the decimal flags, 4 the session and 5 to 9 the asset lines. The flags are a sum of bits, so
    // "24" is 8 + 16 and is refused as two fixtures, while "768" is 256 + 512 and passes as one
    // fixture with its modifier. Spelling counts as well as value: "01", "010" and " 1" fail
    // although their values are in range, yet "+8" passes.
    const std::vector<ToolingCase> cases = {
        {"plain plan", plan(), true},
        {"DVG3 with a trailing line feed", plan({}, 3) + "\n", false},
        {"DVG6 with a trailing line feed", plan() + "\n", false},
        {"mode 0, camera 3", plan({{2, "3"}}), true},
        {"mode 4", plan({{1, "4"}}), false},
        {"mode 01", plan({{1, "01"}}), false},
        {"camera 010", plan({{1, "1"}, {2, "010"}}), false},
        {"camera ' 1'", plan({{1, "1"}, {2, " 1"}}), false},
        {"camera 11", plan({{1, "1"}, {2, "11"}}), false},
        {"editor, camera 10", plan({{1, "1"}, {2, "10"}}), true, true},
        {"editor without a camera", plan({{1, "1"}}), false},
        {"editor with camera 1", plan({{1, "1"}, {2, "1"}}), true, true},
        {"asset preview with camera 2", plan({{1, "3"}, {2, "2"}, {5, "1"}}), false},
        {"asset preview with camera 0 and a view", plan({{1, "3"}, {5, "1"}}), true, true},
        {"asset preview without a view", plan({{1, "3"}}), false},
        {"flags 16384", plan({{1, "2"}, {2, "1"}, {3, "16384"}}), false},
        {"flags -8", plan({{1, "2"}, {3, "-8"}}), false},
        {"flags +8 (hangar cassette)", plan({{1, "2"}, {3, "+8"}}), true, true},
        {"two fixture bits", plan({{1, "2"}, {3, "24"}}), false},
        {"bit 9 alone", plan({{1, "2"}, {2, "1"}, {3, "512"}}), false},
        {"bits 8 and 9", plan({{1, "2"}, {3, "768"}}), true, true},
        {"arena motion with watch", plan({{1, "2"}, {3, "8193"}}), false},
        {"arena motion with a camera", plan({{1, "2"}, {2, "1"}, {3, "8192"}}), false},
        {"arena motion", plan({{1, "2"}, {3, "8192"}}), true, true},
        {"playtest with neither camera nor fixture", plan({{1, "2"}}), false},
        {"playtest with close terrain", plan({{1, "2"}, {3, "32"}}), true, true},
        {"playtest with close terrain and a camera", plan({{1, "2"}, {2, "2"}, {3, "32"}}), false},
        {"close terrain in the editor", plan({{1, "1"}, {2, "1"}, {3, "32"}}), false},
        {"fixture in the editor", plan({{1, "1"}, {2, "1"}, {3, "8"}}), false},
        {"selection in a playtest", plan({{1, "2"}, {2, "1"}, {3, "2"}}), false},
        {"selection in an editor with a camera", plan({{1, "1"}, {2, "1"}, {3, "2"}}), true, true},
        {"selection without tooling", plan({{3, "2"}}), false},
        {"session of 96 bytes", plan({{1, "1"}, {2, "1"}, {4, std::string(96, 's')}}), true, true},
        {"session of 97 bytes", plan({{1, "1"}, {2, "1"}, {4, std::string(97, 's')}}), false},
        {"session with a tab", plan({{1, "1"}, {2, "1"}, {4, "a\tb"}}), false},
        {"scenario of 256 bytes", plan({{19, std::string(256, 'x')}}), false},
        {"scenario with a C1 control", plan({{19, "a\xc2\x85"}}), false},
        {"teammate label", plan({{20, "teammate-label-acceptance-v1"}}), true},
        {"teammate label typo", plan({{20, "teammate-label"}}), false},
        // The lobby grammar is the network reader's (81); this reader only bounds the line.
        {"lobby bar alone", plan({{21, "ready-stay-v1|"}}), true},
        {"lobby legacy rejection", plan({{21, "vu-r2-legacy-rejection"}}), true},
        {"lobby of 256 bytes", plan({{21, std::string(256, 'r')}}), false},
        {"lobby with a tab", plan({{21, "ready-team-v1\t"}}), false},
        {"endpoint of 260 bytes", plan({{22, std::string(260, 'e')}}), true},
        {"endpoint of 261 bytes", plan({{22, std::string(261, 'e')}}), false},
        {"endpoint with a line control", plan({{22, "a\x7f"}}), false},
        {"community source unknown", plan({{23, "production"}}), false},
        {"asset lines outside asset preview", plan({{6, "1"}}), false},
        {"pitch outside asset preview", plan({{9, "0.5"}}), false},
        {"explosion fixture with a mode 0 plan", plan(), false, false, 2},
        {"explosion fixture in a playtest", plan({{1, "2"}}), true, true, 2},
        // Whether the explosion fixture goes with a camera is initialize's check (79).
        {"explosion fixture in a playtest with a camera", plan({{1, "2"}, {2, "1"}}), true, true,
         2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto read = launch::read_launch_text(row.text, row.explosion);
        if (!row.accepted) {
            // Fatal, because error() may be read only when no value is held. A failure here leaves
            // the whole test, so the later rows do not run.
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), 70u);
            continue;
        }
        ASSERT_TRUE(read.has_value());
        // plan says that a text was read, launch that it asks for tooling. The plain plan in mode
        // 0 has the first without the second.
        EXPECT_TRUE(read->plan);
        EXPECT_EQ(read->launch.has_value(), row.has_launch);
    }
}

// Checks the decoded fields one by one for an editor, a playtest and an asset preview, which the
// table of accepted and refused plans does not look at.
TEST(ToolingLaunch, TheDecodedLaunchKeepsEveryValue) {
    // The flags 2051 are 2048 + 2 + 1 and come back as red_clear, selection and watch. None of the
    // three is a fixture bit, so visual_fixture stays at 255, its value for none.
    const auto editor = launch::read_launch_text(
        plan({{1, "1"}, {2, "10"}, {3, "2051"}, {4, "session-7"}}), std::nullopt);
    ASSERT_TRUE(editor && editor->launch);
    EXPECT_EQ(editor->launch->mode, launch::ToolingMode::Editor);
    // The text counts cameras from 1 and keeps 0 for none, so "10" is decoded to 9. With no camera
    // the field is 255, as the asset preview below shows.
    EXPECT_EQ(editor->launch->camera, 9);
    EXPECT_EQ(editor->launch->visual_fixture, 255);
    EXPECT_TRUE(editor->launch->watch);
    EXPECT_TRUE(editor->launch->selection);
    EXPECT_TRUE(editor->launch->red_clear);
    EXPECT_EQ(editor->launch->preview_session, "session-7");
    EXPECT_FALSE(editor->launch->asset.has_view());

    // In 768 the bit 256 picks fixture 13 and the bit 512 turns the owner from 2 into 1. With 256
    // alone, as in core_b, the owner stays 2.
    const auto core = launch::read_launch_text(plan({{1, "2"}, {3, "768"}}), std::nullopt);
    ASSERT_TRUE(core && core->launch);
    EXPECT_EQ(core->launch->visual_fixture, 13);
    EXPECT_EQ(core->launch->hangar_core_owner, 1);
    const auto core_b = launch::read_launch_text(plan({{1, "2"}, {3, "256"}}), std::nullopt);
    ASSERT_TRUE(core_b && core_b->launch);
    EXPECT_EQ(core_b->launch->hangar_core_owner, 2);

    // The asset lines say view 1, team 2, control 2, protocol 3 and pitch -7.5. The flag 4 is
    // accepted here because the view is 1 and the control is not 0, and a leading plus sign in
    // "+3" does no harm.
    const auto asset = launch::read_launch_text(
        plan({{1, "3"}, {3, "4"}, {5, "1"}, {6, "2"}, {7, "2"}, {8, "+3"}, {9, "-7.5"}}),
        std::nullopt);
    ASSERT_TRUE(asset && asset->launch);
    EXPECT_EQ(asset->launch->mode, launch::ToolingMode::AssetPreview);
    EXPECT_EQ(asset->launch->camera, 255);
    // The pitch stands first in this aggregate and the view last, unlike in the text. -7.5 has an
    // exact binary form, so the float can be compared for equality.
    EXPECT_EQ(asset->launch->asset, (asset_preview::AssetPreviewLaunch{-7.5f, 3, 0, 2, 2, 1}));

    // Without a plan there is nothing to read, whatever fixture initialize chose.
    const auto none = launch::read_launch_text(std::nullopt, std::uint8_t{3});
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->plan);
}

// Calls the asset reader directly, so a row is judged by the asset rules alone and not by those
// for the rest of the plan.
TEST(ToolingLaunch, AssetLinesInAssetPreview) {
    // The five strings are the view, team, control, protocol and pitch, in that order.
    struct Row {
        const char* name;
        std::vector<std::string> lines;  // 5 to 9
        std::uint32_t flags;
        bool accepted;
    };
    // Several values depend on the protocol: view 10 and a pitch other than 0 need protocol 3, a
    // control needs at least 2. The pitch limit of 12 is inclusive, so "12" passes and "12.5"
    // fails. Flag 4 wants view 1 and a control: with view 3, or with control 0, the same flag is
    // refused.
    const std::vector<Row> rows = {
        {"beauty, protocol 0", {"1", "0", "0", "0", "0"}, 0, true},
        {"cockpit needs protocol 3", {"10", "0", "0", "2", "0"}, 0, false},
        {"cockpit with protocol 3", {"10", "0", "0", "3", "0"}, 0, true},
        {"view 14", {"14", "0", "0", "3", "0"}, 0, true},
        {"view 15", {"15", "0", "0", "3", "0"}, 0, false},
        {"control needs protocol 2", {"1", "0", "1", "1", "0"}, 0, false},
        {"control with protocol 2", {"1", "0", "6", "2", "0"}, 0, true},
        {"control 7", {"1", "0", "7", "2", "0"}, 0, false},
        {"team 3", {"1", "3", "0", "0", "0"}, 0, false},
        {"pitch needs protocol 3", {"1", "0", "0", "2", "1"}, 0, false},
        {"pitch 12 with protocol 3", {"1", "0", "0", "3", "12"}, 0, true},
        {"pitch 12.5", {"1", "0", "0", "3", "12.5"}, 0, false},
        {"pitch inf", {"1", "0", "0", "3", "inf"}, 0, false},
        {"protocol 4", {"1", "0", "0", "4", "0"}, 0, false},
        {"protocol +", {"1", "0", "0", "+", "0"}, 0, false},
        {"thruster orbit on beauty boost", {"1", "0", "2", "2", "0"}, 4, true},
        {"thruster orbit on side", {"3", "0", "2", "2", "0"}, 4, false},
        {"thruster orbit idle", {"1", "0", "0", "2", "0"}, 4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The views point into row.lines, which outlives the call, so no text is copied.
        const std::vector<std::string_view> lines(row.lines.begin(), row.lines.end());
        const auto read = asset_preview::read_asset_launch(lines, 2, row.flags);
        EXPECT_EQ(read.has_value(), row.accepted);
        if (!read) {
            EXPECT_EQ(read.error(), 70u);
        }
    }
}

TEST(ToolingLaunch, TheFourHelpers) {
    // Without any flag the result is still a value: selector 255 for no fixture, and 2 for the
    // owner, which is also the owner when a fixture bit stands alone.
    EXPECT_EQ(launch::decode_visual_fixture(0), (launch::VisualFixture{255, 2}));
    // The selectors do not follow the order of the bits: 8 to 4096 give 9 to 15, but 8192, the
    // highest, gives 8. A selector can't be computed from the position of its bit.
    const std::pair<std::uint32_t, std::uint8_t> bits[] = {
        {8, 9}, {16, 10}, {64, 11}, {128, 12}, {256, 13}, {1024, 14}, {4096, 15}, {8192, 8}};
    for (const auto& [flags, selector] : bits) {
        EXPECT_EQ(launch::decode_visual_fixture(flags), (launch::VisualFixture{selector, 2}))
            << flags;
        // Bits that are no fixture leave the selector alone.
        EXPECT_EQ(launch::decode_visual_fixture(flags | 1 | 2 | 4 | 32 | 2048)->selector, selector);
    }
    EXPECT_EQ(launch::decode_visual_fixture(768), (launch::VisualFixture{13, 1}));
    // 512 only modifies 256. Alone or beside another fixture it gives no value at all, which
    // differs from the value with selector 255 that zero flags give.
    EXPECT_FALSE(launch::decode_visual_fixture(512));
    EXPECT_FALSE(launch::decode_visual_fixture(512 | 8));
    EXPECT_FALSE(launch::decode_visual_fixture(8 | 8192));

    // A missing endpoint and an empty one both count as valid; the limit is 260 bytes.
    EXPECT_FALSE(launch::invalid_direct_endpoint(std::nullopt));
    EXPECT_FALSE(launch::invalid_direct_endpoint(""));
    EXPECT_FALSE(launch::invalid_direct_endpoint(std::string(260, 'a')));
    EXPECT_TRUE(launch::invalid_direct_endpoint(std::string(261, 'a')));
    EXPECT_TRUE(launch::invalid_direct_endpoint("a\x01"));
    // The bytes C2 9F encode U+009F, the last of the C1 controls, and C2 A0 below encodes U+00A0,
    // the first scalar after them. The pair pins the upper end of the refused range.
    EXPECT_TRUE(launch::invalid_direct_endpoint("a\xc2\x9f"));
    EXPECT_FALSE(launch::invalid_direct_endpoint("a\xc2\xa0"));

    // 255 stands for none in the mode, camera and fixture alike.
    constexpr std::uint8_t N = 255;
    struct Contract {
        std::uint8_t mode, camera, fixture;
        bool close;
        bool invalid;
    };
    // The modes here are one below those in the plan text: 0 is the editor, 1 the playtest, 2 the
    // asset preview. The editor needs a camera, the playtest a camera or a fixture, and the asset
    // preview accepts a row with neither. Close terrain passes in the playtest with no camera and
    // no fixture, and fails in the other rows that set it.
    const Contract contracts[] = {
        {N, 3, N, false, false}, {N, N, 2, false, true},  {0, N, N, false, true},
        {0, 1, N, false, false}, {1, N, N, false, true},  {1, N, 9, false, false},
        {1, N, N, true, false},  {1, 2, N, true, true},   {1, N, 9, true, true},
        {2, N, N, false, false}, {2, N, 9, false, true},  {0, 1, N, true, true},
        {N, N, N, true, true},   {1, 0, N, false, false},
    };
    for (const auto& c : contracts) {
        // The int casts matter for the failure message: a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(launch::invalid_tooling_camera_contract(c.mode, c.camera, c.fixture, c.close),
                  c.invalid)
            << int(c.mode) << " " << int(c.camera) << " " << int(c.fixture) << " " << c.close;
    }
}

// Reads the plan files written by the host, so that writer and reader can't drift apart unnoticed.
// A directory is listed in no fixed order, hence the editor plan is recognised by its stem and not
// by its position.
TEST(ToolingLaunchGolden, EveryPlanOfTheHostsWriterIsAcceptedAndOnlyTheEditorPlanIsTooling) {
    std::size_t read = 0;
    for (const auto& file : std::filesystem::directory_iterator(DRAV_GOLDEN_PLANS)) {
        if (file.path().extension() != ".plan") continue;
        const std::string name = file.path().stem().string();
        SCOPED_TRACE(name);
        const auto text = drav_game_product_test::read_file(file.path());
        const auto result = launch::read_launch_text(text, std::nullopt);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->plan);
        if (name == "plan-editor") {
            ASSERT_TRUE(result->launch.has_value());
            EXPECT_EQ(result->launch->mode, launch::ToolingMode::Editor);
            EXPECT_EQ(result->launch->camera, 2);  // "inspect" is written as 3
            EXPECT_TRUE(result->launch->watch);
            EXPECT_TRUE(result->launch->selection);
            EXPECT_EQ(result->launch->preview_session, "abc");
        } else {
            // The other plans must be accepted too, but as plans without tooling.
            EXPECT_FALSE(result->launch.has_value());
        }
        ++read;
    }
    // Without a lower bound the test would pass on an empty directory, where the loop body does
    // not run. New plans may be added without touching the number.
    EXPECT_GE(read, 24u);
}

}  // namespace

}  // namespace tooling_launch_test

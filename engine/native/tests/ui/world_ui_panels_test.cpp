// The world-UI record's rules and the panel transform.

#include "scene/ui/world_ui_panels.h"

#include "drav_entry_abi/presentation_records_v1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace drav_native {
namespace world_ui_panels_test {

namespace {

using drav_entry_abi::RawUiCommandV1;
using drav_entry_abi::RawUiTextV1;
using drav_entry_abi::RawWorldUiPanelV1;
using drav_entry_abi::RawWorldUiPullV1;

// Baseline that the tests below accept as valid, so a case can break one rule at a time. The axes
// are perpendicular unit vectors, right along +x and up along +y. Its 2 by 1 world size over 640
// by 320 pixels gives 320 pixels per world unit both ways. Fields not set here, such as the
// command range, stay zero from the braces.
RawWorldUiPanelV1 panel(std::uint64_t id) {
    RawWorldUiPanelV1 p{};
    p.id = id;
    p.center[0] = 1.0f;
    p.center[1] = 2.0f;
    p.center[2] = 3.0f;
    p.right[0] = 1.0f;
    p.up[1] = 1.0f;
    p.world_width = 2.0f;
    p.world_height = 1.0f;
    p.pixel_width = 640;
    p.pixel_height = 320;
    return p;
}

// Each case alters a fresh valid panel and states whether it must still pass, so a failure points
// at the altered fields. Several cases sit just beside a limit: pixel width 32 passes while 31
// fails, and an up vector 0.001 off passes while 0.02 off fails.
TEST(WorldUiPanel, ValidationTable) {
    struct Case {
        const char* name;
        std::function<void(RawWorldUiPanelV1&)> change;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"as made", [](RawWorldUiPanelV1&) {}, true},
        {"smallest",
         [](RawWorldUiPanelV1& p) {
             // Sets three fields to small values that must still pass together; the next two cases
             // go just below, to 0.009 and 31.
             p.world_width = 0.01f;
             p.pixel_width = 32;
             p.pixel_height = 32;
         },
         true},
        {"width 0.009", [](RawWorldUiPanelV1& p) { p.world_width = 0.009f; }, false},
        {"pixel width 31", [](RawWorldUiPanelV1& p) { p.pixel_width = 31; }, false},
        {"pixel width 1025", [](RawWorldUiPanelV1& p) { p.pixel_width = 1025; }, false},
        {"up slightly off", [](RawWorldUiPanelV1& p) { p.up[2] = 0.001f; }, true},
        {"up too far off", [](RawWorldUiPanelV1& p) { p.up[2] = 0.02f; }, false},
        {"id 0", [](RawWorldUiPanelV1& p) { p.id = 0; }, false},
        {"height 65", [](RawWorldUiPanelV1& p) { p.world_height = 65.0f; }, false},
        {"far centre", [](RawWorldUiPanelV1& p) { p.center[1] = 2000000.0f; }, false},
        {"nan right", [](RawWorldUiPanelV1& p) { p.right[1] = NAN; }, false},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case, so one change never leaks into the next.
        RawWorldUiPanelV1 p = panel(7);
        c.change(p);
        EXPECT_EQ(worldUiPanelValid(&p), c.valid) << c.name;
    }
    // A null record must give false rather than be read.
    EXPECT_FALSE(worldUiPanelValid(nullptr));
}

// Checks the matrix by pushing pixels through it. The top-left corner is the centre minus half the
// width along right plus half the height along up: x = 1 - 1 = 0, y = 2 + 0.5 = 2.5, z = 3.
TEST(WorldUiPanel, ModelMapsPanelPixelsToTheWorld) {
    const RawWorldUiPanelV1 p = panel(7);
    float m[16];
    ASSERT_TRUE(worldUiPanelModel(&p, m));
    // Reads m as column-major: columns start at 0, 4, 8 and 12, and the last is the translation. A
    // pixel has no depth, so the third column drops out of the sum.
    const auto apply = [&](float px, float py, int row) {
        return m[row] * px + m[4 + row] * py + m[12 + row];
    };
    // Pixel (0, 0) is the top-left corner seen from the front; (640, 320) the bottom-right.
    EXPECT_FLOAT_EQ(apply(0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(apply(0, 0, 1), 2.5f);
    EXPECT_FLOAT_EQ(apply(0, 0, 2), 3.0f);
    // Pixel y grows downward while world y grows upward, so 320 rows at 1/320 unit each lower y
    // from 2.5 to 1.5. Across, 640 columns at 2/640 unit raise x from 0 to 2.
    EXPECT_FLOAT_EQ(apply(640, 320, 0), 2.0f);
    EXPECT_FLOAT_EQ(apply(640, 320, 1), 1.5f);
    // The middle pixel must land on the panel's centre.
    EXPECT_FLOAT_EQ(apply(320, 160, 0), 1.0f);
    EXPECT_FLOAT_EQ(apply(320, 160, 1), 2.0f);
    // The third column is the normal right x up, the fourth row (0, 0, 0, 1).
    EXPECT_FLOAT_EQ(m[8], 0.0f);
    EXPECT_FLOAT_EQ(m[9], 0.0f);
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    EXPECT_FLOAT_EQ(m[3], 0.0f);
    EXPECT_FLOAT_EQ(m[7], 0.0f);
    EXPECT_FLOAT_EQ(m[11], 0.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    RawWorldUiPanelV1 bad = p;
    // Far over the pixel limit, since the table above already refuses 1025. The model function
    // must refuse such a panel itself.
    bad.pixel_width = 2000;
    EXPECT_FALSE(worldUiPanelModel(&bad, m));
    EXPECT_FALSE(worldUiPanelModel(&p, nullptr));
}

// Two panels with two commands each, three texts used by the three text commands.
struct PullFixture {
    // Alignment of 8 is fixed here so that the misaligned case, which moves a pointer by 4 bytes,
    // is sure to leave an 8-byte boundary. The arrays have spare room: 2 of 4 panels, 4 of 8
    // commands and 3 of 4 texts are in use.
    alignas(8) RawWorldUiPanelV1 panels[4]{};
    alignas(8) RawUiCommandV1 commands[8]{};
    alignas(8) RawUiTextV1 texts[4]{};
    RawWorldUiPullV1 record{};

    // Fills the arrays and points the record at them. The record holds raw pointers into this same
    // object, so a copied fixture would still refer to the arrays of the first one; change it in
    // place by reference.
    PullFixture() {
        panels[0] = panel(11);
        panels[0].first_command = 0;
        panels[0].command_count = 2;
        panels[1] = panel(12);
        // The running sum of the counts before it: panel 0 takes commands 0 and 1, so panel 1
        // starts at 2 and ends at 4, the number of commands written.
        panels[1].first_command = 2;
        panels[1].command_count = 2;
        const std::uint32_t kinds[4] = {1, 2, 2, 5};
        // Kinds 2, 2 and 5 use texts 0, 1 and 2, once each. Command 0 is of kind 1 and also has
        // index 0, yet the record passes, so its index does not count as a use of text 0.
        const std::uint32_t indices[4] = {0, 0, 1, 2};
        for (std::uint32_t i = 0; i < 4; ++i) {
            commands[i].key = 100 + i;
            commands[i].kind = kinds[i];
            commands[i].index = indices[i];
            commands[i].rect[2] = 100;
            commands[i].rect[3] = 20;
            commands[i].clip[2] = 640;
            commands[i].clip[3] = 320;
            commands[i].opacity = 1.0f;
        }
        for (RawUiTextV1& t : texts) {
            t.text_length = 4;
            // Copies the bytes without a terminator; the length field tells how many count.
            std::memcpy(t.text, "text", 4);
            t.family_length = 2;
            std::memcpy(t.family, "ui", 2);
            t.font_size = 16.0f;
            t.line_height = 20.0f;
            t.weight = 400;
            t.max_lines = 1;
        }
        record.version = 1;
        record.size = sizeof record;
        record.generation = 9;
        record.panels = panels;
        record.panel_capacity = 4;
        // Written equal to needed marks a complete pull; a case below makes them differ and must
        // be refused.
        record.panels_written = record.panels_needed = 2;
        record.commands = commands;
        record.command_capacity = 8;
        record.commands_written = record.commands_needed = 4;
        record.texts = texts;
        record.text_capacity = 4;
        record.texts_written = record.texts_needed = 3;
    }
};

TEST(WorldUiFrame, PullRecordRules) {
    struct Case {
        const char* name;
        std::function<void(PullFixture&)> change;
        bool valid;
    };
    // Most cases break one link between the arrays. Turning command 3 into kind 1 leaves text 2
    // without a user, and cutting panel 1 to one command accounts for 3 of the 4 written.
    const std::vector<Case> cases = {
        {"as made", [](PullFixture&) {}, true},
        {"duplicate panel ids", [](PullFixture& f) { f.panels[1].id = 11; }, false},
        {"first command not the running sum",
         [](PullFixture& f) {
             // Panel 0 would now cover commands 1 and 2, leaving command 0 unowned and overlapping
             // panel 1, which starts at 2.
             f.panels[0].first_command = 1;
             f.panels[0].command_count = 2;
         },
         false},
        {"image command", [](PullFixture& f) { f.commands[0].kind = 3; }, false},
        {"two commands share one text", [](PullFixture& f) { f.commands[2].index = 0; }, false},
        {"a text nobody uses", [](PullFixture& f) { f.commands[3].kind = 1; }, false},
        {"counts do not add up", [](PullFixture& f) { f.panels[1].command_count = 1; }, false},
        {"duplicate keys", [](PullFixture& f) { f.commands[1].key = 100; }, false},
        {"line thickness 0",
         [](PullFixture& f) {
             f.commands[0].kind = 4;
             f.commands[0].first_value = 0.0f;
         },
         false},
        {"line thickness 1024",
         [](PullFixture& f) {
             f.commands[0].kind = 4;
             f.commands[0].first_value = 1024.0f;
         },
         true},
        {"opacity above 1", [](PullFixture& f) { f.commands[0].opacity = 1.5f; }, false},
        {"needed differs", [](PullFixture& f) { f.record.commands_needed = 5; }, false},
        {"five panels allowed", [](PullFixture& f) { f.record.panel_capacity = 5; }, false},
        {"text weight 0", [](PullFixture& f) { f.texts[1].weight = 0; }, false},
        {"texts without panels",
         [](PullFixture& f) {
             // The three texts remain counted while no command is left to use them.
             f.record.panels_written = f.record.panels_needed = 0;
             f.record.commands_written = f.record.commands_needed = 0;
         },
         false},
        {"misaligned commands",
         [](PullFixture& f) {
             // The byte pointer makes the offset 4 bytes rather than 4 commands.
             f.record.commands = reinterpret_cast<RawUiCommandV1*>(
                 reinterpret_cast<unsigned char*>(f.commands) + 4);
         },
         false},
    };
    for (const Case& c : cases) {
        PullFixture f;
        c.change(f);
        EXPECT_EQ(worldUiFrameValid(&f.record, 9, true), c.valid) << c.name;
    }
    PullFixture f;
    EXPECT_FALSE(worldUiFrameValid(&f.record, 8, true));   // another generation
    EXPECT_FALSE(worldUiFrameValid(&f.record, 9, false));  // panels need a camera
    // With all three pairs of counts at zero the frame is empty, and it then passes without a
    // camera although the array pointers stay set.
    f.record.panels_written = f.record.panels_needed = 0;
    f.record.commands_written = f.record.commands_needed = 0;
    f.record.texts_written = f.record.texts_needed = 0;
    EXPECT_TRUE(worldUiFrameValid(&f.record, 9, false));
    EXPECT_FALSE(worldUiFrameValid(nullptr, 9, true));
}

}  // namespace
}  // namespace world_ui_panels_test
}  // namespace drav_native

// The windowless host's scripted input: the command lines it takes and refuses, and the held keys
// and text each frame hands the product.
#include "host/headless_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace headless_input_test {

namespace {

using drav_entry_abi::RawInputSnapshotV1;
using drav_native::headless_key_code;
using drav_native::HeadlessInputCommand;
using drav_native::HeadlessInputScript;
using drav_native::parse_headless_input_command;
using Kind = HeadlessInputCommand::Kind;

bool held(const RawInputSnapshotV1& record, std::uint16_t key) {
    return (record.held_keys[key / 64] >> (key % 64) & 1U) != 0;
}

TEST(HeadlessInputKeys, NamesLettersDigitsFunctionKeysAndCodes) {
    const struct {
        const char* name;
        int code;  // -1: refused
    } cases[] = {
        {"ENTER", 257}, {"ESCAPE", 256}, {"DOWN", 264},       {"UP", 265}, {"SPACE", 32},
        {"R", 82},      {"r", 82},       {"7", 55},           {"F1", 290}, {"F25", 314},
        {"F26", -1},    {"F0", -1},      {"383", 383},        {"384", -1}, {"", -1},
        {"Enter", -1},  {"-1", -1},      {"LEFT_SHIFT", 340},
    };
    for (const auto& c : cases) {
        const auto code = headless_key_code(c.name);
        if (c.code < 0) {
            EXPECT_FALSE(code) << c.name;
        } else {
            ASSERT_TRUE(code) << c.name;
            EXPECT_EQ(*code, c.code) << c.name;
        }
    }
}

TEST(HeadlessInputCommands, ParsesEachVerbAndRefusesMalformedLines) {
    const struct {
        const char* line;
        bool ok;
        Kind kind;
        int value;  // key or frames
    } cases[] = {
        {"down ENTER", true, Kind::Down, 257},
        {"  up   DOWN \r", true, Kind::Up, 264},
        {"tap r", true, Kind::Tap, 82},
        {"wait 30", true, Kind::Wait, 30},
        {"wait 0", false, {}, 0},
        {"wait 100001", false, {}, 0},
        {"wait x", false, {}, 0},
        {"tap", false, {}, 0},
        {"press ENTER", false, {}, 0},
        {"text", false, {}, 0},
        {"down NOPE", false, {}, 0},
    };
    for (const auto& c : cases) {
        const auto command = parse_headless_input_command(c.line);
        ASSERT_EQ(command.has_value(), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(command->kind, c.kind) << c.line;
        EXPECT_EQ(c.kind == Kind::Wait ? int(command->frames) : int(command->key), c.value)
            << c.line;
    }
    const auto text = parse_headless_input_command("text 10.0.0.7:47070 \xc3\xa9");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, U"10.0.0.7:47070 \u00e9");
    EXPECT_FALSE(parse_headless_input_command("text \xc3"));
}

// Runs frames until the script is idle, recording which of the watched keys each frame held.
std::vector<std::string> frames_of(HeadlessInputScript& script, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        RawInputSnapshotV1 record{};
        script.apply_frame(record);
        EXPECT_EQ(record.focused, 1U);
        std::string row;
        if (held(record, 257)) row += "E";
        if (held(record, 264)) row += "D";
        if (held(record, 82)) row += "R";
        if (record.text_count) row += "t" + std::to_string(record.text_count);
        out.push_back(row.empty() ? "-" : row);
    }
    return out;
}

TEST(HeadlessInputScript, APressAndItsReleaseNeverShareAFrame) {
    HeadlessInputScript script;
    // Both lines arrive before one frame: the release waits for the next frame.
    script.push_bytes("down ENTER\nup ENTER\ntap DOWN\ntap DOWN\n");
    EXPECT_EQ(frames_of(script, 5), (std::vector<std::string>{"E", "D", "-", "D", "-"}));
    EXPECT_TRUE(script.idle());
}

TEST(HeadlessInputScript, WaitHoldsTheCommandsBehindItAndKeysStayDown) {
    HeadlessInputScript script;
    script.push_bytes("down R\nwait 3\ntap ENTER\nup R\n");
    EXPECT_EQ(frames_of(script, 6), (std::vector<std::string>{"R", "R", "R", "ER", "-", "-"}));
}

TEST(HeadlessInputScript, PartialLinesWaitForTheirEndAndBadLinesAreSkipped) {
    HeadlessInputScript script;
    script.push_bytes("# a player\nbogus line\ndown EN");
    EXPECT_EQ(frames_of(script, 1), (std::vector<std::string>{"-"}));
    script.push_bytes("TER\n");
    EXPECT_EQ(frames_of(script, 1), (std::vector<std::string>{"E"}));
}

TEST(HeadlessInputScript, LongTextIsTypedOverSeveralFrames) {
    HeadlessInputScript script;
    script.push_bytes("text " + std::string(40, 'a') + "\ntext b\n");
    EXPECT_EQ(frames_of(script, 4), (std::vector<std::string>{"t32", "t8", "t1", "-"}));
}

}  // namespace

}  // namespace headless_input_test

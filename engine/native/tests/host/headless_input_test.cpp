// The windowless host's scripted input: the command lines it takes and refuses, and the held keys,
// edges and text each frame hands the product.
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

// Runs frames, recording which of the watched keys each frame held, then its edges in brackets
// (+ press, - release; E Enter, D Down, R r).
std::vector<std::string> frames_of(HeadlessInputScript& script, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        RawInputSnapshotV1 record{};
        drav_entry_abi::RawInputEdgesV1 edges{};
        script.apply_frame(record, edges);
        EXPECT_EQ(record.focused, 1U);
        std::string row;
        if (held(record, 257)) row += "E";
        if (held(record, 264)) row += "D";
        if (held(record, 82)) row += "R";
        if (row.empty()) row = "-";
        if (record.text_count) row += "t" + std::to_string(record.text_count);
        if (edges.count > 0) {
            row += "[";
            for (std::uint32_t e = 0; e < edges.count; ++e) {
                const auto& edge = edges.edges[e];
                EXPECT_EQ(edge.device, drav_entry_abi::kInputDeviceKeyboard);
                row += edge.kind == drav_entry_abi::kInputEdgePress ? "+" : "-";
                row += edge.code == 257   ? "E"
                       : edge.code == 264 ? "D"
                       : edge.code == 82  ? "R"
                                          : "?";
            }
            row += "]";
        }
        out.push_back(row);
    }
    return out;
}

TEST(HeadlessInputScript, EachKeyTakesOneCommandAFrameAndATapIsPressedAndReleasedInOne) {
    const struct {
        const char* script;
        std::vector<std::string> frames;
    } cases[] = {
        // Both lines arrive before one frame: the release waits for the next frame.
        {"down ENTER\nup ENTER\n", {"E[+E]", "-[-E]", "-"}},
        // A tap never shows in the held state; two taps of one key go to two frames.
        {"tap DOWN\ntap DOWN\n", {"-[+D-D]", "-[+D-D]", "-"}},
        // Taps of different keys share a frame, in order.
        {"tap DOWN\ntap ENTER\n", {"-[+D-D+E-E]", "-"}},
        // A held key's tap lets it go and presses it again.
        {"down R\ntap R\nup R\n", {"R[+R]", "R[-R+R]", "-[-R]", "-"}},
        // Going down while down, or up while up, is no edge.
        {"up R\ndown R\ndown R\n", {"-", "R[+R]", "R", "R"}},
        {"down R\nwait 3\ntap ENTER\nup R\n", {"R[+R]", "R", "R", "-[+E-E-R]", "-"}},
    };
    for (const auto& c : cases) {
        HeadlessInputScript script;
        script.push_bytes(c.script);
        EXPECT_EQ(frames_of(script, static_cast<int>(c.frames.size())), c.frames) << c.script;
        EXPECT_TRUE(script.idle()) << c.script;
    }
}

TEST(HeadlessInputScript, EdgesPastTheRecordsRoomAreCounted) {
    HeadlessInputScript script;
    // Seventy different keys by their codes (100 to 169, none a letter's or digit's), all taken
    // in one frame: 140 edges.
    std::string lines;
    for (int key = 100; key < 170; ++key)
        lines += "tap " + std::to_string(key) + "\n";
    script.push_bytes(lines);
    RawInputSnapshotV1 record{};
    drav_entry_abi::RawInputEdgesV1 edges{};
    script.apply_frame(record, edges);
    EXPECT_TRUE(script.idle());
    EXPECT_EQ(edges.count, drav_entry_abi::kMaxInputEdges);
    EXPECT_EQ(edges.dropped, 140U - drav_entry_abi::kMaxInputEdges);
    EXPECT_EQ(edges.edges[0].code, 100);
    EXPECT_EQ(edges.edges[127].kind, drav_entry_abi::kInputEdgeRelease);
    EXPECT_EQ(edges.edges[127].code, 163);
}

TEST(HeadlessInputScript, PartialLinesWaitForTheirEndAndBadLinesAreSkipped) {
    HeadlessInputScript script;
    script.push_bytes("# a player\nbogus line\ndown EN");
    EXPECT_EQ(frames_of(script, 1), (std::vector<std::string>{"-"}));
    script.push_bytes("TER\n");
    EXPECT_EQ(frames_of(script, 1), (std::vector<std::string>{"E[+E]"}));
}

TEST(HeadlessInputScript, LongTextIsTypedOverSeveralFrames) {
    HeadlessInputScript script;
    script.push_bytes("text " + std::string(40, 'a') + "\ntext b\n");
    EXPECT_EQ(frames_of(script, 4), (std::vector<std::string>{"-t32", "-t8", "-t1", "-"}));
}

}  // namespace

}  // namespace headless_input_test

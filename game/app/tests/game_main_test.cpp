// game_main against a recording dravRunGameDesktopV1 of this test (the host's is not linked):
// the exit status mapping, the refused command lines, the argument array, the descriptor bytes
// against tools/oracles/abi_records.py and the three tables the host receives.

#include "game_main.h"
#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/render_composition_v1.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace drav_entry_abi;

// What the host function below saw in its latest call. The start values -1 and 99 differ from the
// results the tests expect, so a field that was never written cannot pass for a good one.
struct Recorded {
    int calls = 0;
    std::int32_t answer = 0;
    std::vector<std::string> arguments;
    bool terminated = false;
    std::int32_t count = -1;
    RawApplicationDescriptorV1 descriptor{};
    std::uint32_t validated = 99;
    std::uint32_t entry_size = 0, presentation_size = 0, audio_size = 0;
    bool reserved_null = false;
    std::vector<bool> slots_set;
    std::uint32_t composition_status = 99;
    std::uint32_t pass_count = 0;
} recorded;

}  // namespace

// Takes the place of the host's entry point, so game_main calls straight into this recorder. The
// pointers are read during the call only. What the tests look at later is kept as strings, numbers
// and a copy of the descriptor.
extern "C" std::int32_t dravRunGameDesktopV1(const RawApplicationDescriptorV1* descriptor,
                                             const RawApplicationEntryTableV1* table,
                                             std::int32_t count, const char* const* arguments) {
    auto& r = recorded;
    ++r.calls;
    r.count = count;
    for (std::int32_t i = 0; i < count; ++i)
        r.arguments.emplace_back(arguments[i]);
    // Reads one element past the last argument, which is allowed only because the array has to end
    // with a null pointer, as argv does.
    r.terminated = arguments[count] == nullptr;
    r.descriptor = *descriptor;
    r.validated = dravApplicationEntryValidateV1(descriptor, table, kCapabilityAll);
    r.entry_size = table->header.size;
    r.presentation_size = table->presentation->header.size;
    r.audio_size = table->audio->header.size;
    // The pointers start right after an 8-byte header, so with 8-byte pointers slot i lies at
    // offset 8 + 8 * i. Slot 7 is at 64, and the 16 slots end at 136, the table size checked
    // below.
    const auto* presentation_slots = reinterpret_cast<const void* const*>(
        reinterpret_cast<const unsigned char*>(table->presentation) + 8);
    for (int i = 0; i < 16; ++i)
        r.slots_set.push_back(presentation_slots[i] != nullptr);
    r.reserved_null = presentation_slots[7] == nullptr;  // offset 64
    RawRenderCompositionV1 composition{};
    // The caller fills in version and size before the call, and the callee fills in the rest.
    composition.version = 1;
    composition.size = sizeof composition;
    r.composition_status = table->presentation->composition(&composition);
    r.pass_count = composition.pass_count;
    return r.answer;
}

namespace {

// Clears the record before each run, so the call count and the arguments belong to this run alone.
// The given answer is what the host function returns to game_main.
int run_with(std::int32_t answer, const std::vector<std::string>& arguments) {
    recorded = Recorded{};
    recorded.answer = answer;
    return game_main(arguments);
}

TEST(GameMain, HostResultsBecomeExitStatuses) {
    // Results from 0 to 255 pass through and anything else becomes 1. A process status keeps only
    // the low 8 bits on POSIX systems, so 256 passed on unchanged would read as 0, a success.
    const std::pair<std::int32_t, int> cases[] = {{0, 0}, {2, 2}, {255, 255}, {256, 1}, {-1, 1}};
    for (const auto& [host, exit] : cases) {
        EXPECT_EQ(run_with(host, {"dravmark"}), exit) << host;
        EXPECT_EQ(recorded.calls, 1);
    }
}

TEST(GameMain, RefusedCommandLinesNeverReachTheHost) {
    // The explicit length 3 keeps the null byte inside the string. A C string would end at "a", so
    // the argument cannot reach the host whole and is refused.
    EXPECT_EQ(run_with(0, {"dravmark", std::string("a\0b", 3)}), 2);
    EXPECT_EQ(recorded.calls, 0);
    // 2^31 arguments: only the count is looked at before the refusal.
    const std::string one = "dravmark";
    // The count is one more than the largest std::int32_t, 2147483647. The span covers a single
    // real string, so reading any element after the first would run out of bounds. The record is
    // reset by hand because run_with needs a real vector.
    const std::span<const std::string> huge(&one, std::size_t{1} << 31);
    recorded = Recorded{};
    EXPECT_EQ(game_main(huge), 2);
    EXPECT_EQ(recorded.calls, 0);
}

TEST(GameMain, TheHostGetsTheArgumentsInOrderWithATerminatingNull) {
    EXPECT_EQ(run_with(0, {"dravmark"}), 0);
    EXPECT_EQ(recorded.count, 1);
    EXPECT_TRUE(recorded.terminated);
    // The two escaped bytes are one accented letter in UTF-8 and must arrive unchanged.
    const std::string accented = "--map=/tmp/ar\xc3\xa8ne.json";
    EXPECT_EQ(run_with(0, {"dravmark", "--mode", accented}), 0);
    EXPECT_EQ(recorded.arguments, (std::vector<std::string>{"dravmark", "--mode", accented}));
    EXPECT_EQ(recorded.count, 3);
    EXPECT_TRUE(recorded.terminated);
}

TEST(GameMain, TheTablesAreValidAndLaidOutAsTheHostExpects) {
    ASSERT_EQ(run_with(0, {"dravmark"}), 0);
    EXPECT_EQ(recorded.validated, 0u);
    EXPECT_EQ(recorded.entry_size, 96u);
    EXPECT_EQ(recorded.presentation_size, 136u);
    EXPECT_EQ(recorded.audio_size, 40u);
    EXPECT_TRUE(recorded.reserved_null);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(recorded.slots_set[i], i != 7) << "slot " << i;
    EXPECT_EQ(recorded.composition_status, 0u);
    EXPECT_EQ(recorded.pass_count, 7u);
}

TEST(GameMain, TheDescriptorMatchesTheOracle) {
    ASSERT_EQ(run_with(0, {"dravmark"}), 0);
    const auto result = drav_test::run_python(
        "abi_records.py", {"descriptor", "drav-game", "Dravmark", "1", "7ffff1"});
    // Checked before the output is parsed, since a failed script need not print the "hex" line
    // that at() requires.
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = drav_test::key_value_lines(result.out);
    // Compares every byte of the structure, so a moved field or a changed size shows up as well as
    // a wrong value.
    EXPECT_EQ(drav_test::to_hex({reinterpret_cast<const std::uint8_t*>(&recorded.descriptor),
                                 sizeof recorded.descriptor}),
              lines.at("hex"));
}

}  // namespace

// Layout and measurement run on the process's fixed scratch: warm, they allocate nothing.
#include "drav_entry_abi/abi_v1.h"
#include "drav_test/alloc_counter.h"
#include "text/ui_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace drav_native {
namespace ui_text_allocation_test {

namespace {

// Shows that layout and text measurement allocate nothing once they have run before. The first
// test proves that the counter sees allocations at all; without it, a count of 0 in the second
// would mean little. The second runs both calls once to warm them up and then counts over twenty
// repeats.
TEST(UiTextAllocation, CountingWorksInThisBinary) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2U);
}

TEST(UiTextAllocation, WarmLayoutAndMeasurementAllocateNothing) {
    ASSERT_EQ(uiTextInitialize(DRAV_PACKAGE_DIR "/assets/fonts/InterVariable.ttf"), 1);
    ASSERT_EQ(
        uiTextRegisterFallbackFont(DRAV_PACKAGE_DIR "/assets/fonts/NotoSansArabicVariable.ttf"), 1);
    // The text mixes Latin, a symbol, a forced break and Arabic, so the count covers font fallback
    // and wrapping, not only the plain path.
    static constexpr char kText[] =
        "Dravmark arena: two teams of twelve ships fight over the grid \xE2\x98\x82\n"
        "\xD8\xA8\xD9\x8A\xD8\xAA and a second paragraph that wraps";
    const auto length = static_cast<std::int32_t>(std::strlen(kText));
    static UiShapedGlyph glyphs[512];
    static UiTextLine lines[16];
    UiTextLayout layout{};
    drav_entry_abi::RawTextMeasurementRequestV1 request{
        kText, static_cast<std::uint32_t>(length), 14.0f, 18.0f, 600, 1, 200, 3, 0.5f};
    drav_entry_abi::RawTextMeasurementResultV1 result{};
    // The warm-up uses the same arguments as the loop, so first-time work is done before counting
    // starts.
    ASSERT_EQ(uiTextLayoutUtf8(kText, length, 14.0f, 18.0f, 600, 1, 200, 16, 0.5f, glyphs, 512,
                               lines, 16, &layout),
              1);
    ASSERT_EQ(measureHostText(nullptr, &request, &result), 0);
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations count;
        for (int i = 0; i < 20; ++i) {
            // Plain conditions instead of test macros, which could allocate while the counter is
            // active.
            if (uiTextLayoutUtf8(kText, length, 14.0f, 18.0f, 600, 1, 200, 16, 0.5f, glyphs, 512,
                                 lines, 16, &layout) != 1 ||
                measureHostText(nullptr, &request, &result) != 0)
                break;
        }
        // Taken before the counter's scope ends, so the checks below are not counted.
        allocations = count.count();
    }
    EXPECT_GT(layout.line_count, 2);
    EXPECT_EQ(allocations, 0U);
    uiTextShutdown();
}

}  // namespace
}  // namespace ui_text_allocation_test
}  // namespace drav_native

/*
 * Checks the parser of packed compiled models. Most tests describe layers in a small text layout,
 * let a Python packer turn it into bytes, and hand those to CompiledModel::from_bytes. They cover
 * mip sizes, refusals, half-float payloads, the size limit and the exact number of cancel calls.
 */
#include "drav_presentation/compiled_model.h"

#include "counting_cancel.h"
#include "drav_core/hex.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

namespace drav_presentation {
namespace compiled_model_test {

namespace {

using testing::CountingCancel;

struct Packed {
    std::vector<std::uint8_t> bytes;
    // Key and value lines printed by the script, such as layer0_mips; the file itself is there as
    // hex under "bytes".
    std::map<std::string, std::string> info;
};

// A failing script is recorded by EXPECT but does not stop the test here, so later failures in the
// same test may only follow from it.
Packed pack(const std::string& layout) {
    const auto result = drav_test::run_python("dvmt_pack.py", {}, layout);
    EXPECT_EQ(result.status, 0) << result.err;
    Packed p;
    p.info = drav_test::key_value_lines(result.out);
    p.bytes = drav_test::from_hex(p.info["bytes"]);
    return p;
}

TEST(CompiledModelTest, MipChainSizesAgreeWithTheOracle) {
    struct Row {
        std::uint32_t format, width, height, mips;
        std::uint64_t bytes;
    };
    // The last number sums the whole mip chain. 4 x 4 gives 16 + 4 + 1 = 21 texels, times 4 bytes
    // is 84. 3 x 5 halves to 1 x 2 and then 1 x 1, so 15 + 2 + 1 = 18 texels, times 8 bytes is
    // 144.
    const Row rows[] = {
        {0, 1, 1, 1, 4}, {4, 1, 1, 1, 8}, {0, 4, 4, 3, 84}, {1, 8, 2, 4, 92}, {4, 3, 5, 3, 144},
    };
    for (const Row& row : rows) {
        const Packed p = pack(
            fmt::format("model 676c5446\nlayer 0 {} {} {}\n", row.format, row.width, row.height));
        EXPECT_EQ(p.info.at("layer0_mips"), std::to_string(row.mips));
        EXPECT_EQ(p.info.at("layer0_bytes"), std::to_string(row.bytes));
        const auto model = CompiledModel::from_bytes(p.bytes, {});
        ASSERT_TRUE(model.has_value()) << row.width << "x" << row.height;
        ASSERT_EQ(model->layers().size(), 1u);
        EXPECT_EQ(model->layers()[0].mip_count, row.mips);
        EXPECT_EQ(model->layers()[0].payload_size, row.bytes);
        EXPECT_EQ(model->total_length(), p.bytes.size());
        EXPECT_EQ(drav_core::hex::lower(model->model()), "676c5446");
        // Borrowed, not copied.
        EXPECT_EQ(model->layers()[0].payload.data(), p.bytes.data() + 16 + 4 + 24);
    }
}

TEST(CompiledModelTest, RefusalTable) {
    struct Row {
        const char* name;
        std::string layout;
        FormatError error;
    };
    // Slots must rise strictly, so a repeated slot and a falling one are both refused. The raw
    // line adds one byte after the last payload, which shows that leftover bytes are not ignored.
    const Row rows[] = {
        {"slots 1 and 1", "model 00\nlayer 1 0 2 2\nlayer 1 0 2 2\n", FormatError::InvalidData},
        {"slots 2 then 0", "model 00\nlayer 2 0 2 2\nlayer 0 0 2 2\n", FormatError::InvalidData},
        {"slot 4", "model 00\nlayer 4 0 2 2\n", FormatError::InvalidData},
        {"trailing byte", "model 00\nlayer 0 0 2 2\nraw 00\n", FormatError::InvalidData},
        {"format 5", "model 00\nlayer 0 5 2 2\n", FormatError::InvalidData},
        {"width 4097", "model 00\nlayer 0 0 4097 1\n", FormatError::InvalidData},
        {"empty model", "layer 0 0 2 2\n", FormatError::InvalidData},
    };
    for (const Row& row : rows) {
        const Packed p = pack(row.layout);
        const auto model = CompiledModel::from_bytes(p.bytes, {});
        // Must stop the test on success, since error() has a meaning only when parsing failed.
        ASSERT_FALSE(model.has_value()) << row.name;
        EXPECT_EQ(model.error(), row.error) << row.name;
    }
}

TEST(CompiledModelTest, HalfFloatInfinityAndNaNAreRefused) {
    // The untouched file has to parse first, so that the refusals below come from the two patched
    // bytes alone.
    const Packed p = pack("model 00\nlayer 0 4 4 4 11\n");
    ASSERT_TRUE(CompiledModel::from_bytes(p.bytes, {}).has_value());
    // The middle term is the length of the model bytes: one here, four in the mip test above.
    const std::size_t payload_at = 16 + 1 + 24;
    // Positive infinity, a NaN and negative infinity: all five exponent bits are set in each.
    for (const std::uint16_t bad :
         {std::uint16_t{0x7C00}, std::uint16_t{0x7E00}, std::uint16_t{0xFC00}}) {
        std::vector<std::uint8_t> bytes = p.bytes;
        // Low byte first. At 8 bytes per texel, offset 10 is the second channel of the second
        // texel, so a check of the first value alone would miss it.
        bytes[payload_at + 10] = static_cast<std::uint8_t>(bad);
        bytes[payload_at + 11] = static_cast<std::uint8_t>(bad >> 8);
        EXPECT_EQ(CompiledModel::from_bytes(bytes, {}).error(), FormatError::InvalidData) << bad;
    }
    // The same bytes in a format-0 layer are plain texels.
    const Packed plain = pack("model 00\nlayer 0 0 4 4 7c\n");
    EXPECT_TRUE(CompiledModel::from_bytes(plain.bytes, {}).has_value());
}

TEST(CompiledModelTest, OversizedFileIsBudgetBeforeTheMagic) {
    // One byte more than 2^28, which is 256 MiB.
    std::vector<std::uint8_t> huge(268'435'457, 0);
    EXPECT_EQ(CompiledModel::from_bytes(huge, {}).error(), FormatError::Budget);
    // One byte short of the 16 that come before the model bytes in the files above.
    huge.resize(15);
    EXPECT_EQ(CompiledModel::from_bytes(huge, {}).error(), FormatError::InvalidData);
}

TEST(CompiledModelTest, CancelIsAskedBeforeEveryPayloadChunk) {
    // 64 x 64 at 4 bytes: 21,844 payload bytes, 6 chunks; 2 x 2: 20 bytes, 1 chunk.
    const Packed p = pack("model 00\nlayer 0 0 64 64\nlayer 2 4 2 2\n");
    CountingCancel count;
    ASSERT_TRUE(CompiledModel::from_bytes(p.bytes, count.check()).has_value());
    // Seven of the nine calls belong to payload chunks, six for the first layer and one for the
    // second; the other two come on top.
    EXPECT_EQ(count.calls, 1u + 1u + 6u + 1u);
    // Fires at each of the nine calls in turn. A count equal to fire shows that the parser gives
    // up at once and does not ask again.
    for (std::uint64_t fire = 1; fire <= 9; ++fire) {
        CountingCancel stop;
        stop.fire_at = fire;
        EXPECT_EQ(CompiledModel::from_bytes(p.bytes, stop.check()).error(), FormatError::Cancelled);
        EXPECT_EQ(stop.calls, fire);
    }
}

}  // namespace
}  // namespace compiled_model_test
}  // namespace drav_presentation

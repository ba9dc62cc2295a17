// The basic pipeline's shading variants without a device: the channels an instance record and a
// material can use, the variant a channel list gets, and the variant a draw group gets. The
// expected channels are written from the shaders' tests, not from the code under test.
#include "renderer/basic_shading_variants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace drav_native {
namespace basic_shading_variants_test {

namespace {

// These tests pin how shading channels, kept as bits in a 32-bit mask, lead to a pipeline variant.
// The first two check the masks read from an instance record and from a material. The next two
// check the step from a mask to a variant, first by chosen examples and then by a sweep over the
// mask values. The last one runs the whole choice for a draw group, where blending and discard
// also count. Most are tables of rows, so a new case is usually one more row.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A record with every channel off: the procedural material at its reset value, nothing else set.
BasicInstanceRecord plain_record() {
    BasicInstanceRecord r{};
    // These four values have to be written out because zero is not the off state for the material:
    // the "material all zero" row expects the material channel.
    r.proceduralMaterial[0] = 0.55F;
    r.proceduralMaterial[1] = 1.65F;
    r.proceduralMaterial[2] = 0.32F;
    r.proceduralMaterial[3] = 1.0F;
    r.alpha = 1.0F;
    return r;
}

// Turns a mask into text so that a failed check reads as words. Bit n takes names[n], so the array
// must keep the order of the channel bits; a mask of 5 (bits 0 and 2) gives "tint+material". A new
// channel needs both a name here and a higher loop bound.
std::string channel_names(std::uint32_t channels) {
    static const char* const names[] = {"tint",   "treatment",       "material",    "terrain",
                                        "reveal", "emissive-groups", "emissive-map"};
    std::string text;
    for (std::uint32_t bit = 0; bit < 7; ++bit) {
        if ((channels & (1U << bit)) == 0) continue;
        if (!text.empty()) text += "+";
        text += names[bit];
    }
    // An empty mask prints as "none", so a failure message never shows a blank.
    return text.empty() ? "none" : text;
}

}  // namespace

TEST(BasicShadingVariants, AnInstanceRecordUsesExactlyTheChannelsTheShadersTestFor) {
    struct Row {
        const char* what;
        // A plain function pointer takes only lambdas without captures. The rows can still use
        // kNaN because it is a namespace constant and needs no capture.
        void (*change)(BasicInstanceRecord&);
        std::uint32_t channels;
    };
    // Rows sit on both sides of each limit: treatment mode 0.5 is off and 0.51 is on, terrain
    // amount 0.001 is off and 0.0011 is on. NaN must count as on, which a bare "value > limit"
    // would get wrong, since that is false for NaN. Other rows set the values beside a switch but
    // not the switch itself, and expect no channel.
    const Row rows[] = {
        {"nothing set", [](BasicInstanceRecord&) {}, 0},
        {"debug alpha 0", [](BasicInstanceRecord& r) { r.debugColor[3] = 0.0F; }, 0},
        {"debug alpha -1", [](BasicInstanceRecord& r) { r.debugColor[3] = -1.0F; }, 0},
        {"debug colour without alpha",
         [](BasicInstanceRecord& r) { r.debugColor[0] = r.debugColor[1] = 1.0F; }, 0},
        {"debug alpha 0.01", [](BasicInstanceRecord& r) { r.debugColor[3] = 0.01F; },
         kShadingChannelTint},
        {"debug alpha NaN", [](BasicInstanceRecord& r) { r.debugColor[3] = kNaN; },
         kShadingChannelTint},
        {"treatment mode 0.5", [](BasicInstanceRecord& r) { r.surface[7] = 0.5F; }, 0},
        {"treatment weights without a mode",
         [](BasicInstanceRecord& r) { r.surface[0] = r.surface[3] = r.surface[4] = 1.0F; }, 0},
        {"treatment mode 0.51", [](BasicInstanceRecord& r) { r.surface[7] = 0.51F; },
         kShadingChannelTreatment},
        {"treatment mode 3", [](BasicInstanceRecord& r) { r.surface[7] = 3.0F; },
         kShadingChannelTreatment},
        {"terrain amount 0.001", [](BasicInstanceRecord& r) { r.proceduralTerrain[0] = 0.001F; },
         0},
        {"terrain frequency without an amount",
         [](BasicInstanceRecord& r) { r.proceduralTerrain[1] = 4.0F; }, 0},
        {"terrain amount 0.0011", [](BasicInstanceRecord& r) { r.proceduralTerrain[0] = 0.0011F; },
         kShadingChannelTerrain},
        {"terrain amount NaN", [](BasicInstanceRecord& r) { r.proceduralTerrain[0] = kNaN; },
         kShadingChannelTerrain},
        {"material scale changed", [](BasicInstanceRecord& r) { r.proceduralMaterial[0] = 0.56F; },
         kShadingChannelMaterial},
        {"material frequency changed",
         [](BasicInstanceRecord& r) { r.proceduralMaterial[3] = 2.0F; }, kShadingChannelMaterial},
        {"material all zero",
         [](BasicInstanceRecord& r) {
             for (float& v : r.proceduralMaterial)
                 v = 0.0F;
         },
         kShadingChannelMaterial},
        {"material NaN", [](BasicInstanceRecord& r) { r.proceduralMaterial[1] = kNaN; },
         kShadingChannelMaterial},
        {"emissive-group block", [](BasicInstanceRecord& r) { r.auxiliaryMarker = 1.0F; },
         kShadingChannelEmissiveGroups},
        {"reveal block", [](BasicInstanceRecord& r) { r.auxiliaryMarker = 2.0F; },
         kShadingChannelReveal},
        {"effect vector without a marker",
         [](BasicInstanceRecord& r) { r.auxiliary[0] = r.auxiliaryPair[1] = 1.0F; }, 0},
        {"tint, treatment and terrain",
         [](BasicInstanceRecord& r) {
             // Each value is above its own limit, so the result must be the union of three bits,
             // not just the first match.
             r.debugColor[3] = 1.0F;
             r.surface[7] = 1.0F;
             r.proceduralTerrain[0] = 1.0F;
         },
         kShadingChannelTint | kShadingChannelTreatment | kShadingChannelTerrain},
    };
    for (const Row& row : rows) {
        // Every row starts from a fresh record, so one row's change cannot leak into the next.
        BasicInstanceRecord record = plain_record();
        row.change(record);
        EXPECT_EQ(channel_names(basic_instance_shading_channels(record)),
                  channel_names(row.channels))
            << row.what;
    }
}

TEST(BasicShadingVariants, AMaterialUsesItsEmissiveMapUnlessItCanEmitNothing) {
    struct Row {
        float factor[3];
        float strength;
        std::uint32_t channels;
    };
    // The map is dropped only when factor times strength is zero in all three parts. Negative zero
    // times 1000 still equals zero, so it is dropped. Zero times infinity is NaN, not zero, so the
    // map stays, and 0.2 times -1 gives -0.2, which also keeps it.
    const Row rows[] = {
        {{0, 0, 0}, 1, 0},
        {{0, 0, 0}, 0, 0},
        {{0, -0.0F, 0}, 1000, 0},
        {{1, 1, 1}, 0, 0},
        {{1, 0.5F, 0}, 1, kShadingChannelEmissiveMap},
        {{0, 0, 0.001F}, 1, kShadingChannelEmissiveMap},
        {{0, 0, 0}, kInfinity, kShadingChannelEmissiveMap},
        {{0, 0, 0}, kNaN, kShadingChannelEmissiveMap},
        {{kInfinity, 0, 0}, 0, kShadingChannelEmissiveMap},
        {{kNaN, 0, 0}, 1, kShadingChannelEmissiveMap},
        {{0.2F, 0.2F, 0.2F}, -1, kShadingChannelEmissiveMap},
    };
    for (const Row& row : rows) {
        ModelMaterial material{};
        // A base colour that is not zero shows that it adds no channel: the dark rows still expect
        // 0.
        material.baseColorFactor[0] = material.baseColorFactor[3] = 1.0F;
        for (int i = 0; i < 3; ++i)
            material.emissiveFactor[i] = row.factor[i];
        material.emissiveStrength = row.strength;
        EXPECT_EQ(basic_material_shading_channels(material), row.channels)
            << row.factor[0] << "," << row.factor[1] << "," << row.factor[2] << " x "
            << row.strength;
    }
}

TEST(BasicShadingVariants, EachChannelListGetsTheCheapestVariantThatHasItsChannels) {
    struct Row {
        std::uint32_t channels;
        const char* variant;
    };
    // A variant may offer more than was asked: treatment alone and tint with treatment both get
    // "treated". Terrain with tint goes to "full" because the terrain variant has no tint.
    const Row rows[] = {
        {0, "plain"},
        {kShadingChannelTint, "tint"},
        {kShadingChannelTreatment, "treated"},
        {kShadingChannelTint | kShadingChannelTreatment, "treated"},
        {kShadingChannelEmissiveGroups, "treated-glow"},
        {kShadingChannelTreatment | kShadingChannelEmissiveGroups, "treated-glow"},
        {kShadingChannelTint | kShadingChannelTreatment | kShadingChannelEmissiveGroups,
         "treated-glow"},
        {kShadingChannelTerrain, "terrain"},
        {kShadingChannelTerrain | kShadingChannelTint, "full"},
        {kShadingChannelTerrain | kShadingChannelTreatment, "full"},
        {kShadingChannelMaterial, "full"},
        {kShadingChannelReveal, "full"},
        {kShadingChannelEmissiveMap, "full"},
        {kShadingChannelTint | kShadingChannelEmissiveMap, "full"},
        {kShadingChannelsAll, "full"},
    };
    for (const Row& row : rows) {
        // Compares the characters of the names, not their addresses.
        EXPECT_STREQ(basic_shading_variant_name(basic_shading_variant_for(row.channels)),
                     row.variant)
            << channel_names(row.channels);
    }
}

TEST(BasicShadingVariants, NoChannelListGetsAVariantWithoutOneOfItsChannels) {
    // The full variant must hold every channel, so that there is a fallback for any list.
    EXPECT_EQ(kBasicShadingVariantChannels[kBasicShadingVariantFull], kShadingChannelsAll);
    for (std::uint32_t channels = 0; channels <= kShadingChannelsAll; ++channels) {
        const std::uint32_t variant = basic_shading_variant_for(channels);
        // This has to be an ASSERT: the variant indexes the channel table just below, and a bad
        // index must end the test first.
        ASSERT_LT(variant, kBasicShadingVariants) << channel_names(channels);
        // What remains after masking is the set of channels asked for but not offered. Asking for
        // binary 011 from a variant with 001 leaves 010, a failure.
        EXPECT_EQ(channels & ~kBasicShadingVariantChannels[variant], 0U)
            << channel_names(channels) << " got " << basic_shading_variant_name(variant);
        if ((channels & kShadingChannelTerrain) != 0) {
            EXPECT_NE(kBasicShadingVariantChannels[variant] & kShadingChannelTerrain, 0U)
                << channel_names(channels) << " got " << basic_shading_variant_name(variant);
        }
        // Cheapest: no earlier narrow variant would have done.
        for (std::uint32_t earlier = 1; earlier < variant; ++earlier) {
            // Each earlier variant must lack at least one asked channel. Index order stands for
            // cost here, so reordering the table changes what this accepts.
            EXPECT_NE(channels & ~kBasicShadingVariantChannels[earlier], 0U)
                << channel_names(channels) << " could take " << basic_shading_variant_name(earlier);
        }
    }
}

TEST(BasicShadingVariants, ADrawGroupTakesAVariantOnlyWhenOpaqueAndWithoutDiscard) {
    struct Row {
        const char* what;
        // Eight bits, like the value handed to the group. Brace initialisation refuses a constant
        // mask that does not fit.
        std::uint8_t group_channels;
        std::uint32_t material_channels;
        // Channels taken out of the group's list before the choice. With tint, treatment and
        // material in the group and material absent, tint and treatment remain and give "treated";
        // with nothing absent the same group gets "full".
        std::uint32_t absent_channels;
        std::uint8_t translucent;
        std::uint8_t discard;
        const char* variant;
    };
    // Translucent or discard alone moves a plain group to "full", whatever its channels. The
    // material's channels join the group's: tint with an emissive map has no narrow variant, so it
    // is "full" too.
    const Row rows[] = {
        {"plain opaque", 0, 0, 0, 0, 0, "plain"},
        {"plain translucent", 0, 0, 0, 1, 0, "full"},
        {"plain with discard", 0, 0, 0, 0, 1, "full"},
        {"tinted", kShadingChannelTint, 0, 0, 0, 0, "tint"},
        {"tinted with an emissive map", kShadingChannelTint, kShadingChannelEmissiveMap, 0, 0, 0,
         "full"},
        {"plain with an emissive map", 0, kShadingChannelEmissiveMap, 0, 0, 0, "full"},
        {"terrain", kShadingChannelTerrain, 0, 0, 0, 0, "terrain"},
        {"terrain with an emissive map", kShadingChannelTerrain, kShadingChannelEmissiveMap, 0, 0,
         0, "full"},
        {"terrain, material compiled out", kShadingChannelTerrain | kShadingChannelMaterial, 0,
         kShadingChannelMaterial, 0, 0, "terrain"},
        {"treated with material, material compiled in",
         kShadingChannelTint | kShadingChannelTreatment | kShadingChannelMaterial, 0, 0, 0, 0,
         "full"},
        {"treated with material, material compiled out",
         kShadingChannelTint | kShadingChannelTreatment | kShadingChannelMaterial, 0,
         kShadingChannelMaterial, 0, 0, "treated"},
        {"terrain never loses terrain to an absent list without it", kShadingChannelTerrain, 0,
         kShadingChannelsAll & ~kShadingChannelTerrain, 0, 0, "terrain"},
    };
    for (const Row& row : rows) {
        BasicSubmissionGroup group{};
        group.shadingChannels = row.group_channels;
        group.translucent = row.translucent;
        group.discardVariant = row.discard;
        group.instanceCount = 1;
        EXPECT_STREQ(basic_shading_variant_name(basic_instance_shading_variant(
                         group, row.material_channels, row.absent_channels)),
                     row.variant)
            << row.what;
    }
}

}  // namespace basic_shading_variants_test
}  // namespace drav_native

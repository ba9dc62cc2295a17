#include "renderer/basic_shading_variants.h"

#include "drav_core/bits.h"

#include <bit>
#include <cmath>

namespace drav_native {

namespace {

// The fragment stage's reset value of the procedural material: equal to it, the channel is off.
constexpr float kDefaultProceduralMaterial[4] = {0.55F, 1.65F, 0.32F, 1.0F};
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaultProceduralMaterial[0]) == 0x3f0ccccdU &&
              drav_core::bit_cast<std::uint32_t>(kDefaultProceduralMaterial[1]) == 0x3fd33333U &&
              drav_core::bit_cast<std::uint32_t>(kDefaultProceduralMaterial[2]) == 0x3ea3d70aU &&
              drav_core::bit_cast<std::uint32_t>(kDefaultProceduralMaterial[3]) == 0x3f800000U);

// The shaders' thresholds: the terrain amount and the treatment mode.
constexpr float kTerrainThreshold = 0.001F;
constexpr float kTreatmentThreshold = 0.5F;
static_assert(drav_core::bit_cast<std::uint32_t>(kTerrainThreshold) == 0x3a83126fU);
static_assert(drav_core::bit_cast<std::uint32_t>(kTreatmentThreshold) == 0x3f000000U);

// The record's inAuxiliaryPair.z: 1 marks an emissive-group block, 2 a surface-reveal block.
constexpr float kEmissiveGroupMarker = 1.0F;
constexpr float kRevealMarker = 2.0F;

}  // namespace

std::uint32_t basic_instance_shading_channels(const BasicInstanceRecord& record) {
    std::uint32_t channels = 0;
    // Each test is the negation of "the shader's condition is false", so a NaN keeps the channel.
    if (!(record.debugColor[3] <= 0.0F)) channels |= kShadingChannelTint;
    if (!(record.surface[7] <= kTreatmentThreshold)) channels |= kShadingChannelTreatment;
    if (!(record.proceduralTerrain[0] <= kTerrainThreshold)) channels |= kShadingChannelTerrain;
    for (int i = 0; i < 4; ++i) {
        if (!(record.proceduralMaterial[i] == kDefaultProceduralMaterial[i]))
            channels |= kShadingChannelMaterial;
    }
    if (!(record.auxiliaryMarker != kEmissiveGroupMarker))
        channels |= kShadingChannelEmissiveGroups;
    if (!(record.auxiliaryMarker != kRevealMarker)) channels |= kShadingChannelReveal;
    return channels;
}

std::uint32_t basic_material_shading_channels(const ModelMaterial& material) {
    // A texel is finite and at most 1, so a zero factor times a finite strength (or a finite factor
    // times a zero strength) emits nothing; an infinite one would make a NaN and keeps the sample.
    bool factor_zero = true;
    bool factor_finite = true;
    for (float f : material.emissiveFactor) {
        factor_zero = factor_zero && f == 0.0F;
        factor_finite = factor_finite && std::isfinite(f);
    }
    const float strength = material.emissiveStrength;
    const bool dark =
        (factor_zero && std::isfinite(strength)) || (strength == 0.0F && factor_finite);
    return dark ? 0U : kShadingChannelEmissiveMap;
}

std::uint32_t basic_shading_variant_for(std::uint32_t channels) {
    for (std::uint32_t v = 1; v < kBasicShadingVariants; ++v) {
        if ((channels & ~kBasicShadingVariantChannels[v]) == 0) return v;
    }
    return kBasicShadingVariantFull;
}

std::uint32_t basic_instance_shading_variant(const BasicSubmissionGroup& group,
                                             std::uint32_t material_channels,
                                             std::uint32_t absent_channels) {
    if (group.translucent != 0 || group.discardVariant != 0) return kBasicShadingVariantFull;
    return basic_shading_variant_for((group.shadingChannels | material_channels) &
                                     ~absent_channels);
}

const char* basic_shading_variant_name(std::uint32_t variant) {
    switch (variant) {
        case 0:
            return "full";
        case 1:
            return "plain";
        case 2:
            return "tint";
        case 3:
            return "treated";
        case 4:
            return "treated-glow";
        case 5:
            return "terrain";
        default:
            return "unknown";
    }
}

}  // namespace drav_native

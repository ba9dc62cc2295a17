#pragma once
// Shading variants of the basic pipeline on the software shading path. A CPU rasterizer runs the
// body of every branch of the fragment stage on every pixel, even when the branch reads a flat
// input that is the same for the whole draw, so each draw group gets a pipeline compiled with only
// the optional material channels its instances and material can use. The channels a group needs
// are worked out from the very values the shaders test; a group whose channels no smaller variant
// covers takes the full one. Plain data, no graphics-API call.

#include "model/model_data.h"
#include "renderer/basic_draw_data.h"
#include "renderer/gpu_layouts.h"

#include <cstdint>

namespace drav_native {

// The optional channels of the basic shaders, as constant 11 of both stages spells them.
inline constexpr std::uint32_t kShadingChannelTint = 0x1;             // team or primitive tint
inline constexpr std::uint32_t kShadingChannelTreatment = 0x2;        // surface treatment
inline constexpr std::uint32_t kShadingChannelMaterial = 0x4;         // procedural material
inline constexpr std::uint32_t kShadingChannelTerrain = 0x8;          // procedural terrain
inline constexpr std::uint32_t kShadingChannelReveal = 0x10;          // surface-reveal band
inline constexpr std::uint32_t kShadingChannelEmissiveGroups = 0x20;  // emissive-group glow
inline constexpr std::uint32_t kShadingChannelEmissiveMap = 0x40;     // the material's emission
inline constexpr std::uint32_t kShadingChannelsAll = 0x7F;

// The variants, cheapest first; variant 0 is the full shader. The set follows what the arenas
// draw: plain ground and props, tinted ships, treated buildings and hulls, treated hulls with
// glowing emissive groups, and procedural terrain alone. Each is built for the opaque pipeline
// slots only (both windings, depth write, no discard): translucent and discard draws are few and
// small on screen, and every pipeline costs a compilation at start-up.
inline constexpr std::uint32_t kBasicShadingVariantFull = 0;
inline constexpr std::uint32_t kBasicShadingVariants = 6;
inline constexpr std::uint32_t kBasicShadingVariantChannels[kBasicShadingVariants] = {
    kShadingChannelsAll,
    0,
    kShadingChannelTint,
    kShadingChannelTint | kShadingChannelTreatment,
    kShadingChannelTint | kShadingChannelTreatment | kShadingChannelEmissiveGroups,
    kShadingChannelTerrain,
};

// The channels one instance record can use: a channel is left out only when the shader's test for
// it is false for this record.
std::uint32_t basic_instance_shading_channels(const BasicInstanceRecord& record);
// The channels a material can use: the emissive map only when its factor times strength is zero
// for any texel.
std::uint32_t basic_material_shading_channels(const ModelMaterial& material);
// The cheapest variant whose channels include `channels`; the full variant when none does.
std::uint32_t basic_shading_variant_for(std::uint32_t channels);
const char* basic_shading_variant_name(std::uint32_t variant);
// The variant of a draw group whose material can use `material_channels`: the cheapest one
// covering the group's and the material's channels bar `absent_channels` (those no pipeline of the
// pass compiles in), for an opaque draw without discard; the full variant for every other draw.
std::uint32_t basic_instance_shading_variant(const BasicSubmissionGroup& group,
                                             std::uint32_t material_channels,
                                             std::uint32_t absent_channels);

}  // namespace drav_native

/*
 * Decides how a frame is rendered from the device's capabilities, the framebuffer size and the
 * user's settings, and records the decision in a RenderQualityPolicy. selectRenderQuality gathers
 * the inputs, resolveRenderQualityPolicy turns them into a policy, and one log line reports the
 * result. Inside the resolver the tier is settled first, because the scene scale, shading path and
 * optional features all follow from it. The two construction-result functions correct a finished
 * policy once the bloom or image-based lighting resources have been built or have failed. The
 * fallback bits gather the reasons a policy got less than was asked for.
 */
#include "renderer/render_quality.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_native/services/graphics_preferences.h"
#include "gpu/device.h"
#include "launch/settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace drav_native {
namespace {

constexpr std::uint64_t kGiB = 1024ULL * 1024ULL * 1024ULL;
constexpr std::uint64_t kHighScenePixels = 2985984;  // 2304 × 1296
// A software rasterizer's frame grows with the pixels it shades: on a CPU device the low and
// balanced tiers draw the scene into at most this many pixels (640 x 360) and the post-process
// scales it up to the window. The basic fragment stage is about a third of such a frame's
// processor time and the scene's post-process passes most of the rest; 640 x 360 against
// 768 x 432 takes a fifth to a quarter off the processor time of a title frame on lavapipe.
constexpr std::uint64_t kCpuScenePixels = 230400;
constexpr float kMaxAnisotropy = 16.0F;

// Values that depend on the tier alone and are copied unchanged into the policy. Anything that
// also depends on device support or a switch is decided in resolveRenderQualityPolicy instead.
struct TierValues {
    std::uint32_t procedural_octaves;
    std::uint32_t post_quality;
    float exposure;
    float post_values[3];
};

// The resolved tier is the index, so the rows must stay in the order of the tier constants.
constexpr TierValues kTierValues[4] = {
    {1, 0, 1.0F, {1.08F, 0.12F, 0.64F}},
    {2, 0, 1.0F, {1.08F, 0.12F, 0.64F}},
    {4, 1, 1.08F, {1.08F, 0.12F, 0.64F}},
    {4, 2, 1.08F, {0.92F, 0.2F, 0.72F}},
};
// These checks pin the exact bit patterns of the literals in the table, so a value that rounds
// differently stops the build instead of slightly changing the picture. Changing a table value
// means changing its check too.
static_assert(drav_core::bit_cast<std::uint32_t>(1.08F) == 0x3f8a3d71U);
static_assert(drav_core::bit_cast<std::uint32_t>(0.12F) == 0x3df5c28fU);
static_assert(drav_core::bit_cast<std::uint32_t>(0.64F) == 0x3f23d70aU);
static_assert(drav_core::bit_cast<std::uint32_t>(0.92F) == 0x3f6b851fU);
static_assert(drav_core::bit_cast<std::uint32_t>(0.2F) == 0x3e4ccccdU);
static_assert(drav_core::bit_cast<std::uint32_t>(0.72F) == 0x3f3851ecU);

// A packed extent holds the width in its low 32 bits and the height in its high 32 bits. The cast
// drops the height.
std::uint32_t extent_width(std::uint64_t extent) {
    return static_cast<std::uint32_t>(extent);
}
std::uint32_t extent_height(std::uint64_t extent) {
    return static_cast<std::uint32_t>(extent >> 32);
}

// The reported budget is preferred to the heap size, so the tier follows what the process may use.
// A budget of zero counts as unknown and falls back to the heap size.
std::uint64_t device_local_memory(const CapabilityManifest& manifest) {
    if (manifest.memory_budget_available != 0 && manifest.local_budget_bytes != 0)
        return manifest.local_budget_bytes;
    return manifest.local_heap_bytes;
}

// True only when every requested bit is present; a partial match counts as no support.
bool has_all(std::uint32_t features, std::uint32_t bits) {
    return (features & bits) == bits;
}

// Off only for "0", "false", "FALSE" or "off"; anything else, or unset, leaves the feature on.
bool switched_off(setting_id id) {
    return !host_settings().on(id);
}

// Picks the tier for a device when the user expressed no preference. Reasons are OR-ed into
// `fallback`, which must not be null; the caller keeps them only in automatic mode.
std::uint32_t automatic_tier(bool hdr, std::uint64_t memory, std::uint32_t max_dimension,
                             std::uint64_t pixels, std::uint32_t* fallback) {
    if (!hdr) {
        *fallback |= kFallbackHdrFormat;
        return kRenderQualityLow;
    }
    // The first bracket a device meets decides alone; a large framebuffer does not pass it on to
    // the next. With 16 GiB and a 16384 limit, 3840 x 2160 (8,294,400 pixels) gives ultra, 4096 x
    // 2304 (9,437,184) gives high and 5120 x 2880 (14,745,600) gives balanced, the last two with
    // the pixel-count bit.
    if (memory >= 12 * kGiB && max_dimension >= 16384) {
        if (pixels <= 9000000) return kRenderQualityUltra;
        *fallback |= kFallbackPixelCount;
        return pixels <= 10000000 ? kRenderQualityHigh : kRenderQualityBalanced;
    }
    if (memory >= 4 * kGiB && max_dimension >= 8192) {
        if (pixels <= 10000000) return kRenderQualityHigh;
        *fallback |= kFallbackPixelCount;
        return kRenderQualityBalanced;
    }
    // A device too small for both brackets gets balanced with no fallback bit, since nothing was
    // requested and then refused.
    return kRenderQualityBalanced;
}

// Adds up the texels of levels 1 to `levels`, the first at half size, at eight bytes each. For
// 1920 x 1080 and three levels: 518,400 + 129,600 + 32,400 = 680,400 texels, or 5,443,200 bytes.
std::uint64_t bloom_pyramid_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    std::uint64_t bytes = 0;
    std::uint64_t w = width;
    std::uint64_t h = height;
    for (std::uint32_t k = 1; k <= levels; ++k) {
        // The floor of 1 keeps a long, thin image counted at each level after its short side has
        // shrunk away.
        w = std::max<std::uint64_t>(w / 2, 1);
        h = std::max<std::uint64_t>(h / 2, 1);
        bytes += w * h;
    }
    return bytes * 8;
}

// The shadows flag is tested first because shadow_resolution holds 1, not 0, when shadows are off.
const char* shadows_name(const RenderQualityPolicy& policy) {
    if (policy.shadows == 0) return "off";
    return policy.shadow_resolution == 4096 ? "directional-4096" : "directional-2048";
}

// Image-based lighting is tested first: the resolver turns it on only together with
// environment_response, so the second test would hide it.
const char* environment_name(const RenderQualityPolicy& policy) {
    if (policy.image_based_lighting != 0) return "split-sum-v1";
    return policy.environment_response != 0 ? "analytic-hemisphere-v1" : "off";
}

const char* material_name(std::uint32_t tier) {
    if (tier == 0) return "baseline-v1";
    return tier == 1 ? "derived-normal-v1" : "packed-height-parallax-v1";
}

}  // namespace

// Balanced has no case of its own; it shares the default with unknown values.
const char* renderQualityTierName(std::uint32_t tier) {
    switch (tier) {
        case kRenderQualityLow:
            return "low";
        case kRenderQualityHigh:
            return "high";
        case kRenderQualityUltra:
            return "ultra";
        default:
            return "balanced";
    }
}

const char* renderBloomTechniqueName(std::uint32_t technique) {
    switch (technique) {
        case 1:
            return "threshold-9tap";
        case 2:
            return "pyramid";
        default:
            return "off";
    }
}

// Returns the factor for each side of the scene, not for its area. The editor profile ignores the
// tier and uses fixed steps: 1920 x 1080 stays at 1, 2560 x 1440 (3,686,400 pixels) gets 0.75 and
// 3840 x 2160 gets 0.5.
float renderQualitySceneResolutionScale(std::uint32_t tier, std::uint8_t editor_profile,
                                        std::uint64_t framebuffer_extent) {
    // Widening before the multiplication keeps the product from wrapping at 32 bits.
    const std::uint64_t pixels = static_cast<std::uint64_t>(extent_width(framebuffer_extent)) *
                                 extent_height(framebuffer_extent);
    if (editor_profile != 0) {
        if (pixels > 6999999) return 0.5F;
        if (pixels > 2999999) return 0.75F;
        return 1.0F;
    }
    // Only high is capped; ultra draws at full size. The square root turns a ratio of areas into a
    // ratio of sides: 3840 x 2160 gives 2,985,984 / 8,294,400 = 0.36, so a scale of 0.6 and a
    // scene of 2304 x 1296.
    if (tier == kRenderQualityHigh && pixels > kHighScenePixels)
        return std::sqrt(static_cast<float>(kHighScenePixels) / static_cast<float>(pixels));
    return 1.0F;
}

bool render_quality_cpu_device(const CapabilityManifest& manifest) {
    return manifest.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
}

// Adds the CPU pixel cap to the tier's own scale. It reads tier and editor_profile from the
// policy, so both must be set before the call.
float render_quality_policy_scene_scale(const RenderQualityPolicy& policy, bool cpu_device,
                                        std::uint64_t framebuffer_extent) {
    const float scale =
        renderQualitySceneResolutionScale(policy.tier, policy.editor_profile, framebuffer_extent);
    if (!cpu_device || policy.editor_profile != 0 || policy.tier > kRenderQualityBalanced)
        return scale;
    const std::uint64_t pixels = static_cast<std::uint64_t>(extent_width(framebuffer_extent)) *
                                 extent_height(framebuffer_extent);
    // A framebuffer already within the cap is left alone, since the formula below would give a
    // scale above 1. At 1920 x 1080 the ratio is 230,400 / 2,073,600 = 1/9, so the scale is 1/3
    // and the scene 640 x 360.
    if (pixels <= kCpuScenePixels) return scale;
    return std::fmin(scale,
                     std::sqrt(static_cast<float>(kCpuScenePixels) / static_cast<float>(pixels)));
}

// The condition matches the one in render_quality_policy_scene_scale, so the software path and the
// CPU pixel cap cover the same cases. Change them together.
std::uint32_t render_quality_shading_path(const RenderQualityPolicy& policy, bool cpu_device) {
    if (!cpu_device || policy.editor_profile != 0 || policy.tier > kRenderQualityBalanced)
        return kShadingFull;
    return kShadingSoftware;
}

// The low tier has hdr at 0, so on a CPU device only balanced can answer true.
bool render_quality_scaled_tone_map(const RenderQualityPolicy& policy) {
    return policy.shading_path == kShadingSoftware && policy.hdr != 0;
}

const char* render_quality_shading_path_name(std::uint32_t path) {
    return path == kShadingSoftware ? "software-v1" : "full-v1";
}

// A software rasterizer pays for a triangle on its one binning thread and again for every 4x4
// block the triangle touches, whatever its size on screen: at every other height sample the
// terrain alone cost a CPU device's title frame about 3 ms. Every fourth sample keeps a sixteenth
// of the triangles; the arenas' relief is a few metres, and the local lights summed at its vertices
// soften into wider pools.
std::uint32_t baked_terrain_stride_for_shading_path(std::uint32_t shadingPath) {
    return shadingPath == kShadingSoftware ? 4 : 1;
}

// Turns the policy's scale into a packed pixel extent. A null policy, or a scale that is zero,
// negative, above 1 or NaN, means full size.
std::uint64_t renderQualitySceneExtent(const RenderQualityPolicy* policy,
                                       std::uint64_t framebuffer_extent) {
    float scale = 1.0F;
    if (policy != nullptr && policy->scene_scale > 0.0F && policy->scene_scale <= 1.0F)
        scale = policy->scene_scale;
    // Adding 0.5 makes a truncating conversion round to nearest, so 1923.75 becomes 1924. A zero
    // result is raised to 1 so that neither side of the extent is empty.
    const auto side = [scale](std::uint32_t length) {
        const std::uint32_t scaled =
            drav_core::numeric::f32_to_u32_saturating(static_cast<float>(length) * scale + 0.5F);
        return scaled == 0 ? 1U : scaled;
    };
    return pack_extent(side(extent_width(framebuffer_extent)),
                       side(extent_height(framebuffer_extent)));
}

// Builds the policy from its inputs alone, without reading settings or printing. A null `out` is
// ignored, but input.manifest is dereferenced unchecked and must be valid.
void resolveRenderQualityPolicy(RenderQualityPolicy* out,
                                const RenderQualitySelectionInput& input) {
    if (out == nullptr) return;
    // Later code mostly switches things on, so a feature that is skipped relies on this clearing
    // to read as off.
    std::memset(out, 0, sizeof *out);
    const CapabilityManifest& manifest = *input.manifest;
    const std::uint32_t hdr_features = manifest.rgba16f_format.optimalTilingFeatures;
    // The three support flags guard different things: HDR limits the tier itself, blit support
    // only the bloom pyramid, and depth support only the shadows.
    const bool hdr_support = has_all(hdr_features, 0x1081);
    const bool blit_support = has_all(hdr_features, 0xC00);
    const bool depth_support = has_all(manifest.depth_format.optimalTilingFeatures, 0x1);
    const std::uint64_t memory = device_local_memory(manifest);
    const std::uint32_t max_dimension = manifest.properties.limits.maxImageDimension2D;
    const std::uint32_t samplers = manifest.properties.limits.maxPerStageDescriptorSamplers;
    const std::uint32_t width = input.framebuffer_width;
    const std::uint32_t height = input.framebuffer_height;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;

    std::uint32_t fallback = 0;
    // Kept apart from `fallback` so that an explicit request does not report reasons that belong
    // to the automatic choice.
    std::uint32_t automatic_fallback = 0;
    // Both tiers are recorded before any lowering. The automatic one is worked out even for an
    // explicit request, so the log can show the two side by side.
    out->requested_tier = input.requested_tier;
    out->automatic_tier =
        automatic_tier(hdr_support, memory, max_dimension, pixels, &automatic_fallback);
    std::uint32_t tier = input.requested_tier;
    if (input.automatic) {
        tier = out->automatic_tier;
        fallback |= automatic_fallback;
    }
    // Without HDR support even an explicit request ends at low. The bit is added only if this
    // lowers the tier; in automatic mode automatic_tier has already set it.
    if (!hdr_support) {
        if (tier > kRenderQualityLow) fallback |= kFallbackHdrFormat;
        tier = kRenderQualityLow;
    }
    // Lowering goes one step at a time and the result is tested again below, so ultra with 1 GiB
    // becomes high and then balanced. These limits are looser than the automatic ones: with 8 GiB
    // an explicit ultra can stand, while automatic selection stops at high. If memory and
    // dimension both fall short, a step reports memory only.
    if (tier == kRenderQualityUltra) {
        if (memory < 8 * kGiB) {
            fallback |= kFallbackMemory;
            tier = kRenderQualityHigh;
        } else if (max_dimension < 8192) {
            fallback |= kFallbackImageDimension;
            tier = kRenderQualityHigh;
        }
    }
    if (tier == kRenderQualityHigh) {
        if (memory < 2 * kGiB) {
            fallback |= kFallbackMemory;
            tier = kRenderQualityBalanced;
        } else if (max_dimension < 4096) {
            fallback |= kFallbackImageDimension;
            tier = kRenderQualityBalanced;
        }
    }
    // Bounds the tier before it is used as an index into kTierValues.
    tier = std::min<std::uint32_t>(tier, kRenderQualityUltra);
    // The tier and editor profile must be stored before the next two calls, which read them back
    // from `*out`.
    out->tier = tier;
    out->editor_profile = input.editor_profile ? 1 : 0;
    out->scene_scale = render_quality_policy_scene_scale(*out, render_quality_cpu_device(manifest),
                                                         pack_extent(width, height));
    out->shading_path = render_quality_shading_path(*out, render_quality_cpu_device(manifest));
    // A software sampler takes up to that many trilinear taps where a surface is seen at a grazing
    // angle, as the arena's ground is under the title and chase cameras.
    out->max_anisotropy = out->shading_path == kShadingSoftware ? 1.0F : kMaxAnisotropy;
    // A trilinear sample filters two mip levels and blends them; the nearest level alone halves
    // a software sampler's filtering, for a step in sharpness, in place of a blend, where a
    // receding surface passes from one level to the next.
    out->nearest_mip = out->shading_path == kShadingSoftware ? 1 : 0;

    const TierValues& values = kTierValues[tier];
    out->scene_format = kHdrSceneFormat;
    // scene_format is filled in for each tier, so hdr is the field that tells whether the HDR
    // scene is in use.
    out->hdr = tier >= kRenderQualityBalanced ? 1 : 0;
    std::uint32_t features = out->hdr != 0 ? kFeatureHdr : 0;
    out->procedural_octaves = values.procedural_octaves;
    out->celestial_quality = tier;
    out->post_quality = values.post_quality;
    out->exposure = values.exposure;
    std::memcpy(out->post_values, values.post_values, sizeof out->post_values);
    out->shadow_resolution = 1;

    // Everything in this block needs high or ultra; at the lower tiers these fields keep their
    // cleared values. `q` is the shared quality step, 1 for high and 2 for ultra.
    if (tier >= kRenderQualityHigh) {
        const std::uint32_t q = tier == kRenderQualityUltra ? 2 : 1;
        out->plume_enabled = 1;
        out->plume_volume = 1;
        features |= kFeaturePlume;

        if (input.bloom_off) {
            fallback |= kFallbackSwitchedOff;
        } else {
            // Set before a technique is chosen, because applyRenderBloomConstructionResult uses it
            // to decide whether a failed pyramid leaves the simpler bloom or none.
            out->bloom_enabled = 1;
            // Compares the full framebuffer, not the scaled scene, with the device's image limit;
            // the byte estimate below uses the same size.
            const bool fits = std::max(width, height) <= max_dimension;
            if (blit_support && samplers >= 2 && fits) {
                out->bloom_technique = 2;
                features |= kFeatureBloomPyramid;
                // Relies on scene_scale being set above. High at 1920 x 1080 keeps scale 1 and
                // gets three levels; at 3840 x 2160 the scale is 0.6 and it gets two.
                out->bloom_levels =
                    tier == kRenderQualityUltra ? 4 : (out->scene_scale < 1.0F ? 2 : 3);
                out->bloom_bytes = bloom_pyramid_bytes(width, height, out->bloom_levels);
            } else {
                // Bloom stays on with the simpler technique, and each missing requirement is
                // reported, not just the first.
                out->bloom_technique = 1;
                if (!blit_support) fallback |= kFallbackBlit;
                if (samplers < 2) fallback |= kFallbackSamplers;
                if (!fits) fallback |= kFallbackImageDimension;
            }
        }

        // Device support is tested before the switch, so a device that cannot sample depth reports
        // that reason even when shadows are also switched off.
        if (!depth_support) {
            fallback |= kFallbackDepthSampling;
        } else if (input.shadows_off) {
            fallback |= kFallbackSwitchedOff;
        } else {
            out->shadows = 1;
            out->shadow_resolution = tier == kRenderQualityUltra ? 4096 : 2048;
            features |= kFeatureShadows;
        }

        // Image-based lighting is nested here, so switching off the environment response removes
        // it too. With fewer than eight samplers the environment response stays on alone.
        if (input.environment_response_off) {
            fallback |= kFallbackSwitchedOff;
        } else {
            out->environment_response = 1;
            out->environment_quality = q;
            features |= kFeatureEnvironmentResponse;
            if (samplers < 8) {
                fallback |= kFallbackSamplers;
            } else if (input.image_based_lighting_off) {
                fallback |= kFallbackSwitchedOff;
            } else {
                out->image_based_lighting = 1;
                out->image_based_lighting_quality = q;
                features |= kFeatureImageBasedLighting;
            }
        }

        if (input.advanced_materials_off) {
            fallback |= kFallbackSwitchedOff;
        } else {
            out->material_tier = q;
            features |= kFeatureAdvancedMaterials;
        }
    }
    out->features = features;
    out->fallback = fallback;
}

// Reads the settings, resolves the policy, logs it and returns it, also copying it to `out` when
// that is not null. Without a device context the result is an all-zero policy and nothing is
// logged.
RenderQualityPolicy selectRenderQuality(RenderQualityPolicy* out,
                                        const VulkanDeviceContext* device_context,
                                        std::uint64_t framebuffer_extent) {
    RenderQualityPolicy policy{};
    if (device_context == nullptr) {
        if (out != nullptr) *out = policy;
        return policy;
    }
    const char* requested = graphicsPreferencesRequestedQuality();
    const std::string_view r = requested == nullptr ? std::string_view() : requested;
    RenderQualitySelectionInput input{};
    input.manifest = &device_context->manifest;
    input.requested_tier = kRenderQualityBalanced;
    // Automatic mode leaves requested_tier at balanced, so that field alone does not show what the
    // user asked for.
    if (requested == nullptr || r.empty() || r == "auto" || r == "adaptive") {
        input.automatic = true;
    } else if (r == "low") {
        input.requested_tier = kRenderQualityLow;
    } else if (r == "balanced" || r == "medium") {
        input.requested_tier = kRenderQualityBalanced;
    } else if (r == "high") {
        input.requested_tier = kRenderQualityHigh;
    } else if (r == "ultra") {
        input.requested_tier = kRenderQualityUltra;
    } else {
        // An unrecognised name gets balanced as an explicit request; it does not fall back to
        // automatic selection.
        std::fprintf(stderr, "[render-quality] unknown DRAV_RENDER_QUALITY=%s; using %s\n",
                     requested, "balanced");
    }
    const launch_settings& settings = host_settings();
    const bool candidate = settings.text_is(setting_id::candidate, "1");
    input.bloom_off = switched_off(setting_id::bloom);
    input.shadows_off = switched_off(setting_id::shadows);
    // These three switches count only when the candidate setting is "1"; otherwise the features
    // follow tier and device. The bloom and shadow switches above apply regardless.
    input.environment_response_off = candidate && switched_off(setting_id::environment_response);
    input.image_based_lighting_off = candidate && switched_off(setting_id::image_based_lighting);
    input.advanced_materials_off = candidate && switched_off(setting_id::advanced_materials);
    input.editor_profile = settings.text_is(setting_id::runtime_default_mode, "forge");
    input.framebuffer_width = extent_width(framebuffer_extent);
    input.framebuffer_height = extent_height(framebuffer_extent);
    resolveRenderQualityPolicy(&policy, input);

    // Worked out here only for the log; the policy itself carries the scale, not the extent.
    const std::uint64_t scene = renderQualitySceneExtent(&policy, framebuffer_extent);
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(input.framebuffer_width) * input.framebuffer_height;
    const std::uint32_t plume_quality =
        policy.plume_volume != 0 ? (policy.tier == kRenderQualityUltra ? 2U : 1U) : 0U;
    const char* source = graphicsPreferencesRequestSource();
    // The arguments must keep the order and types of the format string, hence the casts for %llu
    // and %.2f. The shift by 20 turns bytes into MiB, and an empty or null request prints as
    // "auto", so a null pointer never reaches %s.
    std::printf(
        "[render-quality] device=\"%s\" requested=%s source=%s automatic=%s framebuffer=%ux%u "
        "pixels=%llu localMemoryMiB=%llu tier=%s hdr=%s bloom=%s bloomLevels=%u bloomBytes=%llu "
        "shadows=%s sceneFormat=%s features=0x%08x fallback=0x%08x exposure=%.2f "
        "proceduralOctaves=%u celestialQuality=%u profile=%s sceneScale=%.3f sceneExtent=%ux%u "
        "plume=%s plumeQuality=%u environment=%s environmentQuality=%u ibl=%s iblQuality=%u "
        "material=%s parallaxSteps=%u materialSamplers=4 materialQuality=%u postQuality=%u "
        "shading=%s\n",
        device_context->manifest.properties.deviceName, r.empty() ? "auto" : requested,
        source == nullptr ? "" : source, renderQualityTierName(policy.automatic_tier),
        input.framebuffer_width, input.framebuffer_height, static_cast<unsigned long long>(pixels),
        static_cast<unsigned long long>(device_local_memory(device_context->manifest) >> 20),
        renderQualityTierName(policy.tier), policy.hdr != 0 ? "fp16" : "swapchain",
        renderBloomTechniqueName(policy.bloom_technique), policy.bloom_levels,
        static_cast<unsigned long long>(policy.bloom_bytes), shadows_name(policy),
        policy.hdr != 0 ? "rgba16f" : "ldr", policy.features, policy.fallback,
        static_cast<double>(policy.exposure), policy.procedural_octaves, policy.celestial_quality,
        policy.editor_profile != 0 ? "interactive-editor" : "game",
        static_cast<double>(policy.scene_scale), extent_width(scene), extent_height(scene),
        policy.plume_volume != 0 ? "analytic-volume-v1" : "analytic-baseline-v1", plume_quality,
        environment_name(policy), policy.environment_quality,
        policy.image_based_lighting != 0 ? "irradiance+prefiltered-specular+brdf-lut" : "off",
        policy.image_based_lighting_quality, material_name(policy.material_tier),
        policy.material_tier >= 2 ? 8U : 0U, policy.material_tier, policy.post_quality,
        render_quality_shading_path_name(policy.shading_path));
    // Pushes the line out at once, even when standard output is buffered.
    std::fflush(stdout);
    if (out != nullptr) *out = policy;
    return policy;
}

// Replaces the planned bloom with what was really built. The levels and bytes come from the
// builder and overwrite the resolver's estimate; `attempted` other than 1 leaves the policy
// untouched.
void applyRenderBloomConstructionResult(RenderQualityPolicy* policy, std::uint32_t attempted,
                                        std::uint32_t succeeded, std::uint32_t levels,
                                        std::uint64_t bytes) {
    if (policy == nullptr || attempted != 1) return;
    if (succeeded != 0) {
        policy->bloom_technique = 2;
        policy->bloom_levels = levels;
        policy->bloom_bytes = bytes;
        policy->features |= kFeatureBloomPyramid;
        policy->bloom_construction_failed = 0;
        // Bloom and image-based lighting share one construction bit, so a success may clear it
        // only if the other has not failed.
        if (policy->image_based_lighting_construction_failed == 0)
            policy->fallback &= ~kFallbackConstruction;
        return;
    }
    policy->fallback |= kFallbackConstruction;
    policy->bloom_levels = 0;
    policy->bloom_bytes = 0;
    policy->features &= ~kFeatureBloomPyramid;
    policy->bloom_construction_failed = 1;
    // A failed pyramid falls back to the threshold technique when bloom was enabled. The bloom
    // pyramid feature bit is already cleared by then, so the features and the technique agree.
    policy->bloom_technique = policy->bloom_enabled != 0 ? 1 : 0;
}

// Works like the bloom version, but has no simpler technique to fall back to. On failure
// environment_response is left alone, so a policy that had it on keeps the analytic environment.
void applyRenderIblConstructionResult(RenderQualityPolicy* policy, std::uint32_t attempted,
                                      std::uint32_t succeeded) {
    if (policy == nullptr || attempted != 1) return;
    if (succeeded != 0) {
        policy->image_based_lighting = 1;
        policy->features |= kFeatureImageBasedLighting;
        policy->image_based_lighting_construction_failed = 0;
        // The same shared-bit rule in the other direction: an earlier bloom failure must stay
        // reported.
        if (policy->bloom_construction_failed == 0) policy->fallback &= ~kFallbackConstruction;
        return;
    }
    policy->fallback |= kFallbackConstruction;
    policy->image_based_lighting = 0;
    policy->image_based_lighting_quality = 0;
    policy->features &= ~kFeatureImageBasedLighting;
    policy->image_based_lighting_construction_failed = 1;
}

}  // namespace drav_native

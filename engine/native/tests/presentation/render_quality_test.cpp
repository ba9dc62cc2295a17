// The render quality decision on synthetic capability manifests, the environment reading of the
// selection, the construction reports and the scene scale and extent rules.
#include "renderer/render_quality.h"

#include "gpu/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace drav_native {
namespace render_quality_test {

namespace {

constexpr std::uint64_t kGiB = 1ULL << 30;

// Builds a manifest that supports everything unless a test takes something away. The rest stays
// zero, including the memory budget fields, so the heap size alone decides what memory allows. The
// defaults of 16384 and 16 are high enough that neither limit lowers a tier.
CapabilityManifest full_manifest(std::uint64_t memory, std::uint32_t dimension = 16384,
                                 std::uint32_t samplers = 16) {
    CapabilityManifest m{};
    std::strcpy(m.properties.deviceName, "synthetic gpu");
    m.properties.limits.maxImageDimension2D = dimension;
    m.properties.limits.maxPerStageDescriptorSamplers = samplers;
    // 0xC00 holds the blit bits, kept apart from 0x1081 because the tests remove either group on
    // its own.
    m.rgba16f_format.optimalTilingFeatures = 0x1081 | 0xC00;
    m.depth_format.optimalTilingFeatures = 0x1;
    m.local_heap_bytes = memory;
    return m;
}

// Tiers are numbered 0 low, 1 balanced, 2 high and 3 ultra. The input keeps only a pointer to the
// manifest, so the manifest must outlive the call to resolve, and an edit made before that call is
// still seen.
RenderQualitySelectionInput input(const CapabilityManifest& m, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t requested = 1,
                                  bool automatic = false) {
    RenderQualitySelectionInput in{};
    in.manifest = &m;
    in.requested_tier = requested;
    in.automatic = automatic;
    in.framebuffer_width = width;
    in.framebuffer_height = height;
    return in;
}

// Starts from a zeroed policy, so no result can carry over from an earlier resolve.
RenderQualityPolicy resolve(const RenderQualitySelectionInput& in) {
    RenderQualityPolicy p{};
    resolveRenderQualityPolicy(&p, in);
    return p;
}

TEST(RenderQuality, AutomaticHighAtFullHd) {
    const CapabilityManifest m = full_manifest(8 * kGiB);
    // The request for balanced is recorded in requested_tier but does not decide: with automatic
    // set, 8 GiB at 1920 x 1080 gives high.
    const RenderQualityPolicy p = resolve(input(m, 1920, 1080, 1, true));
    EXPECT_EQ(p.automatic_tier, 2U);
    EXPECT_EQ(p.tier, 2U);
    EXPECT_EQ(p.requested_tier, 1U);
    EXPECT_EQ(p.scene_scale, 1.0F);
    EXPECT_EQ(p.bloom_technique, 2U);
    EXPECT_EQ(p.bloom_levels, 3U);
    // Three levels at 8 bytes per pixel, each half the size of the one before, starting at half
    // the framebuffer: 960 x 540 takes 4147200, 480 x 270 takes 1036800 and 240 x 135 takes
    // 259200, together 5443200.
    EXPECT_EQ(p.bloom_bytes, 5443200U);
    EXPECT_EQ(p.shadow_resolution, 2048U);
    EXPECT_EQ(p.features, 0xffU);
    EXPECT_EQ(p.fallback, 0U);
    // 97 is VK_FORMAT_R16G16B16A16_SFLOAT, the format whose features the manifest describes.
    EXPECT_EQ(p.scene_format, 97U);
    EXPECT_EQ(p.procedural_octaves, 4U);
    EXPECT_EQ(p.post_quality, 1U);
    EXPECT_EQ(p.exposure, 1.08F);
    EXPECT_EQ(p.post_values[2], 0.64F);
    EXPECT_EQ(p.material_tier, 1U);
}

// Each row changes one or two conditions and pins the whole outcome: the tier, what that tier
// costs, and the reason bits that explain why it differs from the request.
TEST(RenderQuality, DecisionTable) {
    struct Case {
        const char* name;
        CapabilityManifest manifest;
        std::uint32_t width, height, requested;
        bool automatic;
        std::uint32_t hdr_features;  // 0: full support
        bool editor, bloom_off, environment_off;
        std::uint32_t tier;
        float scale;
        std::uint32_t levels;
        std::uint64_t bloom_bytes;
        std::uint32_t shadow_resolution;
        // Full support at high or ultra gives 0xff and balanced gives 0x1. Bloom switched off
        // clears 0x4 (0xfb), the environment response switched off clears 0x60 (0x9f), and four
        // samplers clear 0x40 (0xbf).
        std::uint32_t features;
        // The rows tie the bits to their causes: 0x1 for a missing HDR format, 0x8 for the image
        // size limit, 0x10 for too little memory, 0x20 for the automatic choice at 5K, 0x40 for an
        // effect switched off and 0x100 for too few samplers. Bits add up, so 0x18 means both
        // memory and image size.
        std::uint32_t fallback;
    };
    // Only the blit bits remain, so the format can no longer serve as an HDR target. High then
    // falls to low and reports 0x1, while a request for low loses nothing and reports 0.
    const std::uint32_t no_hdr = 0xC00;
    // Bloom is sized from the framebuffer, not from the scaled scene: high at 4K draws at 0.6, yet
    // its two levels are 1920 x 1080 and 960 x 540, so 16588800 + 4147200 = 20736000 bytes. Sizes
    // round down: the fourth ultra level at 1080p is 120 x 67, not 67.5, which adds 64320 to
    // 5443200 and gives 5507520.
    const Case cases[] = {
        {"auto 4k 16GiB", full_manifest(16 * kGiB), 3840, 2160, 1, true, 0, false, false, false, 3,
         1.0F, 4, 22032000, 4096, 0xff, 0},
        {"high 4k", full_manifest(16 * kGiB), 3840, 2160, 2, false, 0, false, false, false, 2, 0.6F,
         2, 20736000, 2048, 0xff, 0},
        {"auto 5k", full_manifest(16 * kGiB), 5120, 2880, 1, true, 0, false, false, false, 1, 1.0F,
         0, 0, 1, 0x1, 0x20},
        {"editor ultra 4k", full_manifest(16 * kGiB), 3840, 2160, 3, false, 0, true, false, false,
         3, 0.5F, 4, 22032000, 4096, 0xff, 0},
        {"high without hdr", full_manifest(16 * kGiB), 1920, 1080, 2, false, no_hdr, false, false,
         false, 0, 1.0F, 0, 0, 1, 0, 0x1},
        {"low without hdr", full_manifest(16 * kGiB), 1920, 1080, 0, false, no_hdr, false, false,
         false, 0, 1.0F, 0, 0, 1, 0, 0},
        {"ultra 6GiB", full_manifest(6 * kGiB), 1920, 1080, 3, false, 0, false, false, false, 2,
         1.0F, 3, 5443200, 2048, 0xff, 0x10},
        {"ultra 6GiB D2048", full_manifest(6 * kGiB, 2048), 1920, 1080, 3, false, 0, false, false,
         false, 1, 1.0F, 0, 0, 1, 0x1, 0x18},
        {"ultra 1GiB", full_manifest(1 * kGiB), 1920, 1080, 3, false, 0, false, false, false, 1,
         1.0F, 0, 0, 1, 0x1, 0x10},
        {"ultra S4", full_manifest(16 * kGiB, 16384, 4), 1920, 1080, 3, false, 0, false, false,
         false, 3, 1.0F, 4, 5507520, 4096, 0xbf, 0x100},
        {"bloom off balanced", full_manifest(16 * kGiB), 1920, 1080, 1, false, 0, false, true,
         false, 1, 1.0F, 0, 0, 1, 0x1, 0},
        {"bloom off high", full_manifest(16 * kGiB), 1920, 1080, 2, false, 0, false, true, false, 2,
         1.0F, 0, 0, 2048, 0xfb, 0x40},
        {"environment off high", full_manifest(16 * kGiB), 1920, 1080, 2, false, 0, false, false,
         true, 2, 1.0F, 3, 5443200, 2048, 0x9f, 0x40},
    };
    // Taken by value because the loop body edits the manifest. The input points into this copy,
    // which lives until the end of the iteration.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hdr_features != 0) c.manifest.rgba16f_format.optimalTilingFeatures = c.hdr_features;
        RenderQualitySelectionInput in =
            input(c.manifest, c.width, c.height, c.requested, c.automatic);
        in.editor_profile = c.editor;
        in.bloom_off = c.bloom_off;
        in.environment_response_off = c.environment_off;
        const RenderQualityPolicy p = resolve(in);
        EXPECT_EQ(p.tier, c.tier);
        EXPECT_FLOAT_EQ(p.scene_scale, c.scale);
        EXPECT_EQ(p.bloom_levels, c.levels);
        EXPECT_EQ(p.bloom_bytes, c.bloom_bytes);
        EXPECT_EQ(p.shadow_resolution, c.shadow_resolution);
        EXPECT_EQ(p.features, c.features);
        EXPECT_EQ(p.fallback, c.fallback);
        EXPECT_EQ(p.editor_profile, c.editor ? 1 : 0);
    }
}

// Without blit support the pyramid is not available, and the high tier uses the threshold
// technique instead of dropping bloom altogether.
TEST(RenderQuality, ThresholdBloomNamesEveryReason) {
    CapabilityManifest m = full_manifest(16 * kGiB, 1024, 1);
    m.rgba16f_format.optimalTilingFeatures = 0x1081;  // no blit
    // Ultra needs D ≥ 8192 and high D ≥ 4096: a 1024 limit ends at balanced, without bloom.
    RenderQualityPolicy p = resolve(input(m, 1920, 1080, 3));
    EXPECT_EQ(p.tier, 1U);
    EXPECT_EQ(p.bloom_technique, 0U);
    // 4096 just meets the minimum for high, so the tier holds. The 5000 pixel wide framebuffer
    // still exceeds the limit, which accounts for 0x8, next to 0x4 for the missing blit and 0x100
    // for the single sampler.
    m.properties.limits.maxImageDimension2D = 4096;
    p = resolve(input(m, 5000, 1000, 2));
    EXPECT_EQ(p.tier, 2U);
    EXPECT_EQ(p.bloom_technique, 1U);
    EXPECT_EQ(p.fallback, 0x4U | 0x8U | 0x100U);
    EXPECT_STREQ(renderBloomTechniqueName(p.bloom_technique), "threshold-9tap");
    EXPECT_STREQ(renderBloomTechniqueName(2), "pyramid");
    // Values outside the known range still get a name: technique 9 reads as off and tier 7 as
    // balanced.
    EXPECT_STREQ(renderBloomTechniqueName(9), "off");
    EXPECT_STREQ(renderQualityTierName(7), "balanced");
    EXPECT_STREQ(renderQualityTierName(3), "ultra");
}

// The heap stays at 16 GiB throughout, so the drop to balanced can only come from the budget. With
// the budget at zero the same manifest reaches ultra again.
TEST(RenderQuality, BudgetOverHeapWhenQueried) {
    CapabilityManifest m = full_manifest(16 * kGiB);
    m.memory_budget_available = 1;
    m.local_budget_bytes = 3 * kGiB;  // below the 4 GiB of the automatic high tier
    EXPECT_EQ(resolve(input(m, 1920, 1080, 1, true)).tier, 1U);
    m.local_budget_bytes = 0;  // queried but empty: the heap counts
    EXPECT_EQ(resolve(input(m, 1920, 1080, 1, true)).tier, 3U);
}

// The policy is resolved before the GPU resources exist; these reports then correct it with what
// was really built. Bloom and image based lighting share the failure bit 0x80, so the order of the
// calls below matters: each expectation rests on the state the earlier reports left behind.
TEST(RenderQuality, ConstructionReports) {
    const CapabilityManifest m = full_manifest(8 * kGiB);
    RenderQualityPolicy p = resolve(input(m, 1920, 1080, 2));
    // An attempt that failed: the pyramid is replaced by the threshold technique, and feature 0x4
    // is withdrawn.
    applyRenderBloomConstructionResult(&p, 1, 0, 0, 0);
    EXPECT_EQ(p.fallback & 0x80U, 0x80U);
    EXPECT_EQ(p.bloom_technique, 1U);
    EXPECT_EQ(p.features & 0x4U, 0U);
    // Success for the lighting must not clear 0x80 while the bloom failure still stands.
    applyRenderIblConstructionResult(&p, 1, 1);
    EXPECT_EQ(p.fallback & 0x80U, 0x80U);
    // A later success undoes the failure: 0x80 goes, feature 0x4 returns, and the reported 777
    // bytes replace the estimate.
    applyRenderBloomConstructionResult(&p, 1, 1, 3, 777);
    EXPECT_EQ(p.fallback & 0x80U, 0U);
    EXPECT_EQ(p.bloom_bytes, 777U);
    EXPECT_EQ(p.features & 0x4U, 0x4U);
    // Reports whose second argument is not 1 change nothing. Had this one been applied, its zeros
    // would have overwritten the three levels; the lighting report with 2 and the one on a null
    // policy are ignored in the same way.
    applyRenderBloomConstructionResult(&p, 0, 0, 0, 0);
    applyRenderIblConstructionResult(&p, 2, 0);
    applyRenderIblConstructionResult(nullptr, 1, 0);
    EXPECT_EQ(p.bloom_levels, 3U);
    EXPECT_EQ(p.bloom_construction_failed, 0);
    EXPECT_EQ(p.image_based_lighting, 1);
    EXPECT_EQ(p.fallback, 0U);
    // Now the lighting fails: its flag, its quality and feature 0x40 are cleared, and the shared
    // bit comes back although bloom is intact.
    applyRenderIblConstructionResult(&p, 1, 0);
    EXPECT_EQ(p.image_based_lighting, 0);
    EXPECT_EQ(p.image_based_lighting_quality, 0U);
    EXPECT_EQ(p.features & 0x40U, 0U);
    EXPECT_EQ(p.fallback & 0x80U, 0x80U);
}

TEST(RenderQuality, SceneScaleAndExtent) {
    // High reduces 3840 x 2160 to 2304 x 1296, since 3840 · 0.6 = 2304, and leaves a framebuffer
    // of that reduced size at full scale. Ultra is not reduced outside the editor.
    EXPECT_FLOAT_EQ(renderQualitySceneResolutionScale(2, 0, pack_extent(3840, 2160)), 0.6F);
    EXPECT_EQ(renderQualitySceneResolutionScale(3, 0, pack_extent(3840, 2160)), 1.0F);
    EXPECT_EQ(renderQualitySceneResolutionScale(2, 0, pack_extent(2304, 1296)), 1.0F);
    // With the second argument set, the editor rule goes by pixel count. A height of 1 makes the
    // width the count, so the borders can be hit exactly: from 7000000 pixels the scale is 0.5,
    // from 3000000 it is 0.75, and one pixel less falls into the milder class.
    EXPECT_EQ(renderQualitySceneResolutionScale(0, 1, pack_extent(7000000, 1)), 0.5F);
    EXPECT_EQ(renderQualitySceneResolutionScale(0, 1, pack_extent(6999999, 1)), 0.75F);
    EXPECT_EQ(renderQualitySceneResolutionScale(0, 1, pack_extent(3000000, 1)), 0.75F);
    EXPECT_EQ(renderQualitySceneResolutionScale(0, 1, pack_extent(2999999, 1)), 1.0F);

    RenderQualityPolicy p{};
    p.scene_scale = 0.5F;
    // Half of one pixel must not become zero, because an image needs at least one pixel per side.
    EXPECT_EQ(renderQualitySceneExtent(&p, pack_extent(1, 1)), pack_extent(1, 1));
    EXPECT_EQ(renderQualitySceneExtent(&p, pack_extent(3840, 2160)), pack_extent(1920, 1080));
    p.scene_scale = 0.6F;
    EXPECT_EQ(renderQualitySceneExtent(&p, pack_extent(3840, 2160)), pack_extent(2304, 1296));
    // Scales of zero or above one are not applied, so the scene keeps the size of the framebuffer.
    for (const float ignored : {0.0F, 1.5F}) {
        p.scene_scale = ignored;
        EXPECT_EQ(renderQualitySceneExtent(&p, pack_extent(800, 600)), pack_extent(800, 600));
    }
    // A null policy means no scaling, but the minimum of one pixel still holds: width 0 becomes 1.
    EXPECT_EQ(renderQualitySceneExtent(nullptr, pack_extent(0, 5)), pack_extent(1, 5));
}

// A CPU device draws the low and balanced scene into a fixed pixel budget (640 x 360) on the
// software shading path without anisotropic filtering, and leaves the higher tiers, the editor and
// every other device type alone; a resize keeps the same rule.
TEST(RenderQuality, CpuDeviceScalesTheLowAndBalancedScene) {
    struct Case {
        const char* name;
        VkPhysicalDeviceType type;
        std::uint32_t width, height, requested;
        bool automatic, editor;
        std::uint32_t tier;
        std::uint64_t scene_extent;
        std::uint32_t shading_path;
        bool scaled_tone_map;  // HDR tone mapped at the scene's extent, then copied up
    };
    // The budget is 640 · 360 = 230400 pixels and the aspect ratio is kept. 640 x 480 has 307200
    // pixels, so each side shrinks by √0.75 ≈ 0.866: 554.3 and 415.7 round to 554 and 416. 480 x
    // 360 has 172800 and is not enlarged. The automatic row resolves to ultra from its 16 GiB and
    // therefore stays unscaled. Balanced rows expect the scaled tone map even when the scale is 1;
    // the low row does not.
    const Case cases[] = {
        {"cpu balanced 720p", VK_PHYSICAL_DEVICE_TYPE_CPU, 1280, 720, 1, false, false, 1,
         pack_extent(640, 360), kShadingSoftware, true},
        {"cpu balanced 1080p", VK_PHYSICAL_DEVICE_TYPE_CPU, 1920, 1080, 1, false, false, 1,
         pack_extent(640, 360), kShadingSoftware, true},
        {"cpu low 720p", VK_PHYSICAL_DEVICE_TYPE_CPU, 1280, 720, 0, false, false, 0,
         pack_extent(640, 360), kShadingSoftware, false},
        {"cpu balanced 4:3 over budget", VK_PHYSICAL_DEVICE_TYPE_CPU, 640, 480, 1, false, false, 1,
         pack_extent(554, 416), kShadingSoftware, true},
        {"cpu balanced at budget", VK_PHYSICAL_DEVICE_TYPE_CPU, 640, 360, 1, false, false, 1,
         pack_extent(640, 360), kShadingSoftware, true},
        {"cpu balanced within budget", VK_PHYSICAL_DEVICE_TYPE_CPU, 480, 360, 1, false, false, 1,
         pack_extent(480, 360), kShadingSoftware, true},
        {"cpu automatic 720p", VK_PHYSICAL_DEVICE_TYPE_CPU, 1280, 720, 1, true, false, 3,
         pack_extent(1280, 720), kShadingFull, false},
        {"cpu high 720p", VK_PHYSICAL_DEVICE_TYPE_CPU, 1280, 720, 2, false, false, 2,
         pack_extent(1280, 720), kShadingFull, false},
        {"cpu editor balanced", VK_PHYSICAL_DEVICE_TYPE_CPU, 1280, 720, 1, false, true, 1,
         pack_extent(1280, 720), kShadingFull, false},
        {"discrete balanced 720p", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 1280, 720, 1, false, false,
         1, pack_extent(1280, 720), kShadingFull, false},
        {"integrated low 720p", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 1280, 720, 0, false, false,
         0, pack_extent(1280, 720), kShadingFull, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapabilityManifest m = full_manifest(16 * kGiB);
        // The other tests leave the type at zero, VK_PHYSICAL_DEVICE_TYPE_OTHER, so the CPU rule
        // does not touch their results.
        m.properties.deviceType = c.type;
        RenderQualitySelectionInput in = input(m, c.width, c.height, c.requested, c.automatic);
        in.editor_profile = c.editor;
        const RenderQualityPolicy p = resolve(in);
        EXPECT_EQ(p.tier, c.tier);
        const bool cpu = c.type == VK_PHYSICAL_DEVICE_TYPE_CPU;
        EXPECT_EQ(render_quality_cpu_device(m), cpu);
        const std::uint64_t extent = pack_extent(c.width, c.height);
        EXPECT_EQ(renderQualitySceneExtent(&p, extent), c.scene_extent);
        // The resize path asks the resolved policy again and gets the same scale.
        EXPECT_EQ(render_quality_policy_scene_scale(p, cpu, extent), p.scene_scale);
        EXPECT_EQ(p.shading_path, c.shading_path);
        EXPECT_EQ(render_quality_shading_path(p, cpu), c.shading_path);
        // The software path is more than a smaller image: it also turns anisotropic filtering off
        // and selects the nearest mip level.
        EXPECT_EQ(p.max_anisotropy, c.shading_path == kShadingSoftware ? 1.0F : 16.0F);
        EXPECT_EQ(p.nearest_mip, c.shading_path == kShadingSoftware ? 1 : 0);
        EXPECT_EQ(render_quality_scaled_tone_map(p), c.scaled_tone_map);
    }
}

// Sets variables for one scope and restores what was there.
class ScopedEnvironment {
  public:
    // A null value removes the variable. The old value is copied into a string because the pointer
    // from getenv may stop being valid once the variable changes. Names are kept as pointers, so
    // they must outlive the object, as literals do, and each name may appear only once in a list.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
            if (value == nullptr)
                unsetenv(name);
            else
                setenv(name, value, 1);
        }
    }
    ~ScopedEnvironment() {
        for (const Saved& s : saved_) {
            if (s.present)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

  private:
    struct Saved {
        const char* name;
        // Tells a variable that was unset from one that was set to an empty string, as both leave
        // value empty.
        bool present;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// Only the manifest is filled, so the selection can be tested without creating a Vulkan device.
VulkanDeviceContext device_with(const CapabilityManifest& m) {
    VulkanDeviceContext context{};
    context.manifest = m;
    return context;
}

TEST(RenderQuality, SelectionReadsTheEnvironment) {
    const VulkanDeviceContext device = device_with(full_manifest(8 * kGiB));
    const std::uint64_t fb = pack_extent(1920, 1080);
    {
        // Quality names are matched with their case: "Low" is unknown, so it warns and uses
        // balanced. The printed line still repeats the text as it was given.
        ScopedEnvironment env{{"DRAV_RENDER_QUALITY", "Low"}};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        RenderQualityPolicy p{};
        selectRenderQuality(&p, &device, fb);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[render-quality] unknown DRAV_RENDER_QUALITY=Low; using balanced\n");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.tier, 1U);
        EXPECT_NE(out.find("requested=Low source=environment automatic=high "), std::string::npos)
            << out;
    }
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        std::uint32_t tier;
        std::uint32_t fallback;
        bool editor;
    };
    // The switches differ in what they accept. "medium" means balanced and "adaptive" takes the
    // automatic choice, high at 8 GiB. Bloom ignores "False" but obeys "off", while shadows obey
    // "FALSE". The environment response can be switched off only when TESSERAN_CANDIDATE is "1";
    // "true" is not enough. The editor profile needs "forge" in lower case.
    const Case cases[] = {
        {{{"DRAV_RENDER_QUALITY", "medium"}}, 1, 0, false},
        {{{"DRAV_RENDER_QUALITY", "adaptive"}}, 2, 0, false},
        {{{"DRAV_RENDER_QUALITY", "high"}, {"DRAV_BLOOM", "False"}}, 2, 0, false},
        {{{"DRAV_RENDER_QUALITY", "high"}, {"DRAV_BLOOM", "off"}}, 2, 0x40, false},
        {{{"DRAV_RENDER_QUALITY", "high"}, {"DRAV_SHADOWS", "FALSE"}}, 2, 0x40, false},
        {{{"DRAV_RENDER_QUALITY", "high"},
          {"TESSERAN_CANDIDATE", "true"},
          {"DRAV_ENVIRONMENT_RESPONSE", "off"}},
         2,
         0,
         false},
        {{{"DRAV_RENDER_QUALITY", "high"},
          {"TESSERAN_CANDIDATE", "1"},
          {"DRAV_ENVIRONMENT_RESPONSE", "off"}},
         2,
         0x40,
         false},
        {{{"DRAV_RENDER_QUALITY", "high"}, {"DRAV_RUNTIME_DEFAULT_MODE", "forge"}}, 2, 0, true},
        {{{"DRAV_RENDER_QUALITY", "high"}, {"DRAV_RUNTIME_DEFAULT_MODE", "Forge"}}, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.env[0].second << " / " << c.env.back().first);
        // Removes values inherited from the shell that would alter a row; DRAV_RENDER_QUALITY is
        // missing here because each row sets it. It is declared before scoped, so the row's
        // variables are undone first and the inherited ones come back last.
        ScopedEnvironment env{{"DRAV_BLOOM", nullptr},
                              {"DRAV_SHADOWS", nullptr},
                              {"TESSERAN_CANDIDATE", nullptr},
                              {"DRAV_ENVIRONMENT_RESPONSE", nullptr},
                              {"DRAV_RUNTIME_DEFAULT_MODE", nullptr}};
        std::vector<std::unique_ptr<ScopedEnvironment>> scoped;
        for (const auto& [name, value] : c.env)
            scoped.push_back(std::make_unique<ScopedEnvironment>(
                std::initializer_list<std::pair<const char*, const char*>>{{name, value}}));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        RenderQualityPolicy p{};
        selectRenderQuality(&p, &device, fb);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The text is not needed, but the capture must be ended: googletest permits only one
        // stdout capture at a time, and the next row starts another.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.tier, c.tier);
        EXPECT_EQ(p.fallback, c.fallback);
        EXPECT_EQ(p.editor_profile, c.editor ? 1 : 0);
    }
}

TEST(RenderQuality, SelectionLineAndTheNullDevice) {
    ScopedEnvironment env{{"DRAV_RENDER_QUALITY", "ultra"},
                          {"DRAV_BLOOM", nullptr},
                          {"DRAV_SHADOWS", nullptr},
                          {"TESSERAN_CANDIDATE", nullptr},
                          {"DRAV_RUNTIME_DEFAULT_MODE", nullptr}};
    const VulkanDeviceContext device = device_with(full_manifest(16 * kGiB));
    testing::internal::CaptureStdout();
    // The output pointer may be null; the policy is then taken from the return value.
    const RenderQualityPolicy p = selectRenderQuality(nullptr, &device, pack_extent(3840, 2160));
    // The line is compared as a whole, so a field that is added, renamed or moved breaks this
    // test. Its numbers follow from the input: 3840 · 2160 = 8294400 pixels, and 16 GiB is 16384
    // MiB.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[render-quality] device=\"synthetic gpu\" requested=ultra source=environment "
              "automatic=ultra framebuffer=3840x2160 pixels=8294400 localMemoryMiB=16384 "
              "tier=ultra hdr=fp16 bloom=pyramid bloomLevels=4 bloomBytes=22032000 "
              "shadows=directional-4096 sceneFormat=rgba16f features=0x000000ff "
              "fallback=0x00000000 exposure=1.08 proceduralOctaves=4 celestialQuality=3 "
              "profile=game sceneScale=1.000 sceneExtent=3840x2160 plume=analytic-volume-v1 "
              "plumeQuality=2 environment=split-sum-v1 environmentQuality=2 "
              "ibl=irradiance+prefiltered-specular+brdf-lut iblQuality=2 "
              "material=packed-height-parallax-v1 parallaxSteps=8 materialSamplers=4 "
              "materialQuality=2 postQuality=2 shading=full-v1\n");
    EXPECT_EQ(p.tier, 3U);

    testing::internal::CaptureStdout();
    // Filled with plausible values first, so the zeros below show that a null device resets the
    // policy and does not merely leave it alone. Nothing is printed in that case.
    RenderQualityPolicy zero{};
    zero.tier = 3;
    zero.scene_format = 97;
    zero.scene_scale = 1.0F;
    zero.features = 0xff;
    selectRenderQuality(&zero, nullptr, pack_extent(3840, 2160));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(zero.tier, 0U);
    EXPECT_EQ(zero.scene_format, 0U);
    EXPECT_EQ(zero.scene_scale, 0.0F);
    EXPECT_EQ(zero.features, 0U);
    // A zero scale counts as 1 for the extent.
    EXPECT_EQ(renderQualitySceneExtent(&zero, pack_extent(640, 480)), pack_extent(640, 480));
}

}  // namespace
}  // namespace render_quality_test
}  // namespace drav_native

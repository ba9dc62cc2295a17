/*
 * Builds the particle pipeline and the Vulkan objects around it, and writes the descriptor sets
 * that feed it. Config creation runs in dependency order: descriptor pool, two set layouts, shader
 * modules, pipeline layout, then the pipeline, with one shared path that undoes a partial build.
 * Set 0 carries a uniform buffer for the vertex stage and set 1 an image sampler for the fragment
 * stage. Fragment shaders recognised by file name as plumes also receive the quality level as a
 * specialization constant. The caller owns the returned config and ends it with
 * destroyPipelineConfig.
 */
#include "renderer/pipelines/pfx/pfx_pipeline.h"

#include "renderer/pipelines/graphics_pipeline_state.h"

#include <cstdio>
#include <new>
#include <string_view>

namespace drav_native {

namespace {

// Binding 0 the particle geometry's vertex (64 bytes), binding 1 the 96-byte particle record.
constexpr std::uint32_t kVertexStride = 64;
// The last attribute read ends at byte 88 (84 + 4), but the stride must cover the whole record or
// the second instance would start 8 bytes early.
constexpr std::uint32_t kParticleStride = 96;

bool fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return false;
}

// Matches the end of the path, leading slash included: "shaders/ship_thruster.frag.spv" is
// "gameplay", while a bare "ship_thruster.frag.spv" or a longer name such as
// "old_ship_thruster.frag.spv" gives null. Null means an ordinary particle shader, without
// specialization or the log line.
const char* plume_role(const char* fragment_path) {
    const std::string_view path(fragment_path);
    if (path.ends_with("/asset_preview_plume.frag.spv")) return "preview";
    if (path.ends_with("/ship_thruster.frag.spv")) return "gameplay";
    return nullptr;
}

}  // namespace

// Quality 0 gives 1, 1 gives 4, and 2 or more gives 6. In the config creation here the number only
// goes into the log line; the shader receives the quality itself.
std::uint32_t pfx_plume_density_samples(std::uint32_t quality) {
    return quality > 1 ? 6 : quality == 1 ? 4 : 1;
}

VkDescriptorPool createPfxPipelineDescriptorPool(VkDevice device) {
    // These are totals for the whole pool, not per set; allocation can run out of either kind of
    // descriptor or of maxSets, whichever comes first.
    const VkDescriptorPoolSize sizes[2] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kPfxPoolUniformBuffers},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kPfxPoolImageSamplers}};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Vulkan allows sets to be freed one by one only with this flag; without it the pool could
    // only be reset or destroyed as a whole.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = kPfxPoolSets;
    info.poolSizeCount = 2;
    info.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (vkCreateDescriptorPool(device, &info, nullptr, &pool) != VK_SUCCESS) {
        fail("Failed to create descriptor pool");
        return VK_NULL_HANDLE;
    }
    return pool;
}

VkDescriptorSetLayout createPfxPipelineVertexShaderDescriptorSetLayout(VkDevice device) {
    const VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    const VkShaderStageFlags stage = VK_SHADER_STAGE_VERTEX_BIT;
    const VkDescriptorSetLayout layout =
        create_single_descriptor_bindings_layout(device, &type, &stage, 1);
    if (layout == VK_NULL_HANDLE) fail("Failed to create vertex descriptor set layout");
    return layout;
}

VkDescriptorSetLayout createPfxPipelineFragmentShaderDescriptorSetLayout(VkDevice device) {
    const VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    const VkShaderStageFlags stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    const VkDescriptorSetLayout layout =
        create_single_descriptor_bindings_layout(device, &type, &stage, 1);
    if (layout == VK_NULL_HANDLE) fail("Failed to create fragment descriptor set layout");
    return layout;
}

VkPipelineLayout createPfxPipelineLayout(VkDevice device, VkDescriptorSetLayout vertex_layout,
                                         VkDescriptorSetLayout fragment_layout) {
    // Vertex is set 0 and fragment set 1, the same order as setLayouts in the config, from which
    // descriptor sets are allocated.
    const VkDescriptorSetLayout sets[2] = {vertex_layout, fragment_layout};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 2;
    info.pSetLayouts = sets;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (vkCreatePipelineLayout(device, &info, nullptr, &layout) != VK_SUCCESS) {
        fail("Failed to create basic pipeline layout");
        return VK_NULL_HANDLE;
    }
    return layout;
}

// The viewport is unused because it is dynamic state. Only the value 1 selects the additive blend
// or the extra attribute. With source colour 0.6, alpha 0.5 and destination 0.4, additive gives
// 0.3 + 0.4 = 0.7, otherwise 0.3 + 0.2 = 0.5.
VkPipeline createPfxPipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass render_pass,
                             VkRect2D /*viewport*/, VkShaderModule vertex_module,
                             VkShaderModule fragment_module, std::uint32_t vertex_layout,
                             std::uint32_t additive, const VkSpecializationInfo* specialization) {
    // Binding 0 advances per vertex and binding 1 per instance, so one geometry is drawn once for
    // each particle record.
    const VkVertexInputBindingDescription bindings[2] = {
        {0, kVertexStride, VK_VERTEX_INPUT_RATE_VERTEX},
        {1, kParticleStride, VK_VERTEX_INPUT_RATE_INSTANCE}};
    // Location 6 comes last so that the default layout simply leaves it out.
    const VkVertexInputAttributeDescription attributes[9] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},     {2, 0, VK_FORMAT_R32G32_SFLOAT, 24},
        {4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},  {5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
        {7, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 48}, {8, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 64},
        {9, 1, VK_FORMAT_R32_SFLOAT, 80},          {10, 1, VK_FORMAT_R32_SFLOAT, 84},
        {6, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 32},
    };
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 2;
    input.pVertexBindingDescriptions = bindings;
    // The count cuts the list short: 8 stops before location 6, so a new attribute shared by both
    // layouts must go before it and raise both numbers.
    input.vertexAttributeDescriptionCount = vertex_layout == 1 ? 9 : 8;
    input.pVertexAttributeDescriptions = attributes;
    // Particles are seen from both sides and test against the scene's depth without writing it;
    // the additive style adds light instead of covering what is behind.
    const VkPipelineColorBlendAttachmentState blend = blended_colour_attachment(
        VK_BLEND_FACTOR_SRC_ALPHA,
        additive == 1 ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        additive == 1 ? VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA : VK_BLEND_FACTOR_ZERO);
    GraphicsPipelineSettings settings{};
    settings.vertex_module = vertex_module;
    settings.fragment_module = fragment_module;
    settings.fragment_specialization = specialization;
    settings.vertex_input = &input;
    settings.depth_test = true;
    settings.depth_write = false;
    // This only has to differ from kNone, so that an attachment exists; the factors come from
    // blend, which takes precedence.
    settings.colour = PipelineColourOutput::kAlphaBlended;
    settings.blend = &blend;
    const VkPipeline pipeline = create_graphics_pipeline(device, layout, render_pass, settings);
    if (pipeline == VK_NULL_HANDLE) fail("Failed to create pfx graphics pipeline");
    return pipeline;
}

// Returns a complete config or null, never a partial one. Apart from the argument check, failures
// are printed to stderr, often twice: once by the step that failed and once with the pfx context.
PipelineConfig* createPfxPipelineConfig(VulkanDeviceContext* context, VkExtent2D extent,
                                        VkRenderPass render_pass, const char* vertex_path,
                                        const char* fragment_path, std::uint32_t vertex_layout,
                                        std::uint32_t additive, std::uint32_t plume_quality) {
    if (context == nullptr || vertex_path == nullptr || fragment_path == nullptr) return nullptr;
    // Zeroed, so that handles not yet created are null if destroyPipelineConfig has to run on a
    // half-built config.
    auto* config = new (std::nothrow) PipelineConfig{};
    if (config == nullptr) {
        fail("Failed to allocate pfx shader pipeline configuration");
        return nullptr;
    }
    VkDevice device = context->device;
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    // Captures by reference, so it sees whichever modules exist at the moment of failure. They are
    // locals and not part of the config, hence their separate destruction.
    const auto give_up = [&](const char* message) {
        fail(message);
        if (vertex != VK_NULL_HANDLE) vkDestroyShaderModule(device, vertex, nullptr);
        if (fragment != VK_NULL_HANDLE) vkDestroyShaderModule(device, fragment, nullptr);
        destroyPipelineConfig(context, config);
        return nullptr;
    };
    if ((config->descriptorPool = createPfxPipelineDescriptorPool(device)) == VK_NULL_HANDLE)
        return give_up("Failed to create descriptor pool for pfx shader pipeline");
    if ((config->setLayouts[0] = createPfxPipelineVertexShaderDescriptorSetLayout(device)) ==
        VK_NULL_HANDLE)
        return give_up(
            "Failed to create vertex shader descriptor set layout for pfx shader pipeline");
    if ((config->setLayouts[1] = createPfxPipelineFragmentShaderDescriptorSetLayout(device)) ==
        VK_NULL_HANDLE)
        return give_up(
            "Failed to create fragment shader descriptor set layout for pfx shader pipeline");
    // A module is stored in its local before the null test, which lets the next step's failure
    // path find and destroy it.
    if ((vertex = createShaderModule(device, vertex_path)) == VK_NULL_HANDLE)
        return give_up("Failed to create vertex shader module for pfx shader pipeline");
    if ((fragment = createShaderModule(device, fragment_path)) == VK_NULL_HANDLE)
        return give_up("Failed to create fragment shader module for pfx shader pipeline");
    if ((config->pipelineLayout = createPfxPipelineLayout(device, config->setLayouts[0],
                                                          config->setLayouts[1])) == VK_NULL_HANDLE)
        return give_up("Failed to create pipeline layout for pfx shader pipeline");
    const char* role = plume_role(fragment_path);
    // Constant id 0, read from offset 0, 4 bytes long: the whole of plume_quality. The info points
    // at the parameter itself, which outlives the pipeline creation below.
    const VkSpecializationMapEntry entry{0, 0, 4};
    const VkSpecializationInfo plume{1, &entry, 4, &plume_quality};
    // Without a plume role the shader keeps its built-in constant values, so plume_quality has no
    // effect on it.
    config->pipelines[0] =
        createPfxPipeline(device, config->pipelineLayout, render_pass, {{0, 0}, extent}, vertex,
                          fragment, vertex_layout, additive, role != nullptr ? &plume : nullptr);
    if (config->pipelines[0] == VK_NULL_HANDLE)
        return give_up("Failed to create pipeline for pfx shader pipeline");
    // Vulkan lets shader modules go once the pipeline has been created, so the config need not
    // keep them.
    vkDestroyShaderModule(device, vertex, nullptr);
    vkDestroyShaderModule(device, fragment, nullptr);
    // Printed once per created config; a cache hit creates none and so prints nothing.
    if (role != nullptr) {
        std::printf(
            "[thruster-plume] evaluator=analytic-volume-v1 role=%s quality=%u densitySamples=%u "
            "extraTargets=0 extraDraws=0\n",
            role, plume_quality, pfx_plume_density_samples(plume_quality));
        std::fflush(stdout);
    }
    return config;
}

// Points binding 0 at the first kPfxVertexUniformBytes of the buffer, which must be at least that
// large. The buffer is referenced, not copied, so it must stay alive while the set is used.
// Binding 0 comes from the zeroed write struct.
void updatePfxVertexDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer buffer) {
    const VkDescriptorBufferInfo info{buffer, 0, kPfxVertexUniformBytes};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    write.pBufferInfo = &info;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

// Writes binding 0 of a fragment set. As with the vertex set, the GPU must not be using it during
// the update.
void updatePfxFragmentDescriptorSet(VkDevice device, VkDescriptorSet set, VkImageView view,
                                    VkSampler sampler) {
    // The layout is a promise, not a transition: the image must already be in it whenever a draw
    // samples through this set.
    const VkDescriptorImageInfo info{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &info;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

}  // namespace drav_native

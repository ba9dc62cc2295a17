/*
 * Keeps a bounded, packed set of explosion events, ages them on the frame clock and draws them as
 * three additive instanced layers. A submitted event is appended to the slots and copied into the
 * mapped instance stream; the sync then updates ages, drops finished events and closes the gaps.
 * The light step adds the strongest young events to the lighting uniform, and the recording draws
 * the live instances. Both use the ages the last sync wrote, so the sync belongs before them in a
 * frame. The live count in the capacity record is at once the number of used slots and the
 * instance count of the draws.
 */
#include "renderer/effects/explosion_fx.h"

#include "gpu/device.h"
#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "launch/settings.h"
#include "renderer/camera_view.h"
#include "renderer/frame_context.h"
#include "renderer/gpu_layouts.h"
#include "renderer/pipelines/graphics_pipeline_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace drav_native {

struct ExplosionFxSlot {
    ExplosionFxInstance instance;
    double start;  // seconds on the frame clock; NaN until a frame time is known
};

// The used slots are 0 to capacity.live - 1, and the mapped stream mirrors them index for index. A
// renderer made on caller memory has no services, device or Vulkan handles.
struct ExplosionFxRenderer {
    RendererDeviceServices* services;
    VkDevice device;
    VkRenderPass renderPass;
    BufferAllocation stream;
    std::uint8_t* mapped;
    VkPipelineLayout layout;
    VkPipeline pipelines[3];
    ExplosionFxSlot slots[kExplosionFxEventCapacity];
    ExplosionFxCapacity capacity;
    std::uint32_t accessibility;
    double lastFrameTime;
    bool seenFrameTime;
    bool counted;
};

namespace {

// The order is shared by the shader file names, the pipelines and the vertex counts per layer, and
// it is also the draw order.
constexpr const char* kLayerNames[3] = {"explosion_fireball", "explosion_shell",
                                        "explosion_debris"};

constexpr ExplosionFxProfile kProfiles[kExplosionFxKinds] = {
    {1.1, 0.24, 8.0F, {1.0F, 0.36F, 0.08F}, 0.03F},
    {1.05, 0.42, 9.5F, {0.1F, 0.58F, 1.0F}, 0.02F},
    {1.85, 0.46, 12.0F, {1.0F, 0.28F, 0.045F}, 0.18F},
    {2.4, 0.62, 15.0F, {0.82F, 0.2F, 1.0F}, 0.06F},
};

std::uint64_t g_live_renderers = 0;
std::uint64_t g_peak_renderers = 0;

// Must follow each change to a slot, or the draw would read an old instance. The stream is created
// host coherent, so no flush is needed.
void write_instance(ExplosionFxRenderer* r, std::uint64_t index) {
    std::memcpy(r->mapped + index * sizeof(ExplosionFxInstance), &r->slots[index].instance,
                sizeof(ExplosionFxInstance));
}

VkPipeline create_layer(VkDevice device, VkPipelineLayout layout, VkRenderPass pass,
                        VkShaderModule vertex, VkShaderModule fragment) {
    // The single binding advances per instance and there is no per-vertex data, so a layer's
    // vertices differ only by their vertex index. The offsets must match the layout of
    // ExplosionFxInstance, whose fourth group of 16 bytes is read as unsigned integers.
    const VkVertexInputBindingDescription binding{0, sizeof(ExplosionFxInstance),
                                                  VK_VERTEX_INPUT_RATE_INSTANCE};
    const VkVertexInputAttributeDescription attributes[4] = {
        {0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
        {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 32},
        {3, 0, VK_FORMAT_R32G32B32A32_UINT, 48}};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 4;
    input.pVertexAttributeDescriptions = attributes;
    // Light adds up over the scene: tested against depth, never writing it.
    GraphicsPipelineSettings settings{};
    settings.vertex_module = vertex;
    settings.fragment_module = fragment;
    settings.vertex_input = &input;
    settings.cull_mode = VK_CULL_MODE_NONE;
    settings.depth_test = true;
    settings.depth_write = false;
    settings.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    settings.colour = PipelineColourOutput::kAdditive;
    return create_graphics_pipeline(device, layout, pass, settings);
}

// Builds one pipeline from the layer's pair of SPIR-V files. The modules are destroyed whatever
// the outcome, since Vulkan needs them only while the pipeline is created; success is read from
// the pipeline handle, which starts out null.
bool build_layer(ExplosionFxRenderer* r, std::size_t index, const char* directory) {
    char vertex_path[512];
    char fragment_path[512];
    std::snprintf(vertex_path, sizeof(vertex_path), "%s/%s.vert.spv", directory,
                  kLayerNames[index]);
    std::snprintf(fragment_path, sizeof(fragment_path), "%s/%s.frag.spv", directory,
                  kLayerNames[index]);
    VkShaderModule vertex = createShaderModule(r->device, vertex_path);
    VkShaderModule fragment =
        vertex == VK_NULL_HANDLE ? VK_NULL_HANDLE : createShaderModule(r->device, fragment_path);
    if (vertex != VK_NULL_HANDLE && fragment != VK_NULL_HANDLE) {
        r->pipelines[index] = create_layer(r->device, r->layout, r->renderPass, vertex, fragment);
    }
    if (vertex != VK_NULL_HANDLE) vkDestroyShaderModule(r->device, vertex, nullptr);
    if (fragment != VK_NULL_HANDLE) vkDestroyShaderModule(r->device, fragment, nullptr);
    return r->pipelines[index] != VK_NULL_HANDLE;
}

// Called as the last step of a creation, so a renderer that failed halfway is never counted, and
// the flag keeps its destruction from lowering the live count.
void count_renderer(ExplosionFxRenderer* r) {
    r->counted = true;
    ++g_live_renderers;
    g_peak_renderers = std::max(g_peak_renderers, g_live_renderers);
}

ExplosionFxRenderer* new_renderer(std::uint32_t accessibility) {
    // The braces zero every handle and pointer, which lets destroyExplosionFxRenderer run after a
    // failure at any later step.
    auto* r = new (std::nothrow) ExplosionFxRenderer{};
    if (r == nullptr) return nullptr;
    explosionFxCapacityReset(&r->capacity);
    r->accessibility = accessibility;
    std::printf("[explosion-fx] accessibility=%u eventCapacity=%u\n", accessibility,
                kExplosionFxEventCapacity);
    std::fflush(stdout);
    return r;
}

// The weight grows with the square root of the radius and falls with the square of the remaining
// life. Radius 4 at a quarter of the light's lifetime gives 2 * 0.75 * 0.75 = 1.125 times the
// peak. The caller must have checked the kind and that the age is below the lifetime, because past
// it the squared fade would rise again.
float light_weight(const ExplosionFxRenderer* r, const ExplosionFxInstance& instance) {
    const ExplosionFxProfile& profile = kProfiles[instance.kind];
    const float age = instance.directionAge[3];
    const auto lifetime = static_cast<float>(profile.lightLifetime);
    const float fade = 1.0F - age / lifetime;
    float w =
        std::sqrt(std::fmax(instance.positionRadius[3], 0.1F)) * profile.lightPeak * fade * fade;
    // Either accessibility mode eases the light in over 0.12 seconds instead of starting at full
    // strength, then scales it down. At 0.06 seconds t is 0.5, the ease is 0.5, and mode 1 leaves
    // 0.5 * 0.12 = 0.06 of the weight.
    if (r->accessibility != 0) {
        const float t = std::fmin(age / 0.12F, 1.0F);
        w *= t * t * (3.0F - 2.0F * t) * (r->accessibility == 1 ? 0.12F : 0.045F);
    }
    return w;
}

}  // namespace

// An unknown kind answers the first profile, so the reference is valid for any argument.
const ExplosionFxProfile& explosion_fx_profile(std::uint32_t kind) {
    return kProfiles[kind < kExplosionFxKinds ? kind : 0];
}

// The match is exact and case-sensitive; null or any other text means mode 0, the full effect.
std::uint32_t explosion_fx_accessibility_mode(const char* value) {
    if (value == nullptr) return 0;
    if (std::strcmp(value, "reduced-flash") == 0) return 1;
    if (std::strcmp(value, "reduced-intensity") == 0) return 2;
    return 0;
}

void explosionFxCapacityReset(ExplosionFxCapacity* c) {
    if (c != nullptr) *c = ExplosionFxCapacity{};
}

// A refusal counts as rejected and not as submitted. On success live has already grown, so a
// caller that wants the new slot's index must read live before the call.
bool explosionFxCapacityTryReserve(ExplosionFxCapacity* c) {
    if (c->live > kExplosionFxEventCapacity - 1) {
        ++c->rejected;
        return false;
    }
    ++c->live;
    ++c->submitted;
    c->peak = std::max(c->peak, c->live);
    return true;
}

void explosionFxCapacityExpire(ExplosionFxCapacity* c, std::uint64_t count) {
    if (count == 0) return;
    // Bounded by live so the unsigned count cannot wrap: expiring 5 of 3 live events adds 3 to
    // expired and leaves 0.
    const std::uint64_t m = std::min(count, c->live);
    c->expired += m;
    c->live -= m;
}

void explosionFxCapacitySnapshot(ExplosionFxCapacity* out, const ExplosionFxCapacity* c) {
    if (out != nullptr) *out = c != nullptr ? *c : ExplosionFxCapacity{};
}

// Limits how far one long frame can advance the effects by adding the excess to a lasting lag.
// With maxStep 0.1, frame times 10.0, 10.5 and 10.55 come out as 10.0, 10.1 and 10.15. A maxStep
// of zero or less turns the limit off, and a time that is not finite is returned without touching
// the clock.
double advance_explosion_fx_clock(ExplosionFxClock* clock, double frameTime, double maxStep) {
    if (clock == nullptr || !std::isfinite(frameTime)) return frameTime;
    if (clock->started) {
        const double step = frameTime - clock->lastFrameTime;
        // A clock that goes back is passed on whole; the renderer keeps its events' ages then.
        if (maxStep > 0.0 && step > maxStep) clock->lag += step - maxStep;
    }
    clock->lastFrameTime = frameTime;
    clock->started = true;
    return frameTime - clock->lag;
}

ExplosionFxRenderer* createExplosionFxRenderer(const ExplosionFxRendererConfig* config) {
    if (config == nullptr || config->services == nullptr ||
        config->primaryRenderPass == VK_NULL_HANDLE || config->services->device == VK_NULL_HANDLE ||
        config->services->context == nullptr) {
        return nullptr;
    }
    ExplosionFxRenderer* r = new_renderer(explosion_fx_accessibility_mode(
        host_settings().c_text(setting_id::explosion_accessibility)));
    if (r == nullptr) return nullptr;
    r->services = config->services;
    r->device = config->services->device;
    r->renderPass = config->primaryRenderPass;
    // 128 bytes hold the view and projection matrices that the recording pushes. It is also the
    // least push-constant space Vulkan guarantees, so a larger block would need a device limit
    // check.
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 128};
    VkPipelineLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &push;
    if (vkCreatePipelineLayout(r->device, &layout, nullptr, &r->layout) != VK_SUCCESS) {
        destroyExplosionFxRenderer(r);
        return nullptr;
    }
    const char* directory =
        config->shaderDirectory != nullptr ? config->shaderDirectory : "assets/shaders";
    // All three layers are required: if one fails, the whole renderer is given up.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!build_layer(r, i, directory)) {
            std::fprintf(stderr,
                         "[explosion-fx] Failed to create layer %zu; presentation disabled\n", i);
            destroyExplosionFxRenderer(r);
            return nullptr;
        }
    }
    // The stream stays mapped until destruction, so submitting and syncing can write instances
    // directly.
    void* mapped = nullptr;
    if (!tryCreateNamedBufferMemory(
            r->services->context, &r->stream, kExplosionFxInstanceStreamBytes,
            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "explosion-fx-instance-stream", kLifetimeApplication) ||
        vkMapMemory(r->device, r->stream.memory, 0, kExplosionFxInstanceStreamBytes, 0, &mapped) !=
            VK_SUCCESS) {
        std::fprintf(stderr, "[explosion-fx] Failed to allocate the bounded instance stream\n");
        destroyExplosionFxRenderer(r);
        return nullptr;
    }
    r->mapped = static_cast<std::uint8_t*>(mapped);
    std::memset(r->mapped, 0, kExplosionFxInstanceStreamBytes);
    count_renderer(r);
    return r;
}

// Runs the event logic without Vulkan. The caller keeps ownership of the memory, which must hold
// kExplosionFxInstanceStreamBytes and outlive the renderer; with no vertex buffer, recording
// returns early.
ExplosionFxRenderer* create_explosion_fx_renderer_on_memory(std::uint8_t* stream,
                                                            std::uint32_t accessibility) {
    if (stream == nullptr) return nullptr;
    ExplosionFxRenderer* r = new_renderer(accessibility);
    if (r == nullptr) return nullptr;
    r->mapped = stream;
    std::memset(r->mapped, 0, kExplosionFxInstanceStreamBytes);
    count_renderer(r);
    return r;
}

bool submitExplosionFxEvent(ExplosionFxRenderer* r, std::uint32_t kind,
                            const ExplosionFxEvent* event) {
    if (r == nullptr || kind >= kExplosionFxKinds || event == nullptr || r->mapped == nullptr) {
        return false;
    }
    // Bad input is turned away before a slot is reserved, so it does not show up in the rejected
    // count, which covers a full set only.
    const float floats[10] = {event->position[0],  event->position[1],  event->position[2],
                              event->direction[0], event->direction[1], event->direction[2],
                              event->velocity[0],  event->velocity[1],  event->velocity[2],
                              event->radius};
    for (float f : floats) {
        if (!std::isfinite(f)) return false;
    }
    if (!(event->radius > 0.0F)) return false;
    // Read before the reservation raises live: with 3 events live, the new one takes slot 3 and
    // live becomes 4.
    const std::uint64_t index = r->capacity.live;
    if (!explosionFxCapacityTryReserve(&r->capacity)) return false;
    ExplosionFxSlot& slot = r->slots[index];
    slot = ExplosionFxSlot{};
    ExplosionFxInstance& in = slot.instance;
    std::memcpy(in.positionRadius, event->position, sizeof(event->position));
    in.positionRadius[3] = std::clamp(event->radius, 0.1F, 512.0F);
    const float* d = event->direction;
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero or tiny direction, or one whose squares overflow, falls back to straight up (0, 1,
    // 0); the slot was just cleared, so the other two components are already zero. Otherwise (3,
    // 0, 4) becomes (0.6, 0, 0.8).
    if (!std::isfinite(length) || length < 0.0001F) {
        in.directionAge[1] = 1.0F;
    } else {
        for (int i = 0; i < 3; ++i)
            in.directionAge[i] = d[i] / length;
    }
    in.directionAge[3] = 0.0F;
    std::memcpy(in.velocityDuration, event->velocity, sizeof(event->velocity));
    in.velocityDuration[3] = static_cast<float>(kProfiles[kind].duration);
    in.kind = kind;
    // A zero seed is replaced by one derived from the kind, so unseeded events of the same kind
    // share a seed.
    in.seed = event->seed != 0 ? event->seed : (kind * 0x9e3779b9U) ^ 0xa341316cU;
    in.accessibility = r->accessibility;
    // Before the first sync there is no clock to start from; NaN marks the event so that the sync
    // starts it at its own time.
    slot.start = r->seenFrameTime ? r->lastFrameTime : std::numeric_limits<double>::quiet_NaN();
    write_instance(r, index);
    return true;
}

// Sets ages and packs the survivors to the front in their old order. If slot 1 of three has
// expired, slot 2 moves to 1 and live drops to 2. A time that is not finite leaves everything as
// it was.
void syncExplosionFxRenderer(ExplosionFxRenderer* r, double now) {
    if (r == nullptr || r->mapped == nullptr || !std::isfinite(now)) return;
    const std::uint64_t live = r->capacity.live;
    if (!r->seenFrameTime) {
        r->lastFrameTime = now;
        r->seenFrameTime = true;
    }
    if (now < r->lastFrameTime) {
        // The clock went back: keep every event's age.
        for (std::uint64_t i = 0; i < live; ++i) {
            // An event aged 0.5 when the clock returns to 2.0 gets start 1.5, so it carries on
            // from the same age instead of restarting.
            r->slots[i].start = now - static_cast<double>(r->slots[i].instance.directionAge[3]);
        }
    }
    r->lastFrameTime = now;
    std::uint64_t kept = 0;
    std::uint64_t expired = 0;
    for (std::uint64_t i = 0; i < live; ++i) {
        // Copied out before storing. The write index never passes the read index, so no unread
        // slot is overwritten.
        ExplosionFxSlot slot = r->slots[i];
        if (!std::isfinite(slot.start)) slot.start = now;
        const double age = std::max(now - slot.start, 0.0);
        if (age >= kProfiles[slot.instance.kind].duration) {
            ++expired;
            continue;
        }
        slot.instance.directionAge[3] = static_cast<float>(age);
        r->slots[kept] = slot;
        write_instance(r, kept);
        ++kept;
    }
    // Live drops only after the loop, which still needed the old count as its bound.
    explosionFxCapacityExpire(&r->capacity, expired);
}

// Fills the free places among the uniform's first five lights and returns how many it added. It
// works on bytes, so the buffer must hold a whole LightingUniform; with no live event it is left
// untouched.
std::uint32_t applyExplosionFxLights(ExplosionFxRenderer* r, std::uint8_t* lighting) {
    if (r == nullptr || lighting == nullptr || r->capacity.live == 0) return 0;
    LightingUniform u;
    std::memcpy(&u, lighting, sizeof(u));
    const std::uint32_t before = u.lightCount;
    const std::uint32_t count = std::min<std::uint32_t>(before, 5);
    // The clamped count is stored before the early return, so a uniform that came in with more
    // than five lights leaves with five.
    std::memcpy(lighting + offsetof(LightingUniform, lightCount), &count, sizeof(count));
    if (before >= 5) return 0;
    const std::uint32_t free_slots = 5 - count;
    // The heaviest lights, descending; an equal weight never displaces an earlier event.
    std::uint64_t chosen[5];
    float weights[5];
    std::uint32_t kept = 0;
    for (std::uint64_t i = 0; i < r->capacity.live; ++i) {
        const ExplosionFxInstance& in = r->slots[i].instance;
        const float age = in.directionAge[3];
        // Written as negated comparisons so that a NaN age is skipped too. A light can end while
        // its event goes on, since lightLifetime is separate from duration.
        if (in.kind >= kExplosionFxKinds || !(age >= 0.0F) ||
            !(age < static_cast<float>(kProfiles[in.kind].lightLifetime))) {
            continue;
        }
        const float w = light_weight(r, in);
        // Insertion into a short sorted list. With two places holding 9 and 4, a weight of 6
        // replaces the 4, 12 shifts the 9 down and drops the 4, and 3 finds no place.
        std::uint32_t at = kept;
        while (at > 0 && weights[at - 1] < w)
            --at;
        if (at >= free_slots) continue;
        const std::uint32_t last = std::min(kept, free_slots - 1);
        for (std::uint32_t k = last; k > at; --k) {
            chosen[k] = chosen[k - 1];
            weights[k] = weights[k - 1];
        }
        chosen[at] = i;
        weights[at] = w;
        kept = std::min(kept + 1, free_slots);
    }
    for (std::uint32_t j = 0; j < kept; ++j) {
        const ExplosionFxInstance& in = r->slots[chosen[j]].instance;
        const ExplosionFxProfile& profile = kProfiles[in.kind];
        const float age = in.directionAge[3];
        HostLightRecord light{};
        for (int k = 0; k < 3; ++k) {
            // The light follows the event's velocity for its age, scaled by the profile's drift.
            light.position[k] =
                in.positionRadius[k] + in.velocityDuration[k] * age * profile.lightDrift;
            light.color[k] = profile.lightColor[k];
        }
        light.range = 1.0F;
        light.color_w = 1.0F;
        light.host_kind = kHostLightPoint;
        // The cap applies to the written intensity, not to the ranking: weights 55 and 45 keep
        // their order although both are written as 40.
        light.intensity = std::fmin(weights[j], 40.0F);
        // Appended behind the lights already present. The light records start at byte 0 of the
        // uniform, and count + j stays below 5.
        std::memcpy(lighting + (count + j) * sizeof(HostLightRecord), &light, sizeof(light));
    }
    const std::uint32_t total = count + kept;
    std::memcpy(lighting + offsetof(LightingUniform, lightCount), &total, sizeof(total));
    return kept;
}

// The extent packs the width in the low 32 bits and the height in the high 32. The command buffer
// must be recording inside a render pass compatible with the one given at creation.
void recordExplosionFxRenderer(ExplosionFxRenderer* r, VkCommandBuffer cb,
                               std::uint64_t sceneExtent, const HostCamera* camera) {
    const auto width = static_cast<std::uint32_t>(sceneExtent & 0xffffffffU);
    const auto height = static_cast<std::uint32_t>(sceneExtent >> 32);
    if (r == nullptr || r->capacity.live == 0 || width == 0 || height == 0 || camera == nullptr ||
        cb == VK_NULL_HANDLE || r->stream.buffer == VK_NULL_HANDLE) {
        return;
    }
    const VkViewport viewport{0.0F, 0.0F, static_cast<float>(width), static_cast<float>(height),
                              0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    float push[32];
    std::memcpy(push, camera->view, sizeof(camera->view));
    std::memcpy(push + 16, camera->projection, sizeof(camera->projection));
    vkCmdPushConstants(cb, r->layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), push);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &r->stream.buffer, &offset);
    // The layers share the push constants and the instance stream, so only the pipeline and the
    // vertex count change between draws.
    for (std::size_t layer = 0; layer < 3; ++layer) {
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipelines[layer]);
        vkCmdDraw(cb, kExplosionFxLayerVertices[layer],
                  static_cast<std::uint32_t>(r->capacity.live), 0, 0);
    }
}

void getExplosionFxTelemetry(ExplosionFxTelemetry* out, const ExplosionFxRenderer* r) {
    if (out == nullptr) return;
    *out = ExplosionFxTelemetry{};
    if (r == nullptr) return;
    out->live = r->capacity.live;
    out->peak = r->capacity.peak;
    out->capacity = kExplosionFxEventCapacity;
    out->submitted = r->capacity.submitted;
    out->expired = r->capacity.expired;
    out->rejected = r->capacity.rejected;
}

std::uint64_t getLiveExplosionFxRendererCount() {
    return g_live_renderers;
}

std::uint64_t getPeakExplosionFxRendererCount() {
    return g_peak_renderers;
}

// Only the first live entries are current; entries behind them may still hold expired events.
const ExplosionFxInstance* explosion_fx_instances(const ExplosionFxRenderer* r) {
    return r == nullptr ? nullptr : reinterpret_cast<const ExplosionFxInstance*>(r->mapped);
}

void destroyExplosionFxRenderer(ExplosionFxRenderer* r) {
    if (r == nullptr) return;
    // A renderer on caller memory has no device, so this block is skipped and the stream is left
    // to its owner.
    if (r->device != VK_NULL_HANDLE) {
        // The mapping is undone before the buffer and its memory are destroyed. The null checks
        // let this run on a renderer whose creation stopped partway.
        if (r->stream.memory != VK_NULL_HANDLE && r->mapped != nullptr) {
            vkUnmapMemory(r->device, r->stream.memory);
        }
        if (r->stream.buffer != VK_NULL_HANDLE) {
            destroyBufferMemory(r->services->context, &r->stream);
        }
        for (VkPipeline pipeline : r->pipelines) {
            if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(r->device, pipeline, nullptr);
        }
        if (r->layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(r->device, r->layout, nullptr);
    }
    if (r->counted && g_live_renderers > 0) --g_live_renderers;
    delete r;
}

}  // namespace drav_native

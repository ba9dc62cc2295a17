/*
 * Creates, updates, culls and destroys particle emitters. Creation copies the description into a
 * record, classifies its shader pair for culling and, when there is a device, builds the GPU
 * objects in dependency order; destruction releases them through the deferred-release service. The
 * setters only store values and flags, so applyEmitterChanges has to run after them before the
 * transform reflects the new position, rotation or scale. Changes that may alter the emitter's
 * reach raise visibilityChanged, and while that flag or pendingReset is set the emitter counts as
 * visible without a test. Once both are clear, a bounding sphere worked out from lifetime, speeds,
 * spawn bounds and geometry is tested against the clip volume.
 */
#include "renderer/emitter/host_particle_emitter.h"

#include "drav_core/bits.h"
#include "gpu/device.h"
#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "gpu/textures.h"
#include "image/image_files.h"
#include "model/model_data.h"
#include "renderer/frame_context.h"
#include "renderer/particle_pass.h"
#include "renderer/pipelines/pfx/pfx_graphics_cache.h"
#include "renderer/pipelines/pfx/pfx_pipeline.h"
#include "renderer/render_entity.h"
#include "renderer/renderer_context.h"
#include "renderer/renderresources.h"
#include "renderer/visibility/clip_volume.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace drav_native {

namespace {

constexpr const char* kSource = "engine/native/src/render/emitter";
// Stands for "no bound known" in the radius functions; an emitter whose radius is infinite is
// never culled.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.1415927F;
// Pins the exact bit pattern, so that the degree conversion in applyEmitterChanges cannot drift if
// the literal is edited.
static_assert(drav_core::bit_cast<std::uint32_t>(kPi) == 0x40490fdbU);

// A compute and vertex shader pair whose particle motion has a radius formula. The number is
// stored as it stands in the emitter and compared with the kEmitterVisibility constants, so the
// two must agree.
struct VisibilityPair {
    const char* compute;
    const char* vertex;
    std::uint32_t visibilityClass;
};

// Paths are matched as exact strings. A shader that is renamed without a change here no longer
// matches, and its emitters are then drawn every time instead of being culled.
constexpr VisibilityPair kVisibilityPairs[] = {
    {"assets/shaders/particle.comp.spv", "assets/shaders/particle.vert.spv", 1},
    {"assets/shaders/particle2.comp.spv", "assets/shaders/particle2.vert.spv", 1},
    {"assets/shaders/strategic_damage_warning.comp.spv",
     "assets/shaders/strategic_damage_warning.vert.spv", 1},
    {"assets/shaders/tower_collapse_fragment.comp.spv",
     "assets/shaders/tower_collapse_fragment.vert.spv", 1},
    {"assets/shaders/ship_thruster.comp.spv", "assets/shaders/ship_thruster.vert.spv", 2},
    {"assets/shaders/asset_preview_plume.comp.spv", "assets/shaders/asset_preview_plume.vert.spv",
     3},
};

// NaN counts as different.
bool differs(float a, float b) {
    return !(a == b);
}

// Creation and destruction both branch on this answer, so it must be the same for one emitter at
// both times: the branch without a renderer frees records as plain memory and makes no device
// calls.
bool has_renderer(const renderer_context* context) {
    return context != nullptr && context->device_context != nullptr;
}

// Thruster emitters may move, turn and scale without raising the flag, so they stay cullable while
// they do; the clip test reads their current position and scale anyway. For the other classes such
// a change forces the emitter visible until emitterVisibilityCommitReset.
void mark_unless_thruster(HostParticleEmitter* e, bool changed) {
    if (changed && e->visibilityClass != kEmitterVisibilityThruster) {
        emitterVisibilityMarkChanged(e);
    }
}

// fmax passes over a NaN operand, so a NaN component would vanish from the result; callers check
// finite_vector first.
float abs_max3(const float v[3]) {
    return std::fmax(std::fmax(std::fabs(v[2]), std::fabs(v[1])), std::fabs(v[0]));
}

bool finite_vector(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Logs the step's message and takes the partly built emitter down; always null.
HostParticleEmitter* fail_creation(renderer_context* context, HostParticleEmitter* e,
                                   const char* message, int line) {
    logErrorImpl(message, kSource, line);
    // Destruction has to cope with an emitter stopped at any step, which is why creation keeps
    // members null until their step has succeeded.
    destroyEmitter(context, e);
    return nullptr;
}

// On success the model owns the image through its slot; on failure the image is deleted here and
// the slot is left untouched.
bool one_pixel_image(ModelData* model, std::uint32_t slot, const std::uint8_t* rgba) {
    auto* image = new (std::nothrow) ImageData{};
    if (image == nullptr) return false;
    if (!initializeBakedTerrainTexture(image, 1, 1, rgba)) {
        delete image;
        return false;
    }
    model->images[slot] = image;
    return true;
}

// The unit quad with the texture (or the white pixel) as its base colour; null when the texture
// cannot be read or anything cannot be allocated. The registry takes the model data.
ModelData* textured_quad_model(const char* texturePath) {
    auto* model = new (std::nothrow) ModelData{};
    if (model == nullptr) return nullptr;
    // Has to come before any failure path below, since those hand the model to destroyModelData.
    initializeModelData(model);
    model->vertices = new (std::nothrow) ModelVertex[6];
    bool ok = model->vertices != nullptr;
    if (ok) {
        model->vertexCount = 6;
        unitQuadVertices(model->vertices);
    }
    if (ok && texturePath != nullptr) {
        auto* image = new (std::nothrow) ImageData{};
        ok = image != nullptr && readImageDataByPath(texturePath, image);
        if (ok) {
            // Ownership moves to the model only after a successful read; otherwise the image is
            // deleted below, where a null pointer from a failed allocation does no harm.
            model->images[0] = image;
        } else {
            delete image;
        }
    } else if (ok) {
        ok = one_pixel_image(model, 0, onePixelDiffuseImage);
    }
    // Slots 1 to 3 always get neutral pixels, because only the base colour can come from a file.
    // The && chain stops at the first failure, and the model then takes the images already stored
    // down with it.
    ok = ok && one_pixel_image(model, 1, onePixelNormalMap) &&
         one_pixel_image(model, 2, onePixelMetallicRoughnessMap) &&
         one_pixel_image(model, 3, onePixelEmissiveMap);
    if (!ok) {
        destroyModelData(model);
        return nullptr;
    }
    return model;
}

// Shares the quad of one texture (or of none) under "::PFX_QUAD::" + path or "<default>".
RenderResources* acquire_textured_quad(renderer_context* context, const char* texturePath) {
    // Each texture path gets its own entry, so emitters with the same texture share one vertex
    // buffer and material. The prefix keeps these keys apart from plain model paths.
    const std::string key =
        std::string("::PFX_QUAD::") + (texturePath != nullptr ? texturePath : "<default>");
    if (RenderResourcesEntry* entry = getRenderResources(key.c_str())) {
        // Balances the release_render_resources_reference made when the emitter is destroyed;
        // without it the first emitter to go would take the quad from the others.
        ++entry->referenceCount;
        return entry->resources;
    }
    ModelData* model = textured_quad_model(texturePath);
    if (model == nullptr) return nullptr;
    return createRenderResourcesFromData(context, key.c_str(), model);
}

}  // namespace

// Infinity for a NaN or infinite component, so bad input widens the bound instead of turning into
// a NaN that fails comparisons. Large finite input ends the same way: 1e20 squared overflows a
// float to infinity.
float vectorLength3(const float v[3]) {
    if (!finite_vector(v)) return kInfinity;
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The longer of the two vectors, infinite as soon as either is. Only three components are read, so
// the fourth lanes of the spawn and velocity arrays do not affect the radius.
float maximumVectorLength(const float a[3], const float b[3]) {
    const float la = vectorLength3(a);
    const float lb = vectorLength3(b);
    if (!std::isfinite(la) || !std::isfinite(lb)) return kInfinity;
    return std::fmax(la, lb);
}

VkDeviceMemory emitter_params_uniform_memory(const HostParticleEmitter* emitter) {
    // The particle pass's compute configuration owns the parameter buffer; an emitter without one
    // has nothing to write.
    if (emitter == nullptr || emitter->computeConfig == nullptr) return VK_NULL_HANDLE;
    return emitter->computeConfig->uniform.memory;
}

// Two counter-clockwise triangles in the XY plane facing +Z, sharing the diagonal from (-0.5,
// -0.5) to (0.5, 0.5). Texture coordinates are the position plus 0.5, so the corner (-0.5, 0.5)
// gets (0, 1).
void unitQuadVertices(ModelVertex out[6]) {
    const float corners[6][4] = {{0.5F, 0.5F, 1.0F, 1.0F},   {-0.5F, 0.5F, 0.0F, 1.0F},
                                 {-0.5F, -0.5F, 0.0F, 0.0F}, {-0.5F, -0.5F, 0.0F, 0.0F},
                                 {0.5F, -0.5F, 1.0F, 0.0F},  {0.5F, 0.5F, 1.0F, 1.0F}};
    for (int i = 0; i < 6; ++i) {
        // Clears the members not set below, since the caller's array comes from a plain new and
        // may hold anything.
        out[i] = ModelVertex{};
        out[i].position[0] = corners[i][0];
        out[i].position[1] = corners[i][1];
        out[i].normal[2] = 1.0F;
        out[i].texcoord[0] = corners[i][2];
        out[i].texcoord[1] = corners[i][3];
        out[i].tangent[0] = 1.0F;
        out[i].tangent[3] = 1.0F;
        for (float& c : out[i].color)
            c = 1.0F;
    }
}

namespace {

// Creation with a renderer: compute configuration, transform buffer, the particle geometry, its
// indirect draw, the shared pipeline, the emitter's vertex set and the shared material.
HostParticleEmitter* create_gpu_objects(renderer_context* context,
                                        const HostParticleEmitterDescription& d,
                                        HostParticleEmitter* e, const char* compute,
                                        const char* vertex) {
    const char* fragment =
        d.fragmentShaderPath != nullptr ? d.fragmentShaderPath : kDefaultParticleFragmentShader;
    VulkanDeviceContext* device = context->device_context;
    // 5.
    e->computeConfig = createPfxComputePipelineConfig(
        context->device_services, context->command_pool, compute, e->particleCapacity);
    // The parameter buffer belongs to this configuration and the indirect draw in step 9 is
    // configured on it, so nothing later can go ahead without it.
    if (e->computeConfig == nullptr)
        return fail_creation(context, e, "Failed to create emitter compute pipeline", __LINE__);
    // 6.
    e->transformBuffer = new (std::nothrow) BufferAllocation{};
    if (e->transformBuffer == nullptr) {
        return fail_creation(context, e, "Failed to allocate emitter transform buffer state",
                             __LINE__);
    }
    // Host-coherent memory lets the CPU write the transform without flushing mapped ranges.
    if (!tryCreateNamedBufferMemory(
            device, e->transformBuffer, kPfxVertexUniformBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "emitter-transform-uniform", kLifetimeScene)) {
        return fail_creation(context, e, "Failed to allocate emitter transform buffer", __LINE__);
    }
    // 7.
    if (d.modelPath != nullptr) {
        e->renderResources = createRenderResourcesFromFile(context, d.modelPath);
        if (e->renderResources == nullptr)
            return fail_creation(context, e, "Failed to create emitter render resources", __LINE__);
    } else {
        e->renderResources = acquire_textured_quad(context, d.texturePath);
        if (e->renderResources == nullptr) {
            return fail_creation(context, e, "Failed to create textured particle quad resources",
                                 __LINE__);
        }
    }
    // 8.
    const RenderResources* resources = e->renderResources;
    const ModelData* model = resources->modelData;
    // The steps below dereference the first material's base colour, the vertex buffer and the
    // model data without further tests, so all of them are checked here.
    if (resources->materialSetCount < 1 || resources->materialSets[0].baseColor == nullptr ||
        resources->vertexBuffer == nullptr || model == nullptr)
        return fail_creation(context, e, "Failed to create emitter render resources", __LINE__);
    // 9.
    const bool indexed = resources->indexBuffer != nullptr && model->indexCount != 0;
    // Kept in 64 bits so that an oversized model is refused below rather than truncated:
    // 4294967302 indices would otherwise become a draw of 6. The count is in indices for an
    // indexed model and in vertices otherwise.
    const std::uint64_t count = indexed ? model->indexCount : model->vertexCount;
    // The geometry only borrows these handles; they stay valid through the reference held in
    // renderResources, which must therefore outlive their use.
    e->geometry.vertexBuffer = resources->vertexBuffer->buffer;
    e->geometry.indexBuffer = indexed ? resources->indexBuffer->buffer : VK_NULL_HANDLE;
    e->geometry.indexCount = indexed ? static_cast<std::uint32_t>(model->indexCount) : 0;
    e->geometry.vertexCount = static_cast<std::uint32_t>(model->vertexCount);
    if (count > UINT32_MAX ||
        !configurePfxIndirectDraw(e, e->computeConfig, static_cast<std::uint32_t>(count))) {
        return fail_creation(context, e, "Failed to configure bounded emitter indirect command",
                             __LINE__);
    }
    // 10.
    e->graphicsConfig =
        acquirePfxGraphicsPipeline(context, vertex, fragment, d.graphicsStyleA, d.graphicsStyleB);
    // A borrowed view into the shared pipeline entry, valid only while graphicsConfig is held. The
    // vertex set below is allocated from its pool.
    e->graphicsPipeline = getPfxGraphicsPipelineConfig(e->graphicsConfig);
    if (e->graphicsPipeline == nullptr) {
        return fail_creation(context, e, "Failed to acquire shared emitter graphics pipeline",
                             __LINE__);
    }
    // 11.
    if (allocateDescriptorSet(device->device, e->graphicsPipeline->descriptorPool,
                              e->graphicsPipeline->setLayouts[0],
                              &e->vertexDescriptorSet) != VK_SUCCESS) {
        // Destruction releases any set that is not null, so a failed allocation must leave a null
        // handle behind.
        e->vertexDescriptorSet = VK_NULL_HANDLE;
        return fail_creation(context, e, "Failed to allocate vertex descriptor set", __LINE__);
    }
    updatePfxVertexDescriptorSet(device->device, e->vertexDescriptorSet,
                                 e->transformBuffer->buffer);
    // 12.
    e->graphicsMaterial = acquirePfxGraphicsMaterial(
        context, e->graphicsConfig, resources->materialSets[0].baseColor->view, context->sampler);
    e->materialDescriptorSet = getPfxGraphicsMaterialDescriptorSet(e->graphicsMaterial);
    if (e->materialDescriptorSet == VK_NULL_HANDLE) {
        return fail_creation(context, e, "Failed to acquire shared emitter material descriptor set",
                             __LINE__);
    }
    return e;
}

}  // namespace

// Returns null for a null context or description, an invalid style or a failed step. The transform
// is not built here; applyEmitterChanges must run before it is used.
HostParticleEmitter* createEmitter(renderer_context* context,
                                   const HostParticleEmitterDescription* description) {
    if (context == nullptr || description == nullptr) return nullptr;
    const HostParticleEmitterDescription& d = *description;
    // Both styles go into the choice of the shared pipeline and no setter changes them, so values
    // other than 0 and 1 are refused before anything is allocated.
    if (d.graphicsStyleA > 1 || d.graphicsStyleB > 1) {
        logErrorImpl("Invalid immutable particle graphics style", kSource, __LINE__);
        return nullptr;
    }
    auto* e = new (std::nothrow) HostParticleEmitter{};
    if (e == nullptr) return nullptr;
    std::memcpy(e->scale, d.scale, sizeof(e->scale));
    std::memcpy(e->position, d.position, sizeof(e->position));
    std::memcpy(e->rotation, d.rotation, sizeof(e->rotation));
    e->particleCapacity = d.particleCapacity;
    e->lifetime = d.lifetime;
    e->spawnRate = d.spawnRate;
    e->spawnCount = d.spawnCount;
    // The byte counts from here on are those of the description's arrays, so each matching array
    // in the emitter must be at least as large.
    std::memcpy(e->acceleration, d.acceleration, sizeof(d.acceleration));
    std::memcpy(e->spawnMinimum, d.spawnMinimum, sizeof(d.spawnMinimum));
    std::memcpy(e->spawnMaximum, d.spawnMaximum, sizeof(d.spawnMaximum));
    std::memcpy(e->velocityMinimum, d.velocityMinimum, sizeof(d.velocityMinimum));
    std::memcpy(e->velocityMaximum, d.velocityMaximum, sizeof(d.velocityMaximum));
    // With x, y and z at zero this makes the identity quaternion, stored with w last although
    // setEmitterOrientation takes w first.
    e->orientation[3] = 1.0F;
    const char* compute =
        d.computeShaderPath != nullptr ? d.computeShaderPath : kDefaultParticleComputeShader;
    const char* vertex =
        d.vertexShaderPath != nullptr ? d.vertexShaderPath : kDefaultParticleVertexShader;
    // Uses the resolved paths, so an emitter that leaves its shaders to the defaults is classified
    // by those defaults.
    emitterVisibilityInitialize(e, compute, vertex);
    // Without a device the emitter is a plain record for state and culling. A model that fails to
    // load is not an error here: the emitter is returned with null resources, and its radius then
    // depends on its class.
    if (!has_renderer(context)) {
        if (d.modelPath != nullptr) {
            e->renderResources = createRenderResourcesFromFile(context, d.modelPath);
        }
        return e;
    }
    return create_gpu_objects(context, d, e, compute, vertex);
}

namespace {

void destroy_emitter_now(renderer_context* context, HostParticleEmitter* emitter) {
    if (has_renderer(context)) {
        VkDevice device = context->device_context->device;
        if (emitter->vertexDescriptorSet != VK_NULL_HANDLE) {
            // The pool belongs to the shared pipeline, so the set must go back before
            // releasePfxGraphicsPipeline below. The material also needs graphicsConfig and is
            // released before it for the same reason.
            const VkDescriptorPool pool = emitter->graphicsPipeline != nullptr
                                              ? emitter->graphicsPipeline->descriptorPool
                                              : VK_NULL_HANDLE;
            if (releaseDescriptorSet(device, pool, &emitter->vertexDescriptorSet) != VK_SUCCESS)
                logErrorImpl("Failed to release emitter vertex descriptor set", kSource, __LINE__);
        }
        releasePfxGraphicsMaterial(context, emitter->graphicsConfig, &emitter->graphicsMaterial);
        emitter->materialDescriptorSet = VK_NULL_HANDLE;
        destroyComputePipelineConfig(context->device_services, context->command_pool,
                                     emitter->computeConfig);
        emitter->computeConfig = nullptr;
        releasePfxGraphicsPipeline(context, &emitter->graphicsConfig);
        emitter->graphicsPipeline = nullptr;
        if (emitter->transformBuffer != nullptr &&
            emitter->transformBuffer->buffer != VK_NULL_HANDLE)
            destroyBufferMemory(context->device_context, emitter->transformBuffer);
    } else {
        delete emitter->computeConfig;
        emitter->computeConfig = nullptr;
    }
    // Frees only the CPU record; the Vulkan buffer and its memory were destroyed above.
    delete emitter->transformBuffer;
    emitter->transformBuffer = nullptr;
    // Drops one reference rather than the resources themselves, since other emitters may share the
    // same quad or model.
    release_render_resources_reference(context, emitter->renderResources);
    emitter->renderResources = nullptr;
    delete emitter;
}

}  // namespace

// The frame submitted last may still simulate and draw the emitter: its pipelines, descriptor
// sets and buffers (and the record, which the particle pass reads back when that frame completes)
// go once the frame has completed.
void destroyEmitter(renderer_context* context, HostParticleEmitter* emitter) {
    if (emitter == nullptr) return;
    // The context is handed on as the owner and used again when the release runs, so it must
    // outlive that moment. The lambda captures nothing, which lets it pass as a plain function
    // pointer.
    renderer_device_services_defer_release(
        has_renderer(context) ? context->device_services : nullptr,
        [](void* owner, void* record) {
            destroy_emitter_now(static_cast<renderer_context*>(owner),
                                static_cast<HostParticleEmitter*>(record));
        },
        context, emitter);
}

void setEmitterPosition(HostParticleEmitter* e, float x, float y, float z) {
    if (e == nullptr) return;
    const bool changed =
        differs(e->position[0], x) || differs(e->position[1], y) || differs(e->position[2], z);
    e->position[0] = x;
    e->position[1] = y;
    e->position[2] = z;
    mark_unless_thruster(e, changed);
}

void setEmitterRotation(HostParticleEmitter* e, float x, float y, float z) {
    if (e == nullptr) return;
    const bool changed =
        differs(e->rotation[0], x) || differs(e->rotation[1], y) || differs(e->rotation[2], z);
    e->rotation[0] = x;
    e->rotation[1] = y;
    e->rotation[2] = z;
    // Selects the Euler angles in applyEmitterChanges. The rotation or orientation setter called
    // last decides which representation is used; the other keeps its stored values.
    e->orientationMode = 0;
    mark_unless_thruster(e, changed);
}

void setEmitterScale(HostParticleEmitter* e, float x, float y, float z) {
    if (e == nullptr) return;
    const bool changed =
        differs(e->scale[0], x) || differs(e->scale[1], y) || differs(e->scale[2], z);
    e->scale[0] = x;
    e->scale[1] = y;
    e->scale[2] = z;
    mark_unless_thruster(e, changed);
}

// Normalises before storing, because the matrix formula in applyEmitterChanges holds only for unit
// quaternions: (w 2, 0, 0, 0) is stored as w 1. A zero or NaN quaternion fails the test below and
// becomes the identity instead of dividing by zero.
void setEmitterOrientation(HostParticleEmitter* e, float w, float x, float y, float z) {
    if (e == nullptr) return;
    const bool changed = differs(e->orientation[0], x) || differs(e->orientation[1], y) ||
                         differs(e->orientation[2], z) || differs(e->orientation[3], w);
    const float squared = x * x + y * y + z * z + w * w;
    if (squared > 0.0F) {
        const float length = std::sqrt(squared);
        e->orientation[0] = x / length;
        e->orientation[1] = y / length;
        e->orientation[2] = z / length;
        e->orientation[3] = w / length;
    } else {
        e->orientation[0] = 0.0F;
        e->orientation[1] = 0.0F;
        e->orientation[2] = 0.0F;
        e->orientation[3] = 1.0F;
    }
    e->orientationMode = 1;
    mark_unless_thruster(e, changed);
}

// The radius does not depend on the spawn rate, so visibility is not marked.
void setEmitterSpawnRate(HostParticleEmitter* e, float rate) {
    if (e != nullptr) e->spawnRate = rate;
}

void setEmitterLifeTime(HostParticleEmitter* e, float seconds) {
    if (e == nullptr) return;
    const bool changed = differs(e->lifetime, seconds);
    e->lifetime = seconds;
    // Marks thrusters too, unlike the position, rotation and scale setters, since the lifetime
    // enters the radius of every class.
    if (changed) emitterVisibilityMarkChanged(e);
}

void setEmitterSpawnBounds(HostParticleEmitter* e, const float minimum[3], const float maximum[3]) {
    if (e == nullptr || minimum == nullptr || maximum == nullptr) return;
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        // Compared before the assignments below overwrite the old values; once a difference is
        // found the remaining comparisons are skipped, but the copies still run.
        changed = changed || differs(e->spawnMinimum[i], minimum[i]) ||
                  differs(e->spawnMaximum[i], maximum[i]);
        e->spawnMinimum[i] = minimum[i];
        e->spawnMaximum[i] = maximum[i];
    }
    if (changed) emitterVisibilityMarkChanged(e);
}

// Packs four values into the unused fourth lanes of the spawn and velocity arrays. The integers
// become floats and stay exact up to 16777216; 16777217 would be stored as 16777216. The radius
// ignores these lanes, so nothing is marked.
void setEmitterPresentationState(HostParticleEmitter* e, float a, float b, std::uint32_t i,
                                 std::uint32_t j) {
    if (e == nullptr) return;
    e->spawnMinimum[3] = a;
    e->spawnMaximum[3] = b;
    e->velocityMinimum[3] = static_cast<float>(i);
    e->velocityMaximum[3] = static_cast<float>(j);
}

// An index outside the fixed arrays is ignored. Size travels in the origin's fourth lane, where
// the radius reads it back.
void configureEmitterThrusterFrame(HostParticleEmitter* e, std::uint32_t index, float ox, float oy,
                                   float oz, float ax, float ay, float az, float size,
                                   std::uint32_t controlBits, std::uint32_t extra) {
    if (e == nullptr || index >= kEmitterThrusterFrames) return;
    float* origin = e->thrusterOrigins[index];
    origin[0] = ox;
    origin[1] = oy;
    origin[2] = oz;
    origin[3] = size;
    float* axis = e->thrusterAxes[index];
    axis[0] = ax;
    axis[1] = ay;
    axis[2] = az;
    axis[3] = 0.0F;
    std::uint32_t* control = e->thrusterControls[index];
    control[0] = controlBits;
    control[1] = extra;
    control[2] = 0;
    control[3] = 0;
    // The count only grows and covers every lower index: configuring index 2 first gives a count
    // of 3, so frames 0 and 1 are included with whatever they hold.
    if (e->thrusterFrameCount < index + 1) e->thrusterFrameCount = index + 1;
    e->pendingReset = 1;
    emitterVisibilityMarkChanged(e);
}

void setEmitterThrusterControlMask(HostParticleEmitter* e, std::uint32_t mask) {
    if (e == nullptr || e->controlMask == mask) return;
    for (std::uint32_t i = 0; i < e->thrusterFrameCount && i < kEmitterThrusterFrames; ++i) {
        // Records as 1 or 0 whether the frame was on under the committed mask. With control bits 4
        // and committed mask 6 the result is 1; with committed mask 3 it is 0. Comparing with the
        // committed mask, not the pending one, keeps the answer right when the mask changes
        // several times before a commit.
        e->thrusterControls[i][2] = (e->thrusterControls[i][0] & e->committedControlMask) != 0;
    }
    e->controlMask = mask;
    // A pending reset of 1 takes precedence and must not be lowered to 2 by a mask change.
    if (e->pendingReset != 1) e->pendingReset = 2;
    emitterVisibilityMarkChanged(e);
}

void resetEmitter(HostParticleEmitter* e) {
    // Replaces a pending 2 as well. While it is pending, the clip test reports the emitter as
    // visible.
    if (e != nullptr) e->pendingReset = 1;
}

// Rebuilds the column-major matrix translation * rotation * scale from the stored state.
void applyEmitterChanges(HostParticleEmitter* e) {
    if (e == nullptr) return;
    float r[9];  // columns
    if (e->orientationMode == 1) {
        const float x = e->orientation[0];
        const float y = e->orientation[1];
        const float z = e->orientation[2];
        const float w = e->orientation[3];
        const float s = 2.0F;
        // Three columns of three. A quarter turn about Z (z and w both 0.7071) gives the first
        // column (0, 1, 0), the same as a 90 degree Z angle in the Euler branch, so both branches
        // turn the same way.
        const float q[9] = {
            1.0F - s * (y * y + z * z), s * (x * y + w * z),        s * (x * z - w * y),
            s * (x * y - w * z),        1.0F - s * (x * x + z * z), s * (y * z + w * x),
            s * (x * z + w * y),        s * (y * z - w * x),        1.0F - s * (x * x + y * y)};
        std::memcpy(r, q, sizeof(r));
    } else {
        const float a = kPi * e->rotation[0] / 180.0F;
        const float b = kPi * e->rotation[1] / 180.0F;
        const float c = kPi * e->rotation[2] / 180.0F;
        const float ca = std::cos(a), sa = std::sin(a);
        const float cb = std::cos(b), sb = std::sin(b);
        const float cc = std::cos(c), sc = std::sin(c);
        const float rx[9] = {1, 0, 0, 0, ca, sa, 0, -sa, ca};
        const float ry[9] = {cb, 0, -sb, 0, 1, 0, sb, 0, cb};
        const float rz[9] = {cc, sc, 0, -sc, cc, 0, 0, 0, 1};
        // Column-major product p * q: element (row, column) sums p(row, k) * q(k, column). The
        // output must not overlap an input, as it is written while they are still being read.
        const auto mul = [](const float* p, const float* q, float* out) {
            for (int column = 0; column < 3; ++column) {
                for (int row = 0; row < 3; ++row) {
                    float sum = 0.0F;
                    for (int k = 0; k < 3; ++k)
                        sum += p[k * 3 + row] * q[column * 3 + k];
                    out[column * 3 + row] = sum;
                }
            }
        };
        float xy[9];
        // The product is Rx * Ry * Rz, so a point turns about Z first, then Y, then X; swapping
        // the calls changes the pose whenever two angles are nonzero.
        mul(rx, ry, xy);
        mul(xy, rz, r);
    }
    float* m = e->transform;
    for (int column = 0; column < 3; ++column) {
        // Scaling whole columns applies the scale before the rotation, along the emitter's own
        // axes: scale (2, 1, 1) with a 90 degree Z turn gives the first column (0, 2, 0).
        for (int row = 0; row < 3; ++row)
            m[column * 4 + row] = r[column * 3 + row] * e->scale[column];
        m[column * 4 + 3] = 0.0F;
    }
    m[12] = e->position[0];
    m[13] = e->position[1];
    m[14] = e->position[2];
    m[15] = 1.0F;
}

// Both paths must match the same table row; a mixed pair stays unknown and is not culled, as no
// radius formula is known to fit its motion.
void emitterVisibilityInitialize(HostParticleEmitter* e, const char* computePath,
                                 const char* vertexPath) {
    if (e == nullptr) return;
    e->visibilityClass = kEmitterVisibilityUnknown;
    e->cullingSupported = 0;
    if (computePath != nullptr && vertexPath != nullptr) {
        for (const VisibilityPair& pair : kVisibilityPairs) {
            if (std::strcmp(pair.compute, computePath) == 0 &&
                std::strcmp(pair.vertex, vertexPath) == 0) {
                e->visibilityClass = pair.visibilityClass;
                e->cullingSupported = 1;
                break;
            }
        }
    }
    // Starts as changed, so a new emitter is drawn without a test until its first commit.
    e->visibilityChanged = 1;
}

void emitterVisibilityMarkChanged(HostParticleEmitter* e) {
    if (e != nullptr) e->visibilityChanged = 1;
}

// Clears the flag only for emitters that can be culled; the others keep it set, which agrees with
// their being forced visible.
void emitterVisibilityCommitReset(HostParticleEmitter* e) {
    if (e != nullptr && e->cullingSupported != 0) e->visibilityChanged = 0;
}

// Radius of a sphere around the emitter's position, with margins on time, speed and size, or
// infinity when no bound can be given.
float emitterConservativeVisibilityRadius(const HostParticleEmitter* e) {
    if (e == nullptr || !std::isfinite(e->lifetime)) return kInfinity;
    const float life = std::fabs(e->lifetime);
    const auto finish = [](float r, float floor) {
        return std::isfinite(r) ? std::fmax(r, floor) : kInfinity;
    };
    if (e->visibilityClass == kEmitterVisibilityThruster) {
        if (!finite_vector(e->scale)) return kInfinity;
        const float s = abs_max3(e->scale);
        // A margin on the lifetime, with a floor for very short ones: a lifetime of 1 gives 1.22,
        // a lifetime of 0 gives 0.1448.
        const float t = 1.12F * std::fmax(life, 0.04F) + 0.1F;
        float largest = 0.0F;
        for (std::uint32_t i = 0; i < e->thrusterFrameCount && i < kEmitterThrusterFrames; ++i) {
            const float axis = vectorLength3(e->thrusterAxes[i]);
            const float origin = vectorLength3(e->thrusterOrigins[i]);
            const float size = std::fabs(e->thrusterOrigins[i][3]);
            // Travel along the axis, plus the distance of the origin, plus the larger of two size
            // terms. With axis length 10, origin distance 2, size 1 and lifetime 1 this is 14.396
            // + 2 + 1.728 = 18.124, and a scale of 1 gives a radius of about 26.1.
            const float extent =
                1.18F * axis * t + origin + std::fmax(1.18F * axis * 0.0375F, size * 1.08F * 1.6F);
            if (!std::isfinite(extent)) return kInfinity;
            largest = std::fmax(largest, extent);
        }
        return finish(s * largest + 8.0F, 8.0F);
    }
    // Halved here for the distance a * t * (0.1 + t) below, which slightly exceeds the usual half
    // a t squared.
    const float a = vectorLength3(e->acceleration) * 0.5F;
    const float v = maximumVectorLength(e->velocityMinimum, e->velocityMaximum);
    const float p = maximumVectorLength(e->spawnMinimum, e->spawnMaximum);
    if (e->visibilityClass == kEmitterVisibilityPreviewPlume) {
        const float t = 1.12F * std::fmax(life, 0.04F) + 0.1F;
        // With no acceleration, speed 5, spawn distance 1 and lifetime 1, the sum below is 7.198 +
        // 1 + 2.1606 + 8, about 18.4.
        const float g = std::fmax(1.18F * v * 0.0375F, 2.1605685F);
        return finish(a * t * (0.1F + t) + (t * 1.18F * v + p + g) + 8.0F, 8.0F);
    }
    const float t = std::fmax(life, 1.6F) + 0.1F;
    const float b = a * t * (0.1F + t) + (t * v + p);
    // Stays infinite unless the geometry has usable bounds of its own, so an emitter without them
    // is always drawn.
    float w = kInfinity;
    const RenderResources* resources = e->renderResources;
    if (resources != nullptr && resources->hasOwnBounds != 0) {
        const ModelNodeBounds& bounds = resources->ownBounds;
        bool valid = true;
        float extent[3];
        for (int i = 0; i < 3; ++i) {
            valid = valid && std::isfinite(bounds.min[i]) && std::isfinite(bounds.max[i]) &&
                    bounds.min[i] <= bounds.max[i];
            // The farthest reach from the model's origin, not half the box size, because the
            // sphere is centred on the emitter and the box may lie to one side.
            extent[i] = std::fmax(std::fabs(bounds.min[i]), std::fabs(bounds.max[i]));
        }
        if (valid && finite_vector(e->scale)) {
            const float r =
                std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]);
            // Scales below 1 count as 1. Bounds of 0.5 either way in x and y give r = 0.7071 and w
            // of about 21.2; with speed 2, spawn distance 1, lifetime 1 and no acceleration the
            // total is 21.2 + 4.4 + 8 = 33.6, which the floor below raises to 64.
            w = std::fmax(abs_max3(e->scale), 1.0F) * r * 30.0F;
        }
    }
    const float radius = w + b + 8.0F;
    if (!std::isfinite(radius) || radius < 0.0F) return kInfinity;
    return std::fmax(radius, 64.0F);
}

// Answers true whenever the test cannot be relied on, so doubt costs a draw and never hides an
// emitter. forcedOut, which may be null, tells such an answer from a real intersection.
bool emitterIntersectsClipVolume(const HostParticleEmitter* e, const RenderClipVolume* clipVolume,
                                 bool* forcedOut) {
    if (forcedOut != nullptr) *forcedOut = false;
    // Computed before the null check, which works because the radius of a null emitter is
    // infinity.
    const float radius = emitterConservativeVisibilityRadius(e);
    if (e == nullptr || clipVolume == nullptr || clipVolume->valid == 0 ||
        e->cullingSupported == 0 || e->visibilityChanged != 0 || e->pendingReset != 0 ||
        !finite_vector(e->position) || !std::isfinite(radius)) {
        if (forcedOut != nullptr) *forcedOut = true;
        return true;
    }
    return renderSphereIntersectsClipVolume(clipVolume, e->position, radius);
}

}  // namespace drav_native

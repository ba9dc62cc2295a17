#pragma once
// The host particle emitter: one GPU particle system (a compute program advancing up to a fixed
// number of particles, drawn as instances of a textured quad or a model) with its transform, spawn
// parameters, up to 16 thruster frames and a control mask, and the conservative sphere that decides
// whether it is drawn. The scene owner creates and updates it; the frame loop runs
// applyEmitterChanges once per frame; the emitter uniforms copy the record; the particle pass
// dispatches its compute configuration, draws its geometry through the shared pipeline and
// commits its pending reset once the frame that carried it is submitted. Main thread only.

#include "drav_native/host/vulkan_handles.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace drav_native {

struct renderer_context;
struct BufferAllocation;
struct RenderClipVolume;
struct RenderResources;
struct PfxComputePipelineConfig;
struct PfxGraphicsMaterialSlot;
struct PfxGraphicsPipelineEntry;
struct PipelineConfig;

inline constexpr std::uint32_t kEmitterThrusterFrames = 16;
inline constexpr std::uint32_t kEmitterParticleCapacityLimit = 65536;

// Visibility classes by shader pair.
enum EmitterVisibilityClass : std::uint32_t {
    kEmitterVisibilityUnknown = 0,
    kEmitterVisibilityGeneral = 1,
    kEmitterVisibilityThruster = 2,
    kEmitterVisibilityPreviewPlume = 3,
};

// What each particle is drawn as: the quad's (or model's) vertices, with or without indices.
struct HostParticleEmitterGeometry {
    VkBuffer vertexBuffer;
    VkBuffer indexBuffer;  // may be null
    std::uint32_t indexCount;
    std::uint32_t vertexCount;
};

struct HostParticleEmitter {
    float scale[3];
    float position[3];
    float rotation[3];              // degrees about x, y, z
    float orientation[4];           // x, y, z, w
    std::uint32_t orientationMode;  // 0 the angles, 1 the quaternion
    float acceleration[4];          // three values and 0
    float spawnRate;
    float lifetime;
    float spawnMinimum[4];     // three values, then presentation value 0
    float spawnMaximum[4];     // presentation value 1
    float velocityMinimum[4];  // presentation value 2
    float velocityMaximum[4];  // presentation value 3
    std::uint32_t controlMask;
    std::uint32_t committedControlMask;
    std::uint32_t thrusterFrameCount;
    float thrusterOrigins[kEmitterThrusterFrames][4];           // origin and size
    float thrusterAxes[kEmitterThrusterFrames][4];              // axis and 0
    std::uint32_t thrusterControls[kEmitterThrusterFrames][4];  // bits, extra, active, 0
    float transform[16];
    VkDescriptorSet vertexDescriptorSet;    // the emitter's own, over its transform buffer
    VkDescriptorSet materialDescriptorSet;  // shared through the particle graphics cache
    BufferAllocation* transformBuffer;      // "emitter-transform-uniform", 336 bytes
    RenderResources* renderResources;
    HostParticleEmitterGeometry geometry;  // the buffers of the quad (or model) drawn per particle
    PfxComputePipelineConfig* computeConfig;
    // The shared pipeline's configuration (pipeline, layout, descriptor pool), the material slot
    // that owns materialDescriptorSet, and the cache entry both were acquired from; the entry and
    // the slot are what destroyEmitter hands back to the particle graphics cache.
    const PipelineConfig* graphicsPipeline;
    PfxGraphicsMaterialSlot* graphicsMaterial;
    PfxGraphicsPipelineEntry* graphicsConfig;
    // 0 none, 1 full reset, 2 control mask change; the particle pass clears it once the frame
    // that carried it is submitted.
    std::uint32_t pendingReset;
    std::uint32_t particleCapacity;
    std::uint32_t cullingSupported;
    std::uint32_t visibilityChanged;
    std::uint32_t visibilityClass;
    std::uint32_t spawnCount;  // stored and compared; no uniform carries it
};

struct HostParticleEmitterDescription {
    const char* modelPath;  // each path may be null
    const char* texturePath;
    float position[3];
    float rotation[3];  // degrees
    float scale[3];
    std::uint32_t particleCapacity;
    float lifetime;
    float spawnRate;
    float acceleration[3];
    float spawnMinimum[3];
    float spawnMaximum[3];
    float velocityMinimum[3];
    float velocityMaximum[3];
    const char* computeShaderPath;
    const char* vertexShaderPath;
    const char* fragmentShaderPath;
    std::uint32_t graphicsStyleA;  // 0 or 1
    std::uint32_t graphicsStyleB;
    std::uint32_t spawnCount;
};

inline constexpr const char* kDefaultParticleComputeShader = "assets/shaders/particle.comp.spv";
inline constexpr const char* kDefaultParticleVertexShader = "assets/shaders/particle.vert.spv";
inline constexpr const char* kDefaultParticleFragmentShader = "assets/shaders/particle.frag.spv";

// Null (with its message) on failure; what was built is destroyed.
HostParticleEmitter* createEmitter(renderer_context* context,
                                   const HostParticleEmitterDescription* description);
void destroyEmitter(renderer_context* context, HostParticleEmitter* emitter);

void setEmitterPosition(HostParticleEmitter* emitter, float x, float y, float z);
void setEmitterRotation(HostParticleEmitter* emitter, float x, float y, float z);
void setEmitterScale(HostParticleEmitter* emitter, float x, float y, float z);
void setEmitterOrientation(HostParticleEmitter* emitter, float w, float x, float y, float z);
void setEmitterSpawnRate(HostParticleEmitter* emitter, float rate);
void setEmitterLifeTime(HostParticleEmitter* emitter, float seconds);
void setEmitterSpawnBounds(HostParticleEmitter* emitter, const float minimum[3],
                           const float maximum[3]);
void setEmitterPresentationState(HostParticleEmitter* emitter, float a, float b, std::uint32_t i,
                                 std::uint32_t j);
void configureEmitterThrusterFrame(HostParticleEmitter* emitter, std::uint32_t index, float ox,
                                   float oy, float oz, float ax, float ay, float az, float size,
                                   std::uint32_t controlBits, std::uint32_t extra);
void setEmitterThrusterControlMask(HostParticleEmitter* emitter, std::uint32_t mask);
void resetEmitter(HostParticleEmitter* emitter);
void applyEmitterChanges(HostParticleEmitter* emitter);

void emitterVisibilityInitialize(HostParticleEmitter* emitter, const char* computePath,
                                 const char* vertexPath);
void emitterVisibilityMarkChanged(HostParticleEmitter* emitter);
void emitterVisibilityCommitReset(HostParticleEmitter* emitter);
// +infinity means never culled.
float emitterConservativeVisibilityRadius(const HostParticleEmitter* emitter);
bool emitterIntersectsClipVolume(const HostParticleEmitter* emitter,
                                 const RenderClipVolume* clipVolume, bool* forcedOut);
float vectorLength3(const float v[3]);
float maximumVectorLength(const float a[3], const float b[3]);

// The memory of the emitter's "particle-emitter-uniform" (its compute configuration's), or null
// while it has none.
VkDeviceMemory emitter_params_uniform_memory(const HostParticleEmitter* emitter);

// The six vertices of the unit quad: two triangles of the square ±0.5 in x-y, normal +z.
struct ModelVertex;
void unitQuadVertices(ModelVertex out[6]);

}  // namespace drav_native

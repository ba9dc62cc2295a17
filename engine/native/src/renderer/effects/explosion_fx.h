#pragma once
// Explosion effects: short-lived events drawn as instances of three procedural layers (fireball,
// shell, debris) whose vertex shaders build the geometry from the vertex index, so the host only
// streams one 64-byte instance record per event. At most 64 live events; each frame they are aged
// against the frame time, dropped when their kind's duration has passed, and the brightest young
// ones lend point lights to the free global slots of the lighting uniform. An accessibility mode
// damps the flash. Main thread only; no allocation after creation.

#include "renderer/host_light.h"

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct HostCamera;
struct RendererDeviceServices;
struct ExplosionFxRenderer;

inline constexpr std::uint32_t kExplosionFxEventCapacity = 64;
inline constexpr std::uint32_t kExplosionFxKinds = 4;
inline constexpr std::uint32_t kExplosionFxInstanceStreamBytes = 4096;
inline constexpr std::uint32_t kExplosionFxLayerVertices[3] = {1920, 432, 192};

struct ExplosionFxEvent {
    float position[3];
    float direction[3];
    float velocity[3];
    float radius;
    std::uint32_t seed;
};

// The instance stream's record: locations 0 to 2 four floats each, location 3 four u32.
struct ExplosionFxInstance {
    float positionRadius[4];
    float directionAge[4];
    float velocityDuration[4];
    std::uint32_t kind;
    std::uint32_t seed;
    std::uint32_t accessibility;
    std::uint32_t reserved;
};
static_assert(sizeof(ExplosionFxInstance) == 64);
static_assert(offsetof(ExplosionFxInstance, directionAge) == 16 &&
              offsetof(ExplosionFxInstance, velocityDuration) == 32 &&
              offsetof(ExplosionFxInstance, kind) == 48 &&
              offsetof(ExplosionFxInstance, accessibility) == 56);

struct ExplosionFxCapacity {
    std::uint64_t live;
    std::uint64_t peak;
    std::uint64_t submitted;
    std::uint64_t expired;
    std::uint64_t rejected;
};

// Live, peak, capacity (64), submitted, expired, rejected.
struct ExplosionFxTelemetry {
    std::uint64_t live;
    std::uint64_t peak;
    std::uint64_t capacity;
    std::uint64_t submitted;
    std::uint64_t expired;
    std::uint64_t rejected;
};

struct ExplosionFxProfile {
    double duration;
    double lightLifetime;
    float lightPeak;
    float lightColor[3];
    float lightDrift;
};
const ExplosionFxProfile& explosion_fx_profile(std::uint32_t kind);

struct ExplosionFxRendererConfig {
    RendererDeviceServices* services;
    VkRenderPass primaryRenderPass;
    const char* shaderDirectory;  // null: "assets/shaders"
};

// "reduced-flash" 1, "reduced-intensity" 2, anything else (and null) 0.
std::uint32_t explosion_fx_accessibility_mode(const char* value);

// The clock the explosions age by. The playtest harness records frames at its capture rate and
// its fixtures count frames, so under frame export one frame moves the clock by at most one
// capture interval: a software renderer that takes a second to draw a burst still records the
// burst as it looks at that rate. With no cap (0) it is the frame time itself.
struct ExplosionFxClock {
    double lastFrameTime;
    double lag;  // seconds of frame time held back by the cap
    bool started;
};
double advance_explosion_fx_clock(ExplosionFxClock* clock, double frameTime, double maxStep);

ExplosionFxRenderer* createExplosionFxRenderer(const ExplosionFxRendererConfig* config);
// The renderer without a device: events, ageing and lights over a caller-owned 4,096-byte stream
// (for checks and benchmarks of the event table); recording draws nothing.
ExplosionFxRenderer* create_explosion_fx_renderer_on_memory(std::uint8_t* stream,
                                                            std::uint32_t accessibility);
bool submitExplosionFxEvent(ExplosionFxRenderer* renderer, std::uint32_t kind,
                            const ExplosionFxEvent* event);
void syncExplosionFxRenderer(ExplosionFxRenderer* renderer, double now);
// Lights added to the 448-byte lighting uniform.
std::uint32_t applyExplosionFxLights(ExplosionFxRenderer* renderer, std::uint8_t* lighting);
void recordExplosionFxRenderer(ExplosionFxRenderer* renderer, VkCommandBuffer commandBuffer,
                               std::uint64_t sceneExtent, const HostCamera* camera);
void getExplosionFxTelemetry(ExplosionFxTelemetry* out, const ExplosionFxRenderer* renderer);
std::uint64_t getLiveExplosionFxRendererCount();
std::uint64_t getPeakExplosionFxRendererCount();
void destroyExplosionFxRenderer(ExplosionFxRenderer* renderer);
// Tests: the instance records of the live events, in slot order.
const ExplosionFxInstance* explosion_fx_instances(const ExplosionFxRenderer* renderer);

void explosionFxCapacityReset(ExplosionFxCapacity* capacity);
bool explosionFxCapacityTryReserve(ExplosionFxCapacity* capacity);
void explosionFxCapacityExpire(ExplosionFxCapacity* capacity, std::uint64_t count);
void explosionFxCapacitySnapshot(ExplosionFxCapacity* out, const ExplosionFxCapacity* capacity);

}  // namespace drav_native

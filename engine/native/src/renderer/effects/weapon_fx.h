#pragma once
// Weapon effects: tracers, shield glows, beams and glow sprites reach the host as render entities
// whose effect kind is 1 to 8. They are not drawn as models: every frame the CPU rebuilds a stream
// of at most 256 textured quads straight into one persistently mapped vertex buffer (camera-facing
// squares, streaks along a tracer's motion, crossed planes along a beam), widening thin effects so
// they stay a few pixels wide. The budget is shared first come, first served in bridge order; only
// the streaks of "effect"-class tracers wait until the end. One additive, depth-tested pipeline
// draws the stream inside the primary pass. The geometry functions write plain memory, so they run
// without a device. Main thread only; nothing allocates after creation.

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct HostCamera;
struct RenderEntity;
struct RendererDeviceServices;
struct WeaponFxRenderer;
template <typename T>
struct BridgeView;

inline constexpr std::uint32_t kWeaponFxQuadCapacity = 256;
inline constexpr std::uint32_t kWeaponFxVerticesPerQuad = 6;
inline constexpr std::uint32_t kWeaponFxVertexBytes = 64;
inline constexpr std::uint32_t kWeaponFxVertexStreamBytes =
    kWeaponFxQuadCapacity * kWeaponFxVerticesPerQuad * kWeaponFxVertexBytes;
static_assert(kWeaponFxVertexStreamBytes == 98304);
// View then projection, both column-major.
inline constexpr std::uint32_t kWeaponFxPushBytes = 128;

// One vertex of the stream and of the pipeline's vertex input (locations 0 to 3).
struct WeaponFxVertex {
    float position[3];  // world
    float uv[2];
    float unused[3];
    float color[4];  // RGB already multiplied by the intensity, then alpha
    float kind[4];   // the emitted kind, then three lanes that depend on it
};
static_assert(sizeof(WeaponFxVertex) == kWeaponFxVertexBytes);
static_assert(offsetof(WeaponFxVertex, uv) == 12 && offsetof(WeaponFxVertex, color) == 32 &&
              offsetof(WeaponFxVertex, kind) == 48);

struct WeaponFxCapacity {
    std::uint64_t primitives;  // this frame
    std::uint64_t peak;
    std::uint64_t rejected;
};

// Primitives this frame, peak, capacity (always 256), rejected; all zero without a renderer.
struct WeaponFxTelemetry {
    std::uint64_t primitives;
    std::uint64_t peak;
    std::uint64_t capacity;
    std::uint64_t rejected;
};

struct WeaponFxRendererConfig {
    RendererDeviceServices* services;
    VkRenderPass primaryRenderPass;
    const char* shaderDirectory;  // null: "assets/shaders"
};

// The scene extent packs the width in the low 32 bits and the height in the high 32 bits.
WeaponFxRenderer* createWeaponFxRenderer(const WeaponFxRendererConfig* config);
// The renderer without a device, over a caller-owned stream of kWeaponFxVertexStreamBytes (for
// checks and benchmarks of the geometry); recording draws nothing.
WeaponFxRenderer* create_weapon_fx_renderer_on_memory(std::uint8_t* stream);
void syncWeaponFxRenderer(WeaponFxRenderer* renderer, const BridgeView<RenderEntity*>* entities,
                          std::uint64_t sceneExtent, const HostCamera* camera);
void recordWeaponFxRenderer(WeaponFxRenderer* renderer, VkCommandBuffer commandBuffer,
                            std::uint64_t sceneExtent, const HostCamera* camera);
void getWeaponFxTelemetry(WeaponFxTelemetry* out, const WeaponFxRenderer* renderer);
std::uint64_t getWeaponFxPrimitiveCount(const WeaponFxRenderer* renderer);
void destroyWeaponFxRenderer(WeaponFxRenderer* renderer);

// Tests: the stream and its vertex count this frame, and the draws recorded over the renderer's
// life.
const WeaponFxVertex* weapon_fx_vertices(const WeaponFxRenderer* renderer);
std::uint32_t weapon_fx_vertex_count(const WeaponFxRenderer* renderer);
std::uint64_t weapon_fx_recorded_draw_count(const WeaponFxRenderer* renderer);

void weaponFxCapacityReset(WeaponFxCapacity* capacity);
void weaponFxCapacityBeginFrame(WeaponFxCapacity* capacity);
bool weaponFxCapacityTryReserve(WeaponFxCapacity* capacity);
void weaponFxCapacitySnapshot(WeaponFxCapacity* out, const WeaponFxCapacity* capacity);

// The geometry. Points and vectors are three floats.
// The half width w widened so that it spans at least 2m pixels at distance d under the vertical
// focal scale s on a framebuffer h pixels high, never beyond `cap`.
float weaponFxReadableHalfWidth(float w, float d, float s, float h, float m, float cap);
float readableHalfWidthAt(const HostCamera* camera, std::uint32_t framebufferHeight,
                          const float point[3], float halfWidth, float minimumPixels);
// The view's right and up rows, normalised; false when degenerate or not orthogonal.
bool weaponFxBillboardBasis(const float view[16], float right[3], float up[3]);
bool stablePerpendicular(const float axis[3], const float vector[3], float out[3]);
bool weaponFxResolveBeamSegment(const float start[3], const float direction[3], float length,
                                float segmentStart[3], float segmentEnd[3]);
void copyVertex(WeaponFxVertex* vertex, const float position[3], float u, float v,
                const RenderEntity* entity, float alpha, std::uint32_t kind);
// Writes the quad (p0, p1, p3, p0, p3, p2) after a reservation made by the caller.
void emitQuad(WeaponFxRenderer* renderer, const RenderEntity* entity, const float p0[3],
              const float p1[3], const float p2[3], const float p3[3], float alpha,
              std::uint32_t kind);
// Each answers whether a quad was emitted.
bool emitBillboardAt(WeaponFxRenderer* renderer, const RenderEntity* entity,
                     const HostCamera* camera, const float centre[3], float halfSize, float alpha,
                     std::uint32_t kind);
bool emitTracer(WeaponFxRenderer* renderer, const RenderEntity* entity,
                std::uint32_t framebufferHeight, const HostCamera* camera, bool deferredStreak);
bool emitBeamPlane(WeaponFxRenderer* renderer, const RenderEntity* entity, const float start[3],
                   const float end[3], const float axis[3], float halfWidthStart,
                   float halfWidthEnd, float alpha, float planeValue);

}  // namespace drav_native

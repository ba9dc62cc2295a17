/*
 * Turns the effects among a frame's render entities into quads on the CPU and draws them
 * additively with one call. syncWeaponFxRenderer empties the stream and sends each entity by its
 * effectKind to an emitter, which works out the corners, reserves a quad in the capacity counter
 * and appends six vertices through emitQuad to a mapped buffer. recordWeaponFxRenderer draws what
 * the last sync left, so sync comes first, with the same camera. Tracers of one detail class get
 * their head in a first pass and their streak in a second, if quads remain.
 */
#include "renderer/effects/weapon_fx.h"

#include "gpu/device.h"
#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "launch/settings.h"
#include "renderer/camera_view.h"
#include "renderer/frame_context.h"
#include "renderer/pipelines/graphics_pipeline_state.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace drav_native {

// Owns the stream, layout and pipeline but only borrows services, which must outlive it because
// destruction frees the buffer through services->context. A renderer built on caller memory keeps
// device, layout, pipeline and stream null, and the other functions use those nulls to skip the
// Vulkan work.
struct WeaponFxRenderer {
    RendererDeviceServices* services;
    VkDevice device;
    BufferAllocation stream;
    WeaponFxVertex* vertices;  // the mapped stream
    std::uint32_t vertexCount;
    VkPipelineLayout layout;
    VkPipeline pipeline;
    WeaponFxCapacity capacity;
    std::uint64_t recordedDraws;
};

namespace {

// These values are compared with RenderEntity::effectKind and also written as floats into each
// vertex's first kind lane, so a change here has to be matched wherever that lane is read.
constexpr std::uint32_t kKindTracer = 1;
constexpr std::uint32_t kKindShield = 2;
constexpr std::uint32_t kKindGlow = 3;
constexpr std::uint32_t kKindBolt = 4;
constexpr std::uint32_t kKindHalo = 5;
constexpr std::uint32_t kKindFlare = 6;
constexpr std::uint32_t kKindBeam = 7;
constexpr std::uint32_t kKindSpark = 8;
constexpr std::uint32_t kLodClassEffect = 8;
// Minimum on-screen half widths, not full widths: a tracer kept at 4 covers about 8 pixels across
// before its size factor is applied.
constexpr std::uint32_t kTracerPixels = 4;
constexpr std::uint32_t kBeamPixels = 3;
// Ceiling in world units on the widening done for readability, so that a distant effect does not
// swell without limit.
constexpr float kMaximumReadableHalfWidth = 2.5F;
// The crossed beam planes sit at ±60° around the camera-facing one.
constexpr float kCos60 = 0.5F;
constexpr float kSin60 = 0.8660254F;

struct V3 {
    float x, y, z;
};

V3 load(const float* p) {
    return {p[0], p[1], p[2]};
}
void store(const V3& v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(V3 v) {
    return std::sqrt(dot(v, v));
}
// False (and `out` untouched) when shorter than `minimum` or not finite.
bool normalise(V3 v, float minimum, V3& out) {
    const float l = length(v);
    if (!std::isfinite(l) || !(l >= minimum)) return false;
    out = v * (1.0F / l);
    return true;
}

// NaN becomes the lower bound.
float clamp_to(float value, float low, float high) {
    return std::fmin(std::fmax(value, low), high);
}

float alpha_of(const RenderEntity* e) {
    return clamp_to(e->alpha, 0.0F, 1.0F);
}
// Clamped because it multiplies widths and lengths alike. The same scale[0] is read raw elsewhere:
// a beam takes it as the switch for its end flare, and a spark only gives it a lower bound.
float size_of(const RenderEntity* e) {
    return clamp_to(e->scale[0], 0.25F, 2.5F);
}
float width_of(const RenderEntity* e) {
    return e->effectPair[0];
}

// The extent packs the width in the low 32 bits and the height in the high 32, so 1920 by 1080 is
// (1080 << 32) | 1920 and this returns 1080.
std::uint32_t fx_extent_height(std::uint64_t extent) {
    return static_cast<std::uint32_t>(extent >> 32);
}

// -1 until the first shield or halo asks, then 0 or 1 for the rest of the process.
int g_diagnostics = -1;

bool diagnostics_enabled() {
    if (g_diagnostics < 0) {
        g_diagnostics = host_settings().on(setting_id::weapon_fx_diagnostics) ? 1 : 0;
    }
    return g_diagnostics == 1;
}

bool reserve(WeaponFxRenderer* r) {
    return weaponFxCapacityTryReserve(&r->capacity);
}

// Overwrites the second kind lane of the last six vertices, replacing what copyVertex put there.
// Call it straight after a quad has been appended: the start index is an unsigned subtraction and
// would wrap on an empty stream.
void set_plane_lane(WeaponFxRenderer* r, float value) {
    for (std::uint32_t i = r->vertexCount - kWeaponFxVerticesPerQuad; i < r->vertexCount; ++i)
        r->vertices[i].kind[1] = value;
}

// Kinds 2 and 5: a square facing the camera's forward axis rather than the view's rows, so that a
// shield reads the same however the camera rolls.
bool emit_shield(WeaponFxRenderer* r, const RenderEntity* e, const HostCamera* camera,
                 std::uint32_t kind, float alpha) {
    // At least 0.1, since the width is floored at 0.2 before halving. A halo takes this as its
    // radius; a shield uses the length of its velocity field and comes back to this value only
    // when that length is below 0.1 or not finite.
    const float fallback = 0.5F * std::fmax(width_of(e), 0.2F);
    float l = kind == kKindShield ? length(load(e->velocity)) : fallback;
    if (!std::isfinite(l) || l < 0.1F) l = fallback;
    // Each axis starts with a default that normalise leaves alone on failure. Looking straight
    // down with up also vertical, the cross product vanishes and right stays (1, 0, 0); up then
    // becomes (0, 0, -1), still square to the view direction.
    V3 f{0.0F, 0.0F, -1.0F};
    normalise(load(camera->forward), 0.0001F, f);
    V3 right{1.0F, 0.0F, 0.0F};
    normalise(cross(f, load(camera->up)), 0.0001F, right);
    V3 up{0.0F, 1.0F, 0.0F};
    normalise(cross(right, f), 0.0001F, up);
    // The quad reaches 5% past the radius on each side: a radius of 2 gives a half size of 2.1.
    const float half = 1.05F * l;
    const V3 rr = right * half;
    const V3 uu = up * half;
    const V3 p = load(e->position);
    if (!reserve(r)) return false;
    float p0[3], p1[3], p2[3], p3[3];
    store(p - rr - uu, p0);
    store(p + rr - uu, p1);
    store(p + rr + uu, p3);
    store(p - rr + uu, p2);
    emitQuad(r, e, p0, p1, p2, p3, alpha, kind);
    return true;
}

// The radius printed is the raw length of velocity. emit_shield draws with its fallback instead
// when that length is under 0.1, so the two can differ. A vertex count of 0 means the quad was
// refused for lack of capacity.
void report_shield(const RenderEntity* e, const HostCamera* camera, std::uint32_t vertices) {
    const double radius = length(load(e->velocity));
    std::fprintf(stderr,
                 "[weapon-fx] phase=shield-submit position=%.6f,%.6f,%.6f "
                 "directionRadius=%.6f,%.6f,%.6f radius=%.6f alpha=%.6f scale=%.6f "
                 "intensity=%.6f camera=%.6f,%.6f,%.6f cameraForward=%.6f,%.6f,%.6f "
                 "cameraUp=%.6f,%.6f,%.6f vertices=%u\n",
                 e->position[0], e->position[1], e->position[2], e->velocity[0], e->velocity[1],
                 e->velocity[2], radius, e->alpha, e->scale[0], e->effectVector[3], camera->eye[0],
                 camera->eye[1], camera->eye[2], camera->forward[0], camera->forward[1],
                 camera->forward[2], camera->up[0], camera->up[1], camera->up[2], vertices);
}

void emit_glow(WeaponFxRenderer* r, const RenderEntity* e, const HostCamera* camera,
               std::uint32_t kind) {
    const float a = alpha_of(e);
    // Glows grow as they fade: with width and size 1 the half size is 0.325 at alpha 1, 0.4625 at
    // alpha 0.5 and 0.6 at alpha 0. There is no alpha cut-off, so a fully faded glow still takes a
    // quad.
    const float half =
        ((1.0F - a) * 0.55F + 0.65F) * 0.5F * std::fmax(width_of(e), 0.1F) * size_of(e);
    emitBillboardAt(r, e, camera, e->position, half, a, kind);
}

// Builds a beam from three planes crossed along its axis plus one or two flares, so it costs up to
// five quads. Direction comes from velocity and length from scale[2]. The geometry is settled
// before anything is reserved, but each quad is then reserved by itself, so a beam that meets the
// limit can be drawn in part.
void emit_beam(WeaponFxRenderer* r, const RenderEntity* e, std::uint32_t height,
               const HostCamera* camera) {
    const float a = alpha_of(e);
    V3 d{};
    if (!normalise(load(e->velocity), 0.0001F, d)) return;
    if (a <= 0.001F) return;
    const float beam_length = std::fmax(e->scale[2], 0.0F);
    if (!(beam_length >= 0.01F)) return;
    float direction[3];
    store(d, direction);
    float start[3];
    float end[3];
    if (!weaponFxResolveBeamSegment(e->position, direction, beam_length, start, end)) return;
    // The side axis is taken from the beam's midpoint to the eye, so the first plane faces the
    // camera as seen from the middle of the beam. p2 is perpendicular to both the beam and p1,
    // which lets the other two axes be mixed from p1 and p2 as cosine and sine.
    const V3 mid = (load(start) + load(end)) * 0.5F;
    float towards_eye[3];
    store(load(camera->eye) - mid, towards_eye);
    float p1[3];
    float p2[3];
    if (!stablePerpendicular(direction, towards_eye, p1) &&
        !stablePerpendicular(direction, camera->up, p1))
        return;
    if (!stablePerpendicular(direction, p1, p2)) return;
    V3 q1{};
    V3 q2{};
    if (!normalise(load(p1) * kCos60 + load(p2) * kSin60, 0.0001F, q1) ||
        !normalise(load(p1) * kCos60 - load(p2) * kSin60, 0.0001F, q2))
        return;
    const float h = 0.5F * std::fmax(width_of(e), 0.12F);
    // Each end gets its own width floor from its own depth, so a beam running away from the camera
    // stays visible at the far end without being thickened at the near one.
    const float h_start = readableHalfWidthAt(camera, height, start, h, kBeamPixels);
    const float h_end = readableHalfWidthAt(camera, height, end, h, kBeamPixels);
    float axis[3];
    // The camera-facing plane carries weight 1 and the two tilted ones 0.44 each, passed on in the
    // plane lane of their vertices.
    emitBeamPlane(r, e, start, end, p1, h_start, h_end, a, 1.0F);
    store(q1, axis);
    emitBeamPlane(r, e, start, end, axis, h_start, h_end, a, 0.44F);
    store(q2, axis);
    emitBeamPlane(r, e, start, end, axis, h_start, h_end, a, 0.44F);
    const float width = width_of(e);
    // The flare at the origin never has a half size below 0.58: a width of 0.3 gives 0.51 and is
    // raised, a width of 1 gives 1.7.
    emitBillboardAt(r, e, camera, e->position, std::fmax(1.7F * width, 0.58F), a, kKindFlare);
    // Here scale[0] acts as a flag for a flare at the far end, which is smaller than the one at
    // the origin and has its alpha held to 0.86 at most.
    if (e->scale[0] > 0.5F)
        emitBillboardAt(r, e, camera, end, std::fmax(1.15F * width, 0.34F), std::fmin(a, 0.86F),
                        kKindFlare);
}

void emit_entity(WeaponFxRenderer* r, const RenderEntity* e, std::uint32_t height,
                 const HostCamera* camera) {
    const float a = alpha_of(e);
    switch (e->effectKind) {
        case kKindTracer:
            emitTracer(r, e, height, camera, false);
            break;
        case kKindShield:
        case kKindHalo: {
            const bool emitted = emit_shield(r, e, camera, e->effectKind, a);
            if (diagnostics_enabled() && e->effectKind == kKindShield)
                report_shield(e, camera, emitted ? kWeaponFxVerticesPerQuad : 0);
            break;
        }
        case kKindGlow:
            emit_glow(r, e, camera, kKindGlow);
            break;
        case kKindBolt:
            // Above a speed of 1 a bolt is drawn as a tracer streak, and its vertices then carry
            // the tracer kind. Its effectKind is still 4, so emitTracer does not put the streak
            // off to the second pass. Slower bolts become a glow that keeps the bolt kind.
            if (length(load(e->velocity)) > 1.0F)
                emitTracer(r, e, height, camera, false);
            else
                emit_glow(r, e, camera, kKindBolt);
            break;
        case kKindFlare:
            // Skipping invisible flares saves quads for others. The flare widens as it fades: with
            // width and size 1, its half size is 0.18 at alpha 1 and 0.34 at alpha 0.5.
            if (a <= 0.001F) break;
            emitBillboardAt(
                r, e, camera, e->position,
                ((1.0F - a) * 0.32F + 0.18F) * size_of(e) * std::fmax(width_of(e), 0.2F), a,
                kKindFlare);
            break;
        case kKindBeam:
            emit_beam(r, e, height, camera);
            break;
        case kKindSpark:
            if (a <= 0.001F) break;
            emitBillboardAt(r, e, camera, e->position,
                            0.5F * std::fmax(width_of(e), 0.2F) * std::fmax(e->scale[0], 0.2F), a,
                            kKindSpark);
            break;
        default:  // 0 draws nothing here; 9 to 12 are explosions
            break;
    }
}

// Value-initialised so that every handle starts null; destroyWeaponFxRenderer depends on that to
// clean up a renderer whose creation stopped halfway. Returns null when the allocation fails.
WeaponFxRenderer* new_renderer() {
    auto* r = new (std::nothrow) WeaponFxRenderer{};
    if (r != nullptr) weaponFxCapacityReset(&r->capacity);
    return r;
}

// Returns a null handle if either shader module cannot be made. Depth is tested but not written,
// so solid geometry in front hides the effects while the quads never hide one another; as additive
// blending gives the same sum in any order, they need no sorting.
VkPipeline create_pipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass pass,
                           const char* directory) {
    char vertex_path[512];
    char fragment_path[512];
    std::snprintf(vertex_path, sizeof vertex_path, "%s/weapon_fx.vert.spv", directory);
    std::snprintf(fragment_path, sizeof fragment_path, "%s/weapon_fx.frag.spv", directory);
    VkShaderModule vertex = createShaderModule(device, vertex_path);
    VkShaderModule fragment =
        vertex == VK_NULL_HANDLE ? VK_NULL_HANDLE : createShaderModule(device, fragment_path);
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vertex != VK_NULL_HANDLE && fragment != VK_NULL_HANDLE) {
        const VkVertexInputBindingDescription binding{0, kWeaponFxVertexBytes,
                                                      VK_VERTEX_INPUT_RATE_VERTEX};
        const VkVertexInputAttributeDescription attributes[4] = {
            {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(WeaponFxVertex, position)},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(WeaponFxVertex, uv)},
            {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(WeaponFxVertex, color)},
            {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(WeaponFxVertex, kind)}};
        VkPipelineVertexInputStateCreateInfo input{};
        input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        input.vertexBindingDescriptionCount = 1;
        input.pVertexBindingDescriptions = &binding;
        input.vertexAttributeDescriptionCount = 4;
        input.pVertexAttributeDescriptions = attributes;
        // Light adds to what is behind: one × source + one × destination, colour and alpha.
        const VkPipelineColorBlendAttachmentState blend = blended_colour_attachment(
            VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE);
        GraphicsPipelineSettings settings{};
        settings.vertex_module = vertex;
        settings.fragment_module = fragment;
        settings.vertex_input = &input;
        settings.depth_test = true;
        settings.depth_write = false;
        settings.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
        settings.colour = PipelineColourOutput::kAdditive;
        settings.blend = &blend;
        pipeline = create_graphics_pipeline(device, layout, pass, settings);
    }
    // Vulkan needs the modules only while the pipeline is being created, so both are released here
    // on success and failure alike.
    if (vertex != VK_NULL_HANDLE) vkDestroyShaderModule(device, vertex, nullptr);
    if (fragment != VK_NULL_HANDLE) vkDestroyShaderModule(device, fragment, nullptr);
    return pipeline;
}

}  // namespace

void weaponFxCapacityReset(WeaponFxCapacity* c) {
    if (c != nullptr) *c = WeaponFxCapacity{};
}

// Only the per-frame count goes back to zero; peak and rejected keep running until a full reset.
void weaponFxCapacityBeginFrame(WeaponFxCapacity* c) {
    if (c != nullptr) c->primitives = 0;
}

// Each quad needs exactly one successful call before its emitQuad. That pairing keeps vertexCount
// at six times primitives and so keeps the writes inside the stream. A refusal is counted and
// leaves primitives as it was. Unlike its neighbours, it needs a non-null counter.
bool weaponFxCapacityTryReserve(WeaponFxCapacity* c) {
    if (c->primitives > kWeaponFxQuadCapacity - 1) {
        ++c->rejected;
        return false;
    }
    ++c->primitives;
    c->peak = std::max(c->peak, c->primitives);
    return true;
}

void weaponFxCapacitySnapshot(WeaponFxCapacity* out, const WeaponFxCapacity* c) {
    if (out != nullptr) *out = c != nullptr ? *c : WeaponFxCapacity{};
}

// Widens a half width w so that it covers at least m pixels at depth d, where s is the
// projection's vertical scale and h the height in pixels. A half width x covers x * s / d * h / 2
// pixels, which solved for x gives 2dm / (hs). With d = 100, m = 4, h = 1000 and s = 1 the floor
// is 0.8. Unusable input gives back w, or 0 if w is negative or not finite.
float weaponFxReadableHalfWidth(float w, float d, float s, float h, float m, float cap) {
    const float base = std::isfinite(w) && w >= 0.0F ? w : 0.0F;
    if (h == 0.0F || !std::isfinite(w) || !std::isfinite(d) || !std::isfinite(s) ||
        !std::isfinite(h) || !std::isfinite(m) || !std::isfinite(cap) || d < 0.001F || s < 0.001F ||
        !(m > 0.0F) || !(cap > 0.0F))
        return base;
    // The cap limits the floor, not the result: at d = 1000 in the example above the floor of 8 is
    // cut to 2.5, but a w of 3 still comes back as 3.
    return std::max(base, std::min(cap, d * 2.0F * m / (h * s)));
}

// The depth is the point's view-space z, from the third row of the column-major view matrix.
// Absolute values make the sign conventions of the view and of a flipped projection irrelevant,
// and also mean that points behind the camera are treated like those in front.
float readableHalfWidthAt(const HostCamera* camera, std::uint32_t height, const float point[3],
                          float halfWidth, float minimumPixels) {
    const float* v = camera->view;
    const float z = v[2] * point[0] + v[6] * point[1] + v[10] * point[2] + v[14];
    const float d = std::fabs(z);
    const float s = std::fabs(camera->projection[5]);
    if (!std::isfinite(d) || !std::isfinite(s) || d < 0.001F || s < 0.001F) return halfWidth;
    return weaponFxReadableHalfWidth(halfWidth, d, s, static_cast<float>(height), minimumPixels,
                                     kMaximumReadableHalfWidth);
}

// Takes the camera's right and up in world space from the first two rows of the view matrix. It
// refuses rows that are not finite, are shorter than 0.01 or are not square to each other, and
// leaves the outputs untouched in that case.
bool weaponFxBillboardBasis(const float view[16], float right[3], float up[3]) {
    const V3 r{view[0], view[4], view[8]};
    const V3 u{view[1], view[5], view[9]};
    const float rr = dot(r, r);
    const float uu = dot(u, u);
    if (!std::isfinite(rr) || !std::isfinite(uu) || rr < 0.0001F || uu < 0.0001F) return false;
    const V3 rn = r * (1.0F / std::sqrt(rr));
    const V3 un = u * (1.0F / std::sqrt(uu));
    // Written as a negated comparison so that a NaN also ends in refusal.
    if (!(std::fabs(dot(rn, un)) < 0.001F)) return false;
    store(rn, right);
    store(un, up);
    return true;
}

// Gives a unit vector perpendicular to axis, preferring the one also perpendicular to vector. It
// returns false, with out untouched, only when the fallback fails as well, as it does for a zero
// axis.
bool stablePerpendicular(const float axis[3], const float vector[3], float out[3]) {
    const V3 a = load(axis);
    V3 result{};
    if (normalise(cross(a, load(vector)), 0.0001F, result)) {
        store(result, out);
        return true;
    }
    // When the two inputs are nearly parallel, the coordinate axis least aligned with axis stands
    // in, which keeps the cross product well away from zero. For axis (0, 0, 1) and vector (0, 0,
    // 5), x and y tie, x wins, and the result is (0, 1, 0).
    const float ax = std::fabs(a.x);
    const float ay = std::fabs(a.y);
    const float az = std::fabs(a.z);
    V3 e{0.0F, 0.0F, 1.0F};
    if (ax <= ay && ax <= az)
        e = {1.0F, 0.0F, 0.0F};
    else if (ay <= az)
        e = {0.0F, 1.0F, 0.0F};
    if (!normalise(cross(a, e), 0.0001F, result)) return false;
    store(result, out);
    return true;
}

// The direction need not be a unit vector, since the length is divided by its own: direction (0,
// 0, 2) with length 10 ends 10 units along z, not 20. Lengths under 0.01 and directions without a
// usable length are refused before anything is written.
bool weaponFxResolveBeamSegment(const float start[3], const float direction[3], float beamLength,
                                float segmentStart[3], float segmentEnd[3]) {
    const V3 d = load(direction);
    const float l = length(d);
    if (!std::isfinite(beamLength) || beamLength < 0.01F || !std::isfinite(l) || l < 0.0001F)
        return false;
    const V3 s = load(start);
    store(s, segmentStart);
    store(s + d * (beamLength / l), segmentEnd);
    return true;
}

// Fills one vertex from the entity. The colour is multiplied by intensity but not by alpha, which
// travels separately in the fourth component. What the last three kind lanes mean depends on the
// kind.
void copyVertex(WeaponFxVertex* vertex, const float position[3], float u, float v,
                const RenderEntity* e, float alpha, std::uint32_t kind) {
    std::memcpy(vertex->position, position, sizeof vertex->position);
    vertex->uv[0] = u;
    vertex->uv[1] = v;
    // fmax also turns a NaN intensity into 0. Shields and halos brighten with the square root of
    // their scale, limited to 1 to 2.2: a scale of 1.44 multiplies by 1.2.
    float intensity = std::fmax(e->effectVector[3], 0.0F);
    if (kind == kKindShield || kind == kKindHalo)
        intensity *= std::sqrt(clamp_to(e->scale[0], 1.0F, 2.2F));
    const bool debug =
        (kind == kKindTracer || kind == kKindHalo || kind == kKindFlare) && e->debugColor[3] > 0.5F;
    const float* colour = debug ? e->debugColor : e->effectVector;
    for (int i = 0; i < 3; ++i)
        vertex->color[i] = colour[i] * intensity;
    vertex->color[3] = alpha;
    vertex->kind[0] = static_cast<float>(kind);
    // Zero in the second lane marks a streak; emitTracer sets it to 1 afterwards for a head
    // billboard.
    if (kind == kKindTracer) {
        vertex->kind[1] = 0.0F;
        vertex->kind[2] = 0.0F;
        vertex->kind[3] = 0.0F;
    } else if (kind == kKindHalo) {
        vertex->kind[1] = std::fmax(width_of(e), 0.2F) * 0.5F;
        vertex->kind[2] = e->velocity[1];
        vertex->kind[3] = e->velocity[2];
    } else {
        // The remaining kinds pass their velocity through unchanged. For beams the first of these
        // lanes is then replaced by the plane weight.
        std::memcpy(vertex->kind + 1, e->velocity, sizeof e->velocity);
    }
}

// Corners are named by side, not in drawing order: p0 and p1 are the v = 0 edge, p2 lies opposite
// p0 and p3 opposite p1. The triangles are p0, p1, p3 and p0, p3, p2, so passing p2 and p3 the
// wrong way round would twist the quad.
void emitQuad(WeaponFxRenderer* r, const RenderEntity* e, const float p0[3], const float p1[3],
              const float p2[3], const float p3[3], float alpha, std::uint32_t kind) {
    // The reservation bounds the stream; this only guards against a caller that skipped it.
    if (r->vertexCount + kWeaponFxVerticesPerQuad >
        kWeaponFxQuadCapacity * kWeaponFxVerticesPerQuad)
        return;
    WeaponFxVertex* out = r->vertices + r->vertexCount;
    copyVertex(out + 0, p0, 0.0F, 0.0F, e, alpha, kind);
    copyVertex(out + 1, p1, 1.0F, 0.0F, e, alpha, kind);
    copyVertex(out + 2, p3, 1.0F, 1.0F, e, alpha, kind);
    out[3] = out[0];
    out[4] = out[2];
    copyVertex(out + 5, p2, 0.0F, 1.0F, e, alpha, kind);
    r->vertexCount += kWeaponFxVerticesPerQuad;
}

// The basis is checked before the reservation, so an unusable view matrix costs no capacity and is
// not counted as a rejection.
bool emitBillboardAt(WeaponFxRenderer* r, const RenderEntity* e, const HostCamera* camera,
                     const float centre[3], float halfSize, float alpha, std::uint32_t kind) {
    float right[3];
    float up[3];
    if (!weaponFxBillboardBasis(camera->view, right, up)) return false;
    const V3 rr = load(right) * halfSize;
    const V3 uu = load(up) * halfSize;
    const V3 p = load(centre);
    if (!reserve(r)) return false;
    float p0[3], p1[3], p2[3], p3[3];
    store(p - rr - uu, p0);
    store(p + rr - uu, p1);
    store(p + rr + uu, p3);
    store(p - rr + uu, p2);
    emitQuad(r, e, p0, p1, p2, p3, alpha, kind);
    return true;
}

// Draws a tracer as a streak, or as a head billboard on the first pass for entities of the effect
// detail class. deferredStreak is true only in the second pass of syncWeaponFxRenderer, where it
// skips the head branch. Returns false if nothing was added.
bool emitTracer(WeaponFxRenderer* r, const RenderEntity* e, std::uint32_t height,
                const HostCamera* camera, bool deferredStreak) {
    const V3 velocity = load(e->velocity);
    const float speed = length(velocity);
    if (!(speed >= 0.0001F)) return false;
    const float a = alpha_of(e);
    const float s = size_of(e);
    // The tail shortens with alpha, so a faded tracer falls below 0.01 and drops out without a
    // separate alpha test. Size 1, effectPair[1] of 4 and alpha 0.5 give a tail of 2.
    const float tail_length = (0.25F * s + 0.75F) * std::fmax(e->effectPair[1], 0.25F) * a;
    if (!(tail_length >= 0.01F)) return false;
    const float half = 0.5F * std::fmax(width_of(e), 0.05F);
    if (!deferredStreak && e->effectKind == kKindTracer && e->lodClass == kLodClassEffect) {
        // The head now; its streak waits for whatever budget the frame has left.
        const float size = readableHalfWidthAt(camera, height, e->position, half, kTracerPixels);
        if (!emitBillboardAt(r, e, camera, e->position, size * s, a, kKindTracer)) return false;
        set_plane_lane(r, 1.0F);
        return true;
    }
    const V3 d = velocity * (1.0F / speed);
    const V3 p = load(e->position);
    // The streak reaches a quarter of its tail length ahead of the position, at most 0.8. A tail
    // of 2 puts the head 0.5 in front; from 3.2 on the limit holds.
    const V3 head = p + d * std::fmin(0.25F * tail_length, 0.8F);
    const V3 tail = p - d * tail_length;
    const V3 mid = (head + tail) * 0.5F;
    V3 side{};
    // The strip is widened across the line of sight so that it faces the eye. Seen end on, that
    // cross product vanishes and the camera's up vector supplies the side instead.
    if (!normalise(cross(d, load(camera->eye) - mid), 0.0001F, side) &&
        !normalise(cross(d, load(camera->up)), 0.0001F, side))
        return false;
    float middle[3];
    store(mid, middle);
    const float w = readableHalfWidthAt(camera, height, middle, half, kTracerPixels) * s;
    const V3 offset = side * w;
    if (!reserve(r)) return false;
    float p0[3], p1[3], p2[3], p3[3];
    store(tail - offset, p0);
    store(tail + offset, p1);
    store(head + offset, p3);
    store(head - offset, p2);
    emitQuad(r, e, p0, p1, p2, p3, a, kKindTracer);
    return true;
}

// Appends one beam plane, with its own half width at each end. The axis should be a unit vector,
// as the widths scale it directly, and the plane lane can only be set once the quad is in the
// stream.
bool emitBeamPlane(WeaponFxRenderer* r, const RenderEntity* e, const float start[3],
                   const float end[3], const float axis[3], float halfWidthStart,
                   float halfWidthEnd, float alpha, float planeValue) {
    if (!reserve(r)) return false;
    const V3 a = load(start);
    const V3 b = load(end);
    const V3 n = load(axis);
    float p0[3], p1[3], p2[3], p3[3];
    store(a - n * halfWidthStart, p0);
    store(a + n * halfWidthStart, p1);
    store(b + n * halfWidthEnd, p3);
    store(b - n * halfWidthEnd, p2);
    emitQuad(r, e, p0, p1, p2, p3, alpha, kKindBeam);
    set_plane_lane(r, planeValue);
    return true;
}

// Returns null on incomplete configuration or on any failure. Each later failure goes through
// destroyWeaponFxRenderer, which releases only what had been created by then.
WeaponFxRenderer* createWeaponFxRenderer(const WeaponFxRendererConfig* config) {
    if (config == nullptr || config->services == nullptr ||
        config->primaryRenderPass == VK_NULL_HANDLE || config->services->device == VK_NULL_HANDLE ||
        config->services->context == nullptr)
        return nullptr;
    WeaponFxRenderer* r = new_renderer();
    if (r == nullptr) return nullptr;
    r->services = config->services;
    r->device = config->services->device;
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                   kWeaponFxPushBytes};
    VkPipelineLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &push;
    if (vkCreatePipelineLayout(r->device, &layout, nullptr, &r->layout) != VK_SUCCESS) {
        destroyWeaponFxRenderer(r);
        return nullptr;
    }
    r->pipeline = create_pipeline(
        r->device, r->layout, config->primaryRenderPass,
        config->shaderDirectory != nullptr ? config->shaderDirectory : "assets/shaders");
    if (r->pipeline == VK_NULL_HANDLE) {
        destroyWeaponFxRenderer(r);
        return nullptr;
    }
    // The buffer stays mapped for the renderer's whole life, and host-coherent memory means sync
    // can write vertices without flushing them.
    void* mapped = nullptr;
    if (!tryCreateNamedBufferMemory(
            r->services->context, &r->stream, kWeaponFxVertexStreamBytes,
            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "weapon-fx-vertex-stream", kLifetimeApplication) ||
        vkMapMemory(r->device, r->stream.memory, 0, kWeaponFxVertexStreamBytes, 0, &mapped) !=
            VK_SUCCESS) {
        std::fputs("Failed to allocate or persistently map the weapon FX buffer\n", stderr);
        destroyWeaponFxRenderer(r);
        return nullptr;
    }
    r->vertices = static_cast<WeaponFxVertex*>(mapped);
    return r;
}

// The caller keeps ownership of the stream, which must be aligned for WeaponFxVertex, hold the
// full quad capacity and outlive the renderer. With no pipeline, recording returns early and
// destruction leaves the memory alone.
WeaponFxRenderer* create_weapon_fx_renderer_on_memory(std::uint8_t* stream) {
    if (stream == nullptr) return nullptr;
    WeaponFxRenderer* r = new_renderer();
    if (r != nullptr) r->vertices = reinterpret_cast<WeaponFxVertex*>(stream);
    return r;
}

// Rebuilds the vertex stream from its start. There is one stream rather than one per frame in
// flight, so the GPU must be done reading earlier vertices before this runs. Null arguments leave
// the previous frame's quads in place, while an empty view clears them.
void syncWeaponFxRenderer(WeaponFxRenderer* r, const BridgeView<RenderEntity*>* view,
                          std::uint64_t sceneExtent, const HostCamera* camera) {
    if (r == nullptr || view == nullptr || camera == nullptr || r->vertices == nullptr) return;
    r->vertexCount = 0;
    weaponFxCapacityBeginFrame(&r->capacity);
    if (view->items == nullptr || view->count <= 0) return;
    const std::uint32_t count = std::min(static_cast<std::uint32_t>(view->count), view->capacity);
    const std::uint32_t height = fx_extent_height(sceneExtent);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (const RenderEntity* e = view->items[i]) emit_entity(r, e, height, camera);
    }
    // Second pass: the deferred tracers get their streaks in entity order from the quads left
    // over, so under load they lose streaks before other effects lose quads. Stopping at the limit
    // keeps the streaks that found no room out of the rejected count.
    for (std::uint32_t i = 0; i < count && r->capacity.primitives <= kWeaponFxQuadCapacity - 1;
         ++i) {
        const RenderEntity* e = view->items[i];
        if (e != nullptr && e->effectKind == kKindTracer && e->lodClass == kLodClassEffect)
            emitTracer(r, e, height, camera, true);
    }
}

// Must be called inside a render pass compatible with the one given at creation. It does nothing
// when there are no vertices, the extent is empty or the renderer has no pipeline.
void recordWeaponFxRenderer(WeaponFxRenderer* r, VkCommandBuffer cb, std::uint64_t sceneExtent,
                            const HostCamera* camera) {
    const auto width = static_cast<std::uint32_t>(sceneExtent & 0xffffffffU);
    const std::uint32_t height = fx_extent_height(sceneExtent);
    if (r == nullptr || r->vertexCount == 0 || width == 0 || height == 0 || cb == VK_NULL_HANDLE ||
        camera == nullptr || r->pipeline == VK_NULL_HANDLE)
        return;
    const VkViewport viewport{0.0F, 0.0F, static_cast<float>(width), static_cast<float>(height),
                              0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline);
    // The view matrix fills the first 16 floats and the projection starts at the 17th, the layout
    // both shader stages receive.
    float push[kWeaponFxPushBytes / sizeof(float)];
    std::memcpy(push, camera->view, sizeof camera->view);
    std::memcpy(push + 16, camera->projection, sizeof camera->projection);
    vkCmdPushConstants(cb, r->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof push, push);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &r->stream.buffer, &offset);
    vkCmdDraw(cb, r->vertexCount, 1, 0, 0);
    ++r->recordedDraws;
}

// The counts describe the most recent sync, with peak and rejected covering the renderer's life. A
// null renderer gives all zeros.
void getWeaponFxTelemetry(WeaponFxTelemetry* out, const WeaponFxRenderer* r) {
    if (out == nullptr) return;
    *out = WeaponFxTelemetry{};
    if (r == nullptr) return;
    out->primitives = r->capacity.primitives;
    out->peak = r->capacity.peak;
    out->capacity = kWeaponFxQuadCapacity;
    out->rejected = r->capacity.rejected;
}

std::uint64_t getWeaponFxPrimitiveCount(const WeaponFxRenderer* r) {
    return r == nullptr ? 0 : r->capacity.primitives;
}

// Points into the live stream, not at a copy: the next sync overwrites it, and only the first
// weapon_fx_vertex_count entries belong to the current frame.
const WeaponFxVertex* weapon_fx_vertices(const WeaponFxRenderer* r) {
    return r == nullptr ? nullptr : r->vertices;
}

std::uint32_t weapon_fx_vertex_count(const WeaponFxRenderer* r) {
    return r == nullptr ? 0 : r->vertexCount;
}

std::uint64_t weapon_fx_recorded_draw_count(const WeaponFxRenderer* r) {
    return r == nullptr ? 0 : r->recordedDraws;
}

// Accepts null and partly built renderers. The GPU must have finished with the buffer and pipeline
// before this is called.
void destroyWeaponFxRenderer(WeaponFxRenderer* r) {
    if (r == nullptr) return;
    if (r->device != VK_NULL_HANDLE) {
        // vertices is set only after mapping has succeeded, so it tells whether there is a mapping
        // to undo before the memory is freed.
        if (r->stream.memory != VK_NULL_HANDLE && r->vertices != nullptr)
            vkUnmapMemory(r->device, r->stream.memory);
        if (r->stream.buffer != VK_NULL_HANDLE)
            destroyBufferMemory(r->services->context, &r->stream);
        if (r->pipeline != VK_NULL_HANDLE) vkDestroyPipeline(r->device, r->pipeline, nullptr);
        if (r->layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(r->device, r->layout, nullptr);
    }
    delete r;
}

}  // namespace drav_native

#pragma once
// The host's 64-byte light: what the bridge carries, the default lights, the lighting uniforms and
// the explosion lights read. Copied verbatim into GPU uniforms, so every offset is a contract.

#include <cstddef>
#include <cstdint>

namespace drav_native {

// Bytes of the clustered local-lighting uniform the lit shaders read beside the light records.
inline constexpr std::uint32_t kLocalLightingUniformBytes = 15392;

// Host light kinds.
enum HostLightKind : std::uint32_t {
    kHostLightPoint = 0,
    kHostLightSpot = 1,
    kHostLightDirectional = 2,
    kHostLightAmbient = 3,
};

// One light as every host consumer reads it: the bridge, the default lights, the lighting
// uniforms and the explosion lights. Copied verbatim into GPU uniforms.
struct HostLightRecord {
    float position[3];
    float range;
    float color[3];
    float color_w;  // always 1.0
    float direction[3];
    float outer_cone_cosine;
    std::uint32_t host_kind;
    float intensity;
    std::uint32_t priority;
    std::uint32_t identity;  // low 32 bits of the presentation id
};
static_assert(sizeof(HostLightRecord) == 64);
static_assert(offsetof(HostLightRecord, position) == 0);
static_assert(offsetof(HostLightRecord, range) == 12);
static_assert(offsetof(HostLightRecord, color) == 16);
static_assert(offsetof(HostLightRecord, color_w) == 28);
static_assert(offsetof(HostLightRecord, direction) == 32);
static_assert(offsetof(HostLightRecord, outer_cone_cosine) == 44);
static_assert(offsetof(HostLightRecord, host_kind) == 48);
static_assert(offsetof(HostLightRecord, intensity) == 52);
static_assert(offsetof(HostLightRecord, priority) == 56);
static_assert(offsetof(HostLightRecord, identity) == 60);

}  // namespace drav_native

#version 450
// The explosion's debris: one instance becomes 32 camera-facing shards (192 vertices) flying along
// directions hashed from the event's seed.

layout(location = 0) in vec4 inPositionRadius;
layout(location = 1) in vec4 inDirectionAge;
layout(location = 2) in vec4 inVelocityDuration;
layout(location = 3) in uvec4 inKindSeedMode;

layout(push_constant) uniform Camera {
    mat4 view;
    mat4 projection;
} camera;

layout(location = 0) out vec4 outTint;
layout(location = 1) out vec2 outSurface;
layout(location = 2) flat out uvec2 outKindMode;
layout(location = 3) out float outProgress;

const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                 vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

uint hash(uint x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float unit(uint x) {
    return float(hash(x) & 0xffffu) / 65535.0;
}

void main() {
    uint shard = uint(gl_VertexIndex / 6);
    vec2 corner = kCorners[gl_VertexIndex % 6];
    uint seed = inKindSeedMode.y ^ (shard * 0x9e3779b9u);
    vec3 direction = normalize(vec3(unit(seed) * 2.0 - 1.0, unit(seed + 1u) * 2.0 - 1.0,
                                    unit(seed + 2u) * 2.0 - 1.0) + vec3(0.0, 0.001, 0.0));
    float progress = clamp(inDirectionAge.w / max(inVelocityDuration.w, 0.001), 0.0, 1.0);
    float speed = 0.6 + unit(seed + 3u);
    vec3 centre = inPositionRadius.xyz +
                  direction * inPositionRadius.w * speed * (0.2 + 1.4 * progress) +
                  inVelocityDuration.xyz * inDirectionAge.w;
    float size = inPositionRadius.w * 0.06 * (1.0 - 0.5 * progress);
    vec4 eye = camera.view * vec4(centre, 1.0);
    eye.xy += corner * size;
    outSurface = vec2(1.0 - length(corner) * 0.5, 0.5);
    outTint = vec4(1.0, 0.8, 0.6, 1.0);
    outKindMode = inKindSeedMode.xz;
    outProgress = progress;
    gl_Position = camera.projection * eye;
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

#version 450
// The explosion's shock shell: one instance becomes a 72-quad shell (432 vertices), three bands of
// 24 around the event's direction, expanding faster than the fireball.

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

const int kAround = 24;
const int kBands = 3;
const float kPi = 3.14159265;
const ivec2 kCorners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(1, 1), ivec2(0, 0),
                                   ivec2(1, 1), ivec2(0, 1));

void main() {
    int quad = gl_VertexIndex / 6;
    ivec2 corner = kCorners[gl_VertexIndex % 6];
    float u = float(quad % kAround + corner.x) / float(kAround);
    float band = float(quad / kAround + corner.y) / float(kBands);
    vec3 axis = normalize(inDirectionAge.xyz);
    vec3 side = abs(axis.y) < 0.99 ? normalize(cross(axis, vec3(0.0, 1.0, 0.0)))
                                   : vec3(1.0, 0.0, 0.0);
    vec3 other = cross(axis, side);
    float angle = u * 2.0 * kPi;
    // From the equator towards the direction's pole: a cap of the shell.
    float elevation = band * 0.5 * kPi * 0.6;
    vec3 normal = cos(elevation) * (cos(angle) * side + sin(angle) * other) + sin(elevation) * axis;
    float progress = clamp(inDirectionAge.w / max(inVelocityDuration.w, 0.001), 0.0, 1.0);
    float radius = inPositionRadius.w * (0.3 + 1.7 * progress);
    vec3 world = inPositionRadius.xyz + normal * radius;
    vec4 eye = camera.view * vec4(world, 1.0);
    outSurface = vec2(1.0 - abs(band * 2.0 - 1.0), band);
    outTint = vec4(1.0, 1.0, 1.0, 0.6);
    outKindMode = inKindSeedMode.xz;
    outProgress = progress;
    gl_Position = camera.projection * eye;
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

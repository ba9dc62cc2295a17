#version 450
// The explosion fireball: one instance becomes a 20 x 16-quad sphere (1,920 vertices) that grows
// with the event's age.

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

const int kLongitudes = 20;
const int kLatitudes = 16;
const float kPi = 3.14159265;
const ivec2 kCorners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(1, 1), ivec2(0, 0),
                                   ivec2(1, 1), ivec2(0, 1));

void main() {
    int quad = gl_VertexIndex / 6;
    ivec2 corner = kCorners[gl_VertexIndex % 6];
    float u = float(quad % kLongitudes + corner.x) / float(kLongitudes);
    float v = float(quad / kLongitudes + corner.y) / float(kLatitudes);
    float theta = u * 2.0 * kPi;
    float phi = v * kPi;
    vec3 normal = vec3(sin(phi) * cos(theta), cos(phi), sin(phi) * sin(theta));
    float progress = clamp(inDirectionAge.w / max(inVelocityDuration.w, 0.001), 0.0, 1.0);
    float radius = inPositionRadius.w * (0.25 + 0.75 * sqrt(progress));
    vec3 world = inPositionRadius.xyz + normal * radius +
                 inVelocityDuration.xyz * inDirectionAge.w * 0.2;
    vec4 eye = camera.view * vec4(world, 1.0);
    // Brightest where the sphere faces the camera, soft at its rim.
    vec3 toEye = normalize(-eye.xyz);
    vec3 viewNormal = normalize(mat3(camera.view) * normal);
    outSurface = vec2(max(dot(viewNormal, toEye), 0.0), v);
    outTint = vec4(1.0, 0.9, 0.7, 1.0);
    outKindMode = inKindSeedMode.xz;
    outProgress = progress;
    gl_Position = camera.projection * eye;
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

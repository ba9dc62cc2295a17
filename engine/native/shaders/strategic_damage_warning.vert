#version 450
// Damage-warning particles as camera-facing quads: the quad's corners from the particle geometry,
// each instance one particle record of the live (or full) particle buffer.

layout(location = 0) in vec3 inCorner;
layout(location = 2) in vec2 inTexCoord;
layout(location = 4) in vec4 inPositionAge;
layout(location = 5) in vec4 inVelocitySeed;
layout(location = 7) in vec4 inColor;
layout(location = 8) in vec4 inSizeGlow;
layout(location = 9) in float inAlive;
layout(location = 10) in float inLifetime;

layout(std140, set = 0, binding = 0) uniform EmitterTransform {
    mat4 model;
    mat4 view;
    mat4 projection;
    vec4 eye;
} transform;

layout(location = 0) out vec2 outTexCoord;
layout(location = 1) out vec4 outColor;

void main() {
    vec4 world = transform.model * vec4(inPositionAge.xyz, 1.0);
    vec3 right = vec3(transform.view[0][0], transform.view[1][0], transform.view[2][0]);
    vec3 up = vec3(transform.view[0][1], transform.view[1][1], transform.view[2][1]);
    float size = inAlive > 0.5 ? inSizeGlow.x : 0.0;
    world.xyz += (right * inCorner.x + up * inCorner.y) * size;
    outTexCoord = inTexCoord;
    float age = clamp(inPositionAge.w / max(inLifetime, 0.001), 0.0, 1.0);
    outColor = vec4(inColor.rgb * inSizeGlow.y, inColor.a * (1.0 - age) * step(0.5, inAlive));
    gl_Position = transform.projection * transform.view * world;
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

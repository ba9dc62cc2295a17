#version 450
// The asset preview's thruster plume: each particle one camera-facing quad at its local position
// through the emitter's transform. View and projection come from the emitter's vertex uniform;
// the graphics stages take no push constants.

layout(location = 0) in vec3 inCorner;
layout(location = 2) in vec2 inTexCoord;
layout(location = 4) in vec4 inPositionAge;
layout(location = 5) in vec4 inVelocitySeed;
layout(location = 7) in vec4 inColor;
layout(location = 8) in vec4 inSizeFade;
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
    float scale = length(transform.model[0].xyz);
    float size = inAlive > 0.5 ? inSizeFade.x * scale : 0.0;
    world.xyz += (right * inCorner.x + up * inCorner.y) * size;
    outTexCoord = inTexCoord;
    outColor = vec4(inColor.rgb * inSizeFade.z, inColor.a * step(0.5, inAlive));
    gl_Position = transform.projection * transform.view * world;
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

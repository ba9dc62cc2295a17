#version 450
// Test fixture: one quad per particle, placed at the record's position and coloured from it.

layout(location = 0) in vec3 inPosition;
layout(location = 2) in vec2 inTexCoord;
layout(location = 4) in vec4 inParticlePosition;
layout(location = 5) in vec4 inParticleColor;
layout(location = 7) in vec4 inExtra0;
layout(location = 8) in vec4 inExtra1;
layout(location = 9) in float inSize;
layout(location = 10) in float inRotation;

// The first 64 of the emitter's 336 uniform bytes: the view-projection, column-major.
layout(set = 0, binding = 0) uniform EmitterVertex {
    mat4 viewProjection;
    vec4 values[17];
} emitter;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexCoord;

void main() {
    vec3 world = inParticlePosition.xyz + inPosition * inSize;
    outColor = inParticleColor;
    outTexCoord = inTexCoord;
    gl_Position = emitter.viewProjection * vec4(world, 1.0);
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

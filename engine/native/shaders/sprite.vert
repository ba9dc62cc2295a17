#version 450
// Sprites: 48-byte vertices; the push block holds the model matrix and projection x view.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec4 inColor;

layout(push_constant) uniform SpritePush {
    mat4 model;
    mat4 viewProjection;
} push;

layout(location = 0) out vec2 outTexCoord;
layout(location = 1) out vec4 outColor;

void main() {
    outTexCoord = inTexCoord;
    outColor = inColor;
    gl_Position = push.viewProjection * push.model * vec4(inPosition, 1.0);
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

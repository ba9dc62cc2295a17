#version 450
// Weapon effect quads: the host writes world-space corners into a 64-byte vertex stream; the stage
// only projects them and hands the texture coordinates, colour and kind lanes on.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec4 inColor;  // RGB times intensity, alpha
layout(location = 3) in vec4 inKind;   // emitted kind, then three lanes of that kind

layout(push_constant) uniform Camera {
    mat4 view;
    mat4 projection;
} camera;

layout(location = 0) out vec2 outTexCoord;
layout(location = 1) out vec4 outColor;
layout(location = 2) flat out vec4 outKind;

void main() {
    outTexCoord = inTexCoord;
    outColor = inColor;
    outKind = inKind;
    gl_Position = camera.projection * camera.view * vec4(inPosition, 1.0);
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

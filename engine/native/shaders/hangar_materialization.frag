#version 450
// The hangar materialization's sparks: the particle texture tinted by the team colour, additive.

layout(set = 1, binding = 0) uniform sampler2D particleTexture;

layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;

layout(location = 0) out vec4 outColor;

void main() {
    vec4 sampled = texture(particleTexture, inTexCoord);
    float strength = inColor.a * sampled.a;
    if (strength <= 0.002) {
        discard;
    }
    outColor = vec4(inColor.rgb * sampled.rgb, strength);
}

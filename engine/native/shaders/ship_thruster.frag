#version 450
// The ship's thruster plume: an additive glow of the particle texture on a soft round spot. The
// plume quality (constant 0) sets how many samples soften the spot's edge.

layout(constant_id = 0) const uint kPlumeQuality = 0u;

layout(set = 1, binding = 0) uniform sampler2D particleTexture;

layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;

layout(location = 0) out vec4 outColor;

void main() {
    uint samples = kPlumeQuality > 1u ? 6u : kPlumeQuality == 1u ? 4u : 1u;
    float alpha = 0.0;
    for (uint i = 0u; i < samples; ++i) {
        float angle = 6.2831853 * float(i) / float(samples);
        vec2 offset = samples > 1u ? vec2(cos(angle), sin(angle)) * 0.02 : vec2(0.0);
        alpha += texture(particleTexture, inTexCoord + offset).a;
    }
    alpha /= float(samples);
    float strength = inColor.a * alpha;
    if (strength <= 0.002) {
        discard;
    }
    outColor = vec4(inColor.rgb, strength);
}

#version 450
// The default particle style: the emitter's texture on a soft round spot, faded by the particle's
// remaining life.

layout(set = 1, binding = 0) uniform sampler2D particleTexture;

layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;

layout(location = 0) out vec4 outColor;

void main() {
    vec2 centred = inTexCoord * 2.0 - 1.0;
    float falloff = clamp(1.0 - dot(centred, centred), 0.0, 1.0);
    vec4 sampled = texture(particleTexture, inTexCoord);
    float alpha = inColor.a * sampled.a * falloff;
    if (alpha <= 0.002) {
        discard;
    }
    outColor = vec4(inColor.rgb * sampled.rgb, alpha);
}

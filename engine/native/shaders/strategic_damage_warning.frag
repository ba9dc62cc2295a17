#version 450
// Damage-warning particles: a soft round spark tinted by the particle's colour and brightness.

layout(set = 1, binding = 0) uniform sampler2D sparkTexture;

layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;

layout(location = 0) out vec4 outColor;

void main() {
    vec2 centred = inTexCoord * 2.0 - 1.0;
    float falloff = clamp(1.0 - dot(centred, centred), 0.0, 1.0);
    float alpha = inColor.a * falloff * falloff;
    if (alpha <= 0.002) {
        discard;
    }
    vec4 sampled = texture(sparkTexture, inTexCoord);
    outColor = vec4(inColor.rgb * sampled.rgb, alpha * sampled.a);
}

#version 450
// The asset preview's thruster plume: an additive glow (the pipeline adds colour times alpha), a
// soft round spot whose colour carries its brightness and whose alpha fades with the particle's
// remaining life.

layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;

layout(location = 0) out vec4 outColor;

void main() {
    vec2 centred = inTexCoord * 2.0 - 1.0;
    float falloff = clamp(1.0 - dot(centred, centred), 0.0, 1.0);
    float strength = inColor.a * falloff * falloff;
    if (strength <= 0.002) {
        discard;
    }
    outColor = vec4(inColor.rgb, strength);
}

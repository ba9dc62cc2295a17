#version 450
// A collapsing tower's fragments: hot shards drawn as soft squares without a texture.

layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;

layout(location = 0) out vec4 outColor;

void main() {
    vec2 centred = abs(inTexCoord * 2.0 - 1.0);
    float edge = 1.0 - max(centred.x, centred.y);
    float strength = inColor.a * clamp(edge * 3.0, 0.0, 1.0);
    if (strength <= 0.002) {
        discard;
    }
    outColor = vec4(inColor.rgb, strength);
}

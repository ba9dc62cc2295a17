#version 450
// Atlas texel times vertex colour. Constant 0 marks a scene rendered in linear 16-bit float, where
// the sRGB-authored colour is decoded first.

layout(constant_id = 0) const int kLinearTarget = 0;

layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;

layout(set = 0, binding = 0) uniform sampler2D atlas;

layout(location = 0) out vec4 outColor;

vec3 decodeSrgb(vec3 encoded) {
    vec3 low = encoded / 12.92;
    vec3 high = pow((encoded + 0.055) / 1.055, vec3(2.4));
    return mix(high, low, lessThanEqual(encoded, vec3(0.04045)));
}

void main() {
    vec4 color = texture(atlas, inTexCoord) * inColor;
    if (kLinearTarget != 0) color.rgb = decodeSrgb(clamp(color.rgb, 0.0, 1.0));
    outColor = color;
}

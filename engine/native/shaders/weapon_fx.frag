#version 450
// Weapon effect shading from the quad's texture coordinates and kind lane, written for additive
// blending (the output is already weighted by its alpha):
// - kinds 2 to 6 and 8, and the head of an effect-class tracer (kind 1 with its second lane 1):
//   a soft round glow with a hot centre;
// - kind 1: a streak, u across it and v from the tail (0) to the head (1), narrow and faint at
//   the tail, widening and brightening towards the head;
// - kind 7: one plane of a beam, u across it, a bright core scaled by the plane's value (1 for
//   the camera-facing plane, less for the crossed ones).

layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;
layout(location = 2) flat in vec4 inKind;

layout(push_constant) uniform Camera {
    mat4 view;
    mat4 projection;
} camera;

layout(location = 0) out vec4 outColor;

vec4 weighted(vec3 tint, float shape) {
    float a = clamp(inColor.a, 0.0, 1.0) * clamp(shape, 0.0, 4.0);
    return vec4(tint * a, a);
}

vec4 glow() {
    float r = length(inTexCoord * 2.0 - 1.0);
    float soft = 1.0 - smoothstep(0.0, 1.0, r);
    float core = exp(-r * r * 18.0);
    // The core drifts towards white so that a strong glow reads as hot, not as a flat disc.
    vec3 tint = mix(inColor.rgb, vec3(max(max(inColor.r, inColor.g), inColor.b)), core * 0.5);
    return weighted(tint, soft * soft + core);
}

vec4 streak() {
    float v = clamp(inTexCoord.y, 0.0, 1.0);
    float across = abs(inTexCoord.x * 2.0 - 1.0);
    float width = mix(0.2, 1.0, v);
    float body = 1.0 - smoothstep(width * 0.35, width, across);
    float along = v * v * (1.0 - smoothstep(0.92, 1.0, v) * 0.6);
    return weighted(inColor.rgb, body * along * 1.4);
}

vec4 beam() {
    float across = abs(inTexCoord.x * 2.0 - 1.0);
    float halo = 1.0 - smoothstep(0.0, 1.0, across);
    float core = exp(-across * across * 40.0);
    vec3 tint = mix(inColor.rgb, vec3(1.0), core * 0.6);
    return weighted(tint, (halo * halo * 0.6 + core * 1.6) * max(inKind.y, 0.0));
}

void main() {
    int kind = int(inKind.x + 0.5);
    if (kind == 7) {
        outColor = beam();
    } else if (kind == 1 && inKind.y < 0.5) {
        outColor = streak();
    } else if ((kind >= 1 && kind <= 6) || kind == 8) {
        outColor = glow();
    } else {
        outColor = vec4(0.0);
    }
}

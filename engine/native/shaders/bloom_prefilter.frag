#version 450
// Level 0 of the bloom pyramid: what the exposure lifts above 1, from a 4-tap box of the scene
// colour. Binding 1 names the pyramid being drawn and is never read here.

layout(set = 0, binding = 0) uniform sampler2D sceneColor;

layout(push_constant) uniform PostPush {
    float exposure;
    float parameter1;
    float parameter2;
    float bloomMode;
    float inverseWidth;
    float inverseHeight;
    float bloomLevels;
    float postQuality;
    float sceneScale;
} push;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

// A scaled scene fills only a corner of its image: taps stay half a texel inside it.
vec3 scene(vec2 uv, vec2 step) {
    return texture(sceneColor, min(uv * push.sceneScale, vec2(push.sceneScale) - 0.5 * step)).rgb;
}

void main() {
    vec2 step = vec2(push.inverseWidth, push.inverseHeight);
    vec3 sum = scene(inUv + vec2(-step.x, -step.y), step) + scene(inUv + vec2(step.x, -step.y), step) +
               scene(inUv + vec2(-step.x, step.y), step) + scene(inUv + vec2(step.x, step.y), step);
    outColor = vec4(max(sum * 0.25 * push.exposure - 1.0, vec3(0.0)), 1.0);
}

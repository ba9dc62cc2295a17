#version 450
// Tone map of the HDR scene colour into the swapchain image, with the bloom the pass chose:
// mode 2 the mean of the pyramid's levels, mode 1 a 9-tap threshold of the scene itself, 0 none;
// mode 3 copies a scaled LDR scene, already encoded, up to the window. Every post quality uses
// this form for now; constant 0 carries the quality. The mode is constant 1, one pipeline each:
// a software rasterizer runs both sides of a branch, so a mode chosen at run time would pay for
// the nine taps on every pixel. Constant 2 is the shading path: the software path's sRGB encoding
// does without pow(), its tone map without bloom fetches the scene's texels unfiltered, and its
// copy up to the window takes the nearest texel of the scene: the copy covers every pixel of the
// window, and a filtered sample there costs a software rasterizer about a third of the pass.

layout(constant_id = 0) const int kPostQuality = 0;
layout(constant_id = 1) const int kBloomMode = 0;
layout(constant_id = 2) const int kShadingPath = 0;

layout(set = 0, binding = 0) uniform sampler2D sceneColor;
layout(set = 0, binding = 1) uniform sampler2D bloomPyramid;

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

// `linear` in 0..1.
vec3 encodeSrgb(vec3 linear) {
    vec3 low = linear * 12.92;
    vec3 high;
    if (kShadingPath == 1) {
        // The curve above the linear toe from x^(1/2), x^(1/4), x^(1/8) and x (three square roots,
        // cheap on a CPU, where pow() is a log2 and an exp2): within 0.02 of a level of 255.
        vec3 s1 = sqrt(linear);
        vec3 s2 = sqrt(s1);
        vec3 s3 = sqrt(s2);
        high = 0.64236783 * s1 + 0.71210778 * s2 - 0.33686879 * s3 - 0.01756371 * linear;
    } else {
        high = 1.055 * pow(linear, vec3(1.0 / 2.4)) - 0.055;
    }
    return mix(high, low, lessThanEqual(linear, vec3(0.0031308)));
}

void main() {
    // A scaled scene fills only a corner of its image: the filter stays half a texel inside it.
    vec2 sceneLimit = vec2(push.sceneScale) - 0.5 * vec2(push.inverseWidth, push.inverseHeight);
    vec3 color;
    if (kShadingPath == 1 && kBloomMode == 3) {
        // Each window pixel repeats the scene texel under its centre, kept inside the scene's
        // corner: the scene's extent is its scale times the window's, rounded.
        vec2 texel = min(gl_FragCoord.xy * push.sceneScale,
                         sceneLimit / vec2(push.inverseWidth, push.inverseHeight));
        outColor = vec4(texelFetch(sceneColor, ivec2(texel), 0).rgb, 1.0);
        return;
    }
    if (kShadingPath == 1 && kBloomMode == 0) {
        // The software path tone-maps the scene texel for texel (over the scene's own extent, or
        // over a window of the scene's size): a fetch costs a CPU a fraction of a filtered sample.
        color = texelFetch(sceneColor, ivec2(gl_FragCoord.xy), 0).rgb;
    } else {
        color = texture(sceneColor, min(inUv * push.sceneScale, sceneLimit)).rgb;
    }
    if (kBloomMode == 3) {
        outColor = vec4(color, 1.0);
        return;
    }
    if (kBloomMode == 2) {
        int levels = int(push.bloomLevels + 0.5);
        if (levels > 0) {
            vec3 sum = vec3(0.0);
            for (int level = 0; level < levels; ++level)
                sum += textureLod(bloomPyramid, inUv, float(level)).rgb;
            color += push.parameter2 * sum / float(levels);
        }
    } else if (kBloomMode == 1) {
        vec2 step = 2.0 * vec2(push.inverseWidth, push.inverseHeight);
        vec3 sum = vec3(0.0);
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) {
                vec2 uv = min((inUv + vec2(x, y) * step) * push.sceneScale, sceneLimit);
                vec3 tap = texture(sceneColor, uv).rgb;
                sum += max(tap - 1.0, vec3(0.0));
            }
        color += push.parameter2 * sum / 9.0;
    }
    color *= push.exposure;
    vec3 mapped = vec3(1.0) - exp(-push.parameter1 * color);
    outColor = vec4(encodeSrgb(clamp(mapped, 0.0, 1.0)), 1.0);
}

#version 450
// The directional shadow map's fragment stage, used only by dithered or partly revealed casters:
// the discard rule of the basic fragment stage, read from the shadow record's bytes 120 (reveal
// present) and 124 (LOD dither). Depth only; no colour is written.

layout(location = 0) in vec3 inWorldPosition;
layout(location = 1) flat in vec4 inReveal;
layout(location = 2) flat in vec4 inValues;

float orderedThreshold(vec2 fragment) {
    const float bayer[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0,
                                      9.0, 15.0, 7.0, 13.0, 5.0);
    ivec2 cell = ivec2(fragment) & 3;
    return (bayer[cell.y * 4 + cell.x] + 0.5) / 16.0;
}

void main() {
    float dither = inValues.w;
    if (dither != 0.0) {
        bool below = orderedThreshold(gl_FragCoord.xy) < abs(dither) - 1.0;
        if (dither > 0.0 ? !below : below) discard;
    }
    if (inValues.z == 1.0 && dot(inWorldPosition, inReveal.xyz) > inReveal.w) discard;
}

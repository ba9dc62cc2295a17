#version 450
// The basic pipeline's vertex stage: the model vertex (binding 0) and the 208-byte instance record
// (binding 1, locations 5 to 17).

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in vec4 inTangent;
layout(location = 4) in vec4 inColor;
layout(location = 5) in vec4 inTransform0;
layout(location = 6) in vec4 inTransform1;
layout(location = 7) in vec4 inTransform2;
layout(location = 8) in vec4 inTransform3;
layout(location = 9) in vec4 inSurface0;
layout(location = 10) in vec4 inSurface1;
layout(location = 11) in vec4 inProceduralMaterial;
layout(location = 12) in vec4 inProceduralTerrain;
layout(location = 13) in vec4 inDebugColor;
layout(location = 14) in vec4 inInstanceValues;  // alpha, LOD tier, winding sign, LOD dither
layout(location = 15) in vec4 inAuxiliary;
layout(location = 16) in vec4 inAuxiliaryPair;  // pair, block marker, 0
layout(location = 17) in vec4 inMorph;

layout(set = 0, binding = 0) uniform FrameUniform {
    mat4 view;
    mat4 projection;
} frame;

// Morph targets are not applied yet: no generated model carries morph data.
layout(set = 2, binding = 4) readonly buffer MotionData {
    vec4 values[];
} motion;

layout(location = 0) out vec3 outWorldPosition;
layout(location = 1) out vec3 outNormal;
layout(location = 2) out vec2 outTexCoord;
layout(location = 3) out vec4 outTangent;
layout(location = 4) out vec4 outColor;
layout(location = 5) flat out vec4 outInstanceValues;
layout(location = 6) flat out vec4 outAuxiliary;
layout(location = 7) flat out vec4 outAuxiliaryPair;
layout(location = 8) flat out vec4 outSurface0;  // treatment weights 1 to 4
layout(location = 9) flat out vec4 outSurface1;  // strength, parameter, scaled weight, mode
layout(location = 10) flat out vec4 outProceduralMaterial;
layout(location = 11) flat out vec4 outProceduralTerrain;
layout(location = 12) flat out vec4 outDebugColor;
layout(location = 13) flat out vec3 outEmissiveGroups;

// A colour packed as the float value of 0xRRGGBB, as linear RGB.
vec3 unpackColor(float packed) {
    uint v = uint(clamp(packed, 0.0, 16777215.0));
    vec3 srgb = vec3(float((v >> 16) & 255u), float((v >> 8) & 255u), float(v & 255u)) / 255.0;
    return mix(pow((srgb + 0.055) / 1.055, vec3(2.4)), srgb / 12.92,
               vec3(lessThanEqual(srgb, vec3(0.04045))));
}

// Emissive groups. A model marks the triangles of emissive group g by a vertex colour whose fourth
// value is -g; such a triangle glows when bit g - 1 (modulo 16) of the block's group mask is set,
// in the two colours mixed by their weights, at the block's intensity. Everything else is dark.
// Worked out once a vertex, not once a pixel: it depends on nothing that varies inside a triangle.
const float kEmissiveGroupGain = 3.0;
vec3 emissiveGroups() {
    if (inAuxiliaryPair.z != 1.0) return vec3(0.0);
    float group = -inColor.w;
    if (group < 0.5) return vec3(0.0);
    uint bit = (uint(group + 0.5) - 1u) & 15u;
    uint mask = uint(clamp(inAuxiliaryPair.x, 0.0, 65535.0));
    if (((mask >> bit) & 1u) == 0u) return vec3(0.0);
    vec3 glow = unpackColor(inAuxiliary.x) * clamp(inAuxiliary.z, 0.0, 1.0) +
                unpackColor(inAuxiliary.y) * clamp(inAuxiliary.w, 0.0, 1.0);
    return glow * clamp(inAuxiliaryPair.y, 0.0, 1.0) * kEmissiveGroupGain;
}

void main() {
    mat4 transform = mat4(inTransform0, inTransform1, inTransform2, inTransform3);
    vec4 world = transform * vec4(inPosition, 1.0);
    outWorldPosition = world.xyz;
    outNormal = normalize(mat3(transform) * inNormal);
    outTexCoord = inTexCoord;
    outTangent = vec4(mat3(transform) * inTangent.xyz, inTangent.w);
    outColor = inColor;
    outInstanceValues = inInstanceValues;
    outAuxiliary = inAuxiliary;
    outAuxiliaryPair = inAuxiliaryPair;
    outSurface0 = inSurface0;
    outSurface1 = inSurface1;
    outProceduralMaterial = inProceduralMaterial;
    outProceduralTerrain = inProceduralTerrain;
    outDebugColor = inDebugColor;
    outEmissiveGroups = emissiveGroups();
    gl_Position = frame.projection * frame.view * world;
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

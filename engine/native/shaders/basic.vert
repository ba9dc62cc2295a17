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
    gl_Position = frame.projection * frame.view * world;
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

#version 450
// The basic pipeline's vertex stage: the model vertex (binding 0) and the 208-byte instance record
// (binding 1, locations 5 to 17). On the software shading path (constant 10, a CPU device's at the
// low and balanced tiers) it also sums the local lights at each vertex. Constant 11 is the
// fragment stage's channel list: without the emissive-group channel there is no glow to work out.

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

layout(constant_id = 10) const int kShadingPath = 0;
layout(constant_id = 11) const int kChannels = 0x7F;
const int kChannelEmissiveGroups = 0x20;

layout(set = 0, binding = 0) uniform FrameUniform {
    mat4 view;
    mat4 projection;
} frame;

// Morph targets are not applied yet: no generated model carries morph data.
layout(set = 2, binding = 4) readonly buffer MotionData {
    vec4 values[];
} motion;

// The clustered local-lighting uniform, as the fragment stage declares it.
struct LocalLight {
    vec4 positionRange;
    vec4 colorIntensity;
    vec4 directionCone;
};
layout(set = 1, binding = 4) uniform LocalLighting {
    layout(offset = 0) vec4 grid;     // origin x, origin z, inverse cell size, cell size
    layout(offset = 16) uvec4 sizes;  // selected, dimension, per cluster, candidates
    layout(offset = 32) LocalLight lights[64];
    layout(offset = 3104) uvec4 clusterCounts[256];
    layout(offset = 7200) uvec4 clusterLists[512];  // eight indices per cluster
} localLighting;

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
layout(location = 14) out vec3 outLocalLight;  // the software path's local lights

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

// The local lights of the vertex's cell of the grid, with the fragment stage's falloff and cone.
// A software rasterizer pays for this loop on every pixel (its indices differ from lane to lane,
// so every light record is a gather); once a vertex it costs next to nothing, and the light
// pools, several metres across, keep their shape on the arena's meshes.
vec3 vertexLocalLight(vec3 position, vec3 normal) {
    vec3 sum = vec3(0.0);
    int cx = int(floor((position.x - localLighting.grid.x) * localLighting.grid.z));
    int cz = int(floor((position.z - localLighting.grid.y) * localLighting.grid.z));
    if (localLighting.sizes.x == 0u || cx < 0 || cz < 0 || cx >= 16 || cz >= 16) return sum;
    int cell = cz * 16 + cx;
    uint count = min(localLighting.clusterCounts[cell].x, 8u);
    for (uint k = 0u; k < count; ++k) {
        uint index = localLighting.clusterLists[cell * 2 + int(k / 4u)][k % 4u];
        if (index >= 64u) continue;
        LocalLight l = localLighting.lights[index];
        vec3 toLight = l.positionRange.xyz - position;
        float d = length(toLight);
        float range = l.positionRange.w;
        if (range <= 0.0 || d >= range) continue;
        vec3 dir = d > 0.0 ? toLight / d : normal;
        float q = d / range;
        float falloff = max(1.0 - q * q, 0.0);
        float contribution = max(dot(normal, dir), 0.0) * falloff * falloff;
        if (dot(l.directionCone.xyz, l.directionCone.xyz) > 0.0) {
            float c = l.directionCone.w;
            float cosTheta = dot(-dir, normalize(l.directionCone.xyz));
            contribution *= smoothstep(c, (1.0 + c) * 0.5, cosTheta);
        }
        sum += l.colorIntensity.rgb * l.colorIntensity.w * contribution;
    }
    return sum;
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
    outEmissiveGroups = vec3(0.0);
    if ((kChannels & kChannelEmissiveGroups) != 0) outEmissiveGroups = emissiveGroups();
    outLocalLight = vec3(0.0);
    if (kShadingPath == 1) outLocalLight = vertexLocalLight(world.xyz, outNormal);
    gl_Position = frame.projection * frame.view * world;
    // The camera maps depth to -1..1; Vulkan clips at 0..1.
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}

#pragma once
// Byte layouts the host shares with the SPIR-V shaders: the model vertex, the material constants,
// the instance record, the frame and lighting uniforms, and the sprite vertex and push block.
// Every offset is pinned against the shader declarations.

#include "model/model_data.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

// The model vertex and the basic fragment stage's push constants (the material) are the model
// data's records.
static_assert(sizeof(ModelVertex) == 64);
static_assert(offsetof(ModelVertex, normal) == 12 && offsetof(ModelVertex, texcoord) == 24 &&
              offsetof(ModelVertex, tangent) == 32 && offsetof(ModelVertex, color) == 48);
static_assert(sizeof(ModelMaterial) == 48);
static_assert(offsetof(ModelMaterial, emissiveFactor) == 32 &&
              offsetof(ModelMaterial, emissiveStrength) == 44);

// Binding 1 of the basic pipeline, locations 5 to 17.
struct BasicInstanceRecord {
    float transform[16];
    float surface[8];
    float proceduralMaterial[4];
    float proceduralTerrain[4];
    float debugColor[4];
    float alpha;
    float lodTier;
    float winding;
    float lodDither;
    float auxiliary[4];
    float auxiliaryPair[2];
    float auxiliaryMarker;
    float reserved0;
    float morph[2];
    float reserved1[2];
};
static_assert(sizeof(BasicInstanceRecord) == 208);
static_assert(offsetof(BasicInstanceRecord, alpha) == 144 &&
              offsetof(BasicInstanceRecord, lodDither) == 156 &&
              offsetof(BasicInstanceRecord, auxiliary) == 160 &&
              offsetof(BasicInstanceRecord, auxiliaryMarker) == 184 &&
              offsetof(BasicInstanceRecord, morph) == 192);

// Set 0 binding 0 of the basic pipeline: view then projection, column-major.
struct FrameUniform {
    float view[16];
    float projection[16];
};
static_assert(sizeof(FrameUniform) == 128);

struct HostLightRecord {
    float position[3];
    float range;
    float color[3];
    float colorW;
    float direction[3];
    float outerConeCosine;
    std::uint32_t hostKind;  // 0 point, 1 spot, 2 directional, 3 ambient
    float intensity;
    std::uint32_t priority;
    std::uint32_t identity;
};
static_assert(sizeof(HostLightRecord) == 64);
static_assert(offsetof(HostLightRecord, direction) == 32 &&
              offsetof(HostLightRecord, hostKind) == 48 &&
              offsetof(HostLightRecord, intensity) == 52);

struct LightingUniform {
    HostLightRecord lights[5];
    float ambient[4];
    float eye[4];
    std::uint32_t lightCount;
    float sceneOpacity;
    std::uint8_t reserved[8];
    float shadowViewProjection[16];
    float shadowMinimumBias;
    float shadowSlopeBias;
    float postValue;
    float shadowsEnabled;
};
static_assert(sizeof(LightingUniform) == 448);
static_assert(offsetof(LightingUniform, ambient) == 320 && offsetof(LightingUniform, eye) == 336 &&
              offsetof(LightingUniform, lightCount) == 352 &&
              offsetof(LightingUniform, sceneOpacity) == 356 &&
              offsetof(LightingUniform, shadowViewProjection) == 368 &&
              offsetof(LightingUniform, shadowMinimumBias) == 432 &&
              offsetof(LightingUniform, shadowsEnabled) == 444);

inline constexpr std::uint32_t kLocalLightingUniformBytes = 15392;

// One sprite vertex; bytes 20 to 31 are not read.
struct SpriteVertex {
    float position[3];
    float texCoord[2];
    float unused[3];
    float color[4];
};
static_assert(sizeof(SpriteVertex) == 48);
static_assert(offsetof(SpriteVertex, texCoord) == 12 && offsetof(SpriteVertex, color) == 32);

// The sprite vertex stage's push block, column-major.
struct SpritePushConstants {
    float model[16];
    float viewProjection[16];
};
static_assert(sizeof(SpritePushConstants) == 128);

}  // namespace drav_native

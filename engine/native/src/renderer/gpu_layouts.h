#pragma once
// Byte layouts the host shares with the SPIR-V shaders: the model vertex, the material constants,
// the instance record, the frame and lighting uniforms, and the sprite vertex and push block.
// Every offset is pinned against the shader declarations.

#include "model/model_data.h"
#include "renderer/host_light.h"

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
              offsetof(LightingUniform, shadowSlopeBias) == 436 &&
              offsetof(LightingUniform, postValue) == 440 &&
              offsetof(LightingUniform, shadowsEnabled) == 444);

// One per particle emitter, "emitter-transform-uniform": the emitter's transform, the camera's
// view and projection and its eye; the last 128 bytes stay zero.
struct EmitterTransformUniform {
    float model[16];
    float view[16];
    float projection[16];
    float eye[4];
    std::uint8_t reserved[128];
};
static_assert(sizeof(EmitterTransformUniform) == 336);
static_assert(offsetof(EmitterTransformUniform, view) == 64 &&
              offsetof(EmitterTransformUniform, projection) == 128 &&
              offsetof(EmitterTransformUniform, eye) == 192 &&
              offsetof(EmitterTransformUniform, reserved) == 208);

// One per particle emitter, the compute configuration's "particle-emitter-uniform".
struct EmitterParamsUniform {
    float acceleration[4];
    float velocityMinimum[4];  // w: presentation value 2
    float velocityMaximum[4];  // w: presentation value 3
    float spawnMinimum[4];     // w: presentation value 0
    float spawnMaximum[4];     // w: presentation value 1
    float spawnRate;
    float lifetime;
    std::uint32_t controlMask;
    std::uint32_t thrusterFrameCount;
    float thrusterOrigins[16][4];
    float thrusterAxes[16][4];
    std::uint32_t thrusterControls[16][4];
};
static_assert(sizeof(EmitterParamsUniform) == 864);
static_assert(offsetof(EmitterParamsUniform, velocityMinimum) == 16 &&
              offsetof(EmitterParamsUniform, velocityMaximum) == 32 &&
              offsetof(EmitterParamsUniform, spawnMinimum) == 48 &&
              offsetof(EmitterParamsUniform, spawnMaximum) == 64 &&
              offsetof(EmitterParamsUniform, spawnRate) == 80 &&
              offsetof(EmitterParamsUniform, lifetime) == 84 &&
              offsetof(EmitterParamsUniform, controlMask) == 88 &&
              offsetof(EmitterParamsUniform, thrusterFrameCount) == 92 &&
              offsetof(EmitterParamsUniform, thrusterOrigins) == 96 &&
              offsetof(EmitterParamsUniform, thrusterAxes) == 352 &&
              offsetof(EmitterParamsUniform, thrusterControls) == 608);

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

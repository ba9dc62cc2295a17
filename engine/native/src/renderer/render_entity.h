#pragma once
// The render entity: the host's drawable. One model with up to three levels of detail, placed by
// position, rotation and scale, with the per-instance material channels the presentation supplies,
// up to four attachments (child models fixed in the entity's frame, each with its own spin), an
// optional baked-terrain model and the collision boxes of an optional physics body. The scene
// owner creates, writes and destroys entities; the frame loop runs applyEntityChanges once per
// frame before the visible list is built; the submission plans read the record directly. Every
// render resources reference is let go through the registry's one release function. Main thread
// only.

#include "renderer/visibility/clip_volume.h"

#include <cstdint>

struct PhysicsLibraryWorld;
struct PhysicsLibraryBody;
struct PhysicsLibraryBox;

namespace drav_native {

struct renderer_context;
struct RenderResources;
struct BakedTerrainInfo;
struct ImageData;

inline constexpr std::uint32_t kRenderAttachmentSlots = 4;
inline constexpr std::uint32_t kRenderVisibleEntityCapacity = 8192;
inline constexpr std::uint32_t kRenderLodClassCount = 11;  // classes 0 to 10

struct RenderAttachment {
    std::uint8_t active;
    RenderResources* resources;
    float offset[3];
    float forward[3];
    float up[3];
    float spinAxis[3];
    float spinAngle;
    float worldMatrix[16];
};

struct RenderEmissiveGroups {
    std::uint8_t present;
    float vector[4];
    std::uint16_t groupValue;
    float value;
};

struct RenderSurfaceReveal {
    std::uint8_t present;
    float vector[4];  // a unit normal and an offset
    float pair[2];    // band width and intensity
};

struct RenderEntity {
    float scale[3];
    float position[3];
    float rotation[4];  // w, x, y, z
    float velocity[3];
    float mass;
    float alpha;
    // Weights 1 to 4, strength, parameter (bits copied), scaled weight, mode 0 to 5.
    float surfaceTreatment[8];
    float proceduralMaterial[4];
    float proceduralTerrain[3];
    std::uint32_t proceduralTerrainMode;
    float debugColor[4];
    std::uint32_t effectKind;
    float effectVector[4];  // the effect parameters: 16 bytes, then 8, copied verbatim
    float effectPair[2];
    RenderEmissiveGroups emissiveGroups;
    RenderSurfaceReveal surfaceReveal;
    float lodDither;
    std::uint32_t morphTarget;  // 1-based, 0 none
    float morphWeight;
    float modelMatrix[16];  // column-major
    PhysicsLibraryBox* collisionBoxes;
    std::int32_t collisionBoxCount;
    std::uint8_t explicitCollisionBoxes;
    std::uint32_t collisionFilter[2];  // group, mask
    std::uint8_t noContactResponse;
    std::uint8_t kinematic;
    RenderResources* renderResourcesFull;
    RenderResources* renderResourcesReduced;
    RenderResources* renderResourcesCoarse;
    RenderAttachment attachments[kRenderAttachmentSlots];
    renderer_context* context;
    std::int32_t skinIndex;
    std::uint32_t lodClass;
    std::uint32_t lastLodTier;
    std::uint64_t lodGeneration;
    std::uint8_t lodStateValid;
    std::uint64_t renderComponentMask;
    std::uint8_t indexRangeSet;
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
    std::uint64_t physicsUserData;
    PhysicsLibraryBody* physicsBody;
    PhysicsLibraryWorld* physicsWorld;  // remembered by initEntityPhysics
};

struct RenderEntityDescription {
    const char* modelPath;  // full detail; each path may be null
    const char* reducedModelPath;
    const char* coarseModelPath;
    float position[3];
    float rotation[4];  // w, x, y, z
    float scale[3];
    float velocity[3];
    float mass;
    std::uint32_t collisionFilter[2];
    std::uint8_t noContactResponse;
    std::int32_t skinIndex;
    std::uint32_t lodClass;
    std::uint32_t effectKind;
    float effectVector[4];
    float effectPair[2];
};

// Null when the record cannot be allocated; a model that cannot be loaded leaves its tier null.
RenderEntity* createEntity(renderer_context* context, const RenderEntityDescription* description);
// Null-safe. The physics body must have been removed first.
void destroyEntity(renderer_context* context, RenderEntity* entity);

void setEntityPosition(RenderEntity* entity, float x, float y, float z);
void setEntityRotation(RenderEntity* entity, float w, float x, float y, float z);
void setEntityScale(RenderEntity* entity, float x, float y, float z);
void setEntityVelocity(RenderEntity* entity, float x, float y, float z);
void setEntityMass(RenderEntity* entity, float mass);
void setEntityDurov(RenderEntity* entity, float alpha);
void setEntitySkinIndex(RenderEntity* entity, std::int32_t index);
void setEntityRenderComponentMask(RenderEntity* entity, std::uint64_t mask);
float getEntityPositionX(const RenderEntity* entity);
float getEntityPositionY(const RenderEntity* entity);
float getEntityPositionZ(const RenderEntity* entity);
float getEntityRotationW(const RenderEntity* entity);
float getEntityRotationX(const RenderEntity* entity);
float getEntityRotationY(const RenderEntity* entity);
float getEntityRotationZ(const RenderEntity* entity);
float getEntityScaleX(const RenderEntity* entity);
float getEntityScaleY(const RenderEntity* entity);
float getEntityScaleZ(const RenderEntity* entity);
float getEntityVelocityX(const RenderEntity* entity);
float getEntityVelocityY(const RenderEntity* entity);
float getEntityVelocityZ(const RenderEntity* entity);
float getEntityMass(const RenderEntity* entity);
float getEntityDurov(const RenderEntity* entity);

// The parameter's 32 bits are stored unchanged.
void setEntitySurfaceTreatment(RenderEntity* entity, float strength, float w1, float w2, float w3,
                               float w4, float parameter, float requestedMode);
void setEntityProceduralMaterial(RenderEntity* entity, float a, float b, float c, float d);
void resetEntityProceduralMaterial(RenderEntity* entity);
void setEntityProceduralTerrain(RenderEntity* entity, float a, float b, float c,
                                std::uint32_t bits);
void resetEntityProceduralTerrain(RenderEntity* entity);
void setEntityDebugColor(RenderEntity* entity, float r, float g, float b, float a);

// Tier 2 coarse, else reduced, else full; tier 1 reduced, else full; otherwise full.
RenderResources* entityRenderResourcesForLod(const RenderEntity* entity, std::uint32_t tier);
bool setEntityRenderIndexRange(RenderEntity* entity, std::uint32_t first, std::uint32_t count);
// The model matrix and every active attachment's world matrix (world = M · F · R).
void applyEntityChanges(RenderEntity* entity);

bool configureEntityRenderAttachment(RenderEntity* entity, std::uint32_t slot,
                                     const char* modelPath, float ox, float oy, float oz, float fx,
                                     float fy, float fz, float ux, float uy, float uz, float ax,
                                     float ay, float az);
bool attachmentQuaternionBasis(float w, float x, float y, float z, float forwardOut[3],
                               float upOut[3]);
bool configureEntityRenderAttachmentQuaternion(RenderEntity* entity, std::uint32_t slot,
                                               const char* modelPath, float ox, float oy, float oz,
                                               float qw, float qx, float qy, float qz);
bool configureEntityResidentRenderAttachmentQuaternion(RenderEntity* entity, std::uint32_t slot,
                                                       RenderResources* residentResources, float ox,
                                                       float oy, float oz, float qw, float qx,
                                                       float qy, float qz);
bool setEntityRenderAttachmentFrameQuaternion(RenderEntity* entity, std::uint32_t slot, float ox,
                                              float oy, float oz, float qw, float qx, float qy,
                                              float qz);
void setEntityRenderAttachmentAngle(RenderEntity* entity, std::uint32_t slot, float angle);
// NaN for a null entity, a slot above 3 or an empty slot.
float getEntityRenderAttachmentAngle(const RenderEntity* entity, std::uint32_t slot);
void clearEntityRenderAttachment(RenderEntity* entity, std::uint32_t slot);
void releaseEntityRenderAttachment(renderer_context* context, RenderAttachment* attachment);

// Physics through the project's physics library layer. initEntityPhysics on an entity that
// already has a body prints its message and changes nothing.
void initEntityPhysics(RenderEntity* entity, PhysicsLibraryWorld* world, std::uint8_t kinematic);
void removeEntityPhysics(RenderEntity* entity, PhysicsLibraryWorld* world);
void updateEntityPhysicsTransform(RenderEntity* entity);
void attachEntityPhysicsUserData(RenderEntity* entity, std::uint64_t value);
void setEntityPhysicsActive(RenderEntity* entity, std::uint8_t active);
// Boxes of nine floats each: centre, half extent, three further values.
void setEntityCollisionBoxes(RenderEntity* entity, const float* boxes, std::int32_t count);
void setupEntityAABBs(RenderEntity* entity);

// Baked terrain: registry key "baked-terrain-" + name, shared by every entity of one terrain.
bool configureEntityBakedTerrainPresentation(renderer_context* context, RenderEntity* entity,
                                             const BakedTerrainInfo* terrainInfo);
bool configureEntityBakedTerrain(renderer_context* context, RenderEntity* entity,
                                 PhysicsLibraryWorld* world, const BakedTerrainInfo* terrainInfo);
bool initializeBakedTerrainTexture(ImageData* out, std::uint32_t width, std::uint32_t height,
                                   const std::uint8_t* rgba);

}  // namespace drav_native

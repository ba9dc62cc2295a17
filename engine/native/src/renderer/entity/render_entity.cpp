/*
 * Creates, updates and destroys render entities, which hold references to up to three detail
 * models and to attached models, and own a copy of their collision boxes. The plain setters only
 * store values; applyEntityChanges turns position, rotation and scale into the model matrix,
 * derives the active attachments' world matrices from it and passes the transform to bodies that
 * are kinematic or have zero mass. Functions that change an attachment through its entity run that
 * step themselves. A body is made by initEntityPhysics and removed by removeEntityPhysics, which
 * has to come before destroyEntity because destruction does not delete the body.
 */
#include "renderer/render_entity.h"

#include "drav_physics_layer/physics_layer.h"
#include "gpu/device.h"
#include "image/image_data.h"
#include "renderer/renderer_context.h"
#include "renderer/renderresources.h"
#include "terrain/baked_terrain.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace drav_native {

namespace {

constexpr const char* kSource = "engine/native/src/render/entity";

// The starting values that createEntity applies through the two reset functions.
constexpr float kDefaultProceduralMaterial[4] = {0.55F, 1.65F, 0.32F, 1.0F};
constexpr float kDefaultProceduralTerrain[3] = {0.0F, 1.0F, 0.35F};

// Below the lower bound gives it, above the upper bound gives it, anything else (NaN) is kept.
float clamp_keep(float value, float low, float high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

// min then max: a NaN becomes the upper bound.
float clamp_two_step(float value, float low, float high) {
    // fmin returns its other argument when one is NaN, which is why a NaN leaves the inner call as
    // the upper bound.
    return std::fmax(std::fmin(value, high), low);
}

// Very large components overflow to infinity, which configureEntityRenderAttachment catches by
// testing the length.
float length3(const float v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The output is written while the inputs are still being read, so it must not be the same array as
// either of them.
void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// A 4 × 4 column-major product.
void multiply(const float a[16], const float b[16], float out[16]) {
    // Element (row, column) lies at column * 4 + row. The output must not overlap an input, since
    // finished elements are stored before the later ones are computed.
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0F;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
    }
}

// Computes world = model × frame × spin: the attachment first turns about its spin axis in its own
// space, is then oriented and offset on the entity, and last follows the entity.
void attachment_world(const float model[16], RenderAttachment& a) {
    float d[3];
    // The third axis is up × forward: up (0, 1, 0) and forward (0, 0, 1) give (1, 0, 0). It is
    // normalized because the two may be slightly off perpendicular, and a zero length gives a zero
    // axis instead of a division by zero.
    cross(a.up, a.forward, d);
    const float dl = length3(d);
    for (float& v : d)
        v = dl == 0.0F ? 0.0F : v / dl;
    // Each written row is one column of the matrix: side, up, forward and offset.
    const float frame[16] = {d[0],         d[1],         d[2],         0.0F,
                             a.up[0],      a.up[1],      a.up[2],      0.0F,
                             a.forward[0], a.forward[1], a.forward[2], 0.0F,
                             a.offset[0],  a.offset[1],  a.offset[2],  1.0F};
    float k[3] = {a.spinAxis[0], a.spinAxis[1], a.spinAxis[2]};
    const float kl = length3(k);
    for (float& v : k)
        v = kl == 0.0F ? 0.0F : v / kl;
    const float c = std::cos(a.spinAngle);
    const float s = std::sin(a.spinAngle);
    const float t = 1.0F - c;
    // Rotation about the unit axis k by the spin angle in radians. A quarter turn about (0, 1, 0)
    // has c = 0, s = 1 and t = 1, so the first column is (0, 0, -1) and x turns to -z.
    const float spin[16] = {c + t * k[0] * k[0],
                            t * k[0] * k[1] + s * k[2],
                            t * k[0] * k[2] - s * k[1],
                            0.0F,
                            t * k[0] * k[1] - s * k[2],
                            c + t * k[1] * k[1],
                            t * k[1] * k[2] + s * k[0],
                            0.0F,
                            t * k[0] * k[2] + s * k[1],
                            t * k[1] * k[2] - s * k[0],
                            c + t * k[2] * k[2],
                            0.0F,
                            0.0F,
                            0.0F,
                            0.0F,
                            1.0F};
    float mf[16];
    multiply(model, frame, mf);
    float world[16];
    multiply(mf, spin, world);
    // The translation is M applied to (offset, 1), which M · F already carries in column 3.
    std::memcpy(a.worldMatrix, world, sizeof(world));
}

// Clearing the whole record after the release also clears the pointer and the active flag, so the
// same reference cannot be given back twice through this slot.
void release_slot(renderer_context* context, RenderAttachment* slot) {
    release_render_resources_reference(context, slot->resources);
    *slot = RenderAttachment{};
}

// Checks only that the slot exists; whether it is in use is a separate test on active.
bool valid_slot(const RenderEntity* entity, std::uint32_t slot) {
    return entity != nullptr && slot < kRenderAttachmentSlots;
}

// Refuses NaN, infinite and near-zero quaternions, which have no direction to normalize to.
bool quaternion_usable(float w, float x, float y, float z) {
    const float length = std::sqrt(w * w + x * x + y * y + z * z);
    return std::isfinite(length) && length >= 0.0001F;
}

}  // namespace

// Null is returned only for a missing description or a failed allocation. A model that fails to
// load leaves its tier null and the entity is still created.
RenderEntity* createEntity(renderer_context* context, const RenderEntityDescription* description) {
    if (description == nullptr) return nullptr;
    auto* entity = new (std::nothrow) RenderEntity{};
    if (entity == nullptr) return nullptr;
    const RenderEntityDescription& d = *description;
    entity->context = context;
    // All 64 bits are set, so a new entity starts with every render component enabled.
    entity->renderComponentMask = ~std::uint64_t{0};
    entity->alpha = 1.0F;
    std::memcpy(entity->scale, d.scale, sizeof(entity->scale));
    std::memcpy(entity->position, d.position, sizeof(entity->position));
    std::memcpy(entity->rotation, d.rotation, sizeof(entity->rotation));
    std::memcpy(entity->velocity, d.velocity, sizeof(entity->velocity));
    entity->mass = d.mass;
    entity->collisionFilter[0] = d.collisionFilter[0];
    entity->collisionFilter[1] = d.collisionFilter[1];
    entity->noContactResponse = d.noContactResponse;
    entity->skinIndex = d.skinIndex;
    entity->effectKind = d.effectKind;
    std::memcpy(entity->effectVector, d.effectVector, sizeof(entity->effectVector));
    std::memcpy(entity->effectPair, d.effectPair, sizeof(entity->effectPair));
    // A class outside the known range falls back to 0 instead of being stored.
    entity->lodClass = d.lodClass < kRenderLodClassCount ? d.lodClass : 0;
    resetEntityProceduralMaterial(entity);
    resetEntityProceduralTerrain(entity);
    if (d.modelPath != nullptr) {
        entity->renderResourcesFull = createRenderResourcesFromFile(context, d.modelPath);
    }
    if (d.reducedModelPath != nullptr) {
        entity->renderResourcesReduced = createRenderResourcesFromFile(context, d.reducedModelPath);
    }
    if (d.coarseModelPath != nullptr) {
        entity->renderResourcesCoarse = createRenderResourcesFromFile(context, d.coarseModelPath);
    }
    const RenderResources* full = entity->renderResourcesFull;
    if (full != nullptr && full->bounds != nullptr && full->boundsCount >= 1) {
        // The bounds are copied as raw bytes, so the two structs must keep the same layout; this
        // assertion catches a difference in size only.
        static_assert(sizeof(PhysicsLibraryBox) == sizeof(ModelNodeBounds));
        const auto count = static_cast<std::size_t>(full->boundsCount);
        // The entity gets its own boxes because setupEntityAABBs rewrites them per entity, while
        // the bounds belong to the shared model. If the allocation fails the count stays 0, which
        // initEntityPhysics later reports.
        entity->collisionBoxes = new (std::nothrow) PhysicsLibraryBox[count];
        if (entity->collisionBoxes != nullptr) {
            std::memcpy(entity->collisionBoxes, full->bounds, count * sizeof(PhysicsLibraryBox));
            entity->collisionBoxCount = full->boundsCount;
        }
    }
    return entity;
}

// Gives back the references of the three tiers and the attachments before the record is freed. A
// null entity is ignored.
void destroyEntity(renderer_context* context, RenderEntity* entity) {
    if (entity == nullptr) return;
    delete[] entity->collisionBoxes;
    entity->collisionBoxes = nullptr;
    entity->collisionBoxCount = 0;
    release_render_resources_reference(context, entity->renderResourcesFull);
    entity->renderResourcesFull = nullptr;
    release_render_resources_reference(context, entity->renderResourcesReduced);
    entity->renderResourcesReduced = nullptr;
    release_render_resources_reference(context, entity->renderResourcesCoarse);
    entity->renderResourcesCoarse = nullptr;
    for (RenderAttachment& slot : entity->attachments)
        releaseEntityRenderAttachment(context, &slot);
    delete entity;
}

// Like the other transform setters it needs a non-null entity, and nothing is rebuilt until
// applyEntityChanges runs.
void setEntityPosition(RenderEntity* e, float x, float y, float z) {
    e->position[0] = x;
    e->position[1] = y;
    e->position[2] = z;
}
// The order is w, x, y, z. The quaternion need not be of unit length for drawing, since
// applyEntityChanges normalizes a local copy and leaves the stored values alone.
void setEntityRotation(RenderEntity* e, float w, float x, float y, float z) {
    e->rotation[0] = w;
    e->rotation[1] = x;
    e->rotation[2] = y;
    e->rotation[3] = z;
}
void setEntityScale(RenderEntity* e, float x, float y, float z) {
    e->scale[0] = x;
    e->scale[1] = y;
    e->scale[2] = z;
}
void setEntityVelocity(RenderEntity* e, float x, float y, float z) {
    e->velocity[0] = x;
    e->velocity[1] = y;
    e->velocity[2] = z;
}
// Does not alter a body that already exists, as the mass is handed over when the body is created.
// It does decide at once whether applyEntityChanges pushes the transform: at zero mass it does.
void setEntityMass(RenderEntity* e, float mass) {
    e->mass = mass;
}
// Writes alpha, which starts at 1, without limiting its range.
void setEntityDurov(RenderEntity* e, float alpha) {
    e->alpha = alpha;
}
void setEntitySkinIndex(RenderEntity* e, std::int32_t index) {
    e->skinIndex = index;
}
// Accepts a null entity, unlike the setters above.
void setEntityRenderComponentMask(RenderEntity* e, std::uint64_t mask) {
    if (e != nullptr) e->renderComponentMask = mask;
}
// The getters return the stored values, which may be newer than the model matrix.
float getEntityPositionX(const RenderEntity* e) {
    return e->position[0];
}
float getEntityPositionY(const RenderEntity* e) {
    return e->position[1];
}
float getEntityPositionZ(const RenderEntity* e) {
    return e->position[2];
}
// Index 0 holds w, so x, y and z sit one place later than in the position array.
float getEntityRotationW(const RenderEntity* e) {
    return e->rotation[0];
}
float getEntityRotationX(const RenderEntity* e) {
    return e->rotation[1];
}
float getEntityRotationY(const RenderEntity* e) {
    return e->rotation[2];
}
float getEntityRotationZ(const RenderEntity* e) {
    return e->rotation[3];
}
float getEntityScaleX(const RenderEntity* e) {
    return e->scale[0];
}
float getEntityScaleY(const RenderEntity* e) {
    return e->scale[1];
}
float getEntityScaleZ(const RenderEntity* e) {
    return e->scale[2];
}
float getEntityVelocityX(const RenderEntity* e) {
    return e->velocity[0];
}
float getEntityVelocityY(const RenderEntity* e) {
    return e->velocity[1];
}
float getEntityVelocityZ(const RenderEntity* e) {
    return e->velocity[2];
}
float getEntityMass(const RenderEntity* e) {
    return e->mass;
}
float getEntityDurov(const RenderEntity* e) {
    return e->alpha;
}

// Fills eight floats: four weights limited to 0 to 1, the strength, the parameter, a value derived
// from the first weight, and the mode. The strength has a lower bound of 0 but no upper one.
void setEntitySurfaceTreatment(RenderEntity* e, float strength, float w1, float w2, float w3,
                               float w4, float parameter, float requestedMode) {
    const float weights[4] = {clamp_keep(w1, 0.0F, 1.0F), clamp_keep(w2, 0.0F, 1.0F),
                              clamp_keep(w3, 0.0F, 1.0F), clamp_keep(w4, 0.0F, 1.0F)};
    std::memcpy(e->surfaceTreatment, weights, sizeof(weights));
    e->surfaceTreatment[4] = strength < 0.0F ? 0.0F : strength;
    std::memcpy(&e->surfaceTreatment[5], &parameter, sizeof(float));
    // Uses the limited weight, so this value stays within 0 to 0.8; a first weight of 0.5 gives
    // 0.4.
    e->surfaceTreatment[6] = 0.8F * weights[0];
    float mode = 0.0F;
    // Stored modes are one above the requested ones, and the half-way limits absorb rounding: 1
    // gives 2, 2 gives 3, 3 gives 4, and anything above 3.5 gives 5. At 0.5 or below, or for NaN,
    // the weights decide: 1 if their sum is positive, otherwise 0.
    if (requestedMode > 3.5F) {
        mode = 5.0F;
    } else if (requestedMode > 2.5F) {
        mode = 4.0F;
    } else if (requestedMode > 1.5F) {
        mode = 3.0F;
    } else if (requestedMode > 0.5F) {
        mode = 2.0F;
    } else if (weights[0] + weights[1] + weights[2] + weights[3] > 0.0F) {
        mode = 1.0F;
    }
    e->surfaceTreatment[7] = mode;
}

// Values outside a range are moved to its nearest end, so -5 for the first becomes 0 and 0.1 for
// the last becomes 0.25. A NaN is stored as the upper end.
void setEntityProceduralMaterial(RenderEntity* e, float a, float b, float c, float d) {
    e->proceduralMaterial[0] = clamp_two_step(a, 0.0F, 4096.0F);
    e->proceduralMaterial[1] = clamp_two_step(b, 0.0F, 4.0F);
    e->proceduralMaterial[2] = clamp_two_step(c, 0.0F, 2.0F);
    e->proceduralMaterial[3] = clamp_two_step(d, 0.25F, 4.0F);
}

void resetEntityProceduralMaterial(RenderEntity* e) {
    std::memcpy(e->proceduralMaterial, kDefaultProceduralMaterial, sizeof(e->proceduralMaterial));
}

// The two clamps treat NaN differently: it survives in the first and third value but becomes 4 in
// the second. The mode bits are stored unchecked.
void setEntityProceduralTerrain(RenderEntity* e, float a, float b, float c, std::uint32_t bits) {
    e->proceduralTerrain[0] = clamp_keep(a, 0.0F, 1.0F);
    e->proceduralTerrain[1] = clamp_two_step(b, 0.25F, 4.0F);
    e->proceduralTerrain[2] = clamp_keep(c, 0.0F, 1.0F);
    e->proceduralTerrainMode = bits;
}

// The mode is cleared with the values, so bits from an earlier call do not outlive the reset.
void resetEntityProceduralTerrain(RenderEntity* e) {
    std::memcpy(e->proceduralTerrain, kDefaultProceduralTerrain, sizeof(e->proceduralTerrain));
    e->proceduralTerrainMode = 0;
}

void setEntityDebugColor(RenderEntity* e, float r, float g, float b, float a) {
    e->debugColor[0] = clamp_keep(r, 0.0F, 1.0F);
    e->debugColor[1] = clamp_keep(g, 0.0F, 1.0F);
    e->debugColor[2] = clamp_keep(b, 0.0F, 1.0F);
    e->debugColor[3] = clamp_keep(a, 0.0F, 1.0F);
}

// Falls back towards more detail when a tier is missing: 2 tries coarse, reduced, then full; 1
// tries reduced, then full; other values give full. The result may be null, and no reference is
// added for the caller.
RenderResources* entityRenderResourcesForLod(const RenderEntity* entity, std::uint32_t tier) {
    if (entity == nullptr) return nullptr;
    if (tier == 2) {
        if (entity->renderResourcesCoarse != nullptr) return entity->renderResourcesCoarse;
        if (entity->renderResourcesReduced != nullptr) return entity->renderResourcesReduced;
        return entity->renderResourcesFull;
    }
    if (tier == 1 && entity->renderResourcesReduced != nullptr) {
        return entity->renderResourcesReduced;
    }
    return entity->renderResourcesFull;
}

// Limits the entity to part of its full model's index list. On refusal the earlier range stays in
// force.
bool setEntityRenderIndexRange(RenderEntity* entity, std::uint32_t first, std::uint32_t count) {
    if (entity == nullptr) return false;
    RenderResourcesGeometry geometry{};
    if (!render_resources_geometry(entity->renderResourcesFull, &geometry)) return false;
    const std::uint64_t indices = geometry.view.indexCount;
    if (indices == 0 || geometry.view.blend != 0) return false;
    // The count must be whole triangles inside the list. Testing first against the total
    // beforehand keeps the subtraction from wrapping. With 300 indices, first 240 and count 60
    // pass, while count 63 fails because only 60 remain.
    if (count == 0 || count % 3 != 0 || first > indices || indices - first < count) return false;
    entity->indexRangeSet = 1;
    entity->firstIndex = first;
    entity->indexCount = count;
    return true;
}

// Must run after the plain transform setters for their values to reach the matrices. A null entity
// is ignored.
void applyEntityChanges(RenderEntity* entity) {
    if (entity == nullptr) return;
    float* m = entity->modelMatrix;
    float w = entity->rotation[0];
    float x = entity->rotation[1];
    float y = entity->rotation[2];
    float z = entity->rotation[3];
    const float length = std::sqrt(w * w + x * x + y * y + z * z);
    // A zero quaternion gives the identity rotation. A NaN length also fails this comparison and
    // takes the same path, so it does not spread into the matrix.
    if (length > 0.0F) {
        w /= length;
        x /= length;
        y /= length;
        z /= length;
    } else {
        w = 1.0F;
        x = y = z = 0.0F;
    }
    const float s = 2.0F;
    // The columns are the rotated x, y and z axes. A quarter turn about z has w = z = 0.7071, so
    // the first column is (0, 1, 0).
    const float c0[3] = {1.0F - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)};
    const float c1[3] = {s * (x * y - w * z), 1.0F - s * (x * x + z * z), s * (y * z + w * x)};
    const float c2[3] = {s * (x * z + w * y), s * (y * z - w * x), 1.0F - s * (x * x + y * y)};
    for (int i = 0; i < 3; ++i) {
        // The scale multiplies whole columns, so it acts along the entity's own axes before
        // rotation: with x scale 2, the quarter turn about z gives (0, 2, 0) here.
        m[0 + i] = c0[i] * entity->scale[0];
        m[4 + i] = c1[i] * entity->scale[1];
        m[8 + i] = c2[i] * entity->scale[2];
        m[12 + i] = entity->position[i];
    }
    m[3] = m[7] = m[11] = 0.0F;
    m[15] = 1.0F;
    // Has to follow the matrix above, on which every attachment is based.
    for (RenderAttachment& a : entity->attachments) {
        if (a.active != 0) attachment_world(m, a);
    }
    // A body with mass that is not kinematic is left alone, so that this step does not overwrite
    // its simulated motion with the stored transform.
    if (entity->physicsBody != nullptr && (entity->kinematic != 0 || entity->mass == 0.0F)) {
        updatePhysicsRigidBodyTransform(entity->physicsBody, entity->position, entity->rotation,
                                        entity->velocity);
    }
}

// Loads a model into a slot, replacing what was there. Bad arguments are refused before the slot
// is touched, but a model that fails to load leaves the slot empty, because the old one has been
// released by then.
bool configureEntityRenderAttachment(RenderEntity* entity, std::uint32_t slot,
                                     const char* modelPath, float ox, float oy, float oz, float fx,
                                     float fy, float fz, float ux, float uy, float uz, float ax,
                                     float ay, float az) {
    if (!valid_slot(entity, slot) || modelPath == nullptr || modelPath[0] == '\0') return false;
    const float axis[3] = {ax, ay, az};
    const float forward[3] = {fx, fy, fz};
    const float up[3] = {ux, uy, uz};
    const float al = length3(axis);
    const float fl = length3(forward);
    const float ul = length3(up);
    for (float l : {al, fl, ul}) {
        // Anything shorter cannot be normalized reliably; infinite and NaN lengths are refused
        // too.
        if (!std::isfinite(l) || l < 0.0001F) return false;
    }
    const float dot = fx * ux + fy * uy + fz * uz;
    // The quotient is the cosine of the angle between forward and up, so they may be up to about
    // 1.4 degrees off perpendicular. attachment_world relies on this to get a usable third axis.
    if (!std::isfinite(dot) || std::fabs(dot) / (fl * ul) > 0.025F) return false;
    if (!finite3(ox, oy, oz)) return false;
    RenderAttachment& a = entity->attachments[slot];
    release_slot(entity->context, &a);
    a.resources = createRenderResourcesFromFile(entity->context, modelPath);
    if (a.resources == nullptr) return false;
    a.active = 1;
    // Only unit vectors are stored, so the caller's lengths do not scale the attachment.
    for (int i = 0; i < 3; ++i) {
        a.forward[i] = forward[i] / fl;
        a.up[i] = up[i] / ul;
        a.spinAxis[i] = axis[i] / al;
    }
    a.offset[0] = ox;
    a.offset[1] = oy;
    a.offset[2] = oz;
    a.spinAngle = 0.0F;
    applyEntityChanges(entity);
    return true;
}

// Turns a quaternion of any usable length into the forward and up directions that a slot stores.
// The outputs are not written when it fails.
bool attachmentQuaternionBasis(float w, float x, float y, float z, float forwardOut[3],
                               float upOut[3]) {
    if (!quaternion_usable(w, x, y, z) || forwardOut == nullptr || upOut == nullptr) return false;
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(length > 0.0F)) {
        forwardOut[0] = 0.0F;
        forwardOut[1] = 0.0F;
        forwardOut[2] = 1.0F;
        upOut[0] = 0.0F;
        upOut[1] = 1.0F;
        upOut[2] = 0.0F;
        return true;
    }
    w /= length;
    x /= length;
    y /= length;
    z /= length;
    // Forward is the rotated +z axis and up the rotated +y axis. A quarter turn about y, w = y =
    // 0.7071, gives forward (1, 0, 0) and up (0, 1, 0).
    forwardOut[0] = 2.0F * (x * z + w * y);
    forwardOut[1] = 2.0F * (y * z - w * x);
    forwardOut[2] = w * w - x * x - y * y + z * z;
    upOut[0] = 2.0F * (x * y - w * z);
    upOut[1] = w * w - x * x + y * y - z * z;
    upOut[2] = 2.0F * (y * z + w * x);
    return true;
}

// Takes the orientation as a quaternion and fixes the spin axis at y. The spin acts in the
// attachment's own space, so this is a turn about its up direction.
bool configureEntityRenderAttachmentQuaternion(RenderEntity* entity, std::uint32_t slot,
                                               const char* modelPath, float ox, float oy, float oz,
                                               float qw, float qx, float qy, float qz) {
    if (!quaternion_usable(qw, qx, qy, qz)) return false;
    float forward[3];
    float up[3];
    if (!attachmentQuaternionBasis(qw, qx, qy, qz, forward, up)) return false;
    return configureEntityRenderAttachment(entity, slot, modelPath, ox, oy, oz, forward[0],
                                           forward[1], forward[2], up[0], up[1], up[2], 0.0F, 1.0F,
                                           0.0F);
}

// Shares a model that is already loaded instead of reading one from a path. The slot takes a
// reference of its own, which release_slot gives back.
bool configureEntityResidentRenderAttachmentQuaternion(RenderEntity* entity, std::uint32_t slot,
                                                       RenderResources* residentResources, float ox,
                                                       float oy, float oz, float qw, float qx,
                                                       float qy, float qz) {
    if (!valid_slot(entity, slot) || !finite3(ox, oy, oz)) return false;
    float forward[3];
    float up[3];
    if (!attachmentQuaternionBasis(qw, qx, qy, qz, forward, up)) return false;
    // The new reference is taken before the old one is released. If the slot already holds this
    // same model, its count cannot drop to zero in between.
    if (!retainResidentRenderResources(residentResources)) return false;
    RenderAttachment& a = entity->attachments[slot];
    release_slot(entity->context, &a);
    // The slot must be active before the call below, which refuses inactive ones. The other
    // conditions it tests have already been met here.
    a.active = 1;
    a.resources = residentResources;
    return setEntityRenderAttachmentFrameQuaternion(entity, slot, ox, oy, oz, qw, qx, qy, qz);
}

// Moves and turns an attachment while keeping its model. The spin axis returns to y and the angle
// to 0, so a spinning part needs its angle set again afterwards.
bool setEntityRenderAttachmentFrameQuaternion(RenderEntity* entity, std::uint32_t slot, float ox,
                                              float oy, float oz, float qw, float qx, float qy,
                                              float qz) {
    if (!valid_slot(entity, slot) || entity->attachments[slot].active == 0 ||
        !finite3(ox, oy, oz)) {
        return false;
    }
    float forward[3];
    float up[3];
    if (!attachmentQuaternionBasis(qw, qx, qy, qz, forward, up)) return false;
    RenderAttachment& a = entity->attachments[slot];
    a.offset[0] = ox;
    a.offset[1] = oy;
    a.offset[2] = oz;
    std::memcpy(a.forward, forward, sizeof(forward));
    std::memcpy(a.up, up, sizeof(up));
    a.spinAxis[0] = 0.0F;
    a.spinAxis[1] = 1.0F;
    a.spinAxis[2] = 0.0F;
    a.spinAngle = 0.0F;
    applyEntityChanges(entity);
    return true;
}

// The angle is absolute and in radians. An invalid slot or a non-finite angle is ignored without
// notice, and each accepted call rebuilds the whole entity, not just this slot.
void setEntityRenderAttachmentAngle(RenderEntity* entity, std::uint32_t slot, float angle) {
    if (!valid_slot(entity, slot) || entity->attachments[slot].active == 0 ||
        !std::isfinite(angle)) {
        return;
    }
    entity->attachments[slot].spinAngle = angle;
    applyEntityChanges(entity);
}

float getEntityRenderAttachmentAngle(const RenderEntity* entity, std::uint32_t slot) {
    if (!valid_slot(entity, slot) || entity->attachments[slot].active == 0) {
        // NaN cannot be confused with a real angle, since the setter refuses non-finite values.
        // Callers must test for it with isnan, as NaN compares unequal to itself.
        return std::numeric_limits<float>::quiet_NaN();
    }
    return entity->attachments[slot].spinAngle;
}

void clearEntityRenderAttachment(RenderEntity* entity, std::uint32_t slot) {
    if (!valid_slot(entity, slot)) return;
    release_slot(entity->context, &entity->attachments[slot]);
    applyEntityChanges(entity);
}

// Works without the entity, so no matrices are rebuilt; destroyEntity uses it for that reason.
// clearEntityRenderAttachment is the variant for an entity that lives on.
void releaseEntityRenderAttachment(renderer_context* context, RenderAttachment* attachment) {
    if (attachment == nullptr) return;
    release_slot(context, attachment);
}

// ---- Physics.

void initEntityPhysics(RenderEntity* entity, PhysicsLibraryWorld* world, std::uint8_t kinematic) {
    if (entity == nullptr) return;
    if (entity->physicsBody != nullptr) {
        // Replacing a live body would leak it inside the world; refuse and keep the entity whole.
        logErrorImpl("Entity already has a physics body, remove it first", kSource, __LINE__);
        return;
    }
    entity->kinematic = kinematic;
    // Boxes supplied by the caller are kept; those taken from the model are recomputed for the
    // current scale and position.
    if (entity->explicitCollisionBoxes == 0 && entity->renderResourcesFull != nullptr) {
        setupEntityAABBs(entity);
    }
    if (entity->collisionBoxCount < 1 || entity->collisionBoxes == nullptr) {
        logErrorImpl("Cannot initialize entity physics without collision boxes", kSource, __LINE__);
        return;
    }
    // The user data is passed to the world as a pointer-sized integer, not as the address of an
    // object.
    PhysicsLibraryBody* body = createPhysicsRigidBodyFromAABBs(
        world, reinterpret_cast<void*>(static_cast<std::uintptr_t>(entity->physicsUserData)),
        entity->collisionFilter[0], entity->collisionFilter[1], entity->collisionBoxes,
        static_cast<std::uint32_t>(entity->collisionBoxCount), entity->mass, kinematic);
    entity->physicsBody = body;
    if (body == nullptr) return;
    entity->physicsWorld = world;
    // The remaining settings apply only to a body that exists, and the final call gives it the
    // entity's current position, rotation and velocity.
    if (entity->noContactResponse != 0) setPhysicsNoContactResponse(body, 1);
    updatePhysicsRigidBodyTransform(body, entity->position, entity->rotation, entity->velocity);
}

// The world must be the one the body was created in. Both pointers are cleared, so a repeated call
// does nothing and initEntityPhysics can run again.
void removeEntityPhysics(RenderEntity* entity, PhysicsLibraryWorld* world) {
    if (entity == nullptr || entity->physicsBody == nullptr) return;
    deletePhysicsRigidBody(world, entity->physicsBody);
    entity->physicsBody = nullptr;
    entity->physicsWorld = nullptr;
}

// Pushes the transform whatever the mass or kinematic flag, so it can also move a simulated body,
// which applyEntityChanges does not.
void updateEntityPhysicsTransform(RenderEntity* entity) {
    if (entity == nullptr || entity->physicsBody == nullptr) return;
    updatePhysicsRigidBodyTransform(entity->physicsBody, entity->position, entity->rotation,
                                    entity->velocity);
}

// Read when a body is created; a later change does not reach an existing body.
void attachEntityPhysicsUserData(RenderEntity* entity, std::uint64_t value) {
    if (entity != nullptr) entity->physicsUserData = value;
}

// Uses the world remembered at initialization and passes the collision filter again with each
// change. Any nonzero value counts as active.
void setEntityPhysicsActive(RenderEntity* entity, std::uint8_t active) {
    if (entity == nullptr || entity->physicsBody == nullptr) return;
    setPhysicsWorldBodyActive(entity->physicsWorld, entity->physicsBody, entity->collisionFilter[0],
                              entity->collisionFilter[1], active != 0 ? 1U : 0U);
}

// Each box is nine floats: centre, half extents and three further values. The array is copied, so
// the caller may free it afterwards.
void setEntityCollisionBoxes(RenderEntity* entity, const float* boxes, std::int32_t count) {
    if (entity == nullptr) return;
    // An existing body was built from the old boxes and would no longer match, so the change is
    // refused until that body is removed.
    if (entity->physicsBody != nullptr) {
        logErrorImpl("Cannot replace collision boxes after entity physics initialization", kSource,
                     __LINE__);
        return;
    }
    // The old boxes go first, so a null array or a count of 0 or less leaves the entity with none,
    // and initEntityPhysics then refuses until new ones are given.
    delete[] entity->collisionBoxes;
    entity->collisionBoxes = nullptr;
    entity->collisionBoxCount = 0;
    entity->explicitCollisionBoxes = 0;
    if (boxes == nullptr || count <= 0) return;
    auto* copy = new (std::nothrow) PhysicsLibraryBox[static_cast<std::size_t>(count)];
    if (copy == nullptr) {
        logErrorImpl("Failed to allocate explicit entity collision boxes", kSource, __LINE__);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const float* in = boxes + static_cast<std::ptrdiff_t>(i) * 9;
        PhysicsLibraryBox& out = copy[i];
        // Minimum and maximum are relative to the centre: centre (1, 2, 3) with half extents (0.5,
        // 1, 2) gives -0.5 to 0.5, -1 to 1 and -2 to 2 around it.
        for (int k = 0; k < 3; ++k) {
            out.minimum[k] = -in[3 + k];
            out.maximum[k] = in[3 + k];
            out.center[k] = in[k];
        }
        // The three further values travel bit for bit.
        std::memcpy(&out.kind, &in[6], sizeof(float));
        std::memcpy(&out.slope_axis_x, &in[7], sizeof(float));
        std::memcpy(&out.slope_axis_z, &in[8], sizeof(float));
    }
    entity->collisionBoxes = copy;
    entity->collisionBoxCount = count;
    // Marks the boxes as the caller's, which keeps setupEntityAABBs from overwriting them.
    entity->explicitCollisionBoxes = 1;
}

// Recomputes the boxes from the model's unscaled bounds rather than from their present values, so
// repeated calls do not accumulate scale or position. It never allocates: an entity without boxes
// stays without.
void setupEntityAABBs(RenderEntity* entity) {
    if (entity == nullptr || entity->explicitCollisionBoxes != 0) return;
    const RenderResources* full = entity->renderResourcesFull;
    if (full == nullptr || full->bounds == nullptr || entity->collisionBoxes == nullptr) return;
    // The smaller count keeps the loop inside both arrays.
    const std::int32_t count = std::min(entity->collisionBoxCount, full->boundsCount);
    for (std::int32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            entity->collisionBoxes[i].minimum[k] =
                entity->scale[k] * full->bounds[i].min[k] + entity->position[k];
            entity->collisionBoxes[i].maximum[k] =
                entity->scale[k] * full->bounds[i].max[k] + entity->position[k];
        }
    }
}

}  // namespace drav_native

// The presentation scene: brings the host's render entities (meshes and baked terrain), particle
// emitters and camera in line with the product's published frame, by presentation id. Everything
// is staged first (meshes, terrain, emitters), then the bridge's room is checked, and only then
// are unused objects destroyed and the staged state committed; a refused frame destroys what its
// staging created and leaves the committed objects and the camera as they were. Also the record
// checks the presentation pull and the scene share. Prints nothing: the pull reports a failure.
#include "presentation/presentation_scene.h"

#include "drav_core/hex.h"
#include "presentation/presentation_scene_slots.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "renderer/renderer_context.h"
#include "renderer/renderresources.h"
#include "scene/camera.h"
#include "terrain/baked_terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace drav_native {

using drav_entry_abi::RawArrayPullV1;
using drav_entry_abi::RawCameraClipPullV1;
using drav_entry_abi::RawCameraProjectionPullV1;
using drav_entry_abi::RawCameraUpPullV1;
using drav_entry_abi::RawFramePullV1;
using drav_entry_abi::RawMaterialV1;
using drav_entry_abi::RawMeshLodDitherV1;
using drav_entry_abi::RawMeshMorphV1;
using drav_entry_abi::RawMeshResidencyV2;
using drav_entry_abi::RawParticleEmitterV1;
using drav_entry_abi::RawResidentHandleV1;
using drav_entry_abi::RawResourceV1;
using drav_entry_abi::RawTerrainV1;

namespace {

// Bounds both the target a morph record may name and the morph link count a mesh's full resources
// may carry.
constexpr std::uint32_t kMorphTargetLimit = 65536;
constexpr float kProjectionOffsetLimit = 0.95F;
constexpr std::uint32_t kTerrainLodClass = 2;  // map surface

// Rejects NaN and infinity in any component, so the comparisons and arithmetic that follow work on
// real numbers.
bool finite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// An absent handle must be zero in all three fields. Slot zero alone does not mean absent: the
// residency check tests only identity and generation on a handle in use, so slot 0 is an ordinary
// slot there.
bool is_zero_key(const RawResidentHandleV1& key) {
    return key.identity == 0 && key.slot == 0 && key.generation == 0;
}

// The head rules the LOD dither and morph lists share against the frame and the materials.
bool mesh_list_head_valid(const RawArrayPullV1* list, const RawFramePullV1* frame,
                          const RawArrayPullV1* materials) {
    // Both callers rely on this null test, since they read the list and the materials right after
    // it without testing those pointers themselves.
    if (list == nullptr || frame == nullptr || materials == nullptr) return false;
    const std::uint32_t count = list->written;
    // Written must equal needed, so a truncated list is refused: 4 records written of 5 needed
    // fails. Capacity must cover what was written, and the three generations must agree, because
    // the records are matched by index and lists from different frames would pair the wrong
    // meshes. The records pointers are left to the caller, which needs them only when the count is
    // not zero.
    return list->version == 1 && list->size == sizeof(RawArrayPullV1) &&
           list->generation == frame->generation && list->generation == materials->generation &&
           count == list->needed && count == frame->meshes_written && list->capacity >= count &&
           materials->written == count && frame->mesh_capacity >= count &&
           frame->meshes_written == frame->meshes_needed &&
           materials->capacity >= materials->written && materials->written == materials->needed;
}

// Takes the pointer by reference so the scene's own member becomes null; a repeated call then
// deletes null, which does nothing.
template <typename T>
void free_block(T*& block) {
    delete[] block;
    block = nullptr;
}

// The trailing parentheses value-initialize the block, so slots start with null pointers and use
// flags start at zero. Failure shows as a null pointer instead of an exception.
template <typename T>
bool allocate_block(T*& block, std::uint32_t count) {
    block = new (std::nothrow) T[count]();
    return block != nullptr;
}

// Works on a partly built scene as well, because blocks that were never allocated are still null.
// It releases the tables only; entities and emitters named in them must be destroyed beforehand.
void free_blocks(PresentationScene* s) {
    free_block(s->mesh_slots);
    free_block(s->staged_mesh_slots);
    free_block(s->staged_mesh_entities);
    free_block(s->mesh_used);
    free_block(s->mesh_index);
    free_block(s->staged_mesh_index);
    free_block(s->emitter_slots);
    free_block(s->staged_emitter_slots);
    free_block(s->staged_emitters);
    free_block(s->emitter_used);
    free_block(s->terrain_slots);
    free_block(s->staged_terrain_slots);
    free_block(s->staged_terrain_entities);
    free_block(s->terrain_used);
}

// ---- Reconciliation steps.

bool frame_checks(const RawFramePullV1* frame, const ApplicationFrame* bridge) {
    // The mesh count is held to the capacity with which the mesh tables were allocated. The
    // bridge's entity array must exist even when the frame has no meshes, since terrain goes into
    // the same array.
    return frame->meshes_written <= kSceneMeshCapacity &&
           frame->meshes_written == frame->meshes_needed && bridge->head.entities.items != nullptr;
}

// Refuses camera values that update_camera could not use, before anything is staged. It reads the
// pulls without null tests, so the caller must have made those already.
bool camera_checks(const RawFramePullV1* frame, const RawCameraClipPullV1* clip,
                   const RawCameraProjectionPullV1* projection, const RawCameraUpPullV1* up) {
    if (frame->camera_present > 1) return false;
    const bool camera = frame->camera_present == 1;
    if (camera) {
        const float* eye = frame->camera_eye;
        const float* target = frame->camera_target;
        if (!finite3(eye) || !finite3(target)) return false;
        // With the eye exactly on the target there is no viewing direction to derive.
        if (eye[0] == target[0] && eye[1] == target[1] && eye[2] == target[2]) return false;
        const float fov = frame->camera_vertical_fov;
        // The field of view is in degrees with both ends excluded: 60 passes, 1 and 179 do not.
        // Written as a negated range, the test would refuse NaN even without the finiteness test.
        if (!std::isfinite(fov) || !(fov > 1.0F && fov < 179.0F)) return false;
    }
    if (clip->present > 1) return false;
    // Clip planes may come only with a camera, and must be ordered: near 0.1 with far 1000 passes,
    // while near 0 or far equal to near is refused.
    if (clip->present == 1) {
        if (!std::isfinite(clip->near_clip) || !(clip->near_clip > 0.0F)) return false;
        if (!std::isfinite(clip->far_clip) || !(clip->far_clip > clip->near_clip)) return false;
        if (!camera) return false;
    }
    // Passing the frame's own generation ties the up record to this frame.
    if (!dravCameraUpValid(up, frame, frame->generation)) return false;
    if (projection->present > 1) return false;
    if (projection->present == 1 &&
        (!std::isfinite(projection->offset) || projection->offset < -kProjectionOffsetLimit ||
         projection->offset > kProjectionOffsetLimit))
        return false;
    // The projection record must be present exactly when the camera is, so a camera frame always
    // brings an offset that passed the range test above.
    return (projection->present == 1) == camera;
}

// Covers the list heads that the mesh record checks leave out. Particle and terrain lists must be
// complete, belong to this frame and fit the scene's tables, because the staging steps index those
// tables by record number.
bool list_checks(const RawFramePullV1* frame, const RawArrayPullV1* materials,
                 const RawArrayPullV1* resources, const RawArrayPullV1* particles,
                 const RawArrayPullV1* terrain, const ApplicationFrame* bridge,
                 const renderer_context* context) {
    const std::uint32_t meshes = frame->meshes_written;
    if (materials->written != meshes || resources->written != meshes) return false;
    if (particles->written > kSceneEmitterCapacity || particles->written != particles->needed ||
        particles->generation != frame->generation)
        return false;
    if (bridge->head.emitters.items == nullptr) return false;
    if (terrain->written > kSceneTerrainCapacity || terrain->written != terrain->needed ||
        terrain->generation != frame->generation)
        return false;
    // A frame without a camera is accepted even if the context has none; update_camera
    // dereferences it only when the frame carries one.
    return frame->camera_present == 0 || context->camera != nullptr;
}

// Only meshes that have an entity are checked: an invisible mesh may carry a morph target for
// the time it becomes visible again, and its entity is checked when it is made.
bool morph_targets_valid(const PresentationScene* scene, const RawFramePullV1* frame,
                         const RawArrayPullV1* mesh_morph) {
    // Runs after the meshes are staged, because the number of morph links is known only from the
    // entity's resources. Staged slot i belongs to mesh record i.
    const auto* morph = static_cast<const RawMeshMorphV1*>(mesh_morph->records);
    for (std::uint32_t i = 0; i < frame->meshes_written; ++i) {
        const std::uint32_t target = morph[i].key;
        // Zero means no morph, so targets count from one: with 3 links, targets 1 to 3 pass and 4
        // is refused.
        if (target == 0) continue;
        const MeshSlot& slot = scene->staged_mesh_slots[i];
        if (slot.entity == nullptr) continue;
        const RenderResources* full = slot.entity->renderResourcesFull;
        // A mesh drawn with its fallback is refused too, since the target refers to the links of
        // the full resources.
        if (slot.fallback_in_use != 0 || full == nullptr || full->morphLinkCount < target ||
            full->morphLinkCount > kMorphTargetLimit)
            return false;
    }
    return true;
}

// Flag is 0 or 1 and material mode 0 to 2. The byte after the key must be zero, which lets
// stage_terrain compare it with the terminator in a stored slot.
bool terrain_record_valid(const RawTerrainV1& t) {
    if (t.id == 0 || t.flag > 1 || t.material_mode > 2) return false;
    for (const char c : t.key)
        if (!drav_core::hex::is_digit(c)) return false;
    return t.zero_key[0] == 0 && t.zero_a == 0 && t.zero_b == 0;
}

// Fills one staged slot for each record, taking over the committed entity when id and key both
// match and creating a new one otherwise. Committed slots are only read here; terrain_used notes
// which of them live on. On failure the function undoes its own work, so the caller has only the
// earlier stages to undo.
bool stage_terrain(PresentationScene* scene, renderer_context* context,
                   const RawArrayPullV1* terrain, std::uint32_t* visible_count) {
    std::memset(scene->terrain_used, 0, kSceneTerrainCapacity);
    // After a commit this list still names entities that now belong to the committed slots.
    // Without the clearing, a later refusal would destroy terrain that is in use. Entries for
    // reused terrain stay null for the same reason.
    std::memset(scene->staged_terrain_entities, 0, kSceneTerrainCapacity * sizeof(RenderEntity*));
    *visible_count = 0;
    const auto* records = static_cast<const RawTerrainV1*>(terrain->records);
    std::uint32_t visible = 0;
    for (std::uint32_t k = 0; k < terrain->written; ++k) {
        const RawTerrainV1& t = records[k];
        // Record k has added nothing to the list when a failure is found, so undoing the k records
        // before it is enough.
        const auto fail = [&] {
            destroyStagedTerrain(scene, context, k);
            return false;
        };
        if (!terrain_record_valid(t)) return fail();
        // Ids must be unique within the frame. Otherwise two records could claim the same
        // committed slot, and one entity would be owned twice.
        for (std::uint32_t j = 0; j < k; ++j) {
            if (records[j].id == t.id) return fail();
        }
        TerrainSlot& staged = scene->staged_terrain_slots[k];
        bool reused = false;
        for (std::uint32_t c = 0; c < scene->terrain_count; ++c) {
            const TerrainSlot& old = scene->terrain_slots[c];
            // The key's 64 digits and its terminating zero byte.
            if (old.id == t.id && std::memcmp(old.key, t.key, sizeof t.key) == 0 &&
                old.key[sizeof t.key] == static_cast<char>(t.zero_key[0])) {
                // The slot copy shares the entity pointer with the committed table until
                // commit_terrain clears the old one. If an id returns with a different key, no
                // slot matches: a new entity is made and the old one stays unmarked, to be
                // destroyed at commit.
                staged = old;
                scene->terrain_used[c] = 1;
                reused = true;
                break;
            }
        }
        if (!reused) {
            RenderEntity* entity = createTerrainEntity(context, t);
            if (entity == nullptr) return fail();
            staged.id = t.id;
            std::memcpy(staged.key, t.key, sizeof t.key);
            staged.key[sizeof t.key] = '\0';
            staged.entity = entity;
            // Only entities created in this pass are listed, which is what destroyStagedTerrain
            // works from.
            scene->staged_terrain_entities[k] = entity;
        }
        // Hidden terrain is still staged and kept, but takes no place in the bridge's entity
        // array.
        if (t.flag == 1) ++visible;
    }
    *visible_count = visible;
    return true;
}

// The three counts say how far each stage got; a stage that did not complete is passed as zero.
void destroy_all_staged(PresentationScene* scene, renderer_context* context, std::uint32_t meshes,
                        std::uint32_t terrain, std::uint32_t emitters) {
    destroyStaged(scene, context, meshes);
    destroyStagedTerrain(scene, context, terrain);
    destroyStagedEmitters(scene, context, emitters);
}

// Appending needs a view whose earlier contents are complete, that is, count equal to required.
// The sign and capacity tests come first so that the unsigned subtraction cannot wrap. With
// capacity 10 and count 4, 6 more fit and 7 do not.
template <typename T>
bool append_room(const BridgeView<T>& view, std::uint32_t wanted) {
    return view.count >= 0 && static_cast<std::uint32_t>(view.count) <= view.capacity &&
           view.count == view.required &&
           view.capacity - static_cast<std::uint32_t>(view.count) >= wanted;
}

// On a shortfall, required is set to the total size needed, and count and items stay untouched.
// Without append the old contents will be replaced, so the whole capacity is available. With
// append, count 4 and 7 wanted give a required size of 11.
template <typename T>
bool bridge_room(BridgeView<T>& view, std::uint32_t wanted, bool append) {
    if (!append) {
        if (view.capacity >= wanted) return true;
        view.required = static_cast<std::int32_t>(wanted);
        return false;
    }
    if (append_room(view, wanted)) return true;
    view.required = view.count + static_cast<std::int32_t>(wanted);
    return false;
}

// Called only after the last point at which the frame can be refused, since it changes the live
// camera directly.
void update_camera(renderer_context* context, const RawFramePullV1* frame,
                   const RawCameraClipPullV1* clip, const RawCameraProjectionPullV1* projection,
                   const RawCameraUpPullV1* up) {
    HostCamera* camera = context->camera;
    const float* eye = frame->camera_eye;
    const float* target = frame->camera_target;
    positionCamera(camera, eye[0], eye[1], eye[2]);
    setCameraLookAt(camera, target[0], target[1], target[2]);
    setLookAtTarget(camera, target);
    setCameraFieldOfView(camera, frame->camera_vertical_fov);
    // The swapchain's extent, not the scene's: the letterbox is the UI's business.
    if (context->swapchain != nullptr && context->swapchain->extent.width != 0 &&
        context->swapchain->extent.height != 0) {
        setCameraAspectRatio(camera, static_cast<float>(context->swapchain->extent.width) /
                                         static_cast<float>(context->swapchain->extent.height));
    }
    setCameraClipPlanes(camera, clip->near_clip, clip->far_clip);
    setCameraProjectionOffset(camera, projection->offset, 0.0F);
    // When present, this vector has passed dravCameraUpValid: it is of unit length and not
    // parallel to the view direction.
    if (up->present == 1) std::memcpy(camera->up, up->up, sizeof camera->up);
    // Comes last so that it applies all the values set above together.
    applyCameraChanges(camera);
}

// Makes the staged terrain current. It cannot fail, and it writes to the bridge without bounds
// tests because bridge_room has already counted these entries.
void commit_terrain(PresentationScene* scene, renderer_context* context,
                    const RawArrayPullV1* terrain, ApplicationFrame* bridge,
                    std::uint32_t visible_count, bool append) {
    for (std::uint32_t c = 0; c < scene->terrain_count; ++c) {
        if (scene->terrain_used[c] == 0) destroyEntity(context, scene->terrain_slots[c].entity);
        // Clears every old pointer, including those of reused entities that the staged slots now
        // hold. After the swap this table becomes the staging table and must not keep a second
        // owner.
        scene->terrain_slots[c].entity = nullptr;
    }
    std::swap(scene->terrain_slots, scene->staged_terrain_slots);
    scene->terrain_count = terrain->written;
    BridgeView<RenderEntity*>& view = bridge->head.entities;
    // The entity array is restarted here for terrain and meshes alike. commitMeshes receives no
    // append flag, so this function has to run before it.
    if (!append) view.count = view.required = 0;
    view.required += static_cast<std::int32_t>(visible_count);
    const auto* records = static_cast<const RawTerrainV1*>(terrain->records);
    for (std::uint32_t k = 0; k < terrain->written; ++k) {
        // Slot k and record k still match, because staging filled the slots in record order. Count
        // ends equal to required, which a later append depends on.
        if (records[k].flag == 1) view.items[view.count++] = scene->terrain_slots[k].entity;
    }
}

// Hands over ownership as commit_terrain does, then writes the frame's values to every emitter,
// reused or new. There is no visibility filter: each record takes one place in the bridge's array.
void commit_emitters(PresentationScene* scene, renderer_context* context,
                     const RawArrayPullV1* particles, ApplicationFrame* bridge, bool append) {
    for (std::uint32_t c = 0; c < scene->emitter_count; ++c) {
        if (scene->emitter_used[c] == 0) destroyEmitter(context, scene->emitter_slots[c].emitter);
        scene->emitter_slots[c].emitter = nullptr;
    }
    std::swap(scene->emitter_slots, scene->staged_emitter_slots);
    const std::uint32_t count = particles->written;
    scene->emitter_count = count;
    BridgeView<HostParticleEmitter*>& view = bridge->head.emitters;
    if (!append) view.count = view.required = 0;
    view.required += static_cast<std::int32_t>(count);
    const auto* records = static_cast<const RawParticleEmitterV1*>(particles->records);
    for (std::uint32_t i = 0; i < count; ++i) {
        const RawParticleEmitterV1& e = records[i];
        HostParticleEmitter* emitter = scene->emitter_slots[i].emitter;
        setEmitterPosition(emitter, e.position[0], e.position[1], e.position[2]);
        setEmitterOrientation(emitter, e.rotation[0], e.rotation[1], e.rotation[2], e.rotation[3]);
        setEmitterScale(emitter, e.scale[0], e.scale[1], e.scale[2]);
        setEmitterSpawnRate(emitter, e.second_timing);
        setEmitterSpawnBounds(emitter, e.parameters + 3, e.parameters + 6);
        setEmitterPresentationState(emitter, e.first_state, e.second_state,
                                    static_cast<std::uint32_t>(e.counters[0]),
                                    static_cast<std::uint32_t>(e.counters[1]));
        setEmitterThrusterControlMask(emitter, e.word);
        view.items[view.count++] = emitter;
    }
}

}  // namespace

// Allocates all tables at their full capacity up front, so reconciling never has to grow them.
// Returns null if any allocation fails, with nothing left behind.
PresentationScene* dravApplicationPresentationSceneCreate() {
    auto* s = new (std::nothrow) PresentationScene{};
    if (s == nullptr) return nullptr;
    // The chain stops at the first failure, leaving the remaining pointers null as the scene's
    // initialization set them; free_blocks relies on that.
    const bool allocated = allocate_block(s->mesh_slots, kSceneMeshCapacity) &&
                           allocate_block(s->staged_mesh_slots, kSceneMeshCapacity) &&
                           allocate_block(s->staged_mesh_entities, kSceneMeshCapacity) &&
                           allocate_block(s->mesh_used, kSceneMeshCapacity) &&
                           allocate_block(s->mesh_index, kSceneMeshCapacity) &&
                           allocate_block(s->staged_mesh_index, kSceneMeshCapacity) &&
                           allocate_block(s->emitter_slots, kSceneEmitterCapacity) &&
                           allocate_block(s->staged_emitter_slots, kSceneEmitterCapacity) &&
                           allocate_block(s->staged_emitters, kSceneEmitterCapacity) &&
                           allocate_block(s->emitter_used, kSceneEmitterCapacity) &&
                           allocate_block(s->terrain_slots, kSceneTerrainCapacity) &&
                           allocate_block(s->staged_terrain_slots, kSceneTerrainCapacity) &&
                           allocate_block(s->staged_terrain_entities, kSceneTerrainCapacity) &&
                           allocate_block(s->terrain_used, kSceneTerrainCapacity);
    if (!allocated) {
        free_blocks(s);
        delete s;
        return nullptr;
    }
    return s;
}

// Destroys the committed objects and then the tables. The staged terrain list is not walked,
// because after a commit it can name the same entities as the slots. With a null context only the
// tables are freed, so the scene should go before its context.
void dravApplicationPresentationSceneDestroy(PresentationScene* scene, renderer_context* context) {
    if (scene == nullptr) return;
    if (context != nullptr) {
        for (std::uint32_t i = 0; i < scene->mesh_count; ++i)
            destroyEntity(context, scene->mesh_slots[i].entity);
        for (std::uint32_t i = 0; i < scene->terrain_count; ++i)
            destroyEntity(context, scene->terrain_slots[i].entity);
        for (std::uint32_t i = 0; i < scene->emitter_count; ++i)
            destroyEmitter(context, scene->emitter_slots[i].emitter);
    }
    free_blocks(scene);
    delete scene;
}

// Returns a fully configured entity or null; a half-made one is never handed to the caller.
RenderEntity* createTerrainEntity(renderer_context* context, const RawTerrainV1& terrain) {
    RenderEntityDescription d{};
    d.scale[0] = d.scale[1] = d.scale[2] = 1.0F;
    d.rotation[0] = 1.0F;
    d.lodClass = kTerrainLodClass;
    RenderEntity* entity = createEntity(context, &d);
    if (entity == nullptr) return nullptr;
    // The record's key has no terminator within its own array, so a terminated copy is made. The
    // copy lives on the stack, and info.key is valid only until this function returns.
    char key[drav_entry_abi::kTerrainKeyBytes + 1];
    std::memcpy(key, terrain.key, sizeof terrain.key);
    key[sizeof terrain.key] = '\0';
    BakedTerrainInfo info{};
    info.key = key;
    info.originX = terrain.origin_x;
    info.originZ = terrain.origin_z;
    info.spacing = terrain.spacing;
    info.columns = terrain.columns;
    info.rows = terrain.rows;
    info.minHeight = terrain.min_height;
    info.maxHeight = terrain.max_height;
    // The height, normal, index, material and texture arrays are passed as pointers into the
    // record's data, not copied here, so that data must stay alive during the configuring call.
    info.heights = terrain.heights;
    info.normalX = terrain.normal_x;
    info.normalY = terrain.normal_y;
    info.normalZ = terrain.normal_z;
    info.indices = terrain.indices;
    info.materialMode = terrain.material_mode;
    info.material = terrain.material;
    info.materialBytes = terrain.material_bytes;
    info.textureTexelMillimetres = terrain.texel_size;
    info.textureWidth = terrain.texture_width;
    info.textureHeight = terrain.texture_height;
    info.texture = terrain.texture;
    info.textureBytes = terrain.texture_bytes;
    info.pointCount = terrain.point_count;
    info.indexCount = terrain.index_count;
    if (!configureEntityBakedTerrainPresentation(context, entity, &info)) {
        destroyEntity(context, entity);
        return nullptr;
    }
    return entity;
}

// Undoes the first count staged records. Reused terrain has a null entry, so its committed entity
// is not touched, and clearing each entry keeps a second call from destroying an entity twice.
void destroyStagedTerrain(PresentationScene* scene, renderer_context* context,
                          std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && i < kSceneTerrainCapacity; ++i) {
        destroyEntity(context, scene->staged_terrain_entities[i]);
        scene->staged_terrain_entities[i] = nullptr;
    }
}

bool dravApplicationPresentationSceneReconcile(
    PresentationScene* scene, renderer_context* context, ProductApplicationHost* host,
    const RawFramePullV1* frame, const RawCameraClipPullV1* camera_clip,
    const RawCameraProjectionPullV1* camera_projection, const RawCameraUpPullV1* camera_up,
    const RawArrayPullV1* materials, const RawArrayPullV1* resources,
    const RawArrayPullV1* mesh_residency, const RawArrayPullV1* lod_dither,
    const RawArrayPullV1* mesh_morph, const RawArrayPullV1* particles,
    const RawArrayPullV1* terrain, ApplicationFrame* bridge, bool append) {
    // The helpers below dereference these pointers without testing them, so this has to come
    // first.
    if (scene == nullptr || context == nullptr || frame == nullptr || camera_clip == nullptr ||
        camera_projection == nullptr || camera_up == nullptr || materials == nullptr ||
        resources == nullptr || mesh_residency == nullptr || lod_dither == nullptr ||
        mesh_morph == nullptr || particles == nullptr || terrain == nullptr || bridge == nullptr)
        return false;
    if (!frame_checks(frame, bridge) ||
        !camera_checks(frame, camera_clip, camera_projection, camera_up) ||
        !list_checks(frame, materials, resources, particles, terrain, bridge, context))
        return false;
    // The record checks have no side effects and come before staging, so a refusal up to here has
    // nothing to undo.
    if (!dravMeshResidencyValid(mesh_residency, frame, resources) ||
        !dravMeshLodDitherValid(lod_dither, frame, materials) ||
        !dravMeshMorphValid(mesh_morph, frame, materials, resources))
        return false;

    const std::uint32_t meshes = frame->meshes_written;
    std::uint32_t visible_meshes = 0;
    if (!stageMeshes(scene, context, host, frame, materials, resources, mesh_residency,
                     &visible_meshes))
        return false;
    // From here on each failing step must undo the stages completed before it, because the staged
    // entities are not yet owned by the committed tables.
    if (!morph_targets_valid(scene, frame, mesh_morph)) {
        destroyStaged(scene, context, meshes);
        return false;
    }
    std::uint32_t visible_terrain = 0;
    if (!stage_terrain(scene, context, terrain, &visible_terrain)) {
        destroyStaged(scene, context, meshes);
        return false;
    }
    if (!stageParticleEmitters(scene, context, host, particles)) {
        // Emitters are passed as zero because their staging did not complete; meshes and terrain
        // did, so they are undone in full.
        destroy_all_staged(scene, context, meshes, terrain->written, 0);
        return false;
    }
    const std::uint32_t emitters = particles->written;
    // Terrain and meshes share one array and are counted together: 2 visible terrains and 5
    // visible meshes need 7 places. If the entities do not fit, the emitter view is not examined,
    // so only the entity shortfall is reported in that call.
    if (!bridge_room(bridge->head.entities, visible_terrain + visible_meshes, append) ||
        !bridge_room(bridge->head.emitters, emitters, append)) {
        destroy_all_staged(scene, context, meshes, terrain->written, emitters);
        return false;
    }

    // Nothing can refuse the frame any more. A frame without a camera leaves the current one as it
    // was.
    if (frame->camera_present == 1)
        update_camera(context, frame, camera_clip, camera_projection, camera_up);
    commit_terrain(scene, context, terrain, bridge, visible_terrain, append);
    commitMeshes(scene, context, frame, materials, resources, lod_dither, mesh_morph, bridge,
                 visible_meshes);
    commit_emitters(scene, context, particles, bridge, append);
    return true;
}

// ---- Record checks.

bool dravCameraUpValid(const RawCameraUpPullV1* camera_up, const RawFramePullV1* frame,
                       std::uint64_t generation) {
    if (camera_up == nullptr || frame == nullptr) return false;
    if (camera_up->version != 1 || camera_up->size != sizeof(RawCameraUpPullV1) ||
        camera_up->generation != generation || camera_up->generation != frame->generation)
        return false;
    if (camera_up->present > 1 || frame->camera_present > 1) return false;
    if (camera_up->present == 0) return true;
    if (frame->camera_present != 1) return false;
    const float* up = camera_up->up;
    if (!finite3(up) || !finite3(frame->camera_eye) || !finite3(frame->camera_target)) return false;
    // Computed in double so that squaring large float coordinates cannot overflow.
    const double u[3] = {up[0], up[1], up[2]};
    const double up_squared = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    // Allows only rounding error around unit length: a length of 1.00004 passes, 1.0001 does not.
    // The scale of the parallel test below rests on this.
    if (!(std::fabs(up_squared - 1.0) < 0.0001)) return false;
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = static_cast<double>(frame->camera_target[i]) -
               static_cast<double>(frame->camera_eye[i]);
    const double d_squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // The eye and target must be more than about 0.000001 apart, or the direction between them
    // means nothing.
    if (!(d_squared > 1e-12 && d_squared < 3.4028234663852886e38)) return false;
    const double c[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2],
                         d[0] * u[1] - d[1] * u[0]};
    // The squared cross product equals d_squared times the squared sine of the angle, up being a
    // unit vector, so the sine must exceed 0.0001 at any distance. Looking along (0, 0, 5) with up
    // (0, 1, 0) gives 25 against 0.00000025 and passes; up (0, 0, 1) gives 0 and is refused.
    return c[0] * c[0] + c[1] * c[1] + c[2] * c[2] > 1e-8 * d_squared;
}

// Accepts three shapes of record: no handles at all, the full handle alone, or full, reduced and
// coarse together. The list must match the frame and the resources in count, generation and id
// order.
bool dravMeshResidencyValid(const RawArrayPullV1* residency, const RawFramePullV1* frame,
                            const RawArrayPullV1* resources) {
    if (residency == nullptr || frame == nullptr || resources == nullptr) return false;
    const std::uint32_t count = residency->written;
    const std::uint32_t meshes = frame->meshes_written;
    if (residency->version != drav_entry_abi::kMeshResidencyVersion ||
        residency->size != sizeof(RawArrayPullV1) || residency->generation != frame->generation ||
        residency->generation != resources->generation || count != residency->needed ||
        count != meshes || residency->capacity < count || frame->mesh_capacity < count ||
        meshes != frame->meshes_needed || meshes != resources->written ||
        meshes != resources->needed || resources->capacity < meshes)
        return false;
    // An empty list may come with null records, so the pointers are tested only after this.
    if (count == 0) return true;
    const auto* items = static_cast<const RawMeshResidencyV2*>(residency->records);
    const auto* res = static_cast<const RawResourceV1*>(resources->records);
    if (items == nullptr || res == nullptr || frame->meshes == nullptr) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const RawMeshResidencyV2& item = items[i];
        if (item.id != frame->meshes[i].id || item.id != res[i].id) return false;
        const RawResidentHandleV1& full = item.handles[0];
        const RawResidentHandleV1& reduced = item.handles[1];
        const RawResidentHandleV1& coarse = item.handles[2];
        // The reduced and coarse handles come as a pair. Without a reduced identity, all remaining
        // fields of both must be zero; with one, both need an identity and a generation.
        if (reduced.identity == 0) {
            if (reduced.slot != 0 || reduced.generation != 0 || !is_zero_key(coarse)) return false;
        } else if (reduced.generation == 0 || coarse.identity == 0 || coarse.generation == 0) {
            return false;
        }
        // A resource not marked resident may carry no handle. Testing reduced.identity is enough
        // here, because the pair rule above has then already forced the coarse handle to zero.
        if ((res[i].flags & drav_entry_abi::kResourceResident) == 0) {
            if (!is_zero_key(full) || reduced.identity != 0) return false;
        } else {
            if (full.identity == 0 || full.generation == 0) return false;
            // A resident resource may not also be marked as a fallback or a level pair.
            if ((res[i].flags &
                 (drav_entry_abi::kResourceFallback | drav_entry_abi::kResourceLevelPair)) != 0)
                return false;
        }
    }
    return true;
}

// Ties each dither record to its mesh and material by id and index, and holds the layer and the
// material's dither flag to the same answer.
bool dravMeshLodDitherValid(const RawArrayPullV1* lod_dither, const RawFramePullV1* frame,
                            const RawArrayPullV1* materials) {
    if (!mesh_list_head_valid(lod_dither, frame, materials)) return false;
    const std::uint32_t count = lod_dither->written;
    if (count == 0) return true;
    const auto* items = static_cast<const RawMeshLodDitherV1*>(lod_dither->records);
    const auto* mats = static_cast<const RawMaterialV1*>(materials->records);
    if (items == nullptr || mats == nullptr || frame->meshes == nullptr) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const RawMeshLodDitherV1& item = items[i];
        if (item.id == 0 || item.id != frame->meshes[i].id || item.id != mats[i].id) return false;
        if (item.layer > 2 || !std::isfinite(item.fraction) || item.fraction < 0.0F ||
            item.fraction > 1.0F)
            return false;
        const bool dithered = (mats[i].flags & drav_entry_abi::kMaterialDither) != 0;
        // Layer 1 or 2 requires the material's dither flag and layer 0 forbids it. Layer 1 with
        // fraction 0 is valid, while layer 0 with fraction 0.5 is refused by the next test.
        if ((item.layer != 0) != dithered) return false;
        if (item.fraction != 0.0F && item.layer == 0) return false;
    }
    return true;
}

// Covers what the records alone can show. Whether the mesh really has the named target is decided
// by morph_targets_valid once the entity exists.
bool dravMeshMorphValid(const RawArrayPullV1* mesh_morph, const RawFramePullV1* frame,
                        const RawArrayPullV1* materials, const RawArrayPullV1* resources) {
    if (!mesh_list_head_valid(mesh_morph, frame, materials) || resources == nullptr) return false;
    const std::uint32_t meshes = frame->meshes_written;
    if (resources->generation != frame->generation || resources->written != meshes ||
        resources->needed != meshes || resources->capacity < meshes ||
        (meshes != 0 && resources->records == nullptr))
        return false;
    const std::uint32_t count = mesh_morph->written;
    if (count == 0) return true;
    const auto* items = static_cast<const RawMeshMorphV1*>(mesh_morph->records);
    const auto* mats = static_cast<const RawMaterialV1*>(materials->records);
    const auto* res = static_cast<const RawResourceV1*>(resources->records);
    if (items == nullptr || mats == nullptr || frame->meshes == nullptr) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const RawMeshMorphV1& item = items[i];
        if (item.id == 0 || item.id != frame->meshes[i].id || item.id != mats[i].id ||
            item.id != res[i].id)
            return false;
        if (item.key > kMorphTargetLimit || !std::isfinite(item.weight) || item.weight < 0.0F ||
            item.weight > 1.0F)
            return false;
        const bool morph_flag = (mats[i].flags & drav_entry_abi::kMaterialMorph) != 0;
        // Key zero means no morph and then needs an unflagged material and zero weight. Any other
        // key needs the morph flag and a resource that is not an attachment; its weight may still
        // be 0, so key 3 with weight 0 passes.
        if (item.key == 0) {
            if (morph_flag || item.weight != 0.0F) return false;
        } else if (!morph_flag || (res[i].flags & drav_entry_abi::kResourceAttachment) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace drav_native

/*
 * Builds the input of a scene reconciliation in memory, so that tests need no running host.
 * Callers add meshes, emitters and terrain, may edit the returned records or the lists directly,
 * and then call reconcile. That call seals the frame first, which copies the current pointers,
 * counts and generation into the pull records, and then hands those records to the scene. The
 * lists own the data and the pull records only point into them, so a list changed after sealing
 * needs another seal before its head is right again.
 */
#pragma once
// A published frame built by hand for the presentation scene's tests and benchmark: the frame
// pull, the camera records and the eight lists, each list in storage reserved to the host's
// capacity so that sealing and reconciling a frame allocates nothing.

#include "drav_entry_abi/presentation_records_v1.h"
#include "presentation/presentation_scene.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace drav_native_scene_test {

namespace abi = drav_entry_abi;

// Each capacity is used twice, for the reserve in the constructor and for the capacity reported in
// the heads. Going beyond it would make the vector move its records and leave earlier references
// dangling.
inline constexpr std::uint32_t kMeshCapacity = 8192;
inline constexpr std::uint32_t kEmitterCapacity = 512;
inline constexpr std::uint32_t kTerrainCapacity = 32;

// Clears kLocatorBytes bytes before copying, so the field must be at least that large and the text
// must fit in it. The length leaves out the terminator: "models/cube.glb" gives 15.
inline void set_text(char* field, std::uint32_t* length, const char* text) {
    const auto n = static_cast<std::uint32_t>(std::strlen(text));
    std::memset(field, 0, abi::kLocatorBytes);
    std::memcpy(field, text, n);
    *length = n;
}

// The first six lists run in parallel: add_mesh appends one record with the same id to each, so
// index i means the same mesh in all of them. Code that removes or reorders meshes by hand has to
// treat the six alike.
struct SceneFrame {
    // Seal stamps this one value on every record, which marks them as one frame. Nothing here
    // advances it; a caller that wants a new generation sets it before reconciling.
    std::uint64_t generation = 1;
    std::vector<abi::RawMeshRecordV1> meshes;
    std::vector<abi::RawMaterialV1> materials;
    std::vector<abi::RawResourceV1> resources;
    std::vector<abi::RawMeshResidencyV2> residency;
    std::vector<abi::RawMeshLodDitherV1> dither;
    std::vector<abi::RawMeshMorphV1> morph;
    std::vector<abi::RawParticleEmitterV1> particles;
    std::vector<abi::RawTerrainV1> terrain;
    abi::RawFramePullV1 frame{};
    abi::RawCameraClipPullV1 clip{};
    abi::RawCameraProjectionPullV1 projection{};
    // Neither the constructor nor set_camera touches this record, so beyond the header written by
    // seal it stays zero unless the caller fills it.
    abi::RawCameraUpPullV1 up{};
    abi::RawArrayPullV1 material_list{};
    abi::RawArrayPullV1 resource_list{};
    abi::RawArrayPullV1 residency_list{};
    abi::RawArrayPullV1 dither_list{};
    abi::RawArrayPullV1 morph_list{};
    abi::RawArrayPullV1 particle_list{};
    abi::RawArrayPullV1 terrain_list{};

    // Reserving up front keeps the records in place while lists grow to capacity, so references
    // returned by the add methods stay valid. The starting camera sits at (0, 2, -10) and looks at
    // the origin.
    SceneFrame() {
        meshes.reserve(kMeshCapacity);
        materials.reserve(kMeshCapacity);
        resources.reserve(kMeshCapacity);
        residency.reserve(kMeshCapacity);
        dither.reserve(kMeshCapacity);
        morph.reserve(kMeshCapacity);
        particles.reserve(kEmitterCapacity);
        terrain.reserve(kTerrainCapacity);
        set_camera(0.0F, 2.0F, -10.0F, 0.0F, 0.0F, 0.0F, 60.0F);
    }

    // Also resets the clip range to 0.1 to 1000 and the projection offset to 0, so a test that
    // wants other values sets them after this call.
    void set_camera(float ex, float ey, float ez, float tx, float ty, float tz, float fov) {
        frame.camera_present = 1;
        frame.camera_eye[0] = ex;
        frame.camera_eye[1] = ey;
        frame.camera_eye[2] = ez;
        frame.camera_target[0] = tx;
        frame.camera_target[1] = ty;
        frame.camera_target[2] = tz;
        frame.camera_vertical_fov = fov;
        clip.present = 1;
        clip.near_clip = 0.1F;
        clip.far_clip = 1000.0F;
        projection.present = 1;
        projection.offset = 0.0F;
    }

    // A visible unit cube at the origin with a plain material and no resources.
    abi::RawMeshRecordV1& add_mesh(std::uint64_t id, const char* locator = "models/cube.glb",
                                   bool visible = true) {
        // Value-initialised, so whatever is not set below is zero, the position included. Scale
        // needs its explicit ones, as a zero scale would flatten the mesh.
        abi::RawMeshRecordV1 m{};
        m.id = id;
        set_text(m.locator, &m.locator_length, locator);
        m.visible = visible ? 1 : 0;
        m.rotation[0] = 1.0F;
        m.scale[0] = m.scale[1] = m.scale[2] = 1.0F;
        m.color = 0xFFFFFFFFU;
        meshes.push_back(m);
        abi::RawMaterialV1 material{};
        material.id = id;
        material.alpha = 1.0F;
        materials.push_back(material);
        abi::RawResourceV1 r{};
        r.id = id;
        // All 64 bits are set, so no part of the model is masked out.
        r.part_mask = ~std::uint64_t{0};
        resources.push_back(r);
        abi::RawMeshResidencyV2 item{};
        item.id = id;
        residency.push_back(item);
        dither.push_back(abi::RawMeshLodDitherV1{id, 0, 0.0F});
        morph.push_back(abi::RawMeshMorphV1{id, 0, 0.0F});
        // Returns only the mesh record; its companions are at the back of the other five lists.
        // The reference holds until the lists are cleared or outgrow their capacity.
        return meshes.back();
    }

    // Emitters have no companion records, so one push is enough. The spawn count equals the
    // particle capacity, 64 of 64.
    abi::RawParticleEmitterV1& add_emitter(std::uint64_t id) {
        abi::RawParticleEmitterV1 e{};
        e.id = id;
        set_text(e.compute, &e.compute_length, "shaders/p.comp.spv");
        set_text(e.vertex, &e.vertex_length, "shaders/p.vert.spv");
        set_text(e.fragment, &e.fragment_length, "shaders/p.frag.spv");
        e.rotation[0] = 1.0F;
        e.scale[0] = e.scale[1] = e.scale[2] = 1.0F;
        e.particle_capacity = 64;
        e.spawn_count = 64;
        e.first_timing = 2.0F;
        e.second_timing = 10.0F;
        particles.push_back(e);
        return particles.back();
    }

    // A terrain instance with a lower-case key of one repeated digit; the grid is the caller's.
    abi::RawTerrainV1& add_terrain(std::uint64_t id, char digit, bool visible = true) {
        abi::RawTerrainV1 t{};
        t.id = id;
        t.flag = visible ? 1 : 0;
        // Fills the whole key array, leaving no terminator, so the key has to be read by its size.
        std::memset(t.key, digit, sizeof t.key);
        terrain.push_back(t);
        return terrain.back();
    }

    // Clearing keeps the reserved storage, so refilling up to capacity allocates nothing. Camera
    // and generation stay, and the heads keep their old counts until the next seal.
    void clear_items() {
        meshes.clear();
        materials.clear();
        resources.clear();
        residency.clear();
        dither.clear();
        morph.clear();
        particles.clear();
        terrain.clear();
    }

    // Written equals needed, which describes a pull where everything fitted. Size is that of the
    // head itself, not of the records, and capacity is the reserved limit rather than the count.
    static void head(abi::RawArrayPullV1& list, void* records, std::size_t count,
                     std::uint32_t capacity, std::uint64_t generation, std::uint32_t version = 1) {
        list.version = version;
        list.size = sizeof(abi::RawArrayPullV1);
        list.generation = generation;
        list.records = records;
        list.capacity = capacity;
        list.written = static_cast<std::uint32_t>(count);
        list.needed = static_cast<std::uint32_t>(count);
        list.kept = 0;
    }

    // Writes every head from the lists; no allocation.
    void seal() {
        frame.version = 1;
        frame.size = sizeof frame;
        frame.generation = generation;
        // Canvas size and opacity are rewritten at each seal, so a value set by a caller does not
        // survive the call to reconcile.
        frame.canvas_width = 1920;
        frame.canvas_height = 1080;
        frame.scene_opacity = 1.0F;
        frame.meshes = meshes.data();
        frame.mesh_capacity = kMeshCapacity;
        // Meshes have no array head; their pointer, capacity and counts travel in the frame
        // record.
        frame.meshes_written = frame.meshes_needed = static_cast<std::uint32_t>(meshes.size());
        for (auto* record : {&clip.generation, &projection.generation, &up.generation})
            *record = generation;
        clip.version = projection.version = up.version = 1;
        clip.size = sizeof clip;
        projection.size = sizeof projection;
        up.size = sizeof up;
        head(material_list, materials.data(), materials.size(), kMeshCapacity, generation);
        head(resource_list, resources.data(), resources.size(), kMeshCapacity, generation);
        // Residency is the one list whose head carries its own version instead of the default 1.
        head(residency_list, residency.data(), residency.size(), kMeshCapacity, generation,
             abi::kMeshResidencyVersion);
        head(dither_list, dither.data(), dither.size(), kMeshCapacity, generation);
        head(morph_list, morph.data(), morph.size(), kMeshCapacity, generation);
        head(particle_list, particles.data(), particles.size(), kEmitterCapacity, generation);
        head(terrain_list, terrain.data(), terrain.size(), kTerrainCapacity, generation);
    }

    // Seals on each call, so records edited in place since the last one are picked up without
    // further steps. The result is the scene's own answer.
    bool reconcile(drav_native::PresentationScene* scene, drav_native::renderer_context* context,
                   drav_native::ProductApplicationHost* host, drav_native::ApplicationFrame* bridge,
                   bool append = false) {
        seal();
        return drav_native::dravApplicationPresentationSceneReconcile(
            scene, context, host, &frame, &clip, &projection, &up, &material_list, &resource_list,
            &residency_list, &dither_list, &morph_list, &particle_list, &terrain_list, bridge,
            append);
    }
};

}  // namespace drav_native_scene_test

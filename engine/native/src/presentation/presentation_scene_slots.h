#pragma once
// The presentation scene's record and the staging steps its three parts share: the mesh staging
// (mesh_staging.cpp), the particle emitter staging (emitter_staging.cpp) and the reconciliation
// with terrain and the camera (presentation_scene.cpp). Private to those files and their tests.
//
// Every slot block is allocated once with the scene. A staging writes the staged blocks only;
// commit swaps the staged and committed blocks, so a refused frame never touches what the last
// accepted frame left.

#include "drav_entry_abi/presentation_records_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct renderer_context;
struct ApplicationFrame;
struct HostParticleEmitter;
struct ProductApplicationHost;
struct RenderEntity;
struct RenderResources;

inline constexpr std::uint32_t kSceneMeshCapacity = 8192;
inline constexpr std::uint32_t kSceneEmitterCapacity = 512;
inline constexpr std::uint32_t kSceneTerrainCapacity = 32;
inline constexpr std::uint32_t kAssetLocatorMaxBytes = drav_entry_abi::kLocatorBytes;
inline constexpr std::size_t kAssetPathBufferBytes = 4096;

struct MeshSlot {
    std::uint64_t id;
    std::uint32_t path_length;
    char path[kAssetLocatorMaxBytes + 1];
    drav_entry_abi::RawResourceV1 resources;
    drav_entry_abi::RawMeshResidencyV2 residency;
    std::uint8_t fallback_in_use;
    // Attachment slots of this mesh's entity mounted or moved in the current commit (bits 0-3);
    // meaningful only while the commit runs.
    std::uint8_t attachments_set;
    RenderEntity* entity;
};

struct MeshIndexEntry {
    std::uint64_t id;
    std::int32_t slot;
};

struct EmitterSlot {
    std::uint64_t id;
    drav_entry_abi::RawParticleEmitterV1 record;
    HostParticleEmitter* emitter;
};

struct TerrainSlot {
    std::uint64_t id;
    char key[drav_entry_abi::kTerrainKeyBytes + 1];
    RenderEntity* entity;
};

struct PresentationScene {
    MeshSlot* mesh_slots;
    MeshSlot* staged_mesh_slots;
    RenderEntity** staged_mesh_entities;
    std::uint8_t* mesh_used;
    MeshIndexEntry* mesh_index;         // committed, ascending by id
    MeshIndexEntry* staged_mesh_index;  // built by the staging
    std::uint32_t mesh_count;
    EmitterSlot* emitter_slots;
    EmitterSlot* staged_emitter_slots;
    HostParticleEmitter** staged_emitters;
    std::uint8_t* emitter_used;
    std::uint32_t emitter_count;
    TerrainSlot* terrain_slots;
    TerrainSlot* staged_terrain_slots;
    RenderEntity** staged_terrain_entities;
    std::uint8_t* terrain_used;
    std::uint32_t terrain_count;
};

// ---- Asset locators.

// Length 1 to 240; no leading or trailing "/"; no byte below 32, no 127, no "\"; no empty, "."
// or ".." segment.
bool validAssetBytes(const char* locator, std::uint32_t length);
// Fills `out` (kAssetPathBufferBytes) with the file path of a checked locator: an artifact
// locator through the host's artifact root, anything else through the asset resolver, or
// "assets/" + locator without one.
bool resolveAsset(const ProductApplicationHost* host, const char* locator, std::uint32_t length,
                  char* out);

// ---- Meshes.

int compareMeshIndex(const void* a, const void* b);
RenderResources* findResidentAdapter(const PresentationScene* scene, std::uint32_t staged_count,
                                     const drav_entry_abi::RawResidentHandleV1& key);
RenderEntity* createMeshEntity(renderer_context* context, const ProductApplicationHost* host,
                               const drav_entry_abi::RawMeshRecordV1& mesh,
                               const drav_entry_abi::RawMaterialV1& material,
                               const drav_entry_abi::RawResourceV1& resources,
                               const drav_entry_abi::RawMeshResidencyV2& residency,
                               RenderResources* full_adapter, RenderResources* reduced_adapter,
                               RenderResources* coarse_adapter, std::uint8_t* fallback_in_use);
bool stageMeshes(PresentationScene* scene, renderer_context* context,
                 const ProductApplicationHost* host, const drav_entry_abi::RawFramePullV1* frame,
                 const drav_entry_abi::RawArrayPullV1* materials,
                 const drav_entry_abi::RawArrayPullV1* resources,
                 const drav_entry_abi::RawArrayPullV1* mesh_residency,
                 std::uint32_t* visible_count);
void commitMeshes(PresentationScene* scene, renderer_context* context,
                  const drav_entry_abi::RawFramePullV1* frame,
                  const drav_entry_abi::RawArrayPullV1* materials,
                  const drav_entry_abi::RawArrayPullV1* resources,
                  const drav_entry_abi::RawArrayPullV1* lod_dither,
                  const drav_entry_abi::RawArrayPullV1* mesh_morph, ApplicationFrame* bridge,
                  std::uint32_t visible_count);

// ---- Particle emitters.

bool finiteVector(const float v[3]);
bool stageParticleEmitters(PresentationScene* scene, renderer_context* context,
                           const ProductApplicationHost* host,
                           const drav_entry_abi::RawArrayPullV1* particles);

// ---- Terrain.

RenderEntity* createTerrainEntity(renderer_context* context,
                                  const drav_entry_abi::RawTerrainV1& terrain);

// ---- Undoing a staging: the objects behind the first `count` staged references.

void destroyStaged(PresentationScene* scene, renderer_context* context, std::uint32_t count);
void destroyStagedTerrain(PresentationScene* scene, renderer_context* context, std::uint32_t count);
void destroyStagedEmitters(PresentationScene* scene, renderer_context* context,
                           std::uint32_t count);

}  // namespace drav_native

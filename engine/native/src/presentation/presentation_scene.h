#pragma once
// The presentation scene keeps the host's render entities, baked terrain entities, particle
// emitters and camera in step with the product's published frame, by presentation id, and the
// record checks the presentation pull and the scene share. Main thread only.

#include "drav_entry_abi/presentation_records_v1.h"

namespace drav_native {

struct renderer_context;
struct ApplicationFrame;
struct PresentationScene;
struct ProductApplicationHost;

// Null when an allocation fails (nothing is then held).
PresentationScene* dravApplicationPresentationSceneCreate();
// Without a context the committed objects are not destroyed, only the storage is freed.
void dravApplicationPresentationSceneDestroy(PresentationScene* scene, renderer_context* context);
// Brings the committed objects and the camera in line with an already checked frame; on failure
// everything staged in this frame is destroyed and the committed state is untouched.
bool dravApplicationPresentationSceneReconcile(
    PresentationScene* scene, renderer_context* context, ProductApplicationHost* host,
    const drav_entry_abi::RawFramePullV1* frame,
    const drav_entry_abi::RawCameraClipPullV1* camera_clip,
    const drav_entry_abi::RawCameraProjectionPullV1* camera_projection,
    const drav_entry_abi::RawCameraUpPullV1* camera_up,
    const drav_entry_abi::RawArrayPullV1* materials,
    const drav_entry_abi::RawArrayPullV1* resources,
    const drav_entry_abi::RawArrayPullV1* mesh_residency,
    const drav_entry_abi::RawArrayPullV1* lod_dither,
    const drav_entry_abi::RawArrayPullV1* mesh_morph,
    const drav_entry_abi::RawArrayPullV1* particles, const drav_entry_abi::RawArrayPullV1* terrain,
    ApplicationFrame* bridge, bool append);

// Record checks shared by the pull and the scene.
bool dravCameraUpValid(const drav_entry_abi::RawCameraUpPullV1* camera_up,
                       const drav_entry_abi::RawFramePullV1* frame, std::uint64_t generation);
bool dravMeshResidencyValid(const drav_entry_abi::RawArrayPullV1* residency,
                            const drav_entry_abi::RawFramePullV1* frame,
                            const drav_entry_abi::RawArrayPullV1* resources);
bool dravMeshLodDitherValid(const drav_entry_abi::RawArrayPullV1* lod_dither,
                            const drav_entry_abi::RawFramePullV1* frame,
                            const drav_entry_abi::RawArrayPullV1* materials);
bool dravMeshMorphValid(const drav_entry_abi::RawArrayPullV1* mesh_morph,
                        const drav_entry_abi::RawFramePullV1* frame,
                        const drav_entry_abi::RawArrayPullV1* materials,
                        const drav_entry_abi::RawArrayPullV1* resources);

}  // namespace drav_native

// Stand-in of the presentation scene: it holds no objects and accepts every frame, so the pull can
// be built and tested against the seam before the reconciliation is written.
#include "presentation/presentation_scene.h"

#include <new>

namespace drav_native {

struct PresentationScene {
    std::uint32_t unused;
};

PresentationScene* dravApplicationPresentationSceneCreate() {
    return new (std::nothrow) PresentationScene{};
}

void dravApplicationPresentationSceneDestroy(PresentationScene* scene, ApplicationContext*) {
    delete scene;
}

bool dravApplicationPresentationSceneReconcile(
    PresentationScene* scene, ApplicationContext*, ProductApplicationHost*,
    const drav_entry_abi::RawFramePullV1* frame, const drav_entry_abi::RawCameraClipPullV1*,
    const drav_entry_abi::RawCameraProjectionPullV1*, const drav_entry_abi::RawCameraUpPullV1*,
    const drav_entry_abi::RawArrayPullV1*, const drav_entry_abi::RawArrayPullV1*,
    const drav_entry_abi::RawArrayPullV1*, const drav_entry_abi::RawArrayPullV1*,
    const drav_entry_abi::RawArrayPullV1*, const drav_entry_abi::RawArrayPullV1*,
    const drav_entry_abi::RawArrayPullV1*, ApplicationFrame* bridge, bool) {
    return scene != nullptr && frame != nullptr && bridge != nullptr;
}

bool dravCameraUpValid(const drav_entry_abi::RawCameraUpPullV1* camera_up,
                       const drav_entry_abi::RawFramePullV1* frame, std::uint64_t) {
    return camera_up != nullptr && frame != nullptr;
}

bool dravMeshResidencyValid(const drav_entry_abi::RawArrayPullV1* residency,
                            const drav_entry_abi::RawFramePullV1* frame,
                            const drav_entry_abi::RawArrayPullV1* resources) {
    return residency != nullptr && frame != nullptr && resources != nullptr;
}

bool dravMeshLodDitherValid(const drav_entry_abi::RawArrayPullV1* lod_dither,
                            const drav_entry_abi::RawFramePullV1* frame,
                            const drav_entry_abi::RawArrayPullV1* materials) {
    return lod_dither != nullptr && frame != nullptr && materials != nullptr;
}

bool dravMeshMorphValid(const drav_entry_abi::RawArrayPullV1* mesh_morph,
                        const drav_entry_abi::RawFramePullV1* frame,
                        const drav_entry_abi::RawArrayPullV1* materials,
                        const drav_entry_abi::RawArrayPullV1* resources) {
    return mesh_morph != nullptr && frame != nullptr && materials != nullptr &&
           resources != nullptr;
}

}  // namespace drav_native

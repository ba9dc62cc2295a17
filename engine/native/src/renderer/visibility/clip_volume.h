#pragma once
// Clip volumes: six normalised planes taken from a view-projection matrix (the camera's, the
// shadow light's), and the tests against them, which lean towards keeping: whatever cannot be
// tested is kept and a sphere is dropped only when it lies wholly outside one plane by more than
// a margin. Plain arithmetic the passes and the scene's culling share, in single precision.

#include <cstdint>

namespace drav_native {

struct HostCamera;

struct RenderClipVolume {
    float planes[6][4];  // a·x + b·y + c·z + d ≥ 0 inside; (a, b, c) unit length when valid
    std::uint8_t valid;  // a volume that is not valid lets every test pass
};

// Depth range 0..1 when `zeroToOneDepth` (near plane r2), else −1..1 (near plane r3 + r2).
bool renderClipVolumeBuild(RenderClipVolume* volume, const float viewProjection[16],
                           bool zeroToOneDepth);
// Projection × view of the camera, depth −1..1; a missing camera leaves the volume cleared.
bool renderCameraClipVolumeBuild(RenderClipVolume* volume, const HostCamera* camera);
// The length of (x, y, z).
float render_length3(float x, float y, float z);
// A finite centre and a finite, non-negative radius.
bool render_sphere_finite(const float centre[3], float radius);
bool renderSphereIntersectsClipVolume(const RenderClipVolume* volume, const float centre[3],
                                      float radius);
// Whether a local box (min x, y, z, max x, y, z) under a transform meets the volume.
bool renderLocalAabbIntersectsClipVolume(const RenderClipVolume* volume, const float bounds[6],
                                         const float transform[16]);

}  // namespace drav_native

/*
 * Answers the clip-volume queries without testing any geometry: both builders zero the volume and
 * return false, and both intersection tests report a hit, so a caller that culls on them drops
 * nothing.
 */
#include "render/render_entity.h"

namespace drav_native {

bool renderCameraClipVolumeBuild(RenderClipVolume* volume, const HostCamera*) {
    if (volume != nullptr) *volume = RenderClipVolume{};
    return false;
}

bool renderClipVolumeBuild(RenderClipVolume* volume, const float*, bool) {
    if (volume != nullptr) *volume = RenderClipVolume{};
    return false;
}

bool renderLocalAabbIntersectsClipVolume(const RenderClipVolume*, const float*, const float*) {
    return true;
}

bool renderEntityIntersectsClipVolume(const RenderClipVolume*, const RenderEntity*,
                                      bool* conservative) {
    // Marks the hit as assumed rather than measured.
    if (conservative != nullptr) *conservative = true;
    return true;
}

// Neither output is written, so they hold nothing usable after the call.
bool renderEntityWorldBoundingSphere(const RenderEntity*, float*, float*) {
    return false;
}

}  // namespace drav_native

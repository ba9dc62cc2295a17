/*
 * Answers the clip test as inside without reading the emitter or the volume, and marks a reset
 * committed on an emitter whose visibility is initialized.
 */
#include "render/emitter/host_particle_emitter.h"

namespace drav_native {

bool emitterIntersectsClipVolume(const HostParticleEmitter*, const RenderClipVolume*,
                                 bool* conservative) {
    if (conservative != nullptr) *conservative = true;
    return true;
}

void emitterVisibilityCommitReset(HostParticleEmitter* emitter) {
    if (emitter != nullptr && emitter->visibilityInitialized != 0) emitter->resetCommitted = 1;
}

}  // namespace drav_native

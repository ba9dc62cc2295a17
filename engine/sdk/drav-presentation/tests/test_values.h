/*
 * Makes small scene, particle and camera values for tests to start from. pid and loc wrap the
 * checked constructors, and the mesh, light and emitter builders use them for their ids and asset
 * paths.
 */
#pragma once
// Small builders of valid values for the presentation tests.

#include "drav_presentation/particles.h"
#include "drav_presentation/scene.h"

#include <gtest/gtest.h>

#include <string_view>

namespace drav_presentation::testing {

// The id must be one try_new accepts, as the result is unwrapped without a check.
inline PresentationId pid(std::uint64_t v) {
    return PresentationId::try_new(v).value();
}
inline AssetLocator loc(std::string_view s) {
    return AssetLocator::try_new(s).value();
}

inline MeshInstance valid_mesh(std::uint64_t id) {
    return MeshInstance(pid(id), loc("models/plane.glb"));
}

inline SceneLight point_light(std::uint64_t id) {
    SceneLight light{pid(id), {1, 1, 1}, {0, 2, 0}, {0, -1, 0}, 3.0f, 10.0f, 0.0f, 0, 0};
    return light;
}

inline Camera valid_camera() {
    // Only the eye and target are set; the other fields keep the defaults of Camera.
    Camera c;
    c.eye = {0, 5, -10};
    c.target = {0, 0, 0};
    return c;
}

inline ParticleEmitterConfig valid_emitter_config() {
    return ParticleEmitterConfig(loc("shaders/p.comp.spv"), loc("shaders/p.vert.spv"),
                                 loc("shaders/strategic_damage_warning.frag.spv"));
}

inline ParticleEmitter valid_emitter(std::uint64_t id) {
    return ParticleEmitter(pid(id), valid_emitter_config());
}

}  // namespace drav_presentation::testing

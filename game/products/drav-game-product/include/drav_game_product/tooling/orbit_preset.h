#pragma once
// An orbit of the preview camera around its subject, by itself, for the frame steps that move it.

namespace drav_game_product::tooling {

struct OrbitPreset {
    float yaw_degrees = 0.0f;
    float pitch_degrees = 0.0f;
    float distance = 0.0f;
};

}  // namespace drav_game_product::tooling

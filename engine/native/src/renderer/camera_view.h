#pragma once
// The camera record the passes, the lighting, the emitters and the visibility tests read: eye,
// direction, projection parameters and the matrices scene/camera.h computes from them. The
// renderer only reads it; the scene's camera controls write it.

#include <cstdint>

namespace drav_native {

struct HostCamera {
    float eye[3];
    float forward[3];
    float up[3];
    float target[3];
    float yaw;            // degrees
    float pitch;          // degrees, within [-89, 89] after applyCameraChanges
    float field_of_view;  // vertical degrees, [1, 179]
    float aspect_ratio;
    float near_plane;
    float far_plane;
    float projection_offset[2];
    float view[16];        // column-major
    float projection[16];  // column-major, [column * 4 + row]
    std::uint8_t look_at;
};

}  // namespace drav_native

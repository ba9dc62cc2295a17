/*
 * Takes six bounding planes out of a view-projection matrix and tests spheres and transformed
 * boxes against them. A build clears the volume, writes raw planes from sums and differences of
 * matrix rows, then scales them to unit normals; the valid flag is set only when all six get
 * through. The tests read that flag first, so a failed build culls nothing. A box is turned into a
 * world sphere around it, so both tests end in the same plane comparison.
 */
#include "renderer/visibility/clip_volume.h"

#include "renderer/camera_view.h"

#include <cmath>
#include <cstring>

namespace drav_native {

namespace {

// Row i of a column-major matrix.
void matrix_row(const float m[16], int i, float out[4]) {
    for (int column = 0; column < 4; ++column)
        out[column] = m[column * 4 + i];
}

// Dividing a plane by its normal's length makes the plane equation a distance that can be compared
// with a radius: (0, 0, 2, 4) becomes (0, 0, 1, 2). On failure the planes are left part scaled and
// part raw.
bool normalise_planes(RenderClipVolume* volume) {
    for (auto& plane : volume->planes) {
        const float length =
            std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        // A near-zero normal would make the inverse blow up, and a NaN length would slip past the
        // comparison without isfinite.
        if (!std::isfinite(length) || length <= 0.000001F || !std::isfinite(plane[3])) {
            volume->valid = 0;
            return false;
        }
        const float inverse = 1.0F / length;
        for (float& value : plane) {
            value *= inverse;
            if (!std::isfinite(value)) {
                volume->valid = 0;
                return false;
            }
        }
    }
    volume->valid = 1;
    return true;
}

// A point is inside when −w ≤ x ≤ w in clip space, and likewise for y and z. Each bound becomes w
// + x ≥ 0 or w − x ≥ 0, a sum or difference of rows. With 0..1 depth the near bound is z ≥ 0, row
// 2 alone.
void write_planes(RenderClipVolume* volume, const float m[16], bool zero_to_one) {
    float r[4][4];
    for (int i = 0; i < 4; ++i)
        matrix_row(m, i, r[i]);
    for (int k = 0; k < 4; ++k) {
        volume->planes[0][k] = r[3][k] + r[0][k];
        volume->planes[1][k] = r[3][k] - r[0][k];
        volume->planes[2][k] = r[3][k] + r[1][k];
        volume->planes[3][k] = r[3][k] - r[1][k];
        volume->planes[4][k] = zero_to_one ? r[2][k] : r[3][k] + r[2][k];
        volume->planes[5][k] = r[3][k] - r[2][k];
    }
}

// The margin test over the six planes of a valid volume.
bool sphere_inside(const RenderClipVolume* volume, const float centre[3], float radius) {
    // The slack is 2% of the radius but at least 0.05: radius 1 gives a limit of −1.05, radius 10
    // gives −10.2.
    const float margin = std::fmax(0.02F * radius, 0.05F);
    const float limit = -(radius + margin);
    for (const auto& p : volume->planes) {
        if (p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3] < limit) return false;
    }
    return true;
}

}  // namespace

bool renderClipVolumeBuild(RenderClipVolume* volume, const float viewProjection[16],
                           bool zeroToOneDepth) {
    if (volume == nullptr || viewProjection == nullptr) return false;
    *volume = RenderClipVolume{};
    write_planes(volume, viewProjection, zeroToOneDepth);
    return normalise_planes(volume);
}

bool renderCameraClipVolumeBuild(RenderClipVolume* volume, const HostCamera* camera) {
    if (volume == nullptr) return false;
    *volume = RenderClipVolume{};
    if (camera == nullptr) return false;
    float m[16];
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0F;
            for (int k = 0; k < 4; ++k) {
                sum += camera->projection[k * 4 + row] * camera->view[column * 4 + k];
            }
            m[column * 4 + row] = sum;
        }
    }
    write_planes(volume, m, false);
    return normalise_planes(volume);
}

float render_length3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

bool render_sphere_finite(const float centre[3], float radius) {
    return std::isfinite(centre[0]) && std::isfinite(centre[1]) && std::isfinite(centre[2]) &&
           std::isfinite(radius) && radius >= 0.0F;
}

bool renderSphereIntersectsClipVolume(const RenderClipVolume* volume, const float centre[3],
                                      float radius) {
    if (volume == nullptr || volume->valid == 0 || centre == nullptr) return true;
    if (!render_sphere_finite(centre, radius)) return true;
    return sphere_inside(volume, centre, radius);
}

bool renderLocalAabbIntersectsClipVolume(const RenderClipVolume* volume, const float bounds[6],
                                         const float transform[16]) {
    if (bounds == nullptr || transform == nullptr) return true;
    float c[3];
    float h[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = (bounds[i] + bounds[3 + i]) * 0.5F;
        h[i] = (bounds[3 + i] - bounds[i]) * 0.5F;
    }
    const float* t = transform;
    float centre[3];
    float e[3];
    for (int i = 0; i < 3; ++i) {
        centre[i] = t[0 + i] * c[0] + t[4 + i] * c[1] + t[8 + i] * c[2] + t[12 + i];
        // Absolute matrix entries give the half extents of the world-aligned box around the
        // transformed one, and its half diagonal is the radius: (1, 2, 2) under an identity
        // transform gives 3.
        e[i] = std::fabs(t[0 + i]) * h[0] + std::fabs(t[4 + i]) * h[1] + std::fabs(t[8 + i]) * h[2];
    }
    return renderSphereIntersectsClipVolume(volume, centre, render_length3(e[0], e[1], e[2]));
}

}  // namespace drav_native

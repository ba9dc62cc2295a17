#pragma once
// The unit cube the display tests draw: centred on the origin, 24 vertices (four a face, so each
// face keeps its own normal and tangent) and 36 indices, faces counter-clockwise seen from outside.

#include "model/model_data.h"

#include <cstdint>
#include <vector>

namespace drav_gpu_test {

inline void cube_mesh(std::vector<drav_native::ModelVertex>& vertices,
                      std::vector<std::uint32_t>& indices) {
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& normal : n) {
        // Two axes spanning the face with u x v = normal.
        const float u[3] = {normal[1], normal[2], normal[0]};
        const float v[3] = {normal[1] * u[2] - normal[2] * u[1],
                            normal[2] * u[0] - normal[0] * u[2],
                            normal[0] * u[1] - normal[1] * u[0]};
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const auto base = static_cast<std::uint32_t>(vertices.size());
        for (const auto& c : corners) {
            drav_native::ModelVertex vertex{};
            for (int a = 0; a < 3; ++a) {
                vertex.position[a] = 0.5F * (normal[a] + c[0] * u[a] + c[1] * v[a]);
                vertex.normal[a] = normal[a];
            }
            vertex.texcoord[0] = 0.5F;
            vertex.texcoord[1] = 0.5F;
            vertex.tangent[0] = u[0];
            vertex.tangent[1] = u[1];
            vertex.tangent[2] = u[2];
            vertex.tangent[3] = 1.0F;
            vertices.push_back(vertex);
        }
        for (std::uint32_t i : {0U, 1U, 2U, 0U, 2U, 3U})
            indices.push_back(base + i);
    }
}

}  // namespace drav_gpu_test

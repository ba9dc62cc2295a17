#pragma once

namespace arena_data {

// Three 32-bit floats in world units (or a direction), x then y then z.
struct ArenaVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

}  // namespace arena_data

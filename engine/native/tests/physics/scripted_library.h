#pragma once
// A physics library that does what each test scripts: it records the calls the host makes and,
// inside a step, runs the test's script, which may call the registered forwarders with anything
// (events for freed slots, for two worlds, with 101 contacts) that Bullet never produces.

#include "physics_library.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host_physics_test {

struct Scripted {
    // Every call made, one line each: "select 0", "active 8 196 1", ...
    std::vector<std::string> calls;
    PhysicsLibraryBodyUpdatedFn body_updated = nullptr;
    PhysicsLibraryCollisionFn collision = nullptr;
    std::function<void()> during_step;
    std::int32_t prepare_result = 0;
    std::int32_t select_result = 0;
    bool refuse_creation = false;
    std::size_t steps = 0;
    // The last heightfield and transform handed over.
    std::vector<float> heights;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    float spacing = 0;
    float minimum = 0;
    float maximum = 0;
    std::vector<float> position;
    std::vector<float> orientation;
    std::vector<float> velocity;
};

// The one scripted library of the test process, reset by scripted_library().
Scripted& scripted();
// Resets the script and returns the table.
const drav_native::PhysicsLibrary* scripted_library();

}  // namespace host_physics_test

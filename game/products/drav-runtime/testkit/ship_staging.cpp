/*
 * Starts a runtime's physical ship world on a local host that logs no calls, treating both an
 * error and a start with nothing to do as test failures.
 */
#include "ship_staging.h"

#include <gtest/gtest.h>

#include "drav_runtime/runtime.h"
#include "recording_physics_world.h"

namespace drav_runtime_test {

void stage_ship_records(drav_runtime::DravRuntime& runtime) {
    RecordingPhysicsWorld host(0);
    const auto started = runtime.start_physical_ship_world(host);
    if (!started || !*started) {
        ADD_FAILURE() << "the physical world did not start: "
                      << (started ? "nothing to start" : drav_runtime::message(started.error()));
    }
}

}  // namespace drav_runtime_test

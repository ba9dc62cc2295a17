#pragma once
// Starts the physical world of a test runtime over a throw-away recording host: every roster
// ship stands at its own hangar's pad, and the weapon and combat worlds are installed.

namespace drav_runtime {
class DravRuntime;
}

namespace drav_runtime_test {

// Needs a running runtime with a match and control slots; fails the test when the start does.
void stage_ship_records(drav_runtime::DravRuntime& runtime);

}  // namespace drav_runtime_test

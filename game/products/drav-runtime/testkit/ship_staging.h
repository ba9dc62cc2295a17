#pragma once
// Stands in for the physical start in tests: every bound roster ship gets a ship record at its
// fleet entry's pad, and the weapon and combat worlds are installed.

namespace drav_runtime {
class DravRuntime;
}

namespace drav_runtime_test {

// Each bound slot's ship stands at (x, 0, z) of its fleet entry's home pad with hull id slot + 1
// and shield id slot + 25, active while its fleet entry is alive. Needs a match.
void stage_ship_records(drav_runtime::DravRuntime& runtime);

}  // namespace drav_runtime_test

#pragma once
// A desktop host run that records what the launch handed it into a folder and answers a chosen
// status, for the launch's tests:
//   record          "version=<v> size=<s> plan=<null|set> plan-length=<n>"
//   plan            the launch plan bytes (absent when the plan pointer is null)
//   content-<n>     host content 1, 3, 4 and 5 through the bindings table ("code=<c>" when
//                   not 0 goes to content-<n>.code)
//   storage         the storage record: "slot<i>=<path>" lines, then the names and the label
//   working-directory, environment (every DRAV_* variable, sorted, "NAME=value" lines)

#include "drav_native/launch/launch_seams.h"

#include <cstdint>
#include <string>

namespace drav_native_test {

// Installs the recorder: it writes into `folder` and answers `status`.
void install_run_recorder(const std::string& folder, std::int32_t status);

}  // namespace drav_native_test

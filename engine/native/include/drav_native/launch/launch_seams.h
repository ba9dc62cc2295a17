#pragma once
// The two places where the launch can be steered from outside: the desktop host run it hands the
// desktop run record to, and the lookup of the executable's own path. Main thread only, before
// the launch runs.

#include "drav_entry_abi/abi_v1.h"
#include "drav_native/runtime/content_bindings_table.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

// What the launch hands the desktop host run: the content bindings table and the launch plan.
struct DesktopRunRecordV1 {
    std::uint32_t version;  // 1
    std::uint32_t size;     // 32
    const ContentBindingsTableV1* bindings;
    const std::uint8_t* launch_plan;  // null when the plan is empty
    std::uint64_t launch_plan_length;
};
static_assert(sizeof(DesktopRunRecordV1) == 32);
static_assert(offsetof(DesktopRunRecordV1, bindings) == 8);
static_assert(offsetof(DesktopRunRecordV1, launch_plan) == 16);
static_assert(offsetof(DesktopRunRecordV1, launch_plan_length) == 24);

using DesktopHostRunFn = std::int32_t (*)(const drav_entry_abi::RawApplicationDescriptorV1*,
                                          const drav_entry_abi::RawApplicationEntryTableV1*,
                                          const DesktopRunRecordV1*);

// Installs `run` as the desktop host run and answers the one it replaces; null restores the
// build's own, dravDesktopHostRunV1.
DesktopHostRunFn replace_desktop_host_run(DesktopHostRunFn run);

// Writes the executable's path (NUL-terminated) and answers true, or false when it cannot be had
// or does not fit `capacity`.
using ExecutablePathFn = bool (*)(char* out, std::size_t capacity);

// Installs `lookup` in place of readlink("/proc/self/exe") and answers the one it replaces; null
// restores the default.
ExecutablePathFn replace_executable_path_lookup(ExecutablePathFn lookup);

}  // namespace drav_native

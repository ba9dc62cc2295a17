#pragma once
// What the desktop and the headless host runs share: the opening steps up to the first log line
// (tables, host record, storage and preferences, signal handlers, the process runtime), the exit
// evaluation with its [runtime-exit] line, the product's stop and the common exit. Main thread
// only.

#include "drav_entry_abi/abi_v1.h"
#include "drav_native/launch/launch_seams.h"
#include "drav_native/runtime/content_bindings_table.h"

#include <csignal>
#include <cstdint>
#include <optional>

namespace drav_native {

struct ProductApplicationHost;

struct HostRunCommon {
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor = nullptr;
    const drav_entry_abi::RawApplicationEntryTableV1* table = nullptr;
    const DesktopRunRecordV1* record = nullptr;
    ProductApplicationHost* host = nullptr;
    struct sigaction previous_interrupt {};
    struct sigaction previous_termination {};
    std::int32_t result = 0;
    char identity[129] = {};
    char display_name[257] = {};
    const char* reason = nullptr;
    std::int32_t application_status = 0;
    std::uint64_t frames = 0;

    const ContentBindingsTableV1* bindings_or_null() const {
        return record != nullptr ? record->bindings : nullptr;
    }
    void leave_with(const char* why) {
        if (why != nullptr && reason == nullptr) reason = why;
    }
};

// Steps 1 to 7 of a run: empty when the run goes on to its first line, else the run's status
// (the common exit has run where the host record had been configured).
std::optional<std::int32_t> host_run_open(HostRunCommon& run);

// Chooses the exit reason when none was set and writes the [runtime-exit] line.
void host_run_evaluate_exit(HostRunCommon& run, bool failure, bool window_close);

// Stops the product at shutdown: the result becomes the application status, or 1 with the
// shutdown error line.
void host_run_stop_product(HostRunCommon& run);

// Stops what is left, restores the signal handlers, finishes the process runtime and releases
// the host record. The run's result.
std::int32_t host_run_common_exit(HostRunCommon& run);

// Starts the product with the record's bindings and launch plan; true when it runs.
bool host_run_start_product(HostRunCommon& run);
// Writes the running line, or the start error line and requests the shutdown with its reason.
void host_run_report_start(HostRunCommon& run, bool started);

}  // namespace drav_native

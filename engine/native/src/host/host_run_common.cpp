/*
 * Carries one run from checked tables to a released host record, keeping its state in the caller's
 * HostRunCommon. host_run_open either returns a status with the record already gone, or returns
 * empty with the record, preferences and signal handlers in place. The caller then starts the
 * product, reports the start, evaluates the exit, stops the product and ends with
 * host_run_common_exit, which takes down what the open set up. The shutdown variables lie outside
 * the record: the open clears them, a failed start raises the request, and the evaluation reads
 * them.
 */
#include "host_run_common.h"

#include "drav_native/host/desktop_host_run.h"
#include "drav_native/launch/windows_runtime.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_native/services/graphics_preferences.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

using namespace drav_entry_abi;

// Both validations in host_run_open pass this mask, so the early and the late check accept the
// same capabilities.
constexpr std::uint64_t kAllowedCapabilities = kCapabilityAll;

// Both calls run before the results are combined, so a failure on SIGINT doesn't keep SIGTERM from
// being restored.
bool restore_signals(HostRunCommon& run) {
    const bool interrupt = ::sigaction(SIGINT, &run.previous_interrupt, nullptr) == 0;
    const bool termination = ::sigaction(SIGTERM, &run.previous_termination, nullptr) == 0;
    return interrupt && termination;
}

}  // namespace

// The undo grows with the progress made: a plain delete before the reservation, abandon after it,
// and the full common exit once the handlers and the process runtime are set up. Refused input
// gives 2, a failed handler installation 1.
std::optional<std::int32_t> host_run_open(HostRunCommon& run) {
    // 1. Nothing is touched when the tables are refused.
    if (dravApplicationEntryValidateV1(run.descriptor, run.table, kAllowedCapabilities) != 0)
        return 2;
    // 2. The host record, reserved for the whole run.
    run.host = new (std::nothrow) ProductApplicationHost;
    if (run.host == nullptr) return 2;
    dravProductApplicationHostReset(run.host);
    // Valid only after the reservation has succeeded: the runtime is released through the record,
    // so that must come before the delete.
    const auto abandon = [&run](std::int32_t result) {
        dravProductApplicationHostReleaseRuntime(run.host);
        delete run.host;
        run.host = nullptr;
        return result;
    };
    // Nothing is reserved here, so abandon, which would release the runtime, is bypassed.
    if (dravProductApplicationHostReserveRuntime(run.host) != 1) {
        delete run.host;
        run.host = nullptr;
        return 2;
    }
    // 3.
    if (run.record != nullptr && (run.record->version != 1 || run.record->size < 32))
        return abandon(2);
    // 4.
    if (dravProductApplicationHostConfigureStorage(run.host, run.descriptor,
                                                   run.bindings_or_null()) != 1 ||
        graphicsPreferencesConfigure(run.host->storage.slots[kStorageSettingsFile]) != 1)
        return abandon(2);
    // At most 128 of the 129 bytes are written; the last keeps its initial zero and ends the
    // string.
    std::memcpy(run.identity, run.descriptor->identity,
                std::min<std::size_t>(run.descriptor->identity_length, sizeof run.identity - 1));
    std::memcpy(
        run.display_name, run.descriptor->display_name,
        std::min<std::size_t>(run.descriptor->display_name_length, sizeof run.display_name - 1));
    // 5.
    shutdownRequested.store(0);
    // The resets come before the handlers are installed; later, they could wipe out a signal that
    // had just arrived.
    shutdownSignalNumber.store(0);
    shutdownSignalSenderPid.store(0);
    shutdownSignalSenderUid.store(0);
    struct sigaction handler {};
    handler.sa_handler = &handleShutdownSignal;
    sigemptyset(&handler.sa_mask);
    // System calls that support it resume after the handler instead of failing with EINTR.
    handler.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &handler, &run.previous_interrupt) != 0) {
        // The preferences were configured from a slot of this host record, so they are detached
        // before abandon deletes it.
        graphicsPreferencesConfigure(nullptr);
        return abandon(1);
    }
    if (::sigaction(SIGTERM, &handler, &run.previous_termination) != 0) {
        ::sigaction(SIGINT, &run.previous_interrupt, nullptr);
        // SIGINT already had the new handler and was put back first; SIGTERM was never changed.
        graphicsPreferencesConfigure(nullptr);
        return abandon(1);
    }
    // 6. The launch has initialised the runtime already; a second call has no effect.
    windowsRuntimeInitialize(run.display_name, run.identity);
    // 7.
    if (dravApplicationEntryValidateV1(run.descriptor, run.table, kAllowedCapabilities) != 0 ||
        run.descriptor->kind != kApplicationKindPresentation ||
        (run.record != nullptr && (run.record->version != 1 || run.record->size < 32))) {
        std::fputs("[desktop-host] invalid application entry or launch configuration\n", stderr);
        // The common exit returns this 2, or 1 if its stop call fails.
        run.result = 2;
        return host_run_common_exit(run);
    }
    return std::nullopt;
}

// Without a run record the product starts with null bindings and an empty launch plan.
bool host_run_start_product(HostRunCommon& run) {
    return dravProductApplicationHostStart(
               run.host, run.descriptor, run.table, run.bindings_or_null(),
               run.record != nullptr ? run.record->launch_plan : nullptr,
               run.record != nullptr ? run.record->launch_plan_length : 0) == 1;
}

void host_run_report_start(HostRunCommon& run, bool started) {
    if (started) {
        std::printf("[product-application-v1] application=%s phase=running\n", run.identity);
        std::fflush(stdout);
        run.application_status = 0;
    } else {
        std::fprintf(stderr, "[product-application-error] phase=start application=%s status=%d\n",
                     run.identity, static_cast<std::int32_t>(run.host->last_status));
        // Setting the reason here keeps host_run_evaluate_exit from reporting this request as
        // "native-failure".
        shutdownRequested.store(1);
        run.reason = "product-application-initialize-failure";
        run.application_status = 1;
    }
}

// A reason already set wins. Otherwise a signal outranks a window close, which outranks a bare
// shutdown request.
void host_run_evaluate_exit(HostRunCommon& run, bool failure, bool window_close) {
    if (failure) run.application_status = 1;
    if (run.reason == nullptr) {
        if (shutdownSignalNumber.load() != 0) {
            run.reason = "signal";
        } else if (window_close) {
            run.reason = "window-close";
        } else if (shutdownRequested.load() != 0) {
            run.reason = "native-failure";
        } else {
            run.reason = "loop-ended";
        }
    }
    // A non-zero host status also fails the run when the caller saw no failure; no path here sets
    // the status back to 0.
    if (!failure && run.host->last_status != 0) run.application_status = 1;
    std::printf(
        "[runtime-exit] reason=%s signal=%d senderPid=%d senderUid=%d senderPath=\"%s\" "
        "windowClose=%s applicationStatus=%d frames=%llu\n",
        run.reason, shutdownSignalNumber.load(), shutdownSignalSenderPid.load(),
        shutdownSignalSenderUid.load(), "unavailable", window_close ? "true" : "false",
        run.application_status, static_cast<unsigned long long>(run.frames));
    std::fflush(stdout);
}

// Reads application_status, so it belongs after host_run_evaluate_exit, which may still raise it.
void host_run_stop_product(HostRunCommon& run) {
    if (dravProductApplicationHostStop(run.host) == 1) {
        run.result = run.application_status;
    } else {
        std::fprintf(stderr,
                     "[product-application-error] phase=shutdown application=%s status=%d\n",
                     run.identity, static_cast<std::int32_t>(run.host->last_status));
        run.result = 1;
    }
}

// Call once, last, with a live host record. The stop comes first because its failure changes the
// result that windowsRuntimeFinish receives; an earlier failure result is never cleared.
std::int32_t host_run_common_exit(HostRunCommon& run) {
    // The recording scope holds nothing to shut down.
    if (dravProductApplicationHostStop(run.host) != 1) run.result = 1;
    graphicsPreferencesConfigure(nullptr);
    restore_signals(run);
    windowsRuntimeFinish(run.result, run.display_name);
    dravProductApplicationHostReleaseRuntime(run.host);
    delete run.host;
    run.host = nullptr;
    return run.result;
}

}  // namespace drav_native

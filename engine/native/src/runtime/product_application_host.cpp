/*
 * Takes one application through its life in a host record: reserve the runtime, configure storage,
 * start workers and session, update, and stop. One record at a time may hold the runtime, through
 * activeRuntimeHost. Start, Update and Stop return 1 or 0 and leave the detail in last_status. A
 * record runs from not started through running to stopped, and has to be reset before it can start
 * again.
 */
#include "drav_native/runtime/product_application_host.h"

#include "drav_native/runtime/host_services_table.h"
#include "host_wiring.h"

#include <cstring>

namespace drav_native {

// Changed here only by compare-exchange, from null to a record and from that record back to null.
// Of two records that reserve at once one wins, and a record cannot clear another's reservation.
std::atomic<ProductApplicationHost*> activeRuntimeHost{nullptr};

}  // namespace drav_native

namespace {

using namespace drav_entry_abi;
using drav_native::ContentBindingsTableV1;
using drav_native::ProductApplicationHost;

constexpr std::uint32_t kBindingsVersion = 1;
constexpr std::uint32_t kServiceRecordSize = 24;
constexpr std::uint32_t kStatusWrongState = 3;
constexpr std::uint32_t kStatusWorker = 4;

// Version 0 means not configured, which is why the paths that give storage up zero the whole
// block.
bool storage_configured(const ProductApplicationHost& host) {
    return host.storage.version != 0;
}

bool has_worker(const ProductApplicationHost& host) {
    return host.content_commit_worker != nullptr || host.recovery_worker != nullptr;
}

// A bindings table is read header first: nothing past a size other than 104 is touched.
bool bindings_header_ok(const ContentBindingsTableV1& bindings) {
    RawHeaderV1 header{};
    std::memcpy(&header, &bindings, sizeof header);
    return header.version == kBindingsVersion && header.size == sizeof(ContentBindingsTableV1);
}

// A service record counts only when its function is set; then its header must be {1, 24}.
bool service_ok(const RawHeaderV1& header, bool present) {
    return !present || (header.version == kRecordVersion && header.size == kServiceRecordSize);
}

// The reservation goes only when nothing that needs it is left, and only by this record.
void release_if_idle(ProductApplicationHost& host) {
    // Doing nothing is a normal outcome: the reservation stays, and a later call can release it
    // once the application, world and workers are gone.
    if (host.reserved == 0 || host.application != nullptr ||
        host.run_state == drav_native::kHostRunning || host.physics.world != nullptr ||
        has_worker(host))
        return;
    // A failed exchange overwrites expected, so it is a local set afresh for each attempt.
    ProductApplicationHost* expected = &host;
    if (!drav_native::activeRuntimeHost.compare_exchange_strong(expected, nullptr)) return;
    host.reserved = 0;
    host.reserved_by_start = 0;
}

// Has to run after stop_services, which still reads capability_flags to know what to stop.
void forget_launch(ProductApplicationHost& host) {
    host.bindings = {};
    std::memset(&host.storage, 0, sizeof host.storage);
    std::memset(host.artifacts_path, 0, sizeof host.artifacts_path);
    host.capability_flags = 0;
}

// The flagged services are stopped through calls that name no host, so a record without the
// reservation leaves them alone: they may be in use by the record that holds it.
void stop_services(ProductApplicationHost& host) {
    if (host.physics.world != nullptr) dravProductApplicationHostDestroyPhysicsWorldV1(&host);
    drav_native::destroy_workers(host);
    if (host.reserved != 0) drav_native::stop_flagged_services(host.capability_flags);
}

// The shared teardown of failed starts and of a stop without an application.
void retire(ProductApplicationHost& host) {
    stop_services(host);
    host.launch_plan = nullptr;
    host.launch_plan_length = 0;
    host.run_state = drav_native::kHostStopped;
    // An application that survived its destroy keeps its bindings, storage, flags and reservation.
    if (host.application != nullptr) return;
    forget_launch(host);
    // Only a reservation that Start took itself ends here. One made through ReserveRuntime stays
    // until its owner calls ReleaseRuntime.
    if (host.reserved_by_start != 0) release_if_idle(host);
}

// Leaves run_state as it was, so a start refused before it took anything can be tried again on the
// same record.
std::int32_t fail_start(ProductApplicationHost& host, std::uint32_t status) {
    host.last_status = status;
    return 0;
}

std::int32_t retire_and_fail(ProductApplicationHost& host, std::uint32_t status) {
    retire(host);
    return fail_start(host, status);
}

}  // namespace

extern "C" void dravProductApplicationHostReset(ProductApplicationHost* host) {
    if (host == nullptr) return;
    // Clears without releasing anything, so a record that still holds an application, workers, a
    // world or the reservation must be stopped and released first.
    std::memset(static_cast<void*>(host), 0, sizeof *host);
    host->input.version = kRecordVersion;
    host->input.size = sizeof(RawInputSnapshotV1);
}

extern "C" std::int32_t dravProductApplicationHostConfigureStorage(
    ProductApplicationHost* host, const RawApplicationDescriptorV1* descriptor,
    const ContentBindingsTableV1* bindings) {
    // Storage is fixed before the workers start, because each worker is created from one of its
    // slots.
    if (host == nullptr || descriptor == nullptr ||
        host->run_state != drav_native::kHostNotStarted || host->application != nullptr ||
        has_worker(*host))
        return 0;
    const drav_native::ApplicationStorageV1* storage = nullptr;
    if (bindings != nullptr) {
        if (!bindings_header_ok(*bindings)) return 0;
        storage = bindings->storage;
    }
    // Storage given in the bindings is validated and copied; without it the defaults are derived
    // from the descriptor's identity.
    if (storage != nullptr) {
        if (dravApplicationStorageValidateV1(storage) != 1) return 0;
        std::memcpy(&host->storage, storage, sizeof host->storage);
    } else if (dravApplicationStorageDefaultsV1(&host->storage, descriptor->identity) != 1) {
        std::memset(&host->storage, 0, sizeof host->storage);
        return 0;
    }
    // On failure the storage is zeroed again, or storage_configured would report a half-finished
    // setup as done.
    if (dravApplicationPathCopy(host->artifacts_path, sizeof host->artifacts_path,
                                host->storage.slots[drav_native::kStorageArtifacts]) != 1) {
        std::memset(&host->storage, 0, sizeof host->storage);
        return 0;
    }
    return 1;
}

extern "C" std::int32_t dravProductApplicationHostReserveRuntime(ProductApplicationHost* host) {
    if (host == nullptr || host->reserved != 0 || host->application != nullptr ||
        host->run_state != drav_native::kHostNotStarted)
        return 0;
    ProductApplicationHost* expected = nullptr;
    if (!drav_native::activeRuntimeHost.compare_exchange_strong(expected, host)) return 0;
    host->reserved = 1;
    // Marks the reservation as the caller's, so that stopping the host does not give it up.
    host->reserved_by_start = 0;
    return 1;
}

extern "C" void dravProductApplicationHostReleaseRuntime(ProductApplicationHost* host) {
    if (host != nullptr) release_if_idle(*host);
}

extern "C" std::int32_t dravProductApplicationHostStart(
    ProductApplicationHost* host, const RawApplicationDescriptorV1* descriptor,
    const RawApplicationEntryTableV1* entry_table, const ContentBindingsTableV1* bindings,
    const std::uint8_t* launch_plan, std::uint64_t launch_plan_length) {
    if (host == nullptr) return 0;
    if (host->application != nullptr || host->run_state != drav_native::kHostNotStarted)
        return fail_start(*host, kStatusWrongState);
    if (bindings != nullptr &&
        (!bindings_header_ok(*bindings) ||
         !service_ok(bindings->content.header, bindings->content.read_content != nullptr) ||
         !service_ok(bindings->resources.header, bindings->resources.read_resource != nullptr)))
        return fail_start(*host, kStatusUnsupported);
    // Pointer and length must agree: null with 0 is a start without a plan, while null with 5, or
    // a pointer with 0, is refused.
    if ((launch_plan == nullptr) != (launch_plan_length == 0) ||
        launch_plan_length > drav_native::kMaxLaunchPlanBytes)
        return fail_start(*host, kStatusInvalidArgument);
    if (const std::uint32_t validation =
            dravApplicationEntryValidateV1(descriptor, entry_table, kCapabilityAll);
        validation != 0)
        return fail_start(*host, validation);

    // The checks above leave the reservation alone. From here on a failure goes through retire,
    // which leaves the record stopped.
    if (host->reserved == 0) {
        ProductApplicationHost* expected = nullptr;
        if (!drav_native::activeRuntimeHost.compare_exchange_strong(expected, host))
            return fail_start(*host, kStatusWrongState);
        host->reserved = 1;
        host->reserved_by_start = 1;
    }
    // Set before the first step that may fail, because retire reads the flags to choose which
    // services to stop.
    host->capability_flags = descriptor->capability_flags;

    if (!storage_configured(*host) &&
        dravProductApplicationHostConfigureStorage(host, descriptor, bindings) != 1)
        return retire_and_fail(*host, kStatusInvalidArgument);

    if (bindings != nullptr) std::memcpy(&host->bindings, bindings, sizeof host->bindings);
    host->launch_plan = launch_plan;
    host->launch_plan_length = launch_plan_length;

    // Both workers start before the table is built, since it copies their pointers as contexts. If
    // the second fails, retire also destroys the first.
    const std::uint64_t flags = descriptor->capability_flags;
    if ((flags & kCapabilityContentStore) != 0 && !drav_native::start_content_commit_worker(*host))
        return retire_and_fail(*host, kStatusWorker);
    if ((flags & kCapabilityRecovery) != 0 && !drav_native::start_recovery_worker(*host))
        return retire_and_fail(*host, kStatusWorker);

    // The product copies the table during create; it lives no longer than this call.
    HostServicesTableV1 table;
    drav_native::build_host_services_table(*host, flags, table);

    host->capability_flags = flags;
    const std::int32_t result = dravApplicationSessionStartWithResidency(
        &host->session, descriptor, entry_table, &table, kCapabilityAll, host->residency_bootstrap);
    host->last_status = static_cast<std::uint32_t>(result);
    // The launch plan is borrowed from the caller for the length of the start and is dropped on
    // either outcome.
    host->launch_plan = nullptr;
    host->launch_plan_length = 0;
    // Copied even when the start failed: a destroy that did not clear the pointer leaves an
    // application behind, and retire must see it.
    host->application = host->session.application;
    if (result != 0) {
        retire(*host);
        return 0;
    }
    host->run_state = drav_native::kHostRunning;
    return 1;
}

extern "C" std::int32_t dravProductApplicationHostUpdate(ProductApplicationHost* host,
                                                         double time_seconds, float delta_seconds) {
    if (host == nullptr) return 0;
    if (host->application == nullptr || host->run_state != drav_native::kHostRunning) {
        host->last_status = kStatusWrongState;
        return 0;
    }
    const std::int32_t code =
        dravApplicationSessionUpdate(&host->session, time_seconds, delta_seconds);
    // A failing update does not change run_state. The session has stopped running, so later
    // updates fail as well until the host is stopped.
    host->last_status = static_cast<std::uint32_t>(code);
    return code == 0 ? 1 : 0;
}

extern "C" std::int32_t dravProductApplicationHostStop(ProductApplicationHost* host) {
    if (host == nullptr) return 0;
    host->launch_plan = nullptr;
    host->launch_plan_length = 0;
    if (host->application == nullptr) {
        retire(*host);
        return 1;
    }
    // The application goes first and its services after it, because it may still call them while
    // it shuts down.
    const std::int32_t code = dravApplicationSessionStop(&host->session);
    host->application = host->session.application;
    stop_services(*host);
    // Stopped before the reservation is looked at: a running record could never release it.
    host->run_state = drav_native::kHostStopped;
    // Skipped while the application survives, so that its bindings and flags are still there for
    // another stop.
    if (host->application == nullptr) {
        forget_launch(*host);
        if (host->reserved_by_start != 0) release_if_idle(*host);
    }
    host->last_status = static_cast<std::uint32_t>(code);
    // Succeeds only if the session stopped without an error and the application is gone; otherwise
    // last_status holds the session's code.
    return code == 0 && host->application == nullptr ? 1 : 0;
}

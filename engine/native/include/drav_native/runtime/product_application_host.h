#pragma once
// The host runtime record: the one process-wide object behind the host services table. It is the
// context of most table groups, drives the application session, owns the host's workers and the
// physics world, and keeps the copies of the content bindings and storage paths that the services
// read. The desktop host run keeps it in its own frame. Main thread only, except the reservation.

#include "drav_entry_abi/abi_v1.h"
#include "drav_native/physics/physics_service.h"
#include "drav_native/runtime/application_session.h"
#include "drav_native/runtime/content_bindings_table.h"
#include "drav_native/storage/storage_paths.h"

#include <atomic>
#include <cstdint>

namespace drav_native {

struct ContentCommitWorker;
struct RecoveryWorker;

enum HostRunState : std::uint32_t {
    kHostNotStarted = 0,
    kHostRunning = 1,
    kHostStopped = 2,
};

inline constexpr std::uint64_t kMaxLaunchPlanBytes = 4096;

struct ProductApplicationHost {
    void* application;  // the product's handle while an application exists
    ApplicationSession session;
    const drav_entry_abi::RawResidencyBootstrapV1* residency_bootstrap;
    std::uint64_t capability_flags;
    std::uint32_t run_state;
    std::uint32_t last_status;
    std::uint32_t reserved;           // holds the process-wide reservation
    std::uint32_t reserved_by_start;  // ... taken by start rather than by reserve runtime
    ContentBindingsTableV1 bindings;
    ApplicationStorageV1 storage;  // configured once its version is set
    char artifacts_path[kStoragePathBytes];
    // Content 2 while start runs, so that the product can read it in create and initialize.
    const std::uint8_t* launch_plan;
    std::uint64_t launch_plan_length;

    // Snapshots the frame loop stores and the product reads, each with its present mark.
    drav_entry_abi::RawInputSnapshotV1 input;     // header {1, 3568} written by reset
    drav_entry_abi::RawInputEdgesV1 input_edges;  // the same frame's edges
    drav_entry_abi::RawPresentationSurfaceV1 presentation_surface;
    std::uint32_t presentation_surface_present;
    drav_entry_abi::RawDisplayMetricsV1 display_metrics;
    std::uint32_t display_metrics_present;
    drav_entry_abi::RawSceneMetricsV1 scene_metrics;
    std::uint32_t scene_metrics_present;
    drav_entry_abi::RawLocalLightingTelemetryV1 lighting_telemetry;
    std::uint32_t lighting_telemetry_present;  // stays set: the last accepted record is read
    std::uint32_t graphics_active_tier;
    std::uint32_t graphics_fallback_mask;
    std::uint32_t graphics_configured;
    std::uint32_t exit_requested;

    // The clock group of the services table when its function is set (a run's own clock).
    drav_entry_abi::HostClockGroupV1 clock_override;

    HostPhysicsState physics;  // the physics groups reach it through physics_state_of
    ContentCommitWorker* content_commit_worker;
    RecoveryWorker* recovery_worker;
};

// Null, or the host record that holds the process-wide reservation. Changed only by
// compare-and-swap: null to a record when reserved, that record to null when released.
extern std::atomic<ProductApplicationHost*> activeRuntimeHost;
static_assert(std::atomic<ProductApplicationHost*>::is_always_lock_free);

}  // namespace drav_native

extern "C" {

// Zeroes the record and writes the input snapshot header {1, 3568}. A null host does nothing.
void dravProductApplicationHostReset(drav_native::ProductApplicationHost* host);

// Copies the storage record of the bindings (or builds the defaults from the descriptor's
// identity) and the artifacts path. 1 configured, 0 not.
std::int32_t dravProductApplicationHostConfigureStorage(
    drav_native::ProductApplicationHost* host,
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_native::ContentBindingsTableV1* bindings);

// 1 when this record took the process-wide reservation.
std::int32_t dravProductApplicationHostReserveRuntime(drav_native::ProductApplicationHost* host);

// Releases the reservation when the record holds nothing that needs it any more.
void dravProductApplicationHostReleaseRuntime(drav_native::ProductApplicationHost* host);

// Builds the host services table and starts the application session. 1 started, 0 failed with
// the reason in last status: 1 bad launch plan or storage, 2 bad bindings table, 3 already
// started or reserved elsewhere, 4 a worker that cannot be started, else the validation's or the
// session's code.
std::int32_t dravProductApplicationHostStart(
    drav_native::ProductApplicationHost* host,
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
    const drav_native::ContentBindingsTableV1* bindings, const std::uint8_t* launch_plan,
    std::uint64_t launch_plan_length);

// 1 when the application's update succeeded; else 0 with the session's code (3: no running
// application) in last status.
std::int32_t dravProductApplicationHostUpdate(drav_native::ProductApplicationHost* host,
                                              double time_seconds, float delta_seconds);

// Stops the application and the host services. 1 when the application was stopped and destroyed
// or never existed.
std::int32_t dravProductApplicationHostStop(drav_native::ProductApplicationHost* host);

}  // extern "C"

#pragma once
// The application session: the host's state machine around one product application. It is the
// only place in the host that calls the product's create, install_residency, initialize, update,
// advance_residency, shutdown and destroy entries. Main thread only.
//
// Results are entry statuses (0, 1, 2, 4, 5, 6) passed through unchanged from the product, and 3
// for an operation in the wrong state.

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>

namespace drav_native {

enum SessionState : std::uint32_t {
    kSessionIdle = 0,
    kSessionRunning = 1,
    kSessionFailed = 2,  // the application is still alive
    kSessionClosed = 3,
};

inline constexpr std::int32_t kSessionWrongState = 3;

// Zeroed with the host record that embeds it.
struct ApplicationSession {
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table;
    void* application;  // owned by the product; only its destroy clears it
    std::uint32_t state;
    std::int32_t last_status;
};

}  // namespace drav_native

extern "C" {

// Validates, creates, installs the residency bootstrap (when given), initializes. A failure after
// create runs the product's shutdown and destroy.
std::int32_t dravApplicationSessionStartWithResidency(
    drav_native::ApplicationSession* session,
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
    const drav_entry_abi::HostServicesTableV1* host_services, std::uint64_t allowed_mask,
    const drav_entry_abi::RawResidencyBootstrapV1* bootstrap);

// The same without a bootstrap record.
std::int32_t dravApplicationSessionStart(
    drav_native::ApplicationSession* session,
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
    const drav_entry_abi::HostServicesTableV1* host_services, std::uint64_t allowed_mask);

std::int32_t dravApplicationSessionAdvanceResidency(drav_native::ApplicationSession* session,
                                                    std::uint64_t now_nanoseconds,
                                                    std::uint64_t frame);

// Refuses (1) a time that is not finite and a delta that is negative or not finite; -0.0 passes.
std::int32_t dravApplicationSessionUpdate(drav_native::ApplicationSession* session,
                                          double time_seconds, float delta_seconds);

// Runs shutdown and destroy. A destroy that leaves the application alive fails the session (3).
std::int32_t dravApplicationSessionStop(drav_native::ApplicationSession* session);

}  // extern "C"

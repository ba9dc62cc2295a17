#pragma once
// The host runtime's calls into services that live elsewhere in the host: the workers, the stop
// functions of the network and HTTP services, the text measurement group. Each service that joins
// the host is wired in here (pending_services.cpp).

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>

namespace drav_native {

struct ProductApplicationHost;

// Start the worker and store it in the host record; false when it cannot be started.
bool start_content_commit_worker(ProductApplicationHost& host) noexcept;
bool start_recovery_worker(ProductApplicationHost& host) noexcept;
// Joins and destroys the content commit worker, then the recovery worker; both pointers cleared.
void destroy_workers(ProductApplicationHost& host) noexcept;

// Stops the host services the flags enabled, in this order: the content download client
// (0x80000), the content server (0x10), community HTTP (0x800), the UDP transport (0x2000).
void stop_flagged_services(std::uint64_t capability_flags) noexcept;

// The text measurement group over the host's own shaping and layout.
void fill_text_measurement_group(drav_entry_abi::HostTextMeasurementGroupV1& group) noexcept;

}  // namespace drav_native

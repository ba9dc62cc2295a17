#pragma once
// Construction of the 1200-byte host services table for an application's capability flags.

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>

namespace drav_native {

struct ProductApplicationHost;

// Fills every group with its host functions and context (the host record; the workers for the
// content store and recovery groups; null for the clock), then zeroes every group whose flag is
// not set. The text measurement and clipboard groups are copied in from their services only with
// 0x100000 and 0x200000. The product copies the table during create; nothing may keep it.
void build_host_services_table(ProductApplicationHost& host, std::uint64_t capability_flags,
                               drav_entry_abi::HostServicesTableV1& table) noexcept;

}  // namespace drav_native

// Services of the host that the runtime starts, stops or copies but that are not part of this
// build yet. A start that needs a missing worker fails with status 4.

#include "drav_native/runtime/product_application_host.h"
#include "host_wiring.h"

namespace drav_native {

bool start_content_commit_worker(ProductApplicationHost&) noexcept {
    return false;
}

bool start_recovery_worker(ProductApplicationHost&) noexcept {
    return false;
}

void destroy_workers(ProductApplicationHost& host) noexcept {
    // No worker can be started yet, so there is nothing to join.
    host.content_commit_worker = nullptr;
    host.recovery_worker = nullptr;
}

void stop_flagged_services(std::uint64_t) noexcept {}

void fill_text_measurement_group(drav_entry_abi::HostTextMeasurementGroupV1& group) noexcept {
    group = {};
}

}  // namespace drav_native

#pragma once
// The host's order of calls, played against FakeHostServices: validate, create, initialize,
// updates at 1/60 s, shutdown and destroy.

#include "drav_entry_abi/abi_v1.h"
#include "drav_test_product/fake_host_services.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drav_test_product {

struct LifecycleOptions {
    std::uint64_t allowed_mask = drav_entry_abi::kCapabilityAll;
    // A frame limit, in case the product never fails and never asks to exit.
    std::uint32_t max_updates = 600;
};

struct EntryCall {
    std::string entry;
    std::uint32_t status = 0;
};

struct LifecycleReport {
    std::vector<EntryCall> calls;
    bool all_succeeded() const;
};

// Validation refuses: only validate is called. Create fails: nothing more. Otherwise initialize;
// the updates run while initialize succeeded, until one fails, the product has asked to exit or
// the limit is reached; shutdown and destroy always follow. The table is freed right after
// create, as nothing may read it afterwards.
LifecycleReport drive_lifecycle(const drav_entry_abi::RawApplicationDescriptorV1& descriptor,
                                const drav_entry_abi::RawApplicationEntryTableV1& entry_table,
                                FakeHostServices& host, const LifecycleOptions& options = {});

}  // namespace drav_test_product

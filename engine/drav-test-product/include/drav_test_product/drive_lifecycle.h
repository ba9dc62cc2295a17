#pragma once
// The host's order of calls, played against FakeHostServices: validate, create, initialize,
// updates at 1/60 s, shutdown and destroy.

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/residency_records_v1.h"
#include "drav_test_product/fake_host_services.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace drav_test_product {

struct LifecycleOptions {
    std::uint64_t allowed_mask = drav_entry_abi::kCapabilityAll;
    // A frame limit, in case the product never fails and never asks to exit.
    std::uint32_t max_updates = 600;
    // A residency bootstrap record: installed after create (the devices the product leaves in
    // it are released right after, as the host does), then advanced before every update.
    drav_entry_abi::RawResidencyBootstrapV1* residency = nullptr;
    // Called after each frame's update, as the host's frame pacing would come there.
    std::function<void(std::uint32_t frame)> after_frame{};
};

struct EntryCall {
    std::string entry;
    std::uint32_t status = 0;
};

struct LifecycleReport {
    std::vector<EntryCall> calls;
    bool all_succeeded() const;
};

// What the host does after install_residency: releases the devices left in the record, audio
// first, and clears their fields.
void release_bootstrap_devices(drav_entry_abi::RawResidencyBootstrapV1& record);

// Validation refuses: only validate is called. Create fails: nothing more. Otherwise
// install_residency when a record is given (a refusal skips initialize), then initialize;
// the updates run while initialize succeeded, until one fails, the product has asked to exit or
// the limit is reached; shutdown and destroy always follow. The table is freed right after
// create, as nothing may read it afterwards.
LifecycleReport drive_lifecycle(const drav_entry_abi::RawApplicationDescriptorV1& descriptor,
                                const drav_entry_abi::RawApplicationEntryTableV1& entry_table,
                                FakeHostServices& host, const LifecycleOptions& options = {});

}  // namespace drav_test_product

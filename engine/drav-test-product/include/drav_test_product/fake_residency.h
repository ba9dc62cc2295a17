#pragma once
// In-memory grants for a ResourceGrantSet.

#include "drav_entry_abi/residency.h"
#include "drav_host_api/resource_grants.h"

#include <atomic>
#include <string>

namespace drav_test_product {

// A reader over bytes in memory, counting reads and its own destruction.
class FakeGrantReader final : public drav_host_api::WorkerResourceReader {
  public:
    struct Counters {
        std::atomic<int> reads{0};
        std::atomic<int> destroyed{0};
    };
    FakeGrantReader(std::string bytes, Counters& counters)
        : bytes_(std::move(bytes)), counters_(&counters) {}
    ~FakeGrantReader() override { counters_->destroyed.fetch_add(1); }

    drav_host_api::GrantReadOutcome read(
        drav_core::BoundedVec<std::uint8_t>& out,
        const drav_host_api::CancelTest& cancel) const noexcept override;

  private:
    std::string bytes_;
    Counters* counters_;
};

drav_host_api::ResourceReadGrant make_fake_grant(std::string bytes,
                                                 FakeGrantReader::Counters& counters);

}  // namespace drav_test_product

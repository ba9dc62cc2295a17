/*
 * Provides a resource grant that serves bytes from memory and counts its reads in counters owned
 * by the caller, which must outlive the grant.
 */
#include "drav_test_product/fake_residency.h"

#include "drav_core/bounded_vec.h"

#include <cstring>

namespace drav_test_product {

drav_host_api::GrantReadOutcome FakeGrantReader::read(
    drav_core::BoundedVec<std::uint8_t>& out, const drav_host_api::CancelTest&) const noexcept {
    counters_->reads.fetch_add(1);
    // A failed resize leaves the output empty and reports both its capacity and the size needed.
    // The read has been counted by then.
    if (!out.try_resize(bytes_.size())) {
        out.clear();
        return std::unexpected(
            drav_host_api::HostResourceError::capacity_exceeded(out.capacity(), bytes_.size()));
    }
    if (!bytes_.empty()) std::memcpy(out.data(), bytes_.data(), bytes_.size());
    return drav_host_api::GrantRead::Read;
}

drav_host_api::ResourceReadGrant make_fake_grant(std::string bytes,
                                                 FakeGrantReader::Counters& counters) {
    return drav_host_api::ResourceReadGrant::adopt(
        std::make_unique<FakeGrantReader>(std::move(bytes), counters));
}

}  // namespace drav_test_product

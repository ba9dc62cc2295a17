// Admission runs for every received datagram before decoding: it must not allocate.

#include "drav_server/trusted_lan/admission.h"
#include "drav_test/alloc_counter.h"
#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

namespace trusted_lan_admission_alloc_test {

namespace {

TEST(SourceAdmissionLimiterAlloc, AdmitAllocatesNothingForKnownNewRefusedAndEvictingSources) {
    auto limiter = *drav_server::trusted_lan::SourceAdmissionLimiter::try_new();
    std::vector<drav_host_api::NetworkEndpoint> sources;
    // The quotient i / 200 stays 0 here, so the 200 sources differ only in their last part, which
    // runs from 1 to 200.
    for (unsigned i = 0; i < 200; ++i)
        sources.push_back(drav_lan_test::endpoint(
            "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1), 5000));
    std::uint64_t now = 1'000'000'000;
    drav_test::CountAllocations counter;
    // The first round meets new sources and later rounds meet them again after a jump in time. The
    // verdicts are dropped because only allocations matter.
    for (int round = 0; round < 4; ++round, now += 31'000'000'000ull)
        for (const auto& s : sources) {
            (void)limiter.admit(s, now);
            (void)limiter.admit_session(s, now);
        }
    // The count is read before the control vector below allocates, so that vector cannot disturb
    // it.
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

}  // namespace

}  // namespace trusted_lan_admission_alloc_test

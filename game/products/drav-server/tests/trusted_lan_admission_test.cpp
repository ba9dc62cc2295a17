// The datagram admission limiter: its three buckets, the source table and its evictions.

#include "drav_server/trusted_lan/admission.h"
#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <string>

namespace trusted_lan_admission_test {

namespace {

using drav_lan_test::endpoint;
using drav_server::trusted_lan::AdmissionOutcome;
using drav_server::trusted_lan::SourceAdmissionLimiter;
using drav_server::trusted_lan::admission::kNanoTokensPerToken;

constexpr std::uint64_t kNow = 5'000'000'000;

drav_host_api::NetworkEndpoint source(unsigned n) {
    return endpoint("127.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1), 40000);
}

SourceAdmissionLimiter limiter() {
    return *SourceAdmissionLimiter::try_new();
}

TEST(SourceAdmissionLimiter, AFirstDatagramLeavesNinetyFiveTokensAndTheNinetySeventhIsRefused) {
    auto l = limiter();
    ASSERT_EQ(l.admit(source(0), kNow), AdmissionOutcome::Admitted);
    const auto slot = l.find(source(0));
    ASSERT_TRUE(slot);
    EXPECT_EQ(l.entry(*slot)->bucket.tokens,
              static_cast<drav_core::numeric::u128>(95) * kNanoTokensPerToken);
    for (int i = 2; i <= 96; ++i)
        ASSERT_EQ(l.admit(source(0), kNow), AdmissionOutcome::Admitted) << i;
    EXPECT_EQ(l.admit(source(0), kNow), AdmissionOutcome::SourceRate);
    // The refusal still spent a global token: 97 of 256 are gone.
    EXPECT_EQ(l.global_bucket().tokens,
              static_cast<drav_core::numeric::u128>(256 - 97) * kNanoTokensPerToken);
}

TEST(SourceAdmissionLimiter, TheFortyNinthNewSourceAtOneInstantIsRefused) {
    auto l = limiter();
    for (unsigned i = 0; i < 48; ++i)
        ASSERT_EQ(l.admit(source(i), kNow), AdmissionOutcome::Admitted) << i;
    EXPECT_EQ(l.admit(source(48), kNow), AdmissionOutcome::NewSourceRate);
    EXPECT_EQ(l.occupied(), 48u);
}

TEST(SourceAdmissionLimiter,
     TheTwoHundredFiftySeventhDatagramAtOneInstantIsRefusedWhateverItsSource) {
    auto l = limiter();
    // Three known sources share 256 datagrams within their own buckets.
    for (int i = 0; i < 256; ++i)
        ASSERT_NE(l.admit(source(static_cast<unsigned>(i % 3)), kNow), AdmissionOutcome::GlobalRate)
            << i;
    EXPECT_EQ(l.admit(source(0), kNow), AdmissionOutcome::GlobalRate);
    EXPECT_EQ(l.admit(source(77), kNow), AdmissionOutcome::GlobalRate);
}

TEST(SourceAdmissionLimiter, AFullTableRefusesUntilTheOldestSourceHasBeenIdleThirtySeconds) {
    auto l = limiter();
    std::uint64_t t = kNow;
    // 128 sources, 50 ms apart so that the new-source bucket keeps up.
    for (unsigned i = 0; i < 128; ++i, t += 50'000'000)
        ASSERT_EQ(l.admit(source(i), t), AdmissionOutcome::Admitted) << i;
    EXPECT_EQ(l.admit(source(500), t), AdmissionOutcome::SourceTableFull);
    // The refusal spent a new-source token: a second one at the same instant holds one less.
    const auto before = l.new_source_bucket().tokens;
    EXPECT_EQ(l.admit(source(500), t), AdmissionOutcome::SourceTableFull);
    EXPECT_EQ(l.new_source_bucket().tokens, before - kNanoTokensPerToken);
    // Source 0 was seen at kNow: 30 s later it is evicted, the others stay.
    EXPECT_EQ(l.admit(source(501), kNow + 30'000'000'000), AdmissionOutcome::Admitted);
    EXPECT_FALSE(l.find(source(0)));
    EXPECT_TRUE(l.find(source(501)));
    EXPECT_TRUE(l.find(source(1)));
    EXPECT_EQ(l.occupied(), 128u);
}

TEST(SourceAdmissionLimiter, TiesOfTheOldestLastSeenEvictTheLowestSlot) {
    auto l = limiter();
    for (unsigned i = 0; i < 128; ++i) {
        // Pairs of sources seen at the same instant; the new-source bucket refills between.
        const std::uint64_t t = kNow + (i / 2) * 1'000'000'000ull;
        ASSERT_EQ(l.admit(source(i), t), AdmissionOutcome::Admitted) << i;
    }
    ASSERT_EQ(l.admit(source(600), kNow + 100'000'000'000ull), AdmissionOutcome::Admitted);
    EXPECT_FALSE(l.find(source(0)));
    EXPECT_TRUE(l.find(source(1)));
}

TEST(SourceAdmissionLimiter, AnEarlierClockAddsNothingAndAnHourRefillsOnlyToTheBurst) {
    auto l = limiter();
    ASSERT_EQ(l.admit(source(0), kNow), AdmissionOutcome::Admitted);
    const auto slot = *l.find(source(0));
    ASSERT_EQ(l.admit(source(0), kNow - 1'000'000'000), AdmissionOutcome::Admitted);
    EXPECT_EQ(l.entry(slot)->bucket.tokens,
              static_cast<drav_core::numeric::u128>(94) * kNanoTokensPerToken);
    EXPECT_EQ(l.entry(slot)->bucket.last_refill, kNow);
    ASSERT_EQ(l.admit(source(0), kNow + 3600'000'000'000ull), AdmissionOutcome::Admitted);
    EXPECT_EQ(l.entry(slot)->bucket.tokens,
              static_cast<drav_core::numeric::u128>(95) * kNanoTokensPerToken);
    EXPECT_EQ(l.global_bucket().tokens,
              static_cast<drav_core::numeric::u128>(255) * kNanoTokensPerToken);
}

TEST(SourceAdmissionLimiter, ASessionEndpointIsAdmittedWhileTheGlobalBucketIsEmpty) {
    auto l = limiter();
    ASSERT_EQ(l.admit(source(0), kNow), AdmissionOutcome::Admitted);
    for (int i = 0; i < 255; ++i)
        (void)l.admit(source(static_cast<unsigned>(1 + i % 40)), kNow);
    ASSERT_EQ(l.admit(source(0), kNow), AdmissionOutcome::GlobalRate);
    EXPECT_EQ(l.admit_session(source(0), kNow), AdmissionOutcome::Admitted);
    // Its own bucket still holds it back.
    for (int i = 0; i < 94; ++i)
        ASSERT_EQ(l.admit_session(source(0), kNow), AdmissionOutcome::Admitted);
    EXPECT_EQ(l.admit_session(source(0), kNow), AdmissionOutcome::SourceRate);
    // A session endpoint the table has forgotten goes the ordinary way.
    EXPECT_EQ(l.admit_session(source(99), kNow), AdmissionOutcome::GlobalRate);
}

}  // namespace

}  // namespace trusted_lan_admission_test

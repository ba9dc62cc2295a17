// No released block keeps a secret: the scanning deallocation functions of drav_test look for
// a canary in every block released while a scan is open, through the product's read_secret over
// a host that writes the canary even when it refuses, and over the real host function.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_test_product/host_table_builder.h"

#include "drav_test/released_block_scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Long and distinctive, so that finding it in a released block can hardly be chance.
constexpr char kCanary[] = "canary-3b9f0e7a51c24d86-secret";
// Leaves out the terminating zero, which canary_host does not write either, so the scan matches
// the text alone.
constexpr std::size_t kCanaryLength = sizeof kCanary - 1;

using namespace drav_entry_abi;
using namespace drav_host_api;

// Counts what is released while it lives, and the blocks holding the canary.
struct Scan : drav_test::ReleasedBlockScan {
    // The counts are read through static functions, which lets tests check them after the scan has
    // closed.
    Scan() : ReleasedBlockScan(std::string_view(kCanary, kCanaryLength)) {}
};

// What canary_host answers next. The defaults describe a successful read of the whole canary.
struct Script {
    std::int32_t code = 0;
    std::uint64_t length = kCanaryLength;
};
// Shared by all tests, because the host function is a plain function with no state of its own.
// Each test that uses canary_host sets it before reading, and g = {} restores the successful
// answer.
Script g;

// Writes the canary whatever it answers, as a careless host might.
std::int32_t canary_host(void*, std::uint32_t, const char*, std::uint32_t, std::uint8_t* buffer,
                         std::uint64_t, std::uint64_t* length_out) {
    // The length reported can differ from what is written, so a read that fails still leaves a
    // secret in the caller's buffer. The capacity argument is not consulted: the buffer must hold
    // at least kCanaryLength bytes.
    std::memcpy(buffer, kCanary, kCanaryLength);
    *length_out = g.length;
    return g.code;
}

// Builds a product whose read_secret goes to canary_host, so the tests exercise the product's own
// handling of the bytes.
RawProductHost product() {
    drav_test_product::HostTableBuilder builder;
    builder.edit().secrets.header = {1, 24};
    builder.edit().secrets.read_secret = &canary_host;
    auto host = RawProductHost::read(builder.publish());
    EXPECT_TRUE(host.has_value());
    return std::move(*host);
}

// Compares the length first, so that memcmp cannot read past a shorter span.
bool is_canary(std::span<const std::uint8_t> bytes) {
    return bytes.size() == kCanaryLength && std::memcmp(bytes.data(), kCanary, kCanaryLength) == 0;
}

// The control for the other tests: a block released with the canary in it must be counted, or
// their zero leaks would prove nothing.
TEST(SecretWipes, TheScanFindsABlockReleasedUnwiped) {
    auto* block = new char[64];
    std::memcpy(block, kCanary, kCanaryLength);
    {
        Scan scan;
        delete[] block;
    }
    EXPECT_EQ(Scan::released(), 1);
    EXPECT_EQ(Scan::leaked(), 1) << "the scan itself works";
}

TEST(SecretWipes, ARetiredSecretLeavesNothing) {
    auto host = product();
    const auto reference = HostSecretReference::try_new("env:SECRET");
    g = {};
    {
        // The scan is declared before the secret and so closes after it, which means that blocks
        // freed by the secret's destructor are counted too. Keep that order.
        Scan scan;
        auto secret = host.read_secret(*reference, HostSecretPurpose::General);
        ASSERT_TRUE(secret.has_value());
        EXPECT_TRUE(is_canary(secret->bytes()));
        std::move(*secret).retire();
    }
    // A lower bound, since other blocks may be released during the scan. It guards against a pass
    // in which nothing was released.
    EXPECT_GE(Scan::released(), 2) << "the host's block and the secret's";
    EXPECT_EQ(Scan::leaked(), 0);
}

TEST(SecretWipes, ASecretDroppedWithoutRetireLeavesNothing) {
    auto host = product();
    const auto reference = HostSecretReference::try_new("env:SECRET");
    g = {};
    {
        Scan scan;
        {
            auto secret = host.read_secret(*reference, HostSecretPurpose::PacketKey);
            ASSERT_TRUE(secret.has_value());
            // Moving leaves two objects to destroy. The inner scope ends both while the scan is
            // open, so the destructor alone has to do the wiping.
            HostSecret moved = std::move(*secret);
            EXPECT_TRUE(is_canary(moved.bytes()));
        }
    }
    EXPECT_GE(Scan::released(), 2);
    EXPECT_EQ(Scan::leaked(), 0);
}

TEST(SecretWipes, FailedReadsLeaveNothing) {
    auto host = product();
    const auto reference = HostSecretReference::try_new("env:SECRET");
    struct Case {
        const char* what;
        Script script;
    };
    // Each pair is the host's code and the length it claims. The last one reports success with a
    // length of 4097, so the product itself has to reject it. The canary is written in all four
    // cases.
    for (const Case& c : {Case{"a capacity failure", {2, 5000}}, Case{"a refusal", {3, 0}},
                          Case{"not set", {1, 0}}, Case{"a broken length", {0, 4097}}}) {
        g = c.script;
        {
            Scan scan;
            EXPECT_FALSE(host.read_secret(*reference, HostSecretPurpose::JoinTicket).has_value());
        }
        // No secret is handed out, so one released block is enough here, against two for a
        // successful read.
        EXPECT_GE(Scan::released(), 1) << c.what;
        EXPECT_EQ(Scan::leaked(), 0) << c.what;
    }
}

TEST(SecretWipes, OversizedBoxedBytesAreWipedBeforeRelease) {
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[4097]());
    // The canary sits near the end of the block, so wiping only its beginning would be noticed.
    std::memcpy(bytes.get() + 4000, kCanary, kCanaryLength);
    {
        Scan scan;
        // The call takes ownership even when it refuses, so it must wipe and free the block
        // itself. That is the single release counted below.
        EXPECT_FALSE(HostSecret::from_boxed_bytes(std::move(bytes), 4097).has_value());
    }
    EXPECT_EQ(Scan::released(), 1);
    EXPECT_EQ(Scan::leaked(), 0);
}

TEST(SecretWipes, TheRealHostLeavesNothingEither) {
    ::setenv("DRAV_WIPE_TEST_SECRET", kCanary, 1);
    ::unsetenv("DRAV_WIPE_TEST_SECRET_FILE");
    auto record = std::make_unique<drav_native::ProductApplicationHost>();
    dravProductApplicationHostReset(record.get());
    HostServicesTableV1 table{};
    // Uses the real host's secret function in place of canary_host, with only the secrets
    // capability in the table.
    drav_native::build_host_services_table(*record, kCapabilitySecrets, table);
    auto host = RawProductHost::read(&table);
    ASSERT_TRUE(host.has_value());
    // The part after "env:" names the environment variable set at the top of this test.
    const auto reference = HostSecretReference::try_new("env:DRAV_WIPE_TEST_SECRET");
    {
        Scan scan;
        auto secret = host->read_secret(*reference, HostSecretPurpose::JoinTicket);
        ASSERT_TRUE(secret.has_value());
        EXPECT_TRUE(is_canary(secret->bytes()));
        std::move(*secret).retire();
    }
    EXPECT_GE(Scan::released(), 2);
    EXPECT_EQ(Scan::leaked(), 0);
    ::unsetenv("DRAV_WIPE_TEST_SECRET");
}

}  // namespace

// The network groups in the host runtime's services table and the transport's shutdown when the
// runtime stops or retires an application that was granted the network capability.

#include "drav_native/network/packet_crypto.h"
#include "drav_native/network/udp_transport.h"
#include "drav_native/runtime/host_services_table.h"
#include "host_test_support.h"
#include "network_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace runtime_wiring_test {

namespace {

using namespace drav_entry_abi;
using drav_native_test::HostRecord;
using drav_native_test::StdoutCapture;
using drav_native_test::TestProduct;

// Counts the hits of one text in another. The search resumes one character after the last hit, so
// overlapping hits count too: "aa" is found twice in "aaa". The tests use it to require an exact
// number of log lines, where a plain find would miss a repeated one.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Builds the same table twice, first with the network flag and then with another one. The second
// build writes over a table full of valid pointers, so it must clear both groups itself and cannot
// rely on a fresh table.
TEST(HostRuntimeNetwork, TheTableHoldsBothGroupsOnlyWithTheNetworkFlag) {
    HostRecord host;
    HostServicesTableV1 table;
    drav_native::build_host_services_table(*host.get(), kCapabilityNetwork, table);
    const auto& t = table.datagram_transport;
    // The context is the host record, which is what the table's functions get back as their first
    // argument.
    EXPECT_EQ(t.context, host.get());
    EXPECT_EQ(t.initialize_network, &dravProductApplicationHostInitializeNetworkV1);
    EXPECT_EQ(t.shutdown_network, &dravProductApplicationHostShutdownNetworkV1);
    EXPECT_EQ(t.poll_network, &dravProductApplicationHostPollNetworkV1);
    EXPECT_EQ(t.send_network, &dravProductApplicationHostSendNetworkV1);
    EXPECT_EQ(t.resolve_network_peer, &dravProductApplicationHostResolveNetworkPeerV1);
    EXPECT_EQ(t.secure_random, &dravProductApplicationHostSecureRandomV1);
    const auto& c = table.packet_crypto;
    EXPECT_EQ(c.context, host.get());
    EXPECT_EQ(c.available, &dravProductApplicationHostPacketCryptoAvailableV1);
    EXPECT_EQ(c.hmac_sha256, &dravProductApplicationHostPacketCryptoHmacSha256V1);
    EXPECT_EQ(c.hkdf_sha256, &dravProductApplicationHostPacketCryptoHkdfSha256V1);
    EXPECT_EQ(c.generate_x25519, &dravProductApplicationHostPacketCryptoGenerateX25519V1);
    EXPECT_EQ(c.x25519, &dravProductApplicationHostPacketCryptoX25519V1);
    EXPECT_EQ(c.aead_seal, &dravProductApplicationHostPacketCryptoAeadSealV1);
    EXPECT_EQ(c.aead_open, &dravProductApplicationHostPacketCryptoAeadOpenV1);
    EXPECT_EQ(c.cleanse, &dravProductApplicationHostPacketCryptoCleanseV1);
    EXPECT_EQ(c.constant_time_equal, &dravProductApplicationHostPacketCryptoConstantTimeEqualV1);
    auto product = RawProductHost::read(&table);
    ASSERT_TRUE(product.has_value());
    EXPECT_TRUE(product->packet_crypto_available());

    // Without the flag both groups are zero and the product finds neither service.
    drav_native::build_host_services_table(*host.get(), kCapabilityPhysics, table);
    // Comparing whole groups with a zero one covers all their fields at once, so a field added to
    // a group later is checked here without a new line.
    const HostDatagramTransportGroupV1 no_transport{};
    const HostPacketCryptoGroupV1 no_crypto{};
    EXPECT_EQ(std::memcmp(&table.datagram_transport, &no_transport, sizeof no_transport), 0);
    EXPECT_EQ(std::memcmp(&table.packet_crypto, &no_crypto, sizeof no_crypto), 0);
    auto without = RawProductHost::read(&table);
    ASSERT_TRUE(without.has_value());
    EXPECT_FALSE(without->packet_crypto_available());
    // The product answers Unavailable by itself here, since the group holds no function it could
    // call.
    EXPECT_EQ(
        without->initialize_transport({}).error(),
        drav_host_api::HostNetworkError::of(drav_host_api::HostNetworkError::Kind::Unavailable));
}

// Captures standard output around each test and closes the transport afterwards. The transport is
// shared by the whole process, as networkInit and networkIsInitialized take no handle, so a socket
// left bound would carry over into the next test. The shutdown runs before the capture ends, which
// keeps its log line out of the test output.
class HostRuntimeTransport : public ::testing::Test {
  protected:
    void SetUp() override { capture_.emplace(); }
    void TearDown() override {
        networkShutdown();
        capture_.reset();
    }
    std::string log() const { return capture_->text(); }
    // Optional because the capture must begin in SetUp and end in TearDown, not with the fixture's
    // own lifetime.
    std::optional<StdoutCapture> capture_;
};

TEST_F(HostRuntimeTransport, StopShutsTheTransportDownWithTheFlag) {
    TestProduct product(kCapabilityNetwork);
    HostRecord host;
    ASSERT_EQ(dravProductApplicationHostStart(host.get(), &product.raw, &product.table, nullptr,
                                              nullptr, 0),
              1);
    // Port 0 lets the system choose a free one. Mind the two conventions: networkInit answers 0
    // for success, while the host's start and stop answer 1.
    ASSERT_EQ(networkInit("127.0.0.1", 0), 0);  // what the product's transport would have done
    EXPECT_EQ(dravProductApplicationHostStop(host.get()), 1);
    EXPECT_EQ(networkIsInitialized(), 0);
    // Checked before TearDown calls networkShutdown again, so this one line belongs to the stop.
    EXPECT_EQ(count_of(log(), "[network] Networking shutdown\n"), 1u);
}

TEST_F(HostRuntimeTransport, StopLeavesTheTransportAloneWithoutTheFlag) {
    TestProduct product(0);
    HostRecord host;
    ASSERT_EQ(dravProductApplicationHostStart(host.get(), &product.raw, &product.table, nullptr,
                                              nullptr, 0),
              1);
    ASSERT_EQ(networkInit("127.0.0.1", 0), 0);
    EXPECT_EQ(dravProductApplicationHostStop(host.get()), 1);
    // The socket is still bound when the test ends; TearDown closes it.
    EXPECT_EQ(networkIsInitialized(), 1);
    EXPECT_EQ(count_of(log(), "Networking shutdown"), 0u);
}

TEST_F(HostRuntimeTransport, AFailedStartRetiresTheTransport) {
    // The script must be in the environment before the start, because it makes the product's
    // initialize step fail.
    const drav_native_test::ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "initialize=fail:9");
    // Bound ahead of the start, so that the failed start has an open transport to retire.
    ASSERT_EQ(networkInit("127.0.0.1", 0), 0);
    TestProduct product(kCapabilityNetwork);
    HostRecord host;
    // Each capture of stderr has to be ended by GetCapturedStderr below, as gtest refuses to begin
    // a second one while the first is running.
    testing::internal::CaptureStderr();  // the product's failure line
    EXPECT_EQ(dravProductApplicationHostStart(host.get(), &product.raw, &product.table, nullptr,
                                              nullptr, 0),
              0);
    testing::internal::GetCapturedStderr();
    // The 0 from the start does not tell how it failed; the record does. Its status is 4, not the
    // 9 that the script gave to the product.
    EXPECT_EQ(host->last_status, 4u);
    EXPECT_EQ(host->run_state, 2u);
    EXPECT_EQ(networkIsInitialized(), 0);
    EXPECT_EQ(count_of(log(), "[network] Networking shutdown\n"), 1u);
}

}  // namespace

}  // namespace runtime_wiring_test

// The packet-crypto contract that the session layer tests its OpenSSL double with, run against
// the product's RawProductHost over the host's real functions.

#include "network_test_support.h"
#include "packet_crypto_conformance.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductPacketCrypto, ConformsOverTheRealHost) {
    auto host = drav_native_test::network_product_host();
    drav_host_api_test::check_packet_crypto_conformance(host);
}

}  // namespace

#pragma once
// The host's packet-crypto contract against the RFC vectors. Any PacketCrypto runs it: the
// session layer's OpenSSL double and the host's own service.

#include "drav_host_api/packet_crypto.h"

namespace drav_host_api_test {

// Each check reports through GoogleTest assertions.
void check_packet_crypto_conformance(drav_host_api::PacketCrypto& crypto);

}  // namespace drav_host_api_test

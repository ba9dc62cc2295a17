#pragma once
// The host's packet-crypto contract against the RFC vectors. Any PacketCrypto runs it: the
// OpenSSL double now, the host's service once it is reachable.

#include "drav_host_api/packet_crypto.h"

namespace drav_session_test {

// Each check reports through GoogleTest assertions.
void check_packet_crypto_conformance(drav_host_api::PacketCrypto& crypto);

}  // namespace drav_session_test

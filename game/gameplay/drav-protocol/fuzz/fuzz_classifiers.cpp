// Fuzzes the two classifiers and the server-config kind test with untrusted bytes.

#include "drav_protocol/client_packet_kind.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_packet.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto client = drav_protocol::ClientPacketKind::inspect(bytes);
    if (client) DRAV_FUZZ_CHECK(size <= 1200);
    const auto replication = drav_protocol::ServerReplicationPacketKind::inspect(bytes);
    if (replication) DRAV_FUZZ_CHECK(size <= 1120);
    // Both read the same framing: a kind that one accepts, the other reads as a text too.
    if (client && size <= 1120)
        DRAV_FUZZ_CHECK(replication || replication.error().kind ==
                                           drav_protocol::ProtocolCodecErrorKind::WrongMessageKind);
    (void)drav_protocol::ServerConfigPacketCodec::has_message_kind(bytes);
    return 0;
}

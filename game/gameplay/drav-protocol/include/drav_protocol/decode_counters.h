#pragma once
// How often this process has decoded a server's messages: every call of
// `decode_server_replication` and of `ServerConfigPacketCodec::decode`, whatever it returned. A
// client decodes each message it receives once and hands the decoded value on; the counts let a
// test see that nothing on the way to the game decodes the same bytes again. Counted with
// relaxed atomics, so any thread may decode and any may read.

#include <cstdint>

namespace drav_protocol {

struct DecodeCounters {
    std::uint64_t server_replication = 0;  // calls of `decode_server_replication`
    std::uint64_t server_config = 0;       // calls of `ServerConfigPacketCodec::decode`

    std::uint64_t total() const noexcept { return server_replication + server_config; }
    friend bool operator==(const DecodeCounters&, const DecodeCounters&) = default;
};

// The counts since the process started; they only rise (and wrap after 2^64 calls).
DecodeCounters decode_counters() noexcept;

}  // namespace drav_protocol

#pragma once
// The counting side of `drav_protocol/decode_counters.h`, for the two decoders it counts.

namespace drav_protocol::detail {

void count_server_replication_decode() noexcept;
void count_server_config_decode() noexcept;

}  // namespace drav_protocol::detail

/*
 * Counts server replication and server config decodes in two shared atomics that threads may raise
 * concurrently. Relaxed order is enough because the counts guard no other data.
 */
#include "drav_protocol/decode_counters.h"

#include "decode_counters.h"

#include <atomic>

namespace drav_protocol {

namespace {

std::atomic<std::uint64_t> server_replication_decodes{0};
std::atomic<std::uint64_t> server_config_decodes{0};

}  // namespace

namespace detail {

void count_server_replication_decode() noexcept {
    server_replication_decodes.fetch_add(1, std::memory_order_relaxed);
}

void count_server_config_decode() noexcept {
    server_config_decodes.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

DecodeCounters decode_counters() noexcept {
    // The loads are separate, so a decode between them can show in one count alone.
    return {.server_replication = server_replication_decodes.load(std::memory_order_relaxed),
            .server_config = server_config_decodes.load(std::memory_order_relaxed)};
}

}  // namespace drav_protocol

/*
 * Keeps failure counters that saturate, one for each packet kind and four more for failures that
 * are not tied to a kind.
 */
#include "drav_server/replication_publication_failures.h"

#include <cassert>
#include <limits>

namespace drav_server {

namespace {
// Counters stop at their largest value rather than wrap back to a small count.
void increment(std::uint64_t& count, std::uint64_t by = 1) noexcept {
    // Comparing with the room left avoids a sum that has already wrapped: with 3 left, adding 5
    // gives the maximum.
    count = by > std::numeric_limits<std::uint64_t>::max() - count
                ? std::numeric_limits<std::uint64_t>::max()
                : count + by;
}
}  // namespace

void ReplicationPublicationFailures::record(
    drav_protocol::ServerReplicationPacketKind kind) noexcept {
    // The value is used directly as the index into per_kind_, so it must be below kKinds.
    assert(kind.value() < kKinds && "a replication packet kind is one of seven");
    increment(per_kind_[kind.value()]);
}

void ReplicationPublicationFailures::record_strategic_document() noexcept {
    increment(strategic_document_);
}

void ReplicationPublicationFailures::record_runtime_mapping() noexcept {
    increment(runtime_mapping_);
}

void ReplicationPublicationFailures::record_strategic_mapping() noexcept {
    increment(strategic_mapping_);
}

void ReplicationPublicationFailures::record_rejected_journal_entries(
    std::uint64_t entries) noexcept {
    // A whole batch is added in one step; a batch of zero changes nothing.
    increment(rejected_journal_entries_, entries);
}

std::uint64_t ReplicationPublicationFailures::count(
    drav_protocol::ServerReplicationPacketKind kind) const noexcept {
    assert(kind.value() < kKinds && "a replication packet kind is one of seven");
    return per_kind_[kind.value()];
}

}  // namespace drav_server

#include "drav_server/replication_publication_failures.h"

#include <cassert>
#include <limits>

namespace drav_server {

namespace {
// Counters stop at their largest value rather than wrap back to a small count.
void increment(std::uint64_t& count) noexcept {
    if (count != std::numeric_limits<std::uint64_t>::max()) ++count;
}
}  // namespace

void ReplicationPublicationFailures::record(
    drav_protocol::ServerReplicationPacketKind kind) noexcept {
    assert(kind.value() < kKinds && "a replication packet kind is one of seven");
    increment(per_kind_[kind.value()]);
}

void ReplicationPublicationFailures::record_strategic_document() noexcept {
    increment(strategic_document_);
}

std::uint64_t ReplicationPublicationFailures::count(
    drav_protocol::ServerReplicationPacketKind kind) const noexcept {
    assert(kind.value() < kKinds && "a replication packet kind is one of seven");
    return per_kind_[kind.value()];
}

}  // namespace drav_server

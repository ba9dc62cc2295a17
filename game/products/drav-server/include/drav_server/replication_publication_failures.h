#pragma once
// Counts of replication messages the server could not publish: an encoder refused them with
// Capacity, so they were skipped for that session and tick. One count per message kind and
// one for the strategic document.

#include "drav_protocol/server_replication_packet.h"

#include <array>
#include <cstdint>

namespace drav_server {

class ReplicationPublicationFailures {
  public:
    static constexpr std::size_t kKinds = 7;

    void record(drav_protocol::ServerReplicationPacketKind kind) noexcept;
    void record_strategic_document() noexcept;

    std::uint64_t count(drav_protocol::ServerReplicationPacketKind kind) const noexcept;
    std::uint64_t strategic_document() const noexcept { return strategic_document_; }

  private:
    std::array<std::uint64_t, kKinds> per_kind_{};
    std::uint64_t strategic_document_ = 0;
};

}  // namespace drav_server

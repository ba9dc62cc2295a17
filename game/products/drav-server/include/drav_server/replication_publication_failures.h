#pragma once
// Counts of what the server could not publish. Per message kind and for the strategic document:
// an encoder refused it with Capacity, so it was skipped for that session and tick. A refused
// runtime mapping (the tick's world and projectile frames) and a refused strategic mapping (the
// tick's strategic state) each count once per tick; journal entries the projectile event stream
// rejected and skipped count one by one.

#include "drav_protocol/server_replication_packet.h"

#include <array>
#include <cstdint>

namespace drav_server {

class ReplicationPublicationFailures {
  public:
    static constexpr std::size_t kKinds = 7;

    void record(drav_protocol::ServerReplicationPacketKind kind) noexcept;
    void record_strategic_document() noexcept;
    void record_runtime_mapping() noexcept;
    void record_strategic_mapping() noexcept;
    void record_rejected_journal_entries(std::uint64_t entries) noexcept;

    std::uint64_t count(drav_protocol::ServerReplicationPacketKind kind) const noexcept;
    std::uint64_t strategic_document() const noexcept { return strategic_document_; }
    std::uint64_t runtime_mapping() const noexcept { return runtime_mapping_; }
    std::uint64_t strategic_mapping() const noexcept { return strategic_mapping_; }
    std::uint64_t rejected_journal_entries() const noexcept { return rejected_journal_entries_; }

  private:
    std::array<std::uint64_t, kKinds> per_kind_{};
    std::uint64_t strategic_document_ = 0;
    std::uint64_t runtime_mapping_ = 0;
    std::uint64_t strategic_mapping_ = 0;
    std::uint64_t rejected_journal_entries_ = 0;
};

}  // namespace drav_server
